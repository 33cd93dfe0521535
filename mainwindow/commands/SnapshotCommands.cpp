// The Snapshot.* commands. Registers are named as the first register window names them: a CPU
// register by its CPU index, a memory-mapped register, peripheral or cluster by the memory it
// occupies. Values stand in the snapshot in the target's byte order, registers of the core as
// little-endian numbers. A failed lookup never writes to the target.

#include "mainwindow/commands/SnapshotCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "foundation/AddrRange.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageIds.h"
#include "foundation/VFile.h"
#include "io/SnapshotTargetData.h"
#include "io/snapshot/SnapshotFile.h"
#include "io/snapshot/SnapshotHost.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterServices.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QtEndian>

namespace {

enum SNAPSHOT_ACTION_IDS : int
{
    ID_SAVE_REG = 65,
    ID_SAVE_U32 = 66,
    ID_LOAD_REG = 67,
    ID_LOAD_U32 = 68,
    ID_READ_REG = 69,
    ID_READ_U32 = 70,
    ID_LOAD_SNAPSHOT = 57,
    ID_SAVE_SNAPSHOT = 58,
};

// Results of the snapshot file commands.
enum SNAPSHOT_COMMAND_RESULTS : I64
{
    SNAPSHOT_COMMAND_DONE = 1,
    SNAPSHOT_COMMAND_CANCELED = 2,
};

constexpr int BYTE_ORDER_BIG = 1; // the device's data byte order
constexpr U64 U32_BYTES = 4;
constexpr int MAX_RESULT_BYTES = 8;
constexpr I64 NO_CPU_REGISTER = -1;

CDevice *Device()
{
    return CDevice::GetExisting();
}

bool IsTargetBigEndian()
{
    CDevice *device = Device();
    return device && device->GetDataEndian() == BYTE_ORDER_BIG;
}

U32 MemFlags()
{
    CDevice *device = Device();
    return device ? device->GetDefaultMemAccessFlags() : 0;
}

// The CPU register index of a name (exact case); NO_CPU_REGISTER for any other register and for a
// register without CPU index.
const CRegistersDataModel *FirstWindowModel()
{
    const CRegisterWindow *window = CRegisterWindow::GetFirst();
    return window ? window->GetRegistersModel() : nullptr;
}

// The memory a memory-mapped register, peripheral or cluster of the first register window
// occupies; empty for any other name.
QAddrRanges MemRangesOf(const QString &name)
{
    const CRegistersDataModel *model = FirstWindowModel();
    return model ? RegisterServices_GetRegisterMemRanges(model, name) : QAddrRanges();
}

I64 CpuIndexOf(const QString &name)
{
    const CRegistersDataModel *model = FirstWindowModel();
    const REGISTER_NODE *node = model ? model->FindRegisterByName(name, Qt::CaseSensitive) : nullptr;
    if (!node || node->Kind != RN_REGISTER || node->CpuIndex == REGISTER_NO_CPU_INDEX ||
        !model->IsCpuIndexRegister(node))
        return NO_CPU_REGISTER;
    return I64(node->CpuIndex);
}

U64 CoreRegisterBytes()
{
    return Core::IsInitialized() ? U64(Core::GetStaticInfo().RegSize) : U64(U32_BYTES);
}

// `bytes` (at most 8) as a number: little-endian, or in the target's byte order.
U64 NumberOf(const QByteArray &bytes, bool targetOrder)
{
    const int count = int(qMin<qsizetype>(bytes.size(), MAX_RESULT_BYTES));
    U64 value = 0;
    const bool big = targetOrder && IsTargetBigEndian();
    for (int i = 0; i < count; ++i) {
        const U8 byte = U8(bytes.at(big ? i : count - 1 - i));
        value = (value << 8) | byte;
    }
    return value;
}

void NotFound(int id, const QString &text)
{
    // The snapshot dialog, which lists such warnings, comes with the snapshot files.
    ACTION_SetError(id, text);
}

struct REGISTER_DATA
{
    I64 CpuIndex = NO_CPU_REGISTER;
    QAddrRanges Ranges;
    QList<QByteArray> Bytes; // per range, or the register's
};

bool ReadRegFromSnapshot(int id, REGISTER_DATA *data)
{
    const QString name = ACTION_GetArgs(id).value(0).trimmed();
    data->CpuIndex = CpuIndexOf(name);
    data->Ranges = MemRangesOf(name);
    bool found = data->CpuIndex != NO_CPU_REGISTER || !data->Ranges.isEmpty();
    if (data->CpuIndex != NO_CPU_REGISTER && data->Ranges.isEmpty()) {
        QByteArray bytes;
        found =
            Snapshot_FindTargetData({TARGET_DATA_REGISTER, U64(data->CpuIndex), CoreRegisterBytes()}, &bytes);
        data->Bytes.append(bytes);
    } else {
        for (const CAddrRange &range : data->Ranges) {
            QByteArray bytes;
            found = found && Snapshot_FindTargetData({TARGET_DATA_MEMORY, range.start, range.size}, &bytes);
            data->Bytes.append(bytes);
        }
    }
    if (!found)
        NotFound(id, QStringLiteral("snapshot does not contain data for register ") + name);
    return found;
}

bool ReadU32FromSnapshot(int id, U64 *address, U32 *value)
{
    const QString typed = ACTION_GetArgs(id).value(0);
    if (!SnapshotHost_ParseHex(typed, address)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER);
        return false;
    }
    QByteArray bytes;
    if (!Snapshot_FindTargetData({TARGET_DATA_U32, *address, U32_BYTES}, &bytes)) {
        NotFound(id, QStringLiteral("snapshot does not contain 32 bit integer value @ ") + typed.trimmed());
        return false;
    }
    *value = U32(NumberOf(bytes, true));
    return true;
}

