#pragma once

// The data-breakpoint dialog: sets a new data breakpoint or edits one. The location is an
// expression with an address or an address and mask given by hand (64 bits each), then the
// access kind and width and an optional value to match. Its inputs are kept in the settings
// store (AppData/DataBreakpointDialog) after OK and Cancel alike; a loaded record (an edit)
// shows its own mask, value and value mask. OK is enabled only while the form describes a data
// breakpoint. GUI thread only.

#include "gui/DialogBase.h"
#include "views/breakpoints/WatchpointRecord.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CWatchpointDialog : public CDialog
{
    Q_OBJECT

public:
    enum WP_DIALOG_MODES : int
    {
        WP_DIALOG_SET = 0,
        WP_DIALOG_EDIT = 1,
    };
    enum : int
    {
        LABEL_EXTRA_WIDTH = 25,
    };

    explicit CWatchpointDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWatchpointDialog() override;

    // Runs the dialog modally with the main window as parent on `record` (loaded when it stands
    // for a location) and on OK runs the command of the mode and of the location's form:
    // Break.SetOnData, Break.SetOnSymbol, Break.EditOnData or Break.EditOnSymbol. True on OK.
    static bool Run(const CWatchpoint &record, int mode);
    // Runs the dialog modally; on OK the record goes to *result and whether the location was
    // given by hand to *manual. True on OK.
    static bool Exec(QWidget *parent, const CWatchpoint &record, int mode, CWatchpoint *result, bool *manual);
    // The command and its arguments that carry out an accepted form.
    static QString CommandName(int mode, bool manual);
    static QStringList CommandArgs(const CWatchpoint &record, bool manual);

    void SetMode(int mode);
    int GetMode() const { return m_Mode; }
    void LoadWatchpoint(const CWatchpoint &record);
    // The record the form describes; the default record (not a data breakpoint) when none.
    CWatchpoint GetWatchpoint() const;
    bool IsManual() const;
    // 0 with the byte size and address of the expression's symbol when it has an address; -1.
    int EvalExpression(U64 *byteSize, U64 *address) const;

    // ---- The form, for tests and screenshots
    QRadioButton *GetExpressionButton() const { return m_RadioExpression; }
    QRadioButton *GetManualButton() const { return m_RadioManual; }
    QComboBox *GetExpressionBox() const { return m_ComboExpression; }
    QLineEdit *GetAddressEdit() const { return m_EditAddress; }
    QComboBox *GetAddressMaskBox() const { return m_ComboAddrMask; }
    QComboBox *GetAccessTypeBox() const { return m_ComboAccessType; }
    QComboBox *GetAccessSizeBox() const { return m_ComboAccessSize; }
    QCheckBox *GetIgnoreValueBox() const { return m_CheckIgnoreValue; }
    QLineEdit *GetValueEdit() const { return m_EditValue; }
    QComboBox *GetValueMaskBox() const { return m_ComboValueMask; }
    QFrame *GetExpressionRow() const { return m_FrameExpression; }
    QFrame *GetAddressRow() const { return m_FrameAddress; }
    QFrame *GetValueRow() const { return m_FrameValue; }
    QGroupBox *GetLocationGroup() const { return m_GroupLocation; }
    QDialogButtonBox *GetButtonBox() const { return m_Buttons; }

public slots:
    void OnRadioGroupSelectionChanged();
    void OnCheckboxIgnoreValueClicked();
    void OnComboBoxExpressionTextChanged();
    void OnInputFieldTextChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillSymbolNames();
    void RestoreSettings();
    void StoreSettings();
    void UpdateForm();

    QGroupBox *m_GroupLocation = nullptr;
    QButtonGroup *m_ButtonGroup = nullptr;
    QRadioButton *m_RadioExpression = nullptr;
    QRadioButton *m_RadioManual = nullptr;
    QFrame *m_FrameExpression = nullptr;
    QComboBox *m_ComboExpression = nullptr;
    QFrame *m_FrameAddress = nullptr;
    QLineEdit *m_EditAddress = nullptr;
    QComboBox *m_ComboAddrMask = nullptr;
    QComboBox *m_ComboAccessType = nullptr;
    QComboBox *m_ComboAccessSize = nullptr;
    QCheckBox *m_CheckIgnoreValue = nullptr;
    QFrame *m_FrameValue = nullptr;
    QLineEdit *m_EditValue = nullptr;
    QComboBox *m_ComboValueMask = nullptr;
    QDialogButtonBox *m_Buttons = nullptr;
    int m_Mode = WP_DIALOG_SET;
};
