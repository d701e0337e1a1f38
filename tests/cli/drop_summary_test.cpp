// The drop route of skinpack: the outcomes collected from the command, with
// each installer beside its skin, and the text and icon of the message box
// that shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "drop_summary.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// The help text that composeDropBox shows when no skin is given, and after a command-line problem.
// The cases "nothing given" and "command line not understood" compare the box text against it, so
// any change to that help wording must be made here too.
const std::string howTo = "To make the installer for a skin, drop the skin file on skinpack.exe (several at once if "
                          "you like). Each installer, \"setup [<skin file name>].exe\", appears beside its skin file.\n"
                          "\n"
                          "To check an installer before you run it, drop it on skinpack.exe: it is read, never run.\n"
                          "\n"
                          "Or run skinpack from a command prompt:\n"
                          "usage: skinpack [-q] [-o DIR] [--stub FILE] [--icon FILE] SKIN...";

// "C:\skins\setup [Skin<i>.ovs].exe" for i = 1..count.
std::vector<std::string> installers(std::size_t count)
{
    // The loop is inclusive of count and starts at 1, so installers(2) gives the Skin1 and Skin2
    // paths, and installers(0) gives an empty vector.
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= count; ++i)
        out.push_back("C:\\skins\\setup [Skin" + std::to_string(i) + ".ovs].exe");
    return out;
}

// Numbers the refusals from 1, like installers(), so emptySkinLines(first, last) can spell out the
// same entries by index. Each refusal pairs an EmptyN.ovs path with the same reason.
std::vector<skinpack::Refusal> emptySkins(std::size_t count)
{
    std::vector<skinpack::Refusal> out;
    for (std::size_t i = 1; i <= count; ++i)
        out.push_back({"C:\\skins\\Empty" + std::to_string(i) + ".ovs", "the skin file is empty"});
    return out;
}

// The lines `first`..`last` of what installers() and emptySkins() list.
std::string installerLines(std::size_t first, std::size_t last)
{
    std::string out;
    // Each line starts with "\n" rather than ending with one. Appended to a heading such as
    // "Installers written (12):", the result has no trailing newline, as the box text must. If
    // first > last, the result is empty.
    for (std::size_t i = first; i <= last; ++i)
        out += "\nC:\\skins\\setup [Skin" + std::to_string(i) + ".ovs].exe";
    return out;
}
std::string emptySkinLines(std::size_t first, std::size_t last)
{
    std::string out;
    // Matches the "file: problem" form in which the box lists a refusal, one per line, each
    // preceded by "\n".
    for (std::size_t i = first; i <= last; ++i)
        out += "\nC:\\skins\\Empty" + std::to_string(i) + ".ovs: the skin file is empty";
    return out;
}

// One row of the table: label names the case, outcomes is the input to composeDropBox, and text
// and icon are the box it must produce.
struct BoxCase
{
    const char *label;
    skinpack::DropOutcomes outcomes;
    std::string text;
    skinpack::DropIcon icon;
};

// Names the case where GoogleTest would show its bytes.
void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.label;
}

// Fills only written and refused. Every other field stays as a default-constructed DropOutcomes
// has it.
skinpack::DropOutcomes outcomesOf(std::vector<std::string> written, std::vector<skinpack::Refusal> refused)
{
    skinpack::DropOutcomes o;
    o.written = std::move(written);
    o.refused = std::move(refused);
    return o;
}

