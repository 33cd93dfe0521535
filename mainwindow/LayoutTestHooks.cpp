/*
 * Lets a test change the main window's layout and read back what became of it, both driven by
 * environment variables. Arming connects the change lines to the first opening of a program file
 * and hangs an event filter on the window that writes the report when it is asked to close. Each
 * change line is split into a verb and its arguments and carried out through the ordinary Qt dock
 * and header calls. The report is gathered from the live widgets, the trace and the call levels,
 * then sorted so that it can be compared as text.
 */
#include "mainwindow/LayoutTestHooks.h"

#include "foundation/Log.h"
#include "gui/DockWindow.h"
#include "gui/ModelViewWindow.h"
#include "gui/ToolBar.h"
#include "gui/TreeView.h"
#include "mainwindow/MainWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

// Matches the object name, not the title the user sees; null when no dock below the window has it.
QDockWidget *FindDock(const CMainWindow *window, const QString &name)
{
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->objectName() == name)
            return dock;
    }
    return nullptr;
}

// Goes by the debug window's own name and passes over windows that are not model views, so a name
// that belongs to another kind of window gives null too.
CModelViewWindow *FindTable(const CMainWindow *window, const QString &name)
{
    for (CWindow *candidate : window->GetWindows()) {
        auto *table = qobject_cast<CModelViewWindow *>(candidate);
        if (table && candidate->GetName() == name)
            return table;
    }
    return nullptr;
}

// NoDockWidgetArea stands for an unknown word; the caller refuses the change on it.
Qt::DockWidgetArea AreaOf(const QString &word)
{
    if (word == QLatin1String("left"))
        return Qt::LeftDockWidgetArea;
    if (word == QLatin1String("right"))
        return Qt::RightDockWidgetArea;
    if (word == QLatin1String("bottom"))
        return Qt::BottomDockWidgetArea;
    return Qt::NoDockWidgetArea;
}

