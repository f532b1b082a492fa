#include "Md5.h"

#include <algorithm>
#include <cstring>

namespace NexlorCorelib {

namespace {
inline std::uint32_t rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
} // namespace

void Md5::restart(const Words& initial) {
    state_ = initial;
    bitCount_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

#define NEXLOR_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (t);         \
    (a) = rotate((a), (s)) + (b)

namespace {
inline std::uint32_t roundF(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t roundG(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t roundH(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t roundI(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
} // namespace

void Md5::transform(const unsigned char block[64]) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[i * 4]) | (std::uint32_t(block[i * 4 + 1]) << 8) |
               (std::uint32_t(block[i * 4 + 2]) << 16) | (std::uint32_t(block[i * 4 + 3]) << 24);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Four rounds of sixteen steps, unrolled; constants and shifts of RFC 1321.
    for (int i = 0; i < 16; i += 4) {
        NEXLOR_MD5_STEP(roundF, a, b, c, d, m[i], kSine[i], 7);
        NEXLOR_MD5_STEP(roundF, d, a, b, c, m[i + 1], kSine[i + 1], 12);
        NEXLOR_MD5_STEP(roundF, c, d, a, b, m[i + 2], kSine[i + 2], 17);
        NEXLOR_MD5_STEP(roundF, b, c, d, a, m[i + 3], kSine[i + 3], 22);
    }
    for (int i = 16; i < 32; i += 4) {
        NEXLOR_MD5_STEP(roundG, a, b, c, d, m[(5 * i + 1) % 16], kSine[i], 5);
        NEXLOR_MD5_STEP(roundG, d, a, b, c, m[(5 * i + 6) % 16], kSine[i + 1], 9);
        NEXLOR_MD5_STEP(roundG, c, d, a, b, m[(5 * i + 11) % 16], kSine[i + 2], 14);
        NEXLOR_MD5_STEP(roundG, b, c, d, a, m[(5 * i + 16) % 16], kSine[i + 3], 20);
    }
    for (int i = 32; i < 48; i += 4) {
        NEXLOR_MD5_STEP(roundH, a, b, c, d, m[(3 * i + 5) % 16], kSine[i], 4);
        NEXLOR_MD5_STEP(roundH, d, a, b, c, m[(3 * i + 8) % 16], kSine[i + 1], 11);
        NEXLOR_MD5_STEP(roundH, c, d, a, b, m[(3 * i + 11) % 16], kSine[i + 2], 16);
        NEXLOR_MD5_STEP(roundH, b, c, d, a, m[(3 * i + 14) % 16], kSine[i + 3], 23);
    }
    for (int i = 48; i < 64; i += 4) {
        NEXLOR_MD5_STEP(roundI, a, b, c, d, m[(7 * i) % 16], kSine[i], 6);
        NEXLOR_MD5_STEP(roundI, d, a, b, c, m[(7 * i + 7) % 16], kSine[i + 1], 10);
        NEXLOR_MD5_STEP(roundI, c, d, a, b, m[(7 * i + 14) % 16], kSine[i + 2], 15);
        NEXLOR_MD5_STEP(roundI, b, c, d, a, m[(7 * i + 21) % 16], kSine[i + 3], 21);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef NEXLOR_MD5_STEP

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
        transform(buffer_);
    }
    for (; size >= 64; bytes += 64, size -= 64) transform(bytes);
    std::memcpy(buffer_, bytes, size);
}

std::array<unsigned char, 16> Md5::finish() {
    std::uint64_t bits = bitCount_;
    unsigned char padding[64] = {0x80};
    std::size_t used = static_cast<std::size_t>((bits / 8) % 64);
    update(padding, used < 56 ? 56 - used : 120 - used);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(length, 8);
    std::array<unsigned char, 16> digest{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
    return digest;
}

} // namespace NexlorCorelib
