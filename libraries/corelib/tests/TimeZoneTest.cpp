/*
 * Checks the zone type against its texts and against the process zone: parsing offsets, integers
 * and rule texts, recovering the standard offset from an offset in force at a reference instant,
 * daylight changes at their rule hours, the local zone derived from the system zone, and the
 * NEXLOR_TZ override. Tests that switch to another system zone through the fixture set UTC again
 * at their end, so later tests start from a known zone. Each test traces a table of cases through
 * one loop and streams the case text into any failure.
 */
#include "DateTime.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {
// Parses an ISO instant such as "2026-07-01T12:00:00Z" into the millisecond count that the zone
// calls take.
std::uint64_t utc(const std::string& text) { return DateTimeDetails(text).toMilliseconds(); }
} // namespace

TEST(ZoneText, OffsetsIntegersAndRuleTexts) {
    // Fixes the system zone, because the text constructor consults it at the reference instant
    // (see the third test), so this table does not depend on the machine.
    TestZone::useSystemZone("UTC");
    struct Case {
        std::string text;
        std::int64_t standard;
        std::string printed;
    };
    // Text that is not a signed hh:mm or hhmm offset is read as an integer. The table takes 60,
    // -90 and 1000000 as minutes and 3600000 as milliseconds. "+2400" fails the offset form (hour
    // 24) and becomes 2400 minutes, which is 40 hours, while "-1000" passes it as -10:00. Junk
    // after a valid offset is dropped, and a well-formed rule in parentheses is kept and printed
    // back whole.
    const Case cases[] = {
        {"+02:00", 7200000, "+02:00"},
        {"-0530", -19800000, "-05:30"},
        {"60", 3600000, "+01:00"},
        {"3600000", 3600000, "+01:00"},
        {"-90", -5400000, "-01:30"},
        {"1000000", 60000000000LL, "+16666:40"},
        {"nonsense", 0, "+00:00"},
        {"-3600000", -3600000, "-01:00"},
        {"+7200000", 7200000, "+02:00"},
        {"-1000", -36000000, "-10:00"},
        {"+2400", 144000000, "+40:00"},
        {"+01:30 (junk", 5400000, "+01:30"},
        {"+0130 and more", 5400000, "+01:30"},
        {"-05:45trailing", -20700000, "-05:45"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 3600000, "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
        {"-05:00 (+01:00 3M2W6D2H-11M1W6D2H)", -18000000, "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.text, 0);
        EXPECT_EQ(zone.standardOffset(), c.standard) << c.text;
        EXPECT_EQ(zone.toText(), c.printed) << c.text;
        // Any text, even "nonsense", leaves the zone set; only the default-built zone is unset.
        EXPECT_TRUE(zone.isSet());
    }
    EXPECT_FALSE(TimeZone().isSet());
}

TEST(ZoneText, OffsetTextsNeedTwoHourAndTwoMinuteDigitsInRange) {
    struct Case {
        std::string text;
        std::int64_t offset;
    };
    // The offset form needs a sign, two hour digits below 24 and two minute digits below 60, with
    // an optional colon. Anything after the digits is ignored, and every failure gives 0. So
    // "-3600000" is read as hour 36 and fails.
    const Case cases[] = {
        {"+01:30", 5400000},  {"-0130", -5400000},       {"+01:30 (junk", 5400000}, {"+0130x", 5400000},
        {"+23:59", 86340000}, {"+24:00", 0},             {"+01:60", 0},             {"-3600000", 0},
        {"+01:3", 0},         {"+0a:30", 0},             {"01:30", 0},              {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeZone::parseOffset(c.text), c.offset) << c.text;
}

// The text states the offset in force at the reference; the zone keeps the
// rules of the reference's zone with the standard offset that gives it there,
// also in the hour around a change.
TEST(ZoneText, OffsetInForceAtTheReferenceLosesTheDelta) {
    struct Case {
        const char* tz;
        std::string text, reference;
        std::int64_t standard;
    };
    // Each pair brackets a change: Berlin leaves daylight at 01:00Z on 2011-10-30, New York at
    // 06:00Z on 2011-11-06 and Sydney at 16:00Z on 2011-04-02. The same zone therefore reads its
    // summer offset before the change and its standard offset after. The +05:00 case is not
    // Berlin's offset at its reference, and its standard offset is expected to stay five hours.
    const Case cases[] = {
        {"Europe/Oslo", "+02:00", "2026-07-01T12:00:00Z", 3600000},
        {"Europe/Oslo", "+01:00", "2026-01-01T12:00:00Z", 3600000},
        {"Europe/Berlin", "+02:00", "2011-10-30T00:03:00Z", 3600000},
        {"Europe/Berlin", "+01:00", "2011-10-30T01:03:00Z", 3600000},
        {"Europe/Berlin", "+05:00", "2011-10-30T00:30:00Z", 5 * 3600000},
        {"America/New_York", "-04:00", "2011-11-06T05:03:00Z", -5 * 3600000},
        {"America/New_York", "-05:00", "2011-11-06T06:03:00Z", -5 * 3600000},
        {"Australia/Sydney", "+11:00", "2011-04-02T15:03:00Z", 10 * 3600000},
        {"Australia/Sydney", "+10:00", "2011-04-02T16:03:00Z", 10 * 3600000},
    };
    for (const auto& c : cases) {
        TestZone::useSystemZone(c.tz);
        TimeZone zone(c.text, utc(c.reference));
        EXPECT_EQ(zone.standardOffset(), c.standard) << c.tz << " " << c.text << " at " << c.reference;
        EXPECT_EQ(zone.daylightDelta(), 3600000) << c.tz;
        // Printing the zone at the reference must give back the offset part of the text, its first
        // six characters.
        EXPECT_EQ(zone.offsetText(utc(c.reference)), c.text.substr(0, 6)) << c.tz << " " << c.text;
    }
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
    // 2026-03-29 and 2026-10-25 are the last Sundays of March and October; 02:00 at +01:00 and
    // 03:00 at +02:00 are both 01:00Z. Sydney's first Sundays are 2026-04-05 and 2026-10-04, so
    // 03:00 at +11:00 and 02:00 at +10:00 fall at 16:00Z the day before. Each pair sits just
    // either side of the change.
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
        // The effective offset is the standard one, plus the one-hour delta only while daylight
        // holds.
        EXPECT_EQ(c.zone->effectiveOffset(t), c.zone->standardOffset() + (c.daylight ? 3600000 : 0)) << c.instant;
    }
    EXPECT_EQ(europe.offsetText(utc("2026-07-01T12:00:00Z")), "+02:00");
    // The second argument drops the colon, giving the hhmm form.
    EXPECT_EQ(TestZone::fixed(-19800000).offsetText(0, true), "-0530");
}

TEST(LocalZone, DerivedFromTheSystemZoneByWalkingTheYear) {
    struct Case {
        const char* tz;
        std::string text;
    };
    // A rule reads month M, week W (5 is the last, as in the fixture's European rule), weekday D
    // (6 is Sunday) and hour H. Zones without daylight print no parentheses.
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
    // The reload rereads NEXLOR_TZ. In January the 3M rule gives no daylight, so midnight UTC
    // shows as 05:00 under the override's +05:00.
    TimeZone::reloadEnvironmentZone(true);
    EXPECT_EQ(TimeZone::local().toText(), "+05:00 (+01:00 3M5W6D2H-10M5W6D3H)");
    EXPECT_EQ(DateTime(utc("2026-01-01T00:00:00Z")).toText(), "2026-01-01T05:00:00");
    ::unsetenv("NEXLOR_TZ");
    // With the variable gone, a reload keeps the override already read; only a new value replaces
    // it. The fixture's clearEnvironmentZone is what forgets it.
    TimeZone::reloadEnvironmentZone(true);
    EXPECT_EQ(TimeZone::local().standardOffset(), 5 * 3600000) << "an override read earlier stays";
    ::setenv("NEXLOR_TZ", "-0300", 1);
    TimeZone::reloadEnvironmentZone(true);
    // "-0300" has no rules, so the offset in force now is minus three hours whenever the test
    // runs.
    EXPECT_EQ(TimeZone::local().effectiveOffset(DateTime::now().value()), -3 * 3600000) << "in force now";
    TestZone::useSystemZone("UTC");
}
