#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pe_layout.h"

namespace skinpack {

namespace {

// Upper bounds that keep a hostile image from making the reader do
// unbounded work.
constexpr std::size_t kMaxSections = 96;
constexpr std::size_t kMaxResources = 4096;
constexpr std::size_t kMaxEntriesVisited = 65536;

// What a loader takes: a file alignment from 512 bytes to 64 KiB, and an
// image that ends below 2 GiB.
constexpr std::uint32_t kMinFileAlignment = 512;
constexpr std::uint32_t kMaxFileAlignment = 65536;
constexpr std::uint64_t kMaxImageEnd = 0x80000000u;

std::string hex(std::uint32_t value)
{
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

bool isPowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Checked view over the image bytes.
class Reader
{
  public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size)
    {
    }

    void need(std::size_t offset, std::size_t count, const char *what) const
    {
        if (offset > size_ || count > size_ - offset)
            raiseMalformedStub(std::string("truncated: ") + what + " lies past the end of the file");
    }
    std::uint16_t u16(std::size_t offset, const char *what) const
    {
        need(offset, 2, what);
        return load16(data_ + offset);
    }
    std::uint32_t u32(std::size_t offset, const char *what) const
    {
        need(offset, 4, what);
        return load32(data_ + offset);
    }
    // The bytes from `offset` on, which need() has checked.
    const std::uint8_t *at(std::size_t offset) const
    {
        return data_ + offset;
    }
    std::size_t size() const
    {
        return size_;
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
};

// The MS-DOS header and the "PE\0\0" signature it points to. Returns where
// the COFF file header starts, behind the signature.
std::size_t readDosHeader(const Reader &r)
{
    if (r.size() < 2 || r.at(0)[0] != 'M' || r.at(0)[1] != 'Z')
        raiseMalformedStub("not an executable: no MZ header");
    const std::uint32_t peOffset = r.u32(pe::kDosNewHeaderOffset, "the MZ header");
    if (peOffset < pe::kDosHeaderSize || peOffset % 4 != 0)
        raiseMalformedStub("malformed MZ header: PE header offset " + hex(peOffset));
    r.need(peOffset, pe::kSignatureSize, "the PE signature");
    if (load32(r.at(peOffset)) != pe::kSignature)
        raiseMalformedStub("not a PE image: no PE signature at " + hex(peOffset));
    return std::size_t{peOffset} + pe::kSignatureSize;
}

// The COFF file header at `fileHeader`: an executable for i386, not a DLL.
// Returns its NumberOfSections, which the section table is read by.
std::uint16_t readFileHeader(const Reader &r, std::size_t fileHeader, PeImage &image)
{
    namespace fh = pe::file_header;
    r.need(fileHeader, fh::kSize, "the COFF file header");
    const std::uint8_t *f = r.at(fileHeader);
    image.offsets.fileHeader = fileHeader;
    image.offsets.numberOfSections = fileHeader + fh::kNumberOfSections;
    image.offsets.pointerToSymbolTable = fileHeader + fh::kPointerToSymbolTable;
    image.machine = load16(f + fh::kMachine);
    const std::uint16_t numberOfSections = load16(f + fh::kNumberOfSections);
    image.pointerToSymbolTable = load32(f + fh::kPointerToSymbolTable);
    image.sizeOfOptionalHeader = load16(f + fh::kSizeOfOptionalHeader);
    image.characteristics = load16(f + fh::kCharacteristics);

    if (image.machine != kMachineI386)
        raiseMalformedStub("not an i386 image: machine " + hex(image.machine));
    if ((image.characteristics & kFileExecutableImage) == 0)
        raiseMalformedStub("not an executable image (characteristics " + hex(image.characteristics) + ")");
    if ((image.characteristics & kFileDll) != 0)
        raiseMalformedStub("a DLL, not a program");
    return numberOfSections;
}

// The data directories at the end of the optional header `o`: `count` of
// them, which readOptionalHeader has checked fit.
void readDataDirectories(const std::uint8_t *o, std::uint32_t count, PeImage &image)
{
    image.offsets.dataDirectories = image.offsets.optionalHeader + pe::optional_header::kDataDirectories;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint8_t *slot = o + pe::dataDirectoryAt(i);
        DataDirectory d;
        d.rva = load32(slot + pe::data_directory::kVirtualAddress);
        d.size = load32(slot + pe::data_directory::kSize);
        image.directories.push_back(d);
    }
}

// The PE32 optional header behind the file header: a Windows GUI program
// whose alignments a loader takes, with a slot for the resource data
// directory; then its data directories.
void readOptionalHeader(const Reader &r, PeImage &image)
{
    namespace ohf = pe::optional_header;
    const std::size_t optionalHeader = image.offsets.fileHeader + pe::file_header::kSize;
    image.offsets.optionalHeader = optionalHeader;
    if (image.sizeOfOptionalHeader < ohf::kDataDirectories)
        raiseMalformedStub("optional header too small: " + std::to_string(image.sizeOfOptionalHeader) + " bytes");
    r.need(optionalHeader, image.sizeOfOptionalHeader, "the optional header");
    const std::uint8_t *o = r.at(optionalHeader);
    image.magic = load16(o + ohf::kMagic);
    if (image.magic != kMagicPe32)
        raiseMalformedStub("not a PE32 image: optional header magic " + hex(image.magic));
    image.offsets.sizeOfInitializedData = optionalHeader + ohf::kSizeOfInitializedData;
    image.offsets.sizeOfImage = optionalHeader + ohf::kSizeOfImage;
    image.offsets.checksum = optionalHeader + ohf::kCheckSum;
    image.sizeOfInitializedData = load32(o + ohf::kSizeOfInitializedData);
    image.sectionAlignment = load32(o + ohf::kSectionAlignment);
    image.fileAlignment = load32(o + ohf::kFileAlignment);
    image.sizeOfImage = load32(o + ohf::kSizeOfImage);
    image.sizeOfHeaders = load32(o + ohf::kSizeOfHeaders);
    image.checksum = load32(o + ohf::kCheckSum);
    image.subsystem = load16(o + ohf::kSubsystem);
    const std::uint32_t numberOfRvaAndSizes = load32(o + ohf::kNumberOfRvaAndSizes);

    if (image.subsystem != kSubsystemWindowsGui)
        raiseMalformedStub("not a Windows GUI program: subsystem " + std::to_string(image.subsystem));
    if (!isPowerOfTwo(image.fileAlignment) || image.fileAlignment < kMinFileAlignment ||
        image.fileAlignment > kMaxFileAlignment)
        raiseMalformedStub("bad file alignment " + hex(image.fileAlignment));
    if (!isPowerOfTwo(image.sectionAlignment) || image.sectionAlignment < image.fileAlignment)
        raiseMalformedStub("bad section alignment " + hex(image.sectionAlignment));
    if (numberOfRvaAndSizes > pe::data_directory::kMaxEntries ||
        pe::dataDirectoryAt(numberOfRvaAndSizes) > image.sizeOfOptionalHeader)
        raiseMalformedStub("bad number of data directories: " + std::to_string(numberOfRvaAndSizes));
    if (numberOfRvaAndSizes <= kDirResource)
        raiseMalformedStub("no room for a resource data directory");
    readDataDirectories(o, numberOfRvaAndSizes, image);
}

// The section header at `h`.
Section sectionHeader(const std::uint8_t *h)
{
    namespace sh = pe::section_header;
    Section sec;
    std::size_t nameLength = 0;
    while (nameLength < sh::kNameSize && h[sh::kName + nameLength] != 0)
        ++nameLength;
    sec.name.assign(reinterpret_cast<const char *>(h + sh::kName), nameLength);
    sec.virtualSize = load32(h + sh::kVirtualSize);
    sec.virtualAddress = load32(h + sh::kVirtualAddress);
    sec.sizeOfRawData = load32(h + sh::kSizeOfRawData);
    sec.pointerToRawData = load32(h + sh::kPointerToRawData);
    sec.characteristics = load32(h + sh::kCharacteristics);
    return sec;
}

// Section `index` lies where the one before it ends in memory (at
// `expectedVa`), maps some bytes, and has its raw data aligned, behind the
// headers and inside the file of `fileSize` bytes.
void requireSectionInPlace(const Section &sec, std::size_t index, std::uint64_t expectedVa, const PeImage &image,
                           std::uint64_t fileSize)
{
    const std::string label = "section " + std::to_string(index + 1);
    if (sec.virtualAddress % image.sectionAlignment != 0 || sec.virtualAddress != expectedVa)
        raiseMalformedStub(label + " is at RVA " + hex(sec.virtualAddress) + ", expected " +
                           hex(static_cast<std::uint32_t>(expectedVa)));
    if (sec.mappedSize() == 0)
        raiseMalformedStub(label + " is empty");
    if (sec.sizeOfRawData == 0)
        return;
    if (sec.pointerToRawData % image.fileAlignment != 0 || sec.sizeOfRawData % image.fileAlignment != 0)
        raiseMalformedStub(label + " is not aligned in the file");
    if (sec.pointerToRawData < image.sizeOfHeaders)
        raiseMalformedStub(label + " overlaps the headers");
    if (std::uint64_t{sec.pointerToRawData} + sec.sizeOfRawData > fileSize)
        raiseMalformedStub("truncated: " + label + " raw data (" + hex(sec.pointerToRawData) + " + " +
                           hex(sec.sizeOfRawData) + ") is past the end of the file (" + std::to_string(fileSize) +
                           " bytes)");
}

// No two sections' raw data share a byte of the file.
void requireNoOverlapInFile(const std::vector<Section> &sections)
{
    std::vector<const Section *> byFile;
    for (const Section &sec : sections)
        if (sec.sizeOfRawData != 0)
            byFile.push_back(&sec);
    std::sort(byFile.begin(), byFile.end(),
              [](const Section *a, const Section *b) { return a->pointerToRawData < b->pointerToRawData; });
    for (std::size_t i = 1; i < byFile.size(); ++i)
        if (std::uint64_t{byFile[i - 1]->pointerToRawData} + byFile[i - 1]->sizeOfRawData > byFile[i]->pointerToRawData)
            raiseMalformedStub("sections overlap in the file");
}

// The section table behind the optional header: `count` sections, each
// mapped where the one before it ends, from the end of the headers on, up to
// SizeOfImage, their raw data inside the file's first `fileSize` bytes.
void readSectionTable(const Reader &r, std::uint16_t count, PeImage &image, std::uint64_t fileSize)
{
    if (count == 0 || count > kMaxSections)
        raiseMalformedStub("bad number of sections: " + std::to_string(count));
    const std::size_t sectionTable = image.offsets.optionalHeader + image.sizeOfOptionalHeader;
    image.offsets.sectionTable = sectionTable;
    r.need(sectionTable, pe::sectionHeaderAt(count), "the section table");
    if (sectionTable + pe::sectionHeaderAt(count) > image.sizeOfHeaders)
        raiseMalformedStub("section table runs past SizeOfHeaders");
    if (image.sizeOfHeaders > r.size())
        raiseMalformedStub("truncated: SizeOfHeaders " + hex(image.sizeOfHeaders) + " is past the end of the file");

    std::uint64_t expectedVa = alignUp(image.sizeOfHeaders, image.sectionAlignment);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Section sec = sectionHeader(r.at(sectionTable + pe::sectionHeaderAt(i)));
        requireSectionInPlace(sec, i, expectedVa, image, fileSize);
        expectedVa += alignUp(sec.mappedSize(), image.sectionAlignment);
        if (expectedVa > kMaxImageEnd)
            raiseMalformedStub("image too large");
        image.sections.push_back(sec);
    }
    requireNoOverlapInFile(image.sections);
    if (image.sizeOfImage != expectedVa)
        raiseMalformedStub("SizeOfImage is " + hex(image.sizeOfImage) + ", expected " +
                           hex(static_cast<std::uint32_t>(expectedVa)));
}

} // namespace

