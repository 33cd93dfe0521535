// Stepping by machine instruction and by source line: single probe steps, each followed by a
// look at where the PC went, and runs to hidden breakpoints where single-stepping a whole
// line would be slow. The decisions rest on the program model's line table (one rule gives
// an address its line, as gdb reads the table) and function ranges, and on the core
// plug-in's instruction analysis.

#include "device/stepping/Stepping.h"

#include "device/halt/HaltHandling.h"
#include "device/log/DeviceLog.h"
#include "device/memory/TargetMemory.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/Probe.h"
#include "device/registers/TargetRegisters.h"
#include "device/runcontrol/RunControl.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/StrPrintf.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace {

constexpr U16 TAG_INLINED_SUBROUTINE = 0x1D;
constexpr U64 NO_ADDRESS = static_cast<U64>(-1);

void LogCount(const char *format, U32 count)
{
    char text[96];
    Str_snprintf(text, sizeof(text), format, static_cast<int>(count));
    DeviceLog_Debug(text);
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

bool FunctionHasLines(U64 function)
{
    return function && ELF_RangeHasSrcLine(ELF_GetSymAddrRange(function));
}

U32 InstFlagsAt(U64 address)
{
    INST_INFO info;
    return InstAnalysis_AnalyzeInst(address, &info) == 0 ? info.InstFlags : 0;
}

bool IsStepType(int type)
{
    return type == JT_STEP_INTO || type == JT_STEP_OVER;
}

// How far the row of an address is searched for its bounds.
constexpr U64 STEP_ROW_SEARCH_LIMIT = 256;

bool SameRowLoc(const CSrcLoc &a, const CSrcLoc &b)
{
    return a.FileNo == b.FileNo && a.Line == b.Line && a.Column == b.Column;
}

// Where the code of the line-table row at an address begins and ends, as gdb reads a row's
// range: the addresses around it that the same row location governs, in steps of the core's
// instruction alignment.
void RowRangeAt(U64 pc, U32 alignment, U64 *start, U64 *end)
{
    *start = pc;
    *end = pc == NO_ADDRESS ? pc : pc + alignment;
    if (pc == NO_ADDRESS)
        return;
    const CSrcLoc row = ELF_GetLineRowLocAtAddr(pc);
    const U64 previousLine = ELF_GetPrevLineAddr(pc + 1);
    const U64 nextLine = ELF_GetNextLineAddr(pc);
    while (*start >= alignment && pc - *start < STEP_ROW_SEARCH_LIMIT && *start != previousLine &&
           SameRowLoc(ELF_GetLineRowLocAtAddr(*start - alignment), row))
        *start -= alignment;
    while (*end - pc < STEP_ROW_SEARCH_LIMIT && *end != nextLine &&
           SameRowLoc(ELF_GetLineRowLocAtAddr(*end), row))
        *end += alignment;
}

// Where an address lies in an inlined instance's own address ranges (an empty one aside).
enum INLINED_PLACE : int
{
    INLINED_OUTSIDE = 0,
    INLINED_INSIDE = 1,
    INLINED_ENTRY = 2, // a range starts at the address: the code begins, or begins again, there
    INLINED_NO_RANGES = 3,
};

INLINED_PLACE InlinedPlaceOf(U64 pc, U64 inlined)
{
    constexpr I32 kMaxRanges = 64;
    U64 pairs[2 * kMaxRanges];
    const I32 count = std::min(ELFAPI_GetSymAddrRanges(inlined, kMaxRanges, pairs), kMaxRanges);
    INLINED_PLACE place = count > 0 ? INLINED_OUTSIDE : INLINED_NO_RANGES;
    for (I32 i = 0; i < count; i++) {
        if (pc >= pairs[2 * i] && pc < pairs[2 * i + 1])
            place = pc == pairs[2 * i] ? INLINED_ENTRY : std::max(place, INLINED_INSIDE);
    }
    return place;
}

bool IsInlined(U64 block)
{
    return block && ELFAPI_GetSymTag(block) == TAG_INLINED_SUBROUTINE;
}

// The deepest block that holds the address by its address ranges: an inlined instance only where
// one of its ranges holds the address (the model's lookup may answer with its whole span).
U64 DeepestBlockAt(U64 pc)
{
    const U64 deepest = pc == NO_ADDRESS ? 0 : ELF_GetFuncAtAddr(pc, false);
    return IsInlined(deepest) && InlinedPlaceOf(pc, deepest) == INLINED_OUTSIDE ? FunctionAt(pc) : deepest;
}

// Whether the code of an inlined instance begins, or begins again, at the address.
bool InlinedEntryAt(U64 pc, U64 inlined)
{
    return IsInlined(inlined) && InlinedPlaceOf(pc, inlined) == INLINED_ENTRY;
}

// The call site of an inlined instance: its line in the function that holds it.
bool InlinedCallSite(U64 inlined, U64 holder, CSrcLoc *callSite)
{
    if (!inlined || !holder)
        return false;
    // The instance's own call line names it, as gdb takes it; the rows at the instance's start
    // stand in where it has none (the first row there may be the holder's opening line).
    const CSrcLoc stated = ELF_GetInlineCallSrcLoc(inlined);
    if (stated.IsValid()) {
        *callSite = stated;
        return true;
    }
    CSrcLoc first;
    CSrcLoc last;
    ELF_GetFuncSrcSpan(holder, &first, &last);
    for (const CSrcLoc &loc : ELF_GetSrcLocsAtAddr(ELF_GetSymAddrRange(inlined).start)) {
        if (loc.FileNo == first.FileNo && loc.Line >= first.Line && loc.Line <= last.Line) {
            *callSite = loc;
            return true;
        }
    }
    return false;
}

// Sets the step's range and current line to those at the PC. A step that stopped where an
// inlined call begins stands at the call site, in the function that holds it, as gdb shows that
// stop (`atCallSite`); a breakpoint there stops inside the inlined code.
void SetStepRange(DEVICE_STEP_CONTEXT &context, U64 pc, U32 alignment, bool atCallSite)
{
    context.CurrentLoc = LineAt(pc);
    RowRangeAt(pc, alignment, &context.RangeStart, &context.RangeEnd);
    context.StepBlock = DeepestBlockAt(pc);
    context.AtCallSiteOf = 0;
    const U64 holder = FunctionAt(pc);
    CSrcLoc callSite;
    if (atCallSite && InlinedEntryAt(pc, context.StepBlock) &&
        InlinedCallSite(context.StepBlock, holder, &callSite)) {
        context.AtCallSiteOf = context.StepBlock;
        context.CurrentLoc = callSite;
        context.StepBlock = holder;
    }
}

// Whether a stop of this kind at the first instruction of an inlined call stands at the call
// site, in the caller, as gdb shows it: a step's stop. A breakpoint the user set and a run to an
// address (gdb's `advance` and `until` to a location) stop inside the inlined code, so a step out
// from there leaves the inlined call, not the function holding it.
bool StopStandsAtCallSite(int lastStop)
{
    switch (lastStop) {
    case JT_STEP_INST:
    case JT_STEP_INTO:
    case JT_STEP_OVER:
    case JT_STEP_OUT:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- The part

CStepping::CStepping(IStepHost &host, CRunControl &runControl, CHaltHandling &halt,
                     CTargetRegisters &registers, CTargetMemory &memory, CProbe *probe)
    : m_Host(host), m_RunControl(runControl), m_Halt(halt), m_Registers(registers), m_Memory(memory),
      m_Probe(probe), m_Context(std::make_unique<DEVICE_STEP_CONTEXT>())
{}

U32 CStepping::InstAlignment() const
{
    return std::max<U32>(m_Registers.CoreInstAlign(), 1);
}

bool CStepping::CheckCanStep()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("cannot step. target not connected");
        return false;
    }
    // A run to an address posts its resume as a job of its own: a step taken before that job would
    // start from where the run has not yet left, and the run would then end the step's run.
    if (!m_Host.IsTargetHalted() || m_Host.IsResumeQueued()) {
        DeviceLog_Debug("cannot step. target not halted");
        return false;
    }
    return true;
}

void CStepping::StoreStepContext()
{
    const DEVICE_EXEC_STATE exec = m_RunControl.GetExecState();
    DEVICE_STEP_CONTEXT &context = *m_Context;
    context.StartPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    context.StartPCStatus = exec.PCStatus;
    context.StartSP = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    context.StartSPStatus = exec.SPStatus;
    const U64 returnAddr = m_RunControl.GetReturnAddress(&context.StartReturnAddrStatus);
    context.StartReturnAddr = context.StartReturnAddrStatus == 0 ? returnAddr : NO_ADDRESS;
    context.StartLoc = LineAt(context.StartPC);
    context.StartFunction = FunctionAt(context.StartPC);
    context.ReturnAddrFunction = FunctionAt(context.StartReturnAddr);
    context.DeeperFrameBelowSP = NO_ADDRESS;
    context.Into = false;
    context.OutOfInlined = 0;
    context.InlinedLeft = false;
    const int lastStop = m_Halt.GetLastHaltReason();
    // A step's stop at the start of an inlined call stands at its call site; so does a step out's
    // (gdb stops there in the caller's frame, as after its step) and an instruction step's. A step
    // into that entered the inlined call there stands inside it.
    const bool entered = lastStop == JT_STEP_INTO && context.InlinedEnteredAt == context.StartPC;
    context.InlinedEnteredAt = NO_ADDRESS;
    SetStepRange(context, context.StartPC, InstAlignment(), StopStandsAtCallSite(lastStop) && !entered);
    context.Counter = 0;
    context.PCHistory.fill(0);
}

// ---- Instruction steps

int CStepping::StepInstBasic()
{
    if (!m_Host.IsConnected())
        return -1;
    const int code = m_Probe->Step();
    m_RunControl.SetReturnAddress(0, 1);
    m_Host.NoteHaltedForStreams();
    // A failed step: a lost connection, or a target that runs without the device knowing.
    if (code != 0)
        m_Host.TestConnectionLost();
    return code;
}

int CStepping::StepInst()
{
    if (!CheckCanStep())
        return -1;
    if (StepInstBasic() != 0)
        return -1;
    m_RunControl.OnStepped();
    m_Halt.SetLastHaltReason(JT_STEP_INST);
    return 0;
}

// ---- Source steps
//
// A source step works as gdb's step and next do. The step keeps a range of addresses, the code
// of the line-table row it stands in, and the line it counts as current. Single steps go on
// while the PC stays in the range. Outside it the step looks at the PC: where a statement of
// another line starts, the step ends; elsewhere (the middle of a line, or another row of the
// same line) the range and the current line become the ones at the PC and the step goes on,
// so a return into the middle of a caller's line finishes that line. A call the step takes is
// run over to its return address in the calling frame (step over, and step into a function
// without line information); step into goes on to the callee's first statement after its
// prologue. Step over also goes on through code inlined into the step's function.

namespace {

// Answers of the look at a PC outside the step's range.
enum STEP_LANDING : int
{
    LANDING_GO_ON = 0,       // keep single-stepping
    LANDING_STOP = 1,        // the step ends here
    LANDING_RUN_STARTED = 2, // a run goes on with the step; its halt continues it
};

// Single steps one source step may take before it gives up: a loop on one line (a delay loop
// whose body calls nothing) is stepped through as a whole.
constexpr U32 STEP_SOURCE_MAX_SINGLE_STEPS = 200000;
// Instructions from a callee's entry to its first statement after the prologue.
constexpr U32 STEP_PROLOGUE_MAX_STEPS = 64;
// A single step that reports the PC unchanged (QEMU now and then does so off a breakpoint) is
// taken again this many times before the instruction counts as a branch to itself.
constexpr U32 STEP_UNMOVED_RETRIES = 3;

bool RangeHolds(const CAddrRange &range, U64 address)
{
    return range.size && address >= range.start && address < range.End();
}

} // namespace

bool CStepping::ReadDwarfReg(U32 dwarfReg, U64 *value)
{
    const int coreReg = Core::DwarfRegToCoreReg(dwarfReg);
    const CORE_PLUGIN_API *api = m_Registers.CoreApi();
    if (coreReg < 0 || !api || !api->GetProbeRegIndex)
        return false;
    CDeviceQuietLog quiet;
    return m_Registers.ReadCoreReg(api->GetProbeRegIndex(U32(coreReg)), value);
}

// The innermost frame's caller from the call-frame information at the PC: the return address
// and the CFA, which is the stack pointer the caller has once the call returned. False when the
// information does not describe the frame (an exception entry, code without it) or the return
// address lies outside the program.
bool CStepping::UnwindCallerFrame(U64 *returnAddr, U64 *cfa)
{
    U64 pc = 0;
    U64 sp = 0;
    if (!m_Registers.ReadPCAndSP(&pc, &sp))
        return false;
    // main is the outermost frame of the program, as gdb's backtrace ends there: the start-up
    // code that called it is not returned to.
    const ELF_SYM_HANDLE mainFunction = ELF_FindMainFunc();
    if (mainFunction && FunctionAt(pc) == mainFunction)
        return false;
    const U32 spRow = ELFAPI_GetStackPointerRow();
    const I32 pcRow = ELFAPI_GetProgramCounterRow();
    if (pcRow < 0)
        return false;
    std::vector<ELF_SYM_LOC> rows(std::max<U32>(spRow, U32(pcRow)) + 1, ElfLoc_Empty());
    if (ELF_GetFrameRegTable(pc, U32(rows.size()), rows.data()) < I32(rows.size()))
        return false;
    const ELF_SYM_LOC &cfaRule = rows[spRow];
    if (cfaRule.Count != 1 || cfaRule.Pieces[0].Kind != ELF_LOC_REGISTER_OFFSET)
        return false;
    U64 base = 0;
    if (!ReadDwarfReg(cfaRule.Pieces[0].Register, &base))
        return false;
    const U32 addrSize = Core::GetAddrSize() ? Core::GetAddrSize() : 4;
    const U64 mask = addrSize >= 8 ? ~U64(0) : (U64(1) << (8 * addrSize)) - 1;
    const U64 frameCFA = (base + U64(cfaRule.Pieces[0].Offset)) & mask;
    const ELF_SYM_LOC &raRule = rows[U32(pcRow)];
    if (raRule.Count != 1)
        return false;
    const ELF_SYM_LOC_PIECE &piece = raRule.Pieces[0];
    U64 value = 0;
    switch (piece.Kind) {
    case ELF_LOC_REGISTER:
        if (piece.Register == ELF_REG_SAME_VALUE || piece.Register == ELF_REG_UNDEFINED ||
            !ReadDwarfReg(piece.Register, &value))
            return false;
        break;
    case ELF_LOC_MEM_CFA_OFFSET: {
        U8 bytes[8] = {};
        U8 status[8] = {};
        const U64 where = (frameCFA + U64(piece.Offset)) & mask;
        if (m_Memory.ReadMem(where, addrSize, 0, 0, 0, nullptr, bytes, status) != int(addrSize))
            return false;
        for (U32 i = addrSize; i-- > 0;)
            value = (value << 8) | bytes[i];
        break;
    }
    case ELF_LOC_CFA_OFFSET:
        value = frameCFA + U64(piece.Offset);
        break;
    default:
        return false;
    }
    const U32 alignment = InstAlignment();
    value &= mask;
    value -= value % alignment;
    if (!FunctionAt(value))
        return false;
    *returnAddr = value;
    *cfa = frameCFA;
    return true;
}

// The look at a PC outside the step's range (or where a run of the step ended).
int CStepping::JudgeStepLanding(U64 pc, U64 sp)
{
    DEVICE_STEP_CONTEXT &context = *m_Context;
    if (context.OutOfInlined && !context.InlinedLeft) {
        if (InlinedPlaceOf(pc, context.OutOfInlined) != INLINED_OUTSIDE)
            return LANDING_GO_ON;
        // Out of the inlined code the step goes on as a step over in the function holding it,
        // with no line counted yet, as gdb's finish out of an inlined frame does: it ends at the
        // next statement there (or where an inlined call begins on another line).
        DeviceLog_Debug("Inlined function was exited");
        context.InlinedLeft = true;
        context.StepBlock = FunctionAt(pc);
        context.CurrentLoc = CSrcLoc();
    }
    if (pc >= context.RangeStart && pc < context.RangeEnd && FunctionAt(pc) == FunctionAt(context.RangeStart))
        return LANDING_GO_ON;
    if (!LineAt(pc).IsValid()) {
        // Code without line information (a library function reached by a branch or a return):
        // the step leaves it for its caller, as gdb steps out of such code.
        U64 returnAddr = NO_ADDRESS;
        U64 cfa = NO_ADDRESS;
        if (UnwindCallerFrame(&returnAddr, &cfa) &&
            RunToAsStep(context.Into ? JT_STEP_INTO : JT_STEP_OVER, returnAddr, cfa))
            return LANDING_RUN_STARTED;
        DeviceLog_Debug("Function was entered that has no source line info");
        return LANDING_STOP;
    }
    // Step over goes on through code inlined into the block it steps in; step into stops where
    // an inlined call begins.
    if (context.StepBlock) {
        const ELF_SYM_HANDLE deepest = DeepestBlockAt(pc);
        if (deepest != context.StepBlock && IsInlined(deepest) &&
            RangeHolds(ELF_GetSymAddrRange(context.StepBlock), pc)) {
            // At the start of an inlined call the call site counts: on another line the step
            // ends there, as before any other statement of that line.
            if (InlinedEntryAt(pc, deepest)) {
                CSrcLoc callSite;
                if (context.Into || !InlinedCallSite(deepest, FunctionAt(pc), &callSite) ||
                    !SameLine(callSite, context.CurrentLoc)) {
                    DeviceLog_Debug("PC is on a new source line");
                    return LANDING_STOP;
                }
            }
            if (!context.Into)
                return LANDING_GO_ON;
        }
    }
    CSrcLoc loc;
    bool statement = false;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        statement = ELF_FindStatementStartAt(pc, &loc);
    }
    if (statement && !SameLine(loc, context.CurrentLoc)) {
        DeviceLog_Debug("PC is on a new source line");
        return LANDING_STOP;
    }
    (void)sp;
    const U32 alignment = InstAlignment();
    // The start of a row of another line that starts no statement, in the same function: the
    // step goes on with its range and line (gdb looks for a better place to stop). Elsewhere in
    // a line the step takes that line's range and line.
    U64 rowStart = 0;
    U64 rowEnd = 0;
    RowRangeAt(pc, alignment, &rowStart, &rowEnd);
    const bool sameBlock = DeepestBlockAt(pc) == context.StepBlock;
    const bool rowStartOfOtherLine =
        !statement && rowStart == pc && !SameLine(ELF_GetLineRowLocAtAddr(pc), context.CurrentLoc);
    if (rowStartOfOtherLine && sameBlock) {
        // The range becomes this row's while the line stays the step's: a statement of this line
        // further on still ends the step, as gdb keeps its line over such rows.
        context.RangeStart = rowStart;
        context.RangeEnd = rowEnd;
        return LANDING_GO_ON;
    }
    SetStepRange(context, pc, alignment, false);
    // In the middle of a row the row's own line counts, also where it starts no statement; at
    // such a row's start in another block (out of an inlined call) no line counts yet.
    const CSrcLoc row = ELF_GetLineRowLocAtAddr(pc);
    if (rowStartOfOtherLine)
        context.CurrentLoc = CSrcLoc();
    else if (row.IsValid())
        context.CurrentLoc = row;
    return LANDING_GO_ON;
}

