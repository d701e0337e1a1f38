#include "pack.h"

#include <algorithm>
#include <cstring>

#include "installer_writer.h"
#include "pe_image.h"
#include "pe_layout.h"
#include "resource_section.h"

namespace skinpack {

namespace {

constexpr std::uint32_t kPageSize = 4096;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const std::u16string &a, const char *b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        char16_t c = a[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(upperAscii(b[i])))
            return false;
    }
    return true;
}

struct Stub
{
    PeImage image;
    std::vector<Resource> resources;
};

Stub analyzeStub(const std::uint8_t *data, std::size_t size)
{
    Stub stub{PeImage::parse(data, size), {}};
    const DataDirectory security = stub.image.directory(kDirSecurity);
    if (security.rva != 0 || security.size != 0)
        raiseProblem(ProblemCode::StubSigned, Culprit::Stub,
                     "the stub is signed, and adding the skin would break its signature: use an unsigned stub "
                     "(such as the one that came with skinpack) and sign the installers afterwards");
    stub.resources = stub.image.resources();
    for (const Resource &r : stub.resources)
        if (r.type.isName && equalsIgnoringCase(r.type.name, "SKIN"))
            raiseProblem(ProblemCode::StubCarriesSkin, Culprit::Stub,
                         "the stub already carries a skin (" + describe(r.name) +
                             "): use a stub without a skin, such as the one that came with skinpack");
    return stub;
}

bool isReservedDeviceName(const std::string &name)
{
    // Windows ignores everything from the first dot, and spaces before it.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = upperAscii(c);
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *f : fixed)
        if (stem == f)
            return true;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return true;
    return false;
}

// Base relocation blocks whose page lies at or behind `rva`: those would
// patch bytes that move.
bool relocationsReachPast(const PeImage &image, std::uint32_t rva)
{
    const DataDirectory dir = image.directory(kDirBaseReloc);
    if (dir.rva == 0 || dir.size == 0)
        return false;
    const std::size_t offset = image.fileOffsetOf(dir.rva, dir.size);
    const std::uint8_t *p = image.data() + offset;
    namespace br = pe::base_relocation;
    std::size_t at = 0;
    while (at + br::kHeaderSize <= dir.size)
    {
        const std::uint32_t page = load32(p + at + br::kPageRva);
        const std::uint32_t blockSize = load32(p + at + br::kBlockSize);
        if (blockSize < br::kHeaderSize || blockSize > dir.size - at)
            raiseMalformedStub("malformed base relocations");
        if (page >= rva)
            for (std::size_t e = at + br::kHeaderSize; e + br::kEntrySize <= at + blockSize; e += br::kEntrySize)
                if ((load16(p + e) >> br::kTypeShift) != 0) // type 0 is padding
                    return true;
        at += blockSize;
    }
    return false;
}

// True when the section's mapped range holds the whole, non-empty directory.
bool holdsRange(const Section &s, const DataDirectory &dir)
{
    if (dir.rva == 0 || dir.rva < s.virtualAddress)
        return false;
    const std::uint64_t end = std::uint64_t{dir.rva} + dir.size;
    return end <= std::uint64_t{s.virtualAddress} + s.mappedSize();
}

// The stub's resource section, when it can be rebuilt in place: it starts
// its resource directory, and nothing lies behind it but the base relocation
// section, which can move since nothing points into it.
std::optional<std::size_t> growableResourceSection(const PeImage &image)
{
    const DataDirectory res = image.directory(kDirResource);
    if (res.rva == 0)
        return std::nullopt;
    const int found = image.sectionIndexForRva(res.rva);
    if (found < 0)
        return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(found);
    const Section &rsrc = image.sections[index];
    if (rsrc.virtualAddress != res.rva || rsrc.sizeOfRawData == 0)
        return std::nullopt;
    // Every section behind it must be the base relocation section.
    const DataDirectory reloc = image.directory(kDirBaseReloc);
    for (std::size_t i = index + 1; i < image.sections.size(); ++i)
    {
        const Section &s = image.sections[i];
        if (!holdsRange(s, reloc))
            return std::nullopt;
        if (s.sizeOfRawData != 0 && s.pointerToRawData < rsrc.pointerToRawData + rsrc.sizeOfRawData)
            return std::nullopt;
    }
    // No other section's raw data behind it, and no other data directory
    // pointing into or behind it.
    for (std::size_t i = 0; i < index; ++i)
    {
        const Section &s = image.sections[i];
        if (s.sizeOfRawData != 0 && s.pointerToRawData > rsrc.pointerToRawData)
            return std::nullopt;
    }
    for (std::size_t d = 0; d < image.directories.size(); ++d)
    {
        if (d == kDirResource || d == kDirSecurity || d == kDirBaseReloc)
            continue;
        if (image.directories[d].rva >= rsrc.virtualAddress)
            return std::nullopt;
    }
    if (relocationsReachPast(image, rsrc.virtualAddress))
        return std::nullopt;
    return index;
}

