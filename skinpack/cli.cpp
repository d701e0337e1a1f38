#include "cli.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include "file_io.h"
#include "installer_writer.h"
#include "pack.h"

#ifndef SKINPACK_VERSION
#define SKINPACK_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace skinpack {

const char kUsageLine[] = "usage: skinpack [-o DIR] [--stub FILE] [--icon FILE] SKIN...";

namespace {

// Largest stub read: far more than any installer stub needs.
constexpr std::uint64_t kMaxStubSize = std::uint64_t{64} << 20;

// Largest icon file read: far more than an icon of one 16x16 image needs,
// so that any icon file the author may pick is read and told what is wrong
// with it.
constexpr std::uint64_t kMaxIconFileSize = std::uint64_t{16} << 20;

// The skin is copied in pieces of this size: small enough to stay in the
// processor's cache between reading, summing and writing a piece.
constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

const char kHelp[] = "\n"
                     "Writes \"setup [<skin file name>].exe\" for each SKIN file: the Orvanta skin\n"
                     "installer carrying that skin.\n"
                     "\n"
                     "  -o DIR       write the installers into DIR (default: the current folder)\n"
                     "  --stub FILE  use FILE as the installer stub instead of the built-in one\n"
                     "  --icon FILE  give the installers the icon in FILE, a .ico file with one 16x16\n"
                     "               image of 256 colours, instead of the palette\n"
                     "  --help       show this help\n"
                     "  --version    show the version\n"
                     "\n"
                     "Exit status: 0 all written; 1 a bad input (one line on stderr each); 2 usage error.\n"
                     "\n"
                     "Sign the installers after they are written, with a time stamp from an RFC 3161\n"
                     "server: osslsigncode sign ... -ts URL, or signtool sign /fd sha256 /tr URL\n"
                     "/td sha256 ... (see SIGNING in the manual page).\n";

// A file name for a message: its control bytes written as \xNN, so that
// each message stays on one line.
std::string escapeControlBytes(const std::string &file)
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
    std::string iconPath;  // empty: the stub's icon
    std::vector<std::string> skins;
};

// What the command line asks for.
struct Command
{
    enum class Action
    {
        Pack,
        ShowHelp,
        ShowVersion,
        NoSkin,     // nothing to pack
        UsageError, // not understood: `usageProblem` says why
    };
    Action action = Action::Pack;
    std::string usageProblem;
    Options options;
};

Command usageError(std::string problem)
{
    Command command;
    command.action = Command::Action::UsageError;
    command.usageProblem = std::move(problem);
    return command;
}

Command parseArgs(const std::vector<std::string> &args)
{
    Command command;
    Options &options = command.options;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string &arg = args[i];
        if (!optionsDone && (arg == "--help" || arg == "-h"))
        {
            command.action = Command::Action::ShowHelp;
            return command;
        }
        if (!optionsDone && arg == "--version")
        {
            command.action = Command::Action::ShowVersion;
            return command;
        }
        if (!optionsDone && (arg == "-o" || arg == "--stub" || arg == "--icon"))
        {
            if (i + 1 >= args.size())
                return usageError("option " + arg + " needs an argument");
            std::string &value = arg == "-o"       ? options.outputDir
                                 : arg == "--stub" ? options.stubPath
                                                   : options.iconPath;
            value = args[++i];
            if (value.empty())
                return usageError("option " + arg + " needs a non-empty argument");
            continue;
        }
        if (!optionsDone && arg == "--")
        {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && arg.size() > 1 && arg[0] == '-')
            return usageError("unknown option " + arg);
        options.skins.push_back(arg);
    }
    if (options.skins.empty())
        command.action = Command::Action::NoSkin;
    return command;
}

// The stub the installers are made from.
struct StubInUse
{
    std::vector<std::uint8_t> fileBytes; // of the file --stub names
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::string name; // as messages name it
};

// Reads the stub --stub names, or takes the built-in one.
std::optional<FileProblem> loadStub(const Options &options, const CliSetup &setup, StubInUse &stub)
{
    stub.data = setup.builtInStub;
    stub.size = setup.builtInStubSize;
    stub.name = "built-in stub";
    if (!options.stubPath.empty())
    {
        if (auto problem = readFile(options.stubPath, kMaxStubSize, stub.fileBytes))
            return problem;
        stub.data = stub.fileBytes.data();
        stub.size = stub.fileBytes.size();
        stub.name = options.stubPath;
    }
    if (const auto problem = checkStub(stub.data, stub.size))
        return FileProblem{stub.name, problem->words};
    return std::nullopt;
}

// The icon --icon names, read and checked; none without --icon.
struct IconInUse
{
    std::vector<std::uint8_t> fileBytes;
    std::optional<IconFile> icon;
};

