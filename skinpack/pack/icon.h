// The installer's icon, and an icon of the skin author's own in its place.
//
// The installer image holds one icon: icon group 102, whose one entry
// describes a 16x16 image of 256 colours, and that image as icon 1. The
// image is in the platform's bitmap format for icons: a 40-byte
// BITMAPINFOHEADER (its height counts the colour rows and the mask rows, so
// 32), a colour table of 256 entries, the colour rows at one byte a pixel and
// the 1-bit transparency mask, each row padded to 4 bytes: 40 + 1,024 + 256 +
// 64 = 1,384 bytes.
//
// An author's icon comes as the bytes of a .ico file: a 6-byte directory
// header (reserved 0, type 1, the number of images), one 16-byte entry per
// image (width, height, colour count, reserved, planes, bits per pixel, the
// image's size and its offset in the file), then the images. It is taken
// only when it is exactly the icon the installer holds.
#ifndef SKINPACK_ICON_H
#define SKINPACK_ICON_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pe_layout.h"
#include "problem.h"

namespace skinpack {

// The installer's icon resources: RT_GROUP_ICON 102 and RT_ICON 1.
constexpr std::uint16_t kTypeIcon = 3;
constexpr std::uint16_t kTypeGroupIcon = 14;
constexpr std::uint16_t kIconGroupId = 102;
constexpr std::uint16_t kIconImageId = 1;
constexpr std::uint16_t kIconLanguage = 1033;

// The one image: 16x16 pixels at 8 bits per pixel.
constexpr std::uint32_t kIconPixels = 16;
constexpr std::uint16_t kIconBitsPerPixel = 8;
constexpr std::size_t kIconImageSize = 1384;

// The icon group resource: its header and one entry (20 bytes).
constexpr std::size_t kIconGroupSize = pe::iconGroupEntryAt(1);

// Bytes of a .ico file the caller holds.
struct IconFile
{
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

// The problem with `icon` as the installer's icon: none when it is a .ico
// file with exactly one image, 16x16 pixels, 256 colours (8 bits per pixel),
// stored as a bitmap (not PNG-compressed). Blamed on Culprit::Icon.
std::optional<Problem> checkIcon(const IconFile &icon);

// The icon's resources, ready to replace the stub's.
struct IconResources
{
    const std::uint8_t *image = nullptr; // kIconImageSize bytes, inside the icon file
    std::array<std::uint8_t, kIconGroupSize> group{};
};

// The image of `icon` and the group that describes it (its one entry:
// 16x16, 256 colours, 1 plane, 8 bits per pixel, 1,384 bytes, image 1).
// Throws ProblemError when checkIcon finds a problem.
IconResources iconResources(const IconFile &icon);

} // namespace skinpack

#endif
