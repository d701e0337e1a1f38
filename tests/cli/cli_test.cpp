// The skinpack command: exit codes, messages, files written and not written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"
#include "skin_name_cases.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// The refusal of a skin that changed, or came short, while it was packed.
const std::string kSkinChanged = "the skin file changed while it was read, or could not be read to its end: wait until "
                                 "the program that saves it has finished, then run skinpack again";

class Cli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        work = freshFolder("cli");
        inputs = work + "/in";
        outputs = work + "/out";
        fs::create_directories(inputs);
        fs::create_directories(outputs);
        stub = dataPath("stub_bare.exe");
    }
    void TearDown() override
    {
        fs::remove_all(work);
    }
    // A skin refused as changed in the given round: the words, and nothing
    // left of its installer.
    void expectRefusedAsChanged(const ToolRun &run, const std::string &skin, int round) const
    {
        EXPECT_EQ(run.err, "skinpack: " + skin + ": " + kSkinChanged + "\n") << "round " << round;
        EXPECT_TRUE(folderEntries(outputs).empty()) << "round " << round << ": refused, yet files are left";
    }

    std::string put(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        const std::string path = inputs + "/" + name;
        writeBytes(path, bytes);
        return path;
    }

    std::string work, inputs, outputs, stub;
};

TEST_F(Cli, WritesOneInstallerPerSkin)
{
    const auto winter = winterSkin();
    // An odd size over several of the pieces the skin is copied in.
    const auto other = patternBytes(3 * 256 * 1024 + 12345, 2);
    const ToolRun run =
        runTool({"--stub", stub, "-o", outputs, put("Winter.ovs", winter), put("Other Skin.ovs", other)}, work);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct
    {
        const char *file;
        const char *resourceName;
        const std::vector<std::uint8_t> &skin;
    } expected[] = {{"setup [Winter.ovs].exe", "WINTER.OVS", winter},
                    {"setup [Other Skin.ovs].exe", "OTHER SKIN.OVS", other}};
    EXPECT_EQ(folderEntries(outputs).size(), std::size(expected));
    for (const auto &e : expected)
    {
        const auto bytes = readBytes(outputs + "/" + e.file);
        const skinpack::PeImage image = skinpack::PeImage::parse(bytes.data(), bytes.size());
        const auto resources = image.resources();
        ASSERT_EQ(resources.size(), 3u) << e.file;
        EXPECT_EQ(toAscii(resources[0].name.name), e.resourceName);
        EXPECT_TRUE(std::vector<std::uint8_t>(resources[0].data, resources[0].data + resources[0].size) == e.skin)
            << e.file;
        // Same bytes as the library gives.
        const auto stubData = stubBytes();
        const auto direct = skinpack::packInstaller(stubData.data(), stubData.size(),
                                                    std::string(e.file).substr(7, std::string(e.file).size() - 12),
                                                    e.skin.data(), e.skin.size());
        EXPECT_FALSE(direct.problem) << e.file << ": " << *direct.problem;
        EXPECT_TRUE(direct.installer == bytes) << e.file;
        const auto perms = fs::status(outputs + "/" + e.file).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << e.file;
    }
}

