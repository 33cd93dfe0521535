#include "mainwindow/MainWindowTestCommands.h"

#include "commands/console/ConsoleWindow.h"
#include "foundation/Log.h"
#include "foundation/Startup.h"
#include "mainwindow/MainWindow.h"

#include <QLineEdit>
#include <QTimer>

QStringList MainWindow_TestCommandLines(const QString &value)
{
    QStringList lines;
    for (const QString &line : value.split(QLatin1Char('\n'))) {
        const QString command = line.trimmed();
        if (!command.isEmpty())
            lines.append(command);
    }
    return lines;
}

void MainWindow_ArmTestCommands(CMainWindow *window)
{
    const QStringList lines = MainWindow_TestCommandLines(qEnvironmentVariable(APP_TEST_COMMANDS_VARIABLE));
    if (lines.isEmpty())
        return;
    // Typed from the event loop, not inside the emit: every window has seen the program file
    // first, as after a user's open.
    QObject::connect(
        window, &CMainWindow::ProgramFileOpened, window,
        [window, lines] {
            QTimer::singleShot(0, window, [lines] {
                CConsoleWindow *console = CConsoleWindow::GetConsole();
                if (!console) {
                    LOG_Warning(QStringLiteral("Test commands not typed: there is no console"));
                    return;
                }
                for (const QString &line : lines) {
                    LOG_Debug(QStringLiteral("Test command: ") + line);
                    console->GetInputField()->setText(line);
                    console->OnCommandEntered(line);
                }
            });
        },
        Qt::SingleShotConnection);
}