std::uint32_t checked32(std::int64_t v, const char *what)
{
    if (v < 0 || v > 0xffffffffLL)
        raiseMalformedStub(std::string(what) + " out of range");
    return static_cast<std::uint32_t>(v);
}

// What to do about a file name Windows or the installer cannot take.
const char kRename[] = ": rename the file";

void requireSkinName(const std::string &name)
{
    const auto refuse = [](ProblemCode code, const std::string &words) { raiseProblem(code, Culprit::Skin, words); };
    if (name.empty())
        refuse(ProblemCode::SkinNameEmpty, "the skin file name is empty: give the skin file a name");
    if (name.size() > kMaxSkinNameLength)
        refuse(ProblemCode::SkinNameTooLong,
               "the skin file name is " + std::to_string(name.size()) + " characters long; at most " +
                   std::to_string(kMaxSkinNameLength) + " fit, because on 64-bit Windows the skin is installed as \"" +
                   kDefaultInstallFolder + kSkinsFolderPart + "<name>\" and Windows allows " +
                   std::to_string(MAX_PATH - 1) + " characters for that path: shorten the name by " +
                   std::to_string(name.size() - kMaxSkinNameLength) +
                   (name.size() - kMaxSkinNameLength == 1 ? " character" : " characters"));
    for (char c : name)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            refuse(ProblemCode::SkinNameControlCharacter,
                   "the skin file name holds an invisible control character (such as a tab or a line break), "
                   "which Windows does not allow in a file name" +
                       std::string(kRename) + " without it");
        if (u >= 0x80)
            refuse(ProblemCode::SkinNameNotAscii,
                   "the skin file name holds a letter or sign that is not plain ASCII (an accented letter, for "
                   "example): the installer reads its name through the code page of the user's Windows, where "
                   "such a character can turn into another one" +
                       std::string(kRename) + " with ASCII letters, digits and signs only");
        if (std::strchr("\\/:*?\"<>|", c) != nullptr)
            refuse(ProblemCode::SkinNameForbiddenCharacter, std::string("the skin file name holds '") + c +
                                                                "', which Windows does not allow in a file name" +
                                                                kRename + " without it");
        if (c == '[')
            refuse(ProblemCode::SkinNameOpenBracket,
                   "the skin file name holds '[', which the installer would take for the '[' before the name in "
                   "\"setup [<name>].exe\"" +
                       std::string(kRename) + " without it (']' is fine)");
    }
    if (name.back() == '.' || name.back() == ' ')
    {
        const std::string what = name.back() == '.' ? "dot" : "space";
        refuse(ProblemCode::SkinNameTrailingDotOrSpace, "the skin file name ends in a " + what +
                                                            ", which Windows removes from file names" + kRename +
                                                            " so that it does not end in a " + what);
    }
    if (isReservedDeviceName(name))
        refuse(ProblemCode::SkinNameDeviceName,
               "the skin file name is a device name reserved by Windows (CON, PRN, AUX, NUL, COM1 to COM9 and "
               "LPT1 to LPT9 are, whatever the extension)" +
                   std::string(kRename));
    if (name[0] == '#')
        refuse(ProblemCode::SkinNameLeadingHash, "the skin file name starts with '#', which makes Windows read the "
                                                 "skin's name inside the installer as a number" +
                                                     std::string(kRename) + " so that it does not start with '#'");
}

// "<size>, more than the <limit> <what> can hold", never showing the two as
// the same figure.
std::string sizeOverLimit(std::uint64_t size, std::uint64_t limit, const std::string &what)
{
    const std::string shown = sizeInWords(size);
    const std::string limitShown = sizeInWords(limit);
    return (shown == limitShown ? "just over " : "") + shown + ", more than the " + limitShown + " " + what;
}

