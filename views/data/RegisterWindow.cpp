// The Registers window.

#include "views/data/RegisterWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "device/common/TargetState.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/TaskRegisters.h"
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
#include "gui/ToolTip.h"
#include "gui/TreeView.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/RegisterGroupFilterDialog.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterServices.h"
#include "views/data/RegistersDataModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <algorithm>

// Shows registers in a tree: description files fill m_RegistersModel, m_RegisterProxy filters its
// rows and m_TreeView shows the proxy, so a view index passes through ToSource before a node is
// taken from it. While the target is halted or not connected the update handler reads the visible
// rows; while it runs, a self-restarting timer asks the model for the visible Auto rows. Static
// functions answer register queries from the first window's model, or from the core's descriptions
// when no window exists. After a core change the CPU register file in the project's list is
// swapped first, then the windows reload, with s_ProjectCpuCore telling which core the list was
// made for.
QList<CRegisterWindow *> CRegisterWindow::s_Windows;

namespace {

// Hooks set through RegisterWindow_SetServices. An unset hook has a fallback: without
// GetRegisterFiles the core's own file is loaded, without AddSvdFile a new file goes into the
// window's own list.
REGISTER_WINDOW_SERVICES s_Services;

// GUI thread only, like the windows.
// The CPU register file each core's plug-in named while it was loaded: after a core change the
// old core's plug-in may be gone, and only this tells which file the project holds for it.
QHash<U32, QString> s_CpuFilesByCore;
// The core whose CPU register file the project's description files hold; 0 when none.
int s_ProjectCpuCore = 0;
// A core change waits for every listener of the device's notice (the main window loads the
// new core's plug-in on it); one follow-up however many notices arrive meanwhile.
bool s_CoreChangePending = false;

// 0 stands for "no core loaded". Callers test for it before they look up a file or compare cores,
// so it must not be passed on as a core id.
int LoadedCoreId()
{
    return Core::IsInitialized() ? CorePlugin_GetCoreId() : 0;
}

// The CPU register file of a core: the loaded plug-in's answer, else the one the core's own
// plug-in gave while it was loaded.
QString KnownCpuRegisterFile(U32 coreId)
{
    // The plug-in is asked first because its answer also renews the remembered path; the hash
    // helps only when that answer is empty. The result is still empty for a core whose file was
    // not seen before.
    const QString path = CRegisterWindow::GetCpuRegisterFilePath(coreId);
    return path.isEmpty() ? s_CpuFilesByCore.value(coreId) : path;
}

// Rates in Hz by combo entry (REGISTER_REFRESH_ENTRIES).
constexpr int kRefreshRates[REFRESH_ENTRY_COUNT] = {0, 1, 2, 5};

// Indexed like kRefreshRates: entry 2 is " 2 Hz" here and 2 there. The combo box and the rate menu
// are both filled in this order and are matched by position, so the two tables must change
// together.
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
    // Blank paths are dropped so that a list holding nothing else counts as empty; Init then
    // returns before loading.
    files.removeAll(QString());
    return files;
}

// False as long as no application object exists, so early callers are treated like foreign threads
// and do not touch window state.
bool IsGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Handed to the register services as their model query. Null once the last window is gone, which
// sends the queries below to the core's descriptions instead.
CRegistersDataModel *FirstWindowModel()
{
    CRegisterWindow *window = CRegisterWindow::GetFirst();
    return window ? window->GetRegistersModel() : nullptr;
}

// The negation is true for a missing device, a disconnected one and a halted one alike. Callers
// that test the negation must therefore not conclude that a device exists.
bool IsConnectedAndRunning(const CDevice *device)
{
    return device && device->IsConnected() && !device->IsHalted();
}

} // namespace

// Takes effect at the next load or Add SVD File action; windows already filled are not reloaded
// here.
void RegisterWindow_SetServices(const REGISTER_WINDOW_SERVICES &services)
{
    s_Services = services;
}

// ---- Construction

CRegisterWindow::CRegisterWindow(QWidget *parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, kRegistersCommandWord, flags)
{
    // A default only: a named parent replaces it further down with its own object name.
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

    // Single shot, because each pass sets the next interval and restarts the timer itself, so
    // passes cannot pile up behind a slow one. The interval of 0 lets the first pass run as soon
    // as the event loop is reached.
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
    // swapSections takes visual positions, not logical columns. The two agree only while no
    // section has been moved, so this has to stay ahead of any other reordering.
    header->swapSections(COLUMN_NAME, COLUMN_AUTO);
    SetColumnShown(COLUMN_ADDRESS, false);
    UpdateAutoColumn();
    m_RegistersModel->setHeaderData(COLUMN_VALUE, Qt::Horizontal, true, Qt::EditRole);

    // Rows outlive hiding and disconnecting. After a disconnect they are marked out of date, and
    // OnDeviceDisconnectDone clears them only if the second flag is turned on.
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);

    BuildToolBar();
    // The window's own dialogs: no user-action row is theirs.
    for (QAction *own : {actionRegShowFilterDialog, actionRegAddSVDFile})
        own->setProperty(ACTION_NO_ROW_PROPERTY, true);
    addAction(actionRegShowFilterDialog);
    addAction(actionRegAddSVDFile);
    ConnectAction(this, actionRegShowFilterDialog, &QAction::triggered, this,
                  &CRegisterWindow::OnActionFilterDialogTriggered);
    ConnectAction(this, actionRegAddSVDFile, &QAction::triggered, this,
                  &CRegisterWindow::OnActionAddSVDFileTriggered);
    connect(m_PeriodicRefreshTimer, &QTimer::timeout, this, &CRegisterWindow::OnPeriodicRefreshTimeout);
    // Whoever reloads the model (a description file added, the core changed), the window's
    // title and its empty-window state follow.
    connect(m_RegistersModel, &QAbstractItemModel::modelReset, this, [this] { emit ContentChanged(); });

    Clear();
    // A window opened while the target is already running gets no resume notice, so the timer
    // chain has to be started here. In other states the call returns without effect.
    StartPeriodicRefresh();
    // Entered last, when model, proxy and tool bar exist, because from here on static queries and
    // ReloadAll can reach the window. The append order matters: GetFirst takes the oldest window,
    // while the bare command word addresses the newest.
    s_Windows.append(this);
    // The register services answer from the first window's model from now on.
    RegisterServices_SetWindowModelQuery(FirstWindowModel);
}

