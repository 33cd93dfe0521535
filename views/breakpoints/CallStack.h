#pragma once

// The call stack of the halted target: its frames as the unwinder recovers them, and the
// selected frame, in whose context the program model and the windows evaluate data locations.
//
// A frame is a value record: its PC, SP, CFA, frame base and return address each with a status,
// and the core registers it knows with the place each of them lives in that frame. Evaluating a
// location in a frame answers from those values and never reads the target, so the program model
// may ask while it holds its lock (the device thread may hold the device lock and wait for the
// model at the same time).
//
// The unwinder (CCallStack) builds a new stack in its working instance while the published one
// still shows the previous result; the values it needs from target memory (saved registers, a
// CFA or return address in memory, a frame base in memory) are read one at a time through the
// device data manager's asynchronous reads, and each announced frame is continued through a
// queued call, never by recursion. GUI thread only, except the published stack's frame copies
// (Expr_GetSelectedFramePC, the frame-context services), which take its lock.

#include "device/DeviceEventListener.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <vector>

// Status of each of a frame's five values.
enum CALL_FRAME_VALUE_STATUS : U8
{
    FRAME_VALUE_VALID = 0,
    FRAME_VALUE_INVALID = 1,       // evaluation failed
    FRAME_VALUE_NOT_EVALUATED = 3, // not evaluated yet
};

// Which stack a frame belongs to.
enum CALL_STACK_KIND : I32
{
    STACK_KIND_NONE = -1,
    STACK_KIND_PUBLISHED = 0,
    STACK_KIND_WORKING = 1,
};

// Why the unwinding stopped. Values 11 and 12 end a stack that a corrupt target stack would
// otherwise repeat up to the depth limit.
enum CALL_STACK_STOP_REASON : I32
{
    STOP_REASON_NONE = 0,
    STOP_REASON_RET_ADDR_OUT_OF_RANGE = 1,
    STOP_REASON_NO_SP_RULE = 2,
    STOP_REASON_NO_PC_RULE = 3,
    STOP_REASON_FRAME_BASE_READ_FAILED = 4,
    STOP_REASON_CFA_READ_FAILED = 5,
    STOP_REASON_RET_ADDR_READ_FAILED = 6,
    STOP_REASON_INVALID_SP_LOC = 7,
    STOP_REASON_INVALID_RET_ADDR_LOC = 8,
    STOP_REASON_PC_OUT_OF_RANGE = 9,
    STOP_REASON_DEPTH_LIMIT = 10,
    STOP_REASON_CFA_NOT_GROWING = 11,
    STOP_REASON_REPEATED_FRAME = 12,
    STOP_REASON_NO_EXCEPTION_STACK_POINTER = 13, // the target gives no pointer of the stack an exception used
};

// Answers of the plug-in's unwind entry.
enum : int
{
    CORE_UNWIND_HANDLED = 0,
};

class CCallFrame
{
public:
    CCallFrame();
    // A frame at a PC (status valid); its other values are not evaluated.
    explicit CCallFrame(U64 pc);

    U64 GetPC() const { return PC; }
    void SetPC(U64 pc)
    {
        PC = pc;
        PCStatus = FRAME_VALUE_VALID;
    }
    // A frame the unwinder could not recover (its PC is not valid) is invalid.
    bool IsValid() const { return PCStatus == FRAME_VALUE_VALID; }
    void SetValid(bool valid) { PCStatus = valid ? FRAME_VALUE_VALID : FRAME_VALUE_INVALID; }

    // Register values by core register index: the live registers in the innermost frame, the
    // values the callee's unwind rules recover further out.
    void SetRegValue(U32 coreReg, U64 value);
    bool GetRegValue(U32 coreReg, U64 *value) const;
    void ClearRegs();
    // The value of a register by its DWARF number (the core's mapping, or the same number
    // where the core layer offers none: ARM and RISC-V number their core registers so).
    bool GetDwarfRegValue(U64 dwarfReg, U64 *value) const;
    // Where a core register of this frame lives: the register itself in the innermost frame,
    // the memory its callee saved it to further out; false when the value is lost.
    bool GetRegLocation(U32 coreReg, ELF_SYM_LOC_PIECE *place) const;
    void SetRegLocation(U32 coreReg, const ELF_SYM_LOC_PIECE &place) { m_RegPlaces.insert(coreReg, place); }

