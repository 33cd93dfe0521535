/*
 * Lists search matches in tabs and leads from a match line to its place in the source or the
 * trace. A search gets a page widget from BeginSearch and passes it back as the key into m_Tabs
 * with its matches; BeginRun and EndRun bracket a search that continues in the background, with
 * MatchesAdded between them. The single viewer is given callbacks instead of text: it asks
 * GetLineCount, GetLineText and GetLineFormat, which read the tab of m_CurrentPage. Whatever
 * changes the current tab or its matches must therefore refresh the viewer. Closing a tab drops
 * its m_Tabs entry before its page, so later calls with that key find nothing.
 */
#include "search/files/FindResultsWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TextViewer.h"
#include "search/pattern/TextMatcher.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/InstTraceWindow.h"
#include "views/source/SourceWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
CFindResultsWindow *g_ResultsWindow = nullptr; // GUI thread only

const char *const kTabStyle = "QTabBar::tab {padding-top:2px}\nQTabBar::tab {padding-bottom:0px}\n"
                              "QTabBar::tab {padding-left:10px}\nQTabBar::tab {padding-right:1px}\n"
                              "QTabBar::close-button {subcontrol-position:right}\n"
                              "QTabWidget::tab-bar{left:0px;top: 4px}\nQTabBar{qproperty-drawBase:0}";

// Rows of the user-action table this window runs or offers.
enum FIND_RESULTS_ACTION_ROWS : int
{
    // These numbers must agree with the action table: the edit rows are looked up with
    // ACTION_GetQAction, the result rows are run with ACTION_Exec.
    ROW_EDIT_COPY = 19,
    ROW_EDIT_SELECT_ALL = 20,
    ROW_SHOW_NEXT_RESULT = 172,
    ROW_SHOW_PREV_RESULT = 173,
};

// Registered once so that the item can travel in queued connections too.
const int kTripleTypeId = qRegisterMetaType<TRIPLE>("TRIPLE");

// Accepts both separators, whatever the platform. In "C:\src\main.c" the last one is at 6, so the
// name starts at 7; without a separator both searches give -1 and the whole path is returned.
QString fileNameOf(const QString &path)
{
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}
} // namespace

QString FIND_TAB::GetMatchText(const FIND_MATCH &match) const
{
    // Trace matches keep TextBlock at -1 and so come out as an empty string, as does a record
    // whose range does not fit its block.
    if (match.TextBlock < 0 || match.TextBlock >= TextBlocks.size() || match.TextBytes <= 0 ||
        match.TextAt < 0)
        return {};
    const QByteArray &block = TextBlocks[match.TextBlock];
    // The sum is formed in qsizetype, because two large int values could overflow before the
    // comparison.
    if (qsizetype(match.TextAt) + match.TextBytes > block.size())
        return {};
    return TextMatcher_DecodeLine(QByteArrayView(block).sliced(match.TextAt, match.TextBytes));
}

int FIND_TAB::AddTextBlock(QByteArray &&texts)
{
    // Blocks are appended at the end, so the indexes that earlier matches hold stay valid.
    TextBlocks.append(std::move(texts));
    return int(TextBlocks.size() - 1);
}

// Takes the match by value and fills in its path and text fields, so whatever the caller put there
// is overwritten. Two lines of 10 and 7 bytes in a fresh block get TextAt 0 and 10, and the next
// one starts at 17.
void FIND_TAB::AddSourceMatch(FIND_MATCH match, const QString &path, QByteArrayView lineUtf8)
{
    // Just the last path is compared, which keeps the step cheap for matches that arrive file by
    // file. Matches in a, a, b, a give the three entries a, b, a.
    if (Paths.isEmpty() || Paths.constLast() != path)
        Paths.append(path);
    match.PathIndex = int(Paths.size() - 1);
    // A line is kept whole within one block: if it would push the block past the limit, a new one
    // is started. A single line longer than the limit still goes in, as the first text of a new
    // block.
    if (SingleTextBlock < 0 || TextBlocks[SingleTextBlock].size() + lineUtf8.size() > SINGLE_TEXT_BLOCK_BYTES)
        SingleTextBlock = AddTextBlock(QByteArray());
    // The reference is taken after AddTextBlock, since appending to TextBlocks may move its
    // elements.
    QByteArray &block = TextBlocks[SingleTextBlock];
    match.TextBlock = SingleTextBlock;
    match.TextAt = int(block.size());
    match.TextBytes = int(lineUtf8.size());
    block.append(lineUtf8);
    Matches.append(match);
}

