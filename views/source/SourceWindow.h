#pragma once

// The source window: the program's source files and any other text file as documents in tabs
// over one source editor, with a header bar (scope and function of the shown file) and a side
// bar. It owns the text of every open or loaded document (the document table) and answers the
// other windows' questions about it (ISrcDocProvider). After every halt it shows the PC's file
// and line. One window per process, made on first use. GUI thread only.
//
// Split by concern:
//   SourceWindow.cpp            construction, widgets, singleton, device events
//   SourceDocuments.cpp         open, show, close, the close questions (document table)
//   SourceDocumentSave.cpp      save, save as, copy, reload
//   SourceDocumentServices.cpp  text services and queries about documents
//   SourceWindowPc.cpp          the PC location and its marks
//   SourceWindowRunControl.cpp  steps, cursor commands, breakpoint keys and their action states
//   SourceWindowMenus.cpp       the editor's and the side bar's context menus, the line-number
//                               submenu, and the include-file, header-file, line-expansion,
//                               execution-counter and instruction-encoding actions they offer
//   SourceWindowNavigation.cpp  selecting locations, history, header partner, text rows
//   SourceWindowUserFile.cpp    the open-document lines of the user file
//   SourceWindowSettings.cpp    fonts, colours and preferences; the status text
//   SourceWindowHeaderBar.cpp   the scope and function boxes above the text, and when they show
//   SourceWindowFind.cpp        find, go to line, document cycling, selecting found text
//   SourceWindowTabBar.cpp      the document tabs: current tab in sight, highlight, "*", list
//   SourceWindowPointer.cpp     clicks, drags, Ctrl+wheel and hover tool tips (CSourceWindowPointer)

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "gui/Window.h"
#include "views/source/SrcFile.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

class CDocTabWidget;
class CSideBar;
class CSourceWindowPointer;
struct DEVICE_JOB_TICKET;
struct EDIT_EVENT;
class CSourceEditor;
class CUserFile;
class QComboBox;
class QFrame;
class QMenu;
class QScrollBar;
class QTabWidget;
class QTimer;
class QToolButton;

// How Open shows a document.
enum DOC_OPEN_MODES : int
{
    DOC_OPEN_FRONT = 0,     // a new tab at the front, made current (or the existing tab made current)
    DOC_OPEN_APPEND = 1,    // a new tab at the end; the current tab stays
    DOC_OPEN_LOAD_ONLY = 2, // into the document table without a tab
};

// Answers of the close questions (the message box's): NotifyUserClose* return them.
enum DOC_CLOSE_ANSWER : int
{
    DOC_CLOSE_NOT_SAVED = 0, // closed without saving, or nothing had to be asked
    DOC_CLOSE_SAVED = 1,     // saved, then closed
    DOC_CLOSE_CANCELLED = 2, // nothing closed; the caller stops
    DOC_CLOSE_NOT_OPEN = 1,  // NotifyUserClose of a name that is not open
};

typedef QList<CSrcFile> QSrcFiles;

// The steps the main window's step commands hand to the window.
enum SOURCE_STEP_KIND : int
{
    SOURCE_STEP_INTO = 0,
    SOURCE_STEP_OVER = 1,
    SOURCE_STEP_OUT = 2,
};

// The job a step posts: its type (JOB_TYPES) and, for a run over a call, where it stops.
struct SOURCE_STEP_CHOICE
{
    int JobType = 0;
    U64 Target = ~U64(0);
};

// One entry of the navigation history.
struct CObsvPoint
{
    U32 FileNo = 0;
    I32 Line = 0;
    I32 Column = 0;
    I32 Status = 0;
    int HScroll = 0;
    int VScroll = 0;
};

class CSourceWindow : public CWindow, public ISrcDocProvider
{
    Q_OBJECT

public:
    static constexpr U32 NO_FILE = ~U32(0);
    static constexpr U64 NO_ADDR = ~U64(0);

    // The window, made (with `parent`) on first use; it registers itself as the document
    // provider of source locations.
    static CSourceWindow *GetInstance(QWidget *parent = nullptr);
    // The window when it exists, else null.
    static CSourceWindow *FindInstance();
    // Deletes the window (tests and quit).
    static void DestroyInstance();

    explicit CSourceWindow(QWidget *parent = nullptr);
    ~CSourceWindow() override;

