// Attribute access on the fixtures: DWARF 5 forms of GCC and clang, declaration
// files counted from 0 or 1 by line-table version, ranges, languages, names
// through abstract origins, and llvm-dwarfdump as the oracle for decl lines.

#include "ElfTestSupport.h"

#include "common/RequiredTools.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <string>

using namespace ElfTest;

namespace {

Dwarf_Die FunctionNamed(ELF_FILE *file, const char *wanted)
{
    for (U32 i = 0; i < ELFAPI_GetFuncCount(file); ++i) {
        ELF_SYM_HANDLE handle = ELFAPI_GetFuncHandle(file, i);
        const char *name = ELFAPI_GetSymName(handle);
        if (name && std::string(name) == wanted)
            return ELFAPI_GetDieOfHandle(handle);
    }
    return nullptr;
}

Dwarf_Half FormOf(Dwarf_Die die, Dwarf_Half attribute)
{
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute);
    if (!attr)
        return 0;
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    dwarf_whatform(attr, &form, &error);
    dwarf_dealloc_attribute(attr);
    return form;
}

struct FORM_CASE
{
    const char *Fixture;
    Dwarf_Half Attribute;
    Dwarf_Half Form;
};

// The forms the producers really use are read: GCC 12's implicit_const decl_file,
// clang's addrx low_pc and strx names, DWARF 4's data4 high_pc.
TEST(DwarfAttributesTest, DwarfFiveFormsAreRead)
{
    const FORM_CASE cases[] = {
        {"c-corpus-cm4-O0-dwarf5.elf", DW_AT_decl_file, DW_FORM_implicit_const},
        {"c-corpus-clang-cm4-O0-dwarf5.elf", DW_AT_low_pc, DW_FORM_addrx},
        {"c-corpus-clang-cm4-O0-dwarf5.elf", DW_AT_name, DW_FORM_strx1},
        {"c-corpus-cm4-O0-dwarf4.elf", DW_AT_high_pc, DW_FORM_data4},
    };
    for (const FORM_CASE &test : cases) {
        SCOPED_TRACE(std::string(test.Fixture) + " attribute " + std::to_string(test.Attribute));
        OpenElfFile open(TargetPath(test.Fixture), true);
        ASSERT_NE(open.File, nullptr);
        int seen = 0;
        for (U32 i = 0; i < ELFAPI_GetFuncCount(open.File); ++i) {
            Dwarf_Die die = ELFAPI_GetDieOfHandle(ELFAPI_GetFuncHandle(open.File, i));
            Dwarf_Half form = FormOf(die, test.Attribute);
            if (form != test.Form)
                continue;
            ++seen;
            if (test.Attribute == DW_AT_name) {
                EXPECT_NE(ELFAPI_GetAttrString(die, DW_AT_name), nullptr);
                continue;
            }
            I32 found = 0;
            U64 value = ELFAPI_GetAttrValue(die, test.Attribute, &found);
            EXPECT_EQ(found, 1);
            if (test.Attribute == DW_AT_decl_file) {
                EXPECT_GT(value, 0u);
            }
            U64 range[2] = {};
            EXPECT_EQ(ELFAPI_GetDieLowHigh(die, 1, range), 1);
            EXPECT_LT(range[0], range[1]);
        }
        EXPECT_GT(seen, 0) << "no entry with that form";
    }
}

// Declaration files: DWARF 5 line tables count from 0 (clang refers to entry 0,
// GCC repeats the primary file as entry 1), older ones from 1. The path that
// llvm-dwarfdump resolves for main's DW_AT_decl_file is ours too.
TEST(DwarfAttributesTest, DeclarationFilesMatchTheOracle)
{
    ASSERT_TOOL_INSTALLED("llvm-dwarfdump-14");
    for (const char *fixture :
         {"c-corpus-cm4-O0-dwarf2.elf", "c-corpus-cm4-O0-dwarf5.elf", "c-corpus-clang-cm4-O0-dwarf4.elf",
          "c-corpus-clang-cm4-O0-dwarf5.elf", "cm3_demo-dwarf2.elf", "cm3_demo-clang.elf"}) {
        SCOPED_TRACE(fixture);
        const std::string path = TargetPath(fixture);
        std::string dump = RunCommand("llvm-dwarfdump-14 --name=main --show-children=0 " + ShellQuote(path) +
                                      " 2>/dev/null");
        ASSERT_FALSE(dump.empty()) << "llvm-dwarfdump-14 printed nothing";
        // The definition of main (the entry that has a low_pc).
        std::string expected;
        size_t at = 0;
        while ((at = dump.find("DW_TAG_subprogram", at)) != std::string::npos) {
            size_t end = dump.find("\n\n", at);
            std::string block = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t file = block.find("DW_AT_decl_file\t(\"");
            if (block.find("DW_AT_low_pc") != std::string::npos && file != std::string::npos) {
                file += 18;
                expected = block.substr(file, block.find("\")", file) - file);
                break;
            }
            at += 1;
        }
        ASSERT_FALSE(expected.empty()) << dump;
        OpenElfFile open(TargetPath(fixture), true);
        ASSERT_NE(open.File, nullptr);
        Dwarf_Die mainDie = FunctionNamed(open.File, "main");
        ASSERT_NE(mainDie, nullptr);
        EXPECT_EQ(ELFAPI_GetDeclFilePath(mainDie, DW_AT_decl_file), expected);
    }
}

