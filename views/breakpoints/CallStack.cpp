// The call stack's frames, the evaluation of data locations in a frame, and the unwinder.

#include "views/breakpoints/CallStack.h"

#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/CoreUnwindCall.h"
#include "device/plugins/InstAnalysis.h"
#include "expr/DeviceDataManager.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/CallStackSignals.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/CallSiteQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/LocationText.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/LocProgram.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U16 kTagInlinedSubroutine = 0x1D;
constexpr U16 kTagSubprogram = 0x2E;
constexpr U32 kDefaultDepthLimit = 50;
constexpr U32 kMaxDepthLimit = 100000;
constexpr U64 kMaxFrameBytes = 100000; // a larger CFA - SP is not a frame's stack use

U32 s_DepthLimit = kDefaultDepthLimit;

int ManagerReadSymDataAsync(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length,
                            U32 flags)
{
    return CDeviceDataManager::GetInstance()->ReadSymDataAsync(requester, location, length, flags, nullptr);
}

void ManagerDropRequestsOf(CDeviceEventListener *requester)
{
    CDeviceDataManager::GetInstance()->DropRequestsOf(requester);
}

const CALL_STACK_DATA_SOURCE kDataManagerSource = {ManagerReadSymDataAsync, ManagerDropRequestsOf};
const CALL_STACK_DATA_SOURCE *s_DataSource = &kDataManagerSource;

// Addresses wrap at the target's address size.
U64 TargetAddress(U64 value)
{
    return Core::GetAddrSize() == 4 ? value & 0xFFFFFFFFull : value;
}

void MakeConst(ELF_SYM_LOC_PIECE *piece, U64 value)
{
    const U64 size = piece->Size;
    *piece = ELF_SYM_LOC_PIECE{};
    piece->Kind = ELF_LOC_CONST;
    piece->Size = size;
    piece->Value = TargetAddress(value);
}

void MakeMemory(ELF_SYM_LOC_PIECE *piece, U64 address)
{
    const U64 size = piece->Size;
    *piece = ELF_SYM_LOC_PIECE{};
    piece->Kind = ELF_LOC_MEMORY;
    piece->Size = size;
    piece->Address = TargetAddress(address);
}

ELF_SYM_LOC_PIECE RegisterPiece(U32 coreReg)
{
    ELF_SYM_LOC_PIECE piece{};
    piece.Kind = ELF_LOC_REGISTER;
    piece.Register = coreReg;
    return piece;
}

int EvalInSelectedFrame(const ELF_SYM_LOC &input, ELF_SYM_LOC *output)
{
    CCallFrame frame;
    if (!CCallStack::GetInstance()->GetSelectedFrame(&frame) || !frame.IsValid())
        return -1;
    return frame.EvalDataLocation(output, input);
}

U64 SelectedFrameLocationPC()
{
    CCallFrame frame;
    if (!CCallStack::GetInstance()->GetSelectedFrame(&frame) || !frame.IsValid())
        return ~0ull;
    return frame.GetLocationPC();
}

const ELF_FRAME_SERVICES kFrameServices = {Expr_GetSelectedFramePC, EvalInSelectedFrame,
                                           SelectedFrameLocationPC};

bool CoreReady()
{
    return Core::IsInitialized();
}

U32 SPIndex()
{
    return CoreReady() ? Core::GetStaticInfo().SPRegIndex : 13;
}

U32 PCIndex()
{
    return CoreReady() ? Core::GetStaticInfo().PCRegIndex : 15;
}

U32 UnwindRegCount()
{
    return CoreReady() ? Core::GetStaticInfo().MaxUnwindRegIndex + 1 : 0;
}

U32 ReadSize(U32 size)
{
    return std::min<U32>(size ? size : Core::GetAddrSize(), CDeviceDataManager::SYM_DATA_MAX_LENGTH);
}

// The core register of a register-table row (rows are numbered as DWARF numbers its registers).
int CoreRegOfRow(U32 row)
{
    if (row == ELFAPI_GetStackPointerRow())
        return int(SPIndex());
    if (I32(row) == ELFAPI_GetProgramCounterRow())
        return int(PCIndex());
    const int core = Core::DwarfRegToCoreReg(row);
    return core >= 0 ? core : int(row);
}

// Whether an address lies in a loadable segment of the program; `known` false when the
// program names no segment at all (then every address counts as inside).
bool InProgramImage(U64 address, bool *known = nullptr)
{
    QMutexLocker lock(&ELF_ModelMutex);
    bool any = false;
    if (ELF_ProgramFile) {
        const U32 count = ELFAPI_GetSegmentCount(ELF_ProgramFile);
        for (U32 i = 0; i < count; ++i) {
            if (ELFAPI_GetSegmentType(ELF_ProgramFile, i) != 1 /* PT_LOAD */)
                continue;
            const U64 size = ELFAPI_GetSegmentMemSize(ELF_ProgramFile, i);
            if (size == 0)
                continue;
            any = true;
            for (U64 start :
                 {ELFAPI_GetSegmentAddr(ELF_ProgramFile, i), ELFAPI_GetSegmentPhysAddr(ELF_ProgramFile, i)})
                if (address >= start && address - start < size) {
                    if (known)
                        *known = true;
                    return true;
                }
        }
    }
    if (known)
        *known = any;
    return !any;
}

void MergePluginRules(QList<ELF_SYM_LOC> &target, const std::vector<CORE_UNWIND_RULE> &rules, bool trapEntry)
{
    // A plug-in that leaves a frame to the call-frame information still knows the ABI: the
    // registers a call may clobber are lost in the caller where the description says nothing.
    // A trap entry was no call: there, the plug-in's rule for the PC (where the interrupted
    // code resumes) replaces the return address, and nothing else is lost.
    static_assert(sizeof(CORE_UNWIND_RULE) == sizeof(ELF_SYM_LOC), "an unwind rule is a data location");
    if (trapEntry) {
        // The handler's return-address column describes where it saved the interrupted code's
        // return-address register (its ra), not where that code resumes: that register keeps it.
        const I32 column = ELFAPI_GetReturnAddrReg();
        const int core = column >= 0 ? Core::DwarfRegToCoreReg(U32(column)) : -1;
        const U32 raReg = core >= 0 ? U32(core) : U32(column);
        if (column >= 0 && raReg != PCIndex() && raReg < U32(target.size()) && PCIndex() < U32(target.size()))
            target[raReg] = target[PCIndex()];
    }
    for (U32 reg = 0; reg < U32(std::min<size_t>(rules.size(), size_t(target.size()))); ++reg) {
        ELF_SYM_LOC rule;
        std::memcpy(&rule, &rules[reg], sizeof(ELF_SYM_LOC));
        if (rule.Count == 0)
            continue;
        if (reg == PCIndex() ? trapEntry : target[reg].Count == 0)
            target[reg] = rule;
    }
}

// How a caller's register is recovered by a rule evaluated in the callee.
enum RULE_RESULT_KIND
{
    RULE_VALUE,     // the value itself
    RULE_MEMORY,    // the value is saved in memory
    RULE_SAME,      // unchanged from the callee
    RULE_UNDEFINED, // lost
    RULE_UNKNOWN,   // a rule this unwinder cannot evaluate
};

struct RULE_RESULT
{
    RULE_RESULT_KIND Kind = RULE_UNKNOWN;
    U64 Value = 0; // RULE_VALUE: the value; RULE_MEMORY: the address
    ELF_SYM_LOC_PIECE Place{};
};

RULE_RESULT EvalRule(const CCallFrame &frame, const ELF_SYM_LOC &rule)
{
    RULE_RESULT result;
    if (rule.Count == 0) {
        result.Kind = RULE_SAME;
        return result;
    }
    if (rule.Count != 1)
        return result;
    const ELF_SYM_LOC_PIECE &piece = rule.Pieces[0];
    if ((piece.Kind == ELF_LOC_REGISTER || piece.Kind == ELF_LOC_REGISTER_OFFSET) &&
        piece.Register == ELF_REG_SAME_VALUE) {
        result.Kind = RULE_SAME;
        return result;
    }
    if ((piece.Kind == ELF_LOC_REGISTER || piece.Kind == ELF_LOC_REGISTER_OFFSET) &&
        piece.Register == ELF_REG_UNDEFINED) {
        result.Kind = RULE_UNDEFINED;
        return result;
    }
    if (piece.Kind == ELF_LOC_REGISTER) {
        U64 value = 0;
        if (!frame.GetDwarfRegValue(piece.Register, &value))
            return result;
        result.Kind = RULE_VALUE;
        result.Value = value;
        MakeConst(&result.Place, value);
        const int core = Core::DwarfRegToCoreReg(piece.Register);
        ELF_SYM_LOC_PIECE place{};
        if (frame.GetRegLocation(core >= 0 ? U32(core) : piece.Register, &place))
            result.Place = place;
        return result;
    }
    ELF_SYM_LOC evaluated;
    if (frame.EvalDataLocation(&evaluated, rule) != 0 || evaluated.Count != 1)
        return result;
    const ELF_SYM_LOC_PIECE &out = evaluated.Pieces[0];
    if (out.Kind == ELF_LOC_CONST) {
        result.Kind = RULE_VALUE;
        result.Value = out.Value;
        result.Place = out;
    } else if (out.Kind == ELF_LOC_MEMORY || out.Kind == ELF_LOC_MEMORY_OFFSET) {
        result.Kind = RULE_MEMORY;
        result.Value = TargetAddress(out.Address + (out.Kind == ELF_LOC_MEMORY_OFFSET ? U64(out.Offset) : 0));
        MakeMemory(&result.Place, result.Value);
    }
    return result;
}

