#pragma once
// "Find In Files": the modeless dialog that searches source documents for a text or a wildcard
// pattern. Find All lists every match of the chosen scope (the current document, the open
// documents or every source file of the project) in a new tab of the find results window; Find
// Again (the source window's F3, Shift+F3, Ctrl+F3, also while the dialog is hidden) goes to the
// next or previous match through the scope's files and wraps to the start file. Keeps its options,
// its last 20 search texts and its place beside the main window in the settings store. One dialog
// per process, GUI thread only.

#include "gui/FindReplaceDialog.h"
#include "search/files/FindInFilesSearch.h"
#include "search/panels/OptionPanel.h"
#include "search/placement/FloatingSearchDialog.h"

#include <QDialog>
#include <QHash>
#include <QPointF>
#include <QPointer>

#include <memory>

class CFindAllRun;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// What start-up registers as the find dialog: it makes the one dialog on the first call, once the
// main window (its parent) exists, and hands every call to it.
class CFindInFilesService : public CFindReplaceDialog
{
public:
    void SetCurrentDocument(const QString &filePath) override;
    QString GetSearchText() const override;
    bool FindAgain(const QString &text, const QString &filePath, const QPoint &textPos) override;
    bool IsSearchBackwards() const override;
    void SetSearchBackwards(bool backwards) override;
    void SetOpenDocuments(const QStringList &filePaths) override;
    void SetProjectFiles(const QStringList &filePaths) override;
    void SetLookIn(int choice) override;
    void SetSearchText(const QString &text) override;
    void SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp,
                          bool includeInlineAsm) override;
    void FocusSearchText() override;
    void SetDialogFont(const QFont &font) override;
    void SetShowTime(qint64 msecsSinceEpoch) override;
    void ShowModeless() override;
    I64 FindAll() override;
};

class CFindInFilesDialog : public CFloatingSearchDialog, public CFindReplaceDialog
{
    Q_OBJECT

public:
    enum : int
    {
        HISTORY_MAX_ITEMS = 20,
        FORM_WIDTH = 322,
        FORM_HEIGHT = 417,
    };

    // The one dialog, made on first use with the main window as parent.
    static CFindInFilesDialog *GetInstance();
    static CFindInFilesDialog *FindInstance();
    explicit CFindInFilesDialog(QWidget *parent = nullptr);
    ~CFindInFilesDialog() override;

    // Where the documents come from; by default the source window's documents.
    void SetDocs(const FIND_IN_FILES_DOCS &docs) { m_Docs = docs; }

