// The client side of the transfer conversation: connection, the four kinds of
// message (type token, number, string, file body), the per-file exchange with
// checksum and "RESEND" loop, and the whole batch in SendFiles. A file is
// offered only when it can be read and removed afterwards.
#include "Skiffer.h"

#include "Checksum.h"
#include "FileException.h"
#include "FileOperations.h"
#include "FilePlain.h"
#include "ProtocolException.h"
#include "platform/ErrorText.h"
#include "platform/Removal.h"

#include <cstdio>
#include <memory>
#include <ostream>

namespace Nexlor {

namespace {

// Token characters are digits, upper-case letters and "_", the alphabet of tokens such as
// "FL_GO_ON_____".
bool isTokenCharacter(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; }

// A token as text, or its printable rendering when it holds other bytes.
std::string renderToken(const unsigned char* bytes, std::size_t length) {
    bool plain = true;
    for (std::size_t i = 0; i < length; ++i) plain = plain && isTokenCharacter(bytes[i]);
    if (plain) return std::string(reinterpret_cast<const char*>(bytes), length);
    std::string text;
    // Control bytes are shown as "*" so that a stray byte cannot break the output line.
    for (std::size_t i = 0; i < length; ++i) text += bytes[i] < 0x20 ? '*' : static_cast<char>(bytes[i]);
    text += " {hex:";
    char hex[4];
    for (std::size_t i = 0; i < length; ++i) {
        // "%X" has no padding, so byte 0x05 prints as "5" and 0xAB as "AB"; four bytes hold the
        // two digits of any byte and the terminator.
        std::snprintf(hex, sizeof hex, "%X", bytes[i]);
        text += hex;
    }
    return text + "}";
}

// A file of 2^32 bytes or more cannot be announced, since SendNumber carries only 32 bits.
constexpr std::uint64_t kLengthLimit = 0x100000000ULL; // the announced length is 32 bits

} // namespace

// Turns a result of SendFiles into its text for run's "Error Code:" line; 0 and any code outside 1
// to 7 give an empty text.
std::string Skiffer::resultText(int code) {
    switch (code) {
    case 1: return "Unable to get host by name";
    case 2: return "Unable to create socket";
    case 3: return "Unable to connect socket";
    case 4: return "No files to send";
    case 5: return "Something's wrong with the networking.";
    case 6: return "Bad protocol.";
    case 7: return "Unknown Error";
    default: return "";
    }
}

// Any status other than Ok throws ProtocolException with code 5; only a timeout gets its own line
// first.
void Skiffer::sendAll(const char* data, std::size_t size) {
    Platform::IoResult r = socket_.sendAll(data, size, timeoutMs());
    if (r.status == Platform::IoResult::Ok) return;
    if (r.status == Platform::IoResult::TimedOut)
        out_ << "Skiffer: the server took no data for " << timeoutSeconds << " s\n";
    NEXLOR_THROW(ProtocolException, ProtocolError::Send, "");
}

// Every failure throws code 6 (Receive); the caller's maxCalls is handed on to the socket
// unchanged.
void Skiffer::receiveAll(char* data, std::size_t size, int maxCalls) {
    Platform::IoResult r = socket_.receiveAll(data, size, timeoutMs(), maxCalls);
    switch (r.status) {
    case Platform::IoResult::Ok: return;
    case Platform::IoResult::TimedOut:
        out_ << "Skiffer: no answer from the server for " << timeoutSeconds << " s\n";
        NEXLOR_THROW(ProtocolException, ProtocolError::Receive, "");
    case Platform::IoResult::Closed:
        NEXLOR_THROW(ProtocolException, ProtocolError::Receive, "connection closed by the server");
    case Platform::IoResult::Failed:
        if (r.error != 0) out_ << r.error;
        NEXLOR_THROW(ProtocolException, ProtocolError::Receive, "");
    }
}

void Skiffer::SendType(const std::string& token) {
    // A token of any length other than 13 is refused with code 4 before a byte goes out, so the
    // server never sees a partial token.
    if (token.size() != kTokenLength) NEXLOR_THROW(ProtocolException, 4, token);
    sendAll(token.data(), token.size());
}

std::string Skiffer::ReceiveType() {
    unsigned char buffer[kTokenLength];
    // Always reads exactly 13 bytes, so a token and the number or string after it are never read
    // together.
    receiveAll(reinterpret_cast<char*>(buffer), kTokenLength, 0);
    return renderToken(buffer, kTokenLength);
}

void Skiffer::ExpectType(const std::string& expected) {
    std::string received = ReceiveType();
    // The rendered text is compared, so a token with any byte outside the token alphabet never
    // matches, because its rendering also carries the hex part.
    if (received != expected)
        NEXLOR_THROW(ProtocolException, ProtocolError::Type,
                     "Received Skiffer type \"" + received + "\", expected \"" + expected + "\".");
}

// Sends the number big-endian: 65536 goes out as the bytes 00 01 00 00.
void Skiffer::SendNumber(std::uint32_t number) {
    const char bytes[4] = {static_cast<char>(number >> 24), static_cast<char>(number >> 16),
                           static_cast<char>(number >> 8), static_cast<char>(number)};
    sendAll(bytes, 4);
}

std::uint32_t Skiffer::ReceiveNumber() {
    unsigned char bytes[4];
    // Reassembles the four big-endian bytes in the same order; the bytes 00 01 00 00 give 65536
    // again.
    receiveAll(reinterpret_cast<char*>(bytes), 4, 5);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           bytes[3];
}

void Skiffer::SendString(const std::string& text) {
    // The length prefix is the size cast to 32 bits, the same form that ReceiveString reads back.
    SendNumber(static_cast<std::uint32_t>(text.size()));
    sendAll(text.data(), text.size());
}

std::string Skiffer::ReceiveString() {
    std::uint32_t length = ReceiveNumber();
    // Replies are a few bytes; a longer announcement is a broken or hostile
    // server, and taking it at its word could cost gigabytes of memory.
    if (length > kReplyLimit) {
        out_ << "Skiffer: the server announced a reply of " << length << " bytes, more than the " << kReplyLimit
             << " a reply may have; ending the conversation\n";
        NEXLOR_THROW(ProtocolReplyTooLong, ProtocolError::Receive,
                     "reply of " + std::to_string(length) + " bytes refused");
    }
    std::string text;
    // The buffer holds at most one chunk: a length of 0 allocates one byte, skips the loop and
    // returns "", and a 70000-byte reply is read as 65536 bytes and then 4464 bytes.
    std::unique_ptr<char[]> buffer(new char[std::min<std::size_t>(length, kChunkSize) + 1]);
    while (text.size() < length) {
        std::size_t ask = std::min<std::size_t>(length - text.size(), kChunkSize);
        receiveAll(buffer.get(), ask, 0);
        text.append(buffer.get(), ask);
    }
    return text;
}

// Reads exactly size bytes and feeds them to continueChecksum block by block. Under the rule
// stated in the header, the bytes "AB" give 65 * 37 + 66 = 2471. A file shorter than size stops
// with left > 0 and returns false, leaving checksum untouched.
bool Skiffer::fileChecksum(const std::string& path, std::uint64_t size, std::uint64_t& checksum) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::uint64_t h = 0, left = size;
    char block[65536];
    while (left > 0) {
        std::size_t n = std::fread(block, 1, std::min<std::uint64_t>(left, sizeof block), in);
        if (n == 0) break;
        h = continueChecksum(h, block, n);
        left -= n;
    }
    std::fclose(in);
    if (left != 0) return false;
    checksum = h;
    return true;
}

