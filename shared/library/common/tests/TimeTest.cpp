/*
 * Checks TimeSpan range checks and text form, DateTime parsing, printing and calendar bounds,
 * TimeZone offset and daylight-rule parsing, the local zone derived from the environment, and the
 * four-line content of a lock file. All values are whole seconds, and the DateTime values shown
 * fit a signed 32-bit integer from 1970-01-01T00:00:00Z up to 2147483647. Several tests change TZ
 * and call tzset, so they alter process state that the other tests read. LocalZone sets TZ back to
 * UTC and derives the local zone again before it ends.
 */
#include "DateTime.h"
#include "LockFile.h"
#include "TimeException.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace Nexlor;

// 24855 days is 2147472000 seconds, below 2147483647, while 24856 days is above it; the first
// failing field wins in the order days, hours, minutes, seconds, so {1, 99, 99, 99} gives 2 rather
// than 3 or 4, and a negative hour is also rejected with 2.
TEST(TimeSpanRange, DaysAreCheckedFirstThenHoursMinutesSeconds) {
    struct Case {
        int days, hours, minutes, seconds;
        unsigned code; // 0: accepted
    };
    const Case cases[] = {
        {-24855, 0, 0, 0, 0}, {24855, 0, 0, 0, 0},   {-24856, 0, 0, 0, 1}, {24856, 0, 0, 0, 1},
        {0, 24, 0, 0, 2},     {0, -1, 0, 0, 2},      {0, 0, 60, 0, 3},     {0, 0, 0, 60, 4},
        {0, 23, 59, 59, 0},   {99999, 99, 99, 99, 1}, {1, 99, 99, 99, 2},  {1, 1, 99, 99, 3},
    };
    for (const auto& c : cases) {
        try {
            TimeSpan span(c.days, c.hours, c.minutes, c.seconds);
            EXPECT_EQ(c.code, 0u) << c.days << " " << c.hours << " " << c.minutes << " " << c.seconds;
        } catch (const TimeException& e) {
            EXPECT_EQ(e.code(), c.code) << c.days << " " << c.hours << " " << c.minutes << " " << c.seconds;
            // Range errors carry only a code, never free text.
            EXPECT_EQ(e.freeText(), "");
        }
    }
}

TEST(TimeSpanText, PrintsAndReadsBack) {
    TimeSpan span(1, 2, 3, 4);
    // 1·86400 + 2·3600 + 3·60 + 4 = 93784.
    EXPECT_EQ(span.value(), 93784);
    EXPECT_EQ(span.toText(), "P1DT2H3M4S");
    EXPECT_EQ(TimeSpan::fromText("P1DT2H3M4S").value(), 93784);
    // Printing normalizes, so 90 minutes comes back as one hour thirty; a zero span prints as the
    // bare "P".
    EXPECT_EQ(TimeSpan::fromText("PT90M").toText(), "PT1H30M");
    EXPECT_EQ(TimeSpan().toText(), "P");
    EXPECT_EQ(TimeSpan::fromText("P").value(), 0);
    EXPECT_THROW(TimeSpan::fromText("1D"), TimeException);
}

