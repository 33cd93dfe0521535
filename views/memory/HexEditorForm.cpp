// The hex editor's actions, tool bar and settings, and the commands that change what it shows
// without writing target memory: go to, go back, show data, source and disassembly, item size,
// access width and the periodic refresh.

#include "views/memory/HexEditor.h"

#include "gui/ModalResponder.h"
#include "gui/Pixmaps.h"
#include "views/memory/HexEditOverlay.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>

namespace {

// Builds the editor's actions from a table, connects them to their handlers, and carries out the
// commands that move the view or change its format. CreateActions must run before CreateToolBar,
// which places the same QAction objects, and both before LoadSettings, which sets the tool bar and
// its address box. The handlers here first ask IsEnabledForInput. Show data, source and
// disassembly then take the item under the caret as an address, while go to and periodic refresh
// get their text from a scripted argument or, without one, from a dialog. MoveViewTo is the shared
// way to a new address and leaves the go-back history to its callers.
struct ACTION_ROW
{
    // Becomes the QObject name, by which the action can be found among the editor's children.
    const char *Name;
    // An ampersand marks the access key and is not shown in a menu.
    const char *Text;
    const char *Tip;
    const char *StatusTip; // null: the tip
    const char *Shortcut;  // null: none
    const char *Icon;      // null: none
    bool Checkable;
};

// In CHexEditor::HEX_ACTION order.
const ACTION_ROW ACTION_ROWS[CHexEditor::ACTION_COUNT] = {
    {"pActionMemoryView1ByteItems", "Display &1 Byte Items", "Display 1 Byte Items", nullptr, "Ctrl+1",
     "notification-counter.png", true},
    {"pActionMemoryView2ByteItems", "Display &2 Byte Items", "Display 2 Byte Items", nullptr, "Ctrl+2",
     "notification-counter-02.png", true},
    {"pActionMemoryView4ByteItems", "Display &4 Byte Items", "Display 4 Byte Items", nullptr, "Ctrl+3",
     "notification-counter-04.png", true},
    {"pActionMemoryView8ByteItems", "Display &8 Byte Items", "Display 8 Byte Items", nullptr, "Ctrl+4",
     "notification-counter-08.png", true},
    {"pActionMemoryAccess1ByteItems", "Access 1 Byte Items", "Access 1 Byte Items", nullptr, nullptr,
     "notification-counter-blue.png", true},
    {"pActionMemoryAccess2ByteItems", "Access 2 Byte Items", "Access 2 Byte Items", nullptr, nullptr,
     "notification-counter-02-blue.png", true},
    {"pActionMemoryAccess4ByteItems", "Access 4 Byte Items", "Access 4 Byte Items", nullptr, nullptr,
     "notification-counter-04-blue.png", true},
    {"pActionMemoryAccess8ByteItems", "Access 8 Byte Items", "Access 8 Byte Items", nullptr, nullptr,
     "notification-counter-08-blue.png", true},
    {"pActionMemoryAccessWidthAuto", "Automatic Access Width", "Automatic Access Width", nullptr, nullptr,
     "notification-counter-0-blue.png", true},
    {"pActionMemoryFill", "&Fill...", "Fill Memory Area", nullptr, "Ctrl+I", "document--pencil.png", false},
    {"pActionMemoryLoad", "&Load...", "Load Memory Data from File", nullptr, "Ctrl+L", "drive-upload.png",
     false},
    {"pActionMemorySave", "Sav&e...", "Save Memory Data to File", nullptr, "Ctrl+E", "drive-download.png",
     false},
    {"pActionMemoryGoto", "&Go To...", "Go To Memory Location", nullptr, "Ctrl+G", "go-to.png", false},
    {"pActionMemoryAutoRefresh", "Periodic &Refresh...", "Set Auto Refresh Interval", nullptr, "Ctrl+R",
     "clock-select.png", false},
    {"pActionMemoryShowToolbar", "&Toolbar", "Show/Hide Toolbar", "Toggles the Memory Window Toolbar",
     nullptr, nullptr, true},
    {"pActionMemoryCopy", "&Copy", "Copy", nullptr, "Ctrl+C", nullptr, false},
    {"pActionMemoryPaste", "&Paste", "Paste", nullptr, "Ctrl+V", nullptr, false},
    {"pActionMemoryCopyText", "Copy &Text", "Copy Text", "Copy As Text", nullptr, nullptr, false},
    {"pActionMemoryCopyHex", "Copy &Hex", "Copy Hex", nullptr, nullptr, nullptr, false},
    {"pActionMemoryCopyBinary", "Copy &Binary", "Copy Binary", "Copy Raw Binary Data", nullptr, nullptr,
     false},
    {"pActionMemoryCopyIntList", "Copy Hex As C &Initializer", "Copy Hex as C &Initializer",
     "Copy As C Initializer", nullptr, nullptr, false},
    {"pActionMemoryGoBack", "&Go Back", "Return to previous address", nullptr, "Alt+Left", "go-back.png",
     false},
    {"pActionMemoryShowData", "&Show Data", "Show Data", nullptr, "Ctrl+T", "document-binary.png", false},
    {"pActionMemoryShowDasm", "&Show Disassembly", "Show Disassembly", nullptr, "Ctrl+D",
     "document-block.png", false},
    {"pActionMemoryShowSrc", "&Show Source", "Show Source", nullptr, "Ctrl+U", "document-attribute-c.png",
     false},
};

// The label lines of the Go To question: a name padded to 14 characters, a tab and an example.
QString GoToLabel()
{
    static const char *const rows[][2] = {{"Address:", "0x20000000"},
                                          {"Address Range:", "0x20000000,1024"},
                                          {"Symbol:", "main"},
                                          {"Register:", "R13"},
                                          {"Expression:", "(MyStruct*)0x100"}};
    QStringList lines;
    for (const auto &row : rows)
        lines.append(QString::fromLatin1(row[0]).leftJustified(14) + QStringLiteral("\t e.g. ") +
                     QString::fromLatin1(row[1]));
    return lines.join(QLatin1Char('\n'));
}

// A scripted command's argument: the action's data as a string list; false when none is there.
// Exactly one string is an argument; any other count leaves *valid false.
bool ScriptedArgument(QAction *action, QString *argument, bool *valid)
{
    // True with *valid false means a scripted call with the wrong number of strings. The caller
    // must then stop; opening a dialog would hold up the script.
    const QVariant data = action->data();
    // An ordinary click finds no string list in the action and gets false, which is the sign to
    // ask the user.
    if (!data.isValid() || data.typeId() != QMetaType::QStringList)
        return false;
    const QStringList list = data.toStringList();
    *valid = list.size() == 1;
    // With any other count *argument keeps its old value.
    if (*valid)
        *argument = list.first();
    return true;
}

} // namespace

