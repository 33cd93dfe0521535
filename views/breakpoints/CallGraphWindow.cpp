// The Call Graph window and its tree model.

#include "views/breakpoints/CallGraphWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/caches/TargetCaches.h"
#include "device/memory/MemImage.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/AppEnv.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/CallGraph.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/SymRelocation.h"
#include "views/breakpoints/BreakpointWindow.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>

#include <elf.h>

namespace {

// Rows of the user-action table the window links or runs.
enum CALL_GRAPH_ACTION_IDS : int
{
    // The constructor links this row and the four after it to the window's own actions. The two
    // breakpoint rows are just looked up, and may have no action yet.
    GRAPH_ROW_SHOW_CALL_SITE = 318,
    GRAPH_ROW_SHOW_IMPL = 319,
    GRAPH_ROW_GROUP_CALLEES = 320,
    GRAPH_ROW_SHOW_MAX_PATH = 321,
    GRAPH_ROW_GROUP_BY_ROOT_FUNCS = 322,
    GRAPH_ROW_BREAKPOINT_SET = 359,
    GRAPH_ROW_BREAKPOINT_CLEAR = 360,
};

// CellText appends this after the function name and a blank. The suffix is also what tells a
// recursion row from a normal row of the same function.
constexpr const char *kRecursionSuffix = "<recursion>";
// Stands in the name column for a node without a function handle, such as a call whose callee has
// no row in the graph.
constexpr const char *kPointerCallName = "<fp-call>";
constexpr const char *kIconSourceKnown = "document-attribute-c.png";
constexpr const char *kIconSourceUnknown = "document-block.png";

// A preference without a row in the table counts as off.
bool IsCallGraphPreferenceOn(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

// A call-site address in as many hexadecimal digits as the core's addresses have, more when the
// address needs them: an address is never cut.
QString CallSiteHex(U64 value, bool withPrefix)
{
    // Padding widens the text but does not shorten it: with 4-byte addresses 0x8000 becomes
    // 00008000, while a value of nine digits keeps all nine. The digits are put in upper case
    // before the prefix is added, so the x stays small.
    const QString digits =
        QString::number(value, 16).rightJustified(int(2 * Core::GetAddrSize()), QLatin1Char('0')).toUpper();
    return withPrefix ? QStringLiteral("0x") + digits : digits;
}

// Asks the figures, not Children: children are built late, so a node can have callees while its
// Children is still empty. A recursion node has had its callee list cleared and counts as a leaf.
bool NodeHasCallees(const CCallGraphNode &node)
{
    return !node.Figures.Callees.isEmpty();
}

// Masks out the flags that are not meant for display, so that the plus signs, N/A texts and total
// marks depend on the same set of flags.
U32 ShownFlags(const CCallGraphNode &node)
{
    return node.Figures.Flags & CALL_GRAPH_FLAGS_SHOWN;
}

// Whether the allocated section holding an address of the program file is loaded elsewhere than
// where it runs (the start-up code copies it there).
bool IsCopiedAtStartup(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_FILE *file = ELFAPI_GetProgramFile();
    if (!file)
        return false;
    // The first allocated section that holds the address decides; an address in no such section
    // counts as not copied.
    for (U32 i = 0, count = ELFAPI_GetSectionCount(file); i < count; ++i) {
        // A section without SHF_ALLOC takes no memory in the running program, and a SHT_NOBITS
        // section has no bytes in the file that could be copied.
        if (!(ELFAPI_GetSectionFlags(file, i) & SHF_ALLOC) || ELFAPI_GetSectionType(file, i) == SHT_NOBITS)
            continue;
        const U64 start = ELFAPI_GetSectionAddr(file, i);
        // The first test keeps the subtraction from wrapping, and comparing the offset with the
        // size avoids a sum that could overflow. With start 0x1000 and size 0x100, 0x10FF is
        // inside and 0x1100 is not.
        if (address < start || address - start >= ELFAPI_GetSectionSize(file, i))
            continue;
        const I32 segment = ELFAPI_FindSegmentOfSection(file, i);
        // A physical address that differs from the virtual one means that the bytes are loaded in
        // one place and run in another. A section outside the segments gives no such pair and
        // counts as not copied.
        return segment >= 0 &&
               ELFAPI_GetSegmentPhysAddr(file, U32(segment)) != ELFAPI_GetSegmentAddr(file, U32(segment));
    }
    return false;
}

// The figures of an analysis row; the row's call tree is analysed first when it was not yet.
// The caller holds the program-model lock.
CALL_GRAPH_FIGURES CopyFigures(I32 row)
{
    CALL_GRAPH_FIGURES figures;
    const CALL_GRAPH_ROW *record = ELFAPI_GetCallGraphRow(row);
    if (!record)
        return figures;
    // Has to come before the copying: the depth and the totals are read from the same record
    // further down.
    if (!record->Done)
        ELFAPI_UpdateCallGraphMaxima(row);
    figures.Row = row;
    figures.IsRoot = record->IsRoot != 0;
    figures.Start = record->Start;
    figures.End = record->End;
    figures.Depth = record->DepthBelow;
    figures.StackLocal = record->FrameSize;
    figures.StackTotal = record->TotalStack;
    figures.CodeTotal = record->PathCodeSize;
    figures.Flags = record->Flags;
    // Callees and CallSites stay parallel, which BuildChildren relies on when it pairs them by
    // position. A callee without a recorded site therefore gets a site of 0 instead of being left
    // out.
    for (U64 i = 0; i < record->Callees.Count; ++i) {
        const U64 callee = record->Callees.Items[i];
        // A callee entry is a symbol index and is turned into a graph row here. The value ~0 marks
        // a call without a known symbol and becomes -1, for which BuildChildren still makes a
        // child.
        figures.Callees << (callee == ~0ull ? I32(-1) : ELFAPI_GetCallGraphRowOfSym(I64(callee)));
        figures.CallSites << (i < record->CallSites.Count ? record->CallSites.Items[i] : 0);
    }
    return figures;
}

} // namespace

// ---- The model

CCallGraphDataModel::CCallGraphDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("CallGraphDataModel"));
}

