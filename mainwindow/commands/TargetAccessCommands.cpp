// The Target.* commands that read and write the target directly. Every access goes through the
// device data manager: it answers from the target caches or reads at once under the device's
// global lock, and writes become device jobs (into the caches while not connected). A refused or
// failed command leaves the target, the caches and any file untouched and says why.

#include "mainwindow/commands/TargetAccessCommands.h"
#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "device/halt/HaltQuery.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionVars.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/data/RegisterNames.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Access widths Target.SetAccessWidth takes (VAR_ACCESS_WIDTH).
enum ACCESS_WIDTHS : int
{
    ACCESS_WIDTH_ANY = 0,
    ACCESS_WIDTH_BYTE = 1,
    ACCESS_WIDTH_HALF_WORD = 2,
    ACCESS_WIDTH_WORD = 4,
};

QString ArgAt(const QStringList &arguments, int index)
{
    return arguments.value(index).trimmed();
}

CDevice *Device()
{
    return CDevice::GetExisting();
}

bool IsConnected()
{
    CDevice *device = Device();
    return device && device->IsConnected();
}

// The target state as the device sees it now, asked under the global lock so that the
// question never interleaves with a pass of the device thread.
bool IsTargetHalted()
{
    CDevice *device = Device();
    if (!device)
        return false;
    return Device_IsTargetHaltedNoWait(*device);
}

bool IsClosing()
{
    CMainWindow *window = CMainWindow::GetInstance();
    return window && window->IsClosing();
}

U32 DefaultFlags()
{
    CDevice *device = Device();
    return device ? device->GetDefaultMemAccessFlags() : 0;
}

// An address text: hexadecimal, with an optional "0x" and size-unit suffix.
bool ParseAddress(const QString &text, U64 *address)
{
    bool ok = false;
    const U64 value = U64(Util::ParseInteger(text, 16, &ok));
    if (ok)
        *address = value;
    return ok && !text.isEmpty();
}

// A number with its base from its prefix, as 64 bits (a negative number as its bit pattern).
bool ParseByPrefix(const QString &text, U64 *value)
{
    I64 parsed = 0;
    if (!Util::ParseI64BaseFromPrefix(text, &parsed)) {
        bool ok = false;
        // Unsigned 64-bit values above the signed range ("0xFFFFFFFFFFFFFFFF").
        const qulonglong unsignedValue = text.trimmed().toULongLong(&ok, 0);
        if (!ok)
            return false;
        parsed = I64(unsignedValue);
    }
    *value = U64(parsed);
    return true;
}

// Whether a value fits `size` bytes, as an unsigned number or as a negative signed one.
bool FitsSize(U64 value, int size)
{
    if (size >= 8)
        return true;
    const int bits = size * 8;
    const U64 high = value >> bits;
    if (high == 0)
        return true;
    // A negative value: every bit from the sign bit of the width up is set.
    return (value >> (bits - 1)) == (~U64(0) >> (bits - 1));
}

// A block size: by prefix, not 0 and not beyond what one command moves.
bool ParseBlockSize(const QString &text, U64 *size)
{
    U64 value = 0;
    if (!ParseByPrefix(text, &value) || value == 0 || value > TARGET_ACCESS_MAX_BLOCK_BYTES)
        return false;
    *size = value;
    return true;
}

// The address and size of a block command; false, with the call's error set, when either
// does not parse or the size is refused.
bool ParseBlock(int id, const QString &addressText, const QString &sizeText, U64 *address, U64 *size)
{
    if (!ParseAddress(addressText, address)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, addressText);
        return false;
    }
    if (!ParseBlockSize(sizeText, size)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, sizeText);
        return false;
    }
    return true;
}

// The zone argument as the data manager takes it: null for the default zone.
const char *ZoneArg(const QByteArray &zone)
{
    return zone.isEmpty() ? nullptr : zone.constData();
}

// The register of the loaded core's register description by name or alias (any case);
// null when the core has no such CPU register.
const REGISTER_NODE *FindCpuRegister(const QString &name)
{
    const REGISTER_NODE *node = CRegistersDataModel::GetMainModel()->FindRegisterByName(name, 0);
    return node && node->CpuIndex != REGISTER_NO_CPU_INDEX ? node : nullptr;
}

int ProbeIndexOf(const REGISTER_NODE &node)
{
    return Core::GetProbeRegIndex(node.CpuIndex);
}

