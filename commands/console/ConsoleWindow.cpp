/*
 * Keeps the console's record of printed text and turns typed lines into actions. Printed text
 * passes through Deliver, which settles its colour and hands it to AddTextInternal on the GUI
 * thread, at once or queued; there it is split into m_Lines, copied to the log file, and shown by
 * one deferred refresh in which the viewer pulls the lines back through callbacks. In the other
 * direction, Enter in the input field leads through OnCommandEntered to ExecuteCommand, which
 * parses the line and triggers an action, while the slots connected by AddCommandListener print
 * the echo and the error. The constructor publishes the console to other threads only after form,
 * colours and clock are ready, and the destructor withdraws it before anything else.
 */
#include "commands/console/ConsoleWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/CommandText.h"
#include "foundation/AppEnv.h"
#include "foundation/CString.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/PopupMenu.h"
#include "gui/TextViewer.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace {

// What other threads may read to print: the console and the colours. Written on the GUI
// thread under the lock; the GUI thread reads without it. Lock order: the log's lock, then
// this one (the log's console output prints while holding the log's lock).
struct ConsoleShared
{
    // Guards the pointer and the colours below. It must also be held while a call is queued to the
    // console, not just while the pointer is read, or the window could be destroyed between the
    // two.
    std::mutex Mutex;
    CConsoleWindow *Console = nullptr;
    QColor DefaultColor;
    // The order is fixed by KindIndex when reading and by the id table in CopyColors when writing;
    // a new kind has to be added in both places and in the array size.
    QColor KindColors[5]; // info, warning, error, probe, script
};

ConsoleShared &Shared()
{
    // A local static is built on first use, and C++ makes that safe when several threads arrive
    // together, so printing works before any console has been created.
    static ConsoleShared shared;
    return shared;
}

// The index in KindColors of a message kind; -1 for another kind.
int KindIndex(int kind)
{
    switch (kind) {
    case CONSOLE_MSG_INFO:
        return 0;
    case CONSOLE_MSG_WARNING:
        return 1;
    case CONSOLE_MSG_ERROR:
        return 2;
    case CONSOLE_MSG_PROBE:
        return 3;
    case CONSOLE_MSG_SCRIPT:
        return 4;
    default:
        // Kinds are compared as whole values, not tested as bits: a combination such as 1 | 4 = 5
        // matches no case and ends up in the default text colour.
        return -1;
    }
}

const char *const kHistoryGroup = "AppData/ConsoleWindow";
const char *const kHistoryKey = "CommandHistory";
// Read only when an older, joined history is loaded; SaveHistory stores a list and writes no
// separator.
const char kHistorySeparator = '#';

// The colour of a kind (colorIndex >= 0), else the given one, a transparent one meaning the
// default text colour.
QColor ChooseColor(const ConsoleShared &shared, const QColor &color, int colorIndex)
{
    if (colorIndex >= 0)
        return shared.KindColors[colorIndex];
    // Transparent is a marker here, not a colour to draw with, so a caller cannot print invisible
    // text by passing it.
    return color == QColor(Qt::transparent) ? shared.DefaultColor : color;
}

// Hands a line to the console on the GUI thread: at once there, queued from other threads.
// Text printed while no console exists is dropped.
void Deliver(const QString &text, QColor color, int colorIndex, bool monospace)
{
    ConsoleShared &shared = Shared();
    if (App::IsGuiThread()) {
        CConsoleWindow *console = shared.Console;
        if (!console)
            return;
        // No lock is needed for the colours here, because they are written on this same thread
        // alone.
        color = ChooseColor(shared, color, colorIndex);
        console->AddTextInternal(text, color, CConsoleWindow::CONSOLE_OWN_COLOR, monospace);
        return;
    }
    // Under the lock the console cannot be destroyed meanwhile; a call queued to it is
    // discarded with the console, so a late printer never reaches a destroyed window.
    std::lock_guard<std::mutex> lock(shared.Mutex);
    CConsoleWindow *console = shared.Console;
    if (!console)
        return;
    // The colour is resolved when the text is printed, not when the queued call runs, so a colour
    // change in between does not affect this text. It also keeps the lambda from reading the
    // shared colours.
    color = ChooseColor(shared, color, colorIndex);
    QMetaObject::invokeMethod(
        console,
        [console, text, color, monospace] {
            // The printer posted this under the lock: taking it once here orders what the
            // printer wrote before what this thread reads, also for the thread checker, which
            // does not see the event queue's own lock.
            {
                std::lock_guard<std::mutex> order(Shared().Mutex);
            }
            console->AddTextInternal(text, color, CConsoleWindow::CONSOLE_OWN_COLOR, monospace);
        },
        Qt::QueuedConnection);
}