// Makes a detached node: SetRoots or BuildChildren gives it its place in the tree. The model lock
// is taken here in short scopes, and the look-ups by address run outside them. The figures are
// copied, so the node holds no pointer to the graph's record.
std::unique_ptr<CCallGraphNode> CCallGraphDataModel::MakeNode(I32 row)
{
    auto node = std::make_unique<CCallGraphNode>();
    I32 symbol = -1;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        node->Figures = CopyFigures(row);
        if (const CALL_GRAPH_ROW *record = ELFAPI_GetCallGraphRow(row))
            symbol = record->SymIndex;
    }
    // No graph row, so there is no function or source line to look up. The node stays without a
    // handle and CellText shows it as a pointer call.
    if (node->Figures.Row < 0)
        return node;
    // The function that holds the start, not an inlined callee whose code comes first.
    if (node->Figures.Start != 0)
        node->Func = ELF_GetFuncAtAddr(node->Figures.Start, true);
    // Falls back on the row's own symbol when the start is 0 or the look-up by address finds no
    // function.
    if (!node->Func && symbol >= 0) {
        QMutexLocker locker(&ELF_ModelMutex);
        node->Func = ELFAPI_MakeSymHandle(ELFAPI_GetProgramFile(), U32(symbol));
    }
    if (node->Figures.Start != 0)
        node->FuncSrcLoc = ELF_GetFirstSrcLocAtAddr(node->Figures.Start);
    return node;
}

// Takes over the nodes and frees the old ones. Indexes carry raw node pointers, so the swap has to
// happen inside the reset brackets, where views drop the indexes they hold.
void CCallGraphDataModel::SetRoots(std::vector<std::unique_ptr<CCallGraphNode>> roots)
{
    beginResetModel();
    m_Roots = std::move(roots);
    for (size_t i = 0; i < m_Roots.size(); ++i) {
        // IndexOf and parent() work from RowInParent and Parent, so both must be right before the
        // reset ends and views ask again.
        m_Roots[i]->RowInParent = int(i);
        m_Roots[i]->Parent = nullptr;
        m_Roots[i]->Depth = 0;
    }
    endResetModel();
}

// The nodes are freed inside the reset brackets for the same reason as in SetRoots; the base class
// clears its own part afterwards.
void CCallGraphDataModel::Clear()
{
    beginResetModel();
    m_Roots.clear();
    endResetModel();
    CTableModel::Clear();
}

// Builds one level below a node that is already in the tree. A second call does nothing once there
// are children, so a change of grouping needs new nodes. Recursion nodes and calls without a graph
// row have Row -1 and are left without children.
void CCallGraphDataModel::BuildChildren(CCallGraphNode *node, bool groupCallees)
{
    if (!node || !node->Children.empty() || node->Figures.Row < 0)
        return;
    // The children are collected apart from the tree, because grouping decides how many there will
    // be and beginInsertRows needs the final count.
    std::vector<std::unique_ptr<CCallGraphNode>> children;
    QList<I32> childCallees; // the callee row of each child (a recursion node has none of its own)
    const CALL_GRAPH_FIGURES &figures = node->Figures;
    for (int i = 0; i < figures.Callees.size(); ++i) {
        const I32 callee = figures.Callees[i];
        const U64 site = figures.CallSites.value(i);
        // With grouping, calls of the same function share one child that lists their sites. If A
        // calls B at 0x100, C at 0x110 and B at 0x120, the children are B with 0x100 and 0x120,
        // and C with 0x110. Calls with callee -1 are not merged, as nothing shows that they reach
        // the same function.
        const qsizetype seen = groupCallees && callee >= 0 ? childCallees.indexOf(callee) : -1;
        if (seen >= 0) {
            // The addresses and source locations are appended together, so that position i in both
            // lists means the same call.
            children[size_t(seen)]->CallSitePCs << site;
            children[size_t(seen)]->CallSiteSrcLocs << ELF_GetFirstSrcLocAtAddr(site);
            continue;
        }
        std::unique_ptr<CCallGraphNode> child = MakeNode(callee);
        child->CallSitePCs << site;
        child->CallSiteSrcLocs << ELF_GetFirstSrcLocAtAddr(site);
        // A call of the function itself or of a function above it: a recursion node that never
        // gets children of its own.
        bool recursive = false;
        // Starts at the node itself, which catches a function calling itself, and climbs the
        // Parent links. In main, f, g, f the second f matches the first one. Without this check
        // the tree below a recursive function could be opened without end.
        for (const CCallGraphNode *above = node; above && callee >= 0 && !recursive; above = above->Parent)
            recursive = above->Figures.Row == callee;
        if (recursive) {
            child->NameSuffix = QLatin1String(kRecursionSuffix);
            // Replaces the flags the function has by itself. The values after it make the stack
            // cells show N/A, and the empty callee list makes the total columns fall back on the
            // local ones. Func, Start and FuncSrcLoc are kept, so the row still leads to the
            // implementation.
            child->Figures.Flags = CALL_GRAPH_FLAG_RECURSION;
            child->Figures.StackLocal = -1;
            child->Figures.StackTotal = -1;
            child->Figures.CodeTotal = 0;
            // Row -1 is what stops BuildChildren at this node. It also means that the child can no
            // longer be found by its callee's row, which is why childCallees keeps that number
            // separately.
            child->Figures.Row = -1;
            child->Figures.Callees.clear();
            child->Figures.CallSites.clear();
        }
        child->Depth = node->Depth + 1;
        children.push_back(std::move(child));
        childCallees << callee;
    }
    // An empty insertion would ask beginInsertRows for the range 0 to -1, which is not valid.
    if (children.empty())
        return;
    // Works because the node already has its own RowInParent and Parent; children can't be built
    // for a node that is not yet in the tree.
    const QModelIndex parentIndex = IndexOf(node);
    beginInsertRows(parentIndex, 0, int(children.size()) - 1);
    // The children's places are set between the begin and end calls, so that a view reacting to
    // the insertion finds valid indexes and parents.
    node->Children = std::move(children);
    for (size_t i = 0; i < node->Children.size(); ++i) {
        node->Children[i]->RowInParent = int(i);
        node->Children[i]->Parent = node;
    }
    endInsertRows();
}

