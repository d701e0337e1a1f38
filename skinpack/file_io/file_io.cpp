#include "file_io.h"

#include <cstdio>
#include <random>

#include "file_io_parts.h"
#include "pack.h"

namespace skinpack {

const char kChooseAnotherFolder[] = "choose another folder with -o";

std::string reasonOf(const std::error_code &error)
{
    static const struct
    {
        std::errc condition;
        const char *reason;
    } known[] = {
        {std::errc::no_space_on_device, "the disk is full"},
        {std::errc::permission_denied, "permission denied"},
        {std::errc::operation_not_permitted, "permission denied"},
        {std::errc::read_only_file_system, "the disk is read-only"},
        {std::errc::no_such_file_or_directory, "it is not there"},
        {std::errc::is_a_directory, "a folder of that name is in the way"},
        {std::errc::directory_not_empty, "a folder of that name is in the way"},
        {std::errc::not_a_directory, "a file stands where a folder should be"},
        {std::errc::filename_too_long, "the path is too long"},
        {std::errc::io_error, "the disk reported an error"},
        {std::errc::device_or_resource_busy, "it is in use by another program"},
        {std::errc::text_file_busy, "it is in use by another program"},
    };
    for (const auto &k : known)
        if (error == k.condition)
            return k.reason;
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return "your disk quota is used up";
#endif
    std::string text = error.message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool isTemporaryFileName(const std::string &name)
{
    static const char prefix[] = ".skinpack-";
    static const char suffix[] = ".tmp";
    const std::size_t digits = 16;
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
    std::uint8_t probe = 0;
    return handle_ != kNoHandle && !failed_ && read_ == size_ && read(&probe, 1) == 0 && !failed_ &&
           unchangedSinceOpened();
}

bool OutputFile::fail(const std::error_code &error)
{
    if (!failed_)
    {
        failed_ = true;
        outOfSpace_ = file_io_parts::isOutOfSpace(error);
        failure_ = reasonOf(error);
    }
    return false;
}

std::optional<FileProblem> readFile(const std::string &path, std::uint64_t maxSize, std::vector<std::uint8_t> &out)
{
    InputFile in;
    if (auto problem = in.open(path, maxSize))
        return problem;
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
        return FileProblem{path, "it changed while it was read, or could not be read to its end: run skinpack again"};
    return std::nullopt;
}

std::optional<FileProblem> writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data)
{
    return writeFileAtomically(path, data.size(), [&data](OutputFile &out) -> std::optional<FileProblem> {
        (void)out.write(data.data(), data.size()); // a failed write is the output's: told by writeFileAtomically
        return std::nullopt;
    });
}

namespace file_io_parts {

std::string temporaryFileName()
{
    static std::mt19937_64 random{std::random_device{}()};
    char name[40];
    (void)std::snprintf(name, sizeof name, ".skinpack-%016llx.tmp", static_cast<unsigned long long>(random()));
    return name;
}

bool isOutOfSpace(const std::error_code &error)
{
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return true;
#endif
    return error == std::errc::no_space_on_device;
}

FileProblem cannotCreate(const std::string &path, const std::error_code &error)
{
    return FileProblem{path,
                       "cannot write into its folder: " + reasonOf(error) + ": " + std::string(kChooseAnotherFolder)};
}

FileProblem cannotWrite(const std::string &path, const std::string &reason, bool outOfSpace, std::uint64_t size)
{
    if (outOfSpace)
        return FileProblem{path, "cannot write it: " + reason +
                                     (size != 0 ? " (the installer takes " + sizeInWords(size) + ")" : "") +
                                     ": free some space there, or " + kChooseAnotherFolder};
    return FileProblem{path, "cannot write it: " + reason + ": " + kChooseAnotherFolder};
}

FileProblem cannotPutInPlace(const std::string &path, const std::error_code &error)
{
    std::string advice = kChooseAnotherFolder;
    if (error == std::errc::is_a_directory || error == std::errc::directory_not_empty)
        advice = "move that folder away, or " + advice;
    else if (error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy)
        advice = "close the program that has it open, or " + advice;
    return FileProblem{path, "cannot put it in place: " + reasonOf(error) + ": " + advice};
}

} // namespace file_io_parts

} // namespace skinpack
