#pragma once
// The base of the floating find dialogs: a modeless dialog over the main window that keeps its place
// beside it (DIALOG_PLACE), shown there again after a close, stored when the user moves it, and
// carried along when the main window moves. The dialogs store the place themselves where they close
// (Close, Find All) and load and save it with their settings. GUI thread only.

#include "search/placement/DialogPlacement.h"

#include <QDialog>

class CFloatingSearchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CFloatingSearchDialog(QWidget *parent, Qt::WindowFlags flags = {});

    const DIALOG_PLACE &GetPlace() const { return m_Place; }
    // Anchor and offset of the dialog as it stands now.
    void StorePlace() { DialogPlace_Store(m_Place, *this); }
    // Where the frame goes in the main window's coordinates.
    QPoint GetAnchoredPos() const { return DialogPlace_AnchoredPos(m_Place, *this); }

    // Placed beside the main window before it shows.
    void setVisible(bool visible) override;

protected:
    // Return or Enter on a watched control: the dialogs run Find All.
    static bool IsFindAllKey(const QEvent *event);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

    DIALOG_PLACE m_Place;
};
