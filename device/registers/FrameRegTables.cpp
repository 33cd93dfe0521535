/*
 * Checks, resets, fills and copies tables of register values, one table per call frame. Three
 * functions name a table by set and frame number and go through FrameTable, which yields null for
 * anything out of range or without storage. CopyFrameRegs and ClearRegSet take tables directly and
 * do their own checks. Nothing is allocated here and no lock is taken.
 */
#include "device/registers/FrameRegTables.h"

#include "device/plugins/CorePluginHost.h"

#include <algorithm>
#include <cstring>

namespace {

CORE_REG_SET *FrameTable(int set, U32 frame)
{
    CORE_REG_SET *frames = Core::GetFrameRegSet(set);
    if (!frames || frame >= Core::GetFrameRegSetDepth())
        return nullptr;
    CORE_REG_SET *table = &frames[frame];
    // A table counts as present only with a size and both arrays, so the callers can write to
    // Values and Status unchecked.
    return table->Count && table->Width && table->Values && table->Status ? table : nullptr;
}

} // namespace

namespace Core {

int AllocFrameRegs(int set, U32 frame)
{
    return FrameTable(set, frame) ? FRAME_REGS_DONE : FRAME_REGS_INVALID;
}

// Unwind rules and FrameVal0 and FrameVal1 stay as they were.
int ResetFrameRegs(int set, U32 frame)
{
    CORE_REG_SET *table = FrameTable(set, frame);
    if (!table)
        return FRAME_REGS_INVALID;
    std::memset(table->Values, 0, size_t(table->Count) * table->Width);
    std::memset(table->Status, CORE_REG_STATUS_UNKNOWN, table->Count);
    table->FrameNo = frame;
    return FRAME_REGS_DONE;
}

int SetFrameReg(int set, U32 frame, U32 reg, const CORE_FRAME_REG_VALUE &value)
{
    CORE_REG_SET *table = FrameTable(set, frame);
    if (!table || reg >= table->Count)
        return FRAME_REGS_INVALID;
    U8 *slot = table->Values + size_t(reg) * table->Width;
    std::memset(slot, 0, table->Width);
    // A table 4 bytes wide takes the first 4 of the 8 bytes; in a wider slot the rest stays 0 from
    // the memset.
    std::memcpy(slot, value.Bytes, std::min<size_t>(table->Width, sizeof(value.Bytes)));
    table->Status[reg] = value.Status;
    return FRAME_REGS_DONE;
}

int CopyFrameRegs(U32 count, CORE_REG_SET *destination, const CORE_REG_SET *source)
{
    if (!destination || !source)
        return FRAME_REGS_INVALID;
    for (U32 frame = 0; frame < count; ++frame) {
        CORE_REG_SET &to = destination[frame];
        const CORE_REG_SET &from = source[frame];
        // Checked frame by frame: when frame 2 is empty, frames 0 and 1 are already copied.
        if (!to.Count || !to.Width || !from.Count || !from.Width || !to.Values || !from.Values)
            return FRAME_REGS_INVALID;
        const U32 registers = std::min(to.Count, from.Count);
        if (to.Status && from.Status)
            std::memcpy(to.Status, from.Status, registers);
        if (to.RegRecords && from.RegRecords)
            std::memcpy(to.RegRecords, from.RegRecords, size_t(registers) * sizeof(CORE_UNWIND_RULE));
        if (size_t(to.Count) * to.Width == size_t(from.Count) * from.Width && to.Width == from.Width) {
            std::memcpy(to.Values, from.Values, size_t(to.Count) * to.Width);
        } else {
            // With 20 registers of 8 bytes here and 16 of 4 bytes in the source, all 160 bytes are
            // zeroed, then 4 bytes go into each of the first 16 slots. Statuses 16 to 19 keep
            // their old contents.
            std::memset(to.Values, 0, size_t(to.Count) * to.Width);
            const U32 width = std::min(to.Width, from.Width);
            for (U32 reg = 0; reg < registers; ++reg)
                std::memcpy(to.Values + size_t(reg) * to.Width, from.Values + size_t(reg) * from.Width,
                            width);
        }
        to.FrameVal0 = from.FrameVal0;
        to.FrameVal1 = from.FrameVal1;
        to.FrameNo = from.FrameNo;
    }
    return FRAME_REGS_DONE;
}

int ClearRegSet(CORE_REG_SET *set)
{
    if (!set)
        return FRAME_REGS_INVALID;
    // Each array is optional here, unlike in FrameTable.
    if (set->Values)
        std::memset(set->Values, 0, size_t(set->Count) * set->Width);
    if (set->Status)
        std::memset(set->Status, CORE_REG_STATUS_INVALID, set->Count);
    if (set->RegRecords)
        std::memset(static_cast<void *>(set->RegRecords), 0, size_t(set->Count) * sizeof(CORE_UNWIND_RULE));
    return FRAME_REGS_DONE;
}

} // namespace Core