// Gives null for an index of another model. The view shows a sort filter over this model, so its
// indexes have to go through MapToSource first.
CCallGraphNode *CCallGraphDataModel::GetNode(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CCallGraphNode *>(index.internalPointer());
}

// The reverse of GetNode: the node pointer goes into the index and the row comes from RowInParent.
// Null gives the invalid index, which stands for the root of the tree.
QModelIndex CCallGraphDataModel::IndexOf(const CCallGraphNode *node, int column) const
{
    return node ? createIndex(node->RowInParent, column, const_cast<CCallGraphNode *>(node)) : QModelIndex();
}

QModelIndex CCallGraphDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    if (!parent.isValid())
        return size_t(row) < m_Roots.size() ? createIndex(row, column, m_Roots[size_t(row)].get())
                                            : QModelIndex();
    const CCallGraphNode *node = GetNode(parent);
    // Children hang on column 0 alone, as in rowCount; the two must agree or views would ask for
    // rows that do not exist.
    if (!node || parent.column() != 0 || size_t(row) >= node->Children.size())
        return QModelIndex();
    return createIndex(row, column, node->Children[size_t(row)].get());
}

QModelIndex CCallGraphDataModel::parent(const QModelIndex &child) const
{
    const CCallGraphNode *node = GetNode(child);
    return node && node->Parent ? IndexOf(node->Parent) : QModelIndex();
}

int CCallGraphDataModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_Roots.size());
    const CCallGraphNode *node = GetNode(parent);
    return node && parent.column() == 0 ? int(node->Children.size()) : 0;
}

int CCallGraphDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

// Reports the children built so far, so a node whose callees have not been built looks like a
// leaf. Init and OnItemExpanded therefore build one level more than is visible.
bool CCallGraphDataModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() || rowCount(parent) > 0;
}

// Whether a function that start-up code copies into place has no valid bytes yet at its run
// address. Just the first byte is asked for, and functions that run where they are loaded are
// ruled out before the memory image is looked at.
bool CCallGraphDataModel::IsCodeUninitialized(const CCallGraphNode &node)
{
    if (!node.Func || node.Figures.Start == 0 || node.Figures.Start == ~0ull)
        return false;
    if (!IsCopiedAtStartup(node.Figures.Start))
        return false;
    return MemImage_GetStatus(TargetCaches_Image(), "", node.Figures.Start, 1) != DATA_VALID;
}

// The prefix concerns the call-site addresses alone: data() passes false for display and true for
// export. With 4-byte addresses the tree shows 08000100 and the export 0x08000100.
QString CCallGraphDataModel::CellText(const CCallGraphNode &node, int column, bool withPrefix) const
{
    const CALL_GRAPH_FIGURES &f = node.Figures;
    const U32 flags = ShownFlags(node);
    switch (column) {
    case COL_NAME: {
        if (!node.Func)
            return QLatin1String(kPointerCallName);
        const QString name = ELF_GetSymDisplayName(node.Func);
        return node.NameSuffix.isEmpty() ? name : name + QLatin1Char(' ') + node.NameSuffix;
    }
    case COL_STACK_TOTAL:
        // A node without callees has nothing below it to add, so its total is its local figure,
        // including N/A for an unknown frame size.
        if (!NodeHasCallees(node))
            return CellText(node, COL_STACK_LOCAL, withPrefix);
        if (flags && f.StackTotal < 1)
            return QStringLiteral("N/A");
        // The plus marks a total that comes with one of the shown flags. A total of 96 with a
        // pointer call below reads 96+, and without flags 96; a flagged total below 1 was already
        // answered with N/A.
        return Util::FormatInt32(f.StackTotal, true) + (flags ? QStringLiteral("+") : QString());
    case COL_STACK_LOCAL:
        return f.StackLocal < 0 ? QStringLiteral("N/A") : Util::FormatInt32(f.StackLocal, true);
    case COL_CODE_TOTAL:
        if (!NodeHasCallees(node))
            return CellText(node, COL_CODE_LOCAL, withPrefix);
        // The counterpart of the stack total, but tested against 0, as code sizes are unsigned and
        // have no negative value for unknown.
        if (flags && f.CodeTotal == 0)
            return QStringLiteral("N/A");
        return Util::FormatUInt64(f.CodeTotal, true) + (flags ? QStringLiteral("+") : QString());
    case COL_CODE_LOCAL:
        return Util::FormatUInt64(f.End - f.Start, true);
    case COL_DEPTH: {
        // The depth followed by a mark for each flag that is set: depth 3 with recursion and a
        // pointer call reads 3 + R + FP.
        QString text = QString::number(f.Depth);
        if (flags & CALL_GRAPH_FLAG_RECURSION)
            text += QStringLiteral(" + R");
        if (flags & CALL_GRAPH_FLAG_POINTER_CALL)
            text += QStringLiteral(" + FP");
        if (flags & CALL_GRAPH_FLAG_UNRESOLVED)
            text += QStringLiteral(" + ?");
        return text;
    }
    case COL_CALLED_FROM: {
        QStringList texts;
        // One entry for each call merged into the row, in the same order as the addresses in the
        // Call Site PC column. A top-level row has no call sites and gives an empty text.
        for (const CSrcLoc &location : node.CallSiteSrcLocs)
            texts << location.ToString();
        return texts.join(QStringLiteral(", "));
    }
    case COL_CALL_SITE_PC: {
        QStringList texts;
        for (U64 pc : node.CallSitePCs)
            texts << CallSiteHex(pc, withPrefix);
        return texts.join(QStringLiteral(", "));
    }
    default:
        return QString();
    }
}

