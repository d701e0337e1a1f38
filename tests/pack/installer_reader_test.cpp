// Reading an installer back: the verdict on installers made here from the
// released stubs and the fixtures, genuine and each way of not being
// genuine, with its exact words; the skin taken back out; the file read in
// pieces, never whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ico_files.h"
#include "installer_reader.h"
#include "installer_writer.h"
#include "known_stubs.h"
#include "pe_image.h"
#include "pe_relayout.h"
#include "resource_section.h"
#include "sha256.h"
#include "test_support.h"

using skinpack::ExtractOutcome;
using skinpack::KnownStub;
using skinpack::PeImage;
using skinpack::Resource;
using skinpack::ResourceId;
using skinpack::Verdict;
using skinpack::VerdictCode;
using namespace skinpack_test;

namespace {

// ---- The stubs and installers ----

std::vector<std::uint8_t> releasedStub(const std::string &version)
{
    // The released stubs sit in the SKINPACK_RELEASED_STUBS folder, one file per version named
    // "<version>.exe".
    return readBytes(std::string(SKINPACK_RELEASED_STUBS) + "/" + version + ".exe");
}

const std::vector<std::uint8_t> &stub100()
{
    // Read once and kept, because each KnownStub built below points into this buffer.
    static const std::vector<std::uint8_t> stub = releasedStub("1.0.0");
    return stub;
}

// An older stub (the tests' fixture), standing in for an earlier release.
const std::vector<std::uint8_t> &olderStub()
{
    // A function static, for the same reason as stub100: KnownStub entries point into it.
    static const std::vector<std::uint8_t> stub = stubBytes();
    return stub;
}

// Only 1.0.0 is known, so anything built from olderStub counts as an unknown stub under this list.
std::vector<KnownStub> known()
{
    return {KnownStub{"1.0.0", stub100().data(), stub100().size()}};
}

// The fixture is listed as "0.9.0" ahead of 1.0.0. This lets the tests see a genuine installer
// from an earlier release, and a layout that is not skinpack's with a stub that is known.
std::vector<KnownStub> knownWithOlder()
{
    return {KnownStub{"0.9.0", olderStub().data(), olderStub().size()},
            KnownStub{"1.0.0", stub100().data(), stub100().size()}};
}

// An empty `icon` passes no icon at all, so an icon file of zero bytes cannot be packed through
// this helper. A packing problem is recorded as a failure, and the installer is still returned,
// which is empty in that case.
std::vector<std::uint8_t> packWith(const std::vector<std::uint8_t> &stub, const std::string &name,
                                   const std::vector<std::uint8_t> &skin, const std::vector<std::uint8_t> &icon = {})
{
    std::optional<skinpack::IconFile> iconFile;
    if (!icon.empty())
        iconFile = skinpack::IconFile{icon.data(), icon.size()};
    skinpack::PackResult packed =
        skinpack::packInstaller(stub.data(), stub.size(), name, skin.data(), skin.size(), {}, iconFile);
    EXPECT_FALSE(packed.problem) << *packed.problem;
    return std::move(packed.installer);
}

std::vector<std::uint8_t> winter()
{
    return packWith(stub100(), "Winter.ovs", winterSkin());
}

// The installer with its checksum made right again, as a tool that changes
// bytes and fixes the checksum up leaves it.
std::vector<std::uint8_t> checksummed(std::vector<std::uint8_t> installer)
{
    // peChecksum leaves out the checksum field at its offset, so the value can be stored in place
    // over the old one.
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    skinpack::store32(installer.data() + image.offsets.checksum,
                      skinpack::peChecksum(installer.data(), installer.size(), image.offsets.checksum));
    return installer;
}

// Returns the file offset of the first resource of type SKIN. With no such resource, it records a
// failure and returns 0, so that the case still runs.
std::size_t skinOffset(const std::vector<std::uint8_t> &installer)
{
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    for (const Resource &r : image.resources())
        if (r.type == ResourceId::fromName(u"SKIN"))
            return r.fileOffset;
    ADD_FAILURE() << "no skin";
    return 0;
}

// at() throws on an offset outside the file rather than writing past it.
std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

// A byte of the first section, the program code, changed.
std::vector<std::uint8_t> codeChanged(std::vector<std::uint8_t> installer)
{
    // Flips the low bit of a byte 0x40 into the first section's raw data and then fixes the
    // checksum. Only the code differs, so no stub the reader knows matches it.
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    installer[image.sections.front().pointerToRawData + 0x40] ^= 0x01;
    return checksummed(std::move(installer));
}

// A section of 512 bytes behind the last one.
std::vector<std::uint8_t> withSection(std::vector<std::uint8_t> installer)
{
    // Writes a 40-byte section header right after the last one, which uses the room left in the
    // headers. Its virtual size and raw size are 0x200. Its virtual address is the old SizeOfImage
    // and its raw data starts at the old end of the file. It is initialised, readable data. The
    // section count and SizeOfImage are raised to match, and 512 bytes of 0x5a become its
    // contents.
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    const std::size_t header = image.offsets.sectionTable + 40 * image.sections.size();
    const char name[8] = {'.', 'e', 'x', 't', 'r', 'a', 0, 0};
    std::copy(name, name + 8, installer.begin() + static_cast<std::ptrdiff_t>(header));
    skinpack::store32(installer.data() + header + 8, 0x200);
    skinpack::store32(installer.data() + header + 12, image.sizeOfImage);
    skinpack::store32(installer.data() + header + 16, 0x200);
    skinpack::store32(installer.data() + header + 20, static_cast<std::uint32_t>(installer.size()));
    skinpack::store32(installer.data() + header + 36, skinpack::kScnCntInitializedData | skinpack::kScnMemRead);
    skinpack::store16(installer.data() + image.offsets.numberOfSections,
                      static_cast<std::uint16_t>(image.sections.size() + 1));
    skinpack::store32(installer.data() + image.offsets.sizeOfImage, image.sizeOfImage + image.sectionAlignment);
    installer.resize(installer.size() + 0x200, 0x5a);
    return checksummed(std::move(installer));
}

// The 1.0.0 stub with a version resource beside its icon: the stub an
// installer with another resource is made from.
std::vector<std::uint8_t> stubWithVersionResource()
{
    // Adds a resource of type 16, a version resource, holding the 4 bytes "1.0\0", and lays the
    // stub out again around the new resource section. The array is static so that the pointer held
    // in `extra` stays valid while relayOutStub reads it.
    const std::vector<std::uint8_t> &stub = stub100();
    const PeImage image = PeImage::parse(stub.data(), stub.size());
    std::vector<Resource> resources = image.resources();
    static const std::uint8_t version[] = {'1', '.', '0', 0};
    Resource extra;
    extra.type = ResourceId::fromId(16);
    extra.name = ResourceId::fromId(1);
    extra.language = 1033;
    extra.data = version;
    extra.size = sizeof version;
    resources.push_back(extra);
    return checksummed(skinpack::relayOutStub(image, skinpack::ResourceSection(resources)).bytes);
}

// A certificate table behind the installer, as a signing tool appends it:
// on an 8-byte boundary, its header (length, revision 2.0, PKCS #7 signed
// data), its directory entry set, the checksum taken over the signed file.
std::vector<std::uint8_t> signedShape(std::vector<std::uint8_t> installer, std::size_t after = 0)
{
    // The image is parsed before the file grows, and the header offsets it gives stay valid
    // because the headers do not move. The padding rounds the size up to a multiple of 8, so 1001
    // bytes become 1008. The table's length field is 8 + 1200 = 1208. The security directory entry
    // holds a file offset and a size, and the `after` bytes of 0x11 lie outside that size.
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    installer.resize((installer.size() + 7) & ~std::size_t{7}, 0);
    const std::size_t at = installer.size();
    const std::vector<std::uint8_t> signature = patternBytes(1200, 3);
    std::vector<std::uint8_t> table(8, 0);
    put32(table, 0, static_cast<std::uint32_t>(8 + signature.size()));
    put16(table, 4, 0x0200);
    put16(table, 6, 0x0002);
    table.insert(table.end(), signature.begin(), signature.end());
    installer.insert(installer.end(), table.begin(), table.end());
    const std::size_t entry = image.offsets.dataDirectories + 8 * skinpack::kDirSecurity;
    skinpack::store32(installer.data() + entry, static_cast<std::uint32_t>(at));
    skinpack::store32(installer.data() + entry + 4, static_cast<std::uint32_t>(table.size()));
    installer.resize(installer.size() + after, 0x11);
    return checksummed(std::move(installer));
}

// Appends `count` bytes of 0x42 and leaves the checksum as it is.
std::vector<std::uint8_t> appended(std::vector<std::uint8_t> installer, std::size_t count)
{
    installer.resize(installer.size() + count, 0x42);
    return installer;
}

// Keeps the first `size` bytes; the larger sizes in the table are below the file's size.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The 16-bit header field at `offset` of the optional header (or, with
// `fileHeader`, of the COFF file header) set to `value`.
std::vector<std::uint8_t> withHeader16(std::vector<std::uint8_t> installer, bool fileHeader, std::size_t offset,
                                       std::uint16_t value)
{
    // The table uses offset 18 of the file header, the characteristics, set to 0x2102, which marks
    // an executable 32-bit DLL. It also uses offset 68 of the optional header, the subsystem, set
    // to 3, which is the console. The checksum is fixed afterwards, so only that field is wrong.
    const PeImage image = PeImage::parse(installer.data(), installer.size());
    skinpack::store16(
        installer.data() + (fileHeader ? image.offsets.fileHeader : image.offsets.optionalHeader) + offset, value);
    skinpack::store32(installer.data() + image.offsets.checksum,
                      skinpack::peChecksum(installer.data(), installer.size(), image.offsets.checksum));
    return installer;
}

std::vector<std::uint8_t> text(const std::string &s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string sha256Of(const std::vector<std::uint8_t> &bytes)
{
    skinpack::Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return skinpack::toHex(hash.finish());
}

// The SHA-256 of winterSkin(), which is the hash expected of every genuine case unless the case
// changes it.
const std::string kWinterSha256 = "c8c1fe1cfb9222ddd1e32eca7121fe70c5afa9e4d60f5f01f682b97d9e4b3596";
const std::string kDoNotRun = ": do not run it; get the installer from the skin's author";
const std::string kNotSkinpacks =
    "this program carries a skin, but it was not made by skinpack: its parts are laid out otherwise (as a compiler "
    "lays out an installer). Do not run it unless you trust where it came from; get the installer from the skin's "
    "author";

// ---- The table ----

struct Expected
{
    VerdictCode code;
    std::string words; // empty when genuine
    // Facts of a genuine one.
    std::string skinName;
    // The defaults describe a plain installer made from the 1.0.0 stub and the unchanged Winter
    // skin; genuineWith changes only what differs.
    std::string version = "1.0.0";
    bool ownIcon = false;
    bool isSigned = false;
    std::string skinSha256 = kWinterSha256;
};

struct Case
{
    const char *label;
    std::function<std::vector<std::uint8_t>()> installer;
    std::string fileName;
    Expected expected;
    // Defaults to the released 1.0.0 stub alone. Cases that need the fixture as version 0.9.0 pass
    // knownWithOlder.
    std::function<std::vector<KnownStub>()> stubs = known;
};

Expected genuine(const std::string &name)
{
    return Expected{VerdictCode::Genuine, "", name};
}

Expected genuineWith(const std::string &name, const std::function<void(Expected &)> &change)
{
    Expected e = genuine(name);
    change(e);
    return e;
}

Expected notGenuine(VerdictCode code, const std::string &words)
{
    return Expected{code, words, ""};
}

const std::string kWinterFile = "setup [Winter.ovs].exe";

std::vector<std::uint8_t> changedWinter()
{
    std::vector<std::uint8_t> skin = winterSkin();
    // The skin's byte 100 inverted; the cases write this same byte into the installer at the
    // skin's offset + 100.
    skin[100] ^= 0xff;
    return skin;
}

const std::vector<Case> &cases()
{
    // The name comes from the file name when it has one, and from the resource when it has none.
    // The directory's "[old]" does not count as a skin name. Cutting 60000 bytes gives 60000 /
    // 1024 = 58.6 KiB, and 5000 appended bytes give 4.9 KiB. The compiler's installer is an
    // unknown stub under 1.0.0 alone but not skinpack's layout with the 0.9.0 fixture known. A
    // changed skin byte is genuine under another hash when the checksum is fixed, and a checksum
    // mismatch when it is not.
    static const std::vector<Case> table = {
        // label, installer, file name, verdict [, known stubs]
        {"genuine", winter, kWinterFile, genuine("Winter.ovs")},
        {"genuine, no file name: the resource's name", winter, "", genuine("WINTER.OVS")},
        {"genuine, the name in another case", winter, "downloads/[old]/setup [winter.ovs].exe", genuine("winter.ovs")},
        {"genuine, the author's icon", [] { return packWith(stub100(), "Winter.ovs", winterSkin(), goodIcon(9)); },
         kWinterFile, genuineWith("Winter.ovs", [](Expected &e) { e.ownIcon = true; })},
        {"genuine, signed", [] { return signedShape(winter()); }, kWinterFile,
         genuineWith("Winter.ovs", [](Expected &e) { e.isSigned = true; })},
        {"genuine, an earlier release's stub", [] { return packWith(olderStub(), "Winter.ovs", winterSkin()); },
         kWinterFile, genuineWith("Winter.ovs", [](Expected &e) { e.version = "0.9.0"; }), knownWithOlder},
        {"a byte of the skin changed, the checksum fixed up: another skin",
         [] { return checksummed(withByte(winter(), skinOffset(winter()) + 100, changedWinter()[100])); }, kWinterFile,
         genuineWith("Winter.ovs", [](Expected &e) { e.skinSha256 = sha256Of(changedWinter()); })},
        {"signed, a byte of the skin changed: the signature breaks, Windows tells",
         [] {
             // The byte is changed after signedShape fixed the checksum. The table still expects a
             // genuine, signed verdict with the changed skin's hash.
             std::vector<std::uint8_t> installer = signedShape(winter());
             installer[skinOffset(installer) + 100] = changedWinter()[100];
             return installer;
         },
         kWinterFile,
         genuineWith("Winter.ovs",
                     [](Expected &e) {
                         e.isSigned = true;
                         e.skinSha256 = sha256Of(changedWinter());
                     })},

        {"a text file", [] { return text("Winter skin, version 2\n"); }, kWinterFile,
         notGenuine(VerdictCode::NotAProgram, "this is not a Windows program, so it is no skin installer" + kDoNotRun)},
        {"an empty file", [] { return std::vector<std::uint8_t>{}; }, kWinterFile,
         notGenuine(VerdictCode::NotAProgram, "this is not a Windows program, so it is no skin installer" + kDoNotRun)},
        {"a library", [] { return withHeader16(winter(), true, 18, 0x2102); }, kWinterFile,
         notGenuine(VerdictCode::OtherProgram,
                    "this is a Windows program, but no skin installer: it is a library (DLL), not a program" +
                        kDoNotRun)},
        {"a console program", [] { return withHeader16(winter(), false, 68, 3); }, kWinterFile,
         notGenuine(VerdictCode::OtherProgram,
                    "this is a Windows program, but no skin installer: it is a console program" + kDoNotRun)},
        {"headers cut short", [] { return cut(winter(), 300); }, kWinterFile,
         notGenuine(VerdictCode::Damaged,
                    "this Windows program's headers are damaged or cut short, so it is no installer skinpack made" +
                        kDoNotRun)},
        {"cut short in the skin", [] { return cut(packWith(stub100(), "Winter.ovs", patternBytes(100000, 5)), 60000); },
         kWinterFile,
         notGenuine(VerdictCode::CutShort, "this installer is cut short: it ends after 58.6 KiB of the 112 KiB its "
                                           "parts take (a download that stopped early?): do not run it; download it "
                                           "again, or get it from the skin's author")},
        {"a plain Windows program: the stub", [] { return stub100(); }, kWinterFile,
         notGenuine(VerdictCode::NoSkin,
                    "this Windows program carries no skin, so it is no skin installer" + kDoNotRun)},
        {"another resource", [] { return packWith(stubWithVersionResource(), "Winter.ovs", winterSkin()); },
         kWinterFile,
         notGenuine(VerdictCode::MoreThanSkinAndIcon,
                    "this installer carries more than a skin and an icon (another resource: a version resource)" +
                        kDoNotRun)},
        {"another section", [] { return withSection(winter()); }, kWinterFile,
         notGenuine(VerdictCode::MoreThanSkinAndIcon,
                    "this installer carries more than a skin and an icon (another section, \".extra\")" + kDoNotRun)},
        {"data appended", [] { return appended(winter(), 100); }, kWinterFile,
         notGenuine(VerdictCode::MoreThanSkinAndIcon,
                    "this installer carries more than a skin and an icon (100 bytes of data appended after the "
                    "program)" +
                        kDoNotRun)},
        {"data appended behind a signature", [] { return signedShape(winter(), 5000); }, kWinterFile,
         notGenuine(VerdictCode::MoreThanSkinAndIcon,
                    "this installer carries more than a skin and an icon (4.9 KiB of data appended after its "
                    "signature)" +
                        kDoNotRun)},
        {"a byte of the stub's code changed", [] { return codeChanged(winter()); }, kWinterFile,
         notGenuine(VerdictCode::UnknownStub,
                    "this installer was made by a skinpack this one does not know (newer, or altered): its program "
                    "code differs from that of every skinpack up to version 1.0.0. Check it with the newest "
                    "skinpack, and unless that finds it genuine, do not run it; get the installer from the skin's "
                    "author")},
        {"the compiler's installer, its stub unknown", windresWinter, kWinterFile,
         notGenuine(VerdictCode::UnknownStub,
                    "this installer was made by a skinpack this one does not know (newer, or altered): its program "
                    "code differs from that of every skinpack up to version 1.0.0. Check it with the newest "
                    "skinpack, and unless that finds it genuine, do not run it; get the installer from the skin's "
                    "author")},
        {"renamed", winter, "setup [Summer.ovs].exe",
         notGenuine(VerdictCode::Renamed,
                    "this installer carries the skin \"WINTER.OVS\", but its file name names \"Summer.ovs\": run as "
                    "it is, it would install that skin as \"Summer.ovs\". Rename it back to \"setup "
                    "[WINTER.OVS].exe\" (in any case) before you run it")},
        {"renamed to no skin name", winter, "Winter installer.exe",
         notGenuine(VerdictCode::Renamed,
                    "its file name holds no skin name between \"[\" and \"]\", so run as it is, this installer would "
                    "install nothing. Rename it to \"setup [WINTER.OVS].exe\" (in any case) before you run it")},
        {"the compiler's installer, its stub known", windresWinter, kWinterFile,
         notGenuine(VerdictCode::NotSkinpackLayout, kNotSkinpacks), knownWithOlder},
        {"the compiler's installer of this release's code", [] { return readBytes(SKINPACK_SAMPLE_INSTALLER); },
         kWinterFile, notGenuine(VerdictCode::NotSkinpackLayout, kNotSkinpacks)},
        {"a header byte changed", [] { return checksummed(withByte(winter(), 0x50, 'X')); }, kWinterFile,
         notGenuine(VerdictCode::NotSkinpackLayout, kNotSkinpacks)},
        {"a byte of the skin changed", [] { return withByte(winter(), skinOffset(winter()) + 100, 0); }, kWinterFile,
         notGenuine(VerdictCode::ChecksumMismatch,
                    "the bytes of this installer do not match its checksum: its skin was changed after it was made" +
                        kDoNotRun)},
    };
    // Built once. INSTANTIATE_TEST_SUITE_P calls cases() at registration to count the cases and
    // name them.
    return table;
}

// The parameter is an index into cases(), so each case runs both tests below.
class InstallerVerdict : public testing::TestWithParam<std::size_t>
{
};

// Code and words must match for every case. Only a genuine verdict is checked for its facts.
TEST_P(InstallerVerdict, SaysWhetherGenuineAndWhy)
{
    const Case &c = cases()[GetParam()];
    const std::vector<std::uint8_t> installer = c.installer();
    const std::vector<KnownStub> stubs = c.stubs();
    const Verdict verdict = skinpack::verifyInstaller(installer.data(), installer.size(), c.fileName, stubs);
    const Expected &e = c.expected;
    EXPECT_EQ(static_cast<int>(verdict.code), static_cast<int>(e.code)) << verdict.words;
    EXPECT_EQ(verdict.words, e.words);
    if (e.code != VerdictCode::Genuine)
        return;
    EXPECT_EQ(verdict.skinName, e.skinName);
    // Every genuine case carries a skin of the Winter skin's size, including the one with a
    // changed byte.
    EXPECT_EQ(verdict.skinSize, winterSkin().size());
    EXPECT_EQ(verdict.skinOffset, skinOffset(installer));
    EXPECT_EQ(verdict.skinSha256, e.skinSha256);
    EXPECT_EQ(verdict.version, e.version);
    EXPECT_EQ(verdict.ownIcon, e.ownIcon);
    EXPECT_EQ(verdict.isSigned, e.isSigned);
}

// The skin comes back out, byte for byte, under the verdict's name, of a
// genuine installer and of any other that carries one; none of a file with
// no skin, which is refused with the verdict's words.
TEST_P(InstallerVerdict, ExtractsTheSkinItCarries)
{
    // Extraction must give the same verdict as verifying. Files without a skin are refused with no
    // bytes and no name. Files with a skin give up its bytes.
    const Case &c = cases()[GetParam()];
    const std::vector<std::uint8_t> installer = c.installer();
    const std::vector<KnownStub> stubs = c.stubs();
    const skinpack::ExtractedSkin extracted =
        skinpack::extractSkin(installer.data(), installer.size(), c.fileName, stubs);
    const skinpack::ExtractResult &result = extracted.result;
    EXPECT_EQ(static_cast<int>(result.verdict.code), static_cast<int>(c.expected.code));
    EXPECT_EQ(result.verdict.words, c.expected.words);
    // Depends on VerdictCode's order: the table places every code from MoreThanSkinAndIcon on to
    // files that still carry a skin.
    const bool carriesSkin =
        c.expected.code == VerdictCode::Genuine || c.expected.code >= VerdictCode::MoreThanSkinAndIcon;
    if (!carriesSkin)
    {
        EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(ExtractOutcome::Refused));
        EXPECT_EQ(result.words, c.expected.words);
        EXPECT_TRUE(extracted.bytes.empty());
        EXPECT_EQ(result.name, "");
        return;
    }
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(ExtractOutcome::Extracted)) << result.words;
    EXPECT_EQ(result.words, "");
    if (c.expected.code == VerdictCode::Genuine)
    {
        EXPECT_EQ(result.name, c.expected.skinName);
        EXPECT_EQ(sha256Of(extracted.bytes), c.expected.skinSha256);
        // Only the unchanged skin can be compared byte for byte with winterSkin(); the changed
        // ones are checked by hash above.
        if (c.expected.skinSha256 == kWinterSha256)
        {
            EXPECT_EQ(extracted.bytes, winterSkin());
        }
    }
    else
    {
        // Packed as "Winter.ovs": renamed, it is extracted under the name
        // it was packed under, as the resource keeps it. Its bytes are the
        // resource's, as they are.
        EXPECT_EQ(result.name, c.fileName == kWinterFile ? "Winter.ovs" : "WINTER.OVS");
        // The bytes are compared with the SKIN resource read straight from the image, not with
        // winterSkin().
        const PeImage image = PeImage::parse(installer.data(), installer.size());
        const std::vector<Resource> resources = image.resources();
        const Resource *skin = nullptr;
        for (const Resource &r : resources)
            if (r.type == ResourceId::fromName(u"SKIN"))
                skin = &r;
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(extracted.bytes, std::vector<std::uint8_t>(skin->data, skin->data + skin->size));
    }
}

