#include "system_library.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesProc)(DWORD directoryFlags);
typedef BOOL(WINAPI *SetDllDirectoryAProc)(LPCSTR pathName);

// Set once the search for libraries is restricted to the system folder.
static BOOL searchRestricted;

// Libraries that Windows loads into the installer by name while it runs:
// for the themes and composition of message boxes, for starting programs,
// for cryptography, user profiles and the shell's properties. Where the
// search cannot be restricted, they are loaded from the system folder first,
// so that a later load by name finds them loaded already. One name after
// another, an empty one last.
#define PRELOADED_LIBRARIES                                                                                            \
    "uxtheme.dll\0dwmapi.dll\0cryptbase.dll\0cryptsp.dll\0sspicli.dll\0version.dll\0userenv.dll\0profapi.dll\0"        \
    "propsys.dll\0apphelp.dll\0ntmarta.dll\0oleacc.dll\0"

// Windows 8 and later, and Vista and 7 with update KB2533623, have
// SetDefaultDllDirectories. It is looked up, not imported: an import that the
// system lacks would keep the installer from starting at all.
static SetDefaultDllDirectoriesProc FindSetDefaultDllDirectories(HMODULE kernel)
{
#ifdef ORVANTA_WITHOUT_DEFAULT_DLL_DIRECTORIES
    // Built to take the way of a system that lacks it, so that way is tried
    // on systems that have it.
    (void)kernel;
    return NULL;
#else
    return (SetDefaultDllDirectoriesProc)(void (*)(void))GetProcAddress(kernel, "SetDefaultDllDirectories");
#endif
}

void RestrictLibrarySearch(void)
{
    // KERNEL32 is loaded into every process; asking for its handle loads
    // nothing.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return;

    SetDefaultDllDirectoriesProc setDefaultDllDirectories = FindSetDefaultDllDirectories(kernel);
    if (setDefaultDllDirectories != NULL && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        searchRestricted = TRUE;
        return;
    }

    // The best older systems offer: the working folder leaves the search
    // (SetDllDirectoryA, from Windows XP SP1 on), and the libraries that
    // Windows is known to load later come from the system folder now. The
    // installer's own folder stays in the search for any other library.
    SetDllDirectoryAProc setDllDirectory =
        (SetDllDirectoryAProc)(void (*)(void))GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDllDirectory != NULL)
        setDllDirectory("");
    for (const char *name = PRELOADED_LIBRARIES; *name != '\0'; name += lstrlenA(name) + 1)
        LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(LPCSTR name)
{
    char path[MAX_PATH];
    // The result is the path's length, or, when it does not fit, the size it
    // would need.
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + (UINT)lstrlenA(name) >= MAX_PATH)
        return NULL;
    path[length] = '\\';
    lstrcpyA(path + length + 1, name);
    // Once the search is restricted, the library's own imports come from the
    // system folder anyway. Where it is not, the altered search path looks
    // for them in the library's folder, the system folder, before the
    // installer's.
    return LoadLibraryExA(path, NULL, searchRestricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}
