/*
 * Supplies the functions through which the snapshot engine reaches the debug session, and hands
 * them over in one callback table. On a save, the begin callback turns the dialog's selection into
 * an item list, which the engine then fetches and reads item by item. On a load, the begin
 * callback only resets flags, the accepted callback empties the old session, and the end callback
 * announces the result. Target values pass through the device data manager, while logs and names
 * are exchanged as UTF-8 text. The callbacks share unguarded globals (hooks, diagnostics and the
 * state of the load under way), so saves and loads must not overlap. The last functions format and
 * parse the text lines that describe memory regions.
 */
#include "io/snapshot/SnapshotHost.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/common/DeviceJob.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "foundation/AddrRange.h"
#include "foundation/Log.h"
#include "gui/StatusBar.h"
#include "io/TerminalWindow.h"
#include "io/snapshot/SnapshotSections.h"
#include "program/containers/FifoBuffer.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "timeline/sampling/DataSampleStore.h"
#include "trace/counters/ExecCount.h"
#include "trace/store/InstTrace.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

namespace {

enum : U64
{
    // Memory is read in pieces of this size so that progress can be reported between them: 70000
    // bytes are read as 32000, 32000 and 6000.
    READ_PIECE_BYTES = 32000,
    REGISTER_VALUE_BYTES = 8,
};

enum TARGET_WRITE_ANSWER
{
    TARGET_WRITE_NOT_ASKED,
    TARGET_WRITE_AGREED,
    TARGET_WRITE_REFUSED,
};

// Item flags as the snapshot file stores them.
enum : U64
{
    // These bits are part of the file format, and SnapshotSections.cpp repeats the two register
    // bits as its own constants, so a changed value must change there too and breaks files already
    // saved.
    ITEM_MEMORY_REGION = 0x1,
    ITEM_MEM_MAPPED_REGISTER = 0x2,
    ITEM_CPU_REGISTER = 0x4,
    // An item with this bit lives in the snapshot's own item list: a load stores its bytes there
    // instead of writing them to the target, and a read looks there first.
    ITEM_KEPT_VALUE = 0x8,
};

constexpr int BYTE_ORDER_BIG = 1;

SNAPSHOT_DIALOG_HOOKS g_DialogHooks;
SNAPSHOT_SAMPLING_SETUP_HOOKS g_SamplingHooks;
// Neither a load nor a save empties this list when it begins; texts stay until
// SnapshotHost_TakeLoadDiagnostics hands them over.
QStringList g_Diagnostics;
SNAPSHOT_CONFIRM_TARGET_WRITE g_ConfirmTargetWrite = nullptr;
void (*g_AfterLoad)() = nullptr;
// Asked at most once per load; reset by the load-begin callback.
TARGET_WRITE_ANSWER g_TargetWriteAnswer = TARGET_WRITE_NOT_ASKED;
// Whether the load under way has replaced the session (the load-accepted callback ran).
bool g_SessionReplaced = false;

// The cast gives null for a plain QCoreApplication and when no application exists, so runs without
// widgets skip the cursor, status bar and message box.
bool HasGui()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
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

// False also means "no device" or "not connected", so a false answer alone does not prove that a
// halted target is there.
bool IsRunning()
{
    CDevice *device = Device();
    return device && device->IsConnected() && !device->IsHalted();
}

U32 MemFlags()
{
    CDevice *device = Device();
    return device ? device->GetDefaultMemAccessFlags() : 0;
}

// Copies UTF-8 text into a C buffer, cut and terminated within size.
void CopyBounded(const QByteArray &text, U32 size, char *buffer)
{
    if (!buffer || size == 0)
        return;
    // One byte is reserved for the terminator: with size 8, a text of 10 bytes is cut to 7 and
    // buffer[7] becomes 0.
    const size_t count = std::min<size_t>(size_t(text.size()), size_t(size) - 1);
    std::memcpy(buffer, text.constData(), count);
    buffer[count] = 0;
}

// A text getter's answer: the length; the text when it fits below size.
U32 AnswerText(const QByteArray &text, U32 size, char *buffer)
{
    // Supports asking twice: a call with a null buffer gives the length, and a second call with
    // length + 1 bytes gets the text. A text of 10 bytes therefore needs size 11; with less, the
    // buffer stays untouched and the returned length tells the caller so.
    if (buffer && U64(text.size()) < size)
        CopyBounded(text, size, buffer);
    return U32(text.size());
}

void ProcessEvents()
{
    // User input stays blocked while an operation runs: no second operation, no disconnect.
    if (HasGui())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BeginProgress(const QString &text)
{
    if (!HasGui())
        return;
    // Override cursors form a stack in Qt, so each BeginProgress needs one EndProgress, or the
    // wait cursor stays on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CStatusBar *bar = CStatusBar::GetInstance();
    bar->SetProgressMessage(text);
    bar->StartProgress(0, 100, false);
    bar->SetProgressValue(0);
    ProcessEvents();
}

void EndProgress()
{
    if (!HasGui())
        return;
    CStatusBar::GetInstance()->EndProgress();
    QApplication::restoreOverrideCursor();
}

void ShowDiagnostics()
{
    // Without a display hook the texts are left in the list, where
    // SnapshotHost_TakeLoadDiagnostics can still fetch them.
    if (g_Diagnostics.isEmpty() || !g_DialogHooks.ShowLoadDiagnostics)
        return;
    g_DialogHooks.ShowLoadDiagnostics(SnapshotHost_TakeLoadDiagnostics(),
                                      QString::fromUtf8(Snapshot_GetOperationPath()));
}

// ---- Target data ---------------------------------------------------------------------------

bool KeptValue(const TARGET_DATA_ITEM *item)
{
    return (item->Flags & ITEM_KEPT_VALUE) != 0;
}

int ReadMemory(const TARGET_DATA_ITEM *item, U8 *data, U8 *status, SNAPSHOT_PROGRESS_FN progress)
{
    CDeviceDataManager *manager = CDeviceDataManager::GetInstance();
    for (U64 done = 0; done < item->Size;) {
        const U32 piece = U32(std::min<U64>(READ_PIECE_BYTES, item->Size - done));
        const int read = manager->ReadMem(item->Key + done, nullptr, piece, 0, 0, MemFlags(), data + done,
                                          status ? status + done : nullptr);
        // ReadMem's result is compared with the number of bytes asked for, so a short read fails
        // the whole item just as a negative result does.
        if (read < int(piece))
            return SNAPSHOT_FAILED;
        done += piece;
        if (progress)
            progress(piece);
    }
    return SNAPSHOT_OK;
}

// Translates a core register index, as items store it, into the probe's index. Callers take a
// negative result as "no such register", which is also the answer before the core is initialized.
int ProbeIndexOf(U64 cpuIndex)
{
    return Core::IsInitialized() ? Core::GetProbeRegIndex(U32(cpuIndex)) : -1;
}

// Registers come from the register cache when the target cannot be asked (not connected, or
// running): a snapshot of a loaded snapshot keeps its registers.
int ReadRegister(const TARGET_DATA_ITEM *item, U8 *data, U8 *status, SNAPSHOT_PROGRESS_FN progress)
{
    const int probeIndex = ProbeIndexOf(item->Key);
    if (probeIndex < 0) {
        LOG_Warning(QStringLiteral("Attempting to read from invalid Vorta register index"));
        return SNAPSHOT_FAILED;
    }
    U64 value = 0;
    U8 valueStatus = 0;
    // ReadReg reports success as 0, unlike ReadMem, whose result is a byte count.
    int result = 0;
    if (IsRunning()) {
        // The scope object restricts the data manager until the end of this block, so it must stay
        // in the same block as the read.
        CDeviceDataManager::CCacheOnlyScope cacheOnly;
        result = CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), &value, &valueStatus);
    } else {
        result = CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), &value, &valueStatus);
    }
    if (result != 0)
        return SNAPSHOT_FAILED;
    // The value is stored lowest byte first whatever the host's byte order: 0x12345678 with size 4
    // gives 78 56 34 12. An item longer than 8 bytes gets only its first 8 filled; WriteTargetData
    // reverses the same layout.
    const U64 count = std::min<U64>(item->Size, REGISTER_VALUE_BYTES);
    for (U64 i = 0; i < count; i++)
        data[i] = U8(value >> (8 * i));
    if (status)
        std::memset(status, valueStatus, size_t(item->Size));
    if (progress)
        progress(item->Size);
    return SNAPSHOT_OK;
}

