// The attribute shapes that the unit walk reads once per abbreviation must give
// the same presence answer as asking the library entry by entry, in every unit
// of every fixture (.debug_info and .debug_types), with abbreviation codes that
// repeat across units with other meanings.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfAbbrevShapes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The library handle of a file opened by the reader: the reader owns the
// library's memory hooks, so the test reads through its handle.
struct OPEN_FILE
{
    explicit OPEN_FILE(const std::string &path) : File(ELFAPI_Open(path.c_str(), true))
    {
        Dbg = File ? ELFAPI_GetDwarf(File) : nullptr;
    }
    ~OPEN_FILE() { ELFAPI_Close(File); }
    ELF_FILE *File;
    Dwarf_Debug Dbg = nullptr;
};

struct SHAPE_CHECK
{
    Dwarf_Debug Dbg;
    CAbbrevShapes Shapes;
    U64 Entries = 0;
    U64 Present = 0; // attribute answers that were "present"
    std::string Where;
};

bool LibraryHas(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Half attribute)
{
    Dwarf_Bool has = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_hasattr(die, attribute, &has, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc_error(dbg, error);
        return false;
    }
    return has != 0;
}

// Depth-first over one subtree; frees every entry but the root.
void CheckTree(SHAPE_CHECK &check, Dwarf_Die die, int depth)
{
    if (depth > 200)
        return;
    ++check.Entries;
    const ELF_ABBREV_SHAPE shape = check.Shapes.Of(die);
    for (int i = 0; i < ELF_SHAPE_ATTR_COUNT; ++i) {
        const auto attribute = ELF_SHAPE_ATTR(i);
        const bool expected = LibraryHas(check.Dbg, die, ElfShape_AttributeCode(attribute));
        check.Present += expected;
        Dwarf_Off offset = 0;
        dwarf_dieoffset(die, &offset, nullptr);
        EXPECT_EQ(shape.Has(attribute), expected) << check.Where << " entry 0x" << std::hex << offset
                                                  << " attribute 0x" << ElfShape_AttributeCode(attribute);
    }
    Dwarf_Die child = nullptr;
    if (dwarf_child(die, &child, nullptr) != DW_DLV_OK)
        return;
    while (child) {
        CheckTree(check, child, depth + 1);
        Dwarf_Die next = nullptr;
        const int result =
            dwarf_siblingof_b(check.Dbg, child, dwarf_get_die_infotypes_flag(child), &next, nullptr);
        dwarf_dealloc_die(child);
        child = result == DW_DLV_OK ? next : nullptr;
    }
}

bool NextUnit(Dwarf_Debug dbg, bool isInfo)
{
    Dwarf_Unsigned headerLength = 0, typeOffset = 0, nextHeader = 0;
    Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
    Dwarf_Off abbrevOffset = 0;
    Dwarf_Sig8 signature;
    return dwarf_next_cu_header_d(dbg, isInfo, &headerLength, &version, &abbrevOffset, &addressSize,
                                  &lengthSize, &extensionSize, &signature, &typeOffset, &nextHeader,
                                  &unitType, nullptr) == DW_DLV_OK;
}

void CheckSection(SHAPE_CHECK &check, bool isInfo)
{
    // The reader's walk left the unit iteration somewhere; after its end it starts over.
    for (int guard = 0; guard < 100000 && NextUnit(check.Dbg, isInfo); ++guard) {
    }
    while (NextUnit(check.Dbg, isInfo)) {
        Dwarf_Die root = nullptr;
        if (dwarf_siblingof_b(check.Dbg, nullptr, isInfo, &root, nullptr) != DW_DLV_OK)
            continue;
        // Codes are numbered per abbreviation table: every unit starts afresh.
        check.Shapes.Reset(check.Dbg);
        CheckTree(check, root, 0);
        dwarf_dealloc_die(root);
    }
}

} // namespace

TEST(DwarfAbbrevShapesTest, PresenceEqualsTheLibraryForEveryEntry)
{
    U64 entries = 0, present = 0, files = 0;
    for (const std::string &path : ElfTest::ProgramFixtures()) {
        OPEN_FILE library(path);
        if (!library.Dbg)
            continue; // no debug information
        SHAPE_CHECK check{library.Dbg, {}, 0, 0, path};
        CheckSection(check, true);
        CheckSection(check, false);
        entries += check.Entries;
        present += check.Present;
        ++files;
        if (HasFailure())
            return; // one file's mismatches tell enough
    }
    EXPECT_GT(files, 5u);
    EXPECT_GT(entries, 1000u);
    EXPECT_GT(present, 100u);
}
