#include "fuzz_one.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icon.h"
#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"

namespace skinpack_fuzz {

namespace {

[[noreturn]] void fail(const char *what)
{
    (void)std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace

bool fuzzOne(const std::uint8_t *data, std::size_t size)
{
    // The reader on its own must never fail other than with a malformed
    // stub's problem.
    try
    {
        const skinpack::PeImage image = skinpack::PeImage::parse(data, size);
        (void)image.resources();
    }
    catch (const skinpack::ProblemError &e)
    {
        if (e.problem().code != skinpack::ProblemCode::StubMalformed || e.problem().culprit != skinpack::Culprit::Stub)
            fail("the reader's problem is not a malformed stub");
    }

    // The bytes as an author's icon: refused as the icon's problem, or taken
    // with its one image inside them.
    const skinpack::IconFile iconFile{data, size};
    if (const auto problem = skinpack::checkIcon(iconFile))
    {
        if (problem->culprit != skinpack::Culprit::Icon)
            fail("an icon's problem blamed on another input");
    }
    else
    {
        const skinpack::IconResources icon = skinpack::iconResources(iconFile);
        if (icon.image < data || icon.image + skinpack::kIconImageSize > data + size)
            fail("the icon's image lies outside the icon file");
    }

    static const std::uint8_t skin[] = {'O', 'V', 'S', 0, 1, 2, 3, 4, 5, 6, 7};
    const skinpack::PackResult packed = skinpack::packInstaller(data, size, "Fuzz.ovs", skin, sizeof skin);
    if (packed.problem)
    {
        // The skin is fine: only the stub can be at fault, but for an image
        // that the stub's own size makes too large.
        if (packed.problem->culprit != skinpack::Culprit::Stub &&
            packed.problem->code != skinpack::ProblemCode::ImageTooLarge)
            fail("a stub's problem blamed on the skin");
        if (!packed.installer.empty())
            fail("an installer beside a problem");
        return false;
    }
    const std::vector<std::uint8_t> &out = packed.installer;

    // An accepted stub must give an image that reads back with the skin in it.
    try
    {
        const skinpack::PeImage image = skinpack::PeImage::parse(out.data(), out.size());
        if (image.checksum != skinpack::peChecksum(out.data(), out.size(), image.offsets.checksum))
            fail("checksum");
        int skins = 0;
        for (const skinpack::Resource &r : image.resources())
        {
            if (r.type.isName && r.type.name == u"SKIN")
            {
                ++skins;
                if (r.name.name != u"FUZZ.OVS" || r.language != 1033 || r.size != sizeof skin ||
                    std::memcmp(r.data, skin, sizeof skin) != 0)
                    fail("skin resource");
            }
        }
        if (skins != 1)
            fail("number of skin resources");
    }
    catch (const skinpack::ProblemError &e)
    {
        (void)std::fprintf(stderr, "%s\n", e.what());
        fail("output does not read back");
    }
    return true;
}

} // namespace skinpack_fuzz
