// The command line's words for what went wrong with a file, each worded here
// alone, for Linux and Windows alike: every kind of failure of the file
// layer (FileFailure), and the command line's own refusals. They follow
// "skinpack: <file>: " on a console and in a drop's message box. (The
// packing core's problems come with words of their own, Problem::words,
// which the web page and the npm package show too.)
#ifndef SKINPACK_FILE_PROBLEM_H
#define SKINPACK_FILE_PROBLEM_H

#include <cstdint>
#include <string>
#include <system_error>

#include "file_io.h"
#include "installer_reader.h"

namespace skinpack {

// A file the command line names, and why nothing was written for it.
struct FileProblem
{
    std::string file;
    std::string words;
};

// Why a call of the system failed, as people say it ("the disk is full",
// "permission denied", ...); the system's own words for a reason these do
// not know.
std::string reasonOf(const std::error_code &error);

// `failure` of the file the command line names `file`. `outputSize` is what
// the installer being written takes, told when the disk is full; 0 when not
// known.
FileProblem problemOf(const std::string &file, const FileFailure &failure, std::uint64_t outputSize = 0);

// The skin `skinPath` was given a second time in one run, so its installer
// `installerName` is written once.
FileProblem givenTwice(const std::string &skinPath, const std::string &installerName);

// The installer `installerName` of the skin `skinPath` would replace
// `firstInstallerName`, written in this run for `firstSkinPath` (a name
// Windows takes for the same, upper and lower case alike).
FileProblem wouldReplace(const std::string &skinPath, const std::string &installerName,
                         const std::string &firstInstallerName, const std::string &firstSkinPath);

// `what` ("the list of installers", "the help") could not be written to
// stdout because of `error`.
std::string cannotWriteStdout(const std::string &what, const std::error_code &error);

// The skin `skinPath` could not be packed for want of memory.
FileProblem outOfMemory(const std::string &skinPath);

// The installer `installerPath` could not be read back for want of memory.
FileProblem outOfMemoryReading(const std::string &installerPath);

// --verify's answer for the installer `shownFile` (shown already): for a
// genuine one what it carries, one fact a line; else why not, in the
// verdict's words. Lines ending in a new line.
std::string verdictText(const std::string &shownFile, const Verdict &verdict);

// --extract wrote the skin of `installerPath` all the same, though the
// installer is not genuine for the reason `verdictWords` gives.
FileProblem extractedThoughNotGenuine(const std::string &installerPath, const std::string &verdictWords);

// The installer `installerPath` was given a second time in one run, so its
// skin `skinName` is written once.
FileProblem installerGivenTwice(const std::string &installerPath, const std::string &skinName);

// The skin `skinName` of `installerPath` would replace the skin
// `firstSkinName`, written in this run from `firstInstallerPath`.
FileProblem skinWouldReplace(const std::string &installerPath, const std::string &skinName,
                             const std::string &firstSkinName, const std::string &firstInstallerPath);

} // namespace skinpack

#endif
