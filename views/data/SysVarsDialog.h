#pragma once

// The "System Variables" dialog: the variables that belong to the project in an editor, and a
// button that writes them into the project file. A save that the project refuses or cannot
// write keeps the dialog open, so that nothing the user chose is lost. GUI thread only.

#include "gui/DialogBase.h"

class CSysVarsEditor;
class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QGridLayout;

class CSysVarsDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        FORM_WIDTH = 659,
        FORM_HEIGHT = 347,
        LAYOUT_MARGIN = 8,
        HEIGHT_IN_LINES = 22,
    };

    explicit CSysVarsDialog(QWidget *parent = nullptr);

    CSysVarsEditor *GetEditor() const { return m_Editor; }
    QDialogButtonBox *GetButtonBox() const { return m_ButtonBox; }

public slots:
    void OnButtonClicked(QAbstractButton *button);

private:
    // Writes the project's variables into the project file; false (reported) when refused or
    // not written.
    bool SaveToProject();

    QGridLayout *m_Layout = nullptr;
    CSysVarsEditor *m_Editor = nullptr;
    QFrame *m_Line = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};