CRegisterWindow::~CRegisterWindow()
{
    // Leaves the list before anything is torn down, so a query made meanwhile cannot reach a dying
    // model. If this was the first window, the next oldest one answers from now on.
    s_Windows.removeAll(this);
    // The view and the proxy go with the window; the model is the window's own. The proxy
    // lets go of its source when the source is destroyed; the framework forgets it first.
    SetModel(nullptr, nullptr);
    delete m_RegistersModel;
}

QList<CRegisterWindow *> CRegisterWindow::GetWindows()
{
    return s_Windows;
}

// ---- Services for other parts of the program

CRegisterWindow *CRegisterWindow::GetFirst()
{
    return s_Windows.isEmpty() ? nullptr : s_Windows.first();
}

// Takes the names from the first window's model on the GUI thread and from the core's descriptions
// otherwise. An empty list from the window, as before its files are loaded, also falls through to
// the descriptions.
QStringList CRegisterWindow::GetRegisterNames(U32 cpuIndex)
{
    // The program model asks from its own threads; only the GUI thread may look into a window.
    if (IsGuiThread()) {
        if (const CRegistersDataModel *model = RegisterServices_GetWindowModel()) {
            const QStringList names = model->GetCpuRegisterNames(cpuIndex);
            if (!names.isEmpty())
                return names;
        }
    }
    const CCoreRegisterDescriptions core;
    return core->GetCpuRegisterNames(cpuIndex);
}

// An existing window model gives the final answer, even if it does not know the name; the core's
// descriptions are used only when there is no window model. GetRegisterId and GetRegisterLocation
// choose their source the same way.
QAddrRanges CRegisterWindow::GetRegisterMemRanges(const QString &name)
{
    if (const CRegistersDataModel *model = RegisterServices_GetWindowModel())
        return RegisterServices_GetRegisterMemRanges(model, name);
    const CCoreRegisterDescriptions core;
    return RegisterServices_GetRegisterMemRanges(core.Get(), name);
}

QString CRegisterWindow::GetRegisterId(const QString &name)
{
    if (const CRegistersDataModel *model = RegisterServices_GetWindowModel())
        return RegisterServices_GetRegisterId(model, name);
    const CCoreRegisterDescriptions core;
    return RegisterServices_GetRegisterId(core.Get(), name);
}

ELF_SYM_LOC CRegisterWindow::GetRegisterLocation(const QString &name)
{
    // The core is asked before the descriptions' lock is taken: the plug-in takes the target
    // engine's locks, and threads holding those look names up under the descriptions' lock.
    const bool coreKnown = Core::IsInitialized();
    // RegSize is in bytes, whereas the models keep the register width in bits, hence the division
    // by 8 in the fallbacks below: 32 bits give 4 bytes. The 0 set here for an unknown core is not
    // passed on.
    const U32 coreBytes = coreKnown ? Core::GetStaticInfo().RegSize : 0;
    if (const CRegistersDataModel *model = RegisterServices_GetWindowModel())
        return RegisterServices_GetRegisterLocation(model, name,
                                                    coreKnown ? coreBytes : model->GetRegisterWidth() / 8);
    const CCoreRegisterDescriptions core;
    return RegisterServices_GetRegisterLocation(core.Get(), name,
                                                coreKnown ? coreBytes : core->GetRegisterWidth() / 8);
}

// Tries the name as given, then once more ignoring case. False means that neither try filled a
// tool tip and nothing was shown.
bool CRegisterWindow::ShowRegisterToolTip(const QString &name, int delayMs)
{
    const CRegistersDataModel *model = RegisterServices_GetWindowModel();
    if (!model) {
        // No register window yet: a model on the core's descriptions gives the values.
        static CRegistersDataModel coreModel;
        const CCoreRegisterDescriptions core;
        // Assigns just the description part, and does so on each call, so the static model follows
        // the core's present descriptions even after a core change. The model then works on its
        // own part when the local descriptions object goes out of scope at the end of this block.
        static_cast<CRegisterDescriptions &>(coreModel) = *core.Get();
        model = &coreModel;
    }
    if (!RegisterServices_FillRegisterToolTip(model, name)) {
        // Words of source and disassembly text name the registers in any case ("r0" for "R0").
        const REGISTER_NODE *reg = model->FindRegisterByName(name, REGISTER_CASE_IGNORE);
        if (!reg || !model->FillRegisterToolTip(reg))
            return false;
    }
    // Show takes no text: what it displays was put in place by one of the fill calls above, so it
    // must come after them.
    CToolTip::GetInstance()->Show(QCursor::pos(), delayMs);
    return true;
}

// Besides answering, this feeds s_CpuFilesByCore, which KnownCpuRegisterFile needs once a core's
// plug-in is gone. The hash has no lock, so other threads get the path without storing it. An
// empty answer is not stored and leaves an earlier path in place.
QString CRegisterWindow::GetCpuRegisterFilePath(U32 coreId)
{
    const QString path = RegisterServices_GetCpuRegisterFilePath(coreId);
    if (!path.isEmpty() && IsGuiThread())
        s_CpuFilesByCore.insert(coreId, path);
    return path;
}

QString CRegisterWindow::GetCurrentCpuRegisterFilePath()
{
    return RegisterNames_GetCpuRegisterFilePath();
}

