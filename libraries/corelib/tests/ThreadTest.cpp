/*
 * Tests the recursive ThreadLock, the Thread life cycle and ThreadRunner. Lock ownership belongs
 * to a thread, so foreign calls run through onOtherThread, which waits for their result. Thread
 * bodies poll shouldStop, so stop and kill end the body at its next check. waitForEnd waits for
 * the body to return before its exit code is read. ThreadRunner hands out ids and reports Thread
 * errors wrapped in its own exceptions.
 */
#include "Thread.h"
#include "ThreadLock.h"
#include "ThreadRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace NexlorCorelib;

namespace {
// Runs f on another thread and returns its result.
template <typename F>
auto onOtherThread(F f) {
    // launch::async forces a new thread; a deferred launch would run f on the caller's thread and
    // defeat the ownership checks.
    return std::async(std::launch::async, f).get();
}

int loopUntilStopped(Thread& t) {
    while (!t.shouldStop()) t.update();
    // The tests read 7 back as the exit code.
    return 7;
}
} // namespace

TEST(ThreadLockTest, NestedLockingNeedsAsManyUnlocks) {
    ThreadLock lock;
    ASSERT_TRUE(lock.lock(true));
    // The lock is recursive, and level counts the owner's nested locks.
    ASSERT_TRUE(lock.lock(false)) << "the owner locks again without blocking";
    EXPECT_EQ(lock.level(), 2);
    EXPECT_TRUE(lock.unlock());
    // lock(false) on another thread returns false while any level is still held.
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(false); })) << "still held after the first unlock";
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(onOtherThread([&] {
        bool got = lock.lock(false);
        lock.unlock();
        return got;
    }));
    EXPECT_FALSE(lock.unlock()) << "not held any more";
}

TEST(ThreadLockTest, OnlyTheOwnerUnlocksAndOthersAreRefusedAtOnce) {
    ThreadLock lock;
    ASSERT_TRUE(lock.lock(true));
    ASSERT_TRUE(lock.lock(true));
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(false); }));
    // Staying under 500 ms shows lock(false) returns at once instead of waiting for the owner.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_FALSE(onOtherThread([&] { return lock.unlock(); }));
    // A foreign unlock returns false and leaves the level at 2.
    EXPECT_EQ(lock.level(), 2) << "a foreign unlock changes nothing";
    EXPECT_TRUE(lock.ownedByCaller());
    // Two unlocks match the two locks, so the lock is free again at the end.
    lock.unlock();
    lock.unlock();
}

TEST(ThreadLifeCycle, StartStopAndTheirRefusals) {
    Thread thread("worker", loopUntilStopped);
    EXPECT_EQ(thread.state(), Thread::Defined);
    // Before start, stop, kill and update each throw their own error.
    EXPECT_THROW(thread.stop(), Thread::Stop_NotStarted);
    EXPECT_THROW(thread.kill(), Thread::Kill_NotStarted);
    EXPECT_THROW(thread.update(), Thread::Update_NotRunning);
    thread.start();
    EXPECT_EQ(thread.state(), Thread::Running);
    try {
        thread.start();
        FAIL() << "started twice";
    } catch (const Thread::Start_AlreadyStarted& e) {
        // The text starts with a space and names the thread.
        EXPECT_EQ(e.getText(false), " Trying to start thread \"worker\" that is already started");
    }
    thread.stop();
    EXPECT_EQ(thread.state(), Thread::ToldToStop);
    ASSERT_TRUE(thread.waitForEnd(5000));
    EXPECT_EQ(thread.exitCode(), 7);
}

TEST(ThreadLifeCycle, StoppingASuspendedThreadResumesItFirst) {
    std::atomic<int> rounds{0};
    Thread thread("sleeper", [&](Thread& t) {
        while (!t.shouldStop()) ++rounds;
        return 0;
    });
    thread.start();
    thread.suspend();
    thread.suspend();
    EXPECT_EQ(thread.state(), Thread::Suspended);
    thread.resume();
    // Suspends are counted, so one resume after two leaves the thread suspended.
    EXPECT_EQ(thread.state(), Thread::Suspended) << "two suspends need two resumes";
    // stop on a suspended thread still reaches ToldToStop, and the body can see shouldStop and
    // end.
    thread.stop();
    EXPECT_EQ(thread.state(), Thread::ToldToStop);
    // The body holds rounds by reference, so it must end before the test returns.
    EXPECT_TRUE(thread.waitForEnd(5000));
    // The ended thread is not suspended, so resume throws.
    EXPECT_THROW(thread.resume(), Thread::Resume_NotSuspended);
}

TEST(ThreadLifeCycle, KillEndsTheBodyAtItsNextCheck) {
    Thread thread("victim", loopUntilStopped);
    thread.start();
    thread.kill();
    EXPECT_EQ(thread.state(), Thread::Killed);
    EXPECT_TRUE(thread.waitForEnd(5000));
    Thread undefined("nobody", nullptr);
    // A thread with no body refuses both start and stop.
    EXPECT_THROW(undefined.start(), Thread::Thread_Undefined);
    EXPECT_THROW(undefined.stop(), Thread::Thread_Undefined);
}

TEST(ThreadRunnerTest, IdsAreUniqueAcrossRunnersAndErrorsAreWrapped) {
    ThreadRunner first, second;
    int a = first.createThread("a", loopUntilStopped);
    int b = second.createThread("b", loopUntilStopped);
    int c = first.createThread("c", loopUntilStopped);
    // Ids rise in creation order across both runners, so they come from one shared sequence.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    try {
        second.start(a);
        FAIL() << "started another runner's thread";
    } catch (const ThreadRunner::Thread_NotFound& e) {
        EXPECT_EQ(e.getText(false), " Trying to access thread " + std::to_string(a) + ", but that thread does not exist");
    }
    first.start(a);
    try {
        first.start(a);
        FAIL();
    } catch (const ThreadRunner::Start_FailedToStart& e) {
        // The runner wraps the Thread error and keeps it as the only inner exception.
        ASSERT_EQ(e.innerExceptions().size(), 1u);
        EXPECT_EQ(e.innerExceptions()[0].name(), "Start_AlreadyStarted");
    }
    // c was never started, so stopping it fails.
    EXPECT_THROW(first.stop(c), ThreadRunner::Stop_FailedToStop);
    first.stop(a);
    EXPECT_TRUE(first.thread(a).waitForEnd(5000));
}

TEST(ThreadRunnerTest, OwnedObjectsMustExistAndGoWithTheThread) {
    ThreadRunner runner;
    EXPECT_THROW(runner.createThread("x", loopUntilStopped, {nullptr}), ThreadRunner::CreateThread_NullParameter);
    auto owned = std::make_shared<int>(5);
    std::weak_ptr<int> watch = owned;
    // The runner keeps the owned object alive after the test drops its reference, until
    // destroyThread.
    int id = runner.createThread("y", loopUntilStopped, {owned});
    owned.reset();
    EXPECT_FALSE(watch.expired());
    runner.start(id);
    runner.destroyThread(id);
    EXPECT_TRUE(watch.expired());
}
