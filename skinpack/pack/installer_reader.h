// Reading an installer back: whether it is genuine, byte for byte what
// skinpack makes from the skin it carries (and its icon) with a stub this
// skinpack knows, and the skin it carries.
//
// The same stub, skin and icon always give the same installer, so the
// reader takes the skin and the icon out of the file, frames them again
// with each known stub (frameInstaller) and compares. Before that it looks
// for the first reason the file is not genuine, in this order: not a
// Windows program; not a skin installer (no SKIN resource); more than a
// skin and an icon (another resource, another section, data appended after
// the image that is not a certificate table); code that differs from every
// known stub; a skin name in the file name that differs from the one the
// skin was packed under; a layout that is not skinpack's; a skin whose
// bytes do not match the checksum. Each reason says in words what to do.
//
// An Authenticode signature is set aside: the certificate table behind the
// image, its data directory entry and the checksum, which a signing tool
// computes over the signed file. Windows checks the signature itself; the
// reader only takes it out of the comparison.
//
// The file is read through InstallerSource, at the offsets the reader asks
// for: its head (up to kInstallerHeadLimit bytes) once, the skin in pieces
// of kSkinPieceSize, the rest in small reads. An installer of a gigabyte is
// verified and extracted in a few MiB of memory. The reader never reads
// outside the file and throws nothing out of its calls.
#ifndef SKINPACK_INSTALLER_READER_H
#define SKINPACK_INSTALLER_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer_writer.h"
#include "known_stubs.h"

namespace skinpack {

// The bytes read at once from the start of the file: the headers, the
// resource directory and the stub's sections of an installer skinpack makes
// lie in them.
constexpr std::size_t kInstallerHeadLimit = std::size_t{1} << 20;

// The skin is read in pieces of this size.
constexpr std::size_t kSkinPieceSize = std::size_t{256} << 10;

// Where the installer's bytes come from: any of them, by offset.
class InstallerSource
{
  public:
    InstallerSource() = default;
    InstallerSource(const InstallerSource &) = delete;
    InstallerSource &operator=(const InstallerSource &) = delete;
    virtual ~InstallerSource() = default;

    // The file's size in bytes.
    virtual std::uint64_t size() const = 0;

    // Reads the `count` bytes at `offset` into `out`; the reader asks only
    // for bytes inside size(). False when they could not be read.
    virtual bool read(std::uint64_t offset, std::uint8_t *out, std::size_t count) = 0;
};

// Where an extracted skin goes, piece by piece, in order.
class SkinSink
{
  public:
    SkinSink() = default;
    SkinSink(const SkinSink &) = delete;
    SkinSink &operator=(const SkinSink &) = delete;
    virtual ~SkinSink() = default;

    // Appends the skin's next bytes. False when they could not be written,
    // and extraction stops there.
    virtual bool write(ByteView piece) = 0;
};

// The verdict, or the first reason found why the file is not genuine.
enum class VerdictCode
{
    Genuine,
    NotAProgram,         // no MZ header with a PE signature: a text file, a picture, ...
    OtherProgram,        // a Windows program of another kind: 64-bit, a library, a console program
    Damaged,             // its headers or its resources cannot be read
    CutShort,            // the file ends before its sections do
    NoSkin,              // no SKIN resource: not a skin installer
    MoreThanSkinAndIcon, // another resource, another section, or data appended after the image
    UnknownStub,         // program code that differs from every stub this skinpack knows
    Renamed,             // the file name names another skin, or none
    NotSkinpackLayout,   // a skin and an icon, laid out otherwise (the compiler's installers)
    ChecksumMismatch,    // the bytes do not match the checksum: the skin was changed
    Unreadable,          // the file could not be read (InstallerSource::read failed)
};

struct Verdict
{
    VerdictCode code = VerdictCode::Genuine;
    // Why it is not genuine and what to do, in the words the command line,
    // the page and the package show; empty when genuine.
    std::string words;

    // What was found, as far as the reader got (everything when genuine):
    std::string skinName; // the skin's name: its file name's case, else the resource's (upper case)
    std::uint64_t skinSize = 0;
    std::uint64_t skinOffset = 0; // where the skin's bytes lie in the file
    std::string skinSha256;       // lower-case hexadecimal; empty unless the skin was read
    std::string version;          // the known stub it carries; empty unless found
    bool ownIcon = false;         // an icon of the author's own, not the stub's
    bool isSigned = false;        // a certificate table behind the image

    bool genuine() const
    {
        return code == VerdictCode::Genuine;
    }
};

// The verdict on the installer `source` holds. `fileName` is the file's
// name, or its path (the name is taken from behind the last '/' or '\'),
// from which the installer takes the skin's name; empty when it has none
// (bytes from memory), and then the name is the resource's.
Verdict verifyInstaller(InstallerSource &source, const std::string &fileName, const std::vector<KnownStub> &stubs);

// The same over an installer held in memory.
Verdict verifyInstaller(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                        const std::vector<KnownStub> &stubs);

enum class ExtractOutcome
{
    Extracted,   // every byte of the skin went to the sink
    Refused,     // no skin to extract (see `words`); nothing went to the sink
    WriteFailed, // the sink failed, and extraction stopped there
    Unreadable,  // the file could not be read, and extraction stopped there
};

struct ExtractResult
{
    ExtractOutcome outcome = ExtractOutcome::Extracted;
    // The verdict on the file. Extracted from a file that is not genuine,
    // its words say why: the caller warns with them.
    Verdict verdict;
    // The skin's file name, when extracted: the verdict's skin name, or
    // for a renamed installer the name it was packed under.
    std::string name;
    // Why nothing was extracted, when Refused or Unreadable.
    std::string words;
};

// Takes the skin out of the installer `source` holds into `sink`: of a
// genuine installer, and of any other that carries a SKIN resource whose
// name is a skin name and whose bytes lie in the file.
ExtractResult extractSkin(InstallerSource &source, const std::string &fileName, const std::vector<KnownStub> &stubs,
                          SkinSink &sink);

struct ExtractedSkin
{
    ExtractResult result;
    std::vector<std::uint8_t> bytes; // the skin, when extracted
};

// The same over an installer held in memory, the skin into memory.
ExtractedSkin extractSkin(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                          const std::vector<KnownStub> &stubs);

// The skin name the installer takes from its file name `fileName`: the
// bytes between the last '[' and the last ']' behind the last '/' or '\'.
// Empty when there is none.
std::string skinNameOfFileName(const std::string &fileName);

} // namespace skinpack

#endif