const QStringList &CHexEditor::SettingsKeys()
{
    // The position in this list ties a key to its value: LoadSettings and SaveSettings both work
    // by index, so a key added or moved here needs the same change in both, and in the defaults.
    static const QStringList keys =
        QStringLiteral(
            "Base Address,Bytes Per Item,Access Width,Show Toolbar,Address Box Items,Last Input Text")
            .split(QLatin1Char(','));
    return keys;
}

// ---- Form

void CHexEditor::CreateActions()
{
    // One index serves the table and m_Actions alike, so a row out of place would give an action
    // another one's text, icon and handler.
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const ACTION_ROW &row = ACTION_ROWS[id];
        // The editor is the parent and deletes the action with itself.
        auto *action = new QAction(tr(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        action->setToolTip(tr(row.Tip));
        action->setStatusTip(tr(row.StatusTip ? row.StatusTip : row.Tip));
        if (row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        if (row.Icon)
            action->setIcon(GUI_GetIcon(QLatin1String(row.Icon)));
        action->setCheckable(row.Checkable);
        m_Actions[id] = action;
    }
    // Marks set from code emit toggled but not triggered, and the handlers are connected to
    // triggered. Nothing below runs because of a setChecked call.
    m_Actions[ACTION_VIEW_1]->setChecked(true);
    m_Actions[ACTION_SHOW_TOOLBAR]->setChecked(true);
    // Relies on the four item size ids following one another; the same holds for the access widths
    // below. Each group shares one handler that finds out which action was used.
    for (int id = ACTION_VIEW_1; id <= ACTION_VIEW_8; ++id)
        connect(m_Actions[id], &QAction::triggered, this, &CHexEditor::OnActionDisplayFormatTriggered);
    for (int id = ACTION_ACCESS_1; id <= ACTION_ACCESS_AUTO; ++id)
        connect(m_Actions[id], &QAction::triggered, this, &CHexEditor::OnActionAccessWidthTriggered);
    // Actions with a handler of their own. An action in neither a group nor this list would show
    // up but do nothing.
    const std::pair<int, void (CHexEditor::*)()> handlers[] = {
        {ACTION_GOTO, &CHexEditor::OnActionGotoTriggered},
        {ACTION_AUTO_REFRESH, &CHexEditor::OnActionAutoRefreshTriggered},
        {ACTION_SHOW_TOOLBAR, &CHexEditor::OnActionShowToolbarTriggered},
        {ACTION_SHOW_DATA, &CHexEditor::OnActionShowDataTriggered},
        {ACTION_SHOW_DASM, &CHexEditor::OnActionShowDasmTriggered},
        {ACTION_SHOW_SRC, &CHexEditor::OnActionShowSrcTriggered},
        {ACTION_GO_BACK, &CHexEditor::OnActionGoBackTriggered},
        {ACTION_FILL, &CHexEditor::OnActionFillTriggered},
        {ACTION_LOAD, &CHexEditor::OnActionLoadTriggered},
        {ACTION_SAVE, &CHexEditor::OnActionSaveTriggered},
        {ACTION_COPY, &CHexEditor::OnActionCopyTriggered},
        {ACTION_PASTE, &CHexEditor::OnActionPasteTriggered},
        {ACTION_COPY_TEXT, &CHexEditor::OnActionCopyTextTriggered},
        {ACTION_COPY_HEX, &CHexEditor::OnActionCopyHexTriggered},
        {ACTION_COPY_BINARY, &CHexEditor::OnActionCopyBinaryTriggered},
        {ACTION_COPY_INT_LIST, &CHexEditor::OnActionCopyIntListTriggered},
    };
    // The handlers take no argument; Qt drops the checked flag that triggered carries.
    for (const auto &[id, handler] : handlers)
        connect(m_Actions[id], &QAction::triggered, this, handler);
}

void CHexEditor::CreateToolBar()
{
    m_ToolBar = new QToolBar(this);
    m_ToolBar->setObjectName(QStringLiteral("pToolBar"));
    m_ToolBar->setMovable(false);
    m_ToolBar->setIconSize(QSize(16, 16));
    m_ToolBar->setAutoFillBackground(true);
    m_ToolBar->addWidget(new QLabel(tr(" Go To:  "), m_ToolBar));
    m_AddrBox = new QComboBox(m_ToolBar);
    m_AddrBox->setObjectName(QStringLiteral("pComboBoxAddress"));
    m_AddrBox->setEditable(true);
    m_AddrBox->setFrame(false);
    // Keeps the box from adding typed text to its list by itself, so the entries come from the
    // editor's own code.
    m_AddrBox->setInsertPolicy(QComboBox::NoInsert);
    m_AddrBox->setMinimumContentsLength(7);
    // A click into the box gives it the focus, so that the address typed next lands in the box
    // and never in the memory cells behind it.
    m_AddrBox->setFocusPolicy(Qt::StrongFocus);
    // An editable box has a completer of its own, which ignores case by default. Matching case
    // keeps a typed main from being completed to Main, which may be another symbol. It exists only
    // once setEditable has run.
    if (m_AddrBox->completer())
        m_AddrBox->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_ToolBar->addWidget(m_AddrBox);
    m_ToolBar->addWidget(new QLabel(QStringLiteral(" "), m_ToolBar));
    m_ToolBar->addAction(m_Actions[ACTION_GO_BACK]);
    m_ToolBar->addSeparator();
    // Runs over the item sizes and on through the access widths up to the automatic one, as the
    // ids are consecutive.
    for (int id = ACTION_VIEW_1; id <= ACTION_ACCESS_AUTO; ++id)
        m_ToolBar->addAction(m_Actions[id]);
    m_ToolBar->addAction(m_Actions[ACTION_FILL]);
    m_ToolBar->addAction(m_Actions[ACTION_LOAD]);
    m_ToolBar->addAction(m_Actions[ACTION_SAVE]);
    m_RefreshLabel = new QLabel(tr(" Periodic Refresh: "), m_ToolBar);
    // A widget inside a tool bar is shown or hidden through the action that addWidget returns, so
    // that action is kept along with the widget.
    m_RefreshLabelAction = m_ToolBar->addWidget(m_RefreshLabel);
    m_RefreshBox = new QComboBox(m_ToolBar);
    m_RefreshBox->setObjectName(QStringLiteral("pComboBoxRefreshRate"));
    m_RefreshBox->setFrame(false);
    // Reached with Tab only: picking a rate with the mouse does not take the keyboard focus from
    // the memory cells.
    m_RefreshBox->setFocusPolicy(Qt::TabFocus);
    // The interval itself travels as item data next to its display text.
    for (int interval : RefreshIntervals())
        m_RefreshBox->addItem(RefreshIntervalText(interval), interval);
    // Starts on the last interval, so the list must not be empty.
    m_RefreshBox->setCurrentIndex(int(RefreshIntervals().size()) - 1);
    m_RefreshBoxAction = m_ToolBar->addWidget(m_RefreshBox);
    // Focus given to the tool bar goes on to the address box.
    m_ToolBar->setFocusProxy(m_AddrBox);
    addToolBar(Qt::TopToolBarArea, m_ToolBar);
}

bool CHexEditor::IsToolbarShown() const
{
    // Asks the check mark and not the widget: isVisible would be false whenever the window itself
    // is hidden, and SaveSettings would then store a tool bar switched off.
    return m_Actions[ACTION_SHOW_TOOLBAR]->isChecked();
}

void CHexEditor::SetToolbarVisible(bool visible)
{
    // Keeps mark and widget in step. It does not come back through OnActionShowToolbarTriggered,
    // because setChecked emits no triggered signal.
    m_Actions[ACTION_SHOW_TOOLBAR]->setChecked(visible);
    m_ToolBar->setVisible(visible);
}

void CHexEditor::OnActionShowToolbarTriggered()
{
    // The action has already flipped its mark when triggered arrives, so the mark is the new state
    // to apply.
    if (IsEnabledForInput())
        SetToolbarVisible(m_Actions[ACTION_SHOW_TOOLBAR]->isChecked());
}

// ---- Settings

void CHexEditor::LoadSettings()
{
    QList<QVariant> values;
    // A host that reads settings replaces QSettings completely, and the defaults below are then
    // not used. The checks further down have to cover whatever it delivers.
    if (m_Host.ReadSettings) {
        m_Host.ReadSettings(m_Host.Context, objectName(), SettingsKeys(), values);
    } else {
        QSettings settings;
        settings.beginGroup(QStringLiteral("AppData/") + objectName());
        // In the order of SettingsKeys. The base address is wrapped explicitly so that it is
        // stored as an unsigned 64-bit value.
        const QList<QVariant> defaults = {QVariant::fromValue(U64(0)), 1, 0, true, QStringList(),
                                          QStringLiteral("0")};
        for (int i = 0; i < SettingsKeys().size(); ++i)
            values.append(settings.value(SettingsKeys().at(i), defaults.at(i)));
    }
    // A host may return fewer values than there are keys; a missing one reads as an invalid
    // QVariant, which converts to 0 or to an empty text or list.
    const auto value = [&values](int i) { return i < values.size() ? values.at(i) : QVariant(); };
    // Each value passes the checks of the setter it goes to, so a value of the wrong kind falls
    // back to the default.
    MoveViewTo(value(0).toULongLong());
    SetItemSize(value(1).toInt());
    SetAccessWidth(value(2).toInt());
    const QVariant toolbar = value(3);
    // Missing or empty counts as shown. A plain toBool would turn both into false and hide the
    // tool bar.
    SetToolbarVisible(!toolbar.isValid() || toolbar.toString().isEmpty() || toolbar.toBool());
    SetAddressBoxItems(value(4).toStringList());
    const QString lastInput = value(5).toString();
    // Never left empty, because this text is what the Go To dialog offers when the caret's item
    // has no value.
    m_LastInputText = lastInput.isEmpty() ? QStringLiteral("0") : lastInput;
}

void CHexEditor::SaveSettings()
{
    // Same order and number as SettingsKeys, since the loop below reads the list by the key's
    // index.
    const QList<QVariant> values = {QVariant::fromValue(m_View.BaseAddr),
                                    m_Layout.ItemSize,
                                    m_AccessWidth,
                                    IsToolbarShown(),
                                    GetAddressBoxItems(),
                                    m_LastInputText};
    if (m_Host.WriteSettings) {
        m_Host.WriteSettings(m_Host.Context, objectName(), SettingsKeys(), values);
        return;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData/") + objectName());
    for (int i = 0; i < SettingsKeys().size(); ++i)
        settings.setValue(SettingsKeys().at(i), values.at(i));
}

// ---- View commands

U64 CHexEditor::ItemUnderCaret(bool *ok, U64 *itemAddress) const
{
    // The lower bound of 1 prevents a division by zero. With 4-byte items a caret at 0x1006 has
    // remainder 2 and belongs to the item at 0x1004.
    const U64 size = U64(std::max(m_Layout.ItemSize, 1));
    const U64 item = m_Caret.Address - m_Caret.Address % size;
    // The address is optional and is filled in even when the item turns out to have no value; ok
    // must point to a bool.
    if (itemAddress)
        *itemAddress = item;
    return ReadShownItem(item, ok);
}

U64 CHexEditor::ReadShownItem(U64 item, bool *ok) const
{
    // Bytes that were never read or failed are no value to follow or to edit.
    const U64 value =
        HexView_ReadItem(m_View, item, m_Layout.ItemSize, m_Layout.BigEndian, m_Layout.MaxAddress, ok);
    // Takes back a success when the item's bytes are not valid. The number is returned all the
    // same, so callers have to look at ok before using it.
    if (*ok && !HexView_IsValid(m_View, item, m_Layout.ItemSize))
        *ok = false;
    return value;
}

// Sets what the caret's item and the go-back history allow. Go Back is greyed out with an empty
// history, while the three show commands vanish when the item has no value.
void CHexEditor::UpdateActionStates()
{
    bool ok = false;
    const U64 value = ItemUnderCaret(&ok);
    m_Actions[ACTION_COPY]->setEnabled(ok);
    m_Actions[ACTION_GO_BACK]->setEnabled(!m_GoBackHistory.isEmpty());
    m_Actions[ACTION_SHOW_DATA]->setVisible(ok);
    m_Actions[ACTION_SHOW_DASM]->setVisible(ok);
    // The host is asked last, so it is never given the value of an unreadable item. A host without
    // the callback has no Show Source entry.
    m_Actions[ACTION_SHOW_SRC]->setVisible(ok && m_Host.HasSourceAtAddr &&
                                           m_Host.HasSourceAtAddr(m_Host.Context, value) != 0);
}

void CHexEditor::MoveViewTo(U64 address)
{
    // Beyond the space: just past its top (with 8 address bytes that wraps to 0).
    if (address > m_Layout.MaxAddress)
        address = m_Layout.MaxAddress + 1;
    HideEditOverlay();
    SetCaret(address, 0);
    // Nothing is added to the go-back history here. A command that wants a way back pushes the old
    // base address before the call, and Go Back itself relies on leaving no new entry.
    MoveView(address);
}

// Gives an empty text for a cancelled dialog as well as for an empty entry; the caller treats them
// alike.
QString CHexEditor::AskGoToExpression()
{
    bool ok = false;
    const U64 value = ItemUnderCaret(&ok);
    // Offers the item under the caret as the address, cut to the target's address size: with 4
    // address bytes, an 8-byte item of 0x1122334455667788 is offered as 0x55667788. Without a
    // readable item it is the last text typed.
    const QString initial = ok ? QStringLiteral("0x") + QStringLiteral("%1")
                                                            .arg(value & m_Layout.MaxAddress,
                                                                 2 * m_Layout.AddrBytes, 16, QLatin1Char('0'))
                                                            .toUpper()
                               : m_LastInputText;
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Go To"));
    dialog.setWindowIcon(m_Actions[ACTION_GOTO]->icon());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(GoToLabel());
    dialog.setTextValue(initial);
    const int result = GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
    return result == QDialog::Accepted ? dialog.textValue() : QString();
}

void CHexEditor::OnActionGotoTriggered()
{
    if (!IsEnabledForInput())
        return;
    QString expression;
    bool valid = false;
    if (ScriptedArgument(m_Actions[ACTION_GOTO], &expression, &valid)) {
        if (!valid)
            return;
    } else {
        expression = AskGoToExpression();
        // Only text entered in the dialog is remembered; a scripted expression does not change
        // what the next dialog offers.
        if (!expression.isEmpty())
            m_LastInputText = expression;
    }
    if (expression.isEmpty())
        return;
    // Must come before the evaluation, which reads the expression back from the box. It also means
    // that an expression that cannot be evaluated has been handed to the box already.
    AddToAddressBox(expression);
    U64 value = 0;
    int size = 0;
    if (!EvaluateAddress(m_AddrBox->currentText(), &value, &size)) {
        Log(QStringLiteral("cannot evaluate address \"%1\"").arg(expression), HEX_LOG_WARNING);
        return;
    }
    JumpTo(value, size);
    Repaint();
}

void CHexEditor::OnActionGoBackTriggered()
{
    if (!IsEnabledForInput())
        return;
    if (!m_GoBackHistory.isEmpty()) {
        // The newest address goes first and leaves the history with this call.
        MoveViewTo(m_GoBackHistory.takeLast());
        // Taking the last address away must also grey out the action.
        UpdateActionStates();
    }
    m_ToolBar->update();
}

void CHexEditor::OnActionShowDataTriggered()
{
    if (!IsEnabledForInput())
        return;
    bool ok = false;
    const U64 value = ItemUnderCaret(&ok);
    if (!ok)
        return;
    // Pushed before the move, as MoveViewTo changes the base address and the place to return to
    // would be lost.
    PushGoBack(m_View.BaseAddr);
    MoveViewTo(value);
}

void CHexEditor::OnActionShowSrcTriggered()
{
    // A host without the callback makes this a silent no-op, as does an item without a value
    // below.
    if (!IsEnabledForInput() || !m_Host.ShowSource)
        return;
    bool ok = false;
    const U64 value = ItemUnderCaret(&ok);
    if (ok)
        m_Host.ShowSource(m_Host.Context, value);
}

void CHexEditor::OnActionShowDasmTriggered()
{
    if (!IsEnabledForInput() || !m_Host.ShowDisassembly)
        return;
    bool ok = false;
    const U64 value = ItemUnderCaret(&ok);
    if (ok)
        m_Host.ShowDisassembly(m_Host.Context, value);
}

void CHexEditor::OnActionDisplayFormatTriggered()
{
    if (!IsEnabledForInput())
        return;
    // Entry i belongs to the action at ACTION_VIEW_1 + i, so the order here has to follow the ids.
    static const int sizes[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        // The sender is known only while Qt delivers the signal. Called directly, the method finds
        // no match and changes nothing.
        if (sender() == m_Actions[ACTION_VIEW_1 + i]) {
            SetItemSize(sizes[i]);
            return;
        }
    }
}

void CHexEditor::OnActionAccessWidthTriggered()
{
    if (!IsEnabledForInput())
        return;
    // In the order of the ids again. The final 0 belongs to the automatic width, whose id comes
    // last.
    static const int widths[] = {1, 2, 4, 8, 0};
    for (int i = 0; i < 5; ++i) {
        if (sender() == m_Actions[ACTION_ACCESS_1 + i]) {
            SetAccessWidth(widths[i]);
            return;
        }
    }
}

QString CHexEditor::AskRefreshRate()
{
    QStringList entries;
    // Takes the choices from the tool bar's box, so the dialog offers exactly the same texts.
    for (int i = 0; i < m_RefreshBox->count(); ++i)
        entries.append(m_RefreshBox->itemText(i));
    QInputDialog dialog(this);
    // Turns the menu text into a title: "Periodic &Refresh..." becomes "Periodic Refresh".
    dialog.setWindowTitle(
        m_Actions[ACTION_AUTO_REFRESH]->text().remove(QStringLiteral("...")).remove(QLatin1Char('&')));
    dialog.setWindowIcon(m_Actions[ACTION_AUTO_REFRESH]->icon());
    dialog.setLabelText(tr("Interval"));
    dialog.setComboBoxItems(entries);
    dialog.setComboBoxEditable(false);
    // Set after the entries, so that the current rate is preselected among them.
    dialog.setTextValue(m_RefreshBox->currentText());
    const int result = GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
    return result == QDialog::Accepted ? dialog.textValue() : QString();
}

void CHexEditor::OnActionAutoRefreshTriggered()
{
    if (!IsEnabledForInput())
        return;
    QString rate;
    bool valid = false;
    // A scripted rate skips the dialog; a scripted call without exactly one string leaves the rate
    // as it is.
    if (ScriptedArgument(m_Actions[ACTION_AUTO_REFRESH], &rate, &valid)) {
        if (!valid)
            return;
    } else {
        rate = AskRefreshRate();
    }
    // After a cancelled dialog the text is empty, and it is left to SetRefreshRateText what that
    // does.
    SetRefreshRateText(rate);
}
