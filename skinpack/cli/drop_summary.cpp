/*
 * DropCollector stands in for the console report when files are dropped on the Windows program:
 * each answer of runCli is stored in a DropOutcomes record instead of printed. composeDropBox then
 * turns the finished record into one message box's text and icon. Requested help text wins, then a
 * usage problem, then the how-to when nothing was packed or checked. Otherwise it lists checked
 * installers, written ones and refusals, each list capped.
 */
#include "drop_summary.h"

namespace skinpack {

namespace {

const char kHowTo[] = "To make the installer for a skin, drop the skin file on skinpack.exe (several at once if you "
                      "like). Each installer, \"setup [<skin file name>].exe\", appears beside its skin file.\n"
                      "\n"
                      "To check an installer before you run it, drop it on skinpack.exe: it is read, never run.\n"
                      "\n"
                      "Or run skinpack from a command prompt:\n";

// "<heading> (<count>):" and the lines under it, kMaxListedLines at most: the
// first ones, then "... and N more".
std::string cappedListUnderHeading(const std::string &heading, const std::vector<std::string> &lines)
{
    std::string text = heading + " (" + std::to_string(lines.size()) + "):";
    // Keeps the text within kMaxListedLines lines under the heading: with a cap of 10, 12 lines
    // show the first 9 and then "... and 3 more"; exactly 10 lines all show.
    const std::size_t shownLines = lines.size() <= kMaxListedLines ? lines.size() : kMaxListedLines - 1;
    for (std::size_t i = 0; i < shownLines; ++i)
        text += "\n" + lines[i];
    if (shownLines < lines.size())
        text += "\n... and " + std::to_string(lines.size() - shownLines) + " more";
    return text;
}

} // namespace

void DropCollector::written(const std::string &installer)
{
    outcomes.written.push_back(installer);
}

// Left empty because the box lists what was written whether or not -q was given.
void DropCollector::beQuiet()
{
}

void DropCollector::refused(const std::string &file, const std::string &problem)
{
    outcomes.refused.push_back({file, problem});
}

void DropCollector::verdict(const std::string &text, bool genuine)
{
    std::string lines = text;
    // Trailing newlines are stripped so that joining verdicts with "\n" in a list leaves no blank
    // lines between them.
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    outcomes.verdicts.push_back(lines);
    // Once a verdict is not genuine, allGenuine stays false for every later verdict.
    outcomes.allGenuine = outcomes.allGenuine && genuine;
}

void DropCollector::noSkin()
{
    outcomes.noSkin = true;
}

void DropCollector::usageError(const std::string &problem)
{
    outcomes.usageProblem = problem;
}

void DropCollector::information(const std::string &text)
{
    outcomes.information = text;
}

DropBox composeDropBox(const DropOutcomes &outcomes)
{
    DropBox box;
    if (!outcomes.information.empty())
    {
        box.text = outcomes.information;
        while (!box.text.empty() && box.text.back() == '\n')
            box.text.pop_back();
        return box;
    }
    if (!outcomes.usageProblem.empty())
    {
        box.text = "skinpack: " + outcomes.usageProblem + "\n\n" + kHowTo + kUsageLine;
        box.icon = DropIcon::Warning;
        return box;
    }
    // Nothing written, refused or checked means there is nothing to report, so the how-to shows
    // with the default icon.
    if (outcomes.noSkin || (outcomes.written.empty() && outcomes.refused.empty() && outcomes.verdicts.empty()))
    {
        box.text = std::string(kHowTo) + kUsageLine;
        return box;
    }

    if (!outcomes.verdicts.empty())
    {
        // Installers dropped: checked, never run.
        box.text = cappedListUnderHeading("Installers checked", outcomes.verdicts);
        if (!outcomes.allGenuine)
            box.icon = DropIcon::Warning;
        if (!outcomes.written.empty())
            box.text += "\n\n" + cappedListUnderHeading("Installers written", outcomes.written);
    }
    else
        box.text = outcomes.written.empty() ? "No installer was written."
                                            : cappedListUnderHeading("Installers written", outcomes.written);
    // Refusals come after either list and always raise the warning icon.
    if (!outcomes.refused.empty())
    {
        std::vector<std::string> lines;
        lines.reserve(outcomes.refused.size());
        for (const Refusal &refusal : outcomes.refused)
            lines.push_back(refusal.file + ": " + refusal.problem);
        box.text += "\n\n" + cappedListUnderHeading("Refused", lines);
        box.icon = DropIcon::Warning;
    }
    return box;
}

} // namespace skinpack
