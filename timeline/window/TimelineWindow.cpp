// The timeline window's form, construction, pane visibility, zoom buttons and reset.

#include "timeline/window/TimelineWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/SysVars.h"
#include "gui/DockableWidget.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/input/TimelineInputHandler.h"
#include "timeline/plot/CodePaneSource.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/widgets/LongRangeScrollBar.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineAveragePower.h"
#include "timeline/window/TimelineGraphs.h"
#include "trace/calls/CallLevels.h"
#include "trace/profile/window/CodeProfileWindow.h"
#include "trace/window/InstTraceWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <initializer_list>

namespace {

// Module state of the one window (GUI thread only): the painters and input handlers point here.
PLOT_VIEW_STATE g_ViewStates[PLOT_PANE_COUNT];
TIMELINE_PANE_CONTROLS g_PaneControls[PLOT_PANE_COUNT];
// Set at the start of the constructor and cleared in the destructor. The static functions below
// test it for null, because they may be called before a window exists or after it has gone.
CTimelineWindow *g_Window = nullptr;

// 2^63 - 1, the largest signed 64-bit value, so a bar's position has the whole positive I64 range
// whatever the length of the data.
constexpr U64 SCROLL_MAXIMUM = 9223372036854775807ULL;

// Wakes the sleeping periodic update on every event that changes what the panes show or where:
// input on the panes, their sizes, the window coming into view, a paint of the Code pane (it is on
// screen, and the Code pane is fed only then). A legend's size or place also decides how wide
// Fit Width may draw: the panes are laid out again.
class CViewChangeWatcher : public QObject
{
public:
    CViewChangeWatcher(CTimelineWindow *window) : QObject(window), m_Window(window) {}

    // Only observes. Waking on every mouse move costs little, because WakePeriodicUpdate does
    // nothing while the timer already runs or the window is not shown.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const TIMELINE_FORM &f = m_Window->Form();
        const bool legend =
            watched == f.widgetDataLegend || watched == f.widgetPowerLegend || watched == f.widgetCodeLegend;
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            if (legend) {
                // Posted: the legend's new geometry is in place once the event has gone round.
                QMetaObject::invokeMethod(m_Window, &CTimelineWindow::RelayoutPanes, Qt::QueuedConnection);
            }
            CTimelineWindow::WakePeriodicUpdate();
            break;
        case QEvent::Paint:
            // Paints of the two graph painters do not wake the update; for the graphs, input, size
            // changes and the explicit wake calls do that.
            if (watched == f.timelinePainter)
                CTimelineWindow::WakePeriodicUpdate();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::FocusIn:
        case QEvent::Leave:
            CTimelineWindow::WakePeriodicUpdate();
            break;
        default:
            break;
        }
        // False lets the event go on to the widget it was meant for; true would swallow the input
        // of the panes.
        return false;
    }

private:
    CTimelineWindow *m_Window;
};
// The least height of a pane's plot in pixels. The time axis comes on top: OnButtonShowPaneToggled
// adds its height for the pane that shows it, so with an axis of 20 pixels that pane's minimum is
// 50.
constexpr int PANE_MINIMUM_HEIGHT = 30;

enum ACTION_CONTEXT : int
{
    CONTEXT_WINDOW, // Qt's window context, but see below
    CONTEXT_CHILDREN,
};

// One action of the form. Member names the TIMELINE_FORM field that receives the action, so that
// BuildActions needs no second list. ToolTip, Shortcut and Icon must be empty strings when there
// is none, not null, because BuildActions reads their first character to decide whether to set
// them.
struct FORM_ACTION
{
    QAction *TIMELINE_FORM::*Member;
    const char *Name;
    const char *Text;
    const char *ToolTip;
    const char *Shortcut;
    const char *Icon;
    bool Checkable;
    bool Checked;
};

using F = TIMELINE_FORM;
// The form's actions. Every action with keys is bound to the timeline and its children
// (WidgetWithChildrenShortcut): the main window gives such an action of the focused window its
// keys before its own commands (Ctrl+C Copy, Ctrl+A Select All, Ctrl+G, Ctrl+Home and Ctrl+End
// of other windows), so one key runs one action wherever the focus is. "Shift+L" belongs to
// Show All alone: four graph-menu entries on one key would leave the key to none.
const FORM_ACTION FORM_ACTIONS[] = {
    {&F::actionGraphWindowUniformSampleSpacing, "actionGraphWindowUniformSampleSpacing",
     "&Uniform Sample Spacing", "", "", "", true, false},
    {&F::actionGraphWindowSetOffsetToCode, "actionGraphWindowSetOffsetToCode", "Set &Offset To Code", "", "",
     "", false, false},
    {&F::actionGraphWindowSetYAxisRange, "actionGraphWindowSetYAxisRange", "Set &Y-Axis Range...", "", "", "",
     false, false},
    {&F::actionGraphWindowOpenSamplingWin, "actionGraphWindowOpenSamplingWin", "Open Sampling &Window",
     "Open Sampling Window", "", "", false, false},
    {&F::actionGraphWindowFitWidth, "actionGraphWindowFitWidth", "Fit W&idth", "", "Ctrl+I", "", false,
     false},
    {&F::actionGraphWindowFitHeight, "actionGraphWindowFitHeight", "Fit &Height", "Fit Height", "Ctrl+E", "",
     false, false},
    {&F::actionGraphWindowGoToCursor, "actionGraphWindowGoToCursor", "Go To C&ursor", "Go To Cursor",
     "Ctrl+C", "", false, false},
    {&F::actionGraphWindowGoToTime, "actionGraphWindowGoToTime", "Go To &Time...", "Go To Time", "Ctrl+G",
     "clock-frame.png", false, false},
    {&F::actionGraphWindowShowLegend, "actionGraphWindowShowLegend", "&Legend", "Toggle Legend", "", "", true,
     true},
    {&F::actionGraphWindowShowToolbar, "actionGraphWindowShowToolbar", "&Toolbar", "Toggle Toolbar", "", "",
     true, true},
    {&F::actionGraphWindowAutoFitHeight, "actionGraphWindowAutoFitHeight", "&Auto Fit Height",
     "Auto Fit Height", "Ctrl+A", "", true, true},
    {&F::actionGraphWindowToggleTimeRef, "actionGraphWindowToggleTimeRef", "Toggle &Reference",
     "Toggle Reference", "R", "", false, false},
    {&F::actionGraphWindowDrawPoints, "actionGraphWindowDrawPoints", "Draw Poi&nts", "Draw Points", "", "",
     true, false},
    {&F::actionGraphWindowSetColor, "actionGraphWindowSetColor", "Set &Color...", "Set Graph Color", "",
     "paint-brush.png", false, false},
    {&F::actionGraphWindowShowAll, "actionGraphWindowShowAll", "&Show All", "Show all Graphs", "Shift+L", "",
     false, false},
    {&F::actionGraphWindowHideAll, "actionGraphWindowHideAll", "&Hide All", "Hide all Graphs", "", "", false,
     false},
    {&F::actionGraphWindowResetColors, "actionGraphWindowResetColors", "&Reset Colors",
     "Resets the Graph Colors", "", "colors-reset.png", false, false},
    {&F::actionGraphWindowShowGraph, "actionGraphWindowShowGraph", "S&how", "Show Selected Graph Only", "",
     "", false, false},
    {&F::actionGraphWindowGotoFuncEnd, "actionGraphWindowGotoFuncEnd", "Go To End of",
     "Scrolls to the last instruction of the current function", "Ctrl+Right", "arrow-right-small.png", false,
     false},
    {&F::actionGraphWindowGotoFuncStart, "actionGraphWindowGotoFuncStart", "Go To Start of",
     "Scrolls to the first instruction of the current function", "Ctrl+Left", "arrow-left-small.png", false,
     false},
    {&F::actionGraphWindowGotoNextFunc, "actionGraphWindowGotoNextFunc", "Go To &Next function on level",
     "Scrolls to the next function", "Ctrl+End", "arrow-right-small.png", false, false},
    {&F::actionGraphWindowGotoPrevFunc, "actionGraphWindowGotoPrevFunc", "Go To Pre&vious function on level",
     "Scrolls to the previous function", "Ctrl+Home", "arrow-left-small.png", false, false},
    {&F::actionGraphWindowGotoNextExec, "actionGraphWindowGotoNextExec", "Go to &next execution",
     "Scrolls to the next execution of the selected function", "Ctrl+Shift+Right", "arrow-right-small.png",
     false, false},
    {&F::actionGraphWindowGotoPrevExec, "actionGraphWindowGotoPrevExec", "Go To Pre&vious execution",
     "Scrolls to the previous execution of the selected function", "Ctrl+Shift+Left", "arrow-left-small.png",
     false, false},
    {&F::actionGraphWindowClearTimeRefs, "actionGraphWindowClearTimeRefs", "Clear &All References",
     "Clear all Time References", "", "", false, false},
    {&F::actionGraphWindowGotoTimeRef, "actionGraphWindowGotoTimeRef", "&Go To Reference",
     "Go To Time Reference", "", "", false, false},
    {&F::actionGraphWindowAutoScroll, "actionGraphWindowAutoScroll", "&Auto Scroll",
     "Auto scroll while program is running", "", "", true, false},
    {&F::actionGraphWindowShowData, "actionGraphWindowShowData", "&Data", "Show Data Pane", "", "", true,
     false},
    {&F::actionGraphWindowShowPower, "actionGraphWindowShowPower", "&Power", "Show Power Pane", "", "", true,
     false},
    {&F::actionGraphWindowShowCode, "actionGraphWindowShowCode", "C&ode", "ShowCode Pane", "", "", true,
     false},
};

