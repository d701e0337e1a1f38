/*
 * Checks one fuzz input against the installer reader's invariants and aborts the process through
 * fail when one breaks. fuzzVerifyOne verifies the bytes twice, once under kFuzzFileName and once
 * under no name, against the stubs that fuzzStubs reads a single time from the released-stubs
 * folder. A genuine verdict goes to checkGenuine, which extracts the skin and compares its name,
 * size and SHA-256 with the verdict's. For an unsigned installer that keeps the stub's icon,
 * checkGenuine also repacks the skin and demands the input back byte for byte. Any other verdict
 * must give words, and extraction must report the same code and words.
 */
#include "fuzz_verify_one.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer_reader.h"
#include "installer_writer.h"
#include "sha256.h"

namespace skinpack_fuzz {

namespace {

// Prints the broken invariant to stderr and then aborts, which libFuzzer records as a crash for
// this input.
[[noreturn]] void fail(const char *what)
{
    (void)std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads the whole file in chunks of 4096 bytes. A file that cannot be opened aborts rather than
// returning an empty stub.
std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::vector<std::uint8_t> bytes;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        fail("a released stub cannot be read");
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    (void)std::fclose(file);
    return bytes;
}

// A genuine verdict: its facts, its skin extracted with the same hash, and
// (unsigned, with the stub's icon) the installer skinpack packs from that
// skin the very bytes verified.
void checkGenuine(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                  const skinpack::Verdict &verdict)
{
    // A genuine verdict has no words, a 64-character hex SHA-256 and a version.
    if (!verdict.words.empty() || verdict.skinSha256.size() != 64 || verdict.version.empty())
        fail("a genuine verdict without its facts");
    const skinpack::ExtractedSkin extracted = skinpack::extractSkin(data, size, fileName, fuzzStubs());
    if (extracted.result.outcome != skinpack::ExtractOutcome::Extracted || !extracted.result.verdict.genuine() ||
        extracted.result.name != verdict.skinName || extracted.bytes.size() != verdict.skinSize)
        fail("a genuine installer's skin not extracted as verified");
    skinpack::Sha256 hash;
    hash.add(extracted.bytes.data(), extracted.bytes.size());
    if (skinpack::toHex(hash.finish()) != verdict.skinSha256)
        fail("the extracted skin's hash is not the verdict's");
    // packInstaller below is called with no icon and no signature, so it can only reproduce an
    // unsigned installer that keeps the stub's icon. The other genuine installers stop after the
    // hash check.
    if (verdict.ownIcon || verdict.isSigned)
        return;
    for (const skinpack::KnownStub &stub : fuzzStubs())
    {
        if (stub.version != verdict.version)
            continue;
        const skinpack::PackResult packed = skinpack::packInstaller(stub.data, stub.size, verdict.skinName,
                                                                    extracted.bytes.data(), extracted.bytes.size());
        // Repacking the extracted skin under the verdict's name, with the stub of the verdict's
        // version, must give exactly the input bytes.
        if (packed.problem || packed.installer != std::vector<std::uint8_t>(data, data + size))
            fail("a genuine installer that skinpack does not make");
        return;
    }
    // Reached when no known stub carries the version that the verdict names.
    fail("a genuine installer of an unknown version");
}

} // namespace

const std::vector<skinpack::KnownStub> &fuzzStubs()
{
    // Both vectors are function statics built on the first call. The byte vector is declared
    // first, so it outlives the KnownStub that points into its buffer.
    static const std::vector<std::uint8_t> stub = readFile(std::string(SKINPACK_RELEASED_STUBS) + "/1.0.0.exe");
    static const std::vector<skinpack::KnownStub> stubs{skinpack::KnownStub{"1.0.0", stub.data(), stub.size()}};
    return stubs;
}

bool fuzzVerifyOne(const std::uint8_t *data, std::size_t size)
{
    bool genuine = false;
    // Each input is tried with a file name and with an empty one; the result is true if either
    // pass finds it genuine.
    for (const std::string &fileName : {std::string(kFuzzFileName), std::string()})
    {
        const skinpack::Verdict verdict = skinpack::verifyInstaller(data, size, fileName, fuzzStubs());
        if (verdict.genuine())
        {
            checkGenuine(data, size, fileName, verdict);
            genuine = true;
            continue;
        }
        // Every verdict that is not genuine must say why.
        if (verdict.words.empty())
            fail("not genuine, and no reason");
        const skinpack::ExtractedSkin extracted = skinpack::extractSkin(data, size, fileName, fuzzStubs());
        if (extracted.result.verdict.code != verdict.code || extracted.result.verdict.words != verdict.words)
            fail("extraction gives another verdict");
        // An extracted skin must have the size the verdict found, must be no larger than the
        // input, and must have a name.
        if (extracted.result.outcome == skinpack::ExtractOutcome::Extracted &&
            (extracted.bytes.size() != verdict.skinSize || extracted.bytes.size() > size ||
             extracted.result.name.empty()))
            fail("an extracted skin that is not the one found");
        if (extracted.result.outcome != skinpack::ExtractOutcome::Extracted && extracted.result.words.empty())
            fail("nothing extracted, and no reason");
    }
    return genuine;
}

} // namespace skinpack_fuzz
