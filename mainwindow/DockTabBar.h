#pragma once

#include <QTabBar>

// A tab bar the main window's layout makes for docks that share a place: tabs the user may drag
// and whole titles, with scroll buttons where they do not fit. Qt elides the titles of a bar it
// makes, and in a narrow dock area every tab then reads "S...". GUI thread.
inline void DockTabBar_SetUp(QTabBar *tabBar)
{
    tabBar->setMovable(true);
    tabBar->setElideMode(Qt::ElideNone);
    tabBar->setUsesScrollButtons(true);
}
