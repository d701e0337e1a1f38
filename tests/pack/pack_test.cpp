// Packing a skin into the stub: the resource tree, the resource bytes, the
// headers, the checksum, agreement with windres, and the inputs refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"
#include "pe_relayout.h"
#include "resource_section.h"
#include "skin_name_cases.h"
#include "test_support.h"

using skinpack::Culprit;
using skinpack::PeImage;
using skinpack::ProblemCode;
using skinpack::Resource;
using skinpack::ResourceId;
using namespace skinpack_test;

namespace {

// The skin's resource type is a name. The ids 3 and 14 are the Windows resource types for an icon
// and an icon group, which are the stub's two resources.
const ResourceId kSkinType = ResourceId::fromName(u"SKIN");
const ResourceId kIconType = ResourceId::fromId(3);
const ResourceId kGroupIconType = ResourceId::fromId(14);

// Returns the result whether or not it holds a problem, for tests that expect a refusal.
skinpack::PackResult packed(const std::vector<std::uint8_t> &stub, const std::string &name,
                            const std::vector<std::uint8_t> &skin, const skinpack::PackLimits &limits = {})
{
    return skinpack::packInstaller(stub.data(), stub.size(), name, skin.data(), skin.size(), limits);
}

// The installer, which must be packed without a problem.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t> &stub, const std::string &name,
                               const std::vector<std::uint8_t> &skin, const skinpack::PackLimits &limits = {})
{
    // EXPECT rather than ASSERT lets the calling test go on after a problem, with whatever
    // installer the result holds.
    skinpack::PackResult result = packed(stub, name, skin, limits);
    EXPECT_FALSE(result.problem) << "packing \"" << name << "\": " << *result.problem;
    return std::move(result.installer);
}

std::vector<std::uint8_t> bytesOf(const Resource &r)
{
    // Copies the resource's bytes so they can be compared with a vector using ==.
    return std::vector<std::uint8_t>(r.data, r.data + r.size);
}

// Checks the regions of a resource section: tables, then data entries, then
// strings, then the blobs with zero padding: the skin's first (the type
// "SKIN" sorts before the ids) on a page boundary of the section, the others
// 8-aligned behind it.
void expectMicrosoftLayout(const PeImage &image)
{
    // All offsets below are relative to the start of the resource directory, both in the file and
    // against its RVA.
    const skinpack::DataDirectory dir = image.directory(skinpack::kDirResource);
    const std::uint8_t *base = image.data() + image.fileOffsetOf(dir.rva, dir.size);
    // A table is a 16-byte header, holding the named-entry and id-entry counts at +12 and +14,
    // followed by 8-byte entries. For example, a table at 0 with 1 named entry and 2 id entries
    // ends at 40.
    const auto tableEnd = [base](std::size_t at) {
        return at + 16 +
               std::size_t{8} * (std::size_t{skinpack::load16(base + at + 12)} + skinpack::load16(base + at + 14));
    };
    // Walk the tables breadth first, recording where each kind of thing lies.
    std::vector<std::size_t> tables{0};
    std::vector<std::size_t> dataEntries;
    std::vector<std::size_t> strings;
    // Three levels: types, names, languages. `begin` and `end` bracket the tables found on the
    // previous level, so each pass visits only the tables it just discovered.
    for (std::size_t level = 0, begin = 0; level < 3; ++level)
    {
        const std::size_t end = tables.size();
        for (std::size_t t = begin; t < end; ++t)
        {
            const std::size_t at = tables[t];
            const std::size_t count = skinpack::load16(base + at + 12) + std::size_t{skinpack::load16(base + at + 14)};
            for (std::size_t e = 0; e < count; ++e)
            {
                // The first field of each entry is the name; with the high bit set, its low 31
                // bits are the offset of a length-prefixed string.
                const std::uint32_t nameField = skinpack::load32(base + at + 16 + 8 * e);
                const std::uint32_t target = skinpack::load32(base + at + 16 + 8 * e + 4);
                if (nameField & 0x80000000u)
                    strings.push_back(nameField & 0x7fffffffu);
                // On the first two levels every entry must point at a subtable (high bit set).
                // That subtable must start where the last recorded table ends, so subtables follow
                // one another, breadth first, in the order their parents list them, with no gap.
                if (level < 2)
                {
                    EXPECT_NE(target & 0x80000000u, 0u) << "level " << level << " entry " << e;
                    EXPECT_EQ(target & 0x7fffffffu, tableEnd(tables.back()))
                        << "tables are not laid out one after another, breadth first";
                    tables.push_back(target & 0x7fffffffu);
                }
                else
                {
                    // On the third level the target is the offset of a data entry.
                    dataEntries.push_back(target);
                }
            }
        }
        begin = end;
    }
    const std::size_t lastTable = tables.back();
    const std::size_t tablesEnd = tableEnd(lastTable);
    ASSERT_FALSE(dataEntries.empty());
    // Data entries are 16 bytes each. They follow the last table with no gap, in the order the
    // language tables reach them.
    for (std::size_t i = 0; i < dataEntries.size(); ++i)
        EXPECT_EQ(dataEntries[i], tablesEnd + 16 * i) << "data entry " << i;
    const std::size_t entriesEnd = tablesEnd + 16 * dataEntries.size();
    // Several entries may share one string offset, so the offsets are sorted and deduplicated
    // first. Each string is a 16-bit length followed by that many UTF-16 units, and must start
    // where the one before ends. For example, lengths 4 and 10 starting at 0x1a0 place the second
    // string at 0x1aa, and both end at 0x1c0.
    std::sort(strings.begin(), strings.end());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
    std::size_t stringsEnd = entriesEnd;
    for (std::size_t s : strings)
    {
        EXPECT_EQ(s, stringsEnd) << "name strings must follow the data entries, packed";
        stringsEnd = s + 2 + 2 * std::size_t{skinpack::load16(base + s)};
    }
    // Named entries sort before ids, so the root's first entry must carry a name, and that name
    // must read "SKIN".
    const std::uint32_t firstType = skinpack::load32(base + 16);
    ASSERT_NE(firstType & 0x80000000u, 0u) << "the first type has an id, not the name \"SKIN\"";
    std::u16string firstTypeName;
    for (std::size_t i = 0, at = firstType & 0x7fffffffu; i < skinpack::load16(base + at); ++i)
        firstTypeName += static_cast<char16_t>(skinpack::load16(base + at + 2 + 2 * i));
    EXPECT_EQ(toAscii(firstTypeName), "SKIN");
    // The first blob starts on the next multiple of 4096 after the strings, with only zeros
    // between. For example, strings ending at 0x1c0 put the first blob at 0x1000.
    std::size_t expectedBlob = (stringsEnd + 4095) & ~std::size_t{4095};
    EXPECT_EQ(std::count_if(base + stringsEnd, base + expectedBlob, [](std::uint8_t b) { return b != 0; }), 0)
        << "bytes that are not zero between the name strings (up to " << stringsEnd << ") and the skin (at "
        << expectedBlob << ")";
    // Blobs follow in data-entry order. After each blob come zeros up to the next multiple of 8,
    // where the next blob starts. For example, a 13-byte blob at 0x1000 gets three zero bytes, and
    // the next blob starts at 0x1010.
    for (std::size_t i = 0; i < dataEntries.size(); ++i)
    {
        const std::uint32_t rva = skinpack::load32(base + dataEntries[i]);
        const std::uint32_t size = skinpack::load32(base + dataEntries[i] + 4);
        EXPECT_EQ(rva - dir.rva, expectedBlob) << "blob " << i;
        for (std::size_t pad = expectedBlob + size; pad % 8 != 0; ++pad)
            EXPECT_EQ(base[pad], 0) << "padding byte at " << pad;
        expectedBlob = (expectedBlob + size + 7) & ~std::size_t{7};
    }
    // The directory size ends exactly at the last blob's padding.
    EXPECT_EQ(dir.size, expectedBlob) << "resource directory size";
}

