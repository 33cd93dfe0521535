// A byte stream to a GDB server or QEMU monitor: TCP or Unix socket, every wait bounded by a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorta {

enum TransportStatus : int
{
    kTransportOk = 0,
    kTransportTimeout = -2, // same values as BackendError, so results pass through unchanged
    kTransportLost = -4,
    kTransportFailed = -1,
};

class Transport
{
public:
    Transport() = default;
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Connects with TCP_NODELAY set: the RSP ack and the next packet would otherwise wait on the peer's
    // delayed ACK (about 44 ms per round trip). error receives a one-line text on failure.
    int connectTcp(const std::string &host, uint16_t port, int timeoutMs, std::string *error);
    // Retries until the socket file accepts connections or the time-out ends (QEMU creates it a little
    // after start-up).
    int connectUnix(const std::string &path, int timeoutMs, std::string *error);
    // Takes over a connected descriptor (tests use a socketpair).
    void adopt(int fd);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sticky once the peer closed the link or a socket call failed.
    bool isLost() const { return lost_; }

    // Sends every byte or fails.
    int sendAll(const void *data, size_t size, int timeoutMs);
    // Waits up to timeoutMs (0 = just look) for data and returns the bytes read (> 0),
    // kTransportTimeout when none came, or kTransportLost.
    int receive(void *buffer, size_t size, int timeoutMs);

private:
    int fd_ = -1;
    bool lost_ = false;
};

// Milliseconds of CLOCK_MONOTONIC, for deadlines.
int64_t monotonicMs();

} // namespace vorta
