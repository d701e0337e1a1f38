/*
 * Reads a stub as a PE image and refuses it, blamed on the stub, when its certificate directory is
 * set or when any of its resources already has the SKIN type. The signature check comes before the
 * resources are read, so a signed stub that also carries a skin is reported as signed. checkStub
 * runs the same analysis only for the problem it finds.
 */
#include "stub_policy.h"

#include <string>

namespace skinpack {

bool isSkinType(const ResourceId &type)
{
    const std::u16string skin = u"SKIN";
    // Only named types count: a numeric type id never matches, nor does a name of another length.
    if (!type.isName || type.name.size() != skin.size())
        return false;
    for (std::size_t i = 0; i < skin.size(); ++i)
    {
        char16_t c = type.name[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != skin[i])
            return false;
    }
    return true;
}

Stub analyzeStub(const std::uint8_t *data, std::size_t size)
{
    Stub stub{PeImage::parse(data, size), {}};
    const DataDirectory security = stub.image.directory(kDirSecurity);
    // Either field alone being nonzero refuses the stub, so a directory with a size but no address
    // counts as signed.
    if (security.rva != 0 || security.size != 0)
        raiseProblem(ProblemCode::StubSigned, Culprit::Stub,
                     "the stub is signed, and adding the skin would break its signature: use an unsigned stub "
                     "(such as the one that came with skinpack) and sign the installers afterwards");
    stub.resources = stub.image.resources();
    for (const Resource &r : stub.resources)
        if (isSkinType(r.type))
            raiseProblem(ProblemCode::StubCarriesSkin, Culprit::Stub,
                         "the stub already carries a skin (" + describe(r.name) +
                             "): use a stub without a skin, such as the one that came with skinpack");
    return stub;
}

std::optional<Problem> checkStub(const std::uint8_t *stub, std::size_t stubSize)
{
    return problemOf([&] { analyzeStub(stub, stubSize); });
}

} // namespace skinpack
