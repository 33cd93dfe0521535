/*
 * Shows what the target sends over SWO and QLT, sends typed lines back and takes console input for
 * semihosting. Received bytes pass through AddBytes to the log file and then to the text store,
 * from which the viewer pulls lines by callback. A single-shot timer asks the device for data, and
 * the answers arrive in the OnDeviceRead handlers. The session event handlers start, stop or
 * restart capture and semihosting, depending on the connection and the start-up variable. The
 * system variables hold what is to be captured; UpdateActions copies them into the check marks.
 */
#include "io/TerminalWindow.h"

#include "foundation/ProjectFileGateway.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "device/semihost/SemiHost.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TextViewer.h"
#include "io/SemihostSettings.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// All bits set stands for no address, so that 0 stays usable as a real one.
constexpr U64 kNoAddress = static_cast<U64>(-1);
// The value of VAR_TRACE_SOURCE that selects SWO; SetCaptureSWO writes 0 to turn the source off.
constexpr U64 kTraceSourceSwo = 3;
constexpr int kConfigParamQltControlBlock = 14;

// Set by the constructor and cleared by the destructor of the window it points at, so it does not
// outlive that window.
CTerminalWindow *g_Terminal = nullptr; // GUI thread only
// Files this program has written as terminal logs: overwriting them needs no question.
QSet<QString> g_LogPaths; // GUI thread only

I64 Var(int id)
{
    return static_cast<I64>(SysVar_GetValue(SysVar_GetRow(id)));
}

void SetVar(int id, I64 value)
{
    SysVar_SetValue(SysVar_GetRow(id), static_cast<U64>(value), false);
}

// The QLT switch holds what the opened program decided (its "_MORVEX_QLT" symbol), not a choice of
// the user's or the project's: the next program opened decides again. Writing the variable marks it
// set like an explicit choice, so the terminal remembers which of the two it was. GUI thread only.
bool g_QLTSwitchFromProgram = false;

void SetQLTSwitch(bool on)
{
    SetVar(VAR_QLT_ENABLED, on ? 1 : 0);
}

// The process's device when there is one; the terminal never makes one.
CDevice *Device()
{
    // Null until a device exists, so callers test the result or have passed Connected() first.
    return CDevice::GetExisting();
}

bool Connected()
{
    CDevice *device = Device();
    return device && device->IsConnected();
}

bool Halted()
{
    CDevice *device = Device();
    return device && device->IsHalted();
}

QString DeviceErrorText()
{
    CDevice *device = Device();
    return device ? QString::fromStdString(device->GetErrorMsg(DEVICE_ERR_SWO)) : QString();
}

QString MsgText(int id)
{
    return QString::fromUtf8(Msg_GetText(id, nullptr, 0));
}

// Message 75 with the probe's reason where its text ends: "... QLT: <reason>."
QString QltFailedText(const QString &reason)
{
    QString text = MsgText(CTerminalWindow::MSG_ID_QLT_FAILED);
    if (reason.isEmpty())
        return text;
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.trimmed() + QStringLiteral(": ") + reason + QLatin1Char('.');
}

void RunAction(const char *name, const QVariant &value = QVariant())
{
    const int id = ACTION_FindIdByName(QString::fromLatin1(name));
    // A negative id means that no action has this name; the request is then dropped without a
    // message.
    if (id >= 0)
        ACTION_Exec(id, value);
}

// The bytes before the first NUL.
QByteArray UpToNul(const U8 *data, U32 count)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

// The constructor enters the new object in g_Terminal, so the result of new is not stored here.
// This call makes the window when there is none, while FindInstance only looks and can give null.
CTerminalWindow *CTerminalWindow::GetInstance()
{
    if (!g_Terminal)
        new CTerminalWindow(nullptr);
    return g_Terminal;
}

CTerminalWindow *CTerminalWindow::FindInstance()
{
    return g_Terminal;
}

// Builds the form first, because what follows uses its widgets and actions, and calls
// UpdateActions last, so the check marks start from the variables and not from what BuildForm set.
CTerminalWindow::CTerminalWindow(QWidget *parent) : CWindow(parent, QStringLiteral("TerminalWindow"))
{
    setObjectName(QStringLiteral("TerminalWindow"));
    BuildForm();
    ACTION_LinkWidgetActions(this);
    setFocusProxy(m_LineEdit);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_FrameLineEdit->setBackgroundRole(QPalette::Base);
    const QFont userFont = GUI_GetFont(FONT_APP_MONO);
    m_TextViewer->SetFont(userFont.family().isEmpty() ? GUI_GetDefaultFont(FONT_APP_MONO) : userFont);
    m_TextViewer->SetLeftMargin(TEXT_MARGIN);
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        addAction(clear);
    // Their shortcuts have the widget-with-children context, which works only on a widget that
    // holds the action, so each one is added to the window.
    for (QAction *action :
         {m_ActionSWO, m_ActionQLT, m_ActionClearOnReset, m_ActionZeroTerm, m_ActionEcho, m_ActionSettings})
        addAction(action);

    m_UpdateTimer = new QTimer(this);
    // Single shot: each timeout decides for itself whether there is a next one, and polling ends
    // simply by not starting the timer again.
    m_UpdateTimer->setSingleShot(true);
    m_UpdateTimer->setInterval(UPDATE_INTERVAL_MS);
    connect(m_UpdateTimer, &QTimer::timeout, this, &CTerminalWindow::OnUpdateTimerTimeout);

    // The viewer gets the lines, their count and their colours straight from the store, so new
    // text does not have to be handed over to it; a repaint picks it up.
    m_TextViewer->SetLineCallbacks(
        [this](int line) { return GetLineText(line); }, [this] { return GetLineCount(); },
        [this](int line, const QString &text, QList<int> &starts, QList<int> &lengths,
               QList<QColor> &colors) { GetLineColorRuns(line, text, starts, lengths, colors); });

    // The click has already flipped the check mark when this runs. UpdateActions sets it back to
    // what the variable says, so an action that changed nothing leaves no false mark.
    ConnectAction(this, m_ActionSWO, &QAction::triggered, this, [this](bool checked) {
        RunAction("Project.SetTraceSource",
                  checked ? QStringLiteral("TRACE_SOURCE_SWO") : QStringLiteral("TRACE_SOURCE_NONE"));
        UpdateActions();
    });
    ConnectAction(this, m_ActionQLT, &QAction::triggered, this, [this](bool checked) {
        RunAction("Project.SetQLT", checked ? QStringLiteral("1") : QStringLiteral("0"));
        UpdateActions();
    });
    ConnectAction(this, m_ActionClearOnReset, &QAction::triggered, this, [](bool checked) {
        App::EditPreference(PREF_TERMINAL_CLEAR_ON_RESET, checked ? 1 : 0, 0, 0);
    });
    ConnectAction(this, m_ActionEcho, &QAction::triggered, this,
                  [](bool checked) { App::EditPreference(PREF_TERMINAL_ECHO_INPUT, checked ? 1 : 0, 0, 0); });
    ConnectAction(this, m_ActionZeroTerm, &QAction::triggered, this, [](bool checked) {
        App::EditPreference(PREF_TERMINAL_ZERO_TERM_INPUT, checked ? 1 : 0, 0, 0);
    });
    ConnectAction(this, m_ActionSettings, &QAction::triggered, this,
                  [] { RunAction("Tools.SemihostingSettings"); });
    connect(this, &CTerminalWindow::TextEntered, this, &CTerminalWindow::OnTextEntered);
    connect(this, &QWidget::customContextMenuRequested, this, &CTerminalWindow::OnContextMenu);
    // Lets OnInputFieldKeyPressed see the field's keys before QLineEdit does.
    m_LineEdit->installEventFilter(this);

    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    // A second window does not take over from the first, and the destructor clears the pointer
    // only when it is its own.
    if (!g_Terminal)
        g_Terminal = this;
    UpdateActions();
}

