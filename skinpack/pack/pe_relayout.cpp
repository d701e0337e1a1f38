#include "pe_relayout.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "pe_layout.h"
#include "size_words.h"

namespace skinpack {

namespace {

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

} // namespace

RelaidImage relayOutStub(const PeImage &image, const ResourceSection &section)
{
    const std::optional<std::size_t> inPlace = growableResourceSection(image);
    Layout layout = inPlace ? layOutInPlace(image, *inPlace, section) : layOutAppended(image, section);
    sizeImage(image, layout);

    RelaidImage relaid;
    relaid.bytes = assemble(image.data(), image.size(), layout, section);
    patchSectionTable(relaid.bytes.data(), image, layout);
    patchHeaderFields(relaid.bytes.data(), image, layout, section);
    relaid.resourceSectionAt = layout.rsrc().pointerToRawData;
    return relaid;
}

} // namespace skinpack