// ---- The stub as it comes ----

TEST(StubReader, ReadsTheBareStub)
{
    const auto stub = stubBytes();
    const PeImage image = PeImage::parse(stub.data(), stub.size());
    // The stub as it comes is a 32-bit GUI program holding only an icon and its icon group.
    EXPECT_EQ(image.machine, skinpack::kMachineI386);
    EXPECT_EQ(image.subsystem, skinpack::kSubsystemWindowsGui);
    const auto resources = image.resources();
    ASSERT_EQ(resources.size(), 2u);
    const Resource *icon = findResource(resources, kIconType, ResourceId::fromId(1));
    const Resource *group = findResource(resources, kGroupIconType, ResourceId::fromId(102));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(icon->size, 1384u);
    EXPECT_EQ(group->size, 20u);
    // The linker's checksum agrees with both implementations.
    EXPECT_EQ(skinpack::peChecksum(stub.data(), stub.size(), image.offsets.checksum), image.checksum);
    EXPECT_EQ(referenceChecksum(stub, image.offsets.checksum), image.checksum);
}

// ---- Packing ----

struct SkinCase
{
    const char *name;
    // The resource name the packer is expected to derive, which is the file name in upper case.
    const char *resourceName;
    std::size_t size; // 0: Winter.ovs
};

class PackSkin : public ::testing::TestWithParam<SkinCase>
{
};

// The sizes straddle 8 and a 4096-byte page. The names mix case, contain a bracket, or have no
// extension. Size 0 takes the Winter skin.
const SkinCase skinCases[] = {
    {"Winter.ovs", "WINTER.OVS", 0},
    {"a.ovs", "A.OVS", 1},
    {"seven.ovs", "SEVEN.OVS", 7},
    {"eight.ovs", "EIGHT.OVS", 8},
    {"Mixed Case name.OvS", "MIXED CASE NAME.OVS", 4099},
    {"x]y.ovs", "X]Y.OVS", 65536},
    {"noext", "NOEXT", 300001},
    {"AAAA", "AAAA", 12},
};

TEST_P(PackSkin, OutputHasTheThreeResources)
{
    const SkinCase c = GetParam();
    const auto stub = stubBytes();
    // The pattern's seed is the size, so the skins differ in content as well as in length.
    const auto skin = c.size == 0 ? winterSkin() : patternBytes(c.size, static_cast<unsigned>(c.size));
    const auto out = pack(stub, c.name, skin);

    const PeImage stubImage = PeImage::parse(stub.data(), stub.size());
    const PeImage image = PeImage::parse(out.data(), out.size());
    const auto resources = image.resources();
    // The skin plus the stub's two resources.
    ASSERT_EQ(resources.size(), 3u);

    // Tree order: the named type first, then ids ascending.
    EXPECT_EQ(describe(resources[0].type), "\"SKIN\"");
    EXPECT_EQ(toAscii(resources[0].name.name), c.resourceName);
    EXPECT_TRUE(resources[0].name.isName);
    EXPECT_EQ(describe(resources[1].type), "3");
    EXPECT_EQ(describe(resources[1].name), "1");
    EXPECT_EQ(describe(resources[2].type), "14");
    EXPECT_EQ(describe(resources[2].name), "102");
    for (const Resource &r : resources)
    {
        // Every resource, the stub's included, comes out with language 1033 and code page 0.
        EXPECT_EQ(r.language, 1033) << describe(r.type);
        EXPECT_EQ(r.codePage, 0u) << describe(r.type);
    }
    EXPECT_TRUE(bytesOf(resources[0]) == skin)
        << "SKIN resource: " << resources[0].size << " bytes, skin " << skin.size();
    const auto stubResources = stubImage.resources();
    // Each stub resource must still be present under the same type and name, with the same bytes.
    for (const Resource &s : stubResources)
    {
        const Resource *r = findResource(resources, s.type, s.name);
        ASSERT_NE(r, nullptr) << describe(s.type) << "/" << describe(s.name);
        EXPECT_TRUE(bytesOf(*r) == bytesOf(s)) << describe(s.type) << "/" << describe(s.name);
    }

    // Headers.
    EXPECT_EQ(image.checksum, referenceChecksum(out, image.offsets.checksum));
    EXPECT_EQ(out.size() % image.fileAlignment, 0u);
    // The section count is unchanged because the resources grow in place. .reloc moves behind
    // them, and the base relocation directory follows it with its size unchanged.
    ASSERT_EQ(image.sections.size(), stubImage.sections.size());
    const std::size_t last = image.sections.size() - 1;
    EXPECT_EQ(image.sections[last - 1].name, ".rsrc");
    EXPECT_EQ(image.sections[last].name, ".reloc");
    EXPECT_EQ(image.directory(skinpack::kDirBaseReloc).rva, image.sections[last].virtualAddress);
    EXPECT_EQ(image.directory(skinpack::kDirBaseReloc).size, stubImage.directory(skinpack::kDirBaseReloc).size);
    // Relocation bytes moved unchanged; everything before .rsrc unchanged
    // except the patched header fields.
    const auto &oldReloc = stubImage.sections[last];
    const auto &newReloc = image.sections[last];
    // .reloc's raw bytes are copied unchanged to the section's new file position.
    EXPECT_TRUE(std::equal(stub.begin() + oldReloc.pointerToRawData,
                           stub.begin() + oldReloc.pointerToRawData + oldReloc.sizeOfRawData,
                           out.begin() + newReloc.pointerToRawData));
    // The resource section starts on a page boundary of the file, behind
    // zeros where the stub's started.
    const std::size_t oldRsrcStart = stubImage.sections[last - 1].pointerToRawData;
    const std::size_t rsrcStart = image.sections[last - 1].pointerToRawData;
    EXPECT_EQ(rsrcStart % 4096, 0u) << rsrcStart;
    // The start is rounded up to a page. For example, a stub .rsrc at 0x3a00 would move to 0x4000,
    // behind 0x600 zero bytes.
    EXPECT_EQ(rsrcStart, (oldRsrcStart + 4095) / 4096 * 4096);
    // The first 0x400 bytes are left out of the comparison, since the patched header fields lie
    // there.
    EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.begin() + static_cast<long>(oldRsrcStart), out.begin() + 0x400));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(oldRsrcStart), out.begin() + static_cast<long>(rsrcStart),
                            [](std::uint8_t b) { return b == 0; }));
    // SizeOfInitializedData grows by exactly as much as .rsrc's raw size grew.
    const std::int64_t growth =
        static_cast<std::int64_t>(image.sections[last - 1].sizeOfRawData) - stubImage.sections[last - 1].sizeOfRawData;
    EXPECT_EQ(static_cast<std::int64_t>(image.sizeOfInitializedData) - stubImage.sizeOfInitializedData, growth);
    // The section's virtual size equals the size the resource directory covers.
    EXPECT_EQ(image.sections[last - 1].virtualSize, image.directory(skinpack::kDirResource).size);
    expectMicrosoftLayout(image);
}

