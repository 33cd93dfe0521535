#include "views/breakpoints/BreakpointWindow.h"

#include "commands/project/Project.h"
#include "device/Device.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/ActionState.h"
#include "gui/GuiUtils.h"
#include "gui/SideBar.h"
#include "gui/TreeView.h"
#include "platform/core/common/core_plugin_api.h"
#include "views/breakpoints/BreakpointDevice.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/UserItemList.h"

#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>

namespace {

CBreakpointWindow *g_Instance = nullptr;

const QString kBreakpointPrefix = QStringLiteral("Breakpoint");
const QString kDataBreakpointPrefix = QStringLiteral("DataBreakpoint");
const QString kTracepointPrefix = QStringLiteral("Tracepoint");

// The settings group of the window's own values.
QString SettingsKey(const QString &name)
{
    return QStringLiteral("AppData/") + QStringLiteral("BreakpointWindow/") + name;
}

// A line of the reader's own kind: its prefix, exactly, then "=" (blanks between allowed).
bool HasPrefix(const QString &line, const QString &prefix, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    if (!line.startsWith(prefix, cs))
        return false;
    return line.mid(prefix.size()).trimmed().startsWith(QLatin1Char('='));
}

} // namespace

CBreakpointWindow *CBreakpointWindow::GetInstance()
{
    if (!g_Instance)
        g_Instance = new CBreakpointWindow(nullptr);
    return g_Instance;
}

CBreakpointWindow *CBreakpointWindow::FindInstance()
{
    return g_Instance;
}

void CBreakpointWindow::DestroyInstance()
{
    delete g_Instance;
}

QIcon CBreakpointWindow::GetStateIconAt(U64 address)
{
    if (!g_Instance || address == ~0ull)
        return QIcon();
    switch (g_Instance->m_Model->GetBPByAddr(address).State) {
    case BP_STATE_ON:
        return SideBar_GetKindIcon(SIDEBAR_BP_ON);
    case BP_STATE_DISABLED:
        return SideBar_GetKindIcon(SIDEBAR_BP_DISABLED);
    default:
        return QIcon();
    }
}