// Names each test after its index and label.
INSTANTIATE_TEST_SUITE_P(Table, InstallerVerdict, testing::Range<std::size_t>(0, cases().size()),
                         [](const testing::TestParamInfo<std::size_t> &param) {
                             return testName(param.param, cases()[param.param].label);
                         });

// ---- Read in pieces ----

// An installer held in memory, read as the command line reads a file: each
// read counted, the largest one kept, and one read failing on request.
class CountingSource : public skinpack::InstallerSource
{
  public:
    // Holds a reference, so the vector must outlive the source.
    explicit CountingSource(const std::vector<std::uint8_t> &bytes) : bytes_(bytes)
    {
    }
    std::uint64_t size() const override
    {
        return bytes_.size();
    }
    // A read past the file is recorded as a failure and answered false. With failAt set, any read
    // whose end passes failAt is answered false. Only successful reads are counted in largest and
    // total.
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t count) override
    {
        EXPECT_LE(offset + count, bytes_.size()) << "a read outside the file";
        if (offset + count > bytes_.size() || (failAt != 0 && offset + count > failAt))
            return false;
        largest = std::max(largest, count);
        total += count;
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(offset + count), out);
        return true;
    }
    std::size_t largest = 0;
    std::uint64_t total = 0;
    std::uint64_t failAt = 0; // a read that reaches past this offset fails, when not 0

  private:
    const std::vector<std::uint8_t> &bytes_;
};

