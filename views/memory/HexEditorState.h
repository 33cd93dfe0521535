#pragma once

// The hex editor's data: the bytes of the shown page with a state per byte, and the queue of
// typed bytes waiting to be written. Plain records and functions, no widgets.

#include "foundation/Types.h"

#include <QByteArray>
#include <QList>

// The displayed bytes: BaseAddr is the first byte of the first line; Data and States hold Size
// bytes each (a HEX_BYTE_STATE per byte).
struct HEX_VIEW_BUFFER
{
    U64 BaseAddr = 0;
    U64 Size = 0;
    QByteArray Data;
    QByteArray States;
};

// Bytes typed or confirmed but not yet written.
struct HEX_EDIT_BLOCK
{
    U64 Address = 0;
    QByteArray Data;
};

// Data 0 and every state absent, keeping Size and BaseAddr.
void HexView_Reset(HEX_VIEW_BUFFER &view);
// Size = n, then as HexView_Reset.
void HexView_Resize(HEX_VIEW_BUFFER &view, U64 n);
// Moves the base by n bytes (positive: towards higher addresses, never past maxAddress, never
// below 0) and keeps the bytes still in view; the bytes that come into view are absent.
void HexView_Shift(HEX_VIEW_BUFFER &view, I64 n, U64 maxAddress);
// The last address held: min(maxAddress, BaseAddr + Size - 1); BaseAddr when Size is 0.
U64 HexView_HeldEnd(const HEX_VIEW_BUFFER &view, U64 maxAddress);
// Copies len bytes from address on into data and states (absent where not held). True when
// every byte was held.
bool HexView_Fetch(const HEX_VIEW_BUFFER &view, U64 address, int len, U64 maxAddress, U8 *data, U8 *states);
// The value of an item of size 1, 2, 4 or 8 in the given byte order; ok false when any of its
// bytes is not held.
U64 HexView_ReadItem(const HEX_VIEW_BUFFER &view, U64 address, int size, bool bigEndian, U64 maxAddress,
                     bool *ok);

// True when all size bytes from address on are held and were read without failure.
bool HexView_IsValid(const HEX_VIEW_BUFFER &view, U64 address, int size);

// Sorts the blocks by address (stable) and joins overlapping and touching ones into runs; where
// blocks overlap the byte added last wins, as the view shows it.
QList<HEX_EDIT_BLOCK> HexEdits_Merge(const QList<HEX_EDIT_BLOCK> &blocks);