// The list in `files` is overwritten with the project's resolved files whatever the result. Both
// paths may come from the remembered ones, so the old core's file can be found after its plug-in
// was unloaded. The caller stores the list only on true.
bool CRegisterWindow::SwapCpuRegisterFile(int oldCoreId, int newCoreId, QStringList &files)
{
    files = GetRegisterFiles();
    return RegisterServices_SwapRegisterFile(KnownCpuRegisterFile(U32(oldCoreId)),
                                             KnownCpuRegisterFile(U32(newCoreId)), &files);
}

QStringList CRegisterWindow::GetRegisterFiles()
{
    return RegisterServices_ResolveRegisterFiles(CProject::GetInstance()->GetSvdFiles());
}

// Returns the files to load and may change the project on the way: it first swaps the old core's
// CPU file, then makes sure the present core's file is listed. For example, a list of old CPU file
// and peripheral file becomes new CPU file and peripheral file, in that order. The list is read
// again after the swap so that the result includes it.
QStringList CRegisterWindow::GetProjectRegisterFiles()
{
    CProject *project = CProject::GetInstance();
    const int core = LoadedCoreId();
    // A core change: the old core's CPU register file gives way to the new core's, in place.
    QStringList swapped;
    if (core != 0 && s_ProjectCpuCore != 0 && s_ProjectCpuCore != core &&
        SwapCpuRegisterFile(s_ProjectCpuCore, core, swapped))
        project->SetSvdFiles(swapped);
    QStringList files = GetRegisterFiles();
    const QString cpuFile = core ? GetCpuRegisterFilePath(U32(core)) : QString();
    if (cpuFile.isEmpty())
        return files;
    // Set only once the core's file is known. Until then the old core stays recorded, and a later
    // call can still tell which file has to be swapped out.
    s_ProjectCpuCore = core;
    // The project may name the file another way (through a macro folder or a link).
    const QString canonical = QFileInfo(cpuFile).canonicalFilePath();
    // The plain comparison settles the usual case and also works for a file that does not exist.
    // canonicalFilePath gives an empty string for a missing file, so without the emptiness test
    // two different missing files would count as the same.
    const bool listed = std::any_of(files.cbegin(), files.cend(), [&](const QString &file) {
        return file == cpuFile || (!canonical.isEmpty() && QFileInfo(file).canonicalFilePath() == canonical);
    });
    if (!listed) {
        // The project gets its own unresolved entries back with the new file in front, so macro
        // paths in it stay as written. The resolved list to be returned gets the same file
        // separately.
        QStringList entries = project->GetSvdFiles();
        entries.prepend(cpuFile);
        project->SetSvdFiles(entries);
        files.prepend(cpuFile);
    }
    return files;
}

void CRegisterWindow::ReloadAll(bool clear)
{
    if (clear)
        s_ProjectCpuCore = 0; // the project's list is empty now
    // GetWindows returns the list by value, so the loop runs over its own copy while loading
    // triggers other code.
    for (CRegisterWindow *window : GetWindows()) {
        // Cleared even when a reload follows, because Init returns early if there are no files and
        // would otherwise leave the old core's rows standing.
        window->Clear();
        if (!clear)
            window->Init();
    }
}

// Does nothing without a loaded core or when the project's list is already made for it. When a
// reload is needed, s_ProjectCpuCore is deliberately left at the old core here:
// GetProjectRegisterFiles compares it with the new one to find the file to replace.
void CRegisterWindow::FollowCoreChange()
{
    const int newCore = LoadedCoreId();
    const int oldCore = s_ProjectCpuCore;
    if (newCore == 0 || newCore == oldCore)
        return;
    if (oldCore != 0 && KnownCpuRegisterFile(U32(oldCore)) == KnownCpuRegisterFile(U32(newCore))) {
        s_ProjectCpuCore = newCore; // the same file serves both cores: nothing to reload
        return;
    }
    // Loading swaps the project's CPU register file for the new core's.
    ReloadAll(false);
}

QString CRegisterWindow::GetRegisterFileDisplayName(const QString &path)
{
    return RegisterServices_GetRegisterFileDisplayName(path);
}

bool CRegisterWindow::HasCpuRegisterGroups() const
{
    return RegisterServices_HasCpuRegisterGroups(m_RegistersModel);
}

bool CRegisterWindow::IsRegisterWindowLine(const QString &line) const
{
    return RegisterServices_IsRegisterWindowLine(CWindow::GetUserSettingName(USER_SETTING_OPEN_WINDOW), line);
}

void CRegisterWindow::BuildToolBar()
{
    m_ToolBar = new QToolBar(this);
    m_ToolBar->setObjectName(QStringLiteral("RegisterToolBar"));
    m_ToolBar->setMovable(false);
    auto *spring = new QLabel(m_ToolBar);
    // The empty expanding label takes up the spare width and pushes the rate controls to the right
    // end.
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
    // Hidden by default, yet the combo box in it stays in use: its current entry is the one place
    // where the refresh rate is kept.
    m_ToolBar->hide();
    UpdateToolBarHeight();
}

// Found by type instead of through a member, so the tool bar should hold just this one CComboBox;
// a second one could be returned in its place. Null before BuildToolBar has run, which callers
// treat as rate Off.
CComboBox *CRegisterWindow::RateComboBox() const
{
    return m_ToolBar ? m_ToolBar->findChild<CComboBox *>() : nullptr;
}

// ---- Indexes and columns

QModelIndex CRegisterWindow::ToSource(const QModelIndex &viewIndex) const
{
    // Accepts indexes of either model: those of the proxy are mapped, others come back unchanged.
    // Callers can therefore pass an index without knowing whether it was mapped already.
    if (!viewIndex.isValid())
        return QModelIndex();
    return viewIndex.model() == m_RegisterProxy ? m_RegisterProxy->mapToSource(viewIndex) : viewIndex;
}