void requireSkinSize(std::uint64_t size, const PackLimits &limits)
{
    if (size == 0)
        raiseProblem(ProblemCode::SkinEmpty, Culprit::Skin,
                     "the skin file is empty: save the skin into it, or choose another file");
    if (size > limits.maxSkinSize)
        raiseProblem(ProblemCode::SkinTooLarge, Culprit::Skin,
                     "the skin file is " + sizeOverLimit(size, limits.maxSkinSize, "an installer can carry") +
                         ": make the skin smaller");
}

} // namespace

std::optional<Problem> checkSkinName(const std::string &name)
{
    return problemOf([&] { requireSkinName(name); });
}

std::optional<Problem> checkSkin(const std::string &name, std::uint64_t size, const PackLimits &limits)
{
    return problemOf([&] {
        requireSkinName(name);
        requireSkinSize(size, limits);
    });
}

std::optional<Problem> checkStub(const std::uint8_t *stub, std::size_t stubSize)
{
    return problemOf([&] { analyzeStub(stub, stubSize); });
}

std::string installerFileName(const std::string &skinName)
{
    return "setup [" + skinName + "].exe";
}

std::string sizeInWords(std::uint64_t bytes)
{
    static const struct
    {
        unsigned shift;
        const char *unit;
    } units[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
    for (const auto &u : units)
    {
        if (bytes < (std::uint64_t{1} << u.shift))
            continue;
        // Tenths of the unit, rounded to the nearest.
        const std::uint64_t part = bytes & ((std::uint64_t{1} << u.shift) - 1);
        const std::uint64_t tenths =
            (bytes >> u.shift) * 10 + ((part * 10 + (std::uint64_t{1} << (u.shift - 1))) >> u.shift);
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0)
            text += "." + std::to_string(tenths % 10);
        return text + " " + u.unit;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::u16string skinResourceName(const std::string &skinName)
{
    std::u16string out;
    for (char c : skinName)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(upperAscii(c))));
    return out;
}

// ---- Laying out the installer, in phases ----
//
// 1. The resources: the stub's and the skin's, in one resource section.
// 2. Lay out: where the resource section goes (rebuilt in place, or appended
//    as a new section), the new section table, what moves.
// 3. Assemble: the stub's bytes moved into place, the resource section
//    written around the skin's bytes, which are left out.
// 4. Patch the headers.
// 5. Split at the skin: the head and the tail of the installer.

namespace {

// The skin's resource, its data left out: the writer puts the skin's bytes in
// its place.
//
// Its data starts on a page boundary of the resource section, which starts
// on one of the file (resourceDataAlignment), behind zeros that follow the
// directory: each page of the skin's file is then one page of the
// installer. The command line lets the kernel copy the skin into the
// installer (FileCopy), which copies whole pages faster than pages that
// straddle two of the other file; a few KiB of zeros buy that.
Resource skinResource(const std::string &skinName, std::uint64_t skinSize)
{
    Resource skin;
    skin.type = ResourceId::fromName(u"SKIN");
    skin.name = ResourceId::fromName(skinResourceName(skinName));
    skin.language = kSkinLanguage;
    skin.codePage = kSkinCodePage;
    skin.data = nullptr;
    skin.size = static_cast<std::size_t>(skinSize);
    skin.alignment = kPageSize;
    return skin;
}

// The stub's resources with its icon replaced by `icon`'s, when there is one:
// every icon and icon group of the stub goes, group 102 and icon 1 come in.
// The resources point into `icon`, which must outlive them.
std::vector<Resource> withIcon(std::vector<Resource> resources, const IconResources *icon)
{
    if (icon == nullptr)
        return resources;
    const auto isIcon = [](const Resource &r) {
        return !r.type.isName && (r.type.id == kTypeIcon || r.type.id == kTypeGroupIcon);
    };
    resources.erase(std::remove_if(resources.begin(), resources.end(), isIcon), resources.end());
    Resource group;
    group.type = ResourceId::fromId(kTypeGroupIcon);
    group.name = ResourceId::fromId(kIconGroupId);
    group.language = kIconLanguage;
    group.data = icon->group.data();
    group.size = icon->group.size();
    Resource image = group;
    image.type = ResourceId::fromId(kTypeIcon);
    image.name = ResourceId::fromId(kIconImageId);
    image.data = icon->image;
    image.size = kIconImageSize;
    resources.push_back(group);
    resources.push_back(image);
    return resources;
}

// The resource section of the installer: the stub's resources, its icon
// replaced by `icon`'s when there is one, and the skin's.
ResourceSection resourcesWithSkin(const Stub &stub, const IconResources *icon, const Resource &skin)
{
    std::vector<Resource> all = withIcon(stub.resources, icon);
    all.push_back(skin);
    return ResourceSection(std::move(all));
}

// Where the installer's parts go. The stub's bytes before `headKept` stay where
// they are; the resource section comes next; the stub's bytes from `tailFrom`
// on follow it.
struct Layout
{
    std::vector<Section> sections; // the installer's section table
    std::size_t rsrcIndex = 0;     // the resource section in it
    bool appended = false;         // the resource section is a new, last section
    std::size_t headKept = 0;
    std::size_t tailFrom = 0;
    std::int64_t initializedDelta = 0; // change of SizeOfInitializedData
    std::int64_t relocShift = 0;       // change of the base relocation section's RVA
    std::uint64_t sizeOfImage = 0;

