// The skinpack command line, apart from where its answers go: on a console
// they are printed as lines; when the Windows program is started with skin
// files dropped on it they are collected for one message box.
#ifndef SKINPACK_CLI_H
#define SKINPACK_CLI_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skinpack {

constexpr int kExitWritten = 0;  // every installer was written
constexpr int kExitBadInput = 1; // an input was bad or an installer could not be written; the others were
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
    // Nothing was written for `file` (a skin, the stub, the output folder or
    // an installer that could not be written; control bytes shown as \xNN)
    // because of `problem`.
    virtual void refused(const std::string &file, const std::string &problem) = 0;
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
};

// Runs the command line `args` (without the program's name): writes
// "setup [<skin file name>].exe" for each skin and tells `report` what became
// of it. Returns the exit status.
int runCli(const std::vector<std::string> &args, const CliSetup &setup, CliReport &report);

// The report of the command run from a console: each installer written on
// stdout, one path a line (none with -q), one line on stderr for each
// refusal, the help on stdout.
class ConsoleReport : public CliReport
{
  public:
    void written(const std::string &installer) override;
    void beQuiet() override;
    void refused(const std::string &file, const std::string &problem) override;
    void noSkin() override;
    void usageError(const std::string &problem) override;
    void information(const std::string &text) override;

  private:
    bool quiet_ = false;
};

} // namespace skinpack

#endif
