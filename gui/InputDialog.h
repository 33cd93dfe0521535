#pragma once

// The one small dialog through which the program asks for a single value: a line, a
// character, several lines, an unsigned number, a choice from a list or a range of two
// numbers. A caller creates it, sets it up, calls one Get operation and deletes it.
// CInput remembers which kind of input device the user touched last; IsTextEditKey tells
// whether a key would change text. GUI thread only.

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QList>
#include <QObject>
#include <QString>

#include <utility>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CInputDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        VALUE_KIND_TEXT = 0,
        VALUE_KIND_UNSIGNED = 1,
    };
    // GetUInt's answer when the dialog was not accepted.
    static constexpr I64 NO_UINT = static_cast<I64>(0x8000000000000001ull);

    explicit CInputDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void SetTitle(const QString &text);
    void SetGroupTitle(const QString &text);
    void SetInfoText(const QString &text);
    void SetCheckBoxText(const QString &text);
    void SetMaxChars(int maxChars);
    void SetOkButtonText(const QString &text);
    void SetRange(double first, double second);

    QString GetText();
    ushort GetChar();
    QString GetMultiLineText();
    I64 GetUInt();
    QString GetComboText();
    std::pair<double, double> GetRange();

    void AdjustSize();
    void EqualizeButtonWidths();
    QPoint GetShowPosition() const;
    QSize sizeHint() const override;

    // The form's widgets, for callers that preset them.
    QFrame *frameOuter = nullptr;
    QGroupBox *groupBox = nullptr;
    QLabel *label = nullptr;
    QFrame *frame = nullptr;
    QLineEdit *lineEdit = nullptr;
    QFrame *frameMinMax = nullptr;
    QLineEdit *lineEditMin = nullptr;
    QLabel *labelMax = nullptr;
    QLineEdit *lineEditMax = nullptr;
    QComboBox *comboBox = nullptr;
    QFrame *frameTextEdit = nullptr;
    QPlainTextEdit *textEdit = nullptr;
    QCheckBox *checkBox = nullptr;
    QFrame *frameButtons = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

signals:
    void TextValueChanged(QString Text);

public slots:
    void OnTextValueChanged();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool RunAccepted();
    void ShowOnly(QWidget *shown);

    int MaxChars = 0;
    int ValueKind = VALUE_KIND_TEXT;
};

// Parses an unsigned 32-bit number with C-style prefixes ("0x" hex, leading "0" octal).
bool InputDialog_ParseUInt(const QString &text, U32 *value);

class CInput : public QObject
{
    Q_OBJECT

public:
    enum : int
    {
        INPUT_NONE = 0,
        INPUT_WHEEL = 1,
        INPUT_KEY = 2,
        INPUT_MOUSE = 3,
    };

    static CInput *GetInstance();
    bool eventFilter(QObject *object, QEvent *event) override;

    int LastInputKind = INPUT_NONE;

private:
    CInput() = default;
};

bool IsTextEditKey(QKeyEvent *event);
QList<int> GetTextEditKeys();
