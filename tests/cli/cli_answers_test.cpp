// What the skinpack command answers, as a user reads it: for each case the
// exact standard output and standard error, the exit status and the files
// in the output folder afterwards. Every refusal says what to do next, in
// words without the program's inner terms.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pack.h"
#include "released_stubs.h"
#include "skin_name_cases.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// Skin sizes that make something else than a file of that many bytes.
constexpr std::uint64_t kFolder = ~std::uint64_t{0};        // a folder of the skin's name
// The one real size among these values: the test compares against it like a marker, but makes a
// sparse file of exactly kMaxSkinSize + 1 bytes, so nothing near a GiB is written.
constexpr std::uint64_t kHuge = skinpack::kMaxSkinSize + 1; // a sparse file, one byte too large
// The markers count down from the largest uint64 value. None equals another marker or any byte
// count a case writes.
constexpr std::uint64_t kNoSkin = ~std::uint64_t{0} - 1;    // no file at all
constexpr std::uint64_t kPipe = ~std::uint64_t{0} - 2;      // a named pipe
constexpr std::uint64_t kInTheWay = ~std::uint64_t{0} - 3;  // 3000 bytes, and a folder where its installer goes
constexpr std::uint64_t kSocket = ~std::uint64_t{0} - 4;    // a socket, bound
constexpr std::uint64_t kProcLink = ~std::uint64_t{0} - 5;  // a link to a file of /proc, which states no size
constexpr std::uint64_t kLinkOut = ~std::uint64_t{0} - 6;   // 3000 bytes, and {out}/link a link to nothing

// One row of the table. The defaults on prefix and stdoutTo let most rows stop after the expected
// entries.
struct AnswerCase
{
    std::string label;
    std::string skinName; // made in {in}
    // Either a byte count, written as pattern bytes under skinName in {in}, or one of the markers
    // above. Each marker is picked out by the chain in ExactlyWhatTheUserSees.
    std::uint64_t skinSize;
    std::vector<std::string> args; // {skin} {in} {out} {file} {textstub} {hugestub} replaced
    // Compared exactly. In the table, 0 means the installers were written, 1 means a file, folder
    // or output was refused, and 2 is given with command-line mistakes and with the help that
    // could not be written.
    int status;
    std::string out;               // expected stdout, placeholders replaced
    std::string err;               // expected stderr
    // Compared after the folder's entries are sorted, so rows must list them in byte order: "setup
    // [Winter.ovs].exe" comes before "setup [same.ovs].exe" because 'W' sorts before 's'.
    std::vector<std::string> left; // the output folder's entries afterwards
    // Passed to runTool ahead of the program. The "few files may be open" row wraps the program in
    // a bash -c that closes inherited descriptors above 2, sets the limit, then execs "$0" "$@".
    std::string prefix = "";       // shell commands before the program ("ulimit -n 5 &&")
    // Replaces the captured stdout: "/dev/full" makes every write fail with a full disk, and "&-"
    // starts the program with stdout closed.
    std::string stdoutTo = "";     // where stdout goes instead of being caught ("/dev/full", "&-")
};

// A case shows as its label in the test's name and its failures.
void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.label;
}

// Ends every expected error of status 2 except the one for help written to a full disk.
const std::string kTryHelp = "Try 'skinpack --help'.\n";

