/*
 * Fills a table with one row per variable id and turns edits of the Value column into changes of
 * the variable itself. Typed text, a menu choice and a reset all end in a text change of the Value
 * cell; OnItemTextChanged then sets the variable, issues the command and writes the resulting
 * value back. m_Filling marks the editor's own cell writes so that they do not start that path
 * again. Rows are tied to variables by the text of the Name column, because a sorted table no
 * longer follows the order of the ids.
 */
#include "views/data/SysVarsEditor.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>

#include <memory>

namespace {

// Cell texts begin with one blank, which keeps them off the grid line.
QString CellText(const QString &text)
{
    return QLatin1Char(' ') + text;
}

// Choice names hold a literal "&" ("Reset & Halt"); labels and menus take "&&" for it.
QString ShownValueText(const QString &text)
{
    QString shown = text;
    return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// FillRow uses the table row of an id without a null test, so ids below 0 or from SYSVAR_COUNT up
// must be stopped here first.
bool IsKnownId(int id)
{
    return id >= 0 && id < SYSVAR_COUNT;
}

} // namespace

CSysVarsEditor::CSysVarsEditor(QWidget *parent) : QTableWidget(parent)
{
    setColumnCount(COL_COUNT);
    setHorizontalHeaderLabels(
        {tr("Name"), tr("Preference"), tr("Value"), tr("Reset"), tr("Range"), tr("Description")});
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SysVarsEditor"));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = horizontalHeader();
    if (header->objectName().isEmpty())
        header->setDefaultSectionSize(DEFAULT_SECTION_WIDTH);
    header->setMinimumSectionSize(MIN_SECTION_WIDTH);
    header->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    ACTION_LinkWidgetActions(this);

    setSortingEnabled(false);
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    const int lineHeight = GUI_GetLineHeight(FONT_APP);
    verticalHeader()->setDefaultSectionSize(lineHeight + ROW_EXTRA_HEIGHT);
    header->setFixedHeight(lineHeight + HEADER_EXTRA_HEIGHT);
    // Hidden columns are still filled by FillRow, so an owner can bring one back with
    // setColumnHidden alone.
    setColumnHidden(COL_RANGE, true);

    connect(this, &QTableWidget::itemChanged, this, &CSysVarsEditor::OnItemTextChanged);
    connect(this, &QTableWidget::cellActivated, this, &CSysVarsEditor::OnItemActivated);
    // The signal also carries the previous cell; the slot needs just the new one, hence the
    // lambda.
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { OnCurrentItemChanged(row, col); });
    setColumnHidden(COL_PREFERENCE, true);
    setColumnHidden(COL_NAME, false);
    setColumnHidden(COL_DESCRIPTION, false);
    header->setSectionResizeMode(COL_VALUE, QHeaderView::Interactive);
}

QTableWidgetItem *CSysVarsEditor::MakeItem(const QString &text, bool editable, bool hasChoices) const
{
    auto *item = new QTableWidgetItem(CellText(text));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setData(ROLE_HAS_CHOICES, hasChoices);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The item's font has no family or size of its own yet, so the table's font fills the gaps
    // before measuring. The width of four zeros is added as room to the right of the text.
    const QFontMetrics metrics(item->font().resolve(font()));
    item->setSizeHint(metrics.size(Qt::TextSingleLine, item->text() + QStringLiteral("0000")));
    return item;
}

void CSysVarsEditor::FillRow(int row, int varId)
{
    const SYS_VAR *var = SysVar_GetRow(varId);
    const bool hasChoices = SysVar_HasChoices(var);
    setItem(row, COL_NAME, MakeItem(QString::fromLatin1(var->Name), false, false));
    setItem(row, COL_PREFERENCE, MakeItem(QString::fromLatin1(var->Label), false, false));
    // A variable with choices gets a Value cell that cannot be typed into; OnItemActivated opens
    // the menu for it instead. The role stored by MakeItem is what tells the two kinds apart
    // later.
    setItem(row, COL_VALUE, MakeItem(ShownValueText(SysVar_GetValueText(var)), !hasChoices, hasChoices));
    setItem(row, COL_RANGE, MakeItem(SysVar_GetRangeText(var), false, false));
    setItem(row, COL_DESCRIPTION, MakeItem(QString::fromLatin1(var->Description), false, false));

    // The button sits in a container widget so that the layout can centre it. OnResetButtonPressed
    // relies on this nesting: it compares the button's parent with the cell widgets to find the
    // row.
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto *button = new QPushButton(cell);
    button->setIcon(GUI_GetIcon(QStringLiteral("reset-11.png")));
    button->setMaximumWidth(RESET_BUTTON_MAX_WIDTH);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tr("Reset to default"));
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &CSysVarsEditor::OnResetButtonPressed);
    setCellWidget(row, COL_RESET, cell);
    UpdateResetButton(row, varId);
}

