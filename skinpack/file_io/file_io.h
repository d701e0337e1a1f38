// Reading inputs, and writing outputs whole or not at all: nothing of an
// output is left when writing it fails or the program is interrupted.
//
// An output is written to a file of its own in the output folder that has no
// name while it is written, and gets the output's name only when complete:
//  - on Linux an unnamed file (O_TMPFILE), linked under the output's name
//    when it is complete. When an output of that name is already there, the
//    file is linked under a temporary name first and renamed over it; a
//    signal that ends the program (any whose default action does) between
//    the two removes it.
//  - on Windows a temporary file marked for deletion as soon as it is
//    created, so that Windows removes it when the program ends in any way
//    (Ctrl-C, Ctrl-Break, a closed console, TerminateProcess); the mark is
//    cleared just before it is renamed over the output. A Ctrl-C in that
//    moment waits for the rename.
// Where the system gives no unnamed file (a file system without O_TMPFILE,
// or a Windows without SetFileInformationByHandle), the temporary file has a
// name from the start, which such a signal removes.
//
// Only a kill that no program can catch (SIGKILL, TerminateProcess in the
// moment of the rename, a power loss) can leave a temporary file, named
// ".skinpack-<16 hex digits>.tmp"; and, in the program compiled for Node,
// which has no signal handlers of its own, any signal that ends it. A later run that writes into the folder
// removes each such file of its user once no program holds it open (on
// Linux: no lock held on it) and it was last written 10 minutes ago or more.
#ifndef SKINPACK_FILE_IO_H
#define SKINPACK_FILE_IO_H

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace skinpack {

// What went wrong with a file: a kind of failure and the system's reason.
// The file layer has no words for them: the command line words each kind,
// in one place for Linux and Windows alike.
struct FileFailure
{
    enum class Kind
    {
        // Reading an input (InputFile::open, readFile).
        NotThere,         // there is no such file
        Unreadable,       // it could not be opened or looked at: `error`
        Folder,           // a folder, not a file
        NotRegularFile,   // not a file on disk: a device, a pipe, a socket
        MadeAsRead,       // a file the system makes as it is read (/proc, /sys) and states no size
        TooLarge,         // `size` bytes, more than the `limit` it may be
        ChangedWhileRead, // it changed while it was read, or a read failed before its end
        // Writing an output (writeFileAtomically).
        CannotCreate,     // no file could be made in its folder: `error`
        CannotWrite,      // a write failed: `error` (too large for the system: `limit`, when known)
        CannotPutInPlace, // the complete file could not get its name: `error`
        // Making a folder (makeFolder).
        NotAFolder,       // a file of that name is there
        ParentNotAFolder, // a file stands where one of its parents should be: `inTheWay`
        CannotMakeFolder, // `error`
        LinkToNothing,    // a symbolic link to `inTheWay`, where nothing is
        NoDrive,          // Windows: the drive `inTheWay` ("Q:") is not there
        DeviceName,       // Windows: `inTheWay` is the name of a device (CON, NUL, COM1, ...)
    };
    explicit FileFailure(Kind what, std::error_code why = {}) : kind(what), error(why)
    {
    }
    static FileFailure tooLarge(std::uint64_t size, std::uint64_t limit)
    {
        FileFailure failure(Kind::TooLarge);
        failure.size = size;
        failure.limit = limit;
        return failure;
    }
    static FileFailure parentNotAFolder(std::string parent)
    {
        return naming(Kind::ParentNotAFolder, std::move(parent));
    }
    static FileFailure naming(Kind what, std::string inTheWay)
    {
        FileFailure failure(what);
        failure.inTheWay = std::move(inTheWay);
        return failure;
    }

    Kind kind;
    // The system's reason, where it gave one. Its condition is one of
    // std::errc's where one fits, on Windows too (file_io maps the Windows
    // codes it knows), else the system's own code.
    std::error_code error;
    std::uint64_t size = 0;  // TooLarge: the file's size
    std::uint64_t limit = 0; // TooLarge: the most it may be; CannotWrite: the most the system lets it write
    std::string inTheWay;    // ParentNotAFolder, LinkToNothing, NoDrive, DeviceName: the path or name
};

// Paths as the program has them (its arguments, its messages) to
// std::filesystem's and back. On Windows those are UTF-8 (the program takes
// its arguments as Windows has them, in UTF-16, and keeps them in UTF-8), so
// that any name Windows allows works, whatever the ANSI code page; elsewhere
// they are bytes, taken as they are.
std::filesystem::path pathOf(const std::string &narrow);
std::string narrowOf(const std::filesystem::path &path);

// The system's handle of an open file: a file descriptor, or a Windows
// HANDLE; kNoHandle when none.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoHandle = -1;

// A regular file of at most a given size, read from start to end.
class InputFile
{
  public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    // The failure when it cannot be opened (a file larger than `maxSize` is
    // not read at all).
    std::optional<FileFailure> open(const std::string &path, std::uint64_t maxSize);
    std::uint64_t size() const
    {
        return size_;
    }
    // Reads the next bytes, `capacity` at most; returns how many were read,
    // 0 at the end of the file or on a read error.
    std::size_t read(std::uint8_t *buffer, std::size_t capacity);
    // Reads the `count` bytes at `offset`, where a sequential read() has
    // not been and will not go (an installer read back at the offsets its
    // headers give). False when they could not all be read: readError()
    // tells why, or none when the file ended before them.
    bool readAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count);
    // True when a read failed.
    bool failed() const
    {
        return failed_;
    }
    // Why the read that failed did; none when none did.
    const std::error_code &readError() const
    {
        return readError_;
    }
    // True when every byte was read, no read failed, and the file was not
    // changed since it was opened.
    bool readWhole();
    // True when the file still has the size, the time of its last change
    // and the identity it had when it was opened.
    bool unchangedSinceOpened() const;

  private:
    friend class FileCopy;

    FileHandle handle_ = kNoHandle;
    std::uint64_t size_ = 0;
    std::uint64_t read_ = 0;
    bool failed_ = false;
    std::error_code readError_;
    // What tells a change: the last-change times, as the system gives them.
    std::uint64_t stamp_[2] = {};
};