    const Section &rsrc() const
    {
        return sections[rsrcIndex];
    }
    // Where the stub's bytes from `tailFrom` on begin in the installer.
    std::uint64_t tailAt() const
    {
        return std::uint64_t{rsrc().pointerToRawData} + rsrc().sizeOfRawData;
    }
    std::int64_t tailShift() const
    {
        return static_cast<std::int64_t>(tailAt()) - static_cast<std::int64_t>(tailFrom);
    }
};

// The resource section starts on a page boundary of the file, so that a
// loader can map its pages straight from the file. (Wine reads a section that
// does not into memory whole when the process starts, which for a large skin
// costs about as much as installing it.)
std::uint32_t resourceDataAlignment(const PeImage &image)
{
    return std::max(image.fileAlignment, kPageSize);
}

// The stub's resource section rebuilt where it is, grown or shrunk; the base
// relocation section behind it, if any, moves with its end.
Layout layOutInPlace(const PeImage &image, std::size_t rsrcIndex, const ResourceSection &section)
{
    Layout layout;
    layout.sections = image.sections;
    layout.rsrcIndex = rsrcIndex;
    Section &rsrc = layout.sections[rsrcIndex];
    layout.headKept = rsrc.pointerToRawData;
    layout.tailFrom = std::size_t{rsrc.pointerToRawData} + rsrc.sizeOfRawData;
    const std::uint64_t newRaw = alignUp(section.size(), image.fileAlignment);
    const std::int64_t growth = static_cast<std::int64_t>(newRaw) - rsrc.sizeOfRawData;
    if ((rsrc.characteristics & kScnCntInitializedData) != 0)
        layout.initializedDelta = growth;
    rsrc.pointerToRawData =
        checked32(static_cast<std::int64_t>(alignUp(rsrc.pointerToRawData, resourceDataAlignment(image))),
                  "resource section offset");
    rsrc.virtualSize = checked32(static_cast<std::int64_t>(section.size()), "resource section size");
    rsrc.sizeOfRawData = checked32(static_cast<std::int64_t>(newRaw), "resource section size");

    const std::uint64_t nextVa = alignUp(std::uint64_t{rsrc.virtualAddress} + rsrc.virtualSize, image.sectionAlignment);
    const std::int64_t fileShift = layout.tailShift();
    for (std::size_t i = rsrcIndex + 1; i < layout.sections.size(); ++i)
    {
        Section &s = layout.sections[i];
        if (i == rsrcIndex + 1)
            layout.relocShift = static_cast<std::int64_t>(nextVa) - s.virtualAddress;
        s.virtualAddress = checked32(static_cast<std::int64_t>(s.virtualAddress) + layout.relocShift, "section RVA");
        if (s.sizeOfRawData != 0)
            s.pointerToRawData = checked32(static_cast<std::int64_t>(s.pointerToRawData) + fileShift, "section offset");
    }
    return layout;
}

// A new section ".rsrc" behind the last one; the stub's resource section
// stays, unused. Needs room for one more section header.
Layout layOutAppended(const PeImage &image, const ResourceSection &section)
{
    const std::uint8_t *stubData = image.data();
    const std::size_t header = image.offsets.sectionTable + pe::sectionHeaderAt(image.sections.size());
    if (header + pe::section_header::kSize > image.sizeOfHeaders ||
        std::any_of(stubData + header, stubData + header + pe::section_header::kSize,
                    [](std::uint8_t b) { return b != 0; }))
        raiseMalformedStub("its resource section cannot grow in place and there is no room for another "
                           "section header");
    Layout layout;
    layout.sections = image.sections;
    layout.rsrcIndex = layout.sections.size();
    layout.appended = true;
    layout.headKept = image.endOfSectionData();
    layout.tailFrom = layout.headKept;
    const std::uint64_t newRaw = alignUp(section.size(), image.fileAlignment);
    Section s;
    s.name = ".rsrc";
    s.virtualAddress = image.sizeOfImage;
    s.virtualSize = checked32(static_cast<std::int64_t>(section.size()), "resource section size");
    s.sizeOfRawData = checked32(static_cast<std::int64_t>(newRaw), "resource section size");
    s.pointerToRawData = checked32(static_cast<std::int64_t>(alignUp(layout.headKept, resourceDataAlignment(image))),
                                   "resource section offset");
    s.characteristics = kScnCntInitializedData | kScnMemRead;
    layout.sections.push_back(s);
    layout.initializedDelta = static_cast<std::int64_t>(newRaw);
    return layout;
}

// SizeOfImage of the laid-out installer, which the skin makes large.
void sizeImage(const PeImage &image, Layout &layout)
{
    const Section &last = layout.sections.back();
    layout.sizeOfImage = alignUp(std::uint64_t{last.virtualAddress} + last.mappedSize(), image.sectionAlignment);
    if (layout.sizeOfImage > kMaxImageSize)
        raiseProblem(ProblemCode::ImageTooLarge, Culprit::Skin,
                     "the installer would take " + sizeOverLimit(layout.sizeOfImage, kMaxImageSize, "Windows loads") +
                         ": make the skin smaller");
}

// The installer's bytes but the skin's: the stub's head, the resource
// section with the skin left out, zeros up to the section's raw size, the
// stub's tail. Everything else is zero.
std::vector<std::uint8_t> assemble(const std::uint8_t *stubData, std::size_t stubSize, const Layout &layout,
                                   const ResourceSection &section)
{
    const std::size_t skinBytes = section.leftOutSize();
    const std::size_t tailAt = static_cast<std::size_t>(layout.tailAt()) - skinBytes;
    std::vector<std::uint8_t> out(tailAt + (stubSize - layout.tailFrom), 0);
    std::memcpy(out.data(), stubData, layout.headKept);
    std::memcpy(out.data() + tailAt, stubData + layout.tailFrom, stubSize - layout.tailFrom);
    section.write(layout.rsrc().virtualAddress, out.data() + layout.rsrc().pointerToRawData);
    return out;
}

// The section table: every section's place, and the new section's name and
// characteristics with the number of sections.
void patchSectionTable(std::uint8_t *out, const PeImage &image, const Layout &layout)
{
    namespace sh = pe::section_header;
    for (std::size_t i = 0; i < layout.sections.size(); ++i)
    {
        const Section &s = layout.sections[i];
        std::uint8_t *h = out + image.offsets.sectionTable + pe::sectionHeaderAt(i);
        store32(h + sh::kVirtualSize, s.virtualSize);
        store32(h + sh::kVirtualAddress, s.virtualAddress);
        store32(h + sh::kSizeOfRawData, s.sizeOfRawData);
        store32(h + sh::kPointerToRawData, s.pointerToRawData);
    }
    if (layout.appended)
    {
        const Section &s = layout.rsrc();
        std::uint8_t *h = out + image.offsets.sectionTable + pe::sectionHeaderAt(layout.rsrcIndex);
        std::copy(s.name.begin(), s.name.end(), h + sh::kName); // 8 bytes at most, no terminator
        store32(h + sh::kCharacteristics, s.characteristics);
        store16(out + image.offsets.numberOfSections, static_cast<std::uint16_t>(layout.sections.size()));
    }
}

// The optional header: sizes, the resource and base relocation data
// directories, and a zero checksum for the writer to fill in. The file
// header's PointerToSymbolTable, when it points behind bytes that moved.
void patchHeaderFields(std::uint8_t *out, const PeImage &image, const Layout &layout, const ResourceSection &section)
{
    namespace dd = pe::data_directory;
    store32(out + image.offsets.sizeOfImage, static_cast<std::uint32_t>(layout.sizeOfImage));
    store32(out + image.offsets.sizeOfInitializedData,
            checked32(static_cast<std::int64_t>(image.sizeOfInitializedData) + layout.initializedDelta,
                      "SizeOfInitializedData"));
    std::uint8_t *resources = out + image.offsets.optionalHeader + pe::dataDirectoryAt(kDirResource);
    store32(resources + dd::kVirtualAddress, layout.rsrc().virtualAddress);
    store32(resources + dd::kSize, static_cast<std::uint32_t>(section.size()));
    const DataDirectory reloc = image.directory(kDirBaseReloc);
    if (layout.relocShift != 0 && reloc.rva != 0)
        store32(out + image.offsets.optionalHeader + pe::dataDirectoryAt(kDirBaseReloc) + dd::kVirtualAddress,
                checked32(static_cast<std::int64_t>(reloc.rva) + layout.relocShift, "base relocation RVA"));
    if (image.pointerToSymbolTable != 0 && image.pointerToSymbolTable >= layout.tailFrom)
        store32(out + image.offsets.pointerToSymbolTable,
                checked32(static_cast<std::int64_t>(image.pointerToSymbolTable) + layout.tailShift(),
                          "PointerToSymbolTable"));
    store32(out + image.offsets.checksum, 0);
}

// The installer's bytes before the skin's and after them.
InstallerFrame splitAtSkin(const std::vector<std::uint8_t> &out, std::size_t skinAt, std::uint64_t skinSize,
                           std::size_t checksumOffset)
{
    InstallerFrame frame;
    frame.head.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skinAt));
    frame.skinSize = skinSize;
    frame.tail.assign(out.begin() + static_cast<std::ptrdiff_t>(skinAt), out.end());
    frame.checksumOffset = checksumOffset;
    return frame;
}

