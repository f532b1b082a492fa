/*
 * Compiles a narrow kind of regular expression into a flat list of steps and matches a text by
 * walking those steps once. compile reads atoms (a literal, \d or a bracket class, each as a set
 * of accepted bytes) with their count bounds. It turns each "(" and ")" into Open and Close steps
 * numbered in opening order, and returns nullopt for anything it cannot express. It then requires
 * each atom of varying count to be followed by an atom that needs a character the first cannot
 * take. match takes as many characters as each atom allows and records group spans.
 */
#include "DateTimeForm.h"

#include <limits>

namespace Nexlor {

namespace {

// Step::most holds this value when a count has no upper bound.
constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();
// Counts beyond this are left to the regular expression.
constexpr std::uint32_t kLargestCount = 1000;

// ASCII only: any escaped letter or digit other than d is refused in compile.
bool isAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::bitset<256> digits() {
    std::bitset<256> set;
    for (char c = '0'; c <= '9'; ++c) set.set(static_cast<unsigned char>(c));
    return set;
}

// A decimal count at `at`; false when there is none or it is too large.
bool readCount(std::string_view text, std::size_t& at, std::uint32_t& count) {
    std::size_t start = at;
    count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // The check runs after each digit, so "{1001}" is refused once the count reaches 1001, and
        // the count stays far below the uint32 limit.
        count = count * 10 + static_cast<std::uint32_t>(text[at] - '0');
        if (count > kLargestCount) return false;
        ++at;
    }
    return at > start;
}

// A class of plain characters and ranges after its "[", up to and over its "]".
bool readClass(std::string_view text, std::size_t& at, std::bitset<256>& set) {
    // A negated class, or one that opens with "]", is refused.
    if (at < text.size() && (text[at] == '^' || text[at] == ']')) return false;
    bool any = false;
    while (at < text.size() && text[at] != ']') {
        char c = text[at];
        if (c == '[') return false;
        if (c == '\\') {
            // Inside a class only \d is accepted, and it adds all ten digits; any other escape is
            // refused.
            if (at + 1 < text.size() && text[at + 1] == 'd') {
                set |= digits();
                at += 2;
                any = true;
                continue;
            }
            return false;
        }
        // A "-" between two characters makes a range, unless "]" comes right after it, where the
        // "-" is literal. "[a-]" takes 'a' and '-', and "[0-9]" takes ten bytes.
        if (at + 2 < text.size() && text[at + 1] == '-' && text[at + 2] != ']') {
            char last = text[at + 2];
            // A range that ends in an escape or a "[", or that runs backwards like "z-a", is
            // refused.
            if (last == '\\' || last == '[' || static_cast<unsigned char>(last) < static_cast<unsigned char>(c))
                return false;
            for (unsigned v = static_cast<unsigned char>(c); v <= static_cast<unsigned char>(last); ++v) set.set(v);
            at += 3;
        } else {
            set.set(static_cast<unsigned char>(c));
            ++at;
        }
        any = true;
    }
    // The class is refused when no "]" closes it.
    if (at >= text.size() || !any) return false;
    ++at; // the "]"
    return true;
}

} // namespace

