/*
 * Joins a hex editor widget to the debugged target. A table of free functions answers the editor's
 * requests for memory, zones, settings, source lookups and expressions, while the window turns
 * device events back into editor calls. Synchronous reads return their bytes directly;
 * asynchronous reads and writes are handed to the data manager, and their outcome arrives later
 * through the OnDevice handlers as bytes with one state each or as a write notice. Auto refresh is
 * started in one place, which demands a running target with background access, and it is stopped
 * when the target halts, steps, resets, connects or disconnects.
 */
#include "views/memory/MemoryWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "expr/DeviceDataManager.h"
#include "expr/ExprServices.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/DockWindow.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "program/model/queries/AddrLineQueries.h"
#include "views/memory/MemoryRangeText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>

#include <cstring>

// Raised in the constructor and lowered in the destructor; IsMatched compares it with window
// names.
int CMemoryWindow::s_LiveCount = 0;

namespace {

// Access flags: always 0x10, item-wise fallback 0x04, halt around the access without true
// background access, and a live read when the user asked for fresh data.
U32 ReadFlags(const HEX_MEM_REQUEST &request)
{
    U32 flags = MEMACC_DOWNLOAD | MEMACC_ITEM_FALLBACK;
    const CDevice *device = CDevice::GetExisting();
    // Only a capability of exactly 1 avoids the halt. SetActive tests the same capability for
    // nonzero, so a value such as 2 counts there as background access but still adds the halt flag
    // here.
    if (!device || device->GetHWCapability(HW_CAP_BMA) != 1)
        flags |= MEMACC_HALT;
    if (request.ForceRead)
        flags |= MEMACC_LIVE;
    return flags;
}

// An empty zone name is passed on as null, so the data manager calls see either a real name or no
// name at all.
const char *ZoneOf(const HEX_MEM_REQUEST &request)
{
    return request.Zone[0] ? request.Zone : nullptr;
}

// The data manager counts bytes in 32 bits: a longer request is refused rather than cut.
bool FitsDataManager(const HEX_MEM_REQUEST &request)
{
    // Callers must ask this before their U32 casts: a request of 0x100000000 bytes would otherwise
    // turn into one of 0 bytes.
    return request.NumBytes <= 0xFFFFFFFFu;
}

// Returns -1 for a request that is too long, otherwise whatever the data manager reports. The data
// and state buffers are filled by the caller's pointers, so both must hold the requested length.
I64 HostReadMem(void *, const HEX_MEM_REQUEST &request, U8 *data, U8 *states)
{
    if (!FitsDataManager(request))
        return -1;
    return CDeviceDataManager::GetInstance()->ReadMem(request.Address, ZoneOf(request), U32(request.NumBytes),
                                                      U32(request.ChunkSize), I8(request.AccessWidth),
                                                      ReadFlags(request), data, states);
}

// Gives no result to the editor. The window around the editor is named as the receiver, and the
// bytes come back through its OnDeviceReadMemDone or OnDeviceReadMemFailed. An editor outside a
// window has no receiver, so its request is dropped.
void HostReadMemAsync(void *, CHexEditor *editor, const HEX_MEM_REQUEST &request)
{
    CWindow *window = CWindow::GetParentWindow(editor);
    if (!window || !FitsDataManager(request))
        return;
    CDeviceDataManager::GetInstance()->ReadMemAsync(window, request.Address, U32(request.NumBytes),
                                                    ZoneOf(request), U32(request.ChunkSize),
                                                    request.AccessWidth, ReadFlags(request), JOB_QUEUE_AUTO);
}

I64 HostWriteMem(void *, const HEX_MEM_REQUEST &request, const U8 *data)
{
    if (!FitsDataManager(request))
        return -1;
    const CDevice *device = CDevice::GetExisting();
    // Writes carry neither the item-wise fallback nor the live flag that ReadFlags can add; the
    // halt rule is the same as for reads.
    U32 flags = MEMACC_DOWNLOAD;
    if (!device || device->GetHWCapability(HW_CAP_BMA) != 1)
        flags |= MEMACC_HALT;
    // Queued: the end comes back as a write-done or write-failed device event.
    CDeviceDataManager::GetInstance()->WriteMem(request.Address, U32(request.NumBytes), data, 0,
                                                I8(request.AccessWidth), flags, ZoneOf(request));
    // This tells the editor that the write is still pending, not that the bytes have arrived;
    // OnDeviceWriteMemDone or OnDeviceWriteMemFailed settles it later.
    return HEX_WRITE_QUEUED;
}

// Fills the buffer with the zone names joined by commas and returns the target's zone count, not a
// text length. The count stays the same when the text had to be cut. Without a device the buffer
// becomes an empty string and the result is 0.
int HostGetMemZoneNames(void *, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const CDevice *device = CDevice::GetExisting();
    if (!device) {
        buffer[0] = '\0';
        return 0;
    }
    const DEVICE_TARGET_INFO info = device->GetTargetInfo();
    QByteArray names;
    for (int i = 0; i < info.MemZoneCount && i < DEVICE_MAX_MEM_ZONES; ++i) {
        if (i > 0)
            names += ',';
        // The length is bounded by the field size, so a name that fills its field without a
        // terminator is not read past its end.
        names += QByteArray(info.MemZones[i], int(strnlen(info.MemZones[i], DEVICE_MEM_ZONE_NAME_SIZE)));
    }
    // One byte is kept for the terminator: a buffer of 8 takes at most 7 characters, and a longer
    // list is cut even in the middle of a name.
    const int length = std::min(int(names.size()), size - 1);
    std::memcpy(buffer, names.constData(), size_t(length));
    buffer[length] = '\0';
    return info.MemZoneCount;
}

void HostLog(void *, const QString &text, int kind)
{
    // Any kind other than info and error is logged as a warning.
    const MSG_FLAGS flags = MSG_TO_ALL | (kind == HEX_LOG_INFO    ? MSG_KIND_INFO
                                          : kind == HEX_LOG_ERROR ? MSG_KIND_ERROR
                                                                  : MSG_KIND_WARNING);
    LOG_Output(text, flags);
}

void HostWriteSettings(void *, const QString &group, const QStringList &keys, const QList<QVariant> &values)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData/") + group);
    // Keys and values are paired by index; the surplus of the longer list is ignored.
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
        settings.setValue(keys.at(i), values.at(i));
}