CBreakpointWindow::CBreakpointWindow(QWidget *parent)
    : CModelViewWindow(parent, QStringLiteral("Break & Tracepoints"))
{
    if (!g_Instance)
        g_Instance = this;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BreakpointWindow"));
    resize(274, 277);
    setFocusPolicy(Qt::WheelFocus);

    m_Splitter = new QSplitter(Qt::Vertical, this);
    m_Splitter->setHandleWidth(1);
    m_View = new CTreeView(m_Splitter, false);
    m_View->header()->setObjectName(GetName());
    SetView(m_View, false);
    m_Model = new CBreakpointsDataModel(m_View);
    SetModel(m_Model, nullptr);
    m_VcView = new CTreeView(m_Splitter, false);
    m_VcView->header()->setObjectName(QStringLiteral("Vector Catches"));
    m_VcView->setRootIsDecorated(false);
    m_VcModel = new CVectorCatchDataModel(m_VcView);
    m_VcModel->setParent(this);
    m_VcView->setModel(m_VcModel);
    // Room for the texts: the check box, "Trace Start", a "file:line" location, the extras.
    m_View->header()->resizeSection(CBreakpointsDataModel::COL_CHECK, 30);
    m_View->header()->resizeSection(CBreakpointsDataModel::COL_TYPE, 80);
    m_View->header()->resizeSection(CBreakpointsDataModel::COL_LOCATION, 200);
    m_VcView->header()->resizeSection(CVectorCatchDataModel::COL_CHECK, 50);
    m_VcView->header()->resizeSection(CVectorCatchDataModel::COL_NAME, 300);
    m_VcView->header()->resizeSection(CVectorCatchDataModel::COL_DESCRIPTION, 500);
    m_Splitter->setCollapsible(0, false);
    m_Splitter->setCollapsible(1, true);
    setCentralWidget(m_Splitter);
    setTabOrder(m_View, m_VcView);

    m_Book = std::make_unique<CBreakpointBook>(*m_Model);
    m_Book->SetRefreshHook([this] { RefreshAll(); });
    m_Judge = std::make_unique<CBreakpointJudge>(*m_Model);

    // The window's actions, linked to the user-action rows of the same names when the main
    // window docks the window (those rows then give the shortcuts). F9 and Ctrl+F9 belong to
    // several actions; only one of each pair is enabled at a time (UpdateActions), and all of
    // them act only while the window has the focus, so that the source window's keys of the
    // same shortcuts stay its own.
    struct ACTION_ROW
    {
        QAction *CBreakpointWindow::*Member;
        const char *Name;
        const char *Text;
        QKeySequence Key;
        void (CBreakpointWindow::*Slot)();
    };
    const QKeySequence f9(Qt::Key_F9);
    const QKeySequence ctrlF9(Qt::CTRL | Qt::Key_F9);
    const ACTION_ROW rows[] = {
        {&CBreakpointWindow::m_ActionSetBP, "actionBPSet", "Set Breakpoint", f9,
         &CBreakpointWindow::OnActionSetTriggeredBP},
        {&CBreakpointWindow::m_ActionClearBP, "actionBPClear", "Clear Breakpoint", f9,
         &CBreakpointWindow::OnActionClearTriggeredBP},
        {&CBreakpointWindow::m_ActionEnableBP, "actionBPEnable", "Enable Breakpoint", ctrlF9,
         &CBreakpointWindow::OnActionEnableTriggeredBP},
        {&CBreakpointWindow::m_ActionDisableBP, "actionBPDisable", "Disable Breakpoint", ctrlF9,
         &CBreakpointWindow::OnActionDisableTriggeredBP},
        {&CBreakpointWindow::m_ActionEditDialogBP, "actionBPEditDialog", "Edit Breakpoint...",
         QKeySequence(Qt::Key_F8), &CBreakpointWindow::OnActionEditDialogTriggeredBP},
        {&CBreakpointWindow::m_ActionSetDialogBP, "actionBPSetDialog", "Set Breakpoint...",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B), &CBreakpointWindow::OnActionSetDialogTriggeredBP},
        {&CBreakpointWindow::m_ActionClearAllBP,
         "actionBPClearAllBP",
         "Clear All Breakpoints",
         {},
         &CBreakpointWindow::OnActionClearAllTriggeredBP},
        {&CBreakpointWindow::m_ActionSetWP, "actionBPSetWP", "Set Data Breakpoint", f9,
         &CBreakpointWindow::OnActionSetTriggeredWP},
        {&CBreakpointWindow::m_ActionClearWP, "actionBPClearWP", "Clear Data Breakpoint", f9,
         &CBreakpointWindow::OnActionClearTriggeredWP},
        {&CBreakpointWindow::m_ActionEnableWP, "actionBPEnableWP", "Enable Data Breakpoint", ctrlF9,
         &CBreakpointWindow::OnActionEnableTriggeredWP},
        {&CBreakpointWindow::m_ActionDisableWP, "actionBPDisableWP", "Disable Data Breakpoint", ctrlF9,
         &CBreakpointWindow::OnActionDisableTriggeredWP},
        {&CBreakpointWindow::m_ActionEditDialogWP, "actionBPEditDialogWP", "Edit Data Breakpoint...",
         QKeySequence(Qt::Key_F8), &CBreakpointWindow::OnActionEditDialogTriggeredWP},
        {&CBreakpointWindow::m_ActionSetDialogWP, "actionBPSetDialogWP", "Set Data Breakpoint...",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), &CBreakpointWindow::OnActionSetDialogTriggeredWP},
        {&CBreakpointWindow::m_ActionClearAllWP,
         "actionBPClearAllWP",
         "Clear All Data Breakpoints",
         {},
         &CBreakpointWindow::OnActionClearAllTriggeredWP},
        {&CBreakpointWindow::m_ActionSetStartTP,
         "actionBPSetStartTP",
         "Set Tracepoint (Start)",
         {},
         &CBreakpointWindow::OnActionSetStartTriggeredTP},
        {&CBreakpointWindow::m_ActionSetStopTP,
         "actionBPSetStopTP",
         "Set Tracepoint (Stop)",
         {},
         &CBreakpointWindow::OnActionSetStopTriggeredTP},
        {&CBreakpointWindow::m_ActionClearStartTP,
         "actionBPClearStartTP",
         "Clear Tracepoint",
         {},
         &CBreakpointWindow::OnActionClearTriggeredTP},
        {&CBreakpointWindow::m_ActionClearStopTP,
         "actionBPClearStopTP",
         "Clear Tracepoint",
         {},
         &CBreakpointWindow::OnActionClearTriggeredTP},
        {&CBreakpointWindow::m_ActionEnableStartTP,
         "actionBPEnableStartTP",
         "Enable Tracepoint",
         {},
         &CBreakpointWindow::OnActionEnableTriggeredTP},
        {&CBreakpointWindow::m_ActionEnableStopTP,
         "actionBPEnableStopTP",
         "Enable Tracepoint",
         {},
         &CBreakpointWindow::OnActionEnableTriggeredTP},
        {&CBreakpointWindow::m_ActionDisableStartTP,
         "actionBPDisableStartTP",
         "Disable Tracepoint",
         {},
         &CBreakpointWindow::OnActionDisableTriggeredTP},
        {&CBreakpointWindow::m_ActionDisableStopTP,
         "actionBPDisableStopTP",
         "Disable Tracepoint",
         {},
         &CBreakpointWindow::OnActionDisableTriggeredTP},
        {&CBreakpointWindow::m_ActionSetDialogTP, "actionBPSetDialogTP", "Set Tracepoint...",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E), &CBreakpointWindow::OnActionSetDialogTriggeredTP},
        {&CBreakpointWindow::m_ActionClearAllTP,
         "actionBPClearAllTP",
         "Clear All Tracepoints",
         {},
         &CBreakpointWindow::OnActionClearAllTriggeredTP},
        {&CBreakpointWindow::m_ActionSetVC,
         "actionBPSetVC",
         "Set",
         {},
         &CBreakpointWindow::OnActionSetTriggeredVC},
        {&CBreakpointWindow::m_ActionClearVC,
         "actionBPClearVC",
         "Clear",
         {},
         &CBreakpointWindow::OnActionClearTriggeredVC},
        {&CBreakpointWindow::m_ActionClearAllVC,
         "actionBPClearAllVC",
         "Clear All",
         {},
         &CBreakpointWindow::OnActionClearAllTriggeredVC},
        {&CBreakpointWindow::m_ActionToggleViewVC,
         "actionBPToggleViewVC",
         "Vector Catches",
         {},
         &CBreakpointWindow::OnActionToggleViewTriggeredVC},
    };
    for (const ACTION_ROW &row : rows)
        this->*row.Member = MakeAction(row.Name, row.Text, row.Key, row.Slot);
    m_ActionSetVC->setIconText(QStringLiteral("Set Vector Catch"));
    m_ActionClearVC->setIconText(QStringLiteral("Clear Vector Catch"));
    m_ActionClearAllVC->setIconText(QStringLiteral("Clear All Vector Catches"));
    m_ActionToggleViewVC->setIconText(QStringLiteral("Toggle Vector Catch Pane"));
    m_ActionToggleViewVC->setCheckable(true);
    m_ActionToggleViewVC->setChecked(true);
    connect(m_VcView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateActions(); });
    m_VcView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_VcView, &QWidget::customContextMenuRequested, this,
            &CBreakpointWindow::OnContextMenuVectorCatchRequested);
    m_View->setDragDropMode(QAbstractItemView::DropOnly);
    m_CurWP = CWatchpoint();
    m_CurTP = TP_MakeDefault();

    SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, true);
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_FIT_ON_COLLAPSE, false);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

    QSettings settings;
    bool ok = false;
    const int position =
        settings.value(SettingsKey(QStringLiteral("SplitterPos")), int(SPLITTER_DEFAULT)).toInt(&ok);
    SetSplitterPos(ok ? position : 0);
    UpdateActions();
}

