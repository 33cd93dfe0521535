#pragma once

// The project script of the tinyrr scheduler for runs of the real telvo in a CProjectSession
// (ProjectSessionSupport.h) whose folder holds cm3_tinyrr.elf and the OS-awareness plug-in beside
// the project file.

#include "common/TinyrrTaskWalk.h"

#include <QByteArray>
#include <QString>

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
