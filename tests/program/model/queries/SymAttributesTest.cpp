// Symbol attribute queries: declaration locations against llvm-dwarfdump over the
// fixtures, handle 0, accessibility, the per-handle caches (empty results kept, static
// locations once, locals per PC) and the address of a local in the selected frame.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <string>

namespace {

// A handle's key also carries a section flag: the tests below build keys by or-ing
// ELF_HANDLE_DEBUG_INFO into an offset. The mask strips it, because the dump is looked up by
// section and plain offset as two separate arguments.
U64 AttributesDieOffset(ELF_SYM_HANDLE handle)
{
    return ElfHandle_DieKey(handle) & ELF_HANDLE_OFFSET_MASK;
}

using ElfTest::OpenProgram;

// The lists are copied under the model lock, which ends with this function, so callers walk their
// own snapshot and can query each handle without holding it. Handles that are not debugging
// entries are dropped, since they have no DWARF entry to compare with. Functions come before
// globals.
QList<ELF_SYM_HANDLE> FunctionsAndGlobals()
{
    QMutexLocker locker(&ELF_ModelMutex);
    QList<ELF_SYM_HANDLE> handles;
    for (ELF_SYM_HANDLE handle : ElfModel().FunctionTables.Functions + ElfModel().SymbolLists.GlobalVariables)
        if (ElfHandle_IsDie(handle))
            handles.append(handle);
    return handles;
}

// The declaration attributes of an entry: its own, else those of the entries it is linked
// with (abstract origin, specification).
const DwarfOracle::Attribute *DeclAttribute(const DwarfOracle::Dump &dump, const DwarfOracle::Entry &entry,
                                            const std::string &name)
{
    return dump.FindThroughOrigins(entry, name);
}

// The first declaration (DW_AT_declaration) of a function of that name that states its line.
const DwarfOracle::Entry *PrototypeNamed(const DwarfOracle::Dump &dump, const std::string &name)
{
    // Entries without a line of their own are passed over, because the caller needs a line to
    // compare with. The result points into the dump's own entries; nullptr leaves the caller with
    // the entry it started from.
    for (const DwarfOracle::Entry &entry : dump.Entries)
        if (entry.Tag == "DW_TAG_subprogram" && entry.Has("DW_AT_declaration") &&
            entry.Has("DW_AT_decl_line") && entry.StringOf("DW_AT_name") == name)
            return &entry;
    return nullptr;
}

// A fixture's functions and globals: the declaration line, column and file that
// ELF_GetSymDeclSrcLoc gives are those of the DWARF.
void CheckDeclSrcLocs(const std::string &path, int *checked)
{
    // A fixture that cannot be dumped or opened returns early and adds nothing to the count. The
    // lower bound in the calling test is what stops a run without comparisons from passing.
    SCOPED_TRACE(path);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    OpenProgram program(path);
    if (!dump->Ok || !program.Opened)
        return;
    for (ELF_SYM_HANDLE handle : FunctionsAndGlobals()) {
        // Only .debug_info is searched, so a handle whose entry lies elsewhere would end the check
        // of this fixture here. The assertion leaves this function only; the test goes on with the
        // next path.
        const DwarfOracle::Entry *entry = dump->At(DwarfOracle::Section::Info, AttributesDieOffset(handle));
        ASSERT_NE(entry, nullptr) << std::hex << AttributesDieOffset(handle);
        SCOPED_TRACE(entry->StringOf("DW_AT_name") + " at " + std::to_string(entry->Offset));
        // The model is asked about the original handle. Only the expected side is switched to a
        // prototype below, so the model has to find that prototype by itself.
        const CSrcLoc loc = ELF_GetSymDeclSrcLoc(handle);
        // A function defined in assembly (GNU as describes it by name and code alone) is
        // declared where a C unit's prototype of that name says.
        if (!DeclAttribute(*dump, *entry, "DW_AT_decl_line") && entry->Tag == "DW_TAG_subprogram")
            if (const DwarfOracle::Entry *prototype = PrototypeNamed(*dump, entry->StringOf("DW_AT_name")))
                entry = prototype;
        const DwarfOracle::Attribute *line = DeclAttribute(*dump, *entry, "DW_AT_decl_line");
        if (!line || !line->HasNumber || line->Number == 0) {
            EXPECT_EQ(loc, CSrcLoc());
            continue;
        }
        ++*checked;
        EXPECT_EQ(U64(loc.Line), line->Number);
        const DwarfOracle::Attribute *column = DeclAttribute(*dump, *entry, "DW_AT_decl_column");
        // A column is optional in DWARF: without the attribute the model has to report 0, not
        // leave the location empty.
        EXPECT_EQ(U64(loc.Column), column && column->HasNumber ? column->Number : 0);
        const DwarfOracle::Attribute *file = DeclAttribute(*dump, *entry, "DW_AT_decl_file");
        ASSERT_TRUE(file && file->HasString);
        // File numbers in the model are its own and not the unit's DWARF file indices, so the path
        // from the dump is translated into the model's number before comparing.
        EXPECT_EQ(loc.FileNo, I32(ELF_GetFileNoOfPath(QString::fromStdString(file->String)))) << file->String;
        // Kept: the second answer is the first.
        EXPECT_EQ(ELF_GetSymDeclSrcLoc(handle), loc);
    }
}

// The fixture's first subprogram entry of a name, and its unit.
ELF_SYM_HANDLE FindFunction(const char *name)
{
    // The tag is tested as well as the name because the list also holds variables. The first match
    // wins, and 0 means not found, which the callers assert against.
    for (ELF_SYM_HANDLE handle : FunctionsAndGlobals())
        if (ELF_GetSymTag(handle) == DW_TAG_subprogram && ELF_GetSymName(handle) == QLatin1String(name))
            return handle;
    return 0;
}

// The first local of a function with a location of one of the kinds.
ELF_SYM_HANDLE FindLocalWithLocation(ELF_SYM_HANDLE function, U64 pc, U32 kind)
{
    // The PC is part of the search because a local's location can differ from one address to the
    // next. Only the first piece is compared, and a local with no location at that PC is skipped.
    // A function without an entry gives count 0, and so the same 0 as no match.
    Dwarf_Die die = ELFAPI_GetDieOfHandle(function);
    const I32 count = die ? ELFAPI_GetLocalCountOfDie(die) : 0;
    for (I32 i = 0; i < count; ++i) {
        const ELF_SYM_HANDLE local = ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, function, i);
        const ELF_SYM_LOC location = ELF_GetSymLocation(local, pc);
        if (location.Count > 0 && location.Pieces[0].Kind == kind)
            return local;
    }
    return 0;
}

