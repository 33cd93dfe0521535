#pragma once

#include <QGroupBox>
#include <QList>

class QColor;
class QComboBox;
class QFont;
class QFrame;
class QLineEdit;
class QToolButton;

// The group boxes through which the preferences dialog changes the named colours and fonts:
// a combo box of table entries (changed ones marked bold), a preview of the chosen entry, a
// button that opens the platform colour or font dialog and a reset button. Every change is
// applied at once, also as the saved value, and run as the command "Edit.Color" or
// "Edit.Font". GUI thread only.
class CColorBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CColorBox(QWidget *parent = nullptr);

    // Fills the combo box with the entries, sorted by display name.
    void SetColorIDs(const QList<int> &ids);
    // The entry of the current item; -1 when none.
    int GetCurrentID() const;
    // Sets the entry's colour (in use and saved), refreshes and runs "Edit.Color".
    void ApplyColor(int id, const QColor &color);

public slots:
    void OnCurrentColorChanged();
    void OnButtonSelectColorClicked();
    void OnButtonResetColorClicked();

private:
    void MarkChangedColors();
    void FixHeight();

    QFrame *frameOuter = nullptr;
    QComboBox *comboBoxColor = nullptr;
    QFrame *frameColorChooser = nullptr;
    QLineEdit *editBoxColor = nullptr;
    QToolButton *buttonSelectColor = nullptr;
    QToolButton *buttonResetColor = nullptr;
};

class CFontBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CFontBox(QWidget *parent = nullptr);

    // Fills the combo box with the entries in the order given.
    void SetFontIDs(const QList<int> &ids);
    int GetCurrentID() const;
    // Sets the entry's font (in use and saved), refreshes and runs "Edit.Font".
    void ApplyFont(int id, const QFont &font);

public slots:
    void OnCurrentFontChanged();
    void OnButtonSelectFontClicked();
    void OnButtonResetFontClicked();

private:
    void MarkChangedFonts();
    void FixHeight();

    QFrame *frameOuter = nullptr;
    QComboBox *comboBoxFont = nullptr;
    QFrame *frameFontChooser = nullptr;
    QLineEdit *editBoxFont = nullptr;
    QToolButton *buttonSelectFont = nullptr;
    QToolButton *buttonResetFont = nullptr;
};