// The number behind a cell, chosen by the same cases as in CellText, so that a change to one has
// to be made in the other too. The name and the Called From column have no number and give an
// invalid value.
QVariant CCallGraphDataModel::SortValue(const CCallGraphNode &node, int column) const
{
    const CALL_GRAPH_FIGURES &f = node.Figures;
    const bool flags = ShownFlags(node) != 0;
    switch (column) {
    case COL_STACK_TOTAL:
        // -1 takes the place of the N/A that CellText shows for the same condition.
        if (NodeHasCallees(node))
            return flags && f.StackTotal < 1 ? -1 : f.StackTotal;
        return f.StackLocal < 0 ? -1 : f.StackLocal;
    case COL_STACK_LOCAL:
        return f.StackLocal;
    case COL_CODE_TOTAL:
        if (NodeHasCallees(node))
            return flags && f.CodeTotal == 0 ? QVariant(-1) : QVariant(qulonglong(f.CodeTotal));
        return qulonglong(f.End - f.Start);
    case COL_CODE_LOCAL:
        return qulonglong(f.End - f.Start);
    case COL_DEPTH:
        return int(f.Depth);
    case COL_CALL_SITE_PC:
        // A row of merged calls is represented by its first site; a top-level row has none and
        // gives 0.
        return qulonglong(node.CallSitePCs.isEmpty() ? 0 : node.CallSitePCs.first());
    default:
        return QVariant();
    }
}

QVariant CCallGraphDataModel::data(const QModelIndex &index, int role) const
{
    const CCallGraphNode *node = GetNode(index);
    if (!node)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*node, column, false);
    case ROLE_EXPORT_TEXT:
        return CellText(*node, column, true);
    case ROLE_SORT_VALUE:
        return SortValue(*node, column);
    case ROLE_TOTAL_VALUE:
        // The name column gives 1 for a row, so that adding up the column counts rows. The other
        // columns hand out their sort values.
        return column == COL_NAME ? QVariant(1) : SortValue(*node, column);
    case ROLE_TOTAL_MARK:
        // Tells that the row's total carries a shown flag, which lets a sum over such rows be
        // marked like the cell itself.
        return (column == COL_STACK_TOTAL || column == COL_CODE_TOTAL) ? QVariant(ShownFlags(*node) != 0)
                                                                       : QVariant();
    case ROLE_HAS_DROP_DOWN:
    case ROLE_HAS_TOTAL:
        return column == COL_STACK_LOCAL ? QVariant(1) : QVariant();
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return int(COL_NAME);
    case Qt::DecorationRole:
        // The name column shows the state of a breakpoint at the function's start. Without one the
        // code goes on, and the column ends up with no icon.
        if (column == COL_NAME && node->Figures.Start != 0) {
            const QIcon breakpoint = CBreakpointWindow::GetStateIconAt(node->Figures.Start);
            if (!breakpoint.isNull())
                return breakpoint;
        }
        // Marks the stack figures of a function whose code is not in place yet. The tooltip below
        // tests the same condition, so that the icon and its explanation appear together.
        if ((column == COL_STACK_TOTAL || column == COL_STACK_LOCAL) && IsCodeUninitialized(*node))
            return GUI_GetIcon(QStringLiteral("exclamation-small.png"));
        return QVariant();
    case Qt::ToolTipRole:
        if ((column == COL_STACK_TOTAL || column == COL_STACK_LOCAL) && IsCodeUninitialized(*node))
            return QString::fromUtf8(Msg_GetText(MSG_RUNTIME_CODE_NOT_INITIALIZED, nullptr, 0));
        return GetToolTipData(index);
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CCallGraphDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The order has to follow the COLUMNS values, since the section number is the index into this
    // table.
    static const char *const kHeaders[COLUMN_COUNT] = {"Name",        "Stack Total", "Stack Local",
                                                       "Code Total",  "Code Local",  "Depth",
                                                       "Called From", "Call Site PC"};
    if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(kHeaders[section]);
        if (role == ROLE_COLUMN_FLAGS) {
            // Relies on the numeric columns from Stack Total to Depth having consecutive numbers;
            // a text column put between them would be treated as a decimal one.
            if (section >= COL_STACK_TOTAL && section <= COL_DEPTH)
                return int(CF_NUMERIC | CF_DEC);
            return section == COL_CALL_SITE_PC ? int(CF_NUMERIC | CF_HEX) : int(CF_TEXT);
        }
    }
    return CTableModel::headerData(section, orientation, role);
}

// ---- The window