// The step took a call to `pc`; the call returns to `returnAddr` with the stack at `sp`.
int CStepping::FollowCall(U64 pc, U64 sp, U64 returnAddr)
{
    DEVICE_STEP_CONTEXT &context = *m_Context;
    const U64 function = FunctionAt(pc);
    if (context.Into && FunctionHasLines(function)) {
        DeviceLog_Debug("Function was entered");
        const U64 body = ELF_GetFuncBodyStart(function, InstAlignment());
        const CAddrRange range = ELF_GetSymAddrRange(function);
        // Over the prologue: a few instructions, single-stepped.
        for (U32 steps = 0;
             body != NO_ADDRESS && pc != body && RangeHolds(range, pc) && steps < STEP_PROLOGUE_MAX_STEPS;
             steps++) {
            if (StepInstBasic() != 0 || !m_Registers.ReadPCAndSP(&pc, &sp))
                return LANDING_STOP;
        }
        return JudgeStepLanding(pc, sp);
    }
    DeviceLog_Debug("Stepping over the call");
    // The call returns to this frame with the stack where it was; a deeper call of the same
    // function that reaches the address first has the stack below.
    if (returnAddr != NO_ADDRESS && RunToAsStep(context.Into ? JT_STEP_INTO : JT_STEP_OVER, returnAddr, sp))
        return LANDING_RUN_STARTED;
    return LANDING_STOP;
}

