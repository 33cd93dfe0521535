// Edge cases of the code-profile tree that need programs of their own: the size limit of a
// row's code range (1,000,000 bytes kept, 1,000,001 left out), checked against nm -S on a
// program assembled here, and code that the line table gives line 0, checked against
// llvm-dwarfdump: it stays under its function and never makes a line row of line 0.

#include "trace/profile/CodeProfileTree.h"

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/TargetFiles.h"
#include "trace/profile/CodeProfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <sstream>

namespace {

// Two functions around the limit, after a small one; no debug information, so the rows come
// from the ELF symbol table.
const char *const SIZE_LIMIT_SOURCE = R"(
    .syntax unified
    .thumb
    .text
    .globl small
    .type small, %function
    .thumb_func
small:
    bx lr
    .size small, . - small
    .globl exact_million
    .type exact_million, %function
    .thumb_func
exact_million:
    .space 1000000
    .size exact_million, . - exact_million
    .globl one_over
    .type one_over, %function
    .thumb_func
one_over:
    .space 1000001
    .size one_over, . - one_over
)";

void VisitRows(CCodeProfileItem *item, const std::function<void(CCodeProfileItem *)> &visit)
{
    visit(item);
    for (auto &child : item->Children)
        VisitRows(child.get(), visit);
}

TEST(CodeProfileTreeEdges, RangeSizeLimit)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("limit.s").toStdString();
    const std::string elf = dir.filePath("limit.elf").toStdString();
    QFile file(QString::fromStdString(source));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SIZE_LIMIT_SOURCE);
    file.close();
    const telvo_test::ChildResult built =
        telvo_test::runChild({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-nostdlib",
                              "-Wl,-Ttext=0x1000", "-Wl,-e,small", "-o", elf, source},
                             60000);
    ASSERT_TRUE(built.started && built.exitCode == 0) << built.err;
    // The premise, from nm: the two sizes sit either side of the limit.
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", "-S", elf}, 30000);
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::map<std::string, U64> sizes;
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, size, kind, name;
        if (fields >> address >> size >> kind >> name)
            sizes[name] = std::stoull(size, nullptr, 16);
    }
    ASSERT_EQ(sizes["exact_million"], 1000000u);
    ASSERT_EQ(sizes["one_over"], 1000001u);

    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromStdString(elf), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CodeProfile_Init(nullptr);
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    QStringList names;
    for (const auto &row : tree.Root.Children)
        names << row->GetDisplayName();
    EXPECT_EQ(names, QStringList({"exact_million", "small", "[Unaccounted]"}));
    // Its statistics ranges hold the kept function, not the one left out.
    U64 covered = 0;
    for (const CAddrRange &range : tree.InstStatRanges)
        covered += range.size;
    EXPECT_GE(covered, 1000000u);
    EXPECT_LT(covered, 2000000u);
    CodeProfile_Exit();
}

// The ranges that llvm-dwarfdump's line table gives line 0, as [start, end) from each such
// row to the next row of its sequence.
std::vector<CAddrRange> LineZeroRanges(const QString &elf)
{
    std::vector<CAddrRange> ranges;
    const telvo_test::ChildResult dump =
        telvo_test::runChild({"llvm-dwarfdump", "--debug-line", elf.toStdString()}, 60000);
    if (dump.exitCode != 0)
        return ranges;
    std::istringstream lines(dump.out);
    std::string line;
    bool open = false;
    U64 openStart = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("0x", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string address;
        U64 lineNo = 0;
        if (!(fields >> address >> lineNo))
            continue;
        const U64 at = std::stoull(address, nullptr, 16);
        if (open && at > openStart)
            ranges.emplace_back(openStart, at - openStart);
        open = lineNo == 0 && line.find("end_sequence") == std::string::npos;
        openStart = at;
    }
    return ranges;
}

TEST(CodeProfileTreeEdges, LineZeroCodeStaysUnderItsFunction)
{
    ASSERT_TOOL_INSTALLED("llvm-dwarfdump");
    const QString elf = TargetFile("c-corpus-clang-cm4-O2-dwarf5.elf");
    const std::vector<CAddrRange> lineZero = LineZeroRanges(elf);
    ASSERT_FALSE(lineZero.empty()) << "the fixture has no line-0 rows";
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CodeProfile_Init(nullptr);
    CCodeProfileTree tree;
    tree.Rebuild(false, false);
    std::map<U64, CCodeProfileItem *> instructions;
    VisitRows(&tree.Root, [&](CCodeProfileItem *row) {
        EXPECT_FALSE(row->Type == CP_ITEM_LINE && row->SrcLoc.Line == 0)
            << row->GetDisplayName().toStdString();
        EXPECT_NE(row->Name, QString(CP_NAME_NO_LINE));
        if (row->Type == CP_ITEM_INSTRUCTION)
            instructions[row->Addr] = row;
    });
    int checked = 0;
    for (const CAddrRange &range : lineZero) {
        for (auto it = instructions.lower_bound(range.start);
             it != instructions.end() && it->first < range.End(); ++it) {
            // The program model gives such code the line before it or none; either way it
            // stays in the tree under its function, never in a line row of line 0.
            const CCodeProfileItem *parent = it->second->Parent;
            EXPECT_TRUE(parent->Type == CP_ITEM_NO_LINE_INFO ||
                        (parent->Type == CP_ITEM_LINE && parent->SrcLoc.Line))
                << std::hex << it->first;
            EXPECT_EQ(parent->Parent->Type, CP_ITEM_FUNCTION) << std::hex << it->first;
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
    CodeProfile_Exit();
}

} // namespace
