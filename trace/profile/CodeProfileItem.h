#pragma once

// One row of the code-profile tree: the root, source files, functions, source lines,
// instructions and the special rows, each with two statistics blocks (over everything,
// and over what passes the include and exclude filters). GUI thread only.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QIcon>
#include <QString>

#include <memory>
#include <vector>

// Row kinds; the numbers are stored and compared.
enum CP_ITEM_TYPE : int
{
    CP_ITEM_NONE = 0,             // empty item; also the placeholder child of an unexpanded row
    CP_ITEM_FUNCTION = 1,         // function with code of its own
    CP_ITEM_INLINED_FUNCTION = 2, // function with inlined copies only
    CP_ITEM_FILE = 3,             // source file
    CP_ITEM_LINE = 4,             // source line ("[NoLine]" rows too)
    CP_ITEM_INSTRUCTION = 5,      // one instruction
    CP_ITEM_UNACCOUNTED = 6,      // "[Unaccounted]": fetches no function row accounts for
    CP_ITEM_NO_SOURCE = 7,        // "[NoSource]": the functions of no source file
    CP_ITEM_NO_FUNCTION = 8,      // "[NoFunction]": code of a file that lies in no function
    CP_ITEM_NO_LINE_INFO = 9,     // "[NoSource]" inside a function: instructions without a line
    CP_ITEM_ROOT = 10,
};

// The identity of a row across rebuilds: 64 bits, compared in full.
typedef U64 CP_ITEM_KEY;

// One statistics block.
struct CP_STATS
{
    U32 NumInsts = 0;
    U32 NumSrcLines = 0;
    U64 FetchCount = 0;
    U64 ExecCount = 0;
    U64 InstsCovered = 0;
    U64 InstsPartlyCovered = 0; // conditional instructions seen going one way only
    U64 SrcLinesCovered = 0;
    U64 SrcLinesPartlyCovered = 0;
    U64 RunCount = 0;
    float LoadPct = 0;
    float SrcCoveragePct = 0;
    float SrcPartlyCoveredPct = 0;
    float InstCoveragePct = 0;
    float InstPartlyCoveredPct = 0;
};

// What the rows need of the breakpoint window, which sits above this layer; app/main.cpp
// registers it. Until then no row shows a breakpoint.
struct CP_ITEM_SERVICES
{
    // The state (BP_STATES) of the source breakpoint of a line.
    int (*GetBPStateAtSrcLoc)(const CSrcLoc &loc) = nullptr;
    // The state of the code breakpoint at an address; *derived: made from a source breakpoint.
    int (*GetBPStateAtAddr)(U64 address, bool *derived) = nullptr;
};
void CodeProfileItem_SetServices(const CP_ITEM_SERVICES &services);

extern const char *const CP_NAME_UNACCOUNTED; // "[Unaccounted]"
extern const char *const CP_NAME_NO_SOURCE;   // "[NoSource]"
extern const char *const CP_NAME_NO_FUNCTION; // "[NoFunction]"
extern const char *const CP_NAME_NO_LINE;     // "[NoLine]"

// A list of address ranges that costs one pointer while it is empty, as it is for most rows
// (every instruction row): the list is made when something is put into it.
class CCodeProfileRanges
{
public:
    CCodeProfileRanges() = default;
    CCodeProfileRanges(const CCodeProfileRanges &other) { *this = other; }
    CCodeProfileRanges &operator=(const CCodeProfileRanges &other)
    {
        return *this = static_cast<const QAddrRanges &>(other);
    }
    CCodeProfileRanges &operator=(const QAddrRanges &ranges)
    {
        if (ranges.isEmpty())
            m_List.reset();
        else
            Edit() = ranges;
        return *this;
    }
    operator const QAddrRanges &() const { return m_List ? *m_List : Empty(); }
    bool isEmpty() const { return !m_List || m_List->isEmpty(); }
    const CAddrRange &front() const { return m_List->front(); }
    bool contains(const CAddrRange &range) const { return m_List && m_List->contains(range); }
    void push_back(const CAddrRange &range) { Edit().push_back(range); }
    QAddrRanges::const_iterator begin() const { return static_cast<const QAddrRanges &>(*this).begin(); }
    QAddrRanges::const_iterator end() const { return static_cast<const QAddrRanges &>(*this).end(); }
    QAddrRanges::iterator begin() { return Edit().begin(); }
    QAddrRanges::iterator end() { return Edit().end(); }

private:
    QAddrRanges &Edit()
    {
        if (!m_List)
            m_List = std::make_unique<QAddrRanges>();
        return *m_List;
    }
    static const QAddrRanges &Empty()
    {
        static const QAddrRanges empty;
        return empty;
    }
    std::unique_ptr<QAddrRanges> m_List;
};

