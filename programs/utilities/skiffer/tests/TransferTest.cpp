// Whole conversations between the client and the test collecting server.
#include "CollectorFixture.h"
#include "Skiffer.h"

#include <zlib.h>

using namespace Nexlor;
using TestSupport::exists;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Each send builds a new client that writes to the shared out stream, so everything a test's calls
// print accumulates there. Resend attempts default to kResendAttempts and the timeout to 5 s, and
// every call goes to the fixture's current port.
class Transfer : public CollectorFixture {
protected:
    int send(const std::vector<std::string>& files, int resendAttempts = Skiffer::kResendAttempts,
             int timeoutSeconds = 5) {
        Skiffer client(out);
        client.timeoutSeconds = timeoutSeconds;
        client.resendAttempts = resendAttempts;
        return client.SendFiles(files, "FL_TY_STANDAR", true, "127.0.0.1", port);
    }
    std::ostringstream out;
};

// A window-bits value of 16 + 15 makes zlib write a gzip wrapper. The buffer is compressBound plus
// 64 bytes for the gzip header and trailer, enough for a single Z_FINISH call, and it is cut to
// total_out afterwards.
std::string gzipped(const std::string& text) {
    std::string out(compressBound(text.size()) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

// The sizes sit on both sides of 65536 bytes, and the gzip file shows that compressed content
// travels unchanged. The empty file is deleted without being sent, so five files give four bodies
// and the expected inbox skips the empty content.
TEST_F(Transfer, DeliversEveryFileByteForByteAndDeletesIt) {
    startCollector();
    const std::map<std::string, std::string> files = {
        {"a.send", sampleBytes(1000, 1)},
        {"block.send", sampleBytes(65536, 2)},
        {"block-and-one.send", sampleBytes(65537, 3)},
        {"packed.send", gzipped("compressed data travels as stored\n")},
        {"empty.send", ""},
    };
    std::string d = dataDir(files);
    std::vector<std::string> paths;
    std::multiset<std::string> expected;
    for (const auto& [name, content] : files) {
        paths.push_back(d + name);
        if (!content.empty()) expected.insert(content);
    }
    EXPECT_EQ(send(paths), 0) << out.str();
    stopCollector();
    for (const auto& path : paths) EXPECT_FALSE(exists(path)) << path;
    EXPECT_EQ(inbox(), expected);
    EXPECT_EQ(collector->bodiesReceived(), 4) << "the empty file is deleted without traffic";
    EXPECT_EQ(out.str(), "");
}

// An empty list ends with result 4 and no text.
TEST_F(Transfer, EmptyListConnectsNowhere) {
    EXPECT_EQ(send({}), 4);
    EXPECT_EQ(out.str(), "");
}

// Listening on port 0 and then closing the socket yields a port with no listener, so the
// connection is refused. Result 3 is returned and the file stays in place.
TEST_F(Transfer, NoServerIsResultThree) {
    Platform::Socket closed;
    ASSERT_TRUE(closed.listen("127.0.0.1", 0));
    port = closed.localPort();
    closed.close();
    std::string d = dataDir({{"a.send", "x"}});
    EXPECT_EQ(send({d + "a.send"}), 3);
    EXPECT_EQ(out.str(), "Skiffer: cannot connect to 127.0.0.1:" + std::to_string(port) +
                             ": Connection refused\n"
                             "Skiffer::ConnectToServer: Unable to connect socket\n");
    EXPECT_TRUE(exists(d + "a.send"));
}

// The stop flag is cleared before each round so the second collector starts as the first did. A
// declined token or checksum still gives result 0, and each file stays untouched.
TEST_F(Transfer, DeclinedFilesStayWhereTheyAre) {
    struct Case {
        const char* name;
        CollectorOptions options;
    };
    CollectorOptions refuseToken, refuseChecksum;
    refuseToken.refuseToken = true;
    refuseChecksum.refuseChecksum = true;
    for (const auto& c : {Case{"token", refuseToken}, Case{"checksum", refuseChecksum}}) {
        stop = false;
        startCollector(c.options);
        std::string d = dataDir({{"a.send", "first"}, {"b.send", "second"}});
        EXPECT_EQ(send({d + "a.send", d + "b.send"}), 0) << c.name << out.str();
        stopCollector();
        EXPECT_EQ(readFile(d + "a.send"), "first") << c.name;
        EXPECT_EQ(readFile(d + "b.send"), "second") << c.name;
        EXPECT_TRUE(inbox().empty()) << c.name;
    }
}

// The collector asks for the body again three times, so the same bytes arrive four times before
// being accepted; one copy lands in the inbox and the file is deleted.
TEST_F(Transfer, ResendIsAnsweredWithTheSameBodyUntilAccepted) {
    CollectorOptions options;
    options.resendTimes = 3;
    startCollector(options);
    std::string d = dataDir({{"a.send", sampleBytes(5000, 9)}});
    EXPECT_EQ(send({d + "a.send"}), 0) << out.str();
    stopCollector();
    EXPECT_EQ(collector->bodiesReceived(), 4);
    EXPECT_EQ(inbox(), std::multiset<std::string>{sampleBytes(5000, 9)});
    EXPECT_FALSE(exists(d + "a.send"));
}

// The collector never accepts, and the client gives up after its 5 attempts, so five bodies are
// received. Because a.send.failsend already exists, the refused file is set aside as
// a.send.1.failsend, and the run still ends with 0.
TEST_F(Transfer, EndlessResendSetsTheFileAsideAndGoesOn) {
    CollectorOptions options;
    options.resendTimes = -1;
    options.resendLimit = 5;
    startCollector(options);
    std::string d = dataDir({{"a.send", "refused"}, {"a.send.failsend", "older"}});
    EXPECT_EQ(send({d + "a.send"}, 5), 0) << out.str();
    stopCollector();
    EXPECT_EQ(collector->bodiesReceived(), 5);
    EXPECT_FALSE(exists(d + "a.send"));
    EXPECT_EQ(readFile(d + "a.send.failsend"), "older") << "an earlier refused file is not replaced";
    EXPECT_EQ(readFile(d + "a.send.1.failsend"), "refused");
    EXPECT_EQ(out.str(), "Skiffer: \"" + d + "a.send\" was refused 5 times; set aside as \"" + d + "a.send.1.failsend\"\n");
}

// A 300000-byte body gives the collector time to hang up partway through. The file is renamed to
// .problem, b.send is never tried, and result 5 is returned. Only the stable parts of the message
// are checked, since the reason in parentheses can vary.
TEST_F(Transfer, ServerHangingUpMidBodyLeavesAProblemFileAndResultFive) {
    CollectorOptions options;
    options.closeMidBody = true;
    startCollector(options);
    std::string d = dataDir({{"a.send", sampleBytes(300000, 4)}, {"b.send", "later"}});
    EXPECT_EQ(send({d + "a.send", d + "b.send"}), 5);
    stopCollector();
    EXPECT_EQ(readFile(d + "a.send.problem"), sampleBytes(300000, 4));
    EXPECT_EQ(readFile(d + "b.send"), "later");
    EXPECT_TRUE(inbox().empty());
    EXPECT_NE(out.str().find("Skiffer: \"" + d + "a.send\" could not be transferred ("), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("; set aside as \"" + d + "a.send.problem\"\n"), std::string::npos) << out.str();
}

// With a 1 s timeout against a 20 s stall, the call must end with result 5 well inside 4 s,
// leaving the file in place.
TEST_F(Transfer, StalledServerCostsOnlyTheTimeout) {
    CollectorOptions options;
    options.stallSeconds = 20;
    startCollector(options);
    std::string d = dataDir({{"a.send", "waiting"}});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(send({d + "a.send"}, Skiffer::kResendAttempts, 1), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(readFile(d + "a.send"), "waiting");
    EXPECT_EQ(out.str(), "Skiffer: no answer from the server for 1 s\n");
}

// resize_file makes a sparse file of 0x100000000 = 4294967296 bytes, one more than a 32-bit length
// can hold. It is set aside without any traffic, and the small file after it is still delivered,
// so the result is 0.
TEST_F(Transfer, FileTooLargeForTheLengthFieldIsSetAsideUnsent) {
    startCollector();
    std::string d = dataDir({{"small.send", "fits"}});
    {
        std::ofstream(d + "huge.send");
    }
    std::filesystem::resize_file(d + "huge.send", 0x100000000ULL); // sparse: 4 GiB
    EXPECT_EQ(send({d + "huge.send", d + "small.send"}), 0) << out.str();
    stopCollector();
    EXPECT_FALSE(exists(d + "huge.send"));
    EXPECT_EQ(std::filesystem::file_size(d + "huge.send.problem"), 0x100000000ULL);
    EXPECT_EQ(collector->bodiesReceived(), 1);
    EXPECT_EQ(inbox(), std::multiset<std::string>{"fits"});
    EXPECT_EQ(out.str(), "Skiffer: \"" + d + "huge.send\" is 4294967296 bytes, more than the protocol's 32-bit length "
                         "can announce; set aside as \"" + d + "huge.send.problem\"\n");
}

// a.data becomes a.send and is sent. b.data is left alone because b.send is already waiting; that
// older file is sent and b.data stays for the next run. The empty directory only prints the "No
// new data" line.
TEST_F(Transfer, RunMarksDataFilesWithoutLosingOneThatWaits) {
    startCollector();
    std::string d = dataDir({{"a.data", "new a"}, {"b.data", "new b"}, {"b.send", "old b"}});
    std::string empty = dir / "empty";
    std::filesystem::create_directories(empty);
    Skiffer client(out);
    client.server = "127.0.0.1";
    client.port = port;
    client.timeoutSeconds = 5;
    client.dataDirectories = {d, empty + "/"};
    EXPECT_EQ(client.run(), 0);
    stopCollector();
    EXPECT_EQ(inbox(), (std::multiset<std::string>{"new a", "old b"}));
    EXPECT_EQ(readFile(d + "b.data"), "new b") << "goes out with the next run";
    EXPECT_FALSE(exists(d + "a.data"));
    EXPECT_FALSE(exists(d + "a.send"));
    EXPECT_NE(out.str().find("No new data to send in " + empty + "/. Looking for send files...\n"), std::string::npos)
        << out.str();
}

// Nothing is sent, so the run returns 4 and prints "No files to send". Only names ending in
// .problem or .failsend count as set aside, so "c.send.failsend.txt" is ignored. The summary
// counts per directory with singular and plural wording, and lines appear in the order of the
// dataDirectories set.
TEST_F(Transfer, RunEndsWithTheNumberOfSetAsideFilesInEachDirectory) {
    startCollector();
    std::string d = dataDir({{"a.send.problem", "1"}, {"b.send.1.failsend", "2"}, {"c.send.failsend.txt", "not one"}});
    std::string single = dir / "single", none = dir / "none";
    std::filesystem::create_directories(single);
    std::filesystem::create_directories(none);
    writeFile(single + "/x.send.failsend", "3");
    Skiffer client(out);
    client.server = "127.0.0.1";
    client.port = port;
    client.dataDirectories = {d, single + "/", none + "/"};
    EXPECT_EQ(client.run(), 4);
    EXPECT_EQ(out.str(), "No new data to send in " + d + ". Looking for send files...\n"
                         "No new data to send in " + none + "/. Looking for send files...\n"
                         "No new data to send in " + single + "/. Looking for send files...\n"
                         "Error Code:4\nNo files to send\n"
                         "Skiffer: 2 set-aside files wait in " + d + " (*.problem, *.failsend); rename to .send to send again\n"
                         "Skiffer: 1 set-aside file waits in " + single + "/ (*.problem, *.failsend); rename to .send to send again\n");
}
