// The Registers window.

#include "views/data/RegisterWindow.h"

#include "device/Device.h"
#include "device/DeviceJob.h"
#include "device/TargetState.h"
#include "expr/DeviceDataManager.h"
#include "foundation/AppEnv.h"
#include "foundation/FileKinds.h"
#include "foundation/SysVars.h"
#include "gui/ComboBox.h"
#include "gui/DialogHelpers.h"
#include "gui/GuiUtils.h"
#include "gui/ModalResponder.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TableHeader.h"
#include "gui/TableModel.h"
#include "gui/TreeView.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/RegisterGroupFilterDialog.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegistersDataModel.h"

#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolTip>

QList<CRegistersWindow *> CRegistersWindow::s_Windows;

namespace {

REGISTER_WINDOW_SERVICES s_Services;

// Rates in Hz by combo entry (REGISTER_REFRESH_ENTRIES).
constexpr int kRefreshRates[REFRESH_ENTRY_COUNT] = {0, 1, 2, 5};

const char *const kRefreshTexts[REFRESH_ENTRY_COUNT] = {" Off", " 1 Hz", " 2 Hz", " 5 Hz"};

const QString kRegistersCommandWord = QStringLiteral("Registers");

QStringList DefaultRegisterFiles()
{
    const QString cpuFile = RegisterNames_GetCpuRegisterFilePath();
    return cpuFile.isEmpty() ? QStringList() : QStringList{cpuFile};
}

QStringList RegisterFiles()
{
    QStringList files = s_Services.GetRegisterFiles ? s_Services.GetRegisterFiles() : DefaultRegisterFiles();
    files.removeAll(QString());
    return files;
}

bool IsConnectedAndRunning(const CDevice *device)
{
    return device && device->IsConnected() && !device->IsHalted();
}

bool ReadsChangeState(const REGISTER_NODE *node)
{
    if (node->ReadAction != READ_ACTION_NONE)
        return true;
    for (const REGISTER_NODE *child : node->Children) {
        if (child->Kind == RN_FIELD && child->ReadAction != READ_ACTION_NONE)
            return true;
    }
    return false;
}

} // namespace

void RegisterWindow_SetServices(const REGISTER_WINDOW_SERVICES &services)
{
    s_Services = services;
}

// ---- Construction

CRegistersWindow::CRegistersWindow(QWidget *parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, kRegistersCommandWord, flags)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RegisterWindow"));
    resize(220, 245);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/counter-reset.png")));
    actionRegShowFilterDialog = new QAction(tr("&Display Registers..."), this);
    actionRegShowFilterDialog->setObjectName(QStringLiteral("actionRegShowFilterDialog"));
    actionRegShowFilterDialog->setToolTip(tr("Select Register Groups to Display"));
    actionRegAddSVDFile = new QAction(tr("&Add SVD File..."), this);
    actionRegAddSVDFile->setObjectName(QStringLiteral("actionRegAddSVDFile"));
    actionRegAddSVDFile->setToolTip(tr("Add SVD File"));
    actionRegAddSVDFile->setShortcut(QKeySequence(QStringLiteral("Alt+Shift++")));
    if (parent && !parent->objectName().isEmpty())
        setObjectName(parent->objectName());

    m_PeriodicRefreshTimer = new QTimer(this);
    m_PeriodicRefreshTimer->setSingleShot(true);
    m_PeriodicRefreshTimer->setInterval(0);
    m_TreeView = new CTreeView(this, false);
    m_RegistersModel = new CRegistersDataModel(m_TreeView);
    m_RegisterProxy = new CRegisterProxyModel(m_TreeView, m_RegistersModel);
    SetView(m_TreeView, true);
    if (!GetFilterHeaderView())
        setCentralWidget(m_TreeView);
    // The framework's model seams need a table model; a plain item model is shown directly.
    if (auto *table = qobject_cast<CTableModel *>(static_cast<QObject *>(m_RegistersModel)))
        SetModel(table, m_RegisterProxy);
    else
        m_TreeView->setModel(m_RegisterProxy);

    QHeaderView *header = m_TreeView->header();
    header->swapSections(COLUMN_NAME, COLUMN_AUTO);
    SetColumnShown(COLUMN_ADDRESS, false);
    UpdateAutoColumn();
    m_RegistersModel->setHeaderData(COLUMN_VALUE, Qt::Horizontal, true, Qt::EditRole);

    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);

    BuildToolBar();
    addAction(actionRegShowFilterDialog);
    addAction(actionRegAddSVDFile);
    ConnectAction(this, actionRegShowFilterDialog, &QAction::triggered, this,
                  &CRegistersWindow::OnActionFilterDialogTriggered);
    ConnectAction(this, actionRegAddSVDFile, &QAction::triggered, this,
                  &CRegistersWindow::OnActionAddSVDFileTriggered);
    connect(m_PeriodicRefreshTimer, &QTimer::timeout, this, &CRegistersWindow::OnPeriodicRefreshTimeout);
    // Whoever reloads the model (a description file added, the core changed), the window's
    // title and its empty-window state follow.
    connect(m_RegistersModel, &QAbstractItemModel::modelReset, this, [this] { emit ContentChanged(); });

    Clear();
    StartPeriodicRefresh();
    s_Windows.append(this);
}

