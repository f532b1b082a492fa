// Bytes collected before they are handed to a file, written straight into
// room reserved at their end. The room grows as needed.
#pragma once

#include <cstddef>
#include <memory>

namespace NexlorCorelib {

class PendingBytes {
public:
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    // At least `count` bytes of room after the end, valid until the next append or room.
    char* room(std::size_t count);
    // Makes the bytes end at `end`, a place inside the room.
    void setEnd(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace NexlorCorelib