class CountingSink : public skinpack::SkinSink
{
  public:
    // Counts the piece before answering. Writing returns false as soon as the running total passes
    // failAfter, and the default of all ones never fails. With pieces of 256 KiB and failAfter at
    // 1 MiB, the fifth write brings the total to 1.25 MiB and returns false.
    bool write(skinpack::ByteView piece) override
    {
        largest = std::max(largest, piece.size);
        total += piece.size;
        return total <= failAfter;
    }
    std::size_t largest = 0;
    std::uint64_t total = 0;
    std::uint64_t failAfter = ~std::uint64_t{0};
};

// A skin of 24 MiB is read in pieces of 256 KiB at most, the head of 1 MiB
// once, every byte about once (a piece that reaches past the head is read
// again whole): the command line verifies and extracts an installer of a
// gigabyte in flat memory.
TEST(InstallerReading, ReadsInPiecesNeverWhole)
{
    // 24u << 20 is 25165824 bytes. Verifying must read no piece above the head limit. In total it
    // may read the file once, plus one piece and 64 KiB of headers read again.
    const std::vector<std::uint8_t> skin = patternBytes(24u << 20, 11);
    const std::vector<std::uint8_t> installer = packWith(stub100(), "Big.ovs", skin);
    CountingSource source(installer);
    const Verdict verdict = skinpack::verifyInstaller(source, "setup [Big.ovs].exe", known());
    EXPECT_TRUE(verdict.genuine()) << verdict.words;
    EXPECT_EQ(verdict.skinSha256, sha256Of(skin));
    EXPECT_LE(source.largest, skinpack::kInstallerHeadLimit);
    EXPECT_LE(source.total, installer.size() + skinpack::kSkinPieceSize + std::size_t{64} * 1024)
        << "bytes read, of " << installer.size();

    CountingSource again(installer);
    CountingSink sink;
    // Extraction verifies as it writes, so the same bound on the total read holds for it as for
    // verifying.
    const skinpack::ExtractResult result = skinpack::extractSkin(again, "setup [Big.ovs].exe", known(), sink);
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(ExtractOutcome::Extracted)) << result.words;
    EXPECT_EQ(result.name, "Big.ovs");
    EXPECT_EQ(sink.total, skin.size());
    // At least one write is a full piece, and none is larger.
    EXPECT_EQ(sink.largest, skinpack::kSkinPieceSize);
    EXPECT_LE(again.total, installer.size() + skinpack::kSkinPieceSize + std::size_t{64} * 1024)
        << "the skin is read once, to verify and extract it";
}

