// GDB remote serial protocol codec: framing, escapes, run-length expansion, hex, stop replies.
// Pure functions over bytes; the client (client.h) does the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorta {

// Sum of the payload bytes modulo 256.
uint8_t rspChecksum(const std::string &payload);
uint8_t rspChecksum(const char *payload, size_t size);
// "$payload#cc". The payload must already be escaped where the packet is binary.
std::string rspFrame(const std::string &payload);
// Escapes the four bytes the framing reserves ('#', '$', '}', '*') as '}' followed by byte ^ 0x20.
std::string rspEscapeBinary(const uint8_t *data, size_t size);
// Undoes rspEscapeBinary; -1 when the text ends inside an escape.
int rspUnescapeBinary(const std::string &escaped, std::string *out);
// Expands "c*n" run-length encoding (the character repeated n - 29 more times). An escaped pair
// ("}x") is copied unchanged so a binary '*' never counts as a run. Returns -1 with a reason on
// malformed input (a run with nothing before it, or a count outside ' '..'~'), or when the expanded
// text would exceed maxSize (two bytes of a hostile server expand to 97).
int rspExpandRunLength(const std::string &raw, std::string *out, std::string *error,
                       size_t maxSize = size_t(-1));

std::string hexEncode(const uint8_t *data, size_t size);
std::string hexEncodeText(const std::string &text);
// Decodes pairs of hex digits; -1 on odd length or a non-hex character.
int hexDecode(const std::string &hex, std::vector<uint8_t> *out);
int hexDecode(const char *hex, size_t length, uint8_t *out);
// Parses a hex number (no prefix); false when empty, not hex, or longer than 16 digits.
bool parseHexU64(const std::string &text, uint64_t *value);

// "Enn" error reply (two hex digits, or the textual "E.msg" form).
bool rspIsErrorReply(const std::string &reply);

struct RspStopReply
{
    char kind = 0;      // 'T' or 'S' (stopped), 'W' (exited), 'X' (terminated by signal)
    int signal = 0;     // T/S/X: signal number; W: exit status
    std::string thread; // "thread:" value as sent ("p01.01", "1")
    char watchKind = 0; // 'w' watch, 'r' rwatch, 'a' awatch, 0 none
    uint64_t watchAddress = 0;
    bool swbreak = false;
    bool hwbreak = false;
    std::vector<std::pair<uint32_t, std::string>> registers; // "nn:hex" pairs the server included
};

// Parses a stop reply ("T05thread:p01.01;watch:20000000;", "S05", "W00;process:1", "X09").
// Unknown keys are skipped as the protocol requires. Returns 0, or -1 with a reason.
int rspParseStopReply(const std::string &payload, RspStopReply *stop, std::string *error);
// True when the payload is a stop reply kind this client acts on (T, S, W, X).
bool rspIsStopReply(const std::string &payload);
// An "O" console-output packet: true and the decoded text when it is one ("OK" is not).
bool rspParseConsoleOutput(const std::string &payload, std::string *text);

} // namespace vorta
