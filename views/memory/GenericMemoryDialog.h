#pragma once

// Asks for a memory range with one more value: a file to load or save, a fill value or a region
// name. Start, end and size keep each other consistent as the user types; all three are
// hexadecimal. The last load and save paths survive in the settings store. GUI thread only.

#include "gui/DialogBase.h"

#include "foundation/Types.h"

class QDialogButtonBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QToolButton;

class CGenericMemoryDialog : public CDialog
{
    Q_OBJECT

public:
    enum MODES : int
    {
        MODE_LOAD = 0,
        MODE_SAVE = 1,
        MODE_FILL = 2,
        MODE_ADD_REGION = 3,
    };

    explicit CGenericMemoryDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGenericMemoryDialog() override;

    void SetMode(int mode);
    int GetMode() const { return m_Mode; }
    QString GetGenericValue() const { return m_GenericValue; }
    void SetGenericValue(const QString &text);
    // The field as a number; 0 when it does not hold one.
    U64 GetStartAddress() const;
    U64 GetSize() const;
    bool AreFieldsValid() const;
    void ResetStartAddress();
    // Lower-case digits, as the caller's own number (computed fields are upper case).
    void SetSize(U64 size);
    void UpdateUi();
    QString GetDefaultDirOpen() const { return m_DefaultDirOpen; }
    QString GetDefaultDirSave() const { return m_DefaultDirSave; }

    QLineEdit *GenericValueEdit() const { return m_EditGenVal; }
    QLineEdit *StartEdit() const { return m_EditAddress; }
    QLineEdit *EndEdit() const { return m_EditEndAddr; }
    QLineEdit *SizeEdit() const { return m_EditSize; }
    QPushButton *OkButton() const;

private slots:
    void OnButtonAcceptClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxGenericValTextChanged(const QString &text);
    void OnEditboxStartAddrTextChanged(const QString &text);
    void OnEditboxEndAddrTextChanged(const QString &text);
    void OnEditboxNumBytesTextChanged(const QString &text);

private:
    bool FileExists(const QString &path) const;
    void RecomputeEndFromSize();

    int m_Mode = MODE_LOAD;
    QString m_GenericValue;
    QString m_DefaultDirSave; // last file saved to
    QString m_DefaultDirOpen; // last file loaded from
    QLabel *m_LabelFile = nullptr;
    QLineEdit *m_EditGenVal = nullptr;
    QToolButton *m_ButtonSelectFile = nullptr;
    QLineEdit *m_EditAddress = nullptr;
    QLineEdit *m_EditEndAddr = nullptr;
    QLineEdit *m_EditSize = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};
