#pragma once

// A QStringList written as a brace list of UTF-8 literals, for tables of expected texts.

#include <QStringList>

#include <initializer_list>

inline QStringList TextList(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}
