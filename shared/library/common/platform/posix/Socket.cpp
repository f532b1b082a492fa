// POSIX sockets with poll-based time limits; sends use MSG_NOSIGNAL so a
// closed peer gives EPIPE instead of SIGPIPE.
#include "../Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace Nexlor::Platform {

namespace {

// Waits until fd is ready for events or the time is up; false on time-out,
// errno set on failure (then the result is also false and errno != 0).
bool waitFor(int fd, short events, int timeoutMs) {
    // The deadline is fixed once, so retries after EINTR do not extend the total wait. Clamping to
    // 0 turns a passed deadline, or a negative timeoutMs, into one poll that returns at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        // revents is not inspected; an error or hang-up also counts as ready, and the following
        // send or recv reports it.
        if (n > 0) return true;
        if (n == 0) {
            // errno 0 is how callers tell a time-out from a poll failure.
            errno = 0;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

IoResult failed(int error) {
    IoResult r;
    // EPIPE and ECONNRESET mean the peer has gone, reported as Closed; any other error is Failed.
    r.status = error == EPIPE || error == ECONNRESET ? IoResult::Closed : IoResult::Failed;
    r.error = error;
    return r;
}

} // namespace

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    // Self-move must not close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Socket::ConnectResult Socket::connect(const std::string& host, std::uint16_t port, int timeoutMs) {
    close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only IPv4 addresses are asked for, and only the first result is used. A failed lookup
    // returns before any socket is created.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return ConnectResult::HostNotFound;
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    // The lookup had no service, so the port is set here in network byte order.
    address.sin_family = AF_INET;
    address.sin_port = htons(port);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ConnectResult::SocketFailed;
    int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Connect without blocking so that an unreachable server costs at most the time limit.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The socket is non-blocking, so connect returns EINPROGRESS and waitFor bounds the wait.
    // SO_ERROR then gives the outcome. On a time-out rc stays nonzero, giving ConnectFailed.
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        if (waitFor(fd, POLLOUT, timeoutMs)) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            rc = error == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return ConnectResult::ConnectFailed;
    }
    ::fcntl(fd, F_SETFL, flags);
    // The descriptor is stored only on success. Because close() ran first, every failure leaves
    // the Socket invalid.
    fd_ = fd;
    return ConnectResult::Connected;
}

IoResult Socket::sendSome(const void* data, std::size_t size, int timeoutMs) {
    if (fd_ < 0) return failed(EBADF);
    if (!waitFor(fd_, POLLOUT, timeoutMs)) {
        if (errno != 0) return failed(errno);
        IoResult r;
        r.status = IoResult::TimedOut;
        return r;
    }
    for (;;) {
        // MSG_DONTWAIT keeps send from blocking if readiness has passed. On EAGAIN sendSome calls
        // itself and waits again for a full timeoutMs, so the total wait can exceed timeoutMs.
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) return {IoResult::Ok, static_cast<std::size_t>(n), 0};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sendSome(data, size, timeoutMs);
        // A send returning 0 is reported as EPIPE, hence Closed.
        return failed(n == 0 ? EPIPE : errno);
    }
}

IoResult Socket::receiveSome(void* data, std::size_t size, int timeoutMs) {
    if (fd_ < 0) return failed(EBADF);
    if (!waitFor(fd_, POLLIN, timeoutMs)) {
        if (errno != 0) return failed(errno);
        IoResult r;
        r.status = IoResult::TimedOut;
        return r;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (n > 0) return {IoResult::Ok, static_cast<std::size_t>(n), 0};
        // recv returning 0 is an orderly shutdown by the peer: Closed with count 0.
        if (n == 0) {
            IoResult r;
            r.status = IoResult::Closed;
            return r;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return receiveSome(data, size, timeoutMs);
        return failed(errno);
    }
}

IoResult Socket::sendAll(const void* data, std::size_t size, int timeoutMs) {
    const char* bytes = static_cast<const char*>(data);
    // A size of 0 returns Ok without touching the socket. On failure sendSome's result is returned
    // as is, so the bytes already sent are not reported.
    for (std::size_t done = 0; done < size;) {
        IoResult r = sendSome(bytes + done, size - done, timeoutMs);
        if (r.status != IoResult::Ok) return r;
        done += r.count;
    }
    return {IoResult::Ok, size, 0};
}

IoResult Socket::receiveAll(void* data, std::size_t size, int timeoutMs, int maxCalls) {
    char* bytes = static_cast<char*>(data);
    int calls = 0;
    for (std::size_t done = 0; done < size; ++calls) {
        // Checked before each call. Example: size 10, maxCalls 2, each call gives 4 bytes; after
        // two calls done is 8, and the third pass returns Failed with count 8 and error 0.
        if (maxCalls > 0 && calls == maxCalls) return {IoResult::Failed, done, 0};
        IoResult r = receiveSome(bytes + done, size - done, timeoutMs);
        if (r.status != IoResult::Ok) return r;
        done += r.count;
    }
    return {IoResult::Ok, size, 0};
}

bool Socket::listen(const std::string& address, std::uint16_t port, int backlog) {
    close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address must be numeric IPv4 text; no name lookup happens. Any failing step closes fd
    // through the short-circuit chain.
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::uint16_t Socket::localPort() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // Returns 0 when invalid or on failure. After listen on port 0 it gives the port the system
    // chose.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

Socket Socket::accept(int timeoutMs) {
    // A time-out, a poll failure and an invalid listening socket all give an invalid Socket, as
    // does a failing accept4.
    if (fd_ < 0 || !waitFor(fd_, POLLIN, timeoutMs)) return Socket();
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return Socket();
    int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Socket(fd);
}

} // namespace Nexlor::Platform
