// The Find group: Find.Text, Find.SourceFile, Find.Function and Find.GlobalData open the
// quick-find popup, Find.TextInFiles and Find.TextInTrace their dialogs, each preset with the
// search text (the argument, else what the focused window shows selected or under its
// cursor). A project script has no hand to press the dialogs' Find All: called from a script with
// a text, the two run Find All at once into the Find Results window, whose Window.Export then
// writes the matches out. The popup and the dialogs belong to the search subsystem and are
// reached through their registered seams. GUI thread only.

#include "mainwindow/commands/FindCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/FindInTraceDialog.h"
#include "gui/FindReplaceDialog.h"
#include "gui/Fonts.h"
#include "gui/QuickFindWidget.h"
#include "mainwindow/MainWindow.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"
#ifdef TELVO_HAVE_SEARCH
#include "search/files/FindResultsWindow.h"
#endif

#include <QDateTime>

namespace {

// The project's source files as the Source Files window lists them: the program's.
QStringList ProjectSourceFiles()
{
    return ELF_GetSrcFilePaths();
}

// A search dialog in the application's font (the user's, when one is stored), its showing
// time recorded, shown without blocking.
template <typename DIALOG> void ShowSearchDialog(DIALOG *dialog)
{
    dialog->SetDialogFont(GUI_GetFont(FONT_APP));
    dialog->SetShowTime(QDateTime::currentMSecsSinceEpoch());
    dialog->ShowModeless();
}

} // namespace

QString CMainWindow::GetActionTextArg(int actionId)
{
    QString text = ACTION_GetArgs(actionId).value(0);
    if (!text.isEmpty())
        return text;
    CWindow *window = GetFocusedWindow();
    if (!window)
        return text;
    text = window->GetSelectedText();
    if (text.isEmpty())
        text = window->GetWordUnderCursor();
    if (!text.isEmpty())
        ACTION_SetArgs(actionId, text);
    return text;
}

void CMainWindow::OpenQuickFind(int actionId, int mode)
{
    const QString text = GetActionTextArg(actionId);
    const CQuickFindWidget::FACTORY make = CQuickFindWidget::GetFactory();
    const CSourceWindow *source = CSourceWindow::FindInstance();
    CQuickFindWidget *popup = make ? make(mode, source ? source->GetTextEditor() : nullptr) : nullptr;
    if (!popup)
        return;
    popup->SetCompletions(ProjectSourceFiles());
    popup->SetText(text);
    popup->ShowPopup();
}

void CMainWindow::OnActionFindTextTriggered()
{
    OpenQuickFind(ID_FIND_TEXT, QUICK_FIND_TEXT);
}

void CMainWindow::OnActionFindSrcFileTriggered()
{
    OpenQuickFind(ID_FIND_SOURCE_FILE, QUICK_FIND_SOURCE_FILE);
}

void CMainWindow::OnActionFindFuncTriggered()
{
    OpenQuickFind(ID_FIND_FUNCTION, QUICK_FIND_FUNCTION);
}

void CMainWindow::OnActionFindGlobalDataTriggered()
{
    OpenQuickFind(ID_FIND_GLOBAL_DATA, QUICK_FIND_GLOBAL_DATA);
}

void CMainWindow::OnActionFindTextInFilesTriggered()
{
    if (!ACTION_CheckArgCount(ID_FIND_TEXT_IN_FILES, 0))
        return;
    const QString text = GetActionTextArg(ID_FIND_TEXT_IN_FILES);
    CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance();
    if (!dialog)
        return;
    const CSourceWindow *source = CSourceWindow::FindInstance();
    dialog->SetOpenDocuments(source ? source->GetFilePaths() : QStringList());
    dialog->SetProjectFiles(ProjectSourceFiles());
    if (source && source->GetActiveFileNo() != CSourceWindow::NO_FILE)
        dialog->SetCurrentDocument(source->GetActiveFile().Path);
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog->SetSearchText(text);
    if (ACTION_IsScriptCall() && !text.isEmpty()) {
        ACTION_SetResult(ID_FIND_TEXT_IN_FILES, dialog->FindAll());
        return;
    }
    dialog->FocusSearchText();
    ShowSearchDialog(dialog);
}

void CMainWindow::OnActionFindTextInTraceTriggered()
{
    if (!ACTION_CheckArgCount(ID_FIND_TEXT_IN_TRACE, 0))
        return;
    const QString text = GetActionTextArg(ID_FIND_TEXT_IN_TRACE);
    CFindInTraceDialog *dialog = CFindInTraceDialog::GetInstance();
    if (!dialog)
        return;
    dialog->SetSearchText(text);
    if (ACTION_IsScriptCall() && !text.isEmpty()) {
        ACTION_SetResult(ID_FIND_TEXT_IN_TRACE, dialog->FindAll());
        return;
    }
    ShowSearchDialog(dialog);
}

void CMainWindow::OnActionShowNextResultTriggered()
{
    if (!ACTION_CheckArgCount(ID_SHOW_NEXT_RESULT, 0))
        return;
#ifdef TELVO_HAVE_SEARCH
    if (CFindResultsWindow *results = CFindResultsWindow::FindInstance())
        results->ShowNextResult();
#endif
}

void CMainWindow::OnActionShowPrevResultTriggered()
{
    if (!ACTION_CheckArgCount(ID_SHOW_PREV_RESULT, 0))
        return;
#ifdef TELVO_HAVE_SEARCH
    if (CFindResultsWindow *results = CFindResultsWindow::FindInstance())
        results->ShowPrevResult();
#endif
}
