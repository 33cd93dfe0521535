#pragma once
// A floating search dialog's place beside its parent (the main window), kept as the nearest anchor
// and an offset scaled with the parent's size (DialogAnchor): stored when the user moves the
// dialog or closes it, used when it is shown again, and followed when the parent moves. The
// dialogs hold one DIALOG_PLACE each and call these from their own events. GUI thread.

#include "foundation/Registry.h"

#include <QPoint>
#include <QPointF>

class QWidget;

enum : int
{
    // Moves this soon after a show are the window system's placing the dialog, not the user's.
    DIALOG_PLACE_SHOW_MOVE_GRACE_MS = 1000,
};

struct DIALOG_PLACE
{
    int Anchor = 0;      // a DIALOG_ANCHORS value (any other value counts as top-left)
    QPointF Offset;      // fractions of the parent's width and height; (0, 0): no stored place
    qint64 ShowTime = 0; // when the dialog was last shown, milliseconds since the epoch
};

// Anchor and offset of the dialog's frame as it stands now; nothing without a parent.
void DialogPlace_Store(DIALOG_PLACE &place, const QWidget &dialog);

// Where the dialog's frame goes in its parent's coordinates (its own position without a parent).
QPoint DialogPlace_AnchoredPos(const DIALOG_PLACE &place, const QWidget &dialog);

// Shows the dialog at its place: centred on the parent without a stored place.
void DialogPlace_PlaceBesideParent(const DIALOG_PLACE &place, QWidget &dialog);

// The parent moved: the dialog goes along while its anchored place still overlaps the parent.
void DialogPlace_FollowParent(const DIALOG_PLACE &place, QWidget &dialog);

// A move of the shown dialog that the user made (not the window system's placing after a show).
bool DialogPlace_IsUserMove(const DIALOG_PLACE &place, const QWidget &dialog);

// The keys "Anchor" and "AnchorOffset" of a dialog's settings group.
void DialogPlace_Load(DIALOG_PLACE &place, const CRegistry &settings);
void DialogPlace_Save(const DIALOG_PLACE &place, CRegistry &settings);
