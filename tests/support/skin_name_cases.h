// The table of skin-name cases (tests/skin_names/skin_name_cases.tsv), which
// the packing core's and the command line's tests read, as the web page's and
// the npm package's do: each name, and the problem the core finds with it.
#ifndef SKINPACK_TEST_SKIN_NAME_CASES_H
#define SKINPACK_TEST_SKIN_NAME_CASES_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "problem.h"

namespace skinpack_test {

struct SkinNameCase
{
    std::string name;                          // the name's bytes
    std::string written;                       // the name as the table writes it (\xNN, \*N:c)
    std::optional<skinpack::ProblemCode> code; // none: the name is accepted
    std::string words;                         // the problem's exact words
};

// Shows a case by its name as the table writes it, in a test's name and its
// failure messages.
void PrintTo(const SkinNameCase &c, std::ostream *out);

// Every case of the table, in its order. A table that cannot be read, or a
// line that is not understood, fails the test that asks (with the line).
const std::vector<SkinNameCase> &skinNameCases();

// True for a name that a file can have on this system: not empty, no '/',
// not "." or "..", at most 255 bytes.
bool aFileCanBeNamed(const std::string &name);

// The name of a skin-name problem code, as the table writes it.
std::string codeName(skinpack::ProblemCode code);

} // namespace skinpack_test

#endif
