#include "gui/DialogBase.h"

#include "gui/DialogHelpers.h"
#include "gui/ModalResponder.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace {

// Qt centres a dialog over its parent; over a small window near the screen's edge that leaves
// part of the dialog off the screen. The whole frame moves onto the screen it is on.
void KeepDialogOnScreen(QWidget *dialog)
{
    const QRect frame = dialog->frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (left != frame.left() || top != frame.top())
        dialog->move(dialog->pos() + QPoint(left - frame.left(), top - frame.top()));
}

} // namespace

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
    if (!event->spontaneous())
        KeepDialogOnScreen(this);
}