TEST_P(PackSkin, SameInputsGiveTheSameBytes)
{
    const SkinCase c = GetParam();
    const auto stub = stubBytes();
    const auto skin = c.size == 0 ? winterSkin() : patternBytes(c.size, 7);
    // Packing the same inputs twice must give the same bytes.
    const auto first = pack(stub, c.name, skin);
    const auto second = pack(stub, c.name, skin);
    EXPECT_TRUE(first == second);
}

// Each test instance is named after its index and skin file name.
INSTANTIATE_TEST_SUITE_P(Skins, PackSkin, ::testing::ValuesIn(skinCases),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.name); });

TEST(PackAgainstWindres, ResourceDataEqualsWhatWindresBuilt)
{
    const auto stub = stubBytes();
    // An image that windres built from the stub with the Winter skin, used as the reference.
    const auto reference = windresWinter();
    const auto out = pack(stub, "Winter.ovs", winterSkin());
    const PeImage mine = PeImage::parse(out.data(), out.size());
    const PeImage theirs = PeImage::parse(reference.data(), reference.size());
    const auto mineResources = mine.resources();
    const auto theirResources = theirs.resources();
    ASSERT_EQ(mineResources.size(), theirResources.size());
    // Resource by resource in tree order: the same type, name, language, code page, size and
    // bytes.
    for (std::size_t i = 0; i < theirResources.size(); ++i)
    {
        const Resource &t = theirResources[i];
        const Resource &m = mineResources[i];
        EXPECT_EQ(describe(m.type), describe(t.type)) << "resource " << i;
        EXPECT_EQ(describe(m.name), describe(t.name)) << "resource " << i;
        EXPECT_EQ(m.language, t.language) << "resource " << i;
        EXPECT_EQ(m.codePage, t.codePage) << "resource " << i;
        EXPECT_EQ(m.size, t.size) << "resource " << i;
        EXPECT_TRUE(bytesOf(m) == bytesOf(t)) << "data of resource " << describe(t.type) << "/" << describe(t.name);
    }
    // The linker's layout but for two moves: in the file the resource
    // section and what follows it sit further back, for the resource section
    // starts on a page boundary; in the section the skin's data starts on a
    // page boundary, which makes the section and what follows it larger.
    const SkinOnAPage moved = skinOnAPage(theirs);
    // Within its section, the skin sits where windres put it, moved by the shift that brings it
    // onto a page boundary.
    const Resource *skin = findResource(mineResources, kSkinType, ResourceId::fromName(u"WINTER.OVS"));
    ASSERT_NE(skin, nullptr);
    const std::size_t rsrc = moved.rsrcIndex;
    EXPECT_EQ(static_cast<std::size_t>(skin->data - out.data()) - mine.sections[rsrc].pointerToRawData,
              moved.skinAt + moved.skinShift)
        << "windres put the skin at " << moved.skinAt << " in the section";
    EXPECT_EQ(mine.directory(skinpack::kDirResource).size, moved.resourceSize);
    EXPECT_EQ(mine.sizeOfImage, moved.sizeOfImage);
    EXPECT_EQ(mine.sizeOfInitializedData, moved.sizeOfInitializedData);
    const std::uint32_t theirRsrc = theirs.sections[rsrc].pointerToRawData;
    // pad is the zero fill that lifts .rsrc's file offset to a page boundary. grown is how much
    // .rsrc's raw size increases. For example, .rsrc at 0x3a00 gives pad 0x600.
    const std::uint32_t pad = (theirRsrc + 4095) / 4096 * 4096 - theirRsrc;
    const std::uint32_t grown = moved.rsrcRawSize - theirs.sections[rsrc].sizeOfRawData;
    EXPECT_EQ(out.size(), reference.size() + pad + grown);
    // Sections before .rsrc keep all their values. .rsrc moves by pad in the file and takes its
    // new raw size. Sections behind it move by pad plus grown in the file, and in memory by as
    // much as the next section's RVA moved.
    for (std::size_t i = 0; i < theirs.sections.size(); ++i)
    {
        const skinpack::Section &t = theirs.sections[i];
        const std::uint32_t va =
            i > rsrc ? t.virtualAddress + (moved.nextSectionRva - theirs.sections[rsrc + 1].virtualAddress)
                     : t.virtualAddress;
        const std::uint32_t at = t.pointerToRawData + (i >= rsrc ? pad : 0) + (i > rsrc ? grown : 0);
        const std::uint32_t raw = i == rsrc ? moved.rsrcRawSize : t.sizeOfRawData;
        EXPECT_EQ(mine.sections[i].virtualAddress, va) << t.name;
        EXPECT_EQ(mine.sections[i].pointerToRawData, at) << t.name;
        EXPECT_EQ(mine.sections[i].sizeOfRawData, raw) << t.name;
    }
}

// ---- Layouts other than GNU ld's ----

TEST(PackGeneral, AppendsASectionWhenTheResourcesCannotGrowInPlace)
{
    // Without a base relocation directory, .reloc is an ordinary section that
    // must not move: the new resources go into a section of their own.
    auto stub = stubBytes();
    const PeImage original = PeImage::parse(stub.data(), stub.size());
    // Zeroing the directory's 8 bytes, its RVA and its size, leaves the image without a base
    // relocation directory.
    std::memset(stub.data() + original.offsets.dataDirectories + 8 * skinpack::kDirBaseReloc, 0, 8);
    const auto skin = patternBytes(5000, 3);
    const auto out = pack(stub, "Apart.ovs", skin);
    const PeImage image = PeImage::parse(out.data(), out.size());
    // There is one section more, and none of the old sections moved in memory or in the file.
    ASSERT_EQ(image.sections.size(), original.sections.size() + 1);
    for (std::size_t i = 0; i < original.sections.size(); ++i)
    {
        EXPECT_EQ(image.sections[i].virtualAddress, original.sections[i].virtualAddress) << i;
        EXPECT_EQ(image.sections[i].pointerToRawData, original.sections[i].pointerToRawData) << i;
    }
    const skinpack::Section &added = image.sections.back();
    EXPECT_EQ(added.name, ".rsrc");
    // The new section takes the stub's SizeOfImage, the first free RVA, and starts on a page
    // boundary in the file.
    EXPECT_EQ(added.virtualAddress, original.sizeOfImage);
    EXPECT_EQ(added.pointerToRawData % 4096, 0u) << added.pointerToRawData;
    EXPECT_EQ(image.directory(skinpack::kDirResource).rva, added.virtualAddress);
    // Initialized data grows by exactly the new section's raw size.
    EXPECT_EQ(image.sizeOfInitializedData, original.sizeOfInitializedData + added.sizeOfRawData);
    EXPECT_EQ(image.checksum, referenceChecksum(out, image.offsets.checksum));
    const auto resources = image.resources();
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_TRUE(bytesOf(resources[0]) == skin);
    expectMicrosoftLayout(image);
}

