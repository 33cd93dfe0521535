#include "platform/probe/src/rsp/client.h"

#include "platform/probe/src/core/xml_limits.h"
#include "platform/probe/src/rsp/memory_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

namespace vorta {

namespace {

constexpr int kMaxRetransmits = 5;
// Erasing or programming flash: servers answer once the chip is done.
constexpr int kFlashTimeoutMs = 30000;
// Steps taken again when one comes back with the PC where it was.
constexpr int kMaxStepRetries = 3;
constexpr size_t kMaxPacketBytes = 1u << 20;
// How long a reply whose console output passed its limit is still drained; what comes later is
// dropped when the session resynchronises before the next request.
constexpr int kOverflowDrainMs = 500;
// Packets that may pile up while a sent packet waits for its acknowledgement (a console flood).
constexpr size_t kMaxBytesBeforeAck = 16u << 20;

std::string hexNumber(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// How many of the bytes fit into limit characters once binary-escaped (an escape doubles a byte).
uint32_t bytesFittingEscaped(const uint8_t *data, uint32_t size, uint32_t limit)
{
    uint32_t encoded = 0, n = 0;
    for (; n < size; ++n) {
        uint8_t b = data[n];
        uint32_t cost = (b == '#' || b == '$' || b == '}' || b == '*') ? 2 : 1;
        if (encoded + cost > limit)
            break;
        encoded += cost;
    }
    return n;
}

// "p01.01" → 1, "1" → 1; 0 when there is no process part.
uint32_t processOfThread(const std::string &thread)
{
    if (thread.size() < 2 || thread[0] != 'p')
        return 0;
    size_t dot = thread.find('.');
    uint64_t pid = 0;
    if (!parseHexU64(thread.substr(1, dot == std::string::npos ? std::string::npos : dot - 1), &pid))
        return 0;
    return uint32_t(pid);
}

} // namespace

std::string rspRequestName(const std::string &payload)
{
    // Packets with data name only their command and address: the data says nothing and may be binary.
    size_t end = payload.size();
    if (!payload.empty() && (payload[0] == 'X' || payload[0] == 'M' || payload.rfind("vFlashWrite:", 0) == 0))
        end = payload.find(':', payload[0] == 'v' ? 12 : 0);
    std::string name = payload.substr(0, std::min<size_t>(end, 48));
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '.';
    return "\"" + name + "\"";
}

void RspClient::reset()
{
    transport_.close();
    rx_.clear();
    noAck_ = lost_ = running_ = handshakeDone_ = false;
    lateRequest_.clear();
    marker_.clear();
    features_ = RspServerFeatures{};
    targetDesc_ = TargetDescription{};
    memoryRegions_.clear();
    lastStop_ = RspStopReply{};
    points_.clear();
}

int RspClient::fail(int status, const std::string &what)
{
    if (status == kErrLost && !lost_) {
        lost_ = true;
        running_ = false;
        log(LogLevel::Error, "GDB server connection lost (" + what + ")");
    } else if (status == kErrTransport) {
        log(LogLevel::Warning, "GDB server protocol error: " + what);
    } else if (status == kErrTimeout) {
        log(LogLevel::Warning, "GDB server time-out: " + what);
    }
    return status;
}

int RspClient::fill(int timeoutMs)
{
    int n = transport_.receive(receiveBuffer_.data(), receiveBuffer_.size(), timeoutMs);
    if (n > 0) {
        rx_.append(receiveBuffer_.data(), size_t(n));
        return n;
    }
    if (n == kTransportLost)
        return fail(kErrLost, "connection closed by the server");
    return n == kTransportTimeout ? kErrTimeout : kErrTransport;
}

int RspClient::sendPacket(const std::string &payload)
{
    if (isLost())
        return kErrLost;
    std::string framed = rspFrame(payload);
    int rc = transport_.sendAll(framed.data(), framed.size(), commandTimeoutMs_);
    if (rc == kTransportLost)
        return fail(kErrLost, "send failed");
    if (rc != kTransportOk) {
        // Part of the packet may be out: whatever the server makes of it, its answer is not ours.
        lateRequest_ = rspRequestName(payload);
        return fail(kErrTimeout, "could not send " + lateRequest_ + " within " +
                                     std::to_string(commandTimeoutMs_) + " ms");
    }
    return noAck_ ? kBackendOk : waitAck(framed, payload);
}

// Only a '+' or '-' between packets answers what we sent. Packets that come first (console output, a
// late reply, a stop reply) stay in rx_, in order, for whoever reads the next packet: taking one for
// the acknowledgement would report a packet as received that the server never read.
int RspClient::waitAck(const std::string &framed, const std::string &payload)
{
    int64_t deadline = monotonicMs() + commandTimeoutMs_;
    int retransmits = 0;
    size_t scan = 0; // rx_ before this holds whole packets only
    for (;;) {
        while (scan < rx_.size()) {
            char c = rx_[scan];
            if (c == '+') {
                rx_.erase(scan, 1);
                return kBackendOk;
            }
            if (c == '-') {
                rx_.erase(scan, 1);
                if (++retransmits > kMaxRetransmits)
                    return fail(kErrTransport, rspRequestName(payload) + " refused " +
                                                   std::to_string(retransmits) + " times");
                int rc = transport_.sendAll(framed.data(), framed.size(), commandTimeoutMs_);
                if (rc == kTransportLost)
                    return fail(kErrLost, "send failed");
                if (rc != kTransportOk) {
                    lateRequest_ = rspRequestName(payload);
                    return fail(kErrTimeout, "could not send " + lateRequest_ + " again");
                }
                continue;
            }
            if (c != '$') {
                rx_.erase(scan, 1); // noise between packets
                continue;
            }
            size_t hash = rx_.find('#', scan + 1);
            size_t restart = rx_.find('$', scan + 1);
            if (restart != std::string::npos && (hash == std::string::npos || restart < hash)) {
                scan = restart; // an abandoned start; takePacket drops it
                continue;
            }
            if (hash == std::string::npos || hash + 2 >= rx_.size())
                break; // the rest of this packet has not come yet
            scan = hash + 3;
        }
        if (rx_.size() > kMaxBytesBeforeAck) {
            rx_.clear();
            return fail(kErrLost,
                        "more than 16 MiB arrived without an acknowledgement of " + rspRequestName(payload));
        }
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        if (left == 0) {
            // The server may still read it and answer: that answer must not be taken for another's.
            lateRequest_ = rspRequestName(payload);
            return fail(kErrTimeout, "no acknowledgement of " + lateRequest_ + " within " +
                                         std::to_string(commandTimeoutMs_) + " ms");
        }
        int rc = fill(left);
        if (rc < 0 && rc != kErrTimeout)
            return rc;
    }
}

// Takes one whole packet out of rx_ when there is one. A '$' inside a packet restarts it (the
// server gave up on the previous one); a bad checksum is NAKed so the server sends it again.
int RspClient::takePacket(std::string *payload, bool *complete)
{
    *complete = false;
    for (;;) {
        size_t start = rx_.find('$');
        // While a pipelined read holds its acknowledgements, the server's '+' for each request
        // arrives here, before that request's reply; a '-' means it dropped one of them.
        if (holdAcks_ && std::memchr(rx_.data(), '-', std::min(start, rx_.size())))
            outOfStep_ = true;
        if (start == std::string::npos) {
            rx_.clear(); // acks and noise only
            return kBackendOk;
        }
        size_t hash = rx_.find('#', start + 1);
        size_t restart = rx_.find('$', start + 1);
        if (restart != std::string::npos && (hash == std::string::npos || restart < hash)) {
            rx_.erase(0, restart);
            continue;
        }
        if (hash == std::string::npos || hash + 2 >= rx_.size()) {
            if (rx_.size() - start > kMaxPacketBytes) {
                // Nothing after it can be trusted to be in step with our requests: the link is done.
                rx_.clear();
                return fail(kErrLost, "packet longer than 1 MiB");
            }
            rx_.erase(0, start);
            return kBackendOk; // wait for the rest
        }
        const size_t rawSize = hash - start - 1;
        uint64_t sum = 0;
        bool sumOk =
            parseHexU64(rx_.substr(hash + 1, 2), &sum) && sum == rspChecksum(rx_.data() + start + 1, rawSize);
        std::string raw;
        bool runLength = sumOk && std::memchr(rx_.data() + start + 1, '*', rawSize);
        if (sumOk && !runLength)
            payload->assign(rx_, start + 1, rawSize); // most replies: taken as they are, one copy
        else if (runLength)
            raw.assign(rx_, start + 1, rawSize);
        rx_.erase(0, hash + 3);
        if (holdAcks_) {
            if (!sumOk) {
                // Asking again would bring the server's latest reply, not necessarily this one.
                outOfStep_ = true;
                return fail(kErrTransport, "bad checksum in a reply of a pipelined read");
            }
            acksDue_ += '+'; // sent with the read's next write
        } else if (!noAck_) {
            char ack = sumOk ? '+' : '-';
            int rc = transport_.sendAll(&ack, 1, commandTimeoutMs_);
            if (rc == kTransportLost)
                return fail(kErrLost, "send failed");
        }
        if (!sumOk) {
            log(LogLevel::Warning, "GDB server packet with a bad checksum; asked for it again");
            if (noAck_)
                return fail(kErrTransport, "bad checksum in no-ack mode");
            continue;
        }
        std::string error;
        if (runLength && rspExpandRunLength(raw, payload, &error, kMaxPacketBytes) != 0)
            return fail(kErrTransport, error);
        *complete = true;
        return kBackendOk;
    }
}

bool RspClient::hasWholePacket() const
{
    size_t start = rx_.find('$');
    if (start == std::string::npos)
        return false;
    size_t hash = rx_.find('#', start + 1);
    return hash != std::string::npos && hash + 2 < rx_.size();
}

int RspClient::receivePacket(std::string *payload, int timeoutMs)
{
    if (lost_)
        return kErrLost;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        bool complete = false;
        int rc = takePacket(payload, &complete);
        if (rc < 0)
            return rc;
        if (complete)
            return kBackendOk;
        // Checked even while bytes keep coming: a server trickling a packet that never ends must
        // not hold the caller past its time limit.
        int64_t remaining = deadline - monotonicMs();
        if (remaining < 0)
            return kErrTimeout;
        int left = int(remaining);
        rc = fill(left);
        if (rc == kErrTimeout && left > 0)
            continue; // spurious wake-up; the deadline decides
        if (rc < 0)
            return rc;
    }
}

// After a request timed out its reply may still come, ahead of the reply to anything sent next. A
// marker request goes out whose answer no other request of a halted session gets: "vCont?" (answered
// "vCont;...") where the server answered it at the handshake, else "?" (a stop reply; QEMU also drops
// every breakpoint on "?", so it is the fallback only). Every packet before the marker's answer is the
// late reply (or console output) and is dropped. Until that answer is in, nothing else is sent; each
// call waits up to the command time limit for it.
int RspClient::resynchronise()
{
    if (lateRequest_.empty())
        return kBackendOk;
    int64_t deadline = monotonicMs() + commandTimeoutMs_;
    if (marker_.empty()) {
        std::string late = lateRequest_;
        std::string marker = features_.vContQuery && late != rspRequestName("vCont?") ? "vCont?" : "?";
        int rc = sendPacket(marker);
        lateRequest_ = late;
        // A time-out here means its acknowledgement has not come yet: the server has it all the same.
        if (rc < 0 && rc != kErrTimeout)
            return rc;
        marker_ = marker;
    }
    for (;;) {
        std::string payload;
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        int rc = receivePacket(&payload, left);
        if (rc == kErrTimeout)
            return fail(kErrTimeout, "the reply to " + lateRequest_ +
                                         " that timed out earlier has still not come; nothing else is sent "
                                         "until it has");
        if (rc < 0)
            return rc;
        std::string text;
        bool stop = rspIsStopReply(payload);
        if (stop) {
            RspStopReply parsed;
            std::string error;
            if (rspParseStopReply(payload, &parsed, &error) == 0 &&
                (parsed.kind == 'W' || parsed.kind == 'X'))
                return handleStopPayload(payload);
        }
        if (marker_ == "?" ? stop : payload.rfind("vCont", 0) == 0) {
            log(LogLevel::Info, "back in step with the GDB server after the time-out of " + lateRequest_);
            lateRequest_.clear();
            marker_.clear();
            return kBackendOk;
        }
        if (rspParseConsoleOutput(payload, &text)) {
            if (output_)
                output_(text);
        } else {
            log(LogLevel::Warning,
                "dropped the late reply to " + lateRequest_ + ": " + payload.substr(0, 40));
        }
        if (monotonicMs() > deadline)
            return fail(kErrTimeout, "no answer to the marker sent after the time-out of " + lateRequest_ +
                                         " among the server's other packets");
    }
}

int RspClient::request(const std::string &payload, std::string *reply, int timeoutMs, bool expectStop)
{
    if (isLost())
        return kErrLost;
    if (running_)
        return kErrRunning;
    if (timeoutMs < 0)
        timeoutMs = commandTimeoutMs_;
    int rc = resynchronise();
    if (rc < 0)
        return rc;
    rc = sendPacket(payload);
    if (rc < 0)
        return rc;
    return receiveReply(payload, reply, timeoutMs, expectStop);
}

int RspClient::receiveReply(const std::string &payload, std::string *reply, int timeoutMs, bool expectStop)
{
    int rc;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        rc = receivePacket(reply, left);
        if (rc == kErrTimeout) {
            lateRequest_ = rspRequestName(payload);
            return fail(kErrTimeout,
                        "no reply to " + lateRequest_ + " within " + std::to_string(timeoutMs) + " ms");
        }
        if (rc < 0)
            return rc;
        std::string text;
        bool consumed = false;
        if (rspParseConsoleOutput(*reply, &text)) {
            if (capture_) {
                if (!capture_->overflowed && capture_->text.size() + text.size() > kMaxMonitorOutput) {
                    capture_->overflowed = true;
                    capture_->overflowAtMs = monotonicMs();
                    std::string().swap(capture_->text);
                }
                if (capture_->overflowed)
                    deadline = std::min<int64_t>(deadline, capture_->overflowAtMs + kOverflowDrainMs);
                else
                    capture_->text += text;
            } else if (output_) {
                output_(text);
            }
            consumed = true;
        } else if (!expectStop && rspIsStopReply(*reply)) {
            log(LogLevel::Warning, "late stop reply dropped: " + reply->substr(0, 40));
            consumed = true;
        }
        if (!consumed)
            return kBackendOk;
        // Console output or stray stop replies without end are no answer: the time limit holds.
        if (monotonicMs() > deadline) {
            lateRequest_ = rspRequestName(payload);
            return fail(kErrTimeout, "no reply to " + lateRequest_ + " among the server's other packets");
        }
    }
}

