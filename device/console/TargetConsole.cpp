/*
 * Moves console bytes through two buffers: chunks from the read callback gather in m_Partial, and
 * finished or overlong lines queue in m_Waiting until the post callback accepts them. Entries
 * leave a pass from the front and only after an accepted post, which keeps their order and lets a
 * later pass retry. The mutex is held for the whole pass, callbacks included, so a callback that
 * called back into this object would deadlock.
 */
#include "device/console/TargetConsole.h"

#include "device/common/MonotonicClock.h"

#include <utility>

CTargetConsole::CTargetConsole(READ_FN read, POST_FN post) : m_Read(std::move(read)), m_Post(std::move(post))
{}

std::string CTargetConsole::OutputLine(const std::string &line)
{
    static constexpr char kPrefix[] = "Target output: ";
    static_assert(sizeof(kPrefix) - 1 == OUTPUT_PREFIX_LENGTH);
    return kPrefix + line;
}

void CTargetConsole::Drain()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    char buffer[READ_CHUNK];
    size_t taken = 0;
    // A pass continues only after a full chunk, so it makes at most 8 reads of 4096 bytes.
    while (taken < PASS_READ_MAX) {
        const int length = m_Read ? m_Read(buffer, READ_CHUNK) : 0;
        if (length <= 0)
            break;
        taken += size_t(length);
        m_Partial.append(buffer, size_t(length));
        size_t end;
        while ((end = m_Partial.find('\n')) != std::string::npos || m_Partial.size() >= CONSOLE_LINE_MAX) {
            const size_t take =
                end != std::string::npos && end < CONSOLE_LINE_MAX ? end : size_t(CONSOLE_LINE_MAX);
            // A newline right behind a full piece belongs to it: with 985 characters and a newline
            // in the buffer, all 986 bytes go at once. Left behind, the newline would be logged as
            // an empty line.
            const size_t terminator = take < m_Partial.size() && m_Partial[take] == '\n' ? 1 : 0;
            std::string line = m_Partial.substr(0, take);
            m_Partial.erase(0, take + terminator);
            TakeLineLocked(std::move(line), terminator);
        }
        // A short read means the probe has no more for now, so another call is spared.
        if (size_t(length) < READ_CHUNK)
            break;
    }
    m_LastPassRead = taken > 0;
    // Runs even when nothing was read, so that lines refused earlier get another try.
    PostWaitingLocked();
}

void CTargetConsole::DrainIfDue(U64 nowMs)
{
    if (Clock_ElapsedMs(m_LastPassMs, nowMs) < POLL_INTERVAL_MS)
        return;
    // Stamped before the pass, so the interval runs from start to start. A direct call of Drain
    // does not move it.
    m_LastPassMs = nowMs;
    Drain();
}

void CTargetConsole::TakeLineLocked(std::string line, size_t terminatorBytes)
{
    // Counted before the carriage return is stripped, so both totals are in bytes the target sent,
    // not in characters logged.
    const size_t bytes = line.size() + terminatorBytes;
    if (m_WaitingBytes + bytes > WAITING_MAX) {
        // Consecutive drops make one gap, reported by one line where the text went missing.
        if (m_Waiting.empty() || m_Waiting.back().Dropped == 0)
            m_Waiting.push_back(ENTRY{});
        m_Waiting.back().Dropped += bytes;
        m_DroppedBytes += bytes;
        return;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    m_WaitingBytes += bytes;
    m_Waiting.push_back(ENTRY{std::move(line), 0, bytes});
}

void CTargetConsole::PostWaitingLocked()
{
    while (!m_Waiting.empty()) {
        const ENTRY &first = m_Waiting.front();
        if (first.Dropped > 0) {
            const std::string text =
                "Target output dropped: " + std::to_string(static_cast<unsigned long long>(first.Dropped)) +
                " bytes";
            if (!m_Post(text.c_str())) {
                m_Backlog = true;
                return;
            }
            m_Waiting.pop_front();
            continue;
        }
        // After a refusal the waiting lines go out packed, as many whole lines as one event's
        // text keeps, so that a backlog takes few events; a line alone always fits (CONSOLE_LINE_MAX).
        std::string text = OutputLine(first.Text);
        size_t lines = 1;
        // Packing stops at a gap, so the drop notice keeps its place. Two lines of 100 characters
        // take 115 + 1 + 115 = 231 of the 1000 allowed.
        while (m_Backlog && lines < m_Waiting.size() && m_Waiting[lines].Dropped == 0) {
            const std::string next = OutputLine(m_Waiting[lines].Text);
            if (text.size() + 1 + next.size() > EVENT_TEXT_MAX)
                break;
            text += '\n';
            text += next;
            lines++;
        }
        // On refusal nothing has been removed yet, so the next pass builds its text from the same
        // entries.
        if (!m_Post(text.c_str())) {
            m_Backlog = true;
            return;
        }
        for (size_t i = 0; i < lines; i++) {
            m_WaitingBytes -= m_Waiting.front().Bytes;
            m_Waiting.pop_front();
        }
    }
    m_Backlog = false;
}

void CTargetConsole::Reset()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Partial.clear();
    m_Waiting.clear();
    m_WaitingBytes = 0;
    m_Backlog = false;
    // Makes IsQuiet answer false until a pass of the new session has found nothing to read.
    m_LastPassRead = true;
}

// An unfinished line in m_Partial does not count as waiting: it cannot go out before more text
// arrives.
bool CTargetConsole::IsQuiet() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_LastPassRead && m_Waiting.empty();
}

U64 CTargetConsole::DroppedBytes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DroppedBytes;
}

size_t CTargetConsole::WaitingBytes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_WaitingBytes;
}
