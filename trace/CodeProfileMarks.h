#pragma once

// How the source and disassembly views ask for coverage marks and execution counts: their
// side bars sit below this layer and read the code profile through the side-bar services,
// which CodeProfileMarks_Register fills from the code-profile statistics (app/main.cpp calls
// it at start-up). GUI thread only.

#include "foundation/Types.h"

class QPainter;
class QRect;

void CodeProfileMarks_Register();
// Draws the coverage mark of the instruction at start (start == end) or of the source line
// whose code starts at start in [start, end) into the rectangle; nothing when there is
// nothing to show.
void CodeProfileMarks_Draw(QPainter *painter, const QRect &rect, U64 start, U64 end);