int ReadTargetReg(int probeIndex, U64 *value)
{
    if (!TargetAccess_CheckRegAccess())
        return TARGET_ACCESS_NOT_READY;
    if (probeIndex < 0)
        return TARGET_ACCESS_FAILED;
    return CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), value) == 0 ? TARGET_ACCESS_OK
                                                                                   : TARGET_ACCESS_FAILED;
}

int WriteTargetReg(int probeIndex, U64 value)
{
    if (!TargetAccess_CheckRegAccess())
        return TARGET_ACCESS_NOT_READY;
    if (probeIndex < 0)
        return TARGET_ACCESS_FAILED;
    CDeviceDataManager::GetInstance()->WriteReg(U32(probeIndex), value);
    return TARGET_ACCESS_OK;
}

// The running read of a command: true when the last argument at `quietIndex` asks for quiet.
bool IsQuiet(const QStringList &arguments, int quietIndex)
{
    const QString text = ArgAt(arguments, quietIndex);
    if (text.isEmpty())
        return false;
    bool ok = false;
    return Util::ParseBool(text, &ok) && ok;
}

// The start of a command that needs the target: its arguments when there are at least
// `minCount` (ACTION_ALL_ARGS: the prototype's count) and the device is connected; otherwise the
// call's error is set and false answered.
bool BeginConnectedCall(int id, int minCount, QStringList *arguments)
{
    ACTION_SetError(id, QString());
    if (minCount == ACTION_ALL_ARGS && !ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return false;
    *arguments = ACTION_GetArgs(id);
    if (arguments->size() < minCount) {
        CommandError_Set(id, MSG_WRONG_PARAM_COUNT);
        return false;
    }
    if (!IsConnected()) {
        CommandError_Set(id, MSG_NOT_CONNECTED);
        return false;
    }
    return true;
}

// Target.WriteU8 to Target.WriteU64.
void WriteValueCommand(int id, int size)
{
    QStringList arguments;
    if (!BeginConnectedCall(id, ACTION_ALL_ARGS, &arguments))
        return;
    const QString addressText = ArgAt(arguments, 0);
    const QString valueText = ArgAt(arguments, 1);
    U64 address = 0;
    if (!ParseAddress(addressText, &address)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, addressText);
        return;
    }
    U64 value = 0;
    // A value wider than the write would lose its high bits without a word.
    if (!ParseByPrefix(valueText, &value) || !FitsSize(value, size)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, valueText);
        return;
    }
    if (!TargetAccess_CheckMemAccess()) {
        CommandError_Set(id, MSG_PROGRAM_IS_RUNNING);
        return;
    }
    if (CDeviceDataManager::GetInstance()->WriteMemValue(
            address, U32(size), reinterpret_cast<const U8 *>(&value), DefaultFlags()) != 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, addressText);
        return;
    }
    ACTION_SetArgs(id, addressText, valueText);
    ACTION_SetResult(id, 0);
}

// Target.ReadU8 to Target.ReadU64: the value is the result.
void ReadValueCommand(int id, int size)
{
    ACTION_SetError(id, QString());
    const QStringList arguments = ACTION_GetArgs(id);
    const QString addressText = ArgAt(arguments, 0);
    const bool quiet = IsQuiet(arguments, 1);
    ACTION_SetArgs(id, addressText);
    U64 address = 0;
    if (!ParseAddress(addressText, &address)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, addressText);
        return;
    }
    U64 value = 0;
    if (TargetAccess_ReadMemValue(address, size, &value) < 0) {
        CommandError_Set(id, MSG_CANNOT_READ_TARGET_MEMORY, addressText);
        return;
    }
    ACTION_SetResult(id, I64(value));
    if (quiet)
        ACTION_MarkCanceled(id);
}

} // namespace

// ---- Guards and shared functions

bool TargetAccess_CheckMemAccess()
{
    CDevice *device = Device();
    if (IsClosing() || !device || !device->isRunning())
        return false;
    if (!device->IsConnected() || IsTargetHalted())
        return true;
    if (device->IsBgMemAccessAvailable())
        return true;
    LOG_Warning(QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                               "background memory access not supported"));
    return false;
}

bool TargetAccess_CheckRegAccess()
{
    CDevice *device = Device();
    if (IsClosing() || !device || !device->isRunning())
        return false;
    if (!device->IsConnected() || IsTargetHalted())
        return true;
    LOG_Warning(QStringLiteral("Invalid command usage: cannot access target register(s): target not halted"));
    return false;
}