QModelIndex CRegisterWindow::ToView(const QModelIndex &sourceIndex) const
{
    return m_RegisterProxy->mapFromSource(sourceIndex);
}

// The model keeps the node's address in each index. The model check comes before the cast because
// an internal pointer from another model would be taken for a REGISTER_NODE.
const REGISTER_NODE *CRegisterWindow::NodeOfViewIndex(const QModelIndex &viewIndex) const
{
    const QModelIndex source = ToSource(viewIndex);
    if (!source.isValid() || source.model() != m_RegistersModel)
        return nullptr;
    return static_cast<const REGISTER_NODE *>(source.internalPointer());
}

void CRegisterWindow::SetColumnShown(int logicalColumn, bool show)
{
    if (GetModel()) {
        // The base version is called by name. The override in this class would record the change
        // as the user's wish for the Auto column, but UpdateAutoColumn comes through here just to
        // hide the column for a while.
        CModelViewWindow::ShowColumn(logicalColumn, show, false);
        return;
    }
    if (auto *header = qobject_cast<CTableHeader *>(m_TreeView->header()))
        header->SetSectionVisible(logicalColumn, !show);
    else
        m_TreeView->header()->setSectionHidden(logicalColumn, !show);
}

bool CRegisterWindow::IsColumnShown(int logicalColumn) const
{
    return !m_TreeView->header()->isSectionHidden(logicalColumn);
}

void CRegisterWindow::ShowColumn(int logicalColumn, bool show, bool resize)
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

bool CRegisterWindow::IsToolTipReadAllowed()
{
    // With no device, no connection or a halted target the first operand already allows the read,
    // so the capability is asked only of an existing device. The test is for exactly 1, stricter
    // than UpdateAutoColumn, which accepts any value other than 0.
    const CDevice *device = CDevice::GetExisting();
    return !IsConnectedAndRunning(device) || device->GetHWCapability(HW_CAP_BMA) == 1;
}

// Reads just the name and description columns, never the value column, since asking for a value
// could lead to a target read. A row "CTRL" described as "Control register" gives two lines;
// without a description the name stands alone.
QString CRegisterWindow::GetToolTipWithoutReads(const QModelIndex &viewIndex) const
{
    const QModelIndex source = ToSource(viewIndex);
    if (!source.isValid())
        return QString();
    const QString name = source.sibling(source.row(), COLUMN_NAME).data().toString();
    const QString description = source.sibling(source.row(), COLUMN_DESCRIPTION).data().toString();
    return description.isEmpty() ? name : name + QLatin1Char('\n') + description;
}

bool CRegisterWindow::eventFilter(QObject *watched, QEvent *event)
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
        // Marks the event as handled, so the base class does not go on to build its own tool tip.
        return true;
    }
    return CModelViewWindow::eventFilter(watched, event);
}

// ---- Refresh rate

int CRegisterWindow::GetRefreshRate() const
{
    const CComboBox *combo = RateComboBox();
    if (!combo)
        return 0;
    const int entry = combo->currentIndex();
    // A combo box without a selection has index -1, which gives 0 like the Off entry.
    return entry >= 0 && entry < REFRESH_ENTRY_COUNT ? kRefreshRates[entry] : 0;
}

// Takes a rate in Hz, not an entry index, and knows only the rates in the table: 5 selects the
// last entry, while 3, 0 or a negative number selects Off.
void CRegisterWindow::SetRefreshRate(int freqHz)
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

QMenu *CRegisterWindow::CreateRefreshRateMenu(QWidget *parent)
{
    auto *menu = new QMenu(tr("Re&fresh Rate"), parent);
    const CComboBox *combo = RateComboBox();
    for (int entry = 0; entry < REFRESH_ENTRY_COUNT; ++entry) {
        QAction *action = menu->addAction(QLatin1String(kRefreshTexts[entry]));
        action->setCheckable(true);
        action->setChecked(combo && combo->currentIndex() == entry);
    }
    connect(menu, &QMenu::triggered, this, &CRegisterWindow::OnSamplingFreqMenuActionTriggered);
    return menu;
}

void CRegisterWindow::OnSamplingFreqMenuActionTriggered(QAction *action)
{
    CComboBox *combo = RateComboBox();
    if (!combo || !action)
        return;
    const auto *menu = qobject_cast<const QWidget *>(action->parent());
    // The action's position in the menu is the combo entry, which holds because
    // CreateRefreshRateMenu adds the actions in table order and nothing else. Without a parent
    // menu the selection is removed, and GetRefreshRate then reports 0.
    combo->setCurrentIndex(menu ? int(menu->actions().indexOf(action)) : -1);
}

// ---- Periodic refresh of the Auto rows

void CRegisterWindow::StartPeriodicRefresh()
{
    // Called from construction, startup, attach and resume, whichever comes once all conditions
    // hold. Calling it again is harmless to the chain, since starting an active QTimer restarts it
    // and does not add a second one.
    const CDevice *device = CDevice::GetExisting();
    if (!SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE)) || !device ||
        !device->IsBgMemAccessAvailable() || !IsConnectedAndRunning(device))
        return;
    m_PeriodicRefreshTimer->start();
}

