/*
 * Builds the tree of code-profile rows (files or functions, then source lines, then instructions)
 * and fills in their counts, coverage and load. Rebuild makes the rows, and in lazy mode gives
 * functions a placeholder child that ExpandItem later swaps for real rows. CountItems has to run
 * before UpdateStatistics, which takes the instruction and line totals already stored in a row and
 * derives the percentages from them. Parents own their rows, while the key index holds plain
 * pointers to them, so replacing children either updates the index or leaves it marked stale for
 * the next lookup to rebuild.
 */
#include "trace/profile/CodeProfileTree.h"

#include "foundation/VFile.h"
#include "program/links/CoreLink.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "trace/profile/CodeProfile.h"

#include <algorithm>

namespace {

// DWARF tag numbers written in decimal: 17 is 0x11 and 46 is 0x2e.
constexpr U16 DW_TAG_COMPILE_UNIT = 17;
constexpr U16 DW_TAG_SUBPROGRAM = 46;
constexpr U64 UNACCOUNTED_SYM_HANDLE = 6;
// Has to be a power of two: Reserve only doubles it, Probe wraps with size - 1 as a mask, and
// Rehash derives the shift from it.
constexpr size_t MIN_KEY_SLOTS = 16;
// The key index is at most three quarters full: short probe runs in little memory.
constexpr size_t MAX_LOAD_NUM = 3;
constexpr size_t MAX_LOAD_DEN = 4;
constexpr U64 KEY_SPREAD = 0x9E3779B97F4A7C15ULL; // 2^64 divided by the golden ratio

// An all-ones start means that there is no address. The size limit keeps a bogus range from
// turning into a huge walk over instructions.
bool IsUsableRange(U64 start, U64 size)
{
    return size != 0 && start != U64(-1) && size <= CP_TREE_MAX_RANGE_BYTES;
}

// A default row that is not valid. As the only child of a collapsed function it makes
// HasValidFirstChild fail, which is how IsExpandable and the counting code recognise rows that are
// not built yet.
std::unique_ptr<CCodeProfileItem> Placeholder()
{
    return std::make_unique<CCodeProfileItem>();
}

// Decides the row type from the symbol's debug entry; CP_ITEM_NONE makes BuildFunctionItem return
// an invalid row, which its callers drop.
CP_ITEM_TYPE FunctionItemType(U64 handle, const CAddrRange &range)
{
    if (!ELFAPI_GetDieOfHandle(handle))
        return CP_ITEM_FUNCTION; // an entry of the ELF symbol table
    switch (ELFAPI_GetSymTag(handle)) {
    case DW_TAG_SUBPROGRAM:
        // A subprogram without code of its own is shown as inlined. Address 0 alone does not make
        // it so: start 0 with size 0x20 is still a function, start 0 with size 0 is not.
        return range.start != U64(-1) && !(range.start == 0 && range.size == 0) ? CP_ITEM_FUNCTION
                                                                                : CP_ITEM_INLINED_FUNCTION;
    case DW_TAG_COMPILE_UNIT:
        return CP_ITEM_FILE;
    default:
        return CP_ITEM_NONE;
    }
}

// Lines are keyed by (file, line): the blocks of one line (a loop's test and body) merge.
typedef QPair<I32, I32> LINE_KEY;

// The lower-cased display name of a line row that shows its location ("file:line", as
// CSrcLoc::ToString), made from the file name looked up once per file; a null text for
// every other row.
QString LineSortKey(const CCodeProfileItem &row, QHash<I32, QString> *lowerFileNames)
{
    if (row.Type != CP_ITEM_LINE || !row.Name.isEmpty() || !row.SrcLoc.IsValid())
        return QString();
    auto found = lowerFileNames->constFind(row.SrcLoc.FileNo);
    if (found == lowerFileNames->constEnd())
        found =
            lowerFileNames->insert(row.SrcLoc.FileNo, VFile::GetFileName(row.SrcLoc.GetFilePath()).toLower());
    // A null text, not merely an empty one, sends SortChildren to the row's display name instead.
    if (found->isEmpty())
        return QString();
    QString key = *found + u':' + QString::number(U32(row.SrcLoc.Line));
    if (row.SrcLoc.Column != 0)
        key += u':' + QString::number(U32(row.SrcLoc.Column));
    return key;
}

// Visits the children before their parent, so a visitor that sums figures finds those of the rows
// below already final. The visitor must not add or remove rows in a list that is still being
// walked.
template <typename VISIT> void PostOrder(CCodeProfileItem *item, VISIT visit)
{
    for (auto &child : item->Children)
        PostOrder(child.get(), visit);
    visit(item);
}

} // namespace

// Drops the slots as well as the count. Find and Erase test for an empty table first, because
// Probe cannot work on one.
void CCodeProfileKeyIndex::Clear()
{
    m_Slots.clear();
    m_Count = 0;
}

// Makes room for count keys in total and never shrinks. For 12 keys 16 slots suffice (48 is not
// below 48); for 13 keys 48 is below 52, so the table doubles to 32.
void CCodeProfileKeyIndex::Reserve(size_t count)
{
    size_t capacity = MIN_KEY_SLOTS;
    while (capacity * MAX_LOAD_NUM < count * MAX_LOAD_DEN)
        capacity *= 2;
    if (capacity > m_Slots.size())
        Rehash(capacity);
}

