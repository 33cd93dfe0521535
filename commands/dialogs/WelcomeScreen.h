#pragma once

#include "gui/DialogBase.h"

#include <QString>
#include <QStringList>

class QMenu;
class QAction;
class QPushButton;
class QToolButton;

// The small dialog that greets the user when Telvo starts without a project: start with an empty
// project, create one with the wizard, open a project file, or open a recent project (the most
// recent directly, any other from the drop-down menu). It only records the choice; the main
// window carries it out once the screen has closed. GUI thread only.
class CWelcomeScreen : public CDialog
{
    Q_OBJECT

public:
    enum WELCOME_CHOICE : int
    {
        CHOICE_NONE = -1, // closed without a choice (Escape, the title bar's close)
        CHOICE_START_EMPTY = 0,
        CHOICE_CREATE_NEW = 1,
        CHOICE_OPEN_EXISTING = 2,
        CHOICE_OPEN_RECENT = 3,
    };
    explicit CWelcomeScreen(QWidget *parent);
    ~CWelcomeScreen() override;

    // One menu entry per path, most recent first; the drop-down is enabled when there is one.
    void SetRecentProjects(const QStringList &paths);
    // Applies the application font and runs the screen modally; the CDialog result.
    int Run();
    int GetChoice() const { return m_Choice; }
    QString GetChosenPath() const { return m_ChosenPath; }
    QMenu *GetRecentMenu() const { return m_RecentMenu; }

public slots:
    void OnButtonStartEmptyClicked();
    void OnButtonCreateNewClicked();
    void OnButtonLoadExistingClicked();
    void OnButtonLoadRecentClicked();
    void OnButtonLoadRecentDropDownIndicatorClicked();
    void OnMenuItemRecentProjectClicked(QAction *action);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void InitStyle();
    void Choose(int choice);

    QMenu *m_RecentMenu = nullptr; // child of the screen
    int m_Choice = CHOICE_NONE;    // set only by the buttons and the menu
    QString m_ChosenPath;          // the recent project of CHOICE_OPEN_RECENT
    QPushButton *m_StartEmpty = nullptr;
    QPushButton *m_CreateNew = nullptr;
    QPushButton *m_LoadExisting = nullptr;
    QPushButton *m_LoadRecent = nullptr;
    QToolButton *m_DropDown = nullptr;
};
