// Signed 64-bit arithmetic that stops at the largest or smallest value instead
// of overflowing; for counts read from text or added up from callers' spans.
#pragma once

#include <cstdint>
#include <limits>

namespace NexlorCorelib::Saturating {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

// A wide intermediate brought back into 64 bits.
inline std::int64_t narrow(__int128 value) {
    return value > kMost ? kMost : (value < kLeast ? kLeast : static_cast<std::int64_t>(value));
}

inline std::int64_t add(std::int64_t a, std::int64_t b) { return narrow(static_cast<__int128>(a) + b); }

inline std::int64_t multiply(std::int64_t a, std::int64_t b) { return narrow(static_cast<__int128>(a) * b); }

} // namespace NexlorCorelib::Saturating
