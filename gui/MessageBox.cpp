/*
 * Builds and runs the modal message box and keeps the answers that are to be given again without
 * asking. Run first looks the message text up in the settings store: a hit replays the answer, a
 * miss runs the dialog until OnButtonClicked turns the button's role into ResultOverride and
 * closes it. The message, the buttons and the remember code must be set before Run, because the
 * text is the lookup key and the code decides whether StoreAnswer writes anything. ClickedButton
 * stays 0 until a button or a replay answers, and the show and close handlers rely on that.
 */
#include "gui/MessageBox.h"

#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Remembered answers: AppData/MessageTimeouts/<slot> holds the word and <slot>.Text the
// exact text it was given for. The slot is the djb2 hash of the text, then "<hash>-1",
// "<hash>-2" ... for further texts of the same hash: the hash finds, the text decides.
const char *const kTextSuffix = ".Text";
// Bounds the search for one hash: the slots are "<hash>" and "<hash>-1" to "<hash>-63". Once other
// texts hold them all, a further text of that hash is not remembered.
const int kMaxSlotsPerHash = 64;
// Lies just above the 32-bit remember code, so that one word holds both: 0xFFFFFFFE is a
// remembered yes, 0x1FFFFFFFE a remembered no.
const U64 kAnswerNoBit = U64(1) << 32;
const int kMinButtonWidth = 25;

CRegistry AnswerStore()
{
    return CRegistry({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")});
}

QString SlotName(U32 hash, int n)
{
    return n == 0 ? QString::number(hash) : QStringLiteral("%1-%2").arg(hash).arg(n);
}

// The slot that holds the text's answer; else -1 with *freeSlot the first unused one.
int FindSlot(const CRegistry &store, const QString &text, int *freeSlot)
{
    const U32 hash = Util::HashString(text);
    for (int n = 0; n < kMaxSlotsPerHash; ++n) {
        const QString slot = SlotName(hash, n);
        // The slots of a hash are filled from 0 upwards without gaps, so the first missing one
        // ends the search and is also where a new text goes.
        if (!store.Contains(slot)) {
            if (freeSlot)
                *freeSlot = n;
            return -1;
        }
        // An equal hash is not enough: the slot may belong to another text, and then the next
        // number is tried.
        if (store.GetValue(slot + QLatin1String(kTextSuffix)).toString() == text)
            return n;
    }
    // All slots belong to other texts; the -1 tells StoreAnswer that there is no room.
    if (freeSlot)
        *freeSlot = -1;
    return -1;
}

// Tests only the low 32 bits, so that the answer bit does not disturb the comparison: 0x1FFFFFFFE
// is cut to 0xFFFFFFFE and counts. The 0 that stands for "nothing stored" does not.
bool IsRememberedForGood(U64 word)
{
    const U32 low = U32(word);
    return low == CMessageBox::REMEMBER_FOR_GOOD || low == CMessageBox::REMEMBER_FOR_GOOD_2;
}

} // namespace

CMessageBox::CMessageBox(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    // Has to come first: the setters below work on the widgets it makes.
    BuildForm();
    ResultOverride = ANSWER_OTHER;
    // Dialog, frameless, title hint: the box draws no title bar of its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    SetButtons(QDialogButtonBox::Ok);
    SetDoNotShowAgainHours(REMEMBER_NEVER);
    resize(200, 0);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &CMessageBox::OnButtonClicked);
}

