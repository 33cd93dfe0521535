// The short ways the function steps take to an entry's tag, address ranges and an
// inlined instance's call site, against the general readers and llvm-dwarfdump over
// the fixtures: every entry's tag and ranges, and every inlined instance's call site
// (own call line, none: the enclosing function's line, file index 0), read alone,
// with the file numbers kept across one file's instances, and as the open kept it.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/RequiredTools.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/model/queries/SymNameBuilders.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>
#include <libdwarf/libdwarf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ElfTest::OpenProgram;

ELF_SYM_HANDLE HandleOf(const DwarfOracle::Entry &entry)
{
    return ELFAPI_MakeDieHandle(ELFAPI_GetProgramFile(),
                                ElfDie_MakeKey(entry.Offset, entry.In == DwarfOracle::Section::Info));
}

std::string TagName(U16 tag)
{
    const char *name = nullptr;
    return dwarf_get_TAG_name(tag, &name) == DW_DLV_OK && name ? name : "?";
}

// The call site as the general readers give it: the call line through the linked
// entries decides between the call-site location and the enclosing function's line.
CSrcLoc GeneralCallSite(ELF_SYM_HANDLE handle)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    I32 found = 0;
    const U64 line = die ? ELFAPI_GetAttrValue(die, DW_AT_call_line, &found) : 0;
    return found && line != 0 ? ELF_GetDeclOrCallSrcLoc(handle, 1) : ELF_GetSrcLocInEnclosingFunc(handle);
}

// An entry's address ranges as the general readers give them: its own range list when
// it has one and no pair of its own, else the low_pc/high_pc pair found through the
// linked entries, else its own range list.
std::vector<U64> GeneralRanges(Dwarf_Die die)
{
    U64 pairs[2 * 64];
    I32 count = 0;
    if (!ELFAPI_HasOwnAttr(die, DW_AT_low_pc) && ELFAPI_HasOwnAttr(die, DW_AT_ranges) &&
        !ELFAPI_HasOwnAttr(die, DW_AT_high_pc))
        count = ELFAPI_GetDieRanges(die, 64, pairs);
    else if (ELFAPI_GetDieLowHigh(die, 1, pairs))
        count = 1;
    else
        count = ELFAPI_GetDieRanges(die, 64, pairs);
    return std::vector<U64>(pairs, pairs + 2 * std::min<I32>(count, 64));
}

std::vector<U64> HandleRanges(ELF_SYM_HANDLE handle)
{
    U64 pairs[2 * 64];
    const I32 count = std::min<I32>(ELFAPI_GetSymAddrRanges(handle, 64, pairs), 64);
    return std::vector<U64>(pairs, pairs + 2 * std::max<I32>(count, 0));
}

struct CallSiteCounts
{
    int WithLine = 0;
    int WithoutLine = 0;
    int FileIndexZero = 0;
};

void CheckTagsAndCallSites(const std::string &path, int *registered, CallSiteCounts *counts)
{
    SCOPED_TRACE(path);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    OpenProgram program(path);
    if (!program.Opened)
        return;
    QMutexLocker locker(&ELF_ModelMutex);

    std::vector<const DwarfOracle::Entry *> instances;
    for (const DwarfOracle::Entry &entry : dump->Entries) {
        const ELF_SYM_HANDLE handle = HandleOf(entry);
        // Registered entries answer from their record, the others as invalid: both as the
        // library's own reading does.
        ASSERT_EQ(ELF_GetSymTag(handle), ELFAPI_GetSymTag(handle)) << std::hex << entry.Offset;
        if (!ELFAPI_GetDieOfHandle(handle))
            continue;
        ++*registered;
        EXPECT_EQ(TagName(ELF_GetSymTag(handle)), entry.Tag) << std::hex << entry.Offset;
        EXPECT_EQ(HandleRanges(handle), GeneralRanges(ELFAPI_GetDieOfHandle(handle)))
            << std::hex << entry.Offset;
        if (entry.Tag == "DW_TAG_inlined_subroutine")
            instances.push_back(&entry);
    }

    // Kept across the whole file, filled in the reverse of the open's order.
    ELF_CALL_FILE_NUMBERS files;
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        const DwarfOracle::Entry &entry = **it;
        SCOPED_TRACE(std::to_string(entry.Offset));
        const ELF_SYM_HANDLE handle = HandleOf(entry);
        const CSrcLoc general = GeneralCallSite(handle);
        EXPECT_EQ(ELF_ReadInlineCallSrcLoc(handle, nullptr), general);
        EXPECT_EQ(ELF_ReadInlineCallSrcLoc(handle, &files), general);
        EXPECT_EQ(ELF_GetInlineCallSrcLoc(handle), general);

        const DwarfOracle::Attribute *line = dump->FindThroughOrigins(entry, "DW_AT_call_line");
        if (!line || !line->HasNumber || line->Number == 0) {
            ++counts->WithoutLine;
            continue;
        }
        ++counts->WithLine;
        EXPECT_EQ(U64(general.Line), line->Number);
        const DwarfOracle::Attribute *column = dump->FindThroughOrigins(entry, "DW_AT_call_column");
        EXPECT_EQ(U64(general.Column), column && column->HasNumber ? column->Number : 0);
        const DwarfOracle::Attribute *file = dump->FindThroughOrigins(entry, "DW_AT_call_file");
        if (file && file->HasString) {
            EXPECT_EQ(general.FileNo, I32(ELF_GetFileNoOfPath(QString::fromStdString(file->String))))
                << file->String;
        }
        // DWARF 5 numbers the unit's primary file 0.
        I32 found = 0;
        const U64 index = ELFAPI_GetAttrValue(ELFAPI_GetDieOfHandle(handle), DW_AT_call_file, &found);
        counts->FileIndexZero += found && index == 0;
    }
}

