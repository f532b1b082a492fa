// Lines of an open file, read through one large buffer instead of character by
// character. A line is handed back without its line feed; the last line of a
// file may lack one. A carriage return stays part of the line. A line longer
// than the longest one kept whole (kLongestLine, 1 MiB) is handed back in
// pieces of that length, so that a file of one endless line is read in
// bounded memory.
#pragma once

#include "BasicFile.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace NexlorCorelib {

class LineReader {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;
    static constexpr std::size_t kLongestLine = 1024 * 1024;

    // The buffer starts at this size and grows for a longer line.
    explicit LineReader(std::size_t bufferSize = kBufferSize) : bufferSize_(bufferSize > 0 ? bufferSize : 1) {}

    // Reads `file` from its current position on; forgets anything buffered.
    void attach(BasicFile* file);
    void detach() { attach(nullptr); }
    // The next line, valid until the next call; false at the end of the file,
    // or when the file could not be read further (failed() tells).
    // `terminated` tells whether a line feed ended it.
    bool next(std::string_view& line, bool& terminated);
    bool failed() const { return failed_; }
    // True when the line last handed back is a piece of a longer line and
    // not its end: the rest follows in the next calls.
    bool partial() const { return partial_; }
    void setLongestLine(std::size_t longest) { longest_ = longest > 0 ? longest : 1; }

private:
    // Keeps the unread part and reads more behind it; false when nothing came.
    bool refill();

    std::size_t bufferSize_;
    BasicFile* file_ = nullptr;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = true;
    bool failed_ = false;
    bool partial_ = false;
    std::size_t longest_ = kLongestLine;
};

} // namespace NexlorCorelib
