/*
 * Turns a data log into its data lines with a state machine that next() feeds one line at a time.
 * take() skips meta, marker, columns and signature lines, and it only counts empty data lines
 * until the next line shows whether they are data or close the block. Lines found to be data wait
 * in ready_, because one input line can release several held ones.
 */
#include "DataLines.h"

#include "StringTools.h"

namespace Nexlor::DataLogTool {

using NexlorCorelib::StringTools::trim;

namespace {
bool isSignatureLine(const std::string& text) { return text.rfind("@SIGNATURE:", 0) == 0; }
} // namespace

DataLines::DataLines(const std::string& path) : path_(path) {
    if (!file_.open(path, NexlorCorelib::BasicFile::Mode::Read)) throw LayoutError("cannot open the file");
}

bool DataLines::next(Line& line) {
    while (ready_.empty()) {
        if (ended_) return false;
        std::string text;
        if (!file_.readLine(text)) {
            ended_ = true;
            // A failed read that stops short of the size is an error, not the end.
            if (file_.tell() < static_cast<std::int64_t>(file_.size())) throw LayoutError("cannot read the file to its end");
            if (state_ == State::Start) throw LayoutError("the file is empty");
            releaseHeld(true);
            continue;
        }
        ++number_;
        take(text);
    }
    line = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void DataLines::take(const std::string& text) {
    switch (state_) {
    case State::Start:
        if (text != "@META:") throw LayoutError("the file does not begin with \"@META:\"");
        state_ = State::Meta;
        blocks_.emplace_back();
        return;
    case State::Columns:
        // The columns line is kept for columnsLine() and never returned as data.
        columnsLine_ = text;
        state_ = State::Data;
        return;
    case State::Meta:
    case State::Between:
    case State::Data:
        break;
    }
    if (text.empty() && state_ == State::Data) {
        // Only the first number is kept, because held lines are consecutive and their numbers
        // follow from it.
        if (held_++ == 0) heldFrom_ = number_;
        return;
    }
    if (isSignatureLine(text)) {
        releaseHeld(true);
        state_ = State::Between;
        return;
    }
    // Any other line shows that the held empty lines were inside the data, so all of them are
    // kept.
    releaseHeld(false);
    if (text == "@META:") {
        state_ = State::Meta;
        blocks_.emplace_back();
    }
    else if (text == "@DATA:") startData();
    else if (state_ == State::Meta) metaLine(text);
    else if (state_ == State::Data || !text.empty()) ready_.push_back({text, number_});
    // An empty line between blocks goes before their "@DATA:": no data.
}

void DataLines::metaLine(const std::string& text) {
    auto equals = text.find('=');
    std::string key = trim(text.substr(0, equals));
    // A line without "=" becomes a key with an empty value.
    std::string value = equals == std::string::npos ? "" : trim(text.substr(equals + 1));
    blocks_.back().emplace_back(key, value);
    if (key == "log.type") logType_ = value;
    else if (key == "log.version") logVersion_ = static_cast<unsigned>(NexlorCorelib::StringTools::toUInt64(value));
}

std::vector<std::vector<std::pair<std::string, std::string>>> DataLines::metaBlocks(const std::string& path) {
    DataLines lines(path);
    Line line;
    while (lines.next(line)) {
    }
    return lines.blocks_;
}

void DataLines::startData() { state_ = hasColumns() ? State::Columns : State::Data; }

void DataLines::releaseHeld(bool closing) {
    // Three held lines at a signature keep one, numbered heldFrom_, while two or fewer keep none.
    std::uint64_t keep = closing ? (held_ > 2 ? held_ - 2 : 0) : held_;
    for (std::uint64_t i = 0; i < keep; ++i) ready_.push_back({"", heldFrom_ + i});
    held_ = 0;
}

} // namespace Nexlor::DataLogTool