TEST_F(Cli, InstallersHoldTheSkinWhereverItLies)
{
    // The kernel copies the skin into the installer while skinpack sums it:
    // the installer is the core's, byte for byte, for skins of sizes about
    // the pieces of that copy (64 KiB first, then up to 1 MiB at a time),
    // beside the output and on another file system (a tmpfs).
    const ScratchFolder elsewhere = folderOnAnotherFileSystem("cli", outputs);
    const std::size_t sizes[] = {1, 65535, 65536, 65537, (std::size_t{1} << 20) + 4097, 5 * (std::size_t{1} << 20) + 3};
    const auto stubData = stubBytes();
    for (const std::string &from : {inputs, elsewhere.path()})
    {
        if (from.empty())
            continue;
        for (const std::size_t size : sizes)
        {
            const std::string label = (from == inputs ? "beside, " : "another file system, ") + std::to_string(size);
            const auto skin = patternBytes(size, static_cast<unsigned>(size) + 1);
            writeBytes(from + "/Sized.ovs", skin);
            const ToolRun run = runTool({"--stub", stub, "-o", outputs, from + "/Sized.ovs"}, work);
            ASSERT_EQ(run.status, 0) << label << ": " << run.err;
            const auto direct =
                skinpack::packInstaller(stubData.data(), stubData.size(), "Sized.ovs", skin.data(), skin.size());
            ASSERT_FALSE(direct.problem) << label << ": " << *direct.problem;
            const auto written = readBytes(outputs + "/setup [Sized.ovs].exe");
            EXPECT_EQ(written.size(), direct.installer.size()) << label;
            EXPECT_TRUE(written == direct.installer) << label << ": the installer is not the core's";
        }
    }
    if (elsewhere.path().empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm here: skins beside the output only";
}

// Waits until another process than this one holds the file `path` open,
// for at most 10 s: the program for Node opens a skin only once Node has
// loaded and compiled it, which takes longer than the packing and varies
// from run to run, so that moments counted from its start would miss the
// packing. This tree's program packs at once: its moments count from the
// start, with no wait.
void waitUntilOpenedElsewhere(const std::string &path)
{
    if (!testingTheProgramForNode())
        return;
    const fs::path file = fs::canonical(path);
    const std::string self = std::to_string(getpid());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until)
    {
        try
        {
            for (const auto &process : fs::directory_iterator("/proc"))
            {
                const std::string pid = process.path().filename().string();
                if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::error_code gone; // the process ended meanwhile, or is another user's
                for (const auto &fd : fs::directory_iterator(process.path() / "fd", gone))
                    if (fs::read_symlink(fd.path(), gone) == file)
                        return;
            }
        }
        catch (const fs::filesystem_error &)
        {
            // A process that ended while its files were listed: look again.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs `prepare` once, then `change` over and over (or once, when it does
// not return), in a child process: from when `prepare` is done, which the
// constructor waits for, until the result is destroyed.
class ChangingMeanwhile
{
  public:
    ChangingMeanwhile(const std::function<void()> &prepare, const std::function<void()> &change)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        child_ = fork();
        if (child_ == 0)
        {
            prepare();
            const char go = 1;
            if (write(ready[1], &go, 1) != 1)
                _exit(1);
            for (;;)
                change();
        }
        char go = 0;
        (void)close(ready[1]);
        if (child_ > 0 && read(ready[0], &go, 1) != 1)
            ADD_FAILURE() << "the changing process did not start";
        (void)close(ready[0]);
    }
    ChangingMeanwhile(const ChangingMeanwhile &) = delete;
    ChangingMeanwhile &operator=(const ChangingMeanwhile &) = delete;
    ~ChangingMeanwhile()
    {
        if (child_ > 0)
        {
            (void)kill(child_, SIGKILL);
            (void)waitpid(child_, nullptr, 0);
        }
    }

  private:
    pid_t child_ = -1;
};

// The CheckSum field of a PE image.
std::size_t checksumOffsetOf(const std::vector<std::uint8_t> &image)
{
    const std::size_t header = skinpack::load32(&image[0x3c]);
    return header + 4 + 20 + 64; // signature, file header, then the optional header's field
}

TEST_F(Cli, ASkinRewrittenThroughASharedMappingIsRefusedOrPackedAsItStood)
{
    // Another program rewrites the skin through a shared mapping of it,
    // page after page from start to end, while skinpack packs it, at a
    // moment that differs from round to round. Writes into mapped pages that
    // are dirty already change neither the file's size nor its times: only
    // its bytes tell. The skin is refused as changed, or its installer holds
    // the skin as it stood at one moment (before the rewrite, after it, or
    // between two of its pages: the first pages new, the others old), with
    // the checksum of the bytes it holds. Never pages of another moment,
    // never a wrong checksum.
    const std::size_t page = 4096;
    const std::size_t size = std::size_t{kSanitized ? 8 : 32} << 20;
    const auto before = patternBytes(size, 1);
    const auto after = patternBytes(size, 2);
    const auto stubData = stubBytes();
    const auto installerOf = [&](const std::vector<std::uint8_t> &skin) {
        auto packed = skinpack::packInstaller(stubData.data(), stubData.size(), "Mapped.ovs", skin.data(), skin.size());
        EXPECT_FALSE(packed.problem);
        return packed.installer;
    };
    const auto installerBefore = installerOf(before);
    const auto installerAfter = installerOf(after);
    ASSERT_EQ(installerBefore.size(), installerAfter.size());
    const std::size_t checksumAt = checksumOffsetOf(installerBefore);
    const std::string skin = put("Mapped.ovs", before);
    const std::string installer = outputs + "/setup [Mapped.ovs].exe";
    int refused = 0;
    for (int round = 0; round < 8; ++round)
    {
        fs::remove(installer);
        const auto delay = std::chrono::milliseconds(2 * round);
        ToolRun run;
        {
            // The mapping's pages are made dirty and writable first (each
            // first write moves the time of last modification), before
            // skinpack opens the skin; the rewrite that follows moves
            // nothing.
            std::uint8_t *bytes = nullptr;
            const ChangingMeanwhile rewriting(
                [&] {
                    const int fd = open(skin.c_str(), O_RDWR);
                    void *mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    if (fd < 0 || mapping == MAP_FAILED)
                        _exit(1);
                    bytes = static_cast<std::uint8_t *>(mapping);
                    std::memcpy(bytes, before.data(), size);
                },
                [&] {
                    waitUntilOpenedElsewhere(skin);
                    std::this_thread::sleep_for(delay);
                    for (std::size_t at = 0; at < size; at += page)
                        std::memcpy(bytes + at, after.data() + at, page);
                    pause(); // one rewrite, then nothing more
                });
            run = runTool({"--stub", stub, "-o", outputs, skin}, work);
        }
        if (run.status == 1)
        {
            ++refused;
            expectRefusedAsChanged(run, skin, round);
            continue;
        }
        ASSERT_EQ(run.status, 0) << "round " << round << ": " << run.err;
        const auto written = readBytes(installer);
        ASSERT_EQ(written.size(), installerBefore.size()) << "round " << round;
        EXPECT_EQ(skinpack::load32(&written[checksumAt]), referenceChecksum(written, checksumAt))
            << "round " << round << ": the checksum is not the sum of the installer's bytes";
        // Page by page (the skin starts on a page of the installer): those
        // of the rewritten skin first, then those of the skin before it; at
        // most one page between, the one being written at that moment, whose
        // bytes are each the one before or the one after.
        std::size_t lastNew = 0, firstOld = written.size(), neither = 0, torn = 0;
        for (std::size_t at = page; at < written.size(); at += page)
        {
            const std::size_t n = std::min(page, written.size() - at);
            const bool isOld = std::memcmp(&written[at], &installerBefore[at], n) == 0;
            const bool isNew = std::memcmp(&written[at], &installerAfter[at], n) == 0;
            if (isNew && !isOld)
                lastNew = at;
            if (isOld && !isNew)
                firstOld = std::min(firstOld, at);
            if (isOld || isNew)
                continue;
            ++neither;
            torn = at;
            for (std::size_t i = at; i < at + n; ++i)
                if (written[i] != installerBefore[i] && written[i] != installerAfter[i])
                    torn = 0; // a byte of neither
        }
        const bool oneMoment =
            lastNew < firstOld && (neither == 0 || (neither == 1 && torn > lastNew && torn < firstOld));
        EXPECT_TRUE(oneMoment) << "round " << round
                               << ": the installer holds pages of the skin from different moments (" << neither
                               << " pages of neither; a page of the skin before it at " << firstOld
                               << ", one of the rewritten skin at " << lastNew << ")";
    }
    RecordProperty("refused", refused);
}

TEST_F(Cli, ASkinShortenedWhilePackedIsRefused)
{
    // Another program shortens the skin to half while skinpack packs it,
    // at a moment that differs from round to round: the skin is refused as
    // changed and nothing is left, or, shortened before skinpack opened it
    // or after the pack, its installer is the half's or the whole's.
    // skinpack never ends on the fault that reading a page of a mapping past
    // the new end gives.
    const std::size_t size = std::size_t{kSanitized ? 8 : 32} << 20;
    const auto bytes = patternBytes(size, 4);
    const auto stubData = stubBytes();
    const auto whole =
        skinpack::packInstaller(stubData.data(), stubData.size(), "Shortened.ovs", bytes.data(), bytes.size());
    ASSERT_FALSE(whole.problem);
    const auto half =
        skinpack::packInstaller(stubData.data(), stubData.size(), "Shortened.ovs", bytes.data(), bytes.size() / 2);
    ASSERT_FALSE(half.problem);
    const std::string skin = inputs + "/Shortened.ovs";
    const std::string installer = outputs + "/setup [Shortened.ovs].exe";
    int refused = 0;
    for (int round = 0; round < 8; ++round)
    {
        writeBytes(skin, bytes);
        fs::remove(installer);
        const auto delay = std::chrono::milliseconds(2 * round);
        ToolRun run;
        {
            const ChangingMeanwhile shortening([] {},
                                               [&] {
                                                   waitUntilOpenedElsewhere(skin);
                                                   std::this_thread::sleep_for(delay);
                                                   if (truncate(skin.c_str(), static_cast<off_t>(size / 2)) != 0)
                                                       _exit(1);
                                                   pause();
                                               });
            run = runTool({"--stub", stub, "-o", outputs, skin}, work);
        }
        if (run.status == 1)
        {
            ++refused;
            expectRefusedAsChanged(run, skin, round);
            continue;
        }
        ASSERT_EQ(run.status, 0) << "round " << round << " (status -1: ended by a signal): " << run.err;
        const auto written = readBytes(installer);
        EXPECT_TRUE(written == whole.installer || written == half.installer)
            << "round " << round << ": the installer (" << written.size()
            << " bytes) is neither the whole skin's nor its half's";
    }
    EXPECT_GT(refused, 0) << "the skin was never shortened while it was packed";
}

TEST_F(Cli, AChangeOfTheSkinsMetadataAloneIsNoChange)
{
    // While skinpack packs a skin, another program changes its mode, its
    // access time, its links and their names, over and over: its bytes stay,
    // so its installer is written, the same as without.
    const std::size_t size = std::size_t{kSanitized ? 8 : 32} << 20;
    const auto bytes = patternBytes(size, 3);
    const std::string skin = put("Touched.ovs", bytes);
    const auto stubData = stubBytes();
    const auto expected =
        skinpack::packInstaller(stubData.data(), stubData.size(), "Touched.ovs", bytes.data(), bytes.size());
    ASSERT_FALSE(expected.problem);
    const std::string link = inputs + "/another link";
    const std::string renamed = inputs + "/renamed link";
    for (int round = 0; round < 3; ++round)
    {
        ToolRun run;
        {
            const ChangingMeanwhile touching(
                [] {},
                [&] {
                    (void)chmod(skin.c_str(), 0600);
                    (void)chmod(skin.c_str(), 0644);
                    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}}; // the access time alone
                    (void)utimensat(AT_FDCWD, skin.c_str(), times, 0);
                    if (::link(skin.c_str(), link.c_str()) == 0 && rename(link.c_str(), renamed.c_str()) == 0)
                        (void)unlink(renamed.c_str());
                });
            run = runTool({"--stub", stub, "-o", outputs, skin}, work);
        }
        EXPECT_EQ(run.status, 0) << "round " << round << ": " << run.err;
        EXPECT_TRUE(readBytes(outputs + "/setup [Touched.ovs].exe") == expected.installer) << "round " << round;
    }
}