CBreakpointWindow::~CBreakpointWindow()
{
    QSettings().setValue(SettingsKey(QStringLiteral("SplitterPos")), GetSplitterPos());
    m_Judge.reset();
    m_Book.reset();
    if (g_Instance == this)
        g_Instance = nullptr;
}

QAction *CBreakpointWindow::MakeAction(const char *name, const char *text, const QKeySequence &key,
                                       void (CBreakpointWindow::*slot)())
{
    auto *action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    GUI_SetActionEnabled(action, false);
    if (slot)
        connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

QString CBreakpointWindow::GetName() const
{
    return QStringLiteral("Break & Tracepoints");
}

void CBreakpointWindow::SetSplitterPos(int value)
{
    m_Splitter->setSizes({value % SPLITTER_FACTOR, value / SPLITTER_FACTOR});
}

int CBreakpointWindow::GetSplitterPos() const
{
    const QList<int> sizes = m_Splitter->sizes();
    return sizes.value(0) + SPLITTER_FACTOR * sizes.value(1);
}

bool CBreakpointWindow::IsUpdating() const
{
    return m_Book->IsUpdating();
}

bool CBreakpointWindow::IsFlat() const
{
    return m_Model->IsFlat();
}

bool CBreakpointWindow::IsEmpty() const
{
    return m_Model->rowCount() == 0;
}

int CBreakpointWindow::DefaultBPType() const
{
    return int(SysVar_GetValue(SysVar_GetRow(VAR_BREAKPOINT_TYPE)));
}

// ---- Refresh and the device

void CBreakpointWindow::RefreshAll()
{
    BackupState();
    m_Model->Rebuild();
    m_VcModel->Update();
    UpdateCurrentItems();
    emit ContentChanged();
    RestoreState(1);
    UpdateActions();
    LogDataBreakpointErrors();
}

void CBreakpointWindow::LogDataBreakpointErrors()
{
    for (const WP &wp : m_Model->GetWPs()) {
        const char *text = Const_GetDataEventErrorText(wp.LastError);
        if (*text)
            LOG_Error(QStringLiteral("Error setting data breakpoint @ 0x%1: %2")
                          .arg(QString::number(wp.Address, 16).toUpper(), QString::fromUtf8(text)));
    }
}

void CBreakpointWindow::ResendAll()
{
    m_Book->ResendAllBPs();
    m_Book->SetWPs(m_Model->GetWPs());
    m_Book->SetTPs(m_Model->GetTPs());
    m_Book->ReapplyVectorCatch();
}

void CBreakpointWindow::Clear()
{
    m_Book->ClearAllBPs();
    m_Book->ClearAllWPs();
    m_Book->ClearAllTPs();
}

void CBreakpointWindow::OnDeviceJobProcessed(DEVICE_JOB *job)
{
    CModelViewWindow::OnDeviceJobProcessed(job);
    m_Book->OnJobProcessed(job);
}

void CBreakpointWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    switch (mode) {
    case CM_DOWNLOAD_RESET:
        if (!CProject::GetInstance()->GetProgramFilePath().isEmpty())
            m_ResendAfterDownload = true;
        else
            ResendAll();
        break;
    case CM_ATTACH:
    case CM_ATTACH_HALT:
        ResendAll();
        break;
    default:
        break;
    }
    UpdateActions();
}

