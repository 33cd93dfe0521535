#pragma once

// The host side of semihosting: a target program traps with an operation number and a
// parameter block, the device keeps it halted and announces the request, and CSemiHost (GUI
// thread) performs the operation on the host and hands the result back to the device.
//
// CSemiHost sits in the target engine, below the windows it talks to; it reaches the terminal,
// the console, the input dialog, the message boxes, the semihosting settings and their
// permission check through SEMIHOST_USER_INTERFACE, which start-up registers.

#include "device/DeviceEventListener.h"
#include "foundation/Types.h"

#include <QString>

#include <map>
#include <memory>

class CDevice;
class QFile;
class QObject;

// Operation numbers the target passes.
enum SEMIHOST_OPS : int
{
    SYS_IS_CONNECTED = 0x00,
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_READC = 0x07,
    SYS_ISERROR = 0x08,
    SYS_ISTTY = 0x09,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_TMPNAM = 0x0D,
    SYS_REMOVE = 0x0E,
    SYS_RENAME = 0x0F,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_SYSTEM = 0x12,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_HEAPINFO = 0x16,
    SYS_UNCOMPLETED = 0x17, // has no host action and no result of its own
    SYS_EXIT = 0x18,
    SYS_ELAPSED = 0x30,
    SYS_TICKFREQ = 0x31,
    SYS_WRITEF = 0x40,
};

// What a handler reports besides its result.
enum SEMIHOST_STATUS : int
{
    SEMIHOST_STATUS_DONE = 0,
    SEMIHOST_STATUS_DEFERRED = 1, // waiting for console input from the terminal
    SEMIHOST_STATUS_NOT_SUPPORTED = 2,
    SEMIHOST_STATUS_ERROR = -1,
};

// Answers of the permission check.
enum SEMIHOST_PERMISSION : int
{
    SEMIHOST_PERMISSION_ASK = 0,
    SEMIHOST_PERMISSION_GRANTED = 1,
    SEMIHOST_PERMISSION_REFUSED = 2,
};

// Host open-mode bits passed to the permission check.
enum SEMIHOST_OPEN_BITS : int
{
    SEMIHOST_OPEN_READ = 0x1,
    SEMIHOST_OPEN_WRITE = 0x2,
    SEMIHOST_OPEN_TRUNCATE = 0x4,
    SEMIHOST_OPEN_APPEND = 0x8,
};

// The console handle returned for the file name ":tt".
constexpr U64 SEMIHOST_TT_HANDLE = 0xFFFFFF00ull;
// Target file handles are Telvo's own numbers from here up, never host descriptors, so that
// they cannot collide with the console handles 0 to 2.
constexpr U64 SEMIHOST_FIRST_FILE_HANDLE = 0x100;

// Services above the target engine. Every entry may be null: the operation then behaves as
// when the user declined or nothing was configured.
struct SEMIHOST_USER_INTERFACE
{
    // The terminal window: text from the target, in the error colour when `error`.
    void (*AppendTerminal)(const QString &text, bool error);
    // A console line in the error colour.
    void (*ConsoleError)(const QString &text);
    // Console input through the input dialog: `oneChar` asks for one character, otherwise up
    // to `maxChars` characters. False when the dialog could not be shown or was cancelled.
    bool (*GetInput)(const QString &groupTitle, U64 maxChars, bool oneChar, QString *text);
    // SEMIHOST_PERMISSION_GRANTED or _REFUSED for a host-file operation.
    int (*CheckPermission)(int operation, int openMode, const QString &fileName, const QString &otherName);
    // A numeric setting (-1 unset), a text setting (empty unset), and the whole settings text.
    I64 (*GetSetting)(const QString &key);
    QString (*GetSettingString)(const QString &key);
    QString (*GetSettingsString)();
    // The message box about a trap the plug-in handled: true when the user disables semihosting.
    bool (*ShowTrapMessage)(const QString &text);
    void (*ShowStatus)(const QString &text);
    // After SysExit: the user action Debug.Halt (`halt`) or Debug.Stop.
    void (*RunExitAction)(bool halt);
    // "Confirm Overwrite" of an existing file: true to overwrite.
    bool (*ConfirmOverwrite)(const QString &path);
    // The folder that host files named by the target live in, and whether the user allowed
    // names that leave it (absolute paths, "..", symbolic links).
    QString (*GetSandboxFolder)();
    bool (*MayLeaveSandbox)();
    // A console read (SYS_READ or SYS_READC) waits for a line from the terminal, which answers
    // through OnTerminalInput or CancelInput.
    void (*WaitForInput)(int operation);
    // The settings dialog in the user's application font, run modally.
    void (*ShowSettingsDialog)();
};

