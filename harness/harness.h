// The harness of the end-to-end tests and the demo: checks in the manner of Wine's conformance
// tests, the message-box watcher, processes, files and the host's registry
// entry.
#ifndef HARNESS_H
#define HARNESS_H

#include <windows.h>

#include <stddef.h>

// The number of elements of an array. It does not compile for a pointer, which
// sizeof(a) / sizeof(a[0]) would silently divide.
template <typename T, size_t N> char (&DimofHelper(T (&array)[N]))[N];
#define dimof(array) (sizeof(DimofHelper(array)))

// ok(condition, format, ...): counts a check; prints the message on failure.
void Check(int condition, const char *file, int line, const char *format, ...) __attribute__((format(printf, 4, 5)));
#define ok(condition, ...) Check((condition) ? 1 : 0, __FILE__, __LINE__, __VA_ARGS__)
void SetTestContext(const char *context);
int CountFailures(void);
int CountChecks(void);

// The folder of this process's executable, without a trailing backslash.
void GetModuleFolder(char *folder);

// Milliseconds since `start`, a reading of QueryPerformanceCounter.
double MillisecondsSince(LARGE_INTEGER start);

// ---- Files ----

struct FileState
{
    int exists;
    DWORD size;
    unsigned long long hash; // FNV-1a of the bytes
};

unsigned long long HashBytes(const void *bytes, size_t size);
FileState ReadFileState(const char *path);
int WriteWholeFile(const char *path, const void *bytes, DWORD size);
int CreateFolders(const char *path); // like mkdir -p
void RemoveTree(const char *path);   // deletes a folder and everything below it
// "name,name" of the entries of a folder, sorted without regard to case.
void ListFolder(const char *folder, char *list, size_t size);

// ---- The message-box watcher ----

struct BoxRecord
{
    char caption[2 * MAX_PATH];
    char text[4096];
    char captionUtf8[4 * MAX_PATH]; // the caption and the text as the box holds them (in UTF-16), in UTF-8:
    char textUtf8[8192];            // every character, whatever the ANSI code page
    int hasIcon;
    DWORD shownTick;     // when it was read: 50 ms after it was found visible, or at once
    DWORD dismissedTick; // when OK was pressed
    double shownMs;      // when it was found visible, in ms from the program's start (performance counter)
    FileState target;    // the watched file at that moment
    char folder[1024];   // what the watched folder held at that moment
};

// What a watched program did: the boxes it showed, in order, and how it ended.
struct ProgramRun
{
    int started;
    int timedOut;
    DWORD processId; // while it ran: the parent id of the processes it started
    DWORD exitCode;
    DWORD startTick;
    DWORD exitTick;
    double elapsedMs; // from its start to its end (performance counter)
    int boxCount;
    BoxRecord boxes[8];
};

// How RunWatched starts a program.
struct ProgramStart
{
    const char *program;     // its path; NULL: the command line's first word
    const char *commandLine; // the whole command line, the program's quoted path first
    DWORD creationFlags;     // for CreateProcessA: CREATE_NEW_CONSOLE gives a console program a console of its
                             // own, as Explorer starts one
    const char *workingDir;  // NULL: this program's
    HANDLE output;           // where its stdout and stderr go (inheritable); NULL: where Windows sends them
    // The command line and the working folder in UTF-16, for names outside
    // the ANSI code page: when set, they are used instead of `commandLine`
    // and `workingDir` (CreateProcessW), and `program` is not.
    const WCHAR *commandLineW;
    const WCHAR *workingDirW;
};

// Called by RunWatched when it has found box number `index` (from 0) of the
// program's `process`, before the box is read and pressed.
typedef void (*BoxFoundProc)(HANDLE process, HWND box, int index, void *context);

// How RunWatched watches a program. All zero but the time limit: the way of
// the end-to-end tests, which give a box 50 ms to lay out its text before it
// is read, and wait for it to close after pressing OK.
struct Watch
{
    const char *file;      // its state is recorded with each box; NULL: none
    const char *folder;    // its entries are recorded with each box; NULL: none
    DWORD timeoutMs;       // then the program is ended and timedOut set
    DWORD pollMs;          // how often to look for a box; 0: every 10 ms (the program's end is noticed at once)
    int pressAtOnce;       // nonzero: read and press a box as soon as it is visible, and go on at once (for timing)
    BoxFoundProc boxFound; // NULL: none
    void *context;         // passed to boxFound
};