void raiseMalformedStub(const std::string &detail)
{
    raiseProblem(ProblemCode::StubMalformed, Culprit::Stub,
                 "this is not a usable installer stub (" + detail +
                     "): use the stub that came with skinpack, or build it again");
}

std::uint16_t load16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t load32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void store16(std::uint8_t *p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value & 0xff);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void store32(std::uint8_t *p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
}

ResourceId ResourceId::fromId(std::uint16_t value)
{
    ResourceId r;
    r.id = value;
    return r;
}

ResourceId ResourceId::fromName(std::u16string value)
{
    ResourceId r;
    r.isName = true;
    r.name = std::move(value);
    return r;
}

bool operator==(const ResourceId &a, const ResourceId &b)
{
    return a.isName == b.isName && (a.isName ? a.name == b.name : a.id == b.id);
}

bool operator!=(const ResourceId &a, const ResourceId &b)
{
    return !(a == b);
}

bool operator<(const ResourceId &a, const ResourceId &b)
{
    if (a.isName != b.isName)
        return a.isName; // names before ids
    if (a.isName)
        return a.name < b.name; // char16_t compares as unsigned 16-bit units
    return a.id < b.id;
}

std::string describe(const ResourceId &id)
{
    if (!id.isName)
        return std::to_string(id.id);
    std::string out = "\"";
    for (char16_t c : id.name)
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out + "\"";
}

