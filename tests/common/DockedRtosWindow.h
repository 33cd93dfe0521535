// The RTOS window docked at the bottom of a shown main window, as the program docks it: the dock
// is named "RTOS" so the window finds it, and the central area is empty. DOCK is the dock's class
// (the program's own CDockWindow where the window asks its dock whether it is seen).
#pragma once

#include "script/rtos/RTOSWindow.h"

#include <QDockWidget>
#include <QMainWindow>

template <class DOCK = QDockWidget> struct CDockedRtosWindow
{
    QMainWindow MainWindow;
    DOCK *Dock = nullptr;          // owned by MainWindow
    CRTOSWindow *Window = nullptr; // owned by Dock

    CDockedRtosWindow(int width, int height)
    {
        MainWindow.resize(width, height);
        Dock = new DOCK(&MainWindow);
        Dock->setObjectName(QStringLiteral("RTOS"));
        Dock->setWindowTitle(QStringLiteral("RTOS"));
        Window = new CRTOSWindow(Dock);
        Dock->setWidget(Window);
        MainWindow.addDockWidget(Qt::BottomDockWidgetArea, Dock);
        MainWindow.setCentralWidget(new QWidget(&MainWindow));
        MainWindow.show();
    }
};
