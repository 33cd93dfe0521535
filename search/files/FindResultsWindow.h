#pragma once
// The find results window: one tab per Find All (newest leftmost) over one shared text view that
// shows the current tab's header line, one line per match and a summary line. Lines, prefixes and
// colours are computed when the view asks; a tab keeps only its match records. Choosing a match
// line shows the match in the source window (source tabs) or the instruction-trace window (trace
// tabs). A process-wide window, GUI thread only.

#include "foundation/Types.h"
#include "gui/Window.h"
#include "trace/window/InstTraceLayout.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QString>

class QPushButton;
class QTabWidget;
class TextViewer;

// One match. Source match: A file number, B source line number, C column, TextPos (column,
// text line), the searched line as TextBytes bytes of UTF-8 at TextAt in the tab's block of texts
// TextBlock, the file
// as searched at PathIndex in its tab's Paths. Trace match: (A, B, C) the trace window's item,
// TextPos (0, 0), no text. A record holds no string of its own: a Find All may add a million, and
// a line is decoded only when it is shown.
struct FIND_MATCH
{
    int MatchLen = 0;
    int A = 0;
    int B = 0;
    int C = 0;
    QPoint TextPos;
    int TextBlock = -1;
    int TextAt = 0;
    int TextBytes = 0;
    int PathIndex = -1;
};

enum FIND_TAB_KINDS : int
{
    FIND_TAB_SOURCE = 0,
    FIND_TAB_TRACE = 1,
};

struct FIND_TAB
{
    int Kind = FIND_TAB_SOURCE;
    QString Header;
    QString Summary;
    bool ShowFilePaths = false;
    QString Note; // how the search ended when not in full (aborted, cut at a limit ...), after the count
    bool Running = false; // its search is still going: the summary says so
    QList<FIND_MATCH> Matches;
    // The source matches' lines in UTF-8, each line once per batch it came in: a Find All's batch
    // keeps the block it was found in; single matches go to a block of their own.
    QList<QByteArray> TextBlocks;
    QStringList Paths; // the files of the source matches, each once per run of matches in it

    // A source match's line and file as recorded at search time.
    QString GetMatchText(const FIND_MATCH &match) const;
    QString GetMatchPath(const FIND_MATCH &match) const { return Paths.value(match.PathIndex); }
    // Appends a source match to Matches with its line's text and its file (added to Paths unless
    // it is the last one there).
    void AddSourceMatch(FIND_MATCH match, const QString &path, QByteArrayView lineUtf8);
    // Keeps a block of texts as it is; the index its matches name as their TextBlock.
    int AddTextBlock(QByteArray &&texts);

    enum : qsizetype
    {
        // A block that single matches fill is closed at this size, so offsets in it fit an int.
        SINGLE_TEXT_BLOCK_BYTES = 16 * 1024 * 1024,
    };
    int SingleTextBlock = -1; // the block AddSourceMatch appends to (-1: none yet)
};

class CFindResultsWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        TAB_LABEL_MAX_CHARS = 16, // longer search texts are cut and get "..."
        FORM_WIDTH = 565,
        FORM_HEIGHT = 574,
    };

    // The tab menu's entries, by place.
    enum TAB_MENU_ENTRIES : int
    {
        TAB_MENU_CLOSE = 0,
        TAB_MENU_CLOSE_ALL_BUT_THIS = 1,
        TAB_MENU_CLOSE_ALL = 2,
    };

    static CFindResultsWindow *GetInstance(QWidget *parent = nullptr);
    static CFindResultsWindow *FindInstance();
    explicit CFindResultsWindow(QWidget *parent = nullptr);
    ~CFindResultsWindow() override;

    // ---- Building a tab. BeginSearch returns the tab's key: the matches of that search go to
    // that tab whatever tab is current meanwhile; a key of a closed tab takes nothing.
    QWidget *BeginSearch(const QString &searchText, const QString &header, bool sourceSearch,
                         bool showFilePaths);
    void AddSourceMatch(QWidget *tab, const QString &path, U32 fileNo, int lineNo, int column,
                        const QPoint &textPos, int matchLen, const QString &textLine);
    // A tab, for adding many matches at once (as AddSourceMatch fills them; MatchesAdded
    // afterwards); null when the tab is gone. Valid until the tabs change.
    FIND_TAB *GetTabForAdding(QWidget *tab);
    void AddTraceMatch(QWidget *tab, const TRIPLE &item, int matchLen);
    // The tab's summary ("Matching Lines: " and its count, then its note); the view back to the top.
    void FinishSearch(QWidget *tab);
    // A search that runs on: its tab counts as running and the Abort control shows while any such
    // tab exists; MatchesAdded shows the matches added meanwhile without moving the cursor; EndRun
    // sets the tab's note and ends the running state (then FinishSearch).
    void BeginRun(QWidget *tab);
    void MatchesAdded(QWidget *tab);
    void EndRun(QWidget *tab, const QString &note);
    bool IsSearchRunning() const { return m_RunningTabs > 0; }
    QPushButton *GetAbortButton() const { return m_AbortButton; }

    // ---- Navigation
    void ShowNextResult();
    void ShowPrevResult();
    void ShowMatchAtCursor();

    // ---- Tabs
    void CloseTab(int index);
    void CloseAllButThis();
    void RemoveTraceResults();
    void Clear() override;

    // ---- What the view shows (also for tests)
    int GetLineCount() const;
    QString GetLinePrefix(int line) const;
    QString GetLineText(int line) const;
    // The coloured ranges (start, length, colour) of a line.
    void GetLineFormat(int line, const QString &text, QList<int> &starts, QList<int> &lengths,
                       QList<QColor> &colors) const;

    QTabWidget *GetTabWidget() const { return m_TabWidget; }
    // Show Source (Return), Show Next Result (F3), Show Previous Result (Shift+F3).
    QAction *GetShowAction() const { return m_ActionShow; }
    QAction *GetShowNextAction() const { return m_ActionShowNext; }
    QAction *GetShowPrevAction() const { return m_ActionShowPrev; }
    TextViewer *GetViewer() const { return m_Viewer; }
    int GetTabCount() const;
    const FIND_TAB &GetCurrentTab() const;

    // ---- CWindow
    bool IsEmpty() const override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QString GetClearAllPostfix() const override { return QStringLiteral("Find Results"); }
    QString GetSelectedText() const override;
    void SelectAll() override;
    void UnselectAll() override;
    // Escape: stops a running search, and removes the selection.
    void CancelOperation() override;
    bool IsEscapeKeyOpActive() const override;
    void SetFont(int fontId, QFont &font) override;
    // Window.Export: the current tab's lines as the view shows them (header, one line per match,
    // summary), UTF-8, one per line; nothing but an empty file without a tab.
    bool Export(const QString &filePath, QString &errorMsg) override;
    // A menu asked for by the mouse opens at the pointer; one asked for by the keyboard at the
    // view's cursor.
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    // A position in the view opens the view's menu, one on the tab row the tab menu.
    void OnContextMenuRequested(const QPoint &pos) override;

signals:
    void MatchSelected(U32 fileNo, QPoint textPos, int matchLen);
    void TraceMatchSelected(TRIPLE item, int matchLen);
    // The Abort control or Escape while a search runs: whoever runs it stops it.
    void AbortSearchRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void OnCurrentTabChanged(int index);
    void OnTabContextMenuRequested(const QPoint &pos);
    void OnViewerContextMenuRequested(const QPoint &pos);
    void BuildActions();
    void MoveCursorBy(int lines);
    void StopRunningState();
    void ShowMatch(const FIND_TAB &tab, const FIND_MATCH &match);
    QString GetTraceMatchText(const FIND_MATCH &match) const;

    QTabWidget *m_TabWidget = nullptr;
    TextViewer *m_Viewer = nullptr;
    // Every tab's page is a key here, nothing else is (GUI thread only).
    QHash<QWidget *, FIND_TAB> m_Tabs;
    QPointer<QWidget> m_CurrentPage;      // null without a tab
    QPushButton *m_AbortButton = nullptr; // shown while m_RunningTabs > 0
    QAction *m_ActionShow = nullptr;
    QAction *m_ActionShowNext = nullptr;
    QAction *m_ActionShowPrev = nullptr;
    int m_RunningTabs = 0;
    FIND_TAB m_DefaultTab; // stands for the current tab while there is none
};
