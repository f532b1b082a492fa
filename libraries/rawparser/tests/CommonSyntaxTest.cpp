/*
 * Checks CommonSyntax::covers against a table of expressions, each paired with the answer it must
 * give. The accepted cases include line expressions of the kind the samples use, named groups,
 * escapes, counted repeats and the empty expression. The refused cases cover anchors away from the
 * ends, repeats of what may match nothing, stacked quantifiers, malformed counts, back-references,
 * look-arounds, inline flags, POSIX classes and unbalanced parentheses.
 */
#include "CommonSyntax.h"

#include <gtest/gtest.h>

using namespace Nexlor;

TEST(CommonSyntax, TellsWhatBothEnginesReadAlike) {
    struct Case {
        const char* expression;
        bool covered;
    };
    for (const auto& c : {
             // Line expressions of the kind the samples use.
             Case{R"(((?:\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d(?: [AP]M)?) (logon) +([^/\s]+)/(\S+))", true},
             Case{R"(\s*Product:\s+(.+?)\s*)", true},
             Case{R"(-{3} END (\w+) -{3})", true},
             Case{R"(^(?<user>\w+)\.\x41 \bx$)", true},
             Case{R"((a|b)+c{2,}d{0,3}?)", true},
             Case{"", true},
             // "^" and "$" only at the ends.
             Case{"a^b", false},
             Case{"(a$)", false},
             // Repeating what can match nothing, stacked and possessive quantifiers.
             Case{"(a?|b)*", false},
             Case{"(?:a|)+", false},
             Case{"(a{0,2})?", false},
             Case{R"(\b*)", false},
             Case{"a**", false},
             Case{"a++", false},
             Case{"a?+", false},
             Case{"*a", false},
             Case{"a{,2}", false},
             Case{"a{2", false},
             // Read otherwise, or not by both.
             Case{R"(\<a\>)", false},
             Case{R"(\`a\')", false},
             Case{R"(\la)", false},
             Case{R"(\Ba)", false},
             Case{R"((a)\1)", false},
             Case{"(?i)a", false},
             Case{"(?=a)a", false},
             Case{"(?>a)", false},
             Case{"(*ACCEPT)a", false},
             Case{"[[:alpha:]]", false},
             Case{"[]a]", false},
             Case{R"([\b])", false},
             Case{R"(\Qa\E)", false},
             Case{"(a", false},
             Case{"a)", false},
         }) {
        // Each expression is streamed with its check, so a failure names the exact case.
        EXPECT_EQ(CommonSyntax::covers(c.expression), c.covered) << c.expression;
    }
}
