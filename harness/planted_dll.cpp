// A library as an attacker would plant it beside a downloaded installer, under
// the name of a system library: once loaded, its code runs in the installer.
// This one only records that it was loaded: it appends one line to the file
// named by ORVANTA_PLANTED_LOG (else C:\planted-dll.log),
//   <path of this library> loaded by <path of the program>
// It uses nothing but KERNEL32, which every process has loaded already, so
// that it loads wherever it is found.
#include <windows.h>

static void AppendLine(const char *line)
{
    char logPath[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ORVANTA_PLANTED_LOG", logPath, sizeof(logPath));
    if (length == 0 || length >= sizeof(logPath))
        lstrcpyA(logPath, "C:\\planted-dll.log");
    HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(log, line, (DWORD)lstrlenA(line), &written, NULL);
    CloseHandle(log);
}

extern "C" BOOL WINAPI PlantedDllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char line[2 * MAX_PATH + 32];
    char program[MAX_PATH];
    if (GetModuleFileNameA(self, line, MAX_PATH) == 0)
        lstrcpyA(line, "(this library)");
    if (GetModuleFileNameA(NULL, program, MAX_PATH) == 0)
        lstrcpyA(program, "(a program)");
    lstrcatA(line, " loaded by ");
    lstrcatA(line, program);
    lstrcatA(line, "\r\n");
    AppendLine(line);
    return TRUE;
}
