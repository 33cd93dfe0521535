/* libvorta.so.1: the probe host library's exported functions and records.
 *
 * Every record is little-endian, x86-64 layout, pointers 8 bytes. The offsets asserted at the end of
 * this file are the ones the debugger reads; the other fields are this library's own.
 *
 * Conventions: unit reads return the number of items read and fill one status byte per item
 * (0 read, 1 not read); byte-stream ("Ex") calls return bytes or a negative error; unit writes return
 * 0 for success; RADAZIRU_IsHalted returns 1 halted, 0 running, negative on error. Unit values are
 * numbers in host order; Ex buffers hold target byte order. The 32-bit and _64 forms share one
 * implementation.
 */
#ifndef VORTA_API_H
#define VORTA_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(VORTA_BUILDING_LIBRARY)
#define VORTA_API __attribute__((visibility("default")))
#else
#define VORTA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- constants ------------------------------------------------------------------------------ */

#define VORTA_LIBRARY_VERSION 70000 /* shown as "7.00" */

#define VORTA_HOSTIF_USB 1
#define VORTA_HOSTIF_IP 2

#define VORTA_TIF_JTAG 0
#define VORTA_TIF_SWD 1
#define VORTA_TIF_FINE 3
#define VORTA_TIF_CJTAG 7

#define VORTA_EMU_CAP_SWO 23

#define VORTA_GETPFUNC_BMA_CAPABILITY 10
#define VORTA_GETPFUNC_ENDIANNESS 12
#define VORTA_GETPFUNC_WEBSERVER_INFO 33
#define VORTA_GETPFUNC_TELVOPROBE_BASE 1000

#define VORTA_RAWTRACE_CMD_GET_CAPS 0x10u
#define VORTA_RAWTRACE_CAP_STREAMING (1u << 5)

#define VORTA_BP_IMPL_HARD 0x01u
#define VORTA_BP_IMPL_RAM 0x02u
#define VORTA_BP_IMPL_PENDING 0x04u
#define VORTA_BP_IMPL_FLASH 0x10u

/* Breakpoint type flags: bits 8-31 allow hardware, bits 4-7 allow software, bits 0-3 are the
 * instruction-set mode (RSP breakpoint kind: 2 Thumb-16/RVC, 3 Thumb-32, 4 ARM/RV32; 0 = default). */
#define VORTA_BP_TYPE_ANY 0xFFFFFFF0u
#define VORTA_BP_TYPE_HARD 0xFFFFFF00u
#define VORTA_BP_TYPE_SOFT 0x000000F0u
#define VORTA_BP_MODE_MASK 0x0000000Fu
#define VORTA_HANDLE_ALL 0xFFFFFFFFu

#define VORTA_DATA_EVENT_TYPE_BREAK 1u
#define VORTA_DATA_ACCESS_WRITE 0x01u     /* access byte bit 0: 1 write, 0 read */
#define VORTA_DATA_ACCESS_SIZE_MASK 0x06u /* access byte bits 1-2: 0 byte, 2 half-word, 4 word */
#define VORTA_DATA_MASK_IGNORE_DIR 0x01u  /* access mask bit 0 */
#define VORTA_DATA_MASK_IGNORE_SIZE 0x06u /* access mask bits 1-2 */
#define VORTA_DATA_MASK_IGNORE_PRIV 0x10u /* always set by the debugger */

/* Data-event errors (negative returns of RADAZIRU_SetDataEvent). */
#define VORTA_ERR_DATA_EVENT_GENERIC (-1)
#define VORTA_ERR_DATA_EVENT_BAD_MASK (-2)
#define VORTA_ERR_DATA_EVENT_NO_VALUE_MATCH (-3)
#define VORTA_ERR_DATA_EVENT_NO_RESOURCE (-4)

/* RADAZIRU_EndDownload errors. */
#define VORTA_ERR_DOWNLOAD_TRANSPORT (-1)
#define VORTA_ERR_DOWNLOAD_ERASE (-2)
#define VORTA_ERR_DOWNLOAD_PROGRAM (-3)
#define VORTA_ERR_DOWNLOAD_VERIFY (-4)

#define VORTA_STRACE_CMD_SET 0u
#define VORTA_STRACE_CMD_CLR 1u
#define VORTA_STRACE_CMD_CLR_ALL 2u

