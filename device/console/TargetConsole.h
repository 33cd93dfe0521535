#pragma once

// The board console's drain: text the target writes to its UART becomes "Target output: "
// lines in the device log. A pass reads a bounded amount, so a flooding target cannot hold
// the device thread; lines the event ring refuses wait and go out packed into later events,
// and only what exceeds the waiting room is dropped, counted in one "Target output dropped:
// N bytes" line per burst, in its place among the lines.
//
// Owns: the unfinished last line, the waiting lines and the drop counters (under m_Mutex), and
// the time of the last pass (device thread only). Lock: m_Mutex, taken alone: the read and post
// callbacks it calls take only the probe's and the event ring's own locks, never one of the
// engine's. A pass runs on the device thread; the counters may be read from any thread.

#include "foundation/Types.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CTargetConsole
{
public:
    enum : int
    {
        EVENT_TEXT_MAX = 1000,     // characters one event's text keeps
        OUTPUT_PREFIX_LENGTH = 15, // "Target output: "
        // A longer line is logged in pieces of this size, each whole in its event with the prefix.
        CONSOLE_LINE_MAX = EVENT_TEXT_MAX - OUTPUT_PREFIX_LENGTH,
        PASS_READ_MAX = 32 * 1024, // bytes read from the probe in one pass
        READ_CHUNK = 4096,         // bytes asked of the probe in one call
        WAITING_MAX = 64 * 1024,   // bytes of refused lines kept for later events
        POLL_INTERVAL_MS = 50,     // DrainIfDue runs a pass at most this often
    };

    // Reads console bytes into the buffer; the count read, 0 or negative when none.
    using READ_FN = std::function<int(char *buffer, U32 size)>;
    // Hands one text to the GUI; false when the event ring refused it.
    using POST_FN = std::function<bool(const char *text)>;

    CTargetConsole(READ_FN read, POST_FN post);

    // One bounded pass: reads what the probe has (at most PASS_READ_MAX bytes), then posts
    // waiting lines until the ring refuses one.
    void Drain();
    // A pass when POLL_INTERVAL_MS have gone by since the last one (`nowMs` on the monotonic
    // clock); the device loop calls it at every iteration while connected.
    void DrainIfDue(U64 nowMs);
    // Forgets the unfinished line and the waiting lines (a new session); counters stay.
    void Reset();
    // The last pass read nothing and no line waits for room: until the target runs again there
    // is nothing to drain, so the device loop need not come back for the console.
    bool IsQuiet() const;

    // Bytes dropped since construction (each line counts its terminator).
    U64 DroppedBytes() const;
    // Bytes of lines waiting for room in the event ring.
    size_t WaitingBytes() const;

private:
    // A waiting entry: a line of text and the target bytes it took (with its terminator), or
    // (Dropped > 0) a gap of that many dropped bytes.
    struct ENTRY
    {
        std::string Text;
        U64 Dropped = 0;
        size_t Bytes = 0;
    };

    void TakeLineLocked(std::string line, size_t terminatorBytes);
    void PostWaitingLocked();
    static std::string OutputLine(const std::string &line);

    READ_FN m_Read;
    POST_FN m_Post;

    mutable std::mutex m_Mutex;
    std::string m_Partial;       // the unfinished last line; under m_Mutex
    std::deque<ENTRY> m_Waiting; // under m_Mutex, oldest first
    size_t m_WaitingBytes = 0;   // target bytes of the waiting lines; under m_Mutex
    U64 m_DroppedBytes = 0;      // under m_Mutex
    bool m_Backlog = false; // the ring refused a post since the waiting lines last emptied; under m_Mutex
    U64 m_LastPassMs = 0;   // device thread only
    bool m_LastPassRead =
        true; // the last pass read bytes (a new console counts as not yet drained); under m_Mutex
};
