// The unit walk on the fixtures: entity lists, per-entry lists, registration
// links, the name index, scope chains, and the handle accessors.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ElfTest;

namespace {

// Both callbacks must belong to the same list, since the index that one bounds is handed to the
// other. Entities without a name are left out and equal names fall together, so the set answers
// whether a name is present, not how often.
std::set<std::string> NamesOf(ELF_FILE *file, U32 (*count)(const ELF_FILE *),
                              ELF_SYM_HANDLE (*handle)(const ELF_FILE *, U32))
{
    std::set<std::string> names;
    for (U32 i = 0; i < count(file); ++i)
        if (const char *name = ELFAPI_GetSymName(handle(file, i)))
            names.insert(name);
    return names;
}

// The registered entry of the first function of that name.
Dwarf_Die EntriesFunctionNamed(ELF_FILE *file, const char *wanted)
{
    for (U32 i = 0; i < ELFAPI_GetFuncCount(file); ++i) {
        ELF_SYM_HANDLE handle = ELFAPI_GetFuncHandle(file, i);
        const char *name = ELFAPI_GetSymName(handle);
        // The null test comes first because building a std::string from a null pointer is
        // undefined; nameless functions are passed over.
        if (name && std::string(name) == wanted)
            return ELFAPI_GetDieOfHandle(handle);
    }
    return nullptr;
}

// Name and tag must both match, since a C typedef and a structure may carry the same name. The
// first match in list order wins, and nullptr means there is none, so callers assert before using
// the result.
Dwarf_Die TypeNamed(ELF_FILE *file, const char *wanted, U16 tag)
{
    for (U32 i = 0; i < ELFAPI_GetTypeCount(file); ++i) {
        ELF_SYM_HANDLE handle = ELFAPI_GetTypeHandle(file, i);
        const char *name = ELFAPI_GetSymName(handle);
        if (name && std::string(name) == wanted && ELFAPI_GetSymTag(handle) == tag)
            return ELFAPI_GetDieOfHandle(handle);
    }
    return nullptr;
}

// Each name becomes one run of the parameterized test below. The expectations there are shared by
// the whole list, so a new fixture has to be built from the same corpus sources, or names, member
// positions and line numbers will not match.
const char *const g_cCorpusFiles[] = {
    "c-corpus-cm4-O0-dwarf2.elf",       "c-corpus-cm4-O0-dwarf3.elf",    "c-corpus-cm4-O0-dwarf4.elf",
    "c-corpus-cm4-O0-dwarf5.elf",       "c-corpus-cm4-O2-dwarf5.elf",    "c-corpus-clang-cm4-O0-dwarf4.elf",
    "c-corpus-clang-cm4-O0-dwarf5.elf", "c-corpus-rv64gc-O0-dwarf5.elf", "c-corpus-armbe-O0-dwarf5.elf",
};

class DwarfWalkCorpusTest : public ::testing::TestWithParam<const char *>
{
};

// Functions, globals (function statics included, automatic locals not), types
// and locals of the C corpus, whatever the producer and the DWARF version.
TEST_P(DwarfWalkCorpusTest, ListsHoldTheCorpusEntities)
{
    // Declared ahead of the open so that it also gathers what the reader reports while loading;
    // the last check of the test looks through those records.
    LogCapture log;
    OpenElfFile open(TargetPath(GetParam()), true);
    ELF_FILE *file = open.File;
    ASSERT_NE(file, nullptr);
    EXPECT_GE(ELFAPI_GetCUCount(file), 3u);

    std::set<std::string> functions = NamesOf(file, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
    for (const char *name : {"main", "util_sum", "util_factorial", "util_checksum"}) {
        EXPECT_TRUE(functions.count(name)) << name;
    }
    std::set<std::string> globals = NamesOf(file, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);
    for (const char *name : {"g_matrix", "g_records", "g_value", "g_counter", "s_file_static", "s_next"}) {
        EXPECT_TRUE(globals.count(name)) << name;
    }
    // "total" is an automatic variable of main. It must be missing here and turn up among main's
    // locals further down, whereas function statics belong in this list.
    EXPECT_FALSE(globals.count("total"));
    // This call takes no file argument, so its answer depends on the open above having gone
    // through.
    EXPECT_NE(ELFAPI_GetMainFuncHandle(), 0u);
    EXPECT_STREQ(ELFAPI_GetSymName(ELFAPI_GetMainFuncHandle()), "main");

    // main's locals: the automatic "total" and the function-scope entries.
    Dwarf_Die mainDie = EntriesFunctionNamed(file, "main");
    ASSERT_NE(mainDie, nullptr);
    std::set<std::string> locals;
    for (I32 i = 0; i < ELFAPI_GetLocalCountOfDie(mainDie); ++i)
        if (const char *name = ELFAPI_GetDieName(ELFAPI_GetLocal(mainDie, i)))
            locals.insert(name);
    EXPECT_TRUE(locals.count("total"));
    EXPECT_TRUE(locals.count("packet"));

    // A struct with an anonymous union: members in declaration order.
    Dwarf_Die record = TypeNamed(file, "record", DW_TAG_structure_type);
    ASSERT_NE(record, nullptr);
    // Asserted rather than expected because the indexes below rely on it: with 6 children the
    // valid ones run from 0 to 5. Index 1 is the anonymous union, hence its null name, and 6 and
    // -1 probe just past either end.
    ASSERT_EQ(ELFAPI_GetChildCount(record), 6);
    EXPECT_STREQ(ELFAPI_GetDieName(ELFAPI_GetMember(record, 0)), "colour");
    EXPECT_EQ(ELFAPI_GetDieName(ELFAPI_GetMember(record, 1)), nullptr);
    EXPECT_STREQ(ELFAPI_GetDieName(ELFAPI_GetMember(record, 5)), "next");
    EXPECT_EQ(ELFAPI_GetMember(record, 6), nullptr);
    EXPECT_EQ(ELFAPI_GetMember(record, -1), nullptr);

    // The -1 filling cannot pass for a member index, so the checks below see only what the search
    // wrote. "ratio" lies inside the anonymous union: path[0] = 1 is the union's place in the
    // record, and path[1] = 1 is the place of "ratio" in the union.
    I32 path[4] = {-1, -1, -1, -1};
    ELF_SYM_HANDLE recordHandle = ELFAPI_GetDieHandle(file, record);
    ELF_SYM_HANDLE ratio = ELFAPI_FindMemberByName(recordHandle, "ratio", 4, path);
    ASSERT_NE(ratio, 0u);
    EXPECT_STREQ(ELFAPI_GetSymName(ratio), "ratio");
    EXPECT_EQ(path[0], 1);
    EXPECT_EQ(path[1], 1);
    EXPECT_EQ(ELFAPI_FindMemberByName(recordHandle, "missing", 4, path), 0u);

    // Unit of a function, and its scope chain: main, then the unit.
    ELF_SYM_HANDLE mainHandle = ELFAPI_GetDieHandle(file, mainDie);
    ELF_SYM_HANDLE unit = ELFAPI_GetSymUnit(mainHandle);
    EXPECT_EQ(ELFAPI_GetSymTag(unit), DW_TAG_compile_unit);
    Dwarf_Die total = nullptr;
    // The second condition ends the loop at the first match, and nameless locals are stepped over.
    for (I32 i = 0; i < ELFAPI_GetLocalCountOfDie(mainDie) && !total; ++i) {
        const char *name = ELFAPI_GetDieName(ELFAPI_GetLocal(mainDie, i));
        if (name && std::string(name) == "total")
            total = ELFAPI_GetLocal(mainDie, i);
    }
    ASSERT_NE(total, nullptr);
    // The chain call is given no length, so the caller's array has to have room for the longest
    // chain it can write.
    ELF_SYM_HANDLE chain[ELF_DIE_SCOPE_CHAIN_MAX];
    // The count must be right before chain[0] and chain[1] are read, as the array starts
    // uninitialized. The chain runs outward and leaves out the entry asked about: 2 handles for a
    // local directly in main.
    ASSERT_EQ(ELFAPI_GetScopeChain(total, chain), 2);
    EXPECT_EQ(chain[0], mainHandle);
    EXPECT_EQ(chain[1], unit);
    EXPECT_TRUE(ELFAPI_IsInFunction(total));
    // The structure is declared at file scope, which gives the opposite answer to the local above.
    EXPECT_FALSE(ELFAPI_IsInFunction(record));

    // Every function has an address range; declaration files come from the line table.
    U64 range[2] = {};
    // There is room for one range, which is two values: the start and the end. The strict
    // comparison below also rules out an empty range.
    EXPECT_EQ(ELFAPI_GetSymAddrRanges(mainHandle, 1, range), 1);
    EXPECT_LT(range[0], range[1]);
    std::string mainFile = ELFAPI_GetDeclFilePath(mainDie, DW_AT_decl_file);
    // Only the tail of the path is compared, because the directories in front of it depend on
    // where the fixture was built.
    EXPECT_NE(mainFile.find("c-corpus/main.c"), std::string::npos) << mainFile;
    std::string sumFile = ELFAPI_GetDeclFilePath(EntriesFunctionNamed(file, "util_sum"), DW_AT_decl_file);
    EXPECT_NE(sumFile.find("c-corpus/util.c"), std::string::npos) << sumFile;
    std::string recordFile = ELFAPI_GetDeclFilePath(record, DW_AT_decl_file);
    // The structure is declared in a header, so its path has to come from the entry's own file
    // number; the name of the unit's source file would be wrong here.
    EXPECT_NE(recordFile.find("c-corpus/util.h"), std::string::npos) << recordFile;
    I32 found = 0;
    // The expected 28 is the line of main in the corpus source, so adding lines above main there
    // breaks this check. `found` starts at 0, which means the 1 below must have been written by
    // the call.
    EXPECT_EQ(ELFAPI_GetAttrValue(mainDie, DW_AT_decl_line, &found), 28u);
    EXPECT_EQ(found, 1);

    // The C fixtures give 1 here; the C++ fixtures further down expect 2.
    EXPECT_EQ(file->Debug->SourceLanguage, 1);
    EXPECT_FALSE(log.HasCode(ELFAPI_ERR_COMPILATION_UNIT));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DwarfWalkCorpusTest, ::testing::ValuesIn(g_cCorpusFiles));

// C++: out-of-line member definitions link with their in-class declarations,
// names come through DW_AT_specification, base classes are listed.
TEST(DwarfWalkCppTest, SpecificationsLinkAndNamesResolve)
{
    for (const char *fixture : {"cpp-corpus-cm4-O0-dwarf5.elf", "cpp-corpus-clang-cm4-O0-dwarf5.elf",
                                "cpp-corpus-cm4-O0-dwarf4-types.elf"}) {
        SCOPED_TRACE(fixture);
        OpenElfFile open(TargetPath(fixture), true);
        ELF_FILE *file = open.File;
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Debug->SourceLanguage, 2);
        // Counts the definitions that were really compared. Without the lower bound after the
        // loop, a reader that reported no specifications at all would skip every function and
        // still pass.
        int linked = 0;
        for (U32 i = 0; i < ELFAPI_GetFuncCount(file); ++i) {
            Dwarf_Die die = ELFAPI_GetDieOfHandle(ELFAPI_GetFuncHandle(file, i));
            ASSERT_NE(die, nullptr);
            if (!ELFAPI_GetOwnFlag(die, DW_AT_specification) && !ELFAPI_GetAttr(die, DW_AT_specification))
                continue;
            // The link is checked by two routes: the offset stored in the entry's extra record,
            // and the entry that the query returns. Both must lead to the same declaration.
            const ELF_DIE_EXTRA *extra = ELFAPI_PeekDieExtra(file, ELFAPI_GetDieKey(die));
            ASSERT_NE(extra, nullptr);
            Dwarf_Die declaration = ELFAPI_GetSpecTarget(die);
            ASSERT_NE(declaration, nullptr);
            EXPECT_EQ(extra->SpecTarget, ELFAPI_GetDieOffset(declaration));
            const ELF_DIE_EXTRA *declarationExtra = ELFAPI_PeekDieExtra(file, ELFAPI_GetDieKey(declaration));
            ASSERT_NE(declarationExtra, nullptr);
            // Several definitions may name one declaration (clang's constructor
            // variants): the declaration links with one of them.
            Dwarf_Die definition = ELFAPI_GetDefinition(declaration);
            ASSERT_NE(definition, nullptr);
            EXPECT_EQ(declarationExtra->Definition, ELFAPI_GetDieOffset(definition));
            // Starts from the definition that the declaration names, not from `die`, because the
            // two may differ when several definitions share a declaration. The comparison is
            // between entry pointers, so both routes have to give the same object, not just an
            // equal offset.
            EXPECT_EQ(ELFAPI_GetSpecTarget(definition), declaration);
            const char *name = ELFAPI_GetDieName(die);
            ASSERT_NE(name, nullptr);
            // An out-of-line definition normally has no name of its own, so a match shows that the
            // name was fetched through the specification.
            EXPECT_STREQ(name, ELFAPI_GetDieName(declaration));
            ++linked;
        }
        EXPECT_GT(linked, 3);

        Dwarf_Die widget = TypeNamed(file, "Widget", DW_TAG_class_type);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(ELFAPI_GetBaseClassCount(widget), 2);
        // Index 1 is the second of the two base classes. The base entry only refers to a type, so
        // the name is read from that type.
        ELF_SYM_HANDLE base = ELFAPI_GetTypeOfDie(ELFAPI_GetBaseClass(widget, 1));
        EXPECT_STREQ(ELFAPI_GetSymName(base), "Tagged");
    }
}

// Counts the entries below `die` (stepping with the child and sibling calls)
// whose `attribute` is a reference by signature, and those that resolve.
void CountSignatureReferences(Dwarf_Die die, Dwarf_Half attribute, int depth, int *references, int *resolved)
{
    for (Dwarf_Die child = ELFAPI_GetFirstChild(die); child; child = ELFAPI_GetNextSibling(child, true)) {
        if (Dwarf_Attribute attr = ELFAPI_GetAttr(child, attribute)) {
            Dwarf_Half form = 0;
            Dwarf_Error error = nullptr;
            dwarf_whatform(attr, &form, &error);
            // The form has already been copied out, so the attribute can be released before the
            // reference is followed by a separate query.
            dwarf_dealloc_attribute(attr);
            // References of other forms hold offsets instead of signatures and are counted in
            // neither total.
            if (form == DW_FORM_ref_sig8) {
                ++*references;
                Dwarf_Die target = ELFAPI_GetAttrDie(child, attribute);
                const U16 tag = ELFAPI_GetDieTag(target);
                // Only a structure, class, union or enumeration counts as resolved. A signature
                // that leads to some other kind of entry leaves `resolved` behind `references`,
                // and the caller's equality check then fails.
                if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type ||
                    tag == DW_TAG_enumeration_type)
                    ++*resolved;
            }
        }
        // Bounds the recursion. The caller starts at depth 0, which looks at the children of the
        // root; the call at depth 8 is the last one, so entries up to nine levels below the root
        // are examined.
        if (depth < 8)
            CountSignatureReferences(child, attribute, depth + 1, references, resolved);
    }
}