void CBreakpointWindow::OnProgramFileDownloaded(const QString &filePath)
{
    if (filePath.isEmpty() || !m_ResendAfterDownload)
        return;
    m_ResendAfterDownload = false;
    ResendAll();
}

void CBreakpointWindow::OnDeviceEndDownloadFailed(const char *, DOWNLOAD_MODES, int)
{
    // The target runs whatever it holds; it still gets the user's breakpoints.
    if (!m_ResendAfterDownload)
        return;
    m_ResendAfterDownload = false;
    ResendAll();
}

void CBreakpointWindow::OnDeviceDisconnectDone()
{
    m_Book->ResetBreakpoints();
    RefreshAll();
    UpdateActions();
}

void CBreakpointWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    RefreshAll();
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
    // The extra actions wait until every listener has seen the halt: a message box runs its own
    // event loop, and windows later in the fan-out would show a stale state meanwhile.
    if (reason == HALT_REASON_USER_BP)
        QMetaObject::invokeMethod(
            this, [this, newPC] { ExecuteExtraActions(newPC); }, Qt::QueuedConnection);
}

void CBreakpointWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
    m_Book->ResetBreakpoints();
    m_Book->ReapplyVectorCatch();
    UpdateActions();
}

void CBreakpointWindow::OnDeviceBPStateChanged()
{
    RefreshAll();
}

