#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "file_io.h"
#include "file_problem.h"
#include "installer_reader.h"
#include "installer_writer.h"
#include "pack.h"
#include "shown.h"

#ifndef SKINPACK_VERSION
#define SKINPACK_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace skinpack {

const char kUsageLine[] = "usage: skinpack [-q] [-o DIR] [--stub FILE] [--icon FILE] SKIN...";

namespace {

// The other two ways to run it, under the first line of the help text.
const char kOtherUsages[] = "       skinpack --verify [-q] INSTALLER...\n"
                            "       skinpack --extract [-q] [-o DIR] INSTALLER...\n";

} // namespace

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

struct Options
{
    std::string outputDir; // empty: the default output
    std::string stubPath;  // empty: the built-in stub
    std::string iconPath;  // empty: the stub's icon
    bool quiet = false;
    bool nulTerminated = false;     // the list for scripts: each path as it is, ending in NUL
    bool verify = false;            // tell whether each file is a genuine installer
    bool extract = false;           // write the skin each installer carries
    std::vector<std::string> skins; // or, with --verify and --extract, the installers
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

// The options, each spelled short ("-o DIR", "-oDIR"), long ("--output DIR",
// "--output=DIR") or both. An option takes a value (`value` says where it
// goes), sets a flag, or asks for an action of its own.
struct OptionRow
{
    const char *shortName; // nullptr: none
    const char *longName;  // nullptr: none
    const char *valueName; // nullptr: it takes no value
    std::string Options::*value;
    bool Options::*flag;
    Command::Action action; // Pack: none of its own
    const char *help;       // lines after the first indented as the first
};

const OptionRow kOptions[] = {
    {"-o", "--output", "DIR", &Options::outputDir, nullptr, Command::Action::Pack,
     "write the installers into DIR, created if missing\n(default: the current folder)"},
    {nullptr, "--stub", "FILE", &Options::stubPath, nullptr, Command::Action::Pack,
     "use FILE as the installer stub instead of the built-in one"},
    {nullptr, "--icon", "FILE", &Options::iconPath, nullptr, Command::Action::Pack,
     "give the installers the icon in FILE, a .ico file with one\n16x16 image of 256 colours, instead of the palette"},
    {nullptr, "--verify", nullptr, nullptr, &Options::verify, Command::Action::Pack,
     "tell for each INSTALLER whether it is genuine: byte for byte\nwhat skinpack makes from the skin it carries; it "
     "is read,\n"
     "never run"},
    {nullptr, "--extract", nullptr, nullptr, &Options::extract, Command::Action::Pack,
     "write the skin each INSTALLER carries, under its own name,\ninto the current folder or DIR (-o)"},
    {"-q", "--quiet", nullptr, nullptr, &Options::quiet, Command::Action::Pack,
     "do not list the installers (or skins) written, nor the\nverdicts of --verify"},
    {"-0", "--null", nullptr, nullptr, &Options::nulTerminated, Command::Action::Pack,
     "end each path listed with a NUL byte, not a new line, and\nshow it as it is (for xargs -0)"},
    {"-h", "--help", nullptr, nullptr, nullptr, Command::Action::ShowHelp, "show this help"},
    {nullptr, "--version", nullptr, nullptr, nullptr, Command::Action::ShowVersion, "show the version"},
};

// Where the help's option texts start.
constexpr std::size_t kHelpColumn = 20;

// "-o, --output DIR"
std::string spellings(const OptionRow &option)
{
    std::string text;
    if (option.shortName != nullptr)
        text = option.shortName;
    if (option.longName != nullptr)
        text += (text.empty() ? "" : ", ") + std::string(option.longName);
    if (option.valueName != nullptr)
        text += std::string(" ") + option.valueName;
    return text;
}

std::string helpText()
{
    std::string text = std::string(kUsageLine) + "\n" + kOtherUsages +
                       "\n"
                       "Writes \"setup [<skin file name>].exe\" for each SKIN file: the Orvanta skin\n"
                       "installer carrying that skin. Prints the path of each installer written, one\n"
                       "a line.\n"
                       "\n"
                       "With --verify, tells for each INSTALLER whether it is genuine, and if so the\n"
                       "skin's name, size and SHA-256 (compare it with the one the author publishes).\n"
                       "With --extract, prints the path of each skin written; a skin is written from\n"
                       "an installer that is not genuine too, with a warning.\n"
                       "\n";
    for (const OptionRow &option : kOptions)
    {
        std::string line = "  " + spellings(option);
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        for (const char *c = option.help; *c != '\0'; ++c)
            line += *c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, *c);
        text += line + "\n";
    }
    return text + "\n"
                  "A SKIN whose name starts with '-' goes after \"--\": skinpack -- -Dark.ovs\n"
                  "\n"
                  "In the list and in messages, a control character or a byte that is not UTF-8\n"
#ifdef _WIN32
                  "shows as \\xNN; with -0 the paths are as they are.\n"
#else
                  "shows as \\xNN, and a backslash as \\\\; with -0 the paths are as they are.\n"
#endif
                  "\n"
                  "Exit status: 0 all written (or all genuine); 1 a bad input, a failed write or\n"
                  "an installer not genuine (one line each, the others written); 2 usage error.\n"
                  "\n"
                  "Sign the installers after they are written, with a time stamp from an RFC 3161\n"
                  "server: osslsigncode sign ... -ts URL, or signtool sign /fd sha256 /tr URL\n"
                  "/td sha256 ... (see SIGNING in the manual page).\n";
}

