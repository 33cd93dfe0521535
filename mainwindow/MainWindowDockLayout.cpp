// The dock arrangement read from the window lines of a user file that carries no saved Qt
// layout (one written by hand or by another program): each window's dock area, column, row,
// place in its tab stack and size, or its floating position.

#include "mainwindow/MainWindow.h"

#include "gui/DockWindow.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Events the rebuilt layout may take to settle while the sizes are held, without user input.
const int SETTLE_MS = 10;

struct DOCK_PLACE
{
    CDockWindow *Dock;
    int Area;
    int X;
    int Y;
    int W;
    int H;
    int TabPos;
    bool TopOfStack;
    int Order; // in the dock list: a later dock comes first among equal places
};

} // namespace

bool CMainWindow::ApplyDockLayoutFromWindowLines()
{
    QList<DOCK_PLACE> places;
    for (int i = 0; i < m_DockWindows.size(); ++i) {
        CDockWindow *dock = m_DockWindows.at(i);
        auto *window = dock ? qobject_cast<CWindow *>(dock->widget()) : nullptr;
        if (!window)
            continue;
        const auto value = [window](int setting) { return window->GetConfiguredUserSetting(setting); };
        places.append({dock, value(USER_SETTING_DOCK_AREA), value(USER_SETTING_X), value(USER_SETTING_Y),
                       value(USER_SETTING_W), value(USER_SETTING_H), value(USER_SETTING_TAB_POS),
                       value(USER_SETTING_TOP_OF_STACK) != 0, i});
    }
    const bool anyPlaced =
        std::any_of(places.cbegin(), places.cend(), [](const DOCK_PLACE &p) { return p.Area != 0; });
    if (!anyPlaced)
        return false;
    // The window keeps its size while its docks are rebuilt.
    setFixedSize(size());
    std::stable_sort(places.begin(), places.end(), [](const DOCK_PLACE &a, const DOCK_PLACE &b) {
        const int keyA = a.Y * 1000 + a.X * 100 + a.TabPos;
        const int keyB = b.Y * 1000 + b.X * 100 + b.TabPos;
        return keyA != keyB ? keyA < keyB : a.Order > b.Order;
    });
    for (const DOCK_PLACE &place : places) {
        place.Dock->setFloating(false);
        if (place.Area == 0 ||
            (place.Area != Qt::LeftDockWidgetArea && place.Area != Qt::RightDockWidgetArea &&
             place.Area != Qt::BottomDockWidgetArea && place.Area != CDockWindow::DOCK_AREA_FLOATING))
            place.Dock->hide();
        else
            removeDockWidget(place.Dock);
    }
    for (const Qt::DockWidgetArea area :
         {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea}) {
        const auto at = [&places, area](int x, int y) {
            QList<const DOCK_PLACE *> found;
            for (const DOCK_PLACE &place : places) {
                if (place.Area == area && (x < 0 || place.X == x) && (y < 0 || place.Y == y))
                    found.append(&place);
            }
            return found;
        };
        // Column 0 gives the rows, stacked top to bottom; each row's columns go to the right;
        // docks of the same column and row become one tab stack.
        CDockWindow *rowHead = nullptr;
        const QList<const DOCK_PLACE *> all = at(-1, -1);
        if (all.isEmpty())
            continue;
        int rows = 0;
        int columns = 0;
        for (const DOCK_PLACE *place : all) {
            rows = std::max(rows, place->Y + 1);
            columns = std::max(columns, place->X + 1);
        }
        for (int y = 0; y < rows; ++y) {
            CDockWindow *left = nullptr;
            for (int x = 0; x < columns; ++x) {
                const QList<const DOCK_PLACE *> cell = at(x, y);
                if (cell.isEmpty())
                    continue;
                CDockWindow *first = cell.first()->Dock;
                if (!rowHead && !left)
                    addDockWidget(area, first);
                else if (!left)
                    splitDockWidget(rowHead, first, Qt::Vertical);
                else
                    splitDockWidget(left, first, Qt::Horizontal);
                first->show();
                if (!left)
                    rowHead = first;
                left = first;
                const DOCK_PLACE *front = cell.first();
                for (qsizetype t = 1; t < cell.size(); ++t) {
                    tabifyDockWidget(cell.at(t - 1)->Dock, cell.at(t)->Dock);
                    cell.at(t)->Dock->show();
                    if (cell.at(t)->TopOfStack && !front->TopOfStack)
                        front = cell.at(t);
                }
                front->Dock->raise();
            }
        }
    }
    // The saved sizes, held while the layout settles, then released.
    for (const DOCK_PLACE &place : places) {
        if ((place.Area == Qt::LeftDockWidgetArea || place.Area == Qt::RightDockWidgetArea) && place.W > 0)
            place.Dock->setFixedWidth(place.W);
        else if (place.Area == Qt::BottomDockWidgetArea && place.H > 0)
            place.Dock->setFixedHeight(place.H);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, SETTLE_MS);
    for (const DOCK_PLACE &place : places) {
        place.Dock->setMinimumSize(0, 0);
        place.Dock->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    for (const DOCK_PLACE &place : places) {
        if (place.Area != CDockWindow::DOCK_AREA_FLOATING)
            continue;
        place.Dock->setFloating(true);
        if (place.W > 0 && place.H > 0)
            place.Dock->resize(place.W, place.H);
        place.Dock->show();
        place.Dock->move(place.X, place.Y);
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return true;
}
