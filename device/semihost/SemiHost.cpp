/*
 * Carries out the target's semihosting requests on host files and the terminal. A request comes in
 * as an operation and a parameter, usually the target address of an argument block; Dispatch hands
 * it to a Do method and passes the result to Complete. Terminal input and long file transfers are
 * deferred: the request stays open in m_CurrentOp, with its details in m_Transfer or the m_Input
 * fields, until OnTerminalInput, CancelInput or ContinueTransfer completes it. These fields have
 * room for one open request. User contact goes through the g_UserInterface callbacks, which are
 * tested for null before use.
 */
#include "device/semihost/SemiHost.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/CString.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/TargetPrintf.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

enum : U32
{
    // TransferPiece keeps a piece of this size on the stack, so RunTransfer must not ask for a
    // larger write.
    WRITE_PIECE_BYTES = 4095,
    READ_PIECE_BYTES = 32767,
    WRITE0_PIECE_BYTES = 256,
    // SysOpen and SysRemove refuse a length equal to this one, while SysRename accepts its own
    // limit, so the longest name is 254 characters for all three.
    MAX_NAME_LENGTH = 255,
    MAX_RENAME_LENGTH = 254,
    WRITEF_BUFFER_BYTES = 512,    // formatted text goes to the terminal in pieces of this size
    WRITEF_STRING_LIMIT = 100000, // most characters one %s conversion reads from the target
    TRANSFER_TURN_BYTES = 65536,  // most bytes SysRead or SysWrite move in one turn of the event loop
    MAX_OPEN_FILES = 32,          // host files a target may hold open at once
};

// The data byte order the device reports for big-endian targets.
constexpr int kBigEndianData = 1;

// All bits set, so a 32-bit target that takes the low word reads -1 as well.
constexpr U64 kFailed = static_cast<U64>(-1);

// Not owned: the pointer is kept as it is, so the table must outlive its use here. Null means that
// there is no user interface.
const SEMIHOST_USER_INTERFACE *g_UserInterface = nullptr;
CSemiHost *g_Instance = nullptr;
// The device SysWriteF reads its format and arguments from, while one request is formatted.
CDevice *g_FormatDevice = nullptr;

struct OP_NAME
{
    int Operation;
    const char *Name;
};

// SYS_UNCOMPLETED and unknown operations have no entry; GetOpName gives "?" for them.
const OP_NAME kOpNames[] = {
    {SYS_IS_CONNECTED, "SysIsConnected"},
    {SYS_OPEN, "SysOpen"},
    {SYS_CLOSE, "SysClose"},
    {SYS_WRITEC, "SysWriteC"},
    {SYS_WRITE0, "SysWrite0"},
    {SYS_WRITE, "SysWrite"},
    {SYS_READ, "SysRead"},
    {SYS_READC, "SysReadC"},
    {SYS_ISERROR, "SysIsError"},
    {SYS_ISTTY, "SysIsTty"},
    {SYS_SEEK, "SysSeek"},
    {SYS_FLEN, "SysFlen"},
    {SYS_TMPNAM, "SysTmpNam"},
    {SYS_REMOVE, "SysRemove"},
    {SYS_RENAME, "SysRename"},
    {SYS_CLOCK, "SysClock"},
    {SYS_TIME, "SysTime"},
    {SYS_SYSTEM, "SysSystem"},
    {SYS_ERRNO, "SysErrno"},
    {SYS_GET_CMDLINE, "SysGetCmdLine"},
    {SYS_HEAPINFO, "SysHeapInfo"},
    {SYS_EXIT, "SysExit"},
    {SYS_ELAPSED, "SysElapsed"},
    {SYS_TICKFREQ, "SysTickFreq"},
    {SYS_WRITEF, "SysWriteF"},
};

// Returns -1 without a user interface, so a caller cannot tell that from a stored -1. Callers that
// compare with 1 then take the choice as switched off.
I64 Setting(const char *key)
{
    return g_UserInterface && g_UserInterface->GetSetting
               ? g_UserInterface->GetSetting(QString::fromLatin1(key))
               : -1;
}

// Host open mode of an ARM open mode (0 to 11); 0 when the file cannot be opened that way.
QIODevice::OpenMode HostOpenMode(U64 mode, bool exists)
{
    // Modes 0 to 3 need an existing file. Without this test Qt would create the missing file for
    // modes 2 and 3, because it opens for writing too.
    if (mode < 4 && !exists)
        return QIODevice::NotOpen;
    // The two modes of a pair open alike: no text flag is set, so line ends pass between target
    // and file unchanged.
    switch (mode) {
    case 0:
    case 1:
        return QIODevice::ReadOnly;
    case 2:
    case 3:
    case 10:
    case 11:
        return QIODevice::ReadWrite;
    case 4:
    case 5:
        return QIODevice::WriteOnly | QIODevice::Truncate;
    case 6:
    case 7:
        return QIODevice::ReadWrite | QIODevice::Truncate;
    case 8:
    case 9:
        return QIODevice::WriteOnly | QIODevice::Append;
    default:
        return QIODevice::NotOpen;
    }
}

// ReadWrite holds both Qt bits and so gives both permission bits. Truncate and Append do not show
// in the result, and NotOpen gives 0.
int PermissionBits(QIODevice::OpenMode mode)
{
    return ((mode & QIODevice::ReadOnly) ? SEMIHOST_OPEN_READ : 0) |
           ((mode & QIODevice::WriteOnly) ? SEMIHOST_OPEN_WRITE : 0);
}

// Target memory for the formatter: only the bytes that were really read count, from the start
// of the range up to the first that failed, so unreadable memory is never formatted as zeros.
I32 ReadForFormatter(U64 address, U8 *buffer, U32 count)
{
    // The formatter's callback has no context argument, so the device comes from g_FormatDevice,
    // which is set while DoWriteF formats and null otherwise.
    if (!g_FormatDevice || count == 0)
        return -1;
    // Every byte starts as failed, so one that the read does not reach cannot count as valid.
    std::vector<U8> status(count, 1);
    const int read = g_FormatDevice->ReadMemSimple(
        address, count, 0, g_FormatDevice->GetDefaultMemAccessFlags(), nullptr, buffer, status.data());
    if (read <= 0)
        return -1;
    // Counts the good bytes at the front. With 8 bytes asked for and status 0, 0, 0, 1 at the
    // start, the result is 3, even if later bytes were read.
    U32 valid = 0;
    while (valid < count && valid < static_cast<U32>(read) && status[valid] == 0)
        valid++;
    return valid > 0 ? static_cast<I32>(valid) : -1;
}