void HostReadSettings(void *, const QString &group, const QStringList &keys, QList<QVariant> &values)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData/") + group);
    // Appends one value per key in key order. A key that was never stored yields an invalid
    // QVariant, so the positions still match the keys.
    for (const QString &key : keys)
        values.append(settings.value(key));
}

// The address as the show commands take it: "0x" and twice the target's address size in digits.
QString ShowAddressText(U64 address)
{
    const CDevice *device = CDevice::GetExisting();
    // With 4-byte addresses 0x8000000 becomes "0x08000000". Without a device the width is 0, which
    // means no padding. Upper case is applied to the digits alone, so the prefix keeps its small
    // x.
    const int digits = device ? 2 * int(device->GetCoreAddrSize()) : 0;
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

bool RunShowCommand(const char *command, U64 address)
{
    // An unknown command name gives a negative id and is not executed; a negative result from the
    // command also counts as failure.
    const int id = ACTION_FindIdByName(QLatin1String(command));
    return id >= 0 && ACTION_Exec(id, ShowAddressText(address)) >= 0;
}

bool HostShowDisassembly(void *, U64 address)
{
    return RunShowCommand("Show.Disassembly", address);
}

bool HostShowSource(void *, U64 address)
{
    return RunShowCommand("Show.Source", address);
}

int HostHasSourceAtAddr(void *, U64 address)
{
    return ELF_HasSrcLineAtAddr(address) ? 1 : 0;
}

// 1 write, 0 do not, -1 cancel (the question left with Escape).
int HostConfirmOverwrite(void *, const QString &path)
{
    // A path with no file behind it needs no question.
    if (!VFile::FileExists(path))
        return 1;
    switch (MsgBox_ConfirmOverwrite(QFileInfo(path).fileName())) {
    case 1:
        return 1;
    case 2:
        return -1;
    default:
        return 0;
    }
}

QString HostExpandPath(void *, const QString &path)
{
    return CFileFinder::ExpandPath(path);
}

int HostEvalExpression(void *, const QString &text, U64 &value, int &size)
{
    U64 bytes = 0;
    if (!Expr_ResolveValue(text, &value, &bytes))
        return -1;
    // A size beyond the int range is reported as 0 while the value stays usable: 0x80000000 bytes
    // gives 0 instead of a negative number.
    size = bytes > U64(0x7FFFFFFF) ? 0 : int(bytes);
    return 0;
}

} // namespace