#define VORTA_POWERTRACE_CMD_SETUP 0u
#define VORTA_POWERTRACE_CMD_START 1u
#define VORTA_POWERTRACE_CMD_STOP 2u
#define VORTA_POWERTRACE_CMD_FLUSH 3u
#define VORTA_POWERTRACE_CMD_GET_CAPS 4u

#define VORTA_SWO_CMD_FLUSH 2u

#define VORTA_QLT_CMD_START 0u
#define VORTA_QLT_CMD_STOP 1u

// What a failed VORTA_QLT_CMD_START found, in the record its `data` may point to.
#define VORTA_QLT_CAUSE_NONE 0             // started
#define VORTA_QLT_CAUSE_NO_CONTROL_BLOCK 1 // nothing there (yet): the program may still set it up
#define VORTA_QLT_CAUSE_UNREADABLE 2       // the memory could not be read
#define VORTA_QLT_CAUSE_CORRUPT 3          // a block whose counts or sizes make no sense
#define VORTA_QLT_CAUSE_NOT_CONNECTED 4
#define VORTA_QLT_REASON_SIZE 128

#define VORTA_HSS_ERR_UNSPECIFIED (-1)
#define VORTA_HSS_ERR_PROBE_BUFFERS (-2)
#define VORTA_HSS_ERR_TOO_MANY_BLOCKS (-3)
#define VORTA_HSS_ERR_NOT_SUPPORTED (-4)

#define VORTA_MEM_ZONE_BACKGROUND 0x1u
#define VORTA_MEM_ZONE_WRITABLE 0x2u

#define VORTA_DEVICE_INFO_SIZE 2400u
#define VORTA_DEVICE_MAX_AREAS 32
#define VORTA_DEVICE_MAX_BANKS 32

/* ---- records -------------------------------------------------------------------------------- */

// Filled by VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, &result) when `data` is not null: the
// cause and, when the start failed, its reason as text (zero-terminated; empty after a start).
typedef struct
{
    int Cause; // VORTA_QLT_CAUSE_*
    char Reason[VORTA_QLT_REASON_SIZE];
} VORTA_QLT_START_RESULT;

typedef struct
{
    uint32_t Addr;
    uint32_t Size;
} VORTA_ADDR_RANGE;

typedef struct
{
    uint32_t NumBlocks; /* 0 ends the list */
    uint32_t BlockSize;
} VORTA_FLASH_BLOCK_INFO;

typedef struct
{
    const char *sBankName; /* non-null marks a valid record; null ends the list */
    uint64_t BaseAddr;
    uint32_t TotalSize;
    uint32_t Flags;
    const VORTA_FLASH_BLOCK_INFO *paBlockInfo;
    const char *sLoader;
} VORTA_FLASH_BANK_INFO;

/* Filled by RADAZIRU_DEVICE_GetInfo; the caller zeroes it and stores 2400 in SizeOfStruct. The
 * strings and block lists point into the loaded database and live until the library is unloaded. */
typedef struct
{
    uint32_t SizeOfStruct;
    uint32_t Reserved0;
    const char *sName;
    uint32_t ClockHz;
    uint32_t EndianFlags; /* bit 0 data big-endian, bit 1 code big-endian */
    uint32_t RamStart;
    uint32_t FlashStart;
    uint32_t FlashSize;
    uint32_t RamSize;
    const char *sManu;
    VORTA_ADDR_RANGE aFlashArea[VORTA_DEVICE_MAX_AREAS]; /* ends at the first Size 0 */
    VORTA_ADDR_RANGE aRamArea[VORTA_DEVICE_MAX_AREAS];
    uint32_t Core;
    uint32_t NumFlashBanks;
    VORTA_FLASH_BANK_INFO aFlashBank[VORTA_DEVICE_MAX_BANKS + 1]; /* the last one stays zero */
    uint8_t Reserved1[2400 - 568 - (VORTA_DEVICE_MAX_BANKS + 1) * 40];
} RADAZIRU_DEVICE_INFO;

