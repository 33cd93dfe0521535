// Stand-in bodies of the main window's command handlers that are not built yet: each reports
// its call as not available instead of doing nothing silently.

#include "mainwindow/MainWindow.h"

#define MAINWINDOW_HANDLER_BODY_PENDING(handler)                                                             \
    void CMainWindow::handler()                                                                              \
    {                                                                                                        \
        RunPendingHandler(#handler);                                                                         \
    }
#define MAINWINDOW_HANDLER_BODY_BUILT(handler)
#define MAINWINDOW_HANDLER_BODY(handler, state) MAINWINDOW_HANDLER_BODY_##state(handler)
MAINWINDOW_ACTION_HANDLERS(MAINWINDOW_HANDLER_BODY)
