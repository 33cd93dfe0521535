// The run-control commands of the Debug group: connect, disconnect, stop, download, continue,
// halt, reset, the three steps, run-to, set-next-PC and set-next-statement, the reset and
// connect modes, the instruction-cache read and the halted question. Each is one user action
// and is reached the same way from the menu, a key, the console and project scripts; the
// session steps they start are those of the debug-session road.
//
// GUI thread only. The target's halted state is asked of the device under its global lock
// (IsTargetHalted), never of the probe library directly.

#include "mainwindow/commands/RunControlCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptWaits.h"
#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "device/common/MonotonicClock.h"
#include "device/halt/HaltQuery.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/Log.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionTexts.h"
#include "mainwindow/SessionVars.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "script/rtos/TaskActivation.h"
#include "views/source/DisassemblyWindow.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <functional>
#include <mutex>

namespace {

// The largest range one instruction-cache read may ask for: the reads land in memory.
constexpr U64 kMaxInstCacheRead = U64(16) << 20;

const SOURCE_STEP_SERVICE *s_SourceSteps = nullptr;
bool s_DisassemblyActivatedByHalt = false; // RunControl_NoteDisassemblyActivatedByHalt

// The step the step commands posted last (a Queue of -1: none), and for a run over a call the
// PC it started from and when. GUI thread only.
struct PENDING_STEP
{
    DEVICE_JOB_TICKET Ticket;
    bool RunsOverCall = false;
    U64 StartPC = kNoAddress;
    U64 PostedMs = 0;
    // The stop reports handed out when it was posted: a run that stopped again at the PC it
    // started from (a run to the current PC that met it again) has ended once one more is out.
    U64 StopSerial = 0;
};
PENDING_STEP s_PendingStep;

// How long a run over a call may take to get going: the device posts its continue from the
// run-to job, and takes it a moment later.
constexpr U64 kRunStartLimitMs = 500;

// The device's state as the commands check it: connected, and halted as the device answers
// under its global lock.
struct TARGET_STATE
{
    CDevice *Device = nullptr;
    bool Connected = false;
    bool Halted = false;
};

TARGET_STATE ReadTargetState()
{
    TARGET_STATE state;
    state.Device = CDevice::GetExisting();
    if (!state.Device)
        return state;
    state.Connected = state.Device->IsConnected();
    state.Halted = state.Connected && Device_IsTargetHaltedNoWait(*state.Device);
    return state;
}

// Records the refusal; a refused step is also marked canceled, so that a step key pressed while
// the target runs is refused silently (neither echoed nor reported).
void Refuse(int id, int msgId, bool cancel)
{
    if (cancel)
        ACTION_MarkCanceled(id);
    ACTION_SetError(id, SessionMsg(msgId));
}

// The common checks of a command that needs a halted target; false (reported) when refused.
bool CheckHalted(int id, const TARGET_STATE &state, bool cancel)
{
    if (!state.Connected) {
        Refuse(id, MSG_NOT_CONNECTED, cancel);
        return false;
    }
    if (!state.Halted) {
        Refuse(id, MSG_PROGRAM_IS_RUNNING, cancel);
        return false;
    }
    return true;
}

// What a session command needs of the connection.
enum CONNECTION_NEEDS : int
{
    NEEDS_CONNECTION,
    NEEDS_NO_CONNECTION,
};

// The start of a session command without arguments: the last call's error cleared, the argument
// count and the connection checked. False (reported) when refused.
bool BeginSessionCommand(int id, CONNECTION_NEEDS needs)
{
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return false;
    const bool connected = ReadTargetState().Connected;
    if (needs == NEEDS_CONNECTION && !connected) {
        Refuse(id, MSG_NOT_CONNECTED, false);
        return false;
    }
    if (needs == NEEDS_NO_CONNECTION && connected) {
        Refuse(id, MSG_ALREADY_CONNECTED, false);
        return false;
    }
    return true;
}

// Notes a posted step so that the next step waits for it, and so that a script waits for it.
void NoteStep(const DEVICE_JOB_TICKET &ticket, U64 startPC)
{
    s_PendingStep.Ticket = ticket;
    s_PendingStep.RunsOverCall = ticket.JobType == JT_RUN_TO || ticket.JobType == JT_STEP_OUT;
    s_PendingStep.StartPC = startPC;
    s_PendingStep.PostedMs = Clock_NowMs();
    s_PendingStep.StopSerial = CDeviceEventWorker::GetStopSerial();
    ScriptWait_NotePostedJob(ticket);
}

// How a step command steps from a PC (RunControlCommands.h).
enum STEP_ROAD : int
{
    STEP_ROAD_SOURCE_LINE,        // the device's source-line step
    STEP_ROAD_SOURCE_WINDOW_INST, // the instruction step the user chose in the source window
    STEP_ROAD_INSTRUCTION,        // the disassembly's instruction step
};

// `disassembly`: the main window's disassembly window, null when it has none.
STEP_ROAD ChooseStepRoad(U64 pc, const CWindow *disassembly)
{
    if (!s_SourceSteps || pc == kNoAddress)
        return STEP_ROAD_INSTRUCTION;
    if (disassembly && disassembly->IsActive() && !s_DisassemblyActivatedByHalt)
        return STEP_ROAD_INSTRUCTION;
    if (s_SourceSteps->ChoosesInstructionsAt && s_SourceSteps->ChoosesInstructionsAt(pc))
        return STEP_ROAD_SOURCE_WINDOW_INST;
    return ELF_HasSrcLineAtAddr(pc) ? STEP_ROAD_SOURCE_LINE : STEP_ROAD_INSTRUCTION;
}

// The address a text names: a symbol of that name first (so that "add" is the function, not
// 0xADD), then a source location or a hexadecimal number. All ones when none.
U64 AddressOfText(const QString &text)
{
    int status = -1;
    const CAddrRange range = ELF_GetAddrRangeOfText(text.trimmed(), &status);
    if (status < 0)
        return kNoAddress;
    return range.start;
}

// The core's PC register as the probe numbers it; -1 without a core plug-in.
int ProbePCRegIndex()
{
    if (!Core::IsInitialized())
        return -1;
    return Core::GetProbeRegIndex(Core::GetStaticInfo().PCRegIndex);
}

// Posts the PC write of a connected target (its completion reports the new PC to every
// window); false when no core plug-in names the PC register or the job could not be posted.
bool WritePC(CDevice &device, U64 address)
{
    const int index = ProbePCRegIndex();
    DEVICE_JOB_TICKET ticket;
    if (index < 0 || device.WriteRegAsync(U32(index), address, &ticket) != 0)
        return false;
    ScriptWait_NotePostedJob(ticket);
    return true;
}

// A whole unsigned number in C notation (0x hexadecimal, a leading 0 octal, else decimal).
bool ParseUnsignedC(const QString &text, U64 *value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !trimmed.at(0).isDigit())
        return false;
    bool ok = false;
    const U64 parsed = trimmed.toULongLong(&ok, 0);
    if (ok)
        *value = parsed;
    return ok;
}

} // namespace

