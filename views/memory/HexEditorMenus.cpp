// The hex editor's ways to a place: the address box with its history, dropped names, the
// go-back history, the context menu with its copy and memory-zone submenus, and the tool bar's
// extension button that opens the same menu.

#include "views/memory/HexEditor.h"

#include "gui/PopupMenu.h"
#include "views/memory/MemoryRangeText.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolBar>

namespace {

// A hexadecimal number as the address box shows it: upper-case digits after a lower-case "0x".
QString NormaliseHexText(const QString &text)
{
    // Turns 0Xab into 0xAB. AddToAddressBox and SetAddressBoxItems pass a text through here only
    // after IsNumberText accepts it, so expressions keep their case.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return QStringLiteral("0x") + text.mid(2).toUpper();
    return text.toUpper();
}

} // namespace

bool CHexEditor::IsNumberText(const QString &text) const
{
    U64 value = 0;
    return MemText_ParseHex(text.trimmed(), &value);
}

// A number is always read as hexadecimal, as the box shows it, even when the host's evaluator
// would take it as a decimal constant; other texts go to the evaluator.
bool CHexEditor::EvaluateAddress(const QString &text, U64 *value, int *size) const
{
    *size = 0;
    if (MemText_ParseHex(text.trimmed(), value))
        return true;
    if (!m_Host.EvalExpression)
        return false;
    U64 result = 0;
    int bytes = 0;
    // The evaluator fills locals, so what a failed call leaves behind does not reach the caller.
    if (m_Host.EvalExpression(m_Host.Context, text.trimmed(), result, bytes) != 0)
        return false;
    *value = result;
    *size = bytes;
    return true;
}

void CHexEditor::PushGoBack(U64 address)
{
    // Only a repeat of the newest entry is dropped: pushing A, A, B, A leaves A, B, A.
    if (m_GoBackHistory.isEmpty() || m_GoBackHistory.last() != address)
        m_GoBackHistory.append(address);
    UpdateActionStates();
}

void CHexEditor::JumpTo(U64 value, int size)
{
    // A jump to where the view already is (the address box reports Return and the chosen entry
    // both) leaves nothing to go back to.
    if (value != m_View.BaseAddr)
        PushGoBack(m_View.BaseAddr);
    // The old base address must be stored before this call moves the view away from it.
    MoveViewTo(value);
    // A plain number comes with size 0 and sets no selection here; an expression with a known size
    // selects its bytes.
    if (size > 0)
        SetSelection(value, U64(size));
}

void CHexEditor::AddToAddressBox(const QString &text)
{
    const QString shown = IsNumberText(text) ? NormaliseHexText(text.trimmed()) : text;
    QStringList items = GetAddressBoxItems();
    // A known text moves to the front and the list does not grow; for a new one, entries at the
    // end, the oldest, make room first.
    if (items.contains(shown))
        items.removeAll(shown);
    else
        while (items.size() >= ADDRESS_BOX_ITEMS_MAX)
            items.removeLast();
    items.prepend(shown);
    SetAddressBoxItems(items);
    // Comes last because SetAddressBoxItems puts back the text that was in the box before.
    m_AddrBox->setEditText(shown);
}

void CHexEditor::SetAddressBoxItems(const QStringList &items)
{
    // While the flag is down OnAddrBoxEditingFinished ignores the box. Clearing and refilling a
    // combo box also changes its edit text, so that text is saved first and restored at the end.
    m_AddrBoxReady = false;
    const QString edited = m_AddrBox->currentText();
    {
        const QSignalBlocker blocker(m_AddrBox);
        m_AddrBox->clear();
        for (const QString &item : items.mid(0, ADDRESS_BOX_ITEMS_MAX))
            m_AddrBox->addItem(IsNumberText(item) ? NormaliseHexText(item.trimmed()) : item);
        m_AddrBox->setEditText(edited);
    }
    m_AddrBoxReady = true;
}

QStringList CHexEditor::GetAddressBoxItems() const
{
    QStringList items;
    for (int i = 0; i < m_AddrBox->count(); ++i)
        items.append(m_AddrBox->itemText(i));
    return items;
}

void CHexEditor::OnAddrBoxEditingFinished()
{
    // An open list means a choice is still being made, so nothing is evaluated yet.
    if (!IsEnabledForInput() || !m_AddrBoxReady || m_AddrBox->view()->isVisible())
        return;
    const QString text = m_AddrBox->currentText().trimmed();
    if (text.isEmpty())
        return;
    m_TextView->setFocus();
    // The text enters the history before it is evaluated, so one that fails stays in the box to be
    // corrected.
    AddToAddressBox(text);
    U64 value = 0;
    int size = 0;
    if (!EvaluateAddress(text, &value, &size)) {
        Log(QStringLiteral("cannot evaluate address \"%1\"").arg(text), HEX_LOG_WARNING);
        return;
    }
    JumpTo(value, size);
    Repaint();
}

// ---- Drops

void CHexEditor::OnDragEnter(QDragEnterEvent *event)
{
    if (IsEnabledForInput())
        event->acceptProposedAction();
    else
        event->ignore();
}

// A drop is evaluated like a text in the address box, but it adds nothing to the box's history,
// and a text that cannot be evaluated is ignored without a log line.
void CHexEditor::OnDragDrop(QDropEvent *event)
{
    if (!IsEnabledForInput() || !event->mimeData() || !event->mimeData()->hasText())
        return;
    U64 value = 0;
    int size = 0;
    if (EvaluateAddress(event->mimeData()->text(), &value, &size))
        JumpTo(value, size);
}

// ---- Context menu

