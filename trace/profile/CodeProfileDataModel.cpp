/*
 * Presents the code-profile tree to Qt views as an item model: index() stores item pointers in the
 * indexes, and data() turns each item's figures into texts, bars, icons, check marks and sort keys
 * according to the role. The first model constructed also answers the statistics layer's question
 * whether an address is excluded from coverage. Outside a rebuild, the tree reports row insertions
 * and removals through its Observer pointer, which lands in the Begin and End methods at the
 * bottom. Filter and flag changes update the tree or the filters first and only then announce
 * changed data, so that views read finished figures.
 */
#include "trace/profile/CodeProfileDataModel.h"

#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Pixmaps.h"
#include "gui/TreeView.h"
#include "trace/profile/CodeProfile.h"

#include <QHeaderView>
#include <QLocale>

#include <algorithm>

namespace {

const char *const MODEL_OBJECT_NAME = "CodeProfileDataModel";
const char *const COLUMN_TITLES[CP_COLUMN_COUNT] = {"Function",  "Source Coverage", "Inst. Coverage",
                                                    "Run Count", "Fetch Count",     "Load"};
// Secondary sort keys of the special rows. They are negative so that they lie below any real
// instruction or line count, and distinct so that the special rows keep a fixed order among
// themselves.
constexpr int RANKED_SECONDARY_UNACCOUNTED = -4;
constexpr int RANKED_SECONDARY_NO_SOURCE = -3;
constexpr int RANKED_SECONDARY_NO_LINE_INFO = -2;
// The largest 32-bit signed value; subtracting a line number from it reverses the order without
// overflow for lines from 0 up.
constexpr int LINE_KEY_DESCENDING_BASE = 0x7FFFFFFF;
constexpr int ALIGN_NUMBER = Qt::AlignRight | Qt::AlignVCenter;
constexpr int ALIGN_TEXT = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int COVERAGE_COLUMN_FLAGS = CF_NUMERIC | CF_FLOAT;
constexpr int COUNT_COLUMN_FLAGS = CF_NUMERIC | CF_DEC;
constexpr int INSTRUCTION_DIM = 80;
// Function icons are drawn dark on backgrounds lighter than this, bright on darker ones.
constexpr int LIGHT_BACKGROUND_LIGHTNESS = 99;
// ROLE_SYNTAX_MODE of a source-line name: coloured as C source.
constexpr int SYNTAX_MODE_SOURCE = 2;
constexpr int MESSAGE_BUFFER_SIZE = 256;

// The model whose filters the statistics layer asks about addresses: the first one made.
CCodeProfileDataModel *g_ProfileModel = nullptr;

// A free function because the callback type carries no context pointer, so the model has to be
// found through the global. Without a registered model nothing is excluded.
bool ExcludedFromCoverage(U64 address)
{
    return g_ProfileModel && g_ProfileModel->Filters().IsExcludedAddr(address, CP_FILTER_COVERAGE);
}

QString Grouped(U64 value)
{
    // The fixed English locale keeps the separators independent of the system settings: 1234567
    // becomes 1,234,567.
    return QLocale(QLocale::English).toString(qulonglong(value));
}

// Scales a percentage to a bar length from 0 to CP_BAR_SCALE, relative to the largest value of its
// column. With a value of 30 and a maximum of 60 the bar is half full; with a maximum of 0 the
// scale falls back to 100 and the bar is 30 percent full. The clamp also catches values above the
// maximum.
U64 Fraction(float value, float maximum)
{
    const float scale = maximum > 0 ? maximum : 100.0f;
    return U64(std::clamp(value / scale, 0.0f, 1.0f) * float(CP_BAR_SCALE));
}

bool HasAddress(const CCodeProfileItem *item)
{
    // All ones means no address, and so does 0 with size 0, whereas 0 with a size is a real
    // location. Items that hold address ranges, and the no-source row, count as having an address
    // whatever Addr says.
    return !(item->Addr == U64(-1) || (item->Addr == 0 && item->Size == 0)) || !item->AddrRanges.isEmpty() ||
           item->Type == CP_ITEM_NO_SOURCE;
}

} // namespace

