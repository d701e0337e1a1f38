// skinpack's packing core for JavaScript (the web page's worker and Node),
// compiled to WebAssembly: the checks on a skin's name and size, and the
// installer for a skin, made from the stub built into the module. JavaScript
// only moves bytes in and out (web/api.js); every decision is the core's.
//
// Each call answers with an object: { fileName } when the skin can be packed
// (end also hands back the installer's head and tail), or { refusal, about } with the command line's reason and what it
// is about: "name" (the skin file's name), "size" (its size), "skin" (the installer it would make), "read" (the skin
// could not be read to its end), "stub" (the stub built into the module), "icon" (the author's icon) or "memory" (the
// module's memory ran out). verify() reads an installer back and answers with the core's verdict.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embedded_stub.h"
#include "icon.h"
#include "installer_reader.h"
#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"
#include "released_stubs.h"

namespace {

using emscripten::val;

val refusal(const std::string &reason, const char *about)
{
    val answer = val::object();
    answer.set("refusal", reason);
    answer.set("about", std::string(about));
    return answer;
}

val refusal(const skinpack::Problem &problem)
{
    switch (problem.culprit)
    {
    case skinpack::Culprit::Stub:
        return refusal(problem.words, "stub");
    case skinpack::Culprit::Icon:
        return refusal(problem.words, "icon");
    case skinpack::Culprit::Skin:
        break;
    }
    return refusal(problem.words, problem.code == skinpack::ProblemCode::SkinUnreadable ? "read" : "skin");
}

// A copy of `bytes` as a JavaScript Uint8Array.
val copyOut(const std::vector<std::uint8_t> &bytes)
{
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

// The author's icon: `size` bytes at `at` in the module's memory, none when
// `size` is 0.
std::optional<skinpack::IconFile> iconAt(std::uintptr_t at, std::size_t size)
{
    if (size == 0)
        return std::nullopt;
    return skinpack::IconFile{reinterpret_cast<const std::uint8_t *>(at), size};
}

// The checks the command line makes on a skin before it reads a byte of it,
// in the same order: its name, then its size.
std::optional<val> refusalBeforeReading(const std::string &name, std::uint64_t size)
{
    if (const auto problem = skinpack::checkSkinName(name))
        return refusal(problem->words, "name");
    if (const auto problem = skinpack::checkSkin(name, size))
        return refusal(problem->words, "size");
    return std::nullopt;
}

// Whether a skin file of this name and size (a JavaScript number of bytes)
// can be packed, from those alone.
val check(const std::string &name, double size)
{
    if (auto refused = refusalBeforeReading(name, static_cast<std::uint64_t>(size)))
        return *refused;
    if (const auto problem = skinpack::checkStub(skinpack::kEmbeddedStub, skinpack::kEmbeddedStubSize))
        return refusal(*problem);
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(name));
    return answer;
}

// Packing a skin in steps, as JavaScript reads it: begin() lays out the
// installer, sum() adds each piece of the skin to its checksum as the core's
// streaming writer does (the bytes are not kept), end() puts the checksum in
// and hands back the installer's head and tail. The installer is the head,
// the skin's bytes as summed, and the tail. Several skins may be packed at
// once (Node's packFile reads each skin as its pieces come): each has a
// number that begin() gives and the other calls take. The module's memory
// holds the installer's head and tail alone, never the skin, so that it
// stays small whatever skins pass through it.
struct Packing
{
    skinpack::InstallerFrame frame;
    skinpack::ChecksumSum checksum;
    std::uint64_t skinBytes = 0;
    std::string name;
};
std::map<int, Packing> packings;
int lastPacking = 0;

// The core's refusal of a skin that gave more or fewer bytes than its size
// said: its streaming writer's, which stops with it at a skin it cannot
// read.
val unreadable()
{
    class Unreadable : public skinpack::InstallerStreams
    {
      public:
        bool readSkin(skinpack::ByteView &) override
        {
            return false;
        }
        bool write(skinpack::ByteView) override
        {
            return true;
        }
        bool writeAt(std::uint64_t, skinpack::ByteView) override
        {
            return true;
        }
    } streams;
    const skinpack::WriteResult written = skinpack::writeInstaller(skinpack::InstallerFrame{}, streams);
    return refusal(*written.problem);
}

// Starts packing a skin of `size` bytes (a JavaScript number), with the
// author's icon of `iconSize` bytes at `icon` when `iconSize` is not 0:
// { fileName, packing, headSize, installerSize } (the packing's number, the
// size of the installer's head, which comes before the skin, and of the whole
// installer) or the refusal.
val begin(const std::string &name, double size, std::uintptr_t icon, std::size_t iconSize)
{
    const auto skinSize = static_cast<std::uint64_t>(size);
    if (auto refused = refusalBeforeReading(name, skinSize))
        return *refused;
    int number = 0;
    try
    {
        skinpack::FrameResult framed = skinpack::frameInstaller(skinpack::kEmbeddedStub, skinpack::kEmbeddedStubSize,
                                                                name, skinSize, {}, iconAt(icon, iconSize));
        if (framed.problem)
            return refusal(*framed.problem);
        // Numbers go up and wrap past the largest: a number in use is never
        // given twice while it is in use.
        do
            number = lastPacking = lastPacking == std::numeric_limits<int>::max() ? 1 : lastPacking + 1;
        while (packings.count(number) != 0);
        Packing &packing = packings[number];
        packing.frame = std::move(framed.frame);
        packing.checksum.add(packing.frame.head.data(), packing.frame.head.size());
        packing.name = name;
    }
    catch (const std::bad_alloc &)
    {
        packings.erase(number);
        return refusal("there is not enough memory for its installer here", "memory");
    }
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(name));
    answer.set("packing", number);
    const skinpack::InstallerFrame &frame = packings[number].frame;
    answer.set("headSize", static_cast<double>(frame.head.size()));
    answer.set("installerSize", static_cast<double>(frame.head.size() + frame.skinSize + frame.tail.size()));
    return answer;
}