TEST_F(Cli, DefaultsToTheCurrentFolderAndIsDeterministic)
{
    const std::string skin = put("Winter.ovs", winterSkin());
    const ToolRun first = runTool({"--stub", stub, skin}, outputs);
    ASSERT_EQ(first.status, 0) << first.err;
    const auto firstBytes = readBytes(outputs + "/setup [Winter.ovs].exe");
    const ToolRun second = runTool({"--stub", stub, skin}, outputs);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(readBytes(outputs + "/setup [Winter.ovs].exe") == firstBytes);
    EXPECT_EQ(folderEntries(outputs).size(), 1u) << "no temporary file may be left";
}

TEST_F(Cli, BuiltInStubWithoutStubOption)
{
    // Every build carries the stub: without --stub the installer is made
    // from it.
    const ToolRun run = runTool({"-o", outputs, put("Winter.ovs", winterSkin())}, work);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto bytes = readBytes(outputs + "/setup [Winter.ovs].exe");
    const skinpack::PeImage image = skinpack::PeImage::parse(bytes.data(), bytes.size());
    EXPECT_EQ(image.resources().size(), 3u);
}

struct BadSkinCase
{
    const char *label;
    const char *fileName; // created in the input folder unless `create` is false
    std::size_t size;
    bool create;
    bool directory;
    const char *expectedInMessage;
};