int TargetAccess_GetRegByName(const QString &name, U64 *value)
{
    if (name.trimmed().isEmpty() || !value)
        return TARGET_ACCESS_FAILED;
    if (const REGISTER_NODE *node = FindCpuRegister(name.trimmed()))
        return ReadTargetReg(ProbeIndexOf(*node), value);
    // Not a CPU register of the core: a system register by name, when the core knows it.
    if (!TargetAccess_CheckRegAccess())
        return TARGET_ACCESS_NOT_READY;
    return CDeviceDataManager::GetInstance()->ReadSysReg(name.trimmed().toUtf8().constData(), value) == 0
               ? TARGET_ACCESS_OK
               : TARGET_ACCESS_FAILED;
}

int TargetAccess_SetRegByName(const QString &name, U64 value)
{
    if (name.trimmed().isEmpty())
        return TARGET_ACCESS_FAILED;
    if (const REGISTER_NODE *node = FindCpuRegister(name.trimmed())) {
        // A register takes 1, 2, 4 or 8 bytes, and only a value that fits them.
        const int bytes = int(Core::GetStaticInfo().RegSize);
        if ((bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) || !FitsSize(value, bytes))
            return TARGET_ACCESS_FAILED;
        return WriteTargetReg(ProbeIndexOf(*node), value);
    }
    if (!TargetAccess_CheckRegAccess())
        return TARGET_ACCESS_NOT_READY;
    CDevice *device = Device();
    if (!device || !device->IsConnected())
        return TARGET_ACCESS_FAILED;
    return device->WriteSysRegAsync(name.trimmed().toUtf8().constData(), value) == 0 ? TARGET_ACCESS_OK
                                                                                     : TARGET_ACCESS_FAILED;
}

int TargetAccess_ReadMemValue(U64 address, int size, U64 *value)
{
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return TARGET_ACCESS_FAILED;
    if (IsConnected() && !TargetAccess_CheckMemAccess())
        return TARGET_ACCESS_FAILED;
    U64 read = 0;
    if (CDeviceDataManager::GetInstance()->ReadMemValue(address, U32(size), DefaultFlags(),
                                                        reinterpret_cast<U8 *>(&read)) < 0)
        return TARGET_ACCESS_FAILED;
    *value = read;
    return size;
}

// ---- Registers

void CMainWindow::OnActionTargetSetRegTriggered()
{
    const int id = ACTION_ID_TARGET_SET_REG;
    QStringList arguments;
    if (!BeginConnectedCall(id, ACTION_ALL_ARGS, &arguments))
        return;
    if (!IsTargetHalted()) {
        CommandError_Set(id, MSG_PROGRAM_IS_RUNNING);
        return;
    }
    const QString name = ArgAt(arguments, 0);
    const QString valueText = ArgAt(arguments, 1);
    U64 value = 0;
    if (!ParseByPrefix(valueText, &value)) {
        CommandError_Set(id, MSG_NOT_A_NUMBER, valueText);
        return;
    }
    ACTION_SetArgs(id, name, valueText);
    ACTION_SetResult(id, 0);
    const int result = TargetAccess_SetRegByName(name, value);
    if (result == TARGET_ACCESS_NOT_READY)
        CommandError_Set(id, MSG_REGISTERS_NOT_READY, name);
    else if (result != TARGET_ACCESS_OK)
        CommandError_Set(id, MSG_INVALID_PARAMETER, name);
}

void CMainWindow::OnActionTargetGetRegTriggered()
{
    const int id = ACTION_ID_TARGET_GET_REG;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString name = ArgAt(ACTION_GetArgs(id), 0);
    ACTION_SetArgs(id, name);
    if (!IsConnected()) {
        CommandError_Set(id, MSG_NOT_CONNECTED);
        return;
    }
    if (!IsTargetHalted()) {
        CommandError_Set(id, MSG_PROGRAM_IS_RUNNING);
        return;
    }
    U64 value = 0;
    const int result = TargetAccess_GetRegByName(name, &value);
    if (result == TARGET_ACCESS_NOT_READY) {
        CommandError_Set(id, MSG_REGISTERS_NOT_READY, name);
        return;
    }
    if (result != TARGET_ACCESS_OK) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, name);
        return;
    }
    ACTION_SetResult(id, I64(value));
}

// ---- Values

void CMainWindow::OnActionTargetWriteU64Triggered()
{
    WriteValueCommand(ACTION_ID_TARGET_WRITE_U64, 8);
}

void CMainWindow::OnActionTargetWriteU32Triggered()
{
    WriteValueCommand(ACTION_ID_TARGET_WRITE_U32, 4);
}

