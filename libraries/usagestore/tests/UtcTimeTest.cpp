#include "UtcTime.h"

#include <gtest/gtest.h>

using namespace Nexlor::Usage;

TEST(UtcTime, FormatsAndParsesIsoTexts) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z"}, {"2024-03-05", "2024-03-05T00:00:00Z"},
        {"2024-02-29T23:59", "2024-02-29T23:59:00Z"},     {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
        {"2000-12-31 08:15:02", "2000-12-31T08:15:02Z"},
    };
    for (const auto& c : cases) {
        auto ms = UtcTime::parse(c.text);
        ASSERT_TRUE(ms) << c.text;
        EXPECT_EQ(UtcTime::format(*ms), c.shown) << c.text;
    }
    for (const char* bad : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-03-05T24:00", "yesterday", "2024-3-5", ""})
        EXPECT_FALSE(UtcTime::parse(bad)) << bad;
}

TEST(UtcTime, PeriodsFollowTheCalendar) {
    auto at = [](const char* text) { return *UtcTime::parse(text); };
    using P = UtcTime::Period;
    EXPECT_EQ(UtcTime::floorTo(P::Hour, at("2024-03-05T10:59:59")), at("2024-03-05T10:00"));
    EXPECT_EQ(UtcTime::floorTo(P::Day, at("2024-03-05T10:59:59")), at("2024-03-05"));
    EXPECT_EQ(UtcTime::floorTo(P::Month, at("2024-03-31T23:59:59")), at("2024-03-01"));
    // February of a leap year, and the turn of the year.
    EXPECT_EQ(UtcTime::nextAfter(P::Month, at("2024-02-01")), at("2024-03-01"));
    EXPECT_EQ(UtcTime::nextAfter(P::Month, at("2023-12-01")), at("2024-01-01"));
    EXPECT_EQ(UtcTime::nextAfter(P::Day, at("2024-02-28")), at("2024-02-29"));
}
