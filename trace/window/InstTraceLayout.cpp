/*
 * Turns batches of instruction addresses into blocks and lines, newest first, and finds where a
 * position, a line or a pixel offset lies. AppendInsts cuts a batch into lines by function; then
 * UpdateBlockHeights sets the offsets inside a block and UpdateCumulative the running sums over
 * the blocks, in that order. Totals and searches read those sums, so a change that alters them has
 * to refresh them before the next query. Lines keep offsets relative to their block, so a change
 * in one block leaves the lines of the others alone.
 */
#include "trace/window/InstTraceLayout.h"

#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <algorithm>

namespace {

ELF_SYM_HANDLE ModelFuncAt(U64 address)
{
    return ELF_GetFuncAtAddr(address, false);
}

CAddrRange ModelFuncRange(ELF_SYM_HANDLE func)
{
    return ELF_GetSymAddrRange(func);
}

QString ModelFuncName(ELF_SYM_HANDLE func)
{
    return ELF_GetSymDisplayName(func);
}

U64 NoPC()
{
    return CInstTraceLayout::UNKNOWN_ADDR;
}

// A count of 0 makes GetInstAddr answer UNKNOWN_ADDR for positions above 0 without asking for a
// stored address.
U64 NoStoreCount()
{
    return 0;
}

U64 NoStoreAddr(U64)
{
    return CInstTraceLayout::UNKNOWN_ADDR;
}

const QString UNKNOWN_FUNC_NAME = QStringLiteral("<unknown>");

} // namespace

CInstTraceLayout::CInstTraceLayout()
{
    SetSources(INST_TRACE_LAYOUT_SOURCES{});
}

// Null entries are replaced by defaults here, so the other methods call the pointers without a
// check. Lines already laid out keep the functions they were given.
void CInstTraceLayout::SetSources(const INST_TRACE_LAYOUT_SOURCES &sources)
{
    m_Sources = sources;
    if (!m_Sources.FuncAt)
        m_Sources.FuncAt = ModelFuncAt;
    if (!m_Sources.FuncRange)
        m_Sources.FuncRange = ModelFuncRange;
    if (!m_Sources.FuncName)
        m_Sources.FuncName = ModelFuncName;
    if (!m_Sources.GetPC)
        m_Sources.GetPC = NoPC;
    if (!m_Sources.GetStoreCount)
        m_Sources.GetStoreCount = NoStoreCount;
    if (!m_Sources.GetStoreAddr)
        m_Sources.GetStoreAddr = NoStoreAddr;
}

void CInstTraceLayout::SetMetrics(int headerTextHeight, int rowHeight)
{
    m_H = headerTextHeight;
    m_R = rowHeight;
    // Heights come first, because UpdateCumulative adds up the block heights.
    UpdateAllHeights();
    UpdateCumulative();
}

// ---- Queries

I64 CInstTraceLayout::GetNumInsts() const
{
    // The oldest block's running sum plus its own count is the total, so no loop is needed, but
    // UpdateCumulative must have run since the last append.
    return m_Blocks.empty() ? 0 : m_Blocks.back().FirstInst + m_Blocks.back().InstCount;
}

I32 CInstTraceLayout::GetNumLines() const
{
    return m_Blocks.empty() ? 0 : m_Blocks.back().FirstLine + I32(m_Blocks.back().Lines.size());
}

I64 CInstTraceLayout::GetLayoutHeight() const
{
    return m_Blocks.empty() ? 0 : m_Blocks.back().OffsetY + m_Blocks.back().Height;
}

const ITRACE_BLOCK *CInstTraceLayout::GetBlock(I32 index) const
{
    return index >= 0 && size_t(index) < m_Blocks.size() ? &m_Blocks[size_t(index)] : nullptr;
}

I32 CInstTraceLayout::FindBlockOfLine(I32 line) const
{
    if (line < 0 || line >= GetNumLines())
        return -1;
    // The greatest block whose first line is not above the line (empty blocks are never kept).
    const auto it =
        std::upper_bound(m_Blocks.begin(), m_Blocks.end(), line,
                         [](I32 value, const ITRACE_BLOCK &block) { return value < block.FirstLine; });
    return I32(it - m_Blocks.begin()) - 1;
}