const HEX_EDITOR_HOST_API &CMemoryWindow::HostApi()
{
    // Built once on first use and then shared by the editors of all memory windows. The functions
    // ignore their first argument and hold no state of a window, which is what makes sharing
    // possible.
    static const HEX_EDITOR_HOST_API api = [] {
        HEX_EDITOR_HOST_API table;
        table.ReadMem = HostReadMem;
        table.WriteMem = HostWriteMem;
        table.GetMemZoneNames = HostGetMemZoneNames;
        table.Log = HostLog;
        table.WriteSettings = HostWriteSettings;
        table.ReadSettings = HostReadSettings;
        table.EvalExpression = HostEvalExpression;
        table.ReadMemAsync = HostReadMemAsync;
        table.ShowDisassembly = HostShowDisassembly;
        table.ShowSource = HostShowSource;
        table.HasSourceAtAddr = HostHasSourceAtAddr;
        table.ConfirmOverwrite = HostConfirmOverwrite;
        table.ExpandPath = HostExpandPath;
        return table;
    }();
    return api;
}

CMemoryWindow::CMemoryWindow(QWidget *parent, Qt::WindowFlags flags) : CWindow(parent, QString(), flags)
{
    ++s_LiveCount;
    const QString name = parent ? parent->objectName() : QStringLiteral("Memory");
    // The editor must exist before the calls below, since the address width, the font and the auto
    // refresh all go through m_Editor.
    m_Editor = new CHexEditor(this, HostApi(), name);
    m_Editor->SetHostFlags(CHexEditor::HOST_FLAG_PERIODIC_REFRESH);
    m_Editor->ShowRefreshControls(true);
    SetAddressWidthFromCore();
    setObjectName(name);
    setCentralWidget(m_Editor);
    setFocusProxy(m_Editor);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, true);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    // Without background access the window can show fresh bytes only while the target is halted,
    // so it is made active again on a halt.
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, !IsBackgroundAccessAvailable());
    QFont font = GUI_GetFont(FONT_APP_MONO);
    SetFont(FONT_APP_MONO, font);
    m_Editor->setVisible(true);
    // Covers a window opened while the target is already running, when no resume event will follow
    // to start the refresh.
    StartAutoRefreshWhenAllowed();
}

CMemoryWindow::~CMemoryWindow()
{
    // The data manager forgets this window's requests when the listener base goes.
    --s_LiveCount;
}

// The answer can change during a session: OnSysVarChanged asks again when the emulation permission
// changes. Without a device it is false.
bool CMemoryWindow::IsBackgroundAccessAvailable()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsBgMemAccessAvailable();
}

void CMemoryWindow::SetAddressWidthFromCore()
{
    const CDevice *device = CDevice::GetExisting();
    const U32 size = device ? device->GetCoreAddrSize() : 4;
    // Only 1, 2, 4 and 8 reach the editor; any other size, and a missing device, gives 4.
    m_Editor->SetAddressSize(size == 1 || size == 2 || size == 8 ? int(size) : 4);
}

bool CMemoryWindow::IsMatched(const QString &input) const
{
    // The bare word picks a window by the number of live ones: with three open, a name such as
    // "Memory 3" matches and "Memory 1" does not. The number may stand anywhere in the name.
    if (input == QLatin1String("Memory"))
        return GetName().contains(QString::number(s_LiveCount));
    return CWindow::IsMatched(input);
}