Command usageError(std::string problem)
{
    Command command;
    command.action = Command::Action::UsageError;
    command.usageProblem = std::move(problem);
    return command;
}

// The problem with an argument that is no option: with a hint when it names
// a file, which goes after "--".
std::string unknownOption(const std::string &arg)
{
    std::error_code error;
    const std::string named = shown(arg);
    if (fs::exists(pathOf(arg), error))
        return "unknown option " + named + " (for the file " + named + ", put \"--\" before it: skinpack -- " + named +
               ")";
    return "unknown option " + named;
}

const OptionRow *findOption(const std::string &spelled, bool isLong)
{
    for (const OptionRow &option : kOptions)
    {
        const char *name = isLong ? option.longName : option.shortName;
        if (name != nullptr && spelled == name)
            return &option;
    }
    return nullptr;
}

Command parseArgs(const std::vector<std::string> &args)
{
    Command command;
    Options &options = command.options;
    bool optionsDone = false;
    std::set<const OptionRow *> valuesGiven; // one value each: a second one is not taken silently
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string &arg = args[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-')
        {
            options.skins.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsDone = true;
            continue;
        }
        // "--name[=value]" or "-x[value]".
        const bool isLong = arg[1] == '-';
        const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
        const std::string spelled = isLong ? arg.substr(0, equals) : arg.substr(0, 2);
        const OptionRow *option = findOption(spelled, isLong);
        if (option == nullptr)
            return usageError(unknownOption(arg));
        std::optional<std::string> attached; // the value in the same argument
        if (isLong && equals != std::string::npos)
            attached = arg.substr(equals + 1);
        else if (!isLong && arg.size() > 2)
            attached = arg.substr(2);
        if (option->valueName == nullptr)
        {
            if (attached)
                return isLong ? usageError("option " + spelled + " takes no value") : usageError(unknownOption(arg));
            if (option->action != Command::Action::Pack)
            {
                command.action = option->action;
                return command;
            }
            options.*(option->flag) = true;
            continue;
        }
        if (!attached && i + 1 >= args.size())
            return usageError("option " + spelled + " needs a value: " + spelled + " " + option->valueName);
        if (!valuesGiven.insert(option).second)
            return usageError("option " + spelled + " given a second time: give it once");
        std::string &value = options.*(option->value);
        value = attached ? *attached : args[++i];
        if (value.empty())
            return usageError("option " + spelled + " needs a value that is not empty: " + spelled + " " +
                              option->valueName);
    }
    // --verify and --extract read installers: what only packing takes is
    // not taken silently.
    const char *mode = options.verify ? "--verify" : options.extract ? "--extract" : nullptr;
    if (options.verify && options.extract)
        return usageError("options --verify and --extract go one at a time: give one");
    if (mode != nullptr)
    {
        const std::pair<bool, const char *> packingOnly[] = {
            {!options.stubPath.empty(), "--stub"},
            {!options.iconPath.empty(), "--icon"},
            {options.verify && !options.outputDir.empty(), "-o"},
            {options.verify && options.nulTerminated, "-0"},
        };
        for (const auto &[given, name] : packingOnly)
            if (given)
                return usageError("option " + std::string(name) + " does not go with " + mode);
        if (options.skins.empty())
            return usageError(std::string("no installer given: skinpack ") + mode + " INSTALLER...");
    }
    if (options.skins.empty())
        command.action = Command::Action::NoSkin;
    return command;
}

