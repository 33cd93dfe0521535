#pragma once

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QDialogButtonBox>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;

// The dialog behind every standard message box: an icon, a message, a row of standard
// buttons and an optional "Do not show again" check box. An answer given with the box
// ticked is remembered in the settings store for the exact message text; while it is
// remembered, running a box with that text answers at once without showing anything.
// Made, run once and deleted by the message-box functions (gui/MessageBoxes.h).
class CMessageBox : public CDialog
{
    Q_OBJECT

public:
    // How long an answer is remembered: 0 never (no check box), the two codes for good.
    enum : U32
    {
        REMEMBER_NEVER = 0,
        REMEMBER_FOR_GOOD = 0xFFFFFFFFu,
        REMEMBER_FOR_GOOD_2 = 0xFFFFFFFEu,
        REMEMBER_TODAY = 24,
    };
    // The box's answer (GetResult).
    enum : int
    {
        ANSWER_NO = 0,
        ANSWER_YES = 1,
        ANSWER_OTHER = 2,
    };

    explicit CMessageBox(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Window title: three blanks and the text, trimmed, every "&" removed.
    void SetTitle(const QString &title);
    // The message; rich text only when asked for (links are never opened from it).
    void SetMessage(const QString &text, bool richText);
    QString GetMessage() const;
    // The active variant of a named image; the icon label is hidden when there is none.
    void SetIcon(const QString &iconName);
    // Equal minimum widths, centred when fewer than three, Alt+Y and Alt+N shortcuts, Ok (else Yes) default.
    void SetButtons(QDialogButtonBox::StandardButtons buttons);
    QAbstractButton *GetButton(QDialogButtonBox::StandardButton which) const;
    // Shows the check box when hours is not 0 and the preference to offer it is on.
    void SetDoNotShowAgainHours(U32 hours);
    U32 GetDoNotShowAgainHours() const { return DoNotShowAgainHours; }

    // The remembered word for the message (0 when none): bits 0-31 a remember code, bit 32 set for "no".
    U64 LoadAnswer() const;
    // Remembers an answer (1 or 0) for the message; nothing for an empty message or hours 0.
    void StoreAnswer(int answer);
    // Replays a remembered answer or runs the box modally; the standard button that answered
    // (Yes for a replayed yes, No for a replayed no; 0 when none did).
    int Run();
    int GetClickedButton() const { return ClickedButton; }

    // Forgets every remembered answer.
    static void ClearTimeouts();
    // The word remembered for exactly this text; 0 when none.
    static U64 LoadAnswerFor(const QString &text);

public slots:
    void OnButtonClicked(QAbstractButton *pButton);

protected:
    // Closing without a button (title bar, window manager) answers "other", like Cancel:
    // callers read 0 as "no" or "discard".
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();

    U32 DoNotShowAgainHours = REMEMBER_NEVER;
    bool RememberOffered = false; // the check box is shown
    int ClickedButton = 0;

    QLabel *labelIcon = nullptr;
    QLabel *labelMessage = nullptr;
    QFrame *lineTop = nullptr;
    QFrame *lineBottom = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QCheckBox *checkBoxDoNotShowAgain = nullptr;
};