void CBreakpointWindow::OnDeviceWPStateChanged()
{
    RefreshAll();
}

void CBreakpointWindow::OnDeviceTPStateChanged()
{
    RefreshAll();
}

void CBreakpointWindow::OnDeviceWriteAccess(bool)
{
    RefreshAll();
}

void CBreakpointWindow::OnPluginLoaded(const QString &, int type)
{
    if (type != 0)
        return;
    VECTOR_CATCH_INFO info{};
    const U32 mask =
        BreakpointDevice_Get().GetVectorCatchInfo(0, &info) < 0 ? 0 : U32(info.InitialMask & 0xFFFFFFFFu);
    m_VcModel->SetVectorCatch(mask);
}

void CBreakpointWindow::OnSysVarChanged(int varId, I64 value)
{
    if (varId == VAR_BREAKPOINT_TYPE)
        m_Book->ApplyBPImplType(int(value));
}

void CBreakpointWindow::OnProgramFileOpened(const QString &filePath)
{
    if (!m_LastProgramPath.isEmpty()) {
        if (filePath == m_LastProgramPath)
            ReresolveAll();
        else
            Clear();
    }
    m_LastProgramPath = filePath;
    // Only the path: the list framework would clear the window, and with it the breakpoints
    // just re-resolved for the same program.
    CWindow::OnProgramFileOpened(filePath);
}

void CBreakpointWindow::ReresolveAll()
{
    BackupState();
    const QList<CBreakpoint> records = m_Book->GetBPs(true);
    const QList<WP> wps = m_Model->GetWPs();
    const QList<TP> tps = m_Model->GetTPs();
    m_Book->ClearAllBPs();
    m_Book->ClearAllWPs();
    m_Book->ClearAllTPs();
    // The breakpoint stays with its statement: an edit before the rebuild may have moved the
    // statement to another line. A statement still on its line keeps it first; the others then
    // go to the nearest line that reads the same and that no other breakpoint took, so that of
    // two breakpoints on copies of one statement ("i++;") neither takes the other's line. Only a
    // statement that is gone falls back to the best-fit line, and comes back disabled below.
    QHash<int, QString> docs; // texts by file number, each read once
    QList<BREAKPOINT_STATEMENT> statements;
    for (const CBreakpoint &record : records) {
        BREAKPOINT_STATEMENT statement;
        if (record.HasValidSrcLoc()) {
            auto doc = docs.find(record.SrcLoc.FileNo);
            if (doc == docs.end())
                doc = docs.insert(record.SrcLoc.FileNo, CSrcLoc::GetDocText(record.SrcLoc, true));
            statement = {record.SrcLoc.FileNo, record.SrcLoc.Line, record.SourceText, *doc};
        }
        statements.append(statement);
    }
    const QList<I32> statementLines = BreakpointLoc_FindStatementLines(statements);
    for (qsizetype i = 0; i < records.size(); ++i) {
        CBreakpoint record = records[i];
        if (record.HasValidSrcLoc()) {
            CSrcLoc from = record.SrcLoc;
            if (statementLines[i] > 0)
                from.Line = statementLines[i];
            CSrcLoc loc = BreakpointLoc_BestFit(from);
            // No code on or after its line any more (or its file left the program): the
            // breakpoint is kept, disabled and without device jobs, for the user to move or clear,
            // rather than lost with its settings.
            const bool lostCode = !loc.IsValid();
            if (lostCode)
                loc = from;
            const QString text = CSrcLoc::GetTextLine(loc).simplified();
            const bool changed =
                lostCode || (!record.SourceText.isEmpty() && !text.isEmpty() && text != record.SourceText);
            record.SrcLoc = loc;
            record.CodeLine = 0; // the new build's line table has the code of this line
            // The record carries the state it is set with: a line without code has no derived
            // records to take the state from the device, so the stored state is what it shows.
            if (changed)
                record.State = BP_STATE_DISABLED;
            m_Book->SetBPAtSrcLoc(loc, record.State, int(record.PermittedImpl));
            // Only the source record is stored now; its derived records take the settings when
            // the device reports them (the store copies them as it meets them).
            m_Model->UpdateBP(record);
        } else {
            m_Book->SetBPAtAddr(record.Address, record.State, int(record.PermittedImpl));
        }
    }
    for (const WP &wp : wps) {
        const CWatchpoint old = CWatchpoint::FromDeviceEntry(wp);
        if (old.GetSymbolName().isEmpty())
            continue;
        const CWatchpoint fresh =
            CWatchpoint::FromSymbol(old.GetSymbolName(), old.State, old.AccessType, old.AccessSize,
                                    old.MatchValue & 0xFFFFFFFFu, old.ValueMask);
        if (fresh.IsDataBreakpoint())
            m_Book->SetWP(fresh.ToDeviceEntry());
    }
    for (TP tp : tps) {
        if (TP_HasValidSrcLoc(tp)) {
            const CSrcLoc loc = BreakpointLoc_BestFit(TP_GetSrcLoc(tp));
            tp.WindowFile = loc.FileNo;
            tp.WindowLine = loc.Line;
        }
        m_Book->SetTP(tp);
    }
    m_Book->ReapplyVectorCatch();
    RestoreState(1);
}

