// What the main window does when a system variable or a preference changes: it corrects values
// the probe or the trace cannot take (with the messages that say so), tells the device, checks
// the start-up symbols against the open program, and applies preferences to every window.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "expr/Expression.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionVars.h"
#include "mainwindow/TraceTerminalLink.h"
#include "mainwindow/commands/CommandErrors.h"
#include "program/model/ProgramModel.h"

namespace {

enum : int
{
    MSG_TIMESTAMPS_DISABLED_FORMAT = 153,
    MSG_TRACE_SOURCE_FORMAT = 154,
};

// The trace source whose text the terminal window captures.
constexpr U64 kTraceSourceSwo = 3;

// The first probe library version that takes a trace port width (6.14b).
constexpr int kPortWidthLibraryVersion = 61401;
// Trace port delays are set in steps of 50 ps.
constexpr I32 kPortDelayStep = 50;

// The trace buffer as VAR_TRACE_SOURCE names it, and the values of PREF_TIMESTAMP_FORMAT the
// checks look at.
enum : int
{
    REACTION_TRACE_SOURCE_BUFFER = 2,
    TIMESTAMP_FORMAT_INST_COUNT = 1,
    TIMESTAMP_FORMAT_CYCLES = 2,
    TIMESTAMP_FORMAT_TIME = 3,
};

const char kTraceBufferSourceName[] = "TRACE_SOURCE_ETB";

bool IsClockedTimestampFormat(U64 format)
{
    return format == TIMESTAMP_FORMAT_CYCLES || format == TIMESTAMP_FORMAT_TIME;
}

// A message of the catalogue with its two text arguments, logged as information.
void LogInfoMessage(int msgId, const QString &first, const QString &second)
{
    char buffer[MSG_TEXT_SIZE];
    const QByteArray a = first.toUtf8();
    const QByteArray b = second.toUtf8();
    LOG_Info(
        QString::fromUtf8(Msg_GetText(msgId, buffer, int(sizeof(buffer)), a.constData(), b.constData())));
}

// The timestamp format goes back to Instruction Count, by the road a user's change takes.
void FallBackToInstructionCount(int msgId, const QString &secondArgument)
{
    LogInfoMessage(msgId, SysVar_GetValueTextById(PREF_TIMESTAMP_FORMAT), secondArgument);
    ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, SysVar_GetName(PREF_TIMESTAMP_FORMAT),
                QString::number(TIMESTAMP_FORMAT_INST_COUNT));
}

// The error of a failed check goes to the command that set the variable when it runs now (and
// so to the console or script that ran it), else to the log.
void ReportToEditSysVar(const QString &error)
{
    if (ACTION_IsRunning(ACTION_ID_EDIT_SYSVAR))
        ACTION_SetError(ACTION_ID_EDIT_SYSVAR, error);
    else
        LOG_Error(error);
}

} // namespace

void CMainWindow::OnSysVarChanged(int varId, I64 value)
{
    switch (varId) {
    case VAR_BREAK_AT_THIS_SYMBOL:
        OnSysVarBreakAtThisSymbolChanged(varId, value);
        break;
    case VAR_STARTUP_COMPLETION_POINT:
        OnSysVarStartupCompletionPointChanged(varId, value);
        break;
    case VAR_MEM_ZONE_RUNNING:
        OnSysVarMemZoneRunningChanged(varId, value);
        break;
    case VAR_RESET_MODE:
        OnSysVarResetModeChanged(varId, value);
        break;
    case VAR_TRACE_SOURCE:
        OnSysVarTraceSourceChanged(varId, value);
        break;
    case VAR_TRACE_PORT_WIDTH:
        OnSysVarTracePortWidthChanged(varId, value);
        break;
    case VAR_TRACE_PORT_DELAY_0:
    case VAR_TRACE_PORT_DELAY_1:
    case VAR_TRACE_PORT_DELAY_2:
    case VAR_TRACE_PORT_DELAY_3:
        OnSysVarTracePortDelayChanged(varId, value);
        break;
    case VAR_TRACE_CORE_CLOCK:
        OnSysVarTraceCoreClockChanged(varId, value);
        break;
    case VAR_TRACE_TIMESTAMPS_ENABLED:
        OnSysVarTraceTimestampsChanged(varId, value);
        break;
    case VAR_TRACE_MAX_INST_CNT:
        OnSysVarTraceMaxInstCntChanged(varId, value);
        break;
    default:
        break;
    }
}

