#include "platform/probe/src/backends/qmp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace vorta {

namespace {

constexpr size_t kMaxLine = 4u << 20;
constexpr uint32_t kXpChunk = 256;

} // namespace

int QmpClient::connect(const std::string &socketPath, int timeoutMs, std::string *error)
{
    rx_.clear();
    events_.clear();
    int rc = transport_.connectUnix(socketPath, timeoutMs, error);
    if (rc != kTransportOk)
        return rc == kTransportTimeout ? kErrTimeout : kErrTransport;
    JsonValue greeting;
    rc = readMessage(&greeting, timeoutMs);
    if (rc < 0 || !greeting.get("QMP")) {
        if (error)
            *error = "no QMP greeting";
        return rc < 0 ? rc : kErrTransport;
    }
    return execute("qmp_capabilities", "", nullptr, error, timeoutMs);
}

int QmpClient::readMessage(JsonValue *message, int timeoutMs)
{
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        size_t nl = rx_.find('\n');
        if (nl != std::string::npos) {
            std::string line = rx_.substr(0, nl);
            rx_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            std::string why;
            if (jsonParse(line, message, &why) != 0 || message->type != JsonValue::Type::Object)
                return kErrTransport;
            return kBackendOk;
        }
        if (rx_.size() > kMaxLine)
            return kErrTransport;
        char buffer[8192];
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        int n = transport_.receive(buffer, sizeof buffer, left);
        if (n == kTransportTimeout)
            return kErrTimeout;
        if (n < 0)
            return kErrLost;
        rx_.append(buffer, size_t(n));
    }
}

int QmpClient::execute(const std::string &command, const std::string &argumentsJson, JsonValue *result,
                       std::string *error, int timeoutMs)
{
    unsigned id = nextId_++;
    std::string request = "{\"execute\":" + jsonQuote(command);
    if (!argumentsJson.empty())
        request += ",\"arguments\":" + argumentsJson;
    request += ",\"id\":" + std::to_string(id) + "}\r\n";
    int rc = transport_.sendAll(request.data(), request.size(), timeoutMs);
    if (rc != kTransportOk)
        return rc == kTransportTimeout ? kErrTimeout : kErrLost;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        JsonValue message;
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        rc = readMessage(&message, left);
        if (rc < 0)
            return rc;
        if (const JsonValue *event = message.get("event")) {
            if (events_.size() < 256)
                events_.push_back(event->text);
            continue;
        }
        const JsonValue *replyId = message.get("id");
        if (!replyId || replyId->type != JsonValue::Type::Number || unsigned(replyId->number) != id)
            continue; // a reply to an earlier command that timed out
        if (const JsonValue *err = message.get("error")) {
            if (error) {
                const JsonValue *desc = err->get("desc");
                *error = desc ? desc->text : "QMP error";
            }
            return kErrTarget;
        }
        const JsonValue *ret = message.get("return");
        if (!ret)
            return kErrTransport;
        if (result)
            *result = *ret;
        return kBackendOk;
    }
}

int QmpClient::queryStatus(std::string *status)
{
    JsonValue result;
    int rc = execute("query-status", "", &result);
    if (rc < 0)
        return rc;
    const JsonValue *s = result.get("status");
    if (!s || s->type != JsonValue::Type::String)
        return kErrTransport;
    *status = s->text;
    return kBackendOk;
}

int QmpClient::readPhysical(uint64_t address, uint32_t size, uint8_t *data)
{
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = std::min(kXpChunk, size - done);
        char command[64];
        std::snprintf(command, sizeof command, "xp /%uxb 0x%" PRIx64, n, address + done);
        JsonValue result;
        int rc =
            execute("human-monitor-command", std::string("{\"command-line\":\"") + command + "\"}", &result);
        if (rc < 0)
            return done > 0 ? int(done) : rc;
        if (result.type != JsonValue::Type::String)
            return kErrTransport;
        int got = qmpParseXpBytes(result.text, address + done, n, data + done);
        if (got <= 0)
            return done > 0 ? int(done) : kErrTarget; // "Cannot access memory"
        done += uint32_t(got);
        if (uint32_t(got) < n)
            break;
    }
    return int(done);
}

std::vector<std::string> QmpClient::takeEvents()
{
    std::vector<std::string> events;
    events.swap(events_);
    return events;
}

int qmpParseXpBytes(const std::string &text, uint64_t expectedAddress, uint32_t maxBytes, uint8_t *data)
{
    uint32_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 16)
            return count > 0 ? int(count) : -1; // an error text such as "Cannot access memory"
        char *endp = nullptr;
        std::string addressText = line.substr(0, colon);
        uint64_t lineAddress = std::strtoull(addressText.c_str(), &endp, 16);
        if (*endp != '\0' || lineAddress != expectedAddress + count)
            return -1;
        size_t p = colon + 1;
        while (p < line.size()) {
            while (p < line.size() && line[p] == ' ')
                ++p;
            if (p >= line.size())
                break;
            if (line.compare(p, 2, "0x") != 0)
                return -1;
            size_t q = p + 2;
            unsigned value = 0;
            int digits = 0;
            while (q < line.size() && isxdigit(static_cast<unsigned char>(line[q])) && digits < 3) {
                value = value * 16 + unsigned(isdigit(static_cast<unsigned char>(line[q]))
                                                  ? line[q] - '0'
                                                  : (tolower(line[q]) - 'a' + 10));
                ++q;
                ++digits;
            }
            if (digits == 0 || digits > 2 || (q < line.size() && line[q] != ' '))
                return -1;
            if (count >= maxBytes)
                return -1;
            data[count++] = uint8_t(value);
            p = q;
        }
    }
    return int(count);
}

} // namespace vorta
