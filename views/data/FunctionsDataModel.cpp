// The table model of the Functions window.

#include "views/data/FunctionsDataModel.h"

#include "views/data/ColumnHeaders.h"

#include "device/plugins/InstAnalysis.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/Pixmaps.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/data/DataWindowServices.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QtDebug>

#include <libdwarf/dwarf.h>

// Turns the program model's functions into a two-level table: functions on top, their inlined
// instances below. Build collects the items through BuildItem, then LinkRows sets the parent
// pointers and row numbers that index() and parent() depend on. Model indexes carry raw pointers
// to items inside m_Rows, so the lists may change only within a model reset and must be linked
// again before it ends. Between resets just the instruction counts change, in place, through
// RefreshInstCounts. data() answers from the item, with CellText making both the shown and the
// exported text.
CFunctionsDataModel::CFunctionsDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("FunctionsDataModel"));
}

// Calls itself for each inlined instance. An instance collects no children of its own, so the
// recursion ends at the second level. Parent and Row keep their defaults until LinkRows runs.
CFunctionItem CFunctionsDataModel::BuildItem(ELF_SYM_HANDLE handle)
{
    CFunctionItem item;
    item.Func = handle;
    item.IsInlineInstance = ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine;
    const CAddrRange range = ELF_GetSymAddrRange(handle);
    item.Addr = range.start;
    item.Size = range.size;
    item.InstCount = I32(ELF_GetFuncInstCount(handle));
    if (item.IsInlineInstance) {
        // An instance without code yields a default item, which the child loop below drops by its
        // zero address and size.
        if (item.Size == 0)
            return CFunctionItem();
        item.EnclosingFunc = ELF_GetEnclosingFunc(handle);
        if (!item.EnclosingFunc)
            item.EnclosingFunc = ELF_GetFuncAtAddr(item.Addr, true);
        item.SrcLoc = ELF_GetInlineCallSrcLoc(handle);
    } else {
        item.SrcLoc = ELF_GetSymSrcLoc(handle);
    }
    // When the row's own location gives no path, the declaration's file supplies the name.
    QString path = ELF_GetSrcFilePath(item.SrcLoc.FileNo);
    if (path.isEmpty())
        path = ELF_GetSrcFilePath(ELF_GetSymDeclSrcLoc(handle).FileNo);
    item.SourceText = VFile::GetFileName(path);
    if (!item.IsInlineInstance) {
        for (ELF_SYM_HANDLE instance : ELF_GetInlineExpansions(handle)) {
            CFunctionItem child = BuildItem(instance);
            if (child.Addr == 0 || child.Size == 0)
                continue;
            // An instance is a duplicate when its handle or its whole range is already listed.
            // With a child at 0x100 of size 8 present, another handle at 0x100 of size 8 is
            // dropped, while one at 0x100 of size 4 is kept.
            bool seen = false;
            for (const CFunctionItem &before : item.Children)
                seen = seen || before.Func == child.Func ||
                       (before.Addr == child.Addr && before.Size == child.Size);
            if (!seen)
                item.Children.append(child);
        }
    }
    // The function keeps its own instruction count: its out-of-line code, not an inlined copy.
    if (const ELF_SYM_HANDLE type = ELF_GetEnclosingType(handle))
        item.ClassName = ELF_GetSymName(type);
    return item;
}

void CFunctionsDataModel::Build()
{
    QElapsedTimer timer;
    timer.start();
    beginResetModel();
    m_Rows.clear();
    // Every function keeps its own row with its own inlined instances, also when an earlier one
    // (a static of another file) has the same name.
    for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
        if (ELF_GetSymName(function).trimmed().isEmpty())
            continue;
        CFunctionItem item = BuildItem(function);
        if (item.Func)
            m_Rows.append(item);
    }
    // Linking waits until all rows are appended, because a growing list moves its items and would
    // leave Parent pointing at old memory. It comes before endResetModel, after which views ask
    // for indexes again.
    LinkRows();
    endResetModel();
    // Example: 12345678 ns become 12345 us, printed as 12.345 ms.
    const qint64 us = timer.nsecsElapsed() / 1000;
    qDebug().noquote() << "Function window initialized in"
                       << QString::asprintf("%d.%03d ms", int(us / 1000), int(us % 1000));
}

