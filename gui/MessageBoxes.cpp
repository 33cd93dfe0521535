/*
 * Puts the application's standard questions and notices on screen and turns the outcome into a
 * yes, no or other answer. The MsgBox_ functions compose title, text, icon and button set and pass
 * them to one of two runners: GUI_ShowMessageBox, which lets only one of its boxes be open at a
 * time, or GUI_ShowMessageBoxAlwaysYes, which can rename buttons and handles a "Yes and do not
 * show again" button. Both get the dialog from GUI_CreateMessageBox, run it once and delete it.
 * Remembered answers are keyed by the exact message text, so rewording a message, or putting a
 * name into it, makes it a new question.
 */
#include "gui/MessageBoxes.h"

#include "foundation/AppEnv.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/MessageBox.h"

#include <QAbstractButton>
#include <QTextDocument>

#include <memory>

namespace {

using Buttons = QDialogButtonBox::StandardButtons;
const Buttons kOk = QDialogButtonBox::Ok;
const Buttons kYesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
const Buttons kYesNoCancel = QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
// RestoreDefaults is borrowed as the third button: GUI_ShowMessageBoxAlwaysYes gives it its own
// text and meaning.
const Buttons kYesNoAlwaysYes = kYesNo | QDialogButtonBox::RestoreDefaults;

// Set while GUI_ShowMessageBox has a box open.
bool messageBoxOpen = false;

QString ProductTitle()
{
    return App::GetTitle(false, true);
}

// Folds every result other than yes and no into MSGBOX_OTHER. The values are compared without
// translation, so MSGBOX_YES and MSGBOX_NO have to stay equal to ANSWER_YES and ANSWER_NO of
// CMessageBox.
int AnswerOf(const CMessageBox &box)
{
    const int result = const_cast<CMessageBox &>(box).GetResult();
    return result == MSGBOX_YES || result == MSGBOX_NO ? result : MSGBOX_OTHER;
}

} // namespace

// Tells only of boxes run by GUI_ShowMessageBox; one from GUI_ShowMessageBoxAlwaysYes does not set
// the flag.
bool GUI_IsMessageBoxOpen()
{
    return messageBoxOpen;
}

// Makes a box that is ready for Run but not shown. The caller owns it and deletes it after use,
// although the main window is its parent.
CMessageBox *GUI_CreateMessageBox(const QString &title, const QString &text, int hours, const QString &icon,
                                  QDialogButtonBox::StandardButtons buttons, Qt::TextFormat format)
{
    auto *box = new CMessageBox(GUI_GetMainWindow());
    box->SetTitle(title);
    // With AutoText, Qt guesses from the text whether it holds markup. Texts with file names or
    // other foreign content should therefore come with Qt::PlainText, or a "<" in them could be
    // taken for a tag.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    box->SetMessage(text, rich);
    box->SetIcon(icon);
    box->SetButtons(buttons);
    // The int codes wrap into the unsigned ones of CMessageBox: -2 would become 0xFFFFFFFE.
    box->SetDoNotShowAgainHours(static_cast<U32>(hours));
    return box;
}

int GUI_ShowMessageBox(const QString &title, const QString &text, int hours, const QString &icon,
                       QDialogButtonBox::StandardButtons buttons, bool *remembered, Qt::TextFormat format)
{
    // Run spins an event loop, in which other code may ask for a second box. That request gets
    // "other" at once: nothing is shown, no remembered answer is replayed, and *remembered is left
    // untouched, so callers should initialise it.
    if (messageBoxOpen)
        return MSGBOX_OTHER;
    std::unique_ptr<CMessageBox> box(GUI_CreateMessageBox(title, text, hours, icon, buttons, format));
    if (!box)
        return MSGBOX_OTHER;
    messageBoxOpen = true;
    box->Run();
    messageBoxOpen = false;
    const int answer = AnswerOf(*box);
    if (remembered) {
        // Read back after the run, so that an answer stored by this very click counts too. The
        // whole word is compared: a remembered yes (0xFFFFFFFE) gives true, a remembered no
        // (0x1FFFFFFFE) gives false.
        const U64 word = box->LoadAnswer();
        *remembered = word == CMessageBox::REMEMBER_FOR_GOOD || word == CMessageBox::REMEMBER_FOR_GOOD_2;
    }
    return answer;
}

