// What becomes of each line beside the records: counted, written to the
// unmatched-lines file when no object matched it, and, in a dry run, shown
// with what matched it and the fields it gave.
#include "RawParserEx.h"

#include "DateTime.h"
#include "JsonLine.h"
#include "StringTools.h"

#include <istream>
#include <ostream>

namespace Nexlor {

using namespace NexlorCorelib;

void RawParserEx::finishLine() {
    if (!lineOpen_) return;
    lineOpen_ = false;
    ++sourceLines_.read;
    if (lineMatched_) ++sourceLines_.matched;
    else if (!unmatchedPath_.empty() && !testInput_) writeUnmatched(lineText_);
    if (trace_) showLine();
}

// The file is opened at the first line that needs it and appended to, so
// that the lines of several runs gather there.
void RawParserEx::writeUnmatched(const std::string& line) {
    if (unmatchedFailed_) return;
    if (!unmatched_.is_open()) unmatched_.open(unmatchedPath_, std::ios::out | std::ios::app | std::ios::binary);
    if (unmatched_.is_open()) unmatched_ << line << '\n';
    if (unmatched_.is_open() && unmatched_.flush()) return;
    unmatchedFailed_ = true;
    NEXLOR_LOG(exLogger_, LogLevel::Error,
               "@rawparserex.unmatched.write-failed{The file of unmatched lines \"%\" cannot be written};",
               unmatchedPath_);
    notices_.push_back("WARNING: the file of unmatched lines \"" + unmatchedPath_ +
                       "\" cannot be written; unmatched lines are not kept");
}

std::string RawParserEx::timesOf(const Record& record) const {
    JsonLine times;
    for (const auto& [column, value] : record) {
        auto type = columnTypes_.find(column);
        bool isTime = column == "license_start" || (type != columnTypes_.end() && type->second == DataCommons::Time);
        std::uint64_t milliseconds = 0;
        if (!isTime || value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
        try {
            milliseconds = StringTools::toUInt64(value);
        } catch (const Exception&) {
            continue;
        }
        if (milliseconds > 0) times.text(column, DateTime(milliseconds).toUtcText(true));
    }
    return times.str();
}

void RawParserEx::showLine() {
    JsonLine line;
    line.number("line", static_cast<std::int64_t>(lineNumber_)).text("text", lineText_);
    line.texts("matched", trace_->matched);
    if (trace_->delimiter) line.raw("delimiter", "true");
    if (!trace_->matched.empty()) {
        line.record("fields", trace_->fields);
        line.raw("times", timesOf(trace_->fields));
    }
    if (!trace_->event.empty()) line.text("event", trace_->event);
    *testOutput_ << line.str() << '\n';
    ++testCounts_.lines;
    if (lineMatched_) ++testCounts_.matched;
    trace_.reset();
}

RawParserEx::TestCounts RawParserEx::testLines(std::istream& in, const std::string& name, std::ostream& out) {
    testInput_ = &in;
    testOutput_ = &out;
    testCounts_ = {};
    testRecords_.clear();
    setCurrentSource(name);
    lineNumber_ = 0;
    sourceLines_ = {};
    lineOpen_ = false;
    parseLines();
    finishLine();
    flushPending();
    dropIncomplete();
    for (const auto& record : testRecords_) {
        out << JsonLine().record("record", record).raw("times", timesOf(record)).str() << '\n';
        ++testCounts_.records;
    }
    // Open uses (and records that wait for a field): a run keeps them for later lines.
    for (const auto& [time, pending] : pending_) {
        out << JsonLine().record("open", pending.record).raw("times", timesOf(pending.record)).str() << '\n';
        ++testCounts_.open;
    }
    out.flush();
    testInput_ = nullptr;
    testOutput_ = nullptr;
    return testCounts_;
}

} // namespace Nexlor