// The loop of a source step; `judgeFirst` looks at the current PC before the first single step
// (after a run of the step). 1 when a run goes on with the step, 0 when the step ended.
int CStepping::RunSourceStep(bool judgeFirst)
{
    DEVICE_STEP_CONTEXT &context = *m_Context;
    const int stepType = context.OutOfInlined ? JT_STEP_OUT : context.Into ? JT_STEP_INTO : JT_STEP_OVER;
    U64 pc = 0;
    U64 sp = 0;
    if (!m_Registers.ReadPCAndSP(&pc, &sp)) {
        EndSourceStep(stepType);
        return 0;
    }
    bool judge = judgeFirst;
    U32 unmoved = 0;
    const U32 before = context.Counter;
    for (;;) {
        if (judge) {
            const int landing = JudgeStepLanding(pc, sp);
            if (landing == LANDING_RUN_STARTED)
                return 1;
            if (landing == LANDING_STOP)
                break;
        }
        judge = true;
        if (context.Counter >= STEP_SOURCE_MAX_SINGLE_STEPS) {
            DeviceLog_Debug("Maximum step count reached");
            break;
        }
        if (context.Counter != before && m_Host.StepInterrupted())
            break;
        const U64 previousPC = pc;
        const U64 previousSP = sp;
        context.PCHistory[context.Counter % STEP_MAX_SINGLE_STEPS] = previousPC;
        context.Counter++;
        if (StepInstBasic() != 0 || !m_Registers.ReadPCAndSP(&pc, &sp))
            break;
        if (pc == previousPC) {
            // The probe's step may come back without progress; a branch to itself never moves.
            if (++unmoved < STEP_UNMOVED_RETRIES) {
                judge = false;
                continue;
            }
            DeviceLog_Debug("Circular step sequence encountered");
            break;
        }
        unmoved = 0;
        const bool inRange = pc >= context.RangeStart && pc < context.RangeEnd;
        CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
        if (!inRange && breakpoints && breakpoints->GetStateAt(pc) == BP_STATE_ON &&
            !SameLine(LineAt(pc), context.CurrentLoc)) {
            DeviceLog_Debug("User breakpoint hit");
            break;
        }
        INST_INFO info{};
        const bool analysed = InstAnalysis_AnalyzeInst(previousPC, &info) == 0 && info.Length;
        if (analysed && (info.InstFlags & INST_FLAG_CALL) && pc != previousPC + info.Length) {
            const int landing = FollowCall(pc, previousSP, previousPC + info.Length);
            if (landing == LANDING_RUN_STARTED)
                return 1;
            if (landing == LANDING_STOP)
                break;
            if (!m_Registers.ReadPCAndSP(&pc, &sp))
                break;
            judge = false;
            continue;
        }
        judge = !inRange;
    }
    LogCount("Stepped a total of %d machine instruction(s)", context.Counter);
    EndSourceStep(stepType);
    return 0;
}

