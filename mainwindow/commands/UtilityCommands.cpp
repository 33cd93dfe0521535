// Util.Log, Util.LogHex, Util.Error and Util.Sleep. The log commands print to the console in
// the script colour and mark their call canceled, so that only their text appears. The pause
// keeps the GUI alive: it blocks in the event loop for short passes, measured on the engine's
// monotonic clock, and ends at its time, when the window closes, when the script that sleeps is
// stopped, or when the user triggers any action (the console marks the call canceled then).

#include "mainwindow/commands/UtilityCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "commands/script/ScriptHost.h"
#include "device/common/MonotonicClock.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "gui/Colors.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

// Script text also goes to the log file (debug level: never the console), so that a run's
// log shows what its scripts said, in order with everything else.
constexpr const char *kScriptLogPrefix = "Script: ";

void PrintScriptText(const QString &text)
{
    CConsoleWindow::Print(text, GUI_GetColor(COLOR_LOGGING_SCRIPT));
    LOG_Debug(QLatin1String(kScriptLogPrefix) + text);
}

// An unsigned 32-bit number with its base from its prefix.
bool ParseU32ByPrefix(const QString &text, U32 *value)
{
    I64 parsed = 0;
    if (!Util::ParseI64BaseFromPrefix(text, &parsed) || parsed < 0 || parsed > I64(0xFFFFFFFFu))
        return false;
    *value = U32(parsed);
    return true;
}

} // namespace

void CMainWindow::OnActionUtilLogTriggered()
{
    const int id = ACTION_ID_UTIL_LOG;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    PrintScriptText(ACTION_GetArgs(id).value(0));
    ACTION_MarkCanceled(id);
}

void CMainWindow::OnActionUtilLogHexTriggered()
{
    const int id = ACTION_ID_UTIL_LOG_HEX;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    PrintScriptText(arguments.value(0) + arguments.value(1));
    ACTION_MarkCanceled(id);
}

void CMainWindow::OnActionUtilErrorTriggered()
{
    const int id = ACTION_ID_UTIL_ERROR;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString text = arguments.value(0);
    bool ok = false;
    U32 mode = arguments.value(1).trimmed().toUInt(&ok, 10);
    if (!ok)
        mode = UTIL_ERROR_PLAIN;
    if (!text.isEmpty()) {
        CConsoleWindow::Print(text, GUI_GetColor(COLOR_LOGGING_ERROR));
        LOG_Debug(QLatin1String(kScriptLogPrefix) + text);
        // The modes are the kinds of the box (MSGBOX_UTIL_ERROR_KIND); any other shows the text.
        if (mode == UTIL_ERROR_STOPPED) {
            ACTION_Exec(ACTION_ID_DEBUG_STOP);
            MsgBox_UtilError(text, UTIL_ERROR_STOPPED);
        } else if (mode == UTIL_ERROR_ASK_STOP) {
            if (MsgBox_UtilError(text, UTIL_ERROR_ASK_STOP) == MSGBOX_YES)
                ACTION_Exec(ACTION_ID_DEBUG_STOP);
        } else {
            MsgBox_UtilError(text, UTIL_ERROR_PLAIN);
        }
    }
    ACTION_MarkCanceled(id);
}

void CMainWindow::OnActionUtilSleepTriggered()
{
    const int id = ACTION_ID_UTIL_SLEEP;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgs(id).value(0).trimmed();
    U32 requested = 0;
    if (!ParseU32ByPrefix(text, &requested)) {
        CommandError_Set(id, MSG_NOT_A_NUMBER, text);
        return;
    }
    const U64 waitMs = std::min<U64>(requested, UTIL_SLEEP_MAX_MS);
    LOG_Debug(QStringLiteral("Entering Util.Sleep loop, TimeMS=%1").arg(waitMs));
    const U64 start = Clock_NowMs();
    // Each pass blocks in the event loop (no spinning) until an event arrives or the pass ends;
    // the clock and the canceled marker are looked at between passes.
    while (!IsClosing() && !ACTION_IsCanceled(id) && !ProjScript_IsStopping()) {
        const U64 elapsed = Clock_ElapsedMs(start, Clock_NowMs());
        if (elapsed > waitMs)
            break;
        QEventLoop pass;
        QTimer::singleShot(int(std::min<U64>(waitMs - elapsed + 1, UTIL_SLEEP_PASS_MS)), &pass,
                           &QEventLoop::quit);
        pass.exec();
    }
    LOG_Debug(QStringLiteral("Leaving Util.Sleep loop, TimeMS=%1").arg(waitMs));
}
