#pragma once

// The hex editor's geometry in character cells: how many bytes a line holds, where each
// address digit, item digit and text character stands, which byte lies under a cell, and the
// text of a line. Every position is a column of a fixed-pitch font, so the painter, the caret,
// the mouse and the selection share one arithmetic. Plain functions over HEX_LAYOUT.

#include "foundation/Types.h"

#include <QList>
#include <QString>

#include <functional>

enum : int
{
    HEX_MIN_COLUMNS = 25,      // a narrower view shows nothing
    HEX_MAX_LINE_CHARS = 2000, // longest line text
    HEX_MAX_LINE_SPANS = 256,  // colour spans per line; further marks stay uncoloured
    HEX_GROUP_BYTES = 8,       // an extra blank after every 8 bytes ...
    HEX_GROUP_BYTES_WIDE = 16, // ... or 16 while items are 8 bytes wide
};

// What the geometry depends on.
struct HEX_LAYOUT
{
    int AddrBytes = 4; // address digits are twice this
    int ItemSize = 1;  // 1, 2, 4 or 8 bytes per item
    int GroupBytes = HEX_GROUP_BYTES;
    bool BigEndian = false; // items show their bytes most significant first in either order
    U32 BytesPerLine = 0;
    U64 BaseAddr = 0;
    U64 MaxAddress = 0xFFFFFFFFu;
};

// A coloured run of a line: a changed item or text character with the age of its mark.
struct HEX_LINE_SPAN
{
    int Column = 0;
    int Length = 0;
    int Age = 0; // 1 to 3
};

// The highest address of an address width of 1, 2, 4 or 8 bytes; other widths count as 4.
U64 HexLayout_MaxAddressOf(int addrBytes);
// Bytes per line for a view of that many columns: a power of two, 0 when narrower than
// HEX_MIN_COLUMNS.
U32 HexLayout_BytesPerLine(int columns, int addrBytes, int itemSize, int groupBytes);
// Width of the hex column without its last blank.
int HexLayout_HexWidth(const HEX_LAYOUT &layout);
int HexLayout_HexStart(const HEX_LAYOUT &layout);
int HexLayout_TextStart(const HEX_LAYOUT &layout);
U64 HexLayout_LineStartOf(const HEX_LAYOUT &layout, U64 address);
// Row of the address in the view; -1 when above the view or too far below.
int HexLayout_RowOf(const HEX_LAYOUT &layout, U64 address);
int HexLayout_ByteInItem(const HEX_LAYOUT &layout, U64 address);
int HexLayout_HexColumnOf(const HEX_LAYOUT &layout, U64 address, int nibble);
int HexLayout_TextColumnOf(const HEX_LAYOUT &layout, U64 address);
// The byte under a cell (address, hex or text column).
U64 HexLayout_AddressAt(const HEX_LAYOUT &layout, int row, int column);
// 0 or 1 for a hex digit column: which digit of its byte; 1 for every other column.
int HexLayout_NibbleAt(const HEX_LAYOUT &layout, int column);

// The text of the line at lineAddress from its BytesPerLine fetched bytes and states, ending in
// a line feed; ageOf gives a byte's change-mark age (0 none). Spans receives the coloured runs.
QString HexLayout_BuildLine(const HEX_LAYOUT &layout, U64 lineAddress, const U8 *data, const U8 *states,
                            const std::function<int(U64)> &ageOf, QList<HEX_LINE_SPAN> *spans);
