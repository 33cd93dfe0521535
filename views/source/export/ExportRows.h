#pragma once

// The cells that the disassembly table and the instruction-trace table share for one
// instruction or data item: address, encoding, length, type, opcode, operands, label and
// source line, each made a safe CSV cell. The label and the source line are written only when
// they change from the previous row, which the caller's state carries. GUI thread only.

#include "foundation/Types.h"

#include <QString>

struct EXPORT_ROW_STATE
{
    U64 Label = 0; // symbol handle written last
    I32 FileNo = 0;
    I32 Line = 0;
};

// The length of the row at `address`: the data item's size in data, else the instruction's.
U32 ExportRow_GetLength(U64 address);
// The eight cells from Address to Source, joined by ",", without the line end. `firstOfBlock`:
// the label is the enclosing function (else the symbol starting there) rather than only a
// symbol that starts at the address.
QString ExportRow_Cells(U64 address, U32 length, bool firstOfBlock, EXPORT_ROW_STATE *state);
