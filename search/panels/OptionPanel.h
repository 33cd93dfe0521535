#pragma once
// The collapsible option panels of the search dialogs: a separator line, a toggle arrow with the
// panel's title, and the panel below. A mouse press on the arrow (seen by the dialog's event
// filter) shows or hides the panel; the arrow shows "toggle.png" while the panel is shown and
// "toggle-expand.png" while it is hidden. GUI thread.

#include <QString>

class QFrame;
class QLabel;
class QObject;
class QVBoxLayout;
class QWidget;

// Object names of a panel's toggle arrow, title label and frame.
struct OPTION_PANEL_NAMES
{
    const char *Toggle;
    const char *Label;
    const char *Frame;
};

struct OPTION_PANEL
{
    QLabel *Toggle = nullptr;
    QWidget *Frame = nullptr;
    QVBoxLayout *Layout = nullptr; // the panel's contents
};

// A horizontal separator line.
QFrame *OptionPanel_MakeSeparator(QWidget *parent);

// A label with its object name.
QLabel *OptionPanel_MakeLabel(const QString &text, const char *objectName, QWidget *parent);

// Adds a panel to layout (inside page); toggleFilter watches the arrow's mouse presses.
OPTION_PANEL OptionPanel_Add(QVBoxLayout *layout, QWidget *page, const QString &title,
                             const OPTION_PANEL_NAMES &names, QObject *toggleFilter);

// Shows or hides the panel and sets its arrow.
void OptionPanel_Show(const OPTION_PANEL &panel, bool shown);