CFindResultsWindow *CFindResultsWindow::GetInstance(QWidget *parent)
{
    // The constructor stores the new window in g_ResultsWindow, which is why the result of new is
    // not assigned here. The parent matters on the creating call alone; later calls return the
    // existing window.
    if (!g_ResultsWindow)
        new CFindResultsWindow(parent);
    return g_ResultsWindow;
}

CFindResultsWindow *CFindResultsWindow::FindInstance()
{
    return g_ResultsWindow;
}

CFindResultsWindow::CFindResultsWindow(QWidget *parent) : CWindow(parent, QStringLiteral("FindResultsWindow"))
{
    (void)kTripleTypeId;
    // The first window built becomes the shared instance; a further one built directly leaves the
    // pointer alone.
    if (!g_ResultsWindow)
        g_ResultsWindow = this;
    setObjectName(QStringLiteral("FindResultsWindow"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_TabWidget = new QTabWidget(central);
    m_TabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_TabWidget->setFocusPolicy(Qt::NoFocus);
    m_TabWidget->setDocumentMode(true);
    m_TabWidget->setTabShape(QTabWidget::Triangular);
    m_TabWidget->setTabsClosable(true);
    m_TabWidget->setStyleSheet(QString::fromLatin1(kTabStyle));
    m_TabWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    // The pages are empty widgets that serve as keys, so the tab widget is held to its preferred
    // height and the viewer takes the remaining space through its stretch of 1.
    m_TabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_Viewer = new TextViewer(central);
    m_Viewer->setObjectName(QStringLiteral("textViewer"));
    // The matches are highlighted by column: the lines need a font of even character widths.
    m_Viewer->SetFont(GUI_GetFont(FONT_SRC_CODE));
    // Beside the tabs while a search runs: it stops the search, keeping what was found.
    m_AbortButton = new QPushButton(QStringLiteral("Abort"), m_TabWidget);
    m_AbortButton->setObjectName(QStringLiteral("buttonAbortSearch"));
    m_AbortButton->setToolTip(QStringLiteral("Stop the running search; the matches found so far stay"));
    m_AbortButton->setFocusPolicy(Qt::NoFocus);
    m_AbortButton->hide();
    m_TabWidget->setCornerWidget(m_AbortButton, Qt::TopRightCorner);
    connect(m_AbortButton, &QPushButton::clicked, this, &CFindResultsWindow::AbortSearchRequested);
    layout->addWidget(m_TabWidget);
    layout->addWidget(m_Viewer, 1);
    setCentralWidget(central);
    setFocusProxy(m_Viewer);
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Find Results")) + 30);
    // The viewer fetches its lines through these callbacks, so a change to the matches needs
    // UpdateScrollBars and Repaint, not a new text. The lambdas hold this, which ties their use to
    // the lifetime of the window.
    m_Viewer->SetLineCallbacks(
        [this](int line) { return GetLineText(line); }, [this] { return GetLineCount(); },
        [this](int line, const QString &text, QList<int> &starts, QList<int> &lengths,
               QList<QColor> &colors) { GetLineFormat(line, text, starts, lengths, colors); });
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

    connect(m_TabWidget, &QTabWidget::currentChanged, this, &CFindResultsWindow::OnCurrentTabChanged);
    connect(m_TabWidget, &QTabWidget::tabCloseRequested, this, &CFindResultsWindow::CloseTab);
    connect(m_TabWidget, &QWidget::customContextMenuRequested, this,
            &CFindResultsWindow::OnTabContextMenuRequested);
    // All three filters end in eventFilter, which tells the tab bar, the canvas and the viewer
    // apart by the watched object.
    m_TabWidget->tabBar()->installEventFilter(this);
    m_Viewer->GetCanvas()->installEventFilter(this);
    m_Viewer->installEventFilter(this);
    BuildActions();
    // Runs last because it uses the tab widget, the viewer and the abort button; it puts the view
    // into its state without tabs.
    Clear();
}

void CFindResultsWindow::BuildActions()
{
    // Linked by object name to their user-action rows when the main window takes the window in;
    // the rows' shortcuts and tips then apply. The keys work while the window has the focus.
    const struct
    {
        QAction *CFindResultsWindow::*Member;
        const char *Name;
        const char *Text;
        const char *ToolTip;
        const char *Shortcut;
        void (CFindResultsWindow::*Run)();
    } kActions[] = {
        {&CFindResultsWindow::m_ActionShow, "actionFindResultsShow", "Show So&urce",
         "Show Item in Source Viewer", "Return", &CFindResultsWindow::ShowMatchAtCursor},
        // Next and previous go through their commands, so that echo and scripts see them as typed.
        {&CFindResultsWindow::m_ActionShowNext, "actionFindResultsShowNext", "Show &Next Result",
         "Show next result in Source Viewer", "F3", nullptr},
        {&CFindResultsWindow::m_ActionShowPrev, "actionFindResultsShowPrev", "Show &Previous Result",
         "Show previous result in Source Viewer", "Shift+F3", nullptr},
    };
    for (const auto &entry : kActions) {
        auto *action = new QAction(QString::fromLatin1(entry.Text), this);
        action->setObjectName(QLatin1String(entry.Name));
        action->setToolTip(QString::fromLatin1(entry.ToolTip));
        action->setShortcut(QKeySequence(QLatin1String(entry.Shortcut)));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The member pointer lets one loop fill three different fields; the connections below need
        // all of them set.
        this->*entry.Member = action;
    }
    m_ActionShow->setIcon(QIcon(QStringLiteral(":/Resources/Icons/document-attribute-c.png")));
    connect(m_ActionShow, &QAction::triggered, this, &CFindResultsWindow::ShowMatchAtCursor);
    connect(m_ActionShowNext, &QAction::triggered, this, [] { ACTION_Exec(ROW_SHOW_NEXT_RESULT); });
    connect(m_ActionShowPrev, &QAction::triggered, this, [] { ACTION_Exec(ROW_SHOW_PREV_RESULT); });
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        addAction(clear);
    addActions({m_ActionShow, m_ActionShowNext, m_ActionShowPrev});
    // A row without an action is skipped, here and in the viewer's menu.
    for (int row : {ROW_EDIT_COPY, ROW_EDIT_SELECT_ALL}) {
        if (QAction *shared = ACTION_GetQAction(row))
            addAction(shared);
    }
}

CFindResultsWindow::~CFindResultsWindow()
{
    // A window that was not the shared instance must not clear the pointer. Once cleared,
    // FindInstance gives null and GetInstance builds a new window.
    if (g_ResultsWindow == this)
        g_ResultsWindow = nullptr;
}

// ---- Building a tab

QWidget *CFindResultsWindow::BeginSearch(const QString &searchText, const QString &header, bool sourceSearch,
                                         bool showFilePaths)
{
    // The page shows nothing itself; its address identifies the search until the tab is closed.
    auto *page = new QWidget(m_TabWidget);
    FIND_TAB tab;
    tab.Kind = sourceSearch ? FIND_TAB_SOURCE : FIND_TAB_TRACE;
    tab.Header = header;
    tab.ShowFilePaths = showFilePaths;
    // The entry must exist before OnCurrentTabChanged runs below, as that looks the page up to
    // build its summary.
    m_Tabs.insert(page, tab);
    // A text of 16 characters is shown whole; one of 20 becomes its first 16 and "...". The
    // tooltip carries the full text.
    const QString label = searchText.size() > TAB_LABEL_MAX_CHARS
                              ? searchText.left(TAB_LABEL_MAX_CHARS) + QStringLiteral("...")
                              : searchText;
    const QIcon icon = GUI_GetIcon(sourceSearch ? QStringLiteral("window-source-files.png")
                                                : QStringLiteral("window-instruction-trace.png"));
    const QSignalBlocker blocker(m_TabWidget); // the change below is made current once
    m_TabWidget->insertTab(0, page, icon, label);
    m_TabWidget->setTabToolTip(0, searchText);
    m_TabWidget->setCurrentIndex(0);
    // Called directly because the blocker holds back the currentChanged signal that would
    // otherwise lead here.
    OnCurrentTabChanged(0);
    return page;
}

void CFindResultsWindow::AddSourceMatch(QWidget *tab, const QString &path, U32 fileNo, int lineNo, int column,
                                        const QPoint &textPos, int matchLen, const QString &textLine)
{
    // Matches for a closed tab are dropped without a message. Adding does not refresh the view:
    // MatchesAdded or FinishSearch has to follow.
    const auto it = m_Tabs.find(tab);
    if (it == m_Tabs.end())
        return;
    FIND_MATCH match;
    match.MatchLen = matchLen;
    match.A = int(fileNo);
    match.B = lineNo;
    match.C = column;
    match.TextPos = textPos;
    it->AddSourceMatch(match, path, textLine.toUtf8());
}

FIND_TAB *CFindResultsWindow::GetTabForAdding(QWidget *tab)
{
    const auto it = m_Tabs.find(tab);
    return it == m_Tabs.end() ? nullptr : &*it;
}

void CFindResultsWindow::AddTraceMatch(QWidget *tab, const TRIPLE &item, int matchLen)
{
    const auto it = m_Tabs.find(tab);
    if (it == m_Tabs.end())
        return;
    // The text and path fields keep their defaults, since the line's text is produced from the
    // trace when it is shown. A, B and C are put back together as a TRIPLE by the methods that
    // display or open the match.
    FIND_MATCH match;
    match.MatchLen = matchLen;
    match.A = item.Line;
    match.B = item.Inst;
    match.C = item.Col;
    it->Matches.append(std::move(match));
}

// Besides the end of a search, this also serves BeginRun and each change to a tab, so the summary
// depends on the tab's state. Twelve matches read "Matching Lines: 12 (searching...)" while
// running, "Matching Lines: 12" after a full search, and "Matching Lines: 12 (aborted)" if the
// note is "aborted".
void CFindResultsWindow::FinishSearch(QWidget *tab)
{
    const auto it = m_Tabs.find(tab);
    if (it == m_Tabs.end())
        return;
    it->Summary = QStringLiteral("Matching Lines: ") + Util::FormatInt32(I32(it->Matches.size()), true);
    if (it->Running)
        it->Summary += QStringLiteral(" (searching...)");
    else if (!it->Note.isEmpty())
        it->Summary += QStringLiteral(" (") + it->Note + u')';
    // The viewer is shared, so a search that finishes in a background tab must not move the cursor
    // of the tab in view.
    if (tab == m_CurrentPage) {
        m_Viewer->ResetCursor();
        m_Viewer->UpdateScrollBars();
        m_Viewer->Repaint();
    }
    emit ContentChanged();
}

void CFindResultsWindow::BeginRun(QWidget *tab)
{
    const auto it = m_Tabs.find(tab);
    // A second call for a running tab is ignored; counting it twice would leave the abort button
    // visible after its EndRun.
    if (it == m_Tabs.end() || it->Running)
        return;
    it->Running = true;
    ++m_RunningTabs;
    m_AbortButton->show();
    // With Running already set, this writes the "(searching...)" summary and puts the cursor back
    // to the start.
    FinishSearch(tab);
}

// Refreshes the count during a run and, unlike FinishSearch, leaves the cursor alone and does not
// emit ContentChanged. The "(searching...)" ending is written without a look at Running, so calls
// belong between BeginRun and EndRun.
void CFindResultsWindow::MatchesAdded(QWidget *tab)
{
    const auto it = m_Tabs.find(tab);
    if (it == m_Tabs.end())
        return;
    it->Summary = QStringLiteral("Matching Lines: ") + Util::FormatInt32(I32(it->Matches.size()), true) +
                  QStringLiteral(" (searching...)");
    if (tab == m_CurrentPage) {
        m_Viewer->UpdateScrollBars();
        m_Viewer->Repaint();
    }
}

void CFindResultsWindow::EndRun(QWidget *tab, const QString &note)
{
    const auto it = m_Tabs.find(tab);
    if (it == m_Tabs.end())
        return;
    // The note is stored even if the tab was not running, so a search that never called BeginRun
    // can also end with one.
    it->Note = note;
    // Running is cleared before FinishSearch, which would otherwise write "(searching...)" in
    // place of the note. The check also keeps the counter from going below zero on a repeated
    // call.
    if (it->Running) {
        it->Running = false;
        if (--m_RunningTabs == 0)
            m_AbortButton->hide();
    }
    FinishSearch(tab);
}

// Counts the running tabs afresh from m_Tabs, so callers must have removed their entries first.
// With two running tabs and one closed, the count becomes 1 and the button stays visible; the
// abort signal goes out in either case and names no tab.
void CFindResultsWindow::StopRunningState()
{
    // A search whose tab is gone has nowhere to list its matches: it is stopped.
    m_RunningTabs = 0;
    for (const FIND_TAB &tab : std::as_const(m_Tabs))
        m_RunningTabs += tab.Running ? 1 : 0;
    m_AbortButton->setVisible(m_RunningTabs > 0);
    emit AbortSearchRequested();
}

void CFindResultsWindow::CancelOperation()
{
    // This just asks for the stop; the tab counts as running until its EndRun arrives.
    if (m_RunningTabs > 0)
        emit AbortSearchRequested();
    UnselectAll();
}

// ---- What the view shows

int CFindResultsWindow::GetTabCount() const
{
    return m_TabWidget->count();
}

// The reference points into m_Tabs or at m_DefaultTab, so it must not be kept across a change to
// the tabs. A null page is no key, which leads to the default tab with its empty texts and no
// matches.
const FIND_TAB &CFindResultsWindow::GetCurrentTab() const
{
    const auto it = m_Tabs.constFind(m_CurrentPage.data());
    return it == m_Tabs.constEnd() ? m_DefaultTab : *it;
}

int CFindResultsWindow::GetLineCount() const
{
    if (m_Tabs.isEmpty())
        return 0;
    return int(GetCurrentTab().Matches.size()) + 2;
}

QString CFindResultsWindow::GetLinePrefix(int line) const
{
    const FIND_TAB &tab = GetCurrentTab();
    const int index = line - 1;
    if (index < 0 || index >= tab.Matches.size())
        return {};
    const FIND_MATCH &match = tab.Matches[index];
    if (tab.Kind == FIND_TAB_SOURCE) {
        // The path recorded at search time: a file the program does not know has no other name.
        const QString path = tab.GetMatchPath(match);
        const QString file = tab.ShowFilePaths ? path : fileNameOf(path);
        return QStringLiteral("  %1(%2): ").arg(file).arg(match.B);
    }
    const CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    const I64 numInsts = layout.GetNumInsts();
    const int digits = int(QString::number(numInsts).size());
    const TRIPLE item{match.A, match.B, match.C};
    I64 tracePos = -1;
    // A row without an instruction index of its own has a B of 0 or less and counts as the first
    // instruction of its trace line.
    if (!item.IsNone())
        tracePos = layout.GetLineInstIndex(match.A) + (match.B > 0 ? match.B : 0);
    // Numbers count down towards the end of the trace. If the line starts at index 40 and B is 3,
    // the position is 43; of 100 instructions that leaves 57. The width is then 3 + 3 / 4 = 3, so
    // the number is padded to " 57".
    const QString number = Util::FormatInt64(numInsts - tracePos, true);
    return QStringLiteral("  ") + number.rightJustified(digits + digits / 4, u' ') + QStringLiteral(":  ");
}

QString CFindResultsWindow::GetTraceMatchText(const FIND_MATCH &match) const
{
    const TRIPLE item{match.A, match.B, match.C};
    // These items have no instruction to format, so the trace window supplies the text; while
    // there is no such window the body is empty.
    if (item.IsNone() || item.IsHeader()) {
        const CInstTraceWindow *trace = CInstTraceWindow::FindInstance();
        return trace ? trace->GetLineText(item) : QString();
    }
    // An instruction row is shown as the text it was searched in, so that the match's column (and
    // its highlight) falls on the matched characters; the window's own row leads with other columns.
    const CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    // The trace may have changed since the search, so B is checked against the line's present
    // instruction count before the address is looked up. Beyond it, the all-ones address is used
    // instead.
    const U64 address = match.B < layout.GetLineInstCount(match.A) ? layout.GetItemInstAddr(item) : ~U64(0);
    return InstTraceText_Inst(address);
}

QString CFindResultsWindow::GetLineText(int line) const
{
    const FIND_TAB &tab = GetCurrentTab();
    const int count = int(tab.Matches.size());
    // The check for no tabs comes first, as the default tab would otherwise count as having a
    // header and a summary line.
    if (m_Tabs.isEmpty() || line < 0 || line > count + 1)
        return {};
    if (line == 0)
        return tab.Header;
    if (line == count + 1)
        return tab.Summary;
    const FIND_MATCH &match = tab.Matches[line - 1];
    const QString body = tab.Kind == FIND_TAB_SOURCE ? tab.GetMatchText(match) : GetTraceMatchText(match);
    return GetLinePrefix(line) + body;
}

void CFindResultsWindow::GetLineFormat(int line, const QString &text, QList<int> &starts, QList<int> &lengths,
                                       QList<QColor> &colors) const
{
    (void)text;
    const FIND_TAB &tab = GetCurrentTab();
    const int index = line - 1;
    if (index < 0 || index >= tab.Matches.size())
        return;
    const FIND_MATCH &match = tab.Matches[index];
    // The prefix is built again because its length varies with file name, line number and trace
    // size. It must be the same one GetLineText puts in front, or the highlight shifts.
    const int prefix = int(GetLinePrefix(line).size());
    // Source matches are placed by their column in the recorded text, trace matches by the item's
    // column. A source match at text column 5 behind a prefix of 14 characters starts at 19.
    starts.append(prefix + (tab.Kind == FIND_TAB_SOURCE ? match.TextPos.x() : match.C));
    lengths.append(match.MatchLen);
    colors.append(GUI_GetColor(COLOR_MATCH_HIGHLIGHT));
}

// ---- Navigation

void CFindResultsWindow::ShowMatch(const FIND_TAB &tab, const FIND_MATCH &match)
{
    if (tab.Kind == FIND_TAB_SOURCE) {
        // The references still point into m_Tabs and are read again after the signal, so a
        // directly connected receiver must not remove this tab.
        emit MatchSelected(U32(match.A), match.TextPos, match.MatchLen);
        // Opened by its recorded path, so a file the program does not know opens as well.
        const QString path = tab.GetMatchPath(match);
        if (CSourceWindow *source = CSourceWindow::GetInstance(); source && !path.isEmpty()) {
            // The file has to be open before the text in it can be selected.
            source->Open(path);
            source->SelectText(match.TextPos, match.MatchLen, true);
        }
        return;
    }
    const TRIPLE item{match.A, match.B, match.C};
    emit TraceMatchSelected(item, match.MatchLen);
    // FindInstance does not create a window: without a trace window the signal is all that
    // happens.
    if (CInstTraceWindow *trace = CInstTraceWindow::FindInstance())
        trace->SelectItemText(item, match.MatchLen);
}

void CFindResultsWindow::ShowMatchAtCursor()
{
    const FIND_TAB &tab = GetCurrentTab();
    const int index = m_Viewer->GetCursorPosition().Line - 1;
    // On the header or summary line there is no match, and the call does nothing.
    if (m_Tabs.isEmpty() || index < 0 || index >= tab.Matches.size())
        return;
    ShowMatch(tab, tab.Matches[index]);
}

void CFindResultsWindow::MoveCursorBy(int lines)
{
    if (m_Tabs.isEmpty())
        return;
    TEXT_POS pos = m_Viewer->GetCursorPosition();
    pos.Line += lines;
    // Line plus lines may lie before the header or after the summary, hence the clamping. A step
    // onto either of those two lines moves the cursor but opens nothing, since ShowMatchAtCursor
    // ignores them.
    m_Viewer->SetCursorPosition(m_Viewer->ClampPosition(pos), false, true);
    m_Viewer->Unselect();
    m_Viewer->EnsureCursorVisible();
    m_Viewer->Repaint();
    ShowMatchAtCursor();
}

void CFindResultsWindow::ShowNextResult()
{
    MoveCursorBy(1);
}

void CFindResultsWindow::ShowPrevResult()
{
    MoveCursorBy(-1);
}

// ---- Tabs

void CFindResultsWindow::OnCurrentTabChanged(int index)
{
    // An index of -1 stands for no tab left; m_CurrentPage becomes null and GetCurrentTab falls
    // back to the default tab.
    m_CurrentPage = index >= 0 ? m_TabWidget->widget(index) : nullptr;
    if (m_CurrentPage)
        FinishSearch(m_CurrentPage);
    // Needed for the case without a page, where FinishSearch was not called to refresh the viewer.
    m_Viewer->ResetCursor();
    m_Viewer->UpdateScrollBars();
    m_Viewer->Repaint();
}

void CFindResultsWindow::CloseTab(int index)
{
    QWidget *page = m_TabWidget->widget(index);
    if (!page)
        return;
    // Read before the entry goes, because afterwards the lookup would give a default tab that is
    // not running.
    const bool running = m_Tabs.value(page).Running;
    // The entry goes first for two reasons: StopRunningState must no longer count this tab, and
    // removeTab can make another tab current, which calls OnCurrentTabChanged while this page is
    // on its way out.
    m_Tabs.remove(page);
    if (running)
        StopRunningState();
    m_TabWidget->removeTab(index);
    // removeTab takes the page out of the widget without deleting it.
    delete page;
    if (m_TabWidget->count() == 0)
        OnCurrentTabChanged(-1);
    emit ContentChanged();
}

void CFindResultsWindow::CloseAllButThis()
{
    // Closes from the left until the current tab is at index 0, then closes whatever is at index
    // 1. With four tabs and the third current, the indexes closed are 0, 0 and 1; the current page
    // itself stays throughout.
    while (m_TabWidget->count() > 1)
        CloseTab(m_TabWidget->currentIndex() == 0 ? 1 : 0);
}

void CFindResultsWindow::RemoveTraceResults()
{
    // The index moves on only past a tab that stays: after CloseTab(i) the next tab has slid into
    // place i and has to be examined as well.
    for (int i = 0; i < m_TabWidget->count();) {
        const auto it = m_Tabs.constFind(m_TabWidget->widget(i));
        if (it != m_Tabs.constEnd() && it->Kind == FIND_TAB_TRACE)
            CloseTab(i);
        else
            ++i;
    }
}

void CFindResultsWindow::Clear()
{
    // The counter is read before StopRunningState recounts it over the emptied m_Tabs, which gives
    // 0, hides the button and asks the searches to stop.
    const bool running = m_RunningTabs > 0;
    m_Tabs.clear();
    if (running)
        StopRunningState();
    m_CurrentPage = nullptr;
    {
        // Without the blocker, the removals would switch to the remaining tabs one after another
        // through OnCurrentTabChanged, though their entries are already gone.
        const QSignalBlocker blocker(m_TabWidget);
        while (m_TabWidget->count() > 0) {
            QWidget *page = m_TabWidget->widget(0);
            m_TabWidget->removeTab(0);
            delete page;
        }
    }
    m_Viewer->ResetCursor();
    m_Viewer->UpdateScrollBars();
    m_Viewer->Repaint();
    emit ContentChanged();
}

void CFindResultsWindow::OnTabContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    // The order must follow TAB_MENU_ENTRIES, since the position in this list selects the case
    // below. The text after the tab character is shown in the shortcut column and does not set a
    // shortcut.
    const QList<QAction *> actions = {
        menu.addAction(QStringLiteral("&Close")), menu.addAction(QStringLiteral("Close All But &This")),
        menu.addAction(QStringLiteral("Close &All") + u'\t' + QStringLiteral("Alt+Del"))};
    QAction *chosen = nullptr;
    connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction *action) { chosen = action; });
    CPopupMenu::ExecMenu(&menu, m_TabWidget->mapToGlobal(pos));
    // If the menu is dismissed, chosen stays null, indexOf gives -1 and the default case does
    // nothing.
    switch (actions.indexOf(chosen)) {
    case TAB_MENU_CLOSE:
        // The entries act on the current tab, not on the position; a right press in eventFilter
        // has already made the tab under the pointer current.
        CloseTab(m_TabWidget->currentIndex());
        break;
    case TAB_MENU_CLOSE_ALL_BUT_THIS:
        CloseAllButThis();
        break;
    case TAB_MENU_CLOSE_ALL:
        Clear();
        break;
    default:
        break;
    }
}