// A file that cannot be read to its end, and a skin that cannot be written,
// stop the reader with what happened; nothing is genuine that was not read.
TEST(InstallerReading, AFailedReadOrWriteStopsIt)
{
    // The skin is 3 MiB, so reads that reach past 2 MiB fail inside it. Verifying must then say
    // Unreadable, not genuine.
    const std::vector<std::uint8_t> installer = packWith(stub100(), "Big.ovs", patternBytes(3u << 20, 12));
    CountingSource source(installer);
    source.failAt = 2u << 20;
    const Verdict verdict = skinpack::verifyInstaller(source, "setup [Big.ovs].exe", known());
    EXPECT_EQ(static_cast<int>(verdict.code), static_cast<int>(VerdictCode::Unreadable));
    EXPECT_EQ(verdict.words, "the file could not be read to its end: check it again when it can be read whole");

    CountingSource unreadable(installer);
    unreadable.failAt = 2u << 20;
    CountingSink sink;
    // Extraction must stop with the same words that verifying gives.
    const skinpack::ExtractResult cutOff = skinpack::extractSkin(unreadable, "setup [Big.ovs].exe", known(), sink);
    EXPECT_EQ(static_cast<int>(cutOff.outcome), static_cast<int>(ExtractOutcome::Unreadable));
    EXPECT_EQ(cutOff.words, verdict.words);

    CountingSource readable(installer);
    CountingSink full;
    // The sink refuses once 1 MiB is passed. The bound allows at most the one piece that crossed
    // the limit, so no write may follow a refusal.
    full.failAfter = 1u << 20;
    const skinpack::ExtractResult failed = skinpack::extractSkin(readable, "setup [Big.ovs].exe", known(), full);
    EXPECT_EQ(static_cast<int>(failed.outcome), static_cast<int>(ExtractOutcome::WriteFailed));
    EXPECT_LE(full.total, (1u << 20) + skinpack::kSkinPieceSize) << "it wrote on after the sink failed";
}

