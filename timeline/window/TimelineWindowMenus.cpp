// The timeline window's context menus, its action handlers, the combo submenus, the sampling
// frequency controls, Go To Time, the offset prompt and Go To Reference.

#include "timeline/window/TimelineWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "foundation/AppEnv.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/DockableWidget.h"
#include "gui/InputDialog.h"
#include "gui/PopupMenu.h"
#include "program/containers/SmallContainers.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/input/TimeText.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/widgets/LongRangeScrollBar.h"
#include "timeline/window/TimelineGraphs.h"
#include "trace/window/InstTraceWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

namespace {

// How near the cursor an existing reference counts as hit when one is toggled. It is multiplied by
// the view's PixelWidth, so the tolerance in time grows as the view is zoomed out.
constexpr int REFERENCE_TOLERANCE_PIXELS = 5;

// Indexed directly by pane number in OnPaneMenuActionTriggered, so the order has to follow the
// PLOT_PANE_ constants. The strings are the window names handed to Window.Show and are not
// translated.
const char *const SAMPLING_WINDOW_NAMES[] = {"Data Sampling", "Power Sampling", "Instruction Trace"};

// Which combo box a combo submenu stands for (kept on the menu).
const char *const COMBO_PROPERTY = "timelineCombo";

} // namespace

// The result is a count of picoseconds held as qint64. Refused text gives an invalid QVariant
// rather than 0, because 0 is itself a time one can go to.
QVariant CTimelineWindow::GoToTimeFromText(const QString &text)
{
    I64 picoseconds = 0;
    if (PlotInput_ParseTimeText(text, &picoseconds) != PLOT_TIME_TEXT_OK)
        return QVariant();
    return QVariant::fromValue<qint64>(picoseconds);
}

// There is no separate branch for a cancelled dialog: whatever GetText returns goes through the
// parser, and text without a readable time ends as the invalid answer.
QVariant CTimelineWindow::GoToTimeDialog()
{
    CInputDialog dialog(this);
    dialog.SetTitle(tr("Go To Time"));
    dialog.SetGroupTitle(tr("Time:"));
    dialog.SetInfoText(tr("e.g:    100s,      200.5ms,     105us,..."));
    dialog.setWindowIcon(m_Form.actionGraphWindowGoToTime->icon());
    return GoToTimeFromText(dialog.GetText());
}