// ---- A frame service with a fixed answer -------------------------------------------------

U64 g_FramePC = ~0ull;
U64 g_FrameBase = 0;
// Counts every request that reaches the evaluator, refused ones included, because the increment
// comes before the check of the input. A test can thus prove that a query never went to the frame.
int g_EvalCalls = 0;

U64 TestFramePC()
{
    return g_FramePC;
}

// Resolves frame-base-relative memory with a fixed frame base; nothing else.
int TestEval(const ELF_SYM_LOC &input, ELF_SYM_LOC *output)
{
    ++g_EvalCalls;
    // Anything but a frame-base offset is refused with -1 and leaves the output untouched. The
    // offset is signed and is added modulo 2^64, so a negative one works: base 0x20003F00 with
    // offset -8 gives 0x20003EF8.
    if (input.Count == 0 || input.Pieces[0].Kind != ELF_LOC_MEM_FRAME_BASE_OFFSET)
        return -1;
    *output = ElfLoc_Memory(g_FrameBase + U64(input.Pieces[0].Offset));
    return 0;
}

const ELF_FRAME_SERVICES kTestFrame = {TestFramePC, TestEval};

// Ties the registration to a scope, so the service is removed even when a failed ASSERT returns
// early from the test, and later tests start without a frame. Only the call count is reset here; a
// test sets g_FramePC and g_FrameBase itself before its first query.
struct FrameServiceScope
{
    FrameServiceScope()
    {
        g_EvalCalls = 0;
        FrameContext_RegisterFrameServices(&kTestFrame);
    }
    ~FrameServiceScope() { FrameContext_RegisterFrameServices(nullptr); }
};

} // namespace

TEST(SymAttributes, DeclarationLocationsEqualTheDwarf)
{
    int checked = 0;
    for (const std::string &path : ElfTest::ProgramFixtures())
        CheckDeclSrcLocs(path, &checked);
    EXPECT_GT(checked, 100);
}