void SemiHost_SetUserInterface(const SEMIHOST_USER_INTERFACE *userInterface);

// Resolves a file name the target gave against the sandbox folder. True with the host path
// when the name stays inside it (or leaving is allowed); false with the reason otherwise.
bool SemiHost_ResolveFileName(const QString &sandbox, const QString &name, bool mayLeave, QString *path,
                              QString *reason);

class CSemiHost : public CDeviceEventListener
{
public:
    static CSemiHost *GetInstance();
    // Deletes the instance (its files are closed); for shutdown and tests.
    static void DestroyInstance();

    ~CSemiHost() override;

    int Init();
    void Deinit();
    bool IsActive() const;
    // Runs the semihosting settings dialog modally (nothing without a registered user interface).
    void ShowSettingsDialog();

    // The device the requests come from; the process's device when none is set.
    void SetDevice(CDevice *device) { m_Device = device; }

    int Dispatch(int operation, U64 param);
    void Complete(int operation, U64 result);
    void OnTerminalInput(const QString &text);
    // Ends a console read waiting for the terminal without input: end of input, which is the
    // whole count unread for SYS_READ and -1 for SYS_READC.
    void CancelInput();
    static const char *GetOpName(int operation);

    int GetCurrentOp() const { return m_CurrentOp; }
    U64 GetErrno() const { return m_Errno; }

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceSemihostingRequest(U64 operation, U64 param) override;

private:
    CSemiHost() = default;

    CDevice *Device() const;
    U32 AddrSize() const;
    bool ReadWords(U64 address, int count, U64 *words);
    // The parameter block's first `count` words; on failure the console error `failure`.
    bool ReadBlock(U64 param, int count, U64 *words, const char *failure);
    bool ReadBytes(U64 address, U32 count, U8 *data);
    bool WriteBytes(U64 address, U32 count, const U8 *data);
    bool ReadName(U64 address, U64 length, QString *name);
    void ConsoleError(const QString &text);
    void AppendTerminal(const QString &text, bool error);
    void WaitForTerminal(int operation);
    QFile *FindFile(U64 handle);
    static bool IsConsoleHandle(U64 handle);
    U64 WriteInputText(U64 buffer, U64 count, const QString &text);
    bool ResolveHostName(const QString &name, QString *path);

    int DoOpen(U64 param, U64 *result);
    int DoClose(U64 param, U64 *result);
    int DoWrite(U64 param, U64 *result);
    int DoRead(U64 param, U64 *result);
    int DoReadC(U64 *result);
    int DoWrite0(U64 param);
    int DoIsTty(U64 param, U64 *result);
    int DoSeek(U64 param, U64 *result);
    int DoFlen(U64 param, U64 *result);
    int DoRemove(U64 param, U64 *result);
    int DoRename(U64 param, U64 *result);
    int DoGetCmdLine(U64 param, U64 *result);
    int DoExit(U64 param, U64 *result);
    int DoWriteF(U64 param, U64 *result);
    // Moves one turn's share of the SysRead or SysWrite in m_Transfer. Done with the count not
    // moved, or deferred: the next turn of the event loop goes on (ContinueTransfer).
    int RunTransfer(U64 *result);
    void ContinueTransfer();
    // One piece of the transfer; false when it ends the transfer (short read or write).
    bool TransferPiece(U32 size);

    // GUI thread only.
    CDevice *m_Device = nullptr;
    int m_CurrentOp = -1;
    U64 m_InputBuffer = static_cast<U64>(-1);
    U64 m_InputCount = 0;
    U64 m_Errno = 0;
    U64 m_NextHandle = SEMIHOST_FIRST_FILE_HANDLE;
    bool m_Abort = false;
    bool m_Active = false;
    std::map<U64, std::unique_ptr<QFile>> m_Files; // owned host files by target handle
    // The SysRead or SysWrite under way (Operation -1: none). A large one is moved over several turns
    // of the event loop, so the GUI keeps answering and no more than a piece is held at a time.
    struct TRANSFER
    {
        int Operation = -1;
        U64 Handle = 0;
        U64 Address = 0;
        U64 Outstanding = 0;
    };
    TRANSFER m_Transfer;
    std::unique_ptr<QObject> m_TransferTurns; // context of the pending next turn; dies with this
};