typedef struct
{
    uint32_t SerialNumber;
    uint32_t Connection; /* 1 USB, 2 TCP/IP */
    uint32_t USBAddr;
    uint8_t aIPAddr[4];
    uint16_t Port;
    uint8_t BackendKind; /* 1 QEMU, 2 OpenOCD, 3 pyOCD, 4 generic */
    uint8_t Reserved0;
    uint8_t Reserved1[20];
    uint32_t HWVersion;
    uint8_t Reserved2[6];
    char acProduct[32];
    char acNickName[32];
    char acFWString[112];
    uint8_t Reserved3[38];
} EMU_LIST_ENTRY;

typedef struct
{
    uint32_t SizeOfStruct; /* 28 */
    uint32_t Handle;
    uint32_t Addr;
    uint32_t Type;      /* the type flags given when setting */
    uint32_t ImplFlags; /* VORTA_BP_IMPL_* */
    uint32_t HitCount;
    uint32_t Reserved;
} VORTA_BP_INFO;

typedef struct
{
    uint32_t SizeOfStruct; /* 28 */
    uint32_t Type;         /* 1 */
    uint32_t Addr;
    uint32_t AddrMask; /* address bits to ignore */
    uint32_t Data;
    uint32_t DataMask; /* data bits to ignore; all ones = no value match */
    uint8_t Access;
    uint8_t AccessMask;
    uint8_t Reserved[2];
} VORTA_DATA_EVENT;

typedef struct
{
    uint32_t SizeOfStruct; /* 40 */
    uint32_t Handle;
    uint32_t Addr;
    uint32_t AddrMask; /* widened to the access size */
    uint32_t Data;
    uint32_t DataMask;
    uint32_t Access;
    uint32_t AccessMask;
    uint32_t Reserved[2];
} VORTA_WP_INFO;

typedef struct
{
    uint32_t SizeOfStruct; /* 40 */
    uint8_t Type;          /* 0 */
    uint8_t Op;            /* 0 start trace, 1 stop trace */
    uint8_t Reserved0[2];
    uint64_t Addr;
    uint8_t Reserved1[24];
} VORTA_TRACE_EVENT;

typedef struct
{
    uint32_t Addr; /* low 32 bits of the address */
    uint32_t NumBytes;
    uint32_t AddrHigh; /* high 32 bits of the address (0 on 32-bit targets) */
    uint32_t Reserved;
} VORTA_HSS_MEM_BLOCK_DESC;

typedef struct
{
    uint32_t SizeOfStruct; /* 24 */
    uint32_t ChannelMask;
    uint32_t SampleFreq;
    uint32_t RefSelect;
    uint32_t EnableCond;
    uint32_t Flags;
} VORTA_POWERTRACE_SETUP;

typedef struct
{
    uint32_t SizeOfStruct; /* 12 */
    uint32_t ChannelMask;
    uint32_t Flags;
} VORTA_POWERTRACE_CAPS;

typedef struct
{
    int64_t CycleCount;
    uint32_t InstIndex;
    uint32_t Base;
} VORTA_STRACE_TIMESTAMP_INFO;

/* What the latest VORTA_STRACE_Read/ReadEx took its PCs from. A collection is everything the target
 * ran between two halts at which the trace was read; its number grows by one per collection and is
 * never reused while the library is loaded (0: nothing read yet). PendingBefore counts the
 * instructions of that collection that no read had delivered before the latest one, including any
 * the probe itself discarded: a reader that starts counting in the middle of a collection learns
 * how much of it is still to come or lost. */
typedef struct
{
    uint64_t Collection;
    uint64_t PendingBefore;
} VORTA_STRACE_READ_INFO;

/* One item of the execution statistics (VORTA_STRACE_GetInstStats with item size 8): for a range of
 * n instruction slots the answer holds n fetch counts, their total, n skip counts and their total. */
typedef struct
{
    uint64_t Count;
} VORTA_STRACE_INST_STAT;

typedef struct
{
    uint8_t Reserved0[12];
    uint16_t Port;
    uint8_t Reserved1[2];
} VORTA_WEBSERVER_INFO;

typedef struct
{
    char sName[128];
    const char *sDesc;
    uint64_t Reserved0;
    uint32_t Flags; /* VORTA_MEM_ZONE_* */
    uint8_t Reserved1[12];
} VORTA_MEM_ZONE_INFO;

typedef void VORTA_LOG_FUNC(const char *sText);

/* ---- session, version, log, commands -------------------------------------------------------- */