CRegistersWindow::~CRegistersWindow()
{
    s_Windows.removeAll(this);
    // The view and the proxy go with the window; the model is the window's own. The proxy
    // lets go of its source when the source is destroyed; the framework forgets it first.
    SetModel(nullptr, nullptr);
    delete m_RegistersModel;
}

QList<CRegistersWindow *> CRegistersWindow::GetWindows()
{
    return s_Windows;
}

void CRegistersWindow::BuildToolBar()
{
    m_ToolBar = new QToolBar(this);
    m_ToolBar->setObjectName(QStringLiteral("RegisterToolBar"));
    m_ToolBar->setMovable(false);
    auto *spring = new QLabel(m_ToolBar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_ToolBar->addWidget(spring);
    m_ToolBar->addWidget(new QLabel(tr("Auto Refresh: "), m_ToolBar));
    auto *combo = new CComboBox(m_ToolBar);
    combo->setFrame(false);
    for (const char *text : kRefreshTexts)
        combo->addItem(QLatin1String(text));
    combo->setCurrentIndex(REFRESH_ENTRY_1HZ);
    combo->setMinimumWidth(int(combo->minimumSizeHint().width() * 1.33));
    m_ToolBar->addWidget(combo);
    SetToolBar(m_ToolBar);
    addToolBar(m_ToolBar);
    m_ToolBar->hide();
    UpdateToolBarHeight();
}

CComboBox *CRegistersWindow::RateComboBox() const
{
    return m_ToolBar ? m_ToolBar->findChild<CComboBox *>() : nullptr;
}

// ---- Indexes and columns

QModelIndex CRegistersWindow::ToSource(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return QModelIndex();
    return viewIndex.model() == m_RegisterProxy ? m_RegisterProxy->mapToSource(viewIndex) : viewIndex;
}

QModelIndex CRegistersWindow::ToView(const QModelIndex &sourceIndex) const
{
    return m_RegisterProxy->mapFromSource(sourceIndex);
}

const REGISTER_NODE *CRegistersWindow::NodeOfViewIndex(const QModelIndex &viewIndex) const
{
    const QModelIndex source = ToSource(viewIndex);
    if (!source.isValid() || source.model() != m_RegistersModel)
        return nullptr;
    return static_cast<const REGISTER_NODE *>(source.internalPointer());
}

void CRegistersWindow::SetColumnShown(int logicalColumn, bool show)
{
    if (GetModel()) {
        CModelViewWindow::ShowColumn(logicalColumn, show, false);
        return;
    }
    if (auto *header = qobject_cast<CTableHeader *>(m_TreeView->header()))
        header->SetSectionVisible(logicalColumn, !show);
    else
        m_TreeView->header()->setSectionHidden(logicalColumn, !show);
}

bool CRegistersWindow::IsColumnShown(int logicalColumn) const
{
    return !m_TreeView->header()->isSectionHidden(logicalColumn);
}

void CRegistersWindow::ShowColumn(int logicalColumn, bool show, bool resize)
{
    // The user's choice of the Auto column counts only while it can be offered.
    const CDevice *device = CDevice::GetExisting();
    if (logicalColumn == COLUMN_AUTO && device && device->IsConnected())
        m_AutoColumnWanted = show;
    if (GetModel())
        CModelViewWindow::ShowColumn(logicalColumn, show, resize);
    else
        SetColumnShown(logicalColumn, show);
}

// ---- Tool tips

bool CRegistersWindow::IsToolTipReadAllowed()
{
    const CDevice *device = CDevice::GetExisting();
    return !IsConnectedAndRunning(device) || device->GetHWCapability(HW_CAP_BMA) == 1;
}

QString CRegistersWindow::GetToolTipWithoutReads(const QModelIndex &viewIndex) const
{
    const QModelIndex source = ToSource(viewIndex);
    if (!source.isValid())
        return QString();
    const QString name = source.sibling(source.row(), COLUMN_NAME).data().toString();
    const QString description = source.sibling(source.row(), COLUMN_DESCRIPTION).data().toString();
    return description.isEmpty() ? name : name + QLatin1Char('\n') + description;
}

bool CRegistersWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Hovering must never halt a running target for a value: without true background access
    // the tool tip is made from the description texts alone.
    if (event->type() == QEvent::ToolTip && watched == m_TreeView->viewport() && !IsToolTipReadAllowed()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = GetToolTipWithoutReads(m_TreeView->indexAt(help->pos()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, m_TreeView->viewport());
        return true;
    }
    return CModelViewWindow::eventFilter(watched, event);
}

// ---- Refresh rate

int CRegistersWindow::GetRefreshRate() const
{
    const CComboBox *combo = RateComboBox();
    if (!combo)
        return 0;
    const int entry = combo->currentIndex();
    return entry >= 0 && entry < REFRESH_ENTRY_COUNT ? kRefreshRates[entry] : 0;
}

void CRegistersWindow::SetRefreshRate(int freqHz)
{
    CComboBox *combo = RateComboBox();
    if (!combo)
        return;
    int entry = REFRESH_ENTRY_OFF;
    for (int candidate = REFRESH_ENTRY_1HZ; candidate < REFRESH_ENTRY_COUNT; ++candidate) {
        if (kRefreshRates[candidate] == freqHz)
            entry = candidate;
    }
    combo->setCurrentIndex(entry);
}

QMenu *CRegistersWindow::CreateRefreshRateMenu(QWidget *parent)
{
    auto *menu = new QMenu(tr("Re&fresh Rate"), parent);
    const CComboBox *combo = RateComboBox();
    for (int entry = 0; entry < REFRESH_ENTRY_COUNT; ++entry) {
        QAction *action = menu->addAction(QLatin1String(kRefreshTexts[entry]));
        action->setCheckable(true);
        action->setChecked(combo && combo->currentIndex() == entry);
    }
    connect(menu, &QMenu::triggered, this, &CRegistersWindow::OnSamplingFreqMenuActionTriggered);
    return menu;
}

void CRegistersWindow::OnSamplingFreqMenuActionTriggered(QAction *action)
{
    CComboBox *combo = RateComboBox();
    if (!combo || !action)
        return;
    const auto *menu = qobject_cast<const QWidget *>(action->parent());
    combo->setCurrentIndex(menu ? int(menu->actions().indexOf(action)) : -1);
}

// ---- Periodic refresh of the Auto rows

bool CRegistersWindow::IsAutoReadable(const REGISTER_NODE *node)
{
    if (!node || node->Kind != RN_REGISTER || node->Size < 8)
        return false;
    // A read would clear flags or pop data the program is waiting for.
    if (node->Access == REGISTER_ACCESS_WRITE_ONLY || ReadsChangeState(node))
        return false;
    bool known = false;
    Register_GetNodeAddress(node, &known);
    return known;
}

void CRegistersWindow::StartPeriodicRefresh()
{
    const CDevice *device = CDevice::GetExisting();
    if (!SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE)) || !device ||
        !device->IsBgMemAccessAvailable() || !IsConnectedAndRunning(device))
        return;
    m_PeriodicRefreshTimer->start();
}