// Adds the skin's next `size` bytes, at `piece` in the module's memory, to
// the packing numbered `number`. False when the skin gives more bytes than
// its size (it grew) or no such packing is under way.
bool sum(int number, std::uintptr_t piece, std::size_t size)
{
    const auto found = packings.find(number);
    if (found == packings.end())
        return false;
    Packing &packing = found->second;
    if (size > packing.frame.skinSize - packing.skinBytes)
        return false;
    packing.checksum.add(reinterpret_cast<const std::uint8_t *>(piece), size);
    packing.skinBytes += size;
    return true;
}

// Ends the packing numbered `number`, which is forgotten: { fileName, head,
// tail } (copies), or the refusal when the skin gave fewer bytes than its
// size.
val end(int number)
{
    const auto found = packings.find(number);
    if (found == packings.end())
        return unreadable();
    Packing packing = std::move(found->second);
    packings.erase(found);
    if (packing.skinBytes != packing.frame.skinSize)
        return unreadable();
    skinpack::InstallerFrame &frame = packing.frame;
    packing.checksum.add(frame.tail.data(), frame.tail.size());
    skinpack::store32(frame.head.data() + frame.checksumOffset, packing.checksum.finish());
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(packing.name));
    answer.set("head", copyOut(frame.head));
    answer.set("tail", copyOut(frame.tail));
    return answer;
}

// Gives up the packing numbered `number`, whose skin could not be read to
// its end, and forgets it: the refusal for that.
val giveUp(int number)
{
    packings.erase(number);
    return unreadable();
}

// Whether the `size` bytes at `at` can be the installers' icon, as --icon
// takes it: null, or the refusal.
val checkIcon(std::uintptr_t at, std::size_t size)
{
    if (const auto problem = skinpack::checkIcon(skinpack::IconFile{reinterpret_cast<const std::uint8_t *>(at), size}))
        return refusal(*problem);
    return val::null();
}

