/*
 * Turns each failure the file layer reports, and each refusal of the command line, into one
 * sentence of reason then advice, for the caller to put after the file's name. reasonOf gives the
 * cause of a system error from a fixed table, falling back on the system's own message,
 * lower-cased and stripped of its final period. withAdvice, cannotWrite and cannotPutInPlace add
 * what the user can do, and replace the usual advice for causes that another folder cannot cure.
 * wordsOf picks the sentence for each FileFailure kind, and the public functions pair sentences
 * with their file in a FileProblem.
 */
#include "file_problem.h"

#include <cerrno>

#include "pack.h"
#include "shown.h"

namespace skinpack {

namespace {

// The advice that ends the words of a file that cannot be written, or a
// folder that cannot be made, where it was asked to go. A function, not a
// string made before main: an allocation that fails there cannot be caught,
// and a run under a tight memory limit would abort instead of saying so.
std::string chooseAnotherFolder()
{
    return "choose another folder with -o";
}

// A full disk and a used-up quota both count as out of space; the quota is checked only where the
// platform defines EDQUOT.
bool isOutOfSpace(const std::error_code &error)
{
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return true;
#endif
    return error == std::errc::no_space_on_device;
}

// Reasons that another file or folder cannot help with, and what can: each
// with its own advice in place of `advice`.
std::string withAdvice(const std::error_code &error, const std::string &advice)
{
    // Comparing with std::errc goes through the category's equivalence, so a platform's own code
    // for the same cause matches too. Each of these causes keeps its own advice and drops the one
    // passed in.
    if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system)
        return reasonOf(error) + ": close some programs, or raise the limit of open files (ulimit -n)";
    if (error == std::errc::not_enough_memory)
        return reasonOf(error) + ": close some programs, or raise the limit of memory (ulimit -v)";
    if (error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy)
        return reasonOf(error) + ": close it (or the installer), then run skinpack again";
    return reasonOf(error) + ": " + advice;
}

std::string cannotWrite(const std::error_code &error, std::uint64_t outputSize, std::uint64_t limit)
{
    // An outputSize of 0 means unknown, and the sentence then says nothing of the installer's
    // size.
    const std::string takes = outputSize != 0 ? "the installer takes " + sizeInWords(outputSize) : "";
    // For a file too large, the limit and the size go in parentheses; with both known, this reads
    // "(<limit> at most; the installer takes <size>)".
    if (error == std::errc::file_too_large)
        return "cannot write it: the file is larger than this system allows you to write (" +
               (limit != 0 ? sizeInWords(limit) + " at most" + (takes.empty() ? "" : "; " + takes) : takes) +
               "): raise the limit of file sizes (ulimit -f), or make the skin smaller";
    if (!isOutOfSpace(error))
        return "cannot write it: " + withAdvice(error, chooseAnotherFolder());
    // Out of space keeps the installer's size and puts freeing space before choosing another
    // folder.
    return "cannot write it: " + reasonOf(error) + (takes.empty() ? "" : " (" + takes + ")") +
           ": free some space there, or " + chooseAnotherFolder();
}

std::string cannotPutInPlace(const std::error_code &error)
{
    std::string advice = chooseAnotherFolder();
    // A folder standing where the installer should go can be moved away, so that advice comes
    // first: "cannot put it in place: a folder of that name is in the way: move that folder away,
    // or choose another folder with -o".
    if (error == std::errc::is_a_directory || error == std::errc::directory_not_empty)
        advice = "move that folder away, or " + advice;
    return "cannot put it in place: " + withAdvice(error, advice);
}

std::string wordsOf(const FileFailure &failure, std::uint64_t outputSize)
{
    using Kind = FileFailure::Kind;
    // Each kind returns its own sentence. Only Unreadable, CannotCreate, CannotWrite,
    // CannotPutInPlace and CannotMakeFolder pass failure.error on for its reason.
    switch (failure.kind)
    {
    case Kind::NotThere:
        return "there is no such file: check its name and its folder";
    case Kind::Unreadable:
        return "cannot read it: " + withAdvice(failure.error, "choose a file you can read");
    case Kind::Folder:
        return "this is a folder, not a file: choose the files in it";
    case Kind::NotRegularFile:
        return "this is not a file on disk (a device, a pipe or a socket): choose a file";
    case Kind::MadeAsRead:
        return "this is not a file on disk but one the system makes as it is read (as under /proc): save what it "
               "holds into a file, and choose that file";
    // TooLarge words both failure.size and failure.limit. CannotWrite uses failure.limit too, as
    // the system's limit on file sizes.
    case Kind::TooLarge:
        return "the file is " + sizeInWords(failure.size) + ", more than the " + sizeInWords(failure.limit) +
               " it may be: choose the right file";
    case Kind::ChangedWhileRead:
        return "it changed while it was read, or could not be read to its end: run skinpack again";
    case Kind::CannotCreate:
        return "cannot write into its folder: " + withAdvice(failure.error, chooseAnotherFolder());
    case Kind::CannotWrite:
        return cannotWrite(failure.error, outputSize, failure.limit);
    case Kind::CannotPutInPlace:
        return cannotPutInPlace(failure.error);
    case Kind::NotAFolder:
        return "this is a file, not a folder: " + chooseAnotherFolder();
    case Kind::ParentNotAFolder:
        return "cannot create this folder: " + shown(failure.inTheWay) +
               " is a file, not a folder: " + chooseAnotherFolder();
    case Kind::CannotMakeFolder:
        return "cannot create this folder: " + withAdvice(failure.error, chooseAnotherFolder());
    case Kind::LinkToNothing:
        // Here and for ParentNotAFolder, inTheWay is a path and goes through shown.
        return "this is a link to " + shown(failure.inTheWay) + ", which is not there: create that folder, or " +
               chooseAnotherFolder();
    case Kind::NoDrive:
        return "there is no drive " + failure.inTheWay + " on this computer: plug in its disk, or " +
               chooseAnotherFolder();
    case Kind::DeviceName:
        return failure.inTheWay + " is the name of a device on Windows, not of a folder: " + chooseAnotherFolder();
    }
    return reasonOf(failure.error); // not reached: each kind is worded above
}

} // namespace

