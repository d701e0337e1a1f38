#include "installer_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "icon.h"
#include "pack.h"
#include "pe_image.h"
#include "pe_layout.h"
#include "sha256.h"
#include "size_words.h"
#include "skin_rules.h"
#include "stub_policy.h"

namespace skinpack {

// ---- Reading an installer back ----
//
// 1. The head of the file: a Windows program, a 32-bit desktop program, its
//    headers whole, the file as long as its sections.
// 2. Its resources: a skin, and nothing but the skin and the icon; no other
//    section; nothing behind the image but a certificate table.
// 3. Its program code: a known stub's.
// 4. Its file name: the skin's name.
// 5. The installer skinpack makes from that stub, that skin and that icon,
//    compared with the file byte for byte, the skin read in pieces on the
//    way, hashed and summed into the checksum.

namespace {

// A reason the file is not genuine, on its way out of the reader's steps.
class NotGenuineError : public std::exception
{
  public:
    NotGenuineError(VerdictCode code, std::string words) : code_(code), words_(std::move(words))
    {
    }
    VerdictCode code() const
    {
        return code_;
    }
    const std::string &words() const
    {
        return words_;
    }
    const char *what() const noexcept override
    {
        return words_.c_str();
    }

  private:
    VerdictCode code_;
    std::string words_;
};

[[noreturn]] void notGenuine(VerdictCode code, std::string words)
{
    throw NotGenuineError(code, std::move(words));
}

// What every reason but a renamed file's ends with.
const char kDoNotRun[] = ": do not run it; get the installer from the skin's author";

// A certificate table (WIN_CERTIFICATE): its length, revision and type, then
// the signature; it starts on an 8-byte boundary behind the image.
namespace certificate {
constexpr std::size_t kLength = 0;
constexpr std::size_t kRevision = 4;
constexpr std::size_t kType = 6;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint16_t kRevision2 = 0x0200;
constexpr std::uint16_t kTypePkcsSignedData = 0x0002;
constexpr std::uint64_t kAlignment = 8;
} // namespace certificate

// Machine types and subsystems named in the words.
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xaa64;
constexpr std::uint16_t kMagicPe32Plus = 0x020b;
constexpr std::uint16_t kSubsystemWindowsConsole = 3;

// A file name's bytes as the words show them: control bytes as \xNN, so that
// no name can steer a terminal.
std::string shown(const std::string &text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
        {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xf];
        }
        else
        {
            out += c;
        }
    }
    return out;
}

std::string upperAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A resource's name as a file name: printable ASCII as it is, any other unit
// as '?' (which no skin name holds); an id as its number.
std::string nameText(const ResourceId &id)
{
    if (!id.isName)
        return std::to_string(id.id);
    std::string out;
    for (char16_t c : id.name)
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

// Two sizes in words, in bytes when the words would read the same.
std::pair<std::string, std::string> twoSizes(std::uint64_t a, std::uint64_t b)
{
    std::pair<std::string, std::string> words{sizeInWords(a), sizeInWords(b)};
    if (words.first == words.second)
        words = {std::to_string(a) + " bytes", std::to_string(b) + " bytes"};
    return words;
}

// ---- The file, through the source ----

class FileReader
{
  public:
    explicit FileReader(InstallerSource &source) : source_(source), size_(source.size())
    {
        head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kInstallerHeadLimit)));
        fromSource(0, head_.data(), head_.size());
    }

    std::uint64_t size() const
    {
        return size_;
    }
    const std::vector<std::uint8_t> &head() const
    {
        return head_;
    }

    // The `count` bytes at `offset` into `out`, from the head when it holds
    // them. Outside the file they are a reason of their own: the reader's
    // steps check every offset they take from the file before they read.
    void read(std::uint64_t offset, std::uint8_t *out, std::size_t count)
    {
        if (offset > size_ || count > size_ - offset)
            notGenuine(VerdictCode::CutShort,
                       "this installer is cut short: its parts reach past its end" + std::string(kDoNotRun));
        if (count == 0)
            return;
        if (offset + count <= head_.size())
            std::memcpy(out, head_.data() + offset, count);
        else
            fromSource(offset, out, count);
    }

    std::vector<std::uint8_t> bytes(std::uint64_t offset, std::size_t count)
    {
        std::vector<std::uint8_t> out(count);
        read(offset, out.data(), count);
        return out;
    }

  private:
    void fromSource(std::uint64_t offset, std::uint8_t *out, std::size_t count)
    {
        if (count != 0 && !source_.read(offset, out, count))
            notGenuine(VerdictCode::Unreadable, "the file could not be read to its end: check it again when it "
                                                "can be read whole");
    }

    InstallerSource &source_;
    std::uint64_t size_;
    std::vector<std::uint8_t> head_;
};

