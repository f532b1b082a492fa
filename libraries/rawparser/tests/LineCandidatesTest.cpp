/*
 * Tests that LineCandidates, built once over a list of MatchObjects, marks after each scan() which
 * objects may match the line, checked through mayMatch(i). The first test compares every object on
 * fixed and random lines against an expectation computed here: the object stays a candidate when
 * it has no required literal or when its longest literal occurs in the line. Every object a scan
 * passes over is then run through MatchObject::apply to confirm it really fails. The second test
 * shows that a list of two objects keeps every object a candidate whatever the line.
 */
#include "LineCandidates.h"
#include "MatchObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Nexlor;

// An object is passed over exactly when the line lacks its longest required
// literal (literals that overlap, share beginnings or lie inside one another
// included), and objects without literals are always tried.
TEST(LineCandidates, PassOverOnlyObjectsWhoseLiteralTheLineLacks) {
    // Ten expressions make the list long enough for objects to be passed over, as the final check
    // demands; the "ab(abab)c", "xbab" and "bab" ones give literals that overlap and nest.
    const std::vector<std::string> expressions = {
        R"(-{3} USAGE (\d+) -{3})", R"(\s*Feature:\s+(\S+)\s+Version:\s+(\S+)\s*)", R"(\s*Product:\s+(.+?)\s*)",
        R"(\s*User:\s+([^@\s]+)@(\S+)\s*)", R"(\s*Use:\s+(\S+))", R"((\S+) (\S+))", R"(ab(abab)c)", R"(xbab(.*))", R"((\d*)bab(\d*))",
        R"(\s*Licenses:\s+(\d+)\s*)"};
    std::vector<MatchObject> objects;
    for (std::size_t i = 0; i < expressions.size(); ++i) objects.emplace_back(static_cast<int>(i + 1), expressions[i], std::vector<std::string>{});
    LineCandidates candidates(objects);
    // The expected key for an object is its longest required literal; on equal lengths the first
    // one found is kept, since only a strictly longer one replaces it, and it is empty when there
    // is none.
    auto longest = [&](std::size_t i) {
        const auto& literals = objects[i].requiredLiterals().literals();
        std::string best;
        for (const auto& literal : literals)
            if (literal.size() > best.size()) best = literal;
        return best;
    };
    std::vector<std::string> lines = {"--- USAGE 12 ---", "  Feature:  solid_core  Version: 5.2", "  User: a@b",
                                      "  Use: x", "xbabab", "abababc", "", "Licenses: 1 Product: p User: u"};
    // A fixed seed keeps the 2000 generated lines the same on every run, so a failing line can be
    // reproduced.
    std::mt19937 random(3);
    const std::vector<std::string> pieces = {"User:", "Use", "r:", " ", "ab", "x", "Feature:", "Version:", "-",
                                             " USAGE ", "Licenses:", "Product:", "b", "c"};
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        // Zero to seven pieces per line, so empty lines occur; the pieces are fragments of the
        // literals, which gives near misses such as "Use" against "User:".
        for (std::size_t n = random() % 8; n > 0; --n) line += pieces[random() % pieces.size()];
        lines.push_back(line);
    }
    std::size_t passedOver = 0;
    for (const auto& line : lines) {
        candidates.scan(line);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            std::string literal = longest(i);
            // An object with no literal must stay a candidate on every line.
            bool expected = literal.empty() || line.find(literal) != std::string::npos;
            ASSERT_EQ(candidates.mayMatch(i), expected) << "object " << i + 1 << " line \"" << line << '"';
            if (!expected) {
                ++passedOver;
                MatchResult result;
                // Passing an object over must never lose a line it would match.
                EXPECT_FALSE(objects[i].apply(line, result)) << line;
            }
        }
    }
    // Without this, a scan that passed nothing over would satisfy every check above.
    EXPECT_GT(passedOver, 0u);
}

// Lists too short to gain from the pass try every object.
TEST(LineCandidates, ShortListsTryEveryObject) {
    std::vector<MatchObject> objects;
    objects.emplace_back(1, "logon (\\S+)", std::vector<std::string>{});
    objects.emplace_back(2, "logoff (\\S+)", std::vector<std::string>{});
    LineCandidates candidates(objects);
    candidates.scan("nothing here");
    EXPECT_TRUE(candidates.mayMatch(0));
    EXPECT_TRUE(candidates.mayMatch(1));
}
