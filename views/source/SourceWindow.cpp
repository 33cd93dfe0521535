#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/DocTabWidget.h"
#include "gui/Fonts.h"
#include "gui/SideBar.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindowPointer.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

CSourceWindow *s_SourceWindow = nullptr; // GUI thread only

// The line count of a path's document for the source-file records (0 without a tab).
int DocLineCountOfPath(const QString &path)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (!window)
        return 0;
    const CSrcFile doc = window->GetFile(path);
    return doc.TabIndex < 0 ? 0 : doc.LineCount;
}

// The user-action row whose QAction has that object name; -1 when none.
int FindActionRowOfObjectName(const QString &objectName)
{
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const char *name = ACTION_GetInfo(id).ObjectName;
        if (name && objectName == QLatin1String(name))
            return id;
    }
    return -1;
}

} // namespace

CSourceWindow *CSourceWindow::GetInstance(QWidget *parent)
{
    if (!s_SourceWindow)
        new CSourceWindow(parent);
    return s_SourceWindow;
}

CSourceWindow *CSourceWindow::FindInstance()
{
    return s_SourceWindow;
}

void CSourceWindow::DestroyInstance()
{
    delete s_SourceWindow;
}

CSourceWindow::CSourceWindow(QWidget *parent) : CWindow(parent, QStringLiteral("Source"))
{
    if (!s_SourceWindow) {
        s_SourceWindow = this;
        CSrcLoc::SetDocProvider(this);
        SrcFile_SetDocLineCountQuery(DocLineCountOfPath);
    }
    setObjectName(QStringLiteral("SourceWindow"));
    BuildWidgets();
    connect(m_TabWidget, &QTabWidget::currentChanged, this, &CSourceWindow::OnTabIndexChanged);
    connect(m_TabWidget, &QTabWidget::tabCloseRequested, this, &CSourceWindow::OnTabCloseRequested);
    connect(m_TabWidget->tabBar(), &QTabBar::tabMoved, this, &CSourceWindow::OnTabMoved);
    connect(m_Editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::OnDocumentStateChanged);
    connect(m_Editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::DocumentStateChanged);
    connect(m_Editor, &CSourceEditor::DocumentEdited, this, &CSourceWindow::OnDocumentEdited);
    connect(m_ComboScope, &QComboBox::activated, this, &CSourceWindow::OnComboBoxScopeIndexChanged);
    connect(m_ComboSymbols, &QComboBox::activated, this, &CSourceWindow::OnComboBoxSymbolsIndexChanged);
    connect(m_Editor, &CSourceEditor::CursorPositionChanged, this, &CSourceWindow::OnCursorPositionChanged);
    connect(m_Editor, &CSourceEditor::LineExpansionRequested, this, &CSourceWindow::OnLineExpansionRequested);
    connect(m_Editor, &CSourceEditor::TextSelectionChanged, this, &CSourceWindow::UpdateActions);
    connect(m_VBar, &QScrollBar::valueChanged, this, [this] {
        UpdateSidebarRowAddrs();
        UpdateSidebarIcons();
    });
    connect(CProject::GetInstance(), &CProject::Saved, this, &CSourceWindow::OnProjectFileSaved);
    m_Pointer = new CSourceWindowPointer(this);

    // Show PC takes its key (Ctrl+P) from its user-action row.
    auto *showPc = new QAction(QStringLiteral("Show &PC"), this);
    showPc->setObjectName(QStringLiteral("actionSrcShowPC"));
    showPc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(showPc);
    const int showPcRow = FindActionRowOfObjectName(showPc->objectName());
    if (showPcRow >= 0 && !ACTION_GetQAction(showPcRow))
        ACTION_LinkQAction(showPcRow, showPc);
    ConnectAction(this, showPc, &QAction::triggered, this, &CSourceWindow::OnActionShowPCTriggered);
    BuildRunControlActions();
    BuildContextActions();
    BuildNavigationActions();
    BuildTabBar();
    BuildHeaderBarRule();
    if (!IsActive())
        SetActive(true);
    CloseAll();
}