void CRegistersWindow::OnPeriodicRefreshTimeout()
{
    const CDevice *device = CDevice::GetExisting();
    const int rate = GetRefreshRate();
    if (rate >= 1 && device) {
        // Values read by the last pass are in the data manager's cache now.
        m_TreeView->viewport()->update();
        const U32 flags = device->GetHWCapability(HW_CAP_BMA) == 1
                              ? (MEMACC_DOWNLOAD | MEMACC_LIVE)
                              : (MEMACC_DOWNLOAD | MEMACC_LIVE | MEMACC_HALT);
        for (const QModelIndex &row : CTreeView::GetVisibleRowIndexes(m_TreeView, COLUMN_NAME)) {
            const REGISTER_NODE *node = NodeOfViewIndex(row);
            if (!node || !node->AutoUpdate || !IsAutoReadable(node))
                continue;
            bool known = false;
            const U64 address = m_RegistersModel->GetNodeAddress(node, &known);
            const U32 bytes = U32(node->Size / 8);
            // The register's own width: a peripheral may answer a narrower or wider access
            // with a bus fault or another register's bits.
            CDeviceDataManager::GetInstance()->ReadMemAsync(this, address, bytes, nullptr, 0, int(bytes),
                                                            flags, JOB_QUEUE_AUTO);
        }
    }
    if (IsConnectedAndRunning(device)) {
        m_PeriodicRefreshTimer->setInterval(rate > 0 ? 1000 / rate : PERIOD_OFF_MS);
        m_PeriodicRefreshTimer->start();
    }
}

