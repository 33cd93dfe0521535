/*
 * Answers the device's question whether a conditional breakpoint halts, and runs a breakpoint's
 * extra actions. For the question, the record is looked up, the evaluation scope is moved to the
 * address, Breakpoint_Judge decides, and the verdict returns to the device packed into one
 * deferred value. The scope hook is shared by all judges.
 */
#include "views/breakpoints/BreakpointJudge.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "gui/Colors.h"
#include "gui/MessageBoxes.h"
#include "program/model/queries/ScopeQueries.h"
#include "views/breakpoints/BreakpointRecord.h"
#include "views/breakpoints/CallStack.h"

namespace {

// The call tag of script calls made for breakpoints.
constexpr int kScriptCallTag = 0;

// Sets the symbol scope and drops cached target data before it reads registers, then replaces the
// call stack with a single frame at pc, without unwinding the callers.
void ScopeFromRegisters(U64 pc)
{
    ELF_SetScopeAddr(pc);
    TargetCaches_InvalidateAll();
    CCallFrame frame(pc);
    const U32 count = Core::GetStaticInfo().RegCount;
    for (U32 reg = 0; reg < count; ++reg) {
        const int probeIndex = Core::GetProbeRegIndex(reg);
        U64 value = 0;
        // A register without a probe index, or one that cannot be read, is left unset in the
        // frame.
        if (probeIndex >= 0 && CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), &value) >= 0)
            frame.SetRegValue(reg, value);
    }
    CCallStack::GetInstance()->SetFrames({frame}, 0);
}

BREAKPOINT_SCOPE_HOOK g_ScopeHook = ScopeFromRegisters;

} // namespace

CBreakpointJudge::CBreakpointJudge(IBreakpointRecords &records) : m_Records(records) {}

void CBreakpointJudge::SetScopeHook(BREAKPOINT_SCOPE_HOOK hook)
{
    g_ScopeHook = hook ? hook : ScopeFromRegisters;
}

void CBreakpointJudge::OnDeviceEvalBPCondition(U64 addr)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    // An address without a record keeps this value, so the target halts there.
    BP_VERDICT verdict = BP_VERDICT_HALT;
    if (CBreakpoint *record = m_Records.FindRecord(addr)) {
        // Hit count and scope must both be up to date before the record is judged.
        record->HitCount = device->GetBreakpointLists().BpListGetEntry(addr).HitCount;
        g_ScopeHook(addr);
        verdict = Breakpoint_Judge(*record);
    }
    // Bit 0 of the address is cleared to carry the verdict: 0x08000100 is sent as 0x08000101 for a
    // halt and unchanged otherwise.
    device->SetDeferred(DEFERRED_BP_CONDITION, (addr & ~1ull) | (verdict == BP_VERDICT_HALT ? 1 : 0));
}

// The three actions are independent: a failed or skipped script does not hold back the messages.
void Breakpoint_RunExtraActions(const CBreakpoint &record)
{
    // The function comes from the user file beside the project: every call is logged.
    if (!record.ScriptCallback.isEmpty() && ProjScript_IsClosing()) {
        LOG_Warning(QStringLiteral("Not executing script function: ") + record.ScriptCallback +
                    QStringLiteral(". Project is about to close"));
    } else if (!record.ScriptCallback.isEmpty()) {
        LOG_Info(QStringLiteral("Executing script function: ") + record.ScriptCallback);
        const int status = ProjScript_CallFunc(record.ScriptCallback, kScriptCallTag);
        if (status != PROJSCRIPT_OK)
            LOG_Warning(QStringLiteral("Breakpoint script function %1 failed (%2)")
                            .arg(record.ScriptCallback)
                            .arg(status));
    }
    if (!record.ConsoleMsg.isEmpty())
        CConsoleWindow::Print(record.ConsoleMsg, GUI_GetColor(COLOR_LOGGING_SCRIPT));
    // Shown as plain text, so markup characters in the message appear literally.
    if (!record.PopupMsg.isEmpty())
        GUI_ShowMessageBox(QStringLiteral("Breakpoint"), record.PopupMsg, 0, QString(), QDialogButtonBox::Ok,
                           nullptr, Qt::PlainText);
}