CCallGraphWindow::CCallGraphWindow(QWidget *parent) : CModelViewWindow(parent, QStringLiteral("Call Graph"))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CallGraphWindow"));
    resize(220, 294);
    setMinimumSize(220, 0);
    setWindowIcon(GUI_GetIcon(QStringLiteral("node.png")));
    // Makes an action that belongs to the window. The shortcut context lets its keys work in the
    // window and in the widgets inside it, the tree among them.
    const auto makeAction = [this](const char *name, const char *text, const char *tip, int row) {
        auto *action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        if (tip)
            action->setToolTip(QString::fromLatin1(tip));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        // A row another call-graph window holds already keeps its action.
        if (!ACTION_GetQAction(row))
            ACTION_LinkQAction(row, action);
        return action;
    };
    m_ActionShowCallSite =
        makeAction("actionCallGraphShowCallSite", "Show &Call Site", nullptr, GRAPH_ROW_SHOW_CALL_SITE);
    m_ActionShowImpl = makeAction("actionCallGraphShowImpl", "Show &Implementation", "Show Implementation",
                                  GRAPH_ROW_SHOW_IMPL);
    for (QAction *action : {m_ActionShowCallSite, m_ActionShowImpl})
        action->setIcon(GUI_GetIcon(QLatin1String(kIconSourceKnown)));
    m_ActionGroupCallees =
        makeAction("actionCallGraphGroupCallees", "&Group Callees", "Group Callees", GRAPH_ROW_GROUP_CALLEES);
    m_ActionGroupCallees->setCheckable(true);
    m_ActionGroupCallees->setChecked(true);
    m_ActionShowMaxPath = makeAction("actionCallGraphShowMaxPath", "&Show path with max stack usage",
                                     "Show path with max stack usage", GRAPH_ROW_SHOW_MAX_PATH);
    m_ActionGroupByRootFuncs =
        makeAction("actionCallGraphGroupByRootFuncs", "Group By &Root Functions",
                   "Show only root function on top level", GRAPH_ROW_GROUP_BY_ROOT_FUNCS);
    m_ActionGroupByRootFuncs->setCheckable(true);
    m_ActionGroupByRootFuncs->setChecked(true);

    m_View = new CTreeView(this, false);
    SetView(m_View, false);
    setCentralWidget(m_View);
    m_Model = new CCallGraphDataModel(m_View);
    // The view works on the sort filter and not on the model, so row numbers and indexes differ
    // between them. MapToSource and MapFromSource convert wherever a view index meets a node.
    SetModel(m_Model, new CSortFilter(m_View, m_Model));
    m_View->setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    // A function appears once under each caller, so the same row text can occur many times in the
    // tree.
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);

    // The slots hang on triggered, which setChecked does not emit. SetPreference and UpdateActions
    // can therefore adjust the check marks without running the actions again.
    ConnectAction(this, m_ActionShowCallSite, &QAction::triggered, this,
                  &CCallGraphWindow::OnActionShowCallSiteTriggered);
    ConnectAction(this, m_ActionShowImpl, &QAction::triggered, this,
                  &CCallGraphWindow::OnActionShowImplementationTriggered);
    ConnectAction(this, m_ActionShowMaxPath, &QAction::triggered, this,
                  &CCallGraphWindow::OnActionShowStackUsagePathTriggered);
    ConnectAction(this, m_ActionGroupCallees, &QAction::triggered, this,
                  &CCallGraphWindow::OnActionGroupCalleesTriggered);
    ConnectAction(this, m_ActionGroupByRootFuncs, &QAction::triggered, this,
                  &CCallGraphWindow::OnActionViewModeTriggered);
    m_Model->Clear();
    emit ContentChanged();
}

// Builds the graph and the whole top level anew. The nodes of the previous tree are freed in
// SetRoots, so pointers and source indexes taken before this call must not be used after it.
void CCallGraphWindow::Init()
{
    // Has to be paired with restoreOverrideCursor below, because Qt stacks override cursors; a
    // return added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::unique_ptr<CCallGraphNode>> roots;
    const SYS_VAR *groupRow = SysVar_GetRow(PREF_CG_GROUP_BY_ROOT_FUNCS);
    // Remembers the value this tree is built with, which SetPreference compares with to tell
    // whether a rebuild is needed. Without a row the top level is limited to root functions.
    m_AppliedGroupByRoots = groupRow ? I64(SysVar_GetValue(groupRow)) : 1;
    // If the analysis can't start, roots stays empty and SetRoots below empties the tree instead
    // of leaving old rows in it.
    if (StartAnalysis() == 0) {
        I32 rowCount = 0;
        {
            QMutexLocker locker(&ELF_ModelMutex);
            rowCount = ELFAPI_GetCallGraphRowCount();
        }
        for (I32 row = 0; row < rowCount; ++row) {
            bool root = false;
            {
                QMutexLocker locker(&ELF_ModelMutex);
                const CALL_GRAPH_ROW *record = ELFAPI_GetCallGraphRow(row);
                root = record && record->IsRoot;
                // Rows without code (absolute symbols, sizes of 0) are no functions to show.
                if (!record || record->Start >= record->End)
                    continue;
            }
            if (m_AppliedGroupByRoots && !root)
                continue;
            roots.push_back(CCallGraphDataModel::MakeNode(row));
        }
    }
    m_Model->SetRoots(std::move(roots));
    // Comes after SetRoots, since BuildChildren inserts rows below nodes that are already in the
    // model. This first level gives the top-level rows their expand marks.
    for (const auto &root : m_Model->GetRoots())
        m_Model->BuildChildren(root.get(), m_GroupCallees);
    QApplication::restoreOverrideCursor();
    emit ContentChanged();
}

CCallGraphWindow::~CCallGraphWindow()
{
    StopAnalysis();
}

