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

// Set when the thread's match state is gone (a match from a destructor run at
// the thread's end): Boost then answers alone.
thread_local bool matchStateGone = false;

} // namespace

// What a thread keeps from match to match: PCRE2's group offsets (grown to
// the largest expression met), a stack for its just-in-time code larger than
// the default, and Boost's group table, so that a match allocates nothing.
struct MatchThreadState {
    boost::match_results<std::string_view::const_iterator> groups;
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;

    MatchThreadState() {
        stack = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
        context = pcre2_match_context_create(nullptr);
        if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~MatchThreadState();
    MatchThreadState(const MatchThreadState&) = delete;
    MatchThreadState& operator=(const MatchThreadState&) = delete;

    bool reserve(std::uint32_t needed) {
        if (data && pairs >= needed) return true;
        pcre2_match_data_free(data);
        data = pcre2_match_data_create(needed, nullptr);
        pairs = data ? needed : 0;
        return data != nullptr;
    }
};

MatchThreadState::~MatchThreadState() {
    matchStateGone = true;
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
}

namespace {

MatchThreadState* matchThreadState() {
    if (matchStateGone) return nullptr;
    thread_local MatchThreadState state;
    return &state;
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

int MatchObject::runFast(std::string_view text, MatchThreadState* state) const {
    if (!fast_ || !state || !state->reserve(static_cast<std::uint32_t>(groupCount_) + 1)) return -1;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = pcre2_match(fast_.get(), subject, text.size(), 0, 0, state->data, state->context);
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
    // The entries a result held before are written over, so that their
    // strings keep their storage from line to line; the rest are cut off.
    // Nothing is written before the match is known.
    std::size_t used = 0;
    auto& values = result.values;
    auto store = [&](std::size_t group, std::size_t first, std::size_t last) {
        if (group <= keys_.size() && keys_[group - 1].empty()) return; // a group the key list leaves unnamed
        if (used == values.size()) values.emplace_back();
        auto& [name, value] = values[used++];
        if (group <= keys_.size()) name.assign(keys_[group - 1]);
        else name = std::to_string(group);
        value.assign(text.data() + first, last - first);
    };
    MatchThreadState* state = matchThreadState();
    int fast = runFast(text, state);
    if (fast == 0) return false;
    if (fast == 1) {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(state->data);
        for (std::size_t group = 1; group <= groupCount_; ++group)
            if (offsets[2 * group] != PCRE2_UNSET) store(group, offsets[2 * group], offsets[2 * group + 1]);
    } else {
        boost::match_results<std::string_view::const_iterator> ownGroups;
        auto& groups = state ? state->groups : ownGroups;
        bool matched;
        try {
            matched = boost::regex_match(text.begin(), text.end(), groups, regex_);
        } catch (const std::runtime_error& e) {
            gaveUp(e);
        }
        if (!matched) return false;
        for (std::size_t group = 1; group < groups.size(); ++group)
            if (groups[group].matched)
                store(group, groups[group].first - text.begin(), groups[group].second - text.begin());
    }
    result.id = id_;
    values.resize(used);
    return true;
}

bool MatchObject::matches(std::string_view text) const {
    if (!literals_.mayMatch(text)) return false;
    int fast = runFast(text, matchThreadState());
    if (fast >= 0) return fast == 1;
    try {
        return boost::regex_match(text.begin(), text.end(), regex_);
    } catch (const std::runtime_error& e) {
        gaveUp(e);
    }
}

} // namespace Nexlor
