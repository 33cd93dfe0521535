// The Data and Power curves made from the sampling set-ups, the legends beside the panes and the
// legend menu's commands.

#include "timeline/window/TimelineGraphs.h"

#include "expr/Symbol.h"
#include "gui/DialogHelpers.h"
#include "gui/DockableWidget.h"
#include "gui/ModalResponder.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/window/TimelineWindow.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace {

// Optional source of a colour per set-up row. While it is null, or answers an invalid colour, a
// curve keeps the colour it already has.
TIMELINE_SETUP_COLOR_FN g_SetupColor = nullptr;

constexpr int SCALE_MENU_ENTRIES = 12; // x 1 .. x 1e+11
// Indexed by the average length combo box. Entry 0 equals the answer Timeline_AverageLengthOfIndex
// gives for an index outside the table.
constexpr int AVERAGE_LENGTHS[] = {0, 10, 100, 1000};
// Dynamic property under which a scale menu carries the legend row it was made for.
const char *const SCALE_ROW_PROPERTY = "timelineLegendRow";

// The widgets of one pane's legend.
struct LEGEND_WIDGETS
{
    // Names holds the colour button in column 0 and the label in column 1; Selection holds one
    // check box per row. A row number means the same curve in both layouts and in the curve table.
    // Contents and Frame are looked up by object name and may be null.
    CGraphPainter *Painter;
    QGridLayout *Names;
    QVBoxLayout *Selection;
    QWidget *Contents;
    QWidget *Frame;
    QWidget *Legend;
};

// Any pane other than Data is treated as Power. The lookup uses object names built from the
// prefix, such as "frameDataContents", so renaming a form widget makes its pointer null here.
LEGEND_WIDGETS LegendOf(CTimelineWindow *window, int pane)
{
    const TIMELINE_FORM &f = window->Form();
    const bool data = pane == PLOT_PANE_DATA;
    QWidget *legend = data ? static_cast<QWidget *>(f.widgetDataLegend) : f.widgetPowerLegend;
    const QString prefix = data ? QStringLiteral("Data") : QStringLiteral("Power");
    return {data ? f.graphPainterData : f.graphPainterPower,
            data ? f.layoutDataGraphNames : f.layoutPowerGraphNames,
            data ? f.layoutDataGraphSelection : f.layoutPowerGraphSelection,
            legend->findChild<QWidget *>(QStringLiteral("frame%1Contents").arg(prefix)),
            legend->findChild<QWidget *>(QStringLiteral("frame%1Legend").arg(prefix)),
            legend};
}

// The names of the rows a pane's legend lists: the expression texts or the channel labels.
QStringList RowNames(int pane)
{
    QStringList names;
    if (pane == PLOT_PANE_DATA) {
        if (const DATA_SAMPLING_SETUP *setup = DataSampling_GetSetup()) {
            for (const CExpression &expression : setup->Expressions)
                names << expression.GetText();
        }
    } else {
        // The second channel is listed only while averaging is on. Timeline_PowerGraphsOutdated
        // relies on this count to notice the switch.
        const int channels = CPowerSamplingWindow::ProbeHasNoPowerChannels() ? 0
                             : PowerModel_GetAverageLength() > 0             ? 2
                                                                             : 1;
        for (int k = 0; k < channels; ++k)
            names << PowerModel_GetChannelLabel(k);
    }
    return names;
}

bool IsValidCurve(int pane, int curve)
{
    return GraphCurves_Get(pane, curve).Valid != 0;
}

QPixmap ColorPixmap(int side, const QColor &color)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// At least 1, since a pixmap with a side of 0 is a null pixmap that cannot be filled.
int SwatchSide(const QWidget *window)
{
    return std::max(1, window->fontMetrics().height() - 1);
}