void CFunctionsDataModel::LinkRows()
{
    for (int row = 0; row < m_Rows.size(); ++row) {
        CFunctionItem &item = m_Rows[row];
        item.Row = row;
        item.Parent = nullptr;
        for (int c = 0; c < item.Children.size(); ++c) {
            item.Children[c].Parent = &item;
            item.Children[c].Row = c;
        }
    }
}

void CFunctionsDataModel::RefreshInstCounts()
{
    // Writes in place and must not add or remove items, since indexes held by views point at them.
    for (CFunctionItem &item : m_Rows) {
        item.InstCount = I32(ELF_GetFuncInstCount(item.Func));
        for (CFunctionItem &child : item.Children)
            child.InstCount = I32(ELF_GetFuncInstCount(child.Func));
    }
    // An empty table has no last row: size - 1 would be -1 and give an invalid corner.
    if (!m_Rows.isEmpty())
        EmitDataChanged(index(0, 0), index(int(m_Rows.size()) - 1, COLUMN_COUNT - 1));
}

void CFunctionsDataModel::Clear()
{
    // The reset makes views drop their indexes, which point into the rows freed here.
    beginResetModel();
    m_Rows.clear();
    endResetModel();
    CTableModel::Clear();
}

// An empty table counts as flat.
bool CFunctionsDataModel::IsFlat() const
{
    for (const CFunctionItem &item : m_Rows)
        if (!item.Children.isEmpty())
            return false;
    return true;
}

// An index of another model gives null, because its internal pointer need not be a CFunctionItem.
// A sort filter's index therefore has to be mapped to this model first.
const CFunctionItem *CFunctionsDataModel::GetItem(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const CFunctionItem *>(index.internalPointer());
}

QModelIndex CFunctionsDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_Rows.size() ? createIndex(row, column, const_cast<CFunctionItem *>(&m_Rows[row]))
                                   : QModelIndex();
    const CFunctionItem *item = GetItem(parent);
    // Children hang under column 0 of a top-level row only; an item with a Parent is an instance
    // and has none. rowCount applies the same conditions and has to stay in step.
    if (!item || parent.column() != 0 || item->Parent || row >= item->Children.size())
        return QModelIndex();
    return createIndex(row, column, const_cast<CFunctionItem *>(&item->Children[row]));
}

QModelIndex CFunctionsDataModel::parent(const QModelIndex &child) const
{
    const CFunctionItem *item = GetItem(child);
    if (!item || !item->Parent)
        return QModelIndex();
    // Uses the row number stored by LinkRows, so no search is needed. Column 0 matches the column
    // that index() accepts as a parent.
    return createIndex(item->Parent->Row, 0, item->Parent);
}

int CFunctionsDataModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_Rows.size());
    const CFunctionItem *item = GetItem(parent);
    return item && parent.column() == 0 && !item->Parent ? int(item->Children.size()) : 0;
}

int CFunctionsDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

bool CFunctionsDataModel::hasChildren(const QModelIndex &parent) const
{
    // The invisible root reports children even while the table is empty; a row does so only when
    // it has instances.
    return rowCount(parent) > 0 || !parent.isValid();
}

QString CFunctionsDataModel::CellText(const CFunctionItem &item, int column, bool plainHex) const
{
    switch (column) {
    case COL_NAME:
        return item.IsInlineInstance ? QStringLiteral("inlined in") + QStringLiteral(":  ") +
                                           ELF_GetSymDisplayName(item.EnclosingFunc)
                                     : ELF_GetSymDisplayName(item.Func);
    case COL_ADDRESS: {
        if (item.Size == 0)
            return QString();
        // Two digits for each unit of the address size: with a size of 4, 0x8001a4 is padded to
        // 008001A4. The prefix is added after the change to upper case, so its x stays small.
        const QString digits = QString::number(item.Addr, 16)
                                   .rightJustified(int(2 * Core::GetAddrSize()), QLatin1Char('0'))
                                   .toUpper();
        return plainHex ? QStringLiteral("0x") + digits : digits;
    }
    case COL_SIZE:
        // Formatted by the locale for reading; sorting and totals take the raw numbers from
        // data().
        return QLocale().toString(qulonglong(item.Size));
    case COL_INSTS:
        return QLocale().toString(item.InstCount);
    case COL_CLASS:
        return item.ClassName;
    case COL_SOURCE:
        // A usable line gives text such as main.c:42; otherwise the bare file name prepared by
        // BuildItem is shown.
        if (item.SrcLoc.Line != 0 && item.SrcLoc.FileNo != 0 && item.SrcLoc.FileNo != -1)
            return VFile::GetFileName(ELF_GetSrcFilePath(item.SrcLoc.FileNo)) + QLatin1Char(':') +
                   QString::number(item.SrcLoc.Line);
        return item.SourceText;
    default:
        return QString();
    }
}

