// The skinpack command line, apart from where its answers go: on a console
// they are printed as lines; when the Windows program is started with skin
// files dropped on it they are collected for one message box.
#ifndef SKINPACK_CLI_H
#define SKINPACK_CLI_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "known_stubs.h"

namespace skinpack {

constexpr int kExitWritten = 0;  // every installer (or skin) was written; with --verify: every file is genuine
constexpr int kExitBadInput = 1; // an input was bad, not genuine, or an output could not be written; the others were
constexpr int kExitUsage = 2;    // the command line was not understood

// The first line of the help text.
extern const char kUsageLine[];

// Where the command's answers go, one call each.
class CliReport
{
  public:
    CliReport() = default;
    CliReport(const CliReport &) = delete;
    CliReport &operator=(const CliReport &) = delete;
    virtual ~CliReport() = default;

    // The installer for a skin was written to `installer`.
    virtual void written(const std::string &installer) = 0;
    // The command line asked not to list the installers written (-q).
    virtual void beQuiet() = 0;
    // The command line asked for the list for scripts (-0): each path as it
    // is (not as `shown` shows it), ending in a NUL byte. A list that
    // is not a stream of bytes (a drop's box) has lines all the same.
    virtual void endWithNul()
    {
    }
    // Nothing was written for `file` (a skin, the stub, the output folder or
    // an installer that could not be written) because of `problem`; shown
    // as shown.h says. With --extract also a warning: the skin of an
    // installer that is not genuine was written all the same.
    virtual void refused(const std::string &file, const std::string &problem) = 0;
    // The verdict on an installer (--verify, or an installer dropped on
    // the Windows program), lines ending in a new line, its paths shown as
    // shown.h says.
    virtual void verdict(const std::string &text, bool genuine) = 0;
    // What written() lists, in the words of a message that it could not be
    // written ("the list of skins").
    virtual void listIs(const std::string &what)
    {
        (void)what;
    }
    // The command line named no skin file.
    virtual void noSkin() = 0;
    // The command line was not understood; `problem` says why.
    virtual void usageError(const std::string &problem) = 0;
    // Text that --help or --version asked for, ending in a newline.
    virtual void information(const std::string &text) = 0;
};

// Where an installer goes when no -o DIR is given.
enum class DefaultOutput
{
    CurrentFolder,  // the working folder
    BesideEachSkin, // the folder of its skin file
};

struct CliSetup
{
    // The stub built into the program, which --stub FILE replaces.
    const std::uint8_t *builtInStub = nullptr;
    std::size_t builtInStubSize = 0;
    DefaultOutput defaultOutput = DefaultOutput::CurrentFolder;
    // Files dropped on the Windows program: one whose name ends in ".exe"
    // is an installer to check, not a skin to pack (a skin's name cannot
    // end so: "[" and "]" are no part of one).
    bool checkInstallersGiven = false;
    // The stubs whose installers --verify and --extract take for genuine;
    // called only by them, so that packing needs no memory for them.
    std::vector<KnownStub> (*knownStubs)() = nullptr;
};

// Runs the command line `args` (without the program's name): writes
// "setup [<skin file name>].exe" for each skin and tells `report` what became
// of it; with --verify tells whether each installer is genuine; with
// --extract writes the skin each carries. Returns the exit status.
int runCli(const std::vector<std::string> &args, const CliSetup &setup, CliReport &report);

// The report of the command run from a console: each installer written on
// stdout, one path a line (none with -q; ending in NUL with -0), one line on
// stderr for each refusal, the help on stdout.
class ConsoleReport : public CliReport
{
  public:
    void written(const std::string &installer) override;
    void beQuiet() override;
    void endWithNul() override;
    void refused(const std::string &file, const std::string &problem) override;
    void verdict(const std::string &text, bool genuine) override;
    void listIs(const std::string &what) override;
    void noSkin() override;
    void usageError(const std::string &problem) override;
    void information(const std::string &text) override;

    // Sees what went to stdout out to its end (as a program closing stdout
    // must: a full disk, a closed stdout): when it failed, says so on
    // stderr and returns the run's status made a failure's (1 for the list,
    // 2 for the help or the version); else returns `status`.
    int closeStdout(int status);

  private:
    // Writes `size` bytes to stdout, remembering the first failure.
    void put(const char *text, std::size_t size);

    bool quiet_ = false;
    bool nul_ = false;
    bool wroteList_ = false;
    bool wroteInformation_ = false;
    int stdoutError_ = 0; // errno of the first failed write; 0: none
    std::string list_ = "the list of installers";
};

} // namespace skinpack

#endif
