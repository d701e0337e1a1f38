// The streaming writer: puts out the installer that frameInstaller (pack.h)
// laid out, with the skin's bytes in pieces between its head and its tail, so
// that the skin is never needed whole in memory. Every byte passes through
// the PE checksum on its way, and the checksum is written last, in place.
//
// Where the skin comes from and where the installer goes is the caller's:
// the writer reaches them only through InstallerStreams. packInstaller
// gives it a skin held in memory and takes the installer into memory.
#ifndef SKINPACK_INSTALLER_WRITER_H
#define SKINPACK_INSTALLER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icon.h"
#include "installer_frame.h"
#include "problem.h"
#include "skin_rules.h"

namespace skinpack {

// Bytes the caller owns.
struct ByteView
{
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

// The writer's callbacks, called in this order: write(head); readSkin, then
// writeSkin with the piece read, until readSkin gives no bytes; write(tail);
// writeAt(the checksum). Each returns false when it failed, and the writer
// stops there.
class InstallerStreams
{
  public:
    InstallerStreams() = default;
    InstallerStreams(const InstallerStreams &) = delete;
    InstallerStreams &operator=(const InstallerStreams &) = delete;
    virtual ~InstallerStreams() = default;

    // Sets `piece` to the skin's next bytes, which stay valid until the next
    // call, or to no bytes at the end of the skin. False when the skin could
    // not be read.
    virtual bool readSkin(ByteView &piece) = 0;

    // Appends bytes of the installer around the skin.
    virtual bool write(ByteView bytes) = 0;

    // Appends a piece of the skin, which the writer has added to the
    // checksum. By default as write() does; a caller may bring the piece's
    // bytes to the output by another way (copying them file to file) as long
    // as they are the bytes readSkin gave.
    virtual bool writeSkin(ByteView piece)
    {
        return write(piece);
    }

    // Overwrites bytes already written at `offset`.
    virtual bool writeAt(std::uint64_t offset, ByteView bytes) = 0;
};

// What became of the installer.
enum class WriteOutcome
{
    Written,        // every byte, the checksum last
    WriteFailed,    // write, writeSkin or writeAt failed, and the writer stopped there
    SkinUnreadable, // readSkin failed, or the skin gave more or fewer bytes than frame.skinSize
};

struct WriteResult
{
    WriteOutcome outcome = WriteOutcome::Written;
    // The skin's problem, SkinUnreadable, with that outcome alone. A failed
    // write has none: the output is the caller's, and so are the words for
    // what went wrong with it.
    std::optional<Problem> problem;
};

// Writes the installer `frame` lays out through `streams`.
WriteResult writeInstaller(const InstallerFrame &frame, InstallerStreams &streams);

struct PackResult
{
    std::vector<std::uint8_t> installer; // empty when there is a problem
    std::optional<Problem> problem;
};

// The whole installer for a skin held in memory, checksum included: the
// installer frameInstaller lays out, written into memory. Reports what is
// wrong with its inputs as a Problem; throws none.
PackResult packInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                         const std::uint8_t *skin, std::size_t skinSize, const PackLimits &limits = {},
                         const std::optional<IconFile> &icon = std::nullopt);

} // namespace skinpack

#endif
