/*
 * Holds the file layer's code shared by the platform files: recognising temporary file names,
 * checking that an input was read whole, keeping an output's first write failure, reading a whole
 * file, making a folder, and writing a byte vector atomically. readFile drives InputFile in order:
 * open (size checked against the limit), read into a buffer of the size found at open, then
 * readWhole. temporaryFileName makes the names isTemporaryFileName accepts.
 */
#include "file_io.h"

#include <cstdio>
#include <random>

#include "file_io_parts.h"

namespace fs = std::filesystem;

namespace skinpack {

bool isTemporaryFileName(const std::string &name)
{
    static const char prefix[] = ".skinpack-";
    static const char suffix[] = ".tmp";
    const std::size_t digits = 16;
    // The name must be 10 + 16 + 4 = 30 characters, such as ".skinpack-00ff00ff00ff00ff.tmp"; only
    // lowercase hex passes, as temporaryFileName writes it.
    if (name.size() != sizeof prefix - 1 + digits + sizeof suffix - 1 || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - (sizeof suffix - 1), sizeof suffix - 1, suffix) != 0)
        return false;
    for (std::size_t i = sizeof prefix - 1; i < sizeof prefix - 1 + digits; ++i)
    {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool InputFile::readWhole()
{
    // A one-byte read past the expected end must return 0, so bytes beyond the size found at open
    // count as a change; failed_ is tested again because that read may itself fail.
    std::uint8_t probe = 0;
    return handle_ != kNoHandle && !failed_ && read_ == size_ && read(&probe, 1) == 0 && !failed_ &&
           unchangedSinceOpened();
}

bool OutputFile::fail(const std::error_code &error)
{
    // Only the first failure is kept, so failure() names the write that stopped the output.
    if (!failed_)
    {
        failed_ = true;
        failure_ = error;
    }
    return false;
}

std::optional<FileFailure> readFile(const std::string &path, std::uint64_t maxSize, std::vector<std::uint8_t> &out)
{
    InputFile in;
    if (auto failure = in.open(path, maxSize))
        return failure;
    // A short read leaves zeros at the end, but readWhole then returns false and ChangedWhileRead
    // is reported.
    out.assign(static_cast<std::size_t>(in.size()), 0);
    std::size_t got = 0;
    while (got < out.size())
    {
        const std::size_t n = in.read(out.data() + got, out.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    if (!in.readWhole())
        return FileFailure(FileFailure::Kind::ChangedWhileRead);
    return std::nullopt;
}

std::optional<FileFailure> makeFolder(const std::string &path)
{
    const fs::path folder = pathOf(path);
    if (auto failure = file_io_parts::unreachableFolder(folder))
        return failure;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // fs::status follows links, so a link to nothing looks missing; this is checked before making
    // anything.
    if (!fs::exists(status) && fs::is_symlink(fs::symlink_status(folder, error)))
    {
        // A link to a folder that is not there: making its target is not
        // what was asked.
        const fs::path target = fs::read_symlink(folder, error);
        return FileFailure::naming(FileFailure::Kind::LinkToNothing, narrowOf(target));
    }
    if (fs::exists(status))
    {
        if (fs::is_directory(status))
            return std::nullopt;
        return FileFailure(FileFailure::Kind::NotAFolder);
    }
    // create_directories returns false without an error when the folder was already there; both
    // count as success.
    if (fs::create_directories(folder, error) || !error)
        return std::nullopt;
    // A file where one of its parents should be?
    for (fs::path parent = folder.parent_path(); !parent.empty(); parent = parent.parent_path())
    {
        std::error_code ignored;
        const fs::file_status parentStatus = fs::status(parent, ignored);
        if (fs::exists(parentStatus))
        {
            if (!fs::is_directory(parentStatus))
                return FileFailure::parentNotAFolder(narrowOf(parent));
            break;
        }
        // At a root the parent path is the path itself, so the walk stops there.
        if (parent == parent.parent_path())
            break;
    }
    return FileFailure(FileFailure::Kind::CannotMakeFolder, error);
}

std::optional<FileFailure> writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data)
{
    // The lambda always returns true: a failed write stays recorded in `out`, and
    // writeFileAtomically reports it as CannotWrite.
    return writeFileAtomically(path, [&data](OutputFile &out) {
        (void)out.write(data.data(), data.size()); // a failed write is the output's: told by writeFileAtomically
        return true;
    });
}

namespace file_io_parts {

std::string temporaryFileName()
{
    // Seeded once per run; 64 random bits give the 16 hex digits, and a name already taken is
    // retried by the caller.
    static std::mt19937_64 random{std::random_device{}()};
    char name[40];
    (void)std::snprintf(name, sizeof name, ".skinpack-%016llx.tmp", static_cast<unsigned long long>(random()));
    return name;
}

} // namespace file_io_parts

} // namespace skinpack