void CRegistersWindow::OnUpdateTimerTimeout()
{
    // While the target runs only the periodic refresh reads.
    const CDevice *device = CDevice::GetExisting();
    if (IsVisible() && !IsConnectedAndRunning(device))
        RefreshVisibleRows();
}

void CRegistersWindow::RefreshVisibleRows()
{
    CModelViewWindow::OnUpdateTimerTimeout();
}

void CRegistersWindow::MarkAllOutOfDate()
{
    InvalidateItems();
}

// ---- Init and Clear

void CRegistersWindow::Init()
{
    QElapsedTimer elapsed;
    elapsed.start();
    MarkAllOutOfDate();
    const QStringList files = RegisterFiles();
    if (files.isEmpty())
        return;
    m_RegistersModel->LoadDescriptionFiles(files);
    emit ContentChanged();
    m_TreeView->collapseAll();
    ExpandFirstCpuGroup();
    const qint64 ns = elapsed.nsecsElapsed();
    qDebug().noquote() << QStringLiteral("Register window initialized in %1.%2 ms")
                              .arg(ns / 1000000)
                              .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

void CRegistersWindow::Clear()
{
    m_RegistersModel->Clear();
    m_RegisterProxy->InvalidateFilter();
    emit ContentChanged();
}

bool CRegistersWindow::IsEmpty() const
{
    return m_RegisterProxy->rowCount() == 0;
}

void CRegistersWindow::ExpandFirstCpuGroup()
{
    const QModelIndex top = CTreeView::GetTopLevelIndex(m_TreeView, 0);
    if (!top.isValid())
        return;
    m_TreeView->expand(top);
    for (int row = 0;; ++row) {
        const QModelIndex child = m_RegisterProxy->index(row, 0, top);
        if (!child.isValid())
            return;
        if (RegisterRow_GetKind(ToSource(child)) == RN_CPU_GROUP && m_RegisterProxy->rowCount(child) > 0) {
            m_TreeView->expand(child);
            return;
        }
    }
}

// ---- Auto column

void CRegistersWindow::UpdateAutoColumn()
{
    const CDevice *device = CDevice::GetExisting();
    const bool available = device && device->IsConnected() && device->GetHWCapability(HW_CAP_BMA) != 0;
    const bool wanted = available && m_AutoColumnWanted;
    if (auto *header = qobject_cast<CTableHeader *>(m_TreeView->header())) {
        if (header->IsColumnDisabled(COLUMN_AUTO) == available)
            header->SetColumnDisabled(COLUMN_AUTO, !available);
    }
    if (IsColumnShown(COLUMN_AUTO) != wanted)
        SetColumnShown(COLUMN_AUTO, wanted);
}

void CRegistersWindow::OnProjectFileOpened(const QString &)
{
    m_AutoColumnWanted = IsColumnShown(COLUMN_AUTO);
    UpdateAutoColumn();
}

// ---- Call frames and title

void CRegistersWindow::OnCallFrameEvaluated(int stackPos, U32 count, U64 *, U8 *)
{
    CCallStack *stack = CCallStack::GetInstance();
    if (!IsVisible() || !IsActive() || IsEmpty() || stackPos < 0 || stackPos >= stack->GetFrameCount())
        return;
    UpdateTitle();
    if (stackPos == 0) {
        const CDevice *device = CDevice::GetExisting();
        MarkAllOutOfDate();
        if (device)
            Update(device->GetCurrentPC(), 0);
        return;
    }
    // The frame's values come from the frame register table; the rows are read again.
    ResetChangeMarks();
    MarkAllOutOfDate();
    RefreshVisibleRows();
    Q_UNUSED(count);
}

QString CRegistersWindow::GetFrameTitleText() const
{
    const CDevice *device = CDevice::GetExisting();
    if (IsConnectedAndRunning(device))
        return QString();
    const CCallStack *stack = CCallStack::GetInstance();
    if (stack->GetSelectedFrameIndex() < 1)
        return QString();
    CCallFrame frame;
    if (!stack->GetSelectedFrame(&frame))
        return QString();
    if (frame.Func)
        return ELF_GetSymDisplayName(frame.Func);
    if (frame.IsValid()) {
        const int digits = 2 * int(device ? device->GetCoreAddrSize() : 4);
        return QStringLiteral("%1").arg(frame.PC, digits, 16, QLatin1Char('0')).toUpper();
    }
    return QString();
}

void CRegistersWindow::UpdateTitle()
{
    const QString frameText = GetFrameTitleText();
    SetWindowTitle(frameText.isEmpty() ? GetDisplayName() : GetName() + QStringLiteral(" @ ") + frameText);
}

QString CRegistersWindow::GetDisplayName() const
{
    QStringList groups;
    for (int row = 0; row < m_RegisterProxy->rowCount(); ++row) {
        const QString text = m_RegisterProxy->index(row, COLUMN_NAME).data().toString();
        if (!text.isEmpty() && !groups.contains(text))
            groups.append(text);
    }
    if (groups.isEmpty())
        return GetName();
    return GetName() + QStringLiteral(" (") + groups.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void CRegistersWindow::SetName(const QString &name)
{
    CModelViewWindow::SetName(name);
    UpdateTitle();
}

void CRegistersWindow::SetPreference(int sysVarId, I64 value)
{
    if (sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES)
        UpdateTitle();
    CModelViewWindow::SetPreference(sysVarId, value);
}

bool CRegistersWindow::IsMatched(const QString &input) const
{
    // The bare command word addresses the newest window; a numbered name is compared whole,
    // so "Registers 1" never matches "Registers 11".
    if (input == kRegistersCommandWord)
        return !s_Windows.isEmpty() && s_Windows.last() == this;
    return CModelViewWindow::IsMatched(input);
}

// ---- Device events

void CRegistersWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    MarkAllOutOfDate();
    UpdateAutoColumn();
    emit ContentChanged();
    Repaint();
    UpdateActions();
    if (mode == CM_ATTACH)
        StartPeriodicRefresh();
}

void CRegistersWindow::OnDeviceDisconnectDone()
{
    UpdateAutoColumn();
    MarkAllOutOfDate();
    if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
    emit ContentChanged();
}

void CRegistersWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (mode == GO_USER && GetModel())
        GetModel()->ClearAttributes(CTableModel::ATTR_CHANGE_LEVEL);
    StartPeriodicRefresh();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegistersWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    UpdateTitle();
    if (GetModel())
        GetModel()->ClearAttributes(CTableModel::ATTR_UP_TO_DATE);
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
}

void CRegistersWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    UpdateTitle();
    MarkAllOutOfDate();
    ResetChangeMarks();
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
}

void CRegistersWindow::OnDeviceStepped(U64 newPC)
{
    UpdateTitle();
    CModelViewWindow::OnDeviceStepped(newPC);
}

void CRegistersWindow::OnStartupComplete(U64)
{
    StartPeriodicRefresh();
}

void CRegistersWindow::OnVisibilityChanged(bool visible)
{
    UpdateTitle();
    if (visible && !GetProgramFilePath().isEmpty() && m_RegistersModel->rowCount() == 0)
        Init();
    FitColumns();
    CWindow::OnVisibilityChanged(visible);
}

void CRegistersWindow::OnContentChanged()
{
    UpdateTitle();
    CModelViewWindow::OnContentChanged();
}

// ---- Actions, menus and rows

void CRegistersWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    const REGISTER_NODE *node = NodeOfViewIndex(GetCurrentIndex(COLUMN_NAME));
    if (!node || node->Kind != RN_FIELD)
        return;
    // Bit fields share one display format: the format actions show it.
    const int format = m_RegistersModel->FieldDisplayFormat;
    const struct
    {
        QAction *Action;
        int Format;
    } formats[] = {{actionDisplayAsDefault, Util::DISPLAY_FORMAT_DEFAULT},
                   {actionDisplayAsBinary, Util::DISPLAY_FORMAT_BINARY},
                   {actionDisplayAsChar, Util::DISPLAY_FORMAT_CHAR},
                   {actionDisplayAsDec, Util::DISPLAY_FORMAT_DEC},
                   {actionDisplayAsHex, Util::DISPLAY_FORMAT_HEX}};
    for (const auto &entry : formats) {
        if (entry.Action) {
            entry.Action->setCheckable(true);
            entry.Action->setChecked(entry.Format == format);
        }
    }
}

void CRegistersWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    CModelViewWindow::OnItemClicked(modelIndex);
    UpdateActions();
}

void CRegistersWindow::OnDisplayFormatChanged(int format)
{
    const REGISTER_NODE *node = NodeOfViewIndex(GetCurrentIndex(COLUMN_NAME));
    if (node && node->Kind == RN_FIELD) {
        m_RegistersModel->FieldDisplayFormat = U8(format);
    } else {
        CModelViewWindow::OnDisplayFormatChanged(format);
        UpdateActions();
    }
    m_TreeView->viewport()->update();
}

void CRegistersWindow::OnItemExpanded(const QModelIndex &viewIndex)
{
    CModelViewWindow::OnItemExpanded(viewIndex);
    const REGISTER_NODE *node = NodeOfViewIndex(viewIndex);
    if (!node || node->Kind != RN_REGISTER)
        return;
    // Bit fields appearing for the first time are not changes.
    const QModelIndex parent = ToSource(viewIndex.sibling(viewIndex.row(), 0));
    for (int row = 0; row < m_RegistersModel->rowCount(parent); ++row) {
        const QModelIndex child = m_RegistersModel->index(row, 0, parent);
        if (child.isValid())
            m_RegistersModel->setData(child, int(UNCHANGED_LEVEL), ROLE_CHANGE_LEVEL);
    }
}

void CRegistersWindow::OnItemCollapsed(const QModelIndex &viewIndex)
{
    CModelViewWindow::OnItemCollapsed(viewIndex);
}

bool CRegistersWindow::GetDropDownValue(const REGISTER_NODE *field, int itemIndex, U64 *value)
{
    if (!field || field->Kind != RN_FIELD || itemIndex < 0 || itemIndex >= field->EnumTexts.size())
        return false;
    // Each drop-down text starts with the decimal value it stands for.
    bool ok = false;
    *value = field->EnumTexts.at(itemIndex).section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    return ok;
}

void CRegistersWindow::OnDropDownItemSelected(const QModelIndex &viewIndex, int itemIndex, const QString &)
{
    U64 value = 0;
    if (!GetDropDownValue(NodeOfViewIndex(viewIndex), itemIndex, &value))
        return;
    const QModelIndex source = ToSource(viewIndex);
    m_RegistersModel->setData(source.sibling(source.row(), COLUMN_VALUE), QString::number(value),
                              Qt::EditRole);
}

void CRegistersWindow::OnActionRefreshItemTriggered()
{
    CTableModel *table = GetModel();
    const QModelIndex source = ToSource(GetCurrentIndex(COLUMN_NAME));
    if (!table || !source.isValid())
        return;
    table->InvalidateItem(source);
    table->UpdateItem(source);
}

void CRegistersWindow::OnActionRefreshAllTriggered()
{
    MarkAllOutOfDate();
    RefreshVisibleRows();
}

QModelIndex CRegistersWindow::FindItem(const QString &text, Qt::CaseSensitivity cs) const
{
    return m_RegistersModel->FindIndexByName(text, cs == Qt::CaseSensitive ? 1 : 0);
}

