/*
 * Splits a file into lines through one buffer whose unread bytes lie between begin_ and end_. next
 * looks for a line feed in them and hands back a view into the buffer. refill moves the unread
 * bytes to the front and reads more behind them. A view is valid only until the next call, since
 * refill moves the bytes and may reallocate the buffer.
 */
#include "LineReader.h"

#include <cstring>

namespace NexlorCorelib {

void LineReader::attach(BasicFile* file) {
    file_ = file;
    begin_ = end_ = 0;
    atEnd_ = file == nullptr;
    failed_ = false;
    partial_ = false;
    if (file && buffer_.empty()) buffer_.resize(bufferSize_);
}

bool LineReader::next(std::string_view& line, bool& terminated) {
    if (!file_) return false;
    std::size_t searched = begin_;
    auto piece = [&] {
        line = std::string_view(buffer_.data() + begin_, longest_);
        terminated = false;
        partial_ = true;
        begin_ += longest_;
        return true;
    };
    for (;;) {
        if (const void* feed = std::memchr(buffer_.data() + searched, '\n', end_ - searched)) {
            std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data());
            // A line longer than longest_ is cut even when its feed is already buffered: with
            // longest_ 4, "abcdef\n" gives the piece "abcd", then "ef" with terminated set.
            if (at - begin_ > longest_) return piece();
            line = std::string_view(buffer_.data() + begin_, at - begin_);
            terminated = true;
            partial_ = false;
            begin_ = at + 1;
            return true;
        }
        if (end_ - begin_ > longest_) return piece();
        std::size_t unread = end_ - begin_;
        if (!refill()) break;
        searched = unread; // the unread part now starts the buffer and holds no line feed
    }
    // At the end, a failed read or an empty remainder gives false; otherwise the remainder is the
    // last line, without a feed.
    if (failed_ || begin_ == end_) return false;
    if (end_ - begin_ > longest_) return piece();
    line = std::string_view(buffer_.data() + begin_, end_ - begin_);
    terminated = false;
    partial_ = false;
    begin_ = end_;
    return true;
}

bool LineReader::refill() {
    if (atEnd_) return false;
    std::size_t unread = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, unread);
        begin_ = 0;
        end_ = unread;
    }
    // A line longer than the buffer makes it grow.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    std::size_t got = file_->read(buffer_.data() + end_, buffer_.size() - end_);
    end_ += got;
    if (got == 0) {
        atEnd_ = true;
        // A read error is no end of the file: what follows it would be lost.
        failed_ = file_->readFailed();
    }
    return got > 0;
}

} // namespace NexlorCorelib
