#pragma once

// The horizontal header of the data models' fixed columns: each column's title and the flags the
// filter bar, sorting and totals read (ROLE_COLUMN_FLAGS).

#include "gui/ItemRoles.h"

#include <QCoreApplication>
#include <QVariant>

// The answer for a column in [0, count) and the display or flags role; invalid otherwise (the
// caller asks its base then).
inline QVariant DataModels_ColumnHeader(const char *context, int section, Qt::Orientation orientation,
                                        int role, const char *const *titles, const int *flags, int count)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= count)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QCoreApplication::translate(context, titles[section]);
    if (role == ROLE_COLUMN_FLAGS)
        return flags[section];
    return QVariant();
}
