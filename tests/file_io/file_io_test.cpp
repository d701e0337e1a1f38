// Atomic writes: the target appears whole or not at all, with the mode the
// umask allows, and no temporary file is left behind on failure or
// interrupt; leftovers of runs killed outright are removed once safely
// stale; the skin is appended and summed whole, or found changed. Failures
// are told by kind and the system's reason (the command line's tests hold
// their words).
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "file_io.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;
using Kind = skinpack::FileFailure::Kind;

namespace {

// "kind 7 (the system's reason)", for failure messages.
std::string describe(const std::optional<skinpack::FileFailure> &failure)
{
    if (!failure)
        return "no failure";
    return "kind " + std::to_string(static_cast<int>(failure->kind)) + " (" + failure->error.message() + ")";
}

TEST(WriteFileAtomically, WritesWholeOrNothing)
{
    const std::string folder = freshFolder("io");
    fs::create_directories(folder + "/occupied");
    const auto data = patternBytes(100000, 5);
    struct
    {
        std::string target;
        std::optional<Kind> failure; // none: written
        std::errc reason;            // the failure's
        std::size_t entriesAfter;    // in `folder`
    } cases[] = {
        {folder + "/new.exe", std::nullopt, {}, 2}, // "occupied" and the new file
        {folder + "/new.exe", std::nullopt, {}, 2}, // replacing an existing file
        // A folder in the way: the rename fails.
        {folder + "/occupied", Kind::CannotPutInPlace, std::errc::is_a_directory, 2},
        {folder + "/missing/x.exe", Kind::CannotCreate, std::errc::no_such_file_or_directory, 2},
    };
    for (const auto &c : cases)
    {
        const auto failure = skinpack::writeFileAtomically(c.target, data);
        EXPECT_EQ(failure.has_value(), c.failure.has_value()) << c.target << ": " << describe(failure);
        if (failure && c.failure)
        {
            EXPECT_EQ(failure->kind, *c.failure) << c.target << ": " << describe(failure);
            EXPECT_EQ(failure->error, c.reason) << c.target << ": " << describe(failure);
        }
        const auto entries = folderEntries(folder);
        EXPECT_EQ(entries.size(), c.entriesAfter) << c.target << ": left " << entries.size() << " entries";
        if (!c.failure)
        {
            EXPECT_TRUE(readBytes(c.target) == data) << c.target;
        }
        EXPECT_TRUE(fs::is_directory(folder + "/occupied"));
    }
    fs::remove_all(folder);
}

TEST(WriteFileAtomically, GivingUpLeavesWhatWasThere)
{
    const std::string folder = freshFolder("given-up");
    const std::string target = folder + "/setup [Old.ovs].exe";
    for (const auto temporary :
         {skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, skinpack::TemporaryFile::NamedFromTheStart})
    {
        const char *label = temporary == skinpack::TemporaryFile::NamedFromTheStart ? "named" : "unnamed";
        writeBytes(target, patternBytes(3000, 4));
        const auto failure = skinpack::writeFileAtomically(
            target,
            [](skinpack::OutputFile &out) {
                const auto half = patternBytes(5000, 1);
                (void)out.write(half.data(), half.size());
                return false; // an input failed half way
            },
            temporary);
        EXPECT_FALSE(failure) << label << ": " << describe(failure) << ", expected none: the reason is the caller's";
        EXPECT_EQ(readBytes(target), patternBytes(3000, 4)) << label << ": the file already there changed";
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"setup [Old.ovs].exe"}) << label;
    }
    fs::remove_all(folder);
}

// ---- The mode of what is written ----

