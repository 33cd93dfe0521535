// The shared library's exports and the records it fills, read back at the byte offsets the debugger
// uses.
#include "common/RequiredTools.h"
#include "probe_test_support.h"
#include "telvoprobe_ext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

namespace {

using vorta_test::ApiTest;

// Copies the bytes out with memcpy rather than casting the pointer, so a field can be read at any
// offset whatever alignment T wants. T must be trivially copyable and offset + sizeof(T) must stay
// inside the record: at<uint32_t>(record, 36) takes bytes 36 to 39.
template <typename T> T at(const void *record, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof value);
    return value;
}

TEST(LibraryExports, EveryApiNameAndNothingElse)
{
    // RTLD_NOW binds the library's undefined functions here, so one that can't be resolved fails
    // the load with a dlerror() text instead of stopping a later call.
    void *library = dlopen(VORTA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // Has to be fatal: on Linux a null handle equals RTLD_DEFAULT, and dlsym would then search the
    // test program's own symbols.
    ASSERT_NE(library, nullptr) << dlerror();
    const char *names[] = {
        "RADAZIRU_Open",
        "RADAZIRU_Close",
        "RADAZIRU_IsOpen",
        "RADAZIRU_IsConnected",
        "RADAZIRU_Connect",
        "RADAZIRU_GetDLLVersion",
        "RADAZIRU_GetFirmwareString",
        "RADAZIRU_GetHardwareVersion",
        "RADAZIRU_GetSN",
        "RADAZIRU_EnableLog",
        "RADAZIRU_SetLogFile",
        "RADAZIRU_SetErrorOutHandler",
        "RADAZIRU_SetWarnOutHandler",
        "RADAZIRU_ExecCommand",
        "VORTA_GetpFunc",
        "RADAZIRU_SelectUSB",
        "RADAZIRU_SelectIP",
        "RADAZIRU_EMU_SelectByUSBSN",
        "RADAZIRU_EMU_GetList",
        "RADAZIRU_EMU_GetProductName",
        "RADAZIRU_EMU_HasCapEx",
        "RADAZIRU_ReadEmuConfigMem",
        "RADAZIRU_RAWTRACE_Control",
        "RADAZIRU_TIF_Select",
        "RADAZIRU_SetSpeed",
        "RADAZIRU_GetSpeed",
        "RADAZIRU_ConfigJTAG",
        "RADAZIRU_SetCoreIndex",
        "RADAZIRU_SetEndian",
        "RADAZIRU_DEVICE_GetIndex",
        "RADAZIRU_DEVICE_GetInfo",
        "RADAZIRU_Core2CoreName",
        "VORTA_GetMemZones",
        "RADAZIRU_Halt",
        "RADAZIRU_IsHalted",
        "RADAZIRU_GoEx",
        "RADAZIRU_Step",
        "RADAZIRU_Reset",
        "RADAZIRU_SetResetType",
        "RADAZIRU_SetResetDelay",
        "RADAZIRU_ReadMemEx",
        "VORTA_ReadMemEx_64",
        "RADAZIRU_ReadMemU8",
        "VORTA_ReadMemU8_64",
        "RADAZIRU_ReadMemU16",
        "VORTA_ReadMemU16_64",
        "RADAZIRU_ReadMemU32",
        "VORTA_ReadMemU32_64",
        "RADAZIRU_ReadMemU64",
        "VORTA_ReadMemU64_64",
        "VORTA_ReadMemZonedEx",
        "VORTA_ReadMemZonedEx_64",
        "VORTA_ReadMemZonedU16",
        "VORTA_ReadMemZonedU16_64",
        "VORTA_ReadMemZonedU32",
        "VORTA_ReadMemZonedU32_64",
        "RADAZIRU_WriteMemEx",
        "VORTA_WriteMemEx_64",
        "RADAZIRU_WriteU8",
        "VORTA_WriteU8",
        "RADAZIRU_WriteU16",
        "VORTA_WriteU16_64",
        "RADAZIRU_WriteU32",
        "VORTA_WriteU32_64",
        "RADAZIRU_WriteU64",
        "VORTA_WriteU64_64",
        "VORTA_WriteMemZonedEx",
        "VORTA_WriteMemZonedEx_64",
        "VORTA_WriteZonedU16",
        "VORTA_WriteZonedU16_64",
        "VORTA_WriteZonedU32",
        "VORTA_WriteZonedU32_64",
        "RADAZIRU_BeginDownload",
        "RADAZIRU_EndDownload",
        "VORTA_EraseChip",
        "RADAZIRU_EnableSoftBPs",
        "VORTA_SetBPEx_64",
        "RADAZIRU_ClrBPEx",
        "RADAZIRU_FindBP",
        "RADAZIRU_GetBPInfoEx",
        "RADAZIRU_SetDataEvent",
        "RADAZIRU_ClrDataEvent",
        "RADAZIRU_GetWPInfoEx",
        "VORTA_STRACE_Control",
        "RADAZIRU_SWO_Control",
        "RADAZIRU_SWO_EnableTarget",
        "RADAZIRU_SWO_DisableTarget",
        "RADAZIRU_SWO_ReadStimulus",
        "RADAZIRU_SWO_GetCompatibleSpeeds",
        "VORTA_STRACE_Config",
        "VORTA_STRACE_Start",
        "VORTA_STRACE_Stop",
        "VORTA_STRACE_Read",
        "VORTA_STRACE_ReadEx",
        "VORTA_STRACE_GetInstStats",
        "VORTA_QLTERMINAL_Control",
        "VORTA_QLTERMINAL_Read",
        "VORTA_QLTERMINAL_Write",
        "VORTA_HSS_Start",
        "VORTA_HSS_Stop",
        "VORTA_HSS_Read",
        "VORTA_POWERTRACE_Control",
        "VORTA_POWERTRACE_Read",
        "RADAZIRU_MeasureCPUSpeedEx",
        "TELVOPROBE_ReadRegs",
        "TELVOPROBE_WriteRegs",
        "TELVOPROBE_RegIndexByName",
        "TELVOPROBE_ReadMem",
        "TELVOPROBE_WriteMem",
        "TELVOPROBE_SetVectorCatch",
        "TELVOPROBE_GetBackendCaps",
    };
    // A non-fatal check keeps the loop going, so one run names each export that is gone.
    for (const char *name : names) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Internals stay inside.
    EXPECT_EQ(dlsym(library, "_ZN5vorta11session_getEv"), nullptr);
    // B5cxx11 is the ABI tag libstdc++ adds to the mangled name of a function returning
    // std::string. A rename must be carried over to this string, because a name that no longer
    // exists gives null as well.
    EXPECT_EQ(dlsym(library, "_ZN5vorta22devicedb_userDirectoryB5cxx11Ev"), nullptr);
    // The version and the device count work before any Open, as the debugger asks them at thread start.
    auto version = reinterpret_cast<int (*)()>(dlsym(library, "RADAZIRU_GetDLLVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(version(), 61000);
    auto getInfo = reinterpret_cast<int (*)(int, void *)>(dlsym(library, "RADAZIRU_DEVICE_GetInfo"));
    ASSERT_NE(getInfo, nullptr);
    // Index -1 with a null record asks for the number of devices. The lower bound lets the
    // database grow without touching the test.
    EXPECT_GE(getInfo(-1, nullptr), 5);
    dlclose(library); // stays mapped (RTLD_NODELETE): its records live until the process ends
}

// Needs no connectTo(): the lookups are answered from the database that SetUp() put in place.
TEST_F(ApiTest, DeviceInfoThroughTheApi)
{
    int count = RADAZIRU_DEVICE_GetInfo(-1, nullptr);
    ASSERT_GE(count, 5);
    // Looked up by name, so the checks below don't depend on the order of the database.
    int index = RADAZIRU_DEVICE_GetIndex("FE310");
    ASSERT_GE(index, 0);
    EXPECT_EQ(RADAZIRU_DEVICE_GetIndex("no such device"), -1);
    EXPECT_EQ(RADAZIRU_DEVICE_GetIndex(""), -1);
    // A raw buffer stands in for the struct so that the offsets are tested and not the compiler's
    // view of them. It is aligned to 8 because the record holds pointers, at offsets 8 and 40.
    alignas(8) uint8_t record[2400] = {};
    uint32_t size = 2400;
    // The caller states the record's size in its first word before the call.
    memcpy(record, &size, 4);
    RADAZIRU_DEVICE_GetInfo(index, reinterpret_cast<RADAZIRU_DEVICE_INFO *>(record));
    EXPECT_STREQ(at<const char *>(record, 8), "FE310");
    EXPECT_STREQ(at<const char *>(record, 40), "SiFive");
    EXPECT_EQ(at<uint32_t>(record, 24), 0x80000000u);
    EXPECT_EQ(at<uint32_t>(record, 36), 0x4000u);
    EXPECT_EQ(at<uint32_t>(record, 560), 0x13FFFFFFu);
    EXPECT_EQ(at<uint32_t>(record, 560) >> 24, 0x13u);
    // Valid indexes run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(RADAZIRU_DEVICE_GetInfo(count, reinterpret_cast<RADAZIRU_DEVICE_INFO *>(record)), -1);

    char name[32];
    RADAZIRU_Core2CoreName(0x0E0200FF, name, sizeof name);
    EXPECT_STREQ(name, "Cortex-M33");
    // The buffer still holds "Cortex-M33" from the call before, so an empty string shows that an
    // unknown id clears it.
    RADAZIRU_Core2CoreName(0x12345678, name, sizeof name);
    EXPECT_STREQ(name, "");
    char tiny[4];
    // Four bytes leave room for three characters and the terminating zero, hence "Cor".
    RADAZIRU_Core2CoreName(0x030000FF, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Cor");
}

TEST_F(ApiTest, ProbeListEntryAndConfigMemory)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    EMU_LIST_ENTRY list[4];
    memset(list, 0, sizeof list);
    int count = RADAZIRU_EMU_GetList(VORTA_HOSTIF_USB | VORTA_HOSTIF_IP, list, 4);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(at<uint32_t>(&list[0], 0), 900000001u);
    EXPECT_EQ(at<uint32_t>(&list[0], 4), 1u);
    EXPECT_EQ(at<uint32_t>(&list[0], 8), 1u);
    // The name lies inside the entry itself from byte 50, unlike the device record, whose strings
    // are reached through stored pointers.
    EXPECT_STREQ(reinterpret_cast<const char *>(&list[0]) + 50, "Telvo QEMU bridge");
    EXPECT_EQ(RADAZIRU_EMU_GetList(VORTA_HOSTIF_USB, list, 0), 0);

    uint8_t config[256];
    memset(config, 0, sizeof config);
    // Success is 0, not a byte count, and a read that ends exactly at 256 is still accepted.
    EXPECT_EQ(RADAZIRU_ReadEmuConfigMem(config, 0, 256), 0);
    EXPECT_EQ(config[80], 0xFF); // no nickname
    // 200 + 100 = 300 runs past the 256 bytes, and the call fails rather than returning the part
    // that exists.
    EXPECT_EQ(RADAZIRU_ReadEmuConfigMem(config, 200, 100), -1);
}

TEST_F(ApiTest, BreakpointAndDataEventRecords)
{
    connectTo();
    int handle = VORTA_SetBPEx_64(0x20000100, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    uint8_t bp[28] = {};
    uint32_t size = 28;
    memcpy(bp, &size, 4);
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(0, reinterpret_cast<VORTA_BP_INFO *>(bp)), 1);
    EXPECT_EQ(at<uint32_t>(bp, 4), uint32_t(handle));
    EXPECT_EQ(at<uint32_t>(bp, 16), VORTA_BP_IMPL_HARD);

    // Lookup by handle (index -1 takes the handle in word 1).
    uint8_t byHandle[28] = {};
    // A fresh zeroed record, so the address found at offset 8 must come from this lookup and not
    // from the one by index.
    memcpy(byHandle, &size, 4);
    uint32_t wanted = uint32_t(handle);
    memcpy(byHandle + 4, &wanted, 4);
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(-1, reinterpret_cast<VORTA_BP_INFO *>(byHandle)), 1);
    EXPECT_EQ(at<uint32_t>(byHandle, 8), 0x20000100u);
    // One byte less than the 28-byte record: the stated size is checked and a short one gives a
    // negative result.
    size = 27;
    memcpy(bp, &size, 4);
    EXPECT_LT(RADAZIRU_GetBPInfoEx(0, reinterpret_cast<VORTA_BP_INFO *>(bp)), 0);

    // A data event set the way the debugger builds it: AT_WRITE_ONLY, AW_WORD, masks 0 and all ones.
    uint8_t event[28] = {};
    const uint32_t words[6] = {28, 1, 0x20000040, 0, 0, 0xFFFFFFFF};
    memcpy(event, words, sizeof words);
    // The six words fill bytes 0 to 23, so these two single bytes come straight after them.
    // GetWPInfoEx hands them back as full 32-bit words at offsets 24 and 28, which is why 4 + 1 is
    // compared with 5 there.
    event[24] = 4 + 1;
    event[25] = 0x10;
    uint32_t eventHandle = 0;
    ASSERT_EQ(RADAZIRU_SetDataEvent(reinterpret_cast<VORTA_DATA_EVENT *>(event), &eventHandle), 0);
    uint8_t info[40] = {};
    size = 40;
    memcpy(info, &size, 4);
    // Index -1 with no record returns the number of data events set, here the one above.
    EXPECT_EQ(RADAZIRU_GetWPInfoEx(-1, nullptr), 1);
    EXPECT_GE(RADAZIRU_GetWPInfoEx(0, reinterpret_cast<VORTA_WP_INFO *>(info)), 0);
    EXPECT_EQ(at<uint32_t>(info, 4), eventHandle);
    EXPECT_EQ(at<uint32_t>(info, 8), 0x20000040u);
    // A word covers four addresses, so the two low address bits are ignored: mask 0 becomes 0 | 3
    // = 3, which matches 0x20000040 to 0x20000043.
    EXPECT_EQ(at<uint32_t>(info, 12), 3u); // widened by the word size
    EXPECT_EQ(at<uint32_t>(info, 16), 0u);
    EXPECT_EQ(at<uint32_t>(info, 20), 0xFFFFFFFFu);
    EXPECT_EQ(at<uint32_t>(info, 24), 5u);
    EXPECT_EQ(at<uint32_t>(info, 28), 0x10u);
}

TEST_F(ApiTest, CapabilityRecordsAndZones)
{
    uint8_t caps[12] = {};
    uint32_t size = 12;
    memcpy(caps, &size, 4);
    // Filled with a non-zero pattern after the size word, so the zeros expected at offsets 4 and 8
    // can only have been written by the call.
    memset(caps + 4, 0xEE, 8);
    EXPECT_EQ(VORTA_POWERTRACE_Control(VORTA_POWERTRACE_CMD_GET_CAPS, nullptr, caps), 0);
    EXPECT_EQ(at<uint32_t>(caps, 4), 0u);
    EXPECT_EQ(at<uint32_t>(caps, 8), 0u);

    // Set before connectTo() so that the capability is in place when the session opens its
    // backend; the FakeBackend is built on this same target.
    target->caps.backgroundRead = vorta::BackgroundAccess::True;
    connectTo();
    VORTA_MEM_ZONE_INFO zones[16];
    // The 0xCC fill makes the name checks depend on the library writing its own terminating zeros.
    memset(zones, 0xCC, sizeof zones);
    int count = VORTA_GetMemZones(zones, 16);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(&zones[0]), "Default");
    EXPECT_STREQ(reinterpret_cast<const char *>(&zones[1]), "Background");
    EXPECT_EQ(at<uint32_t>(&zones[1], 144) & VORTA_MEM_ZONE_BACKGROUND, VORTA_MEM_ZONE_BACKGROUND);
    // With room for one entry the result is 1 although two zones exist: it never exceeds the
    // capacity given.
    EXPECT_EQ(VORTA_GetMemZones(zones, 1), 1);
}

} // namespace
