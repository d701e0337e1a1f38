// SHA-256 against the examples of FIPS 180-4 and the NIST test vectors, given
// whole and in pieces of every size around a block's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sha256.h"

namespace {

std::string hashOf(const std::string &message, std::size_t piece)
{
    skinpack::Sha256 hash;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(message.data());
    for (std::size_t done = 0; done < message.size(); done += piece)
        hash.add(bytes + done, std::min(piece, message.size() - done));
    return skinpack::toHex(hash.finish());
}

TEST(Sha256, GivesTheStandardsHashesWholeAndInPieces)
{
    // message, its hash
    const struct
    {
        std::string message;
        const char *hash;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 and 56 bytes (as sha256sum hashes them): the length fits in the
        // last block, or needs a block more.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
    };
    for (const auto &v : vectors)
    {
        for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1000},
                                  v.message.size() + 1})
            EXPECT_EQ(hashOf(v.message, piece), v.hash)
                << "a message of " << v.message.size() << " bytes, in pieces of " << piece;
    }
}

} // namespace