// The output callback that DoWriteF puts into its sink. Length is cut to Capacity because the
// buffer holds no text beyond that.
void AppendFormatted(TARGET_PRINTF_SINK *sink)
{
    const I32 length = sink->Length < sink->Capacity ? sink->Length : sink->Capacity;
    if (length > 0 && g_UserInterface && g_UserInterface->AppendTerminal)
        g_UserInterface->AppendTerminal(
            QString::fromUtf8(reinterpret_cast<const char *>(sink->Buffer), static_cast<qsizetype>(length)),
            false);
}

// The argument layout of the target: ints and shorts as the 32-bit ABIs have them; long and
// pointers as wide as the target's addresses, so that 64-bit targets format right too.
void ConfigureFormatter(CDevice *device, U32 addrSize)
{
    // The formatter's settings are global, so DoWriteF sets them again before each format;
    // addrSize is 4 or 8, as AddrSize returns it.
    TargetPrintf_Config = {TargetPrintf_AlignArg, TargetPrintf_SwapArg, 2, 4, addrSize, 8, addrSize, 8, 8};
    TargetPrintf_Source.ReadMem = ReadForFormatter;
    TargetPrintf_Source.MaxStringLength = WRITEF_STRING_LIMIT;
    // Without a device the data counts as little-endian.
    TargetPrintf_Source.Flags =
        TARGET_PRINTF_PRINTABLE_ONLY |
        (device && device->GetDataEndian() == kBigEndianData ? static_cast<U32>(TARGET_PRINTF_BIG_ENDIAN)
                                                             : 0u);
}

} // namespace

// Replaces the whole table for later calls; null takes the user interface away.
void SemiHost_SetUserInterface(const SEMIHOST_USER_INTERFACE *userInterface)
{
    g_UserInterface = userInterface;
}

// Turns a target's file name into a host path. On success only path is set, on refusal only
// reason. With sandbox "/sb" and no leave to go outside, "logs\a.txt" becomes "/sb/logs/a.txt".
bool SemiHost_ResolveFileName(const QString &sandbox, const QString &name, bool mayLeave, QString *path,
                              QString *reason)
{
    // Targets written for Windows hosts use backslashes.
    QString normalised = name;
    // Must come before the checks below: on a host that separates with slashes, "..\x" would
    // otherwise pass as one harmless-looking part.
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normalised.isEmpty()) {
        *reason = QStringLiteral("empty file name");
        return false;
    }
    if (sandbox.isEmpty()) {
        *reason = QStringLiteral("no folder for host files");
        return false;
    }
    // The colon catches names with a drive letter, such as "C:x", also on hosts where Qt does not
    // take them as absolute.
    const bool absolute = QDir::isAbsolutePath(normalised) || normalised.contains(QLatin1Char(':'));
    // With leave to go outside, the checks below do not apply and cleanPath folds "..": "../a.txt"
    // in "/sb/run" gives "/sb/a.txt".
    if (mayLeave) {
        *path = QDir::cleanPath(absolute ? normalised : QDir(sandbox).filePath(normalised));
        return true;
    }
    if (absolute) {
        *reason = QStringLiteral("absolute file names are not allowed");
        return false;
    }
    const QStringList parts = normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Compares whole parts, so a name such as "a..b" is still accepted.
    if (parts.contains(QStringLiteral(".."))) {
        *reason = QStringLiteral("\"..\" is not allowed in file names");
        return false;
    }
    // No part of the way, the file included, may be a symbolic link that leads elsewhere.
    QString walked = QDir::cleanPath(sandbox);
    // Tests every step of the way and not just the end, since a linked folder in the middle would
    // lead out as well. The sandbox folder itself is not tested and may be a link. A part that
    // does not exist yet is no link, so new files pass.
    for (const QString &part : parts) {
        if (part == QStringLiteral("."))
            continue;
        walked += QLatin1Char('/') + part;
        if (QFileInfo(walked).isSymLink()) {
            *reason = QStringLiteral("symbolic links are not allowed");
            return false;
        }
    }
    *path = walked;
    return true;
}

// ---- Instance

CSemiHost *CSemiHost::GetInstance()
{
    // Made on first use; after DestroyInstance the next call makes a new one.
    if (!g_Instance)
        g_Instance = new CSemiHost();
    return g_Instance;
}

void CSemiHost::DestroyInstance()
{
    // Deleting null does nothing, so this may be called without an instance. The pointer is
    // cleared so that GetInstance does not hand out the deleted object.
    delete g_Instance;
    g_Instance = nullptr;
}

CSemiHost::~CSemiHost()
{
    m_Files.clear(); // QFile closes on destruction
}

CDevice *CSemiHost::Device() const
{
    // A device set on this object goes before the global one. The result can be null, which
    // callers must test.
    return m_Device ? m_Device : CDevice::GetExisting();
}

bool CSemiHost::IsActive() const
{
    return m_Active;
}

void CSemiHost::ShowSettingsDialog()
{
    if (g_UserInterface && g_UserInterface->ShowSettingsDialog)
        g_UserInterface->ShowSettingsDialog();
}

// Falls back to a text instead of null, so callers can pass the result straight to message
// formatting.
const char *CSemiHost::GetOpName(int operation)
{
    for (const OP_NAME &entry : kOpNames)
        if (entry.Operation == operation)
            return entry.Name;
    return "?";
}

// Returns 0 whatever the plug-in answers; whether semihosting really started is kept in m_Active,
// which IsActive reports.
int CSemiHost::Init()
{
    CDevice *device = Device();
    const QString settings = g_UserInterface && g_UserInterface->GetSettingsString
                                 ? g_UserInterface->GetSettingsString()
                                 : QString();
    // A missing setting reads as -1 and so means no breakpoint, the same as ModeBP 1.
    const I64 bpAddress = Setting("BPAddress");
    const bool noBreakpoint = Setting("ModeBP") == 1 || bpAddress == -1;
    if (device)
        device->SetConfigParamAsync(DEV_CONFIG_SEMIHOST_BP_ADDR,
                                    noBreakpoint ? static_cast<U64>(-1) : static_cast<U64>(bpAddress));
    // Stays -1 when there is no plug-in or it lacks InitSemihosting, so that case is logged below
    // like a failed call.
    int result = -1;
    {
        // The lock covers just the plug-in call; the block ends it before the device is told the
        // outcome. The settings text is a temporary that lives until InitSemihosting returns.
        CCoreCallLock callLock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->InitSemihosting)
            result = api->InitSemihosting(settings.toLatin1().constData());
    }
    m_Active = result == 0;
    if (device)
        device->SetSemihostingActive(m_Active);
    // Other non-zero results also leave semihosting inactive, but without this message.
    if (result == -1)
        CDevice::LogErrorMsg(
            "Failed to initialize target-specific semihosting IO: target core support plugin "
            "function 'InitSemihosting' returned error code");
    return 0;
}