    // ---- ISrcDocProvider
    QString GetDocText(const CSrcLoc &loc, bool load) override;
    QString GetTextLine(const CSrcLoc &loc) override;

    // ---- CWindow
    QString GetName() const override;
    bool IsVisible() const override { return true; }
    bool IsEmpty() const override;
    bool IsEscapeKeyOpActive() const override;
    QString GetUserConfigStr(const CUserFile &file) const override;
    void ConfigureUser(const CUserFile &file) override;
    void Update(U64 newPC, U8 statusPC) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnProgramFileOpened(const QString &filePath) override;
    void Repaint() override;
    void SelectAll() override;
    void UnselectAll() override;
    void CancelOperation() override;
    QString GetStatusText() const override;
    // The editor's selection, and the word at its cursor (the Find and Copy commands).
    QString GetSelectedText() const override;
    QString GetWordUnderCursor() const override;

    // ---- Settings (SourceWindowSettings.cpp): every open document follows a change, since
    // they share the one editor and its side bar.
    void SetFont(int fontId, QFont &font) override;
    void SetColor(int colorId, QColor &color) override;
    void SetPreference(int sysVarId, I64 value) override;
    // The side bar and the tab row follow the editor's row height after a font change.
    void OnFontChanged();
    // The code font at another point size (the font-size popup), not saved.
    void OnFontSizeChanged(int pointSize);
    // "Ln <line>  Ch <character>", both counted from 1, from a 0-based (character, line).
    static QString GetCursorInfoStr(const QPoint &lineAndChar);
    // The cursor as a 0-based (character, source line) of the shown document: an instruction
    // row counts as its source line; (-1, -1) without a cursor.
    QPoint GetCursorLineAndChar() const;

    // ---- Widgets
    CSourceEditor *GetTextEditor() const { return m_Editor; }
    CSideBar *GetSideBar() const { return m_SideBar; }
    QTabWidget *GetTabWidget() const { return m_TabWidget; }
    QComboBox *GetSymbolBox() const { return m_ComboSymbols; }
    CSourceWindowPointer *GetPointer() const { return m_Pointer; }

    // ---- Documents (SourceDocuments.cpp)
    U32 GetFileNo(const QString &filePathOrName) const;
    U32 GetTabFileNo(int tabNo) const;
    void Open(const QString &filePath, DOC_OPEN_MODES mode = DOC_OPEN_FRONT, int sliderPos = -1,
              QPoint cursorPos = QPoint(0, 0));
    void SetCurrentTab(int index);
    void Close(const QString &filePathOrName);
    void CloseAll();
    void CloseAllButThis();
    void CloseAllUneditedDocuments();
    int NotifyUserClose(const QString &filePathOrName);
    int NotifyUserCloseAll();
    int NotifyUserCloseAllButThis();

    // ---- Saving (SourceDocumentSave.cpp). False (reported) when the file could not be written;
    // the document then keeps its unsaved changes. A save the user asks for writes the user's own
    // file (links followed, as editors do). A save a command of a project the user has not trusted
    // asks for is confined: it writes the path decided for it inside the project's folder
    // (`confinedPath` for Save) through the file gateway, which follows no link and writes
    // through no second hard link.
    bool Save(U32 fileNo, const QString &confinedPath = QString());
    bool Save(const QString &fileNameOrPath, const QString &confinedPath = QString());
    bool SaveAs(U32 fileNo, const QString &filePathNew, bool confined = false);
    bool SaveAs(const QString &fileNameOrPath, const QString &newFilePath, bool confined = false);
    bool SaveCopyAs(U32 fileNo, const QString &filePathNew, bool confined = false);
    bool SaveCopyAs(const QString &fileNameOrPath, const QString &newFilePath, bool confined = false);
    bool SaveAll();
    // Why the last save, save as or copy failed ("<path>: <reason>"); empty after a success.
    QString GetLastSaveError() const { return m_LastSaveError; }
    void ReopenDocument(const QString &filePathOrName, bool confirmIfModified);
    void ReopenAllDocs();
    // Reopens every document missing on disk whose path the file finder now resolves to an
    // existing file.
    void ReopenResolvedDocuments();
    void ResetFileSaveStates();
    // Lines inserted into or removed from the shown document: its source breakpoints follow.
    void OnDocumentEdited(const EDIT_EVENT &event);

