// Stepping by machine instruction and by source line: single probe steps, each followed by a
// look at where the PC went, and runs to hidden breakpoints where single-stepping a whole
// line would be slow. The decisions rest on the program model's line table (one rule gives
// an address its line, as gdb reads the table) and function ranges, and on the core
// plug-in's instruction analysis.

#include "device/runcontrol/Stepping.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/Probe.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/StrPrintf.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <algorithm>
#include <thread>

namespace {

constexpr U16 TAG_INLINED_SUBROUTINE = 0x1D;
constexpr U64 NO_ADDRESS = static_cast<U64>(-1);

void ShowStatusText(U32 msgId)
{
    char text[128];
    NotifySetStatusMsg(Msg_GetText(static_cast<I32>(msgId), text, sizeof(text)));
}

void LogCount(const char *format, U32 count)
{
    char text[96];
    Str_snprintf(text, sizeof(text), format, static_cast<int>(count));
    CDevice::LogDebugMsg(text);
}

// The line of an address: the first location the model's rule gives it.
CSrcLoc LineAt(U64 address)
{
    return address == NO_ADDRESS ? CSrcLoc() : ELF_GetFirstSrcLocAtAddr(address);
}

bool SameLine(const CSrcLoc &a, const CSrcLoc &b)
{
    return a.FileNo == b.FileNo && a.Line == b.Line;
}

// The function holding an address (the outermost one, never an inlined instance); 0 none.
U64 FunctionAt(U64 address)
{
    return address == NO_ADDRESS ? 0 : ELF_GetFuncAtAddr(address, true);
}

bool InsideInlinedInstance(U64 address)
{
    const ELF_SYM_HANDLE deepest = ELF_GetFuncAtAddr(address, false);
    return deepest && ELFAPI_GetSymTag(deepest) == TAG_INLINED_SUBROUTINE;
}

bool FunctionHasLines(U64 function)
{
    return function && ELF_RangeHasSrcLine(ELF_GetSymAddrRange(function));
}

// The step reached another source line: a statement starts at the new PC whose line is not
// the one the step started from (or the step started where there was no line).
bool IsOnNewLine(const CSrcLoc &startLoc, U64 pc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    CSrcLoc loc;
    if (!ELF_FindStatementStartAt(pc, &loc))
        return false;
    return !startLoc.IsValid() || !SameLine(loc, startLoc);
}

U32 InstLengthAt(U64 address)
{
    INST_INFO info;
    return InstAnalysis_AnalyzeInst(address, &info) == 0 ? info.Length : 0;
}

U32 InstFlagsAt(U64 address)
{
    INST_INFO info;
    return InstAnalysis_AnalyzeInst(address, &info) == 0 ? info.InstFlags : 0;
}

bool InHistory(const DEVICE_STEP_CONTEXT &context, U32 count, U64 pc)
{
    const U32 end = std::min<U32>(count, STEP_MAX_SINGLE_STEPS);
    return std::find(context.PCHistory.begin(), context.PCHistory.begin() + end, pc) !=
           context.PCHistory.begin() + end;
}

bool IsStepType(int type)
{
    return type == JT_STEP_INTO || type == JT_STEP_OVER;
}

// Whether a call in [start, end) may enter the function `self` again: a call to its own range,
// or one whose target is not known. A run to the end of such a range could first arrive there
// in the deeper call.
bool RangeMayCallItself(U64 start, U64 end, const CAddrRange &self)
{
    for (U64 address = start; address < end;) {
        INST_INFO info{};
        if (InstAnalysis_AnalyzeInst(address, &info) != 0 || info.Length == 0)
            return true;
        if ((info.InstFlags & INST_FLAG_HOST_IS_INST) && (info.InstFlags & INST_FLAG_CALL)) {
            if (!(info.InstFlags & INST_FLAG_TARGET_KNOWN))
                return true;
            const U64 target = info.Aux & ~U64(1);
            if (self.size && target >= self.start && target < self.End())
                return true;
        }
        address += info.Length;
    }
    return false;
}

} // namespace