// ---- User file

QList<int> CBreakpointWindow::GetUserSettings() const
{
    QList<int> settings = CModelViewWindow::GetUserSettings();
    settings.append(USER_SETTING_VECTOR_CATCH_MASK);
    return settings;
}

int CBreakpointWindow::GetUserSetting(const QString &name) const
{
    if (name == QStringLiteral("VectorCatchIndexMask"))
        return USER_SETTING_VECTOR_CATCH_MASK;
    return CModelViewWindow::GetUserSetting(name);
}

QString CBreakpointWindow::GetUserSettingName(int setting) const
{
    if (setting == USER_SETTING_VECTOR_CATCH_MASK)
        return QStringLiteral("VectorCatchIndexMask");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CBreakpointWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == USER_SETTING_VECTOR_CATCH_MASK)
        return QString::number(CBreakpointBook::GetVectorCatchMask());
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CBreakpointWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (GetUserSetting(name) != USER_SETTING_VECTOR_CATCH_MASK)
        return CModelViewWindow::SetUserSetting(name, valueStr);
    bool ok = false;
    const U32 mask = valueStr.trimmed().toUInt(&ok, 10);
    if (!ok)
        LOG_Warning(QStringLiteral("VectorCatchIndexMask is not a decimal number, 0 is written: ") +
                    valueStr);
    m_VcModel->SetVectorCatch(ok ? mask : 0);
    return true;
}

QStringList CBreakpointWindow::GetRecordLines() const
{
    QStringList lines;
    for (const CBreakpoint &record : m_Book->GetBPs(true))
        lines.append(record.ToUserLine());
    for (const WP &wp : m_Model->GetWPs())
        lines.append(WP_ToUserLine(CWatchpoint::FromDeviceEntry(wp)));
    for (const TP &tp : m_Model->GetTPs())
        lines.append(TP_ToUserLine(tp));
    return lines;
}