CTerminalWindow::~CTerminalWindow()
{
    if (g_Terminal == this)
        g_Terminal = nullptr;
    if (m_LogFile)
        m_LogFile->close();
}

// The window owns the action. Its shortcut acts only while focus is in the window or one of its
// children, which leaves the same keys free elsewhere.
QAction *CTerminalWindow::MakeAction(const char *name, const QString &text, bool checkable)
{
    auto *action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(text);
    action->setCheckable(checkable);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

void CTerminalWindow::BuildForm()
{
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setFocusPolicy(Qt::StrongFocus);
    m_ActionSWO = MakeAction("actionTerminalEnableSWO", tr("Capture S&WO"), true);
    m_ActionSWO->setChecked(true);
    m_ActionQLT = MakeAction("actionTerminalEnableQLT", tr("Capture Q&LT"), true);
    m_ActionClearOnReset = MakeAction("actionTerminalClearOnReset", tr("Clear On &Reset"), true);
    m_ActionZeroTerm = MakeAction("actionTerminalZeroTermInput", tr("&Zero-Terminate Input"), true);
    m_ActionEcho = MakeAction("actionTerminalEchoInput", tr("&Echo Input"), true);
    m_ActionSettings =
        MakeAction("actionTerminalOpenSHSettingsDialog", tr("&Semihosting Settings..."), false);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_TextViewer = new TextViewer(central);
    m_TextViewer->setObjectName(QStringLiteral("textViewer"));
    m_TextViewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 gives the viewer the spare height, while the input row keeps its natural one.
    layout->addWidget(m_TextViewer, 1);
    m_FrameLineEdit = new QFrame(central);
    m_FrameLineEdit->setObjectName(QStringLiteral("frameLineEdit"));
    m_FrameLineEdit->setAutoFillBackground(true);
    m_FrameLineEdit->setFrameShape(QFrame::StyledPanel);
    m_FrameLineEdit->setFrameShadow(QFrame::Sunken);
    auto *row = new QHBoxLayout(m_FrameLineEdit);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    m_Label = new QLabel(m_FrameLineEdit);
    m_Label->setObjectName(QStringLiteral("label"));
    m_Label->setMinimumWidth(ARROW_MIN_WIDTH);
    m_Label->setAutoFillBackground(true);
    m_Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Through the icon table: a build without the image file gets the theme's or a drawn arrow.
    m_Label->setPixmap(GUI_GetIcon(QStringLiteral("control-000-small.png")).pixmap(INPUT_ARROW_PIXELS));
    row->addWidget(m_Label);
    m_LineEdit = new QLineEdit(m_FrameLineEdit);
    m_LineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_LineEdit->setFrame(false);
    row->addWidget(m_LineEdit, 1);
    layout->addWidget(m_FrameLineEdit);
    setCentralWidget(central);
}

// ---- Text

QByteArray CTerminalWindow::GetLineEnd(int format)
{
    switch (format) {
    case TERMINAL_EOL_CRLF:
        return QByteArrayLiteral("\r\n");
    case TERMINAL_EOL_CR:
        return QByteArrayLiteral("\r");
    case TERMINAL_EOL_NONE:
        return QByteArray();
    // The line feed also serves any value that is not listed above.
    default:
        return QByteArrayLiteral("\n");
    }
}

// Gives the exact bytes one typed line sends: the text in UTF-8, the line end, then the optional
// zero. "go" with CR+LF and zero termination becomes 67 6F 0D 0A 00, five bytes. An empty line
// still sends its line end and zero, if these are switched on.
QByteArray CTerminalWindow::GetQLTInput(const QString &text)
{
    QByteArray bytes = text.toUtf8() + GetLineEnd(static_cast<int>(Var(PREF_TERMINAL_EOL_FORMAT)));
    if (Var(PREF_TERMINAL_ZERO_TERM_INPUT) != 0)
        bytes.append('\0');
    return bytes;
}

// The line feeds on both sides keep the mark on a line of its own, even after a prompt that has
// not been ended yet.
QString CTerminalWindow::GetResetSeparator()
{
    return QStringLiteral(
        "\n- - - - - - - - - - - - - - - - - TARGET RESET - - - - - - - - - - - - - - - - -\n");
}

void CTerminalWindow::AddText(const QString &text, const QColor &color)
{
    AddBytes(text.toUtf8(), color);
}

void CTerminalWindow::AddErrorText(const QString &text)
{
    AddText(text, GUI_GetColor(COLOR_LOGGING_ERROR));
}

// Text from the target, echoed input and the window's own messages all enter here, so log and
// display receive them in the same order.
void CTerminalWindow::AddBytes(const QByteArray &bytes, const QColor &color)
{
    if (bytes.isEmpty())
        return;
    // The log keeps everything received, also what the display limit drops.
    WriteLog(bytes);
    AppendToStore(bytes, color);
}

void CTerminalWindow::AppendToStore(const QByteArray &bytes, const QColor &color)
{
    TERMINAL_APPEND_OPTIONS options;
    // A negative preference counts as 0. The store takes text until it is over the limit, so a
    // limit of 0 still lets the first piece in and drops what follows.
    options.LimitBytes = static_cast<U64>(std::max<I64>(Var(PREF_TERMINAL_DATA_LIMIT), 0)) * DATA_LIMIT_UNIT;
    options.DropControl = Var(PREF_TERMINAL_NO_CONTROL_CHARS) != 0;
    // An invalid colour marks plain text, which gets no colour run.
    options.Colored = color.isValid();
    options.Color = color.isValid() ? color.rgba() : 0;
    const TERMINAL_APPEND_RESULT result =
        TermStore_Append(&m_Store, bytes.constData(), static_cast<U64>(bytes.size()), options);
    // Returning before ScrollToEnd leaves the view where the user put it once the store is full,
    // so earlier text can be read while data still arrives.
    if (result == TERMINAL_APPEND_DROPPED)
        return;
    // One warning for each filling. If the user raises the limit, the store can grow and cross it
    // again, but only Clear rearms the warning.
    if (result == TERMINAL_APPEND_LIMIT_CROSSED && !m_LimitReported) {
        m_LimitReported = true;
        LOG_Warning(MsgText(MSG_ID_DATA_LIMIT));
    }
    ScrollToEnd();
}

void CTerminalWindow::ScrollToEnd()
{
    const int last = GetLineCount() - 1;
    // The column lies beyond the end of a line on purpose, and ClampPosition brings it back. The
    // scroll bars are updated before maximum() is read below, so that the value covers the text
    // just added.
    m_TextViewer->SetCursorPosition(m_TextViewer->ClampPosition({INT32_MAX, last}), false, false);
    m_TextViewer->UpdateScrollBars();
    m_TextViewer->GetScrollBarX()->setValue(0);
    m_TextViewer->GetScrollBarY()->setValue(m_TextViewer->GetScrollBarY()->maximum());
    m_TextViewer->Repaint();
}

QString CTerminalWindow::GetLineText(int line) const
{
    // Bytes are decoded when a line is read, not when they arrive, so a UTF-8 character split
    // between two reads comes out whole once both parts are stored.
    return QString::fromUtf8(TermStore_GetLine(&m_Store, line));
}

void CTerminalWindow::GetLineColorRuns(int line, const QString &, QList<int> &starts, QList<int> &lengths,
                                       QList<QColor> &colors) const
{
    const std::vector<TERMINAL_LINE_RUN> runs = TermStore_GetLineRuns(&m_Store, line);
    if (runs.empty())
        return;
    // Runs count bytes; the viewer counts characters of the decoded line.
    const QByteArray bytes = TermStore_GetLine(&m_Store, line);
    // Decodes the bytes before a position and counts the result. In "éabc" a run at byte 2 of
    // length 3 gives start 1 and length 3, because é takes two bytes but one QChar.
    auto column = [&bytes](U64 byte) {
        return static_cast<int>(QString::fromUtf8(bytes.left(static_cast<qsizetype>(byte))).size());
    };
    for (const TERMINAL_LINE_RUN &run : runs) {
        const int start = column(run.Offset);
        starts.append(start);
        lengths.append(column(run.Offset + run.Length) - start);
        colors.append(QColor::fromRgba(run.Color));
    }
}

QString CTerminalWindow::GetText() const
{
    return QString::fromUtf8(TermStore_GetBytes(&m_Store, 0, TermStore_GetSize(&m_Store)));
}

QString CTerminalWindow::GetSelectedText() const
{
    return m_TextViewer->GetSelectedText();
}

// Empties the display and the input field and rearms the limit warning; the log file and the input
// history stay. The cursor is reset after the store is emptied, since its old position may lie in
// a line that is gone.
void CTerminalWindow::Clear()
{
    TermStore_Clear(&m_Store);
    m_LimitReported = false;
    m_LineEdit->clear();
    m_TextViewer->ResetCursor();
    m_TextViewer->Repaint();
}

void CTerminalWindow::SelectAll()
{
    m_TextViewer->SelectAll();
}

void CTerminalWindow::UnselectAll()
{
    m_TextViewer->Unselect();
    m_TextViewer->Repaint();
}

// Reacts to the one font the viewer uses and ignores changes to the others.
void CTerminalWindow::SetFont(int fontId, QFont &font)
{
    if (fontId == FONT_APP_MONO)
        m_TextViewer->SetFont(font);
}

// ---- Log file

TERMINAL_LOG_RESULT CTerminalWindow::SetLogFile(const QString &filePath, bool confined)
{
    // An empty path is the request to stop logging. When a new file is turned down further below,
    // the log already running goes on, because m_LogFile is replaced only at the very end.
    if (filePath.isEmpty()) {
        LOG_Info(QStringLiteral("Logging disabled"));
        m_LogFile.reset();
        return TERMINAL_LOG_STOPPED;
    }
    // Made absolute and cleaned first, so that two spellings of one file, such as "a/../t.log" and
    // "t.log", meet as one entry in g_LogPaths.
    const QFileInfo info(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    const QString path = info.filePath();
    if (!info.dir().exists()) {
        LOG_Error(QStringLiteral("Terminal log file not opened: the folder %1 does not exist")
                      .arg(QDir::toNativeSeparators(info.absolutePath())));
        return TERMINAL_LOG_NO_FOLDER;
    }
    if (info.exists() && !info.isFile()) {
        LOG_Error(QStringLiteral("Terminal log file not opened: %1 is not a file")
                      .arg(QDir::toNativeSeparators(path)));
        return TERMINAL_LOG_NOT_A_FILE;
    }
    auto file = std::make_unique<QFile>();
    // Binary: the bytes go to disk as the target sent them. Opened through the file gateway, so a
    // restricted project's log stays in its folder whatever links lie on the way. Opened first and
    // kept as it is: the user is asked about a file the gateway accepted, never about one it will
    // refuse, and the file emptied is the one asked about.
    int systemError = 0;
    const GATEWAY_RESULT opened = FileGateway_OpenFile(file.get(), path, GATEWAY_READ_WRITE, confined,
                                                       GATEWAY_NEW_FILE_MODE, &systemError);
    if (opened != GATEWAY_OK) {
        LOG_Error(QStringLiteral("Terminal log file %1 could not be opened: %2")
                      .arg(QDir::toNativeSeparators(path), FileGateway_ResultText(opened, systemError)));
        return TERMINAL_LOG_OPEN_FAILED;
    }
    // Only a terminal log of this program is emptied without asking.
    if (file->size() > 0 && !g_LogPaths.contains(path) && MsgBox_ConfirmOverwrite(path) != 1) {
        LOG_Info(
            QStringLiteral("Terminal log file not opened: %1 was kept").arg(QDir::toNativeSeparators(path)));
        return TERMINAL_LOG_DECLINED;
    }
    if (!file->resize(0)) {
        LOG_Error(QStringLiteral("Terminal log file %1 could not be emptied: %2")
                      .arg(QDir::toNativeSeparators(path), file->errorString()));
        return TERMINAL_LOG_OPEN_FAILED;
    }
    g_LogPaths.insert(path);
    LOG_Info(QString::fromUtf8(Msg_GetText(MSG_ID_LOGGING_TO, nullptr, 0, path.toUtf8().constData())));
    m_LogFile = std::move(file);
    m_LogPath = path;
    m_LogConfined = confined;
    return TERMINAL_LOG_STARTED;
}

void CTerminalWindow::WriteLog(const QByteArray &bytes)
{
    if (!m_LogFile)
        return;
    // Tested before the write, so a file passes the limit only when a single piece is larger than
    // it. The second condition lets such a piece go into an empty file instead of rotating that
    // file for nothing.
    if (m_LogFile->size() + bytes.size() > LOG_ROTATE_BYTES && m_LogFile->size() > 0) {
        // Rotate: the full file becomes "<name>.1" and logging goes on in an empty one, both
        // through the file gateway as the log was first opened.
        const QString &path = m_LogPath;
        // Closed before the renaming, which Windows commonly refuses for an open file. A failed
        // renaming is reported and logging goes on; a failed reopening ends it.
        m_LogFile->close();
        if (FileGateway_RenameBeside(path, QFileInfo(path).fileName() + QStringLiteral(".1"),
                                     m_LogConfined) != GATEWAY_OK)
            LOG_Error(QStringLiteral("Terminal log file %1 could not be rotated")
                          .arg(QDir::toNativeSeparators(path)));
        auto reopened = std::make_unique<QFile>();
        if (FileGateway_OpenFile(reopened.get(), path, GATEWAY_WRITE, m_LogConfined) != GATEWAY_OK) {
            LOG_Error(QStringLiteral("Terminal log file %1 could not be reopened: logging stopped")
                          .arg(QDir::toNativeSeparators(path)));
            m_LogFile.reset();
            return;
        }
        m_LogFile = std::move(reopened);
    }
    // A short write, from a full disk for example, ends logging, so the error is reported once and
    // not again with each piece that follows.
    if (m_LogFile->write(bytes) != bytes.size()) {
        LOG_Error(QStringLiteral("Terminal log file %1 could not be written: logging stopped")
                      .arg(QDir::toNativeSeparators(m_LogPath)));
        m_LogFile.reset();
        return;
    }
    // Flushed after each piece, so that the file is current when another program reads it or when
    // this one ends abruptly.
    m_LogFile->flush();
}

// ---- Input

bool CTerminalWindow::eventFilter(QObject *watched, QEvent *event)
{
    // True keeps the key from the field; false lets QLineEdit handle it as usual.
    if (watched == m_LineEdit && event->type() == QEvent::KeyPress)
        return OnInputFieldKeyPressed(static_cast<QKeyEvent *>(event));
    return CWindow::eventFilter(watched, event);
}

bool CTerminalWindow::OnInputFieldKeyPressed(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape first cancels a pending input request or a selection. Only when there is neither
        // does it move the focus to the text.
        if (IsEscapeKeyOpActive()) {
            CancelOperation();
            return false;
        }
        m_TextViewer->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString text = m_LineEdit->text();
        // An empty line and a repeat of the newest entry are not added to the history; a repeat of
        // an older entry is.
        if (!text.isEmpty() && (m_History.isEmpty() || m_History.last() != text)) {
            m_History.append(text);
            while (m_History.size() > HISTORY_MAX)
                m_History.removeFirst();
        }
        // Points one past the newest entry, and is set after the trimming, when the size is final.
        // With three entries it is 3: Up then gives 2, 1 and 0 and wraps to 2, while Down at 3
        // wraps to 0, the oldest.
        m_HistoryIndex = static_cast<int>(m_History.size());
        m_LineEdit->clear();
        // Sent last, with the field already empty and the history complete, so a handler that asks
        // for more input at once finds the field ready for it.
        emit TextEntered(text);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (m_History.isEmpty())
            return false;
        const int count = static_cast<int>(m_History.size());
        m_HistoryIndex += event->key() == Qt::Key_Up ? -1 : 1;
        if (m_HistoryIndex < 0)
            m_HistoryIndex = count - 1;
        if (m_HistoryIndex >= count)
            m_HistoryIndex = 0;
        m_LineEdit->setText(m_History[m_HistoryIndex]);
        return true;
    }
    default:
        return false;
    }
}