void CStepping::EndSourceStep(int stepType)
{
    m_RunControl.OnStepped();
    m_Host.SetSourceStepInProgress(false);
    m_Halt.SetLastHaltReason(stepType);
}

int CStepping::StepIntoSimple()
{
    StoreStepContext();
    DEVICE_STEP_CONTEXT &context = *m_Context;
    context.Into = true;
    if (context.AtCallSiteOf && context.StartPC != NO_ADDRESS) {
        // At the first instruction of an inlined call the step stands at the call site: entering
        // the call takes no instruction, the stop moves into the inlined code where it is, as
        // gdb's step does.
        DeviceLog_Debug("Inlined function was entered");
        context.InlinedEnteredAt = context.StartPC;
        EndSourceStep(JT_STEP_INTO);
        return 0;
    }
    return RunSourceStep(false) == 1 ? 1 : 0;
}

int CStepping::StepInto()
{
    if (!CheckCanStep())
        return -1;
    DeviceLog_Debug("-------------------- Step Into -------------------------");
    m_Host.SetSourceStepInProgress(true);
    return StepIntoSimple();
}

int CStepping::StepOverSimple(int maxSingleSteps)
{
    (void)maxSingleSteps;
    m_Context->Into = false;
    return RunSourceStep(false) == 1 ? STEP_FUNCTION_ENTERED : STEP_ENDED;
}