    // The canonical frame address when the unwinder knows it; otherwise it is computed from the
    // program's register table at the PC and this frame's registers.
    void SetCFA(U64 cfa)
    {
        CFA = cfa;
        CFAStatus = FRAME_VALUE_VALID;
    }
    bool GetCFA(U64 *cfa) const;
    // The frame base of the function at the PC (its DW_AT_frame_base evaluated here).
    bool GetFrameBase(U64 *frameBase) const;

    // Evaluates every piece of `input` in this frame: register-, stack-pointer-, frame-base-
    // and CFA-relative pieces become memory addresses (kind 2) or values (kind 1); a register
    // location in an outer frame becomes the place the callee saved it to. Pieces that need no
    // frame, or their parent object (kinds 13, 14), stay as they are. 0 and `output` set; -1
    // when a piece cannot be evaluated (`output` untouched).
    int EvalDataLocation(ELF_SYM_LOC *output, const ELF_SYM_LOC &input) const;
    // The value of a core register as seen in this frame: 0, or -1 when it is not known.
    int ReadRegister(U32 coreReg, U64 *value, U8 *status = nullptr) const;

    // The address at which this frame's location lists and lexical blocks are looked up: the PC
    // in the innermost frame and where execution resumes exactly (an interrupted frame); in a
    // caller, the return address minus 1, inside the call instruction. An inlined instance and
    // the function holding it share it.
    U64 GetLocationPC() const { return m_LocationPC != ~0ull ? m_LocationPC : PC; }

    // The function at the PC (the innermost inlined instance when there is one).
    void UpdateFunction();
    // The source location shown for the frame: the call site of the next inner frame's inlined
    // instance when it has one (`callee` is that frame, null for the innermost), else the
    // source location of the PC.
    CSrcLoc GetSrcLoc(const CCallFrame *callee) const;
    // The function's display name without its parameter list; "@ " and the PC when there is
    // no function; the plug-in's frame name for frames the plug-in unwound.
    QString GetFuncName() const;
    U64 GetFuncAddr() const;
    // Where the return address was read from and the address: the PC's unwind rule evaluated in
    // this frame ("[0x20001FF4]: 0x00000123"; the rule itself when it cannot be evaluated here),
    // "<inline>" for an inlined instance, "<no symbols>" when nothing describes the frame. With
    // `plainHex` the addresses carry no "0x" and may be grouped.
    QString GetRetAddrLocText(bool plainHex) const;

    // Fields in the record's order.
    I32 StackKind = STACK_KIND_NONE;
    I32 StackPos = -1;
    U8 IsInlined = 0;
    U8 IsStackBoundary = 0;
    U8 IsPreciseRetAddr = 0;
    U32 StackUsed = 0;
    U32 NumRegs = 0;
    U64 RetAddr = 0;
    U64 FrameBase = 0;
    U64 PC = 0;
    U64 SP = 0;
    U64 CFA = 0;
    U8 RetAddrStatus = FRAME_VALUE_NOT_EVALUATED;
    U8 FrameBaseStatus = FRAME_VALUE_NOT_EVALUATED;
    U8 PCStatus = FRAME_VALUE_NOT_EVALUATED;
    U8 SPStatus = FRAME_VALUE_NOT_EVALUATED;
    U8 CFAStatus = FRAME_VALUE_NOT_EVALUATED;
    U32 IsPluginUnwound = 0;
    ELF_SYM_LOC FrameBaseLoc = {};
    // The PC's unwind rule the unwinder followed for the return address, as the rules gave it
    // (not evaluated); empty until the frame is unwound and when nothing describes its PC.
    ELF_SYM_LOC RetAddrRule = {};
    ELF_SYM_HANDLE Func = 0;
    // The plug-in's name of a frame it unwound (an exception frame).
    QString PluginFrameName;

private:
    // This frame's registers are the live ones: the innermost frame, and the callers of its
    // inlined instances up to the function holding them, which share its stack frame.
    bool HasLiveRegisters() const { return StackPos <= 0 || m_SharesInnermostFrame; }
    bool EvalPiece(ELF_SYM_LOC_PIECE *piece) const;
    // The value a register held on entry to this frame's function, as the caller frame (the
    // next outer one of the same stack) recovered it from where this frame saved it.
    bool GetEntryValue(U64 dwarfReg, U64 *value) const;
    // Kind 6 over a pointer in memory: resolves the pointer's place to an address.
    bool EvalPointerPlace(ELF_SYM_LOC_PIECE *piece) const;
    bool GetStackPointer(U64 *value) const;

