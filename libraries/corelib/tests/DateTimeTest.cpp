/*
 * Tests the calendar, instant and duration types. Instants are unsigned millisecond counts
 * starting at 1899-12-31, with 0 serving as the null instant. DateTime joins such a count to a
 * TimeZone, while DateTimeDetails holds the broken-down fields read from or printed to text. The
 * tests cover parsing, printing with offsets, adding TimeSpans by calendar rules, clamping at both
 * ends of the calendar, flooring to local periods and daylight-saving changes. They also cover the
 * lenient TimeSpan constructor, the strict TimeSpan::read and saturation of huge counts.
 */
#include "Calendar.h"
#include "DateTime.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace NexlorCorelib;

namespace {
class DateTimeTest : public ::testing::Test {
protected:
    // Every fixture test starts in the UTC system zone. Tests that switch zones set UTC again at
    // their end.
    void SetUp() override { TestZone::useSystemZone("UTC"); }
    // The instant of a UTC text.
    static std::uint64_t utc(const std::string& text) { return DateTimeDetails(text).toMilliseconds(); }
};
} // namespace

TEST_F(DateTimeTest, NullInstantAndEpochPrintAsTheFirstDayOf1900) {
    TimeZone zero = TestZone::fixed(0);
    struct Case {
        std::uint64_t value;
        std::string local, utcText;
    };
    // Value 0 is the null instant and prints like 86400000, the first of January 1900. Value 1
    // lies inside day 0 and prints as 1899-12-31. 86400000 + 3723004 is 1 h 2 min 3 s 4 ms into
    // 1900; the milliseconds are not printed.
    const Case cases[] = {
        {0, "1900-01-01T00:00:00", "1900-01-01T00:00:00Z"},
        {86400000, "1900-01-01T00:00:00", "1900-01-01T00:00:00Z"},
        {1, "1899-12-31T00:00:00", "1899-12-31T00:00:00Z"},
        {86400000 + 3723004, "1900-01-01T01:02:03", "1900-01-01T01:02:03Z"},
    };
    for (const auto& c : cases) {
        DateTime instant(c.value, zero);
        EXPECT_EQ(instant.toText(), c.local) << c.value;
        EXPECT_EQ(instant.toUtcText(), c.utcText) << c.value;
    }
    // Day 1 begins one day of milliseconds after the start of the count, which places the null
    // instant on day 0.
    EXPECT_EQ(utc("1900-01-01T00:00:00Z"), 86400000u);
    EXPECT_EQ(utc("1970-01-01T00:00:00Z"), static_cast<std::uint64_t>(Calendar::kUnixEpochMs));
}