// The skin from its file, in pieces read into one buffer; the installer into
// the file being written. Where the system copies files itself (FileCopy),
// it copies the skin into the installer, on a thread of its own, and the
// pieces summed are the installer's own bytes, read back as soon as they
// are copied and compared with the skin's: the checksum is the sum of the
// installer's bytes whatever changes the skin meanwhile, and a change is
// told. Elsewhere the pieces read are summed and written.
class FileStreams : public InstallerStreams
{
  public:
    FileStreams(InputFile &skin, OutputFile &out, std::vector<std::uint8_t> &buffer, std::vector<std::uint8_t> &scratch)
        : skin_(skin), out_(out), buffer_(buffer), scratch_(scratch)
    {
    }
    bool readSkin(ByteView &piece) override
    {
        if (!copyTried_)
        {
            // The first piece: the copy of the whole skin starts, or the
            // pieces are read and written.
            copyTried_ = true;
            copying_ = copy_.start(skin_, skin_.size(), out_);
        }
        if (copying_)
        {
            const CopiedBytes copied = copy_.next(buffer_.data(), scratch_.data(), buffer_.size());
            piece = ByteView{copied.data, copied.size};
            if (piece.size != 0)
                return true;
            // At its end: copied whole and as it was read back, and not
            // changed since it was opened.
            return !copy_.changed() && !copy_.readError() && copy_.finish(buffer_) && skin_.unchangedSinceOpened();
        }
        piece = ByteView{buffer_.data(), skin_.read(buffer_.data(), buffer_.size())};
        if (piece.size != 0)
            return !skin_.failed();
        // At its end: all of it read, and not changed since it was opened.
        return skin_.readWhole();
    }
    bool write(ByteView bytes) override
    {
        return out_.write(bytes.data, bytes.size);
    }
    bool writeSkin(ByteView piece) override
    {
        // Copied already, where the system copies: its failure is the
        // output's.
        return copying_ ? !out_.failed() : out_.write(piece.data, piece.size);
    }
    bool writeAt(std::uint64_t offset, ByteView bytes) override
    {
        return out_.writeAt(offset, bytes.data, bytes.size);
    }
    // Why the skin could not be read, when a read failed (rather than the
    // skin changing); none else.
    std::error_code readError() const
    {
        return copying_ ? copy_.readError() : skin_.readError();
    }

  private:
    InputFile &skin_;
    OutputFile &out_;
    std::vector<std::uint8_t> &buffer_;
    std::vector<std::uint8_t> &scratch_;
    FileCopy copy_;
    bool copyTried_ = false;
    bool copying_ = false;
};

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
        if (const auto failure = readFile(options.stubPath, kMaxStubSize, stub.fileBytes))
            return problemOf(options.stubPath, *failure);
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
    if (const auto failure = readFile(options.iconPath, kMaxIconFileSize, icon.fileBytes))
        return problemOf(options.iconPath, *failure);
    icon.icon = IconFile{icon.fileBytes.data(), icon.fileBytes.size()};
    if (const auto problem = checkIcon(*icon.icon))
        return FileProblem{options.iconPath, problem->words};
    return std::nullopt;
}

// The folder an installer for `skinPath` goes to; empty: the current one.
fs::path outputFolder(const Options &options, DefaultOutput defaultOutput, const std::string &skinPath)
{
    if (!options.outputDir.empty())
        return pathOf(options.outputDir);
    if (defaultOutput == DefaultOutput::CurrentFolder)
        return fs::path();
    return pathOf(skinPath).parent_path();
}

