#pragma once

// The line layout of the instruction trace window: the traced instructions cut into layout
// blocks (one per halt of the target, split past MAX_BLOCK_LINES lines) and each block into
// lines (runs of consecutive instructions in one function). Every line and block knows its
// pixel height and its offset from the bottom of the layout, so that a trace position, a row
// and a pixel offset convert into one another by two binary searches.
//
// Positions and offsets are 64-bit: a trace of the largest allowed size, fully expanded, is far
// beyond 2^31 pixels. GUI thread only; no lock.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"
#include "trace/store/InstTrace.h"

#include <QMetaType>
#include <QString>

#include <deque>
#include <vector>

// Why a block ended (the target's halt reason as the store records it), or that the block
// continues the next older one and has no header band of its own.
enum ITRACE_BLOCK_KINDS : I32
{
    BLOCK_KIND_HALT = 0,
    BLOCK_KIND_RESET = 1,
    BLOCK_KIND_BREAKPOINT = 2,
    BLOCK_KIND_BREAKPOINT_2 = 3,
    BLOCK_KIND_RUN_TO = 4,
    BLOCK_KIND_SEMIHOSTING = 5,
    BLOCK_KIND_INST_STEP = 6,
    BLOCK_KIND_STEP_INTO = 7,
    BLOCK_KIND_STEP_OVER = 8,
    BLOCK_KIND_STEP_OUT = 9,
    BLOCK_KIND_CONTINUED = 11,
};

struct ITRACE_LINE
{
    U8 Expanded = 1;
    I64 FirstInst = 0; // offset of the line's newest instruction within its block
    I64 OffsetY = 0;   // pixels from the bottom of the block to the bottom of the line
    ELF_SYM_HANDLE Func = 0;
};

struct ITRACE_BLOCK
{
    I32 Kind = BLOCK_KIND_HALT;
    I64 FirstInst = 0; // position of the newest instruction: sum of newer blocks' InstCount
    I32 FirstLine = 0; // global index of the newest line
    I64 OffsetY = 0;   // pixels from the layout's bottom to this block's bottom
    I64 Height = 0;    // lines plus, unless continued, the header band
    I64 InstCount = 0;
    std::deque<ITRACE_LINE> Lines; // newest first
};

// An item of the window: a line (0 newest), an instruction within it (0 newest, -1 the header
// row) and a character column. All -1: no item.
struct TRIPLE
{
    I32 Line = -1;
    I32 Inst = -1;
    I32 Col = -1;
    bool IsNone() const { return Line == -1 && Inst == -1 && Col == -1; }
    bool IsHeader() const { return Inst == -1; }
    friend bool operator==(const TRIPLE &a, const TRIPLE &b)
    {
        return a.Line == b.Line && a.Inst == b.Inst && a.Col == b.Col;
    }
    friend bool operator!=(const TRIPLE &a, const TRIPLE &b) { return !(a == b); }
};
constexpr TRIPLE TRIPLE_NONE = {-1, -1, -1};
// Items travel in queued signals between the trace window and the find windows.
Q_DECLARE_METATYPE(TRIPLE)

// Where the layout reads what it does not keep: the function of an address and the stored
// addresses. Defaults use the program model; tests install their own.
struct INST_TRACE_LAYOUT_SOURCES
{
    ELF_SYM_HANDLE (*FuncAt)(U64 address) = nullptr;
    CAddrRange (*FuncRange)(ELF_SYM_HANDLE func) = nullptr;
    QString (*FuncName)(ELF_SYM_HANDLE func) = nullptr;
    // The current PC; ~0 while the device has none.
    U64 (*GetPC)() = nullptr;
    // The store's instruction count and its address at an index.
    U64 (*GetStoreCount)() = nullptr;
    U64 (*GetStoreAddr)(U64 index) = nullptr;
};

class CInstTraceLayout
{
public:
    enum : I64
    {
        MAX_BLOCK_LINES = 10000,
        LINE_CHUNK = 10,
    };
    static constexpr U64 UNKNOWN_ADDR = ~U64(0);