I32 CInstTraceLayout::FindBlockOfPos(I64 pos) const
{
    if (pos < 0 || pos >= GetNumInsts())
        return -1;
    const auto it =
        std::upper_bound(m_Blocks.begin(), m_Blocks.end(), pos,
                         [](I64 value, const ITRACE_BLOCK &block) { return value < block.FirstInst; });
    return I32(it - m_Blocks.begin()) - 1;
}

const ITRACE_BLOCK *CInstTraceLayout::BlockOfLine(I32 line, I32 *blockIndex, I32 *lineInBlock) const
{
    const I32 b = FindBlockOfLine(line);
    if (b < 0)
        return nullptr;
    if (blockIndex)
        *blockIndex = b;
    if (lineInBlock)
        *lineInBlock = line - m_Blocks[size_t(b)].FirstLine;
    return &m_Blocks[size_t(b)];
}

ITRACE_BLOCK *CInstTraceLayout::BlockOfLine(I32 line, I32 *blockIndex, I32 *lineInBlock)
{
    // as_const selects the const overload; without it this method would call itself forever.
    // Casting const away is valid because the object is not const here.
    return const_cast<ITRACE_BLOCK *>(std::as_const(*this).BlockOfLine(line, blockIndex, lineInBlock));
}

// A line stores no count: it ends where the next older line starts, or at the block's InstCount
// for the oldest line. Changing InstCount therefore resizes the last line.
I64 CInstTraceLayout::LineInstCount(const ITRACE_BLOCK &block, size_t lineInBlock)
{
    const I64 end =
        lineInBlock + 1 < block.Lines.size() ? block.Lines[lineInBlock + 1].FirstInst : block.InstCount;
    return end - block.Lines[lineInBlock].FirstInst;
}

// With m_H 12 and m_R 15, a line of 4 instructions is 12 + 4 * 15 + 5 = 77 pixels when expanded
// and 12 + 3 = 15 when collapsed.
I64 CInstTraceLayout::LineHeight(const ITRACE_BLOCK &block, size_t lineInBlock) const
{
    if (!block.Lines[lineInBlock].Expanded)
        return m_H + 3;
    return m_H + LineInstCount(block, lineInBlock) * m_R + 5;
}

const ITRACE_LINE *CInstTraceLayout::GetLine(I32 line) const
{
    I32 inBlock = 0;
    const ITRACE_BLOCK *block = BlockOfLine(line, nullptr, &inBlock);
    return block ? &block->Lines[size_t(inBlock)] : nullptr;
}

bool CInstTraceLayout::IsLineExpanded(I32 line) const
{
    const ITRACE_LINE *record = GetLine(line);
    return record && record->Expanded;
}

I64 CInstTraceLayout::GetLineInstIndex(I32 line) const
{
    I32 inBlock = 0;
    const ITRACE_BLOCK *block = BlockOfLine(line, nullptr, &inBlock);
    return block ? block->FirstInst + block->Lines[size_t(inBlock)].FirstInst : 0;
}

I64 CInstTraceLayout::GetLineInstCount(I32 line) const
{
    I32 inBlock = 0;
    const ITRACE_BLOCK *block = BlockOfLine(line, nullptr, &inBlock);
    return block ? LineInstCount(*block, size_t(inBlock)) : 0;
}

I64 CInstTraceLayout::GetLineOffsetY(I32 line) const
{
    I32 inBlock = 0;
    const ITRACE_BLOCK *block = BlockOfLine(line, nullptr, &inBlock);
    return block ? block->OffsetY + block->Lines[size_t(inBlock)].OffsetY : 0;
}

I64 CInstTraceLayout::GetLineHeight(I32 line) const
{
    I32 inBlock = 0;
    const ITRACE_BLOCK *block = BlockOfLine(line, nullptr, &inBlock);
    return block ? LineHeight(*block, size_t(inBlock)) : 0;
}