int CMemoryWindow::GetRefreshRate() const
{
    const int interval = m_Editor->GetRefreshInterval();
    // Turns the interval in milliseconds into whole hertz: 300 ms gives 3. An interval of 0 means
    // off, and one above 1000 ms also reads as 0.
    return interval > 0 ? 1000 / interval : 0;
}

void CMemoryWindow::SetRefreshRate(int freqHz)
{
    // The inverse of GetRefreshRate, also in whole numbers: 3 Hz becomes 333 ms, which reads back
    // as 3. Zero or a negative rate switches the refresh off.
    m_Editor->SetRefreshInterval(freqHz > 0 ? 1000 / freqHz : 0);
}

QString CMemoryWindow::GetDisplayName() const
{
    // Two digits per address byte, so a 4-byte address gives a text like "Memory 1 @ 08000000".
    // Upper case applies to the address only, not to the name.
    return GetName() + QStringLiteral(" @ ") +
           QStringLiteral("%1")
               .arg(m_Editor->GetBaseAddress(), 2 * m_Editor->GetAddressSize(), 16, QLatin1Char('0'))
               .toUpper();
}

QString CMemoryWindow::GetWindowTitle() const
{
    return m_Editor->windowTitle();
}

// Holds the same cases that CancelOperation handles, so the two must be changed together.
bool CMemoryWindow::IsEscapeKeyOpActive() const
{
    return m_Editor->GetSelection().Length != 0 || m_Editor->AddressBox()->hasFocus() ||
           m_Editor->RefreshBox()->hasFocus();
}

void CMemoryWindow::CancelOperation()
{
    // Leaving an input box comes first and keeps the selection; a further cancel then clears it.
    if (m_Editor->AddressBox()->hasFocus() || m_Editor->RefreshBox()->hasFocus())
        m_Editor->TextView()->setFocus();
    else
        m_Editor->ClearSelection();
}

bool CMemoryWindow::IsBackgrMemAccRequired() const
{
    // Looks at the chosen interval, not at whether the refresh is running at the moment.
    return m_Editor->GetRefreshInterval() > 0;
}

QList<int> CMemoryWindow::GetUserSettings() const
{
    QList<int> settings = CWindow::GetUserSettings();
    settings.append(USER_SETTING_EDITOR_ADDRESS);
    return settings;
}

int CMemoryWindow::GetUserSetting(const QString &name) const
{
    if (name == QLatin1String("EditorAddress"))
        return USER_SETTING_EDITOR_ADDRESS;
    return CWindow::GetUserSetting(name);
}

QString CMemoryWindow::GetUserSettingName(int setting) const
{
    if (setting == USER_SETTING_EDITOR_ADDRESS)
        return QStringLiteral("EditorAddress");
    return CWindow::GetUserSettingName(setting);
}

QString CMemoryWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == USER_SETTING_EDITOR_ADDRESS)
        return QStringLiteral("0x") + QString::number(m_Editor->GetBaseAddress(), 16).toUpper();
    return CWindow::GetUserSettingValueStr(setting);
}

bool CMemoryWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (name != QLatin1String("EditorAddress"))
        return CWindow::SetUserSetting(name, valueStr);
    U64 address = 0;
    // Text that is not a hex number leaves the view where it is and reports failure.
    if (!MemText_ParseHex(valueStr, &address))
        return false;
    MoveTo(address);
    return true;
}

void CMemoryWindow::MoveTo(U64 address)
{
    m_Editor->SetBaseAddress(address);
}

// Evaluates the address box again after a connect, halt or step, so that an expression whose value
// has changed moves the view along. An expression that cannot be resolved leaves the view
// unchanged.
void CMemoryWindow::FollowAddressExpression()
{
    const QString text = m_Editor->GetAddressBoxText().trimmed();
    U64 value = 0;
    if (text.isEmpty() || MemText_ParseHex(text, &value))
        return; // a number stays where it is
    U64 size = 0;
    if (!Expr_ResolveValue(text, &value, &size))
        return;
    MoveTo(value);
    // A known size selects the whole object, for example 4 bytes from its address; size 0 leaves
    // the selection alone.
    if (size != 0)
        m_Editor->SetSelection(value, size);
}