VORTA_API const char *RADAZIRU_Open(void);
VORTA_API void RADAZIRU_Close(void);
VORTA_API char RADAZIRU_IsOpen(void);
VORTA_API char RADAZIRU_IsConnected(void);
VORTA_API int RADAZIRU_Connect(void);
VORTA_API int RADAZIRU_GetDLLVersion(void);
VORTA_API void RADAZIRU_GetFirmwareString(char *s, int size);
VORTA_API uint32_t RADAZIRU_GetHardwareVersion(void);
VORTA_API int RADAZIRU_GetSN(void);
VORTA_API void RADAZIRU_EnableLog(VORTA_LOG_FUNC *handler);
VORTA_API void RADAZIRU_SetErrorOutHandler(VORTA_LOG_FUNC *handler);
VORTA_API void RADAZIRU_SetWarnOutHandler(VORTA_LOG_FUNC *handler);
VORTA_API void RADAZIRU_SetLogFile(const char *path);
VORTA_API int RADAZIRU_ExecCommand(const char *command, char *answer, int answerSize);
VORTA_API void *VORTA_GetpFunc(uint32_t index);

/* ---- probe selection and capabilities ------------------------------------------------------- */

VORTA_API int RADAZIRU_SelectUSB(int usbAddr);
VORTA_API int RADAZIRU_EMU_SelectByUSBSN(uint32_t serialNumber);
VORTA_API char RADAZIRU_SelectIP(const char *host);
VORTA_API int RADAZIRU_EMU_GetList(int hostIfMask, EMU_LIST_ENTRY *list, int maxEntries);
VORTA_API void RADAZIRU_EMU_GetProductName(char *s, int size);
VORTA_API int RADAZIRU_ReadEmuConfigMem(uint8_t *data, uint32_t offset, uint32_t size);
VORTA_API int RADAZIRU_EMU_HasCapEx(int capIndex);
VORTA_API int RADAZIRU_RAWTRACE_Control(uint32_t cmd, void *data);

/* ---- target interface, device and core ------------------------------------------------------ */

VORTA_API int RADAZIRU_TIF_Select(int tif);
VORTA_API void RADAZIRU_SetSpeed(uint32_t kHz);
VORTA_API int RADAZIRU_GetSpeed(void);
VORTA_API void RADAZIRU_ConfigJTAG(int irPre, int drPre);
VORTA_API void RADAZIRU_SetCoreIndex(uint32_t index);
VORTA_API int RADAZIRU_SetEndian(int bigEndian);
VORTA_API int RADAZIRU_DEVICE_GetIndex(const char *name);
VORTA_API int RADAZIRU_DEVICE_GetInfo(int index, RADAZIRU_DEVICE_INFO *info);
VORTA_API void RADAZIRU_Core2CoreName(uint32_t coreId, char *s, unsigned size);
VORTA_API int VORTA_GetMemZones(VORTA_MEM_ZONE_INFO *zones, int maxZones);

/* ---- run control ---------------------------------------------------------------------------- */

VORTA_API int RADAZIRU_Halt(void);
VORTA_API int RADAZIRU_IsHalted(void);
VORTA_API int RADAZIRU_GoEx(uint32_t maxEmulInsts, uint32_t flags);
VORTA_API int RADAZIRU_Step(void);
VORTA_API int RADAZIRU_Reset(void);
VORTA_API void RADAZIRU_SetResetType(int type);
VORTA_API void RADAZIRU_SetResetDelay(int ms);

/* ---- memory and download -------------------------------------------------------------------- */

VORTA_API int RADAZIRU_ReadMemEx(uint32_t addr, uint32_t numBytes, void *data, uint32_t accessWidth);
VORTA_API int VORTA_ReadMemEx_64(uint64_t addr, uint32_t numBytes, void *data, uint32_t accessWidth);
VORTA_API int RADAZIRU_ReadMemU8(uint32_t addr, uint32_t numItems, uint8_t *data, uint8_t *status);
VORTA_API int VORTA_ReadMemU8_64(uint64_t addr, uint32_t numItems, uint8_t *data, uint8_t *status);
VORTA_API int RADAZIRU_ReadMemU16(uint32_t addr, uint32_t numItems, uint16_t *data, uint8_t *status);
VORTA_API int VORTA_ReadMemU16_64(uint64_t addr, uint32_t numItems, uint16_t *data, uint8_t *status);
VORTA_API int RADAZIRU_ReadMemU32(uint32_t addr, uint32_t numItems, uint32_t *data, uint8_t *status);
VORTA_API int VORTA_ReadMemU32_64(uint64_t addr, uint32_t numItems, uint32_t *data, uint8_t *status);
VORTA_API int RADAZIRU_ReadMemU64(uint32_t addr, uint32_t numItems, uint64_t *data, uint8_t *status);
VORTA_API int VORTA_ReadMemU64_64(uint64_t addr, uint32_t numItems, uint64_t *data, uint8_t *status);
VORTA_API int VORTA_ReadMemZonedEx(uint32_t addr, uint32_t numBytes, void *data, uint32_t accessWidth,
                                   const char *zone);