void RunControl_SetSourceStepService(const SOURCE_STEP_SERVICE *service)
{
    s_SourceSteps = service;
}

const SOURCE_STEP_SERVICE *RunControl_GetSourceStepService()
{
    return s_SourceSteps;
}

void RunControl_NoteDisassemblyActivatedByHalt(bool byHalt)
{
    s_DisassemblyActivatedByHalt = byHalt;
}

bool RunControl_StepsInstructionsAt(U64 pc, const CWindow *disassembly)
{
    return ChooseStepRoad(pc, disassembly) != STEP_ROAD_SOURCE_LINE;
}

bool RunControl_IsStepPending()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || s_PendingStep.Ticket.Queue < 0)
        return false;
    if (!device->IsJobSettled(s_PendingStep.Ticket))
        return true;
    if (s_PendingStep.RunsOverCall && device->IsConnected()) {
        // The run-to job only starts the run: the step lasts until the target stops again.
        if (device->IsRunning() || !device->IsHalted() ||
            device->FindQueuedJob(JT_CONTINUE, JOB_QUEUE_ALL, 0) >= 0)
            return true;
        if (device->GetCurrentPC() == s_PendingStep.StartPC &&
            CDeviceEventWorker::GetStopSerial() == s_PendingStep.StopSerial &&
            Clock_ElapsedMs(s_PendingStep.PostedMs, Clock_NowMs()) < kRunStartLimitMs)
            return true;
    }
    s_PendingStep = PENDING_STEP();
    return false;
}