void CSysVarsEditor::SetVarIds(const QList<int> &ids)
{
    m_Filling = true;
    // Sorting would move rows while they are filled.
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    // This deletes the items, so the pointer to the current one must be dropped with them.
    clearContents();
    m_CurrentItem = nullptr;
    m_VarIds = ids;
    setRowCount(int(ids.size()));
    int descriptionWidth = 0;
    for (int row = 0; row < ids.size(); ++row) {
        if (!IsKnownId(ids[row]))
            continue; // an id the table does not have: the row stays empty
        FillRow(row, ids[row]);
        descriptionWidth = qMax(descriptionWidth, item(row, COL_DESCRIPTION)->sizeHint().width());
    }
    resizeColumnsToContents();
    // The reset column holds just a small button, so it is cut to 70 percent of its fitted width:
    // 60 pixels become 42.
    horizontalHeader()->resizeSection(COL_RESET, int(columnWidth(COL_RESET) * 0.7));
    horizontalHeader()->setSortIndicator(COL_NAME, Qt::AscendingOrder);
    horizontalHeader()->setSortIndicatorShown(true);
    // Comes after resizeColumnsToContents, which sets this column's width as well and would
    // overwrite it.
    setColumnWidth(COL_DESCRIPTION, descriptionWidth);
    // Turning sorting back on sorts at once by the indicator set above, that is by name. m_Filling
    // is cleared only after that.
    setSortingEnabled(sorting);
    m_Filling = false;
}

// Trims the blank that CellText put in front, then compares with the table's names one by one.
int CSysVarsEditor::GetRowVarId(int row) const
{
    const QTableWidgetItem *name = item(row, COL_NAME);
    if (name) {
        const QString text = name->text().trimmed();
        for (int id = 0; id < SYSVAR_COUNT; ++id) {
            if (text == QLatin1String(SysVar_Table[id].Name))
                return id;
        }
    }
    return row;
}

int CSysVarsEditor::FindRow(int varId) const
{
    for (int row = 0; row < rowCount(); ++row) {
        // The test for a Name item keeps empty rows out. GetRowVarId answers with the row number
        // for those, so an empty row 5 would otherwise pass for variable 5.
        if (item(row, COL_NAME) && GetRowVarId(row) == varId)
            return row;
    }
    return -1;
}

QPushButton *CSysVarsEditor::GetResetButton(int row) const
{
    QWidget *cell = cellWidget(row, COL_RESET);
    return cell ? cell->findChild<QPushButton *>() : nullptr;
}

void CSysVarsEditor::UpdateResetButton(int row, int varId)
{
    if (QPushButton *button = GetResetButton(row))
        button->setEnabled(SysVar_IsModified(SysVar_GetRow(varId)));
}

// A Value cell opens its menu or its text editor, depending on the role set by MakeItem.
// Activating the Reset cell clicks its button, which does nothing while the button is disabled.
void CSysVarsEditor::OnItemActivated(int row, int col)
{
    if (col == COL_VALUE) {
        QTableWidgetItem *value = item(row, col);
        if (!value)
            return;
        if (value->data(ROLE_HAS_CHOICES).toBool())
            OnDropDownMenuRequested(visualItemRect(value), GetRowVarId(row));
        else
            editItem(value);
    } else if (col == COL_RESET) {
        if (QPushButton *button = GetResetButton(row))
            button->click();
    }
}

