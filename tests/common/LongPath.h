#pragma once

// A file path of an exact length below a folder, made of folder names of 200 characters (each
// within the file system's name limit), for tests of paths longer than a fixed buffer. The
// folders are created; the file is not.

#include <QDir>
#include <QString>

inline QString LongPath_Make(const QString &base, int length, const QString &suffix)
{
    QString folder = base;
    while (folder.size() < length - 148)
        folder += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    if (!QDir().mkpath(folder))
        return QString();
    const QString start = folder + QStringLiteral("/");
    return start + QString(length - int(start.size()) - int(suffix.size()), QLatin1Char('f')) + suffix;
}