    // ---- Queries and text services (SourceDocumentServices.cpp)
    bool IsDocumentOpen(const QString &filePathOrName) const;
    bool IsDocumentModified(U32 fileNo) const;
    // Whether the document's text differs from what was last loaded or saved.
    bool HasUnsavedChanges(U32 fileNo) const;
    bool HasDocumentWithUnsavedChanges(bool limitToSrcDocs = false) const;
    bool HasModifiedDocument(bool limitToSrcDocs = false) const;
    QStringList GetDocsWithUnsavedChangesFileNames() const;
    QStringList GetFilePaths() const;
    U32 GetFileCount() const { return U32(m_Docs.size()); }
    CSrcFile GetFile(U32 fileNo) const;
    CSrcFile GetFile(const QString &filePathOrName) const;
    CSrcFile GetFile(int tabNo) const;
    CSrcFile GetActiveFile() const { return GetFile(m_ActiveFileNo); }
    U32 GetActiveFileNo() const { return m_ActiveFileNo; }
    QSrcFiles GetOpenDocs() const;
    QString GetDocText(const QString &filePathOrName, bool requireDocOpen = false) const;
    QString GetFileTextLine(const CSrcLoc &loc);
    QString GetActiveDocTextLine(const CSrcLoc &loc) const;

    // ---- PC location (SourceWindowPc.cpp)
    void ClearPC();
    void SetPcLoc(const CSrcLoc &loc);
    CSrcLoc GetPcLoc() const { return m_PcLoc; }
    // Whether the window has a row for `address` itself: an instruction row of an expanded line.
    bool HasInstRowAt(U64 address) const;
    U64 GetPcAddr() const { return m_PcAddr; }
    QPoint GetPcTextPos() const;
    void SelectPcLine();
    void ViewPC();
    void ExpandPcLine();
    void SetAutoExpandPcLine(bool enabled) { m_AutoExpandPcLine = enabled; }
    // Whether a halt in a document changed since the build says so (once per file).
    void SetShowSrcDocModifiedNotifications(bool show) { m_ShowSrcDocModifiedNotifications = show; }
    // The source-file-changed notice for the PC's file. The box is shown once the halt has
    // reached every window (queued): a modal box inside the event fan-out would let newer device
    // events in while later windows still wait for the halt.
    void NotifySrcFileChanged(U32 fileNo);
    void HighlightPcLine();
    // Marks the call sites of the outer frames in the call-site colour (lines of the active
    // file, and their instruction rows where a line is expanded); nothing while the target runs.
    void HighlightCallSites();
    void ClearHighlights();
    // The address range of every visible row, for the side bar's execution counters.
    void UpdateSidebarRowAddrs();
    // The breakpoint, tracepoint, executable-line and arrow marks of every visible row.
    void UpdateSidebarIcons();
    // Hands the code ranges of the active document's file to the code profile (none while no
    // program file is shown), under this window's key.
    void UpdateCodeProfile();
    void EnsurePcVisible(bool centerInEditor);
    void ScrollToPc(bool centerInEditor);

    // ---- Header bar (SourceWindowHeaderBar.cpp)
    void InitHeaderBar(U32 fileNo);
    // Makes a function of the function box current without moving the editor; a symbol that is
    // no function, or not in the box, changes nothing.
    void SetHeaderBarSelection(ELF_SYM_HANDLE symbol);
    // Fills a box with symbols ordered by lower-case name; without keepDuplicates, symbols of
    // one lower-case name give one item (the last of them).
    static void FillSymbolBox(QComboBox *box, const QList<ELF_SYM_HANDLE> &symbols, bool keepDuplicates);
    QComboBox *GetScopeBox() const { return m_ComboScope; }