// Takes the top bits of the product as the slot number. With 16 slots the shift is 60, which
// leaves values from 0 to 15.
size_t CCodeProfileKeyIndex::Home(CP_ITEM_KEY key) const
{
    // Keys are sums and products of addresses: multiplying spreads them over the high bits.
    return size_t((key * KEY_SPREAD) >> m_Shift);
}

// Returns the slot that holds the key, or the empty slot where it would go. The table must have
// slots, and the loop ends because the load limit always leaves some of them empty.
size_t CCodeProfileKeyIndex::Probe(CP_ITEM_KEY key) const
{
    const size_t mask = m_Slots.size() - 1;
    size_t slot = Home(key);
    while (m_Slots[slot].Item && m_Slots[slot].Key != key)
        slot = (slot + 1) & mask;
    return slot;
}

// Moves every entry into a table of the given size, a power of two. The shift must be set before
// the first Probe, since a key's home depends on it: for 32 slots, five halvings bring it from 64
// to 59.
void CCodeProfileKeyIndex::Rehash(size_t capacity)
{
    std::vector<KEY_SLOT> old(capacity);
    old.swap(m_Slots);
    m_Shift = 64;
    for (size_t c = capacity; c > 1; c /= 2)
        m_Shift--;
    for (const KEY_SLOT &slot : old) {
        if (slot.Item)
            m_Slots[Probe(slot.Key)] = slot;
    }
}

// Adds a row or, when the key is already present, makes the later row replace the earlier one
// without raising the count. A null row is refused because a null Item marks a slot as empty.
void CCodeProfileKeyIndex::Insert(CP_ITEM_KEY key, CCodeProfileItem *item)
{
    if (!item)
        return;
    // Grows before probing, since a rehash would invalidate the slot found. An empty table also
    // passes this test and gets its first slots here.
    if (m_Slots.size() * MAX_LOAD_NUM < (m_Count + 1) * MAX_LOAD_DEN)
        Reserve(m_Count + 1);
    KEY_SLOT &slot = m_Slots[Probe(key)];
    if (!slot.Item)
        m_Count++;
    slot.Key = key;
    slot.Item = item;
}

CCodeProfileItem *CCodeProfileKeyIndex::Find(CP_ITEM_KEY key) const
{
    return m_Slots.empty() ? nullptr : m_Slots[Probe(key)].Item;
}

// Removes the key only if it still leads to this very row. Another row with an equal key may have
// taken the slot since, and that entry must survive the removal of the first.
void CCodeProfileKeyIndex::Erase(CP_ITEM_KEY key, const CCodeProfileItem *item)
{
    if (m_Slots.empty())
        return;
    size_t hole = Probe(key);
    if (!m_Slots[hole].Item || m_Slots[hole].Item != item)
        return;
    m_Count--;
    // Backward shift: a later slot of the same run moves into the hole unless its home lies
    // after the hole (cyclically), so every key stays reachable from its home without markers.
    const size_t mask = m_Slots.size() - 1;
    for (size_t next = (hole + 1) & mask; m_Slots[next].Item; next = (next + 1) & mask) {
        const size_t home = Home(m_Slots[next].Key);
        // The second case covers a run that wraps round the end. With 16 slots, hole 14 and next
        // 1, an entry whose home is 15, 0 or 1 stays, while one whose home is 13 or 14 moves into
        // the hole.
        const bool stays = next > hole ? (home > hole && home <= next) : (home > hole || home <= next);
        if (stays)
            continue;
        m_Slots[hole] = m_Slots[next];
        hole = next;
    }
    // Only the last hole is emptied; it ends the probe run, so lookups stop here.
    m_Slots[hole] = KEY_SLOT();
}

CCodeProfileTree::CCodeProfileTree()
{
    Root.Type = CP_ITEM_NONE;
}

// The index is emptied first because it points at rows that the new Root frees. Flags, filters and
// document ranges are kept for the next Rebuild.
void CCodeProfileTree::Clear()
{
    m_ItemsByKey.Clear();
    m_KeyIndexStale = true;
    Root = CCodeProfileItem();
    MaxLoadPct = MaxInstCoveragePct = MaxSrcCoveragePct = 0;
}

