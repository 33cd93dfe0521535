#pragma once

#include "foundation/Types.h"

#include <string>

// The device's view of the probe host library: the calls the engine makes, behind an
// interface so that tests can run the engine against a scripted probe. Return codes
// are the library's: 0 or a count for success, negative for failure. The calls past the
// first group have answers that mean "not offered" by default, so a scripted probe only
// overrides what its test needs.

// What the library says of a terminal-channel start it was asked to explain (the library's own
// record, layout checked where the library is bound).
enum PROBE_QLT_CAUSE : int
{
    PROBE_QLT_CAUSE_NONE = 0,
    PROBE_QLT_CAUSE_NO_CONTROL_BLOCK = 1, // nothing set up (yet) where the block is looked for
    PROBE_QLT_CAUSE_UNREADABLE = 2,
    PROBE_QLT_CAUSE_CORRUPT = 3,
    PROBE_QLT_CAUSE_NOT_CONNECTED = 4,
};
enum : U32
{
    PROBE_QLT_REASON_SIZE = 128,
};
struct PROBE_QLT_START_RESULT
{
    int Cause = PROBE_QLT_CAUSE_NONE;
    char Reason[PROBE_QLT_REASON_SIZE] = {};
};

// Record sizes and offsets that the engine reads from the library's answers.
enum : U32
{
    PROBE_DEVICE_INFO_SIZE = 2400,
    PROBE_DEVICE_INFO_NAME_OFFSET = 8,
    PROBE_DEVICE_INFO_RAM_START_OFFSET = 24,
    PROBE_DEVICE_INFO_FLASH_AREAS_OFFSET = 48,
    PROBE_DEVICE_INFO_RAM_AREAS_OFFSET = 304,
    PROBE_DEVICE_INFO_CORE_OFFSET = 560,
    PROBE_MAX_AREAS = 32,
    PROBE_MEM_ZONE_RECORD_SIZE = 160, // name: 128 bytes at the start
    PROBE_MEM_ZONE_NAME_SIZE = 128,
    PROBE_POWER_CAPS_SIZE = 12,
    PROBE_WEBSERVER_INFO_SIZE = 16,
    PROBE_WEBSERVER_PORT_OFFSET = 12,
    PROBE_CAP_SWO = 23,
    PROBE_HANDLE_ALL = 0xFFFFFFFFu,
    // A sampling block: 32-bit low address, 32-bit size, 32-bit high address, 32 bits zero.
    PROBE_HSS_BLOCK_SIZE = 16,
    // One execution-statistics item: a 64-bit count.
    PROBE_STRACE_INST_STAT_SIZE = 8,
    PROBE_STRACE_INST_STAT_TYPE = 9,
};

// Answers of the high-speed sampling start.
enum : int
{
    PROBE_HSS_UNSPECIFIED = -1,
    PROBE_HSS_PROBE_BUFFERS = -2,
    PROBE_HSS_TOO_MANY_BLOCKS = -3,
    PROBE_HSS_NOT_SUPPORTED = -4,
};

// Indexes of the library's extension functions.
enum : U32
{
    PROBE_FUNC_BMA_CAPABILITY = 10,
    PROBE_FUNC_ENDIANNESS = 12,
    PROBE_FUNC_WEBSERVER_INFO = 33,
};

typedef void PROBE_LOG_FUNC(const char *text);

class CProbe
{
public:
    virtual ~CProbe() = default;

    // Null on success, else the library's error text.
    virtual const char *Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsConnected() = 0;
    virtual int GetDllVersion() = 0;

    // 1 halted, 0 running, negative on error.
    virtual int IsHalted() = 0;
    virtual int Halt() = 0;
    virtual int GoEx(U32 maxEmulInsts, U32 flags) = 0;
    virtual int Step() = 0;
    virtual int Reset() = 0;

    virtual int ReadMem(U64 address, U32 byteCount, void *data, U32 accessWidth) = 0;
    virtual int WriteMem(U64 address, U32 byteCount, const void *data, U32 accessWidth) = 0;
    // A non-empty answer is an error text.
    virtual int ExecCommand(const char *command, char *answer, int answerSize) = 0;

