/*
 * Looks a relative document name up in each documentation folder in turn and returns the first
 * regular file that still lies inside its folder once links and dots are resolved.
 */
#include "mainwindow/HelpFiles.h"

#include "foundation/AppEnv.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString docDirOverride; // GUI thread; empty: the installation's folders

} // namespace

QStringList HelpFiles_GetDocDirs()
{
    if (!docDirOverride.isEmpty())
        return {docDirOverride};
    const QString install = App::GetInstallDir();
    if (install.isEmpty())
        return {};
    return {install + QStringLiteral("/../share/doc/telvo"), App::GetDocDir()};
}

void HelpFiles_SetDocDir(const QString &dir)
{
    docDirOverride = dir;
}

QString HelpFiles_Find(const QString &relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return QString();
    for (const QString &dir : HelpFiles_GetDocDirs()) {
        // Both sides of the prefix test below are canonical, so they compare like with like. A
        // folder that does not exist gives an empty root and is passed over.
        const QString root = QFileInfo(dir).canonicalFilePath();
        if (root.isEmpty())
            continue;
        const QFileInfo file(root + QLatin1Char('/') + relativePath);
        const QString canonical = file.canonicalFilePath();
        // A link or ".." that leads out of the folder does not count.
        if (!canonical.isEmpty() && file.isFile() && canonical.startsWith(root + QLatin1Char('/')))
            return canonical;
    }
    return QString();
}
