/*
 * Adapts the exported C functions of the probe host library to the CProbe interface, so that code
 * such as CTargetRegisters reaches the probe through virtual calls. Most methods hand their
 * arguments straight on and return the library's code unchanged. The rest turn ints into bools,
 * cast untyped record pointers to the library's own types, or choose between zoned and plain,
 * 32-bit and 64-bit memory calls. The class has no data members, so connection, target and trace
 * state live in the library and are shared by whoever uses the one instance from Probe_GetVorta.
 * The methods take no lock and check no connection themselves; ordering the calls is up to the
 * caller.
 */
#include "device/probe/Probe.h"
#include "foundation/ScriptConstants.h"

#include "platform/probe/include/telvoprobe_ext.h"
#include "platform/probe/include/vorta_api.h"

#include <cstddef>
#include <dlfcn.h>

// The data-breakpoint entries keep the library's codes; the breakpoint window names them.
static_assert(VORTA_ERR_DATA_EVENT_GENERIC == DATA_EVENT_ERR_GENERIC);
static_assert(VORTA_ERR_DATA_EVENT_BAD_MASK == DATA_EVENT_ERR_BAD_MASK);
static_assert(VORTA_ERR_DATA_EVENT_NO_VALUE_MATCH == DATA_EVENT_ERR_NO_VALUE_MATCH);
static_assert(VORTA_ERR_DATA_EVENT_NO_RESOURCE == DATA_EVENT_ERR_NO_RESOURCE);
// The causes are compared one by one because QltControl passes its record through untouched: a
// cause the library stores is read as a PROBE_QLT_ value, with no step in between that could
// translate it.
static_assert(VORTA_QLT_CAUSE_NONE == PROBE_QLT_CAUSE_NONE);
static_assert(VORTA_QLT_CAUSE_NO_CONTROL_BLOCK == PROBE_QLT_CAUSE_NO_CONTROL_BLOCK);
static_assert(VORTA_QLT_CAUSE_UNREADABLE == PROBE_QLT_CAUSE_UNREADABLE);
static_assert(VORTA_QLT_CAUSE_CORRUPT == PROBE_QLT_CAUSE_CORRUPT);
static_assert(VORTA_QLT_CAUSE_NOT_CONNECTED == PROBE_QLT_CAUSE_NOT_CONNECTED);
// Equal size and an equal place for Reason let a caller hand over its own record while the library
// fills it as VORTA_QLT_START_RESULT. The other fields are not compared, so compare them by hand
// when either record changes.
static_assert(sizeof(VORTA_QLT_START_RESULT) == sizeof(PROBE_QLT_START_RESULT));
static_assert(offsetof(VORTA_QLT_START_RESULT, Reason) == offsetof(PROBE_QLT_START_RESULT, Reason));
namespace {

// Forwards every call to the exported functions of the probe host library.
class CVortaProbe final : public CProbe
{
public:
    // The library's text pointer is handed on as it is. No copy is made here, so how long the text
    // stays valid is decided by the library.
    const char *Open() override { return RADAZIRU_Open(); }
    void Close() override { RADAZIRU_Close(); }
    bool IsOpen() override { return RADAZIRU_IsOpen() != 0; }
    bool IsConnected() override { return RADAZIRU_IsConnected() != 0; }
    int GetDllVersion() override { return RADAZIRU_GetDLLVersion(); }
    // Stays an int, unlike IsOpen and IsConnected, because the value has more than two meanings:
    // CTargetRegisters::ReadRegs takes a negative result as an error, 1 as halted and anything
    // else as not halted. Folding it to a bool would turn an error into "halted".
    int IsHalted() override { return RADAZIRU_IsHalted(); }
    int Halt() override { return RADAZIRU_Halt(); }
    int GoEx(U32 maxEmulInsts, U32 flags) override { return RADAZIRU_GoEx(maxEmulInsts, flags); }
    int Step() override { return RADAZIRU_Step(); }
    int Reset() override { return RADAZIRU_Reset(); }
    // Uses the 64-bit call for every address and has no zone. ReadMemStream is the variant that
    // lets the caller pick the zone and the address width.
    int ReadMem(U64 address, U32 byteCount, void *data, U32 accessWidth) override
    {
        return VORTA_ReadMemEx_64(address, byteCount, data, accessWidth);
    }
    int WriteMem(U64 address, U32 byteCount, const void *data, U32 accessWidth) override
    {
        return VORTA_WriteMemEx_64(address, byteCount, data, accessWidth);
    }
    int ExecCommand(const char *command, char *answer, int answerSize) override
    {
        return RADAZIRU_ExecCommand(command, answer, answerSize);
    }

