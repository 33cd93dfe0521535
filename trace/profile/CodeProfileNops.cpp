/*
 * Finds padding NOPs by stepping through each function and holding the NOPs met in a run. The run
 * is kept when data or the function's end follows, and dropped when a real instruction does.
 */
#include "trace/profile/CodeProfileNops.h"

#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

namespace {

enum NOP_STEP : int
{
    NOP_STEP_NOP,        // a NOP starts here
    NOP_STEP_DATA,       // data inside the function ends the run
    NOP_STEP_UNKNOWN,    // nothing known starts here (inside a longer instruction)
    NOP_STEP_OTHER_INST, // a real instruction
};

NOP_STEP Classify(U64 address)
{
    if (Core::IsDataAddr(address))
        return NOP_STEP_DATA;
    if (!Core::PluginLoaded() || !Core::IsKnownInstStart(address))
        return NOP_STEP_UNKNOWN;
    INST_INFO info = {};
    if (Core::AnalyzeInst(address, &info) == 0 && (info.InstFlags & INST_FLAG_NOP) != 0)
        return NOP_STEP_NOP;
    return NOP_STEP_OTHER_INST;
}

} // namespace

QList<U64> CodeProfile_FindTrailingNOPs()
{
    QList<U64> result;
    // A reported alignment of 0 becomes 2, which keeps the modulo and the loop step below valid.
    const U64 step = Core::GetInstAlign() ? Core::GetInstAlign() : 2;
    for (ELF_SYM_HANDLE handle : ELF_GetFunctions()) {
        const CAddrRange range = ELF_GetSymAddrRange(handle);
        if (range.start == ~U64(0))
            continue;
        const U64 end = range.End();
        QList<U64> run;
        for (U64 cursor = range.start - range.start % step; cursor < end; cursor += step) {
            switch (Classify(cursor)) {
            case NOP_STEP_NOP:
                run.append(cursor);
                break;
            case NOP_STEP_DATA:
                result.append(run);
                run.clear();
                break;
            // The run survives: with a step of 2, the second half of a 4-byte NOP lands here and
            // must not break the sequence.
            case NOP_STEP_UNKNOWN:
                break;
            case NOP_STEP_OTHER_INST:
                run.clear();
                break;
            }
            // Stops before the addition would wrap past the top of the address space and restart
            // at low addresses.
            if (cursor > ~U64(0) - step)
                break;
        }
        result.append(run);
    }
    return result;
}
