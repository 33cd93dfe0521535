#pragma once

#include "device/common/DeviceTypes.h"
#include "foundation/Types.h"

// The device's settings block, addressed by DEV_CONFIG_PARAMS id. One block lives for the
// whole process, so the system variables that point into it never dangle.

struct DEV_QLT_RANGE
{
    U64 Address;
    U64 Size;
};

enum : int
{
    DEV_CONFIG_TEXT_SIZE = 256,
    DEV_CONFIG_PATH_SIZE = 2048,
    DEV_CONFIG_MAX_QLT_RANGES = 99,
};

struct DEV_CONFIG
{
    int DeviceIndex;                                    // 0: -1 none
    int CoreIndex;                                      // 1
    U32 USBSerialNo;                                    // 2
    int UseSerialNo;                                    // 3
    int HostIF;                                         // 4: 1 USB, 2 IP
    int TargetIF;                                       // 5: JTAG 0, SWD 1, FINE 3, cJTAG 7
    int Speed;                                          // 6: Hz; 0 automatic, 0xFFFF adaptive
    int UseMaxSpeed;                                    // 7
    int UseAdaptive;                                    // 8
    int Endian;                                         // 9: 0 little, 1 big
    int DRPre;                                          // 10
    int IRPre;                                          // 11
    int MultipleTargets;                                // 12
    int Param13;                                        // 13: stored and reported only
    U64 QLTControlBlock;                                // 14: -1 = let the probe library search
    int QLTRangeCount;                                  // 15
    int SuppressMessages;                               // 16: read and written atomically (std::atomic_ref)
    U64 SemihostBPAddr;                                 // 17: -1 none
    char HostName[DEV_CONFIG_TEXT_SIZE];                // 18
    char DeviceName[DEV_CONFIG_TEXT_SIZE];              // 19
    char ScriptFile[DEV_CONFIG_PATH_SIZE];              // 20
    char LogFile[DEV_CONFIG_PATH_SIZE];                 // 21
    DEV_QLT_RANGE QLTRanges[DEV_CONFIG_MAX_QLT_RANGES]; // 22
};

const DEV_CONFIG &DevConfig_GetDefaults();
// The process-wide block.
DEV_CONFIG *DevConfig_Get();
// Copies the defaults into the process-wide block.
void DevConfig_Reset();
// Storage of setting `id` (1..22); the start of the block for any other id.
void *DevConfig_GetParamPtr(int id);