// Writes `target`, an installer of `size` bytes, whole or not at all (see
// file_io.h) with what `produce` writes. The problem is the one `produce`
// returns (about an input it read from), or the installer's own.
std::optional<FileProblem> writeInstallerFile(const std::string &target, std::uint64_t size,
                                              const std::function<std::optional<FileProblem>(OutputFile &out)> &produce)
{
    std::optional<FileProblem> problem;
    const auto failure = writeFileAtomically(target, [&](OutputFile &out) {
        problem = produce(out);
        return !problem;
    });
    if (!problem && failure)
        problem = problemOf(target, *failure, size);
    return problem;
}

// Writes the installer for the skin at `skinPath`, whose file name is `name`,
// to `target`.
std::optional<FileProblem> packOne(const StubInUse &stub, const std::optional<IconFile> &icon,
                                   const std::string &iconPath, const std::string &skinPath, const std::string &name,
                                   const std::string &target, std::vector<std::uint8_t> &buffer,
                                   std::vector<std::uint8_t> &scratch)
{
    // The core's problems name the input at fault.
    const auto blamed = [&](const Problem &problem) {
        const std::string &file = problem.culprit == Culprit::Stub   ? stub.name
                                  : problem.culprit == Culprit::Icon ? iconPath
                                                                     : skinPath;
        return FileProblem{file, problem.words};
    };
    // The name first: a name Windows reserves for a device opens the device
    // there. (A path that ends in a slash has none: it is told a folder.)
    if (!name.empty())
        if (const auto problem = checkSkinName(name))
            return blamed(*problem);
    // Opened with no limit of its own: the size is judged by the core when
    // it lays out the installer (its name, then its size, first of all), in
    // the words the web page and the npm package give too, still before a
    // byte is read.
    InputFile skin;
    if (const auto failure = skin.open(skinPath, std::numeric_limits<std::uint64_t>::max()))
        return problemOf(skinPath, *failure);
    const FrameResult framed = frameInstaller(stub.data, stub.size, name, skin.size(), {}, icon);
    if (framed.problem)
        return blamed(*framed.problem);
    const std::uint64_t size = framed.frame.head.size() + framed.frame.skinSize + framed.frame.tail.size();
    return writeInstallerFile(target, size, [&](OutputFile &out) -> std::optional<FileProblem> {
        FileStreams streams(skin, out, buffer, scratch);
        const WriteResult written = writeInstaller(framed.frame, streams);
        if (written.outcome == WriteOutcome::SkinUnreadable)
        {
            // A read that failed is told as such, not as a change.
            if (const std::error_code error = streams.readError())
                return problemOf(skinPath, FileFailure(FileFailure::Kind::Unreadable, error));
            return blamed(*written.problem);
        }
        // Written, or a write failed: that failure is the installer's own,
        // which the file it was written to tells.
        return std::nullopt;
    });
}