// ---- 1. A whole 32-bit Windows desktop program ----

// The MZ header and the PE signature it points to. Returns where the COFF
// file header starts.
std::size_t requireWindowsProgram(const std::vector<std::uint8_t> &head)
{
    const std::string notAProgram =
        "this is not a Windows program, so it is no skin installer" + std::string(kDoNotRun);
    if (head.size() < pe::kDosHeaderSize || head[0] != 'M' || head[1] != 'Z')
        notGenuine(VerdictCode::NotAProgram, notAProgram);
    const std::uint32_t peOffset = load32(head.data() + pe::kDosNewHeaderOffset);
    if (peOffset > head.size() || head.size() - peOffset < pe::kSignatureSize ||
        load32(head.data() + peOffset) != pe::kSignature)
        notGenuine(VerdictCode::NotAProgram, notAProgram);
    return std::size_t{peOffset} + pe::kSignatureSize;
}

[[noreturn]] void damagedHeaders()
{
    notGenuine(VerdictCode::Damaged, "this Windows program's headers are damaged or cut short, so it is no installer "
                                     "skinpack made" +
                                         std::string(kDoNotRun));
}

// What the program is, when it is not a 32-bit Windows desktop program
// (every installer is one); empty when it is one.
std::string otherKindOfProgram(const std::vector<std::uint8_t> &head, std::size_t fileHeader)
{
    namespace fh = pe::file_header;
    namespace oh = pe::optional_header;
    const std::size_t optionalHeader = fileHeader + fh::kSize;
    if (optionalHeader + oh::kSubsystem + 2 > head.size())
        damagedHeaders();
    const std::uint16_t machine = load16(head.data() + fileHeader + fh::kMachine);
    const std::uint16_t characteristics = load16(head.data() + fileHeader + fh::kCharacteristics);
    const std::uint16_t magic = load16(head.data() + optionalHeader + oh::kMagic);
    const std::uint16_t subsystem = load16(head.data() + optionalHeader + oh::kSubsystem);
    if (magic == kMagicPe32Plus || machine == kMachineAmd64)
        return "a 64-bit program";
    if (machine == kMachineArm64)
        return "a program for ARM processors";
    if (machine != kMachineI386)
        return "a program for another kind of processor";
    if ((characteristics & kFileDll) != 0)
        return "a library (DLL), not a program";
    if ((characteristics & kFileExecutableImage) == 0)
        return "no finished program";
    if (magic != kMagicPe32)
        damagedHeaders();
    if (subsystem == kSubsystemWindowsConsole)
        return "a console program";
    if (subsystem != kSubsystemWindowsGui)
        return "no desktop program";
    return "";
}

// The program's headers, read from the head of the file.
PeImage readImage(const std::vector<std::uint8_t> &head)
{
    const std::size_t fileHeader = requireWindowsProgram(head);
    const std::string other = otherKindOfProgram(head, fileHeader);
    if (!other.empty())
        notGenuine(VerdictCode::OtherProgram,
                   "this is a Windows program, but no skin installer: it is " + other + std::string(kDoNotRun));
    try
    {
        return PeImage::parseHead(head.data(), head.size());
    }
    catch (const ProblemError &)
    {
        damagedHeaders();
    }
}

