/*
 * Plays the server side of the GDB remote protocol from a script that runs on its own thread. A
 * constructor sets up a socketpair or a loopback listener and starts the thread; the script then
 * calls expect(), reply() and the other helpers, which read through fillByte() and write mostly
 * through sendRaw(). Failures and received packets collect under one mutex, so the test can read
 * them from its own thread. A test connects its client, runs it, calls join() and then looks at
 * failures().
 */
#include "fake_gdb_server.h"

#include "common/TestTimeScale.h"
#include "platform/probe/src/rsp/packet.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorta_test {

// lr and pc carry no regnum, so they count on from sp's 13 and become 14 and 15.
const char kFakeArmTargetXml[] =
    "<?xml version=\"1.0\"?><target><architecture>arm</architecture>"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\" regnum=\"13\"/>"
    "<reg name=\"lr\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\"/>"
    "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/></feature></target>";
// PacketSize is hexadecimal, so 1000 means 4096 bytes. QStartNoAckMode+ is not offered, so
// serveHandshake() keeps acknowledgements on with this string.
const char kQemuSupported[] = "PacketSize=1000;qXfer:features:read+;vContSupported+;multiprocess+";

FakeGdbServer::FakeGdbServer(Script script)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        // No lock is needed because the thread does not exist yet. Setting done_ lets join()
        // return at once, and the test finds the reason in failures().
        failures_.push_back("socketpair failed");
        done_ = true;
        return;
    }
    serverFd_ = fds[0];
    clientFd_ = fds[1];
    // Started last, so the script sees both descriptors already set.
    thread_ = std::thread([this, script] {
        script(*this);
        done_ = true;
    });
}

FakeGdbServer::FakeGdbServer(Script script, OverTcp tcp)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed sin_port asks the kernel for a free port, and getsockname() reads back which one
    // it chose. Listening starts before the constructor returns, so a client may connect as soon
    // as it knows port(), even before the thread accepts.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        failures_.push_back("cannot listen on a loopback port");
        if (listener >= 0)
            ::close(listener);
        done_ = true;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script, tcp, listener] {
        pollfd p{listener, POLLIN, 0};
        // poll() bounds the wait, since accept4() alone would block for as long as no client came.
        // The listener is closed right after, so one server takes one client.
        int fd = ::poll(&p, 1, tcp.acceptTimeoutMs) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                                                         : -1;
        ::close(listener);
        if (fd < 0) {
            fail("server: no client connected");
        } else {
            int one = 1; // the ack and the reply go out at once, as a real server sends them
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                serverFd_ = fd;
            }
            script(*this);
        }
        done_ = true;
    });
}

// The thread must be joined before its members go away. A TCP server still waiting for a client
// has no connection to close, so if nobody connects the join lasts until acceptTimeoutMs runs out.
// The client's end is closed only if takeClientFd() has not handed it over.
FakeGdbServer::~FakeGdbServer()
{
    closeConnection(); // unblocks a script still waiting
    if (thread_.joinable())
        thread_.join();
    if (clientFd_ >= 0)
        ::close(clientFd_);
}

int FakeGdbServer::takeClientFd()
{
    int fd = clientFd_;
    clientFd_ = -1;
    return fd;
}

// std::thread has no timed join, so this polls done_ every 2 ms and joins only once the script has
// ended. After a false return the thread is still running, and join() may be called again.
bool FakeGdbServer::join(int timeoutMs)
{
    auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
    while (!done_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!done_)
        return false;
    if (thread_.joinable())
        thread_.join();
    return true;
}

void FakeGdbServer::fail(const std::string &what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
}

std::vector<std::string> FakeGdbServer::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