// The position of a text is its meaning. The divisions stand first, finest to coarsest (entries 0
// to 33), then Fit Width (34) and Continuous (35). DivisionBesideFitWidth passes the same numbers
// to Plot_TimePerDivisionOfIndex, so the texts and those times must stay in step. The zoom buttons
// recognise Continuous by its text, so changing that word means changing them as well.
const char *const TIME_SCALE_ITEMS[] = {
    "1 ns / Div",   "2 ns / Div",   "5 ns / Div",   "10 ns / Div",  "20 ns / Div",  "50 ns / Div",
    "100 ns / Div", "200 ns / Div", "500 ns / Div", "1 us / Div",   "2 us / Div",   "5 us / Div",
    "10 us / Div",  "20 us / Div",  "50 us / Div",  "100 us / Div", "200 us / Div", "500 us / Div",
    "1 ms / Div",   "2 ms / Div",   "5 ms / Div",   "10 ms / Div",  "20 ms / Div",  "50 ms / Div",
    "100 ms / Div", "200 ms / Div", "500 ms / Div", "1 s / Div",    "2 s / Div",    "5 s / Div",
    "10 s / Div",   "100 s / Div",  "200 s / Div",  "500 s / Div",  "Fit Width",    "Continuous"};
// After the movable cursor the entries go up in steps of 10 %: entry 1 is the left edge, entry 2
// is 10 % and entry 6, the centre, stands where 50 % would.
const char *const PIN_CURSOR_ITEMS[] = {"Cursor Movable",   "Cursor Left",    "Cursor at 10 %",
                                        "Cursor at 20 %",   "Cursor at 30 %", "Cursor at 40 %",
                                        "Cursor at center", "Cursor at 60 %", "Cursor at 70 %",
                                        "Cursor at 80 %",   "Cursor at 90 %"};
const char *const TIME_STAMP_ITEMS[] = {"Time", "Cycles"};
const char *const AVG_TIME_ITEMS[] = {"Off",   "1 ms",   "2 ms",   "5 ms",   "10 ms", "20 ms",
                                      "50 ms", "100 ms", "200 ms", "500 ms", "1 s"};
const char *const AVG_LEN_ITEMS[] = {"Off", "10 Samples", "100 Samples", "1000 Samples"};
// Written out here, while the power frequencies come from the choices of their system variable.
// The current entry is found by comparing whole texts with the value text of VAR_HSS_SPEED, so the
// spelling, the space and the case all count.
const char *const DATA_FREQ_ITEMS[] = {"Off",   "100 Hz", "200 Hz", "500 Hz", "1 kHz",
                                       "2 kHz", "5 kHz",  "10 kHz", "max"};

// The array's length comes from its type, so an entry added to a list needs no count changed
// elsewhere.
template <size_t N> void FillCombo(QComboBox *combo, const char *const (&items)[N])
{
    QStringList texts;
    for (const char *item : items)
        texts << QLatin1String(item);
    combo->addItems(texts);
}

// Choices without a name are left out, so an entry's place in the combo box can differ from the
// choice's number: of the names A, empty, B the last is choice 2 but entry 1. Code that maps
// between the two has to go by the text, as Timeline_SelectSysVarText does.
void FillChoices(QComboBox *combo, int sysVarId)
{
    for (const QString &name : SysVar_GetChoiceNames(SysVar_GetRow(sysVarId))) {
        if (!name.isEmpty())
            combo->addItem(name);
    }
}

QToolButton *NewToolButton(QWidget *parent, const char *name, const char *text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QLatin1String(text));
    // A click on the button leaves the keyboard focus where it was, so FocusedPane still names the
    // pane the user worked in. The combo boxes and the draw-points boxes are made the same way.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

QComboBox *NewCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setFocusPolicy(Qt::NoFocus);
    combo->setFrame(false);
    return combo;
}

QLabel *NewLabel(QWidget *parent, const char *name, const char *text, Qt::Alignment alignment = {})
{
    auto *label = new QLabel(QLatin1String(text), parent);
    label->setObjectName(QLatin1String(name));
    if (alignment)
        label->setAlignment(alignment);
    return label;
}

// Base and Window are set for the active and inactive groups alike, so the panel does not change
// colour when the window loses the focus. Filling the background is what makes the colour show: a
// plain child widget would otherwise let its parent's contents through, and the legends lie on top
// of a plot.
void SetPanelPalette(QWidget *widget, const QColor &window, const QColor &disabledWindow)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, window);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, disabledWindow);
    palette.setColor(QPalette::Disabled, QPalette::Window, disabledWindow);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// One legend: the dockable panel on its painter, the framed panel with its title row, and the
// contents widget whose grid the caller fills.
struct LEGEND_PARTS
{
    CDockableWidget *Legend;
    QLabel *Title;
    QWidget *Contents;
};

// A layout without spacing and margins.
template <class LAYOUT> LAYOUT *Tight(LAYOUT *layout)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The legend is a child of the painter, so it floats over the plot, its geometry is in the
// painter's coordinates and it is hidden together with the pane. The object names come from the
// prefix: "Data" gives widgetDataLegend, frameDataLegend, frameDataTitle, labelDataTitle and
// frameDataContents.
LEGEND_PARTS NewLegend(QWidget *painter, const QString &prefix, const QRect &geometry, const char *title)
{
    auto *legend = new CDockableWidget(painter);
    legend->setObjectName(QStringLiteral("widget%1Legend").arg(prefix));
    legend->setFocusPolicy(Qt::ClickFocus);
    legend->setGeometry(geometry);
    auto *outer = Tight(new QVBoxLayout(legend));
    // With this constraint here and on the inner grid, the panel's smallest and largest size
    // follow its contents. Rows added to a legend later make it grow by themselves, and the size
    // passed in geometry gives way where the contents need another.
    outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto *frame = new QFrame(legend);
    frame->setObjectName(QStringLiteral("frame%1Legend").arg(prefix));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    SetPanelPalette(frame, Qt::white, Qt::white);
    outer->addWidget(frame);
    auto *grid = Tight(new QGridLayout(frame));
    grid->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto *titleFrame = new QFrame(frame);
    titleFrame->setObjectName(QStringLiteral("frame%1Title").arg(prefix));
    titleFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    SetPanelPalette(titleFrame, QColor(218, 218, 218), QColor(218, 218, 218));
    auto *titleLayout = Tight(new QHBoxLayout(titleFrame));
    auto *titleLabel = new QLabel(QLatin1String(title), titleFrame);
    titleLabel->setObjectName(QStringLiteral("label%1Title").arg(prefix));
    titleLabel->setAutoFillBackground(true);
    titleLabel->setMargin(2);
    titleLabel->setIndent(5);
    titleLayout->addWidget(titleLabel);
    grid->addWidget(titleFrame, 0, 0, 1, 2);
    auto *contents = new QWidget(frame);
    contents->setObjectName(QStringLiteral("frame%1Contents").arg(prefix));
    grid->addWidget(contents, 1, 0, 1, 2);
    return {legend, titleLabel, contents};
}

