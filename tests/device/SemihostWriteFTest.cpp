// SysWriteF against a scripted target: the format and its arguments are read from target
// memory and the text goes to the terminal; a format that runs into memory that cannot be
// read fails instead of being formatted from bytes that were never read, and an argument
// block that cannot be reached is reported with the request's address.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/SemiHost.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr U64 kRam = 0x20000000;
constexpr U32 kMappedBytes = 0x200;
// Lies outside the 0x200 bytes that SetUp gives the probe at kRam, so a pointer to it stands for
// memory the target cannot read.
constexpr U64 kUnmapped = 0x30000000;

// Filled by the two free functions below, which have no fixture to write to; they outlive a test,
// so SetUp and every case empty them first.
QStringList g_Terminal;
QStringList g_Errors;

void RecordTerminal(const QString &text, bool)
{
    g_Terminal.append(text);
}

void RecordError(const QString &text)
{
    g_Errors.append(text);
}

const SEMIHOST_USER_INTERFACE *Recorder()
{
    // Static, because the pointer handed to SemiHost_SetUserInterface is used after this function
    // has returned.
    static SEMIHOST_USER_INTERFACE recorder{};
    recorder.AppendTerminal = RecordTerminal;
    recorder.ConsoleError = RecordError;
    return &recorder;
}

class SemihostWriteF : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    // Kind and value of each deferred call the device makes; Run takes the request's result from
    // the value.
    std::vector<std::pair<int, U64>> m_Taken;

    void SetUp() override
    {
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Device = MakeHaltedDevice(&m_Probe, &m_Info);
        m_Device->SetDeferredHandler(
            [this](CDevice &, int kind, U64 value) { m_Taken.emplace_back(kind, value); });
        m_Probe.SetMemory(kRam, std::vector<U8>(kMappedBytes, 0));
        g_Terminal.clear();
        g_Errors.clear();
        SemiHost_SetUserInterface(Recorder());
        CSemiHost::GetInstance()->SetDevice(m_Device.get());
    }
    void TearDown() override
    {
        // The semihosting instance was given the raw device pointer, so it goes before the device
        // does.
        CSemiHost::DestroyInstance();
        SemiHost_SetUserInterface(nullptr);
        m_Device.reset();
        DrainEvents();
    }
    // With terminated false the closing zero is left out, and the text ends at its last character.
    void PutText(U64 address, const char *text, bool terminated = true)
    {
        const size_t length = strlen(text) + (terminated ? 1 : 0);
        m_Probe.SetMemory(address, std::vector<U8>(text, text + length));
    }
    void PutWords(U64 address, const std::vector<U32> &words)
    {
        std::vector<U8> bytes;
        // Lowest byte first, as the target reads its words: 0x20000040 is stored as 40 00 00 20.
        for (U32 word : words)
            for (int b = 0; b < 4; b++)
                bytes.push_back(static_cast<U8>(word >> (8 * b)));
        m_Probe.SetMemory(address, bytes);
    }
    // The result the target receives for one SysWriteF request.
    U64 Run(U64 param)
    {
        // Emptied so that the size check below counts this request alone.
        m_Taken.clear();
        CSemiHost::GetInstance()->Dispatch(SYS_WRITEF, param);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
        EXPECT_EQ(m_Taken.size(), 1u);
        // With nothing taken, 0 is returned, which no case expects, so the caller's comparison
        // fails as well.
        return m_Taken.empty() ? 0 : m_Taken[0].second;
    }
};

} // namespace

TEST_F(SemihostWriteF, FormatsFromTargetMemoryAndFailsOnUnreadBytes)
{
    const U64 format = kRam;
    const U64 text = kRam + 0x40;
    const U64 args = kRam + 0x80;
    const U64 argsPointer = kRam + 0xC0;
    PutText(format, "n=%d s=%s\n");
    PutText(text, "abc");
    // In the order of the format: -7 as the word 0xFFFFFFF9 for %d, then the address of "abc" for
    // %s.
    PutWords(args, {static_cast<U32>(-7), static_cast<U32>(text)});
    // One more step of indirection: a request block's second word points here, and this word holds
    // the address of the arguments.
    PutWords(argsPointer, {static_cast<U32>(args)});
    // The last three mapped bytes hold a format without its terminating zero.
    const U64 cutFormat = kRam + kMappedBytes - 3;
    // Fills 0x200001FD to 0x200001FF, so the search for the closing zero has to go on at
    // 0x20000200, which is not mapped.
    PutText(cutFormat, "abc", false);

    struct Case
    {
        const char *Name;
        U64 Param;
        std::vector<U32> Block;
        U64 Result;
        QStringList Terminal;
        QStringList Errors;
    };
    // The first result is the length of the formatted text without a closing zero: "n=-7 s=abc" is
    // 10 characters and the newline makes 11. Both failures give all bits set and leave the
    // terminal empty, but only the unreachable argument block reports an error, naming the
    // request's own address, kRam + 0xF0, and not kUnmapped.
    const Case cases[] = {
        {"formatted",
         kRam + 0xD0,
         {static_cast<U32>(format), static_cast<U32>(argsPointer)},
         11,
         {"n=-7 s=abc\n"},
         {}},
        {"format runs off readable memory",
         kRam + 0xE0,
         {static_cast<U32>(cutFormat), static_cast<U32>(argsPointer)},
         ~0ull,
         {},
         {}},
        {"argument block unreachable",
         kRam + 0xF0,
         {static_cast<U32>(format), static_cast<U32>(kUnmapped)},
         ~0ull,
         {},
         {"Command SYS_WRITEF failed: argument block address could not be read from target memory @ "
          "0x200000F0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        g_Terminal.clear();
        g_Errors.clear();
        // Each block is two words, 8 bytes, and the cases' addresses are 16 apart, so no case
        // overwrites another's block or the texts above.
        PutWords(c.Param, c.Block);
        EXPECT_EQ(Run(c.Param), c.Result);
        EXPECT_EQ(g_Terminal, c.Terminal);
        EXPECT_EQ(g_Errors, c.Errors);
    }
}