ELF_SYM_LOC MemoryLoc(U64 address, U32 size)
{
    ELF_SYM_LOC location = ElfLoc_Memory(address);
    location.Pieces[0].Size = size;
    return location;
}

U64 LoadValue(const U8 *data, U32 count)
{
    U64 value = 0;
    const bool bigEndian = MemImage_IsBigEndian(TargetCaches_Image()); // the target's data order
    for (U32 i = 0; i < count && i < 8; ++i)
        value |= U64(data[bigEndian ? count - 1 - i : i]) << (8 * i);
    return value;
}

// What the instruction at an address is known to be, as far as the return address in front of
// it is concerned.
enum CALL_SITE_KINDS : int
{
    CALL_SITE_UNKNOWN = 0, // not analysed: taken for the call, as a call is what left the address
    CALL_SITE_CALL = 1,    // a call, or an instruction that enters a handler
    CALL_SITE_OTHER = 2,   // data, or an instruction that does neither
};

CALL_SITE_KINDS CallSiteKindAt(U64 address)
{
    if (Core::IsDataAddr(address))
        return CALL_SITE_OTHER;
    INST_INFO info{};
    if (Core::AnalyzeInst(address, &info) != 0)
        return CALL_SITE_UNKNOWN;
    if (!(info.InstFlags & INST_FLAG_HOST_IS_INST))
        return CALL_SITE_OTHER;
    // A handler entered by a system call or breakpoint instruction returns behind it, as a
    // function returns behind its call.
    return (info.InstFlags & (INST_FLAG_CALL | INST_FLAG_EXCEPTION)) ? CALL_SITE_CALL : CALL_SITE_OTHER;
}

// The start of the call instruction in front of a return address: the first start from the
// longest instruction back whose item reaches the return address and that may be a call. A
// return address that follows no call (a scheduler's made-up return into a task's exit) is
// where the caller stands, and stays as it is.
U64 CallSiteOf(U64 retAddr)
{
    const U32 align = std::max<U32>(Core::GetInstAlign(), 1);
    const U32 maxLen = std::max<U32>(Core::GetMaxInstLen(), align);
    U64 start = retAddr >= maxLen ? retAddr - maxLen : 0;
    start -= start % align;
    for (; start < retAddr; start += align) {
        const U32 length =
            Core::IsDataAddr(start) ? Core::GetDataItemSize(start) : Core::GetInstLength(start);
        if (length && start + length >= retAddr && CallSiteKindAt(start) != CALL_SITE_OTHER)
            return start;
    }
    return retAddr;
}

} // namespace

// ---- CCallFrame ---------------------------------------------------------------------------

CCallFrame::CCallFrame()
{
    NumRegs = UnwindRegCount();
}

CCallFrame::CCallFrame(U64 pc) : CCallFrame()
{
    SetPC(pc);
}

void CCallFrame::SetRegValue(U32 coreReg, U64 value)
{
    m_Regs.insert(coreReg, value);
    if (coreReg == SPIndex() && CoreReady()) {
        SP = value;
        SPStatus = FRAME_VALUE_VALID;
    }
}

bool CCallFrame::GetRegValue(U32 coreReg, U64 *value) const
{
    auto found = m_Regs.constFind(coreReg);
    if (found == m_Regs.constEnd())
        return false;
    *value = *found;
    return true;
}

void CCallFrame::ClearRegs()
{
    m_Regs.clear();
    m_RegPlaces.clear();
}

bool CCallFrame::GetDwarfRegValue(U64 dwarfReg, U64 *value) const
{
    if (dwarfReg > 0xFFFFFFFFull || !ElfLoc_IsRealRegister(dwarfReg))
        return false;
    const int coreReg = Core::DwarfRegToCoreReg(U32(dwarfReg));
    return GetRegValue(coreReg >= 0 ? U32(coreReg) : U32(dwarfReg), value);
}

bool CCallFrame::GetRegLocation(U32 coreReg, ELF_SYM_LOC_PIECE *place) const
{
    if (HasLiveRegisters() && m_RegPlaces.isEmpty()) {
        *place = RegisterPiece(coreReg);
        return true;
    }
    auto found = m_RegPlaces.constFind(coreReg);
    if (found == m_RegPlaces.constEnd())
        return false;
    *place = *found;
    return true;
}

bool CCallFrame::GetStackPointer(U64 *value) const
{
    if (SPStatus == FRAME_VALUE_VALID) {
        *value = SP;
        return true;
    }
    if (!CoreReady())
        return false;
    return GetRegValue(Core::GetStaticInfo().SPRegIndex, value);
}

bool CCallFrame::GetCFA(U64 *cfa) const
{
    if (CFAStatus == FRAME_VALUE_VALID) {
        *cfa = CFA;
        return true;
    }
    // The stack-pointer row of the register table holds the CFA rule.
    const U32 spRow = ELFAPI_GetStackPointerRow();
    std::vector<ELF_SYM_LOC> rows(spRow + 1);
    if (PCStatus != FRAME_VALUE_VALID || ELF_GetFrameRegTable(PC, spRow + 1, rows.data()) <= I32(spRow))
        return false;
    const ELF_SYM_LOC &rule = rows[spRow];
    if (rule.Count == 0)
        return false;
    const ELF_SYM_LOC_PIECE &piece = rule.Pieces[0];
    U64 base = 0;
    if ((piece.Kind != ELF_LOC_REGISTER && piece.Kind != ELF_LOC_REGISTER_OFFSET) ||
        !GetDwarfRegValue(piece.Register, &base))
        return false;
    *cfa = TargetAddress(base + U64(piece.Kind == ELF_LOC_REGISTER_OFFSET ? piece.Offset : 0));
    return true;
}

bool CCallFrame::GetFrameBase(U64 *frameBase) const
{
    if (FrameBaseStatus == FRAME_VALUE_VALID) {
        *frameBase = FrameBase;
        return true;
    }
    if (PCStatus != FRAME_VALUE_VALID)
        return false;
    // Inlined code has no frame base of its own: the subprogram that holds it does.
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(PC, true);
    if (!function)
        return false;
    const ELF_SYM_LOC location = ELF_GetSymLocation(function, GetLocationPC());
    if (location.Count == 0)
        return false;
    ELF_SYM_LOC_PIECE piece = location.Pieces[0];
    if (piece.Kind == ELF_LOC_REGISTER) {
        // DW_OP_regN: the frame base is the register's value.
        U64 value = 0;
        if (!GetDwarfRegValue(piece.Register, &value))
            return false;
        *frameBase = value;
        return true;
    }
    if (!EvalPiece(&piece) || piece.Kind != ELF_LOC_CONST)
        return false;
    *frameBase = piece.Value;
    return true;
}

