/*
 * Implements the rows of the code profile tree, from files and functions down to single
 * instructions: their names, keys, counters, breakpoint icons and storage. A row owns its
 * children, and AddChild() and Relink() keep each child's Parent and Row in step with its place in
 * the list. CountInsts() and GetRunCount() work out figures, while SetStats() and GetStats() store
 * and return them; a container's run count adds up what its children already hold, so children
 * must get their figures first.
 */
#include "trace/CodeProfileItem.h"

#include "device/common/TargetState.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "gui/SideBar.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "trace/CodeProfile.h"

const char *const CP_NAME_UNACCOUNTED = "[Unaccounted]";
const char *const CP_NAME_NO_SOURCE = "[NoSource]";
const char *const CP_NAME_NO_FUNCTION = "[NoFunction]";
const char *const CP_NAME_NO_LINE = "[NoLine]";

#include <QMutex>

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

constexpr size_t ROWS_PER_BLOCK = 4096;

// Rows of every tree, cut from blocks of ROWS_PER_BLOCK; a freed row goes onto the free
// list. When the last row is freed the blocks go back to the heap, so a dropped tree
// leaves nothing behind. m_Lock guards every member: trees live on the GUI thread, but a
// test or a worker may build its own.
class CRowPool
{
public:
    void *Take()
    {
        QMutexLocker locker(&m_Lock);
        if (!m_Free) {
            // Reached only with an empty free list, so the 4097th row alive at once opens a second
            // block. m_Live rises after the allocation, so a throwing operator new leaves the
            // count right.
            if (m_UsedInLast == ROWS_PER_BLOCK || m_Blocks.empty()) {
                m_Blocks.push_back(static_cast<SLOT *>(::operator new(sizeof(SLOT) * ROWS_PER_BLOCK)));
                m_UsedInLast = 0;
            }
            m_Live++;
            return &m_Blocks.back()[m_UsedInLast++];
        }
        SLOT *slot = m_Free;
        m_Free = slot->Next;
        m_Live++;
        return slot;
    }

    void Give(void *row)
    {
        QMutexLocker locker(&m_Lock);
        SLOT *slot = static_cast<SLOT *>(row);
        slot->Next = m_Free;
        m_Free = slot;
        // The count spans all trees, so one surviving row keeps every block. At zero the whole
        // free list points into the blocks being deleted; if m_Free were not cleared too, Take()
        // would hand out freed memory.
        if (--m_Live != 0)
            return;
        for (SLOT *block : m_Blocks)
            ::operator delete(block);
        m_Blocks.clear();
        m_Free = nullptr;
        m_UsedInLast = 0;
    }

private:
    // The free-list link lies over the row's own bytes, so Give() may only receive a row whose
    // destructor has already run.
    union SLOT {
        SLOT *Next;
        alignas(CCodeProfileItem) unsigned char Row[sizeof(CCodeProfileItem)];
    };
    QMutex m_Lock;
    std::vector<SLOT *> m_Blocks;
    size_t m_UsedInLast = 0; // slots handed out of the last block
    SLOT *m_Free = nullptr;
    size_t m_Live = 0; // rows handed out and not given back
};

CRowPool &RowPool()
{
    // Never destroyed: a tree held in a static object may free its rows after the
    // statics of this file are gone. It holds no blocks once every row is freed.
    static CRowPool *const pool = new CRowPool;
    return *pool;
}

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

// KEY_OFFSET equals RANGES_KEY_SEED * RANGES_KEY_FACTOR (23 * 961 = 22103), so a row with a single
// address range gets the same key as one with that Addr and Size. Start 0x100 and size 0x10 give
// 7936 + 272 + 22103 = 30311 either way; changing one constant alone breaks this.
constexpr U64 KEY_FACTOR = 31;
constexpr U64 KEY_OFFSET = 22103;
constexpr U64 RANGES_KEY_SEED = 23;
constexpr U64 RANGES_KEY_FACTOR = 961;

// Stops at the highest address instead of wrapping: start 0xFFFFFFFFFFFFFFF0 with size 0x20 ends
// at 0xFFFFFFFFFFFFFFFF, not at 0x10.
U64 SaturatedEnd(U64 start, U64 size)
{
    return size > U64(-1) - start ? U64(-1) : start + size;
}