const std::vector<AnswerCase> &answerCases()
{
    // Built once on first call and then shared. Its numbers follow from the setup: "too large"
    // reads "just over 1 GiB" because kHuge, 1 GiB + 1 byte, rounds to the limit's own figure.
    // "names that differ in case" writes the first installer, prints its path, and refuses the
    // second, so status 1 leaves one entry. The -o newline rows expect "\x0a" on stdout, while -0
    // prints the raw path ended by a NUL.
    static const std::vector<AnswerCase> cases = {
        {"written",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{skin}"},
         0,
         "{out}/setup [Winter.ovs].exe\n",
         "",
         {"setup [Winter.ovs].exe"}},
        {"written quietly", "Winter.ovs", 3000, {"-q", "-o", "{out}", "{skin}"}, 0, "", "", {"setup [Winter.ovs].exe"}},
        {"missing",
         "",
         kNoSkin,
         {"-o", "{out}", "{in}/Missing.ovs"},
         1,
         "",
         "skinpack: {in}/Missing.ovs: there is no such file: check its name and its folder\n",
         {}},
        {"a folder",
         "Folder.ovs",
         kFolder,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: this is a folder, not a file: choose the files in it\n",
         {}},
        {"empty",
         "Empty.ovs",
         0,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: the skin file is empty: save the skin into it, or choose another file\n",
         {}},
        {"too large",
         "Huge.ovs",
         kHuge,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: the skin file is just over 1 GiB, more than the 1 GiB an installer can carry: make the "
         "skin smaller\n",
         {}},
        {"a stub that is no program",
         "Winter.ovs",
         3000,
         {"--stub", "{textstub}", "-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {textstub}: this is not a usable installer stub (not an executable: no MZ header): use the stub "
         "that came with skinpack, or build it again\n",
         {}},
        {"a pipe",
         "Pipe.ovs",
         kPipe,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: this is not a file on disk (a device, a pipe or a socket): choose a file\n",
         {}},
        {"a stub larger than any stub",
         "Winter.ovs",
         3000,
         {"--stub", "{hugestub}", "-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {hugestub}: the file is 64 MiB, more than the 64 MiB it may be: choose the right file\n",
         {}},
        {"a folder where the installer goes",
         "Winter.ovs",
         kInTheWay,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {out}/setup [Winter.ovs].exe: cannot put it in place: a folder of that name is in the way: move "
         "that folder away, or choose another folder with -o\n",
         {"setup [Winter.ovs].exe"}},
        {"-o names a file",
         "Winter.ovs",
         3000,
         {"-o", "{file}", "{skin}"},
         1,
         "",
         "skinpack: {file}: this is a file, not a folder: choose another folder with -o\n",
         {}},
        {"-o under a file",
         "Winter.ovs",
         3000,
         {"-o", "{file}/sub", "{skin}"},
         1,
         "",
         "skinpack: {file}/sub: cannot create this folder: {file} is a file, not a folder: choose another folder "
         "with -o\n",
         {}},
        {"names that differ in case",
         "Same.ovs",
         3000,
         {"-o", "{out}", "{skin}", "{in}/v2/same.ovs"},
         1,
         "{out}/setup [Same.ovs].exe\n",
         "skinpack: {in}/v2/same.ovs: its installer \"setup [same.ovs].exe\" would replace \"setup [Same.ovs].exe\", "
         "written in this run for {skin} (Windows does not tell upper from lower case in file names): rename one of "
         "the two skin files, or write their installers into different folders with -o\n",
         {"setup [Same.ovs].exe"}},
        {"a file given twice",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{skin}", "{skin}"},
         1,
         "{out}/setup [Winter.ovs].exe\n",
         "skinpack: {skin}: given a second time: its installer \"setup [Winter.ovs].exe\" is written once: give "
         "each skin file once\n",
         {"setup [Winter.ovs].exe"}},
        {"an option that is a file",
         "-Dark.ovs",
         3000,
         {"-o", "{out}", "-Dark.ovs"},
         2,
         "",
         "skinpack: unknown option -Dark.ovs (for the file -Dark.ovs, put \"--\" before it: skinpack -- "
         "-Dark.ovs)\n" +
             kTryHelp,
         {}},
        {"that file after --",
         "-Dark.ovs",
         3000,
         {"-o", "{out}", "--", "-Dark.ovs"},
         0,
         "{out}/setup [-Dark.ovs].exe\n",
         "",
         {"setup [-Dark.ovs].exe"}},
        {"an unknown option",
         "Winter.ovs",
         3000,
         {"--bogus", "{skin}"},
         2,
         "",
         "skinpack: unknown option --bogus\n" + kTryHelp,
         {}},
        {"-o without its value",
         "",
         kNoSkin,
         {"-o"},
         2,
         "",
         "skinpack: option -o needs a value: -o DIR\n" + kTryHelp,
         {}},
        {"--output= empty",
         "Winter.ovs",
         3000,
         {"--output=", "{skin}"},
         2,
         "",
         "skinpack: option --output needs a value that is not empty: --output DIR\n" + kTryHelp,
         {}},
        {"a value for a flag",
         "Winter.ovs",
         3000,
         {"--quiet=yes", "{skin}"},
         2,
         "",
         "skinpack: option --quiet takes no value\n" + kTryHelp,
         {}},
        {"no skin", "", kNoSkin, {"-o", "{out}"}, 2, "", "skinpack: no skin file given\n" + kTryHelp, {}},
        {"-o given twice",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "--output={out}/v2", "{skin}"},
         2,
         "",
         "skinpack: option --output given a second time: give it once\n" + kTryHelp,
         {}},
        {"an option with a new line",
         "Winter.ovs",
         3000,
         {"--bad\nopt", "{skin}"},
         2,
         "",
         "skinpack: unknown option --bad\\x0aopt\n" + kTryHelp,
         {}},
        {"an option with a terminal's escape sequence",
         "Winter.ovs",
         3000,
         {"-\x1b]0;pwned\x07", "{skin}"},
         2,
         "",
         "skinpack: unknown option -\\x1b]0;pwned\\x07\n" + kTryHelp,
         {}},
        {"a byte that is no UTF-8, a CSI on some terminals",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{in}/\x9b[2J.ovs"},
         1,
         "",
         "skinpack: {in}/\\x9b[2J.ovs: the skin file name holds a letter or sign that is not plain ASCII (an "
         "accented letter, for example): the installer reads its name through the code page of the user's Windows, "
         "where such a character can turn into another one: rename the file with ASCII letters, digits and signs "
         "only\n",
         {}},
        {"a C1 control character, in UTF-8",
         "",
         kNoSkin,
         {"-o", "{out}", "{in}/\xc2\x9b.ovs"},
         1,
         "",
         "skinpack: {in}/\\xc2\\x9b.ovs: the skin file name holds a letter or sign that is not plain ASCII (an "
         "accented letter, for example): the installer reads its name through the code page of the user's Windows, "
         "where such a character can turn into another one: rename the file with ASCII letters, digits and signs "
         "only\n",
         {}},
        {"-o a folder with a new line in its name",
         "Winter.ovs",
         3000,
         {"-o", "{out}/new\nline", "{skin}"},
         0,
         "{out}/new\\x0aline/setup [Winter.ovs].exe\n",
         "",
         {"new\nline"}},
        {"-o a folder named with a backslash, as the new line shows",
         "Winter.ovs",
         3000,
         {"-o", "{out}/new\\x0aline", "{skin}"},
         0,
         "{out}/new\\\\x0aline/setup [Winter.ovs].exe\n",
         "",
         {"new\\x0aline"}},
        {"-o a folder of printable UTF-8",
         "Winter.ovs",
         3000,
         {"-o", "{out}/J\u00fcrgen \u5f20\u4f1f", "{skin}"},
         0,
         "{out}/J\u00fcrgen \u5f20\u4f1f/setup [Winter.ovs].exe\n",
         "",
         {"J\u00fcrgen \u5f20\u4f1f"}},
        {"-0: the path as it is, ending in NUL",
         "Winter.ovs",
         3000,
         {"-0", "-o", "{out}/new\nline", "{skin}"},
         0,
         std::string("{out}/new\nline/setup [Winter.ovs].exe") + '\0',
         "",
         {"new\nline"}},
        {"--null, two skins",
         "Winter.ovs",
         3000,
         {"--null", "-o", "{out}", "{skin}", "{in}/v2/same.ovs"},
         0,
         std::string("{out}/setup [Winter.ovs].exe") + '\0' + "{out}/setup [same.ovs].exe" + '\0',
         "",
         {"setup [Winter.ovs].exe", "setup [same.ovs].exe"}},
        {"-o a link to nothing",
         "Winter.ovs",
         kLinkOut,
         {"-o", "{out}/link", "{skin}"},
         1,
         "",
         "skinpack: {out}/link: this is a link to {in}/nowhere, which is not there: create that folder, or choose "
         "another folder with -o\n",
         {"link"}},
        {"-o a folder of the system's",
         "Winter.ovs",
         3000,
         {"-o", "/proc", "{skin}"},
         1,
         "",
         "skinpack: /proc/setup [Winter.ovs].exe: cannot write into its folder: this folder takes no new files (it is "
         "the system's): choose another folder with -o\n",
         {}},
        {"a socket",
         "Socket.ovs",
         kSocket,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: this is not a file on disk (a device, a pipe or a socket): choose a file\n",
         {}},
        {"a link to a file of /proc",
         "Status.ovs",
         kProcLink,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: this is not a file on disk but one the system makes as it is read (as under /proc): save "
         "what it holds into a file, and choose that file\n",
         {}},
        {"few files may be open",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {out}/setup [Winter.ovs].exe: cannot write into its folder: too many files are open: close some "
         "programs, or raise the limit of open files (ulimit -n)\n",
         {},
         // The limit in a shell of its own, which has nothing to redirect,
         // once it has closed what it inherited beyond stdin, stdout and
         // stderr (a test run by ctest under make holds more).
         "bash -c 'for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done; "
         "ulimit -n 5 && exec \"$0\" \"$@\"'"},
        {"the list to a full disk",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{skin}", "{in}/v2/same.ovs"},
         1,
         "",
         "skinpack: cannot write the list of installers to the standard output: the disk is full: free some space "
         "where the output goes, or send it elsewhere\n",
         {"setup [Winter.ovs].exe", "setup [same.ovs].exe"},
         "",
         "/dev/full"},
        {"the list to a closed stdout",
         "Winter.ovs",
         3000,
         {"-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: cannot write the list of installers to the standard output: it is closed: give the command "
         "somewhere to write it, or use -q\n",
         {"setup [Winter.ovs].exe"},
         "",
         "&-"},
        {"quietly to a closed stdout",
         "Winter.ovs",
         3000,
         {"-q", "-o", "{out}", "{skin}"},
         0,
         "",
         "",
         {"setup [Winter.ovs].exe"},
         "",
         "&-"},
        {"the help to a full disk",
         "",
         kNoSkin,
         {"--help"},
         2,
         "",
         "skinpack: cannot write the help to the standard output: the disk is full: free some space where the output "
         "goes, or send it elsewhere\n",
         {},
         "",
         "/dev/full"},
    };
    return cases;
}

// The cases that the command line compiled for Node cannot be held to, and
// why: what Node does before the program runs, or cannot do at all.
const std::vector<std::pair<std::string, std::string>> kNotForNode = {
    {"a byte that is no UTF-8, a CSI on some terminals",
     "Node hands a program its arguments as text: a byte that is not UTF-8 reaches it as U+FFFD, which it shows as "
     "such (no control byte reaches the terminal), and Node's file system cannot name such a file at all"},
    {"few files may be open", "Node itself needs more than 5 open files to start: it ends before the program runs"},
    {"the list to a closed stdout",
     "Node opens the null device for a closed stdout before the program runs, which then writes the list into it "
     "as into >/dev/null"},
};

// Replaces each key in turn, everywhere it occurs. The search resumes after the inserted value, so
// a value that contains its own key is not expanded again. A later key can still match text that
// an earlier value put in. For example, "{out}/v2" with out "/w/out" gives "/w/out/v2".
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>> &values)
{
    for (const auto &[key, value] : values)
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// Gives each case a fresh work folder with in, in/v2 and out, plus the files the placeholders
// name. TearDown removes it whole, whatever the case made inside it.
class CliAnswers : public ::testing::TestWithParam<AnswerCase>
{
  protected:
    void SetUp() override
    {
        work = freshFolder("answers");
        in = work + "/in";
        out = work + "/out";
        fs::create_directories(in + "/v2");
        fs::create_directories(out);
        // The file behind {file}. After every case it must still hold these 5 bytes, so a case
        // that names it with -o cannot have written into it.
        writeBytes(work + "/afile", patternBytes(5, 1));
        // Five bytes of text with no MZ header, so the program refuses it as "not an executable".
        writeBytes(work + "/textstub.exe", {'h', 'e', 'l', 'l', 'o'});
        // A sparse file one byte larger than the largest stub read.
        std::ofstream(work + "/hugestub.exe", std::ios::binary).put('M');
        // 64 MiB + 1 byte, sparse after its first byte 'M'. In the expected words the one byte
        // over rounds away, so the file and its limit both read "64 MiB".
        fs::resize_file(work + "/hugestub.exe", (std::uint64_t{64} << 20) + 1);
        // Differs from the "Same.ovs" row's skin only in case, so their installer names clash on
        // Windows. In the --null row the two names differ in more than case, and both installers
        // are written.
        writeBytes(in + "/v2/same.ovs", patternBytes(4000, 2));
    }
    void TearDown() override
    {
        fs::remove_all(work);
    }
    std::string work, in, out;
};

// Words that tell what the program is made of, not what a user can do.
const char *const kInnerTerms[] = {"resource", "RVA",        "subsystem",        "numeric",  "errno",
                                   ".tmp",     ".skinpack-", "bytes; the limit", "temporary"};

// How each refusal's advice starts: what to do next.
const char *const kAdvice[] = {"check its name",
                               "choose",
                               "save the skin",
                               "make the skin smaller",
                               "shorten the name",
                               "rename the file",
                               "rename one of",
                               "give each skin file",
                               "use the stub",
                               "free some space",
                               "wait until",
                               "move that folder away",
                               "put \"--\"",
                               "give the skin file a name",
                               "close some programs",
                               "create that folder",
                               "save what it holds",
                               "raise the limit",
                               "free some space where",
                               "give the command somewhere"};

TEST_P(CliAnswers, ExactlyWhatTheUserSees)
{
    const AnswerCase &c = GetParam();
    // Skips a row only when its label matches one in kNotForNode exactly, so a renamed row loses
    // its skip.
    if (testingTheProgramForNode())
        for (const auto &[label, why] : kNotForNode)
            if (label == c.label)
                GTEST_SKIP() << why;
    // Skips only the rows whose prefix sets "ulimit -n".
    if (kSanitized && c.prefix.find("ulimit -n") != std::string::npos)
        GTEST_SKIP() << "the sanitizers' runtime checks memory through a pipe of its own, which a limit of 5 open "
                        "files leaves no room for: it reports an error of its own";
    // For kNoSkin rows, skinName is empty and nothing is made. Those rows name their missing file
    // in args instead.
    const std::string skin = in + "/" + c.skinName;
    if (c.skinSize == kFolder)
        fs::create_directories(skin);
    else if (c.skinSize == kHuge)
    {
        // Writes one byte, then grows the file to kHuge with resize_file. The filesystem keeps it
        // sparse, so the program sees the size without the test writing a GiB.
        std::ofstream(skin, std::ios::binary).put('x');
        fs::resize_file(skin, c.skinSize);
    }
    else if (c.skinSize == kPipe)
    {
        // A FIFO is made at the skin's path, and no process writes into it.
        ASSERT_EQ(mkfifo(skin.c_str(), 0600), 0) << c.label << ": " << std::strerror(errno);
    }
    else if (c.skinSize == kInTheWay)
    {
        writeBytes(skin, patternBytes(3000, 3));
        // A folder takes the installer's name in {out}. The expected entries list only that name,
        // so the program may leave nothing else beside it.
        fs::create_directories(out + "/setup [" + c.skinName + "].exe");
    }
    else if (c.skinSize == kSocket)
    {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path has a fixed size, and the path with its NUL must fit. The assertion stops the
        // test before the memcpy could write past it.
        ASSERT_LT(skin.size(), sizeof address.sun_path) << c.label;
        std::memcpy(address.sun_path, skin.c_str(), skin.size() + 1);
        // Binding creates the socket file at the path. Closing the socket afterwards leaves that
        // file in place for the program to meet.
        ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0)
            << c.label << ": " << std::strerror(errno);
        (void)close(s); // the socket file stays
    }
    else if (c.skinSize == kProcLink)
        fs::create_symlink("/proc/self/status", skin);
    else if (c.skinSize == kLinkOut)
    {
        writeBytes(skin, patternBytes(3000, 3));
        // The link points into {in} at a name that never exists. Being inside {out}, it is the one
        // entry expected afterwards.
        fs::create_symlink(in + "/nowhere", out + "/link");
    }
    else if (c.skinSize != kNoSkin)
        writeBytes(skin, patternBytes(static_cast<std::size_t>(c.skinSize), 3));
    // Built after the skin's path is known, because {skin} depends on skinName.
    const std::vector<std::pair<std::string, std::string>> values = {{"{skin}", skin},
                                                                     {"{in}", in},
                                                                     {"{out}", out},
                                                                     {"{file}", work + "/afile"},
                                                                     {"{textstub}", work + "/textstub.exe"},
                                                                     {"{hugestub}", work + "/hugestub.exe"}};
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(replaced(arg, values));
    // From the skin's folder: an argument "-Dark.ovs" names the file there.
    const ToolRun run = runTool(args, in, c.prefix, c.stdoutTo);

    EXPECT_EQ(run.status, c.status) << c.label << ": stderr \"" << run.err << "\"";
    EXPECT_EQ(run.out, replaced(c.out, values)) << c.label;
    EXPECT_EQ(run.err, replaced(c.err, values)) << c.label;
    auto entries = folderEntries(out);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.left) << c.label << ": the output folder's entries";
    // Checked for every row, not only the ones that name {file}, so no case may touch it.
    EXPECT_EQ(readBytes(work + "/afile"), patternBytes(5, 1)) << c.label << ": the file given as -o changed";

    // Checked on stderr for every row, including written ones, whose stderr is expected empty.
    for (const char *term : kInnerTerms)
        EXPECT_EQ(run.err.find(term), std::string::npos) << c.label << ": \"" << term << "\" in \"" << run.err << "\"";
    // Only refusals, status 1, must advise. Mistakes of status 2 end in kTryHelp instead.
    if (run.status == 1)
    {
        bool advises = false;
        for (const char *advice : kAdvice)
            advises = advises || run.err.find(": " + std::string(advice)) != std::string::npos;
        EXPECT_TRUE(advises) << c.label << ": \"" << run.err << "\" says nothing of what to do";
    }
}

// Names each test by its index and label, so two rows may share a label, as the "-o names a file"
// rows of the two tables do.
INSTANTIATE_TEST_SUITE_P(Table, CliAnswers, ::testing::ValuesIn(answerCases()),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });

// The refusals of skin names (the table of skin-name cases, whose exact
// lines CliSkinNames checks): each in the user's words, and each says what to
// do.
TEST(CliAnswerWords, EachRefusedNameSaysWhatToDo)
{
    for (const SkinNameCase &c : skinNameCases())
    {
        // Accepted names have no code and no words to check.
        if (!c.code)
            continue;
        for (const char *term : kInnerTerms)
            EXPECT_EQ(c.words.find(term), std::string::npos)
                << c.written << ": \"" << term << "\" in \"" << c.words << "\"";
        bool advises = false;
        for (const char *advice : kAdvice)
            advises = advises || c.words.find(": " + std::string(advice)) != std::string::npos;
        EXPECT_TRUE(advises) << c.written << ": \"" << c.words << "\" says nothing of what to do";
    }
}

// Answers where the system says no: a real full disk, and folders this user
// may not write into.
class CliSystemRefusals : public ::testing::Test
{
  protected:
    // Every test here shares a 1 MiB skin whose name holds a space. Each test makes its own output
    // folder.
    void SetUp() override
    {
        work = freshFolder("refusals");
        skin = work + "/Big Skin.ovs";
        writeBytes(skin, patternBytes(std::size_t{1} << 20, 7));
        // 0755 lets another user, such as nobody in the tests below, enter the work folder and
        // read the shared skin.
        fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        // The tmpfs is unmounted first. Otherwise it would still be mounted on disk, and
        // remove_all could not remove that busy folder.
        if (!mounted.empty())
            (void)umount(mounted.c_str());
        fs::remove_all(work);
    }
    std::string work, skin, mounted;
};