CSourceWindow::~CSourceWindow()
{
    // Its filters see the editor's events: it goes before the editor does.
    delete m_Pointer;
    m_Pointer = nullptr;
    ACTION_UnlinkWidgetActions(this);
    m_ActiveFileNo = NO_FILE;
    UpdateCodeProfile(); // the window's entry goes with it
    delete m_DocTabWidget;
    if (s_SourceWindow == this) {
        s_SourceWindow = nullptr;
        CSrcLoc::SetDocProvider(nullptr);
        SrcFile_SetDocLineCountQuery(nullptr);
    }
}

void CSourceWindow::BuildWidgets()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The tab row on top: a spacer as wide as the side bar's icon column (so that the tabs line
    // up with the text), the tabs, and the button that lists them all.
    auto *tabRow = new QFrame(central);
    tabRow->setObjectName(QStringLiteral("frameTabBar"));
    auto *tabRowLayout = new QHBoxLayout(tabRow);
    tabRowLayout->setContentsMargins(0, 0, 0, 0);
    tabRowLayout->setSpacing(0);
    m_SpacerWidget = new QWidget(tabRow);
    m_SpacerWidget->setObjectName(QStringLiteral("spacerWidget"));
    m_SpacerWidget->setFixedWidth(0);
    m_TabBarDropDownButton = new QToolButton(tabRow);
    m_TabBarDropDownButton->setObjectName(QStringLiteral("tabBarDropDownButton"));
    m_TabBarDropDownButton->setMaximumSize(17, 10);
    layout->addWidget(tabRow);

    m_HeaderBar = new QFrame(central);
    m_HeaderBar->setObjectName(QStringLiteral("frameHeaderBar"));
    auto *headerLayout = new QHBoxLayout(m_HeaderBar);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(2);
    m_ComboScope = new QComboBox(m_HeaderBar);
    m_ComboScope->setObjectName(QStringLiteral("comboBoxScope"));
    m_ComboSymbols = new QComboBox(m_HeaderBar);
    m_ComboSymbols->setObjectName(QStringLiteral("comboBoxSymbols"));
    headerLayout->addWidget(m_ComboScope, 1);
    headerLayout->addWidget(m_ComboSymbols, 2);
    for (QComboBox *box : {m_ComboScope, m_ComboSymbols}) {
        // A disabled box keeps its base colour instead of turning grey.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
        box->setPalette(palette);
        box->setFocusPolicy(Qt::TabFocus);
    }
    layout->addWidget(m_HeaderBar);
    m_HeaderBar->hide(); // until the show rule or the lock shows it
    // Its context menu comes through the window's routing (ShowContextMenu): a request of its own
    // would go on to the window as well and open the editor's menu after it.

    // The tabs only name the documents; their pages stay empty and the editor below shows the
    // current one, so the widget is no taller than its tab bar.
    m_TabWidget = new QTabWidget(tabRow);
    m_TabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_TabWidget->setDocumentMode(true);
    m_TabWidget->setTabsClosable(true);
    m_TabWidget->setMovable(true);
    m_TabWidget->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_TabWidget->setFocusPolicy(Qt::TabFocus);
    m_TabWidget->setFocusProxy(this);
    tabRowLayout->addWidget(m_SpacerWidget);
    tabRowLayout->addWidget(m_TabWidget, 1);
    tabRowLayout->addWidget(m_TabBarDropDownButton, 0, Qt::AlignTop);

    auto *body = new QWidget(central);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_SideBar = new CSideBar(body);
    m_SideBar->setObjectName(QStringLiteral("sideBar"));
    m_SideBar->setFocusPolicy(Qt::NoFocus);
    m_Editor = new CSourceEditor(body);
    m_VBar = new QScrollBar(Qt::Vertical, body);
    m_VBar->setObjectName(QStringLiteral("verticalScrollBar"));
    m_HBar = new QScrollBar(Qt::Horizontal, body);
    m_HBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    grid->addWidget(m_SideBar, 0, 0);
    grid->addWidget(m_Editor, 0, 1);
    grid->addWidget(m_VBar, 0, 2);
    grid->addWidget(m_HBar, 1, 1);
    layout->addWidget(body, 1);
    setCentralWidget(central);

    m_Editor->SetScrollBars(m_VBar, m_HBar);
    m_Editor->ShowLineNumbers = SysVar_GetValue(SysVar_GetRow(PREF_LINE_NUMBER_FREQ)) != 0;
    m_Editor->OnFontChanged(GUI_GetFont(FONT_SRC_CODE));
    setFocusProxy(m_Editor);

    m_SideBar->SetActive(true);
    m_SideBar->LoadIcons();
    SyncSideBarRows();
    m_SideBar->Clear();
    m_SideBar->show();
}

