/*
 * Talks to QEMU's monitor in lines of JSON over a Unix socket. execute() sends one command and
 * waits for the reply with its id, while QmpReadPipeline sends several memory reads ahead and
 * takes the replies in the order sent. Both rest on send() and readMessage(), and connect() must
 * succeed first, since it reads the greeting and negotiates capabilities. Memory contents and host
 * addresses arrive as monitor text, which the two parsers at the end check strictly before any
 * value is used.
 */
#include "platform/probe/src/backends/qmp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace vorta {

namespace {

// Limits how much is buffered while no line end has arrived: 4 MiB.
constexpr size_t kMaxLine = 4u << 20;
// Bytes asked for in one xp command: readPhysical() splits 600 bytes into 256, 256 and 88, and the
// pipeline refuses larger requests.
constexpr uint32_t kXpChunk = 256;

// The arguments of the one HMP command sent: {"command-line":"xp /<n>xb 0x<address>"}.
void formatXpArguments(char (&text)[80], uint32_t size, uint64_t address)
{
    // The longest text, with a ten-digit size and a sixteen-digit address, takes 54 characters and
    // the terminator, so 80 is enough.
    std::snprintf(text, sizeof text, "{\"command-line\":\"xp /%uxb 0x%" PRIx64 "\"}", size, address);
}

} // namespace

int QmpClient::connect(const std::string &socketPath, int timeoutMs, std::string *error)
{
    // Bytes and events left from an earlier connection must not be taken for answers on this one.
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
    // QEMU accepts no other command before this one. Connecting, the greeting and this exchange
    // are each given the full timeoutMs, so the whole call can take longer than that.
    return execute("qmp_capabilities", "", nullptr, error, timeoutMs);
}

// Returns the next complete line as a JSON object, whether event, reply or greeting. An unfinished
// line stays in rx_ on a timeout and the next call continues it, so a timeout of 0 serves as a
// poll.
int QmpClient::readMessage(JsonValue *message, int timeoutMs)
{
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        // Buffered lines come first: one receive may have brought several messages, and those are
        // returned without touching the socket.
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
        // Clamped to 0, so a passed deadline still allows one attempt to pick up data that has
        // already arrived.
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        int n = transport_.receive(buffer, sizeof buffer, left);
        if (n == kTransportTimeout)
            return kErrTimeout;
        if (n < 0)
            return kErrLost;
        rx_.append(buffer, size_t(n));
    }
}

// argumentsJson must be a complete JSON object, or empty to leave the member out. With id 7,
// query-status goes out as {"execute":"query-status","id":7} and a line end.
int QmpClient::send(const char *command, std::string_view argumentsJson, unsigned *id, int timeoutMs)
{
    // Command names are this library's own fixed words: nothing to escape.
    *id = nextId_++;
    char idText[16];
    std::snprintf(idText, sizeof idText, "%u", *id);
    request_.assign("{\"execute\":\"").append(command).append("\"");
    if (!argumentsJson.empty())
        request_.append(",\"arguments\":").append(argumentsJson);
    request_.append(",\"id\":").append(idText).append("}\r\n");
    int rc = transport_.sendAll(request_.data(), request_.size(), timeoutMs);
    if (rc != kTransportOk)
        return rc == kTransportTimeout ? kErrTimeout : kErrLost;
    return kBackendOk;
}

