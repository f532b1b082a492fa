// Server replies are bounded: an announced length above the limit is refused
// before any of its bytes are taken, the conversation ends with result 5, and
// the file being sent stays for the next run.
#include "CollectorFixture.h"
#include "ProtocolException.h"
#include "Skiffer.h"

using namespace Nexlor;
using TestSupport::exists;
using TestSupport::readFile;

namespace {

std::string number(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A server that follows the conversation up to one file and then announces a
// reply of hugeLength bytes, either to the checksum or to the body, and sends
// a megabyte of it before it hangs up.
class HostileServer {
public:
    HostileServer(std::uint32_t hugeLength, bool afterBody) {
        listener_.listen("127.0.0.1", 0);
        port_ = listener_.localPort();
        thread_ = std::thread([this, hugeLength, afterBody] {
            Platform::Socket s = listener_.accept(5000);
            auto take = [&](std::size_t n) {
                std::string bytes(n, '\0');
                return s.receiveAll(bytes.data(), n, 5000).status == Platform::IoResult::Ok ? bytes : "";
            };
            auto give = [&](const std::string& bytes) { s.sendAll(bytes.data(), bytes.size(), 5000); };
            auto takeString = [&] {
                std::string length = take(4);
                if (length.size() != 4) return std::string();
                auto n = (std::uint32_t(std::uint8_t(length[0])) << 24) | (std::uint32_t(std::uint8_t(length[1])) << 16) |
                         (std::uint32_t(std::uint8_t(length[2])) << 8) | std::uint8_t(length[3]);
                return take(n);
            };
            take(13), give("FL_TR_BG2_ACK");
            take(13), give("FL_CL_LG_BACK");
            take(13), give("FL_GO_ON_____");
            takeString(); // the checksum
            if (afterBody) {
                give(number(2) + "OK");
                takeString(); // the body
            }
            give(number(hugeLength) + std::string(1 << 20, 'x'));
        });
    }
    ~HostileServer() { thread_.join(); }
    std::uint16_t port() const { return port_; }

private:
    Platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(ReplyLimit, HugeAnnouncedReplyEndsTheConversationAndKeepsTheFile) {
    struct Case {
        const char* when;
        std::uint32_t length;
        bool afterBody;
    };
    const Case cases[] = {
        {"reply to the checksum", 0xFFFFFFFFu, false},
        {"reply to the body", 0xFFFFFFFFu, true},
        {"one byte over the limit", Skiffer::kReplyLimit + 1, false},
    };
    for (const auto& c : cases) {
        TestSupport::TempDir dir;
        TestSupport::writeFile(dir / "a.send", "usage records");
        HostileServer server(c.length, c.afterBody);
        std::ostringstream out;
        Skiffer client(out);
        client.timeoutSeconds = 5;
        EXPECT_EQ(client.SendFiles({dir / "a.send"}, "FL_TY_STANDAR", true, "127.0.0.1", server.port()), 5) << c.when;
        EXPECT_EQ(readFile(dir / "a.send"), "usage records") << c.when;
        EXPECT_FALSE(exists(dir / "a.send.problem")) << c.when;
        EXPECT_EQ(out.str(), "Skiffer: the server announced a reply of " + std::to_string(c.length) +
                                 " bytes, more than the 65536 a reply may have; ending the conversation\n")
            << c.when;
    }
}

TEST(ReplyLimit, ReplyOfExactlyTheLimitIsStillRead) {
    Platform::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    std::ostringstream out;
    Skiffer client(out);
    client.timeoutSeconds = 5;
    ASSERT_TRUE(client.ConnectToServer("127.0.0.1", listener.localPort()));
    Platform::Socket server = listener.accept(5000);
    std::string reply = number(Skiffer::kReplyLimit) + std::string(Skiffer::kReplyLimit, 'r');
    std::thread writer([&] { server.sendAll(reply.data(), reply.size(), 5000); });
    EXPECT_EQ(client.ReceiveString(), std::string(Skiffer::kReplyLimit, 'r'));
    writer.join();
}