// From these rows: a section heading carries its count, and sections are separated by a blank
// line. Checked installers come before written ones. A list of up to 12 is shown in full. A longer
// list shows 11 lines and then "... and N more": 30 written gives 11 lines and "... and 19 more",
// and 13 refused gives 11 lines and "... and 2 more". The icon is Warning when anything is
// refused, the command line is not understood, or a checked installer is not genuine.
std::vector<BoxCase> boxCases()
{
    using skinpack::DropIcon;
    // noSkin alone yields exactly the help text, with the Information icon.
    skinpack::DropOutcomes nothing;
    nothing.noSkin = true;
    // The box prefixes the problem with "skinpack: " and follows it with a blank line and the help
    // text.
    skinpack::DropOutcomes badOption;
    badOption.usageProblem = "unknown option --bogus";
    skinpack::DropOutcomes version;
    // The trailing newline of the version text does not appear in the expected box text.
    version.information = "skinpack 1.0.0\n";
    // Verdicts are placed verbatim, one per line, under "Installers checked (n):".
    const std::string genuine = "C:\\in\\setup [Winter.ovs].exe: genuine: byte for byte ...\n  skin:     Winter.ovs";
    const std::string notGenuine = "C:\\in\\setup [Summer.ovs].exe: not genuine: renamed";
    skinpack::DropOutcomes checked;
    checked.verdicts = {genuine};
    skinpack::DropOutcomes checkedAndWritten = outcomesOf({"C:\\skins\\setup [Winter.ovs].exe"}, {});
    checkedAndWritten.verdicts = {genuine, notGenuine};
    // With allGenuine false, the icon is Warning even though nothing was refused.
    checkedAndWritten.allGenuine = false;
    return {
        {"all written",
         outcomesOf({"C:\\skins\\setup [Winter.ovs].exe", "D:\\Other Skins\\setup [Odd Size.ovs].exe"}, {}),
         "Installers written (2):\n"
         "C:\\skins\\setup [Winter.ovs].exe\n"
         "D:\\Other Skins\\setup [Odd Size.ovs].exe",
         DropIcon::Information},
        {"some refused",
         outcomesOf({"C:\\skins\\setup [Winter.ovs].exe"},
                    {{"C:\\skins\\Empty.ovs", "the skin file is empty"},
                     {"C:\\skins\\con.ovs", "\"con\" is a reserved device name on Windows"}}),
         "Installers written (1):\n"
         "C:\\skins\\setup [Winter.ovs].exe\n"
         "\n"
         "Refused (2):\n"
         "C:\\skins\\Empty.ovs: the skin file is empty\n"
         "C:\\skins\\con.ovs: \"con\" is a reserved device name on Windows",
         DropIcon::Warning},
        {"all refused", outcomesOf({}, emptySkins(1)),
         "No installer was written.\n\nRefused (1):" + emptySkinLines(1, 1), DropIcon::Warning},
        {"as many written as are listed", outcomesOf(installers(12), {}),
         "Installers written (12):" + installerLines(1, 12), DropIcon::Information},
        {"many written, capped", outcomesOf(installers(30), {}),
         "Installers written (30):" + installerLines(1, 11) + "\n... and 19 more", DropIcon::Information},
        {"many refused, capped", outcomesOf(installers(2), emptySkins(13)),
         "Installers written (2):" + installerLines(1, 2) + "\n\nRefused (13):" + emptySkinLines(1, 11) +
             "\n... and 2 more",
         DropIcon::Warning},
        {"nothing given", nothing, howTo, DropIcon::Information},
        {"command line not understood", badOption, "skinpack: unknown option --bogus\n\n" + howTo, DropIcon::Warning},
        {"version asked for", version, "skinpack 1.0.0", DropIcon::Information},
        {"an installer checked, genuine", checked, "Installers checked (1):\n" + genuine, DropIcon::Information},
        {"installers checked, one not genuine, and a skin packed", checkedAndWritten,
         "Installers checked (2):\n" + genuine + "\n" + notGenuine +
             "\n\nInstallers written (1):\nC:\\skins\\setup [Winter.ovs].exe",
         DropIcon::Warning},
    };
}

// Turns an icon into a word, so a mismatch prints readable names. Any value other than Warning
// reads as "information".
const char *iconName(skinpack::DropIcon icon)
{
    return icon == skinpack::DropIcon::Warning ? "warning" : "information";
}

// An empty fixture, needed only so TEST_P can take BoxCase parameters.
class DropBoxText : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(DropBoxText, ListsWhatWasWrittenAndRefused)
{
    const BoxCase &c = GetParam();
    const skinpack::DropBox box = skinpack::composeDropBox(c.outcomes);
    EXPECT_EQ(box.text, c.text) << c.label;
    EXPECT_STREQ(iconName(box.icon), iconName(c.icon)) << c.label;
}

// Each instance is named by testName from its index and label, so a failure points at its row.
INSTANTIATE_TEST_SUITE_P(Table, DropBoxText, ::testing::ValuesIn(boxCases()),
                         [](const auto &caseInfo) { return testName(caseInfo.index, caseInfo.param.label); });

// The command run with each installer beside its skin, its outcomes collected.
class DropRoute : public ::testing::Test
{
  protected:
    // Each test gets a fresh work folder, and the command uses the test stub as its built-in stub.
    // Installers go beside each skin unless -o says otherwise.
    void SetUp() override
    {
        work = freshFolder("drop");
        // setup only points into these bytes, so the stub member must stay alive for as long as
        // runCli may use setup.
        stub = stubBytes();
        setup.builtInStub = stub.data();
        setup.builtInStubSize = stub.size();
        setup.defaultOutput = skinpack::DefaultOutput::BesideEachSkin;
    }
    void TearDown() override
    {
        fs::remove_all(work);
    }