int ReadTargetData(const TARGET_DATA_ITEM *item, U8 *data, U8 *status, SNAPSHOT_PROGRESS_FN progress)
{
    // A null buffer is accepted for an item of size 0, since an empty vector may give a null data
    // pointer.
    if (!item || (item->Size && !data))
        return SNAPSHOT_FAILED;
    QByteArray kept;
    // A kept value goes before the target. If none is stored, or it is empty, the item is read by
    // its other flags, and fails if it has none of them.
    if (KeptValue(item) && Snapshot_FindTargetData(*item, &kept) && !kept.isEmpty()) {
        std::memcpy(data, kept.constData(), size_t(std::min<U64>(U64(kept.size()), item->Size)));
        return SNAPSHOT_OK;
    }
    // The register bit is tested first, so an item with both register and memory bits is a
    // register here; WriteTargetData decides the same way.
    if (item->Flags & ITEM_CPU_REGISTER)
        return ReadRegister(item, data, status, progress);
    if (item->Flags & (ITEM_MEMORY_REGION | ITEM_MEM_MAPPED_REGISTER))
        return ReadMemory(item, data, status, progress);
    return SNAPSHOT_FAILED;
}

bool InAreas(const std::vector<DEVICE_ADDR_AREA> &areas, U64 start, U64 size)
{
    // The whole range must lie in a single area. Subtracting instead of adding start and size
    // keeps the test from wrapping at the top of the address space. For an area at 0x20000000 of
    // 0x1000 bytes, 0x100 bytes at 0x20000F00 fit (0xF00 <= 0xF00), but 0x101 bytes do not (0xF00
    // > 0xEFF).
    for (const DEVICE_ADDR_AREA &area : areas)
        if (start >= area.Address && size <= area.Size && start - area.Address <= area.Size - size)
            return true;
    return false;
}