CCodeProfileDataModel::CCodeProfileDataModel(QAbstractItemView *view) : CTableModel(view), m_Filters(&m_Tree)
{
    setObjectName(MODEL_OBJECT_NAME);
    m_Tree.Observer = this;
    // Only the first model takes the global role; further models leave the registered test alone
    // and show their own filters in their own cells.
    if (!g_ProfileModel) {
        g_ProfileModel = this;
        // The statistics may already be running, and a second Init would empty the counters. The
        // exclusion test is therefore installed separately, which works in both cases.
        if (!CodeProfile_IsInitialized())
            CodeProfile_Init(nullptr);
        CodeProfile_SetExclusionTest(&ExcludedFromCoverage);
    }
}

CCodeProfileDataModel::~CCodeProfileDataModel()
{
    // Detached first, because the tree member is destroyed after this body has run and must not
    // call back into a model that is half gone.
    m_Tree.Observer = nullptr;
    // Only the registered model withdraws the test, since the callback would otherwise reach a
    // deleted object. The next model constructed can then register.
    if (g_ProfileModel == this) {
        g_ProfileModel = nullptr;
        CodeProfile_SetExclusionTest(nullptr);
    }
}

CCodeProfileItem *CCodeProfileDataModel::ItemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<CCodeProfileItem *>(index.internalPointer()) : nullptr;
}

// The root and items without a parent map to the invalid index, which is how Qt denotes the top
// level. This relies on Row matching the item's position in its parent's Children.
QModelIndex CCodeProfileDataModel::IndexOf(const CCodeProfileItem *item, int column) const
{
    if (!item || item == &m_Tree.Root || !item->Parent)
        return QModelIndex();
    return createIndex(item->Row, column, const_cast<CCodeProfileItem *>(item));
}

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= CP_COLUMN_COUNT || row < 0)
        return QModelIndex();
    const CCodeProfileItem *item = parent.isValid() ? ItemOf(parent) : &m_Tree.Root;
    // The IsValid test applies to real parents only; the root is exempt so that top-level rows can
    // be reached.
    if (!item || (parent.isValid() && !item->IsValid()) || row >= int(item->Children.size()))
        return QModelIndex();
    return createIndex(row, column, item->Children[size_t(row)].get());
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex &child) const
{
    const CCodeProfileItem *item = ItemOf(child);
    if (!item || !item->Parent || item->Parent == &m_Tree.Root)
        return QModelIndex();
    // Parents are given in column 0, the only column for which rowCount() reports children.
    return createIndex(item->Parent->Row, 0, item->Parent);
}

int CCodeProfileDataModel::rowCount(const QModelIndex &parent) const
{
    // By Qt convention only the first column carries children; other columns answering too would
    // present the same subtree several times.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const CCodeProfileItem *item = parent.isValid() ? ItemOf(parent) : &m_Tree.Root;
    if (!item || (parent.isValid() && !item->IsValid()))
        return 0;
    return int(item->Children.size());
}

int CCodeProfileDataModel::columnCount(const QModelIndex &) const
{
    return CP_COLUMN_COUNT;
}

bool CCodeProfileDataModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    const CCodeProfileItem *item = ItemOf(index);
    // These two columns carry the filter check boxes. The same pair must be handled under
    // Qt::CheckStateRole in data(), and setData() accepts a toggle only where this flag is set.
    if (item && item->IsValid() &&
        (index.column() == CP_COLUMN_INST_COVERAGE || index.column() == CP_COLUMN_LOAD))
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant CCodeProfileDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == ROLE_COLUMN_FLAGS) {
        switch (section) {
        case CP_COLUMN_SRC_COVERAGE:
        case CP_COLUMN_INST_COVERAGE:
        case CP_COLUMN_LOAD:
            return COVERAGE_COLUMN_FLAGS;
        case CP_COLUMN_RUN_COUNT:
        case CP_COLUMN_FETCH_COUNT:
            return COUNT_COLUMN_FLAGS;
        default:
            return int(CF_TEXT);
        }
    }
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < CP_COLUMN_COUNT)
        return QString::fromLatin1(COLUMN_TITLES[section]);
    return CTableModel::headerData(section, orientation, role);
}

