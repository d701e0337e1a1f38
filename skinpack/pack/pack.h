// Stub + skin -> installer: the skin's rules (skin_rules.h), the stub's
// (stub_policy.h), the installer's resources and the stub's image laid out
// anew around them (pe_relayout.h), put together into the installer around
// the skin's bytes, which the streaming writer (installer_writer.h) writes.
//
// The calls of the packing core's callers start here: this header brings
// the rules, the stub policy, the icon and the words for sizes with it.
#ifndef SKINPACK_PACK_H
#define SKINPACK_PACK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "icon.h"
#include "installer_frame.h"
#include "problem.h"
#include "size_words.h"
#include "skin_rules.h"
#include "stub_policy.h"

namespace skinpack {

// Resource language and code page of the SKIN resource.
constexpr std::uint16_t kSkinLanguage = 1033;
constexpr std::uint32_t kSkinCodePage = 0;

struct FrameResult
{
    InstallerFrame frame; // empty when there is a problem
    std::optional<Problem> problem;
};

// Lays out the installer for a skin of `skinSize` bytes, with every check of
// the skin's name and size, of the stub and of the icon; never reads outside
// the stub or the icon. An `icon` (the bytes of a .ico file, see icon.h)
// replaces the stub's icon resources: the installer then holds icon group 102
// and icon 1 made from it, and no other icon. Reports what is wrong with its
// inputs as a Problem; throws none.
FrameResult frameInstaller(const std::uint8_t *stub, std::size_t stubSize, const std::string &skinName,
                           std::uint64_t skinSize, const PackLimits &limits = {},
                           const std::optional<IconFile> &icon = std::nullopt);

} // namespace skinpack

#endif
