/*
 * Builds icon and cursor files in memory for the tests. bitmapImage lays out one image as a
 * BITMAPINFOHEADER over pattern bytes, and icoFile puts a directory in front of such images and
 * appends them in order. put16 and put32 write little-endian fields into a vector that must
 * already be long enough.
 */
#include "ico_files.h"

#include <algorithm>

#include "test_support.h"

namespace skinpack_test {

void put16(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value & 0xff);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
}

void put32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    put16(out, at, value & 0xffff);
    put16(out, at + 2, value >> 16);
}

IcoImage bitmapImage(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel, unsigned seed,
                     std::uint32_t tableEntries)
{
    // For 16x16 at 8 bits the table has 256 entries, colour rows are (128+31)/32*4 = 16 bytes and
    // mask rows are (16+31)/32*4 = 4 bytes, so the image is 40 + 1024 + 20*16 = 1384 bytes.
    const std::size_t table = bitsPerPixel > 8 ? 0 : (tableEntries != 0 ? tableEntries : (1u << bitsPerPixel));
    const std::size_t colourRow = (std::size_t{width} * bitsPerPixel + 31) / 32 * 4;
    const std::size_t maskRow = (std::size_t{width} + 31) / 32 * 4;
    IcoImage image;
    image.bytes = patternBytes(40 + 4 * table + (colourRow + maskRow) * height, seed);
    // Only the header is zeroed; the table, the pixels and the mask keep the pattern bytes.
    std::fill(image.bytes.begin(), image.bytes.begin() + 40, 0);
    put32(image.bytes, 0, 40);
    put32(image.bytes, 4, width);
    put32(image.bytes, 8, 2 * height);
    put16(image.bytes, 12, 1);
    put16(image.bytes, 14, bitsPerPixel);
    put32(image.bytes, 32, tableEntries);
    // A width or height of 256 wraps to 0 in these one-byte fields.
    image.width = static_cast<std::uint8_t>(width);
    image.height = static_cast<std::uint8_t>(height);
    image.bitsPerPixel = bitsPerPixel;
    return image;
}

std::vector<std::uint8_t> icoFile(const std::vector<IcoImage> &images, std::uint16_t type)
{
    std::vector<std::uint8_t> out(6 + 16 * images.size());
    put16(out, 2, type);
    put16(out, 4, static_cast<std::uint32_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        const std::size_t entry = 6 + 16 * i;
        out[entry] = images[i].width;
        out[entry + 1] = images[i].height;
        put16(out, entry + 4, 1);
        put16(out, entry + 6, images[i].bitsPerPixel);
        put32(out, entry + 8, static_cast<std::uint32_t>(images[i].bytes.size()));
        // Each image's offset is the file's length before its bytes are appended, which is 22 for
        // the first image of a one-image file.
        put32(out, entry + 12, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), images[i].bytes.begin(), images[i].bytes.end());
    }
    return out;
}

std::vector<std::uint8_t> goodIcon(unsigned seed)
{
    return icoFile({bitmapImage(16, 16, 8, seed)});
}

} // namespace skinpack_test