// ---- Session

void CMainWindow::OnActionDebugStopTriggered()
{
    if (!BeginSessionCommand(ACTION_ID_DEBUG_STOP, NEEDS_CONNECTION))
        return;
    DisconnectTarget();
}

void CMainWindow::OnActionDebugConnectTriggered()
{
    if (!BeginSessionCommand(ACTION_ID_DEBUG_CONNECT, NEEDS_NO_CONNECTION))
        return;
    ConnectTarget(CONNECT_MODES(SessionVar(VAR_CONNECT_MODE)));
}

void CMainWindow::OnActionDebugDisconnectTriggered()
{
    if (!BeginSessionCommand(ACTION_ID_DEBUG_DISCONNECT, NEEDS_CONNECTION))
        return;
    DisconnectTarget();
}

void CMainWindow::OnActionDebugDownloadTriggered()
{
    if (!BeginSessionCommand(ACTION_ID_DEBUG_DOWNLOAD, NEEDS_CONNECTION))
        return;
    // A session download is preceded by the reset before the download, as in the session's own
    // start: the program is never written into a running core, and the initial program
    // operation that follows starts from the reset state rather than from wherever the PC was.
    ResetTarget(RM_RESET_BEFORE_DOWNLOAD);
}

// ---- Run and halt

void CMainWindow::OnActionDebugContinueTriggered()
{
    const int id = ACTION_ID_DEBUG_CONTINUE;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const TARGET_STATE state = ReadTargetState();
    if (!CheckHalted(id, state, false))
        return;
    DEVICE_JOB_TICKET ticket;
    if (state.Device->ContinueAsync(GO_USER, &ticket) == 0)
        ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnActionDebugHaltTriggered()
{
    // Only posts the halt: on a halted target the device thread discards it.
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    DEVICE_JOB_TICKET ticket;
    if (device->HaltAsync(&ticket) == 0)
        ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnActionDebugResetTriggered()
{
    const int id = ACTION_ID_DEBUG_RESET;
    QObject *origin = sender();
    QAction *resetAction = m_Form.menuReset->menuAction();
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    if (!ReadTargetState().Connected) {
        Refuse(id, MSG_NOT_CONNECTED, false);
        return;
    }
    if (origin && origin == m_ButtonReset) {
        ACTION_SetArgList(id, QStringList());
        resetAction->trigger();
        return;
    }
    static const struct
    {
        QAction *MainWindowForm::*Action;
        const char *Mode;
    } kModeActions[] = {{&MainWindowForm::actionDebugResetHalt, "RM_RESET_HALT"},
                        {&MainWindowForm::actionDebugResetRun, "RM_RESET_AND_RUN"},
                        {&MainWindowForm::actionDebugResetBreakAtSymbol, "RM_BREAK_AT_SYMBOL"}};
    for (const auto &entry : kModeActions) {
        if (origin && origin == m_Form.*entry.Action) {
            ACTION_Exec(ACTION_ID_DEBUG_SET_RESET_MODE, QString::fromLatin1(entry.Mode));
            resetAction->trigger();
            return;
        }
    }
    ResetTarget(RESET_MODES(SessionVar(VAR_RESET_MODE)));
}

// ---- Steps

namespace {

// The checks a repeating step key (F10, F11) passes before it steps: no arguments, a halted
// target and no step still under way. Refusals are canceled, so a held key leaves no echoes.
bool CheckStepKeyMayStep(int id, TARGET_STATE *state)
{
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return false;
    *state = ReadTargetState();
    if (!CheckHalted(id, *state, true))
        return false;
    if (state->Device->IsSourceStepInProgress() || RunControl_IsStepPending()) {
        Refuse(id, MSG_STEP_IN_PROGRESS, true);
        return false;
    }
    return true;
}

} // namespace

void CMainWindow::OnActionDebugStepIntoTriggered()
{
    TARGET_STATE state;
    if (!CheckStepKeyMayStep(ACTION_ID_DEBUG_STEP_INTO, &state))
        return;
    // A step goes on from the CPU's context, never from an activated task's.
    if (TaskActivation_EndBeforeRunControl() != TASK_ACTIVATION_CPU_SHOWN)
        return;
    const U64 pc = state.Device->GetCurrentPC();
    DEVICE_JOB_TICKET ticket;
    bool posted = false;
    switch (ChooseStepRoad(pc, FindDisassemblyWindow())) {
    case STEP_ROAD_SOURCE_LINE:
        posted = state.Device->StepIntoAsync(&ticket) == 0;
        break;
    case STEP_ROAD_SOURCE_WINDOW_INST:
        posted = s_SourceSteps->StepIntoAsync && s_SourceSteps->StepIntoAsync(&ticket) == 0;
        break;
    case STEP_ROAD_INSTRUCTION:
        posted = CDisassemblyWindow::StepIntoInst(&ticket);
        break;
    }
    if (posted)
        NoteStep(ticket, pc);
}

void CMainWindow::OnActionDebugStepOverTriggered()
{
    TARGET_STATE state;
    if (!CheckStepKeyMayStep(ACTION_ID_DEBUG_STEP_OVER, &state))
        return;
    // A step goes on from the CPU's context, never from an activated task's.
    if (TaskActivation_EndBeforeRunControl() != TASK_ACTIVATION_CPU_SHOWN)
        return;
    const U64 pc = state.Device->GetCurrentPC();
    DEVICE_JOB_TICKET ticket;
    bool posted = false;
    switch (ChooseStepRoad(pc, FindDisassemblyWindow())) {
    case STEP_ROAD_SOURCE_LINE:
        posted = state.Device->StepOverAsync(&ticket) == 0;
        break;
    case STEP_ROAD_SOURCE_WINDOW_INST:
        posted = s_SourceSteps->StepOverAsync && s_SourceSteps->StepOverAsync(&ticket) == 0;
        break;
    case STEP_ROAD_INSTRUCTION:
        posted = CDisassemblyWindow::StepOverInst(&ticket);
        break;
    }
    if (posted)
        NoteStep(ticket, pc);
}

void CMainWindow::OnActionDebugStepOutTriggered()
{
    const int id = ACTION_ID_DEBUG_STEP_OUT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const TARGET_STATE state = ReadTargetState();
    // Refusals are echoed: a step out is no key that repeats.
    if (!CheckHalted(id, state, false))
        return;
    // A step goes on from the CPU's context, never from an activated task's.
    if (TaskActivation_EndBeforeRunControl() != TASK_ACTIVATION_CPU_SHOWN)
        return;
    // A step out leaves the frame whichever road the other steps take.
    const U64 pc = state.Device->GetCurrentPC();
    DEVICE_JOB_TICKET ticket;
    if (state.Device->StepOutAsync(&ticket) == 0)
        NoteStep(ticket, pc);
}

// ---- Locations

void CMainWindow::OnActionDebugSetNextPCTriggered()
{
    const int id = ACTION_ID_DEBUG_SET_NEXT_PC;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QString text = ACTION_GetArgStr(id);
    const TARGET_STATE state = ReadTargetState();
    // A running core's PC is not written: the write would land at an unknown point.
    if (!CheckHalted(id, state, false))
        return;
    bool ok = false;
    const U64 address = U64(Util::ParseInteger(text.trimmed(), 16, &ok));
    if (!ok) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
        return;
    }
    if (!WritePC(*state.Device, address))
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
}

void CMainWindow::OnActionDebugSetNextStmntTriggered()
{
    const int id = ACTION_ID_DEBUG_SET_NEXT_STATEMENT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QString text = ACTION_GetArgStr(id);
    const TARGET_STATE state = ReadTargetState();
    if (!CheckHalted(id, state, false))
        return;
    const U64 address = AddressOfText(text);
    if (address == kNoAddress || !WritePC(*state.Device, address))
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
}

void CMainWindow::OnActionDebugRunToTriggered()
{
    const int id = ACTION_ID_DEBUG_RUN_TO;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QString text = ACTION_GetArgStr(id);
    const TARGET_STATE state = ReadTargetState();
    if (!state.Connected) {
        Refuse(id, MSG_NOT_CONNECTED, false);
        return;
    }
    const U64 address = AddressOfText(text);
    if (address == kNoAddress) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
        return;
    }
    // The run counts as a step under way: a step key pressed before it stopped is refused as during
    // any step (it would start from where the run has not yet left), and one pressed after it
    // steps from where it stopped, as gdb's next after its advance.
    const U64 pc = state.Device->GetCurrentPC();
    DEVICE_JOB_TICKET ticket;
    if (state.Device->RunToAsync(address, &ticket) == 0)
        NoteStep(ticket, pc);
}

