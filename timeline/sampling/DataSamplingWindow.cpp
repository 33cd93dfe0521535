/*
 * Runs the data sampling window: it keeps the list of expressions, has the device sample their
 * memory, and brings the samples to the store, both tables and the timeline's curves. A start is
 * posted to the device, its answer arms a single-shot timer, the timer posts a read, and the
 * read's answer stores the records and arms the timer again. Changing the expressions stops
 * sampling, clears the samples and starts anew, in that order. A halt lets reading go on until a
 * value of the halted target is in, and the next resume starts sampling again. The progress of all
 * this is held in one process-wide state that goes back to its defaults with the window.
 */
#include "timeline/sampling/DataSamplingWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "expr/Symbol.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "foundation/ValueFormat.h"
#include "gui/FilterHeaderView.h"
#include "gui/Fonts.h"
#include "gui/GuiUtils.h"
#include "gui/IconTable.h"
#include "gui/InputDialog.h"
#include "gui/ItemRoles.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/StatusBar.h"
#include "gui/TreeView.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphIntake.h"
#include "timeline/plot/PlotViewState.h"
#include "timeline/sampling/DataSamplingControl.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingUserLines.h"
#include "timeline/sampling/SampleTableWidget.h"
#include "timeline/sampling/SampleTimeTexts.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineGraphs.h"
#include "timeline/window/TimelineWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Half the minimum, so that the current time minus this value cannot overflow and still exceeds
// the intervals: the first tick does all its periodic work.
constexpr I64 NEVER_MS = std::numeric_limits<I64>::min() / 2;
constexpr U64 BYTES_PER_KB = 1000; // the unit of the data limit preference
constexpr int ACTION_ID_DATA_GRAPH_ADD = 337;
constexpr int ACTION_ID_TIMELINE_RESET = 82;
constexpr int MSG_HSS_NOT_SUPPORTED = 164;
constexpr U32 DWARF_TAG_ARRAY = 1, DWARF_TAG_POINTER = 15, DWARF_TAG_REFERENCE = 16;
constexpr int RESULT_TYPE_FLOAT = 11, RESULT_TYPE_DOUBLE = 12;
// Cell attributes a reset makes stale: the change marks and the read states of the setup rows.
constexpr int RESET_CLEARED_ATTRIBUTES[] = {46, 36, 37};

// SelectRateItem looks these texts up by exact match with the variable's own value text, and a
// chosen one is parsed back into a value, so the spelling has to agree with the variable's.
const char *const RATE_CHOICES[] = {"Off",   "100 Hz", "200 Hz", "500 Hz", "1 kHz",
                                    "2 kHz", "5 kHz",  "10 kHz", "max"};
const char *const TAB_STYLE =
    "QTabBar::tab {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
    "QTabWidget::tab-bar{left:0px;top: 4px}\nQTabBar{qproperty-drawBase:0}";
const char *const PAGES_STYLE =
    "QTabBar::tab {padding-top:6px; padding-bottom:1px; padding-left:12px; padding-right:12px;}\n"
    "QTabWidget::tab-bar{left:0px}\nQTabBar{qproperty-drawBase:0}";
const char *const HSS_START_FAILED =
    "Failed to start high speed sampling (HSS): High speed sampling could not be started. Hardware setup "
    "does not support background memory access or emulation thereof. Check the sampling frequency and "
    "verify that the hardware setup supports background memory access.";

// Process-wide state of the window's module (GUI thread).
struct DATA_SAMPLING_WINDOW_STATE
{
    // Not owned here: the constructor enters the window and the destructor takes it out.
    CDataSamplingWindow *Window = nullptr;
    bool Updating = false; // true exactly while the read timer is armed
    // A stop was posted after the last start: the device's running flag may still be set while
    // the stop is under way, and a start is needed all the same.
    bool StopPosted = false;
    // Sampling waits for the target to run: the target halted while the device sampled, or a start
    // was asked for while it was halted. The next resume starts it.
    bool StartAtResume = false;
    // Reads posted and answered (answered in posting order: the device runs its jobs in turn).
    U64 ReadsPosted = 0;
    // Counts failed answers too; it has to stay in step with ReadsPosted, since StopAfterRead
    // compares a number of one with a number of the other.
    U64 ReadsAnswered = 0;
    // After a halt the device samples on until a read posted after the halt's first read brings
    // records: those were taken with the target halted, so the newest sample is the halted value.
    // Then sampling stops. Reads with a number above this one qualify; 0 when no halt waits.
    U64 StopAfterRead = 0;
    // Empty and failed reads since the last start, or since the count last passed the pause limit.
    // A read that brings records does not reset it.
    int EmptyReads = 0;
    // These three times limit how often the update tick fits columns, repaints and reports the
    // status.
    I64 LastFitMs = NEVER_MS;
    I64 LastRepaintMs = NEVER_MS;
    I64 LastStatusMs = NEVER_MS;
};

DATA_SAMPLING_WINDOW_STATE g_State;

I64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

const DATA_SAMPLING_DEVICE &SamplingDevice()
{
    return DataSampling_GetDevice();
}

// An entry the device table leaves null answers false, so a device without that query counts as
// not connected, not halted or not running.
bool Call(bool (*query)())
{
    return query && query();
}

// The colour a row's graph is drawn in: the Data pane's when it has one, else the one the user file
// gave, else the automatic colour of its position.
QColor SavedGraphColor(int row, const QColor &stored)
{
    constexpr int AUTO_SATURATION = 240, AUTO_VALUE = 160, HUE_RANGE = 255;
    // A negative count becomes 0, which keeps the divisor below at 1 or more.
    const int graphs = std::max(GraphCurves_Count(PLOT_PANE_DATA), 0);
    if (row < graphs) {
        // A fully transparent colour counts as none, here and for the stored one.
        const QColor drawn = GraphCurves_Color(PLOT_PANE_DATA, row);
        if (drawn.isValid() && drawn.alpha() != 0)
            return drawn;
    }
    if (stored.isValid() && stored.alpha() != 0)
        return stored;
    // Spreads the hues over one more step than there are graphs: row 2 of 3 graphs gets 2 * 255 /
    // 4, cut to 127.
    const int hue = int(double(row % (graphs + 1)) * HUE_RANGE / (graphs + 1));
    return QColor::fromHsv(hue, AUTO_SATURATION, AUTO_VALUE);
}

// The sampling rate as the system variable holds it; with 0 StartSampling does nothing.
U64 RateValue()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_HSS_SPEED));
}

} // namespace

// ---- Construction

CDataSamplingWindow::CDataSamplingWindow(QWidget *parent)
    : CModelViewWindow(parent, QString::fromLatin1(CDataSamplingSetupModel::WINDOW_NAME))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DataSamplingWindow"));
    setWindowTitle(QStringLiteral("Data Sampling"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowIcon(GUI_GetIcon(QStringLiteral("window-symbol-trace.png")));
    // Entered before the form is built, so that code called from the rest of the constructor
    // already finds this window. GetInstance relies on it as well.
    g_State.Window = this;
    // The ring gets the preference's room now; later changes of the preference resize it.
    if (DataSampling_GetFifo().Size == 0)
        DataSampling_SetBufferSize(SysVar_GetValueOrDefault(SysVar_GetRow(PREF_DATA_SAMPLING_DATA_LIMIT)) *
                                   BYTES_PER_KB);
    BuildForm();

    // Set after BuildForm, because OnFlagChanged shows or hides the tab frame made there.
    SetFlag(WINDOW_FLAG_ENTRY_ROW, true);
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, true);
    SetFlag(WINDOW_FLAG_TOOL_BAR, true);

    m_ReadTimer = new QTimer(this);
    // A single shot, because the next read is timed from the answer to the last one, not from when
    // it was posted.
    m_ReadTimer->setSingleShot(true);
    m_ReadTimer->setInterval(DATA_SAMPLING_READ_INTERVAL_MS);
    connect(m_ReadTimer, &QTimer::timeout, this, &CDataSamplingWindow::OnReadTimerTimeout);
    connect(m_ActionRemove, &QAction::triggered, this, &CDataSamplingWindow::OnActionRemoveTriggered);
    connect(m_ActionGraph, &QAction::triggered, this, &CDataSamplingWindow::OnActionDataGraphAddTriggered);
    connect(m_TabWidget, &QTabWidget::currentChanged, this, &CDataSamplingWindow::OnTabIndexChanged);
    connect(m_SampleTable, &CTableWidget::RowSelected, this, &CDataSamplingWindow::OnSampleListRowSelected);
    // Needs both models, the actions and the tables, so it comes after BuildForm.
    Clear();
    OnTabIndexChanged();
}