std::optional<DateTimeForm> DateTimeForm::compile(std::string_view expression) {
    DateTimeForm form;
    std::vector<std::uint32_t> open;
    std::size_t at = 0;
    while (at < expression.size()) {
        char c = expression[at];
        Step step;
        if (c == '(') {
            // Only plain capturing groups are allowed; "(?" of any kind is refused.
            if (at + 1 < expression.size() && expression[at + 1] == '?') return std::nullopt;
            step.kind = Step::Open;
            // Groups are numbered 1, 2, ... in the order of their "(", as regular-expression
            // captures are.
            step.group = static_cast<std::uint32_t>(++form.groupCount_);
            open.push_back(step.group);
            form.steps_.push_back(step);
            ++at;
            continue;
        }
        if (c == ')') {
            if (open.empty()) return std::nullopt;
            step.kind = Step::Close;
            // Close takes the number of the innermost open group, so nested groups close in
            // reverse order.
            step.group = open.back();
            open.pop_back();
            form.steps_.push_back(step);
            ++at;
            // A group with a count repeats its captures: not a fixed form.
            if (at < expression.size() && (expression[at] == '?' || expression[at] == '*' || expression[at] == '+' ||
                                           expression[at] == '{'))
                return std::nullopt;
            continue;
        }
        if (c == '\\') {
            if (at + 1 >= expression.size()) return std::nullopt;
            char escaped = expression[at + 1];
            // \d accepts the ten digits, and an escaped ASCII non-alphanumeric such as "\." or
            // "\:" stands for itself. Escaped letters, digits and bytes from 0x80 up are refused.
            if (escaped == 'd') step.accepts = digits();
            else if (!isAlphanumeric(escaped) && static_cast<unsigned char>(escaped) < 0x80)
                step.accepts.set(static_cast<unsigned char>(escaped));
            else return std::nullopt;
            at += 2;
        } else if (c == '[') {
            ++at;
            if (!readClass(expression, at, step.accepts)) return std::nullopt;
        } else if (c == '.' || c == '^' || c == '$' || c == '|' || c == '?' || c == '*' || c == '+' || c == '{' ||
                   c == '}' || c == ']') {
            // Unescaped metacharacters have no place in a fixed form, and a quantifier here would
            // have no atom before it.
            return std::nullopt;
        } else {
            // Any other byte is taken literally, exactly once unless a count follows (least and
            // most both start at 1).
            step.accepts.set(static_cast<unsigned char>(c));
            ++at;
        }
        // The count of the atom.
        if (at < expression.size()) {
            char q = expression[at];
            // '?' gives 0 to 1, '*' gives 0 to unbounded and '+' gives 1 to unbounded.
            if (q == '?' || q == '*' || q == '+') {
                step.least = q == '+' ? 1 : 0;
                step.most = q == '?' ? 1 : kUnbounded;
                ++at;
            } else if (q == '{') {
                ++at;
                // "{3}" means exactly 3, "{2,}" means 2 or more and "{2,4}" means 2 to 4. A
                // missing lower count, or an upper count below the lower, is refused.
                if (!readCount(expression, at, step.least)) return std::nullopt;
                step.most = step.least;
                if (at < expression.size() && expression[at] == ',') {
                    ++at;
                    step.most = kUnbounded;
                    if (at < expression.size() && expression[at] != '}' && !readCount(expression, at, step.most))
                        return std::nullopt;
                }
                if (at >= expression.size() || expression[at] != '}' || step.most < step.least) return std::nullopt;
                ++at;
            }
            // Lazy and possessive counts are not fixed forms.
            if (at < expression.size() && (expression[at] == '?' || expression[at] == '+') &&
                (q == '?' || q == '*' || q == '+' || q == '{'))
                return std::nullopt;
        }
        form.steps_.push_back(step);
    }
    // A "(" left without its ")" is refused.
    if (!open.empty()) return std::nullopt;
    // Every atom whose count may vary must be followed by one that takes at
    // least a character and none of its characters (or by the end): then
    // taking as many as it can is the only way the text can match.
    for (std::size_t i = 0; i < form.steps_.size(); ++i) {
        const Step& step = form.steps_[i];
        if (step.kind != Step::Atom || step.least == step.most) continue;
        for (std::size_t j = i + 1; j < form.steps_.size(); ++j) {
            const Step& next = form.steps_[j];
            // Group markers between two atoms are skipped, so "(\d+)(:)" is checked as \d+
            // followed by ':'.
            if (next.kind != Step::Atom) continue;
            // Only the first later atom is checked. If it may be absent, or shares a byte with
            // this atom, greedy taking could use up characters it needs, as in "\d+\d{2}". With no
            // later atom, the loop ends and the atom runs to the end of the text.
            if (next.least == 0 || (next.accepts & step.accepts).any()) return std::nullopt;
            break;
        }
    }
    return form;
}

bool DateTimeForm::match(std::string_view text, std::vector<Span>& groups) const {
    // The vector is sized to the group count first, so group k sits at index k - 1.
    groups.assign(groupCount_, Span{0, 0});
    std::size_t at = 0;
    for (const Step& step : steps_) {
        switch (step.kind) {
        case Step::Open: groups[step.group - 1].first = static_cast<std::uint32_t>(at); break;
        case Step::Close:
            // The length is the distance from the position noted at the group's Open.
            groups[step.group - 1].second = static_cast<std::uint32_t>(at) - groups[step.group - 1].first;
            break;
        case Step::Atom: {
            std::uint32_t count = 0;
            // Taking is greedy with no going back. It stops at most, at the end of the text, or at
            // the first byte outside the set. For "(\d+)-(\d{2})" on "123-45", group 1 is {0, 3}
            // and group 2 is {4, 2}.
            while (count < step.most && at < text.size() && step.accepts[static_cast<unsigned char>(text[at])]) {
                ++at;
                ++count;
            }
            if (count < step.least) return false;
            break;
        }
        }
    }
    // Characters left over after the last step mean the text is not matched as a whole.
    return at == text.size();
}

} // namespace Nexlor
