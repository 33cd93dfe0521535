#pragma once

// How the source and disassembly views ask for coverage marks and execution counts: their
// side bars sit below this layer and read the code profile through the side-bar services,
// which CodeProfileMarks_Register fills from the code-profile statistics (app/main.cpp calls
// it at start-up). The source windows hand the code ranges of the documents they show the same
// way, and they reach the model of the code-profile view. GUI thread only.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

class CCodeProfileDataModel;
class QPainter;
class QRect;

void CodeProfileMarks_Register();
// Draws the coverage mark of the instruction at start (start == end) or of the source line
// whose code starts at start in [start, end) into the rectangle; nothing when there is
// nothing to show.
void CodeProfileMarks_Draw(QPainter *painter, const QRect &rect, U64 start, U64 end);
// The model of the code-profile view (null: none), which takes the ranges the source windows
// show. Ranges handed over while no model is registered, or after the registered model was
// destroyed, are kept and given to the next model.
void CodeProfileMarks_SetModel(CCodeProfileDataModel *model);
// One source window's document ranges (an empty list withdraws its entry).
void CodeProfileMarks_SetDocRanges(U32 docKey, const QAddrRanges &ranges);
