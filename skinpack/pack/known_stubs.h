// The installer stubs a skinpack knows, by version: every stub a release
// carried, and the one built in. An installer is genuine only when it
// carries one of them, so a later skinpack keeps every earlier release's
// stub to verify that release's installers.
#ifndef SKINPACK_KNOWN_STUBS_H
#define SKINPACK_KNOWN_STUBS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer_writer.h"

namespace skinpack {

// A stub of a release, by its version, or the one built into this skinpack.
// The bytes are the caller's.
struct KnownStub
{
    std::string version;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

// The stubs a skinpack knows: every released stub in the order given, and
// the built-in stub. The built-in stub is a release's when its bytes are
// one's; otherwise it is listed last as "<buildVersion> (unreleased)": the
// stub of a build whose installer changed since the last release.
std::vector<KnownStub> knownStubsWith(std::vector<KnownStub> released, ByteView builtIn,
                                      const std::string &buildVersion);

} // namespace skinpack

#endif
