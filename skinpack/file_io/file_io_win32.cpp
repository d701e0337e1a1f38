// file_io on Windows.
#include "file_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <io.h>
#include <iterator>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX // std::min below
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "file_io_parts.h"

namespace fs = std::filesystem;

namespace skinpack {

using namespace file_io_parts;

fs::path pathOf(const std::string &narrow)
{
    if (narrow.empty())
        return fs::path();
    const int size = static_cast<int>(narrow.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, narrow.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length == 0 || MultiByteToWideChar(CP_UTF8, 0, narrow.data(), size, wide.data(), length) != length)
        return fs::path(narrow);
    return fs::path(wide);
}

std::string narrowOf(const fs::path &path)
{
    const std::wstring &wide = path.native();
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (length == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr) != length)
        return path.string();
    return narrow;
}

namespace {

HANDLE handleOf(FileHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A Windows error as the condition the words know it by.
std::error_code errorOf(DWORD error)
{
    switch (error)
    {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    default:
        return std::error_code(static_cast<int>(error), std::system_category());
    }
}

std::error_code lastError()
{
    return errorOf(GetLastError());
}

std::uint64_t timeOf(const FILETIME &time)
{
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// SetFileInformationByHandle, looked up where the program runs: Windows
// before Vista has none (then temporary files are named from the start).
using SetFileInformation = BOOL(WINAPI *)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

SetFileInformation setFileInformation()
{
    static const SetFileInformation set = [] {
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel == nullptr ? nullptr
                                 : reinterpret_cast<SetFileInformation>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(kernel, "SetFileInformationByHandle")));
    }();
    return set;
}

// Marks an open file for deletion when its last handle closes, or clears the
// mark.
bool markForDeletion(HANDLE file, bool deleteIt)
{
    const SetFileInformation set = setFileInformation();
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return set != nullptr && set(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames an open file to the full path `to`, replacing a file there.
bool renameOpenFile(HANDLE file, const std::wstring &to)
{
    const SetFileInformation set = setFileInformation();
    if (set == nullptr)
        return false;
    // The name as the system's own calls take it: "\??\C:\...".
    const std::wstring name = L"\\??\\" + to;
    std::vector<std::uint8_t> info(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(info.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
    return set(file, FileRenameInfo, info.data(), static_cast<DWORD>(info.size())) != 0;
}

std::wstring fullPathOf(const fs::path &path)
{
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path.native() : full.native();
}

// "Q:" when `path` starts with the letter of a drive that is not there (a
// USB stick unplugged); empty else.
std::string missingDrive(const fs::path &path)
{
    const std::wstring &text = path.native();
    if (text.size() < 2 || text[1] != L':' ||
        !((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')))
        return std::string();
    const wchar_t root[] = {text[0], L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR)
        return std::string();
    return std::string(1, static_cast<char>(text[0] >= L'a' ? text[0] - L'a' + L'A' : text[0])) + ":";
}

// The part of `path` that Windows takes for a device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, also with an extension or trailing spaces:
// "con.txt"), as it is written; empty when none.
std::string deviceNameIn(const fs::path &path)
{
    static const wchar_t *const devices[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4",
                                             L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                             L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const fs::path &part : path.relative_path())
    {
        std::wstring base = part.native().substr(0, part.native().find(L'.'));
        while (!base.empty() && base.back() == L' ')
            base.pop_back();
        for (wchar_t &c : base)
            if (c >= L'a' && c <= L'z')
                c = static_cast<wchar_t>(c - L'a' + L'A');
        for (const wchar_t *device : devices)
            if (base == device)
                return narrowOf(part);
    }
    return std::string();
}

// Why the complete file could not be put in place as `target` (`error`
// from the rename): Windows says "access denied" for a folder in the way
// and for a file in use alike, which are told apart here.
std::error_code whyNotInPlace(const fs::path &target, DWORD error)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::make_error_code(std::errc::is_a_directory);
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    {
        // A file that may be replaced, but that a program holds open sharing
        // nothing (it cannot be opened to be deleted) or runs (its image
        // cannot be opened to be written): an installer still open, say.
        for (const DWORD access : {static_cast<DWORD>(DELETE), static_cast<DWORD>(GENERIC_WRITE)})
        {
            const HANDLE h = CreateFileW(target.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
                return std::make_error_code(std::errc::text_file_busy);
            if (h != INVALID_HANDLE_VALUE)
                (void)CloseHandle(h);
        }
    }
    return errorOf(error);
}

// ---- Interrupts ----
//
// Ctrl-C, Ctrl-Break and a closed console end the program, with the status
// Windows gives an interrupted program (STATUS_CONTROL_C_EXIT; Wine's own
// handler would end it with 0, which a script takes for success), by the
// handler that handleInterrupts() installs. A file marked for deletion goes
// with the process; the handler waits for a rename under way, and removes a
// temporary file that has no mark.

// Held while a file is renamed, and by the handler until the process ends.
CRITICAL_SECTION &renaming()
{
    static struct Lock
    {
        Lock()
        {
            InitializeCriticalSection(&section);
        }
        CRITICAL_SECTION section;
    } lock;
    return lock.section;
}

wchar_t unmarkedFile[32768]; // empty: none

BOOL WINAPI removeUnmarkedFileAndEnd(DWORD)
{
    // Never left: the process ends.
    EnterCriticalSection(&renaming());
    if (unmarkedFile[0] != L'\0')
        (void)DeleteFileW(unmarkedFile);
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// The unmarked temporary file an interrupt removes, until forgotten.
void rememberUnmarked(const std::wstring &path)
{
    EnterCriticalSection(&renaming());
    const std::size_t length = std::min(path.size(), std::size(unmarkedFile) - 1);
    std::wmemcpy(unmarkedFile, path.data(), length);
    unmarkedFile[length] = L'\0';
    LeaveCriticalSection(&renaming());
}

void forgetUnmarked()
{
    EnterCriticalSection(&renaming());
    unmarkedFile[0] = L'\0';
    LeaveCriticalSection(&renaming());
}

// ---- Leftovers ----

// Removes a leftover temporary file that no program holds open (the open
// asks to share nothing) and that was last written kStaleAfter ago or more.
bool removeIfStale(const fs::path &file)
{
    const HANDLE h = CreateFileW(file.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t staleAfter = std::uint64_t{10000000} * std::chrono::seconds(kStaleAfter).count();
    const bool stale = GetFileInformationByHandle(h, &info) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       timeOf(now) >= timeOf(info.ftLastWriteTime) + staleAfter;
    const bool marked = stale && markForDeletion(h, true);
    (void)CloseHandle(h);
    return marked || (stale && DeleteFileW(file.c_str()) != 0);
}

std::size_t removeStaleIn(const fs::path &folder)
{
    std::size_t removed = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder / L".skinpack-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
    {
        const std::string name = narrowOf(fs::path(found.cFileName));
        if (isTemporaryFileName(name) && removeIfStale(folder / found.cFileName))
            ++removed;
    } while (FindNextFileW(search, &found) != 0);
    (void)FindClose(search);
    return removed;
}

} // namespace

void handleInterrupts()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    (void)renaming(); // made before the handler can need it
    (void)SetConsoleCtrlHandler(removeUnmarkedFileAndEnd, TRUE);
}

void keepStandardStreamsOpen()
{
}

bool writeText(std::FILE *stream, const std::string &text)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &mode) == 0)
    {
        // At once, stderr too: lines to stdout and stderr in one file stay
        // in the order they were written.
        const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        return std::fflush(stream) == 0 && written;
    }
    // A console shows characters, not bytes in its code page: any name
    // shows, whatever the code page.
    (void)std::fflush(stream);
    const std::wstring wide = pathOf(text).native();
    DWORD written = 0;
    return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0 &&
           written == wide.size();
}

namespace file_io_parts {

std::optional<FileFailure> unreachableFolder(const fs::path &folder)
{
    const std::string drive = missingDrive(folder);
    if (!drive.empty())
        return FileFailure::naming(FileFailure::Kind::NoDrive, drive);
    const std::string device = deviceNameIn(folder);
    if (!device.empty())
        return FileFailure::naming(FileFailure::Kind::DeviceName, device);
    return std::nullopt;
}

} // namespace file_io_parts

std::size_t removeStaleTemporaryFiles(const std::string &folder)
{
    return removeStaleIn(pathOf(folder));
}

// ---- Reading ----

InputFile::~InputFile()
{
    if (handle_ != kNoHandle)
        (void)CloseHandle(handleOf(handle_)); // read only: nothing to lose
}

std::optional<FileFailure> InputFile::open(const std::string &path, std::uint64_t maxSize)
{
    using Kind = FileFailure::Kind;
    const fs::path where = pathOf(path);
    const DWORD attributes = GetFileAttributesW(where.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const std::error_code error = lastError();
        const std::string drive = missingDrive(where);
        if (!drive.empty())
            return FileFailure::naming(Kind::NoDrive, drive);
        if (error == std::errc::no_such_file_or_directory)
            return FileFailure(Kind::NotThere, error);
        return FileFailure(Kind::Unreadable, error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileFailure(Kind::Folder);
    const HANDLE h = CreateFileW(where.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FileFailure(Kind::Unreadable, lastError());
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(h) != FILE_TYPE_DISK || GetFileInformationByHandle(h, &info) == 0)
    {
        (void)CloseHandle(h);
        return FileFailure(Kind::NotRegularFile);
    }
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > maxSize)
    {
        (void)CloseHandle(h);
        return FileFailure::tooLarge(size, maxSize);
    }
    handle_ = reinterpret_cast<FileHandle>(h);
    size_ = size;
    stamp_[0] = timeOf(info.ftLastWriteTime);
    stamp_[1] = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return std::nullopt;
}

std::size_t InputFile::read(std::uint8_t *buffer, std::size_t capacity)
{
    if (handle_ == kNoHandle || capacity == 0)
        return 0;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
    if (ReadFile(handleOf(handle_), buffer, want, &got, nullptr) == 0)
    {
        failed_ = true;
        readError_ = lastError();
        return 0;
    }
    read_ += got;
    return got;
}

bool InputFile::readAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count)
{
    while (count != 0)
    {
        if (handle_ == kNoHandle)
            return false;
        // At the offset given; where read() stands does not matter here.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, std::size_t{1} << 30));
        if (ReadFile(handleOf(handle_), buffer, want, &got, &at) == 0)
        {
            if (GetLastError() == ERROR_HANDLE_EOF)
                return false; // it ended before them: it shrank
            failed_ = true;
            readError_ = lastError();
            return false;
        }
        if (got == 0)
            return false;
        buffer += got;
        count -= got;
        offset += got;
    }
    return true;
}

bool InputFile::unchangedSinceOpened() const
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (handle_ == kNoHandle || GetFileInformationByHandle(handleOf(handle_), &info) == 0)
        return false;
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return size == size_ && timeOf(info.ftLastWriteTime) == stamp_[0] &&
           ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == stamp_[1];
}

// ---- Writing ----

bool OutputFile::write(const std::uint8_t *data, std::size_t size)
{
    while (!failed_ && size != 0)
    {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
        if (WriteFile(handleOf(handle_), data, want, &written, nullptr) == 0)
            return fail(lastError());
        // A write that puts nothing out though it succeeds: the disk is full.
        if (written == 0)
        {
            SetLastError(ERROR_DISK_FULL);
            return fail(lastError());
        }
        data += written;
        size -= written;
    }
    return !failed_;
}

bool OutputFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    LARGE_INTEGER end;
    end.QuadPart = 0;
    if (failed_)
        return false;
    if (SetFilePointerEx(handleOf(handle_), at, nullptr, FILE_BEGIN) == 0)
        return fail(lastError());
    const bool written = write(data, size);
    if (SetFilePointerEx(handleOf(handle_), end, nullptr, FILE_END) == 0)
        return fail(lastError());
    return written;
}

// ---- Copying file to file ----

// Windows copies whole files only (CopyFileEx), not bytes of one into another
// that is open: the caller writes the bytes it read, in the one pass that
// sums them.
struct FileCopy::Running
{
};

FileCopy::FileCopy() = default;

FileCopy::~FileCopy() = default;

bool FileCopy::start(const InputFile & /*in*/, std::uint64_t /*size*/, OutputFile & /*out*/)
{
    return false;
}

CopiedBytes FileCopy::next(std::uint8_t *buffer, std::uint8_t * /*scratch*/, std::size_t /*capacity*/)
{
    return {buffer, 0};
}

bool FileCopy::finish(std::vector<std::uint8_t> & /*buffer*/)
{
    return true;
}

// ---- Writing whole or not at all ----

std::optional<FileFailure> writeFileAtomically(const std::string &path,
                                               const std::function<bool(OutputFile &out)> &produce,
                                               TemporaryFile temporary, FileMode /*mode*/)
{
    // Windows runs a file by its name, not by a mode: one is like another.
    using Kind = FileFailure::Kind;
    const fs::path target = pathOf(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    (void)removeStaleIn(folder);

    HANDLE h = INVALID_HANDLE_VALUE;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt)
    {
        temp = folder / pathOf(temporaryFileName());
        h = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return FileFailure(Kind::CannotCreate, lastError());
    }
    if (h == INVALID_HANDLE_VALUE)
        return FileFailure(Kind::CannotCreate, std::make_error_code(std::errc::file_exists));
    // Gone with the process from here on, however it ends; where the mark
    // cannot be set, an interrupt removes the file.
    const bool marked = temporary == TemporaryFile::UnnamedWhereTheSystemAllows && markForDeletion(h, true);
    if (!marked)
        rememberUnmarked(fullPathOf(temp));

    OutputFile out(reinterpret_cast<FileHandle>(h));
    const bool produced = produce(out);
    if (!produced || out.failed())
    {
        (void)CloseHandle(h);
        if (!marked)
        {
            (void)DeleteFileW(temp.c_str());
            forgetUnmarked();
        }
        if (!produced)
            return std::nullopt;
        return FileFailure(Kind::CannotWrite, out.failure());
    }

    // An interrupt now waits until the file is in place. The mark is
    // cleared first, else the file would go when its handle closes.
    EnterCriticalSection(&renaming());
    std::optional<std::error_code> error;
    bool inPlace = false;
    if (marked)
    {
        if (markForDeletion(h, false))
            inPlace = renameOpenFile(h, fullPathOf(target));
        else
            error = lastError();
    }
    (void)CloseHandle(h);
    if (!inPlace && !error && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
        error = whyNotInPlace(target, GetLastError());
    if (error)
        (void)DeleteFileW(temp.c_str());
    unmarkedFile[0] = L'\0';
    LeaveCriticalSection(&renaming());
    if (error)
        return FileFailure(Kind::CannotPutInPlace, *error);
    return std::nullopt;
}

} // namespace skinpack