// Type units: references by signature reach the type entry of their unit;
// a declaration skeleton names the same type as the entry it resolves to.
TEST(DwarfWalkCppTest, TypeUnitsResolveBySignature)
{
    // DWARF 4 keeps type units in .debug_types while DWARF 5 puts them in .debug_info, so the two
    // fixtures take different routes to the same answers.
    for (const char *fixture : {"cpp-corpus-cm4-O0-dwarf4-types.elf", "cpp-corpus-cm4-O0-dwarf5-types.elf"}) {
        SCOPED_TRACE(fixture);
        OpenElfFile open(TargetPath(fixture), true);
        ELF_FILE *file = open.File;
        ASSERT_NE(file, nullptr);
        // The totals run over both attributes and the compile units of one fixture, and start
        // afresh for the next.
        int references = 0, resolved = 0;
        for (U32 unit = 0; unit < ELFAPI_GetCUCount(file); ++unit) {
            Dwarf_Die root = ELFAPI_GetDieOfHandle(ELFAPI_GetCUHandle(file, unit));
            ASSERT_NE(root, nullptr);
            // The unit list can hold roots with other tags; the count starts only from compile
            // units, the places that refer to types by signature from outside.
            if (ELFAPI_GetDieTag(root) != DW_TAG_compile_unit)
                continue;
            // A declaration skeleton points to its full type with DW_AT_signature, while variables
            // and members refer to one with DW_AT_type. The casts give the braced list a single
            // element type.
            for (Dwarf_Half attribute : {Dwarf_Half(DW_AT_signature), Dwarf_Half(DW_AT_type)})
                CountSignatureReferences(root, attribute, 0, &references, &resolved);
        }
        // Keeps the equality below from being met by 0 == 0.
        EXPECT_GT(references, 3);
        EXPECT_EQ(resolved, references);

        Dwarf_Die vec2 = TypeNamed(file, "Vec2", DW_TAG_structure_type);
        ASSERT_NE(vec2, nullptr);
        // A bare declaration without children would fail here, so the lookup by name has to reach
        // an entry with contents.
        EXPECT_GT(ELFAPI_GetChildCount(vec2), 0);
    }
}

