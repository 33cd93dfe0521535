#pragma once

#include <QString>
#include <QStringList>

// The rules of the File menu's two recent-file lists (projects and program files), most
// recent first. Pure list operations; the main window owns the lists and their submenus.

enum : int
{
    RECENT_PROJECTS_LIMIT = 4,  // a use never makes the project list longer than this
    RECENT_PROGRAMS_LIMIT = 10, // nor the program list longer than this
};

// Records a use of `newPath` (`oldPath` empty) or a rename of `oldPath` to `newPath`: an entry
// equal to `oldPath` becomes `newPath`; otherwise a new path is put first, dropping the last
// entry when the list already holds `limit` entries. Either way `newPath` then stands once,
// at the top. An empty `newPath` leaves the list as it is.
QStringList RecentFiles_Add(const QStringList &list, const QString &oldPath, const QString &newPath,
                            int limit);

// The usable entries, in order: project files (extension "vorproj", any case) that exist as
// a virtual file or a regular file.
QStringList RecentFiles_UsableProjects(const QStringList &list);
// The usable entries, in order: program files of a known kind that exist as a virtual file
// or a regular file.
QStringList RecentFiles_UsablePrograms(const QStringList &list);