QFrame *NewVLine(QWidget *parent, const char *name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QCheckBox *NewDrawPointsBox(QWidget *parent, const char *name)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// The contents grid of a legend, and its two fixed-size lists (graph names, selection boxes).
QGridLayout *NewContentsGrid(QWidget *contents, const char *name, int bottomMargin, int stretchColumn)
{
    auto *grid = new QGridLayout(contents);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setContentsMargins(6, 6, 6, bottomMargin);
    // The column that takes up spare width: the names (0) in the Data and Power legends, the
    // values (2) in the Code legend.
    grid->setColumnStretch(stretchColumn, 10);
    return grid;
}

QGridLayout *NewGraphNames(const char *name)
{
    auto *layout = new QGridLayout();
    layout->setObjectName(QLatin1String(name));
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

QVBoxLayout *NewGraphSelection(const char *name)
{
    auto *layout = new QVBoxLayout();
    layout->setObjectName(QLatin1String(name));
    // The same row spacing as in NewGraphNames. The names and the boxes are separate layouts that
    // stand side by side, and different spacings would shift the rows against each other further
    // down the list.
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

} // namespace

// Selects the entry whose text equals the variable's current value, compared exactly and with
// case. If no entry matches, the selection stays as it is. A real change emits
// currentIndexChanged, so once the signals are connected this call runs the slots of the combo box
// as if the user had chosen.
void Timeline_SelectSysVarText(QComboBox *combo, int sysVarId)
{
    const int index =
        combo->findText(SysVar_GetValueTextById(sysVarId), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != combo->currentIndex())
        combo->setCurrentIndex(index);
}

// The pointer leads to module state, so it stays valid after the window is gone, but the contents
// go back to their defaults when the next window is made. Null for a pane number out of range.
PLOT_VIEW_STATE *Timeline_GetViewState(int pane)
{
    return pane >= 0 && pane < PLOT_PANE_COUNT ? &g_ViewStates[pane] : nullptr;
}

TIMELINE_PANE_CONTROLS *Timeline_GetPaneControls(int pane)
{
    return pane >= 0 && pane < PLOT_PANE_COUNT ? &g_PaneControls[pane] : nullptr;
}

// The order of the steps counts. The combo boxes are filled before their signals are connected, so
// that filling them runs no slot. The control records are complete before InitPainters hands them
// to the input handlers. The watcher comes near the end because it looks up the widgets and
// actions that exist by then.
CTimelineWindow::CTimelineWindow(QWidget *parent) : CWindow(parent, QString())
{
    // Set before anything else is made: the sampling windows created next may already ask the
    // static functions about the timeline, and GetInstance would make a second window if it found
    // none here.
    g_Window = this;
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    // This also comes before ConnectSignals, which asks the same services for the object that
    // announces set-up changes.
    if (sampling.EnsureWindow) {
        sampling.EnsureWindow(PLOT_PANE_POWER);
        sampling.EnsureWindow(PLOT_PANE_DATA);
    }
    // The two arrays outlive a window, so whatever the last one left in them goes before the new
    // form is built.
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        g_ViewStates[pane] = PLOT_VIEW_STATE{};
        g_PaneControls[pane] = TIMELINE_PANE_CONTROLS{};
    }
    BuildForm();
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { OnContextMenuRequested(pos); });
    // Focus given to the window as a whole goes to the Data painter, so the keys reach a pane.
    setFocusProxy(m_Form.graphPainterData);
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, false);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
    CallLevels_Reset();
    CallLevels_InitFromProgram(Timeline_GetContextSwitchAddrs);
    AddWindowActions();
    m_Form.labelSetOffset->hide();
    InitComboBoxes();
    // BuildForm put this frame at the top of the central layout. Adding it to the tool bar gives
    // it a new parent and takes it out of that layout, so the tools appear once, in the bar.
    m_Form.toolBar->addWidget(m_Form.frameToolbar);
    // The Power button's preferred width becomes the minimum for the other two, so the shorter
    // texts do not make narrower buttons.
    const int showWidth = m_Form.buttonShowPower->sizeHint().width();
    m_Form.buttonShowData->setMinimumWidth(showWidth);
    m_Form.buttonShowCode->setMinimumWidth(showWidth);
    InitScrollBars();
    ConnectSignals();
    InitControls();
    InitPainters();
    m_PeriodicUpdateTimer = new QTimer(this);
    m_PeriodicUpdateTimer->setInterval(PERIODIC_UPDATE_MS);
    connect(m_PeriodicUpdateTimer, &QTimer::timeout, this, &CTimelineWindow::OnPeriodicUpdateTimeout);
    WatchForViewChanges();
    // The show buttons were checked while the form was built, before their signals were connected,
    // so the slot has not run yet. This call gives the view states their axis flags and the panes
    // their minimum heights.
    OnButtonShowPaneToggled();
    Timeline_UpdateAveragePowerLabels(this, false);
}

CTimelineWindow::~CTimelineWindow()
{
    // The watcher's filter reads this window's form: it goes before the base class destroys the
    // child widgets, whose hide and resize events it would otherwise see on a half-destroyed window.
    delete m_ViewChangeWatcher;
    m_ViewChangeWatcher = nullptr;
    // The handlers are children of the window and would otherwise be deleted together with the
    // widgets they point to, in no useful order. Here the form is still whole. Each entry is set
    // to null, so later code that looks for a handler finds none.
    for (QObject *&handler : m_InputHandlers) {
        delete handler;
        handler = nullptr;
    }
    // The inputs refer to this window's views and to a function that looks the window up, so they
    // are withdrawn before the window goes.
    Timeline_SetAlignmentInputs({});
    // Tested, so that destroying one window does not make the module forget another that has
    // registered itself since.
    if (g_Window == this)
        g_Window = nullptr;
}

// Makes the window on first use, without a parent. The constructor stores the new window in
// g_Window itself, so nothing is assigned here and the next call returns the same window. Code
// that only wants to know whether there is one uses FindInstance.
CTimelineWindow *CTimelineWindow::GetInstance()
{
    return g_Window ? g_Window : new CTimelineWindow(nullptr);
}

CTimelineWindow *CTimelineWindow::FindInstance()
{
    return g_Window;
}