int CStepping::StepOver(bool storeContext)
{
    if (!CheckCanStep())
        return -1;
    DeviceLog_Debug("-------------------- Step Over -------------------------");
    m_Host.SetSourceStepInProgress(true);
    if (storeContext)
        StoreStepContext();
    m_Context->Into = false;
    return RunSourceStep(!storeContext);
}

// ---- Step out

// Single steps until the function the step began in has returned, at most 1,000 of them: for
// frames the call-frame information does not describe. STEP_MAX_REACHED when the limit ended it,
// else STEP_ENDED (returned, or ended by a halt request or a failed step).
int CStepping::StepOutSimple()
{
    const DEVICE_EXEC_STATE exec = m_RunControl.GetExecState();
    const U64 startPC = exec.PCStatus == 0 ? exec.PC : NO_ADDRESS;
    const U64 startSP = exec.SPStatus == 0 ? exec.SP : NO_ADDRESS;
    const CAddrRange range = ELF_GetSymAddrRange(FunctionAt(startPC));
    U64 pc = startPC;
    U64 sp = startSP;
    U32 count = 0;
    bool exited = false;
    bool limited = false;
    for (;;) {
        const U64 previousPC = pc;
        if (StepInstBasic() != 0 || !m_Registers.ReadPCAndSP(&pc, &sp))
            break;
        count++;
        // Returned out of the function the step began in, with the stack no deeper than there
        // (a callee may restore the stack before its own return); without a known function, as
        // soon as the stack is above its start.
        exited = range.size ? (pc < range.start || pc >= range.End()) && startSP != NO_ADDRESS &&
                                  sp >= startSP && (InstFlagsAt(previousPC) & INST_FLAG_RETURN)
                            : startSP != NO_ADDRESS && sp > startSP;
        if (exited) {
            DeviceLog_Debug("Function was exited");
            break;
        }
        if (m_Host.StepInterrupted())
            break;
        if (count >= STEP_MAX_SINGLE_STEPS) {
            limited = true;
            break;
        }
    }
    LogCount("Stepped %d machine instruction(s)", count);
    if (count)
        m_RunControl.StoreSteppedState(pc, sp);
    return limited ? STEP_MAX_REACHED : STEP_ENDED;
}

