// The rules for a skin: its file name, which becomes the installer's name
// and the name of its resource and is installed under the host's folder,
// and its size.
//
// A name the installer or Windows could not take is refused: empty; longer
// than kMaxSkinNameLength; holding a control byte, a byte outside ASCII (the
// installer reads its own name through the ANSI code page, which differs
// between machines), one of \ / : * ? " < > | or '[' (the installer takes its
// name from behind the last '['); ending in a dot or a space; a device name
// Windows reserves; starting with '#' (a numeric resource id to Windows).
#ifndef SKINPACK_SKIN_RULES_H
#define SKINPACK_SKIN_RULES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

struct PackLimits
{
    std::uint64_t maxSkinSize = kMaxSkinSize;
};

// The problem with `name` (a skin file name, no folder) as a skin name, none
// when it is fine.
std::optional<Problem> checkSkinName(const std::string &name);

// The problem with a skin named `name` of `size` bytes, before any of its
// bytes is read: its name, then its size. None when both are fine.
std::optional<Problem> checkSkin(const std::string &name, std::uint64_t size, const PackLimits &limits = {});

// As checkSkin, throwing the problem as a ProblemError.
void requireSkin(const std::string &name, std::uint64_t size, const PackLimits &limits);

// "setup [<name>].exe"
std::string installerFileName(const std::string &skinName);

// The resource name: the skin name in upper case, as UTF-16.
std::u16string skinResourceName(const std::string &skinName);

} // namespace skinpack

#endif
