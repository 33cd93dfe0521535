// Names of debug-information handles, member lookup through base classes, and
// the small predicates over locations, file names and tags.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <string>

using namespace ElfTest;

namespace {

// Walks the type list in index order and returns the first handle whose name equals wanted and
// whose tag counts as a type tag, or 0 when nothing matches. A null name is ruled out first,
// because building a std::string from a null pointer is undefined.
ELF_SYM_HANDLE TypeNamed(ELF_FILE *file, const char *wanted)
{
    for (U32 i = 0; i < ELFAPI_GetTypeCount(file); ++i) {
        ELF_SYM_HANDLE handle = ELFAPI_GetTypeHandle(file, i);
        const char *name = ELFAPI_GetSymName(handle);
        if (name && std::string(name) == wanted && ELFAPI_IsTypeTag(ELFAPI_GetSymTag(handle)))
            return handle;
    }
    return 0;
}

// A member of a base class gives the path entry member count + base index;
// the member found is the base's own.
TEST(DwarfNamesTest, MembersAreFoundThroughBaseClasses)
{
    // (clang leaves the bases of this class declared only, without their members.)
    for (const char *fixture : {"cpp-corpus-cm4-O0-dwarf5.elf", "cpp-corpus-rv64gc-O0-dwarf5.elf"}) {
        SCOPED_TRACE(fixture);
        OpenElfFile open(TargetPath(fixture), true);
        ELF_FILE *file = open.File;
        ASSERT_NE(file, nullptr);
        ELF_SYM_HANDLE widget = TypeNamed(file, "Widget");
        ASSERT_NE(widget, 0u);
        // Splits the index range of the path: values below members are the class's own entries,
        // values from members upwards select a base.
        const I32 members = ELFAPI_GetChildCount(ELFAPI_GetDieOfHandle(widget));
        ASSERT_GT(members, 0);

        // -1 lies outside the valid range, so an index that the lookup leaves unwritten fails the
        // checks for >= 0.
        I32 path[3] = {-1, -1, -1};
        ELF_SYM_HANDLE own = ELFAPI_FindMemberByName(widget, "widget_id", 3, path);
        ASSERT_NE(own, 0u);
        EXPECT_GE(path[0], 0);
        EXPECT_LT(path[0], members);
        EXPECT_EQ(ELFAPI_GetSymTag(own), DW_TAG_member);

        // Cleared again so that the indexes of the widget_id lookup cannot satisfy the checks on
        // the next one.
        path[0] = path[1] = -1;
        ELF_SYM_HANDLE tag = ELFAPI_FindMemberByName(widget, "tag", 3, path);
        ASSERT_NE(tag, 0u);
        // Bases count from 0, so the second has index 1: with 5 children of Widget the first step
        // would be 5 + 1 = 6, and path[1] then indexes inside that base.
        EXPECT_EQ(path[0], members + 1); // Tagged is the second base
        EXPECT_GE(path[1], 0);
        EXPECT_EQ(ELFAPI_GetSymUnit(tag), ELFAPI_GetSymUnit(widget));
        // A capacity of 0 finds the member without writing the path.
        path[0] = -7;
        // The same handle has to come back as with capacity 3, and the -7 left in path[0] proves
        // that nothing was written.
        EXPECT_EQ(ELFAPI_FindMemberByName(widget, "tag", 0, path), tag);
        EXPECT_EQ(path[0], -7);
    }
}

// Debug-information handles demangle to their plain names.
TEST(DwarfNamesTest, DebugHandlesHaveTheirNames)
{
    OpenElfFile open(TargetPath("c-corpus-cm4-O0-dwarf5.elf"), true);
    ASSERT_NE(open.File, nullptr);
    // The handle is asked for without naming a file, so the test relies on the fixture opened
    // above.
    EXPECT_STREQ(ELFAPI_GetSymDemangledName(ELFAPI_GetMainFuncHandle()), "main");
    EXPECT_EQ(ELFAPI_GetSymDemangledName(0), nullptr);
}

TEST(DwarfNamesTest, PseudoFileNamesAndTypeTags)
{
    // A directory in front does not matter, but the bracketed name has to be the whole last
    // component: "<stdin>.c" is an ordinary file name. Null answers 0.
    EXPECT_EQ(ELFAPI_IsPseudoFileName("<built-in>"), 1);
    EXPECT_EQ(ELFAPI_IsPseudoFileName("/src/<built-in>"), 1);
    EXPECT_EQ(ELFAPI_IsPseudoFileName("<stdin>"), 1);
    EXPECT_EQ(ELFAPI_IsPseudoFileName("<stdin>.c"), 0);
    EXPECT_EQ(ELFAPI_IsPseudoFileName("main.c"), 0);
    EXPECT_EQ(ELFAPI_IsPseudoFileName(nullptr), 0);
    // The failing tag is printed in decimal, so 0x2E shows up as 46.
    for (U32 tag : {0x01u, 0x02u, 0x04u, 0x0Fu, 0x10u, 0x13u, 0x15u, 0x17u, 0x1Fu, 0x24u, 0x2Eu, 0x3Bu}) {
        EXPECT_TRUE(ELFAPI_IsTypeTag(tag)) << tag;
    }
    for (U32 tag : {0x00u, 0x05u, 0x0Du, 0x11u, 0x16u, 0x26u, 0x34u, 0x39u}) {
        EXPECT_FALSE(ELFAPI_IsTypeTag(tag)) << tag;
    }
}

// Builds one piece with every field zero except the kind and the register; kinds without a
// register leave reg at 0.
ELF_SYM_LOC_PIECE NamesPiece(U32 kind, U32 reg = 0)
{
    ELF_SYM_LOC_PIECE piece = {};
    piece.Kind = kind;
    piece.Register = reg;
    return piece;
}

// Appends the pieces in list order to an empty location, so an empty list yields the "none" case
// of the table.
ELF_SYM_LOC Location(std::initializer_list<ELF_SYM_LOC_PIECE> pieces)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    for (const ELF_SYM_LOC_PIECE &piece : pieces)
        ElfLoc_AddPiece(&location, piece);
    return location;
}

