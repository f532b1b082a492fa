// Lock files beside files opened for writing: who may take a lock, and when a
// lock that cannot be read stops counting.
#include "FileException.h"
#include "LockFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

using namespace Nexlor;
using TestSupport::writeFile;

namespace {
// Dates the file's last change back by the given number of seconds.
void age(const std::string& path, int seconds) {
    // Sets the modification time to now minus the given seconds, on the clock std::filesystem uses
    // for file times.
    auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
    std::filesystem::last_write_time(path, when);
}

std::string foreignLock(const std::string& expires) {
    // Another owner's lock in the four-line layout (locked-at, expiry, owner, state), with a fixed
    // locking time and the given expiry.
    return "2020-01-01T00:00:00Z\n" + expires + "\nsomeone-else:1\noriginal\n";
}
} // namespace

// With a 600-second span, an unreadable lock changed 5 seconds ago still blocks and one changed
// 700 seconds ago does not; a readable lock is judged by its own expiry line whatever the file's
// age.
TEST(LockFileTaking, UnreadableLockOfAnotherOwnerCountsForOneSpanFromItsLastChange) {
    struct Case {
        const char* name;
        std::string content;
        int ageSeconds;
        bool blocks;
    };
    const Case cases[] = {
        {"empty, just written", "", 5, true},
        {"empty, older than the span", "", 700, false},
        {"garbage, just written", "not a lock\n", 5, true},
        {"garbage, older than the span", "not a lock\n", 700, false},
        {"no expiry line, older than the span", "2020-01-01T00:00:00Z\n", 700, false},
        {"readable and unexpired, however old the file", foreignLock("2037-01-01T00:00:00Z"), 700, true},
        {"readable and expired, however new the file", foreignLock("2020-01-01T00:10:00Z"), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        writeFile(dir / "f.lock", c.content);
        age(dir / "f.lock", c.ageSeconds);
        LockFile lock(dir / "f", "me:1", TimeSpan(600));
        if (c.blocks) {
            try {
                lock.lock(true);
                ADD_FAILURE() << "took a lock that still counts";
            } catch (const FileException& e) {
                EXPECT_EQ(e.code(), 18u);
            }
            // A refused taker must leave the other owner's file byte-identical.
            EXPECT_EQ(TestSupport::readFile(dir / "f.lock"), c.content) << "the other lock is left as it was";
        } else {
            lock.lock(true);
            EXPECT_TRUE(lock.ownedHere());
            lock.unlock();
            EXPECT_FALSE(TestSupport::exists(dir / "f.lock"));
        }
    }
}

// In each of 60 rounds, six threads released together by a latch race for one lock; exactly one
// must win and the other five must be refused with code 18, and any other exception counts as
// neither and fails the counts.
TEST(LockFileTaking, OnlyOneOfManySimultaneousContendersGetsTheLock) {
    TestSupport::TempDir dir;
    constexpr int kContenders = 6, kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<LockFile>> locks;
        for (int i = 0; i < kContenders; ++i)
            locks.push_back(std::make_unique<LockFile>(dir / "f", "contender:" + std::to_string(i)));
        std::latch start(kContenders);
        std::atomic<int> winners{0}, refusals{0};
        std::vector<std::thread> threads;
        for (auto& lock : locks) {
            // The raw pointer stays valid because every thread is joined before locks goes out of
            // scope.
            threads.emplace_back([&, lock = lock.get()] {
                start.arrive_and_wait();
                try {
                    lock->lock(true);
                    ++winners;
                } catch (const FileException& e) {
                    if (e.code() == 18u) ++refusals;
                }
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        ASSERT_EQ(refusals.load(), kContenders - 1) << "round " << round;
        for (auto& lock : locks) {
            // held() marks the winner, which alone unlocks, so the lock file must be gone before
            // the next round starts.
            if (!lock->held()) continue;
            EXPECT_TRUE(lock->ownedHere()) << "the winner's lock is what lies on the disk";
            lock->unlock();
        }
        ASSERT_FALSE(TestSupport::exists(dir / "f.lock"));
    }
}
