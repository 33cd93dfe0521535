#pragma once

// The application's side of the snapshot engine: the host callbacks that turn the engine's
// requests into target memory and register access (through the device data manager), window
// texts, status-bar progress, project-script events and session descriptions; and the hooks by
// which the snapshot dialog (a higher layer) gives its choices and shows load diagnostics.
// GUI thread only.

#include "foundation/Types.h"
#include "io/snapshot/SnapshotFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// A memory region chosen for the snapshot.
struct SNAPSHOT_MEMORY_REGION
{
    U64 Start = 0;
    U64 Size = 0;
};

// A memory-mapped register chosen for the snapshot (size in bytes).
struct SNAPSHOT_MEM_MAPPED_REGISTER
{
    U64 Address = 0;
    U64 Size = 0;
};

// What the save-begin callback turns into target data items.
struct SNAPSHOT_SELECTION
{
    QList<SNAPSHOT_MEMORY_REGION> Regions;
    QList<U32> CpuRegisters; // register indexes
    QList<SNAPSHOT_MEM_MAPPED_REGISTER> MemMappedRegisters;
};

enum SNAPSHOT_DIALOG_MODE
{
    SNAPSHOT_DIALOG_LOAD = 0,
    SNAPSHOT_DIALOG_SAVE = 1,
};

// What the snapshot dialog registers at start-up. Each entry may be null.
struct SNAPSHOT_DIALOG_HOOKS
{
    // Runs the dialog modally in a mode; true when accepted, with the path (and in save mode the
    // flags) filled in.
    bool (*Run)(SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags) = nullptr;
    // The regions and registers to save.
    SNAPSHOT_SELECTION (*GetSelection)() = nullptr;
    // Shows the collected load diagnostics (after a save or load ends) for the file that operation
    // used; the texts are handed over and the list is emptied.
    void (*ShowLoadDiagnostics)(const QStringList &diagnostics, const QString &path) = nullptr;
};
void SnapshotHost_SetDialogHooks(const SNAPSHOT_DIALOG_HOOKS &hooks);
const SNAPSHOT_DIALOG_HOOKS &SnapshotHost_GetDialogHooks();

// The data-sampling window's setup as one text (the sampled expressions, escaped by the window so
// that no expression's own separators split it), and how a restored setup is put back. Registered
// at start-up; without them the setup is empty and a restored setup is dropped.
struct SNAPSHOT_SAMPLING_SETUP_HOOKS
{
    QString (*GetText)() = nullptr;
    void (*SetText)(const QString &text) = nullptr;
};
void SnapshotHost_SetSamplingSetupHooks(const SNAPSHOT_SAMPLING_SETUP_HOOKS &hooks);

// Load diagnostics collected during a save or load (flash mismatches, load errors).
void SnapshotHost_AddLoadDiagnostic(const QString &text);
QStringList SnapshotHost_TakeLoadDiagnostics();

// Writing into a connected target on load: the question is asked once per load, and only RAM
// regions of the device are written when the user agrees. The default asks with a message box.
typedef bool (*SNAPSHOT_CONFIRM_TARGET_WRITE)();
void SnapshotHost_SetConfirmTargetWrite(SNAPSHOT_CONFIRM_TARGET_WRITE confirm);

// What the main window does after a load (rebuilds the instruction cache from the restored
// memory image and tells the windows); null: nothing.
void SnapshotHost_SetAfterLoad(void (*afterLoad)());

constexpr int SNAPSHOT_TARGET_WRITE_TIMEOUT_MS = 10000; // a write job into a connected target
constexpr int SNAPSHOT_COPIED_ERROR_CHARS = 255;        // of the error text in a load diagnostic

// Zero-fills a table and sets all its entries.
void SnapshotHost_FillCallbacks(SNAPSHOT_CALLBACKS *table);

// A user-file line for a snapshot memory region, the name quoted with '"' and '\' escaped:
// SnapshotMemoryRegion="<name>", Address=<hex>, Size=<hex>
QString SnapshotHost_FormatRegionLine(const QString &name, U64 start, U64 size);
// Parses such a line (also the older unescaped form). False with the offending value in
// *badValue when a value does not parse.
bool SnapshotHost_ParseRegionLine(const QString &line, QString *name, U64 *start, U64 *size,
                                  QString *badValue);
// An unsigned hexadecimal number, "0x" optional, blanks around it ignored.
bool SnapshotHost_ParseHex(const QString &text, U64 *value);
