#include "gui/ComboBox.h"

bool ComboPopupClosed = false;

CComboBox::CComboBox(QWidget *parent) : QComboBox(parent) {}

void CComboBox::showPopup()
{
    PopupShown = true;
    QComboBox::showPopup();
}

void CComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Only a popup that this box opened marks the next Escape; the mark is taken back with
    // the popup, so a later closing without a popup of its own does not swallow a key.
    if (PopupShown) {
        PopupShown = false;
        setFocus();
        ComboPopupClosed = true;
    }
}

QStringList CComboBox::GetItemTexts(const QComboBox *comboBox)
{
    QStringList texts;
    if (!comboBox)
        return texts;
    for (int i = 0; i < comboBox->count(); ++i)
        texts.append(comboBox->itemText(i));
    return texts;
}