// Every cut of an installer is answered as not genuine, read inside the
// file alone (the sanitizer build checks each read).
TEST(InstallerReading, EveryCutIsNotGenuine)
{
    // Every 13th length from 0 upward is tried. Each cut must be refused with words, and each read
    // must stay inside the cut.
    const std::vector<std::uint8_t> installer = packWith(stub100(), "Cut.ovs", patternBytes(5000, 13));
    for (std::size_t size = 0; size < installer.size(); size += 13)
    {
        const std::vector<std::uint8_t> part = cut(installer, size);
        CountingSource source(part);
        const Verdict verdict = skinpack::verifyInstaller(source, "setup [Cut.ovs].exe", known());
        ASSERT_FALSE(verdict.genuine()) << "cut at " << size;
        ASSERT_FALSE(verdict.words.empty()) << "cut at " << size;
    }
}

// A skin named by its resource so that no skin file could be named so is
// not written anywhere.
TEST(InstallerReading, RefusesToExtractUnderANameNoSkinCanHave)
{
    // "WINTER.OVS" made "..\WINTER" in place, the same length: the resource
    // name only, so that the rest reads as before.
    std::vector<std::uint8_t> installer = winter();
    // Both names are 10 UTF-16 units, so 20 bytes are replaced in place and no offset moves. The
    // search compares the host's UTF-16 bytes with the file's little-endian name. The checksum is
    // fixed so that only the name is wrong. The empty file name below makes the reader use the
    // resource's name.
    const std::u16string from = u"WINTER.OVS";
    const std::u16string to = u"..\\WINTER.";
    const auto *first = reinterpret_cast<const std::uint8_t *>(from.data());
    const auto at = std::search(installer.begin(), installer.end(), first, first + 2 * from.size());
    ASSERT_NE(at, installer.end());
    const auto *replacement = reinterpret_cast<const std::uint8_t *>(to.data());
    std::copy(replacement, replacement + 2 * to.size(), at);
    installer = checksummed(std::move(installer));

    const skinpack::ExtractedSkin extracted = skinpack::extractSkin(installer.data(), installer.size(), "", known());
    EXPECT_EQ(static_cast<int>(extracted.result.outcome), static_cast<int>(ExtractOutcome::Refused));
    EXPECT_EQ(extracted.result.words, "the skin in this file is named \"..\\WINTER.\", which no skin file can be "
                                      "named, so skinpack did not make it" +
                                          kDoNotRun);
    EXPECT_TRUE(extracted.bytes.empty());
}

