// The Exec group: the bare steps of a debug session (connect, reset, download) without the
// hooks and follow-up steps of the session road, for the project-script handlers that replace
// a road step; and Exec.Command, which hands a command text to the probe library.
//
// GUI thread only.

#include "mainwindow/commands/ExecCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/ScriptWaits.h"
#include "device/Device.h"
#include "device/DeviceThreadCalls.h"
#include "device/common/TargetState.h"
#include "device/halt/HaltQuery.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/TextUtil.h"
#include "foundation/VirtualFiles.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionTexts.h"

#include <QFileInfo>

#include <memory>

namespace {

// The size of the probe library's answer to a command.
constexpr int kAnswerSize = 512;

enum : int
{
    // How long Exec.Command waits for the probe's answer: a command of the probe library's
    // grammar is a setting or one round trip, but a slow probe may take a while.
    EXEC_COMMAND_WAIT_MS = 2000,
};

// The answer of a command run on the device thread, shared with the call.
struct EXEC_COMMAND_ANSWER
{
    char Text[kAnswerSize] = {};
    int Code = -1;
};

bool IsDeviceConnected(CDevice *device)
{
    return device && device->IsConnected();
}

bool IsDeviceHalted(CDevice &device)
{
    return Device_IsTargetHaltedNoWait(device);
}

// Where the keyword of a command text ends: its first blank or "=", else the text's end.
qsizetype KeywordEnd(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('='))
            return i;
    }
    return text.size();
}

} // namespace

QString ExecCommand_CheckText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("empty command");
    if (text.size() >= DEVICE_COMMAND_SIZE)
        return QStringLiteral("longer than %1 characters").arg(DEVICE_COMMAND_SIZE - 1);
    for (const QChar c : text) {
        // One command per call: a line break or a separator would smuggle in a second one.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("line break in command");
        if (c == QLatin1Char(';') || c == QLatin1Char('|') || c == QLatin1Char('`'))
            return QStringLiteral("command separator '%1' in command").arg(c);
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QStringLiteral("character U+%1 outside printable ASCII")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}

QString ExecCommand_ExpandArguments(const QString &text)
{
    const qsizetype end = KeywordEnd(text);
    return text.left(end) + CFileFinder::ExpandMacros(text.mid(end));
}

void CMainWindow::OnActionExecConnectTriggered()
{
    const int id = ACTION_ID_EXEC_CONNECT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    CDevice *device = CDevice::GetExisting();
    if (IsDeviceConnected(device)) {
        ACTION_SetError(id, SessionMsg(MSG_ALREADY_CONNECTED));
        return;
    }
    if (!device) {
        ACTION_SetError(id, QStringLiteral("Target device not available."));
        return;
    }
    // No hook runs: the caller is the connect step itself.
    DEVICE_JOB_TICKET ticket;
    if (device->ConnectAsync(CM_CONNECT_ONLY, &ticket) == 0)
        ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnActionExecResetTriggered()
{
    const int id = ACTION_ID_EXEC_RESET;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    CDevice *device = CDevice::GetExisting();
    if (!IsDeviceConnected(device)) {
        ACTION_SetError(id, SessionMsg(MSG_NOT_CONNECTED));
        return;
    }
    // The probe's reset routine only.
    DEVICE_JOB_TICKET ticket;
    if (device->ResetAsync(RM_HARDWARE_RESET_ONLY, &ticket) == 0)
        ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnActionExecDownloadTriggered()
{
    const int id = ACTION_ID_EXEC_DOWNLOAD;
    ACTION_SetError(id, QString());
    CDevice *device = CDevice::GetExisting();
    if (!IsDeviceConnected(device)) {
        ACTION_SetError(id, SessionMsg(MSG_NOT_CONNECTED));
        return;
    }
    if (!IsDeviceHalted(*device)) {
        ACTION_SetError(id, SessionMsg(MSG_PROGRAM_IS_RUNNING));
        return;
    }
    const QString requested = ACTION_GetArgs(id).value(0);
    const QString path =
        requested.isEmpty() ? QString() : CFileFinder::GetInstance()->ResolvePath(requested, false);
    const bool exists = !path.isEmpty() && (VirtualFiles_Contains(path) || QFileInfo(path).isFile());
    if (!exists) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_FILE_NOT_FOUND,
                                                 Util::QuotePathIfNeeded(path.isEmpty() ? requested : path)));
        return;
    }
    // Content only: the session road's hooks belong to the step this download replaces.
    DownloadFile(path, QString(), DM_DATA);
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(path));
}

void CMainWindow::OnActionExecCmdTriggered()
{
    const int id = ACTION_ID_EXEC_COMMAND;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    // Logged as typed, before any expansion.
    const QString typed = ACTION_GetArgStr(id);
    LOG_Info(QStringLiteral("Exec.Command: ") + typed);
    const QString refusal = ExecCommand_CheckText(typed);
    if (!refusal.isEmpty()) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, refusal));
        return;
    }
    const QString command = ExecCommand_ExpandArguments(typed);
    const QString expandedRefusal = ExecCommand_CheckText(command);
    if (!expandedRefusal.isEmpty()) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, expandedRefusal));
        return;
    }
    CDevice *device = CDevice::GetExisting();
    if (!device) {
        ACTION_SetError(id, QStringLiteral("Target device not available."));
        return;
    }
    // The probe library's answer (it refuses anything outside its command grammar) is the
    // command's own result, so the command waits for it; the device thread runs it between two
    // of its jobs, and the GUI thread never waits for the device's lock. The device logs it.
    // After a time-out the call may still run: it writes only into what it shares.
    auto answer = std::make_shared<EXEC_COMMAND_ANSWER>();
    const QByteArray text = command.toLatin1();
    const int run = DeviceCalls_Run(
        [device, answer, text] {
            answer->Code = device->ExecVortaCmd(text.constData(), kAnswerSize, answer->Text, true);
        },
        EXEC_COMMAND_WAIT_MS);
    if (run != DEVICE_CALL_DONE) {
        const QString detail =
            run == DEVICE_CALL_TIMED_OUT
                ? QStringLiteral("no answer from the probe within %1 ms").arg(EXEC_COMMAND_WAIT_MS)
                : QStringLiteral("the device could not take the command");
        ACTION_SetError(id, QStringLiteral("Vorta command failed: ") + detail);
        return;
    }
    if (answer->Code != 0) {
        const QString detail =
            answer->Text[0] ? QString::fromLatin1(answer->Text) : QStringLiteral("command failed");
        ACTION_SetError(id, QStringLiteral("Vorta command failed: ") + detail);
    }
}
