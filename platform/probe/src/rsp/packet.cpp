/*
 * Converts between raw packet text and the values the protocol client works with. Outgoing binary
 * data is escaped first and framed with its checksum afterwards. Incoming payloads have their runs
 * expanded before anything is unescaped, and are then recognised by their first characters as
 * errors, stop replies or console text. The functions keep no state between calls and report
 * malformed input through their return value, some with a reason as well.
 */
#include "platform/probe/src/rsp/packet.h"

namespace vorta {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char kHexDigits[] = "0123456789abcdef";

} // namespace

uint8_t rspChecksum(const std::string &payload)
{
    return rspChecksum(payload.data(), payload.size());
}

uint8_t rspChecksum(const char *payload, size_t size)
{
    // For "OK" the sum is 0x4f + 0x4b = 0x9a, so the framed packet reads "$OK#9a".
    unsigned sum = 0;
    for (size_t i = 0; i < size; i++)
        sum += static_cast<unsigned char>(payload[i]);
    return uint8_t(sum & 0xff);
}

std::string rspFrame(const std::string &payload)
{
    std::string framed;
    // The four extra bytes are '$', '#' and the two checksum digits.
    framed.reserve(payload.size() + 4);
    framed += '$';
    framed += payload;
    framed += '#';
    uint8_t sum = rspChecksum(payload);
    framed += kHexDigits[sum >> 4];
    framed += kHexDigits[sum & 15];
    return framed;
}

std::string rspEscapeBinary(const uint8_t *data, size_t size)
{
    std::string out;
    out.reserve(size + size / 16);
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        // '}' itself (0x7d) becomes 0x7d 0x5d. '*' must be escaped too, or a receiver would take
        // it for a run-length marker.
        if (b == '#' || b == '$' || b == '}' || b == '*') {
            out += '}';
            out += char(b ^ 0x20);
        } else {
            out += char(b);
        }
    }
    return out;
}

int rspUnescapeBinary(const std::string &escaped, std::string *out)
{
    out->clear();
    out->reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '}') {
            // An escape needs a second byte. On failure, out keeps what was decoded before it.
            if (++i >= escaped.size())
                return -1;
            out->push_back(char(escaped[i] ^ 0x20));
        } else {
            out->push_back(c);
        }
    }
    return 0;
}

int rspExpandRunLength(const std::string &raw, std::string *out, std::string *error, size_t maxSize)
{
    out->clear();
    out->reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Escaped pairs are copied with their '}' still in place, so this must run before
        // rspUnescapeBinary: once unescaped, a data '*' could not be told from a run marker.
        if (c == '}') {
            out->push_back(c);
            if (++i >= raw.size()) {
                if (error)
                    *error = "packet ends inside an escape";
                return -1;
            }
            out->push_back(raw[i]);
            continue;
        }
        if (c != '*') {
            out->push_back(c);
            continue;
        }
        // The character to repeat is the last one already written, so a run cannot open the
        // packet, and its count byte must follow.
        if (out->empty() || i + 1 >= raw.size()) {
            if (error)
                *error = "run-length marker without a character to repeat at offset " + std::to_string(i);
            return -1;
        }
        // The count is a printable character less 29: "0* " has count 32 - 29 = 3 and expands to
        // "0000", while '~' (126) adds 97 more.
        unsigned char count = static_cast<unsigned char>(raw[++i]);
        if (count < ' ' || count > '~') {
            if (error)
                *error = "bad run-length count at offset " + std::to_string(i);
            return -1;
        }
        // Checked before appending, so a long series of runs cannot grow the text past the limit
        // first.
        if (out->size() + size_t(count - 29) > maxSize) {
            if (error)
                *error = "run-length expansion longer than " + std::to_string(maxSize) + " bytes";
            return -1;
        }
        out->append(size_t(count - 29), out->back());
    }
    // Plain and escaped characters are not checked in the loop; this catches the length they add.
    if (out->size() > maxSize) {
        if (error)
            *error = "packet longer than " + std::to_string(maxSize) + " bytes";
        return -1;
    }
    return 0;
}

std::string hexEncode(const uint8_t *data, size_t size)
{
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kHexDigits[data[i] >> 4];
        out[2 * i + 1] = kHexDigits[data[i] & 15];
    }
    return out;
}