bool StartsInAreas(const std::vector<DEVICE_ADDR_AREA> &areas, U64 start)
{
    // Only the first address counts here, because CompareWithProgram cuts the item down to the
    // overlap with each image region itself.
    for (const DEVICE_ADDR_AREA &area : areas)
        if (start >= area.Address && start - area.Address < area.Size)
            return true;
    return false;
}

// A memory item over flash is compared with the program image: each image region that differs in
// the overlap gives one diagnostic.
void CompareWithProgram(const TARGET_DATA_ITEM *item, const U8 *data)
{
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
    for (U32 i = 0; regions && i < count; i++) {
        const VFile::DATA_SEGMENT_RECORD &region = regions[i];
        // The region's data length counts when it is given; otherwise its full size is taken as
        // the number of bytes present.
        const U64 held = region.DataLength ? region.DataLength : region.Size;
        if (!region.Data || held == 0)
            continue;
        // Item and region are cut to their common range. An item at 0x1000 of 0x1000 bytes and a
        // region at 0x1800 of 0x1000 bytes share 0x1800 up to 0x2000, so 0x800 bytes from item
        // offset 0x800 are compared with region offset 0.
        const U64 start = std::max(item->Key, region.VirtualAddress);
        const U64 end = std::min(item->Key + item->Size, region.VirtualAddress + held);
        if (start >= end)
            continue;
        if (std::memcmp(data + (start - item->Key), region.Data + (start - region.VirtualAddress),
                        size_t(end - start)))
            SnapshotHost_AddLoadDiagnostic(
                QStringLiteral("FLASH memory data @ %1, %2 bytes,  does not match program file")
                    .arg(start, 0, 16)
                    .arg(end - start, 0, 16));
    }
}