ELF_SYM_HANDLE CInstTraceLayout::GetLineFunc(I32 line) const
{
    const ITRACE_LINE *record = GetLine(line);
    return record ? record->Func : 0;
}

QString CInstTraceLayout::GetLineFuncName(I32 line) const
{
    const ELF_SYM_HANDLE func = GetLineFunc(line);
    if (func == 0)
        return UNKNOWN_FUNC_NAME;
    const QString name = m_Sources.FuncName(func);
    return name.isEmpty() ? UNKNOWN_FUNC_NAME : name;
}

U64 CInstTraceLayout::GetInstAddr(TRACE_POS pos) const
{
    if (pos.Value < 0)
        return UNKNOWN_ADDR;
    // Position 0 is the current PC, which is asked for directly; older positions are turned into
    // store indexes and checked against the store's count, as the layout may hold more than the
    // store.
    if (pos.Value == 0)
        return m_Sources.GetPC();
    const U64 index = U64(TracePos_ToIndex(pos).Value);
    return index < m_Sources.GetStoreCount() ? m_Sources.GetStoreAddr(index) : UNKNOWN_ADDR;
}

// A header row has Inst -1 and is raised to 0, so it stands for the newest instruction of its
// line.
TRACE_POS CInstTraceLayout::GetItemInstIndex(const TRIPLE &item) const
{
    if (item.IsNone())
        return TRACE_POS{-1};
    return TRACE_POS{GetLineInstIndex(item.Line) + std::max<I32>(item.Inst, 0)};
}

U64 CInstTraceLayout::GetItemInstAddr(const TRIPLE &item) const
{
    // A line outside the layout has a count of 0, so this test rejects it along with header rows.
    if (item.Inst < 0 || item.Inst >= GetLineInstCount(item.Line))
        return UNKNOWN_ADDR;
    return GetInstAddr(TRACE_POS{GetLineInstIndex(item.Line) + item.Inst});
}

TRIPLE CInstTraceLayout::GetNextItem(const TRIPLE &item, I64 *counter) const
{
    if (m_Blocks.empty() || item.Inst < -1 || item.Line < 0 || item.Line >= GetNumLines())
        return TRIPLE_NONE;
    const I64 count = GetLineInstCount(item.Line);
    I64 step = 0;
    TRIPLE next = item;
    if (item.Inst >= 0) {
        if (item.Inst >= count)
            return TRIPLE_NONE;
        if (item.Inst > 0) {
            next.Inst = item.Inst - 1;
            step = -1;
        } else {
            if (item.Line == 0)
                return TRIPLE_NONE;
            next = {item.Line - 1, -1, item.Col};
        }
    } else if (IsLineExpanded(item.Line)) {
        next.Inst = I32(count - 1);
        step = -1;
    } else {
        if (item.Line == 0)
            return TRIPLE_NONE;
        next = {item.Line - 1, -1, item.Col};
        step = -count;
    }
    if (counter)
        *counter += step;
    return next;
}

// Steps one row towards older instructions. A line's header follows its oldest instruction and
// adds nothing to the counter; from a header the next older line is entered at instruction 0 for
// 1, or at its header for its whole count when collapsed.
TRIPLE CInstTraceLayout::GetPrevItem(const TRIPLE &item, I64 *counter) const
{
    if (item.Line < 0 || item.Line >= GetNumLines() || item.Inst < -1)
        return TRIPLE_NONE;
    const I64 count = GetLineInstCount(item.Line);
    I64 step = 0;
    TRIPLE prev = item;
    if (item.Inst >= 0) {
        if (item.Inst >= count)
            return TRIPLE_NONE;
        if (item.Inst == count - 1) {
            prev.Inst = -1;
        } else {
            prev.Inst = item.Inst + 1;
            step = 1;
        }
    } else {
        const I32 older = item.Line + 1;
        if (older >= GetNumLines())
            return TRIPLE_NONE;
        if (IsLineExpanded(older)) {
            prev = {older, 0, item.Col};
            step = 1;
        } else {
            prev = {older, -1, item.Col};
            step = GetLineInstCount(older);
        }
    }
    if (counter)
        *counter += step;
    return prev;
}