// No program is opened here, so these answers must come without a model to consult. The "nothing"
// value differs by query: 0xFFFF for a tag, ~0 for an address, since 0 can be a real address on
// the target, and 0 for sizes, counts and related handles.
TEST(SymAttributes, HandleZeroGivesTheEmptyAnswers)
{
    EXPECT_TRUE(ELF_GetSymName(0).isEmpty());
    EXPECT_TRUE(ELF_GetSymDisplayName(0).isEmpty());
    EXPECT_TRUE(ELF_GetSymQualifiedName(0, true).isEmpty());
    EXPECT_TRUE(ELF_GetSymScopeName(0).isEmpty());
    EXPECT_TRUE(ELF_GetSymFileName(0).isEmpty());
    EXPECT_TRUE(ELF_GetBaseClassNames(0).isEmpty());
    EXPECT_EQ(ELF_GetBaseClassCount(0), 0u);
    EXPECT_EQ(ELF_GetSymTag(0), 0xFFFF);
    EXPECT_EQ(ELF_GetSymSize(0), 0u);
    EXPECT_EQ(ELF_GetSymAccess(0), 0);
    EXPECT_EQ(ELF_GetSymAddrRange(0), CAddrRange());
    EXPECT_EQ(ELF_GetSymAddr(0, false), ~0ull);
    EXPECT_EQ(ELF_GetSymAddr(0, true), ~0ull);
    EXPECT_TRUE(ElfLoc_Equal(ELF_GetSymLocation(0, ~0ull), ElfLoc_Empty()));
    EXPECT_EQ(ELF_GetSymDeclSrcLoc(0), CSrcLoc());
    EXPECT_EQ(ELF_GetSymSrcLoc(0), CSrcLoc());
    EXPECT_EQ(ELF_GetInlineCallSrcLoc(0), CSrcLoc());
    EXPECT_EQ(ELF_LocateSymSource(0), CSrcLoc());
    EXPECT_FALSE(ELF_IsElfSymHandle(0));
    EXPECT_FALSE(ELF_IsFunction(0));
    EXPECT_FALSE(ELF_IsDataSymbol(0));
    EXPECT_FALSE(ELF_IsLocalSymbol(0));
    EXPECT_EQ(ELF_GetEnclosingFunc(0), 0u);
    EXPECT_EQ(ELF_GetEnclosingType(0), 0u);
    // Nothing open: no register table, no macro.
    ELF_SYM_LOC rows[4];
    EXPECT_EQ(ELF_GetFrameRegTable(0x100, 4, rows), 0);
    EXPECT_TRUE(ELF_GetMacroText(QStringLiteral("X")).isEmpty());
}

