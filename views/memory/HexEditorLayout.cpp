/*
 * Maps byte addresses to character cells and back, and builds the text of a row from its fetched
 * bytes. The layout passed in carries the whole geometry; nothing is kept between calls. A row
 * holds the address digits, two blanks, the hex items each followed by a blank, one blank more,
 * and the text characters. The functions from address to column and HexLayout_BuildLine must agree
 * on this cell for cell, because HexLayout_AddressAt and HexLayout_NibbleAt undo the same
 * arithmetic through SplitHexOffset.
 */
#include "views/memory/HexEditorLayout.h"

#include "views/memory/HexEditorHost.h"

#include <algorithm>

U64 HexLayout_MaxAddressOf(int addrBytes)
{
    switch (addrBytes) {
    case 1:
        return 0xFFu;
    case 2:
        return 0xFFFFu;
    case 8:
        return ~U64(0);
    default:
        return 0xFFFFFFFFu;
    }
}

// Divides the columns left after the address by the average cost of a byte, then rounds down to a
// power of two. With 80 columns, 4 address bytes, single-byte items and groups of 8, that is 69 /
// 4.125 = 16.7, so 16.
U32 HexLayout_BytesPerLine(int columns, int addrBytes, int itemSize, int groupBytes)
{
    if (columns < HEX_MIN_COLUMNS || itemSize <= 0 || groupBytes <= 0)
        return 0;
    // Every byte costs two digits and a text character, every item a blank, every group one
    // more blank; the address and the blanks after it take 2A + 3 columns.
    const float fit =
        float(columns - 2 * addrBytes - 3) / (1.0f / float(groupBytes) + 1.0f / float(itemSize) + 3.0f);
    if (fit < 2.0f)
        return 1;
    if (fit >= 65536.0f)
        return U32(fit);
    U32 result = 1;
    for (int i = 0; i <= 15; ++i) {
        if (float(1u << i) <= fit)
            result = 1u << i;
    }
    return result;
}

int HexLayout_HexWidth(const HEX_LAYOUT &layout)
{
    if (layout.ItemSize <= 0)
        return 0;
    const int bpl = int(layout.BytesPerLine);
    const int items = bpl / layout.ItemSize;
    if (items == 0)
        return 0;
    const int groups = layout.GroupBytes > 0 ? bpl / layout.GroupBytes : 0;
    // Extra blanks stand between groups only, and the final -1 drops the last item's blank: 16
    // single bytes in groups of 8 take 16 + 32 + 1 - 1 = 48 cells.
    return items + 2 * bpl + std::max(groups - 1, 0) - 1;
}

int HexLayout_HexStart(const HEX_LAYOUT &layout)
{
    return 2 * layout.AddrBytes + 2;
}

int HexLayout_TextStart(const HEX_LAYOUT &layout)
{
    return 2 * layout.AddrBytes + HexLayout_HexWidth(layout) + 4;
}

U64 HexLayout_LineStartOf(const HEX_LAYOUT &layout, U64 address)
{
    const U64 bpl = layout.BytesPerLine;
    if (bpl == 0)
        return address;
    // Lines are counted from the base address, which need not be a multiple of the line length.
    // With base 0x1004 and 16 bytes per line the phase is 4, so 0x1017 belongs to the line at
    // 0x1014.
    const U64 phase = layout.BaseAddr % bpl;
    if (address < phase)
        return address;
    return address - ((address - phase) % bpl);
}

int HexLayout_RowOf(const HEX_LAYOUT &layout, U64 address)
{
    if (layout.BytesPerLine == 0 || address < layout.BaseAddr)
        return -1;
    const U64 row = (address - layout.BaseAddr) / layout.BytesPerLine;
    return row > U64(0x7FFFFFFF) ? -1 : int(row);
}

