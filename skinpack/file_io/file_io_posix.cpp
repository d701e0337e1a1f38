// file_io on Linux (and other POSIX systems, without O_TMPFILE there).
#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include "file_io_parts.h"

namespace fs = std::filesystem;

namespace skinpack {

using namespace file_io_parts;

fs::path pathOf(const std::string &narrow)
{
    return fs::path(narrow);
}

std::string narrowOf(const fs::path &path)
{
    return path.string();
}

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

int fdOf(FileHandle handle)
{
    return static_cast<int>(handle);
}

// What changes when a file's bytes are written: its size (compared apart)
// and the time of its last modification. Not the time of its last change
// (ctime), which a new mode, a new link or a new name moves too, with the
// same bytes. (A write into a shared mapping of it may move neither: where
// the kernel copies the skin, its bytes are compared, FileCopy::next.)
void stampOf(const struct stat &st, std::uint64_t (&stamp)[2])
{
    stamp[0] =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    stamp[1] = 0;
}

// Calls `call` again while it is interrupted by a signal that is handled.
template <class Call> auto retried(const Call &call)
{
    for (;;)
    {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// ---- Interrupts ----
//
// Every signal whose default action ends the program ends it as it always
// does (SIGINT from Ctrl-C, SIGTERM, SIGHUP from a closed terminal, SIGPIPE
// from a closed pipe on stdout, SIGUSR1, SIGALRM, SIGABRT, a fault, ...);
// before, the handler that handleInterrupts() installs removes the
// temporary file that has a name at that moment, if any. The file is named
// relative to an open folder, so that the handler needs nothing but
// unlinkat, which is safe in a signal handler. SIGXFSZ, which a write past
// the limit of file sizes (ulimit -f) sends, is ignored instead: that write
// then fails (EFBIG) and is told as the installer's failure, and the next
// installers are tried. Only SIGKILL (and SIGSTOP, which ends nothing)
// cannot be caught.

// The signals whose default action ends the program, as Linux and POSIX
// list them, real-time signals aside.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

volatile std::sig_atomic_t namedFolder = -1; // the folder's descriptor; -1: no named file
char namedFile[64];

extern "C" void removeNamedFileAndEnd(int signal)
{
    const int folder = namedFolder;
    if (folder >= 0)
        (void)unlinkat(folder, namedFile, 0);
    // The handler was reset to the default action on entry (SA_RESETHAND),
    // which this ends the program with.
    (void)raise(signal);
}

// The temporary file `name` in the open folder `folder` is the one an
// interrupt removes, until forgotten.
void nameForInterrupts(int folder, const std::string &name)
{
    namedFolder = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)std::snprintf(namedFile, sizeof namedFile, "%s", name.c_str());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    namedFolder = folder;
}

void forgetForInterrupts()
{
    namedFolder = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ---- Leftovers ----

// The user this process runs as.
uid_t ownUser()
{
#ifdef __EMSCRIPTEN__
    // The program for Node is told 0 whoever runs it; Linux states the
    // user in the process's own file ("Uid: real effective ...").
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return static_cast<uid_t>(-1); // unknown: no file is taken for its own
    unsigned real = 0;
    unsigned effective = static_cast<unsigned>(-1);
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "Uid: %u %u", &real, &effective) == 2)
            break;
    (void)std::fclose(status);
    return static_cast<uid_t>(effective);
#else
    return geteuid();
#endif
}

// Removes `name` in `folder` when it is a leftover temporary file of this
// user that is safely stale: no lock is held on it (a run holds one on its
// file from start to end, and the system drops it when the run ends in any
// way) and it was last written kStaleAfter ago or more.
bool removeIfStale(int folder, const char *name)
{
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st = {};
    struct stat now = {};
    const std::time_t staleBefore = std::time(nullptr) - std::chrono::seconds(kStaleAfter).count();
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ownUser() && st.st_mtime <= staleBefore &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev)
        removed = unlinkat(folder, name, 0) == 0;
    (void)close(fd);
    return removed;
}

std::size_t removeStaleIn(int folder)
{
    const int listed = dup(folder);
    DIR *entries = listed < 0 ? nullptr : fdopendir(listed);
    if (entries == nullptr)
    {
        if (listed >= 0)
            (void)close(listed);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent *entry = readdir(entries))
        if (isTemporaryFileName(entry->d_name) && removeIfStale(folder, entry->d_name))
            ++removed;
    (void)closedir(entries);
    return removed;
}