TEST_F(CliSystemRefusals, ADiskTooSmallForTheInstaller)
{
    // A disk of 256 KiB: the installer, a little over 1 MiB, does not fit.
    const std::string disk = work + "/disk";
    fs::create_directories(disk);
    // Mounting a tmpfs takes root's rights, so without them the test is skipped rather than
    // failed.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (mounting needs root): " << std::strerror(errno);
    // Set only after the mount succeeded, so TearDown unmounts only what this test mounted.
    mounted = disk;
    const ToolRun run = runTool({"-o", disk, skin}, work);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    // The installer is a little over 1 MiB, and the words show it as "1 MiB": the excess rounds
    // away at one decimal.
    EXPECT_EQ(run.err, "skinpack: " + disk +
                           "/setup [Big Skin.ovs].exe: cannot write it: the disk is full (the installer takes 1 MiB): "
                           "free some space there, or choose another folder with -o\n");
    // No partial installer may stay on the full disk.
    EXPECT_TRUE(folderEntries(disk).empty()) << folderEntries(disk).size() << " entries left on the full disk";
}

TEST_F(CliSystemRefusals, FilesThisUserMayNotRead)
{
    // An empty result means the program cannot be run as nobody here, and the test is skipped.
    const std::string nobody = asNobody();
    if (nobody.empty())
        GTEST_SKIP() << "cannot run skinpack as the user nobody here (needs root and setpriv): root reads every file, "
                        "so this case cannot be caused for root";
    const std::string privateSkin = work + "/Private.ovs";
    const std::string privateStub = work + "/private stub.exe";
    writeBytes(privateSkin, patternBytes(3000, 1));
    writeBytes(privateStub, stubBytes());
    // 0600 leaves the file to its owner, so nobody cannot read it.
    fs::permissions(privateSkin, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(privateStub, fs::perms::owner_read | fs::perms::owner_write);
    const std::string out = work + "/out";
    fs::create_directories(out);
    // The output folder is open to all, so each refusal comes from reading, never from writing.
    fs::permissions(out, fs::perms::all);
    struct
    {
        const char *label;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"a skin",
         {"-o", out, privateSkin},
         "skinpack: " + privateSkin + ": cannot read it: permission denied: choose a file you can read\n"},
        {"a stub",
         {"--stub", privateStub, "-o", out, skin},
         "skinpack: " + privateStub + ": cannot read it: permission denied: choose a file you can read\n"},
    };
    for (const auto &c : cases)
    {
        const ToolRun run = runTool(c.args, work, nobody);
        EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.label;
        EXPECT_EQ(run.err, c.err) << c.label;
        // After each case, out must still be empty.
        EXPECT_TRUE(folderEntries(out).empty()) << c.label << ": " << folderEntries(out).size() << " entries written";
    }
}