// Writes `target` from a child process whose umask is `mask`; returns the
// mode of the complete file, and in `whileWritten` the modes that the
// temporary files of its folder had while it was written (none when the
// file had no name then).
mode_t modeWrittenUnder(mode_t mask, const std::string &target, skinpack::TemporaryFile temporary,
                        std::vector<mode_t> &whileWritten)
{
    const std::string seen = target + ".seen";
    const pid_t child = fork();
    if (child == 0)
    {
        (void)umask(mask);
        const std::string folder = fs::path(target).parent_path().string();
        const auto failure = skinpack::writeFileAtomically(
            target,
            [&](skinpack::OutputFile &out) {
                const auto data = patternBytes(70000, 2);
                (void)out.write(data.data(), data.size());
                std::string modes;
                for (const std::string &entry : folderEntries(folder))
                {
                    struct stat st = {};
                    if (skinpack::isTemporaryFileName(entry) && stat((folder + "/" + entry).c_str(), &st) == 0)
                        modes += std::to_string(st.st_mode & 07777) + "\n";
                }
                std::ofstream(seen) << modes;
                return true;
            },
            temporary);
        _exit(failure ? 1 : 0);
    }
    int status = 0;
    (void)waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << target << ": the writer ended with " << status;
    whileWritten.clear();
    std::ifstream in(seen);
    for (unsigned long mode; in >> mode;)
        whileWritten.push_back(static_cast<mode_t>(mode));
    fs::remove(seen);
    struct stat st = {};
    EXPECT_EQ(stat(target.c_str(), &st), 0) << target << ": " << std::strerror(errno);
    return st.st_mode & 07777;
}

TEST(WriteFileAtomically, TheModeIsWhatTheUmaskAllows)
{
    // As cp and a linker give a new file: 0777 less the umask. A file that
    // has a name while it is written is its owner's alone until complete.
    const std::string folder = freshFolder("umask");
    const struct
    {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0755}, {077, 0700}, {027, 0750}, {002, 0775}, {0, 0777}};
    for (const auto temporary :
         {skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, skinpack::TemporaryFile::NamedFromTheStart})
    {
        const bool named = temporary == skinpack::TemporaryFile::NamedFromTheStart;
        for (const auto &c : cases)
        {
            // A new file, then one that replaces a file of other permissions.
            const std::string target = folder + "/setup [Winter.ovs].exe";
            fs::remove(target);
            for (const char *what : {"new", "replacing"})
            {
                const std::string label = std::string(named ? "named, " : "unnamed, ") + what + ", umask 0" +
                                          std::to_string(c.umask / 8) + std::to_string(c.umask % 8);
                std::vector<mode_t> whileWritten;
                const mode_t mode = modeWrittenUnder(c.umask, target, temporary, whileWritten);
                EXPECT_EQ(mode, c.mode) << label << ": mode 0" << std::oct << mode << ", expected 0" << c.mode;
                EXPECT_EQ(whileWritten.size(), named ? 1u : 0u) << label << ": temporary files seen while written";
                for (const mode_t temp : whileWritten)
                    EXPECT_EQ(temp & 077, 0u) << label << ": the named temporary file had mode 0" << std::oct << temp
                                              << " while it was written";
                fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            }
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"setup [Winter.ovs].exe"});
        }
    }
    fs::remove_all(folder);
}

