// The Window commands that act on a window found by name (close, clear, expand, collapse,
// number base, export), docking from the GUI, the main window's full-screen mode and the wait
// until every window has finished updating.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "device/common/MonotonicClock.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "foundation/ValueFormat.h"
#include "gui/DockWindow.h"
#include "gui/ModelViewWindow.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

// Reported when a window's export fails without saying why.
constexpr const char *kExportFailedText = "Failed to export window contents";

// Window.WaitForUpdateComplete blocks in the event loop for at most this long per pass, then
// looks at the windows and the clock again.
constexpr int kWaitPassMs = 10;

bool IsDisplayFormat(I64 value)
{
    return value == Util::DISPLAY_FORMAT_DEFAULT || value == Util::DISPLAY_FORMAT_BINARY ||
           value == Util::DISPLAY_FORMAT_CHAR || value == Util::DISPLAY_FORMAT_DEC ||
           value == Util::DISPLAY_FORMAT_HEX;
}

// Records the error of an item operation that did not take (nothing for a done one): a window
// that takes no items by name, a row outside the items, a text no item has.
void ReportItemEdit(int id, const CModelViewWindow *window, ITEM_EDIT_RESULTS result, const QString &detail)
{
    switch (result) {
    case ITEM_EDIT_DONE:
        return;
    case ITEM_EDIT_UNSUPPORTED:
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER),
                        Util::QuotePathIfNeeded(window->GetName()));
        return;
    case ITEM_EDIT_ROW_OUT_OF_RANGE:
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER), detail);
        return;
    case ITEM_EDIT_NOT_FOUND:
        ACTION_SetError(id, CommandError_Text(MSG_UNKNOWN_SYMBOL), detail);
        return;
    }
}

} // namespace

// ---- Operations

CWindow *CMainWindow::GetFocusedWindow() const
{
    QWidget *focus = QApplication::focusWidget();
    CWindow *window = focus ? CWindow::GetParentWindow(focus) : nullptr;
    if (window && window != this)
        return window;
    // A window that keeps its own focus state (a floating one whose frame is not active).
    for (CWindow *candidate : m_Windows) {
        if (candidate && candidate != this && candidate->HasFocus())
            return candidate;
    }
    return nullptr;
}

QList<CWindow *> CMainWindow::GetAllWindows() const
{
    QList<CWindow *> windows;
    for (CWindow *window : m_Windows) {
        if (window && !windows.contains(window))
            windows.append(window);
    }
    for (CWindow *window : findChildren<CWindow *>()) {
        if (!windows.contains(window))
            windows.append(window);
    }
    return windows;
}

void CMainWindow::CloseWindow(CWindow *window, bool moveFocus)
{
    if (!window)
        return;
    if (moveFocus && window->HasFocus())
        FocusNextWindow(true);
    CDockWindow *dock = window->GetDock();
    if (!dock || dock->isHidden())
        return;
    dock->hide();
    emit WindowClosed(window);
}

void CMainWindow::CloseAllWindows()
{
    const QList<CWindow *> windows = m_Windows;
    for (CWindow *window : windows) {
        if (window && window != this && window != GetDebugWindow(DEBUG_WINDOW_SOURCE))
            CloseWindow(window, false);
    }
}

int CMainWindow::DockWindow(CWindow *window)
{
    for (CWindow *candidate : m_Windows) {
        if (!candidate || !candidate->IsFloating())
            continue;
        if (CDockWindow *dock = window ? window->GetDock() : nullptr)
            dock->setFloating(false);
        return 0;
    }
    return int(m_Windows.size());
}

CWindow *CMainWindow::FindNamedWindowOrFail(int id, const QString &name, bool visibleOnly) const
{
    CWindow *window = FindWindowByName(name, visibleOnly);
    if (!window)
        ACTION_SetError(id, CommandError_Text(MSG_UNKNOWN_WINDOW), Util::QuotePathIfNeeded(name));
    return window;
}

// ---- Handlers

void CMainWindow::OnActionWindowCloseTriggered()
{
    const int id = ACTION_ID_WINDOW_CLOSE;
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const QString name = ACTION_GetArgs(id).value(0);
    CWindow *window = name.isEmpty() ? GetFocusedWindow() : FindWindowByName(name, true);
    if (window == this || (window && window == GetDebugWindow(DEBUG_WINDOW_SOURCE))) {
        // The main and the source window stay: the call is dropped without a word.
        ACTION_MarkCanceled(id);
        return;
    }
    if (!window) {
        ACTION_SetError(id, CommandError_Text(MSG_UNKNOWN_WINDOW), Util::QuotePathIfNeeded(name));
        return;
    }
    ACTION_SetArgs(id, window->GetName());
    CloseWindow(window, true);
}