class CliBadSkins : public Cli, public ::testing::WithParamInterface<BadSkinCase>
{
};

// Files that are no skin. Skins refused for their names: the table of
// skin-name cases, in CliSkinNames below.
const BadSkinCase badSkinCases[] = {
    {"missing", "Missing.ovs", 10, false, false, "there is no such file: check its name and its folder"},
    {"a folder", "Folder.ovs", 0, true, true, "this is a folder, not a file: choose the files in it"},
    {"empty", "Empty.ovs", 0, true, false, "the skin file is empty: save the skin into it, or choose another file"},
};

TEST_P(CliBadSkins, ExitOneNamingTheFileAndWriteNothing)
{
    const BadSkinCase c = GetParam();
    const std::string path = inputs + "/" + c.fileName;
    if (c.create)
    {
        if (c.directory)
            fs::create_directories(path);
        else
            writeBytes(path, patternBytes(c.size, 4));
    }
    const ToolRun run = runTool({"--stub", stub, "-o", outputs, path}, work);
    EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << c.label << ": stderr \"" << run.err << "\"";
    EXPECT_NE(run.err.find(shownName(path)), std::string::npos)
        << c.label << ": stderr \"" << run.err << "\" should name " << shownName(path);
    EXPECT_NE(run.err.find(c.expectedInMessage), std::string::npos)
        << c.label << ": stderr \"" << run.err << "\", expected it to mention \"" << c.expectedInMessage << "\"";
    EXPECT_TRUE(folderEntries(outputs).empty()) << c.label << ": " << folderEntries(outputs).size() << " files written";
}

