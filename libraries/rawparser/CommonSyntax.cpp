/*
 * Decides, in one left-to-right pass with no going back, whether a regular expression keeps to the
 * syntax named in the header. Reader keeps a stack of groups with the whole expression at the
 * bottom. Each accepted item calls added to record whether it can match nothing and whether a
 * quantifier may follow it. quantifier uses these records to refuse repeating anything that can
 * match nothing, such as "(a?)*" or "\b+". covers builds a fresh Reader for each call.
 */
#include "CommonSyntax.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace Nexlor::CommonSyntax {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching the ctype functions as negative
// values, which they do not accept.
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

class Reader {
public:
    explicit Reader(std::string_view expression) : text_(expression) {}

    // The outermost group is pushed first, and a false from any item ends the check at once. A
    // size of 1 at the end means every "(" found its ")".
    bool covers() {
        groups_.push_back({});
        while (at_ < text_.size())
            if (!item()) return false;
        return groups_.size() == 1;
    }

private:
    // What is known of the group being read: whether its current alternative
    // can so far match nothing, and whether an earlier alternative can.
    struct Group {
        bool alternativeEmpty = true;
        bool someAlternativeEmpty = false;
    };

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Group> groups_;
    bool quantifiable_ = false; // the last item takes a quantifier
    // Whether the last item can match nothing; a quantifier on such an item is refused.
    bool lastMatchesEmpty_ = false;
    bool emptyBeforeLast_ = true; // the alternative could match nothing before the last item

    // Lookahead past the end gives '\0', which none of the checks below accepts, so callers need
    // no bounds test of their own.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    // The alternative's emptiness before the item is saved so that a quantifier can recompute it
    // later. For "a*": before "a" the alternative is empty, after "a" it is not, and "*" then
    // restores it to empty.
    void added(bool matchesEmpty, bool quantifiable) {
        emptyBeforeLast_ = groups_.back().alternativeEmpty;
        groups_.back().alternativeEmpty = emptyBeforeLast_ && matchesEmpty;
        lastMatchesEmpty_ = matchesEmpty;
        quantifiable_ = quantifiable;
    }

    // The length of an escape read alike, at a backslash; 0 if there is none.
    std::size_t escape(std::size_t at, bool inClass) const {
        // c is '\0' when the backslash is the last character, and no escape accepts that.
        char c = at + 1 < text_.size() ? text_[at + 1] : '\0';
        if (c == '\0') return 0;
        if (std::strchr("dDwWsStnrfe", c)) return 2;
        // \b is a word bound outside a class but is refused inside one.
        if (c == 'b') return inClass ? 0 : 2;
        // \x takes 4 characters only when two hex digits follow it; otherwise it is refused.
        if (c == 'x') return at + 3 < text_.size() && hex(text_[at + 2]) && hex(text_[at + 3]) ? 4 : 0;
        // Escaped punctuation stands for itself. Any other letter or digit escape, such as a back
        // reference, falls through to 0.
        if (std::strchr(".*+?()[]{}|^$/-:#@!%&=~,;\" _", c)) return 2;
        return 0;
    }

    bool item() {
        char c = peek();
        switch (c) {
        case '\\': {
            std::size_t length = escape(at_, false);
            if (length == 0) return false;
            // \b matches nothing and takes no quantifier; every other escape matches one
            // character.
            bool bound = peek(1) == 'b';
            at_ += length;
            added(bound, !bound);
            return true;
        }
        case '[': return characterClass();
        case '(': return openGroup();
        case ')': {
            // When only the outermost group is left, this ")" closes nothing.
            if (groups_.size() < 2) return false;
            Group group = groups_.back();
            groups_.pop_back();
            ++at_;
            // The group can match nothing when its last alternative or any earlier one can. "(a|)"
            // is such a group, because its second alternative is empty.
            added(group.alternativeEmpty || group.someAlternativeEmpty, true);
            return true;
        }
        case '|':
            // The finished alternative is folded into someAlternativeEmpty and a new, empty one
            // starts. A quantifier right after the bar is refused.
            groups_.back().someAlternativeEmpty = groups_.back().someAlternativeEmpty || groups_.back().alternativeEmpty;
            groups_.back().alternativeEmpty = true;
            ++at_;
            quantifiable_ = false;
            return true;
        case '*': case '+': case '?': case '{': return quantifier();
        case '^':
            // "^" counts only as the very first character and "$" only as the very last. Both
            // match nothing and take no quantifier.
            if (at_ != 0) return false;
            ++at_;
            added(true, false);
            return true;
        case '$':
            if (at_ + 1 != text_.size()) return false;
            ++at_;
            added(true, false);
            return true;
        // A "}" or "]" that no "{" or "[" opened is refused.
        case '}': case ']': return false;
        default:
            // Any other character, "." included, matches exactly one character.
            ++at_;
            added(false, true);
            return true;
        }
    }