// A plain function rather than a method, so it can be registered as a callback without an object
// pointer that might outlive the console; with no console its text is simply dropped. For a
// command "X" it prints "X: Command disabled".
void PrintDisabledLine(const QString &commandName)
{
    CConsoleWindow::PrintMsg(commandName + QStringLiteral(": Command disabled"), CONSOLE_MSG_INFO);
}

} // namespace

CConsoleWindow::CConsoleWindow(QWidget *parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("ConsoleWindow"), flags)
{
    setObjectName(QStringLiteral("ConsoleWindow"));
    // Must come first: the rest of the constructor uses the actions, the viewer and the input
    // field created here.
    BuildForm();
    ACTION_LinkWidgetActions(this);
    // Giving focus to the window puts the caret into the input field, so the user can type a
    // command at once.
    setFocusProxy(m_LineEdit);
    setContextMenuPolicy(Qt::CustomContextMenu);

    const QFont userFont = GUI_GetFont(FONT_APP_MONO);
    // A font without a family name counts as not set, and the default mono-spaced font takes its
    // place.
    m_TextViewer->SetFont(userFont.family().isEmpty() ? GUI_GetDefaultFont(FONT_APP_MONO) : userFont);
    m_TextViewer->SetLeftMargin(TEXT_MARGIN);
    m_FrameLineEdit->setBackgroundRole(QPalette::Base);
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        addAction(clear);
    addAction(m_ActionHelp);
    addAction(m_ActionShowTimestamps);

    // The viewer holds no text of its own from here: it asks for the line count, the text and the
    // formats by line number, so changes to m_Lines are visible to it at the next repaint.
    m_TextViewer->SetLineCallbacks(
        [this](int line) { return GetShownLineText(line); }, [this] { return GetLineCount(); },
        [this](int line, const QString &shown, QList<int> &starts, QList<int> &lengths,
               QList<QColor> &colors) { GetLineFormats(line, shown, starts, lengths, colors); });
    // Has to run before the console is published below, or another thread could print with colours
    // that were not filled in yet.
    CopyColors();

    ConnectAction(this, m_ActionHelp, &QAction::triggered, this, &CConsoleWindow::OnActionHelpTriggered);
    ConnectAction(this, m_ActionShowTimestamps, &QAction::triggered, this,
                  &CConsoleWindow::OnActionShowTimestampsTriggered);
    m_LineEdit->installEventFilter(this);

    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    // The console listens to itself as well, so actions started from its own window are echoed
    // like those of the other registered windows.
    AddCommandListener(this);
    LoadHistory();

    // Time stamps count from this moment. It is started before the console is published so that
    // text arriving from other threads gets a running clock.
    m_Clock.start();
    {
        std::lock_guard<std::mutex> lock(Shared().Mutex);
        Shared().Console = this;
    }
    // The two callbacks are installed after the pointer is set; text they deliver earlier would
    // find no console and be lost.
    ACTION_SetDisabledPrinter(PrintDisabledLine);
    LOG_SetConsoleSink(LogSink);
}

CConsoleWindow::~CConsoleWindow()
{
    {
        // From here on printers drop their text; what was queued goes with this object.
        std::lock_guard<std::mutex> lock(Shared().Mutex);
        // The pointer is cleared only if it still names this object, so destroying one console
        // cannot unregister another that was published after it.
        if (Shared().Console == this)
            Shared().Console = nullptr;
    }
    SaveHistory();
    VFile::CloseLogFile(VFile::LOG_FILE_CONSOLE);
    m_Lines.clear();
}

