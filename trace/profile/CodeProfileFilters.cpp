/*
 * Turns lists of name patterns into sets of row keys that mark what is left out of load or of
 * coverage. Each rule walks the tree from the root, building children on the way, and adds or
 * removes the keys of every matching subtree, so a later rule overrides an earlier one. The rules
 * are kept here but the marks live in the tree's LoadFilter and CoverageFilter, and the two have
 * to be changed together. Adding, reapplying or removing rules ends in Refresh, which recounts the
 * items and updates the statistics. The queries read only the key sets, not the rules.
 */
#include "trace/profile/CodeProfileFilters.h"

#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "trace/profile/CodeProfile.h"

#include <QChar>

#include <algorithm>
#include <functional>

namespace {

const QString ADDRESS_PREFIX = QStringLiteral("0x");
constexpr QChar HEX_BLOCK_SEPARATOR = QChar(0x2008);

// The address a pattern names: "0x" and hexadecimal digits, or a source location (or
// symbol) that has code; -1 otherwise.
U64 PatternAddr(const QString &pattern)
{
    U64 address = U64(-1);
    if (pattern.startsWith(ADDRESS_PREFIX, Qt::CaseInsensitive)) {
        if (CSrcLoc::ReadHexNumber(pattern, &address))
            return address;
        // A pattern with the prefix that is no number names nothing; it is not tried as a source
        // location.
        return U64(-1);
    }
    if (pattern.contains(QLatin1Char('*')))
        return U64(-1);
    const CSrcLoc loc = CSrcLoc::Parse(pattern, true);
    return loc.IsValid() ? ELF_GetSrcLocAddr(loc) : U64(-1);
}

// The rows of a subtree; placeholders of unbuilt children are no rows and get no mark.
void ForSubtree(CCodeProfileItem *item, const std::function<void(CCodeProfileItem *)> &visit)
{
    if (item->Type == CP_ITEM_NONE)
        return;
    visit(item);
    for (auto &child : item->Children)
        ForSubtree(child.get(), visit);
}

// Gives the order of the groups in the excluded tree. A negative group also keeps a type out of
// that tree altogether.
int SortGroup(CP_ITEM_TYPE type)
{
    switch (type) {
    case CP_ITEM_FILE:
    case CP_ITEM_NO_SOURCE:
        return 0;
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        return 1;
    case CP_ITEM_LINE:
    case CP_ITEM_NO_LINE_INFO:
        return 2;
    case CP_ITEM_INSTRUCTION:
        return 3;
    default:
        return -1; // left out
    }
}

} // namespace

// Stays const because the sets belong to the tree, yet the caller may change the set it gets. Any
// kind other than CP_FILTER_LOAD means coverage, here and in RulesOf.
QSet<CP_ITEM_KEY> &CCodeProfileFilters::KeysOf(CP_FILTER_KIND kind) const
{
    return kind == CP_FILTER_LOAD ? m_Tree->LoadFilter : m_Tree->CoverageFilter;
}

QList<CP_FILTER_RULE> &CCodeProfileFilters::RulesOf(CP_FILTER_KIND kind)
{
    return kind == CP_FILTER_LOAD ? LoadRules : CoverageRules;
}

bool CCodeProfileFilters::AddFilterRules(const QStringList &patterns, bool include, CP_FILTER_KIND kind)
{
    if (m_Applying)
        return false;
    QList<CP_FILTER_RULE> &rules = RulesOf(kind);
    int first = int(rules.size());
    for (const QString &pattern : patterns) {
        // "*" decides the mark of every row, so the rules before it no longer matter. With three
        // old rules and the patterns a, *, b, first starts at 3, drops to 0 at the star, and only
        // * and b remain and are applied.
        if (pattern == QLatin1String("*")) {
            rules.clear();
            first = 0;
        }
        CP_FILTER_RULE rule;
        rule.Pattern = pattern;
        rule.Include = include;
        rules.push_back(rule);
    }
    ApplyRules(kind, first);
    Refresh();
    return true;
}