// Starts a program, presses OK on every message box it shows, recording each
// box and what `watch` asks for at that moment, and waits for it to end,
// `watch->timeoutMs` at most.
void RunWatched(const ProgramStart *start, const Watch *watch, ProgramRun *run);

// RunWatched for the executable `path`, started with no arguments in
// `workingDir` (NULL: this program's), the way of the end-to-end tests.
void RunWatchedExecutable(const char *path, const char *workingDir, const char *watchedFile, const char *watchedFolder,
                          DWORD timeoutMs, ProgramRun *run);

// Appends `argument` to the command line in `commandLine` (`size` bytes) in
// double quotes, after a space unless it comes first: how Explorer passes the
// files dropped on a program. Returns zero, leaving the command line as it
// was, when the argument holds a quote or does not fit.
int AppendQuotedArgument(char *commandLine, size_t size, const char *argument);
// The same in UTF-16; `size` in characters.
int AppendQuotedArgumentW(WCHAR *commandLine, size_t size, const WCHAR *argument);

// Prints what a run showed, one line per box, for a transcript.
void PrintRun(const ProgramRun *run);

// ---- The stand-in host ----

struct HostInstall
{
    char dir[MAX_PATH];        // the install directory
    char skins[MAX_PATH];      // its ov-skins folder
    char target[2 * MAX_PATH]; // where the skin is expected
    char log[MAX_PATH];        // the stand-in host's log
};

// What PrepareHostInstall lays out besides the install directory.
enum
{
    HOST_SKINS_FOLDER = 1,        // the ov-skins folder
    HOST_STAND_IN_EXECUTABLE = 2, // the stand-in host's executable, from this program's folder
};

// Lays out `dir` with what `parts` asks for and records `dir` in the
// registry. Returns nonzero when all of it was done.
int PrepareHostInstall(HostInstall *host, const char *dir, unsigned parts, const char *skinName);

// Starts the stand-in host from `installDir` in `mode` ("exit", "stay",
// "hung") and waits for its window. Returns nonzero when it is up.
int StartHostStandIn(const char *installDir, const char *mode);
// Ends every process whose executable is named `imageName`.
void EndProcessesNamed(const char *imageName);
// Ends every stand-in host, started by a test or by an installer.
void EndHostStandIns(void);
// Counts the processes named `imageName` that still run and that the process
// `parentId` started. Once that process has ended, a program it started
// either still runs, and is counted, or has ended.
int CountChildProcesses(DWORD parentId, const char *imageName);
// Counts the lines of `hostLog` that begin with `prefix` and copies the
// `index`th of them (from 0) into `line` when it is not NULL.
int FindLogLines(const char *logPath, const char *prefix, int index, char *line, size_t size);

// ---- The host's registry entry ----

// The host is a 32-bit program: its set-up writes its key into the 32-bit
// view of the registry, which on 64-bit Windows is stored under
// HKLM\Software\Wow6432Node. These write there (KEY_WOW64_32KEY), whatever
// Windows runs this program; 32-bit Windows has only the one view.
void DeleteHostKey(void); // from both views
int SetInstallDirValue(DWORD type, const void *data, DWORD size);
int SetInstallDir(const char *installDir); // REG_SZ with its terminator
int CreateHostKeyWithoutValue(void);
// The same value in another view: KEY_WOW64_32KEY or KEY_WOW64_64KEY.
int SetInstallDirInView(REGSAM view, const char *installDir);
// Nonzero when the host's key stands in `view`.
int HostKeyExistsInView(REGSAM view);

// ---- The system ----

// Nonzero when this 32-bit program runs on 64-bit Windows (WoW64).
int IsRunningUnderWow64(void);
// `name` under the folder that the system gives 32-bit programs for their
// installation: "C:\Program Files" on 32-bit Windows, "C:\Program Files
// (x86)" on 64-bit Windows.
void ProgramFilesPath(char *path, const char *name);

#endif