// Makes one action per table row as a child of the window and stores it in the form. The row's
// name becomes the object name. Keys set here have no effect until the action is added to a
// widget, which AddWindowActions does for those that must work without a menu.
void CTimelineWindow::BuildActions()
{
    for (const FORM_ACTION &row : FORM_ACTIONS) {
        auto *action = new QAction(tr(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        if (*row.ToolTip)
            action->setToolTip(tr(row.ToolTip));
        if (*row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        if (*row.Icon)
            action->setIcon(GUI_GetIcon(QLatin1String(row.Icon)));
        // Comes before setChecked, because an action that is not checkable ignores being checked.
        action->setCheckable(row.Checkable);
        action->setChecked(row.Checked);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The window's own commands: those without a user-action row are no dangling link.
        action->setProperty(ACTION_NO_ROW_PROPERTY, true);
        m_Form.*row.Member = action;
    }
    m_Form.actionGraphWindowGoToTime->setIconVisibleInMenu(false);
}

// Builds the whole widget tree but connects nothing, so setting initial states runs no slot. From
// top to bottom the central widget holds the tool frame (moved to the tool bar later), the
// splitter with the three panes, the offset prompt and the time scroll bar. The legends come last,
// since each needs its painter as parent.
void CTimelineWindow::BuildForm()
{
    // A name given before this call is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GraphWindow"));
    resize(766, 561);
    setDockOptions(QMainWindow::AllowNestedDocks);
    setWindowTitle(QStringLiteral("GraphWindow"));
    BuildActions();
    TIMELINE_FORM &f = m_Form;

    f.toolBar = new QToolBar(QStringLiteral("toolBar"), this);
    f.toolBar->setObjectName(QStringLiteral("toolBar"));
    // 16777215 is Qt's largest widget size, so the width is not limited and the height is held at
    // 24 pixels.
    f.toolBar->setMaximumSize(16777215, 24);
    f.toolBar->setStyleSheet(QStringLiteral("QToolBar{spacing:5px;}"));
    f.toolBar->setMovable(false);
    f.toolBar->setFloatable(false);
    f.toolBar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, f.toolBar);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto *vertical = Tight(new QVBoxLayout(central));

    f.frameToolbar = new QFrame(central);
    f.frameToolbar->setObjectName(QStringLiteral("frameToolbar"));
    f.frameToolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    f.frameToolbar->setFrameShape(QFrame::NoFrame);
    auto *bar = new QHBoxLayout(f.frameToolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    // The spacer takes all spare width and so pushes the buttons and combo boxes to the right end.
    bar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.buttonShowData = NewToolButton(f.frameToolbar, "buttonShowData", "Data");
    f.buttonShowPower = NewToolButton(f.frameToolbar, "buttonShowPower", "Power");
    f.buttonShowCode = NewToolButton(f.frameToolbar, "buttonShowCode", "Code");
    for (QToolButton *button : {f.buttonShowData, f.buttonShowPower, f.buttonShowCode}) {
        button->setCheckable(true);
        button->setChecked(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(button);
    }
    f.comboBoxClearEvent = NewCombo(f.frameToolbar, "comboBoxClearEvent");
    f.comboBoxTimeScale = NewCombo(f.frameToolbar, "comboBoxTimeScale");
    f.comboBoxPinCursor = NewCombo(f.frameToolbar, "comboBoxPinCursor");
    f.comboBoxAvgFilterTime = NewCombo(f.frameToolbar, "comboBoxAvgFilterTime");
    f.comboBoxAvgFilterLen = NewCombo(f.frameToolbar, "comboBoxAvgFilterLen");
    for (QComboBox *combo : {f.comboBoxClearEvent, f.comboBoxTimeScale, f.comboBoxPinCursor,
                             f.comboBoxAvgFilterTime, f.comboBoxAvgFilterLen})
        bar->addWidget(combo);
    // A tool button shows only its icon by default, so the dots appear only if the icon could not
    // be loaded.
    f.buttonZoomOut = NewToolButton(f.frameToolbar, "buttonZoomOut", "...");
    f.buttonZoomOut->setIcon(GUI_GetIcon(QStringLiteral("minus-white.png")));
    // Set after the text, because setting a button's text replaces its shortcut with the one in
    // the text, or with none.
    f.buttonZoomOut->setShortcut(QKeySequence(QStringLiteral("-")));
    f.buttonZoomIn = NewToolButton(f.frameToolbar, "buttonZoomIn", "...");
    f.buttonZoomIn->setIcon(GUI_GetIcon(QStringLiteral("plus-white.png")));
    f.buttonZoomIn->setShortcut(QKeySequence(QStringLiteral("+")));
    // While a button is held down, clicked comes again and again, so the zoom goes on step by step
    // until its limit.
    f.buttonZoomOut->setAutoRepeat(true);
    f.buttonZoomIn->setAutoRepeat(true);
    f.sliderTimeScale = new QSlider(Qt::Horizontal, f.frameToolbar);
    f.sliderTimeScale->setObjectName(QStringLiteral("sliderTimeScale"));
    f.sliderTimeScale->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(f.buttonZoomOut);
    bar->addWidget(f.sliderTimeScale);
    bar->addWidget(f.buttonZoomIn);
    vertical->addWidget(f.frameToolbar);

    f.splitter = new QSplitter(Qt::Vertical, central);
    f.splitter->setObjectName(QStringLiteral("splitter"));
    f.splitter->setHandleWidth(1);
    f.splitter->setLineWidth(0);
    // Dragging a handle cannot shrink a pane to nothing. Panes disappear through the show buttons,
    // so the buttons' state agrees with what is on the screen.
    f.splitter->setChildrenCollapsible(false);
    f.splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: rgb(100, 100, 100); }"));
    struct PANE_ROW
    {
        QWidget *TIMELINE_FORM::*Pane;
        const char *PaneName;
        const char *LayoutName;
        const char *ScrollName;
        CLongRangeScrollBar *TIMELINE_FORM::*Scroll;
    };
    // The loop below takes rows by pane number, so they must stand in the order of the PLOT_PANE
    // numbers.
    const PANE_ROW paneRows[] = {
        {&F::widgetData, "widgetData", "horizontalLayout_5", "scrollBarDataY", &F::scrollBarDataY},
        {&F::widgetPower, "widgetPower", "horizontalLayout_6", "scrollBarPowerY", &F::scrollBarPowerY},
        {&F::widgetCode, "widgetCode", "horizontalLayout_7", "scrollBarCodeY", &F::scrollBarCodeY},
    };
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        const PANE_ROW &row = paneRows[pane];
        auto *widget = new QWidget(f.splitter);
        widget->setObjectName(QLatin1String(row.PaneName));
        widget->setMinimumSize(0, PANE_MINIMUM_HEIGHT);
        auto *layout = Tight(new QHBoxLayout(widget));
        layout->setObjectName(QLatin1String(row.LayoutName));
        CPlotPainter *painter = nullptr;
        if (pane == PLOT_PANE_CODE) {
            f.timelinePainter = new CTimelinePainter(widget);
            f.timelinePainter->setObjectName(QStringLiteral("timelinePainter"));
            painter = f.timelinePainter;
        } else {
            auto *graph = new CGraphPainter(widget, pane);
            graph->setObjectName(
                QLatin1String(pane == PLOT_PANE_DATA ? "graphPainterData" : "graphPainterPower"));
            (pane == PLOT_PANE_DATA ? f.graphPainterData : f.graphPainterPower) = graph;
            painter = graph;
        }
        // A click, the Tab key and the mouse wheel all give the pane the focus, so FocusedPane
        // follows the pane the user last worked in.
        painter->setFocusPolicy(Qt::WheelFocus);
        layout->addWidget(painter);
        auto *scroll = new CLongRangeScrollBar(Qt::Vertical, widget);
        scroll->setObjectName(QLatin1String(row.ScrollName));
        // A vertical bar normally has its smallest value at the top. Inverted, the position grows
        // upwards, the way values grow in a plot.
        scroll->setInvertedAppearance(true);
        layout->addWidget(scroll);
        f.*row.Pane = widget;
        f.*row.Scroll = scroll;
        f.splitter->addWidget(widget);
    }
    vertical->addWidget(f.splitter);

    // The constructor hides this prompt. A hidden widget takes no room in the layout, so the panes
    // reach down to the time scroll bar until the prompt is shown.
    f.labelSetOffset = NewLabel(central, "labelSetOffset",
                                "Set offset to code and press enter. Press Esc to cancel.", Qt::AlignCenter);
    f.labelSetOffset->setMinimumSize(10, 0);
    QFont offsetFont = f.labelSetOffset->font();
    offsetFont.setPointSize(9);
    f.labelSetOffset->setFont(offsetFont);
    SetPanelPalette(f.labelSetOffset, QColor(255, 248, 226), QColor(255, 248, 226));
    f.labelSetOffset->setMargin(7);
    vertical->addWidget(f.labelSetOffset);

    f.scrollBarX = new CLongRangeScrollBar(Qt::Horizontal, central);
    f.scrollBarX->setObjectName(QStringLiteral("scrollBarX"));
    vertical->addWidget(f.scrollBarX);
    setCentralWidget(central);

    // Legends.
    const Qt::Alignment rightCentred = Qt::AlignRight | Qt::AlignVCenter;
    LEGEND_PARTS data =
        NewLegend(f.graphPainterData, QStringLiteral("Data"), QRect(70, 20, 240, 160), "Data");
    f.widgetDataLegend = data.Legend;
    f.labelDataTitle = data.Title;
    data.Title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *dataGrid = NewContentsGrid(data.Contents, "gridLayout_2", 4, 0);
    // Starts empty, like the list of boxes below. The rows for the single graphs are not made
    // here, as their number depends on the sampling set-up.
    f.layoutDataGraphNames = NewGraphNames("layoutDataGraphNames");
    dataGrid->addLayout(f.layoutDataGraphNames, 1, 0);
    // The dividing line in column 1 covers rows 1 to 3: graphs, sampling frequency and draw
    // points. A further row in this legend needs a larger span.
    dataGrid->addWidget(NewVLine(data.Contents, "lineData"), 1, 1, 3, 1);
    f.layoutDataGraphSelection = NewGraphSelection("layoutDataGraphSelection");
    dataGrid->addLayout(f.layoutDataGraphSelection, 1, 2);
    dataGrid->addWidget(NewLabel(data.Contents, "labelDataSamplingFreq", "Sampl. Freq", rightCentred), 2, 0);
    f.comboBoxDataSamplingFreq = NewCombo(data.Contents, "comboBoxDataSamplingFreq");
    f.comboBoxDataSamplingFreq->setFrame(true);
    dataGrid->addWidget(f.comboBoxDataSamplingFreq, 2, 2);
    dataGrid->addWidget(NewLabel(data.Contents, "labelDrawPointsData", "Draw Points", rightCentred), 3, 0);
    f.checkBoxDrawPointsData = NewDrawPointsBox(data.Contents, "checkBoxDrawPointsData");
    dataGrid->addWidget(f.checkBoxDrawPointsData, 3, 2);

    LEGEND_PARTS power =
        NewLegend(f.graphPainterPower, QStringLiteral("Power"), QRect(70, 20, 240, 160), "Power");
    f.widgetPowerLegend = power.Legend;
    f.labelPowerTitle = power.Title;
    power.Title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *powerGrid = NewContentsGrid(power.Contents, "gridLayout_4", 4, 0);
    f.layoutPowerGraphNames = NewGraphNames("layoutPowerGraphNames");
    // The graphs take rows 0 and 1, followed by the average (2), the sampling frequency (3) and
    // draw points (4). The dividing line therefore spans five rows.
    powerGrid->addLayout(f.layoutPowerGraphNames, 0, 0, 2, 1);
    powerGrid->addWidget(NewVLine(power.Contents, "line_2"), 0, 1, 5, 1);
    f.layoutPowerGraphSelection = NewGraphSelection("layoutPowerGraphSelection");
    powerGrid->addLayout(f.layoutPowerGraphSelection, 0, 2, 2, 1);
    f.labelAveragePower = NewLabel(power.Contents, "labelAveragePower", "10 ms Average", rightCentred);
    powerGrid->addWidget(f.labelAveragePower, 2, 0);
    f.labelAveragePowerValue = NewLabel(power.Contents, "labelAveragePowerValue", "10.5 mA");
    f.labelAveragePowerValue->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Every digit has the same width in this font, so the value does not jitter sideways while it
    // changes.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(10);
    f.labelAveragePowerValue->setFont(fixed);
    powerGrid->addWidget(f.labelAveragePowerValue, 2, 2);
    powerGrid->addWidget(NewLabel(power.Contents, "labePowerSamplingFreq", "Sampl. Freq", rightCentred), 3,
                         0);
    f.comboBoxPowerSamplingFreq = NewCombo(power.Contents, "comboBoxPowerSamplingFreq");
    f.comboBoxPowerSamplingFreq->setFrame(true);
    powerGrid->addWidget(f.comboBoxPowerSamplingFreq, 3, 2);
    powerGrid->addWidget(NewLabel(power.Contents, "labelDrawPointsPower", "Draw Points", rightCentred), 4, 0);
    f.checkBoxDrawPointsPower = NewDrawPointsBox(power.Contents, "checkBoxDrawPointsPower");
    powerGrid->addWidget(f.checkBoxDrawPointsPower, 4, 2);

    LEGEND_PARTS code = NewLegend(f.timelinePainter, QStringLiteral("Code"), QRect(80, 20, 240, 90), "Code");
    f.widgetCodeLegend = code.Legend;
    f.labelCodeTitle = code.Title;
    auto *codeGrid = NewContentsGrid(code.Contents, "gridLayout_6", 2, 2);
    codeGrid->addWidget(NewLabel(code.Contents, "labeTimeStamps", "Timestamps", rightCentred), 0, 0);
    codeGrid->addWidget(NewVLine(code.Contents, "lineCode"), 0, 1, 2, 1);
    f.comboBoxTimeStamps = NewCombo(code.Contents, "comboBoxTimeStamps");
    f.comboBoxTimeStamps->setFrame(true);
    codeGrid->addWidget(f.comboBoxTimeStamps, 0, 2);
    f.labelFunctionInfoText = NewLabel(code.Contents, "labelFunctionInfoText", "Function Info", rightCentred);
    f.labelFunctionInfoText->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    f.labelFunctionInfoText->setWordWrap(false);
    codeGrid->addWidget(f.labelFunctionInfoText, 1, 0);
    f.labelFunctionInfo = NewLabel(code.Contents, "labelFunctionInfo", "100 Insts");
    f.labelFunctionInfo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    codeGrid->addWidget(f.labelFunctionInfo, 1, 2);
}

// An action's keys work only in the widgets it has been added to, and with the context set in
// BuildActions that means this window and its children. An action for which a key must work
// without a menu open belongs in this list.
void CTimelineWindow::AddWindowActions()
{
    const TIMELINE_FORM &f = m_Form;
    addActions({f.actionGraphWindowAutoFitHeight, f.actionGraphWindowFitHeight, f.actionGraphWindowFitWidth,
                f.actionGraphWindowGoToCursor, f.actionGraphWindowGoToTime, f.actionGraphWindowToggleTimeRef,
                f.actionGraphWindowAutoScroll, f.actionGraphWindowShowData, f.actionGraphWindowShowPower,
                f.actionGraphWindowShowCode, f.actionGraphWindowGotoFuncStart, f.actionGraphWindowGotoFuncEnd,
                f.actionGraphWindowGotoNextExec, f.actionGraphWindowGotoPrevExec,
                f.actionGraphWindowGotoNextFunc, f.actionGraphWindowGotoPrevFunc});
    // The Set and Clear breakpoint commands (F9) act on the Code pane too.
    for (int id : {TIMELINE_ACTION_BP_SET, TIMELINE_ACTION_BP_CLEAR}) {
        // The lookup may find no action, and that command is then left out. The window does not
        // take ownership: it is the same action the rest of the program uses, so its state is
        // shared.
        if (QAction *action = ACTION_GetQAction(id))
            addAction(action);
    }
}

// Must run before ConnectSignals. Adding the first text to an empty combo box moves its index from
// -1 to 0 and emits currentIndexChanged. With the slots connected, filling the frequency boxes
// would look like a choice made by the user.
void CTimelineWindow::InitComboBoxes()
{
    TIMELINE_FORM &f = m_Form;
    for (QComboBox *combo : {f.comboBoxTimeScale, f.comboBoxPinCursor, f.comboBoxTimeStamps,
                             f.comboBoxAvgFilterTime, f.comboBoxAvgFilterLen, f.comboBoxDataSamplingFreq,
                             f.comboBoxPowerSamplingFreq, f.comboBoxClearEvent}) {
        combo->setMinimumWidth(0);
        combo->clear();
    }
    FillCombo(f.comboBoxTimeScale, TIME_SCALE_ITEMS);
    FillCombo(f.comboBoxPinCursor, PIN_CURSOR_ITEMS);
    FillCombo(f.comboBoxTimeStamps, TIME_STAMP_ITEMS);
    FillCombo(f.comboBoxAvgFilterTime, AVG_TIME_ITEMS);
    FillCombo(f.comboBoxAvgFilterLen, AVG_LEN_ITEMS);
    FillCombo(f.comboBoxDataSamplingFreq, DATA_FREQ_ITEMS);
    FillChoices(f.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED);
    FillChoices(f.comboBoxClearEvent, PREF_TIMELINE_CLEAR_EVENT);
    // After the filling each box stands on its first entry. These calls move it to the current
    // setting, or leave it there if the setting's text is not in the list.
    Timeline_SelectSysVarText(f.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED);
    Timeline_SelectSysVarText(f.comboBoxDataSamplingFreq, VAR_HSS_SPEED);
    Timeline_SelectSysVarText(f.comboBoxClearEvent, PREF_TIMELINE_CLEAR_EVENT);
    // Hidden but still in use: they keep their first entry (Cursor Movable, Off, Off), go on
    // emitting signals if code selects another, and the pin-cursor box is part of every pane's
    // control record.
    f.comboBoxPinCursor->hide();
    f.comboBoxAvgFilterTime->hide();
    f.comboBoxAvgFilterLen->hide();
}

void CTimelineWindow::InitScrollBars()
{
    const QList<CLongRangeScrollBar *> bars = {m_Form.scrollBarX, m_Form.scrollBarDataY,
                                               m_Form.scrollBarPowerY, m_Form.scrollBarCodeY};
    // The range is set on all bars before any value, so no position is cut to a smaller default
    // range.
    for (CLongRangeScrollBar *bar : bars)
        bar->SetMaximum64(SCROLL_MAXIMUM);
    for (CLongRangeScrollBar *bar : bars) {
        bar->SetValue64(0);
        // Mouse events that a bar does not use end there instead of going on to the window behind
        // it.
        bar->setAttribute(Qt::WA_NoMousePropagation);
    }
}

void CTimelineWindow::ConnectSignals()
{
    TIMELINE_FORM &f = m_Form;
    for (QToolButton *button : {f.buttonShowData, f.buttonShowPower, f.buttonShowCode})
        connect(button, &QToolButton::toggled, this, &CTimelineWindow::OnButtonShowPaneToggled);
    connect(f.buttonZoomIn, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomInClicked);
    connect(f.buttonZoomOut, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomOutClicked);
    // Both frequency boxes share one slot, so the slot has to find out which of the two changed.
    for (QComboBox *combo : {f.comboBoxDataSamplingFreq, f.comboBoxPowerSamplingFreq})
        connect(combo, &QComboBox::currentIndexChanged, this,
                &CTimelineWindow::OnComboBoxSamplingFreqIdxChanged);
    connect(f.comboBoxTimeStamps, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxTimeStampsIdxChanged);
    connect(f.comboBoxClearEvent, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxClearEventIdxChanged);
    connect(f.comboBoxAvgFilterLen, &QComboBox::currentIndexChanged, this,
            [this] { Timeline_OnAverageLengthChanged(this); });
    // The update refreshes the average while data come; a new choice shows at once.
    connect(f.comboBoxAvgFilterTime, &QComboBox::currentIndexChanged, this,
            [this] { Timeline_UpdateAveragePowerLabels(this, false); });
    for (QCheckBox *box : {f.checkBoxDrawPointsData, f.checkBoxDrawPointsPower})
        connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnCheckBoxDrawPointsToggled);
    // The form's actions that share the one menu slot. Left out are the six that go to a function
    // or an execution: the Code pane's input handler gets those through its control record. The
    // signal triggered is not emitted by setChecked, so code can bring a check mark up to date
    // without running the command.
    for (QAction *action : {f.actionGraphWindowAutoFitHeight,   f.actionGraphWindowDrawPoints,
                            f.actionGraphWindowFitHeight,       f.actionGraphWindowFitWidth,
                            f.actionGraphWindowGoToCursor,      f.actionGraphWindowGoToTime,
                            f.actionGraphWindowHideAll,         f.actionGraphWindowOpenSamplingWin,
                            f.actionGraphWindowResetColors,     f.actionGraphWindowSetColor,
                            f.actionGraphWindowSetOffsetToCode, f.actionGraphWindowSetYAxisRange,
                            f.actionGraphWindowShowAll,         f.actionGraphWindowShowGraph,
                            f.actionGraphWindowShowLegend,      f.actionGraphWindowShowToolbar,
                            f.actionGraphWindowAutoScroll,      f.actionGraphWindowToggleTimeRef,
                            f.actionGraphWindowClearTimeRefs,   f.actionGraphWindowGotoTimeRef,
                            f.actionGraphWindowShowData,        f.actionGraphWindowShowPower,
                            f.actionGraphWindowShowCode,        f.actionGraphWindowUniformSampleSpacing})
        connect(action, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    // The notifier is known only as a QObject, so signal and slot are connected by name and
    // checked at run time, not by the compiler. It is asked for once, here: one that is registered
    // after the window was made is not connected.
    if (QObject *notifier = sampling.SetupNotifier ? sampling.SetupNotifier() : nullptr)
        connect(notifier, SIGNAL(ContentChanged()), this, SLOT(OnDataSamplingSetupChanged()));
}

// Fills one record per pane. Most entries are the same widget in all three records, which is how a
// change of the time scale or the time scroll bar reaches every pane. The vertical bar and the two
// hook actions differ from pane to pane, and the navigation entries go to the Code pane alone.
void CTimelineWindow::InitControls()
{
    TIMELINE_FORM &f = m_Form;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        TIMELINE_PANE_CONTROLS &c = g_PaneControls[pane];
        c.TimeScale = f.comboBoxTimeScale;
        c.TimeStamps = f.comboBoxTimeStamps;
        c.PinCursor = f.comboBoxPinCursor;
        // The Code pane shares the Data pane's draw-points box.
        c.DrawPoints = pane == PLOT_PANE_POWER ? f.checkBoxDrawPointsPower : f.checkBoxDrawPointsData;
        c.ZoomSlider = f.sliderTimeScale;
        c.ScrollX = f.scrollBarX;
        c.ScrollY = pane == PLOT_PANE_DATA    ? f.scrollBarDataY
                    : pane == PLOT_PANE_POWER ? f.scrollBarPowerY
                                              : f.scrollBarCodeY;
        if (pane == PLOT_PANE_CODE) {
            c.ScrollYHidden = new CLongRangeScrollBar(nullptr);
            // Made without a parent, then attached as an ordinary child widget, so the window
            // deletes it. It is in no layout and stays hidden. WatchForViewChanges does not
            // connect it, so moving it does not by itself wake the update.
            c.ScrollYHidden->setParent(this, Qt::Widget);
            c.ScrollYHidden->hide();
            c.ScrollYHidden->SetMaximum64(SCROLL_MAXIMUM);
            c.ScrollYHidden->SetValue64(0);
            c.ScrollYHidden->setAttribute(Qt::WA_NoMousePropagation);
            c.GotoFuncStart = f.actionGraphWindowGotoFuncStart;
            c.GotoFuncEnd = f.actionGraphWindowGotoFuncEnd;
            c.GotoNextFunc = f.actionGraphWindowGotoNextFunc;
            c.GotoPrevFunc = f.actionGraphWindowGotoPrevFunc;
            c.GotoNextExec = f.actionGraphWindowGotoNextExec;
            c.GotoPrevExec = f.actionGraphWindowGotoPrevExec;
            c.FunctionInfo = f.labelFunctionInfo;
            c.FunctionInfoText = f.labelFunctionInfoText;
        }
        c.Splitter = f.splitter;
        c.FitWidth = f.actionGraphWindowFitWidth;
        // One per pane, where the form has a single Fit Height and a single Auto Fit Height action
        // for the whole window. This lets one pane be told to fit without the others. AutoFitHook
        // below works the same way.
        c.FitHeightHook = new QAction(this);
        c.FitHeightHook->setCheckable(true);
        c.GoToCursor = f.actionGraphWindowGoToCursor;
        c.GoToTime = f.actionGraphWindowGoToTime;
        c.AutoFitHook = new QAction(this);
        c.AutoFitHook->setCheckable(true);
        c.SetOffsetToCode = f.actionGraphWindowSetOffsetToCode;
        c.SetYAxisRange = f.actionGraphWindowSetYAxisRange;
    }
    QSlider *slider = f.sliderTimeScale;
    slider->setOrientation(Qt::Horizontal);
    // The slider stands between the minus button on its left and the plus button on its right.
    // Zooming in lowers its value, and inverted appearance puts low values on the right, so the
    // handle moves towards the plus button.
    slider->setInvertedAppearance(true);
    slider->setMinimumWidth(10);
    slider->setMaximumWidth(200);
    // Symmetric around 0, where the slider starts, so there is as much room for zooming in as for
    // zooming out. The lower end is -INT_MAX and not INT_MIN, so any value can be negated without
    // overflow.
    slider->setRange(-INT_MAX, INT_MAX);
    slider->setValue(0);
    slider->setSingleStep(ZOOM_SLIDER_STEP);
    // Equal to the single step, so a click beside the handle moves as far as one press of a zoom
    // button in Continuous mode.
    slider->setPageStep(ZOOM_SLIDER_STEP);
    slider->hide();
    slider->setAttribute(Qt::WA_NoMousePropagation);
}

void CTimelineWindow::InitPainters()
{
    TIMELINE_FORM &f = m_Form;
    const QFont font = GUI_GetFont(FONT_APP);
    CPlotPainter *painters[PLOT_PANE_COUNT] = {f.graphPainterData, f.graphPainterPower, f.timelinePainter};
    // Set before the painters receive their view states, so the Code painter gets its state with
    // the mark already in it.
    g_ViewStates[PLOT_PANE_CODE].IsCodePane = 1;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        painters[pane]->SetViewState(&g_ViewStates[pane]);
        painters[pane]->SetPlotFont(font);
        painters[pane]->setAcceptDrops(true);
    }
    TIMELINE_ALIGNMENT_INPUTS inputs;
    inputs.DataView = &g_ViewStates[PLOT_PANE_DATA];
    inputs.PowerView = &g_ViewStates[PLOT_PANE_POWER];
    // Captures nothing and looks up the window at each call, so no pointer to a dead window can be
    // kept in it. Without a window it leaves min and max untouched, so the caller has to set them
    // beforehand. For the Code pane the range is 0 up to the number of call levels between the two
    // times.
    inputs.ValueRange = [](int pane, I64 from, I64 to, double *min, double *max) {
        CTimelineWindow *window = FindInstance();
        if (!window)
            return;
        if (CGraphPainter *graph = window->GraphPainter(pane)) {
            graph->GetValueRange(from, to, min, max);
        } else if (pane == PLOT_PANE_CODE) {
            *min = 0;
            *max = window->m_Form.timelinePainter->GetLevelCountInRange(from, to);
        }
    };
    Timeline_SetAlignmentInputs(inputs);
    // In the order of the pane numbers, like the painters array, since the loop below uses one
    // index for both.
    const TIMELINE_RANGE_FN ranges[PLOT_PANE_COUNT] = {DataPane_GetViewRange, PowerPane_GetViewRange,
                                                       CodePane_GetViewRange};
    if (TIMELINE_INPUT_HANDLER_FACTORY factory = Timeline_GetInputHandlerFactory()) {
        for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
            // The record lasts only for the factory call. What it points to lives on: the view and
            // the controls are module state, and the handlers are deleted before the painters.
            TIMELINE_PANE_SETUP setup;
            setup.Pane = pane;
            setup.View = &g_ViewStates[pane];
            setup.Controls = &g_PaneControls[pane];
            setup.Range = ranges[pane];
            setup.Painter = painters[pane];
            setup.Parent = this;
            m_InputHandlers[pane] = factory(setup);
        }
    }
    // The Code pane's picks travel on as the window's own selections.
    if (QObject *code = m_InputHandlers[PLOT_PANE_CODE]) {
        // The handler is known only as a QObject, and another factory may make one without these
        // signals. Asking first avoids a failed connection with its run-time warning. The name
        // given to indexOfSignal must be in Qt's normalised form, so there is no space after the
        // comma, while connect normalises its own text.
        const QMetaObject *meta = code->metaObject();
        if (meta->indexOfSignal("InstSelected(U64)") >= 0)
            connect(code, SIGNAL(InstSelected(U64)), this, SIGNAL(InstSelected(U64)));
        if (meta->indexOfSignal("SrcLocSelected(CSrcLoc,int)") >= 0)
            connect(code, SIGNAL(SrcLocSelected(CSrcLoc, int)), this, SIGNAL(SrcLocSelected(CSrcLoc, int)));
    }
}