bool CCallFrame::EvalPiece(ELF_SYM_LOC_PIECE *piece) const
{
    U64 base = 0;
    switch (piece->Kind) {
    case ELF_LOC_NONE:
    case ELF_LOC_CONST:
    case ELF_LOC_MEMORY:
    case ELF_LOC_MEMORY_OFFSET:
    case ELF_LOC_PARENT_VALUE_OFFSET:
    case ELF_LOC_PARENT_LOC_OFFSET:
        return true;
    case ELF_LOC_REGISTER: {
        if (!ElfLoc_IsRealRegister(piece->Register))
            return false;
        if (HasLiveRegisters())
            return true; // the live register
        // Further out the value lives where the callee saved it; a register the unwinding
        // did not recover has no value in this frame (an empty piece: optimised out).
        const int core = Core::DwarfRegToCoreReg(piece->Register);
        ELF_SYM_LOC_PIECE place{};
        if (!GetRegLocation(core >= 0 ? U32(core) : piece->Register, &place)) {
            const U64 size = piece->Size;
            *piece = ELF_SYM_LOC_PIECE{};
            piece->Kind = ELF_LOC_NONE;
            piece->Size = size;
            return true;
        }
        const U64 size = piece->Size;
        *piece = place;
        piece->Size = size;
        return true;
    }
    case ELF_LOC_REGISTER_OFFSET:
        if (!GetDwarfRegValue(piece->Register, &base))
            return false;
        MakeConst(piece, base + U64(piece->Offset));
        return true;
    case ELF_LOC_MEM_REGISTER_OFFSET:
        if (piece->InnerKind == ELF_LOC_REGISTER_OFFSET || piece->InnerKind == ELF_LOC_NONE) {
            if (!GetDwarfRegValue(piece->InnerRegister, &base))
                return false;
            MakeMemory(piece, base + U64(piece->InnerOffset) + U64(piece->Offset));
            return true;
        }
        if (piece->InnerKind == ELF_LOC_ENTRY_VALUE) {
            // Memory at the address a register held on entry (a by-reference parameter whose
            // register the function has reused since).
            if (!GetEntryValue(piece->InnerRegister, &base))
                return false;
            MakeMemory(piece, base + U64(piece->InnerOffset) + U64(piece->Offset));
            return true;
        }
        return EvalPointerPlace(piece);
    case ELF_LOC_ENTRY_VALUE: {
        // The value the inner register (plus offset) held on entry to the function; when neither
        // the call site nor a saved copy tells it, it is lost (an empty piece: optimised out).
        if (piece->InnerKind != ELF_LOC_REGISTER && piece->InnerKind != ELF_LOC_REGISTER_OFFSET)
            return false; // an entry value of memory is gone once the memory changed
        if (!GetEntryValue(piece->InnerRegister, &base)) {
            const U64 size = piece->Size;
            *piece = ELF_SYM_LOC_PIECE{};
            piece->Kind = ELF_LOC_NONE;
            piece->Size = size;
            return true;
        }
        MakeConst(piece, base + U64(piece->InnerKind == ELF_LOC_REGISTER_OFFSET ? piece->InnerOffset : 0));
        return true;
    }
    case ELF_LOC_COMPUTED_VALUE: {
        // Registers read in this frame (those it did not recover have no value here) and entry
        // values as the caller passed them; a missing one makes the value lost (optimised out).
        ELF_LOC_PROGRAM_INPUTS inputs;
        inputs.ReadRegister = [this](U32 reg, U64 *value) { return GetDwarfRegValue(reg, value); };
        inputs.ReadEntryValue = [this](U32 reg, U64 *value) { return GetEntryValue(reg, value); };
        switch (ElfLocProgram_Run(piece->Value, Core::GetAddrSize() == 4 ? 4 : 8, inputs, &base)) {
        case ELF_LOC_PROGRAM_VALUE:
            MakeConst(piece, base);
            return true;
        case ELF_LOC_PROGRAM_LOST: {
            const U64 size = piece->Size;
            *piece = ELF_SYM_LOC_PIECE{};
            piece->Kind = ELF_LOC_NONE;
            piece->Size = size;
            return true;
        }
        default:
            return false;
        }
    }
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_MEM_SP_OFFSET:
        if (!GetStackPointer(&base))
            return false;
        break;
    case ELF_LOC_FRAME_BASE_OFFSET:
    case ELF_LOC_MEM_FRAME_BASE_OFFSET:
        if (!GetFrameBase(&base))
            return false;
        break;
    case ELF_LOC_CFA_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
        if (!GetCFA(&base))
            return false;
        break;
    case ELF_LOC_STACK_VALUE: {
        // The inner location is the value itself.
        ELF_SYM_LOC_PIECE inner = {};
        inner.Kind = piece->InnerKind;
        inner.Address = piece->InnerAddress;
        inner.Register = piece->InnerRegister > 0xFFFFFFFFull ? ELF_REG_UNDEFINED : U32(piece->InnerRegister);
        inner.Offset = piece->InnerOffset;
        inner.Value = piece->Value;
        switch (inner.Kind) {
        case ELF_LOC_CONST:
            MakeConst(piece, inner.Value);
            return true;
        case ELF_LOC_MEMORY:
            MakeConst(piece, inner.Address);
            return true;
        case ELF_LOC_REGISTER:
            if (!GetDwarfRegValue(inner.Register, &base))
                return false;
            MakeConst(piece, base);
            return true;
        case ELF_LOC_REGISTER_OFFSET:
        case ELF_LOC_SP_OFFSET:
        case ELF_LOC_FRAME_BASE_OFFSET:
        case ELF_LOC_CFA_OFFSET:
            if (!EvalPiece(&inner) || inner.Kind != ELF_LOC_CONST)
                return false;
            MakeConst(piece, inner.Value);
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
    const U64 value = base + U64(piece->Offset);
    const bool memory = piece->Kind == ELF_LOC_MEM_SP_OFFSET ||
                        piece->Kind == ELF_LOC_MEM_FRAME_BASE_OFFSET || piece->Kind == ELF_LOC_MEM_CFA_OFFSET;
    if (memory)
        MakeMemory(piece, value);
    else
        MakeConst(piece, value);
    return true;
}

bool CCallFrame::EvalPointerPlace(ELF_SYM_LOC_PIECE *piece) const
{
    // The object lies where a pointer in memory points: the frame holds no memory,
    // so the pointer's own place is resolved to an address and the reader of the
    // value follows it.
    ELF_SYM_LOC_PIECE pointer = ElfLoc_InnerPiece(*piece);
    switch (piece->InnerKind) {
    case ELF_LOC_MEMORY:
        return true;
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FRAME_BASE_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
    case ELF_LOC_MEM_REGISTER_OFFSET:
        break;
    default:
        // A register's value on entry to the function is not known in the frame.
        return false;
    }
    if (!EvalPiece(&pointer) || pointer.Kind != ELF_LOC_MEMORY)
        return false;
    piece->InnerKind = ELF_LOC_MEMORY;
    piece->InnerAddress = pointer.Address;
    piece->InnerRegister = 0;
    piece->InnerOffset = 0;
    return true;
}

bool CCallFrame::GetEntryValue(U64 dwarfReg, U64 *value) const
{
    if (dwarfReg > 0xFFFFFFFFull || !ElfLoc_IsRealRegister(dwarfReg) || StackPos < 0)
        return false;
    CCallStack *published = CCallStack::GetInstance();
    const CCallStack *stack = StackKind == STACK_KIND_PUBLISHED ? published
                              : StackKind == STACK_KIND_WORKING ? published->GetWorking()
                                                                : nullptr;
    if (!stack)
        return false;
    // The function's entry is that of the stack frame: an inlined instance shares the frame of
    // the function holding it, whose caller made the call.
    CCallFrame holder = *this;
    int pos = StackPos;
    while (holder.IsInlined && stack->GetFrame(pos + 1, &holder))
        ++pos;
    CCallFrame caller;
    if (holder.IsInlined || !stack->GetFrame(pos + 1, &caller) || caller.PCStatus != FRAME_VALUE_VALID ||
        caller.SPStatus != FRAME_VALUE_VALID)
        return false;
    const int core = Core::DwarfRegToCoreReg(U32(dwarfReg));
    const U32 coreReg = core >= 0 ? U32(core) : U32(dwarfReg);
    if (coreReg == SPIndex()) {
        *value = caller.SP; // the caller's SP is this frame's CFA, the SP on entry
        return true;
    }
    // What the caller passed, as its call site describes it, evaluated in the caller's frame.
    if (holder.RetAddrStatus == FRAME_VALUE_VALID && !holder.IsPreciseRetAddr) {
        const ELF_SYM_LOC passed =
            ELF_GetCallSiteParamValue(ELF_GetFuncAtAddr(caller.PC, true), holder.RetAddr, U32(dwarfReg));
        ELF_SYM_LOC evaluated;
        if (passed.Count == 1 && caller.EvalDataLocation(&evaluated, passed) == 0) {
            const ELF_SYM_LOC_PIECE &piece = evaluated.Pieces[0];
            // A value expression's result: a number, or an address standing for itself.
            if (piece.Kind == ELF_LOC_CONST) {
                *value = piece.Value;
                return true;
            }
            if (piece.Kind == ELF_LOC_MEMORY || piece.Kind == ELF_LOC_MEMORY_OFFSET) {
                *value = TargetAddress(piece.Address +
                                       (piece.Kind == ELF_LOC_MEMORY_OFFSET ? U64(piece.Offset) : 0));
                return true;
            }
        }
    }
    // Else only a value the caller recovered from where this frame saved it (or computed) is the
    // entry value: a register merely carried over may have been reused by this frame since.
    ELF_SYM_LOC_PIECE place{};
    if (!caller.GetRegLocation(coreReg, &place) || place.Kind == ELF_LOC_REGISTER ||
        place.Kind == ELF_LOC_REGISTER_OFFSET)
        return false;
    return caller.GetRegValue(coreReg, value);
}

int CCallFrame::EvalDataLocation(ELF_SYM_LOC *output, const ELF_SYM_LOC &input) const
{
    if (!output || !ElfLoc_IsWellFormed(input))
        return -1;
    ELF_SYM_LOC evaluated = input;
    for (U32 i = 0; i < evaluated.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = input.Pieces[i];
        if (EvalPiece(&evaluated.Pieces[i]))
            continue;
        // A register the unwind rules call undefined is lost on purpose: nothing to report.
        const bool undefined = (piece.Kind == ELF_LOC_REGISTER || piece.Kind == ELF_LOC_REGISTER_OFFSET) &&
                               piece.Register == ELF_REG_UNDEFINED;
        if (piece.Kind != ELF_LOC_NONE && !undefined && LOG_HasLogFile()) {
            ELF_SYM_LOC one = ElfLoc_Empty();
            one.Count = 1;
            one.Pieces[0] = piece;
            LOG_Debug(QStringLiteral("Failed to evaluate register data location: ") +
                      ELF_GetLocationText(one, false));
        }
        return -1;
    }
    *output = evaluated;
    return 0;
}

int CCallFrame::ReadRegister(U32 coreReg, U64 *value, U8 *status) const
{
    U64 found = 0;
    bool ok = false;
    if (coreReg == SPIndex() && SPStatus == FRAME_VALUE_VALID) {
        found = SP;
        ok = true;
    } else if (coreReg == PCIndex() && PCStatus == FRAME_VALUE_VALID) {
        found = PC;
        ok = true;
    } else {
        ok = GetRegValue(coreReg, &found);
    }
    if (value)
        *value = ok ? found : 0;
    if (status)
        *status = ok ? FRAME_VALUE_VALID : FRAME_VALUE_INVALID;
    return ok ? 0 : -1;
}

void CCallFrame::UpdateFunction()
{
    Func = PCStatus == FRAME_VALUE_VALID ? ELF_GetFuncAtAddr(GetLocationPC(), false) : 0;
    IsInlined = Func && ELF_GetSymTag(Func) == kTagInlinedSubroutine;
}

CSrcLoc CCallFrame::GetSrcLoc(const CCallFrame *callee) const
{
    if (callee && callee->IsInlined && callee->Func) {
        const CSrcLoc site = ELF_GetInlineCallSrcLoc(callee->Func);
        if (site.IsValid())
            return site;
    }
    // The innermost location: the frame's function is the innermost instance at the PC, and the
    // line tables list the enclosing call sites after it.
    if (PCStatus == FRAME_VALUE_VALID)
        return ELF_GetFrameSrcLocAtAddr(GetLocationPC());
    return CSrcLoc();
}

QString CCallFrame::GetFuncName() const
{
    if (IsPluginUnwound)
        return PluginFrameName;
    if (Func) {
        QString name = ELF_GetSymDisplayName(Func);
        // The window adds its own parameter list to a name shown with its signature.
        const SYS_VAR *signatures = SysVar_GetRow(PREF_SHOW_FUNC_TYPE_SIGNATURES);
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        if (signatures && SysVar_GetValue(signatures) != 0 && paren > 0)
            name.truncate(paren);
        return name;
    }
    return QStringLiteral("@ ") +
           QString::number(PC, 16).rightJustified(int(2 * Core::GetAddrSize()), QLatin1Char('0')).toUpper();
}

U64 CCallFrame::GetFuncAddr() const
{
    if (Func) {
        const U64 address = ELF_GetSymAddr(Func, true);
        if (address != kAllOnes)
            return address;
    }
    return PC;
}

QString CCallFrame::GetRetAddrLocText(bool plainHex) const
{
    if (IsInlined)
        return QStringLiteral("<inline>");
    const QString notAvailable = QStringLiteral("N/A");
    ELF_SYM_LOC evaluated = ElfLoc_Empty();
    QString place = EvalDataLocation(&evaluated, RetAddrRule) == 0 ? ELF_GetLocationText(evaluated, plainHex)
                                                                   : notAvailable;
    if (place == notAvailable)
        place = ELF_GetLocationText(RetAddrRule, plainHex);
    if (place == notAvailable)
        return QStringLiteral("<no symbols>");
    // A return address that could not be read is not shown as a number.
    const QString address =
        RetAddrStatus == FRAME_VALUE_VALID
            ? Util::FormatHex(RetAddr, int(2 * Core::GetAddrSize()), !plainHex, plainHex, true)
            : notAvailable;
    return place + QStringLiteral(": ") + address;
}

// ---- CCallStack ---------------------------------------------------------------------------

CCallStack *CCallStack::GetInstance()
{
    static CCallStack *instance = new CCallStack(STACK_KIND_PUBLISHED);
    return instance;
}

CCallStack::CCallStack(I32 kind) : m_StackKind(kind)
{
    // The unwinding continues through queued calls, which must run on the GUI thread even when
    // the first user of the stack was another thread (the program model asks from any thread).
    if (QCoreApplication *application = QCoreApplication::instance())
        moveToThread(application->thread());
    if (kind == STACK_KIND_PUBLISHED)
        m_Working = new CCallStack(STACK_KIND_WORKING);
}

CCallStack::~CCallStack()
{
    delete m_Working;
}

void CCallStack::SetFrames(const QList<CCallFrame> &frames, int selected)
{
    QMutexLocker locker(&m_Mutex);
    m_Frames = frames;
    m_Selected = selected >= 0 && selected < m_Frames.size() ? selected : -1;
}

void CCallStack::SetSelectedFrame(int index)
{
    QMutexLocker locker(&m_Mutex);
    m_Selected = index >= 0 && index < m_Frames.size() ? index : -1;
}

void CCallStack::Clear()
{
    {
        QMutexLocker locker(&m_Mutex);
        m_Frames.clear();
        m_Selected = -1;
    }
    m_StopReason = STOP_REASON_NONE;
    m_MaxStackUsed = 0;
    m_CallSiteAddrs.clear();
    m_CallSiteSrcLocs.clear();
    if (m_Working) {
        m_Working->m_Running = false;
        m_Working->m_Generation++;
        m_Working->m_Frames.clear();
    }
}

int CCallStack::GetFrameCount() const
{
    QMutexLocker locker(&m_Mutex);
    return int(m_Frames.size());
}

int CCallStack::GetSelectedFrameIndex() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Selected;
}

bool CCallStack::GetSelectedFrame(CCallFrame *frame) const
{
    QMutexLocker locker(&m_Mutex);
    if (!frame || m_Selected < 0 || m_Selected >= m_Frames.size())
        return false;
    *frame = m_Frames[m_Selected];
    return true;
}

bool CCallStack::GetFrame(int index, CCallFrame *frame) const
{
    QMutexLocker locker(&m_Mutex);
    if (!frame || index < 0 || index >= m_Frames.size())
        return false;
    *frame = m_Frames[index];
    return true;
}

QList<CCallFrame> CCallStack::GetFrames() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Frames;
}

QString CCallStack::StopReasonText(I32 reason, const CCallFrame &last, const QString &ruleText)
{
    const auto hex = [](U64 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); };
    const auto locText = [](const ELF_SYM_LOC &location) { return ELF_GetLocationText(location, true); };
    QString text;
    switch (reason) {
    case STOP_REASON_RET_ADDR_OUT_OF_RANGE:
        text = QStringLiteral("return address out of range: %1").arg(hex(last.RetAddr));
        break;
    case STOP_REASON_NO_SP_RULE:
    case STOP_REASON_NO_PC_RULE:
        text = QStringLiteral("no unwinding symbols at %1").arg(hex(last.PC));
        break;
    case STOP_REASON_FRAME_BASE_READ_FAILED:
        text = QStringLiteral("frame base pointer location out of range: %1").arg(locText(last.FrameBaseLoc));
        break;
    case STOP_REASON_CFA_READ_FAILED:
        text = QStringLiteral("stack pointer location out of range: %1").arg(ruleText);
        break;
    case STOP_REASON_RET_ADDR_READ_FAILED:
        text = QStringLiteral("return address location out of range: %1").arg(ruleText);
        break;
    case STOP_REASON_INVALID_SP_LOC:
        text = QStringLiteral("invalid stack pointer location: %1").arg(ruleText);
        break;
    case STOP_REASON_INVALID_RET_ADDR_LOC:
        text = QStringLiteral("invalid return address location: %1").arg(ruleText);
        break;
    case STOP_REASON_PC_OUT_OF_RANGE:
        text = QStringLiteral("PC out of range");
        break;
    case STOP_REASON_DEPTH_LIMIT:
        text = QStringLiteral("depth limit reached");
        break;
    case STOP_REASON_CFA_NOT_GROWING:
        text = QStringLiteral("previous frame inner to this frame (corrupt stack?)");
        break;
    case STOP_REASON_REPEATED_FRAME:
        text = QStringLiteral("previous frame identical to this frame (corrupt stack?)");
        break;
    case STOP_REASON_NO_EXCEPTION_STACK_POINTER:
        text = QStringLiteral("the target does not give the stack pointer of %1")
                   .arg(ruleText.isEmpty() ? QStringLiteral("the exception frame") : ruleText);
        break;
    default:
        return QStringLiteral("Top of stack");
    }
    return QStringLiteral("Top of stack - ") + text;
}

