#pragma once

// The code-profile filter dialog in three modes: include and exclude ask for a pattern and for
// the statistics (load, code coverage) the pattern applies to; show lists the filter commands run
// so far and the rows excluded from coverage and from load. The dialog runs no command itself:
// the code-profile window runs the commands of an accepted request. GUI thread only.

#include "device/DeviceEventListener.h"
#include "gui/DialogBase.h"

#include <QString>
#include <QStringList>

class CCodeProfileItem;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

enum CP_FILTER_DIALOG_MODE : int
{
    CP_FILTER_DIALOG_INCLUDE = 0,
    CP_FILTER_DIALOG_EXCLUDE = 1,
    CP_FILTER_DIALOG_SHOW = 2,
};

// What an include or exclude dialog was asked.
struct CP_FILTER_REQUEST
{
    QString Pattern;
    bool ApplyToCoverage = false;
    bool ApplyToLoad = false;
    bool Include = false;
    bool Accepted = false;
};

class CCodeProfileFilterDialog : public CDialog, public CDeviceEventListener
{
    Q_OBJECT

public:
    enum : int
    {
        FORM_WIDTH = 320,
        FORM_HEIGHT = 361,
        TREE_INDENTATION = 20,
        NESTED_INDENTATION = 15,
        SHOW_WIDTH_CHARS = 65,
        SHOW_HEIGHT_LINES = 40,
        PAGE_SHOW_FILTERS = 0,
        PAGE_SET_FILTERS = 1,
    };

    explicit CCodeProfileFilterDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCodeProfileFilterDialog() override;

    // Set before SetMode.
    int Mode = CP_FILTER_DIALOG_INCLUDE;
    // Applies Mode to the form; a mode outside the three changes nothing.
    void SetMode();
    void SetPattern(const QString &pattern);
    // The request as the form holds it after exec.
    CP_FILTER_REQUEST GetRequest();
    void ShowHistory(const QStringList &history);
    void ShowLoadFilters(const CCodeProfileItem &tree);
    void ShowCoverageFilters(const CCodeProfileItem &tree);

    // ---- Parts, for the window and tests
    QStackedWidget *GetStack() const { return m_Stack; }
    QLineEdit *GetPatternEdit() const { return m_PatternEdit; }
    QCheckBox *GetLoadBox() const { return m_LoadBox; }
    QCheckBox *GetCoverageBox() const { return m_CoverageBox; }
    QGroupBox *GetGroupBox() const { return m_GroupBox; }
    QDialogButtonBox *GetButtonBox() const { return m_ButtonBox; }
    QPlainTextEdit *GetHistoryEdit() const { return m_HistoryEdit; }
    QTreeView *GetCoverageTree() const { return m_CoverageTree; }
    QTreeView *GetLoadTree() const { return m_LoadTree; }

public slots:
    void ExpandAll();
    void CollapseAll();
    bool ValidateInput() { return true; }
    void OnContextMenuRequested(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void InitFilterTree(QTreeView *view);
    void ShowFilters(QTreeView *view, const CCodeProfileItem &tree);
    // The tree an expand or collapse action names (its data: true for coverage).
    QTreeView *TreeOfSender() const;

    QStackedWidget *m_Stack = nullptr;
    QPlainTextEdit *m_HistoryEdit = nullptr;
    QTreeView *m_CoverageTree = nullptr;
    QTreeView *m_LoadTree = nullptr;
    QGroupBox *m_GroupBox = nullptr;
    QLineEdit *m_PatternEdit = nullptr;
    QCheckBox *m_LoadBox = nullptr;
    QCheckBox *m_CoverageBox = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};