TEST(DwarfNamesTest, LocationPredicates)
{
    // The rows below fill these fields by position. Swapping two of the bools still compiles and
    // silently changes what each row expects.
    struct CASE
    {
        const char *What;
        ELF_SYM_LOC Location;
        bool Evaluated, RegAndMem, Register, Memory, Constant;
    };
    // The kinds exclude each other: a register together with memory is neither Register nor
    // Memory, while two registers still are Register. An empty location is evaluated yet of no
    // kind, and an undefined register is a Register that is not evaluated.
    const CASE cases[] = {
        {"none", Location({}), true, false, false, false, false},
        {"constant", Location({NamesPiece(ELF_LOC_CONST)}), true, false, false, false, true},
        {"memory", Location({NamesPiece(ELF_LOC_MEMORY)}), true, false, false, true, false},
        {"register r3", Location({NamesPiece(ELF_LOC_REGISTER, 3)}), true, false, true, false, false},
        {"undefined register", Location({NamesPiece(ELF_LOC_REGISTER, ELF_REG_UNDEFINED)}), false, false,
         true, false, false},
        {"frame base slot", Location({NamesPiece(ELF_LOC_MEM_FRAME_BASE_OFFSET)}), false, false, false, true,
         false},
        {"register and memory", Location({NamesPiece(ELF_LOC_REGISTER, 1), NamesPiece(ELF_LOC_MEMORY)}), true,
         true, false, false, false},
        {"two registers", Location({NamesPiece(ELF_LOC_REGISTER, 0), NamesPiece(ELF_LOC_REGISTER, 1)}), true,
         false, true, false, false},
        {"stack value", Location({NamesPiece(ELF_LOC_STACK_VALUE)}), false, false, false, true, false},
    };
    for (const CASE &test : cases) {
        SCOPED_TRACE(test.What);
        EXPECT_EQ(ELFAPI_IsLocEvaluated(test.Location), test.Evaluated);
        EXPECT_EQ(ELFAPI_IsLocRegAndMem(test.Location), test.RegAndMem);
        EXPECT_EQ(ELFAPI_IsLocRegister(test.Location), test.Register);
        EXPECT_EQ(ELFAPI_IsLocMemory(test.Location), test.Memory);
        EXPECT_EQ(ELFAPI_IsLocConstant(test.Location), test.Constant);
    }
    // A malformed count reads as no location.
    ELF_SYM_LOC broken = Location({NamesPiece(ELF_LOC_MEMORY)});
    // Only one piece was added. The memory piece is still there, but the answers must now equal
    // those of the "none" row.
    broken.Count = 7;
    EXPECT_FALSE(ELFAPI_IsLocMemory(broken));
    EXPECT_TRUE(ELFAPI_IsLocEvaluated(broken));
}

} // namespace