QString CCallStack::GetStopReasonText() const
{
    CCallFrame last;
    {
        QMutexLocker locker(&m_Mutex);
        if (!m_Frames.isEmpty())
            last = m_Frames.last();
    }
    return StopReasonText(m_StopReason, last, m_StopRuleText);
}

U32 CCallStack::GetStackUsed(int from) const
{
    QMutexLocker locker(&m_Mutex);
    U64 sum = 0;
    for (qsizetype i = m_Frames.size() - 1; i >= std::max(from, 0); --i) {
        // A frame that starts a stack of its own: its callers ran on another stack.
        if (m_Frames[i].IsStackBoundary)
            sum = 0;
        sum += m_Frames[i].StackUsed;
    }
    return U32(std::min<U64>(sum, 0xFFFFFFFFull));
}

QList<U64> CCallStack::GetCallSiteAddrs() const
{
    return m_CallSiteAddrs;
}

QList<CSrcLoc> CCallStack::GetCallSiteSrcLocs() const
{
    return m_CallSiteSrcLocs;
}

int CCallStack::FindFrameOfFunction(ELF_SYM_HANDLE function) const
{
    QMutexLocker locker(&m_Mutex);
    for (qsizetype i = 0; i < m_Frames.size(); ++i)
        if (m_Frames[i].Func == function)
            return int(i);
    return -1;
}

