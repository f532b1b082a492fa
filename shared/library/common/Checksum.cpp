#include "Checksum.h"

namespace Nexlor {

namespace {
constexpr std::uint64_t power(unsigned n) {
    std::uint64_t p = 1;
    for (unsigned i = 0; i < n; ++i) p *= 37;
    return p;
}

inline std::uint64_t widened(char c) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
}
} // namespace

std::uint64_t continueChecksum(std::uint64_t h, const char* data, std::size_t size) {
    // Eight bytes per step: h * 37^8 + b0 * 37^7 + ... + b7, so the products do
    // not wait for each other.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const char* b = data + i;
        h = h * power(8) + widened(b[0]) * power(7) + widened(b[1]) * power(6) + widened(b[2]) * power(5) +
            widened(b[3]) * power(4) + widened(b[4]) * power(3) + widened(b[5]) * power(2) + widened(b[6]) * 37 +
            widened(b[7]);
    }
    for (; i < size; ++i) h = h * 37 + widened(data[i]);
    return h;
}

} // namespace Nexlor
