#pragma once

#include "foundation/Messages.h"
#include "foundation/Types.h"

// Value sets that travel with device jobs and device events.

// How a connection is made; 3 is used inside the engine only (connect without set-up).
enum CONNECT_MODES : int
{
    CM_DOWNLOAD_RESET = 0,
    CM_ATTACH = 1,
    CM_ATTACH_HALT = 2,
    CM_CONNECT_ONLY = 3,
};

// Reset modes; 3 and 4 are the engine's own (reset before a download, hardware reset only).
enum RESET_MODES : int
{
    RM_RESET_HALT = 0,
    RM_BREAK_AT_SYMBOL = 1,
    RM_RESET_AND_RUN = 2,
    RM_RESET_BEFORE_DOWNLOAD = 3,
    RM_HARDWARE_RESET_ONLY = 4,
};

enum RESUME_MODES : int
{
    GO_USER = 0,
    GO_RUN_TO = 1,
};

// Why the target halted; 6 to 9 are the step job types.
enum HALT_REASONS : int
{
    HALT_REASON_OTHER = 0,
    HALT_REASON_RESET = 1,
    HALT_REASON_USER_BP = 2,
    HALT_REASON_HIDDEN_BP = 3,
    HALT_REASON_RUN_TO = 4,
    HALT_REASON_SEMIHOSTING = 5,
    HALT_REASON_PC_WRITTEN = 10,
};

typedef int DOWNLOAD_MODES;
// The program's download as a step of a session, after the program file was reopened while
// connected, or a file's content alone without session steps.
enum : DOWNLOAD_MODES
{
    DM_SESSION = 0,
    DM_RELOAD = 1,
    DM_DATA = 2,
};

// Ids of the device's settings block.
enum DEV_CONFIG_PARAMS : int
{
    DEV_CONFIG_DEVICE_INDEX = 0,
    DEV_CONFIG_CORE_INDEX = 1,
    DEV_CONFIG_USB_SERIAL_NO = 2,
    DEV_CONFIG_USE_SERIAL_NO = 3,
    DEV_CONFIG_HOST_IF = 4,
    DEV_CONFIG_TARGET_IF = 5,
    DEV_CONFIG_SPEED = 6,
    DEV_CONFIG_USE_MAX_SPEED = 7,
    DEV_CONFIG_USE_ADAPTIVE = 8,
    DEV_CONFIG_ENDIAN = 9,
    DEV_CONFIG_DR_PRE = 10,
    DEV_CONFIG_IR_PRE = 11,
    DEV_CONFIG_MULTIPLE_TARGETS = 12,
    DEV_CONFIG_RESERVED_13 = 13,
    DEV_CONFIG_QLT_CONTROL_BLOCK = 14,
    DEV_CONFIG_QLT_RANGE_COUNT = 15,
    DEV_CONFIG_SUPPRESS_MESSAGES = 16,
    DEV_CONFIG_SEMIHOST_BP_ADDR = 17,
    DEV_CONFIG_HOST_NAME = 18,
    DEV_CONFIG_DEVICE_NAME = 19,
    DEV_CONFIG_SCRIPT_FILE = 20,
    DEV_CONFIG_LOG_FILE = 21,
    DEV_CONFIG_QLT_RANGES = 22,
    DEV_CONFIG_PARAM_COUNT = 23,
};

// Flags of the device's own log lines.
enum : MSG_FLAGS
{
    DEVICE_MSG_DEBUG = 0x1019,
    DEVICE_MSG_INFO = 0x1041,
    DEVICE_MSG_WARNING = 0x101A,
    DEVICE_MSG_ERROR = 0x1044,
    PROBE_MSG_LOG = 0x241,
    PROBE_MSG_WARNING = 0x242,
    PROBE_MSG_ERROR = 0x244,
};

// Records of the breakpoint lists; their layout belongs to the lists' own module.
struct WP;
struct TP;

// What a trace read took its instructions from, as the probe reports it: the collection (everything
// run between two halts at which the trace was read; numbers never repeat, 0 none) and how many of
// its instructions no read had delivered before this one, including any the probe discarded.
struct INST_TRACE_READ_COVERAGE
{
    U64 Collection;
    U64 PendingBefore;
};
