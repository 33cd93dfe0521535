/*
 * Computes updated recent-file lists without changing the list passed in. One function puts a path
 * at the top, or renames an entry and moves it there; the other two keep, in order, the entries of
 * the right kind that exist as a virtual or regular file.
 */
#include "mainwindow/RecentFileLists.h"

#include "foundation/FileKinds.h"
#include "foundation/VFile.h"
#include "foundation/VirtualFiles.h"

#include <QFileInfo>

namespace {

bool IsVirtualOrRegularFile(const QString &path)
{
    return VirtualFiles_Contains(path) || QFileInfo(path).isFile();
}

} // namespace

QStringList RecentFiles_Add(const QStringList &list, const QString &oldPath, const QString &newPath,
                            int limit)
{
    if (newPath.isEmpty())
        return list;
    QStringList result = list;
    // A rename replaces whole entries only: a longer path that merely contains the old one
    // names another file and keeps its name.
    if (!oldPath.isEmpty() && result.contains(oldPath)) {
        for (QString &entry : result) {
            if (entry == oldPath)
                entry = newPath;
        }
    } else if (!result.contains(newPath)) {
        // Only a path new to the list needs room: with limit 3, adding d to a, b, c drops c and
        // gives d, a, b.
        if (result.size() >= limit)
            result.removeLast();
    }
    // A rename can leave newPath in the list twice, so all copies go first.
    result.removeAll(newPath);
    result.prepend(newPath);
    return result;
}

QStringList RecentFiles_UsableProjects(const QStringList &list)
{
    QStringList usable;
    for (const QString &entry : list) {
        if (VFile::MatchesFilter(entry, QStringLiteral("*.vorproj")) && IsVirtualOrRegularFile(entry))
            usable.append(entry);
    }
    return usable;
}

QStringList RecentFiles_UsablePrograms(const QStringList &list)
{
    QStringList usable;
    for (const QString &entry : list) {
        if (VFile::IsProgramFile(entry) && IsVirtualOrRegularFile(entry))
            usable.append(entry);
    }
    return usable;
}
