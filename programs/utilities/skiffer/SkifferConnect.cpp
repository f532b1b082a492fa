// Connecting to the server. A failure prints the fixed line of its step, and
// before it a line that names the server, its address and port, and the
// system's reason ("cannot connect to 127.0.0.1:7478: Connection refused").
#include "Skiffer.h"

#include "platform/ConnectProbe.h"

#include <chrono>
#include <ostream>

namespace Nexlor {

bool Skiffer::ConnectToServer(const std::string& serverName, unsigned serverPort) {
    using Result = Platform::Socket::ConnectResult;
    const auto port16 = static_cast<std::uint16_t>(serverPort);
    const auto started = std::chrono::steady_clock::now();
    Result result = socket_.connect(serverName, port16, timeoutMs());
    if (result == Result::Connected) return true;
    bool timedOut = std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(timeoutMs());
    explainConnectFailure(serverName, port16, timedOut);
    switch (result) {
    case Result::HostNotFound: out_ << "Skiffer::ConnectToServer: Unable to get host by name\n"; break;
    case Result::SocketFailed: out_ << "Skiffer::ConnectToServer: Unable to create socket\n"; break;
    case Result::ConnectFailed: out_ << "Skiffer::ConnectToServer: Unable to connect socket\n"; break;
    case Result::Connected: break;
    }
    return false;
}

void Skiffer::explainConnectFailure(const std::string& serverName, std::uint16_t serverPort, bool timedOut) {
    std::string address, reason;
    if (SkifferPlatform::resolveAddress(serverName, address, reason)) {
        // A wait that used up the whole time limit needs no second attempt to explain it.
        if (timedOut) reason = "no answer within " + std::to_string(timeoutSeconds) + " s";
        else reason = SkifferPlatform::connectProblem(address, serverPort, timeoutMs());
        if (reason.empty()) reason = "refused at first, though a second attempt went through";
    }
    out_ << "Skiffer: cannot connect to " << serverName << ":" << serverPort;
    if (!address.empty() && address != serverName) out_ << " (" << address << ")";
    out_ << ": " << reason << "\n";
}

} // namespace Nexlor