std::vector<std::string> FakeGdbServer::packetsSeen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// False covers a time-out, a closed connection and a read error alike. The time-out applies to
// each byte, so a packet that trickles in may take longer in total.
bool FakeGdbServer::fillByte(char *c, int timeoutMs)
{
    if (serverFd_ < 0)
        return false;
    pollfd p{serverFd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    return ::read(serverFd_, c, 1) == 1;
}

std::string FakeGdbServer::readPacket(bool ack, int timeoutMs)
{
    char c;
    for (;;) {
        if (!fillByte(&c, timeoutMs)) {
            fail("server: no packet came");
            return "<timeout>";
        }
        // The interrupt is a bare byte outside any packet, so it has no checksum and gets no '+'.
        if (c == 0x03) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back("\x03");
            return "\x03";
        }
        if (c == '$')
            break;
        // '+' / '-' acks of our replies outside reply(): ignore.
    }
    std::string payload;
    for (;;) {
        if (!fillByte(&c, timeoutMs)) {
            fail("server: packet cut off");
            return "<closed>";
        }
        // A '#' inside the data is sent escaped, so the first raw one ends the payload. The
        // payload is kept in its escaped form.
        if (c == '#')
            break;
        payload += c;
    }
    char sum[3] = {0, 0, 0};
    if (!fillByte(&sum[0], timeoutMs) || !fillByte(&sum[1], timeoutMs)) {
        fail("server: checksum cut off");
        return "<closed>";
    }
    // The checksum is the byte sum modulo 256 in two hex digits: "OK" is 0x4F + 0x4B = 0x9A, sent
    // as $OK#9a. A mismatch is recorded, but the packet is still acknowledged and returned, so the
    // script goes on.
    uint64_t value = 0;
    if (!vorta::parseHexU64(sum, &value) || value != vorta::rspChecksum(payload))
        fail("server: bad checksum from the client on " + payload);
    if (ack && !noAck_)
        sendRaw("+");
    // Locked only at the end, because fail(), also reached through sendRaw(), takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(payload);
    return payload;
}

// Reads exactly one packet. When none comes, two failures are recorded: the time-out and the
// mismatch with "<timeout>".
void FakeGdbServer::expect(const std::string &expected, int timeoutMs)
{
    std::string got = readPacket(true, timeoutMs);
    if (got != expected)
        fail("server: expected \"" + expected + "\", got \"" + got + "\"");
}

void FakeGdbServer::exchange(const std::string &expected, const std::string &answer)
{
    // The answer goes out even after a mismatch, so the client is not left waiting.
    expect(expected);
    reply(answer);
}