bool BeginCall(int id)
{
    ACTION_SetError(id, QString());
    return ACTION_CheckArgCount(id, ACTION_ALL_ARGS);
}

bool ReadRegisterBytes(U64 index, U64 size, QByteArray *bytes)
{
    const int probeIndex = Core::GetProbeRegIndex(U32(index));
    U64 value = 0;
    if (probeIndex < 0 || size > sizeof(value) ||
        CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), &value) != 0)
        return false;
    bytes->resize(qsizetype(size));
    for (U64 i = 0; i < size; ++i)
        (*bytes)[qsizetype(i)] = char(value >> (8 * i));
    return true;
}

bool ReadMemoryBytes(U64 address, U64 size, QByteArray *bytes)
{
    if (size == 0 || size > CDeviceDataManager::MAX_ASYNC_READ_LENGTH)
        return false;
    bytes->resize(qsizetype(size));
    const int read = CDeviceDataManager::GetInstance()->ReadMem(address, nullptr, U32(size), 0, 0, MemFlags(),
                                                                reinterpret_cast<U8 *>(bytes->data()));
    return read == int(size);
}

} // namespace

// Runs the snapshot dialog through its registered hook; false when there is none or it was
// not accepted with a path.
bool RunSnapshotDialog(SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags)
{
    const SNAPSHOT_DIALOG_HOOKS &hooks = SnapshotHost_GetDialogHooks();
    return hooks.Run && hooks.Run(mode, path, flags) && !path->isEmpty();
}

// Reports a failed engine call with the engine's own text.
// The engine's error text for the command. When the engine was handed another name for the
// user's file (a private copy, an open descriptor's name), the text names the user's file.
void ReportEngineError(int id, const QString &enginePath = QString(), const QString &userPath = QString())
{
    QString text = QString::fromUtf8(Snapshot_GetErrorText());
    if (!enginePath.isEmpty() && !userPath.isEmpty())
        text.replace(enginePath, userPath);
    ACTION_SetError(id, text);
}

// The path as UTF-8 for the engine, whole: a cut path would name another file.
QByteArray EnginePath(const QString &path)
{
    return path.toUtf8();
}

int SnapshotCommands_Capture()
{
    SNAPSHOT_TARGET_READER reader;
    reader.ReadRegister = ReadRegisterBytes;
    reader.ReadMemory = ReadMemoryBytes;
    return Snapshot_CaptureTargetData(reader);
}

namespace {

// After a load the code analysis takes in the loaded image and the windows hear of the load: with
// a connection at the next execution-state report (the target is read again then), without one
// at once, since no report will come.
void AfterSnapshotLoad()
{
    CMainWindow *window = CMainWindow::GetInstance();
    if (!window)
        return;
    window->OnSnapshotTargetStateLoaded();
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        window->AnnounceSnapshotLoaded();
}

} // namespace

void SnapshotCommands_InstallEngine()
{
    SnapshotHost_SetAfterLoad(AfterSnapshotLoad);
    SNAPSHOT_CALLBACKS callbacks;
    SnapshotHost_FillCallbacks(&callbacks);
    Snapshot_SetCallbacks(&callbacks);
    Snapshot_SetProgramVersion(U32(App::VERSION_MAJOR) * 10000 + U32(App::VERSION_MINOR) * 100 +
                               U32(App::VERSION_REVISION));
}

