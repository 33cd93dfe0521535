/*
 * Decides whether a project folder counts as trusted by comparing canonical paths with the
 * remembered list in the settings store and with the examples folders that come with the program.
 * Each operation reads the list from the store again and keeps no copy, so an added or removed
 * folder takes effect at the next check.
 */
#include "commands/script/TrustedFolders.h"

#include "commands/script/RestrictedMode.h"
#include "foundation/AppEnv.h"
#include "foundation/Registry.h"

#include <QFileInfo>

namespace {

// Answers an empty string for a missing path or a plain file, which TrustedFolders_Add turns into
// a refusal.
QString CanonicalFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

} // namespace

QStringList TrustedFolders_List()
{
    return CRegistry().GetValue(QLatin1String(kTrustedFoldersKey)).toStringList();
}

bool TrustedFolders_Add(const QString &folder)
{
    const QString canonical = CanonicalFolder(folder);
    if (canonical.isEmpty())
        return false;
    QStringList folders = TrustedFolders_List();
    // A folder reached through a link has the same canonical path, so it is stored once; adding it
    // again succeeds without a write.
    if (!folders.contains(canonical)) {
        folders.append(canonical);
        CRegistry().SetValue(QLatin1String(kTrustedFoldersKey), folders);
    }
    return true;
}

void TrustedFolders_Remove(const QString &folder)
{
    QStringList folders = TrustedFolders_List();
    const QString canonical = CanonicalFolder(folder);
    // The text as given is removed too: a folder deleted from the disk has no canonical path any
    // more and could not be forgotten otherwise.
    folders.removeAll(folder);
    if (!canonical.isEmpty())
        folders.removeAll(canonical);
    CRegistry().SetValue(QLatin1String(kTrustedFoldersKey), folders);
}

QStringList TrustedFolders_BuiltIn()
{
    const QString install = App::GetInstallDir();
    if (install.isEmpty())
        return {};
    QStringList candidates;
#ifdef TELVO_BUILD_BINARY_DIR
    // The build tree's examples, only for the executables of that build tree.
    if (RestrictedMode_IsInside(install, CanonicalFolder(QStringLiteral(TELVO_BUILD_BINARY_DIR))))
        candidates.append(QStringLiteral(TELVO_BUILD_EXAMPLES_DIR));
#endif
    // The install's layout: <prefix>/bin/telvo beside <prefix>/share/telvo/examples.
    if (QFileInfo(install).fileName() == QLatin1String("bin"))
        candidates.append(install + QLatin1String("/../share/telvo/examples"));
    QStringList folders;
    for (const QString &candidate : candidates) {
        const QString canonical = CanonicalFolder(candidate);
        if (!canonical.isEmpty() && !folders.contains(canonical))
            folders.append(canonical);
    }
    return folders;
}

bool TrustedFolders_IsTrustedPath(const QString &canonicalPath)
{
    if (canonicalPath.isEmpty())
        return false;
    // Stored entries are canonicalised again: an administrator may have written a path with
    // a link or a trailing "/".
    for (const QString &trusted : TrustedFolders_List() + TrustedFolders_BuiltIn()) {
        // A stored folder that no longer exists gives an empty root and is passed over.
        const QString root = CanonicalFolder(trusted);
        if (!root.isEmpty() && RestrictedMode_IsInside(canonicalPath, root))
            return true;
    }
    return false;
}

bool TrustedFolders_IsTrusted(const QString &folder)
{
    return TrustedFolders_IsTrustedPath(CanonicalFolder(folder));
}