VORTA_API int VORTA_ReadMemZonedEx_64(uint64_t addr, uint32_t numBytes, void *data, uint32_t accessWidth,
                                      const char *zone);
VORTA_API int VORTA_ReadMemZonedU16(uint32_t addr, uint32_t numItems, uint16_t *data, uint8_t *status,
                                    const char *zone);
VORTA_API int VORTA_ReadMemZonedU16_64(uint64_t addr, uint32_t numItems, uint16_t *data, uint8_t *status,
                                       const char *zone);
VORTA_API int VORTA_ReadMemZonedU32(uint32_t addr, uint32_t numItems, uint32_t *data, uint8_t *status,
                                    const char *zone);
VORTA_API int VORTA_ReadMemZonedU32_64(uint64_t addr, uint32_t numItems, uint32_t *data, uint8_t *status,
                                       const char *zone);

VORTA_API int RADAZIRU_WriteMemEx(uint32_t addr, uint32_t numBytes, const void *data, uint32_t accessWidth);
VORTA_API int VORTA_WriteMemEx_64(uint64_t addr, uint32_t numBytes, const void *data, uint32_t accessWidth);
VORTA_API int RADAZIRU_WriteU8(uint32_t addr, uint8_t value);
VORTA_API int VORTA_WriteU8(uint32_t addr, uint8_t value);
VORTA_API int VORTA_WriteU8_64(uint64_t addr, uint8_t value);
VORTA_API int RADAZIRU_WriteU16(uint32_t addr, uint16_t value);
VORTA_API int VORTA_WriteU16_64(uint64_t addr, uint16_t value);
VORTA_API int RADAZIRU_WriteU32(uint32_t addr, uint32_t value);
VORTA_API int VORTA_WriteU32_64(uint64_t addr, uint32_t value);
VORTA_API int RADAZIRU_WriteU64(uint32_t addr, uint64_t value);
VORTA_API int VORTA_WriteU64_64(uint64_t addr, uint64_t value);
VORTA_API int VORTA_WriteMemZonedEx(uint32_t addr, uint32_t numBytes, const void *data, uint32_t accessWidth,
                                    const char *zone);
VORTA_API int VORTA_WriteMemZonedEx_64(uint64_t addr, uint32_t numBytes, const void *data,
                                       uint32_t accessWidth, const char *zone);
VORTA_API int VORTA_WriteZonedU16(uint32_t addr, uint16_t value, const char *zone);
VORTA_API int VORTA_WriteZonedU16_64(uint64_t addr, uint16_t value, const char *zone);
VORTA_API int VORTA_WriteZonedU32(uint32_t addr, uint32_t value, const char *zone);
VORTA_API int VORTA_WriteZonedU32_64(uint64_t addr, uint32_t value, const char *zone);

VORTA_API int RADAZIRU_BeginDownload(uint32_t flags);
VORTA_API int RADAZIRU_EndDownload(void);
VORTA_API int VORTA_EraseChip(void);

/* ---- breakpoints, data events, tracepoints -------------------------------------------------- */

VORTA_API void RADAZIRU_EnableSoftBPs(char enable);
VORTA_API int VORTA_SetBPEx_64(uint64_t addr, uint32_t typeFlags);
VORTA_API int RADAZIRU_ClrBPEx(int handle);
VORTA_API int RADAZIRU_FindBP(uint32_t addr);
VORTA_API int VORTA_FindBP_64(uint64_t addr);
VORTA_API int RADAZIRU_GetBPInfoEx(int index, VORTA_BP_INFO *info);
VORTA_API int RADAZIRU_SetDataEvent(VORTA_DATA_EVENT *event, uint32_t *handle);
VORTA_API int RADAZIRU_ClrDataEvent(uint32_t handle);
VORTA_API int RADAZIRU_GetWPInfoEx(int index, VORTA_WP_INFO *info);
VORTA_API int VORTA_STRACE_Control(uint32_t cmd, void *data);

