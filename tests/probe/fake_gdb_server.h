// A scripted GDB server in a thread of the test, on one end of a socketpair. The script runs on the
// server side with helpers that read and write raw protocol bytes; every wait has a time-out, and
// anything unexpected is recorded in failures() instead of blocking.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorta_test {

class FakeGdbServer
{
public:
    using Script = std::function<void(FakeGdbServer &server)>;

    explicit FakeGdbServer(Script script);
    // Listens on a loopback TCP port instead (see port()) and runs the script once a client connects;
    // gives up after acceptTimeoutMs.
    struct OverTcp
    {
        int acceptTimeoutMs = 3000;
    };
    FakeGdbServer(Script script, OverTcp tcp);
    ~FakeGdbServer();

    // The loopback port of a server made with OverTcp; 0 otherwise.
    uint16_t port() const { return port_; }

    // The client's end of the socketpair; ownership passes to the caller (Transport::adopt).
    int takeClientFd();
    // Waits for the script to end (up to timeoutMs); false on time-out.
    bool join(int timeoutMs = 5000);

    // --- for the script ---
    // Next packet's payload; acknowledges it with '+' unless ack is false. Records a failure and
    // returns "<timeout>" or "<closed>" when none comes. Interrupt bytes are reported as "\x03".
    std::string readPacket(bool ack = true, int timeoutMs = 2000);
    // Reads packets until one differs from the stray ones and checks it equals expected.
    void expect(const std::string &expected, int timeoutMs = 2000);
    // expect() then reply().
    void exchange(const std::string &expected, const std::string &answer);
    // Frames and sends, then waits for the client's '+' (a '-' makes it send again).
    void reply(const std::string &payload);
    void sendRaw(const std::string &bytes);
    // Sends without waiting when the client does not read, and records no failure: 1 when all the
    // bytes went out, 0 when the client's buffer is full, -1 once the client has hung up. For servers
    // that flood.
    int trySend(const std::string &bytes);
    // Reads and throws away whatever the client sent so far (acks while flooding).
    void discardInput();
    // Reads one byte and checks it (the client's '+' or '-', or the interrupt byte).
    void expectByte(char expected, int timeoutMs = 2000);
    // True when no byte arrives within timeoutMs.
    bool quietFor(int timeoutMs);
    void closeConnection();
    void fail(const std::string &what);

    // Answers the usual start-up: qSupported with features, vCont?, target.xml (in pieces of
    // xferPiece bytes) and "?". Stops after "?". When `supported` offers QStartNoAckMode+ and the
    // client asks for it, neither side acknowledges packets from then on.
    // A memoryMap, when given, answers qXfer:memory-map:read the same way.
    void serveHandshake(const std::string &supported, const std::string &targetXml, size_t xferPiece = 4000,
                        const std::string &memoryMap = std::string());
    // Answers packet when it is "qXfer:<object>:read:<annex>:off,len" with the piece of text it asks for;
    // false when it is another packet.
    bool answerXfer(const std::string &packet, const std::string &object, const std::string &annex,
                    const std::string &text, size_t xferPiece = 4000);

    std::vector<std::string> failures() const;
    int naksSeen() const { return naks_; }
    std::vector<std::string> packetsSeen() const;

private:
    bool fillByte(char *c, int timeoutMs);

    int serverFd_ = -1;
    uint16_t port_ = 0;
    int clientFd_ = -1;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> naks_{0};
    bool noAck_ = false; // after QStartNoAckMode: no '+' either way (the script's thread only)
    mutable std::mutex mutex_;
    std::vector<std::string> failures_;
    std::vector<std::string> seen_;
};

// A minimal ARM description with pc at regnum 15 (no includes).
extern const char kFakeArmTargetXml[];
extern const char kQemuSupported[];

} // namespace vorta_test