// Resets the whole state, so a window made later does not inherit counters or a pending stop.
// Another registered window is left alone.
CDataSamplingWindow::~CDataSamplingWindow()
{
    if (g_State.Window == this)
        g_State = DATA_SAMPLING_WINDOW_STATE();
}

// Null while no window exists; callers that must not create one use this.
CDataSamplingWindow *CDataSamplingWindow::FindInstance()
{
    return g_State.Window;
}

CDataSamplingWindow *CDataSamplingWindow::GetInstance(QWidget *parent)
{
    // The result of new is not kept: the constructor registers the object, and the Qt parent, if
    // given, owns it. The parent matters only in the call that creates the window.
    if (!g_State.Window)
        new CDataSamplingWindow(parent);
    return g_State.Window;
}

// Builds the widgets, actions and models. The order matters in places: the rate box is filled
// before its signal is connected, and the setup model exists before the sample model that takes
// it.
void CDataSamplingWindow::BuildForm()
{
    auto *form = new QWidget(this);
    auto *vertical = new QVBoxLayout(form);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);

    m_TabFrame = new QFrame(form);
    m_TabFrame->setObjectName(QStringLiteral("frameTabBar"));
    m_TabFrame->setFrameShape(QFrame::NoFrame);
    auto *tabRow = new QHBoxLayout(m_TabFrame);
    tabRow->setSpacing(0);
    tabRow->setContentsMargins(0, 0, 0, 0);
    m_TabWidget = new QTabWidget(m_TabFrame);
    m_TabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_TabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_TabWidget->setFocusPolicy(Qt::StrongFocus);
    m_TabWidget->setAutoFillBackground(true);
    m_TabWidget->setTabShape(QTabWidget::Triangular);
    m_TabWidget->setDocumentMode(true);
    m_TabWidget->setStyleSheet(QLatin1String(TAB_STYLE));
    // The tabs only switch the stacked pages below; their own pages stay empty.
    m_TabWidget->addTab(new QWidget(m_TabWidget), QStringLiteral("Setup"));
    m_TabWidget->addTab(new QWidget(m_TabWidget), QStringLiteral("Samples"));
    tabRow->addWidget(m_TabWidget);

    auto *toolFrame = new QFrame(m_TabFrame);
    toolFrame->setObjectName(QStringLiteral("frameToolBar"));
    toolFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolFrame->setAutoFillBackground(true);
    toolFrame->setFrameShape(QFrame::NoFrame);
    auto *toolRow = new QHBoxLayout(toolFrame);
    toolRow->setSpacing(0);
    toolRow->setContentsMargins(0, 0, 0, 0);
    auto *toolBar = new QToolBar(toolFrame);
    toolBar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
    auto *label = new QLabel(QStringLiteral("Sampling Freq:  "), toolBar);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    toolBar->addWidget(label);
    m_RateCombo = new QComboBox(toolBar);
    m_RateCombo->setObjectName(QStringLiteral("comboBoxSamplFreq"));
    m_RateCombo->setFrame(false);
    m_RateCombo->setEditable(false);
    m_RateCombo->setMinimumWidth(0);
    // Adding the first item changes the current index; with the signal not yet connected this does
    // not reach the handler as a user's choice.
    for (const char *choice : RATE_CHOICES)
        m_RateCombo->addItem(QLatin1String(choice));
    toolBar->addWidget(m_RateCombo);
    toolRow->addWidget(toolBar);
    tabRow->addWidget(toolFrame);
    vertical->addWidget(m_TabFrame);

    m_Pages = new QStackedWidget(form);
    m_Pages->setObjectName(QStringLiteral("stackedWidget"));
    m_Pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_Pages->setAutoFillBackground(true);
    m_Pages->setStyleSheet(QLatin1String(PAGES_STYLE));
    auto *pageSetup = new QWidget(m_Pages);
    pageSetup->setObjectName(QStringLiteral("pageSetup"));
    auto *setupLayout = new QVBoxLayout(pageSetup);
    setupLayout->setSpacing(0);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    auto *pageSamples = new QWidget(m_Pages);
    pageSamples->setObjectName(QStringLiteral("pageSamples"));
    auto *samplesLayout = new QHBoxLayout(pageSamples);
    samplesLayout->setSpacing(0);
    samplesLayout->setContentsMargins(0, 0, 0, 0);
    // Added in the order of the tabs, since OnTabIndexChanged uses the same constants for a tab
    // and its page.
    m_Pages->addWidget(pageSetup);
    m_Pages->addWidget(pageSamples);
    vertical->addWidget(m_Pages);
    setCentralWidget(form);
    setContextMenuPolicy(Qt::CustomContextMenu);

    // Actions: the base's add and clear, and the two of the user-action table.
    if (QAction *add = GetFormAction(QStringLiteral("actionWinAdd"))) {
        add->setText(QStringLiteral("Add &Expression..."));
        add->setIcon(GUI_GetIcon(QStringLiteral("symbol-plus.png")));
    }
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        clear->setText(QStringLiteral("&Remove All"));
    m_ActionRemove =
        new QAction(GUI_GetIcon(QStringLiteral("cross-script.png")), QStringLiteral("&Remove"), this);
    m_ActionRemove->setObjectName(QStringLiteral("actionDataGraphRemove"));
    m_ActionRemove->setToolTip(QStringLiteral("Remove Selected Item"));
    m_ActionRemove->setStatusTip(QStringLiteral("Remove Symbol from Watched Data"));
    m_ActionRemove->setShortcut(QKeySequence(QStringLiteral("Del")));
    // The Del key then acts only while the focus is inside this window.
    m_ActionRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionGraph =
        new QAction(GUI_GetIcon(QStringLiteral("signal-add.png")), QStringLiteral("&Graph"), this);
    m_ActionGraph->setObjectName(QStringLiteral("actionDataGraphAdd"));
    m_ActionGraph->setToolTip(QStringLiteral("Graph Symbol"));
    m_ActionGraph->setStatusTip(QStringLiteral("Add Symbol to Traced Data"));
    m_ActionGraph->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_ActionRemove);
    addAction(m_ActionGraph);
    ACTION_LinkWidgetActions(this);
    connect(m_RateCombo, &QComboBox::currentIndexChanged, this,
            &CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged);

    // Setup page: the expressions over the filter header.
    m_SetupView = new CTreeView(pageSetup);
    m_SetupView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_SetupView->setDragDropMode(QAbstractItemView::DragDrop);
    m_SetupView->header()->setObjectName(QStringLiteral("Data Sampling Setup"));
    m_FilterHeader = new CFilterHeaderView(pageSetup);
    m_FilterHeader->SetTreeView(m_SetupView);
    setupLayout->addWidget(m_FilterHeader);
    SetFilterHeaderView(m_FilterHeader);
    // Must exist before SetModel and before the sample model below, which reads the expressions
    // through it.
    m_SetupModel = new CDataSamplingSetupModel(m_SetupView);
    SetModel(m_SetupModel, nullptr);
    connect(m_SetupView, &QWidget::customContextMenuRequested, this,
            &CDataSamplingWindow::OnContextMenuRequested);

    // Samples page: the sample table over the sample model.
    m_SampleTable = new CTableWidget(pageSamples);
    m_SampleTable->setFocusPolicy(Qt::StrongFocus);
    m_SampleModel = new CDataSamplingModel(nullptr, m_SetupModel);
    // The sample model is created without a parent, so the window takes ownership here.
    m_SampleModel->setParent(this);
    m_SampleTable->SetModel(m_SampleModel);
    // An export of many rows shows its progress in the main window's status bar.
    m_SampleTable->m_ProgressText = QStringLiteral("Exporting data sampling data...");
    m_SampleTable->m_ProgressStart = StatusBarProgressStart;
    m_SampleTable->m_ProgressValue = StatusBarProgressSetValue;
    m_SampleTable->m_ProgressEnd = StatusBarProgressEnd;
    connect(m_SampleTable, &CTableWidget::FileExported, this, &CWindow::FileExported);
    m_SampleTable->setObjectName(QStringLiteral("Data Sampling Table"));
    // With this policy Qt leaves the request to the parent widgets, so the menu for this page gets
    // a position in the window's coordinates, not the table's.
    m_SampleTable->setContextMenuPolicy(Qt::NoContextMenu);
    samplesLayout->addWidget(m_SampleTable);

    // Giving the window the focus puts it into the expression list.
    setFocusProxy(m_SetupView->viewport());
    // Tab is taken where the key arrives: the setup view (or its viewport), the sample table (or
    // its header table) and the rate box.
    for (QWidget *tabStop :
         {static_cast<QWidget *>(m_SetupView), m_SetupView->viewport(), static_cast<QWidget *>(m_SampleTable),
          static_cast<QWidget *>(m_SampleTable->GetHeaderTable()), static_cast<QWidget *>(m_RateCombo)})
        tabStop->installEventFilter(this);
    // Shows the current rate without writing it back, as SelectRateItem blocks the box's signals.
    SelectRateItem(I64(RateValue()));
}