// Writes the report when the main window is asked to close, before its handler saves.
class CReportOnClose : public QObject
{
public:
    // The window is also the parent, so the filter is deleted with it and the stored pointer does
    // not outlive the window.
    CReportOnClose(CMainWindow *window, const QString &path) : QObject(window), m_Window(window), m_Path(path)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_Window && event->type() == QEvent::Close) {
            // Truncating means that a second close request, after one that was refused, replaces
            // the earlier report.
            QFile file(m_Path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(
                    (LayoutTest_Describe(m_Window).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        // The event is passed on in every case, so the window closes as it would without the
        // filter.
        return false;
    }

private:
    CMainWindow *m_Window;
    QString m_Path;
};

} // namespace

// Every branch sets ok only after its names and argument count have been checked, so a line that
// is refused has changed nothing and ends at the one warning below.
bool LayoutTest_Apply(CMainWindow *window, const QString &line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    // Only the first space separates the verb, so names may contain spaces: "header Data
    // Sampling|0|120" gives the verb "header" and the parts "Data Sampling", "0" and "120".
    const QStringList parts = line.section(QLatin1Char(' '), 1).split(QLatin1Char('|'));
    bool ok = false;
    if (verb == QLatin1String("dock") && parts.size() == 2) {
        QDockWidget *dock = FindDock(window, parts.at(0));
        const Qt::DockWidgetArea area = AreaOf(parts.at(1));
        if (dock && area != Qt::NoDockWidgetArea) {
            dock->setFloating(false);
            window->addDockWidget(area, dock);
            dock->show();
            ok = true;
        }
    } else if (verb == QLatin1String("float") && parts.size() == 2) {
        QDockWidget *dock = FindDock(window, parts.at(0));
        const QStringList numbers = parts.at(1).split(QLatin1Char(','));
        if (dock && numbers.size() == 4) {
            dock->show();
            // Floating comes before the geometry, because the position and size of a docked widget
            // belong to the main window's layout.
            dock->setFloating(true);
            dock->setGeometry(numbers.at(0).toInt(), numbers.at(1).toInt(), numbers.at(2).toInt(),
                              numbers.at(3).toInt());
            ok = true;
        }
    } else if (verb == QLatin1String("tab") && parts.size() == 2) {
        QDockWidget *dock = FindDock(window, parts.at(0));
        QDockWidget *front = FindDock(window, parts.at(1));
        if (dock && front && dock != front) {
            dock->show();
            // Qt moves the second dock onto the place of the first, so it is the front dock that
            // travels. Raising it then makes its tab the current one.
            window->tabifyDockWidget(dock, front);
            front->raise();
            ok = true;
        }
    } else if ((verb == QLatin1String("header") || verb == QLatin1String("sort")) && parts.size() == 3) {
        CModelViewWindow *table = FindTable(window, parts.at(0));
        QHeaderView *header = table && table->GetView() ? table->GetView()->header() : nullptr;
        const int column = parts.at(1).toInt();
        // The column is a logical index, which stays the same when the user drags sections about.
        if (header && column >= 0 && column < header->count()) {
            if (verb == QLatin1String("header"))
                header->resizeSection(column, parts.at(2).toInt());
            else
                header->setSortIndicator(column, parts.at(2) == QLatin1String("desc") ? Qt::DescendingOrder
                                                                                      : Qt::AscendingOrder);
            ok = true;
        }
    }
    if (!ok)
        LOG_Warning(QStringLiteral("Test layout change not made: ") + line);
    return ok;
}

// Collects the lines in whatever order the widgets and stores yield them; the sort at the end
// makes the order independent of that.
QStringList LayoutTest_Describe(const CMainWindow *window)
{
    QStringList lines;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->objectName().isEmpty())
            continue;
        // A dock counts as visible unless it was itself hidden; isVisible would also depend on
        // whether its parent window is on screen.
        const bool visible = !dock->isHidden();
        QString line = QStringLiteral("dock %1 visible=%2").arg(dock->objectName()).arg(visible ? 1 : 0);
        if (visible) {
            line += QStringLiteral(" area=%1 floating=%2")
                        .arg(int(window->dockWidgetArea(dock)))
                        .arg(dock->isFloating() ? 1 : 0);
            if (dock->isFloating()) {
                const QRect g = dock->geometry();
                line += QStringLiteral(" geometry=%1,%2,%3,%4")
                            .arg(g.x())
                            .arg(g.y())
                            .arg(g.width())
                            .arg(g.height());
            }
            QStringList tabs;
            for (QDockWidget *other : window->tabifiedDockWidgets(dock))
                tabs.append(other->objectName());
            // Qt lists the tabs in their current order, which the user can change by dragging;
            // sorted names tell only which docks share the place.
            std::sort(tabs.begin(), tabs.end());
            line += QStringLiteral(" tabs=") + tabs.join(QLatin1Char('+'));
        }
        lines.append(line);
    }
    for (const CToolBar *toolBar : window->GetToolBars())
        lines.append(QStringLiteral("toolbar %1 visible=%2")
                         .arg(toolBar->windowTitle())
                         .arg(toolBar->isHidden() ? 0 : 1));
    for (CWindow *candidate : window->GetWindows()) {
        auto *table = qobject_cast<CModelViewWindow *>(candidate);
        QHeaderView *header = table && table->GetView() ? table->GetView()->header() : nullptr;
        if (!header)
            continue;
        // With widths 80 and 120 and a stretched third column the text is "80,120,*". When nothing
        // is stretched, last is -1 and matches no column.
        QStringList sizes;
        // A stretched last column takes whatever width the view has left, so it says nothing of
        // what was kept.
        const int last = header->stretchLastSection() ? header->count() - 1 : -1;
        for (int column = 0; column < header->count(); ++column)
            sizes.append(column == last ? QStringLiteral("*") : QString::number(header->sectionSize(column)));
        lines.append(QStringLiteral("header %1 sizes=%2 sort=%3,%4")
                         .arg(candidate->GetName(), sizes.join(QLatin1Char(',')))
                         .arg(header->sortIndicatorSection())
                         .arg(int(header->sortIndicatorOrder())));
    }
    // How many traced instructions the store holds: with a trace that began at reset, the number
    // the program ran up to the halt.
    lines.append(QStringLiteral("instrace stored=%1").arg(InstTrace_GetNumInsts()));
    // What the timeline's Code pane draws: the innermost call at each analysed trace position, one
    // line per run of positions that show the same call level and function ("codepane first-last"),
    // since a trace of a few seconds holds a million positions.
    struct CODE_PANE_RUN
    {
        // A negative First means that no run is open.
        I64 First = -1, Last = -1;
        U32 Level = 0;
        I32 Function = -1;
    } run;
    // Writes the open run and closes it. Without an open run it does nothing, so it can be called
    // at every break and once more at the end.
    const auto appendRun = [&lines, &run] {
        if (run.First < 0)
            return;
        const CALL_FUNCTION *function = CallLevels_GetFunction(run.Function);
        lines.append(QStringLiteral("codepane %1-%2 level=%3 function=%4")
                         .arg(run.First)
                         .arg(run.Last)
                         .arg(run.Level)
                         .arg(function ? function->Name : QStringLiteral("?")));
        run.First = -1;
    };
    for (I64 position = 0; position < CallLevels_GetPositionCount(); ++position) {
        CALL_INTERVAL call;
        // A position without a call ends the run. If positions 0 to 9 show one call, 10 shows none
        // and 11 to 12 show the first call again, two lines result: "codepane 0-9" and "codepane
        // 11-12".
        if (!CallLevels_FindInnermost(TRACE_POS(position), &call)) {
            appendRun();
            continue;
        }
        // The run grows only while the level and the function both stay the same, so a function
        // that calls itself starts a new line at each change of depth.
        if (run.First >= 0 && run.Last == position - 1 && run.Level == call.Level &&
            run.Function == call.Function) {
            run.Last = position;
            continue;
        }
        appendRun();
        run = {position, position, call.Level, call.Function};
    }
    // The last run is still open when the positions run out.
    appendRun();
    // What the timeline's legends list: one line per row of the Data and Power legends.
    for (const char *legend : {"layoutDataGraphNames", "layoutPowerGraphNames"}) {
        const auto *grid = window->findChild<QGridLayout *>(QLatin1String(legend));
        // The grid is tested in the loop condition, so a legend that is not in the window adds no
        // lines.
        for (int row = 0; grid && row < grid->rowCount(); ++row) {
            // The text is read from column 1; an empty cell or one without a label is skipped, and
            // the printed row number stays that of the grid.
            const QLayoutItem *item = grid->itemAtPosition(row, 1);
            if (const auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr)
                lines.append(
                    QStringLiteral("legend %1 %2 %3").arg(QLatin1String(legend)).arg(row).arg(label->text()));
        }
    }
    // The data-sampling set-up as its Setup page shows it: every cell of every expression row.
    for (CWindow *candidate : window->GetWindows()) {
        auto *table = qobject_cast<CModelViewWindow *>(candidate);
        // The cells are read from the view's model, in the order and with the filtering that the
        // view shows.
        const QAbstractItemModel *model = table && table->GetView() ? table->GetView()->model() : nullptr;
        if (!model || candidate->GetName() != QLatin1String("Data Sampling"))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.append(model->headerData(column, Qt::Horizontal).toString() + QLatin1Char('=') +
                             model->index(row, column).data().toString());
            lines.append(QStringLiteral("datasetup %1 %2").arg(row).arg(cells.join(QLatin1Char('|'))));
        }
    }
    // This is plain text order, not numeric: "codepane 10-19" comes before "codepane 2-9".
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Must run before the start-up project opens its program file, since a signal sent earlier would
// be missed; the main window calls it ahead of its start-up decision.
void LayoutTest_Arm(CMainWindow *window)
{
    const QString report = qEnvironmentVariable(APP_TEST_LAYOUT_REPORT_VARIABLE);
    if (!report.isEmpty())
        window->installEventFilter(new CReportOnClose(window, report));
    const QString changes = qEnvironmentVariable(APP_TEST_LAYOUT_VARIABLE);
    if (changes.isEmpty())
        return;
    // The connection ends after the first signal, so a program opened later does not move the
    // docks again. The text is captured by value because the handler runs long after this function
    // has returned.
    QObject::connect(
        window, &CMainWindow::ProgramFileOpened, window,
        [window, changes] {
            // A zero timer puts the changes off until control is back in the event loop, after the
            // other handlers of the signal that are called directly.
            QTimer::singleShot(0, window, [window, changes] {
                for (const QString &line : changes.split(QLatin1Char('\n'))) {
                    // Trimming drops blank lines and stray carriage returns. The result is not
                    // looked at, so a refused line does not hold up those after it.
                    if (!line.trimmed().isEmpty())
                        LayoutTest_Apply(window, line.trimmed());
                }
            });
        },
        Qt::SingleShotConnection);
}
