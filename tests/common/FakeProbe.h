/*
 * Plays the part of a debug probe for the engine: the test scripts answers and target memory, the
 * engine calls the CProbe overrides, and the test reads back counters and call logs. Control calls
 * such as Halt and GoEx end in Gate, which applies the scripted delay, hold and result. Stream and
 * unit memory calls bypass it and answer from a sparse map of bytes. Single answers and counters
 * are atomics, while the map, the logs and the gate's flags are shared under m_Mutex. To catch a
 * call in flight, a test calls Hold, starts the action, waits in WaitUntilBlocked and then calls
 * Release.
 */
#pragma once

// A scripted probe for the engine's tests: answers from fixed values, can hold its calls
// open until the test lets them go, fail them, or delay them.

#include "device/probe/Probe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

// Bytes counting up from `start`: what a test puts into the scripted target's memory.
inline std::vector<U8> Pattern(size_t count, U8 start = 0)
{
    // The U8 counter wraps after 255, so Pattern(3, 254) gives 254, 255, 0.
    std::vector<U8> bytes(count);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

// Hold, SetDelayMs and SetResult act on the calls that reach Gate: Open, Halt, GoEx, Step, Reset,
// Connect, ReadMem, WriteMem and ExecCommand. IsHalted, ReadRegs, the stream and unit calls, the
// download calls, EraseChip and ReadConsole do not, so they still answer while the gate is held.
class CFakeProbe final : public CProbe
{
public:
    // Calls block while held, for at most this long (a test never hangs on a forgotten gate).
    static constexpr std::chrono::milliseconds kHoldLimit{10000};

    // Also catches a call still sleeping in its scripted delay, because Gate looks at the flag
    // only after the sleep.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held = false;
        }
        // One condition variable serves both the calls parked in Gate and a test in
        // WaitUntilBlocked, so all waiters are woken and each checks its own predicate.
        m_Changed.notify_all();
    }
    // Waits until a call is blocked in the gate; false on time-out.
    bool WaitUntilBlocked(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is tested before sleeping, so a call that blocked earlier gives true at
        // once.
        return m_Changed.wait_for(lock, limit, [this] { return m_Blocked > 0; });
    }
    // Answers of a scripted target: registers by probe index, and the halt answer that a
    // resume leaves (kUnchanged keeps the current one).
    static constexpr int kUnchanged = -100;
    void SetRegister(U32 index, U64 value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An index of kRegCount (32) or more is dropped; ReadRegs reports such a register as an
        // error.
        if (index < kRegCount)
            m_Regs[index] = value;
    }
    void SetHaltedAfterGo(int halted) { m_HaltedAfterGo.store(halted); }
    int GoCalls() const { return m_GoCalls.load(); }
    int ResetCalls() const { return m_ResetCalls.load(); }
    void SetResult(int result) { m_Result.store(result); }
    void SetDelayMs(int ms) { m_DelayMs.store(ms); }
    void SetHalted(int halted) { m_HaltedAnswer.store(halted); }
    int CallCount() const { return m_Calls.load(); }
    int HaltCalls() const { return m_HaltCalls.load(); }

    // The probe library's optional functions by index: none unless a test gives one (set before
    // the device asks for them).
    std::map<U32, void *> OptionalFuncs;
    void *GetpFunc(U32 index) override
    {
        const auto found = OptionalFuncs.find(index);
        return found == OptionalFuncs.end() ? nullptr : found->second;
    }

    // Success is a null pointer and failure is a text, so a negative gate result is turned into a
    // message here.
    const char *Open() override { return Gate() < 0 ? "open failed" : nullptr; }
    void Close() override { m_CloseCalls++; }
    bool IsOpen() override { return true; }
    bool IsConnected() override { return true; }
    int GetDllVersion() override { return 80000; }
    int IsHalted() override
    {
        m_HaltQueries++;
        // Loaded once, so that the answer counted and the answer returned are the same even if
        // another thread changes it in between.
        const int answer = m_HaltedAnswer.load();
        if (answer == 1)
            m_HaltedAnswers++;
        return answer;
    }
    int Halt() override
    {
        m_HaltCalls++;
        const int result = Gate();
        // The state changes only after the gate lets the call through and only on success: while a
        // Halt is held, IsHalted still gives the old answer. Without SetHaltStops(true) a
        // successful Halt leaves the answer alone.
        if (result >= 0 && m_HaltStops.load())
            m_HaltedAnswer.store(1);
        return result;
    }
    int GoEx(U32, U32) override
    {
        m_GoCalls++;
        const int result = Gate();
        // With SetHaltedAfterGo(0) a successful resume makes IsHalted answer 0; with 1 the target
        // seems to have stopped again at once. A failed resume changes nothing.
        if (result >= 0 && m_HaltedAfterGo.load() != kUnchanged)
            m_HaltedAnswer.store(m_HaltedAfterGo.load());
        return result;
    }
    int Step() override
    {
        m_StepCalls++;
        return Gate();
    }
    int StepCalls() const { return m_StepCalls.load(); }
    int Reset() override
    {
        m_ResetCalls++;
        return Gate();
    }
    void SetDeviceIndex(const char *name, int index)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_DeviceName = name;
        m_DeviceIndex = index;
    }
    int GetDeviceIndex(const char *name) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A null name, or one other than the name set, gives -1.
        return name && m_DeviceName == name ? m_DeviceIndex : -1;
    }
    // The next `count` connect calls fail; `answer` is the error text of every command.
    void SetConnectFailures(int count) { m_ConnectFailures.store(count); }
    void SetCommandAnswer(const char *answer)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_CommandAnswer = answer ? answer : "";
    }
    int ConnectCalls() const { return m_ConnectCalls.load(); }
    int CloseCalls() const { return m_CloseCalls.load(); }
    int Connect() override
    {
        m_ConnectCalls++;
        // After SetConnectFailures(2) the first two calls return -1 and the third goes on to Gate.
        // The scripted failures return before the gate, so they are neither held nor delayed and
        // count in ConnectCalls but not in CallCount.
        if (m_ConnectFailures.load() > 0) {
            m_ConnectFailures--;
            return -1;
        }
        return Gate();
    }
    int SelectUSB(int) override { return 0; }
    int SelectIP(const char *) override { return 0; }
    int ReadRegs(U32 count, const U32 *indexes, U64 *values, U8 *err) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (U32 i = 0; i < count; i++) {
            // An unknown index sets its own error flag and a zero value, while the call as a whole
            // still returns 0; the caller has to look at `err` for each register.
            const bool known = indexes[i] < kRegCount;
            values[i] = known ? m_Regs[indexes[i]] : 0;
            err[i] = known ? 0 : 1;
        }
        return 0;
    }
    int ReadMem(U64, U32 byteCount, void *, U32) override
    {
        // The scripted memory is not consulted and the buffer is left as it was; a result of 0 or
        // more becomes the full byte count, so a request for 4 bytes returns 4.
        const int result = Gate();
        return result < 0 ? result : static_cast<int>(byteCount);
    }
    int WriteMem(U64, U32 byteCount, const void *, U32) override
    {
        const int result = Gate();
        return result < 0 ? result : static_cast<int>(byteCount);
    }
    int ExecCommand(const char *command, char *answer, int answerSize) override
    {
        {
            // This scope ends before Gate, which locks the same non-recursive mutex; holding it
            // across the call would deadlock. The command is logged first, so it is on record even
            // while the call is held or when it fails.
            std::lock_guard<std::mutex> lock(m_Mutex);
            Commands.push_back(command ? command : "");
            if (answer && answerSize > 0 && !m_CommandAnswer.empty()) {
                // One byte is kept for the terminator: a 15-character answer in a buffer of 8 is
                // cut to 7 characters, with the zero at index 7. With no answer set, the buffer is
                // not touched.
                const size_t n = std::min(m_CommandAnswer.size(), static_cast<size_t>(answerSize - 1));
                m_CommandAnswer.copy(answer, n);
                answer[n] = 0;
            }
        }
        return Gate();
    }
    std::vector<std::string> Commands;

    // ---- Scripted target memory: bytes set by the test; unset bytes cannot be read or written.

    // One memory call as the engine chose it: "ReadStream", "ReadU<n>", "WriteStream", "WriteU<n>".
    struct MemCall
    {
        std::string Op;
        U64 Address;
        U32 Size;
        // 0 for the unit calls, whose width is in Op and Size.
        U32 AccessWidth;
        std::string Zone;
        bool Wide;
    };
    void SetMemory(U64 address, const std::vector<U8> &bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (size_t i = 0; i < bytes.size(); i++)
            m_Memory[address + i] = bytes[i];
    }
    std::vector<U8> GetMemory(U64 address, U32 count)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<U8> bytes(count, 0);
        for (U32 i = 0; i < count; i++) {
            auto it = m_Memory.find(address + i);
            // An unset byte comes back as 0, the same as a stored zero.
            bytes[i] = it == m_Memory.end() ? 0 : it->second;
        }
        return bytes;
    }
    std::vector<MemCall> MemCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_MemCalls;
    }
    void ClearMemCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_MemCalls.clear();
    }
    // Halt() leaves the target halted (answer 1), as a real probe does.
    void SetHaltStops(bool stops) { m_HaltStops.store(stops); }
    // How many IsHalted calls answered 1.
    int HaltedAnswers() const { return m_HaltedAnswers.load(); }
    // How many times the halt state was asked.
    int HaltQueries() const { return m_HaltQueries.load(); }
    int BeginDownloadCalls() const { return m_BeginDownloads.load(); }
    // The download calls and stream writes in the order they came: "Begin", "Write", "End".
    std::vector<std::string> DownloadOrder()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_DownloadOrder;
    }
    int EndDownloadCalls() const { return m_EndDownloads.load(); }
    void SetEndDownloadResult(int result) { m_EndDownloadResult.store(result); }
    void SetEraseResult(int result) { m_EraseResult.store(result); }
    int EraseCalls() const { return m_EraseCalls.load(); }

    int ReadMemStream(U64 address, U32 byteCount, void *data, U32 accessWidth, const char *zone,
                      bool wide) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("ReadStream", address, byteCount, accessWidth, zone, wide);
        U32 n = 0;
        // Stops at the first unset byte and returns the count so far: with 0x100 to 0x103 set,
        // reading 8 bytes from 0x100 returns 4.
        for (; n < byteCount; n++) {
            auto it = m_Memory.find(address + n);
            if (it == m_Memory.end())
                break;
            static_cast<U8 *>(data)[n] = it->second;
        }
        return static_cast<int>(n);
    }
    int WriteMemStream(U64 address, U32 byteCount, const void *data, U32 accessWidth, const char *zone,
                       bool wide) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("WriteStream", address, byteCount, accessWidth, zone, wide);
        m_DownloadOrder.push_back("Write");
        U32 n = 0;
        // The count check comes first because operator[] would create the missing byte. Bytes
        // before the gap stay written, and the short count tells the caller where it ended.
        for (; n < byteCount && m_Memory.count(address + n); n++)
            m_Memory[address + n] = static_cast<const U8 *>(data)[n];
        return static_cast<int>(n);
    }
    // Unit values in host order from little-endian memory.
    int ReadMemUnit(U64 address, U32 unitSize, void *data, U8 *status, const char *zone, bool wide) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("ReadU" + std::to_string(unitSize * 8), address, unitSize, 0, zone, wide);
        U64 value = 0;
        for (U32 i = 0; i < unitSize; i++) {
            auto it = m_Memory.find(address + i);
            if (it == m_Memory.end()) {
                *status = 1;
                return 0;
            }
            // The lowest address holds the lowest byte: 0x34 followed by 0x12 gives 0x1234.
            // `unitSize` must not exceed 8, the width of `value`.
            value |= static_cast<U64>(it->second) << (8 * i);
        }
        std::memcpy(data, &value, unitSize);
        *status = 0;
        return 1;
    }
    int WriteMemUnit(U64 address, U32 unitSize, U64 value, const char *zone, bool wide) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("WriteU" + std::to_string(unitSize * 8), address, unitSize, 0, zone, wide);
        // All bytes are checked before the first is stored, so a unit that is partly unset fails
        // with -1 and changes nothing, unlike a stream write, which keeps its prefix.
        for (U32 i = 0; i < unitSize; i++)
            if (!m_Memory.count(address + i))
                return -1;
        for (U32 i = 0; i < unitSize; i++)
            m_Memory[address + i] = static_cast<U8>(value >> (8 * i));
        return 0;
    }
    int BeginDownload(U32) override
    {
        m_BeginDownloads++;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_DownloadOrder.push_back("Begin");
        return 0;
    }
    int EndDownload() override
    {
        m_EndDownloads++;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_DownloadOrder.push_back("End");
        return m_EndDownloadResult.load();
    }
    int EraseChip() override
    {
        // Only the call is counted; the scripted memory keeps its bytes.
        m_EraseCalls++;
        return m_EraseResult.load();
    }

    // ---- Scripted board console: text the target wrote, handed out in reads of the asked size.
    void WriteConsole(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Console += text;
    }
    int ReadConsole(char *buffer, U32 size) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Text is consumed as it is read: "hello" in reads of 2 gives "he", "ll", "o", then 0. No
        // terminator is added, so the caller must use the returned count.
        const size_t n = std::min(m_Console.size(), static_cast<size_t>(size));
        m_Console.copy(buffer, n);
        m_Console.erase(0, n);
        return static_cast<int>(n);
    }

