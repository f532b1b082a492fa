/*
 * Keeps Threads in a map under integer ids drawn from one process-wide counter, with a ThreadLock
 * around every map access. Control calls look the thread up and rethrow its exceptions wrapped in
 * the runner's own. find() leaves locking to its callers.
 */
#include "ThreadRunner.h"

#include <atomic>
#include <new>

namespace NexlorCorelib {

namespace {
// Shared by all runners, so ids never repeat across runners within a process; the first id is 1.
std::atomic<int> nextThreadId{1};
} // namespace

// Each Thread's destructor signals and joins its body while the lock is still held.
ThreadRunner::~ThreadRunner() {
    ThreadLockGuard guard(lock_);
    threads_.clear();
}

int ThreadRunner::createThread(const std::string& name, Thread::Routine routine,
                               std::vector<std::shared_ptr<void>> ownedObjects) {
    // A single null owned object rejects the whole call before any Thread is made.
    for (const auto& object : ownedObjects)
        if (!object)
            NEXLOR_THROW(CreateThread_NullParameter,
                         "@thread-runner.create-thread.null-parameter{One or more of the parameters was NULL};");
    std::unique_ptr<Thread> thread(new (std::nothrow) Thread(name, std::move(routine), std::move(ownedObjects)));
    if (!thread) NEXLOR_THROW(CreateThread_OutOfMemory, kOutOfMemoryMessage);
    thread->setRunner(this);
    // The id is drawn before the lock is taken; the atomic counter alone keeps it unique.
    int id = nextThreadId++;
    ThreadLockGuard guard(lock_);
    threads_[id] = std::move(thread);
    return id;
}

Thread& ThreadRunner::find(int id) {
    auto found = threads_.find(id);
    if (found == threads_.end())
        NEXLOR_THROW(Thread_NotFound, "@thread.not-found{Trying to access thread %, but that thread does not exist};", id);
    return *found->second;
}

Thread& ThreadRunner::thread(int id) {
    ThreadLockGuard guard(lock_);
    return find(id);
}

void ThreadRunner::start(int id) {
    ThreadLockGuard guard(lock_);
    Thread& t = find(id);
    t.setRunner(this);
    try {
        t.start();
    } catch (const Exception& e) {
        NEXLOR_WRAP(Start_FailedToStart, e);
    }
}

void ThreadRunner::stop(int id) {
    ThreadLockGuard guard(lock_);
    Thread& t = find(id);
    try {
        t.stop();
    } catch (const Exception& e) {
        NEXLOR_WRAP(Stop_FailedToStop, e);
    }
}

void ThreadRunner::kill(int id) {
    ThreadLockGuard guard(lock_);
    Thread& t = find(id);
    try {
        t.kill();
    } catch (const Exception& e) {
        NEXLOR_WRAP(Kill_FailedToKill, e);
    }
}

void ThreadRunner::destroyThread(int id) {
    std::unique_ptr<Thread> gone;
    {
        ThreadLockGuard guard(lock_);
        auto found = threads_.find(id);
        if (found == threads_.end()) return;
        gone = std::move(found->second);
        threads_.erase(found);
    }
    // The Thread is destroyed after the lock is released, since its destructor may wait up to 500
    // ms and then join the body, which would otherwise block other runner calls.
    gone.reset();
}

} // namespace NexlorCorelib