std::string hexEncodeText(const std::string &text)
{
    return hexEncode(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

int hexDecode(const char *hex, size_t length, uint8_t *out)
{
    if (length % 2)
        return -1;
    // Digits are written as they are decoded, so a bad pair leaves the earlier bytes in out. The
    // vector overload clears its result in that case.
    for (size_t i = 0; i < length; i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        out[i / 2] = uint8_t(hi << 4 | lo);
    }
    return 0;
}

int hexDecode(const std::string &hex, std::vector<uint8_t> *out)
{
    // An odd length rounds down here and is then refused by the call below. Empty text succeeds
    // with no bytes.
    out->resize(hex.size() / 2);
    if (hexDecode(hex.data(), hex.size(), out->data()) != 0) {
        out->clear();
        return -1;
    }
    return 0;
}

bool parseHexU64(const std::string &text, uint64_t *value)
{
    // Sixteen digits fill 64 bits exactly, so the shifts below cannot lose a high digit. Digits
    // come most significant first: "1f" gives 31.
    if (text.empty() || text.size() > 16)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        v = v << 4 | unsigned(d);
    }
    *value = v;
    return true;
}

bool rspIsErrorReply(const std::string &reply)
{
    if (reply.size() == 3 && reply[0] == 'E')
        return hexDigit(reply[1]) >= 0 && hexDigit(reply[2]) >= 0;
    return reply.size() >= 2 && reply[0] == 'E' && reply[1] == '.';
}

bool rspIsStopReply(const std::string &payload)
{
    if (payload.size() < 3)
        return false;
    // None of these four letters is a hex digit, so a reply of plain hex data cannot be taken for
    // a stop.
    char k = payload[0];
    return (k == 'T' || k == 'S' || k == 'W' || k == 'X') && hexDigit(payload[1]) >= 0 &&
           hexDigit(payload[2]) >= 0;
}

// Resets *stop before checking anything, so details of an earlier stop never survive. After the
// two signal digits, a 'T' reply is read as "key:value" pairs separated by ';'.
int rspParseStopReply(const std::string &payload, RspStopReply *stop, std::string *error)
{
    *stop = RspStopReply{};
    if (!rspIsStopReply(payload)) {
        if (error)
            *error = "not a stop reply: \"" + payload.substr(0, 40) + "\"";
        return -1;
    }
    stop->kind = payload[0];
    stop->signal = hexDigit(payload[1]) << 4 | hexDigit(payload[2]);
    if (stop->kind != 'T')
        return 0; // S, W and X may carry ";process:pid", which this client does not need.
    size_t pos = 3;
    while (pos < payload.size()) {
        size_t end = payload.find(';', pos);
        // The last pair may lack its ';'. The position then moves one past the end, which ends the
        // loop.
        if (end == std::string::npos)
            end = payload.size();
        std::string pair = payload.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty())
            continue;
        size_t colon = pair.find(':');
        // Without a colon the whole pair is the key and the value is empty, so a bare "swbreak" is
        // still recognised.
        std::string key = pair.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : pair.substr(colon + 1);
        if (key == "thread") {
            stop->thread = value;
        } else if (key == "watch" || key == "rwatch" || key == "awatch") {
            uint64_t address = 0;
            if (!parseHexU64(value, &address)) {
                if (error)
                    *error = "bad watchpoint address in stop reply: \"" + value + "\"";
                return -1;
            }
            // The first letter tells the three kinds apart: "watch" gives 'w', "rwatch" 'r' and
            // "awatch" 'a'.
            stop->watchKind = key[0] == 'w' ? 'w' : key[0];
            stop->watchAddress = address;
        } else if (key == "swbreak") {
            stop->swbreak = true;
        } else if (key == "hwbreak") {
            stop->hwbreak = true;
        } else {
            // The value stays as hex text, because decoding it takes the target's byte order,
            // which is not known here.
            uint64_t regnum = 0;
            // A register number is hex; anything else is a key this client does not know: skip it.
            if (parseHexU64(key, &regnum) && regnum < 0x10000 && colon != std::string::npos)
                stop->registers.emplace_back(uint32_t(regnum), value);
        }
    }
    return 0;
}

bool rspParseConsoleOutput(const std::string &payload, std::string *text)
{
    // "OK" also starts with 'O' but is too short to pass. "O48690a" carries three bytes and gives
    // "Hi" and a newline.
    if (payload.size() < 3 || payload[0] != 'O' || (payload.size() - 1) % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    if (hexDecode(payload.substr(1), &bytes) != 0)
        return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace vorta
