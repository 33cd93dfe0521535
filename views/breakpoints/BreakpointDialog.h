#pragma once

// The "Breakpoint Properties" dialog: one code breakpoint's condition and how it triggers,
// enabled or not, the permitted implementation, skip count, task filter and extra actions.
// It edits a copy of the record and gives back the same record with the shown fields changed:
// what it does not show (the actual implementation, a hidden or mixed state, a Flash or RAM
// implementation, the hit count, the source text) is kept. On OK it remembers its inputs in the
// settings store (AppData/BreakpointDialog). GUI thread only.

#include "gui/DialogBase.h"
#include "views/breakpoints/BreakpointRecord.h"

class CBreakpointBook;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;

class CBreakpointDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        DIALOG_WIDTH = 300,
        RELAYOUT_DELAY_MS = 100, // after the Extra Actions box was clicked
        RECENT_EXPRESSIONS_MAX = 20,
    };

    explicit CBreakpointDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Runs the dialog modally on `record`; the edited record goes to *edited on OK. True on OK.
    static bool Exec(QWidget *parent, const CBreakpoint &record, CBreakpoint *edited);

    void LoadBreakpoint(const CBreakpoint &record);
    CBreakpoint GetBreakpoint() const;

    void accept() override;

    // ---- The form, for the breakpoint window's tests and the screenshots
    QGroupBox *GetLocationGroup() const { return m_GroupLocation; }
    QCheckBox *GetEnabledBox() const { return m_CheckEnabled; }
    QComboBox *GetTypeBox() const { return m_ComboType; }
    QLineEdit *GetSkipCountEdit() const { return m_EditSkipCount; }
    QCheckBox *GetReloadBox() const { return m_CheckReload; }
    QComboBox *GetTaskBox() const { return m_ComboTask; }
    QComboBox *GetConditionBox() const { return m_ComboCondition; }
    QRadioButton *GetTriggerOnChangeButton() const { return m_RadioOnChange; }
    QGroupBox *GetExtraActionsGroup() const { return m_GroupExtras; }
    QLineEdit *GetPopupEdit() const { return m_EditPopup; }
    QLineEdit *GetConsoleEdit() const { return m_EditConsole; }
    QLineEdit *GetScriptEdit() const { return m_EditScript; }
    QDialogButtonBox *GetButtonBox() const { return m_Buttons; }

public slots:
    void OnCheckBoxExtraActionsStateChanged();
    void OnCheckBoxEnabledStateChanged();
    void OnSizeUpdateTimerTimeout();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillTaskList();
    void FillTypeList();
    // The collapsed (flat, rows hidden, one line high) or expanded look of the extras group.
    void ApplyExtraActionsLook();
    void StoreSettings();

    QGroupBox *m_GroupLocation = nullptr;
    QLabel *m_LabelLocation = nullptr;
    QCheckBox *m_CheckEnabled = nullptr;
    QComboBox *m_ComboType = nullptr;
    QLineEdit *m_EditSkipCount = nullptr;
    QCheckBox *m_CheckReload = nullptr;
    QComboBox *m_ComboTask = nullptr;
    QComboBox *m_ComboCondition = nullptr;
    QRadioButton *m_RadioWhenTrue = nullptr;
    QRadioButton *m_RadioOnChange = nullptr;
    QGroupBox *m_GroupExtras = nullptr;
    QFrame *m_RowPopup = nullptr;
    QFrame *m_RowConsole = nullptr;
    QFrame *m_RowScript = nullptr;
    QLineEdit *m_EditPopup = nullptr;
    QLineEdit *m_EditConsole = nullptr;
    QLineEdit *m_EditScript = nullptr;
    QDialogButtonBox *m_Buttons = nullptr;
    QTimer *m_SizeTimer = nullptr; // single shot; owned by the dialog

    CBreakpoint m_Record; // the record being edited, as it was loaded
};
