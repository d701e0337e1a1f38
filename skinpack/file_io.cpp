/*
 * Moves file names between std::string and std::filesystem::path, reads an input whole while
 * checking that it neither grew nor shrank, and writes an output through a temporary file.
 * InputFile::open checks existence, kind and size against a limit, and records the size. read
 * counts the bytes it returns, and readWhole compares that count with the recorded size; readFile
 * runs these three in that order. writeFileAtomically creates a fresh temporary file beside the
 * target and lets the caller's function fill it through an OutputFile. It renames the file over
 * the target only if nothing failed, and removes it otherwise.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX // std::numeric_limits<>::max() below
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace skinpack {

#ifdef _WIN32
// On Windows the narrow string is read in the ANSI code page. If the conversion fails, the path is
// built from the narrow bytes as they are. An empty string gives an empty path at once, since
// converting zero characters would report 0.
fs::path pathOf(const std::string &narrow)
{
    if (narrow.empty())
        return fs::path();
    const int size = static_cast<int>(narrow.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length == 0 || MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), length) != length)
        return fs::path(narrow);
    return fs::path(wide);
}

std::string narrowOf(const fs::path &path)
{
    const std::wstring &wide = path.native();
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    // The reverse conversion, into the ANSI code page; if it fails, the path's own string() is
    // used.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (length == 0 ||
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr) != length)
        return path.string();
    return narrow;
}
#else
// Elsewhere paths are byte strings, so both directions are plain copies.
fs::path pathOf(const std::string &narrow)
{
    return fs::path(narrow);
}

std::string narrowOf(const fs::path &path)
{
    return path.string();
}
#endif

InputFile::~InputFile()
{
    if (file_ != nullptr)
        (void)std::fclose(file_); // read only: nothing to lose
}

std::optional<FileProblem> InputFile::open(const std::string &path, std::uint64_t maxSize)
{
    const auto problem = [&path](std::string words) { return FileProblem{path, std::move(words)}; };
    std::error_code ec;
    const fs::path where = pathOf(path);
    // Any error from status, and a path that does not exist, both read as no such file.
    const fs::file_status status = fs::status(where, ec);
    if (ec || !fs::exists(status))
        return problem("no such file");
    if (!fs::is_regular_file(status))
        return problem("not a regular file");
    const std::uintmax_t size = fs::file_size(where, ec);
    if (ec)
        return problem("cannot read its size: " + ec.message());
    // The size is taken here, before opening; readWhole later measures the bytes read against it.
    if (size > maxSize)
        return problem("the file is " + std::to_string(size) + " bytes; the limit is " + std::to_string(maxSize) +
                       " bytes");
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        return problem(std::string("cannot open it: ") + std::strerror(errno));
    // Reads go straight into the caller's buffer.
    (void)std::setvbuf(file_, nullptr, _IONBF, 0);
    size_ = size;
    return std::nullopt;
}

std::size_t InputFile::read(std::uint8_t *buffer, std::size_t capacity)
{
    if (file_ == nullptr || capacity == 0)
        return 0;
    // A short count alone is no failure. Only the stream's error flag marks one, and failed_ then
    // stays set.
    const std::size_t got = std::fread(buffer, 1, capacity, file_);
    if (std::ferror(file_) != 0)
        failed_ = true;
    read_ += got;
    return got;
}

bool InputFile::readWhole()
{
    // Whole means no read error, exactly the size recorded at open, and nothing after it. If a
    // 100-byte file grows to 120, the 100 bytes come back, fgetc finds a 101st and the answer is
    // false. If it shrinks to 80, the count stays at 80 and the answer is false.
    return file_ != nullptr && !failed_ && read_ == size_ && std::fgetc(file_) == EOF && std::ferror(file_) == 0;
}

std::optional<FileProblem> readFile(const std::string &path, std::uint64_t maxSize, std::vector<std::uint8_t> &out)
{
    InputFile in;
    if (auto problem = in.open(path, maxSize))
        return problem;
    // The buffer is sized from the size at open. A file of 0 bytes skips the loop and is judged by
    // readWhole alone.
    out.assign(static_cast<std::size_t>(in.size()), 0);
    std::size_t got = 0;
    while (got < out.size())
    {
        const std::size_t n = in.read(out.data() + got, out.size() - got);
        // A read of 0 bytes, whether at the end or on an error, ends the loop; readWhole tells
        // which.
        if (n == 0)
            break;
        got += n;
    }
    if (!in.readWhole())
        return FileProblem{path, "cannot read it (it changed or could not be read)"};
    return std::nullopt;
}

bool OutputFile::write(const std::uint8_t *data, std::size_t size)
{
    // failed_ is sticky: once it is set, later writes skip fwrite altogether. Writing 0 bytes
    // never fails.
    failed_ = failed_ || (size != 0 && std::fwrite(data, 1, size, file_) != size);
    return !failed_;
}

bool OutputFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    // fseek takes a long, so an offset it cannot hold fails. After the write the position returns
    // to the end, so later write calls append.
    failed_ = failed_ || offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
              std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || !write(data, size) ||
              std::fseek(file_, 0, SEEK_END) != 0;
    return !failed_;
}

namespace {

// Opens a file for writing that must not exist yet (another process may pick
// the same temporary name). Windows' C runtime knows no "x" in fopen's mode.
std::FILE *createNewFile(const std::string &path)
{
#ifdef _WIN32
    // _O_EXCL, like O_EXCL below, makes creation fail with EEXIST when the name is taken. If
    // wrapping the descriptor in a FILE fails, the descriptor is closed.
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE *f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fd >= 0 && f == nullptr)
        (void)_close(fd);
#else
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE *f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && f == nullptr)
        (void)::close(fd);
#endif
    return f;
}

} // namespace

std::optional<FileProblem> writeFileAtomically(
    const std::string &path, const std::function<std::optional<FileProblem>(OutputFile &out)> &produce)
{
    const auto problem = [&path](std::string words) { return FileProblem{path, std::move(words)}; };
    const fs::path target = pathOf(path);
    // The temporary file goes in the target's own folder, so the rename stays within one file
    // system; a bare name uses the working folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::FILE *f = nullptr;
    fs::path temp;
    // Up to 100 random names of 16 hex digits are tried. A name already taken moves on to another,
    // and any other error ends at once with its cause.
    for (int attempt = 0; attempt < 100 && f == nullptr; ++attempt)
    {
        char suffix[32];
        (void)std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temp = folder / (".skinpack-" + std::string(suffix) + ".tmp");
        f = createNewFile(narrowOf(temp));
        if (f == nullptr && errno != EEXIST)
            return problem("cannot create a file in " + narrowOf(folder) + ": " + std::strerror(errno));
    }
    if (f == nullptr)
        return problem("cannot create a temporary file in " + narrowOf(folder));
    OutputFile out(f);
    std::optional<FileProblem> produced = produce(out);
    bool written = !out.failed();
    // fflush and fclose stand before the && so they run even after a failed write; the file is
    // closed on every path.
    written = std::fflush(f) == 0 && written;
    written = std::fclose(f) == 0 && written;
    std::error_code ec;
    if (!produced && written)
    {
        // Before the rename the file gets read, write and execute for its owner, and read and
        // execute for group and others.
        fs::permissions(temp,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ec);
        // rename replaces an existing target. When it fails, its cause becomes the problem, and
        // the temporary file is removed below.
        fs::rename(temp, target, ec);
        if (!ec)
            return std::nullopt;
        produced = problem("cannot rename the temporary file into place: " + ec.message());
    }
    else if (!produced)
    {
        // A problem from produce is kept over a failed write; a failed write with no problem from
        // the caller gets this one.
        produced = problem("cannot write " + narrowOf(temp));
    }
    // Reached on every failure, and the error of remove itself is ignored.
    fs::remove(temp, ec);
    return produced;
}

std::optional<FileProblem> writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data)
{
    return writeFileAtomically(path, [&data](OutputFile &out) -> std::optional<FileProblem> {
        (void)out.write(data.data(), data.size()); // a failed write is the output's: told by writeFileAtomically
        return std::nullopt;
    });
}

} // namespace skinpack
