// Reading the leading digits of an integer value text, as configuration and
// local keys store them: the run of decimal digits from a position on, read up
// to the first other character. A run whose number does not fit in 64 bits is
// refused (false), never wrapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace NexlorCorelib::ConfIntegerText {

// The digits of `text` from `at` on into `value`; `at` ends past the last digit.
// False when the number exceeds the largest unsigned 64-bit value.
inline bool readDigits(const std::string& text, std::size_t& at, std::uint64_t& value) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    value = 0;
    bool fits = true;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        auto digit = static_cast<std::uint64_t>(text[at] - '0');
        if (value > (kLargest - digit) / 10) fits = false;
        value = value * 10 + digit;
    }
    return fits;
}

// A magnitude with its sign as a signed 64-bit value; false when out of range.
inline bool toSigned(std::uint64_t magnitude, bool negative, std::int64_t& value) {
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > kLargest + (negative ? 1 : 0)) return false;
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

} // namespace NexlorCorelib::ConfIntegerText
