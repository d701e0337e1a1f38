// One fuzz input for the installer reader: the bytes as an installer,
// verified with and without a file name, and its skin extracted. Aborts when
// an invariant breaks: a genuine verdict must be one skinpack gives back
// byte for byte; any other must say why.
#ifndef SKINPACK_FUZZ_VERIFY_ONE_H
#define SKINPACK_FUZZ_VERIFY_ONE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "known_stubs.h"

namespace skinpack_fuzz {

// The stubs the reader knows while fuzzing: the released ones, read from
// their folder (SKINPACK_RELEASED_STUBS) once.
const std::vector<skinpack::KnownStub> &fuzzStubs();

// The file name the inputs are verified under, besides none.
constexpr const char *kFuzzFileName = "setup [Fuzz.ovs].exe";

// Returns true when the bytes were found genuine.
bool fuzzVerifyOne(const std::uint8_t *data, std::size_t size);

} // namespace skinpack_fuzz

#endif