    int Connect() override { return RADAZIRU_Connect(); }
    int SelectIP(const char *host) override { return RADAZIRU_SelectIP(host); }
    int SelectUSB(int usbAddress) override { return RADAZIRU_SelectUSB(usbAddress); }
    int SelectBySerialNo(U32 serialNo) override { return RADAZIRU_EMU_SelectByUSBSN(serialNo); }
    // Each handler goes to its own library call, one after the other, so the switch is not a
    // single step: a message raised in between can still reach the previous error or warning
    // handler.
    void SetLogHandlers(PROBE_LOG_FUNC *log, PROBE_LOG_FUNC *error, PROBE_LOG_FUNC *warning) override
    {
        RADAZIRU_EnableLog(log);
        RADAZIRU_SetErrorOutHandler(error);
        RADAZIRU_SetWarnOutHandler(warning);
    }
    void SetLogFile(const char *path) override { RADAZIRU_SetLogFile(path); }
    void GetFirmwareString(char *text, int size) override { RADAZIRU_GetFirmwareString(text, size); }
    int GetSerialNo() override { return RADAZIRU_GetSN(); }
    std::string GetLibraryPath() override
    {
        // The object that holds the library's own entry point is the file it was loaded from.
        Dl_info info{};
        // dladdr returns 0 when it finds no object for the address, and the name can be null as
        // well. Both cases give an empty string, because building a std::string from a null
        // pointer is undefined behaviour.
        if (dladdr(reinterpret_cast<void *>(&RADAZIRU_Open), &info) == 0 || !info.dli_fname)
            return std::string();
        return info.dli_fname;
    }
    void *GetpFunc(U32 index) override { return VORTA_GetpFunc(index); }

    int SelectTargetIF(int targetIF) override { return RADAZIRU_TIF_Select(targetIF); }
    void SetSpeed(U32 kHz) override { RADAZIRU_SetSpeed(kHz); }
    int GetSpeed() override { return RADAZIRU_GetSpeed(); }
    void ConfigJTAG(int irPre, int drPre) override { RADAZIRU_ConfigJTAG(irPre, drPre); }
    void SetCoreIndex(U32 index) override { RADAZIRU_SetCoreIndex(index); }
    int SetEndian(int bigEndian) override { return RADAZIRU_SetEndian(bigEndian); }
    int GetDeviceIndex(const char *name) override { return RADAZIRU_DEVICE_GetIndex(name); }
    // The record is untyped so that the interface needs none of the library's types. The cast
    // checks nothing: the caller must pass a buffer of PROBE_DEVICE_INFO_SIZE bytes, the size
    // asserted below the class.
    int GetDeviceInfo(int index, void *info) override
    {
        return RADAZIRU_DEVICE_GetInfo(index, static_cast<RADAZIRU_DEVICE_INFO *>(info));
    }
    void GetCoreName(U32 coreId, char *text, unsigned size) override
    {
        RADAZIRU_Core2CoreName(coreId, text, size);
    }
    // The buffer needs room for maxZones records of PROBE_MEM_ZONE_RECORD_SIZE bytes each, since
    // the library steps through it with its own record type.
    int GetMemZones(void *zones, int maxZones) override
    {
        return VORTA_GetMemZones(static_cast<VORTA_MEM_ZONE_INFO *>(zones), maxZones);
    }

    int HasCapability(int capIndex) override { return RADAZIRU_EMU_HasCapEx(capIndex); }
    int RawTraceControl(U32 cmd, void *data) override { return RADAZIRU_RAWTRACE_Control(cmd, data); }
    int PowerTraceControl(U32 cmd, void *in, void *out) override
    {
        return VORTA_POWERTRACE_Control(cmd, in, out);
    }

