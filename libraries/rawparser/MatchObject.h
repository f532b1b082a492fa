// A match object: a regular expression (Perl syntax) with the names of its
// capture groups. It matches a text only when the expression matches the
// whole text; the result names group 1 by the first key, group 2 by the
// second, and groups beyond the key list by their number ("4", "5", ...).
// A group that took no part in the match, or whose key is empty, gives no value.
// A text that lacks the literal parts the expression needs is refused before
// the expression runs.
//
// Two engines serve one expression. Boost.Regex (Perl syntax) decides which
// expressions are valid and is the reference for what they mean. An
// expression within the syntax both read alike (see CommonSyntax.h) also runs
// on PCRE2 with its just-in-time compiler, with the options that give Boost's
// reading (whole text, "." takes line breaks, "^" and "$" at every line), and
// that is the engine used: many times faster, the same values. Other
// expressions run on Boost alone. A text on which PCRE2 stops at one of its
// limits is handed to Boost, whose answer, or whose giving up, is final; a
// text Boost alone would give up on gets PCRE2's answer when PCRE2 finds one.
#pragma once

#include "Exception.h"
#include "RequiredLiterals.h"

#include <boost/regex.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace Nexlor {

struct MatchThreadState;

// What one successful application gave: the object's id and the captured
// values by name, in group order.
struct MatchResult {
    int id = 0;
    std::vector<std::pair<std::string, std::string>> values;

    // The value captured under a name, or null.
    const std::string* find(const std::string& name) const;
};

class MatchObject {
public:
    NEXLOR_EXCEPTION(MatchObject_BadExpression);
    // The expression gave up on a text (excessive backtracking or recursion).
    NEXLOR_EXCEPTION(Match_TooComplex);

    MatchObject(int id, const std::string& expression, std::vector<std::string> keys);

    int id() const { return id_; }
    const std::string& expression() const { return expression_; }
    const std::vector<std::string>& keys() const { return keys_; }
    // The capture groups of the expression.
    std::size_t groupCount() const { return regex_.mark_count(); }
    // The literals a text must hold, in order, to match.
    const RequiredLiterals& requiredLiterals() const { return literals_; }

    // True when the whole text matches; `result` then holds the values.
    bool apply(std::string_view text, MatchResult& result) const;
    // True when the whole text matches.
    bool matches(std::string_view text) const;

private:
    int id_;
    std::string expression_;
    boost::regex regex_;
    // The PCRE2 form, null when the expression is outside the common syntax.
    std::shared_ptr<const pcre2_real_code_8> fast_;
    std::size_t groupCount_ = 0;
    RequiredLiterals literals_;
    std::vector<std::string> keys_;

    // Runs the expression on the whole text with the thread's match state
    // (null once the thread's end has taken it): 1 for a match, 0 for none,
    // -1 when PCRE2 cannot answer (Boost must). After a match the group
    // offsets are in the state's match data.
    int runFast(std::string_view text, MatchThreadState* state) const;
    [[noreturn]] void gaveUp(const std::exception& e) const;
};

} // namespace Nexlor
