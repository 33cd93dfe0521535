// The entry table: records found again by position across many record blocks
// (their addresses must not move: callers keep pointers to them), positions
// without an entry and outside the offset space have none, side records made
// only when asked and found again, tables of two debug states do not see each
// other, and freeing hands every side record over once.

#include "program/reader/dwarf/DwarfEntryTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <gtest/gtest.h>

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