void CFindResultsWindow::OnViewerContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    for (int row : {ROW_EDIT_COPY, ROW_EDIT_SELECT_ALL}) {
        if (QAction *shared = ACTION_GetQAction(row))
            menu.addAction(shared);
    }
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        menu.addAction(clear);
    menu.addSeparator();
    menu.addActions({m_ActionShow, m_ActionShowNext, m_ActionShowPrev});
    CPopupMenu::ExecMenu(&menu, m_Viewer->mapToGlobal(pos));
}

void CFindResultsWindow::OnContextMenuRequested(const QPoint &pos)
{
    // pos is in this window's coordinates, so it is mapped into each widget before the test and
    // once more for the menu handler, which expects its own widget's coordinates.
    const auto inside = [this, &pos](const QWidget *widget) {
        return widget->rect().contains(widget->mapFrom(this, pos));
    };
    if (inside(m_Viewer))
        OnViewerContextMenuRequested(m_Viewer->mapFrom(this, pos));
    else if (inside(m_TabWidget))
        OnTabContextMenuRequested(m_TabWidget->mapFrom(this, pos));
}

QPoint CFindResultsWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    if (event->reason() == QContextMenuEvent::Mouse)
        return CWindow::GetContextMenuPos(event);
    const TEXT_POS cursor = m_Viewer->GetCursorPosition();
    const int x = cursor.Column * m_Viewer->GetCharWidth();
    const int lineHeight = m_Viewer->GetLineHeight();
    // The scroll bar counts pixels: the first line in sight is its value in lines.
    const int firstVisible = lineHeight > 0 ? m_Viewer->GetScrollBarY()->value() / lineHeight : 0;
    const int y = lineHeight * (cursor.Line - firstVisible + 1) - 1;
    return m_Viewer->mapTo(this, QPoint(x, y));
}