std::optional<FileProblem> loadIcon(const Options &options, IconInUse &icon)
{
    if (options.iconPath.empty())
        return std::nullopt;
    if (auto problem = readFile(options.iconPath, kMaxIconFileSize, icon.fileBytes))
        return problem;
    icon.icon = IconFile{icon.fileBytes.data(), icon.fileBytes.size()};
    if (const auto problem = checkIcon(*icon.icon))
        return FileProblem{options.iconPath, problem->words};
    return std::nullopt;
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

// Writes the installer for the skin at `skinPath`, whose file name is `name`,
// to `target`.
std::optional<FileProblem> packOne(const StubInUse &stub, const std::optional<IconFile> &icon,
                                   const std::string &iconPath, const std::string &skinPath, const std::string &name,
                                   const std::string &target, std::vector<std::uint8_t> &buffer)
{
    // The core's problems name the input at fault.
    const auto blamed = [&](const Problem &problem) {
        const std::string &file = problem.culprit == Culprit::Stub   ? stub.name
                                  : problem.culprit == Culprit::Icon ? iconPath
                                                                     : skinPath;
        return FileProblem{file, problem.words};
    };
    if (const auto problem = checkSkinName(name))
        return blamed(*problem);
    // Opened with no limit of its own: the size is judged by the core's check
    // below, in the words the web page and the npm package give too, still
    // before a byte is read.
    InputFile skin;
    if (auto problem = skin.open(skinPath, std::numeric_limits<std::uint64_t>::max()))
        return problem;
    if (const auto problem = checkSkin(name, skin.size()))
        return blamed(*problem);
    const FrameResult framed = frameInstaller(stub.data, stub.size, name, skin.size(), {}, icon);
    if (framed.problem)
        return blamed(*framed.problem);
    return writeFileAtomically(target, [&](OutputFile &out) -> std::optional<FileProblem> {
        FileStreams streams(skin, out, buffer);
        if (const auto problem = writeInstaller(framed.frame, streams))
            return blamed(*problem);
        return std::nullopt; // a failed write is the output's, which writeFileAtomically tells
    });
}

void refuse(CliReport &report, const FileProblem &problem)
{
    report.refused(escapeControlBytes(problem.file), problem.words);
}

int packAll(const Options &options, const CliSetup &setup, CliReport &report)
{
    if (options.stubPath.empty() && setup.builtInStubSize == 0)
    {
        report.usageError("this build has no built-in stub: pass --stub FILE");
        return kExitUsage;
    }
    StubInUse stub;
    if (const auto problem = loadStub(options, setup, stub))
    {
        refuse(report, *problem);
        return kExitBadInput;
    }
    IconInUse icon;
    if (const auto problem = loadIcon(options, icon))
    {
        refuse(report, *problem);
        return kExitBadInput;
    }

    if (!options.outputDir.empty() || setup.defaultOutput == DefaultOutput::CurrentFolder)
    {
        const std::string folder = options.outputDir.empty() ? "." : options.outputDir;
        std::error_code ec;
        if (!fs::is_directory(pathOf(folder), ec))
        {
            refuse(report, FileProblem{folder, "not a folder"});
            return kExitBadInput;
        }
    }

    // One buffer, reused: the skin goes from its file to the installer in
    // pieces, never whole in memory.
    std::vector<std::uint8_t> buffer(kCopyBufferSize);
    int status = kExitWritten;
    for (const std::string &skinPath : options.skins)
    {
        const std::string name = narrowOf(pathOf(skinPath).filename());
        const fs::path folder = outputFolder(options, setup.defaultOutput, skinPath);
        const std::string target = narrowOf(folder / pathOf(installerFileName(name)));
        if (const auto problem = packOne(stub, icon.icon, options.iconPath, skinPath, name, target, buffer))
        {
            refuse(report, *problem);
            status = kExitBadInput;
        }
        else
        {
            report.written(target);
        }
    }
    return status;
}

} // namespace

int runCli(const std::vector<std::string> &args, const CliSetup &setup, CliReport &report)
{
    const Command command = parseArgs(args);
    switch (command.action)
    {
    case Command::Action::ShowHelp:
        report.information(std::string(kUsageLine) + "\n" + kHelp);
        return kExitWritten;
    case Command::Action::ShowVersion:
        report.information(std::string("skinpack ") + SKINPACK_VERSION + "\n");
        return kExitWritten;
    case Command::Action::NoSkin:
        report.noSkin();
        return kExitUsage;
    case Command::Action::UsageError:
        report.usageError(command.usageProblem);
        return kExitUsage;
    case Command::Action::Pack:
        break;
    }
    return packAll(command.options, setup, report);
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
