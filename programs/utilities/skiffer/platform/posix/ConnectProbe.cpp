// POSIX backend of the connection diagnosis: getaddrinfo for the name, and a
// non-blocking connect whose outcome is read from SO_ERROR.
#include "../ConnectProbe.h"
#include "../ErrorText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace Nexlor::SkifferPlatform {

// Only the first IPv4 result is used, because the hints leave out IPv6 answers. The reason comes
// from errno when the resolver reports EAI_SYSTEM and from gai_strerror for its other codes. A
// success with an empty list gives "no IPv4 address".
bool resolveAddress(const std::string& host, std::string& address, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        reason = rc == EAI_SYSTEM ? errorText(errno) : rc != 0 ? ::gai_strerror(rc) : "no IPv4 address";
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    // The cast holds because the family was limited to AF_INET.
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok) {
        reason = errorText(errno);
        return false;
    }
    address = text;
    return true;
}

// The socket is non-blocking so the wait is bounded by timeoutMs. An immediate connect leaves
// error at 0, and any failure other than EINPROGRESS is returned as it stands. Otherwise poll
// waits for writability: a count of zero becomes ETIMEDOUT, and a ready socket's SO_ERROR gives
// the outcome, which is 0 when it connected.
std::string connectProblem(const std::string& address, std::uint16_t port, int timeoutMs) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return errorText(EINVAL);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errorText(errno);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            // An interrupted poll starts over with the full timeout.
            do ready = ::poll(&p, 1, timeoutMs);
            while (ready < 0 && errno == EINTR);
            error = ETIMEDOUT;
            if (ready > 0) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            } else if (ready < 0) {
                error = errno;
            }
        }
    }
    ::close(fd);
    return error == 0 ? "" : errorText(error);
}

} // namespace Nexlor::SkifferPlatform
