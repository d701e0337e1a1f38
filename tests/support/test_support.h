// Shared helpers for the skinpack tests.
#ifndef SKINPACK_TEST_SUPPORT_H
#define SKINPACK_TEST_SUPPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"
#include "problem.h"

namespace skinpack {

// "<culprit> <code>: <words>", so that a failure message shows the whole problem.
std::ostream &operator<<(std::ostream &out, const Problem &problem);

} // namespace skinpack

namespace skinpack_test {

// True in a build with AddressSanitizer (and UndefinedBehaviorSanitizer
// beside it), whose runtime needs resources of its own that some cases take
// away, and which runs the program many times slower.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

std::vector<std::uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);
std::string dataPath(const std::string &name);
std::vector<std::uint8_t> stubBytes();     // the bare stub (icon, no skin)
std::vector<std::uint8_t> winterSkin();    // Winter.ovs
std::vector<std::uint8_t> windresWinter(); // installer built by windres for Winter.ovs

// Bytes counting up from `seed`, `size` long.
std::vector<std::uint8_t> patternBytes(std::size_t size, unsigned seed);

// The PE checksum computed the textbook way, independently of the tool's.
std::uint32_t referenceChecksum(std::vector<std::uint8_t> file, std::size_t checksumOffset);

// A fresh empty folder under the system temp folder.
std::string freshFolder(const std::string &tag);
std::vector<std::string> folderEntries(const std::string &folder);

// A folder removed with all it holds when this goes out of scope, however
// the test ends; none when its path is empty.
class ScratchFolder
{
  public:
    explicit ScratchFolder(std::string path = "") : path_(std::move(path))
    {
    }
    ScratchFolder(ScratchFolder &&other) noexcept : path_(std::move(other.path_))
    {
        other.path_.clear();
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ~ScratchFolder();
    const std::string &path() const
    {
        return path_;
    }

  private:
    std::string path_;
};

// A fresh folder on another file system than the folder `than` (a tmpfs at
// /dev/shm); none when this system has no such file system at hand.
ScratchFolder folderOnAnotherFileSystem(const std::string &tag, const std::string &than);

std::string toAscii(const std::u16string &s);

// A GoogleTest-safe test name: the index, then the label's letters and digits.
std::string testName(std::size_t index, const std::string &label);

// A run of the skinpack program.
struct ToolRun
{
    int status = -1; // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// The skinpack program the runs below run: this tree's, or, where the
// environment names one in SKINPACK_FOR_NODE, the same command line compiled
// for Node (the `skinpack` that npm links into a project's
// node_modules/.bin, which `npx skinpack` runs there), held to the same
// answers.
std::string toolPath();
// True when the runs run the program for Node: a test skips with its reason
// what Node cannot be asked.
bool testingTheProgramForNode();

// Runs skinpack with `args` in `workDir`, its stdout and stderr caught in
// files beside that folder. `prefix` goes before the program in the shell's
// command, when not empty: a program that runs it as another user, or
// commands that set what it inherits ("umask 077 &&"). `stdoutTo`, when not
// empty, is where its stdout goes instead, as the shell's redirection
// spells it ("/dev/full", "&-" for a closed stdout); nothing is caught then.
ToolRun runTool(const std::vector<std::string> &args, const std::string &workDir, const std::string &prefix = "",
                const std::string &stdoutTo = "");

// The command that runs a command as the unprivileged user nobody, or empty
// when this process cannot (it is not root, or has no setpriv).
std::string asNobody();

// A string quoted for the shell.
std::string quote(const std::string &s);

// A file name as skinpack's messages show it: control bytes as \xNN, a
// backslash doubled (names of valid UTF-8 only).
std::string shownName(const std::string &s);

std::size_t lineCount(const std::string &s);

// Finds a resource by type and name; nullptr when absent.
const skinpack::Resource *findResource(const std::vector<skinpack::Resource> &list, const skinpack::ResourceId &type,
                                       const skinpack::ResourceId &name);

// Where the windres-built installer's parts would lie with the skin's data
// moved to the next page boundary of the resource section, as skinpack lays
// it out (the linker puts it 8-aligned behind the directory): the fields that
// move with it, computed from the windres-built image alone.
struct SkinOnAPage
{
    std::size_t rsrcIndex = 0;        // the resource section in the section table
    std::uint32_t skinAt = 0;         // the skin's data in the section, windres's
    std::uint32_t skinShift = 0;      // bytes it moves
    std::uint32_t resourceSize = 0;   // the resource directory's size, the section's VirtualSize
    std::uint32_t rsrcRawSize = 0;    // the section's SizeOfRawData
    std::uint32_t nextSectionRva = 0; // the section behind it (.reloc)
    std::uint32_t sizeOfImage = 0;    // SizeOfImage
    std::uint32_t sizeOfInitializedData = 0;
};
SkinOnAPage skinOnAPage(const skinpack::PeImage &windresBuilt);

} // namespace skinpack_test

#endif