    // ---- Navigation (SourceWindowNavigation.cpp)
    void SelectSrcLoc(const CSrcLoc &loc, int charCount = 0, bool setFocus = true,
                      bool updateCursorHistory = false);
    void SetFocus();
    void SelectNextObsvPoint();
    void SelectPrevObsvPoint();
    const QList<CObsvPoint> &GetObsvPoints() const { return m_ObsvPoints; }
    int GetObsvPointIndex() const { return m_ObsvPointIndex; }
    void AddObsvPoint(int column, int row);
    void ExpandAll() override;
    bool ResolveSrcLineColumn(CSrcLoc &loc, const QString &symbolName);
    QString GetHeaderFilePath() const;
    QString GetImplFilePath() const;
    QStringList GetDocTextLines(const QString &filePath, bool includeInlineAsmCode) const;
    // The same text lines joined by '\n', in UTF-8, into text (a buffer the caller reuses): what a
    // search over the whole document reads. A document without instruction rows is handed over in
    // one piece, never split into lines.
    void GetDocSearchText(const QString &filePath, bool includeInlineAsmCode, QByteArray &text) const;
    // GetDocSearchText for a document only this window can give (open or loaded, shown with
    // instruction rows, or held only in memory), and true; false, text untouched, for a file that
    // reads the same from disk.
    bool GetHeldDocSearchText(const QString &filePath, bool includeInlineAsmCode, QByteArray &text) const;
    QList<int> GetDocSrcLineNumbers(U32 fileNo, U32 textLineCount) const;
    void OnActionShowPCTriggered() { ViewPC(); }

    // ---- Run control (SourceWindowRunControl.cpp)
    // Whether the steps at this PC are the window's: it is the active window and shows the PC's
    // line.
    bool IsActiveAt(U64 pc) const;
    // Whether the user chose instruction steps here: the window is active and the PC stands on an
    // instruction row of a line the user expanded.
    bool ChoosesInstructionStepsAt(U64 pc) const;
    // Source-line steps, or instruction steps while the PC is on an instruction row of an
    // expanded line; the result of the job post (0 posted). Called after the main window's checks.
    int StepIntoAsync(DEVICE_JOB_TICKET *ticket = nullptr) { return PostStep(SOURCE_STEP_INTO, ticket); }
    int StepOverAsync(DEVICE_JOB_TICKET *ticket = nullptr) { return PostStep(SOURCE_STEP_OVER, ticket); }
    int StepOutAsync(DEVICE_JOB_TICKET *ticket = nullptr) { return PostStep(SOURCE_STEP_OUT, ticket); }
    // The job a step posts now.
    SOURCE_STEP_CHOICE ChooseStep(SOURCE_STEP_KIND kind) const;
    // A location as the commands get it: the file name when no other program file bears it,
    // else the full path, ":" and the line, ":" and the column when not 0. Empty when invalid.
    static QString GetLocationText(const CSrcLoc &loc);
    void UpdateActions() override;
    // A context-menu request at a window position goes to the part of the window under it: the
    // editor's menu for the editor (its cursor already on the clicked row), the side bar's for the
    // side bar; the tab bar and the header bar have no menu of their own yet and take the request
    // without one.
    void ShowContextMenu(const QPoint &pos) override;
    // A keyboard-invoked menu opens below the cursor's row, unless the cursor is at the very start
    // of the document (then, like a mouse request, at the mouse); window coordinates.
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    // The include-file action follows the file name under the cursor; with updateHeaderFileAction
    // the header-file action follows the shown document too.
    void UpdateFileActions(bool updateHeaderFileAction);
    // The "Line Number&s" submenu, owned by parent: one checkable entry per display choice.
    QMenu *CreateLineNumberMenu(QWidget *parent);
    // The program's source file named under the cursor (its file-name part); empty when the
    // program has no such file.
    QString GetIncludeFileNameAtCursor() const;
    // ---- Find, go to line and document cycling (SourceWindowFind.cpp)
    // Find next and previous through the find dialog, from the cursor of the shown document
    // (find previous: from the start of a selection, so that repeated searches walk backwards
    // over adjacent matches); false when there is no dialog, no search text or no match.
    bool OnActionFindNextTriggered();
    bool OnActionFindPrevTriggered();
    // The selected text, else the word under the cursor, searched from the cursor.
    bool OnActionFindNextUnderCursorTriggered();
    // Asks for a line and runs Show.Line with the answer.
    void OnActionGotoLineTriggered();
    // The next or previous tab, or the document list popup when the preference asks for it.
    void OnActionShowNextDocumentTriggered();
    void OnActionShowPrevDocumentTriggered();
    // Opens a document and selects `length` columns from a text position (column, text line).
    void SelectTextIn(U32 fileNo, const QPoint &textPos, int length);
    // Selects in the shown document; nothing when its file is missing.
    void SelectText(const QPoint &textPos, int length, bool centerInEditor = true);
    // The text position (column, row) under a point of the editor.
    QPoint GetTextPosAt(const QPoint &editorPos) const;
    // The window position of a text position; (0, 0) without an editor.
    QPoint GetWindowPos(const QPoint &textPos) const;
    // A click or double click in the text records the place as an observation point (once per
    // line in a row).
    void OnEditorDoubleClicked(const QPoint &editorPos, int button);
    // The document list popup (made with the window, kept for its lifetime).
    CDocTabWidget *GetDocTabWidget() const { return m_DocTabWidget; }

