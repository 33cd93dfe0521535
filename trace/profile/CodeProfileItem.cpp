/*
 * Implements one row of the code-profile tree: its identity, texts, breakpoint icon, counts and
 * the storage of its statistics. Names of instructions are made on first display and kept in Name
 * until ResetNames drops them. Statistics come in an unfiltered and a filtered version; SetStats
 * squeezes both into a few fields of an instruction row when GetStats can restore them exactly,
 * and otherwise puts them into separate blocks. Rows and blocks take their memory from slot pools
 * shared by all trees. Type has to be set before statistics are stored, and parents have to be
 * linked before keys are asked for.
 */
#include "trace/profile/CodeProfileItem.h"

#include "device/common/TargetState.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "gui/SideBar.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "trace/profile/CodeProfile.h"

const char *const CP_NAME_UNACCOUNTED = "[Unaccounted]";
const char *const CP_NAME_NO_SOURCE = "[NoSource]";
const char *const CP_NAME_NO_FUNCTION = "[NoFunction]";
const char *const CP_NAME_NO_LINE = "[NoLine]";

#include <QMutex>

#include <cstddef>
#include <new>

namespace {

// The sanitizers check each row on its own, so their builds keep one heap block per row.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool POOL_ROWS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool POOL_ROWS = false;
#else
constexpr bool POOL_ROWS = true;
#endif
#else
constexpr bool POOL_ROWS = true;
#endif

// Bytes of one pool block: small enough that the heap serves it (reusing memory the program
// already freed) rather than mapping fresh pages for each.
constexpr size_t POOL_BLOCK_BYTES = 64 * 1024;

// Objects of one size, cut from blocks of POOL_BLOCK_BYTES; a freed object goes onto the free
// list. When the last one is freed the blocks go back to the heap, so a dropped tree leaves
// nothing behind. m_Lock guards every member: trees live on the GUI thread, but a test or a
// worker may build its own.
template <size_t SIZE, size_t ALIGN> class CSlotPool
{
public:
    // A class's operator new and delete: objects of the pool's size come from the pool (unless
    // the build checks each heap block), anything else from the heap.
    void *New(size_t size) { return POOL_ROWS && size == SIZE ? Take() : ::operator new(size); }
    // The size must be the one given to New, because it alone decides whether the memory goes to
    // the pool or to the heap.
    void Delete(void *object, size_t size)
    {
        if (!object)
            return;
        if (POOL_ROWS && size == SIZE)
            Give(object);
        else
            ::operator delete(object);
    }

private:
    // Freed slots are used up first, then the rest of the last block, and only then is a new block
    // allocated.
    void *Take()
    {
        QMutexLocker locker(&m_Lock);
        m_Live++;
        if (m_Free) {
            SLOT *slot = m_Free;
            m_Free = slot->Next;
            return slot;
        }
        // The test for no blocks is needed as well: m_UsedInLast is 0 at the start and after a
        // full release, when there is no last block to cut from.
        if (m_UsedInLast == SLOTS_PER_BLOCK || m_Blocks.empty()) {
            m_Blocks.push_back(static_cast<SLOT *>(::operator new(sizeof(SLOT) * SLOTS_PER_BLOCK)));
            m_UsedInLast = 0;
        }
        return &m_Blocks.back()[m_UsedInLast++];
    }

    // The object must already be destroyed, since the link of the free list overwrites its first
    // bytes.
    void Give(void *object)
    {
        QMutexLocker locker(&m_Lock);
        SLOT *slot = static_cast<SLOT *>(object);
        slot->Next = m_Free;
        m_Free = slot;
        // At zero no slot is in use, so the blocks can go. The free list points into them and must
        // be emptied too, or the next Take would hand out released memory.
        if (--m_Live != 0)
            return;
        for (SLOT *block : m_Blocks)
            ::operator delete(block);
        m_Blocks.clear();
        m_Free = nullptr;
        m_UsedInLast = 0;
    }

    // A free slot keeps the link in its own bytes, so the list costs no extra memory. The union
    // also makes every slot large enough and aligned for a pointer.
    union SLOT {
        SLOT *Next;
        alignas(ALIGN) unsigned char Bytes[SIZE];
    };
    // Rounded down: a slot of 200 bytes would give 327 slots, and the block would then ask for
    // 65400 bytes rather than the full 65536.
    static constexpr size_t SLOTS_PER_BLOCK = POOL_BLOCK_BYTES / sizeof(SLOT);
    static_assert(SLOTS_PER_BLOCK > 0, "an object larger than a pool block");
    QMutex m_Lock;
    std::vector<SLOT *> m_Blocks;
    size_t m_UsedInLast = 0; // slots handed out of the last block
    SLOT *m_Free = nullptr;
    size_t m_Live = 0; // objects handed out and not given back
};

// The pools are never destroyed: a tree held in a static object may free its rows after the
// statics of this file are gone. They hold no blocks once everything is freed.
typedef CSlotPool<sizeof(CCodeProfileItem), alignof(CCodeProfileItem)> ROW_POOL;
// A row's statistics: one block, or both.
constexpr size_t ONE_BLOCK_BYTES = offsetof(CP_STATS_BLOCKS, Blocks) + sizeof(CP_STATS);
constexpr size_t TWO_BLOCKS_BYTES = sizeof(CP_STATS_BLOCKS);
// Holds while Blocks is the last member, has two entries and is followed by no padding. A member
// added behind it would lie outside the memory of a single-block allocation.
static_assert(TWO_BLOCKS_BYTES == offsetof(CP_STATS_BLOCKS, Blocks) + 2 * sizeof(CP_STATS));
typedef CSlotPool<ONE_BLOCK_BYTES, alignof(CP_STATS_BLOCKS)> ONE_BLOCK_POOL;
typedef CSlotPool<TWO_BLOCKS_BYTES, alignof(CP_STATS_BLOCKS)> TWO_BLOCKS_POOL;

// Created on first use, so a tree in a static object elsewhere can allocate rows before the
// statics of this file are initialized. The same goes for the two block pools.
ROW_POOL &RowPool()
{
    static ROW_POOL *const pool = new ROW_POOL;
    return *pool;
}

ONE_BLOCK_POOL &OneBlockPool()
{
    static ONE_BLOCK_POOL *const pool = new ONE_BLOCK_POOL;
    return *pool;
}

TWO_BLOCKS_POOL &TwoBlocksPool()
{
    static TWO_BLOCKS_POOL *const pool = new TWO_BLOCKS_POOL;
    return *pool;
}

// Has to compare every figure that may differ between the two versions. SetStats keeps a single
// block when this returns true, so a field missed here would lose its filtered value.
bool SameStats(const CP_STATS &a, const CP_STATS &b)
{
    return a.NumInsts == b.NumInsts && a.NumSrcLines == b.NumSrcLines && a.FetchCount == b.FetchCount &&
           a.ExecCount == b.ExecCount && a.InstsCovered == b.InstsCovered &&
           a.InstsPartlyCovered == b.InstsPartlyCovered && a.SrcLinesCovered == b.SrcLinesCovered &&
           a.SrcLinesPartlyCovered == b.SrcLinesPartlyCovered && a.RunCount == b.RunCount &&
           a.LoadPct == b.LoadPct && a.SrcCoveragePct == b.SrcCoveragePct &&
           a.SrcPartlyCoveredPct == b.SrcPartlyCoveredPct && a.InstCoveragePct == b.InstCoveragePct &&
           a.InstPartlyCoveredPct == b.InstPartlyCoveredPct;
}

// Callbacks for breakpoint states. Each is tested before it is called, and a row gets no icon
// while its callback is unset.
CP_ITEM_SERVICES g_ItemServices;

// The side bar's picture of a breakpoint state; SIDEBAR_NONE for states it does not show.
int BreakpointIconKind(int state, bool derived)
{
    switch (state) {
    case BP_STATE_ON:
    case BP_STATE_MIXED:
        return derived ? SIDEBAR_BP_ON_DERIVED : SIDEBAR_BP_ON;
    case BP_STATE_DISABLED:
        return derived ? SIDEBAR_BP_DISABLED_DERIVED : SIDEBAR_BP_DISABLED;
    default:
        return SIDEBAR_NONE;
    }
}

constexpr U64 KEY_FACTOR = 31;
constexpr U64 KEY_OFFSET = 22103;
constexpr U64 RANGES_KEY_SEED = 23;
constexpr U64 RANGES_KEY_FACTOR = 961;

// Compares against the room left above start, so the test itself cannot overflow. With start
// 0xFFFFFFFFFFFFFFF0 and size 0x20 the room is 0xF, and the result is the highest address instead
// of a wrapped 0x10.
U64 SaturatedEnd(U64 start, U64 size)
{
    return size > U64(-1) - start ? U64(-1) : start + size;
}

QString HexAddress(U64 address)
{
    // Two digits per address byte, with four bytes assumed while the address size is reported as
    // 0. Then 0x1A4 becomes 000001A4, without a prefix.
    const int digits = int(2 * (Core::GetAddrSize() ? Core::GetAddrSize() : 4));
    return QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void CodeProfileItem_SetServices(const CP_ITEM_SERVICES &services)
{
    g_ItemServices = services;
}

QIcon CCodeProfileItem::GetBPIcon() const
{
    int state = BP_STATE_OFF;
    bool derived = false;
    switch (Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_LINE: {
        // Functions and lines are looked up by the source location of their first address. Only
        // the instruction lookup can set derived, so these rows show the plain icons.
        const U64 start = GetStartAddr();
        if (start == U64(-1) || !g_ItemServices.GetBPStateAtSrcLoc)
            return QIcon();
        const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(start);
        if (!loc.IsValid())
            return QIcon();
        state = g_ItemServices.GetBPStateAtSrcLoc(loc);
        break;
    }
    case CP_ITEM_INSTRUCTION:
        if (!g_ItemServices.GetBPStateAtAddr)
            return QIcon();
        state = g_ItemServices.GetBPStateAtAddr(Addr, &derived);
        break;
    default:
        return QIcon();
    }
    const int kind = BreakpointIconKind(state, derived);
    return kind == SIDEBAR_NONE ? QIcon() : SideBar_GetKindIcon(kind);
}

// A row with at least one counted instruction has its code. Otherwise it counts as unavailable
// until startup is complete, and after that as long as there is no instruction information at its
// address.
bool CCodeProfileItem::IsCodeUnavailable() const
{
    if (!IsValid() || Type == CP_ITEM_INLINED_FUNCTION || Type == CP_ITEM_UNACCOUNTED ||
        Stats().NumInsts != 0)
        return false;
    return !CodeProfile_IsVarOn(VAR_STARTUP_COMPLETE) || !InstAnalysis_HasInstInfo(Addr);
}

void CCodeProfileItem::ResetNames()
{
    // Clears only texts that can be made again. Fixed names such as [NoFunction], and line rows
    // without a line number, keep theirs.
    if (Type == CP_ITEM_INSTRUCTION || (Type == CP_ITEM_LINE && SrcLoc.Line != 0))
        Name.clear();
    if (!HasValidFirstChild())
        return;
    for (auto &child : Children)
        child->ResetNames();
}

CP_STATS CCodeProfileItem::GetStats(bool filtered) const
{
    if (m_Blocks)
        return m_Blocks->Get(filtered);
    if (Type != CP_ITEM_INSTRUCTION)
        return CP_STATS();
    // The flag serves as the index: 0 is the unfiltered version, 1 the filtered one.
    const U8 bits = m_InstBits[filtered];
    CP_STATS stats;
    stats.NumInsts = (bits & INST_COUNTED) ? 1 : 0;
    stats.InstsCovered = (bits & INST_COVERED) ? 1 : 0;
    stats.InstsPartlyCovered = (bits & INST_PARTLY_COVERED) ? 1 : 0;
    // Both versions share one pair of counts; the bit says that this version has none of that
    // load. RunCount below ignores the bit, as filters do not change how often an instruction ran.
    if (!(bits & INST_NO_LOAD)) {
        stats.FetchCount = m_InstFetchCount;
        stats.ExecCount = m_InstExecCount;
    }
    stats.RunCount = m_InstExecCount;
    stats.LoadPct = m_InstLoadPct[filtered];
    // Percentages are derived, not stored. FitsInstFigures accepts only blocks whose percentages
    // equal this calculation, so nothing is lost.
    stats.InstCoveragePct = CodeProfile_Percent(stats.InstsCovered, stats.NumInsts);
    stats.InstPartlyCoveredPct = CodeProfile_Percent(stats.InstsPartlyCovered, stats.NumInsts);
    return stats;
}

namespace {

// Whether a block is what one instruction row can hold compactly.
bool FitsInstFigures(const CP_STATS &stats)
{
    return stats.NumInsts <= 1 && stats.InstsCovered <= 1 && stats.InstsPartlyCovered <= 1 &&
           stats.NumSrcLines == 0 && stats.SrcLinesCovered == 0 && stats.SrcLinesPartlyCovered == 0 &&
           stats.SrcCoveragePct == 0 && stats.SrcPartlyCoveredPct == 0 &&
           stats.InstCoveragePct == CodeProfile_Percent(stats.InstsCovered, stats.NumInsts) &&
           stats.InstPartlyCoveredPct == CodeProfile_Percent(stats.InstsPartlyCovered, stats.NumInsts);
}

bool HasNoLoad(const CP_STATS &stats)
{
    return stats.FetchCount == 0 && stats.ExecCount == 0;
}

} // namespace

// Checks everything before the first write, so a false result leaves the row unchanged. Example:
// unfiltered fetch 10, exec 8, run 8 and filtered 0, 0, 8 are held as 10 and 8 with INST_NO_LOAD
// set for the filtered version. A filtered fetch of 5 with exec 4 would need a second pair of
// counts and is refused.
bool CCodeProfileItem::StoreInstFigures(const CP_STATS &all, const CP_STATS &filtered)
{
    if (!FitsInstFigures(all) || !FitsInstFigures(filtered) || all.RunCount != filtered.RunCount)
        return false;
    const bool sameCounts = all.FetchCount == filtered.FetchCount && all.ExecCount == filtered.ExecCount;
    if (!sameCounts && !HasNoLoad(all) && !HasNoLoad(filtered))
        return false;
    const CP_STATS &counted = HasNoLoad(all) ? filtered : all;
    // The run count has no field of its own; GetStats returns the execution count for it, so the
    // two must agree.
    if (all.RunCount != counted.ExecCount)
        return false;
    m_InstFetchCount = counted.FetchCount;
    m_InstExecCount = counted.ExecCount;
    const CP_STATS *const blocks[2] = {&all, &filtered};
    for (int i = 0; i < 2; i++) {
        const CP_STATS &block = *blocks[i];
        m_InstLoadPct[i] = block.LoadPct;
        // When both versions are without load the counts are equal and stored as zeros, so the bit
        // is not needed.
        m_InstBits[i] = U8((block.NumInsts ? INST_COUNTED : 0) | (block.InstsCovered ? INST_COVERED : 0) |
                           (block.InstsPartlyCovered ? INST_PARTLY_COVERED : 0) |
                           (!sameCounts && HasNoLoad(block) ? INST_NO_LOAD : 0));
    }
    return true;
}

void CCodeProfileItem::SetStats(bool filtered, const CP_STATS &stats)
{
    // Storing always takes both versions, so the one not given is read back first and written
    // again unchanged.
    if (filtered)
        SetStats(GetStats(false), stats);
    else
        SetStats(stats, GetStats(true));
}

void CCodeProfileItem::SetInstCount(bool filtered, bool counted)
{
    // Rows with blocks go through a full rewrite. In the compact form flipping one bit is enough,
    // as GetStats derives the percentages from the bits.
    if (m_Blocks || Type != CP_ITEM_INSTRUCTION) {
        CP_STATS block = GetStats(filtered);
        block.NumInsts = counted ? 1 : 0;
        block.NumSrcLines = 0;
        SetStats(filtered, block);
        return;
    }
    m_InstBits[filtered] =
        U8(counted ? m_InstBits[filtered] | INST_COUNTED : m_InstBits[filtered] & ~INST_COUNTED);
}

void CCodeProfileItem::SetStats(const CP_STATS &all, const CP_STATS &filtered)
{
    if (!m_Blocks && Type == CP_ITEM_INSTRUCTION && StoreInstFigures(all, filtered))
        return;
    // Other rows, and an instruction row whose blocks the compact form cannot hold, keep their
    // blocks in full from now on: one while the two are the same, else both.
    const U32 count = SameStats(all, filtered) ? 1 : 2;
    // Changing the count frees the old blocks before the new values are copied in, so neither
    // argument may refer to this row's own blocks.
    if (!m_Blocks || m_Blocks->Count != count)
        m_Blocks.reset(CP_STATS_BLOCKS::Make(count));
    m_Blocks->Blocks[0] = all;
    if (count > 1)
        m_Blocks->Blocks[1] = filtered;
}

bool CCodeProfileItem::IsValid() const
{
    if (Type == CP_ITEM_NONE)
        return false;
    // These group rows mean something only if there is code under them, so they are valid only
    // when their first child is.
    if (Type == CP_ITEM_NO_FUNCTION || Type == CP_ITEM_NO_LINE_INFO)
        return HasValidFirstChild();
    return true;
}

// Looks at the first child alone. An unbuilt row has a placeholder of type CP_ITEM_NONE there,
// which is not valid, so this also tells whether the children are built.
bool CCodeProfileItem::HasValidFirstChild() const
{
    return !Children.empty() && Children.front()->IsValid();
}

// Sets Row and Parent again for the whole subtree. Row must equal the position in Children, so
// this is needed after children are reordered or removed.
void CCodeProfileItem::Relink()
{
    for (size_t i = 0; i < Children.size(); i++) {
        Children[i]->Row = int(i);
        Children[i]->Parent = this;
        Children[i]->Relink();
    }
}

// Filter marks are stored under this key, so it must come out the same after a rebuild. Rows with
// the same SymHandle share one key and therefore one mark.
CP_ITEM_KEY CCodeProfileItem::GetKey() const
{
    if (SymHandle != 0)
        return SymHandle;
    if (Size != 0)
        return Addr * KEY_FACTOR + GetEndAddr() + KEY_OFFSET;
    if (!AddrRanges.isEmpty()) {
        // For one range the seed gives 23 * 961 = 22103, the same as KEY_OFFSET. A row thus gets
        // the same key whether its span is held in Addr and Size or as a single range.
        CP_ITEM_KEY key = RANGES_KEY_SEED;
        for (const CAddrRange &range : AddrRanges)
            key = key * RANGES_KEY_FACTOR + range.start * KEY_FACTOR + SaturatedEnd(range.start, range.size);
        return key;
    }
    // Rows without symbol, size or ranges are told apart by type and parent, so their key changes
    // if they are moved under another parent.
    return U64(Type) + (Parent ? Parent->GetKey() * KEY_FACTOR + KEY_OFFSET : 0);
}

U64 CCodeProfileItem::GetStartAddr() const
{
    // Address 0 with size 0 means that no address was set, whereas address 0 with a size is real
    // code. Rows without an address fall back to their first range, or to -1 if they have none.
    if (Addr != U64(-1) && (Addr != 0 || Size != 0))
        return Addr;
    return AddrRanges.isEmpty() ? U64(-1) : AddrRanges.front().start;
}

U64 CCodeProfileItem::GetEndAddr() const
{
    return SaturatedEnd(Addr, Size);
}

QString CCodeProfileItem::GetDisplayName()
{
    if (Name.isEmpty() && Type == CP_ITEM_INSTRUCTION) {
        QString text = InstCache_GetInstText(Addr);
        // If the text is not cached yet, the function around the address is analyzed first, then
        // the instruction, and the text is asked for once more. When that fails too, Name stays
        // empty, so the bare address is shown and the next call tries again.
        if (text.isEmpty() && InstCache_AnalyzeFunctionAt(Addr)) {
            InstCache_AnalyzeInst(Addr);
            text = InstCache_GetInstText(Addr);
        }
        text = text.simplified();
        if (!text.isEmpty())
            Name = HexAddress(Addr) + QStringLiteral("  ") + text;
    }
    switch (Type) {
    case CP_ITEM_FUNCTION:
        return ELF_GetSymDisplayName(SymHandle);
    case CP_ITEM_INLINED_FUNCTION:
        return ELF_GetSymDisplayName(SymHandle) + QStringLiteral(" (always inlined)");
    case CP_ITEM_LINE:
    case CP_ITEM_NO_LINE_INFO:
        return Name.isEmpty() ? SrcLoc.ToString() : Name;
    case CP_ITEM_INSTRUCTION:
        return Name.isEmpty() ? QStringLiteral("0x%1").arg(Addr, 0, 16) : Name;
    default:
        return Name;
    }
}

// Gives the text an exact filter pattern is compared with. It avoids the display names of
// functions, lines and instructions, so those rules do not depend on how the rows are shown.
QString CCodeProfileItem::GetFilterText()
{
    switch (Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
        return SymHandle ? ELF_GetSymQualifiedName(SymHandle, false) : QString();
    case CP_ITEM_LINE:
        return SrcLoc.ToString();
    case CP_ITEM_INSTRUCTION:
        return HexAddress(GetStartAddr());
    default:
        return GetDisplayName();
    }
}

U64 CCodeProfileItem::GetRunCount() const
{
    if (CodeProfile_GetTotalFetchCount() == 0)
        return 0;
    switch (Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        // The fetches at the first address stand for the number of times the function was entered.
        return Addr == U64(-1) ? 0 : CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, Addr);
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_ROOT: {
        // Adds up the stored figures of the direct children, so their statistics must be updated
        // before those of the parent.
        U64 sum = 0;
        for (const auto &child : Children)
            sum += child->Stats().RunCount;
        return sum;
    }
    case CP_ITEM_LINE:
        return AddrRanges.isEmpty() ? 0
                                    : CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, AddrRanges.front().start);
    case CP_ITEM_INSTRUCTION:
        return CodeProfile_GetExecCount(Addr);
    default:
        return 0;
    }
}