// Builds the whole tree anew, so pointers to earlier rows are invalid afterwards. With lazy set,
// functions get only a placeholder; with sort set, rows are ordered by name, otherwise they stay
// in build order.
void CCodeProfileTree::Rebuild(bool lazy, bool sort)
{
    Clear();
    LazyFunctions = lazy;
    Root.Type = CP_ITEM_ROOT;
    if (Flags & CP_TREE_GROUP_BY_FILES) {
        QList<U32> numbers = ELF_GetSrcFileNumbers();
        // std::unique removes only neighbouring duplicates, so the numbers are sorted first; a
        // file listed twice then gets one row.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (U32 fileNo : numbers) {
            std::unique_ptr<CCodeProfileItem> file = BuildFileItem(fileNo);
            if (file->IsValid())
                Root.AddChild(std::move(file));
        }
        // With grouping on, functions that have no source location would belong to no file row, so
        // they are gathered in a group of their own. Without any file row the group is not made
        // and the root stays empty.
        if (!Root.Children.empty()) {
            auto noSource = std::make_unique<CCodeProfileItem>();
            noSource->Type = CP_ITEM_NO_SOURCE;
            noSource->Name = CP_NAME_NO_SOURCE;
            noSource->GroupFileNo = -1;
            QList<U64> orphans;
            for (U64 handle : ELF_GetFunctions()) {
                if (!ELF_GetSymSrcLoc(handle).IsValid())
                    orphans.push_back(handle);
            }
            BuildFunctionItems(noSource.get(), orphans, -1);
            Root.AddChild(std::move(noSource));
        }
    } else {
        BuildFunctionItems(&Root, ELF_GetFunctions(), -1);
    }
    // Added last, and only to a tree that has rows, so that its figure can be worked out from the
    // siblings before it.
    if (!Root.Children.empty()) {
        auto unaccounted = std::make_unique<CCodeProfileItem>();
        unaccounted->Type = CP_ITEM_UNACCOUNTED;
        unaccounted->Name = CP_NAME_UNACCOUNTED;
        unaccounted->SymHandle = UNACCOUNTED_SYM_HANDLE;
        Root.AddChild(std::move(unaccounted));
    }
    // AddChild linked every row and sorting renumbers the rows it moves.
    if (sort)
        SortChildren(&Root);
    // Lazy mode holds only while this method builds. Were it left on, expanding a function later
    // would put another placeholder under it instead of its lines.
    LazyFunctions = false;
    // The order matters: UpdateStatistics reads the totals that CountItems stores.
    CountItems(&Root);
    RebuildKeyIndex();
    UpdateInstStatRanges();
    UpdateStatistics();
}

// Returns an invalid row when the file has no usable address range; Rebuild drops it.
std::unique_ptr<CCodeProfileItem> CCodeProfileTree::BuildFileItem(U32 fileNo)
{
    auto item = std::make_unique<CCodeProfileItem>();
    const CAddrRange range = ELF_GetSrcFileAddrRange(fileNo);
    if (!IsUsableRange(range.start, range.size))
        return item;
    const QString path = ELF_GetSrcFilePath(fileNo);
    item->Name = (Flags & CP_TREE_FULL_PATHS) ? path : VFile::GetFileName(path);
    item->Addr = range.start;
    item->Size = range.size;
    item->AddrRanges = ELF_GetSrcFileAddrRanges(fileNo);
    item->SrcLoc = CSrcLoc(I32(fileNo), 0);
    item->Type = CP_ITEM_FILE;
    item->GroupFileNo = int(fileNo);
    BuildFunctionItems(item.get(), ELF_GetSrcFileFuncs(fileNo), int(fileNo));
    return item;
}

// Adds a row for each function that yields a valid one, then one row for code that lies in no
// function, if there is any. Symbols without usable code are left out silently.
void CCodeProfileTree::BuildFunctionItems(CCodeProfileItem *parent, const QList<U64> &functions, int fileNo)
{
    for (U64 handle : functions) {
        std::unique_ptr<CCodeProfileItem> function = BuildFunctionItem(handle);
        if (function->IsValid())
            parent->AddChild(std::move(function));
    }
    std::unique_ptr<CCodeProfileItem> noFunction = BuildNoFunctionItem(fileNo);
    if (noFunction->IsValid())
        parent->AddChild(std::move(noFunction));
}

std::unique_ptr<CCodeProfileItem> CCodeProfileTree::BuildFunctionItem(U64 handle)
{
    auto item = std::make_unique<CCodeProfileItem>();
    if (handle == 0)
        return item;
    const CAddrRange range = ELF_GetSymAddrRange(handle);
    const CP_ITEM_TYPE type = FunctionItemType(handle, range);
    if (type == CP_ITEM_NONE)
        return item;
    item->Addr = range.start;
    item->Size = range.size;
    item->SrcLoc = ELF_GetSymSrcLoc(handle);
    item->SymHandle = handle;
    item->Type = type;
    // Leaves before the range test below, which would discard the row: an inlined function has no
    // usable range of its own. It therefore has no children either.
    if (type == CP_ITEM_INLINED_FUNCTION)
        return item;
    if (!IsUsableRange(range.start, range.size))
        return std::make_unique<CCodeProfileItem>();
    item->DataRanges = ELF_GetNonCodePieces(range);
    if (LazyFunctions)
        item->AddChild(Placeholder());
    else
        BuildLineItems(item.get(), {range}, item->DataRanges);
    return item;
}

// Makes the row for a file's code outside functions, or an invalid row when there is none. Its own
// GroupFileNo is -1, so rebuilding it later needs the file number from its parent.
std::unique_ptr<CCodeProfileItem> CCodeProfileTree::BuildNoFunctionItem(int fileNo)
{
    auto item = std::make_unique<CCodeProfileItem>();
    item->AddrRanges = ELF_GetSrcFileNonFuncRanges(U32(fileNo));
    if (item->AddrRanges.isEmpty())
        return std::make_unique<CCodeProfileItem>();
    item->Type = CP_ITEM_NO_FUNCTION;
    item->Name = CP_NAME_NO_FUNCTION;
    item->GroupFileNo = -1;
    item->SrcLoc = CSrcLoc(fileNo, 0);
    if (LazyFunctions)
        item->AddChild(Placeholder());
    else
        BuildLineItems(item.get(), item->AddrRanges, {});
    return item;
}