// ---- Expressions

QString CDataSamplingWindow::GetName() const
{
    return QString::fromLatin1(CDataSamplingSetupModel::WINDOW_NAME);
}

QString CDataSamplingWindow::GetEmptyWindowText(DEBUG_STATES) const
{
    return QStringLiteral("Not supported");
}

// Empty text is refused before the check is asked; the reason for a refusal is not passed on.
bool CDataSamplingWindow::IsExpressionGraphable(const QString &text)
{
    return !text.isEmpty() && DataSampling_CheckGraphable(text, nullptr);
}

QStringList CDataSamplingWindow::GetExpressionTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_SetupModel->ExpressionCount(); ++row)
        texts << m_SetupModel->GetExpression(row).GetText();
    return texts;
}

QString CDataSamplingWindow::GetRowText(int row) const
{
    return m_SetupModel->data(m_SetupModel->index(row, CDataSamplingSetupModel::COL_EXPRESSION)).toString();
}

const CExpression &CDataSamplingWindow::GetExpressionAt(int row) const
{
    return m_SetupModel->GetExpression(row);
}

void CDataSamplingWindow::ShowTab(int tab)
{
    // Any number other than the Samples tab leads to Setup.
    m_TabWidget->setCurrentIndex(tab == TAB_SAMPLES ? TAB_SAMPLES : TAB_SETUP);
    // Called directly because the tab widget signals only a change: asking for the tab already
    // shown must still update page, focus and contents.
    OnTabIndexChanged();
}

bool CDataSamplingWindow::ConfirmClearSamples() const
{
    // With no samples there is nothing to lose, so no question is asked and the answer is yes.
    return DataSampling_GetSampleCount() == 0 || MsgBox_ConfirmClearSamplingData() == MSGBOX_YES;
}

// Adds the texts that are new, then starts sampling over for the enlarged list. Samples are
// dropped without a question; the user actions ask through ConfirmClearSamples beforehand.
void CDataSamplingWindow::AddExpressions(const QStringList &texts, bool automaticFormats)
{
    // Drops empty texts, those already listed and repeats within the request: "a", "a", "b" with
    // "b" listed leaves one "a".
    QStringList kept;
    for (const QString &text : texts)
        if (!text.isEmpty() && m_SetupModel->FindExpression(text) < 0 && !kept.contains(text))
            kept << text;
    // Leaves before sampling is touched, so adding only known expressions keeps the samples.
    if (kept.isEmpty())
        return;
    // Only a note in the log: the expressions are added all the same.
    if (!Call(SamplingDevice().HasBackgroundMemoryAccess))
        LOG_Info(QStringLiteral("Hardware setup does not support data sampling"));
    // Read before the model is reset, as the focus is put back afterwards from this value.
    const bool hadFocus = HasFocus();
    const int before = m_SetupModel->ExpressionCount();
    m_SetupModel->BeginResetModel();
    for (const QString &text : kept)
        m_SetupModel->AddExpression(text);
    // Done before StartSampling below, which builds its request from the sampled ranges.
    m_SetupModel->UpdateSampledRanges();
    m_SetupModel->EndResetModel();
    const int added = m_SetupModel->ExpressionCount() - before;
    // The model can refuse a text. If it refused all of them, the running sampling and its samples
    // stay as they are.
    if (added <= 0)
        return;
    // The stop comes first for two reasons: the old samples were taken for another list, and
    // StartSampling would return at once if it saw the device running with no stop posted.
    StopSampling();
    ClearSamples();
    StartSampling();
    // Works on the last rows, so it needs the number really added, not the number asked for.
    if (automaticFormats)
        SetDefaultFormats(added);
    if (hadFocus)
        m_SetupView->setFocus();
    emit ContentChanged();
}

// Gives the newest rows a format by their type: hexadecimal for pointers, arrays and references,
// decimal for the rest. Floating-point results and unresolved symbols keep the format they have.
void CDataSamplingWindow::SetDefaultFormats(int count)
{
    const int rows = m_SetupModel->ExpressionCount();
    // New rows are at the end: with 5 rows and a count of 2 it visits rows 4 and 3. The lower
    // bound guards against a count above the number of rows.
    for (int row = rows - 1; row >= std::max(0, rows - count); --row) {
        const CSymbol result = m_SetupModel->GetResultSymbol(row);
        const int type = int(result.GetValueTypeCode());
        if (type == RESULT_TYPE_FLOAT || type == RESULT_TYPE_DOUBLE || !result.IsValid())
            continue;
        const U32 tag = result.GetTypeTag();
        const bool address = tag == DWARF_TAG_POINTER || tag == DWARF_TAG_ARRAY || tag == DWARF_TAG_REFERENCE;
        m_SetupModel->SetItemRoleValue(
            m_SetupModel->index(row, CDataSamplingSetupModel::COL_EXPRESSION), ROLE_DISPLAY_FORMAT,
            address ? Util::DISPLAY_FORMAT_HEX : Util::DISPLAY_FORMAT_DEC, false, true);
    }
}

ITEM_EDIT_RESULTS CDataSamplingWindow::AddItem(const QString &text)
{
    const int before = m_SetupModel->ExpressionCount();
    AddExpressions({text}, true);
    ShowTab(TAB_SETUP);
    // An expression that was already listed counts as done. The growth test also accepts a row
    // that cannot be found again under the text as given.
    return m_SetupModel->FindExpression(text) >= 0 || m_SetupModel->ExpressionCount() > before
               ? ITEM_EDIT_DONE
               : ITEM_EDIT_NOT_FOUND;
}

