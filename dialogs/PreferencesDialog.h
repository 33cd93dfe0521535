#pragma once

#include "gui/DialogBase.h"

#include <QList>

class CColorBox;
class CFontBox;
class CSysVarsEditor;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// One page of the preferences dialog: its title, and the preferences, colours and fonts it offers
// in display order. The page id is also the page's index in the dialog's page stack.
struct PREFERENCES_PAGE
{
    const char *Title;
    int PageId;
    QList<int> Preferences; // SYS_VAR ids
    QList<int> Colors;      // colour-table ids
    QList<int> Fonts;       // font-table ids
};

// "Preferences": a tree of pages on the left (General: the application and each window type;
// Appearance: fonts and colours), the chosen page on the right. The dialog holds no copy of any
// value: every edit is carried out at once by the page's editor or box as a command
// (Edit.Preference, Edit.Font, Edit.Color), so there is only Close. The page last shown is
// remembered (AppData/PreferencesDialog/RecentPageID). A change of the application font closes the
// dialog, which is then built anew with it. GUI thread only.
class CPreferencesDialog : public CDialog
{
    Q_OBJECT

public:
    enum PAGE_IDS : int
    {
        PAGE_NONE = -1,
        PAGE_GENERAL = 0,
        PAGE_APPLICATION = 1,
        PAGE_TIMELINE_WINDOW = 13,
        PAGE_APPEARANCE = 14,
        PAGE_APPEARANCE_APPLICATION = 15,
        PAGE_COUNT = 19,
    };

    // The 19 pages in page-id order.
    static const QList<PREFERENCES_PAGE> &GetPages();
    // The page id of the tree item `itemText` under `parentText` (empty for a top-level item);
    // PAGE_NONE for a group item or an unknown pair.
    static int GetPageId(const QString &parentText, const QString &itemText);

    explicit CPreferencesDialog(QWidget *parent = nullptr);
    ~CPreferencesDialog() override;

    // Makes the tree item of that page current; false when no item has it.
    bool SelectPage(int pageId);
    // The page the stack shows.
    int GetCurrentPage() const;

    QTreeWidget *GetTree() const { return m_Tree; }
    QStackedWidget *GetStack() const { return m_Stack; }
    QSplitter *GetSplitter() const { return m_Splitter; }
    // The page's editor or boxes; null when the page has none.
    CSysVarsEditor *GetEditor(int pageId) const;
    CFontBox *GetFontBox(int pageId) const;
    CColorBox *GetColorBox(int pageId) const;

public slots:
    void OnCurrentTreeItemChanged(QTreeWidgetItem *item, QTreeWidgetItem *previous);
    void OnButtonCloseClicked();
    void OnApplicationFontChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void InitControls();
    void InitTree();
    QWidget *InitPage(const PREFERENCES_PAGE &page);

    int m_RecentPageId = PAGE_APPLICATION;
    QSplitter *m_Splitter = nullptr;
    QTreeWidget *m_Tree = nullptr;
    QStackedWidget *m_Stack = nullptr;
    QLabel *m_Title1 = nullptr;
    QLabel *m_Separator = nullptr;
    QLabel *m_Title2 = nullptr;
};
