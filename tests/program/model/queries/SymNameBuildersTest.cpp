// Names and source locations the model composes for a symbol: scope, qualified and
// display names on the C and C++ corpus, parameter lists against llvm-dwarfdump, the
// "<stdin>" unit against addr2line, and register names.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/model/queries/SymNameBuilders.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// Checks composed symbol names by holding two views of one ELF file side by side: a DWARF dump
// that serves as the oracle, and the program opened in the model. A test finds an entry in the
// dump, turns its offset into a model handle and compares the model's text for that handle with
// fixed strings, the dump or addr2line. Handles are made from the global ELF_ProgramFile, so the
// program has to stay open while they are used. The register test opens no program; it installs
// callbacks in global state and takes them out again at its end.
struct NameBuilderProgram
{
    // Not owned: nothing in this struct frees it, and the entries that Find returns point into it.
    const DwarfOracle::Dump *Dump = nullptr;
    ElfTest::OpenProgram Program;
    // Must stay declared after Dump and Program, because members are initialised in declaration
    // order and this one reads both.
    bool Opened = false;
    explicit NameBuilderProgram(const std::string &name)
        : Dump(DwarfOracle::Load(ElfTest::TargetPath(name))), Program(ElfTest::TargetPath(name)),
          Opened(Dump->Ok && Program.Opened)
    {}

    // The flag ORed into the offset marks it as a .debug_info offset, so only entries of that
    // section may be passed in. The file comes from the global and not from the Program member,
    // which matters when two programs are alive at once.
    ELF_SYM_HANDLE HandleOf(const DwarfOracle::Entry &entry) const
    {
        return ELFAPI_MakeDieHandle(ELF_ProgramFile, entry.Offset | ELF_HANDLE_DEBUG_INFO);
    }
    // The first definition of a tag and name whose parent has the given tag ("" for any).
    const DwarfOracle::Entry *Find(const std::string &tag, const std::string &name,
                                   const std::string &parentTag = std::string()) const
    {
        // Entries are tried in dump order and a declaration matches as well as a definition; the
        // display name test needs that to find area inside its class.
        for (const DwarfOracle::Entry &entry : Dump->Entries) {
            if (entry.In != DwarfOracle::Section::Info || entry.Tag != tag ||
                entry.StringOf("DW_AT_name") != name)
                continue;
            // A null parent matches only when no parent tag was asked for, as in the search for
            // the "<stdin>" unit.
            const DwarfOracle::Entry *parent = Dump->Parent(entry);
            if (parentTag.empty() || (parent && parent->Tag == parentTag))
                return &entry;
        }
        return nullptr;
    }
};

// Sets a preference for the scope of a test.
struct PreferenceScope
{
    int Id;
    U64 Saved;
    // The old value is read in the initialiser list, before the body overwrites it.
    PreferenceScope(int id, U64 value) : Id(id), Saved(SysVar_GetValue(SysVar_GetRow(id)))
    {
        SysVar_SetValue(SysVar_GetRow(id), value, false);
    }
    // Runs on an early return from a failed ASSERT too, so a failing test does not leak its
    // preference into the next one.
    ~PreferenceScope() { SysVar_SetValue(SysVar_GetRow(Id), Saved, false); }
};

// A parameter list cut at its top-level ", " (a function-pointer type keeps its own commas).
QStringList SplitTopLevel(const QString &text)
{
    QStringList pieces;
    // Without this the append after the loop would yield one empty piece, and a function without
    // parameters would seem to have one.
    if (text.isEmpty())
        return pieces;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // For "int (*)(int, char), int" the depth is 1 at the first comma and 0 at the second, so
        // the cut gives "int (*)(int, char)" and "int".
        depth += c == QLatin1Char('(') || c == QLatin1Char('[')   ? 1
                 : c == QLatin1Char(')') || c == QLatin1Char(']') ? -1
                                                                  : 0;
        if (depth == 0 && c == QLatin1Char(',')) {
            pieces.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    // The last piece has no comma after it, so the loop never adds it.
    pieces.append(text.mid(start).trimmed());
    return pieces;
}

} // namespace

