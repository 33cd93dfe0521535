#pragma once

#include "gui/MessageBox.h"

#include "common/ModalAnswers.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QList>
#include <QStringList>

#include <functional>

// Answers the message boxes of a test with the given buttons, in order; records their texts.
class CScriptedBoxes
{
public:
    explicit CScriptedBoxes(QList<QDialogButtonBox::StandardButton> answers) : m_Answers(std::move(answers))
    {
        Modal.OnDialog = [this](QDialog *dialog) {
            auto *box = qobject_cast<CMessageBox *>(dialog);
            if (!box || m_Answers.isEmpty()) {
                dialog->reject();
                return;
            }
            Texts.append(box->GetMessage());
            const QDialogButtonBox::StandardButton answer = m_Answers.takeFirst();
            if (WhileOpen)
                WhileOpen();
            box->GetButton(answer)->click();
        };
    }

    CModalAnswers Modal;
    QStringList Texts;
    std::function<void()> WhileOpen; // runs while a box is open, before it is answered

private:
    QList<QDialogButtonBox::StandardButton> m_Answers;
};