// Creates the widgets by hand, each with a parent, so Qt deletes them with the window and the
// destructor has no widget to free. The viewer gets stretch 1 and takes the spare height, while
// the input row below it keeps its own.
void CConsoleWindow::BuildForm()
{
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setFocusPolicy(Qt::StrongFocus);
    m_ActionHelp = new QAction(this);
    m_ActionHelp->setObjectName(QStringLiteral("actionConsoleHelp"));
    m_ActionHelp->setIcon(QIcon(QStringLiteral(":/Resources/Icons/quill-help.png")));
    m_ActionHelp->setText(tr("&List Commands"));
    m_ActionShowTimestamps = new QAction(this);
    m_ActionShowTimestamps->setObjectName(QStringLiteral("actionConsoleShowTimestamps"));
    m_ActionShowTimestamps->setCheckable(true);
    m_ActionShowTimestamps->setText(tr("Ti&mestamps"));

    m_CentralWidget = new QWidget(this);
    m_CentralWidget->setObjectName(QStringLiteral("centralwidget"));
    m_VerticalLayout = new QVBoxLayout(m_CentralWidget);
    m_VerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_VerticalLayout->setSpacing(0);
    m_VerticalLayout->setContentsMargins(0, 0, 0, 0);
    m_TextViewer = new TextViewer(m_CentralWidget);
    m_TextViewer->setObjectName(QStringLiteral("textViewer"));
    m_TextViewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_VerticalLayout->addWidget(m_TextViewer, 1);
    m_FrameLineEdit = new QFrame(m_CentralWidget);
    m_FrameLineEdit->setObjectName(QStringLiteral("frameLineEdit"));
    m_FrameLineEdit->setAutoFillBackground(true);
    m_FrameLineEdit->setFrameShape(QFrame::StyledPanel);
    m_FrameLineEdit->setFrameShadow(QFrame::Sunken);
    m_HorizontalLayout = new QHBoxLayout(m_FrameLineEdit);
    m_HorizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_HorizontalLayout->setSpacing(0);
    m_HorizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_LabelArrow = new QLabel(m_FrameLineEdit);
    m_LabelArrow->setObjectName(QStringLiteral("labelArrow"));
    m_LabelArrow->setMinimumWidth(ARROW_MIN_WIDTH);
    m_LabelArrow->setAutoFillBackground(true);
    m_LabelArrow->setPixmap(QPixmap(QStringLiteral(":/Resources/Icons/control-000-small.png")));
    m_LabelArrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_HorizontalLayout->addWidget(m_LabelArrow);
    m_LineEdit = new QLineEdit(m_FrameLineEdit);
    m_LineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_LineEdit->setFrame(false);
    m_HorizontalLayout->addWidget(m_LineEdit);
    m_VerticalLayout->addWidget(m_FrameLineEdit);
    setCentralWidget(m_CentralWidget);
}

CConsoleWindow *CConsoleWindow::GetConsole()
{
    // Reads the pointer without the lock, which is correct only on the GUI thread, where the
    // console is created and destroyed.
    return Shared().Console;
}

void CConsoleWindow::GetInstance(QObject *parent)
{
    // The new object is not leaked: its constructor stores it in Shared(), and GetConsole returns
    // it. A parent that is not a widget casts to null, giving a window without a parent.
    if (!Shared().Console)
        new CConsoleWindow(qobject_cast<QWidget *>(parent));
}

// ---- Printing

void CConsoleWindow::Print(const QString &text, const QColor &color, bool monospace)
{
    Deliver(text, color, -1, monospace);
}

void CConsoleWindow::PrintMsg(const QString &text, int kind)
{
    // The transparent colour is used only when KindIndex returns -1; ChooseColor then falls back
    // to the default text colour.
    Deliver(text, QColor(Qt::transparent), KindIndex(kind), false);
}

void CConsoleWindow::LogSink(const QString &text, MSG_FLAGS flags)
{
    // Called with the log's lock held: other threads only queue the text; on the GUI thread
    // it is added at once (a text the console raises meanwhile is deferred by the log).
    const int kind = LOG_ConsoleKind(flags);
    if (kind == LOG_CONSOLE_PLAIN)
        Print(text);
    else
        PrintMsg(text, kind);
}