bool AskTargetWrite()
{
    if (g_TargetWriteAnswer == TARGET_WRITE_NOT_ASKED) {
        // With neither a confirm hook nor a GUI this stays false, so a run without windows counts
        // as a refusal.
        bool agreed = false;
        if (g_ConfirmTargetWrite)
            agreed = g_ConfirmTargetWrite();
        else if (HasGui())
            agreed =
                QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Load Debug Snapshot"),
                                      QStringLiteral("Write the snapshot's memory and registers into the "
                                                     "connected target?\nOnly RAM regions are written.")) ==
                QMessageBox::Yes;
        g_TargetWriteAnswer = agreed ? TARGET_WRITE_AGREED : TARGET_WRITE_REFUSED;
    }
    return g_TargetWriteAnswer == TARGET_WRITE_AGREED;
}

// While connected a snapshot only reaches the target when the user agrees, and then only into the
// device's RAM: never flash, peripherals or anything the file merely labels as memory.
bool MayWriteConnected(const TARGET_DATA_ITEM *item)
{
    // These tests come before the question, so neither a running target nor a memory-mapped
    // register makes it appear.
    if (IsRunning() || (item->Flags & ITEM_MEM_MAPPED_REGISTER))
        return false;
    if (!AskTargetWrite())
        return false;
    // A CPU register has no address to hold against the RAM areas, so the user's agreement is
    // enough.
    if (item->Flags & ITEM_CPU_REGISTER)
        return true;
    return InAreas(Device()->GetTargetInfo().RamAreas, item->Key, item->Size);
}

// The result steers the load: SNAPSHOT_FAILED makes SnapshotSections_WriteTargetData stop, while
// SNAPSHOT_NOT_WRITTEN_NOW only leaves this item out. Malformed items therefore fail, and items
// the target cannot take at present do not.
int WriteTargetData(const TARGET_DATA_ITEM *item, const U8 *data, SNAPSHOT_PROGRESS_FN progress)
{
    if (!item || !data)
        return SNAPSHOT_FAILED;
    const bool memory = item->Flags & (ITEM_MEMORY_REGION | ITEM_MEM_MAPPED_REGISTER);
    const bool reg = item->Flags & ITEM_CPU_REGISTER;
    if (!memory && !reg)
        return SNAPSHOT_FAILED;
    // Kept values are stored before the connection is looked at, so they need no agreement. The
    // QByteArray makes its own copy, because the engine's buffer belongs to the loaded item and
    // does not outlive it.
    if (KeptValue(item)) {
        Snapshot_AddTargetDataItem(*item,
                                   QByteArray(reinterpret_cast<const char *>(data), qsizetype(item->Size)));
        return SNAPSHOT_OK;
    }
    const bool connected = IsConnected();
    if (connected && !MayWriteConnected(item))
        return SNAPSHOT_NOT_WRITTEN_NOW;
    CDeviceDataManager *manager = CDeviceDataManager::GetInstance();
    if (reg) {
        const int probeIndex = ProbeIndexOf(item->Key);
        if (probeIndex < 0)
            return SNAPSHOT_NOT_WRITTEN_NOW;
        // Rebuilds the number from its lowest byte upwards: 78 56 34 12 becomes 0x12345678. Bytes
        // missing from an item shorter than 8 leave the upper part 0.
        U64 value = 0;
        for (U64 i = 0; i < std::min<U64>(item->Size, REGISTER_VALUE_BYTES); i++)
            value |= U64(data[i]) << (8 * i);
        manager->WriteReg(U32(probeIndex), value);
    } else {
        // The size is cast to 32 bits for the write below; without this test 0x100000010 bytes
        // would be cut to 0x10.
        if (item->Size > U64(UINT32_MAX))
            return SNAPSHOT_NOT_WRITTEN_NOW;
        CDevice *device = Device();
        // The comparison only reports differences; the snapshot's bytes are passed on whether or
        // not they match the program.
        if ((item->Flags & ITEM_MEMORY_REGION) && device &&
            StartsInAreas(device->GetTargetInfo().FlashAreas, item->Key))
            CompareWithProgram(item, data);
        manager->WriteMem(item->Key, U32(item->Size), data, 0, 0, MemFlags(), nullptr);
    }
    // Waits for the matching kind of device job before the next item is handled, up to the
    // timeout.
    if (connected)
        Device()->WaitForJobCompletionOrTO(reg ? JT_WRITE_REGS : JT_WRITE_MEM, false,
                                           SNAPSHOT_TARGET_WRITE_TIMEOUT_MS);
    if (progress)
        progress(item->Size);
    return SNAPSHOT_OK;
}

