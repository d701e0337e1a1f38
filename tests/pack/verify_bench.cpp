// How long verifying an installer takes against packing it, in memory:
// packInstaller and verifyInstaller (and extractSkin) on the same skin, the
// median of a few rounds each.
//
//     verify_bench [MiB [rounds]]     (default: 64 MiB, 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer_reader.h"
#include "installer_writer.h"
#include "test_support.h"

namespace {

// Times each of `rounds` calls to step with steady_clock, in milliseconds, sorts the times and
// returns the middle one. For an even count this is the upper middle: with 4 rounds it is
// times[2]. main makes sure rounds is at least 1, so the vector is never empty.
template <class Step> double medianMs(long rounds, const Step &step)
{
    std::vector<double> times;
    for (long i = 0; i < rounds; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // strtoul returns 0 for text that is not a number, so "abc" falls through to the usage
    // message.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
    if (mib == 0 || rounds <= 0)
    {
        (void)std::fprintf(stderr, "usage: verify_bench [MiB [rounds]]\n");
        return 2;
    }
    const std::vector<std::uint8_t> stub =
        skinpack_test::readBytes(std::string(SKINPACK_RELEASED_STUBS) + "/1.0.0.exe");
    const std::vector<skinpack::KnownStub> stubs{skinpack::KnownStub{"1.0.0", stub.data(), stub.size()}};
    // Shifting by 20 turns MiB into bytes: 64 gives 67108864.
    const std::vector<std::uint8_t> skin = skinpack_test::patternBytes(mib << 20, 1);

    std::vector<std::uint8_t> installer;
    // The installer from the last round is kept, so verify and extract work on real packed output.
    const double pack = medianMs(rounds, [&] {
        skinpack::PackResult packed =
            skinpack::packInstaller(stub.data(), stub.size(), "Bench.ovs", skin.data(), skin.size());
        installer = std::move(packed.installer);
    });
    // genuine is ANDed over every round of both verify and extract, so a single failure ends the
    // run with 1. Once it is false, && skips the remaining calls.
    bool genuine = true;
    const double verify = medianMs(rounds, [&] {
        genuine =
            genuine &&
            skinpack::verifyInstaller(installer.data(), installer.size(), "setup [Bench.ovs].exe", stubs).genuine();
    });
    const double extract = medianMs(rounds, [&] {
        genuine =
            genuine &&
            skinpack::extractSkin(installer.data(), installer.size(), "setup [Bench.ovs].exe", stubs).bytes.size() ==
                skin.size();
    });
    if (!genuine)
    {
        (void)std::fprintf(stderr, "verify_bench: the installer was not found genuine\n");
        return 1;
    }
    std::printf("| %zu MiB skin, median of %ld | ms | MiB/s |\n|---|---|---|\n", mib, rounds);
    const auto row = [&](const char *what, double ms) {
        // Throughput is the skin's size, not the installer's, over the median time: 64 MiB in 500
        // ms gives 128 MiB/s.
        std::printf("| %s | %.1f | %.0f |\n", what, ms, static_cast<double>(mib) / (ms / 1000.0));
    };
    row("packInstaller", pack);
    row("verifyInstaller", verify);
    row("extractSkin (verifies too)", extract);
    // Above 1 means verifying takes longer than packing.
    std::printf("verify / pack: %.1f\n", verify / pack);
    return 0;
}
