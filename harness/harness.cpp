#include "harness.h"

#include <tlhelp32.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Counts every Check call since the process started, passed or failed.
static int checks;
static int failures;
// Prefix for failure messages, set by SetTestContext and cut to 255 characters; an empty context
// prints no prefix and no ": ".
static char context[256];

// A printf-like function rather than a parameter pack, so that the compiler
// checks every message's format against its arguments.
void Check(int condition, const char *file, int line, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    checks++;
    if (condition)
        return;
    failures++;
    const char *base = strrchr(file, '/');
    // Only the part after the last '/' is kept, so a path written with backslashes is printed
    // whole.
    printf("%s:%d: Test failed: %s%s", base ? base + 1 : file, line, context, context[0] ? ": " : "");
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    (void)fflush(stdout);
}

void SetTestContext(const char *text)
{
    (void)snprintf(context, sizeof(context), "%s", text);
}

int CountFailures(void)
{
    return failures;
}

int CountChecks(void)
{
    return checks;
}

void GetModuleFolder(char *folder)
{
    DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
    while (length > 0 && folder[length - 1] != '\\')
        length--;
    // Cuts the path at its last backslash: "C:\x\a.exe" becomes "C:\x". With no backslash, or when
    // GetModuleFileNameA fails and returns 0, the result is empty. The folder buffer must hold
    // MAX_PATH characters.
    folder[length > 0 ? length - 1 : 0] = '\0';
}

// ---- Files ----

