#pragma once
// The base of the floating find dialogs: a modeless dialog over the main window that keeps its place
// beside it (DIALOG_PLACE), shown there again after a close, stored when the user moves it, and
// carried along when the main window moves; its collapsible option panels open and close on a press
// on their arrows, and Return or Enter in a watched control runs the dialog's Find All. The dialogs
// store the place themselves where they close (Close, Find All) and load and save it, and their
// panels' flags, with their settings. GUI thread only.

#include "search/panels/OptionPanel.h"
#include "search/placement/DialogPlacement.h"

#include <QDialog>
#include <QList>

class QVBoxLayout;

class CFloatingSearchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CFloatingSearchDialog(QWidget *parent, Qt::WindowFlags flags = {});

    const DIALOG_PLACE &GetPlace() const { return m_Place; }
    // Anchor and offset of the dialog as it stands now. A dialog never shown (a search a script ran)
    // stands nowhere the user chose: its place is kept as it was.
    void StorePlace()
    {
        if (isVisible())
            DialogPlace_Store(m_Place, *this);
    }
    // Where the frame goes in the main window's coordinates.
    QPoint GetAnchoredPos() const { return DialogPlace_AnchoredPos(m_Place, *this); }

    // Placed beside the main window before it shows.
    void setVisible(bool visible) override;

protected:
    // The dialog's one page, "Find", under a flat tab bar that takes no focus, added to layout.
    QWidget *AddFindPage(QVBoxLayout *layout);
    // A panel whose arrow the dialog watches; shown is the dialog's flag for it.
    void AddOptionPanel(const OPTION_PANEL &panel, bool *shown);
    // Every panel shown or hidden by its flag.
    void UpdateOptionPanels();
    // Return or Enter on a watched control other than the main window.
    virtual void OnFindAllKey() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

    DIALOG_PLACE m_Place;

private:
    struct WATCHED_PANEL
    {
        OPTION_PANEL Panel;
        bool *Shown;
    };
    QList<WATCHED_PANEL> m_Panels;
};