    // ---- Header bar visibility (SourceWindowHeaderBar.cpp). Unless locked, the bar shows only
    // while the window has the focus and the mouse rests near the top of the window (the hot
    // zone, in screen coordinates) or one of its lists is open.
    void SetHeaderBarLocked(bool locked);
    void AdjustHeaderBarLeftMargin();
    void OnHeaderBarUpdateTimerTimeout();
    // Every mouse move over the window re-arms the show timer: 150 ms while the bar is hidden,
    // 10 ms while it shows.
    void OnHeaderBarMouseMoved();
    QRect GetHeaderBarHotZone() const;
    QFrame *GetHeaderBar() const { return m_HeaderBar; }
    QWidget *GetHeaderBarSpacer() const { return m_SpacerWidget; }
    QTimer *GetHeaderBarUpdateTimer() const { return m_HeaderBarUpdateTimer; }
    void OnActionLockHeaderBarTriggered();

    // ---- Document tab bar (SourceWindowTabBar.cpp)
    void UpdateDocTabBar();
    void UpdateDocTabBarHighlights();
    void UpdateDocTabBarTexts();
    // A right click makes the tab under the point (tab-bar coordinates) current.
    void OnTabBarClicked(const QPoint &pos, int button);
    // The list of all tabs under the drop-down button.
    void OnTabBarArrowButtonPressed();
    QToolButton *GetTabBarDropDownButton() const { return m_TabBarDropDownButton; }
    void OnFocusChanged(bool hasFocus) override;
    void OnSizeChanged(int w, int h) override;

signals:
    // The user asked to clear the execution counters (the code-profile owner clears them).
    void ResetExecCounters();
    void DocumentOpened(QString FilePath);
    void DocumentClosed(QString FilePath);
    void ActiveDocumentChanged(QString FilePath);
    void DocumentStateChanged(U32 FileNo, bool HasUnsavedChanges);

public slots:
    // The form the main window's open commands call by name (mode as DOC_OPEN_MODES).
    void Open(const QString &FilePath, int Mode, int SliderPos)
    {
        Open(FilePath, DOC_OPEN_MODES(Mode), SliderPos, QPoint(0, 0));
    }
    void OnTabIndexChanged(int Index);
    void OnTabCloseRequested(int Index);
    void OnTabMoved();
    void OnDocumentStateChanged(U32 FileNo, bool HasUnsavedChanges);
    void OnComboBoxScopeIndexChanged();
    void OnComboBoxSymbolsIndexChanged();
    // The cursor moved: the status text and the function of the header bar follow it.
    void OnCursorPositionChanged();
    // The editor asks for lines to be expanded (a click, a shown document's remembered lines):
    // their instructions are analysed, then the editor applies the request.
    void OnLineExpansionRequested();
    // The project file was written: a tab showing it reloads, the active document stays in front.
    void OnProjectFileSaved(const QString &FilePath);
    // The editor's context menu at a position of the editor.
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnActionSetNextStmntTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    // Break.OnChange: a data breakpoint on writes of the symbol the call names (or the preset
    // symbol under the cursor); the action's error when the symbol has no data address.
    void OnActionBreakOnChangeTriggered();
    // Source.OpenIncludeFile: opens the program's source file the call names (or the preset
    // name under the cursor); the action's error when the program has no such file.
    void OnActionOpenIncludeFileTriggered();
    // Opens the header of the shown implementation file, or the reverse.
    void OnActionGotoHeaderFileTriggered();
    void OnActionExpandLineTriggered();
    void OnActionCollapseLineTriggered();
    void OnActionExpandAllLinesTriggered();
    void OnActionCollapseAllLinesTriggered();
    // Execution counters in the side bar on or off (the checked state becomes the preference).
    void OnActionShowCodeProfileTriggered();
    // Machine-code bytes in the expanded lines on or off (the checked state becomes the
    // preference).
    void OnActionShowInstEncodingsTriggered();
    // The side bar's context menu at a position of the side bar: the breakpoint commands of a
    // row with code (the cursor moves to it, so they act on that row) and the execution-counter
    // commands.
    void OnSideBarContextMenuRequested(const QPoint &pos);
    // The tab row's context menu at a position of the tab bar: the document commands for the
    // document of the tab there (which becomes current).
    void OnTabBarContextMenuRequested(const QPoint &pos);
    // The header bar's context menu (its lock) at a position of the header bar.
    void OnHeaderBarContextMenuRequested(const QPoint &pos);
    // An entry of the line-number submenu: its data is the display choice.
    void OnActionLineNumberFreqTriggered(QAction *Action);
    // F9: sets the breakpoint of the cursor row, or clears the one there.
    void OnActionToggleBPTriggered();
    // Ctrl+F9: disables the breakpoint of the cursor row, or enables a disabled one.
    void OnActionToggleBPStateTriggered();

