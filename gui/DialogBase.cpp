#include "gui/DialogBase.h"

#include "gui/DialogHelpers.h"
#include "gui/ModalResponder.h"

#include <QKeyEvent>
#include <QShowEvent>

CDialog::CDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    if (QWidget *mainWindow = GUI_GetMainWindow())
        connect(this, SIGNAL(FileExported(QString)), mainWindow, SLOT(OnFileExported(QString)));
}

void CDialog::ConfigureUser(CUserFile &) {}

QString CDialog::GetUserConfigStr()
{
    return QString();
}

int CDialog::GetResult()
{
    return ResultOverride != RESULT_NOT_SET ? ResultOverride : result();
}

int CDialog::exec()
{
    return GUI_ExecModal(this, [this] { return QDialog::exec(); });
}

void CDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        ResultOverride = RESULT_ESCAPE;
        return;
    }
    // The platform marks key events accepted before delivery; only an event that arrives
    // unaccepted reaches the default-button handling, so Return does not press a button.
    if (!event->isAccepted())
        QDialog::keyPressEvent(event);
}

void CDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        ResultOverride = RESULT_NOT_SET;
    QDialog::showEvent(event);
}
