#pragma once

// A project of the tinyrr scheduler in a program home for runs of the real telvo: a trusted folder
// "proj" that holds cm3_tinyrr.elf and the OS-awareness plug-in beside the project file, and the run
// of telvo on it with Debug.Start typed at start-up and a debug log.

#include "common/ProgramRun.h"
#include "common/TinyrrTaskWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <chrono>
#include <utility>
#include <vector>

// The folder with copies of `files`, trusted, and the most recent project not reopened at start:
// its canonical path, empty when a step failed.
inline QString TinyrrProject_MakeFolder(const CProgramHome &home, const QStringList &files)
{
    const QString folder = QFileInfo(home.Path()).canonicalFilePath() + QStringLiteral("/proj");
    if (!QDir().mkpath(folder))
        return QString();
    for (const QString &file : files)
        if (!QFile::copy(file, folder + QLatin1Char('/') + QFileInfo(file).fileName()))
            return QString();
    QSettings settings(home.SettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Trust/Folders"), QStringList{folder});
    settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_START_WITH_MOST_RECENT_PROJ"), 0);
    settings.sync();
    return folder;
}

// The project: the board on the GDB server at `gdbPort`, the plug-in file of the folder and the
// program; at the first halt `beforeRun` (script lines), then runs to the kMarkerHit-th call of
// task_b_marker, `atMarker`, and the end of the program. Each stop is given time for the windows'
// reads, so that none of them has to stop the running target (which would shift QEMU's timer
// against the instructions and so the scheduler's state at the marker).
inline QByteArray TinyrrProject_Text(int gdbPort, const QString &plugin, const QString &beforeRun,
                                     const QString &atMarker)
{
    return QStringLiteral("void OnProjectLoad (void) {\n"
                          "  Project.SetDevice (\"MPS2-AN385\");\n"
                          "  Project.SetHostIF (\"IP\", \"127.0.0.1:%1\");\n"
                          "  Project.SetTargetIF (\"SWD\");\n"
                          "  Project.SetOSPlugin (\"$(ProjectDir)/%3\");\n"
                          "  File.Open (\"$(ProjectDir)/cm3_tinyrr.elf\");\n"
                          "}\n"
                          "int g_ran;\n"
                          "void AfterTargetHalt (void) {\n"
                          "  int n;\n"
                          "  if (g_ran == 0) {\n"
                          "    g_ran = 1;\n"
                          "%4"
                          "    n = 0;\n"
                          "    while (n != %2) {\n"
                          "      Debug.RunTo (\"task_b_marker\");\n"
                          "      Util.Sleep (250);\n"
                          "      n = n + 1;\n"
                          "    }\n"
                          "    Util.Sleep (1500);\n"
                          "%5"
                          "    File.Exit ();\n"
                          "  }\n"
                          "}\n")
        .arg(gdbPort)
        .arg(tinyrr::kMarkerHit)
        .arg(plugin, beforeRun, atMarker)
        .toUtf8();
}

// The project file "tasks.vorproj" in the folder: its path, empty when it could not be written.
inline QString TinyrrProject_Write(const QString &folder, const QByteArray &text)
{
    const QString project = folder + QStringLiteral("/tasks.vorproj");
    QFile file(project);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() ? project : QString();
}

// Runs telvo on the project (at most 180 s) and reads its debug log into `logText`.
inline CProgramHome::RESULT
TinyrrProject_Run(const CProgramHome &home, const QString &project, QString *logText,
                  const std::vector<std::pair<QString, QString>> &environment = {},
                  const std::function<void(pid_t)> &whileRunning = {})
{
    const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
    std::vector<std::pair<QString, QString>> variables = {
        {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
        {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}};
    variables.insert(variables.end(), environment.begin(), environment.end());
    const CProgramHome::RESULT run =
        home.Run(QStringLiteral(TELVO_EXECUTABLE),
                 {QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath,
                  QStringLiteral("-loginterval"), QStringLiteral("0"), QStringLiteral("-project"), project},
                 variables, whileRunning, std::chrono::seconds(180));
    QFile log(logPath);
    *logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    return run;
}
