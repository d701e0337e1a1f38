/*
 * Streams an installer out in three parts: the frame's head, the skin's bytes copied piece by
 * piece, and the frame's tail. Every byte is added to one running sum, which is then patched in at
 * the frame's checksum offset. InstallerStreams supplies the skin pieces and takes the output.
 * writeInstaller drives copySkin between the two writes, and any skin whose byte count differs
 * from the size the frame was laid out for becomes a SkinUnreadable problem.
 */
#include "installer_writer.h"

#include "pe_image.h"

namespace skinpack {

namespace {

ByteView viewOf(const std::vector<std::uint8_t> &bytes)
{
    return ByteView{bytes.data(), bytes.size()};
}

Problem skinUnreadable()
{
    return Problem{ProblemCode::SkinUnreadable,
                   "the skin file changed while it was read, or could not be read to its end: wait until the "
                   "program that saves it has finished, then run skinpack again",
                   Culprit::Skin};
}

} // namespace

// Without an override there is no skin to read, so copySkin reports SkinUnreadable on its first
// call.
bool InstallerStreams::readSkin(ByteView &piece)
{
    piece = ByteView{};
    return false;
}

// Stops at the first empty piece. It also stops as soon as the running count passes `expected`,
// before summing or writing that piece. `bytes` is left as the count, so the caller can tell
// growth and shrinking from a complete copy.
InstallerStreams::SkinCopy InstallerStreams::copySkin(std::uint64_t expected, ChecksumSum &sum, std::uint64_t &bytes)
{
    bytes = 0;
    for (;;)
    {
        ByteView piece;
        if (!readSkin(piece))
            return SkinCopy::SkinUnreadable;
        if (piece.size == 0)
            return SkinCopy::Copied;
        bytes += piece.size;
        if (bytes > expected) // it grew since its size was taken
            return SkinCopy::Copied;
        sum.add(piece.data, piece.size);
        if (!writeSkin(piece))
            return SkinCopy::WriteFailed;
    }
}

std::optional<Problem> writeInstaller(const InstallerFrame &frame, InstallerStreams &streams)
{
    ChecksumSum checksum;
    checksum.add(frame.head.data(), frame.head.size());
    if (!streams.write(viewOf(frame.head)))
        return std::nullopt;

    std::uint64_t skinBytes = 0;
    switch (streams.copySkin(frame.skinSize, checksum, skinBytes))
    {
    case InstallerStreams::SkinCopy::SkinUnreadable:
        return skinUnreadable();
    case InstallerStreams::SkinCopy::WriteFailed:
        return std::nullopt;
    case InstallerStreams::SkinCopy::Copied:
        break;
    }
    if (skinBytes != frame.skinSize) // it grew or shrank since its size was taken
        return skinUnreadable();

    checksum.add(frame.tail.data(), frame.tail.size());
    if (!streams.write(viewOf(frame.tail)))
        return std::nullopt;
    std::uint8_t sum[4];
    // The sum covers the head with its checksum field zeroed by layOutInstaller, the skin and the
    // tail. It is then written over that same field.
    store32(sum, checksum.finish());
    (void)streams.writeAt(frame.checksumOffset, ByteView{sum, sizeof sum});
    return std::nullopt;
}

} // namespace skinpack