// ---- The file being written ----

// An open folder, closed at the end.
class OpenFolder
{
  public:
    explicit OpenFolder(const fs::path &folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder()
    {
        if (fd_ >= 0)
            (void)close(fd_);
    }
    int fd() const
    {
        return fd_;
    }

  private:
    int fd_;
};

// A file of the folder to write the output into: unnamed where the system
// allows, else under a fresh temporary name.
struct Temporary
{
    int fd = -1;
    std::string name; // empty while it has none
    // The mode it gets when complete, where it was made with another: a file
    // named from the start is made for its owner alone.
    std::optional<mode_t> mode;
};

// The permission bits an output is asked for: the system takes the umask, or
// the folder's default ACL, from them as it makes the file.
mode_t askedMode(FileMode mode)
{
    return mode == FileMode::Program ? 0777 : 0666;
}

// Errors of O_TMPFILE that say the file system (or the kernel) gives no
// unnamed file: then a named one is made.
bool noUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// Makes a file under a fresh temporary name in `folder`, asked for `mode`,
// and opens it with `flags`; its name is the one an interrupt removes, and
// stays in `name` while the file is there.
std::optional<std::error_code> createNamed(int folder, int flags, mode_t mode, int &fd, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        name = temporaryFileName();
        // Named at once: an interrupt from here on removes it.
        nameForInterrupts(folder, name);
        fd = retried(
            [&] { return openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode); });
        if (fd >= 0)
            return std::nullopt;
        std::error_code error = lastError();
        forgetForInterrupts();
        name.clear();
        // No such file in a folder that is there (not removed meanwhile): a
        // folder of the kernel's own (/proc), which takes no new files.
        struct stat st = {};
        if (error == std::errc::no_such_file_or_directory && fstat(folder, &st) == 0 && st.st_nlink > 0)
            error = std::make_error_code(std::errc::operation_not_supported);
        if (error != std::errc::file_exists)
            return error;
    }
    return std::make_error_code(std::errc::file_exists);
}

// The mode the system gives a file that `folder` gets asked for `asked`,
// learnt from an empty file made and removed at once: a named
// temporary file, readable by its owner alone while it is written, gets it
// when complete.
std::optional<std::error_code> newFileMode(int folder, mode_t asked, mode_t &mode)
{
    int fd = -1;
    std::string name;
    if (const auto error = createNamed(folder, O_WRONLY, asked, fd, name))
        return error;
    struct stat st = {};
    std::optional<std::error_code> error;
    if (fstat(fd, &st) == 0)
        mode = st.st_mode & asked;
    else
        error = lastError();
    (void)unlinkat(folder, name.c_str(), 0);
    forgetForInterrupts();
    (void)close(fd);
    return error;
}

std::optional<std::error_code> createTemporary(int folder, TemporaryFile kind, mode_t asked, Temporary &temp)
{
#ifdef O_TMPFILE
    if (kind == TemporaryFile::UnnamedWhereTheSystemAllows)
    {
        // No name, so no one else can open it: made with its mode at once.
        temp.fd = retried([&] { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, asked); });
        if (temp.fd >= 0)
            return std::nullopt;
        if (!noUnnamedFiles(errno))
            return lastError();
    }
#else
    (void)kind;
#endif
    mode_t mode = 0;
    if (const auto error = newFileMode(folder, asked, mode))
        return error;
    temp.mode = mode;
    return createNamed(folder, O_RDWR, 0600, temp.fd, temp.name);
}

// Gives the complete unnamed file `fd` the name `name` in `folder`: errno
// EEXIST when that name is taken.
bool linkUnnamed(int fd, int folder, const std::string &name)
{
    char self[64];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
#ifdef AT_EMPTY_PATH
    // No /proc: linking the descriptor itself needs more rights, which the
    // program may have.
    return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
#else
    return false;
#endif
}

