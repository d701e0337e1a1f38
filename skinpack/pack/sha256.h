// SHA-256 (FIPS 180-4), given a message piece by piece, so that a skin of a
// gigabyte is hashed without being held whole: the hash a skin's author
// publishes beside an installer, and which a user compares with the one the
// installer's verdict gives.
#ifndef SKINPACK_SHA256_H
#define SKINPACK_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace skinpack {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256
{
  public:
    Sha256();

    // Adds the message's next `size` bytes.
    void add(const std::uint8_t *data, std::size_t size);

    // The hash of every byte added. Call once, last.
    Sha256Digest finish();

  private:
    void compress(const std::uint8_t *block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{}; // a block begun, not yet compressed
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0; // bytes added
};

// The hash in lower-case hexadecimal, as sha256sum prints it.
std::string toHex(const Sha256Digest &digest);

} // namespace skinpack

#endif
