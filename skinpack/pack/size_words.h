// Sizes in the words people read, the one wording of every size that
// skinpack shows: in the core's refusals, the command line's, the web page's
// and the npm package's.
#ifndef SKINPACK_SIZE_WORDS_H
#define SKINPACK_SIZE_WORDS_H

#include <cstdint>
#include <string>

namespace skinpack {

// A size as people read it: in bytes below 1 KiB, else in KiB, MiB or GiB
// with one decimal at most ("900 bytes", "64 MiB", "1.5 GiB").
std::string sizeInWords(std::uint64_t bytes);

// "<size>, more than the <limit> <what>", as in "1.1 GiB, more than the
// 1 GiB an installer can carry"; "just over <size>" when the two would read
// as the same figure.
std::string sizeOverLimit(std::uint64_t size, std::uint64_t limit, const std::string &what);

} // namespace skinpack

#endif
