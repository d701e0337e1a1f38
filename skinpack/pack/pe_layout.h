// Where the fields of a PE32 image's headers lie, by name: each offset is
// counted from the start of the structure it belongs to (Microsoft's PE
// format: the MS-DOS stub, the COFF file header, the PE32 optional header,
// its data directories, the section table, the resource directory, the icon
// group resource). Flags that share a field with a value are named too.
#ifndef SKINPACK_PE_LAYOUT_H
#define SKINPACK_PE_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace skinpack {
namespace pe {

// MS-DOS header: the offset of the "PE\0\0" signature, which the COFF file
// header follows.
constexpr std::size_t kDosNewHeaderOffset = 0x3c; // e_lfanew
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kSignatureSize = 4;
constexpr std::uint32_t kSignature = 0x00004550; // "PE\0\0", read little-endian

// COFF file header.
namespace file_header {
constexpr std::size_t kMachine = 0;
constexpr std::size_t kNumberOfSections = 2;
constexpr std::size_t kPointerToSymbolTable = 8;
constexpr std::size_t kSizeOfOptionalHeader = 16;
constexpr std::size_t kCharacteristics = 18;
constexpr std::size_t kSize = 20;
} // namespace file_header

// PE32 optional header (PE32+ lays it out differently).
namespace optional_header {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kCheckSum = 64;
constexpr std::size_t kSubsystem = 68;
constexpr std::size_t kNumberOfRvaAndSizes = 92;
constexpr std::size_t kDataDirectories = 96; // the fixed part ends here
} // namespace optional_header

// One data directory slot: an RVA and a size.
namespace data_directory {
constexpr std::size_t kVirtualAddress = 0;
constexpr std::size_t kSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kMaxEntries = 16;
} // namespace data_directory

// One section header of the section table.
namespace section_header {
constexpr std::size_t kName = 0;
constexpr std::size_t kNameSize = 8;
constexpr std::size_t kVirtualSize = 8;
constexpr std::size_t kVirtualAddress = 12;
constexpr std::size_t kSizeOfRawData = 16;
constexpr std::size_t kPointerToRawData = 20;
constexpr std::size_t kCharacteristics = 36;
constexpr std::size_t kSize = 40;
} // namespace section_header

// Resource directory: a table (the counts of its named and id entries at
// the end) followed by its entries; a data entry for each resource.
namespace resource_directory {
constexpr std::size_t kNumberOfNamedEntries = 12;
constexpr std::size_t kNumberOfIdEntries = 14;
constexpr std::size_t kTableSize = 16;
constexpr std::size_t kEntryName = 0;   // an id, or the offset of a name string
constexpr std::size_t kEntryTarget = 4; // the offset of a table or a data entry
constexpr std::size_t kEntrySize = 8;
// The high bit of an entry's name field: set, the rest is the offset of a
// name string; clear, the field is an id.
constexpr std::uint32_t kNameIsString = 0x80000000u;
// The high bit of an entry's target: set, the rest is the offset of another
// directory table; clear, the offset of a data entry.
constexpr std::uint32_t kTargetIsTable = 0x80000000u;
// The offset under either high bit. (Offsets count from the start of the
// resource directory.)
constexpr std::uint32_t kOffsetMask = 0x7fffffffu;
constexpr std::size_t kDataRva = 0;
constexpr std::size_t kDataSize = 4;
constexpr std::size_t kDataCodePage = 8;
constexpr std::size_t kDataEntrySize = 16;
} // namespace resource_directory

// A block of the base relocation table: the RVA of the page it patches, its
// size with this header, then 16-bit entries (the type in the top 4 bits,
// type 0 being padding).
namespace base_relocation {
constexpr std::size_t kPageRva = 0;
constexpr std::size_t kBlockSize = 4;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 2;
constexpr unsigned kTypeShift = 12;
} // namespace base_relocation

// An icon group resource (RT_GROUP_ICON): a header, then one entry for each
// of the group's images. A .ico file starts with the same header; its
// entries are 16 bytes, with the image's offset in the file where a group's
// entry has the id of its RT_ICON resource.
namespace icon_group {
constexpr std::size_t kReserved = 0; // zero
constexpr std::size_t kType = 2;     // kTypeIcon (a .ico file of cursors says 2)
constexpr std::size_t kCount = 4;    // the number of entries
constexpr std::size_t kHeaderSize = 6;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::size_t kEntryWidth = 0;       // pixels, 0 for 256
constexpr std::size_t kEntryHeight = 1;      // pixels, 0 for 256
constexpr std::size_t kEntryColourCount = 2; // 0 for 256 colours or more
constexpr std::size_t kEntryReserved = 3;
constexpr std::size_t kEntryPlanes = 4;
constexpr std::size_t kEntryBitCount = 6;   // bits per pixel
constexpr std::size_t kEntryBytesInRes = 8; // the image's size
constexpr std::size_t kEntryId = 12;        // the id of the image's RT_ICON resource
constexpr std::size_t kEntrySize = 14;
} // namespace icon_group

// A data directory slot, from the start of the optional header.
constexpr std::size_t dataDirectoryAt(std::size_t slot)
{
    return optional_header::kDataDirectories + slot * data_directory::kEntrySize;
}

// A section header, from the start of the section table.
constexpr std::size_t sectionHeaderAt(std::size_t index)
{
    return index * section_header::kSize;
}

// An entry of a resource directory table, from the start of the table.
constexpr std::size_t resourceEntryAt(std::size_t index)
{
    return resource_directory::kTableSize + index * resource_directory::kEntrySize;
}

// An entry of an icon group, from the start of the group.
constexpr std::size_t iconGroupEntryAt(std::size_t index)
{
    return icon_group::kHeaderSize + index * icon_group::kEntrySize;
}

} // namespace pe
} // namespace skinpack

#endif