// Takes one expression out and restarts sampling for those left. If none is left, StartSampling
// returns and sampling stays stopped.
ITEM_EDIT_RESULTS CDataSamplingWindow::RemoveItem(const QString &text)
{
    const int row = m_SetupModel->FindExpression(text);
    if (row < 0)
        return ITEM_EDIT_NOT_FOUND;
    // The base's versions are named on purpose: this class's pair would rebuild the list from
    // texts saved before the removal and so bring the removed expression back.
    CModelViewWindow::BackupState();
    m_SetupModel->RemoveExpression(row);
    CModelViewWindow::RestoreState(VIEW_STATE_ELEM_ALL);
    // Stored records were laid out for the old list, so they go before the new start.
    StopSampling();
    ClearSamples();
    StartSampling();
    emit ContentChanged();
    return ITEM_EDIT_DONE;
}

// Removes samples and expressions and starts nothing afterwards. It asks no question of its own.
void CDataSamplingWindow::Clear()
{
    StopSampling();
    ClearSamples();
    m_SetupModel->Clear();
    m_SampleModel->Clear();
    UpdateActions();
    emit ContentChanged();
}

// Keeps the expression texts beside the base's view state, because RestoreState empties the list
// and has to fill it again.
void CDataSamplingWindow::BackupState()
{
    m_BackedUpExpressions = GetExpressionTexts();
    CModelViewWindow::BackupState();
}

void CDataSamplingWindow::RestoreState(int doNotRestoreFlags)
{
    Clear();
    // Without automatic formats. The base restores its part after this, when the rows exist again.
    AddExpressions(m_BackedUpExpressions, false);
    CModelViewWindow::RestoreState(doNotRestoreFlags);
}

// Empties the store first and then tells both tables, so that they read the new, empty state. The
// expressions stay.
void CDataSamplingWindow::ClearSamples()
{
    DataSampling_ClearSamples();
    CTimelineWindow::WakePeriodicUpdate(); // the Data pane starts over
    // An empty reset: the model has nothing of its own to change, but its views must ask for the
    // row count again.
    m_SampleModel->BeginResetModel();
    m_SampleModel->EndResetModel();
    // The setup rows remain and only their values changed. With no rows the last index would be
    // -1, hence the test.
    if (m_SetupModel->rowCount() > 0)
        m_SetupModel->EmitDataChanged(
            m_SetupModel->index(0, 0),
            m_SetupModel->index(m_SetupModel->rowCount() - 1, CDataSamplingSetupModel::COLUMN_COUNT - 1));
    UpdateActions();
}

// ---- The ways in and out

void CDataSamplingWindow::OnActionAddTriggered()
{
    CInputDialog dialog(this);
    dialog.SetTitle(QStringLiteral("Add Expression"));
    dialog.SetGroupTitle(QStringLiteral("Expression"));
    dialog.setWindowIcon(GUI_GetIcon(QStringLiteral("symbol-plus.png")));
    const QString text = dialog.GetText();
    // The question comes only after a text was entered, so an empty entry never asks about the
    // samples.
    if (text.isEmpty() || !ConfirmClearSamples())
        return;
    // Runs as a command with this window's name and the text as arguments rather than by calling
    // AddItem here.
    ACTION_Exec(ACTION_ID_WINDOW_ADD, GetName(), text);
}

void CDataSamplingWindow::OnActionDataGraphAddTriggered()
{
    const int id = ACTION_ID_DATA_GRAPH_ADD;
    // Without its full arguments the action does nothing.
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    // Taken before the call is reset below, as the command needs the text afterwards.
    const QString text = ACTION_GetArgStr(id);
    if (!ConfirmClearSamples()) {
        UpdateActions();
        return;
    }
    ACTION_ResetCall(id);
    ACTION_Exec(ACTION_ID_WINDOW_ADD, GetName(), text);
    UpdateActions();
}

void CDataSamplingWindow::OnActionRemoveTriggered()
{
    // The view may filter its rows, so the view's index is mapped to the model before its row is
    // used.
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    // Rows from ExpressionCount on hold no expression, such as the entry row, and cannot be
    // removed.
    if (!current.isValid() || current.row() >= m_SetupModel->ExpressionCount() || !ConfirmClearSamples())
        return;
    ACTION_Exec(ACTION_ID_WINDOW_REMOVE, GetName(), GetExpressionAt(current.row()).GetText());
}

void CDataSamplingWindow::OnDragEnter(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Either form of data is accepted here, but OnDragDrop uses the text alone, so a drop without
    // text adds nothing.
    if (data && (data->hasFormat(QStringLiteral(".symbol")) || data->hasText()) &&
        m_SetupView->dragDropMode() != QAbstractItemView::NoDragDrop)
        event->acceptProposedAction();
}

void CDataSamplingWindow::OnDragDrop(QDropEvent *event)
{
    const QAbstractItemView::DragDropMode mode = m_SetupView->dragDropMode();
    if (mode != QAbstractItemView::DragDrop && mode != QAbstractItemView::DropOnly)
        return;
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    // Takes the command road, so the handler's question about existing samples applies to a drop
    // as well.
    if (!text.isEmpty())
        ACTION_Exec(ACTION_ID_DATA_GRAPH_ADD, text);
}

// ---- Sampling

void CDataSamplingWindow::StartSampling()
{
    const DATA_SAMPLING_DEVICE &device = SamplingDevice();
    const bool stopQueued = Call(device.IsStopQueued);
    if (SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE)) == 0 || RateValue() == 0 ||
        m_SetupModel->ExpressionCount() == 0)
        return;
    // A halted target's memory does not change: samples taken now would only repeat themselves.
    if (!m_Resuming && Call(device.IsHalted)) {
        // The running sampling may belong to an earlier list or rate, so it is stopped now and the
        // start waits for the resume.
        if (Call(device.IsSamplingRunning) && !stopQueued && !g_State.StopPosted)
            StopSampling();
        g_State.StartAtResume = true;
        return;
    }
    // The running flag alone is not enough: with a stop queued or posted the device will soon be
    // idle, and returning here would leave it so.
    if (Call(device.IsSamplingRunning) && !stopQueued && !g_State.StopPosted)
        return; // already running with this setup
    std::vector<U64> pairs;
    // Expressions can be listed without giving any memory to sample; then there is nothing to
    // request.
    const QAddrRanges ranges = DataSampling_GetSampledRanges();
    if (ranges.isEmpty())
        return;
    if (!DataSampling_BuildStartRanges(ranges, &pairs)) {
        // The request would have to drop ranges and so sample other bytes than it converts.
        LOG_Error(
            QStringLiteral("Data sampling not started: the expressions need %1 memory ranges, at most %2 "
                           "can be sampled")
                .arg(ranges.size())
                .arg(int(DATA_SAMPLING_MAX_START_RANGES)));
        return;
    }
    // Empty reads and a halt wait left from the previous run must not pause or stop the new one.
    g_State.EmptyReads = 0;
    g_State.StopAfterRead = 0;
    // Takes a period, not a frequency. A result other than 0 means the start was not accepted;
    // StopPosted then keeps its value, so a later call is not misled by the old running flag.
    if (device.PostStart &&
        device.PostStart(U32(ranges.size()), DataSampling_PeriodOfRate(RateValue()), pairs.data()) == 0)
        g_State.StopPosted = false;
}

// Only posts the stop and notes it when the device accepts it; the device may go on running for a
// while. The read timer is not touched here: UpdateReadTimer stops it once it finds the device no
// longer running.
void CDataSamplingWindow::StopSampling()
{
    const DATA_SAMPLING_DEVICE &device = SamplingDevice();
    if (Call(device.IsConnected) && device.PostStop && device.PostStop() == 0)
        g_State.StopPosted = true;
}

bool CDataSamplingWindow::IsReadTimerActive() const
{
    return m_ReadTimer->isActive();
}

int CDataSamplingWindow::GetEmptyReads()
{
    return g_State.EmptyReads;
}