void CCallStack::SetDepthLimit(U32 limit)
{
    s_DepthLimit = std::clamp<U32>(limit, 1, kMaxDepthLimit);
    // An unwinding under the old limit is started again: its frames were counted against it.
    CCallStack *published = GetInstance();
    if (published->IsUnwinding() && published->StartUnwind())
        published->UnwindNextFrame();
}

U32 CCallStack::GetDepthLimit()
{
    return s_DepthLimit;
}

void CCallStack::SetDataSource(const CALL_STACK_DATA_SOURCE *source)
{
    s_DataSource = source ? source : &kDataManagerSource;
}

bool CCallStack::IsUnwinding() const
{
    const CCallStack *working = m_Working ? m_Working : this;
    return working->m_Running;
}

void CCallStack::SetStopReason(I32 reason, const ELF_SYM_LOC *rule)
{
    if (m_StopReason != STOP_REASON_NONE)
        return;
    m_StopReason = reason;
    m_StopRuleText = rule ? ELF_GetLocationText(*rule, true) : QString();
}

void CCallStack::InitTopFrame(const CORE_REG_SET &registers)
{
    CCallFrame top;
    top.StackKind = m_StackKind;
    top.StackPos = 0;
    if (CoreReady() && registers.Values && registers.Status) {
        const U32 count = std::min(UnwindRegCount(), registers.Count);
        for (U32 reg = 0; reg < count; ++reg) {
            if (registers.Status[reg] != CORE_REG_STATUS_VALID)
                continue;
            U64 value = 0;
            std::memcpy(&value, registers.Values + size_t(reg) * registers.Width,
                        std::min<size_t>(registers.Width, sizeof(value)));
            top.SetRegValue(reg, TargetAddress(value));
        }
    }
    // Only the given registers count: the CPU's PC belongs to another context.
    SetTopFrame(top, kAllOnes);
}

void CCallStack::SwitchContext(const CORE_REG_SET *registers)
{
    if (registers)
        InitTopFrame(*registers);
    else
        InitTopFrame();
    {
        QMutexLocker locker(&m_Mutex);
        if (m_Frames.size() > 1)
            m_Frames.resize(1);
        m_Selected = m_Frames.isEmpty() ? -1 : 0;
    }
    m_StopReason = STOP_REASON_NONE;
    m_StopRuleText.clear();
    m_CallSiteAddrs.clear();
    m_CallSiteSrcLocs.clear();
    UnwindAll();
}

void CCallStack::SetTopFrame(CCallFrame top, U64 fallbackPC)
{
    U64 value = 0;
    if (top.GetRegValue(PCIndex(), &value))
        top.SetPC(value);
    else if (fallbackPC != kAllOnes)
        top.SetPC(fallbackPC);
    else
        top.PCStatus = FRAME_VALUE_INVALID;
    if (top.GetRegValue(SPIndex(), &value)) {
        top.SP = value;
        top.SPStatus = FRAME_VALUE_VALID;
    } else {
        top.SPStatus = FRAME_VALUE_INVALID;
    }
    top.UpdateFunction();
    QMutexLocker locker(&m_Mutex);
    if (m_Frames.isEmpty())
        m_Frames.append(top);
    else
        m_Frames[0] = top;
    if (m_Selected < 0)
        m_Selected = 0;
}

void CCallStack::InitTopFrame()
{
    CDevice *device = CDevice::GetExisting();
    CCallFrame top;
    top.StackKind = m_StackKind;
    top.StackPos = 0;
    if (CoreReady()) {
        CDeviceDataManager *data = CDeviceDataManager::GetInstance();
        for (U32 reg = 0; reg < UnwindRegCount(); ++reg) {
            const int probe = Core::GetProbeRegIndex(reg);
            U64 value = 0;
            if (probe >= 0 && data->ReadReg(U32(probe), &value) == 0)
                top.SetRegValue(reg, TargetAddress(value));
        }
    }
    SetTopFrame(top, device ? device->GetCurrentPC() : kAllOnes);
}

bool CCallStack::StartUnwind()
{
    if (!m_Working)
        return false;
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected() && !device->IsStopped())
        return false;
    if (device && device->IsConnected())
        InitTopFrame();
    CCallStack *working = m_Working;
    // Answers to the previous unwinding's reads must not reach this one.
    s_DataSource->DropRequestsOf(working);
    working->m_Generation++;
    working->m_UnwindId++;
    working->m_StopReason = STOP_REASON_NONE;
    working->m_StopRuleText.clear();
    working->m_Reads.clear();
    working->m_Pending = PENDING_READ();
    working->m_Frames.clear();
    working->m_Selected = 0;
    CCallFrame top;
    if (!GetFrame(0, &top) || top.PCStatus != FRAME_VALUE_VALID || top.SPStatus != FRAME_VALUE_VALID) {
        working->m_Running = false;
        return true; // nothing to unwind: UnwindNextFrame publishes the empty stack
    }
    top.StackKind = STACK_KIND_WORKING;
    top.StackPos = 0;
    top.CFAStatus = FRAME_VALUE_NOT_EVALUATED;
    top.RetAddrStatus = FRAME_VALUE_NOT_EVALUATED;
    top.RetAddrRule = ElfLoc_Empty();
    top.FrameBaseStatus = FRAME_VALUE_NOT_EVALUATED;
    working->m_Frames.append(top);
    working->m_Running = true;
    return true;
}

void CCallStack::UnwindNextFrame()
{
    if (m_Working) {
        m_Working->UnwindNextFrame();
        return;
    }
    if (m_Frames.isEmpty()) {
        CompleteUnwind();
        return;
    }
    if (U32(m_Frames.size()) > s_DepthLimit) {
        SetStopReason(STOP_REASON_DEPTH_LIMIT);
        CompleteUnwind();
        return;
    }
    PrepareLastFrame();
    Step();
}