// Takes every item out of a layout and deletes its widget.
void EmptyLayout(QLayout *layout)
{
    // A layout item does not own its widget, so both are deleted. For an item without a widget the
    // first delete gets null and does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Colour and visibility of the current curves, by each curve's own name: an expression moved,
// removed or edited hands nothing to another one.
struct CURVE_MEMORY
{
    // Curves with equal names share one entry, and the later one in the table wins. Colours are
    // kept for invalid curves too, visibility only for valid ones.
    std::map<QString, QColor> Colors;
    std::map<QString, bool> Visible;
};

// The legend's boxes set the curves' visibility as the user clicks them, so the curve table holds
// all of it, also while no legend is shown.
CURVE_MEMORY RememberCurves(int pane)
{
    // Has to run before GraphCurves_Clear, because the curve table is the only source of these
    // values.
    CURVE_MEMORY memory;
    for (int i = 0; i < GraphCurves_Count(pane); ++i) {
        const TIMELINE_GRAPH &curve = GraphCurves_Get(pane, i);
        memory.Colors[curve.Name] = GraphCurves_Color(pane, i);
        if (curve.Valid)
            memory.Visible[curve.Name] = curve.Visible != 0;
    }
    return memory;
}

// Curves whose name was not remembered keep what they were created with, so a new expression
// starts with its default colour and visibility.
void RestoreCurves(const CURVE_MEMORY &memory, int pane)
{
    for (int i = 0; i < GraphCurves_Count(pane); ++i) {
        TIMELINE_GRAPH *curve = GraphCurves_Edit(pane, i);
        if (!curve || !curve->Valid)
            continue;
        if (const auto color = memory.Colors.find(curve->Name); color != memory.Colors.end())
            curve->Color = color->second;
        if (const auto visible = memory.Visible.find(curve->Name); visible != memory.Visible.end())
            curve->Visible = visible->second ? 1 : 0;
    }
}

// The legend row whose colour button or check box is `widget`; -1 when none.
int RowOfColorButton(const LEGEND_WIDGETS &legend, const QObject *widget)
{
    // The grid keeps its row count after rows are removed, so a position can be empty and its item
    // null.
    for (int row = 0; row < legend.Names->rowCount(); ++row) {
        const QLayoutItem *item = legend.Names->itemAtPosition(row, 0);
        if (item && item->widget() == widget)
            return row;
    }
    return -1;
}

// Null for a row outside the list, which lets callers pass a row of -1 unchecked.
QCheckBox *SelectionBox(const LEGEND_WIDGETS &legend, int row)
{
    QLayoutItem *item = row >= 0 && row < legend.Selection->count() ? legend.Selection->itemAt(row) : nullptr;
    return item ? qobject_cast<QCheckBox *>(item->widget()) : nullptr;
}

void OnColorButtonClicked(CTimelineWindow *window, int pane, QToolButton *button)
{
    const LEGEND_WIDGETS legend = LegendOf(window, pane);
    // The row is looked up at the click from the button's place in the grid, not captured when the
    // button was made.
    const int row = RowOfColorButton(legend, button);
    if (row < 0)
        return;
    auto *dialog = new QColorDialog(GraphCurves_Color(pane, row), GUI_GetMainWindow());
    dialog->adjustSize();
    GUI_CenterOnParent(dialog);
    const int answer = GUI_ExecModal(dialog, [dialog] { return dialog->exec(); });
    // The colour is taken before the dialog is deleted. A cancelled dialog gives an invalid
    // QColor, which ends the function below with nothing changed.
    const QColor color = answer == QDialog::Accepted ? dialog->selectedColor() : QColor();
    delete dialog;
    if (!color.isValid())
        return;
    const int side = SwatchSide(window);
    button->setIcon(ColorPixmap(side, color));
    // The curve table has to receive the colour as well as the button: the painter draws from the
    // table, and a rebuilt legend takes its swatches from there.
    if (TIMELINE_GRAPH *curve = GraphCurves_Edit(pane, row); curve && curve->Valid) {
        curve->Color = color;
        legend.Painter->update();
    }
}

// The box's position in the layout is the curve's index. This also runs when
// Timeline_OnLegendMenuAction changes a box, so menu commands and clicks update visibility the
// same way.
void OnSelectionChanged(CTimelineWindow *window, int pane, QCheckBox *box)
{
    const LEGEND_WIDGETS legend = LegendOf(window, pane);
    for (int row = 0; row < legend.Selection->count(); ++row) {
        if (SelectionBox(legend, row) != box)
            continue;
        if (TIMELINE_GRAPH *curve = GraphCurves_Edit(pane, row); curve && curve->Valid)
            curve->Visible = box->isChecked() ? 1 : 0;
    }
    legend.Painter->update();
}

// Discards the rows and makes them anew from RowNames, reading colour, scale and visibility from
// the curve table. The table must therefore be up to date before this is called.
void RebuildLegend(CTimelineWindow *window, int pane)
{
    const LEGEND_WIDGETS legend = LegendOf(window, pane);
    EmptyLayout(legend.Names);
    EmptyLayout(legend.Selection);
    const QStringList names = RowNames(pane);
    const int side = SwatchSide(window);
    for (int row = 0; row < names.size(); ++row) {
        auto *button = new QToolButton(legend.Contents);
        button->setFocusPolicy(Qt::NoFocus);
        button->setContentsMargins(0, 0, 0, 0);
        button->setFixedSize(side, side);
        button->setIconSize(QSize(side, side));
        button->setIcon(ColorPixmap(side, GraphCurves_Color(pane, row)));
        if (pane == PLOT_PANE_DATA)
            button->setLayoutDirection(Qt::RightToLeft);
        // The window is the connection's context, so the handler cannot run after the window is
        // gone; deleting the button ends the connection too.
        QObject::connect(button, &QToolButton::clicked, window,
                         [window, pane, button] { OnColorButtonClicked(window, pane, button); });
        legend.Names->addWidget(button, row, 0);

        QString text = names[row];
        // A factor of 0 or 1 leaves the name bare. Three significant digits make 100 read " * 100"
        // and 1000 read " * 1e+03".
        const double scale = GraphCurves_Get(pane, row).Scale;
        if (pane == PLOT_PANE_DATA && scale != 0 && scale != 1)
            text += QStringLiteral(" * ") + QString::number(scale, 'g', 3);
        auto *label = new QLabel(text, legend.Contents);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        legend.Names->addWidget(label, row, 1);

        // The state is set before the signal is connected, so building a row does not run
        // OnSelectionChanged.
        auto *box = new QCheckBox(legend.Contents);
        box->setFocusPolicy(Qt::NoFocus);
        // A row beyond the curve table has no curve to hide; it shows checked like a new curve.
        box->setChecked(!IsValidCurve(pane, row) || GraphCurves_Get(pane, row).Visible != 0);
        QObject::connect(box, &QCheckBox::toggled, window,
                         [window, pane, box] { OnSelectionChanged(window, pane, box); });
        legend.Selection->addWidget(box);
    }
    legend.Names->invalidate();
    legend.Selection->invalidate();
    // Sized from the inside out, because each outer widget takes its size from the one within it.
    for (QWidget *widget : {legend.Contents, legend.Frame, legend.Legend}) {
        if (widget)
            widget->adjustSize();
    }
}

// The result is not limited to existing rows: a point below the list gives the row count or more.
// Timeline_LegendRowAt is the variant that checks the range. Without contents or a layout the
// answer is 0.
int LegendRowAt(CTimelineWindow *window, int pane, const QPoint &globalPos)
{
    const LEGEND_WIDGETS legend = LegendOf(window, pane);
    if (!legend.Contents || !legend.Contents->layout())
        return 0;
    const int y = legend.Contents->mapFromGlobal(globalPos).y();
    const QLayout *grid = legend.Contents->layout();
    const int margin = grid->contentsMargins().top();
    const int spacing = grid->spacing();
    // Rows listed now: the grid's own row count never shrinks.
    const int rows = legend.Selection->count();
    const int height = legend.Names->geometry().height();
    if (height == 0)
        return 0;
    // Assumes rows of equal height. With 3 rows in 60 pixels, spacing 6 and margin 4, y = 35 gives
    // 25 * 3 / 60 = 1. Integer division truncates toward zero, so a point less than one row height
    // above the list still gives row 0. The height was checked above because it is the divisor.
    return (y - spacing - margin) * rows / height;
}

} // namespace