TEST(PackGeneral, GrowsTheResourceSectionInPlaceWhenItIsLast)
{
    // The stub without its .reloc section: .rsrc is the last section.
    auto stub = stubBytes();
    const PeImage original = PeImage::parse(stub.data(), stub.size());
    const std::size_t last = original.sections.size() - 1;
    ASSERT_EQ(original.sections[last].name, ".reloc");
    // Refers into `original`, so it keeps the stub's .rsrc values after the stub's bytes are
    // changed below.
    const skinpack::Section &rsrc = original.sections[last - 1];
    // Removes .reloc: the base relocation directory is cleared, its 40-byte section header is
    // zeroed, the section count drops by one, SizeOfImage ends where .reloc began, and the file is
    // cut at .reloc's raw data.
    std::memset(stub.data() + original.offsets.dataDirectories + 8 * skinpack::kDirBaseReloc, 0, 8);
    std::memset(stub.data() + original.offsets.sectionTable + 40 * last, 0, 40);
    skinpack::store16(stub.data() + original.offsets.numberOfSections, static_cast<std::uint16_t>(last));
    skinpack::store32(stub.data() + original.offsets.sizeOfImage, original.sections[last].virtualAddress);
    stub.resize(original.sections[last].pointerToRawData);
    const PeImage shortened = PeImage::parse(stub.data(), stub.size());
    ASSERT_EQ(shortened.sections.size(), last);

    // 70000 bytes, so .rsrc must grow.
    const auto skin = patternBytes(70000, 11);
    const auto out = pack(stub, "Last.ovs", skin);
    const PeImage image = PeImage::parse(out.data(), out.size());
    ASSERT_EQ(image.sections.size(), last);
    const skinpack::Section &grown = image.sections.back();
    EXPECT_EQ(grown.virtualAddress, rsrc.virtualAddress);
    // The RVA is unchanged, but in the file the section now starts on a page boundary.
    EXPECT_EQ(grown.pointerToRawData, (rsrc.pointerToRawData + 4095u) / 4096 * 4096);
    EXPECT_GE(grown.virtualSize, skin.size());
    // Nothing follows the last section, and the file ends at its raw data.
    EXPECT_EQ(out.size(), std::size_t{grown.pointerToRawData} + grown.sizeOfRawData);
    // After growing, SizeOfImage is still a multiple of the section alignment.
    EXPECT_EQ(image.sizeOfImage % image.sectionAlignment, 0u);
    EXPECT_EQ(image.checksum, referenceChecksum(out, image.offsets.checksum));
    const auto resources = image.resources();
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_TRUE(bytesOf(resources[0]) == skin);
    expectMicrosoftLayout(image);
}

TEST(PackGeneral, AnEmptyResourceLaidOutLastReadsBack)
{
    // A stub whose icon group holds no bytes: in the new section it sorts
    // behind the skin, so its data entry points at the very end of the
    // section. The output must still read back.
    auto stub = stubBytes();
    const PeImage original = PeImage::parse(stub.data(), stub.size());
    const auto stubResources = original.resources();
    const Resource *group = findResource(stubResources, kGroupIconType, ResourceId::fromId(102));
    ASSERT_NE(group, nullptr);
    const skinpack::Section &rsrc = original.sections[static_cast<std::size_t>(
        original.sectionIndexForRva(original.directory(skinpack::kDirResource).rva))];
    // The icon group's RVA, computed from its offset within the section's raw data.
    const std::uint32_t groupRva =
        rsrc.virtualAddress + static_cast<std::uint32_t>(group->data - stub.data() - rsrc.pointerToRawData);
    // Scans the raw section in 4-byte steps for a pair of RVA and size that matches the group,
    // which are the first two fields of its data entry. The last match wins, and 0 stays if none
    // is found.
    std::size_t entry = 0;
    for (std::size_t at = rsrc.pointerToRawData; at + 8 <= std::size_t{rsrc.pointerToRawData} + rsrc.sizeOfRawData;
         at += 4)
        if (skinpack::load32(stub.data() + at) == groupRva && skinpack::load32(stub.data() + at + 4) == group->size)
            entry = at;
    ASSERT_NE(entry, 0u) << "no data entry for the icon group at RVA " << groupRva;
    // Sets that data entry's size to zero, so the group holds no bytes.
    skinpack::store32(stub.data() + entry + 4, 0);

    const auto skin = patternBytes(3001, 5);
    const auto out = pack(stub, "Empty.ovs", skin);
    const PeImage image = PeImage::parse(out.data(), out.size());
    const auto resources = image.resources();
    const Resource *emptyGroup = findResource(resources, kGroupIconType, ResourceId::fromId(102));
    ASSERT_NE(emptyGroup, nullptr);
    EXPECT_EQ(emptyGroup->size, 0u);
    // The packer names the resource after the file in upper case: "Empty.ovs" becomes "EMPTY.OVS".
    const Resource *packed = findResource(resources, kSkinType, ResourceId::fromName(u"EMPTY.OVS"));
    ASSERT_NE(packed, nullptr);
    EXPECT_TRUE(bytesOf(*packed) == skin);
    EXPECT_EQ(image.checksum, referenceChecksum(out, image.offsets.checksum));
}

TEST(PackGeneral, KeepsBytesBehindTheLastSection)
{
    auto stub = stubBytes();
    // 777 bytes behind the last section, which the image's headers do not describe.
    const std::vector<std::uint8_t> overlay = patternBytes(777, 9);
    stub.insert(stub.end(), overlay.begin(), overlay.end());
    const auto out = pack(stub, "Winter.ovs", winterSkin());
    ASSERT_GE(out.size(), overlay.size());
    // The overlay must come out unchanged as the output's last bytes, directly behind the section
    // data, and the checksum must cover it.
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), out.end() - static_cast<long>(overlay.size())));
    const PeImage image = PeImage::parse(out.data(), out.size());
    EXPECT_EQ(image.endOfSectionData() + overlay.size(), out.size());
    EXPECT_EQ(image.checksum, referenceChecksum(out, image.offsets.checksum));
}