namespace {

// The image whose headers lie in `data`, its sections' raw data inside the
// file's first `fileSize` bytes.
PeImage parseImage(const std::uint8_t *data, std::size_t size, std::uint64_t fileSize, PeImage image)
{
    const Reader r(data, size);
    const std::size_t fileHeader = readDosHeader(r);
    const std::uint16_t numberOfSections = readFileHeader(r, fileHeader, image);
    readOptionalHeader(r, image);
    readSectionTable(r, numberOfSections, image, fileSize);
    return image;
}

} // namespace

PeImage PeImage::parse(const std::uint8_t *data, std::size_t size)
{
    PeImage image;
    image.data_ = data;
    image.size_ = size;
    return parseImage(data, size, size, std::move(image));
}

PeImage PeImage::parseHead(const std::uint8_t *head, std::size_t headSize)
{
    PeImage image;
    image.data_ = head;
    image.size_ = headSize;
    // Raw data as far as a 32-bit image reaches.
    return parseImage(head, headSize, std::uint64_t{1} << 33, std::move(image));
}

DataDirectory PeImage::directory(std::size_t index) const
{
    return index < directories.size() ? directories[index] : DataDirectory{};
}

int PeImage::sectionIndexForRva(std::uint32_t rva) const
{
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        const Section &s = sections[i];
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.mappedSize())
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t PeImage::fileOffsetOf(std::uint32_t rva, std::uint32_t size) const
{
    int index = sectionIndexForRva(rva);
    // A range of no bytes may also start right at the end of a section: an
    // empty resource laid out last points there.
    for (std::size_t i = 0; index < 0 && size == 0 && i < sections.size(); ++i)
        if (std::uint64_t{sections[i].virtualAddress} + sections[i].mappedSize() == rva)
            index = static_cast<int>(i);
    if (index < 0)
        raiseMalformedStub("RVA " + hex(rva) + " lies in no section");
    const Section &s = sections[static_cast<std::size_t>(index)];
    const std::uint64_t within = rva - s.virtualAddress;
    const std::uint64_t backed = std::min(s.sizeOfRawData, s.mappedSize());
    if (within + size > backed)
        raiseMalformedStub("data at RVA " + hex(rva) + " (" + std::to_string(size) + " bytes) runs past its section");
    return static_cast<std::size_t>(s.pointerToRawData + within);
}