void CMainWindow::OnSysVarBreakAtThisSymbolChanged(int varId, I64 value)
{
    (void)value;
    if (!ELF_ProgramLoaded.load())
        return; // resolved when a program opens
    const QString text = SysVar_GetValueTextById(varId);
    // The value is kept either way; the command that set it learns that it names nothing.
    if (!text.isEmpty() && Expr_Evaluate(text).GetAddress() == kNoAddress)
        ReportToEditSysVar(CommandError_Text(MSG_UNKNOWN_SYMBOL, text));
    ResolveBreakAtSymbol(text);
}

void CMainWindow::OnSysVarStartupCompletionPointChanged(int varId, I64 value)
{
    (void)value;
    if (!ELF_ProgramLoaded.load())
        return;
    const QString text = SysVar_GetValueTextById(varId);
    if (!text.isEmpty() && Expr_Evaluate(text).GetAddress() == kNoAddress) {
        char buffer[MSG_TEXT_SIZE];
        const QByteArray bytes = text.toUtf8();
        ReportToEditSysVar(QString::fromUtf8(
            Msg_GetText(MSG_INVALID_COMPLETION_POINT, buffer, int(sizeof(buffer)), bytes.constData())));
    }
    ResolveStartupCompletionPoint(text);
}

void CMainWindow::OnSysVarMemZoneRunningChanged(int varId, I64 value)
{
    (void)value;
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return; // checked once the device's zones are known
    const QString error = CheckMemZoneRunning(SysVar_GetValueTextById(varId));
    if (error.isEmpty())
        return;
    // Every access while the program runs would fail on a zone the target does not have.
    ReportToEditSysVar(error);
    SysVar_SetValueFromText(SysVar_GetRow(varId), "", false);
}

void CMainWindow::OnSysVarTracePortWidthChanged(int varId, I64 value)
{
    (void)value;
    const CDevice *device = CDevice::GetExisting();
    const int version = device ? device->GetProbeInfo().LibraryVersion : 0;
    if (version > kPortWidthLibraryVersion)
        return;
    LOG_Error(QStringLiteral("Configuration of the trace port width is not supported by this version of the "
                             "Vorta library. Please update to version 6.14b or later."));
    SysVar_ResetToDefault(varId);
}

void CMainWindow::OnSysVarTracePortDelayChanged(int varId, I64 value)
{
    (void)value;
    SYS_VAR *row = SysVar_GetRow(varId);
    const I32 delay = I32(U32(SysVar_GetValue(row)));
    if (delay % kPortDelayStep != 0)
        SysVar_SetValue(row, U64(U32(delay - delay % kPortDelayStep)), false);
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return;
    I32 delays[4];
    for (int i = 0; i < 4; ++i)
        delays[i] = I32(U32(SessionVar(VAR_TRACE_PORT_DELAY_0 + i)));
    const U32 portWidth = U32(SessionVar(VAR_TRACE_PORT_WIDTH));
    device->ExecVortaCmdAsync(CDevice::BuildTraceSampleAdjustCmd(portWidth, delays).c_str(), true);
}

void CMainWindow::OnSysVarTraceTimestampsChanged(int varId, I64 value)
{
    (void)varId;
    if (value != 0 || !IsClockedTimestampFormat(SessionVar(PREF_TIMESTAMP_FORMAT)))
        return;
    FallBackToInstructionCount(MSG_TIMESTAMPS_DISABLED_FORMAT,
                               SysVar_GetValueTextById(PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_INST_COUNT));
}