    bool characterClass() {
        std::size_t j = at_ + 1;
        if (j < text_.size() && text_[j] == '^') ++j;
        // A "]" or "-" right after "[" or "[^" is refused, so "[]" and "[-a]" fall outside the
        // syntax.
        if (j < text_.size() && (text_[j] == ']' || text_[j] == '-')) return false;
        while (j < text_.size() && text_[j] != ']') {
            // A "[" inside a class is refused, which also keeps POSIX classes out.
            if (text_[j] == '[') return false;
            if (text_[j] == '\\') {
                std::size_t length = escape(j, true);
                if (length == 0) return false;
                j += length;
            } else {
                ++j;
            }
        }
        // Running off the end means no "]" closed the class.
        if (j >= text_.size()) return false;
        at_ = j + 1;
        // A class always takes one character and may be quantified.
        added(false, true);
        return true;
    }

    bool openGroup() {
        // After "(?" only ":" (non-capturing) or "<" followed by a letter (a named capture) is
        // accepted. "(?<=", "(?=" and option forms are refused.
        if (peek(1) == '?') {
            if (peek(2) == ':') {
                at_ += 3;
            } else if (peek(2) == '<' && std::isalpha(static_cast<unsigned char>(peek(3)))) {
                std::size_t j = at_ + 3;
                while (j < text_.size() && wordChar(text_[j])) ++j;
                // The name must be closed by ">" right after its word characters.
                if (j >= text_.size() || text_[j] != '>') return false;
                at_ = j + 1;
            } else {
                return false;
            }
        } else {
            ++at_;
        }
        // The new group starts with an empty alternative. Clearing quantifiable_ makes a
        // quantifier right after "(" fail.
        groups_.push_back({});
        quantifiable_ = false;
        return true;
    }

    bool quantifier() {
        // A quantifier must follow a character, escape, class or group. It is refused at the start
        // and after "(", "|", an anchor, \b or another quantifier.
        if (!quantifiable_) return false;
        bool none = peek() != '+'; // the item may be left out
        if (peek() == '{') {
            // The lower count must have digits, so "{,3}" is refused. The item may be left out
            // only when the lower count is all zeros, as in "{0,2}" or "{00}". The upper count is
            // skipped, not read.
            std::size_t j = at_ + 1, from = j;
            while (j < text_.size() && digit(text_[j])) ++j;
            if (j == from) return false;
            none = text_.substr(from, j - from).find_first_not_of('0') == std::string_view::npos;
            if (j < text_.size() && text_[j] == ',') {
                ++j;
                while (j < text_.size() && digit(text_[j])) ++j;
            }
            if (j >= text_.size() || text_[j] != '}') return false;
            at_ = j + 1;
        } else {
            ++at_;
        }
        // A repeated item that can match nothing: each engine keeps its own captures.
        if (lastMatchesEmpty_) return false;
        if (peek() == '?') ++at_; // lazy
        char next = peek();
        // After an optional lazy "?", a further "+" would make it possessive, and any other sign
        // would stack quantifiers; both are refused.
        if (next == '+' || next == '*' || next == '?' || next == '{') return false; // possessive, or stacked
        // The alternative is recomputed as if the repeated item had been added instead of the bare
        // one. For "a*" the state before "a" was empty and "*" allows none, so the alternative
        // stays empty.
        groups_.back().alternativeEmpty = emptyBeforeLast_ && none;
        lastMatchesEmpty_ = none;
        quantifiable_ = false;
        return true;
    }
};

} // namespace

// Each call gets a new Reader, because reading uses up its position and its group stack.
bool covers(std::string_view expression) { return Reader(expression).covers(); }

} // namespace Nexlor::CommonSyntax