// The one place where a cell edit reaches a variable. Changes in other columns and the editor's
// own writes are turned away first.
void CSysVarsEditor::OnItemTextChanged(QTableWidgetItem *changed)
{
    if (!changed || changed->column() != COL_VALUE || m_Filling)
        return;
    const int row = changed->row();
    const int id = GetRowVarId(row);
    SYS_VAR *var = SysVar_GetRow(id);
    if (!var)
        return;
    const QString text = Util::Unquote(changed->text().trimmed());
    // A text the type cannot read leaves the value as it was; the cell shows it again.
    SysVar_SetValueFromText(var, text.toUtf8().constData(), false);
    // The text is read back from the variable rather than taken from the cell, so the cell and the
    // command both carry the value as it now stands, in the variable's own spelling.
    const QString valueText = SysVar_GetValueText(var);
    m_Filling = true;
    changed->setText(CellText(ShownValueText(valueText)));
    m_Filling = false;
    const QString name = SysVar_GetName(id);
    // Ids below SYSVAR_FIRST_PREF go out as system variables, the rest as preferences, whose
    // command takes one more argument.
    if (id < SYSVAR_FIRST_PREF)
        ACTION_Exec(ACTION_ID_EDIT_SYSVAR, name, valueText);
    else
        ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, name, valueText, QStringLiteral("1"));
    // The command may have moved the value on (a check set it back): the row shows the end state.
    const int rowNow = FindRow(id);
    // Row and item are looked up again instead of using "changed", since the write or the command
    // may have moved or refilled the rows. With -1 the variable is no longer shown and nothing is
    // left to update.
    if (rowNow >= 0) {
        if (QTableWidgetItem *value = item(rowNow, COL_VALUE)) {
            m_Filling = true;
            value->setText(CellText(ShownValueText(SysVar_GetValueText(var))));
            m_Filling = false;
        }
        UpdateResetButton(rowNow, id);
    }
}

// itemIndex is a variable id, not a row; OnItemActivated has already translated it. The rectangle
// is in viewport coordinates and sets the menu's least width and its place below the cell.
void CSysVarsEditor::OnDropDownMenuRequested(QRect rect, int itemIndex)
{
    const SYS_VAR *var = SysVar_GetRow(itemIndex);
    if (!var)
        return;
    auto menu = std::make_unique<CPopupMenu>(QCursor::pos());
    menu->setMinimumWidth(rect.width());
    // Doubling keeps Qt from reading "&" as a shortcut mark: "Reset & Halt" goes in as "Reset &&
    // Halt", and OnMenuItemSelected turns it back through ShownValueText.
    for (QString name : SysVar_GetChoiceNames(var))
        menu->addAction(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    connect(menu.get(), &QMenu::triggered, this, &CSysVarsEditor::OnMenuItemSelected);
    if (menu->actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(menu.get(), viewport()->mapToGlobal(rect.bottomLeft()));
}

void CSysVarsEditor::OnMenuItemSelected(QAction *action)
{
    if (!action || !m_CurrentItem)
        return;
    // The choice goes to the Value cell of the current row, whichever column is current. The write
    // is not marked as filling, so OnItemTextChanged applies it like typed text.
    QTableWidgetItem *value = item(m_CurrentItem->row(), COL_VALUE);
    if (value)
        value->setText(CellText(ShownValueText(action->text())));
}

void CSysVarsEditor::OnCurrentItemChanged(int row, int col)
{
    // Becomes null when the cell has no item, as in the Reset column, which holds a widget only; a
    // menu choice is then ignored.
    m_CurrentItem = item(row, col);
}

void CSysVarsEditor::OnResetButtonPressed()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        if (cellWidget(row, COL_RESET) == button->parentWidget()) {
            ResetRow(row);
            return;
        }
    }
}

void CSysVarsEditor::OnActionResetTriggered(int row)
{
    ResetRow(row);
}

void CSysVarsEditor::ResetRow(int row)
{
    const int id = GetRowVarId(row);
    if (!IsKnownId(id))
        return;
    // The variable is reset before the cell is written, because the cell's new text is read from
    // it.
    SysVar_ResetToDefault(id);
    // Written without the filling mark: the change goes through OnItemTextChanged, which
    // issues the command and updates the button.
    if (QTableWidgetItem *value = item(row, COL_VALUE))
        value->setText(CellText(ShownValueText(SysVar_GetValueTextById(id))));
}
