// skinpack's skin-name rules against the installer's own code (skin_name/,
// built natively): every name skinpack accepts reaches the installer
// unchanged through the installer's file name, is safe by the installer's
// test, and composes a target path under the install folder the limit is
// computed for; the names it refuses, it refuses for a reason the installer
// or Windows has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "skin_name.h"
#include "skin_rules.h"
#include "test_support.h"

using skinpack::ProblemCode;

namespace {

// The host's default install folders: "Program Files" where Windows runs the
// 32-bit host natively, "Program Files (x86)" on 64-bit Windows, where nearly
// every user has it. The limit, kMaxSkinNameLength, is computed for
// skinpack::kDefaultInstallFolder: the second row, the longer folder, so that
// every name accepted composes under both.
const struct
{
    const char *folder;
    std::size_t longestName; // the longest name ComposeTargetPath takes under it
} kInstallFolders[] = {
    {"C:\\Program Files\\Orvanta", 225},
    {"C:\\Program Files (x86)\\Orvanta", 219},
};

const std::string kTwentyCharacterUser(20, 'u');

// Where users run an installer from: their Downloads folder. Windows keeps a
// user name to 20 characters, which gives the longest of these paths.
const struct
{
    std::string folder;
    bool everyAcceptedNameArrives; // false: a known gap, see below
} kDownloadsFolders[] = {
    {"C:\\Users\\Anna\\Downloads", true},
    // Names of 212 to 219 characters, which skinpack accepts, make the
    // installer's path longer than Windows gives it whole: the ']' after the
    // name is cut off.
    {"C:\\Users\\" + kTwentyCharacterUser + "\\Downloads", false},
};

// The installer's module path as GetModuleFileNameA gives it in a MAX_PATH
// buffer: a longer path cut to MAX_PATH - 1 bytes and terminated, with the
// length MAX_PATH.
struct ModulePath
{
    char bytes[MAX_PATH] = {};
    unsigned long length = 0;
};

ModulePath moduleFileName(const std::string &path)
{
    ModulePath module;
    const std::size_t kept = std::min<std::size_t>(path.size(), MAX_PATH - 1);
    std::memcpy(module.bytes, path.data(), kept);
    module.length = path.size() < MAX_PATH ? static_cast<unsigned long>(path.size()) : MAX_PATH;
    return module;
}

std::string installerPath(const std::string &downloads, const std::string &name)
{
    return downloads + "\\" + skinpack::installerFileName(name);
}

// True when Windows gives the installer its path whole up to the ']' after the
// name.
bool nameFitsTheModulePath(const std::string &downloads, const std::string &name)
{
    return installerPath(downloads, name).rfind(']') < MAX_PATH - 1;
}

// The skin name the installer reads from its own path, as ParseSkinName does.
std::optional<std::string> nameTheInstallerReads(const std::string &downloads, const std::string &name)
{
    const ModulePath module = moduleFileName(installerPath(downloads, name));
    char skinName[MAX_PATH] = {};
    if (ParseSkinName(module.bytes, module.length, skinName) == 0)
        return std::nullopt;
    return std::string(skinName);
}

// The target path ComposeTargetPath makes, or none when it does not fit.
std::optional<std::string> targetPath(const char *installFolder, const std::string &name)
{
    char target[MAX_PATH] = {};
    if (ComposeTargetPath(installFolder, name.c_str(), target) == 0)
        return std::nullopt;
    return std::string(target);
}

std::string printable(const std::string &name)
{
    std::string out;
    for (char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        char escaped[8];
        (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
        out += u < 0x20 || u >= 0x7f ? std::string(escaped) : std::string(1, c);
    }
    return "\"" + out + "\" (" + std::to_string(name.size()) + " bytes)";
}

// Random names: mostly letters, with every byte the rules care about; mostly
// short, some near and past the limit.
std::string randomName(std::mt19937 &random)
{
    static const char special[] = {' ', '.', ']', '[', '#', '-',    '\\',   '/',    ':',    '*',
                                   '?', '"', '<', '>', '|', '\x01', '\x1f', '\x7f', '\xe9', '\x80'};
    const std::size_t lengths[] = {1 + random() % 12, 1 + random() % 40,
                                   skinpack::kMaxSkinNameLength - 3 + random() % 7};
    const std::size_t length = lengths[random() % 3];
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto pick = random() % 100;
        if (pick < 80)
            name += static_cast<char>(pick % 2 == 0 ? 'a' + random() % 26 : '0' + random() % 10);
        else
            name += special[random() % sizeof special];
    }
    return name;
}

std::vector<std::string> boundaryNames()
{
    const std::size_t max = skinpack::kMaxSkinNameLength;
    return {
        "a",
        "]",
        "x]",
        "]x",
        "a]b]c.ovs",
        ".hidden",
        " lead",
        "a..b",
        "..x",
        "x..",
        "...",
        "#x",
        "x#",
        "con.ovs",
        "COM10",
        std::string(max - 1, 'n'),
        std::string(max, 'n'),
        std::string(max + 1, 'n'),
        std::string(max - 4, ']') + ".ovs",
        std::string(max, ']'),
        "[",
        "a[b",
        "x]" + std::string(max - 2, 'y'),
        "C:x",
        "\\x",
        "/x",
    };
}

TEST(SkinNameLimit, IsTheLongestNameTheInstallerComposesUnderTheDefaultFolder)
{
    bool defaultFolderListed = false;
    for (const auto &row : kInstallFolders)
    {
        std::size_t longest = 0;
        for (std::size_t n = 1; n < MAX_PATH; ++n)
            if (targetPath(row.folder, std::string(n, 'n')))
                longest = n;
        EXPECT_EQ(longest, row.longestName) << row.folder;
        if (std::string(row.folder) == skinpack::kDefaultInstallFolder)
        {
            defaultFolderListed = true;
            EXPECT_EQ(skinpack::kMaxSkinNameLength, longest)
                << "the limit is not the longest name ComposeTargetPath takes under " << row.folder;
        }
    }
    EXPECT_TRUE(defaultFolderListed) << skinpack::kDefaultInstallFolder << " is not among the default install folders";
}

TEST(SkinNameLimit, FromEachDownloadsFolderTheLongestNameThatArrives)
{
    for (const auto &row : kDownloadsFolders)
    {
        std::size_t longest = 0;
        for (std::size_t n = 1; n < MAX_PATH; ++n)
            if (nameTheInstallerReads(row.folder, std::string(n, 'n')) == std::string(n, 'n'))
                longest = n;
        // Windows keeps MAX_PATH - 1 bytes: the folder, "\setup [", the name
        // and the ']' must fit in them.
        const std::size_t expected = MAX_PATH - 1 - row.folder.size() - std::strlen("\\setup [") - 1;
        EXPECT_EQ(longest, expected) << row.folder;
        EXPECT_EQ(longest >= skinpack::kMaxSkinNameLength, row.everyAcceptedNameArrives)
            << row.folder << ": names up to " << longest << " characters arrive, skinpack accepts "
            << skinpack::kMaxSkinNameLength;
    }
}

TEST(SkinNameRules, AcceptedNamesReachTheInstallerRefusedOnesWouldFailThere)
{
    std::mt19937 random(16);
    std::vector<std::string> names = boundaryNames();
    for (int i = 0; i < 20000; ++i)
        names.push_back(randomName(random));

    std::size_t accepted = 0;
    for (const std::string &name : names)
    {
        const auto problem = skinpack::checkSkinName(name);
        const std::optional<std::string> target = targetPath(skinpack::kDefaultInstallFolder, name);
        const std::optional<std::string> arrives = nameTheInstallerReads(kDownloadsFolders[0].folder, name);
        if (!problem)
        {
            ++accepted;
            // (a) The installer reads the name from its own path, from every
            // Downloads folder that Windows gives whole up to the ']'.
            for (const auto &downloads : kDownloadsFolders)
            {
                if (nameFitsTheModulePath(downloads.folder, name))
                {
                    EXPECT_EQ(nameTheInstallerReads(downloads.folder, name), name)
                        << printable(name) << " from " << downloads.folder;
                }
            }
            // (b) It is safe.
            EXPECT_EQ(IsSkinNameUnsafe(name.c_str()), 0) << printable(name);
            // (c) It composes under the folder the limit is computed for,
            // and under every default install folder.
            EXPECT_EQ(target, std::string(skinpack::kDefaultInstallFolder) + "\\ov-skins\\" + name) << printable(name);
            for (const auto &row : kInstallFolders)
            {
                EXPECT_EQ(targetPath(row.folder, name), std::string(row.folder) + "\\ov-skins\\" + name)
                    << printable(name) << " under " << row.folder;
            }
            continue;
        }
        // Refused: where the installer's own code has a say, it fails too.
        // (The other rules are Windows': characters it does not allow in a
        // file name, control bytes and bytes of the ANSI code page that
        // differ between machines, trailing dots and spaces it drops, device
        // names, '#' that makes a resource id.)
        switch (problem->code)
        {
        case ProblemCode::SkinNameTooLong:
            EXPECT_FALSE(target) << printable(name) << " is refused as too long, yet composes " << *target;
            break;
        case ProblemCode::SkinNameOpenBracket:
            EXPECT_NE(arrives, name) << printable(name) << " is refused for its '[', yet the installer reads it";
            break;
        default:
            break;
        }
        if (name.find(':') != std::string::npos || name.front() == '\\' || name.front() == '/')
        {
            EXPECT_NE(IsSkinNameUnsafe(name.c_str()), 0) << printable(name) << " is refused, the installer takes it";
        }
    }
    // The property holds for both kinds of name, not vacuously for one.
    EXPECT_GT(accepted, names.size() / 10) << accepted << " of " << names.size() << " accepted";
    EXPECT_LT(accepted, names.size() - names.size() / 10) << accepted << " of " << names.size() << " accepted";
}

} // namespace
