#pragma once

// A command typed into the console's input as a user would, and the lines it printed there
// (raw text, oldest first); empty without a console. GUI thread.

#include "commands/console/ConsoleWindow.h"

#include <QCoreApplication>
#include <QStringList>

inline QStringList TypeIntoConsole(const QString &command)
{
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console)
        return QStringList();
    const int before = console->GetLineCount();
    console->ExecuteCommand(command);
    QCoreApplication::processEvents();
    QStringList lines;
    for (int i = before; i < console->GetLineCount(); ++i)
        lines.append(console->GetLineText(i));
    return lines;
}
