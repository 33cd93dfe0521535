#pragma once

// The debug window "Terminal": what the target program writes through semihosting, QLT and SWO,
// with error output in the error colour, held in a size-limited store and optionally copied to a
// log file; and an input field that answers the program's console reads or sends lines to its
// QLT down-buffer. One terminal exists in the process (GetInstance); text arriving before it is
// on screen is stored all the same. The window also starts and stops SWO and QLT capture and
// (re)initialises semihosting around connect, reset, download, snapshot loading and disconnect.
// GUI thread only.

#include "foundation/Types.h"
#include "gui/Window.h"
#include "io/TerminalStore.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class TextViewer;

// The line ends PREF_TERMINAL_EOL_FORMAT chooses.
enum TERMINAL_EOL_FORMAT : int
{
    TERMINAL_EOL_CRLF = 0,
    TERMINAL_EOL_LF = 1,
    TERMINAL_EOL_CR = 2,
    TERMINAL_EOL_NONE = 3,
};

// What SetLogFile did.
enum TERMINAL_LOG_RESULT : int
{
    TERMINAL_LOG_STARTED = 0,
    TERMINAL_LOG_STOPPED = 1,
    TERMINAL_LOG_NO_FOLDER = -1,  // the folder does not exist; none is created
    TERMINAL_LOG_NOT_A_FILE = -2, // the path names a folder, a device or a pipe
    TERMINAL_LOG_DECLINED = -3,   // the user kept an existing file that is not a terminal log
    TERMINAL_LOG_OPEN_FAILED = -4,
};

class CTerminalWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        UPDATE_INTERVAL_MS = 20,
        IDLE_TICKS_TO_STOP = 5, // polls without data after a halt before polling stops
        QLT_RETRY_TICKS = 25,   // polls between two starts of QLT while the program sets up its block
        SWO_READ_BYTES = 4000,
        TEXT_MARGIN = 2,
        DEFAULT_WIDTH = 450,
        DEFAULT_HEIGHT = 212,
        ARROW_MIN_WIDTH = 12,
        INPUT_ARROW_PIXELS = 16,
        HISTORY_MAX = 50,
        DATA_LIMIT_UNIT = 1000, // PREF_TERMINAL_DATA_LIMIT counts in units of 1000 bytes
        MSG_ID_DATA_LIMIT = 126,
        MSG_ID_LOGGING_TO = 161,
        MSG_ID_QLT_NO_BMA = 196,
        MSG_ID_QLT_FAILED = 75,
        ACTION_ID_FIRST_TERMINAL = 253,
        ACTION_ID_LAST_TERMINAL = 258,
        ACTION_ID_EDIT_COPY = 19,
        ACTION_ID_EDIT_SELECT_ALL = 20,
    };
    // A log file is rotated (to "<name>.1") when it would grow past this size.
    static constexpr qint64 LOG_ROTATE_BYTES = 16000000;
    static constexpr QRgb INPUT_WAITING_COLOR = 0xFF98FB98; // pale green while the target waits

    // The terminal, made without a parent on first use.
    static CTerminalWindow *GetInstance();
    // The terminal, or null when none exists.
    static CTerminalWindow *FindInstance();

    explicit CTerminalWindow(QWidget *parent = nullptr);
    ~CTerminalWindow() override;

    // The bytes a line end of PREF_TERMINAL_EOL_FORMAT's value adds.
    static QByteArray GetLineEnd(int format);
    // The bytes SendQLT sends for a line with the current preferences.
    static QByteArray GetQLTInput(const QString &text);

    // ---- Text
    void AddText(const QString &text, const QColor &color = QColor());
    void AddErrorText(const QString &text);
    // Raw target bytes (QLT, SWO): NULs included, UTF-8 decoded only when shown.
    void AddBytes(const QByteArray &bytes, const QColor &color = QColor());
    QString GetText() const;
    bool IsEmpty() const override { return TermStore_GetSize(&m_Store) == 0; }
    int GetLineCount() const { return TermStore_GetLineCount(&m_Store); }
    QString GetLineText(int line) const;
    void GetLineColorRuns(int line, const QString &text, QList<int> &starts, QList<int> &lengths,
                          QList<QColor> &colors) const;
    const TERMINAL_STORE &GetStore() const { return m_Store; }
    QString GetSelectedText() const override;
    QString GetClearAllPostfix() const override { return QStringLiteral("Terminal"); }
    TextViewer *GetTextViewer() const { return m_TextViewer; }
    QLineEdit *GetInputField() const { return m_LineEdit; }
    QLabel *GetInputLabel() const { return m_Label; }
    QStringList GetInputHistory() const { return m_History; }

    // ---- Log file: every text received goes there, whatever the display limit.
    TERMINAL_LOG_RESULT SetLogFile(const QString &filePath, bool confined = false);
    QString GetLogFilePath() const { return m_LogFile ? m_LogPath : QString(); }

    // ---- Input
    void WaitForInput();
    void CancelWaitForInput();
    bool IsWaitingForInput() const { return m_WaitingForInput; }
    void SendQLT(const QString &text);
    void SetInputBoxFocus();

    // ---- Capture
    void SetCaptureSWO(bool enabled);
    void SetCaptureQLT(bool enabled);
    bool IsCapturingSWO() const;
    bool IsCapturingQLT() const;
    void RestartSWO();
    void RestartQLT();
    // Whether the polling timer runs (for tests).
    bool IsPolling() const;
    // Semihosting follows the session: started once the core plug-in is up and the probe is
    // connected, undone at disconnect and around a download.
    void StartSemihosting();
    void RestartSemihosting();
    // Replaces the semihosting settings by `config` (parsed, then checked), then restarts
    // semihosting so that the core plug-in and the device get them.
    void ConfigSemihosting(const QString &config);
    // The address of the program's "_MORVEX_QLT" symbol, or all ones.
    static U64 FindQLTControlBlock();
    void CheckProgramForQLT();

    // ---- Base window
    void CancelOperation() override;
    bool IsEscapeKeyOpActive() const override;
    bool IsBackgrMemAccRequired() const override { return IsCapturingQLT(); }
    void SetFont(int fontId, QFont &font) override;
    void SetPreference(int sysVarId, I64 value) override;
    void OnSysVarChanged(int varId, I64 value) override;
    void UpdateActions() override;
    void OnGuiInitComplete() override { m_GuiReady = true; }
    void OnProgramFileOpened(const QString &filePath) override;
    void OnProgramFileAboutToDownload(const QString &filePath) override;
    void OnProgramFileDownloaded(const QString &filePath) override;
    void OnProjectFileAboutToOpen(const QString &fileName) override;
    void OnDebugSnapshotLoaded() override;
    void OnRunToSymbolDone(U64 pc) override;
    void OnStartupComplete(U64 pc) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The key handling of the input field; true when the key is used up.
    bool OnInputFieldKeyPressed(QKeyEvent *event);

    // ---- Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceReadSWOTraceDone(U32 port, U32 requested, int read, U8 *data) override;
    void OnDeviceReadQLTDone(U32 bufferIndex, U32 requested, int read, U8 *data) override;
    void OnDeviceWriteQLTDone(U32 bufferIndex, U32 numBytes, U8 *data) override;
    void OnDeviceWriteQLTFailed(U32 bufferIndex, U32 numBytes, int written, U8 *data) override;
    void OnDeviceStartSWOTraceFailed(U32 cpuHz, U32 swoHz, U32 portMask) override;
    void OnDeviceClearAllBreakpointsDone() override;

    // The reset separator line, with its line ends.
    static QString GetResetSeparator();

