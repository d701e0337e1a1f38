// Atomic writes: the target appears whole or not at all, and no temporary
// file is left behind on failure or interrupt; leftovers of runs killed
// outright are removed once safely stale; the skin is appended and summed
// whole, or found changed.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "file_io.h"
#include "pe_image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// The cases share one folder and run in order: create new.exe, replace it, target the folder
// "occupied", then a missing folder. The entry count stays 2 throughout, so a failure leaves no
// temporary file, and each problem names the target.
TEST(WriteFileAtomically, WritesWholeOrNothing)
{
    const std::string folder = freshFolder("io");
    fs::create_directories(folder + "/occupied");
    const auto data = patternBytes(100000, 5);
    struct
    {
        std::string target;
        bool ok;
        std::size_t entriesAfter; // in `folder`
    } cases[] = {
        {folder + "/new.exe", true, 2},        // "occupied" and the new file
        {folder + "/new.exe", true, 2},        // replacing an existing file
        {folder + "/occupied", false, 2},      // a folder in the way: rename fails
        {folder + "/missing/x.exe", false, 2}, // no such folder
    };
    for (const auto &c : cases)
    {
        const auto problem = skinpack::writeFileAtomically(c.target, data);
        EXPECT_EQ(!problem, c.ok) << c.target << ": " << (problem ? problem->words : "written");
        if (problem)
        {
            EXPECT_NE(problem->words, "") << c.target;
            EXPECT_EQ(problem->file, c.target) << problem->words;
        }
        const auto entries = folderEntries(folder);
        EXPECT_EQ(entries.size(), c.entriesAfter) << c.target << ": left " << entries.size() << " entries";
        if (c.ok)
        {
            EXPECT_TRUE(readBytes(c.target) == data) << c.target;
        }
        EXPECT_TRUE(fs::is_directory(folder + "/occupied"));
    }
    fs::remove_all(folder);
}

// A file exactly at the limit is read. One byte over is refused with the sizes in the message.
// Each refusal names the path it was given.
TEST(ReadFile, RefusesWhatItCannotRead)
{
    const std::string folder = freshFolder("read");
    writeBytes(folder + "/ten", patternBytes(10, 1));
    struct
    {
        std::string path;
        std::uint64_t limit;
        const char *expected; // nullptr: read
    } cases[] = {
        {folder + "/ten", 10, nullptr},
        {folder + "/ten", 9, "the file is 10 bytes, more than the 9 bytes it may be: choose the right file"},
        {folder + "/none", 10, "there is no such file: check its name and its folder"},
        {folder, 10, "this is a folder, not a file: choose the files in it"},
    };
    for (const auto &c : cases)
    {
        std::vector<std::uint8_t> out;
        const auto problem = skinpack::readFile(c.path, c.limit, out);
        if (c.expected == nullptr)
        {
            EXPECT_FALSE(problem) << c.path << ": " << problem->words;
            EXPECT_EQ(out.size(), 10u);
        }
        else
        {
            ASSERT_TRUE(problem) << c.path << ": read " << out.size() << " bytes, expected \"" << c.expected << "\"";
            EXPECT_EQ(problem->words, c.expected) << c.path;
            EXPECT_EQ(problem->file, c.path) << problem->words;
        }
    }
    fs::remove_all(folder);
}

// InputFile takes the size at open. After all reads, readWhole must report false if the file grew,
// shrank or was rewritten in place at the same size.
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
        // Rewritten for every case so that no earlier change carries over.
        writeBytes(path, patternBytes(300000, 8));
        // Written a while ago: a change now tells by its time.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(5));
        skinpack::InputFile in;
        // 1u << 20 = 1048576 bytes, well above the 300000 bytes written.
        const auto problem = in.open(path, 1u << 20);
        ASSERT_FALSE(problem) << problem->words;
        EXPECT_EQ(in.size(), 300000u);
        c.make();
        std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
        std::uint64_t total = 0;
        // Reads in 64 KiB pieces until read returns 0, and totals what came back.
        for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0;)
            total += n;
        EXPECT_EQ(in.readWhole(), c.whole) << c.change << ": " << total << " bytes read";
    }
    fs::remove_all(folder);
}

// ---- Interrupted writes ----

