#pragma once

#include <QComboBox>
#include <QStringList>

// Set when a CComboBox that has shown its popup closes it; the main window's Escape handling
// clears it and ignores that one Escape, so that the Escape which closed the popup does not
// also act on the main window. GUI thread only.
extern bool ComboPopupClosed;

// A combo box whose closing popup takes the focus back and sets ComboPopupClosed.
class CComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CComboBox(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    // The item texts of any combo box in item order; empty for null.
    static QStringList GetItemTexts(const QComboBox *comboBox);

private:
    bool PopupShown = false;
};
