// A match object: a regular expression (Perl syntax) with the names of its
// capture groups. It matches a text only when the expression matches the
// whole text; the result names group 1 by the first key, group 2 by the
// second, and groups beyond the key list by their number ("4", "5", ...).
// A group that took no part in the match, or whose key is empty, gives no value.
// A text that lacks the literal parts the expression needs is refused before
// the expression runs.
#pragma once

#include "Exception.h"
#include "RequiredLiterals.h"

#include <boost/regex.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Nexlor {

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

    // True when the whole text matches; `result` then holds the values.
    bool apply(std::string_view text, MatchResult& result) const;
    // True when the whole text matches.
    bool matches(std::string_view text) const;

private:
    int id_;
    std::string expression_;
    boost::regex regex_;
    RequiredLiterals literals_;
    std::vector<std::string> keys_;
};

} // namespace Nexlor