void CCallStack::PrepareLastFrame()
{
    CCallFrame &frame = m_Frames.last();
    m_Reads.clear();
    m_Pending = PENDING_READ();
    m_CallerRegs.clear();
    m_CallerPlaces.clear();
    frame.CFA = kAllOnes;
    frame.CFAStatus = FRAME_VALUE_NOT_EVALUATED;
    frame.RetAddr = kAllOnes;
    frame.RetAddrStatus = FRAME_VALUE_NOT_EVALUATED;
    frame.StackUsed = 0;
    const U32 count = std::max<U32>(frame.NumRegs, std::max(SPIndex(), PCIndex()) + 1);
    m_Rules = QList<ELF_SYM_LOC>(count, ElfLoc_Empty());
    frame.IsPluginUnwound = 0;

    m_Stage = STAGE_CFA;
    m_FrameFailed = false;

    // The core plug-in knows frames that call-frame information does not describe (exception
    // entries); without its unwind entry, or when it declines, the call-frame information is used.
    // An inlined instance shares the stack frame of the function that holds it: its CFA and
    // frame base come from the call-frame information at its PC, its caller is that function.
    int answer = -1;
    std::vector<CORE_UNWIND_RULE> rules;
    bool trapEntry = false;
    bool preciseRetAddr = false;
    if (CoreReady() && !frame.IsInlined) {
        CORE_UNWIND_FRAME unwind;
        unwind.FrameNo = U32(frame.StackPos);
        unwind.Values.assign(count, 0);
        unwind.Statuses.assign(count, 1);
        for (U32 reg = 0; reg < count; ++reg) {
            U64 value = 0;
            if (frame.ReadRegister(reg, &value) == 0) {
                unwind.Values[reg] = value;
                unwind.Statuses[reg] = 0;
            }
        }
        if (frame.Func) {
            unwind.FunctionStart = ELF_GetSymAddr(frame.Func, true);
            unwind.FunctionEnd = unwind.FunctionStart + ELF_GetSymSize(frame.Func);
        }
        // Without the device's lock: what needs the target is read on the device thread.
        CORE_UNWIND_ANSWER unwound = Core::UnwindFrame(unwind);
        answer = unwound.Answer;
        rules = std::move(unwound.Rules);
        const CORE_UNWIND_REQUEST &request = unwound.Request;
        trapEntry = request.IsTrapEntry != 0;
        preciseRetAddr = request.IsPreciseRetAddr != 0;
        if (answer == CORE_UNWIND_SLOT_NO_STACK_POINTER) {
            // The registers the exception stacked are on a stack the target gives no pointer
            // to: the call-frame information would only read the handler's stack as if it were
            // the caller's, so the unwinding ends here with that cause.
            SetStopReason(STOP_REASON_NO_EXCEPTION_STACK_POINTER);
            if (m_StopReason == STOP_REASON_NO_EXCEPTION_STACK_POINTER)
                m_StopRuleText = QString::fromStdString(unwound.FrameName);
            frame.PluginFrameName = QString::fromStdString(unwound.FrameName);
            frame.RetAddrRule = ElfLoc_Empty();
            frame.CFA = frame.SP;
            frame.CFAStatus = FRAME_VALUE_INVALID;
            m_FrameFailed = true;
            return;
        }
        if (answer == CORE_UNWIND_HANDLED) {
            frame.IsPluginUnwound = 1;
            frame.IsStackBoundary = request.IsStackBoundary;
            frame.IsPreciseRetAddr = request.IsPreciseRetAddr;
            frame.PluginFrameName = QString::fromStdString(unwound.FrameName);
            if (request.CorrectedSP != kAllOnes) {
                frame.SP = request.CorrectedSP;
                frame.SPStatus = FRAME_VALUE_VALID;
            }
            if (request.CorrectedPC != kAllOnes)
                frame.SetPC(request.CorrectedPC);
            static_assert(sizeof(CORE_UNWIND_RULE) == sizeof(ELF_SYM_LOC),
                          "an unwind rule is a data location");
            for (U32 reg = 0; reg < count; ++reg)
                std::memcpy(&m_Rules[reg], &rules[reg], sizeof(ELF_SYM_LOC));
        }
    }
    if (answer != CORE_UNWIND_HANDLED) {
        const U32 rows = std::max<U32>({count, ELFAPI_GetStackPointerRow() + 1,
                                        U32(std::max<I32>(ELFAPI_GetProgramCounterRow(), 0)) + 1});
        std::vector<ELF_SYM_LOC> table(rows, ElfLoc_Empty());
        const I32 written =
            frame.PCStatus == FRAME_VALUE_VALID ? ELF_GetFrameRegTable(frame.PC, rows, table.data()) : 0;
        for (I32 row = 0; row < written; ++row) {
            const int reg = CoreRegOfRow(U32(row));
            if (reg >= 0 && U32(reg) < count)
                m_Rules[reg] = table[row];
        }
        if (written <= 0) {
            // No description covers the PC: nothing says where the caller's SP is.
            m_Rules[SPIndex()] = ElfLoc_Empty();
            m_Rules[PCIndex()] = ElfLoc_Empty();
        } else {
            MergePluginRules(m_Rules, rules, trapEntry);
            if (trapEntry)
                frame.IsPreciseRetAddr = preciseRetAddr;
        }
    }

    frame.RetAddrRule = m_Rules[PCIndex()];

    // The CFA (the SP rule) first: saved registers and the frame base may be relative to it.
    const ELF_SYM_LOC &spRule = m_Rules[SPIndex()];
    if (spRule.Count == 0 ||
        (spRule.Pieces[0].Kind == ELF_LOC_REGISTER && spRule.Pieces[0].Register == ELF_REG_UNDEFINED)) {
        SetStopReason(STOP_REASON_NO_SP_RULE);
        frame.CFA = frame.SP;
        frame.CFAStatus = FRAME_VALUE_INVALID;
        m_FrameFailed = true;
        return;
    }
    const RULE_RESULT cfa = EvalRule(frame, spRule);
    if (cfa.Kind == RULE_VALUE) {
        frame.SetCFA(TargetAddress(cfa.Value));
    } else if (cfa.Kind == RULE_MEMORY) {
        PENDING_READ read;
        read.Kind = PENDING_CFA;
        read.Length = ReadSize(Core::GetStaticInfo().SPRegSize);
        read.Loc = MemoryLoc(cfa.Value, read.Length);
        m_Reads.append(read);
    } else {
        SetStopReason(STOP_REASON_INVALID_SP_LOC, &spRule);
        frame.CFA = frame.SP;
        frame.CFAStatus = FRAME_VALUE_INVALID;
        m_FrameFailed = true;
    }
}