InstallerFrame layOutInstaller(const std::uint8_t *stubData, std::size_t stubSize, const std::string &skinName,
                               std::uint64_t skinSize, const PackLimits &limits,
                               const std::optional<IconFile> &iconFile)
{
    requireSkinName(skinName);
    requireSkinSize(skinSize, limits);
    const Stub stub = analyzeStub(stubData, stubSize);
    const PeImage &image = stub.image;
    std::optional<IconResources> icon;
    if (iconFile)
        icon = iconResources(*iconFile);

    const Resource skin = skinResource(skinName, skinSize);
    const ResourceSection section = resourcesWithSkin(stub, icon ? &*icon : nullptr, skin);
    const std::optional<std::size_t> inPlace = growableResourceSection(image);
    Layout layout = inPlace ? layOutInPlace(image, *inPlace, section) : layOutAppended(image, section);
    sizeImage(image, layout);

    std::vector<std::uint8_t> out = assemble(stubData, stubSize, layout, section);
    patchSectionTable(out.data(), image, layout);
    patchHeaderFields(out.data(), image, layout, section);

    const std::size_t skinAt = layout.rsrc().pointerToRawData + section.blobOffset(skin.type, skin.name, skin.language);
    return splitAtSkin(out, skinAt, skinSize, image.offsets.checksum);
}

} // namespace

