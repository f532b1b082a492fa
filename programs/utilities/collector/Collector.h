// The test collecting server: the server side of the transfer conversation.
// It verifies each file body against its announced length and checksum, stores
// accepted files atomically in the inbox (temporary name, fsync, rename, fsync
// of the directory) and answers "OK", or "RESEND" when the body does not match.
// Options make it misbehave so that the client's failure paths can be tested.
// On start it removes the partial files of an earlier run that was stopped in
// the middle of a body, and a failure to listen is logged with its reason.
#pragma once

#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

namespace Nexlor {

struct CollectorOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 7478; // 0 picks a free port
    std::string inbox = "inbox";
    bool concurrent = false;     // one thread per connection instead of one after another
    bool refuseToken = false;    // answer a file token with "FL_NO_GO_____"
    bool refuseChecksum = false; // answer the checksum with "NO"
    int resendTimes = 0;         // answer the first N bodies of each file with "RESEND"; -1 always
    // A client gives a file up after this many "RESEND" answers; so does the server.
    int resendLimit = 999;
    bool closeMidBody = false;   // hang up halfway through the first body
    int stallSeconds = 0;        // after the first request, say nothing for this long, then hang up
    int timeoutSeconds = 60;     // longest wait for the client
    int maxConnections = 0;      // stop after this many conversations (0: until stopped)
    // Told the path of every file stored in the inbox, before the client hears "OK".
    std::function<void(const std::string& path)> onStored;
};

class Collector {
public:
    Collector(CollectorOptions options, std::ostream& log);

    // Clears the inbox of partial files left by stopped runs, binds and listens;
    // false (with a log line naming the reason) when the address cannot be used.
    bool start();
    std::uint16_t port() const { return listener_.localPort(); }
    // Accepts conversations until stop is set or maxConnections is reached.
    void serve(const std::atomic<bool>& stop);

    int filesStored() const { return filesStored_; }
    int bodiesReceived() const { return bodiesReceived_; }

private:
    void converse(Platform::Socket socket, int connection, const std::atomic<bool>& stop);
    void receiveFile(Platform::Socket& socket, int connection);
    void say(const std::string& line);
    void removeLeftovers();

    CollectorOptions options_;
    std::ostream& log_;
    std::mutex logGuard_;
    Platform::Socket listener_;
    std::atomic<int> filesStored_{0};
    std::atomic<int> bodiesReceived_{0};
    std::atomic<int> sequence_{0};
};

} // namespace Nexlor