int GUI_ShowMessageBoxAlwaysYes(const QString &title, const QString &text, int hours, const QString &icon,
                                QDialogButtonBox::StandardButtons buttons, const QString &yesText,
                                const QString &noText, Qt::TextFormat format)
{
    std::unique_ptr<CMessageBox> box(GUI_CreateMessageBox(title, text, hours, icon, buttons, format));
    if (!box)
        return MSGBOX_NO;
    // An empty text keeps the standard caption. Setting a new one replaces the button's shortcut
    // by the mnemonic of the text, so a caption without "&" also drops the Alt+Y or Alt+N that
    // SetButtons gave.
    if (QAbstractButton *yes = box->GetButton(QDialogButtonBox::Yes); yes && !yesText.isEmpty())
        yes->setText(yesText);
    if (QAbstractButton *no = box->GetButton(QDialogButtonBox::No); no && !noText.isEmpty())
        no->setText(noText);
    if (QAbstractButton *always = box->GetButton(QDialogButtonBox::RestoreDefaults))
        always->setText(QStringLiteral("    Yes and do not show again    "));
    // Goes by the button, not by the result, because RestoreDefaults would come back as "other"
    // there. Ok is not among the cases and would end up as MSGBOX_OTHER, so the button set should
    // offer Yes and No. A replayed answer arrives as Yes or No.
    switch (box->Run()) {
    case QDialogButtonBox::Yes:
        return MSGBOX_YES;
    case QDialogButtonBox::No:
        return MSGBOX_NO;
    case QDialogButtonBox::RestoreDefaults:
        // The code has to be set first: StoreAnswer writes nothing under REMEMBER_NEVER, which the
        // callers with this button pass. The next Run with the same text then finds the yes and
        // shows no box.
        box->SetDoNotShowAgainHours(CMessageBox::REMEMBER_FOR_GOOD_2);
        box->StoreAnswer(MSGBOX_YES);
        return MSGBOX_YES;
    default:
        return MSGBOX_OTHER;
    }
}

// With the check box ticked, a No is remembered as well as a Yes, and later calls then return
// MSGBOX_NO without asking. The same holds for the other Yes/No questions with this remember code.
int MsgBox_ConfirmResetCodeProfile()
{
    return GUI_ShowMessageBox(QStringLiteral("Reset Code Profile"),
                              QStringLiteral("Reset Execution Counters and Profiling Data?"),
                              MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("question-48.png"), kYesNo);
}

int MsgBox_ConfirmClearSamplingData()
{
    return GUI_ShowMessageBox(QStringLiteral("Edit Data Sampling"),
                              QStringLiteral("This action requires sampling data to be cleared. Continue?"),
                              MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("question-48.png"), kYesNo);
}

int MsgBox_ConfirmResetData()
{
    return GUI_ShowMessageBox(QStringLiteral("Reset Data"),
                              QStringLiteral("Reset all trace and sampling data?"),
                              MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("question-48.png"), kYesNo);
}

int MsgBox_InstCacheNotInitialized()
{
    // A notice with Ok alone: the click counts as a yes, so the return value says little beyond
    // that the box was answered.
    return GUI_ShowMessageBox(
        QStringLiteral("Instruction Cache not Initialized"),
        QStringLiteral("The Vorta firmware reports that its instruction cache is not initialized.\n"
                       "This is probably due to the fact that no program file was specified.\n\n"
                       "An uninitialized cache will lead to inaccuarate instruction trace data.\n\n"
                       "Please use command \"Debug.ReadIntoInstCache\" to initialize the cache manually."),
        MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("warning-48.png"), kOk);
}