// ---- Helpers of the device

bool CDevice::ReadPCAndSP(U64 *pc, U64 *sp)
{
    const int pcIndex = m_PcRegIndex >= 0 ? m_PcRegIndex : CorePCProbeIndex();
    const int spIndex = m_SpRegIndex >= 0 ? m_SpRegIndex : CoreSPProbeIndex();
    CDeviceQuietLog quiet;
    if (!ReadCoreReg(pcIndex, pc))
        return false;
    if (!ReadCoreReg(spIndex, sp))
        *sp = NO_ADDRESS;
    return true;
}

void CDevice::StoreSteppedState(U64 pc, U64 sp)
{
    DEVICE_EXEC_STATE state = GetExecState();
    state.PC = pc;
    state.PCStatus = 0;
    state.SP = sp;
    state.SPStatus = sp == NO_ADDRESS ? 1 : 0;
    state.LastStopPC = pc;
    state.LastStopPCStatus = 0;
    StoreExecState(state);
}

U64 CDevice::GetReturnAddress(U8 *status) const
{
    if (status)
        *status = m_ReturnAddrStatus.load();
    return m_ReturnAddr.load();
}

void CDevice::StoreStepContext()
{
    const DEVICE_EXEC_STATE exec = GetExecState();
    DEVICE_STEP_CONTEXT &context = *m_StepContext;
    context.StartPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    context.StartPCStatus = exec.PCStatus;
    context.StartSP = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    context.StartSPStatus = exec.SPStatus;
    context.StartReturnAddrStatus = m_ReturnAddrStatus.load();
    context.StartReturnAddr = context.StartReturnAddrStatus == 0 ? m_ReturnAddr.load() : NO_ADDRESS;
    context.StartLoc = LineAt(context.StartPC);
    context.StartFunction = FunctionAt(context.StartPC);
    context.ReturnAddrFunction = FunctionAt(context.StartReturnAddr);
    context.DeeperFrameBelowSP = NO_ADDRESS;
    context.Counter = 0;
    context.PCHistory.fill(0);
}

// ---- Between single steps

bool CDevice::StepInterrupted()
{
    // Others may use the probe between two single steps; the target stands still meanwhile.
    // Only a thread that holds no later lock of the order may give this one up, or taking it
    // back could wait for a thread that waits for the later one.
    if (!ELF_ModelMutex.IsHeldByCurrentThread() && !Core::GetApiLock().IsHeldByCurrentThread()) {
        const unsigned levels = m_GlobalLock.ReleaseAllLevels();
        std::this_thread::yield();
        m_GlobalLock.ReacquireLevels(levels);
    }
    if (m_Stop.load())
        return true;
    if (!IsHaltQueued())
        return false;
    LogDebugMsg("Step ended by a halt request");
    return true;
}

// ---- Instruction steps

int CDevice::StepInstBasic()
{
    if (!IsConnected())
        return -1;
    const int code = m_Probe->Step();
    m_ReturnAddr.store(0);
    m_ReturnAddrStatus.store(1);
    m_HaltedSinceTraceRead.store(true);
    // A failed step: a lost connection, or a target that runs without the device knowing.
    if (code != 0)
        TestConnectionLost();
    return code;
}

int CDevice::StepInst()
{
    if (!CheckCanStep())
        return -1;
    if (StepInstBasic() != 0)
        return -1;
    OnStepped();
    m_LastHaltReason.store(JT_STEP_INST);
    return 0;
}

// ---- Step into

