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

// Wraps a portable condition in the generic category, the form of reason the file layer passes
// with a failure.
std::error_code reason(std::errc condition)
{
    return std::make_error_code(condition);
}

// A write past the limit of file sizes, `limit` bytes.
skinpack::FileFailure fileTooLarge(std::uint64_t limit)
{
    // Sets limit as well. With a limit, the words add "512 KiB at most". The "too large for the
    // file system" case shows the same reason without a limit, where that clause is left out.
    skinpack::FileFailure failure(Kind::CannotWrite, reason(std::errc::file_too_large));
    failure.limit = limit;
    return failure;
}

// outputSize is the installer's size. 0 leaves out "(the installer takes …)", as the two "disk
// full" cases show.
struct WordsCase
{
    const char *label;
    skinpack::FileFailure failure;
    std::uint64_t outputSize;
    std::string words;
};

// Sizes are worded in whole units: 1 << 20 reads "1 MiB" and 512 << 10 reads "512 KiB". 64 MiB + 1
// byte still reads "64 MiB", while 10 bytes stays in bytes. A reason these words do not know falls
// back to the system's text in lower case. A new line in a link target is shown as \x0a.
std::vector<WordsCase> wordsCases()
{
    // The advice shared by most write failures: the user can always pick another output folder.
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
         "this is not a file on disk (a device, a pipe or a socket): choose a file"},
        {"made as it is read", skinpack::FileFailure(Kind::MadeAsRead), 0,
         "this is not a file on disk but one the system makes as it is read (as under /proc): save what it holds "
         "into a file, and choose that file"},
        {"unreadable, too many files open",
         skinpack::FileFailure(Kind::Unreadable, reason(std::errc::too_many_files_open)), 0,
         "cannot read it: too many files are open: close some programs, or raise the limit of open files (ulimit -n)"},
        {"unreadable, the disk fails", skinpack::FileFailure(Kind::Unreadable, reason(std::errc::io_error)), 0,
         "cannot read it: the disk reported an error: choose a file you can read"},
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
        {"a reason of the system's words",
         skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::invalid_argument)), 0,
         "cannot write it: invalid argument: " + choose},
        {"the limit of file sizes", fileTooLarge(512 << 10), 1 << 20,
         "cannot write it: the file is larger than this system allows you to write (512 KiB at most; the installer "
         "takes 1 MiB): raise the limit of file sizes (ulimit -f), or make the skin smaller"},
        {"too large for the file system", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::file_too_large)),
         1 << 20,
         "cannot write it: the file is larger than this system allows you to write (the installer takes 1 MiB): "
         "raise the limit of file sizes (ulimit -f), or make the skin smaller"},
        {"no memory for a write", skinpack::FileFailure(Kind::CannotWrite, reason(std::errc::not_enough_memory)), 0,
         "cannot write it: not enough memory: close some programs, or raise the limit of memory (ulimit -v)"},
        {"too many files open", skinpack::FileFailure(Kind::CannotCreate, reason(std::errc::too_many_files_open)), 0,
         "cannot write into its folder: too many files are open: close some programs, or raise the limit of open "
         "files (ulimit -n)"},
        {"a folder of the system's",
         skinpack::FileFailure(Kind::CannotCreate, reason(std::errc::operation_not_supported)), 0,
         "cannot write into its folder: this folder takes no new files (it is the system's): " + choose},
        {"a folder in the way", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::is_a_directory)), 0,
         "cannot put it in place: a folder of that name is in the way: move that folder away, or " + choose},
        {"a full folder in the way",
         skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::directory_not_empty)), 0,
         "cannot put it in place: a folder of that name is in the way: move that folder away, or " + choose},
        {"in use", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::device_or_resource_busy)), 0,
         "cannot put it in place: it is in use by another program: close it (or the installer), then run skinpack "
         "again"},
        {"in use, running", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::text_file_busy)), 0,
         "cannot put it in place: it is in use by another program: close it (or the installer), then run skinpack "
         "again"},
        {"cannot put in place", skinpack::FileFailure(Kind::CannotPutInPlace, reason(std::errc::permission_denied)), 0,
         "cannot put it in place: permission denied: " + choose},
        {"not a folder", skinpack::FileFailure(Kind::NotAFolder), 0, "this is a file, not a folder: " + choose},
        {"a parent that is a file", skinpack::FileFailure::parentNotAFolder("out/afile"), 0,
         "cannot create this folder: out/afile is a file, not a folder: " + choose},
        {"cannot make a folder", skinpack::FileFailure(Kind::CannotMakeFolder, reason(std::errc::filename_too_long)), 0,
         "cannot create this folder: the path is too long: " + choose},
        {"a link to nothing", skinpack::FileFailure::naming(Kind::LinkToNothing, "../gone"), 0,
         "this is a link to ../gone, which is not there: create that folder, or " + choose},
        {"a link to nothing with a new line", skinpack::FileFailure::naming(Kind::LinkToNothing, "a\nb"), 0,
         "this is a link to a\\x0ab, which is not there: create that folder, or " + choose},
        {"no such drive", skinpack::FileFailure::naming(Kind::NoDrive, "Q:"), 0,
         "there is no drive Q: on this computer: plug in its disk, or " + choose},
        {"a device's name", skinpack::FileFailure::naming(Kind::DeviceName, "CON"), 0,
         "CON is the name of a device on Windows, not of a folder: " + choose},
    };
}

// Each case is worded for the file "in/Winter.ovs", and its kind is collected.
TEST(FileProblemWords, EachKindOfFailureInItsSentence)
{
    std::set<Kind> kinds;
    for (const WordsCase &c : wordsCases())
    {
        // problemOf returns the file name unchanged beside the words.
        const skinpack::FileProblem problem = skinpack::problemOf("in/Winter.ovs", c.failure, c.outputSize);
        EXPECT_EQ(problem.file, "in/Winter.ovs") << c.label;
        EXPECT_EQ(problem.words, c.words) << c.label;
        kinds.insert(c.failure.kind);
    }
    // Every kind has a case (DeviceName is the last kind).
    EXPECT_EQ(kinds.size(), static_cast<std::size_t>(Kind::DeviceName) + 1) << "kinds without a case";
}

// Refusals that the command line makes itself, with no failure from the file layer.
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
    // Unlike the others, cannotWriteStdout yields the sentence itself. broken_pipe is worded as
    // the reading program having ended.
    EXPECT_EQ(skinpack::outOfMemory("in/Winter.ovs").words,
              "not enough memory for its installer: close some programs, or raise the limit of memory (ulimit -v)");
    EXPECT_EQ(skinpack::cannotWriteStdout("the list of installers", std::make_error_code(std::errc::broken_pipe)),
              "cannot write the list of installers to the standard output: the program reading it has ended: check "
              "where the output goes");
}

} // namespace