QString CBreakpointWindow::GetUserConfigStr(const CUserFile &file) const
{
    QStringList lines;
    if (IsSessionSaveDisabled(SESSION_SAVE_BREAKPOINTS)) {
        // The file's own record lines as they stand, each kind in file order: also those in
        // quotes or with a key in another case, which a save must not drop either.
        QStringList kinds[3];
        for (const QString &line : file.GetLines()) {
            const QString bare = UserItems_Unquote(line).trimmed();
            const QString prefixes[] = {kBreakpointPrefix, kDataBreakpointPrefix, kTracepointPrefix};
            for (int kind = 0; kind < 3; ++kind) {
                if (HasPrefix(bare, prefixes[kind], Qt::CaseInsensitive)) {
                    kinds[kind].append(line);
                    break;
                }
            }
        }
        lines = kinds[0] + kinds[1] + kinds[2];
    } else {
        // The lines that could not be read go back as they stood: a breakpoint of a file the
        // program lacks today, or a value in a form this version does not know, is the user's.
        lines = GetRecordLines() + m_UnreadLines;
    }
    const QString own = CModelViewWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines.append(own);
    return lines.join(QLatin1Char('\n'));
}

QString CBreakpointWindow::ReadBreakpointLine(const QString &line)
{
    QString problem;
    CBreakpoint record = CBreakpoint::FromUserLine(line, &problem);
    if (!problem.isEmpty())
        return problem;
    if (!record.IsValid())
        return QStringLiteral("no source file of the program and no address");
    if (record.HasValidSrcLoc()) {
        const CSrcLoc loc = BreakpointLoc_BestFit(record.SrcLoc);
        if (!loc.IsValid())
            return QStringLiteral("no line with code at or after ") + record.GetFileLocation();
        record.SrcLoc = loc;
        m_Book->SetBPAtSrcLoc(loc, record.State, int(record.PermittedImpl));
    } else {
        m_Book->SetBPAtAddr(record.Address, record.State, int(record.PermittedImpl));
    }
    // Wait for the set jobs with events pumped: a conditional halt on the device thread during
    // the load is answered here meanwhile, instead of both threads waiting for each other.
    if (CDevice *device = CDevice::GetExisting()) {
        device->WaitForJobCompletionOrTO(JT_SET_BP, true, -1);
        device->WaitForJobCompletionOrTO(JT_SET_BPS, true, -1);
    }
    m_Model->Rebuild();
    // The source record's settings; its derived records take them when the device lists them.
    m_Book->StoreBP(m_Book->MergeIntoStoredBP(record));
    return QString();
}

QString CBreakpointWindow::ReadRecordLine(const QString &line)
{
    if (HasPrefix(line, kBreakpointPrefix))
        return ReadBreakpointLine(line);
    if (HasPrefix(line, kDataBreakpointPrefix)) {
        const CWatchpoint wp = WP_FromUserLine(line);
        if (!wp.IsDataBreakpoint())
            return QStringLiteral("no address, or a state that names none");
        m_Book->SetWP(wp.ToDeviceEntry());
        return QString();
    }
    if (HasPrefix(line, kTracepointPrefix)) {
        const TP tp = TP_FromUserLine(line);
        if (!CBreakpointsDataModel::IsTPSet(tp))
            return QStringLiteral("no address and no source line of the program");
        m_Book->SetTP(tp);
        return QString();
    }
    for (const QString &prefix : {kBreakpointPrefix, kDataBreakpointPrefix, kTracepointPrefix})
        if (HasPrefix(line, prefix, Qt::CaseInsensitive))
            return QStringLiteral("the key is written \"") + prefix + QStringLiteral("\"");
    return QString();
}

void CBreakpointWindow::ConfigureUser(const CUserFile &file)
{
    m_UnreadLines.clear();
    for (const QString &fileLine : file.GetLines()) {
        const QString line = UserItems_Unquote(fileLine).trimmed();
        const QString problem = ReadRecordLine(line);
        if (problem.isEmpty())
            continue;
        LOG_Warning(QStringLiteral("User file line not read (%1), kept for the next save: %2")
                        .arg(problem, fileLine));
        m_UnreadLines.append(fileLine);
    }
    const int own = GetUserConfigLineNo(file);
    if (own != -1)
        ParseUserConfigStr(file.GetLine(own));
}
