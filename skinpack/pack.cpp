/*
 * Builds an installer from a PE stub and one skin by adding a SKIN resource, named after the skin
 * in upper case, to the stub's resources. checkSkinName, checkSkin and checkStub run the build's
 * own checks without building anything. layOutInstaller either grows the stub's resource section
 * where it lies, when choosePlan allows, or appends a new .rsrc section. It then cuts the result
 * at the skin's bytes into an InstallerFrame, which writeInstaller fills in. problemOf turns a
 * thrown ProblemError into a returned Problem, so the public functions report refusals as values.
 */
#include "pack.h"

#include <algorithm>
#include <cstring>

#include "installer_writer.h"
#include "pe_image.h"
#include "resource_section.h"

namespace skinpack {

namespace {

constexpr std::uint32_t kPageSize = 4096;

std::uint64_t alignUp(std::uint64_t v, std::uint32_t alignment)
{
    // The alignment must be a power of two, so that alignment - 1 is a mask of the low bits. For
    // example, alignUp(5000, 4096) gives 8192, and alignUp(4096, 4096) stays 4096.
    return (v + alignment - 1) & ~std::uint64_t{alignment - 1};
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const std::u16string &a, const char *b)
{
    // Only ASCII letters are folded, on both sides, so a non-ASCII character matches only itself.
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

// The parsed stub together with the resources it already carries; layOutInstaller copies both and
// adds the skin's resource to the list.
struct Stub
{
    PeImage image;
    std::vector<Resource> resources;
};

Stub analyzeStub(const std::uint8_t *data, std::size_t size)
{
    Stub stub{PeImage::parse(data, size), {}};
    const DataDirectory security = stub.image.directory(kDirSecurity);
    // Either field of the security directory being non-zero counts as a certificate table.
    if (security.rva != 0 || security.size != 0)
        raiseProblem(ProblemCode::StubSigned, Culprit::Stub,
                     "the stub is signed (it has a certificate table); adding a resource would break "
                     "the signature: use an unsigned stub and sign the installers afterwards");
    stub.resources = stub.image.resources();
    // Only named types are checked, in any letter case; a numeric type id never matches.
    for (const Resource &r : stub.resources)
        if (r.type.isName && equalsIgnoringCase(r.type.name, "SKIN"))
            raiseProblem(ProblemCode::StubCarriesSkin, Culprit::Stub,
                         "the stub already carries a SKIN resource (" + describe(r.name) +
                             "): use a stub without a skin");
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
    // Only COM1 to COM9 and LPT1 to LPT9 match: "COM0" fails the digit test and "COM10" fails the
    // length test. After folding, "com1.txt  " becomes "COM1" and "Con .x" becomes "CON", so both
    // match.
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
    std::size_t at = 0;
    // Each block is an 8-byte header, holding the page RVA and the block size, followed by 16-bit
    // entries whose top 4 bits are the type. A 12-byte block therefore holds two entries, at at +
    // 8 and at + 10.
    while (at + 8 <= dir.size)
    {
        const std::uint32_t page = load32(p + at);
        const std::uint32_t blockSize = load32(p + at + 4);
        // A block size under 8 would never advance `at`, and a size past the directory's end would
        // read beyond it; both end the walk as malformed.
        if (blockSize < 8 || blockSize > dir.size - at)
            raiseMalformedStub("malformed base relocations");
        if (page >= rva)
            for (std::size_t e = at + 8; e + 2 <= at + blockSize; e += 2)
                if ((load16(p + e) >> 12) != 0) // type 0 is padding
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
    // The end is summed in 64 bits so that rva + size cannot wrap past 2^32.
    const std::uint64_t end = std::uint64_t{dir.rva} + dir.size;
    return end <= std::uint64_t{s.virtualAddress} + s.mappedSize();
}

// With inPlace false, layOutInstaller appends a new section and rsrcIndex is unused.
struct Plan
{
    bool inPlace = false;
    std::size_t rsrcIndex = 0;
};

Plan choosePlan(const PeImage &image)
{
    Plan plan;
    const DataDirectory res = image.directory(kDirResource);
    if (res.rva == 0)
        return plan;
    // Growing in place is allowed only if the resource directory starts exactly at the start of a
    // section that has raw data. Otherwise, the default plan appends a section.
    const int found = image.sectionIndexForRva(res.rva);
    if (found < 0)
        return plan;
    const std::size_t index = static_cast<std::size_t>(found);
    const Section &rsrc = image.sections[index];
    if (rsrc.virtualAddress != res.rva || rsrc.sizeOfRawData == 0)
        return plan;
    // Every section behind it must be the base relocation section.
    const DataDirectory reloc = image.directory(kDirBaseReloc);
    for (std::size_t i = index + 1; i < image.sections.size(); ++i)
    {
        const Section &s = image.sections[i];
        // Every later section must hold the whole relocation directory and keep its raw data after
        // the resource section's. Only then can shifting them by one amount leave everything
        // consistent.
        if (!holdsRange(s, reloc))
            return plan;
        if (s.sizeOfRawData != 0 && s.pointerToRawData < rsrc.pointerToRawData + rsrc.sizeOfRawData)
            return plan;
    }
    // No other section's raw data behind it, and no other data directory
    // pointing into or behind it.
    for (std::size_t i = 0; i < index; ++i)
    {
        const Section &s = image.sections[i];
        if (s.sizeOfRawData != 0 && s.pointerToRawData > rsrc.pointerToRawData)
            return plan;
    }
    for (std::size_t d = 0; d < image.directories.size(); ++d)
    {
        if (d == kDirResource || d == kDirSecurity || d == kDirBaseReloc)
            continue;
        // Directories with RVA 0 pass, as 0 is below any section's address. A directory at or
        // behind the resource section would need its RVA moved, which the in-place layout does not
        // do.
        if (image.directories[d].rva >= rsrc.virtualAddress)
            return plan;
    }
    // Relocations into moving pages would need their entries rewritten, which is not done; such a
    // stub gets a new section instead.
    if (relocationsReachPast(image, rsrc.virtualAddress))
        return plan;
    plan.inPlace = true;
    plan.rsrcIndex = index;
    return plan;
}

void writeSectionHeader(std::uint8_t *out, const PeImage &image, std::size_t index, const Section &s)
{
    // Section headers are 40 bytes each. Only the size and position fields are rewritten, at
    // offsets 8, 12, 16 and 20, so names and characteristics are kept.
    std::uint8_t *h = out + image.offsets.sectionTable + 40 * index;
    store32(h + 8, s.virtualSize);
    store32(h + 12, s.virtualAddress);
    store32(h + 16, s.sizeOfRawData);
    store32(h + 20, s.pointerToRawData);
}

std::uint32_t checked32(std::int64_t v, const char *what)
{
    // Values outside 0 to 0xffffffff refuse the stub, naming the field in the message.
    if (v < 0 || v > 0xffffffffLL)
        raiseMalformedStub(std::string(what) + " out of range");
    return static_cast<std::uint32_t>(v);
}

void requireSkinName(const std::string &name)
{
    const auto refuse = [](ProblemCode code, const std::string &words) { raiseProblem(code, Culprit::Skin, words); };
    // The rules run in this order, and the first one broken is the one reported. For example,
    // "a[b" stops at the bracket, and "#1" passes every rule up to the leading '#'. The empty
    // check comes first because name.back() and name[0] below need at least one character.
    if (name.empty())
        refuse(ProblemCode::SkinNameEmpty, "the skin file name is empty");
    if (name.size() > kMaxSkinNameLength)
        refuse(ProblemCode::SkinNameTooLong,
               "the skin file name is " + std::to_string(name.size()) + " characters long; at most " +
                   std::to_string(kMaxSkinNameLength) +
                   " fit in the installed path \"C:\\Program Files\\Orvanta\\ov-skins\\<name>\" (259 characters)");
    for (char c : name)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            refuse(ProblemCode::SkinNameControlCharacter,
                   "the skin file name holds a control character (code " + std::to_string(u) + ")");
        if (u >= 0x80)
            refuse(ProblemCode::SkinNameNotAscii,
                   "the skin file name holds a non-ASCII byte; only ASCII names are supported");
        if (std::strchr("\\/:*?\"<>|", c) != nullptr)
            refuse(ProblemCode::SkinNameForbiddenCharacter,
                   std::string("the skin file name holds '") + c + "', which Windows does not allow in a file name");
        // The installer's file name is "setup [<name>].exe", so a '[' inside the name would be
        // read as the one before it.
        if (c == '[')
            refuse(ProblemCode::SkinNameOpenBracket,
                   "the skin file name holds '[', which the installer cannot tell from the '[' before the name");
    }
    if (name.back() == '.' || name.back() == ' ')
        refuse(ProblemCode::SkinNameTrailingDotOrSpace, std::string("the skin file name ends in a ") +
                                                            (name.back() == '.' ? "dot" : "space") +
                                                            ", which Windows drops");
    if (isReservedDeviceName(name))
        refuse(ProblemCode::SkinNameDeviceName, "the skin file name is a reserved Windows device name");
    if (name[0] == '#')
        refuse(ProblemCode::SkinNameLeadingHash,
               "the skin file name starts with '#', which Windows reads as a numeric resource id");
}

void requireSkinSize(std::uint64_t size, const PackLimits &limits)
{
    // A size of exactly limits.maxSkinSize is accepted.
    if (size == 0)
        raiseProblem(ProblemCode::SkinEmpty, Culprit::Skin, "the skin file is empty");
    if (size > limits.maxSkinSize)
        raiseProblem(ProblemCode::SkinTooLarge, Culprit::Skin,
                     "the skin file is " + std::to_string(size) + " bytes; the limit is " +
                         std::to_string(limits.maxSkinSize) + " bytes");
}

// The problem `step` throws, if any.
template <class Step> std::optional<Problem> problemOf(const Step &step)
{
    // Only ProblemError is caught; any other exception passes on to the caller.
    try
    {
        step();
        return std::nullopt;
    }
    catch (const ProblemError &e)
    {
        return e.problem();
    }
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
    // For example, "blue" gives "setup [blue].exe".
    return "setup [" + skinName + "].exe";
}

std::u16string skinResourceName(const std::string &skinName)
{
    // Each byte becomes one char16_t after ASCII upper-casing, so "Blue.skn" becomes u"BLUE.SKN".
    // Names that pass requireSkinName are ASCII, so the mapping is one to one.
    std::u16string out;
    for (char c : skinName)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(upperAscii(c))));
    return out;
}

namespace {

InstallerFrame layOutInstaller(const std::uint8_t *stubData, std::size_t stubSize, const std::string &skinName,
                               std::uint64_t skinSize, const PackLimits &limits)
{
    requireSkinName(skinName);
    requireSkinSize(skinSize, limits);

    Stub stub = analyzeStub(stubData, stubSize);
    const PeImage &image = stub.image;
    {
        Resource skinResource;
        skinResource.type = ResourceId::fromName(u"SKIN");
        skinResource.name = ResourceId::fromName(skinResourceName(skinName));
        skinResource.language = kSkinLanguage;
        skinResource.codePage = kSkinCodePage;
        skinResource.data = nullptr; // left out: the writer adds the skin's bytes
        skinResource.size = static_cast<std::size_t>(skinSize);
        std::vector<Resource> all = stub.resources;
        all.push_back(skinResource);
        const ResourceSection section(std::move(all));
        // The skin's offset inside the new section; added to rsrcOffset below, it is where the
        // frame is cut into head and tail.
        const std::size_t skinBlob = section.blobOffset(skinResource.type, skinResource.name, kSkinLanguage);
        const std::size_t skinBytes = skinResource.size;

        const Plan plan = choosePlan(image);
        // The resource section starts on a page boundary of the file, so that
        // a loader can map its pages straight from the file. (Wine reads a
        // section that does not into memory whole when the process starts,
        // which for a large skin costs about as much as installing it.)
        const std::uint32_t dataAlignment = std::max(image.fileAlignment, kPageSize);
        // The section's raw size on disk is rounded only to the file alignment, while its start is
        // rounded to dataAlignment.
        const std::uint64_t newRaw = alignUp(section.size(), image.fileAlignment);
        std::vector<Section> sections = image.sections;
        std::vector<std::uint8_t> out;
        std::uint32_t rsrcRva = 0;
        std::size_t rsrcOffset = 0;
        std::int64_t initializedDelta = 0;
        std::int64_t symbolShift = 0;
        std::size_t symbolFrom = 0;
        std::int64_t relocShift = 0;

        if (plan.inPlace)
        {
            Section &rsrc = sections[plan.rsrcIndex];
            const std::size_t oldOffset = rsrc.pointerToRawData;
            const std::size_t oldEnd = oldOffset + rsrc.sizeOfRawData;
            // Worked case: oldOffset 0x3400, raw size 0x800, file alignment 0x200 and a section
            // size of 0x10100. These give newOffset 0x4000, newRaw 0x10200, growth 0xFA00 and
            // fileShift 0x10600. The old end 0x3C00 thus moves to 0x14200, the new section's end.
            const std::uint64_t newOffset = alignUp(oldOffset, dataAlignment);
            const std::int64_t growth = static_cast<std::int64_t>(newRaw) - rsrc.sizeOfRawData;
            const std::int64_t fileShift = static_cast<std::int64_t>(newOffset - oldOffset) + growth;
            if ((rsrc.characteristics & kScnCntInitializedData) != 0)
                initializedDelta = growth;
            rsrc.pointerToRawData = checked32(static_cast<std::int64_t>(newOffset), "resource section offset");
            rsrc.virtualSize = checked32(static_cast<std::int64_t>(section.size()), "resource section size");
            rsrc.sizeOfRawData = checked32(static_cast<std::int64_t>(newRaw), "resource section size");
            // The first later section is placed at the next section-aligned address after the
            // grown section. All later sections then move by that same relocShift, which keeps
            // their spacing.
            std::uint64_t nextVa =
                alignUp(std::uint64_t{rsrc.virtualAddress} + rsrc.virtualSize, image.sectionAlignment);
            for (std::size_t i = plan.rsrcIndex + 1; i < sections.size(); ++i)
            {
                Section &s = sections[i];
                if (i == plan.rsrcIndex + 1)
                    relocShift = static_cast<std::int64_t>(nextVa) - s.virtualAddress;
                s.virtualAddress = checked32(static_cast<std::int64_t>(s.virtualAddress) + relocShift, "section RVA");
                if (s.sizeOfRawData != 0)
                    s.pointerToRawData =
                        checked32(static_cast<std::int64_t>(s.pointerToRawData) + fileShift, "section offset");
            }
            rsrcRva = rsrc.virtualAddress;
            rsrcOffset = rsrc.pointerToRawData;
            symbolFrom = oldEnd;
            symbolShift = fileShift;

            const std::size_t tail = stubSize - oldEnd;
            // The buffer is the whole installer minus the skin's bytes. Bytes between oldOffset
            // and newOffset, and any padding, stay zero. The stub's bytes after the old section,
            // such as relocations or an appended tail, go where they belong once the skin is
            // counted back in.
            out.assign(rsrcOffset + static_cast<std::size_t>(newRaw) - skinBytes + tail, 0);
            std::memcpy(out.data(), stubData, oldOffset);
            std::memcpy(out.data() + rsrcOffset + newRaw - skinBytes, stubData + oldEnd, tail);
        }
        else
        {
            const std::size_t n = sections.size();
            const std::size_t header = image.offsets.sectionTable + 40 * n;
            // A new 40-byte header must fit inside SizeOfHeaders, in bytes that are all zero, so
            // that nothing in the headers is overwritten.
            if (header + 40 > image.sizeOfHeaders ||
                std::any_of(stubData + header, stubData + header + 40, [](std::uint8_t b) { return b != 0; }))
                raiseMalformedStub("its resource section cannot grow in place and there is no room for another "
                                   "section header");
            const std::size_t dataEnd = image.endOfSectionData();
            const std::uint64_t rawStart = alignUp(dataEnd, dataAlignment);
            Section s;
            s.name = ".rsrc";
            // The new section is mapped at the stub's old SizeOfImage, behind every existing
            // section.
            s.virtualAddress = image.sizeOfImage;
            s.virtualSize = checked32(static_cast<std::int64_t>(section.size()), "resource section size");
            s.sizeOfRawData = checked32(static_cast<std::int64_t>(newRaw), "resource section size");
            s.pointerToRawData = checked32(static_cast<std::int64_t>(rawStart), "resource section offset");
            s.characteristics = kScnCntInitializedData | kScnMemRead;
            sections.push_back(s);
            initializedDelta = static_cast<std::int64_t>(newRaw);
            rsrcRva = s.virtualAddress;
            rsrcOffset = s.pointerToRawData;
            symbolFrom = dataEnd;
            // Everything the stub held after its last section's data is moved behind the new
            // section. For example, it could be a symbol table or appended bytes.
            symbolShift = static_cast<std::int64_t>(rawStart + newRaw - dataEnd);

            const std::size_t tail = stubSize - dataEnd;
            out.assign(static_cast<std::size_t>(rawStart + newRaw) - skinBytes + tail, 0);
            std::memcpy(out.data(), stubData, dataEnd);
            std::memcpy(out.data() + rawStart + newRaw - skinBytes, stubData + dataEnd, tail);

            std::uint8_t *h = out.data() + header;
            // ".rsrc" fills five bytes; the other three name bytes are already zero, as checked
            // above.
            std::copy(s.name.begin(), s.name.end(), h); // 8 bytes at most, no terminator
            store32(h + 36, s.characteristics);
            store16(out.data() + image.offsets.numberOfSections, static_cast<std::uint16_t>(n + 1));
        }

        const Section &last = sections.back();
        // The image size comes from the last section, which is either the moved relocation
        // section, the grown resource section or the appended one.
        const std::uint64_t sizeOfImage =
            alignUp(std::uint64_t{last.virtualAddress} + last.mappedSize(), image.sectionAlignment);
        if (sizeOfImage > kMaxImageSize)
            raiseProblem(ProblemCode::ImageTooLarge, Culprit::Skin,
                         "the installer image would be " + std::to_string(sizeOfImage) + " bytes; the limit is " +
                             std::to_string(kMaxImageSize));

        section.write(rsrcRva, out.data() + rsrcOffset);
        for (std::size_t i = 0; i < sections.size(); ++i)
            writeSectionHeader(out.data(), image, i, sections[i]);

        std::uint8_t *o = out.data();
        store32(o + image.offsets.sizeOfImage, static_cast<std::uint32_t>(sizeOfImage));
        // The change is zero when the grown section is not marked as initialized data; an appended
        // section counts in full.
        store32(o + image.offsets.sizeOfInitializedData,
                checked32(static_cast<std::int64_t>(image.sizeOfInitializedData) + initializedDelta,
                          "SizeOfInitializedData"));
        // Data directory entries are 8 bytes each: an RVA and then a size.
        store32(o + image.offsets.dataDirectories + 8 * kDirResource, rsrcRva);
        store32(o + image.offsets.dataDirectories + 8 * kDirResource + 4, static_cast<std::uint32_t>(section.size()));
        const DataDirectory reloc = image.directory(kDirBaseReloc);
        if (relocShift != 0 && reloc.rva != 0)
            store32(o + image.offsets.dataDirectories + 8 * kDirBaseReloc,
                    checked32(static_cast<std::int64_t>(reloc.rva) + relocShift, "base relocation RVA"));
        if (image.pointerToSymbolTable != 0 && image.pointerToSymbolTable >= symbolFrom)
            store32(
                o + image.offsets.pointerToSymbolTable,
                checked32(static_cast<std::int64_t>(image.pointerToSymbolTable) + symbolShift, "PointerToSymbolTable"));
        // Zeroed here so that writeInstaller sums the bytes with a zero field, then stores the sum
        // over it.
        store32(o + image.offsets.checksum, 0);

        InstallerFrame frame;
        const std::size_t skinAt = rsrcOffset + skinBlob;
        // The head ends where the skin's bytes belong and the tail starts there. The skin is not
        // in memory while the frame is built.
        frame.head.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skinAt));
        frame.skinSize = skinSize;
        frame.tail.assign(out.begin() + static_cast<std::ptrdiff_t>(skinAt), out.end());
        frame.checksumOffset = image.offsets.checksum;
        return frame;
    }
}

} // namespace