// Adds a row for code without line information first, if there is any, then one row per source
// line, each with its instruction rows. The order by file and line stands until SortChildren runs.
void CCodeProfileTree::BuildLineItems(CCodeProfileItem *parent, const QAddrRanges &ranges,
                                      const QAddrRanges &dataRanges)
{
    // One walk per range gives every run with its line. The runs are sorted by line, then by
    // address, once, so that each line's row takes its ranges in one list of the right size,
    // the lines come out in key order and repeated runs of a line sit next to each other.
    struct LINE_RUN
    {
        LINE_KEY Key;
        CAddrRange Range;
    };
    std::vector<LINE_RUN> runs;
    for (const CAddrRange &range : ranges) {
        for (const ELF_SRC_LINE_RECORD &run : ELF_GetRangeLineRuns(range))
            runs.push_back({LINE_KEY(run.Loc.FileNo, run.Loc.Line), run.Range()});
    }
    std::stable_sort(runs.begin(), runs.end(), [](const LINE_RUN &a, const LINE_RUN &b) {
        if (a.Key != b.Key)
            return a.Key < b.Key;
        return a.Range.start != b.Range.start ? a.Range.start < b.Range.start : a.Range.size < b.Range.size;
    });
    QAddrRanges covered;
    covered.reserve(qsizetype(runs.size()));
    std::vector<std::unique_ptr<CCodeProfileItem>> lines;
    for (size_t first = 0; first < runs.size();) {
        size_t last = first + 1;
        while (last < runs.size() && runs[last].Key == runs[first].Key)
            last++;
        auto line = std::make_unique<CCodeProfileItem>();
        line->Type = CP_ITEM_LINE;
        line->SrcLoc = CSrcLoc(runs[first].Key.first, runs[first].Key.second);
        if (runs[first].Key.second == 0)
            line->Name = CP_NAME_NO_LINE;
        QAddrRanges blocks;
        blocks.reserve(qsizetype(last - first));
        for (size_t i = first; i < last; i++) {
            // The same block met twice (two ranges that share it) is one range of the line.
            if (i > first && runs[i].Range == runs[i - 1].Range)
                continue;
            blocks.push_back(runs[i].Range);
            covered.push_back(runs[i].Range);
        }
        line->AddrRanges = blocks;
        lines.push_back(std::move(line));
        first = last;
    }
    // What is left after taking away data and the code that has a line. For a range 0x100 to 0x140
    // with data from 0x130 and lines covering 0x100 to 0x120, that is 0x120 to 0x130.
    const QAddrRanges uncovered =
        Util::SubtractAddrRanges(Util::SubtractAddrRanges(ranges, dataRanges), covered);
    if (!uncovered.isEmpty()) {
        auto noLine = std::make_unique<CCodeProfileItem>();
        noLine->Type = CP_ITEM_NO_LINE_INFO;
        noLine->Name = CP_NAME_NO_SOURCE;
        noLine->AddrRanges = uncovered;
        noLine->SrcLoc = CSrcLoc(-1, 0);
        BuildInstItemsOfRanges(noLine.get(), noLine->AddrRanges, noLine->SrcLoc);
        if (noLine->IsValid())
            parent->AddChild(std::move(noLine));
    }
    for (auto &line : lines) {
        BuildInstItemsOfRanges(line.get(), line->AddrRanges, line->SrcLoc);
        parent->AddChild(std::move(line));
    }
}

// Appends instruction rows for all ranges to the parent, behind the children it already has. The
// scratch list is a member shared by all calls, so nothing called while it is being filled may use
// it for another row.
void CCodeProfileTree::BuildInstItemsOfRanges(CCodeProfileItem *parent, const QAddrRanges &ranges,
                                              const CSrcLoc &loc)
{
    // The rows are gathered in a list that is reused from row to row, then handed over in
    // one list of their number: no list grows row by row.
    m_InstScratch.clear();
    for (const CAddrRange &range : ranges)
        BuildInstItems(&m_InstScratch, range, loc);
    if (m_InstScratch.empty())
        return;
    CP_ITEM_LIST children;
    children.reserve(parent->Children.size() + m_InstScratch.size());
    for (auto &child : parent->Children)
        children.push_back(std::move(child));
    // These rows do not pass through AddChild, so their parent link and row number have to be set
    // by hand.
    for (auto &inst : m_InstScratch) {
        inst->Parent = parent;
        inst->Row = int(children.size());
        children.push_back(std::move(inst));
    }
    m_InstScratch.clear();
    parent->Children = std::move(children);
}