// Never overwrites anything: for "x.send" with ".problem" it tries "x.send.problem", then
// "x.send.1.problem", "x.send.2.problem" and so on until a name is free.
bool Skiffer::moveAside(const std::string& path, const std::string& suffix, const std::string& why) {
    std::string target = path + suffix;
    for (int n = 1; fileExists(target); ++n) target = path + "." + std::to_string(n) + suffix;
    if (moveFile(path, target, false)) {
        out_ << "Skiffer: \"" << path << "\" " << why << "; set aside as \"" << target << "\"\n";
        return true;
    }
    out_ << "Skiffer: \"" << path << "\" " << why << "; could not move it to \"" << target
         << "\": " << SkifferPlatform::errorText(lastMoveError()) << "; it stays where it is\n";
    return false;
}

// First sends the checksum as decimal text; any reply other than "OK" ends the offer with no body
// sent. Each attempt then sends the size and the body, and reads the verdict: "OK" gives true,
// "RESEND" repeats, anything else gives false. After resendAttempts replies of "RESEND" the file
// is set aside as ".failsend".
bool Skiffer::sendBody(const std::string& path, std::uint64_t size, std::uint64_t checksum) {
    try {
        SendString(std::to_string(checksum));
        if (ReceiveString() != "OK") return false;
    } catch (ProtocolException& e) {
        NEXLOR_TRACE(e);
        throw;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkSize));
    for (int attempt = 1; attempt <= resendAttempts; ++attempt) {
        // The body is the bytes stored on disk, exactly the count announced and
        // covered by the checksum (a gzip file travels compressed).
        FilePlain file(path);
        try {
            // The file is reopened on each attempt, so every resend starts at its first byte.
            file.open(ACCESS_READ);
        } catch (FileException& e) {
            NEXLOR_TRACE(e);
            throw;
        }
        SendNumber(static_cast<std::uint32_t>(size));
        std::unique_ptr<char[]> buffer(new char[chunk + 1]);
        for (std::uint64_t sent = 0; sent < size;) {
            std::int64_t n = file.read(buffer.get(), static_cast<std::int64_t>(std::min<std::uint64_t>(chunk, size - sent)));
            // The file shrank after the checksum was taken; throwing here stops the body short of
            // the announced count.
            if (n == 0 && file.isEof())
                NEXLOR_THROW(FileException, FileError::Read, path + "-->File is shorter than announced.");
            sendAll(buffer.get(), static_cast<std::size_t>(n));
            sent += static_cast<std::uint64_t>(n);
        }
        file.close();
        std::string reply = ReceiveString();
        if (reply == "OK") return true;
        if (reply != "RESEND") return false;
    }
    moveAside(path, ".failsend", "was refused " + std::to_string(resendAttempts) + " times");
    return false;
}

