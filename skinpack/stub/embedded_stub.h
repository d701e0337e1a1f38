// The installer stub built into the tool: its bytes, generated at build time
// from the stub the Windows tree builds (embed_stub.cmake).
#ifndef SKINPACK_EMBEDDED_STUB_H
#define SKINPACK_EMBEDDED_STUB_H

#include <cstddef>

namespace skinpack {
extern const unsigned char kEmbeddedStub[];
extern const std::size_t kEmbeddedStubSize;
} // namespace skinpack

#endif