// One field serves two readers: a pending semihosting request takes the line, and without one it
// goes to the target over QLT.
void CTerminalWindow::OnTextEntered(const QString &text)
{
    if (m_WaitingForInput)
        CompleteSemihostingInput(text);
    else
        SendQLT(text);
}

void CTerminalWindow::SetInputColors(const QColor &color)
{
    GUI_SetBackgroundColor(m_LineEdit, color);
    GUI_SetBackgroundColor(m_Label, color);
}

// Marks the field as waiting and returns at once; the answer comes later, through OnTextEntered or
// CancelWaitForInput. A closed window is shown first, because the user cannot answer a request
// that is not visible.
void CTerminalWindow::WaitForInput()
{
    if (!IsOpen())
        RunAction("Window.Show", QStringLiteral("Terminal"));
    m_WaitingForInput = true;
    SetInputColors(QColor::fromRgba(INPUT_WAITING_COLOR));
    m_LineEdit->setFocus();
}

void CTerminalWindow::CompleteSemihostingInput(const QString &text)
{
    // Cleared before the text is handed over, so that a new request raised during that call can
    // set it again without being undone afterwards.
    m_WaitingForInput = false;
    SetInputColors(GUI_GetBaseColor());
    // A line reader such as fgets returns only at a line end, so the line gets one.
    const QByteArray lineEnd = GetLineEnd(static_cast<int>(Var(PREF_TERMINAL_EOL_FORMAT)));
    CSemiHost::GetInstance()->OnTerminalInput(text + QString::fromLatin1(lineEnd));
}