FrameResult frameInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                           std::uint64_t skinSize, const PackLimits &limits, const std::optional<IconFile> &icon)
{
    FrameResult result;
    result.problem =
        problemOf([&] { result.frame = layOutInstaller(stub, stubSize, skinName, skinSize, limits, icon); });
    return result;
}

namespace {

// The skin in memory, given in one piece; the installer into a vector.
class MemoryStreams : public InstallerStreams
{
  public:
    MemoryStreams(ByteView skin, std::vector<std::uint8_t> &out) : skin_(skin), out_(out)
    {
    }
    bool readSkin(ByteView &piece) override
    {
        piece = skin_;
        skin_.size = 0;
        return true;
    }
    bool write(ByteView bytes) override
    {
        out_.insert(out_.end(), bytes.data, bytes.data + bytes.size);
        return true;
    }
    bool writeAt(std::uint64_t offset, ByteView bytes) override
    {
        std::copy(bytes.data, bytes.data + bytes.size, out_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

  private:
    ByteView skin_;
    std::vector<std::uint8_t> &out_;
};

} // namespace

PackResult packInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                         const std::uint8_t *skin, std::size_t skinSize, const PackLimits &limits,
                         const std::optional<IconFile> &icon)
{
    PackResult result;
    FrameResult framed = frameInstaller(stub, stubSize, skinName, skinSize, limits, icon);
    if (!framed.problem)
    {
        const InstallerFrame &frame = framed.frame;
        result.installer.reserve(frame.head.size() + skinSize + frame.tail.size());
        MemoryStreams streams(ByteView{skin, skinSize}, result.installer);
        framed.problem = writeInstaller(frame, streams);
    }
    if (framed.problem)
    {
        result.installer.clear();
        result.problem = std::move(framed.problem);
    }
    return result;
}

} // namespace skinpack
