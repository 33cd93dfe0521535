// The Target.* commands that set the target up rather than move data: byte order, power,
// chip erase, the user's memory map, and the address of a memory-mapped register by name.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionVars.h"
#include "mainwindow/commands/CommandErrors.h"
#include "program/memmap/MemoryMap.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterWindow.h"
#include "views/memory/MemoryUsageWindow.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// The device's byte-order setting: 1 big-endian, 0 little-endian.
enum TARGET_BYTE_ORDERS : U64
{
    BYTE_ORDER_LITTLE = 0,
    BYTE_ORDER_BIG = 1,
};

// A user region spans at most this many bytes (the memory map keeps 32-bit segments).
constexpr U64 kMaxSegmentBytes = 0xFFFFFFFFull;

QString ArgAt(const QStringList &arguments, int index)
{
    return arguments.value(index).trimmed();
}

// A number with its base from its prefix, as an unsigned 64-bit value.
bool ParseUnsigned(const QString &text, U64 *value)
{
    I64 parsed = 0;
    if (!Util::ParseI64BaseFromPrefix(text, &parsed) || parsed < 0)
        return false;
    *value = U64(parsed);
    return true;
}

// The user regions sorted again and the map recomputed, as after any change of the list.
void RecomputeMemoryMap()
{
    MemMap_SortList(MEMMAP_LIST_USER, MEMMAP_ORDER_START);
    MemMap_ComputeNestingLevels();
    MemMap_ComputeDisplayAddrs();
    MemMap_RenumberRegions();
    MemMap_UpdateExtents();
}

// The memory-usage window, when there is one, shows the changed user regions.
void UpdateMemoryUsageWindow()
{
    if (CMemoryUsageWindow *window = CMemoryUsageWindow::FindInstance())
        window->Update();
}

} // namespace

void CMainWindow::OnActionTargetSetEndianessTriggered()
{
    const int id = ACTION_ID_TARGET_SET_ENDIANESS;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(id), 0);
    bool ok = false;
    const uint bigEndian = text.toUInt(&ok, 10);
    CDevice *device = CDevice::GetExisting();
    if (!ok) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
        return;
    }
    if (!device ||
        device->SetConfigParamAsync(DEV_CONFIG_ENDIAN, bigEndian ? BYTE_ORDER_BIG : BYTE_ORDER_LITTLE) != 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
        return;
    }
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetPowerTriggered()
{
    const int id = ACTION_ID_TARGET_POWER_ON;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(id), 0);
    bool ok = false;
    const bool on = Util::ParseBool(text, &ok);
    if (!ok) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
        return;
    }
    // Set here and announced as an edit of the variable, so that whoever follows it sees the
    // change at once.
    SetSessionVar(VAR_TARGET_POWER_ON, on ? 1 : 0);
    emit SysVarEdited(VAR_TARGET_POWER_ON, on ? 1 : 0);
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetEraseChipTriggered()
{
    const int id = ACTION_ID_TARGET_ERASE_CHIP;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    CDevice *device = CDevice::GetExisting();
    DEVICE_JOB job{};
    job.JobType = JT_ERASE_CHIP;
    // The outcome arrives as the device's erase-chip done or failed event.
    if (!device || device->PostJob(&job, JOB_QUEUE_AUTO) != 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, QStringLiteral("Target.EraseChip"));
        return;
    }
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetLoadMemoryMapTriggered()
{
    const int id = ACTION_ID_TARGET_LOAD_MEMORY_MAP;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString path =
        CFileFinder::GetInstance()->ResolvePath(CFileFinder::ExpandPath(ArgAt(ACTION_GetArgs(id), 0)), false);
    if (!QFileInfo(path).isFile()) {
        CommandError_Set(id, MSG_FILE_NOT_FOUND, path);
        return;
    }
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    // The memory map reads its file by the system's own name for the path.
    if (MemMap_LoadFile(QFile::encodeName(path).constData()) < 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, path);
        UpdateMemoryUsageWindow();
        return;
    }
    UpdateMemoryUsageWindow();
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetAddMemorySegmentTriggered()
{
    const int id = ACTION_ID_TARGET_ADD_MEMORY_SEGMENT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString name = ArgAt(arguments, 0);
    const QString startText = ArgAt(arguments, 1);
    const QString sizeText = ArgAt(arguments, 2);
    U64 start = 0;
    U64 size = 0;
    if (!ParseUnsigned(startText, &start)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, startText);
        return;
    }
    if (!ParseUnsigned(sizeText, &size) || size == 0 || size > kMaxSegmentBytes || start + size < start) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, sizeText);
        return;
    }
    MEMMAP_REGION region{};
    region.Start = start;
    region.Size = size;
    region.Kind = MEMMAP_KIND_USER;
    const QByteArray nameText = name.toUtf8();
    if (MemMap_AddRegion(&region, name.isEmpty() ? nullptr : nameText.constData()) == 0)
        RecomputeMemoryMap();
    UpdateMemoryUsageWindow();
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionRegisterGetAddrTriggered()
{
    const int id = ACTION_ID_REGISTER_ADDR;
    ACTION_SetError(id, QString());
    ACTION_SetResult(id, -1);
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    // A name without an address (no such register, or a CPU register) answers -1 without an error.
    // The first register window knows the project's peripherals; without one, only the core's.
    const CRegisterWindow *window = CRegisterWindow::GetFirst();
    std::optional<CCoreRegisterDescriptions> core;
    const CRegisterDescriptions *model = window ? window->GetRegistersModel() : (core.emplace(), core->Get());
    const REGISTER_NODE *node = model->FindRegisterByName(ArgAt(ACTION_GetArgs(id), 0), 0);
    bool valid = false;
    const U64 address = node ? model->GetNodeAddress(node, &valid) : 0;
    if (node && valid && node->CpuIndex == REGISTER_NO_CPU_INDEX)
        ACTION_SetResult(id, I64(address));
}