// A size as the packing code words it ("61 KiB", "2.2 MiB").
std::string sizeInWords(double bytes)
{
    return skinpack::sizeInWords(static_cast<std::uint64_t>(bytes));
}

// The largest skin accepted, in bytes.
double maxSkinSize()
{
    return static_cast<double>(skinpack::kMaxSkinSize);
}

// ---- Reading an installer back ----

// The installer's bytes, read by JavaScript where they are (a file in the
// page's worker, bytes in memory in Node): `read(offset, at, count)` puts the
// `count` bytes at `offset` into the module's memory at `at` and answers
// whether it could. The core asks for a small head and then pieces, so the
// module never holds the installer whole.
class ReadByJavaScript : public skinpack::InstallerSource
{
  public:
    ReadByJavaScript(std::uint64_t size, val read) : size_(size), read_(std::move(read))
    {
    }
    std::uint64_t size() const override
    {
        return size_;
    }
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t count) override
    {
        return read_(static_cast<double>(offset), reinterpret_cast<std::uintptr_t>(out), count).as<bool>();
    }

  private:
    std::uint64_t size_;
    val read_;
};

// The verdict's code as a word, for JavaScript to tell the verdicts apart
// by (the page words an unreadable file its own way).
const char *codeWord(skinpack::VerdictCode code)
{
    using skinpack::VerdictCode;
    switch (code)
    {
    case VerdictCode::Genuine:
        return "genuine";
    case VerdictCode::NotAProgram:
        return "not-a-program";
    case VerdictCode::OtherProgram:
        return "other-program";
    case VerdictCode::Damaged:
        return "damaged";
    case VerdictCode::CutShort:
        return "cut-short";
    case VerdictCode::NoSkin:
        return "no-skin";
    case VerdictCode::MoreThanSkinAndIcon:
        return "more-than-skin-and-icon";
    case VerdictCode::UnknownStub:
        return "unknown-stub";
    case VerdictCode::Renamed:
        return "renamed";
    case VerdictCode::NotSkinpackLayout:
        return "not-skinpack-layout";
    case VerdictCode::ChecksumMismatch:
        return "checksum-mismatch";
    case VerdictCode::Unreadable:
        return "unreadable";
    }
    return "damaged";
}

// The verdict on an installer of `size` bytes (a JavaScript number) that
// `read` reads, named `fileName` (empty for bytes with no name), against
// every stub this skinpack knows: { code, words, skinName, skinSize,
// skinOffset, skinSha256, version, ownIcon, signed }, the facts as far as
// the reader got; or { refusal, about: "memory" }.
val verify(double size, const std::string &fileName, val read)
{
    static const std::vector<skinpack::KnownStub> stubs = skinpack::knownStubs();
    skinpack::Verdict verdict;
    try
    {
        ReadByJavaScript source(static_cast<std::uint64_t>(size), std::move(read));
        verdict = skinpack::verifyInstaller(source, fileName, stubs);
    }
    catch (const std::bad_alloc &)
    {
        return refusal("there is not enough memory to check this installer here", "memory");
    }
    val answer = val::object();
    answer.set("code", std::string(codeWord(verdict.code)));
    answer.set("words", verdict.words);
    answer.set("skinName", verdict.skinName);
    answer.set("skinSize", static_cast<double>(verdict.skinSize));
    answer.set("skinOffset", static_cast<double>(verdict.skinOffset));
    answer.set("skinSha256", verdict.skinSha256);
    answer.set("version", verdict.version);
    answer.set("ownIcon", verdict.ownIcon);
    answer.set("signed", verdict.isSigned);
    return answer;
}

} // namespace

EMSCRIPTEN_BINDINGS(skinpack)
{
    emscripten::function("check", &check);
    emscripten::function("begin", &begin);
    emscripten::function("sum", &sum);
    emscripten::function("end", &end);
    emscripten::function("giveUp", &giveUp);
    emscripten::function("checkIcon", &checkIcon);
    emscripten::function("verify", &verify);
    emscripten::function("maxSkinSize", &maxSkinSize);
    emscripten::function("sizeInWords", &sizeInWords);
}