std::size_t PeImage::endOfSectionData() const
{
    std::size_t end = sizeOfHeaders;
    for (const Section &s : sections)
        if (s.sizeOfRawData != 0)
            end = std::max<std::size_t>(end, std::size_t{s.pointerToRawData} + s.sizeOfRawData);
    return end;
}

namespace {

namespace rd = pe::resource_directory;

struct TreeWalk
{
    const PeImage &image;
    const std::uint8_t *base; // start of the resource directory in the file
    std::size_t limit;        // bytes of the resource directory available
    std::size_t visited = 0;
    std::vector<Resource> out;

    void need(std::size_t offset, std::size_t count, const char *what) const
    {
        if (offset > limit || count > limit - offset)
            raiseMalformedStub(std::string("malformed resources: ") + what + " at offset " +
                               hex(static_cast<std::uint32_t>(offset)) + " lies outside the resource directory");
    }

    // The id an entry's name field gives: a name string for one of its
    // table's named entries, which come first, else a 16-bit id.
    ResourceId entryId(std::uint32_t nameField, bool namedEntry)
    {
        const bool isName = (nameField & rd::kNameIsString) != 0;
        if (isName != namedEntry)
            raiseMalformedStub("malformed resources: named and id entries are mixed up");
        if (!isName)
        {
            if (nameField > 0xffff)
                raiseMalformedStub("malformed resources: id " + hex(nameField) + " is not 16 bits");
            return ResourceId::fromId(static_cast<std::uint16_t>(nameField));
        }
        const std::size_t offset = nameField & rd::kOffsetMask;
        need(offset, 2, "a name string");
        const std::size_t length = load16(base + offset);
        need(offset + 2, 2 * length, "a name string");
        std::u16string name;
        name.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
            name.push_back(static_cast<char16_t>(load16(base + offset + 2 + 2 * i)));
        return ResourceId::fromName(std::move(name));
    }

