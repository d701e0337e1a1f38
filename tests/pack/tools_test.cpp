// Other tools read the output the way they read the windres-built installer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "installer_writer.h"
#include "pack.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace skinpack_test;

namespace {

// Runs `command -v` through the shell with all output discarded, so only the exit status counts: 0
// means the tool is on PATH. Each test calls this first and skips rather than fails when its tool
// is absent.
bool haveTool(const char *name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command; returns its stdout, or sets `status`.
std::string capture(const std::string &command, int &status)
{
    std::string out;
    // popen captures stdout only; the command's stderr still reaches the test's own stderr. The
    // status pclose returns is a wait status, so 0 means the command exited with 0, and -1 means
    // popen itself failed.
    std::FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
    {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    // Reads in 4096-byte chunks until fread returns 0, so output of any length is kept whole.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    status = pclose(p);
    return out;
}

// objdump -p of the windres-built installer with the fields that moving its
// skin to a page boundary of the resource section changes (skinOnAPage) set
// to where they move; a field not found leaves a line that says so.
std::string withSkinOnAPage(std::string dump, const SkinOnAPage &moved)
{
    // Eight lowercase hex digits, the width objdump -p prints these fields in: 0x1234 becomes
    // "00001234". The buffer holds the eight digits and the terminator.
    const auto hex = [](std::uint32_t value) {
        char text[9];
        (void)std::snprintf(text, sizeof text, "%08x", value);
        return std::string(text);
    };
    const struct
    {
        const char *field;
        std::string replacement;
    } fields[] = {
        {"(SizeOfInitializedData\\s+)[0-9a-f]{8}", "$01" + hex(moved.sizeOfInitializedData)},
        {"(SizeOfImage\\s+)[0-9a-f]{8}", "$01" + hex(moved.sizeOfImage)},
        {"(Entry 2 [0-9a-f]{8} )[0-9a-f]{8}", "$01" + hex(moved.resourceSize)},
        {"(Entry 5 )[0-9a-f]{8}", "$01" + hex(moved.nextSectionRva)},
    };
    // "$01": the first group, also before a digit.
    for (const auto &f : fields)
    {
        const std::regex field(f.field);
        // A pattern that does not match makes the whole result a message instead of a dump. The
        // comparison then fails, and firstDifference points at the missing field.
        if (!std::regex_search(dump, field))
            return std::string("(no field ") + f.field + " in the windres-built installer's dump)";
        // Only the first match of each pattern is rewritten.
        dump = std::regex_replace(dump, field, f.replacement, std::regex_constants::format_first_only);
    }
    return dump;
}

// The first line in which `actual` differs from `expected`, both shown.
std::string firstDifference(const std::string &actual, const std::string &expected)
{
    std::istringstream a(actual), e(expected);
    std::string lineA, lineE;
    for (std::size_t line = 1;; ++line)
    {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreE = static_cast<bool>(std::getline(e, lineE));
        if (!moreA && !moreE)
            return "no line differs";
        if (!moreA || !moreE || lineA != lineE)
            return "line " + std::to_string(line) + " is \"" + (moreA ? lineA : "(none)") + "\", expected \"" +
                   (moreE ? lineE : "(none)") + "\"";
    }
}

// Each test packs the Winter skin into the stub, writes the result as mine.exe in a fresh folder,
// and compares it with the windres-built installer. TearDown deletes the folder.
class WithTools : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        work = freshFolder("tools");
        const auto stub = stubBytes();
        const auto skin = winterSkin();
        mine = work + "/mine.exe";
        theirs = dataPath("windres_winter.exe");
        skinFile = dataPath("Winter.ovs");
        const skinpack::PackResult packed =
            skinpack::packInstaller(stub.data(), stub.size(), "Winter.ovs", skin.data(), skin.size());
        // Stops the test before any tool reads a file that was never written, and prints the
        // packer's problem.
        ASSERT_FALSE(packed.problem) << *packed.problem;
        writeBytes(mine, packed.installer);
    }
    void TearDown() override
    {
        fs::remove_all(work);
    }
    // work is the per-test folder; mine is the packed installer; theirs is the windres-built one;
    // skinFile is the skin's path.
    std::string work, mine, theirs, skinFile;
};

TEST_F(WithTools, WrestoolListsAndExtractsTheSameResources)
{
    if (!haveTool("wrestool"))
        GTEST_SKIP() << "wrestool (icoutils) is not installed";
    int status = 0;
    // Offsets may differ between layouts; everything else must match.
    const std::regex offsets(" \\[.*\\]");
    const std::string mineList = std::regex_replace(capture("wrestool -l '" + mine + "'", status), offsets, "");
    // Each capture overwrites status, so it is checked right after every call.
    ASSERT_EQ(status, 0);
    const std::string theirList = std::regex_replace(capture("wrestool -l '" + theirs + "'", status), offsets, "");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mineList, theirList);
    EXPECT_NE(mineList.find("--type='SKIN'"), std::string::npos) << mineList;