TEST(SymAttributes, AccessTexts)
{
    // The codes 1 to 3 are DWARF's own accessibility values. 0, 4 and -1 probe both sides of that
    // range, where the text must be empty and no table may be read out of bounds.
    const struct
    {
        int Access;
        const char *Text;
    } cases[] = {{0, ""}, {1, "public"}, {2, "protected"}, {3, "private"}, {4, ""}, {-1, ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(ELF_GetAccessText(c.Access), QLatin1String(c.Text)) << c.Access;
    }
}

// The handles are made from bare numbers with no program open, so the kind has to be decided from
// the bits of the handle alone.
TEST(SymAttributes, ElfSymbolHandlesAndDataKinds)
{
    const ELF_SYM_HANDLE symbol = ElfHandle_MakeSym(0, 5);
    const ELF_SYM_HANDLE entry = ElfHandle_MakeDie(0, ELF_HANDLE_DEBUG_INFO | 0x40);
    EXPECT_TRUE(ELF_IsElfSymHandle(symbol));
    EXPECT_FALSE(ELF_IsElfSymHandle(entry));
    EXPECT_FALSE(ELF_IsElfSymHandle(ELF_HANDLE_ELF_SYMBOL | 5)); // no handle tag
}

TEST(SymAttributes, MembersOfStructsArePublicAndOfClassesPrivate)
{
    const std::string path = ElfTest::TargetPath("cpp-corpus-cm4-O0-dwarf5.elf");
    OpenProgram program(path);
    ASSERT_TRUE(program.Opened);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok);
    int structMembers = 0, classMembers = 0;
    for (const DwarfOracle::Entry &type : dump->Entries) {
        // Forward declarations are skipped because they list no members, and only entries in
        // .debug_info match the section flag put into the handle below.
        if (type.In != DwarfOracle::Section::Info || type.Has("DW_AT_declaration") ||
            (type.Tag != "DW_TAG_structure_type" && type.Tag != "DW_TAG_class_type"))
            continue;
        // The members as the model lists them.
        const ELF_SYM_HANDLE typeHandle =
            ELFAPI_MakeDieHandle(ELF_ProgramFile, type.Offset | ELF_HANDLE_DEBUG_INFO);
        Dwarf_Die typeDie = ELFAPI_GetDieOfHandle(typeHandle);
        // The dump lists every type, but the reader may have no entry registered for one; such a
        // type is passed over and not counted as an error.
        if (!typeDie)
            continue;
        const I32 count = ELFAPI_GetMemberCount(typeDie);
        for (I32 i = 0; i < count; ++i) {
            const ELF_SYM_HANDLE member = ELFAPI_ApplyDieFuncIdx(ELFAPI_GetMember, typeHandle, i);
            const DwarfOracle::Entry *entry =
                dump->At(DwarfOracle::Section::Info, AttributesDieOffset(member));
            ASSERT_NE(entry, nullptr);
            // The default access comes from the type that directly contains the member, so
            // anything the model lists that is not a data member, or whose parent is another
            // entry, is left out.
            if (entry->Tag != "DW_TAG_member" || dump->Parent(*entry) != &type)
                continue;
            // Starts from the language default, 1 for a struct and 3 for a class, and an explicit
            // attribute overrides it. The counters grow only in the branch without an attribute,
            // so they show that both defaults were really exercised.
            int expected = type.Tag == "DW_TAG_structure_type" ? 1 : 3;
            if (const DwarfOracle::Attribute *access = entry->Find("DW_AT_accessibility"))
                expected = access->Text.find("public") != std::string::npos      ? 1
                           : access->Text.find("protected") != std::string::npos ? 2
                                                                                 : 3;
            else
                ++(expected == 1 ? structMembers : classMembers);
            EXPECT_EQ(ELF_GetSymAccess(member), expected) << entry->StringOf("DW_AT_name");
        }
    }
    // Both defaults were seen.
    EXPECT_GT(structMembers, 0);
    EXPECT_GT(classMembers, 0);
}

