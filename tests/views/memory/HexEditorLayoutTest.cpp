// Line geometry: every digit and text cell maps back to its byte, lines hold the bytes the
// width allows, and a line's text is exactly what the layout rules write.

#include "views/memory/HexEditorLayout.h"
#include "views/memory/HexEditorHost.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct BYTES_PER_LINE_CASE
{
    int Columns;
    int AddrBytes;
    int ItemSize;
    U32 Expected;
};

// Worked by hand: (columns - 2A - 3) / (1/group + 1/item + 3), then the largest power of two.
TEST(HexLayoutTest, BytesPerLineFollowsTheWidth)
{
    const BYTES_PER_LINE_CASE cases[] = {
        {90, 4, 1, 16},  // 79 / 4.125 = 19.2
        {24, 4, 1, 0},   // too narrow to show anything
        {25, 4, 1, 2},   // 14 / 4.125 = 3.4
        {72, 1, 1, 16},  // 67 / 4.125 = 16.2
        {71, 1, 1, 16},  // 66 / 4.125 = 16 exactly
        {70, 1, 1, 8},   // 65 / 4.125 = 15.8
        {140, 2, 2, 32}, // 133 / 3.625 = 36.7
        {200, 8, 8, 32}, // 181 / 3.1875 = 56.8 (groups of 16 with 8-byte items)
        {30, 8, 1, 2},   // 11 / 4.125 = 2.7
        {28, 8, 1, 2},   // 9 / 4.125 = 2.2
        {27, 8, 1, 1},   // 8 / 4.125 = 1.9: below 2 gives 1
    };
    for (const BYTES_PER_LINE_CASE &c : cases) {
        const int group = c.ItemSize == 8 ? HEX_GROUP_BYTES_WIDE : HEX_GROUP_BYTES;
        const U32 bpl = HexLayout_BytesPerLine(c.Columns, c.AddrBytes, c.ItemSize, group);
        EXPECT_EQ(bpl, c.Expected) << c.Columns << " columns, A=" << c.AddrBytes << ", item " << c.ItemSize;
    }
}

// The text of a line fits the width that chose its bytes per line.
TEST(HexLayoutTest, LineFitsItsWidth)
{
    for (int addrBytes : {1, 2, 4, 8}) {
        for (int itemSize : {1, 2, 4, 8}) {
            for (int columns = 25; columns <= 400; columns += 7) {
                HEX_LAYOUT layout;
                layout.AddrBytes = addrBytes;
                layout.ItemSize = itemSize;
                layout.GroupBytes = itemSize == 8 ? HEX_GROUP_BYTES_WIDE : HEX_GROUP_BYTES;
                layout.MaxAddress = HexLayout_MaxAddressOf(addrBytes);
                layout.BytesPerLine = HexLayout_BytesPerLine(columns, addrBytes, itemSize, layout.GroupBytes);
                if (layout.BytesPerLine < U32(itemSize))
                    continue; // fewer bytes than one item: nothing to lay out
                QByteArray data(qsizetype(layout.BytesPerLine), 'A');
                QByteArray states(qsizetype(layout.BytesPerLine), static_cast<char>(HEX_BYTE_VALID));
                const QString line =
                    HexLayout_BuildLine(layout, 0, reinterpret_cast<const U8 *>(data.constData()),
                                        reinterpret_cast<const U8 *>(states.constData()), nullptr, nullptr);
                EXPECT_LE(line.size() - 1, columns) << "A=" << addrBytes << " item " << itemSize;
                EXPECT_EQ(HexLayout_TextStart(layout) + int(layout.BytesPerLine), line.size() - 1);
            }
        }
    }
}

struct LAYOUT_CASE
{
    int AddrBytes;
    int ItemSize;
    bool BigEndian;
    int Columns;
};

QChar HexDigit(int value)
{
    return QLatin1Char("0123456789ABCDEF"[value & 0xF]);
}