// Runs writeFileAtomically in a child process that is sent `signal` by
// itself once `written` bytes went out; returns the child's wait status.
int interruptedWrite(const std::string &target, skinpack::TemporaryFile temporary, int signal, std::size_t written)
{
    // The child writes through writeFileAtomically with a declared size of twice what the callback
    // sends. The callback sends `written` bytes, then raises the signal, so the process dies
    // mid-write.
    const pid_t child = fork();
    if (child == 0)
    {
        // Interrupts take their default action in the child, as in a shell's.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            (void)std::signal(s, SIG_DFL);
        const auto data = patternBytes(written, 1);
        (void)skinpack::writeFileAtomically(
            target, written * 2,
            [&](skinpack::OutputFile &out) -> std::optional<skinpack::FileProblem> {
                (void)out.write(data.data(), data.size());
                (void)raise(signal);
                return std::nullopt;
            },
            temporary);
        // Reached only if the signal did not end the process. _exit skips atexit handlers and
        // stdio flushing, so the forked copy of the test runner does not flush its buffers a
        // second time.
        _exit(3); // not interrupted
    }
    int status = 0;
    (void)waitpid(child, &status, 0);
    return status;
}

// An old installer sits in the folder. Each case writes once to a new name and once over the old
// one. Whatever the signal, the old installer must keep its bytes, and only a SIGKILL during a
// named write may leave a temporary file.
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
            // 100000 bytes go out before the signal, half of the declared 200000.
            const int status = interruptedWrite(folder + "/" + name, c.temporary, c.signal, 100000);
            // The writer must have been ended by the signal it raised, not have exited with 3.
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
            // Leftovers are removed so that the next round starts with none.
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
    // The child takes an exclusive flock and then sleeps in pause until it is killed. If open or
    // flock fails, it exits 1.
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
        // Closing the probe's descriptor drops any lock the probe itself got.
        if (fd >= 0)
            close(fd);
        if (held)
            break;
        usleep(2000);
    }
    return child;
}

// Only regular files whose name matches the pattern exactly, that no process holds locked and that
// went unwritten long enough are removed. 11 minutes counts as stale and 9 does not. Folders and
// links with that name stay.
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
        // Links are skipped because last_write_time follows them and would change target.
        if (c.kind != decltype(c.kind)::Link)
            fs::last_write_time(path, minutesAgo(c.minutesUnwritten));
    }
    // target is backdated too, so an old file behind the link still does not make the link
    // removable.
    fs::last_write_time(folder + "/target", minutesAgo(60));

    std::size_t expectedRemoved = 0;
    for (const auto &c : cases)
        expectedRemoved += c.removed ? 1 : 0;
    // The return value is the number of files removed.
    EXPECT_EQ(skinpack::removeStaleTemporaryFiles(folder), expectedRemoved);
    for (const auto &c : cases)
    {
        std::error_code error;
        // symlink_status sees a link itself, whatever it points to.
        const bool there = fs::exists(fs::symlink_status(folder + "/" + c.name, error));
        EXPECT_EQ(there, !c.removed) << c.label << ": " << c.name << (there ? " is still there" : " was removed");
    }
    EXPECT_TRUE(fs::exists(folder + "/target"));
    for (pid_t holder : holders)
    {
        // Killing the holder releases its lock, so its 60-minute-old file becomes removable on the
        // next call.
        kill(holder, SIGKILL);
        (void)waitpid(holder, nullptr, 0);
    }
    // The run that held one is gone: its file is stale now.
    EXPECT_EQ(skinpack::removeStaleTemporaryFiles(folder), 1u) << "the leftover of the run that ended";
    fs::remove_all(folder);
}

// A stale leftover in the target's folder is cleared by an ordinary atomic write, which leaves
// only out.exe.
TEST(StaleTemporaryFiles, ARunWritingIntoTheFolderRemovesThem)
{
    const std::string folder = freshFolder("stale-run");
    const std::string leftover = folder + "/.skinpack-00000000deadbeef.tmp";
    writeBytes(leftover, patternBytes(100000, 2));
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(30));
    const auto problem = skinpack::writeFileAtomically(folder + "/out.exe", patternBytes(10, 1));
    EXPECT_FALSE(problem) << problem->words;
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"out.exe"});
    fs::remove_all(folder);
}

} // namespace