TEST(PackGeneral, PointerToSymbolTableFollowsTheBytesItPointsAt)
{
    // An unstripped image keeps its COFF symbol table behind the last
    // section; PointerToSymbolTable must still find it there, wherever the
    // bytes moved. A pointer before the resource section stays as it is.
    const std::vector<std::uint8_t> symbols = patternBytes(777, 21);
    struct
    {
        const char *label;
        bool appendSection; // the stub's layout makes the resources a new section
        bool intoOverlay;   // the pointer points at the symbols behind the last section
    } cases[] = {
        {"rebuilt in place, symbols behind the last section", false, true},
        {"appended, symbols behind the last section", true, true},
        {"rebuilt in place, pointer into the first section", false, false},
    };
    for (const auto &c : cases)
    {
        auto stub = stubBytes();
        const PeImage original = PeImage::parse(stub.data(), stub.size());
        // Without a base relocation directory, the resources go into an appended section, as in
        // AppendsASection.
        if (c.appendSection)
            std::memset(stub.data() + original.offsets.dataDirectories + 8 * skinpack::kDirBaseReloc, 0, 8);
        // Points at the symbols, which start at the stub's old end, or else at the first section's
        // raw data.
        const std::uint32_t pointer =
            c.intoOverlay ? static_cast<std::uint32_t>(stub.size()) : original.sections[0].pointerToRawData;
        stub.insert(stub.end(), symbols.begin(), symbols.end());
        skinpack::store32(stub.data() + original.offsets.pointerToSymbolTable, pointer);
        // The 64 bytes the pointer addresses before packing, to be found again at the new pointer.
        const std::vector<std::uint8_t> pointedAt(stub.begin() + pointer, stub.begin() + pointer + 64);

        const auto out = pack(stub, "Symbols.ovs", patternBytes(5000, 4));
        ASSERT_FALSE(out.empty()) << c.label;
        const PeImage image = PeImage::parse(out.data(), out.size());
        ASSERT_LE(std::size_t{image.pointerToSymbolTable} + pointedAt.size(), out.size()) << c.label;
        const std::vector<std::uint8_t> found(out.begin() + image.pointerToSymbolTable,
                                              out.begin() + image.pointerToSymbolTable + 64);
        EXPECT_TRUE(found == pointedAt) << c.label << ": PointerToSymbolTable " << image.pointerToSymbolTable
                                        << " (was " << pointer << ") points at other bytes";
        // A pointer into the first section, which lies before .rsrc, keeps its value. A pointer
        // into the symbols must land on them at the end of the output.
        if (!c.intoOverlay)
        {
            EXPECT_EQ(image.pointerToSymbolTable, pointer) << c.label;
        }
        else
        {
            EXPECT_EQ(image.pointerToSymbolTable, out.size() - symbols.size()) << c.label;
        }
    }
}

// ---- Names ----

// Every name of the table of skin-name cases (skin_name_cases.tsv): accepted,
// or refused with the table's code and exact words, by checkSkinName and by
// packInstaller alike.
class SkinNames : public ::testing::TestWithParam<skinpack_test::SkinNameCase>
{
};

TEST_P(SkinNames, AcceptedOrRefusedWithTheTablesWords)
{
    const skinpack_test::SkinNameCase &c = GetParam();
    // An empty c.code means the table accepts the name.
    const auto problem = skinpack::checkSkinName(c.name);
    if (!c.code)
    {
        EXPECT_FALSE(problem) << "name \"" << c.written << "\": " << *problem;
        const skinpack::PackResult result = packed(stubBytes(), c.name, winterSkin());
        EXPECT_FALSE(result.problem) << "name \"" << c.written << "\": " << *result.problem;
        return;
    }
    ASSERT_TRUE(problem) << "name \"" << c.written << "\" accepted, expected " << codeName(*c.code) << ": " << c.words;
    EXPECT_EQ(problem->words, c.words) << "name \"" << c.written << "\"";
    EXPECT_EQ(problem->code, *c.code) << "name \"" << c.written << "\": " << *problem << ", expected "
                                      << codeName(*c.code);
    EXPECT_EQ(problem->culprit, Culprit::Skin) << *problem;
    // packInstaller refuses it too, blaming the skin.
    const skinpack::PackResult result = packed(stubBytes(), c.name, winterSkin());
    // A refused name must yield the table's words and code, the skin as culprit, and no installer
    // bytes.
    ASSERT_TRUE(result.problem) << "packed a skin named \"" << c.written << "\" into " << result.installer.size()
                                << " bytes";
    EXPECT_EQ(result.problem->culprit, Culprit::Skin) << *result.problem;
    EXPECT_EQ(result.problem->words, c.words);
    EXPECT_EQ(result.problem->code, *c.code) << *result.problem;
    EXPECT_TRUE(result.installer.empty()) << result.installer.size() << " bytes beside the problem";
}

INSTANTIATE_TEST_SUITE_P(Table, SkinNames, ::testing::ValuesIn(skinpack_test::skinNameCases()),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.written); });

TEST(SkinNameLength, LimitIsTheInstalledPathBudget)
{
    // The installed path is the default install folder, then "\ov-skins\", then the name. With the
    // longest name allowed, this comes to exactly 259 characters.
    const std::string installed = std::string(skinpack::kDefaultInstallFolder) + "\\ov-skins\\";
    EXPECT_EQ(installed.size() + skinpack::kMaxSkinNameLength, 259u);
    struct
    {
        std::size_t length;
        bool accepted;
    } cases[] = {{1, true},
                 {skinpack::kMaxSkinNameLength - 1, true},
                 {skinpack::kMaxSkinNameLength, true},
                 {skinpack::kMaxSkinNameLength + 1, false},
                 {300, false}};
    for (const auto &c : cases)
    {
        const std::string name = std::string(c.length, 'n');
        const auto problem = skinpack::checkSkinName(name);
        // On refusal, the words must state the limit and the code must be SkinNameTooLong.
        EXPECT_EQ(!problem, c.accepted) << "length " << c.length << ": \"" << (problem ? problem->words : "") << "\"";
        if (!c.accepted && problem)
        {
            EXPECT_NE(problem->words.find(std::to_string(skinpack::kMaxSkinNameLength)), std::string::npos)
                << problem->words;
            EXPECT_EQ(problem->code, ProblemCode::SkinNameTooLong) << *problem;
        }
    }
}

// ---- Sizes ----

TEST(SkinSize, EmptyAndTooLargeAreRefused)
{
    const auto stub = stubBytes();
    struct
    {
        std::size_t size;
        std::uint64_t limit;
        const char *expected; // nullptr: accepted
    } cases[] = {
        {0, 100, "empty"},
        {1, 100, nullptr},
        {100, 100, nullptr},
        {101, 100, "the skin file is 101 bytes, more than the 100 bytes an installer can carry"},
        // Sizes that read the same are not shown as the same.
        {4096, 4095, "the skin file is just over 4 KiB, more than the 4 KiB an installer can carry"},
        {(std::size_t{3} << 20) / 2, 1u << 20, "the skin file is 1.5 MiB, more than the 1 MiB an installer can carry"},
    };
    // The limit is inclusive: 100 bytes pass a limit of 100, and 101 bytes do not. 4096 and 4095
    // both round to 4 KiB, so the words say "just over" to keep them apart. 1.5 MiB against 1 MiB
    // shows the fraction.
    for (const auto &c : cases)
    {
        skinpack::PackLimits limits;
        // A lowered limit, so that small skins can exceed it.
        limits.maxSkinSize = c.limit;
        const auto skin = patternBytes(c.size, 1);
        const skinpack::PackResult result = packed(stub, "Sized.ovs", skin, limits);
        if (!result.problem)
        {
            EXPECT_EQ(c.expected, nullptr) << "size " << c.size << " packed, expected refusal";
            const PeImage image = PeImage::parse(result.installer.data(), result.installer.size());
            // The accepted skin is the first resource, at its full size.
            EXPECT_EQ(image.resources()[0].size, c.size);
        }
        else
        {
            ASSERT_NE(c.expected, nullptr) << "size " << c.size << " refused: " << *result.problem;
            EXPECT_NE(result.problem->words.find(c.expected), std::string::npos)
                << "size " << c.size << ": \"" << result.problem->words << "\"";
            EXPECT_EQ(result.problem->culprit, Culprit::Skin) << *result.problem;
            // Checked before any byte is read, as packing checks it.
            const auto early = skinpack::checkSkin("Sized.ovs", c.size, limits);
            ASSERT_TRUE(early) << "size " << c.size << ": checkSkin found no problem";
            EXPECT_EQ(early->words, result.problem->words);
            EXPECT_EQ(early->code, result.problem->code) << *early;
        }
    }
    // The default skin limit is 1 GiB, and the image limit stays below 2 GiB.
    EXPECT_EQ(skinpack::kMaxSkinSize, std::uint64_t{1} << 30);
    EXPECT_LT(skinpack::kMaxImageSize, std::uint64_t{1} << 31);
}

