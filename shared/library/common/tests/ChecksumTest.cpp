/*
 * Checks continueChecksum against a byte-at-a-time reference: h becomes h*37 plus the signed value
 * of each byte, wrapping in 64 bits. Cutting the data into pieces of any size must give the same
 * value as one pass.
 */
#include "Checksum.h"

#include <gtest/gtest.h>

#include <string>

using Nexlor::continueChecksum;

namespace {
std::uint64_t byteByByte(const std::string& s) {
    std::uint64_t h = 0;
    for (char c : s) h = h * 37 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    return h;
}
} // namespace

TEST(Checksum, KnownValues) {
    // "abc" gives (97*37+98)*37+99 = 136518; 0xFF read as signed char adds -1, which wraps 0 to
    // UINT64_MAX.
    EXPECT_EQ(continueChecksum(0, "abc", 3), 136518u);
    EXPECT_EQ(continueChecksum(0, "\xFF", 1), UINT64_MAX) << "0xFF adds -1";
    EXPECT_EQ(continueChecksum(0, "", 0), 0u);
}

TEST(Checksum, AnySplitIntoPiecesGivesTheByteByByteValue) {
    std::string data(1000, '\0');
    // i*151+7 cut to a char yields bytes of both signs, so the signed handling is exercised at
    // every piece boundary.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 151 + 7);
    const std::uint64_t expected = byteByByte(data);
    for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u, 1000u}) {
        std::uint64_t h = 0;
        for (std::size_t at = 0; at < data.size(); at += piece)
            h = continueChecksum(h, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(h, expected) << "pieces of " << piece;
    }
}