// The name index answers only for the very name asked: a name with the same
// 32-bit hash ("az" and "bY") never answers for another.
TEST(DwarfNameIndexTest, LookupsCompareNames)
{
    // Tag and flag are the same on both sides, so equal keys mean that the two names alone
    // collide. If the hash changes, another colliding pair has to be found.
    EXPECT_EQ(ElfNameIndex_Key("az", DW_TAG_subprogram, false),
              ElfNameIndex_Key("bY", DW_TAG_subprogram, false));
    OpenElfFile open(TargetPath("c-corpus-cm4-O0-dwarf5.elf"), true);
    ELF_FILE *file = open.File;
    ASSERT_NE(file, nullptr);
    const U64 mainKey = ElfNameIndex_Find(file, "main", DW_TAG_subprogram, false);
    ASSERT_NE(mainKey, 0u);
    EXPECT_STREQ(ELFAPI_GetDieName(ELFAPI_GetDieOfKey(file, mainKey)), "main");
    // The tag takes part in the lookup: the name exists, but not as a variable, and 0 means not
    // found.
    EXPECT_EQ(ElfNameIndex_Find(file, "main", DW_TAG_variable, false), 0u);

    // An entry filed under the hash of "az" is not an answer for "az".
    ASSERT_EQ(ElfNameIndex_Insert(file, ElfNameIndex_Key("az", DW_TAG_subprogram, false), mainKey), 0);
    EXPECT_EQ(ElfNameIndex_Find(file, "az", DW_TAG_subprogram, false), 0u);
    // Entries that share a key stay reachable: "main" is still found.
    ASSERT_EQ(ElfNameIndex_Insert(file, ElfNameIndex_Key("main", DW_TAG_subprogram, false), mainKey), 0);
    // The index keeps duplicates: one entry for main from loading and one from the insert above
    // make 2. The one filed under "az" is not counted. A null buffer with capacity 0 asks for the
    // count alone.
    EXPECT_EQ(ElfNameIndex_FindAll(file, "main", DW_TAG_subprogram, false, nullptr, 0), 2);
}

