#include "MatchObject.h"

#include "CommonSyntax.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace Nexlor {

namespace {

// The options that give PCRE2 Boost's reading of a Perl expression matched
// against a whole text: anchored at both ends, "." takes line breaks, "^" and
// "$" hold at every line break Boost knows.
constexpr std::uint32_t kCompileOptions = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOTALL | PCRE2_MULTILINE;

std::shared_ptr<const pcre2_code> compileFast(const std::string& expression) {
    if (!CommonSyntax::covers(expression)) return nullptr;
    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) return nullptr;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                     kCompileOptions, &error, &offset, context.get());
    if (!code) return nullptr;
    // Without the just-in-time code PCRE2's interpreter still answers; slower, the same.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return std::shared_ptr<const pcre2_code>(code, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
}

// What a thread needs to run PCRE2: the group offsets (grown to the largest
// expression met) and a stack for the just-in-time code larger than the default.
struct FastState {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;

    FastState() {
        stack = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
        context = pcre2_match_context_create(nullptr);
        if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~FastState() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
    FastState(const FastState&) = delete;
    FastState& operator=(const FastState&) = delete;

    bool reserve(std::uint32_t needed) {
        if (data && pairs >= needed) return true;
        pcre2_match_data_free(data);
        data = pcre2_match_data_create(needed, nullptr);
        pairs = data ? needed : 0;
        return data != nullptr;
    }
};

FastState& fastState() {
    thread_local FastState state;
    return state;
}

} // namespace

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
    fast_ = compileFast(expression);
    if (fast_) {
        std::uint32_t count = 0;
        pcre2_pattern_info(fast_.get(), PCRE2_INFO_CAPTURECOUNT, &count);
        // Both engines must number the groups alike, or Boost serves alone.
        if (count == regex_.mark_count()) groupCount_ = count;
        else fast_.reset();
    }
}

int MatchObject::runFast(std::string_view text) const {
    if (!fast_) return -1;
    FastState& state = fastState();
    if (!state.reserve(static_cast<std::uint32_t>(groupCount_) + 1)) return -1;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = pcre2_match(fast_.get(), subject, text.size(), 0, 0, state.data, state.context);
    if (rc >= 0) return 1;
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    return -1; // a limit (backtracking, depth, stack, memory): Boost decides
}

void MatchObject::gaveUp(const std::exception& e) const {
    NEXLOR_THROW(Match_TooComplex, "@raw-parser.match-object.too-complex{Expression \"%\" gave up on a line: %};",
                 expression_, e.what());
}

bool MatchObject::apply(std::string_view text, MatchResult& result) const {
    if (!literals_.mayMatch(text)) return false;
    // Where each group begins and ends, as offsets into the text; npos for a
    // group that took no part in the match.
    thread_local std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.clear();
    int fast = runFast(text);
    if (fast == 0) return false;
    if (fast == 1) {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(fastState().data);
        for (std::size_t group = 1; group <= groupCount_; ++group)
            spans.emplace_back(offsets[2 * group], offsets[2 * group + 1]);
    } else {
        // The group table is kept between calls, so a match allocates nothing for it.
        thread_local boost::match_results<std::string_view::const_iterator> groups;
        bool matched;
        try {
            matched = boost::regex_match(text.begin(), text.end(), groups, regex_);
        } catch (const std::runtime_error& e) {
            gaveUp(e);
        }
        if (!matched) return false;
        for (std::size_t group = 1; group < groups.size(); ++group) {
            if (!groups[group].matched) spans.emplace_back(std::string_view::npos, std::string_view::npos);
            else
                spans.emplace_back(groups[group].first - text.begin(), groups[group].second - text.begin());
        }
    }
    result.id = id_;
    // The entries a result held before are written over, so that their
    // strings keep their storage from line to line; the rest are cut off.
    std::size_t used = 0;
    auto& values = result.values;
    for (std::size_t group = 1; group <= spans.size(); ++group) {
        const auto [first, last] = spans[group - 1];
        if (first == std::string_view::npos) continue;
        if (group <= keys_.size() && keys_[group - 1].empty()) continue; // a group the key list leaves unnamed
        if (used == values.size()) values.emplace_back();
        auto& [name, value] = values[used++];
        if (group <= keys_.size()) name.assign(keys_[group - 1]);
        else name = std::to_string(group);
        value.assign(text.data() + first, last - first);
    }
    values.resize(used);
    return true;
}

bool MatchObject::matches(std::string_view text) const {
    if (!literals_.mayMatch(text)) return false;
    int fast = runFast(text);
    if (fast >= 0) return fast == 1;
    try {
        return boost::regex_match(text.begin(), text.end(), regex_);
    } catch (const std::runtime_error& e) {
        gaveUp(e);
    }
}

} // namespace Nexlor