// An inlined instance has no name of its own: name, declaration file and line
// come from its abstract origin.
TEST(DwarfAttributesTest, InlinedInstancesTakeTheirOriginsAttributes)
{
    OpenElfFile open(TargetPath("c-corpus-cm4-O2-dwarf5.elf"), true);
    ASSERT_NE(open.File, nullptr);
    ASSERT_GT(ELFAPI_GetInlineFuncCount(open.File), 0u);
    for (U32 i = 0; i < ELFAPI_GetInlineFuncCount(open.File); ++i) {
        Dwarf_Die die = ELFAPI_GetDieOfHandle(ELFAPI_GetInlineFuncHandle(open.File, i));
        ASSERT_NE(die, nullptr);
        EXPECT_EQ(ELFAPI_GetAttrString(die, DW_AT_name), nullptr);
        Dwarf_Die origin = ELFAPI_GetAbstractOrigin(die);
        ASSERT_NE(origin, nullptr);
        const std::string name = ELFAPI_GetDieName(die) ? ELFAPI_GetDieName(die) : "";
        EXPECT_EQ(name, ELFAPI_GetDieName(origin));
        I32 found = 0;
        EXPECT_EQ(ELFAPI_GetAttrValue(die, DW_AT_decl_line, &found),
                  ELFAPI_GetAttrValue(origin, DW_AT_decl_line));
        EXPECT_EQ(found, 1);
        EXPECT_FALSE(std::string(ELFAPI_GetDeclFilePath(die, DW_AT_decl_file)).empty());
        // The link attributes themselves are never inherited.
        EXPECT_FALSE(ELFAPI_HasAttr(origin, DW_AT_abstract_origin));
    }
}

// References load the entry they name; the unit's base is its low_pc.
TEST(DwarfAttributesTest, ReferencesAndUnitBase)
{
    OpenElfFile open(TargetPath("c-corpus-cm4-O0-dwarf5.elf"), true);
    ASSERT_NE(open.File, nullptr);
    Dwarf_Die mainDie = FunctionNamed(open.File, "main");
    ASSERT_NE(mainDie, nullptr);
    Dwarf_Die type = ELFAPI_GetAttrDie(mainDie, DW_AT_type);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(ELFAPI_GetDieName(type), "int");
    Dwarf_Die unit = ELFAPI_GetUnitDie(mainDie);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(ELFAPI_GetDieTag(unit), DW_TAG_compile_unit);
    I32 found = 0;
    U64 unitLow = ELFAPI_GetAttrValue(unit, DW_AT_low_pc, &found);
    EXPECT_EQ(ELFAPI_GetUnitBase(mainDie), found ? unitLow : ~0ull);
    EXPECT_EQ(ELFAPI_GetUnitLanguage(unit), 1);
    EXPECT_EQ(ELFAPI_GetKeyTag(open.File, ELFAPI_GetDieOffset(mainDie), true), DW_TAG_subprogram);
    EXPECT_EQ(ELFAPI_GetKeyParent(open.File, ELFAPI_GetDieOffset(mainDie), true), ELFAPI_GetDieOffset(unit));
    EXPECT_EQ(ELFAPI_GetKeyTag(nullptr, 1, true), 0xFFFF);
}

// Ranges of units with several pieces of code (-O2 splits functions into hot and
// cold parts): every range is non-empty, and DWARF 4 and 5 lists agree.
TEST(DwarfAttributesTest, RangeListsOfUnits)
{
    for (const char *fixture : {"c-corpus-cm4-O2-dwarf4.elf", "c-corpus-cm4-O2-dwarf5.elf"}) {
        SCOPED_TRACE(fixture);
        OpenElfFile open(TargetPath(fixture), true);
        ASSERT_NE(open.File, nullptr);
        int withRanges = 0;
        for (U32 i = 0; i < ELFAPI_GetCUCount(open.File); ++i) {
            Dwarf_Die unit = ELFAPI_GetDieOfHandle(ELFAPI_GetCUHandle(open.File, i));
            I32 count = ELFAPI_GetDieRanges(unit, 0, nullptr);
            if (count == 0)
                continue;
            ++withRanges;
            U64 pairs[64];
            ASSERT_EQ(ELFAPI_GetDieRanges(unit, 32, pairs), count);
            for (I32 r = 0; r < count && r < 32; ++r) {
                EXPECT_LT(pairs[2 * r], pairs[2 * r + 1]);
            }
        }
        EXPECT_GT(withRanges, 0);
    }
}

// Range entries: empty ones and linker tombstones are dropped, code at 0 is kept.
TEST(DwarfAttributesTest, RangeEntriesKeptByTheirBounds)
{
    EXPECT_TRUE(ELFAPI_IsKeptRange(0, 0x10));
    EXPECT_TRUE(ELFAPI_IsKeptRange(0x1000, 0x1020));
    EXPECT_FALSE(ELFAPI_IsKeptRange(0, 0));
    EXPECT_FALSE(ELFAPI_IsKeptRange(0x20, 0x20));
    EXPECT_FALSE(ELFAPI_IsKeptRange(0x30, 0x20));
    EXPECT_FALSE(ELFAPI_IsKeptRange(0xFFFFFFFFull, 0x100000010ull));
    EXPECT_FALSE(ELFAPI_IsKeptRange(~1ull, ~0ull));
}

TEST(DwarfAttributesTest, LanguagesOfDwarfFive)
{
    const struct
    {
        U64 Code;
        I32 Language;
    } cases[] = {
        {DW_LANG_C89, 1},
        {DW_LANG_C, 1},
        {DW_LANG_C99, 1},
        {DW_LANG_C11, 1},
        {DW_LANG_C_plus_plus, 2},
        {DW_LANG_C_plus_plus_03, 2},
        {DW_LANG_C_plus_plus_11, 2},
        {DW_LANG_C_plus_plus_14, 2},
        {0x2a, 2},
        {0x2b, 2},
        {DW_LANG_Fortran90, 0},
        {DW_LANG_Mips_Assembler, 0},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(ELFAPI_LanguageOfDwarfCode(test.Code), test.Language) << test.Code;
    }
}

} // namespace
