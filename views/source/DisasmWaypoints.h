#pragma once

// The disassembly window's navigation history behind Go Back and Go Forward: a list of places
// (top row's address and cursor address) with a position that equals the entry count while the
// user is not moving through it. Process-wide; emptied when another program file opens.
// GUI thread only.

#include "foundation/Types.h"

#include <vector>

struct DASM_WAYPOINT
{
    U64 TopAddr;    // address of the top row when taken; all ones outside the lines
    U64 CursorAddr; // the cursor row's address, or the PC without a cursor
    bool operator==(const DASM_WAYPOINT &other) const
    {
        return TopAddr == other.TopAddr && CursorAddr == other.CursorAddr;
    }
};

// Records a place. Inside the history (after Go Back) the forward part is dropped and the place
// itself is not stored; at its end a place equal to the last entry is not stored either. True
// when the place was appended.
bool DasmWaypoints_Push(const DASM_WAYPOINT &place);
// One step back. At the end of the history `current` is pushed first (unless the last entry
// equals it) and the step goes back from the last entry. False when there is nothing before;
// else *shown is the entry to show.
bool DasmWaypoints_Back(const DASM_WAYPOINT &current, DASM_WAYPOINT *shown);
// One step forward; false at the end.
bool DasmWaypoints_Forward(DASM_WAYPOINT *shown);
bool DasmWaypoints_CanGoBack();
bool DasmWaypoints_CanGoForward();
int DasmWaypoints_GetCount();
int DasmWaypoints_GetPos();
const std::vector<DASM_WAYPOINT> &DasmWaypoints_GetAll();
void DasmWaypoints_Clear();