// Null for the Code pane, whose painter is of another class. InitPainters uses that null to tell
// the graph panes from the Code pane.
CGraphPainter *CTimelineWindow::GraphPainter(int pane) const
{
    return pane == PLOT_PANE_DATA    ? m_Form.graphPainterData
           : pane == PLOT_PANE_POWER ? m_Form.graphPainterPower
                                     : nullptr;
}

// Any number other than Data or Power gives the Code legend, so unlike GraphPainter this does not
// return null for it.
QWidget *CTimelineWindow::Legend(int pane) const
{
    return pane == PLOT_PANE_DATA    ? static_cast<QWidget *>(m_Form.widgetDataLegend)
           : pane == PLOT_PANE_POWER ? static_cast<QWidget *>(m_Form.widgetPowerLegend)
                                     : static_cast<QWidget *>(m_Form.widgetCodeLegend);
}

// The first shown pane in the order Code, Data, Power: with Data and Power shown it is the Data
// painter. When all three are hidden the Code painter is returned, so callers always get a
// painter.
QWidget *CTimelineWindow::GetActivePainter() const
{
    // Visibility to the window: the panes are shown or hidden by the show buttons, whether or
    // not the window itself is on screen.
    if (m_Form.widgetCode->isVisibleTo(this))
        return m_Form.timelinePainter;
    if (m_Form.widgetData->isVisibleTo(this))
        return m_Form.graphPainterData;
    if (m_Form.widgetPower->isVisibleTo(this))
        return m_Form.graphPainterPower;
    return m_Form.timelinePainter;
}

