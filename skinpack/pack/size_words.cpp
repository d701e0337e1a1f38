/*
 * Turns a byte count into a size people read, trying GiB, then MiB, then KiB, and falling back to
 * plain bytes below 1 KiB. sizeOverLimit words a size against a limit through the same function,
 * so both figures share one rounding.
 */
#include "size_words.h"

namespace skinpack {

std::string sizeInWords(std::uint64_t bytes)
{
    static const struct
    {
        unsigned shift;
        const char *unit;
    } units[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
    for (const auto &u : units)
    {
        if (bytes < (std::uint64_t{1} << u.shift))
            continue;
        // Tenths of the unit, rounded to the nearest.
        const std::uint64_t part = bytes & ((std::uint64_t{1} << u.shift) - 1);
        // Whole units times ten, plus the remainder's tenths rounded half up by adding half a
        // unit, 1 << (shift - 1), before shifting. For 1536 bytes at shift 10: 1 * 10 + ((512 * 10
        // + 512) >> 10) = 10 + 5 = 15, shown as "1.5 KiB". The unit is chosen before rounding, so
        // 1 MiB less one byte reads "1024 KiB".
        const std::uint64_t tenths =
            (bytes >> u.shift) * 10 + ((part * 10 + (std::uint64_t{1} << (u.shift - 1))) >> u.shift);
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0)
            text += "." + std::to_string(tenths % 10);
        return text + " " + u.unit;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string sizeOverLimit(std::uint64_t size, std::uint64_t limit, const std::string &what)
{
    const std::string shown = sizeInWords(size);
    const std::string limitShown = sizeInWords(limit);
    // When rounding makes the two figures equal, "just over" is used instead. For example, 1 GiB +
    // 1 byte gives tenths 10 + ((10 + 2^29) >> 30) = 10, which reads "1 GiB", as the limit does.
    return (shown == limitShown ? "just over " : "") + shown + ", more than the " + limitShown + " " + what;
}

} // namespace skinpack