// Sets the default ACL of `folder` to user::rwx, group::r-x, other::--- (in
// the system's own form: a version, then a tag, permissions and an id for
// each entry). False where the file system keeps no ACLs.
bool setDefaultAcl(const std::string &folder)
{
    struct Entry
    {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const std::uint32_t noId = ~std::uint32_t{0};
    const Entry entries[] = {{0x01, 7, noId}, {0x04, 5, noId}, {0x20, 0, noId}}; // user, group, other
    std::vector<std::uint8_t> value(sizeof version + sizeof entries);
    std::memcpy(value.data(), &version, sizeof version);
    std::memcpy(value.data() + sizeof version, entries, sizeof entries);
    return setxattr(folder.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

TEST(WriteFileAtomically, TheFoldersDefaultAclRulesOverTheUmask)
{
    // A folder with a default ACL gives its new files the ACL's permissions
    // whatever the umask, as it does to cp's: the system applies it when the
    // file is made, which reading the umask would not.
    const ScratchFolder scratch(freshFolder("acl"));
    const std::string folder = scratch.path() + "/shared";
    fs::create_directories(folder);
    if (!setDefaultAcl(folder))
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    for (const auto temporary :
         {skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, skinpack::TemporaryFile::NamedFromTheStart})
    {
        const char *label = temporary == skinpack::TemporaryFile::NamedFromTheStart ? "named" : "unnamed";
        const std::string target = folder + "/setup [Winter.ovs].exe";
        fs::remove(target);
        std::vector<mode_t> whileWritten;
        const mode_t mode = modeWrittenUnder(077, target, temporary, whileWritten);
        EXPECT_EQ(mode, 0750u) << label << ": mode 0" << std::oct << mode
                               << ", expected 0750 (the ACL's) under umask 077";
    }
}

TEST(ReadFile, RefusesWhatItCannotRead)
{
    const std::string folder = freshFolder("read");
    writeBytes(folder + "/ten", patternBytes(10, 1));
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    struct
    {
        std::string path;
        std::uint64_t limit;
        std::optional<Kind> failure; // none: read
    } cases[] = {
        {folder + "/ten", 10, std::nullopt},
        {folder + "/ten", 9, Kind::TooLarge},
        {folder + "/none", 10, Kind::NotThere},
        {folder, 10, Kind::Folder},
        {pipe, 10, Kind::NotRegularFile},
        {"/dev/null", 10, Kind::NotRegularFile},
        {folder + "/ten/below", 10, Kind::Unreadable}, // a file where a folder should be
    };
    for (const auto &c : cases)
    {
        std::vector<std::uint8_t> out;
        const auto failure = skinpack::readFile(c.path, c.limit, out);
        if (!c.failure)
        {
            EXPECT_FALSE(failure) << c.path << ": " << describe(failure);
            EXPECT_EQ(out.size(), 10u);
            continue;
        }
        ASSERT_TRUE(failure) << c.path << ": read " << out.size() << " bytes, expected kind "
                             << static_cast<int>(*c.failure);
        EXPECT_EQ(failure->kind, *c.failure) << c.path << ": " << describe(failure);
        if (failure->kind == Kind::TooLarge)
        {
            EXPECT_EQ(failure->size, 10u) << c.path;
            EXPECT_EQ(failure->limit, c.limit) << c.path;
        }
        if (failure->kind == Kind::Unreadable)
        {
            EXPECT_EQ(failure->error, std::errc::not_a_directory) << c.path << ": " << describe(failure);
        }
    }
    fs::remove_all(folder);
}

TEST(MakeFolder, MakesWhatIsMissingOrSaysWhatIsInTheWay)
{
    const std::string folder = freshFolder("make-folder");
    writeBytes(folder + "/afile", patternBytes(5, 1));
    struct
    {
        std::string path;
        std::optional<Kind> failure; // none: a folder is there afterwards
        std::string inTheWay;
    } cases[] = {
        {folder, std::nullopt, ""},
        {folder + "/new/and/deep", std::nullopt, ""},
        {folder + "/afile", Kind::NotAFolder, ""},
        {folder + "/afile/sub/deeper", Kind::ParentNotAFolder, folder + "/afile"},
    };
    for (const auto &c : cases)
    {
        const auto failure = skinpack::makeFolder(c.path);
        EXPECT_EQ(failure.has_value(), c.failure.has_value()) << c.path << ": " << describe(failure);
        if (!c.failure)
        {
            EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
            continue;
        }
        if (!failure)
            continue;
        EXPECT_EQ(failure->kind, *c.failure) << c.path << ": " << describe(failure);
        EXPECT_EQ(failure->inTheWay, c.inTheWay) << c.path;
    }
    EXPECT_EQ(readBytes(folder + "/afile"), patternBytes(5, 1));
    fs::remove_all(folder);
}

TEST(InputFile, ASkinThatChangesWhileReadIsNotReadWhole)
{
    // The file changes between opening (when its size is taken) and reading.
    const std::string folder = freshFolder("changing");
    const std::string path = folder + "/skin.ovs";
    struct
    {
        const char *change;
        std::function<void()> make;
        bool whole;
    } cases[] = {
        {"unchanged", [] {}, true},
        {"grown", [&] { fs::resize_file(path, 300001); }, false},
        {"shrunk", [&] { fs::resize_file(path, 1000); }, false},
        {"rewritten in place, the same size",
         [&] {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(1234);
             f.put('!');
         },
         false},
    };
    for (const auto &c : cases)
    {
        writeBytes(path, patternBytes(300000, 8));
        // Written a while ago: a change now tells by its time.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(5));
        skinpack::InputFile in;
        const auto failure = in.open(path, 1u << 20);
        ASSERT_FALSE(failure) << describe(failure);
        EXPECT_EQ(in.size(), 300000u);
        c.make();
        std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
        std::uint64_t total = 0;
        for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0;)
            total += n;
        EXPECT_EQ(in.readWhole(), c.whole) << c.change << ": " << total << " bytes read";
    }
    fs::remove_all(folder);
}

// ---- Copying file to file ----

// What FileCopy appended behind `head`, with the input read through the
// InputFile meanwhile, as the command line reads it to sum it (and writes
// it, when the kernel does not copy).
struct CopyRun
{
    bool started = false;
    bool finished = false;
    std::vector<std::uint8_t> read;    // through the InputFile while it copied
    std::vector<std::uint8_t> written; // the output file, head included
    std::optional<skinpack::FileFailure> problem;
};

CopyRun copyRun(
    const std::string &input, const std::string &output, const std::vector<std::uint8_t> &head,
    const std::function<void()> &afterOpening = [] {})
{
    CopyRun run;
    skinpack::InputFile in;
    run.problem = in.open(input, std::uint64_t{1} << 30);
    if (run.problem)
        return run;
    afterOpening();
    run.problem = skinpack::writeFileAtomically(output, [&](skinpack::OutputFile &out) {
        std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
        (void)out.write(head.data(), head.size());
        skinpack::FileCopy copy;
        run.started = copy.start(in, in.size(), out);
        for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0;)
        {
            run.read.insert(run.read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            if (!run.started) // the program writes what it read
                (void)out.write(buffer.data(), n);
        }
        run.finished = copy.finish(buffer);
        return true;
    });
    if (!run.problem)
        run.written = readBytes(output);
    return run;
}

TEST(FileCopy, TheKernelAppendsTheInputBehindWhatWasWritten)
{
    // Sizes about the first move (64 KiB) and the pipe (1 MiB), from a file
    // beside the output and from one on another file system.
    const ScratchFolder scratch(freshFolder("copy"));
    const std::string &folder = scratch.path();
    const ScratchFolder elsewhere = folderOnAnotherFileSystem("copy", folder);
    const auto head = patternBytes(12288 + 1000, 9);
    const std::size_t sizes[] = {1, 4095, 65536, 65537, (std::size_t{1} << 20) + 1, 3 * (std::size_t{1} << 20) + 12345};
    for (const std::string &from : {folder, elsewhere.path()})
    {
        if (from.empty())
            continue;
        for (const std::size_t size : sizes)
        {
            const std::string label = (from == folder ? "beside, " : "another file system, ") + std::to_string(size);
            const auto input = patternBytes(size, static_cast<unsigned>(size));
            writeBytes(from + "/skin.ovs", input);
            const CopyRun run = copyRun(from + "/skin.ovs", folder + "/out.exe", head);
            ASSERT_FALSE(run.problem) << label << ": " << describe(run.problem);
            EXPECT_TRUE(run.started) << label << ": the kernel did not copy (the copy went through the program)";
            EXPECT_TRUE(run.finished) << label;
            EXPECT_TRUE(run.read == input) << label << ": read " << run.read.size() << " bytes while it copied";
            auto expected = head;
            expected.insert(expected.end(), input.begin(), input.end());
            EXPECT_EQ(run.written.size(), expected.size()) << label;
            EXPECT_TRUE(run.written == expected) << label << ": the output is not the head and the input";
        }
    }
    if (elsewhere.path().empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm here: copied from the same file system only";
}

TEST(FileCopy, OnlyTheSizeTakenWhenOpenedIsCopied)
{
    // The input changes after it was opened: the copy takes its size then,
    // no more; a shorter input is told.
    const std::string folder = freshFolder("copy-changed");
    const std::string path = folder + "/skin.ovs";
    const std::size_t size = 3 * (std::size_t{1} << 20) + 7;
    const auto head = patternBytes(4096, 3);
    struct
    {
        const char *change;
        std::function<void()> make;
        bool started;
        bool finished;
        std::size_t copied; // bytes behind the head
    } cases[] = {
        {"grown", [&] { fs::resize_file(path, size + 300001); }, true, true, size},
        {"shrunk to half", [&] { fs::resize_file(path, size / 2); }, true, false, size / 2},
        {"emptied", [&] { fs::resize_file(path, 0); }, false, true, 0},
    };
    for (const auto &c : cases)
    {
        const auto input = patternBytes(size, 4);
        writeBytes(path, input);
        const CopyRun run = copyRun(path, folder + "/out.exe", head, c.make);
        ASSERT_FALSE(run.problem) << c.change << ": " << describe(run.problem);
        EXPECT_EQ(run.started, c.started) << c.change;
        EXPECT_EQ(run.finished, c.finished) << c.change;
        ASSERT_EQ(run.written.size(), head.size() + c.copied) << c.change;
        EXPECT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.copied),
                               run.written.begin() + static_cast<std::ptrdiff_t>(head.size())))
            << c.change << ": the bytes copied are not the input's";
    }
    fs::remove_all(folder);
}