int RspClient::replyStatus(const std::string &reply)
{
    if (reply == "OK")
        return kBackendOk;
    if (reply.empty())
        return kErrNotSupported;
    if (rspIsErrorReply(reply))
        return kErrTarget;
    return fail(kErrTransport, "unexpected reply \"" + reply.substr(0, 40) + "\"");
}

int RspClient::handshake(const char *xmlArch, std::string *error)
{
    handshakeDone_ = false;
    std::string reply;
    std::string query = "qSupported:multiprocess+;swbreak+;hwbreak+;vContSupported+";
    if (xmlArch && *xmlArch)
        query += std::string(";xmlRegisters=") + xmlArch;
    int rc = request(query, &reply);
    if (rc < 0) {
        if (error)
            *error = "no answer to qSupported";
        return rc;
    }
    features_ = RspServerFeatures{};
    size_t pos = 0;
    while (pos <= reply.size()) {
        size_t end = reply.find(';', pos);
        if (end == std::string::npos)
            end = reply.size();
        std::string item = reply.substr(pos, end - pos);
        pos = end + 1;
        if (item.rfind("PacketSize=", 0) == 0) {
            uint64_t size = 0;
            if (parseHexU64(item.substr(11), &size) && size >= 64)
                features_.packetSize = uint32_t(std::min<uint64_t>(size, 1u << 20));
        } else if (item == "QStartNoAckMode+") {
            features_.noAckMode = true;
        } else if (item == "qXfer:features:read+") {
            features_.featuresXml = true;
        } else if (item == "qXfer:memory-map:read+") {
            features_.memoryMap = true;
        } else if (item == "multiprocess+") {
            features_.multiprocess = true;
        }
    }
    if (features_.noAckMode && request("QStartNoAckMode", &reply) == kBackendOk && reply == "OK")
        noAck_ = true;
    if (request("vCont?", &reply) == kBackendOk && reply.rfind("vCont", 0) == 0) {
        features_.vContQuery = true;
        features_.vCont = reply.find(";c") != std::string::npos && reply.find(";s") != std::string::npos;
    }

    targetDesc_ = TargetDescription{};
    if (features_.featuresXml) {
        // One time limit and one size limit for the description and all its included files: a
        // server dribbling small pieces, or many large files, must not hold the connect.
        std::string why, xferWhy;
        int64_t deadline = monotonicMs() + descriptionTimeLimitMs_;
        size_t total = 0;
        int xferRc = kBackendOk;
        rc = parseTargetDescription(
            [this, &xferWhy, &total, &xferRc, deadline](const std::string &annex, std::string *text) {
                xferRc = readXmlObject("features", annex, text, &xferWhy, kMaxTargetDescriptionBytes - total,
                                       deadline);
                total += text->size();
                return xferRc;
            },
            &targetDesc_, &why);
        if (rc < 0 && xferRc == kErrTimeout)
            rc = kErrTimeout;
        if (rc < 0) {
            if (error)
                *error = "target description: " + (xferWhy.empty() ? why : why + ": " + xferWhy);
            return isLost() ? kErrLost : rc;
        }
    }
    memoryRegions_.clear();
    if (features_.memoryMap) {
        std::string xml, why;
        if (readXmlObject("memory-map", "", &xml, &why, kMaxTargetDescriptionBytes,
                          monotonicMs() + descriptionTimeLimitMs_) == kBackendOk &&
            parseMemoryMap(xml, &memoryRegions_, &why) < 0)
            log(LogLevel::Warning, why);
    }
    rc = request("?", &reply, -1, true);
    if (rc < 0) {
        if (error)
            *error = "no answer to \"?\"";
        return rc;
    }
    rc = handleStopPayload(reply);
    if (rc < 0) {
        if (error)
            *error = "unexpected answer to \"?\": " + reply.substr(0, 40);
        return rc;
    }
    handshakeDone_ = true;
    return kBackendOk;
}

