/*
 * Plays the server side of a file-transfer conversation over a socket and stores the file bodies
 * it receives in an inbox folder. start() clears stale partial files and listens. serve() accepts
 * connections and hands each one to converse(), which walks the fixed sequence of 13-byte tokens.
 * For each announced file, converse() calls receiveFile(), which reads length-prefixed bodies,
 * checksums them and answers "OK" or "RESEND". Wire frames every read and write with the client
 * timeout and turns every socket failure into ConversationEnded, which converse() catches and
 * logs. The counters and sequence_ are atomic and say() is serialised by logGuard_, because
 * conversations may run on several threads at once.
 */
#include "Collector.h"

#include "Checksum.h"
#include "FileOperations.h"
#include "platform/ListenProbe.h"
#include "platform/ProcessAlive.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Nexlor {

namespace {

// A broken conversation: the reason is logged and the connection closed.
struct ConversationEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wraps a borrowed socket. It does not own it, so the socket must outlive the Wire.
class Wire {
public:
    Wire(Platform::Socket& socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}

    // Every token is exactly 13 bytes with no terminator, so "FL_TR_BG2_REQ" fills the buffer
    // exactly.
    std::string token() {
        char buffer[13];
        receive(buffer, sizeof buffer);
        return std::string(buffer, sizeof buffer);
    }
    std::uint32_t number() {
        unsigned char b[4];
        receive(b, 4);
        // Big-endian: bytes 00 00 01 00 give 256.
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    }
    std::string string() {
        std::uint32_t length = number();
        // The cap keeps a hostile or garbled length from allocating a huge string before any byte
        // arrives.
        if (length > 4096) throw ConversationEnded("string of " + std::to_string(length) + " bytes refused");
        std::string text(length, '\0');
        receive(text.data(), length);
        return text;
    }
    void receive(void* data, std::size_t size) {
        Platform::IoResult r = socket_.receiveAll(data, size, timeoutMs_);
        if (r.status == Platform::IoResult::Closed) throw ConversationEnded("client closed the connection");
        if (r.status == Platform::IoResult::TimedOut) throw ConversationEnded("client went silent");
        if (r.status != Platform::IoResult::Ok) throw ConversationEnded("receive failed");
    }
    void sendToken(const std::string& token) { send(token.data(), token.size()); }
    void sendString(const std::string& text) {
        std::uint32_t n = static_cast<std::uint32_t>(text.size());
        // Same big-endian order that number() reads, so a 2-byte "OK" goes out as 00 00 00 02
        // followed by the two characters.
        const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        send(b, 4);
        send(text.data(), text.size());
    }
    void send(const void* data, std::size_t size) {
        if (socket_.sendAll(data, size, timeoutMs_).status != Platform::IoResult::Ok)
            throw ConversationEnded("send failed");
    }

private:
    Platform::Socket& socket_;
    int timeoutMs_;
};

void expect(Wire& wire, const std::string& expected) {
    std::string got = wire.token();
    if (got != expected) throw ConversationEnded("expected " + expected + ", received " + got);
}

// The process that wrote an incoming file ".<time>-<pid>-<n>.data.incoming"; 0 when the name says none.
long writerOf(const std::string& name) {
    auto first = name.find('-');
    if (first == std::string::npos) return 0;
    return std::strtol(name.c_str() + first + 1, nullptr, 10);
}

} // namespace

Collector::Collector(CollectorOptions options, std::ostream& log) : options_(std::move(options)), log_(log) {}

void Collector::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(logGuard_);
    log_ << "collector: " << line << std::endl;
}

bool Collector::start() {
    if (!Platform::makeDirectories(options_.inbox)) {
        say("cannot create the inbox " + options_.inbox);
        return false;
    }
    removeLeftovers();
    if (!listener_.listen(options_.address, options_.port)) {
        std::string reason = CollectorPlatform::listenProblem(options_.address, options_.port);
        say("cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
            (reason.empty() ? "" : ": " + reason));
        return false;
    }
    say("listening on " + options_.address + ":" + std::to_string(port()) + ", inbox " + options_.inbox);
    return true;
}

// A body is written under a hidden ".incoming" name until it is complete; a
// run killed in the middle leaves it behind. Files of a collector that still
// runs on the same inbox are left alone.
void Collector::removeLeftovers() {
    for (const auto& entry : listDirectory(options_.inbox, ".*.incoming")) {
        if (!entry.isRegular) continue;
        long writer = writerOf(entry.name);
        // A file written by another process that is still alive belongs to a running collector and
        // is kept. A file carrying this process's own id cannot be in progress before serving
        // starts, so it is removed.
        if (writer != Platform::processId() && CollectorPlatform::processAlive(writer)) continue;
        std::string path = options_.inbox + "/" + entry.name;
        if (deleteFile(path, true)) say("removed " + path + ", a partial file left by a stopped run");
    }
}

void Collector::serve(const std::atomic<bool>& stop) {
    std::vector<std::thread> workers;
    // The connection number grows only when a socket is accepted. With maxConnections 2, the loop
    // serves connections 1 and 2 and stops at 3.
    for (int connection = 1; !stop && (options_.maxConnections == 0 || connection <= options_.maxConnections);) {
        // The short accept wait lets the loop see stop set within about 100 ms.
        Platform::Socket socket = listener_.accept(100);
        if (!socket.valid()) continue;
        if (options_.concurrent) {
            // The worker captures stop by reference, so stop must outlive serve(); the join at the
            // end guarantees that no worker outlives this call.
            workers.emplace_back([this, s = std::move(socket), connection, &stop]() mutable {
                converse(std::move(s), connection, stop);
            });
        } else {
            converse(std::move(socket), connection, stop);
        }
        ++connection;
    }
    for (auto& worker : workers) worker.join();
}