// Searches the blocks, then the lines of the block found, with the value made relative to that
// block. A value past the end gives the oldest line rather than -1, and a pixel offset inside a
// header band gives the oldest line of that block, so callers needing an exact hit check the range
// first, as GetItemAtInstIndex does.
I32 CInstTraceLayout::FindLine(I64 value, bool byPos) const
{
    if (m_Blocks.empty() || value < 0)
        return -1;
    const auto blockIt =
        std::upper_bound(m_Blocks.begin(), m_Blocks.end(), value, [byPos](I64 v, const ITRACE_BLOCK &block) {
            return v < (byPos ? block.FirstInst : block.OffsetY);
        });
    if (blockIt == m_Blocks.begin())
        return -1;
    const ITRACE_BLOCK &block = *(blockIt - 1);
    const I64 local = value - (byPos ? block.FirstInst : block.OffsetY);
    const auto lineIt = std::upper_bound(
        block.Lines.begin(), block.Lines.end(), local,
        [byPos](I64 v, const ITRACE_LINE &line) { return v < (byPos ? line.FirstInst : line.OffsetY); });
    if (lineIt == block.Lines.begin())
        return -1;
    return block.FirstLine + I32(lineIt - block.Lines.begin()) - 1;
}

TRIPLE CInstTraceLayout::GetItemAtInstIndex(TRACE_POS pos) const
{
    if (pos.Value < 0 || pos.Value >= GetNumInsts())
        return TRIPLE_NONE;
    const I32 line = FindLine(pos.Value, true);
    if (line < 0)
        return TRIPLE_NONE;
    return {line, I32(pos.Value - GetLineInstIndex(line)), 0};
}

// ---- Heights

void CInstTraceLayout::UpdateBlockHeights(ITRACE_BLOCK &block) const
{
    I64 offset = 0;
    for (size_t i = 0; i < block.Lines.size(); ++i) {
        block.Lines[i].OffsetY = offset;
        offset += LineHeight(block, i);
    }
    // The band lies above the oldest line, so it adds to the block's height but shifts no line.
    // With m_H 12 it is 16 pixels, 16.5 cut to a whole number.
    block.Height = offset + (block.Kind == BLOCK_KIND_CONTINUED ? 0 : GetBandHeight());
}

void CInstTraceLayout::UpdateAllHeights()
{
    for (ITRACE_BLOCK &block : m_Blocks)
        UpdateBlockHeights(block);
}

void CInstTraceLayout::UpdateCumulative()
{
    I64 insts = 0;
    I32 lines = 0;
    I64 offset = 0;
    for (ITRACE_BLOCK &block : m_Blocks) {
        block.FirstInst = insts;
        block.FirstLine = lines;
        block.OffsetY = offset;
        insts += block.InstCount;
        lines += I32(block.Lines.size());
        offset += block.Height;
    }
}

// ---- Changes

void CInstTraceLayout::RemoveFirstLine(size_t blockIndex)
{
    // Takes away the newest line of a block, or the whole block when no other line is left. The
    // running sums are left stale for the caller to refresh.
    ITRACE_BLOCK &block = m_Blocks[blockIndex];
    if (block.Lines.size() > 1) {
        const I64 n = LineInstCount(block, 0);
        block.Lines.pop_front();
        // Offsets count from the block's newest instruction, so the remaining lines move down by
        // the count removed and the first starts at 0 again.
        for (ITRACE_LINE &line : block.Lines)
            line.FirstInst -= n;
        block.InstCount -= n;
        UpdateBlockHeights(block);
        return;
    }
    m_Blocks.erase(m_Blocks.begin() + std::ptrdiff_t(blockIndex));
    // Erasing a newer block shifts the current one down by one index.
    if (m_CurrentBlock > blockIndex)
        --m_CurrentBlock;
}