int HexLayout_ByteInItem(const HEX_LAYOUT &layout, U64 address)
{
    if (layout.ItemSize <= 0)
        return 0;
    const int inItem = int((address - HexLayout_LineStartOf(layout, address)) % U64(layout.ItemSize));
    // The place of the byte's digit pair in its item, counted from the left: in a 4-byte
    // little-endian item the byte at offset 1 stands at place 2.
    return layout.BigEndian ? inItem : layout.ItemSize - 1 - inItem;
}

int HexLayout_HexColumnOf(const HEX_LAYOUT &layout, U64 address, int nibble)
{
    if (layout.ItemSize <= 0)
        return 0;
    // d is the offset in the line, h the item, g the place in the item and m the group blanks
    // before it. Offset 9 of single bytes in groups of 8, after 4 address bytes, gives 2 * 13 + 2
    // + 9 + 1 = 38.
    const U64 d = address - HexLayout_LineStartOf(layout, address);
    const U64 h = d / U64(layout.ItemSize);
    const U64 g = U64(HexLayout_ByteInItem(layout, address));
    const U64 m = layout.GroupBytes > 0 ? d / U64(layout.GroupBytes) : 0;
    return int(2 * (U64(layout.AddrBytes) + h * U64(layout.ItemSize) + g) + 2 + h + m + U64(nibble));
}

int HexLayout_TextColumnOf(const HEX_LAYOUT &layout, U64 address)
{
    return HexLayout_TextStart(layout) + int(address - HexLayout_LineStartOf(layout, address));
}

namespace {

// The digit index inside its item (after removing group blanks) and the item index of a hex
// column offset; the digit index equals 2 * ItemSize on an item's blank.
void SplitHexOffset(const HEX_LAYOUT &layout, int offset, int *item, int *digit)
{
    const int itemCells = 2 * layout.ItemSize + 1;
    // Each full group before the offset has added one blank, taken out before dividing by the item
    // width. For single bytes in groups of 8 a group is 25 cells, so offset 28 becomes 27: item 9,
    // digit 0.
    const int groupCells = layout.ItemSize > 0 ? (layout.GroupBytes / layout.ItemSize) * itemCells + 1 : 0;
    if (groupCells > 0)
        offset -= offset / groupCells;
    *item = offset / itemCells;
    *digit = offset % itemCells;
}

} // namespace

U64 HexLayout_AddressAt(const HEX_LAYOUT &layout, int row, int column)
{
    const int A = layout.AddrBytes;
    I64 item = 0;
    int digit = 0;
    I64 textOffset = -1;
    if (column >= 2 * A + 2) {
        int itemIndex = 0;
        SplitHexOffset(layout, column - 2 * A - 2, &itemIndex, &digit);
        item = itemIndex;
        textOffset = column - 2 * A - HexLayout_HexWidth(layout) - 4;
    }
    if (!layout.BigEndian)
        digit = 2 * layout.ItemSize - digit - 1; // items show their highest byte first
    I64 offset;
    const I64 hexOffset = I64(digit / 2) + item * layout.ItemSize;
    // A hex offset past the end of the line means the cell lies right of the items, so the text
    // offset counts instead.
    if (digit >= 0 && hexOffset < I64(layout.BytesPerLine))
        offset = hexOffset;
    else
        offset = textOffset;
    offset += I64(row) * I64(layout.BytesPerLine);
    if (offset < 0) {
        const U64 back = U64(-offset);
        return back > layout.BaseAddr ? 0 : layout.BaseAddr - back;
    }
    const U64 result = layout.BaseAddr + U64(offset);
    // The first test catches a sum that wrapped past 64 bits, the second an address above the
    // layout's limit.
    if (result < layout.BaseAddr || result > layout.MaxAddress)
        return layout.MaxAddress;
    return result;
}

int HexLayout_NibbleAt(const HEX_LAYOUT &layout, int column)
{
    const int A = layout.AddrBytes;
    if (column < 2 * A + 2 || column >= 2 * A + HexLayout_HexWidth(layout) + 4)
        return 1;
    int item = 0;
    int digit = 0;
    SplitHexOffset(layout, column - 2 * A - 2, &item, &digit);
    if (digit >= 2 * layout.ItemSize)
        return 1;
    return digit % 2;
}