// The nodes hold copies of the figures, and freeing them does not need the graph. The graph itself
// is reset too, so the next Init starts from nothing.
void CCallGraphWindow::Clear()
{
    m_Model->Clear();
    StopAnalysis();
    emit ContentChanged();
}

bool CCallGraphWindow::IsEmpty() const
{
    return m_Model->GetRoots().empty();
}

CCallGraphNode *CCallGraphWindow::CurrentNode() const
{
    return m_Model->GetNode(MapToSource(GetCurrentIndex(0)));
}

// The graph rows from the top level down to the node, for instance 4, 9 for a function of row 9
// called by a top-level one of row 4. Unlike a node pointer, such a list can be kept over a
// rebuild.
QList<I32> CCallGraphWindow::PathOf(const CCallGraphNode *node)
{
    QList<I32> rows;
    for (; node; node = node->Parent)
        rows.prepend(node->Figures.Row);
    return rows;
}

// First finds the nodes of the whole path and builds missing levels on the way, then opens them in
// the view. If a level can't be found it returns false and expands nothing.
bool CCallGraphWindow::ShowPath(const QList<I32> &rows, bool select)
{
    if (rows.isEmpty())
        return false;
    CCallGraphNode *node = nullptr;
    for (const auto &root : m_Model->GetRoots())
        if (root->Figures.Row == rows.first()) {
            node = root.get();
            break;
        }
    QList<CCallGraphNode *> chain;
    // The chain ends early when a level has no child with the wanted row; node is then null and
    // the chain is shorter than the path.
    for (int level = 0; node; ++level) {
        chain << node;
        if (level + 1 >= rows.size())
            break;
        m_Model->BuildChildren(node, m_GroupCallees);
        CCallGraphNode *next = nullptr;
        for (const auto &child : node->Children)
            if (child->Figures.Row == rows[level + 1]) {
                next = child.get();
                break;
            }
        node = next;
    }
    if (chain.size() != rows.size())
        return false;
    // The view indexes are taken here, after the rows are built, because each insertion can move
    // rows in the sort filter. The last node is not expanded; it is selected if the caller wants
    // that.
    for (int level = 0; level < chain.size(); ++level) {
        const QModelIndex viewIndex = MapFromSource(m_Model->IndexOf(chain[level]));
        if (level + 1 < chain.size()) {
            bool allowed = true;
            // Asked by hand before expanding, as it can refuse through its second argument.
            OnItemAboutToExpand(viewIndex, allowed);
            if (allowed)
                m_View->expand(viewIndex);
        } else if (select) {
            // Comes last, when the rows above are open and the view can scroll to this one.
            m_View->setCurrentIndex(viewIndex);
            m_View->scrollTo(viewIndex, QAbstractItemView::PositionAtCenter);
        }
    }
    return true;
}

// Shows the function that holds an address and returns false when it is in no function of the
// graph or can't be reached from the rows shown at the top level. An empty window builds its graph
// first.
bool CCallGraphWindow::ShowFunctionAt(U64 address)
{
    if (IsEmpty())
        Init();
    I32 target = -1;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_FILE *file = ELFAPI_GetProgramFile();
        if (!file)
            return false;
        // The graph works with the addresses of the program file, so an address of the relocated
        // program is converted back before the search.
        if (ELFAPI_HasRelocRanges())
            address = ELFAPI_UnrelocateAddr(address, 0);
        const I32 position = ELFAPI_FindFuncIndexPos(file, address);
        const CALL_GRAPH_ROW *record = ELFAPI_GetCallGraphRow(position);
        // The position alone does not prove that the address lies in the function, so the range is
        // checked; End is exclusive. With Start 0x100 and End 0x120, 0x11F is accepted and 0x120
        // is not.
        if (!record || address < record->Start || address >= record->End)
            return false;
        target = position;
    }
    QList<I32> best;
    for (const auto &root : m_Model->GetRoots()) {
        // The function's own top-level row, when it has one, is the shortest way there.
        if (root->Figures.Row == target) {
            best = {target};
            break;
        }
        I32 path[MAX_PATH_LENGTH] = {};
        // Starts from 0 for each root, so that the search from one root does not use up the visits
        // of the next.
        U32 visits = 0;
        I32 length = 0;
        {
            QMutexLocker locker(&ELF_ModelMutex);
            length = ELFAPI_FindCallPath(root->Figures.Row, target, 0, &visits, MAX_PATH_LENGTH, path);
        }
        // The search goes on after a hit, because a later root may be the function itself. If none
        // is, the path from the last root that reaches it is shown.
        if (length > 0)
            best = QList<I32>(path, path + length);
    }
    return !best.isEmpty() && ShowPath(best, true);
}

// A zero handle means that the expression gave no symbol, and the window is left as it is.
bool CCallGraphWindow::ShowFunction(const QString &expression)
{
    const CSymbol symbol = Expr_Evaluate(expression);
    if (symbol.GetHandle() == 0)
        return false;
    return ShowFunctionAt(symbol.GetAddress());
}

