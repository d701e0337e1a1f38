// Starts skinpack.exe as Explorer starts a console program that files were
// dropped on: a console of its own (CREATE_NEW_CONSOLE), each file as a
// quoted argument, a working folder of Explorer's choosing. Presses OK on each
// message box it shows and prints what a user saw, for a test script to
// check: each box's caption, whether it has an icon, its text (in UTF-8,
// every character as the box holds it),
// whether the program still had a console while the box showed, and the exit
// status.
//
// Usage: skinpack_drop [--output FILE] SKINPACK_EXE WORKING_DIR [FILE...]
//   --output FILE  its stdout and stderr go to FILE instead of its console,
//                  as when a program that reads its output starts it
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "harness.h"

// How long skinpack may take before it counts as hung.
static const DWORD runTimeoutMs = 60000;

// What became of the program's console by the time each box showed, and how
// many console windows stood on the screen then.
static char consoleStates[sizeof(ProgramRun::boxes) / sizeof(BoxRecord)][64];
static int consoleWindows[sizeof(ProgramRun::boxes) / sizeof(BoxRecord)];

// Counts the visible console windows: Windows' (ConsoleWindowClass) and
// Wine's (WineConsoleClass, which Wine shows with the null graphics driver
// too). This driver, started from a Unix shell, has none of its own.
static BOOL CALLBACK CountConsoleWindowProc(HWND window, LPARAM count)
{
    char className[64] = "";
    if (IsWindowVisible(window) && GetClassNameA(window, className, sizeof(className)) &&
        (!strcmp(className, "ConsoleWindowClass") || !strcmp(className, "WineConsoleClass")))
        ++*(int *)count;
    return TRUE;
}

// Looks, while a box shows, for the console the program was started with:
// this driver lets go of its own console and asks to attach to the
// program's. Windows refuses with ERROR_INVALID_HANDLE when the program has
// none (it has let go of it, and its window has closed, since it was the
// only process attached).
static void CheckConsoleProc(HANDLE process, HWND box, int index, void *context)
{
    (void)box;
    (void)context;
    char *state = consoleStates[index];
    EnumWindows(CountConsoleWindowProc, (LPARAM)&consoleWindows[index]);
    FreeConsole();
    SetLastError(0xdeadbeef);
    if (AttachConsole(GetProcessId(process)))
    {
        (void)snprintf(state, sizeof(consoleStates[0]), "kept");
        FreeConsole();
    }
    else if (GetLastError() == ERROR_INVALID_HANDLE)
        (void)snprintf(state, sizeof(consoleStates[0]), "none");
    else
        (void)snprintf(state, sizeof(consoleStates[0]), "unknown (AttachConsole: error %lu)", GetLastError());
}

int main()
{
    // The box text goes out byte for byte: no \r before each \n.
    _setmode(_fileno(stdout), _O_BINARY);
    (void)setvbuf(stdout, NULL, _IONBF, 0);
    // The arguments as Windows has them, in UTF-16: files in folders named
    // outside the ANSI code page reach skinpack as they are.
    int argc = 0;
    WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL)
        return 1;
    int first = 1;
    const WCHAR *outputFile = NULL;
    if (argc > 2 && !wcscmp(argv[1], L"--output"))
    {
        outputFile = argv[2];
        first = 3;
    }
    if (argc - first < 2)
    {
        printf("usage: skinpack_drop [--output FILE] SKINPACK_EXE WORKING_DIR [FILE...]\n");
        return 2;
    }
    static WCHAR commandLine[32768] = L"";
    for (int i = first; i < argc; i++)
    {
        if (i == first + 1)
            continue; // the working folder
        if (!AppendQuotedArgumentW(commandLine, dimof(commandLine), argv[i]))
        {
            printf("cannot pass argument %d in a command line\n", i);
            return 1;
        }
    }

    HANDLE output = NULL;
    if (outputFile != NULL)
    {
        SECURITY_ATTRIBUTES inherited = {sizeof(inherited), NULL, TRUE};
        output = CreateFileW(outputFile, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
        if (output == INVALID_HANDLE_VALUE)
        {
            printf("cannot create the output file: error %lu\n", GetLastError());
            return 1;
        }
    }
    ProgramStart start = {NULL, "", CREATE_NEW_CONSOLE, NULL, output, commandLine, argv[first + 1]};
    Watch watch = {NULL, NULL, runTimeoutMs, 0, 0, CheckConsoleProc, NULL};
    ProgramRun run;
    RunWatched(&start, &watch, &run);
    if (output != NULL)
        CloseHandle(output);
    if (!run.started)
        return 1;

    printf("boxes: %d\n", run.boxCount);
    for (int i = 0; i < run.boxCount; i++)
    {
        const BoxRecord *box = &run.boxes[i];
        printf("box %d caption: %s\n", i + 1, box->captionUtf8);
        printf("box %d icon: %s\n", i + 1, box->hasIcon ? "shown" : "none");
        printf("box %d console: %s\n", i + 1, consoleStates[i]);
        printf("box %d console windows: %d\n", i + 1, consoleWindows[i]);
        printf("box %d text:\n%s\nbox %d end\n", i + 1, box->textUtf8, i + 1);
    }
    if (run.timedOut)
        printf("still running after %lu ms: ended\n", runTimeoutMs);
    printf("exit status: %lu\n", run.exitCode);
    return 0;
}
