#pragma once

#include "gui/DialogBase.h"

#include <QDialogButtonBox>
#include <QPoint>

class QAbstractButton;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// Lists warnings, each with the fix-up its catalogue message suggests, and applies the fix-ups
// the user keeps checked. Used for the project's load diagnostics and for other reports that
// bring their own buttons. The last fix-up is always "Do not show these diagnostics again.".
// Created per use; GUI thread only.
class CWarningsDialog : public CDialog
{
    Q_OBJECT

public:
    // The item data role of both lists: the catalogue id of a warning or fix-up.
    static constexpr int MESSAGE_ID_ROLE = Qt::UserRole + 1;
    // The id of the fix-up that stops the project diagnostics from showing this dialog.
    static constexpr int DO_NOT_SHOW_AGAIN_ID = 0x7FFFFFFE;
    // A warning whose text matches no catalogue message.
    static constexpr int NO_MESSAGE_ID = -1;

    explicit CWarningsDialog(QWidget *parent);

    void SetStandardButtons(QDialogButtonBox::StandardButtons buttons);
    void SetDefaultButton(QDialogButtonBox::StandardButton button);
    // Reports without fix-ups hide the fix-up part.
    void SetFixupsHidden(bool hidden) { m_FixupsHidden = hidden; }
    // Adds a warning and, when its catalogue message names a remedy, the remedy as a fix-up.
    void AddWarning(const QString &text);
    // Runs the dialog: its CDialog result (RESULT_ESCAPE after Escape).
    int Exec(const QString &title, const QString &text);
    // The standard button that closed the dialog; 0 when none did.
    int GetClickedButton() const { return m_ClickedButton; }
    void UpdateButtons();
    // Centred on the active window (the cursor without one), a title bar's height higher.
    QPoint GetCenterPos() const;

    QListWidget *GetWarningsList() const { return m_Warnings; }
    QListWidget *GetFixupsList() const { return m_Fixups; }
    QPushButton *GetApplyButton() const { return m_ApplyButton; }
    QDialogButtonBox *GetButtonBox() const { return m_ButtonBox; }

public slots:
    void OnButtonClicked(QAbstractButton *button);
    void OnButtonApplyFixupsPressed();

private:
    void ShowFixupFrame();

    int m_ClickedButton = 0;     // QDialogButtonBox::StandardButton; 0 until a button is clicked
    bool m_FixupsHidden = false; // set by reports without fix-ups
    QLabel *m_Label = nullptr;   // the children below are owned by the dialog
    QListWidget *m_Warnings = nullptr;
    QFrame *m_FixupFrame = nullptr;
    QListWidget *m_Fixups = nullptr;
    QPushButton *m_ApplyButton = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};

// The plug-in a fix-up for a FreeRTOS application loads: the FreeRTOS plug-in of the port the
// open program was built with ("FreeRTOSPlugin_CM3").
QString WarningsDialog_FreeRTOSPluginName();
