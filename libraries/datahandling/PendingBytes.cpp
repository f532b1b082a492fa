/*
 * Reserves writable room after the collected bytes, moving them into a larger block when the free
 * space is too small.
 */
#include "PendingBytes.h"

#include <algorithm>
#include <cstring>

namespace NexlorCorelib {

char* PendingBytes::room(std::size_t count) {
    if (capacity_ - size_ < count) {
        // The new size is double the old one or the exact need, whichever is more: capacity 16,
        // size 12 and count 10 give 32.
        std::size_t capacity = std::max(capacity_ * 2, size_ + count);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    return bytes_.get() + size_;
}

} // namespace NexlorCorelib