    void SetResetType(int type) override { RADAZIRU_SetResetType(type); }
    void SetResetDelay(int ms) override { RADAZIRU_SetResetDelay(ms); }
    void EnableSoftBPs(bool enable) override { RADAZIRU_EnableSoftBPs(enable ? 1 : 0); }
    // Handles are unsigned throughout the interface, while this library call takes an int. The
    // cast keeps the bits, so a handle above 0x7FFFFFFF arrives as a negative number.
    int ClearBreakpoint(U32 handle) override { return RADAZIRU_ClrBPEx(static_cast<int>(handle)); }
    int ClearDataEvent(U32 handle) override { return RADAZIRU_ClrDataEvent(handle); }
    int SetBreakpoint(U64 address, U32 typeFlags) override { return VORTA_SetBPEx_64(address, typeFlags); }
    int FindBreakpoint(U64 address) override { return VORTA_FindBP_64(address); }
    int GetBreakpointInfo(void *record) override
    {
        // Folds the library's result to two values: a negative code such as -4 becomes -1, and 0
        // or a positive one such as 3 becomes 0. Callers can therefore test for 0, but cannot tell
        // one failure from another.
        return RADAZIRU_GetBPInfoEx(-1, static_cast<VORTA_BP_INFO *>(record)) < 0 ? -1 : 0;
    }
    int SetDataEvent(void *record, U32 *handle) override
    {
        return RADAZIRU_SetDataEvent(static_cast<VORTA_DATA_EVENT *>(record), handle);
    }
    int GetDataEventInfo(int index, void *record) override
    {
        return RADAZIRU_GetWPInfoEx(index, static_cast<VORTA_WP_INFO *>(record));
    }
    int TraceEventControl(U32 command, void *data) override { return VORTA_STRACE_Control(command, data); }

    // Success has two levels: the return value covers the call and err[i] the single register.
    // CTargetRegisters::ReadCoreReg accepts a value only when the return is not negative and its
    // err byte is 0.
    int ReadRegs(U32 count, const U32 *indexes, U64 *values, U8 *err) override
    {
        return TELVOPROBE_ReadRegs(count, indexes, values, err);
    }
    int ReadConsole(char *buffer, U32 size) override { return TELVOPROBE_ReadConsole(buffer, size); }

