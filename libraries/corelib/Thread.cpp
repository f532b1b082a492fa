/*
 * Runs one routine on its own std::thread and tracks its life cycle in an atomic state. A mutex
 * guards the suspend counter and the two timestamps. One condition variable wakes a suspended body
 * on resume, stop or kill, and also wakes waitForEnd when run() marks the end. Control methods are
 * called from outside, while shouldStop and update are called from the body and block while it is
 * suspended. The destructor signals a live thread, waits briefly and then joins, so the body never
 * outlives the object.
 */
#include "Thread.h"

#include "platform/Clock.h"
#include "platform/Sleep.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace NexlorCorelib {

namespace {
// The current time in DateTime's integer form, kept as a plain number so the fields can be read
// under the mutex.
std::uint64_t nowValue() { return DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds()); }
} // namespace

// An empty routine leaves the state Undefined; start, suspend, resume, stop, kill and update then
// throw Thread_Undefined.
Thread::Thread(std::string name, Routine routine, std::vector<std::shared_ptr<void>> ownedObjects)
    : name_(std::move(name)), routine_(std::move(routine)), state_(routine_ ? Defined : Undefined),
      owned_(std::move(ownedObjects)) {}

Thread::~Thread() {
    // Only a running or suspended body is signalled; a stopped or killed one is just joined.
    State s = state_.load();
    try {
        if (s == Running || s == Suspended) {
            stop();
            waitForEnd(500);
        }
    } catch (const Exception&) {
        // Nothing can be done about it while the thread goes away.
    }
    // The body may still use this object: its end is awaited before anything goes.
    if (thread_.joinable()) thread_.join();
    // Owned objects are released only after the join, so the body may use them up to its last
    // line.
    owned_.clear();
}

void Thread::requireDefined() const {
    if (state_.load() == Undefined) NEXLOR_THROW(Thread_Undefined, "@thread.undefined{Thread is not defined};");
}

void Thread::run() {
    // Exit code 1 is kept when the body throws.
    int code = 1;
    try {
        code = routine_(*this);
    } catch (...) {
        // A body that ends by an exception ends the thread, not the process.
    }
    exitCode_ = code;
    {
        // ended_ is set under the mutex so that a waitForEnd checking its predicate cannot miss
        // the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void Thread::start() {
    requireDefined();
    State s = state_.load();
    if (s == Running || s == Suspended || s == ToldToStop)
        NEXLOR_THROW(Start_AlreadyStarted, "@thread.start.already-started{Trying to start thread \"%\" that is already started};",
                     name_);
    NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::start: Going to start %", name_);
    // Restart is accepted from Defined or Killed. Joining here waits for a killed body that is
    // still finishing before a new std::thread replaces it.
    if (thread_.joinable()) thread_.join(); // an earlier run that has ended
    ended_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startTime_ = lastUpdate_ = nowValue();
        suspendCount_ = 0;
    }
    // Set before the thread exists so the body's first shouldStop or update sees Running; it is
    // reset to Defined if creation fails.
    state_ = Running;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        state_ = Defined;
        NEXLOR_THROW(Start_FailedToStart, "@thread.start.failed-to-start{Failed to start thread \"%\" (error=%)};", name_,
                     e.code().value());
    }
    NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::start: Started %", name_);
}

void Thread::suspend() {
    requireDefined();
    std::lock_guard<std::mutex> lock(mutex_);
    State s = state_.load();
    if (s != Running && s != Suspended)
        NEXLOR_THROW(Suspend_NotRunning, "@thread.suspend.not-running{Trying to suspend \"%\", but the thread is not running};",
                     name_);
    // Two suspends need two resumes: the count of 2 drops to 1 on the first resume, and only the
    // second resume wakes the body.
    ++suspendCount_;
    state_ = Suspended;
}

void Thread::resume() {
    requireDefined();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.load() != Suspended)
            NEXLOR_THROW(Resume_NotSuspended,
                         "@thread.resume.not-suspended{Trying to resume \"%\", but the thread is not suspended};", name_);
        if (--suspendCount_ > 0) {
            NEXLOR_LOG(logger_, LogLevel::Trace,
                       "Thread::resume: Suspend counter reduced to % - cannot do actual resume until it is zero",
                       suspendCount_);
            return;
        }
        state_ = Running;
    }
    changed_.notify_all();
    NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::resume: Thread \"%\" has been resumed", name_);
}

void Thread::stop() {
    requireDefined();
    State s = state_.load();
    if (s != Running && s != Suspended && s != ToldToStop)
        NEXLOR_THROW(Stop_NotStarted, "@thread.stop.not-started{Trying to stop \"%\", but the thread has not been started};",
                     name_);
    // Resumes however many suspends were stacked, so a body waiting in waitWhileSuspended wakes up
    // and can see the stop.
    try {
        while (state_.load() == Suspended) resume();
    } catch (const Exception& e) {
        NEXLOR_WRAP(Stop_FailedToResume, e);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Written under the mutex so that a body between its predicate check and its wait cannot
        // miss the change.
        state_ = ToldToStop;
    }
    changed_.notify_all();
    NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::stop: Thread \"%\" has been signalled to stop", name_);
}

void Thread::kill() {
    requireDefined();
    State s = state_.load();
    if (s != Running && s != Suspended && s != ToldToStop)
        NEXLOR_THROW(Kill_NotStarted, "@thread.kill.not-started{Trying to kill \"%\", but the thread has not been started};",
                     name_);
    try {
        while (state_.load() == Suspended) resume();
    } catch (const Exception& e) {
        NEXLOR_WRAP(Kill_FailedToResume, e);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only marks the state; the body ends when it next calls shouldStop and returns.
        state_ = Killed;
    }
    changed_.notify_all();
    NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::kill: Thread \"%\"has been killed", name_);
}

void Thread::update() {
    requireDefined();
    waitWhileSuspended();
    std::lock_guard<std::mutex> lock(mutex_);
    // After stop or kill, the heartbeat throws.
    if (state_.load() != Running)
        NEXLOR_THROW(Update_NotRunning, "@thread.update.not-running{Trying to update \"%\", but the thread is not running};",
                     name_);
    lastUpdate_ = nowValue();
}

void Thread::waitWhileSuspended() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_.load() != Suspended; });
}

bool Thread::shouldStop() {
    // The short sleep makes a polling loop give up the processor between checks.
    Platform::sleepMilliseconds(2);
    waitWhileSuspended();
    State s = state_.load();
    bool stop = s == ToldToStop || s == Killed;
    if (stop) NEXLOR_LOG(logger_, LogLevel::Trace, "Thread::shouldStop: Got stop signal");
    return stop;
}

bool Thread::waitForEnd(unsigned milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns true at once if the body has already ended, so a zero timeout just checks.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_.load(); });
}

DateTime Thread::startTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return DateTime(startTime_);
}

DateTime Thread::lastUpdate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return DateTime(lastUpdate_);
}

} // namespace NexlorCorelib