// ASCII letters in lower case: Windows compares file names without regard to
// case (and skin names are ASCII).
std::string foldedCase(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An installer this run wrote, by the folder and the name that Windows
// would take for the same file.
struct WrittenInstaller
{
    std::string skinPath;
    std::string fileName;
};

std::string installerKey(const fs::path &folder, const std::string &fileName)
{
    std::error_code error;
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    fs::path canonical = fs::weakly_canonical(where, error);
    if (error)
        canonical = fs::absolute(where, error);
    std::string key = narrowOf(canonical);
#ifdef _WIN32
    key = foldedCase(key); // and so are its folders' names
#endif
    return key + "\n" + foldedCase(fileName);
}

// The refusal of a skin whose installer would replace one written before in
// this run.
FileProblem sameInstaller(const std::string &skinPath, const std::string &fileName, const WrittenInstaller &first)
{
    std::error_code error;
    if (fs::equivalent(pathOf(skinPath), pathOf(first.skinPath), error))
        return givenTwice(skinPath, fileName);
    return wouldReplace(skinPath, fileName, first.fileName, first.skinPath);
}

void refuse(CliReport &report, const FileProblem &problem)
{
    report.refused(shown(problem.file), shownText(problem.words));
}

int packAll(const Options &options, const CliSetup &setup, CliReport &report)
{
    if (options.quiet)
        report.beQuiet();
    if (options.nulTerminated)
        report.endWithNul();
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

    if (!options.outputDir.empty())
    {
        if (const auto failure = makeFolder(options.outputDir))
        {
            refuse(report, problemOf(options.outputDir, *failure));
            return kExitBadInput;
        }
    }

    // One buffer, reused: the skin goes from its file to the installer in
    // pieces, never whole in memory.
    std::vector<std::uint8_t> buffer(kCopyBufferSize);
    std::vector<std::uint8_t> scratch(kCopyBufferSize); // the skin's bytes, to compare with the copy's
    std::map<std::string, WrittenInstaller> written;
    int status = kExitWritten;
    for (const std::string &skinPath : options.skins)
    {
        const std::string name = narrowOf(pathOf(skinPath).filename());
        const std::string fileName = installerFileName(name);
        const fs::path folder = outputFolder(options, setup.defaultOutput, skinPath);
        const std::string target = folder.empty() ? fileName : narrowOf(folder / pathOf(fileName));
        const std::string key = installerKey(folder, fileName);
        std::optional<FileProblem> problem;
        try
        {
            if (const auto first = written.find(key); first != written.end())
                problem = sameInstaller(skinPath, fileName, first->second);
            else
                problem = packOne(stub, icon.icon, options.iconPath, skinPath, name, target, buffer, scratch);
        }
        catch (const std::bad_alloc &)
        {
            // Nothing of its installer is left (writeFileAtomically); the
            // next skins may need less.
            problem = outOfMemory(skinPath);
        }
        if (problem)
        {
            refuse(report, *problem);
            status = kExitBadInput;
            continue;
        }
        written.emplace(key, WrittenInstaller{skinPath, fileName});
        report.written(options.nulTerminated ? target : shown(target));
    }
    return status;
}

// An installer's bytes, read from its file where the reader asks.
class FileSource : public InstallerSource
{
  public:
    explicit FileSource(InputFile &file) : file_(file)
    {
    }
    std::uint64_t size() const override
    {
        return file_.size();
    }
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t count) override
    {
        return file_.readAt(offset, out, count);
    }

  private:
    InputFile &file_;
};

// The skin taken out into the file being written, or nowhere: the first
// pass of --extract learns the skin's name, and whether there is one.
class FileSink : public SkinSink
{
  public:
    explicit FileSink(OutputFile *out) : out_(out)
    {
    }
    bool write(ByteView piece) override
    {
        return out_ == nullptr || out_->write(piece.data, piece.size);
    }

  private:
    OutputFile *out_;
};

// The problem with an installer whose reading failed, or changed while it
// was read: the file layer's, worded as for any input; else none.
std::optional<FileProblem> readProblem(const std::string &path, const InputFile &file)
{
    if (file.failed())
        return problemOf(path, FileFailure(FileFailure::Kind::Unreadable, file.readError()));
    if (!file.unchangedSinceOpened())
        return problemOf(path, FileFailure(FileFailure::Kind::ChangedWhileRead));
    return std::nullopt;
}

// Tells the verdict on the installer at `path`; kExitBadInput when it is
// not genuine or cannot be read.
int verifyOne(const std::string &path, const std::vector<KnownStub> &stubs, CliReport &report)
{
    InputFile file;
    if (const auto failure = file.open(path, std::numeric_limits<std::uint64_t>::max()))
    {
        refuse(report, problemOf(path, *failure));
        return kExitBadInput;
    }
    FileSource source(file);
    const Verdict verdict = verifyInstaller(source, narrowOf(pathOf(path).filename()), stubs);
    if (const auto problem = readProblem(path, file))
    {
        refuse(report, *problem);
        return kExitBadInput;
    }
    if (verdict.code == VerdictCode::Unreadable)
    {
        refuse(report, FileProblem{path, verdict.words});
        return kExitBadInput;
    }
    report.verdict(verdictText(shown(path), verdict), verdict.genuine());
    return verdict.genuine() ? kExitWritten : kExitBadInput;
}

int verifyAll(const Options &options, const CliSetup &setup, CliReport &report)
{
    if (options.quiet)
        report.beQuiet();
    const std::vector<KnownStub> stubs = setup.knownStubs != nullptr ? setup.knownStubs() : std::vector<KnownStub>{};
    int status = kExitWritten;
    for (const std::string &path : options.skins)
    {
        try
        {
            status = std::max(status, verifyOne(path, stubs, report));
        }
        catch (const std::bad_alloc &)
        {
            refuse(report, outOfMemoryReading(path));
            status = kExitBadInput;
        }
    }
    return status;
}

