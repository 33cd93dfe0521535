#pragma once

// The rows of a plug-in window's current table as the tests compare them: one text per row,
// its cells joined by "|".

#include "script/plugins/PluginWindow.h"

#include <QStringList>

inline QStringList PluginTableRows(const CPluginWindow &window)
{
    QStringList rows;
    for (int row = 0; row < window.GetRowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < window.GetColumnCount(); ++column)
            cells << window.GetCellText(row, column);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}