void CRegisterWindow::OnPeriodicRefreshTimeout()
{
    const CDevice *device = CDevice::GetExisting();
    const int rate = GetRefreshRate();
    // The repaint comes before the new requests, so a pass shows what the previous one fetched;
    // displayed values lag by about one period.
    if (rate >= 1) {
        // Values read by the last pass are in the data manager's cache now.
        m_TreeView->viewport()->update();
        // Only the rows in view; which of them may be read, and at what width, is the model's
        // rule (never a register whose read changes the peripheral, nor a write-only one).
        QSet<const REGISTER_NODE *> shown;
        for (const QModelIndex &row : CTreeView::GetVisibleRowIndexes(m_TreeView, COLUMN_NAME)) {
            if (const REGISTER_NODE *node = NodeOfViewIndex(row))
                shown.insert(node);
        }
        m_RegistersModel->RefreshAutoRegisters(&shown);
    }
    // The chain keeps itself going only while the target runs; after a halt it ends here and the
    // next resume starts it again. A rate of 2 gives 500 ms and 5 gives 200 ms. With the rate Off
    // it still ticks, at PERIOD_OFF_MS, so a rate chosen later takes effect without a restart.
    if (IsConnectedAndRunning(device)) {
        m_PeriodicRefreshTimer->setInterval(rate > 0 ? 1000 / rate : PERIOD_OFF_MS);
        m_PeriodicRefreshTimer->start();
    }
}

void CRegisterWindow::OnUpdateTimerTimeout()
{
    // While the target runs only the periodic refresh reads.
    const CDevice *device = CDevice::GetExisting();
    if (IsVisible() && !IsConnectedAndRunning(device))
        RefreshVisibleRows();
}

void CRegisterWindow::RefreshVisibleRows()
{
    // Goes straight to the base handler and so past the running check in this class's
    // OnUpdateTimerTimeout. It is meant for reads asked for explicitly, as by Refresh All or by
    // choosing another call frame.
    CModelViewWindow::OnUpdateTimerTimeout();
}

void CRegisterWindow::MarkAllOutOfDate()
{
    InvalidateItems();
}

// ---- Init and Clear

void CRegisterWindow::Init()
{
    // Loads the files and brings the tree to its starting state: everything collapsed except the
    // path to the first CPU group. With no files to load, the model's rows stay as they are,
    // merely marked out of date.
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
    // Builds milliseconds with three decimals from integers: 5040000 ns gives 5 and 40, and the
    // zero padding makes that "5.040" instead of "5.40".
    qDebug().noquote() << QStringLiteral("Register window initialized in %1.%2 ms")
                              .arg(ns / 1000000)
                              .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

void CRegisterWindow::Clear()
{
    // The model is emptied before the filter is evaluated again, and ContentChanged comes last, so
    // listeners such as the title see the final, empty rows.
    m_RegistersModel->Clear();
    m_RegisterProxy->InvalidateFilter();
    emit ContentChanged();
}

bool CRegisterWindow::IsEmpty() const
{
    // Counts the rows left by the filter, so a window whose groups are all filtered out is empty
    // too, even though its model is loaded.
    return m_RegisterProxy->rowCount() == 0;
}

// Opens the first top-level row and, below it, the first CPU group that still has rows after
// filtering; groups left without rows are passed over. The loop has no row limit of its own: the
// index past the last row is invalid and ends it.
void CRegisterWindow::ExpandFirstCpuGroup()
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

void CRegisterWindow::UpdateAutoColumn()
{
    // Combines what the device offers with what the user chose. The choice stays in
    // m_AutoColumnWanted while the column is hidden for lack of a connection, so it comes back at
    // the next connect.
    const CDevice *device = CDevice::GetExisting();
    const bool available = device && device->IsConnected() && device->GetHWCapability(HW_CAP_BMA) != 0;
    const bool wanted = available && m_AutoColumnWanted;
    if (auto *header = qobject_cast<CTableHeader *>(m_TreeView->header())) {
        // Equality means the header is out of step: either disabled though available, or enabled
        // though not available. The header is changed only in these two cases.
        if (header->IsColumnDisabled(COLUMN_AUTO) == available)
            header->SetColumnDisabled(COLUMN_AUTO, !available);
    }
    if (IsColumnShown(COLUMN_AUTO) != wanted)
        SetColumnShown(COLUMN_AUTO, wanted);
}

void CRegisterWindow::OnProjectFileOpened(const QString &)
{
    // The visible state is taken as the user's wish, so it must be read before UpdateAutoColumn,
    // which may hide the column because no device is connected.
    m_AutoColumnWanted = IsColumnShown(COLUMN_AUTO);
    UpdateAutoColumn();
}

// ---- Call frames and title

void CRegisterWindow::OnCallFrameEvaluated(int stackPos, U32 count, U64 *, U8 *)
{
    CCallStack *stack = CCallStack::GetInstance();
    // The title follows the shown frame and task even while another window has the focus.
    UpdateTitle();
    if (!IsVisible() || !IsActive() || IsEmpty() || stackPos < 0 || stackPos >= stack->GetFrameCount())
        return;
    // Position 0 is handled as an ordinary update at the current PC and keeps the change marks.
    // For an outer frame the marks are reset, since a value that differs between two frames was
    // not changed by the program.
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

QString CRegisterWindow::GetFrameTitleText() const
{
    // An empty result means that the title gets no " @ " part. That holds while the target runs,
    // and for frame 0 or no selection (an index below 1) unless a task is active.
    const CDevice *device = CDevice::GetExisting();
    if (IsConnectedAndRunning(device))
        return QString();
    const CCallStack *stack = CCallStack::GetInstance();
    // An activated task's registers are shown from its innermost frame on: the title names
    // where the task stands, never the CPU's groups as if they held the CPU's values.
    if (stack->GetSelectedFrameIndex() < 1 && !TaskRegs_IsTaskActive())
        return QString();
    CCallFrame frame;
    if (!stack->GetSelectedFrame(&frame))
        return QString();
    if (frame.Func)
        return ELF_GetSymDisplayName(frame.Func);
    if (frame.IsValid()) {
        // Two hex digits per address byte: with 4 bytes, PC 0x80001A4 is shown as "080001A4".
        // Without a device 4 bytes are assumed.
        const int digits = 2 * int(device ? device->GetCoreAddrSize() : 4);
        return QStringLiteral("%1").arg(frame.PC, digits, 16, QLatin1Char('0')).toUpper();
    }
    return QString();
}

// Gives "Registers @ main" when there is a frame text, and otherwise the name with its groups,
// such as "Registers (CPU)".
void CRegisterWindow::UpdateTitle()
{
    const QString frameText = GetFrameTitleText();
    SetWindowTitle(frameText.isEmpty() ? GetDisplayName() : GetName() + QStringLiteral(" @ ") + frameText);
}

QString CRegisterWindow::GetDisplayName() const
{
    // Collects the top-level rows of the proxy, so groups hidden by the filter are not named, and
    // groups with equal names appear once.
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

void CRegisterWindow::SetName(const QString &name)
{
    // The base stores the name first, because UpdateTitle builds the title from GetName.
    CModelViewWindow::SetName(name);
    UpdateTitle();
}

void CRegisterWindow::SetPreference(int sysVarId, I64 value)
{
    if (sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES)
        UpdateTitle();
    CModelViewWindow::SetPreference(sysVarId, value);
}

bool CRegisterWindow::IsMatched(const QString &input) const
{
    // The bare command word addresses the newest window; a numbered name is compared whole,
    // so "Registers 1" never matches "Registers 11".
    if (input == kRegistersCommandWord)
        return !s_Windows.isEmpty() && s_Windows.last() == this;
    return CModelViewWindow::IsMatched(input);
}

// ---- Device events

void CRegisterWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    MarkAllOutOfDate();
    UpdateAutoColumn();
    emit ContentChanged();
    Repaint();
    UpdateActions();
    // After an attach the target may already be running without a resume notice to start the
    // timer. For the other modes OnDeviceResumeDone does it.
    if (mode == CM_ATTACH)
        StartPeriodicRefresh();
}

void CRegisterWindow::OnDeviceConfigParamChanged(int paramId, int value)
{
    CModelViewWindow::OnDeviceConfigParamChanged(paramId, value);
    // A new device or byte order may bring another core; the first window acts for all.
    if ((paramId != DEV_CONFIG_DEVICE_INDEX && paramId != DEV_CONFIG_ENDIAN) || GetFirst() != this ||
        s_CoreChangePending)
        return;
    s_CoreChangePending = true;
    // Delayed by one pass of the event loop so that the current notice reaches its remaining
    // listeners first. The application is the context object, not this window, so the follow-up
    // also runs if the window is closed meanwhile. The flag is cleared before the work, which lets
    // a change arriving during the reload queue another follow-up.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        s_CoreChangePending = false;
        FollowCoreChange();
    });
}

