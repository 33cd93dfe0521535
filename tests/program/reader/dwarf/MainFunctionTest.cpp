// Which function the debug information names as the program's main one: a function
// that carries DW_AT_main_subprogram wins; else the first function, in the order of the
// debug information, whose name is "main", its own or one reached through
// DW_AT_specification. The programs are written by hand in assembly, so that the
// entries come exactly in the order each case needs; nm tells where each function is.

#include "ElfTestSupport.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

namespace {

// Three Thumb functions and a unit header; each case adds its own entries after it.
const char *const CODE_AND_UNIT_HEAD = R"(  .syntax unified
  .thumb
  .text
  .global first_code
  .type first_code, %function
  .thumb_func
first_code:
.Lfirst:
  movs r0, #1
  bx lr
.Lfirst_end:
  .global second_code
  .type second_code, %function
  .thumb_func
second_code:
.Lsecond:
  movs r0, #2
  bx lr
.Lsecond_end:
  .global third_code
  .type third_code, %function
  .thumb_func
third_code:
.Lthird:
  movs r0, #3
  bx lr
.Lthird_end:

  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11      @ compile unit
  .byte 1               @ with children
  .uleb128 0x03, 0x08   @ DW_AT_name, string
  .uleb128 0x13, 0x0b   @ DW_AT_language, data1
  .uleb128 0x11, 0x01   @ DW_AT_low_pc, addr
  .uleb128 0x12, 0x06   @ DW_AT_high_pc, data4 (a length)
  .byte 0, 0
  .uleb128 2, 0x2e      @ a function with its own name
  .byte 0
  .uleb128 0x3f, 0x19   @ DW_AT_external, flag_present
  .uleb128 0x03, 0x08
  .uleb128 0x11, 0x01
  .uleb128 0x12, 0x06
  .byte 0, 0
  .uleb128 3, 0x2e      @ a function that says it is the main one
  .byte 0
  .uleb128 0x3f, 0x19
  .uleb128 0x03, 0x08
  .uleb128 0x6a, 0x19   @ DW_AT_main_subprogram, flag_present
  .uleb128 0x11, 0x01
  .uleb128 0x12, 0x06
  .byte 0, 0
  .uleb128 4, 0x2e      @ a declaration without code
  .byte 0
  .uleb128 0x3f, 0x19
  .uleb128 0x03, 0x08
  .uleb128 0x3c, 0x19   @ DW_AT_declaration, flag_present
  .byte 0, 0
  .uleb128 5, 0x2e      @ a function named only through DW_AT_specification
  .byte 0
  .uleb128 0x47, 0x13   @ DW_AT_specification, ref4
  .uleb128 0x11, 0x01
  .uleb128 0x12, 0x06
  .byte 0, 0
  .byte 0

  .section .debug_info,"",%progbits
.Lunit:
  .4byte .Lunit_end - .Lunit_start
.Lunit_start:
  .2byte 4
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "entry.s"
  .byte 0x0c
  .4byte .Lfirst
  .4byte .Lthird_end - .Lfirst
)";

const char *const UNIT_TAIL = R"(  .byte 0
.Lunit_end:
)";

struct MAIN_CASE
{
    const char *Name;
    const char *Entries;  // the unit's children, in order
    const char *Expected; // the symbol at the main function's first address
};

const MAIN_CASE MAIN_CASES[] = {
    {"MainSubprogramWinsOverAnEarlierMain",
     R"(  .uleb128 2
  .asciz "main"
  .4byte .Lfirst
  .4byte .Lfirst_end - .Lfirst
  .uleb128 3
  .asciz "program_entry"
  .4byte .Lsecond
  .4byte .Lsecond_end - .Lsecond
)",
     "second_code"},
    {"FirstFunctionNamedMainWins",
     R"(  .uleb128 2
  .asciz "helper"
  .4byte .Lfirst
  .4byte .Lfirst_end - .Lfirst
  .uleb128 2
  .asciz "main"
  .4byte .Lsecond
  .4byte .Lsecond_end - .Lsecond
  .uleb128 2
  .asciz "main"
  .4byte .Lthird
  .4byte .Lthird_end - .Lthird
)",
     "second_code"},
    {"NameThroughSpecificationCountsInItsPlace",
     R"(.Ldeclaration = . - .Lunit
  .uleb128 4
  .asciz "main"
  .uleb128 5
  .4byte .Ldeclaration
  .4byte .Lfirst
  .4byte .Lfirst_end - .Lfirst
  .uleb128 2
  .asciz "main"
  .4byte .Lsecond
  .4byte .Lsecond_end - .Lsecond
)",
     "first_code"},
    {"NamedMainAfterALinkedOtherName",
     R"(.Ldeclaration = . - .Lunit
  .uleb128 4
  .asciz "helper"
  .uleb128 5
  .4byte .Ldeclaration
  .4byte .Lfirst
  .4byte .Lfirst_end - .Lfirst
  .uleb128 2
  .asciz "main"
  .4byte .Lthird
  .4byte .Lthird_end - .Lthird
)",
     "third_code"},
};

void PrintTo(const MAIN_CASE &c, std::ostream *out)
{
    *out << c.Name;
}

class MainFunctionTest : public ::testing::TestWithParam<MAIN_CASE>
{
};

TEST_P(MainFunctionTest, MainFunctionByTheRules)
{
    const MAIN_CASE &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string gcc = telvo_test::findProgram("arm-none-eabi-gcc");
    ASSERT_FALSE(gcc.empty()) << "arm-none-eabi-gcc is missing (scripts/setup installs it)";
    const std::string source = dir.filePath("entry.s").toStdString();
    const std::string program = dir.filePath("entry.elf").toStdString();
    std::ofstream(source) << CODE_AND_UNIT_HEAD << c.Entries << UNIT_TAIL;
    const telvo_test::ChildResult built =
        telvo_test::runChild({gcc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib", "-nostartfiles",
                              "-Wl,-e,first_code", "-Wl,-Ttext=0x08000000", "-o", program, source},
                             60000);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    const auto symbols = QueriesTest::NmSymbols(program);
    const auto expected = symbols.find(c.Expected);
    ASSERT_NE(expected, symbols.end());
    ASSERT_EQ(expected->second.size(), 1u);

    ElfTest::OpenElfFile open(program, true);
    ASSERT_NE(open.File, nullptr);
    const ELF_SYM_HANDLE main = ELFAPI_GetMainFuncHandle();
    ASSERT_NE(main, 0u);
    U64 pair[2] = {};
    ASSERT_EQ(ELFAPI_GetSymAddrRanges(main, 1, pair), 1);
    // nm gives Thumb functions with bit 0 set; the debug information gives the code address.
    EXPECT_EQ(pair[0], *expected->second.begin() & ~1ull);
}

INSTANTIATE_TEST_SUITE_P(Programs, MainFunctionTest, ::testing::ValuesIn(MAIN_CASES),
                         [](const ::testing::TestParamInfo<MAIN_CASE> &info) { return info.param.Name; });

} // namespace
