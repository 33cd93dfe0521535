// The code profile through the whole chain of the real telvo: a trusted project selects the trace
// buffer as trace source, opts the QEMU probe into its execution-log trace, shows the Code Profile
// and Instruction Trace windows and runs from the stop at main to the tenth hit of a breakpoint at
// `mid`. There Window.Export writes the Code Profile's function rows. Oracles: the execution log of
// a second QEMU running the same program with one instruction per translation block under
// -icount shift=0 (the recorded trace of tests/common), cut before the tenth execution of `mid`, and
// `nm -S` for the functions' ranges. Fails when QEMU, nm, python3 or the programs are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Instructions the second QEMU runs from reset; the tenth call of `mid` comes long before.
constexpr int kProfileOracleInsts = 60000;
constexpr int kProfileMidHits = 10;

struct NM_FUNCTION
{
    uint64_t Start = 0;
    uint64_t Size = 0;
};

QByteArray ProfileProjectText(uint64_t breakAt, const QString &exportPath)
{
    return (QemuTraceProjectPrologue(QStringLiteral("cm3_trace.elf")) +
            HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                               "    Window.Show (\"Instruction Trace\");\n"
                                               "    Window.Show (\"Code Profile\");\n"
                                               "    Break.Set (0x%2);\n"
                                               "  }\n"
                                               "  Util.Sleep (300);\n"
                                               "  if (g_halts <= %3) {\n"
                                               "    Debug.Continue ();\n"
                                               "  } else {\n"
                                               "    Util.Sleep (2000);\n"
                                               "    Window.Export (\"Code Profile\", \"%1\");\n"
                                               "    File.Exit ();\n"
                                               "  }\n")
                                    .arg(exportPath)
                                    .arg(qulonglong(breakAt), 0, 16)
                                    .arg(kProfileMidHits)))
        .toUtf8();
}

// The cells of one CSV line (quoted cells may hold commas; "" is a quote).
QStringList CsvCells(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells.append(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.append(cell);
    return cells;
}

TEST(CodeProfileQemu, FetchCountsOfTheLiveRunEqualTheSecondQemusLogAtTheTenthHitOfMid)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    const QString elf = QString::fromLatin1(TRACE_ELF);
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf)) << "cm3_trace.elf not built";

    // nm -S: every sized function's range (the Thumb bit is not part of the address).
    const telvo_test::ChildResult nm =
        telvo_test::runChild({"arm-none-eabi-nm", "-S", elf.toStdString()}, 20000);
    ASSERT_EQ(nm.exitCode, 0) << nm.out;
    std::map<QString, NM_FUNCTION> functions;
    const QRegularExpression symbol(QStringLiteral("^([0-9a-fA-F]+) ([0-9a-fA-F]+) [Tt] (\\S+)$"),
                                    QRegularExpression::MultilineOption);
    for (auto it = symbol.globalMatch(QString::fromStdString(nm.out)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        functions[match.captured(3)] = {match.captured(1).toULongLong(nullptr, 16) & ~uint64_t(1),
                                        match.captured(2).toULongLong(nullptr, 16)};
    }
    ASSERT_TRUE(functions.count(QStringLiteral("mid"))) << nm.out;
    const uint64_t mid = functions[QStringLiteral("mid")].Start;

    // The second QEMU's log, oldest first, up to the tenth execution of `mid`'s first instruction.
    const RECORDED_TRACE &recorded = RecordedTrace(kProfileOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    std::vector<uint64_t> oracle;
    int hits = 0;
    for (const U64 pc : recorded.Pcs) {
        if (pc == mid && ++hits == kProfileMidHits)
            break;
        oracle.push_back(pc);
    }
    ASSERT_EQ(hits, kProfileMidHits) << "mid ran fewer than " << kProfileMidHits << " times in "
                                     << kProfileOracleInsts;

    const QString exported = session.FolderPath(QStringLiteral("profile.csv"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("profile.vorproj"), ProfileProjectText(mid, exported)));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("profile.vorproj"), std::chrono::seconds(240));
    const QString &logText = run.Log;
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n"
                                  << logText.toStdString();

    // The status text the window last showed counts every instruction of the log.
    const QRegularExpression status(QStringLiteral("Code Profile Instruction Count: ([0-9,]+) in "));
    QString lastCount;
    for (auto it = status.globalMatch(logText); it.hasNext();)
        lastCount = it.next().captured(1);
    ASSERT_FALSE(lastCount.isEmpty()) << logText.toStdString();
    const uint64_t statusCount = lastCount.remove(QLatin1Char(',')).toULongLong();

    // Every function row's Fetch Count equals the log's hits inside its nm range.
    QFile table(exported);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << run.Run.Output.toStdString() << "\n"
                                                 << logText.toStdString();
    const QStringList lines = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QStringList header = CsvCells(lines[0]);
    const qsizetype nameColumn = header.indexOf(QStringLiteral("Function"));
    const qsizetype fetchColumn = header.indexOf(QStringLiteral("Fetch Count"));
    ASSERT_GE(nameColumn, 0) << lines[0].toStdString();
    ASSERT_GE(fetchColumn, 0) << lines[0].toStdString();
    // SysTick interrupts: how many come before the stop follows how the debugger halts (QEMU lets
    // virtual time pass across the breakpoint steps), so the free-running log holds none; the
    // handler's row is left out of the comparison and its fetches join the status count.
    uint64_t interruptFetches = ~uint64_t(0);

    int compared = 0;
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = CsvCells(line);
        if (cells.value(0).trimmed() != QLatin1String("0"))
            continue; // top-level (function) rows only
        // Function rows read "name()".
        QString name = cells.value(nameColumn).trimmed();
        if (name.endsWith(QLatin1String("()")))
            name.chop(2);
        const auto function = functions.find(name);
        if (function == functions.end())
            continue;
        const uint64_t expected = uint64_t(std::count_if(oracle.begin(), oracle.end(), [&](uint64_t pc) {
            return pc >= function->second.Start && pc < function->second.Start + function->second.Size;
        }));
        const QString count = cells.value(fetchColumn).remove(QLatin1Char(',')).trimmed();
        if (name == QLatin1String("SysTick_Handler")) {
            interruptFetches = count.toULongLong();
            continue;
        }
        EXPECT_EQ(count.toULongLong(), expected) << name.toStdString();
        ++compared;
    }
    ASSERT_NE(interruptFetches, ~uint64_t(0)) << "no SysTick_Handler row";
    // The status text counts every instruction: the log's and the interrupts'.
    EXPECT_EQ(statusCount, oracle.size() + interruptFetches);
    EXPECT_GE(compared, 8) << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
