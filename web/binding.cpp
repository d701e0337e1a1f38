// skinpack's packing core for JavaScript (the web page's worker and Node),
// compiled to WebAssembly: the checks on a skin's name and size, and the
// installer for a skin, made from the stub built into the module. JavaScript
// only moves bytes in and out (web/api.js); every decision is the core's.
//
// Each call answers with an object: { fileName } when the skin can be packed
// (pack also hands back the installer's bytes), or { refusal, about } with
// the command line's reason and what it is about: "name" (the skin file's
// name), "size" (its size), "skin" (the installer it would make), "stub" (the
// stub built into the module) or "memory" (the module's memory ran out).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embedded_stub.h"
#include "installer_writer.h"
#include "pack.h"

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
    return refusal(problem.words, problem.culprit == skinpack::Culprit::Stub ? "stub" : "skin");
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
    emscripten::function("release", &release);
    emscripten::function("maxSkinSize", &maxSkinSize);
    emscripten::function("sizeInWords", &sizeInWords);
}
