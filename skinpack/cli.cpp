#include "cli.h"

#include <cstdio>
#include <filesystem>

#include "file_io.h"
#include "installer_writer.h"
#include "pack.h"

#ifndef SKINPACK_VERSION
#define SKINPACK_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace skinpack {

const char kUsageLine[] = "usage: skinpack [-o DIR] [--stub FILE] SKIN...";

namespace {

// Largest stub read: far more than any installer stub needs.
constexpr std::uint64_t kMaxStubSize = std::uint64_t{64} << 20;

// The skin is copied in pieces of this size: small enough to stay in the
// processor's cache between reading, summing and writing a piece.
constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

const char kHelp[] = "\n"
                     "Writes \"setup [<skin file name>].exe\" for each SKIN file: the Orvanta skin\n"
                     "installer carrying that skin.\n"
                     "\n"
                     "  -o DIR       write the installers into DIR (default: the current folder)\n"
                     "  --stub FILE  use FILE as the installer stub instead of the built-in one\n"
                     "  --help       show this help\n"
                     "  --version    show the version\n"
                     "\n"
                     "Exit status: 0 all written; 1 a bad input (one line on stderr each); 2 usage error.\n";

// The file name as shown in a message: control bytes as \xNN, so that each
// message stays on one line.
std::string shown(const std::string &file)
{
    std::string out;
    for (char c : file)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
        {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            out += escaped;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// The skin from its file, in pieces read into one buffer; the installer into
// the file being written.
class FileStreams : public InstallerStreams
{
  public:
    FileStreams(InputFile &skin, OutputFile &out, std::vector<std::uint8_t> &buffer)
        : skin_(skin), out_(out), buffer_(buffer)
    {
    }
    bool readSkin(ByteView &piece) override
    {
        piece = ByteView{buffer_.data(), skin_.read(buffer_.data(), buffer_.size())};
        return !skin_.failed();
    }
    bool write(ByteView bytes) override
    {
        return out_.write(bytes.data, bytes.size);
    }
    bool writeAt(std::uint64_t offset, ByteView bytes) override
    {
        return out_.writeAt(offset, bytes.data, bytes.size);
    }

  private:
    InputFile &skin_;
    OutputFile &out_;
    std::vector<std::uint8_t> &buffer_;
};

struct Options
{
    std::string outputDir; // empty: the default output
    std::string stubPath;  // empty: the built-in stub
    std::vector<std::string> skins;
};

// Reads the command line into `options`. Returns -1 to go on, or the exit
// status when the command is done (help, version, usage errors).
int parseArgs(const std::vector<std::string> &args, Options &options, CliReport &report)
{
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string &arg = args[i];
        if (!optionsDone && (arg == "--help" || arg == "-h"))
        {
            report.information(std::string(kUsageLine) + "\n" + kHelp);
            return kExitWritten;
        }
        if (!optionsDone && arg == "--version")
        {
            report.information(std::string("skinpack ") + SKINPACK_VERSION + "\n");
            return kExitWritten;
        }
        if (!optionsDone && (arg == "-o" || arg == "--stub"))
        {
            if (i + 1 >= args.size())
            {
                report.usageError("option " + arg + " needs an argument");
                return kExitUsage;
            }
            std::string &value = arg == "-o" ? options.outputDir : options.stubPath;
            value = args[++i];
            if (value.empty())
            {
                report.usageError("option " + arg + " needs a non-empty argument");
                return kExitUsage;
            }
            continue;
        }
        if (!optionsDone && arg == "--")
        {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && arg.size() > 1 && arg[0] == '-')
        {
            report.usageError("unknown option " + arg);
            return kExitUsage;
        }
        options.skins.push_back(arg);
    }
    if (options.skins.empty())
    {
        report.noSkin();
        return kExitUsage;
    }
    return -1;
}

// The folder an installer for `skinPath` goes to.
fs::path outputFolder(const Options &options, DefaultOutput defaultOutput, const std::string &skinPath)
{
    if (!options.outputDir.empty())
        return pathOf(options.outputDir);
    if (defaultOutput == DefaultOutput::CurrentFolder)
        return ".";
    const fs::path folder = pathOf(skinPath).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Writes the installer for one skin. Returns false when something was refused.
bool packOne(const std::uint8_t *stub, std::size_t stubSize, const std::string &stubName, const fs::path &folder,
             const std::string &skinPath, std::vector<std::uint8_t> &buffer, CliReport &report)
{
    const std::string name = narrowOf(pathOf(skinPath).filename());
    std::string problem;
    if (const auto nameProblem = checkSkinName(name))
        problem = nameProblem->words;
    InputFile skin;
    if (problem.empty())
        skin.open(skinPath, kMaxSkinSize, problem);
    if (problem.empty())
        if (const auto sizeProblem = checkSkin(name, skin.size()))
            problem = sizeProblem->words;
    if (!problem.empty())
    {
        report.refused(shown(skinPath), problem);
        return false;
    }
    const FrameResult framed = frameInstaller(stub, stubSize, name, skin.size());
    if (framed.problem)
    {
        const bool stubAtFault = framed.problem->culprit == Culprit::Stub;
        report.refused(shown(stubAtFault ? stubName : skinPath), framed.problem->words);
        return false;
    }
    const InstallerFrame &frame = framed.frame;
    std::optional<Problem> skinProblem;
    const auto writeInstallerFile = [&](OutputFile &out, std::string &) {
        FileStreams streams(skin, out, buffer);
        skinProblem = writeInstaller(frame, streams);
        return !skinProblem && !out.failed();
    };
    const std::string target = narrowOf(folder / pathOf(installerFileName(name)));
    if (!writeFileAtomically(target, writeInstallerFile, problem))
    {
        if (skinProblem)
            report.refused(shown(skinPath), skinProblem->words);
        else
            report.refused(shown(target), problem);
        return false;
    }
    report.written(target);
    return true;
}

} // namespace

int runCli(const std::vector<std::string> &args, const CliSetup &setup, CliReport &report)
{
    Options options;
    const int done = parseArgs(args, options, report);
    if (done >= 0)
        return done;

    std::vector<std::uint8_t> stubBytes;
    const std::uint8_t *stub = setup.builtInStub;
    std::size_t stubSize = setup.builtInStubSize;
    std::string stubName = "built-in stub";
    if (!options.stubPath.empty())
    {
        std::string problem;
        if (!readFile(options.stubPath, kMaxStubSize, stubBytes, problem))
        {
            report.refused(shown(options.stubPath), problem);
            return kExitBadInput;
        }
        stub = stubBytes.data();
        stubSize = stubBytes.size();
        stubName = options.stubPath;
    }
    else if (stubSize == 0)
    {
        report.usageError("this build has no built-in stub: pass --stub FILE");
        return kExitUsage;
    }
    if (const auto problem = checkStub(stub, stubSize))
    {
        report.refused(shown(stubName), problem->words);
        return kExitBadInput;
    }

    if (!options.outputDir.empty() || setup.defaultOutput == DefaultOutput::CurrentFolder)
    {
        const std::string folder = options.outputDir.empty() ? "." : options.outputDir;
        std::error_code ec;
        if (!fs::is_directory(pathOf(folder), ec))
        {
            report.refused(shown(folder), "not a folder");
            return kExitBadInput;
        }
    }

    // One buffer, reused: the skin goes from its file to the installer in
    // pieces, never whole in memory.
    std::vector<std::uint8_t> buffer(kCopyBufferSize);
    int status = kExitWritten;
    for (const std::string &skinPath : options.skins)
    {
        const fs::path folder = outputFolder(options, setup.defaultOutput, skinPath);
        if (!packOne(stub, stubSize, stubName, folder, skinPath, buffer, report))
            status = kExitBadInput;
    }
    return status;
}

void ConsoleReport::written(const std::string &)
{
}

void ConsoleReport::refused(const std::string &file, const std::string &problem)
{
    (void)std::fprintf(stderr, "skinpack: %s: %s\n", file.c_str(), problem.c_str());
}

void ConsoleReport::noSkin()
{
    usageError("no skin file given");
}

void ConsoleReport::usageError(const std::string &problem)
{
    (void)std::fprintf(stderr, "skinpack: %s\n%s", problem.c_str(), "Try 'skinpack --help'.\n");
}

void ConsoleReport::information(const std::string &text)
{
    (void)std::fputs(text.c_str(), stdout);
}

} // namespace skinpack
