/*
 * Checks a skin's file name and size before any of its bytes is read, and derives the installer's
 * file name and the upper-case UTF-16 resource name from a name. Each refusal is raised as a
 * problem blamed on the skin, in words that end in what to do. requireSkinName runs its checks in
 * a fixed order: empty, length, each character in turn, then the shape of the whole name, so the
 * first check that fails decides the problem reported. checkSkinName and checkSkin run the
 * throwing checks inside problemOf and return an optional problem; requireSkin checks the name
 * before the size.
 */
#include "skin_rules.h"

#include <cstring>

#include "size_words.h"

namespace skinpack {

namespace {

char upperAscii(char c)
{
    // Only a to z change. Every other byte passes through unchanged, including those at 0x80 and
    // above, so the result does not depend on a locale.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isReservedDeviceName(const std::string &name)
{
    // Windows ignores everything from the first dot, and spaces before it.
    std::string stem = name.substr(0, name.find('.'));
    // A name with no dot gives npos, and substr then keeps the whole name. For "nul .txt", the
    // stem is "nul ", which becomes "NUL" once its space is trimmed and it is upper-cased, so it
    // is reserved.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = upperAscii(c);
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *f : fixed)
        if (stem == f)
            return true;
    // Exactly one digit from 1 to 9 must follow the prefix: "COM0" and "LPT10" are not refused.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return true;
    return false;
}

// What to do about a file name Windows or the installer cannot take.
const char kRename[] = ": rename the file";

// Every name refusal passes through here, blamed on the skin. Being [[noreturn]], it ends each
// check at the first problem found.
[[noreturn]] void refuseName(ProblemCode code, const std::string &words)
{
    raiseProblem(code, Culprit::Skin, words);
}

// The name fits in the installed path (see kMaxSkinNameLength).
void requireNameFits(const std::string &name)
{
    // The length is counted in bytes. It is checked before the characters, so a name that is too
    // long and also not ASCII is refused for its length. Inside this branch the overshoot
    // name.size() - kMaxSkinNameLength is at least 1, so the words "shorten the name by 1
    // character" use the singular.
    if (name.size() > kMaxSkinNameLength)
        refuseName(ProblemCode::SkinNameTooLong,
                   "the skin file name is " + std::to_string(name.size()) + " characters long; at most " +
                       std::to_string(kMaxSkinNameLength) +
                       " fit, because on 64-bit Windows the skin is installed as \"" + kDefaultInstallFolder +
                       kSkinsFolderPart + "<name>\" and Windows allows " + std::to_string(MAX_PATH - 1) +
                       " characters for that path: shorten the name by " +
                       std::to_string(name.size() - kMaxSkinNameLength) +
                       (name.size() - kMaxSkinNameLength == 1 ? " character" : " characters"));
}

// A character of the name is one Windows and the installer take.
void requireNameCharacter(char c)
{
    // The byte is taken as unsigned, so bytes above 0x7f compare as 0x80 and up even where char is
    // signed. Without the cast they would be negative and pass as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
        refuseName(ProblemCode::SkinNameControlCharacter,
                   "the skin file name holds an invisible control character (such as a tab or a line break), "
                   "which Windows does not allow in a file name" +
                       std::string(kRename) + " without it");
    if (u >= 0x80)
        refuseName(ProblemCode::SkinNameNotAscii,
                   "the skin file name holds a letter or sign that is not plain ASCII (an accented letter, for "
                   "example): the installer reads its name through the code page of the user's Windows, where "
                   "such a character can turn into another one" +
                       std::string(kRename) + " with ASCII letters, digits and signs only");
    // strchr also matches the string's terminator when c is '\0'. NUL is refused above as a
    // control character, so only the nine listed signs can reach this refusal.
    if (std::strchr("\\/:*?\"<>|", c) != nullptr)
        refuseName(ProblemCode::SkinNameForbiddenCharacter, std::string("the skin file name holds '") + c +
                                                                "', which Windows does not allow in a file name" +
                                                                kRename + " without it");
    if (c == '[')
        refuseName(ProblemCode::SkinNameOpenBracket,
                   "the skin file name holds '[', which the installer would take for the '[' before the name in "
                   "\"setup [<name>].exe\"" +
                       std::string(kRename) + " without it (']' is fine)");
}

// The name as a whole: its end, a device's name, its start.
void requireNameShape(const std::string &name)
{
    // back() and [0] need a non-empty name. requireSkinName refuses an empty name before this
    // runs, so this function must not be called on its own with an empty name.
    if (name.back() == '.' || name.back() == ' ')
    {
        const std::string what = name.back() == '.' ? "dot" : "space";
        refuseName(ProblemCode::SkinNameTrailingDotOrSpace, "the skin file name ends in a " + what +
                                                                ", which Windows removes from file names" + kRename +
                                                                " so that it does not end in a " + what);
    }
    // A trailing dot or space is refused first, so "CON." reports its trailing dot rather than the
    // device name.
    if (isReservedDeviceName(name))
        refuseName(ProblemCode::SkinNameDeviceName,
                   "the skin file name is a device name reserved by Windows (CON, PRN, AUX, NUL, COM1 to COM9 and "
                   "LPT1 to LPT9 are, whatever the extension)" +
                       std::string(kRename));
    if (name[0] == '#')
        refuseName(ProblemCode::SkinNameLeadingHash, "the skin file name starts with '#', which makes Windows read "
                                                     "the skin's name inside the installer as a number" +
                                                         std::string(kRename) + " so that it does not start with '#'");
}

void requireSkinName(const std::string &name)
{
    if (name.empty())
        refuseName(ProblemCode::SkinNameEmpty, "the skin file name is empty: give the skin file a name");
    requireNameFits(name);
    for (char c : name)
        requireNameCharacter(c);
    requireNameShape(name);
}

void requireSkinSize(std::uint64_t size, const PackLimits &limits)
{
    // An empty file is refused before the limit is checked. The limit comes from the caller's
    // PackLimits, so a caller can set it lower than kMaxSkinSize. One byte over the limit reads
    // "just over".
    if (size == 0)
        raiseProblem(ProblemCode::SkinEmpty, Culprit::Skin,
                     "the skin file is empty: save the skin into it, or choose another file");
    if (size > limits.maxSkinSize)
        raiseProblem(ProblemCode::SkinTooLarge, Culprit::Skin,
                     "the skin file is " + sizeOverLimit(size, limits.maxSkinSize, "an installer can carry") +
                         ": make the skin smaller");
}

} // namespace

std::optional<Problem> checkSkinName(const std::string &name)
{
    // The lambda captures name by reference and returns nothing. Its result comes only from what
    // the checks raise inside problemOf.
    return problemOf([&] { requireSkinName(name); });
}

std::optional<Problem> checkSkin(const std::string &name, std::uint64_t size, const PackLimits &limits)
{
    return problemOf([&] { requireSkin(name, size, limits); });
}

void requireSkin(const std::string &name, std::uint64_t size, const PackLimits &limits)
{
    requireSkinName(name);
    requireSkinSize(size, limits);
}

// Does no check: the name goes in as given, so "Winter.ovs" becomes "setup [Winter.ovs].exe".
std::string installerFileName(const std::string &skinName)
{
    return "setup [" + skinName + "].exe";
}

std::u16string skinResourceName(const std::string &skinName)
{
    std::u16string out;
    // Each byte becomes one UTF-16 unit by zero extension after ASCII upper-casing: "Winter.ovs"
    // becomes u"WINTER.OVS". A byte above 0x7f would map to the unit of the same value, but names
    // that pass requireSkinName hold no such byte.
    for (char c : skinName)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(upperAscii(c))));
    return out;
}

} // namespace skinpack