// Does nothing without a pending request, so callers need not ask first. The window leaves its
// waiting state in any case, but the semihosting side is told only when its current operation is
// one of the two reads.
void CTerminalWindow::CancelWaitForInput()
{
    if (!m_WaitingForInput)
        return;
    m_WaitingForInput = false;
    SetInputColors(GUI_GetBaseColor());
    CSemiHost *semihost = CSemiHost::GetInstance();
    const int operation = semihost->GetCurrentOp();
    if (operation == SYS_READ || operation == SYS_READC) {
        LOG_Info(QStringLiteral("Semihosting input request canceled"));
        semihost->CancelInput();
    }
}

void CTerminalWindow::SetInputBoxFocus()
{
    m_LineEdit->setFocus();
}

// Starts an asynchronous write; the outcome arrives in OnDeviceWriteQLTDone or
// OnDeviceWriteQLTFailed. With no device, or when the write cannot be started, the failure handler
// is called directly with 0 bytes written, so the user gets the same error on both ways.
void CTerminalWindow::SendQLT(const QString &text)
{
    const QByteArray bytes = GetQLTInput(text);
    CDevice *device = Device();
    if (!device || device->GetStreams().WriteQLTAsync(static_cast<U32>(bytes.size()),
                                                      reinterpret_cast<const U8 *>(bytes.constData())) != 0)
        OnDeviceWriteQLTFailed(0, static_cast<U32>(bytes.size()), 0,
                               reinterpret_cast<U8 *>(const_cast<char *>(bytes.constData())));
}