private:
    // The caller must already hold m_Mutex; locking it here again would deadlock.
    void Record(const std::string &op, U64 address, U32 size, U32 accessWidth, const char *zone, bool wide)
    {
        m_MemCalls.push_back({op, address, size, accessWidth, zone ? zone : "", wide});
    }

    // The caller must not hold m_Mutex, since it is taken here.
    int Gate()
    {
        m_Calls++;
        // Sleeps before taking the lock, so that the test and the ungated calls can go on during
        // the delay.
        if (const int delay = m_DelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Held) {
            m_Blocked++;
            // Wakes a test in WaitUntilBlocked, which waits for m_Blocked to rise above 0.
            m_Changed.notify_all();
            // Waiting gives up the mutex, which lets Release in. After kHoldLimit the call goes on
            // even if the gate is still held.
            m_Changed.wait_for(lock, kHoldLimit, [this] { return !m_Held; });
            m_Blocked--;
        }
        // Read after the wait, so a result set while the call is held is the one it returns.
        return m_Result.load();
    }

    std::string m_Console; // under m_Mutex
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // m_Held and m_Blocked are plain fields, read and changed only under m_Mutex.
    bool m_Held = false;
    int m_Blocked = 0;
    std::atomic<int> m_Result{0};
    std::atomic<int> m_DelayMs{0};
    // The target counts as halted from the start.
    std::atomic<int> m_HaltedAnswer{1};
    std::atomic<int> m_Calls{0};
    std::atomic<int> m_StepCalls{0};
    std::atomic<int> m_HaltCalls{0};
    std::atomic<int> m_GoCalls{0};
    std::atomic<int> m_ResetCalls{0};
    std::atomic<int> m_HaltedAfterGo{kUnchanged};
    static constexpr U32 kRegCount = 32;
    U64 m_Regs[kRegCount] = {};
    std::string m_DeviceName;
    std::string m_CommandAnswer;
    std::atomic<int> m_ConnectFailures{0};
    std::atomic<int> m_ConnectCalls{0};
    std::atomic<int> m_CloseCalls{0};
    int m_DeviceIndex = -1;
    // A key that is present marks a byte as accessible; SetMemory is what adds keys.
    std::map<U64, U8> m_Memory;
    std::vector<MemCall> m_MemCalls;
    std::atomic<bool> m_HaltStops{false};
    std::atomic<int> m_HaltedAnswers{0};
    std::atomic<int> m_HaltQueries{0};
    std::atomic<int> m_BeginDownloads{0};
    std::vector<std::string> m_DownloadOrder; // guarded by m_Mutex
    std::atomic<int> m_EndDownloads{0};
    std::atomic<int> m_EndDownloadResult{0};
    std::atomic<int> m_EraseResult{0};
    std::atomic<int> m_EraseCalls{0};
};