// Arms the timer while the device is connected and sampling, else turns it off and clears the
// updating flag. Arming a timer that already runs restarts its interval.
void CDataSamplingWindow::UpdateReadTimer()
{
    const DATA_SAMPLING_DEVICE &device = SamplingDevice();
    if (Call(device.IsConnected) && Call(device.IsSamplingRunning)) {
        g_State.Updating = true;
        m_ReadTimer->start();
    } else {
        g_State.Updating = false;
        m_ReadTimer->stop();
    }
}

// Posts one read. The answer arrives in OnDeviceReadHSSDone or OnDeviceReadHSSFailed, and both
// lead back to the timer.
void CDataSamplingWindow::OnReadTimerTimeout()
{
    const DATA_SAMPLING_DEVICE &device = SamplingDevice();
    // A read that cannot be posted ends reading: nothing would re-arm the timer.
    if (!device.PostRead || device.PostRead() < 0) {
        g_State.Updating = false;
        return;
    }
    // Counted only when the post was accepted, because a refused read brings no answer.
    ++g_State.ReadsPosted;
    // The timer stays off until the read's answer; the window still samples meanwhile.
    g_State.Updating = true;
}

// Ends the sampling of a halted target once its value has been read. Both answer handlers call it
// before PauseOrRearmReading, which may set the empty-read count it tests back to 0.
void CDataSamplingWindow::StopWhenHaltedValueRead(bool broughtRecords)
{
    // Counted even when no halt waits; otherwise later answers would carry too low a number.
    ++g_State.ReadsAnswered;
    if (g_State.StopAfterRead == 0)
        return;
    // A halt after 7 posted reads sets the limit to 8. The answer to read 8 may still hold records
    // of the run; answer 9 or a later one that brings records ends the wait.
    const bool haltedReadDone = broughtRecords && g_State.ReadsAnswered > g_State.StopAfterRead;
    // A device that takes nothing while halted ends the wait with the reads that come back empty.
    const bool nothingComes = g_State.EmptyReads > int(DATA_SAMPLING_EMPTY_READS_TO_PAUSE);
    if (!haltedReadDone && !nothingComes)
        return;
    g_State.StopAfterRead = 0;
    // If the target runs again, the wait is over but the sampling goes on.
    if (Call(SamplingDevice().IsHalted))
        StopSampling();
}

// Decides after each answer whether to read again. Past the limit of empty reads it pauses if the
// target is halted; a running target is read on with the count back at 0.
void CDataSamplingWindow::PauseOrRearmReading()
{
    if (g_State.EmptyReads > int(DATA_SAMPLING_EMPTY_READS_TO_PAUSE)) {
        g_State.EmptyReads = 0;
        if (Call(SamplingDevice().IsHalted)) {
            // The resume handlers call UpdateReadTimer, which ends this pause.
            g_State.Updating = false;
            m_ReadTimer->stop();
            return;
        }
    }
    UpdateReadTimer();
}

// Takes the records of one read into the store, then updates offsets and statistics, then settles
// the halt wait and the timer. The timer is treated last because both steps before it can post a
// stop or change the count it depends on.
void CDataSamplingWindow::OnDeviceReadHSSDone(U32 requested, int read, U8 *data)
{
    // Never takes more than was asked for or more than arrived: 100 requested and 40 read gives
    // 40. A negative count or a null buffer gives 0 and counts as an empty read.
    const U64 n = read <= 0 || !data ? 0 : std::min<U64>(requested, U64(read));
    if (n == 0) {
        ++g_State.EmptyReads;
    } else {
        // Comes before the offsets and the statistics, since both work from the stored samples.
        DataSampling_AddRecords(data, n);
        // The new end moves where the Data pane, and this window's time column, sit on the axis.
        Timeline_UpdatePaneOffsets();
        // The Setup page's statistics follow each read, also with no timeline ticking.
        DataSampling_UpdateCurveStatistics();
    }
    StopWhenHaltedValueRead(n > 0);
    PauseOrRearmReading();
    Update(~U64(0), 0);
}

void CDataSamplingWindow::OnDeviceReadHSSFailed(U32)
{
    // A failed read counts as an empty one: reading goes on while the device samples, and pauses
    // (with the updating flag cleared) once the target halts or the sampling has ended.
    ++g_State.EmptyReads;
    // No records came, so this can end a halt wait only through the number of empty reads.
    StopWhenHaltedValueRead(false);
    PauseOrRearmReading();
}

void CDataSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // Only attaching drops the old samples and starts here; after other modes the start comes from
    // OnStartupComplete.
    if (mode == CM_ATTACH) {
        ClearSamples();
        StartSampling();
    }
    Repaint();
    UpdateActions();
}

void CDataSamplingWindow::OnStartupComplete(U64)
{
    // StartSampling refuses while startup is incomplete, so a start asked for earlier is made up
    // here.
    StartSampling();
}

void CDataSamplingWindow::OnDebugSnapshotLoaded()
{
    // The loaded samples replace the old ones: the running statistics (the averages among them)
    // start over and take in every loaded sample once, and both tables show the new rows.
    GraphIntake_Restart(PLOT_PANE_DATA, DataSampling_GetFifo());
    DataSampling_UpdateCurveStatistics();
    m_SampleModel->BeginResetModel();
    m_SampleModel->EndResetModel();
    Repaint();
    emit ContentChanged();
}

void CDataSamplingWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    // Only a stop: the stored samples stay and no start follows in this handler.
    StopSampling();
    for (int kind : RESET_CLEARED_ATTRIBUTES)
        m_SetupModel->ClearAttributes(kind);
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
}

void CDataSamplingWindow::OnDeviceStartHSSDone(U32, U64 *, int, int)
{
    // For a target halted in the meantime the reads are not armed here; OnDeviceResumeDone does it
    // once the target runs.
    if (!Call(SamplingDevice().IsHalted))
        UpdateReadTimer();
    Update(~U64(0), 0);
}

void CDataSamplingWindow::OnDeviceStartHSSFailed(U32, U64 *, int, int)
{
    // Besides telling the device, this marks a stop as posted, so the next StartSampling does not
    // take a leftover running flag for success.
    StopSampling();
    g_State.Updating = false;
    m_ReadTimer->stop();
    LOG_Error(QLatin1String(HSS_START_FAILED));
}

void CDataSamplingWindow::OnDeviceAboutToDisconnect()
{
    // Has to happen before the connection is gone, because StopSampling posts nothing without one.
    StopSampling();
}

void CDataSamplingWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
    const DATA_SAMPLING_DEVICE &device = SamplingDevice();
    // With no sampling under way, or a stop already coming, there is no halted value to wait for.
    if (!Call(device.IsSamplingRunning) || Call(device.IsStopQueued) || g_State.StopPosted)
        return;
    // A halted target's memory does not change: sampling stops once a sample of the halted value
    // is read, and resumes with the target. The first read posted from now on may still hold
    // records of the run; the one after it holds only the halt's.
    g_State.StopAfterRead = g_State.ReadsPosted + 1;
    // Set now although sampling still runs, so the resume starts it again if the wait has stopped
    // it by then. If it is still running, StartSampling just returns.
    g_State.StartAtResume = true;
    // Reading may have been idle; the halted value arrives only if reads are posted.
    UpdateReadTimer();
}

void CDataSamplingWindow::OnDeviceAboutToResume(RESUME_MODES)
{
    // Resumed before the halted value was read: sampling simply goes on.
    g_State.StopAfterRead = 0;
    if (g_State.StartAtResume) {
        // Cleared before the start, so that one request leads to one start.
        g_State.StartAtResume = false;
        // Posted before the resume, so it runs first and finds the target still halted: it is the
        // resume's own flag that lets it through here.
        m_Resuming = true;
        StartSampling();
        // Put back at once: any later start must again be held off by a halted target.
        m_Resuming = false;
    }
    UpdateReadTimer();
}

void CDataSamplingWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CModelViewWindow::OnDeviceResumeDone(mode);
    // A start answered before the target ran did not arm the reads.
    UpdateReadTimer();
}

bool CDataSamplingWindow::IsUpdating() const
{
    return g_State.Updating;
}

// ---- Rate

int CDataSamplingWindow::GetRefreshRate() const
{
    // Caps the 64-bit variable at INT_MAX, which would otherwise not fit the result.
    return int(std::min<U64>(RateValue(), U64(INT_MAX)));
}

void CDataSamplingWindow::SetRefreshRate(int freqHz)
{
    // Changes only the variable. The box and the sampling follow when the change comes back
    // through OnSysVarChanged.
    App::EditSysVar(VAR_HSS_SPEED, freqHz, 0);
}

// Shows a rate in the box. A value whose text is not among the choices leaves the selection as it
// was.
void CDataSamplingWindow::SelectRateItem(I64 value)
{
    const int item = m_RateCombo->findText(SysVar_GetValueTextById(VAR_HSS_SPEED, U64(value)),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0) {
        // Without the block the selection would arrive as a user's choice and be saved and set
        // again.
        const QSignalBlocker block(m_RateCombo);
        m_RateCombo->setCurrentIndex(item);
    }
}

void CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged(int)
{
    bool ok = false;
    const QByteArray text = m_RateCombo->currentText().toUtf8();
    const I64 value = SysVar_ParseValue(SysVar_GetRow(VAR_HSS_SPEED), text.constData(), &ok);
    // Choosing the rate already in force ends here, which avoids a needless restart of the
    // sampling.
    if (!ok || value == I64(RateValue()))
        return;
    // Saved in the project first; this happens whichever of the two ways below sets the variable.
    if (CProject *project = CProject::GetInstance())
        project->SaveSysVar(VAR_HSS_SPEED, U64(value));
    if (!App::EditSysVar(VAR_HSS_SPEED, value, 1)) {
        // Without the command road (no main window) the variable is set here.
        SysVar_SetValue(SysVar_GetRow(VAR_HSS_SPEED), U64(value), false);
        // Called by hand so that the box and the sampling follow in this case too.
        OnSysVarChanged(VAR_HSS_SPEED, value);
    }
}

void CDataSamplingWindow::OnSysVarChanged(int varId, I64 value)
{
    if (varId == VAR_HSS_SPEED) {
        SelectRateItem(value);
        // The start would return at once on a running device, so the stop is what makes a new rate
        // take effect. With rate 0 only the stop remains. The samples are kept.
        StopSampling();
        StartSampling();
    }
    Repaint();
}

// ---- Pages, focus, menus

void CDataSamplingWindow::OnTabIndexChanged()
{
    if (m_TabWidget->currentIndex() == TAB_SETUP) {
        m_Pages->setCurrentIndex(TAB_SETUP);
        // The focus moves to the new page only if this window has it already, so a switch by
        // program does not take it from another window.
        if (HasFocus())
            m_SetupView->viewport()->setFocus();
    } else {
        m_Pages->setCurrentIndex(TAB_SAMPLES);
        // A negative row means no selection, and the table then shows its top.
        m_SampleTable->ScrollToRow(std::max<I64>(m_SampleTable->GetSelectedRow(), 0));
        if (HasFocus())
            m_SampleTable->setFocus();
    }
    Repaint();
}

void CDataSamplingWindow::CancelOperation()
{
    // Cancelling goes back to the list of the page shown and gives it the focus if the window has
    // it.
    OnTabIndexChanged();
}

// Refreshes only the page that is shown. The other one is brought up to date when its tab is
// chosen, since OnTabIndexChanged ends here.
void CDataSamplingWindow::Repaint()
{
    if (m_Pages->currentIndex() == TAB_SETUP) {
        // The statistics are brought up to date before the rows that display them are announced as
        // changed.
        DataSampling_UpdateCurveStatistics();
        if (m_SetupModel->rowCount() > 0)
            m_SetupModel->EmitDataChanged(
                m_SetupModel->index(0, 0),
                m_SetupModel->index(m_SetupModel->rowCount() - 1, CDataSamplingSetupModel::COLUMN_COUNT - 1));
    } else if (m_SampleModel->rowCount() > 0) {
        m_SampleModel->EmitDataChanged(
            m_SampleModel->index(0, 0),
            m_SampleModel->index(m_SampleModel->rowCount() - 1, m_SampleModel->columnCount() - 1));
    }
}

void CDataSamplingWindow::OnContentChanged()
{
    Repaint();
    CModelViewWindow::OnContentChanged();
}

bool CDataSamplingWindow::IsEscapeKeyOpActive() const
{
    const QWidget *focus = focusWidget();
    return qobject_cast<const QToolButton *>(focus) || qobject_cast<const QComboBox *>(focus) ||
           qobject_cast<const QAbstractItemView *>(focus) || qobject_cast<const QSlider *>(focus);
}

void CDataSamplingWindow::OnContextMenuRequested(const QPoint &pos)
{
    // The action states must be current before they are put into the menu.
    UpdateActions();
    if (!isVisible())
        return;
    CPopupMenu menu(this);
    // A child of the local menu, so it is deleted along with it when the method returns.
    QMenu *rates = new QMenu(QStringLiteral("Sampling Fre&quency"), &menu);
    for (int item = 0; item < m_RateCombo->count(); ++item) {
        QAction *action = rates->addAction(m_RateCombo->itemText(item));
        action->setCheckable(true);
        action->setChecked(item == m_RateCombo->currentIndex());
        // Sets the box instead of the variable, so a choice in the menu takes the same path as one
        // in the box, saving included.
        connect(action, &QAction::triggered, this, [this, item] { m_RateCombo->setCurrentIndex(item); });
    }
    const auto addFormAction = [this, &menu](const char *name) {
        if (QAction *action = GetFormAction(QLatin1String(name)))
            menu.addAction(action);
    };
    QAction *timelineReset = ACTION_GetQAction(ACTION_ID_TIMELINE_RESET);
    QPoint global;
    if (m_Pages->currentIndex() == TAB_SETUP) {
        const QModelIndex current = MapToSource(GetCurrentIndex(0));
        // Remove and the short format list are offered only on a real expression; elsewhere the
        // general format menu takes their place.
        const bool onExpression = current.isValid() && current.row() < m_SetupModel->ExpressionCount();
        if (onExpression)
            menu.addAction(m_ActionRemove);
        AddMenuSeparator(&menu, QString());
        if (onExpression) {
            QMenu *formats = menu.addMenu(QStringLiteral("Displa&y As"));
            for (QAction *action : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec,
                                    actionDisplayAsBinary, actionDisplayAsChar})
                formats->addAction(action);
        } else {
            AddDisplayFormatMenu(&menu);
        }
        menu.addMenu(rates);
        AddMenuSeparator(&menu, QString());
        addFormAction("actionWinAdd");
        addFormAction("actionWinClear");
        AddMenuSeparator(&menu, QString());
        AddBarEntries(&menu, BAR_ENTRY_TOOL_BAR | BAR_ENTRIES_FILTER_AND_TOTAL);
        AddMenuSeparator(&menu, QString());
        if (timelineReset)
            menu.addAction(timelineReset);
        addFormAction("actionWinExport");
        // The position came from the setup view here, but from the window on the other page, so
        // each is mapped by its own widget.
        global = m_SetupView->viewport()->mapToGlobal(pos);
    } else {
        menu.addMenu(rates);
        menu.addAction(m_SampleTable->GetGotoTimeAction());
        menu.addAction(m_SampleTable->GetExportAction());
        if (timelineReset)
            menu.addAction(timelineReset);
        AddMenuSeparator(&menu, QString());
        AddBarEntries(&menu, BAR_ENTRY_TOOL_BAR);
        global = mapToGlobal(pos);
    }
    CPopupMenu::ExecMenu(&menu, global);
}

