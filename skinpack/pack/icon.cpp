/*
 * Checks a .ico file's bytes against the one icon shape the installer holds, and builds the icon
 * group resource that describes its image. requireIconImage runs the checks in a fixed order: the
 * directory header, then the bounds of the one entry's image, then the bitmap inside it, then
 * whether the entry agrees with that bitmap. Each refusal goes through refuseIcon, which raises a
 * problem blamed on the icon and appends the shared rule text. checkIcon turns that raise into an
 * optional Problem, while iconResources lets it escape. On success, iconResources points at the
 * image inside the caller's bytes and fills a fresh group header and entry, so the returned image
 * lives only as long as the caller's IconFile bytes.
 */
#include "icon.h"

#include <string>

#include "pe_image.h"
#include "pe_layout.h"

namespace skinpack {

namespace {

// The .ico file: its directory header, an icon group's (pe_layout.h), and
// the entry of each image.
namespace ig = pe::icon_group;
// A .ico directory entry is 16 bytes and ends with a 4-byte file offset. The group resource's
// entry instead ends with a 2-byte resource id, which is why the group's header plus one entry is
// 6 + 14 = 20 bytes.
constexpr std::size_t kDirectoryEntrySize = 16;
// Cursor files share the .ico layout with type 2, so they are recognised here in order to be
// refused with words of their own.
constexpr std::uint16_t kIcoTypeCursor = 2;
namespace entry {
constexpr std::size_t kWidth = 0;
constexpr std::size_t kHeight = 1;
constexpr std::size_t kBytesInRes = 8;
constexpr std::size_t kImageOffset = 12;
} // namespace entry

// The image's BITMAPINFOHEADER.
constexpr std::size_t kBitmapHeaderSize = 40;
namespace bitmap {
constexpr std::size_t kSize = 0;
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 8;
constexpr std::size_t kPlanes = 12;
constexpr std::size_t kBitCount = 14;
constexpr std::size_t kCompression = 16;
constexpr std::size_t kClrUsed = 32;
} // namespace bitmap
constexpr std::uint32_t kPaletteEntries = 256;

const std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// What every refusal of an icon ends with: what it must be, and how to make
// one.
const char kIconRule[] =
    "; the installer's icon must be a .ico file with one 16x16 image of 256 colours (8 bits per pixel), "
    "not PNG-compressed. To make one with ImageMagick: convert picture.png -resize 16x16 -background none "
    "-gravity center -extent 16x16 -colorspace sRGB -remap netscape: icon.ico (or in GIMP: scale the image to "
    "16x16, then export it as .ico with \"8 bpp, 1-bit alpha, 256-slot palette\")";

// The message reads "the icon " + what + the rule, for example "the icon is a cursor (.cur), not
// an icon; the installer's icon must be ...".
[[noreturn]] void refuseIcon(ProblemCode code, const std::string &what)
{
    raiseProblem(code, Culprit::Icon, "the icon " + what + kIconRule);
}

// The length test comes first, so a file shorter than the prefix is never read past its end.
bool startsWith(const std::uint8_t *data, std::size_t size, const std::uint8_t *prefix, std::size_t prefixSize)
{
    if (size < prefixSize)
        return false;
    for (std::size_t i = 0; i < prefixSize; ++i)
        if (data[i] != prefix[i])
            return false;
    return true;
}

// Only reached for a depth other than 8. An unlisted depth such as 2 reads "2 bits per pixel".
std::string colours(std::uint16_t bitsPerPixel)
{
    switch (bitsPerPixel)
    {
    case 1:
        return "2 colours (1 bit per pixel)";
    case 4:
        return "16 colours (4 bits per pixel)";
    case 16:
        return "thousands of colours (16 bits per pixel)";
    case 24:
        return "millions of colours (24 bits per pixel)";
    case 32:
        return "millions of colours with transparency (32 bits per pixel)";
    default:
        return std::to_string(bitsPerPixel) + " bits per pixel";
    }
}

// A dimension of a directory entry: 0 stands for 256.
std::uint32_t entryDimension(std::uint8_t value)
{
    return value == 0 ? 256 : value;
}

// The .ico file's header: a .ico file of icons, with one image.
void requireOneIcon(const std::uint8_t *data, std::size_t size)
{
    // The PNG test runs before the size and type tests, so a bare PNG file gets its own message
    // instead of "not a .ico file".
    if (startsWith(data, size, kPngSignature, sizeof kPngSignature))
        refuseIcon(ProblemCode::IconNotIco, "is a PNG picture, not a .ico file");
    if (size < ig::kHeaderSize)
        refuseIcon(ProblemCode::IconNotIco, "is not a .ico file: it has " + std::to_string(size) + " bytes");
    const std::uint16_t type = load16(data + ig::kType);
    // The reserved word must be 0 and the type must be 1 or 2. Any other start is refused before
    // the cursor case is singled out.
    if (load16(data + ig::kReserved) != 0 || (type != ig::kTypeIcon && type != kIcoTypeCursor))
        refuseIcon(ProblemCode::IconNotIco, "is not a .ico file (it does not start as one)");
    if (type == kIcoTypeCursor)
        refuseIcon(ProblemCode::IconNotIco, "is a cursor (.cur), not an icon");
    const std::uint16_t count = load16(data + ig::kCount);
    // A count of 0 reads "holds 0 images"; a count of 3 adds "(one for each size)".
    if (count != 1)
        refuseIcon(ProblemCode::IconImageCount, "holds " + std::to_string(count) +
                                                    (count == 0 ? " images" : " images (one for each size)") +
                                                    "; the installer carries exactly one");
}

// The bytes of the .ico file's image.
struct IcoImage
{
    const std::uint8_t *data;
    std::uint32_t size;
};

// The image the .ico file's one entry points to, inside the file behind
// the entry.
IcoImage requireImageInFile(const std::uint8_t *data, std::size_t size)
{
    // 6 header bytes + 16 entry bytes = 22: the first byte where an image may start.
    const std::size_t imagesFrom = ig::kHeaderSize + kDirectoryEntrySize;
    if (size < imagesFrom)
        refuseIcon(ProblemCode::IconTruncated,
                   "file is cut short: it ends inside its list of images, at byte " + std::to_string(size));
    const std::uint8_t *e = data + ig::kHeaderSize;
    const std::uint32_t bytes = load32(e + entry::kBytesInRes);
    const std::uint32_t offset = load32(e + entry::kImageOffset);
    // An image starting before byte 22 would overlap the header or the entry.
    if (offset < imagesFrom)
        refuseIcon(ProblemCode::IconDirectoryMismatch, "file is damaged: its list of images puts the image at byte " +
                                                           std::to_string(offset) + ", inside the list itself");
    // The offset is tested against size first, so size - offset cannot wrap. Example: size 1406,
    // offset 22, bytes 1384 gives 1384 <= 1384, which is accepted.
    if (offset > size || bytes > size - offset)
        refuseIcon(ProblemCode::IconTruncated,
                   "file is cut short or damaged: its image of " + std::to_string(bytes) + " bytes at byte " +
                       std::to_string(offset) + " reaches past the end of the file, at byte " + std::to_string(size));
    return IcoImage{data + offset, bytes};
}

// The image: a plain bitmap of 16x16 pixels at 8 bits per pixel, with a
// colour table of 256 entries.
void requireIconBitmap(const IcoImage &ico)
{
    const std::uint8_t *image = ico.data;
    const std::uint32_t bytes = ico.size;
    if (startsWith(image, bytes, kPngSignature, sizeof kPngSignature))
        refuseIcon(ProblemCode::IconPng, "image is PNG-compressed");
    // The length test comes before the load, so a short image is never read past its end. The
    // header's own size field must be 40.
    if (bytes < kBitmapHeaderSize || load32(image + bitmap::kSize) != kBitmapHeaderSize)
        refuseIcon(ProblemCode::IconMalformedImage, "image is not a bitmap that Windows shows as an icon");

    const auto width = static_cast<std::int32_t>(load32(image + bitmap::kWidth));
    // The height counts the colour rows and the mask rows.
    const auto rows = static_cast<std::int32_t>(load32(image + bitmap::kHeight));
    // Used only in the message: a stored height of 64 is shown as 32.
    const std::int32_t height = rows / 2;
    // Because the stored height counts colour rows and mask rows, a 16x16 icon stores 32.
    if (width != static_cast<std::int32_t>(kIconPixels) || rows != 2 * static_cast<std::int32_t>(kIconPixels))
        refuseIcon(ProblemCode::IconWrongSize,
                   "is " + std::to_string(width) + "x" + std::to_string(height) + " pixels, not 16x16");
    const std::uint16_t bitsPerPixel = load16(image + bitmap::kBitCount);
    if (bitsPerPixel != kIconBitsPerPixel)
        refuseIcon(ProblemCode::IconWrongColours, "has " + colours(bitsPerPixel) + ", not 256 colours");
    const std::uint32_t paletteEntries = load32(image + bitmap::kClrUsed);
    // A count of 0 is accepted too, as well as exactly 256.
    if (paletteEntries != 0 && paletteEntries != kPaletteEntries)
        refuseIcon(ProblemCode::IconWrongColours,
                   "has a colour table of " + std::to_string(paletteEntries) + " colours, not of 256");
    // Planes must be 1 and compression 0 (uncompressed).
    if (load16(image + bitmap::kPlanes) != 1 || load32(image + bitmap::kCompression) != 0)
        refuseIcon(ProblemCode::IconMalformedImage, "image is not a plain, uncompressed bitmap");
}

// The .ico file's entry `e` describes the image it points to.
void requireEntryAgrees(const std::uint8_t *e)
{
    const std::uint32_t listedWidth = entryDimension(e[entry::kWidth]);
    const std::uint32_t listedHeight = entryDimension(e[entry::kHeight]);
    // Runs after the bitmap is checked, which lets the message state that the image is 16x16. A
    // stored 0 counts as 256, so it fails here.
    if (listedWidth != kIconPixels || listedHeight != kIconPixels)
        refuseIcon(ProblemCode::IconDirectoryMismatch,
                   "file is damaged: its list of images says " + std::to_string(listedWidth) + "x" +
                       std::to_string(listedHeight) + " pixels, its image is 16x16");
    const std::uint32_t bytes = load32(e + entry::kBytesInRes);
    // Together with the bounds check in requireImageInFile, this guarantees that the returned
    // image pointer has kIconImageSize readable bytes.
    if (bytes != kIconImageSize)
        refuseIcon(ProblemCode::IconDirectoryMismatch, "file is damaged: its list of images says the image has " +
                                                           std::to_string(bytes) + " bytes; a 16x16 image of 256 " +
                                                           "colours has " + std::to_string(kIconImageSize));
}

// The icon file's one image, checked; throws its problem.
const std::uint8_t *requireIconImage(const IconFile &icon)
{
    const std::uint8_t *data = icon.data;
    // Null data is treated as 0 bytes, so requireOneIcon refuses it with "has 0 bytes" rather than
    // reading through the null pointer.
    const std::size_t size = icon.data == nullptr ? 0 : icon.size;
    requireOneIcon(data, size);
    const IcoImage image = requireImageInFile(data, size);
    requireIconBitmap(image);
    // The entry is re-read from the file's bytes; requireImageInFile has already ensured those 22
    // bytes exist.
    requireEntryAgrees(data + ig::kHeaderSize);
    return image.data;
}

} // namespace

std::optional<Problem> checkIcon(const IconFile &icon)
{
    // Runs the full check and keeps only the problem it raises, if any; the image pointer is
    // discarded.
    return problemOf([&] { (void)requireIconImage(icon); });
}

IconResources iconResources(const IconFile &icon)
{
    IconResources resources;
    // Raises before the group is written when the icon is refused, so no partial resources are
    // returned.
    resources.image = requireIconImage(icon);
    // The group's header, then its one entry.
    std::uint8_t *g = resources.group.data();
    store16(g + ig::kReserved, 0);
    store16(g + ig::kType, ig::kTypeIcon);
    store16(g + ig::kCount, 1);
    // The one entry sits right behind the group's 6-byte header.
    std::uint8_t *e = g + pe::iconGroupEntryAt(0);
    e[ig::kEntryWidth] = static_cast<std::uint8_t>(kIconPixels);
    e[ig::kEntryHeight] = static_cast<std::uint8_t>(kIconPixels);
    e[ig::kEntryColourCount] = 0; // 256 colours
    e[ig::kEntryReserved] = 0;
    store16(e + ig::kEntryPlanes, 1);
    store16(e + ig::kEntryBitCount, kIconBitsPerPixel);
    // Matches the size requireEntryAgrees demanded of the .ico entry, so the group describes
    // exactly the bytes the image pointer covers.
    store32(e + ig::kEntryBytesInRes, static_cast<std::uint32_t>(kIconImageSize));
    // Where the .ico entry held the image's file offset, the group entry names the RT_ICON
    // resource id instead.
    store16(e + ig::kEntryId, kIconImageId);
    return resources;
}

} // namespace skinpack
