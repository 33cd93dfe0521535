// QEMU machine protocol client (JSON lines over the run folder's Unix socket). Only commands this
// library formats itself are sent; the HMP text is always one of a few fixed forms with numbers.
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/transport.h"
#include "platform/probe/src/util/json.h"

#include <string>
#include <vector>

namespace vorta {

class QmpClient
{
public:
    // Reads the greeting and leaves capabilities negotiation mode.
    int connect(const std::string &socketPath, int timeoutMs, std::string *error);
    void close() { transport_.close(); }
    bool isLost() const { return transport_.isLost(); }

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

    std::vector<std::string> takeEvents();

private:
    int readMessage(JsonValue *message, int timeoutMs);

    Transport transport_;
    std::string rx_;
    std::vector<std::string> events_;
    unsigned nextId_ = 1;
};

// Parses the text of "xp /<n>xb" ("0000000020000000: 0x01 0x02 ...\r\n" lines) into bytes,
// checking that the addresses run on from expectedAddress. Returns the byte count, or -1.
int qmpParseXpBytes(const std::string &text, uint64_t expectedAddress, uint32_t maxBytes, uint8_t *data);

} // namespace vorta