void CMessageBox::BuildForm()
{
    setObjectName(QStringLiteral("MessageBox"));
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Message"));
    auto *layout = new QVBoxLayout(this);
    QMargins margins = layout->contentsMargins();
    margins.setBottom(6);
    layout->setContentsMargins(margins);

    auto *frameMessage = new QFrame(this);
    frameMessage->setObjectName(QStringLiteral("frameMessage"));
    frameMessage->setFrameShape(QFrame::NoFrame);
    auto *messageLayout = new QHBoxLayout(frameMessage);
    messageLayout->setSpacing(12);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *frame2 = new QFrame(frameMessage);
    frame2->setObjectName(QStringLiteral("frame_2"));
    frame2->setFrameShape(QFrame::NoFrame);
    auto *iconTextLayout = new QHBoxLayout(frame2);
    iconTextLayout->setSpacing(9);
    iconTextLayout->setContentsMargins(0, 0, 0, 0);
    labelIcon = new QLabel(frame2);
    labelIcon->setObjectName(QStringLiteral("labelIcon"));
    iconTextLayout->addWidget(labelIcon);
    labelMessage = new QLabel(frame2);
    labelMessage->setObjectName(QStringLiteral("labelMessage"));
    labelMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelMessage->setTextFormat(Qt::PlainText);
    labelMessage->setOpenExternalLinks(false);
    labelMessage->setTextInteractionFlags(Qt::NoTextInteraction);
    iconTextLayout->addWidget(labelMessage);
    messageLayout->addWidget(frame2);
    // The right spacer asks for 500 pixels and the left one for none, which gives a short message
    // a wide box; both may shrink to nothing when a long message needs the room.
    messageLayout->addItem(new QSpacerItem(500, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(frameMessage);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    lineTop = new QFrame(this);
    lineTop->setObjectName(QStringLiteral("lineTop"));
    lineTop->setFrameShape(QFrame::HLine);
    lineTop->setFrameShadow(QFrame::Sunken);
    layout->addWidget(lineTop);

    auto *frameButtons = new QFrame(this);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    frameButtons->setFrameShape(QFrame::NoFrame);
    auto *grid = new QGridLayout(frameButtons);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(9);
    grid->setContentsMargins(0, 3, 0, 3);
    buttonBox = new QDialogButtonBox(frameButtons);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(true);
    grid->addWidget(buttonBox, 1, 1);
    lineBottom = new QFrame(frameButtons);
    lineBottom->setObjectName(QStringLiteral("lineBottom"));
    lineBottom->setFrameShape(QFrame::HLine);
    lineBottom->setFrameShadow(QFrame::Sunken);
    grid->addWidget(lineBottom, 2, 1);
    checkBoxDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show again"), frameButtons);
    checkBoxDoNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    checkBoxDoNotShowAgain->setFocusPolicy(Qt::TabFocus);
    checkBoxDoNotShowAgain->setLayoutDirection(Qt::LeftToRight);
    grid->addWidget(checkBoxDoNotShowAgain, 3, 1);
    layout->addWidget(frameButtons);
    setTabOrder(buttonBox, checkBoxDoNotShowAgain);
}

void CMessageBox::SetTitle(const QString &title)
{
    // Trimming comes before the blanks are put in front, or it would take them away again: "&Reset
    // Data " becomes "   Reset Data".
    setWindowTitle(QStringLiteral("   ") + QString(title).remove(QLatin1Char('&')).trimmed());
}

void CMessageBox::SetMessage(const QString &text, bool richText)
{
    labelMessage->setTextFormat(richText ? Qt::RichText : Qt::PlainText);
    labelMessage->setText(text);
}

QString CMessageBox::GetMessage() const
{
    return labelMessage->text();
}

void CMessageBox::SetIcon(const QString &iconName)
{
    const QPixmap pixmap = GUI_GetPixmap(iconName, true);
    if (!pixmap.isNull())
        labelIcon->setPixmap(pixmap);
    // An unknown name gives a null pixmap; hiding the label then also frees its place and the
    // spacing beside the message.
    labelIcon->setVisible(!pixmap.isNull());
}

void CMessageBox::SetButtons(QDialogButtonBox::StandardButtons buttons)
{
    // Replaces the earlier set and deletes its buttons, so a pointer from GetButton does not
    // outlive this call, and texts or shortcuts have to be set after it.
    buttonBox->setStandardButtons(buttons);
    const QList<QAbstractButton *> list = buttonBox->buttons();
    int width = kMinButtonWidth;
    // The widest size hint becomes the minimum of all: hints of 60, 75 and 80 give three buttons
    // at least 80 wide.
    for (QAbstractButton *button : list)
        width = qMax(width, button->sizeHint().width());
    for (QAbstractButton *button : list)
        button->setMinimumWidth(width);
    buttonBox->setCenterButtons(list.size() < 3);
    // Alt with the letter, as the mnemonic marks it: a bare letter typed on while a question
    // comes up (the edit question opens on the first key typed into a document) must not
    // answer it.
    if (QPushButton *yes = buttonBox->button(QDialogButtonBox::Yes))
        yes->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Y));
    if (QPushButton *no = buttonBox->button(QDialogButtonBox::No))
        no->setShortcut(QKeySequence(Qt::ALT | Qt::Key_N));
    // Ok goes before Yes; a set with neither gets no default and no focus here.
    QPushButton *preferred = buttonBox->button(QDialogButtonBox::Ok);
    if (!preferred)
        preferred = buttonBox->button(QDialogButtonBox::Yes);
    if (preferred) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
}

QAbstractButton *CMessageBox::GetButton(QDialogButtonBox::StandardButton which) const
{
    // Null when the button is not in the current set, so callers have to test it.
    return buttonBox->button(which);
}

void CMessageBox::SetDoNotShowAgainHours(U32 hours)
{
    DoNotShowAgainHours = hours;
    const SYS_VAR *offer = SysVar_GetRow(PREF_DIALOG_SHOW_DNSA);
    // Three things must hold: a remember code other than 0, a preference row that has a value, and
    // that value not 0. The result is kept in RememberOffered, which OnButtonClicked asks before
    // it stores.
    const bool shown = hours != REMEMBER_NEVER && offer && offer->Value && SysVar_GetValue(offer) != 0;
    RememberOffered = shown;
    checkBoxDoNotShowAgain->setVisible(shown);
    lineBottom->setVisible(shown);
    if (hours == REMEMBER_FOR_GOOD || hours == REMEMBER_FOR_GOOD_2)
        checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again"));
    else if (hours == REMEMBER_TODAY)
        checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again today"));
    else
        checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again for %1 hours").arg(hours));
}

