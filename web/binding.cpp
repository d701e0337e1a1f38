// skinpack's packing core for JavaScript (the web page's worker and Node),
// compiled to WebAssembly: the checks on a skin's name and size, and the
// installer for a skin, made from the stub built into the module. JavaScript
// only moves bytes in and out (web/api.js); every decision is the core's.
//
// Each call answers with an object: { fileName } when the skin can be packed
// (pack also hands back the installer's bytes, end the installer's head and
// tail), or { refusal, about } with the command line's reason and what it is
// about: "name" (the skin file's name), "size" (its size), "skin" (the
// installer it would make), "read" (the skin could not be read to its end),
// "stub" (the stub built into the module), "icon" (the author's icon) or
// "memory" (the module's memory ran out).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embedded_stub.h"
#include "icon.h"
#include "installer_writer.h"
#include "pack.h"
#include "pe_image.h"

namespace {

using emscripten::val;

// The last installer packed, which JavaScript copies out before the next
// call (the module serves one caller at a time).
std::vector<std::uint8_t> installer;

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

// Packs the `size` bytes at `skin` in the module's memory. The answer's
// `bytes` views the module's memory until the next call or release().
val pack(const std::string &name, std::uintptr_t skin, std::size_t size)
{
    installer = std::vector<std::uint8_t>();
    if (auto refused = refusalBeforeReading(name, size))
        return *refused;
    try
    {
        skinpack::PackResult packed = skinpack::packInstaller(skinpack::kEmbeddedStub, skinpack::kEmbeddedStubSize,
                                                              name, reinterpret_cast<const std::uint8_t *>(skin), size);
        if (packed.problem)
            return refusal(*packed.problem);
        installer = std::move(packed.installer);
    }
    catch (const std::bad_alloc &)
    {
        return refusal("there is not enough memory for its installer here", "memory");
    }
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(name));
    answer.set("bytes", val(emscripten::typed_memory_view(installer.size(), installer.data())));
    return answer;
}

// Packing a skin in steps, as JavaScript reads it: begin() lays out the
// installer, sum() adds each piece of the skin to its checksum as the core's
// streaming writer does (the bytes are not kept), end() puts the checksum in
// and hands back the installer's head and tail. The installer is the head,
// the skin's bytes as summed, and the tail. One skin at a time.
struct Packing
{
    skinpack::InstallerFrame frame;
    skinpack::ChecksumSum checksum;
    std::uint64_t skinBytes = 0;
    std::string name;
};
std::optional<Packing> packing;

// The skin gave more or fewer bytes than its size said.
val unreadable()
{
    return refusal("the skin file changed while it was read, or could not be read to its end", "read");
}

// Starts packing a skin of `size` bytes (a JavaScript number), with the
// author's icon of `iconSize` bytes at `icon` when `iconSize` is not 0:
// { fileName } or the refusal.
val begin(const std::string &name, double size, std::uintptr_t icon, std::size_t iconSize)
{
    packing.reset();
    const auto skinSize = static_cast<std::uint64_t>(size);
    if (auto refused = refusalBeforeReading(name, skinSize))
        return *refused;
    try
    {
        skinpack::FrameResult framed = skinpack::frameInstaller(skinpack::kEmbeddedStub, skinpack::kEmbeddedStubSize,
                                                                name, skinSize, {}, iconAt(icon, iconSize));
        if (framed.problem)
            return refusal(*framed.problem);
        packing.emplace();
        packing->frame = std::move(framed.frame);
        packing->checksum.add(packing->frame.head.data(), packing->frame.head.size());
        packing->name = name;
    }
    catch (const std::bad_alloc &)
    {
        return refusal("there is not enough memory for its installer here", "memory");
    }
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(name));
    return answer;
}

// Adds the skin's next `size` bytes, at `piece` in the module's memory.
// False when the skin gives more bytes than its size (it grew) or nothing
// is being packed.
bool sum(std::uintptr_t piece, std::size_t size)
{
    if (!packing || size > packing->frame.skinSize - packing->skinBytes)
        return false;
    packing->checksum.add(reinterpret_cast<const std::uint8_t *>(piece), size);
    packing->skinBytes += size;
    return true;
}

// Ends the packing: { fileName, head, tail } (copies), or the refusal when
// the skin gave fewer bytes than its size.
val end()
{
    if (!packing || packing->skinBytes != packing->frame.skinSize)
    {
        packing.reset();
        return unreadable();
    }
    skinpack::InstallerFrame &frame = packing->frame;
    packing->checksum.add(frame.tail.data(), frame.tail.size());
    skinpack::store32(frame.head.data() + frame.checksumOffset, packing->checksum.finish());
    val answer = val::object();
    answer.set("fileName", skinpack::installerFileName(packing->name));
    answer.set("head", copyOut(frame.head));
    answer.set("tail", copyOut(frame.tail));
    packing.reset();
    return answer;
}

// Whether the `size` bytes at `at` can be the installers' icon, as --icon
// takes it: null, or the refusal.
val checkIcon(std::uintptr_t at, std::size_t size)
{
    if (const auto problem = skinpack::checkIcon(skinpack::IconFile{reinterpret_cast<const std::uint8_t *>(at), size}))
        return refusal(*problem);
    return val::null();
}

// Gives back the memory of the last installer.
void release()
{
    installer = std::vector<std::uint8_t>();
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

} // namespace

EMSCRIPTEN_BINDINGS(skinpack)
{
    emscripten::function("check", &check);
    emscripten::function("pack", &pack);
    emscripten::function("begin", &begin);
    emscripten::function("sum", &sum);
    emscripten::function("end", &end);
    emscripten::function("checkIcon", &checkIcon);
    emscripten::function("release", &release);
    emscripten::function("maxSkinSize", &maxSkinSize);
    emscripten::function("sizeInWords", &sizeInWords);
}