// Puts the complete temporary file in place as `name`: an unnamed one is
// linked under it when it is free, else under a temporary name and renamed
// over it (an interrupt in between removes it).
std::optional<std::error_code> putInPlace(int folder, Temporary &temp, const std::string &name)
{
    if (temp.name.empty())
    {
        if (linkUnnamed(temp.fd, folder, name))
            return std::nullopt;
        if (errno != EEXIST)
            return lastError();
        for (int attempt = 0; attempt < 100 && temp.name.empty(); ++attempt)
        {
            const std::string candidate = temporaryFileName();
            nameForInterrupts(folder, candidate);
            if (linkUnnamed(temp.fd, folder, candidate))
                temp.name = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (temp.name.empty())
        {
            const std::error_code error = errno == EEXIST ? std::make_error_code(std::errc::file_exists) : lastError();
            forgetForInterrupts();
            return error;
        }
    }
    // The temporary name is the one an interrupt removes until it is gone.
    std::optional<std::error_code> error;
    if (renameat(folder, temp.name.c_str(), folder, name.c_str()) != 0)
    {
        error = lastError();
        (void)unlinkat(folder, temp.name.c_str(), 0);
    }
    forgetForInterrupts();
    temp.name.clear();
    return error;
}

} // namespace

namespace {

// Installs the handler of `signal` where the signal has its default action.
void handle(int signal)
{
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
        return;
    struct sigaction handler = {};
    handler.sa_handler = signal == SIGXFSZ ? SIG_IGN : removeNamedFileAndEnd;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    (void)sigaction(signal, &handler, nullptr);
}

} // namespace

void handleInterrupts()
{
    for (int signal : kEndingSignals)
        handle(signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        handle(signal);
#endif
}

void keepStandardStreamsOpen()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd)
        {
            (void)dup2(null, fd);
            (void)close(null);
        }
    }
}

