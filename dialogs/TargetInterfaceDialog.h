#pragma once

#include "foundation/Types.h"
#include "gui/DialogBase.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// "Target Interface Settings": the target interface, its speed and the scan-chain position. It
// reads and returns the TargetInterface element of the probe settings text. GUI thread only.
class CTargetInterfaceDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CTargetInterfaceDialog(QWidget *parent = nullptr);

    // Sets the dialog from a whole probe settings document. An interface or a speed that the
    // lists do not offer is added to its list, so that OK writes it back unchanged.
    void Configure(const QString &settingsText);
    // The TargetInterface element of the current choice.
    QString GetConfigStr() const;
    void UpdateControls();

    int Accepted = 0;
    bool TargetConnected = false;

    QComboBox *GetInterfaceBox() const { return m_TargetIF; }
    QComboBox *GetSpeedBox() const { return m_Speed; }
    QComboBox *GetPositionBox() const { return m_DRPre; }
    QLineEdit *GetIRPreEdit() const { return m_IRPre; }
    QGroupBox *GetScanChainGroup() const { return m_MultipleTargets; }
    QRadioButton *GetSpeedButton(int which) const;

    enum SPEED_MODES : int
    {
        SPEED_AUTO,
        SPEED_ADAPTIVE,
        SPEED_MANUAL,
    };

public slots:
    void OnComboBoxDRPreItemChanged();
    void OnTextBoxIRPreEdited();
    void OnRadioButtonSpeedClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitControls();
    void ConnectSignals();
    void FillSpeedList();
    U32 GetSelectedSpeed() const;
    U32 GetSelectedTargetIF() const;

    QComboBox *m_TargetIF = nullptr;
    QComboBox *m_Speed = nullptr;
    QComboBox *m_DRPre = nullptr;
    QLineEdit *m_IRPre = nullptr;
    QGroupBox *m_TargetIFGroup = nullptr;
    QGroupBox *m_MultipleTargets = nullptr;
    QButtonGroup *m_SpeedButtons = nullptr;
};