// A skin this run wrote, by the installer it came from.
struct ExtractedFrom
{
    std::string installerPath;
    std::string skinName;
};

// Writes the skin of the installer at `path` into `folder`; `written` holds
// what this run wrote, so that no skin replaces another one. Returns the
// problem, or none with the path written in `target`, and in `warning` why
// the installer is not genuine when it is not.
std::optional<FileProblem> extractOne(const std::string &path, const fs::path &folder,
                                      const std::vector<KnownStub> &stubs,
                                      std::map<std::string, ExtractedFrom> &written, std::string &target,
                                      std::optional<FileProblem> &warning)
{
    InputFile file;
    if (const auto failure = file.open(path, std::numeric_limits<std::uint64_t>::max()))
        return problemOf(path, *failure);
    const std::string fileName = narrowOf(pathOf(path).filename());
    FileSource source(file);
    // First the name, which the skin is written under, and whether there is
    // a skin to write; nothing is written.
    FileSink nowhere(nullptr);
    const ExtractResult found = extractSkin(source, fileName, stubs, nowhere);
    if (const auto problem = readProblem(path, file))
        return problem;
    if (found.outcome != ExtractOutcome::Extracted)
        return FileProblem{path, found.words};
    const std::string key = installerKey(folder, found.name);
    if (const auto first = written.find(key); first != written.end())
    {
        std::error_code error;
        if (fs::equivalent(pathOf(path), pathOf(first->second.installerPath), error))
            return installerGivenTwice(path, found.name);
        return skinWouldReplace(path, found.name, first->second.skinName, first->second.installerPath);
    }
    target = folder.empty() ? found.name : narrowOf(folder / pathOf(found.name));
    std::optional<FileProblem> problem;
    const auto failure = writeFileAtomically(
        target,
        [&](OutputFile &out) {
            FileSink sink(&out);
            const ExtractResult result = extractSkin(source, fileName, stubs, sink);
            if (const auto readFailure = readProblem(path, file))
                problem = readFailure;
            else if (result.outcome == ExtractOutcome::WriteFailed)
                return true; // the output's own failure, which writeFileAtomically tells
            else if (result.outcome != ExtractOutcome::Extracted || result.name != found.name ||
                     result.verdict.code != found.verdict.code)
                problem = problemOf(path, FileFailure(FileFailure::Kind::ChangedWhileRead));
            return !problem;
        },
        TemporaryFile::UnnamedWhereTheSystemAllows, FileMode::Data);
    if (!problem && failure)
        problem = problemOf(target, *failure, found.verdict.skinSize);
    if (problem)
        return problem;
    written.emplace(key, ExtractedFrom{path, found.name});
    if (!found.verdict.genuine())
        warning = extractedThoughNotGenuine(path, found.verdict.words);
    return std::nullopt;
}

int extractAll(const Options &options, const CliSetup &setup, CliReport &report)
{
    report.listIs("the list of skins");
    if (options.quiet)
        report.beQuiet();
    if (options.nulTerminated)
        report.endWithNul();
    if (!options.outputDir.empty())
    {
        if (const auto failure = makeFolder(options.outputDir))
        {
            refuse(report, problemOf(options.outputDir, *failure));
            return kExitBadInput;
        }
    }
    const fs::path folder = options.outputDir.empty() ? fs::path() : pathOf(options.outputDir);
    const std::vector<KnownStub> stubs = setup.knownStubs != nullptr ? setup.knownStubs() : std::vector<KnownStub>{};
    std::map<std::string, ExtractedFrom> written;
    int status = kExitWritten;
    for (const std::string &path : options.skins)
    {
        std::string target;
        std::optional<FileProblem> warning;
        std::optional<FileProblem> problem;
        try
        {
            problem = extractOne(path, folder, stubs, written, target, warning);
        }
        catch (const std::bad_alloc &)
        {
            problem = outOfMemoryReading(path);
        }
        if (problem)
        {
            refuse(report, *problem);
            status = kExitBadInput;
            continue;
        }
        if (warning)
        {
            refuse(report, *warning);
            status = kExitBadInput;
        }
        report.written(options.nulTerminated ? target : shown(target));
    }
    return status;
}