// Stores a text as one line per "\n"-separated part, all with the same time: "a\nb\n" becomes "a",
// "b" and an empty line. An empty text adds nothing and only asks for a refresh, which also
// scrolls to the end. For queued text the time is that of storing, not of printing. GUI thread
// only, since m_Lines has no lock.
void CConsoleWindow::AddTextInternal(const QString &text, const QColor &color, int colorId, bool monospace)
{
    if (text.isEmpty()) {
        ScheduleRefresh();
        return;
    }
    const I64 timeUs = m_Clock.isValid() ? m_Clock.nsecsElapsed() / 1000 : 0;
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString &part : parts) {
        CONSOLE_LINE line{monospace, color.rgba(), colorId, 0, timeUs, part.toUtf8()};
        // Written before the move in the next line, which takes the text out of the local record.
        WriteLogLine(line.Text);
        m_Lines.push_back(std::move(line));
    }
    if (m_Lines.size() > MAX_LINES) {
        // The store is bounded: the oldest lines go, in one batch so that this is rare.
        const int drop = static_cast<int>(m_Lines.size()) - MAX_LINES + TRIM_LINES;
        m_Lines.erase(m_Lines.begin(), m_Lines.begin() + drop);
        // Erasing at the front renumbers the remaining lines, so a position the viewer remembered
        // by line number would now point at other text.
        m_TextViewer->ResetCursor();
    }
    ScheduleRefresh();
    // Gives the lines added, not the growth of the store: after a trim the line count can be lower
    // than before although lines were added.
    emit LinesAdded(static_cast<int>(parts.size()));
}

void CConsoleWindow::ScheduleRefresh()
{
    // One scroll and repaint for all lines added before the event loop runs again.
    if (m_RefreshPending)
        return;
    m_RefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that lines added while scrolling or repainting schedule a
        // refresh of their own instead of being missed.
        m_RefreshPending = false;
        ScrollToBottomLeft();
        Update();
    });
}

// Does nothing unless a console log file is open, so callers need not ask. The flush after each
// line hands it to the system at once, so lines already written are not lost in the file's buffer
// if the process dies.
void CConsoleWindow::WriteLogLine(const QByteArray &text)
{
    QFile *file = VFile::GetLogFile(VFile::LOG_FILE_CONSOLE);
    if (!file || !file->isOpen())
        return;
    LOG_TrimFile(file);
    file->write(text + '\n');
    file->flush();
}

bool CConsoleWindow::SetLogFile(const QString &filePath)
{
    if (filePath.isEmpty()) {
        VFile::CloseLogFile(VFile::LOG_FILE_CONSOLE);
        return true;
    }
    // Kept in a local variable because the pointer from constData is valid only as long as this
    // array lives.
    const QByteArray path = filePath.toUtf8();
    if (!VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, path.constData(), VFile::LOG_FILE_EMPTY)) {
        // Said once here rather than by a failed write for every line.
        VFile::CloseLogFile(VFile::LOG_FILE_CONSOLE);
        LOG_Warning(QStringLiteral("Console log file %1 could not be opened").arg(filePath));
        return false;
    }
    return true;
}

// ---- The line store as the viewer shows it

QString CConsoleWindow::GetLineText(int line) const
{
    const CONSOLE_LINE *record = GetLine(line);
    return record ? QString::fromUtf8(record->Text) : QString();
}

// The returned pointer refers into the deque: lines appended later leave it valid, but it dangles
// once its own line is trimmed or Clear runs. Use it at once and do not keep it.
const CONSOLE_LINE *CConsoleWindow::GetLine(int line) const
{
    if (line < 0 || line >= GetLineCount())
        return nullptr;
    return &m_Lines[static_cast<size_t>(line)];
}