    CInstTraceLayout();

    void SetSources(const INST_TRACE_LAYOUT_SOURCES &sources);
    const INST_TRACE_LAYOUT_SOURCES &GetSources() const { return m_Sources; }

    // The header font's height and the code font's line height; every change recomputes all
    // heights.
    void SetMetrics(int headerTextHeight, int rowHeight);
    int GetHeaderTextHeight() const { return m_H; }
    int GetRowHeight() const { return m_R; }
    // Height of a block's header band.
    I64 GetBandHeight() const { return I64((m_H + 3) * 1.1); }

    // ---- Queries (no line: 0, false or "<unknown>"; no position: -1)
    I64 GetNumInsts() const;
    I32 GetNumLines() const;
    I64 GetMaxNumRows() const { return GetNumInsts() + GetNumLines(); }
    const ITRACE_LINE *GetLine(I32 line) const;
    bool IsLineExpanded(I32 line) const;
    I64 GetLineInstIndex(I32 line) const;
    I64 GetLineInstCount(I32 line) const;
    I64 GetLineOffsetY(I32 line) const;
    I64 GetLineHeight(I32 line) const;
    ELF_SYM_HANDLE GetLineFunc(I32 line) const;
    QString GetLineFuncName(I32 line) const;
    U64 GetInstAddr(TRACE_POS pos) const;
    TRACE_POS GetItemInstIndex(const TRIPLE &item) const;
    U64 GetItemInstAddr(const TRIPLE &item) const;
    TRIPLE GetNextItem(const TRIPLE &item, I64 *counter = nullptr) const;
    TRIPLE GetPrevItem(const TRIPLE &item, I64 *counter = nullptr) const;
    // The greatest line whose key (newest position, or vertical offset) is not above value; -1.
    I32 FindLine(I64 value, bool byPos) const;
    TRIPLE GetItemAtInstIndex(TRACE_POS pos) const;
    // Whole layout height: the oldest block's offset plus height.
    I64 GetLayoutHeight() const;

    // ---- Blocks
    I32 GetNumBlocks() const { return I32(m_Blocks.size()); }
    const ITRACE_BLOCK *GetBlock(I32 index) const;
    // The block holding a global line, or a position; -1 when none.
    I32 FindBlockOfLine(I32 line) const;
    I32 FindBlockOfPos(I64 pos) const;

    // ---- Changes
    // Appends addresses given newest first (a new block, or more of the current one further into
    // the past). False when nothing could be appended.
    bool AppendInsts(U64 count, const U64 *addresses, bool newBlock, bool continuation, I32 haltReason,
                     bool removeNewest);
    void DropOldestInsts(U64 count);
    void ClearLayout();
    // Expands or collapses one line; the change of its height (0 when none).
    I64 SetLineExpanded(I32 line, bool expanded);
    void SetAllExpanded(bool expanded);
    bool IsCollapsedAll() const { return m_CollapsedAll; }

private:
    ITRACE_BLOCK *BlockOfLine(I32 line, I32 *blockIndex, I32 *lineInBlock);
    const ITRACE_BLOCK *BlockOfLine(I32 line, I32 *blockIndex, I32 *lineInBlock) const;
    I64 LineHeight(const ITRACE_BLOCK &block, size_t lineInBlock) const;
    static I64 LineInstCount(const ITRACE_BLOCK &block, size_t lineInBlock);
    void UpdateBlockHeights(ITRACE_BLOCK &block) const;
    void UpdateAllHeights();
    void UpdateCumulative();
    void RemoveFirstLine(size_t blockIndex);
    void RemoveNewestInst();

    INST_TRACE_LAYOUT_SOURCES m_Sources;
    std::deque<ITRACE_BLOCK> m_Blocks; // newest first
    bool m_CollapsedAll = false;
    size_t m_CurrentBlock = 0;
    int m_H = 0;
    int m_R = 0;
};