INSTANTIATE_TEST_SUITE_P(Table, CliBadSkins, ::testing::ValuesIn(badSkinCases),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });

// Each name of the table of skin-name cases that a file can have here
// (aFileCanBeNamed): an accepted name gives its installer, a
// refused one exit status 1, the file's path and the table's words on
// stderr, and nothing written.
class CliSkinNames : public Cli, public ::testing::WithParamInterface<SkinNameCase>
{
};

std::vector<SkinNameCase> namesAFileCanHave()
{
    std::vector<SkinNameCase> cases;
    for (const SkinNameCase &c : skinNameCases())
        if (aFileCanBeNamed(c.name))
            cases.push_back(c);
    return cases;
}

TEST_P(CliSkinNames, WrittenOrRefusedWithTheTablesWords)
{
    const SkinNameCase &c = GetParam();
    const std::string path = put(c.name, patternBytes(10, 4));
    const ToolRun run = runTool({"--stub", stub, "-o", outputs, path}, work);
    if (!c.code)
    {
        EXPECT_EQ(run.status, 0) << c.written << ": " << run.err;
        EXPECT_EQ(run.out, outputs + "/setup [" + c.name + "].exe\n") << c.written;
        EXPECT_EQ(folderEntries(outputs), std::vector<std::string>{"setup [" + c.name + "].exe"}) << c.written;
        return;
    }
    EXPECT_EQ(run.status, 1) << c.written << ": " << run.err;
    EXPECT_EQ(run.err, "skinpack: " + shownName(path) + ": " + c.words + "\n") << c.written;
    EXPECT_EQ(run.out, "") << c.written;
    EXPECT_TRUE(folderEntries(outputs).empty())
        << c.written << ": " << folderEntries(outputs).size() << " files written";
}

INSTANTIATE_TEST_SUITE_P(Table, CliSkinNames, ::testing::ValuesIn(namesAFileCanHave()),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.written); });