// Two inlined calls; the program's assembly is edited so that the first names its
// unit's primary file by index 0 and the second has no call line of its own.
const char TWO_INLINED_CALLS_SOURCE[] = R"(
static inline __attribute__((always_inline)) int twice(int x) { return x * 2; }
static inline __attribute__((always_inline)) int thrice(int x) { return x * 3; }
volatile int sink;
void _start(void)
{
    for (;;) {
        sink = twice(sink);
        sink = thrice(sink);
    }
}
)";

bool ReplaceOnce(std::string &text, size_t at, const std::string &from, const std::string &to)
{
    if (at == std::string::npos || text.compare(at, from.size(), from) != 0)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// Builds the edited program in `dir`; "" when the cross compiler is missing or the
// assembly does not have the expected shape.
std::string BuildEditedCallSites(const QTemporaryDir &dir)
{
    const std::string source = dir.filePath("calls.c").toStdString();
    const std::string assembly = dir.filePath("calls.s").toStdString();
    const std::string program = dir.filePath("calls.elf").toStdString();
    std::ofstream(source) << TWO_INLINED_CALLS_SOURCE;
    // -dA names every attribute in a comment, so the edits find their lines.
    DwarfOracle::ToolRun compile =
        DwarfOracle::RunTool({"arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", "-g", "-gdwarf-5", "-O1",
                              "-dA", "-S", "-o", assembly, source},
                             120);
    if (compile.ExitCode != 0)
        return "";
    std::ifstream input(assembly);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const size_t callFile = text.find("@ DW_AT_call_file");
    const std::string one = ".byte\t0x1\t";
    const std::string lineCode = ".uleb128 0x59\t@ (DW_AT_call_line)";
    // The second instance's abbreviation: DW_AT_call_line becomes a vendor attribute of
    // the same form, so the entry's bytes stay as they are.
    if (!ReplaceOnce(text, callFile == std::string::npos ? callFile : text.rfind(one, callFile), one,
                     ".byte\t0x0\t") ||
        !ReplaceOnce(text, text.rfind(lineCode), lineCode, ".uleb128 0x3fff\t@ (vendor attribute)"))
        return "";
    std::ofstream(assembly) << text;
    DwarfOracle::ToolRun link =
        DwarfOracle::RunTool({"arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", "-nostdlib",
                              "-Wl,-Ttext=0x1000", "-o", program, assembly},
                             120);
    return link.ExitCode == 0 ? program : "";
}

} // namespace

TEST(SymAttributeFastPaths, RecordedTagsAndOnePassCallSitesEqualTheGeneralReaders)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    int registered = 0;
    CallSiteCounts counts;
    for (const std::string &path : ElfTest::ProgramFixtures())
        CheckTagsAndCallSites(path, &registered, &counts);
    EXPECT_GT(registered, 0);
    EXPECT_GT(counts.WithLine, 0);
    RecordProperty("instances_without_call_line", counts.WithoutLine);
    RecordProperty("call_file_index_zero", counts.FileIndexZero);
}

TEST(SymAttributeFastPaths, CallSiteOfFileIndexZeroAndWithoutCallLine)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildEditedCallSites(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the edited call sites";
    int registered = 0;
    CallSiteCounts counts;
    CheckTagsAndCallSites(path, &registered, &counts);
    EXPECT_EQ(counts.WithLine, 1);
    EXPECT_EQ(counts.FileIndexZero, 1);
    EXPECT_EQ(counts.WithoutLine, 1);
}
