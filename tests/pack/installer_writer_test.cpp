// The streaming writer over scripted callbacks: the bytes it puts out, the
// order of its calls, where it stops when the skin or the output fails, and
// what it tells its caller: written, a write failed, or the skin unreadable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer_writer.h"
#include "pack.h"
#include "test_support.h"

using skinpack::ByteView;
using skinpack::Culprit;
using skinpack::ProblemCode;
using skinpack::WriteOutcome;
using namespace skinpack_test;

namespace {

// A failure index that the call counters never reach, so with it every read and every output call
// succeeds.
constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Gives the skin in pieces of `pieceSize`, `skinGives` bytes in all (more or
// fewer than the frame's size when the skin changed while it was read); the
// read of piece `readFailsAt` fails, and so does output call `writeFailsAt`
// (0: the head). Records the installer and each call.
class ScriptedStreams : public skinpack::InstallerStreams
{
  public:
    // Holds `skin` by reference, so the vector must outlive the streams. Each test pass builds the
    // vector and the streams side by side inside the loop.
    ScriptedStreams(const std::vector<std::uint8_t> &skin, std::size_t pieceSize, std::size_t readFailsAt,
                    std::size_t writeFailsAt)
        : skin_(skin), pieceSize_(pieceSize), readFailsAt_(readFailsAt), writeFailsAt_(writeFailsAt)
    {
    }

    // Every call is recorded and counted, including the one that fails, so readFailsAt 4 fails the
    // fifth read. Once all bytes are given, the method keeps returning true with an empty piece;
    // that empty piece is how the writer sees the end of the skin.
    bool readSkin(ByteView &piece) override
    {
        calls.push_back("readSkin");
        if (reads_++ == readFailsAt_)
            return false;
        // The last piece is what remains. For example, 3007 bytes in pieces of 999 come out as
        // 999, 999, 999 and 10, then 0 on every later read.
        const std::size_t size = std::min(pieceSize_, skin_.size() - given_);
        piece = ByteView{skin_.data() + given_, size};
        given_ += size;
        return true;
    }
    // write and writeAt share one counter, so writeFailsAt numbers all output calls in order: head
    // 0, then each skin piece, then the tail, then the checksum. A failing call is recorded but
    // adds no bytes.
    bool write(ByteView bytes) override
    {
        calls.push_back("write " + std::to_string(bytes.size));
        if (outputCalls_++ == writeFailsAt_)
            return false;
        installer.insert(installer.end(), bytes.data, bytes.data + bytes.size);
        return true;
    }
    // The piece is counted before it goes to write, so a piece whose write fails still counts. It
    // is recorded as "write N", like the head and the tail.
    bool writeSkin(ByteView piece) override
    {
        skinWritten += piece.size;
        return write(piece);
    }
    // Overwrites bytes that were already written, so offset plus size must lie within the
    // installer written so far. The writer uses this call for the checksum, after everything else.
    bool writeAt(std::uint64_t offset, ByteView bytes) override
    {
        calls.push_back("writeAt " + std::to_string(offset) + " " + std::to_string(bytes.size));
        if (outputCalls_++ == writeFailsAt_)
            return false;
        std::copy(bytes.data, bytes.data + bytes.size, installer.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

    // The output bytes in order, to be compared with what packInstaller builds in memory.
    std::vector<std::uint8_t> installer;
    std::vector<std::string> calls;
    // The total of skin bytes handed to writeSkin, failed piece included.
    std::size_t skinWritten = 0;

  private:
    const std::vector<std::uint8_t> &skin_;
    std::size_t pieceSize_;
    std::size_t readFailsAt_;
    std::size_t writeFailsAt_;
    std::size_t reads_ = 0;
    std::size_t given_ = 0;
    std::size_t outputCalls_ = 0;
};

// Used only in failure messages. The last return covers a value outside the three named outcomes.
const char *nameOf(WriteOutcome outcome)
{
    switch (outcome)
    {
    case WriteOutcome::Written:
        return "Written";
    case WriteOutcome::WriteFailed:
        return "WriteFailed";
    case WriteOutcome::SkinUnreadable:
        return "SkinUnreadable";
    }
    return "an outcome of no name";
}

// Joins the recorded calls with ", " so that a failed expectation shows the whole sequence of
// calls.
std::string joined(const std::vector<std::string> &calls)
{
    std::string out;
    for (const std::string &c : calls)
        out += (out.empty() ? "" : ", ") + c;
    return out;
}

TEST(InstallerWriter, WritesTheInstallerOrStopsWhereItFails)
{
    // With pieces of 999, a size of 3007 leaves a last piece of 10 bytes, so a short last piece is
    // exercised.
    const std::size_t size = 3 * 1000 + 7; // the frame's skin size
    struct
    {
        const char *label;
        std::size_t pieceSize;
        std::size_t skinGives;    // bytes the skin turns out to hold
        std::size_t readFailsAt;  // piece whose read fails
        std::size_t writeFailsAt; // output call that fails: 0 the head, 1.. the skin's pieces, then tail, checksum
        bool whole;               // the installer was written whole
        WriteOutcome outcome;     // SkinUnreadable: with the skin's problem
        std::size_t calls;        // callbacks called
        const char *lastCall;     // how the last one starts
    } cases[] = {
        {"one piece", size, size, kNever, kNever, true, WriteOutcome::Written, 6, "writeAt"},
        {"odd pieces", 999, size, kNever, kNever, true, WriteOutcome::Written, 12, "writeAt"},
        {"one-byte pieces", 1, size, kNever, kNever, true, WriteOutcome::Written, 2 * size + 4, "writeAt"},
        {"skin shrank", 999, size - 1, kNever, kNever, false, WriteOutcome::SkinUnreadable, 10, "readSkin"},
        {"skin grew", 999, size + 1, kNever, kNever, false, WriteOutcome::SkinUnreadable, 8, "readSkin"},
        {"skin grew by a piece", size, 2 * size, kNever, kNever, false, WriteOutcome::SkinUnreadable, 4, "readSkin"},
        {"first read fails", 999, size, 0, kNever, false, WriteOutcome::SkinUnreadable, 2, "readSkin"},
        {"read at the end fails", 999, size, 4, kNever, false, WriteOutcome::SkinUnreadable, 10, "readSkin"},
        {"head not written", 999, size, kNever, 0, false, WriteOutcome::WriteFailed, 1, "write "},
        {"a piece not written", 999, size, kNever, 2, false, WriteOutcome::WriteFailed, 5, "write 999"},
        {"tail not written", 999, size, kNever, 5, false, WriteOutcome::WriteFailed, 11, "write "},
        {"checksum not written", 999, size, kNever, 6, false, WriteOutcome::WriteFailed, 12, "writeAt"},
    };
    const auto stub = stubBytes();
    // Twice the frame's size, so every case's skin is a prefix of this vector. The grown skins
    // therefore start with the same 3007 bytes the expected installer is built from.
    const auto fullSkin = patternBytes(2 * size, 12);
    const std::vector<std::uint8_t> skin(fullSkin.begin(), fullSkin.begin() + static_cast<std::ptrdiff_t>(size));
    // The reference installer, built from the whole skin in memory. A writer that runs to its end
    // must produce exactly these bytes.
    const skinpack::PackResult expected =
        skinpack::packInstaller(stub.data(), stub.size(), "Streamed.ovs", skin.data(), skin.size());
    ASSERT_FALSE(expected.problem) << *expected.problem;
    // The frame is made from the skin's size alone. The skin's bytes reach the writer only through
    // the streams.
    const skinpack::FrameResult framed = skinpack::frameInstaller(stub.data(), stub.size(), "Streamed.ovs", size);
    ASSERT_FALSE(framed.problem) << *framed.problem;

    // Call counts, traced. With one piece of 3007 the calls are: head write, read, write 3007, an
    // empty read, tail write and checksum writeAt, which makes 6. Pieces of 999 need four reads
    // and four writes plus the empty read, which makes 12. "skin grew" stops on the fourth read,
    // whose 11 bytes exceed the 10 still due, after 8 calls. "skin grew by a piece" stops after 4
    // calls, because the read that follows the last expected byte must come back empty.
    for (const auto &c : cases)
    {
        const std::vector<std::uint8_t> given(fullSkin.begin(),
                                              fullSkin.begin() + static_cast<std::ptrdiff_t>(c.skinGives));
        ScriptedStreams streams(given, c.pieceSize, c.readFailsAt, c.writeFailsAt);
        const skinpack::WriteResult result = skinpack::writeInstaller(framed.frame, streams);
        const std::optional<skinpack::Problem> &problem = result.problem;
        const std::string calls = joined(streams.calls);
        EXPECT_EQ(result.outcome, c.outcome) << c.label << ": the outcome is " << nameOf(result.outcome)
                                             << ", expected " << nameOf(c.outcome) << "; calls " << calls;
        // A changed or unreadable skin is reported with fixed words and the skin as culprit. The
        // other two outcomes carry no problem at all.
        if (c.outcome == WriteOutcome::SkinUnreadable)
        {
            ASSERT_TRUE(problem) << c.label << ": no problem; calls " << calls;
            EXPECT_EQ(problem->code, ProblemCode::SkinUnreadable) << c.label << ": " << *problem;
            EXPECT_EQ(problem->culprit, Culprit::Skin) << c.label << ": " << *problem;
            EXPECT_EQ(problem->words, "the skin file changed while it was read, or could not be read to its end: wait "
                                      "until the program that saves it has finished, then run skinpack again")
                << c.label;
        }
        else
        {
            EXPECT_FALSE(problem) << c.label << ": " << *problem;
        }
        EXPECT_EQ(streams.calls.size(), c.calls) << c.label << ": calls " << calls;
        // rfind with position 0 matches only at the start, so this checks that the last call
        // begins with the expected text. "write " alone stands for the head or the tail.
        EXPECT_EQ(streams.calls.back().rfind(c.lastCall, 0), 0u)
            << c.label << ": last call \"" << streams.calls.back() << "\", expected \"" << c.lastCall << "\"; calls "
            << calls;
        if (c.whole)
        {
            // A writer that ran to its end must have written the reference bytes exactly and
            // passed every skin byte through writeSkin once.
            EXPECT_TRUE(streams.installer == expected.installer)
                << c.label << ": " << streams.installer.size() << " bytes, packInstaller gives "
                << expected.installer.size() << "; calls " << calls;
            EXPECT_EQ(streams.skinWritten, size) << c.label << ": skin bytes passed to writeSkin";
        }
        else
        {
            // A writer that stopped must not have produced the complete installer, however much of
            // it was written.
            EXPECT_FALSE(streams.installer == expected.installer)
                << c.label << ": the whole installer, " << streams.installer.size() << " bytes; calls " << calls;
        }
    }
}

} // namespace