TEST(FileCopy, AnUnfinishedCopyStopsWhenDropped)
{
    // The writer gives up (a skin that grew): the copy stops and its thread
    // ends before the output is closed.
    const std::string folder = freshFolder("copy-dropped");
    const std::size_t size = std::size_t{64} << 20;
    writeBytes(folder + "/skin.ovs", patternBytes(size, 5));
    skinpack::InputFile in;
    ASSERT_FALSE(in.open(folder + "/skin.ovs", size));
    bool started = false;
    const auto failure = skinpack::writeFileAtomically(folder + "/out.exe", [&](skinpack::OutputFile &out) {
        skinpack::FileCopy copy;
        started = copy.start(in, size, out);
        return true; // dropped unfinished
    });
    ASSERT_FALSE(failure) << describe(failure);
    EXPECT_TRUE(started);
    EXPECT_LT(fs::file_size(folder + "/out.exe"), size) << "the copy went on to the end after it was dropped";
    fs::remove_all(folder);
}

// ---- Interrupted writes ----

// Runs writeFileAtomically in a child process that is sent `signal` by
// itself once `written` bytes went out; returns the child's wait status.
int interruptedWrite(const std::string &target, skinpack::TemporaryFile temporary, int signal, std::size_t written)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // Interrupts take their default action in the child, as in a shell's,
        // and then the handlers a program installs, as skinpack's main does.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            (void)std::signal(s, SIG_DFL);
        skinpack::handleInterrupts();
        const auto data = patternBytes(written, 1);
        (void)skinpack::writeFileAtomically(
            target,
            [&](skinpack::OutputFile &out) {
                (void)out.write(data.data(), data.size());
                (void)raise(signal);
                return true;
            },
            temporary);
        _exit(3); // not interrupted
    }
    int status = 0;
    (void)waitpid(child, &status, 0);
    return status;
}