bool CCodeProfileItem::CountsOverOwnRange() const
{
    switch (Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_NO_FUNCTION:
    case CP_ITEM_ROOT:
        return true;
    default:
        return false;
    }
}

U32 CCodeProfileItem::CountInsts() const
{
    // A size of 0 means there is no range to count in. Lines are counted over AddrRanges below
    // instead, as the code of one line may be scattered.
    if (CountsOverOwnRange())
        return Size ? InstCache_CountInsts(Addr, GetEndAddr()) : 0;
    switch (Type) {
    case CP_ITEM_LINE:
    case CP_ITEM_NO_LINE_INFO:
        return AddrRanges.isEmpty() ? 0 : InstCache_CountInstsInRanges(AddrRanges);
    case CP_ITEM_INSTRUCTION:
        return 1;
    default:
        return 0;
    }
}

// Takes ownership. The returned pointer stays valid when Children grows, because the vector moves
// only the owning pointers, not the rows.
CCodeProfileItem *CCodeProfileItem::AddChild(std::unique_ptr<CCodeProfileItem> child)
{
    child->Parent = this;
    child->Row = int(Children.size());
    Children.push_back(std::move(child));
    return Children.back().get();
}

void *CCodeProfileItem::operator new(size_t size)
{
    return RowPool().New(size);
}

