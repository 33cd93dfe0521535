// Run control, memory and breakpoints through the exported API over a fake backend.
#include "probe_test_support.h"
#include "telvoprobe_ext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vorta_test::ApiTest;

// Where the fake's memory starts unless a test moves ramBase: target->ram[n] is the byte at kRam +
// n.
constexpr uint32_t kRam = 0x20000000;

class TargetApiTest : public ApiTest
{
protected:
    // Byte n holds 0x10 + n, so a value read back tells both its address and its byte order: the
    // first word is 0x13121110 in little-endian order.
    void fillRam()
    {
        for (size_t i = 0; i < 64; ++i) {
            target->ram[i] = uint8_t(0x10 + i);
        }
    }
};

TEST_F(TargetApiTest, RunControl)
{
    connectTo();
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
    EXPECT_EQ(RADAZIRU_Halt(), 0); // already halted
    // Halting a halted target succeeds without troubling the backend.
    EXPECT_EQ(target->halts, 0);

    target->regs[15] = 0x100;
    EXPECT_EQ(RADAZIRU_Step(), 0);
    // regs[15] is the program counter, and the fake's step moves it by one 2-byte instruction,
    // 0x100 to 0x102.
    EXPECT_EQ(target->regs[15], 0x102u);

    EXPECT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    EXPECT_EQ(RADAZIRU_Step(), -1); // only a halted target steps
    EXPECT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    // The second Go on a running target also returned 0, but only the first was sent.
    EXPECT_EQ(target->gos, 1);

    EXPECT_EQ(RADAZIRU_Halt(), 0);
    EXPECT_EQ(target->halts, 1);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);

    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    EXPECT_EQ(RADAZIRU_Reset(), 0); // halts first, resets, stays halted
    EXPECT_EQ(target->resets, 1);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
}

TEST_F(TargetApiTest, UnitReadsGiveValuesAndStatusBytes)
{
    connectTo();
    fillRam();
    uint8_t u8[4];
    uint16_t u16[4];
    uint32_t u32[4];
    uint64_t u64[2];
    uint8_t status[4];
    // Unit reads return the number of items read, not bytes, and write one status byte for each
    // item, 0 for success.
    EXPECT_EQ(RADAZIRU_ReadMemU8(kRam, 4, u8, status), 4);
    EXPECT_EQ(u8[3], 0x13);
    EXPECT_EQ(RADAZIRU_ReadMemU16(kRam, 4, u16, status), 4);
    // Item 1 covers bytes 2 and 3, which hold 0x12 and 0x13. The lower address is the lower half,
    // giving 0x1312.
    EXPECT_EQ(u16[1], 0x1312);
    EXPECT_EQ(VORTA_ReadMemU32_64(kRam, 4, u32, status), 4);
    EXPECT_EQ(u32[0], 0x13121110u);
    EXPECT_EQ(u32[3], 0x1F1E1D1Cu);
    EXPECT_EQ(RADAZIRU_ReadMemU64(kRam, 2, u64, status), 2);
    EXPECT_EQ(u64[1], 0x1F1E1D1C1B1A1918ull);
    // Two items were asked for, so only the first two status bytes belong to this read.
    EXPECT_EQ(memcmp(status, "\0\0", 2), 0);
    // "Default" and the empty name both mean ordinary memory. An unknown zone is an error, as the
    // end of this test shows.
    EXPECT_EQ(VORTA_ReadMemZonedU32(kRam, 1, u32, status, "Default"), 1);
    EXPECT_EQ(VORTA_ReadMemZonedU16_64(kRam, 1, u16, status, ""), 1);

    // Big-endian data: the library hands numbers, so the bytes are swapped for unit reads only.
    target->bigEndian = true;
    EXPECT_EQ(RADAZIRU_ReadMemU32(kRam, 1, u32, status), 1);
    EXPECT_EQ(u32[0], 0x10111213u);
    uint8_t raw[4];
    // A raw read keeps the order of memory even with an item width of 4, so the first byte stays
    // 0x10.
    EXPECT_EQ(RADAZIRU_ReadMemEx(kRam, 4, raw, 4), 4);
    EXPECT_EQ(raw[0], 0x10);
    target->bigEndian = false;

    // One item in a window the target refuses: the others are read, item by item.
    target->faultStart = kRam + 8;
    // The refused window is kRam + 8 up to, but not including, kRam + 12, which is exactly 32-bit
    // item 2. Items 0, 1 and 3 must still arrive.
    target->faultEnd = kRam + 12;
    // The fill differs from both status values, so a byte that the library left alone would show.
    memset(status, 0xEE, sizeof status);
    EXPECT_EQ(RADAZIRU_ReadMemU32(kRam, 4, u32, status), 3);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
    // A failed item is set to zero. The buffer held 0x1B1A1918 here from the earlier read, so
    // stale data would be noticed.
    EXPECT_EQ(u32[2], 0u);
    EXPECT_EQ(u32[3], 0x1F1E1D1Cu);

    // Outside memory altogether.
    EXPECT_EQ(RADAZIRU_ReadMemU16(0x10000000, 2, u16, status), 0);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], 1);
    // Here the two families differ: a unit read without any success returns 0 and marks the items,
    // a raw read returns a negative value.
    EXPECT_LT(RADAZIRU_ReadMemEx(0x10000000, 4, raw, 0), 0);
    // Four bytes from this address would run past the top of the 64-bit space and end at address
    // 1.
    EXPECT_LT(VORTA_ReadMemEx_64(0xFFFFFFFFFFFFFFFEull, 4, raw, 0), 0); // wraps around
    EXPECT_LT(VORTA_ReadMemZonedEx(kRam, 4, raw, 0, "Physical"), 0);    // no such zone
    EXPECT_LT(RADAZIRU_ReadMemEx(kRam, 4, raw, 3), 0);                  // no such width
    EXPECT_EQ(RADAZIRU_ReadMemEx(kRam, 0, raw, 0), 0);
}