    const char *selections[] = {"--type=SKIN", "--type=3 --name=1", "--type=14 --name=102"};
    for (const char *selection : selections)
    {
        const std::string a = capture("wrestool -x --raw " + std::string(selection) + " '" + mine + "'", status);
        ASSERT_EQ(status, 0) << selection;
        const std::string b = capture("wrestool -x --raw " + std::string(selection) + " '" + theirs + "'", status);
        ASSERT_EQ(status, 0) << selection;
        EXPECT_FALSE(a.empty()) << selection;
        // Compares with == so that a mismatch prints only the two sizes, not the raw bytes.
        EXPECT_TRUE(a == b) << selection << ": " << a.size() << " bytes, windres-built " << b.size();
    }
    const auto skin = winterSkin();
    const std::string extracted = capture("wrestool -x --raw --type=SKIN '" + mine + "'", status);
    // Besides matching the reference, the extracted SKIN resource must equal the original skin
    // byte for byte.
    EXPECT_TRUE(extracted == std::string(skin.begin(), skin.end())) << extracted.size() << " vs " << skin.size();
}

TEST_F(WithTools, WindresDecompilesToTheSameScript)
{
    if (!haveTool("i686-w64-mingw32-windres"))
        GTEST_SKIP() << "i686-w64-mingw32-windres is not installed";
    int status = 0;
    const std::string a = capture("i686-w64-mingw32-windres -i '" + mine + "' -O rc", status);
    ASSERT_EQ(status, 0);
    const std::string b = capture("i686-w64-mingw32-windres -i '" + theirs + "' -O rc", status);
    ASSERT_EQ(status, 0);
    // The uppercase name is looked for; on failure, the first 200 characters of the script are
    // shown.
    EXPECT_NE(a.find("WINTER.OVS"), std::string::npos) << a.substr(0, 200);
    EXPECT_EQ(a, b);
}

TEST_F(WithTools, ObjdumpReadsTheHeaders)
{
    if (!haveTool("i686-w64-mingw32-objdump"))
        GTEST_SKIP() << "i686-w64-mingw32-objdump is not installed";
    int status = 0;
    const std::string a = capture("i686-w64-mingw32-objdump -p '" + mine + "'", status);
    ASSERT_EQ(status, 0);
    const std::string b = capture("i686-w64-mingw32-objdump -p '" + theirs + "'", status);
    ASSERT_EQ(status, 0);
    // Headers, data directories, imports and relocations agree with the
    // linker's output, but for the time stamp, the checksum, and the sizes
    // and places that the skin's data on a page boundary moves.
    const auto headers = [](const std::string &dump) {
        // Keeps the text from "Characteristics" up to the resource directory listing, then drops
        // the Time/Date and CheckSum lines. A missing or misordered marker gives "(no headers
        // found)", which the check below catches for mine.
        const std::size_t begin = dump.find("Characteristics");
        const std::size_t end = dump.find("The .rsrc Resource Directory section");
        const std::regex volatileLines("(Time/Date|CheckSum)[^\n]*\n");
        return begin == std::string::npos || end == std::string::npos || end < begin
                   ? std::string("(no headers found)")
                   : std::regex_replace(dump.substr(begin, end - begin), volatileLines, "");
    };
    const std::string mineHeaders = headers(a);
    EXPECT_NE(mineHeaders, "(no headers found)");
    const auto reference = readBytes(theirs);
    // The reference headers, with the four fields set to the values skinOnAPage computes from the
    // reference parsed as a PE image.
    const std::string expected =
        withSkinOnAPage(headers(b), skinOnAPage(skinpack::PeImage::parse(reference.data(), reference.size())));
    EXPECT_TRUE(mineHeaders == expected) << "objdump -p of " << mine << " against that of " << theirs
                                         << " with the skin moved: " << firstDifference(mineHeaders, expected);
}

} // namespace