QVariant CCodeProfileDataModel::CellText(CCodeProfileItem *item, int column) const
{
    // Coverage and load texts use the filtered figures and stay blank for excluded rows. Run and
    // fetch counts come from the plain figures, so excluding a row does not hide them.
    const CP_STATS filtered = item->FilteredStats();
    switch (column) {
    case CP_COLUMN_FUNCTION:
        return item->GetDisplayName();
    case CP_COLUMN_SRC_COVERAGE:
        if (m_Filters.IsExcluded(item, CP_FILTER_COVERAGE))
            return QString();
        // Nothing to cover is shown as N/A, to tell it from 0 percent of existing lines.
        if (filtered.NumSrcLines == 0)
            return QStringLiteral("  N/A");
        return Util::FormatPercent(filtered.SrcCoveragePct, 1) + QStringLiteral(" (%1/%2)")
                                                                     .arg(Grouped(filtered.SrcLinesCovered))
                                                                     .arg(Grouped(filtered.NumSrcLines));
    case CP_COLUMN_INST_COVERAGE:
        if (m_Filters.IsExcluded(item, CP_FILTER_COVERAGE))
            return QString();
        if (filtered.NumInsts == 0)
            return QStringLiteral("N/A");
        return Util::FormatPercent(filtered.InstCoveragePct, 1) +
               QStringLiteral(" (%1/%2)").arg(Grouped(filtered.InstsCovered)).arg(Grouped(filtered.NumInsts));
    case CP_COLUMN_RUN_COUNT:
        return HasAddress(item) ? Grouped(item->Stats().RunCount) : QStringLiteral("N/A");
    case CP_COLUMN_FETCH_COUNT:
        return Grouped(item->Stats().FetchCount);
    case CP_COLUMN_LOAD:
        if (m_Filters.IsExcluded(item, CP_FILTER_LOAD))
            return QString();
        return Util::FormatPercent(filtered.LoadPct, 2);
    default:
        return QVariant();
    }
}

QVariant CCodeProfileDataModel::SortValue(CCodeProfileItem *item, int column) const
{
    // Sorting uses filtered or plain figures depending on the model flag, independently of the
    // cell texts, which use filtered figures for coverage and load.
    const CP_STATS block = item->GetStats(m_Tree.Flags & CP_MODEL_SORT_FILTERED);
    // Read from the header because the sort value itself must depend on the direction for lines
    // and instructions. Without a tree view or header the order counts as ascending.
    const bool descending = GetView() && GetTreeView() && GetTreeView()->header() &&
                            GetTreeView()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    switch (column) {
    case CP_COLUMN_FUNCTION:
        // Lines and instructions keep their ascending order under either sort order.
        if (item->Type == CP_ITEM_LINE)
            return descending ? LINE_KEY_DESCENDING_BASE - item->SrcLoc.Line : item->SrcLoc.Line;
        // The complement reverses the address order. For 0x1000 and 0x1002 the keys end in EFFF
        // and EFFD, so a descending sort still puts 0x1000 first.
        if (item->Type == CP_ITEM_INSTRUCTION)
            return qulonglong(descending ? ~item->Addr : item->Addr);
        return QVariant();
    case CP_COLUMN_SRC_COVERAGE:
        return double(block.SrcCoveragePct);
    case CP_COLUMN_INST_COVERAGE:
        return double(block.InstCoveragePct);
    case CP_COLUMN_RUN_COUNT:
        // A double holds counts exactly up to 2 to the power of 53; neighbouring counts beyond
        // that can compare as equal.
        return double(block.RunCount);
    case CP_COLUMN_FETCH_COUNT:
        return double(block.FetchCount);
    case CP_COLUMN_LOAD:
        return double(block.LoadPct);
    default:
        return QVariant();
    }
}

