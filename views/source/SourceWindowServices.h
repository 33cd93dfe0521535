#pragma once

// What the source window needs of the breakpoint window, the call stack and the data-breakpoint
// records, which sit above this folder: the breakpoint and tracepoint marks of a line or an
// address, the selected stack frame (for the frame arrow) and the data address of a symbol (for
// break on change). app/main.cpp registers them at start-up; until it does, there are no
// breakpoints, no tracepoints, only the innermost frame and no symbol has a data address.
// GUI thread only.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>

// One tracepoint as the side bar marks it.
struct SRC_TRACEPOINT_MARK
{
    U64 Address = ~U64(0);
    CSrcLoc SrcLoc;    // the source line it was given by; invalid when given by address
    int State = 0;     // BP_STATES
    int Operation = 0; // TP_OPERATIONS
};

// One call site of the call stack: where an outer frame called the next inner one.
struct SRC_CALL_SITE
{
    U64 Address = ~U64(0); // the call instruction
    CSrcLoc SrcLoc;        // the line the frame shows (invalid when it has none)
};

// The selected frame of the call stack.
struct SRC_SELECTED_FRAME
{
    int Position = 0; // 0: the innermost frame (or no stack)
    CSrcLoc SrcLoc;   // the line the frame shows
    U64 PC = ~U64(0); // all ones when the frame's PC is not known
};

struct SOURCE_WINDOW_SERVICES
{
    // The state (BP_STATES) of the source breakpoint of a line; BP_STATE_OFF when none.
    int (*GetBPStateAtSrcLoc)(const CSrcLoc &loc) = nullptr;
    // The state of the code breakpoint at an address, BP_STATE_OFF when none; *derived tells
    // whether it was derived from a source breakpoint.
    int (*GetBPStateAtAddr)(U64 address, bool *derived) = nullptr;
    // The state of an address breakpoint, not derived from a source breakpoint, that lies in
    // the line; BP_STATE_OFF when none.
    int (*GetAddrBPStateInLine)(const CSrcLoc &loc) = nullptr;
    // Every tracepoint, in the breakpoint window's order.
    QList<SRC_TRACEPOINT_MARK> (*GetTracepoints)() = nullptr;
    // The selected frame of the call stack.
    SRC_SELECTED_FRAME (*GetSelectedFrame)() = nullptr;
    // The call sites of every frame but the innermost, innermost first.
    QList<SRC_CALL_SITE> (*GetCallSites)() = nullptr;
    // The data address and access width (WP_ACCESS_WIDTHS) a data breakpoint on the symbol
    // text would watch; false when the text gives no data address (a function, a register, an
    // unknown name).
    bool (*ResolveDataSymbol)(const QString &symbol, U64 *address, int *accessWidth) = nullptr;
    // Lines were inserted (delta > 0) or removed (delta < 0) at edit's line of a document: its
    // source breakpoints at or below that line follow their lines.
    void (*MoveSourceBreakpoints)(const CSrcLoc &edit, int delta) = nullptr;
};

void SourceWindow_SetServices(const SOURCE_WINDOW_SERVICES &services);
const SOURCE_WINDOW_SERVICES &SourceWindow_GetServices();

// Where the source window hands the code ranges of the document it shows, under a key of its own,
// so that the code profile reads instruction statistics for them (the coverage marks and counts
// of its side bar); an empty list withdraws the window's entry. The code profile, which sits
// above this folder, registers it at start-up; until then the ranges go nowhere.
typedef void (*SRC_DOC_RANGES_SINK)(U32 windowKey, const QAddrRanges &ranges);
void SourceWindow_SetDocRangesSink(SRC_DOC_RANGES_SINK sink);
SRC_DOC_RANGES_SINK SourceWindow_GetDocRangesSink();
