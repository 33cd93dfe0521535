#pragma once

// Host of a native OS-awareness library: loads it, hands it the host function table, calls its
// entries and answers its calls. One library at a time (kind 1 of the main window's plug-in
// kinds). Everything runs on the GUI thread; host functions called from any other thread answer
// -1 and change nothing.

#include "foundation/Types.h"
#include "script/plugins/OSPluginApi.h"

#include <QList>
#include <QString>
#include <QVariant>

// The table a library fills: the RTOS window implements it and registers itself.
class COSPluginListView
{
public:
    virtual ~COSPluginListView() = default;
    // Opaque to the library; it passes it back with every table call.
    virtual U32 GetListViewHandle() const = 0;
    // The window's command dispatcher ("AddColumn", "SetValue", ...; names without regard to case).
    virtual void ExecCommand(const QString &command, const QVariant &first, const QVariant &second,
                             const QVariant &third) = 0;
    // Removes every row of every table; tables and columns stay.
    virtual void ClearTableRows() = 0;
    virtual QString GetCellText(int row, int column) const = 0;
    virtual int GetColumnCount() const = 0;
    virtual int GetColumnIndex(const QString &title) const = 0;
    virtual int GetRowCount() const = 0;
};

enum OSPLUGIN_KINDS : int
{
    OSPLUGIN_KIND_NATIVE_OS = 1,
};

// Reads target memory for the library: bytes read (equal to size) or -1. Registered by start-up
// (the memory commands); null: every read fails.
using OSPLUGIN_READ_MEMORY = int (*)(U64 address, U32 size, U8 *data);
void OSPluginHost_SetMemoryReader(OSPLUGIN_READ_MEMORY reader);
// Reads target memory through the registered reader (also for script plug-ins): bytes read, or
// -1 when there is no reader, the read failed, or the caller is not on the GUI thread.
int OSPluginHost_ReadTargetMemory(U64 address, U32 size, U8 *data);
// The table the list-view functions address; null when there is none.
void OSPluginHost_SetListView(COSPluginListView *view);
// Bytes of a target address (4 or 8); the 32-bit interface refuses libraries for 64-bit cores.
using OSPLUGIN_ADDRESS_SIZE = U32 (*)();
void OSPluginHost_SetAddressSizeQuery(OSPLUGIN_ADDRESS_SIZE query);

// Loads the library at an absolute path (already located and approved by the caller); the
// path is made canonical and logged. False with OSPluginHost_GetLoadError saying why.
bool OSPluginHost_Load(const QString &path);
bool OSPluginHost_Unload(int kind);
bool OSPluginHost_UnloadAll();
QString OSPluginHost_GetName();
QString OSPluginHost_GetPath();
QString OSPluginHost_GetLoadError();
int OSPluginHost_GetVersion();
bool OSPluginHost_IsLoaded();
// Once the main window begins to close, updates are no longer passed on.
void OSPluginHost_SetClosing(bool closing);

// Calls into the library: its result, or -1 when it lacks the entry.
bool OSPluginHost_HasOnInit();
int OSPluginHost_OnInit();
int OSPluginHost_OnDebugStart(); // once per debug session
int OSPluginHost_OnDebugEnd();
int OSPluginHost_OnUpdate(U32 value);
int OSPluginHost_GetTaskRegs(U32 taskId, void *regValues, U8 *regStatus, const char *regNames, int numRegs);
int OSPluginHost_GetTaskRegsV2(U32 taskId, void *regValues, U8 *regStatus, const char *regNames, int numRegs);
// The code addresses where the OS switches tasks (at most the record's 19); the library's
// result, or -1.
int OSPluginHost_GetContextSwitchAddrs(QList<U32> *addresses);
// The core name passed to the task-register calls.
void OSPluginHost_SetCoreName(const QByteArray &name);

// The host function table handed to libraries.
const DEBUGGER_API *OSPluginHost_GetDebuggerApi();