void CRegisterWindow::OnDeviceDisconnectDone()
{
    UpdateAutoColumn();
    MarkAllOutOfDate();
    if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
    emit ContentChanged();
}

void CRegisterWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // Change marks are dropped only for GO_USER; other resume modes keep the marks of the last
    // halt visible.
    if (mode == GO_USER && GetModel())
        GetModel()->ClearAttributes(CTableModel::ATTR_CHANGE_LEVEL);
    StartPeriodicRefresh();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegisterWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    UpdateTitle();
    // Cleared before the base handler runs, so that it finds the rows in need of reading. The
    // periodic timer is not stopped here: its next timeout sees the halted target and does not
    // restart.
    if (GetModel())
        GetModel()->ClearAttributes(CTableModel::ATTR_UP_TO_DATE);
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
}

void CRegisterWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    // The change marks go as well as the values, so that earlier highlights do not carry over past
    // the reset. Both are done before the base handler gets to the rows.
    UpdateTitle();
    MarkAllOutOfDate();
    ResetChangeMarks();
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
}

void CRegisterWindow::OnDeviceStepped(U64 newPC)
{
    UpdateTitle();
    CModelViewWindow::OnDeviceStepped(newPC);
}

void CRegisterWindow::OnStartupComplete(U64)
{
    // StartPeriodicRefresh does nothing before startup is complete, so windows created earlier
    // have to get their timer started here.
    StartPeriodicRefresh();
}

void CRegisterWindow::OnVisibilityChanged(bool visible)
{
    UpdateTitle();
    // Loads on first showing, once a program file is known. The source model is asked, not
    // IsEmpty, because a filter hiding every group is no reason to load the files again.
    if (visible && !GetProgramFilePath().isEmpty() && m_RegistersModel->rowCount() == 0)
        Init();
    FitColumns();
    CWindow::OnVisibilityChanged(visible);
}

void CRegisterWindow::OnContentChanged()
{
    UpdateTitle();
    CModelViewWindow::OnContentChanged();
}

// ---- Actions, menus and rows

void CRegisterWindow::UpdateActions()
{
    // The base sets the actions for the current row, and that result stands for registers and
    // groups. Only for a field are the check marks replaced, by the one format all fields share.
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

void CRegisterWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    CModelViewWindow::OnItemClicked(modelIndex);
    // Needed after each click because moving between a field and a register changes which format
    // the actions have to show.
    UpdateActions();
}

void CRegisterWindow::OnDisplayFormatChanged(int format)
{
    const REGISTER_NODE *node = NodeOfViewIndex(GetCurrentIndex(COLUMN_NAME));
    if (node && node->Kind == RN_FIELD) {
        // Choosing a format on one field changes it for all fields. That is why the whole viewport
        // is repainted at the end and not just the current row.
        m_RegistersModel->FieldDisplayFormat = U8(format);
    } else {
        CModelViewWindow::OnDisplayFormatChanged(format);
        UpdateActions();
    }
    m_TreeView->viewport()->update();
}

