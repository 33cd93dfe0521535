/*
 * Finds the file on this computer that a requested path denotes, by rewriting the path and then
 * searching folders chosen by the kind of file. Control runs through ResolvePath: it applies
 * substitutes, aliases, macros and environment references, hands the path to one of the Find
 * methods, and passes the outcome to RecordResult for logging or announcing. The Find methods try
 * the path itself or the roots first, then look for the bare file name in a list of folders.
 * m_LibraryLookup and m_Quiet act as hidden parameters of a running lookup, so the methods that
 * set the former save and restore it.
 */
#include "foundation/FileFinder.h"

#include "foundation/AppEnv.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "foundation/VFile.h"

#include <QDir>
#include <QTimer>

namespace {

const int DELAY_INTERVAL_MS = 500;
const int LOG_BUFFER_SIZE = 2048;

// Set sizes at the last time-out, shared by the whole process.
int lastUnresolvedCount = 0;
int lastResolvedCount = 0;

// Kept outside the class instance because the setter is static and may run before GetInstance is
// first called. FindSourceFile tests each pointer before it calls it.
CFileFinder::FILEFINDER_SRC_PATH_QUERY listedPathQuery = nullptr;
CFileFinder::FILEFINDER_SRC_PATH_QUERY programPathQuery = nullptr;

// In the order they are replaced.
const char *const MACROS[] = {"$(DocDir)",       "$(PluginDir)",     "$(ProjectDir)",
                              "$(InstallDir)",   "$(ExecutableDir)", "$(AppDir)",
                              "$(AppBundleDir)", "$(ConfigDir)",     "$(LibraryDir)"};

// The empty result without a program makes FindInRoots skip this folder.
QString ProgramFileDir()
{
    const QString program = App::GetProgramFilePath();
    return program.isEmpty() ? QString() : VFile::GetDirPath(program);
}

QString CleanPath(const QString &path)
{
    return VFile::CleanPath(path);
}

// The extension-less part of a path: the text from the last "." of its file name on is cut.
QString WithoutExtension(const QString &path)
{
    // The dot counts only behind the last separator: "dir/x.svd" gives "dir/x", while "a.b/file"
    // has its dot at 1 and its separator at 3 and stays whole. With neither present both are -1
    // and the path is returned unchanged.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return dot > separator ? path.left(dot) : path;
}

enum LOG_LEVEL
{
    LEVEL_INFO,
    LEVEL_WARNING,
    LEVEL_ERROR,
};

// A format may use one %s or both, since the second text is passed in either case and is empty by
// default.
void Log(LOG_LEVEL level, const char *format, const QString &first, const QString &second = QString())
{
    char text[LOG_BUFFER_SIZE];
    const QByteArray a = first.toUtf8();
    const QByteArray b = second.toUtf8();
    Str_snprintf(text, sizeof text, format, a.constData(), b.constData());
    if (level == LEVEL_ERROR)
        LOG_Error(text);
    else if (level == LEVEL_WARNING)
        LOG_Warning(text);
    else
        LOG_Info(text);
}

bool IsAbsolute(const QString &path)
{
    return !VFile::IsRelativePath(path);
}

} // namespace

CFileFinder *CFileFinder::GetInstance()
{
    static CFileFinder *instance = new CFileFinder;
    return instance;
}

CFileFinder::CFileFinder()
{
    m_DelayTimer = new QTimer(this);
    m_DelayTimer->setSingleShot(true);
    m_DelayTimer->setInterval(DELAY_INTERVAL_MS);
    connect(m_DelayTimer, &QTimer::timeout, this, &CFileFinder::OnDelayTimerTimeout);
    // Hands the expansion to the VFile layer; this happens with the first GetInstance call, as
    // nothing else here registers it.
    VFile::SetPathExpander(&CFileFinder::ExpandPath);
    Reset();
}

