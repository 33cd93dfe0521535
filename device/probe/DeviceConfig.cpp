/*
 * Keeps the probe settings in two static blocks built by one function: constant defaults and a
 * live block that callers change in place. Pointers to the live block, whole or by setting id,
 * share its storage, so a write through one shows through the others. A reset replaces the
 * contents but not the address, so pointers taken earlier then read the defaults.
 */
#include "device/probe/DeviceConfig.h"

#include <cstddef>

namespace {

DEV_CONFIG MakeDefaults()
{
    // Value-initialised, so settings not assigned below start at zero and the texts start empty.
    DEV_CONFIG config{};
    config.DeviceIndex = -1;
    config.HostIF = 1;
    config.Speed = 4000000;
    config.Param13 = 6;
    config.QLTControlBlock = static_cast<U64>(-1);
    config.SemihostBPAddr = static_cast<U64>(-1);
    // The probe of the IP interface defaults to this machine, never to a host elsewhere.
    const char host[] = "127.0.0.1";
    // sizeof counts the terminator: 10 bytes for the 9 characters.
    for (size_t i = 0; i < sizeof(host); i++)
        config.HostName[i] = host[i];
    return config;
}

const DEV_CONFIG s_Defaults = MakeDefaults();
DEV_CONFIG s_Config = MakeDefaults();

} // namespace

const DEV_CONFIG &DevConfig_GetDefaults()
{
    return s_Defaults;
}

DEV_CONFIG *DevConfig_Get()
{
    return &s_Config;
}

void DevConfig_Reset()
{
    s_Config = s_Defaults;
}

void *DevConfig_GetParamPtr(int id)
{
    DEV_CONFIG &c = s_Config;
    switch (id) {
    case DEV_CONFIG_CORE_INDEX:
        return &c.CoreIndex;
    case DEV_CONFIG_USB_SERIAL_NO:
        return &c.USBSerialNo;
    case DEV_CONFIG_USE_SERIAL_NO:
        return &c.UseSerialNo;
    case DEV_CONFIG_HOST_IF:
        return &c.HostIF;
    case DEV_CONFIG_TARGET_IF:
        return &c.TargetIF;
    case DEV_CONFIG_SPEED:
        return &c.Speed;
    case DEV_CONFIG_USE_MAX_SPEED:
        return &c.UseMaxSpeed;
    case DEV_CONFIG_USE_ADAPTIVE:
        return &c.UseAdaptive;
    case DEV_CONFIG_ENDIAN:
        return &c.Endian;
    case DEV_CONFIG_DR_PRE:
        return &c.DRPre;
    case DEV_CONFIG_IR_PRE:
        return &c.IRPre;
    case DEV_CONFIG_MULTIPLE_TARGETS:
        return &c.MultipleTargets;
    case DEV_CONFIG_RESERVED_13:
        return &c.Param13;
    case DEV_CONFIG_QLT_CONTROL_BLOCK:
        return &c.QLTControlBlock;
    case DEV_CONFIG_QLT_RANGE_COUNT:
        return &c.QLTRangeCount;
    case DEV_CONFIG_SUPPRESS_MESSAGES:
        return &c.SuppressMessages;
    case DEV_CONFIG_SEMIHOST_BP_ADDR:
        return &c.SemihostBPAddr;
    // From here the ids name arrays, so the result points at the first element.
    case DEV_CONFIG_HOST_NAME:
        return c.HostName;
    case DEV_CONFIG_DEVICE_NAME:
        return c.DeviceName;
    case DEV_CONFIG_SCRIPT_FILE:
        return c.ScriptFile;
    case DEV_CONFIG_LOG_FILE:
        return c.LogFile;
    case DEV_CONFIG_QLT_RANGES:
        return c.QLTRanges;
    // Id 0 lands here too and gets DeviceIndex, the block's first member; the result is never
    // null.
    default:
        return &c;
    }
}
