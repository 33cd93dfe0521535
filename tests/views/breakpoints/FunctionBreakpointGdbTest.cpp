// Breakpoints on functions where gdb-multiarch's `break FUNCTION` puts them, for every function
// with line information of the demo firmware, the stepping corpus and the call-graph fixture at
// -O0 and -O2 (Cortex-M3): past the prologue at -O0, at the first instruction where GCC's
// optimised unit states its variables' places from there on. gdb reads the program file alone (no
// target): its address and line are the oracle for the address a breakpoint on a function name
// stops at (as the Set/Clear dialog finds it), the source line a function's source breakpoint
// stands on (BreakpointLoc_Parse, as Break.SetOnSrc and the dialogs read it), and the
// line's breakpoint addresses, which must hold gdb's; also where a line repeats at the address
// (`objdump --dwarf=decodedline` rows 55, 56, 55: gdb names 55). Functions gdb places in several
// units (two static functions of one name) or without line information (placed by instruction
// analysis) are left out; the test fails when fewer than three functions of a program remain.

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"

#include "views/breakpoints/BreakpointLocations.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct FUNCTION_BREAK_BUILD
{
    const char *Elf;
};

std::string FunctionBreakBuildName(const testing::TestParamInfo<FUNCTION_BREAK_BUILD> &info)
{
    std::string name = info.param.Elf;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

struct GDB_FUNCTION_PLACE
{
    U64 Address = 0;
    std::string File; // the file name without its folders
    int Line = 0;
};

constexpr int kFunctionBreakToolLimitMs = 120000;
constexpr size_t kFunctionBreakMinFunctions = 3;

class FunctionBreakpointAsGdb : public testing::TestWithParam<FUNCTION_BREAK_BUILD>
{
protected:
    // gdb's single-location answers "Breakpoint 3 at 0x214: file /x/demo.c, line 47." by name.
    static std::map<std::string, GDB_FUNCTION_PLACE> GdbPlaces(const QString &elf,
                                                               const std::vector<std::string> &names)
    {
        std::vector<std::string> argv = {"gdb-multiarch", "-q", "-batch", "-nx"};
        for (const std::string &name : names) {
            argv.push_back("-ex");
            argv.push_back("echo @@" + name + "\\n");
            argv.push_back("-ex");
            argv.push_back("break " + name);
        }
        argv.push_back(elf.toStdString());
        const telvo_test::ChildResult gdb = telvo_test::runChild(argv, kFunctionBreakToolLimitMs);
        EXPECT_TRUE(gdb.started && !gdb.timedOut) << gdb.err;
        static const QRegularExpression placed(
            QStringLiteral("^Breakpoint \\d+ at 0x([0-9a-f]+): file (.+), line (\\d+)\\.$"));
        std::map<std::string, GDB_FUNCTION_PLACE> places;
        std::string current;
        for (const QString &line : QString::fromStdString(gdb.out + gdb.err).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("@@"))) {
                current = line.mid(2).toStdString();
                continue;
            }
            const QRegularExpressionMatch match = placed.match(line.trimmed());
            if (!current.empty() && match.hasMatch())
                places[current] = {match.captured(1).toULongLong(nullptr, 16),
                                   QFileInfo(match.captured(2)).fileName().toStdString(),
                                   match.captured(3).toInt()};
        }
        return places;
    }

    // The statement rows' lines of one file at an address, in table order, as objdump decodes them.
    static std::vector<int> StatementLinesAt(const std::string &decoded, const std::string &file, U64 address)
    {
        static const QRegularExpression row(
            QStringLiteral("^(\\S+)\\s+(\\d+)\\s+0x([0-9a-f]+)(?:\\s+(\\d+))?\\s+x\\s*$"));
        std::vector<int> lines;
        for (const QString &text : QString::fromStdString(decoded).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = row.match(text);
            if (match.hasMatch() && match.captured(1).toStdString() == file &&
                match.captured(3).toULongLong(nullptr, 16) == address)
                lines.push_back(match.captured(2).toInt());
        }
        return lines;
    }
};

TEST_P(FunctionBreakpointAsGdb, EveryFunctionWhereGdbBreaks)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFileInfo::exists(elf)) << elf.toStdString() << " not built";
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"readelf", "-sW", elf.toStdString()}, kFunctionBreakToolLimitMs);
    ASSERT_TRUE(readelf.started && !readelf.timedOut);
    // Names that more than one function symbol carries (static functions of two units) are gdb's
    // several locations: left out.
    std::map<std::string, int> counts;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelf.out))
        counts[symbol.Name]++;
    std::vector<std::string> names;
    for (const auto &[name, count] : counts)
        if (count == 1)
            names.push_back(name);
    const std::map<std::string, GDB_FUNCTION_PLACE> gdb = GdbPlaces(elf, names);
    ASSERT_GE(gdb.size(), kFunctionBreakMinFunctions);

    const telvo_test::ChildResult decoded = telvo_test::runChild(
        {"objdump", "--dwarf=decodedline", elf.toStdString()}, kFunctionBreakToolLimitMs);
    ASSERT_TRUE(decoded.started && !decoded.timedOut);
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    for (const auto &[name, place] : gdb) {
        SCOPED_TRACE(testing::Message() << name << ": gdb 0x" << std::hex << place.Address << std::dec << " "
                                        << place.File << ":" << place.Line);
        const QString text = QString::fromStdString(name);
        EXPECT_EQ(BreakpointLoc_GetFunctionBreakAddr(text), place.Address);
        QString error;
        const CSrcLoc loc = BreakpointLoc_Parse(text, &error);
        ASSERT_TRUE(loc.IsValid()) << error.toStdString();
        EXPECT_EQ(QFileInfo(loc.GetFilePath()).fileName().toStdString(), place.File);
        EXPECT_EQ(loc.Line, place.Line)
            << "statement lines at the address: "
            << testing::PrintToString(StatementLinesAt(decoded.out, place.File, place.Address));
        const QList<U64> starts = BreakpointLoc_GetLineStarts(loc);
        EXPECT_TRUE(starts.contains(place.Address)) << "line starts " << starts.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Corpora, FunctionBreakpointAsGdb,
                         testing::Values(FUNCTION_BREAK_BUILD{"cm3_demo.elf"},
                                         FUNCTION_BREAK_BUILD{"cm3_demo-O2.elf"},
                                         FUNCTION_BREAK_BUILD{"stepping-cm3-O0.elf"},
                                         FUNCTION_BREAK_BUILD{"stepping-cm3-O2.elf"},
                                         FUNCTION_BREAK_BUILD{"callgraph-cm3-O0.elf"},
                                         FUNCTION_BREAK_BUILD{"callgraph-cm3-O2.elf"}),
                         FunctionBreakBuildName);

} // namespace
