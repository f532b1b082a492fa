#include "FieldText.h"

#include "StringTools.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace NexlorCorelib::FieldText {

namespace {

// "00" to "99": two digits at a time.
constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

unsigned digitCount(std::uint64_t value) {
    static constexpr std::uint64_t kPowers[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                                10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                                100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                                100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
                                                100000000000000000ULL, 1000000000000000000ULL,
                                                10000000000000000000ULL};
    // log10 from the bit width (1233 / 4096 is just above log10(2)), then one correction.
    unsigned estimate = static_cast<unsigned>(std::bit_width(value | 1) * 1233) >> 12;
    return estimate + ((value | 1) >= kPowers[estimate] ? 1 : 0); // 0 has one digit too
}

// The `count` last digits of value, zero-padded, ending at `end`.
template <typename Unsigned>
void writeDigitsBackwards(char* end, Unsigned value, unsigned count) {
    for (; count >= 2; count -= 2) {
        Unsigned pair = value % 100;
        value /= 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * pair, 2);
    }
    if (count) *--end = static_cast<char>('0' + value % 10);
}

// Eight digits, zero-padded; the four pairs do not wait on each other.
void writeEight(char* out, std::uint32_t value) {
    std::uint32_t high = value / 10000, low = value % 10000;
    std::memcpy(out, kPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

// A number below 10^8 without leading zeros. One or two digits directly;
// otherwise all eight are made at once and the significant ones moved to
// `out` in one eight-byte copy (what lies past them is overwritten by the
// caller or left unused: every caller has kMaxNumberText bytes of room).
char* writeSmall(char* out, std::uint32_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        std::memcpy(out, kPairs + 2 * value, 2);
        return out + 2;
    }
    unsigned count = digitCount(value);
    char digits[16] = {};
    writeEight(digits, value);
    std::memcpy(out, digits + 8 - count, 8);
    return out + count;
}

// |value| × 10^14 rounded to an integer, the nearest even one on a tie, as
// printf rounds: the value is m × 2^e exactly, so the product m × 10^14 fits
// in 128 bits for every magnitude from 1e-15 to 1e15, and the shift by e is
// exact.
unsigned __int128 scaledByTen14(double magnitude) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    int biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t(1) << 52;
    int shift = 1075 - (biased != 0 ? biased : 1); // magnitude = mantissa / 2^shift, shift > 0 in this range
    unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 100000000000000ULL;
    unsigned __int128 quotient = product >> shift;
    unsigned __int128 remainder = product - (quotient << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    return quotient;
}

} // namespace

char* writeUnsigned(char* out, std::uint64_t value) {
    constexpr std::uint64_t kTen8 = 100000000;
    if (value < kTen8) return writeSmall(out, static_cast<std::uint32_t>(value));
    std::uint64_t high = value / kTen8;
    auto low = static_cast<std::uint32_t>(value - high * kTen8);
    if (high < kTen8) {
        out = writeSmall(out, static_cast<std::uint32_t>(high));
    } else {
        out = writeSmall(out, static_cast<std::uint32_t>(high / kTen8));
        writeEight(out, static_cast<std::uint32_t>(high % kTen8));
        out += 8;
    }
    writeEight(out, low);
    return out + 8;
}

char* writeInteger(char* out, std::int64_t value) {
    if (value >= 0) return writeUnsigned(out, static_cast<std::uint64_t>(value));
    *out++ = '-';
    return writeUnsigned(out, 0 - static_cast<std::uint64_t>(value));
}

char* writeDouble(char* out, double value) {
    double magnitude = std::fabs(value);
    // The rare cases (zero, the exponent form, not finite) take the common
    // formatter itself.
    if (value == 0 || !(magnitude <= 1e15 && magnitude >= 1e-15)) {
        std::string text = StringTools::formatDouble(value);
        std::size_t size = std::min(text.size(), kMaxNumberText);
        std::memcpy(out, text.data(), size);
        return out + size;
    }
    // "%.14f" without its trailing zeros: the integer part, then the 14
    // decimals as far as they are not zero.
    constexpr std::uint64_t kTen14 = 100000000000000ULL;
    unsigned __int128 scaled = scaledByTen14(magnitude);
    // The integer part is the magnitude's, or one more where the decimals
    // rounded up to a whole (a 128-bit division would cost far more).
    auto whole = static_cast<std::uint64_t>(magnitude);
    auto rest = scaled - static_cast<unsigned __int128>(whole) * kTen14;
    if (rest >= kTen14) {
        ++whole;
        rest -= kTen14;
    }
    auto decimals = static_cast<std::uint64_t>(rest);
    if (std::signbit(value)) *out++ = '-';
    out = writeUnsigned(out, whole);
    if (decimals == 0) return out;
    // The 14 decimals, then their trailing zeros dropped (eight at once where
    // they are all zero).
    *out++ = '.';
    writeDigitsBackwards(out + 6, static_cast<std::uint32_t>(decimals / 100000000), 6);
    writeEight(out + 6, static_cast<std::uint32_t>(decimals % 100000000));
    char* end = out + 14;
    if (std::memcmp(end - 8, "00000000", 8) == 0) end -= 8;
    while (end[-1] == '0') --end;
    return end;
}

} // namespace NexlorCorelib::FieldText