// Open host files are not closed here: they stay in m_Files until the target closes them or the
// instance is destroyed.
void CSemiHost::Deinit()
{
    CDevice *device = Device();
    if (device) {
        device->SetConfigParamAsync(DEV_CONFIG_SEMIHOST_BP_ADDR, static_cast<U64>(-1));
        device->SetSemihostingActive(false);
    }
    m_Active = false;
    // Takes ReadForFormatter out of the global formatter; the next SysWriteF puts it back.
    TargetPrintf_Source.ReadMem = nullptr;
    CCoreCallLock callLock;
    const CORE_PLUGIN_API *api = Core::GetAPI();
    if (api && api->DeinitSemihosting)
        api->DeinitSemihosting();
}

// ---- Events

void CSemiHost::OnDeviceConnectDone(CONNECT_MODES)
{
    // Ends the abort state that the last disconnect left behind; otherwise every new request would
    // be dropped.
    m_Abort = false;
}

void CSemiHost::OnDeviceResetDone(U64, RESET_MODES)
{
    m_Abort = false;
}

void CSemiHost::OnDeviceAboutToDisconnect()
{
    // Ends work in progress at its next test of the flag: between argument words, transfer pieces
    // and pieces of a SysWrite0 string. Dispatch and ContinueTransfer then skip Complete, so no
    // result is sent to a device that is going away.
    m_Abort = true;
}

void CSemiHost::OnDeviceSemihostingRequest(U64 operation, U64 param)
{
    // Such a request gets no result at all, not even a failure.
    if (m_Abort)
        return;
    if (static_cast<I64>(operation) == -1) {
        // A trap the plug-in handled itself: tell the user, then resume unless semihosting
        // is to be switched off.
        QString text;
        {
            // The plug-in's text is copied into a QString under the lock, and the lock is released
            // before ShowTrapMessage, which may wait for the user.
            CCoreCallLock callLock;
            const CORE_PLUGIN_API *api = Core::GetAPI();
            if (api && api->GetSemihostingTrapText) {
                const char *trapText = api->GetSemihostingTrapText(nullptr, -1, param, 0);
                text = trapText ? QString::fromUtf8(trapText) : QString();
            }
        }
        if (!text.isEmpty() && g_UserInterface && g_UserInterface->ShowTrapMessage &&
            g_UserInterface->ShowTrapMessage(text))
            return;
        if (CDevice *device = Device())
            device->ContinueAsync(GO_USER);
        return;
    }
    Dispatch(static_cast<int>(operation), param);
}

// ---- Dispatch

int CSemiHost::Dispatch(int operation, U64 param)
{
    const QString name = QString::fromLatin1(GetOpName(operation));
    // Marks the request as open. It must stay set after a deferred return, because OnTerminalInput
    // and CancelInput find out from it what is waiting.
    m_CurrentOp = operation;
    char text[256];
    CDevice::LogInfoMsg(Msg_GetText(MSG_SEMIHOST_PERFORMING, text, sizeof(text), GetOpName(operation)));

    // Operations that set no result report 0: SysWriteC and SysWrite0 do so even when target
    // memory could not be read, and SysIsError answers 0 to any value.
    U64 result = 0;
    int status = SEMIHOST_STATUS_DONE;
    switch (operation) {
    case SYS_IS_CONNECTED:
        result = 1;
        break;
    case SYS_OPEN:
        status = DoOpen(param, &result);
        break;
    case SYS_CLOSE:
        status = DoClose(param, &result);
        break;
    case SYS_WRITEC: {
        U8 c = 0;
        if (!ReadBytes(param, 1, &c))
            ConsoleError(QStringLiteral("Command SYS_WRITEC failed: target memory could not be read."));
        else
            AppendTerminal(QString(QLatin1Char(static_cast<char>(c))), false);
        break;
    }
    case SYS_WRITE0:
        status = DoWrite0(param);
        break;
    case SYS_WRITE:
        status = DoWrite(param, &result);
        break;
    case SYS_READ:
        status = DoRead(param, &result);
        break;
    case SYS_READC:
        status = DoReadC(&result);
        break;
    case SYS_ISERROR:
        break;
    case SYS_ISTTY:
        status = DoIsTty(param, &result);
        break;
    case SYS_SEEK:
        status = DoSeek(param, &result);
        break;
    case SYS_FLEN:
        status = DoFlen(param, &result);
        break;
    case SYS_TMPNAM:
        ConsoleError(QStringLiteral("Command SYS_TMPNAM failed: declined for security reasons."));
        result = kFailed;
        break;
    case SYS_REMOVE:
        status = DoRemove(param, &result);
        break;
    case SYS_RENAME:
        status = DoRename(param, &result);
        break;
    case SYS_CLOCK:
        // Hundredths of a second counted from 1970, not from the program's start: 12340 ms give
        // 1234. A target has to work with differences.
        result = static_cast<U64>(QDateTime::currentMSecsSinceEpoch() / 10);
        break;
    case SYS_TIME:
        result = static_cast<U64>(QDateTime::currentSecsSinceEpoch());
        break;
    case SYS_SYSTEM:
        ConsoleError(
            QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host command "
                           "interpreter. Declined for security reasons."));
        result = kFailed;
        break;
    case SYS_ERRNO:
        // Holds the last error that FindFile (EBADF) or the open file limit (EMFILE) stored. A
        // later success does not reset it, and other failures in the operations below do not
        // change it.
        result = m_Errno;
        break;
    case SYS_GET_CMDLINE:
        status = DoGetCmdLine(param, &result);
        break;
    case SYS_HEAPINFO:
        ConsoleError(QStringLiteral("Command SYS_HeapInfo not implemented."));
        break;
    case SYS_EXIT:
        status = DoExit(param, &result);
        break;
    case SYS_ELAPSED:
        ConsoleError(QStringLiteral("Command SYS_ELAPSED failed: command is not supported."));
        result = kFailed;
        break;
    case SYS_TICKFREQ:
        ConsoleError(QStringLiteral("Command SYS_TICKFREQ failed: command not supported."));
        result = kFailed;
        break;
    case SYS_WRITEF:
        status = DoWriteF(param, &result);
        break;
    case SYS_UNCOMPLETED:
        // No host action; the request still ends, with failure, so the target runs on.
        status = SEMIHOST_STATUS_NOT_SUPPORTED;
        result = kFailed;
        break;
    default:
        ConsoleError(QStringLiteral("unsupported semihosting opcode ") + QString::number(operation));
        result = kFailed;
        break;
    }

    // Comes before the status is looked at: an aborted request ends without Complete, so
    // m_CurrentOp has to be reset here.
    if (m_Abort) {
        ConsoleError(QStringLiteral("semihosting operation ") + name + QStringLiteral(" aborted by user"));
        m_CurrentOp = -1;
        return status;
    }
    if (status < 0) {
        ConsoleError(QStringLiteral("semihosting operation ") + name +
                     QStringLiteral(" returned error code ") + QString::number(status));
        // A target left halted until the user acts would look hung: the request fails instead.
        Complete(operation, kFailed);
        return status;
    }
    // A deferred request gets its result later from OnTerminalInput, CancelInput or
    // ContinueTransfer; completing it here would give it a second one.
    if (status != SEMIHOST_STATUS_DEFERRED)
        Complete(operation, result);
    // Runs after Complete, so the result has been handed over before the exit action starts. It
    // also runs when the exit code could not be read, but not after an abort or an error status.
    if (operation == SYS_EXIT && g_UserInterface && g_UserInterface->RunExitAction)
        g_UserInterface->RunExitAction(Setting("ExitMode") == 1);
    return status;
}