U64 CMessageBox::LoadAnswerFor(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const CRegistry store = AnswerStore();
    const int slot = FindSlot(store, text, nullptr);
    if (slot < 0)
        return 0;
    return store.GetValue(SlotName(Util::HashString(text), slot), 0).toULongLong();
}

U64 CMessageBox::LoadAnswer() const
{
    return LoadAnswerFor(GetMessage());
}

void CMessageBox::StoreAnswer(int answer)
{
    const QString text = GetMessage();
    // Timed remembering is offered by no prompt: only the two codes store anything.
    if (text.isEmpty() ||
        (DoNotShowAgainHours != REMEMBER_FOR_GOOD && DoNotShowAgainHours != REMEMBER_FOR_GOOD_2))
        return;
    CRegistry store = AnswerStore();
    int freeSlot = -1;
    int slot = FindSlot(store, text, &freeSlot);
    // A text that already has a slot overwrites its word there; only a new text takes the free
    // one.
    if (slot < 0)
        slot = freeSlot;
    if (slot < 0)
        return;
    const QString name = SlotName(Util::HashString(text), slot);
    // Anything but ANSWER_YES is stored as a no. With REMEMBER_FOR_GOOD_2, a yes gives 0xFFFFFFFE
    // and a no 0x1FFFFFFFE.
    const U64 word = U64(DoNotShowAgainHours) | (answer == ANSWER_YES ? 0 : kAnswerNoBit);
    store.SetValue(name, QVariant::fromValue<qulonglong>(word));
    store.SetValue(name + QLatin1String(kTextSuffix), text);
}

int CMessageBox::Run()
{
    // The lookup goes by text alone and ignores this box's own remember code, so a box run with
    // REMEMBER_NEVER still replays an answer stored for its text.
    const U64 word = LoadAnswer();
    if (IsRememberedForGood(word)) {
        const bool yes = (word & kAnswerNoBit) == 0;
        // A replay reports Yes or No even if the box has neither button: a remembered Ok comes
        // back as Yes. The results are set as well, as no click handler will run.
        ClickedButton = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
        setResult(yes ? ANSWER_YES : ANSWER_NO);
        ResultOverride = yes ? ANSWER_YES : ANSWER_NO;
        return ClickedButton;
    }
    // The window the user was in gets the keyboard back once answered: without a window manager
    // (or with one that does not) the closed box would leave no window active, and typing on
    // after the answer would go nowhere.
    QPointer<QWidget> wasActive = QApplication::activeWindow();
    exec();
    // The QPointer turns null if that window was deleted while the box ran, and a window hidden
    // meanwhile is left alone.
    if (wasActive && wasActive != this && wasActive->isVisible())
        wasActive->activateWindow();
    return ClickedButton;
}

void CMessageBox::OnButtonClicked(QAbstractButton *pButton)
{
    if (!pButton)
        return;
    ClickedButton = buttonBox->standardButton(pButton);
    // The role decides, not the button: Ok counts as a yes, while Cancel (reject role) and
    // RestoreDefaults (reset role) end up as "other".
    switch (buttonBox->buttonRole(pButton)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::ApplyRole:
        ResultOverride = ANSWER_YES;
        break;
    case QDialogButtonBox::NoRole:
        ResultOverride = ANSWER_NO;
        break;
    default:
        ResultOverride = ANSWER_OTHER;
        break;
    }
    // "Other" is not stored, so a tick followed by Cancel has no effect. Storing comes before
    // done, which ends the exec call in Run.
    if (ResultOverride != ANSWER_OTHER && RememberOffered && checkBoxDoNotShowAgain->isChecked())
        StoreAnswer(ResultOverride);
    done(ResultOverride);
}

void CMessageBox::ClearTimeouts()
{
    CRegistry store = AnswerStore();
    // The list holds the words and their ".Text" partners alike. Removing them together leaves no
    // gap in a hash's numbering, at which FindSlot would stop too early.
    const QStringList names = store.GetChildKeys();
    for (const QString &name : names)
        store.RemoveKey(store.GetFullKey(name));
}

void CMessageBox::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // The platform's placement guesses a window frame; the box goes onto its parent's centre.
    if (!event->spontaneous())
        GUI_CenterOnParent(this);
    if (ClickedButton == 0)
        ResultOverride = ANSWER_OTHER;
}

void CMessageBox::closeEvent(QCloseEvent *event)
{
    // Once a button has answered, its result is kept.
    if (ClickedButton == 0)
        ResultOverride = ANSWER_OTHER;
    CDialog::closeEvent(event);
}
