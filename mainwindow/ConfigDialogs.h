#pragma once

// The configuration dialogs the Tools commands open, in the small form the main window needs
// until the configuration subsystem brings its full ones: the preferences (an editor of their
// variables, which applies each change at once) and the semihosting settings (the settings
// text). GUI thread only.

#include "gui/DialogBase.h"

class CSysVarsEditor;
class QDialogButtonBox;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;

class CPreferencesDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        PAGE_GENERAL = 15, // the page Tools.Preferences opens
        PAGE_ID_ROLE = Qt::UserRole,
    };

    explicit CPreferencesDialog(QWidget *parent = nullptr);
    // Selects the page of that id in the page tree; false when there is none.
    bool SelectPage(int pageId);
    int GetCurrentPage() const;
    CSysVarsEditor *GetEditor() const { return m_Editor; }

private:
    QTreeWidget *m_PageTree = nullptr;
    QStackedWidget *m_Pages = nullptr;
    CSysVarsEditor *m_Editor = nullptr;
};