TEST_F(TargetApiTest, UnitReadsBeforeConnectingFailWithStatusSet)
{
    // Both variables start at the opposite of what is expected, so the checks prove that the
    // library writes them even when it fails.
    uint32_t value = 7;
    uint8_t status = 0;
    EXPECT_LT(RADAZIRU_ReadMemU32(kRam, 1, &value, &status), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(status, 1);
    EXPECT_LT(RADAZIRU_WriteU32(kRam, 1), 0);
}

TEST_F(TargetApiTest, WritesPutTargetOrderBytes)
{
    connectTo();
    // The number 0xBEEF is stored low byte first: 0xEF at offset 2 and 0xBE at offset 3.
    EXPECT_EQ(RADAZIRU_WriteU16(kRam + 2, 0xBEEF), 0);
    EXPECT_EQ(target->ram[2], 0xEF);
    EXPECT_EQ(target->ram[3], 0xBE);
    EXPECT_EQ(VORTA_WriteU64_64(kRam + 8, 0x0102030405060708ull), 0);
    EXPECT_EQ(target->ram[8], 0x08);
    EXPECT_EQ(VORTA_WriteU8_64(kRam + 1, 0x5A), 0);
    EXPECT_EQ(target->ram[1], 0x5A);
    // A null zone name is accepted and means no special zone.
    EXPECT_EQ(VORTA_WriteZonedU32(kRam + 16, 0xCAFEF00D, nullptr), 0);
    target->bigEndian = true;
    EXPECT_EQ(RADAZIRU_WriteU32(kRam + 20, 0x11223344), 0);
    // On a big-endian target the high byte of 0x11223344 goes to the lowest address.
    EXPECT_EQ(target->ram[20], 0x11);
    target->bigEndian = false;
    const uint8_t bytes[3] = {1, 2, 3};
    // Raw writes return the number of bytes written, while the unit writes above return 0 for
    // success.
    EXPECT_EQ(RADAZIRU_WriteMemEx(kRam + 32, 3, bytes, 0), 3);
    EXPECT_EQ(target->ram[34], 3);
    EXPECT_NE(RADAZIRU_WriteU32(0x10000000, 1), 0);
    EXPECT_LT(VORTA_WriteMemZonedEx(kRam, 3, bytes, 0, "Elsewhere"), 0);
}

TEST_F(TargetApiTest, RunningTargetAccessFollowsTheCapability)
{
    uint8_t data[4];
    // None: refused without stopping the target.
    connectTo();
    fillRam();
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    // Without the capability the library must not stop the program on its own: the read fails and
    // the halt counter stays at 0.
    EXPECT_LT(RADAZIRU_ReadMemEx(kRam, 4, data, 0), 0);
    EXPECT_EQ(target->halts, 0);
    // Each part of this test closes its session before the capabilities change, and the next one
    // connects with the new set.
    RADAZIRU_Close();

    // Stop mode: a short stop of our own, and the target runs on.
    target->caps.backgroundRead = vorta::BackgroundAccess::StopMode;
    target->caps.backgroundWrite = vorta::BackgroundAccess::StopMode;
    connectTo();
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    // The counter runs on across sessions, so the resume made for the read is measured against
    // this value.
    int gos = target->gos;
    EXPECT_EQ(RADAZIRU_ReadMemEx(kRam, 4, data, 0), 4);
    EXPECT_EQ(data[0], 0x10);
    EXPECT_EQ(target->halts, 1);
    // One halt and one go for a single read: the stop was the library's own and was undone, so the
    // caller still sees a running target.
    EXPECT_EQ(target->gos, gos + 1);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    EXPECT_EQ(RADAZIRU_WriteU8(kRam, 0x77), 0);
    EXPECT_EQ(target->ram[0], 0x77);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    // "Background" means without any stop: refused here.
    EXPECT_LT(VORTA_ReadMemZonedEx(kRam, 4, data, 0, "Background"), 0);

    // A breakpoint that hits while we stop for ourselves keeps the target halted.
    target->haltSignal = 5;
    // The data is still delivered, but this time the target is not resumed. Letting it run on
    // would lose the stop that the breakpoint caused.
    EXPECT_EQ(RADAZIRU_ReadMemEx(kRam, 4, data, 0), 4);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
    RADAZIRU_Close();

    // True background access: no stop at all.
    target->caps.backgroundRead = vorta::BackgroundAccess::True;
    target->haltSignal = 2;
    connectTo();
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    int halts = target->halts;
    // The "Background" zone that was refused in stop mode works now, because no stop is needed.
    EXPECT_EQ(VORTA_ReadMemZonedEx(kRam, 4, data, 0, "Background"), 4);
    uint32_t value = 0;
    uint8_t status = 1;
    EXPECT_EQ(RADAZIRU_ReadMemU32(kRam, 1, &value, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(target->halts, halts);
    // Counts both reads of this part and none of the earlier ones, which were done while the
    // target was briefly halted.
    EXPECT_EQ(target->runningReads, 2);
}

TEST_F(TargetApiTest, BreakpointKindsFollowTheTypeFlags)
{
    connectTo();
    // "Any": hardware first.
    int any = VORTA_SetBPEx_64(kRam + 0x100, VORTA_BP_TYPE_ANY);
    // A handle is greater than 0. Zero or less means that no breakpoint was set.
    ASSERT_GT(any, 0);
    // The fake keys a breakpoint by kind, address and size. Without mode bits the size is 2.
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), kRam + 0x100, 2}));
    EXPECT_EQ(RADAZIRU_FindBP(kRam + 0x100), any);
    EXPECT_EQ(VORTA_SetBPEx_64(kRam + 0x100, VORTA_BP_TYPE_ANY), any); // same request, same handle

    // Mode bits give the breakpoint kind (3 = Thumb-32).
    int soft = VORTA_SetBPEx_64(kRam + 0x200, VORTA_BP_TYPE_SOFT | 3);
    ASSERT_GT(soft, 0);
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Software), kRam + 0x200, 3}));
    VORTA_BP_INFO info{};
    info.SizeOfStruct = sizeof info;
    info.Handle = uint32_t(soft);
    // Index -1 means "look up by info.Handle", so the handle and SizeOfStruct have to be filled in
    // before the call.
    ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 0);
    EXPECT_EQ(info.ImplFlags, VORTA_BP_IMPL_RAM);

    // Hardware refused: "Any" falls back to software, "Hard" fails.
    target->hardwareBreakpointsRefused = true;
    // The address lies outside kRam, in the flash bank. The software request goes through there
    // and is reported with the hardware flag, unlike the one in RAM above.
    int fallback = VORTA_SetBPEx_64(0x400, VORTA_BP_TYPE_ANY);
    ASSERT_GT(fallback, 0);
    info.Handle = uint32_t(fallback);
    ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 0);
    EXPECT_EQ(info.ImplFlags, VORTA_BP_IMPL_HARD); // software in flash on a real server is hardware
    EXPECT_LE(VORTA_SetBPEx_64(0x500, VORTA_BP_TYPE_HARD), 0);
    RADAZIRU_EnableSoftBPs(0);
    // With software breakpoints switched off, an explicit request for one fails instead of turning
    // into another kind.
    EXPECT_LE(VORTA_SetBPEx_64(kRam + 0x600, VORTA_BP_TYPE_SOFT), 0);
    RADAZIRU_EnableSoftBPs(1);

    // With a null record, index -1 returns the count. It is 3: the repeated request shared its
    // handle and the two refused ones left no entry.
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(-1, nullptr), 3);
    EXPECT_EQ(RADAZIRU_ClrBPEx(soft), 0);
    // 0 is the answer for "no breakpoint at this address", which is why a valid handle is never 0
    // here.
    EXPECT_EQ(RADAZIRU_FindBP(kRam + 0x200), 0);
    EXPECT_LT(RADAZIRU_ClrBPEx(soft), 0); // gone already
    EXPECT_EQ(RADAZIRU_ClrBPEx(-1), 0);   // all
    EXPECT_TRUE(target->breakpoints.empty());
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(-1, nullptr), 0);
}

