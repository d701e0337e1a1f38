/*
 * Writes the installer frameInstaller lays out. writeInstaller streams the head, the skin's pieces
 * and the tail through InstallerStreams, adds each byte to the PE checksum as it passes, and then
 * writes the checksum in place. packInstaller frames the installer and runs writeInstaller over
 * MemoryStreams, which hands over the whole skin in memory as one piece and appends the output to
 * the result's vector.
 */
#include "installer_writer.h"

#include <algorithm>

#include "pack.h"
#include "pe_image.h"

namespace skinpack {

namespace {

ByteView viewOf(const std::vector<std::uint8_t> &bytes)
{
    return ByteView{bytes.data(), bytes.size()};
}

WriteResult skinUnreadable()
{
    return WriteResult{WriteOutcome::SkinUnreadable,
                       Problem{ProblemCode::SkinUnreadable,
                               "the skin file changed while it was read, or could not be read to its end: wait "
                               "until the program that saves it has finished, then run skinpack again",
                               Culprit::Skin}};
}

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
        // Emptying the view makes the next call give no bytes, which ends the writer's loop: a
        // 10-byte skin comes as one piece of 10, then a piece of 0.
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
        // writeInstaller calls this last, after the head, the skin and the tail have been
        // appended, so it overwrites bytes already in the vector.
        std::copy(bytes.data, bytes.data + bytes.size, out_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

  private:
    ByteView skin_;
    std::vector<std::uint8_t> &out_;
};

} // namespace

WriteResult writeInstaller(const InstallerFrame &frame, InstallerStreams &streams)
{
    const WriteResult written{WriteOutcome::Written, std::nullopt};
    const WriteResult writeFailed{WriteOutcome::WriteFailed, std::nullopt};
    ChecksumSum checksum;
    checksum.add(frame.head.data(), frame.head.size());
    if (!streams.write(viewOf(frame.head)))
        return writeFailed;

    std::uint64_t skinBytes = 0;
    for (;;)
    {
        ByteView piece;
        if (!streams.readSkin(piece))
            return skinUnreadable();
        if (piece.size == 0)
            break;
        skinBytes += piece.size;
        // Checked before writeSkin, so no byte beyond frame.skinSize reaches the output.
        if (skinBytes > frame.skinSize) // it grew since its size was taken
            return skinUnreadable();
        checksum.add(piece.data, piece.size);
        if (!streams.writeSkin(piece))
            return writeFailed;
    }
    if (skinBytes != frame.skinSize) // it shrank
        return skinUnreadable();

    checksum.add(frame.tail.data(), frame.tail.size());
    if (!streams.write(viewOf(frame.tail)))
        return writeFailed;
    std::uint8_t sum[4];
    store32(sum, checksum.finish());
    // The checksum covers every byte before it, so it can only be written once the tail is out.
    if (!streams.writeAt(frame.checksumOffset, ByteView{sum, sizeof sum}))
        return writeFailed;
    return written;
}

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
        // Memory takes every write: the skin's problem is the only one there
        // can be.
        framed.problem = writeInstaller(frame, streams).problem;
    }
    if (framed.problem)
    {
        // A skin that grew or shrank can leave a partial installer in the vector; clearing it
        // keeps the installer empty whenever there is a problem.
        result.installer.clear();
        result.problem = std::move(framed.problem);
    }
    return result;
}

} // namespace skinpack