// The file holds every byte of its sections.
void requireWhole(const PeImage &image, std::uint64_t fileSize)
{
    const std::uint64_t end = image.endOfSectionData();
    if (end <= fileSize)
        return;
    const auto sizes = twoSizes(fileSize, end);
    notGenuine(VerdictCode::CutShort, "this installer is cut short: it ends after " + sizes.first + " of the " +
                                          sizes.second +
                                          " its parts take (a download that stopped early?): do not run it; "
                                          "download it again, or get it from the skin's author");
}

// ---- 2. A skin, an icon and nothing else ----

std::vector<Resource> readResources(const PeImage &image)
{
    try
    {
        return image.resources();
    }
    catch (const ProblemError &)
    {
        notGenuine(VerdictCode::Damaged, "this Windows program's resources are damaged, so it is no installer "
                                         "skinpack made" +
                                             std::string(kDoNotRun));
    }
}

bool isResource(const Resource &r, std::uint16_t type, std::uint16_t name)
{
    return !r.type.isName && r.type.id == type && !r.name.isName && r.name.id == name && r.language == kIconLanguage;
}

// The first SKIN resource.
const Resource &requireSkinResource(const std::vector<Resource> &resources)
{
    for (const Resource &r : resources)
        if (isSkinType(r.type))
            return r;
    notGenuine(VerdictCode::NoSkin,
               "this Windows program carries no skin, so it is no skin installer" + std::string(kDoNotRun));
}

// A resource that an installer does not carry, in words.
std::string anotherResource(const Resource &r)
{
    if (isSkinType(r.type))
        return r.language == kSkinLanguage ? "another skin, " + describe(r.name)
                                           : "a skin in another language (" + std::to_string(r.language) + ")";
    if (r.type.isName)
        return "a resource of type " + describe(r.type);
    switch (r.type.id)
    {
    case 1:
    case 12:
        return "a cursor";
    case 2:
        return "a picture";
    case kTypeIcon:
        return "another icon";
    case 4:
        return "a menu";
    case 5:
        return "a dialog";
    case 6:
        return "a string table";
    case 10:
        return "raw data";
    case kTypeGroupIcon:
        return "another icon group";
    case 16:
        return "a version resource";
    case 24:
        return "a manifest";
    default:
        return "a resource of type " + std::to_string(r.type.id);
    }
}

[[noreturn]] void carriesMore(const std::string &what)
{
    notGenuine(VerdictCode::MoreThanSkinAndIcon,
               "this installer carries more than a skin and an icon (" + what + ")" + std::string(kDoNotRun));
}

// No resource but the skin, icon group 102 and icon 1, in language 1033.
void requireNoOtherResource(const std::vector<Resource> &resources, const Resource &skin)
{
    bool group = false;
    bool image = false;
    for (const Resource &r : resources)
    {
        bool expected = false;
        if (&r == &skin)
            expected = r.language == kSkinLanguage;
        else if (isResource(r, kTypeGroupIcon, kIconGroupId))
            expected = !std::exchange(group, true);
        else if (isResource(r, kTypeIcon, kIconImageId))
            expected = !std::exchange(image, true);
        if (!expected)
            carriesMore("another resource: " + anotherResource(r));
    }
}

// A known stub, read.
struct Candidate
{
    const KnownStub *known = nullptr;
    Stub stub;
};

std::vector<Candidate> readCandidates(const std::vector<KnownStub> &stubs)
{
    std::vector<Candidate> out;
    for (const KnownStub &known : stubs)
    {
        std::optional<Stub> stub;
        if (!problemOf([&] { stub = analyzeStub(known.data, known.size); }))
            out.push_back(Candidate{&known, std::move(*stub)});
    }
    return out;
}

// The index of the section that holds the resource directory, or -1.
int resourceSectionOf(const PeImage &image)
{
    const DataDirectory dir = image.directory(kDirResource);
    return dir.rva == 0 ? -1 : image.sectionIndexForRva(dir.rva);
}

// True when `s` maps every byte of the non-empty directory `dir`.
bool holdsDirectory(const Section &s, const DataDirectory &dir)
{
    return dir.rva != 0 && dir.rva >= s.virtualAddress &&
           std::uint64_t{dir.rva} + dir.size <= std::uint64_t{s.virtualAddress} + s.mappedSize();
}