TEST_F(TargetApiTest, BreakpointsWhileRunningAndBeforeConnecting)
{
    ASSERT_EQ(RADAZIRU_SelectIP("127.0.0.1"), 0);
    // Set before any session is open, so the library can only keep it. It gets a handle at once
    // and is marked as pending.
    int pending = VORTA_SetBPEx_64(kRam + 0x10, VORTA_BP_TYPE_ANY);
    ASSERT_GT(pending, 0);
    VORTA_BP_INFO info{};
    info.SizeOfStruct = sizeof info;
    ASSERT_GE(RADAZIRU_GetBPInfoEx(0, &info), 0);
    EXPECT_EQ(info.ImplFlags, VORTA_BP_IMPL_PENDING);

    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    ASSERT_EQ(RADAZIRU_Connect(), 0);
    // Connect inserts the kept breakpoint without a further call, and its flag changes from
    // pending to hardware.
    EXPECT_EQ(target->breakpoints.size(), 1u);
    ASSERT_GE(RADAZIRU_GetBPInfoEx(0, &info), 0);
    EXPECT_EQ(info.ImplFlags, VORTA_BP_IMPL_HARD);

    // Inserting while running stops the target briefly and lets it run on.
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    ASSERT_GT(VORTA_SetBPEx_64(kRam + 0x20, VORTA_BP_TYPE_ANY), 0);
    EXPECT_EQ(target->breakpoints.size(), 2u);
    EXPECT_FALSE(target->halted);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);

    // Our own short stop that lands on a breakpoint's address is the breakpoint's stop: resuming
    // would step over it. The target stays halted there and the hit is counted.
    target->regs[15] = kRam + 0x10;
    // Inserting needs a short stop, and the program counter was placed on the breakpoint at kRam +
    // 0x10 just before, so this stop counts as that breakpoint's hit.
    ASSERT_GT(VORTA_SetBPEx_64(kRam + 0x30, VORTA_BP_TYPE_ANY), 0);
    EXPECT_TRUE(target->halted);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
    info.Handle = uint32_t(RADAZIRU_FindBP(kRam + 0x10));
    ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 0);
    EXPECT_EQ(info.HitCount, 1u);
    EXPECT_EQ(RADAZIRU_ClrBPEx(int(RADAZIRU_FindBP(kRam + 0x30))), 0);
    // Moved off the breakpoint before going on, so that the next stop is not counted there again.
    target->regs[15] = kRam;
    RADAZIRU_GoEx(0xFFFFFFFF, 1);

    // Stopping at a breakpoint counts a hit.
    target->regs[15] = kRam + 0x20;
    // Written straight into the fake, as if the target had stopped by itself. The library finds
    // out in the IsHalted call, and that is where the hit is counted.
    target->halted = true;
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
    info.Handle = uint32_t(RADAZIRU_FindBP(kRam + 0x20));
    ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 0);
    EXPECT_EQ(info.HitCount, 1u);
}

