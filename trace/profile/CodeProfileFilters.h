#pragma once

// The include and exclude filters of the code profile: rules whose patterns select rows
// of the tree, the key sets of the rows they exclude from load and from coverage, the
// check states derived from them, the tree of excluded rows, and the exclusion test the
// statistics layer asks per address. GUI thread only.
//
// Pattern syntax: "*" (every row), "x*", "*x", "*x*" (display name starts with, ends
// with, contains x; case-sensitive), or an exact name: a function's qualified name, a
// line's location text ("file.c:12"), or an instruction's address. A pattern is a name
// first: it names an address only with the "0x" prefix ("0x1A4"), so `add` is the
// function add, never address 0xADD. An address, or a location that has code, also
// restricts the rule to the function rows that contain it.

#include "trace/profile/CodeProfileTree.h"

#include <QStringList>

enum CP_FILTER_KIND : int
{
    CP_FILTER_LOAD = 1,
    CP_FILTER_COVERAGE = 2,
};

// Check state of a row's box (Qt::CheckState's numbers).
enum CP_CHECK_STATE : int
{
    CP_UNCHECKED = 0,
    CP_PARTLY_CHECKED = 1,
    CP_CHECKED = 2,
};

struct CP_FILTER_RULE
{
    QString Pattern;
    U64 Addr = U64(-1); // the address the pattern names, worked out when applied
    bool Include = false;
};

class CCodeProfileFilters
{
public:
    explicit CCodeProfileFilters(CCodeProfileTree *tree) : m_Tree(tree) {}

    QList<CP_FILTER_RULE> LoadRules;
    QList<CP_FILTER_RULE> CoverageRules;

    // Appends one rule per pattern ("*" first drops the rules before it) and applies
    // them, then recomputes the statistics. False while rules are being applied (a
    // call from inside the application is refused, never nested).
    bool AddFilterRules(const QStringList &patterns, bool include, CP_FILTER_KIND kind);
    // Applies the kind's rules from `first` on to the whole tree.
    void ApplyRules(CP_FILTER_KIND kind, int first);
    // Both rule lists again from the first (after a rebuild).
    void ReapplyAll();
    void RemoveAllFilters();
    bool IsApplying() const { return m_Applying; }

    bool IsExcluded(const CCodeProfileItem *item, CP_FILTER_KIND kind) const;
    CP_CHECK_STATE GetCheckState(const CCodeProfileItem *item, CP_FILTER_KIND kind) const;
    // The topmost excluded rows as copies (without their children), files and
    // "[NoSource]" first, then functions, lines and instructions.
    std::unique_ptr<CCodeProfileItem> BuildExcludedTree(CP_FILTER_KIND kind) const;
    // Whether the instruction at an address is excluded (false for addresses whose
    // instruction row is not built).
    bool IsExcludedAddr(U64 address, CP_FILTER_KIND kind) const;

    static bool Matches(CCodeProfileItem *item, const CP_FILTER_RULE &rule);

private:
    QSet<CP_ITEM_KEY> &KeysOf(CP_FILTER_KIND kind) const;
    QList<CP_FILTER_RULE> &RulesOf(CP_FILTER_KIND kind);
    void ApplyRule(CCodeProfileItem *item, const CP_FILTER_RULE &rule, QSet<CP_ITEM_KEY> &keys);
    void Refresh();

    CCodeProfileTree *m_Tree;
    bool m_Applying = false; // guards against re-entry while rules are applied
};
