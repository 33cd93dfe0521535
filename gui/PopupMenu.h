#pragma once

#include <QIcon>
#include <QMenu>

// True exactly while a popup menu runs modally; the hover-driven plots and the tool tip stay
// quiet meanwhile. GUI thread only.
extern bool PopupMenuActive;

// Replaces the running of every context menu: ExecMenu hands the prepared menu to the hook
// instead of running it (tests list the entries a window offers). Null restores running.
typedef void (*POPUP_MENU_EXEC_HOOK)(QMenu *menu, const QPoint &globalPos);
void PopupMenu_SetExecHook(POPUP_MENU_EXEC_HOOK hook);

// The menu class of the context menus.
class CPopupMenu : public QMenu
{
    Q_OBJECT

public:
    // A menu parented to the widget under a screen position.
    explicit CPopupMenu(const QPoint &globalPos);
    explicit CPopupMenu(QWidget *parent = nullptr);

    // Prepares the shared check icon and gives it to every checkable action of the menu and
    // its sub-menus that has no icon of its own, so that unchecked entries show a hollow box.
    void PrepareCheckIcons();
    // The shared icon: a hollow box (off) and a ticked box (on) in the palette's text colour.
    static QIcon GetCheckIcon();

    // Prepares the icons, sets PopupMenuActive, runs the menu at the position, clears it.
    static void ExecMenu(QMenu *menu, const QPoint &globalPos);
    // The first action whose text without "&" starts with `text` (case counts); null when none.
    static QAction *FindActionByText(QWidget *widget, const QString &text);
    // The first "Copy..." and "Paste..." entries get their icons.
    static void SetCopyPasteIcons(QMenu *menu);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