// Splits a range into instruction rows by walking it in alignment steps and closing a row at each
// next instruction start or at the range's end. Without a ready plug-in no rows are made.
void CCodeProfileTree::BuildInstItems(CP_ITEM_LIST *rows, const CAddrRange &range, const CSrcLoc &loc)
{
    if (!Core::PluginReady() || range.start == U64(-1))
        return;
    const U64 alignment = Core::GetInstAlign();
    const U64 first = range.start - range.start % alignment;
    const U64 end = range.End();
    // If the first address is neither a known instruction start nor data, the range is taken as
    // unanalysed and yields no rows.
    if (!Core::IsKnownInstStart(first) && !Core::IsDataAddr(first))
        return;
    auto isInstStart = [](U64 address) {
        return Core::IsKnownInstStart(address) && !Core::IsDataAddr(address);
    };
    U64 begin = first;
    // Whether begin starts an instruction; each address is asked once.
    bool beginIsInst = isInstStart(first);
    // The test d > first ends the walk if the address wraps. With alignment 2, a range 0x100 to
    // 0x108 and starts at 0x100 and 0x104, the address 0x102 is skipped, 0x104 closes a 4-byte row
    // and 0x108 closes the second.
    for (U64 d = first + alignment; d <= end && d > first; d += alignment) {
        const bool startsInst = d != end && isInstStart(d);
        if (d != end && !startsInst)
            continue;
        // A stretch that begins with data gives no row; the walk just moves on to the first
        // instruction after it.
        if (beginIsInst && IsUsableRange(begin, d - begin)) {
            auto inst = std::make_unique<CCodeProfileItem>();
            inst->Type = CP_ITEM_INSTRUCTION;
            inst->Addr = begin;
            inst->Size = d - begin;
            inst->SrcLoc = loc;
            rows->push_back(std::move(inst));
        }
        begin = d;
        beginIsInst = startsInst;
        if (d == end)
            break;
    }
}

// Tells whether a row still lacks its real children. A function qualifies while it has none or
// only the placeholder; a file or the no-source group is judged by the children of its first row
// alone.
bool CCodeProfileTree::IsExpandable(const CCodeProfileItem *item)
{
    if (!item || !item->IsValid())
        return false;
    switch (item->Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        return !item->HasValidFirstChild();
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
        return item->Children.empty() || !item->Children.front()->HasValidFirstChild();
    default:
        return false;
    }
}

// Builds the missing rows and returns whether it did so. Expanding a file expands the functions in
// it too.
bool CCodeProfileTree::ExpandItem(CCodeProfileItem *item, bool updateStatistics)
{
    if (!IsExpandable(item))
        return false;
    RebuildItemChildren(item);
    if (updateStatistics) {
        // The whole tree is recounted, not just this row, because the sums of its ancestors and
        // the load percentages depend on it.
        CountItems(&Root);
        UpdateStatistics();
    }
    return true;
}

// Swaps a row's children while the row itself stays in place, so pointers to it remain good. The
// observer gets a removal and then an insertion, each announced before the list changes and closed
// after it.
void CCodeProfileTree::ReplaceChildren(CCodeProfileItem *item,
                                       std::vector<std::unique_ptr<CCodeProfileItem>> children)
{
    // The old rows leave the key index before they are freed (a stale index is rebuilt
    // from the tree as it is when it is next used).
    if (!m_KeyIndexStale) {
        for (const auto &child : item->Children)
            Unindex(child.get());
    }
    if (!item->Children.empty()) {
        if (Observer)
            Observer->BeginRemoveChildren(item, int(item->Children.size()));
        item->Children.clear();
        if (Observer)
            Observer->EndRemoveChildren();
    }
    if (children.empty())
        return;
    if (Observer)
        Observer->BeginInsertChildren(item, int(children.size()));
    item->Children = std::move(children);
    // The new rows were built under a temporary parent that is about to go away, so their links
    // must be pointed at this row.
    item->Relink();
    if (!m_KeyIndexStale) {
        for (auto &child : item->Children)
            PostOrder(child.get(), [&](CCodeProfileItem *row) { m_ItemsByKey.Insert(row->GetKey(), row); });
    }
    if (Observer)
        Observer->EndInsertChildren();
}

// Expands the row before walking its children, because expanding replaces the list and the loop
// must see the new rows.
void CCodeProfileTree::ExpandAllItems(CCodeProfileItem *item)
{
    if (!item)
        return;
    ExpandItem(item);
    for (auto &child : item->Children)
        ExpandAllItems(child.get());
}

void CCodeProfileTree::RebuildItemChildren(CCodeProfileItem *item)
{
    if (item->Type == CP_ITEM_FUNCTION || item->Type == CP_ITEM_NO_FUNCTION) {
        // Builds a complete new row only to take its children. The no-function row asks its parent
        // for the file number, since its own is -1.
        std::unique_ptr<CCodeProfileItem> fresh =
            item->Type == CP_ITEM_FUNCTION
                ? BuildFunctionItem(item->SymHandle)
                : BuildNoFunctionItem(item->Parent ? item->Parent->GroupFileNo : item->GroupFileNo);
        // If the symbol no longer yields a valid row, the old children stay.
        if (fresh->IsValid())
            ReplaceChildren(item, fresh->Children.Take());
        return;
    }
    // Other rows are not rebuilt themselves; the call goes down until it meets functions or
    // no-function rows.
    for (auto &child : item->Children)
        RebuildItemChildren(child.get());
}

// Takes the row and everything below it out of the index, since all of them are freed together.
void CCodeProfileTree::Unindex(const CCodeProfileItem *item)
{
    for (const auto &child : item->Children)
        Unindex(child.get());
    m_ItemsByKey.Erase(item->GetKey(), item);
}

// Only empties the index and marks it stale; the walk over all rows is put off until a lookup
// needs it.
void CCodeProfileTree::RebuildKeyIndex()
{
    m_ItemsByKey.Clear();
    m_KeyIndexStale = true;
}