QVariant CCodeProfileDataModel::BarData(CCodeProfileItem *item, int column) const
{
    const CP_STATS filtered = item->FilteredStats();
    U64 main = 0, second = 0;
    switch (column) {
    case CP_COLUMN_SRC_COVERAGE:
        if (!m_Filters.IsExcluded(item, CP_FILTER_COVERAGE)) {
            // Both parts are divided by the same column maximum, so their lengths can be compared
            // within a row and between rows. An excluded row keeps both at 0 and gets an empty
            // bar, not a missing value.
            main = Fraction(filtered.SrcCoveragePct, m_Tree.MaxSrcCoveragePct);
            second = Fraction(filtered.SrcPartlyCoveredPct, m_Tree.MaxSrcCoveragePct);
        }
        break;
    case CP_COLUMN_INST_COVERAGE:
        if (!m_Filters.IsExcluded(item, CP_FILTER_COVERAGE)) {
            main = Fraction(filtered.InstCoveragePct, m_Tree.MaxInstCoveragePct);
            second = Fraction(filtered.InstPartlyCoveredPct, m_Tree.MaxInstCoveragePct);
        }
        break;
    case CP_COLUMN_LOAD:
        if (!m_Filters.IsExcluded(item, CP_FILTER_LOAD))
            main = Fraction(filtered.LoadPct, m_Tree.MaxLoadPct);
        break;
    default:
        return QVariant();
    }
    // The main part goes into the upper 32 bits and the second into the lower 32: 16 and 4 give
    // 0x0000001000000004. CP_BAR_SCALE must fit in 32 bits, or the second part would spill into
    // the main one.
    return qulonglong(main << 32 | second);
}

QVariant CCodeProfileDataModel::RowIcon(const QModelIndex &index, const CCodeProfileItem *item) const
{
    // A breakpoint icon takes precedence over the picture for the item type, and only while the
    // preference is on.
    if (CodeProfile_IsVarOn(PREF_CP_SHOW_BP)) {
        const QIcon breakpoint = item->GetBPIcon();
        if (!breakpoint.isNull())
            return breakpoint;
    }
    switch (item->Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION: {
        // The icon has to contrast with the row's actual background. If the row sets none, the
        // general base colour decides; a lightness of 99 still counts as dark, 100 as light.
        const QColor background = CTableModel::data(index, Qt::BackgroundRole).value<QColor>();
        const bool light =
            (background.isValid() ? background : GUI_GetBaseColor()).lightness() > LIGHT_BACKGROUND_LIGHTNESS;
        return GUI_GetIcon(light ? QStringLiteral("function-single.png")
                                 : QStringLiteral("function-single-bright.png"));
    }
    case CP_ITEM_FILE:
        return GUI_GetIcon(item->Size ? QStringLiteral("document-binary.png")
                                      : QStringLiteral("document-empty.png"));
    case CP_ITEM_LINE:
        return GUI_GetIcon(item->SrcLoc.Line ? QStringLiteral("document-attribute-c.png")
                                             : QStringLiteral("document-empty.png"));
    case CP_ITEM_INSTRUCTION:
        // Under its line the row needs no picture; alone (in a list of excluded rows) it does.
        return item->Parent && item->Parent->IsValid() ? QIcon()
                                                       : GUI_GetIcon(QStringLiteral("document-block.png"));
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_NO_LINE_INFO:
        return GUI_GetIcon(QStringLiteral("document-empty.png"));
    default:
        return QVariant();
    }
}