QVariant CFunctionsDataModel::data(const QModelIndex &index, int role) const
{
    const CFunctionItem *item = GetItem(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*item, index.column(), false);
    case ROLE_EXPORT_TEXT:
        return CellText(*item, index.column(), true);
    // Numbers are given as numbers because as text 1000 would sort before 200. The other columns
    // return no sort value.
    case ROLE_SORT_VALUE:
        if (index.column() == COL_ADDRESS)
            return qulonglong(item->Addr);
        if (index.column() == COL_SIZE)
            return qulonglong(item->Size);
        if (index.column() == COL_INSTS)
            return item->InstCount;
        return QVariant();
    // Each row gives 1 in the Name column, so a sum over it counts rows.
    case ROLE_TOTAL_VALUE:
        if (index.column() == COL_NAME)
            return 1;
        if (index.column() == COL_SIZE)
            return double(item->Size);
        if (index.column() == COL_INSTS)
            return double(item->InstCount);
        return QVariant();
    case ROLE_HAS_DROP_DOWN:
        return index.column() == COL_INSTS ? QVariant(1) : QVariant();
    case ROLE_HAS_TOTAL:
        return index.column() == COL_INSTS;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    case Qt::DecorationRole:
        if (index.column() == COL_NAME) {
            // A breakpoint icon takes precedence over the inline picture. Address 0 is not looked
            // up.
            if (item->Addr != 0) {
                const QIcon breakpoint = DataWindows_GetBreakpointIconAt(item->Addr);
                if (!breakpoint.isNull())
                    return breakpoint;
            }
            if (item->Parent) {
                // A lightness of 99 or less selects the bright picture, 100 the normal one. A
                // missing background counts as light.
                const QColor background = CTableModel::GetBackground(index).value<QColor>();
                const bool bright =
                    !background.isValid() || background.lightness() > DARK_BACKGROUND_MAX_LIGHTNESS;
                return GUI_GetIcon(bright ? QStringLiteral("edit-vertical-alignment.png")
                                          : QStringLiteral("edit-vertical-alignment-bright.png"));
            }
        } else if (index.column() == COL_INSTS && IsInstCountDoubtful(*item)) {
            return GUI_GetIcon(QStringLiteral("exclamation-small.png"));
        }
        return QVariant();
    case Qt::ToolTipRole:
        // The warning replaces the usual tooltip under the same condition that shows the
        // exclamation icon.
        if (index.column() == COL_INSTS && IsInstCountDoubtful(*item))
            return QString::fromUtf8(Msg_GetText(MSG_RUNTIME_CODE_NOT_INITIALIZED, nullptr, 0));
        return GetToolTipData(index);
    default:
        return CTableModel::data(index, role);
    }
}

bool CFunctionsDataModel::IsInstCountDoubtful(const CFunctionItem &item)
{
    if (item.InstCount != 0)
        return false;
    const SYS_VAR *startup = SysVar_GetRow(VAR_STARTUP_COMPLETE);
    // Without a start-up variable only the instruction cache's knowledge of the address decides.
    return (startup && SysVar_GetValue(startup) == 0) || !InstAnalysis_HasInstInfo(item.Addr);
}

QVariant CFunctionsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles and flags are both indexed by COLUMNS, so a new column needs an entry at the same
    // position in each table.
    static const char *const kHeaders[COLUMN_COUNT] = {"Name",   "Address", "Size",
                                                       "#Insts", "Class",   "Source"};
    static const int kFlags[COLUMN_COUNT] = {
        CF_TEXT, CF_NUMERIC | CF_HEX, CF_NUMERIC | CF_DEC, CF_NUMERIC | CF_DEC, CF_TEXT, CF_TEXT};
    const QVariant own = DataModels_ColumnHeader("CFunctionsDataModel", section, orientation, role, kHeaders,
                                                 kFlags, COLUMN_COUNT);
    return own.isValid() ? own : CTableModel::headerData(section, orientation, role);
}