void CCallStack::BuildRest()
{
    CCallFrame &frame = m_Frames.last();
    frame.StackUsed = !frame.IsInlined && frame.CFA >= frame.SP && frame.CFA - frame.SP <= kMaxFrameBytes
                          ? U32(frame.CFA - frame.SP)
                          : 0;

    // The frame base of the enclosing function, from the frame's own values.
    frame.FrameBaseStatus = FRAME_VALUE_INVALID;
    frame.FrameBase = kAllOnes;
    const ELF_SYM_HANDLE function =
        frame.PCStatus == FRAME_VALUE_VALID ? ELF_GetFuncAtAddr(frame.PC, true) : 0;
    if (function) {
        const ELF_SYM_LOC location = ELF_GetSymLocation(function, frame.GetLocationPC());
        ELF_SYM_LOC evaluated;
        if (location.Count == 1 && frame.EvalDataLocation(&evaluated, location) == 0) {
            frame.FrameBaseLoc = evaluated;
            const ELF_SYM_LOC_PIECE &piece = evaluated.Pieces[0];
            U64 value = 0;
            if (piece.Kind == ELF_LOC_CONST) {
                frame.FrameBase = piece.Value;
                frame.FrameBaseStatus = FRAME_VALUE_VALID;
            } else if (piece.Kind == ELF_LOC_REGISTER && frame.GetDwarfRegValue(piece.Register, &value)) {
                frame.FrameBase = value;
                frame.FrameBaseStatus = FRAME_VALUE_VALID;
            } else if (piece.Kind == ELF_LOC_MEMORY || piece.Kind == ELF_LOC_MEMORY_OFFSET) {
                PENDING_READ read;
                read.Kind = PENDING_FRAME_BASE;
                read.Length = ReadSize(Core::GetStaticInfo().SPRegSize);
                U64 address = TargetAddress(piece.Address +
                                            (piece.Kind == ELF_LOC_MEMORY_OFFSET ? U64(piece.Offset) : 0));
                // A saved frame base sits in a stack word; an address between words is a wrong
                // location, and the word it lies in is the best guess.
                const U32 word = std::max<U32>(Core::GetStaticInfo().SPRegSize, 1);
                if (address % word != 0) {
                    const int digits = int(2 * Core::GetAddrSize());
                    const auto hex = [digits](U64 value) {
                        return QString::number(value, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
                    };
                    LOG_Debug(QStringLiteral("function base pointer memory location not word-aligned. "
                                             "Function @ ") +
                              hex(ELF_GetSymAddr(function, true)) + QStringLiteral(" BP @ ") + hex(address));
                    address -= address % word;
                    frame.FrameBaseLoc = ElfLoc_Memory(address);
                    frame.FrameBaseLoc.Pieces[0].Size = piece.Size;
                }
                read.Loc = MemoryLoc(address, read.Length);
                m_Reads.append(read);
            }
        }
    }
    if (frame.IsInlined)
        return; // the caller is the enclosing scope at the same PC

    // The return address. A rule that gives the caller this frame's own PC describes no call:
    // followed, it makes a caller of every instruction before the PC.
    const ELF_SYM_LOC &pcRule = m_Rules[PCIndex()];
    const bool ownPC = pcRule.Count == 1 && pcRule.Pieces[0].Kind == ELF_LOC_REGISTER &&
                       CoreRegOfRow(pcRule.Pieces[0].Register) == int(PCIndex());
    const RULE_RESULT ret = ownPC ? RULE_RESULT{RULE_UNDEFINED} : EvalRule(frame, pcRule);
    if (ret.Kind == RULE_VALUE) {
        SetRetAddr(&frame, ret.Value);
    } else if (ret.Kind == RULE_MEMORY) {
        PENDING_READ read;
        read.Kind = PENDING_RET_ADDR;
        read.Length = ReadSize(Core::GetStaticInfo().PCRegSize);
        read.Loc = MemoryLoc(ret.Value, read.Length);
        m_Reads.append(read);
    } else {
        SetStopReason(ret.Kind == RULE_UNKNOWN ? STOP_REASON_INVALID_RET_ADDR_LOC : STOP_REASON_NO_PC_RULE,
                      &m_Rules[PCIndex()]);
        frame.RetAddrStatus = FRAME_VALUE_INVALID;
        m_FrameFailed = true;
        m_Reads.clear();
        return;
    }

    // The caller's other registers: saved ones are read, unchanged ones carried over.
    for (U32 reg = 0; reg < U32(m_Rules.size()); ++reg) {
        if (reg == SPIndex() || reg == PCIndex())
            continue;
        const RULE_RESULT saved = EvalRule(frame, m_Rules[reg]);
        U64 value = 0;
        ELF_SYM_LOC_PIECE place{};
        switch (saved.Kind) {
        case RULE_VALUE:
            m_CallerRegs.insert(reg, saved.Value);
            m_CallerPlaces.insert(reg, saved.Place);
            break;
        case RULE_MEMORY: {
            PENDING_READ read;
            read.Kind = PENDING_SAVED_REG;
            read.CoreReg = reg;
            read.Length = ReadSize(Core::GetStaticInfo().RegSize);
            read.Loc = MemoryLoc(saved.Value, read.Length);
            m_Reads.append(read);
            break;
        }
        case RULE_SAME:
            if (frame.GetRegValue(reg, &value)) {
                m_CallerRegs.insert(reg, value);
                if (frame.GetRegLocation(reg, &place))
                    m_CallerPlaces.insert(reg, place);
            }
            break;
        default:
            break; // lost in the caller
        }
    }
}

void CCallStack::SetRetAddr(CCallFrame *frame, U64 value)
{
    value = TargetAddress(value);
    bool known = false;
    if (InProgramImage(value, &known) && known) {
        const U32 align = std::max<U32>(Core::GetInstAlign(), 1);
        value -= value % align;
    }
    frame->RetAddr = value;
    frame->RetAddrStatus = FRAME_VALUE_VALID;
}

void CCallStack::Step()
{
    while (m_Running) {
        if (m_Pending.Kind != PENDING_NONE)
            return; // resumed by the answer
        if (m_FrameFailed) {
            CompleteUnwind();
            return;
        }
        if (!m_Reads.isEmpty()) {
            IssueRead();
            continue;
        }
        if (m_Stage == STAGE_CFA) {
            m_Stage = STAGE_REST;
            BuildRest();
            continue;
        }
        if (AppendCallerFrame() == 0)
            ContinueUnwind();
        else
            CompleteUnwind();
        return;
    }
}

void CCallStack::IssueRead()
{
    m_Pending = m_Reads.takeFirst();
    const U64 generation = ++m_Generation;
    // The request carries its generation in a field a memory piece does not use, and the reply
    // echoes the location: a late reply from an earlier halt for the same address then no
    // longer matches the pending read, even from a source that did not drop it.
    m_Pending.Loc.Pieces[0].Value = generation;
    CDevice *device = CDevice::GetExisting();
    const U32 flags = device ? device->GetSymbolMemAccessFlags(false) : 0x10;
    m_Issuing = true;
    const int status = m_Pending.Length == 0
                           ? int(DATA_FAILED)
                           : s_DataSource->ReadSymDataAsync(this, m_Pending.Loc, m_Pending.Length, flags);
    m_Issuing = false;
    // A refused read that nobody answers is a failed read: the stack must not wait for ever.
    if (generation == m_Generation && m_Pending.Kind != PENDING_NONE && status == DATA_FAILED)
        Answer(false, 0);
}

void CCallStack::OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *, U8 *data)
{
    if (m_StackKind != STACK_KIND_WORKING || !m_Running || m_Pending.Kind == PENDING_NONE || !location)
        return;
    ELF_SYM_LOC answered;
    std::memcpy(&answered, location, sizeof(answered));
    // Matched field by field (padding bytes may differ), so by generation too, and by length.
    if (!ElfLoc_Equal(answered, m_Pending.Loc) || (numBytes != 0 && numBytes != m_Pending.Length))
        return;
    if (numBytes == 0 || !data)
        Answer(false, 0);
    else
        Answer(true, LoadValue(data, numBytes));
    if (!m_Issuing)
        Step();
}

void CCallStack::OnDeviceReadSymDataFailed(const void *location, U32, const char *zone)
{
    OnDeviceReadSymDataDone(location, 0, zone, nullptr);
}

void CCallStack::Answer(bool ok, U64 value)
{
    const PENDING_READ read = m_Pending;
    m_Pending = PENDING_READ();
    CCallFrame &frame = m_Frames.last();
    switch (read.Kind) {
    case PENDING_CFA:
        if (ok) {
            frame.SetCFA(TargetAddress(value));
        } else {
            SetStopReason(STOP_REASON_CFA_READ_FAILED, &m_Rules[SPIndex()]);
            frame.CFA = frame.SP;
            frame.CFAStatus = FRAME_VALUE_INVALID;
            m_FrameFailed = true;
        }
        break;
    case PENDING_RET_ADDR:
        if (ok) {
            SetRetAddr(&frame, value);
        } else {
            SetStopReason(STOP_REASON_RET_ADDR_READ_FAILED, &m_Rules[PCIndex()]);
            frame.RetAddr = kAllOnes;
            frame.RetAddrStatus = FRAME_VALUE_INVALID;
            m_FrameFailed = true;
        }
        break;
    case PENDING_FRAME_BASE:
        if (ok) {
            frame.FrameBase = TargetAddress(value);
            frame.FrameBaseStatus = FRAME_VALUE_VALID;
        }
        break; // without it only the frame's own locals are lost, not its callers
    case PENDING_SAVED_REG:
        if (ok) {
            m_CallerRegs.insert(read.CoreReg, TargetAddress(value));
            ELF_SYM_LOC_PIECE place{};
            MakeMemory(&place, read.Loc.Pieces[0].Address);
            m_CallerPlaces.insert(read.CoreReg, place);
        }
        break;
    default:
        break;
    }
    if (m_FrameFailed)
        m_Reads.clear();
}

int CCallStack::AppendCallerFrame()
{
    const CCallFrame &frame = m_Frames.last();
    const qsizetype count = m_Frames.size();
    if (U32(count) >= s_DepthLimit) {
        SetStopReason(STOP_REASON_DEPTH_LIMIT);
        return -1;
    }
    CCallFrame caller;
    caller.StackKind = m_StackKind;
    caller.StackPos = int(count);
    if (frame.IsInlined) {
        // The scope that holds the inlined instance, at the same PC and in the same stack frame.
        ELF_SYM_HANDLE parent = 0;
        for (ELF_SYM_HANDLE ancestor : ELF_GetAncestors(frame.Func)) {
            const U16 tag = ELF_GetSymTag(ancestor);
            if (tag == kTagInlinedSubroutine || tag == kTagSubprogram) {
                parent = ancestor;
                break;
            }
        }
        if (!parent) {
            SetStopReason(STOP_REASON_PC_OUT_OF_RANGE);
            return -1;
        }
        caller.m_Regs = frame.m_Regs;
        caller.m_RegPlaces = frame.m_RegPlaces;
        caller.m_SharesInnermostFrame = frame.HasLiveRegisters();
        caller.PC = frame.PC;
        caller.PCStatus = frame.PCStatus;
        caller.m_LocationPC = frame.m_LocationPC;
        caller.SP = frame.SP;
        caller.SPStatus = frame.SPStatus;
        caller.Func = parent;
        caller.IsInlined = ELF_GetSymTag(parent) == kTagInlinedSubroutine;
        m_Frames.append(caller);
        return 0;
    }
    if (frame.CFAStatus != FRAME_VALUE_VALID || frame.RetAddrStatus != FRAME_VALUE_VALID) {
        SetStopReason(STOP_REASON_PC_OUT_OF_RANGE);
        return -1;
    }
    // A caller below its callee, or the same frame again, is a corrupt stack.
    if (frame.SPStatus == FRAME_VALUE_VALID && frame.CFA < frame.SP) {
        SetStopReason(STOP_REASON_CFA_NOT_GROWING);
        return -1;
    }
    bool known = false;
    const bool inImage = InProgramImage(frame.RetAddr, &known);
    const U64 callerPC =
        frame.IsPreciseRetAddr || !known || !inImage ? frame.RetAddr : CallSiteOf(frame.RetAddr);
    if (callerPC == frame.PC && frame.CFA == frame.SP) {
        SetStopReason(STOP_REASON_REPEATED_FRAME);
        return -1;
    }
    // The same function on the same stack frame twice in a row: what lies beyond repeats it.
    if (count >= 2) {
        const CCallFrame &callee = m_Frames[count - 2];
        if (!callee.IsInlined && callee.CFAStatus == FRAME_VALUE_VALID && callee.CFA == frame.CFA &&
            callee.Func == frame.Func && (frame.Func || callee.PC == frame.PC)) {
            SetStopReason(STOP_REASON_REPEATED_FRAME);
            return -1;
        }
    }
    for (auto it = m_CallerRegs.constBegin(); it != m_CallerRegs.constEnd(); ++it)
        caller.m_Regs.insert(it.key(), it.value());
    caller.m_RegPlaces = m_CallerPlaces;
    caller.m_Regs.insert(SPIndex(), frame.CFA);
    caller.m_Regs.insert(PCIndex(), callerPC);
    caller.SetPC(callerPC);
    // Where the caller resumes after a call, the variables' ranges may already have moved on;
    // inside the call instruction they are still those of the call (what gdb looks up too).
    if (callerPC != frame.RetAddr && frame.RetAddr > 0)
        caller.m_LocationPC = TargetAddress(frame.RetAddr - 1);
    // A return address in the program that follows no call (the made-up return into a task's exit
    // trap, the first instruction of a function) is looked up just before it, as gdb does for
    // every caller: the frame is the code in front of it, not the trap, whose own variables never
    // lived on this stack.
    else if (frame.RetAddr > 0 && !frame.IsPreciseRetAddr && known && inImage)
        caller.m_LocationPC = TargetAddress(frame.RetAddr - 1);
    caller.SP = frame.CFA;
    caller.SPStatus = FRAME_VALUE_VALID;
    caller.UpdateFunction();
    m_Frames.append(caller);
    return 0;
}

