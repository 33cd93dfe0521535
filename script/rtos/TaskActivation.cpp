#include "script/rtos/TaskActivation.h"

#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/FrameRegTables.h"
#include "device/registers/RegCache.h"
#include "device/registers/TaskRegisters.h"
#include "foundation/Log.h"
#include "program/model/queries/ScopeQueries.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/RegisterWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A register set of the task register set's shape that the readers fill before anything shown
// changes: a refused activation leaves the shown task's registers as they were.
class CScratchRegSet
{
public:
    explicit CScratchRegSet(const CORE_REG_SET &shape)
        : m_Values(size_t(shape.Count) * shape.Width), m_Status(shape.Count), m_Rules(shape.Count)
    {
        Set.Count = shape.Count;
        Set.Width = shape.Width;
        Set.Values = m_Values.data();
        Set.Status = m_Status.data();
        Set.RegRecords = m_Rules.data();
        Core::ClearRegSet(&Set);
    }
    // Copies values and statuses into a set of the same shape.
    void CopyTo(CORE_REG_SET *target) const
    {
        std::memcpy(target->Values, Set.Values, m_Values.size());
        std::memcpy(target->Status, Set.Status, m_Status.size());
        std::memset(static_cast<void *>(target->RegRecords), 0, sizeof(CORE_UNWIND_RULE) * m_Rules.size());
    }

    CORE_REG_SET Set = {};

private:
    std::vector<U8> m_Values;
    std::vector<U8> m_Status;
    std::vector<CORE_UNWIND_RULE> m_Rules;
};

void StoreValue(CORE_REG_SET *set, U32 reg, U64 value)
{
    U8 *slot = set->Values + size_t(reg) * set->Width;
    std::memset(slot, 0, set->Width);
    std::memcpy(slot, &value, std::min<size_t>(set->Width, sizeof(value)));
}

bool IsConnectedAndRunning()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && !device->IsStopped();
}

// Frame 0 selected and announced, so that names are looked up in its function and the register
// windows read its registers again.
void AnnounceTopFrame(const CCallFrame &top)
{
    if (top.IsValid())
        ELF_SetScopeAddr(top.PC);
    CCallStack::GetInstance()->EvalFrame(0);
}

// Frame 0 rebuilt from `registers`, and its PC and SP posted as the device's execution state.
void ShowFrameOf(const CORE_REG_SET &registers)
{
    CCallStack *stack = CCallStack::GetInstance();
    stack->SwitchContext(&registers);
    CCallFrame top;
    if (!stack->GetFrame(0, &top))
        top = CCallFrame();
    AnnounceTopFrame(top);
    if (CDevice *device = CDevice::GetExisting())
        device->SetExecStateAsync(top.PC, top.PCStatus, top.SP, top.SPStatus);
}

void MarkRow(int row)
{
    if (CRTOSWindow *window = CRTOSWindow::GetInstance())
        window->MarkActivatedRow(row);
}

} // namespace

int TaskActivation_LoadCpuRegisterSet()
{
    CORE_REG_SET *set = TaskRegs_GetSet();
    if (!set)
        return TASK_REGS_READ_FAILED;
    Core::ClearRegSet(set);
    REG_CACHE *cache = TargetCaches_Regs();
    const bool haveCache = RegCache_IsEnabled(cache);
    for (U32 reg = 0; reg < set->Count; ++reg) {
        const int probe = Core::GetProbeRegIndex(reg);
        int status = DATA_INVALID;
        U64 value = 0;
        if (haveCache && probe >= 0 && U32(probe) < RegCache_GetCount(cache)) {
            const U32 index = U32(probe);
            const U64 *values = nullptr;
            const U8 *statuses = nullptr;
            status = RegCache_ReadRegs(cache, 1, &index, &values, &statuses);
            if (values)
                value = values[0];
        }
        StoreValue(set, reg, 0);
        if (status == DATA_VALID) {
            StoreValue(set, reg, value);
            set->Status[reg] = CORE_REG_STATUS_VALID;
        } else {
            set->Status[reg] = CORE_REG_STATUS_UNKNOWN;
        }
    }
    return TASK_REGS_READ_OK;
}

QStringList TaskActivation_GetRegisterNameList()
{
    QStringList names;
    const CORE_REG_SET *set = TaskRegs_GetSet();
    for (U32 reg = 0; set && reg < set->Count; ++reg) {
        const int probe = Core::GetProbeRegIndex(reg);
        const QStringList known = probe < 0 ? QStringList() : CRegisterWindow::GetRegisterNames(U32(probe));
        names.append(known.value(0));
    }
    return names;
}

int TaskActivation_ReadTaskRegsFromPlugin(U32 taskId, CORE_REG_SET *output)
{
    if (!output || !TaskRegs_GetSet() || !OSPluginHost_IsLoaded())
        return TASK_REGS_READ_FAILED;
    const QStringList names = TaskActivation_GetRegisterNameList();
    const int count = int(std::min<qsizetype>(names.size(), output->Count));
    Core::ClearRegSet(output);
    // The host owns the names' text for the duration of the calls.
    const QByteArray joined = names.mid(0, count).join(QLatin1Char(',')).toUtf8();
    int result =
        OSPluginHost_GetTaskRegsV2(taskId, output->Values, output->Status, joined.constData(), count);
    if (result != 0)
        result = OSPluginHost_GetTaskRegs(taskId, output->Values, output->Status, joined.constData(), count);
    return result == 0 ? TASK_REGS_READ_OK : TASK_REGS_READ_FAILED;
}