QVariant CCodeProfileDataModel::TotalValue(const CCodeProfileItem *item, int column) const
{
    const CP_STATS block = item->GetStats(m_Tree.Flags & CP_MODEL_SORT_FILTERED);
    switch (column) {
    case CP_COLUMN_FUNCTION:
        // Each row contributes 1, so a sum over this column is the number of rows.
        return 1;
    case CP_COLUMN_SRC_COVERAGE:
        // A row without covered lines adds nothing to the average.
        return block.SrcCoveragePct == 0 ? QVariant() : QVariant(double(block.SrcCoveragePct));
    case CP_COLUMN_INST_COVERAGE:
        // Rows at 0 percent are left out here as well: 50, 0 and 100 average to 75 when the empty
        // value is skipped, not to 50.
        return block.InstCoveragePct == 0 ? QVariant() : QVariant(double(block.InstCoveragePct));
    case CP_COLUMN_RUN_COUNT:
        return double(block.RunCount);
    case CP_COLUMN_FETCH_COUNT:
        return double(block.FetchCount);
    case CP_COLUMN_LOAD:
        return double(block.LoadPct);
    default:
        return QVariant();
    }
}

QVariant CCodeProfileDataModel::data(const QModelIndex &index, int role) const
{
    CCodeProfileItem *item = ItemOf(index);
    // Rejects stale or foreign rows before any figures are read. Alignment still gets a usable
    // value, as the role expects flags and not an empty answer.
    if (!item || !item->IsValid() || index.column() >= CP_COLUMN_COUNT)
        return role == Qt::TextAlignmentRole ? QVariant(ALIGN_TEXT) : QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(item, column);
    case Qt::DecorationRole:
        if (column == CP_COLUMN_FUNCTION)
            return RowIcon(index, item);
        // The warning icon and the tool tip below share one condition, so a marked cell can
        // explain its mark.
        if (column == CP_COLUMN_INST_COVERAGE && item->IsCodeUnavailable())
            return GUI_GetIcon(QStringLiteral("exclamation-small.png"));
        return CTableModel::data(index, role);
    case Qt::ToolTipRole:
        if (column == CP_COLUMN_INST_COVERAGE && item->IsCodeUnavailable()) {
            char text[MESSAGE_BUFFER_SIZE] = {};
            // The text is copied into the QString before the stack buffer goes out of scope.
            return QString::fromUtf8(Msg_GetMessage(MSG_RUNTIME_CODE_NOT_INITIALIZED, text, sizeof(text)));
        }
        return CTableModel::data(index, role);
    case ROLE_SYNTAX_MODE:
        if (column == CP_COLUMN_FUNCTION && item->Type == CP_ITEM_LINE &&
            CodeProfile_IsVarOn(PREF_CP_HIGHLIGHT_SRC))
            return SYNTAX_MODE_SOURCE;
        return CTableModel::data(index, role);
    case Qt::TextAlignmentRole:
        return column == CP_COLUMN_RUN_COUNT || column == CP_COLUMN_FETCH_COUNT ? ALIGN_NUMBER : ALIGN_TEXT;
    case Qt::CheckStateRole:
        if (column == CP_COLUMN_LOAD)
            return int(m_Filters.GetCheckState(item, CP_FILTER_LOAD));
        if (column == CP_COLUMN_INST_COVERAGE)
            return int(m_Filters.GetCheckState(item, CP_FILTER_COVERAGE));
        return QVariant();
    case ROLE_SORT_VALUE:
        return SortValue(item, column);
    // Breaks ties of the main key. Of two functions at 100 percent coverage, one with 200
    // instructions ranks above one with 10.
    case ROLE_SORT_VALUE_2: {
        const CP_STATS block = item->GetStats(m_Tree.Flags & CP_MODEL_SORT_FILTERED);
        if (item->Type == CP_ITEM_UNACCOUNTED)
            return RANKED_SECONDARY_UNACCOUNTED;
        if (item->Type == CP_ITEM_NO_SOURCE)
            return RANKED_SECONDARY_NO_SOURCE;
        if (item->Type == CP_ITEM_NO_LINE_INFO)
            return RANKED_SECONDARY_NO_LINE_INFO;
        if (column == CP_COLUMN_INST_COVERAGE)
            return double(block.NumInsts);
        if (column == CP_COLUMN_SRC_COVERAGE)
            return double(block.NumSrcLines);
        return QVariant();
    }
    case ROLE_SORT_FIRST: {
        // Special rows stay after the ranked ones in both orders.
        if (column == CP_COLUMN_FUNCTION &&
            (item->Type == CP_ITEM_UNACCOUNTED || item->Type == CP_ITEM_NO_SOURCE))
            return false;
        // When sorting by filtered figures, excluded rows also give up their place among the
        // ranked ones, but only in the columns that the filter affects. Lines and instructions are
        // left out of this, so they stay in sequence under their parent.
        if ((m_Tree.Flags & CP_MODEL_SORT_FILTERED) && item->Type != CP_ITEM_LINE &&
            item->Type != CP_ITEM_INSTRUCTION) {
            const CP_FILTER_KIND kind = column == CP_COLUMN_LOAD ? CP_FILTER_LOAD : CP_FILTER_COVERAGE;
            if ((column == CP_COLUMN_LOAD || column == CP_COLUMN_SRC_COVERAGE ||
                 column == CP_COLUMN_INST_COVERAGE) &&
                m_Filters.IsExcluded(item, kind))
                return false;
        }
        return true;
    }
    case Qt::ForegroundRole:
        // Marker colours that tell the delegate how to draw the name cell.
        if (column == CP_COLUMN_FUNCTION && item->Type == CP_ITEM_LINE)
            return QColor(0, 0, 1);
        if (column == CP_COLUMN_FUNCTION && item->Type == CP_ITEM_INSTRUCTION)
            return GUI_AdjustColor(GUI_GetTextColor(true), INSTRUCTION_DIM);
        return CTableModel::data(index, role);
    case ROLE_RESIZE_ON_EXPAND:
    case ROLE_RESIZE_ON_COLLAPSE:
        return false;
    case ROLE_PROFILE_COUNT:
        // The value under this role is the row's address, not a count.
        return qulonglong(item->Addr);
    case ROLE_PROFILE_BAR:
        return BarData(item, column);
    case ROLE_TOTAL_VALUE:
        return TotalValue(item, column);
    case ROLE_HAS_TOTAL:
        return column == CP_COLUMN_INST_COVERAGE ? QVariant(1) : QVariant();
    case ROLE_TOTAL_IS_AVERAGE:
        // Coverage percentages of separate rows cannot be added up meaningfully, so their total is
        // an average; the other columns do not ask for one.
        return column == CP_COLUMN_SRC_COVERAGE || column == CP_COLUMN_INST_COVERAGE ? QVariant(true)
                                                                                     : QVariant();
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0; // the plain tool tip built from the row's cell texts
    case Qt::FontRole:
        // Instruction rows are set in the font of the Load column (fixed pitch) throughout.
        if (item->Type == CP_ITEM_INSTRUCTION && column != CP_COLUMN_LOAD)
            return CTableModel::data(index.siblingAtColumn(CP_COLUMN_LOAD), role);
        return CTableModel::data(index, role);
    default:
        return CTableModel::data(index, role);
    }
}