void CMainWindow::OnActionWindowCloseAllTriggered()
{
    if (!ACTION_CheckArgCount(ACTION_ID_WINDOW_CLOSE_ALL, 0))
        return;
    CloseAllWindows();
}

void CMainWindow::OnActionWindowDockTriggered()
{
    if (!ACTION_CheckArgCount(ACTION_ID_WINDOW_DOCK, 0))
        return;
    QWidget *focus = QApplication::focusWidget();
    DockWindow(focus ? CWindow::GetParentWindow(focus) : nullptr);
}

void CMainWindow::OnActionWindowUndockTriggered()
{
    if (!ACTION_CheckArgCount(ACTION_ID_WINDOW_UNDOCK, 0))
        return;
    QWidget *focus = QApplication::focusWidget();
    CWindow *window = focus ? CWindow::GetParentWindow(focus) : nullptr;
    if (CDockWindow *dock = window ? window->GetDock() : nullptr)
        dock->setFloating(true);
}

void CMainWindow::OnActionWindowSetDisplayFormatTriggered()
{
    const int id = ACTION_ID_WINDOW_SET_DISPLAY_FORMAT;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CWindow *window = FindNamedWindowOrFail(id, arguments.value(0), false);
    if (!window)
        return;
    I64 format = -1;
    if (Const_GetValue(arguments.value(1).trimmed(), &format) != 0 || !IsDisplayFormat(format)) {
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER),
                        Util::QuotePathIfNeeded(arguments.value(1)));
        return;
    }
    window->SetDisplayFormat(int(format));
}

void CMainWindow::OnActionWindowClearTriggered()
{
    const int id = ACTION_ID_WINDOW_CLEAR;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString name = ACTION_GetArgs(id).value(0);
    CWindow *window = FindNamedWindowOrFail(id, name, false);
    if (!window)
        return;
    if (!window->IsContentsModifiable()) {
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER), Util::QuotePathIfNeeded(name));
        return;
    }
    window->Clear();
}

CModelViewWindow *CMainWindow::FindItemWindowOrFail(int id, const QStringList &arguments) const
{
    const QString name = arguments.value(0);
    CWindow *window = FindNamedWindowOrFail(id, name, false);
    if (!window)
        return nullptr;
    auto *table = qobject_cast<CModelViewWindow *>(window);
    if (!table || !window->IsContentsModifiable()) {
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER), Util::QuotePathIfNeeded(name));
        return nullptr;
    }
    if (arguments.value(1).trimmed().isEmpty()) {
        ACTION_SetError(id, CommandError_Text(MSG_UNKNOWN_SYMBOL));
        return nullptr;
    }
    return table;
}

void CMainWindow::OnActionWindowAddTriggered()
{
    const int id = ACTION_ID_WINDOW_ADD;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CModelViewWindow *window = FindItemWindowOrFail(id, arguments);
    if (!window)
        return;
    const ITEM_EDIT_RESULTS result = window->AddItem(arguments.value(1));
    ReportItemEdit(id, window, result, arguments.value(1));
    // An item added to a closed window is shown to the user; the focus stays where it is.
    if (result == ITEM_EDIT_DONE && !window->IsOpen())
        ShowWindow(window, false);
}

void CMainWindow::OnActionWindowInsertTriggered()
{
    const int id = ACTION_ID_WINDOW_INSERT;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CModelViewWindow *window = FindItemWindowOrFail(id, arguments);
    if (!window)
        return;
    // A row that is no number inserts at the top.
    bool isNumber = false;
    int row = arguments.value(2).trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        row = 0;
    const ITEM_EDIT_RESULTS result = window->InsertItem(arguments.value(1), row);
    ReportItemEdit(id, window, result, arguments.value(2));
    if (result == ITEM_EDIT_DONE && !window->IsOpen())
        ShowWindow(window, false);
}

void CMainWindow::OnActionWindowRemoveTriggered()
{
    const int id = ACTION_ID_WINDOW_REMOVE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CModelViewWindow *window = FindItemWindowOrFail(id, arguments);
    if (!window)
        return;
    ReportItemEdit(id, window, window->RemoveItem(arguments.value(1)), arguments.value(1));
}

void CMainWindow::ApplyToNamedWindow(int id, void (CWindow::*operation)())
{
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    if (CWindow *window = FindNamedWindowOrFail(id, ACTION_GetArgs(id).value(0), false))
        (window->*operation)();
}