// Extends the path to the current row downwards, at each step to the callee with the largest total
// stack, and selects the last function reached. Recursion rows and calls without a graph row have
// nothing to follow.
void CCallGraphWindow::ShowStackUsagePath()
{
    const CCallGraphNode *node = CurrentNode();
    if (!node || node->Figures.Row < 0)
        return;
    QList<I32> rows = PathOf(node);
    // The buffer begins with the path already known, and the analysis writes its steps behind it,
    // starting at the level given by rows.size().
    I32 path[MAX_PATH_LENGTH] = {};
    for (int i = 0; i < rows.size() && i < MAX_PATH_LENGTH; ++i)
        path[i] = rows[i];
    U32 visits = 0;
    I32 added = 0;
    // A path that already fills the buffer leaves no room for a step, so it is shown as it is.
    if (rows.size() < MAX_PATH_LENGTH) {
        QMutexLocker locker(&ELF_ModelMutex);
        added = ELFAPI_FollowHeaviestPath(
            node->Figures.Row, [](const CALL_GRAPH_ROW *row) { return I64(row->TotalStack); },
            I32(rows.size()), &visits, MAX_PATH_LENGTH, path);
    }
    // The index moves along because rows grows with each append: with 2 known rows and 3 added,
    // the loop reads path[2], path[3] and path[4].
    for (I32 i = 0; i < added; ++i)
        rows << path[rows.size()];
    ShowPath(rows, true);
}

// The expansion has to be saved first, since Init frees the nodes it is read from.
void CCallGraphWindow::Rebuild()
{
    BackupState();
    Init();
    RestoreState(VIEW_STATE_ELEM_ALL);
}

// Walks the view's own model, as expansion is a property of view rows, and goes down only below
// expanded ones. A row is recorded before the rows beneath it, so restoring opens the outer levels
// first.
void CCallGraphWindow::CollectExpanded(const QModelIndex &viewIndex, int depth)
{
    if (depth >= MAX_PATH_LENGTH)
        return;
    QAbstractItemModel *model = m_View->model();
    for (int row = 0, count = model->rowCount(viewIndex); row < count; ++row) {
        const QModelIndex child = model->index(row, 0, viewIndex);
        if (!m_View->isExpanded(child))
            continue;
        if (const CCallGraphNode *node = m_Model->GetNode(MapToSource(child)))
            m_ExpandedPaths << PathOf(node);
        CollectExpanded(child, depth + 1);
    }
}

void CCallGraphWindow::BackupState()
{
    m_ExpandedPaths.clear();
    CollectExpanded(QModelIndex(), 0);
    CModelViewWindow::BackupState();
}

void CCallGraphWindow::RestoreState(int doNotRestoreFlags)
{
    // The loop runs on its own copy, so the list can't change under it if the state is saved again
    // meanwhile.
    const QList<QList<I32>> paths = m_ExpandedPaths;
    for (const QList<I32> &path : paths) {
        // The node itself is expanded too: a path lists the rows down to the expanded node.
        if (ShowPath(path, false)) {
            // ShowPath leaves the last node of a path closed, so the node is looked up again here
            // and opened.
            CCallGraphNode *node = nullptr;
            for (const auto &root : m_Model->GetRoots())
                if (root->Figures.Row == path.first())
                    node = root.get();
            for (int level = 1; node && level < path.size(); ++level) {
                CCallGraphNode *next = nullptr;
                for (const auto &child : node->Children)
                    if (child->Figures.Row == path[level])
                        next = child.get();
                node = next;
            }
            if (node)
                m_View->expand(MapFromSource(m_Model->IndexOf(node)));
        }
    }
    // The paths above brought the expansion back; the base's record of it goes by row texts,
    // which repeat in a call tree.
    CModelViewWindow::RestoreState(doNotRestoreFlags | VIEW_STATE_ELEM_EXPANSION);
}