bool writeText(std::FILE *stream, const std::string &text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

namespace file_io_parts {

std::optional<FileFailure> unreachableFolder(const fs::path & /*folder*/)
{
    return std::nullopt;
}

} // namespace file_io_parts

std::size_t removeStaleTemporaryFiles(const std::string &folder)
{
    const OpenFolder open(pathOf(folder));
    return open.fd() < 0 ? 0 : removeStaleIn(open.fd());
}

// ---- Reading ----

namespace {

// True for a file of the kernel's own file systems (/proc, /sys), whose
// stated size (often 0) says nothing of what reading them gives; asked of a
// file that states 0 bytes.
bool madeAsRead(int fd)
{
#ifdef __linux__
    struct statfs fs = {};
    if (fstatfs(fd, &fs) != 0)
        return false;
    constexpr unsigned long kProc = 0x9fa0;      // PROC_SUPER_MAGIC
    constexpr unsigned long kSys = 0x62656572;   // SYSFS_MAGIC
    constexpr unsigned long kDebug = 0x64626720; // DEBUGFS_MAGIC
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == kProc || type == kSys || type == kDebug;
#else
    // Where the file system's type cannot be asked (the program for Node,
    // whose statfs answers the same for every file): such a file gives
    // bytes where its size says there are none.
    std::uint8_t byte = 0;
    return retried([&] { return pread(fd, &byte, 1, 0); }) > 0;
#endif
}

} // namespace

InputFile::~InputFile()
{
    if (handle_ != kNoHandle)
        (void)close(fdOf(handle_)); // read only: nothing to lose
}

std::optional<FileFailure> InputFile::open(const std::string &path, std::uint64_t maxSize)
{
    using Kind = FileFailure::Kind;
#ifdef __EMSCRIPTEN__
    // Node opens files blocking whatever the flags ask (no O_NONBLOCK), so
    // that the open of a pipe with no writer would wait for one: what is
    // not a file nor a folder is told by what it is, unopened.
    if (struct stat st = {}; stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return FileFailure(Kind::NotRegularFile);
#endif
    const int fd = retried([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0)
    {
        const std::error_code error = lastError();
        if (error == std::errc::no_such_file_or_directory)
            return FileFailure(Kind::NotThere, error);
        // A socket cannot be opened (ENXIO): told by what it is.
        struct stat st = {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return FileFailure(Kind::NotRegularFile, error);
        return FileFailure(Kind::Unreadable, error);
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0)
    {
        const std::error_code error = lastError();
        (void)close(fd);
        return FileFailure(Kind::Unreadable, error);
    }
    if (!S_ISREG(st.st_mode))
    {
        (void)close(fd);
        return FileFailure(S_ISDIR(st.st_mode) ? Kind::Folder : Kind::NotRegularFile);
    }
    // Such a file stating no size at all would be told empty.
    if (st.st_size == 0 && madeAsRead(fd))
    {
        (void)close(fd);
        return FileFailure(Kind::MadeAsRead);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxSize)
    {
        (void)close(fd);
        return FileFailure::tooLarge(size, maxSize);
    }
    // Reads block as on any file from here on.
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    size_ = size;
    stampOf(st, stamp_);
    return std::nullopt;
}

std::size_t InputFile::read(std::uint8_t *buffer, std::size_t capacity)
{
    if (handle_ == kNoHandle || capacity == 0)
        return 0;
    const ssize_t got = retried([&] { return ::read(fdOf(handle_), buffer, capacity); });
    if (got < 0)
    {
        failed_ = true;
        readError_ = lastError();
        return 0;
    }
    read_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

bool InputFile::readAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count)
{
    while (count != 0)
    {
        if (handle_ == kNoHandle || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t got = retried([&] { return pread(fdOf(handle_), buffer, count, static_cast<off_t>(offset)); });
        if (got < 0)
        {
            failed_ = true;
            readError_ = lastError();
            return false;
        }
        if (got == 0)
            return false; // it ended before them: it shrank
        buffer += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool InputFile::unchangedSinceOpened() const
{
    struct stat st = {};
    if (handle_ == kNoHandle || fstat(fdOf(handle_), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size_)
        return false;
    std::uint64_t stamp[2];
    stampOf(st, stamp);
    return stamp[0] == stamp_[0] && stamp[1] == stamp_[1];
}

// ---- Writing ----

namespace {

// Writes all `size` bytes to `fd`, where it stands or at `offset` when it is
// not -1; the error of a write that failed is in errno.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size, off_t offset)
{
    while (size != 0)
    {
        const ssize_t n =
            retried([&] { return offset < 0 ? ::write(fd, data, size) : pwrite(fd, data, size, offset); });
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC; // nothing written, and no error: no room
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

} // namespace

bool OutputFile::write(const std::uint8_t *data, std::size_t size)
{
    return !failed_ && (writeAll(fdOf(handle_), data, size, -1) || fail(lastError()));
}

bool OutputFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    if (failed_)
        return false;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return fail(std::make_error_code(std::errc::file_too_large));
    return writeAll(fdOf(handle_), data, size, static_cast<off_t>(offset)) || fail(lastError());
}

// ---- Copying file to file ----
//
// On Linux the kernel moves the bytes from the input's pages to the
// output's through a pipe (splice), never through the program's memory,
// between any two file systems. The pipe is made 1 MiB: copy_file_range,
// which moves them through a pipe of the kernel's own of 64 KiB, takes 1.15
// to 1.25 times as long as cp to an offset of the output that is not a
// multiple of 64 KiB, as the skin's is not; 1 MiB at a time takes what cp
// takes there, and less for a skin of hundreds of MiB.

namespace {

// Bytes the pipe is asked to hold; a system that refuses (a lower
// /proc/sys/fs/pipe-max-size, the user's pipes at their limit) keeps the
// size it gives, which copies as well, more slowly. Where the system has no
// splice (the program for Node), the copy goes through a buffer of that size
// instead, the same steps as the pipe's: the bytes are compared afterwards
// all the same, so that a skin rewritten where neither its size nor its
// times tell is still seen.
constexpr int kPipeSize = 1 << 20;

// Bytes of the first move, which tells whether the kernel can copy these
// files at all, before the thread starts: few, for the caller waits for
// them.
constexpr std::uint64_t kFirstMoveSize = std::uint64_t{64} << 10;

// ---- Reading a mapping of a file that another program may shorten ----
//
// The skin is compared with the copy through a mapping of it, which costs
// no copy of its bytes; but a page of a mapping past the end of a file
// that was shortened meanwhile faults (SIGBUS). While a comparison runs,
// such a fault ends the comparison instead, which then tells a change. Any
// other SIGBUS (a fault elsewhere, or one sent by another program) gets
// what it got before.

// Set while this thread compares: volatile, so that the compiler keeps the
// stores around memcmp, which it knows does not read it.
thread_local sigjmp_buf *volatile comparing = nullptr;
struct sigaction beforeGuard = {};

extern "C" void onBusError(int signal, siginfo_t *info, void * /*context*/)
{
    // A fault (si_code > 0) in a comparison: the mapped file was shortened.
    if (comparing != nullptr && info != nullptr && info->si_code > 0)
        siglongjmp(*comparing, 1);
    // Else as before: the earlier action, taken once this handler returns
    // (the fault, or the signal, comes again).
    (void)sigaction(signal, &beforeGuard, nullptr);
    if (info == nullptr || info->si_code <= 0)
        (void)raise(signal);
}

// Installs onBusError once, keeping the action before it.
bool guardBusErrors()
{
    static const bool installed = [] {
        struct sigaction guard = {};
        guard.sa_sigaction = onBusError;
        sigemptyset(&guard.sa_mask);
        guard.sa_flags = SA_SIGINFO;
        return sigaction(SIGBUS, &guard, &beforeGuard) == 0;
    }();
    return installed;
}

// memcmp of `n` bytes of the mapped input at `mapped` with `bytes`: 0 when
// equal; -1 too when the input's pages are gone.
int compareMapped(const std::uint8_t *mapped, const std::uint8_t *bytes, std::size_t n)
{
    sigjmp_buf here;
    if (sigsetjmp(here, 1) != 0)
    {
        comparing = nullptr;
        return -1;
    }
    comparing = &here;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int difference = std::memcmp(mapped, bytes, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    comparing = nullptr;
    return difference;
}

} // namespace

struct FileCopy::Running
{
    int in = -1;
    OutputFile *output = nullptr;
    int out = -1;
    std::uint64_t size = 0;
    std::uint64_t copied = 0;   // written to `out`; the thread's until it is joined
    std::uint64_t base = 0;     // where the copy starts in `out`
    std::uint64_t handed = 0;   // bytes next() gave the caller
    int pipeEnds[2] = {-1, -1}; // read, write
    std::uint64_t pipeSize = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    // What the thread has copied so far, and whether it ended, for next().
    std::mutex progress;
    std::condition_variable advanced;
    std::uint64_t published = 0;
    bool ended = false;

    // The output from the page where the copy starts, mapped to read the
    // copied bytes back without copying them; none where it cannot be
    // mapped (they are read into the caller's buffer then).
    void *mapped = MAP_FAILED;
    std::size_t mappedSize = 0;
    std::size_t mappedSkip = 0; // from the mapping's start to the copy's
    // The input, mapped to compare it with the copy without copying it;
    // none where it cannot be (it is read into the caller's scratch buffer
    // then).
    void *inputMapped = MAP_FAILED;

    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        for (int end : pipeEnds)
            if (end >= 0)
                (void)close(end);
        if (mapped != MAP_FAILED)
            (void)munmap(mapped, mappedSize);
        if (inputMapped != MAP_FAILED)
            (void)munmap(inputMapped, static_cast<std::size_t>(size));
    }

    // The copy's buffer, where the system has no splice.
    std::vector<std::uint8_t> through;

    // Maps the input, where a shortened file's fault can be told
    // (guardBusErrors).
    void mapInput()
    {
#ifdef __EMSCRIPTEN__
        // Emscripten maps a file by reading it whole into memory, once: a
        // copy, not the file as it is now.
        return;
#endif
        if (size > std::numeric_limits<std::size_t>::max() / 2 || !guardBusErrors())
            return;
        inputMapped = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, in, 0);
    }

    // 0 when the input's `n` bytes at `at`, as they are now, are `bytes`.
    // Where the input is not mapped they are read into `scratch`; a read
    // that fails is -2, errno telling why.
    int compareInput(std::uint64_t at, const std::uint8_t *bytes, std::size_t n, std::uint8_t *scratch)
    {
        if (inputMapped != MAP_FAILED)
            return compareMapped(static_cast<const std::uint8_t *>(inputMapped) + at, bytes, n);
        const ssize_t again = retried([&] { return pread(in, scratch, n, static_cast<off_t>(at)); });
        if (again < 0)
            return -2;
        return static_cast<std::size_t>(again) != n || std::memcmp(bytes, scratch, n) != 0 ? -1 : 0;
    }

    // Maps the output where the copy goes (its file is this program's own,
    // which nothing else shortens).
    void mapOutput()
    {
#ifdef __EMSCRIPTEN__
        return; // as mapInput()
#endif
        const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        const std::uint64_t start = base / page * page;
        const std::uint64_t length = base - start + size;
        if (length > std::numeric_limits<std::size_t>::max() / 2)
            return;
        mapped = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, out, static_cast<off_t>(start));
        if (mapped == MAP_FAILED)
            return;
        mappedSize = static_cast<std::size_t>(length);
        mappedSkip = static_cast<std::size_t>(base - start);
    }

    // The `n` bytes copied at `at` as the output holds them: in the mapping,
    // or read into `buffer`. None when they cannot be read: the output's
    // failure.
    const std::uint8_t *copiedAt(std::uint64_t at, std::size_t n, std::uint8_t *buffer)
    {
        if (mapped != MAP_FAILED)
            return static_cast<const std::uint8_t *>(mapped) + mappedSkip + at;
        const ssize_t back = retried([&] { return pread(out, buffer, n, static_cast<off_t>(base + at)); });
        if (back == static_cast<ssize_t>(n))
            return buffer;
        (void)output->fail(back < 0 ? lastError() : std::make_error_code(std::errc::io_error));
        return nullptr;
    }

    bool openPipe()
    {
#ifdef __linux__
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return false;
        (void)fcntl(pipeEnds[1], F_SETPIPE_SZ, kPipeSize);
        const int given = fcntl(pipeEnds[1], F_GETPIPE_SZ);
        pipeSize = given > 0 ? static_cast<std::uint64_t>(given) : 4096u;
        return true;
#else
        try
        {
            through.resize(kPipeSize);
        }
        catch (const std::bad_alloc &)
        {
            return false; // the caller reads and writes the bytes itself
        }
        pipeSize = through.size();
        return true;
#endif
    }

    // Moves up to `most` bytes of the input, from where the copy stands,
    // through the pipe to the output. False when it moved none of them or
    // could not write all it read (the input ended, or a call failed): the
    // copy by the kernel ends there, and what is left goes through the
    // program (next(), finish()), which tells why when it cannot be copied
    // either.
    bool move(std::uint64_t most)
    {
#ifdef __linux__
        const std::size_t asked = static_cast<std::size_t>(std::min({most, size - copied, pipeSize}));
        loff_t from = static_cast<loff_t>(copied);
        const ssize_t got = retried([&] { return splice(in, &from, pipeEnds[1], nullptr, asked, 0); });
        if (got <= 0)
            return false;
        for (auto left = static_cast<std::size_t>(got); left != 0;)
        {
            const ssize_t put = retried([&] { return splice(pipeEnds[0], nullptr, out, nullptr, left, 0); });
            if (put <= 0)
                return false;
            left -= static_cast<std::size_t>(put);
            copied += static_cast<std::uint64_t>(put);
        }
        return true;
#else
        // Through the buffer, appended where the output stands.
        const std::size_t asked = static_cast<std::size_t>(std::min({most, size - copied, pipeSize}));
        const ssize_t got = retried([&] { return pread(in, through.data(), asked, static_cast<off_t>(copied)); });
        if (got <= 0)
            return false;
        std::size_t put = 0;
        while (put < static_cast<std::size_t>(got))
        {
            const ssize_t n =
                retried([&] { return ::write(out, through.data() + put, static_cast<std::size_t>(got) - put); });
            if (n <= 0)
                return false;
            put += static_cast<std::size_t>(n);
            copied += static_cast<std::uint64_t>(n);
        }
        return true;
#endif
    }

    // Tells next() how far the copy got, and whether it ended.
    void publish(bool end)
    {
        {
            const std::lock_guard<std::mutex> lock(progress);
            published = copied;
            ended = end;
        }
        advanced.notify_all();
    }

    // Copies until done, stopped, or the kernel's copy ends.
    void copy()
    {
        while (copied < size && !stop.load(std::memory_order_relaxed) && move(pipeSize))
            publish(false);
        publish(true);
    }

    // Waits until the copy reached `target` bytes or ended; how far it got,
    // and whether it ended. Once it ended, its thread is joined: `copied` is
    // the caller's.
    std::uint64_t waitFor(std::uint64_t target, bool &end)
    {
        std::unique_lock<std::mutex> lock(progress);
        advanced.wait(lock, [&] { return published >= target || ended; });
        end = ended;
        const std::uint64_t reached = published;
        lock.unlock();
        if (end && thread.joinable())
            thread.join();
        return reached;
    }
};

FileCopy::FileCopy() = default;

FileCopy::~FileCopy()
{
    if (running_ && running_->thread.joinable())
    {
        running_->stop.store(true, std::memory_order_relaxed);
        running_->thread.join();
    }
}

bool FileCopy::start(const InputFile &in, std::uint64_t size, OutputFile &out)
{
    if (running_ || in.handle_ == kNoHandle || size == 0 || out.failed())
        return false;
    auto running = std::make_unique<Running>();
    running->in = fdOf(in.handle_);
    running->output = &out;
    running->out = fdOf(out.handle_);
    running->size = size;
    // The first move here: where the kernel cannot copy these files (no
    // splice for them), or fails at once, nothing was written, and the
    // caller writes the bytes itself.
    if (!running->openPipe())
        return false;
    const off_t base = lseek(running->out, 0, SEEK_CUR);
    if (base < 0)
        return false;
    running->base = static_cast<std::uint64_t>(base);
    running->mapOutput();
    running->mapInput();
    const bool moved = running->move(kFirstMoveSize);
    if (running->copied == 0)
        return false;
    running->publish(!moved || running->copied == size);
    if (moved && running->copied < size)
    {
        try
        {
            running->thread = std::thread([r = running.get()] { r->copy(); });
        }
        catch (const std::system_error &)
        {
            running->copy(); // no thread to be had: the copy first, then the reading
        }
    }
    running_ = std::move(running);
    return true;
}

CopiedBytes FileCopy::next(std::uint8_t *buffer, std::uint8_t *scratch, std::size_t capacity)
{
    if (!running_ || changed_ || readError_ || capacity == 0)
        return {buffer, 0};
    Running &r = *running_;
    if (r.handed >= r.size)
        return {buffer, 0};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, r.size - r.handed));
    // The comparison keeps a step of the copy behind it until the copy
    // ends, so that some bytes are always copied and not yet compared: a
    // program that rewrites the skin from start to end cannot pass the two
    // unseen, whatever its pace.
    bool ended = false;
    std::uint64_t reached = r.waitFor(r.handed + want + r.pipeSize, ended);
    if (!ended)
        reached -= r.pipeSize;
    if (reached > r.handed)
    {
        // Copied by the kernel: the output's bytes, read back, and the
        // input's now.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want, reached - r.handed));
        const std::uint8_t *copied = r.copiedAt(r.handed, n, buffer);
        if (copied == nullptr)
            return {buffer, n}; // the output could not be read back: its failure
        const int difference = r.compareInput(r.handed, copied, n, scratch);
        if (difference == -2)
        {
            readError_ = lastError();
            return {buffer, 0};
        }
        if (difference != 0)
        {
            changed_ = true;
            return {buffer, 0};
        }
        r.handed += n;
        return {copied, n};
    }
    // Where the kernel's copy stopped: through the buffer, appended where
    // the copy stands.
    const ssize_t got = retried([&] { return pread(r.in, buffer, want, static_cast<off_t>(r.handed)); });
    if (got < 0)
    {
        readError_ = lastError();
        return {buffer, 0};
    }
    if (got == 0)
    {
        changed_ = true; // it shrank
        return {buffer, 0};
    }
    const auto n = static_cast<std::size_t>(got);
    if (r.output->write(buffer, n))
        r.copied += n;
    r.handed += n;
    return {buffer, n};
}

bool FileCopy::finish(std::vector<std::uint8_t> &buffer)
{
    if (!running_)
        return true;
    Running &r = *running_;
    if (r.thread.joinable())
        r.thread.join();
    // What the kernel's copy left goes through the buffer, as the caller
    // would have written it.
    bool whole = true;
    while (r.copied < r.size && !r.output->failed())
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(r.size - r.copied, buffer.size()));
        const ssize_t got = retried([&] { return pread(r.in, buffer.data(), want, static_cast<off_t>(r.copied)); });
        if (got <= 0)
        {
            whole = false; // it ends early, or cannot be read
            break;
        }
        if (!r.output->write(buffer.data(), static_cast<std::size_t>(got)))
            break;
        r.copied += static_cast<std::uint64_t>(got);
    }
    running_.reset();
    return whole;
}

// ---- Writing whole or not at all ----

namespace {

// True the first time this run writes into the open folder `folder`, named
// `path`: its leftovers are looked for once a run, not once an installer
// (which took time growing with the square of the installers written into
// one folder). A folder is known by its identity and its path alike, so
// that a folder made anew where another was is looked into.
bool firstWriteInto(int folder, const std::string &path)
{
    static std::set<std::tuple<dev_t, ino_t, std::string>> seen;
    struct stat st = {};
    if (fstat(folder, &st) != 0)
        return true;
    return seen.insert({st.st_dev, st.st_ino, path}).second;
}

// The limit of the sizes of files this process may write (ulimit -f); 0:
// none, or unknown.
std::uint64_t fileSizeLimit()
{
#ifdef __EMSCRIPTEN__
    // The program for Node is not told its limits (getrlimit answers
    // "none"); Linux states them in the process's own file.
    std::FILE *limits = std::fopen("/proc/self/limits", "r");
    if (limits == nullptr)
        return 0;
    unsigned long long soft = 0;
    char line[256];
    while (std::fgets(line, sizeof line, limits) != nullptr)
        if (std::sscanf(line, "Max file size %llu", &soft) == 1)
            break;
    (void)std::fclose(limits);
    return soft;
#else
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

// A failed write, with the limit of file sizes when it is the one it ran
// into (ulimit -f: the write fails with EFBIG, its signal SIGXFSZ being
// ignored).
FileFailure cannotWrite(const std::error_code &error)
{
    FileFailure failure(FileFailure::Kind::CannotWrite, error);
    if (error == std::errc::file_too_large)
        failure.limit = fileSizeLimit();
    return failure;
}

// Removes the temporary file where it has a name, and closes it.
void discard(int folder, Temporary &temp)
{
    if (!temp.name.empty())
    {
        (void)unlinkat(folder, temp.name.c_str(), 0);
        forgetForInterrupts();
        temp.name.clear();
    }
    if (temp.fd >= 0)
        (void)close(temp.fd);
    temp.fd = -1;
}

} // namespace

std::optional<FileFailure> writeFileAtomically(const std::string &path,
                                               const std::function<bool(OutputFile &out)> &produce,
                                               TemporaryFile temporary, FileMode mode)
{
    using Kind = FileFailure::Kind;
    const fs::path target = pathOf(path);
    const fs::path folderPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = narrowOf(target.filename());
    const OpenFolder folder(folderPath);
    if (folder.fd() < 0)
        return FileFailure(Kind::CannotCreate, lastError());
    if (firstWriteInto(folder.fd(), narrowOf(folderPath)))
        (void)removeStaleIn(folder.fd());

    Temporary temp;
    if (const auto error = createTemporary(folder.fd(), temporary, askedMode(mode), temp))
        return FileFailure(Kind::CannotCreate, *error);
    // Held until the end, in any way: a later run leaves a file locked alone.
    (void)flock(temp.fd, LOCK_EX | LOCK_NB);

    OutputFile out(temp.fd);
    bool produced = false;
    try
    {
        produced = produce(out);
    }
    catch (...)
    {
        // Whatever `produce` throws (no memory left, say) leaves nothing.
        discard(folder.fd(), temp);
        throw;
    }
    std::optional<FileFailure> failure;
    if (produced && out.failed())
        failure = cannotWrite(out.failure());
    // Complete: from here on others may read it as the mode allows. The
    // mode is a wish: a file system that refuses it (some FUSE and network
    // file systems do) keeps the mode it gives, and the installer, whose
    // execute bit Windows does not use, is kept.
    if (produced && !failure && temp.mode)
        (void)fchmod(temp.fd, *temp.mode);
    if (produced && !failure)
        if (const auto error = putInPlace(folder.fd(), temp, name))
            failure = FileFailure(Kind::CannotPutInPlace, *error);
    discard(folder.fd(), temp);
    return failure;
}

} // namespace skinpack
