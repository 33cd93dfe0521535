#pragma once

#include "gui/DialogBase.h"
#include "gui/SortFilter.h"

class QDialogButtonBox;
class QLineEdit;
class QStackedWidget;

// "Set Filter": edits one column's filter term, as a substring for text columns or as a
// minimum and a maximum for numeric ones (C-notation integers, hexadecimal digits for a
// radix-16 column, doubles for a floating column). OK stays disabled while a bound does not
// read. GUI thread only.
class CFilterHeaderDialog : public CDialog
{
    Q_OBJECT

public:
    enum PAGES : int
    {
        PAGE_MIN_MAX = 0,
        PAGE_FILTER_TEXT = 1,
    };
    enum : int
    {
        FORM_WIDTH = 197,
        FORM_HEIGHT = 102,
        HEX_RADIX = 16,
        GENERAL_DIGITS = 6,
    };

    explicit CFilterHeaderDialog(QWidget *parent = nullptr);

    void SetTerm(const FILTER_TERM &term);
    FILTER_TERM GetTerm() const;
    bool IsInputValid() const;

    QStackedWidget *GetPages() const { return m_Pages; }
    QLineEdit *GetMinEdit() const { return m_Min; }
    QLineEdit *GetMaxEdit() const { return m_Max; }
    QLineEdit *GetTextEdit() const { return m_Text; }
    QDialogButtonBox *GetButtons() const { return m_Buttons; }

public slots:
    void OnEditBoxTextChanged();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool ParseBound(const QString &text, bool upper, double *value) const;
    QString FormatBound(double value, bool upper) const;

    FILTER_TERM m_Term;
    QStackedWidget *m_Pages = nullptr;
    QLineEdit *m_Min = nullptr;
    QLineEdit *m_Max = nullptr;
    QLineEdit *m_Text = nullptr;
    QDialogButtonBox *m_Buttons = nullptr;
};
