#pragma once

#include "device/DeviceEventListener.h"
#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QStringList>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;
struct CORE_SCRIPT_FUNC_PARAS;

// "New Project Wizard": four pages on which the user describes a new debug project (target device
// with its register descriptions, target and host interface, program file, initial PC and stack
// pointer, probe script and log file). Finish looks the device up in the probe library's database
// on the device thread and then hands the project's OnProjectLoad command lines and the start-up
// record to the owner through Finished; the wizard writes no file and runs no command itself.
// Most fields are remembered between runs (AppData/ProjectWizard). GUI thread only.
class CProjectWizard : public CDialog, public CDeviceEventListener
{
    Q_OBJECT

public:
    // Initialises the core support for a core id (the main window's service); 0 on success.
    typedef std::function<int(int coreId)> CORE_PLUGIN_INIT;

    enum PAGES : int
    {
        PAGE_TARGET_SETTINGS = 0,
        PAGE_CONNECTION_SETTINGS = 1,
        PAGE_PROGRAM_FILE = 2,
        PAGE_ADDITIONAL_SETTINGS = 3,
        PAGE_COUNT = 4,
    };
    enum HOST_INTERFACES : int
    {
        HOST_IF_USB = 1,
        HOST_IF_IP = 2,
    };

    explicit CProjectWizard(QWidget *parent = nullptr, CORE_PLUGIN_INIT initCorePlugin = CORE_PLUGIN_INIT());
    ~CProjectWizard() override;

    // The device the project sets: the database's name, kept apart from the box's display text
    // (which may add " (Big Endian)").
    QString GetDeviceName() const { return m_DeviceName; }
    // What choosing a device in the selection dialog does; `coreId` -1: not known.
    void SetDevice(const QString &name, bool bigEndian, int coreId);
    // The lines Finish hands over, in their order; false with the reason when a value cannot be
    // written as a command argument.
    bool BuildProjectCommands(QStringList *lines, QString *error) const;
    void FillCoreScriptParams(CORE_SCRIPT_FUNC_PARAS *params) const;
    // Whether a Finish waits for its device lookup.
    bool IsFinishPending() const { return m_LookupPending; }

    QStackedWidget *GetPages() const { return m_Pages; }
    QPushButton *GetNextButton() const { return m_Next; }
    QPushButton *GetBackButton() const { return m_Back; }

signals:
    // `pParas` points to a CORE_SCRIPT_FUNC_PARAS that lives only while the signal is delivered:
    // connect directly.
    void Finished(void *pParas, QStringList ProjectCmds);

public slots:
    void ValidatePageTargetSettings();
    void UpdateEmulatorList();
    void UpdateEmulatorList_IP();
    void UpdateEmulatorList_USB();
    void OnCurrentPageChanged(int newPage);
    void OnButtonSelectDevicePressed();
    void OnButtonSelectProgramFilePressed();
    void OnButtonSelectCpuSvdFilePressed();
    void OnButtonSelectPeripheralsPressed();
    void OnButtonSelectVortaScriptFilePressed();
    void OnButtonSelectVortaLogFilePressed();
    void OnRadioButtonRegInitStateChanged();
    void OnComboBoxHostInterfaceItemChanged();
    void OnButtonNextPressed();
    void OnButtonBackPressed();
    void OnButtonFinishPressed();
    void OnButtonCancelPressed();
    void OnEditBoxHostOptionTextChanged(const QString &text);
    void OnTableWidgetIPCellChanged(int row, int column);
    void OnTableWidgetUSBCellChanged(int row, int column);

protected:
    void showEvent(QShowEvent *event) override;
    void OnDeviceJobProcessed(DEVICE_JOB *job) override;
    void OnDeviceGetDeviceInfoDone(const char *deviceName, U32 coreId) override;
    void OnDeviceGetDeviceInfoFailed(const char *deviceName) override;

private:
    void InitControls();
    QWidget *InitTargetPage();
    QWidget *InitConnectionPage();
    QWidget *InitProgramPage();
    QWidget *InitAdditionalPage();
    void ConnectSignals();
    void LoadSettings();
    void SaveSettings() const;
    void FillCpuSvdFiles();
    void AddCpuSvdFile(const QString &path);
    void SelectCpuSvdFile(const QString &path);
    int GetHostInterface() const;
    // The finish step: the lines and the record handed over, once.
    void Finish();

    CORE_PLUGIN_INIT m_InitCorePlugin;
    QString m_DeviceName;
    // A device chosen in this run: its core support is set up at Finish, never before, so that
    // a cancelled wizard leaves the core support as it was.
    bool m_DeviceChosen = false;
    // The serial number of the one device lookup a Finish waits for, while m_LookupPending.
    // Lookups of other senders, and a second Finish, are ignored.
    U64 m_PendingLookup = 0;
    bool m_LookupPending = false;
    bool m_Finished = false;

    QLabel *m_Title = nullptr;
    QLabel *m_SubTitle = nullptr;
    QStackedWidget *m_Pages = nullptr;
    QPushButton *m_Back = nullptr;
    QPushButton *m_Next = nullptr;
    QPushButton *m_Cancel = nullptr;
    QLineEdit *m_Device = nullptr;
    QComboBox *m_CpuSvd = nullptr;
    QLineEdit *m_Peripherals = nullptr;
    QComboBox *m_TargetIF = nullptr;
    QComboBox *m_Speed = nullptr;
    QComboBox *m_HostIF = nullptr;
    QLabel *m_HostOptionLabel = nullptr;
    QLineEdit *m_HostOption = nullptr;
    QWidget *m_FrameUSB = nullptr;
    QWidget *m_FrameIP = nullptr;
    QTableWidget *m_USBTable = nullptr;
    QTableWidget *m_IPTable = nullptr;
    QLineEdit *m_ProgramFile = nullptr;
    QButtonGroup *m_PcGroup = nullptr;
    QButtonGroup *m_SpGroup = nullptr;
    QLineEdit *m_PcReadFrom = nullptr;
    QLineEdit *m_PcLocation = nullptr;
    QLineEdit *m_SpReadFrom = nullptr;
    QLineEdit *m_SpLocation = nullptr;
    QLineEdit *m_ScriptFile = nullptr;
    QLineEdit *m_LogFile = nullptr;
};