int MsgBox_SettingLockedWhileDebugging(const QString &settingName)
{
    // The setting's name appears only in the title; the message is the same for every setting.
    QString title = QStringLiteral("<Setting>");
    title.replace(QStringLiteral("<Setting>"), settingName);
    return GUI_ShowMessageBox(title, QStringLiteral("This setting cannot be edited while debugging"),
                              MSGBOX_REMEMBER_NEVER, QStringLiteral("info-48.png"), kOk);
}

int MsgBox_ConfirmReloadProgramFile()
{
    // Needs Qt::RichText because of the <br>, which plain text would show as it stands.
    return GUI_ShowMessageBox(
        QStringLiteral("Reload Program File"),
        QStringLiteral(
            "The program file has been modified by another application.<br>Do you want to reload it?"),
        MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("question-48.png"), kYesNo, nullptr, Qt::RichText);
}

int MsgBox_ConfirmStopDebugging()
{
    return GUI_ShowMessageBox(QStringLiteral("Stop Debugging"), QStringLiteral("Close this Session?"),
                              MSGBOX_REMEMBER_NEVER, QStringLiteral("control-power-red.png"), kYesNo);
}

int MsgBox_SourceFileChanged()
{
    return GUI_ShowMessageBox(
        ProductTitle(),
        QStringLiteral("This source file has changed. It no longer matches the version of\n"
                       " the file used to build the application beeing debugged."),
        MSGBOX_REMEMBER_NEVER, QStringLiteral("info-48.png"), kOk);
}

int MsgBox_ConfirmDownload()
{
    return GUI_ShowMessageBox(ProductTitle(), QStringLiteral("Program file opened. Download to target?"),
                              MSGBOX_REMEMBER_NEVER, QStringLiteral("question-48.png"), kYesNo);
}

int MsgBox_ConfirmStartWithModifiedSources()
{
    // No check box is offered here; the third button is the way to remember, and it can only
    // remember a yes. Callers get MSGBOX_YES for it, just as for a plain Yes.
    return GUI_ShowMessageBoxAlwaysYes(
        ProductTitle(),
        QStringLiteral("Source files have been modified and might not match the files used to build the "
                       "application.\nStart debugging?"),
        MSGBOX_REMEMBER_NEVER, QStringLiteral("question-48.png"), kYesNoAlwaysYes, QString(), QString());
}

int MsgBox_ConfirmEditDocument()
{
    // The text names no document, so "Yes and do not show again" given for one document answers
    // the question for all of them.
    return GUI_ShowMessageBoxAlwaysYes(
        ProductTitle(),
        QStringLiteral("You are about to edit this document. Note that edited documents might not match\n"
                       "the debug information until the application is recompiled and programmed.\n"
                       "Continue editing?"),
        MSGBOX_REMEMBER_NEVER, QStringLiteral("document-pencil-32.png"), kYesNoAlwaysYes, QString(),
        QString());
}

int MsgBox_ConfirmAbortSession()
{
    return GUI_ShowMessageBox(QStringLiteral("Target Connection Lost"),
                              QStringLiteral("Failed to read target status. Abort Debug Session?"),
                              MSGBOX_REMEMBER_NEVER, QStringLiteral("control-power-red.png"), kYesNo);
}

int MsgBox_AskSaveProject()
{
    // Cancel and closing the box both give MSGBOX_OTHER, so a caller can tell "do not save"
    // (MSGBOX_NO) from "do not go on".
    return GUI_ShowMessageBox(QStringLiteral("Save Project Changes?"),
                              QStringLiteral("The current project was modified. Save changes?"),
                              MSGBOX_REMEMBER_NEVER, QStringLiteral("document-pencil-32.png"), kYesNoCancel);
}

