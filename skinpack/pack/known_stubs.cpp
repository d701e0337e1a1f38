/*
 * Lists the stubs to verify against: the released ones, plus the built-in stub only when its bytes
 * match no release.
 */
#include "known_stubs.h"

#include <algorithm>
#include <utility>

namespace skinpack {

std::vector<KnownStub> knownStubsWith(std::vector<KnownStub> released, ByteView builtIn,
                                      const std::string &buildVersion)
{
    if (builtIn.data == nullptr || builtIn.size == 0)
        return released;
    // A release that matches the built-in stub byte for byte stands for it, so the list is
    // returned unchanged.
    for (const KnownStub &stub : released)
        if (stub.size == builtIn.size && std::equal(builtIn.data, builtIn.data + builtIn.size, stub.data))
            return released;
    released.push_back(KnownStub{buildVersion + " (unreleased)", builtIn.data, builtIn.size});
    return released;
}

} // namespace skinpack
