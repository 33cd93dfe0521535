#pragma once

// The code-profile tree built from the program model: files (when grouped), functions,
// source lines and instructions, with the special rows, built lazily; and the
// statistics of both blocks over it. The table model shows it. GUI thread only.

#include "trace/profile/CodeProfileItem.h"

#include <QHash>
#include <QSet>

#include <vector>

enum CP_TREE_FLAGS : U32
{
    CP_TREE_FULL_PATHS = 0x1,      // file rows show the full path
    CP_TREE_GROUP_BY_FILES = 0x80, // files above functions
    CP_TREE_LOAD_RELATIVE = 0x200, // load relative to the parent row
};

enum : U64
{
    // A range longer than this is left out of the tree.
    CP_TREE_MAX_RANGE_BYTES = 1000000,
    CP_TREE_INST_STAT_GAP = 512,
};

// Told before and after rows of the tree are removed or inserted under a row, so that a
// model can announce the change; never told of an empty change.
class ICodeProfileTreeObserver
{
public:
    virtual ~ICodeProfileTreeObserver() = default;
    virtual void BeginRemoveChildren(CCodeProfileItem *parent, int count) = 0;
    virtual void EndRemoveChildren() = 0;
    virtual void BeginInsertChildren(CCodeProfileItem *parent, int count) = 0;
    virtual void EndInsertChildren() = 0;
};

// The rows of a tree by key, in one array with open addressing and linear probing: indexing
// hundreds of thousands of rows costs one allocation instead of one per few rows.
class CCodeProfileKeyIndex
{
public:
    void Clear();
    // Room for this many rows without growing.
    void Reserve(size_t count);
    // Adds the row, or replaces the row already held under the key.
    void Insert(CP_ITEM_KEY key, CCodeProfileItem *item);
    // The row of a key; null when none.
    CCodeProfileItem *Find(CP_ITEM_KEY key) const;
    // Removes the key when it names this row.
    void Erase(CP_ITEM_KEY key, const CCodeProfileItem *item);
    size_t Size() const { return m_Count; }

private:
    struct KEY_SLOT
    {
        CP_ITEM_KEY Key = 0;
        CCodeProfileItem *Item = nullptr; // null: the slot is free
    };
    size_t Home(CP_ITEM_KEY key) const;
    // The slot holding the key, or the free slot where it would go.
    size_t Probe(CP_ITEM_KEY key) const;
    void Rehash(size_t capacity);

    std::vector<KEY_SLOT> m_Slots; // a power of two long, at most 3/4 full; empty when nothing was added
    size_t m_Count = 0;
    int m_Shift = 0; // 64 - log2(slots)
};

class CCodeProfileTree
{
public:
    CCodeProfileTree();

    CCodeProfileItem Root;
    // While set, function and "[NoFunction]" rows get one placeholder child.
    bool LazyFunctions = true;
    U32 Flags = 0;
    // Keys excluded from load and from coverage by the filters.
    QSet<CP_ITEM_KEY> LoadFilter;
    QSet<CP_ITEM_KEY> CoverageFilter;
    float MaxLoadPct = 0;
    float MaxInstCoveragePct = 0;
    float MaxSrcCoveragePct = 0;
    QAddrRanges InstStatRanges;
    // Code ranges per source document that a source view shows with coverage marks; they
    // join InstStatRanges.
    QHash<U32, QAddrRanges> DocRanges;
    // Told of every change of an expansion; null while nobody watches.
    ICodeProfileTreeObserver *Observer = nullptr;

    // Builds a new tree into Root (lazily when asked), indexes it and computes its
    // statistics.
    void Rebuild(bool lazy, bool sort);
    void Clear();
    // Builds the children of an unexpanded function, "[NoFunction]", file or
    // "[NoSource]" row; true when it did. Rows it removes leave the key index. The
    // statistics are recomputed unless the caller does that once after many.
    bool ExpandItem(CCodeProfileItem *item, bool updateStatistics = true);
    // Expands the row and every row below it.
    void ExpandAllItems(CCodeProfileItem *item);
    // Drops the key index; the next lookup indexes the tree as it is then, so a tree that
    // is built and read without lookups (an export, a full expansion) never pays for one.
    void RebuildKeyIndex();
    // The row of a key; null when none.
    CCodeProfileItem *FindItemByKey(CP_ITEM_KEY key) const;
    // Counts the instructions and source lines of both blocks of the row and of every row
    // below it.
    void CountItems(CCodeProfileItem *item);
    void UpdateStatistics();
    bool IsTreeEmpty() const;
    void UpdateInstStatRanges();
    static void SortChildren(CCodeProfileItem *item);
    // Whether a row can be expanded (its children are not built yet).
    static bool IsExpandable(const CCodeProfileItem *item);

private:
    std::unique_ptr<CCodeProfileItem> BuildFileItem(U32 fileNo);
    void BuildFunctionItems(CCodeProfileItem *parent, const QList<U64> &functions, int fileNo);
    std::unique_ptr<CCodeProfileItem> BuildFunctionItem(U64 handle);
    std::unique_ptr<CCodeProfileItem> BuildNoFunctionItem(int fileNo);
    void BuildLineItems(CCodeProfileItem *parent, const QAddrRanges &ranges, const QAddrRanges &dataRanges);
    // Appends the instruction rows of the ranges to the row's children.
    void BuildInstItemsOfRanges(CCodeProfileItem *parent, const QAddrRanges &ranges, const CSrcLoc &loc);
    // Appends the instruction rows of one range to the list; Parent and Row are left to the
    // caller.
    void BuildInstItems(CP_ITEM_LIST *rows, const CAddrRange &range, const CSrcLoc &loc);
    void RebuildItemChildren(CCodeProfileItem *item);
    void ReplaceChildren(CCodeProfileItem *item, std::vector<std::unique_ptr<CCodeProfileItem>> children);
    void Unindex(const CCodeProfileItem *item);
    void CountItemsBelow(CCodeProfileItem *item, bool countFiltered);
    // The statistics block of a row from its children or the counters (run count and load 0).
    CP_STATS ComputeBlock(const CCodeProfileItem *item, bool filtered) const;
    void UpdateRunAndLoad(CCodeProfileItem *item);
    void UpdateMaxima(const CCodeProfileItem *item);

    // Indexes every row of the tree when the index is stale.
    void EnsureKeyIndex() const;

    // The index of the rows by key; while m_KeyIndexStale is set it is empty and the
    // next lookup rebuilds it. Expansions keep a built index up to date.
    mutable CCodeProfileKeyIndex m_ItemsByKey;
    // The instruction rows of one line while they are made; empty between builds.
    CP_ITEM_LIST m_InstScratch;
    mutable bool m_KeyIndexStale = true;
};