// The file being written by writeFileAtomically.
class OutputFile
{
  public:
    explicit OutputFile(FileHandle handle) : handle_(handle)
    {
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Appends bytes. Returns false when they could not all be written, and
    // from then on writes nothing more.
    bool write(const std::uint8_t *data, std::size_t size);
    // Overwrites bytes already written at `offset`; appending goes on at the
    // end afterwards.
    bool writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size);
    // True when a write failed.
    bool failed() const
    {
        return failed_;
    }
    // Why the first write that failed did.
    const std::error_code &failure() const
    {
        return failure_;
    }

  private:
    friend class FileCopy;

    // Records `error` as the failure, unless one was recorded; returns false.
    bool fail(const std::error_code &error);

    FileHandle handle_;
    bool failed_ = false;
    std::error_code failure_;
};

// Bytes FileCopy::next() gives: in the caller's buffer, or in place.
struct CopiedBytes
{
    const std::uint8_t *data;
    std::size_t size;
};

// Appends the first bytes of an input file to an output file by the
// system's own copy, where it has one for the two files (on Linux the kernel
// moves them from page to page, splice, never through the program's
// memory), on a thread of its own: meanwhile the caller reads the same bytes
// through the input file (to sum them), and writes nothing to the output.
// On a POSIX system without splice (the program compiled for Node) the copy
// goes through a buffer of its own, on a thread where one can be had, else
// whole before the first bytes are given back; they are compared all the
// same. On Windows nothing is started, and the caller writes the bytes it
// read itself.
//
// The bytes the system copies are read by the system: they are the bytes the
// caller read when the input file did not change meanwhile, which the caller
// checks after finish() (InputFile::readWhole).
class FileCopy
{
  public:
    FileCopy();
    FileCopy(const FileCopy &) = delete;
    FileCopy &operator=(const FileCopy &) = delete;
    // Stops a copy that was not finished, and waits for its thread.
    ~FileCopy();

    // Starts appending the first `size` bytes of `in` to `out`. False when
    // the system has no copy of its own for these files, or its first call
    // copied nothing: then nothing was written, and nothing started.
    bool start(const InputFile &in, std::uint64_t size, OutputFile &out);
    // The next bytes of the copy, at most `capacity`, as they stand in the
    // output: it waits until the system has copied them, reads them back
    // (where the output can be mapped, in place; else into `buffer`) and
    // compares them with the input's same bytes as they are now (through a
    // mapping of the input, where a page past the end of an input shortened
    // meanwhile tells a change rather than ending the program; else read
    // into `scratch`). So a caller that sums what it gets sums the output's
    // own bytes, whatever changed the input meanwhile (a write into a shared
    // mapping of it changes neither its size nor its times), and a change
    // between the copy and the comparison is told. The comparison stays a
    // step of the copy behind it until the copy ends.
    // The bytes that the system's copy left (it stopped early) are copied
    // here through `buffer`; a write that fails is `out`'s failure, and the
    // bytes read are returned all the same. Returns where the bytes are and
    // how many: 0 at the end, or when the input differs from what was
    // copied, shrank or could not be read (changed() and readError() tell).
    // The bytes stay valid until the next call.
    CopiedBytes next(std::uint8_t *buffer, std::uint8_t *scratch, std::size_t capacity);
    // True when next() found the input's bytes differing from the copy's,
    // or fewer than `size`.
    bool changed() const
    {
        return changed_;
    }
    // Why a read of the input failed; none when none did.
    const std::error_code &readError() const
    {
        return readError_;
    }
    // Waits for the copy started. The bytes that the system's copy left
    // (it stopped early, for whatever reason) are copied through `buffer`,
    // which tells why when they cannot be: a write that fails is `out`'s
    // failure. False when `in` could not be read to `size` bytes (it
    // shrank, or a read failed). True when nothing was started.
    bool finish(std::vector<std::uint8_t> &buffer);

