// The command line's --icon FILE: the installer written with the author's
// icon, a bad icon refused by its name, the option without its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "drop_summary.h"
#include "ico_files.h"
#include "icon.h"
#include "installer_writer.h"
#include "pack.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// Packs the same skin and icon through the core directly, bypassing the command line, to give the
// bytes the written installer must match.
skinpack::PackResult packedWith(const std::vector<std::uint8_t> &stub, const std::vector<std::uint8_t> &icon)
{
    const auto skin = winterSkin();
    return skinpack::packInstaller(stub.data(), stub.size(), "Winter.ovs", skin.data(), skin.size(), {},
                                   skinpack::IconFile{icon.data(), icon.size()});
}

class IconCli : public ::testing::Test
{
  protected:
    // The out folder is created before each test so that -o names an existing folder. The skin is
    // written from winterSkin().
    void SetUp() override
    {
        work = freshFolder("icon-cli");
        out = work + "/out";
        fs::create_directories(out);
        stub = stubBytes();
        setup.builtInStub = stub.data();
        setup.builtInStubSize = stub.size();
        skin = work + "/Winter.ovs";
        writeBytes(skin, winterSkin());
    }
    void TearDown() override
    {
        fs::remove_all(work);
    }
    // Every run shares setup and the report collector, so a test running several times must reset
    // report.outcomes.
    int run(const std::vector<std::string> &args)
    {
        return skinpack::runCli(args, setup, report);
    }

    std::string work, out, skin;
    std::vector<std::uint8_t> stub;
    skinpack::CliSetup setup;
    skinpack::DropCollector report;
};

// Compares byte for byte with packedWith, so --icon must reach the core unchanged.
TEST_F(IconCli, WritesTheInstallerWithTheIcon)
{
    const auto icon = goodIcon(21);
    const std::string iconPath = work + "/Aurora.ico";
    writeBytes(iconPath, icon);
    const int status = run({"-o", out, "--icon", iconPath, skin});
    EXPECT_EQ(status, skinpack::kExitWritten);
    EXPECT_TRUE(report.outcomes.refused.empty())
        << report.outcomes.refused.front().file << ": " << report.outcomes.refused.front().problem;
    ASSERT_EQ(report.outcomes.written.size(), 1u);
    const skinpack::PackResult expected = packedWith(stub, icon);
    ASSERT_FALSE(expected.problem) << *expected.problem;
    const auto written = readBytes(out + "/setup [Winter.ovs].exe");
    EXPECT_TRUE(written == expected.installer)
        << "the written installer (" << written.size() << " bytes) differs from the core's ("
        << expected.installer.size() << " bytes) for the same skin and icon";
}

// Both a malformed icon and a missing one are refused under the icon's own path. The skin is then
// not packed at all, and out stays empty.
TEST_F(IconCli, ABadIconIsRefusedByItsNameAndNothingIsWritten)
{
    const std::string twoImages = work + "/two images.ico";
    writeBytes(twoImages, icoFile({bitmapImage(16, 16, 8, 1), bitmapImage(32, 32, 8, 2)}));
    const std::string missing = work + "/missing.ico";
    struct
    {
        const char *label;
        std::string iconPath;
        const char *reason;
    } cases[] = {
        {"two images", twoImages, "the icon holds 2 images"},
        {"no such file", missing, "no such file"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Clears what the previous case collected.
        report.outcomes = {};
        const int status = run({"-o", out, "--icon", c.iconPath, skin});
        EXPECT_EQ(status, skinpack::kExitBadInput);
        ASSERT_EQ(report.outcomes.refused.size(), 1u) << "refusals, expected one for the icon";
        EXPECT_EQ(report.outcomes.refused[0].file, c.iconPath);
        EXPECT_NE(report.outcomes.refused[0].problem.find(c.reason), std::string::npos)
            << "reason \"" << report.outcomes.refused[0].problem << "\", expected it to hold \"" << c.reason << "\"";
        EXPECT_TRUE(report.outcomes.written.empty()) << report.outcomes.written.front();
        EXPECT_TRUE(folderEntries(out).empty()) << folderEntries(out).front();
    }
}

// --icon as the last argument has no value. This is a usage error, and the skin given before it is
// not packed.
TEST_F(IconCli, IconWithoutAFileIsAUsageError)
{
    const int status = run({"-o", out, skin, "--icon"});
    EXPECT_EQ(status, skinpack::kExitUsage);
    EXPECT_EQ(report.outcomes.usageProblem, "option --icon needs a value: --icon FILE");
    EXPECT_TRUE(folderEntries(out).empty());
}

} // namespace