// No section behind the resource section but the base relocations, which
// skinpack moves behind it: the stub's sections lie before it, and their
// bytes are its program (step 3).
void requireNoOtherSection(const PeImage &image)
{
    const int found = resourceSectionOf(image);
    if (found < 0)
        return;
    const auto rsrc = static_cast<std::size_t>(found);
    const DataDirectory relocations = image.directory(kDirBaseReloc);
    for (std::size_t i = rsrc + 1; i < image.sections.size(); ++i)
        if (i != rsrc + 1 || !holdsDirectory(image.sections[i], relocations))
            carriesMore("another section, \"" + shown(image.sections[i].name) + "\"");
}

// The bytes behind the image: none, or a certificate table that ends the
// file. Returns whether there is one.
bool requireNothingAppended(const PeImage &image, FileReader &file)
{
    const std::uint64_t end = image.endOfSectionData();
    const DataDirectory security = image.directory(kDirSecurity);
    if (security.rva == 0 && security.size == 0)
    {
        if (file.size() > end)
            carriesMore(sizeInWords(file.size() - end) + " of data appended after the program");
        return false;
    }
    // The security directory entry gives the table's place in the file, not
    // an RVA: behind the image, on an 8-byte boundary, ending the file.
    const std::uint64_t at = security.rva;
    const std::uint64_t tableEnd = at + security.size;
    if (at < end || at - end >= certificate::kAlignment || at % certificate::kAlignment != 0 ||
        tableEnd > file.size() || security.size < certificate::kHeaderSize)
        carriesMore(sizeInWords(file.size() - std::min(end, file.size())) +
                    " of data appended after the program that is not a signature");
    const std::vector<std::uint8_t> gap = file.bytes(end, static_cast<std::size_t>(at - end));
    const std::vector<std::uint8_t> header = file.bytes(at, certificate::kHeaderSize);
    const std::uint32_t length = load32(header.data() + certificate::kLength);
    if (std::any_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b != 0; }) ||
        length < certificate::kHeaderSize || length > security.size ||
        load16(header.data() + certificate::kRevision) != certificate::kRevision2 ||
        load16(header.data() + certificate::kType) != certificate::kTypePkcsSignedData)
        carriesMore(sizeInWords(file.size() - end) + " of data appended after the program that is not a signature");
    if (tableEnd < file.size())
        carriesMore(sizeInWords(file.size() - tableEnd) + " of data appended after its signature");
    return true;
}

// ---- 3. A known stub's program code ----

// The sections of `image` but its resource section.
std::vector<const Section *> sectionsButResources(const PeImage &image, bool keepResources)
{
    const int rsrc = keepResources ? -1 : resourceSectionOf(image);
    std::vector<const Section *> out;
    for (std::size_t i = 0; i < image.sections.size(); ++i)
        if (static_cast<int>(i) != rsrc)
            out.push_back(&image.sections[i]);
    return out;
}