void CMainWindow::OnActionTargetWriteU16Triggered()
{
    WriteValueCommand(ACTION_ID_TARGET_WRITE_U16, 2);
}

void CMainWindow::OnActionTargetWriteU8Triggered()
{
    WriteValueCommand(ACTION_ID_TARGET_WRITE_U8, 1);
}

void CMainWindow::OnActionTargetReadU64Triggered()
{
    ReadValueCommand(ACTION_ID_TARGET_READ_U64, 8);
}

void CMainWindow::OnActionTargetReadU32Triggered()
{
    ReadValueCommand(ACTION_ID_TARGET_READ_U32, 4);
}

void CMainWindow::OnActionTargetReadU16Triggered()
{
    ReadValueCommand(ACTION_ID_TARGET_READ_U16, 2);
}

void CMainWindow::OnActionTargetReadU8Triggered()
{
    ReadValueCommand(ACTION_ID_TARGET_READ_U8, 1);
}

// ---- Blocks

void CMainWindow::OnActionTargetReadMemoryTriggered()
{
    const int id = ACTION_ID_TARGET_READ_MEMORY;
    ACTION_SetError(id, QString());
    const QStringList arguments = ACTION_GetArgs(id);
    const QString addressText = ArgAt(arguments, 0);
    const QString sizeText = ArgAt(arguments, 1);
    const bool quiet = IsQuiet(arguments, 2);
    U64 address = 0;
    U64 size = 0;
    if (!ParseBlock(id, addressText, sizeText, &address, &size))
        return;
    if (IsConnected() && !TargetAccess_CheckMemAccess()) {
        CommandError_Set(id, MSG_CANNOT_READ_TARGET_MEMORY);
        return;
    }
    QByteArray bytes(qsizetype(size), '\0');
    const int read = CDeviceDataManager::GetInstance()->ReadMem(
        address, nullptr, U32(size), 0, 0, DefaultFlags(), reinterpret_cast<U8 *>(bytes.data()));
    if (read != int(size)) {
        CommandError_Set(id, MSG_CANNOT_READ_TARGET_MEMORY);
        return;
    }
    ACTION_SetResultBytes(id, bytes);
    ACTION_SetResult(id, I64(size));
    if (quiet)
        ACTION_MarkCanceled(id);
}

