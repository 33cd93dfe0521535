#pragma once

#include "dialogs/ProbeSettings.h"
#include "gui/DialogBase.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
struct DEVICE_LIST_ENTRY;

// Fills `entries` (room for `capacity`) with the probe library's devices whose core family the
// debugger supports, and, when the device knows its supported cores, whose core is one of them.
// Returns the number filled.
int GetSelectableDevices(DEVICE_LIST_ENTRY *entries, int capacity);

// "Vorta Settings": the connected probe at a glance, and one summary line with an editing dialog
// for each group of connection settings (target device, target interface, host interface). The
// edits collect in a private copy of the probe settings text; OK runs the commands of the groups
// that changed, "Save to Project" also writes every group into the project. GUI thread only.
class CVortaSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    // Initialises the core support for a core id (the main window's service); 0 on success.
    typedef std::function<int(int coreId)> CORE_PLUGIN_INIT;

    explicit CVortaSettingsDialog(QWidget *parent = nullptr,
                                  CORE_PLUGIN_INIT initCorePlugin = CORE_PLUGIN_INIT());

    QString GetSettingsText() const { return m_SettingsText; }
    // For the dialog's own sub-dialogs and tests: the working copy of the settings.
    void SetSettingsText(const QString &text);
    void UpdateSummaries();

    QLineEdit *GetDeviceSummary() const { return m_DeviceSummary; }
    QLineEdit *GetTargetInterfaceSummary() const { return m_TargetIFSummary; }
    QLineEdit *GetHostSummary() const { return m_HostSummary; }

    // The command lines Save to Project writes, device, host and target interface groups in
    // this order; false when a value cannot be written as an argument (`error` tells which).
    bool BuildProjectLines(QStringList *lines, QString *error) const;

public slots:
    void OnButtonSelectDeviceClicked();
    void OnButtonSelectHostInterfaceClicked();
    void OnButtonSelectTargetInterfaceClicked();
    void OnButtonSaveToProjectClicked();
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitControls();
    bool IsConnected() const;
    void Splice(const QString &fragment);

    CORE_PLUGIN_INIT m_InitCorePlugin;
    QString m_SettingsText;  // the working copy the sub-dialogs edit
    QString m_ReferenceText; // as last shown: Cancel goes back to it, OK compares with it
    // The core of the device chosen in this run; -1 until a device is chosen.
    int m_ChosenCoreId = -1;
    bool m_Connected = false;
    QGroupBox *m_ProbeInfo = nullptr;
    QLabel *m_Model = nullptr;
    QLabel *m_SerialNo = nullptr;
    QLabel *m_Version = nullptr;
    QLineEdit *m_DeviceSummary = nullptr;
    QLineEdit *m_TargetIFSummary = nullptr;
    QLineEdit *m_HostSummary = nullptr;
    QToolButton *m_SelectDevice = nullptr;
    QToolButton *m_SelectTargetIF = nullptr;
    QToolButton *m_SelectHostIF = nullptr;
};