void SnapshotCommands_RemoveEngine()
{
    SnapshotHost_SetAfterLoad(nullptr);
    Snapshot_SetCallbacks(nullptr);
}

void CMainWindow::OnActionDebugLoadSnapshotTriggered()
{
    const int id = ID_LOAD_SNAPSHOT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const QString argument = ACTION_GetArgs(id).value(0).trimmed();
    QString path = argument.isEmpty() ? QString() : CFileFinder::GetInstance()->ResolvePath(argument, false);
    if (path.isEmpty()) {
        U32 unusedFlags = 0;
        if (!RunSnapshotDialog(SNAPSHOT_DIALOG_LOAD, &path, &unusedFlags)) {
            ACTION_MarkCanceled(id);
            return;
        }
        ACTION_SetArgs(id, path);
    }
    // A restricted script's snapshot is read from the file the gateway opened inside the
    // project's folder (its descriptor's name), never from another reading of the argument.
    CGatewayFd opened;
    QString userPath = path;
    if (!argument.isEmpty() && RestrictedMode_IsRestrictedCall()) {
        const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideRead(id, argument);
        if (!decision.Refusal.isEmpty()) {
            ACTION_SetError(id, decision.Refusal, argument);
            return;
        }
        QString reason;
        opened = RestrictedMode_OpenDecided(id, decision, GATEWAY_READ, &reason);
        if (!opened.IsOpen()) {
            ACTION_SetError(id, reason, argument);
            return;
        }
        userPath = decision.Path;
        path = FileGateway_DescriptorPath(opened.Get());
    }
    if (!VFile::FileExists(path)) {
        CommandError_Set(id, MSG_FILE_NOT_FOUND);
        return;
    }
    ACTION_SetResult(id, SNAPSHOT_COMMAND_DONE);
    // A project's script that opened its program and now restores a snapshot: the windows hear of
    // the program first. What they do for a new program (the sampling set-up made again, counters
    // of another program dropped) would otherwise drop the restored data after the script.
    if (m_InOnProjectLoad && m_ProgramOpenDeferred) {
        m_ProgramOpenDeferred = false;
        m_ProgramAnnouncedInLoad = true;
        emit ProgramFileOpened(CProject::GetInstance()->GetProgramFilePath());
    }
    Snapshot_SetNextOperationName(EnginePath(userPath).constData());
    if (Snapshot_Load(EnginePath(path).constData()) != SNAPSHOT_OK)
        ReportEngineError(id, path, userPath);
}

void CMainWindow::OnActionDebugSaveSnapshotTriggered()
{
    const int id = ID_SAVE_SNAPSHOT;
    ACTION_SetError(id, QString());
    const QStringList args = ACTION_GetArgs(id);
    bool flagsOk = false;
    U32 flags = args.value(1).trimmed().toUInt(&flagsOk, 0);
    if (!flagsOk)
        flags = 0;
    // A path given to the command is decided as every written file is (relative to the project's
    // folder, and inside it for a restricted project); one the user picks in the dialog is theirs.
    const QString argument = args.value(0).trimmed();
    QString path;
    RESTRICTED_WRITE_PATH decision;
    if (!argument.isEmpty()) {
        decision = RestrictedMode_DecideWrite(id, argument);
        if (!decision.Refusal.isEmpty()) {
            ACTION_SetResult(id, SNAPSHOT_COMMAND_CANCELED);
            ACTION_SetError(id, decision.Refusal, argument);
            return;
        }
        path = decision.Path;
    }
    if (path.isEmpty()) {
        if (!RunSnapshotDialog(SNAPSHOT_DIALOG_SAVE, &path, &flags)) {
            ACTION_SetResult(id, SNAPSHOT_COMMAND_CANCELED);
            ACTION_MarkCanceled(id);
            return;
        }
    }
    if (!VFile::IsValidPath(path)) {
        ACTION_SetResult(id, SNAPSHOT_COMMAND_CANCELED);
        CommandError_Set(id, MSG_INVALID_FILENAME);
        return;
    }
    ACTION_SetArgs(id, path, QString::number(flags));
    ACTION_SetResult(id, SNAPSHOT_COMMAND_DONE);
    // A restricted script's snapshot is written privately and placed in the project's folder
    // through the gateway: a link or a second hard link there is replaced, never written through.
    decision.Path = path;
    CRestrictedStagedWrite staged(decision);
    const QString writerPath = staged.WriterPath();
    if (writerPath.isEmpty()) {
        ACTION_SetResult(id, SNAPSHOT_COMMAND_CANCELED);
        CommandError_Set(id, MSG_INVALID_FILENAME);
        return;
    }
    Snapshot_SetNextOperationName(EnginePath(path).constData());
    if (Snapshot_Save(EnginePath(writerPath).constData(), flags) != SNAPSHOT_OK) {
        ReportEngineError(id, writerPath, path);
        return;
    }
    QString reason;
    if (!staged.Commit(id, &reason)) {
        ACTION_SetResult(id, SNAPSHOT_COMMAND_CANCELED);
        ACTION_SetError(id, reason, argument);
    }
}