void CCallGraphWindow::SetPreference(int sysVarId, I64 value)
{
    if (sysVarId == PREF_CG_GROUP_BY_ROOT_FUNCS) {
        m_ActionGroupByRootFuncs->setChecked(value == 1);
        // Skips the rebuild when the tree was already built with this value, which happens when
        // the preference is sent again unchanged. A hidden window just updates its check mark.
        if (value != m_AppliedGroupByRoots && IsVisible())
            Rebuild();
    } else if (sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES && GetHeader() && CTreeView::IsSortActive(m_View)) {
        // The names change with their class prefix: sorted by name, the rows move.
        m_View->sortByColumn(GetHeader()->sortIndicatorSection(), GetHeader()->sortIndicatorOrder());
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

void CCallGraphWindow::OnInstCacheUpdated()
{
    if (IsVisible())
        Rebuild();
}

void CCallGraphWindow::OnItemExpanded(const QModelIndex &viewIndex)
{
    if (CCallGraphNode *node = m_Model->GetNode(MapToSource(viewIndex))) {
        // ChildrenBuilt speaks of the level below the children. When main is expanded its callees
        // f and g are already there; now the callees of f and g are built, so that those rows get
        // expand marks. The flag keeps a second expansion from repeating the walk.
        if (!node->ChildrenBuilt) {
            node->ChildrenBuilt = true;
            for (const auto &child : node->Children)
                m_Model->BuildChildren(child.get(), m_GroupCallees);
        }
    }
    CModelViewWindow::OnItemExpanded(viewIndex);
}

void CCallGraphWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    UpdateActions();
    // The index handed in already belongs to the model, so it is not mapped as the view indexes
    // are elsewhere.
    const CCallGraphNode *node = m_Model->GetNode(modelIndex);
    if (!node)
        return;
    const U64 start = node->Figures.Start;
    if (start != 0 && start != ~0ull) {
        // Listeners get the source location when the function has one, and otherwise the address
        // of its first instruction.
        if (node->FuncSrcLoc.IsValid())
            emit SrcLocSelected(node->FuncSrcLoc, 0);
        else
            emit InstSelected(start);
    } else {
        // The value ~0 takes the place of an address for a row without code, so listeners do not
        // stay on the function of the previous click.
        emit InstSelected(~0ull);
    }
}

// Ignores the index it is given and works on the current row, as the menu action does.
void CCallGraphWindow::OnItemActivated(const QModelIndex &)
{
    OnActionShowImplementationTriggered();
}

void CCallGraphWindow::RunAction(const QString &name, const QString &argument)
{
    const int id = ACTION_FindIdByName(name);
    // A name that is not in the action table gives a negative id, and the call then does nothing.
    if (id >= 0)
        ACTION_Exec(id, argument);
}

void CCallGraphWindow::OnActionShowCallSiteTriggered()
{
    const CCallGraphNode *node = CurrentNode();
    if (!node)
        return;
    // A row of merged calls leads to its first call. The source line is preferred, and the address
    // is used when the line is unknown. A top-level row has neither, and nothing is run.
    if (!node->CallSiteSrcLocs.isEmpty() && node->CallSiteSrcLocs.first().IsValid())
        RunAction(QStringLiteral("Show.Source"), node->CallSiteSrcLocs.first().ToNumString());
    else if (!node->CallSitePCs.isEmpty())
        RunAction(QStringLiteral("Show.Disassembly"),
                  QStringLiteral("0x") + QString::number(node->CallSitePCs.first(), 16));
}

void CCallGraphWindow::OnActionShowImplementationTriggered()
{
    const CCallGraphNode *node = CurrentNode();
    if (!node || !node->Func)
        return;
    // Recursion rows come this far too, since they keep their function; calls through pointers
    // were turned away above.
    if (node->FuncSrcLoc.IsValid())
        RunAction(QStringLiteral("Show.Source"), node->FuncSrcLoc.ToNumString());
    else
        RunAction(QStringLiteral("Show.Disassembly"), ELF_GetSymQualifiedName(node->Func, false));
}

void CCallGraphWindow::OnActionShowStackUsagePathTriggered()
{
    ShowStackUsagePath();
}

void CCallGraphWindow::OnActionGroupCalleesTriggered()
{
    // Children already built keep their old grouping, so a visible tree is built anew. A hidden
    // window just keeps the new setting for the next time it builds.
    m_GroupCallees = m_ActionGroupCallees->isChecked();
    if (IsVisible())
        Rebuild();
}

void CCallGraphWindow::OnActionViewModeTriggered()
{
    // The check mark has already changed when the action arrives here, so it holds the new value.
    const I64 value = m_ActionGroupByRootFuncs->isChecked() ? 1 : 0;
    // Through Edit.Preference so that every window hears of it; without the commands (a window
    // on its own) this window at least follows.
    if (!App::EditPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, value, 0, 0)) {
        // Stored before SetPreference is called, because the rebuild started there reads the
        // preference back from this row in Init.
        SysVar_SetValue(SysVar_GetRow(PREF_CG_GROUP_BY_ROOT_FUNCS), U64(value), false);
        SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, value);
    }
}

// Fits the actions to the current row. The call-site action disappears for rows without a call
// site, such as the top-level ones, and the icons tell whether an action will open source code or
// disassembly, by the same tests as in its slot.
void CCallGraphWindow::UpdateActions()
{
    const CCallGraphNode *node = CurrentNode();
    const bool hasSites = node && !node->CallSitePCs.isEmpty();
    m_ActionShowCallSite->setEnabled(hasSites);
    m_ActionShowCallSite->setVisible(hasSites);
    m_ActionShowImpl->setEnabled(true);
    const bool siteSource =
        node && !node->CallSiteSrcLocs.isEmpty() && node->CallSiteSrcLocs.first().IsValid();
    const bool funcSource = node && node->FuncSrcLoc.IsValid();
    m_ActionShowCallSite->setIcon(
        GUI_GetIcon(QLatin1String(siteSource ? kIconSourceKnown : kIconSourceUnknown)));
    m_ActionShowImpl->setIcon(GUI_GetIcon(QLatin1String(funcSource ? kIconSourceKnown : kIconSourceUnknown)));
    m_ActionGroupByRootFuncs->setChecked(IsCallGraphPreferenceOn(PREF_CG_GROUP_BY_ROOT_FUNCS));
    CModelViewWindow::UpdateActions();
}

void CCallGraphWindow::BuildContextMenu(QMenu *menu)
{
    // Comes first, so that the menu shows the actions as they apply to the row under the cursor.
    UpdateActions();
    // The breakpoint actions are not made by this window; a row without an action is left out of
    // the menu.
    for (int id : {GRAPH_ROW_BREAKPOINT_SET, GRAPH_ROW_BREAKPOINT_CLEAR})
        if (QAction *action = ACTION_GetQAction(id))
            menu->addAction(action);
    menu->addSeparator();
    menu->addActions({m_ActionShowCallSite, m_ActionShowImpl, m_ActionShowMaxPath});
    menu->addSeparator();
    AddExpandCollapseActions(menu);
    menu->addSeparator();
    menu->addActions({m_ActionGroupByRootFuncs, m_ActionGroupCallees});
    AddBarEntries(menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    menu->addSeparator();
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
}

void CCallGraphWindow::OnContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    BuildContextMenu(&menu);
    // The position counts from the tree's viewport and not from the window, so the viewport has to
    // map it to the screen.
    CPopupMenu::ExecMenu(&menu, m_View->viewport()->mapToGlobal(pos));
}

void CCallGraphWindow::OnGuiInitComplete()
{
    // Their keys work in the window and in its tree.
    QList<QAction *> actions;
    for (int id : {GRAPH_ROW_BREAKPOINT_SET, GRAPH_ROW_BREAKPOINT_CLEAR})
        if (QAction *action = ACTION_GetQAction(id))
            actions << action;
    // Adding an action to a widget is what makes its shortcut work there. The widgets do not take
    // ownership of the actions.
    addActions(actions);
    m_View->addActions(actions);
    CModelViewWindow::OnGuiInitComplete();
}