// The installer's sections but its resource section are the stub's, byte for
// byte: the stub's but its resource section, which was rebuilt in place, or
// all of the stub's, when a new resource section was appended.
bool carriesStubCode(const PeImage &image, FileReader &file, const PeImage &stub, bool appended)
{
    const std::vector<const Section *> mine = sectionsButResources(image, false);
    const std::vector<const Section *> theirs = sectionsButResources(stub, appended);
    if (mine.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
    {
        const Section &a = *mine[i];
        const Section &b = *theirs[i];
        if (a.name != b.name || a.virtualSize != b.virtualSize || a.sizeOfRawData != b.sizeOfRawData ||
            a.characteristics != b.characteristics)
            return false;
        const std::vector<std::uint8_t> bytes = file.bytes(a.pointerToRawData, a.sizeOfRawData);
        if (!std::equal(bytes.begin(), bytes.end(), stub.data() + b.pointerToRawData))
            return false;
    }
    return true;
}

// The known stubs whose program code the installer carries.
std::vector<const Candidate *> requireKnownCode(const PeImage &image, FileReader &file,
                                                const std::vector<Candidate> &candidates,
                                                const std::vector<KnownStub> &stubs)
{
    std::vector<const Candidate *> found;
    for (const Candidate &c : candidates)
        if (carriesStubCode(image, file, c.stub.image, false) || carriesStubCode(image, file, c.stub.image, true))
            found.push_back(&c);
    if (found.empty())
        notGenuine(VerdictCode::UnknownStub,
                   "this installer was made by a skinpack this one does not know (newer, or altered): its program "
                   "code differs from that of every skinpack up to version " +
                       (stubs.empty() ? std::string("none") : stubs.back().version) +
                       ". Check it with the newest skinpack, and unless that finds it genuine, do not run it; get "
                       "the installer from the skin's author");
    return found;
}

// ---- 4. The skin's name ----

// The name a skin is packed under: `fileName`'s when the installer's file
// name names it (in any case), else its resource's.
std::string skinNameFor(const std::string &fileName, const std::string &resourceName)
{
    const std::string fromFile = skinNameOfFileName(fileName);
    return !fromFile.empty() && upperAscii(fromFile) == resourceName ? fromFile : resourceName;
}

// The file name names the skin the installer carries, when there is one.
void requireFileNameNamesSkin(const std::string &fileName, const std::string &resourceName)
{
    if (fileName.empty())
        return;
    const std::string fromFile = skinNameOfFileName(fileName);
    const std::string renameTo = "setup [" + shown(resourceName) + "].exe\" (in any case) before you run it";
    if (fromFile.empty())
        notGenuine(VerdictCode::Renamed, "its file name holds no skin name between \"[\" and \"]\", so run as it "
                                         "is, this installer would install nothing. Rename it to \"" +
                                             renameTo);
    if (upperAscii(fromFile) != resourceName)
        notGenuine(VerdictCode::Renamed, "this installer carries the skin \"" + shown(resourceName) +
                                             "\", but its file name names \"" + shown(fromFile) +
                                             "\": run as it is, it would install that skin as \"" + shown(fromFile) +
                                             "\". Rename it back to \"" + renameTo);
}

// ---- 5. The installer skinpack makes, compared ----

[[noreturn]] void notSkinpacks()
{
    notGenuine(VerdictCode::NotSkinpackLayout,
               "this program carries a skin, but it was not made by skinpack: its parts are laid out otherwise (as "
               "a compiler lays out an installer). Do not run it unless you trust where it came from; get the "
               "installer from the skin's author");
}

// The resource `type` / `name` in language 1033 of `resources`, of `size`
// bytes; null when there is none of that size.
const Resource *findIconPart(const std::vector<Resource> &resources, std::uint16_t type, std::uint16_t name,
                             std::size_t size)
{
    for (const Resource &r : resources)
        if (isResource(r, type, name))
            return r.size == size ? &r : nullptr;
    return nullptr;
}

// The installer's icon: the stub's own, or a .ico file made again from the
// icon group and image, as the author gave it (one entry, the image behind
// it).
struct IconOfInstaller
{
    bool own = false;
    std::vector<std::uint8_t> ico;
};

IconOfInstaller iconOf(const std::vector<Resource> &resources, FileReader &file, const Stub &stub)
{
    const Resource *group = findIconPart(resources, kTypeGroupIcon, kIconGroupId, kIconGroupSize);
    const Resource *image = findIconPart(resources, kTypeIcon, kIconImageId, kIconImageSize);
    if (group == nullptr || image == nullptr)
        notSkinpacks();
    const std::vector<std::uint8_t> groupBytes = file.bytes(group->fileOffset, group->size);
    const std::vector<std::uint8_t> imageBytes = file.bytes(image->fileOffset, image->size);
    const Resource *stubGroup = findIconPart(stub.resources, kTypeGroupIcon, kIconGroupId, kIconGroupSize);
    const Resource *stubImage = findIconPart(stub.resources, kTypeIcon, kIconImageId, kIconImageSize);
    if (stubGroup != nullptr && stubImage != nullptr &&
        std::equal(groupBytes.begin(), groupBytes.end(), stubGroup->data) &&
        std::equal(imageBytes.begin(), imageBytes.end(), stubImage->data))
        return IconOfInstaller{};

    // The .ico file: the group's header and its one entry with the image's
    // offset in the file where the group has the image's id.
    namespace ig = pe::icon_group;
    constexpr std::size_t kIcoEntrySize = 16;
    constexpr std::size_t kImageAt = ig::kHeaderSize + kIcoEntrySize;
    IconOfInstaller icon;
    icon.own = true;
    icon.ico.assign(kImageAt, 0);
    std::copy(groupBytes.begin(), groupBytes.begin() + pe::iconGroupEntryAt(0) + ig::kEntryId, icon.ico.begin());
    store32(icon.ico.data() + pe::iconGroupEntryAt(0) + ig::kEntryId, static_cast<std::uint32_t>(kImageAt));
    icon.ico.insert(icon.ico.end(), imageBytes.begin(), imageBytes.end());
    return icon;
}

// The file's bytes from `offset` equal `expected`, but for the bytes
// `skip` holds true for (counted from `offset`).
template <class Skip>
bool sameBytes(FileReader &file, std::uint64_t offset, const std::vector<std::uint8_t> &expected, const Skip &skip)
{
    std::vector<std::uint8_t> piece;
    for (std::size_t done = 0; done < expected.size();)
    {
        const std::size_t count = std::min(expected.size() - done, kSkinPieceSize);
        piece.resize(count);
        file.read(offset + done, piece.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            if (piece[i] != expected[done + i] && !skip(done + i))
                return false;
        done += count;
    }
    return true;
}

// The skin read from the file: hashed, summed into the checksum and handed
// to `sink` (when there is one), in pieces.
struct SkinRead
{
    std::string sha256;
    bool sinkFailed = false;
};

SkinRead readSkin(FileReader &file, std::uint64_t offset, std::uint64_t size, ChecksumSum *checksum, SkinSink *sink)
{
    Sha256 hash;
    SkinRead read;
    std::vector<std::uint8_t> piece;
    for (std::uint64_t done = 0; done < size;)
    {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kSkinPieceSize));
        piece.resize(count);
        file.read(offset + done, piece.data(), count);
        hash.add(piece.data(), count);
        if (checksum != nullptr)
            checksum->add(piece.data(), count);
        if (sink != nullptr && !read.sinkFailed && !sink->write(ByteView{piece.data(), count}))
        {
            read.sinkFailed = true;
            return read;
        }
        done += count;
    }
    read.sha256 = toHex(hash.finish());
    return read;
}