// Handle checks: every accessor gives its invalid value for a bad handle.
TEST(SymHandleAccessTest, InvalidHandlesGiveInvalidResults)
{
    OpenElfFile open(TargetPath("c-corpus-cm4-O0-dwarf5.elf"), true);
    ASSERT_NE(open.File, nullptr);
    // A good handle from which the next three bad ones are made, each by changing one part, so
    // that a failure points to the check that let it through.
    const ELF_SYM_HANDLE main = ELFAPI_GetMainFuncHandle();
    ASSERT_NE(main, 0u);
    // The old tag bits are cleared first; a plain OR would mix the two tags.
    const ELF_SYM_HANDLE otherTag = (main & ~ELF_HANDLE_TAG_MASK) | (0xB24ull << 52);
    const ELF_SYM_HANDLE bit50 = main | ELF_HANDLE_SLOT_HIGH;
    // Flipping the lowest slot bit gives a different slot whatever the real one is: 0 becomes 1,
    // and 1 becomes 0.
    const ELF_SYM_HANDLE otherSlot = main ^ (1ull << ELF_HANDLE_SLOT_SHIFT);
    // Tag and slot are right here, so only the search for the key can tell that no entry is
    // registered under it.
    const ELF_SYM_HANDLE unregistered = ElfHandle_MakeDie(open.File->Slot, ELF_DIE_KEY_INFO | 1);
    for (ELF_SYM_HANDLE handle : {ELF_SYM_HANDLE(0), otherTag, bit50, otherSlot, unregistered}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(ELFAPI_GetSymTag(handle), 0xFFFF);
        EXPECT_EQ(ELFAPI_GetSymName(handle), nullptr);
        EXPECT_EQ(ELFAPI_GetSymSize(handle), 0u);
        EXPECT_EQ(ELFAPI_GetSymSectionIndex(handle), -1);
        EXPECT_EQ(ELFAPI_GetElfSymValue(handle), ~0ull);
        // An ELF symbol's binding is a four-bit field with values 0 to 15, so 16 cannot be
        // mistaken for a real one.
        EXPECT_EQ(ELFAPI_GetElfSymBinding(handle), 16u);
        EXPECT_EQ(ELFAPI_GetSymAddrRanges(handle, 0, nullptr), 0);
        EXPECT_EQ(ELFAPI_GetSymLocation(handle, 0).Count, 0u);
        EXPECT_EQ(ELFAPI_GetSymUnit(handle), 0u);
        EXPECT_EQ(ELFAPI_ApplyDieFunc(ELFAPI_GetParentDie, handle), 0u);
        EXPECT_EQ(ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, handle, 0), 0u);
    }
    // The unchanged handle has to answer, which shows that the results in the loop came from the
    // handles and not from accessors that fail on everything.
    EXPECT_EQ(ELFAPI_GetSymTag(main), DW_TAG_subprogram);
    EXPECT_EQ(ELFAPI_GetSymSectionIndex(main), open.File->DebugInfoSection);
    // A debug-information handle has no symbol-table value or binding, so even a good one gets the
    // invalid results here.
    EXPECT_EQ(ELFAPI_GetElfSymValue(main), ~0ull);
    EXPECT_EQ(ELFAPI_GetElfSymBinding(main), 16u);
    EXPECT_EQ(ELFAPI_GetSymTag(ELFAPI_ApplyDieFunc(ELFAPI_GetParentDie, main)), DW_TAG_compile_unit);
    EXPECT_NE(ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, main, 0), 0u);
    // An index far past main's last local gives the null handle.
    EXPECT_EQ(ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, main, 1000), 0u);
}

