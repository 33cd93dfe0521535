/*
 * Shows the code profile as a tree and connects it to the actions, settings and other views that
 * work on it. The constructor makes the actions from FORM_ACTIONS first, then the view and the
 * model, which the rest of the code reaches through a file-wide pointer. OnInstCacheUpdated
 * rebuilds the tree through Init while the window is visible, and deeper rows are built when they
 * are expanded. Flag changes from menu or settings meet in SetModelFlag, and UpdateActions brings
 * check marks, texts and enabled states in line with the current item and the excluded sets.
 * Clicking an item emits selection signals; activating it also opens source or disassembly.
 */
#include "trace/profile/window/CodeProfileWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "device/streams/TraceSources.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/FilterHeaderView.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/SymAttributes.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"
#include "trace/profile/CodeProfileItemDelegate.h"
#include "trace/profile/CodeProfileMarks.h"
#include "trace/profile/export/CodeProfileExportDialog.h"
#include "trace/store/TraceRunTally.h"
#include "views/source/SourceWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QLocale>

namespace {

// The one window and its model (GUI thread only).
CCodeProfileWindow *g_ProfileWindow = nullptr;
// The tree view is the model's parent and deletes it. The pointer is null before a window exists
// and again from its destructor on, which is why the methods that can run at such times test it.
CCodeProfileDataModel *g_ProfileWindowModel = nullptr;

// User actions of other windows the window offers.
enum : int
{
    // These must equal the ids in the action registry, since ACTION_GetQAction and ACTION_Exec
    // find the action by number.
    ACTION_ID_TOOLS_TRACE_SETTINGS = 35,
    ACTION_ID_TIMELINE_RESET = 82,
    ACTION_ID_SHOW_SOURCE = 162,
    ACTION_ID_SHOW_DISASSEMBLY = 165,
    ACTION_ID_BREAK_SET = 359,
    ACTION_ID_BREAK_CLEAR = 360,
};

// One action of the form. Name becomes the object name that GetAction searches for. A null Icon
// leaves the action without one, and a null Slot leaves it unconnected here.
struct FORM_ACTION
{
    const char *Name;
    const char *Text;
    bool Checkable;
    bool Checked;
    const char *Icon;
    void (CCodeProfileWindow::*Slot)();
};

using W = CCodeProfileWindow;
// The names are repeated as plain strings in OFFERED_ACTIONS, USER_SETTING_KEYS and the methods
// below, many of which use GetAction's result without a null test. A renamed or removed row
// therefore has to be changed in those places too.
const FORM_ACTION FORM_ACTIONS[] = {
    {"actionCPShowLoad", "Show &Load", true, true, "clock-select.png", nullptr},
    {"actionCPShowCoverage", "Show &Coverage", true, false, "edit-percent.png", nullptr},
    {"actionCPReset", "&Reset Execution Counters", false, false, nullptr, &W::OnActionResetTriggered},
    {"actionCPToggleFilters", "&Apply Filter", false, false, "funnel--plus.png",
     &W::OnActionToggleFiltersTriggered},
    {"actionCPRemoveAllFilters", "&Remove All Filters", false, false, "broom-filter.png",
     &W::OnActionRemoveAllFiltersTriggered},
    {"actionCPFileOpen", "Open F&ile", false, false, "folder-open-document-text.png",
     &W::OnActionFileOpenTriggered},
    {"actionCPGroupBySrcFile", "Group B&y Files", true, false, nullptr, &W::OnActionGroupBySrcFileTriggered},
    {"actionProfileReset", "&Reset", false, false, "funnel--plus.png", &W::OnActionProfileResetTriggered},
    {"actionProfileInclude", "&Include...", false, false, "funnel--plus.png",
     &W::OnActionProfileIncludeTriggered},
    {"actionProfileExclude", "E&xclude...", false, false, "funnel--minus.png",
     &W::OnActionProfileExcludeTriggered},
    {"actionCPShowInSource", "Execution Counters in S&ource", true, false, nullptr,
     &W::OnActionShowProfileInSrcTriggered},
    {"actionCPShowInDisassembly", "Execution Counters in Disasse&mbly", true, false, nullptr,
     &W::OnActionShowProfileInDasmTriggered},
    {"actionCPExcludeFromLoad", "Excluded From &Load", true, false, nullptr,
     &W::OnActionExcludeFromLoadTriggered},
    {"actionCPExcludeFromCov", "Excluded From Code Covera&ge", true, false, nullptr,
     &W::OnActionExcludeFromCovTriggered},
    {"actionCoverageInclude", "Include...", false, false, "funnel--plus.png",
     &W::OnActionCoverageIncludeTriggered},
    {"actionCoverageExclude", "Exclude...", false, false, "funnel--minus.png",
     &W::OnActionCoverageExcludeTriggered},
    {"actionCoverageExcludeNOPs", "Exclude All Trailing &NOPs", false, false, "funnel--minus.png",
     &W::OnActionCoverageExcludeNOPsTriggered},
    {"actionCPShowFilters", "&Show Filters...", false, false, "funnel--eye.png",
     &W::OnActionShowFiltersTriggered},
    {"actionCPSortWithFilter", "Sort Res&pects Filters", true, false, nullptr,
     &W::OnActionSortWithFilterTriggered},
    {"actionCPParentRelativeLoad", "Parent-Relative L&oad", true, false, nullptr,
     &W::OnActionParentRelativeLoadTriggered},
};

// The order in which AddActionsTo offers the form's actions.
const char *const OFFERED_ACTIONS[] = {
    "actionCPReset",
    "actionCPFileOpen",
    "actionCPGroupBySrcFile",
    "actionCPSortWithFilter",
    "actionCPParentRelativeLoad",
    "actionCPShowLoad",
    "actionCPShowCoverage",
    "actionCPToggleFilters",
    "actionCPShowFilters",
    "actionCPRemoveAllFilters",
    "actionCPShowInSource",
    "actionCPShowInDisassembly",
    "actionCPExcludeFromLoad",
    "actionCPExcludeFromCov",
    "actionProfileExclude",
    "actionProfileInclude",
    "actionProfileReset",
    "actionCoverageExclude",
    "actionCoverageExcludeNOPs",
    "actionCoverageInclude",
};

// Ties a user setting to the action that displays it and the model flag that carries it out, so
// the setting methods need no case per setting.
struct USER_SETTING_KEY
{
    int Id;
    const char *Key;
    const char *Action;
    U32 Flag;
};

// Action must name a checkable row of FORM_ACTIONS, because the check mark is where the setting's
// value is read from.
const USER_SETTING_KEY USER_SETTING_KEYS[] = {
    {CCodeProfileWindow::SETTING_GROUP_BY_FILES, "GroupByFiles", "actionCPGroupBySrcFile",
     CP_TREE_GROUP_BY_FILES},
    {CCodeProfileWindow::SETTING_SORT_RESPECTS_FILTERS, "SortRespectsFilters", "actionCPSortWithFilter",
     CP_MODEL_SORT_FILTERED},
    {CCodeProfileWindow::SETTING_PARENT_RELATIVE_LOAD, "ParentRelativeLoad", "actionCPParentRelativeLoad",
     CP_TREE_LOAD_RELATIVE},
};

// Null means that the id is not one of this window's own, and the callers then pass the request to
// the base class.
const USER_SETTING_KEY *SettingById(int id)
{
    for (const USER_SETTING_KEY &key : USER_SETTING_KEYS) {
        if (key.Id == id)
            return &key;
    }
    return nullptr;
}

// A variable without a row counts as off.
bool IsVarOn(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

// An item counts as code when its kind is set and, for the special kinds 8 and 9, its first
// child is code.
bool IsCode(const CCodeProfileItem *item)
{
    return item && item->IsValid();
}

// Finds the address that stands for an item, with all bits set meaning that there is none. The
// item's own address goes first, then the start of its first range.
U64 ItemAddress(const CCodeProfileItem *item)
{
    if (!item)
        return ~U64(0);
    // Address 0 is accepted only together with a size: Addr 0 with Size 4 yields 0, while Addr 0
    // with Size 0 counts as unset. If the first range of such an unset item starts at 0x200, the
    // result is 0x200.
    if (item->Addr != ~U64(0) && !(item->Addr == 0 && item->Size == 0))
        return item->Addr;
    if (!item->AddrRanges.isEmpty())
        return item->AddrRanges.front().start;
    return ~U64(0);
}

QString HexAddress(U64 address)
{
    // The prefix is added after toUpper so that its x stays lower case: 0x2000ab becomes
    // "0x2000AB".
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

CCodeProfileItem &EmptyItem()
{
    static CCodeProfileItem empty;
    return empty;
}

} // namespace

CCodeProfileWindow::CCodeProfileWindow(QWidget *parent)
    : CModelViewWindow(parent, QStringLiteral("Code Profile"))
{
    setObjectName(QStringLiteral("CodeProfileWindow"));
    setWindowTitle(QStringLiteral("Code Profile"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setWindowIcon(GUI_GetIcon(QStringLiteral("application-clock.png")));
    // The actions come first because the linking, AddActionsTo and the closing Clear all look them
    // up.
    BuildActions();

    m_TreeView = new CTreeView(this);
    setCentralWidget(m_TreeView);
    g_ProfileWindowModel = new CCodeProfileDataModel(m_TreeView);
    g_ProfileWindow = this;
    // The user-action rows give shortcuts and tips; the form's own are replaced.
    ACTION_LinkWidgetActions(this);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetView(m_TreeView, true);
    SetModel(g_ProfileWindowModel, nullptr);
    m_TreeView->setItemDelegate(new CCodeProfileItemDelegate(m_TreeView));
    m_TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The window and the tree get the same QAction objects, so a check mark or text set once is
    // right in both.
    AddActionsTo(this);
    AddActionsTo(m_TreeView);
    // Focus given to the window goes on to the tree's viewport, so keys reach the rows at once.
    setFocusProxy(m_TreeView->viewport());
    setContextMenuPolicy(Qt::CustomContextMenu);
    GetUpdateTimer()->setSingleShot(false);
    GetUpdateTimer()->setInterval(UPDATE_INTERVAL_MS);
    if (CFilterHeaderView *filterHeader = GetFilterHeaderView())
        connect(filterHeader, &CFilterHeaderView::FilterEdited, this,
                &CCodeProfileWindow::OnTableColFilteredEdited);
    connect(m_TreeView, &QWidget::customContextMenuRequested, this,
            &CCodeProfileWindow::OnContextMenuRequested);
    // The source and disassembly side bars show this model's marks.
    CodeProfileMarks_SetModel(g_ProfileWindowModel);
    // Clear stands last because it goes through UpdateActions, which needs the actions, the view
    // and the model.
    Clear();
}

CCodeProfileWindow::~CCodeProfileWindow()
{
    // The marks hold the model that the constructor gave them, so they are detached before the
    // model is destroyed.
    CodeProfileMarks_SetModel(nullptr);
    // The child widgets, and the model with them, are destroyed later by the base classes.
    // Dropping the pointers now lets code that runs during that teardown find null instead of a
    // dying model.
    if (g_ProfileWindow == this) {
        g_ProfileWindow = nullptr;
        g_ProfileWindowModel = nullptr;
        // The log describes the model's rules, which go with it.
        ClearFilterLog();
    }
}

// Returns null when there is no window; it does not create one.
CCodeProfileWindow *CCodeProfileWindow::FindInstance()
{
    return g_ProfileWindow;
}

CCodeProfileDataModel *CCodeProfileWindow::GetDataModel()
{
    return g_ProfileWindowModel;
}

// Without a model the result holds default, empty filters.
CP_EXPORT_FILTERS CCodeProfileWindow::GetFilters()
{
    CP_EXPORT_FILTERS filters;
    if (g_ProfileWindowModel) {
        filters.LoadRules = g_ProfileWindowModel->Filters().LoadRules;
        filters.CoverageRules = g_ProfileWindowModel->Filters().CoverageRules;
    }
    return filters;
}

void CCodeProfileWindow::BuildActions()
{
    for (const FORM_ACTION &row : FORM_ACTIONS) {
        auto *action = new QAction(QString::fromUtf8(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        action->setCheckable(row.Checkable);
        action->setChecked(row.Checked);
        if (row.Icon)
            action->setIcon(GUI_GetIcon(QLatin1String(row.Icon)));
        // Shortcuts work while the focus is in a widget the action was added to or in one of its
        // children, so they depend on AddActionsTo as well.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_Actions.append(action);
        // QAction emits triggered when the user or code triggers the action, but not on
        // setChecked. UpdateActions and SetUserSetting rely on this to set check marks without
        // running the slots.
        if (row.Slot)
            ConnectAction(this, action, &QAction::triggered, this, row.Slot);
    }
}

// Compares the full object name, case included, and returns null when no action has it.
QAction *CCodeProfileWindow::GetAction(const char *objectName) const
{
    for (QAction *action : m_Actions) {
        if (action->objectName() == QLatin1String(objectName))
            return action;
    }
    return nullptr;
}

void CCodeProfileWindow::AddActionsTo(QWidget *widget)
{
    for (const char *name : OFFERED_ACTIONS) {
        if (QAction *action = GetAction(name))
            widget->addAction(action);
    }
    // The breakpoint actions belong to the action registry and not to this form, so they are
    // fetched by id and skipped if the registry has none.
    for (int id : {int(ACTION_ID_BREAK_SET), int(ACTION_ID_BREAK_CLEAR)}) {
        if (QAction *action = ACTION_GetQAction(id))
            widget->addAction(action);
    }
}

// ---- Building and clearing

void CCodeProfileWindow::Init()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The model is used without a test here, so Init may run only while the window's model exists.
    g_ProfileWindowModel->Rebuild(true, true);
    const qint64 ns = elapsed.nsecsElapsed();
    // Prints whole milliseconds and three digits of microseconds. For 12034567 ns the first part
    // is 12 and the second is 12034 % 1000 = 34, which is padded to "034" and gives "12.034 ms";
    // without the padding it would read 12.34.
    LOG_Debug(QStringLiteral("Code Profile window initialized in %1.%2 ms")
                  .arg(ns / 1000000)
                  .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0')));
    emit ContentChanged();
    // Every freshly built profile leaves trailing NOPs out of coverage.
    OnActionCoverageExcludeNOPsTriggered();
}

void CCodeProfileWindow::Clear()
{
    ClearData();
    // The selection is dropped while the model still has its items, because UpdateActions looks up
    // the current item through the model.
    UnselectAll();
    UpdateActions();
    if (g_ProfileWindowModel)
        g_ProfileWindowModel->Clear();
    emit ContentChanged();
}

void CCodeProfileWindow::ReapplySort()
{
    QHeaderView *header = GetHeader();
    // There is nothing to sort without a view, model or header, with sorting switched off, or with
    // no top-level rows.
    if (!m_TreeView || !m_TreeView->model() || !header || !m_TreeView->isSortingEnabled() ||
        !g_ProfileWindowModel || g_ProfileWindowModel->rowCount() == 0)
        return;
    header->setSortIndicator(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

// Sets or clears one model flag for both the menu slots and SetUserSetting. The check mark of the
// matching action is the caller's business.
void CCodeProfileWindow::SetModelFlag(U32 flag, bool on)
{
    if (!g_ProfileWindowModel)
        return;
    // Regrouping is put off while the window is hidden, so only the bit changes: "| flag" sets it
    // and "& ~flag" clears it, leaving the other flags as they are. Other flags go to the model at
    // once, visible or not.
    if (flag == CP_TREE_GROUP_BY_FILES && !IsVisible()) {
        // The tree is built with the flag the next time the window shows.
        g_ProfileWindowModel->Tree().Flags =
            on ? (g_ProfileWindowModel->Tree().Flags | flag) : (g_ProfileWindowModel->Tree().Flags & ~flag);
    } else {
        g_ProfileWindowModel->SetFlag(flag, on);
        // Grouping changes the tree, so the filter rules are run again, and only after SetFlag so
        // that they meet the new arrangement.
        if (flag == CP_TREE_GROUP_BY_FILES)
            g_ProfileWindowModel->Filters().ReapplyAll();
    }
    // The selection and the action states refer to items as they were before the change, so both
    // are refreshed for every flag.
    UnselectAll();
    UpdateActions();
    if (IsOpen())
        ReapplySort();
}

void CCodeProfileWindow::OnActionGroupBySrcFileTriggered()
{
    // A checkable QAction switches its state before it emits triggered, so isChecked already gives
    // the new value. The other slots of checkable actions count on this too.
    SetModelFlag(CP_TREE_GROUP_BY_FILES, GetAction("actionCPGroupBySrcFile")->isChecked());
}

void CCodeProfileWindow::OnActionSortWithFilterTriggered()
{
    SetModelFlag(CP_MODEL_SORT_FILTERED, GetAction("actionCPSortWithFilter")->isChecked());
}

void CCodeProfileWindow::OnActionParentRelativeLoadTriggered()
{
    SetModelFlag(CP_TREE_LOAD_RELATIVE, GetAction("actionCPParentRelativeLoad")->isChecked());
}

void CCodeProfileWindow::OnActionShowProfileInSrcTriggered()
{
    // The preference holds the truth and the check mark only mirrors it: the new value goes out as
    // 1 or 0 through the preference action, and UpdateActions sets the mark again from the stored
    // variable.
    ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, int(PREF_SHOW_EXEC_COUNTERS_SRC),
                GetAction("actionCPShowInSource")->isChecked() ? 1 : 0);
}

void CCodeProfileWindow::OnActionShowProfileInDasmTriggered()
{
    ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, int(PREF_SHOW_EXEC_COUNTERS_ASM),
                GetAction("actionCPShowInDisassembly")->isChecked() ? 1 : 0);
}

// Rows are otherwise built on demand as the user expands them, see OnItemAboutToExpand. The
// invalid index stands for the root and so covers the whole tree.
void CCodeProfileWindow::OnTableColFilteredEdited(int)
{
    // A column filter sees the whole tree only when every row is built.
    if (g_ProfileWindowModel)
        g_ProfileWindowModel->ExpandAllItems(QModelIndex());
}

void CCodeProfileWindow::SetFont(int fontId, QFont &font)
{
    CModelViewWindow::SetFont(fontId, font);
}

void CCodeProfileWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    // This preference affects the names shown, so rows sorted by name may have to change places.
    case PREF_PREFIX_FUNC_CLASS_NAMES:
        ReapplySort();
        break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
    case PREF_SHOW_EXEC_COUNTERS_ASM:
    case PREF_CP_SHOW_LINE_NUMBERS:
        if (g_ProfileWindowModel)
            g_ProfileWindowModel->ResetTexts();
        UpdateActions();
        break;
    case PREF_EXEC_PROFILE_RESPECTS_FILTERS:
        CodeProfile_ClearCaches();
        break;
    default:
        break;
    }
    // The base class receives every preference, including those already handled above.
    CModelViewWindow::SetPreference(sysVarId, value);
}

// ---- State of the actions

CCodeProfileItem *CCodeProfileWindow::GetCurrentItem() const
{
    // The view's index may belong to a sorted or filtered arrangement, so it is mapped to the
    // model before the item is looked up. Column 0 is used whichever column is current.
    CCodeProfileItem *item =
        g_ProfileWindowModel ? g_ProfileWindowModel->ItemOf(MapToSource(GetCurrentIndex(0))) : nullptr;
    // The result is never null. Without a current item callers get the shared empty one and test
    // IsValid instead.
    return item ? item : &EmptyItem();
}

bool CCodeProfileWindow::IsExcluded(CCodeProfileItem *item, CP_FILTER_KIND kind) const
{
    // Exclusion is recorded as item keys in the tree's two sets and not in the item itself. The
    // model is used without a test, so callers check it first, as UpdateActions does.
    const QSet<CP_ITEM_KEY> &keys = kind == CP_FILTER_LOAD ? g_ProfileWindowModel->Tree().LoadFilter
                                                           : g_ProfileWindowModel->Tree().CoverageFilter;
    return item && item->IsValid() && keys.contains(item->GetKey());
}

// Brings the actions in line with the current item, the excluded sets and the preferences. It has
// to run after anything that changes one of these.
void CCodeProfileWindow::UpdateActions()
{
    if (g_ProfileWindowModel) {
        CCodeProfileItem *item = GetCurrentItem();
        const bool load = IsExcluded(item, CP_FILTER_LOAD);
        const bool coverage = IsExcluded(item, CP_FILTER_COVERAGE);
        GetAction("actionCPExcludeFromLoad")->setChecked(load);
        GetAction("actionCPExcludeFromCov")->setChecked(coverage);
        QAction *toggle = GetAction("actionCPToggleFilters");
        // The toggle offers to include only when the item is excluded from both statistics. An
        // item excluded from load alone still gets the exclude text, so one more step excludes it
        // from both.
        if (load && coverage) {
            // In an action's text a single ampersand marks the shortcut letter, so two are written
            // to show one.
            toggle->setText(QStringLiteral("&Include in Load && Code Coverage"));
            toggle->setIcon(GUI_GetIcon(QStringLiteral("funnel--plus.png")));
        } else {
            toggle->setText(QStringLiteral("E&xclude from Load && Code Coverage"));
            toggle->setIcon(GUI_GetIcon(QStringLiteral("funnel--minus.png")));
        }
        // Either set is enough to enable both include commands: with one entry in the load set and
        // none in the coverage set, the coverage include is enabled as well.
        const bool anyExcluded = !g_ProfileWindowModel->Tree().LoadFilter.isEmpty() ||
                                 !g_ProfileWindowModel->Tree().CoverageFilter.isEmpty();
        ACTION_SetEnabled(CP_ACTION_PROFILE_EXCLUDE, true);
        ACTION_SetEnabled(CP_ACTION_COVERAGE_EXCLUDE, true);
        ACTION_SetEnabled(CP_ACTION_COVERAGE_EXCLUDE_NOPS, true);
        ACTION_SetEnabled(CP_ACTION_PROFILE_INCLUDE, anyExcluded);
        ACTION_SetEnabled(CP_ACTION_COVERAGE_INCLUDE, anyExcluded);
    }
    GetAction("actionCPShowInDisassembly")->setChecked(IsVarOn(PREF_SHOW_EXEC_COUNTERS_ASM));
    GetAction("actionCPShowInSource")->setChecked(IsVarOn(PREF_SHOW_EXEC_COUNTERS_SRC));
    CModelViewWindow::UpdateActions();
}

// ---- Texts

bool CCodeProfileWindow::IsEmpty() const
{
    return !g_ProfileWindowModel || g_ProfileWindowModel->Tree().Root.Children.empty();
}

// Looking at the top level is enough: if no row there has children, nothing lies deeper. The
// context menu uses this to leave out the expand and collapse entries.
bool CCodeProfileWindow::IsFlat() const
{
    if (!g_ProfileWindowModel)
        return true;
    for (const auto &child : g_ProfileWindowModel->Tree().Root.Children) {
        if (!child->Children.empty())
            return false;
    }
    return true;
}

QString CCodeProfileWindow::GetStatusText() const
{
    const U64 count = CodeProfile_GetTotalFetchCount();
    // The integer division rounds the run time down to a whole step. With a step of 100, 1234 ms
    // becomes 1200 ms and is shown as 1.2s; a count of 2,400,000 then gives a rate of about
    // 2,000,000/s.
    const U64 runMs = GetRunTimeMs() / RUN_TIME_STEP_MS * RUN_TIME_STEP_MS;
    const float seconds = float(runMs) / 1000.0f;
    const QLocale locale(QLocale::English);
    // A run shorter than one step rounds to 0 seconds, and the test keeps it from being used as a
    // divisor.
    const QString rate =
        seconds > 0 ? locale.toString(qulonglong(float(count) / seconds)) : QStringLiteral("0");
    // The closing text compares the counted instructions with the total, which is the same count
    // plus those that ran uncounted.
    return QStringLiteral("Code Profile Instruction Count: ") + locale.toString(qulonglong(count)) +
           QStringLiteral(" in ") + QString::number(double(seconds), 'g', 6) + QStringLiteral("s (") + rate +
           QStringLiteral("/s)") + TraceRunTally_CoverText(count, count + CodeProfile_GetUncountedRunInsts());
}

QString CCodeProfileWindow::GetEmptyWindowText(DEBUG_STATES state) const
{
    // The causes are tested from the outside in: no connection, no usable trace source selected, a
    // source the device does not support, and only then missing data.
    if (state == DEBUG_STATE_DISCONNECTED)
        return QStringLiteral("no symbols");
    const SYS_VAR *row = SysVar_GetRow(VAR_TRACE_SOURCE);
    const I64 source = row ? I64(SysVar_GetValue(row)) : 0;
    if (source != I64(TRACE_SOURCE_PINS) && source != I64(TRACE_SOURCE_BUFFER))
        return QStringLiteral("Instruction trace disabled");
    CDevice *device = CDevice::GetExisting();
    // Without a device object the capability cannot be asked, so the test is skipped and the text
    // depends on the state alone.
    if (device && device->GetHWCapability(TraceSource_GetCapabilityIndex(U64(source))) == 0)
        return QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
    return state == DEBUG_STATE_HALTED ? QStringLiteral("No data") : QStringLiteral("no symbols");
}

QString CCodeProfileWindow::GetEmptyWindowButtonText(DEBUG_STATES state) const
{
    // The button is tied to the wording: both trace messages must go on starting with this phrase,
    // or the button loses its text.
    if (GetEmptyWindowText(state).startsWith(QLatin1String("Instruction trace disabled")))
        return QStringLiteral("Configure Trace");
    return QString();
}

void CCodeProfileWindow::OnEmptyWindowButtonClicked()
{
    ACTION_Exec(ACTION_ID_TOOLS_TRACE_SETTINGS);
}

// ---- User settings

QList<int> CCodeProfileWindow::GetUserSettings() const
{
    QList<int> settings = CModelViewWindow::GetUserSettings();
    for (const USER_SETTING_KEY &key : USER_SETTING_KEYS)
        settings.append(key.Id);
    return settings;
}

// This window's names are tried first, with case significant, and the rest is left to the base
// class.
int CCodeProfileWindow::GetUserSetting(const QString &name) const
{
    for (const USER_SETTING_KEY &key : USER_SETTING_KEYS) {
        if (name == QLatin1String(key.Key))
            return key.Id;
    }
    return CModelViewWindow::GetUserSetting(name);
}

QString CCodeProfileWindow::GetUserSettingName(int setting) const
{
    if (const USER_SETTING_KEY *key = SettingById(setting))
        return QLatin1String(key->Key);
    return CModelViewWindow::GetUserSettingName(setting);
}

// The value is read from the action's check mark, so SetUserSetting and the menu must keep that
// mark in step with the model flag.
QString CCodeProfileWindow::GetUserSettingValueStr(int setting) const
{
    if (const USER_SETTING_KEY *key = SettingById(setting))
        return GetAction(key->Action)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

// Returns true for this window's own settings whatever the text says. Any whole number other than
// 0 turns the setting on, also with spaces around it as in " 2 "; "0", "true" and an empty text
// turn it off.
bool CCodeProfileWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    const USER_SETTING_KEY *key = SettingById(GetUserSetting(name));
    if (!key)
        return CModelViewWindow::SetUserSetting(name, valueStr);
    bool ok = false;
    const int value = valueStr.trimmed().toInt(&ok, 10);
    const bool on = ok && value != 0;
    // setChecked does not run the action's slot, so the flag has to be passed to the model
    // separately.
    GetAction(key->Action)->setChecked(on);
    SetModelFlag(key->Flag, on);
    return true;
}

// ---- Program, project and snapshot

void CCodeProfileWindow::OnProjectFileOpened(const QString &)
{
    if (!g_ProfileWindowModel)
        return;
    // The filters belong to the program file they were made for.
    if (ELF_GetProgramFilePath() != GetProgramFilePath()) {
        // Rules and log go together, so the log does not list commands whose rules are gone.
        // Opening a project with the same program file keeps both.
        g_ProfileWindowModel->RemoveAllFilters();
        ClearFilterLog();
    }
}

void CCodeProfileWindow::OnInstCacheUpdated()
{
    // A hidden window or one without a program file is not rebuilt, which spares the work while
    // nobody can see the result.
    if (!IsVisible() || GetProgramFilePath().isEmpty())
        return;
    // Init replaces the tree, so the view's state is saved before it and put back once the new
    // rows exist.
    BackupState();
    Init();
    RestoreState(VIEW_STATE_ELEM_ALL);
}

// Builds the children of a row at the moment it is about to open, and reports through expand
// whether there is anything to show.
void CCodeProfileWindow::OnItemAboutToExpand(const QModelIndex &viewIndex, bool &expand)
{
    if (!g_ProfileWindowModel)
        return;
    // The items are looked up through the first column, so a click in any other column is moved
    // there before the mapping.
    const QModelIndex index = MapToSource(viewIndex.siblingAtColumn(0));
    CCodeProfileItem *item = g_ProfileWindowModel->ItemOf(index);
    if (item && CCodeProfileTree::IsExpandable(item))
        g_ProfileWindowModel->ExpandItem(index);
    // This has to follow ExpandItem, which may only now have created the children. A row that
    // still has none is not opened.
    expand = item && !item->Children.empty();
}

// ---- Items

void CCodeProfileWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    // Comes before the null test so that the actions also follow a click that hits no item.
    UpdateActions();
    CCodeProfileItem *item = g_ProfileWindowModel ? g_ProfileWindowModel->ItemOf(modelIndex) : nullptr;
    if (!item)
        return;
    switch (item->Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
        // A function is announced by its source position if it has one and by its address
        // otherwise. FuncSelected follows in both cases.
        if (item->SrcLoc.IsValid())
            emit SrcLocSelected(item->SrcLoc, 0);
        else
            emit InstSelected(ItemAddress(item));
        emit FuncSelected(item->SymHandle);
        break;
    case CP_ITEM_LINE:
        emit SrcLocSelected(item->SrcLoc, 0);
        break;
    case CP_ITEM_INSTRUCTION:
        emit InstSelected(ItemAddress(item));
        break;
    default:
        // Other kinds, such as files, have no single instruction, so the value for "no address" is
        // sent.
        emit InstSelected(~U64(0));
        break;
    }
}

void CCodeProfileWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    CCodeProfileItem *item = g_ProfileWindowModel ? g_ProfileWindowModel->ItemOf(modelIndex) : nullptr;
    if (!item)
        return;
    switch (item->Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION: {
        // A function without a source position is looked up by its qualified name instead.
        const QString location = item->SrcLoc.IsValid() ? item->SrcLoc.ToNumString() : QString();
        ACTION_Exec(ACTION_ID_SHOW_SOURCE,
                    location.isEmpty() ? ELF_GetSymQualifiedName(item->SymHandle, false) : location);
        break;
    }
    case CP_ITEM_FILE:
        // The slot takes the current item, and not modelIndex, as the file to open.
        OnActionFileOpenTriggered();
        break;
    case CP_ITEM_LINE:
        ACTION_Exec(ACTION_ID_SHOW_SOURCE, item->SrcLoc.ToNumString());
        break;
    case CP_ITEM_INSTRUCTION:
        ACTION_Exec(ACTION_ID_SHOW_DISASSEMBLY, HexAddress(ItemAddress(item)));
        break;
    default:
        break;
    }
    // Activating an item also selects it, so the other views receive the same signals as after a
    // click.
    OnItemClicked(modelIndex);
}

void CCodeProfileWindow::OnActionExportTriggered()
{
    // The selection travels only as the item list, so the command's hidden dialog (and a script
    // naming items) writes exactly what was checked here, with the figures the window shows.
    QStringList arguments;
    {
        // The inner block ends the dialog's life before the command runs; only the strings
        // gathered here leave it.
        CCodeProfileExportDialog dialog(this);
        dialog.SetFilters(GetFilters());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The command reads its arguments by position: file path, options as a decimal number,
        // joined item list.
        arguments = {dialog.GetFilePath(), QString::number(dialog.GetOptions()),
                     CodeProfileExport_JoinItems(dialog.GetSelectedItems())};
    }
    ACTION_ExecWithArgList(CP_ACTION_EXPORT_CODE_PROFILE, arguments);
}

void CCodeProfileWindow::OnActionFileOpenTriggered()
{
    if (!g_ProfileWindowModel)
        return;
    CCodeProfileItem *item = GetCurrentItem();
    if (!item->IsValid() || !item->SrcLoc.IsValid())
        return;
    const QString path = ELF_GetSrcFilePath(U32(item->SrcLoc.FileNo));
    if (!path.isEmpty())
        CSourceWindow::GetInstance()->Open(path);
}

// ---- Context menu

void CCodeProfileWindow::ShowContextMenu(const QPoint &pos)
{
    OnContextMenuRequested(pos);
}

// Builds the menu for the item under pos, which is given in the coordinates of the tree's
// viewport. An empty tree gets no menu.
void CCodeProfileWindow::OnContextMenuRequested(const QPoint &pos)
{
    if (IsEmpty() || !g_ProfileWindowModel || !m_TreeView)
        return;
    const QModelIndex index = IndexAt(pos);
    CCodeProfileItem *item = g_ProfileWindowModel->ItemOf(index);
    if (!item)
        item = &EmptyItem();
    UpdateActions();
    const QPoint global = m_TreeView->viewport()->mapToGlobal(pos);
    // The menu lives only for this call. It refers to actions owned by the window and the
    // registry, which stay when it is destroyed.
    CPopupMenu menu(global);
    const bool code = IsCode(item);
    const auto addUserAction = [&menu](int id) {
        if (QAction *action = ACTION_GetQAction(id))
            menu.addAction(action);
    };
    if (code) {
        addUserAction(ACTION_ID_BREAK_SET);
        addUserAction(ACTION_ID_BREAK_CLEAR);
    }
    menu.addSeparator();
    // Inlined functions get neither of the two show entries, although activating one does open its
    // source.
    if (item->Type == CP_ITEM_FUNCTION || item->Type == CP_ITEM_LINE)
        addUserAction(ACTION_ID_SHOW_SOURCE);
    else if (item->Type == CP_ITEM_FILE)
        menu.addAction(GetAction("actionCPFileOpen"));
    if (item->Type == CP_ITEM_FUNCTION || item->Type == CP_ITEM_LINE || item->Type == CP_ITEM_INSTRUCTION)
        addUserAction(ACTION_ID_SHOW_DISASSEMBLY);
    // These three act on a single item, so they appear only when the click hit code.
    if (code) {
        menu.addSeparator();
        for (const char *name :
             {"actionCPToggleFilters", "actionCPExcludeFromCov", "actionCPExcludeFromLoad"})
            menu.addAction(GetAction(name));
    }
    menu.addSeparator();
    for (const char *name : {"actionCoverageExcludeNOPs", "actionProfileExclude", "actionProfileInclude",
                             "actionCPRemoveAllFilters", "actionCPShowFilters"})
        menu.addAction(GetAction(name));
    if (!IsFlat()) {
        menu.addSeparator();
        AddExpandCollapseActions(&menu);
    }
    menu.addSeparator();
    for (const char *name : {"actionCPShowInSource", "actionCPShowInDisassembly", "actionCPGroupBySrcFile",
                             "actionCPSortWithFilter", "actionCPParentRelativeLoad"})
        menu.addAction(GetAction(name));
    AddBarEntries(&menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    menu.addSeparator();
    addUserAction(ACTION_ID_TIMELINE_RESET);
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu.addAction(exportAction);
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, global);
}