TEST(WriteFileAtomically, AnInterruptLeavesNothing)
{
    const std::string folder = freshFolder("interrupted");
    writeBytes(folder + "/setup [Old.ovs].exe", patternBytes(3000, 4));
    struct
    {
        const char *label;
        skinpack::TemporaryFile temporary;
        int signal;
        bool leftover; // a temporary file stays: only after SIGKILL, only when it had a name
    } cases[] = {
        {"unnamed, SIGINT", skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, SIGINT, false},
        {"unnamed, SIGTERM", skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, SIGTERM, false},
        {"unnamed, SIGHUP", skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, SIGHUP, false},
        {"unnamed, SIGKILL", skinpack::TemporaryFile::UnnamedWhereTheSystemAllows, SIGKILL, false},
        {"named, SIGINT", skinpack::TemporaryFile::NamedFromTheStart, SIGINT, false},
        {"named, SIGTERM", skinpack::TemporaryFile::NamedFromTheStart, SIGTERM, false},
        {"named, SIGHUP", skinpack::TemporaryFile::NamedFromTheStart, SIGHUP, false},
        {"named, SIGQUIT", skinpack::TemporaryFile::NamedFromTheStart, SIGQUIT, false},
        {"named, SIGKILL", skinpack::TemporaryFile::NamedFromTheStart, SIGKILL, true},
    };
    for (const auto &c : cases)
    {
        for (const char *name : {"setup [New.ovs].exe", "setup [Old.ovs].exe"})
        {
            const int status = interruptedWrite(folder + "/" + name, c.temporary, c.signal, 100000);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
                << c.label << ", " << name << ": the writer ended with status " << status << ", expected signal "
                << c.signal;
            auto entries = folderEntries(folder);
            std::sort(entries.begin(), entries.end());
            std::vector<std::string> leftovers;
            for (const std::string &entry : entries)
                if (skinpack::isTemporaryFileName(entry))
                    leftovers.push_back(entry);
            EXPECT_EQ(entries.size(), 1 + leftovers.size()) << c.label << ", " << name << ": " << entries.size()
                                                            << " entries, expected the old installer and leftovers";
            EXPECT_EQ(leftovers.size(), c.leftover ? 1u : 0u) << c.label << ", " << name;
            EXPECT_EQ(readBytes(folder + "/setup [Old.ovs].exe"), patternBytes(3000, 4))
                << c.label << ", " << name << ": the installer already there changed";
            for (const std::string &leftover : leftovers)
                fs::remove(folder + "/" + leftover);
        }
    }
    fs::remove_all(folder);
}