void CFileFinder::SetSourcePathQueries(FILEFINDER_SRC_PATH_QUERY listedPath,
                                       FILEFINDER_SRC_PATH_QUERY programPath)
{
    listedPathQuery = listedPath;
    programPathQuery = programPath;
}

// Leaves the registered source path queries and the delay timer alone. m_LibraryLookup is left out
// too, because each lookup restores it itself.
void CFileFinder::Reset()
{
    m_RootPaths.clear();
    m_FileAliases.clear();
    m_PathSubstitutes.clear();
    m_SearchPaths.clear();
    m_ReportedRequests.clear();
    m_ReportedLibraries.clear();
    m_Quiet = false;
    ClearCaches();
}

// The sets only feed the counts and the change signal. ResolvePath never reads them, so clearing
// them does not alter which file is found.
void CFileFinder::ClearCaches()
{
    m_UnresolvedSrcFiles.clear();
    m_ResolvedSrcFiles.clear();
}

// ---- Rules

void CFileFinder::AddRootPath(const QString &rootPath)
{
    // Macros and references are expanded once, here, so a later change of the project folder does
    // not move a root already added.
    QString path = CleanPath(ExpandPath(rootPath));
    // A relative root is placed under the earlier roots or the standard folders, so the order of
    // the calls matters: with "/work" already added, "src" is stored as "/work/src" if that
    // exists. When nothing is found the relative text is stored as it is. A path with a drive
    // letter skips this step.
    if (VFile::GetDriveLetter(path).isEmpty() && VFile::IsRelativePath(path)) {
        const QString found = FindInRoots(path, true);
        if (!found.isEmpty())
            path = found;
    }
    m_RootPaths.append(path);
    ClearCaches();
}

void CFileFinder::AddSearchPath(const QString &searchPath)
{
    // May stay relative: FindInSearchPaths places it under the roots at each lookup, so a search
    // folder can be added before its root.
    m_SearchPaths.append(CleanPath(ExpandPath(searchPath)));
    ClearCaches();
}

void CFileFinder::AddFileAlias(const QString &oldPath, const QString &newPath)
{
    // The key is not cleaned, since GetAliasOriginal gives it back and ApplyFileAliases compares
    // it both raw and cleaned. A second alias for the same old path replaces the first.
    m_FileAliases.insert(ExpandPath(oldPath), CleanPath(ExpandPath(newPath)));
    ClearCaches();
}

void CFileFinder::AddPathSubstitute(const QString &path, const QString &substitute)
{
    // Both sides get the same separators, because ApplyPathSubstitutes normalizes the path before
    // it looks for the key.
    m_PathSubstitutes.insert(VFile::NormalizeSeparators(ExpandPath(path)),
                             VFile::NormalizeSeparators(ExpandPath(substitute)));
    ClearCaches();
}

// ---- Macros and environment references

QString CFileFinder::GetMacroValue(const QString &macro)
{
    if (macro == QLatin1String("$(DocDir)"))
        return App::GetDocDir();
    if (macro == QLatin1String("$(ConfigDir)"))
        return App::GetConfigDir();
    if (macro == QLatin1String("$(LibraryDir)"))
        return App::GetLibraryDir();
    if (macro == QLatin1String("$(PluginDir)"))
        return App::GetPluginDir();
    if (macro == QLatin1String("$(ExecutableDir)") || macro == QLatin1String("$(InstallDir)"))
        return App::GetInstallDir();
    if (macro == QLatin1String("$(AppBundleDir)"))
        return App::GetAppBundleDir();
    // The folder of the open program file, not of this application; empty when there is none.
    if (macro == QLatin1String("$(AppDir)"))
        return ProgramFileDir();
    if (macro == QLatin1String("$(ProjectDir)"))
        return App::GetProjectDir();
    return QString();
}