// The label's visibility doubles as state: while it shows, IsEscapeKeyOpActive reports an
// operation, and CancelOperation clears OffsetMode in every pane before hiding it. OffsetMode is
// not set here.
void CTimelineWindow::ShowOffsetPrompt()
{
    if (m_Form.graphPainterData->hasFocus())
        m_Form.labelSetOffset->setText(
            tr("Set data to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    else if (m_Form.graphPainterPower->hasFocus())
        m_Form.labelSetOffset->setText(tr(
            "Set power to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    m_Form.labelSetOffset->show();
}

// Centres the view on the reference looked up with the Code pane's hover time, not its cursor
// time. The view moves only through the shared horizontal scroll bar; without references, or when
// the lookup finds none, it stays where it is.
void CTimelineWindow::GoToTimeRef()
{
    const CU64Array &references = CInstTraceWindow::GetTimeRefs();
    if (references.Count == 0)
        return;
    const PLOT_VIEW_STATE *code = Timeline_GetViewState(PLOT_PANE_CODE);
    const PLOT_VIEW_STATE *data = Timeline_GetViewState(PLOT_PANE_DATA);
    const I64 index = TimeRef_FindIndex(references, U64(code->HoverTime), nullptr);
    if (index < 0)
        return;
    // Left edge of the view in scroll bar units. With a reference at 5000, a viewport 2000 wide,
    // ScrollMin 1000 and 0.5 units per time, this is (5000 - 1000 - 1000) * 0.5 = 1500. The
    // reference is stored unsigned; the step through I64 keeps a time before zero negative instead
    // of making it huge.
    const double position =
        (double(I64(references.Items[index])) - double(code->ViewportWidth) / 2 - double(data->ScrollMin)) *
        data->ScrollUnitsPerTime;
    // A reference less than half a viewport after ScrollMin gives a negative position. It is
    // clamped before the cast, as converting a negative double to an unsigned type is undefined.
    m_Form.scrollBarX->SetValue64(position > 0 ? U64(position) : 0);
}

// Mirrors the combo box at the moment of the call: later changes of the combo do not reach the
// menu. Entry i must stay combo index i, since OnComboMenuActionTriggered turns the position back
// into an index; a separator or extra action in front would shift the choice.
QMenu *CTimelineWindow::AddComboMenu(QMenu *parent, const QString &title, QComboBox *combo)
{
    QMenu *menu = parent->addMenu(title);
    menu->setProperty(COMBO_PROPERTY, QVariant::fromValue<QObject *>(combo));
    for (int i = 0; i < combo->count(); ++i) {
        QAction *entry = menu->addAction(combo->itemText(i));
        entry->setCheckable(true);
        entry->setChecked(i == combo->currentIndex());
    }
    // Connected on the submenu itself, so that sender() in the slot is the menu carrying the combo
    // property.
    connect(menu, &QMenu::triggered, this, &CTimelineWindow::OnComboMenuActionTriggered);
    return menu;
}

// Works only as a slot of a submenu made by AddComboMenu, because the combo is found through
// sender(). The choice takes effect through the combo's own index change, so picking the entry
// that is already current triggers nothing further.
void CTimelineWindow::OnComboMenuActionTriggered(QAction *action)
{
    auto *menu = qobject_cast<QMenu *>(sender());
    auto *combo =
        menu ? qobject_cast<QComboBox *>(menu->property(COMBO_PROPERTY).value<QObject *>()) : nullptr;
    if (!combo)
        return;
    // The sampling frequency goes to the pane whose painter has the focus.
    if (combo == m_Form.comboBoxDataSamplingFreq || combo == m_Form.comboBoxPowerSamplingFreq) {
        const int pane = FocusedPane();
        combo = pane == PLOT_PANE_DATA    ? m_Form.comboBoxDataSamplingFreq
                : pane == PLOT_PANE_POWER ? m_Form.comboBoxPowerSamplingFreq
                                          : nullptr;
        // With the Code pane or no pane focused, there is no sampling frequency to set and the
        // choice is dropped.
        if (!combo)
            return;
    }
    combo->setCurrentIndex(menu->actions().indexOf(action));
}

// The form's actions are shared between all these menus and stay owned by the window; adding them
// to a menu does not transfer them, so deleting the menu leaves them intact. Only the combo
// submenus are made anew each time.
QMenu *CTimelineWindow::NewPaneMenu(int pane)
{
    const TIMELINE_FORM &f = m_Form;
    auto *menu = new CPopupMenu(this);
    // A user action that is not available is left out of the menu instead of being added as a null
    // entry.
    auto addUserAction = [menu](int id) {
        if (QAction *action = ACTION_GetQAction(id))
            menu->addAction(action);
    };
    const bool code = pane == PLOT_PANE_CODE;
    if (code) {
        addUserAction(TIMELINE_ACTION_BP_SET);
        addUserAction(TIMELINE_ACTION_BP_CLEAR);
        menu->addSeparator();
    }
    menu->addActions({f.actionGraphWindowFitWidth, f.actionGraphWindowFitHeight});
    menu->addSeparator();
    menu->addActions(
        {f.actionGraphWindowGoToCursor, f.actionGraphWindowGotoTimeRef, f.actionGraphWindowGoToTime});
    if (code) {
        menu->addActions({f.actionGraphWindowGotoFuncStart, f.actionGraphWindowGotoFuncEnd,
                          f.actionGraphWindowGotoPrevExec, f.actionGraphWindowGotoNextExec,
                          f.actionGraphWindowGotoPrevFunc, f.actionGraphWindowGotoNextFunc});
        menu->addSeparator();
        AddComboMenu(menu, tr("&Cursor"), f.comboBoxPinCursor);
        AddComboMenu(menu, tr("Ti&me Scale"), f.comboBoxTimeScale);
        AddComboMenu(menu, tr("Clea&r Event"), f.comboBoxClearEvent);
        AddComboMenu(menu, tr("Timestam&ps"), f.comboBoxTimeStamps);
    } else {
        menu->addSeparator();
        AddComboMenu(menu, tr("&Cursor"), f.comboBoxPinCursor);
        AddComboMenu(menu, tr("Sampling Fre&quency"),
                     pane == PLOT_PANE_DATA ? f.comboBoxDataSamplingFreq : f.comboBoxPowerSamplingFreq);
        AddComboMenu(menu, tr("Ti&me Scale"), f.comboBoxTimeScale);
        AddComboMenu(menu, tr("Clea&r Event"), f.comboBoxClearEvent);
        if (pane == PLOT_PANE_POWER) {
            AddComboMenu(menu, tr("Show &Average"), f.comboBoxAvgFilterLen);
            AddComboMenu(menu, tr("Show Time A&verage"), f.comboBoxAvgFilterTime);
        }
    }
    menu->addSeparator();
    menu->addActions({f.actionGraphWindowToggleTimeRef, f.actionGraphWindowClearTimeRefs});
    if (!code)
        menu->addActions({f.actionGraphWindowSetOffsetToCode, f.actionGraphWindowSetYAxisRange});
    menu->addAction(f.actionGraphWindowOpenSamplingWin);
    addUserAction(TIMELINE_ACTION_RESET);
    menu->addSeparator();
    menu->addAction(f.actionGraphWindowAutoFitHeight);
    if (!code)
        menu->addActions({f.actionGraphWindowDrawPoints, f.actionGraphWindowUniformSampleSpacing});
    menu->addAction(f.actionGraphWindowAutoScroll);
    menu->addSeparator();
    menu->addActions({f.actionGraphWindowShowData, f.actionGraphWindowShowPower, f.actionGraphWindowShowCode,
                      f.actionGraphWindowShowLegend, f.actionGraphWindowShowToolbar});
    // Needed for every menu built: the shared actions still carry the checks, texts and visibility
    // of the pane whose menu was built before.
    RefreshMenuChecks(menu, pane);
    return menu;
}

// Reads the live state into the shared actions. In Qt, setChecked emits toggled but not triggered,
// so this refresh does not run handlers bound to triggered.
void CTimelineWindow::RefreshMenuChecks(QMenu *menu, int pane)
{
    Q_UNUSED(menu);
    const TIMELINE_FORM &f = m_Form;
    const PLOT_VIEW_STATE *view = Timeline_GetViewState(pane);
    f.actionGraphWindowDrawPoints->setChecked(view->DrawPoints);
    f.actionGraphWindowAutoFitHeight->setChecked(!view->ManualYScale);
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    // The Code pane's menu does not offer this action, so its check is left alone there. For the
    // others, a service that is not plugged in reads as unchecked.
    if (pane != PLOT_PANE_CODE)
        f.actionGraphWindowUniformSampleSpacing->setChecked(sampling.IsUniformSampleSpacing &&
                                                            sampling.IsUniformSampleSpacing(pane));
    // isVisibleTo asks whether the legend would show if its parent did. Plain isVisible would
    // clear the check whenever the window or the pane is hidden.
    f.actionGraphWindowShowLegend->setChecked(Legend(pane)->isVisibleTo(Legend(pane)->parentWidget()));
    f.actionGraphWindowShowToolbar->setChecked(f.toolBar->isVisibleTo(this));
    f.actionGraphWindowAutoScroll->setChecked(SysVar_GetValue(SysVar_GetRow(PREF_TIMELINE_AUTO_SCROLL)) != 0);
    f.actionGraphWindowShowData->setChecked(f.buttonShowData->isChecked());
    f.actionGraphWindowShowPower->setChecked(f.buttonShowPower->isChecked());
    f.actionGraphWindowShowCode->setChecked(f.buttonShowCode->isChecked());
    const bool code = pane == PLOT_PANE_CODE;
    const QString text = code ? tr("Open Instruction Trace &Window") : tr("Open Sampling &Window");
    const QString tip = code ? tr("Open Instruction Trace Window") : tr("Open Sampling Window");
    // One action serves both purposes; the pane decides which window opens, matching
    // SAMPLING_WINDOW_NAMES in the handler.
    f.actionGraphWindowOpenSamplingWin->setText(text);
    f.actionGraphWindowOpenSamplingWin->setToolTip(tip);
    f.actionGraphWindowOpenSamplingWin->setStatusTip(tip);
    const bool references = CInstTraceWindow::GetTimeRefs().Count > 0;
    f.actionGraphWindowClearTimeRefs->setVisible(references);
    f.actionGraphWindowGotoTimeRef->setVisible(references);
}

// Row -1 means the menu was opened beside the graph rows: the commands for a single graph are then
// left out and only those below remain. The shared action's text is rewritten for each row, so a
// graph named Speed gives Show Only "Speed" and an unnamed one plain Show Only.
QMenu *CTimelineWindow::NewLegendMenu(int pane, int row, const QString &name)
{
    const TIMELINE_FORM &f = m_Form;
    auto *menu = new CPopupMenu(this);
    const QString quoted = name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name);
    if (row != -1) {
        f.actionGraphWindowShowGraph->setText(tr("Show Only") + quoted);
        menu->addAction(f.actionGraphWindowShowGraph);
        if (pane == PLOT_PANE_DATA) {
            QAction *scale = Timeline_NewScaleMenu(this, row, menu);
            scale->setText(tr("Set Scale") + quoted);
            menu->addAction(scale);
            menu->addSeparator();
        }
    }
    menu->addActions({f.actionGraphWindowShowAll, f.actionGraphWindowHideAll});
    menu->addSeparator();
    menu->addActions({f.actionGraphWindowSetColor, f.actionGraphWindowResetColors});
    return menu;
}

// Returns true when the legend code took the action; on false, OnMenuActionTriggered goes on to
// the pane commands.
bool CTimelineWindow::OnLegendActionTriggered(QAction *action)
{
    // From a legend's menu: the row the menu was opened on. By key (Show All): the focused pane's
    // legend as a whole.
    int pane = LegendPaneAt(m_ContextMenuPos);
    int row = pane >= 0 ? Timeline_LegendRowAt(this, pane, m_ContextMenuPos) : -1;
    // The assignment runs only when no legend lies under the stored position. Row is then already
    // -1, which stands for the whole legend. The Code pane is turned into -1 because its legend
    // has no graph rows to act on.
    if (pane < 0 && (pane = FocusedPane()) == PLOT_PANE_CODE)
        pane = -1;
    return pane >= 0 && Timeline_OnLegendMenuAction(this, pane, row, action);
}

// The visibility test matters because a hidden widget keeps its rectangle and would still match a
// point inside it. The Code pane's legend is not considered.
int CTimelineWindow::LegendPaneAt(const QPoint &globalPos) const
{
    for (int pane : {PLOT_PANE_DATA, PLOT_PANE_POWER}) {
        const QWidget *legend = Legend(pane);
        if (legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(globalPos)))
            return pane;
    }
    return -1;
}

// The global cursor position is stored before the menu is built, since the legend tests here and
// later OnLegendActionTriggered work from it. A visible legend under the cursor wins over the
// focused pane; with neither, no menu appears.
void CTimelineWindow::OnContextMenuRequested(const QPoint &pos)
{
    m_ContextMenuPos = QCursor::pos();
    QMenu *menu = nullptr;
    const auto hits = [this](QWidget *legend) {
        return legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(m_ContextMenuPos));
    };
    const auto legendMenu = [this](int pane) {
        const int row = Timeline_LegendRowAt(this, pane, m_ContextMenuPos);
        // The curve is looked up only for a real row, as -1 is no valid index.
        return NewLegendMenu(pane, row, row >= 0 ? GraphCurves_Get(pane, row).Name : QString());
    };
    if (hits(m_Form.widgetDataLegend))
        menu = legendMenu(PLOT_PANE_DATA);
    else if (hits(m_Form.widgetPowerLegend))
        menu = legendMenu(PLOT_PANE_POWER);
    else if (const int pane = FocusedPane(); pane >= 0)
        menu = NewPaneMenu(pane);
    if (!menu)
        return;
    if (auto *popup = qobject_cast<CPopupMenu *>(menu))
        popup->PrepareCheckIcons();
    menu->exec(mapToGlobal(pos));
    // exec returns after the chosen action has been handled, so the menu can go now. Being a child
    // of the window, it would otherwise stay alive until the window is destroyed.
    delete menu;
}

// Tries the window-wide commands first, then the legend, then the focused pane, so the order of
// the branches sets who gets an action. Qt flips a checkable action before emitting triggered,
// hence isChecked() below is already the wanted state.
void CTimelineWindow::OnMenuActionTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const TIMELINE_FORM &f = m_Form;
    const auto *active = static_cast<CPlotPainter *>(GetActivePainter());
    if (action == f.actionGraphWindowShowToolbar) {
        f.toolBar->setVisible(action->isChecked());
    } else if (action == f.actionGraphWindowAutoScroll) {
        App::EditPreference(PREF_TIMELINE_AUTO_SCROLL, action->isChecked(), true, true);
    } else if (action == f.actionGraphWindowShowData) {
        // The button is flipped from its own state, so the result does not depend on the action's
        // check being up to date.
        f.buttonShowData->toggle();
    } else if (action == f.actionGraphWindowShowPower) {
        f.buttonShowPower->toggle();
    } else if (action == f.actionGraphWindowShowCode) {
        f.buttonShowCode->toggle();
    } else if (action == f.actionGraphWindowToggleTimeRef) {
        const PLOT_VIEW_STATE *view = active->ViewState();
        // The tolerance is a time: at a PixelWidth of 200, five pixels make 1000. The cast cuts
        // off fractions, so below 0.2 per pixel it becomes 0.
        TimeRef_Toggle(CInstTraceWindow::GetTimeRefs(), U64(view->CursorTime),
                       U64(I64(REFERENCE_TOLERANCE_PIXELS * view->PixelWidth)));
        emit TimeReferencesChanged();
    } else if (action == f.actionGraphWindowClearTimeRefs) {
        CInstTraceWindow::GetTimeRefs().Count = 0;
        emit TimeReferencesChanged();
    } else if (action == f.actionGraphWindowGotoTimeRef) {
        GoToTimeRef();
    } else if (action == f.actionGraphWindowSetOffsetToCode) {
        ShowOffsetPrompt();
    } else if (action == f.actionGraphWindowGoToTime) {
        // The answer is left on the action as its data; the view is not moved here. A cancelled
        // dialog replaces an earlier time with an invalid value.
        action->setData(GoToTimeDialog());
    } else if (OnLegendActionTriggered(action)) {
        // a legend command
    } else if (const int pane = FocusedPane(); pane >= 0) {
        OnPaneMenuActionTriggered(pane, action);
    }
}