// One data event as requested and what must come of it. The fields up to address are the request,
// the rest the expectation. For a refused row only result is checked, so the fields after it are
// placeholders.
struct WatchCase
{
    const char *what;
    uint8_t access;
    uint8_t accessMask;
    uint32_t addrMask;
    uint32_t address;
    int result;
    vorta::WatchKind kind;
    uint64_t watchAddress;
    uint32_t length;
    uint32_t reportedMask;
};

TEST_F(TargetApiTest, DataEventsWidenToTheAccessSize)
{
    using vorta::WatchKind;
    // Access bit 0 means write, and the bits worth 2 and 4 give the width: 0 byte, 2 half-word, 4
    // word. A bit set in accessMask is ignored: 1 drops the direction and gives an access watch, 6
    // drops the width. In the masked row 0xF gives 16 bytes, and kRam + 0x54 is rounded down to
    // kRam + 0x50. The mask 0x5 has a gap and is no single range, and the full mask would need
    // 2^32 bytes, more than a 32-bit length holds.
    const WatchCase cases[] = {
        {"write word", 4 + 1, 0x10, 0, kRam + 0x40, 0, WatchKind::Write, kRam + 0x40, 4, 3},
        {"read half-word", 2, 0x10, 0, kRam + 0x42, 0, WatchKind::Read, kRam + 0x42, 2, 1},
        {"read/write byte", 0, 0x10 | 1, 0, kRam + 0x43, 0, WatchKind::Access, kRam + 0x43, 1, 0},
        {"any width, 8-byte range", 1, 0x10 | 6, 7, kRam + 0x48, 0, WatchKind::Write, kRam + 0x48, 8, 7},
        {"word inside a masked range", 4, 0x10, 0xF, kRam + 0x54, 0, WatchKind::Read, kRam + 0x50, 16, 0xF},
        {"holes in the mask", 1, 0x10 | 6, 0x5, kRam, VORTA_ERR_DATA_EVENT_BAD_MASK, WatchKind::Write, 0, 0,
         0},
        {"whole address space", 1, 0x10 | 6, 0xFFFFFFFF, kRam, VORTA_ERR_DATA_EVENT_BAD_MASK,
         WatchKind::Write, 0, 0, 0},
    };
    connectTo();
    for (const WatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the fake, so that a watchpoint found below belongs to this row.
        target->watchpoints.clear();
        VORTA_DATA_EVENT event{};
        event.SizeOfStruct = sizeof event;
        event.Type = 1;
        event.Addr = c.address;
        event.AddrMask = c.addrMask;
        // Set bits are ignored when comparing data. All of them set means that any value triggers
        // the event.
        event.DataMask = 0xFFFFFFFF;
        event.Access = c.access;
        event.AccessMask = c.accessMask;
        uint32_t handle = 0;
        int result = RADAZIRU_SetDataEvent(&event, &handle);
        ASSERT_EQ(result, c.result);
        if (result != 0) {
            EXPECT_TRUE(target->watchpoints.empty());
            continue;
        }
        EXPECT_TRUE(target->watchpoints.count({int(c.kind), c.watchAddress, c.length}));
        // Index -1 with a null record returns the count, so count - 1 is the newest entry.
        int count = RADAZIRU_GetWPInfoEx(-1, nullptr);
        VORTA_WP_INFO info{};
        info.SizeOfStruct = sizeof info;
        ASSERT_GE(RADAZIRU_GetWPInfoEx(count - 1, &info), 0);
        EXPECT_EQ(info.Handle, handle);
        // The caller gets back the address as requested, not the rounded one sent to the target.
        // The mask is widened to the access size: a word access with mask 0 reports 3.
        EXPECT_EQ(info.Addr, c.address);
        EXPECT_EQ(info.AddrMask, c.reportedMask);
        EXPECT_EQ(RADAZIRU_ClrDataEvent(handle), 0);
        EXPECT_TRUE(target->watchpoints.empty());
    }
    // A value to match needs a server that compares values.
    VORTA_DATA_EVENT event{};
    event.SizeOfStruct = sizeof event;
    event.Type = 1;
    event.Addr = kRam;
    // The low 8 bits are now compared, against 0x42. The backend cannot do that, and the request
    // fails with its own code instead of triggering on every value.
    event.DataMask = 0xFFFFFF00;
    event.Data = 0x42;
    event.Access = 5;
    event.AccessMask = 0x10;
    uint32_t handle = 0;
    EXPECT_EQ(RADAZIRU_SetDataEvent(&event, &handle), VORTA_ERR_DATA_EVENT_NO_VALUE_MATCH);
    event.SizeOfStruct = 40;
    EXPECT_LT(RADAZIRU_SetDataEvent(&event, &handle), 0);
    EXPECT_LT(RADAZIRU_SetDataEvent(nullptr, &handle), 0);
    // None of the refused requests left an entry behind, and neither did the cleared ones.
    EXPECT_EQ(RADAZIRU_GetWPInfoEx(-1, nullptr), 0);

    // Clear all.
    event.SizeOfStruct = 28;
    event.DataMask = 0xFFFFFFFF;
    // The same event may be set twice. The handle 0xFFFFFFFF then clears everything in one call.
    ASSERT_EQ(RADAZIRU_SetDataEvent(&event, &handle), 0);
    ASSERT_EQ(RADAZIRU_SetDataEvent(&event, &handle), 0);
    EXPECT_EQ(RADAZIRU_ClrDataEvent(0xFFFFFFFF), 0);
    EXPECT_EQ(RADAZIRU_GetWPInfoEx(-1, nullptr), 0);
}

