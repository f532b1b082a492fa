// A machine-wide lock known by name: an exclusive flock on the file
// "<lock directory>/<name>.lock" (NEXLOR_LOCK_DIR, else /run/lock when
// present, else /tmp). The kernel drops it when the process ends.
#pragma once

#include <string>

namespace NexlorCorelib::Platform {

class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    enum class Result { Taken, HeldElsewhere, Failed };
    Result tryTake(const std::string& name);
    // The file that holds the lock of the name.
    static std::string pathOf(const std::string& name);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

long currentProcessId();

} // namespace NexlorCorelib::Platform