// The common end of a request: logs it, shows it, hands the result to the device and frees
// m_CurrentOp. Must be called once for a request; aborted ones do not come here.
void CSemiHost::Complete(int operation, U64 result)
{
    char text[256];
    Msg_GetText(MSG_SEMIHOST_COMPLETED, text, sizeof(text), GetOpName(operation),
                static_cast<long long>(result));
    CDevice::LogInfoMsg(text);
    if (g_UserInterface && g_UserInterface->ShowStatus)
        g_UserInterface->ShowStatus(QString::fromUtf8(text));
    if (CDevice *device = Device())
        device->SetDeferred(DEFERRED_SEMIHOSTING_RESULT, result);
    m_CurrentOp = -1;
}

void CSemiHost::OnTerminalInput(const QString &text)
{
    // m_CurrentOp is SYS_READ during a long file read too, so without this test typed text would
    // end that read with a wrong result.
    if (m_Transfer.Operation != -1)
        return; // a host file is being read or written, no console request is waiting
    if (m_CurrentOp == SYS_READ) {
        Complete(SYS_READ, WriteInputText(m_InputBuffer, m_InputCount, text));
        m_InputBuffer = static_cast<U64>(-1);
    } else if (m_CurrentOp == SYS_READC) {
        // One character is used and the rest is dropped; empty input fails the request.
        const QByteArray bytes = text.toLatin1();
        Complete(SYS_READC,
                 bytes.isEmpty() ? kFailed : static_cast<U64>(static_cast<I64>(static_cast<I8>(bytes[0]))));
    }
}

// Ends a waiting console request as if nothing had been entered: SysRead reports its whole count
// as unread, SysReadC fails.
void CSemiHost::CancelInput()
{
    // As in OnTerminalInput, a file transfer under way is not a console wait and must not be ended
    // here.
    if (m_Transfer.Operation != -1)
        return;
    if (m_CurrentOp == SYS_READ) {
        Complete(SYS_READ, m_InputCount);
        m_InputBuffer = static_cast<U64>(-1);
    } else if (m_CurrentOp == SYS_READC) {
        Complete(SYS_READC, kFailed);
    }
}

// Just tells the user interface about the wait. The caller must return SEMIHOST_STATUS_DEFERRED,
// and the request ends in OnTerminalInput or CancelInput.
void CSemiHost::WaitForTerminal(int operation)
{
    if (g_UserInterface && g_UserInterface->WaitForInput)
        g_UserInterface->WaitForInput(operation);
}

// ---- Target memory

U32 CSemiHost::AddrSize() const
{
    CDevice *device = Device();
    const U32 size = device ? device->GetCoreAddrSize() : 4;
    // Anything but 8 counts as 4, so the word size fits the 8-byte buffers in ReadWords and
    // DoGetCmdLine.
    return size == 8 ? 8 : 4;
}

// All or nothing: true means that every byte was read. After false the buffer may be partly filled
// and must not be used.
bool CSemiHost::ReadBytes(U64 address, U32 count, U8 *data)
{
    CDevice *device = Device();
    // Zero bytes succeed even without a device, so an empty name can be read.
    if (!device || count == 0)
        return count == 0;
    std::vector<U8> status(count, 1);
    const int read = device->ReadMemSimple(address, count, 0, device->GetDefaultMemAccessFlags(), nullptr,
                                           data, status.data());
    // Both tests are needed: the count covers a short read, the status bytes cover single bytes
    // that failed within a full one.
    if (read != static_cast<int>(count))
        return false;
    for (U8 s : status)
        if (s != 0)
            return false;
    return true;
}

bool CSemiHost::WriteBytes(U64 address, U32 count, const U8 *data)
{
    CDevice *device = Device();
    if (!device)
        return false;
    // Zero bytes succeed without a write, but unlike in ReadBytes a device must exist.
    return count == 0 || device->WriteMemSimple(address, count, 0, device->GetDefaultMemAccessFlags(),
                                                nullptr, data) == static_cast<int>(count);
}