int CStepping::StepOut()
{
    if (!CheckCanStep())
        return -1;
    DeviceLog_Debug("-------------------- Step Out -------------------------");
    char statusText[128];
    m_Host.ShowStatusText(Msg_GetText(static_cast<I32>(MSG_STEPPING_OUT), statusText, sizeof(statusText)));
    m_Host.SetSourceStepInProgress(true);
    StoreStepContext();
    if (IsInlined(m_Context->StepBlock)) {
        // An inlined call has no frame to return to: its code is stepped over (calls run over)
        // until the PC leaves it, in the function that holds it.
        m_Context->OutOfInlined = m_Context->StepBlock;
        // No range: every instruction is looked at.
        m_Context->RangeStart = NO_ADDRESS;
        m_Context->RangeEnd = NO_ADDRESS;
        return RunSourceStep(false);
    }
    // The caller's frame from the call-frame information: the run stops at the return address
    // once the stack is back at the caller's level (a deeper call of the same function reaches
    // the address with the stack below).
    U64 returnAddr = NO_ADDRESS;
    U64 cfa = NO_ADDRESS;
    if (UnwindCallerFrame(&returnAddr, &cfa) && RunToAsStep(JT_STEP_OUT, returnAddr, cfa))
        return 1;
    U8 status = 1;
    returnAddr = m_RunControl.GetReturnAddress(&status);
    if (status == 0 && returnAddr != NO_ADDRESS) {
        const U64 startSP = m_Context->StartSP;
        if (RunToAsStep(JT_STEP_OUT, returnAddr, startSP != NO_ADDRESS ? startSP + 1 : NO_ADDRESS))
            return 1;
    }
    const bool limited = StepOutSimple() == STEP_MAX_REACHED;
    m_RunControl.OnStepped();
    m_Host.SetSourceStepInProgress(false);
    m_Halt.SetLastHaltReason(JT_STEP_OUT);
    if (!limited)
        return 0;
    // The frame could not be left within the limit: the step did not finish.
    DeviceLog_Warn("Step out stopped after 1000 instructions");
    m_Host.ShowStatusText("Step out stopped after 1000 instructions");
    return -1;
}

