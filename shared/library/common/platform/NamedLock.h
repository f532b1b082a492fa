// A machine-wide exclusive lock known by name: an exclusive lock on the file
// "<lock directory>/<name>.lock". The kernel drops it when the process ends,
// so a crashed holder never blocks the next run. The lock directory is
// NEXLOR_LOCK_DIR, else /run/lock when present, else /tmp.
#pragma once

#include <string>

namespace Nexlor::Platform {

class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // False when another process (or another NamedLock of this one) holds the name.
    bool tryAcquire(const std::string& name);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace Nexlor::Platform