// Fills a stale index from the current tree. Children go in before their parent, so if both have
// the same key, the parent is the one found.
void CCodeProfileTree::EnsureKeyIndex() const
{
    if (!m_KeyIndexStale)
        return;
    // The walk changes nothing but the cached keys of the rows.
    CCodeProfileItem *root = const_cast<CCodeProfileItem *>(&Root);
    // The rows are counted first so that the table gets its final size at once and no insertion
    // has to rehash.
    size_t rows = 0;
    PostOrder(root, [&](CCodeProfileItem *) { rows++; });
    m_ItemsByKey.Reserve(rows);
    PostOrder(root, [&](CCodeProfileItem *row) { m_ItemsByKey.Insert(row->GetKey(), row); });
    m_KeyIndexStale = false;
}

// May rebuild the index first, so one lookup after a change can cost a walk over the whole tree.
// Returns null for an unknown key.
CCodeProfileItem *CCodeProfileTree::FindItemByKey(CP_ITEM_KEY key) const
{
    EnsureKeyIndex();
    return m_ItemsByKey.Find(key);
}

// Looks one level below the top rows: a tree whose top rows have no children counts as empty. The
// "[Unaccounted]" row has none and so does not make a tree non-empty.
bool CCodeProfileTree::IsTreeEmpty() const
{
    for (const auto &child : Root.Children) {
        if (!child->Children.empty())
            return false;
    }
    return true;
}

// Gathers the usable ranges of files, functions and the source windows' documents. The same code
// often appears in more than one of these, so the list is merged before it is stored.
void CCodeProfileTree::UpdateInstStatRanges()
{
    QAddrRanges ranges;
    for (U32 fileNo : ELF_GetSrcFileNumbers()) {
        for (const CAddrRange &range : ELF_GetSrcFileAddrRanges(fileNo)) {
            if (IsUsableRange(range.start, range.size))
                ranges.push_back(range);
        }
    }
    for (U64 handle : ELF_GetFunctions()) {
        const CAddrRange range = ELF_GetSymAddrRange(handle);
        if (IsUsableRange(range.start, range.size))
            ranges.push_back(range);
    }
    for (const QAddrRanges &document : DocRanges) {
        for (const CAddrRange &range : document) {
            if (IsUsableRange(range.start, range.size))
                ranges.push_back(range);
        }
    }
    Util::MergeAddrRanges(ranges, CP_TREE_INST_STAT_GAP);
    InstStatRanges = ranges;
}

// Orders rows by lower-cased text, not by number, so "main.c:10" comes before "main.c:9".
// Instructions under a line are not sorted and keep their build order.
void CCodeProfileTree::SortChildren(CCodeProfileItem *item)
{
    switch (item->Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_FILE:
    case CP_ITEM_UNACCOUNTED:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_NO_FUNCTION:
    case CP_ITEM_ROOT: {
        // Each row's key is built once, not at every comparison, and the file name of the
        // line rows (the lines of a function share one or two files) once per file.
        std::vector<std::pair<QString, std::unique_ptr<CCodeProfileItem>>> keyed;
        keyed.reserve(item->Children.size());
        QHash<I32, QString> lowerFileNames;
        for (auto &child : item->Children) {
            QString key = LineSortKey(*child, &lowerFileNames);
            if (key.isNull())
                key = child->GetDisplayName().toLower();
            keyed.emplace_back(std::move(key), std::move(child));
        }
        // The sort is stable, so rows with equal names keep the order in which they were built.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); i++)
            item->Children[i] = std::move(keyed[i].second);
        // "[NoSource]", then "[Unaccounted]", go last.
        for (CP_ITEM_TYPE last : {CP_ITEM_NO_SOURCE, CP_ITEM_UNACCOUNTED}) {
            auto found = std::find_if(item->Children.begin(), item->Children.end(),
                                      [&](const auto &child) { return child->Type == last; });
            // Moves the found row to the end and shifts the others up. From A, NoSource, B,
            // Unaccounted the first pass gives A, B, Unaccounted, NoSource, and the second puts
            // Unaccounted last.
            if (found != item->Children.end())
                std::rotate(found, found + 1, item->Children.end());
        }
        // Sorting moves rows among their siblings only: their parent stays.
        for (size_t i = 0; i < item->Children.size(); i++)
            item->Children[i]->Row = int(i);
        break;
    }
    default:
        break;
    }
    for (auto &child : item->Children)
        SortChildren(child.get());
}

void CCodeProfileTree::CountItems(CCodeProfileItem *item)
{
    CountItemsBelow(item, true);
}

