// The Watch commands (short forms of Window.Add, Insert and Remove aimed at the current
// watched-data window, the quick-watch dialog and the watch input dialog) and the Edit
// commands that set one item's display format, refresh rate or memory zone.

#include "mainwindow/commands/WatchCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/MessageIds.h"
#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"
#include "foundation/ValueFormat.h"
#include "gui/InputDialog.h"
#include "gui/ModelViewWindow.h"
#include "gui/Pixmaps.h"
#include "gui/TableModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/data/QuickWatchDialog.h"
#include "views/data/WatchWindow.h"

#include <QAction>

#include <memory>

namespace {

const QLatin1String RATE_OFF("off");

// The item of a table window whose name is the text (its model index), else invalid.
QModelIndex FindModelItem(CWindow *window, const QString &name)
{
    // A watched expression is found by its whole text first.
    if (auto *watch = qobject_cast<CWatchWindow *>(window)) {
        // The index found here is returned as it is, without the key-text test further down that
        // the general table search needs.
        const QModelIndex exact = watch->FindExpression(name);
        if (exact.isValid())
            return exact;
    }
    // The cast gives null for a null window too, so callers pass the active watch window or the
    // first register window unchecked and get an invalid index back.
    auto *table = qobject_cast<CModelViewWindow *>(window);
    if (!table || !table->GetModel())
        return QModelIndex();
    // The window's search also takes a row whose text merely ends with the name; a command
    // acts on the item of that whole name only.
    const QModelIndex viewIndex = table->FindItem(name, Qt::CaseSensitive);
    // The key text is read from column 0 whatever column the search hit. A search for "count" that
    // lands on a row keyed "my.count" therefore ends as not found.
    if (!viewIndex.isValid() || viewIndex.siblingAtColumn(0).data(ROLE_KEY_TEXT).toString() != name)
        return QModelIndex();
    // The search may answer with an index of the view's own model. It is mapped back to the
    // window's table model, because SetItemRole casts the index's model to CTableModel and would
    // do nothing with another kind.
    return viewIndex.model() == table->GetModel() ? viewIndex : table->MapToSource(viewIndex);
}

// Sets a stored item attribute and announces the row.
void SetItemRole(const QModelIndex &item, int role, const QVariant &value)
{
    // QModelIndex hands out its model as const, hence the const_cast. An index whose model is no
    // CTableModel leaves the item unchanged, and the caller is not told.
    auto *model = const_cast<CTableModel *>(qobject_cast<const CTableModel *>(item.model()));
    if (!model)
        return;
    // Attributes are kept on the first column, so the same item is changed whichever of its cells
    // was found.
    const QModelIndex first = item.siblingAtColumn(0);
    model->SetItemRoleValue(first, role, value, false, true);
    model->EmitRowChanged(first, first);
}

} // namespace

// Looks the text up as a script constant or number and accepts it only if it is one of the five
// listed formats. The output is written on success alone, so a caller's value survives a false
// return.
bool WatchCommand_ParseDisplayFormat(const QString &text, int *format)
{
    I64 value = 0;
    if (Const_GetValue(text.trimmed(), &value) != 0)
        return false;
    // A constant that resolves but belongs to something else must not reach a window as a format,
    // so the value is matched against the list.
    switch (value) {
    case Util::DISPLAY_FORMAT_DEFAULT:
    case Util::DISPLAY_FORMAT_BINARY:
    case Util::DISPLAY_FORMAT_CHAR:
    case Util::DISPLAY_FORMAT_DEC:
    case Util::DISPLAY_FORMAT_HEX:
        *format = int(value);
        return true;
    default:
        return false;
    }
}

// Gives 0 for "off" in any letter case, -1 for blank text and otherwise the result of
// Const_ParseSpeed. For example " OFF " is trimmed and yields 0. The caller takes a negative
// result as a bad parameter, so 0 must stay a valid rate.
I32 WatchCommand_ParseRefreshRate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(RATE_OFF, Qt::CaseInsensitive) == 0)
        return 0;
    if (trimmed.isEmpty())
        return -1;
    // The temporary Latin-1 bytes live until the end of this full expression, which covers the
    // call that reads them.
    return Const_ParseSpeed(trimmed.toLatin1().constData());
}

// ---- Watch commands

void CMainWindow::OnActionWatchAddTriggered()
{
    const int id = ACTION_ID_WATCH_ADD;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString expression = ACTION_GetArgStr(id);
    CWindow *window = GetActiveWatchWindow();
    if (!window)
        return;
    // The outcome reported is Window.Add's, which echoes itself.
    ACTION_MarkCanceled(id);
    // The window's name goes first, which turns the short form into a full Window.Add call on the
    // current window.
    ACTION_Exec(ACTION_ID_WINDOW_ADD, window->GetName(), expression);
}

void CMainWindow::OnActionWatchInsertTriggered()
{
    const int id = ACTION_ID_WATCH_INSERT;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CWindow *window = GetActiveWatchWindow();
    if (!window)
        return;
    ACTION_MarkCanceled(id);
    // A missing second argument arrives as an empty string, because value() does not fail on an
    // index past the end.
    ACTION_Exec(ACTION_ID_WINDOW_INSERT, window->GetName(), arguments.value(0), arguments.value(1));
}