    // A skin of `size` bytes at `relative` under the work folder.
    std::string put(const std::string &relative, std::size_t size)
    {
        // Creates any missing parent folders and fills the file with patternBytes(size, 3). A size
        // of 0 gives an empty file, which the command refuses.
        const fs::path path = fs::path(work) / relative;
        fs::create_directories(path.parent_path());
        writeBytes(path.string(), patternBytes(size, 3));
        return path.string();
    }

    // The per-test folder that TearDown removes with everything in it.
    std::string work;
    std::vector<std::uint8_t> stub;
    skinpack::CliSetup setup;
    // Collects the outcomes of each runCli call. Tests that run the command twice reset it in
    // between.
    skinpack::DropCollector dropped;
};

// Three skins in two folders, with the empty one given in the middle. The two good skins are still
// written, in the order they were given, and the single refusal makes the status kExitBadInput.
TEST_F(DropRoute, EachInstallerBesideItsSkin)
{
    const std::string winter = put("skins A/Winter.ovs", 5000);
    const std::string odd = put("other/Odd Size.ovs", 300001);
    const std::string empty = put("other/Empty.ovs", 0);
    const int status = skinpack::runCli({winter, empty, odd}, setup, dropped);
    EXPECT_EQ(status, skinpack::kExitBadInput);
    const std::vector<std::string> expectedWritten = {work + "/skins A/setup [Winter.ovs].exe",
                                                      work + "/other/setup [Odd Size.ovs].exe"};
    EXPECT_EQ(dropped.outcomes.written, expectedWritten);
    ASSERT_EQ(dropped.outcomes.refused.size(), 1u);
    EXPECT_EQ(dropped.outcomes.refused[0].file, empty);
    EXPECT_EQ(dropped.outcomes.refused[0].problem,
              "the skin file is empty: save the skin into it, or choose another file");
    for (const std::string &installer : expectedWritten)
        EXPECT_TRUE(fs::is_regular_file(installer)) << installer << " was not written";
    // other/ holds Odd Size.ovs, Empty.ovs and only Odd Size's installer, since the empty skin
    // gets none.
    EXPECT_EQ(folderEntries(work + "/other").size(), 3u) << "other/ should hold its two skins and one installer";
    // A relative path, so this checks the test's current working folder, not the work folder.
    EXPECT_FALSE(fs::exists("setup [Winter.ovs].exe")) << "an installer was written into the working folder";
}

// -o overrides BesideEachSkin, so the skin's own folder gets nothing.
TEST_F(DropRoute, OutputFolderGivenTakesThemAll)
{
    const std::string out = work + "/out";
    fs::create_directories(out);
    const std::string winter = put("skins A/Winter.ovs", 5000);
    const int status = skinpack::runCli({"-o", out, winter}, setup, dropped);
    EXPECT_EQ(status, skinpack::kExitWritten);
    EXPECT_EQ(dropped.outcomes.written, std::vector<std::string>{out + "/setup [Winter.ovs].exe"});
    EXPECT_EQ(folderEntries(out).size(), 1u);
    EXPECT_EQ(folderEntries(work + "/skins A").size(), 1u) << "the skin's folder should hold only the skin";
}

// "A/sub/../SAME.OVS" is a third file in A whose installer name differs from A/Same.ovs's only in
// case. Same.ovs in B has the identical installer name, but in another folder, so it is accepted.
// The refusal names the file exactly as given, with sub/.. kept.
TEST_F(DropRoute, SkinsOfOneNameInTwoFoldersBothWrittenInOneFolderOnce)
{
    const std::string first = put("A/Same.ovs", 5000);
    const std::string otherFolder = put("B/Same.ovs", 6000);
    const std::string otherCase = put("A/sub/../SAME.OVS", 7000);
    const int status = skinpack::runCli({first, otherFolder, otherCase}, setup, dropped);
    EXPECT_EQ(status, skinpack::kExitBadInput);
    EXPECT_EQ(dropped.outcomes.written,
              (std::vector<std::string>{work + "/A/setup [Same.ovs].exe", work + "/B/setup [Same.ovs].exe"}));
    ASSERT_EQ(dropped.outcomes.refused.size(), 1u);
    EXPECT_EQ(dropped.outcomes.refused[0].file, otherCase);
    EXPECT_EQ(
        dropped.outcomes.refused[0].problem,
        "its installer \"setup [SAME.OVS].exe\" would replace \"setup [Same.ovs].exe\", written in this run for " +
            first +
            " (Windows does not tell upper from lower case in file names): rename one of the two skin files, or "
            "write their installers into different folders with -o");
    // A's installer carries A's skin, not the refused one's.
    const auto installer = readBytes(work + "/A/setup [Same.ovs].exe");
    // Checks that the first resource of A's installer holds the 5000-byte first skin, so the
    // refused 7000-byte skin did not overwrite it.
    const auto resources = skinpack::PeImage::parse(installer.data(), installer.size()).resources();
    ASSERT_FALSE(resources.empty());
    EXPECT_TRUE(std::vector<std::uint8_t>(resources[0].data, resources[0].data + resources[0].size) == readBytes(first))
        << "A/setup [Same.ovs].exe carries a skin of " << resources[0].size << " bytes, A/Same.ovs has 5000";
}

