// A date-time match object's expression read as a fixed form, so that the
// values of a log are taken apart without a regular-expression engine: a
// sequence of plain or escaped characters, digits (\d), small classes of
// plain characters and ranges ([AP], [0-9]), each with an optional count
// ({n}, {n,}, {n,m}, ?, *, +), and capture groups around them.
//
// Such a form matches a whole text left to right without going back, and
// takes the same groups as the expression does, when every atom whose count
// may vary is followed by an atom that must take at least one character and
// can take none of the characters the first one takes, or by the end of the
// text. An expression outside this (alternatives, ".", anchors, options,
// groups with a count, lazy counts, any other escape, an atom the next one
// could take over) gives no form; the regular expression then serves.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace Nexlor {

class DateTimeForm {
public:
    // Where a group was found: its first character and its length.
    using Span = std::pair<std::uint32_t, std::uint32_t>;

    static std::optional<DateTimeForm> compile(std::string_view expression);

    std::size_t groupCount() const { return groupCount_; }
    // True when the whole text matches; `groups` then holds the span of each
    // group, group 1 first.
    bool match(std::string_view text, std::vector<Span>& groups) const;

private:
    struct Step {
        enum Kind : std::uint8_t { Atom, Open, Close } kind = Atom;
        std::uint32_t group = 0; // Open and Close: the group's number
        std::bitset<256> accepts; // Atom: the characters it takes
        std::uint32_t least = 1, most = 1;
    };

    std::vector<Step> steps_;
    std::size_t groupCount_ = 0;
};

} // namespace Nexlor