int CDevice::StepIntoSimple()
{
    const DEVICE_EXEC_STATE exec = GetExecState();
    DEVICE_STEP_CONTEXT &context = *m_StepContext;
    const U64 startPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    const CSrcLoc startLoc = LineAt(startPC);
    const U64 startFunction = FunctionAt(startPC);
    U64 pc = startPC;
    U64 sp = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    // Entering a function, the step goes on over its prologue to the first line of its body.
    U64 bodyStart = NO_ADDRESS;
    U64 bodyFunction = 0;
    U32 count = 0;
    bool stepped = false;
    while (count < STEP_MAX_SINGLE_STEPS) {
        context.PCHistory[count] = pc;
        if (StepInstBasic() != 0)
            break;
        U64 newPC = 0;
        if (!ReadPCAndSP(&newPC, &sp))
            break;
        count++;
        stepped = true;
        pc = newPC;
        const U64 function = FunctionAt(pc);
        if (bodyStart != NO_ADDRESS && function == bodyFunction && pc != bodyStart &&
            !InHistory(context, count, pc))
            continue;
        if (m_Breakpoints && m_Breakpoints->GetStateAt(pc) == BP_STATE_ON &&
            !SameLine(LineAt(pc), startLoc)) {
            LogDebugMsg("User breakpoint hit");
            break;
        }
        if (InHistory(context, count, pc)) {
            LogDebugMsg("Circular step sequence encountered");
            break;
        }
        if (pc == bodyStart || IsOnNewLine(startLoc, pc)) {
            const CAddrRange range = ELF_GetSymAddrRange(function);
            U64 body = NO_ADDRESS;
            if (bodyStart == NO_ADDRESS && function && function != startFunction && pc == range.start &&
                ELF_FindNextLineStartAddr(pc, &body) == 0 && body > pc && body < range.End()) {
                bodyStart = body;
                bodyFunction = function;
                continue;
            }
            LogDebugMsg("PC is on a new source line");
            break;
        }
        if (!function && startFunction) {
            LogDebugMsg("Unknown function was entered");
            break;
        }
        if (!FunctionHasLines(function)) {
            LogDebugMsg("Function was entered that has no source line info");
            break;
        }
        if (StepInterrupted())
            break;
    }
    LogCount("Stepped %d machine instruction(s)", count);
    if (stepped)
        StoreSteppedState(pc, sp);
    return 0;
}

int CDevice::StepInto()
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Into -------------------------");
    SetSourceStepInProgress(true);
    StepIntoSimple();
    OnStepped();
    SetSourceStepInProgress(false);
    m_LastHaltReason.store(JT_STEP_INTO);
    return 0;
}

// ---- Step over