QMenu *CHexEditor::CreateContextMenu()
{
    // Refreshes the actions first, since the enabled states of copy and go back decide below what
    // the menu offers. The caller deletes the returned menu.
    UpdateActionStates();
    auto *menu = new CPopupMenu(this);
    menu->addAction(m_Actions[ACTION_COPY]);
    QMenu *copySpecial = menu->addMenu(tr("Copy &Special"));
    for (int id : {ACTION_COPY_TEXT, ACTION_COPY_HEX, ACTION_COPY_INT_LIST, ACTION_COPY_BINARY})
        copySpecial->addAction(m_Actions[id]);
    copySpecial->setEnabled(m_Actions[ACTION_COPY]->isEnabled());
    menu->addSeparator();
    if (m_Host.ShowSource)
        menu->addAction(m_Actions[ACTION_SHOW_SRC]);
    if (m_Host.ShowDisassembly)
        menu->addAction(m_Actions[ACTION_SHOW_DASM]);
    menu->addAction(m_Actions[ACTION_SHOW_DATA]);
    menu->addSeparator();
    for (int id = ACTION_VIEW_1; id <= ACTION_VIEW_8; ++id)
        menu->addAction(m_Actions[id]);
    menu->addSeparator();
    const int widths[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        // Offers no access wider than an address: 4 address bytes allow 1, 2 and 4.
        // ACTION_ACCESS_1 and the three ids after it must stay consecutive in this order.
        if (m_Layout.AddrBytes >= widths[i])
            menu->addAction(m_Actions[ACTION_ACCESS_1 + i]);
    }
    menu->addAction(m_Actions[ACTION_ACCESS_AUTO]);
    if (m_Host.GetMemZoneNames) {
        char buffer[ZONE_NAMES_BUFFER] = {};
        const int count = m_Host.GetMemZoneNames(m_Host.Context, buffer, ZONE_NAMES_BUFFER);
        // The conversion below needs a terminated string, whatever the host wrote.
        buffer[ZONE_NAMES_BUFFER - 1] = '\0';
        if (count > 0) {
            QMenu *zones = menu->addMenu(tr("Memory &Zone"));
            const QStringList names = QString::fromUtf8(buffer).split(QLatin1Char(','));
            for (int i = 0; i < count; ++i) {
                // The host's count may exceed the names found in the buffer; the test keeps the
                // index in range.
                const QString name = i < names.size() ? names.at(i) : QString();
                QAction *zone = zones->addAction(QStringLiteral(" ") + name);
                zone->setCheckable(true);
                // An empty zone name stands for the default, shown as the host's first entry.
                zone->setChecked(m_MemZone.isEmpty() ? i == 0 : name == m_MemZone);
            }
            connect(zones, &QMenu::triggered, this, &CHexEditor::OnMemZoneMenuActionTriggered);
        }
    }
    menu->addSeparator();
    menu->addAction(m_Actions[ACTION_FILL]);
    menu->addAction(m_Actions[ACTION_SAVE]);
    menu->addAction(m_Actions[ACTION_LOAD]);
    menu->addSeparator();
    if (m_Actions[ACTION_GO_BACK]->isEnabled())
        menu->addAction(m_Actions[ACTION_GO_BACK]);
    menu->addAction(m_Actions[ACTION_GOTO]);
    if (m_HostFlags & HOST_FLAG_PERIODIC_REFRESH)
        menu->addAction(m_Actions[ACTION_AUTO_REFRESH]);
    menu->addSeparator();
    menu->addAction(m_Actions[ACTION_SHOW_TOOLBAR]);
    return menu;
}

QPoint CHexEditor::CaretMenuPosition() const
{
    // A caret above the view has row -1, and the menu then opens at the top row.
    const int row = std::max(0, HexLayout_RowOf(m_Layout, m_Caret.Address));
    const int column = m_CaretInText ? HexLayout_TextColumnOf(m_Layout, m_Caret.Address)
                                     : HexLayout_HexColumnOf(m_Layout, m_Caret.Address, m_Caret.Nibble);
    return m_TextView->viewport()->mapToGlobal(CellRect(row, column).bottomRight());
}

void CHexEditor::OnContextMenuRequested(int reason, const QPoint &globalPos)
{
    QMenu *menu = CreateContextMenu();
    CPopupMenu::ExecMenu(menu, reason == CONTEXT_MENU_BY_MOUSE ? globalPos : CaretMenuPosition());
    // OnToolbarChevronClicked measures from here how long ago the menu closed.
    m_MenuClosedClock.start();
    delete menu;
}

void CHexEditor::OnMemZoneMenuActionTriggered(QAction *action)
{
    // Trimming removes the blank that CreateContextMenu puts before each name. Default is stored
    // as an empty name, which a request takes as the default zone.
    const QString name = action->text().trimmed();
    m_MemZone = name == QLatin1String("Default") ? QString() : name.left(HEX_ZONE_NAME_MAX);
    // The same addresses can mean other memory in another zone, so the old zone's marks and view
    // contents must go before Refresh.
    ClearChangeMarks();
    HexView_Reset(m_View);
    Repaint();
    Refresh();
    UpdateTitle();
}

void CHexEditor::OnToolbarChevronClicked()
{
    if (!IsEnabledForInput())
        return;
    // The click that closed the menu the button opened must not open it again.
    if (m_MenuClosedClock.isValid() && m_MenuClosedClock.elapsed() <= MENU_REOPEN_GUARD_MS)
        return;
    OnContextMenuRequested(CONTEXT_MENU_BY_MOUSE, QCursor::pos());
}