// ---- A run to an address

int CStepping::RunToOrFrameReturn(U64 address)
{
    // The caller is found before the run starts: once the target runs the frame is gone. main
    // has no caller the program returns to, and code the call-frame information does not
    // describe gives none: the run then ends at the address alone.
    U64 returnAddr = NO_ADDRESS;
    U64 callerCFA = NO_ADDRESS;
    const bool hasCaller =
        m_Host.IsConnected() && m_Host.IsTargetHalted() && UnwindCallerFrame(&returnAddr, &callerCFA);
    if (m_RunControl.RunTo(address) != 1)
        return -1;
    // The continue the run posted runs after this job: the second breakpoint is in place before.
    if (hasCaller && returnAddr != address)
        m_RunControl.AddFrameReturnStop(returnAddr, callerCFA);
    return 1;
}

// ---- A run over a call

int CStepping::RunOverCall(U64 returnAddr)
{
    if (!CheckCanStep())
        return -1;
    StoreStepContext();
    // The call returns to the frame the run began in with the stack where it was; a deeper call
    // of the same function arrives at the address with the stack below it. Without a known SP
    // the first arrival ends the run.
    return RunToAsStep(JT_STEP_INST, returnAddr, m_Context->StartSP) ? 1 : -1;
}

// ---- The halt at a step's target

