// A stand-in for the probe library's TELVOPROBE_* bridge: registers and memory in arrays, so
// the plug-ins' register, vector-catch and semihosting paths can be tested without a target.

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// C linkage keeps the names unmangled, and default visibility exports them even when the build
// hides symbols, so they can be looked up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr uint32_t kRegs = 128;
// Guards all the state below. It is not recursive, so a function that holds it must not call
// another exported one.
std::mutex g_lock;
uint64_t g_regs[kRegs];
// Nonzero makes reads of that register fail; writes do not look at it.
int g_regError[kRegs];
// Holds only bytes that were written; an address without an entry is unreadable, not zero.
std::map<uint64_t, uint8_t> g_mem;
std::vector<uint32_t> g_vectorCatch;
} // namespace

FAKE_EXPORT void FakeProbe_Reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    memset(g_regs, 0, sizeof g_regs);
    memset(g_regError, 0, sizeof g_regError);
    g_mem.clear();
    g_vectorCatch.clear();
}

FAKE_EXPORT void FakeProbe_SetReg(uint32_t idx, uint64_t value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (idx < kRegs)
        g_regs[idx] = value;
}

FAKE_EXPORT uint64_t FakeProbe_GetReg(uint32_t idx)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return idx < kRegs ? g_regs[idx] : 0;
}

FAKE_EXPORT void FakeProbe_SetRegError(uint32_t idx, int error)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (idx < kRegs)
        g_regError[idx] = error;
}

FAKE_EXPORT void FakeProbe_WriteMem(uint64_t addr, const uint8_t *bytes, uint32_t n)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (uint32_t i = 0; i < n; ++i)
        g_mem[addr + i] = bytes[i];
}

FAKE_EXPORT uint32_t FakeProbe_VectorCatch(uint32_t *numbers, uint32_t max)
{
    std::lock_guard<std::mutex> guard(g_lock);
    uint32_t n = 0;
    for (; n < g_vectorCatch.size() && n < max; ++n)
        numbers[n] = g_vectorCatch[n];
    // The total, not the number copied: with 3 entries and max 2, two are copied and 3 is
    // returned.
    return (uint32_t)g_vectorCatch.size();
}

FAKE_EXPORT int TELVOPROBE_ReadRegs(uint32_t n, const uint32_t *idx, uint64_t *val, uint8_t *err)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (uint32_t i = 0; i < n; ++i) {
        // The range test comes first so that g_regError is not indexed past its end. A bad
        // register reads as all ones and sets its err flag, but the call as a whole still returns
        // 0.
        bool bad = idx[i] >= kRegs || g_regError[idx[i]];
        val[i] = bad ? ~0ull : g_regs[idx[i]];
        if (err)
            err[i] = bad ? 1 : 0;
    }
    return 0;
}

FAKE_EXPORT int TELVOPROBE_WriteRegs(uint32_t n, const uint32_t *idx, const uint64_t *val)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (uint32_t i = 0; i < n; ++i) {
        // Registers ahead of the bad index keep their new values.
        if (idx[i] >= kRegs)
            return -1;
        g_regs[idx[i]] = val[i];
    }
    return 0;
}

FAKE_EXPORT int TELVOPROBE_ReadMem(uint64_t addr, uint32_t n, uint8_t *buf)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (uint32_t i = 0; i < n; ++i) {
        auto it = g_mem.find(addr + i);
        // One missing byte fails the whole read, though buf already holds the bytes before it.
        if (it == g_mem.end())
            return -1;
        buf[i] = it->second;
    }
    return 0;
}

FAKE_EXPORT int TELVOPROBE_WriteMem(uint64_t addr, uint32_t n, const uint8_t *buf)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (uint32_t i = 0; i < n; ++i)
        g_mem[addr + i] = buf[i];
    return 0;
}

FAKE_EXPORT int TELVOPROBE_SetVectorCatch(uint32_t nEntries, const uint32_t *excNumbers)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Replaces the earlier list; zero entries clear it.
    g_vectorCatch.assign(excNumbers, excNumbers + nEntries);
    return 0;
}

FAKE_EXPORT int TELVOPROBE_RegIndexByName(const char *)
{
    return -1;
}