unsigned long long HashBytes(const void *bytes, size_t size)
{
    // 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the prime.
    // ReadFileState runs the same loop, so a file's hash equals HashBytes over its contents.
    unsigned long long hash = 14695981039346656037ull;
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

FileState ReadFileState(const char *path)
{
    // A missing file reads as exists 0, size 0 and the hash of zero bytes; an empty file differs
    // only in exists.
    FileState state = {0, 0, HashBytes("", 0)};
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return state;
    state.exists = 1;
    unsigned long long hash = state.hash;
    // One buffer shared by every call, so two calls must not overlap.
    static unsigned char buffer[65536];
    DWORD count;
    // Stops at end of file or at the first failed read; a failure partway leaves exists 1 with the
    // size and hash of the bytes read so far.
    while (ReadFile(file, buffer, sizeof(buffer), &count, NULL) && count > 0)
    {
        for (DWORD i = 0; i < count; i++)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
        state.size += count;
    }
    state.hash = hash;
    CloseHandle(file);
    return state;
}

int WriteWholeFile(const char *path, const void *bytes, DWORD size)
{
    // Opened with no sharing and CREATE_ALWAYS, so an existing file is truncated and any other
    // open handle makes the open fail.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    BOOL done = WriteFile(file, bytes, size, &written, NULL) && written == size;
    CloseHandle(file);
    return done;
}

int CreateFolders(const char *path)
{
    char partial[MAX_PATH];
    (void)snprintf(partial, sizeof(partial), "%s", path);
    // Starts after "C:\" so the drive root is never created. Each prefix ending at a backslash is
    // created and its errors ignored: "C:\a\b" creates "C:\a", then "C:\a\b" below.
    for (char *p = partial + 3; *p; p++)
    {
        if (*p != '\\')
            continue;
        *p = '\0';
        CreateDirectoryA(partial, NULL);
        *p = '\\';
    }
    // Only the last folder decides the result; if it already exists, that counts as success.
    return CreateDirectoryA(partial, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Depth first: files are deleted and subfolders emptied before the folder itself is removed. Every
// error is ignored, so anything that cannot be deleted leaves the folder in place.
void RemoveTree(const char *path)
{
    char pattern[MAX_PATH + 4];
    (void)snprintf(pattern, sizeof(pattern), "%s\\*", path);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, ".."))
                continue;
            char child[2 * MAX_PATH];
            (void)snprintf(child, sizeof(child), "%s\\%s", path, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
            {
                // Clears read-only and other attributes first, because DeleteFileA fails on a
                // read-only file.
                SetFileAttributesA(child, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child);
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(path);
}

static int CompareNames(const void *a, const void *b)
{
    return lstrcmpiA((const char *)a, (const char *)b);
}

// Builds a sorted, comma-separated list of the entries in a folder, for example "a.skn,b.skn". A
// missing or empty folder gives "", and snprintf cuts the list off at size.
void ListFolder(const char *folder, char *list, size_t size)
{
    static char names[64][MAX_PATH];
    int count = 0;
    char pattern[MAX_PATH + 4];
    (void)snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    list[0] = '\0';
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        // Names past the 64th are dropped without notice; which ones are dropped depends on the
        // order FindNextFileA returns them in.
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0 && count < (int)dimof(names))
            (void)snprintf(names[count++], MAX_PATH, "%s", found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);

    // Sorted with case-insensitive lstrcmpiA, so the list does not depend on enumeration order.
    qsort(names, (size_t)count, sizeof(names[0]), CompareNames);
    for (int i = 0; i < count; i++)
    {
        size_t used = strlen(list);
        (void)snprintf(list + used, size - used, "%s%s", i ? "," : "", names[i]);
    }
}

// ---- The message-box watcher ----

struct BoxSearch
{
    DWORD processId;
    HWND skip; // the box pressed last, which may not have closed yet
    HWND box;
};

// Called by EnumWindows for each top-level window. Returning FALSE stops the enumeration at the
// first match.
static BOOL CALLBACK FindBoxProc(HWND window, LPARAM param)
{
    BoxSearch *search = (BoxSearch *)param;
    DWORD processId = 0;
    char className[32];
    GetWindowThreadProcessId(window, &processId);
    // Skips the box pressed last: PostMessageA does not wait, so that box can still be visible on
    // the next poll.
    if (processId != search->processId || window == search->skip || !IsWindowVisible(window))
        return TRUE;
    // "#32770" is the window class of dialogs, which includes message boxes.
    if (!GetClassNameA(window, className, sizeof(className)) || strcmp(className, "#32770") != 0)
        return TRUE;
    search->box = window;
    return FALSE;
}

static void RecordBox(HWND box, const char *watchedFile, const char *watchedFolder, BoxRecord *record)
{
    GetWindowTextA(box, record->caption, sizeof(record->caption));
    GetDlgItemTextA(box, 0xFFFF, record->text, sizeof(record->text));
    // Wide buffer sized to the UTF-8 field's element count and shared by every call.
    static WCHAR wide[dimof(record->textUtf8)];
    wide[0] = L'\0';
    GetWindowTextW(box, wide, dimof(wide));
    // WideCharToMultiByte returns 0 when the UTF-8 text does not fit, and the field is then left
    // empty.
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, record->captionUtf8, sizeof(record->captionUtf8), NULL, NULL))
        record->captionUtf8[0] = '\0';
    wide[0] = L'\0';
    GetDlgItemTextW(box, 0xFFFF, wide, dimof(wide));
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, record->textUtf8, sizeof(record->textUtf8), NULL, NULL))
        record->textUtf8[0] = '\0';
    // Wine keeps the icon control visible even when there is no icon: ask it
    // for its image.
    record->hasIcon = SendDlgItemMessageA(box, 1088, STM_GETICON, 0, 0) != 0;
    if (watchedFile)
        record->target = ReadFileState(watchedFile);
    if (watchedFolder)
        ListFolder(watchedFolder, record->folder, sizeof(record->folder));
}

double MillisecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Counter ticks scaled to milliseconds: 10,000,000 ticks at 10 MHz give 1000 ms.
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

void RunWatchedExecutable(const char *path, const char *workingDir, const char *watchedFile, const char *watchedFolder,
                          DWORD timeoutMs, ProgramRun *run)
{
    // The command line is only the quoted path; the path is also passed as the program, so no
    // search takes place.
    char commandLine[2 * MAX_PATH] = "";
    ProgramStart start = {path, commandLine, 0, workingDir, NULL, NULL, NULL};
    Watch watch = {watchedFile, watchedFolder, timeoutMs, 0, 0, NULL, NULL};
    // A path containing a quote, or one too long to fit, yields a zeroed run whose started is 0.
    if (!AppendQuotedArgument(commandLine, sizeof(commandLine), path))
    {
        *run = ProgramRun();
        printf("cannot make a command line of %s\n", path);
        return;
    }
    RunWatched(&start, &watch, run);
}