void CDataSamplingWindow::OnFlagChanged(U32 flag, bool value)
{
    // The filter and total-value bars follow their flags in the base (a bar the preferences
    // switch off stays hidden); the tool bar here is the row of tabs and the rate box.
    CModelViewWindow::OnFlagChanged(flag, value);
    if (flag == WINDOW_FLAG_TOOL_BAR)
        m_TabFrame->setVisible(value);
}

void CDataSamplingWindow::OnActionShowToolbarTriggered()
{
    if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
        SetFlag(WINDOW_FLAG_TOOL_BAR, toolBar->isChecked());
}

void CDataSamplingWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    // The tab row is no registered tool bar: its entry follows the flag that shows it.
    if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
        toolBar->setChecked(TestFlag(WINDOW_FLAG_TOOL_BAR));
}

// Children count as the part they lie in, so the viewport of the list and the header table of the
// samples are recognised too.
CDataSamplingWindow::TAB_STOPS CDataSamplingWindow::TabStopOf(const QWidget *widget) const
{
    if (!widget)
        return TAB_STOP_NONE;
    if (widget == m_SetupView || m_SetupView->isAncestorOf(widget))
        return TAB_STOP_SETUP;
    if (widget == m_SampleTable || m_SampleTable->isAncestorOf(widget))
        return TAB_STOP_SAMPLES;
    if (widget == m_RateCombo || m_RateCombo->isAncestorOf(widget))
        return TAB_STOP_RATE;
    return TAB_STOP_NONE;
}

// One step of the cycle: setup list, sample table, rate box and back to the list.
void CDataSamplingWindow::MoveFocusOnFrom(TAB_STOPS from)
{
    switch (from) {
    case TAB_STOP_SETUP:
        // The page is shown first, because a widget on a hidden page cannot take the focus.
        ShowTab(TAB_SAMPLES);
        m_SampleTable->setFocus(Qt::TabFocusReason);
        break;
    case TAB_STOP_SAMPLES:
        m_RateCombo->setFocus(Qt::TabFocusReason);
        break;
    case TAB_STOP_RATE:
        ShowTab(TAB_SETUP);
        m_SetupView->setFocus(Qt::TabFocusReason);
        break;
    case TAB_STOP_NONE:
        break;
    }
}

// Reports the key as handled even when the focus is on none of the three parts and nothing moves.
bool CDataSamplingWindow::OnTabKeyPressed()
{
    MoveFocusOnFrom(TabStopOf(QApplication::focusWidget()));
    return true;
}

bool CDataSamplingWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Tab (without modifiers) cycles through the window's three parts instead of leaving it.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Goes by the widget that received the key, and an object that is no widget gives no stop.
        // Other keys, and Tab with a modifier, go on to the base.
        const TAB_STOPS from = TabStopOf(qobject_cast<const QWidget *>(watched));
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && from != TAB_STOP_NONE) {
            MoveFocusOnFrom(from);
            return true;
        }
    }
    return CModelViewWindow::eventFilter(watched, event);
}

void CDataSamplingWindow::OnSampleListRowSelected(U64 row)
{
    // Sample times are relative to the store's start; adding the offset gives the timeline's time.
    // OnTimeSelected does the reverse: with an offset of 1000, a sample at 250 is reported as 1250
    // and found again at 250.
    emit TimeSelected(DataSampling_GetTimeOffset() + DataSampling_GetSampleTime(row));
}

void CDataSamplingWindow::OnTimeSelected(I64 time)
{
    // Times before the first sample become 0. Without the limit a negative difference would turn
    // into a huge unsigned time.
    const I64 relative = std::max<I64>(time - DataSampling_GetTimeOffset(), 0);
    const U64 row = DataSampling_GetSampleAtTime(U64(relative));
    // A row that is already selected is left alone, so a selection made in this table does not
    // scroll it again when its time comes back.
    if (I64(row) != m_SampleTable->GetSelectedRow()) {
        m_SampleTable->SelectRow(I64(row), false);
        m_SampleTable->ScrollToRow(I64(row));
    }
}

// ---- Update tick and status

void CDataSamplingWindow::OnUpdateTimerTimeout()
{
    CModelViewWindow::OnUpdateTimerTimeout();
    const I64 now = NowMs();
    if (now - g_State.LastFitMs > FIT_INTERVAL_MS) {
        g_State.LastFitMs = now;
        // While the Setup page is shown the expression column keeps its width; the other columns
        // are always fitted.
        for (int column = 0; column < CDataSamplingSetupModel::COLUMN_COUNT; ++column)
            if (column != CDataSamplingSetupModel::COL_EXPRESSION || m_Pages->currentIndex() != TAB_SETUP)
                ResizeColumnToContents(column);
    }
    if (now - g_State.LastRepaintMs > REPAINT_INTERVAL_MS) {
        g_State.LastRepaintMs = now;
        // A halted or disconnected target brings no changing values, so no repaint is made for it
        // here.
        if (Call(SamplingDevice().IsConnected) && !Call(SamplingDevice().IsHalted))
            Repaint();
    }
    if (now - g_State.LastStatusMs > STATUS_INTERVAL_MS) {
        g_State.LastStatusMs = now;
        emit StatusTextChanged();
    }
    // The tick keeps itself going only while samples are being read; otherwise it ends here until
    // something starts the timer again.
    if (m_ReadTimer->isActive() || g_State.Updating)
        GetUpdateTimer()->start();
}

QString CDataSamplingWindow::GetStatusText() const
{
    const U64 count = DataSampling_GetSampleCount();
    // The time from the oldest to the newest stored sample. No samples give 0, and a negative
    // difference is cut to 0 before the unsigned division.
    const U64 spanMs =
        count == 0
            ? 0
            : U64(std::max<I64>(DataSampling_GetSampleTime(count - 1) - DataSampling_GetSampleTime(0), 0)) /
                  U64(SAMPLE_PS_PER_MS);
    // Both figures come from the first curve alone: the longest gap between samples and the index
    // of the sample where it lies.
    const double gap = GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX_GAP);
    const double gapIndex = GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX_GAP_INDEX);
    // The test also turns a missing or undefined statistic into 0, since converting such a value
    // to an unsigned number is not defined.
    const U64 gapUs = gap > 0 ? U64(gap) / DATA_SAMPLING_PS_PER_US : 0;
    const U64 atUs = gapIndex > 0 ? U64(std::max<I64>(DataSampling_GetSampleTime(U64(gapIndex)), 0)) /
                                        DATA_SAMPLING_PS_PER_US
                                  : 0;
    return QStringLiteral("Data Sampling: %1 samples (%2ms). Max delta: %3 us @ %4 us")
        .arg(Util::FormatUInt64(count, true), Util::FormatUInt64(spanMs, true),
             Util::FormatUInt64(gapUs, true), Util::FormatUInt64(atUs, true));
}

// ---- Fonts and preferences

void CDataSamplingWindow::SetFont(int fontId, QFont &font)
{
    switch (fontId) {
    case FONT_APP:
        // Qt hands the window's font on to its children, so the sample table is given its value
        // font again below.
        setFont(font);
        m_FilterHeader->setFont(font);
        m_SampleTable->UpdateHeaderFont();
        m_SampleTable->SetFont(GUI_GetFont(FONT_ITEM_VALUE));
        break;
    case FONT_ITEM_VALUE:
        m_SampleTable->SetFont(font);
        break;
    case FONT_TABLE_HEADER:
        m_FilterHeader->setFont(font);
        m_SampleTable->UpdateHeaderFont();
        break;
    default:
        // Other font ids end here and do not reach the base.
        return;
    }
    Repaint();
    CModelViewWindow::SetFont(fontId, font);
}

