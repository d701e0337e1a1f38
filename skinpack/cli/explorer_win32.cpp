/*
 * Tells whether Explorer started this console program, lets go of its console, makes paths full
 * and shows the drop's message box, all through Win32 calls. Text crosses to the wide API through
 * pathOf and comes back through narrowOf.
 */
#include "explorer_win32.h"

#include <windows.h>

#include <iterator>
#include <vector>

#include "file_io.h"

namespace skinpack {

bool startedFromExplorer()
{
    // Room for two: one more than this process tells a shared console.
    DWORD processes[2];
    // GetConsoleProcessList returns 0 without a console, and the full count when the array is too
    // small, so only a return of 1 means this process is alone on its console.
    if (GetConsoleProcessList(processes, static_cast<DWORD>(std::size(processes))) != 1)
        return false;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return error != NULL && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode) != 0;
}

void closeOwnConsole()
{
    (void)FreeConsole();
}

std::string fullPath(const std::string &path)
{
    const std::wstring wide = pathOf(path).native();
    // The first call asks for the size, terminating null included. A length at or above it from
    // the second call means the result no longer fits, and the path then comes back as given.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
    if (needed == 0)
        return path;
    std::vector<wchar_t> full(needed);
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), NULL);
    if (length == 0 || length >= needed)
        return path;
    return narrowOf(std::filesystem::path(std::wstring(full.data(), length)));
}

bool showDropBox(const DropBox &box)
{
    const UINT icon = box.icon == DropIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    // MessageBoxW returns 0 only when no box could be shown.
    return MessageBoxW(NULL, pathOf(box.text).c_str(), L"skinpack", MB_OK | icon | MB_SETFOREGROUND) != 0;
}

} // namespace skinpack
