#include "RequiredLiterals.h"

#include <cctype>
#include <cstring>

namespace Nexlor {

namespace {

// Reads one level of the expression. Runs of plain characters are collected;
// every construct whose length or content is not fixed ends the current run.
// `failed` means the expression holds something this reader does not know
// for sure: then no literal may be trusted.
class Reader {
public:
    explicit Reader(std::string_view expression) : text_(expression) {}

    std::vector<std::string> read() {
        if (changesHowItIsRead()) return {};
        sequence(0);
        if (at_ != text_.size()) failed_ = true; // an unmatched ")"
        endRun();
        if (failed_) runs_.clear();
        return std::move(runs_);
    }

private:
    // Constructs that change how the rest of the expression is read, and so
    // how groups the reader passes over end: verbs "(*…)", comments "(?#…)",
    // quoting "\Q…\E" and the option "x" (blanks and "#" comments). Looked for
    // anywhere, also where they would be plain text; then nothing is trusted.
    bool changesHowItIsRead() const {
        if (text_.find("(*") != std::string_view::npos || text_.find("(?#") != std::string_view::npos ||
            text_.find("\\Q") != std::string_view::npos)
            return true;
        for (std::size_t at = text_.find("(?"); at != std::string_view::npos; at = text_.find("(?", at + 1)) {
            for (std::size_t i = at + 2; i < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[i])) ||
                                                             text_[i] == '-' || text_[i] == '^');
                 ++i)
                if (text_[i] == 'x') return true;
        }
        return false;
    }

    bool isAlnum(char c) const { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
    bool quantifierAt(std::size_t at) const {
        return at < text_.size() && std::strchr("*+?{", text_[at]) != nullptr;
    }

    void endRun() {
        if (!run_.empty()) runs_.push_back(std::move(run_));
        run_.clear();
    }

    // Reads the items of a sequence up to the ")" that closes it (or the end).
    void sequence(int depth) {
        while (!failed_ && at_ < text_.size()) {
            char c = text_[at_];
            if (c == ')') {
                if (depth == 0) failed_ = true;
                return;
            }
            if (c == '|') {
                // Alternatives: nothing of this level is required.
                failed_ = true;
                return;
            }
            if (c == '*' || c == '+' || c == '?' || c == '{') {
                failed_ = true; // a repeat with nothing before it
                return;
            }
            if (c == '\\') escape();
            else if (c == '[') {
                endRun();
                skipClass();
                skipQuantifier();
            } else if (c == '(') group(depth);
            else if (c == '.' || c == '^' || c == '$') {
                endRun();
                ++at_;
                skipQuantifier();
            } else {
                ++at_;
                literal(c);
            }
        }
    }

    // A plain character: part of the run unless it is repeated.
    void literal(char c) {
        if (quantifierAt(at_)) {
            endRun();
            skipQuantifier();
        } else {
            run_ += c;
        }
    }

    void escape() {
        if (at_ + 1 >= text_.size()) {
            failed_ = true;
            return;
        }
        char next = text_[at_ + 1];
        at_ += 2;
        if (std::strchr("<>`'", next) != nullptr) {
            // Zero-width tests: start and end of a word, of the text.
            endRun();
            skipQuantifier();
            return;
        }
        if (!isAlnum(next)) {
            literal(next);
            return;
        }
        // Character classes and zero-width tests of one letter; any other
        // escape (codes, references, quoting, options) is not read.
        if (std::strchr("dDsSwWbBAzZG", next) == nullptr) {
            failed_ = true;
            return;
        }
        endRun();
        skipQuantifier();
    }

    // Past a bracket expression; `at_` is on its "[".
    void skipClass() {
        std::size_t at = at_ + 1;
        if (at < text_.size() && text_[at] == '^') ++at;
        if (at < text_.size() && text_[at] == ']') ++at;
        while (at < text_.size()) {
            char c = text_[at];
            if (c == '\\') at += 2;
            else if (c == '[' && at + 1 < text_.size() && std::strchr(":.=", text_[at + 1])) {
                std::size_t close = text_.find(std::string{text_[at + 1], ']'}, at + 2);
                if (close == std::string_view::npos) break;
                at = close + 2;
            } else if (c == ']') {
                at_ = at + 1;
                return;
            } else ++at;
        }
        failed_ = true;
    }

    // Past "*", "+", "?" or "{n}", "{n,}", "{n,m}", with a lazy "?" or possessive "+" after it.
    void skipQuantifier() {
        if (!quantifierAt(at_)) return;
        if (text_[at_] == '{') {
            std::size_t close = text_.find('}', at_);
            if (close == std::string_view::npos) {
                failed_ = true;
                return;
            }
            std::string_view inside = text_.substr(at_ + 1, close - at_ - 1);
            std::size_t comma = inside.find(',');
            auto digits = [](std::string_view part, bool mayBeEmpty) {
                if (part.empty()) return mayBeEmpty;
                for (char c : part)
                    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
                return true;
            };
            bool valid = comma == std::string_view::npos
                             ? digits(inside, false)
                             : digits(inside.substr(0, comma), false) && digits(inside.substr(comma + 1), true);
            if (!valid) {
                failed_ = true;
                return;
            }
            at_ = close + 1;
        } else {
            ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == '?' || text_[at_] == '+')) ++at_;
    }

    // The position of the ")" that closes the group whose content starts at
    // `at`, whether that content has alternatives of its own, and whether it
    // repeats anything.
    bool findClose(std::size_t at, std::size_t& close, bool& alternatives, bool& repeats) const {
        int depth = 0;
        alternatives = false;
        repeats = false;
        while (at < text_.size()) {
            char c = text_[at];
            if (c == '\\') {
                at += 2;
                continue;
            }
            if (c == '[') {
                Reader probe(text_);
                probe.at_ = at;
                probe.skipClass();
                if (probe.failed_) return false;
                at = probe.at_;
                continue;
            }
            if (c == '(') {
                ++depth;
                if (at + 1 < text_.size() && text_[at + 1] == '?') ++at; // "(?" is no repeat
            } else if (std::strchr("*+?{", c)) repeats = true;
            else if (c == ')') {
                if (depth == 0) {
                    close = at;
                    return true;
                }
                --depth;
            } else if (c == '|' && depth == 0) alternatives = true;
            ++at;
        }
        return false;
    }

    void group(int depth) {
        std::size_t content = at_ + 1;
        bool descend = true;
        if (content < text_.size() && text_[content] == '*') {
            failed_ = true; // a verb
            return;
        }
        if (content < text_.size() && text_[content] == '?') {
            std::string_view kind = text_.substr(content + 1, 2);
            if (kind.starts_with(':')) content += 2;
            else if (kind.starts_with('=') || kind.starts_with('!') || kind == "<=" || kind == "<!" ||
                     kind.starts_with('>'))
                descend = false; // zero-width tests and atomic groups: passed over
            else {
                failed_ = true; // options, names, references, conditions, comments
                return;
            }
        }
        std::size_t close = 0;
        bool alternatives = false, repeats = false;
        if (!findClose(content, close, alternatives, repeats)) {
            failed_ = true;
            return;
        }
        if (repeats && quantifierAt(close + 1) && text_[close + 1] != '?') {
            // A group repeated more than once that repeats inside, such as "(a+)+": the kind of
            // expression that gives up on a long text. It is left to do so (and
            // to be reported) on every text, as without this test.
            failed_ = true;
            return;
        }
        if (descend && !alternatives && !quantifierAt(close + 1)) {
            // The group's content is part of this sequence.
            at_ = content;
            sequence(depth + 1);
            if (failed_) return;
            at_ = close + 1;
            return;
        }
        endRun();
        at_ = close + 1;
        skipQuantifier();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
    std::string run_;
    std::vector<std::string> runs_;
};

} // namespace

RequiredLiterals::RequiredLiterals(std::string_view expression) : literals_(Reader(expression).read()) {}

bool RequiredLiterals::mayMatch(std::string_view text) const {
    std::size_t from = 0;
    for (const auto& literal : literals_) {
        std::size_t found = literal.size() == 1 ? text.find(literal[0], from) : text.find(literal, from);
        if (found == std::string_view::npos) return false;
        from = found + literal.size();
    }
    return true;
}

} // namespace Nexlor