TEST_F(DateTimeTest, LeapYearsFollowTheGregorianRule) {
    struct Case {
        int year;
        bool leap;
        std::string dayAfter28February;
    };
    const Case cases[] = {
        {1900, false, "1900-03-01"}, {2000, true, "2000-02-29"}, {2004, true, "2004-02-29"},
        {2100, false, "2100-03-01"}, {2011, false, "2011-03-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Calendar::isLeapYear(c.year), c.leap) << c.year;
        // Day 29 of February rolls into 1 March in years that are not leap years, so the printed
        // date shows the leap rule: 1900 and 2100 are not leap years, 2000 is.
        DateTimeDetails next(c.year, 2, 29, 0, 0, 0, 0, false);
        EXPECT_EQ(next.toText().substr(0, 10), c.dayAfter28February) << c.year;
    }
    // Weekdays are numbered from Monday as 0.
    EXPECT_EQ(Calendar::weekdayOfDayNumber(1), 0) << "1900-01-01 is a Monday";
}

TEST_F(DateTimeTest, SpansAddByTheCalendar) {
    TimeZone zero = TestZone::fixed(0);
    struct Case {
        std::string start, span, result;
    };
    // Month and year steps overflow into the next month. 31 January plus one month becomes the
    // nonexistent 31 February, which is 3 March in 2011. 29 February 2012 plus one year becomes 1
    // March 2013.
    const Case cases[] = {
        {"2011-01-31T00:00:00Z", "P1M", "2011-03-03T00:00:00Z"},
        {"2012-02-29T12:00:00Z", "P1Y", "2013-03-01T12:00:00Z"},
        {"2011-12-31T23:59:59Z", "PT1S", "2012-01-01T00:00:00Z"},
        {"2011-03-01T00:00:00Z", "P-1D", "2011-02-28T00:00:00Z"},
        {"2011-03-27T14:05:09Z", "PT90M", "2011-03-27T15:35:09Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime(utc(c.start), zero).addSpan(TimeSpan(c.span)).toUtcText(), c.result) << c.start << c.span;
    // A step below the null instant clamps to 0 instead of wrapping the unsigned count.
    EXPECT_EQ(DateTime(86400000, zero).addSpan(TimeSpan("P-2D")).value(), 0u) << "nothing lies below the null instant";
}

TEST_F(DateTimeTest, InstantTextsParseIntoTheirFields) {
    DateTimeDetails utcFields("2011-03-27T14:05:09Z");
    EXPECT_FALSE(utcFields.local);
    EXPECT_EQ(utcFields.toText(), "2011-03-27T14:05:09Z");
    EXPECT_EQ(utcFields.weekday, 6);
    // 2011-03-27 is a Sunday (weekday 6), day 86 of the year, in week 12.
    EXPECT_EQ(utcFields.week, 12);
    EXPECT_EQ(utcFields.dayOfYear, 86);

    struct Case {
        std::string text;
        std::int64_t year, month, day, hour, minute, second, millisecond;
    };
    // The reader accepts unpadded fields, the compact form without separators, and fractions of
    // seconds. ".5" means 5 ms here, not 500, while ".250" is 250 ms.
    const Case cases[] = {
        {"2011-3-7", 2011, 3, 7, 0, 0, 0, 0},
        {"20110307", 2011, 3, 7, 0, 0, 0, 0},
        {"20110327T140509Z", 2011, 3, 27, 14, 5, 9, 0},
        {"2011-03-27T14:05:09.5Z", 2011, 3, 27, 14, 5, 9, 5},
        {"2011-03-27T14:05:09.250Z", 2011, 3, 27, 14, 5, 9, 250},
        {"2011-03-27T14:05", 2011, 3, 27, 14, 5, 0, 0},
    };
    for (const auto& c : cases) {
        DateTimeDetails d(c.text);
        EXPECT_EQ(std::vector<std::int64_t>({d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond}),
                  std::vector<std::int64_t>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond}))
            << c.text;
    }
    DateTimeDetails dateOnly("2011-03-07");
    // Without a zone, toMilliseconds applies offset 0.
    EXPECT_FALSE(dateOnly.zone.isSet()) << "a date alone has no zone";
    EXPECT_EQ(dateOnly.toMilliseconds(), utc("2011-03-07T00:00:00Z")) << "and converts with offset 0";
}

TEST_F(DateTimeTest, OffsetTextGivesLocalFieldsWithTheRulesInForce) {
    ::setenv("NEXLOR_TZ", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 1);
    // Reloads the environment zone from the variable just set. The clear and unsetenv at the end
    // stop it from leaking into later tests.
    TimeZone::reloadEnvironmentZone(true);
    DateTimeDetails summer("2011-03-27T14:05:09+02:00");
    EXPECT_TRUE(summer.local);
    // The text states +02:00, but the zone that is read keeps the standard offset of +01:00, with
    // daylight saving explaining the extra hour.
    EXPECT_EQ(summer.zone.standardOffset(), 3600000) << "+02:00 in summer is +01:00 with daylight saving";
    EXPECT_EQ(summer.toMilliseconds(), utc("2011-03-27T12:05:09Z"));
    DateTimeDetails winter("2011-01-10T08:00:00+01:00");
    EXPECT_EQ(winter.zone.standardOffset(), 3600000);
    EXPECT_EQ(winter.toMilliseconds(), utc("2011-01-10T07:00:00Z"));
    DateTime instant(utc("2011-03-27T12:05:09.250Z"), summer.zone);
    // The flag choices give either the extended form with milliseconds or the compact form without
    // them. Both print the offset in force at that instant.
    EXPECT_EQ(instant.toText(true, false, true), "2011-03-27T14:05:09.250+02:00");
    EXPECT_EQ(instant.toText(false, true, true), "20110327T140509+0200");
    TimeZone::clearEnvironmentZone();
    ::unsetenv("NEXLOR_TZ");
}

// In the repeated hour of the autumn change the stated offset says which of
// the two instants is meant; printed back, each shows the offset in force.
TEST_F(DateTimeTest, StatedOffsetsInTheRepeatedHourReadAndPrintExactly) {
    struct Case {
        const char* tz;
        std::string text, utcText;
    };
    // Each zone appears twice with the same wall time. The offset alone picks which of the two
    // instants during the repeated hour is meant, and each must print back with its own offset.
    const Case cases[] = {
        {"Europe/Berlin", "2011-10-30T02:03:00+02:00", "2011-10-30T00:03:00Z"},
        {"Europe/Berlin", "2011-10-30T02:03:00+01:00", "2011-10-30T01:03:00Z"},
        {"Europe/Berlin", "2011-10-30T01:59:59+02:00", "2011-10-29T23:59:59Z"},
        {"America/New_York", "2011-11-06T01:03:00-04:00", "2011-11-06T05:03:00Z"},
        {"America/New_York", "2011-11-06T01:03:00-05:00", "2011-11-06T06:03:00Z"},
        {"Australia/Sydney", "2011-04-03T02:03:00+11:00", "2011-04-02T15:03:00Z"},
        {"Australia/Sydney", "2011-04-03T02:03:00+10:00", "2011-04-02T16:03:00Z"},
    };
    for (const auto& c : cases) {
        TestZone::useSystemZone(c.tz);
        TimeZone local = TimeZone::local();
        DateTimeDetails read(c.text);
        EXPECT_EQ(read.toMilliseconds(), utc(c.utcText)) << c.tz << " " << c.text;
        // The zone read from the text takes the standard offset of the local zone, not the offset
        // stated in the text.
        EXPECT_EQ(read.zone.standardOffset(), local.standardOffset()) << c.tz << " " << c.text;
        EXPECT_EQ(read.toText(false, false, true), c.text) << c.tz;
        // Starting from the UTC instant, printing in the local zone must reproduce the stated
        // offset, and so must reading into DateTime and printing back.
        EXPECT_EQ(DateTime(utc(c.utcText), local).toText(false, false, true), c.text) << c.tz << " " << c.utcText;
        // A configuration datetime: read, held as an instant, printed again.
        EXPECT_EQ(DateTime(DateTimeDetails(c.text)).toText(false, false, true), c.text) << c.tz;
    }
    TestZone::useSystemZone("Europe/Berlin");
    // 01:03Z is the second 02:03 in Berlin, so it prints with the winter offset +0100.
    EXPECT_EQ(DateTime(utc("2011-10-30T01:03:00Z")).toText(false, true, true), "20111030T020300+0100");
    TestZone::useSystemZone("UTC");
}

// Day 0 (1899-12-31) holds the first instants; anything earlier, and a text
// with nothing in it, is the null instant, as is every result below it.
TEST_F(DateTimeTest, TextsBeforeTheFirstDayAndEmptyTextsAreTheNullInstant) {
    struct Case {
        std::string text;
        std::uint64_t value;
    };
    // The +02:00 case names 23:00 on day 0 minus one more hour, which falls before day 0 and
    // therefore maps to 0. Unreadable text and empty text also map to 0.
    const Case cases[] = {
        {"1899-12-31T01:00:00Z", 3600000},
        {"1899-12-31T00:00:00.001Z", 1},
        {"1899-12-31T00:00:00Z", 0},
        {"1900-01-01T00:00:00Z", 86400000},
        {"1899-12-30T23:59:59Z", 0},
        {"1850-06-01T12:00:00Z", 0},
        {"1899-12-31T01:00:00+02:00", 0},
        {"", 0},
        {"nothing", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(utc(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(DateTimeDetails("1899-12-31T01:00:00Z").toText(), "1899-12-31T01:00:00Z");

    TimeZone zero = TestZone::fixed(0);
    TimeZone west = TestZone::fixed(-3600000);
    // Converting the null instant to fields and back gives 0 again, even in a zone west of UTC,
    // where its local fields would lie before day 0.
    EXPECT_EQ(DateTime(DateTime(0, zero).toUtcDetails()).value(), 0u) << "the null instant reads back as itself";
    EXPECT_EQ(DateTime(DateTime(0, west).toLocalDetails()).value(), 0u);
    EXPECT_EQ(DateTime(DateTime(1000, west).toLocalDetails()).value(), 1000u);
    EXPECT_EQ(DateTime(86400000 + 43200000, zero).addSpan(TimeSpan("P-1D")).value(), 43200000u);
    // Day 0 of January means 31 December 1899, so hour 1 is 3600000 ms. Hour -1 of that day falls
    // below the calendar and clamps to 0.
    EXPECT_EQ(DateTimeDetails(1900, 1, 0, 1, 0, 0, 0, false).toMilliseconds(), 3600000u);
    EXPECT_EQ(DateTimeDetails(1900, 1, 0, -1, 0, 0, 0, false).toMilliseconds(), 0u);
}

// Spans far beyond the calendar stop at its ends: the last instant the text
// form shows, or the null instant.
TEST_F(DateTimeTest, AbsurdSpansStopAtTheEndsOfTheCalendar) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::string last = "9999-12-31T23:59:59.999Z";
    struct Case {
        TimeSpan span;
        std::string result;
    };
    // The three-argument TimeSpan holds years, months and milliseconds. 12 * 100 months is 100
    // years, giving 2111. Any result beyond the calendar stops at its last millisecond, and any
    // result below it stops at the start of 1900.
    const Case cases[] = {
        {TimeSpan(most), last},
        {TimeSpan(least), "1900-01-01T00:00:00.000Z"},
        {TimeSpan(most, 0, 0), last},
        {TimeSpan(least, 0, 0), "1900-01-01T00:00:00.000Z"},
        {TimeSpan(0, most, 0), last},
        {TimeSpan(0, least, 0), "1900-01-01T00:00:00.000Z"},
        {TimeSpan(most, most, most), last},
        {TimeSpan(least, least, least), "1900-01-01T00:00:00.000Z"},
        {TimeSpan(most, least, 0), last},
        {TimeSpan(10000, 0, 0), last},
        {TimeSpan("P99999999999999999999999D"), last},
        {TimeSpan(0, 12 * 100, 0), "2111-03-27T14:05:09.000Z"},
    };
    TimeZone zero = TestZone::fixed(0);
    DateTime start(utc("2011-03-27T14:05:09Z"), zero);
    for (const auto& c : cases) EXPECT_EQ(start.addSpan(c.span).toUtcText(true), c.result) << c.span.toText();
    // Stopping at the low end prints as 1900-01-01 but holds the null instant 0.
    EXPECT_EQ(start.addSpan(TimeSpan(least)).value(), 0u);
    // Fields at the largest integer clamp to the last printable instant instead of overflowing.
    EXPECT_EQ(DateTimeDetails(most, most, most, most, most, most, most, false).toText(true), last);
    EXPECT_EQ(DateTimeDetails(least, 1, 1, 0, 0, 0, 0, false).toMilliseconds(), 0u);
    // A huge day count wins over the smallest hour count, and the result still clamps to the end
    // of 9999.
    EXPECT_EQ(DateTimeDetails(2011, 1, most, least, 0, 0, 0, false).toText(), "9999-12-31T23:59:59Z");
}

TEST_F(DateTimeTest, FloorGivesTheLocalStartOfThePeriod) {
    TimeZone plusOne = TestZone::fixed(3600000);
    TimeZone europe = TestZone::centralEurope();
    const std::uint64_t day = DateTime::kDayMs, hour = 3600000, week = DateTime::kWeekMs;
    struct Case {
        const char* what;
        const TimeZone* zone;
        std::string instant;
        std::uint64_t period;
        std::string floor;
    };
    // Periods are floored in local time. In the +01:00 zone, the local midnight of the 27th is
    // 26T23:00Z. Weeks start on Monday, so Sunday the 27th floors to Monday the 21st. On a change
    // day, the day starts at midnight with the offset in force then, which is +01:00 in March and
    // +02:00 in October. A period of 1 ms leaves the instant unchanged.
    const Case cases[] = {
        {"day, fixed +01:00", &plusOne, "2011-03-27T14:05:09Z", day, "2011-03-26T23:00:00Z"},
        {"hour, fixed +01:00", &plusOne, "2011-03-27T14:05:09Z", hour, "2011-03-27T14:00:00Z"},
        {"week, fixed +01:00 (a Sunday)", &plusOne, "2011-03-27T14:05:09Z", week, "2011-03-20T23:00:00Z"},
        {"week, fixed +01:00 (a Monday)", &plusOne, "2011-03-28T00:30:00Z", week, "2011-03-27T23:00:00Z"},
        {"day, daylight saving starts that day", &europe, "2026-03-29T12:00:00Z", day, "2026-03-28T23:00:00Z"},
        {"day, daylight saving ends that day", &europe, "2026-10-25T12:00:00Z", day, "2026-10-24T22:00:00Z"},
        {"day, summer", &europe, "2026-07-01T23:30:00Z", day, "2026-07-01T22:00:00Z"},
        {"hour, just after the spring change", &europe, "2026-03-29T01:30:00Z", hour, "2026-03-29T01:00:00Z"},
        {"hour, in the repeated hour", &europe, "2026-10-25T01:30:00Z", hour, "2026-10-25T01:00:00Z"},
        {"week, starting before the spring change", &europe, "2026-03-29T12:00:00Z", week, "2026-03-22T23:00:00Z"},
        {"week, summer", &europe, "2026-04-01T12:00:00Z", week, "2026-03-29T22:00:00Z"},
        {"no period", &europe, "2026-04-01T12:34:56Z", 1, "2026-04-01T12:34:56Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime(utc(c.instant), *c.zone).floorToPeriod(c.period).toUtcText(), c.floor) << c.what;
}

TEST_F(DateTimeTest, LocalComponentsConvertThroughTheZone) {
    TimeZone europe = TestZone::centralEurope();
    // Building from local components subtracts the offset in force: two hours in July, one in
    // January.
    EXPECT_EQ(DateTime(2026, 7, 1, 12, 0, 0, 0, europe).toUtcText(), "2026-07-01T10:00:00Z");
    EXPECT_EQ(DateTime(2026, 1, 1, 12, 0, 0, 0, europe).toUtcText(), "2026-01-01T11:00:00Z");
    DateTimeDetails local(2026, 7, 1, 12, 0, 0, 0, true);
    local.zone = europe;
    EXPECT_EQ(DateTime(local).toUtcText(), "2026-07-01T10:00:00Z");
    DateTimeDetails repeated(2026, 10, 25, 2, 30, 0, 0, true);
    repeated.zone = europe;
    // An ambiguous 02:30 in the repeated hour resolves to the earlier, daylight-time instant.
    EXPECT_EQ(DateTime(repeated).toUtcText(), "2026-10-25T00:30:00Z") << "the repeated hour reads as summer time";
}

TEST(TimeSpanText, RoundTripsAndNormalForms) {
    struct Case {
        std::string text, printed;
    };
    // The constructor is lenient. It normalises 90 minutes to 1 hour 30 minutes and prints an
    // empty span as "P". A lower-case designator p gives an empty span, but lower-case units are
    // accepted. A negative second part is subtracted, so one day minus 1.5 s is 23:59:58.5. Weeks
    // are ignored.
    const Case cases[] = {
        {"P1Y2M3DT4H5M6.500S", "P1Y2M3DT4H5M6.500S"},
        {"PT90M", "PT1H30M"},
        {"PT0", "P"},
        {"P", "P"},
        {"", "P"},
        {"PT1M30.500S", "PT1M30.500S"},
        {"PT2h", "PT2H"},
        {"pt2h", "P"},
        {"P1DT-1.5S", "PT23H59M58.500S"},
        {"P2W3D", "P3D"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeSpan(c.text).toText(), c.printed) << c.text;
    TimeSpan span("P1Y2M3DT4H5M6.500S");
    EXPECT_EQ(span.years(), 1);
    EXPECT_EQ(span.months(), 2);
    // Days, hours, minutes and seconds all collapse into the single millisecond count. Only years
    // and months are kept apart.
    EXPECT_EQ(span.milliseconds(), ((3 * 24 + 4) * 60 + 5) * 60000LL + 6500);
    EXPECT_EQ(TimeSpan(-1500).toText(), "PT-1.500S");
    EXPECT_EQ(TimeSpan(0, 1, 0).totalMilliseconds(true), TimeSpan::kAverageMonthMs);
    // A year compares equal to twelve months, and one month compares as the average month length
    // in milliseconds.
    EXPECT_EQ(TimeSpan(1, 0, 0).compare(TimeSpan(0, 12, 0)), 0);
    EXPECT_LT(TimeSpan(0, 1, 0).compare(TimeSpan(0, 0, TimeSpan::kAverageMonthMs + 1)), 0);
}

// The fraction of the seconds is read digit by digit: every millisecond count
// reads back from its own text.
TEST(TimeSpanText, SecondFractionsReadWithoutRounding) {
    struct Case {
        std::string text;
        std::int64_t milliseconds;
    };
    // Fraction digits past the third are dropped, not rounded (1.0009 s gives 1000 ms). A second
    // decimal point adds nothing further (1.2.3 gives 1200), and a doubled or missing sign digit
    // gives 0.
    const Case cases[] = {
        {"PT1.001S", 1001},    {"PT-1.001S", -1001},  {"PT0.3S", 300},    {"PT4.35S", 4350},
        {"PT.5S", 500},        {"PT-.5S", -500},      {"PT1.S", 1000},    {"PT1.0009S", 1000},
        {"PT-0.0009S", 0},     {"PT1.2.3S", 1200},    {"PT--1S", 0},      {"PT-S", 0},
        {"PT59.999S", 59999},  {"PT1M0.010S", 60010},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeSpan(c.text).milliseconds(), c.milliseconds) << c.text;
    int wrong = 0;
    // Round-trips every count within ±100 s. The short-circuit reports at most three mismatches
    // while still counting all of them.
    for (std::int64_t ms = -100000; ms <= 100000; ++ms)
        if (TimeSpan(TimeSpan(ms).toText()).milliseconds() != ms && ++wrong <= 3)
            ADD_FAILURE() << ms << " reads back from " << TimeSpan(ms).toText() << " as "
                          << TimeSpan(TimeSpan(ms).toText()).milliseconds();
    EXPECT_EQ(wrong, 0);
}

// Numbers too large for a span stop at the largest (or smallest) count.
TEST(TimeSpanText, HugeNumbersSaturate) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string text;
        std::int64_t years, months, milliseconds;
    };
    // Each component saturates on its own at the 64-bit limits, and a later negative part cannot
    // pull a saturated total back.
    const Case cases[] = {
        {"P99999999999999999999Y", most, 0, 0},
        {"P-99999999999999999999M", 0, least, 0},
        {"P9999999999999999D", 0, 0, most},
        {"P-9999999999999999DT-1S", 0, 0, least},
        {"PT99999999999999999H", 0, 0, most},
        {"PT99999999999999999.5S", 0, 0, most},
    };
    for (const auto& c : cases) {
        TimeSpan span(c.text);
        EXPECT_EQ(span.years(), c.years) << c.text;
        EXPECT_EQ(span.months(), c.months) << c.text;
        EXPECT_EQ(span.milliseconds(), c.milliseconds) << c.text;
    }
    // A year count at the limit still compares above a millisecond count at the limit, so the
    // comparison does not overflow.
    EXPECT_GT(TimeSpan(most, 0, 0).compare(TimeSpan(0, 0, most)), 0);
    EXPECT_LT(TimeSpan(least, 0, 0).compare(TimeSpan(0, 0, least)), 0);
}

// Wall-clock times near a daylight-saving change are read by the rules in
// force at the instant they name: the hour before the spring change is still
// standard time, the hour before the autumn change still daylight time, and a
// use that crosses a change lasts what the clocks say it lasted.
TEST_F(DateTimeTest, WallClockTimesNearDaylightChangesNameTheirOwnInstant) {
    struct Instant {
        const char* tz;
        int year, month, day, hour, minute;
        std::string utcText;
    };
    // Times just before a change use the rules still in force: the hour before the spring change
    // is standard time, and 01:30 before the autumn change is daylight time. The same pattern
    // holds in the southern hemisphere, where the dates are reversed.
    const Instant instants[] = {
        {"Europe/Berlin", 2011, 3, 27, 1, 30, "2011-03-27T00:30:00Z"},
        {"Europe/Berlin", 2011, 3, 27, 3, 30, "2011-03-27T01:30:00Z"},
        {"Europe/Berlin", 2011, 10, 30, 1, 30, "2011-10-29T23:30:00Z"},
        {"Europe/Berlin", 2011, 10, 30, 2, 30, "2011-10-30T00:30:00Z"}, // the repeated hour: daylight side
        {"Europe/Berlin", 2011, 10, 30, 3, 30, "2011-10-30T02:30:00Z"},
        {"America/New_York", 2011, 3, 13, 1, 30, "2011-03-13T06:30:00Z"},
        {"America/New_York", 2011, 3, 13, 6, 30, "2011-03-13T10:30:00Z"},
        {"America/New_York", 2011, 11, 6, 0, 30, "2011-11-06T04:30:00Z"},
        {"America/New_York", 2011, 11, 6, 3, 30, "2011-11-06T08:30:00Z"},
        {"Australia/Sydney", 2011, 4, 3, 1, 30, "2011-04-02T14:30:00Z"},
        {"Australia/Sydney", 2011, 4, 3, 4, 0, "2011-04-02T18:00:00Z"},
        {"Australia/Sydney", 2011, 10, 2, 1, 30, "2011-10-01T15:30:00Z"},
        {"Australia/Sydney", 2011, 10, 2, 3, 30, "2011-10-01T16:30:00Z"},
    };
    for (const auto& c : instants) {
        TestZone::useSystemZone(c.tz);
        DateTime read(c.year, c.month, c.day, c.hour, c.minute, 0, 0, TimeZone::local());
        EXPECT_EQ(DateTime(read.value(), TimeZone::local()).toUtcText(), c.utcText)
            << c.tz << " " << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
    struct Use {
        const char* tz;
        int year, month, day, fromHour, fromMinute, toHour, toMinute;
        std::int64_t minutes;
    };
    // Differences count real elapsed time. In New York on the spring day, 01:30 to 03:30 is 60
    // minutes because 02:00 to 03:00 is skipped. On the autumn day, 00:30 to 03:30 is 240 minutes
    // because 01:00 to 02:00 happens twice.
    const Use uses[] = {
        {"America/New_York", 2011, 3, 13, 6, 30, 7, 30, 60},
        {"America/New_York", 2011, 3, 13, 1, 30, 3, 30, 60},  // the clocks skip 02:00-03:00
        {"America/New_York", 2011, 11, 6, 0, 30, 3, 30, 240}, // and repeat 01:00-02:00
        {"Europe/Berlin", 2011, 3, 27, 1, 0, 4, 0, 120},
        {"Europe/Berlin", 2011, 10, 30, 1, 0, 4, 0, 240},
        {"Australia/Sydney", 2011, 10, 2, 1, 0, 4, 0, 120},
        {"Australia/Sydney", 2011, 4, 3, 1, 0, 4, 0, 240},
    };
    for (const auto& c : uses) {
        TestZone::useSystemZone(c.tz);
        DateTime from(c.year, c.month, c.day, c.fromHour, c.fromMinute, 0, 0, TimeZone::local());
        DateTime to(c.year, c.month, c.day, c.toHour, c.toMinute, 0, 0, TimeZone::local());
        // Subtracts as unsigned and then casts, which gives the signed difference in ms, divided
        // down to minutes.
        EXPECT_EQ(static_cast<std::int64_t>(to.value() - from.value()) / 60000, c.minutes)
            << c.tz << " " << c.month << "-" << c.day;
    }
    TestZone::useSystemZone("UTC");
}

// Settings are read only from a text that is a duration as a whole: a slip
// that the lenient reading would take for another span, or for none, is refused.
TEST(TimeSpanText, SettingsReadOnlyWholeDurations) {
    struct Case {
        std::string text;
        bool whole;
        std::int64_t milliseconds;
    };
    // Strict reading accepts lower case, surrounding spaces and a bare "P" or "PT0". It refuses a
    // sign before P, fractional hours, time units without T, repeated or out-of-order units,
    // weeks, an empty T part and trailing numbers without a unit.
    const Case cases[] = {
        {"PT1H", true, 3600000},   {"pt15m", true, 900000},   {" P1DT30M ", true, 88200000},
        {"PT1.5S", true, 1500},    {"PT0S", true, 0},         {"PT0", true, 0},
        {"P", true, 0},            {"PT-1.500S", true, -1500}, {"P1Y2M3DT4H5M6.500S", true, 0},
        {"P1H", false, 0},         {"-PT1H", false, 0},       {"PT1.5H", false, 0},
        {"1h", false, 0},          {"2x", false, 0},          {"hourly", false, 0},
        {"", false, 0},            {"PT", false, 0},          {"PT1H30", false, 0},
        {"PT1HT2M", false, 0},     {"PT1M1H", false, 0},      {"P2W", false, 0},
        {"PT1H1H", false, 0},      {"PTH", false, 0},         {"P1DT", false, 0},
    };
    for (const auto& c : cases) {
        // The span starts at 7 ms so that a refused read can be seen to leave it unchanged.
        TimeSpan span(7);
        EXPECT_EQ(TimeSpan::read(c.text, span), c.whole) << '"' << c.text << '"';
        if (!c.whole) {
            EXPECT_EQ(span.milliseconds(), 7) << '"' << c.text << "\" left the span as it was";
        } else if (c.text != "P1Y2M3DT4H5M6.500S") {
            EXPECT_EQ(span.milliseconds(), c.milliseconds) << c.text;
        }
    }
}
