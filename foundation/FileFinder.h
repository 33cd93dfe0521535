#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;

// Turns the paths the program meets (project files and commands, source paths of
// the debug information, plug-in libraries, scripts, peripheral descriptions,
// documents) into paths of files on this computer. A project adds root and
// search folders and rewrites paths of another computer with file aliases and
// path substitutes; paths may hold folder macros such as "$(ProjectDir)" and
// environment references. Each resolution is logged once; found source files are
// announced so that windows can react.
//
// A singleton on the GUI thread, created on first use and never destroyed.
//
// Native libraries are code: they are never looked up in the current working
// folder, a relative library path never counts as found, and a library path
// that resolves is logged. Callers load only an absolute result.
class CFileFinder : public QObject
{
    Q_OBJECT

public:
    static CFileFinder *GetInstance();

    // Forgets every rule and reported request and clears the caches (the project closed).
    void Reset();
    // Empties the sets of resolved and unresolved source files.
    void ClearCaches();

    void AddRootPath(const QString &rootPath);
    void AddSearchPath(const QString &searchPath);
    void AddFileAlias(const QString &oldPath, const QString &newPath);
    void AddPathSubstitute(const QString &path, const QString &substitute);

    // Folder macros (any letter case), then environment references.
    static QString ExpandPath(const QString &path);
    // The folder macros alone, every occurrence of each, ignoring case.
    static QString ExpandMacros(const QString &path);
    // The folder a macro ("$(ProjectDir)", exact case) stands for; empty otherwise.
    static QString GetMacroValue(const QString &macro);
    // The path with a leading folder equal to the macro's folder written as the macro.
    static QString CollapsePath(const QString &path, const QString &macro);

    // The file on this computer the path denotes; the path itself when none is found.
    QString ResolvePath(const QString &path, bool reportMissing);
    // ResolvePath, retried with the platform library extension; see the class note.
    QString ResolveLibraryPath(const QString &path);
    // ResolvePath, retried with the extension "js".
    QString ResolveScriptPath(const QString &path);
    // The first alias key whose new path equals the path ignoring case; else the path.
    QString GetAliasOriginal(const QString &path) const;

    int GetResolvedSrcFileCount() const { return m_ResolvedSrcFiles.size(); }
    int GetUnresolvedSrcFileCount() const { return m_UnresolvedSrcFiles.size(); }

    // What the program model knows of a source file given by its bare name: the
    // path the source-file list remembers for it, or the path in the debug
    // information. The layers that own them register these; null: nothing known.
    typedef QString (*FILEFINDER_SRC_PATH_QUERY)(const QString &fileName);
    static void SetSourcePathQueries(FILEFINDER_SRC_PATH_QUERY listedPath,
                                     FILEFINDER_SRC_PATH_QUERY programPath);

signals:
    void SrcFilePathResolved(QString OrigPath, QString ResolvedPath);
    void SrcFileResStatsChanged();

public slots:
    void OnDelayTimerTimeout();

private:
    CFileFinder();

    QString ApplyPathSubstitutes(const QString &path) const;
    QString ApplyFileAliases(const QString &path) const;
    // Exists as a file for the running lookup: a relative path never does for a library.
    bool IsFile(const QString &path) const;

    QString FindSvdFile(const QString &path);
    QString FindProgramFile(const QString &path);
    QString FindDocumentFile(const QString &path);
    QString FindConfigFile(const QString &path);
    QString FindLibraryFile(const QString &path);
    QString FindScriptFile(const QString &path);
    QString FindSourceFile(const QString &path);
    QString FindByKind(const QString &path, const QStringList &folders, bool matchByListing);
    QString FindInRoots(const QString &relativePath, bool currentDirAllowed);
    QString FindInSearchPaths(const QString &name, const QStringList &folders, bool matchByListing);
    void RecordResult(const QString &request, const QString &result, bool reportMissing);
    QString ResolveWithRetry(const QString &path, const QString &extension);

    QMap<QString, QString> m_FileAliases;
    QMap<QString, QString> m_PathSubstitutes;
    QMap<QString, bool> m_ReportedRequests;
    QSet<QString> m_ReportedLibraries;
    QStringList m_SearchPaths;
    QStringList m_RootPaths;
    bool m_Quiet = false;
    // Set while a native library is looked up: no current folder, no relative result.
    bool m_LibraryLookup = false;
    QSet<QString> m_UnresolvedSrcFiles;
    QSet<QString> m_ResolvedSrcFiles;
    QTimer *m_DelayTimer = nullptr;
};
