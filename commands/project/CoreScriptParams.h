#pragma once

#include "foundation/Types.h"

#include <cstddef>

// The start-up choices of a new project that the core support plug-in turns into the bodies of
// the project's reset and download handlers: how the PC and the stack pointer are set after a
// download and reset. Filled zeroed by the new-project wizard, handed through unchanged to the
// plug-in's template-body service, so its layout is fixed.
enum CORE_SCRIPT_REG_INIT_MODES : I32
{
    CORE_SCRIPT_REG_DO_NOT_SET = 0,
    CORE_SCRIPT_REG_ELF_ENTRY_POINT = 1, // PC only
    CORE_SCRIPT_REG_FROM_VECTOR_TABLE = 2,
    CORE_SCRIPT_REG_READ_FROM_LOCATION = 3,
    CORE_SCRIPT_REG_SET_TO_LOCATION = 4,
};

constexpr int CORE_SCRIPT_LOCATION_SIZE = 512; // bytes of a location text, its terminating 0 included

struct CORE_SCRIPT_FUNC_PARAS
{
    I32 PcMode;                                 // CORE_SCRIPT_REG_INIT_MODES
    I32 SpMode;                                 // likewise, never CORE_SCRIPT_REG_ELF_ENTRY_POINT
    char PcLocation[CORE_SCRIPT_LOCATION_SIZE]; // for modes 3 and 4: ASCII, NUL-terminated
    char SpLocation[CORE_SCRIPT_LOCATION_SIZE];
};

static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, PcMode) == 0, "CORE_SCRIPT_FUNC_PARAS.PcMode");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, SpMode) == 4, "CORE_SCRIPT_FUNC_PARAS.SpMode");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, PcLocation) == 8, "CORE_SCRIPT_FUNC_PARAS.PcLocation");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, SpLocation) == 520, "CORE_SCRIPT_FUNC_PARAS.SpLocation");
static_assert(sizeof(CORE_SCRIPT_FUNC_PARAS) == 1032, "CORE_SCRIPT_FUNC_PARAS size");