// Echoes what was sent, not what was typed. Stopping at the first NUL keeps the optional
// terminator out of the display: of 67 6F 0A 00 only the first three bytes are shown.
void CTerminalWindow::OnDeviceWriteQLTDone(U32, U32 numBytes, U8 *data)
{
    if (Var(PREF_TERMINAL_ECHO_INPUT) != 0 && numBytes > 0 && data)
        AddBytes(UpToNul(data, numBytes));
}

void CTerminalWindow::OnDeviceWriteQLTFailed(U32, U32 numBytes, int written, U8 *data)
{
    // A negative count is taken as nothing written, and one above the request is cut to it. With 2
    // of 5 bytes written, the echo shows those 2 and the message names 3. The echo gets a line
    // feed of its own because the line's end may be among the bytes that were not sent.
    const U32 done = written > 0 ? std::min(static_cast<U32>(written), numBytes) : 0;
    if (Var(PREF_TERMINAL_ECHO_INPUT) != 0 && done > 0 && data)
        AddBytes(UpToNul(data, done) + '\n');
    const QString sent = data ? QString::fromUtf8(UpToNul(data, numBytes)).simplified() : QString();
    LOG_Error(
        QStringLiteral("%1 trailing bytes of \"%2\" could not be written to target's Quelltransfer buffer")
            .arg(numBytes - done)
            .arg(sent));
}

// ---- Polling and received data

bool CTerminalWindow::IsPolling() const
{
    return m_UpdateTimer->isActive();
}

// Called on events after which data may arrive. The count of 1 makes the next timeout of a halted
// target look like one with data, which clears the idle ticks and grants a full idle period. A
// timer already running is not restarted, as quick steps would otherwise keep pushing its timeout
// back.
void CTerminalWindow::StartPolling()
{
    m_SWOBytesLastPoll = 1;
    if (!m_UpdateTimer->isActive())
        m_UpdateTimer->start();
}

// A running target is polled without end. After a halt, polling goes on while data arrives and
// then stops at the IDLE_TICKS_TO_STOP-th quiet timeout in a row, because buffered output can
// still come in after the target has stopped.
void CTerminalWindow::OnUpdateTimerTimeout()
{
    if (!Halted()) {
        m_UpdateTimer->start();
    } else if (m_SWOBytesLastPoll > 0 || m_QLTBytesLastPoll > 0) {
        m_IdleTicks = 0;
        m_UpdateTimer->start();
    } else if (++m_IdleTicks < IDLE_TICKS_TO_STOP) {
        m_UpdateTimer->start();
    } else {
        m_IdleTicks = 0;
    }
    // Polled after the decision above, because PollDevice zeroes the counts the decision is based
    // on.
    if (m_UpdateTimer->isActive())
        PollDevice();
}

void CTerminalWindow::PollDevice()
{
    // Zeroed before the reads are requested, since their handlers fill the counts in later. A read
    // that brings no answer thus counts as no data.
    m_SWOBytesLastPoll = 0;
    m_QLTBytesLastPoll = 0;
    // Capture does not depend on the window being shown: neither does asking for a late block.
    if (m_QLTAwaitingBlock && ++m_QLTRetryTicks >= QLT_RETRY_TICKS) {
        m_QLTRetryTicks = 0;
        // If the block is still missing, StartQLTCapture calls StartPolling, which sets the SWO
        // count zeroed above to 1 again. Each such retry therefore counts as activity and prolongs
        // the polling.
        RetryQLTCapture();
    }
    CDevice *device = Device();
    // Closed, nothing is polled; shown counts as open also where the platform reports no visible
    // region (an undocked window on a headless display).
    if (!device || !(IsOpen() || isVisible()))
        return;
    if (m_ActionSWO->isChecked() && device->IsSWOStarted())
        device->GetStreams().ReadSWOTraceAsync();
    if (m_ActionQLT->isChecked() && device->IsQLTStarted())
        device->GetStreams().ReadQLTAsync();
}

// True while Clear On Reset is on and the target still stands where the last reset or run to a
// symbol ended. Data arriving then stems from before that point and would refill the window that
// has just been cleared.
bool CTerminalWindow::DropAtResetPC() const
{
    CDevice *device = Device();
    return m_ActionClearOnReset->isChecked() && device && device->IsHalted() &&
           device->GetCurrentPC() == m_ResetPC;
}

void CTerminalWindow::OnDeviceReadSWOTraceDone(U32, U32 requested, int read, U8 *data)
{
    const U32 n = read > 0 ? std::min(requested, static_cast<U32>(read)) : 0;
    if (DropAtResetPC())
        return;
    // Recorded only while halted, because the timer looks at the count only then.
    if (Halted())
        m_SWOBytesLastPoll = static_cast<int>(n);
    if (n > 0 && data)
        AddBytes(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(n)));
}

void CTerminalWindow::OnDeviceReadQLTDone(U32 bufferIndex, U32 requested, int read, U8 *data)
{
    // The terminal shows buffer 0; data from any other buffer is ignored.
    if (bufferIndex != 0)
        return;
    const U32 n = read > 0 ? std::min(requested, static_cast<U32>(read)) : 0;
    // Recorded before the drop test, so QLT data that is not shown still keeps the polling going.
    if (Halted())
        m_QLTBytesLastPoll = static_cast<int>(n);
    if (DropAtResetPC())
        return;
    // The bytes as they are, NULs included: never read as a C string.
    if (n > 0 && data)
        AddBytes(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(n)));
}

