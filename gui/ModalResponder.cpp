/*
 * Lets an installed callback answer modal dialogs and file dialogs in place of a user. The
 * callback and its time limit sit in two globals that GUI_SetModalResponder replaces together.
 * GUI_ExecModal starts a zero timer before it enters the dialog's loop, so the callback runs from
 * inside that loop; GUI_AnswerFileDialog calls it directly.
 */
#include "gui/ModalResponder.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {

GUI_MODAL_RESPONDER modalResponder;
int responderLimitMs = GUI_MODAL_RESPONDER_LIMIT_MS;

} // namespace

void GUI_SetModalResponder(GUI_MODAL_RESPONDER responder, int limitMs)
{
    modalResponder = std::move(responder);
    responderLimitMs = limitMs;
}

bool GUI_HasModalResponder()
{
    return static_cast<bool>(modalResponder);
}

int GUI_ExecModal(QDialog *dialog, const std::function<int()> &run)
{
    if (!modalResponder || !dialog)
        return run();
    QPointer<QDialog> guarded(dialog);
    // Both timers belong to this run: they stop when the loop ends, also when a responder
    // runs a further modal dialog from inside its answer.
    QTimer answer;
    answer.setSingleShot(true);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [guarded, &limit] {
        if (!guarded)
            return;
        // The limit starts before the responder is called, so it also runs out while the responder
        // itself sits in a nested event loop. A dialog closed by then is left alone.
        limit.start(responderLimitMs);
        GUI_MODAL_REQUEST request;
        request.Kind = GUI_MODAL_REQUEST::MODAL_DIALOG;
        request.Dialog = guarded.data();
        if (modalResponder)
            modalResponder(request);
    });
    QObject::connect(&limit, &QTimer::timeout, [guarded] {
        if (guarded && guarded->isVisible())
            guarded->reject();
    });
    answer.start(0);
    return run();
}

bool GUI_AnswerFileDialog(GUI_MODAL_REQUEST::KIND kind, const QString &caption, const QString &dir,
                          const QString &filter, QString *path)
{
    if (!modalResponder)
        return false;
    GUI_MODAL_REQUEST request;
    request.Kind = kind;
    request.Caption = caption;
    request.Dir = dir;
    request.Filter = filter;
    const QString answer = modalResponder(request);
    if (path)
        *path = answer;
    return true;
}
