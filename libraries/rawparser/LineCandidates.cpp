#include "LineCandidates.h"

#include <algorithm>
#include <deque>

namespace Nexlor {

LineCandidates::LineCandidates(const std::vector<MatchObject>& objects) {
    always_ = 0;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < objects.size() && i < kMostObjects; ++i) {
        const auto& literals = objects[i].requiredLiterals().literals();
        auto longest = std::max_element(literals.begin(), literals.end(),
                                        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        if (longest == literals.end() || longest->empty()) {
            always_ |= std::uint64_t{1} << i;
            keys.emplace_back();
        } else {
            keys.push_back(*longest);
        }
    }
    // Objects past the first kMostObjects are tried whatever the line holds (see mayMatch).
    // With few objects to pass over, a pass over the line costs more than it saves.
    if (std::count_if(keys.begin(), keys.end(), [](const std::string& key) { return !key.empty(); }) < kFewestObjects) {
        always_ = ~std::uint64_t{0};
        return;
    }
    // The trie of the literals, then its links of the longest proper suffix
    // that is also in the trie, folded into the next-state table.
    next_.push_back({});
    ends_.push_back(0);
    std::vector<std::array<bool, 256>> has(1);
    has[0].fill(false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) continue;
        wanted_ |= std::uint64_t{1} << i;
        State state = 0;
        for (char c : keys[i]) {
            auto byte = static_cast<unsigned char>(c);
            if (!has[state][byte]) {
                has[state][byte] = true;
                next_[state][byte] = static_cast<State>(next_.size());
                next_.push_back({});
                ends_.push_back(0);
                has.emplace_back();
                has.back().fill(false);
            }
            state = next_[state][byte];
        }
        ends_[state] |= std::uint64_t{1} << i;
    }
    std::vector<State> link(next_.size(), 0);
    std::deque<State> queue;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (has[0][byte]) queue.push_back(next_[0][byte]);
        else next_[0][byte] = 0;
    }
    while (!queue.empty()) {
        State state = queue.front();
        queue.pop_front();
        ends_[state] |= ends_[link[state]];
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (has[state][byte]) {
                State child = next_[state][byte];
                link[child] = next_[link[state]][byte];
                queue.push_back(child);
            } else {
                next_[state][byte] = next_[link[state]][byte];
            }
        }
    }
}

void LineCandidates::scan(std::string_view line) {
    if (next_.empty()) return; // no list: every object is tried
    std::uint64_t found = 0;
    State state = 0;
    for (char c : line) {
        state = next_[state][static_cast<unsigned char>(c)];
        found |= ends_[state];
        if (found == wanted_) break;
    }
    found_ = found | always_;
}

} // namespace Nexlor