void RunWatched(const ProgramStart *start, const Watch *watch, ProgramRun *run)
{
    *run = ProgramRun();
    // A zero poll interval means 10 ms.
    const DWORD pollMs = watch->pollMs ? watch->pollMs : 10;
    // CreateProcessA may write into the command line it is given; 32,767
    // characters is its limit.
    char commandLine[32768];
    (void)snprintf(commandLine, sizeof(commandLine), "%s", start->commandLine);

    static WCHAR commandLineW[32768];
    if (start->commandLineW != NULL)
        lstrcpynW(commandLineW, start->commandLineW, dimof(commandLineW));

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    STARTUPINFOW startupW = {};
    startupW.cb = sizeof(startupW);
    // The given handle receives both stdout and stderr, and handles are inherited only in this
    // case.
    if (start->output != NULL)
    {
        startup.dwFlags = startupW.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startupW.hStdOutput = start->output;
        startup.hStdError = startupW.hStdError = start->output;
    }
    PROCESS_INFORMATION process;
    LARGE_INTEGER startCount;
    // The tick count drives the timeout and the box ticks; the performance counter gives elapsedMs
    // and shownMs.
    run->startTick = GetTickCount();
    QueryPerformanceCounter(&startCount);
    // The wide path is used whenever commandLineW is set; program and workingDir are then ignored.
    const BOOL started = start->commandLineW != NULL
                             ? CreateProcessW(NULL, commandLineW, NULL, NULL, start->output != NULL,
                                              start->creationFlags, NULL, start->workingDirW, &startupW, &process)
                             : CreateProcessA(start->program, commandLine, NULL, NULL, start->output != NULL,
                                              start->creationFlags, NULL, start->workingDir, &startup, &process);
    if (!started)
    {
        printf("cannot start %s: error %lu\n", commandLine, GetLastError());
        return;
    }
    run->started = 1;
    run->processId = process.dwProcessId;

    HWND lastBox = NULL;
    for (;;)
    {
        // The wait is also the poll delay, so the end of the process is noticed at once rather
        // than at the next poll.
        if (WaitForSingleObject(process.hProcess, pollMs) == WAIT_OBJECT_0)
            break;
        // Unsigned subtraction stays correct across tick wraparound. The check runs once per poll,
        // so a timeout can be noticed up to one poll plus one window search late.
        if (GetTickCount() - run->startTick > watch->timeoutMs)
        {
            run->timedOut = 1;
            TerminateProcess(process.hProcess, 255);
            // If the process has still not ended after 5 s, GetExitCodeProcess below reports
            // STILL_ACTIVE.
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
        BoxSearch search = {process.dwProcessId, lastBox, NULL};
        EnumWindows(FindBoxProc, (LPARAM)&search);
        // Once the box array is full, further boxes are neither recorded nor pressed; polling goes
        // on until the process ends or times out.
        if (search.box == NULL || run->boxCount >= (int)dimof(run->boxes))
            continue;

        BoxRecord *record = &run->boxes[run->boxCount];
        // shownMs is taken before the callback, and the callback gets the index before the
        // increment, so the first box is index 0.
        record->shownMs = MillisecondsSince(startCount);
        if (watch->boxFound != NULL)
            watch->boxFound(process.hProcess, search.box, run->boxCount, watch->context);
        run->boxCount++;
        // Give the box a moment to finish laying out its text once visible.
        if (!watch->pressAtOnce)
            Sleep(50);
        record->shownTick = GetTickCount();
        RecordBox(search.box, watch->file, watch->folder, record);
        record->dismissedTick = GetTickCount();
        // dismissedTick is taken just before OK is posted. The text is read first, so the box
        // cannot close while it is being read.
        PostMessageA(search.box, WM_COMMAND, IDOK, 0);
        // Without pressAtOnce, waits up to 500 × 10 ms = 5 s for the box to go.
        for (int i = 0; !watch->pressAtOnce && i < 500 && IsWindow(search.box); i++)
            Sleep(10);
        lastBox = search.box;
    }
    run->elapsedMs = MillisecondsSince(startCount);
    run->exitTick = GetTickCount();
    // 0xFFFFFFFF marks an exit code that could not be read.
    if (!GetExitCodeProcess(process.hProcess, &run->exitCode))
        run->exitCode = 0xFFFFFFFF;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int AppendQuotedArgumentW(WCHAR *commandLine, size_t size, const WCHAR *argument)
{
    const size_t used = wcslen(commandLine);
    const size_t length = wcslen(argument);
    // One separating space if the line is not empty, plus two quotes. "a b" on an empty line adds
    // 5 characters, and one more is needed for the terminator, so size must be at least 6.
    const size_t added = (used ? 1 : 0) + length + 2;
    // An argument containing a quote is refused, because no escaping is done.
    if (wcschr(argument, L'"') != NULL || used + added >= size)
        return 0;
    WCHAR *at = commandLine + used;
    if (used)
        *at++ = L' ';
    *at++ = L'"';
    wmemcpy(at, argument, length);
    at += length;
    *at++ = L'"';
    *at = L'\0';
    return 1;
}

int AppendQuotedArgument(char *commandLine, size_t size, const char *argument)
{
    size_t used = strlen(commandLine);
    if (strchr(argument, '"') != NULL)
        return 0;
    int written = snprintf(commandLine + used, size - used, "%s\"%s\"", used ? " " : "", argument);
    // A negative or truncated snprintf result means the argument did not fit; the terminator is
    // restored so the line is left as it was.
    if (written < 0 || (size_t)written >= size - used)
    {
        commandLine[used] = '\0';
        return 0;
    }
    return 1;
}

void PrintRun(const ProgramRun *run)
{
    for (int i = 0; i < run->boxCount; i++)
    {
        const BoxRecord *box = &run->boxes[i];
        printf("message box %d: caption \"%s\", text \"%s\"%s\n", i + 1, box->caption, box->text,
               box->hasIcon ? ", with an icon" : "");
    }
    printf("installer ended with exit code %lu%s\n", run->exitCode, run->timedOut ? " (timed out)" : "");
}

// ---- The stand-in host ----

int PrepareHostInstall(HostInstall *host, const char *dir, unsigned parts, const char *skinName)
{
    char folder[MAX_PATH] = "";
    char source[MAX_PATH];
    char executable[MAX_PATH];
    GetModuleFolder(folder);
    (void)snprintf(host->dir, sizeof(host->dir), "%s", dir);
    (void)snprintf(host->skins, sizeof(host->skins), "%s\\ov-skins", dir);
    (void)snprintf(host->target, sizeof(host->target), "%s\\%s", host->skins, skinName);
    (void)snprintf(host->log, sizeof(host->log), "%s\\host.log", dir);
    (void)snprintf(source, sizeof(source), "%s\\Orvanta.exe", folder);
    (void)snprintf(executable, sizeof(executable), "%s\\Orvanta.exe", dir);

    // The install folder is wiped first, so every call starts from an empty folder.
    RemoveTree(dir);
    // Each step runs even after an earlier one fails, so every failure is printed; any failure
    // makes the result 0.
    int done = 1;
    if (!CreateFolders(dir))
        done = 0, printf("cannot create %s: error %lu\n", dir, GetLastError());
    if ((parts & HOST_STAND_IN_EXECUTABLE) && !CopyFileA(source, executable, FALSE))
        done = 0, printf("cannot copy the stand-in host to %s: error %lu\n", executable, GetLastError());
    if ((parts & HOST_SKINS_FOLDER) && !CreateDirectoryA(host->skins, NULL))
        done = 0, printf("cannot create %s: error %lu\n", host->skins, GetLastError());
    // The registry entry is always written, in the 32-bit view only.
    if (!SetInstallDir(dir))
        done = 0, printf("cannot record %s in the registry\n", dir);
    return done;
}

int StartHostStandIn(const char *installDir, const char *mode)
{
    char executable[MAX_PATH];
    char commandLine[MAX_PATH + 2];
    (void)snprintf(executable, sizeof(executable), "%s\\Orvanta.exe", installDir);
    (void)snprintf(commandLine, sizeof(commandLine), "\"%s\"", executable);
    // The mode reaches the host through this process's environment, which the child inherits
    // because no environment block is passed.
    SetEnvironmentVariableA("ORVANTA_HOST_MODE", mode);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(executable, commandLine, NULL, NULL, FALSE, 0, NULL, installDir, &startup, &process))
    {
        printf("cannot start the stand-in host %s: error %lu\n", executable, GetLastError());
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Waits up to 3000 × 10 ms = 30 s. Any window with this title counts, including one that was
    // open before the start.
    for (int i = 0; i < 3000; i++)
    {
        if (FindWindowA(NULL, "Orvanta"))
            return 1;
        Sleep(10);
    }
    printf("the stand-in host showed no window in 30 s\n");
    return 0;
}

void EndProcessesNamed(const char *imageName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        // Matches the image name without regard to case; a process that cannot be opened is
        // skipped.
        if (lstrcmpiA(entry.szExeFile, imageName) != 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == NULL)
            continue;
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

int CountChildProcesses(DWORD parentId, const char *imageName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // -1 when no snapshot can be taken, so callers can tell a failure from zero children.
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parentId && lstrcmpiA(entry.szExeFile, imageName) == 0)
            count++;
    CloseHandle(snapshot);
    return count;
}

void EndHostStandIns(void)
{
    EndProcessesNamed("Orvanta.exe");
}

// Counts the log lines that start with prefix and copies the one at the zero-based index, without
// its line ending, into line. A missing log counts 0.
int FindLogLines(const char *logPath, const char *prefix, int index, char *line, size_t size)
{
    FILE *log = fopen(logPath, "r");
    if (log == NULL)
        return 0;
    char buffer[4096];
    int count = 0;
    while (fgets(buffer, sizeof(buffer), log))
    {
        if (strncmp(buffer, prefix, strlen(prefix)) != 0)
            continue;
        if (count == index && line != NULL)
        {
            buffer[strcspn(buffer, "\r\n")] = '\0';
            (void)snprintf(line, size, "%s", buffer);
        }
        count++;
    }
    (void)fclose(log);
    return count;
}

// ---- The host's registry entry ----

#define HOST_KEY "Software\\Orvanta"

void DeleteHostKey(void)
{
    // Both registry views are deleted, and failures such as a missing key are ignored.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, HOST_KEY, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, HOST_KEY, KEY_WOW64_64KEY, 0);
}

static int CreateHostKey(REGSAM view, HKEY *key)
{
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, HOST_KEY, 0, NULL, 0, KEY_SET_VALUE | view, NULL, key, NULL) ==
           ERROR_SUCCESS;
}

static int SetValueInView(REGSAM view, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    // Deleting first in both views leaves the value only in the view being written.
    DeleteHostKey();
    if (!CreateHostKey(view, &key))
        return 0;
    LONG result = RegSetValueExA(key, "Install_Dir", 0, type, (const BYTE *)data, size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

int SetInstallDirValue(DWORD type, const void *data, DWORD size)
{
    return SetValueInView(KEY_WOW64_32KEY, type, data, size);
}

int SetInstallDir(const char *installDir)
{
    // The size includes the terminating NUL, as REG_SZ data should.
    return SetInstallDirValue(REG_SZ, installDir, (DWORD)strlen(installDir) + 1);
}

int SetInstallDirInView(REGSAM view, const char *installDir)
{
    return SetValueInView(view, REG_SZ, installDir, (DWORD)strlen(installDir) + 1);
}

// Leaves a host key in the 32-bit view that has no Install_Dir value.
int CreateHostKeyWithoutValue(void)
{
    HKEY key;
    DeleteHostKey();
    if (!CreateHostKey(KEY_WOW64_32KEY, &key))
        return 0;
    RegCloseKey(key);
    return 1;
}

int HostKeyExistsInView(REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, HOST_KEY, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    return 1;
}

// ---- The system ----

int IsRunningUnderWow64(void)
{
    BOOL wow64 = FALSE;
    // A failed IsWow64Process call also counts as not running under WOW64.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void ProgramFilesPath(char *path, const char *name)
{
    char folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ProgramFiles", folder, sizeof(folder));
    // GetEnvironmentVariableA returns 0 when the variable is missing and at least the buffer size
    // when it does not fit; both cases fall back to the usual folder.
    if (length == 0 || length >= sizeof(folder))
        (void)snprintf(folder, sizeof(folder), "C:\\Program Files");
    (void)snprintf(path, MAX_PATH, "%s\\%s", folder, name);
}
