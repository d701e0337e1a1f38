// The stub's image laid out anew around a new resource section, and its
// headers patched to match.
//
// Where the new resource section goes:
//  - When the stub's resource section starts its resource directory and is
//    the last section, or is followed only by the base relocation section
//    (the layout GNU ld gives), the resource section is rebuilt in place and
//    the relocation section is moved up behind it (its contents hold no
//    addresses of its own, so only its header and data directory change).
//  - Otherwise a new section ".rsrc" is appended after the last one and the
//    resource data directory points to it; the old resource bytes stay where
//    they are, unused. This needs room for one more section header.
// Either way the resource section starts on a page boundary of the file.
// Headers fixed: section table, SizeOfImage, SizeOfInitializedData, the
// resource and base relocation data directories, PointerToSymbolTable (when
// it points behind the moved bytes) and the checksum, which is left zero for
// the writer. Bytes behind the last section (an overlay) are kept behind it.
#ifndef SKINPACK_PE_RELAYOUT_H
#define SKINPACK_PE_RELAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pe_image.h"
#include "resource_section.h"

namespace skinpack {

// Largest SizeOfImage written.
constexpr std::uint64_t kMaxImageSize = std::uint64_t{3} << 29; // 1.5 GiB

// A page of memory, as the loader maps the image.
constexpr std::uint32_t kPageSize = 4096;

// The image laid out anew.
struct RelaidImage
{
    // Its bytes, but the data of the section's left-out resources (see
    // ResourceSection::write); the CheckSum field is zero.
    std::vector<std::uint8_t> bytes;
    // Where the resource section starts in the file.
    std::size_t resourceSectionAt = 0;
};

// The stub `image` with `section` as its resource section. Throws
// ProblemError: StubMalformed when the stub leaves no way to place it,
// ImageTooLarge (blamed on the skin) when the image would pass
// kMaxImageSize.
RelaidImage relayOutStub(const PeImage &image, const ResourceSection &section);

} // namespace skinpack

#endif
