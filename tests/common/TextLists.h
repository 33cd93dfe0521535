#pragma once

// A QStringList written as a brace list of UTF-8 literals, for tables of expected texts, and the
// lines of a text file to compare with one.

#include <QFile>
#include <QStringList>

#include <initializer_list>

inline QStringList TextList(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The lines of a UTF-8 text file, without the empty piece after its final line break; none when
// the file cannot be read.
inline QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