void CRegisterWindow::OnItemExpanded(const QModelIndex &viewIndex)
{
    CModelViewWindow::OnItemExpanded(viewIndex);
    // Deeper names must not be cut, whatever the fit-on-expand preference says; a column the
    // user made wider stays so.
    GrowNameColumnToNames();
    const REGISTER_NODE *node = NodeOfViewIndex(viewIndex);
    if (!node || node->Kind != RN_REGISTER)
        return;
    // Bit fields appearing for the first time are not changes.
    const QModelIndex parent = ToSource(viewIndex.sibling(viewIndex.row(), 0));
    // Goes through the source model's rows, so fields hidden by the filter are marked unchanged as
    // well.
    for (int row = 0; row < m_RegistersModel->rowCount(parent); ++row) {
        const QModelIndex child = m_RegistersModel->index(row, 0, parent);
        if (child.isValid())
            m_RegistersModel->setData(child, int(UNCHANGED_LEVEL), ROLE_CHANGE_LEVEL);
    }
}

void CRegisterWindow::ResizeColumnToContents(int logicalColumn)
{
    CModelViewWindow::ResizeColumnToContents(logicalColumn);
    if (logicalColumn != COLUMN_NAME)
        return;
    // The shared estimate counts characters at an average width, which cuts names in capitals
    // ("ENABLE") deep in the tree.
    GrowNameColumnToNames();
}

// Widens the column when a name needs it and never narrows it. This lets expanding a row and
// fitting the columns both call it without undoing a width set by the user.
void CRegisterWindow::GrowNameColumnToNames()
{
    if (!m_TreeView)
        return;
    const int needed = NameColumnWidth();
    QHeaderView *header = m_TreeView->header();
    if (header->sectionSize(COLUMN_NAME) < needed)
        header->resizeSection(COLUMN_NAME, needed);
}

// Returns the widest need of all expanded rows in pixels, or 0 without a model. For example, with
// a decorated root, indentation 20, depth 2, a 60-pixel name, a 16-pixel icon and spacing 6, a row
// needs 20 + 40 + 60 + 16 + 6 = 142 plus TEXT_EXTRA.
int CRegisterWindow::NameColumnWidth() const
{
    if (!m_TreeView || !m_TreeView->model())
        return 0;
    QStyle *style = m_TreeView->style();
    const int iconWidth = m_TreeView->iconSize().isValid() ? m_TreeView->iconSize().width()
                                                           : style->pixelMetric(QStyle::PM_SmallIconSize);
    const int iconSpacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const int rootIndent = m_TreeView->rootIsDecorated() ? m_TreeView->indentation() : 0;
    int width = 0;
    // Every shown row, also those scrolled out of view.
    for (QModelIndex index = m_TreeView->model()->index(0, COLUMN_NAME); index.isValid();
         index = m_TreeView->indexBelow(index)) {
        int depth = 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++depth;
        // The font is asked row by row, since a model may give some rows another font, such as a
        // bold one, that runs wider than the view's.
        const QVariant fontData = index.data(Qt::FontRole);
        const QFont font = fontData.canConvert<QFont>() ? fontData.value<QFont>() : m_TreeView->font();
        int rowWidth = rootIndent + depth * m_TreeView->indentation() +
                       QFontMetrics(font).horizontalAdvance(index.data().toString()) + TEXT_EXTRA;
        // A style may report -1 for the layout spacing when it has no single value; the lower
        // bound of 0 keeps that from shrinking the row.
        if (index.data(Qt::DecorationRole).isValid())
            rowWidth += iconWidth + qMax(0, iconSpacing);
        width = qMax(width, rowWidth);
    }
    return width;
}

void CRegisterWindow::OnItemCollapsed(const QModelIndex &viewIndex)
{
    CModelViewWindow::OnItemCollapsed(viewIndex);
}

// For a text such as "3 Output", the part before the first blank gives 3. False for anything but a
// field, for an index out of range and for a text that does not start with a number; `value` must
// not be used then.
bool CRegisterWindow::GetDropDownValue(const REGISTER_NODE *field, int itemIndex, U64 *value)
{
    if (!field || field->Kind != RN_FIELD || itemIndex < 0 || itemIndex >= field->EnumTexts.size())
        return false;
    // Each drop-down text starts with the decimal value it stands for.
    bool ok = false;
    *value = field->EnumTexts.at(itemIndex).section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    return ok;
}

void CRegisterWindow::OnDropDownItemSelected(const QModelIndex &viewIndex, int itemIndex, const QString &)
{
    U64 value = 0;
    if (!GetDropDownValue(NodeOfViewIndex(viewIndex), itemIndex, &value))
        return;
    const QModelIndex source = ToSource(viewIndex);
    // Passed to the model as an edit of the value column, the same entry point as for typed text,
    // so no write is made from here directly. The number goes as decimal text.
    m_RegistersModel->setData(source.sibling(source.row(), COLUMN_VALUE), QString::number(value),
                              Qt::EditRole);
}

void CRegisterWindow::OnActionRefreshItemTriggered()
{
    CTableModel *table = GetModel();
    const QModelIndex source = ToSource(GetCurrentIndex(COLUMN_NAME));
    if (!table || !source.isValid())
        return;
    // Invalidated first, as UpdateItem might otherwise take the row to be current and skip the
    // read.
    table->InvalidateItem(source);
    table->UpdateItem(source);
}

void CRegisterWindow::OnActionRefreshAllTriggered()
{
    MarkAllOutOfDate();
    RefreshVisibleRows();
}

QModelIndex CRegisterWindow::FindItem(const QString &text, Qt::CaseSensitivity cs) const
{
    return m_RegistersModel->FindIndexByName(text, cs == Qt::CaseSensitive ? 1 : 0);
}