// What one reading of a file found.
struct Examined
{
    Verdict verdict;
    std::optional<Resource> skin; // its SKIN resource, once found
    std::string packedName;       // the name the skin was packed under
    bool skinRead = false;        // the skin went to the sink
    bool sinkFailed = false;      // ... and the sink failed
    std::string extractName;      // the name it is extracted under
    std::string refusal;          // why it is not extracted, when it is not
    std::string unreadable;       // the file could not be read while it was extracted
};

// Where the parts of the installer lie in the file.
struct Comparison
{
    const PeImage &image;
    const Resource &skin;
    const std::vector<Resource> &resources;
    bool isSigned;
};

// Compares the file with the installer `candidate`'s stub makes of its skin
// and icon, named `name`. False when the head differs (the skin was not
// read); throws the reason when the rest differs.
bool compareWith(FileReader &file, const Comparison &parts, const Candidate &candidate, const std::string &name,
                 SkinSink *sink, Examined &examined)
{
    const IconOfInstaller icon = iconOf(parts.resources, file, candidate.stub);
    std::optional<IconFile> iconFile;
    if (icon.own)
        iconFile = IconFile{icon.ico.data(), icon.ico.size()};
    const FrameResult framed =
        frameInstaller(candidate.known->data, candidate.known->size, name, parts.skin.size, {}, iconFile);
    if (framed.problem)
        notSkinpacks();
    const InstallerFrame &frame = framed.frame;
    const std::uint64_t imageEnd = parts.image.endOfSectionData();
    if (frame.head.size() + frame.skinSize + frame.tail.size() != imageEnd)
        return false;
    // Set aside: the checksum, and a signature's directory entry.
    const std::size_t security = parts.image.offsets.dataDirectories + kDirSecurity * pe::data_directory::kEntrySize;
    const auto setAside = [&](std::size_t at) {
        return (at >= frame.checksumOffset && at < frame.checksumOffset + 4) ||
               (parts.isSigned && at >= security && at < security + pe::data_directory::kEntrySize);
    };
    if (!sameBytes(file, 0, frame.head, setAside))
        return false;

    examined.verdict.version = candidate.known->version;
    examined.verdict.ownIcon = icon.own;
    ChecksumSum checksum;
    checksum.add(frame.head.data(), frame.head.size());
    const SkinRead skin = readSkin(file, frame.head.size(), frame.skinSize, &checksum, sink);
    examined.skinRead = sink != nullptr;
    examined.sinkFailed = skin.sinkFailed;
    if (skin.sinkFailed)
        return true;
    examined.verdict.skinSha256 = skin.sha256;
    const auto nothing = [](std::size_t) { return false; };
    if (!sameBytes(file, frame.head.size() + frame.skinSize, frame.tail, nothing))
        notSkinpacks();
    checksum.add(frame.tail.data(), frame.tail.size());
    // A signing tool sums the signed file: a signature sets the checksum
    // aside with it.
    if (!parts.isSigned && checksum.finish() != parts.image.checksum)
        notGenuine(VerdictCode::ChecksumMismatch, "the bytes of this installer do not match its checksum: its skin "
                                                  "was changed after it was made" +
                                                      std::string(kDoNotRun));
    return true;
}