// ---- Modes

namespace {

// The mode commands: the text names a mode (a script constant or a number); a mode of the
// three is selected and named in the echo; another number changes nothing and leaves no
// argument in the echo.
void RunModeCommand(int id, const char *const (&names)[3], const std::function<void(I64)> &select)
{
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QString text = ACTION_GetArgStr(id);
    I64 mode = -1;
    if (Const_GetValue(text, &mode) < 0) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
        return;
    }
    if (mode < 0 || mode >= I64(std::size(names))) {
        ACTION_SetArgList(id, {QString()});
        return;
    }
    select(mode);
    ACTION_SetArgList(id, {QString::fromLatin1(names[mode])});
}

} // namespace

void CMainWindow::OnActionDebugSetResetModeTriggered()
{
    static const char *const kNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
    RunModeCommand(ACTION_ID_DEBUG_SET_RESET_MODE, kNames,
                   [this](I64 mode) { OnSysVarResetModeChanged(VAR_RESET_MODE, mode); });
}

void CMainWindow::OnActionDebugSetConnectModeTriggered()
{
    static const char *const kNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
    RunModeCommand(ACTION_ID_DEBUG_SET_CONNECT_MODE, kNames,
                   [this](I64 mode) { OnSysVarConnectModeChanged(VAR_CONNECT_MODE, mode); });
}

// ---- Questions and caches

void CMainWindow::OnActionDebugReadIntoInstCacheTriggered()
{
    const int id = ACTION_ID_DEBUG_READ_INTO_INST_CACHE;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 2))
        return;
    const QStringList args = ACTION_GetArgs(id);
    U64 address = 0;
    U64 size = 0;
    if (!ParseUnsignedC(args.value(0), &address)) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, args.value(0)));
        return;
    }
    // The second argument is the size of the range, as the command's prototype says.
    if (!ParseUnsignedC(args.value(1), &size) || size == 0 || size > kMaxInstCacheRead ||
        address + size < address) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, args.value(1)));
        return;
    }
    InstCache_ReadRange(address, address + size);
}

void CMainWindow::OnActionDebugIsHaltedTriggered()
{
    const int id = ACTION_ID_DEBUG_IS_HALTED;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    ACTION_SetResult(id, ReadTargetState().Halted ? 1 : 0);
}