TEST_F(CliSystemRefusals, AFileSizeLimit)
{
    // A limit of 256 KiB on the files this run writes (ulimit -f 512: sh
    // counts blocks of 512 bytes): a write
    // past it fails, whether its signal (SIGXFSZ) is ignored already or
    // would end the program; that installer is refused with the limit, and
    // the next skin, whose installer fits, is written.
    const std::string out = work + "/out";
    fs::create_directories(out);
    const std::string small = work + "/Small.ovs";
    writeBytes(small, patternBytes(3000, 2));
    // The first prefix ignores SIGXFSZ, so the oversize write fails with an error. The second
    // keeps the default, under which the signal would end the process. Both runs expect the same
    // answers, so the program must not be ended by the signal.
    for (const char *prefix : {"ulimit -f 512 && trap '' XFSZ &&", "ulimit -f 512 &&"})
    {
        // The output folder is emptied before each prefix, so the second run is not judged by the
        // first run's files.
        fs::remove_all(out);
        fs::create_directories(out);
        // The big skin comes first. Its refusal must not stop the small one after it, and the
        // status is still 1.
        const ToolRun run = runTool({"-o", out, skin, small}, work, prefix);
        EXPECT_EQ(run.status, 1) << prefix << ": " << run.err;
        EXPECT_EQ(run.out, out + "/setup [Small.ovs].exe\n") << prefix;
        // "256 KiB at most" comes from 512 blocks of 512 bytes, 262144 bytes.
        EXPECT_EQ(run.err, "skinpack: " + out +
                               "/setup [Big Skin.ovs].exe: cannot write it: the file is larger than this system allows "
                               "you to write (256 KiB at most; the installer takes 1 MiB): raise the limit of file "
                               "sizes (ulimit -f), or make the skin smaller\n")
            << prefix;
        // The refused installer leaves nothing behind, not even a part.
        EXPECT_EQ(folderEntries(out), std::vector<std::string>{"setup [Small.ovs].exe"}) << prefix;
    }
}

TEST_F(CliSystemRefusals, AMemoryLimit)
{
    if (kSanitized)
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit of memory can be set for it";
    if (testingTheProgramForNode())
        GTEST_SKIP() << "Node reserves hundreds of MiB of address space for itself: under a limit of 6 MB it ends "
                        "before the program runs";
    // Limits of memory (ulimit -v) from too little for the system to load
    // the program to enough for an installer, 20 KiB apart. At each the run
    // ends in one of four ways, never an abort: the system's loader refuses
    // to start it; the program has too little to start (so little that the
    // C++ runtime could keep no room for its exceptions), said in its own
    // words; each skin is refused for want of memory, nothing left; or the
    // installer is written. Both of the last two happen somewhere in the
    // range, so that the sweep reaches the program's own answers.
    const std::string out = work + "/out";
    const std::string refusal = "skinpack: " + skin +
                                ": not enough memory for its installer: close some programs, or raise the limit of "
                                "memory (ulimit -v)\n";
    const std::string cannotStart =
        "skinpack: not enough memory to start: close some programs, or raise the limit of memory (ulimit -v)\n";
    int refused = 0;
    int written = 0;
    // 151 limits in all, from 5000 to 8000 KiB in steps of 20.
    for (int limit = 5000; limit <= 8000; limit += 20)
    {
        fs::remove_all(out);
        fs::create_directories(out);
        const ToolRun run =
            runTool({"-o", out, skin}, work, "sh -c 'ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$@\"'");
        const std::string where = "under a limit of " + std::to_string(limit) + " KiB";
        if (run.status == 0)
        {
            ++written;
            EXPECT_EQ(run.out, out + "/setup [Big Skin.ovs].exe\n") << where;
            continue;
        }
        EXPECT_EQ(run.out, "") << where;
        // Each run that did not write leaves the output folder empty, however it ended.
        EXPECT_TRUE(folderEntries(out).empty()) << where << ": " << folderEntries(out).size() << " entries left";
        // 127: the system's loader gave up before the program ran ("error
        // while loading shared libraries", "cannot allocate TLS data").
        if (run.status == 127 && run.err.rfind("skinpack: ", 0) != 0)
            continue;
        EXPECT_EQ(run.status, 1) << where << ": " << run.err;
        // Anything besides the refusal must be exactly the words for too little memory to start.
        if (run.err == refusal)
            ++refused;
        else
            EXPECT_EQ(run.err, cannotStart) << where;
    }
    // Both counters must be above zero, so the range must reach from limits that refuse to limits
    // that write.
    EXPECT_GT(refused, 0) << "no limit from 5000 to 8000 KiB gave the refusal for want of memory";
    EXPECT_GT(written, 0) << "no limit from 5000 to 8000 KiB was enough to write the installer";
}

