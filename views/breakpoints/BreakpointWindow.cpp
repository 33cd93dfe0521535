#include "views/breakpoints/BreakpointWindow.h"

#include "commands/project/Project.h"
#include "device/Device.h"
#include "platform/core/common/core_plugin_api.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/GuiUtils.h"
#include "gui/SideBar.h"
#include "gui/TreeView.h"
#include "views/breakpoints/BreakpointDevice.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/UserItemList.h"

#include <QAction>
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
bool HasPrefix(const QString &line, const QString &prefix)
{
    if (!line.startsWith(prefix))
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

    // F9 and Ctrl+F9 belong to several actions; only one of each pair is enabled at a time
    // (UpdateActions), and all of them act only while the window has the focus, so that the
    // source window's keys of the same shortcuts stay its own.
    m_ActionSetBP =
        MakeAction("actionBPSet", "Set Breakpoint", Qt::Key_F9, &CBreakpointWindow::OnActionSetTriggeredBP);
    m_ActionClearBP = MakeAction("actionBPClear", "Clear Breakpoint", Qt::Key_F9,
                                 &CBreakpointWindow::OnActionClearTriggeredBP);
    m_ActionEnableBP = MakeAction("actionBPEnable", "Enable Breakpoint", QKeySequence(Qt::CTRL | Qt::Key_F9),
                                  &CBreakpointWindow::OnActionEnableTriggeredBP);
    m_ActionDisableBP =
        MakeAction("actionBPDisable", "Disable Breakpoint", QKeySequence(Qt::CTRL | Qt::Key_F9),
                   &CBreakpointWindow::OnActionDisableTriggeredBP);
    m_ActionSetWP = MakeAction("actionBPSetWP", "Set Data Breakpoint", Qt::Key_F9,
                               &CBreakpointWindow::OnActionSetTriggeredWP);
    m_ActionClearWP = MakeAction("actionBPClearWP", "Clear Data Breakpoint", Qt::Key_F9,
                                 &CBreakpointWindow::OnActionClearTriggeredWP);
    m_ActionEnableWP =
        MakeAction("actionBPEnableWP", "Enable Data Breakpoint", QKeySequence(Qt::CTRL | Qt::Key_F9),
                   &CBreakpointWindow::OnActionEnableTriggeredWP);
    m_ActionDisableWP =
        MakeAction("actionBPDisableWP", "Disable Data Breakpoint", QKeySequence(Qt::CTRL | Qt::Key_F9),
                   &CBreakpointWindow::OnActionDisableTriggeredWP);
    connect(m_View->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { OnCurrentRowChanged(current); });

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
    action->setEnabled(false);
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
    for (const WP &wp : m_Model->GetWPs()) {
        if (wp.LastError != 0)
            LOG_Error(QStringLiteral("Error setting data breakpoint @ 0x%1: error %2")
                          .arg(QString::number(wp.Address, 16).toUpper())
                          .arg(wp.LastError));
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
    for (CBreakpoint record : records) {
        if (record.HasValidSrcLoc()) {
            // The breakpoint stays with its statement: an edit before the rebuild may have moved
            // the statement to another line. Only a statement that is gone falls back to the
            // best-fit line, and comes back disabled below.
            CSrcLoc from = record.SrcLoc;
            const I32 statementLine = BreakpointLoc_FindStatementLine(CSrcLoc::GetDocText(from, true),
                                                                      from.Line, record.SourceText);
            if (statementLine > 0)
                from.Line = statementLine;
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

// ---- Current items and keys

void CBreakpointWindow::SetCurrentSrcLoc(const CSrcLoc &loc)
{
    m_CurIsData = false;
    const CBreakpoint stored = m_Model->GetBPBySrcLoc(loc);
    m_CurBP = stored.IsValid() ? stored : CBreakpoint(loc);
    m_CurBP.SrcLoc = loc;
    UpdateActions();
}

void CBreakpointWindow::SetCurrentAddress(U64 address)
{
    m_CurIsData = false;
    const CBreakpoint stored = m_Model->GetBPByAddr(address);
    m_CurBP = stored.IsValid() ? stored : CBreakpoint(address, BP_STATE_OFF, BP_TYPE_ANY);
    UpdateActions();
}

void CBreakpointWindow::SetCurrentSymbol(const QString &expression)
{
    m_CurIsData = true;
    m_CurWP = CWatchpoint::FromSymbol(expression, BP_STATE_OFF, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    UpdateCurrentItems();
    UpdateActions();
}

void CBreakpointWindow::OnCurrentRowChanged(const QModelIndex &current)
{
    const QModelIndex index = MapToSource(current);
    const CBreakpointItem *item = m_Model->GetItem(index);
    if (!item)
        return;
    if (item->Kind == BP_ITEM_DATA) {
        m_CurIsData = true;
        m_CurWP = CWatchpoint::FromDeviceEntry(m_Model->GetWPByIndex(index));
    } else if (item->Kind == BP_ITEM_SRC || item->Kind == BP_ITEM_ADDR) {
        m_CurIsData = false;
        m_CurBP = m_Model->GetBPByIndex(index);
    }
    UpdateActions();
}

void CBreakpointWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    CModelViewWindow::OnItemClicked(modelIndex);
    OnCurrentRowChanged(m_View->currentIndex());
}

void CBreakpointWindow::UpdateCurrentItems()
{
    if (m_CurBP.HasValidSrcLoc()) {
        const CBreakpoint stored = m_Model->GetBPBySrcLoc(m_CurBP.SrcLoc);
        m_CurBP = stored.IsValid() ? stored : CBreakpoint(m_CurBP.SrcLoc);
    } else if (m_CurBP.Address != ~0ull) {
        const CBreakpoint stored = m_Model->GetBPByAddr(m_CurBP.Address);
        m_CurBP = stored.IsValid() ? stored : CBreakpoint(m_CurBP.Address, BP_STATE_OFF, BP_TYPE_ANY);
    }
    if (m_CurWP.Address != ~0ull) {
        // The stored data breakpoint of the same identity, else the same record not set.
        CWatchpoint match = m_CurWP;
        match.State = BP_STATE_OFF;
        for (const WP &wp : m_Model->GetWPs()) {
            const CWatchpoint stored = CWatchpoint::FromDeviceEntry(wp);
            if (stored.Address == m_CurWP.Address && stored.AddrMask == m_CurWP.AddrMask &&
                stored.AccessType == m_CurWP.AccessType && stored.AccessSize == m_CurWP.AccessSize &&
                stored.MatchValue == m_CurWP.MatchValue) {
                match = stored;
                break;
            }
        }
        m_CurWP = match;
    }
}

void CBreakpointWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    if (!m_ActionSetBP)
        return;
    const bool bpSet = !m_CurIsData && m_CurBP.IsValid();
    const int bpState = m_CurBP.State;
    const bool bpExists = bpSet && bpState != BP_STATE_OFF;
    m_ActionSetBP->setEnabled(bpSet && !bpExists);
    m_ActionClearBP->setEnabled(bpExists);
    // A mixed source breakpoint can be enabled and disabled; Ctrl+F9 enables it (every address
    // on), and Disable stays in the menus without the key.
    const bool mixed = bpState == BP_STATE_MIXED;
    m_ActionEnableBP->setEnabled(bpExists && (bpState == BP_STATE_DISABLED || mixed));
    m_ActionDisableBP->setEnabled(bpExists && (bpState == BP_STATE_ON || mixed));
    m_ActionDisableBP->setShortcut(mixed ? QKeySequence() : QKeySequence(Qt::CTRL | Qt::Key_F9));

    const bool wpSet = m_CurIsData && m_CurWP.Address != ~0ull;
    const bool wpExists = wpSet && m_CurWP.State != BP_STATE_OFF && m_CurWP.State != BP_STATE_UNKNOWN;
    m_ActionSetWP->setEnabled(wpSet && !wpExists);
    m_ActionClearWP->setEnabled(wpExists);
    m_ActionEnableWP->setEnabled(wpExists && m_CurWP.State == BP_STATE_DISABLED);
    m_ActionDisableWP->setEnabled(wpExists && m_CurWP.State == BP_STATE_ON);
}

void CBreakpointWindow::SetBPState(int state)
{
    const int type = m_CurBP.PermittedImpl == BP_TYPE_MIXED ? DefaultBPType() : int(m_CurBP.PermittedImpl);
    if (m_CurBP.HasValidSrcLoc())
        m_Book->SetBPAtSrcLoc(m_CurBP.SrcLoc, state, type);
    else if (m_CurBP.Address != ~0ull)
        m_Book->SetBPAtAddr(m_CurBP.Address, state, type);
}

void CBreakpointWindow::OnActionSetTriggeredBP()
{
    m_CurBP.PermittedImpl = U32(DefaultBPType());
    SetBPState(BP_STATE_ON);
}

void CBreakpointWindow::OnActionClearTriggeredBP()
{
    if (m_CurBP.HasValidSrcLoc())
        m_Book->ClearBPAtSrcLoc(m_CurBP.SrcLoc);
    else if (m_CurBP.Address != ~0ull && !m_CurBP.IsDerived)
        m_Book->ClearBPAtAddr(m_CurBP.Address);
}

void CBreakpointWindow::OnActionEnableTriggeredBP()
{
    SetBPState(BP_STATE_ON);
}

void CBreakpointWindow::OnActionDisableTriggeredBP()
{
    SetBPState(BP_STATE_DISABLED);
}

void CBreakpointWindow::SetWPState(int state)
{
    CWatchpoint record = m_CurWP;
    record.State = state;
    record.InUse = 1;
    if (state == BP_STATE_OFF)
        m_Book->ClearWPs({record.ToDeviceEntry()});
    else
        m_Book->SetWPs({record.ToDeviceEntry()});
}

void CBreakpointWindow::OnActionSetTriggeredWP()
{
    SetWPState(BP_STATE_ON);
}

void CBreakpointWindow::OnActionClearTriggeredWP()
{
    SetWPState(BP_STATE_OFF);
}

void CBreakpointWindow::OnActionEnableTriggeredWP()
{
    SetWPState(BP_STATE_ON);
}

void CBreakpointWindow::OnActionDisableTriggeredWP()
{
    SetWPState(BP_STATE_DISABLED);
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
        // The file's own lines, each group in file order; "Breakpoint" alone would also take
        // the data-breakpoint lines.
        for (const QString &line : file.GetLines(kBreakpointPrefix))
            if (HasPrefix(line, kBreakpointPrefix))
                lines.append(line);
        lines += file.GetLines(kDataBreakpointPrefix);
        lines += file.GetLines(kTracepointPrefix);
    } else {
        lines = GetRecordLines();
    }
    const QString own = CModelViewWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines.append(own);
    return lines.join(QLatin1Char('\n'));
}

void CBreakpointWindow::ReadBreakpointLine(const QString &line)
{
    CBreakpoint record = CBreakpoint::FromUserLine(line);
    if (!record.IsValid())
        return;
    if (record.HasValidSrcLoc()) {
        const CSrcLoc loc = BreakpointLoc_BestFit(record.SrcLoc);
        if (!loc.IsValid())
            return;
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
}

void CBreakpointWindow::ConfigureUser(const CUserFile &file)
{
    for (QString line : file.GetLines()) {
        line = UserItems_Unquote(line).trimmed();
        if (HasPrefix(line, kBreakpointPrefix)) {
            ReadBreakpointLine(line);
        } else if (HasPrefix(line, kDataBreakpointPrefix)) {
            const CWatchpoint wp = WP_FromUserLine(line);
            if (wp.IsDataBreakpoint())
                m_Book->SetWP(wp.ToDeviceEntry());
        } else if (HasPrefix(line, kTracepointPrefix)) {
            const TP tp = TP_FromUserLine(line);
            if (CBreakpointsDataModel::IsTPSet(tp))
                m_Book->SetTP(tp);
        }
    }
    const int own = GetUserConfigLineNo(file);
    if (own != -1)
        ParseUserConfigStr(file.GetLine(own));
}
