// What skinpack tells a user who dropped skin files on the Windows program:
// the outcomes collected from the command and the text of the one message
// box that shows them. No platform calls: the box itself is shown by
// explorer_win32.cpp.
#ifndef SKINPACK_DROP_SUMMARY_H
#define SKINPACK_DROP_SUMMARY_H

#include <cstddef>
#include <string>
#include <vector>

#include "cli.h"

namespace skinpack {

struct Refusal
{
    std::string file;    // as messages show it
    std::string problem; // the reason, as the console line gives it
};

struct DropOutcomes
{
    std::vector<std::string> written;  // the installers, full paths
    std::vector<std::string> verdicts; // on the installers dropped, each as --verify prints it
    bool allGenuine = true;
    std::vector<Refusal> refused;
    bool noSkin = false;      // nothing was dropped
    std::string usageProblem; // the command line was not understood
    std::string information;  // text asked for by --help or --version
};

// Collects what the command reports.
class DropCollector : public CliReport
{
  public:
    void written(const std::string &installer) override;
    void beQuiet() override; // the box lists them all the same
    void refused(const std::string &file, const std::string &problem) override;
    void verdict(const std::string &text, bool genuine) override;
    void noSkin() override;
    void usageError(const std::string &problem) override;
    void information(const std::string &text) override;

    DropOutcomes outcomes;
};

enum class DropIcon
{
    Information, // all written, or only a text to read
    Warning,     // something was refused, or the command line was not understood
};

struct DropBox
{
    std::string text;
    DropIcon icon = DropIcon::Information;
};

// Each list in the box shows this many lines at most: the first ones, then
// "... and N more".
constexpr std::size_t kMaxListedLines = 12;

DropBox composeDropBox(const DropOutcomes &outcomes);

} // namespace skinpack

#endif
