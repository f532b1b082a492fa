// Reference-counted handle that owns one object: copies share it, the last
// release deletes it. A handle with no object holds nothing (valid() false).
#pragma once

#include <cstddef>

namespace Nexlor {

template <typename T>
class SmartPointer {
public:
    SmartPointer() = default;
    explicit SmartPointer(T* object) : object_(object), count_(object ? new std::size_t(1) : nullptr) {}
    SmartPointer(const SmartPointer& other) : object_(other.object_), count_(other.count_) {
        if (count_) ++*count_;
    }
    SmartPointer& operator=(const SmartPointer& other) {
        if (this != &other) {
            release();
            object_ = other.object_;
            count_ = other.count_;
            if (count_) ++*count_;
        }
        return *this;
    }
    ~SmartPointer() { release(); }

    bool valid() const { return object_ && count_ && *count_ > 0; }
    std::size_t useCount() const { return count_ ? *count_ : 0; }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }

    void release() {
        if (count_ && --*count_ == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

private:
    T* object_ = nullptr;
    std::size_t* count_ = nullptr;
};

} // namespace Nexlor