// Pane must be a valid pane number, as it indexes the view states, the controls and the window
// names. Actions without a branch here are ignored.
void CTimelineWindow::OnPaneMenuActionTriggered(int pane, QAction *action)
{
    const TIMELINE_FORM &f = m_Form;
    PLOT_VIEW_STATE *view = Timeline_GetViewState(pane);
    TIMELINE_PANE_CONTROLS *controls = Timeline_GetPaneControls(pane);
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    if (action == f.actionGraphWindowDrawPoints && pane != PLOT_PANE_CODE) {
        DrawPointsBox(pane)->setChecked(action->isChecked());
    } else if (action == f.actionGraphWindowUniformSampleSpacing && pane != PLOT_PANE_CODE) {
        if (sampling.SetUniformSampleSpacing)
            sampling.SetUniformSampleSpacing(pane, action->isChecked());
        // The same synthetic Enter as in SetPreference makes the input handlers lay out their
        // views again. sendEvent delivers before it returns, so the event may live on the stack.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(this, &enter);
    } else if (action == f.actionGraphWindowFitWidth) {
        // Without a selection, the whole data range of this pane is selected in all panes, to keep
        // the shared axis in step. With SourceOffset 200, DataStart 300 and DataEnd 2500, the
        // start is 500 and the length 2000. An existing selection is left as it is.
        if (view->SelLength == 0) {
            const I64 start = view->SourceOffset + view->DataStart;
            const I64 length = view->DataEnd - start;
            for (int other = 0; other < PLOT_PANE_COUNT; ++other) {
                Timeline_GetViewState(other)->SelStart = start;
                Timeline_GetViewState(other)->SelLength = length;
            }
        }
    } else if (action == f.actionGraphWindowFitHeight) {
        controls->FitHeightHook->trigger();
    } else if (action == f.actionGraphWindowAutoFitHeight) {
        // trigger() flips a checkable action before its handlers run, so the hook is first set to
        // the opposite. With the menu action now checked, the hook goes to unchecked and trigger()
        // makes it checked, whatever it was before.
        controls->AutoFitHook->setChecked(!action->isChecked());
        controls->AutoFitHook->trigger();
    } else if (action == f.actionGraphWindowOpenSamplingWin) {
        ACTION_Exec(ACTION_ID_WINDOW_SHOW, QString::fromLatin1(SAMPLING_WINDOW_NAMES[pane]));
    } else if (action == f.actionGraphWindowShowLegend) {
        Legend(pane)->setVisible(action->isChecked());
    }
}

