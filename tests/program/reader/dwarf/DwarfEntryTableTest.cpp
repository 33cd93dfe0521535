// The entry table: records found again by position across many record blocks
// (their addresses must not move: callers keep pointers to them), positions
// without an entry and outside the offset space have none, side records made
// only when asked and found again, tables of two debug states do not see each
// other, and freeing hands every side record over once.

#include "program/reader/dwarf/DwarfEntryTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

U64 g_released = 0;

void CountRelease(ELF_DIE_EXTRA *extra)
{
    ++g_released;
    extra->SpecTarget = 0;
}

} // namespace

TEST(DwarfEntryTableTest, RecordsStayPutAndOnlyRealPositionsHaveOne)
{
    ELF_DEBUG_STATE first{};
    first.OffsetSpace = 100000;
    ELF_DEBUG_STATE second{};
    second.OffsetSpace = 50;

    EXPECT_EQ(ElfEntryTable_Find(&first, 3), nullptr) << "looking must not create a table or a record";
    EXPECT_EQ(ElfEntryTable_Find(nullptr, 3, true), nullptr);

    // More records than one block holds, so that the blocks grow while pointers are kept.
    std::vector<std::pair<U64, ELF_ENTRY_RECORD *>> made;
    for (U64 position = 0; position < first.OffsetSpace; position += 3) {
        ELF_ENTRY_RECORD *record = ElfEntryTable_Find(&first, position, true);
        ASSERT_NE(record, nullptr) << position;
        EXPECT_EQ(record->Info.Tag, 0);
        EXPECT_EQ(ElfEntryTable_Extra(&first, record), nullptr) << "looking must not create a side record";
        record->Info.Parent = U32(position + 7);
        // Every fifth record gets a side record, made in position order.
        if (position % 15 == 0) {
            ELF_DIE_EXTRA *extra = ElfEntryTable_Extra(&first, record, true);
            ASSERT_NE(extra, nullptr) << position;
            EXPECT_EQ(extra->Die, nullptr);
            extra->SpecTarget = position + 11;
        }
        made.emplace_back(position, record);
    }
    ASSERT_EQ(ElfEntryTable_Count(&first), made.size());
    U64 extras = 0;
    for (const auto &[position, record] : made) {
        ASSERT_EQ(ElfEntryTable_Find(&first, position), record) << position;
        ASSERT_EQ(ElfEntryTable_Find(&first, position, true), record)
            << "a second create finds the same record";
        ASSERT_EQ(record->Info.Parent, position + 7);
        const ELF_DIE_EXTRA *extra = ElfEntryTable_Extra(&first, record);
        ASSERT_EQ(extra != nullptr, position % 15 == 0) << position;
        if (extra) {
            ++extras;
            EXPECT_EQ(extra->SpecTarget, position + 11);
            EXPECT_EQ(ElfEntryTable_Extra(&first, record, true), extra)
                << "a second create finds the same one";
        }
    }
    ASSERT_EQ(ElfEntryTable_ExtraCount(&first), extras);
    ELF_ENTRY_RECORD *other = ElfEntryTable_Find(&second, 3, true);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, made[1].second);
    EXPECT_EQ(other->Info.Parent, 0u);
    ASSERT_NE(ElfEntryTable_Extra(&second, other, true), nullptr);

    struct CASE
    {
        const ELF_DEBUG_STATE *Debug;
        U64 Position;
        bool Create;
    };
    const CASE empty[] = {
        {&first, 1, false},     // between entries
        {&first, 99998, false}, // the last position without an entry
        {&first, 100000, true}, // just outside the offset space
        {&first, ~0ull, true},  // far outside
        {&second, 50, true},    // outside the smaller space
        {&second, 0, false},    // the first file's entry is not the second's
    };
    for (const CASE &item : empty) {
        EXPECT_EQ(ElfEntryTable_Find(item.Debug, item.Position, item.Create), nullptr) << item.Position;
    }
    EXPECT_EQ(ElfEntryTable_Count(&first), made.size());

    g_released = 0;
    ElfEntryTable_Free(&first, CountRelease);
    EXPECT_EQ(g_released, extras);
    EXPECT_EQ(ElfEntryTable_Count(&first), 0u);
    EXPECT_EQ(ElfEntryTable_Find(&first, 0), nullptr);
    EXPECT_EQ(ElfEntryTable_Find(&second, 3), other) << "freeing one table leaves the other";
    g_released = 0;
    ElfEntryTable_Free(&second, CountRelease);
    EXPECT_EQ(g_released, 1u);
}

// Records are kept two ways: in position order, window by window, and out of that
// order (a window met again after another, or a position below the last one of the
// window being filled). Whatever the order they were made in, every record is found
// again at its position, none is handed out twice, and only the records out of order
// are late. The late counts are worked out by hand from the 256-byte windows.
TEST(DwarfEntryTableTest, RecordsMadeInAnyOrderAreFoundAgain)
{
    struct CASE
    {
        const char *Name;
        std::vector<U64> Positions; // in the order the records are made
        U64 Late;
    };
    const CASE cases[] = {
        {"ascending over many windows", {0, 1, 17, 255, 256, 600, 601, 70000}, 0},
        // 20 and 30 come back to window 0 after window 1 was written, 301 goes on in
        // the open window 1, 5 comes back to window 0 again.
        {"a window met again", {10, 300, 20, 30, 301, 5}, 3},
        {"descending in one window", {200, 100, 50}, 2},
        // A record ahead (a reference followed before the walk gets there) opens its
        // window: the rest of the window the walk was in (1001, 1010) and the records
        // of the window ahead that come later (5001, 5100) are late; the walk's next
        // window (1030) is in order again.
        {"a reference ahead", {1000, 5000, 1001, 1010, 1030, 5001, 5100}, 4},
        {"the last position of the space", {99999, 0, 99998}, 1},
    };
    for (const CASE &item : cases) {
        SCOPED_TRACE(item.Name);
        ELF_DEBUG_STATE debug{};
        debug.OffsetSpace = 100000;
        std::vector<ELF_ENTRY_RECORD *> made;
        for (U64 position : item.Positions) {
            ELF_ENTRY_RECORD *record = ElfEntryTable_Find(&debug, position, true);
            ASSERT_NE(record, nullptr) << position;
            record->Info.Parent = U32(position + 1);
            made.push_back(record);
        }
        EXPECT_EQ(ElfEntryTable_Count(&debug), item.Positions.size());
        EXPECT_EQ(ElfEntryTable_LateCount(&debug), item.Late);
        U64 lateSeen = 0;
        for (size_t i = 0; i < item.Positions.size(); ++i) {
            const U64 position = item.Positions[i];
            EXPECT_EQ(ElfEntryTable_Find(&debug, position), made[i]) << position;
            EXPECT_EQ(made[i]->Info.Parent, position + 1) << "no record is handed out twice";
            const I64 number = ElfEntryTable_NumberOf(&debug, position);
            ASSERT_GE(number, 0) << position;
            if (number >= I64(1) << 32)
                ++lateSeen;
            // Neighbours without records have none, in order or late.
            for (U64 near : {position - 1, position + 1}) {
                const bool isMade =
                    std::find(item.Positions.begin(), item.Positions.end(), near) != item.Positions.end();
                if (near < debug.OffsetSpace && !isMade)
                    EXPECT_EQ(ElfEntryTable_Find(&debug, near), nullptr) << near;
            }
        }
        EXPECT_EQ(lateSeen, item.Late);
        ElfEntryTable_Free(&debug, CountRelease);
    }
}