/* ---- streams and clock ---------------------------------------------------------------------- */

VORTA_API int RADAZIRU_SWO_Control(uint32_t cmd, void *data);
VORTA_API int RADAZIRU_SWO_EnableTarget(uint32_t cpuHz, uint32_t swoHz, int mode, uint32_t portMask);
VORTA_API int RADAZIRU_SWO_DisableTarget(uint32_t portMask);
VORTA_API int RADAZIRU_SWO_ReadStimulus(int port, uint8_t *data, uint32_t numBytes);
VORTA_API int RADAZIRU_SWO_GetCompatibleSpeeds(uint32_t cpuHz, uint32_t maxSwoHz, uint32_t *speeds,
                                               uint32_t numEntries);
VORTA_API int VORTA_STRACE_Config(const char *config);
VORTA_API int VORTA_STRACE_Start(void);
VORTA_API int VORTA_STRACE_Stop(void);
VORTA_API int VORTA_STRACE_Read(uint32_t *pcs, uint32_t numItems);
VORTA_API int VORTA_STRACE_ReadEx(uint32_t *pcs, uint32_t numItems, VORTA_STRACE_TIMESTAMP_INFO *timestamps,
                                  int *numTimestamps, uint32_t flags);
VORTA_API int VORTA_STRACE_GetInstStats(void *items, uint32_t startAddr, uint32_t numItems, uint32_t itemSize,
                                        uint32_t type);
VORTA_API int VORTA_STRACE_GetReadInfo(VORTA_STRACE_READ_INFO *info);
VORTA_API int VORTA_QLTERMINAL_Control(uint32_t cmd, void *data);
VORTA_API int VORTA_QLTERMINAL_Read(uint32_t bufferIndex, char *data, uint32_t numBytes);
VORTA_API int VORTA_QLTERMINAL_Write(uint32_t bufferIndex, const char *data, uint32_t numBytes);
VORTA_API int VORTA_HSS_Start(VORTA_HSS_MEM_BLOCK_DESC *blocks, int numBlocks, int periodUs, int flags);
VORTA_API int VORTA_HSS_Stop(void);
VORTA_API int VORTA_HSS_Read(void *buffer, uint32_t size);
VORTA_API int VORTA_POWERTRACE_Control(uint32_t cmd, void *in, void *out);
VORTA_API int VORTA_POWERTRACE_Read(uint64_t *samples, uint32_t numSamples);
VORTA_API int RADAZIRU_MeasureCPUSpeedEx(uint32_t ramAddr, int preserveMem, int allowFail);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- layout checks: the offsets the debugger reads ------------------------------------------ */

#ifdef __cplusplus
#define VORTA_STATIC_ASSERT static_assert
#else
#define VORTA_STATIC_ASSERT _Static_assert
#endif

VORTA_STATIC_ASSERT(sizeof(void *) == 8, "the records assume 8-byte pointers");
VORTA_STATIC_ASSERT(sizeof(RADAZIRU_DEVICE_INFO) == 2400, "device info size");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, sName) == 8, "device name");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, RamStart) == 24, "RAM start");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, RamSize) == 36, "RAM size");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, sManu) == 40, "manufacturer");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, aFlashArea) == 48, "flash areas");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, aRamArea) == 304, "RAM areas");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, Core) == 560, "core id");
VORTA_STATIC_ASSERT(offsetof(RADAZIRU_DEVICE_INFO, aFlashBank) == 568, "flash banks");
VORTA_STATIC_ASSERT(sizeof(VORTA_FLASH_BANK_INFO) == 40, "flash bank record");
VORTA_STATIC_ASSERT(offsetof(VORTA_FLASH_BANK_INFO, paBlockInfo) == 24, "bank block list");
VORTA_STATIC_ASSERT(sizeof(VORTA_FLASH_BLOCK_INFO) == 8, "flash block pair");