std::string reasonOf(const std::error_code &error)
{
    // Built once, on the first call. Conditions that share a sentence, such as the two busy codes
    // or the two open-file limits, read the same to the user.
    static const struct
    {
        std::errc condition;
        const char *reason;
    } known[] = {
        {std::errc::no_space_on_device, "the disk is full"},
        {std::errc::permission_denied, "permission denied"},
        {std::errc::operation_not_permitted, "permission denied"},
        {std::errc::read_only_file_system, "the disk is read-only"},
        {std::errc::no_such_file_or_directory, "it is not there"},
        {std::errc::is_a_directory, "a folder of that name is in the way"},
        {std::errc::directory_not_empty, "a folder of that name is in the way"},
        {std::errc::not_a_directory, "a file stands where a folder should be"},
        {std::errc::filename_too_long, "the path is too long"},
        {std::errc::io_error, "the disk reported an error"},
        {std::errc::device_or_resource_busy, "it is in use by another program"},
        {std::errc::text_file_busy, "it is in use by another program"},
        {std::errc::too_many_files_open, "too many files are open"},
        {std::errc::too_many_files_open_in_system, "too many files are open"},
        {std::errc::not_enough_memory, "not enough memory"},
        {std::errc::operation_not_supported, "this folder takes no new files (it is the system's)"},
        {std::errc::bad_file_descriptor, "it is closed"},
        {std::errc::broken_pipe, "the program reading it has ended"},
    };
    // Each comparison goes through error_condition equivalence, so a system error code that its
    // category maps to one of these conditions matches as well.
    for (const auto &k : known)
        if (error == k.condition)
            return k.reason;
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return "your disk quota is used up";
#endif
    // For a cause not listed, the system's message is made to fit mid-sentence. A message such as
    // "Invalid argument." becomes "invalid argument", while one whose first two letters are
    // capitals, as in an acronym, keeps its case.
    std::string text = error.message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    // New lines, carriage returns, periods and spaces at the end go in any mix, since the sentence
    // goes on with ": " and advice.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

FileProblem problemOf(const std::string &file, const FileFailure &failure, std::uint64_t outputSize)
{
    return FileProblem{file, wordsOf(failure, outputSize)};
}

FileProblem givenTwice(const std::string &skinPath, const std::string &installerName)
{
    return FileProblem{skinPath, "given a second time: its installer \"" + installerName +
                                     "\" is written once: give each skin file once"};
}

FileProblem wouldReplace(const std::string &skinPath, const std::string &installerName,
                         const std::string &firstInstallerName, const std::string &firstSkinPath)
{
    // The note on case appears only when the two names differ as strings. "Blue.exe" against
    // "blue.exe" gets it; two equal names do not.
    const std::string cases =
        installerName == firstInstallerName ? "" : " (Windows does not tell upper from lower case in file names)";
    return FileProblem{skinPath, "its installer \"" + installerName + "\" would replace \"" + firstInstallerName +
                                     "\", written in this run for " + shown(firstSkinPath) + cases +
                                     ": rename one of the two skin files, or write their installers into different "
                                     "folders with -o"};
}

std::string cannotWriteStdout(const std::string &what, const std::error_code &error)
{
    std::string advice = "check where the output goes";
    // Out of space is checked before a closed stream; any other cause keeps the plain advice to
    // check where the output goes.
    if (isOutOfSpace(error))
        advice = "free some space where the output goes, or send it elsewhere";
    else if (error == std::errc::bad_file_descriptor)
        advice = "give the command somewhere to write it, or use -q";
    return "cannot write " + what + " to the standard output: " + reasonOf(error) + ": " + advice;
}

FileProblem outOfMemory(const std::string &skinPath)
{
    return FileProblem{skinPath, "not enough memory for its installer: close some programs, or raise the limit of "
                                 "memory (ulimit -v)"};
}

FileProblem outOfMemoryReading(const std::string &installerPath)
{
    return FileProblem{installerPath, "not enough memory to read it: close some programs, or raise the limit of "
                                      "memory (ulimit -v)"};
}

std::string verdictText(const std::string &shownFile, const Verdict &verdict)
{
    // A verdict that is not genuine is one line in its own words; a genuine one is a heading line
    // and four indented facts.
    if (!verdict.genuine())
        return shownFile + ": not genuine: " + shownText(verdict.words) + "\n";
    // When sizeInWords already gives the bare byte count, the size is shown once; otherwise it is
    // shown in words, with the exact count in parentheses.
    const std::string inWords = sizeInWords(verdict.skinSize);
    // Only a count of exactly 1 takes the singular; any other count, 0 included, takes "bytes".
    const std::string inBytes = std::to_string(verdict.skinSize) + (verdict.skinSize == 1 ? " byte" : " bytes");
    return shownFile + ": genuine: byte for byte the installer that skinpack " + shownText(verdict.version) +
           " makes from the skin it carries\n"
           "  skin:     " +
           shown(verdict.skinName) + ", " + (inWords == inBytes ? inBytes : inWords + " (" + inBytes + ")") +
           "\n"
           "  SHA-256:  " +
           verdict.skinSha256 +
           "\n"
           "  icon:     " +
           (verdict.ownIcon ? "its author's own" : "skinpack's palette") +
           "\n"
           "  signed:   " +
           (verdict.isSigned ? "yes; the signature itself is not checked here: Windows checks it when the installer "
                               "is run"
                             : "no") +
           "\n";
}

FileProblem extractedThoughNotGenuine(const std::string &installerPath, const std::string &verdictWords)
{
    return FileProblem{installerPath,
                       "its skin was written all the same, but it is not a genuine skinpack installer: " +
                           verdictWords};
}

FileProblem installerGivenTwice(const std::string &installerPath, const std::string &skinName)
{
    return FileProblem{installerPath,
                       "given a second time: its skin \"" + skinName + "\" is written once: give each installer once"};
}

FileProblem skinWouldReplace(const std::string &installerPath, const std::string &skinName,
                             const std::string &firstSkinName, const std::string &firstInstallerPath)
{
    // As in wouldReplace, the note on case is added only when the two skin names differ as
    // strings.
    const std::string cases =
        skinName == firstSkinName ? "" : " (Windows does not tell upper from lower case in file names)";
    return FileProblem{installerPath, "its skin \"" + skinName + "\" would replace \"" + firstSkinName +
                                          "\", written in this run from " + shown(firstInstallerPath) + cases +
                                          ": write their skins into different folders with -o"};
}

} // namespace skinpack
