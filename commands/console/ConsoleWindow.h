#pragma once

#include "foundation/Messages.h"
#include "foundation/Types.h"
#include "gui/Window.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

class QAction;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TextViewer;

// Message kinds of the console, each printed in its own colour.
enum CONSOLE_MSG_KIND : int
{
    CONSOLE_MSG_INFO = 1,
    CONSOLE_MSG_WARNING = 2,
    CONSOLE_MSG_ERROR = 4,
    CONSOLE_MSG_PROBE = 512,
    CONSOLE_MSG_SCRIPT = 1024,
};

// What ExecuteCommand did with a typed line.
enum CONSOLE_EXEC_STATUS : int
{
    CONSOLE_EXEC_NOTHING_RUN = 0, // empty line, parse error, command not found
    CONSOLE_EXEC_TRIGGERED = 1,   // an action ran (or the help was asked for)
    CONSOLE_EXEC_DISABLED = 2,    // the command exists but is disabled
};

// One line of the console. The text is UTF-8, never holds a line break, and is owned by the
// line store.
struct CONSOLE_LINE
{
    bool Monospace;   // as the printer asked; every line is drawn mono-spaced all the same
    QRgb Color;       // drawn in this colour when ColorId is CONSOLE_OWN_COLOR
    int ColorId;      // an application colour-table entry whose current colour is used
    int PrefixLength; // length of the time-stamp prefix the line was last shown with
    I64 TimeUs;       // microseconds since the console was built
    QByteArray Text;
};

// The debug window "Console": a read-only, coloured, optionally time-stamped record of
// everything printed for the user, with a one-line input field below it for commands and
// a command history kept across runs. One console exists in the process.
//
// Threads: Print and PrintMsg may be called from any thread; everything else runs on the
// GUI thread. Text printed from another thread is queued to the GUI thread, so the lines of
// one thread keep their order. Text printed while no console exists is dropped, also after
// the console has been destroyed.
class CConsoleWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        CONSOLE_OWN_COLOR = -1, // ColorId of a line drawn in its own colour
        MAX_LINES = 200000,     // lines kept; the oldest go first
        TRIM_LINES = 20000,     // lines dropped at once when the store is full
        HISTORY_MAX = 11,       // typed commands remembered
        TEXT_MARGIN = 2,        // pixels left of the text
        ARROW_MIN_WIDTH = 12,   // the input field's arrow label
        DEFAULT_WIDTH = 868,
        DEFAULT_HEIGHT = 494,
        ACTION_ID_HELP_COMMANDS = 74, // "Help.Commands"
        ACTION_ID_UTIL_SLEEP = 75,    // "Util.Sleep", ended by any user action
        ACTION_ID_EDIT_COPY = 19,
        ACTION_ID_EDIT_SELECT_ALL = 20,
        MSG_ID_HELP_HINT = 190, // "Type ? or help for a list of available commands"
    };

    explicit CConsoleWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CConsoleWindow() override;

    // The console window, or null when none exists. GUI thread.
    static CConsoleWindow *GetConsole();
    // Creates the console window with the parent when none exists. GUI thread.
    static void GetInstance(QObject *parent);

    // Any thread. A transparent colour means the default text colour.
    static void Print(const QString &text, const QColor &color = QColor(Qt::transparent),
                      bool monospace = false);
    // Any thread; prints in the colour of the kind (CONSOLE_MSG_*), another kind in the
    // default text colour.
    static void PrintMsg(const QString &text, int kind);
    // The log's console output: installed with LOG_SetConsoleSink while a console exists.
    static void LogSink(const QString &text, MSG_FLAGS flags);

    // GUI thread: the echo line, the error line and a list of monospaced lines.
    static void PrintCallEcho(const QString &callText, bool showResult, I64 result);
    static void PrintCommandError(const QString &callText, const QString &error);
    static void PrintLines(const QStringList &lines, const QColor &color);

    // The stored lines (raw text, without time stamps).
    int GetLineCount() const { return static_cast<int>(m_Lines.size()); }
    QString GetLineText(int line) const;
    const CONSOLE_LINE *GetLine(int line) const;
    // A line as the viewer shows it, with its time stamp when time stamps are shown.
    QString GetShownLineText(int line);
    // The coloured range of a shown line.
    void GetLineFormats(int line, const QString &shown, QList<int> &starts, QList<int> &lengths,
                        QList<QColor> &colors) const;

    QStringList GetCommandHistory() const { return m_CommandHistory; }
    int GetHistoryPos() const { return m_HistoryPos; }
    QLineEdit *GetInputField() const { return m_LineEdit; }
    TextViewer *GetTextViewer() const { return m_TextViewer; }
    QList<CWindow *> GetCommandListeners() const { return m_CommandListeners; }

    QString GetClearAllPostfix() const override { return QStringLiteral("Console"); }
    QString GetSelectedText() const override;
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    bool IsEscapeKeyOpActive() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void UpdateActions() override;
    // The console's Update() below repaints; the halt notification keeps its meaning.
    using CWindow::Update;

signals:
    // Lines were added to the store (emitted on the GUI thread after they were stored).
    void LinesAdded(int count);

public slots:
    void Update();
    void Clear() override;
    void CancelOperation() override { UnselectAll(); }
    void SetFont(int fontId, QFont &font) override;
    void SetColor(int colorId, QColor &color) override;
    void SelectAll() override;
    void ScrollToBottomLeft();
    void UnselectAll() override;
    // Every line as shown, each followed by "\n".
    QString GetText();
    // Starts (emptied) or, with an empty path, stops the console log file; false when it could
    // not be opened (said in the log).
    bool SetLogFile(const QString &filePath);
    int ExecuteCommand(const QString &command);
    void AddCommandListener(CWindow *window);
    void RemoveCommandListener(CWindow *window);
    void PrintCommandHelp();
    void PrintCommandDisabled(const QString &command);
    bool OnInputFieldKeyPressed(QKeyEvent *event);
    void OnCommandEntered(const QString &command);
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnActionHelpTriggered();
    void OnActionShowTimestampsTriggered();
    void OnWindowActionTriggered(QAction *action);
    void OnWindowActionPerformed(QAction *action);
    void AddTextInternal(const QString &text, const QColor &color, int colorId, bool monospace);

private:
    void BuildForm();
    void LoadHistory();
    void SaveHistory() const;
    void CopyColors();
    void WriteLogLine(const QByteArray &text);
    void ScheduleRefresh();
    // The row's call as text; empty (after resetting the call) when it has none.
    static QString CallTextOrReset(int id);

    QAction *m_ActionHelp = nullptr;
    QAction *m_ActionShowTimestamps = nullptr;
    QWidget *m_CentralWidget = nullptr;
    QVBoxLayout *m_VerticalLayout = nullptr;
    TextViewer *m_TextViewer = nullptr;
    QFrame *m_FrameLineEdit = nullptr;
    QHBoxLayout *m_HorizontalLayout = nullptr;
    QLabel *m_LabelArrow = nullptr;
    QLineEdit *m_LineEdit = nullptr;

    QStringList m_CommandHistory; // newest first, each text once, at most HISTORY_MAX
    int m_HistoryPos = -1;        // entry shown while browsing the history; -1 when not
    QList<CWindow *> m_CommandListeners;

    std::deque<CONSOLE_LINE> m_Lines; // the line store, at most MAX_LINES
    QElapsedTimer m_Clock;
    bool m_RefreshPending = false;
};