int CDevice::StepOverSimple(int maxSingleSteps)
{
    DEVICE_STEP_CONTEXT &context = *m_StepContext;
    const DEVICE_EXEC_STATE exec = GetExecState();
    U64 previousPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    U64 pc = previousPC;
    U64 sp = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    U64 returnAddr = NO_ADDRESS;
    int result = STEP_FAILED;
    bool stepped = false;
    while (context.Counter < STEP_MAX_SINGLE_STEPS) {
        context.PCHistory[context.Counter] = previousPC;
        context.Counter++;
        if (StepInstBasic() != 0) {
            result = STEP_FAILED;
            break;
        }
        if (!ReadPCAndSP(&pc, &sp)) {
            result = STEP_FAILED;
            break;
        }
        stepped = true;
        const U64 function = FunctionAt(pc);
        // A call enters a function with the stack where it was or deeper; a return (a leaf
        // function without a frame leaves the stack as it was) does not.
        // A function calling itself enters its own start: that is a call too, as for any other
        // function.
        const bool calledItself = function && function == context.StartFunction &&
                                  (InstFlagsAt(previousPC) & INST_FLAG_CALL) &&
                                  pc == ELF_GetSymAddrRange(function).start;
        const bool entered =
            function &&
            ((function != context.StartFunction && function != context.ReturnAddrFunction) || calledItself) &&
            !(context.StartSP < sp) && !(InstFlagsAt(previousPC) & INST_FLAG_RETURN);
        const bool inlined = InsideInlinedInstance(pc);
        auto callReturn = [&] {
            const U32 length = InstLengthAt(previousPC);
            return length ? previousPC + length : NO_ADDRESS;
        };
        if (m_Breakpoints && m_Breakpoints->GetStateAt(pc) == BP_STATE_ON &&
            !SameLine(LineAt(pc), context.StartLoc)) {
            LogDebugMsg("User breakpoint hit");
            result = STEP_ENDED;
            break;
        }
        if (InHistory(context, context.Counter, pc)) {
            LogDebugMsg("Circular step sequence encountered");
            result = STEP_CIRCULAR;
            break;
        }
        if (entered && !inlined) {
            returnAddr = callReturn();
            LogDebugMsg("Function was entered");
            result = STEP_FUNCTION_ENTERED;
            break;
        }
        if (!entered && !inlined && IsOnNewLine(context.StartLoc, pc)) {
            LogDebugMsg("PC is on a new source line");
            result = STEP_ENDED;
            break;
        }
        if (!function && context.StartFunction) {
            returnAddr = callReturn();
            LogDebugMsg("Unknown function was entered");
            result = STEP_FUNCTION_ENTERED;
            break;
        }
        if (!FunctionHasLines(context.StartFunction)) {
            LogDebugMsg("Function was entered that has no source line info");
            result = STEP_ENDED;
            break;
        }
        if (int(context.Counter) >= maxSingleSteps) {
            LogDebugMsg("Maximum step count reached");
            result = STEP_MAX_REACHED;
            break;
        }
        if (StepInterrupted() || context.Counter > STEP_MAX_SINGLE_STEPS) {
            result = STEP_FAILED;
            break;
        }
        previousPC = pc;
    }
    LogCount("Stepped a total of %d machine instruction(s)", context.Counter);
    if (!stepped)
        return result;
    if (result == STEP_FUNCTION_ENTERED) {
        const U32 alignment = std::max<U32>(CoreInstAlign(), 1);
        m_ReturnAddr.store(returnAddr == NO_ADDRESS ? returnAddr : returnAddr - returnAddr % alignment);
        m_ReturnAddrStatus.store(0);
    }
    StoreSteppedState(pc, sp);
    return result;
}

int CDevice::StepOver(bool storeContext)
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Over -------------------------");
    SetSourceStepInProgress(true);
    if (storeContext)
        StoreStepContext();
    const DEVICE_STEP_CONTEXT &context = *m_StepContext;
    // A run that cannot set its breakpoint leaves the step where single steps brought it.
    auto runTo = [&](U64 address) { return RunToAsStep(JT_STEP_OVER, address, NO_ADDRESS); };

    int result = StepOverSimple(STEP_OVER_TRIAL_STEPS);
    if (result == STEP_MAX_REACHED) {
        // A line without calls that may not come back runs to the next line at once.
        const CSrcLoc next = ELF_GetNextCodeLine(context.StartLoc);
        const U64 nextAddr = next.IsValid() ? ELF_GetSrcLocAddr(next) : NO_ADDRESS;
        if (context.StartPC != NO_ADDRESS && nextAddr != NO_ADDRESS && context.StartPC < nextAddr &&
            FunctionAt(nextAddr) == context.StartFunction &&
            Core::CheckRangeFlags(context.StartPC, nextAddr) &&
            !RangeMayCallItself(context.StartPC, nextAddr, ELF_GetSymAddrRange(context.StartFunction)) &&
            runTo(nextAddr))
            return 1;
        result = StepOverSimple(STEP_MAX_SINGLE_STEPS);
    }
    ShowStatusText(MSG_CPU_HALTED);
    const U64 pc = GetCurrentPC();
    if (result == STEP_FUNCTION_ENTERED) {
        LogDebugMsg("Stepping out");
        U8 status = 1;
        const U64 returnAddr = GetReturnAddress(&status);
        if (returnAddr != pc) {
            if (status != 0 || returnAddr == NO_ADDRESS)
                return StepOut();
            // The call returns to this frame: a deeper call of the same function that returns
            // there first has the stack below where the step began.
            if (RunToAsStep(JT_STEP_OVER, returnAddr, context.StartSP))
                return 1;
        }
    } else if (result == STEP_CIRCULAR && pc != context.StartPC) {
        LogDebugMsg("Stepping out of circular instruction sequence");
        U64 next = NO_ADDRESS;
        if (ELF_FindNextLineStartAddr(pc, &next) == 0 && next - pc <= ELF_NEXT_LINE_SEARCH_LIMIT &&
            FunctionAt(next) == FunctionAt(pc) && runTo(next))
            return 1;
    }
    OnStepped();
    SetSourceStepInProgress(false);
    m_LastHaltReason.store(JT_STEP_OVER);
    return 0;
}

