#include "mainwindow/PendingWindowInputs.h"

PENDING_SOURCE_DOCUMENTS MainWindow_GetSourceDocuments()
{
    // The source window does not offer its documents yet: none is open.
    return PENDING_SOURCE_DOCUMENTS();
}

bool MainWindow_IsInSourceAddressTable(U64 address)
{
    // No document shows code yet, so no address is in the table.
    (void)address;
    return false;
}

bool MainWindow_IsOSPluginLoaded()
{
    // No OS-awareness plug-in host exists yet.
    return false;
}