TEST(TimeSpanText, SecondsAreADecimalFractionCutToWholeSeconds) {
    struct Case {
        std::string text;
        std::int32_t seconds;
    };
    // The fraction is truncated toward zero: "PT-1.5S" gives -1, "PT0.999S" gives 0, and "PT1.5M"
    // gives 60, so a fraction on minutes is dropped too.
    const Case cases[] = {
        {"PT1.5S", 1},       {"PT1H30.500S", 3630}, {"PT0.999S", 0}, {"PT-1.5S", -1},
        {"P1DT2.25S", 86402}, {"PT1.5M", 60},        {"PT2S", 2},     {"PT.5S", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeSpan::fromText(c.text).value(), c.seconds) << c.text;
}

TEST(DateTimeText, OffsetMinutesCountWhateverFollowsTheOffset) {
    const std::int32_t utc = DateTime::fromText("2011-03-27T08:35:09Z").value();
    struct Case {
        std::string text;
        std::int32_t value;
    };
    // 14:05:09 at +05:30 and 03:05:09 at -05:30 are both 08:35:09Z; trailing text after the
    // offset, including a zone rule in parentheses, is ignored, and the colon in the offset is
    // optional.
    const Case cases[] = {
        {"2011-03-27T14:05:09+05:30", utc},
        {"2011-03-27T14:05:09+05:30 ", utc},
        {"2011-03-27T14:05:09+05:30 (+01:00 3M5W6D2H-10M5W6D3H)", utc},
        {"2011-03-27T03:05:09-05:30 (+01:00 3M5W6D2H-10M5W6D3H)", utc},
        {"2011-03-27T14:05:09+0530", utc},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTime::fromText(c.text).value(), c.value) << c.text;
}

TEST(DateTimeValue, CalendarFieldsOutsideTheRangeGiveMinusOne) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::int32_t value;
    };
    // 2038-01-19T03:14:07Z is 2147483647; one second later, and any instant before 1970, gives -1.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 0, 0, 0, 951782400},
        {2024, 3, 1, 0, 0, 0, 1709251200},
        {2038, 1, 19, 3, 14, 7, 2147483647},
        {2038, 1, 19, 3, 14, 8, -1},
        {2039, 1, 1, 0, 0, 0, -1},
        {1969, 12, 31, 23, 59, 59, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime::valueOf(c.year, c.month, c.day, c.hour, c.minute, c.second), c.value) << c.year;
}

TEST(DateTimeText, RoundTripsWithTheOffsetInForce) {
    TimeZone plusOne("+01:00", 0);
    // 951782400 is 2000-02-29T00:00:00Z, printed in +01:00 as 01:00 local; the compact form
    // without separators parses to the same value.
    DateTime instant(951782400, plusOne);
    EXPECT_EQ(instant.toText(), "2000-02-29T01:00:00+01:00");
    EXPECT_EQ(DateTime::fromText(instant.toText()).value(), 951782400);
    EXPECT_EQ(DateTime::fromText("2000-02-29T00:00:00Z").value(), 951782400);
    EXPECT_EQ(DateTime::fromText("20000229T000000Z").value(), 951782400);
    struct Bad {
        std::string text;
        unsigned code;
    };
    // Each kind of bad text has its own code: unparseable, before 1970, month out of range, a day
    // the month lacks, and a year past the range.
    for (const auto& bad : {Bad{"nonsense", 10}, Bad{"1969-12-31T00:00:00Z", 9}, Bad{"2000-13-01T00:00:00Z", 6},
                            Bad{"2001-02-29T00:00:00Z", 7}, Bad{"2040-01-01T00:00:00Z", 5}}) {
        try {
            DateTime::fromText(bad.text);
            FAIL() << bad.text;
        } catch (const TimeException& e) {
            EXPECT_EQ(e.code(), bad.code) << bad.text;
        }
    }
}

TEST(TimeZoneText, OffsetsRulesAndIntegers) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The local zone is derived under TZ=UTC before the zones below are built.
    TimeZone::deriveLocal();
    TimeZone full("+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 0);
    EXPECT_EQ(full.standardOffset(), 3600);
    EXPECT_EQ(full.daylightDelta(), 3600);
    EXPECT_EQ(full.toText(), "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)");
    struct Case {
        std::string text;
        std::int64_t offset;
    };
    // Bare integers are scaled: "60" and "-90" give 3600 and -5400, read as minutes, while
    // "3600000" gives 3600, read as milliseconds; unparseable text gives 0, and characters after
    // the offset are ignored.
    for (const auto& c : {Case{"+02:00", 7200}, Case{"-0530", -19800}, Case{"60", 3600}, Case{"3600000", 3600},
                          Case{"-90", -5400}, Case{"garbage", 0}, Case{"+05:30 ", 19800}, Case{"-05:30 ", -19800},
                          Case{"+05:30x", 19800}})
        EXPECT_EQ(TimeZone(c.text, 0).standardOffset(), c.offset) << c.text;
}

