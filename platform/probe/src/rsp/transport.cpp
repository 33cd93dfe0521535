/*
 * Moves bytes over one non-blocking socket, with poll supplying the waits. A connect call or adopt
 * replaces the current descriptor and clears the lost flag; sendAll and receive then try the
 * socket first and poll only when it would block. Each call turns its time-out into one monotonic
 * deadline, so retries and partial transfers share a single budget. A time-out leaves the link
 * usable, whereas end of stream or a socket error sets lost_ and makes later transfers return
 * kTransportLost.
 */
#include "platform/probe/src/rsp/transport.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorta {

int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// Clamped at 0 because poll takes a negative time-out as "wait forever".
int remainingMs(int64_t deadline)
{
    int64_t left = deadline - monotonicMs();
    return left < 0 ? 0 : int(left);
}

// Non-blocking connect bounded by the deadline; 0 when connected, else errno.
int connectWithDeadline(int fd, const sockaddr *address, socklen_t length, int64_t deadline)
{
    if (::connect(fd, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd p{fd, POLLOUT, 0};
    int n;
    // A signal restarts the wait with only the time that is left.
    do {
        n = ::poll(&p, 1, remainingMs(deadline));
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return ETIMEDOUT;
    if (n < 0)
        return errno;
    // Writable only means that the attempt has ended. SO_ERROR holds its outcome, 0 for success.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        return errno;
    return soError;
}

} // namespace

Transport::~Transport()
{
    close();
}

void Transport::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Takes ownership: close or the destructor will close fd. Non-blocking mode is needed because the
// transfer calls try the socket before they poll, and a blocking recv would ignore the time-out.
void Transport::adopt(int fd)
{
    close();
    fd_ = fd;
    lost_ = false;
    int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

int Transport::connectTcp(const std::string &host, uint16_t port, int timeoutMs, std::string *error)
{
    close();
    lost_ = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        if (error)
            *error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return kTransportFailed;
    }
    // One deadline for all addresses: with 1000 ms, a first address that uses up 700 leaves 300
    // for the rest.
    int64_t deadline = monotonicMs() + timeoutMs;
    int lastErr = ECONNREFUSED;
    for (addrinfo *a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        lastErr = connectWithDeadline(fd, a->ai_addr, a->ai_addrlen, deadline);
        if (lastErr == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        if (error)
            *error = "cannot connect to " + host + ":" + service + ": " + std::strerror(lastErr);
        // The error of the last address tried decides the result and the text.
        return lastErr == ETIMEDOUT ? kTransportTimeout : kTransportFailed;
    }
    return kTransportOk;
}

int Transport::connectUnix(const std::string &path, int timeoutMs, std::string *error)
{
    close();
    lost_ = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating NUL, which the copy below includes through size() +
    // 1.
    if (path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path too long: " + path;
        return kTransportFailed;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int64_t deadline = monotonicMs() + timeoutMs;
    int lastErr = 0;
    for (;;) {
        // Each attempt gets a new socket; a failed one is closed, not connected again.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastErr = errno;
            break;
        }
        lastErr = connectWithDeadline(fd, reinterpret_cast<sockaddr *>(&address), sizeof address, deadline);
        if (lastErr == 0) {
            fd_ = fd;
            return kTransportOk;
        }
        ::close(fd);
        // The server may not have created or bound the socket yet.
        if ((lastErr != ENOENT && lastErr != ECONNREFUSED) || remainingMs(deadline) == 0)
            break;
        usleep(10000);
    }
    if (error)
        *error = "cannot connect to " + path + ": " + std::strerror(lastErr);
    // ENOENT and ECONNREFUSED leave the loop only once the deadline has passed, so they count as a
    // time-out.
    return lastErr == ETIMEDOUT || lastErr == ENOENT || lastErr == ECONNREFUSED ? kTransportTimeout
                                                                                : kTransportFailed;
}

int Transport::sendAll(const void *data, size_t size, int timeoutMs)
{
    if (fd_ < 0 || lost_)
        return kTransportLost;
    const char *p = static_cast<const char *>(data);
    int64_t deadline = monotonicMs() + timeoutMs;
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed link would raise SIGPIPE, which ends the
        // process by default. With it the call fails with EPIPE and the link is marked lost.
        ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd_, POLLOUT, 0};
            int r = ::poll(&pf, 1, remainingMs(deadline));
            // Part of the data may already have been sent by now, and the result does not say how
            // much.
            if (r == 0)
                return kTransportTimeout;
            if (r < 0 && errno != EINTR) {
                lost_ = true;
                return kTransportLost;
            }
            continue;
        }
        lost_ = true;
        return kTransportLost;
    }
    return kTransportOk;
}

int Transport::receive(void *buffer, size_t size, int timeoutMs)
{
    if (fd_ < 0 || lost_)
        return kTransportLost;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        // Returns whatever has arrived, which may be a piece of a packet or several packets. size
        // must be above 0, since a zero-length read would look like a closed link.
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0)
            return int(n);
        if (n == 0) {
            lost_ = true;
            return kTransportLost;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lost_ = true;
            return kTransportLost;
        }
        // With timeoutMs 0 this returns after a single recv, without polling.
        int wait = remainingMs(deadline);
        if (wait == 0)
            return kTransportTimeout;
        // revents is not examined: the next recv reports a hang-up or error, after any data still
        // queued.
        pollfd pf{fd_, POLLIN, 0};
        int r = ::poll(&pf, 1, wait);
        if (r == 0)
            return kTransportTimeout;
        if (r < 0 && errno != EINTR) {
            lost_ = true;
            return kTransportLost;
        }
    }
}

} // namespace vorta