TEST_F(CliSystemRefusals, FoldersThisUserMayNotWriteInto)
{
    const std::string nobody = asNobody();
    if (nobody.empty())
        GTEST_SKIP() << "cannot run skinpack as the user nobody here (needs root and setpriv): root ignores a "
                        "folder's permissions, so this case cannot be caused for root";
    const std::string readOnly = work + "/read-only";
    fs::create_directories(readOnly);
    // An earlier installer of 100 bytes sits where the new one would go. It must stay byte for
    // byte.
    writeBytes(readOnly + "/setup [Big Skin.ovs].exe", patternBytes(100, 9));
    // 0555 lets anyone list and enter the folder, but no one create a file or folder in it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    struct
    {
        const char *label;
        std::string folder;
        std::string err;
    } cases[] = {
        {"a read-only folder", readOnly,
         "skinpack: " + readOnly +
             "/setup [Big Skin.ovs].exe: cannot write into its folder: permission denied: choose another folder "
             "with -o\n"},
        {"a new folder in it", readOnly + "/new",
         "skinpack: " + readOnly +
             "/new: cannot create this folder: permission denied: choose another folder "
             "with -o\n"},
    };
    for (const auto &c : cases)
    {
        // Both cases run as nobody, so the folder's permissions apply.
        const ToolRun run = runTool({"-o", c.folder, skin}, work, nobody);
        EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.label;
        EXPECT_EQ(run.err, c.err) << c.label;
        EXPECT_EQ(folderEntries(readOnly), std::vector<std::string>{"setup [Big Skin.ovs].exe"}) << c.label;
        EXPECT_EQ(readBytes(readOnly + "/setup [Big Skin.ovs].exe"), patternBytes(100, 9))
            << c.label << ": the installer already there changed";
    }
}

} // namespace

// ---- --verify and --extract ----

// Installers that {in} holds for the cases below, made by the program
// itself from {in}/Winter.ovs (3000 bytes) and changed as their folder says.
struct VerifyCase
{
    std::string label;
    std::vector<std::string> args; // {in} {out} {genuine} {skin} replaced, as in the answers above
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> left; // {out}'s entries afterwards
    // When set, names an entry of {out} whose bytes must be the skin's, and whose mode is checked
    // too.
    std::string extracted = "";    // an entry of {out} that holds the skin's bytes
    std::string stdoutTo = "";
    // The installer from windresWinter carries winterSkin(), not the pattern bytes of
    // {in}/Winter.ovs.
    bool testDataSkin = false; // the skin is the test data's Winter.ovs, not {in}'s
};

void PrintTo(const VerifyCase &c, std::ostream *out)
{
    *out << c.label;
}

// The SHA-256 of patternBytes(3000, 3), as sha256sum gives it.
const std::string kWinterSha256 = "59af46bd8224ae0dea64df99c770180684dce3cffa4e621a68226308b6626cdc";

// Ends the verdicts on installers that are not genuine, and the errors of the failed extractions
// that the table reuses them in.
const std::string kDoNotRun = ": do not run it; get the installer from the skin's author";

std::string genuineWinter(const std::string &shownPath)
{
    // Names the version of the last known stub, the built-in one. "2.9 KiB" comes from 3000 bytes:
    // 2 * 10 + ((952 * 10 + 512) >> 10) = 29 tenths.
    return shownPath + ": genuine: byte for byte the installer that skinpack " + skinpack::knownStubs().back().version +
           " makes from the skin it carries\n"
           "  skin:     Winter.ovs, 2.9 KiB (3000 bytes)\n"
           "  SHA-256:  " +
           kWinterSha256 +
           "\n"
           "  icon:     skinpack's palette\n"
           "  signed:   no\n";
}

// The skin's name reads "WINTER.OVS" because the installer carries it in its upper-case resource
// name. The copy named for Summer.ovs holds the same bytes as the genuine installer.
const std::string kRenamedWords =
    "this installer carries the skin \"WINTER.OVS\", but its file name names \"Summer.ovs\": run as it is, it would "
    "install that skin as \"Summer.ovs\". Rename it back to \"setup [WINTER.OVS].exe\" (in any case) before you run "
    "it";
// Matches the installer cut to half its length plus 1000 bytes in SetUpTestSuite.
const std::string kCutWords = "this installer is cut short: it ends after 9.5 KiB of the 17 KiB its parts take (a "
                              "download that stopped early?): do not run it; download it again, or get it from the "
                              "skin's author";
// The test stub is no release's: what the compiler made with it has code of
// no known stub, which is found before its layout.
const std::string kUnknownWords = "this installer was made by a skinpack this one does not know (newer, or altered): "
                                  "its program code differs from that of every skinpack up to version " +
                                  skinpack::knownStubs().front().version +
                                  ". Check it with the newest skinpack, and unless that finds it genuine, do not run "
                                  "it; get the installer from the skin's author";
const std::string kTextWords = "this is not a Windows program, so it is no skin installer" + kDoNotRun;