TEST_F(Cli, TooLargeSkinIsRefusedUnread)
{
    // A sparse file one byte past the limit: refused by its size.
    const std::string path = inputs + "/Huge.ovs";
    {
        std::ofstream(path, std::ios::binary).put('x');
    }
    fs::resize_file(path, skinpack::kMaxSkinSize + 1);
    const ToolRun run = runTool({"--stub", stub, "-o", outputs, path}, work);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "skinpack: " + path +
                           ": the skin file is just over 1 GiB, more than the 1 GiB an installer can carry: make the "
                           "skin smaller\n");
    EXPECT_TRUE(folderEntries(outputs).empty());
}

TEST_F(Cli, AFileShorterThanItsSizeIsRefusedNamingIt)
{
    // Files of the kernel's sysfs give fewer bytes than the size they state:
    // the file changes between taking its size and reading it. As a skin
    // (streamed by the core's writer, in its words), as the stub and as the
    // icon (read whole by the command line).
    std::string shortFile;
    for (const char *candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"})
    {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && fs::file_size(candidate, ec) > readBytes(candidate).size())
        {
            shortFile = candidate;
            break;
        }
    }
    if (shortFile.empty())
        GTEST_SKIP() << "no file here states a size larger than it gives";
    const std::string skin = put("Winter.ovs", winterSkin());
    struct
    {
        const char *label;
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {"a skin", {"--stub", stub, shortFile}, kSkinChanged},
        {"the stub",
         {"--stub", shortFile, skin},
         "it changed while it was read, or could not be read to its end: run skinpack again"},
        {"the icon",
         {"--stub", stub, "--icon", shortFile, skin},
         "it changed while it was read, or could not be read to its end: run skinpack again"},
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> args = {"-o", outputs};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args, work);
        EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
        EXPECT_EQ(run.err, "skinpack: " + shortFile + ": " + c.words + "\n") << c.label;
        EXPECT_TRUE(folderEntries(outputs).empty())
            << c.label << ": " << folderEntries(outputs).size() << " files left";
    }
}

TEST_F(Cli, AReadErrorIsToldAsOne)
{
    // The kernel's power files of a device that has no runtime power
    // management state a size and fail every read with EIO: a read error of
    // the skin, told as one (not as a change), nothing written.
    std::string failing;
    std::error_code ec;
    for (const auto &device : fs::directory_iterator("/sys/devices", ec))
    {
        const std::string candidate = device.path().string() + "/power/autosuspend_delay_ms";
        const int fd = open(candidate.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        char byte = 0;
        struct stat st = {};
        const bool fails = fstat(fd, &st) == 0 && st.st_size > 0 && read(fd, &byte, 1) < 0 && errno == EIO;
        (void)close(fd);
        if (fails)
        {
            failing = candidate;
            break;
        }
    }
    if (failing.empty())
        GTEST_SKIP() << "no file here fails its reads with an I/O error";
    const std::string skin = inputs + "/Failing.ovs";
    fs::create_symlink(failing, skin);
    const ToolRun run = runTool({"--stub", stub, "-o", outputs, skin}, work);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "skinpack: " + skin + ": cannot read it: the disk reported an error: choose a file you can read\n")
        << "(" << failing << ")";
    EXPECT_TRUE(folderEntries(outputs).empty()) << folderEntries(outputs).size() << " files left";
}

