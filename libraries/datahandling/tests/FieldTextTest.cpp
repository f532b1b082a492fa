// Field text written straight into a buffer must be byte for byte what the
// common formatters give: the files written before depend on it.
#include "FieldText.h"
#include "StringTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace NexlorCorelib;

namespace {

std::string doubleText(double value) {
    char buffer[FieldText::kMaxNumberText];
    return std::string(buffer, FieldText::writeDouble(buffer, value));
}

} // namespace

TEST(FieldText, IntegersAsDecimals) {
    for (std::int64_t v : {std::int64_t(0), std::int64_t(-1), std::int64_t(42), std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        char buffer[FieldText::kMaxNumberText];
        EXPECT_EQ(std::string(buffer, FieldText::writeInteger(buffer, v)), std::to_string(v));
    }
    for (std::uint64_t v : {std::uint64_t(0), std::uint64_t(3982212000000), std::numeric_limits<std::uint64_t>::max()}) {
        char buffer[FieldText::kMaxNumberText];
        EXPECT_EQ(std::string(buffer, FieldText::writeUnsigned(buffer, v)), std::to_string(v));
    }
    // Every digit count, at its edges.
    for (std::uint64_t power = 1; power <= 10000000000000000000ULL; power *= 10) {
        for (std::uint64_t v : {power - 1, power, power + 1, power * 2 - 1}) {
            char buffer[FieldText::kMaxNumberText];
            EXPECT_EQ(std::string(buffer, FieldText::writeUnsigned(buffer, v)), std::to_string(v));
        }
        if (power == 10000000000000000000ULL) break;
    }
}

TEST(FieldText, DoublesAsTheCommonFormatterWritesThem) {
    const double cases[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 2.5, 12.125, 100.1, 1e15, -1e15, 1e-15, -1e-15, 1.0000000000000002e15,
        9.9999999999999e-16, 999999999999999.9, 123456789.123456789, 4e-15, -4e-15, 6e-15, 0.00000000000001,
        // Exact ties at the 14th decimal (odd multiples of 2^-15) round to the even digit.
        1.0 / 32768, 3.0 / 32768, 12345.0 / 32768, 1000 + 1.0 / 32768, -5.0 / 32768,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), 1e300, 1e-300};
    for (double v : cases) EXPECT_EQ(doubleText(v), StringTools::formatDouble(v)) << v;
}

TEST(FieldText, DoublesOfEveryMagnitudeMatchTheCommonFormatter) {
    std::mt19937_64 random(20260310);
    std::uniform_real_distribution<double> exponent(-16.0, 16.0);
    for (int i = 0; i < 200000; ++i) {
        double v = std::pow(10.0, exponent(random));
        if (i % 2) v = -v;
        if (i % 3 == 0) v = std::round(v * 1000) / 1000; // values with few decimals, as counts and shares are
        ASSERT_EQ(doubleText(v), StringTools::formatDouble(v)) << v;
    }
}