int RspClient::readXfer(const std::string &object, const std::string &annex, std::string *data,
                        size_t maxBytes, const XferPieceCheck &check, int64_t deadlineMs)
{
    data->clear();
    uint32_t chunk = std::max<uint32_t>(64, features_.packetSize - 16);
    for (;;) {
        int timeoutMs = commandTimeoutMs_;
        if (deadlineMs != 0) {
            int64_t left = deadlineMs - monotonicMs();
            if (left <= 0) {
                data->clear();
                return fail(kErrTimeout, "qXfer " + object + " " + annex + ": not read in full in time");
            }
            timeoutMs = int(std::min<int64_t>(timeoutMs, left));
        }
        std::string reply;
        int rc = request("qXfer:" + object + ":read:" + annex + ":" + hexNumber(data->size()) + "," +
                             hexNumber(chunk),
                         &reply, timeoutMs);
        if (rc < 0)
            return rc;
        if (reply.empty())
            return kErrNotSupported;
        if (reply[0] != 'm' && reply[0] != 'l')
            return rspIsErrorReply(reply) ? kErrTarget : fail(kErrTransport, "bad qXfer reply");
        std::string piece;
        if (rspUnescapeBinary(reply.substr(1), &piece) != 0)
            return fail(kErrTransport, "bad escape in qXfer reply");
        if (data->size() + piece.size() > maxBytes) {
            log(LogLevel::Error, "qXfer " + object + " " + annex + ": reply too long (more than " +
                                     std::to_string(maxBytes >> 10) + " KiB)");
            data->clear();
            return kErrTooLong;
        }
        if (check) {
            std::string why = check(piece.data(), piece.size());
            if (!why.empty()) {
                log(LogLevel::Error, "qXfer " + object + " " + annex + ": " + why);
                data->clear();
                return kErrTransport;
            }
        }
        data->append(piece);
        if (reply[0] == 'l')
            return kBackendOk;
        if (piece.empty())
            return fail(kErrTransport, "qXfer made no progress");
    }
}