QString CFileFinder::ExpandMacros(const QString &path)
{
    if (!path.contains(QLatin1Char('$')))
        return path;
    QString result = path;
    // Each macro works on the result of the ones before it, so a value that holds a macro later in
    // MACROS is expanded as well, but one that holds an earlier macro is not. An empty value
    // simply removes the macro.
    for (const char *macro : MACROS) {
        const QString name = QLatin1String(macro);
        if (result.contains(name, Qt::CaseInsensitive))
            result.replace(name, GetMacroValue(name), Qt::CaseInsensitive);
    }
    return result;
}

QString CFileFinder::ExpandPath(const QString &path)
{
    const QString withMacros = ExpandMacros(path);
    // References are found in the text after the macros and replaced in the result,
    // so a value that itself looks like a reference is not expanded again.
    QString result = withMacros;
    int position = 0;
    for (;;) {
        const QString reference = App::FindEnvReference(withMacros, &position);
        if (reference.isEmpty())
            break;
        // A reference whose value is empty stays in the result as written, and the search moves on
        // behind its start.
        const QString value = App::GetEnvVar(reference);
        if (!value.isEmpty())
            result.replace(reference, value, Qt::CaseSensitive);
        else
            ++position;
    }
    return result;
}

QString CFileFinder::CollapsePath(const QString &path, const QString &macro)
{
    const QString folder = CleanPath(GetMacroValue(macro));
    if (folder.isEmpty())
        return path;
    // An unchanged text means that the path does not lie in the folder. If "/p/src/a.c" is
    // stripped of "/p" to "src/a.c", the result for "$(ProjectDir)" is "$(ProjectDir)/src/a.c".
    const QString rest = VFile::StripDirPrefix(path, folder);
    return rest != path ? macro + QLatin1Char('/') + rest : path;
}