// Steps 2 to 5, once the program's headers are read.
void examineProgram(FileReader &file, const PeImage &image, const std::string &fileName,
                    const std::vector<KnownStub> &stubs, SkinSink *sink, Examined &examined)
{
    Verdict &verdict = examined.verdict;
    const std::vector<Resource> resources = readResources(image);
    const Resource &skin = requireSkinResource(resources);
    examined.skin = skin;
    examined.packedName = nameText(skin.name);
    verdict.skinName = skinNameFor(fileName, examined.packedName);
    verdict.skinSize = skin.size;
    verdict.skinOffset = skin.fileOffset;

    const std::vector<Candidate> candidates = readCandidates(stubs);
    requireNoOtherResource(resources, skin);
    requireNoOtherSection(image);
    verdict.isSigned = requireNothingAppended(image, file);
    const std::vector<const Candidate *> carried = requireKnownCode(image, file, candidates, stubs);
    verdict.version = carried.front()->known->version;
    requireFileNameNamesSkin(fileName, examined.packedName);

    const Comparison parts{image, skin, resources, verdict.isSigned};
    for (const Candidate *candidate : carried)
        if (compareWith(file, parts, *candidate, verdict.skinName, sink, examined))
            return;
    notSkinpacks();
}

// The skin's bytes to `sink`, when `examined` found a skin that did not go
// there while it was compared, and a name to write it under.
void extractFound(FileReader &file, SkinSink &sink, Examined &examined)
{
    const Verdict &verdict = examined.verdict;
    examined.extractName = verdict.code == VerdictCode::Renamed ? examined.packedName : verdict.skinName;
    if (checkSkinName(examined.extractName))
    {
        examined.refusal = "the skin in this file is named \"" + shown(examined.extractName) +
                           "\", which no skin file can be named, so skinpack did not make it" + kDoNotRun;
        return;
    }
    if (examined.skinRead)
        return;
    examined.skinRead = true;
    examined.sinkFailed = readSkin(file, examined.skin->fileOffset, examined.skin->size, nullptr, &sink).sinkFailed;
}