// The test stub as the one stub known, as a release's.
std::vector<skinpack::KnownStub> testStubKnown()
{
    // Static, so the bytes outlive the ByteView handed to knownStubsWith. The "9.9.9" given here
    // appears in the genuine verdict as "9.9.9 (unreleased)".
    static const std::vector<std::uint8_t> stub = stubBytes();
    return skinpack::knownStubsWith({}, skinpack::ByteView{stub.data(), stub.size()}, "9.9.9");
}

// The first run makes a real installer. It is then copied under an upper-case name that names
// Summer.ovs, and Winter.ovs is replaced by Summer.ovs. The second run checks both installers and
// packs only the skin.
TEST_F(DropRoute, InstallersDroppedAreCheckedNotPacked)
{
    setup.checkInstallersGiven = true;
    setup.knownStubs = testStubKnown;
    const std::string winter = put("skins/Winter.ovs", 5000);
    ASSERT_EQ(skinpack::runCli({winter}, setup, dropped), skinpack::kExitWritten);
    const std::string installer = work + "/skins/setup [Winter.ovs].exe";
    fs::copy_file(installer, work + "/skins/SETUP [Summer.ovs].EXE");
    fs::remove(winter);
    const std::string summer = put("skins/Summer.ovs", 300);
    // Clears the first run's outcomes, so the checks below see only the second run.
    dropped.outcomes = skinpack::DropOutcomes();

    // The status is kExitBadInput with nothing refused, because one checked installer is not
    // genuine.
    const int status = skinpack::runCli({installer, work + "/skins/SETUP [Summer.ovs].EXE", summer}, setup, dropped);
    EXPECT_EQ(status, skinpack::kExitBadInput);
    ASSERT_EQ(dropped.outcomes.verdicts.size(), 2u);
    // rfind(prefix, 0) == 0 tests that the verdict starts with the prefix, so the rest of the
    // verdict may vary. Verdicts keep the order the installers were given.
    EXPECT_EQ(dropped.outcomes.verdicts[0].rfind(installer +
                                                     ": genuine: byte for byte the installer that skinpack "
                                                     "9.9.9 (unreleased) makes from the skin it carries\n  skin:     "
                                                     "Winter.ovs, 4.9 KiB (5000 bytes)\n",
                                                 0),
              0u)
        << dropped.outcomes.verdicts[0];
    EXPECT_EQ(dropped.outcomes.verdicts[1].rfind(work + "/skins/SETUP [Summer.ovs].EXE: not genuine: this installer "
                                                        "carries the skin \"WINTER.OVS\", but its file name names "
                                                        "\"Summer.ovs\"",
                                                 0),
              0u)
        << dropped.outcomes.verdicts[1];
    EXPECT_FALSE(dropped.outcomes.allGenuine);
    EXPECT_EQ(dropped.outcomes.written, std::vector<std::string>{work + "/skins/setup [Summer.ovs].exe"});
    EXPECT_TRUE(dropped.outcomes.refused.empty()) << dropped.outcomes.refused[0].problem;
    // The four entries are the two installers checked, Summer.ovs, and its new installer.
    // Winter.ovs was removed.
    EXPECT_EQ(folderEntries(work + "/skins").size(), 4u) << "skins/ should hold 2 installers checked, a skin and "
                                                            "its installer";
}

// With no arguments at all, the status is kExitUsage, noSkin is set and nothing is written.
TEST_F(DropRoute, NothingDropped)
{
    const int status = skinpack::runCli({}, setup, dropped);
    EXPECT_EQ(status, skinpack::kExitUsage);
    EXPECT_TRUE(dropped.outcomes.noSkin);
    EXPECT_TRUE(dropped.outcomes.written.empty() && dropped.outcomes.refused.empty());
}

} // namespace