    // ---- Session

    virtual int Connect() { return -1; }
    // 1 means failure (the library's convention for this call).
    virtual int SelectIP(const char *host) { return 1; }
    virtual int SelectUSB(int usbAddress) { return -1; }
    virtual int SelectBySerialNo(U32 serialNo) { return -1; }
    virtual void SetLogHandlers(PROBE_LOG_FUNC *log, PROBE_LOG_FUNC *error, PROBE_LOG_FUNC *warning) {}
    virtual void SetLogFile(const char *path) {}
    virtual void GetFirmwareString(char *text, int size)
    {
        if (text && size > 0)
            text[0] = 0;
    }
    virtual int GetSerialNo() { return 0; }
    // The file the library was loaded from; empty when it cannot be told.
    virtual std::string GetLibraryPath() { return std::string(); }
    // Null: the library does not offer the function.
    virtual void *GetpFunc(U32 index) { return nullptr; }

    // ---- Target interface, device and core

    virtual int SelectTargetIF(int targetIF) { return 0; }
    virtual void SetSpeed(U32 kHz) {}
    virtual int GetSpeed() { return 0; }
    virtual void ConfigJTAG(int irPre, int drPre) {}
    virtual void SetCoreIndex(U32 index) {}
    virtual int SetEndian(int bigEndian) { return 0; }
    // Index of a device name in the library's device list; negative when unknown.
    virtual int GetDeviceIndex(const char *name) { return -1; }
    // Fills a 2,400-byte device record (its size in the first word); (-1, null) gives the count.
    virtual int GetDeviceInfo(int index, void *info) { return -1; }
    virtual void GetCoreName(U32 coreId, char *text, unsigned size)
    {
        if (text && size > 0)
            text[0] = 0;
    }
    // Up to `maxZones` records of PROBE_MEM_ZONE_RECORD_SIZE bytes; the count or negative.
    virtual int GetMemZones(void *zones, int maxZones) { return 0; }

    // ---- Capabilities

    virtual int HasCapability(int capIndex) { return 0; }
    virtual int RawTraceControl(U32 cmd, void *data) { return -1; }
    virtual int PowerTraceControl(U32 cmd, void *in, void *out) { return -1; }

    // ---- Run control and breakpoints

    virtual void SetResetType(int type) {}
    virtual void SetResetDelay(int ms) {}
    virtual void EnableSoftBPs(bool enable) {}
    virtual int ClearBreakpoint(U32 handle) { return 0; }
    virtual int ClearDataEvent(U32 handle) { return 0; }
    // A code breakpoint with the library's type flags: its handle (> 0), else refused.
    virtual int SetBreakpoint(U64 address, U32 typeFlags) { return -1; }
    // The handle of the breakpoint at an address, 0 when there is none.
    virtual int FindBreakpoint(U64 address) { return 0; }
    // Fills the 28-byte breakpoint record whose handle is in its second word: 0, else negative.
    virtual int GetBreakpointInfo(void *record) { return -1; }
    // Sets a data event from its 28-byte record: 0 and the handle, else the library's error code.
    virtual int SetDataEvent(void *record, U32 *handle) { return -1; }
    // The number of data events (index -1), or the 40-byte record of one; negative on failure.
    virtual int GetDataEventInfo(int index, void *record) { return -1; }
    // The simple-trace control call (set, clear, clear all trace events).
    virtual int TraceEventControl(U32 command, void *data) { return -1; }

    // ---- Registers by probe register index: 0 done, negative failure; err[i] 0 read, 1 not read.

    virtual int ReadRegs(U32 count, const U32 *indexes, U64 *values, U8 *err) { return -1; }

    // ---- Memory by the call the engine chose. `wide` selects the library's 64-bit address form;
    // the 32-bit forms get the low 32 bits. A null or empty zone is the default zone.