TEST_F(TargetApiTest, DownloadHoldsFlashWritesForBackendsThatProgramFlash)
{
    // Set before connecting. It decides whether writes to the flash bank are collected for
    // programming, as here, or sent as plain writes, as in the next test.
    target->caps.flashProgramming = true;
    connectTo(); // MPS2-AN385: flash bank at 0 in 64 KiB blocks
    ASSERT_EQ(RADAZIRU_BeginDownload(0), 0);
    std::vector<uint8_t> image(0x100, 0xA5);
    // Starts 0x80 bytes below the block border at 0x10000 and ends 0x80 bytes above it, so both
    // blocks need an erase. The full length is reported although nothing is programmed yet.
    EXPECT_EQ(RADAZIRU_WriteMemEx(0x10000 - 0x80, 0x100, image.data(), 0), 0x100); // spans two blocks
    EXPECT_EQ(RADAZIRU_WriteU32(kRam, 0x12345678), 0);                             // RAM: at once
    EXPECT_EQ(target->ram[0], 0x78);
    EXPECT_TRUE(target->flashWrites.empty());
    int programmed = RADAZIRU_EndDownload();
    // The total covers the 4 bytes written directly to RAM as well as the 0x100 bytes of flash.
    EXPECT_EQ(programmed, 0x100 + 4);
    ASSERT_EQ(target->flashErases.size(), 2u);
    EXPECT_EQ(target->flashErases[0], (std::pair<uint64_t, uint32_t>{0, 0x10000}));
    EXPECT_EQ(target->flashErases[1], (std::pair<uint64_t, uint32_t>{0x10000, 0x10000}));
    // The erases follow the blocks, but the data stays one piece, starting at 0x10000 - 0x80 =
    // 0xFF80.
    ASSERT_EQ(target->flashWrites.size(), 1u);
    EXPECT_EQ(target->flashWrites[0].first, 0xFF80u);
    EXPECT_EQ(RADAZIRU_EndDownload(), 0); // no download open: nothing to do

    EXPECT_EQ(VORTA_EraseChip(), 0);
    // Erasing the chip covers the whole bank of 0x400000 bytes in a single request from address 0.
    EXPECT_EQ(target->flashErases.back(), (std::pair<uint64_t, uint32_t>{0, 0x400000}));
}