// ---- Capture

bool CTerminalWindow::IsCapturingSWO() const
{
    // Tells what is wanted, not what the device is doing: it can be true while disconnected or
    // before start-up is complete. IsSWOStarted() gives the device's side.
    return Var(VAR_TRACE_SOURCE) == static_cast<I64>(kTraceSourceSwo);
}

bool CTerminalWindow::IsCapturingQLT() const
{
    return Var(VAR_QLT_ENABLED) != 0;
}

// Records the wish first and then brings the device into line with it, so a choice made without a
// connection is kept and takes effect when start-up completes. The message is logged before the
// variable changes, because the comparison needs the old state.
void CTerminalWindow::SetCaptureSWO(bool enabled)
{
    if (enabled != IsCapturingSWO())
        LOG_Info(enabled ? QStringLiteral("SWO active") : QStringLiteral("SWO inactive"));
    if (enabled) {
        if (!IsCapturingSWO())
            SetVar(VAR_TRACE_SOURCE, kTraceSourceSwo);
        if (CDevice *device = Device(); device && device->IsConnected())
            device->StopSimpleInstTraceAsync();
    } else if (IsCapturingSWO()) {
        SetVar(VAR_TRACE_SOURCE, 0);
    }
    UpdateSWOCapture();
    UpdateActions();
}

// Brings the device into line with the variable. Before start-up is complete this means stopping,
// even with the source switched on; OnStartupComplete calls again once starting is allowed.
void CTerminalWindow::UpdateSWOCapture()
{
    if (!Connected())
        return;
    if (IsCapturingSWO() && Var(VAR_STARTUP_COMPLETE) != 0) {
        StartSWOCapture();
        UpdateActions();
    } else {
        StopSWOCapture();
    }
}

// Needs a device, and both callers have checked Connected(). The start is asynchronous: a failure
// is reported later, to OnDeviceStartSWOTraceFailed.
void CTerminalWindow::StartSWOCapture()
{
    Device()->GetStreams().StartSWOTraceAsync(static_cast<U32>(Var(VAR_SWO_CPU_SPEED)),
                                              static_cast<U32>(Var(VAR_SWO_SPEED)));
}

void CTerminalWindow::StopSWOCapture()
{
    CDevice *device = Device();
    if (device && device->IsSWOStarted()) {
        // This stop is a direct call on the GUI thread and not a queued one, so it takes the
        // device's global lock.
        std::lock_guard lock(device->GetGlobalLock());
        device->StopSWOTrace(0xFFFFFFFFu);
    }
}

// Stops before it starts, so the new capture uses the speeds the variables hold now. If SWO is
// switched off or start-up is not complete, only the stop remains.
void CTerminalWindow::RestartSWO()
{
    if (!Connected())
        return;
    StopSWOCapture();
    if (IsCapturingSWO() && Var(VAR_STARTUP_COMPLETE) != 0)
        StartSWOCapture();
}

void CTerminalWindow::OnDeviceStartSWOTraceFailed(U32, U32, U32)
{
    LOG_Error(QStringLiteral("failed to activate SWO data capture: ") + DeviceErrorText());
    if (IsCapturingSWO()) {
        LOG_Info(QStringLiteral("SWO inactive"));
        // Turned off before UpdateSWOCapture, which then takes its stop branch. With the source
        // still on, it would start the capture again and could fail in the same way over and over.
        SetVar(VAR_TRACE_SOURCE, 0);
    }
    UpdateSWOCapture();
    UpdateActions();
}

// The way in for an explicit choice: clearing the flag makes CheckProgramForQLT leave the switch
// alone from now on. The program check itself calls SwitchQLT, so that its result does not count
// as a choice.
void CTerminalWindow::SetCaptureQLT(bool enabled)
{
    g_QLTSwitchFromProgram = false;
    SwitchQLT(enabled);
}

void CTerminalWindow::SwitchQLT(bool enabled)
{
    CDevice *device = Device();
    // Only a notice: the switch goes on all the same, and StartQLTCapture reports whether capture
    // really works.
    if (enabled && device && !device->IsBgMemAccessAvailable())
        LOG_Info(
            QStringLiteral("QLT has been activated, however the hardware does not support background memory "
                           "access or BMA emulation is not permitted (see system variable "
                           "VAR_ALLOW_BMA_EMULATION)"));
    // The variable's reactions call back here: set it only when it changes.
    if (enabled != IsCapturingQLT()) {
        LOG_Info(enabled ? QStringLiteral("QLT active") : QStringLiteral("QLT inactive"));
        SetQLTSwitch(enabled);
    }
    UpdateQLTCapture();
    UpdateActions();
}

// Leaves a running capture as it is, so it can be called on any event; RestartQLT is the way to
// force a new start.
void CTerminalWindow::UpdateQLTCapture()
{
    if (!Connected())
        return;
    if (IsCapturingQLT() && Var(VAR_STARTUP_COMPLETE) != 0) {
        if (!Device()->IsQLTStarted())
            StartQLTCapture();
    } else {
        StopQLTCapture();
    }
}

// Takes the first symbol of this name that has an address and passes over those without one.
U64 CTerminalWindow::FindQLTControlBlock()
{
    for (ELF_SYM_HANDLE symbol :
         ELF_FindSymbols(QStringLiteral("_MORVEX_QLT"), true, false, false, true, false)) {
        const U64 address = ELF_GetSymAddr(symbol, false);
        if (address != kNoAddress)
            return address;
    }
    return kNoAddress;
}