    // The table at `offset`, of level 0 (types), 1 (names) or 2 (languages),
    // below the entries that made `partial`.
    void directory(std::size_t offset, int level, const Resource &partial)
    {
        need(offset, rd::kTableSize, "a directory table");
        const std::size_t named = load16(base + offset + rd::kNumberOfNamedEntries);
        const std::size_t ids = load16(base + offset + rd::kNumberOfIdEntries);
        need(offset + rd::kTableSize, rd::kEntrySize * (named + ids), "a directory table's entries");
        bool first = true;
        ResourceId previous;
        for (std::size_t i = 0; i < named + ids; ++i)
        {
            if (++visited > kMaxEntriesVisited)
                raiseMalformedStub("malformed resources: too many directory entries");
            const std::uint8_t *e = base + offset + pe::resourceEntryAt(i);
            ResourceId id = entryId(load32(e + rd::kEntryName), i < named);
            if (!first && !(previous < id))
                raiseMalformedStub("malformed resources: entries are not sorted or repeat " + describe(id));
            first = false;
            previous = id;
            const Resource r = identified(partial, level, id);
            const std::uint32_t target = load32(e + rd::kEntryTarget);
            if (level < 2)
                table(target, level + 1, r);
            else
                dataEntry(target, r);
        }
    }

    // `partial` with the id of an entry of a table of `level`.
    static Resource identified(const Resource &partial, int level, const ResourceId &id)
    {
        Resource r = partial;
        if (level == 0)
            r.type = id;
        else if (level == 1)
            r.name = id;
        else
        {
            if (id.isName)
                raiseMalformedStub("malformed resources: a language given by name");
            r.language = id.id;
        }
        return r;
    }

    // The table of `level` an entry's target points to.
    void table(std::uint32_t target, int level, const Resource &partial)
    {
        if ((target & rd::kTargetIsTable) == 0)
            raiseMalformedStub("malformed resources: data where a directory was expected");
        directory(target & rd::kOffsetMask, level, partial);
    }

