#include "mainwindow/PendingWindowInputs.h"

#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "views/source/SourceWindow.h"

PENDING_SOURCE_DOCUMENTS MainWindow_GetSourceDocuments()
{
    PENDING_SOURCE_DOCUMENTS documents;
    const CSourceWindow *window = CSourceWindow::FindInstance();
    if (!window)
        return documents; // before the source window exists: no document is open
    documents.HasDocument = window->GetFileCount() > 0;
    documents.AnyHasChanges = window->HasDocumentWithUnsavedChanges();
    const U32 active = window->GetActiveFileNo();
    if (documents.HasDocument && active != CSourceWindow::NO_FILE) {
        const CSrcFile file = window->GetActiveFile();
        documents.ActiveHasChanges = window->HasUnsavedChanges(active);
        documents.ActiveFileName = file.Name;
        documents.ActivePath = file.Path;
    }
    documents.PCLocationKnown = window->GetPcLoc().IsValid();
    return documents;
}

bool MainWindow_IsInSourceAddressTable(U64 address)
{
    const CSourceWindow *window = CSourceWindow::FindInstance();
    return window && window->HasInstRowAt(address);
}

bool MainWindow_IsOSPluginLoaded()
{
    // Either form gives the RTOS window its tasks: an OS script counts as much as a library.
    return CJavaScriptManager::GetInstance()->IsLoaded(JS_SCRIPT_OS) || OSPluginHost_IsLoaded();
}
