/*
 * Formats the value in two passes: the widget's locale groups the digits, then that locale's
 * separator is swapped for the user's choice.
 */
#include "gui/SpinBox.h"

#include "foundation/NumberFormat.h"

#include <QLocale>

CSpinBox::CSpinBox(QWidget *parent) : QSpinBox(parent) {}

QString CSpinBox::textFromValue(int value) const
{
    QLocale groupingLocale = locale();
    groupingLocale.setNumberOptions(groupingLocale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = groupingLocale.toString(value);
    // The locale's own group separator ("," for English) gives way to the user's choice.
    const QString localeSeparator = groupingLocale.groupSeparator();
    // Replacing an empty string would insert the separator around each character.
    if (localeSeparator.isEmpty())
        return text;
    const QChar separator = Util::GetBlockSeparator(Util::UTIL_SEPARATOR_DEC);
    text.replace(localeSeparator, separator.isNull() ? QString() : QString(separator));
    return text;
}