    // ---- Device events and call frames: the marks follow.
    void OnDeviceDisconnectDone() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    void OnCallStackUnwinded() override;
    // The highlights take the colours of the window's new state, the side bar its icons.
    void SetActive(bool active) override;

protected:
    // A request docked in the main window ends here; a floating one takes the main window's road,
    // which calls the same two functions.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void BuildWidgets();
    void BuildRunControlActions();
    void BuildContextActions();
    // Shows or hides a window action and marks its user-action row (when it is the row's linked
    // action) enabled or disabled for the commands.
    static void ShowActionRow(QAction *action, int row, bool visible, bool enabled);
    // The cursor row's source row (an instruction row's line); -1 without a cursor row.
    int GetCursorSourceRow() const;
    void UpdateExpansionActions();
    // The execution-counter and instruction-encoding actions: the counters are offered only
    // while the device can count through the selected trace source.
    void UpdateDisplayActions();
    static bool IsCodeProfileAvailable();
    int PostStep(SOURCE_STEP_KIND kind, DEVICE_JOB_TICKET *ticket);
    // A window action with a window-wide key, linked to its user-action row (none for -1).
    QAction *MakeWindowAction(const char *objectName, const QString &text, int row);
    // Visible rows the side bar marks: the canvas height in rows, rounded up.
    int GetSidebarRowCount() const;
    // The cursor's row; -1 without one.
    int GetCursorRow() const;
    // The cursor's line in the shown document (with the cursor's column when asked); invalid
    // without a cursor.
    CSrcLoc GetCursorSrcLoc(bool withColumn) const;
    // The instruction row that holds the PC; -1 when the PC's line is collapsed or not shown.
    int GetPcInstRow() const;
    // The breakpoint state of the cursor row and the location text the break commands take; -1
    // without a row to act on.
    int GetCursorBPState(QString *location) const;
    void UpdateRunControlActions();
    void UpdateSymbolActions();
    // The side bar's rows as high as the editor's, its icons sized to them.
    void SyncSideBarRows();
    // Asks once about the named documents with unsaved changes and saves them on Yes: the
    // answer, DOC_CLOSE_CANCELLED also when a save failed or no box could be shown.
    int AskSaveBeforeClosing(const QStringList &names);
    void ShowActiveDocument();
    void RenumberTabs();
    void LoadDocText(CSrcFile &doc);
    CSrcFile *FindDoc(U32 fileNo);
    const CSrcFile *FindDoc(U32 fileNo) const;
    // The current text of a document: its edit buffer, else its loaded text.
    QString CurrentText(const CSrcFile &doc) const;
    // Writes the document's current text to `path` (confined to the project folder when
    // `confined`); `written` receives the encoding used (the line endings the user chose for a
    // document read with inconsistent ones).
    bool WriteDocument(const CSrcFile &doc, const QString &path, bool confined,
                       SRCDOC_ENCODING *written = nullptr);
    bool IsTargetStopped() const;
    static QString PartnerPath(const QString &activePath, const char *patterns);
    // Rebuilds the instruction rows of the shown document's expanded lines in the current format.
    void ReExpandLines();
    // The functions of the scope chosen in the scope box, in the function box.
    void FillFunctionBox();
    // The function whose code holds the cursor's source line; 0 when none.
    ELF_SYM_HANDLE GetFuncAtCursor() const;
    // The record a newly opened document starts from: the Source Files list's for a program
    // file found there (at the path it was located at), else one made from the path.
    static CSrcFile ProgramFileRecord(const QString &filePath, U32 fileNo);
    // The find, go-to-line, document-cycling and header-bar actions and the document popup.
    void BuildNavigationActions();
    // Find and go to line need a document with text; finding the word under the cursor also a
    // word or selection; cycling needs a second tab (or, with the document popup, any tab).
    void UpdateNavigationActions();
    // The drop-down button, the popup's wiring and the tab bar's signals.
    void BuildTabBar();
    // The header bar's show timer and mouse watch; the bar locked or not as preferred.
    void BuildHeaderBarRule();
    // Swaps the current tab with the first when it lies beyond the visible width.
    void KeepCurrentTabVisible();
    // Runs a find with the dialog's backwards flag set as asked, restored afterwards.
    bool FindAgain(const QString &text, const QPoint &start, bool backwards);

