// The background-memory-access question: a debug window that reads memory while the program
// runs, on a probe that can do so only by halting the CPU briefly, makes the main window ask
// whether that may happen. The answer becomes VAR_ALLOW_BMA_EMULATION as Edit.SysVar would set
// it, which marks the variable chosen, so the question comes once per set of system variables;
// an answer the user asks to keep also goes into the project.
//
// The 200 ms online update asks, and so does a resume (posted: never from inside the device
// event fan-out). The timer keeps ticking while the box is open: a tick then leaves the question
// alone instead of taking the missing answer for "no". A box closed without an answer puts the
// question off until the next connection.

#include "commands/project/Project.h"
#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/MessageBox.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PendingWindowInputs.h"

namespace {

// The probe's background-memory-access capability (HW_CAP_BMA).
enum BMA_CAPABILITIES : int
{
    BMA_NONE = 0,
    BMA_TRUE_BACKGROUND = 1,
    BMA_STOP_MODE = 2, // the CPU is halted around each access
};

const char *const kBMAQuestionTitle = "Background Memory Access Emulation";
const char *const kBMAPageUrl = "https://www.morvex.com/support/background-memory-access";

QString BMAQuestionText()
{
    return QStringLiteral(
               "Debugging features have been activated that require memory<br>to be accessed periodically "
               "while the program is running.<br><br>The target does not support memory access during "
               "program execution.<br>Vorta has to stop the CPU for a short period of time when accessing"
               "<br>memory (background memory access emulation).<br><br>For details, refer to "
               "<a href=\"%1\">%1</a><br><br>Enable background memory access emulation?")
        .arg(QLatin1String(kBMAPageUrl));
}

} // namespace

QString CMainWindow::GetBMAQuestionTitle()
{
    return QLatin1String(kBMAQuestionTitle);
}

bool CMainWindow::IsBackgrMemAccRequired() const
{
    for (const CWindow *window : m_Windows) {
        if (window != this && window->IsOpen() && window->IsBackgrMemAccRequired())
            return true;
    }
    return false;
}

bool CMainWindow::IsOSPluginActive() const
{
    return MainWindow_IsOSPluginLoaded();
}

bool CMainWindow::NeedsBMAQuestion() const
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && !device->IsHalted() && IsBackgrMemAccRequired() &&
           !device->IsBgMemAccessAvailable();
}

int CMainWindow::AskBMAEmulation()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || device->GetHWCapability(HW_CAP_BMA) != BMA_STOP_MODE)
        return MSGBOX_OTHER;
    if (SysVar_IsSet(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)))
        return MSGBOX_OTHER;
    if (m_BMAQuestionPutOff || GUI_IsMessageBoxOpen())
        return MSGBOX_OTHER;
    const QString text = BMAQuestionText();
    const int answer = GUI_ShowMessageBox(
        GetBMAQuestionTitle(), text, MSGBOX_REMEMBER_FOR_GOOD, QStringLiteral("question-48.png"),
        QDialogButtonBox::Yes | QDialogButtonBox::No, nullptr, Qt::RichText);
    if (answer != MSGBOX_YES && answer != MSGBOX_NO) {
        m_BMAQuestionPutOff = true;
        return answer;
    }
    // The question may have been answered meanwhile (a script or the user set the variable
    // while the box was open): that choice stands.
    if (SysVar_IsSet(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)))
        return answer;
    if (CMessageBox::LoadAnswerFor(text) != 0) {
        if (CProject *project = CProject::GetInstance())
            project->SaveSysVar(VAR_ALLOW_BMA_EMULATION, U64(answer));
    }
    // What Edit.SysVar does for the variable, without running a user action: an internal run
    // would count as the user's and end a script's pause.
    SysVar_SetValue(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION), U64(answer), false);
    emit SysVarEdited(VAR_ALLOW_BMA_EMULATION, answer);
    return answer;
}
