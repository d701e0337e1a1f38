// The installer stubs this skinpack knows: the stub of every release
// (released/versions.txt, embedded at build time by
// embed_released_stubs.cmake) and the one built in (embedded_stub.h), whose
// installers it verifies (installer_reader.h).
#ifndef SKINPACK_RELEASED_STUBS_H
#define SKINPACK_RELEASED_STUBS_H

#include <vector>

#include "known_stubs.h"

namespace skinpack {

// The stub of every release, oldest first, by version.
std::vector<KnownStub> releasedStubs();

// The released stubs and the built-in one: named by its release when it is a
// release's stub, else "<this build's version> (unreleased)", last.
std::vector<KnownStub> knownStubs();

} // namespace skinpack

#endif