// For every byte and nibble of two lines: the column of the address maps back to the address
// and nibble, the digit drawn there is that nibble of that byte, and the text cell shows the
// byte's character.
TEST(HexLayoutTest, ColumnsMapBackToAddressAndNibble)
{
    std::vector<LAYOUT_CASE> cases;
    for (int addrBytes : {1, 2, 4, 8})
        for (int itemSize : {1, 2, 4, 8})
            for (bool bigEndian : {false, true})
                for (int columns : {40, 90, 200})
                    cases.push_back({addrBytes, itemSize, bigEndian, columns});
    for (const LAYOUT_CASE &c : cases) {
        HEX_LAYOUT layout;
        layout.AddrBytes = c.AddrBytes;
        layout.ItemSize = c.ItemSize;
        layout.BigEndian = c.BigEndian;
        layout.GroupBytes = c.ItemSize == 8 ? HEX_GROUP_BYTES_WIDE : HEX_GROUP_BYTES;
        layout.MaxAddress = HexLayout_MaxAddressOf(c.AddrBytes);
        layout.BytesPerLine = HexLayout_BytesPerLine(c.Columns, c.AddrBytes, c.ItemSize, layout.GroupBytes);
        layout.BaseAddr = 0x40;
        const U32 bpl = layout.BytesPerLine;
        if (bpl < U32(c.ItemSize))
            continue;
        const std::string where = "A=" + std::to_string(c.AddrBytes) + " item " + std::to_string(c.ItemSize) +
                                  (c.BigEndian ? " BE" : " LE") + " columns " + std::to_string(c.Columns);
        for (int row = 0; row < 2; ++row) {
            const U64 lineAddress = layout.BaseAddr + U64(row) * bpl;
            // Distinct printable bytes: 'A' + offset (mod 26) with the offset in the high digit.
            QByteArray data(qsizetype(bpl), 0);
            for (U32 i = 0; i < bpl; ++i)
                data[i] = char('A' + (i + U32(row)) % 26);
            QByteArray states(qsizetype(bpl), static_cast<char>(HEX_BYTE_VALID));
            const QString line =
                HexLayout_BuildLine(layout, lineAddress, reinterpret_cast<const U8 *>(data.constData()),
                                    reinterpret_cast<const U8 *>(states.constData()), nullptr, nullptr);
            for (U32 offset = 0; offset < bpl; ++offset) {
                const U64 address = lineAddress + offset;
                const U8 byte = U8(data[offset]);
                for (int nibble = 0; nibble < 2; ++nibble) {
                    const int column = HexLayout_HexColumnOf(layout, address, nibble);
                    ASSERT_EQ(HexLayout_AddressAt(layout, row, column), address)
                        << where << " offset " << offset;
                    ASSERT_EQ(HexLayout_NibbleAt(layout, column), nibble) << where << " offset " << offset;
                    ASSERT_LT(column, line.size()) << where;
                    ASSERT_EQ(line.at(column), HexDigit(nibble == 0 ? byte >> 4 : byte))
                        << where << " offset " << offset;
                }
                const int textColumn = HexLayout_TextColumnOf(layout, address);
                ASSERT_EQ(HexLayout_AddressAt(layout, row, textColumn), address) << where;
                ASSERT_EQ(line.at(textColumn), QLatin1Char(char(byte))) << where;
                ASSERT_EQ(HexLayout_RowOf(layout, address), row) << where;
            }
        }
    }
}

// Written from the layout rules: 2 address digits, two blanks, eight items each with a blank,
// one group blank, eight more items each with a blank, one blank, sixteen text cells (all
// control characters, so dots) and a line feed.
TEST(HexLayoutTest, GoldenLineAtF0)
{
    HEX_LAYOUT layout;
    layout.AddrBytes = 1;
    layout.MaxAddress = 0xFF;
    layout.BytesPerLine = 16;
    layout.BaseAddr = 0xF0;
    U8 data[16];
    U8 states[16];
    for (int i = 0; i < 16; ++i) {
        data[i] = U8(i);
        states[i] = HEX_BYTE_VALID;
    }
    EXPECT_EQ(HexLayout_BuildLine(layout, 0xF0, data, states, nullptr, nullptr),
              QStringLiteral("F0  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................\n"));
}

// Absent items show dots, unreadable ones dashes, little-endian items their highest byte first,
// and a line passing the top of the space only placeholders.
TEST(HexLayoutTest, ItemTextsAndPlaceholders)
{
    HEX_LAYOUT layout;
    layout.AddrBytes = 4;
    layout.ItemSize = 4;
    layout.BytesPerLine = 8;
    const U8 data[8] = {0x78, 0x56, 0x34, 0x12, 0x41, 0x42, 0x43, 0x44};
    const U8 states[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(HexLayout_BuildLine(layout, 0x1000, data, states, nullptr, nullptr),
              QStringLiteral("00001000  12345678 44434241  xV4.ABCD\n"));
    layout.BigEndian = true;
    EXPECT_EQ(HexLayout_BuildLine(layout, 0x1000, data, states, nullptr, nullptr),
              QStringLiteral("00001000  78563412 41424344  xV4.ABCD\n"));

    layout.ItemSize = 2;
    layout.BigEndian = false;
    const U8 mixed[8] = {3, 3, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(HexLayout_BuildLine(layout, 0x1000, data, mixed, nullptr, nullptr),
              QStringLiteral("00001000  .... ---- 4241 4443  ....ABCD\n"));

    layout.ItemSize = 1;
    EXPECT_EQ(HexLayout_BuildLine(layout, 0xFFFFFFFC, data, states, nullptr, nullptr),
              QStringLiteral("FFFFFFFC  .. .. .. .. .. .. .. ..  ........\n"));
}

// Marks of ages 1 to 3 give spans with the youngest age of an item's bytes; older marks none.
TEST(HexLayoutTest, ChangeMarkSpans)
{
    HEX_LAYOUT layout;
    layout.AddrBytes = 4;
    layout.ItemSize = 2;
    layout.BytesPerLine = 8;
    const U8 data[8] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
    const U8 states[8] = {};
    QList<HEX_LINE_SPAN> spans;
    const auto ageOf = [](U64 address) {
        switch (address) {
        case 0x101:
            return 3;
        case 0x100:
            return 2;
        case 0x104:
            return 4;
        default:
            return 0;
        }
    };
    const QString line = HexLayout_BuildLine(layout, 0x100, data, states, ageOf, &spans);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(line.mid(spans[0].Column, spans[0].Length), QStringLiteral("4241"));
    EXPECT_EQ(spans[0].Age, 2);
    EXPECT_EQ(line.mid(spans[1].Column, spans[1].Length), QStringLiteral("A"));
    EXPECT_EQ(spans[1].Age, 2);
    EXPECT_EQ(line.mid(spans[2].Column, spans[2].Length), QStringLiteral("B"));
    EXPECT_EQ(spans[2].Age, 3);
}

} // namespace
