// The installer laid out around the skin's bytes, which it does not hold:
// what frameInstaller (pack.h) makes and writeInstaller (installer_writer.h)
// writes.
#ifndef SKINPACK_INSTALLER_FRAME_H
#define SKINPACK_INSTALLER_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skinpack {

// The file is `head`, then the skin's `skinSize` bytes, then `tail`. The
// CheckSum field, at `checksumOffset` in `head`, is zero: the writer fills it
// in once it has seen every byte (ChecksumSum), so the skin can be streamed
// from its file to the output, never whole in memory.
struct InstallerFrame
{
    std::vector<std::uint8_t> head;
    std::uint64_t skinSize = 0;
    std::vector<std::uint8_t> tail;
    std::size_t checksumOffset = 0;
};

} // namespace skinpack

#endif
