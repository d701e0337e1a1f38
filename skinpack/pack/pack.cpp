#include "pack.h"

#include <algorithm>
#include <vector>

#include "pe_image.h"
#include "pe_relayout.h"
#include "resource_section.h"

namespace skinpack {

// ---- Putting the installer together ----
//
// 1. The checks: the skin's name and size, the stub, the icon.
// 2. The resources: the stub's, its icon replaced by the author's, and the
//    skin's, in one resource section.
// 3. The stub's image laid out anew around that section (pe_relayout.h).
// 4. Split at the skin: the head and the tail of the installer.

namespace {

// The skin's resource, its data left out: the writer puts the skin's bytes in
// its place.
//
// Its data starts on a page boundary of the resource section, which starts
// on one of the file (pe_relayout.h), behind zeros that follow the
// directory: each page of the skin's file is then one page of the
// installer. The command line lets the kernel copy the skin into the
// installer (FileCopy), which copies whole pages faster than pages that
// straddle two of the other file; a few KiB of zeros buy that.
Resource skinResource(const std::string &skinName, std::uint64_t skinSize)
{
    Resource skin;
    skin.type = ResourceId::fromName(u"SKIN");
    skin.name = ResourceId::fromName(skinResourceName(skinName));
    skin.language = kSkinLanguage;
    skin.codePage = kSkinCodePage;
    skin.data = nullptr;
    skin.size = static_cast<std::size_t>(skinSize);
    skin.alignment = kPageSize;
    return skin;
}

// The stub's resources with its icon replaced by `icon`'s, when there is one:
// every icon and icon group of the stub goes, group 102 and icon 1 come in.
// The resources point into `icon`, which must outlive them.
std::vector<Resource> withIcon(std::vector<Resource> resources, const IconResources *icon)
{
    if (icon == nullptr)
        return resources;
    const auto isIcon = [](const Resource &r) {
        return !r.type.isName && (r.type.id == kTypeIcon || r.type.id == kTypeGroupIcon);
    };
    resources.erase(std::remove_if(resources.begin(), resources.end(), isIcon), resources.end());
    Resource group;
    group.type = ResourceId::fromId(kTypeGroupIcon);
    group.name = ResourceId::fromId(kIconGroupId);
    group.language = kIconLanguage;
    group.data = icon->group.data();
    group.size = icon->group.size();
    Resource image = group;
    image.type = ResourceId::fromId(kTypeIcon);
    image.name = ResourceId::fromId(kIconImageId);
    image.data = icon->image;
    image.size = kIconImageSize;
    resources.push_back(group);
    resources.push_back(image);
    return resources;
}

// The resource section of the installer: the stub's resources, its icon
// replaced by `icon`'s when there is one, and the skin's.
ResourceSection resourcesWithSkin(const Stub &stub, const IconResources *icon, const Resource &skin)
{
    std::vector<Resource> all = withIcon(stub.resources, icon);
    all.push_back(skin);
    return ResourceSection(std::move(all));
}

// The installer's bytes before the skin's and after them.
InstallerFrame splitAtSkin(const std::vector<std::uint8_t> &out, std::size_t skinAt, std::uint64_t skinSize,
                           std::size_t checksumOffset)
{
    InstallerFrame frame;
    frame.head.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skinAt));
    frame.skinSize = skinSize;
    frame.tail.assign(out.begin() + static_cast<std::ptrdiff_t>(skinAt), out.end());
    frame.checksumOffset = checksumOffset;
    return frame;
}

InstallerFrame layOutInstaller(const std::uint8_t *stubData, std::size_t stubSize, const std::string &skinName,
                               std::uint64_t skinSize, const PackLimits &limits,
                               const std::optional<IconFile> &iconFile)
{
    requireSkin(skinName, skinSize, limits);
    const Stub stub = analyzeStub(stubData, stubSize);
    const PeImage &image = stub.image;
    std::optional<IconResources> icon;
    if (iconFile)
        icon = iconResources(*iconFile);

    const Resource skin = skinResource(skinName, skinSize);
    const ResourceSection section = resourcesWithSkin(stub, icon ? &*icon : nullptr, skin);
    const RelaidImage relaid = relayOutStub(image, section);

    const std::size_t skinAt = relaid.resourceSectionAt + section.blobOffset(skin.type, skin.name, skin.language);
    return splitAtSkin(relaid.bytes, skinAt, skinSize, image.offsets.checksum);
}

} // namespace

FrameResult frameInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                           std::uint64_t skinSize, const PackLimits &limits, const std::optional<IconFile> &icon)
{
    FrameResult result;
    result.problem =
        problemOf([&] { result.frame = layOutInstaller(stub, stubSize, skinName, skinSize, limits, icon); });
    return result;
}

} // namespace skinpack
