/*
 * Computes an MD5 digest from initial state words chosen by the caller. restart sets the four
 * words and clears the bit count. update gathers bytes into 64-byte blocks in buffer_ and passes
 * each full block, or whole runs of blocks straight from the input, to transform, which runs the
 * 64 steps and adds the result to the words. finish pads the message, appends its bit length and
 * reads the words out as 16 bytes; it resets nothing, so a new digest needs restart first.
 */
#include "Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace NexlorCorelib {

namespace {

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the steps use 4
// to 23.
inline std::uint32_t rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads four bytes as a little-endian word on any host; memcpy avoids an unaligned load.
inline std::uint32_t loadLittle(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

} // namespace

void Md5::restart(const Words& initial) {
    state_ = initial;
    bitCount_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

// One step of a round; the round functions are written so that the parts that
// do not wait on the previous step can be computed alongside it.
#define NEXLOR_MD5_F(a, b, c, d, x, t, s) a = rotate(a + (d ^ (b & (c ^ d))) + (x) + (t), s) + b
// c & ~d and b & d share no bits, so adding them gives the same as or-ing them: each bit comes
// from b where d has a one, and from c otherwise.
#define NEXLOR_MD5_G(a, b, c, d, x, t, s) a = rotate(a + (x) + (t) + (c & ~d) + (b & d), s) + b
#define NEXLOR_MD5_H(a, b, c, d, x, t, s) a = rotate(a + (b ^ c ^ d) + (x) + (t), s) + b
#define NEXLOR_MD5_I(a, b, c, d, x, t, s) a = rotate(a + (c ^ (b | ~d)) + (x) + (t), s) + b

// The four words stay in locals across all count blocks and are stored once at the end; a count of
// zero leaves the state unchanged.
void Md5::transform(const unsigned char* blocks, std::size_t count) {
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) m[i] = loadLittle(blocks + 4 * i);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // The 64 steps of RFC 1321 with their constants and shifts.
        NEXLOR_MD5_F(a, b, c, d, m[0], 0xd76aa478, 7);
        NEXLOR_MD5_F(d, a, b, c, m[1], 0xe8c7b756, 12);
        NEXLOR_MD5_F(c, d, a, b, m[2], 0x242070db, 17);
        NEXLOR_MD5_F(b, c, d, a, m[3], 0xc1bdceee, 22);
        NEXLOR_MD5_F(a, b, c, d, m[4], 0xf57c0faf, 7);
        NEXLOR_MD5_F(d, a, b, c, m[5], 0x4787c62a, 12);
        NEXLOR_MD5_F(c, d, a, b, m[6], 0xa8304613, 17);
        NEXLOR_MD5_F(b, c, d, a, m[7], 0xfd469501, 22);
        NEXLOR_MD5_F(a, b, c, d, m[8], 0x698098d8, 7);
        NEXLOR_MD5_F(d, a, b, c, m[9], 0x8b44f7af, 12);
        NEXLOR_MD5_F(c, d, a, b, m[10], 0xffff5bb1, 17);
        NEXLOR_MD5_F(b, c, d, a, m[11], 0x895cd7be, 22);
        NEXLOR_MD5_F(a, b, c, d, m[12], 0x6b901122, 7);
        NEXLOR_MD5_F(d, a, b, c, m[13], 0xfd987193, 12);
        NEXLOR_MD5_F(c, d, a, b, m[14], 0xa679438e, 17);
        NEXLOR_MD5_F(b, c, d, a, m[15], 0x49b40821, 22);
        NEXLOR_MD5_G(a, b, c, d, m[1], 0xf61e2562, 5);
        NEXLOR_MD5_G(d, a, b, c, m[6], 0xc040b340, 9);
        NEXLOR_MD5_G(c, d, a, b, m[11], 0x265e5a51, 14);
        NEXLOR_MD5_G(b, c, d, a, m[0], 0xe9b6c7aa, 20);
        NEXLOR_MD5_G(a, b, c, d, m[5], 0xd62f105d, 5);
        NEXLOR_MD5_G(d, a, b, c, m[10], 0x02441453, 9);
        NEXLOR_MD5_G(c, d, a, b, m[15], 0xd8a1e681, 14);
        NEXLOR_MD5_G(b, c, d, a, m[4], 0xe7d3fbc8, 20);
        NEXLOR_MD5_G(a, b, c, d, m[9], 0x21e1cde6, 5);
        NEXLOR_MD5_G(d, a, b, c, m[14], 0xc33707d6, 9);
        NEXLOR_MD5_G(c, d, a, b, m[3], 0xf4d50d87, 14);
        NEXLOR_MD5_G(b, c, d, a, m[8], 0x455a14ed, 20);
        NEXLOR_MD5_G(a, b, c, d, m[13], 0xa9e3e905, 5);
        NEXLOR_MD5_G(d, a, b, c, m[2], 0xfcefa3f8, 9);
        NEXLOR_MD5_G(c, d, a, b, m[7], 0x676f02d9, 14);
        NEXLOR_MD5_G(b, c, d, a, m[12], 0x8d2a4c8a, 20);
        NEXLOR_MD5_H(a, b, c, d, m[5], 0xfffa3942, 4);
        NEXLOR_MD5_H(d, a, b, c, m[8], 0x8771f681, 11);
        NEXLOR_MD5_H(c, d, a, b, m[11], 0x6d9d6122, 16);
        NEXLOR_MD5_H(b, c, d, a, m[14], 0xfde5380c, 23);
        NEXLOR_MD5_H(a, b, c, d, m[1], 0xa4beea44, 4);
        NEXLOR_MD5_H(d, a, b, c, m[4], 0x4bdecfa9, 11);
        NEXLOR_MD5_H(c, d, a, b, m[7], 0xf6bb4b60, 16);
        NEXLOR_MD5_H(b, c, d, a, m[10], 0xbebfbc70, 23);
        NEXLOR_MD5_H(a, b, c, d, m[13], 0x289b7ec6, 4);
        NEXLOR_MD5_H(d, a, b, c, m[0], 0xeaa127fa, 11);
        NEXLOR_MD5_H(c, d, a, b, m[3], 0xd4ef3085, 16);
        NEXLOR_MD5_H(b, c, d, a, m[6], 0x04881d05, 23);
        NEXLOR_MD5_H(a, b, c, d, m[9], 0xd9d4d039, 4);
        NEXLOR_MD5_H(d, a, b, c, m[12], 0xe6db99e5, 11);
        NEXLOR_MD5_H(c, d, a, b, m[15], 0x1fa27cf8, 16);
        NEXLOR_MD5_H(b, c, d, a, m[2], 0xc4ac5665, 23);
        NEXLOR_MD5_I(a, b, c, d, m[0], 0xf4292244, 6);
        NEXLOR_MD5_I(d, a, b, c, m[7], 0x432aff97, 10);
        NEXLOR_MD5_I(c, d, a, b, m[14], 0xab9423a7, 15);
        NEXLOR_MD5_I(b, c, d, a, m[5], 0xfc93a039, 21);
        NEXLOR_MD5_I(a, b, c, d, m[12], 0x655b59c3, 6);
        NEXLOR_MD5_I(d, a, b, c, m[3], 0x8f0ccc92, 10);
        NEXLOR_MD5_I(c, d, a, b, m[10], 0xffeff47d, 15);
        NEXLOR_MD5_I(b, c, d, a, m[1], 0x85845dd1, 21);
        NEXLOR_MD5_I(a, b, c, d, m[8], 0x6fa87e4f, 6);
        NEXLOR_MD5_I(d, a, b, c, m[15], 0xfe2ce6e0, 10);
        NEXLOR_MD5_I(c, d, a, b, m[6], 0xa3014314, 15);
        NEXLOR_MD5_I(b, c, d, a, m[13], 0x4e0811a1, 21);
        NEXLOR_MD5_I(a, b, c, d, m[4], 0xf7537e82, 6);
        NEXLOR_MD5_I(d, a, b, c, m[11], 0xbd3af235, 10);
        NEXLOR_MD5_I(c, d, a, b, m[2], 0x2ad7d2bb, 15);
        NEXLOR_MD5_I(b, c, d, a, m[9], 0xeb86d391, 21);
        // Each block's result is added to the words the block started from.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state_ = {a, b, c, d};
}

#undef NEXLOR_MD5_F
#undef NEXLOR_MD5_G
#undef NEXLOR_MD5_H
#undef NEXLOR_MD5_I

// The bytes already held in buffer_ follow from the bit count before this call. After 100 bytes,
// 36 are held; 40 more bytes fill the block with 28 of them, the block is transformed, and 12 are
// left at the front of buffer_.
void Md5::update(const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::size_t used = static_cast<std::size_t>((bitCount_ / 8) % 64);
    bitCount_ += static_cast<std::uint64_t>(size) * 8;
    if (used > 0) {
        std::size_t take = std::min(size, 64 - used);
        std::memcpy(buffer_ + used, bytes, take);
        used += take;
        bytes += take;
        size -= take;
        if (used < 64) return;
        transform(buffer_, 1);
    }
    transform(bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
    std::memcpy(buffer_, bytes, size);
}

// The count is taken before padding, because update adds the padding to it. The padding brings the
// byte count to 56 past a multiple of 64, so the 8 length bytes close a block: with 60 bytes held,
// 60 bytes of padding make 120, and the length makes 128.
std::array<unsigned char, 16> Md5::finish() {
    std::uint64_t bits = bitCount_;
    unsigned char padding[64] = {0x80};
    std::size_t used = static_cast<std::size_t>((bits / 8) % 64);
    update(padding, used < 56 ? 56 - used : 120 - used);
    unsigned char length[8];
    // The length is stored low byte first, and so is each word of the digest.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(length, 8);
    std::array<unsigned char, 16> digest{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
    return digest;
}

} // namespace NexlorCorelib