void CInstTraceLayout::RemoveNewestInst()
{
    if (m_Blocks.empty() || m_Blocks.front().Lines.empty())
        return;
    ITRACE_BLOCK &block = m_Blocks.front();
    if (LineInstCount(block, 0) <= 1) {
        RemoveFirstLine(0);
        return;
    }
    // The newest line keeps its start at 0 and loses one instruction because the lines after it
    // start one earlier.
    for (size_t i = 1; i < block.Lines.size(); ++i)
        --block.Lines[i].FirstInst;
    --block.InstCount;
    UpdateBlockHeights(block);
}

// Walks the addresses from new to old and extends the current block at its old end. Nothing is
// changed when count is 0 or addresses is null, so no empty block is left behind. Lines whose
// functions run A, A, B start at offsets 0 and 2, with InstCount 3.
bool CInstTraceLayout::AppendInsts(U64 count, const U64 *addresses, bool newBlock, bool continuation,
                                   I32 haltReason, bool removeNewest)
{
    if (count == 0 || !addresses)
        return false;
    ELF_SYM_HANDLE current = 0;
    CAddrRange range;
    if (newBlock) {
        // The previous batch's PC row is the oldest instruction of this batch.
        if (removeNewest)
            RemoveNewestInst();
        m_CurrentBlock = 0;
        ITRACE_BLOCK block;
        block.Kind = continuation ? I32(BLOCK_KIND_CONTINUED) : haltReason;
        m_Blocks.push_front(std::move(block));
    } else {
        if (m_CurrentBlock >= m_Blocks.size())
            return false;
        const ITRACE_BLOCK &block = m_Blocks[m_CurrentBlock];
        if (!block.Lines.empty()) {
            // Taking up the oldest line's function lets a batch that goes on in the same function
            // lengthen that line instead of starting another.
            current = block.Lines.back().Func;
            if (current != 0)
                range = m_Sources.FuncRange(current);
        }
    }
    for (U64 i = 0; i < count; ++i) {
        const U64 address = addresses[i];
        ITRACE_BLOCK *block = &m_Blocks[m_CurrentBlock];
        // While addresses stay within the current function's range, no lookup is made. With no
        // function the range is empty, so each such address is looked up, yet neighbours without a
        // function still share one line.
        const bool inRange = range.size != 0 && address >= range.start && address < range.End();
        if (!inRange || block->Lines.empty()) {
            ELF_SYM_HANDLE func = current;
            if (!inRange) {
                func = m_Sources.FuncAt(address);
                range = func != 0 ? m_Sources.FuncRange(func) : CAddrRange();
            }
            if (func != current || block->Lines.empty()) {
                // A new block of 25,000 lines ends up as blocks of 10,000, 10,000 and 5,000; the
                // first two become continuations and the last carries the halt reason.
                if (I64(block->Lines.size()) >= MAX_BLOCK_LINES) {
                    // The older part keeps the real kind and its band; the newer parts read as
                    // its continuation.
                    const I32 kind = block->Kind;
                    block->Kind = BLOCK_KIND_CONTINUED;
                    // The final height update covers only the current block, so the full one is
                    // measured before it is left.
                    UpdateBlockHeights(*block);
                    ++m_CurrentBlock;
                    ITRACE_BLOCK older;
                    older.Kind = kind;
                    m_Blocks.insert(m_Blocks.begin() + std::ptrdiff_t(m_CurrentBlock), std::move(older));
                    // Inserting into a deque invalidates pointers to its elements, so the block is
                    // fetched again.
                    block = &m_Blocks[m_CurrentBlock];
                }
                ITRACE_LINE line;
                line.Expanded = m_CollapsedAll ? 0 : 1;
                line.FirstInst = block->InstCount;
                line.Func = func;
                block->Lines.push_back(line);
                current = func;
            }
        }
        ++block->InstCount;
    }
    ITRACE_BLOCK &block = m_Blocks[m_CurrentBlock];
    // A continuation whose oldest line runs on in the older block's newest line joins it.
    const size_t older = m_CurrentBlock + 1;
    if (block.Kind == BLOCK_KIND_CONTINUED && older < m_Blocks.size() && !m_Blocks[older].Lines.empty() &&
        m_Blocks[older].Lines.front().Func == current) {
        // Raising InstCount is enough to lengthen the block's last line; the older line's record
        // is then removed.
        block.InstCount += LineInstCount(m_Blocks[older], 0);
        RemoveFirstLine(older);
    }
    // RemoveFirstLine may have erased a block and so invalidated the reference above; the index
    // still holds.
    UpdateBlockHeights(m_Blocks[m_CurrentBlock]);
    UpdateCumulative();
    return true;
}