    // The data entry a language's entry points to: the resource `r` is.
    void dataEntry(std::uint32_t target, Resource r)
    {
        if ((target & rd::kTargetIsTable) != 0)
            raiseMalformedStub("malformed resources: tree deeper than three levels");
        const std::size_t offset = target & rd::kOffsetMask;
        need(offset, rd::kDataEntrySize, "a data entry");
        const std::uint8_t *entry = base + offset;
        const std::uint32_t dataRva = load32(entry + rd::kDataRva);
        const std::uint32_t dataSize = load32(entry + rd::kDataSize);
        r.codePage = load32(entry + rd::kDataCodePage);
        const std::size_t fileOffset = image.fileOffsetOf(dataRva, dataSize);
        r.fileOffset = fileOffset;
        // Behind the head of an image read from its head alone.
        const bool held = fileOffset <= image.size() && dataSize <= image.size() - fileOffset;
        r.data = held ? image.data() + fileOffset : nullptr;
        r.size = dataSize;
        if (out.size() >= kMaxResources)
            raiseMalformedStub("malformed resources: too many resources");
        out.push_back(r);
    }
};

} // namespace

std::vector<Resource> PeImage::resources() const
{
    const DataDirectory dir = directory(kDirResource);
    if (dir.rva == 0 && dir.size == 0)
        return {};
    if (dir.size < pe::resource_directory::kTableSize)
        raiseMalformedStub("malformed resources: resource directory of " + std::to_string(dir.size) + " bytes");
    const std::size_t offset = fileOffsetOf(dir.rva, dir.size);
    // The directory's tables, entries and names must lie in the bytes read.
    if (offset >= size_)
        raiseMalformedStub("malformed resources: the resource directory lies past the bytes read");
    TreeWalk walk{*this, data_ + offset, std::min<std::size_t>(dir.size, size_ - offset), 0, {}};
    walk.directory(0, 0, Resource{});
    return std::move(walk.out);
}

namespace {

// Sum of the little-endian 16-bit words of `size` bytes (a last odd byte
// counts as a word with a zero high byte), taken modulo 0xffff: a 32-bit
// word w1 * 0x10000 + w0 is congruent to w0 + w1, so whole 32-bit words are
// added and folded at the end. Returns a value of 16 bits at most.
std::uint32_t sumOfWords(const std::uint8_t *p, std::size_t size)
{
    std::uint64_t sum = 0;
    std::size_t i = 0;
    // Up to 2^32 words of 32 bits fit in 64 bits: fold every 1 GiB.
    const std::size_t foldEvery = std::size_t{1} << 30;
    while (i + 4 <= size)
    {
        const std::size_t end = i + (std::min(size - i, foldEvery) & ~std::size_t{3});
        for (; i < end; i += 4)
            sum += load32(p + i);
        sum = (sum & 0xffffffffu) + (sum >> 32);
    }
    if (i + 2 <= size)
    {
        sum += load16(p + i);
        i += 2;
    }
    if (i < size)
        sum += p[i];
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint32_t>(sum);
}

} // namespace

void ChecksumSum::add(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t part = sumOfWords(data, size);
    // Bytes that start at an odd offset of the file sit in the other half of
    // each word: their sum, byte-swapped, is what they add.
    if (size_ % 2 != 0)
        part = ((part & 0xff) << 8) | (part >> 8);
    sum_ += part;
    size_ += size;
}

std::uint32_t ChecksumSum::finish() const
{
    std::uint64_t sum = sum_;
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + size_);
}

std::uint32_t peChecksum(const std::uint8_t *data, std::size_t size, std::size_t checksumOffset)
{
    // The CheckSum field (at an even offset) counts as zero.
    static const std::uint8_t zero[4] = {};
    ChecksumSum sum;
    if (checksumOffset >= size)
    {
        sum.add(data, size);
    }
    else
    {
        const std::size_t field = std::min<std::size_t>(4, size - checksumOffset);
        sum.add(data, checksumOffset);
        sum.add(zero, field);
        sum.add(data + checksumOffset + field, size - checksumOffset - field);
    }
    return sum.finish();
}

} // namespace skinpack
