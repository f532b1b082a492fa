#include "NearestName.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Nexlor {

namespace {

// Edits between two names, case and '_' against '-' counted as the same letter.
std::size_t distance(const std::string& a, const std::string& b) {
    auto same = [](char x, char y) {
        auto fold = [](char c) { return c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
        return fold(x) == fold(y);
    };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string nearestName(const std::string& name, const std::set<std::string>& known) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const auto& candidate : known) {
        std::size_t d = distance(name, candidate);
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Close enough to be a slip: a third of the name, at least two letters.
    std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    return !best.empty() && bestDistance <= limit ? best : std::string();
}

} // namespace Nexlor