// A row's name: one pointer while it is empty, as it is for most rows (instruction rows make
// their text only when shown).
class CCodeProfileName
{
public:
    CCodeProfileName() = default;
    CCodeProfileName(const CCodeProfileName &other) { *this = other; }
    CCodeProfileName &operator=(const CCodeProfileName &other) { return *this = QString(other); }
    CCodeProfileName &operator=(const QString &text)
    {
        if (text.isEmpty())
            m_Text.reset();
        else if (m_Text)
            *m_Text = text;
        else
            m_Text = std::make_unique<QString>(text);
        return *this;
    }
    CCodeProfileName &operator=(const char *text) { return *this = QString::fromUtf8(text); }
    operator const QString &() const { return m_Text ? *m_Text : Empty(); }
    bool isEmpty() const { return !m_Text; }
    void clear() { m_Text.reset(); }

private:
    static const QString &Empty()
    {
        static const QString empty;
        return empty;
    }
    std::unique_ptr<QString> m_Text;
};

class CCodeProfileItem;
typedef std::vector<std::unique_ptr<CCodeProfileItem>> CP_ITEM_LIST;

// A row's children: one pointer while there are none, as for every instruction row.
class CCodeProfileChildren
{
public:
    typedef CP_ITEM_LIST::iterator iterator;
    typedef CP_ITEM_LIST::const_iterator const_iterator;

    CCodeProfileChildren() = default;
    CCodeProfileChildren(CCodeProfileChildren &&) = default;
    CCodeProfileChildren &operator=(CCodeProfileChildren &&) = default;
    CCodeProfileChildren &operator=(CP_ITEM_LIST &&list)
    {
        if (list.empty())
            m_List.reset();
        else
            Edit() = std::move(list);
        return *this;
    }
    // Hands the rows over, leaving none.
    CP_ITEM_LIST Take()
    {
        CP_ITEM_LIST list;
        if (m_List)
            list = std::move(*m_List);
        m_List.reset();
        return list;
    }
    size_t size() const { return m_List ? m_List->size() : 0; }
    bool empty() const { return !m_List || m_List->empty(); }
    std::unique_ptr<CCodeProfileItem> &operator[](size_t i) { return (*m_List)[i]; }
    const std::unique_ptr<CCodeProfileItem> &operator[](size_t i) const { return (*m_List)[i]; }
    std::unique_ptr<CCodeProfileItem> &front() { return m_List->front(); }
    const std::unique_ptr<CCodeProfileItem> &front() const { return m_List->front(); }
    std::unique_ptr<CCodeProfileItem> &back() { return m_List->back(); }
    const std::unique_ptr<CCodeProfileItem> &back() const { return m_List->back(); }
    iterator begin() { return m_List ? m_List->begin() : iterator(); }
    iterator end() { return m_List ? m_List->end() : iterator(); }
    const_iterator begin() const { return m_List ? m_List->cbegin() : const_iterator(); }
    const_iterator end() const { return m_List ? m_List->cend() : const_iterator(); }
    void push_back(std::unique_ptr<CCodeProfileItem> row) { Edit().push_back(std::move(row)); }
    void clear() { m_List.reset(); }

private:
    CP_ITEM_LIST &Edit()
    {
        if (!m_List)
            m_List = std::make_unique<CP_ITEM_LIST>();
        return *m_List;
    }
    std::unique_ptr<CP_ITEM_LIST> m_List;
};

// The statistics blocks of a row that keeps them in full, cut from pooled blocks
// (CodeProfileItem.cpp) instead of one heap block each. While no filter sets the row's
// filtered block apart (always, without filters) only one block is made, which both
// stand for.
struct CP_STATS_BLOCKS
{
    U32 Count = 1;      // blocks made: 1 (the filtered block is the other one) or 2
    CP_STATS Blocks[2]; // the block over everything, then the filtered one; only Count exist

    // Blocks of the count, zeroed; freed with the deleter below.
    static CP_STATS_BLOCKS *Make(U32 count);
    struct DELETER
    {
        void operator()(CP_STATS_BLOCKS *blocks) const;
    };
    const CP_STATS &Get(bool filtered) const { return Blocks[filtered && Count > 1 ? 1 : 0]; }
};