QString CFileFinder::GetAliasOriginal(const QString &path) const
{
    // A linear search, as the map is keyed by the old path; it runs in key order, so of several
    // old paths with one new path the smallest key wins. The stored values are cleaned but the
    // argument is compared as given, so callers need to pass a cleaned path.
    for (auto it = m_FileAliases.cbegin(); it != m_FileAliases.cend(); ++it) {
        if (it.value().compare(path, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return path;
}

// ---- Resolution

bool CFileFinder::IsFile(const QString &path) const
{
    if (path.isEmpty() || (m_LibraryLookup && !IsAbsolute(path)))
        return false;
    return VFile::FileExists(path);
}

QString CFileFinder::ApplyPathSubstitutes(const QString &path) const
{
    if (m_PathSubstitutes.isEmpty() || !VFile::IsSourceFile(path))
        return path;
    QString text = VFile::NormalizeSeparators(path);
    bool applied = false;
    for (auto it = m_PathSubstitutes.cbegin(); it != m_PathSubstitutes.cend(); ++it) {
        // An empty key is contained in every text, and replacing it would insert the value around
        // each character.
        if (it.key().isEmpty() || !text.contains(it.key(), Qt::CaseInsensitive))
            continue;
        // Replaces the key anywhere in the path, not just at its start, and later keys see the
        // result of earlier ones. With key "c:/build" and value "/home/src", "C:/build/a.c"
        // becomes "/home/src/a.c".
        text.replace(it.key(), it.value(), Qt::CaseInsensitive);
        applied = true;
    }
    // Without a hit the caller gets the path with its own separators, not the normalized copy.
    return applied ? text : path;
}

QString CFileFinder::ApplyFileAliases(const QString &path) const
{
    if (m_FileAliases.isEmpty())
        return path;
    const QString cleanPath = CleanPath(path);
    // The whole path has to match, and the first hit in key order ends the search; its new path is
    // not looked up as an alias again.
    for (auto it = m_FileAliases.cbegin(); it != m_FileAliases.cend(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0 ||
            CleanPath(it.key()).compare(cleanPath, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return path;
}

QString CFileFinder::ResolvePath(const QString &request, bool reportMissing)
{
    const bool wasLibraryLookup = m_LibraryLookup;
    // Combined with the old value, since ResolveLibraryPath may ask for a name without a library
    // extension, which IsLibraryFile would not recognise.
    m_LibraryLookup = wasLibraryLookup || VFile::IsLibraryFile(request);
    // A request that already is a file leaves here, so it is neither logged nor announced nor
    // counted among the resolved source files.
    if (request.isEmpty() || IsFile(request)) {
        m_LibraryLookup = wasLibraryLookup;
        return request;
    }
    m_Quiet = false;

    // Substitutes come first, so the alias keys are compared with the substituted path.
    QString path = ApplyFileAliases(ApplyPathSubstitutes(request));
    path = ExpandPath(path);
    const QString cleaned = CleanPath(path);

    QString result;
    // The first fitting kind decides, so an "xml" file is searched as a peripheral description. A
    // name that fits no kind goes to FindSourceFile, such as a library "plugin" without extension,
    // which ResolveWithRetry asks for again as "plugin.so".
    if (IsFile(cleaned))
        result = cleaned;
    else if (VFile::MatchesFilter(cleaned, QLatin1String(VFile::FILTER_SVD_FILES)))
        result = FindSvdFile(cleaned);
    else if (VFile::MatchesFilter(cleaned, QLatin1String(VFile::FILTER_LIBRARY_FILES)))
        result = FindLibraryFile(cleaned);
    else if (VFile::MatchesFilter(cleaned, QStringLiteral("*.js")))
        result = FindScriptFile(cleaned);
    else if (VFile::IsProgramFile(cleaned) ||
             VFile::MatchesFilter(cleaned, QLatin1String(VFile::FILTER_PROJECT_FILES)))
        result = FindProgramFile(cleaned);
    else if (VFile::MatchesFilter(cleaned, QLatin1String(VFile::FILTER_DOCUMENT_FILES)))
        result = FindDocumentFile(cleaned);
    else
        result = FindSourceFile(cleaned);

    RecordResult(request, result, reportMissing);
    m_Quiet = false;
    // Restored only after RecordResult, whose IsFile test still depends on the flag.
    m_LibraryLookup = wasLibraryLookup;
    return result.isEmpty() ? request : result;
}

QString CFileFinder::ResolveWithRetry(const QString &path, const QString &extension)
{
    if (path.isEmpty() || IsFile(path))
        return path;
    QString result = ResolvePath(path, false);
    // The extension is exchanged rather than appended: "tool.dll" is retried as "tool.so". This
    // relies on ResolvePath giving back the request when its search finds nothing.
    if (!IsFile(result))
        result = ResolvePath(WithoutExtension(result) + QLatin1Char('.') + extension, true);
    return result;
}

QString CFileFinder::ResolveLibraryPath(const QString &path)
{
    const bool wasLibraryLookup = m_LibraryLookup;
    m_LibraryLookup = true;
    const QString result = ResolveWithRetry(path, VFile::GetLibraryExtension());
    // Tested while m_LibraryLookup is still set, so a relative result is not logged as a resolved
    // library. The set holds the results, which limits the message to one per file until Reset.
    if (IsFile(result) && !m_ReportedLibraries.contains(result)) {
        m_ReportedLibraries.insert(result);
        Log(LEVEL_INFO, "Native library \"%s\" resolved to \"%s\"", path, result);
    }
    m_LibraryLookup = wasLibraryLookup;
    return result;
}

QString CFileFinder::ResolveScriptPath(const QString &path)
{
    return ResolveWithRetry(path, VFile::GetScriptExtension());
}

// ---- Searches by kind

QString CFileFinder::FindByKind(const QString &path, const QStringList &folders, bool matchByListing)
{
    QString found = path;
    if (VFile::IsRelativePath(path)) {
        found = FindInRoots(path, false);
        if (found.isEmpty())
            found = path;
    }
    // FindInRoots also accepts folders, hence this test. On failure the directory part is dropped:
    // a missing "/old/x.bin" is searched as "x.bin" in each folder.
    if (IsFile(found))
        return found;
    return FindInSearchPaths(VFile::GetFileName(path), folders, matchByListing);
}

QString CFileFinder::FindSvdFile(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // Both extensions are tried whichever was asked for, ".svd" first, so a missing "cpu.xml" can
    // resolve to "cpu.svd".
    const QString stem = WithoutExtension(path);
    QString found = FindConfigFile(stem + QStringLiteral(".svd"));
    if (found.isEmpty())
        found = FindConfigFile(stem + QStringLiteral(".xml"));
    return found;
}

QString CFileFinder::FindProgramFile(const QString &path)
{
    return FindByKind(path, m_SearchPaths, false);
}

QString CFileFinder::FindDocumentFile(const QString &path)
{
    return FindByKind(path,
                      m_SearchPaths + QStringList{GetMacroValue(QStringLiteral("$(DocDir)")),
                                                  App::GetAppBundleDir() + QStringLiteral("/Doc")},
                      false);
}

QString CFileFinder::FindConfigFile(const QString &path)
{
    // The subfolder names are appended directly, so the folder has to end with a separator; the
    // same holds for the plug-in folder below. These folders are searched before those of the
    // project, the reverse of FindDocumentFile.
    const QString config = GetMacroValue(QStringLiteral("$(ConfigDir)"));
    return FindByKind(
        path,
        QStringList{config, config + QStringLiteral("CPU"), config + QStringLiteral("Peripherals")} +
            m_SearchPaths,
        false);
}

QString CFileFinder::FindLibraryFile(const QString &path)
{
    const QString plugins = GetMacroValue(QStringLiteral("$(PluginDir)"));
    const bool wasLibraryLookup = m_LibraryLookup;
    // Set here as well, because an alias can turn a request without a library extension into a
    // library path, for which ResolvePath left the flag clear.
    m_LibraryLookup = true;
    const QString found =
        FindByKind(path,
                   QStringList{plugins, plugins + QStringLiteral("OS"),
                               plugins + QStringLiteral("Disassembly"), plugins + QStringLiteral("Core")} +
                       m_SearchPaths,
                   true);
    m_LibraryLookup = wasLibraryLookup;
    return found;
}

QString CFileFinder::FindScriptFile(const QString &path)
{
    const QString plugins = GetMacroValue(QStringLiteral("$(PluginDir)"));
    return FindByKind(
        path,
        QStringList{plugins, plugins + QStringLiteral("OS"), plugins + QStringLiteral("Disassembly")} +
            m_SearchPaths,
        true);
}

QString CFileFinder::FindSourceFile(const QString &path)
{
    QString found;
    if (VFile::IsRelativePath(path)) {
        // Only a bare name is put to the queries: the source-file list is asked before the roots,
        // the debug information after them. A listed path that is not a file skips the roots and
        // leads straight to the search folders.
        const bool bareName = VFile::IsBareFileName(path);
        if (bareName && listedPathQuery)
            found = listedPathQuery(path);
        if (found.isEmpty())
            found = FindInRoots(path, false);
        if (found.isEmpty() && bareName && programPathQuery)
            found = programPathQuery(path);
        if (found.isEmpty())
            found = path;
    }
    if (IsFile(found))
        return found;
    return FindInSearchPaths(VFile::GetFileName(path), m_SearchPaths, false);
}

QString CFileFinder::FindInRoots(const QString &relativePath, bool currentDirAllowed)
{
    // Tests for existence of any kind, since AddRootPath and FindInSearchPaths look for folders
    // through this method. The join adds a slash only if neither side brings one.
    auto findInDir = [&relativePath](const QString &folder) -> QString {
        if (folder.isEmpty())
            return QString();
        const bool joined = folder.endsWith(QLatin1Char('/')) || relativePath.startsWith(QLatin1Char('/'));
        const QString candidate = joined ? folder + relativePath : folder + QLatin1Char('/') + relativePath;
        return VFile::PathExists(candidate) ? QDir::cleanPath(candidate) : QString();
    };
    for (const QString &root : m_RootPaths) {
        const QString found = findInDir(root);
        if (!found.isEmpty())
            return found;
    }
    QString found = findInDir(App::GetProjectDir());
    if (!found.isEmpty()) {
        // A hit in the project folder is the expected case, so RecordResult does not log it. This
        // also covers a relative search folder that is placed under the project folder.
        m_Quiet = true;
        return found;
    }
    found = findInDir(App::GetInstallDir());
    if (found.isEmpty())
        found = findInDir(ProgramFileDir());
    if (found.isEmpty() && currentDirAllowed && !m_LibraryLookup)
        found = findInDir(App::GetCurrentDir());
    return found;
}

QString CFileFinder::FindInSearchPaths(const QString &name, const QStringList &folders, bool matchByListing)
{
    for (QString folder : folders) {
        if (folder.isEmpty())
            continue;
        if (VFile::IsRelativePath(folder)) {
            // A relative folder that no root places contributes nothing: taking
            // it as it stands would search the current working folder.
            folder = FindInRoots(folder, true);
            if (folder.isEmpty())
                continue;
        }
        // The listing finds a name whatever its letter case and returns the spelling on disk, so
        // "Core.so" can find "core.so" on a case-sensitive file system. The other branch leaves
        // letter case to the file system.
        if (matchByListing) {
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                               QDir::Name | QDir::IgnoreCase);
            for (const QString &entry : entries) {
                if (entry.compare(name, Qt::CaseInsensitive) == 0)
                    return CleanPath(folder + QLatin1Char('/') + entry);
            }
        } else {
            const QString candidate = CleanPath(folder + QLatin1Char('/') + name);
            if (IsFile(candidate))
                return candidate;
        }
    }
    return QString();
}

// ---- Results

void CFileFinder::RecordResult(const QString &request, const QString &result, bool reportMissing)
{
    const bool found = IsFile(result);
    // Source files are counted and announced instead of logged. Resolved ones are counted by
    // result, so two requests for one file count once; missing ones are counted by request and
    // stay until ClearCaches.
    if (VFile::IsSourceFile(request)) {
        if (found) {
            m_ResolvedSrcFiles.insert(result);
            emit SrcFilePathResolved(request, result);
        } else {
            m_UnresolvedSrcFiles.insert(request);
        }
        // Each source file restarts the single-shot timer, so a burst of lookups ends in one
        // time-out after the last of them.
        m_DelayTimer->start();
        return;
    }
    const bool reported = m_ReportedRequests.contains(request);
    if (!found) {
        if (!reported && reportMissing)
            Log(LEVEL_ERROR, "File not found: %s", request);
        m_ReportedRequests.insert(request, true);
        return;
    }
    if (result == request || m_Quiet || reported)
        return;
    // A bare name or a path that only needed its macros expanded is information. A file found
    // elsewhere than its path said, such as "/old/a.bin" at "/work/a.bin", is a warning, since it
    // may be a different file.
    if (VFile::IsBareFileName(request))
        Log(LEVEL_INFO, "File name resolved: \"%s\" was found at \"%s\"", request, result);
    else if (ExpandMacros(request).compare(result, Qt::CaseInsensitive) == 0)
        Log(LEVEL_INFO, "File path resolved: \"%s\" was found at \"%s\"", request, result);
    else
        Log(LEVEL_WARNING, "File path resolved: \"%s\" was found at \"%s\"", request, result);
    m_ReportedRequests.insert(request, true);
}

void CFileFinder::OnDelayTimerTimeout()
{
    // The sizes are read before the signal: if a slot resolves more files, the stored counts
    // remain the earlier ones and the next time-out notices the difference.
    const int unresolved = m_UnresolvedSrcFiles.size();
    const int resolved = m_ResolvedSrcFiles.size();
    if (unresolved != lastUnresolvedCount || resolved != lastResolvedCount)
        emit SrcFileResStatsChanged();
    lastUnresolvedCount = unresolved;
    lastResolvedCount = resolved;
}
