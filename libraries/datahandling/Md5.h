// MD5 (RFC 1321) with a settable initial chaining value: the compression,
// padding and length encoding are the standard ones, only the four initial
// words may be replaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NexlorCorelib {

class Md5 {
public:
    using Words = std::array<std::uint32_t, 4>;
    static constexpr Words kStandardInitial = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

    explicit Md5(const Words& initial = kStandardInitial) { restart(initial); }

    void restart(const Words& initial);
    void update(const void* data, std::size_t size);
    // The 16 digest bytes; the object must be restarted before further use.
    std::array<unsigned char, 16> finish();

private:
    // Runs the compression over `count` consecutive 64-byte blocks.
    void transform(const unsigned char* blocks, std::size_t count);

    Words state_{};
    std::uint64_t bitCount_ = 0;
    unsigned char buffer_[64] = {};
};

} // namespace NexlorCorelib