int GetTargetDataList(U32 count, TARGET_DATA_ITEM *items)
{
    const QList<TARGET_DATA_ITEM> list = Snapshot_GetTargetDataItems();
    // A call with count 0 or a null array only asks for the number of items. Otherwise at most
    // count items are copied: a list of 5 with room for 3 returns 3.
    if (count == 0 || !items)
        return int(list.size());
    const int copied = int(std::min<qsizetype>(list.size(), qsizetype(count)));
    for (int i = 0; i < copied; i++)
        items[i] = list.at(i);
    return copied;
}

// ---- Progress, begin and end ----------------------------------------------------------------

void SetProgress(U32 percent)
{
    if (!HasGui())
        return;
    CStatusBar::GetInstance()->SetProgressValue(int(percent));
    // Lets the status bar repaint during the operation. Timers and other events that are not user
    // input can run here, in the middle of a save or load.
    ProcessEvents();
}

void LogError(const char *text)
{
    LOG_Error(QString::fromUtf8(text));
}

void BuildSaveItems(U32 flags)
{
    // Items left from an earlier save or load must go first, or they would be written into this
    // snapshot as well.
    Snapshot_ClearTargetData();
    const SNAPSHOT_SELECTION selection =
        g_DialogHooks.GetSelection ? g_DialogHooks.GetSelection() : SNAPSHOT_SELECTION();
    if (!(flags & DISABLE_SAVE_TARGET_REGS)) {
        // The empty byte arrays mean that only the item's description is listed; its bytes are
        // fetched later through ReadTargetData.
        for (U32 index : selection.CpuRegisters)
            Snapshot_AddTargetDataItem({ITEM_CPU_REGISTER, index, REGISTER_VALUE_BYTES}, QByteArray());
        // Entries of size 0 are left out here and among the regions below, because reading a
        // snapshot rejects an item of size 0 and with it the whole section.
        for (const SNAPSHOT_MEM_MAPPED_REGISTER &reg : selection.MemMappedRegisters)
            if (reg.Size)
                Snapshot_AddTargetDataItem({ITEM_MEM_MAPPED_REGISTER, reg.Address, reg.Size}, QByteArray());
    }
    if (!(flags & DISABLE_SAVE_TARGET_MEM)) {
        QAddrRanges ranges;
        for (const SNAPSHOT_MEMORY_REGION &region : selection.Regions)
            if (region.Size)
                ranges.append(CAddrRange(region.Start, region.Size));
        // One merged range can stand for several chosen regions, so the items need not match the
        // selection one to one.
        Util::MergeAddrRanges(ranges, 0);
        for (const CAddrRange &range : ranges)
            Snapshot_AddTargetDataItem({ITEM_MEMORY_REGION, range.start, range.size}, QByteArray());
    }
}

void OnSaveBegin(U32 flags)
{
    BeginProgress(QStringLiteral("Saving debug snapshot..."));
    // Has to come before the script event: it clears the item list, and would discard anything the
    // handler had added.
    BuildSaveItems(flags);
    if (ProjScript_HasEventHandler(SCRIPT_FUNC_ON_SNAPSHOT_SAVE))
        ProjScript_CallEventHandler(SCRIPT_FUNC_ON_SNAPSHOT_SAVE);
}

void OnSaveEnd(int)
{
    EndProgress();
    ShowDiagnostics();
}

// Everything the timeline records: samples, instruction trace and code-profile counters.
void ResetRecordedData()
{
    InstTrace_Clear();
    for (U32 i = 0; i < ExecCount_GetRegisteredCount(); i++) {
        EXEC_COUNTER_STORE *store = ExecCount_GetRegistered(i);
        ExecCount_Clear(store);
        ExecCount_SetTotal(store, 0);
    }
    DataSampling_ClearSamples();
    SnapshotSections_PowerFifo().Free();
}