void CRegisterWindow::OnContextMenuRequested(const QPoint &tablePos)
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
        // The entry to disable is found by position, second from the end of what
        // AddDisplayFormatMenus added. This must therefore run before the menu gets its further
        // entries.
        const REGISTER_NODE *node = NodeOfViewIndex(current);
        // Bit fields share one format: the item's own choice is not offered.
        if (node && node->Kind == RN_FIELD && menu.actions().size() > 1)
            menu.actions().at(menu.actions().size() - 2)->setEnabled(false);
    }
    menu.addMenu(CreateRefreshRateMenu(&menu));
    AddMenuSeparator(&menu, QString());
    AddExpandCollapseActions(&menu);
    AddMenuSeparator(&menu, QString());
    AddBarEntries(&menu, BAR_ENTRY_TOOL_BAR | BAR_ENTRY_FILTER_BAR);
    AddMenuSeparator(&menu, QString());
    menu.addAction(actionRegAddSVDFile);
    menu.addAction(actionRegShowFilterDialog);
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu.addAction(exportAction);
    CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(tablePos));
}

// ---- Filter dialog and description files

void CRegisterWindow::OnActionFilterDialogTriggered()
{
    auto *dialog = new CRegisterFilterDialog(this);
    dialog->Init(m_RegisterProxy);
    // exec runs a nested event loop, so other handlers of this window can run before the result
    // arrives. The dialog works on the proxy it was given, and on acceptance the title and the
    // expansion follow the new set of groups.
    const int result = GUI_ExecModal(dialog, [dialog] { return dialog->exec(); });
    delete dialog;
    if (result == QDialog::Accepted) {
        emit ContentChanged();
        ExpandFirstCpuGroup();
    }
    emit ContentChanged();
}

// What has to follow a filter change: the title names the visible groups, and the group that was
// expanded may have disappeared.
void CRegisterWindow::OnFilterSettingsChanged()
{
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

QString CRegisterWindow::GetSvdFileFilter()
{
    return VFile::AdaptFilter(QStringLiteral("*.svd *.xml")) + QStringLiteral(";;") +
           VFile::GetAllFilesFilter();
}

void CRegisterWindow::OnActionAddSVDFileTriggered()
{
    QWidget *mainWindow = GUI_GetMainWindow();
    const QString path = GUI_GetOpenFileName(mainWindow ? mainWindow : this, this, tr("Add SVD File"),
                                             App::GetProjectDir(), GetSvdFileFilter());
    if (path.isEmpty())
        return;
    // When the service is set it takes over completely, and this window's own list of files is
    // left alone.
    if (s_Services.AddSvdFile) {
        s_Services.AddSvdFile(path);
        return;
    }
    // Without a project the file is added to this window's own list.
    QStringList files = m_RegistersModel->GetLoadedFiles();
    // LoadDescriptionFiles gets the complete list, not an addition. If nothing is loaded yet, the
    // configured files are taken as the start, so that the new file joins them instead of standing
    // alone.
    if (files.isEmpty())
        files = RegisterFiles();
    if (!files.contains(path))
        files.append(path);
    m_RegistersModel->LoadDescriptionFiles(files);
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

// ---- User file

QList<int> CRegisterWindow::GetUserSettings() const
{
    // Adds this window's settings to those of the base. Each id listed here needs its counterpart
    // in GetUserSetting, GetUserSettingName, GetUserSettingValueStr and SetUserSetting, or it
    // would not survive saving and loading.
    return CModelViewWindow::GetUserSettings() << USER_SETTING_FILTERED_ITEMS << USER_SETTING_REFRESH_RATE;
}

int CRegisterWindow::GetUserSetting(const QString &name) const
{
    if (name == QLatin1String("FilteredItems"))
        return USER_SETTING_FILTERED_ITEMS;
    if (name == QLatin1String("RefreshRate"))
        return USER_SETTING_REFRESH_RATE;
    return CModelViewWindow::GetUserSetting(name);
}

QString CRegisterWindow::GetUserSettingName(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return QStringLiteral("FilteredItems");
    if (setting == USER_SETTING_REFRESH_RATE)
        return QStringLiteral("RefreshRate");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CRegisterWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return GetFilteredItemsText();
    // Saved as a rate in Hz, so "5" stands for 5 Hz and not for an entry number.
    if (setting == USER_SETTING_REFRESH_RATE)
        return QString::number(GetRefreshRate());
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CRegisterWindow::IsUserSettingSaveDisabled(int setting) const
{
    if (setting == USER_SETTING_FILTERED_ITEMS)
        return IsSessionSaveDisabled(SESSION_SAVE_REGISTER_SELECTION);
    return CModelViewWindow::IsUserSettingSaveDisabled(setting);
}

bool CRegisterWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (name == QLatin1String("FilteredItems")) {
        SetFilteredItemsText(valueStr);
        return true;
    }
    if (name == QLatin1String("RefreshRate")) {
        // Text that is no number becomes 0 and so selects Off; the setting still counts as
        // handled.
        SetRefreshRate(valueStr.trimmed().toInt());
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, valueStr);
}

QString CRegisterWindow::GetFilteredItemsText() const
{
    // Writes the paths as one text, such as "[A;B]" for two entries and "[]" for none.
    // SetFilteredItemsText reads the same form.
    return QLatin1Char('[') + m_RegisterProxy->GetFilteredItems().join(QLatin1Char(';')) + QLatin1Char(']');
}

void CRegisterWindow::SetFilteredItemsText(const QString &text)
{
    QString list = text;
    // Brackets are removed wherever they stand, so text without them is accepted too. Splitting
    // the empty rest of "[]" yields one empty string, which is dropped below so that the result is
    // an empty list.
    list.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QStringList paths = list.split(QLatin1Char(';'));
    paths.removeAll(QString());
    ApplyFilteredItems(paths);
    emit ContentChanged();
    ExpandFirstCpuGroup();
}

// Changes just the filter. The ContentChanged signal and the expansion are left to the caller, as
// SetFilteredItemsText does after this call.
void CRegisterWindow::ApplyFilteredItems(const QStringList &paths)
{
    m_RegisterProxy->SetFilteredItems(paths, false);
}
