#pragma once

// The values a call passes in registers, as the calling function's debug information describes
// them (DW_TAG_call_site with its parameters, or the GNU forms of DWARF 4): what a callee's
// DW_OP_entry_value refers to once the register has been reused. Takes the program-model lock.

#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

// In the function `caller`, the call that returns to `returnAddress`: the value expression
// (DW_AT_call_value) of its parameter passed in DWARF register `dwarfReg`, as a location to be
// evaluated in the caller's frame. The empty location when the call or that parameter is not
// described.
ELF_SYM_LOC ELF_GetCallSiteParamValue(ELF_SYM_HANDLE caller, U64 returnAddress, U32 dwarfReg);
