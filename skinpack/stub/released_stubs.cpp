/*
 * Joins the released stubs with the built-in stub's bytes and this build's version through
 * knownStubsWith.
 */
#include "released_stubs.h"

#include "embedded_stub.h"

namespace skinpack {

std::vector<KnownStub> knownStubs()
{
    return knownStubsWith(releasedStubs(), ByteView{kEmbeddedStub, kEmbeddedStubSize}, SKINPACK_VERSION);
}

} // namespace skinpack