// ---- Leftovers ----

// A process that holds a lock on `path` (as a run holds one on its file)
// until it is killed.
pid_t holdLock(const std::string &path)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        for (;;)
            pause();
    }
    // Until the lock is held: a second lock is refused.
    for (int i = 0; i < 500; ++i)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            close(fd);
        if (held)
            break;
        usleep(2000);
    }
    return child;
}

TEST(StaleTemporaryFiles, OnlyThoseNoRunHoldsAndLongUnwrittenAreRemoved)
{
    const std::string folder = freshFolder("stale");
    const auto minutesAgo = [](int minutes) {
        return fs::file_time_type::clock::now() - std::chrono::minutes(minutes);
    };
    struct
    {
        const char *label;
        const char *name;
        enum
        {
            File,
            Folder,
            Link
        } kind;
        int minutesUnwritten;
        bool locked;
        bool removed;
    } cases[] = {
        {"stale leftover", ".skinpack-0123456789abcdef.tmp", decltype(cases[0].kind)::File, 11, false, true},
        {"leftover of a run still at work", ".skinpack-1123456789abcdef.tmp", decltype(cases[0].kind)::File, 60, true,
         false},
        {"written 9 minutes ago", ".skinpack-2123456789abcdef.tmp", decltype(cases[0].kind)::File, 9, false, false},
        {"just written", ".skinpack-3123456789abcdef.tmp", decltype(cases[0].kind)::File, 0, false, false},
        {"another name: 15 digits", ".skinpack-123456789abcdef.tmp", decltype(cases[0].kind)::File, 60, false, false},
        {"another name: capitals", ".skinpack-0123456789ABCDEF.tmp", decltype(cases[0].kind)::File, 60, false, false},
        {"another name: no dot", "skinpack-0123456789abcdef.tmp", decltype(cases[0].kind)::File, 60, false, false},
        {"a user's file", "notes.tmp", decltype(cases[0].kind)::File, 60, false, false},
        {"a folder of that name", ".skinpack-4123456789abcdef.tmp", decltype(cases[0].kind)::Folder, 60, false, false},
        {"a link of that name", ".skinpack-5123456789abcdef.tmp", decltype(cases[0].kind)::Link, 60, false, false},
    };
    writeBytes(folder + "/target", patternBytes(10, 1));
    std::vector<pid_t> holders;
    for (const auto &c : cases)
    {
        const std::string path = folder + "/" + c.name;
        if (c.kind == decltype(c.kind)::File)
            writeBytes(path, patternBytes(100, 2));
        else if (c.kind == decltype(c.kind)::Folder)
            fs::create_directory(path);
        else
            fs::create_symlink("target", path);
        if (c.locked)
            holders.push_back(holdLock(path));
        if (c.kind != decltype(c.kind)::Link)
            fs::last_write_time(path, minutesAgo(c.minutesUnwritten));
    }
    fs::last_write_time(folder + "/target", minutesAgo(60));

    std::size_t expectedRemoved = 0;
    for (const auto &c : cases)
        expectedRemoved += c.removed ? 1 : 0;
    EXPECT_EQ(skinpack::removeStaleTemporaryFiles(folder), expectedRemoved);
    for (const auto &c : cases)
    {
        std::error_code error;
        const bool there = fs::exists(fs::symlink_status(folder + "/" + c.name, error));
        EXPECT_EQ(there, !c.removed) << c.label << ": " << c.name << (there ? " is still there" : " was removed");
    }
    EXPECT_TRUE(fs::exists(folder + "/target"));
    for (pid_t holder : holders)
    {
        kill(holder, SIGKILL);
        (void)waitpid(holder, nullptr, 0);
    }
    // The run that held one is gone: its file is stale now.
    EXPECT_EQ(skinpack::removeStaleTemporaryFiles(folder), 1u) << "the leftover of the run that ended";
    fs::remove_all(folder);
}