// Touches no session data, so a file that turns out to be unreadable leaves the current session as
// it was.
void OnLoadBegin(int)
{
    g_TargetWriteAnswer = TARGET_WRITE_NOT_ASKED;
    g_SessionReplaced = false;
    BeginProgress(QStringLiteral("Loading debug snapshot..."));
}

// The engine read the whole file: only now does the session make way for it.
void OnLoadAccepted()
{
    g_SessionReplaced = true;
    ResetRecordedData();
    // Values cached before the load must not answer reads after it. This and the clearing of the
    // item list have to happen before items are written, since WriteTargetData fills both the data
    // manager and that list.
    TargetCaches_InvalidateAll();
    Snapshot_ClearTargetData();
}

void OnLoadEnd(int result)
{
    // A load that failed before the session was replaced changed nothing to announce.
    if (g_SessionReplaced) {
        // The result is not checked here: once the session was replaced, even a failed load has
        // changed it. The script event needs a connection, the after-load hook does not.
        if (IsConnected() && ProjScript_HasEventHandler(SCRIPT_FUNC_ON_SNAPSHOT_LOAD))
            ProjScript_CallEventHandler(SCRIPT_FUNC_ON_SNAPSHOT_LOAD);
        if (g_AfterLoad)
            g_AfterLoad();
    }
    // The wait cursor and progress bar are removed before the diagnostics can open a window, and
    // the error text is added first so that it appears in the same list.
    EndProgress();
    if (result < 0)
        SnapshotHost_AddLoadDiagnostic(
            QString::fromUtf8(Snapshot_GetErrorText()).left(SNAPSHOT_COPIED_ERROR_CHARS));
    ShowDiagnostics();
}

// ---- Texts ----------------------------------------------------------------------------------

// The lines of a text without the empty piece after a final line end.
QStringList LinesOf(U32 length, const char *text)
{
    // Only one empty piece is dropped, so blank lines survive: "a\nb\n" gives a and b, and "a\n\n"
    // gives a and one empty line.
    QStringList lines = QString::fromUtf8(text, qsizetype(length)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SetConsoleText(U32 length, const char *text)
{
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console)
        return;
    // Cleared even when the snapshot's text is empty, so that no output of the previous session
    // remains.
    console->Clear();
    if (text && length)
        for (const QString &line : LinesOf(length, text))
            CConsoleWindow::Print(line);
}

U32 GetConsoleText(U32 size, char *buffer)
{
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    return console ? AnswerText(console->GetText().toUtf8(), size, buffer) : 0;
}

void SetTerminalText(U32 length, const char *text)
{
    CTerminalWindow *terminal = CTerminalWindow::FindInstance();
    if (!terminal)
        return;
    terminal->Clear();
    // The text is put back as it was saved: no line end is added, so saving and loading again
    // gives the same text.
    if (text && length)
        terminal->AddText(QString::fromUtf8(text, qsizetype(length)));
}

U32 GetTerminalText(U32 size, char *buffer)
{
    CTerminalWindow *terminal = CTerminalWindow::FindInstance();
    return terminal ? AnswerText(terminal->GetText().toUtf8(), size, buffer) : 0;
}

void SetDataSamplingSetup(U32 length, const char *text)
{
    if (!g_SamplingHooks.SetText)
        return;
    // An empty setup is passed on too, as an empty string, so the hook learns that nothing was
    // sampled.
    g_SamplingHooks.SetText(text && length ? QString::fromUtf8(text, qsizetype(length)) : QString());
}

U32 GetDataSamplingSetup(U32 size, char *buffer)
{
    const QByteArray text = g_SamplingHooks.GetText ? g_SamplingHooks.GetText().toUtf8() : QByteArray();
    // AnswerText leaves the buffer alone when the text does not fit; the terminator makes it read
    // as empty rather than as old contents.
    if (buffer && size && U64(text.size()) >= size)
        buffer[0] = 0;
    return AnswerText(text, size, buffer);
}

// The probe library names the selected device by its core; that name serves both lines.
void GetDeviceName(U32 size, char *buffer)
{
    CDevice *device = Device();
    CopyBounded(device ? QByteArray(device->GetTargetInfo().CoreName) : QByteArray(), size, buffer);
}

void GetCpuModel(U32 size, char *buffer)
{
    GetDeviceName(size, buffer);
}

void GetProbeModel(U32 size, char *buffer)
{
    // The text is taken from the probe's firmware field; without a device the buffer receives an
    // empty string.
    CDevice *device = Device();
    CopyBounded(device ? QByteArray(device->GetProbeInfo().Firmware) : QByteArray(), size, buffer);
}

void GetProgramFileName(U32 size, char *buffer)
{
    // Only the file name is given, without its directories.
    CopyBounded(QFileInfo(ELF_GetProgramFilePath()).fileName().toUtf8(), size, buffer);
}

void GetProjectFileName(U32 size, char *buffer)
{
    CProject *project = CProject::GetInstance();
    CopyBounded(project ? QFileInfo(project->GetFilePath()).fileName().toUtf8() : QByteArray(), size, buffer);
}

void GetByteOrderText(U32 size, char *buffer)
{
    CDevice *device = Device();
    // Every order other than 1 is named little endian, including the 0 used when there is no
    // device.
    const auto name = [](int order) { return order == BYTE_ORDER_BIG ? "big endian" : "little endian"; };
    const int data = device ? device->GetDataEndian() : 0;
    const int code = device ? device->GetCodeEndian() : 0;
    CopyBounded(QStringLiteral("data: %1, code: %2")
                    .arg(QLatin1String(name(data)), QLatin1String(name(code)))
                    .toUtf8(),
                size, buffer);
}

} // namespace

