#pragma once

#include <QString>
#include <QStringList>

class CMainWindow;

// The console lines of the test variable TELVO_TEST_COMMANDS (foundation/Startup.h): its value
// split at line ends, blank lines and surrounding blanks dropped.
QStringList MainWindow_TestCommandLines(const QString &value);

// When the variable is set, the main window types its lines into the console once, in order,
// after the first ProgramFileOpened that follows (the start-up project's program file), each as
// if entered in the console's input field. Called once, before the start-up decision. GUI thread.
void MainWindow_ArmTestCommands(CMainWindow *window);

// When the welcome-screen answer variable is set (and no responder is installed), the welcome
// screen is answered by it once it shows. Called just before the screen runs. GUI thread.
void MainWindow_ArmTestWelcomeAnswer();
