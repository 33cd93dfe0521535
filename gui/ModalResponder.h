#pragma once

#include <QString>

#include <functional>

class QDialog;

// The test seam of every modal question: with a responder installed, each modal dialog
// (CDialog and the dialogs that run through GUI_ExecModal) is handed to it once it is shown,
// and each file dialog is answered by it instead of the platform dialog. The responder acts
// on a dialog itself (clicks a button, closes it, sends a key). A dialog that is still open
// a while after the responder ran is closed, so a test never hangs on it. Without a
// responder nothing changes. GUI thread only.
struct GUI_MODAL_REQUEST
{
    enum KIND : int
    {
        MODAL_DIALOG,
        MODAL_OPEN_FILE,
        MODAL_SAVE_FILE,
    };
    KIND Kind = MODAL_DIALOG;
    QDialog *Dialog = nullptr; // MODAL_DIALOG: the dialog now running
    QString Caption;           // file dialogs: caption, start folder, filter
    QString Dir;
    QString Filter;
};

// Answers a request; for file dialogs the chosen path (empty: cancelled).
typedef std::function<QString(const GUI_MODAL_REQUEST &request)> GUI_MODAL_RESPONDER;

// How long a dialog may stay open after the responder ran before it is rejected, by default.
constexpr int GUI_MODAL_RESPONDER_LIMIT_MS = 10000;

// Installs a responder (an empty function removes it) with the time a dialog may stay open
// after it was handed over.
void GUI_SetModalResponder(GUI_MODAL_RESPONDER responder, int limitMs = GUI_MODAL_RESPONDER_LIMIT_MS);
bool GUI_HasModalResponder();

// Runs the dialog's own modal loop (`run`, usually QDialog::exec of the dialog), handing it
// to the responder once shown. Returns what `run` returns.
int GUI_ExecModal(QDialog *dialog, const std::function<int()> &run);
// Asks the responder for a file-dialog answer; false when none is installed.
bool GUI_AnswerFileDialog(GUI_MODAL_REQUEST::KIND kind, const QString &caption, const QString &dir,
                          const QString &filter, QString *path);