// -1 when none of the painters has the focus, for instance after a click into a legend, which
// takes the focus itself. Callers must test for it before they use the result as an index.
int CTimelineWindow::FocusedPane() const
{
    if (m_Form.graphPainterData->hasFocus())
        return PLOT_PANE_DATA;
    if (m_Form.graphPainterPower->hasFocus())
        return PLOT_PANE_POWER;
    if (m_Form.timelinePainter->hasFocus())
        return PLOT_PANE_CODE;
    return -1;
}

// Works everything out anew from the three buttons, so it does not matter which of them changed.
// The lowest pane shown carries the time axis. With Data and Power on and Code off, Data hides its
// axis because Power is below it, while Power shows its own and has PaneAbove set.
void CTimelineWindow::OnButtonShowPaneToggled()
{
    const TIMELINE_FORM &f = m_Form;
    const bool data = f.buttonShowData->isChecked();
    const bool power = f.buttonShowPower->isChecked();
    const bool code = f.buttonShowCode->isChecked();
    f.widgetData->setVisible(data);
    f.widgetPower->setVisible(power);
    f.widgetCode->setVisible(code);
    g_ViewStates[PLOT_PANE_DATA].TimeAxisHidden = power || code;
    g_ViewStates[PLOT_PANE_DATA].PaneAbove = false;
    g_ViewStates[PLOT_PANE_POWER].TimeAxisHidden = code;
    g_ViewStates[PLOT_PANE_POWER].PaneAbove = data;
    g_ViewStates[PLOT_PANE_CODE].TimeAxisHidden = false;
    g_ViewStates[PLOT_PANE_CODE].PaneAbove = data || power;
    CPlotPainter *painters[PLOT_PANE_COUNT] = {f.graphPainterData, f.graphPainterPower, f.timelinePainter};
    QWidget *panes[PLOT_PANE_COUNT] = {f.widgetData, f.widgetPower, f.widgetCode};
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        // The painter is given the changed flags before it is asked for the height of its axis.
        painters[pane]->SetViewState(&g_ViewStates[pane]);
        // A pane without an axis needs only the plot's minimum. Counting the axis for the pane
        // that shows it keeps its plot from being squeezed when the splitter is dragged.
        const int axis = g_ViewStates[pane].TimeAxisHidden ? 0 : painters[pane]->TimeAxisRect().height();
        panes[pane]->setMinimumHeight(PANE_MINIMUM_HEIGHT + axis);
    }
}

