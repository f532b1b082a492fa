#include "DateTimeForm.h"
#include "DateTimeMatcher.h"
#include "MatchObject.h"

#include "DateTime.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Nexlor;
using NexlorCorelib::DateTime;
using NexlorCorelib::TimeZone;

// A fixed form must decide and take apart every text as the expression
// engine does; the texts are drawn from the signs dates are written with.
TEST(DateTimeForm, AgreesWithTheExpressionEngine) {
    struct Case {
        const char* expression;
        bool form;
    };
    const Case cases[] = {
        {R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))", true},
        {R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) ([AP]M))", true},
        {R"((\d+):(\d\d):(\d\d))", true},
        {R"((\d\d?)-([A-Za-z]{3})-(\d{2,4}) (\d\d):(\d\d))", true},
        {R"((\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d):(\d\d)\.?(\d+))", true},
        {R"((\d\d)-?(\d\d))", true},
        {R"((\d\d)\.?(\d*))", false},     // an atom after a varying one that may take nothing
        {R"(((\d\d)(\d\d))\/(\d{1,}))", true},
        {R"((\d*)x)", true},
        {R"((\d+)(\d\d))", false},       // the first would take the second's digits
        {R"((\d+) ?(\d\d))", false},     // an optional atom after a varying one
        {R"((\d\d)+)", false},           // a group with a count
        {R"((?:\d\d)?(\d\d))", false},   // groups that take no capture
        {R"(\d+.\d+)", false},           // "." and anchors are left to the engine
        {R"(^(\d+)$)", false},
        {R"((\d+)|x)", false},
        {R"((\w+)-(\d+))", false},       // other escapes
        {R"((\d+?):(\d\d))", false},     // lazy counts
        {R"([^0-9]+)", false},
        {R"(\d{2)", false},
    };
    std::mt19937 random(7);
    const std::string signs = "0123456789-/: TAPMx.aZ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        auto form = DateTimeForm::compile(c.expression);
        ASSERT_EQ(form.has_value(), c.form);
        if (!form) continue;
        MatchObject engine(1, c.expression, {});
        ASSERT_EQ(form->groupCount(), engine.groupCount());
        std::vector<std::string> texts = {"", "2011-03-27 14:05:09", "03/27/2011 02:05:09 PM", "130:05:09", "7-Mar-11 01:02",
                                          "2011-03-27T14:05:09.250", "123456/7", "x", "12x", "2011-03-27 14:05:09 "};
        for (int i = 0; i < 3000; ++i) {
            // Mostly digits, so that the forms match now and then.
            std::string text;
            for (std::size_t n = random() % 24; n > 0; --n)
                text += random() % 3 ? static_cast<char>('0' + random() % 10) : signs[random() % signs.size()];
            texts.push_back(text);
        }
        std::vector<DateTimeForm::Span> spans;
        MatchResult result;
        for (const auto& text : texts) {
            bool matched = engine.apply(text, result);
            ASSERT_EQ(form->match(text, spans), matched) << '"' << text << '"';
            if (!matched) continue;
            // The engine names every group by its number, and each took part.
            ASSERT_EQ(result.values.size(), spans.size()) << text;
            for (std::size_t g = 0; g < spans.size(); ++g)
                EXPECT_EQ(text.substr(spans[g].first, spans[g].second), result.values[g].second) << text << " group " << g + 1;
        }
    }
}

// The starts of hours kept between values must give the instants the zone
// gives, also in the hours the clocks are put forward or back, and when the
// values alternate between hours.
TEST(DateTimeForm, HoursKeptGiveTheZonesInstants) {
    TestZone::useSystemZone("UTC");
    struct Case {
        const char* zone;
        std::pair<int, int> changes[2]; // the days (month, day) of 2011 the clocks change
    };
    // Whole hours put forward and back; and half an hour, so that the hour
    // of the change is partly skipped or repeated.
    for (const auto& c : {Case{"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", {{3, 27}, {10, 30}}},
                          Case{"+10:30 (+00:30 10M1W6D2H-4M1W6D2H)", {{10, 2}, {4, 3}}}}) {
        SCOPED_TRACE(c.zone);
        const TimeZone zone(c.zone);
        DateTimeMatcher matcher;
        matcher.setZone(zone);
        matcher.add(MatchObject(1, R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))",
                                {"year", "month", "day", "hour", "minute", "second"}));
        ASSERT_EQ(matcher.fixedForms(), 1u);
        auto check = [&](int month, int day, int hour, int minute, int second) {
            char value[32];
            std::snprintf(value, sizeof value, "2011-%02d-%02d %02d:%02d:%02d", month, day, hour, minute, second);
            EXPECT_EQ(matcher.convert(value),
                      std::to_string(DateTime(2011, month, day, hour, minute, second, 0, zone).value()))
                << value;
        };
        for (auto [month, day] : c.changes)
            for (int hour = 0; hour < 5; ++hour)
                for (int minute = 0; minute < 60; minute += 7)
                    for (int second : {0, 31, 59}) {
                        check(month, day, hour, minute, second);
                        // A value of another hour in between, as a line's start and end.
                        check(month, day, 4 - hour, second, minute);
                    }
    }
}