void CSourceWindow::SyncSideBarRows()
{
    // The editor measures its font when it is first laid out; until then the font's own line
    // height stands in, so that the side bar never shrinks to nothing.
    int rowHeight = m_Editor->LineHeight;
    if (rowHeight <= 0)
        rowHeight = GUI_GetLineHeight(FONT_SRC_CODE);
    if (rowHeight <= 0)
        rowHeight = 1;
    if (m_SideBar->GetRowHeight() == rowHeight)
        return;
    m_SideBar->SetRowHeight(rowHeight);
    m_SideBar->SetIconSize(rowHeight - CSideBar::ICON_MARGIN);
    m_SideBar->UpdateWidth();
}

QString CSourceWindow::GetName() const
{
    return QStringLiteral("Source");
}

bool CSourceWindow::IsEmpty() const
{
    return m_Docs.isEmpty();
}

bool CSourceWindow::IsTargetStopped() const
{
    const CDevice *device = CDevice::GetExisting();
    return !device || !device->IsConnected() || device->IsHalted();
}

void CSourceWindow::Repaint()
{
    m_Editor->GetCanvas()->update();
    m_SideBar->update();
}

void CSourceWindow::SelectAll()
{
    m_Editor->OnActionSelectAllTriggered();
}

void CSourceWindow::UnselectAll()
{
    m_Editor->ClearSelection();
    m_Editor->GetCanvas()->update();
}

void CSourceWindow::CancelOperation()
{
    UnselectAll();
}

bool CSourceWindow::IsEscapeKeyOpActive() const
{
    return !m_Editor->Selection.IsEmpty();
}

void CSourceWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    // While the target runs there is no PC to mark: the band and the arrow go until the next halt.
    m_PcAddr = NO_ADDR;
    m_PcLoc = CSrcLoc();
    m_Editor->PcAddr = NO_ADDR;
    m_Editor->PcLoc = CSrcLoc();
    m_Editor->ClearHighlights(QColor());
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
}

void CSourceWindow::OnDeviceDisconnectDone()
{
    m_PcAddr = NO_ADDR;
    m_Editor->PcAddr = NO_ADDR;
    SetPcLoc(CSrcLoc());
    ClearHighlights();
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
}

void CSourceWindow::OnDeviceBPStateChanged()
{
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
}

void CSourceWindow::OnDeviceTPStateChanged()
{
    OnDeviceBPStateChanged();
}

void CSourceWindow::OnCallFrameEvaluated(int, U32, U64 *, U8 *)
{
    // Another frame selected: the call sites are drawn anew (the frames' document may have come
    // to the front meanwhile) with the PC line on top of them, and the arrows move.
    HighlightCallSites();
    HighlightPcLine();
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
}

void CSourceWindow::SetActive(bool active)
{
    CWindow::SetActive(active);
    HighlightCallSites();
    HighlightPcLine();
    m_SideBar->SetActive(active);
    m_SideBar->LoadIcons();
    m_SideBar->SetIconSize(m_SideBar->GetRowHeight() - CSideBar::ICON_MARGIN);
    m_SideBar->update();
}

void CSourceWindow::OnCallStackUnwinded()
{
    // The call sites are those of the stack just published; the PC line stays on top of them.
    HighlightCallSites();
    HighlightPcLine();
    UpdateSidebarIcons();
}

void CSourceWindow::OnProgramFileOpened(const QString &filePath)
{
    CWindow::OnProgramFileOpened(filePath);
    ResetFileSaveStates();
}