// Fit Width stands after the divisions in the list, but the time per division it shows lies
// anywhere among them: a zoom from it steps to the neighbouring division of what is shown, so
// zooming in shows less time (down to the finest division).
int CTimelineWindow::DivisionBesideFitWidth(bool finer) const
{
    // The first shown pane in the order Data, Power, Code supplies the scale. With all three off
    // the Code pane's is used.
    int pane = PLOT_PANE_CODE;
    if (m_Form.buttonShowData->isChecked())
        pane = PLOT_PANE_DATA;
    else if (m_Form.buttonShowPower->isChecked())
        pane = PLOT_PANE_POWER;
    // Time per pixel times pixels per division is the time per division now on the screen. A
    // division counts as at least one pixel, so a width of 0 does not turn the result into 0.
    const double shown = g_ViewStates[pane].PixelWidth * std::max(Plot_DivisionWidth(), 1);
    if (finer) {
        int entry = 0;
        // The times rise with the index, so the last one below the shown time is the nearest finer
        // division. With 170 ns shown this is 100 ns (entry 6). If no division is finer, entry
        // stays 0, the finest.
        for (int i = 0; i <= TIME_SCALE_LAST_DIVISION; ++i)
            if (double(Plot_TimePerDivisionOfIndex(i)) < shown)
                entry = i;
        return entry;
    }
    // The first time above the one shown: 170 ns gives 200 ns (entry 7). Both searches compare
    // strictly, so when exactly 200 ns is shown they give 100 ns and 500 ns, and a press always
    // changes the scale. Above the coarsest division the last one is returned.
    for (int i = 0; i <= TIME_SCALE_LAST_DIVISION; ++i)
        if (double(Plot_TimePerDivisionOfIndex(i)) > shown)
            return i;
    return TIME_SCALE_LAST_DIVISION;
}

void CTimelineWindow::OnButtonZoomInClicked()
{
    QComboBox *scale = m_Form.comboBoxTimeScale;
    // Tested before the index, because Continuous also stands after the last division and would
    // otherwise be treated as Fit Width.
    if (scale->currentText().contains(QLatin1String("Continuous"))) {
        // Works on the slider even while it is hidden. The change of its value goes out as a
        // signal, which also wakes the update.
        m_Form.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    }
    if (scale->currentIndex() > TIME_SCALE_LAST_DIVISION) {
        scale->setCurrentIndex(DivisionBesideFitWidth(true));
        return;
    }
    // At the finest division the index stays 0, and selecting the current entry again emits no
    // signal, so further presses do nothing.
    scale->setCurrentIndex(std::max(scale->currentIndex() - 1, 0));
}