void CFindResultsWindow::contextMenuEvent(QContextMenuEvent *event)
{
    ShowContextMenu(GetContextMenuPos(event));
    event->accept();
}

bool CFindResultsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_TabWidget->tabBar() && event->type() == QEvent::MouseButtonPress) {
        // A right press makes the tab under the pointer current before its menu opens.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // Beside the tabs tabAt gives -1; the current tab then stays and the menu applies to
            // it.
            const int index = m_TabWidget->tabBar()->tabAt(mouse->position().toPoint());
            if (index >= 0)
                m_TabWidget->setCurrentIndex(index);
            OnTabContextMenuRequested(
                m_TabWidget->mapFrom(m_TabWidget->tabBar(), mouse->position().toPoint()));
            // Returning true keeps the press from the tab bar, which has nothing left to do with
            // it.
            return true;
        }
    } else if (watched == m_Viewer->GetCanvas() && event->type() == QEvent::MouseButtonDblClick) {
        ShowMatchAtCursor();
        return true;
    } else if ((watched == m_Viewer || watched == m_Viewer->GetCanvas()) &&
               event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            // Wraps from the last tab to the first: with three tabs, index 2 goes to (2 + 1) % 3 =
            // 0. The count check avoids a division by zero, and the key is consumed without tabs
            // too, so it does not move the focus.
            if (m_TabWidget->count() > 0)
                m_TabWidget->setCurrentIndex((m_TabWidget->currentIndex() + 1) % m_TabWidget->count());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ShowMatchAtCursor();
            return true;
        }
    }
    return CWindow::eventFilter(watched, event);
}