QString CConsoleWindow::GetShownLineText(int line)
{
    if (line < 0 || line >= GetLineCount())
        return QString();
    CONSOLE_LINE &record = m_Lines[static_cast<size_t>(line)];
    QString shown;
    if (SysVar_GetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE))) {
        shown = QString::fromLatin1(Str_FormatDuration(static_cast<U64>(record.TimeUs), false, false, true)) +
                QStringLiteral("  ");
        record.PrefixLength = static_cast<int>(shown.size());
    }
    return shown + QString::fromUtf8(record.Text);
}

void CConsoleWindow::GetLineFormats(int line, const QString &shown, QList<int> &starts, QList<int> &lengths,
                                    QList<QColor> &colors) const
{
    const CONSOLE_LINE *record = GetLine(line);
    if (!record)
        return;
    QColor color = QColor::fromRgba(record->Color);
    // A table colour is looked up at each drawing and so follows colour changes, with black for an
    // index past the table's end. Lines from Deliver carry CONSOLE_OWN_COLOR and keep the colour
    // fixed when they were printed.
    if (record->ColorId >= 0)
        color = record->ColorId < GUI_COLOR_COUNT ? GUI_GetColor(record->ColorId) : QColor(Qt::black);
    starts.append(record->PrefixLength);
    lengths.append(static_cast<int>(shown.size()) - record->PrefixLength);
    colors.append(color);
}

QString CConsoleWindow::GetText()
{
    QString text;
    for (int line = 0; line < GetLineCount(); ++line)
        text += GetShownLineText(line) + QLatin1Char('\n');
    return text;
}

// ---- Slots of the window

void CConsoleWindow::Update()
{
    m_TextViewer->Repaint();
}

// Empties the store alone; the console log file keeps what was written to it.
void CConsoleWindow::Clear()
{
    m_Lines.clear();
    m_TextViewer->ResetCursor();
}

void CConsoleWindow::SetFont(int fontId, QFont &font)
{
    // Other application fonts are ignored, as the viewer draws with the mono-spaced one.
    if (fontId == FONT_APP_MONO)
        m_TextViewer->SetFont(font);
}

void CConsoleWindow::SetColor(int, QColor &)
{
    // The arguments are not needed: all colours are read again whichever changed. Lines already
    // stored keep their old colour.
    CopyColors();
}

void CConsoleWindow::CopyColors()
{
    ConsoleShared &shared = Shared();
    std::lock_guard<std::mutex> lock(shared.Mutex);
    shared.DefaultColor = GUI_GetTextColor(true);
    // Same order as the indices returned by KindIndex: info, warning, error, probe, script.
    const int ids[] = {COLOR_LOGGING_INFO, COLOR_LOGGING_WARNING, COLOR_LOGGING_ERROR, COLOR_LOGGING_VORTA,
                       COLOR_LOGGING_SCRIPT};
    for (int i = 0; i < 5; ++i)
        shared.KindColors[i] = GUI_GetColor(ids[i]);
}

void CConsoleWindow::SelectAll()
{
    m_TextViewer->SelectAll();
}

void CConsoleWindow::ScrollToBottomLeft()
{
    // The scroll range must be brought up to date first, or maximum() would still be that of the
    // line count before the latest lines.
    m_TextViewer->UpdateScrollBars();
    m_TextViewer->GetScrollBarY()->setValue(m_TextViewer->GetScrollBarY()->maximum());
    m_TextViewer->GetScrollBarX()->setValue(0);
}

void CConsoleWindow::UnselectAll()
{
    m_TextViewer->Unselect();
}

bool CConsoleWindow::IsEscapeKeyOpActive() const
{
    return m_TextViewer->HasSelection();
}

QString CConsoleWindow::GetSelectedText() const
{
    return m_TextViewer->GetSelectedText();
}

// A mouse event gives its own position. A request from the keyboard opens the menu at the text
// cursor if the canvas has focus, otherwise at the window's corner.
QPoint CConsoleWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    if (event->reason() == QContextMenuEvent::Mouse)
        return mapFromGlobal(event->globalPos());
    if (m_TextViewer->GetCanvas()->hasFocus())
        return m_TextViewer->GetCursorRect().bottomRight() + m_TextViewer->pos();
    return QPoint(0, 0);
}