// Stores the number of instructions and source lines in each row, from the bottom up.
// countFiltered becomes false below a row that the coverage filter excludes.
void CCodeProfileTree::CountItemsBelow(CCodeProfileItem *item, bool countFiltered)
{
    // Both blocks in one walk. A row the coverage filter excludes counts nothing in the
    // filtered block, and the filtered blocks below it are left as they are.
    if (item->Type == CP_ITEM_INSTRUCTION && !item->HasValidFirstChild()) {
        // Most rows: one instruction, no source line; nothing else of its blocks changes.
        item->SetInstCount(false, true);
        if (countFiltered)
            item->SetInstCount(true, !CoverageFilter.contains(item->GetKey()));
        return;
    }
    // Starts from the stored block so that its other figures survive; only the two totals are
    // counted anew.
    CP_STATS all = item->GetStats(false);
    all.NumInsts = all.NumSrcLines = 0;
    CP_STATS filtered;
    if (countFiltered) {
        filtered = item->GetStats(true);
        filtered.NumInsts = filtered.NumSrcLines = 0;
    }
    const bool countsFiltered = countFiltered && !CoverageFilter.contains(item->GetKey());
    // A row without real children, such as a collapsed function, is counted from its own address
    // range. Once expanded, it takes the sums of its children instead.
    if (!item->HasValidFirstChild()) {
        all.NumInsts = item->CountInsts();
        if (item->CountsOverOwnRange())
            all.NumSrcLines = item->Size ? ELF_GetRangeCodeLineCount(CAddrRange(item->Addr, item->Size)) : 0;
        else if (item->Type == CP_ITEM_LINE)
            all.NumSrcLines = 1;
        if (countsFiltered) {
            filtered.NumInsts = all.NumInsts;
            filtered.NumSrcLines = all.NumSrcLines;
        }
    } else {
        for (auto &child : item->Children) {
            CountItemsBelow(child.get(), countsFiltered);
            const CP_STATS childAll = child->GetStats(false);
            all.NumInsts += childAll.NumInsts;
            all.NumSrcLines += childAll.NumSrcLines;
            if (countsFiltered) {
                const CP_STATS childFiltered = child->GetStats(true);
                filtered.NumInsts += childFiltered.NumInsts;
                filtered.NumSrcLines += childFiltered.NumSrcLines;
            }
        }
        // However many blocks a line has, it is one source line: blocks of 3 and 2 instructions
        // give 5 instructions and 1 line.
        if (item->Type == CP_ITEM_LINE) {
            all.NumSrcLines = 1;
            if (countsFiltered)
                filtered.NumSrcLines = 1;
        }
    }
    if (countFiltered)
        item->SetStats(all, filtered);
    else
        item->SetStats(false, all);
}

// Works out one block of figures for a row, plain or filtered. It relies on the totals stored by
// CountItems and on finished blocks in the children; run count and load are left to
// UpdateRunAndLoad.
CP_STATS CCodeProfileTree::ComputeBlock(const CCodeProfileItem *item, bool filtered) const
{
    const CP_STATS sized = item->GetStats(filtered);
    const U32 numInsts = sized.NumInsts, numSrcLines = sized.NumSrcLines;
    CP_STATS block;
    block.NumInsts = numInsts;
    block.NumSrcLines = numSrcLines;
    // The two filters act separately: a row excluded from load can still count for coverage, and
    // the other way round.
    const bool noLoad = filtered && LoadFilter.contains(item->GetKey());
    const bool noCoverage = filtered && CoverageFilter.contains(item->GetKey());
    const bool counted = CodeProfile_GetTotalFetchCount() != 0;

    // Excluded children need no test here, because their own filtered block already holds zero for
    // the figures in question.
    auto sumChildren = [&]() {
        for (const auto &child : item->Children) {
            const CP_STATS c = child->GetStats(filtered);
            if (!noLoad) {
                block.FetchCount += c.FetchCount;
                block.ExecCount += c.ExecCount;
            }
            if (!noCoverage) {
                block.InstsCovered += c.InstsCovered;
                block.InstsPartlyCovered += c.InstsPartlyCovered;
                block.SrcLinesCovered += c.SrcLinesCovered;
                block.SrcLinesPartlyCovered += c.SrcLinesPartlyCovered;
            }
        }
    };

    switch (item->Type) {
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_ROOT:
        sumChildren();
        break;
    case CP_ITEM_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        if (item->HasValidFirstChild()) {
            sumChildren();
        } else if (counted && item->Size) {
            const U64 a = item->Addr, b = item->GetEndAddr();
            if (!noLoad) {
                block.FetchCount = CodeProfile_GetFetchCount(a, b);
                block.ExecCount = CodeProfile_GetExecCountInRange(a, b);
            }
            if (!noCoverage) {
                block.InstsCovered = CodeProfile_GetCoveredInstCount(a, b);
                block.InstsPartlyCovered = CodeProfile_GetOneWayCondCount(a, b);
                block.SrcLinesCovered = CodeProfile_GetCoveredLineCount(a, b);
                block.SrcLinesPartlyCovered = CodeProfile_GetPartiallyCoveredLineCount(a, b);
            }
        }
        break;
    case CP_ITEM_LINE:
    case CP_ITEM_NO_LINE_INFO: {
        sumChildren();
        // The sums from the children are discarded: whether a line is covered is decided below
        // from all its instructions together, and gives at most 1.
        block.SrcLinesCovered = block.SrcLinesPartlyCovered = 0;
        if (noCoverage || block.NumSrcLines == 0)
            break;
        bool fetched = false, notAllCovered = false;
        for (const auto &child : item->Children) {
            if (filtered && CoverageFilter.contains(child->GetKey()))
                continue;
            // Reads the unfiltered figures, so that an instruction excluded from load only still
            // shows that the line was fetched.
            const CP_STATS c = child->Stats();
            fetched |= c.FetchCount != 0;
            notAllCovered |= c.InstsCovered == 0;
        }
        // A line is either covered, partly covered or neither. If it was fetched and two of its
        // three instructions are covered, it is partly covered; if nothing was fetched, it is
        // neither.
        block.SrcLinesPartlyCovered = fetched && notAllCovered;
        block.SrcLinesCovered = fetched && !notAllCovered;
        break;
    }
    case CP_ITEM_INSTRUCTION: {
        if (!counted)
            break;
        const CODE_PROFILE_INST_FIGURES figures = CodeProfile_GetInstFigures(item->Addr);
        if (!noLoad) {
            block.FetchCount = figures.FetchCount;
            block.ExecCount = figures.ExecCount;
        }
        if (!noCoverage) {
            block.InstsPartlyCovered = figures.OneWay;
            block.InstsCovered = figures.Covered;
        }
        break;
    }
    case CP_ITEM_UNACCOUNTED:
        if (!noLoad && item->Parent) {
            // Whatever the sibling rows do not explain: with 1000 fetches in all and 940 in the
            // siblings, 60 remain. The siblings' unfiltered figures are used, so fetches hidden by
            // the load filter do not turn up here.
            U64 accounted = 0;
            for (const auto &sibling : item->Parent->Children) {
                if (sibling->Type != CP_ITEM_UNACCOUNTED)
                    accounted += sibling->Stats().FetchCount;
            }
            const U64 total = CodeProfile_GetTotalFetchCount();
            // The comparison comes first because the counts are unsigned; overlapping rows can add
            // up to more than the total, and the difference would wrap.
            block.FetchCount = total > accounted ? total - accounted : 0;
        }
        break;
    default:
        break;
    }
    // Percentages come from the summed counts, not from the children's percentages: functions with
    // 10 of 10 and 0 of 90 instructions covered give their file 10 of 100.
    block.InstCoveragePct = CodeProfile_Percent(block.InstsCovered, block.NumInsts);
    block.InstPartlyCoveredPct = CodeProfile_Percent(block.InstsPartlyCovered, block.NumInsts);
    block.SrcCoveragePct = CodeProfile_Percent(block.SrcLinesCovered, block.NumSrcLines);
    block.SrcPartlyCoveredPct = CodeProfile_Percent(block.SrcLinesPartlyCovered, block.NumSrcLines);
    return block;
}