int TaskActivation_ReadTaskRegsFromScript(int row, CORE_REG_SET *output)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    if (!output || !window || !scripts->IsLoaded(JS_SCRIPT_OS))
        return TASK_REGS_READ_FAILED;
    ESCompletion completion;
    const int result = scripts->CallEntry(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK,
                                          {ESValue::Number(double(row))}, &completion);
    if (result < 0)
        return result;
    Core::ClearRegSet(output);
    const QList<U64> values = window->GetTaskRegisters();
    // Values past the set's registers have no register to go to.
    const U32 count = std::min<U32>(U32(values.size()), output->Count);
    for (U32 reg = 0; reg < count; ++reg) {
        StoreValue(output, reg, values[reg]);
        output->Status[reg] = CORE_REG_STATUS_VALID;
    }
    return TASK_REGS_READ_OK;
}

namespace {

// How long a step waits for the device to read the CPU's PC and SP back.
constexpr int kCpuStateWaitMs = 5000;

int RestoreCpuContext(DEVICE_JOB_TICKET *readBack)
{
    CDevice *device = CDevice::GetExisting();
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    if (device && device->IsConnected()) {
        TaskRegs_Deactivate();
        MarkRow(window ? window->GetRunningRow() : -1);
        CCallStack *stack = CCallStack::GetInstance();
        stack->SwitchContext(nullptr);
        CCallFrame top;
        if (stack->GetFrame(0, &top))
            AnnounceTopFrame(top);
        // Unknown PC and SP: the device reads both from the target again.
        if (device->SetExecStateAsync(0, FRAME_VALUE_INVALID, 0, FRAME_VALUE_INVALID, readBack) != 0)
            return TASK_ACTIVATION_REFUSED;
        return TASK_ACTIVATION_CPU_SHOWN;
    }
    // No connection (a debug snapshot): the cached CPU registers are all there is.
    if (TaskActivation_LoadCpuRegisterSet() != TASK_REGS_READ_OK)
        return TASK_ACTIVATION_REFUSED;
    TaskRegs_Deactivate();
    MarkRow(window ? window->GetRunningRow() : -1);
    ShowFrameOf(*TaskRegs_GetSet());
    return TASK_ACTIVATION_CPU_SHOWN;
}

} // namespace

int TaskActivation_RestoreCpuContext()
{
    return RestoreCpuContext(nullptr);
}

int TaskActivation_EndBeforeRunControl()
{
    if (!TaskRegs_IsTaskActive())
        return TASK_ACTIVATION_CPU_SHOWN;
    CDevice *device = CDevice::GetExisting();
    DEVICE_JOB_TICKET readBack;
    const int result = RestoreCpuContext(&readBack);
    if (result != TASK_ACTIVATION_CPU_SHOWN || !device || !device->IsConnected())
        return result;
    // The job queue runs in order, but the step's own choices (which window steps, from which
    // PC) are made here from the device's execution state: it must be the CPU's first.
    const I64 waited = device->WaitForJob(readBack, false, kCpuStateWaitMs);
    if (waited == JOB_WAIT_TIMEOUT || waited == JOB_WAIT_NO_RESULT) {
        LOG_Warning(QStringLiteral("step refused: the CPU's registers were not read back in time"));
        return TASK_ACTIVATION_REFUSED;
    }
    return TASK_ACTIVATION_CPU_SHOWN;
}

int TaskActivation_ActivateTask(int row)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    if (!window)
        return TASK_ACTIVATION_REFUSED;
    if (row < 0)
        row = window->GetRunningRow();
    // The running task's registers are the CPU's. A row the plug-in gave no handle is not
    // the running one: it goes on, and without registers it is refused.
    if (row < 0 || row == window->GetRunningRow() ||
        (window->HasTaskHandle(row) && window->GetTaskHandle(row) == TASK_HANDLE_RUNNING))
        return TaskActivation_RestoreCpuContext();

    const TASK_INFO task = window->GetTask(row);
    CORE_REG_SET *shown = TaskRegs_GetSet();
    if (!shown) {
        LOG_Warning(QStringLiteral("task \"%1\" not activated: no core support plug-in").arg(task.Name));
        return TASK_ACTIVATION_REFUSED;
    }
    CScratchRegSet read(*shown);
    if (TaskActivation_ReadTaskRegsFromScript(row, &read.Set) < 0 &&
        TaskActivation_ReadTaskRegsFromPlugin(task.Id, &read.Set) != TASK_REGS_READ_OK) {
        LOG_Warning(
            QStringLiteral("task \"%1\" not activated: the OS plug-in gave no registers").arg(task.Name));
        return TASK_ACTIVATION_REFUSED;
    }
    // A task without registers would show PC 0 as where it stands, one without a PC the CPU's.
    const U32 pcIndex = Core::GetStaticInfo().PCRegIndex;
    if (!TaskRegs_HasValidRegister(read.Set) || pcIndex >= read.Set.Count ||
        read.Set.Status[pcIndex] != CORE_REG_STATUS_VALID) {
        LOG_Warning(QStringLiteral("task \"%1\" not activated: the OS plug-in gave no valid register")
                        .arg(task.Name));
        return TASK_ACTIVATION_REFUSED;
    }
    if (IsConnectedAndRunning())
        return TASK_ACTIVATION_TARGET_RUNNING;
    read.CopyTo(shown);
    TaskRegs_SetActiveTaskId(task.Id);
    MarkRow(row);
    ShowFrameOf(*shown);
    return TASK_ACTIVATION_TASK_SHOWN;
}
