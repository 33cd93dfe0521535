// The code-profile window's filters: the four filter commands, the include and exclude dialogs,
// the filters of the selected row, removing all filters, the Show Filters dialog, the exclusion of
// trailing NOPs from coverage, and the reset of the profile data.

#include "trace/profile/window/CodeProfileWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "gui/DialogHelpers.h"
#include "gui/MessageBoxes.h"
#include "gui/TreeView.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"
#include "trace/profile/CodeProfileNops.h"

#include <QAction>

namespace {

// The filter commands carried out, as command lines, oldest first (GUI thread only).
QStringList g_FilterLog;

QString HexText(U64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// Whether the newest coverage rule of exactly this pattern excludes: running it again would
// change nothing but the length of the list.
bool IsCoverageExcludeInForce(const CCodeProfileFilters &filters, const QString &pattern)
{
    for (auto rule = filters.CoverageRules.crbegin(); rule != filters.CoverageRules.crend(); ++rule) {
        if (rule->Pattern == pattern)
            return !rule->Include;
    }
    return false;
}

} // namespace

QStringList CCodeProfileWindow::GetFilterLog()
{
    return g_FilterLog;
}

void CCodeProfileWindow::ClearFilterLog()
{
    g_FilterLog.clear();
}

void CCodeProfileWindow::AppendToFilterLog(int actionId)
{
    g_FilterLog.append(ACTION_FormatCall(actionId));
}

// ---- Filter commands

void CCodeProfileWindow::RunFilterCommand(int actionId, bool include, CP_FILTER_KIND kind)
{
    // A command carries its pattern; a click in a menu (not run through the command table) carries
    // none, whatever an earlier command left stored, and asks for it.
    const QString pattern = ACTION_IsRunning(actionId) && !ACTION_GetArgs(actionId).isEmpty()
                                ? ACTION_GetArgStr(actionId)
                                : QString();
    if (pattern.isEmpty()) {
        if (include)
            OnActionIncludeDialogTriggered();
        else
            OnActionExcludeDialogTriggered();
        return;
    }
    if (!GetDataModel())
        return;
    AppendToFilterLog(actionId);
    GetDataModel()->AddFilterRules({pattern}, include, kind);
    ReapplySort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionProfileExcludeTriggered()
{
    RunFilterCommand(CP_ACTION_PROFILE_EXCLUDE, false, CP_FILTER_LOAD);
}

void CCodeProfileWindow::OnActionProfileIncludeTriggered()
{
    RunFilterCommand(CP_ACTION_PROFILE_INCLUDE, true, CP_FILTER_LOAD);
}

void CCodeProfileWindow::OnActionCoverageExcludeTriggered()
{
    RunFilterCommand(CP_ACTION_COVERAGE_EXCLUDE, false, CP_FILTER_COVERAGE);
}

void CCodeProfileWindow::OnActionCoverageIncludeTriggered()
{
    RunFilterCommand(CP_ACTION_COVERAGE_INCLUDE, true, CP_FILTER_COVERAGE);
}

// ---- Dialogs

CP_FILTER_REQUEST CCodeProfileWindow::RunFilterDialog(int mode, const QString &pattern)
{
    auto *dialog = new CCodeProfileFilterDialog(GUI_GetMainWindow() ? GUI_GetMainWindow() : this);
    dialog->Mode = mode;
    dialog->SetMode();
    dialog->SetPattern(pattern);
    dialog->exec();
    const CP_FILTER_REQUEST request = dialog->GetRequest();
    delete dialog;
    return request;
}

void CCodeProfileWindow::RunFilterDialogCommands(bool include)
{
    const CP_FILTER_REQUEST request = RunFilterDialog(
        include ? CP_FILTER_DIALOG_INCLUDE : CP_FILTER_DIALOG_EXCLUDE, GetCurrentItem()->GetFilterText());
    // An empty pattern would only open the dialog again.
    if (!request.Accepted || request.Pattern.isEmpty())
        return;
    if (request.ApplyToLoad)
        ACTION_Exec(include ? CP_ACTION_PROFILE_INCLUDE : CP_ACTION_PROFILE_EXCLUDE, request.Pattern);
    if (request.ApplyToCoverage)
        ACTION_Exec(include ? CP_ACTION_COVERAGE_INCLUDE : CP_ACTION_COVERAGE_EXCLUDE, request.Pattern);
}

void CCodeProfileWindow::OnActionExcludeDialogTriggered()
{
    RunFilterDialogCommands(false);
}

void CCodeProfileWindow::OnActionIncludeDialogTriggered()
{
    RunFilterDialogCommands(true);
}

// ---- Filters of the selected row

void CCodeProfileWindow::OnActionToggleFiltersTriggered()
{
    CCodeProfileItem *item = GetCurrentItem();
    if (!GetDataModel() || !item->IsValid())
        return;
    const QString text = item->GetFilterText();
    const bool load = IsExcluded(item, CP_FILTER_LOAD);
    const bool coverage = IsExcluded(item, CP_FILTER_COVERAGE);
    if (!load)
        ACTION_Exec(CP_ACTION_PROFILE_EXCLUDE, text);
    if (!coverage)
        ACTION_Exec(CP_ACTION_COVERAGE_EXCLUDE, text);
    if (load && coverage) {
        ACTION_Exec(CP_ACTION_PROFILE_INCLUDE, text);
        ACTION_Exec(CP_ACTION_COVERAGE_INCLUDE, text);
    }
    ReapplySort();
    UpdateActions();
}

void CCodeProfileWindow::ExcludeFromOne(QAction *action, CP_FILTER_KIND kind, int excludeId, int includeId)
{
    CCodeProfileItem *item = GetCurrentItem();
    if (!GetDataModel() || !item->IsValid())
        return;
    const bool checked = action->isChecked();
    if (checked == IsExcluded(item, kind))
        return;
    ACTION_Exec(checked ? excludeId : includeId, item->GetFilterText());
}

void CCodeProfileWindow::OnActionExcludeFromLoadTriggered()
{
    ExcludeFromOne(GetAction("actionCPExcludeFromLoad"), CP_FILTER_LOAD, CP_ACTION_PROFILE_EXCLUDE,
                   CP_ACTION_PROFILE_INCLUDE);
}

void CCodeProfileWindow::OnActionExcludeFromCovTriggered()
{
    ExcludeFromOne(GetAction("actionCPExcludeFromCov"), CP_FILTER_COVERAGE, CP_ACTION_COVERAGE_EXCLUDE,
                   CP_ACTION_COVERAGE_INCLUDE);
}

void CCodeProfileWindow::OnActionRemoveAllFiltersTriggered()
{
    if (GetDataModel())
        GetDataModel()->RemoveAllFilters();
    ClearFilterLog();
    ReapplySort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionShowFiltersTriggered()
{
    if (!GetDataModel())
        return;
    auto *dialog = new CCodeProfileFilterDialog(this);
    dialog->Mode = CP_FILTER_DIALOG_SHOW;
    dialog->SetMode();
    dialog->ShowHistory(g_FilterLog);
    dialog->ShowCoverageFilters(*GetDataModel()->Filters().BuildExcludedTree(CP_FILTER_COVERAGE));
    dialog->ShowLoadFilters(*GetDataModel()->Filters().BuildExcludedTree(CP_FILTER_LOAD));
    dialog->exec();
    delete dialog;
}

// ---- Trailing NOPs

QList<U64> CCodeProfileWindow::FindTrailingNOPs()
{
    return CodeProfile_FindTrailingNOPs();
}

void CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered()
{
    CCodeProfileDataModel *model = GetDataModel();
    if (!model)
        return;
    const QList<U64> addresses = FindTrailingNOPs();
    if (addresses.isEmpty())
        return;
    // Every build of the tree runs this again: NOPs whose exclusion is still in force keep their
    // one rule and log line.
    QStringList texts;
    for (U64 address : addresses) {
        const QString text = HexText(address);
        if (texts.contains(text) || IsCoverageExcludeInForce(model->Filters(), text))
            continue;
        ACTION_SetArgs(CP_ACTION_COVERAGE_EXCLUDE, text);
        AppendToFilterLog(CP_ACTION_COVERAGE_EXCLUDE);
        texts.append(text);
    }
    ACTION_ResetCall(CP_ACTION_COVERAGE_EXCLUDE);
    if (texts.isEmpty())
        return;
    CTreeView *view = GetView();
    const bool sorting = view && view->isSortingEnabled();
    if (view)
        view->setSortingEnabled(false);
    model->AddFilterRules(texts, false, CP_FILTER_COVERAGE);
    if (view)
        view->setSortingEnabled(sorting);
    ReapplySort();
    UpdateActions();
    QString command = ACTION_FormatCall(CP_ACTION_COVERAGE_EXCLUDE_NOPS);
    command.remove(QLatin1Char(';'));
    LOG_Info(command + QStringLiteral(": filtered ") + QString::number(texts.size()) +
             QStringLiteral(" NOP instructions from the code coverage statistic"));
}

// ---- Reset

void CCodeProfileWindow::OnActionResetTriggered()
{
    ClearDataWithNotification();
}

void CCodeProfileWindow::ClearDataWithNotification()
{
    if (MsgBox_ConfirmResetCodeProfile() == MSGBOX_YES)
        ClearData();
}

void CCodeProfileWindow::OnActionProfileResetTriggered()
{
    ClearData();
}