bool CCodeProfileDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The passed value is not read: the new state is the opposite of the current exclusion, so
    // setting the same check state twice toggles twice.
    if ((flags(index) & Qt::ItemIsUserCheckable) && role == Qt::CheckStateRole) {
        ToggleItemFilter(index);
        return true;
    }
    return CTableModel::setData(index, value, role);
}

void CCodeProfileDataModel::ToggleItemFilter(const QModelIndex &index)
{
    CCodeProfileItem *item = ItemOf(index);
    if (!item)
        return;
    const CP_FILTER_KIND kind = index.column() == CP_COLUMN_LOAD ? CP_FILTER_LOAD : CP_FILTER_COVERAGE;
    // The current exclusion becomes the include argument: an excluded row gets an including rule,
    // any other row an excluding one. The change is made through a rule on the row's filter text,
    // not by marking the item itself.
    AddFilterRules({item->GetFilterText()}, m_Filters.IsExcluded(item, kind), kind);
}

void CCodeProfileDataModel::Rebuild(bool lazy, bool sort)
{
    beginResetModel();
    // Row signals must not be nested inside a model reset. The observer is attached again before
    // endResetModel(), because views query the model, and may expand items, as soon as that signal
    // arrives.
    m_Tree.Observer = nullptr; // the reset covers every change
    m_Tree.Rebuild(lazy, sort);
    // Runs on the finished tree and before the reset ends, so that views never see new items
    // without their filters.
    m_Filters.ReapplyAll();
    m_Tree.Observer = this;
    endResetModel();
}