// Symbol-table handles: sizes never pass the top of the address space, and
// functions are aligned to the instruction alignment.
TEST(SymHandleAccessTest, SymbolTableHandles)
{
    OpenElfFile open(TargetPath("c-corpus-cm4-O0-dwarf5.elf"), true);
    ELF_FILE *file = open.File;
    ASSERT_NE(file, nullptr);
    const I64 mainSymbol = ELFAPI_FindElfSymByName("main");
    // A negative index has to be caught before the cast below, since -1 would turn into
    // 4294967295.
    ASSERT_GE(mainSymbol, 0);
    const ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, U32(mainSymbol));
    // For symbol-table handles the tag is the ELF symbol type, not a DWARF tag.
    EXPECT_EQ(ELFAPI_GetSymTag(handle), STT_FUNC);
    EXPECT_STREQ(ELFAPI_GetSymName(handle), "main");
    EXPECT_EQ(ELFAPI_GetSymLocation(handle, 0).Count, 0u);
    const U64 value = ELFAPI_GetElfSymValue(handle);
    // Arm marks a Thumb function by setting bit 0 of its symbol value, so a raw value of 0x8001
    // stands for code at 0x8000. The handle reports the aligned address.
    EXPECT_EQ(value, ElfApi_AlignInst(ELFAPI_GetSymValue(file, U32(mainSymbol))));
    U64 range[2] = {};
    EXPECT_EQ(ELFAPI_GetSymAddrRanges(handle, 1, range), 1);
    EXPECT_EQ(range[0], value);
    // The end is exclusive: an aligned value of 0x8000 and a size of 0x20 give 0x8020.
    EXPECT_EQ(range[1], value + ELFAPI_GetSymSize(handle));

    // Object symbols are memory at their value.
    const I64 matrix = ELFAPI_FindElfSymByName("g_matrix");
    ASSERT_GE(matrix, 0);
    ELF_SYM_LOC location = ELFAPI_GetSymLocation(ELFAPI_GetElfSymHandle(file, U32(matrix)), 0);
    // Asserted because Pieces[0] is read next. The function symbol above has no location pieces,
    // while an object has one.
    ASSERT_EQ(location.Count, 1u);
    EXPECT_EQ(location.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
    EXPECT_EQ(location.Pieces[0].Address, ELFAPI_GetSymValue(file, U32(matrix)));
    // The unit of a symbol is the STT_FILE symbol it belongs to, where a debug entry gives its
    // compile unit.
    EXPECT_EQ(ELFAPI_GetSymTag(ELFAPI_GetSymUnit(ELFAPI_GetElfSymHandle(file, U32(matrix)))), STT_FILE);
}

} // namespace