void CTerminalWindow::StartQLTCapture()
{
    CDevice *device = Device();
    // Looked up anew on each attempt and stored before StartQLT, so the configuration follows the
    // program that is open now. It holds kNoAddress when the program has no such symbol.
    DevConfig_Get()->QLTControlBlock = FindQLTControlBlock();
    int result = QLT_START_OK;
    {
        // The lock covers the start alone and is released before the logging and the polling
        // below.
        std::lock_guard lock(device->GetGlobalLock());
        result = device->StartQLT();
    }
    const QString reason = QString::fromStdString(device->GetErrorMsg(DEVICE_ERR_QLT));
    // Remembered before the flag is cleared, so that a late success is announced while a first try
    // that succeeds stays silent.
    const bool waited = m_QLTAwaitingBlock;
    if (result == QLT_START_NO_CONTROL_BLOCK) {
        // The program sets its block up in its own code, which a start-up that stops at main has
        // not run yet: this is no failure, the polls and halts ask again.
        if (!m_QLTAwaitingBlock)
            LOG_Info(QStringLiteral("QLT waits for the target program to set up its control block (%1)")
                         .arg(reason));
        m_QLTAwaitingBlock = true;
        m_QLTRetryTicks = 0;
        StartPolling();
        return;
    }
    m_QLTAwaitingBlock = false;
    // Any other failure is final: with the waiting flag cleared and the switch off, neither the
    // polls nor the next halt try again.
    if (result != QLT_START_OK) {
        LOG_Error(QltFailedText(reason));
        if (IsCapturingQLT())
            LOG_Info(QStringLiteral("QLT inactive"));
        SetQLTSwitch(false);
        UpdateActions();
        return;
    }
    if (waited)
        LOG_Info(QStringLiteral("QLT found the target program's control block"));
    StartPolling();
}

// Called by polls, steps and halts, and returns at once unless a block is awaited. When the
// connection or the wish for QLT is gone it ends the waiting, so later polls no longer ask.
void CTerminalWindow::RetryQLTCapture()
{
    if (!m_QLTAwaitingBlock)
        return;
    if (!Connected() || !IsCapturingQLT() || Var(VAR_STARTUP_COMPLETE) == 0) {
        m_QLTAwaitingBlock = false;
        return;
    }
    if (!Device()->IsQLTStarted())
        StartQLTCapture();
}

void CTerminalWindow::StopQLTCapture()
{
    // Cleared even when nothing was started. The switch stays on during a download, so a poll
    // could otherwise start QLT again in the middle of it.
    m_QLTAwaitingBlock = false;
    CDevice *device = Device();
    if (device && device->IsQLTStarted()) {
        std::lock_guard lock(device->GetGlobalLock());
        device->StopQLT();
    }
}

void CTerminalWindow::RestartQLT()
{
    if (!Connected())
        return;
    StopQLTCapture();
    if (IsCapturingQLT() && Var(VAR_STARTUP_COMPLETE) != 0)
        StartQLTCapture();
}

// Lets the opened program decide about QLT unless somebody has chosen. A program with the symbol
// turns the switch on and sets the flag. If the next one lacks the symbol, the variable counts as
// set but the flag shows it was no choice, so the switch goes off again.
void CTerminalWindow::CheckProgramForQLT()
{
    const bool found = FindQLTControlBlock() != kNoAddress;
    const bool chosen = SysVar_IsSet(SysVar_GetRow(VAR_QLT_ENABLED)) && !g_QLTSwitchFromProgram;
    if (chosen || found == IsCapturingQLT())
        return;
    CDevice *device = Device();
    // Turning QLT off needs no support from the hardware, and without a device nothing can be
    // asked. Only turning it on with a device present depends on background memory access.
    if (!found || !device || device->GetHWCapability(HW_CAP_BMA) == 1) {
        SwitchQLT(found);
        // Raised after the switching, because a reaction to the variable may pass through
        // SetCaptureQLT, which clears the flag.
        g_QLTSwitchFromProgram = true;
    } else
        LOG_Info(MsgText(MSG_ID_QLT_NO_BMA));
}

void CTerminalWindow::OnProgramFileOpened(const QString &filePath)
{
    CWindow::OnProgramFileOpened(filePath);
    if (!filePath.isEmpty())
        CheckProgramForQLT();
}

// ---- Semihosting

void CTerminalWindow::StartSemihosting()
{
    if (!Core::IsInitialized() || !Connected())
        return;
    CSemiHost *semihost = CSemiHost::GetInstance();
    // Set up only when not yet active, so the repeated halts of an attached session do not set it
    // up again.
    if (!semihost->IsActive())
        semihost->Init();
}

void CTerminalWindow::DeinitSemihosting()
{
    // Without a core plug-in there is nothing set up to undo.
    if (Core::IsInitialized())
        CSemiHost::GetInstance()->Deinit();
}

void CTerminalWindow::RestartSemihosting()
{
    DeinitSemihosting();
    StartSemihosting();
}

// The order matters: the settings are parsed and validated before the restart, so that Init finds
// the new ones. Without a connection the restart only undoes the old set-up, and the new settings
// wait for a later StartSemihosting.
void CTerminalWindow::ConfigSemihosting(const QString &config)
{
    SH_ParseConfig(config);
    SH_ValidateSettings();
    RestartSemihosting();
}

// ---- Session events

void CTerminalWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    if (m_ActionClearOnReset->isChecked())
        Clear();
    UpdateQLTCapture();
    // Otherwise polling begins with a resume, a step, a halt or a QLT start, and attaching to a
    // program that is already running need not bring any of these.
    if (mode == CM_ATTACH)
        StartPolling();
    Repaint();
    UpdateActions();
}

// Ends what runs on the device but leaves the switches and the text alone, so the next session
// captures the same sources again.
void CTerminalWindow::OnDeviceDisconnectDone()
{
    m_UpdateTimer->stop();
    DeinitSemihosting();
    StopQLTCapture();
    StopSWOCapture();
    Repaint();
    UpdateActions();
}

// Done before the connection goes, while a waiting semihosting read can still be answered.
void CTerminalWindow::OnDeviceAboutToDisconnect()
{
    CancelWaitForInput();
}

void CTerminalWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    StartPolling();
    CWindow::OnDeviceResumeDone(mode);
}

void CTerminalWindow::OnDeviceStepped(U64 newPC)
{
    // The step may have run the code that sets up the control block, so it is looked for at once
    // and not only after the retry ticks.
    RetryQLTCapture();
    StartPolling();
    CWindow::OnDeviceStepped(newPC);
}

void CTerminalWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    RetryQLTCapture();
    StartPolling();
    // An attached session has no download after which semihosting would start.
    if (Var(VAR_CONNECT_MODE) == CM_ATTACH || Var(VAR_CONNECT_MODE) == CM_ATTACH_HALT)
        StartSemihosting();
    CWindow::OnDeviceHaltDone(newPC, reason);
}

void CTerminalWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    // DropAtResetPC compares the current PC with this to recognise data left over from before the
    // reset.
    m_ResetPC = newPC;
    // Clearing makes a separator pointless. Without clearing, only a reset that halts is marked
    // here; OnRunToSymbolDone adds its own mark when a run to a symbol ends.
    if (m_ActionClearOnReset->isChecked())
        Clear();
    else if (mode == RM_RESET_HALT)
        AddText(GetResetSeparator());
    UpdateSWOCapture();
    CWindow::OnDeviceResetDone(newPC, mode);
}

