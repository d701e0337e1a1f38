/*
 * Reads the table of skin-name cases into a list of SkinNameCase, turning each line's escaped name
 * into bytes and its code word into a ProblemCode. Each line it cannot parse is reported as a
 * GoogleTest failure and skipped. kCodes serves both directions: readCases looks up words, and
 * codeName looks up codes.
 */
#include "skin_name_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

namespace skinpack_test {

namespace {

using skinpack::ProblemCode;

// A code word that is missing here makes its lines fail to parse, and codeName falls back to a
// number for it.
const std::pair<const char *, ProblemCode> kCodes[] = {
    {"SkinNameEmpty", ProblemCode::SkinNameEmpty},
    {"SkinNameTooLong", ProblemCode::SkinNameTooLong},
    {"SkinNameControlCharacter", ProblemCode::SkinNameControlCharacter},
    {"SkinNameNotAscii", ProblemCode::SkinNameNotAscii},
    {"SkinNameForbiddenCharacter", ProblemCode::SkinNameForbiddenCharacter},
    {"SkinNameOpenBracket", ProblemCode::SkinNameOpenBracket},
    {"SkinNameTrailingDotOrSpace", ProblemCode::SkinNameTrailingDotOrSpace},
    {"SkinNameDeviceName", ProblemCode::SkinNameDeviceName},
    {"SkinNameLeadingHash", ProblemCode::SkinNameLeadingHash},
};

// The name's bytes from the table's writing: \xNN a byte, \*N:c c N times.
bool unescape(const std::string &written, std::string &name)
{
    name.clear();
    for (std::size_t i = 0; i < written.size();)
    {
        if (written[i] != '\\')
        {
            name += written[i++];
            continue;
        }
        // An \xNN escape needs all four characters, and strtol must consume exactly the two hex
        // digits; a shorter tail falls through to the \* test and then fails.
        if (written.compare(i, 2, "\\x") == 0 && i + 4 <= written.size())
        {
            char *end = nullptr;
            const std::string hex = written.substr(i + 2, 2);
            const long byte = std::strtol(hex.c_str(), &end, 16);
            if (end != hex.c_str() + 2)
                return false;
            name += static_cast<char>(byte);
            i += 4;
        }
        else if (written.compare(i, 2, "\\*") == 0)
        {
            // The count runs up to the first colon after the backslash, and the one character
            // after that colon is repeated: \*3:a gives aaa and moves past the a. A count that is
            // zero, negative or not all digits fails, and so does a missing character.
            const std::size_t colon = written.find(':', i);
            if (colon == std::string::npos || colon + 1 >= written.size())
                return false;
            const std::string count = written.substr(i + 2, colon - i - 2);
            char *end = nullptr;
            const long n = std::strtol(count.c_str(), &end, 10);
            if (count.empty() || end != count.c_str() + count.size() || n <= 0)
                return false;
            name.append(static_cast<std::size_t>(n), written[colon + 1]);
            i = colon + 2;
        }
        else
        {
            // A backslash that starts any other sequence, or that ends the text, makes the line
            // not understood.
            return false;
        }
    }
    return true;
}

std::vector<SkinNameCase> readCases()
{
    std::vector<SkinNameCase> cases;
    std::ifstream in(SKIN_NAME_CASES, std::ios::binary);
    if (!in)
    {
        ADD_FAILURE() << "cannot read the table of skin-name cases " << SKIN_NAME_CASES;
        return cases;
    }
    std::string line;
    // number counts every line, comments and blanks included, so a failure names the line as it
    // stands in the file.
    for (int number = 1; std::getline(in, line); ++number)
    {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        const std::size_t second = tab == std::string::npos ? std::string::npos : line.find('\t', tab + 1);
        SkinNameCase c;
        c.written = line.substr(0, tab);
        // Fields are tab-separated: the written name, then the code word, then the words, which
        // take the rest of the line, tabs included.
        const std::string code = tab == std::string::npos ? "" : line.substr(tab + 1, second - tab - 1);
        bool understood = tab != std::string::npos && unescape(c.written, c.name);
        if (code == "accepted")
        {
            // An accepted case must have exactly two fields.
            understood = understood && second == std::string::npos;
        }
        else
        {
            for (const auto &known : kCodes)
                if (code == known.first)
                    c.code = known.second;
            // A refused case needs a known code and a non-empty third field.
            understood = understood && c.code && second != std::string::npos;
            if (understood)
                c.words = line.substr(second + 1);
            understood = understood && !c.words.empty();
        }
        if (!understood)
        {
            ADD_FAILURE() << SKIN_NAME_CASES << ":" << number << ": not understood: \"" << line << "\"";
            continue;
        }
        cases.push_back(std::move(c));
    }
    if (cases.empty())
        ADD_FAILURE() << "no case in " << SKIN_NAME_CASES;
    return cases;
}

} // namespace

const std::vector<SkinNameCase> &skinNameCases()
{
    // The table is read once, on the first call, so any failures from reading it are reported in
    // the test that is running at that moment.
    static const std::vector<SkinNameCase> cases = readCases();
    return cases;
}

void PrintTo(const SkinNameCase &c, std::ostream *out)
{
    *out << "\"" << c.written << "\"";
}

bool aFileCanBeNamed(const std::string &name)
{
    // For example, "a/b", ".." and a 256-byte name give false, while "a b" gives true.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." && name.size() <= 255;
}

std::string codeName(skinpack::ProblemCode code)
{
    for (const auto &known : kCodes)
        if (code == known.second)
            return known.first;
    // A code missing from kCodes is shown by its number, for example "code 42".
    return "code " + std::to_string(static_cast<int>(code));
}

} // namespace skinpack_test