// Reads consecutive words as wide as the target's addresses: word 2 of a block lies at address + 8
// on a 32-bit target and at address + 16 on a 64-bit one. After false, some words may be unset.
bool CSemiHost::ReadWords(U64 address, int count, U64 *words)
{
    const U32 size = AddrSize();
    for (int i = 0; i < count; i++) {
        if (m_Abort)
            return false;
        U8 bytes[8] = {};
        if (!ReadBytes(address + static_cast<U64>(i) * size, size, bytes))
            return false;
        U64 value = 0;
        for (U32 b = 0; b < size; b++)
            value |= static_cast<U64>(bytes[b]) << (8 * b);
        words[i] = value;
    }
    return true;
}

// ReadWords plus the operation's own message on failure.
bool CSemiHost::ReadBlock(U64 param, int count, U64 *words, const char *failure)
{
    if (ReadWords(param, count, words))
        return true;
    ConsoleError(QString::fromLatin1(failure));
    return false;
}

bool CSemiHost::ReadName(U64 address, U64 length, QString *name)
{
    // The extra zero byte ends the text when the target's name has no terminator; a zero inside
    // the name ends it earlier. The caller must have limited the length before, as it sets the
    // size of this buffer.
    std::vector<U8> bytes(static_cast<size_t>(length) + 1, 0);
    if (!ReadBytes(address, static_cast<U32>(length), bytes.data()))
        return false;
    *name = QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()));
    return true;
}

void CSemiHost::ConsoleError(const QString &text)
{
    if (g_UserInterface && g_UserInterface->ConsoleError)
        g_UserInterface->ConsoleError(text);
}

void CSemiHost::AppendTerminal(const QString &text, bool error)
{
    if (g_UserInterface && g_UserInterface->AppendTerminal)
        g_UserInterface->AppendTerminal(text, error);
}

// The handles that DoOpen gives to files must stay outside this set, or reads and writes on them
// would go to the console.
bool CSemiHost::IsConsoleHandle(U64 handle)
{
    return handle <= 2 || handle == SEMIHOST_TT_HANDLE;
}

QFile *CSemiHost::FindFile(U64 handle)
{
    // The error is stored for a later SysErrno. The returned file still belongs to m_Files and is
    // gone once its handle is erased.
    const auto it = m_Files.find(handle);
    if (it == m_Files.end()) {
        m_Errno = EBADF;
        return nullptr;
    }
    return it->second.get();
}

bool CSemiHost::ResolveHostName(const QString &name, QString *path)
{
    // Without a user interface the sandbox is empty, which SemiHost_ResolveFileName refuses, so no
    // host file can be reached.
    const QString sandbox = g_UserInterface && g_UserInterface->GetSandboxFolder
                                ? g_UserInterface->GetSandboxFolder()
                                : QString();
    // A missing callback means that the target may not leave the sandbox.
    const bool mayLeave =
        g_UserInterface && g_UserInterface->MayLeaveSandbox && g_UserInterface->MayLeaveSandbox();
    QString reason;
    if (SemiHost_ResolveFileName(sandbox, name, mayLeave, path, &reason)) {
        QDir().mkpath(sandbox); // a new sandbox exists from its first use on
        return true;
    }
    ConsoleError(QStringLiteral("Semihosting file name \"") + name + QStringLiteral("\" refused: ") + reason +
                 QStringLiteral("."));
    return false;
}

// Returns the number of bytes not read, as SysRead reports it. A failed write to target memory
// also counts as nothing read.
U64 CSemiHost::WriteInputText(U64 buffer, U64 count, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const U64 length = static_cast<U64>(bytes.size());
    // Nothing entered: nothing was read, which the target learns as the whole count unread.
    if (length == 0)
        return count;
    // With count 10 and "abc", four bytes go out, the last one zero, and the result is 7. With
    // count 3 and "abcd", "abc" goes out without a zero, the "d" is dropped and the result is 0.
    const U64 written = length < count ? length : count;
    QByteArray out = bytes.left(static_cast<qsizetype>(written));
    if (length < count)
        out.append('\0');
    if (!WriteBytes(buffer, static_cast<U32>(out.size()), reinterpret_cast<const U8 *>(out.constData())))
        return count;
    return length < count ? count - length : 0;
}

// ---- Operations