FrameResult frameInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                           std::uint64_t skinSize, const PackLimits &limits)
{
    FrameResult result;
    // When a problem is raised, result.frame stays default-constructed.
    result.problem = problemOf([&] { result.frame = layOutInstaller(stub, stubSize, skinName, skinSize, limits); });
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
    // Hands over the whole skin on the first call and an empty piece on the next, which copySkin
    // takes as the end.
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
    // The offset must fall within bytes already appended. The checksum offset lies in the head,
    // which is written first.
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
                         const std::uint8_t *skin, std::size_t skinSize, const PackLimits &limits)
{
    PackResult result;
    FrameResult framed = frameInstaller(stub, stubSize, skinName, skinSize, limits);
    if (!framed.problem)
    {
        const InstallerFrame &frame = framed.frame;
        // The exact final size is known from the frame, so the vector grows only once.
        result.installer.reserve(frame.head.size() + skinSize + frame.tail.size());
        MemoryStreams streams(ByteView{skin, skinSize}, result.installer);
        framed.problem = writeInstaller(frame, streams);
    }
    // On any problem the installer is cleared, so a result holds either a complete installer or a
    // problem, never both.
    if (framed.problem)
    {
        result.installer.clear();
        result.problem = std::move(framed.problem);
    }
    return result;
}

} // namespace skinpack
