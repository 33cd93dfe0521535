#pragma once

#include "foundation/Types.h"

#include <string>
#include <vector>

// What the device knows about the connected probe and target, and the seams through which
// the breakpoint lists and the core support plug-in take part in halt handling. The records
// are written on the device thread; other threads read the published copies through the
// device's getters.

enum : int
{
    HW_CAPABILITY_COUNT = 7,
    HW_CAP_BMA = 0,
    HW_CAP_SWO = 1,
    HW_CAP_STREAMING_TRACE = 2,
    HW_CAP_POWER_TRACE = 3,
    HW_CAP_TRACE_ETM = 4,
    HW_CAP_TRACE_ETB = 5,
    HW_CAP_TRACE_OTHER = 6,

    DEVICE_MAX_MEM_ZONES = 16,
    DEVICE_MEM_ZONE_NAME_SIZE = 128,
    DEVICE_CORE_NAME_SIZE = 32,
    DEVICE_FIRMWARE_SIZE = 256,
    DEVICE_URL_SIZE = 2048,
    DEVICE_LIB_PATH_SIZE = 2048,
    DEVICE_SETTINGS_XML_SIZE = 2048,
    DEVICE_MAX_SUPPORTED_CORES = 1024,
    DEVICE_COMMAND_SIZE = 1024,
    DEVICE_DEFAULT_WEBSERVER_PORT = 19080,

    // Step types of a running source step or run-to.
    STEP_TYPE_NONE = 0,
    STEP_TYPE_RUN_TO = 11,

    // The instruction-trace error texts (DEVICE_ERR_MSGS).
    DEVICE_ERR_SWO = 0,
    DEVICE_ERR_SIMPLE_TRACE = 1,
    DEVICE_ERR_STREAMING_TRACE = 2,
    DEVICE_ERR_QLT = 3, // why the last start of the terminal channels failed
    DEVICE_ERR_COUNT = 4,
};

// Results of CDevice::StartQLT.
enum QLT_START_RESULTS : int
{
    QLT_START_OK = 0,
    QLT_START_FAILED = -1,
    // The program has not set up its control block (yet): a later start may succeed.
    QLT_START_NO_CONTROL_BLOCK = -2,
};

// Values of the breakpoint-list states the halt handling asks about.
enum BP_STATES : int
{
    BP_STATE_OFF = 0,
    BP_STATE_ON = 1,
    BP_STATE_DISABLED = 2,
    BP_STATE_ON_HIDDEN = 3,
    BP_STATE_MIXED = 4,
    BP_STATE_UNKNOWN = 5,
};

struct DEVICE_ADDR_AREA
{
    U32 Address;
    U32 Size;
};

// The probe library's core-family codes (the top byte of a core id) of the Cortex-M cores.
enum DEVICE_CORTEX_M_FAMILIES : int
{
    CORE_FAMILY_CM0 = 1,
    CORE_FAMILY_CM3 = 3,
    CORE_FAMILY_CM4 = 6,
    CORE_FAMILY_CM_V8M = 14,
};

inline bool Device_IsCortexMFamily(int family)
{
    return family == CORE_FAMILY_CM0 || family == CORE_FAMILY_CM3 || family == CORE_FAMILY_CM4 ||
           family == CORE_FAMILY_CM_V8M;
}

// The selected device as the probe library describes it.
struct DEVICE_TARGET_INFO
{
    char CoreName[DEVICE_CORE_NAME_SIZE] = {};
    U32 CoreId = 0;
    int CoreFamily = 0;
    U32 RamStart = 0xFFFFFFFFu; // unknown
    std::vector<DEVICE_ADDR_AREA> FlashAreas;
    std::vector<DEVICE_ADDR_AREA> RamAreas;
    char MemZones[DEVICE_MAX_MEM_ZONES][DEVICE_MEM_ZONE_NAME_SIZE] = {};
    int MemZoneCount = 0;
    std::vector<U32> SupportedCores;
};

// The probe library and the probe.
struct DEVICE_PROBE_INFO
{
    int LibraryVersion = 0;
    std::string LibraryPath; // empty when it cannot be told
    int SerialNo = 0;
    int DeviceCount = 0;
    char Firmware[DEVICE_FIRMWARE_SIZE] = {};
    char WebServerURL[DEVICE_URL_SIZE] = {};
    // Extension functions: null when the library does not offer them.
    int (*GetEndianness)() = nullptr;
    int (*GetBMACapability)() = nullptr;
    int (*GetWebServerInfo)(void *record) = nullptr;
};

// The execution state: PC and SP with their statuses (0 valid, 1 to be read / not readable,
// 3 unknown), the PC of the last stop, and where the PC lies in the program.
struct DEVICE_EXEC_STATE
{
    U64 PC = 0;
    U8 PCStatus = 3;
    U64 SP = 0;
    U8 SPStatus = 3;
    U64 LastStopPC = 0;
    U8 LastStopPCStatus = 3;
    int SrcFileIndex = -1;
    int SrcLine = 0;
    U64 Function = 0; // program-model symbol handle; 0 none
    U64 FunctionStart = static_cast<U64>(-1);
    U64 FunctionEnd = static_cast<U64>(-1);
};

// The breakpoint lists as halt handling and run-to use them. The lists themselves live
// elsewhere; without them every address has no entry and run-to cannot set its breakpoint.
class CDeviceBreakpoints
{
public:
    virtual ~CDeviceBreakpoints() = default;
    // BP_STATES of the list entry at the address; BP_STATE_OFF when there is none.
    virtual int GetStateAt(U64 address) = 0;
    virtual bool HasConditionAt(U64 address) = 0;
    virtual void CountHitAt(U64 address) = 0;
    // The address is in the run-to address list (an enabled user breakpoint borrowed by a run-to).
    virtual bool IsRunToAddress(U64 address) = 0;
    // Removes every hidden breakpoint (and gives borrowed ones their state back): 0 or -1.
    virtual int ClearAllHidden() = 0;
    // Sets the stop breakpoint of a run-to by the list's rules: 0 set (or one stands there
    // already), -1 refused by the probe.
    virtual int SetRunToBreakpoint(U64 address, int bpType) = 0;
    // Sets the semihosting breakpoint before a resume, when one is configured.
    virtual void SetSemihostingBP() {}
};

// The program model's answers about an address (line and function), while it is not built.
struct DEVICE_PROGRAM_LOCATION
{
    int SrcFileIndex = 0;
    int SrcLine = 0;
    U64 Function = 0;
    U64 FunctionStart = static_cast<U64>(-1);
    U64 FunctionSize = 0;
};
typedef bool (*DEVICE_PROGRAM_LOCATION_QUERY)(U64 address, DEVICE_PROGRAM_LOCATION *out);
