#pragma once

#include "foundation/CommandLine.h"
#include "foundation/Types.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QTimer;
class QWidget;

// The parameters the core plug-in hands to the generator's template-body service; opaque here.
struct CORE_SCRIPT_FUNC_PARAS;

// The open project: drives the project-script host (which holds the script and the project
// path) and keeps what belongs to the project but not to its script: the program file and its
// time stamp, the core plug-in path, the SVD files, the diagnostics recorded while the project
// loads and the messages already reported for it. Opening is always deferred through a 10-ms
// timer, so that a project is never reloaded from inside a running script function.
//
// One per process, created on first use; GUI thread only (no lock).
class CProject : public QObject
{
    Q_OBJECT

public:
    static CProject *GetInstance();

    enum : int
    {
        OPEN_DELAY_MS = 10,
    };

    // Queues `path` and starts the open timer (the caller has closed the current project and
    // stopped its script); emits AboutToOpen.
    void QueueOpen(const QString &path);
    // Loads the project file at `path`; called by the open timer.
    void Open(const QString &path);
    void Close();
    // Writes the project to `path`, which becomes the project path; false when the write
    // failed (reported, the old file left as it was).
    bool Save(const QString &path);
    // The path chosen in the "Save Project As..." dialog; null when cancelled.
    QString ShowSaveAsDialog();
    // Generates and compiles a project script from command lines: the compile's result.
    int CreateFromCmds(const CORE_SCRIPT_FUNC_PARAS *params, const QStringList &cmdLines);

    QString GetFilePath() const;
    QString GetDir() const;
    // The user file of a project path: its suffix replaced by "vorproj.user"; empty without one.
    static QString GetUserFilePath(const QString &projectPath);
    // The probe settings file of a project path: its suffix replaced by "vorta", in the same
    // folder; empty without one.
    static QString GetProbeSettingsFilePathOf(const QString &projectPath);
    // The probe settings file of the current project when it exists; else empty.
    static QString GetProbeSettingsFilePath();

    void SetProgramFile(const QString &path);
    QString GetProgramFilePath() const { return m_ProgramFilePath; }
    QDateTime GetProgramFileTime() const { return m_ProgramFileTime; }
    QString GetCorePluginPath() const { return m_CorePluginPath; }
    void SetCorePluginPath(const QString &path) { m_CorePluginPath = path; }

    void AddSvdFile(const QString &path);
    void ClearSvdFiles();
    // Replaces the list without telling the register windows: the caller reloads them once the
    // list is complete (a core change swaps one file and reloads once, not once per file).
    void SetSvdFiles(const QStringList &paths) { m_SvdFiles = paths; }
    QStringList GetSvdFiles() const { return m_SvdFiles; }

    bool HasCommandInOnProjectLoad(const QString &text) const;
    int CallOnError(const QVariantList &arguments, I64 *result);
    bool ReportScriptError();

    bool IsValid() const { return m_Valid; }
    bool IsModified() const { return m_Modified; }
    bool IsCreatedFromCmdLine() const { return m_CreatedFromCmdLine; }
    void SetCreatedFromCmdLine() { m_CreatedFromCmdLine = true; }
    // Diagnostics recorded while the project loads (message id and its argument text).
    void AddPendingDiagnostic(int msgId, const QString &text);
    QList<int> GetPendingDiagnosticIds() const { return m_PendingDiagIds; }
    QStringList GetPendingDiagnosticTexts() const { return m_PendingDiagTexts; }
    int GetOpenRequestCount() const { return int(m_OpenRequests.size()); }

    // ---- Diagnostics (ProjectDiagnostics.cpp)

    // Every finding about the loaded project, as pairs of a message id and its argument text, in
    // the order they are looked for; returns their number. Recomputed on each call.
    int GetDiagnostics(QList<int> &ids, QStringList &texts) const;
    bool HasDiagnostics() const;
    // Logs each finding not yet logged for this project (compared without case); the number logged.
    int ReportDiagnostics();
    // The sequence after a project was made: DIAGNOSTICS_NONE, DIAGNOSTICS_GO_ON or
    // DIAGNOSTICS_STOP (the user chose to stop in the dialog).
    enum DIAGNOSTICS_OUTCOME : int
    {
        DIAGNOSTICS_STOP = -1,
        DIAGNOSTICS_NONE = 0,
        DIAGNOSTICS_GO_ON = 1,
    };
    int CheckDiagnostics(bool dialogsAllowed, QWidget *dialogParent);
    // Lists the findings in the warnings dialog and carries out its button: Edit Project File,
    // Reload Project, Cancel (a new project) or Continue. The dialog's result (CDialog::RESULT_*).
    static int ShowDiagnosticsDialog(QWidget *parent);
    // The names of commands given more than once in OnProjectLoad (code only, each name once).
    QStringList GetDuplicateCmds() const;
    // The last project-script error text, when there is one.
    QStringList GetScriptErrors() const;

