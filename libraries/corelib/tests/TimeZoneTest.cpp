#include "DateTime.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {
std::uint64_t utc(const std::string& text) { return DateTimeDetails(text).toMilliseconds(); }
} // namespace

TEST(ZoneText, OffsetsIntegersAndRuleTexts) {
    TestZone::useSystemZone("UTC");
    struct Case {
        std::string text;
        std::int64_t standard;
        std::string printed;
    };
    const Case cases[] = {
        {"+02:00", 7200000, "+02:00"},
        {"-0530", -19800000, "-05:30"},
        {"60", 3600000, "+01:00"},
        {"3600000", 3600000, "+01:00"},
        {"-90", -5400000, "-01:30"},
        {"1000000", 60000000000LL, "+16666:40"},
        {"nonsense", 0, "+00:00"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 3600000, "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
        {"-05:00 (+01:00 3M2W6D2H-11M1W6D2H)", -18000000, "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.text, 0);
        EXPECT_EQ(zone.standardOffset(), c.standard) << c.text;
        EXPECT_EQ(zone.toText(), c.printed) << c.text;
        EXPECT_TRUE(zone.isSet());
    }
    EXPECT_FALSE(TimeZone().isSet());
}

TEST(ZoneText, OffsetInForceAtTheReferenceLosesTheDelta) {
    TestZone::useSystemZone("Europe/Oslo");
    TimeZone summer("+02:00", utc("2026-07-01T12:00:00Z"));
    EXPECT_EQ(summer.standardOffset(), 3600000);
    EXPECT_EQ(summer.daylightDelta(), 3600000);
    TimeZone winter("+01:00", utc("2026-01-01T12:00:00Z"));
    EXPECT_EQ(winter.standardOffset(), 3600000);
    TestZone::useSystemZone("UTC");
}

TEST(ZoneDaylight, NorthernAndSouthernRulesChangeAtTheirHours) {
    TimeZone europe = TestZone::centralEurope();
    TimeZone australia = TestZone::eastAustralia();
    struct Case {
        const TimeZone* zone;
        std::string instant;
        bool daylight;
    };
    const Case cases[] = {
        {&europe, "2026-01-15T12:00:00Z", false},    {&europe, "2026-07-01T12:00:00Z", true},
        {&europe, "2026-03-29T00:59:59.999Z", false}, {&europe, "2026-03-29T01:00:00Z", true},
        {&europe, "2026-10-25T00:59:59.999Z", true},  {&europe, "2026-10-25T01:00:00Z", false},
        {&australia, "2026-01-15T12:00:00Z", true},   {&australia, "2026-07-01T12:00:00Z", false},
        {&australia, "2026-04-04T15:59:59Z", true},   {&australia, "2026-04-04T16:00:00Z", false},
        {&australia, "2026-10-03T15:59:59Z", false},  {&australia, "2026-10-03T16:00:00Z", true},
    };
    for (const auto& c : cases) {
        std::uint64_t t = utc(c.instant);
        EXPECT_EQ(c.zone->isDaylight(t), c.daylight) << c.instant;
        EXPECT_EQ(c.zone->effectiveOffset(t), c.zone->standardOffset() + (c.daylight ? 3600000 : 0)) << c.instant;
    }
    EXPECT_EQ(europe.offsetText(utc("2026-07-01T12:00:00Z")), "+02:00");
    EXPECT_EQ(TestZone::fixed(-19800000).offsetText(0, true), "-0530");
}

TEST(LocalZone, DerivedFromTheSystemZoneByWalkingTheYear) {
    struct Case {
        const char* tz;
        std::string text;
    };
    const Case cases[] = {
        {"UTC", "+00:00"},
        {"Asia/Kolkata", "+05:30"},
        {"Europe/Oslo", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
        {"America/New_York", "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
        {"Australia/Sydney", "+10:00 (+01:00 10M1W6D2H-4M1W6D3H)"},
    };
    for (const auto& c : cases) {
        TestZone::useSystemZone(c.tz);
        TimeZone zone;
        zone.setLocal(true);
        EXPECT_EQ(zone.toText(), c.text) << c.tz;
    }
    TestZone::useSystemZone("UTC");
}

TEST(LocalZone, EnvironmentOverrideWinsAndStaysUntilReplaced) {
    TestZone::useSystemZone("Europe/Oslo");
    ::setenv("NEXLOR_TZ", "+05:00 (+01:00 3M5W6D2H-10M5W6D3H)", 1);
    TimeZone::reloadEnvironmentZone(true);
    EXPECT_EQ(TimeZone::local().toText(), "+05:00 (+01:00 3M5W6D2H-10M5W6D3H)");
    EXPECT_EQ(DateTime(utc("2026-01-01T00:00:00Z")).toText(), "2026-01-01T05:00:00");
    ::unsetenv("NEXLOR_TZ");
    TimeZone::reloadEnvironmentZone(true);
    EXPECT_EQ(TimeZone::local().standardOffset(), 5 * 3600000) << "an override read earlier stays";
    ::setenv("NEXLOR_TZ", "-0300", 1);
    TimeZone::reloadEnvironmentZone(true);
    EXPECT_EQ(TimeZone::local().standardOffset(), -3 * 3600000);
    TestZone::useSystemZone("UTC");
}