QString HexAddress(U64 address)
{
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
    // These rows are looked up by the source location of their first address; only the instruction
    // query below can report a derived state.
    case CP_ITEM_LINE: {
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

bool CCodeProfileItem::IsCodeUnavailable() const
{
    if (!IsValid() || Type == CP_ITEM_INLINED_FUNCTION || Type == CP_ITEM_UNACCOUNTED ||
        Stats().NumInsts != 0)
        return false;
    return !CodeProfile_IsVarOn(VAR_STARTUP_COMPLETE) || !InstAnalysis_HasInstInfo(Addr);
}

void CCodeProfileItem::ResetNames()
{
    if (Type == CP_ITEM_INSTRUCTION || (Type == CP_ITEM_LINE && SrcLoc.Line != 0))
        Name.clear();
    if (!HasValidFirstChild())
        return;
    for (auto &child : Children)
        child->ResetNames();
}

// Instruction rows hold compact figures in the row itself and have their percentages worked out
// here. Other rows use a heap array of two blocks, unfiltered then filtered, made by the first
// SetStats(); until then they return a default CP_STATS. Type selects the storage, so it must not
// change in between.
CP_STATS CCodeProfileItem::GetStats(bool filtered) const
{
    if (Type != CP_ITEM_INSTRUCTION)
        return m_Blocks ? m_Blocks[filtered] : CP_STATS();
    const CP_INST_FIGURES &figures = m_InstFigures[filtered];
    CP_STATS stats;
    stats.NumInsts = figures.NumInsts;
    stats.FetchCount = figures.FetchCount;
    stats.ExecCount = figures.ExecCount;
    stats.InstsCovered = figures.InstsCovered;
    stats.InstsPartlyCovered = figures.InstsPartlyCovered;
    stats.RunCount = figures.RunCount;
    stats.LoadPct = figures.LoadPct;
    stats.InstCoveragePct = CodeProfile_Percent(stats.InstsCovered, stats.NumInsts);
    stats.InstPartlyCoveredPct = CodeProfile_Percent(stats.InstsPartlyCovered, stats.NumInsts);
    return stats;
}

void CCodeProfileItem::SetStats(bool filtered, const CP_STATS &stats)
{
    if (Type != CP_ITEM_INSTRUCTION) {
        if (!m_Blocks)
            m_Blocks = std::make_unique<CP_STATS[]>(2);
        m_Blocks[filtered] = stats;
        return;
    }
    CP_INST_FIGURES &figures = m_InstFigures[filtered];
    figures.FetchCount = stats.FetchCount;
    figures.ExecCount = stats.ExecCount;
    figures.RunCount = stats.RunCount;
    figures.LoadPct = stats.LoadPct;
    // An instruction row counts for at most one instruction, and the limit also protects the
    // narrowing to U8, where 256 would turn into 0.
    figures.NumInsts = U8(std::min<U64>(stats.NumInsts, 1));
    figures.InstsCovered = U8(std::min<U64>(stats.InstsCovered, 1));
    figures.InstsPartlyCovered = U8(std::min<U64>(stats.InstsPartlyCovered, 1));
}

bool CCodeProfileItem::IsValid() const
{
    if (Type == CP_ITEM_NONE)
        return false;
    // These grouping rows count as valid only through their first child, so an empty one is
    // invalid. The recursion with HasValidFirstChild() ends at a row of another type or one
    // without children.
    if (Type == CP_ITEM_NO_FUNCTION || Type == CP_ITEM_NO_LINE_INFO)
        return HasValidFirstChild();
    return true;
}

bool CCodeProfileItem::HasValidFirstChild() const
{
    return !Children.empty() && Children.front()->IsValid();
}

// Needed after Children has been reordered or moved, as AddChild() sets these fields only for the
// row it appends. Keys already cached are not recomputed.
void CCodeProfileItem::Relink()
{
    for (size_t i = 0; i < Children.size(); i++) {
        Children[i]->Row = int(i);
        Children[i]->Parent = this;
        Children[i]->Relink();
    }
}

// The first identity available wins: symbol, own address range, list of ranges, then type combined
// with the parent's key. The result is cached, so these fields and Parent must be final before the
// first call. Zero in m_Key means not yet computed.
CP_ITEM_KEY CCodeProfileItem::GetKey() const
{
    if (m_Key)
        return m_Key;
    CP_ITEM_KEY key;
    if (SymHandle != 0) {
        key = SymHandle;
    } else if (Size != 0) {
        key = Addr * KEY_FACTOR + GetEndAddr() + KEY_OFFSET;
    } else if (!AddrRanges.isEmpty()) {
        key = RANGES_KEY_SEED;
        for (const CAddrRange &range : AddrRanges)
            key = key * RANGES_KEY_FACTOR + range.start * KEY_FACTOR + SaturatedEnd(range.start, range.size);
    } else {
        key = U64(Type) + (Parent ? Parent->GetKey() * KEY_FACTOR + KEY_OFFSET : 0);
    }
    m_Key = key;
    return key;
}

U64 CCodeProfileItem::GetStartAddr() const
{
    // Address 0 counts as real only with a size: Addr 0 and Size 0x40 give 0, but with Size 0 the
    // first range's start is used. All ones means no address.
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
        // Without cached text, the function and then the instruction are analysed and the text is
        // asked for again. If that fails too, Name stays empty, so this call returns the plain hex
        // address and a later one retries.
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

// Instructions are matched by address alone, which avoids the analysis GetDisplayName() may start,
// and functions by qualified name without the inlining suffix.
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

// A function's or line's runs are the fetches of its first address, not a sum over its
// instructions, which would count one pass many times. An instruction uses its own execution
// count.
U64 CCodeProfileItem::GetRunCount() const
{
    if (CodeProfile_GetTotalFetchCount() == 0)
        return 0;
    switch (Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        return Addr == U64(-1) ? 0 : CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, Addr);
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_ROOT: {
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

// Line rows are counted range by range because their code may lie in separate pieces, and counting
// from first to last address would include foreign instructions between them.
U32 CCodeProfileItem::CountInsts() const
{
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

CCodeProfileItem *CCodeProfileItem::AddChild(std::unique_ptr<CCodeProfileItem> child)
{
    child->Parent = this;
    child->Row = int(Children.size());
    Children.push_back(std::move(child));
    return Children.back().get();
}

void *CCodeProfileItem::operator new(size_t size)
{
    // A derived class of another size does not fit a slot and goes to the heap. operator delete
    // must make the same test, or memory would be returned to the wrong owner.
    if (!POOL_ROWS || size != sizeof(CCodeProfileItem))
        return ::operator new(size);
    return RowPool().Take();
}

void CCodeProfileItem::operator delete(void *row, size_t size)
{
    if (!row)
        return;
    if (!POOL_ROWS || size != sizeof(CCodeProfileItem)) {
        ::operator delete(row);
        return;
    }
    RowPool().Give(row);
}
