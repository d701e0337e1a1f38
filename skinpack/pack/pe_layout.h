// Where the fields of a PE32 image's headers lie, by name: each offset is
// counted from the start of the structure it belongs to (Microsoft's PE
// format: the MS-DOS stub, the COFF file header, the PE32 optional header,
// its data directories, the section table, the resource directory).
#ifndef SKINPACK_PE_LAYOUT_H
#define SKINPACK_PE_LAYOUT_H

#include <cstddef>

namespace skinpack {
namespace pe {

// MS-DOS header: the offset of the "PE\0\0" signature, which the COFF file
// header follows.
constexpr std::size_t kDosNewHeaderOffset = 0x3c; // e_lfanew
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kSignatureSize = 4;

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

} // namespace pe
} // namespace skinpack

#endif
