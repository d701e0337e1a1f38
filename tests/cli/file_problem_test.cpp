// The command line's words for every kind of failure of the file layer, one
// sentence each, the same on Linux and on Windows (the file layer gives the
// kind and the system's reason; file_problem.cpp alone words them).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "file_problem.h"

namespace {

using Kind = skinpack::FileFailure::Kind;

std::error_code reason(std::errc condition)
{
    return std::make_error_code(condition);
}

struct WordsCase
{
    const char *label;
    skinpack::FileFailure failure;
    std::uint64_t outputSize;
    std::string words;
};

std::vector<WordsCase> wordsCases()
{
    const std::string choose = "choose another folder with -o";
    return {
        {"not there", skinpack::FileFailure(Kind::NotThere, reason(std::errc::no_such_file_or_directory)), 0,
         "there is no such file: check its name and its folder"},
        {"unreadable", skinpack::FileFailure(Kind::Unreadable, reason(std::errc::permission_denied)), 0,
         "cannot read it: permission denied: choose a file you can read"},
        {"unreadable, below a file", skinpack::FileFailure(Kind::Unreadable, reason(std::errc::not_a_directory)), 0,
         "cannot read it: a file stands where a folder should be: choose a file you can read"},
        {"a folder", skinpack::FileFailure(Kind::Folder), 0, "this is a folder, not a file: choose the files in it"},
        {"not a file on disk", skinpack::FileFailure(Kind::NotRegularFile), 0,
         "this is not a file on disk (a device or a pipe): choose a file"},
        {"too large", skinpack::FileFailure::tooLarge(10, 9), 0,
         "the file is 10 bytes, more than the 9 bytes it may be: choose the right file"},
        {"too large, in MiB", skinpack::FileFailure::tooLarge((std::uint64_t{64} << 20) + 1, std::uint64_t{64} << 20),
         0, "the file is 64 MiB, more than the 64 MiB it may be: choose the right file"},
        {"changed while read", skinpack::FileFailure(Kind::ChangedWhileRead), 0,
         "it changed while it was read, or could not be read to its end: run skinpack again"},
        {"cannot create", skinpack::FileFailure(Kind::CannotCreate, reason(std::errc::read_only_file_system)), 0,
         "cannot write into its folder: the disk is read-only: " + choose},
        {"disk full", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::no_space_on_device)), 1 << 20,
         "cannot write it: the disk is full (the installer takes 1 MiB): free some space there, or " + choose},
        {"disk full, size not known", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::no_space_on_device)),
         0, "cannot write it: the disk is full: free some space there, or " + choose},
#ifdef EDQUOT
        {"quota used up", skinpack::FileFailure(Kind::CannotWrite, std::error_code(EDQUOT, std::generic_category())),
         5 << 20,
         "cannot write it: your disk quota is used up (the installer takes 5 MiB): free some space there, or " +
             choose},
#endif
        {"a write that fails", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::io_error)), 1 << 20,
         "cannot write it: the disk reported an error: " + choose},
        // A reason these words do not know: the system's own, in lower case.
        {"a reason of the system's words", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::file_too_large)),
         0, "cannot write it: file too large: " + choose},
        {"a folder in the way", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::is_a_directory)), 0,
         "cannot put it in place: a folder of that name is in the way: move that folder away, or " + choose},
        {"a full folder in the way",
         skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::directory_not_empty)), 0,
         "cannot put it in place: a folder of that name is in the way: move that folder away, or " + choose},
        {"in use", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::device_or_resource_busy)), 0,
         "cannot put it in place: it is in use by another program: close the program that has it open, or " + choose},
        {"in use, running", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::text_file_busy)), 0,
         "cannot put it in place: it is in use by another program: close the program that has it open, or " + choose},
        {"cannot put in place", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::permission_denied)), 0,
         "cannot put it in place: permission denied: " + choose},
        {"not a folder", skinpack::FileFailure(Kind::NotAFolder), 0, "this is a file, not a folder: " + choose},
        {"a parent that is a file", skinpack::FileFailure::parentNotAFolder("out/afile"), 0,
         "cannot create this folder: out/afile is a file, not a folder: " + choose},
        {"cannot make a folder", skinpack::FileFailure(Kind::CannotMakeFolder, reason(std::errc::filename_too_long)), 0,
         "cannot create this folder: the path is too long: " + choose},
    };
}

TEST(FileProblemWords, EachKindOfFailureInItsSentence)
{
    std::set<Kind> kinds;
    for (const WordsCase &c : wordsCases())
    {
        const skinpack::FileProblem problem = skinpack::problemOf("in/Winter.ovs", c.failure, c.outputSize);
        EXPECT_EQ(problem.file, "in/Winter.ovs") << c.label;
        EXPECT_EQ(problem.words, c.words) << c.label;
        kinds.insert(c.failure.kind);
    }
    // Every kind has a case (CannotMakeFolder is the last kind).
    EXPECT_EQ(kinds.size(), static_cast<std::size_t>(Kind::CannotMakeFolder) + 1) << "kinds without a case";
}

TEST(FileProblemWords, TheCommandLinesOwnRefusals)
{
    const struct
    {
        const char *label;
        skinpack::FileProblem problem;
        std::string words;
    } cases[] = {
        {"given twice", skinpack::givenTwice("in/Winter.ovs", "setup [Winter.ovs].exe"),
         "given a second time: its installer \"setup [Winter.ovs].exe\" is written once: give each skin file once"},
        {"the same name",
         skinpack::wouldReplace("v2/Winter.ovs", "setup [Winter.ovs].exe", "setup [Winter.ovs].exe", "in/Winter.ovs"),
         "its installer \"setup [Winter.ovs].exe\" would replace \"setup [Winter.ovs].exe\", written in this run for "
         "in/Winter.ovs: rename one of the two skin files, or write their installers into different folders with -o"},
        {"another case",
         skinpack::wouldReplace("v2/same.ovs", "setup [same.ovs].exe", "setup [Same.ovs].exe", "in/Same.ovs"),
         "its installer \"setup [same.ovs].exe\" would replace \"setup [Same.ovs].exe\", written in this run for "
         "in/Same.ovs (Windows does not tell upper from lower case in file names): rename one of the two skin files, "
         "or write their installers into different folders with -o"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.problem.words, c.words) << c.label;
}

} // namespace