TEST_F(TargetApiTest, DownloadIntoFlashWithPlainWritesIsReadBackAndCompared)
{
    target->ramBase = 0; // the MPS2-AN385 "flash" bank at 0 is memory that plain writes reach
    // flashProgramming is left off, so the download uses ordinary memory writes even in the flash
    // bank.
    connectTo();
    ASSERT_EQ(RADAZIRU_BeginDownload(0), 0);
    std::vector<uint8_t> image(0x40, 0x5A);
    EXPECT_EQ(RADAZIRU_WriteMemEx(0x100, 0x40, image.data(), 0), 0x40);
    EXPECT_EQ(target->ram[0x100], 0x5A);
    target->dropWrites = true; // the server says OK and keeps nothing
    // The backend reported success, so only reading the data back can reveal that nothing arrived.
    EXPECT_LT(RADAZIRU_WriteMemEx(0x200, 0x40, image.data(), 0), 0);
    // The first write of 0x40 bytes counts and the dropped one does not.
    EXPECT_EQ(RADAZIRU_EndDownload(), 0x40) << "only what arrived counts";
    EXPECT_TRUE(target->flashWrites.empty());
    EXPECT_TRUE(target->flashErases.empty());
}

TEST_F(TargetApiTest, PluginBridgeRegistersAndCaps)
{
    connectTo();
    target->regs[15] = 0x1234;
    target->regs[13] = 0x20001000;
    // Two registers that the server has and two that cannot be read. One bad index must not spoil
    // the others: each has its own byte in err, 0 for read and 1 for failed.
    const uint32_t indexes[4] = {15, 13, 17, 500};
    uint64_t values[4];
    uint8_t err[4];
    EXPECT_EQ(TELVOPROBE_ReadRegs(4, indexes, values, err), 0); // ran: the status bytes tell which were read
    EXPECT_EQ(values[0], 0x1234u);
    EXPECT_EQ(values[1], 0x20001000u);
    EXPECT_EQ(std::vector<uint8_t>(err, err + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    const uint64_t newPc = 0x2000;
    const uint32_t pcIndex = 15;
    EXPECT_EQ(TELVOPROBE_WriteRegs(1, &pcIndex, &newPc), 0);
    EXPECT_EQ(target->regs[15], 0x2000u);
    EXPECT_EQ(TELVOPROBE_RegIndexByName("pc"), 15);
    // The extension functions are numbered from a base of their own, so a plugin can fetch them at
    // run time without linking to them.
    auto readRegs = reinterpret_cast<decltype(&TELVOPROBE_ReadRegs)>(
        VORTA_GetpFunc(VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_READ_REGS));
    ASSERT_EQ(readRegs, &TELVOPROBE_ReadRegs);
    target->ram[0] = 0x11;
    uint8_t bytes[4] = {};
    // Returns 0 for success, unlike RADAZIRU_ReadMemEx, which returns the number of bytes.
    EXPECT_EQ(TELVOPROBE_ReadMem(kRam, 4, bytes), 0);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_LT(TELVOPROBE_ReadMem(0x10000000, 4, bytes), 0);
    EXPECT_EQ(TELVOPROBE_WriteMem(kRam + 4, 4, bytes), 0);
    EXPECT_EQ(target->ram[4], 0x11);
    uint32_t caps = 0;
    EXPECT_EQ(TELVOPROBE_GetBackendCaps(&caps), 0);
    EXPECT_NE(caps & TELVOPROBE_CAP_WATCHPOINTS, 0u);
    EXPECT_EQ(caps & TELVOPROBE_CAP_BMA_TRUE, 0u);

    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    EXPECT_LT(TELVOPROBE_ReadRegs(1, indexes, values, err), 0); // registers need a halted target
    // The status byte is written even though the whole call is refused.
    EXPECT_EQ(err[0], 1);
}

} // namespace

namespace {

TEST_F(TargetApiTest, VectorCatchStopsAtTheHandlersAndStaysOutOfTheList)
{
    target->ramBase = 0; // the vector table lives at 0; VTOR cannot be read on this server
    // Puts a word at an address of the vector table. With ramBase at 0 the address is also the
    // index into ram.
    auto putWord = [&](uint32_t address, uint32_t value) { memcpy(&target->ram[address], &value, 4); };
    putWord(0, 0x20001000); // initial stack pointer
    putWord(4 * 1, 0x101);  // Reset
    // Entry n lies at address 4 * n. Bit 0 only marks Thumb code, so the breakpoint belongs at
    // 0x200, not 0x201.
    putWord(4 * 3, 0x201);  // HardFault, Thumb bit set
    putWord(4 * 4, 0x301);  // MemManage
    putWord(4 * 5, 0x201);  // BusFault shares the HardFault handler
    putWord(4 * 6, 0);      // UsageFault: no handler
    const uint32_t caught[3] = {3, 4, 5};
    EXPECT_EQ(TELVOPROBE_SetVectorCatch(3, caught), 0); // not connected: kept for Connect
    connectTo();
    // Three exceptions but two breakpoints: HardFault and BusFault share the handler at 0x200, and
    // an address is caught once.
    EXPECT_EQ(target->breakpoints.size(), 2u);
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x200, 2}));
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x300, 2}));
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(-1, nullptr), 0); // not the caller's breakpoints
    EXPECT_EQ(RADAZIRU_FindBP(0x200), 0);
    // Clearing all breakpoints means all of the caller's. The two for the vector catch must
    // survive.
    EXPECT_EQ(RADAZIRU_ClrBPEx(-1), 0);
    EXPECT_EQ(target->breakpoints.size(), 2u);

    // A program with other handlers: the catch follows them after a reset.
    putWord(4 * 3, 0x401);
    EXPECT_EQ(RADAZIRU_Reset(), 0);
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x400, 2}));
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x200, 2})); // BusFault's
    // HardFault moved to 0x400, MemManage stays at 0x300, and 0x200 is still needed for BusFault.
    // A shared address may go only when its last user is gone.
    EXPECT_EQ(target->breakpoints.size(), 3u);

    const uint32_t noHandler = 6;
    // Exception 6 has a zero entry, so there is no address to stop at and the request fails.
    EXPECT_LT(TELVOPROBE_SetVectorCatch(1, &noHandler), 0);
    // An empty list, with a null pointer allowed, switches the catch off and removes its
    // breakpoints.
    EXPECT_EQ(TELVOPROBE_SetVectorCatch(0, nullptr), 0);
    EXPECT_TRUE(target->breakpoints.empty());
}

