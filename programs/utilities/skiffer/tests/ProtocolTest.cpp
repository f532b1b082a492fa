// The message kinds of the conversation, against a scripted peer.
#include "ProtocolException.h"
#include "Skiffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

using namespace Nexlor;

namespace {

// A peer that accepts one connection, sends the given bytes and keeps the
// connection open until told to close (or closes at once when asked).
class ScriptedPeer {
public:
    // The listener is bound before the thread starts, so port() is valid once the constructor
    // returns. The thread waits up to 5 s for one connection and sends the bytes. It then either
    // returns or drains until the client closes or 3 s pass without data.
    explicit ScriptedPeer(std::string bytes, bool closeAfter = false) {
        listener_.listen("127.0.0.1", 0);
        port_ = listener_.localPort();
        thread_ = std::thread([this, bytes, closeAfter] {
            Platform::Socket s = listener_.accept(5000);
            s.sendAll(bytes.data(), bytes.size(), 5000);
            if (closeAfter) return;
            char sink[256];
            while (s.receiveSome(sink, sizeof sink, 3000).status == Platform::IoResult::Ok) {
            }
        });
    }
    // Joining means a test's scope cannot end until the peer thread has finished its accept and
    // drain.
    ~ScriptedPeer() { thread_.join(); }
    std::uint16_t port() const { return port_; }

private:
    Platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(Checksum, MultipliesByThirtySevenAndAddsSignedBytes) {
    TestSupport::TempDir dir;
    struct Case {
        std::string content;
        std::uint64_t size;
        bool ok;
        std::uint64_t checksum;
    };
    // "abc" traces as ((97 × 37) + 98) × 37 + 99 = 136518. A byte above 0x7F counts as negative,
    // so "\xFF" alone is 0 × 37 − 1, which wraps to UINT64_MAX. The size limits how many bytes
    // count, and a file shorter than announced fails.
    const Case cases[] = {
        {"abc", 3, true, 136518},
        {"\xFF", 1, true, UINT64_MAX},
        {"ab\xFF", 3, true, (97ull * 37 + 98) * 37 - 1},
        {"abcdef", 3, true, 136518}, // only the bytes announced
        {"ab", 3, false, 0},         // shorter than announced
        {"", 0, true, 0},
    };
    for (const auto& c : cases) {
        TestSupport::writeFile(dir / "f", c.content);
        std::uint64_t sum = 0;
        EXPECT_EQ(Skiffer::fileChecksum(dir / "f", c.size, sum), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(sum, c.checksum) << c.content;
        }
    }
    std::uint64_t sum = 0;
    // A file that cannot be opened fails like a short one.
    EXPECT_FALSE(Skiffer::fileChecksum(dir / "missing", 1, sum));
}

TEST(ProtocolExceptionText, SharesTheFamilyForm) {
    // Codes 5 and 14 share the form "Protocol/Network: <message> (Code: 3.<code>)".
    EXPECT_EQ(ProtocolException(5, "", {"x", 1}).text(), "Protocol/Network: Unable to send. (Code: 3.5)");
    EXPECT_EQ(ProtocolException(14, "", {"x", 1}).text(), "Protocol/Network: Unknown error (Code: 3.14)");
    EXPECT_EQ(ProtocolException(6, "", {"x", 1}).codeName(), "PR_RECEIVE");
}

TEST(ReceiveType, ForeignBytesAreRenderedWithStarsAndHex) {
    // These are thirteen bytes, the length of a token, with one unprintable byte. The error text
    // shows that byte as a star and adds the received bytes as hex, under code 9.
    ScriptedPeer peer(std::string("FL\x01") + "ABCDEFGHIJ");
    std::ostringstream out;
    Skiffer client(out);
    client.timeoutSeconds = 5;
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.port()));
    try {
        client.ExpectType("FL_GO_ON_____");
        FAIL() << "a wrong token was accepted";
    } catch (const ProtocolException& e) {
        EXPECT_EQ(e.code(), 9u);
        EXPECT_EQ(e.freeText(), "Received Skiffer type \"FL*ABCDEFGHIJ {hex:464C14142434445464748494A}\", "
                                "expected \"FL_GO_ON_____\".");
    }
}

TEST(ReceiveType, SplitTokenIsCompletedAndShortTokenFromAClosedPeerFails) {
    {
        // Nineteen bytes make up the thirteen-byte token, a four-byte big-endian length of 2, and
        // "OK". The explicit length keeps the zero bytes that would end a C string.
        ScriptedPeer peer(std::string("FL_GO_ON_____\x00\x00\x00\x02OK", 19));
        std::ostringstream out;
        Skiffer client(out);
        ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.port()));
        EXPECT_EQ(client.ReceiveType(), "FL_GO_ON_____");
        EXPECT_EQ(client.ReceiveString(), "OK");
    }
    {
        // Five bytes arrive, then the peer closes, so the incomplete token ends with code 6.
        ScriptedPeer peer("FL_GO", true);
        std::ostringstream out;
        Skiffer client(out);
        ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.port()));
        try {
            client.ReceiveType();
            FAIL() << "a short token was accepted";
        } catch (const ProtocolException& e) {
            EXPECT_EQ(e.code(), 6u);
        }
    }
}

TEST(ReceiveString, ClosedPeerInTheMiddleEndsWithCodeSix) {
    // The length prefix announces 10 bytes, but only "RES" arrives before the peer closes.
    ScriptedPeer peer(std::string("\x00\x00\x00\x0A", 4) + "RES", true);
    std::ostringstream out;
    Skiffer client(out);
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.port()));
    try {
        client.ReceiveString();
        FAIL();
    } catch (const ProtocolException& e) {
        EXPECT_EQ(e.code(), 6u);
    }
}

TEST(ReceiveNumber, SilentPeerTimesOutWithCodeSix) {
    // The peer stays connected without completing a number, so only the 1 s timeout ends the read,
    // and the client logs it once.
    ScriptedPeer peer("\x00\x00");
    std::ostringstream out;
    Skiffer client(out);
    client.timeoutSeconds = 1;
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", peer.port()));
    auto started = std::chrono::steady_clock::now();
    try {
        client.ReceiveNumber();
        FAIL();
    } catch (const ProtocolException& e) {
        EXPECT_EQ(e.code(), 6u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(out.str(), "Skiffer: no answer from the server for 1 s\n");
}

// There is no peer thread: the accepted socket reads the ten bytes on this thread after the client
// has written them.
TEST(SendNumber, IsBigEndian) {
    Platform::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    std::ostringstream out;
    Skiffer client(out);
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", listener.localPort()));
    Platform::Socket server = listener.accept(5000);
    client.SendNumber(0x01020304);
    client.SendString("OK");
    unsigned char bytes[10];
    ASSERT_EQ(server.receiveAll(bytes, 10, 5000).status, Platform::IoResult::Ok);
    const unsigned char expected[10] = {1, 2, 3, 4, 0, 0, 0, 2, 'O', 'K'};
    EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
}