// ---- Step out

int CDevice::StepOutSimple()
{
    const DEVICE_EXEC_STATE exec = GetExecState();
    const U64 startPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    const U64 startSP = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    const CAddrRange range = ELF_GetSymAddrRange(FunctionAt(startPC));
    U64 pc = startPC;
    U64 sp = startSP;
    U32 count = 0;
    for (;;) {
        const U64 previousPC = pc;
        if (StepInstBasic() != 0 || !ReadPCAndSP(&pc, &sp))
            break;
        count++;
        // Returned out of the function the step began in, with the stack no deeper than there
        // (a callee may restore the stack before its own return); without a known function, as
        // soon as the stack is above its start.
        const bool exited = range.size ? (pc < range.start || pc >= range.End()) && startSP != NO_ADDRESS &&
                                             sp >= startSP && (InstFlagsAt(previousPC) & INST_FLAG_RETURN)
                                       : startSP != NO_ADDRESS && sp > startSP;
        if (exited) {
            LogDebugMsg("Function was exited");
            break;
        }
        if (StepInterrupted() || count >= STEP_MAX_SINGLE_STEPS)
            break;
    }
    LogCount("Stepped %d machine instruction(s)", count);
    if (count)
        StoreSteppedState(pc, sp);
    return 0;
}

int CDevice::StepOut()
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Out -------------------------");
    ShowStatusText(MSG_STEPPING_OUT);
    SetSourceStepInProgress(true);
    // The stack where the step began tells the caller's frame from a deeper call.
    StoreStepContext();
    U8 status = 1;
    const U64 returnAddr = GetReturnAddress(&status);
    if (status == 0 && returnAddr != NO_ADDRESS) {
        // The caller's frame lies above this one: a deeper call that returns to the same address
        // has the stack at or below where the step began.
        const U64 startSP = m_StepContext->StartSP;
        if (RunToAsStep(JT_STEP_OUT, returnAddr, startSP != NO_ADDRESS ? startSP + 1 : NO_ADDRESS))
            return 1;
    }
    StepOutSimple();
    OnStepped();
    SetSourceStepInProgress(false);
    m_LastHaltReason.store(JT_STEP_OUT);
    return 0;
}

// ---- A run over a call

int CDevice::RunOverCall(U64 returnAddr)
{
    if (!CheckCanStep())
        return -1;
    StoreStepContext();
    // The call returns to the frame the run began in with the stack where it was; a deeper call
    // of the same function arrives at the address with the stack below it. Without a known SP
    // the first arrival ends the run.
    return RunToAsStep(JT_STEP_INST, returnAddr, m_StepContext->StartSP) ? 1 : -1;
}

bool CDevice::RunToAsStep(int stepType, U64 address, U64 deeperFrameBelowSP)
{
    m_StepContext->DeeperFrameBelowSP = deeperFrameBelowSP;
    m_StepType.store(stepType);
    if (RunTo(address) == 1)
        return true;
    // A run that cannot set its breakpoint leaves the step where it stands.
    m_StepContext->DeeperFrameBelowSP = NO_ADDRESS;
    m_StepType.store(STEP_TYPE_NONE);
    m_StepTarget.store(NO_ADDRESS);
    return false;
}

// ---- The halt at a step's target

