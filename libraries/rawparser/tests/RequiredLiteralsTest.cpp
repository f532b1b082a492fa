#include "MatchObject.h"
#include "RequiredLiterals.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <string>
#include <vector>

using namespace Nexlor;

TEST(RequiredLiterals, AreTheFixedRunsOfTheSequence) {
    struct Case {
        const char* expression;
        std::vector<std::string> literals;
    };
    const std::vector<Case> cases = {
        {R"(-{3} END (\w+) -{3})", {" END ", " "}},
        {R"(\s*Feature:\s+(\S+)\s+Version:\s+(\S+)\s*)", {"Feature:", "Version:"}},
        // Groups that are neither repeated nor alternatives are part of the sequence.
        {R"((\S+) (logon) +v(\d+))", {" logon", "v"}},
        {R"(a(?:bc(d))e)", {"abcde"}},
        // A repeated character, group or class ends the run before it.
        {R"(ab*c)", {"a", "c"}},
        {R"(x(ab)?y)", {"x", "y"}},
        {R"(x(a|b)y)", {"x", "y"}},
        {R"(x[)|(]y)", {"x", "y"}},
        {R"(a.b^c$d)", {"a", "b", "c", "d"}},
        {R"(a\.b\-c\d)", {"a.b-c"}},
        {R"(a(?=b)b)", {"a", "b"}},
        {R"(a{2,}b{1}c)", {"c"}},
        // Alternatives at the top, and anything not read for sure, give none.
        {R"(abc|abd)", {}},
        {R"((?i)abc)", {}},
        {R"((?x)a b c)", {}},
        {R"(\Qa.b\E)", {}},
        {R"(\x41bc)", {}},
        {R"((a)\1b)", {}},
        {R"((?<name>a)b)", {}},
        {R"(a{x}b)", {}},
        // Groups repeated more than once that repeat inside are left to give up.
        {R"((a+)+b)", {}},
        {R"(((?:a+)+)b)", {}},
        {R"(x(?: held=(\d+))?y)", {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RequiredLiterals(c.expression).literals(), c.literals) << c.expression;
}

TEST(RequiredLiterals, RefuseOnlyTextsTheExpressionCannotMatch) {
    struct Case {
        const char* expression;
        std::vector<const char*> texts;
    };
    const std::vector<Case> cases = {
        {R"(-{3} END (\w+) -{3})", {"--- END OK ---", "--- END  ---", "-- END OK ---", "--- end OK ---", " END  "}},
        {R"(x(ab)?y)", {"xy", "xaby", "xay", "yx"}},
        {R"(a(?:bc(d))e)", {"abcde", "abcd", "abde"}},
        {R"(ab*c)", {"ac", "abbbc", "a c", "ca"}},
        {R"(a\.b\-c\d)", {"a.b-c1", "a.b-c", "axb-c1"}},
        {R"(\s*Licenses:\s+(\d+)\s*)", {"  Licenses: 1", "Licenses:1", "  licenses: 1", "Licenses: 1 Licenses: 2"}},
        {R"((\S+) (logon) +v(\d+))", {"t logon   v5", "t logoff v5", "t logon v", "logon v5"}},
        // The order of the runs counts; one text may not serve two of them.
        {R"(ab.ab)", {"abxab", "ab", "abab"}},
        // Zero-width tests written with a sign: word and text bounds.
        {R"(user \<alice\>)", {"user alice", "user <alice>"}},
        {R"(abc\')", {"abc", "abc'"}},
        {R"(\`abc)", {"abc", "`abc"}},
        // What changes how a group that is passed over ends: the option x, verbs.
        {"(?:(?x)#)?#(\nab)?cd", {"cd", "#cd"}},
        {R"((?:(*ACCEPT))?abc)", {"", "abc"}},
        {R"(a(?:(*ACCEPT))?bc)", {"a", "abc"}},
    };
    for (const auto& c : cases) {
        boost::regex regex(c.expression, boost::regex::perl);
        RequiredLiterals literals(c.expression);
        for (const char* text : c.texts) {
            bool matches = boost::regex_match(std::string(text), regex);
            // A refused text is never one that matches; texts that lack a run are refused.
            if (matches) {
                EXPECT_TRUE(literals.mayMatch(text)) << c.expression << " on \"" << text << "\"";
            }
            bool hasRuns = true;
            std::size_t from = 0;
            for (const auto& literal : literals.literals()) {
                std::size_t found = std::string(text).find(literal, from);
                if (found == std::string::npos) hasRuns = false;
                else from = found + literal.size();
            }
            EXPECT_EQ(literals.mayMatch(text), hasRuns) << c.expression << " on \"" << text << "\"";
        }
    }
}

TEST(RequiredLiterals, SampleExpressionsMatchAsBefore) {
    // The line expressions of the sample match-objects files on lines of both layouts.
    const std::vector<std::string> expressions = {
        R"(((?:\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d(?: [AP]M)?) (logon) +([^/\s]+)/(\S+) v(\S+) ([^@\s]+)@(\S+) auth=(\w+) count=(\d+)\s*)",
        R"(((?:\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d(?: [AP]M)?) (logoff|timeout) +([^/\s]+)/(\S+) v(\S+) ([^@\s]+)@(\S+) auth=(\w+)(?: held=(\d+:\d\d:\d\d))?(?: since=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))?\s*)",
        R"(\S+ \S+(?: [AP]M)? (?:logoff|timeout) .*)",
        R"(-{3} USAGE (\d+) -{3})",
        R"(\s*Product:\s+(.+?)\s*)",
        R"(\s*User:\s+([^@\s]+)@(\S+)\s*)",
        R"(\s*Checkout:\s+(.+?)\s*)",
        R"(\s*Duration:\s+(\S+)\s*)",
        R"(-{3} END \w+ -{3})",
    };
    const std::vector<std::string> lines = {
        "2011-03-27 08:15:02 logon  Modeler/solid_core v5.2 alice@ws-014 auth=7F3A21 count=1",
        "03/27/2011 01:05:33 PM logon  Modeler/mesh_pro v5.2 frank@ws-061 auth=F00D01 count=1",
        "2011-03-27 10:30:00 logoff Viewer/view_basic v2.0 dave@ws-040 auth=D4D4D4 held=00:45:00",
        "2011-03-27 11:12:09 timeout Modeler/solid_core v5.2 erin@ws-050 auth=E1E1E1 since=2011-03-27 07:00:00",
        "2011-03-27 08:59:58 denied Modeler/mesh_pro v5.2 henry@ws-080 reason=no-license",
        "--- USAGE 0001 ---",
        "  Product:  Modeler",
        "  User:     alice@ws-014",
        "  Checkout: 27-Mar-2011 08:31:10",
        "  Duration: 01:25:15",
        "--- END BORROWED ---",
        "",
    };
    for (const auto& expression : expressions) {
        boost::regex regex(expression, boost::regex::perl);
        MatchObject object(1, expression, {});
        for (const auto& line : lines)
            EXPECT_EQ(object.matches(line), boost::regex_match(line, regex)) << expression << " on \"" << line << "\"";
    }
}