    // ---- CFindReplaceDialog
    void SetCurrentDocument(const QString &filePath) override;
    QString GetSearchText() const override { return m_SearchText; }
    bool FindAgain(const QString &text, const QString &filePath, const QPoint &textPos) override;
    bool IsSearchBackwards() const override { return m_Backward; }
    void SetSearchBackwards(bool backwards) override { m_Backward = backwards; }
    void SetOpenDocuments(const QStringList &filePaths) override { m_OpenDocs = filePaths; }
    void SetProjectFiles(const QStringList &filePaths) override;
    void SetLookIn(int choice) override;
    void SetSearchText(const QString &text) override;
    void SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp,
                          bool includeInlineAsm) override;
    void FocusSearchText() override;
    void SetDialogFont(const QFont &font) override;
    void SetShowTime(qint64 msecsSinceEpoch) override { m_Place.ShowTime = msecsSinceEpoch; }
    void ShowModeless() override;

    // Escape: the search text goes back to the first text searched in this run; the dialog closes.
    void reject() override;

    // ---- Find All into the results window; the dialog closes at once. StartFindAll returns while
    // the files are searched on a worker thread (the Find All button, Return); a search still
    // running is aborted first. FindAll (a script's call) waits for the end, keeping the window
    // responsive, and returns the match count; -1 without a search text.
    bool StartFindAll();
    I64 FindAll() override;
    // The running search stops; its tab keeps its matches and says so. Nothing without one.
    void AbortFindAll();
    bool IsFindAllRunning() const;
    bool IsFindAllAbortRequested() const;
    // The last Find All's run (null before the first).
    const CFindAllRun *GetFindAllRun() const { return m_Run.get(); }
    // Called on the worker before each file of later runs (tests hold a run at a file with it).
    void SetBeforeFileHook(std::function<void(int fileIndex)> hook) { m_BeforeFile = std::move(hook); }
    // How many matches a Find All lists at most (tests lower it).
    void SetMaxMatches(qsizetype maxMatches) { m_MaxMatches = maxMatches; }
    // The size of the pieces that files are read in (tests lower it).
    void SetPieceBytes(qsizetype pieceBytes) { m_PieceBytes = pieceBytes; }
    // "Find all 'text'" with the options that are set and the scope.
    QString GetFindAllTitle() const;
    QStringList GetScopeFiles() const;
    // The WILDCARD_PATTERN_FLAG bits of the find options, and the pattern they make of the text.
    unsigned GetPatternFlags() const;
    QRegularExpression GetPattern() const;
    void UpdateControls();

    // ---- Placement
    void StoreAnchor() { StorePlace(); }
    int GetAnchor() const { return m_Place.Anchor; }
    QPointF GetAnchorOffset() const { return m_Place.Offset; }

    // ---- Options
    bool m_MatchCase = false;
    bool m_MatchWholeWord = false;
    bool m_SearchAsm = false;
    bool m_UseRegexp = false;
    bool m_ShowFilePaths = true;

    QComboBox *GetFindWhatBox() const { return m_FindWhat; }
    QComboBox *GetLookInBox() const { return m_LookIn; }
    QStringList GetHistory() const;
    const FIND_AGAIN_STATE &GetFindAgainState() const { return m_State; }

signals:
    // A Find Again match: the file's number, the match's start (column, text line), its length.
    void MatchFound(U32 fileNo, QPoint textPos, int matchLen);

protected:
    void OnFindAllKey() override { StartFindAll(); }
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void LoadSettings();
    void SaveSettings() const;
    // Remembers a text searched in this run: the top of the history box.
    void AddToHistory();
    void ReportNoMatch() const;
    void OnRunMatches();
    void OnRunFinished();
    // The ending a stopped or limited run writes after its tab's count; empty for a complete run.
    QString GetRunNote() const;

    FIND_IN_FILES_DOCS m_Docs;
    // The running (or last) Find All and its tab; a file's number and source line numbers are asked
    // for on the GUI thread when its first match arrives.
    std::unique_ptr<CFindAllRun> m_Run;
    QPointer<QWidget> m_RunTab;
    QHash<int, U32> m_RunFileNos;
    QHash<int, QList<int>> m_RunLineNumbers; // held documents only: disk files count from 1
    qsizetype m_MaxMatches = FIND_ALL_MAX_MATCHES;
    qsizetype m_PieceBytes = FIND_FILE_PIECE_BYTES;
    std::function<void(int fileIndex)> m_BeforeFile;
    QString m_SearchText;
    QStringList m_SearchList; // texts searched in this run, first use first; never stored
    QStringList m_CurrentDoc;
    QStringList m_OpenDocs;
    QStringList m_ProjectFiles;
    int m_LookInScope = LOOK_IN_CURRENT_DOCUMENT;
    FIND_AGAIN_STATE m_State;
    bool m_Backward = false;
    bool m_FindOptionsVisible = false;
    bool m_ResultOptionsVisible = false;
    bool m_HistoryUpdating = false;

    QComboBox *m_FindWhat = nullptr;
    QComboBox *m_LookIn = nullptr;
    OPTION_PANEL m_FindOptions;
    OPTION_PANEL m_ResultOptions;
    QCheckBox *m_CheckMatchCase = nullptr;
    QCheckBox *m_CheckWholeWord = nullptr;
    QCheckBox *m_CheckAsm = nullptr;
    QCheckBox *m_CheckRegexp = nullptr;
    QCheckBox *m_CheckShowPaths = nullptr;
    QPushButton *m_ButtonFindPrev = nullptr;
    QPushButton *m_ButtonFindNext = nullptr;
    QPushButton *m_ButtonFindAll = nullptr;
    QPushButton *m_ButtonClose = nullptr;
};