TEST_F(Cli, InstallersGetTheModeTheUmaskAllows)
{
    // 0777 less the umask, as cp and a linker give a new file: an installer
    // written into a private folder under umask 077 is its owner's alone.
    const std::string skin = put("Winter.ovs", winterSkin());
    const std::string installer = outputs + "/setup [Winter.ovs].exe";
    const struct
    {
        const char *umask;
        unsigned mode;
    } cases[] = {{"022", 0755}, {"077", 0700}, {"027", 0750}, {"002", 0775}};
    for (const auto &c : cases)
    {
        fs::remove(installer);
        // A new installer, then one that replaces an installer of other
        // permissions.
        for (const char *what : {"new", "replacing"})
        {
            const ToolRun run =
                runTool({"--stub", stub, "-q", "-o", outputs, skin}, work, std::string("umask ") + c.umask + " &&");
            ASSERT_EQ(run.status, 0) << "umask " << c.umask << ", " << what << ": " << run.err;
            const auto mode = static_cast<unsigned>(fs::status(installer).permissions() & fs::perms::mask);
            EXPECT_EQ(mode, c.mode) << "umask " << c.umask << ", " << what << ": mode 0" << std::oct << mode
                                    << ", expected 0" << c.mode;
            fs::permissions(installer, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        EXPECT_EQ(folderEntries(outputs), std::vector<std::string>{"setup [Winter.ovs].exe"}) << "umask " << c.umask;
    }
}

TEST_F(Cli, GoodSkinsAreWrittenWhenAnotherIsBad)
{
    const ToolRun run = runTool(
        {"--stub", stub, "-o", outputs, put("Good.ovs", patternBytes(50, 1)), put("con.ovs", patternBytes(50, 1))},
        work);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    const auto entries = folderEntries(outputs);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "setup [Good.ovs].exe");
}

struct BadStubCase
{
    const char *label;
    std::vector<std::uint8_t> (*make)();
    const char *expectedInMessage;
};

std::vector<std::uint8_t> textStub()
{
    return {'h', 'e', 'l', 'l', 'o'};
}
std::vector<std::uint8_t> cutStub()
{
    auto s = stubBytes();
    s.resize(s.size() / 2);
    return s;
}
std::vector<std::uint8_t> skinnedStub()
{
    return windresWinter();
}
std::vector<std::uint8_t> signedStub()
{
    auto s = stubBytes();
    const skinpack::PeImage image = skinpack::PeImage::parse(s.data(), s.size());
    skinpack::store32(s.data() + image.offsets.dataDirectories + 8 * skinpack::kDirSecurity, 0x4800);
    skinpack::store32(s.data() + image.offsets.dataDirectories + 8 * skinpack::kDirSecurity + 4, 0x10);
    return s;
}

class CliBadStubs : public Cli, public ::testing::WithParamInterface<BadStubCase>
{
};

const BadStubCase badStubCases[] = {
    {"not an executable", textStub, "no MZ header"},
    {"truncated", cutStub, "truncated"},
    {"already has a skin", skinnedStub, "already carries a skin"},
    {"signed", signedStub, "signed"},
};

TEST_P(CliBadStubs, ExitOneNamingTheStub)
{
    const BadStubCase c = GetParam();
    const std::string badStub = work + "/stub.exe";
    writeBytes(badStub, c.make());
    const ToolRun run = runTool({"--stub", badStub, "-o", outputs, put("Winter.ovs", winterSkin())}, work);
    EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << c.label << ": " << run.err;
    EXPECT_NE(run.err.find(badStub + ": "), std::string::npos) << c.label << ": " << run.err;
    EXPECT_NE(run.err.find(c.expectedInMessage), std::string::npos)
        << c.label << ": stderr \"" << run.err << "\", expected it to mention \"" << c.expectedInMessage << "\"";
    EXPECT_TRUE(folderEntries(outputs).empty()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Table, CliBadStubs, ::testing::ValuesIn(badStubCases),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });

TEST_F(Cli, MissingStubExitsOne)
{
    const std::string skin = put("Winter.ovs", winterSkin());
    const ToolRun run = runTool({"--stub", work + "/nope.exe", "-o", outputs, skin}, work);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "skinpack: " + work + "/nope.exe: there is no such file: check its name and its folder\n");
    EXPECT_TRUE(folderEntries(outputs).empty());
}