void Collector::converse(Platform::Socket socket, int connection, const std::atomic<bool>& stop) {
    std::string who = "connection " + std::to_string(connection) + ": ";
    Wire wire(socket, options_.timeoutSeconds * 1000);
    try {
        expect(wire, "FL_TR_BG2_REQ");
        if (options_.stallSeconds > 0) {
            say(who + "stalling for " + std::to_string(options_.stallSeconds) + " s");
            // The stall sleeps in 100 ms steps so stop can end it early: 3 seconds give at most 30
            // steps.
            for (int waited = 0; waited < options_.stallSeconds * 10 && !stop; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            throw ConversationEnded("stalled, hanging up");
        }
        wire.sendToken("FL_TR_BG2_ACK");
        expect(wire, "FL_CL_LG_BREQ");
        wire.sendToken("FL_CL_LG_BACK");
        // Any number of files may follow until the client sends the end request; a token other
        // than a file token or the end request breaks off the conversation.
        for (;;) {
            std::string token = wire.token();
            if (token == "FL_CL_LG_EREQ") break;
            if (token != "FL_TY_STANDAR") throw ConversationEnded("unexpected token " + token);
            if (options_.refuseToken) {
                say(who + "refusing the file token");
                wire.sendToken("FL_NO_GO_____");
                continue;
            }
            wire.sendToken("FL_GO_ON_____");
            // receiveFile reads from the same socket with its own Wire, so the token exchange and
            // the body exchange stay in step.
            receiveFile(socket, connection);
            wire.sendToken("FL_ACKNOWLEDZ");
        }
        wire.sendToken("FL_CL_LG_EACK");
        expect(wire, "FL_TR_END_REQ");
        wire.sendToken("FL_TR_END_ACK");
        say(who + "transfer ended");
    } catch (const ConversationEnded& e) {
        say(who + e.what());
    }
}

void Collector::receiveFile(Platform::Socket& socket, int connection) {
    std::string who = "connection " + std::to_string(connection) + ": ";
    Wire wire(socket, options_.timeoutSeconds * 1000);
    std::string announced = wire.string();
    if (options_.refuseChecksum) {
        say(who + "refusing checksum " + announced);
        wire.sendString("NO");
        return;
    }
    wire.sendString("OK");
    // Every attempt reads a new length and body, and each gets a fresh sequence number and
    // temporary name, so a repeated body never overwrites an earlier one.
    for (int attempt = 1;; ++attempt) {
        std::uint32_t length = wire.number();
        int id = ++sequence_;
        std::string name = std::to_string(Platform::nowSeconds()) + "-" + std::to_string(Platform::processId()) + "-" +
                           std::to_string(id) + ".data";
        std::string temporary = options_.inbox + "/." + name + ".incoming";
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(temporary.c_str(), "wb"), &std::fclose);
        if (!out) throw ConversationEnded("cannot write " + temporary);
        std::uint64_t h = 0;
        std::vector<char> buffer(65536);
        bool written = true;
        for (std::uint32_t left = length; left > 0;) {
            std::size_t ask = std::min<std::size_t>(left, buffer.size());
            // For 100000 bytes, the first 65536 are read while left exceeds 50000; the next pass
            // has 34464 left, so the first attempt hangs up there.
            if (options_.closeMidBody && attempt == 1 && left <= length / 2) {
                out.reset();
                deleteFile(temporary, true);
                throw ConversationEnded("hanging up in the middle of the body");
            }
            try {
                wire.receive(buffer.data(), ask);
            } catch (...) {
                out.reset();
                deleteFile(temporary, true);
                throw;
            }
            h = continueChecksum(h, buffer.data(), ask);
            written = written && std::fwrite(buffer.data(), 1, ask, out.get()) == ask;
            left -= static_cast<std::uint32_t>(ask);
        }
        ++bodiesReceived_;
        written = std::fflush(out.get()) == 0 && written;
        out.reset();
        // The announced checksum is compared as the decimal text of the computed value.
        bool matches = std::to_string(h) == announced;
        // resendTimes 2 answers "RESEND" to bodies 1 and 2 and stores body 3 if it matches; -1
        // never stores anything.
        bool resend = !matches || options_.resendTimes < 0 || attempt <= options_.resendTimes;
        if (resend || !written) {
            deleteFile(temporary, true);
            say(who + "body " + std::to_string(attempt) + " of " + std::to_string(length) + " bytes" +
                (matches ? "" : " does not match its checksum") + (written ? "" : " could not be stored") +
                ", asking again");
            wire.sendString("RESEND");
            // The server stops waiting after resendLimit answers, matching the client, which gives
            // the file up at the same count.
            if (attempt >= options_.resendLimit) {
                say(who + "the client gives the file up after " + std::to_string(attempt) + " bodies");
                return;
            }
            continue;
        }
        std::string final = options_.inbox + "/" + name;
        // Syncing the file, renaming it without replacing anything and syncing the folder mean
        // that a visible ".data" name always refers to a complete, durable body.
        if (!Platform::syncFile(temporary) || !Platform::renameNoReplace(temporary, final) ||
            !Platform::syncDirectory(options_.inbox)) {
            deleteFile(temporary, true);
            say(who + "cannot store " + final + ", asking again");
            wire.sendString("RESEND");
            // A storage failure asks for the body again, and that attempt counts toward the next
            // resend check.
            continue;
        }
        ++filesStored_;
        say(who + "stored " + std::to_string(length) + " bytes as " + final + " (checksum " + announced + ")");
        // The callback runs before "OK", so the client only hears success after the path has been
        // handed on.
        if (options_.onStored) options_.onStored(final);
        wire.sendString("OK");
        return;
    }
}

} // namespace Nexlor