const std::vector<VerifyCase> &verifyCases()
{
    // Built once and shared. "{genuine}" is the program's own installer for Winter.ovs. Verifying
    // goes on past a missing file and prints the other verdicts, while status 1 reports the
    // failure. Extracting from the renamed copy writes "WINTER.OVS", the carried name, with a
    // warning and status 1. A second extraction of the same name, even in another case, is
    // refused, as a second packing would be.
    static const std::vector<VerifyCase> cases = {
        {"genuine", {"--verify", "{genuine}"}, 0, genuineWinter("{genuine}"), "", {}},
        {"renamed",
         {"--verify", "{in}/setup [Summer.ovs].exe"},
         1,
         "{in}/setup [Summer.ovs].exe: not genuine: " + kRenamedWords + "\n",
         "",
         {}},
        {"data appended",
         {"--verify", "{in}/appended/setup [Winter.ovs].exe"},
         1,
         "{in}/appended/setup [Winter.ovs].exe: not genuine: this installer carries more than a skin and an icon (100 "
         "bytes of data appended after the program)" +
             kDoNotRun + "\n",
         "",
         {}},
        {"cut short",
         {"--verify", "{in}/cut/setup [Winter.ovs].exe"},
         1,
         "{in}/cut/setup [Winter.ovs].exe: not genuine: " + kCutWords + "\n",
         "",
         {}},
        {"a byte of the skin changed",
         {"--verify", "{in}/skin byte/setup [Winter.ovs].exe"},
         1,
         "{in}/skin byte/setup [Winter.ovs].exe: not genuine: the bytes of this installer do not match its checksum: "
         "its skin was changed after it was made" +
             kDoNotRun + "\n",
         "",
         {}},
        {"made by the compiler, from a stub of no release",
         {"--verify", "{in}/windres/setup [Winter.ovs].exe"},
         1,
         "{in}/windres/setup [Winter.ovs].exe: not genuine: " + kUnknownWords + "\n",
         "",
         {}},
        {"a new line in its path, escaped so that the verdict stays one line",
         {"--verify", "{in}/new\nline/setup [Winter.ovs].exe"},
         0,
         genuineWinter("{in}/new\\x0aline/setup [Winter.ovs].exe"),
         "",
         {}},
        {"a text file", {"--verify", "{skin}"}, 1, "{skin}: not genuine: " + kTextWords + "\n", "", {}},
        {"genuine, then a text file: one verdict each, in order",
         {"--verify", "{genuine}", "{skin}"},
         1,
         genuineWinter("{genuine}") + "{skin}: not genuine: " + kTextWords + "\n",
         "",
         {}},
        {"quietly: the status alone", {"--verify", "-q", "{genuine}", "{skin}"}, 1, "", "", {}},
        {"quietly, genuine", {"--verify", "-q", "{genuine}"}, 0, "", "", {}},
        {"no such file",
         {"--verify", "{in}/Missing.exe", "{genuine}"},
         1,
         genuineWinter("{genuine}"),
         "skinpack: {in}/Missing.exe: there is no such file: check its name and its folder\n",
         {}},
        {"a folder",
         {"--verify", "{in}/windres"},
         1,
         "",
         "skinpack: {in}/windres: this is a folder, not a file: choose the files in it\n",
         {}},
        {"no installer",
         {"--verify"},
         2,
         "",
         "skinpack: no installer given: skinpack --verify INSTALLER...\n" + kTryHelp,
         {}},
        {"--verify with -o",
         {"--verify", "-o", "{out}", "{genuine}"},
         2,
         "",
         "skinpack: option -o does not go with --verify\n" + kTryHelp,
         {}},
        {"--extract with --icon",
         {"--extract", "--icon", "{skin}", "{genuine}"},
         2,
         "",
         "skinpack: option --icon does not go with --extract\n" + kTryHelp,
         {}},
        {"both at once",
         {"--verify", "--extract", "{genuine}"},
         2,
         "",
         "skinpack: options --verify and --extract go one at a time: give one\n" + kTryHelp,
         {}},
        {"the verdicts to a full disk",
         {"--verify", "{genuine}"},
         1,
         "",
         "skinpack: cannot write the verdicts to the standard output: the disk is full: free some space where the "
         "output goes, or send it elsewhere\n",
         {},
         "",
         "/dev/full"},
        {"extracted",
         {"--extract", "-o", "{out}", "{genuine}"},
         0,
         "{out}/Winter.ovs\n",
         "",
         {"Winter.ovs"},
         "Winter.ovs"},
        {"extracted quietly, for scripts -0",
         {"--extract", "-0", "-o", "{out}/new\nline", "{genuine}"},
         0,
         std::string("{out}/new\nline/Winter.ovs") + '\0',
         "",
         {"new\nline"}},
        {"extracted from a renamed installer, with a warning",
         {"--extract", "-o", "{out}", "{in}/setup [Summer.ovs].exe"},
         1,
         "{out}/WINTER.OVS\n",
         "skinpack: {in}/setup [Summer.ovs].exe: its skin was written all the same, but it is not a genuine skinpack "
         "installer: " +
             kRenamedWords + "\n",
         {"WINTER.OVS"},
         "WINTER.OVS"},
        {"extracted from the compiler's installer, with a warning",
         {"--extract", "-o", "{out}", "{in}/windres/setup [Winter.ovs].exe"},
         1,
         "{out}/Winter.ovs\n",
         "skinpack: {in}/windres/setup [Winter.ovs].exe: its skin was written all the same, but it is not a genuine "
         "skinpack installer: " +
             kUnknownWords + "\n",
         {"Winter.ovs"},
         "Winter.ovs",
         "",
         true},
        {"nothing to extract from a text file",
         {"--extract", "-o", "{out}", "{skin}"},
         1,
         "",
         "skinpack: {skin}: " + kTextWords + "\n",
         {}},
        {"nothing to extract from a cut installer",
         {"--extract", "-o", "{out}", "{in}/cut/setup [Winter.ovs].exe"},
         1,
         "",
         "skinpack: {in}/cut/setup [Winter.ovs].exe: " + kCutWords + "\n",
         {}},
        {"an installer given twice",
         {"--extract", "-o", "{out}", "{genuine}", "{genuine}"},
         1,
         "{out}/Winter.ovs\n",
         "skinpack: {genuine}: given a second time: its skin \"Winter.ovs\" is written once: give each installer "
         "once\n",
         {"Winter.ovs"},
         "Winter.ovs"},
        {"two installers of one skin name",
         {"--extract", "-o", "{out}", "{genuine}", "{in}/setup [Summer.ovs].exe"},
         1,
         "{out}/Winter.ovs\n",
         "skinpack: {in}/setup [Summer.ovs].exe: its skin \"WINTER.OVS\" would replace \"Winter.ovs\", written in this "
         "run from {genuine} (Windows does not tell upper from lower case in file names): write their skins into "
         "different folders with -o\n",
         {"Winter.ovs"},
         "Winter.ovs"},
        {"a folder where the skin goes",
         {"--extract", "-o", "{out}/in the way", "{genuine}"},
         1,
         "",
         "skinpack: {out}/in the way/Winter.ovs: cannot put it in place: a folder of that name is in the way: move "
         "that folder away, or choose another folder with -o\n",
         {"in the way"}},
        {"-o names a file",
         {"--extract", "-o", "{skin}", "{genuine}"},
         1,
         "",
         "skinpack: {skin}: this is a file, not a folder: choose another folder with -o\n",
         {}},
    };
    return cases;
}