void FakeGdbServer::sendRaw(const std::string &bytes)
{
    // MSG_NOSIGNAL turns a write to a client that hung up into an error, where SIGPIPE would end
    // the whole test process.
    if (serverFd_ >= 0 &&
        ::send(serverFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        fail("server: send failed");
}

int FakeGdbServer::trySend(const std::string &bytes)
{
    if (serverFd_ < 0)
        return -1;
    ssize_t n = ::send(serverFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == ssize_t(bytes.size()))
        return 1;
    // A short count means that the buffer filled partway and gives 0, just like EAGAIN.
    return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

void FakeGdbServer::discardInput()
{
    char buffer[4096];
    while (serverFd_ >= 0 && ::recv(serverFd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

void FakeGdbServer::reply(const std::string &payload)
{
    std::string framed = vorta::rspFrame(payload);
    if (noAck_) {
        sendRaw(framed);
        return;
    }
    // Each '-' costs one attempt: after '-', '-', '+' the frame has gone out three times and naks_
    // has grown by 2. Any other byte, such as the '$' of a new packet, is a failure.
    for (int attempt = 0; attempt < 5; ++attempt) {
        sendRaw(framed);
        char c;
        if (!fillByte(&c, 2000)) {
            fail("server: no ack for " + payload.substr(0, 20));
            return;
        }
        if (c == '+')
            return;
        if (c == '-') {
            ++naks_;
            continue;
        }
        fail(std::string("server: expected an ack, got '") + c + "'");
        return;
    }
    fail("server: reply NAKed 5 times");
}

void FakeGdbServer::expectByte(char expected, int timeoutMs)
{
    char c = 0;
    if (!fillByte(&c, timeoutMs))
        fail(std::string("server: no byte came, wanted '") + expected + "'");
    else if (c != expected)
        fail(std::string("server: got byte ") + std::to_string(int(c)) + ", wanted " +
             std::to_string(int(expected)));
}

bool FakeGdbServer::quietFor(int timeoutMs)
{
    pollfd p{serverFd_, POLLIN, 0};
    // A hang-up also makes the socket readable, so it counts as not quiet. A waiting byte is left
    // unread.
    return serverFd_ >= 0 && ::poll(&p, 1, timeoutMs) == 0;
}

void FakeGdbServer::closeConnection()
{
    // shutdown() wakes a script blocked in poll() on this socket, which close() alone would not
    // do. The -1 makes a second call harmless and later reads fail at once.
    if (serverFd_ >= 0) {
        ::shutdown(serverFd_, SHUT_RDWR);
        ::close(serverFd_);
    }
    serverFd_ = -1;
}

bool FakeGdbServer::answerXfer(const std::string &packet, const std::string &object, const std::string &annex,
                               const std::string &text, size_t xferPiece)
{
    std::string prefix = "qXfer:" + object + ":read:" + annex + ":";
    if (packet.rfind(prefix, 0) != 0)
        return false;
    unsigned long offset = 0, length = 0;
    std::sscanf(packet.c_str() + prefix.size(), "%lx,%lx", &offset, &length);
    // Offset and length are hexadecimal. For a 10-byte text and an xferPiece of 4, "0,1000" gives
    // 'm' and 4 bytes, and "8,1000" gives 'l' and the last 2. An offset past the end is clamped to
    // 10 and gives a bare 'l'. Offsets count bytes before escaping.
    offset = std::min<unsigned long>(offset, text.size());
    size_t n = std::min<size_t>(std::min<size_t>(xferPiece, length), text.size() - offset);
    std::string piece = text.substr(offset, n);
    std::string escaped = vorta::rspEscapeBinary(reinterpret_cast<const uint8_t *>(piece.data()), n);
    reply((offset + n >= text.size() ? "l" : "m") + escaped);
    return true;
}

void FakeGdbServer::serveHandshake(const std::string &supported, const std::string &targetXml,
                                   size_t xferPiece, const std::string &memoryMap)
{
    // The guard bounds a client that never sends "?". Small pieces use up rounds: a 400-byte
    // description with an xferPiece of 1 takes 400 of them.
    for (int guard = 0; guard < 4096; ++guard) {
        std::string p = readPacket();
        if (p == "<timeout>" || p == "<closed>")
            return;
        if (p.rfind("qSupported", 0) == 0) {
            reply(supported);
        } else if (p == "vCont?") {
            reply("vCont;c;C;s;S");
        } else if (p == "QStartNoAckMode" && supported.find("QStartNoAckMode+") != std::string::npos) {
            // The client acknowledges this reply still; nothing after it.
            reply("OK");
            noAck_ = true;
        } else if (answerXfer(p, "features", "target.xml", targetXml, xferPiece) ||
                   (!memoryMap.empty() && answerXfer(p, "memory-map", "", memoryMap, xferPiece))) {
            // answerXfer() has already replied; a second reply would put the exchange out of step.
            continue;
        } else if (p == "?") {
            // Signal 5 is SIGTRAP, and p01.01 names process 1, thread 1 in the multiprocess form.
            // The script takes over from here.
            reply("T05thread:p01.01;");
            return;
        } else if (p[0] == 'p' || p[0] == 'g' || p[0] == 'P') {
            fail("server: register access before the handshake ended: " + p);
            reply("");
        } else {
            // An empty reply tells the client that the packet is not supported.
            reply("");
        }
    }
}

} // namespace vorta_test