void CDevice::CompleteSrcStepFollowingRunTo(U64 pc)
{
    const int stepType = m_StepType.load();
    // An instruction step ends here after a run over a call (RunOverCall).
    if (stepType == JT_STEP_OVER || stepType == JT_STEP_OUT || stepType == JT_STEP_INST) {
        // In a recursive function the return address is first reached by a deeper call of the
        // same function, with the stack below where the step began: the step goes on until the
        // frame it is meant for gets there (the frame it began in for a step over, its caller
        // for a step out), as gdb checks the frame.
        const DEVICE_STEP_CONTEXT &context = *m_StepContext;
        U64 pcNow = NO_ADDRESS;
        U64 sp = NO_ADDRESS;
        if (context.DeeperFrameBelowSP != NO_ADDRESS && ReadPCAndSP(&pcNow, &sp) && sp != NO_ADDRESS &&
            sp < context.DeeperFrameBelowSP) {
            LogDebugMsg("Step target reached in a deeper frame; running on");
            if (m_Breakpoints)
                m_Breakpoints->ClearAllHidden();
            m_StepTarget.store(NO_ADDRESS);
            if (RunTo(pc) == 1)
                return;
        }
        m_StepContext->DeeperFrameBelowSP = NO_ADDRESS;
    }
    if (IsStepType(stepType)) {
        const DEVICE_STEP_CONTEXT &context = *m_StepContext;
        const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(pc);
        const bool sameLine = std::any_of(
            locs.begin(), locs.end(), [&](const CSrcLoc &loc) { return SameLine(loc, context.StartLoc); });
        // The run ended inside the line the step started on (or where there is no line).
        if (locs.isEmpty() || (pc != context.StartPC && sameLine)) {
            LogDebugMsg("Continueing source step after resume/halt cycle");
            if (m_Breakpoints)
                m_Breakpoints->ClearAllHidden();
            m_StepTarget.store(NO_ADDRESS);
            if (StepOver(false) == 1)
                return;
            m_StepType.store(stepType); // the halt is reported as this step
        }
    }
    OnStepped();
    HandleHalt_Step3_SemihostingIRQ(GetCurrentPC(), false);
    SetSourceStepInProgress(false);
    m_StepTarget.store(NO_ADDRESS);
}

// ---- Installation

bool Stepping_ProgramLocation(U64 address, DEVICE_PROGRAM_LOCATION *out)
{
    if (!out || !ELF_ProgramFile)
        return false;
    *out = DEVICE_PROGRAM_LOCATION{};
    const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(address);
    if (!locs.isEmpty()) {
        out->SrcFileIndex = locs.last().FileNo;
        out->SrcLine = locs.last().Line;
    }
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true);
    if (function) {
        const CAddrRange range = ELF_GetSymAddrRange(function);
        out->Function = function;
        out->FunctionStart = range.size ? range.start : NO_ADDRESS;
        out->FunctionSize = range.size;
    }
    return true;
}

void Stepping_Install(CDevice &device)
{
    device.SetProgramLocationQuery(Stepping_ProgramLocation);
    device.SetSourceStepCompletion([](CDevice &d, U64 pc) { d.CompleteSrcStepFollowingRunTo(pc); });
    device.SetJobHandler(JT_STEP_INST, [](CDevice &d, DEVICE_JOB *) { return d.StepInst(); });
    device.SetJobHandler(JT_STEP_INTO, [](CDevice &d, DEVICE_JOB *) { return d.StepInto(); });
    device.SetJobHandler(JT_STEP_OVER, [](CDevice &d, DEVICE_JOB *) { return d.StepOver(true); });
    device.SetJobHandler(JT_STEP_OUT, [](CDevice &d, DEVICE_JOB *) { return d.StepOut(); });
}

void CDevice::InstallStepping()
{
    m_StepContext.reset(new DEVICE_STEP_CONTEXT());
    Stepping_Install(*this);
}

void DEVICE_PART_DELETER::operator()(DEVICE_STEP_CONTEXT *context) const
{
    delete context;
}