TEST(StaleTemporaryFiles, ARunWritingIntoTheFolderRemovesThem)
{
    const std::string folder = freshFolder("stale-run");
    const std::string leftover = folder + "/.skinpack-00000000deadbeef.tmp";
    writeBytes(leftover, patternBytes(100000, 2));
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(30));
    const auto failure = skinpack::writeFileAtomically(folder + "/out.exe", patternBytes(10, 1));
    EXPECT_FALSE(failure) << describe(failure);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"out.exe"});
    fs::remove_all(folder);
}

TEST(StaleTemporaryFiles, LookedForOnceARunInEachFolder)
{
    // The leftovers of a folder are looked for when a run first writes into
    // it, not again for each output (a run of thousands of skins would read
    // the growing folder thousands of times); a folder made anew where one
    // was is looked into again.
    const std::string folder = freshFolder("stale-once");
    const std::string leftover = folder + "/.skinpack-00000000feedf00d.tmp";
    const auto leaveOne = [&] {
        writeBytes(leftover, patternBytes(1000, 2));
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(30));
    };
    leaveOne();
    ASSERT_FALSE(skinpack::writeFileAtomically(folder + "/first.exe", patternBytes(10, 1)));
    EXPECT_FALSE(fs::exists(leftover)) << "the first write into the folder leaves the leftover";
    leaveOne();
    ASSERT_FALSE(skinpack::writeFileAtomically(folder + "/second.exe", patternBytes(10, 1)));
    EXPECT_TRUE(fs::exists(leftover)) << "the second write into the folder looked for leftovers again";
    const std::string other = folder + "/sub";
    fs::create_directories(other);
    const std::string otherLeftover = other + "/.skinpack-00000000feedf00d.tmp";
    fs::rename(leftover, otherLeftover);
    ASSERT_FALSE(skinpack::writeFileAtomically(other + "/out.exe", patternBytes(10, 1)));
    EXPECT_FALSE(fs::exists(otherLeftover)) << "another folder's first write leaves its leftover";
    fs::remove_all(folder);
}

} // namespace
