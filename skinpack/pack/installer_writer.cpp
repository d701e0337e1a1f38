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

std::optional<Problem> writeInstaller(const InstallerFrame &frame, InstallerStreams &streams)
{
    ChecksumSum checksum;
    checksum.add(frame.head.data(), frame.head.size());
    if (!streams.write(viewOf(frame.head)))
        return std::nullopt;

    std::uint64_t skinBytes = 0;
    for (;;)
    {
        ByteView piece;
        if (!streams.readSkin(piece))
            return skinUnreadable();
        if (piece.size == 0)
            break;
        skinBytes += piece.size;
        if (skinBytes > frame.skinSize) // it grew since its size was taken
            return skinUnreadable();
        checksum.add(piece.data, piece.size);
        if (!streams.writeSkin(piece))
            return std::nullopt;
    }
    if (skinBytes != frame.skinSize) // it shrank
        return skinUnreadable();

    checksum.add(frame.tail.data(), frame.tail.size());
    if (!streams.write(viewOf(frame.tail)))
        return std::nullopt;
    std::uint8_t sum[4];
    store32(sum, checksum.finish());
    (void)streams.writeAt(frame.checksumOffset, ByteView{sum, sizeof sum});
    return std::nullopt;
}

} // namespace skinpack