// The verdict on the file `source` holds, and with a `sink` its skin
// extracted.
Examined examine(InstallerSource &source, const std::string &fileName, const std::vector<KnownStub> &stubs,
                 SkinSink *sink)
{
    Examined examined;
    std::optional<FileReader> file;
    try
    {
        file.emplace(source);
        const PeImage image = readImage(file->head());
        requireWhole(image, file->size());
        examineProgram(*file, image, fileName, stubs, sink, examined);
    }
    catch (const NotGenuineError &e)
    {
        examined.verdict.code = e.code();
        examined.verdict.words = e.words();
    }
    catch (const ProblemError &)
    {
        // The steps catch the reader's problems where they read; one that
        // reaches here is an image they did not expect.
        examined.verdict.code = VerdictCode::Damaged;
        examined.verdict.words =
            "this Windows program is damaged, so it is no installer skinpack made" + std::string(kDoNotRun);
        examined.skin.reset();
    }
    if (sink == nullptr || !examined.skin || examined.verdict.code == VerdictCode::Unreadable)
        return examined;
    try
    {
        extractFound(*file, *sink, examined);
    }
    catch (const NotGenuineError &e)
    {
        examined.unreadable = e.words();
    }
    return examined;
}

// The installer held in memory.
class MemorySource : public InstallerSource
{
  public:
    MemorySource(const std::uint8_t *data, std::size_t size) : data_(data), size_(data == nullptr ? 0 : size)
    {
    }
    std::uint64_t size() const override
    {
        return size_;
    }
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t count) override
    {
        if (offset > size_ || count > size_ - offset)
            return false;
        std::memcpy(out, data_ + offset, count);
        return true;
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
};

// The skin into memory.
class MemorySink : public SkinSink
{
  public:
    explicit MemorySink(std::vector<std::uint8_t> &out) : out_(out)
    {
    }
    bool write(ByteView piece) override
    {
        out_.insert(out_.end(), piece.data, piece.data + piece.size);
        return true;
    }

  private:
    std::vector<std::uint8_t> &out_;
};

} // namespace

std::string skinNameOfFileName(const std::string &fileName)
{
    const std::size_t folder = fileName.find_last_of("/\\");
    const std::string name = folder == std::string::npos ? fileName : fileName.substr(folder + 1);
    const std::size_t open = name.rfind('[');
    const std::size_t close = name.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1)
        return "";
    return name.substr(open + 1, close - open - 1);
}

Verdict verifyInstaller(InstallerSource &source, const std::string &fileName, const std::vector<KnownStub> &stubs)
{
    return examine(source, fileName, stubs, nullptr).verdict;
}

Verdict verifyInstaller(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                        const std::vector<KnownStub> &stubs)
{
    MemorySource source(data, size);
    return verifyInstaller(source, fileName, stubs);
}

ExtractResult extractSkin(InstallerSource &source, const std::string &fileName, const std::vector<KnownStub> &stubs,
                          SkinSink &sink)
{
    Examined examined = examine(source, fileName, stubs, &sink);
    ExtractResult result;
    result.verdict = std::move(examined.verdict);
    if (result.verdict.code == VerdictCode::Unreadable || !examined.unreadable.empty())
    {
        result.outcome = ExtractOutcome::Unreadable;
        result.words = examined.unreadable.empty() ? result.verdict.words : examined.unreadable;
    }
    else if (!examined.skin || !examined.refusal.empty())
    {
        result.outcome = ExtractOutcome::Refused;
        result.words = examined.skin ? examined.refusal : result.verdict.words;
    }
    else if (examined.sinkFailed)
    {
        result.outcome = ExtractOutcome::WriteFailed;
    }
    else
    {
        result.outcome = ExtractOutcome::Extracted;
        result.name = examined.extractName;
    }
    return result;
}

ExtractedSkin extractSkin(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                          const std::vector<KnownStub> &stubs)
{
    ExtractedSkin extracted;
    MemorySource source(data, size);
    MemorySink sink(extracted.bytes);
    extracted.result = extractSkin(source, fileName, stubs, sink);
    if (extracted.result.outcome != ExtractOutcome::Extracted)
        extracted.bytes.clear();
    return extracted;
}

} // namespace skinpack