int QmpClient::execute(const std::string &command, const std::string &argumentsJson, JsonValue *result,
                       std::string *error, int timeoutMs)
{
    unsigned id = 0;
    int rc = send(command.c_str(), argumentsJson, &id, timeoutMs);
    if (rc < 0)
        return rc;
    // The deadline starts after sending, so sending and waiting may each use timeoutMs.
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        JsonValue message;
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        rc = readMessage(&message, left);
        if (rc < 0)
            return rc;
        if (const JsonValue *event = message.get("event")) {
            // Events arriving between replies are kept for takeEvents(); once 256 are waiting,
            // further ones are dropped.
            if (events_.size() < 256)
                events_.push_back(event->text);
            continue;
        }
        const JsonValue *replyId = message.get("id");
        // If command 5 timed out, its late reply may arrive while command 6 waits; the id keeps it
        // from being taken as the answer to 6.
        if (!replyId || replyId->type != JsonValue::Type::Number || unsigned(replyId->number) != id)
            continue; // a reply to an earlier command that timed out
        if (const JsonValue *err = message.get("error")) {
            if (error) {
                const JsonValue *desc = err->get("desc");
                *error = desc ? desc->text : "QMP error";
            }
            // QEMU refused the command, but the exchange itself is complete and the connection can
            // carry the next one.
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

// Returns the number of bytes read, which may be less than size. If the second chunk of 600 bytes
// is refused, the result is 256; a refusal of the first chunk returns the error itself.
int QmpClient::readPhysical(uint64_t address, uint32_t size, uint8_t *data)
{
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = std::min(kXpChunk, size - done);
        char arguments[80];
        formatXpArguments(arguments, n, address + done);
        JsonValue result;
        int rc = execute("human-monitor-command", arguments, &result);
        if (rc < 0)
            return done > 0 ? int(done) : rc;
        if (result.type != JsonValue::Type::String)
            return kErrTransport;
        int got = qmpParseXpBytes(result.text, address + done, n, data + done);
        if (got <= 0)
            return done > 0 ? int(done) : kErrTarget; // "Cannot access memory"
        done += uint32_t(got);
        // Stopping at a short chunk keeps the result one unbroken run of bytes starting at
        // address.
        if (uint32_t(got) < n)
            break;
    }
    return int(done);
}

int QmpClient::humanCommand(const std::string &commandLine, std::string *output)
{
    JsonValue result;
    // The command line is free text here, so it needs quoting. The monitor reports a failed
    // command as ordinary output, so kBackendOk means only that it answered.
    int rc = execute("human-monitor-command", "{\"command-line\":" + jsonQuote(commandLine) + "}", &result);
    if (rc < 0)
        return rc;
    if (result.type != JsonValue::Type::String)
        return kErrTransport;
    if (output)
        *output = result.text;
    return kBackendOk;
}

int QmpClient::hostAddress(uint64_t guestAddress, uint64_t *hostAddress)
{
    char arguments[80];
    std::snprintf(arguments, sizeof arguments, "{\"command-line\":\"gpa2hva 0x%" PRIx64 "\"}", guestAddress);
    JsonValue result;
    int rc = execute("human-monitor-command", arguments, &result);
    if (rc < 0)
        return rc;
    // gpa2hva also puts its errors in the returned text, so text that does not parse means this
    // address has no host address.
    if (result.type != JsonValue::Type::String ||
        !qmpParseHostAddress(result.text, guestAddress, hostAddress))
        return kErrTarget;
    return kBackendOk;
}

std::vector<std::string> QmpClient::takeEvents()
{
    std::vector<std::string> events;
    // The swap also empties events_, making room under the limit in execute().
    events.swap(events_);
    return events;
}

int QmpReadPipeline::open(const std::string &socketPath, int timeoutMs, std::string *error)
{
    // Requests still waiting belong to the old connection and will get no reply on the new one.
    pending_.clear();
    inFlight_ = 0;
    return qmp_.connect(socketPath, timeoutMs, error);
}

uint32_t QmpReadPipeline::maxRequestBytes() const
{
    return kXpChunk;
}

int QmpReadPipeline::send(uint64_t tag, uint64_t address, uint32_t size)
{
    if (size == 0 || size > kXpChunk || pending_.size() >= maxInFlight())
        return kErrBadArgument;
    char arguments[80];
    formatXpArguments(arguments, size, address);
    Request request;
    request.tag = tag;
    request.address = address;
    request.size = size;
    int rc = qmp_.send("human-monitor-command", arguments, &request.id, 1000);
    if (rc < 0)
        return qmp_.isLost() ? kErrLost : kErrTransport;
    // Queued only after a successful send, and at the back, because receive() matches replies
    // against the front.
    pending_.push_back(request);
    inFlight_ = pending_.size();
    return kBackendOk;
}

bool QmpReadPipeline::waitReadable(std::chrono::steady_clock::time_point deadline) const
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // ppoll takes nanoseconds, so waits under a millisecond are not rounded: 1.5 s becomes 1 and
    // 500000000.
    const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
    pollfd pf{qmp_.fd(), POLLIN, 0};
    // A signal or a spurious wake-up only makes the caller look again.
    return ::ppoll(&pf, 1, &wait, nullptr) != 0;
}