void CConsoleWindow::UpdateActions()
{
    // setChecked does not emit triggered, so bringing the tick in line with the preference does
    // not call the slot that writes the preference.
    if (m_ActionShowTimestamps)
        m_ActionShowTimestamps->setChecked(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE)) != 0);
    CWindow::UpdateActions();
}

void CConsoleWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        Update();
        ScrollToBottom();
    }
    CWindow::OnVisibilityChanged(visible);
}

void CConsoleWindow::OnContextMenuRequested(const QPoint &pos)
{
    // The position is in this window's coordinates, so the viewer's rectangle is mapped to them
    // before the test. A request over the input row gets no menu from here.
    const QRect textArea(m_TextViewer->mapTo(this, QPoint(0, 0)), m_TextViewer->size());
    if (!textArea.contains(pos))
        return;
    UpdateActions();
    CPopupMenu menu(this);
    if (QAction *copy = ACTION_GetQAction(ACTION_ID_EDIT_COPY))
        menu.addAction(copy);
    if (QAction *selectAll = ACTION_GetQAction(ACTION_ID_EDIT_SELECT_ALL))
        menu.addAction(selectAll);
    menu.addSeparator();
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        menu.addAction(clear);
    menu.addSeparator();
    menu.addAction(m_ActionHelp);
    menu.addSeparator();
    menu.addAction(m_ActionShowTimestamps);
    menu.PrepareCheckIcons();
    menu.exec(mapToGlobal(pos));
}

void CConsoleWindow::OnActionHelpTriggered()
{
    ACTION_Trigger(ACTION_ID_HELP_COMMANDS);
}

void CConsoleWindow::OnActionShowTimestampsTriggered()
{
    // Qt has already toggled the check mark when triggered arrives, so isChecked is the new state.
    // A repaint is enough afterwards, because the lines store their time and the stamp is made
    // anew for display, also for old lines.
    App::EditPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, m_ActionShowTimestamps->isChecked() ? 1 : 0, 0, 0);
    Update();
}

// ---- The input field and the history

bool CConsoleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_LineEdit && event->type() == QEvent::KeyPress)
        return OnInputFieldKeyPressed(static_cast<QKeyEvent *>(event));
    return CWindow::eventFilter(watched, event);
}