// Sets the run count and the load. With relative load, a function with 50 fetches in a file with
// 200 shows 25 percent; otherwise, with 1000 at the root, it shows 5. The root has no parent and
// is measured against itself.
void CCodeProfileTree::UpdateRunAndLoad(CCodeProfileItem *item)
{
    const bool relative = (Flags & CP_TREE_LOAD_RELATIVE) && item->Parent;
    const CCodeProfileItem &reference = relative ? *item->Parent : Root;
    CP_STATS all = item->Stats(), filtered = item->FilteredStats();
    // An instruction's run count is its execution count, which its block already holds.
    all.RunCount = filtered.RunCount =
        item->Type == CP_ITEM_INSTRUCTION ? all.ExecCount : item->GetRunCount();
    // Each block is measured against the same kind of block of the reference row, so filtered
    // loads relate to the filtered total.
    all.LoadPct = CodeProfile_Percent(all.FetchCount, reference.Stats().FetchCount);
    filtered.LoadPct = CodeProfile_Percent(filtered.FetchCount, reference.FilteredStats().FetchCount);
    item->SetStats(all, filtered);
}

// Raises the tree's maxima from the filtered figures. A row under a filter is skipped for that
// figure, and partly covered percentages count towards the coverage maxima too.
void CCodeProfileTree::UpdateMaxima(const CCodeProfileItem *item)
{
    const CP_STATS filtered = item->FilteredStats();
    if (!LoadFilter.contains(item->GetKey()))
        MaxLoadPct = std::max(MaxLoadPct, filtered.LoadPct);
    if (!CoverageFilter.contains(item->GetKey())) {
        MaxInstCoveragePct =
            std::max({MaxInstCoveragePct, filtered.InstCoveragePct, filtered.InstPartlyCoveredPct});
        MaxSrcCoveragePct =
            std::max({MaxSrcCoveragePct, filtered.SrcCoveragePct, filtered.SrcPartlyCoveredPct});
    }
}

// Recomputes all figures in two walks over the tree. The totals from CountItems must be up to
// date, also after a change of the coverage filter.
void CCodeProfileTree::UpdateStatistics()
{
    // Without filters the filtered block is the same as the other one, so it is copied.
    const bool unfiltered = LoadFilter.isEmpty() && CoverageFilter.isEmpty();
    // The "[Unaccounted]" row reads its siblings' figures, so the root's children are
    // done before it (it is last among them).
    PostOrder(&Root, [&](CCodeProfileItem *item) {
        const CP_STATS all = ComputeBlock(item, false);
        item->SetStats(all, unfiltered ? all : ComputeBlock(item, true));
    });
    // Load is relative to the root (or parent), whose figures are final only now.
    MaxLoadPct = MaxInstCoveragePct = MaxSrcCoveragePct = 0;
    // A second walk is needed because a row is visited before its parent and the root, whose fetch
    // counts its load is divided by.
    PostOrder(&Root, [&](CCodeProfileItem *item) {
        UpdateRunAndLoad(item);
        UpdateMaxima(item);
    });
}
