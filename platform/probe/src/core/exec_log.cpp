/*
 * Turns the text of an execution log, arriving in arbitrary pieces, into a list of program
 * counters. feed() cuts the input into lines, joining a line split between pieces, and line()
 * interprets each one. An instruction is held as pending until a later line either confirms it or
 * cancels it, so output lags one instruction behind the input. finish() must be called at the end
 * to release the last one, and reset() prepares the parser for another log.
 */
#include "core/exec_log.h"

#include <cstring>

namespace vorta {

namespace {

constexpr char kTracePrefix[] = "Trace ";
constexpr char kStoppedPrefix[] = "Stopped execution of TB chain before ";
// Under -icount an I/O access that is not the last instruction of its block abandons the block and
// runs it again from its start; QEMU names the block's PC and logs the block anew when it reruns it.
constexpr char kRewoundPrefix[] = "cpu_io_recompile: rewound execution of TB to ";

// Reads hexadecimal digits (an optional "0x" first) at *at, at most 16; false when there are none.
bool readHex(const char *text, size_t length, size_t *at, uint64_t *value)
{
    size_t i = *at;
    if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    uint64_t v = 0;
    size_t digits = 0;
    // The loop admits a 17th digit so that an overlong number is noticed and refused below, rather
    // than cut to its first 16 digits.
    for (; i < length && digits <= 16; ++i, ++digits) {
        char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            break;
        v = v << 4 | d;
    }
    if (digits == 0 || digits > 16)
        return false;
    *at = i;
    *value = v;
    return true;
}

bool startsWith(const char *text, size_t length, const char *prefix, size_t prefixLength)
{
    return length >= prefixLength && memcmp(text, prefix, prefixLength) == 0;
}

} // namespace

// Drops a pending instruction without reporting it and zeroes the malformed count, which finish()
// keeps. The pending host and PC may stay stale because they are read only while havePending_ is
// set.
void ExecLogParser::reset()
{
    partial_.clear();
    skipping_ = false;
    havePending_ = false;
    malformed_ = 0;
}

void ExecLogParser::line(const char *text, size_t length, std::vector<uint32_t> *pcs)
{
    if (startsWith(text, length, kStoppedPrefix, sizeof kStoppedPrefix - 1)) {
        size_t at = sizeof kStoppedPrefix - 1;
        uint64_t host = 0;
        if (havePending_ && readHex(text, length, &at, &host) && host == pendingHost_)
            havePending_ = false;
        return;
    }
    if (startsWith(text, length, kRewoundPrefix, sizeof kRewoundPrefix - 1)) {
        size_t at = sizeof kRewoundPrefix - 1;
        uint64_t pc = 0;
        if (havePending_ && readHex(text, length, &at, &pc) && pc == pendingPc_)
            havePending_ = false;
        return;
    }
    // Unrelated lines leave the pending instruction alone, so a cancelling line still works when
    // other output comes in between.
    if (!startsWith(text, length, kTracePrefix, sizeof kTracePrefix - 1))
        return;
    // The instruction before this one ran.
    if (havePending_) {
        // Done before this line is parsed, so even a malformed "Trace" line confirms the
        // instruction before it.
        pcs->push_back(pendingPc_);
        havePending_ = false;
    }
    // "Trace 0: 0x7f0c94000100 [00000000/00000408/00000110/ff200000] name"
    size_t at = sizeof kTracePrefix - 1;
    while (at < length && text[at] >= '0' && text[at] <= '9')
        ++at;
    uint64_t host = 0, ignored = 0, pc = 0;
    bool ok = at + 2 <= length && text[at] == ':' && text[at + 1] == ' ';
    // The position advances even after a mismatch and may pass the end, but ok then short-circuits
    // every later read.
    at += 2;
    ok = ok && readHex(text, length, &at, &host);
    ok = ok && at + 2 <= length && text[at] == ' ' && text[at + 1] == '[';
    at += 2;
    ok = ok && readHex(text, length, &at, &ignored) && at < length && text[at] == '/';
    ++at;
    ok = ok && readHex(text, length, &at, &pc) && at < length && text[at] == '/' && pc <= UINT32_MAX;
    if (!ok) {
        ++malformed_;
        return;
    }
    havePending_ = true;
    pendingHost_ = host;
    pendingPc_ = uint32_t(pc);
}

void ExecLogParser::feed(const char *data, size_t size, std::vector<uint32_t> *pcs)
{
    size_t start = 0;
    while (start < size) {
        const void *found = memchr(data + start, '\n', size - start);
        const size_t end = found ? size_t(static_cast<const char *>(found) - data) : size;
        const size_t length = end - start;
        if (!found) {
            // The rest of the line comes with the next piece.
            if (!skipping_ && partial_.size() + length <= kMaxLineLength)
                partial_.append(data + start, length);
            else {
                // With 4000 characters held and 200 more without a line end, the limit of 4096 is
                // passed: the held part is dropped and the rest is ignored up to the next newline.
                partial_.clear();
                skipping_ = true;
            }
            return;
        }
        if (skipping_) {
            skipping_ = false;
        } else if (!partial_.empty()) {
            if (partial_.size() + length <= kMaxLineLength) {
                partial_.append(data + start, length);
                line(partial_.data(), partial_.size(), pcs);
            }
            partial_.clear();
        } else if (length <= kMaxLineLength) {
            line(data + start, length, pcs);
        }
        start = end + 1;
    }
}

void ExecLogParser::finish(std::vector<uint32_t> *pcs)
{
    // A last line without a newline is interpreted before the pending instruction is settled,
    // because it may be the one that cancels it.
    if (!skipping_ && !partial_.empty())
        line(partial_.data(), partial_.size(), pcs);
    partial_.clear();
    skipping_ = false;
    if (havePending_)
        pcs->push_back(pendingPc_);
    havePending_ = false;
}

} // namespace vorta