VORTA_STATIC_ASSERT(sizeof(EMU_LIST_ENTRY) == 264, "probe list entry size");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, SerialNumber) == 0, "serial number");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, Connection) == 4, "connection");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, USBAddr) == 8, "USB address");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, aIPAddr) == 12, "IPv4 address");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, Port) == 16, "TCP port");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, BackendKind) == 18, "backend kind");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, HWVersion) == 40, "hardware version");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, acProduct) == 50, "product name");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, acNickName) == 82, "nickname");
VORTA_STATIC_ASSERT(offsetof(EMU_LIST_ENTRY, acFWString) == 114, "firmware text");

VORTA_STATIC_ASSERT(sizeof(VORTA_BP_INFO) == 28, "breakpoint info size");
VORTA_STATIC_ASSERT(offsetof(VORTA_BP_INFO, Handle) == 4, "breakpoint handle");
VORTA_STATIC_ASSERT(offsetof(VORTA_BP_INFO, ImplFlags) == 16, "breakpoint implementation");

VORTA_STATIC_ASSERT(sizeof(VORTA_DATA_EVENT) == 28, "data event size");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, Type) == 4, "data event type");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, Addr) == 8, "data event address");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, AddrMask) == 12, "data event address mask");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, Data) == 16, "data event data");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, DataMask) == 20, "data event data mask");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, Access) == 24, "data event access");
VORTA_STATIC_ASSERT(offsetof(VORTA_DATA_EVENT, AccessMask) == 25, "data event access mask");

VORTA_STATIC_ASSERT(sizeof(VORTA_WP_INFO) == 40, "data event info size");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, Handle) == 4, "word 1");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, Addr) == 8, "word 2");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, AddrMask) == 12, "word 3");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, Data) == 16, "word 4");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, DataMask) == 20, "word 5");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, Access) == 24, "word 6");
VORTA_STATIC_ASSERT(offsetof(VORTA_WP_INFO, AccessMask) == 28, "word 7");

VORTA_STATIC_ASSERT(sizeof(VORTA_TRACE_EVENT) == 40, "trace event size");
VORTA_STATIC_ASSERT(offsetof(VORTA_TRACE_EVENT, Type) == 4, "trace event type");
VORTA_STATIC_ASSERT(offsetof(VORTA_TRACE_EVENT, Op) == 5, "trace event operation");
VORTA_STATIC_ASSERT(offsetof(VORTA_TRACE_EVENT, Addr) == 8, "trace event address");

VORTA_STATIC_ASSERT(sizeof(VORTA_HSS_MEM_BLOCK_DESC) == 16, "sampling block size");
VORTA_STATIC_ASSERT(offsetof(VORTA_HSS_MEM_BLOCK_DESC, NumBytes) == 4, "sampling block bytes");
VORTA_STATIC_ASSERT(sizeof(VORTA_POWERTRACE_SETUP) == 24, "power trace setup");
VORTA_STATIC_ASSERT(sizeof(VORTA_POWERTRACE_CAPS) == 12, "power trace capabilities");
VORTA_STATIC_ASSERT(offsetof(VORTA_POWERTRACE_CAPS, ChannelMask) == 4, "power channel mask");
VORTA_STATIC_ASSERT(sizeof(VORTA_STRACE_TIMESTAMP_INFO) == 16, "trace time stamp");
VORTA_STATIC_ASSERT(offsetof(VORTA_STRACE_TIMESTAMP_INFO, InstIndex) == 8, "time stamp index");
VORTA_STATIC_ASSERT(sizeof(VORTA_STRACE_INST_STAT) == 8, "instruction statistics item");
VORTA_STATIC_ASSERT(sizeof(VORTA_STRACE_READ_INFO) == 16, "trace read information");
VORTA_STATIC_ASSERT(sizeof(VORTA_WEBSERVER_INFO) == 16, "web server record");
VORTA_STATIC_ASSERT(offsetof(VORTA_WEBSERVER_INFO, Port) == 12, "web server port");
VORTA_STATIC_ASSERT(sizeof(VORTA_MEM_ZONE_INFO) == 160, "memory zone record");
VORTA_STATIC_ASSERT(offsetof(VORTA_MEM_ZONE_INFO, sDesc) == 128, "zone description");
VORTA_STATIC_ASSERT(offsetof(VORTA_MEM_ZONE_INFO, Flags) == 144, "zone flags");

#endif /* VORTA_API_H */
