// The collecting server loads what it receives: files offered to the loader,
// failures set aside with their reason, files kept for their time; and the
// server itself, spoken to over loopback as a client would.
#include "InboxLoader.h"
#include "UsageFixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace UsageTest;
namespace fs = std::filesystem;

namespace {

// Runs once per store engine; `dir`, `url`, `logs` and `count` come from `StoreTest`. The inbox is
// created before each test, since the loader sweeps it.
class InboxLoaderTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fs::create_directories(inbox);
    }
    // A data log placed in the inbox as the server stores it.
    std::string received(const std::vector<Use>& uses, const std::string& name) {
        std::string path = inbox + "/" + name;
        fs::copy_file(logs.write(uses), path);
        return path;
    }
    Nexlor::InboxLoaderOptions options() {
        Nexlor::InboxLoaderOptions o;
        o.store = url;
        o.inbox = inbox;
        // A short `retryWait` keeps the tests from waiting long between load attempts.
        o.retryWait = std::chrono::milliseconds(10);
        return o;
    }
    std::string inbox = dir.path() + "/inbox";
    std::ostringstream log;
};

// A file already in the inbox before `start`, a good file, a byte-identical copy of it and a file
// with one changed byte are all offered. Only the first two become rows of `loaded_file`; the copy
// changes nothing, and the changed file is moved to `rejected/` with its reason.
TEST_P(InboxLoaderTest, LoadsArrivalsAndSetsFailuresAsideWithTheReason) {
    std::string before = received({{"2024-03-05T10:00:00Z", 30}}, "1-1-1.data"); // left by an earlier run
    Nexlor::InboxLoader loader(options(), log);
    loader.start();
    std::string good = received({{"2024-03-05T11:00:00Z", 90}}, "1-1-2.data");
    std::string twice = inbox + "/1-1-3.data"; // the same file received again (a lost acknowledgement)
    fs::copy_file(good, twice);
    std::string bad = inbox + "/1-1-4.data";
    std::string text;
    {
        std::ifstream in(good, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Changing one payload character keeps the file's form but no longer matches its signature,
    // which gives the "signature mismatch" reason checked below.
    text[text.find("alice")] = 'A';
    std::ofstream(bad, std::ios::binary) << text;
    for (const auto& path : {good, twice, bad}) loader.offer(path);
    // Every expectation below assumes all offered files have been handled, so `drain` comes before
    // any of them.
    loader.drain();

    EXPECT_EQ(count("SELECT COUNT(*) FROM loaded_file"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 3);
    EXPECT_EQ(loader.rejected(), 1u);
    EXPECT_FALSE(fs::exists(bad));
    std::ifstream reason(inbox + "/rejected/1-1-4.data.reason");
    std::string line;
    std::getline(reason, line);
    EXPECT_EQ(line, "signature mismatch");
    EXPECT_NE(log.str().find("rejected 1-1-4.data: signature mismatch"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("1-1-3.data was loaded before; nothing changed"), std::string::npos) << log.str();
    // Kept in the inbox (the keeping time is long).
    EXPECT_TRUE(fs::exists(before) && fs::exists(good) && fs::exists(twice));
    loader.stop();

    // A restart offers the inbox again: nothing changes.
    Nexlor::InboxLoader again(options(), log);
    again.start();
    again.drain();
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 3);
}

// Both files are dated 49 hours back and kept for 48. Only the file loaded by the first loader is
// removed; the one loaded only in this run stays. That it was loaded is shown by the two
// `loaded_file` rows.
TEST_P(InboxLoaderTest, RemovesLoadedFilesPastTheirKeepingTime) {
    std::string loaded = received({{"2024-03-05T10:00:00Z", 30}}, "1-1-1.data");
    {
        Nexlor::InboxLoader first(options(), log);
        first.start();
        first.drain();
    }
    std::string unloaded = received({{"2024-03-05T12:00:00Z", 30}}, "1-1-2.data");
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(49);
    fs::last_write_time(loaded, old);
    fs::last_write_time(unloaded, old);
    auto o = options();
    o.keep = std::chrono::hours(48);
    Nexlor::InboxLoader loader(o, log);
    loader.start();
    loader.drain();
    loader.stop();
    EXPECT_FALSE(fs::exists(loaded)) << log.str();
    // Not loaded when the keeping time was checked: it stays for the next sweep.
    EXPECT_TRUE(fs::exists(unloaded)) << log.str();
    EXPECT_EQ(count("SELECT COUNT(*) FROM loaded_file"), 2);
}

// The collector program with a store: a client sends a file over loopback
// (the transfer conversation), the file lands in the inbox and in the store.
TEST_P(InboxLoaderTest, TheServerLoadsWhatAClientSends) {
    // Starts the real collector program, so the test is run once, on SQLite only.
    if (GetParam() != "sqlite") GTEST_SKIP() << "the server's own loading is shown on SQLite";
    std::string file = logs.write({{"2024-03-05T10:00:00Z", 30, "solid_core", "alice", 2}});
    std::string body;
    {
        std::ifstream in(file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string portFile = dir.path() + "/port";
    pid_t server = ::fork();
    ASSERT_GE(server, 0);
    // The child runs the collector with port 0 and `--connections 1`, so it ends after one
    // conversation. `_exit(127)` ends the child when `execl` fails, without running the test's
    // cleanup.
    if (server == 0) {
        ::execl(COLLECTOR_BINARY, COLLECTOR_BINARY, "-p", "0", "--port-file", portFile.c_str(), "-d", inbox.c_str(),
                "--store", url.c_str(), "--connections", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int port = 0;
    // Up to 100 tries 50 ms apart, about 5 seconds in all. An absent or empty port file leaves
    // `port` at 0 and the loop waits again.
    for (int i = 0; i < 100 && !port; ++i) {
        std::ifstream(portFile) >> port;
        if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(port, 0);
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto send = [&](const std::string& bytes) { ASSERT_EQ(::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); };
    // A 4-byte big-endian length, e.g. 2 gives the bytes 0, 0, 0, 2.
    auto number = [](std::uint32_t n) { return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; };
    auto receive = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (std::size_t got = 0; got < n;) {
            ssize_t r = ::recv(s, bytes.data() + got, n - got, 0);
            // "(closed)" fails the comparison at the call site when the server hangs up, instead
            // of returning a short reply.
            if (r <= 0) return std::string("(closed)");
            got += static_cast<std::size_t>(r);
        }
        return bytes;
    };
    std::int64_t h = 0;
    // The checksum the server checks: `h = h * 37 + byte`, with the byte read as signed, in 64-bit
    // arithmetic that wraps, sent as an unsigned decimal. For "AB": 0 → 65 → 65 × 37 + 66 = 2471.
    for (char c : body) h = static_cast<std::int64_t>(static_cast<std::uint64_t>(h) * 37 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c))));
    std::string checksum = std::to_string(static_cast<std::uint64_t>(h));
    // The conversation in order: session begin, log begin, file type, checksum, body,
    // acknowledgement, log end, session end. Each tag is 13 bytes.
    send("FL_TR_BG2_REQ");
    EXPECT_EQ(receive(13), "FL_TR_BG2_ACK");
    send("FL_CL_LG_BREQ");
    EXPECT_EQ(receive(13), "FL_CL_LG_BACK");
    send("FL_TY_STANDAR");
    EXPECT_EQ(receive(13), "FL_GO_ON_____");
    send(number(static_cast<std::uint32_t>(checksum.size())) + checksum);
    // Each "OK" comes framed like the client's own values: a 4-byte length of 2, then the two
    // characters, 6 bytes in all.
    EXPECT_EQ(receive(6), number(2) + "OK");
    send(number(static_cast<std::uint32_t>(body.size())) + body);
    EXPECT_EQ(receive(6), number(2) + "OK");
    EXPECT_EQ(receive(13), "FL_ACKNOWLEDZ");
    send("FL_CL_LG_EREQ");
    EXPECT_EQ(receive(13), "FL_CL_LG_EACK");
    send("FL_TR_END_REQ");
    EXPECT_EQ(receive(13), "FL_TR_END_ACK");
    ::close(s);
    int status = 0;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    // A clean exit shows that the server ended after its one connection and that loading finished.
    // The sum of 2 licences is the one use sent, found in the store.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(count("SELECT SUM(licenses) FROM usage_record"), 2);
}

// Every test of this fixture runs on both engines; `engineName` names each instance.
INSTANTIATE_TEST_SUITE_P(Engines, InboxLoaderTest, ::testing::Values("sqlite", "postgres"), engineName);

} // namespace