void CTerminalWindow::OnRunToSymbolDone(U64 pc)
{
    // The target now stands at the symbol and no longer at the reset address, so the place
    // DropAtResetPC looks for moves with it.
    m_ResetPC = pc;
    if (m_ActionClearOnReset->isChecked())
        Clear();
    else
        AddText(GetResetSeparator());
}

// Both switches may have been on for some time; the update functions held the captures back until
// the start-up variable was set.
void CTerminalWindow::OnStartupComplete(U64)
{
    UpdateSWOCapture();
    UpdateQLTCapture();
}

void CTerminalWindow::OnProgramFileAboutToDownload(const QString &)
{
    // A download into a running session rewrites what capture and semihosting point into.
    if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0)
        return;
    // The variables keep their values through these stops, which is how OnProgramFileDownloaded
    // knows what to start again.
    StopSWOCapture();
    StopQLTCapture();
    DeinitSemihosting();
}

void CTerminalWindow::OnProgramFileDownloaded(const QString &)
{
    // After the session's first program operation, running captures are set up afresh for the new
    // program. During that first operation SWO and QLT are left to OnStartupComplete, and
    // semihosting starts here only in download-and-reset mode.
    if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) {
        RestartSWO();
        RestartQLT();
        RestartSemihosting();
    } else if (Var(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET) {
        StartSemihosting();
    }
}

void CTerminalWindow::OnProjectFileAboutToOpen(const QString &)
{
    // A project without semihosting settings starts from none, not from the last project's.
    ConfigSemihosting(QString());
    UpdateActions();
}

void CTerminalWindow::OnDebugSnapshotLoaded()
{
    RestartSWO();
    RestartQLT();
    RestartSemihosting();
}

void CTerminalWindow::OnDeviceClearAllBreakpointsDone()
{
    // Clearing every breakpoint also removed the semihosting breakpoint.
    RestartSemihosting();
}

// ---- Base window

void CTerminalWindow::CancelOperation()
{
    // A pending request goes before the selection: with both present, the first Escape cancels the
    // request and the next one removes the selection.
    if (m_WaitingForInput)
        CancelWaitForInput();
    else
        UnselectAll();
}

// Has to agree with CancelOperation: true when there is a request or a selection for it to cancel.
bool CTerminalWindow::IsEscapeKeyOpActive() const
{
    return m_WaitingForInput || m_TextViewer->HasSelection();
}

void CTerminalWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_TERMINAL_CLEAR_ON_RESET:
        UpdateActions();
        break;
    // No stored text is touched. AppendToStore reads the preference at each append, so the change
    // applies to what arrives from now on.
    case PREF_TERMINAL_NO_CONTROL_CHARS:
        LOG_Info(value != 0 ? QStringLiteral("Disabled output of control characters")
                            : QStringLiteral("Enabled output of control characters"));
        UpdateActions();
        break;
    default:
        break;
    }
}

// Keeps the check marks right when one of the two variables changes by another way than a click in
// this window.
void CTerminalWindow::OnSysVarChanged(int varId, I64)
{
    if (varId == VAR_QLT_ENABLED || varId == VAR_TRACE_SOURCE)
        UpdateActions();
}

// Copies the variables into the check marks. In Qt, setChecked does not emit triggered, so this
// does not run the click handlers, some of which call it themselves.
void CTerminalWindow::UpdateActions()
{
    m_ActionSWO->setChecked(IsCapturingSWO());
    m_ActionQLT->setChecked(IsCapturingQLT());
    m_ActionClearOnReset->setChecked(Var(PREF_TERMINAL_CLEAR_ON_RESET) != 0);
    m_ActionZeroTerm->setChecked(Var(PREF_TERMINAL_ZERO_TERM_INPUT) != 0);
    m_ActionEcho->setChecked(Var(PREF_TERMINAL_ECHO_INPUT) != 0);
    for (int id = ACTION_ID_FIRST_TERMINAL; id <= ACTION_ID_LAST_TERMINAL; id++) {
        ACTION_SetEnabled(id, true);
        if (QAction *action = ACTION_GetQAction(id))
            action->setVisible(true);
    }
}

void CTerminalWindow::OnContextMenu(const QPoint &pos)
{
    // The position is in window coordinates while geometry() is relative to the viewer's parent,
    // hence the mapping. A click outside the viewer, on the input row for example, opens no menu
    // here.
    if (!m_TextViewer->geometry().contains(m_TextViewer->parentWidget()->mapFrom(this, pos)))
        return;
    // QMenu does not own the actions added to it, so the shared ones survive this local menu. The
    // line-end actions made below belong to the submenu and go with it.
    CPopupMenu menu(this);
    if (QAction *copy = ACTION_GetQAction(ACTION_ID_EDIT_COPY))
        menu.addAction(copy);
    if (QAction *selectAll = ACTION_GetQAction(ACTION_ID_EDIT_SELECT_ALL))
        menu.addAction(selectAll);
    AddMenuSeparator(&menu, QString());
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        menu.addAction(clear);
    menu.addAction(m_ActionClearOnReset);
    AddMenuSeparator(&menu, QString());
    menu.addAction(m_ActionQLT);
    menu.addAction(m_ActionSWO);
    AddMenuSeparator(&menu, QString());
    menu.addAction(m_ActionZeroTerm);
    menu.addAction(m_ActionEcho);
    QMenu *lineEnds = menu.addMenu(tr("End Of &Line Input"));
    // The position in this list is the value stored in the preference, so the order has to match
    // the TERMINAL_EOL values that GetLineEnd tests; reordering the names alone would label the
    // formats wrongly.
    const QStringList names = {tr("Windows format (CR+LF)"), tr("Unix format (LF)"), tr("Mac format (CR)"),
                               tr("None")};
    const int current = static_cast<int>(Var(PREF_TERMINAL_EOL_FORMAT));
    for (int format = 0; format < names.size(); format++) {
        QAction *action = lineEnds->addAction(names[format]);
        action->setCheckable(true);
        action->setChecked(format == current);
        action->setData(format);
        connect(action, &QAction::triggered, this,
                [format] { App::EditPreference(PREF_TERMINAL_EOL_FORMAT, format, 0, 0); });
    }
    AddMenuSeparator(&menu, QString());
    menu.addAction(m_ActionSettings);
    menu.exec(mapToGlobal(pos));
}