    U64 m_LocationPC = ~0ull; // all ones: the PC
    bool m_SharesInnermostFrame = false;
    QHash<U32, U64> m_Regs;
    // Outer frames only: where each recovered register lives (absent: the register itself).
    QHash<U32, ELF_SYM_LOC_PIECE> m_RegPlaces;
    friend class CCallStack;
};

Q_DECLARE_METATYPE(CCallFrame)

// Where the unwinder's reads go: the device data manager unless another source is set (a
// source answers through the requester's read handlers, at once or later, like the manager).
struct CALL_STACK_DATA_SOURCE
{
    // DATA_VALID, DATA_PENDING or DATA_FAILED (a refusal, perhaps without an answer).
    int (*ReadSymDataAsync)(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length,
                            U32 flags);
    // Forgets the requester's outstanding reads: they are never answered.
    void (*DropRequestsOf)(CDeviceEventListener *requester);
};

class CCallStack : public QObject, public CDeviceEventListener
{
    Q_OBJECT

public:
    // The published stack, created on first use; it owns the working stack.
    static CCallStack *GetInstance();
    explicit CCallStack(I32 kind);
    ~CCallStack() override;

    I32 GetStackKind() const { return m_StackKind; }
    CCallStack *GetWorking() const { return m_Working; }

    // Set directly (tests, an RTOS task's frames); `selected` out of range selects none.
    void SetFrames(const QList<CCallFrame> &frames, int selected = 0);
    void SetSelectedFrame(int index);
    void Clear();
    int GetFrameCount() const;
    int GetSelectedFrameIndex() const;
    // A copy of the selected frame; false when none is selected.
    bool GetSelectedFrame(CCallFrame *frame) const;
    // A copy of frame `index` (0 the innermost); false when there is no such frame.
    bool GetFrame(int index, CCallFrame *frame) const;
    QList<CCallFrame> GetFrames() const;
    I32 GetStopReason() const { return m_StopReason; }
    QString GetStopReasonText() const;
    // `ruleText`: the unwind rule whose evaluation or read failed (reasons 5 to 8).
    static QString StopReasonText(I32 reason, const CCallFrame &last, const QString &ruleText = QString());
    // The stack use summed from the last frame down to `from`, restarting at stack boundaries.
    U32 GetStackUsed(int from) const;
    U32 GetMaxStackUsed() const { return m_MaxStackUsed; }
    // The call sites (frames 1 to n-1) of the published stack.
    QList<U64> GetCallSiteAddrs() const;
    QList<CSrcLoc> GetCallSiteSrcLocs() const;
    int FindFrameOfFunction(ELF_SYM_HANDLE function) const;

    // At most this many frames are unwound (at least 1). A change while an unwinding runs
    // restarts it.
    static void SetDepthLimit(U32 limit);
    static U32 GetDepthLimit();
    // Null returns to the device data manager. The caller keeps the record alive.
    static void SetDataSource(const CALL_STACK_DATA_SOURCE *source);

    // Frame 0 from the device's current registers (an activated task's, while one is active).
    void InitTopFrame();
    // Frame 0 from a register set laid out like a frame register table (an RTOS task's saved
    // registers): register i is the core's unwindable register i, and only its valid registers
    // count; without a valid PC or SP the frame's PC or SP is invalid.
    void InitTopFrame(const CORE_REG_SET &registers);
    // Shows another register context (an RTOS task's `registers`, or the device's with null):
    // frame 0 from it, the callers unwound from the previous context dropped at once, and the
    // whole stack unwound again whether or not a window drives the frames (a hidden call-stack
    // window refreshes only when shown, and must not meanwhile show callers of another context).
    void SwitchContext(const CORE_REG_SET *registers);
    // Starts a new unwinding in the working stack (called on the published stack); false when
    // the target runs or nothing is known of it.
    bool StartUnwind();
    // Unwinds the last working frame; its caller is announced through UnwindNextFrameDone, the
    // end through UnwindComplete.
    void UnwindNextFrame();
    // Ends the running unwinding with what it found so far.
    void Publish();
    // Starts an unwinding that drives itself to the end (no window answers its frames).
    void UnwindAll();
    // Whether an unwinding runs (the working stack has frames and has not published).
    bool IsUnwinding() const;