// ---- CWindow

void CFindResultsWindow::SetFont(int fontId, QFont &font)
{
    // Only the fixed-width application font replaces the lines' font once the window is built.
    if (fontId == FONT_APP_MONO)
        m_Viewer->SetFont(font);
}

bool CFindResultsWindow::IsEmpty() const
{
    return m_Tabs.isEmpty();
}

QString CFindResultsWindow::GetEmptyWindowText(DEBUG_STATES state) const
{
    (void)state;
    return QStringLiteral("no find results");
}

QString CFindResultsWindow::GetSelectedText() const
{
    return m_Viewer->GetSelectedText();
}

void CFindResultsWindow::SelectAll()
{
    m_Viewer->SelectAll();
}

void CFindResultsWindow::UnselectAll()
{
    m_Viewer->Unselect();
    m_Viewer->Repaint();
}

bool CFindResultsWindow::IsEscapeKeyOpActive() const
{
    // Names the same two conditions that CancelOperation acts on: a running search and a
    // selection. The two methods should change together.
    return m_RunningTabs > 0 || m_Viewer->HasSelection();
}

bool CFindResultsWindow::Export(const QString &filePath, QString &errorMsg)
{
    // Written beside the file and renamed over it only when complete: a failed write leaves the
    // file as it was and is reported.
    QSaveFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        char text[256];
        errorMsg = QString::fromUtf8(Msg_GetText(MSG_INVALID_FILENAME, text, sizeof(text)));
        LOG_Error(errorMsg);
        return false;
    }
    // Without a tab the count is 0, so the loop writes nothing and an empty file is committed.
    const int count = GetLineCount();
    for (int line = 0; line < count; ++line)
        file.write((GetLineText(line) + u'\n').toUtf8());
    // QSaveFile remembers a failed write and makes commit fail, so the results of the single
    // writes above need no check of their own.
    if (!file.commit()) {
        errorMsg = QStringLiteral("%1: %2").arg(filePath, file.errorString());
        LOG_Error(errorMsg);
        return false;
    }
    return true;
}