int RspClient::readXmlObject(const std::string &object, const std::string &annex, std::string *text,
                             std::string *why, size_t maxBytes, int64_t deadlineMs)
{
    XmlDepthScanner depth;
    std::string refused;
    int rc = readXfer(
        object, annex, text, maxBytes,
        [&](const char *piece, size_t size) {
            refused = depth.feed(piece, size);
            return refused;
        },
        deadlineMs);
    std::string name = annex.empty() ? object : annex;
    if (rc == kErrTooLong)
        *why = name + ": reply too long (more than " + std::to_string(kMaxTargetDescriptionBytes >> 20) +
               " MiB" + (maxBytes < kMaxTargetDescriptionBytes ? " with the files read before it)" : ")");
    else if (rc == kErrTimeout)
        *why = name + ": not read in full within " + std::to_string(descriptionTimeLimitMs_) + " ms";
    else if (!refused.empty())
        *why = name + ": " + refused;
    return rc;
}

int RspClient::handleStopPayload(const std::string &payload)
{
    RspStopReply stop;
    std::string error;
    if (rspParseStopReply(payload, &stop, &error) != 0)
        return fail(kErrTransport, error);
    lastStop_ = stop;
    running_ = false;
    if (stop.kind == 'W' || stop.kind == 'X') {
        log(LogLevel::Error, stop.kind == 'W' ? "target exited with status " + std::to_string(stop.signal)
                                              : "target terminated by signal " + std::to_string(stop.signal));
        lost_ = true;
        return kErrLost;
    }
    return 1;
}