namespace {

bool IsShownAsDot(U8 byte)
{
    return byte <= 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0xA0) || byte == 0xAD;
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

} // namespace

// Needs BytesPerLine readable bytes in data even for a line of placeholders, since the text loop
// reads each byte before using its state. ageOf may be empty and spans null.
QString HexLayout_BuildLine(const HEX_LAYOUT &layout, U64 lineAddress, const U8 *data, const U8 *states,
                            const std::function<int(U64)> &ageOf, QList<HEX_LINE_SPAN> *spans)
{
    QString line;
    if (spans)
        spans->clear();
    const int bpl = int(layout.BytesPerLine);
    const int itemSize = layout.ItemSize;
    if (bpl <= 0 || itemSize <= 0)
        return line;
    line.reserve(HexLayout_TextStart(layout) + bpl + 1);
    // A line that would pass the top of the address space shows only placeholders.
    const bool noData = layout.MaxAddress - U64(bpl) + 1 < lineAddress;

    const int addrDigits = 2 * layout.AddrBytes;
    for (int i = addrDigits - 1; i >= 0; --i)
        line += QLatin1Char(HEX_DIGITS[(lineAddress >> (4 * i)) & 0xF]);
    line += QLatin1String("  ");

    const int items = bpl / itemSize;
    auto addSpan = [&](int column, int length, int age) {
        if (spans && age >= 1 && age <= 3 && spans->size() < HEX_MAX_LINE_SPANS)
            spans->append(HEX_LINE_SPAN{column, length, age});
    };
    for (int i = 0; i < items; ++i) {
        const int first = i * itemSize;
        // The state at the item's lowest address decides for the whole item, while the text column
        // below judges each byte by itself.
        const U8 state = noData ? U8(HEX_BYTE_ABSENT) : states[first];
        if (state == HEX_BYTE_ABSENT || state == HEX_BYTE_READ_FAILED) {
            line += QString(2 * itemSize, QLatin1Char(state == HEX_BYTE_ABSENT ? '.' : '-'));
        } else {
            const int column = int(line.size());
            int youngest = 0;
            for (int b = 0; b < itemSize; ++b) {
                // Little-endian items are read from their highest address down: bytes 78 56 34 12
                // show as 12345678.
                const int byteIndex = layout.BigEndian ? first + b : first + itemSize - 1 - b;
                const U8 value = data[byteIndex];
                line += QLatin1Char(HEX_DIGITS[value >> 4]);
                line += QLatin1Char(HEX_DIGITS[value & 0xF]);
                const int age = ageOf ? ageOf(lineAddress + U64(byteIndex)) : 0;
                if (age >= 1 && age <= 3 && (youngest == 0 || age < youngest))
                    youngest = age;
            }
            addSpan(column, 2 * itemSize, youngest);
        }
        line += QLatin1Char(' ');
        if (layout.GroupBytes > 0 && i != items - 1 && ((i + 1) * itemSize) % layout.GroupBytes == 0)
            line += QLatin1Char(' ');
    }
    line += QLatin1Char(' ');

    for (int b = 0; b < bpl; ++b) {
        const bool valid = !noData && states[b] == HEX_BYTE_VALID;
        const U8 value = data[b];
        const int column = int(line.size());
        line += valid && !IsShownAsDot(value) ? QChar(char16_t(value)) : QChar(u'.');
        if (valid && ageOf)
            addSpan(column, 1, ageOf(lineAddress + U64(b)));
    }
    // A line too close to HEX_MAX_LINE_CHARS goes without its line feed, so a caller must test
    // before removing it.
    if (line.size() + 3 <= HEX_MAX_LINE_CHARS)
        line += QLatin1Char('\n');
    return line;
}