    // The document table: file number -> record. A record has a tab (TabIndex >= 0) or was
    // loaded without one (DOC_OPEN_LOAD_ONLY). At most one tab per file number.
    QHash<U32, CSrcFile> m_Docs;
    QSet<U32> m_SavedDocs;   // saved since the program file was last opened
    QString m_LastSaveError; // the reason of the last failed write; empty after a success
    U32 m_ActiveFileNo = NO_FILE;
    U64 m_PcAddr = NO_ADDR;
    CSrcLoc m_PcLoc;
    bool m_ScrollToPcOnShow = false;
    bool m_PlaceCursorAtPcOnShow = false;
    bool m_AutoExpandPcLine = false;
    bool m_ShowSrcDocModifiedNotifications = false;
    bool m_ContextMenuActive = false; // a menu of the header bar runs: the bar stays shown
    QSet<U32> m_NotifiedDocs;         // files whose source-file-changed notice was shown
    QList<CObsvPoint> m_ObsvPoints;
    int m_ObsvPointIndex = -1; // -1 until the first entry, then always a valid index

    QFrame *m_HeaderBar = nullptr; // widgets owned through the widget tree
    QWidget *m_SpacerWidget = nullptr;
    QToolButton *m_TabBarDropDownButton = nullptr;
    QTimer *m_HeaderBarUpdateTimer = nullptr; // owned by the window; single-shot
    CDocTabWidget *m_DocTabWidget = nullptr;  // deleted by the destructor
    QAction *m_ActionLockHeaderBar = nullptr;
    QComboBox *m_ComboScope = nullptr;
    QComboBox *m_ComboSymbols = nullptr;
    QTabWidget *m_TabWidget = nullptr;
    CSourceEditor *m_Editor = nullptr;
    CSideBar *m_SideBar = nullptr;
    QScrollBar *m_VBar = nullptr;
    QScrollBar *m_HBar = nullptr;
    QAction *m_ActionSetNextStmnt = nullptr; // actions owned by the window
    QAction *m_ActionSetNextPC = nullptr;
    QAction *m_ActionRunToCursor = nullptr;
    QAction *m_ActionBreakOnChange = nullptr;
    QAction *m_ActionPrevObsvPoint = nullptr;
    QAction *m_ActionNextObsvPoint = nullptr;
    QAction *m_ActionToggleBP = nullptr;
    QAction *m_ActionToggleBPState = nullptr;
    QAction *m_ActionOpenIncludeFile = nullptr;
    QAction *m_ActionGotoHeaderFile = nullptr;
    QAction *m_ActionExpandLine = nullptr;
    QAction *m_ActionExpandAllLines = nullptr;
    QAction *m_ActionCollapseLine = nullptr;
    QAction *m_ActionCollapseAllLines = nullptr;
    QAction *m_ActionShowCodeProfile = nullptr;
    QAction *m_ActionResetCodeProfile = nullptr;
    QAction *m_ActionShowInstEncodings = nullptr;
    CSourceWindowPointer *m_Pointer = nullptr; // owned through the object tree
};