void CInstTraceLayout::DropOldestInsts(U64 count)
{
    if (count == 0 || m_Blocks.empty())
        return;
    const I64 total = GetNumInsts();
    if (count >= U64(total)) {
        ClearLayout();
        return;
    }
    I64 n = I64(count);
    // This is the block of the oldest instruction to be kept. With blocks of 50, 30 and 20 and a
    // count of 30, that is position 69 in the second block; the third goes whole and 10 remain to
    // be cut.
    const I32 b = FindBlockOfPos(total - n - 1);
    // A continuation that loses its band-bearing older part takes over the real kind.
    I32 kind = m_Blocks[size_t(b)].Kind;
    while (m_Blocks.size() > size_t(b) + 1) {
        const ITRACE_BLOCK &oldest = m_Blocks.back();
        if (kind == BLOCK_KIND_CONTINUED && oldest.Kind != BLOCK_KIND_CONTINUED)
            kind = oldest.Kind;
        n -= oldest.InstCount;
        m_Blocks.pop_back();
    }
    ITRACE_BLOCK &block = m_Blocks[size_t(b)];
    block.Kind = kind;
    if (n > 0) {
        // In that example the oldest kept offset is 30 - 10 - 1 = 19. Lines starting after it are
        // erased, and the line holding it is shortened by the lower InstCount.
        const I64 keptOffset = block.InstCount - n - 1;
        const auto it = std::upper_bound(block.Lines.begin(), block.Lines.end(), keptOffset,
                                         [](I64 v, const ITRACE_LINE &line) { return v < line.FirstInst; });
        block.Lines.erase(it, block.Lines.end());
        block.InstCount -= n;
    }
    // The running sums need no refresh: they add up newer blocks only, and those have not changed.
    UpdateBlockHeights(block);
    // The current block may have been dropped; at least one block is left here, so size() - 1
    // cannot wrap.
    if (m_CurrentBlock >= m_Blocks.size())
        m_CurrentBlock = m_Blocks.size() - 1;
}

void CInstTraceLayout::ClearLayout()
{
    // m_CollapsedAll and the metrics survive, so lines appended later still follow them.
    m_Blocks.clear();
    m_CurrentBlock = 0;
}

I64 CInstTraceLayout::SetLineExpanded(I32 line, bool expanded)
{
    // This happens even when the line is missing or already expanded, and it makes lines appended
    // later start expanded. Collapsing a single line does not set the flag.
    if (expanded)
        m_CollapsedAll = false;
    I32 b = 0;
    I32 inBlock = 0;
    ITRACE_BLOCK *block = BlockOfLine(line, &b, &inBlock);
    if (!block || bool(block->Lines[size_t(inBlock)].Expanded) == expanded)
        return 0;
    const I64 h0 = LineHeight(*block, size_t(inBlock));
    block->Lines[size_t(inBlock)].Expanded = expanded ? 1 : 0;
    const I64 h1 = LineHeight(*block, size_t(inBlock));
    UpdateBlockHeights(*block);
    UpdateCumulative();
    return h1 - h0;
}

void CInstTraceLayout::SetAllExpanded(bool expanded)
{
    for (ITRACE_BLOCK &block : m_Blocks)
        for (ITRACE_LINE &line : block.Lines)
            line.Expanded = expanded ? 1 : 0;
    // AppendInsts reads this flag, so lines added later start in the same state.
    m_CollapsedAll = !expanded;
    UpdateAllHeights();
    UpdateCumulative();
}