int RspClient::pollStop(int timeoutMs)
{
    if (isLost())
        return kErrLost;
    if (!running_)
        return 1;
    int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        std::string payload;
        int left = int(std::max<int64_t>(0, deadline - monotonicMs()));
        int rc = receivePacket(&payload, left);
        if (rc == kErrTimeout)
            return 0;
        if (rc < 0)
            return rc;
        std::string text;
        if (rspParseConsoleOutput(payload, &text)) {
            if (output_)
                output_(text);
        } else if (rspIsStopReply(payload)) {
            return handleStopPayload(payload);
        } else if (!payload.empty() && payload[0] == 'F') {
            // File-I/O request: this library offers no host files to the target (ENOSYS).
            sendPacket("F-1,58");
        } else {
            log(LogLevel::Warning, "unexpected packet while running: " + payload.substr(0, 40));
        }
        // A target flooding its console must not keep a status query waiting past its time limit.
        if (monotonicMs() > deadline)
            return isLost() ? kErrLost : 0;
    }
}

int RspClient::waitForStop(int timeoutMs)
{
    int rc = pollStop(timeoutMs);
    if (rc == 0)
        return kErrTimeout;
    return rc < 0 ? rc : kBackendOk;
}

int RspClient::interrupt(int timeoutMs)
{
    if (isLost())
        return kErrLost;
    if (!running_)
        return kBackendOk;
    // A stop reply may already be waiting (breakpoint hit racing our request): take it first.
    int rc = pollStop(0);
    if (rc != 0)
        return rc < 0 ? rc : kBackendOk;
    char interruptByte = 0x03;
    if (transport_.sendAll(&interruptByte, 1, commandTimeoutMs_) == kTransportLost)
        return fail(kErrLost, "send failed");
    return waitForStop(timeoutMs);
}

int RspClient::singleStep(int timeoutMs)
{
    // A marker's stop reply still to come would be taken for the end of the step.
    int rc = resynchronise();
    if (rc < 0)
        return rc;
    rc = sendPacket(features_.vCont ? "vCont;s" : "s");
    if (rc < 0)
        return rc;
    running_ = true;
    return waitForStop(timeoutMs);
}

int RspClient::resume(bool step, int stepTimeoutMs)
{
    if (isLost())
        return kErrLost;
    if (running_)
        return kErrRunning;
    // Points that would stop the target again at once: every watchpoint after a watchpoint hit
    // (the access has not happened yet), and breakpoints at the PC.
    std::vector<Point> lifted;
    uint64_t pc = 0;
    bool havePc = readPc(&pc) == kBackendOk;
    for (const Point &p : points_) {
        bool watch = p.type >= 2;
        if ((watch && lastStop_.watchKind != 0) || (!watch && havePc && p.address == pc))
            lifted.push_back(p);
    }
    if (!lifted.empty()) {
        for (const Point &p : lifted)
            sendPointPacket('z', p.type, p.address, p.kind);
        int rc = singleStep(stepTimeoutMs);
        // QEMU 7.2 now and then ends a step without executing anything (the PC has not moved): step
        // again, or the continue would stop on the same breakpoint at once. A few times only, since
        // an instruction that branches to itself never moves the PC.
        uint64_t after = 0;
        bool haveAfter = false;
        for (int retry = 0; rc == kBackendOk && lastStop_.watchKind == 0; ++retry) {
            haveAfter = readPc(&after) == kBackendOk;
            if (!haveAfter || !havePc || after != pc || retry == kMaxStepRetries)
                break;
            log(LogLevel::Info, "a step did not move the PC; stepping again");
            rc = singleStep(stepTimeoutMs);
        }
        if (rc == kErrTimeout && running_)
            interrupt(1000); // stop it again so the points go back before the time-out is reported
        int reinserted = kBackendOk;
        if (!isLost() && !running_)
            for (const Point &p : lifted)
                if (sendPointPacket('Z', p.type, p.address, p.kind) < 0)
                    reinserted = kErrTarget;
        if (rc < 0)
            return rc;
        if (reinserted < 0)
            log(LogLevel::Warning, "a breakpoint or watchpoint could not be put back after a step");
        if (step)
            return kBackendOk;
        // The step hit a watchpoint, or landed on another breakpoint: that is a stop, not a resume.
        if (lastStop_.watchKind != 0)
            return kBackendOk;
        if (haveAfter)
            for (const Point &p : points_)
                if (p.type < 2 && p.address == after)
                    return kBackendOk;
    } else if (step) {
        return singleStep(stepTimeoutMs);
    }
    return continueAsIs();
}

