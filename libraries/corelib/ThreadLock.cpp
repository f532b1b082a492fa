/*
 * Builds a re-entrant lock from a std::mutex, the owning thread's id and a nesting level, and
 * traces each step at Flood level. Only a thread's first lock takes the mutex, and only the unlock
 * that brings the level back to zero releases it. level_ is changed only by the thread holding the
 * mutex.
 */
#include "ThreadLock.h"

#include "Logger.h"

#include <sstream>

namespace NexlorCorelib {

namespace {

// The lock's flood lines go through the message system, which takes locks of
// its own: a line written while one is being written is dropped.
thread_local bool tracing = false;

template <typename... Values>
void trace(const char* text, Values&&... values) {
    // The cheap level check comes first, so no logger is created and no parameters are built while
    // Flood is off.
    if (tracing || Logger::maximumLevel() < LogLevel::Flood) return;
    tracing = true;
    static Logger* logger = new Logger("threadlock"); // lives to the end of the process
    if (logger->isEnabled(LogLevel::Flood)) logger->flood(text, makeParameters(std::forward<Values>(values)...));
    tracing = false;
}

std::string idText(std::thread::id id) {
    std::ostringstream out;
    out << id;
    return out.str();
}

} // namespace

bool ThreadLock::lock(bool blocking) {
    trace("ThreadLock::lock: Going to lock % (%)", std::string("lock"),
          std::string(blocking ? "blocking" : "non-blocking"));
    std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id, so an equal owner means it already holds the mutex.
    if (owner_.load() == me) {
        ++level_;
        trace("ThreadLock::lock: Already locked");
        return true;
    }
    if (!blocking) {
        if (!section_.try_lock()) {
            trace("ThreadLock::lock: Failed to lock - lock belongs to thread %", idText(owner_.load()));
            return false;
        }
    } else {
        section_.lock();
    }
    owner_.store(me);
    level_ = 1;
    trace("ThreadLock::lock: Locked");
    return true;
}

bool ThreadLock::unlock() {
    trace("ThreadLock::unlock: Going to unlock %", std::string("lock"));
    if (owner_.load() != std::this_thread::get_id()) {
        trace("ThreadLock::unlock: Cannot unlock - locked by other thread %", idText(owner_.load()));
        return false;
    }
    if (--level_ > 0) {
        trace("ThreadLock::unlock: Nested locking (now at level % - actual unlock at zero)", level_);
        return true;
    }
    // The owner is cleared before the mutex is released, so this store cannot overwrite the next
    // owner's id.
    owner_.store(std::thread::id());
    section_.unlock();
    trace("ThreadLock::unlock: Unlocked");
    return true;
}

} // namespace NexlorCorelib
