#include "DateTimeMatcher.h"
#include "MatchObject.h"

#include "DateTime.h"
#include "Failure.h"
#include "ZoneFixture.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Nexlor;
using NexlorCorelib::DateTime;
using NexlorCorelib::TimeZone;

TEST(MatchObject, MatchesOnlyTheWholeText) {
    MatchObject object(1, R"((\w+) out)", {"user"});
    struct Case {
        const char* text;
        bool matches;
    };
    for (const auto& c : {Case{"alice out", true}, Case{"alice out now", false}, Case{"say alice out", false},
                          Case{"alice out\n", false}, Case{"", false}}) {
        MatchResult result;
        EXPECT_EQ(object.apply(c.text, result), c.matches) << c.text;
        EXPECT_EQ(object.matches(c.text), c.matches) << c.text;
    }
}

TEST(MatchObject, NamesGroupsByKeysThenByNumber) {
    MatchObject object(7, R"((\w+)@(\w+) (\d+)(?: (x))? (\d+))", {"user", "host"});
    MatchResult result;
    ASSERT_TRUE(object.apply("bob@ws9 3 12", result));
    EXPECT_EQ(result.id, 7);
    // Group 4 took no part in the match and gives nothing; the whole match is not stored.
    std::vector<std::pair<std::string, std::string>> expected = {{"user", "bob"}, {"host", "ws9"}, {"3", "3"}, {"5", "12"}};
    EXPECT_EQ(result.values, expected);
    ASSERT_NE(result.find("host"), nullptr);
    EXPECT_EQ(*result.find("host"), "ws9");
    EXPECT_EQ(result.find("4"), nullptr);
}

// A result is reused from line to line: each match leaves exactly its own
// values, whatever the result held before, and a failed match leaves it as it was.
TEST(MatchObject, ReusedResultHoldsOnlyTheLastMatch) {
    MatchObject object(3, R"((\w+)(?: on (\w+))?(?: at (\w+))?(?: ([a-z]+))?)", {"user", "", "feature"});
    using Values = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text;
        bool matches;
        Values values;
    };
    const std::string longName(40, 'n');
    const std::vector<Case> cases = {
        {"alice on ws1 at cad x", true, {{"user", "alice"}, {"feature", "cad"}, {"4", "x"}}},
        {"bob", true, {{"user", "bob"}}},
        {"bob!", false, {{"user", "bob"}}},
        {"carol at sim", true, {{"user", "carol"}, {"feature", "sim"}}},
        {longName + " at " + longName, true, {{"user", longName}, {"feature", longName}}},
        {"dave on ws2", true, {{"user", "dave"}}},
    };
    MatchResult result;
    for (const auto& c : cases) {
        EXPECT_EQ(object.apply(c.text, result), c.matches) << c.text;
        EXPECT_EQ(result.values, c.values) << c.text;
        EXPECT_EQ(result.id, 3);
    }
}

TEST(MatchObject, BadExpressionIsReportedWithItsText) {
    std::string failure = TestFailure::of([] { MatchObject(1, "(unclosed", {"a"}); });
    EXPECT_EQ(failure.rfind("MatchObject_BadExpression: Bad regex: \"(unclosed\"", 0), 0u) << failure;
}

// Every expression gives the values Boost's own whole-text match gives, both
// where the fast engine runs and where Boost serves alone: captures of groups
// left out or repeated, line breaks in the text, both engines' own readings.
TEST(MatchObject, ValuesAreThoseOfTheReferenceEngine) {
    struct Case {
        const char* expression;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {R"(((?:\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d(?: [AP]M)?) (logoff|timeout) +([^/\s]+)/(\S+)(?: held=(\d+:\d\d:\d\d))?\s*)",
         {"2011-03-27 10:30:00 logoff Viewer/view_basic held=00:45:00", "03/27/2011 01:05:33 PM timeout M/s  ",
          "2011-03-27 10:30:00 logon Viewer/view_basic"}},
        {R"(\s*Product:\s+(.+?)\s*)", {"  Product:  Modeler  ", "Product: a b", "Product:", "  Product:  x\n"}},
        {"((a)|b)+", {"ab", "ba", "aab", "c"}},
        {"(a|ab)(c|bcd)(d*)", {"abcd", "acd", "abcdd"}},
        {"^(.*)$", {"a\nb", "a\rb\n", "", "\n"}},
        {R"((\w+)\b ?(\w*))", {"ab cd", "ab", "ab "}},
        {R"((a{0,2}|\D){0,2}\w*)", {" ", " 1", "aab", ""}},
        {R"(\B)", {"", "a"}},
        {R"(\<(\w+)\>)", {"word", "<word>"}},
        {R"((\w+)\')", {"ab", "ab'"}},
        {"(?|(a)|(b))(c)?", {"a", "bc"}},
        {R"((a)(?:(*ACCEPT))?bc)", {"a", "abc"}},
        {R"((\d+)(?=x)x\1)", {"12x12", "12x13"}},
    };
    for (const auto& c : cases) {
        boost::regex reference(c.expression, boost::regex::perl);
        MatchObject object(1, c.expression, {});
        for (const auto& text : c.texts) {
            boost::smatch groups;
            bool expected = boost::regex_match(text, groups, reference);
            std::vector<std::pair<std::string, std::string>> values;
            for (std::size_t group = 1; expected && group < groups.size(); ++group)
                if (groups[group].matched) values.emplace_back(std::to_string(group), groups[group].str());
            MatchResult result;
            EXPECT_EQ(object.apply(text, result), expected) << c.expression << " on \"" << text << "\"";
            if (expected) {
                EXPECT_EQ(result.values, values) << c.expression << " on \"" << text << "\"";
            }
            EXPECT_EQ(object.matches(text), expected) << c.expression << " on \"" << text << "\"";
        }
    }
}

// A match made while a thread ends (from the destructor of another of its
// objects, after the matcher's own per-thread state is gone) still answers.
TEST(MatchObject, MatchesWhileTheThreadEnds) {
    static const MatchObject fast(1, R"((\w+) out)", {"user"});
    static const MatchObject boostOnly(2, R"(\<(\w+)\> out)", {"user"});
    static std::string seen;
    struct AtThreadEnd {
        ~AtThreadEnd() {
            MatchResult result;
            if (fast.apply("alice out", result)) seen += *result.find("user");
            if (boostOnly.apply("bob out", result)) seen += *result.find("user");
        }
    };
    std::thread([] {
        thread_local AtThreadEnd atEnd; // made first, so undone last
        (void)atEnd;
        MatchResult result;
        fast.apply("carol out", result);
        boostOnly.apply("dave out", result);
    }).join();
    EXPECT_EQ(seen, "alicebob");
}

// A line that needs endless backtracking: the fast engine stops at its limit
// and hands the line on, and the reference engine gives up on it.
TEST(MatchObject, CatastrophicBacktrackingGivesUpQuickly) {
    MatchObject object(1, "(a+)+b", {"a"});
    std::string line = std::string(3000, 'a') + "bx";
    auto start = std::chrono::steady_clock::now();
    MatchResult result;
    EXPECT_THROW(object.apply(line, result), MatchObject::Match_TooComplex);
    EXPECT_THROW(object.matches(line), MatchObject::Match_TooComplex);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Where a line lacks what the expression needs, the answer is a plain no.
    EXPECT_FALSE(object.apply(std::string(3000, 'a'), result));
    // A line the reference engine alone gives up on gets its answer from the fast one.
    const std::string line2 = std::string(20, 'a') + "y";
    boost::regex reference("(a+)+x|a+y", boost::regex::perl);
    EXPECT_THROW(boost::regex_match(line2, reference), std::runtime_error);
    EXPECT_TRUE(MatchObject(1, "(a+)+x|a+y", {}).apply(line2, result));
}

namespace {

// Date-time conversion in UTC, with the parts of the format.
class DateTimes : public ::testing::Test {
protected:
    void SetUp() override { TestZone::useSystemZone("UTC"); }
    static std::string at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return std::to_string(DateTime(y, mo, d, h, mi, s, ms, TimeZone("+00:00")).value());
    }
};

} // namespace

TEST_F(DateTimes, PartsFormAnInstant) {
    DateTimeMatcher matcher;
    matcher.add(MatchObject(1, R"((\w+)/(\d+)/(\d+) (\d+):(\d+):(\d+)(?:\.(\d+))?(?: (\w\w))?)",
                            {"month", "day", "year", "hour", "minute", "second", "millisecond", "meridian"}));
    matcher.add(MatchObject(2, R"((\d{4})-(\d\d)-(\d\d))", {"year", "month", "day"}));
    struct Case {
        const char* value;
        std::string expected;
    };
    for (const auto& c : {
             Case{"3/27/11 14:05:09.250", at(2011, 3, 27, 14, 5, 9, 250)},
             Case{"3/27/29 00:00:00", at(2029, 3, 27)},
             Case{"3/27/30 00:00:00", at(1930, 3, 27)},
             Case{"Mar/27/2011 00:00:00", at(2011, 3, 27)},
             Case{"mAR/27/2011 00:00:00", at(2011, 3, 27)},
             Case{"1/1/2011 12:30:00 AM", at(2011, 1, 1, 0, 30)},
             Case{"1/1/2011 12:30:00 PM", at(2011, 1, 1, 12, 30)},
             Case{"1/1/2011 01:30:00 PM", at(2011, 1, 1, 13, 30)},
             Case{"1/1/2011 01:30:00 pm", at(2011, 1, 1, 1, 30)},
             Case{"2011-03-27", at(2011, 3, 27)},
         }) {
        EXPECT_EQ(matcher.convert(c.value), c.expected) << c.value;
    }
    for (const char* bad : {"march/27/2011 00:00:00", "27.03.2011"})
        EXPECT_THROW(matcher.convert(bad), DateTimeMatcher::Unmatched_DateTimeFormat) << bad;
    // Dates and times the calendar does not have are refused, not rolled on.
    for (const char* outside : {"2/31/2011 00:00:00", "2/29/2011 00:00:00", "4/31/2011 00:00:00", "13/1/2011 00:00:00",
                                "12/31/2011 23:59:60", "12/31/2011 24:00:00", "1/1/2011 00:60:00", "1/0/2011 00:00:00",
                                "2011-02-29"})
        EXPECT_THROW(matcher.convert(outside), DateTimeMatcher::Unmatched_DateTimeFormat) << outside;
    EXPECT_EQ(matcher.convert("2/29/2012 23:59:59"), at(2012, 2, 29, 23, 59, 59)) << "a leap day is a day";
}

TEST_F(DateTimes, CutOffDecidesTheCenturyOfTwoDigitYears) {
    DateTimeMatcher matcher;
    matcher.add(MatchObject(1, R"((\d+))", {"year"}));
    matcher.setYearCutOff(50);
    EXPECT_EQ(matcher.convert("49"), at(2049, 1, 1));
    EXPECT_EQ(matcher.convert("50"), at(1950, 1, 1));
    EXPECT_EQ(matcher.convert("2049"), at(2049, 1, 1));
}

TEST_F(DateTimes, TimeOfDayInMilliseconds) {
    DateTimeMatcher matcher;
    std::int64_t ms = -1;
    EXPECT_FALSE(matcher.timeOfDay("01:30:00", ms));
    matcher.add(MatchObject(1, R"((\d+):(\d+):(\d+))", {"hour", "minute", "second"}));
    ASSERT_TRUE(matcher.timeOfDay("01:30:00", ms));
    EXPECT_EQ(ms, 5400000);
    EXPECT_FALSE(matcher.timeOfDay("5400000", ms));
}
