/*
 * Reads and writes the parser state as line-based text: a fixed header line, then one
 * tab-separated line per item that begins with its kind, and a closing "end" line. Texts are
 * escaped so that tabs and line feeds in values cannot split fields or lines. load builds a
 * separate ParserState and assigns it to *this only after the whole file has checked out, so a
 * damaged file leaves the object unchanged. Field lines (status-field, timed-out-field, field)
 * belong to the nearest status, timed-out or record line before them.
 */
#include "ParserState.h"

#include "FileTools.h"
#include "StringTools.h"

#include <charconv>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

const char* const kHeader = "tessaly-state 1";

// Backslash, tab, line feed and carriage return written as escapes, so every
// text stays on its line and between its tabs.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The exact inverse of escape; false for a backslash at the end or before any character other than
// backslash, t, n or r, which load reports as damage.
bool unescape(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields with an empty middle
// one, and a line without tabs (even an empty one) gives one field, so fields[0] always exists.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The whole text must be decimal digits that fit in 64 bits; empty text, a sign, trailing
// characters or overflow fail.
bool number(const std::string& text, std::uint64_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

bool ParserState::load(const std::string& path) {
    // Neither a file nor a link means no state, which is not an error; a link goes on to the
    // ownership check.
    if (!FileTools::exists(path) && !FileTools::isLink(path)) return false;
    // A state file steers what is deleted, renamed and written: one another
    // account could have written is not used.
    std::string doubt = FileTools::ownershipDoubt(path);
    if (!doubt.empty())
        NEXLOR_THROW(State_Untrusted,
                     "@rawparser.state.untrusted{The parser state \"%\" %; it is not used - check where it came from, "
                     "then remove it};",
                     path, doubt);
    std::string content;
    // Throws State_Unreadable with the 1-based number of the offending line.
    auto damaged = [&path](std::size_t line) {
        NEXLOR_THROW(State_Unreadable,
                     "@rawparser.state.unreadable{The parser state \"%\" is damaged at line % - move it aside to start "
                     "without it};",
                     path, static_cast<std::uint64_t>(line));
    };
    if (!FileTools::readWholeFile(path, content))
        NEXLOR_THROW(State_Unreadable, "@rawparser.state.cannot-read{The parser state \"%\" cannot be read};", path);
    ParserState state;
    std::vector<PendingRecord> records;
    PendingRecord* record = nullptr;
    bool ended = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // A final line without its line feed counts as damage at the next line number.
        if (end == std::string::npos) damaged(lineNumber + 1); // every line ends in a line feed
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Any line after "end" is damage.
        if (ended) damaged(lineNumber);
        if (lineNumber == 1) {
            if (line != kHeader) damaged(lineNumber);
            continue;
        }
        std::vector<std::string> fields = fieldsOf(line);
        const std::string& kind = fields[0];
        std::string a, b;
        // Each kind is accepted only with its exact field count; a wrong count or an unknown kind
        // falls through to the final branch.
        if (kind == "end" && fields.size() == 1) {
            ended = true;
        } else if (kind == "last-time" && fields.size() == 2) {
            if (!number(fields[1], state.lastTime)) damaged(lineNumber);
        } else if (kind == "commit" && fields.size() == 2) {
            if (!number(fields[1], state.commit)) damaged(lineNumber);
        } else if (kind == "status" && fields.size() == 2) {
            std::uint64_t sequence = 0;
            if (!number(fields[1], sequence)) damaged(lineNumber);
            // A status line opens an empty record that the following status-field lines fill; a
            // status-field before any status line is damage.
            state.unsavedStatus.push_back({sequence, {}});
        } else if (kind == "status-field" && fields.size() == 3 && !state.unsavedStatus.empty()) {
            if (!unescape(fields[1], a) || !unescape(fields[2], b)) damaged(lineNumber);
            // A repeated column keeps the later value.
            state.unsavedStatus.back().second[a] = b;
        } else if (kind == "timed-out" && fields.size() == 1) {
            state.timedOut.emplace_back();
        } else if (kind == "timed-out-field" && fields.size() == 3 && !state.timedOut.empty()) {
            if (!unescape(fields[1], a) || !unescape(fields[2], b)) damaged(lineNumber);
            state.timedOut.back()[a] = b;
        } else if (kind == "left" && fields.size() == 3) {
            SourceIdentity identity;
            if (!unescape(fields[1], identity.path) || !SourceIdentity::fromText(fields[2], identity)) damaged(lineNumber);
            state.leftSources.push_back(std::move(identity));
        } else if (kind == "finalise" && (fields.size() == 2 || fields.size() == 3)) {
            // A finalise line with two fields gets an empty source.
            if (!unescape(fields[1], a) || (fields.size() == 3 && !unescape(fields[2], b))) damaged(lineNumber);
            state.toFinalise.push_back({a, fields.size() == 3 ? b : std::string()});
        } else if (kind == "handle" && fields.size() == 2) {
            if (!unescape(fields[1], a)) damaged(lineNumber);
            state.toHandle.push_back(a);
        } else if (kind == "record" && fields.size() == 4) {
            std::uint64_t sourceLine = 0, continuation = 0;
            // The continuation flag must be 0 or 1.
            if (!number(fields[1], sourceLine) || !number(fields[2], continuation) || continuation > 1 ||
                !unescape(fields[3], a))
                damaged(lineNumber);
            // Records are collected here and moved into the store only at the end; record is
            // re-pointed after each push_back, so later field lines fill the newest record, and a
            // field line before any record is damage.
            records.push_back({{}, a, sourceLine, continuation == 1});
            record = &records.back();
        } else if (kind == "current" && fields.size() == 3) {
            if (!unescape(fields[1], a) || !unescape(fields[2], b)) damaged(lineNumber);
            state.current[a] = b;
        } else if (kind == "field" && fields.size() == 3 && record) {
            if (!unescape(fields[1], a) || !unescape(fields[2], b)) damaged(lineNumber);
            record->record[a] = b;
        } else {
            damaged(lineNumber);
        }
    }
    // A file cut off at a line boundary lacks "end" and is rejected.
    if (!ended) damaged(lineNumber + 1);
    // The store refuses a record without "time"; that counts as damage, reported at the last line.
    for (auto& pending : records)
        if (!state.pending.insert(std::move(pending))) damaged(lineNumber);
    *this = std::move(state);
    return true;
}

void ParserState::save(const std::string& path) const {
    // Written in a fixed order that load accepts: every field line follows the line it belongs to.
    std::string text = std::string(kHeader) + "\n";
    text += "last-time\t" + std::to_string(lastTime) + "\n";
    text += "commit\t" + std::to_string(commit) + "\n";
    for (const auto& [sequence, record] : unsavedStatus) {
        text += "status\t" + std::to_string(sequence) + "\n";
        for (const auto& [column, value] : record)
            text += "status-field\t" + escape(column) + "\t" + escape(value) + "\n";
    }
    for (const auto& use : timedOut) {
        text += "timed-out\n";
        for (const auto& [column, value] : use) text += "timed-out-field\t" + escape(column) + "\t" + escape(value) + "\n";
    }
    for (const auto& left : leftSources) text += "left\t" + escape(left.path) + "\t" + left.toText() + "\n";
    for (const auto& output : toFinalise)
        text += "finalise\t" + escape(output.working) + "\t" + escape(output.source) + "\n";
    for (const auto& file : toHandle) text += "handle\t" + escape(file) + "\n";
    for (const auto& [column, value] : current) text += "current\t" + escape(column) + "\t" + escape(value) + "\n";
    // Records go out in store order (time, then arrival); load inserts them again in that order,
    // so records of equal time keep their relative order.
    for (const auto& [time, entry] : pending.entries()) {
        text += "record\t" + std::to_string(entry.line) + "\t" + (entry.continuation ? "1" : "0") + "\t" +
                escape(entry.source) + "\n";
        for (const auto& [column, value] : entry.record) text += "field\t" + escape(column) + "\t" + escape(value) + "\n";
    }
    text += "end\n";
    if (!FileTools::writeWholeFile(path, text))
        NEXLOR_THROW(State_WriteError, "@rawparser.state.write-error{The parser state \"%\" could not be written};", path);
}

} // namespace Nexlor