void CCallStack::ContinueUnwind()
{
    // Through the event loop, never by recursion: a deep stack of cached frames would otherwise
    // nest one call per frame.
    const U64 unwinding = m_UnwindId;
    QMetaObject::invokeMethod(
        this,
        [this, unwinding] {
            if (m_Running && unwinding == m_UnwindId)
                OnUnwindNextFrameDone();
        },
        Qt::QueuedConnection);
}

void CCallStack::CompleteUnwind()
{
    if (m_Working) {
        m_Working->CompleteUnwind();
        return;
    }
    m_Running = false;
    m_Generation++;
    m_UnwindId++;
    m_Pending = PENDING_READ();
    m_Reads.clear();
    if (m_Frames.size() > 1) {
        // A caller that is its callee again (the same function on the same stack frame, what gdb
        // calls "previous frame identical to this frame"): code that keeps its return address
        // where no call-frame information says, such as a naked handler between its push and
        // its pop. It shows nothing new, so it is dropped and names the end of the walk.
        const CCallFrame &last = m_Frames.last();
        const CCallFrame &callee = m_Frames[m_Frames.size() - 2];
        if (!last.IsInlined && !callee.IsInlined && !last.IsPluginUnwound && !callee.IsPluginUnwound &&
            last.CFAStatus == FRAME_VALUE_VALID && callee.CFAStatus == FRAME_VALUE_VALID &&
            last.CFA == callee.CFA && last.Func && last.Func == callee.Func) {
            m_Frames.removeLast();
            if (m_StopReason != STOP_REASON_DEPTH_LIMIT) {
                m_StopReason = STOP_REASON_REPEATED_FRAME;
                m_StopRuleText.clear();
            }
        }
    }
    if (m_Frames.size() > 1) {
        const CCallFrame &last = m_Frames.last();
        bool known = false;
        if (last.PCStatus == FRAME_VALUE_VALID && !InProgramImage(last.PC, &known) && known) {
            // A caller outside the program: what its unwinding found says nothing about the
            // frames shown, so the reason names the return address that led there.
            m_Frames.removeLast();
            if (m_StopReason != STOP_REASON_DEPTH_LIMIT &&
                m_StopReason != STOP_REASON_NO_EXCEPTION_STACK_POINTER)
                m_StopReason = STOP_REASON_RET_ADDR_OUT_OF_RANGE;
        }
    }
    GetInstance()->Publish();
}

void CCallStack::OnUnwindNextFrameDone()
{
    CCallStack *published = GetInstance();
    if (published->m_DriveItself)
        published->UnwindNextFrame();
    else
        emit published->UnwindNextFrameDone();
}

void CCallStack::OnUnwindComplete()
{
    CompleteUnwind();
}

void CCallStack::UnwindAll()
{
    m_DriveItself = true;
    if (StartUnwind())
        UnwindNextFrame();
}

void CCallStack::Publish()
{
    if (!m_Working) {
        GetInstance()->Publish();
        return;
    }
    CCallStack *working = m_Working;
    if (working->m_Running) {
        working->m_Running = false;
        working->m_Generation++;
        s_DataSource->DropRequestsOf(working);
    }
    working->m_UnwindId++;
    QList<CCallFrame> frames = working->m_Frames;
    U32 maxUsed = 0;
    for (CCallFrame &frame : frames) {
        frame.StackKind = STACK_KIND_PUBLISHED;
        maxUsed = std::max(maxUsed, frame.StackUsed);
    }
    QList<U64> sites;
    QList<CSrcLoc> siteLocs;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        sites.append(frames[i].PC);
        siteLocs.append(frames[i].GetSrcLoc(&frames[i - 1]));
    }
    {
        QMutexLocker locker(&m_Mutex);
        m_Frames = frames;
        m_Selected = frames.isEmpty() ? -1 : 0;
    }
    m_StopReason = working->m_StopReason;
    m_StopRuleText = working->m_StopRuleText;
    m_MaxStackUsed = maxUsed;
    m_CallSiteAddrs = sites;
    m_CallSiteSrcLocs = siteLocs;
    m_DriveItself = false;
    if (!frames.isEmpty() && frames[0].PCStatus == FRAME_VALUE_VALID)
        ELF_SetScopeAddr(frames[0].PC);
    emit UnwindComplete();
    CCallStackSignals::GetInstance()->EmitUnwindComplete();
}

void CCallStack::EvalFrame(int pos)
{
    CCallFrame frame;
    if (!GetFrame(pos, &frame) || frame.PCStatus != FRAME_VALUE_VALID ||
        frame.SPStatus != FRAME_VALUE_VALID ||
        (frame.StackKind != STACK_KIND_PUBLISHED && frame.StackKind != STACK_KIND_WORKING))
        return;
    SetSelectedFrame(pos);
    // Names are looked up in the selected frame's function. In optimised code several frames
    // share one PC (inlined calls and the function holding them): the PC names the innermost.
    if (frame.Func)
        ELF_SetScopeFunc(frame.Func);
    else
        ELF_SetScopeAddr(frame.PC);
    if (pos == 0) {
        emit EvalFrameDone(0, 0, nullptr, nullptr);
        CCallStackSignals::GetInstance()->EmitEvalFrameDone(0, 0, nullptr, nullptr);
    }
    const U32 count = std::max<U32>(frame.NumRegs, UnwindRegCount());
    m_EvalValues.assign(count, 0);
    m_EvalStatus.assign(count, FRAME_VALUE_INVALID);
    for (U32 reg = 0; reg < count; ++reg)
        frame.ReadRegister(reg, &m_EvalValues[reg], &m_EvalStatus[reg]);
    emit EvalFrameDone(pos, count, m_EvalValues.data(), m_EvalStatus.data());
    CCallStackSignals::GetInstance()->EmitEvalFrameDone(pos, count, m_EvalValues.data(), m_EvalStatus.data());
}

U64 Expr_GetSelectedFramePC()
{
    CCallFrame frame;
    if (!CCallStack::GetInstance()->GetSelectedFrame(&frame) || !frame.IsValid())
        return ~0ull;
    return frame.GetPC();
}

void CallStack_RegisterFrameContext()
{
    CCallStack::GetInstance(); // created here, on the GUI thread, at start-up
    FrameContext_RegisterFrameServices(&kFrameServices);
}

int CallStack_GetFrameReg(int frameNo, U32 coreReg, U64 *value)
{
    CCallFrame frame;
    if (!value || !CCallStack::GetInstance()->GetFrame(frameNo, &frame) || !frame.IsValid())
        return -1;
    return frame.GetRegValue(coreReg, value) ? 0 : -1;
}

void CallStack_RegisterCoreHostFrameRegs()
{
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    providers.GetFrameReg = CallStack_GetFrameReg;
    CoreHost_SetProviders(&providers);
}