void SnapshotHost_SetDialogHooks(const SNAPSHOT_DIALOG_HOOKS &hooks)
{
    // The structure is copied, so the caller's may be temporary, but the functions it points to
    // must stay valid.
    g_DialogHooks = hooks;
}

const SNAPSHOT_DIALOG_HOOKS &SnapshotHost_GetDialogHooks()
{
    return g_DialogHooks;
}

void SnapshotHost_SetSamplingSetupHooks(const SNAPSHOT_SAMPLING_SETUP_HOOKS &hooks)
{
    g_SamplingHooks = hooks;
}

void SnapshotHost_AddLoadDiagnostic(const QString &text)
{
    g_Diagnostics.append(text);
}

QStringList SnapshotHost_TakeLoadDiagnostics()
{
    QStringList taken;
    // Swapping with an empty list hands the texts over and empties the global in one step, so no
    // text is given out twice.
    taken.swap(g_Diagnostics);
    return taken;
}

void SnapshotHost_SetConfirmTargetWrite(SNAPSHOT_CONFIRM_TARGET_WRITE confirm)
{
    // Null brings back the built-in message box.
    g_ConfirmTargetWrite = confirm;
}

void SnapshotHost_SetAfterLoad(void (*afterLoad)())
{
    g_AfterLoad = afterLoad;
}

// The table is reset before it is filled, so an entry without an assignment here is null. All
// filled tables lead to the same globals and do not represent separate sessions.
void SnapshotHost_FillCallbacks(SNAPSHOT_CALLBACKS *table)
{
    if (!table)
        return;
    *table = SNAPSHOT_CALLBACKS{};
    table->pfReadTargetData = ReadTargetData;
    table->pfWriteTargetData = WriteTargetData;
    table->pfGetTargetDataList = GetTargetDataList;
    table->pfSetProgress = SetProgress;
    table->pfLogError = LogError;
    table->pfOnLoadEnd = OnLoadEnd;
    table->pfOnLoadBegin = OnLoadBegin;
    table->pfOnSaveEnd = OnSaveEnd;
    table->pfOnSaveBegin = OnSaveBegin;
    table->pfSetConsoleText = SetConsoleText;
    table->pfGetConsoleText = GetConsoleText;
    table->pfSetTerminalText = SetTerminalText;
    table->pfGetTerminalText = GetTerminalText;
    table->pfSetDataSamplingSetup = SetDataSamplingSetup;
    table->pfGetDataSamplingSetup = GetDataSamplingSetup;
    table->pfGetDeviceName = GetDeviceName;
    table->pfGetCpuModel = GetCpuModel;
    table->pfGetProbeModel = GetProbeModel;
    table->pfGetProgramFileName = GetProgramFileName;
    table->pfGetProjectFileName = GetProjectFileName;
    table->pfGetByteOrderText = GetByteOrderText;
    table->pfOnLoadAccepted = OnLoadAccepted;
}