// ---- Stubs refused ----

struct StubCase
{
    const char *label;
    // Builds the case's stub. expectedInMessage need only appear somewhere in the problem's words.
    std::vector<std::uint8_t> (*make)();
    const char *expectedInMessage;
};

// Cuts the stub to `size` bytes, or keeps the whole stub if it is shorter.
std::vector<std::uint8_t> truncatedTo(std::size_t size)
{
    auto s = stubBytes();
    s.resize(std::min(size, s.size()));
    return s;
}

std::uint32_t peOffset(const std::vector<std::uint8_t> &s)
{
    // 0x3c in the DOS header holds the file offset of the PE signature.
    return skinpack::load32(s.data() + 0x3c);
}

// Patches a 16-bit field at an offset from the PE signature, using the offsets below.
template <std::size_t Offset, std::uint16_t Value> std::vector<std::uint8_t> with16AtPe()
{
    auto s = stubBytes();
    skinpack::store16(s.data() + peOffset(s) + Offset, Value);
    return s;
}

template <std::size_t Offset, std::uint32_t Value> std::vector<std::uint8_t> with32AtPe()
{
    auto s = stubBytes();
    skinpack::store32(s.data() + peOffset(s) + Offset, Value);
    return s;
}

// Offsets from "PE\0\0": file header at 4, optional header at 24, data
// directories at 24 + 96, section table at 24 + 224.
constexpr std::size_t kMachine = 4, kSections = 6, kCharacteristics = 22, kMagic = 24, kSubsystem = 24 + 68,
                      kFileAlign = 24 + 36, kSizeOfImage = 24 + 56, kDirs = 24 + 96, kSectionTable = 24 + 224;

// Data directory 4 is the certificate table. Giving it an RVA and a size makes the stub look
// signed.
std::vector<std::uint8_t> signedStub()
{
    auto s = stubBytes();
    skinpack::store32(s.data() + peOffset(s) + kDirs + std::size_t{8} * 4, 0x4800);
    skinpack::store32(s.data() + peOffset(s) + kDirs + std::size_t{8} * 4 + 4, 0x100);
    return s;
}

std::vector<std::uint8_t> resourceDirOutsideImage()
{
    auto s = stubBytes();
    // Directory 2, the resources, is moved to an RVA that no section covers.
    skinpack::store32(s.data() + peOffset(s) + kDirs + std::size_t{8} * 2, 0x7fff0000);
    return s;
}

std::vector<std::uint8_t> resourceTreeLoop()
{
    // The type table's first entry points back at the root table.
    auto s = stubBytes();
    const PeImage image = PeImage::parse(s.data(), s.size());
    const std::size_t root = image.fileOffsetOf(image.directory(2).rva, 16);
    // The first type entry's target field is 20 bytes into the root. The high bit with offset 0
    // makes that entry point back at the root table itself.
    skinpack::store32(s.data() + root + 16 + 4, 0x80000000u);
    return s;
}

std::vector<std::uint8_t> resourceDataOutsideSection()
{
    auto s = stubBytes();
    const PeImage image = PeImage::parse(s.data(), s.size());
    const auto resources = image.resources();
    // Find the first data entry: it points at the first blob.
    const std::size_t root = image.fileOffsetOf(image.directory(2).rva, 16);
    // Scans in 4-byte steps for the data entry whose RVA matches the first resource's data. That
    // RVA is computed as the directory's RVA plus the data's distance from the directory start. If
    // no entry is found the result is empty, which the test reports as a case it could not build.
    for (std::size_t at = root; at + 8 < root + image.directory(2).size; at += 4)
        if (skinpack::load32(s.data() + at) == image.directory(2).rva + (resources[0].data - (s.data() + root)))
        {
            skinpack::store32(s.data() + at + 4, 0x100000); // size far past the section
            return s;
        }
    return {};
}

std::vector<std::uint8_t> sectionPastEnd()
{
    auto s = stubBytes();
    // Section header 9, at 40 bytes per header, field +20, which is PointerToRawData, moved past
    // the end of the file.
    skinpack::store32(s.data() + peOffset(s) + kSectionTable + std::size_t{40} * 9 + 20, 0x100000);
    return s;
}

std::vector<std::uint8_t> notMz()
{
    auto s = stubBytes();
    s[0] = 'Z';
    return s;
}

std::vector<std::uint8_t> peOffsetPastEnd()
{
    auto s = stubBytes();
    skinpack::store32(s.data() + 0x3c, 0x7ffffff0);
    return s;
}

std::vector<std::uint8_t> noPeSignature()
{
    auto s = stubBytes();
    s[peOffset(s)] = 'X';
    return s;
}

std::vector<std::uint8_t> windresBuilt()
{
    // This image already holds a SKIN resource.
    return windresWinter();
}
std::vector<std::uint8_t> empty()
{
    return {};
}
std::vector<std::uint8_t> truncatedHeaders()
{
    return truncatedTo(0x100);
}
std::vector<std::uint8_t> truncatedMz()
{
    // 0x3e cuts inside the 4-byte PE offset at 0x3c.
    return truncatedTo(0x3e);
}
std::vector<std::uint8_t> truncatedSections()
{
    return truncatedTo(0x3c00);
}
std::vector<std::uint8_t> truncatedByOne()
{
    return truncatedTo(stubBytes().size() - 1);
}