    // Selects a frame and announces its registers: for frame 0 first with no registers.
    void EvalFrame(int pos);

    void OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *zone, U8 *data) override;
    void OnDeviceReadSymDataFailed(const void *location, U32 numBytes, const char *zone) override;

signals:
    // The arrays belong to the stack and are overwritten by the next evaluation: connect
    // directly only.
    void EvalFrameDone(int StackPos, U32 Cnt, U64 *paRegValues, U8 *paStatus);
    void UnwindNextFrameDone();
    void UnwindComplete();

public slots:
    void OnUnwindNextFrameDone();
    void OnUnwindComplete();

private:
    // What the working stack still reads for its last frame.
    enum PENDING_KIND : int
    {
        PENDING_FRAME_BASE = 0,
        PENDING_CFA = 1,
        PENDING_RET_ADDR = 2,
        PENDING_NONE = 3,
        PENDING_SAVED_REG = 4,
    };
    struct PENDING_READ
    {
        int Kind = PENDING_NONE;
        U32 CoreReg = 0; // PENDING_SAVED_REG: the caller's register
        ELF_SYM_LOC Loc = {};
        U32 Length = 0;
    };

    // Makes `top` frame 0 and selects it when nothing is selected: its PC and SP from its
    // registers (the PC from `fallbackPC` without one, unless that is all ones), its function
    // looked up.
    void SetTopFrame(CCallFrame top, U64 fallbackPC);
    // Sets the reason unless one is set; `rule` is the rule it names.
    void SetStopReason(I32 reason, const ELF_SYM_LOC *rule = nullptr);
    // The rules of the last frame and the reads it needs.
    void PrepareLastFrame();
    // After the CFA: the frame base, the return address and the caller's saved registers.
    void BuildRest();
    void SetRetAddr(CCallFrame *frame, U64 value);
    void Step();
    void IssueRead();
    void Answer(bool ok, U64 value);
    // The caller of the last frame: 0 appended, -1 the end.
    int AppendCallerFrame();
    void CompleteUnwind();
    void ContinueUnwind();

    const I32 m_StackKind;
    CCallStack *m_Working = nullptr; // published instance only; owned
    // Guards m_Frames and m_Selected of the published stack (read by the program model's
    // frame services from any thread); never held while calling out.
    mutable QMutex m_Mutex;
    QList<CCallFrame> m_Frames;
    int m_Selected = -1;
    I32 m_StopReason = STOP_REASON_NONE;
    QString m_StopRuleText; // the rule a stop reason names
    U32 m_MaxStackUsed = 0;
    QList<U64> m_CallSiteAddrs;
    QList<CSrcLoc> m_CallSiteSrcLocs;

    // Working stack: the reads of the last frame still to do, the one outstanding, the rules.
    QList<PENDING_READ> m_Reads;
    PENDING_READ m_Pending;
    U64 m_Generation = 0;       // bumped by every new unwinding and every issued read
    U64 m_UnwindId = 0;         // bumped when an unwinding ends: queued continuations of it lapse
    bool m_Running = false;     // an unwinding runs
    bool m_DriveItself = false; // published: UnwindAll runs, no window drives the frames
    enum STAGE : int
    {
        STAGE_CFA = 0,  // the CFA is being found
        STAGE_REST = 1, // frame base, return address and saved registers
    };
    int m_Stage = STAGE_CFA;
    bool m_FrameFailed = false; // the last frame ended the unwinding
    bool m_Issuing = false;     // inside the data manager's call
    QList<ELF_SYM_LOC> m_Rules; // of the last frame, by core register index
    QHash<U32, U64> m_CallerRegs;
    QHash<U32, ELF_SYM_LOC_PIECE> m_CallerPlaces;
    std::vector<U64> m_EvalValues; // handed out by EvalFrameDone
    std::vector<U8> m_EvalStatus;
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