int RspClient::continueAsIs()
{
    if (isLost())
        return kErrLost;
    if (running_)
        return kErrRunning;
    int rc = resynchronise();
    if (rc < 0)
        return rc;
    rc = sendPacket(features_.vCont ? "vCont;c" : "c");
    if (rc < 0)
        return rc;
    running_ = true;
    return kBackendOk;
}

uint64_t RspClient::valueFromBytes(const std::vector<uint8_t> &bytes) const
{
    uint64_t v = 0;
    size_t n = std::min<size_t>(bytes.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        size_t index = bigEndian_ ? bytes.size() - 1 - i : i;
        v |= uint64_t(bytes[index]) << (8 * i);
    }
    return v;
}

std::string RspClient::registerLabel(uint32_t regnum) const
{
    for (const RspRegister &r : targetDesc_.registers)
        if (r.regnum == regnum)
            return r.name;
    return "number " + std::to_string(regnum);
}

std::string RspClient::registerSizeMismatch(uint32_t regnum, size_t size) const
{
    for (const RspRegister &r : targetDesc_.registers) {
        if (r.regnum != regnum)
            continue;
        size_t expected = (r.bitSize + 7) / 8;
        if (size == expected)
            return std::string();
        return "register " + r.name + ": the server sent " + std::to_string(size) +
               " bytes, the register has " + std::to_string(expected);
    }
    return std::string();
}

// The block holds the described registers in register-number order, as GDB lays it out; a server
// may leave out registers at the end, never part of one.
std::string RspClient::registerBlockMismatch(size_t size) const
{
    std::vector<const RspRegister *> order;
    for (const RspRegister &r : targetDesc_.registers)
        order.push_back(&r);
    if (order.empty())
        return std::string();
    std::stable_sort(order.begin(), order.end(),
                     [](const RspRegister *a, const RspRegister *b) { return a->regnum < b->regnum; });
    size_t offset = 0;
    for (const RspRegister *r : order) {
        if (size == offset)
            return std::string();
        size_t next = offset + (r->bitSize + 7) / 8;
        if (size < next)
            return "register block of " + std::to_string(size) + " bytes ends inside register " + r->name;
        offset = next;
    }
    if (size == offset)
        return std::string();
    return "register block of " + std::to_string(size) + " bytes is longer than the " +
           std::to_string(offset) + " bytes of the described registers";
}

int RspClient::readRegisterBytes(uint32_t regnum, std::vector<uint8_t> *bytes)
{
    std::string reply;
    int rc = request("p" + hexNumber(regnum), &reply);
    if (rc < 0)
        return rc;
    if (reply.empty() || reply.find('x') != std::string::npos)
        return kErrNotSupported; // unknown register, or "xx..": value unavailable
    if (rspIsErrorReply(reply))
        return kErrTarget;
    if (hexDecode(reply, bytes) != 0)
        return fail(kErrTransport, "register " + registerLabel(regnum) + ": reply \"" + reply.substr(0, 40) +
                                       "\" is not whole hex bytes");
    std::string mismatch = registerSizeMismatch(regnum, bytes->size());
    if (!mismatch.empty()) {
        bytes->clear();
        return fail(kErrTransport, mismatch);
    }
    return kBackendOk;
}

int RspClient::readRegister(uint32_t regnum, uint64_t *value)
{
    std::vector<uint8_t> bytes;
    int rc = readRegisterBytes(regnum, &bytes);
    if (rc < 0)
        return rc;
    *value = valueFromBytes(bytes);
    return kBackendOk;
}

