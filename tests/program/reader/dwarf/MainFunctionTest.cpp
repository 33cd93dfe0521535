// Which function the debug information names as the program's main one: a function that
// carries DW_AT_main_subprogram wins; else the first function, in the order of the debug
// information, whose name is "main", its own or one reached through DW_AT_specification.
// The programs are written by hand (targets/dwarf-crafted/main_function.s), so that the
// entries come exactly in the order each case needs; nm tells where each function starts.

#include "ElfTestSupport.h"
#include "TinyProgram.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct MAIN_CASE
{
    const char *Name;
    const char *File;
    const char *Expected; // the symbol at the main function's first address
};

void PrintTo(const MAIN_CASE &c, std::ostream *out)
{
    *out << c.Name;
}

const MAIN_CASE MAIN_CASES[] = {
    {"MainSubprogramWinsOverAnEarlierMain", "dwarf-main-function-1.elf", "second_code"},
    {"FirstFunctionNamedMainWins", "dwarf-main-function-2.elf", "second_code"},
    {"NameThroughSpecificationCountsInItsPlace", "dwarf-main-function-3.elf", "first_code"},
    {"NamedMainAfterALinkedOtherName", "dwarf-main-function-4.elf", "third_code"},
};

class MainFunctionTest : public ::testing::TestWithParam<MAIN_CASE>
{
};

TEST_P(MainFunctionTest, MainFunctionByTheRules)
{
    const MAIN_CASE &c = GetParam();
    const std::string program = ElfTest::TargetPath(c.File);
    const auto symbols = QueriesTest::NmSymbols(program);
    const auto expected = symbols.find(c.Expected);
    ASSERT_NE(expected, symbols.end()) << program;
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
