#pragma once

#include "gui/ModalResponder.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <functional>

// Answers every modal dialog and file dialog of a test for the life of the object, and
// records what was asked. `OnDialog` acts on each shown dialog (default: reject it);
// `FileAnswers` are handed out in order to file dialogs (then empty texts: cancelled).
class CModalAnswers
{
public:
    explicit CModalAnswers(int limitMs = GUI_MODAL_RESPONDER_LIMIT_MS)
    {
        GUI_SetModalResponder(
            [this](const GUI_MODAL_REQUEST &request) -> QString {
                if (request.Kind == GUI_MODAL_REQUEST::MODAL_DIALOG) {
                    ++DialogsShown;
                    Titles.append(request.Dialog->windowTitle());
                    if (OnDialog)
                        OnDialog(request.Dialog);
                    else
                        request.Dialog->reject();
                    return QString();
                }
                FileCaptions.append(request.Caption);
                FileDirs.append(request.Dir);
                FileFilters.append(request.Filter);
                return FileAnswers.isEmpty() ? QString() : FileAnswers.takeFirst();
            },
            limitMs);
    }
    ~CModalAnswers() { GUI_SetModalResponder(nullptr); }
    CModalAnswers(const CModalAnswers &) = delete;
    CModalAnswers &operator=(const CModalAnswers &) = delete;

    std::function<void(QDialog *)> OnDialog;
    QStringList FileAnswers;

    int DialogsShown = 0;
    QStringList Titles;
    QStringList FileCaptions;
    QStringList FileDirs;
    QStringList FileFilters;
};

// Runs `act` once the dialog is on the screen (its window exposed), checking every 20 ms without
// blocking. A dialog whose show runs pending events (Quick Watch does) hands itself to the
// responder before it is mapped; acting there, inside its show, nothing of it could take the
// focus or a key yet.
inline void WhenDialogExposed(QPointer<QDialog> dialog, std::function<void()> act)
{
    if (!dialog)
        return;
    if (dialog->windowHandle() && dialog->windowHandle()->isExposed()) {
        act();
        return;
    }
    constexpr int kPollMs = 20;
    QTimer::singleShot(kPollMs, dialog.data(), [dialog, act] { WhenDialogExposed(dialog, act); });
}
