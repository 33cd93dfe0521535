/*
 * Drives the program from environment variables, without a user at the keyboard. One part splits a
 * variable's text into console lines and enters them after a program file opens; the other answers
 * the welcome screen through the modal responder hook. Both read their variable when armed and do
 * nothing if it yields no text, so each must be armed before the event it waits for.
 */
#include "mainwindow/MainWindowTestCommands.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/dialogs/WelcomeScreen.h"
#include "foundation/Log.h"
#include "foundation/Startup.h"
#include "gui/ModalResponder.h"
#include "mainwindow/MainWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

QStringList MainWindow_TestCommandLines(const QString &value)
{
    QStringList lines;
    for (const QString &line : value.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of a CRLF line end: "a\r\n\r\nb" gives "a" and
        // "b".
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

void MainWindow_ArmTestWelcomeAnswer()
{
    const QString answer = qEnvironmentVariable(APP_TEST_WELCOME_ANSWER_VARIABLE).trimmed();
    if (answer.isEmpty() || GUI_HasModalResponder())
        return;
    // The answer is captured by value because the responder outlives this call. Requests from
    // other dialogs get an empty reply and leave it installed.
    GUI_SetModalResponder([answer](const GUI_MODAL_REQUEST &request) -> QString {
        auto *screen = qobject_cast<CWelcomeScreen *>(request.Dialog);
        if (!screen)
            return QString();
        // Answered once; the screen is the only dialog of the start-up.
        QTimer::singleShot(0, [] { GUI_SetModalResponder(nullptr); });
        LOG_Debug(QStringLiteral("Test welcome answer: ") + answer);
        if (answer == QLatin1String("escape")) {
            // The event can live on the stack: sendEvent delivers it before returning and takes no
            // ownership.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(screen, &escape);
        } else if (answer == QLatin1String("close")) {
            screen->close();
        } else if (answer.startsWith(QLatin1String("recent "))) {
            // Entries count from 1: "recent 2" triggers index 1. Text that is no number converts
            // to 0, so index -1 fails the range check.
            const int entry = answer.mid(7).toInt() - 1;
            const QList<QAction *> entries = screen->GetRecentMenu()->actions();
            if (entry >= 0 && entry < entries.size())
                entries.at(entry)->trigger();
        }
        return QString();
    });
}