class CliVerifyAnswers : public ::testing::TestWithParam<VerifyCase>
{
  protected:
    // Made once for the whole suite. The genuine installer comes from running the program in {in}
    // with no -o, so it lands in {in} itself. Each changed copy then goes into a folder of its own
    // name.
    static void SetUpTestSuite()
    {
        work = new std::string(freshFolder("verify-answers"));
        const std::string in = *work + "/in";
        fs::create_directories(in);
        writeBytes(in + "/Winter.ovs", patternBytes(3000, 3));
        const ToolRun made = runTool({"-q", "--", "Winter.ovs"}, in);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<std::uint8_t> genuine = readBytes(in + "/setup [Winter.ovs].exe");
        const auto put = [&](const std::string &folder, const std::vector<std::uint8_t> &bytes) {
            fs::create_directories(in + "/" + folder);
            writeBytes(in + "/" + folder + "/setup [Winter.ovs].exe", bytes);
        };
        writeBytes(in + "/setup [Summer.ovs].exe", genuine);
        std::vector<std::uint8_t> bytes = genuine;
        // 100 bytes of 0x5a, which the "data appended" verdict reports as "100 bytes of data
        // appended after the program".
        bytes.insert(bytes.end(), 100, 0x5a);
        put("appended", bytes);
        // Half the installer plus 1000 bytes, so the cut falls inside it but well past the start.
        const auto cutAt = static_cast<std::ptrdiff_t>(genuine.size() / 2 + 1000);
        put("cut", std::vector<std::uint8_t>(genuine.begin(), genuine.begin() + cutAt));
        // The skin's bytes lie whole in the installer: its first 64 found.
        const std::vector<std::uint8_t> skin = patternBytes(3000, 3);
        // Searches for the skin's first 64 bytes only, taking the first match as the skin's start
        // in the installer.
        const auto at = std::search(genuine.begin(), genuine.end(), skin.begin(), skin.begin() + 64);
        ASSERT_NE(at, genuine.end()) << "the skin's bytes are not in the installer";
        bytes = genuine;
        // Flips one bit 1500 bytes into the 3000-byte skin, inside its bytes, so the checksum no
        // longer matches.
        bytes[static_cast<std::size_t>(at - genuine.begin()) + 1500] ^= 0x01;
        put("skin byte", bytes);
        put("windres", windresWinter());
        put("new\nline", genuine);
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*work);
        delete work;
    }
    // Gives each case an empty {out}. Only the "a folder where the skin goes" case keeps a folder
    // where its skin would be written.
    void SetUp() override
    {
        out = *work + "/out";
        fs::remove_all(out);
        fs::create_directories(out + "/in the way/Winter.ovs");
        if (GetParam().label != "a folder where the skin goes")
            fs::remove_all(out + "/in the way");
    }
    static std::string *work;
    std::string out;
};

std::string *CliVerifyAnswers::work = nullptr;

TEST_P(CliVerifyAnswers, ExactlyWhatTheUserSees)
{
    const VerifyCase &c = GetParam();
    const std::string in = *work + "/in";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{genuine}", in + "/setup [Winter.ovs].exe"}, {"{skin}", in + "/Winter.ovs"}, {"{in}", in}, {"{out}", out}};
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(replaced(arg, values));
    // Runs from {in}, like the suite's setup.
    const ToolRun run = runTool(args, in, "", c.stdoutTo);

    EXPECT_EQ(run.status, c.status) << c.label << ": stderr \"" << run.err << "\"";
    EXPECT_EQ(run.out, replaced(c.out, values)) << c.label;
    EXPECT_EQ(run.err, replaced(c.err, values)) << c.label;
    auto entries = folderEntries(out);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.left) << c.label << ": the output folder's entries";
    if (!c.extracted.empty())
    {
        EXPECT_EQ(readBytes(out + "/" + c.extracted), c.testDataSkin ? winterSkin() : patternBytes(3000, 3))
            << c.label << ": " << c.extracted << " is not the skin's bytes";
        // A skin is no program: the mode cp gives a copy of it, 0666 less
        // the umask.
        const mode_t mask = umask(022);
        (void)umask(mask);
        struct stat st = {};
        ASSERT_EQ(stat((out + "/" + c.extracted).c_str(), &st), 0) << c.label;
        // With a umask of 022 this expects 0644: the skin is readable but not executable.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << c.label << ": the skin's mode, in decimal";
    }
    // {in}/Winter.ovs serves as {skin} and once as an -o target, so every case must leave it
    // unchanged.
    EXPECT_EQ(readBytes(in + "/Winter.ovs"), patternBytes(3000, 3)) << c.label << ": the text file changed";
    // Only stderr is checked for inner terms. Verdicts go to stdout.
    for (const char *term : kInnerTerms)
        EXPECT_EQ(run.err.find(term), std::string::npos) << c.label << ": \"" << term << "\" in \"" << run.err << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, CliVerifyAnswers, ::testing::ValuesIn(verifyCases()),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });
