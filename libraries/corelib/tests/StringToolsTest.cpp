/*
 * Tests the string helpers through tables of inputs and expected outputs. Covered are double
 * formatting with fourteen decimals, trimming and case change, splitting at the last separator,
 * C-library style number parsing, glob matching, path expansion and the search for pieces of
 * limited length.
 */
#include "StringTools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace NexlorCorelib::StringTools;

TEST(FormatDouble, FourteenDecimalsWithoutTrailingZerosOrExponentForm) {
    struct Case {
        double value;
        std::string text;
    };
    // 0.1 + 0.2 gives "0.3" because rounding to fourteen decimals hides the binary error. 1e15
    // stays plain, while 1e20 and 1e-16 switch to exponent form, and 1.0000000000000001e-15 rounds
    // to "0".
    const Case cases[] = {
        {0.0, "0"},
        {2.5, "2.5"},
        {3.0, "3"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1e-16, "1.000000000000000e-16"},
        {1e20, "1.000000000000000e+20"},
        {-1e20, "-1.000000000000000e+20"},
        {1e15, "1000000000000000"},
        {123.456, "123.456"},
        {1e-14, "0.00000000000001"},
        {1.0000000000000001e-15, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.value;
}

TEST(Trimming, UsesTheWhitespaceSet) {
    // The whitespace set includes backspace and vertical tab, so this all-whitespace text trims to
    // empty.
    EXPECT_EQ(trim(" \r\n\t\v\b\f"), "");
    EXPECT_EQ(trim("\t a b \n"), "a b");
    EXPECT_EQ(trimLeft("  x  "), "x  ");
    EXPECT_EQ(trimRight("  x  "), "  x");
    EXPECT_EQ(toUpper("aBc1"), "ABC1");
    EXPECT_EQ(toLower("aBc1"), "abc1");
}

TEST(SplitAtLast, TakesThePartAfterTheLastSeparator) {
    std::string source = "dir/sub/file.log";
    // splitAtLast returns the part after the last separator and leaves the part before it in
    // source. With no separator, it returns the whole text and empties source.
    EXPECT_EQ(splitAtLast(source, '/'), "file.log");
    EXPECT_EQ(source, "dir/sub");
    std::string plain = "file.log";
    EXPECT_EQ(splitAtLast(plain, '/'), "file.log");
    EXPECT_EQ(plain, "");
}

TEST(NumberTexts, FollowTheCLibraryRules) {
    // Parsing skips leading spaces, stops at the first non-digit and gives 0 for empty text.
    // "0x10" reads as 0, so the base is ten.
    EXPECT_EQ(toInt64("  -42abc"), -42);
    EXPECT_EQ(toInt64(""), 0);
    EXPECT_EQ(toUInt64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(toUInt64("12x3"), 12u);
    EXPECT_EQ(toLong("0x10"), 0);
    // Overflow clamps to DBL_MAX rather than giving infinity.
    EXPECT_EQ(toDouble("1e999"), DBL_MAX);
    EXPECT_EQ(toNarrow(toWide("plain ascii")), "plain ascii");
}

TEST(GlobMatch, QuestionMarkAndStar) {
    struct Case {
        std::string pattern, text;
        bool match;
    };
    // ? matches exactly one character and * any run including none; matching is case-sensitive.
    const Case cases[] = {
        {"*", "", true},           {"*.log", "a.log", true},   {"*.log", "a.log.gz", false},
        {"a?c", "abc", true},      {"a?c", "ac", false},       {"a*b*c", "axxbyyc", true},
        {"???:??", "+01:00", true}, {"+????*", "+0100x", true}, {"+????*", "+010", false},
        {"exact", "exact", true},  {"exact", "Exact", false},
    };
    for (const auto& c : cases) EXPECT_EQ(globMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(LineSizeSearcher, PiecesNoLongerThanTheMaximum) {
    std::string text = "(One of: first, second, third, fourth)";
    LineSizeSearcher ten(10);
    std::vector<std::string> pieces;
    bool separator = false;
    for (std::size_t start = 0; start < text.size();) {
        // search returns the end of the piece. When separator is set, that end sits on a line
        // break, which the loop steps over. With no break in range, pieces are cut at exactly ten
        // characters, as in "(One of: f".
        std::size_t end = ten.search(text, start, text.size() - start, separator);
        pieces.push_back(text.substr(start, end - start));
        start = separator ? end + 1 : end;
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"(One of: f", "irst, seco", "nd, third,", " fourth)"}));

    std::string lines = "ab\ncdef";
    EXPECT_EQ(ten.search(lines, 0, 3, separator), 3u) << "a count within the limit is one piece";
    EXPECT_FALSE(separator);
    LineSizeSearcher five(5);
    // With a limit of five, the line break at index 2 ends the piece and sets separator. With ten,
    // a count of 3 fits and is one piece even though it holds that break.
    EXPECT_EQ(five.search(lines, 0, lines.size(), separator), 2u);
    EXPECT_TRUE(separator);
    LineSizeSearcher unlimited(0);
    // A limit of 0 means no limit, and a count beyond the text stops at the text end.
    EXPECT_EQ(unlimited.search(lines, 0, 100, separator), lines.size());
    EXPECT_FALSE(separator);
    std::wstring wide = L"wide\ntext";
    EXPECT_EQ(five.search(wide, 0, wide.size(), separator), 4u);
}

TEST(PathExpansion, EnvironmentVariablesBetweenPercentSigns) {
    ::setenv("NEXLOR_TEST_ROOT", "/srv/nexlor", 1);
    ::unsetenv("NEXLOR_TEST_UNSET");
    // %NAME% becomes the variable's value and backslashes become slashes; an unset name and a
    // doubled %% stay as written.
    EXPECT_EQ(expandPath("%NEXLOR_TEST_ROOT%\\logs\\x.log"), "/srv/nexlor/logs/x.log");
    EXPECT_EQ(expandPath("%NEXLOR_TEST_UNSET%/x"), "%NEXLOR_TEST_UNSET%/x");
    EXPECT_EQ(expandPath("100%% sure"), "100%% sure");
    EXPECT_TRUE(isAbsolutePath("/a"));
    EXPECT_FALSE(isAbsolutePath("a/b"));
    // Slashes, colons and backslashes turn into underscores behind a "Global\" prefix; an empty
    // name stays empty.
    EXPECT_EQ(globalObjectName("tessaly/x:y\\z"), "Global\\tessaly_x_y_z");
    EXPECT_EQ(globalObjectName(""), "");
}