// Serves both frequency combos; the sender decides which system variable is meant.
void CTimelineWindow::OnComboBoxSamplingFreqIdxChanged()
{
    auto *combo = qobject_cast<QComboBox *>(sender());
    if (!combo)
        return;
    const int variable = combo == m_Form.comboBoxPowerSamplingFreq ? VAR_POWER_SAMPLING_SPEED : VAR_HSS_SPEED;
    const SYS_VAR *row = SysVar_GetRow(variable);
    bool ok = false;
    const I64 value = SysVar_ParseValue(row, combo->currentText().toUtf8().constData(), &ok);
    // The equality test also ends the round trip: OnSysVarChanged selects the new value's text in
    // the combo, which calls this slot again, and the value then already matches.
    if (!ok || U64(value) == SysVar_GetValue(row))
        return;
    // Without a project, the value still changes through EditSysVar below but is not saved to one.
    if (CProject *project = CProject::GetInstance())
        project->SaveSysVar(variable, U64(value));
    App::EditSysVar(variable, value, true);
}

// The combo index is itself the mode, so reordering the entries would change what each of them
// means to the Code painter.
void CTimelineWindow::OnComboBoxTimeStampsIdxChanged()
{
    Timeline_GetViewState(PLOT_PANE_CODE)->TimeStampMode = m_Form.comboBoxTimeStamps->currentIndex();
    m_Form.timelinePainter->update();
}

// The index is stored as the preference's value, so the entries must keep the order of its values,
// among them TIMELINE_CLEAR_NEVER, which OnRunToSymbolDone compares with. SetPreference goes the
// other way by text; selecting the entry already current emits no index change, so the two do not
// loop.
void CTimelineWindow::OnComboBoxClearEventIdxChanged()
{
    App::EditPreference(PREF_TIMELINE_CLEAR_EVENT, m_Form.comboBoxClearEvent->currentIndex(), true, true);
}