void Timeline_SetDataSetupColorSource(TIMELINE_SETUP_COLOR_FN source)
{
    g_SetupColor = source;
}

// Rebuilds the table from the set-up's expressions. The order matters: remember, clear, add,
// restore. As the restore comes last, a colour remembered under the same name replaces the one the
// colour source supplies.
void Timeline_MakeDataCurves()
{
    const CURVE_MEMORY memory = RememberCurves(PLOT_PANE_DATA);
    GraphCurves_Clear(PLOT_PANE_DATA);
    if (const DATA_SAMPLING_SETUP *setup = DataSampling_GetSetup()) {
        for (int row = 0; row < setup->Expressions.size(); ++row) {
            const CExpression &expression = setup->Expressions[row];
            const CSymbol &symbol = expression.GetValue();
            const int curve = GraphCurves_Add(PLOT_PANE_DATA, expression.GetText(), I32(symbol.GetElfClass()),
                                              I32(symbol.GetValueTypeCode()), I32(symbol.GetByteSize()),
                                              DataSampling_IsSignedResult(symbol), QString());
            const QColor color = g_SetupColor ? g_SetupColor(row) : QColor();
            // The edit pointer can be null, so the colour is applied only to a curve that really
            // is in the table.
            if (TIMELINE_GRAPH *added = GraphCurves_Edit(PLOT_PANE_DATA, curve); added && color.isValid())
                added->Color = color;
        }
    }
    RestoreCurves(memory, PLOT_PANE_DATA);
}