  private:
    bool changed_ = false;
    std::error_code readError_;
    struct Running;
    std::unique_ptr<Running> running_;
};

// Reads a whole regular file of at most `maxSize` bytes into `out`.
std::optional<FileFailure> readFile(const std::string &path, std::uint64_t maxSize, std::vector<std::uint8_t> &out);

// Makes the folder `path`, with its parents, when it is missing; nothing when
// it is there.
std::optional<FileFailure> makeFolder(const std::string &path);

// How the file being written gets its name (see the top of this file).
enum class TemporaryFile
{
    UnnamedWhereTheSystemAllows, // what the program does
    NamedFromTheStart,           // as where the system gives no unnamed file
};

// What an output is: a program (an installer), or data (a skin).
enum class FileMode
{
    Program, // executable: asked for 0777
    Data,    // not: asked for 0666
};

// Writes what `produce` writes to `path`, as the top of this file says:
// nothing is left at `path` unless it is complete, and nothing else is left
// on any failure or interrupt (with handleInterrupts() called). `produce`
// returns false to give up, for a reason of its own (an input it read from
// failed, say): then nothing is written and no failure is returned, the
// reason being the caller's. Else the failure is one of `path` (it could not
// be created, written or put in place), never of the temporary file.
//
// A program is executable, with the mode the system gives a new file asked
// for 0777, as a linker gives its output: 0777 less the umask (0755 with
// umask 022, 0700 with 077), or what the folder's default ACL allows; data
// likewise from 0666, as cp gives a copy. The
// system applies them as it makes the file: an unnamed file is made with
// that mode; a file named from the start is made for its owner alone, and
// gets, once complete, the mode the system gave an empty file made beside it
// and removed at once.
std::optional<FileFailure> writeFileAtomically(const std::string &path,
                                               const std::function<bool(OutputFile &out)> &produce,
                                               TemporaryFile temporary = TemporaryFile::UnnamedWhereTheSystemAllows,
                                               FileMode mode = FileMode::Program);
std::optional<FileFailure> writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data);

// Makes an interrupt remove the temporary file that has a name at that
// moment (see the top of this file) before it ends the program as it always
// does. On Linux: a handler of every signal whose default action ends the
// program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM,
// SIGABRT, the faults, the real-time signals, ...), each where it has the
// default action (an ignored one stays ignored, as under nohup; one with a
// handler of its own keeps it); SIGXFSZ is ignored instead, so that a write
// past the limit of file sizes fails (EFBIG) and is told. On Windows: a console
// control handler for Ctrl-C, Ctrl-Break and a closed console, which ends the
// program with the status of an interrupted one (STATUS_CONTROL_C_EXIT). The
// program calls it once, before it writes anything; writing a file installs
// nothing.
void handleInterrupts();

// Where stdin, stdout or stderr is closed (a command run with >&-), opens
// the null device in its place, for reading only: no file this program
// opens can then take its number (and get the list of installers written
// into it), and a write to a closed stdout fails, which the command tells.
// Nothing on Windows.
void keepStandardStreamsOpen();

// Writes `text`, UTF-8, to `stream` (stdout or stderr): on a Windows console
// as the characters it holds, whatever the console's code page; elsewhere
// (a file, a pipe, any stream on Linux) its bytes, flushed at once. False
// when not all of it was written (errno tells why, but on a console).
bool writeText(std::FILE *stream, const std::string &text);

// How long a leftover temporary file that no program holds must have stood
// unwritten before a later run removes it.
constexpr std::chrono::minutes kStaleAfter{10};

// True for a temporary file's name: ".skinpack-" + 16 hex digits + ".tmp".
bool isTemporaryFileName(const std::string &name);

// Removes the leftover temporary files in `folder` that are safely stale
// (see the top of this file); writeFileAtomically does it in the folder it
// writes into, before it writes. Returns how many it removed.
std::size_t removeStaleTemporaryFiles(const std::string &folder);

} // namespace skinpack

#endif