namespace {

QString Escaped(const QString &name)
{
    QString out;
    for (QChar c : name) {
        // Quotes and backslashes each get a backslash in front, which TakeValue removes again:
        // a"b\c becomes a\"b\\c.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The value after "key=" up to the next top-level ",": a quoted value may hold "," and "=".
bool TakeValue(const QString &line, qsizetype *pos, QString *value)
{
    // The key's name is not compared, so values are recognized by their order in the line alone.
    const qsizetype equals = line.indexOf(QLatin1Char('='), *pos);
    if (equals < 0)
        return false;
    qsizetype i = equals + 1;
    while (i < line.size() && line.at(i).isSpace())
        i++;
    value->clear();
    if (i < line.size() && line.at(i) == QLatin1Char('"')) {
        for (i++; i < line.size() && line.at(i) != QLatin1Char('"'); i++) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the value.
            if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
                i++;
            *value += line.at(i);
        }
        // The closing quote is missing. *pos has not moved, so the caller can report the line from
        // this value on.
        if (i >= line.size())
            return false;
        // The search starts at the closing quote, so commas inside the name are not taken for
        // separators.
        const qsizetype comma = line.indexOf(QLatin1Char(','), i);
        *pos = comma < 0 ? line.size() : comma + 1;
        return true;
    }
    const qsizetype comma = line.indexOf(QLatin1Char(','), i);
    *value = line.mid(i, comma < 0 ? -1 : comma - i).trimmed();
    *pos = comma < 0 ? line.size() : comma + 1;
    return true;
}

} // namespace

QString SnapshotHost_FormatRegionLine(const QString &name, U64 start, U64 size)
{
    // The numbers are written in hexadecimal without a prefix, which SnapshotHost_ParseHex
    // accepts: a size of 0x400 appears as Size=400.
    return QStringLiteral("SnapshotMemoryRegion=\"%1\", Address=%2, Size=%3")
        .arg(Escaped(name))
        .arg(start, 0, 16)
        .arg(size, 0, 16);
}

// The results are set only after all three values have parsed, so a failure leaves the caller's
// name, start and size unchanged. The line SnapshotMemoryRegion="a,b", Address=100, Size=20 gives
// the name a,b, start 0x100 and size 0x20.
bool SnapshotHost_ParseRegionLine(const QString &line, QString *name, U64 *start, U64 *size,
                                  QString *badValue)
{
    qsizetype pos = 0;
    QString values[3];
    for (QString &value : values) {
        if (!TakeValue(line, &pos, &value)) {
            if (badValue)
                *badValue = line.mid(pos).trimmed();
            return false;
        }
    }
    // Locals are needed because SnapshotHost_ParseHex writes its output even when it fails.
    U64 parsedStart = 0, parsedSize = 0;
    if (!SnapshotHost_ParseHex(values[1], &parsedStart)) {
        if (badValue)
            *badValue = values[1];
        return false;
    }
    if (!SnapshotHost_ParseHex(values[2], &parsedSize)) {
        if (badValue)
            *badValue = values[2];
        return false;
    }
    *name = values[0];
    *start = parsedStart;
    *size = parsedSize;
    return true;
}

bool SnapshotHost_ParseHex(const QString &text, U64 *value)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    *value = digits.toULongLong(&ok, 16);
    // Text that is empty, "0x" alone, not hexadecimal or too large for 64 bits gives false, and
    // *value is then 0.
    return ok && !digits.isEmpty();
}
