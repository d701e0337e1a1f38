// skinpack: writes "setup [<skin file name>].exe" for each skin file, from a
// prebuilt installer stub with the skin added as a resource.
//
// Exit status: 0 when every installer was written, 1 when an input was bad
// (one line on stderr per bad input, naming the file), 2 for usage errors.
#include <string>
#include <vector>

#include "cli.h"
#include "embedded_stub.h"

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    skinpack::CliSetup setup;
    setup.builtInStub = skinpack::kEmbeddedStub;
    setup.builtInStubSize = skinpack::kEmbeddedStubSize;
    skinpack::ConsoleReport console;
    return skinpack::runCli(args, setup, console);
}
