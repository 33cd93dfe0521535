#pragma once

// The call stack: its frames (PC, register values, CFA) as the unwinder leaves them,
// and the selected frame, in whose context the program model evaluates the data
// locations of locals. A frame answers from the values it holds and never reads the
// target, so the program model may ask while it holds its lock (the device thread may
// hold the device lock and wait for the model at the same time).

#include "foundation/Types.h"
#include "program/SymLocation.h"

#include <QHash>
#include <QList>
#include <QMutex>

class CCallFrame
{
public:
    CCallFrame() = default;
    explicit CCallFrame(U64 pc) : m_PC(pc) {}

    U64 GetPC() const { return m_PC; }
    void SetPC(U64 pc) { m_PC = pc; }
    // A frame the unwinder could not recover is marked invalid.
    bool IsValid() const { return m_Valid; }
    void SetValid(bool valid) { m_Valid = valid; }

    // Register values by core register index.
    void SetRegValue(U32 coreReg, U64 value) { m_Regs.insert(coreReg, value); }
    bool GetRegValue(U32 coreReg, U64 *value) const;
    // The value of a register by its DWARF number (the core's mapping, or the same number
    // where the core layer offers none: ARM and RISC-V number their core registers so).
    bool GetDwarfRegValue(U64 dwarfReg, U64 *value) const;

    // The canonical frame address when the unwinder knows it; otherwise it is computed
    // from the program's register table at the PC and this frame's registers.
    void SetCFA(U64 cfa)
    {
        m_CFA = cfa;
        m_HasCFA = true;
    }
    bool GetCFA(U64 *cfa) const;
    // The frame base of the function at the PC (its DW_AT_frame_base evaluated here).
    bool GetFrameBase(U64 *frameBase) const;

    // Evaluates every piece of `input` in this frame: register-, stack-pointer-, frame-base-
    // and CFA-relative pieces become memory addresses (kind 2) or values (kind 1). Pieces
    // that need no frame, or their parent object (kinds 13, 14), stay as they are. 0 and
    // `output` set; -1 when a piece cannot be evaluated (`output` untouched).
    int EvalDataLocation(ELF_SYM_LOC *output, const ELF_SYM_LOC &input) const;

private:
    bool EvalPiece(ELF_SYM_LOC_PIECE *piece) const;
    // Kind 6 over a pointer in memory: resolves the pointer's place to an address.
    bool EvalPointerPlace(ELF_SYM_LOC_PIECE *piece) const;
    bool GetStackPointer(U64 *value) const;

    U64 m_PC = ~0ull;
    bool m_Valid = true;
    QHash<U32, U64> m_Regs;
    U64 m_CFA = 0;
    bool m_HasCFA = false;
};

class CCallStack
{
public:
    // The call stack, created on first use.
    static CCallStack *GetInstance();

    // Set by the call stack's owner after each halt; `selected` out of range selects none.
    void SetFrames(const QList<CCallFrame> &frames, int selected = 0);
    void SetSelectedFrame(int index);
    void Clear();
    int GetFrameCount() const;
    int GetSelectedFrameIndex() const;
    // A copy of the selected frame; false when none is selected.
    bool GetSelectedFrame(CCallFrame *frame) const;
    // A copy of frame `index` (0 the innermost); false when there is no such frame.
    bool GetFrame(int index, CCallFrame *frame) const;

private:
    CCallStack() = default;

    mutable QMutex m_Mutex; // guards the frames; never held while calling out
    QList<CCallFrame> m_Frames;
    int m_Selected = -1;
};

// The PC of the call stack's selected frame; all ones when there is none or it is invalid.
U64 Expr_GetSelectedFramePC();

// Registers the selected frame's PC and location evaluation with the program model.
void CallStack_RegisterFrameContext();

// The value of a core register as call frame `frameNo` holds it: 0, or -1 when the frame
// does not exist, is invalid or does not hold the register.
int CallStack_GetFrameReg(int frameNo, U32 coreReg, U64 *value);
// Gives the core plug-in's host services the frames' registers (CallStack_GetFrameReg).
void CallStack_RegisterCoreHostFrameRegs();