void CCodeProfileFilters::ApplyRules(CP_FILTER_KIND kind, int first)
{
    // No event processing while rules apply: user input could otherwise change the
    // tree that the rules are walking.
    m_Applying = true;
    QList<CP_FILTER_RULE> &rules = RulesOf(kind);
    for (int i = std::max(first, 0); i < rules.size(); i++) {
        // Worked out at each application, because after a rebuild the same symbol or source line
        // may lie at another address.
        rules[i].Addr = PatternAddr(rules[i].Pattern);
        ApplyRule(&m_Tree->Root, rules[i], KeysOf(kind));
    }
    // Applying rules may have built rows, so the links, row numbers and key index are brought up
    // to date before anyone looks rows up by key.
    m_Tree->Root.Relink();
    m_Tree->RebuildKeyIndex();
    m_Applying = false;
}

void CCodeProfileFilters::ReapplyAll()
{
    ApplyRules(CP_FILTER_LOAD, 0);
    ApplyRules(CP_FILTER_COVERAGE, 0);
    Refresh();
}

bool CCodeProfileFilters::Matches(CCodeProfileItem *item, const CP_FILTER_RULE &rule)
{
    const QString &pattern = rule.Pattern;
    QString text = item->GetDisplayName();
    // The separator may group digits in the displayed text; without removing it, a pattern typed
    // as plain text would not match.
    text.remove(HEX_BLOCK_SEPARATOR);
    if (pattern == QLatin1String("*"))
        return true;
    if (pattern.size() >= 2 && pattern.startsWith(QLatin1Char('*')) && pattern.endsWith(QLatin1Char('*')))
        return text.contains(pattern.mid(1, pattern.size() - 2));
    if (pattern.startsWith(QLatin1Char('*')))
        return text.endsWith(pattern.mid(1));
    if (pattern.endsWith(QLatin1Char('*')))
        return text.startsWith(pattern.left(pattern.size() - 1));
    // Compares numbers instead of texts, so 0x1a4 matches whatever its case or leading zeros.
    // Without the prefix the pattern must equal the filter text, for example 000001A4 with
    // four-byte addresses.
    if (item->Type == CP_ITEM_INSTRUCTION && rule.Addr != U64(-1) &&
        pattern.startsWith(ADDRESS_PREFIX, Qt::CaseInsensitive))
        return rule.Addr == item->GetStartAddr();
    return pattern == item->GetFilterText();
}

void CCodeProfileFilters::ApplyRule(CCodeProfileItem *item, const CP_FILTER_RULE &rule,
                                    QSet<CP_ITEM_KEY> &keys)
{
    // Cuts off whole functions before they are expanded, which saves building rows for code that
    // the address cannot lie in. The end address is exclusive.
    if (rule.Addr != U64(-1) && item->Type == CP_ITEM_FUNCTION &&
        !(item->Addr <= rule.Addr && rule.Addr < item->GetEndAddr()))
        return;
    // Expanded first, so that a mark reaches the line and instruction rows too.
    m_Tree->ExpandItem(item, false);
    if (Matches(item, rule)) {
        if (rule.Include) {
            // Including a row clears the marks of all its ancestors: none of them is
            // wholly excluded any more.
            ForSubtree(item, [&](CCodeProfileItem *row) { keys.remove(row->GetKey()); });
            // Only ancestors lose their marks, siblings keep theirs: if a file with functions f
            // and g is excluded, including f leaves g excluded and the file itself unmarked.
            for (CCodeProfileItem *up = item->Parent; up; up = up->Parent)
                keys.remove(up->GetKey());
        } else {
            ForSubtree(item, [&](CCodeProfileItem *row) { keys.insert(row->GetKey()); });
        }
    }
    // Children are tested even below a matching row. That cannot undo the row's own result, since
    // one rule either only adds keys or only removes them.
    for (size_t i = 0; i < item->Children.size(); i++)
        ApplyRule(item->Children[i].get(), rule, keys);
}

void CCodeProfileFilters::RemoveAllFilters()
{
    LoadRules.clear();
    CoverageRules.clear();
    m_Tree->LoadFilter.clear();
    m_Tree->CoverageFilter.clear();
    Refresh();
}

void CCodeProfileFilters::Refresh()
{
    // The item counts come first and the cached profile figures are dropped next, so that
    // UpdateStatistics works from values that reflect the new marks.
    m_Tree->CountItems(&m_Tree->Root);
    if (CodeProfile_IsVarOn(PREF_EXEC_PROFILE_RESPECTS_FILTERS))
        CodeProfile_ClearCaches();
    m_Tree->UpdateStatistics();
}