void CMainWindow::OnSysVarTraceSourceChanged(int varId, I64 value)
{
    (void)varId;
    (void)value;
    CheckTimestampFormatForTraceSource();
    TraceTerminalLink_SetCaptureSWO(SessionVar(VAR_TRACE_SOURCE) == kTraceSourceSwo);
    UpdateSimpleTrace(false);
}

void CMainWindow::OnSysVarTraceMaxInstCntChanged(int varId, I64 value)
{
    (void)varId;
    TraceTerminalLink_SetTraceInstLimit(U64(value));
}

void CMainWindow::OnSysVarTraceCoreClockChanged(int varId, I64 value)
{
    (void)varId;
    TraceTerminalLink_SetTraceCoreClock(U64(value));
}

void CMainWindow::OnSysVarQLTEnabledChanged(int varId, I64 value)
{
    (void)varId;
    TraceTerminalLink_SetCaptureQLT(value != 0);
}

void CMainWindow::OnSysVarTIFSpeedChanged(int varId, I64 value)
{
    (void)varId;
    // The variable holds Hz, with 0 for the automatic and 0xFFFF for the adaptive speed, as the
    // device's speed parameter takes it; the device turns it into the probe's kHz.
    if (CDevice *device = CDevice::GetExisting())
        device->SetConfigParamAsync(DEV_CONFIG_SPEED, U64(U32(value)));
}

void CMainWindow::OnSysVarSWOConfigChanged(int varId, I64 value)
{
    (void)varId;
    (void)value;
    TraceTerminalLink_RestartSWO();
}

void CMainWindow::CheckTimestampFormatForTraceSource()
{
    if (SessionVar(VAR_TRACE_SOURCE) != REACTION_TRACE_SOURCE_BUFFER ||
        !IsClockedTimestampFormat(SessionVar(PREF_TIMESTAMP_FORMAT)))
        return;
    FallBackToInstructionCount(MSG_TRACE_SOURCE_FORMAT, QLatin1String(kTraceBufferSourceName));
}

void CMainWindow::OnPreferenceTimestampFormatChanged(int varId, I64 value)
{
    (void)value;
    CheckTimestampFormatForTraceSource();
    if (SessionVar(VAR_TRACE_TIMESTAMPS_ENABLED) != 1 && IsClockedTimestampFormat(SessionVar(varId)))
        ACTION_Exec(ACTION_ID_EDIT_SYSVAR, SysVar_GetName(VAR_TRACE_TIMESTAMPS_ENABLED), QStringLiteral("1"));
    // The format is part of the project's trace set-up.
    CProject *project = CProject::GetInstance();
    if (!project->GetFilePath().isEmpty())
        project->SaveSysVar(varId, SessionVar(varId));
}

void CMainWindow::OnUserPreferenceChanged(int sysVarId, I64 value)
{
    if (sysVarId == PREF_TIMESTAMP_FORMAT) {
        OnPreferenceTimestampFormatChanged(sysVarId, value);
        value = I64(SessionVar(sysVarId)); // the check may have changed it
    }
    ApplyUserPreference(sysVarId, value);
}

void CMainWindow::ApplyUserPreference(int sysVarId, I64 value)
{
    SetPreference(sysVarId, value);
    for (CWindow *window : m_Windows) {
        if (window == this)
            continue;
        window->SetPreference(sysVarId, value);
        window->Repaint();
    }
}

void CMainWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_BIN_BLOCK_SEPARATOR:
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_BIN, int(value));
        break;
    case PREF_DEC_BLOCK_SEPARATOR:
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, int(value));
        break;
    case PREF_HEX_BLOCK_SEPARATOR:
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, int(value));
        break;
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_DASM_REG_NAME_FORMAT:
        // The core plug-in bakes both into its instruction texts.
        ReconfigureCorePlugin();
        break;
    default:
        break;
    }
}