class CCodeProfileItem
{
public:
    CCodeProfileRanges DataRanges; // data inside a function's range (literal pools)
    CCodeProfileRanges AddrRanges; // a file's, a line's or a special row's code ranges
    U64 Addr = 0;                  // start address; -1 none
    U64 Size = 0;
    CSrcLoc SrcLoc;
    U64 SymHandle = 0;
    int GroupFileNo = 0;
    int Row = 0; // index in the parent's children
    CCodeProfileName Name;
    // Owned children; Parent points back up (null for the root).
    CCodeProfileChildren Children;
    CCodeProfileItem *Parent = nullptr;
    CP_ITEM_TYPE Type = CP_ITEM_NONE; // declared here, beside the small fields below, to save padding

    // The statistics block over everything, and the one over what passes the filters.
    CP_STATS Stats() const { return GetStats(false); }
    CP_STATS FilteredStats() const { return GetStats(true); }
    CP_STATS GetStats(bool filtered) const;
    void SetStats(bool filtered, const CP_STATS &stats);
    // Sets a block's instruction count of an instruction row (1 or 0, no source lines) and
    // keeps the rest of the block.
    void SetInstCount(bool filtered, bool counted);
    // Sets both blocks at once: an instruction row whose blocks change together (fetch counts
    // new in both) keeps them compactly only when it is told both.
    void SetStats(const CP_STATS &all, const CP_STATS &filtered);

    // Kind not 0, and for kinds 8 and 9 a valid first child.
    bool IsValid() const;
    bool HasValidFirstChild() const;
    // Renumbers Row and sets Parent through the subtree.
    void Relink();
    // Computed from the row's own fields (and, for rows without an address, its parent's
    // key) each time: a few operations, cheaper than keeping it in every row.
    CP_ITEM_KEY GetKey() const;
    U64 GetStartAddr() const;
    // The end of [Addr, Addr + Size), saturated.
    U64 GetEndAddr() const;
    QString GetDisplayName();
    QString GetFilterText();
    U64 GetRunCount() const;
    U32 CountInsts() const;
    // The breakpoint icon of a function or line row (by the source line at its start) or of an
    // instruction row (by its address); a null icon when there is none.
    QIcon GetBPIcon() const;
    // A row without instructions whose code may only exist at run time: the program has not
    // passed its start-up point yet, or nothing was analysed at its address.
    bool IsCodeUnavailable() const;
    // Drops the cached line and instruction texts of the row and of every row below it, so
    // that they are made again (after the display preferences changed). Fixed names of
    // file and special rows stay.
    void ResetNames();
    // Whether an unexpanded row counts its instructions and lines over [Addr, end).
    bool CountsOverOwnRange() const;
    // Appends a child and links it.
    CCodeProfileItem *AddChild(std::unique_ptr<CCodeProfileItem> child);

    // A tree has hundreds of thousands of rows, built and dropped together: rows are cut
    // from large blocks (CodeProfileItem.cpp) instead of one heap block each.
    static void *operator new(size_t size);
    static void operator delete(void *row, size_t size);

private:
    // Instruction rows, most of a tree, keep their figures compactly: one instruction, no
    // source lines, a run count shared by both blocks, and fetch and execution counts that the
    // filtered block either shares or has dropped (load filter). A block that does not fit
    // this form moves the row to full blocks. Other rows keep both blocks in full, made when
    // first set.
    enum INST_BITS : U8
    {
        INST_COUNTED = 0x1,
        INST_COVERED = 0x2,
        INST_PARTLY_COVERED = 0x4,
        INST_NO_LOAD = 0x8, // fetch and execution counts 0 in this block
    };
    // Keeps the two blocks of an instruction row compactly; false when they do not fit.
    bool StoreInstFigures(const CP_STATS &all, const CP_STATS &filtered);

    U8 m_InstBits[2] = {0, 0}; // INST_BITS of each block
    U64 m_InstFetchCount = 0;
    U64 m_InstExecCount = 0;
    // An instruction's run count is its execution count, so it is not kept apart.
    float m_InstLoadPct[2] = {0, 0};
    std::unique_ptr<CP_STATS_BLOCKS, CP_STATS_BLOCKS::DELETER> m_Blocks; // full blocks; null until set
};