void CDataSamplingWindow::SetPreference(int sysVarId, I64 value)
{
    if (sysVarId == PREF_DATA_SAMPLING_DATA_LIMIT && value >= 0) {
        // The preference counts in units of 1000 bytes: 500 gives a ring of 500000 bytes. Negative
        // values are passed over.
        DataSampling_SetBufferSize(U64(value) * BYTES_PER_KB);
        // Samples do not outlive a change of size; clearing also makes both tables read the
        // emptied store.
        ClearSamples();
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

// ---- User file

QList<int> CDataSamplingWindow::GetUserSettings() const
{
    // Adds the window's two settings to the base's. Each one listed here needs its name, its value
    // text and its reading in the methods below.
    return CModelViewWindow::GetUserSettings() << SETTING_VISIBLE_TAB << SETTING_UNIFORM_SAMPLE_SPACING;
}

int CDataSamplingWindow::GetUserSetting(const QString &name) const
{
    // These names must match those of GetUserSettingName, or a saved setting would not be
    // recognised when read.
    if (name == QLatin1String("VisibleTab"))
        return SETTING_VISIBLE_TAB;
    if (name == QLatin1String("UniformSampleSpacing"))
        return SETTING_UNIFORM_SAMPLE_SPACING;
    return CModelViewWindow::GetUserSetting(name);
}

QString CDataSamplingWindow::GetUserSettingName(int setting) const
{
    if (setting == SETTING_VISIBLE_TAB)
        return QStringLiteral("VisibleTab");
    if (setting == SETTING_UNIFORM_SAMPLE_SPACING)
        return QStringLiteral("UniformSampleSpacing");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CDataSamplingWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == SETTING_VISIBLE_TAB)
        return QString::number(m_TabWidget->currentIndex());
    if (setting == SETTING_UNIFORM_SAMPLE_SPACING)
        return m_SetupModel->IsUniformSampleSpacing() ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CDataSamplingWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    const int setting = GetUserSetting(name);
    if (setting == SETTING_VISIBLE_TAB) {
        // Text that is no number converts to 0, so it opens the Setup tab.
        ShowTab(valueStr.trimmed().toInt() == TAB_SAMPLES ? TAB_SAMPLES : TAB_SETUP);
        return true;
    }
    if (setting == SETTING_UNIFORM_SAMPLE_SPACING) {
        m_SetupModel->SetUniformSampleSpacing(Util::ParseBool(valueStr.trimmed()));
        Repaint();
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, valueStr);
}

// Builds the text the window keeps in the user file: the base's part, then one line per
// expression.
QString CDataSamplingWindow::GetUserConfigStr(const CUserFile &file) const
{
    QStringList lines;
    const QString own = CModelViewWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines << own;
    if (IsSessionSaveDisabled(SESSION_SAVE_EXPRESSIONS)) {
        // With the saving of expressions switched off, the lines already in the file are written
        // back as they are, so they are not lost.
        lines << file.GetLines(QLatin1String(DATA_SAMPLING_USER_LINE_KEY) + QLatin1Char('='));
        return lines.join(QLatin1Char('\n'));
    }
    const QList<DATA_SAMPLING_GRAPH> graphs = DataSampling_GetGraphs();
    // The graphs are listed in the order of the model's rows, so one number serves for both.
    for (int row = 0; row < graphs.size(); ++row) {
        DATA_SAMPLING_USER_LINE line;
        line.Expression = graphs[row].Expression;
        line.DisplayFormat = graphs[row].DisplayFormat;
        line.MemoryZone =
            m_SetupModel->CTableModel::data(m_SetupModel->index(row, 0), ROLE_MEMORY_ZONE).toString();
        // Stores the colour really drawn where there is one, which makes an automatic colour
        // permanent from then on.
        line.Color = SavedGraphColor(row, graphs[row].Color);
        lines << DataSampling_FormatUserLine(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// Reads the lines back in two passes: first it collects the usable records, then it adds the
// expressions and applies format, zone and colour.
void CDataSamplingWindow::ConfigureUser(const CUserFile &file)
{
    QList<DATA_SAMPLING_USER_LINE> records;
    for (const QString &text : file.GetLines(QLatin1String(DATA_SAMPLING_USER_LINE_KEY) + QLatin1Char('='))) {
        DATA_SAMPLING_USER_LINE record;
        // Lines beyond the limit, unreadable ones and those with an empty expression are skipped
        // without a message.
        if (records.size() < MAX_USER_LINES && DataSampling_ParseUserLine(text, &record) &&
            !record.Expression.isEmpty())
            records << record;
    }
    QList<QColor> colors;
    for (const DATA_SAMPLING_USER_LINE &record : records) {
        int row = m_SetupModel->FindExpression(record.Expression);
        if (row < 0) {
            // No automatic format here: it would make the format differ from 0 and so keep the
            // saved one from being applied below.
            AddExpressions({record.Expression}, false);
            row = m_SetupModel->FindExpression(record.Expression);
        }
        if (row < 0)
            continue; // refused (not graphable here): its colour goes with it
        const QModelIndex item = m_SetupModel->index(row, CDataSamplingSetupModel::COL_EXPRESSION);
        // A format or zone that the row already has wins over the one from the file.
        if (record.DisplayFormat > 0 && m_SetupModel->GetDisplayFormat(row) == 0)
            m_SetupModel->SetItemRoleValue(item, ROLE_DISPLAY_FORMAT, record.DisplayFormat, false, true);
        if (!record.MemoryZone.isEmpty() &&
            m_SetupModel->CTableModel::data(item, ROLE_MEMORY_ZONE).toString().isEmpty())
            m_SetupModel->SetItemRoleValue(item, ROLE_MEMORY_ZONE, record.MemoryZone, false, true);
        // Added for each record that has a row, even if its colour is invalid, so that later
        // colours do not move up a place.
        colors << record.Color;
    }
    m_SetupModel->SetColors(colors);
    // Curves the Setup page made while the expressions were added had no colours yet.
    Timeline_TakeDataSetupColors();
    CModelViewWindow::ConfigureUser(file);
}

// ---- Services

QList<DATA_SAMPLING_GRAPH> DataSampling_GetGraphs()
{
    // An empty list when there is no window; asking does not create one.
    QList<DATA_SAMPLING_GRAPH> graphs;
    const CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    if (!window)
        return graphs;
    const CDataSamplingSetupModel *setup = window->GetSetupModel();
    for (int row = 0; row < setup->ExpressionCount(); ++row) {
        DATA_SAMPLING_GRAPH graph;
        graph.Expression = setup->GetExpression(row).GetText();
        graph.DisplayFormat = setup->GetDisplayFormat(row);
        graph.Color = setup->GetColor(row);
        graphs << graph;
    }
    return graphs;
}

// The symbol behind a row's result, or a default one when no window exists.
CSymbol DataSampling_GetResultSymbolOfRow(int row)
{
    const CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    return window ? window->GetSetupModel()->GetResultSymbol(row) : CSymbol();
}

QString DataSampling_GetSetupText()
{
    // A snapshot taken without the window gets an empty setup text.
    const CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    return window ? DataSampling_JoinSetupText(window->GetExpressionTexts()) : QString();
}

void DataSampling_SetSetupText(const QString &text)
{
    // Creates the window if needed, because the expressions live in its model.
    CDataSamplingWindow *window = CDataSamplingWindow::GetInstance();
    window->Clear();
    // Each new expression clears the store and gets an automatic format, so samples that belong to
    // this setup have to be loaded after it.
    for (const QString &expression : DataSampling_SplitSetupText(text))
        window->AddItem(expression);
}

bool DataSampling_ExportSamples(const QString &path)
{
    CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    // False without a window as well as when the export itself fails.
    return window && window->GetSampleTable()->ExportCSV(path);
}
