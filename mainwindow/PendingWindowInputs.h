#pragma once

#include "foundation/Types.h"

#include <QString>

// What the main window reads of windows and plug-in hosts that do not offer it yet, answered
// in this one place. Each answer is what the owner would say in its simplest state (a source
// window without documents, no OS plug-in loaded); when the owner is built, its answer
// replaces the body here and the callers stay as they are. GUI thread only.

// The source documents as the action states and the Save entries need them.
struct PENDING_SOURCE_DOCUMENTS
{
    bool HasDocument = false;      // at least one document is open
    bool ActiveHasChanges = false; // the active document has unsaved changes
    bool AnyHasChanges = false;    // some open document has unsaved changes
    QString ActiveFileName;        // the active document's file name without folders; empty: none
    QString ActivePath;            // the active document's path; empty: none, or a document never saved
    bool PCLocationKnown = false;  // the source window knows the PC's source location
};
PENDING_SOURCE_DOCUMENTS MainWindow_GetSourceDocuments();

// Whether the source window's table of code addresses (the addresses it shows a row for: the
// instruction rows of its expanded lines) holds `address`; false without a source window.
bool MainWindow_IsInSourceAddressTable(U64 address);

// Whether RTOS awareness is loaded: a native library or an OS script.
bool MainWindow_IsOSPluginLoaded();