void CRegistersWindow::OnContextMenuRequested(const QPoint &tablePos)
{
    if (IsEmpty())
        return;
    CPopupMenu menu(this);
    const QModelIndex current = GetCurrentIndex(COLUMN_NAME);
    if (!current.isValid()) {
        AddDisplayFormatMenu(&menu);
    } else {
        UpdateActions();
        AddDisplayFormatMenus(tablePos, &menu);
        const REGISTER_NODE *node = NodeOfViewIndex(current);
        // Bit fields share one format: the item's own choice is not offered.
        if (node && node->Kind == RN_FIELD && menu.actions().size() > 1)
            menu.actions().at(menu.actions().size() - 2)->setEnabled(false);
    }
    menu.addMenu(CreateRefreshRateMenu(&menu));
    AddMenuSeparator(&menu, QString());
    AddExpandCollapseActions(&menu);
    AddMenuSeparator(&menu, QString());
    if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
        menu.addAction(toolBar);
    if (!SysVar_GetValue(SysVar_GetRow(PREF_FILTER_BARS_DISABLED)) && actionToggleFilterBar)
        menu.addAction(actionToggleFilterBar);
    AddMenuSeparator(&menu, QString());
    menu.addAction(actionRegAddSVDFile);
    menu.addAction(actionRegShowFilterDialog);
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu.addAction(exportAction);
    CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(tablePos));
}

// ---- Filter dialog and description files

void CRegistersWindow::OnActionFilterDialogTriggered()
{
    auto *dialog = new CRegisterFilterDialog(this);
    dialog->Init(m_RegisterProxy);
    const int result = GUI_ExecModal(dialog, [dialog] { return dialog->exec(); });
    delete dialog;
    if (result == QDialog::Accepted) {
        emit ContentChanged();
        ExpandFirstCpuGroup();
    }
    emit ContentChanged();
}

void CRegistersWindow::OnFilterSettingsChanged()
{
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

QString CRegistersWindow::GetSvdFileFilter()
{
    return VFile::AdaptFilter(QStringLiteral("*.svd *.xml")) + QStringLiteral(";;") +
           VFile::GetAllFilesFilter();
}

void CRegistersWindow::OnActionAddSVDFileTriggered()
{
    QWidget *mainWindow = GUI_GetMainWindow();
    const QString path = GUI_GetOpenFileName(mainWindow ? mainWindow : this, this, tr("Add SVD File"),
                                             App::GetProjectDir(), GetSvdFileFilter());
    if (path.isEmpty())
        return;
    if (s_Services.AddSvdFile) {
        s_Services.AddSvdFile(path);
        return;
    }
    // Without a project the file is added to this window's own list.
    QStringList files = m_RegistersModel->GetLoadedFiles();
    if (files.isEmpty())
        files = RegisterFiles();
    if (!files.contains(path))
        files.append(path);
    m_RegistersModel->LoadDescriptionFiles(files);
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

// ---- User file

QList<int> CRegistersWindow::GetUserSettings() const
{
    return CModelViewWindow::GetUserSettings() << USER_SETTING_FILTERED_ITEMS << USER_SETTING_REFRESH_RATE;
}

int CRegistersWindow::GetUserSetting(const QString &name) const
{
    if (name == QLatin1String("FilteredItems"))
        return USER_SETTING_FILTERED_ITEMS;
    if (name == QLatin1String("RefreshRate"))
        return USER_SETTING_REFRESH_RATE;
    return CModelViewWindow::GetUserSetting(name);
}

QString CRegistersWindow::GetUserSettingName(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return QStringLiteral("FilteredItems");
    if (setting == USER_SETTING_REFRESH_RATE)
        return QStringLiteral("RefreshRate");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CRegistersWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return GetFilteredItemsText();
    if (setting == USER_SETTING_REFRESH_RATE)
        return QString::number(GetRefreshRate());
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CRegistersWindow::IsUserSettingSaveDisabled(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return IsSessionSaveDisabled(SESSION_SAVE_REGISTER_SELECTION);
    return CModelViewWindow::IsUserSettingSaveDisabled(setting);
}

bool CRegistersWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (name == QLatin1String("FilteredItems")) {
        SetFilteredItemsText(valueStr);
        return true;
    }
    if (name == QLatin1String("RefreshRate")) {
        SetRefreshRate(valueStr.trimmed().toInt());
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, valueStr);
}

QString CRegistersWindow::GetFilteredItemsText() const
{
    return QLatin1Char('[') + m_RegisterProxy->GetFilteredItems().join(QLatin1Char(';')) + QLatin1Char(']');
}

void CRegistersWindow::SetFilteredItemsText(const QString &text)
{
    QString list = text;
    list.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QStringList paths = list.split(QLatin1Char(';'));
    paths.removeAll(QString());
    ApplyFilteredItems(paths);
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

void CRegistersWindow::ApplyFilteredItems(const QStringList &paths)
{
    m_RegisterProxy->SetFilteredItems(paths, false);
}
