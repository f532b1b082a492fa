// One worker thread with an explicit life cycle: defined (1), running (2),
// suspended (3), told to stop (4), killed (6); without a start routine it is
// undefined (0) and every operation throws Thread_Undefined. Stopping is
// cooperative: the body calls shouldStop() (and update() for a heartbeat) in
// its loop. Kill is cooperative too on POSIX (a thread cannot be terminated
// safely from outside): it marks the thread killed, shouldStop() answers true
// at once, and the body's end is awaited when the Thread is destroyed.
#pragma once

#include "DateTime.h"
#include "Exception.h"
#include "Logger.h"
#include "Throws.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NexlorCorelib {

class ThreadRunner;

class Thread : public Throws {
public:
    enum State : int { Undefined = 0, Defined = 1, Running = 2, Suspended = 3, ToldToStop = 4, Killed = 6 };
    using Routine = std::function<int(Thread&)>;

    NEXLOR_EXCEPTION(Thread_Undefined);
    NEXLOR_EXCEPTION(Start_AlreadyStarted);
    NEXLOR_EXCEPTION(Start_FailedToStart);
    NEXLOR_EXCEPTION(Resume_NotSuspended);
    NEXLOR_EXCEPTION(Resume_FailedToResume);
    NEXLOR_EXCEPTION(Suspend_NotRunning);
    NEXLOR_EXCEPTION(Stop_NotStarted);
    NEXLOR_EXCEPTION(Stop_FailedToResume);
    NEXLOR_EXCEPTION(Kill_NotStarted);
    NEXLOR_EXCEPTION(Kill_FailedToKill);
    NEXLOR_EXCEPTION(Kill_FailedToResume);
    NEXLOR_EXCEPTION(Update_NotRunning);
    NEXLOR_EXCEPTION(MakeUndefined_KillError);

    Thread(std::string name, Routine routine, std::vector<std::shared_ptr<void>> ownedObjects = {});
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start();
    // Suspends cooperatively: the body waits inside its next shouldStop() or
    // update() until resumed. Each suspend needs one resume.
    void suspend();
    void resume();
    // Signals the stop; does not wait.
    void stop();
    void kill();
    // The heartbeat, from the running body.
    void update();
    // From the running body: sleeps 2 ms, then tells whether to end.
    bool shouldStop();
    // Waits until the body has returned (true) or the time is up (false).
    bool waitForEnd(unsigned milliseconds);

    State state() const { return state_.load(); }
    const std::string& name() const { return name_; }
    bool hasEnded() const { return ended_.load(); }
    int exitCode() const { return exitCode_.load(); }
    DateTime startTime() const;
    DateTime lastUpdate() const;
    void setRunner(ThreadRunner* runner) { runner_ = runner; }
    ThreadRunner* runner() const { return runner_; }

private:
    void requireDefined() const;
    void waitWhileSuspended();
    void run();

    std::string name_;
    Routine routine_;
    std::thread thread_;
    std::atomic<State> state_;
    std::atomic<bool> ended_{false};
    std::atomic<int> exitCode_{0};
    int suspendCount_ = 0;
    std::uint64_t startTime_ = 0;
    std::uint64_t lastUpdate_ = 0;
    ThreadRunner* runner_ = nullptr;
    std::vector<std::shared_ptr<void>> owned_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Logger logger_{"Thread"};
};

} // namespace NexlorCorelib
