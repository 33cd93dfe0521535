// Where a program address is shown: the source window when one is open, else the
// disassembly window.

#include "mainwindow/MainWindow.h"

void CMainWindow::ShowPCInCodeWindows(U64 pc, bool activate)
{
    for (DEBUG_WINDOW_KINDS kind : {DEBUG_WINDOW_SOURCE, DEBUG_WINDOW_DISASSEMBLY}) {
        if (CWindow *window = GetDebugWindow(kind)) {
            window->Update(pc, 0);
            if (activate)
                window->SetActive(true);
            return;
        }
    }
}
