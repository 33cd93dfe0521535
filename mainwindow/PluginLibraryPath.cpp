/*
 * Turns a library name into candidate paths and picks the first existing file whose canonical path
 * lies in a permitted folder. The search builds folders, then names per folder, and tests each hit
 * against the plug-in folders and the trusted project root. Both the folders and the trust come in
 * through the places record, so the search itself reads no global state for them.
 */
#include "mainwindow/PluginLibraryPath.h"

#include "commands/script/RestrictedMode.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char *kWindowsLibrarySuffix = ".dll";
constexpr const char *kLibraryPrefix = "lib";

// The canonical form of an existing folder; empty otherwise.
QString CanonicalDir(const QString &dir)
{
    const QFileInfo info(dir);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

bool IsInsideAny(const QString &canonicalFile, const QStringList &dirs)
{
    // Roots are made canonical as well, because the file already is: a root reached through a link
    // would otherwise not match. Folders that do not exist are skipped.
    for (const QString &dir : dirs) {
        const QString root = CanonicalDir(dir);
        if (!root.isEmpty() && RestrictedMode_IsInside(canonicalFile, root))
            return true;
    }
    return false;
}

} // namespace

QStringList PluginLibrary_CandidateNames(const QString &fileName)
{
    // With "so" as the extension, "Foo.dll" gives "libFoo.so" then "Foo.so", "libFoo.dll" gives
    // just "libFoo.so", and "Foo.so" is returned unchanged.
    const QString suffix = QLatin1Char('.') + VFile::GetLibraryExtension();
    const QString prefix = QLatin1String(kLibraryPrefix);
    QString base = fileName;
    if (base.endsWith(QLatin1String(kWindowsLibrarySuffix), Qt::CaseInsensitive))
        base.chop(int(qstrlen(kWindowsLibrarySuffix)));
    else if (base.endsWith(suffix))
        return {fileName};
    QStringList names;
    if (!base.startsWith(prefix))
        names.append(prefix + base + suffix);
    names.append(base + suffix);
    return names;
}

PLUGIN_LIBRARY_RESULTS PluginLibrary_Locate(const QString &path, const PLUGIN_LIBRARY_PLACES &places,
                                            QString *found)
{
    const QString expanded = CFileFinder::ExpandPath(path.trimmed());
    const QFileInfo given(expanded);
    QStringList folders;
    if (given.isAbsolute())
        folders.append(given.absolutePath());
    else {
        // A relative name keeps its own sub-folders below each place it is looked up in.
        const QString subDir = QFileInfo(expanded).path();
        // The project folder comes first, so its copy wins over one in a plug-in folder when the
        // project is trusted. "sub/Foo" below "/p" is looked up in "/p/sub".
        QStringList bases;
        if (!places.ProjectDir.isEmpty())
            bases.append(places.ProjectDir);
        bases.append(places.PluginDirs);
        for (const QString &base : bases)
            folders.append(subDir == QLatin1String(".") ? base : base + QLatin1Char('/') + subDir);
    }
    const QStringList names = PluginLibrary_CandidateNames(given.fileName());
    // Left empty without trust, which turns off the project check below. The project folder is
    // still searched, so a file there is reported as not allowed rather than not found.
    const QString projectRoot = places.ProjectTrusted ? CanonicalDir(places.ProjectDir) : QString();
    QString firstTried;
    QString refused; // the first file found in a place it may not load from
    for (const QString &folder : folders) {
        for (const QString &name : names) {
            const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + name);
            if (firstTried.isEmpty())
                firstTried = candidate;
            const QFileInfo info(candidate);
            if (!info.isFile())
                continue;
            // A link is judged by its target: one inside a plug-in folder that points elsewhere
            // does not pass on its location alone.
            const QString canonical = info.canonicalFilePath();
            if (IsInsideAny(canonical, places.PluginDirs) ||
                (!projectRoot.isEmpty() && RestrictedMode_IsInside(canonical, projectRoot))) {
                *found = canonical;
                return PLUGIN_LIBRARY_OK;
            }
            // The search goes on after a refusal, as a later folder may hold a permitted copy.
            if (refused.isEmpty())
                refused = canonical;
        }
    }
    if (!refused.isEmpty()) {
        *found = refused;
        return PLUGIN_LIBRARY_NOT_ALLOWED;
    }
    *found = firstTried.isEmpty() ? expanded : firstTried;
    return PLUGIN_LIBRARY_NOT_FOUND;
}

PLUGIN_LIBRARY_PLACES PluginLibrary_CurrentPlaces()
{
    PLUGIN_LIBRARY_PLACES places;
    places.PluginDirs = CorePlugin_GetPluginDirs();
    const QString installPlugins = App::GetPluginDir();
    if (!installPlugins.isEmpty() && !places.PluginDirs.contains(installPlugins))
        places.PluginDirs.append(installPlugins);
    places.ProjectDir = RestrictedMode_GetProjectDir();
    places.ProjectTrusted = RestrictedMode_IsTrusted();
    return places;
}
