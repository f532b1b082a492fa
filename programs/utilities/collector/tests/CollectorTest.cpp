// The test collecting server's start: why listening failed, and the partial
// files a stopped run left in the inbox.
#include "Collector.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace Nexlor;
using TestSupport::exists;

// Each case must make `start` fail and write exactly one log line that ends with the system's
// reason: a port held by a socket of this test, and an address `inet_pton` refuses.
TEST(CollectorStart, ListenFailureNamesItsReason) {
    Platform::Socket taken;
    // Port 0 lets the system choose. The socket stays open for the whole test, so the port stays
    // taken.
    ASSERT_TRUE(taken.listen("127.0.0.1", 0));
    const std::uint16_t busy = taken.localPort();
    struct Case {
        std::string address;
        std::uint16_t port;
        std::string reason;
    };
    const Case cases[] = {
        {"127.0.0.1", busy, "Address already in use"},
        {"999.0.0.1", 0, "not an IPv4 address"},
    };
    for (const auto& c : cases) {
        TestSupport::TempDir dir;
        CollectorOptions options;
        options.address = c.address;
        options.port = c.port;
        options.inbox = dir / "inbox";
        std::ostringstream log;
        Collector collector(options, log);
        EXPECT_FALSE(collector.start()) << c.address;
        EXPECT_EQ(log.str(), "collector: cannot listen on " + c.address + ":" + std::to_string(c.port) + ": " +
                                 c.reason + "\n");
    }
}

// Three files are placed in the inbox: a partial file named after an ended process, one named
// after this test's parent, and a stored file. `start` must remove only the first and log why.
TEST(CollectorStart, RemovesPartialFilesOfStoppedRunsOnly) {
    // A process that has ended: its id names no running process any more.
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    // Reaping the child makes sure its id no longer names a running process, so `processAlive` is
    // false for it.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

    TestSupport::TempDir dir;
    const std::string inbox = dir / "inbox";
    std::filesystem::create_directories(inbox);
    auto partial = [&](long pid) { return inbox + "/.1700000000-" + std::to_string(pid) + "-3.data.incoming"; };
    // `getppid` gives an id that surely runs while the test does, so this partial file must
    // survive `start`.
    const std::string stopped = partial(ended), running = partial(::getppid()), stored = inbox + "/1-2-3.data";
    for (const auto& path : {stopped, running, stored}) TestSupport::writeFile(path, "bytes");

    CollectorOptions options;
    options.port = 0;
    options.inbox = inbox;
    std::ostringstream log;
    Collector collector(options, log);
    ASSERT_TRUE(collector.start()) << log.str();
    EXPECT_FALSE(exists(stopped));
    EXPECT_TRUE(exists(running)) << "a collector that still runs keeps its body";
    EXPECT_TRUE(exists(stored));
    EXPECT_NE(log.str().find("collector: removed " + stopped + ", a partial file left by a stopped run\n"),
              std::string::npos)
        << log.str();
}
