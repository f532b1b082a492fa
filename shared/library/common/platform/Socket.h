// A TCP stream socket (IPv4) for the transfer client and the test server.
// Every send and receive waits at most the given time, and a closed peer or a
// broken connection shows as a status, never as a signal or an endless wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Nexlor::Platform {

struct IoResult {
    enum Status { Ok, Closed, TimedOut, Failed };
    Status status = Failed;
    std::size_t count = 0; // bytes moved when Ok (at least 1)
    int error = 0;         // system error number when Failed
};

class Socket {
public:
    enum class ConnectResult { Connected, HostNotFound, SocketFailed, ConnectFailed };

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    ConnectResult connect(const std::string& host, std::uint16_t port, int timeoutMs);
    // One send call: sends at least one byte or reports why not.
    IoResult sendSome(const void* data, std::size_t size, int timeoutMs);
    // One receive call: receives at least one byte or reports why not.
    IoResult receiveSome(void* data, std::size_t size, int timeoutMs);

    // Sends the whole buffer; Ok with count == size, or why not.
    IoResult sendAll(const void* data, std::size_t size, int timeoutMs);
    // Receives exactly size bytes in at most maxCalls receive calls (0: no limit);
    // a limit reached counts as Failed with error 0.
    IoResult receiveAll(void* data, std::size_t size, int timeoutMs, int maxCalls = 0);

    // Server side: bind to address:port (0 picks a free port) and listen.
    bool listen(const std::string& address, std::uint16_t port, int backlog = 16);
    std::uint16_t localPort() const;
    // Waits up to timeoutMs for a connection; an invalid socket when none came.
    Socket accept(int timeoutMs);

    bool valid() const { return fd_ >= 0; }
    void close();

private:
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace Nexlor::Platform
