// Stub + skin -> installer: adds the skin as a "SKIN" resource to a prebuilt
// installer stub, with every check on the inputs.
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
// Headers fixed: section table, SizeOfImage, SizeOfInitializedData, the
// resource and base relocation data directories, PointerToSymbolTable (when
// it points behind the moved bytes) and the checksum. Bytes behind the last
// section (an overlay) are kept behind it.
//
// A signed stub (non-empty certificate table) is refused: adding a resource
// breaks the signature, and dropping it silently would hide that.
#ifndef SKINPACK_PACK_H
#define SKINPACK_PACK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icon.h"
#include "problem.h"
#include "skin_name.h"

namespace skinpack {

// The host's default install folder on 64-bit Windows, where nearly every
// user has it: a 32-bit host's set-up puts it under "Program Files (x86)".
// The longest skin name is computed for it; on 32-bit Windows the folder is
// "C:\Program Files\Orvanta", 6 characters shorter, so every name that fits
// here fits there too.
constexpr char kDefaultInstallFolder[] = "C:\\Program Files (x86)\\Orvanta";

// What the installer puts between the install folder and the skin name.
constexpr char kSkinsFolderPart[] = "\\" SKINS_FOLDER "\\";

// The installed skin lands at "<install folder>\ov-skins\<name>", which the
// installer composes in a MAX_PATH buffer, its terminator included: with the
// default install folder that leaves 219 characters for the name.
constexpr std::size_t kMaxSkinNameLength =
    std::size_t{MAX_PATH} - 1 - (sizeof kDefaultInstallFolder - 1) - (sizeof kSkinsFolderPart - 1);

// Largest skin accepted: keeps SizeOfImage well below 2 GiB.
constexpr std::uint64_t kMaxSkinSize = std::uint64_t{1} << 30;

// Largest SizeOfImage written.
constexpr std::uint64_t kMaxImageSize = std::uint64_t{3} << 29; // 1.5 GiB

// Resource language and code page of the SKIN resource.
constexpr std::uint16_t kSkinLanguage = 1033;
constexpr std::uint32_t kSkinCodePage = 0;

// Every call below reports what is wrong with its inputs as a Problem (see
// problem.h), none when all is well; none throws one.

// The problem with `name` (a skin file name, no folder) as a skin name. Only
// printable ASCII is accepted: the installer reads its own name through the
// ANSI code page, which differs between machines.
std::optional<Problem> checkSkinName(const std::string &name);

// "setup [<name>].exe"
std::string installerFileName(const std::string &skinName);

// A size as people read it: in bytes below 1 KiB, else in KiB, MiB or GiB
// with one decimal at most ("900 bytes", "64 MiB", "1.5 GiB").
std::string sizeInWords(std::uint64_t bytes);

// The resource name: the skin name in upper case, as UTF-16.
std::u16string skinResourceName(const std::string &skinName);

struct PackLimits
{
    std::uint64_t maxSkinSize = kMaxSkinSize;
};

// The problem with a skin named `name` of `size` bytes, before any of its
// bytes is read: its name, then its size.
std::optional<Problem> checkSkin(const std::string &name, std::uint64_t size, const PackLimits &limits = {});

// The problem with a stub on its own, as packInstaller would find it.
std::optional<Problem> checkStub(const std::uint8_t *stub, std::size_t stubSize);

// The installer image around the skin's bytes, which it does not hold: the
// file is `head`, then the skin's `skinSize` bytes, then `tail`. The CheckSum
// field, at `checksumOffset` in `head`, is zero: the writer fills it in once
// it has seen every byte (ChecksumSum), so the skin can be streamed from its
// file to the output, never whole in memory.
struct InstallerFrame
{
    std::vector<std::uint8_t> head;
    std::uint64_t skinSize = 0;
    std::vector<std::uint8_t> tail;
    std::size_t checksumOffset = 0;
};

struct FrameResult
{
    InstallerFrame frame; // empty when there is a problem
    std::optional<Problem> problem;
};

// Lays out the installer for a skin of `skinSize` bytes, with every check of
// the skin's name and size, of the stub and of the icon; never reads outside
// the stub or the icon. An `icon` (the bytes of a .ico file, see icon.h) replaces the
// stub's icon resources: the installer then holds icon group 102 and icon 1
// made from it, and no other icon.
FrameResult frameInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                           std::uint64_t skinSize, const PackLimits &limits = {},
                           const std::optional<IconFile> &icon = std::nullopt);

struct PackResult
{
    std::vector<std::uint8_t> installer; // empty when there is a problem
    std::optional<Problem> problem;
};

// The whole installer for a skin held in memory, checksum included.
PackResult packInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                         const std::uint8_t *skin, std::size_t skinSize, const PackLimits &limits = {},
                         const std::optional<IconFile> &icon = std::nullopt);

} // namespace skinpack

#endif
