#pragma once

// The quick-find popup: a floating search box over the source editor whose list narrows and
// re-ranks on every key, over the program's functions, its global data, its source files or the
// lines of the active document. Return shows the current match (Text mode hands the search to the
// find dialog), Escape closes and puts the editor's cursor back. It exists only while open and
// deletes itself when closed. GUI thread only.

#include "foundation/Types.h"
#include "gui/DockablePopup.h"
#include "gui/QuickFindWidget.h"
#include "program/reader/handles/SymHandle.h"
#include "search/placement/DialogAnchor.h"
#include "search/quick/CompletionModel.h"
#include "search/quick/QuickFindItemDelegate.h"

#include <QPoint>
#include <QPointF>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QSizeGrip;
class QStringListModel;
class QToolButton;

class CQuickFindPopup : public CDockablePopup, public CQuickFindWidget
{
    Q_OBJECT

public:
    static constexpr const char *SETTINGS_GROUP = "QuickFind";
    static constexpr int DEFAULT_WIDTH = 200;

    explicit CQuickFindPopup(int mode, QWidget *anchor = nullptr);
    ~CQuickFindPopup() override;

    // The maker the Find commands use: a popup over the editor.
    static CQuickFindWidget *Make(int mode, QWidget *editor);
    // The open popup, or null.
    static CQuickFindPopup *GetOpen() { return s_Open; }

    // ---- CQuickFindWidget
    void SetCompletions(const QStringList &sourceFilePaths) override;
    void SetText(const QString &text) override;
    void ShowPopup() override;

    void SetMode(int mode);
    int GetMode() const { return m_Search.Mode; }
    void SetAnchorTextPos(const QPoint &textPos) { m_AnchorTextPos = textPos; }
    void SetOptions(const QUICK_FIND_OPTIONS &options);
    // Text mode's document, when not the source window's active one (tests): its text lines without
    // and with the inline assembly the editor shows (empty: the same lines).
    void SetDocument(U32 fileNo, const QStringList &lines, const QStringList &linesWithInlineAsm = {});

    CCompletionModel *GetModel() const { return m_Model; }
    QListView *GetListView() const { return m_List; }
    QLineEdit *GetLineEdit() const { return m_Edit; }
    QString GetMatchInfo() const;
    // (column, line) in Text mode, (column, row) otherwise, of the current row; (-1, -1) for none.
    QPoint GetMatchPosition() const { return m_MatchPos; }
    QString GetSourceFilePath(int sourceRow) const { return m_Files.Paths.value(sourceRow); }
    // The current-match view's rows (Text mode): the lines around the current match.
    QStringList GetCurrentMatchLines() const;

    void AcceptMatch();
    // Closes the popup and puts the editor's cursor back where it stood when the popup opened.
    void CancelSearch();
    // A mode button pressed, or its Find command's shortcut (with the keyboard flag set): another
    // mode starts afresh; the current mode's shortcut again cancels and opens the full tool.
    void ChooseMode(int mode);

signals:
    void MatchSelected(U32 fileNo, QPoint textPos, int matchLength);

public slots:
    void OnButtonFindNextPressed();
    void OnButtonFindPrevPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateSearch();
    void RebuildMatchList();
    // Every row's size in both lists, from the match list's font.
    void UpdateItemSize(const QStringList &strings);
    void UpdateMatchPosition();
    void ChooseCurrentRow();
    // The lists' heading and the popup's height after a view button or a mode change.
    void UpdateListDisplay();
    void UpdateCurrentMatchView();
    void EmitCurrentMatch();
    void StoreAnchor();
    void PlaceAtAnchor();
    // The two grips at the bottom corners, above the content.
    void PlaceSizeGrips();
    void LoadSettings();
    void SaveSettings() const;
    QUICK_FIND_OPTIONS Options() const;
    // The mode whose Find command carries the pressed key as its shortcut, or QUICK_FIND_NO_MODE.
    static int ModeOfShortcut(const QKeyEvent *key);
    U32 ActiveFileNo() const;

    static inline CQuickFindPopup *s_Open = nullptr; // the open popup; GUI thread only

    QUICK_FIND_SEARCH m_Search;
    QUICK_FIND_PAINT_STATE m_Paint; // what the lists' delegates read while painting
    QStringListModel *m_Source = nullptr;
    CCompletionModel *m_Model = nullptr;
    QLabel *m_Title = nullptr;
    QLineEdit *m_Edit = nullptr;
    QLabel *m_MatchInfo = nullptr;
    QListView *m_List = nullptr;
    QToolButton *m_MatchCase = nullptr;
    QToolButton *m_MatchWord = nullptr;
    QToolButton *m_UseRegexp = nullptr;
    QToolButton *m_SearchInlineAsm = nullptr;
    QWidget *m_Options = nullptr;
    QWidget *m_ViewButtons = nullptr;
    QToolButton *m_ShowMatches = nullptr;
    QToolButton *m_ShowCurrentMatch = nullptr;
    QLabel *m_MatchesLabel = nullptr;
    QWidget *m_MatchListFrame = nullptr;
    QWidget *m_CurrentMatchFrame = nullptr;
    QLabel *m_CurrentMatchLabel = nullptr;
    QListWidget *m_Context = nullptr;

    QUICK_FIND_SOURCE_FILES m_Files;
    QList<ELF_SYM_HANDLE> m_Symbols;
    QUICK_FIND_TEXT_ROWS m_TextRows;
    bool m_HasDocument = false; // a test's document instead of the source window's
    U32 m_DocFileNo = 0;
    QStringList m_DocLines;
    QStringList m_DocLinesWithInlineAsm;
    QPoint m_MatchPos{-1, -1};
    int m_MatchLength = 0;
    QPoint m_AnchorTextPos{0, 0};
    int m_Anchor = DIALOG_ANCHOR_TOP_RIGHT;
    QPointF m_AnchorOffset{0, 0};
    bool m_Closing = false;
    bool m_KeyboardFlag = false; // set while a mode runs because its shortcut was pressed in the popup
    int m_StoredHeight = 0;      // "Height" as read; 0: the popup's own height
    // Resize handles at the bottom-left (drawn) and bottom-right (never drawn, still resizing)
    // corners, children of the popup.
    QSizeGrip *m_GripBottomLeft = nullptr;
    QSizeGrip *m_GripBottomRight = nullptr;
};
