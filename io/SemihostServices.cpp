/*
 * Fills one table of plain functions through which semihosting reaches the terminal, dialogs,
 * message boxes and the settings store. SemihostServices_Register hands over that table and also
 * installs the prompt that SH_CheckPermission falls back on, so a file operation can go through
 * CheckPermission into the store and come back out through PermissionPrompt. The exit action is
 * set separately and survives unregistering.
 */
#include "io/SemihostServices.h"

#include "device/semihost/SemiHost.h"
#include "foundation/Log.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/InputDialog.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "io/SemihostSettings.h"
#include "io/SemihostSettingsDialog.h"
#include "io/TerminalWindow.h"

#include <QApplication>
#include <QLabel>

#include <memory>

namespace {

// Null until SemihostServices_SetExitAction supplies one; RunExitAction then does nothing.
SEMIHOST_EXIT_ACTION g_ExitAction = nullptr;

void AppendTerminal(const QString &text, bool error)
{
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    if (error)
        terminal->AddErrorText(text);
    else
        terminal->AddText(text);
}

void WaitForTerminalInput(int)
{
    CTerminalWindow::GetInstance()->WaitForInput();
}

void ConsoleError(const QString &text)
{
    LOG_Error(text);
}

// `text` is written whether or not the user confirms, so callers must go by the return value. With
// `oneChar` set, `maxChars` is ignored and a zero character means no input.
bool GetInput(const QString &groupTitle, U64 maxChars, bool oneChar, QString *text)
{
    auto dialog = std::make_unique<CInputDialog>(QApplication::activeWindow());
    dialog->SetTitle(QStringLiteral("Target application is waiting for input"));
    dialog->SetGroupTitle(groupTitle);
    dialog->SetOkButtonText(QStringLiteral("OK"));
    if (oneChar) {
        const ushort c = dialog->GetChar();
        *text = c ? QString(QChar(c)) : QString();
        return c != 0;
    }
    // Capped before the cast so that the int cannot turn negative: 0x80000000 becomes 0x7FFFFFFF.
    const int limit = maxChars > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(maxChars);
    dialog->SetMaxChars(limit);
    dialog->label->setText(QStringLiteral("0/") + QString::number(limit) + QStringLiteral(" characters"));
    dialog->label->show();
    *text = dialog->GetMultiLineText();
    return dialog->GetResult() == CDialog::RESULT_ACCEPTED;
}

int CheckPermission(int operation, int openMode, const QString &fileName, const QString &otherName)
{
    // SH_CheckPermission settles an undecided permission by prompting, so whatever is not
    // PERMITTED counts as refused here.
    return SH_CheckPermission(operation, openMode, fileName, otherName) == SH_PERMISSION_PERMITTED
               ? SEMIHOST_PERMISSION_GRANTED
               : SEMIHOST_PERMISSION_REFUSED;
}

void ShowStatus(const QString &text)
{
    CStatusBar::GetInstance()->SetStatusMessage(text);
}

bool ShowTrapMessage(const QString &text)
{
    if (MsgBox_SemihostingHalt(text) != 1)
        return false;
    // The dialog is used without being shown: DisableSemihosting sets its controls, applies them
    // and saves the result.
    CSemihostSettingsDialog::GetInstance(QApplication::activeWindow())->DisableSemihosting();
    return true;
}

void RunExitAction(bool halt)
{
    if (g_ExitAction)
        g_ExitAction(halt);
}

bool ConfirmOverwrite(const QString &path)
{
    return MsgBox_ConfirmOverwrite(path) == 1;
}

bool PermissionPrompt(const QString &fileName, const QString &otherFileName, const QString &description,
                      bool *remember)
{
    return MsgBox_ConfirmSemihostingFileOp(fileName, otherFileName, description, remember) == 1;
}

void ShowSettingsDialog()
{
    // The parent matters only if this call creates the dialog; an existing instance keeps the
    // parent it has.
    CSemihostSettingsDialog *dialog = CSemihostSettingsDialog::GetInstance(GUI_GetMainWindow());
    // setFont reaches the children that have no font of their own.
    dialog->setFont(GUI_GetFont(FONT_APP));
    dialog->exec();
}

// Registration passes on the address of this table, so it needs static lifetime. Designated
// initialisers must follow the member order of the struct.
const SEMIHOST_USER_INTERFACE kServices = {
    .AppendTerminal = AppendTerminal,
    .ConsoleError = ConsoleError,
    .GetInput = GetInput,
    .CheckPermission = CheckPermission,
    .GetSetting = SH_GetSetting,
    .GetSettingString = SH_GetSettingString,
    .GetSettingsString = SH_GetSettingsString,
    .ShowTrapMessage = ShowTrapMessage,
    .ShowStatus = ShowStatus,
    .RunExitAction = RunExitAction,
    .ConfirmOverwrite = ConfirmOverwrite,
    .GetSandboxFolder = SH_GetSandboxFolder,
    .MayLeaveSandbox = SH_MayLeaveSandbox,
    .WaitForInput = WaitForTerminalInput,
    .ShowSettingsDialog = ShowSettingsDialog,
};

} // namespace

void SemihostServices_Register()
{
    SemiHost_SetUserInterface(&kServices);
    SH_SetPermissionPrompt(PermissionPrompt);
}

// Clears both hooks. Without the prompt, operations that the store leaves undecided are refused.
void SemihostServices_Unregister()
{
    SemiHost_SetUserInterface(nullptr);
    SH_SetPermissionPrompt(nullptr);
}

void SemihostServices_SetExitAction(SEMIHOST_EXIT_ACTION action)
{
    g_ExitAction = action;
}
