// Walks the data lines of a data log as its writers lay it out: a "@META:"
// block, then "@DATA:", the columns line (record data) and the data lines, and
// at the end of each block two closing empty lines and the "@SIGNATURE:" line,
// which are not data. A file that was continued holds several such blocks, each
// with its own meta and columns. Empty data lines are kept; only the two empty
// lines right before a signature line (or the end of the file) are dropped.
#pragma once

#include "BasicFile.h"

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Nexlor::DataLogTool {

class DataLines {
public:
    // A file whose layout is not a data log's.
    struct LayoutError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Line {
        std::string text;
        std::uint64_t number = 0; // 1 for the file's first line
    };

    // Throws LayoutError when the file cannot be opened.
    explicit DataLines(const std::string& path);

    // The next data line; false at the end of the file. Throws LayoutError when
    // the file does not begin with "@META:" or cannot be read to its end.
    bool next(Line& line);

    // Of the block the last line returned belongs to. Only record data
    // ("log.type=nexlor") has columns; other data is lines, as the reader has it.
    bool hasColumns() const { return logType_ == "nexlor"; }
    unsigned logVersion() const { return logVersion_; }
    const std::string& columnsLine() const { return columnsLine_; }
    // Every meta block of the file, in file order, read to its end; throws
    // LayoutError as next() does.
    static std::vector<std::vector<std::pair<std::string, std::string>>> metaBlocks(const std::string& path);

private:
    enum class State { Start, Meta, Columns, Data, Between };

    void take(const std::string& text);
    void metaLine(const std::string& text);
    void startData();
    // Empty lines held back in case they close the block: all of them are data
    // unless `closing`, which drops the last two.
    void releaseHeld(bool closing);

    NexlorCorelib::File file_{false};
    std::string path_;
    State state_ = State::Start;
    std::deque<Line> ready_;
    std::uint64_t heldFrom_ = 0, held_ = 0;
    std::uint64_t number_ = 0;
    bool ended_ = false;
    std::string logType_;
    unsigned logVersion_ = 2;
    std::string columnsLine_;
    // Every meta block met so far.
    std::vector<std::vector<std::pair<std::string, std::string>>> blocks_;
};

} // namespace Nexlor::DataLogTool