// Characteristics 0x2102 sets the DLL flag alongside the executable flag; 0x0100 lacks the
// executable flag. Subsystem 3 is the console. 0x8664 is AMD64, and 0x20b is the PE32+ magic. A
// file alignment of 0x300 is not a power of two.
const StubCase stubCases[] = {
    {"empty file", empty, "no MZ header"},
    {"not MZ", notMz, "no MZ header"},
    {"cut inside the MZ header", truncatedMz, "truncated"},
    {"cut inside the headers", truncatedHeaders, "truncated"},
    {"cut inside the sections", truncatedSections, "truncated"},
    {"cut by one byte", truncatedByOne, "truncated"},
    {"PE offset past the end", peOffsetPastEnd, "truncated"},
    {"no PE signature", noPeSignature, "no PE signature"},
    {"amd64", with16AtPe<kMachine, 0x8664>, "not an i386 image"},
    {"PE32+ magic", with16AtPe<kMagic, 0x20b>, "not a PE32 image"},
    {"console program", with16AtPe<kSubsystem, 3>, "not a Windows GUI program"},
    {"DLL", with16AtPe<kCharacteristics, 0x2102>, "DLL"},
    {"not executable", with16AtPe<kCharacteristics, 0x0100>, "not an executable image"},
    {"no sections", with16AtPe<kSections, 0>, "number of sections"},
    {"too many sections", with16AtPe<kSections, 200>, "number of sections"},
    {"bad file alignment", with32AtPe<kFileAlign, 0x300>, "file alignment"},
    {"wrong SizeOfImage", with32AtPe<kSizeOfImage, 0x100000>, "SizeOfImage"},
    {"section raw data past the end", sectionPastEnd, "truncated"},
    {"signed", signedStub, "signed"},
    {"resource directory outside the image", resourceDirOutsideImage, "lies in no section"},
    {"resource tree loops", resourceTreeLoop, "malformed resources"},
    {"resource data past its section", resourceDataOutsideSection, "runs past its section"},
    {"already carries a skin", windresBuilt, "already carries a skin"},
};

class BadStubs : public ::testing::TestWithParam<StubCase>
{
};

TEST_P(BadStubs, AreRefusedWithAReason)
{
    const StubCase c = GetParam();
    const auto stub = c.make();
    // Only the empty-file case may come out empty; any other empty stub means its factory failed.
    ASSERT_TRUE(!stub.empty() || std::string(c.label) == "empty file") << c.label << ": could not build the case";
    const auto skin = winterSkin();
    // checkStub and packInstaller must both refuse the stub and blame it.
    const auto checked = skinpack::checkStub(stub.data(), stub.size());
    if (!checked)
        ADD_FAILURE() << c.label << ": checkStub accepted it";
    else
        EXPECT_EQ(checked->culprit, Culprit::Stub) << c.label << ": " << *checked;
    const skinpack::PackResult result = packed(stub, "Winter.ovs", skin);
    if (!result.problem)
    {
        ADD_FAILURE() << c.label << ": packed into " << result.installer.size() << " bytes";
    }
    else
    {
        EXPECT_EQ(result.problem->culprit, Culprit::Stub) << c.label << ": " << *result.problem;
        EXPECT_NE(result.problem->words.find(c.expectedInMessage), std::string::npos)
            << c.label << ": message \"" << result.problem->words << "\", expected it to mention \""
            << c.expectedInMessage << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadStubs, ::testing::ValuesIn(stubCases),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });

TEST(BadStubs, EveryTruncationIsRefusedCleanly)
{
    // Each prefix of the stub either packs into a readable image or is refused.
    const auto full = stubBytes();
    const auto skin = winterSkin();
    std::size_t refused = 0;
    // Prefixes at steps of 97 from 0, each of which must be refused. There are ceil(size / 97) of
    // them; for example, a 2000-byte stub gives 21 prefixes, of 0 to 1940 bytes.
    for (std::size_t size = 0; size < full.size(); size += 97)
    {
        const skinpack::PackResult result =
            skinpack::packInstaller(full.data(), size, "Winter.ovs", skin.data(), skin.size());
        if (result.problem)
            ++refused;
        else
            ADD_FAILURE() << "packed a stub cut to " << size << " of " << full.size() << " bytes";
    }
    EXPECT_EQ(refused, (full.size() + 96) / 97);
}

// ---- The checksum over pieces ----

TEST(Checksum, PiecesGiveTheChecksumOfTheWholeFile)
{
    // Pieces of odd and even lengths, starting at odd and even offsets, with
    // the CheckSum field in the first piece or straddling two.
    struct
    {
        std::size_t fileSize;
        std::size_t checksumOffset;
        std::vector<std::size_t> cuts; // where a new piece starts
    } cases[] = {
        {7, 2, {1, 3, 5}},
        {4096, 216, {}},
        {4096, 216, {1000}},
        {4097, 216, {1}},
        {4097, 216, {217, 218, 1001, 3333}},
        {70001, 64, {3, 5, 8, 65535, 65536, 65537, 70000}},
        {(1u << 20) + 3, 216, {7, 216 + 4, 99999}},
    };
    for (const auto &c : cases)
    {
        // The seed is the size. The first third is then overwritten with 0xff bytes to force many
        // carries.
        auto file = patternBytes(c.fileSize, static_cast<unsigned>(c.fileSize));
        // Many carries: a run of 0xff bytes.
        for (std::size_t i = 0; i < file.size() / 3; ++i)
            file[i] = 0xff;
        // The reference checksum ignores the field at checksumOffset.
        const std::uint32_t expected = referenceChecksum(file, c.checksumOffset);
        EXPECT_EQ(skinpack::peChecksum(file.data(), file.size(), c.checksumOffset), expected) << "size " << c.fileSize;

        // ChecksumSum adds the bytes as given, so the CheckSum field is zeroed first to match a
        // sum that skips it.
        auto zeroed = file;
        for (std::size_t i = c.checksumOffset; i < c.checksumOffset + 4 && i < zeroed.size(); ++i)
            zeroed[i] = 0;
        skinpack::ChecksumSum sum;
        // Each cut starts a new piece, and the file's end closes the last one. For example, {7, 2,
        // {1, 3, 5}} adds [0,1), [1,3), [3,5) and [5,7), splitting the field's bytes 2 to 5 over
        // two pieces.
        std::size_t from = 0;
        std::vector<std::size_t> cuts = c.cuts;
        cuts.push_back(zeroed.size());
        for (std::size_t cut : cuts)
        {
            sum.add(zeroed.data() + from, cut - from);
            from = cut;
        }
        EXPECT_EQ(sum.finish(), expected) << "size " << c.fileSize << ", " << c.cuts.size() << " cuts";
    }
}

// ---- The resource section builder on its own ----