void CCodeProfileItem::operator delete(void *row, size_t size)
{
    RowPool().Delete(row, size);
}

CP_STATS_BLOCKS *CP_STATS_BLOCKS::Make(U32 count)
{
    // Only the blocks that exist are made; Blocks[1] of a single block is never touched.
    const bool two = count > 1;
    void *memory = two ? TwoBlocksPool().New(TWO_BLOCKS_BYTES) : OneBlockPool().New(ONE_BLOCK_BYTES);
    auto *blocks = static_cast<CP_STATS_BLOCKS *>(memory);
    blocks->Count = two ? 2 : 1;
    // The pool returns raw memory, so each block has to be constructed in place before SetStats
    // assigns to it.
    new (&blocks->Blocks[0]) CP_STATS();
    if (two)
        new (&blocks->Blocks[1]) CP_STATS();
    return blocks;
}

void CP_STATS_BLOCKS::DELETER::operator()(CP_STATS_BLOCKS *blocks) const
{
    // CP_STATS is trivially destructible: the memory goes back to its pool.
    if (!blocks)
        return;
    // Count picks the pool the memory came from, so it must not change after Make; switching
    // between one and two blocks takes a new allocation.
    if (blocks->Count > 1)
        TwoBlocksPool().Delete(blocks, TWO_BLOCKS_BYTES);
    else
        OneBlockPool().Delete(blocks, ONE_BLOCK_BYTES);
}
