#pragma once

// The dialog "Semihosting Settings": the four host-file permissions, how semihosting is detected
// (SVC, BKPT, breakpoint), where console input comes from and, in a collapsible advanced box, the
// SVC and BKPT numbers and the semihosting breakpoint address. The settings store is its only
// source and destination; a control the user left as it was loaded leaves its key as it was, so a
// stored value the boxes cannot show exactly (a permission of 2, say) survives OK. One instance
// serves the modal runs and the two silent operations (disabling semihosting after the trap
// prompt, resetting the permissions). GUI thread only.

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QWidget;

class CSemihostSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        DEFAULT_WIDTH = 366,
        DEFAULT_HEIGHT = 476,
        PERMISSION_COUNT = 4,
        MODE_COUNT = 4,
        NUMBER_COUNT = 4,
        PERMISSION_ASK = 0, // combo items of a permission
        PERMISSION_YES = 1,
        PERMISSION_NO = 2,
    };

    // The dialog, made with the parent on first use.
    static CSemihostSettingsDialog *GetInstance(QWidget *parent = nullptr);
    static void DestroyInstance();

    explicit CSemihostSettingsDialog(QWidget *parent = nullptr);
    ~CSemihostSettingsDialog() override;

    // The controls from the store.
    void LoadSettings();
    // The controls into the store; false, storing nothing, when a number field does not read as a
    // number (the field is marked and named in the error line).
    bool StoreSettings();
    // StoreSettings, then the settings text through Project.ConfigSemihosting.
    bool ApplySettings();
    // After "Disable Semihosting" in the trap prompt: no semihosting on SVC, BKPT or breakpoint,
    // applied and written to the project.
    void DisableSemihosting();
    // The four permissions back to "Ask", applied and written to the project.
    void ResetPermissions();

    QComboBox *GetPermissionBox(int index) const { return m_Permissions[index]; }
    QComboBox *GetModeBox(int index) const { return m_Modes[index]; }
    QLineEdit *GetNumberField(int index) const { return m_Numbers[index]; }
    QGroupBox *GetAdvancedBox() const { return m_Advanced; }
    QLabel *GetErrorLabel() const { return m_Error; }
    QPushButton *GetSaveButton() const { return m_Save; }
    QPushButton *GetOkButton() const { return m_Ok; }
    QPushButton *GetCancelButton() const { return m_Cancel; }

    // The number a field's text gives with C-style base detection; false when it is not one.
    static bool ParseNumber(const QString &text, U64 *value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void ShowAdvanced(bool checked);
    void OnAdvancedToggled(bool checked);
    void OnOkClicked();
    void OnSaveClicked();

    QComboBox *m_Permissions[PERMISSION_COUNT] = {};
    QComboBox *m_Modes[MODE_COUNT] = {};
    QLineEdit *m_Numbers[NUMBER_COUNT] = {};
    // What LoadSettings put in each control: unchanged controls leave their keys alone.
    int m_LoadedPermissions[PERMISSION_COUNT] = {};
    int m_LoadedModes[MODE_COUNT] = {};
    QString m_LoadedNumbers[NUMBER_COUNT];
    QGroupBox *m_Advanced = nullptr;
    QWidget *m_AdvancedFrame = nullptr;
    QLabel *m_Error = nullptr;
    QPushButton *m_Save = nullptr;
    QPushButton *m_Ok = nullptr;
    QPushButton *m_Cancel = nullptr;
};