TEST(ResourceSectionBuilder, SortsNamesBeforeIdsAndNamesOrdinally)
{
    const std::uint8_t blob[] = {1, 2, 3};
    struct
    {
        ResourceId type;
        ResourceId name;
        std::uint16_t language;
    } input[] = {
        {ResourceId::fromId(14), ResourceId::fromId(102), 1033},
        {ResourceId::fromName(u"b"), ResourceId::fromId(5), 1033},
        {ResourceId::fromName(u"SKIN"), ResourceId::fromName(u"a"), 1033},
        {ResourceId::fromName(u"SKIN"), ResourceId::fromName(u"B"), 1033},
        {ResourceId::fromName(u"SKIN"), ResourceId::fromName(u"B"), 7},
        {ResourceId::fromId(3), ResourceId::fromId(2), 1033},
        {ResourceId::fromId(3), ResourceId::fromId(1), 1033},
    };
    std::vector<Resource> resources;
    for (const auto &i : input)
    {
        Resource r;
        r.type = i.type;
        r.name = i.name;
        r.language = i.language;
        r.data = blob;
        r.size = sizeof blob;
        resources.push_back(r);
    }
    // Named types come before ids. Names compare by code unit, so "SKIN" ('S', 0x53) precedes "b"
    // (0x62), and "B" precedes "a". Languages ascend, so 7 comes before 1033, and ids ascend: 3
    // before 14, and 1 before 2.
    const std::string expected[] = {
        "\"SKIN\"/\"B\"/7", "\"SKIN\"/\"B\"/1033", "\"SKIN\"/\"a\"/1033", "\"b\"/5/1033", "3/1/1033",
        "3/2/1033",         "14/102/1033"};
    const skinpack::ResourceSection section(resources);
    ASSERT_EQ(section.resources().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const Resource &r = section.resources()[i];
        EXPECT_EQ(describe(r.type) + "/" + describe(r.name) + "/" + std::to_string(r.language), expected[i])
            << "position " << i;
    }
    // Duplicates are refused, blamed on the skin (the stub's own resources
    // come from a tree that cannot repeat one).
    resources.push_back(resources[0]);
    try
    {
        const skinpack::ResourceSection duplicated(resources);
        ADD_FAILURE() << "laid out " << duplicated.resources().size() << " resources, one of them twice";
    }
    catch (const skinpack::ProblemError &e)
    {
        EXPECT_EQ(e.problem().code, ProblemCode::DuplicateResource) << e.problem();
        EXPECT_EQ(e.problem().culprit, Culprit::Skin) << e.problem();
    }
}

// Names of the resources threeResources() makes.
const ResourceId kThreeNames[] = {ResourceId::fromName(u"A"), ResourceId::fromName(u"B"), ResourceId::fromId(7)};

// Resources of type "SKIN" over `blobs`, named as kThreeNames says, the
// second with an alignment of its own.
std::vector<Resource> threeResources(const std::vector<std::uint8_t> *const (&blobs)[3], std::size_t secondAlignment)
{
    // Three resources of type SKIN, each pointing at its blob's bytes, all in language 1033.
    std::vector<Resource> resources(3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        resources[i].type = kSkinType;
        resources[i].name = kThreeNames[i];
        resources[i].language = 1033;
        resources[i].data = blobs[i]->data();
        resources[i].size = blobs[i]->size();
    }
    // Only the second resource gets its own alignment; the others keep the default.
    resources[1].alignment = secondAlignment;
    return resources;
}

TEST(ResourceSectionBuilder, LeftOutDataIsTheOnlyDifference)
{
    // A section written with one blob left out, with that blob put back at
    // its offset, is the section written whole; for each of the blobs, with
    // the second 8-aligned and on a page boundary.
    const auto blobA = patternBytes(13, 1), blobB = patternBytes(4097, 2), blobC = patternBytes(6, 3);
    const std::vector<std::uint8_t> *blobs[] = {&blobA, &blobB, &blobC};
    for (const std::size_t alignment : {std::size_t{8}, std::size_t{4096}})
    {
        const std::vector<Resource> resources = threeResources(blobs, alignment);
        const std::uint32_t rva = 0x5000;
        const auto whole = skinpack::buildResourceSection(resources, rva);
        for (std::size_t left = 0; left < 3; ++left)
        {
            auto partial = resources;
            // Null data leaves the blob out. Its size still counts in section.size(), but write()
            // leaves its bytes out, so the buffer is leftOutSize bytes smaller.
            partial[left].data = nullptr;
            const skinpack::ResourceSection section(partial);
            EXPECT_EQ(section.leftOutSize(), blobs[left]->size());
            // Filled with 0xcc, so any byte that write() leaves untouched shows up in the
            // comparison.
            std::vector<std::uint8_t> out(section.size() - section.leftOutSize(), 0xcc);
            section.write(rva, out.data());
            const std::size_t at = section.blobOffset(kSkinType, kThreeNames[left], 1033);
            // Inserting the blob at its offset must reproduce exactly the section built whole.
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), blobs[left]->begin(), blobs[left]->end());
            EXPECT_TRUE(out == whole) << "blob " << left << " left out, the second aligned to " << alignment;
        }
    }
}

TEST(ResourceSectionBuilder, EachBlobStartsOnItsOwnAlignment)
{
    // Three blobs; the second asks for an alignment of its own. It starts on
    // the first multiple of it behind the blob before, with zeros up to it,
    // and its data entry points there; the others stay 8-aligned.
    struct
    {
        std::size_t alignment;
        std::size_t expectedMultipleOf;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {16, 16}, {512, 512}, {4096, 4096}};
    const auto blobA = patternBytes(13, 1), blobB = patternBytes(4097, 2), blobC = patternBytes(6, 3);
    const std::vector<std::uint8_t> *blobs[] = {&blobA, &blobB, &blobC};
    for (const auto &c : cases)
    {
        const std::vector<Resource> resources = threeResources(blobs, c.alignment);
        const std::uint32_t rva = 0x5000;
        const skinpack::ResourceSection section(resources);
        const std::size_t a = section.blobOffset(kSkinType, kThreeNames[0], 1033);
        const std::size_t b = section.blobOffset(kSkinType, kThreeNames[1], 1033);
        const std::size_t cAt = section.blobOffset(kSkinType, kThreeNames[2], 1033);
        const std::size_t afterA = a + blobA.size();
        // The start is rounded up. For example, if A ended at 0x1b5, an alignment of 16 would put
        // B at 0x1c0 and one of 8 at 0x1b8.
        EXPECT_EQ(b, (afterA + c.expectedMultipleOf - 1) / c.expectedMultipleOf * c.expectedMultipleOf)
            << "alignment " << c.alignment << ": blob A ends at " << afterA;
        // C starts on the next multiple of 8 after B.
        EXPECT_EQ(cAt, (b + blobB.size() + 7) / 8 * 8) << "alignment " << c.alignment;
        const auto whole = skinpack::buildResourceSection(resources, rva);
        ASSERT_EQ(whole.size(), section.size()) << "alignment " << c.alignment;
        EXPECT_EQ(std::count_if(whole.begin() + static_cast<std::ptrdiff_t>(afterA),
                                whole.begin() + static_cast<std::ptrdiff_t>(b), [](std::uint8_t v) { return v != 0; }),
                  0)
            << "alignment " << c.alignment << ": bytes that are not zero before blob B";
        // Its data entry points at it, with its exact size.
        bool pointed = false;
        // Data entries lie before the first blob. Stepping by 4, this looks for the pair (rva + b,
        // 4097) that makes up B's entry.
        for (std::size_t at = 0; at + 8 <= a; at += 4)
            pointed = pointed || (skinpack::load32(whole.data() + at) == rva + b &&
                                  skinpack::load32(whole.data() + at + 4) == blobB.size());
        EXPECT_TRUE(pointed) << "alignment " << c.alignment << ": no data entry for RVA " << rva + b << ", "
                             << blobB.size() << " bytes";
    }
}

} // namespace