int RspClient::writeRegister(uint32_t regnum, uint64_t value)
{
    uint32_t bytes = 4;
    for (const RspRegister &r : targetDesc_.registers)
        if (r.regnum == regnum)
            bytes = r.bitSize / 8;
    if (bytes == 0 || bytes > 8)
        return kErrNotSupported;
    std::vector<uint8_t> raw(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        raw[bigEndian_ ? bytes - 1 - i : i] = uint8_t(value >> (8 * i));
    std::string reply;
    int rc = request("P" + hexNumber(regnum) + "=" + hexEncode(raw.data(), raw.size()), &reply);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::readAllRegisters(std::vector<uint8_t> *bytes)
{
    std::string reply;
    int rc = request("g", &reply);
    if (rc < 0)
        return rc;
    if (reply.empty())
        return kErrNotSupported;
    if (rspIsErrorReply(reply))
        return kErrTarget;
    for (char &c : reply)
        if (c == 'x')
            c = '0'; // unavailable
    if (hexDecode(reply, bytes) != 0)
        return fail(kErrTransport, "bad register block");
    std::string mismatch = registerBlockMismatch(bytes->size());
    if (!mismatch.empty()) {
        bytes->clear();
        return fail(kErrTransport, mismatch);
    }
    return kBackendOk;
}

int RspClient::readPc(uint64_t *pc)
{
    const RspRegister *r = targetDesc_.find("pc");
    if (!r)
        return kErrNotSupported;
    return readRegister(r->regnum, pc);
}

int RspClient::readMemory(uint64_t address, uint32_t size, uint8_t *data)
{
    uint32_t chunk = features_.packetSize / 2;
    if (maxReadChunk_ && maxReadChunk_ < chunk)
        chunk = maxReadChunk_;
    chunk = std::max<uint32_t>(chunk, 16);
    // A server that takes packets as they come answers them in order, so the next requests travel
    // while it answers this one. Without acknowledgements every server does; with them only one
    // known not to wait for the acknowledgement of its reply before it reads on.
    if ((noAck_ || pipelinedReads_) && size > chunk)
        return readMemoryPipelined(address, size, chunk, data);
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = std::min(chunk, size - done);
        std::string reply;
        int rc = request("m" + hexNumber(address + done) + "," + hexNumber(n), &reply);
        if (rc < 0)
            return rc;
        if (reply.empty() || rspIsErrorReply(reply) || reply.size() / 2 > n)
            return done > 0 ? int(done) : (reply.empty() ? kErrNotSupported : kErrTarget);
        if (hexDecode(reply.data(), reply.size(), data + done) != 0)
            return fail(kErrTransport, "bad memory reply");
        uint32_t got = uint32_t(reply.size() / 2);
        done += got;
        if (got < n)
            break; // the server read less: the rest is not accessible
    }
    return int(done);
}

int RspClient::sendHeldBack(std::string *requests, const std::string &firstRequest)
{
    if (acksDue_.empty() && requests->empty())
        return kBackendOk;
    acksDue_ += *requests; // acknowledgements first: they answer replies that came before
    requests->clear();
    int rc = transport_.sendAll(acksDue_.data(), acksDue_.size(), commandTimeoutMs_);
    acksDue_.clear();
    if (rc == kTransportLost)
        return fail(kErrLost, "send failed");
    if (rc != kTransportOk) {
        // Part of it may be out: whatever the server makes of it, its answers are not ours.
        lateRequest_ = firstRequest;
        return fail(kErrTimeout, "could not send " + lateRequest_ + " within " +
                                     std::to_string(commandTimeoutMs_) + " ms");
    }
    return kBackendOk;
}

// Up to kReadPipelineDepth requests are out at a time. Nothing waits for the server's '+' of a
// request (it comes before that request's reply and is skipped there), and the '+' for replies and
// the next requests go out together just before the read waits for more, so a receive that brings
// several replies costs one write. A server that drops a request ('-') or garbles a reply leaves the
// read out of step: it fails and the next request finds its place again first.
int RspClient::readMemoryPipelined(uint64_t address, uint32_t size, uint32_t chunk, uint8_t *data)
{
    if (isLost())
        return kErrLost;
    if (running_)
        return kErrRunning;
    int rc = resynchronise();
    if (rc < 0)
        return rc;
    struct HoldAcks
    {
        RspClient &client;
        explicit HoldAcks(RspClient &c) : client(c)
        {
            client.holdAcks_ = !client.noAck_;
            client.outOfStep_ = false;
            client.acksDue_.clear();
        }
        ~HoldAcks()
        {
            client.holdAcks_ = false;
            client.outOfStep_ = false;
            client.acksDue_.clear();
        }
    } holdAcks(*this);
    std::deque<std::pair<std::string, uint32_t>> inFlight; // requests made, oldest first, and their sizes
    std::string unsent;                                    // framed requests not written yet
    std::string firstUnsent;
    uint32_t requested = 0;
    uint32_t done = 0;
    int result = 0; // 0 while every reply was whole; else what the read returns
    for (;;) {
        while (result == 0 && requested < size && inFlight.size() < kReadPipelineDepth) {
            uint32_t n = std::min(chunk, size - requested);
            std::string payload = "m" + hexNumber(address + requested) + "," + hexNumber(n);
            if (unsent.empty())
                firstUnsent = rspRequestName(payload);
            unsent += rspFrame(payload);
            inFlight.emplace_back(std::move(payload), n);
            requested += n;
        }
        if (inFlight.empty())
            break;
        if (!hasWholePacket()) {
            rc = sendHeldBack(&unsent, firstUnsent);
            if (rc < 0)
                return rc; // the link is gone or out of step: the replies still due are not read
        }
        std::string reply;
        rc = receiveReply(inFlight.front().first, &reply, commandTimeoutMs_, false);
        if (rc >= 0 && outOfStep_)
            rc = fail(kErrTransport, "the server refused a request of a pipelined read");
        if (rc < 0) {
            // Replies to the other requests may still come: the next request finds its place first.
            if (!isLost() && lateRequest_.empty())
                lateRequest_ = rspRequestName(inFlight.front().first);
            std::string none;
            if (!isLost())
                sendHeldBack(&none, lateRequest_);
            return rc;
        }
        uint32_t n = inFlight.front().second;
        inFlight.pop_front();
        // After the first short or failed reply the rest only keep the link in step: each request
        // sent has its reply read before the read returns.
        if (result != 0)
            continue;
        if (reply.empty() || rspIsErrorReply(reply) || reply.size() / 2 > n) {
            result = done > 0 ? int(done) : (reply.empty() ? kErrNotSupported : kErrTarget);
            continue;
        }
        if (hexDecode(reply.data(), reply.size(), data + done) != 0) {
            result = fail(kErrTransport, "bad memory reply");
            continue;
        }
        uint32_t got = uint32_t(reply.size() / 2);
        done += got;
        if (got < n)
            result = int(done); // the server read less: the rest is not accessible
    }
    std::string none;
    rc = sendHeldBack(&none, "the acknowledgements of a read"); // the '+' for the last replies
    if (rc < 0)
        return rc;
    return result != 0 ? result : int(done);
}

int RspClient::writeChunk(uint64_t address, uint32_t size, const uint8_t *data)
{
    std::string reply;
    std::string header = hexNumber(address) + "," + hexNumber(size) + ":";
    int rc;
    if (features_.binaryWrite)
        rc = request("X" + header + rspEscapeBinary(data, size), &reply);
    else
        rc = request("M" + header + hexEncode(data, size), &reply);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::writeMemory(uint64_t address, uint32_t size, const uint8_t *data)
{
    if (!features_.binaryWriteProbed && size > 0) {
        // GDB's probe: a zero-length X answered "OK" means binary writes work. QEMU 7.2 answers "".
        std::string reply;
        int rc = request("X" + hexNumber(address) + ",0:", &reply);
        if (rc < 0)
            return rc;
        features_.binaryWrite = reply == "OK";
        features_.binaryWriteProbed = true;
    }
    // Stay below 4096 characters per packet: QEMU drops longer ones silently.
    uint32_t limit = std::min<uint32_t>(features_.packetSize, 4096) - 64;
    uint32_t done = 0;
    while (done < size) {
        uint32_t n;
        if (features_.binaryWrite) {
            n = bytesFittingEscaped(data + done, size - done, limit);
        } else {
            n = std::min(limit / 2, size - done);
        }
        int rc = writeChunk(address + done, n, data + done);
        if (rc < 0)
            return done > 0 && rc == kErrTarget ? int(done) : rc;
        done += n;
    }
    return int(done);
}

int RspClient::sendPointPacket(char op, int type, uint64_t address, uint32_t kind)
{
    std::string reply;
    int rc = request(std::string(1, op) + char('0' + type) + "," + hexNumber(address) + "," + hexNumber(kind),
                     &reply);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::insertPoint(int type, uint64_t address, uint32_t kind)
{
    if (type < 0 || type > 4)
        return kErrBadArgument;
    int rc = sendPointPacket('Z', type, address, kind);
    if (rc == kBackendOk)
        points_.push_back({type, address, kind});
    return rc;
}

int RspClient::removePoint(int type, uint64_t address, uint32_t kind)
{
    if (type < 0 || type > 4)
        return kErrBadArgument;
    int rc = sendPointPacket('z', type, address, kind);
    if (rc == kBackendOk || rc == kErrTarget) {
        // Forget it either way: the server no longer has it (E22 = it never had it).
        auto it = std::find_if(points_.begin(), points_.end(), [&](const Point &p) {
            return p.type == type && p.address == address && p.kind == kind;
        });
        if (it != points_.end())
            points_.erase(it);
    }
    return rc;
}

int RspClient::monitor(RspMonitorCommand command, std::string *output)
{
    const char *text = command == RspMonitorCommand::QemuSystemReset  ? "system_reset"
                       : command == RspMonitorCommand::QemuMemoryTree ? "info mtree -f"
                                                                      : "reset halt";
    ConsoleCapture capture;
    capture_ = &capture;
    std::string reply;
    int rc = request("qRcmd," + hexEncodeText(text), &reply, 5000);
    capture_ = nullptr;
    if (output)
        *output = std::move(capture.text);
    if (capture.overflowed) {
        log(LogLevel::Error, std::string("monitor command \"") + text + "\": reply too long (more than " +
                                 std::to_string(kMaxMonitorOutput >> 20) + " MiB of console output)");
        return kErrTooLong;
    }
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::flashErase(uint64_t address, uint64_t length)
{
    std::string reply;
    // Erasing takes the server a while on real chips.
    int rc = request("vFlashErase:" + hexNumber(address) + "," + hexNumber(length), &reply, kFlashTimeoutMs);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::flashWrite(uint64_t address, uint32_t size, const uint8_t *data)
{
    uint32_t limit = std::max<uint32_t>(features_.packetSize, 128) - 64;
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = bytesFittingEscaped(data + done, size - done, limit);
        std::string reply;
        int rc = request("vFlashWrite:" + hexNumber(address + done) + ":" + rspEscapeBinary(data + done, n),
                         &reply, kFlashTimeoutMs);
        if (rc >= 0)
            rc = replyStatus(reply);
        if (rc < 0)
            return rc;
        done += n;
    }
    return kBackendOk;
}

int RspClient::flashDone()
{
    std::string reply;
    int rc = request("vFlashDone", &reply, kFlashTimeoutMs);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::selectThread(uint32_t index)
{
    std::string thread = hexNumber(uint64_t(index) + 1);
    uint32_t pid = processOfThread(lastStop_.thread);
    if (features_.multiprocess && pid)
        thread = "p" + hexNumber(pid) + "." + thread;
    std::string reply;
    int rc = request("Hg" + thread, &reply);
    if (rc < 0)
        return rc;
    rc = replyStatus(reply);
    if (rc < 0)
        return rc;
    rc = request("Hc" + thread, &reply);
    return rc < 0 ? rc : replyStatus(reply);
}

int RspClient::detach()
{
    if (isLost())
        return kErrLost;
    if (running_ && interrupt(1000) < 0)
        return kErrTimeout;
    uint32_t pid = processOfThread(lastStop_.thread);
    std::string reply;
    int rc = request(features_.multiprocess && pid ? "D;" + hexNumber(pid) : std::string("D"), &reply);
    return rc < 0 ? rc : replyStatus(reply);
}

} // namespace vorta
