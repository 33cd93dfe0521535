#pragma once

#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

class CMessageBox;

// Every modal question, warning and notice of the program, shown through CMessageBox on the
// main window. Answers: 1 yes (Yes, Ok or another accepting button), 0 no, 2 anything else
// (Cancel, Escape, a box closed without a button, a box that could not be shown).
// GUI thread only.
enum MSGBOX_ANSWER : int
{
    MSGBOX_NO = 0,
    MSGBOX_YES = 1,
    MSGBOX_OTHER = 2,
};

// Remembering: 0 nothing (no check box); -1 and -2 for good (the two behave alike).
enum MSGBOX_REMEMBER : int
{
    MSGBOX_REMEMBER_NEVER = 0,
    MSGBOX_REMEMBER_FOR_GOOD = -1,
    MSGBOX_REMEMBER_FOR_GOOD_2 = -2,
};

// The box with title, text, icon (image name), buttons and remembering set; null when it
// cannot be made. `format` decides whether the text is rich (AutoText: when it looks like
// markup); texts that carry outside names are passed as PlainText. Links never open.
CMessageBox *GUI_CreateMessageBox(const QString &title, const QString &text, int hours, const QString &icon,
                                  QDialogButtonBox::StandardButtons buttons,
                                  Qt::TextFormat format = Qt::AutoText);

// Shows a box, one at a time: asked while another is open it answers 2 at once without a
// box, so that no caller takes the missing answer for "no". `remembered` (may be null) is
// set when a yes is now remembered for good for the text.
int GUI_ShowMessageBox(const QString &title, const QString &text, int hours, const QString &icon,
                       QDialogButtonBox::StandardButtons buttons, bool *remembered = nullptr,
                       Qt::TextFormat format = Qt::AutoText);
// The variant with relabelled Yes and No buttons (empty texts keep the labels) and a
// "Yes and do not show again" button in place of RestoreDefaults, which remembers the yes.
int GUI_ShowMessageBoxAlwaysYes(const QString &title, const QString &text, int hours, const QString &icon,
                                QDialogButtonBox::StandardButtons buttons, const QString &yesText,
                                const QString &noText, Qt::TextFormat format = Qt::AutoText);

// Whether a box of GUI_ShowMessageBox is open now.
bool GUI_IsMessageBoxOpen();

// ---- The program's standard prompts

int MsgBox_ConfirmResetCodeProfile();
int MsgBox_ConfirmClearSamplingData();
int MsgBox_ConfirmResetData();
int MsgBox_InstCacheNotInitialized();
int MsgBox_SettingLockedWhileDebugging(const QString &settingName);
int MsgBox_ConfirmReloadProgramFile();
int MsgBox_ConfirmStopDebugging();
int MsgBox_SourceFileChanged();
int MsgBox_ConfirmDownload();
int MsgBox_ConfirmStartWithModifiedSources();
int MsgBox_ConfirmEditDocument();
int MsgBox_ConfirmAbortSession();
// 1 save, 0 discard, 2 cancel.
int MsgBox_AskSaveProject();
int MsgBox_AskSaveDocument(const QString &fileName);
int MsgBox_AskSaveDocuments(const QStringList &names);
int MsgBox_ConfirmOverwrite(const QString &fileName);
int MsgBox_ConfirmReloadDocument(const QString &fileName, bool changedOutsideToo);
// Kinds of MsgBox_UtilError.
enum MSGBOX_UTIL_ERROR_KIND : int
{
    UTIL_ERROR_PLAIN = 0,
    UTIL_ERROR_ASK_STOP = 1,
    UTIL_ERROR_STOPPED = 2,
};
int MsgBox_UtilError(const QString &text, int kind);
int MsgBox_ProjectSaveFailed(const QString &reason);
int MsgBox_BreakAtSymbolUnknown();
// 1 source file, 0 binary file, 2 cancel.
int MsgBox_AskOpenAsSourceOrBinary(const QString &path);
int MsgBox_ConfirmClear(const QString &actionText, const QString &postfix);
// 1 disable semihosting, 0 continue.
int MsgBox_SemihostingHalt(const QString &text);
// `remembered` (may be null) tells whether the operation is now allowed for good; the answer
// is remembered for the exact text, so for this file and operation only.
int MsgBox_ConfirmSemihostingFileOp(const QString &file, const QString &sourceFile, const QString &operation,
                                    bool *remembered);
