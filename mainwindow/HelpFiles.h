#pragma once

#include <QString>
#include <QStringList>

// Where the Help commands find their documents: only in the documentation folders of the
// installation (or of the build tree, which has the same layout), never through the
// project's search paths or aliases, so that no project decides what Help opens.

// The user guide and the release notes, relative to a documentation folder.
inline constexpr char HELP_USER_GUIDE_FILE[] = "user-guide/index.html";
inline constexpr char HELP_RELEASE_NOTES_FILE[] = "ReleaseTelvo.html";

// The documentation folders, in the order they are searched: <install>/../share/doc/telvo
// (an installed tree and the build tree) and <install>/Doc. Replaced by the one folder
// given to HelpFiles_SetDocDir.
QStringList HelpFiles_GetDocDirs();
// Tests: search only `dir`; an empty text puts the installation's folders back. GUI thread.
void HelpFiles_SetDocDir(const QString &dir);
// The canonical path of the first existing regular file of that relative name inside a
// documentation folder; empty when there is none or the name leads outside its folder.
QString HelpFiles_Find(const QString &relativePath);