void CMainWindow::OnActionWatchRemoveTriggered()
{
    const int id = ACTION_ID_WATCH_REMOVE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString expression = ACTION_GetArgs(id).value(0);
    CWindow *window = GetActiveWatchWindow();
    if (!window)
        return;
    ACTION_MarkCanceled(id);
    ACTION_Exec(ACTION_ID_WINDOW_REMOVE, window->GetName(), expression);
}

void CMainWindow::OnActionWatchQuickTriggered()
{
    const int id = ACTION_ID_WATCH_QUICK;
    // Shift+F9 with nothing selected (the entry row of a watch window, a row reached by the
    // cursor keys) carries no expression: the dialog opens for one to be typed.
    if (!ACTION_CheckArgCount(id, 0))
        return;
    // The argument string is asked for only when there are arguments; otherwise the expression
    // stays empty and the dialog is left as constructed.
    const QString expression = ACTION_GetArgs(id).isEmpty() ? QString() : ACTION_GetArgStr(id);
    auto dialog = std::make_unique<CQuickWatchDialog>(this);
    if (!expression.isEmpty())
        dialog->SetExpression(expression);
    dialog->exec();
}

void CMainWindow::OnActionWatchDialogTriggered()
{
    const int id = ACTION_ID_WATCH_DIALOG;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    CWindow *window = GetActiveWatchWindow();
    if (!window)
        return;
    // Declared outside the block so that the input dialog is already destroyed when Window.Add
    // runs with its text.
    QString text;
    {
        CInputDialog dialog(this);
        dialog.SetTitle(window->HasFocus() ? tr("Add") : tr("Watch"));
        dialog.SetGroupTitle(tr("Expression"));
        dialog.setWindowIcon(GUI_GetIcon(QStringLiteral("eye--plus.png")));
        text = dialog.GetText();
    }
    // Empty text, as after a dialog left without input, runs no command.
    if (!text.isEmpty())
        ACTION_Exec(ACTION_ID_WINDOW_ADD, window->GetName(), text);
}

// ---- Per-item edit commands

void CMainWindow::OnActionEditDisplayFormatTriggered()
{
    const int id = ACTION_ID_EDIT_DISPLAY_FORMAT;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString name = arguments.value(0);
    int format = 0;
    // The format is checked before any lookup, so a bad format is reported even when the name is
    // unknown as well.
    if (!WatchCommand_ParseDisplayFormat(arguments.value(1), &format)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(arguments.value(1)));
        return;
    }
    // The first match wins, in this order: an item of the active watch window, a window of that
    // name, an item of an open window, an item of the first register window. A watched expression
    // named like a window thus gets the format itself.
    QModelIndex item = FindModelItem(GetActiveWatchWindow(), name);
    if (item.isValid()) {
        SetItemRole(item, ROLE_DISPLAY_FORMAT, format);
        return;
    }
    if (CWindow *window = FindWindowByName(name, false)) {
        window->SetDisplayFormat(format);
        return;
    }
    for (CWindow *window : m_Windows) {
        // The list can hold empty entries and closed windows; neither takes part in the search.
        if (!window || !window->IsOpen())
            continue;
        item = FindModelItem(window, name);
        if (item.isValid()) {
            SetItemRole(item, ROLE_DISPLAY_FORMAT, format);
            return;
        }
    }
    // Unlike in the loop above, this window is searched whether or not it is open. With no
    // register window value(0) is null, and the lookup simply fails.
    item = FindModelItem(m_RegisterWindows.value(0), name);
    if (item.isValid()) {
        SetItemRole(item, ROLE_DISPLAY_FORMAT, format);
        return;
    }
    CommandError_Set(id, MSG_UNKNOWN_SYMBOL, name);
}

void CMainWindow::OnActionEditRefreshRateTriggered()
{
    const int id = ACTION_ID_EDIT_REFRESH_RATE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString name = arguments.value(0);
    const I32 rate = WatchCommand_ParseRefreshRate(arguments.value(1));
    if (rate < 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, arguments.value(1));
        return;
    }
    // A rate for a single item exists only in a CWatchWindow and is set through that window's own
    // method; for other names the rate applies to a whole window.
    if (auto *watch = qobject_cast<CWatchWindow *>(GetActiveWatchWindow())) {
        const QModelIndex item = FindModelItem(watch, name);
        if (item.isValid()) {
            watch->SetItemRefreshRate(item, rate);
            return;
        }
    }
    if (CWindow *window = FindWindowByName(name, false)) {
        window->SetRefreshRate(rate);
        return;
    }
    CommandError_Set(id, MSG_INVALID_PARAMETER, name);
}

void CMainWindow::OnActionEditMemZoneTriggered()
{
    const int id = ACTION_ID_EDIT_MEM_ZONE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString name = arguments.value(0);
    QString zone = arguments.value(1).trimmed();
    // "Default" is stored as an empty zone. The comparison is case-sensitive and follows the
    // trimming, so " Default " clears the zone while "default" is kept as a zone name.
    if (zone == QLatin1String("Default"))
        zone.clear();
    // Only items are looked up here, in the active watch window first and then in the first
    // register window; a window's name is not accepted.
    QModelIndex item = FindModelItem(GetActiveWatchWindow(), name);
    if (!item.isValid())
        item = FindModelItem(m_RegisterWindows.value(0), name);
    if (!item.isValid()) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, name);
        return;
    }
    SetItemRole(item, ROLE_MEMORY_ZONE, zone);
}
