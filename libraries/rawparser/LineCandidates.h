// Which objects of a list of match objects may match a line, found in one
// pass over the line. Each object's longest required literal (see
// RequiredLiterals.h) is looked for in the same pass, by one automaton over
// all of them; an object whose literal the line lacks cannot match the line
// and need not be tried. An object without literals is always a candidate,
// and so is every object of a list of fewer than three with literals.
#pragma once

#include "MatchObject.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Nexlor {

class LineCandidates {
public:
    LineCandidates() = default;
    explicit LineCandidates(const std::vector<MatchObject>& objects);

    // Whether object `index` of the list may match the last line given to scan().
    bool mayMatch(std::size_t index) const { return index >= kMostObjects || ((found_ >> index) & 1) != 0; }
    // Looks for the literals in the line.
    void scan(std::string_view line);

private:
    // Objects beyond this many are always tried.
    static constexpr std::size_t kMostObjects = 64;
    // Lists of fewer objects with literals are tried object by object.
    static constexpr std::ptrdiff_t kFewestObjects = 3;
    using State = std::uint32_t;
    // The automaton: the next state for each state and byte, and the objects
    // whose literal ends in each state.
    std::vector<std::array<State, 256>> next_;
    std::vector<std::uint64_t> ends_;
    std::uint64_t always_ = ~std::uint64_t{0};
    std::uint64_t wanted_ = 0;
    std::uint64_t found_ = ~std::uint64_t{0};
};

} // namespace Nexlor