    // Picks one of four library calls from two questions: is a zone named, and is the address
    // wide. A null zone and an empty one both mean plain memory.
    int ReadMemStream(U64 address, U32 byteCount, void *data, U32 accessWidth, const char *zone,
                      bool wide) override
    {
        // The narrow calls take 32 bits, so without `wide` only the low half counts: 0x120000000
        // would be read at 0x20000000. Callers must set `wide` for an address above 4 GiB.
        const U32 low = static_cast<U32>(address);
        if (zone && zone[0])
            return wide ? VORTA_ReadMemZonedEx_64(address, byteCount, data, accessWidth, zone)
                        : VORTA_ReadMemZonedEx(low, byteCount, data, accessWidth, zone);
        return wide ? VORTA_ReadMemEx_64(address, byteCount, data, accessWidth)
                    : RADAZIRU_ReadMemEx(low, byteCount, data, accessWidth);
    }
    int WriteMemStream(U64 address, U32 byteCount, const void *data, U32 accessWidth, const char *zone,
                       bool wide) override
    {
        // Cut as in ReadMemStream, and used by the narrow calls alone; the wide ones get the full
        // address.
        const U32 low = static_cast<U32>(address);
        if (zone && zone[0])
            return wide ? VORTA_WriteMemZonedEx_64(address, byteCount, data, accessWidth, zone)
                        : VORTA_WriteMemZonedEx(low, byteCount, data, accessWidth, zone);
        return wide ? VORTA_WriteMemEx_64(address, byteCount, data, accessWidth)
                    : RADAZIRU_WriteMemEx(low, byteCount, data, accessWidth);
    }
    // Reads exactly one unit of 1, 2, 4 or 8 bytes, the count of 1 in each call. The typed calls
    // keep the access at that width. `data` must have room for the unit and be aligned for its
    // type, as it is cast to U16, U32 or U64.
    int ReadMemUnit(U64 address, U32 unitSize, void *data, U8 *status, const char *zone, bool wide) override
    {
        const U32 low = static_cast<U32>(address);
        // Worked out once for all sizes. Where a zoned call is not available the method returns -1
        // instead of dropping the zone, because a plain read would answer from another place than
        // the one asked for.
        const bool zoned = zone && zone[0];
        switch (unitSize) {
        case 1:
            if (zoned)
                return -1; // the library has no zoned 8-bit unit call
            return wide ? VORTA_ReadMemU8_64(address, 1, static_cast<U8 *>(data), status)
                        : RADAZIRU_ReadMemU8(low, 1, static_cast<U8 *>(data), status);
        case 2:
            if (zoned)
                return wide ? VORTA_ReadMemZonedU16_64(address, 1, static_cast<U16 *>(data), status, zone)
                            : VORTA_ReadMemZonedU16(low, 1, static_cast<U16 *>(data), status, zone);
            return wide ? VORTA_ReadMemU16_64(address, 1, static_cast<U16 *>(data), status)
                        : RADAZIRU_ReadMemU16(low, 1, static_cast<U16 *>(data), status);
        case 4:
            if (zoned)
                return wide ? VORTA_ReadMemZonedU32_64(address, 1, static_cast<U32 *>(data), status, zone)
                            : VORTA_ReadMemZonedU32(low, 1, static_cast<U32 *>(data), status, zone);
            return wide ? VORTA_ReadMemU32_64(address, 1, static_cast<U32 *>(data), status)
                        : RADAZIRU_ReadMemU32(low, 1, static_cast<U32 *>(data), status);
        case 8:
            if (zoned)
                return -1;
            return wide ? VORTA_ReadMemU64_64(address, 1, static_cast<U64 *>(data), status)
                        : RADAZIRU_ReadMemU64(low, 1, static_cast<U64 *>(data), status);
        // A size such as 3 or 16 is refused before any library call, leaving `data` and `status`
        // untouched.
        default:
            return -1;
        }
    }
    // The counterpart of ReadMemUnit with the same choice of calls and the same refusals. The
    // value comes as a U64 for every size and is cut to the unit: 0x1234 with unitSize 1 writes
    // 0x34.
    int WriteMemUnit(U64 address, U32 unitSize, U64 value, const char *zone, bool wide) override
    {
        const U32 low = static_cast<U32>(address);
        const bool zoned = zone && zone[0];
        switch (unitSize) {
        case 1:
            if (zoned)
                return -1;
            return wide ? VORTA_WriteU8_64(address, static_cast<U8>(value))
                        : RADAZIRU_WriteU8(low, static_cast<U8>(value));
        case 2:
            if (zoned)
                return wide ? VORTA_WriteZonedU16_64(address, static_cast<U16>(value), zone)
                            : VORTA_WriteZonedU16(low, static_cast<U16>(value), zone);
            return wide ? VORTA_WriteU16_64(address, static_cast<U16>(value))
                        : RADAZIRU_WriteU16(low, static_cast<U16>(value));
        case 4:
            if (zoned)
                return wide ? VORTA_WriteZonedU32_64(address, static_cast<U32>(value), zone)
                            : VORTA_WriteZonedU32(low, static_cast<U32>(value), zone);
            return wide ? VORTA_WriteU32_64(address, static_cast<U32>(value))
                        : RADAZIRU_WriteU32(low, static_cast<U32>(value));
        // The only size that needs no cast, since the value already has the width of the unit.
        case 8:
            if (zoned)
                return -1;
            return wide ? VORTA_WriteU64_64(address, value) : RADAZIRU_WriteU64(low, value);
        default:
            return -1;
        }
    }
    int SwoControl(U32 cmd, void *data) override { return RADAZIRU_SWO_Control(cmd, data); }
    int SwoEnableTarget(U32 cpuHz, U32 swoHz, int mode, U32 portMask) override
    {
        return RADAZIRU_SWO_EnableTarget(cpuHz, swoHz, mode, portMask);
    }
    int SwoDisableTarget(U32 portMask) override { return RADAZIRU_SWO_DisableTarget(portMask); }
    int SwoReadStimulus(int port, U8 *data, U32 byteCount) override
    {
        return RADAZIRU_SWO_ReadStimulus(port, data, byteCount);
    }
    int SwoGetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32 *speeds, U32 count) override
    {
        return RADAZIRU_SWO_GetCompatibleSpeeds(cpuHz, maxSwoHz, speeds, count);
    }
    int QltControl(U32 cmd, void *data) override { return VORTA_QLTERMINAL_Control(cmd, data); }
    int QltRead(U32 bufferIndex, char *data, U32 byteCount) override
    {
        return VORTA_QLTERMINAL_Read(bufferIndex, data, byteCount);
    }
    int QltWrite(U32 bufferIndex, const char *data, U32 byteCount) override
    {
        return VORTA_QLTERMINAL_Write(bufferIndex, data, byteCount);
    }
    // `blocks` must be an array of `count` descriptors of PROBE_HSS_BLOCK_SIZE bytes each; the
    // cast relies on the size assertion below the class.
    int HssStart(void *blocks, int count, int periodUs, int flags) override
    {
        return VORTA_HSS_Start(static_cast<VORTA_HSS_MEM_BLOCK_DESC *>(blocks), count, periodUs, flags);
    }
    int HssStop() override { return VORTA_HSS_Stop(); }
    int HssRead(void *buffer, U32 byteCount) override { return VORTA_HSS_Read(buffer, byteCount); }
    int PowerTraceRead(U64 *samples, U32 count) override { return VORTA_POWERTRACE_Read(samples, count); }
    int StraceConfig(const char *setting) override { return VORTA_STRACE_Config(setting); }
    int StraceStart() override { return VORTA_STRACE_Start(); }
    int StraceStop() override { return VORTA_STRACE_Stop(); }
    int StraceRead(U32 *pcs, U32 count) override { return VORTA_STRACE_Read(pcs, count); }
    int StraceReadEx(U32 *pcs, U32 count, void *timestamps, int *timestampCount, U32 flags) override
    {
        return VORTA_STRACE_ReadEx(pcs, count, static_cast<VORTA_STRACE_TIMESTAMP_INFO *>(timestamps),
                                   timestampCount, flags);
    }
    int StraceGetReadCoverage(U64 *collection, U64 *pendingBefore) override
    {
        // The library fills its own record and just two of its fields leave this method, so the
        // record type stays out of the interface.
        VORTA_STRACE_READ_INFO info{};
        // On failure both outputs keep what the caller had in them, so the return value has to be
        // tested before they are used. Neither pointer may be null.
        if (VORTA_STRACE_GetReadInfo(&info) < 0)
            return -1;
        *collection = info.Collection;
        *pendingBefore = info.PendingBefore;
        return 0;
    }
    int StraceGetInstStats(void *items, U64 start, U32 count, U32 itemSize, U32 type) override
    {
        // The library's call takes a 32-bit start: statistics above 4 GiB are refused, never read
        // from the low half.
        if (start > 0xFFFFFFFFull)
            return -1;
        // The cast loses nothing here: the largest start let through is 0xFFFFFFFF. Without the
        // check, 0x100000000 would be cut to 0 and return the statistics of the wrong code.
        return VORTA_STRACE_GetInstStats(items, static_cast<U32>(start), count, itemSize, type);
    }
    int MeasureCpuSpeed(U32 ramAddress, int preserveMem, int allowFail) override
    {
        return RADAZIRU_MeasureCPUSpeedEx(ramAddress, preserveMem, allowFail);
    }
    int BeginDownload(U32 flags) override { return RADAZIRU_BeginDownload(flags); }
    int EndDownload() override { return RADAZIRU_EndDownload(); }
    int EraseChip() override { return VORTA_EraseChip(); }
};

// These sizes are the contract behind the untyped record pointers above: callers size their
// buffers by the PROBE_ constants, the library writes its own structs. A library header with a
// larger struct stops the build here instead of writing past a caller's buffer.
static_assert(sizeof(RADAZIRU_DEVICE_INFO) == PROBE_DEVICE_INFO_SIZE);
static_assert(sizeof(VORTA_MEM_ZONE_INFO) == PROBE_MEM_ZONE_RECORD_SIZE);
static_assert(sizeof(VORTA_POWERTRACE_CAPS) == PROBE_POWER_CAPS_SIZE);
static_assert(sizeof(VORTA_HSS_MEM_BLOCK_DESC) == PROBE_HSS_BLOCK_SIZE);
static_assert(sizeof(VORTA_WEBSERVER_INFO) == PROBE_WEBSERVER_INFO_SIZE);
static_assert(sizeof(VORTA_STRACE_INST_STAT) == PROBE_STRACE_INST_STAT_SIZE);

} // namespace

// The instance is built at the first call, which C++ makes thread-safe for a local static, and
// lives until the program ends. Callers share the pointer and must not delete it.
CProbe *Probe_GetVorta()
{
    static CVortaProbe s_Probe;
    return &s_Probe;
}