// ---- The stubs a skinpack knows ----

TEST(KnownStubs, TheBuiltInStubIsNamedByItsReleaseOrAsUnreleased)
{
    // knownStubsWith keeps the released list as it is when the built-in stub equals a released
    // one. A built-in stub that differs is appended as "<version> (unreleased)", pointing at the
    // caller's buffer. An installer packed from that stub is then genuine under that version.
    const std::vector<KnownStub> released = knownWithOlder();

    const std::vector<KnownStub> same =
        skinpack::knownStubsWith(released, skinpack::ByteView{stub100().data(), stub100().size()}, "1.0.0");
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].version, "0.9.0");
    EXPECT_EQ(same[1].version, "1.0.0");

    const std::vector<std::uint8_t> changed = codeChanged(stub100());
    const std::vector<KnownStub> ahead =
        skinpack::knownStubsWith(released, skinpack::ByteView{changed.data(), changed.size()}, "1.1.0");
    ASSERT_EQ(ahead.size(), 3u);
    EXPECT_EQ(ahead[2].version, "1.1.0 (unreleased)");
    EXPECT_EQ(ahead[2].data, changed.data());

    const std::vector<std::uint8_t> installer = packWith(changed, "Winter.ovs", winterSkin());
    const Verdict verdict = skinpack::verifyInstaller(installer.data(), installer.size(), kWinterFile, ahead);
    EXPECT_TRUE(verdict.genuine()) << verdict.words;
    EXPECT_EQ(verdict.version, "1.1.0 (unreleased)");
}

} // namespace
