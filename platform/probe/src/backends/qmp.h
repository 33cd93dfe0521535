// QEMU machine protocol client (JSON lines over the run folder's Unix socket). Only commands this
// library formats itself are sent; the HMP text is always one of a few fixed forms with numbers.
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/transport.h"
#include "platform/probe/src/util/json.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vorta {

class QmpClient
{
public:
    // Reads the greeting and leaves capabilities negotiation mode.
    int connect(const std::string &socketPath, int timeoutMs, std::string *error);
    void close() { transport_.close(); }
    bool isLost() const { return transport_.isLost(); }
    int fd() const { return transport_.fd(); }

    // Sends {"execute": command, "arguments": argumentsJson, "id": n} without waiting; *id gets n.
    int send(const char *command, std::string_view argumentsJson, unsigned *id, int timeoutMs);
    // The next message (reply or event), waiting up to timeoutMs; 0 only looks at what has arrived.
    int readMessage(JsonValue *message, int timeoutMs);

    // {"execute": command, "arguments": argumentsJson} → the "return" value. "error" → kErrTarget
    // with its description. Events that arrive meanwhile are kept (eventNames()).
    int execute(const std::string &command, const std::string &argumentsJson, JsonValue *result,
                std::string *error = nullptr, int timeoutMs = 2000);

    int systemReset() { return execute("system_reset", "", nullptr); }
    int quit() { return execute("quit", "", nullptr, nullptr, 1000); }
    // "running", "paused", "prelaunch", ...
    int queryStatus(std::string *status);
    // Guest-physical read through HMP "xp /<n>xb 0x<addr>" (works while the guest runs).
    int readPhysical(uint64_t address, uint32_t size, uint8_t *data);
    // Where QEMU keeps a guest-physical RAM address in its own memory, through HMP "gpa2hva 0x<addr>";
    // kErrTarget when it is not RAM.
    int hostAddress(uint64_t guestAddress, uint64_t *hostAddress);

    // One HMP command line (always a fixed form this library made); its text answer in *output.
    int humanCommand(const std::string &commandLine, std::string *output);

    std::vector<std::string> takeEvents();

private:
    Transport transport_;
    std::string rx_;
    std::string request_; // reused for every request
    std::vector<std::string> events_;
    unsigned nextId_ = 1;
};

// Background reads through HMP "xp" on a QMP connection of their own, several in flight at once.
// Used by one thread; needs no lock of the session.
class QmpReadPipeline : public ReadPipeline
{
public:
    // QEMU takes the requests of a monitor one at a time and leaves the others in the socket, so none
    // is dropped; the bound keeps a sample's read within this many periods of its time stamp.
    static constexpr size_t kMaxInFlight = 16;

    int open(const std::string &socketPath, int timeoutMs, std::string *error);
    uint32_t maxRequestBytes() const override;
    size_t maxInFlight() const override { return kMaxInFlight; }
    int send(uint64_t tag, uint64_t address, uint32_t size) override;
    int receive(std::chrono::steady_clock::time_point deadline, uint64_t *tag, uint8_t *data) override;

private:
    struct Request
    {
        unsigned id = 0;
        uint64_t tag = 0;
        uint64_t address = 0;
        uint32_t size = 0;
    };
    // Waits until the socket has data or deadline passes; false on time-out.
    bool waitReadable(std::chrono::steady_clock::time_point deadline) const;

    QmpClient qmp_;
    std::deque<Request> pending_; // sent, oldest first; at most maxInFlight()
    JsonValue message_;           // reused for every answer
};

// Parses the text of "xp /<n>xb" ("0000000020000000: 0x01 0x02 ...\r\n" lines) into bytes,
// checking that the addresses run on from expectedAddress. Returns the byte count, or -1.
int qmpParseXpBytes(const std::string &text, uint64_t expectedAddress, uint32_t maxBytes, uint8_t *data);

// Parses the text of "gpa2hva 0x<guestAddress>", for example
// "Host virtual address for 0x20000000 (mps.ssram23) is 0x7fe714800000\r\n"; false for anything else
// (such as "Memory at address 0x40004000 is not RAM") or an answer about another address.
bool qmpParseHostAddress(const std::string &text, uint64_t guestAddress, uint64_t *hostAddress);

} // namespace vorta