void CMainWindow::OnActionSnapshotSaveRegTriggered()
{
    if (!BeginCall(ID_SAVE_REG))
        return;
    const QString name = ACTION_GetArgs(ID_SAVE_REG).value(0).trimmed();
    bool added = false;
    const I64 cpuIndex = CpuIndexOf(name);
    if (cpuIndex != NO_CPU_REGISTER) {
        Snapshot_AddTargetDataItem({TARGET_DATA_REGISTER, U64(cpuIndex), CoreRegisterBytes()}, QByteArray());
        added = true;
    }
    QAddrRanges ranges = MemRangesOf(name);
    Util::MergeAddrRanges(ranges, 0);
    for (const CAddrRange &range : ranges) {
        Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, range.start, range.size}, QByteArray());
        added = true;
    }
    if (!added)
        CommandError_Set(ID_SAVE_REG, MSG_INVALID_PARAMETER);
}

void CMainWindow::OnActionSnapshotSaveU32Triggered()
{
    if (!BeginCall(ID_SAVE_U32))
        return;
    const QStringList args = ACTION_GetArgs(ID_SAVE_U32);
    U64 address = 0;
    U64 value = 0;
    if (!SnapshotHost_ParseHex(args.value(0), &address) || !SnapshotHost_ParseHex(args.value(1), &value)) {
        CommandError_Set(ID_SAVE_U32, MSG_INVALID_PARAMETER);
        return;
    }
    QByteArray bytes(int(U32_BYTES), 0);
    if (IsTargetBigEndian())
        qToBigEndian(U32(value), bytes.data());
    else
        qToLittleEndian(U32(value), bytes.data());
    Snapshot_AddTargetDataItem({TARGET_DATA_U32, address, U32_BYTES}, bytes);
}

void CMainWindow::OnActionSnapshotReadRegTriggered()
{
    REGISTER_DATA data;
    if (!BeginCall(ID_READ_REG) || !ReadRegFromSnapshot(ID_READ_REG, &data))
        return;
    // Memory holds its values in the target's byte order, the core's registers as numbers.
    ACTION_SetResult(ID_READ_REG, I64(NumberOf(data.Bytes.value(0), !data.Ranges.isEmpty())));
}

void CMainWindow::OnActionSnapshotReadU32Triggered()
{
    U64 address = 0;
    U32 value = 0;
    if (!BeginCall(ID_READ_U32) || !ReadU32FromSnapshot(ID_READ_U32, &address, &value))
        return;
    ACTION_SetResult(ID_READ_U32, I64(value));
}

void CMainWindow::OnActionSnapshotLoadRegTriggered()
{
    REGISTER_DATA data;
    if (!BeginCall(ID_LOAD_REG) || !ReadRegFromSnapshot(ID_LOAD_REG, &data))
        return;
    CDeviceDataManager *manager = CDeviceDataManager::GetInstance();
    if (data.Ranges.isEmpty()) {
        const int probeIndex = Core::GetProbeRegIndex(U32(data.CpuIndex));
        if (probeIndex < 0) {
            CommandError_Set(ID_LOAD_REG, MSG_INVALID_PARAMETER);
            return;
        }
        manager->WriteReg(U32(probeIndex), NumberOf(data.Bytes.value(0), false));
        return;
    }
    for (qsizetype i = 0; i < data.Ranges.size(); ++i) {
        const QByteArray &bytes = data.Bytes.at(i);
        manager->WriteMem(data.Ranges.at(i).start, U32(bytes.size()),
                          reinterpret_cast<const U8 *>(bytes.constData()), 0, 0, MemFlags(), nullptr);
    }
}

void CMainWindow::OnActionSnapshotLoadU32Triggered()
{
    U64 address = 0;
    U32 value = 0;
    if (!BeginCall(ID_LOAD_U32) || !ReadU32FromSnapshot(ID_LOAD_U32, &address, &value))
        return;
    U8 bytes[U32_BYTES];
    if (IsTargetBigEndian())
        qToBigEndian(value, bytes);
    else
        qToLittleEndian(value, bytes);
    CDeviceDataManager::GetInstance()->WriteMem(address, U32(U32_BYTES), bytes, 0, 0, MemFlags(), nullptr);
}
