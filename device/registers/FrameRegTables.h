#pragma once

// The register tables of call frames that the unwinder and the core plug-in fill: one table
// per frame in the two frame register sets of the plug-in host, and any register set laid out
// alike. Values are 8 bytes wide; a status byte and an unwind rule go with every register.
// Used by the call stack on the GUI thread and by the plug-in while it unwinds; callers
// serialise, as for the sets themselves.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

// One register's value as SetFrameReg takes it: up to 8 value bytes, then the status.
struct CORE_FRAME_REG_VALUE
{
    U8 Bytes[8];
    U8 Status;
};

namespace Core {

// Results of the frame-table functions.
enum : int
{
    FRAME_REGS_DONE = 0,
    FRAME_REGS_INVALID = -1, // no such set, frame or register, or an empty table
};

// The table of a frame of set 0 or 1 is ready for use (the sets hold every table from their
// allocation on): FRAME_REGS_DONE, or FRAME_REGS_INVALID for a set or frame out of range.
int AllocFrameRegs(int set, U32 frame);
// Every value 0 and every status unknown; the table takes the frame's number.
int ResetFrameRegs(int set, U32 frame);
// One register's value (the slot zeroed, then the 8 bytes) and status.
int SetFrameReg(int set, U32 frame, U32 reg, const CORE_FRAME_REG_VALUE &value);
// Copies `count` frame tables: per frame the registers both tables have, their statuses and
// unwind rules, the values (at the narrower width when the widths differ), the frame's
// number and values. FRAME_REGS_INVALID when a table on either side is empty.
int CopyFrameRegs(U32 count, CORE_REG_SET *destination, const CORE_REG_SET *source);
// Every value 0, every status invalid, every unwind rule empty.
int ClearRegSet(CORE_REG_SET *set);

} // namespace Core
