// A re-entrant lock owned by one thread at a time: the owner may lock again
// (raising the level), only the owner may unlock, and the lock goes free when
// the level is back at zero. Taken blocking or non-blocking.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace NexlorCorelib {

class ThreadLock {
public:
    ThreadLock() = default;
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    // True when the caller holds the lock afterwards.
    bool lock(bool blocking = true);
    // True when the caller held it.
    bool unlock();

    int level() const { return level_; }
    bool ownedByCaller() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex section_;
    std::atomic<std::thread::id> owner_{};
    int level_ = 0;
};

// Holds a ThreadLock for a scope.
class ThreadLockGuard {
public:
    explicit ThreadLockGuard(ThreadLock& lock) : lock_(lock) { lock_.lock(true); }
    ~ThreadLockGuard() { lock_.unlock(); }
    ThreadLockGuard(const ThreadLockGuard&) = delete;
    ThreadLockGuard& operator=(const ThreadLockGuard&) = delete;

private:
    ThreadLock& lock_;
};

} // namespace NexlorCorelib
