// The literal texts a regular expression (Perl syntax) needs, in order, for a
// whole-text match: the runs of plain characters of its top-level sequence
// (and of groups inside it that are neither repeated nor alternatives). A text
// that lacks them in that order cannot match, so they serve as a cheap test
// before the expression itself. Anything the reader does not know for sure
// (options such as (?i), \Q, back references, character codes) gives no
// literals at all, and so does a group repeated more than once that repeats
// inside (the kind of expression that gives up on long texts, which is then
// still reported): the test then passes every text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Nexlor {

class RequiredLiterals {
public:
    RequiredLiterals() = default;
    explicit RequiredLiterals(std::string_view expression);

    const std::vector<std::string>& literals() const { return literals_; }
    // False only when the text cannot match the expression as a whole.
    bool mayMatch(std::string_view text) const;

private:
    std::vector<std::string> literals_;
};

} // namespace Nexlor