TEST_F(Cli, OutputFolderSpelledAnyWayAndMadeWhenMissing)
{
    const std::string skin = put("Winter.ovs", winterSkin());
    const auto expected = readBytes(put("Reference.ovs", winterSkin()));
    struct
    {
        std::vector<std::string> args;
        std::string folder; // where the installer must be
    } cases[] = {
        {{"-o", work + "/a"}, work + "/a"},
        {{"-o" + work + "/b"}, work + "/b"},
        {{"--output", work + "/c"}, work + "/c"},
        {{"--output=" + work + "/d"}, work + "/d"},
        // Missing, with its parents.
        {{"-o", work + "/new/and/deep"}, work + "/new/and/deep"},
        // Already there, holding the installer of an earlier run: replaced.
        {{"-o", work + "/a"}, work + "/a"},
    };
    const std::vector<std::uint8_t> installer = [&] {
        const auto stubData = stubBytes();
        return skinpack::packInstaller(stubData.data(), stubData.size(), "Winter.ovs", expected.data(), expected.size())
            .installer;
    }();
    for (const auto &c : cases)
    {
        // An installer already there gets other bytes first, so that only
        // a real replacement gives the expected ones.
        const std::string target = c.folder + "/setup [Winter.ovs].exe";
        if (fs::exists(target))
            writeBytes(target, patternBytes(100, 9));
        std::vector<std::string> args = {"--stub", stub};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(skin);
        const ToolRun run = runTool(args, work);
        EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_EQ(run.out, c.folder + "/setup [Winter.ovs].exe\n") << c.args[0];
        EXPECT_EQ(folderEntries(c.folder), std::vector<std::string>{"setup [Winter.ovs].exe"}) << c.args[0];
        EXPECT_TRUE(readBytes(target) == installer) << c.args[0];
    }
}

TEST_F(Cli, ListsEachInstallerWrittenOnStdout)
{
    const std::string a = put("A.ovs", patternBytes(5000, 1));
    const std::string bad = put("con.ovs", patternBytes(10, 1));
    const std::string b = put("B Skin.ovs", patternBytes(7000, 2));
    struct
    {
        const char *label;
        std::vector<std::string> options;
        std::string folder; // run in, when no -o is given
        std::string out;
    } cases[] = {
        {"into -o DIR",
         {"-o", outputs},
         work,
         outputs + "/setup [A.ovs].exe\n" + outputs + "/setup [B Skin.ovs].exe\n"},
        {"into the current folder", {}, outputs, "setup [A.ovs].exe\nsetup [B Skin.ovs].exe\n"},
        {"-q", {"-q", "-o", outputs}, work, ""},
        {"--quiet", {"--quiet"}, outputs, ""},
    };
    for (const auto &c : cases)
    {
        fs::remove_all(outputs);
        fs::create_directories(outputs);
        std::vector<std::string> args = {"--stub", stub};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {a, bad, b});
        const ToolRun run = runTool(args, c.folder);
        EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.label;
        EXPECT_EQ(lineCount(run.err), 1u) << c.label << ": " << run.err;
        auto entries = folderEntries(outputs);
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"setup [A.ovs].exe", "setup [B Skin.ovs].exe"})) << c.label;
    }
}

struct UsageCase
{
    std::vector<std::string> args;
    int status;
    const char *expectedOnStdout; // nullptr: anything
};

TEST_F(Cli, UsageAndInformation)
{
    const UsageCase cases[] = {
        {{}, 2, nullptr},
        {{"-o", outputs}, 2, nullptr},
        {{"-o"}, 2, nullptr},
        {{"--stub"}, 2, nullptr},
        {{"--bogus", "x.ovs"}, 2, nullptr},
        {{"-x", "x.ovs"}, 2, nullptr},
        {{"--help"}, 0, "usage: skinpack"},
        {{"-h"}, 0, "usage: skinpack"},
        {{"--version"}, 0, "skinpack "},
    };
    for (const UsageCase &c : cases)
    {
        const ToolRun run = runTool(c.args, work);
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        EXPECT_EQ(run.status, c.status) << "args: " << joined << "stderr: " << run.err;
        if (c.status == 2)
        {
            EXPECT_NE(run.err.find("skinpack: "), std::string::npos) << joined << run.err;
        }
        if (c.expectedOnStdout != nullptr)
        {
            EXPECT_EQ(run.out.rfind(c.expectedOnStdout, 0), 0u) << joined << "stdout: " << run.out;
        }
        // Every line fits a terminal of 80 columns.
        std::size_t start = 0;
        for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << joined << ": a line of " << end - start
                                        << " columns: " << run.out.substr(start, end - start);
    }
    EXPECT_TRUE(folderEntries(outputs).empty());
}

} // namespace