TEST(SymNameBuilders, ScopeNamesOfTheCCorpus)
{
    NameBuilderProgram program("c-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(program.Opened);
    // The static local shows that the enclosing function joins the scope after the unit's file,
    // which makes its forced qualified name "main.c::next_id::s_next".
    const struct
    {
        const char *Tag;
        const char *Name;
        const char *ParentTag;
        const char *Scope;
    } cases[] = {
        {"DW_TAG_variable", "g_counter", "DW_TAG_compile_unit", "main.c"},
        {"DW_TAG_subprogram", "next_id", "DW_TAG_compile_unit", "main.c"},
        {"DW_TAG_variable", "s_next", "DW_TAG_subprogram", "main.c::next_id"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const DwarfOracle::Entry *entry = program.Find(c.Tag, c.Name, c.ParentTag);
        // Has to be an ASSERT, since the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr);
        const ELF_SYM_HANDLE handle = program.HandleOf(*entry);
        EXPECT_EQ(ELF_GetSymScopeName(handle), QLatin1String(c.Scope));
        EXPECT_EQ(ELF_GetSymQualifiedName(handle, true),
                  QLatin1String(c.Scope) + QStringLiteral("::") + c.Name);
    }
}

TEST(SymNameBuilders, ScopeNamesOfTheCppCorpus)
{
    NameBuilderProgram program("cpp-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(program.Opened);
    ASSERT_EQ(ELF_SrcLang, int(ELF_SRC_LANG_CPP));
    const struct
    {
        const char *Tag;
        const char *Name;
        const char *ParentTag;
        const char *Scope;
    } cases[] = {
        // Class members: the classes and namespaces, no unit.
        {"DW_TAG_member", "m_origin", "DW_TAG_class_type", "telvo::geometry::Shape"},
        {"DW_TAG_member", "m_radius", "DW_TAG_class_type", "telvo::geometry::Circle"},
        // The anonymous namespace adds nothing: the unit's file names the scope.
        // A function at file scope.
        {"DW_TAG_subprogram", "total_area", "DW_TAG_compile_unit", "main.cpp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const DwarfOracle::Entry *entry = program.Find(c.Tag, c.Name, c.ParentTag);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(ELF_GetSymScopeName(program.HandleOf(*entry)), QLatin1String(c.Scope));
    }
    // A function of the anonymous namespace: the namespace adds nothing, the unit's file
    // names the scope.
    QList<ELF_SYM_HANDLE> functions;
    {
        // The lock covers only the copy; the loop below then walks its own list and calls the name
        // functions without holding the mutex.
        QMutexLocker locker(&ELF_ModelMutex);
        functions = ElfModel().FunctionTables.Functions;
    }
    int hidden = 0;
    for (ELF_SYM_HANDLE function : functions) {
        if (!ElfHandle_IsDie(function) || ELF_GetSymName(function) != QLatin1String("bump_hidden"))
            continue;
        ++hidden;
        EXPECT_EQ(ELF_GetSymScopeName(function), QStringLiteral("main.cpp"));
    }
    // Zero would mean the loop checked nothing, and two that the function is listed twice.
    EXPECT_EQ(hidden, 1);
    // A unique name stays as it is unless the qualification is forced.
    const DwarfOracle::Entry *unique = program.Find("DW_TAG_subprogram", "total_area", "DW_TAG_compile_unit");
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(ELF_GetSymQualifiedName(program.HandleOf(*unique), false), QStringLiteral("total_area"));
    EXPECT_EQ(ELF_GetSymQualifiedName(program.HandleOf(*unique), true),
              QStringLiteral("main.cpp::total_area"));
}

TEST(SymNameBuilders, DisplayNamesFollowThePreferences)
{
    NameBuilderProgram program("cpp-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(program.Opened);
    // The declaration of Circle::area inside its class: a member function without parameters
    // other than the artificial "this".
    const DwarfOracle::Entry *area = program.Find("DW_TAG_subprogram", "area", "DW_TAG_class_type");
    ASSERT_NE(area, nullptr);
    const ELF_SYM_HANDLE handle = program.HandleOf(*area);
    const QString className = QString::fromStdString(program.Dump->Parent(*area)->StringOf("DW_AT_name"));
    // Taken from the model, so the check below covers how class, name and parameters are joined,
    // not the parameter text itself.
    const QString params = ELF_GetFuncParamText(handle);
    {
        PreferenceScope prefix(PREF_PREFIX_FUNC_CLASS_NAMES, 1);
        PreferenceScope signatures(PREF_SHOW_FUNC_TYPE_SIGNATURES, 1);
        EXPECT_EQ(ELF_GetSymDisplayName(handle),
                  className + QStringLiteral("::area(") + params + QLatin1Char(')'));
    }
    {
        // The block above has ended, so its values are already restored before these scopes save
        // and switch both preferences off.
        PreferenceScope prefix(PREF_PREFIX_FUNC_CLASS_NAMES, 0);
        PreferenceScope signatures(PREF_SHOW_FUNC_TYPE_SIGNATURES, 0);
        EXPECT_EQ(ELF_GetSymDisplayName(handle), QStringLiteral("area"));
    }
    // A function without parameters shows "()"; a symbol-table function no parentheses.
    PreferenceScope signatures(PREF_SHOW_FUNC_TYPE_SIGNATURES, 1);
    // Opened while the first program is still alive. HandleOf follows the global file, so handles
    // of the first program are not used from here on.
    NameBuilderProgram c("c-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(c.Opened);
    const DwarfOracle::Entry *nextId = c.Find("DW_TAG_subprogram", "next_id", "DW_TAG_compile_unit");
    ASSERT_NE(nextId, nullptr);
    EXPECT_EQ(ELF_GetSymDisplayName(c.HandleOf(*nextId)), QStringLiteral("next_id()"));
    QList<ELF_SYM_HANDLE> elfSymbols;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        elfSymbols = ElfModel().SymbolLists.ElfSymbols;
    }
    int elfFunctions = 0;
    for (ELF_SYM_HANDLE symbol : elfSymbols) {
        if (!ELF_IsFunction(symbol))
            continue;
        ++elfFunctions;
        // Signatures are still switched on here, so equality with the plain name proves that no
        // parentheses were added.
        EXPECT_EQ(ELF_GetSymDisplayName(symbol), ELF_GetSymName(symbol));
    }
    EXPECT_GT(elfFunctions, 0);
}

TEST(SymNameBuilders, ParameterListsMatchTheDwarf)
{
    for (const char *name : {"c-corpus-cm4-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf5.elf"}) {
        SCOPED_TRACE(name);
        NameBuilderProgram program(name);
        ASSERT_TRUE(program.Opened);
        int withParams = 0, typesCompared = 0;
        for (const DwarfOracle::Entry &entry : program.Dump->Entries) {
            // The comparison counts an entry's own children, so entries that refer to another one
            // for part of their description are left out, as are those for which the reader
            // returns no DIE.
            if (entry.In != DwarfOracle::Section::Info || entry.Tag != "DW_TAG_subprogram" ||
                entry.Has("DW_AT_declaration") || entry.Has("DW_AT_specification") ||
                entry.Has("DW_AT_abstract_origin") || !ELFAPI_GetDieOfHandle(program.HandleOf(entry)))
                continue;
            SCOPED_TRACE(testing::Message()
                         << entry.StringOf("DW_AT_name") << " at 0x" << std::hex << entry.Offset);
            QString text;
            {
                QMutexLocker locker(&ELF_ModelMutex);
                text = ELF_GetFuncParamText(program.HandleOf(entry));
            }
            const QStringList pieces = SplitTopLevel(text);
            std::vector<const DwarfOracle::Entry *> params;
            // Children holds indices into Entries. Only direct children count, so parameters of
            // inlined calls nested deeper are not mixed in.
            for (int child : entry.Children)
                if (program.Dump->Entries[child].Tag == "DW_TAG_formal_parameter")
                    params.push_back(&program.Dump->Entries[child]);
            // Stops on a mismatch because the loop below indexes pieces by parameter number.
            ASSERT_EQ(size_t(pieces.size()), params.size()) << text.toStdString();
            withParams += params.empty() ? 0 : 1;
            for (size_t i = 0; i < params.size(); ++i) {
                // The type texts compose typedefs away; a type that is no typedef reads the same.
                const DwarfOracle::Entry *type = program.Dump->Target(*params[i], "DW_AT_type");
                if (!type || type->Tag != "DW_TAG_base_type")
                    continue;
                ++typesCompared;
                EXPECT_EQ(pieces[qsizetype(i)].toStdString(), type->StringOf("DW_AT_name"));
            }
        }
        // Both counters guard against a run in which the filters skip everything and the test
        // passes without comparing anything.
        EXPECT_GT(withParams, 0);
        EXPECT_GT(typesCompared, 0);
    }
}

TEST(SymNameBuilders, StdinUnitIsNamedAfterItsSourceFile)
{
    NameBuilderProgram program("c-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(program.Opened);
    const DwarfOracle::Entry *unit = program.Find("DW_TAG_compile_unit", "<stdin>");
    ASSERT_NE(unit, nullptr);
    // All ones stands for a missing attribute, which the next line turns into a failure.
    const U64 low = unit->NumberOf("DW_AT_low_pc", ~0ull);
    ASSERT_NE(low, ~0ull);
    // addr2line names the file of the unit's first address.
    const std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    std::ostringstream command;
    command << ElfTest::ToolFor(path, "addr2line") << " -e " << ElfTest::ShellQuote(path) << " 0x" << std::hex
            << low;
    const std::string out = ElfTest::RunCommand(command.str());
    // The output has the form path:line, so cutting at the last colon turns "/src/main.c:12" into
    // "/src/main.c" and keeps colons within the path.
    const std::string file = out.substr(0, out.rfind(':'));
    ASSERT_FALSE(file.empty()) << out;
    const QString name = ELF_GetSymName(program.HandleOf(*unit));
    // Compares file numbers instead of strings, so two spellings that resolve to the same file
    // agree.
    EXPECT_EQ(ELF_GetFileNoOfPath(name), ELF_GetFileNoOfPath(QString::fromStdString(file)))
        << name.toStdString();
}

// ---- Register names -------------------------------------------------------------------------

namespace {

// Registers 0 to 15 map to themselves; -1 says that the core has no such register.
int IdentityRegMap(U32 dwarfReg)
{
    return dwarfReg < 16 ? int(dwarfReg) : -1;
}

// The null string for register 5 stands for a register the window cannot name.
QString TestRegName(U32 coreReg)
{
    return coreReg == 5 ? QString() : QStringLiteral("core%1").arg(coreReg);
}

} // namespace

TEST(SymNameBuilders, RegisterNames)
{
    // Without a core layer and register window: the pseudo registers and "R<n>".
    EXPECT_STREQ(ELF_GetRegName(7), "R7");
    EXPECT_STREQ(ELF_GetRegName(1035), "same as caller");
    EXPECT_STREQ(ELF_GetRegName(1034), "<undefined>");
    // Lies above 2147483647, so a number formatted as signed 32-bit would come out negative.
    EXPECT_STREQ(ELF_GetRegName(4000000000u), "R4000000000");

    CORE_LINK link = {};
    link.DwarfRegToCoreReg = IdentityRegMap;
    // Registers the address of a local, so it must be unregistered before the test returns.
    Core::RegisterLink(&link);
    FrameContext_SetRegisterNameQuery(TestRegName);
    // Both callbacks take part: 7 maps to core register 7, which the window names "core7".
    EXPECT_STREQ(ELF_GetRegName(7), "core7");
    EXPECT_STREQ(ELF_GetRegName(5), "R5");   // the window has no name for it
    EXPECT_STREQ(ELF_GetRegName(20), "R20"); // the core maps it to no register
    // The map returns -1 for 1035 as it does for 20, yet the pseudo name still wins over "R1035".
    EXPECT_STREQ(ELF_GetRegName(1035), "same as caller");
    // Reached even after a failed check, because the checks above are EXPECTs, which do not
    // return.
    FrameContext_SetRegisterNameQuery(nullptr);
    Core::RegisterLink(nullptr);
}
