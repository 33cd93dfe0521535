// The call stack's frames and the evaluation of data locations in a frame.

#include "views/breakpoints/CallStack.h"

#include "device/CoreHostServices.h"
#include "device/CorePluginHost.h"
#include "program/CoreLink.h"
#include "program/DwarfRegisterTable.h"
#include "program/FrameContext.h"
#include "program/FuncAtQueries.h"
#include "program/SymAttributes.h"

#include <QMutexLocker>

#include <vector>

namespace {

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

int EvalInSelectedFrame(const ELF_SYM_LOC &input, ELF_SYM_LOC *output)
{
    CCallFrame frame;
    if (!CCallStack::GetInstance()->GetSelectedFrame(&frame) || !frame.IsValid())
        return -1;
    return frame.EvalDataLocation(output, input);
}

const ELF_FRAME_SERVICES kFrameServices = {Expr_GetSelectedFramePC, EvalInSelectedFrame};

} // namespace

// ---- CCallFrame ---------------------------------------------------------------------------

bool CCallFrame::GetRegValue(U32 coreReg, U64 *value) const
{
    auto found = m_Regs.constFind(coreReg);
    if (found == m_Regs.constEnd())
        return false;
    *value = *found;
    return true;
}

bool CCallFrame::GetDwarfRegValue(U64 dwarfReg, U64 *value) const
{
    if (dwarfReg > 0xFFFFFFFFull || !ElfLoc_IsRealRegister(dwarfReg))
        return false;
    const int coreReg = Core::DwarfRegToCoreReg(U32(dwarfReg));
    return GetRegValue(coreReg >= 0 ? U32(coreReg) : U32(dwarfReg), value);
}

bool CCallFrame::GetStackPointer(U64 *value) const
{
    if (!Core::IsInitialized())
        return false;
    return GetRegValue(Core::GetStaticInfo().SPRegIndex, value);
}

bool CCallFrame::GetCFA(U64 *cfa) const
{
    if (m_HasCFA) {
        *cfa = m_CFA;
        return true;
    }
    // The stack-pointer row of the register table holds the CFA rule.
    const U32 spRow = ELFAPI_GetStackPointerRow();
    std::vector<ELF_SYM_LOC> rows(spRow + 1);
    if (m_PC == ~0ull || ELF_GetFrameRegTable(m_PC, spRow + 1, rows.data()) <= I32(spRow))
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
    if (m_PC == ~0ull)
        return false;
    // Inlined code has no frame base of its own: the subprogram that holds it does.
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(m_PC, true);
    if (!function)
        return false;
    const ELF_SYM_LOC location = ELF_GetSymLocation(function, m_PC);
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
    case ELF_LOC_REGISTER:
        return ElfLoc_IsRealRegister(piece->Register);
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
        return EvalPointerPlace(piece);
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
        // A value on entry to the function is not known in the frame.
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

int CCallFrame::EvalDataLocation(ELF_SYM_LOC *output, const ELF_SYM_LOC &input) const
{
    if (!output || !ElfLoc_IsWellFormed(input))
        return -1;
    ELF_SYM_LOC evaluated = input;
    for (U32 i = 0; i < evaluated.Count; ++i)
        if (!EvalPiece(&evaluated.Pieces[i]))
            return -1;
    *output = evaluated;
    return 0;
}

// ---- CCallStack ---------------------------------------------------------------------------

CCallStack *CCallStack::GetInstance()
{
    static CCallStack instance;
    return &instance;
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
    QMutexLocker locker(&m_Mutex);
    m_Frames.clear();
    m_Selected = -1;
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

U64 Expr_GetSelectedFramePC()
{
    CCallFrame frame;
    if (!CCallStack::GetInstance()->GetSelectedFrame(&frame) || !frame.IsValid())
        return ~0ull;
    return frame.GetPC();
}

bool CCallStack::GetFrame(int index, CCallFrame *frame) const
{
    QMutexLocker locker(&m_Mutex);
    if (!frame || index < 0 || index >= m_Frames.size())
        return false;
    *frame = m_Frames[index];
    return true;
}

void CallStack_RegisterFrameContext()
{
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