// The mirror of zooming in: the slider's value goes up and the list index rises towards the
// coarser divisions.
void CTimelineWindow::OnButtonZoomOutClicked()
{
    QComboBox *scale = m_Form.comboBoxTimeScale;
    if (scale->currentText().contains(QLatin1String("Continuous"))) {
        m_Form.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    if (scale->currentIndex() > TIME_SCALE_LAST_DIVISION) {
        scale->setCurrentIndex(DivisionBesideFitWidth(false));
        return;
    }
    // Stops at the last division. A plain step from "500 s / Div" would land on Fit Width, which
    // may show less time instead of more. The cast gives std::min two arguments of the same type.
    scale->setCurrentIndex(std::min(scale->currentIndex() + 1, int(TIME_SCALE_LAST_DIVISION)));
}

void CTimelineWindow::OnCheckBoxDrawPointsToggled()
{
    // Asks which box sent the signal, so this works only as a slot: called directly there is no
    // sender and the Data pane is taken. Because the result is Data or Power, GraphPainter below
    // does not return null.
    const int pane = sender() == m_Form.checkBoxDrawPointsPower ? PLOT_PANE_POWER : PLOT_PANE_DATA;
    g_ViewStates[pane].DrawPoints = DrawPointsBox(pane)->isChecked();
    GraphPainter(pane)->SetViewState(&g_ViewStates[pane]);
}

// ConnectSignals connects this slot by its name as text. Renaming it or changing its parameters
// would still compile, but the connection would then fail at run time.
void CTimelineWindow::OnDataSamplingSetupChanged()
{
    // The periodic update rebuilds the Data curves at its next tick, together with their intake.
    if (const auto hook = Timeline_GetUpdateHooks().DataSetupChanged)
        hook(this);
}

// The hook is read at every tick, so one installed or replaced while the window exists is used
// from the next tick on. Without one the tick does nothing.
void CTimelineWindow::OnPeriodicUpdateTimeout()
{
    if (const auto hook = Timeline_GetUpdateHooks().PeriodicUpdate)
        hook(this);
}

// Tells the sampling windows whether the timeline is taking in new samples. While it is not, they
// have to do so themselves. The hook counts too: a running timer without a hook takes in nothing,
// and answering true would leave the samples to nobody.
bool CTimelineWindow::IsPeriodicUpdateRunning()
{
    // The window's construction makes the sampling windows before its timer, and they ask.
    return g_Window && g_Window->m_PeriodicUpdateTimer && g_Window->m_PeriodicUpdateTimer->isActive() &&
           Timeline_GetUpdateHooks().PeriodicUpdate;
}

// Starts the timer only if it stands still. Starting a running timer begins its interval anew, so
// events that come faster than every 5 ms, such as mouse moves, would push the tick back again and
// again. The test of m_Shown keeps a wake from undoing what hideEvent did.
void CTimelineWindow::WakePeriodicUpdate()
{
    if (g_Window && g_Window->m_Shown && g_Window->m_PeriodicUpdateTimer &&
        !g_Window->m_PeriodicUpdateTimer->isActive())
        g_Window->m_PeriodicUpdateTimer->start();
}

// Leaves m_Shown set, so any wake can start the timer again. That is the difference from
// hideEvent, after which wakes have no effect until the window is shown. The timer must exist, so
// this is not for use during construction.
void CTimelineWindow::SleepPeriodicUpdate()
{
    m_PeriodicUpdateTimer->stop();
}

// The events of the window, painters and legends go through the watcher, while the controls report
// by their own signals. Both ways end in WakePeriodicUpdate.
void CTimelineWindow::WatchForViewChanges()
{
    TIMELINE_FORM &f = m_Form;
    m_ViewChangeWatcher = new CViewChangeWatcher(this);
    for (QWidget *watched :
         std::initializer_list<QWidget *>{this, f.graphPainterData, f.graphPainterPower, f.timelinePainter,
                                          f.widgetDataLegend, f.widgetPowerLegend, f.widgetCodeLegend})
        watched->installEventFilter(m_ViewChangeWatcher);
    const auto wake = [] { WakePeriodicUpdate(); };
    for (CLongRangeScrollBar *bar : {f.scrollBarX, f.scrollBarDataY, f.scrollBarPowerY, f.scrollBarCodeY})
        connect(bar, &QAbstractSlider::valueChanged, this, wake);
    connect(f.sliderTimeScale, &QAbstractSlider::valueChanged, this, wake);
    connect(f.splitter, &QSplitter::splitterMoved, this, wake);
    // Finds the combo boxes that exist now, at any depth, including those in the legends. The
    // buttons and actions are found the same way below. A control made later is not covered and
    // has to wake the update itself if it changes the view.
    for (QComboBox *combo : findChildren<QComboBox *>())
        connect(combo, &QComboBox::currentIndexChanged, this, wake);
    // Covers the buttons with a checked state. The zoom buttons have none, but what they do
    // changes the time-scale box or the slider, and those are connected above.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        connect(button, &QAbstractButton::toggled, this, wake);
    for (QAction *action : findChildren<QAction *>())
        connect(action, &QAction::triggered, this, wake);
}

void CTimelineWindow::RelayoutPanes()
{
    // The panes' input handlers lay their views out again on Enter.
    QEvent enter(QEvent::Enter);
    // Delivered at once, before the call returns, so the event may live on the stack. The watcher
    // does not react to Enter, so this does not queue another layout and start a loop.
    QCoreApplication::sendEvent(this, &enter);
    Repaint();
}

void CTimelineWindow::showEvent(QShowEvent *event)
{
    CWindow::showEvent(event);
    m_Shown = true;
    // The watcher sees the Show event before this method runs, while m_Shown is still false, so
    // its wake does nothing. The timer is therefore started here.
    m_PeriodicUpdateTimer->start();
}

void CTimelineWindow::hideEvent(QHideEvent *event)
{
    // Nothing to draw while hidden: the tick would only wake the program 200 times a second.
    m_Shown = false;
    // By now m_Shown is false, so a wake that comes while the base class handles the event cannot
    // start the timer again.
    m_PeriodicUpdateTimer->stop();
    CWindow::hideEvent(event);
}

// Wakes an update that went to sleep while the window counted as shown but was out of view. It has
// no effect before showEvent has set m_Shown, and becoming invisible stops nothing here.
void CTimelineWindow::OnVisibilityChanged(bool visible)
{
    if (visible)
        WakePeriodicUpdate();
    CWindow::OnVisibilityChanged(visible);
}

void CTimelineWindow::Repaint()
{
    // Whoever asks for a repaint changed what the panes show: the update takes note of it.
    WakePeriodicUpdate();
    // These calls only schedule a paint, and Qt merges several of them before the next one into
    // one. Repaint can therefore be called repeatedly in one go without extra drawing.
    m_Form.graphPainterData->update();
    m_Form.graphPainterPower->update();
    m_Form.timelinePainter->update();
}

// The panes draw with the application font, so a change of any other font is ignored. InitPainters
// gives them the same font at the start.
void CTimelineWindow::SetFont(int fontId, QFont &font)
{
    if (fontId != FONT_APP)
        return;
    m_Form.graphPainterData->SetPlotFont(font);
    m_Form.graphPainterPower->SetPlotFont(font);
    m_Form.timelinePainter->SetPlotFont(font);
}

// Empties the stores first and then what was derived from them: the Code handler's intervals, the
// selected backtrace entry and the update's own state. The DataReset hook makes the next tick
// treat every sample still held as new, so the old samples must be gone before it runs. The
// repaint comes last and draws the empty state.
void CTimelineWindow::ResetData()
{
    ResetStores();
    ForgetCodeIntervals();
    // -1 stands for no entry: the selection belonged to the data just dropped.
    emit BacktraceSelected(-1);
    if (const auto hook = Timeline_GetUpdateHooks().DataReset)
        hook(this);
    Repaint();
}

void CTimelineWindow::ForgetCodeIntervals()
{
    // The cast gives null when there is no handler or the factory made one of another class, and
    // then there is nothing to forget.
    if (auto *code = qobject_cast<CTimelineInputHandler *>(m_InputHandlers[PLOT_PANE_CODE]))
        code->ForgetIntervals();
}

// For callers that do not know whether a window exists. It tests g_Window rather than calling
// GetInstance, which would create a window just to clear it. With a window, ResetData does the
// whole job, so the method returns before the stores would be cleared a second time.
void CTimelineWindow::ResetAllData()
{
    if (g_Window) {
        g_Window->ResetData();
        return;
    }
    // Nobody shows the data yet: the stores are emptied all the same, so that a window made later
    // starts from nothing instead of the data from before the reset.
    ResetStores();
    if (const auto hook = Timeline_GetUpdateHooks().DataReset)
        hook(nullptr);
}

// Touches nothing that belongs to a window, because ResetAllData also calls it when there is none.
void CTimelineWindow::ResetStores()
{
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    // With services registered pane by pane this entry is the routing function, which passes over
    // a pane that registered no way to clear its samples.
    if (sampling.ClearSamples) {
        sampling.ClearSamples(PLOT_PANE_DATA);
        sampling.ClearSamples(PLOT_PANE_POWER);
    }
    // The trace and the call levels go together: the call-level analysis is fed from the trace,
    // and levels left behind would describe instructions that are no longer stored.
    CInstTraceWindow::ResetTrace();
    CCodeProfileWindow::ClearData();
    CallLevels_Clear();
}
