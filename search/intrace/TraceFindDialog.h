#pragma once

// The Find In Trace dialog: a text, the fields of a trace row it looks in, and the find options;
// Find Next and Find Prev move the trace window's selection to the next or previous match (never
// wrapping), Find All puts every match into a new results tab. One modeless dialog for the
// process, kept while hidden; it also serves the trace window's find keys without being shown. Its
// two option panels fold away, and it keeps its place beside the main window. GUI thread only.

#include "gui/FindInTraceDialog.h"
#include "search/intrace/TraceSearch.h"
#include "search/panels/OptionPanel.h"
#include "search/placement/FloatingSearchDialog.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;

// What the dialog searches: the rows, where the cursor stands (its column in the row's search
// text), the selected text and the word under the cursor. By default the instruction trace window.
struct TRACE_FIND_TARGET
{
    std::function<TRACE_SEARCH_ROWS()> Rows;
    std::function<TRIPLE()> Cursor;
    std::function<QString()> SelectedText;
    std::function<QString()> WordUnderCursor;
};

class CTraceFindDialog : public CFloatingSearchDialog, public CFindInTraceDialog
{
    Q_OBJECT

public:
    // The settings group under AppData.
    static constexpr const char *SETTINGS_GROUP = "FindInTraceDialog";
    static constexpr int MAX_HISTORY_ITEMS = 30;

    explicit CTraceFindDialog(QWidget *parent = nullptr);
    ~CTraceFindDialog() override;

    // Replaces the instruction trace window as what is searched (tests).
    void SetTarget(const TRACE_FIND_TARGET &target) { m_Target = target; }
    // The instruction trace window's rows, cursor and texts.
    static TRACE_FIND_TARGET TraceWindowTarget();

    // ---- CFindInTraceDialog
    void SetSearchText(const QString &text) override;
    void SetDialogFont(const QFont &font) override;
    void SetShowTime(qint64 msecsSinceEpoch) override { m_Place.ShowTime = msecsSinceEpoch; }
    void ShowModeless() override;

    QString GetSearchText() const { return m_Text; }
    int GetLookIn() const { return m_LookIn; }
    void SetLookIn(int lookIn);
    void SetOptions(bool matchCase, bool wholeWord, bool useRegexp);
    const QStringList &GetSearchList() const { return m_SearchList; }
    // The results title of a Find All with the current text and options.
    QString FindAllTitle() const;

    // True when a match was found (MatchFound went out); a miss logs and shows message 214.
    bool FindNext() override;
    bool FindPrev() override;
    bool FindNextUnderCursor() override;
    // The match count, or -1 when nothing was searched (no text), the program is closing, or new
    // trace data took the search's tab away (said in the log and the status bar).
    I64 FindAll() override;

signals:
    void MatchFound(TRIPLE item, int length);

public slots:
    void OnButtonFindNextClicked() { FindNext(); }
    void OnButtonFindPrevClicked() { FindPrev(); }
    void OnButtonFindAllClicked() { FindAll(); }
    // Close: the place is stored and the dialog hides.
    void accept() override;
    void reject() override;

protected:
    void OnFindAllKey() override { FindAll(); }
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void LoadSettings();
    void SaveSettings() const;
    void UpdateControls();
    void ReadLookInBoxes();
    QRegularExpression BuildPattern() const;
    bool Find(bool backward, const QString &text);
    void AddToHistory(const QString &text);
    void ReportNoMore() const;
    void OpenTraceWindow();
    // Lets the trace window select the matches found, once.
    void ConnectTraceWindow();

    TRACE_FIND_TARGET m_Target;
    QString m_Text;
    int m_LookIn = TRACE_LOOK_IN_ALL;
    bool m_MatchCase = false;
    bool m_WholeWord = false;
    bool m_UseRegexp = false;
    bool m_Updating = false; // the controls are being filled: their slots do nothing
    bool m_LocationOptionsVisible = true;
    bool m_FindOptionsVisible = true;
    QStringList m_SearchList; // every text searched since start-up, in order of first use

    QComboBox *m_FindWhat = nullptr;
    OPTION_PANEL m_LocationOptions;
    OPTION_PANEL m_FindOptions;
    QCheckBox *m_LookInBoxes[5] = {};
    QCheckBox *m_MatchCaseBox = nullptr;
    QCheckBox *m_WholeWordBox = nullptr;
    QCheckBox *m_UseRegexpBox = nullptr;
};