    // What the diagnostics ask of the layers above; a null query answers "no".
    struct PROJECT_DIAGNOSTIC_QUERIES
    {
        bool (*IsOSPluginLoaded)() = nullptr; // an OS-awareness plug-in or script is loaded
        bool (*HasCpuRegisters)() = nullptr;  // the first register window shows CPU registers
    };
    static void SetDiagnosticQueries(const PROJECT_DIAGNOSTIC_QUERIES &queries);

    // ---- Command lines and save-to-project services (ProjectCmdLines.cpp)

    // The settings as command lines: target, SVD files and program file, or the program file
    // alone. `ok` (may be null) is false when a value could not be written as an argument.
    QStringList BuildCmdLines(bool programFileOnly, bool *ok = nullptr) const;
    // The command lines of the command-line arguments, a blank line behind them; empty when no
    // argument names a project setting. False (list untouched) when a required argument is
    // missing or a value cannot be written as an argument.
    bool CreateCmdsFromCmdLine(const CMDLINE_OPTIONS &options, QStringList &cmdLines,
                               bool requireTarget) const;
    bool SaveProbeSettings(const QStringList &cmdLines);
    bool SaveTraceSettings(const QStringList &cmdLines);
    bool SaveMemoryMapSettings(const QStringList &cmdLines);
    bool SaveSystemSettings();
    bool SaveSysVar(int sysVarId, U64 value);
    // The semihosting settings text as the project's one Project.ConfigSemihosting line (replaced or
    // inserted); an empty text removes the line. False when the text cannot be written as an
    // argument or the file could not be patched (the file is left as it was).
    bool SaveSemihostSettings(const QString &settings);
    bool WriteCmdsToFile(const QStringList &cmdLines, const QString &path);
    // Adds the command lines to OnProjectLoad and removes none, not even other calls of the same
    // commands: for a suggestion that must leave what the user wrote in place. A line the body
    // already holds is not added again. False when the file could not be patched.
    bool AddCmdsToFile(const QStringList &cmdLines, const QString &path);
    bool RemoveCmdsFromFile(const QStringList &cmdLines, const QString &path);
    static QStringList BuildSystemSettingsCmdLines(bool *ok = nullptr);

    // ---- Seams that higher layers register at start-up

    // The register windows: re-read the SVD files, or clear them.
    typedef void (*PROJECT_SVD_HOOK)(bool clear);
    static void SetSvdHook(PROJECT_SVD_HOOK hook);
    // The CPU register description file of a device's core; empty when none.
    typedef QString (*PROJECT_CPU_REGISTER_FILE_QUERY)(const QString &deviceName);
    static void SetCpuRegisterFileQuery(PROJECT_CPU_REGISTER_FILE_QUERY query);
    // Through the registered query; empty without one.
    static QString GetCpuRegisterFile(const QString &deviceName);

signals:
    void ModifiedChanged(bool Modified);
    void Saved(QString FilePath);
    void AboutToOpen(QString FilePath);
    void AboutToClose(QString FilePath);
    void Opened(QString FilePath);
    void Closed(QString FilePath);

public slots:
    void OnOpenTimeout();

private:
    CProject();
    void SetModified(bool modified);
    bool ApplyService(bool prepend, const QStringList &cmdLines, const QStringList &removalKeys, int msgId);

    QTimer *m_OpenTimer = nullptr;     // single-shot, OPEN_DELAY_MS, child of this
    bool m_Valid = false;              // the last load succeeded (or the project was closed)
    bool m_Modified = false;           // changes not yet saved
    bool m_CreatedFromCmdLine = false; // never cleared
    QStringList m_OpenRequests;        // stack: the newest at the end
    QStringList m_SvdFiles;            // in the order given
    QString m_ProgramFilePath;         // empty when none
    QString m_CorePluginPath;          // empty when none
    QDateTime m_ProgramFileTime;       // invalid when none
    QList<int> m_PendingDiagIds;       // same length as m_PendingDiagTexts
    QStringList m_PendingDiagTexts;    //
    QSet<U32> m_ReportedMessages;      // djb2 of the lower-cased texts logged for this project
};

// The semihosting settings' project writer, which start-up registers with the settings store: the
// open project's SaveSemihostSettings.
void Project_WriteSemihostSettings(const QString &settings);
