// Interrupts skinpack.exe while it writes an installer, as a user or the
// system would: Ctrl-C or Ctrl-Break on its console, or TerminateProcess
// (the end no program can catch). Prints what happened, for a test script to
// check the output folder afterwards.
//
// Usage: skinpack_interrupt HOW PERCENT SKINPACK_EXE OUTPUT_DIR SKIN
//   HOW      ctrl-c, ctrl-break or terminate
//   PERCENT  interrupt once its temporary file in OUTPUT_DIR holds that much
//            of the skin's size (0: as soon as the file is there)
// Prints "interrupted at <bytes> of <skin size> bytes" and "exit code: <n>",
// or "not interrupted: ..." when it ended or never began to write.
//
// Console control events need a console of the system's own: started from a
// Unix shell, Wine gives the program none (GenerateConsoleCtrlEvent fails
// with ERROR_INVALID_ACCESS). So the driver starts itself again in a new
// console (as Explorer starts a console program), which runs skinpack, and
// passes its report on.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"

// How long skinpack may take before the driver gives up on it.
static const DWORD runTimeoutMs = 120000;

// The size of the temporary file skinpack writes in `folder`, or -1 when
// there is none.
static long long TemporaryFileSize(const char *folder)
{
    char pattern[MAX_PATH];
    (void)snprintf(pattern, sizeof(pattern), "%s\\.skinpack-*.tmp", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(search);
    return ((long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
}

// This program's answer to a console control event: handled, so that it goes
// on watching.
static BOOL WINAPI LetPass(DWORD event)
{
    (void)event;
    return TRUE;
}

// Runs this program again with `args` in a console of its own, its stdout
// into this one's; returns its exit code.
static int RunInOwnConsole(int argc, char **argv)
{
    char self[MAX_PATH];
    char commandLine[8 * MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof(self));
    if (!AppendQuotedArgument(commandLine, sizeof(commandLine), self) ||
        !AppendQuotedArgument(commandLine, sizeof(commandLine), "--in-own-console"))
        return 1;
    for (int i = 1; i < argc; i++)
        if (!AppendQuotedArgument(commandLine, sizeof(commandLine), argv[i]))
        {
            printf("cannot pass \"%s\" in a command line\n", argv[i]);
            return 1;
        }
    HANDLE output;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &output, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    {
        printf("cannot pass on this program's output: error %lu\n", GetLastError());
        return 1;
    }
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(self, commandLine, NULL, NULL, TRUE, CREATE_NEW_CONSOLE, NULL, NULL, &startup, &process))
    {
        printf("cannot start this program in a console of its own: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(output);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, 2 * runTimeoutMs) != WAIT_OBJECT_0)
    {
        printf("the driver in its own console did not end\n");
        TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)exitCode;
}

int main(int argc, char **argv)
{
    (void)setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2 || strcmp(argv[1], "--in-own-console") != 0)
        return RunInOwnConsole(argc, argv);
    argv++;
    argc--;
    if (argc != 6)
    {
        printf("usage: skinpack_interrupt ctrl-c|ctrl-break|terminate PERCENT SKINPACK_EXE OUTPUT_DIR SKIN\n");
        return 2;
    }
    const char *how = argv[1];
    const long percent = strtol(argv[2], NULL, 10);
    const char *folder = argv[4];
    if (strcmp(how, "ctrl-c") != 0 && strcmp(how, "ctrl-break") != 0 && strcmp(how, "terminate") != 0)
    {
        printf("unknown way to interrupt: %s\n", how);
        return 2;
    }
    WIN32_FILE_ATTRIBUTE_DATA skin;
    if (!GetFileAttributesExA(argv[5], GetFileExInfoStandard, &skin))
    {
        printf("cannot read the size of %s: error %lu\n", argv[5], GetLastError());
        return 1;
    }
    const long long skinSize = ((long long)skin.nFileSizeHigh << 32) | skin.nFileSizeLow;
    const long long interruptAt = skinSize * percent / 100;

    char commandLine[4 * MAX_PATH] = "";
    const char *args[] = {argv[3], "-o", folder, argv[5]};
    for (size_t i = 0; i < dimof(args); i++)
        if (!AppendQuotedArgument(commandLine, sizeof(commandLine), args[i]))
        {
            printf("cannot pass \"%s\" in a command line\n", args[i]);
            return 1;
        }
    // Ctrl-C and Ctrl-Break go to every process of the console, this one
    // too, which lets them pass (Wine sends no event to a process group of
    // its own: ERROR_INVALID_HANDLE); TerminateProcess to the process.
    const DWORD flags = 0;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[3], commandLine, NULL, NULL, FALSE, flags, NULL, NULL, &startup, &process))
    {
        printf("cannot start %s: error %lu\n", argv[3], GetLastError());
        return 1;
    }
    // skinpack handles the events as it was when it started; this process
    // lets them pass from now on.
    SetConsoleCtrlHandler(LetPass, TRUE);

    const DWORD start = GetTickCount();
    long long size = -1;
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && GetTickCount() - start < runTimeoutMs)
    {
        size = TemporaryFileSize(folder);
        if (size >= 0 && size >= interruptAt)
            break;
        Sleep(1);
    }
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT || size < 0)
    {
        printf("not interrupted: it ended (or wrote no temporary file) after %lu ms\n", GetTickCount() - start);
        TerminateProcess(process.hProcess, 99);
        return 1;
    }

    BOOL sent;
    if (strcmp(how, "terminate") == 0)
        sent = TerminateProcess(process.hProcess, 9);
    else if (strcmp(how, "ctrl-c") == 0)
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    else
        sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    if (!sent)
    {
        printf("cannot interrupt it (%s): error %lu\n", how, GetLastError());
        TerminateProcess(process.hProcess, 99);
        return 1;
    }
    if (WaitForSingleObject(process.hProcess, runTimeoutMs) != WAIT_OBJECT_0)
    {
        printf("still running %lu ms after %s\n", runTimeoutMs, how);
        TerminateProcess(process.hProcess, 99);
        return 1;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    printf("interrupted at %lld of %lld bytes\n", size, skinSize);
    printf("exit code: 0x%lx\n", exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