void CMainWindow::OnActionTargetFillMemoryTriggered()
{
    const int id = ACTION_ID_TARGET_FILL_MEMORY;
    QStringList arguments;
    if (!BeginConnectedCall(id, 3, &arguments))
        return;
    const QString addressText = ArgAt(arguments, 0);
    const QString sizeText = ArgAt(arguments, 1);
    const QString valueText = ArgAt(arguments, 2);
    const QByteArray zone = ArgAt(arguments, 3).toUtf8();
    U64 address = 0;
    U64 size = 0;
    U64 value = 0;
    if (!ParseBlock(id, addressText, sizeText, &address, &size))
        return;
    if (!ParseByPrefix(valueText, &value)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, valueText);
        return;
    }
    if (!TargetAccess_CheckMemAccess()) {
        CommandError_Set(id, MSG_PROGRAM_IS_RUNNING);
        return;
    }
    const QByteArray bytes(qsizetype(size), char(value & 0xFFu));
    CDeviceDataManager::GetInstance()->WriteMem(
        address, U32(size), reinterpret_cast<const U8 *>(bytes.constData()), 0,
        I8(SessionVar(VAR_ACCESS_WIDTH)), DefaultFlags(), ZoneArg(zone));
    ACTION_SetArgs(id, addressText, sizeText, valueText);
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetSaveMemoryTriggered()
{
    const int id = ACTION_ID_TARGET_SAVE_MEMORY;
    QStringList arguments;
    if (!BeginConnectedCall(id, 3, &arguments))
        return;
    const QString pathText = ArgAt(arguments, 0);
    const QString addressText = ArgAt(arguments, 1);
    const QString sizeText = ArgAt(arguments, 2);
    const QByteArray zone = ArgAt(arguments, 3).toUtf8();
    // The file written is the one decided on, never another reading of the argument.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, pathText);
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(id, decision.Refusal, pathText);
        return;
    }
    const QString path = decision.Path;
    // The path stays whole: one that the system cannot take is refused, never shortened.
    if (path.isEmpty() || !VFile::IsValidPath(path) ||
        QFile::encodeName(path).size() > qsizetype(TARGET_ACCESS_MAX_PATH_BYTES) || QFileInfo(path).isDir()) {
        CommandError_Set(id, MSG_INVALID_FILENAME, pathText);
        return;
    }
    U64 address = 0;
    U64 size = 0;
    if (!ParseBlock(id, addressText, sizeText, &address, &size))
        return;
    if (!TargetAccess_CheckMemAccess()) {
        CommandError_Set(id, MSG_CANNOT_READ_TARGET_MEMORY);
        return;
    }
    // Read first: nothing touches the file unless every byte arrived.
    QByteArray bytes(qsizetype(size), '\0');
    std::vector<U8> status(size, 1);
    const int read =
        CDeviceDataManager::GetInstance()->ReadMem(address, ZoneArg(zone), U32(size), 0, 0, DefaultFlags(),
                                                   reinterpret_cast<U8 *>(bytes.data()), status.data());
    if (read != int(size)) {
        CommandError_Set(id, MSG_CANNOT_READ_TARGET_MEMORY);
        return;
    }
    // A temporary file beside the target replaces it only once it is wholly written; both are
    // opened through the file gateway, confined for a restricted script.
    QString reason;
    if (!RestrictedMode_SaveDecided(id, decision, bytes, &reason)) {
        if (decision.Confined)
            ACTION_SetError(id, reason, pathText);
        else
            CommandError_Set(id, MSG_CANNOT_OPEN_FILE, pathText);
        return;
    }
    ACTION_SetArgs(id, pathText, addressText, sizeText);
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionTargetLoadMemoryTriggered()
{
    const int id = ACTION_ID_TARGET_LOAD_MEMORY;
    QStringList arguments;
    if (!BeginConnectedCall(id, 2, &arguments))
        return;
    const QString pathText = ArgAt(arguments, 0);
    const QString addressText = ArgAt(arguments, 1);
    const QString zone = ArgAt(arguments, 2);
    // A restricted script reads only inside its project's folder, and the bytes come from the
    // file the gateway opened, never from another reading of the name.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideRead(id, pathText);
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(id, decision.Refusal, pathText);
        return;
    }
    const QString path = decision.Path;
    if (path.isEmpty() || QFile::encodeName(path).size() > qsizetype(TARGET_ACCESS_MAX_PATH_BYTES)) {
        CommandError_Set(id, MSG_FILE_NOT_FOUND, path);
        return;
    }
    QString reason;
    const CGatewayFd file = RestrictedMode_OpenDecided(id, decision, GATEWAY_READ, &reason);
    if (!file.IsOpen()) {
        if (decision.Confined)
            ACTION_SetError(id, reason, pathText);
        else
            CommandError_Set(id, MSG_FILE_NOT_FOUND, path);
        return;
    }
    U64 address = 0;
    if (!ParseAddress(addressText, &address)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, addressText);
        return;
    }
    if (!TargetAccess_CheckMemAccess()) {
        CommandError_Set(id, MSG_PROGRAM_IS_RUNNING);
        return;
    }
    // A raw binary goes to the address; HEX, S-record and ELF files carry their own.
    SetBinaryLoadAddress(address);
    // The download reads the file by this name: it is handed the open descriptor instead.
    const CGatewayOpenedFile opened(path, file.Get());
    DownloadFile(path, zone, DM_DATA);
    ACTION_SetArgs(id, path, addressText);
    ACTION_SetResult(id, 0);
}

void CMainWindow::OnActionSetAccessWidthTriggered()
{
    const int id = ACTION_ID_TARGET_SET_ACCESS_WIDTH;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(id), 0);
    static const struct
    {
        const char *Name;
        int Width;
    } kWidths[] = {{"AW_ANY", ACCESS_WIDTH_ANY},
                   {"AW_BYTE", ACCESS_WIDTH_BYTE},
                   {"AW_HALF_WORD", ACCESS_WIDTH_HALF_WORD},
                   {"AW_WORD", ACCESS_WIDTH_WORD}};
    int width = -1;
    for (const auto &entry : kWidths) {
        if (text.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            width = entry.Width;
    }
    U64 number = 0;
    if (width < 0 && ParseByPrefix(text, &number) &&
        (number == ACCESS_WIDTH_ANY || number == ACCESS_WIDTH_BYTE || number == ACCESS_WIDTH_HALF_WORD ||
         number == ACCESS_WIDTH_WORD))
        width = int(number);
    if (width < 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
        return;
    }
    SetSessionVar(VAR_ACCESS_WIDTH, U64(width));
    ACTION_SetResult(id, 0);
}
