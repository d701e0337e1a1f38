// skinpack: writes "setup [<skin file name>].exe" for each skin file, from a
// prebuilt installer stub with the skin added as a resource.
//
// Exit status: 0 when every installer was written, 1 when an input was bad
// (one line on stderr per bad input, naming the file) or the list could not
// be written to stdout, 2 for usage errors (and a help that could not be
// written).
//
// The Windows program started from Explorer, with skin files dropped on it or
// by a double click, has a console of its own that closes as soon as it ends:
// it closes that console at once, so that no empty window stands behind its
// message box, writes each installer beside its skin and tells what it did in
// the one message box instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "embedded_stub.h"
#include "file_io.h"
#include "released_stubs.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "drop_summary.h"
#include "explorer_win32.h"
#endif

namespace {

// The arguments, without the program's name. On Windows as Windows has
// them, in UTF-16, kept in UTF-8 (the C runtime's would be in the ANSI code
// page, where a folder named in another script turns into question marks).
std::vector<std::string> argumentsOf(int argc, char **argv)
{
#ifdef _WIN32
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i)
            args.push_back(skinpack::narrowOf(std::filesystem::path(std::wstring(wide[i]))));
        (void)LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Ends a run that had too little memory to start, before any skin: in
// words, as a skin refused for want of memory is, not as an abort. Writes
// with no allocation, since there is none to be had.
[[noreturn]] void endForWantOfMemory()
{
    static const char words[] =
        "skinpack: not enough memory to start: close some programs, or raise the limit of memory (ulimit -v)\n";
    (void)std::fwrite(words, 1, sizeof words - 1, stderr);
    std::_Exit(1);
}

// Under a limit of memory so tight that the C++ runtime could keep no room
// for its exceptions, a failed allocation cannot even be thrown: the runtime
// ends the program through std::terminate, with no exception and errno
// ENOMEM. That is want of memory. Anything else that ends here is a fault,
// and aborts as it would have.
[[noreturn]] void endOnTerminate()
{
    if (!std::current_exception() && errno == ENOMEM)
        endForWantOfMemory();
    std::abort();
}

} // namespace

int main(int argc, char **argv)
try
{
    std::set_terminate(endOnTerminate);
    // Once, before anything is written: from here on an interrupt removes
    // the installer being written, where it has a name, as it ends the
    // program.
    skinpack::handleInterrupts();
    skinpack::keepStandardStreamsOpen();
    const std::vector<std::string> args = argumentsOf(argc, argv);
    skinpack::CliSetup setup;
    setup.builtInStub = skinpack::kEmbeddedStub;
    setup.builtInStubSize = skinpack::kEmbeddedStubSize;
    setup.knownStubs = skinpack::knownStubs;
#ifdef _WIN32
    if (skinpack::startedFromExplorer())
    {
        skinpack::closeOwnConsole();
        setup.defaultOutput = skinpack::DefaultOutput::BesideEachSkin;
        setup.checkInstallersGiven = true;
        skinpack::DropCollector dropped;
        const int status = skinpack::runCli(args, setup, dropped);
        for (std::string &installer : dropped.outcomes.written)
            installer = skinpack::fullPath(installer);
        // With no console left, a box that cannot be shown leaves only the
        // exit status to tell.
        (void)skinpack::showDropBox(skinpack::composeDropBox(dropped.outcomes));
        return status;
    }
#endif
    skinpack::ConsoleReport console;
    const int status = skinpack::runCli(args, setup, console);
    return console.closeStdout(status);
}
catch (const std::bad_alloc &)
{
    // The skins' own allocations are caught where each is packed; this is
    // the arguments and the report, before any.
    endForWantOfMemory();
}