void CMainWindow::OnActionWindowExpandAllTriggered()
{
    ApplyToNamedWindow(ACTION_ID_WINDOW_EXPAND_ALL, &CWindow::ExpandAll);
}

void CMainWindow::OnActionWindowCollapseAllTriggered()
{
    ApplyToNamedWindow(ACTION_ID_WINDOW_COLLAPSE_ALL, &CWindow::CollapseAll);
}

void CMainWindow::OnActionWindowShowFullScreenTriggered()
{
    const int id = ACTION_ID_WINDOW_SHOW_FULL_SCREEN;
    // A call with a stray second argument is refused whole: the mode is left as it was.
    if (!ACTION_CheckArgCount(id, 0)) {
        UpdateActions();
        return;
    }
    const QString text = ACTION_GetArgs(id).value(0).trimmed();
    bool on = !windowState().testFlag(Qt::WindowFullScreen);
    if (!text.isEmpty()) {
        bool ok = false;
        on = Util::ParseBool(text, &ok);
        if (!ok) {
            ACTION_SetError(id, CommandError_Text(MSG_INVALID_PARAMETER));
            UpdateActions();
            return;
        }
    }
    SaveWindowState();
    // Leaving full screen always comes back to the normal mode with its own geometry.
    RestoreWindowState(on, false, true);
    // The echo after the run shows the mode reached.
    ACTION_SetArgs(id, QString::number(on ? 1 : 0));
    UpdateActions();
}

void CMainWindow::OnActionWindowWaitForUpdateTriggered()
{
    const int id = ACTION_ID_WINDOW_WAIT_FOR_UPDATE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    I64 parsed = 0;
    // A negative number counts as its unsigned 32-bit value; no number means no limit.
    U32 limitMs = 0;
    if (Util::ParseI64BaseFromPrefix(ACTION_GetArgs(id).value(0).trimmed(), &parsed) && parsed >= INT32_MIN &&
        parsed <= INT32_MAX)
        limitMs = U32(I32(parsed));
    LOG_Debug(QStringLiteral("Entering Window.WaitForUpdateComplete loop, Timeout=%1").arg(limitMs));
    const U64 start = Clock_NowMs();
    auto anyUpdating = [this]() {
        const QList<CWindow *> windows = GetAllWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [](const CWindow *w) { return w->IsUpdating(); });
    };
    // One pass of event processing even when nothing updates; each pass blocks in the event loop
    // (no spinning) until an event arrives or the pass ends.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (anyUpdating() && !IsClosing() && !ProjScript_IsStopping()) {
        const U64 elapsed = Clock_ElapsedMs(start, Clock_NowMs());
        if (limitMs != 0 && elapsed >= limitMs)
            break;
        QEventLoop pass;
        const U64 left = limitMs == 0 ? U64(kWaitPassMs) : std::min<U64>(limitMs - elapsed, kWaitPassMs);
        QTimer::singleShot(int(std::max<U64>(left, 1)), &pass, &QEventLoop::quit);
        pass.exec(QEventLoop::ExcludeUserInputEvents);
    }
    LOG_Debug(QStringLiteral("Leaving Window.WaitForUpdateComplete loop, Timeout=%1").arg(limitMs));
}

void CMainWindow::OnActionWindowExportTriggered()
{
    const int id = ACTION_ID_WINDOW_EXPORT;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    CWindow *window = FindNamedWindowOrFail(id, arguments.value(0), false);
    if (!window)
        return;
    // Expanded, anchored and resolved once; the export writes exactly the path decided here.
    const QString given = arguments.value(1).trimmed();
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, given);
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(id, decision.Refusal, given);
        return;
    }
    if (!decision.Path.isEmpty() && !VFile::IsValidPath(decision.Path)) {
        ACTION_SetError(id, CommandError_Text(MSG_INVALID_FILENAME), decision.Path);
        return;
    }
    CRestrictedStagedWrite staged(decision);
    const QString writerPath = staged.WriterPath();
    if (writerPath.isEmpty() && !decision.Path.isEmpty()) {
        ACTION_SetError(id, QString::fromLatin1(kExportFailedText), decision.Path);
        return;
    }
    QString error;
    if (!window->Export(writerPath, error)) {
        ACTION_SetError(id, error.isEmpty() ? QString::fromLatin1(kExportFailedText) : error);
        return;
    }
    QString reason;
    if (!staged.Commit(id, &reason))
        ACTION_SetError(id, reason, decision.Path);
}