// A board started without its program has no vector table yet: the catch is kept without an
// error and set once a reset finds the program's table.
TEST_F(TargetApiTest, VectorCatchWaitsForTheProgramOnABlankBoard)
{
    target->ramBase = 0;
    auto putWord = [&](uint32_t address, uint32_t value) { memcpy(&target->ram[address], &value, 4); };
    const uint32_t caught[2] = {3, 4};
    // Two kinds of blank memory: all zero, and all ones as in erased flash. Neither may be taken
    // for handler addresses.
    for (uint32_t blank : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(blank);
        for (uint32_t word = 0; word < 8; ++word)
            putWord(4 * word, blank);
        // The first round asks before connecting and the second while connected. Neither may
        // report an error, although no handler can be found.
        EXPECT_EQ(TELVOPROBE_SetVectorCatch(2, caught), 0);
        // Connected once, in the first round. The second round goes on in the same session.
        if (blank == 0)
            connectTo();
        // A reset looks at the table again. As long as it is blank, no breakpoint may appear.
        EXPECT_EQ(RADAZIRU_Reset(), 0);
        EXPECT_TRUE(target->breakpoints.empty());
    }
    // A usable table needs the stack pointer and the Reset entry as well as the two handlers that
    // are to be caught.
    putWord(0, 0x20001000);
    putWord(4 * 1, 0x101);
    putWord(4 * 3, 0x201);
    putWord(4 * 4, 0x301);
    EXPECT_EQ(RADAZIRU_Reset(), 0);
    // The request made during the blank phase is carried out by the reset alone, with no new
    // SetVectorCatch call.
    EXPECT_EQ(target->breakpoints.size(), 2u);
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x200, 2}));
    EXPECT_TRUE(target->breakpoints.count({int(vorta::BreakKind::Hardware), 0x300, 2}));
}

} // namespace
