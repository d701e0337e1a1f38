/*
 * Lays out a resource directory section from a list of resources and writes it out. The
 * constructor sorts the resources, groups them into type and name nodes, then gives every table,
 * data entry, name string and blob its offset, one region after another. write depends on those
 * stored offsets: it first copies the blobs and zeroes everything else, then writes the tables
 * from the root down, along with their strings and data entries. A blob whose data pointer is null
 * is skipped, and the blobs behind it move up. Every layout failure is raised as a ProblemError
 * blamed on the skin.
 */
#include "resource_section.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "pe_layout.h"

namespace skinpack {

namespace {

namespace rd = pe::resource_directory;

// The resources laid out are the stub's and the skin's, and the stub's were
// read from a valid tree: what keeps them from being laid out is the skin.
[[noreturn]] void cannotLayOut(ProblemCode code, const std::string &detail)
{
    // A duplicate points the user at the stub; every other code asks for a smaller skin.
    raiseProblem(code, Culprit::Skin,
                 code == ProblemCode::DuplicateResource
                     ? "the stub already holds what the skin would add (" + detail +
                           "): use the stub that came with skinpack"
                     : "an installer cannot hold this skin (" + detail + "): make the skin smaller");
}

// Bytes of a directory table with `entries` entries.
std::size_t tableSize(std::size_t entries)
{
    // The offset of entry N from a table's start equals the size of a table with N entries: with
    // 16-byte headers and 8-byte entries, 3 entries take 16 + 24 = 40 bytes.
    return pe::resourceEntryAt(entries);
}

// A strict order, so two resources with equal type, name and language compare false both ways;
// sortIntoTree relies on this to find duplicates. ResourceId's < decides where named and id
// entries fall.
bool treeOrder(const Resource &a, const Resource &b)
{
    if (a.type != b.type)
        return a.type < b.type;
    if (a.name != b.name)
        return a.name < b.name;
    return a.language < b.language;
}

std::uint32_t u32(std::size_t v)
{
    // Truncates without checking; placeData has already kept every offset within 32 bits.
    return static_cast<std::uint32_t>(v);
}

// A name string holds its length in 16 bits.
constexpr std::size_t kMaxNameLength = 0xffff;

// Bytes of a name string: its length, then its UTF-16 units.
std::size_t stringSize(const std::u16string &s)
{
    // For example, the name "SKIN" takes 2 + 4 * 2 = 10 bytes, with no terminator.
    return 2 + 2 * s.size();
}

// The entries of `nodes` that are named, which come first in their table.
template <class Nodes> std::size_t countNamed(const Nodes &nodes)
{
    return static_cast<std::size_t>(
        std::count_if(nodes.begin(), nodes.end(), [](const auto &n) { return n.id.isName; }));
}

// Only the two counts are written; the other header fields stay zero from writeData's memset.
void writeTable(std::uint8_t *out, std::size_t at, std::size_t named, std::size_t ids)
{
    // Characteristics, TimeDateStamp, MajorVersion, MinorVersion: zero.
    store16(out + at + rd::kNumberOfNamedEntries, static_cast<std::uint16_t>(named));
    store16(out + at + rd::kNumberOfIdEntries, static_cast<std::uint16_t>(ids));
}

void writeEntry(std::uint8_t *out, std::size_t at, const ResourceId &id, std::size_t stringOffset, std::uint32_t target)
{
    // A named entry stores the string flag ORed with the string's offset; an id entry stores the
    // bare number.
    store32(out + at + rd::kEntryName, id.isName ? (rd::kNameIsString | u32(stringOffset)) : id.id);
    store32(out + at + rd::kEntryTarget, target);
}

void writeString(std::uint8_t *out, std::size_t at, const std::u16string &s)
{
    // Fits in 16 bits because sortIntoTree rejects names longer than kMaxNameLength.
    store16(out + at, static_cast<std::uint16_t>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i)
        store16(out + at + 2 + 2 * i, static_cast<std::uint16_t>(s[i]));
}

} // namespace

ResourceSection::ResourceSection(std::vector<Resource> resources) : resources_(std::move(resources))
{
    // Must come first, since the place* steps walk types_.
    sortIntoTree();
    // The regions, each behind the one before: tables, data entries, name
    // strings, data.
    std::size_t offset = placeTables();
    dataEntriesOffset_ = offset;
    // One data entry per resource, at the resource's index in tree order.
    offset += rd::kDataEntrySize * resources_.size();
    offset = placeNameStrings(offset);
    placeData(offset);
}

void ResourceSection::sortIntoTree()
{
    // The sort is stable; after it, equal triples sit side by side, so comparing each resource
    // with the one before it finds every duplicate.
    std::stable_sort(resources_.begin(), resources_.end(), treeOrder);
    for (std::size_t i = 0; i < resources_.size(); ++i)
    {
        const Resource &r = resources_[i];
        if (r.type.isName && r.type.name.size() > kMaxNameLength)
            cannotLayOut(ProblemCode::ResourcesTooLarge, "resource type name too long");
        if (r.name.isName && r.name.name.size() > kMaxNameLength)
            cannotLayOut(ProblemCode::ResourcesTooLarge, "resource name too long");
        if (i > 0 && !treeOrder(resources_[i - 1], r))
            cannotLayOut(ProblemCode::DuplicateResource, "two resources with type " + describe(r.type) + ", name " +
                                                             describe(r.name) + " and language " +
                                                             std::to_string(r.language));
        // Because the list is sorted, a new type node starts only when the type changes, and a new
        // name node only when the name changes within a type.
        if (types_.empty() || types_.back().id != r.type)
            types_.push_back(TypeNode{r.type, {}, 0, 0});
        TypeNode &t = types_.back();
        if (t.names.empty() || t.names.back().id != r.name)
            t.names.push_back(NameNode{r.name, {}, 0, 0});
        t.names.back().languages.push_back(i);
    }
}

std::size_t ResourceSection::placeTables()
{
    // The root table comes first, then every name table, then every language table. For example,
    // two types with 1 and 3 names: the root takes 32 bytes, the name tables sit at 32 and 56, and
    // the language tables start at 96.
    std::size_t offset = tableSize(types_.size());
    for (TypeNode &t : types_)
    {
        t.tableOffset = offset;
        offset += tableSize(t.names.size());
    }
    for (TypeNode &t : types_)
        for (NameNode &n : t.names)
        {
            n.tableOffset = offset;
            offset += tableSize(n.languages.size());
        }
    return offset;
}

std::size_t ResourceSection::placeNameStrings(std::size_t offset)
{
    for (TypeNode &t : types_)
        if (t.id.isName)
        {
            t.stringOffset = offset;
            offset += stringSize(t.id.name);
        }
    for (TypeNode &t : types_)
        for (NameNode &n : t.names)
            if (n.id.isName)
            {
                n.stringOffset = offset;
                offset += stringSize(n.id.name);
            }
    return offset;
}

void ResourceSection::placeData(std::size_t offset)
{
    // Each on a multiple of 8 bytes, or of the resource's larger alignment.
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    for (const Resource &r : resources_)
    {
        // The alignment is at least 8: offset 100 becomes 104, or 112 for a 16-byte alignment.
        // Checking r.size first keeps limit - r.size from wrapping, and the second test stands in
        // for at + r.size > limit without overflowing.
        const std::uint64_t at = alignUp(offset, std::max<std::size_t>(r.alignment, 8));
        if (r.size > limit || at > limit - r.size)
            cannotLayOut(ProblemCode::ResourcesTooLarge, "resources do not fit in a 32-bit section");
        offset = static_cast<std::size_t>(at);
        blobOffsets_.push_back(offset);
        offset += r.size;
    }
    const std::uint64_t size = alignUp(offset, 8);
    size_ = static_cast<std::size_t>(size);
    if (size > limit)
        cannotLayOut(ProblemCode::ResourcesTooLarge, "resources do not fit in a 32-bit section");
}

void ResourceSection::write(std::uint32_t sectionRva, std::uint8_t *out) const
{
    // Every RVA written is sectionRva plus an offset below size_, so the whole sum must fit in 32
    // bits.
    if (std::uint64_t{sectionRva} + size_ > std::numeric_limits<std::uint32_t>::max())
        cannotLayOut(ProblemCode::ResourcesTooLarge, "resource section does not fit below 4 GiB");
    // The data goes first because its memset zeroes the table area; writing the tables first would
    // wipe them.
    writeData(out);
    writeTypeTable(sectionRva, out);
}

void ResourceSection::writeData(std::uint8_t *out) const
{
    // The tables, entries and strings all lie before the first blob; blobs
    // behind one that is left out move up by its size.
    const std::size_t tablesEnd = resources_.empty() ? size_ : blobOffsets_.front();
    std::memset(out, 0, tablesEnd);
    std::size_t shift = 0;
    for (std::size_t i = 0; i < resources_.size(); ++i)
    {
        const Resource &r = resources_[i];
        const std::size_t end = i + 1 < resources_.size() ? blobOffsets_[i + 1] : size_;
        // For example, blobs at 64 (10 bytes, left out) and 80: the first is skipped, making the
        // shift 10, so its padding is zeroed at 64 for 6 bytes and the second blob lands at 70.
        const std::size_t at = blobOffsets_[i] - shift;
        if (r.data == nullptr)
            shift += r.size;
        else if (r.size != 0)
            std::memcpy(out + at, r.data, r.size);
        // The padding up to the next blob.
        std::memset(out + blobOffsets_[i] + r.size - shift, 0, end - blobOffsets_[i] - r.size);
    }
}

void ResourceSection::writeTypeTable(std::uint32_t sectionRva, std::uint8_t *out) const
{
    const std::size_t namedTypes = countNamed(types_);
    writeTable(out, 0, namedTypes, types_.size() - namedTypes);
    for (std::size_t i = 0; i < types_.size(); ++i)
    {
        const TypeNode &t = types_[i];
        // Each type entry targets its name table, flagged as a subdirectory.
        writeEntry(out, pe::resourceEntryAt(i), t.id, t.stringOffset, rd::kTargetIsTable | u32(t.tableOffset));
        if (t.id.isName)
            writeString(out, t.stringOffset, t.id.name);
        writeNameTable(t, sectionRva, out);
    }
}

void ResourceSection::writeNameTable(const TypeNode &type, std::uint32_t sectionRva, std::uint8_t *out) const
{
    const std::size_t namedNames = countNamed(type.names);
    writeTable(out, type.tableOffset, namedNames, type.names.size() - namedNames);
    for (std::size_t j = 0; j < type.names.size(); ++j)
    {
        const NameNode &n = type.names[j];
        writeEntry(out, type.tableOffset + pe::resourceEntryAt(j), n.id, n.stringOffset,
                   rd::kTargetIsTable | u32(n.tableOffset));
        if (n.id.isName)
            writeString(out, n.stringOffset, n.id.name);
        writeLanguageTable(n, sectionRva, out);
    }
}

void ResourceSection::writeLanguageTable(const NameNode &name, std::uint32_t sectionRva, std::uint8_t *out) const
{
    // A language table holds only id entries.
    writeTable(out, name.tableOffset, 0, name.languages.size());
    for (std::size_t k = 0; k < name.languages.size(); ++k)
    {
        const std::size_t index = name.languages[k];
        const Resource &r = resources_[index];
        const std::size_t dataEntry = dataEntriesOffset_ + rd::kDataEntrySize * index;
        writeEntry(out, name.tableOffset + pe::resourceEntryAt(k), ResourceId::fromId(r.language), 0, u32(dataEntry));
        // The RVA uses the unshifted offset, since the caller puts left-out data at its full
        // position.
        store32(out + dataEntry + rd::kDataRva, sectionRva + u32(blobOffsets_[index]));
        store32(out + dataEntry + rd::kDataSize, u32(r.size));
        store32(out + dataEntry + rd::kDataCodePage, r.codePage);
    }
}

std::size_t ResourceSection::leftOutSize() const
{
    std::size_t total = 0;
    for (const Resource &r : resources_)
        if (r.data == nullptr)
            total += r.size;
    return total;
}

std::size_t ResourceSection::blobOffset(const ResourceId &type, const ResourceId &name, std::uint16_t language) const
{
    // A linear search; the first match is the only one, because construction rejects duplicates.
    for (std::size_t i = 0; i < resources_.size(); ++i)
    {
        const Resource &r = resources_[i];
        if (r.type == type && r.name == name && r.language == language)
            return blobOffsets_[i];
    }
    throw std::out_of_range("no resource " + describe(type) + "/" + describe(name));
}

std::vector<std::uint8_t> buildResourceSection(const std::vector<Resource> &resources, std::uint32_t sectionRva)
{
    ResourceSection section(resources);
    // The buffer leaves out the skipped data, which is exactly what write fills.
    std::vector<std::uint8_t> out(section.size() - section.leftOutSize());
    section.write(sectionRva, out.data());
    return out;
}

} // namespace skinpack
