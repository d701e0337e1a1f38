// .ico files made for the tests: any number of images, of any size and depth.
#ifndef SKINPACK_TEST_ICO_FILES_H
#define SKINPACK_TEST_ICO_FILES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skinpack_test {

// One image of a .ico file: its bytes and what its directory entry says.
struct IcoImage
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t width = 0; // 0: 256
    std::uint8_t height = 0;
    std::uint16_t bitsPerPixel = 0;
};

// Little-endian values into `out` at `at`.
void put16(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value);
void put32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value);

// A bitmap image as icons hold it: BITMAPINFOHEADER (height doubled for the
// mask), the colour table, the colour rows and the 1-bit mask, rows padded
// to 4 bytes, pixels from `seed`. `tableEntries` 0: the full table of the
// bit depth (none above 8 bits), written as 0 in the header.
IcoImage bitmapImage(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel, unsigned seed,
                     std::uint32_t tableEntries = 0);

// A .ico file of `type` (1 icon, 2 cursor) holding `images`, one after the
// other behind the directory.
std::vector<std::uint8_t> icoFile(const std::vector<IcoImage> &images, std::uint16_t type = 1);

// The icon the installer can carry: one 16x16 image of 256 colours.
std::vector<std::uint8_t> goodIcon(unsigned seed = 7);

} // namespace skinpack_test

#endif
