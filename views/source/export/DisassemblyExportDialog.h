#pragma once

// The disassembly export dialog: format (CSV table or assembly code), entity (whole program,
// one function, an address range), trailing-NOP removal and output file. Shown by the
// disassembly window's Export action, whose OK runs Export.Disassembly with the dialog's
// values; created hidden by that command's road, loaded with SetExportSettings, it runs the
// export itself (ExportCSV, ExportAsm) and announces the written file with FileExported.
// GUI thread only.

#include "gui/DialogBase.h"
#include "views/source/DisasmExport.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;

class CDisassemblyExportDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        VALIDATE_INTERVAL_MS = 100,
        WIDTH_IN_DIGITS = 55,
        FUNCTION_HANDLE_ROLE = Qt::UserRole + 1,
    };

    explicit CDisassemblyExportDialog(QWidget *parent);
    // Stores the format as "OutputFormat" when the dialog was accepted.
    ~CDisassemblyExportDialog() override;

    DASM_EXPORT_SETTINGS GetExportSettings() const;
    // The entity is worked out from EntityText (DasmExport_ResolveEntity).
    void SetExportSettings(const DASM_EXPORT_SETTINGS &settings);
    QString GetOutputFilePath() const;
    // The default output path of the checked format (project folder, else home).
    QString GetDefaultOutputPath() const;
    // Whether OK may be pressed now.
    bool IsInputValid() const;

    // The two export runs; false, reported, when no complete file was written.
    bool ExportCSV();
    bool ExportAsm();

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void OnExportEntityChanged();
    void OnButtonSelectFileClicked();
    void OnRadioButtonFormatChanged();
    void OnValidateTimerTimeout();

private:
    void BuildForm();
    void FillFunctions();
    void Validate();
    void AdjustHeightKeepingWidth();
    // The entity controls that the checked format allows.
    void UpdateFormatControls();
    bool FinishExport(bool written, const QString &fileName);

    QTimer *m_ValidateTimer = nullptr;
    // Missing folders are made for a path the user typed or chose, not for one a script gave.
    bool m_MakeFolders = true;
    QRadioButton *radioButtonCSV = nullptr;
    QRadioButton *radioButtonText = nullptr;
    QGroupBox *groupBoxEntity = nullptr;
    QRadioButton *radioButtonAllFunctions = nullptr;
    QRadioButton *radioButtonFunction = nullptr;
    QRadioButton *radioButtonAddrRange = nullptr;
    QGroupBox *groupBoxSetting = nullptr;
    QFrame *frameComboBox = nullptr;
    QComboBox *comboBoxFunction = nullptr;
    QFrame *frameEditBoxes = nullptr;
    QLineEdit *editBoxStartAddr = nullptr;
    QLineEdit *editBoxEndAddr = nullptr;
    QCheckBox *checkBoxFilterTrailingNOPs = nullptr;
    QFrame *frameFile = nullptr;
    QLineEdit *editBoxFile = nullptr;
    QToolButton *buttonSelectFile = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
