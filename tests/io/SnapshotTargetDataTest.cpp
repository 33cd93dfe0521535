// The debug snapshot's target data items: which stored bytes answer a lookup, and the capture
// that fills the items named without bytes.
#include "io/SnapshotTargetData.h"

#include <gtest/gtest.h>

namespace {

// The items live in one store behind free functions, outside the fixture, so it is emptied before
// each test as well as after: items left by an earlier test could answer a lookup that must fail.
class SnapshotTargetDataTest : public ::testing::Test
{
protected:
    void SetUp() override { Snapshot_ClearTargetData(); }
    void TearDown() override { Snapshot_ClearTargetData(); }
};

// Takes ints so that a value above 0x7F needs no cast at the call; each is cut to one byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// All items are added before any lookup, so every row also shows that the other items don't answer
// it. A row inside a range expects bytes from its offset on: 0x40000004 is 4 into the range at
// 0x40000000, giving 5, 6, 7, 8. Four bytes from 0x40000006 would end at 0x4000000A, beyond the
// end at 0x40000008, and must fail whole. At the top, address plus size wraps: the stored range
// ends at 0, and the last row's at 2.
TEST_F(SnapshotTargetDataTest, LookupsFindTheBytesThatAnswerThem)
{
    Snapshot_AddTargetDataItem({TARGET_DATA_REGISTER, 15, 4}, Bytes({0x10, 0x20, 0x30, 0x40}));
    Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, 0x40000000, 8}, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    Snapshot_AddTargetDataItem({TARGET_DATA_U32, 0x20000000, 4}, Bytes({0x12, 0x34, 0x56, 0x78}));
    // A range whose bytes stop short of its size answers only as far as they reach.
    Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, 0x50000000, 8}, Bytes({9, 9}));
    // The top of the address space.
    Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, ~U64(0) - 3, 4}, Bytes({0xA, 0xB, 0xC, 0xD}));
    const struct CASE
    {
        const char *Name;
        TARGET_DATA_ITEM Wanted;
        bool Found;
        // Compared only when Found is true; rows that must fail leave it empty.
        QByteArray Expected;
    } cases[] = {
        {"the register", {TARGET_DATA_REGISTER, 15, 4}, true, Bytes({0x10, 0x20, 0x30, 0x40})},
        {"another register", {TARGET_DATA_REGISTER, 0, 4}, false, {}},
        {"a register is no address", {TARGET_DATA_MEMORY, 15, 4}, false, {}},
        {"the whole range", {TARGET_DATA_MEMORY, 0x40000000, 8}, true, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"inside the range", {TARGET_DATA_MEMORY, 0x40000004, 4}, true, Bytes({5, 6, 7, 8})},
        {"past the range", {TARGET_DATA_MEMORY, 0x40000006, 4}, false, {}},
        {"before the range", {TARGET_DATA_MEMORY, 0x3FFFFFFF, 2}, false, {}},
        {"the value", {TARGET_DATA_U32, 0x20000000, 4}, true, Bytes({0x12, 0x34, 0x56, 0x78})},
        {"short bytes", {TARGET_DATA_MEMORY, 0x50000000, 4}, false, {}},
        {"short bytes, the part there", {TARGET_DATA_MEMORY, 0x50000000, 2}, true, Bytes({9, 9})},
        {"at the top", {TARGET_DATA_MEMORY, ~U64(0) - 1, 2}, true, Bytes({0xC, 0xD})},
        {"over the top", {TARGET_DATA_MEMORY, ~U64(0) - 1, 4}, false, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The marker text shows that a failed lookup leaves the caller's buffer as it was.
        QByteArray bytes("unchanged");
        EXPECT_EQ(Snapshot_FindTargetData(c.Wanted, &bytes), c.Found);
        EXPECT_EQ(bytes, c.Found ? c.Expected : QByteArray("unchanged"));
    }
}

TEST_F(SnapshotTargetDataTest, TheCaptureFillsOnlyItemsWithoutBytes)
{
    Snapshot_AddTargetDataItem({TARGET_DATA_REGISTER, 0, 4}, {});
    Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, 0x1000, 3}, {});
    Snapshot_AddTargetDataItem({TARGET_DATA_U32, 0x2000, 4}, Bytes({1, 2, 3, 4}));
    Snapshot_AddTargetDataItem({TARGET_DATA_REGISTER, 99, 4}, {});
    SNAPSHOT_TARGET_READER reader;
    // The fill byte depends on the index, so register 0 with size 4 gives four bytes of 0x11.
    reader.ReadRegister = [](U64 index, U64 size, QByteArray *bytes) {
        if (index == 99)
            return false;
        *bytes = QByteArray(int(size), char(0x11 + index));
        return true;
    };
    // Memory at 0x1000 reads as 0x10 bytes. The item at 0x2000 would read as 0x20, so a capture
    // that overwrote its given bytes would show in the check below.
    reader.ReadMemory = [](U64 address, U64 size, QByteArray *bytes) {
        *bytes = QByteArray(int(size), char(address >> 8));
        return true;
    };
    // The register the target could not read stays without bytes.
    EXPECT_EQ(Snapshot_CaptureTargetData(reader), 1);
    QByteArray bytes;
    ASSERT_TRUE(Snapshot_FindTargetData({TARGET_DATA_REGISTER, 0, 4}, &bytes));
    EXPECT_EQ(bytes, QByteArray(4, char(0x11)));
    ASSERT_TRUE(Snapshot_FindTargetData({TARGET_DATA_MEMORY, 0x1000, 3}, &bytes));
    EXPECT_EQ(bytes, QByteArray(3, char(0x10)));
    // Bytes given stand in for the target's.
    ASSERT_TRUE(Snapshot_FindTargetData({TARGET_DATA_U32, 0x2000, 4}, &bytes));
    EXPECT_EQ(bytes, Bytes({1, 2, 3, 4}));
    EXPECT_FALSE(Snapshot_FindTargetData({TARGET_DATA_REGISTER, 99, 4}, &bytes));
}

} // namespace