// The result tells the event filter whether to swallow the key: true ends it here, false lets the
// input field handle it too.
bool CConsoleWindow::OnInputFieldKeyPressed(QKeyEvent *event)
{
    const int count = static_cast<int>(m_CommandHistory.size());
    switch (event->key()) {
    case Qt::Key_Up:
        if (count > 0) {
            // Up walks to older entries and wraps: with 3 entries the position goes -1, 0, 1, 2,
            // then 0 again. The range test also catches a position left over from a longer list.
            m_HistoryPos = m_HistoryPos >= 0 && m_HistoryPos <= count - 2 ? m_HistoryPos + 1 : 0;
            m_LineEdit->setText(m_CommandHistory[m_HistoryPos]);
        }
        return false;
    case Qt::Key_Down:
        if (count > 0) {
            // Down walks to newer entries; from the newest, or when not browsing, it wraps to the
            // oldest: with 3 entries 2, 1, 0, then 2.
            m_HistoryPos = m_HistoryPos >= 1 && m_HistoryPos <= count ? m_HistoryPos - 1 : count - 1;
            m_LineEdit->setText(m_CommandHistory[m_HistoryPos]);
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCommandEntered(m_LineEdit->text());
        return false;
    case Qt::Key_Escape:
        m_TextViewer->setFocus();
        return true;
    default:
        return false;
    }
}

void CConsoleWindow::OnCommandEntered(const QString &command)
{
    // Ends browsing, so the next Up starts at the newest entry.
    m_HistoryPos = -1;
    // Removing an equal entry first moves a repeated command to the front and may already free a
    // place. Only if 11 others remain does the oldest go, so the list never exceeds HISTORY_MAX
    // after the prepend.
    m_CommandHistory.removeAll(command);
    if (m_CommandHistory.size() >= HISTORY_MAX)
        m_CommandHistory.removeLast();
    m_CommandHistory.prepend(command);
    m_LineEdit->clear();
    if (command.isEmpty())
        return;
    ExecuteCommand(command);
}

void CConsoleWindow::LoadHistory()
{
    // Stored as a list, so that a command holding the old separator "#" stays one entry; a
    // "#"-joined text of an older store is still read. No entry is invented on a first start.
    CRegistry registry({QString::fromLatin1(kHistoryGroup)});
    const QVariant value = registry.GetValue(QString::fromLatin1(kHistoryKey));
    QStringList entries;
    if (value.typeId() == QMetaType::QStringList)
        entries = value.toStringList();
    else if (!value.isNull())
        entries = value.toString().split(QLatin1Char(kHistorySeparator), Qt::SkipEmptyParts);
    entries.removeAll(QString());
    // The newest entries are at the front, so the cut drops the oldest.
    m_CommandHistory = entries.mid(0, HISTORY_MAX);
}

void CConsoleWindow::SaveHistory() const
{
    CRegistry registry({QString::fromLatin1(kHistoryGroup)});
    registry.SetValue(QString::fromLatin1(kHistoryKey), QVariant(m_CommandHistory));
}

// ---- Commands

int CConsoleWindow::ExecuteCommand(const QString &command)
{
    if (command == QStringLiteral("?") || command.toLower() == QStringLiteral("help")) {
        ACTION_Trigger(ACTION_ID_HELP_COMMANDS);
        return CONSOLE_EXEC_TRIGGERED;
    }
    if (command.trimmed().isEmpty()) {
        PrintCommandError(command, QString());
        return CONSOLE_EXEC_NOTHING_RUN;
    }
    QString error;
    bool found = false;
    // Parsing has a side effect: on success the arguments are stored in the row's QAction, which
    // is why triggering below needs nothing but the id. On failure the row is a sentinel and must
    // not be used.
    const USER_ACTION row = ACTION_ParseCommand(command, &error, &found);
    if (found) {
        if (ACTION_IsEnabled(row.Id)) {
            // Nothing is printed here for a command that runs; its echo and any error come from
            // the listener slots.
            ACTION_Trigger(row.Id);
            return CONSOLE_EXEC_TRIGGERED;
        }
        PrintCommandDisabled(command);
        return CONSOLE_EXEC_DISABLED;
    }
    // The error stays empty when the line names no command at all; PrintCommandError then prints
    // the hint about the help instead.
    PrintCommandError(command, error);
    return CONSOLE_EXEC_NOTHING_RUN;
}

void CConsoleWindow::AddCommandListener(CWindow *window)
{
    // A window added twice would be connected twice, and every action of it would be echoed twice.
    if (!window || m_CommandListeners.contains(window))
        return;
    m_CommandListeners.append(window);
    connect(window, &CWindow::ActionTriggered, this, &CConsoleWindow::OnWindowActionTriggered);
    connect(window, &CWindow::ActionPerformed, this, &CConsoleWindow::OnWindowActionPerformed);
    // Another listener that goes away leaves the list with it (the console's own destroyed
    // signal comes when its members are already gone).
    if (window != this)
        connect(window, &QObject::destroyed, this, [this, window] { m_CommandListeners.removeAll(window); });
}

void CConsoleWindow::RemoveCommandListener(CWindow *window)
{
    if (!m_CommandListeners.removeAll(window))
        return;
    disconnect(window, &CWindow::ActionTriggered, this, &CConsoleWindow::OnWindowActionTriggered);
    disconnect(window, &CWindow::ActionPerformed, this, &CConsoleWindow::OnWindowActionPerformed);
    // A lambda cannot be named in disconnect, so the null slot removes every connection from this
    // window's destroyed signal to the console.
    disconnect(window, &QObject::destroyed, this, nullptr);
}

// An empty result means the row has no name or an argument was refused; the call is then already
// reset, and callers can simply return.
QString CConsoleWindow::CallTextOrReset(int id)
{
    const QString text = ACTION_FormatCallText(ACTION_GetInfo(id));
    if (text.isEmpty())
        ACTION_ResetCall(id);
    return text;
}

void CConsoleWindow::OnWindowActionTriggered(QAction *action)
{
    const int id = ACTION_GetIdOfQAction(action);
    if (!action || !ACTION_IsValidId(id))
        return;
    const USER_ACTION &row = ACTION_GetInfo(id);
    // Any action the user starts ends a script's pause (but a pause the user starts is not
    // ended before it begins).
    if (!ACTION_IsScriptCall() && id != ACTION_ID_UTIL_SLEEP)
        ACTION_MarkCanceled(ACTION_ID_UTIL_SLEEP);
    // Clears the result of an earlier call, so that it cannot be taken for the result of this one.
    ACTION_SetResult(id, 0);
    // Such a row is echoed by OnWindowActionPerformed instead; exactly one of the two slots prints
    // the echo, chosen by this flag.
    if (row.EchoAfterRun)
        return;
    const QString text = CallTextOrReset(id);
    if (text.isEmpty())
        return;
    if (row.IsCommand)
        PrintCallEcho(text, row.ShowsResult, ACTION_GetResult(id));
}

void CConsoleWindow::OnWindowActionPerformed(QAction *action)
{
    if (!action)
        return;
    const int id = ACTION_GetIdOfQAction(action);
    if (!ACTION_IsValidId(id))
        return;
    // A cancelled call leaves no echo and no error, but its arguments must still be reset.
    if (ACTION_IsCanceled(id)) {
        ACTION_ResetCall(id);
        return;
    }
    const USER_ACTION &row = ACTION_GetInfo(id);
    // Taken before the resets below, because both the echo and the error line show the call with
    // its arguments.
    const QString text = CallTextOrReset(id);
    if (text.isEmpty())
        return;
    if (row.EchoAfterRun && row.IsCommand)
        PrintCallEcho(text, row.ShowsResult, ACTION_GetResult(id));
    const QString error = ACTION_GetError(id);
    if (!error.isEmpty()) {
        PrintCommandError(text, error);
        ACTION_ResetCall(id);
    } else if (row.ResetAfterRun) {
        ACTION_ResetCall(id);
    }
}

void CConsoleWindow::PrintCallEcho(const QString &callText, bool showResult, I64 result)
{
    QString line = callText;
    // The cast makes a negative result print as its 64-bit pattern: -1 gives 0xFFFFFFFFFFFFFFFF,
    // and 255 gives 0xFF. Only the digits are put in upper case, so the "x" stays small.
    if (showResult)
        line += QStringLiteral(" // returns 0x") + QString::number(static_cast<U64>(result), 16).toUpper();
    PrintMsg(line, CONSOLE_MSG_INFO);
}

void CConsoleWindow::PrintCommandError(const QString &callText, const QString &error)
{
    QString line = callText;
    if (!line.isEmpty()) {
        // Turns the call form into a label: "Name(1);" with the error "failed" prints as "Name(1):
        // failed".
        line.remove(QLatin1Char(';'));
        line += QLatin1Char(':');
    }
    if (!error.isEmpty()) {
        line += QLatin1Char(' ') + error;
    } else {
        char hint[256];
        line += QStringLiteral(" unknown command. ") +
                QString::fromUtf8(Msg_GetText(MSG_ID_HELP_HINT, hint, static_cast<I32>(sizeof hint)));
    }
    PrintMsg(line, CONSOLE_MSG_ERROR);
}

void CConsoleWindow::PrintLines(const QStringList &lines, const QColor &color)
{
    // Each entry is a separate Print in mono-spaced form, which keeps the columns of the help
    // aligned; an empty entry adds no line, since AddTextInternal stores nothing for empty text.
    for (const QString &line : lines)
        Print(line, color, true);
}

void CConsoleWindow::PrintCommandHelp()
{
    QColor info;
    {
        // The colour is copied out and the lock released before printing, because printing from
        // another thread takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(Shared().Mutex);
        info = Shared().KindColors[KindIndex(CONSOLE_MSG_INFO)];
    }
    PrintLines(ACTION_GetHelpLines(), info);
}

void CConsoleWindow::PrintCommandDisabled(const QString &command)
{
    // Only the name is shown, without the typed arguments, so the line looks the same as one
    // printed through the registered callback.
    PrintDisabledLine(ACTION_NameFromText(command));
}
