// The abbreviation tables a file keeps for its scanned units: units whose tables read
// alike share one copy, and a table that differs in anything a reader of the entries
// uses (a value's size, an implicit constant, a code's tag) gets its own.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfEntryScan.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Code 1: a subprogram with a name (a text) and a low address (4 bytes); code 2: a
// variable with an implicit constant.
ELF_KEPT_ABBREVS SampleTable()
{
    ELF_KEPT_ABBREVS table;
    table.Abbrevs = {{0, 0, 0}, {0, 2, DW_TAG_subprogram}, {2, 1, DW_TAG_variable}};
    table.Specs = {{DW_AT_name, DW_FORM_string, 0, 1, 0},
                   {DW_AT_low_pc, DW_FORM_addr, 0, 0, 4},
                   {DW_AT_const_value, DW_FORM_implicit_const, 0, 0, 0}};
    table.ImplicitConsts = {7};
    return table;
}

TEST(KeptAbbrevTablesTest, TablesThatReadAlikeShareOneCopy)
{
    struct CHANGE
    {
        const char *What;
        std::function<void(ELF_KEPT_ABBREVS &)> Apply;
    };
    const std::vector<CHANGE> changes = {
        {"an address of 8 bytes", [](ELF_KEPT_ABBREVS &t) { t.Specs[1].FixedSize = 8; }},
        {"another implicit constant", [](ELF_KEPT_ABBREVS &t) { t.ImplicitConsts[0] = 8; }},
        {"another tag for a code", [](ELF_KEPT_ABBREVS &t) { t.Abbrevs[2].Tag = DW_TAG_member; }},
        {"one code more",
         [](ELF_KEPT_ABBREVS &t) {
             t.Abbrevs.push_back({3, 0, DW_TAG_base_type});
         }},
        {"a form read from its value", [](ELF_KEPT_ABBREVS &t) { t.Specs[1].Variable = 1; }},
    };
    CKeptAbbrevTables tables;
    const ELF_KEPT_ABBREVS *first = tables.Share(SampleTable());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tables.Share(SampleTable()), first);
    std::set<const ELF_KEPT_ABBREVS *> distinct = {first};
    for (const CHANGE &change : changes) {
        SCOPED_TRACE(change.What);
        ELF_KEPT_ABBREVS changed = SampleTable();
        change.Apply(changed);
        // Whatever the hashes, tables that read otherwise never compare equal.
        EXPECT_FALSE(changed == SampleTable());
        const ELF_KEPT_ABBREVS expected = changed;
        const ELF_KEPT_ABBREVS *kept = tables.Share(std::move(changed));
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(distinct.insert(kept).second) << "shared with a table that reads otherwise";
        EXPECT_TRUE(*kept == expected);
        ELF_KEPT_ABBREVS again = SampleTable();
        change.Apply(again);
        EXPECT_EQ(tables.Share(std::move(again)), kept);
    }
    EXPECT_EQ(tables.Count(), 1 + changes.size());
    // The first table is still the one the first units read with.
    EXPECT_TRUE(*first == SampleTable());
}

// On every program, each kept unit reads with a table the file holds, and the tables
// are at most as many as the units.
TEST(KeptAbbrevTablesTest, KeptUnitsReadWithTheFilesTables)
{
    size_t units = 0, tables = 0;
    for (const std::string &path : ElfTest::ProgramFixturesAndLargeProgram()) {
        SCOPED_TRACE(path);
        ElfTest::OpenElfFile open(path, true);
        ASSERT_NE(open.File, nullptr);
        const ELF_DEBUG_STATE *debug = open.File->Debug;
        ASSERT_NE(debug, nullptr);
        for (const ELF_KEPT_UNIT &unit : debug->KeptUnits) {
            ASSERT_NE(unit.Table, nullptr);
            ASSERT_FALSE(unit.Table->Abbrevs.empty());
        }
        EXPECT_LE(debug->KeptTables.Count(), debug->KeptUnits.size());
        units += debug->KeptUnits.size();
        tables += debug->KeptTables.Count();
    }
    EXPECT_GT(units, 0u);
    EXPECT_GT(tables, 0u);
}

} // namespace