TEST(SymAttributes, StaticLocationIsKeptAndLocalRecomputedPerPC)
{
    OpenProgram program(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(program.Opened);
    ELF_SYM_HANDLE global = 0;
    for (ELF_SYM_HANDLE handle : FunctionsAndGlobals())
        if (ELF_GetSymName(handle) == QLatin1String("g_counter") && ELF_IsDataSymbol(handle))
            global = handle;
    ASSERT_NE(global, 0u);
    // This first query fills the cache. It uses PC 0, and the later one uses 0x1234, so a location
    // kept per PC would miss the planted marker.
    const ELF_SYM_LOC first = ELF_GetSymLocation(global, 0);
    ASSERT_EQ(first.Count, 1u);
    EXPECT_EQ(first.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
    // A changed cache entry comes back for any PC: the location was computed once.
    const ELF_SYM_LOC marker = ElfLoc_Const(0x5EED);
    {
        // The lock covers only the planting of the marker and is released at the end of the block,
        // before the next query.
        QMutexLocker locker(&ELF_ModelMutex);
        ElfModel().SymbolCaches.SymLocations.insert(global, marker);
    }
    EXPECT_TRUE(ElfLoc_Equal(ELF_GetSymLocation(global, 0x1234), marker));

    const ELF_SYM_HANDLE function = FindFunction("accumulate");
    ASSERT_NE(function, 0u);
    const U64 pc = ELF_GetSymAddrRange(function).start;
    const ELF_SYM_HANDLE local = FindLocalWithLocation(function, pc, ELF_LOC_MEM_FRAME_BASE_OFFSET);
    ASSERT_NE(local, 0u);
    EXPECT_TRUE(ELF_IsLocalSymbol(local));
    EXPECT_EQ(ELF_GetEnclosingFunc(local), function);
    {
        // The same marker is planted for the local, but here it must be ignored: a local's
        // location depends on the PC, so a kept one could be wrong elsewhere in the function.
        QMutexLocker locker(&ELF_ModelMutex);
        ElfModel().SymbolCaches.SymLocations.insert(local, marker);
    }
    const ELF_SYM_LOC again = ELF_GetSymLocation(local, pc);
    EXPECT_FALSE(ElfLoc_Equal(again, marker));
    EXPECT_EQ(again.Pieces[0].Kind, U32(ELF_LOC_MEM_FRAME_BASE_OFFSET));
}

TEST(SymAttributes, LocalAddressIsEvaluatedInTheSelectedFrame)
{
    OpenProgram program(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(program.Opened);
    const ELF_SYM_HANDLE function = FindFunction("accumulate");
    ASSERT_NE(function, 0u);
    const U64 pc = ELF_GetSymAddrRange(function).start;
    const ELF_SYM_HANDLE local = FindLocalWithLocation(function, pc, ELF_LOC_MEM_FRAME_BASE_OFFSET);
    ASSERT_NE(local, 0u);
    // Read before the frame service exists: the location is still the unresolved offset from the
    // frame base, which the expected address below is built from.
    const I64 offset = ELF_GetSymLocation(local, pc).Pieces[0].Offset;

    // Without a frame (and raw): a stack slot has no address of its own.
    EXPECT_EQ(ELF_GetSymAddr(local, false), ~0ull);
    EXPECT_EQ(ELF_GetSymAddr(local, true), ~0ull);

    FrameServiceScope frame;
    // The frame's PC is put inside the function, at the address the offset was read for, so the
    // local has the same location when the query takes its PC from the frame.
    g_FramePC = pc;
    g_FrameBase = 0x20003F00;
    EXPECT_EQ(ELF_GetSymAddr(local, false), 0x20003F00 + U64(offset));
    EXPECT_EQ(g_EvalCalls, 1);
    EXPECT_EQ(ELF_GetSymAddr(local, true), ~0ull); // raw: never evaluated
    EXPECT_EQ(g_EvalCalls, 1);
    // A global is not evaluated in the frame.
    ELF_SYM_HANDLE global = 0;
    for (ELF_SYM_HANDLE handle : FunctionsAndGlobals())
        if (ELF_GetSymName(handle) == QLatin1String("g_magic") && ELF_IsDataSymbol(handle))
            global = handle;
    ASSERT_NE(global, 0u);
    // The count in the next check stays at 1, which shows that the global's address came straight
    // from its static location.
    EXPECT_NE(ELF_GetSymAddr(global, false), ~0ull);
    EXPECT_EQ(g_EvalCalls, 1);
    // The selected frame's PC is the default frame PC.
    EXPECT_TRUE(ElfLoc_Equal(ELF_GetSymLocation(local, ~0ull), ELF_GetSymLocation(local, pc)));
}

TEST(SymAttributes, EmptyResultsAreKeptUntilClose)
{
    OpenProgram program(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(program.Opened);
    ELF_SYM_HANDLE unit = 0;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        ASSERT_FALSE(ElfModel().SymbolLists.CompilationUnits.isEmpty());
        unit = ElfModel().SymbolLists.CompilationUnits.first();
    }
    // A unit has no declaration line: the empty answer is stored and returned.
    EXPECT_EQ(ELF_GetSymDeclSrcLoc(unit), CSrcLoc());
    {
        QMutexLocker locker(&ELF_ModelMutex);
        // contains() is needed here, because value() returns the same default CSrcLoc for a
        // missing key and could not tell a stored empty answer from none.
        ASSERT_TRUE(ElfModel().SymbolCaches.SymDeclSrcLocs.contains(unit));
        EXPECT_EQ(ElfModel().SymbolCaches.SymDeclSrcLocs.value(unit), CSrcLoc());
        // A size of 0 is planted to catch a cache that takes 0 for "not computed yet": it would
        // compute the size again and return the unit's real one.
        ElfModel().SymbolCaches.SymSizes.insert(unit, 0);
    }
    EXPECT_EQ(ELF_GetSymSize(unit), 0u); // the kept 0, not the unit's size
    // Closed explicitly, ahead of the end of the scope, so that the emptied caches can be
    // inspected.
    ELF_Close();
    QMutexLocker locker(&ELF_ModelMutex);
    EXPECT_TRUE(ElfModel().SymbolCaches.SymDeclSrcLocs.isEmpty());
    EXPECT_TRUE(ElfModel().SymbolCaches.SymSizes.isEmpty());
}

TEST(SymAttributes, FrameRegisterTableOfAnOpenProgram)
{
    OpenProgram program(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(program.Opened);
    const ELF_SYM_HANDLE function = FindFunction("accumulate");
    ASSERT_NE(function, 0u);
    ELF_SYM_LOC rows[16];
    // The return value follows the number of rows asked for: 16 gives 16 and, on the next line, 0
    // gives 0. With nothing open the same call gives 0 for any capacity.
    EXPECT_EQ(ELF_GetFrameRegTable(ELF_GetSymAddrRange(function).start, 16, rows), 16);
    EXPECT_EQ(ELF_GetFrameRegTable(ELF_GetSymAddrRange(function).start, 0, rows), 0);
}

TEST(SymAttributes, MacroTextsMatchTheDwarf)
{
    const std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5-g3.elf");
    const DwarfOracle::ToolRun run = DwarfOracle::RunTool({"llvm-dwarfdump", "--debug-macro", path}, 60);
    ASSERT_TRUE(run.Started && !run.TimedOut && run.ExitCode == 0);
    OpenProgram program(path);
    ASSERT_TRUE(program.Opened);
    int checked = 0;
    for (const char *name : {"__STDC_VERSION__", "__GNUC__", "__ARM_ARCH"}) {
        // The last definition of the name in the dump: "... macro: NAME value".
        const std::string key = std::string("macro: ") + name + " ";
        std::string expected;
        // Each hit overwrites the last, which leaves the final definition. For "macro: __GNUC__
        // 13" the key has 16 characters; found at 100 with the line end at 118, the value is 118 -
        // 100 - 16 = 2 characters, "13". On a last line without a newline the length is huge and
        // substr stops at the end of the text.
        for (size_t at = run.Out.find(key); at != std::string::npos; at = run.Out.find(key, at + 1))
            expected = run.Out.substr(at + key.size(), run.Out.find('\n', at) - at - key.size());
        if (expected.empty())
            continue;
        ++checked;
        EXPECT_EQ(ELF_GetMacroText(QLatin1String(name)).toStdString(), expected) << name;
    }
    // A name the dump does not define, or defines as empty, is skipped above, so at least two of
    // the three must really have been compared.
    EXPECT_GE(checked, 2);
    EXPECT_TRUE(ELF_GetMacroText(QStringLiteral("NO_SUCH_MACRO_XYZ")).isEmpty());
}

TEST(SymAttributes, LocateSourceOfLocals)
{
    OpenProgram program(ElfTest::TargetPath("cpp-corpus-cm4-O0-dwarf5.elf"));
    ASSERT_TRUE(program.Opened);
    int artificial = 0, declared = 0;
    for (ELF_SYM_HANDLE function : FunctionsAndGlobals()) {
        if (ELF_GetSymTag(function) != DW_TAG_subprogram)
            continue;
        Dwarf_Die die = ELFAPI_GetDieOfHandle(function);
        const I32 count = die ? ELFAPI_GetLocalCountOfDie(die) : 0;
        for (I32 i = 0; i < count; ++i) {
            const ELF_SYM_HANDLE local = ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, function, i);
            // The locals of a function include its parameters, and only those are checked here,
            // since the compiler-made "this" is among them.
            if (ELF_GetSymTag(local) != DW_TAG_formal_parameter)
                continue;
            const CSrcLoc declaration = ELF_GetSymDeclSrcLoc(local);
            if (declaration.IsValid()) {
                ++declared;
                EXPECT_EQ(ELF_LocateSymSource(local), declaration);
            } else {
                // "this" has no declaration line: the source window shows its function.
                ++artificial;
                EXPECT_EQ(ELF_LocateSymSource(local), ELF_GetSymSrcLoc(ELF_GetEnclosingFunc(local)));
            }
        }
    }
    // Both counts must be above 0, or one of the two branches, own declaration or fallback to the
    // enclosing function, would have gone untested.
    EXPECT_GT(artificial, 0);
    EXPECT_GT(declared, 0);
}