// True for a file name that ends in ".exe", in any case.
bool namesAProgram(const std::string &path)
{
    const std::string name = foldedCase(narrowOf(pathOf(path).filename()));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

// The installers among the files given are checked, the rest packed.
int checkAndPack(const Options &options, const CliSetup &setup, CliReport &report)
{
    Options installers = options;
    Options skins = options;
    installers.skins.clear();
    skins.skins.clear();
    for (const std::string &file : options.skins)
        (namesAProgram(file) ? installers : skins).skins.push_back(file);
    const int checked = installers.skins.empty() ? kExitWritten : verifyAll(installers, setup, report);
    const int packed = skins.skins.empty() ? kExitWritten : packAll(skins, setup, report);
    return std::max(checked, packed);
}

} // namespace

int runCli(const std::vector<std::string> &args, const CliSetup &setup, CliReport &report)
{
    const Command command = parseArgs(args);
    switch (command.action)
    {
    case Command::Action::ShowHelp:
        report.information(helpText());
        return kExitWritten;
    case Command::Action::ShowVersion:
        report.information(std::string("skinpack ") + SKINPACK_VERSION + "\n");
        return kExitWritten;
    case Command::Action::NoSkin:
        report.noSkin();
        return kExitUsage;
    case Command::Action::UsageError:
        report.usageError(shownText(command.usageProblem));
        return kExitUsage;
    case Command::Action::Pack:
        break;
    }
    try
    {
        if (command.options.verify)
            return verifyAll(command.options, setup, report);
        if (command.options.extract)
            return extractAll(command.options, setup, report);
        if (setup.checkInstallersGiven)
            return checkAndPack(command.options, setup, report);
        return packAll(command.options, setup, report);
    }
    catch (const std::bad_alloc &)
    {
        // Before any skin (the stub, the icon, the buffers): none can be
        // packed.
        for (const std::string &skin : command.options.skins)
            refuse(report, outOfMemory(skin));
        return kExitBadInput;
    }
}

void ConsoleReport::put(const char *text, std::size_t size)
{
    // At once (writeText flushes), so that a script reading it sees each
    // installer as soon as it is there, also when the run is interrupted
    // afterwards.
    if (size != 0 && !writeText(stdout, std::string(text, size)) && stdoutError_ == 0)
        stdoutError_ = errno != 0 ? errno : EIO;
}

void ConsoleReport::written(const std::string &installer)
{
    if (quiet_)
        return;
    wroteList_ = true;
    const std::string line = installer + (nul_ ? '\0' : '\n');
    put(line.data(), line.size());
}

void ConsoleReport::beQuiet()
{
    quiet_ = true;
}

void ConsoleReport::endWithNul()
{
    nul_ = true;
}

void ConsoleReport::refused(const std::string &file, const std::string &problem)
{
    (void)writeText(stderr, "skinpack: " + file + ": " + problem + "\n");
}

void ConsoleReport::verdict(const std::string &text, bool /*genuine*/)
{
    list_ = "the verdicts";
    if (quiet_)
        return;
    wroteList_ = true;
    put(text.data(), text.size());
}

void ConsoleReport::listIs(const std::string &what)
{
    list_ = what;
}

void ConsoleReport::noSkin()
{
    usageError("no skin file given");
}

void ConsoleReport::usageError(const std::string &problem)
{
    (void)writeText(stderr, "skinpack: " + problem + "\nTry 'skinpack --help'.\n");
}

void ConsoleReport::information(const std::string &text)
{
    wroteInformation_ = true;
    put(text.data(), text.size());
}

int ConsoleReport::closeStdout(int status)
{
    if (!wroteList_ && !wroteInformation_)
        return status; // nothing to lose: a closed stdout is no failure then
    // Closing tells a failure the system reports late (a network file
    // system); stdout is not used after this.
    if (std::fclose(stdout) != 0 && stdoutError_ == 0)
        stdoutError_ = errno != 0 ? errno : EIO;
    if (stdoutError_ == 0)
        return status;
    const std::string what = wroteInformation_ ? "the help" : list_;
    (void)writeText(
        stderr, "skinpack: " +
                    shownText(cannotWriteStdout(what, std::error_code(stdoutError_, std::generic_category()))) + "\n");
    return wroteInformation_ ? kExitUsage : std::max(status, kExitBadInput);
}

} // namespace skinpack