void CStepping::CompleteSrcStepFollowingRunTo(U64 pc)
{
    const int stepType = m_RunControl.GetStepType();
    // An instruction step ends here after a run over a call (RunOverCall).
    if (stepType == JT_STEP_INTO || stepType == JT_STEP_OVER || stepType == JT_STEP_OUT ||
        stepType == JT_STEP_INST) {
        // In a recursive function the return address is first reached by a deeper call of the
        // same function, with the stack below where the step began: the step goes on until the
        // frame it is meant for gets there (the frame it began in for a step over, its caller
        // for a step out), as gdb checks the frame.
        const DEVICE_STEP_CONTEXT &context = *m_Context;
        U64 pcNow = NO_ADDRESS;
        U64 sp = NO_ADDRESS;
        if (context.DeeperFrameBelowSP != NO_ADDRESS && m_Registers.ReadPCAndSP(&pcNow, &sp) &&
            sp != NO_ADDRESS && sp < context.DeeperFrameBelowSP) {
            DeviceLog_Debug("Step target reached in a deeper frame; running on");
            if (CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList())
                breakpoints->ClearAllHidden();
            m_RunControl.SetStepTarget(NO_ADDRESS);
            if (m_RunControl.RunTo(pc) == 1)
                return;
        }
        m_Context->DeeperFrameBelowSP = NO_ADDRESS;
    }
    if (IsStepType(stepType)) {
        // The run of a source step ended: the step goes on from here by its own rules.
        DeviceLog_Debug("Continueing source step after resume/halt cycle");
        if (CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList())
            breakpoints->ClearAllHidden();
        m_RunControl.SetStepTarget(NO_ADDRESS);
        m_RunControl.SetStepType(STEP_TYPE_NONE);
        if (RunSourceStep(true) == 1)
            return;
        // The halt is reported as this step (a step out of an inlined call ran over a call).
        m_RunControl.SetStepType(m_Context->OutOfInlined ? JT_STEP_OUT : stepType);
        m_Halt.HandleHalt_Step3_SemihostingIRQ(m_Host.GetCurrentPC(), false);
        m_RunControl.SetStepTarget(NO_ADDRESS);
        return;
    }
    m_RunControl.OnStepped();
    // The step has ended before its halt is reported: the GUI thread drops a step report that
    // arrives while a source step still counts as running, and it may take the report at once.
    m_Host.SetSourceStepInProgress(false);
    m_Halt.HandleHalt_Step3_SemihostingIRQ(m_Host.GetCurrentPC(), false);
    m_RunControl.SetStepTarget(NO_ADDRESS);
}

// ---- The run of a step

bool CStepping::RunToAsStep(int stepType, U64 address, U64 deeperFrameBelowSP)
{
    m_Context->DeeperFrameBelowSP = deeperFrameBelowSP;
    if (m_RunControl.RunToAsStep(stepType, address))
        return true;
    // A run that cannot set its breakpoint leaves the step where it stands.
    m_Context->DeeperFrameBelowSP = NO_ADDRESS;
    return false;
}

// ---- The program-location query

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