// Compares names position by position, so reordered expressions count as a mismatch. The expected
// count is capped at GRAPH_MAX_CURVES; otherwise a longer set-up could never match.
bool Timeline_DataCurvesMatchSetup()
{
    const QStringList names = RowNames(PLOT_PANE_DATA);
    const int curves = GraphCurves_Count(PLOT_PANE_DATA);
    if (curves != std::min<int>(names.size(), GRAPH_MAX_CURVES))
        return false;
    for (int i = 0; i < curves; ++i) {
        if (GraphCurves_Get(PLOT_PANE_DATA, i).Name != names[i])
            return false;
    }
    return true;
}

// Colours are assigned by row, which is right only while row and curve index agree; with a
// differing table they would land on other curves. Unlike Timeline_MakeDataCurves, this replaces
// the curves' present colours.
void Timeline_TakeDataSetupColors()
{
    if (!g_SetupColor || !Timeline_DataCurvesMatchSetup())
        return;
    for (int row = 0; row < GraphCurves_Count(PLOT_PANE_DATA); ++row) {
        const QColor color = g_SetupColor(row);
        if (TIMELINE_GRAPH *curve = GraphCurves_Edit(PLOT_PANE_DATA, row);
            curve && curve->Valid && color.isValid())
            curve->Color = color;
    }
}

// The curves come first because the legend reads its swatches, factors and check states from them.
void Timeline_RebuildDataGraphs(CTimelineWindow *window)
{
    Timeline_MakeDataCurves();
    LegendOf(window, PLOT_PANE_DATA).Painter->update();
    Timeline_RebuildDataLegend(window);
}

void Timeline_RebuildPowerGraphs(CTimelineWindow *window)
{
    const LEGEND_WIDGETS legend = LegendOf(window, PLOT_PANE_POWER);
    // Remembering by channel label keeps the first channel's colour and visibility when averaging
    // adds or removes the second, provided its label stays the same.
    const CURVE_MEMORY memory = RememberCurves(PLOT_PANE_POWER);
    GraphCurves_Clear(PLOT_PANE_POWER);
    for (const QString &name : RowNames(PLOT_PANE_POWER))
        legend.Painter->AddGraph(name, 0, GRAPH_VALUE_FLOAT, 0, false, QStringLiteral("mA"));
    RestoreCurves(memory, PLOT_PANE_POWER);
    legend.Painter->update();
    Timeline_RebuildPowerLegend(window);
}

// Compares counts only: a changed channel label with the same number of channels is not noticed.
bool Timeline_PowerGraphsOutdated()
{
    return GraphCurves_Count(PLOT_PANE_POWER) != RowNames(PLOT_PANE_POWER).size();
}

void Timeline_RebuildDataLegend(CTimelineWindow *window)
{
    RebuildLegend(window, PLOT_PANE_DATA);
}

void Timeline_RebuildPowerLegend(CTimelineWindow *window)
{
    RebuildLegend(window, PLOT_PANE_POWER);
}

int Timeline_DataLegendRowAt(CTimelineWindow *window, const QPoint &globalPos)
{
    return LegendRowAt(window, PLOT_PANE_DATA, globalPos);
}

int Timeline_PowerLegendRowAt(CTimelineWindow *window, const QPoint &globalPos)
{
    return LegendRowAt(window, PLOT_PANE_POWER, globalPos);
}

// Gives -1 for a point outside the listed rows, and also when the legend is empty.
int Timeline_LegendRowAt(CTimelineWindow *window, int pane, const QPoint &globalPos)
{
    const int row = LegendRowAt(window, pane, globalPos);
    return row >= 0 && row < LegendOf(window, pane).Selection->count() ? row : -1;
}