bool CCodeProfileFilters::IsExcluded(const CCodeProfileItem *item, CP_FILTER_KIND kind) const
{
    return item && KeysOf(kind).contains(item->GetKey());
}

CP_CHECK_STATE CCodeProfileFilters::GetCheckState(const CCodeProfileItem *item, CP_FILTER_KIND kind) const
{
    const QSet<CP_ITEM_KEY> &keys = KeysOf(kind);
    if (keys.contains(item->GetKey()))
        return CP_UNCHECKED;
    if (item->Children.empty())
        return CP_CHECKED;
    bool anyExcluded = false;
    // Below the row itself only leaves are looked at. A row whose children are not built has just
    // an unmarked placeholder there and so reads as checked.
    std::function<void(const CCodeProfileItem *)> visit = [&](const CCodeProfileItem *row) {
        if (row->Children.empty()) {
            anyExcluded |= keys.contains(row->GetKey());
            return;
        }
        for (const auto &child : row->Children)
            visit(child.get());
    };
    visit(item);
    return anyExcluded ? CP_PARTLY_CHECKED : CP_CHECKED;
}

std::unique_ptr<CCodeProfileItem> CCodeProfileFilters::BuildExcludedTree(CP_FILTER_KIND kind) const
{
    const QSet<CP_ITEM_KEY> &keys = KeysOf(kind);
    std::vector<const CCodeProfileItem *> found;
    std::function<void(const CCodeProfileItem *)> walk = [&](const CCodeProfileItem *row) {
        // Stopping at a marked row keeps its descendants from being listed again. A marked root
        // has a negative group, so the walk goes on and lists the rows beneath it instead.
        if (keys.contains(row->GetKey()) && SortGroup(row->Type) >= 0) {
            found.push_back(row);
            return;
        }
        if (row->HasValidFirstChild()) {
            for (const auto &child : row->Children)
                walk(child.get());
        }
    };
    walk(&m_Tree->Root);
    auto root = std::make_unique<CCodeProfileItem>();
    std::vector<std::unique_ptr<CCodeProfileItem>> copies;
    for (const CCodeProfileItem *row : found) {
        auto copy = std::make_unique<CCodeProfileItem>();
        copy->AddrRanges = row->AddrRanges;
        copy->DataRanges = row->DataRanges;
        copy->Addr = row->Addr;
        copy->Size = row->Size;
        copy->SrcLoc = row->SrcLoc;
        copy->Type = row->Type;
        // Needs Type to be set already, because SetStats picks the compact storage by it.
        copy->SetStats(row->Stats(), row->FilteredStats());
        copy->SymHandle = row->SymHandle;
        copy->GroupFileNo = row->GroupFileNo;
        copy->Name = row->Name;
        copies.push_back(std::move(copy));
    }
    // Sorted before AddChild numbers the rows. Files and functions go by name regardless of case;
    // for lines and instructions the comparison reports no order, so the stable sort keeps them as
    // the tree had them.
    std::stable_sort(copies.begin(), copies.end(), [](const auto &a, const auto &b) {
        const int ga = SortGroup(a->Type), gb = SortGroup(b->Type);
        if (ga != gb)
            return ga < gb;
        if (ga <= 1)
            return a->GetDisplayName().toLower() < b->GetDisplayName().toLower();
        return false;
    });
    for (auto &copy : copies)
        root->AddChild(std::move(copy));
    return root;
}

bool CCodeProfileFilters::IsExcludedAddr(U64 address, CP_FILTER_KIND kind) const
{
    if (address == U64(-1))
        return false;
    INST_INFO info = {};
    if (Core::AnalyzeInst(address, &info) != 0 || info.Length == 0)
        return false;
    // The probe only serves to compute the key an instruction row of this address and length would
    // have. For address 0x100 and length 2 that is 256 * 31 + 258 + 22103 = 30297.
    CCodeProfileItem probe;
    probe.Type = CP_ITEM_INSTRUCTION;
    probe.Addr = address;
    probe.Size = info.Length;
    const CCodeProfileItem *row = m_Tree->FindItemByKey(probe.GetKey());
    return row && KeysOf(kind).contains(row->GetKey());
}