// Performs the checksum and body exchange for a path without the token steps of offerFile; false
// for a file too large to announce or one that cannot be read in full.
bool Skiffer::SendFile(const std::string& path) {
    std::uint64_t size = fileSize(path), checksum = 0;
    if (size >= kLengthLimit || !fileChecksum(path, size, checksum)) return false;
    return sendBody(path, size, checksum);
}

bool Skiffer::offerFile(const std::string& path, const std::string& token, bool deleteAfterSend) {
    std::uint64_t size = fileSize(path);
    // An empty file is deleted without contacting the server and counts as handled.
    if (size == 0) {
        deleteFile(path, true);
        return true;
    }
    if (size >= kLengthLimit) {
        moveAside(path, ".problem",
                  "is " + std::to_string(size) + " bytes, more than the protocol's 32-bit length can announce");
        // Every skip returns true, so the files after it are still offered on the same
        // conversation.
        return true;
    }
    // A file that cannot be removed after the server took it would be sent
    // again by every run, and the server would count it again each time.
    if (std::string problem = SkifferPlatform::removalProblem(path); !problem.empty()) {
        out_ << "Skiffer: not sending \"" << path << "\" - it could not be removed after delivery: " << problem
             << "\n";
        return true;
    }
    // Decide readability before the server is told a file is coming, so that an
    // unreadable file neither stalls the conversation nor blocks the files after it.
    std::uint64_t checksum = 0;
    if (!fileChecksum(path, size, checksum)) {
        out_ << "Skiffer: cannot read \"" << path << "\"; it stays for the next run\n";
        return true;
    }
    SendType(token);
    // Any answer other than "FL_GO_ON_____" ends the batch; SendFiles still closes the
    // conversation in order.
    if (ReceiveType() != "FL_GO_ON_____") return false;
    bool confirmed = false;
    // After this point the server expects the acknowledgement exchange, so a failure inside the
    // body sets the file aside as ".problem" instead of leaving the loop. The one exception is a
    // reply that is too long, which is passed on.
    try {
        confirmed = sendBody(path, size, checksum);
    } catch (const ProtocolReplyTooLong&) {
        throw; // the server is at fault, not the file: it stays for the next run
    } catch (const Exception& e) {
        moveAside(path, ".problem", "could not be transferred (" + e.text() + ")");
    } catch (...) {
        moveAside(path, ".problem", "could not be transferred");
    }
    // Every file that was announced, whether confirmed or not, must be closed by "FL_ACKNOWLEDZ";
    // any other token aborts the whole batch with code 9.
    std::string received = ReceiveType();
    if (received != "FL_ACKNOWLEDZ")
        NEXLOR_THROW(ProtocolException, ProtocolError::Type,
                     "Trying to send file \"" + path + "\".\r\nReceived protocol type \"" + received +
                         "\", expected \"FL_ACKNOWLEDZ\".");
    // Only a file the server confirmed with "OK" is deleted, and a failed deletion is reported
    // because the next run would send the file again.
    if (confirmed && deleteAfterSend && !deleteFile(path, true)) {
        std::string problem = SkifferPlatform::removalProblem(path);
        out_ << "Skiffer: \"" << path << "\" was delivered but could not be deleted" << (problem.empty() ? "" : ": ")
             << problem << "; remove it, or the next run sends it again\n";
    }
    return true;
}

// Returns 4 when there is nothing to send, 3 when the connection fails, 5 on a ProtocolException,
// 7 on any other exception and 0 on success. The conversation runs on a separate Skiffer that
// writes to the same stream and takes this object's timeout and resend count.
int Skiffer::SendFiles(const std::vector<std::string>& paths, const std::string& token, bool deleteAfterSend,
                       const std::string& serverName, unsigned serverPort) {
    if (paths.empty()) return 4;
    Skiffer connection(out_);
    connection.server = serverName;
    connection.port = serverPort;
    connection.timeoutSeconds = timeoutSeconds;
    connection.resendAttempts = resendAttempts;
    if (!connection.ConnectToServer(serverName, serverPort)) return 3;
    try {
        connection.SendType("FL_TR_BG2_REQ");
        connection.ExpectType("FL_TR_BG2_ACK");
        connection.SendType("FL_CL_LG_BREQ");
        connection.ExpectType("FL_CL_LG_BACK");
        for (const auto& path : paths) {
            // A stop signal ends the offering only between files, and the closing exchanges below
            // still run.
            if (stopFlag) break;
            if (!connection.offerFile(path, token, deleteAfterSend)) break;
        }
        connection.SendType("FL_CL_LG_EREQ");
        connection.ExpectType("FL_CL_LG_EACK");
        connection.SendType("FL_TR_END_REQ");
        connection.ExpectType("FL_TR_END_ACK");
    } catch (const ProtocolException&) {
        return 5;
    } catch (...) {
        return 7;
    }
    // The socket is closed explicitly only on this path, after all four closing tokens were
    // acknowledged.
    connection.socket_.close();
    return 0;
}

} // namespace Nexlor