void CMemoryWindow::StartAutoRefreshWhenAllowed()
{
    // All conditions must hold together: startup finished, background access available, and a
    // target that is connected and running. Callers may therefore call this at any time, and it
    // does nothing when one is missing.
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsStartupComplete() || !IsBackgroundAccessAvailable() || !device->IsConnected() ||
        device->IsStopped())
        return;
    m_Editor->SetAutoRefreshActive(true);
    if (GetDock())
        GetDock()->update();
}

void CMemoryWindow::StopAutoRefresh()
{
    m_Editor->StopAutoRefresh();
}

bool CMemoryWindow::IsZoneShown(const char *zone) const
{
    const QByteArray shown = m_Editor->GetMemZone().toUtf8();
    const CDevice *device = CDevice::GetExisting();
    // The device decides whether two names mean the same zone; a null zone is passed to it as an
    // empty string.
    if (device)
        return device->IsSameMemZone(zone ? zone : "", shown.constData());
    const QByteArray other = zone ? QByteArray(zone) : QByteArray();
    // With no device to ask, "Default" and an empty name count as the same zone, and other names
    // must be equal.
    const auto plain = [](const QByteArray &z) { return z == "Default" ? QByteArray() : z; };
    return plain(other) == plain(shown);
}

// ---- Window services

void CMemoryWindow::Repaint()
{
    m_Editor->Relayout();
    m_Editor->Repaint();
}

void CMemoryWindow::Update(U64, U8)
{
    // The address and size are ignored: a visible window rereads its whole view, a hidden one does
    // nothing.
    if (IsVisible())
        m_Editor->Refresh();
}

void CMemoryWindow::SetActive(bool active)
{
    const CDevice *device = CDevice::GetExisting();
    // With any kind of background access only the text view is switched, so the other controls
    // stay usable while the target runs; without it the whole body is switched.
    const bool anyBackground = device && device->GetHWCapability(HW_CAP_BMA) != 0;
    if (anyBackground)
        m_Editor->TextView()->setEnabled(active);
    else
        m_Editor->SetBodyEnabled(active);
    CWindow::SetActive(active);
}

void CMemoryWindow::SetFont(int fontId, QFont &font)
{
    if (fontId == FONT_APP_MONO)
        m_Editor->SetEditorFont(font);
}

void CMemoryWindow::SetName(const QString &name)
{
    m_Editor->setObjectName(name);
    m_Editor->UpdateTitle();
    CWindow::SetName(name);
}

void CMemoryWindow::OnSysVarChanged(int varId, I64)
{
    if (varId != SYS_VAR_ALLOW_BMA_EMULATION)
        return;
    const bool available = IsBackgroundAccessAvailable();
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, !available);
    const CDevice *device = CDevice::GetExisting();
    // The window stays active when nothing is connected or the target is halted; only a running
    // target without background access makes it inactive.
    SetActive(!device || !device->IsConnected() || device->IsStopped() || available);
    if (!available && m_Editor->GetRefreshInterval() > 0) {
        LOG_Output(
            QStringLiteral("Memory auto-refresh switched off: hardware does not support background memory "
                           "access or BMA emulation not permitted (see system variable "
                           "VAR_ALLOW_BMA_EMULATION)"),
            MSG_KIND_INFO | MSG_TO_ALL);
        // Clearing the interval, rather than just stopping the refresh, also makes
        // IsBackgrMemAccRequired false.
        m_Editor->SetRefreshInterval(0);
    }
    // Returns without effect when access has just been lost, so one call serves both directions of
    // the change.
    StartAutoRefreshWhenAllowed();
}

void CMemoryWindow::OnStartupComplete(U64)
{
    StartAutoRefreshWhenAllowed();
}

void CMemoryWindow::OnRunToSymbolDone(U64)
{
    m_Editor->ClearChangeMarks();
}

void CMemoryWindow::OnPluginLoaded(const QString &, int type)
{
    if (type == 0)
        SetAddressWidthFromCore();
}

// ---- Device events

void CMemoryWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    StopAutoRefresh();
    m_Editor->ClearChangeMarks();
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, !IsBackgroundAccessAvailable());
    SetAddressWidthFromCore();
    // An attached target may already be running, with no resume event to come. In the other modes
    // the start is left to later events such as startup completion or a resume.
    if (mode == CM_ATTACH)
        StartAutoRefreshWhenAllowed();
    m_Editor->Refresh();
    FollowAddressExpression();
    emit ContentChanged();
    UpdateActions();
}

void CMemoryWindow::OnDeviceDisconnectDone()
{
    StopAutoRefresh();
    m_Editor->Refresh();
    emit ContentChanged();
    CWindow::OnDeviceDisconnectDone();
}

void CMemoryWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // Old marks go first, so that marks set from here on belong to the new run.
    m_Editor->ClearChangeMarks();
    StartAutoRefreshWhenAllowed();
    CWindow::OnDeviceResumeDone(mode);
}

void CMemoryWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    StopAutoRefresh();
    // Refreshing stops for hidden windows too; only following the expression is limited to visible
    // ones.
    if (IsVisible()) {
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceHaltDone(newPC, reason);
}

void CMemoryWindow::OnDeviceStepped(U64 newPC)
{
    StopAutoRefresh();
    if (IsVisible()) {
        // A step ages the marks, while a resume or reset clears them.
        m_Editor->AgeChangeMarks();
        FollowAddressExpression();
        emit ContentChanged();
    }
    CWindow::OnDeviceStepped(newPC);
}

void CMemoryWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    StopAutoRefresh();
    m_Editor->ClearChangeMarks();
    CWindow::OnDeviceResetDone(newPC, mode);
}

void CMemoryWindow::OnDeviceEndDownloadDone(const char *, DOWNLOAD_MODES)
{
    m_Editor->Refresh();
}

// After a write the view shows what the target holds, read past any cached image: the cache
// may not have heard of the write yet.
void CMemoryWindow::OnDeviceWriteMemDone(U64 addr, U32 numBytes, U8 *)
{
    m_Editor->OnWriteDone(addr, numBytes);
    m_Editor->RefreshLive();
}

void CMemoryWindow::OnDeviceWriteMemFailed(U64 addr, U32 numBytes, U8 *)
{
    // The target did not take the bytes: the editor reports it and shows the target's bytes.
    m_Editor->OnWriteFailed(addr, numBytes);
}

void CMemoryWindow::OnDeviceWriteAccess(bool isRegAccess)
{
    // Register writes do not touch the view. The event carries no address, so the whole view is
    // reread.
    if (!isRegAccess && IsOpen())
        m_Editor->RefreshLive();
}

void CMemoryWindow::OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status)
{
    // An answer for another zone is dropped, because the same address there may hold different
    // bytes.
    if (!IsOpen() || !IsZoneShown(zone))
        return;
    if (status) {
        m_Editor->OnMemoryRead(addr, numBytes, data, status);
        return;
    }
    // No status array means that every byte was read, so one valid state per byte is made up. The
    // array must live until the editor call returns.
    const QByteArray valid(qsizetype(numBytes), static_cast<char>(HEX_BYTE_VALID));
    m_Editor->OnMemoryRead(addr, numBytes, data, reinterpret_cast<const U8 *>(valid.constData()));
}

void CMemoryWindow::OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone)
{
    if (!IsOpen() || !IsZoneShown(zone) || numBytes == 0)
        return;
    // A failure takes the same path as a success: 4 failed bytes arrive as four zeros with four
    // failed states, and the states tell the editor that the zeros are not real data.
    const QByteArray data(qsizetype(numBytes), 0);
    const QByteArray failed(qsizetype(numBytes), static_cast<char>(HEX_BYTE_READ_FAILED));
    m_Editor->OnMemoryRead(addr, numBytes, reinterpret_cast<const U8 *>(data.constData()),
                           reinterpret_cast<const U8 *>(failed.constData()));
}

void CMemoryWindow::OnDeviceEndianessChanged(int dataEndian, int)
{
    // Any nonzero data order counts as big endian; the second argument is not used.
    m_Editor->SetBigEndian(dataEndian != 0);
}