// The menu belongs to parentMenu, and the returned action is the one that opens it. A scale that
// is not one of the offered powers of ten leaves the entries unticked.
QAction *Timeline_NewScaleMenu(CTimelineWindow *window, int row, QMenu *parentMenu)
{
    auto *menu = new QMenu(parentMenu);
    menu->setProperty(SCALE_ROW_PROPERTY, row);
    // A stored scale of 0 is shown as "x 1", matching the legend, which adds no factor for either
    // value.
    double scale = GraphCurves_Get(PLOT_PANE_DATA, row).Scale;
    if (scale == 0)
        scale = 1;
    double factor = 1;
    // Powers of ten up to 1e11 are exact in a double, so the equality test for the tick is
    // reliable and the conversion to quint64 loses nothing.
    for (int i = 0; i < SCALE_MENU_ENTRIES; ++i, factor *= 10) {
        QAction *entry = menu->addAction(QStringLiteral("x ") + QString::number(factor, 'g', 3));
        entry->setCheckable(true);
        entry->setData(QVariant::fromValue<quint64>(quint64(factor)));
        entry->setChecked(factor == scale);
    }
    QObject::connect(menu, &QMenu::triggered, window, [window, row](QAction *action) {
        Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, row, action);
    });
    return menu->menuAction();
}

// Handles one legend menu command and returns false for an action it does not know. Show and hide
// go through the check boxes rather than the curve table, so the boxes and the curves stay in
// step.
bool Timeline_OnLegendMenuAction(CTimelineWindow *window, int pane, int row, QAction *action)
{
    const TIMELINE_FORM &f = window->Form();
    const LEGEND_WIDGETS legend = LegendOf(window, pane);
    const int boxes = legend.Selection->count();
    const auto checkAll = [&legend, boxes](bool checked) {
        // A box emits toggled only when its state changes, so boxes already in the wanted state
        // cause no update.
        for (int i = 0; i < boxes; ++i) {
            if (QCheckBox *box = SelectionBox(legend, i))
                box->setChecked(checked);
        }
    };
    if (action == f.actionGraphWindowShowGraph) {
        // Clearing first and then checking one box leaves just that row's curve shown.
        checkAll(false);
        if (QCheckBox *box = SelectionBox(legend, row))
            box->setChecked(true);
    } else if (action == f.actionGraphWindowShowAll) {
        checkAll(true);
    } else if (action == f.actionGraphWindowHideAll) {
        checkAll(false);
    } else if (action == f.actionGraphWindowSetColor) {
        const QLayoutItem *item = row >= 0 ? legend.Names->itemAtPosition(row, 0) : nullptr;
        // Clicking the button in code takes the same path as the user's click, including the
        // colour dialog.
        if (auto *button = item ? qobject_cast<QToolButton *>(item->widget()) : nullptr)
            button->click();
    } else if (action == f.actionGraphWindowResetColors) {
        GraphCurves_ResetColors(pane);
        legend.Painter->update();
        // The swatches are pixmaps painted when the row was made, so new colours need new rows.
        RebuildLegend(window, pane);
    } else if (pane == PLOT_PANE_DATA && qobject_cast<QMenu *>(action->parent()) &&
               action->data().isValid()) {
        // A scale entry is recognised by its parent menu and its data, which holds the factor. The
        // legend is rebuilt afterwards because the factor is part of the row's text.
        if (TIMELINE_GRAPH *curve = GraphCurves_Edit(pane, row); curve && curve->Valid)
            curve->Scale = double(action->data().toULongLong());
        legend.Painter->update();
        RebuildLegend(window, pane);
    } else {
        return false;
    }
    return true;
}

// Index 2 gives 100; an index of -1, as a combo box reports without a selection, gives 0.
int Timeline_AverageLengthOfIndex(int index)
{
    return index > 0 && index < int(std::size(AVERAGE_LENGTHS)) ? AVERAGE_LENGTHS[index] : 0;
}

void Timeline_OnAverageLengthChanged(CTimelineWindow *window)
{
    // The length is set before the rebuild, because RowNames asks for the average length to decide
    // between one and two channels.
    CPowerSamplingWindow::SetAverageLength(
        Timeline_AverageLengthOfIndex(window->Form().comboBoxAvgFilterLen->currentIndex()));
    // The sampling window may not exist; the legend and curves here are rebuilt either way.
    if (CPowerSamplingWindow *power = CPowerSamplingWindow::FindInstance())
        power->Repaint();
    Timeline_RebuildPowerGraphs(window);
}