signals:
    void TextEntered(const QString &text);

public slots:
    void Clear() override;
    void SelectAll() override;
    void UnselectAll() override;
    void OnTextEntered(const QString &text);

private:
    void BuildForm();
    QAction *MakeAction(const char *name, const QString &text, bool checkable);
    void AppendToStore(const QByteArray &bytes, const QColor &color);
    void WriteLog(const QByteArray &bytes);
    void ScrollToEnd();
    void OnUpdateTimerTimeout();
    void PollDevice();
    void StartPolling();
    void CompleteSemihostingInput(const QString &text);
    void SetInputColors(const QColor &color);
    void UpdateSWOCapture();
    void StartSWOCapture();
    void StopSWOCapture();
    // SetCaptureQLT without taking the switch for the user's choice.
    void SwitchQLT(bool enabled);
    void UpdateQLTCapture();
    void StartQLTCapture();
    void StopQLTCapture();
    // Asks the probe again for a control block the program had not set up at the last start.
    void RetryQLTCapture();
    bool DropAtResetPC() const;
    void DeinitSemihosting();
    void OnContextMenu(const QPoint &pos);

    TERMINAL_STORE m_Store;
    std::unique_ptr<QFile> m_LogFile; // null while not logging
    QString m_LogPath;                // as given: the log is reopened there when it is rotated
    bool m_LogConfined = false;       // opened through the file gateway confined to the project folder
    bool m_LimitReported = false;     // message 126 logged since the last clear

    TextViewer *m_TextViewer = nullptr;
    QFrame *m_FrameLineEdit = nullptr;
    QLabel *m_Label = nullptr;
    QLineEdit *m_LineEdit = nullptr;
    QAction *m_ActionSWO = nullptr;
    QAction *m_ActionQLT = nullptr;
    QAction *m_ActionClearOnReset = nullptr;
    QAction *m_ActionZeroTerm = nullptr;
    QAction *m_ActionEcho = nullptr;
    QAction *m_ActionSettings = nullptr;
    QTimer *m_UpdateTimer = nullptr;

    QStringList m_History;
    int m_HistoryIndex = 0;
    U64 m_ResetPC = static_cast<U64>(-1);
    int m_SWOBytesLastPoll = 0;
    int m_QLTBytesLastPoll = 0;
    int m_IdleTicks = 0;
    // A start found no control block yet: each halt and every QLT_RETRY_TICKS-th poll ask again,
    // until a start succeeds or fails otherwise, QLT is switched off or the session ends.
    bool m_QLTAwaitingBlock = false;
    int m_QLTRetryTicks = 0;
    bool m_GuiReady = false;
    bool m_WaitingForInput = false;
};