    // Byte stream ("Ex"): bytes transferred, negative on failure.
    virtual int ReadMemStream(U64 address, U32 byteCount, void *data, U32 accessWidth, const char *zone,
                              bool wide)
    {
        return -1;
    }
    virtual int WriteMemStream(U64 address, U32 byteCount, const void *data, U32 accessWidth,
                               const char *zone, bool wide)
    {
        return -1;
    }
    // One item of 1, 2, 4 or 8 bytes in host order: items read (1 success); the status byte 0 read.
    virtual int ReadMemUnit(U64 address, U32 unitSize, void *data, U8 *status, const char *zone, bool wide)
    {
        return -1;
    }
    // One item of 1, 2, 4 or 8 bytes in host order: 0 written.
    virtual int WriteMemUnit(U64 address, U32 unitSize, U64 value, const char *zone, bool wide) { return -1; }

    // The text the target wrote to the board's console (an emulated board's UART) since the last
    // call, up to `size` bytes: bytes copied, 0 when none, negative when not connected. A probe
    // without a console has none.
    virtual int ReadConsole(char *buffer, U32 size) { return 0; }

    // ---- Streams and clock. Defaults answer as a probe without the stream does.

    // SWO: 2 empties the buffer (data null) or removes *(int*)data bytes.
    virtual int SwoControl(U32 cmd, void *data) { return -1; }
    virtual int SwoEnableTarget(U32 cpuHz, U32 swoHz, int mode, U32 portMask) { return -1; }
    virtual int SwoDisableTarget(U32 portMask) { return -1; }
    virtual int SwoReadStimulus(int port, U8 *data, U32 byteCount) { return -1; }
    virtual int SwoGetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32 *speeds, U32 count) { return 0; }
    // Terminal channels: 0 start, 1 stop. A start may be given a PROBE_QLT_START_RESULT that says
    // why it failed.
    virtual int QltControl(U32 cmd, void *data) { return -1; }
    virtual int QltRead(U32 bufferIndex, char *data, U32 byteCount) { return -1; }
    virtual int QltWrite(U32 bufferIndex, const char *data, U32 byteCount) { return -1; }
    // High-speed sampling: `blocks` of PROBE_HSS_BLOCK_SIZE bytes each.
    virtual int HssStart(void *blocks, int count, int periodUs, int flags) { return PROBE_HSS_NOT_SUPPORTED; }
    virtual int HssStop() { return -1; }
    virtual int HssRead(void *buffer, U32 byteCount) { return -1; }
    virtual int PowerTraceRead(U64 *samples, U32 count) { return -1; }
    // Simple instruction trace. PCs come 32 bits wide, newest first; time-stamp records are the
    // library's (VORTA_STRACE_TIMESTAMP_INFO) and pass through unchanged.
    virtual int StraceConfig(const char *setting) { return -1; }
    virtual int StraceStart() { return -1; }
    virtual int StraceStop() { return 0; }
    virtual int StraceRead(U32 *pcs, U32 count) { return -1; }
    virtual int StraceReadEx(U32 *pcs, U32 count, void *timestamps, int *timestampCount, U32 flags)
    {
        return -1;
    }
    // Execution statistics from `start` (all 64 bits; a library that takes 32 refuses what lies
    // above): `count` items of `itemSize` bytes; the items written, negative on failure.
    virtual int StraceGetInstStats(void *items, U64 start, U32 count, U32 itemSize, U32 type) { return -1; }
    // What the latest read took its PCs from; negative when the probe cannot tell.
    virtual int StraceGetReadCoverage(U64 *collection, U64 *pendingBefore) { return -1; }
    // The core clock in Hz, 0 or negative when it could not be measured.
    virtual int MeasureCpuSpeed(U32 ramAddress, int preserveMem, int allowFail) { return -1; }

    // ---- Download bracket and erase: negative on failure.

    virtual int BeginDownload(U32 flags) { return -1; }
    virtual int EndDownload() { return -1; }
    virtual int EraseChip() { return -1; }
};

// The probe host library itself (libvorta).
CProbe *Probe_GetVorta();
