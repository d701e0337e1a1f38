// An icon of the author's own: which .ico files the core takes and which it
// refuses with what words, and the icon read back from the installer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "icon.h"
#include "ico_files.h"
#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using skinpack::Culprit;
using skinpack::IconFile;
using skinpack::ProblemCode;
using skinpack::Resource;
using skinpack::ResourceId;
using namespace skinpack_test;

namespace {

// The image bytes of a one-image .ico file, where its directory puts them.
std::vector<std::uint8_t> imageOf(const std::vector<std::uint8_t> &ico)
{
    // An .ico file starts with a 6-byte header, followed by 16-byte directory entries. The first
    // entry's image size is at 6 + 8 = 14 and its offset at 6 + 12 = 18. Nothing is
    // bounds-checked, so the entry must point inside `ico`, as it does for every icon in
    // takenIcons.
    const std::size_t size = skinpack::load32(ico.data() + 6 + 8);
    const std::size_t offset = skinpack::load32(ico.data() + 6 + 12);
    return std::vector<std::uint8_t>(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                                     ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// `ico` with its 32-bit field at `at` set to `value`.
std::vector<std::uint8_t> with32(std::vector<std::uint8_t> ico, std::size_t at, std::uint32_t value)
{
    put32(ico, at, value);
    return ico;
}

// `ico` with its 16-bit field at `at` set to `value`, copied so that the test cases can be built
// in one expression.
std::vector<std::uint8_t> with16(std::vector<std::uint8_t> ico, std::size_t at, std::uint16_t value)
{
    put16(ico, at, value);
    return ico;
}

std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The 8-byte PNG file signature, used to make a file or an image that starts as a PNG.
const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The group the installer's icon is described by: one entry, 16x16, 0
// (256) colours, reserved 0, 1 plane, 8 bits per pixel, 1,384 bytes, image 1.
const std::vector<std::uint8_t> kExpectedGroup = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 8, 0, 0x68, 0x05, 0, 0, 1, 0};

// What every refusal of an icon says after its reason: what the icon must
// be and a command that makes one.
const char kRule[] = "the installer's icon must be a .ico file with one 16x16 image of 256 colours";
// Only this beginning of the command is checked, not the rest of its words.
const char kHowTo[] = "To make one with ImageMagick: convert picture.png ";

// Gives only the byte count, to keep failure messages short.
std::string describe(const std::vector<std::uint8_t> &bytes)
{
    return std::to_string(bytes.size()) + " bytes";
}

// Packs the Winter skin as "Winter.ovs" into `stub` with `icon` as the author's icon. The empty
// braces leave the parameter before the icon at its empty value.
skinpack::PackResult packedWith(const std::vector<std::uint8_t> &stub, const std::vector<std::uint8_t> &icon)
{
    const auto skin = winterSkin();
    return skinpack::packInstaller(stub.data(), stub.size(), "Winter.ovs", skin.data(), skin.size(), {},
                                   IconFile{icon.data(), icon.size()});
}

// Matches numeric types only and skips named ones. Type 14 is an icon group and type 3 is an icon.
// A second match is recorded as a non-fatal failure, and the last match is returned.
const Resource *onlyResourceOfType(const std::vector<Resource> &resources, std::uint16_t type)
{
    const Resource *found = nullptr;
    for (const Resource &r : resources)
        if (!r.type.isName && r.type.id == type)
        {
            EXPECT_EQ(found, nullptr) << "more than one resource of type " << type;
            found = &r;
        }
    return found;
}

// ---- Icons refused ----

struct RefusedIcon
{
    const char *label;
    std::vector<std::uint8_t> bytes;
    ProblemCode code;
    // Only a substring of the words; the test also expects kRule and kHowTo in the same words.
    const char *reason; // in the words, before the rule
};

std::vector<RefusedIcon> refusedIcons()
{
    // pngInside overwrites the first 8 bytes of the image at 22 with the PNG signature. pngFile is
    // that signature padded to 300 bytes with 0x42. The good file is 22 + 1384 = 1406 bytes, which
    // is the end that the offset-5000 case reports. The size 0xffffffff put at 22 still has to be
    // reported as reaching past the end.
    const auto good = goodIcon();
    std::vector<std::uint8_t> pngInside = good;
    std::memcpy(pngInside.data() + 22, kPng, sizeof kPng);
    std::vector<std::uint8_t> pngFile(std::begin(kPng), std::end(kPng));
    pngFile.resize(300, 0x42);
    // Offsets in a one-image file: the entry at 6 (its size at 14, its
    // offset at 18), the image at 22 (its header's size field at 22).
    return {
        {"not an icon at all", bytesOf("Aurora skin, version 2\n"), ProblemCode::IconNotIco,
         "the icon is not a .ico file (it does not start as one)"},
        {"empty file", {}, ProblemCode::IconNotIco, "the icon is not a .ico file: it has 0 bytes"},
        {"a PNG picture named .ico", pngFile, ProblemCode::IconNotIco, "the icon is a PNG picture, not a .ico file"},
        {"a cursor", icoFile({bitmapImage(16, 16, 8, 1)}, 2), ProblemCode::IconNotIco,
         "the icon is a cursor (.cur), not an icon"},
        {"no image", icoFile({}), ProblemCode::IconImageCount, "the icon holds 0 images; the installer carries"},
        {"two images", icoFile({bitmapImage(16, 16, 8, 1), bitmapImage(32, 32, 8, 2)}), ProblemCode::IconImageCount,
         "the icon holds 2 images (one for each size); the installer carries exactly one"},
        {"32x32", icoFile({bitmapImage(32, 32, 8, 1)}), ProblemCode::IconWrongSize,
         "the icon is 32x32 pixels, not 16x16"},
        {"24x16", icoFile({bitmapImage(24, 16, 8, 1)}), ProblemCode::IconWrongSize,
         "the icon is 24x16 pixels, not 16x16"},
        {"32 bits per pixel", icoFile({bitmapImage(16, 16, 32, 1)}), ProblemCode::IconWrongColours,
         "the icon has millions of colours with transparency (32 bits per pixel), not 256 colours"},
        {"4 bits per pixel", icoFile({bitmapImage(16, 16, 4, 1)}), ProblemCode::IconWrongColours,
         "the icon has 16 colours (4 bits per pixel), not 256 colours"},
        {"8 bits with a 16-colour table", icoFile({bitmapImage(16, 16, 8, 1, 16)}), ProblemCode::IconWrongColours,
         "the icon has a colour table of 16 colours, not of 256"},
        {"PNG inside", pngInside, ProblemCode::IconPng, "the icon image is PNG-compressed"},
        {"cut inside its directory", std::vector<std::uint8_t>(good.begin(), good.begin() + 15),
         ProblemCode::IconTruncated, "the icon file is cut short: it ends inside its list of images, at byte 15"},
        {"cut inside its image", std::vector<std::uint8_t>(good.begin(), good.begin() + 700),
         ProblemCode::IconTruncated,
         "the icon file is cut short or damaged: its image of 1384 bytes at byte 22 reaches past the end of the file, "
         "at byte 700"},
        {"directory: offset past the end", with32(good, 18, 5000), ProblemCode::IconTruncated,
         "its image of 1384 bytes at byte 5000 reaches past the end of the file, at byte 1406"},
        {"directory: size past the end", with32(good, 14, 0xffffffffu), ProblemCode::IconTruncated,
         "its image of 4294967295 bytes at byte 22 reaches past the end"},
        {"directory: offset inside the directory", with32(good, 18, 6), ProblemCode::IconDirectoryMismatch,
         "the icon file is damaged: its list of images puts the image at byte 6, inside the list itself"},
        {"directory: size short of the image", with32(good, 14, 1000), ProblemCode::IconDirectoryMismatch,
         "the icon file is damaged: its list of images says the image has 1000 bytes; a 16x16 image of 256 colours "
         "has 1384"},
        {"directory: says 32x32", with16(good, 6, 0x2020), ProblemCode::IconDirectoryMismatch,
         "the icon file is damaged: its list of images says 32x32 pixels, its image is 16x16"},
        {"an old-style bitmap header", with32(good, 22, 12), ProblemCode::IconMalformedImage,
         "the icon image is not a bitmap that Windows shows as an icon"},
        {"run-length compressed", with32(good, 22 + 16, 1), ProblemCode::IconMalformedImage,
         "the icon image is not a plain, uncompressed bitmap"},
        {"two planes", with16(good, 22 + 12, 2), ProblemCode::IconMalformedImage,
         "the icon image is not a plain, uncompressed bitmap"},
    };
}

// For each refused icon, checkIcon must return a problem with the expected code and the Icon
// culprit. Its words must hold the case's reason, the rule and the command, all on one line.
// Packing with the same bytes must fail with the very same words and give no installer bytes at
// all.
TEST(IconRefused, EachWithItsReasonWhatItMustBeAndHowToMakeOne)
{
    const auto stub = stubBytes();
    for (const RefusedIcon &c : refusedIcons())
    {
        SCOPED_TRACE(c.label);
        // A value that converts to true means that the icon was refused.
        const auto checked = skinpack::checkIcon(IconFile{c.bytes.data(), c.bytes.size()});
        ASSERT_TRUE(checked) << "an icon of " << describe(c.bytes) << " was taken, expected \"" << c.reason << "\"";
        EXPECT_EQ(static_cast<int>(checked->code), static_cast<int>(c.code)) << *checked;
        EXPECT_EQ(checked->culprit, Culprit::Icon) << *checked;
        EXPECT_NE(checked->words.find(c.reason), std::string::npos)
            << "words \"" << checked->words << "\", expected them to hold \"" << c.reason << "\"";
        EXPECT_NE(checked->words.find(kRule), std::string::npos)
            << "words \"" << checked->words << "\", expected them to hold \"" << kRule << "\"";
        EXPECT_NE(checked->words.find(kHowTo), std::string::npos)
            << "words \"" << checked->words << "\", expected them to hold \"" << kHowTo << "\"";
        // The words must stay on a single line.
        EXPECT_EQ(checked->words.find('\n'), std::string::npos) << "words on more than one line: " << checked->words;

        // Packing with it gives the same problem and no installer.
        const skinpack::PackResult packed = packedWith(stub, c.bytes);
        ASSERT_TRUE(packed.problem) << "packed into " << packed.installer.size() << " bytes";
        EXPECT_EQ(packed.problem->words, checked->words);
        EXPECT_EQ(packed.problem->culprit, Culprit::Icon) << *packed.problem;
        EXPECT_TRUE(packed.installer.empty()) << packed.installer.size() << " bytes beside a problem";
    }
}

// ---- Icons taken, and read back from the installer ----

struct TakenIcon
{
    const char *label;
    std::vector<std::uint8_t> bytes;
};

// These icons must be accepted even though their layout differs from the plainest one. gap keeps
// the 22-byte header and entry, pads with zeros to 64, appends the image and points the entry's
// offset at 64. trailing adds 100 bytes of 0x33 after the image. The third case zeroes the entry's
// planes at 10 and its bit depth at 12. The 256-colour table case gives the count that the
// 16-colour case is refused for.
std::vector<TakenIcon> takenIcons()
{
    const auto good = goodIcon(11);
    // The image further on, behind a gap, and bytes after it.
    std::vector<std::uint8_t> gap(good.begin(), good.begin() + 22);
    gap.resize(64, 0);
    gap.insert(gap.end(), good.begin() + 22, good.end());
    put32(gap, 18, 64);
    std::vector<std::uint8_t> trailing = good;
    trailing.resize(good.size() + 100, 0x33);
    return {
        {"as ImageMagick and GIMP write it", good},
        {"the table size given as 256", icoFile({bitmapImage(16, 16, 8, 12, 256)})},
        {"no planes or depth in its directory entry", with16(with16(good, 10, 0), 12, 0)},
        {"its image behind a gap", gap},
        {"bytes after its image", trailing},
    };
}

// After packing, the installer's PE checksum must match the reference, and it must hold exactly
// three resources. The icon group must be number 102 in language 1033 with the expected group
// bytes. The icon must be number 1, 1384 bytes long and equal to the author's image where its
// directory puts it. The skin must sit under type SKIN and the upper-cased name WINTER.OVS.
TEST(IconTaken, ReadBackAsTheInstallersOneIconWithTheAuthorsImage)
{
    const auto stub = stubBytes();
    const auto skin = winterSkin();
    for (const TakenIcon &c : takenIcons())
    {
        SCOPED_TRACE(c.label);
        const auto checked = skinpack::checkIcon(IconFile{c.bytes.data(), c.bytes.size()});
        EXPECT_FALSE(checked) << *checked;
        const skinpack::PackResult packed = packedWith(stub, c.bytes);
        ASSERT_FALSE(packed.problem) << *packed.problem;

        const skinpack::PeImage image = skinpack::PeImage::parse(packed.installer.data(), packed.installer.size());
        EXPECT_EQ(image.checksum, referenceChecksum(packed.installer, image.offsets.checksum));
        const std::vector<Resource> resources = image.resources();
        EXPECT_EQ(resources.size(), 3u) << "expected the skin, one icon group and one icon";
        const Resource *group = onlyResourceOfType(resources, 14);
        const Resource *icon = onlyResourceOfType(resources, 3);
        ASSERT_NE(group, nullptr) << "no icon group";
        ASSERT_NE(icon, nullptr) << "no icon";
        EXPECT_EQ(group->name, ResourceId::fromId(102)) << describe(group->name);
        EXPECT_EQ(group->language, 1033);
        EXPECT_EQ(std::vector<std::uint8_t>(group->data, group->data + group->size), kExpectedGroup);
        EXPECT_EQ(icon->name, ResourceId::fromId(1)) << describe(icon->name);
        EXPECT_EQ(icon->language, 1033);
        EXPECT_EQ(icon->size, 1384u);
        // imageOf follows the entry's offset, so the gap case is compared with its image at 64 and
        // not at 22.
        EXPECT_TRUE(std::vector<std::uint8_t>(icon->data, icon->data + icon->size) == imageOf(c.bytes))
            << "the installer's icon is not the author's image";
        const Resource *payload =
            findResource(resources, ResourceId::fromName(u"SKIN"), ResourceId::fromName(u"WINTER.OVS"));
        ASSERT_NE(payload, nullptr) << "no skin";
        EXPECT_TRUE(std::vector<std::uint8_t>(payload->data, payload->data + payload->size) == skin);
    }
}

// The stub's own icon, given as an author's, gives the installer that the
// stub alone gives: the group is laid out as the stub's.
TEST(IconTaken, TheStubsOwnIconGivesTheSameBytesAsNoIcon)
{
    // Wraps the stub's own icon 1 as a one-image .ico with 16x16 pixels at 8 bits. Packing with it
    // must give the same bytes as packing with no icon, which requires the group to be rebuilt
    // exactly as the stub lays it out.
    const auto stub = stubBytes();
    const skinpack::PeImage stubImage = skinpack::PeImage::parse(stub.data(), stub.size());
    const std::vector<Resource> stubResources = stubImage.resources();
    const Resource *stubIcon = findResource(stubResources, ResourceId::fromId(3), ResourceId::fromId(1));
    ASSERT_NE(stubIcon, nullptr) << "the stub has no icon 1";
    IcoImage own;
    own.bytes.assign(stubIcon->data, stubIcon->data + stubIcon->size);
    own.width = 16;
    own.height = 16;
    own.bitsPerPixel = 8;
    const skinpack::PackResult withOwn = packedWith(stub, icoFile({own}));
    ASSERT_FALSE(withOwn.problem) << *withOwn.problem;
    const auto skin = winterSkin();
    const skinpack::PackResult without =
        skinpack::packInstaller(stub.data(), stub.size(), "Winter.ovs", skin.data(), skin.size());
    ASSERT_FALSE(without.problem) << *without.problem;
    EXPECT_TRUE(withOwn.installer == without.installer)
        << "with the stub's own icon: " << withOwn.installer.size() << " bytes, without: " << without.installer.size()
        << " bytes, not the same bytes";
}

} // namespace
