// libFuzzer entry point: arbitrary bytes as an installer to verify.
#include <cstddef>
#include <cstdint>

#include "fuzz_verify_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)skinpack_fuzz::fuzzVerifyOne(data, size);
    return 0;
}