int MsgBox_AskSaveDocument(const QString &fileName)
{
    QString text = QStringLiteral("<filename> is modified. Save changes?");
    text.replace(QStringLiteral("<filename>"), fileName);
    // Plain text, so that a file name with "<" or "&" is shown letter by letter.
    return GUI_ShowMessageBox(QStringLiteral("Save Document Changes?"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("document-pencil-32.png"), kYesNoCancel, nullptr, Qt::PlainText);
}

int MsgBox_AskSaveDocuments(const QStringList &names)
{
    // One name to a line between two blank lines: "a.c" and "b.c" become "a.c\nb.c" in the middle.
    // The one answer goes for the whole list.
    const QString text = QStringLiteral("The following documents are modified:") + QStringLiteral("\n\n") +
                         names.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                         QStringLiteral("Save all changes before closing?");
    return GUI_ShowMessageBox(QStringLiteral("Save Document Changes?"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("document-pencil-32.png"), kYesNoCancel, nullptr, Qt::PlainText);
}

int MsgBox_ConfirmOverwrite(const QString &fileName)
{
    QString text = QStringLiteral("<filename> already exists.\nDo you want to replace it?");
    text.replace(QStringLiteral("<filename>"), fileName);
    return GUI_ShowMessageBox(QStringLiteral("Confirm Overwrite"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("warning-48.png"), kYesNo, nullptr, Qt::PlainText);
}

int MsgBox_ConfirmReloadDocument(const QString &fileName, bool changedOutsideToo)
{
    QString text =
        changedOutsideToo
            ? QStringLiteral("<filename>\n\nThis document has been modified within Telvo and has also "
                             "been modified externally.\n\nDo you want Telvo to reload this document?")
            : QStringLiteral("<filename>\n\nThis document has been modified within Telvo.\n\n"
                             "Do you want to reload it from disk?");
    // Both variants carry the same placeholder, so the name is put in once, after the choice.
    text.replace(QStringLiteral("<filename>"), fileName);
    return GUI_ShowMessageBox(QStringLiteral("Confirm Overwrite"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("warning-48.png"), kYesNo, nullptr, Qt::PlainText);
}

// The kind picks the added sentence and the buttons: UTIL_ERROR_ASK_STOP asks with Yes and No,
// UTIL_ERROR_STOPPED only reports, and another kind shows the text unchanged. The last two have
// just Ok, which also returns MSGBOX_YES, so a caller must check the kind before it takes a yes as
// "stop the session".
int MsgBox_UtilError(const QString &text, int kind)
{
    QString message = text;
    if (kind == UTIL_ERROR_ASK_STOP)
        message += QStringLiteral("\n\nStop the debug session?");
    else if (kind == UTIL_ERROR_STOPPED)
        message += QStringLiteral("\n\nDebug session stopped");
    return GUI_ShowMessageBox(QStringLiteral("Util.Error"), message, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("exclamation-red.png"),
                              kind == UTIL_ERROR_ASK_STOP ? kYesNo : kOk, nullptr, Qt::PlainText);
}

int MsgBox_ProjectSaveFailed(const QString &reason)
{
    QString text = QStringLiteral("Project settings could not be saved: <reason>");
    text.replace(QStringLiteral("<reason>"), reason);
    return GUI_ShowMessageBox(QStringLiteral("Project Warning"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("document--exclamation.png"), kOk, nullptr, Qt::PlainText);
}

int MsgBox_BreakAtSymbolUnknown()
{
    QString text = QStringLiteral("Symbol <name> is unknown. Program halts at first instruction.");
    // The symbol becomes part of the message and so of the key: ticking the box for "main" does
    // not silence the notice for another symbol.
    text.replace(QStringLiteral("<name>"), SysVar_GetValueTextById(VAR_BREAK_AT_THIS_SYMBOL));
    return GUI_ShowMessageBox(QStringLiteral("Break at Symbol"), text, MSGBOX_REMEMBER_FOR_GOOD_2,
                              QStringLiteral("info-48.png"), kOk, nullptr, Qt::PlainText);
}

int MsgBox_AskOpenAsSourceOrBinary(const QString &path)
{
    QString text = QStringLiteral("Open \"<filename>\" as source or executable/binary file?");
    // Only the file name is shown, without its folder.
    text.replace(QStringLiteral("<filename>"), VFile::GetFileName(path));
    // The renamed buttons give the answers their meaning: MSGBOX_YES is source, MSGBOX_NO is
    // binary, and Cancel or closing gives MSGBOX_OTHER.
    return GUI_ShowMessageBoxAlwaysYes(
        QStringLiteral("File type unknown"), text, MSGBOX_REMEMBER_NEVER, QStringLiteral("question-48.png"),
        kYesNoCancel, QStringLiteral(" Source File "), QStringLiteral(" Binary File "), Qt::PlainText);
}

int MsgBox_ConfirmClear(const QString &actionText, const QString &postfix)
{
    QString text;
    // With a postfix, "&Clear All" and "Breakpoints" become "Clear all Breakpoints? "; without
    // one, "&Clear All" becomes "Clear All?". The replacement is case-sensitive and hits every
    // "All" in the joined text, the postfix and parts of words included. The trailing blank
    // belongs to the key of the remembered answer.
    if (!postfix.isEmpty()) {
        text = actionText + QLatin1Char(' ') + postfix;
        text.replace(QStringLiteral("All"), QStringLiteral("all"));
        text.remove(QLatin1Char('&'));
        text += QStringLiteral("? ");
    } else {
        text = QString(actionText).remove(QLatin1Char('&')) + QLatin1Char('?');
    }
    // The title may keep its "&", as SetTitle removes it.
    return GUI_ShowMessageBox(actionText, text, MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("broom.png"),
                              kYesNo, nullptr, Qt::PlainText);
}

int MsgBox_SemihostingHalt(const QString &text)
{
    // Yes means "Disable Semihosting" and No means "Continue". Either can be remembered through
    // the check box, but only for exactly this text.
    return GUI_ShowMessageBoxAlwaysYes(QStringLiteral("Application halt on semihosting trap"), text,
                                       MSGBOX_REMEMBER_FOR_GOOD_2, QStringLiteral("warning-48.png"), kYesNo,
                                       QStringLiteral("Disable Semihosting"), QStringLiteral("Continue"),
                                       Qt::PlainText);
}

int MsgBox_ConfirmSemihostingFileOp(const QString &file, const QString &sourceFile, const QString &operation,
                                    bool *remembered)
{
    // The operation goes in first, so that a file name holding a placeholder stays as it is.
    QString head =
        QStringLiteral("The target application tries to <fileop>.\nThis is potentially insecure and "
                       "could harm your host system.\n\nDo you want to perform this operation?\n\n");
    head.replace(QStringLiteral("<fileop>"), operation);
    QString text;
    // With a source file the message shows a from/to pair, where `file` is the destination;
    // without one, `file` alone is named.
    if (!sourceFile.isEmpty()) {
        text = head + QStringLiteral("From:\t<from_filename>\nTo:  \t<to_filename>");
        text.replace(QStringLiteral("<from_filename>"), sourceFile);
        text.replace(QStringLiteral("<to_filename>"), file);
    } else {
        text = head + QStringLiteral("Filename: <filename>");
        text.replace(QStringLiteral("<filename>"), file);
    }
    // Operation and names are part of the message, so a remembered answer holds only for the same
    // operation on the same files. Through `remembered` the caller learns whether a yes is stored
    // for it.
    return GUI_ShowMessageBox(QStringLiteral("Unsafe semihosting request"), text, MSGBOX_REMEMBER_FOR_GOOD_2,
                              QStringLiteral("warning-48.png"), kYesNo, remembered, Qt::PlainText);
}
