#pragma once

// The hex editor's small dialog for a fill, a load or a save: a file (or a fill value), a start
// address, an end address and a size, in hexadecimal. Start, end and size follow each other as
// the user types. The last file loaded and saved and the last range come back at the next use,
// through the editor's host settings service or the platform store. One dialog per use, run
// modally by the command that created it. GUI thread only.

#include "views/memory/HexEditorHost.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CMemDialog : public QDialog
{
    Q_OBJECT

public:
    enum MemDialogMode : int
    {
        MEMDLG_LOAD = 0,
        MEMDLG_SAVE = 1,
        MEMDLG_FILL = 2,
    };

    // addrBytes: the editor's address width (address fields show twice as many digits); host
    // may be null (no settings service then: the platform store is used).
    CMemDialog(QWidget *parent, const HEX_EDITOR_HOST_API *host, int addrBytes);
    ~CMemDialog() override;

    static const QStringList &SettingsKeys();

    void SetMode(int mode);
    int GetMode() const { return m_Mode; }
    void SetStartAddress(U64 address);
    void SetSize(U64 size);
    void SetGenericValue(const QString &text);
    QString GetGenericValue() const { return m_GenericValue; }
    // The fields read as hexadecimal; 0 when they do not read as a number.
    U64 GetStartAddress() const;
    U64 GetSize() const;

    QLineEdit *ValueEdit() const { return m_EditValue; }
    QLineEdit *StartEdit() const { return m_EditStart; }
    QLineEdit *EndEdit() const { return m_EditEnd; }
    QLineEdit *SizeEdit() const { return m_EditSize; }
    QPushButton *OkButton() const;
    QString GetLastSavePath() const { return m_LastSavePath; }
    QString GetLastLoadPath() const { return m_LastLoadPath; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void OnButtonLoadSaveClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxGenericValTextChanged(const QString &text);
    void OnEditboxStartAddrTextChanged(const QString &text);
    void OnEditboxEndAddrTextChanged(const QString &text);
    void OnEditboxNumBytesTextChanged(const QString &text);

private:
    QString AddressText(U64 value) const;
    // The end field after the start or the size changed.
    void UpdateEnd(bool sizeEdited);
    void UpdateControls();
    void LoadDialogSettings();
    void SaveDialogSettings();

    int m_Mode = MEMDLG_LOAD;
    HEX_EDITOR_HOST_API m_Host;
    int m_AddrBytes = 4;
    U64 m_MaxAddress = 0xFFFFFFFFu;
    QString m_GenericValue;
    QString m_LastSavePath; // setting "DefaultDirSave"
    QString m_LastLoadPath; // setting "DefaultDirOpen"
    QLabel *m_LabelValue = nullptr;
    QLineEdit *m_EditValue = nullptr;
    QToolButton *m_ButtonSelectFile = nullptr;
    QLineEdit *m_EditStart = nullptr;
    QLineEdit *m_EditEnd = nullptr;
    QLineEdit *m_EditSize = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};