void CCodeProfileDataModel::Clear()
{
    beginResetModel();
    m_Tree.Clear();
    endResetModel();
}

bool CCodeProfileDataModel::ExpandItem(const QModelIndex &index)
{
    if (!m_Tree.ExpandItem(ItemOf(index)))
        return false;
    // New rows are announced through the observer; this refresh covers figures of rows that
    // already existed.
    RefreshAll();
    return true;
}

// Walks the tree depth first. An invalid index means the root, and only that outermost call
// recounts, updates the statistics and refreshes, once for the whole walk. A call for a single
// subtree leaves these steps out.
void CCodeProfileDataModel::ExpandAllItems(const QModelIndex &index)
{
    CCodeProfileItem *item = index.isValid() ? ItemOf(index) : &m_Tree.Root;
    if (!item)
        return;
    // Has to come before the loop, since expanding may create the very children that the loop
    // visits.
    if (index.isValid())
        m_Tree.ExpandItem(item, false);
    for (size_t i = 0; i < item->Children.size(); i++)
        ExpandAllItems(IndexOf(item->Children[i].get()));
    if (!index.isValid()) {
        m_Tree.CountItems(&m_Tree.Root);
        m_Tree.UpdateStatistics();
        RefreshAll();
    }
}

bool CCodeProfileDataModel::AddFilterRules(const QStringList &patterns, bool include, CP_FILTER_KIND kind)
{
    const bool applied = m_Filters.AddFilterRules(patterns, include, kind);
    if (applied)
        RefreshAll();
    return applied;
}

void CCodeProfileDataModel::RemoveAllFilters()
{
    m_Filters.RemoveAllFilters();
    RefreshAll();
}

void CCodeProfileDataModel::SetFlag(U32 bit, bool on)
{
    m_Tree.Flags = on ? (m_Tree.Flags | bit) : (m_Tree.Flags & ~bit);
    if (bit == CP_TREE_GROUP_BY_FILES) {
        Rebuild(true, false);
    } else if (bit == CP_TREE_LOAD_RELATIVE) {
        m_Tree.UpdateStatistics();
        RefreshAll();
    } else {
        RefreshAll();
    }
    emit FlagChanged(bit);
}

void CCodeProfileDataModel::ResetTexts()
{
    m_Tree.Root.ResetNames();
    RefreshAll();
}

void CCodeProfileDataModel::SetDocRanges(U32 docKey, const QAddrRanges &ranges)
{
    if (ranges.isEmpty())
        m_Tree.DocRanges.remove(docKey);
    else
        m_Tree.DocRanges.insert(docKey, ranges);
    m_Tree.UpdateInstStatRanges();
}

void CCodeProfileDataModel::RefreshAll()
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, CP_COLUMN_COUNT - 1));
}

void CCodeProfileDataModel::NotifyDataChanged()
{
    if (m_LastNotify.isValid() && m_LastNotify.elapsed() <= CP_NOTIFY_INTERVAL_MS)
        return;
    RefreshAll();
    m_LastNotify.start();
}

void CCodeProfileDataModel::BeginRemoveChildren(CCodeProfileItem *parent, int count)
{
    beginRemoveRows(IndexOf(parent), 0, count - 1);
}

void CCodeProfileDataModel::EndRemoveChildren()
{
    endRemoveRows();
}

void CCodeProfileDataModel::BeginInsertChildren(CCodeProfileItem *parent, int count)
{
    beginInsertRows(IndexOf(parent), 0, count - 1);
}

void CCodeProfileDataModel::EndInsertChildren()
{
    endInsertRows();
}