TEST(TimeZoneDaylight, NorthernAndSouthernRulesSwitchAtTheirHours) {
    TimeZone oslo("+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 0);
    TimeZone sydney("+10:00 (+01:00 10M1W6D2H-4M1W6D3H)", 0);
    struct Case {
        const TimeZone* zone;
        std::string instant;
        bool daylight;
    };
    // Oslo turns to daylight at 01:00Z on 2026-03-29, which is 02:00 at +01:00, and back at 01:00Z
    // on 2026-10-25, which is 03:00 at +02:00, matching the 2H and 3H in its rule; Sydney's rule
    // runs across the new year, starting 16:00Z on 2026-10-03 and ending 16:00Z on 2026-04-04.
    const Case cases[] = {
        {&oslo, "2026-01-15T12:00:00Z", false},   {&oslo, "2026-07-01T12:00:00Z", true},
        {&oslo, "2026-03-29T00:59:59Z", false},   {&oslo, "2026-03-29T01:00:00Z", true},
        {&oslo, "2026-10-25T00:59:59Z", true},    {&oslo, "2026-10-25T01:00:00Z", false},
        {&sydney, "2026-01-15T12:00:00Z", true},  {&sydney, "2026-07-01T12:00:00Z", false},
        {&sydney, "2026-04-04T15:59:59Z", true},  {&sydney, "2026-04-04T16:00:00Z", false},
        {&sydney, "2026-10-03T15:59:59Z", false}, {&sydney, "2026-10-03T16:00:00Z", true},
    };
    for (const auto& c : cases) {
        std::int64_t t = DateTime::fromText(c.instant).value();
        EXPECT_EQ(c.zone->isDaylight(t), c.daylight) << c.instant;
        // Daylight adds exactly 3600 to the standard offset.
        EXPECT_EQ(c.zone->effectiveOffset(t), c.zone->standardOffset() + (c.daylight ? 3600 : 0)) << c.instant;
    }
}

TEST(LocalZone, DerivedFromTheSystemZoneOfTheCurrentYear) {
    ::unsetenv("NEXLOR_TZ");
    struct Case {
        const char* tz;
        std::int64_t standard;
        std::string text; // rules depend on the year only through the week numbers, which these zones fix
    };
    const Case cases[] = {
        {"UTC", 0, "+00:00"},
        {"Asia/Kolkata", 19800, "+05:30"},
        {"Europe/Oslo", 3600, "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
        {"America/New_York", -18000, "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
        {"Australia/Sydney", 36000, "+10:00 (+01:00 10M1W6D2H-4M1W6D3H)"},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        TimeZone zone = TimeZone::deriveLocal();
        EXPECT_EQ(zone.standardOffset(), c.standard) << c.tz;
        EXPECT_EQ(zone.toText(), c.text) << c.tz;
    }
    ::setenv("NEXLOR_TZ", "+05:00 (+01:00 3M5W6D2H-10M5W6D3H)", 1);
    EXPECT_EQ(TimeZone::deriveLocal().toText(), "+05:00 (+01:00 3M5W6D2H-10M5W6D3H)");
    ::unsetenv("NEXLOR_TZ");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(TimeZone::deriveLocal().toText(), "+00:00");
}

TEST(LockFileContent, FourLinesWithLockingAndExpiryTimes) {
    TestSupport::TempDir dir;
    LockFile lock(dir / "f", "me:1", TimeSpan(0, 0, 10, 0));
    lock.lock(true);
    std::ifstream in(dir / "f.lock");
    std::string lockedAt, expires, owner, state;
    std::getline(in, lockedAt);
    std::getline(in, expires);
    std::getline(in, owner);
    std::getline(in, state);
    // A 10-minute span puts the expiry 600 seconds after the locking time; another owner's unlock
    // throws, and only the owner's unlock removes the file.
    EXPECT_EQ(DateTime::fromText(expires).value() - DateTime::fromText(lockedAt).value(), 600);
    EXPECT_EQ(owner, "me:1");
    EXPECT_EQ(state, "original");
    LockFile other(dir / "f", "you:2");
    EXPECT_THROW(other.unlock(), Exception);
    lock.unlock();
    EXPECT_FALSE(TestSupport::exists(dir / "f.lock"));
}