// Delivers the reply to the oldest request, with *tag saying which one. With nothing pending it
// returns kErrTimeout at once instead of waiting for the deadline.
int QmpReadPipeline::receive(std::chrono::steady_clock::time_point deadline, uint64_t *tag, uint8_t *data)
{
    for (;;) {
        if (pending_.empty())
            return kErrTimeout;
        // Must come before the wait: a message already in the client's buffer would not make the
        // socket readable.
        int rc = qmp_.readMessage(&message_, 0);
        if (rc == kErrTimeout) {
            // The clock is checked again so that a wait ending slightly early goes round once
            // more.
            if (!waitReadable(deadline) && std::chrono::steady_clock::now() >= deadline)
                return kErrTimeout;
            continue;
        }
        if (rc < 0)
            return qmp_.isLost() ? kErrLost : kErrTransport;
        if (message_.get("event"))
            continue;
        const Request oldest = pending_.front();
        // QEMU answers the requests of one monitor in order: anything else is a broken link.
        const JsonValue *id = message_.get("id");
        if (!id || id->type != JsonValue::Type::Number || unsigned(id->number) != oldest.id)
            return kErrTransport;
        // Removed before the result is looked at, so a failed read also uses up its place and the
        // next reply meets the right request.
        pending_.pop_front();
        inFlight_ = pending_.size();
        *tag = oldest.tag;
        const JsonValue *text = message_.get("return");
        if (!text || text->type != JsonValue::Type::String)
            return kErrTarget;
        int got = qmpParseXpBytes(text->text, oldest.address, oldest.size, data);
        // A short answer counts as failure, although data may already hold its first bytes.
        return got == int(oldest.size) ? kBackendOk : kErrTarget; // "Cannot access memory"
    }
}

// Reads lines such as "0000000000001000: 0x12 0x34" into data and returns the byte count, 0 for
// empty text, or -1 for malformed text. Error text after some good lines returns the bytes
// gathered so far.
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
        // At most 16 characters may precede the colon, which is as many hex digits as 64 bits
        // hold.
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 16)
            return count > 0 ? int(count) : -1; // an error text such as "Cannot access memory"
        char *endp = nullptr;
        std::string addressText = line.substr(0, colon);
        uint64_t lineAddress = std::strtoull(addressText.c_str(), &endp, 16);
        // Each line must continue where the last one ended: from 0x1000, after eight bytes, the
        // next must say 0x1008.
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
            // A third digit is read only so that it can be refused: 0x123 is not a byte.
            while (q < line.size() && isxdigit(static_cast<unsigned char>(line[q])) && digits < 3) {
                value = value * 16 + unsigned(isdigit(static_cast<unsigned char>(line[q]))
                                                  ? line[q] - '0'
                                                  : (tolower(line[q]) - 'a' + 10));
                ++q;
                ++digits;
            }
            if (digits == 0 || digits > 2 || (q < line.size() && line[q] != ' '))
                return -1;
            // More bytes than asked for make the reply invalid, and data is not written past
            // maxBytes.
            if (count >= maxBytes)
                return -1;
            data[count++] = uint8_t(value);
            p = q;
        }
    }
    return int(count);
}

bool qmpParseHostAddress(const std::string &text, uint64_t guestAddress, uint64_t *hostAddress)
{
    unsigned long long guest = 0, host = 0;
    char region[128] = {0};
    int used = 0;
    // %n does not count towards the result, so three matches are a full one. The region name is
    // cut off at 127 characters to leave room for the terminator, and the echoed guest address
    // must be the one asked about.
    if (std::sscanf(text.c_str(), "Host virtual address for 0x%llx (%127[^)]) is 0x%llx%n", &guest, region,
                    &host, &used) != 3 ||
        guest != guestAddress)
        return false;
    // Nothing but the line's end may follow.
    for (size_t i = size_t(used); i < text.size(); ++i)
        if (text[i] != '\r' && text[i] != '\n')
            return false;
    *hostAddress = host;
    return true;
}

} // namespace vorta