int CSemiHost::DoOpen(U64 param, U64 *result)
{
    *result = kFailed;
    // Name address, open mode and name length. Like the other operations, this one reports failure
    // through the result and returns SEMIHOST_STATUS_DONE, so the target still gets its answer.
    U64 words[3];
    if (!ReadBlock(param, 3, words, "Command SYS_OPEN failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    // Tested on the full 64-bit value, before ReadName narrows the length to 32 bits and allocates
    // by it.
    if (words[2] >= MAX_NAME_LENGTH) {
        ConsoleError(QStringLiteral("Command SYS_OPEN failed: max. file name size exceeded."));
        return SEMIHOST_STATUS_DONE;
    }
    QString name;
    if (!ReadName(words[0], words[2], &name)) {
        ConsoleError(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
        return SEMIHOST_STATUS_DONE;
    }
    // The console is no host file: the mode, the limit on open files and the permission check do
    // not apply to it.
    if (name == QStringLiteral(":tt")) {
        *result = SEMIHOST_TT_HANDLE;
        return SEMIHOST_STATUS_DONE;
    }
    if (m_Files.size() >= MAX_OPEN_FILES) {
        m_Errno = EMFILE;
        ConsoleError(QStringLiteral("Command SYS_OPEN failed: too many open files (at most %1).")
                         .arg(int(MAX_OPEN_FILES)));
        return SEMIHOST_STATUS_DONE;
    }
    QString path;
    if (!ResolveHostName(name, &path))
        return SEMIHOST_STATUS_DONE;
    const QIODevice::OpenMode mode = HostOpenMode(words[1], QFileInfo::exists(path));
    // No callback means no permission. The user interface sees the resolved path and not the
    // target's spelling, so the decision is about the file really opened. A mode that cannot be
    // opened asks with no bits and fails afterwards.
    if (!g_UserInterface || !g_UserInterface->CheckPermission ||
        g_UserInterface->CheckPermission(SYS_OPEN, PermissionBits(mode), path, QString()) !=
            SEMIHOST_PERMISSION_GRANTED)
        return SEMIHOST_STATUS_DONE;
    auto file = std::make_unique<QFile>(path);
    if (mode == QIODevice::NotOpen || !file->open(mode)) {
        ConsoleError(QStringLiteral("Command SYS_OPEN failed: file could not be opened."));
        return SEMIHOST_STATUS_DONE;
    }
    // Handles count up and are not reused, so an old handle of a closed file does not reach a
    // newer one.
    const U64 handle = m_NextHandle++;
    m_Files[handle] = std::move(file);
    *result = handle;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoClose(U64 param, U64 *result)
{
    *result = kFailed;
    U64 handle = 0;
    if (!ReadBlock(param, 1, &handle, "Command SYS_CLOSE failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    if (!FindFile(handle)) {
        ConsoleError(QStringLiteral("Command SYS_CLOSE failed: invalid file handle."));
        return SEMIHOST_STATUS_DONE;
    }
    // Destroys the QFile, which writes out what it still buffers and closes it.
    m_Files.erase(handle);
    *result = 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoWrite(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[3];
    if (!ReadBlock(param, 3, words, "Command SYS_WRITE failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    const U64 handle = words[0];
    // Taken as a signed 32-bit number: 0xFFFFFFFF is -1 and ends here, with 0 bytes reported as
    // unwritten.
    const I32 count = static_cast<I32>(words[2]);
    if (count <= 0) {
        *result = 0;
        return SEMIHOST_STATUS_DONE;
    }
    if (!IsConsoleHandle(handle) && !FindFile(handle)) {
        ConsoleError(QStringLiteral("Command SYS_WRITE failed: invalid file handle."));
        return SEMIHOST_STATUS_DONE;
    }
    // Address and count left move along with each piece. What is left at the end is the result, so
    // 0 means that everything was written.
    m_Transfer = {SYS_WRITE, handle, words[1], static_cast<U64>(count)};
    return RunTransfer(result);
}

int CSemiHost::DoRead(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[3];
    if (!ReadBlock(param, 3, words, "Semihosting Command SYS_READ failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    const U64 handle = words[0];
    const I64 count = static_cast<I64>(words[2]);
    if (count < 1) {
        *result = 0;
        return SEMIHOST_STATUS_DONE;
    }
    if (IsConsoleHandle(handle)) {
        if (Setting("InputViaTerminal") == 1) {
            // Kept for OnTerminalInput, which runs after this call has returned and the argument
            // block is out of reach.
            m_InputBuffer = words[1];
            m_InputCount = static_cast<U64>(count);
            // The terminal shows the wait on its input field: text here would join the program's prompt.
            WaitForTerminal(SYS_READ);
            return SEMIHOST_STATUS_DEFERRED;
        }
        // Without terminal input a dialog asks within this call. A cancelled or missing dialog
        // counts as empty input, so the whole count is reported as unread.
        QString text;
        if (!g_UserInterface || !g_UserInterface->GetInput ||
            !g_UserInterface->GetInput(QStringLiteral("Enter input and press OK"), static_cast<U64>(count),
                                       false, &text))
            text.clear();
        *result = WriteInputText(words[1], static_cast<U64>(count), text);
        return SEMIHOST_STATUS_DONE;
    }
    if (!FindFile(handle)) {
        ConsoleError(QStringLiteral("Command SYS_READ failed: invalid file handle."));
        return SEMIHOST_STATUS_DONE;
    }
    m_Transfer = {SYS_READ, handle, words[1], static_cast<U64>(count)};
    return RunTransfer(result);
}

// Moves one piece and advances m_Transfer. False ends the transfer and leaves the piece in
// Outstanding, so it is reported as not moved.
bool CSemiHost::TransferPiece(U32 size)
{
    // Looked up again for each piece, so no file pointer is held across turns of the event loop.
    const auto it = m_Files.find(m_Transfer.Handle);
    QFile *file = it == m_Files.end() ? nullptr : it->second.get();
    if (m_Transfer.Operation == SYS_READ) {
        // A piece may be shorter than asked. Reading 100 bytes from a 10-byte file moves 10 and
        // leaves 90; the next read is empty, ends the transfer, and 90 is the result.
        const QByteArray bytes = file ? file->read(size) : QByteArray();
        if (bytes.isEmpty() || !WriteBytes(m_Transfer.Address, static_cast<U32>(bytes.size()),
                                           reinterpret_cast<const U8 *>(bytes.constData())))
            return false;
        m_Transfer.Outstanding -= static_cast<U64>(bytes.size());
        m_Transfer.Address += static_cast<U64>(bytes.size());
        return true;
    }
    U8 piece[WRITE_PIECE_BYTES];
    if (!ReadBytes(m_Transfer.Address, size, piece))
        return false;
    if (IsConsoleHandle(m_Transfer.Handle)) {
        const QByteArray bytes(reinterpret_cast<const char *>(piece), static_cast<qsizetype>(size));
        // The terminal shows the piece up to its first zero, yet the whole piece counts as
        // written. Handle 2 is shown as error text.
        const qsizetype end = bytes.indexOf('\0');
        AppendTerminal(QString::fromUtf8(end < 0 ? bytes : bytes.left(end)), m_Transfer.Handle == 2);
    } else if (!file ||
               file->write(reinterpret_cast<const char *>(piece), size) != static_cast<qint64>(size)) {
        return false;
    }
    m_Transfer.Outstanding -= size;
    m_Transfer.Address += size;
    return true;
}

// Moves pieces until nothing is left, one fails, an abort comes or this turn has used up its
// bytes. Called first by DoWrite or DoRead and then by ContinueTransfer for each further turn.
int CSemiHost::RunTransfer(U64 *result)
{
    const U64 pieceLimit = m_Transfer.Operation == SYS_READ ? READ_PIECE_BYTES : WRITE_PIECE_BYTES;
    bool more = true;
    for (U64 moved = 0; more && m_Transfer.Outstanding > 0 && !m_Abort;) {
        const U32 size = static_cast<U32>(std::min(m_Transfer.Outstanding, pieceLimit));
        // Keeps the event loop alive in long transfers. Writing 100000 bytes moves 16 pieces of
        // 4095, 65520 in all; a 17th would pass 65536 and waits for the next turn. A piece must be
        // smaller than the turn limit, or no turn would move anything.
        if (moved + size > TRANSFER_TURN_BYTES) {
            // The timer's context object: Qt drops the pending call when it is destroyed, so the
            // lambda cannot run on a deleted CSemiHost.
            if (!m_TransferTurns)
                m_TransferTurns = std::make_unique<QObject>();
            QTimer::singleShot(0, m_TransferTurns.get(), [this] { ContinueTransfer(); });
            return SEMIHOST_STATUS_DEFERRED;
        }
        more = TransferPiece(size);
        moved += size;
    }
    // Written data reaches the host file at the end of each request, even if the target never
    // closes it. Console handles have no entry here.
    const auto it = m_Files.find(m_Transfer.Handle);
    if (m_Transfer.Operation == SYS_WRITE && it != m_Files.end())
        it->second->flush();
    *result = m_Transfer.Outstanding;
    // Back to idle, which OnTerminalInput and CancelInput test for; the result has to be taken
    // before this.
    m_Transfer = TRANSFER();
    return SEMIHOST_STATUS_DONE;
}

void CSemiHost::ContinueTransfer()
{
    // Saved first, because RunTransfer clears m_Transfer when it finishes.
    const int operation = m_Transfer.Operation;
    if (operation < 0)
        return;
    U64 result = 0;
    if (RunTransfer(&result) == SEMIHOST_STATUS_DEFERRED)
        return;
    // Dispatch returned long ago, so the abort and the completion it would have handled are done
    // here.
    if (m_Abort) {
        ConsoleError(QStringLiteral("semihosting operation ") + QString::fromLatin1(GetOpName(operation)) +
                     QStringLiteral(" aborted by user"));
        m_CurrentOp = -1;
        return;
    }
    Complete(operation, result);
}

int CSemiHost::DoReadC(U64 *result)
{
    *result = kFailed;
    if (Setting("InputViaTerminal") == 1) {
        WaitForTerminal(SYS_READC);
        return SEMIHOST_STATUS_DEFERRED;
    }
    QString text;
    // Cancelled or empty input keeps the failure set above. Text outside Latin-1 cannot be
    // returned as it is, since one byte is the answer.
    if (g_UserInterface && g_UserInterface->GetInput &&
        g_UserInterface->GetInput(QStringLiteral("Enter a character and press OK"), 1, true, &text) &&
        !text.isEmpty())
        *result = static_cast<U64>(static_cast<unsigned char>(text.toLatin1().at(0)));
    return SEMIHOST_STATUS_DONE;
}

// Sends a zero-terminated string of unknown length to the terminal in pieces of up to 256 bytes.
// It has no result of its own, so Dispatch reports 0 even after a failure.
int CSemiHost::DoWrite0(U64 param)
{
    U64 address = param;
    for (;;) {
        // Smaller reads after a short one, at most four tries, in case the string ends just
        // before unreadable memory.
        U8 piece[WRITE0_PIECE_BYTES + 1] = {};
        U32 got = 0;
        U32 size = 128;
        // With 40 readable bytes, reads of 128 and 64 fail and 32 succeeds; if the zero lies in
        // those 32, the loop ends there. Only failed reads use up the four tries, and a success
        // sets the size back to 128 or to the room left in the piece.
        for (int attempt = 0; attempt < 4 && got < WRITE0_PIECE_BYTES && size > 0;) {
            if (ReadBytes(address + got, size, piece + got)) {
                got += size;
                if (memchr(piece, 0, got))
                    break;
                size = WRITE0_PIECE_BYTES - got < 128 ? WRITE0_PIECE_BYTES - got : 128;
            } else {
                size /= 2;
                attempt++;
            }
        }
        // Also reached after earlier pieces were shown, when the memory behind them cannot be
        // read.
        if (got == 0) {
            ConsoleError(QStringLiteral("Command SYS_WRITE0 failed: target memory could not be read."));
            return SEMIHOST_STATUS_DONE;
        }
        const char *start = reinterpret_cast<const char *>(piece);
        const size_t length = strnlen(start, got);
        AppendTerminal(QString::fromUtf8(start, static_cast<qsizetype>(length)), false);
        // Goes on only after a full piece without a zero. A shorter piece means that the memory
        // behind it could not be read.
        if (length < got || got < WRITE0_PIECE_BYTES || m_Abort)
            return SEMIHOST_STATUS_DONE;
        address += got;
    }
}

int CSemiHost::DoIsTty(U64 param, U64 *result)
{
    *result = kFailed;
    // A handle that is not open is answered with 0, like a file; failure means that the argument
    // block could not be read.
    U64 handle = 0;
    if (!ReadBlock(param, 1, &handle, "Command SysIsTty failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    *result = IsConsoleHandle(handle) ? 1 : 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoSeek(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[2];
    if (!ReadBlock(param, 2, words, "Command SYS_SEEK failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    QFile *file = FindFile(words[0]);
    if (!file) {
        ConsoleError(QStringLiteral("Command SYS_SEEK failed: invalid file handle."));
        return SEMIHOST_STATUS_DONE;
    }
    // The position counts from the start of the file. Console handles do not get this far, as they
    // have no file.
    if (!file->seek(static_cast<qint64>(words[1]))) {
        ConsoleError(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
        return SEMIHOST_STATUS_DONE;
    }
    *result = 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoFlen(U64 param, U64 *result)
{
    *result = kFailed;
    U64 handle = 0;
    if (!ReadBlock(param, 1, &handle, "Command SYS_FLEN failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    // The console has no length and reports 0 instead of an error.
    if (IsConsoleHandle(handle)) {
        *result = 0;
        return SEMIHOST_STATUS_DONE;
    }
    QFile *file = FindFile(handle);
    if (!file) {
        ConsoleError(QStringLiteral("Command SYS_FLEN failed: invalid file handle."));
        return SEMIHOST_STATUS_DONE;
    }
    *result = static_cast<U64>(file->size());
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoRemove(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[2];
    QString name;
    if (!ReadBlock(param, 2, words, "Command SYS_REMOVE failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    if (words[1] >= MAX_NAME_LENGTH) {
        ConsoleError(QStringLiteral("Command SYS_REMOVE failed: max. file name size exceeded."));
        return SEMIHOST_STATUS_DONE;
    }
    if (!ReadName(words[0], words[1], &name)) {
        ConsoleError(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
        return SEMIHOST_STATUS_DONE;
    }
    QString path;
    if (!ResolveHostName(name, &path))
        return SEMIHOST_STATUS_DONE;
    // Asked after the name is resolved, so the user decides on the real host path. As in DoOpen, a
    // missing callback refuses.
    if (!g_UserInterface || !g_UserInterface->CheckPermission ||
        g_UserInterface->CheckPermission(SYS_REMOVE, 0, path, QString()) != SEMIHOST_PERMISSION_GRANTED)
        return SEMIHOST_STATUS_DONE;
    if (!QFile::remove(path)) {
        ConsoleError(QStringLiteral(
            "Command SYS_REMOVE failed. File could not be removed, possibly because it does not exist."));
        return SEMIHOST_STATUS_DONE;
    }
    *result = 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoRename(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[4];
    if (!ReadBlock(param, 4, words, "Command SYS_RENAME failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    // The block holds address and length of the old name, then of the new one.
    if (words[1] > MAX_RENAME_LENGTH || words[3] > MAX_RENAME_LENGTH) {
        ConsoleError(QStringLiteral("Command SYS_RENAME failed: max. file name size exceeded."));
        return SEMIHOST_STATUS_DONE;
    }
    QString oldName;
    QString newName;
    if (!ReadName(words[0], words[1], &oldName) || !ReadName(words[2], words[3], &newName)) {
        ConsoleError(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
        return SEMIHOST_STATUS_DONE;
    }
    QString oldPath;
    QString newPath;
    // Both names must pass the sandbox rules, or a rename could move a file in or out of the
    // sandbox.
    if (!ResolveHostName(oldName, &oldPath) || !ResolveHostName(newName, &newPath))
        return SEMIHOST_STATUS_DONE;
    if (!g_UserInterface || !g_UserInterface->CheckPermission ||
        g_UserInterface->CheckPermission(SYS_RENAME, 0, newPath, oldPath) != SEMIHOST_PERMISSION_GRANTED)
        return SEMIHOST_STATUS_DONE;
    // QFile::rename does not overwrite, so an existing destination is removed first, once the user
    // agrees. A missing ConfirmOverwrite counts as a no.
    if (QFileInfo::exists(newPath)) {
        if (!g_UserInterface->ConfirmOverwrite || !g_UserInterface->ConfirmOverwrite(newPath)) {
            ConsoleError(QStringLiteral("Command SYS_RENAME rejected by user."));
            return SEMIHOST_STATUS_DONE;
        }
        QFile::remove(newPath);
    }
    if (!QFile::rename(oldPath, newPath)) {
        ConsoleError(
            QStringLiteral("Command SYS_RENAME failed. File could not be renamed, possibly because a file "
                           "with the destination name already exists."));
        return SEMIHOST_STATUS_DONE;
    }
    *result = 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoGetCmdLine(U64 param, U64 *result)
{
    *result = kFailed;
    // Address and size of the target's buffer. The second word is overwritten with the text's
    // length on success.
    U64 words[2];
    if (!ReadBlock(param, 2, words, "Command SYS_GetCmdLine failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    const QByteArray text =
        g_UserInterface && g_UserInterface->GetSettingString
            ? g_UserInterface->GetSettingString(QStringLiteral("TargetCmdLine")).toLatin1()
            : QByteArray();
    if (text.isEmpty()) {
        ConsoleError(QStringLiteral("Command SYS_GetCmdLine failed: command line was not specified."));
        return SEMIHOST_STATUS_DONE;
    }
    // The text always ends with a zero inside the buffer, cut when it does not fit.
    const U64 size = words[1];
    if (size == 0) {
        ConsoleError(QStringLiteral("Command SYS_GetCmdLine failed: invalid buffer size."));
        return SEMIHOST_STATUS_DONE;
    }
    // One byte is kept for the zero: "run --fast" in a buffer of 8 is cut to "run --f", 7
    // characters, and the zero makes 8. The length reported is 7, without the zero.
    const U64 n = static_cast<U64>(text.size()) < size - 1 ? static_cast<U64>(text.size()) : size - 1;
    QByteArray out = text.left(static_cast<qsizetype>(n));
    out.append('\0');
    U8 lengthBytes[8] = {};
    for (U32 b = 0; b < AddrSize(); b++)
        lengthBytes[b] = static_cast<U8>(n >> (8 * b));
    if (!WriteBytes(words[0], static_cast<U32>(out.size()), reinterpret_cast<const U8 *>(out.constData())) ||
        !WriteBytes(param + AddrSize(), AddrSize(), lengthBytes)) {
        ConsoleError(QStringLiteral("Command SYS_GetCmdLine failed: target memory could not be read."));
        return SEMIHOST_STATUS_DONE;
    }
    *result = 0;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoExit(U64 param, U64 *result)
{
    *result = kFailed;
    U64 code = 0;
    // The parameter is the address of the exit code, not the code itself. If it cannot be read the
    // result is failure, but Dispatch still runs the exit action.
    if (!ReadBlock(param, 1, &code, "Command SysExit failed: target memory could not be read."))
        return SEMIHOST_STATUS_DONE;
    char text[200];
    snprintf(text, sizeof(text), "Target application exited with exit code (0x%llX).",
             static_cast<unsigned long long>(code));
    CDevice::LogInfoMsg(text);
    *result = code;
    return SEMIHOST_STATUS_DONE;
}

int CSemiHost::DoWriteF(U64 param, U64 *result)
{
    *result = kFailed;
    U64 words[2];
    U64 args = 0;
    // The second word points to a further word, which holds the address of the arguments, so two
    // reads are needed. ReadWords is called directly because the message names the address.
    if (!ReadWords(param, 2, words) || !ReadWords(words[1], 1, &args)) {
        char address[32];
        ConsoleError(
            QStringLiteral("Command SYS_WRITEF failed: argument block address could not be read from "
                           "target memory @ ") +
            QString::fromLatin1(Str_FormatHex0x(address, param)));
        return SEMIHOST_STATUS_DONE;
    }
    U8 buffer[WRITEF_BUFFER_BYTES + 1] = {};
    // The sink hands its text to AppendFormatted, so the output may be longer than this buffer.
    TARGET_PRINTF_SINK sink = {buffer, WRITEF_BUFFER_BYTES, 0, 0, AppendFormatted};
    // Set just for the format call, because ReadForFormatter cannot be given a device; cleared
    // afterwards, so that a later call fails instead of using an old device.
    g_FormatDevice = Device();
    ConfigureFormatter(g_FormatDevice, AddrSize());
    const I32 count = TargetPrintf_Format(&sink, words[0], args);
    g_FormatDevice = nullptr;
    // A negative count means that formatting failed, and the failure set at the start stands.
    if (count >= 0)
        *result = static_cast<U64>(count);
    return SEMIHOST_STATUS_DONE;
}
