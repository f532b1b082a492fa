#include "MatchObject.h"

#include <stdexcept>

namespace Nexlor {

const std::string* MatchResult::find(const std::string& name) const {
    for (const auto& [key, value] : values)
        if (key == name) return &value;
    return nullptr;
}

MatchObject::MatchObject(int id, const std::string& expression, std::vector<std::string> keys)
    : id_(id), expression_(expression), literals_(expression), keys_(std::move(keys)) {
    try {
        regex_.assign(expression, boost::regex::perl);
    } catch (const std::exception& e) {
        NEXLOR_THROW(MatchObject_BadExpression, "@raw-parser.match-object.bad-expression{Bad regex: %};",
                     "\"" + expression + "\" (" + e.what() + ")");
    }
}

bool MatchObject::apply(std::string_view text, MatchResult& result) const {
    if (!literals_.mayMatch(text)) return false;
    // The group table is kept between calls, so a match allocates nothing for it.
    thread_local boost::match_results<std::string_view::const_iterator> groups;
    bool matched;
    try {
        matched = boost::regex_match(text.begin(), text.end(), groups, regex_);
    } catch (const std::runtime_error& e) {
        NEXLOR_THROW(Match_TooComplex,
                     "@raw-parser.match-object.too-complex{Expression \"%\" gave up on a line: %};", expression_,
                     e.what());
    }
    if (!matched) return false;
    result.id = id_;
    // The entries a result held before are written over, so that their
    // strings keep their storage from line to line; the rest are cut off.
    std::size_t used = 0;
    auto& values = result.values;
    for (std::size_t group = 1; group < groups.size(); ++group) {
        if (!groups[group].matched) continue;
        if (group <= keys_.size() && keys_[group - 1].empty()) continue; // a group the key list leaves unnamed
        if (used == values.size()) values.emplace_back();
        auto& [name, value] = values[used++];
        if (group <= keys_.size()) name.assign(keys_[group - 1]);
        else name = std::to_string(group);
        value.assign(groups[group].first, groups[group].second);
    }
    values.resize(used);
    return true;
}

bool MatchObject::matches(std::string_view text) const {
    if (!literals_.mayMatch(text)) return false;
    try {
        return boost::regex_match(text.begin(), text.end(), regex_);
    } catch (const std::runtime_error& e) {
        NEXLOR_THROW(Match_TooComplex,
                     "@raw-parser.match-object.too-complex{Expression \"%\" gave up on a line: %};", expression_,
                     e.what());
    }
}

} // namespace Nexlor
