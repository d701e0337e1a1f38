// Reading inputs and writing outputs atomically.
#ifndef SKINPACK_FILE_IO_H
#define SKINPACK_FILE_IO_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skinpack {

// What went wrong with a file, as the command line tells it: the file, as it
// was named to the program, and why ("skinpack: <file>: <words>").
struct FileProblem
{
    std::string file;
    std::string words;
};

// Paths as the program has them (its arguments, the C runtime's calls) to
// std::filesystem's and back. On Windows those are in the ANSI code page,
// which std::filesystem does not use for narrow strings (it reads them as
// Latin-1 and writes UTF-8); elsewhere they are bytes, taken as they are.
std::filesystem::path pathOf(const std::string &narrow);
std::string narrowOf(const std::filesystem::path &path);

// A regular file of at most a given size, read from start to end.
class InputFile
{
  public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    // The problem when it cannot be opened (a file larger than `maxSize` is
    // not read at all).
    std::optional<FileProblem> open(const std::string &path, std::uint64_t maxSize);
    std::uint64_t size() const
    {
        return size_;
    }
    // Reads the next bytes, `capacity` at most; returns how many were read,
    // 0 at the end of the file or on a read error.
    std::size_t read(std::uint8_t *buffer, std::size_t capacity);
    // True when a read failed.
    bool failed() const
    {
        return failed_;
    }
    // True when every byte was read, no read failed, and the file did not
    // grow or shrink since it was opened.
    bool readWhole();

  private:
    std::FILE *file_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t read_ = 0;
    bool failed_ = false;
};

// Reads a whole regular file of at most `maxSize` bytes into `out`.
std::optional<FileProblem> readFile(const std::string &path, std::uint64_t maxSize, std::vector<std::uint8_t> &out);

// The file being written by writeFileAtomically.
class OutputFile
{
  public:
    explicit OutputFile(std::FILE *file) : file_(file)
    {
    }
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

  private:
    std::FILE *file_;
    bool failed_ = false;
};

// Writes what `produce` writes to `path` through a temporary file in the same
// folder, then renames it into place: no partial file is ever left at `path`,
// and the temporary file is removed on any failure. The result is
// executable. Returns the problem: the one `produce` returns (about any file:
// an input it read from, say), or one about `path` (it could not be
// created, written or renamed into place).
std::optional<FileProblem> writeFileAtomically(
    const std::string &path, const std::function<std::optional<FileProblem>(OutputFile &out)> &produce);
std::optional<FileProblem> writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data);

} // namespace skinpack

#endif
