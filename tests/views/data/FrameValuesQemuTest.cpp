// Locals and parameters of every frame on optimised code, against gdb-multiarch on a second QEMU:
// the frame-values corpus (targets/frame-values) at -O0, -O2 and -Os on mps2-an385 and sifive_e,
// stopped at each of its five bp_* functions. For every frame of gdb's `bt`, gdb's `frame N` then
// `info args` and `info locals` equal the Local Data window's rows for that frame and the Call
// Stack window's parameter text of that frame: the same names with the same values, and
// "optimized out" exactly where gdb says `<optimized out>`. Inlined frames included. Two known
// differences are judged by other oracles: gdb lists an inlined function's variable a second time
// from its abstract instance (always `<optimized out>`), which counts once; and gdb takes the
// registers a call clobbers (r0-r3, r12; a0-a7, t0-t6) as unchanged in a caller, where the
// windows say "optimized out": accepted only where llvm-dwarfdump places the variable in such a
// register at the frame's return address minus 1 (gdb's `bt` gives that address).

#include "common/ChildProcess.h"
#include "common/EngineAndGdbAtStop.h"
#include "common/SysVarOverride.h"

#include "expr/Symbol.h"
#include "foundation/SysVars.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsWindow.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct FRAME_VALUES_BUILD
{
    const char *Elf;
    const UNWIND_BOARD &(*Board)();
    std::set<unsigned> CallClobbered; // DWARF numbers of the registers a call may clobber
    QStringList Stops;                // gdb locations, in the order the program meets them
    int MinCompared;                  // values the stops hold at the least
};

const std::set<unsigned> kArmCallClobbered = {0, 1, 2, 3, 12};
const std::set<unsigned> kRiscvCallClobbered = {5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31};

const QStringList kCorpusStops = {QStringLiteral("bp_under_inlines"), QStringLiteral("bp_after_entry"),
                                  QStringLiteral("bp_nonleaf"), QStringLiteral("bp_recursion_end"),
                                  QStringLiteral("bp_stacked")};
constexpr int kMaxFrames = 8; // deeper than any stack of the corpus

using NAMED_VALUES = std::vector<std::pair<std::string, std::string>>;

std::string FrameValuesTestName(const testing::TestParamInfo<FRAME_VALUES_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

// One form for both sides: "<optimized out>", an integer in decimal, or "{...}" for an aggregate
// (compared by name only: the windows show no text for arrays).
std::string Normalised(const std::string &value)
{
    if (value.find("optimized out") != std::string::npos)
        return "<optimized out>";
    if (!value.empty() && value[0] == '{')
        return "{...}";
    static const QRegularExpression number(QStringLiteral(R"((?:^|[\s(=])(-?(?:0x[0-9a-fA-F]+|[0-9]+))\b)"));
    // gdb puts a pointer's type first: "(const volatile uint32_t *) 0x80003fd0".
    QString text = QString::fromStdString(value);
    if (text.startsWith(QLatin1Char('(')))
        text = text.mid(text.indexOf(QLatin1Char(')')) + 1);
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return value;
    bool ok = false;
    const QString digits = match.captured(1);
    const qlonglong signedValue = digits.toLongLong(&ok, 0);
    if (ok)
        return std::to_string(U32(signedValue));
    return std::to_string(U32(digits.toULongLong(&ok, 0)));
}

// gdb's answer after a marker line, up to the next marker.
NAMED_VALUES GdbSection(const std::string &text, const std::string &marker)
{
    const size_t at = text.find(marker + "\n");
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size() + 1;
    const size_t end = text.find("@@", start);
    return GdbParseAssignments(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

NAMED_VALUES Sorted(NAMED_VALUES values)
{
    for (auto &[name, value] : values)
        value = Normalised(value);
    // gdb's second copy of an inlined function's variable (from the abstract instance, without
    // any location) counts once: the copy with a value stands for both.
    NAMED_VALUES kept;
    for (const auto &row : values) {
        const bool valued = std::any_of(values.begin(), values.end(), [&](const auto &other) {
            return other.first == row.first && other.second != "<optimized out>";
        });
        if (row.second == "<optimized out>" && valued)
            continue;
        kept.push_back(row);
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// The address gdb's `bt` shows for each frame (the return address of outer frames, the PC of the
// innermost); an inlined frame without an address of its own shares the next inner frame's.
std::vector<U64> GdbFrameAddresses(const std::string &text, const GDB_STOP &stop)
{
    static const std::regex frameLine(R"(^#([0-9]+)\s+(?:(0x[0-9a-fA-F]+) in )?)");
    std::vector<U64> addresses(stop.Frames.size(), stop.Address);
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, match, frameLine))
            continue;
        const size_t n = std::stoul(match[1].str());
        if (n >= addresses.size() || n == 0)
            continue;
        addresses[n] = match[2].matched ? std::stoull(match[2].str(), nullptr, 16) : addresses[n - 1];
    }
    return addresses;
}

// Whether llvm-dwarfdump places a variable named `name` in a call-clobbered register at `address`.
bool DwarfdumpPutsInClobbered(const QString &elf, const std::string &name, U64 address,
                              const std::set<unsigned> &clobbered)
{
    const telvo_test::ChildResult dump =
        telvo_test::runChild({"llvm-dwarfdump", "--name=" + name, elf.toStdString()}, 60000);
    static const std::regex range(R"(\[(0x[0-9a-fA-F]+), (0x[0-9a-fA-F]+)\): DW_OP_reg([0-9]+))");
    for (auto it = std::sregex_iterator(dump.out.begin(), dump.out.end(), range);
         it != std::sregex_iterator(); ++it) {
        const U64 low = std::stoull((*it)[1].str(), nullptr, 16);
        const U64 high = std::stoull((*it)[2].str(), nullptr, 16);
        if (address >= low && address < high && clobbered.count(unsigned(std::stoul((*it)[3].str()))))
            return true;
    }
    return false;
}

// The engine's rows where they differ from gdb only by a register a call clobbered: gdb's value
// is replaced by "<optimized out>" there (after llvm-dwarfdump confirmed the register).
NAMED_VALUES AcceptClobbered(NAMED_VALUES gdb, const NAMED_VALUES &ours, const QString &elf,
                             U64 lookupAddress, const std::set<unsigned> &clobbered, int *accepted)
{
    for (auto &entry : gdb) {
        if (Normalised(entry.second) == "<optimized out>")
            continue;
        const bool oursLost = std::any_of(ours.begin(), ours.end(), [&](const auto &row) {
            return row.first == entry.first && Normalised(row.second) == "<optimized out>";
        });
        if (oursLost && DwarfdumpPutsInClobbered(elf, entry.first, lookupAddress, clobbered)) {
            entry.second = "<optimized out>";
            ++*accepted;
        }
    }
    return gdb;
}

// "name=value, name=value" of the Call Stack window (names and values shown, no types).
NAMED_VALUES ParseParamText(const QString &text)
{
    NAMED_VALUES values;
    if (text == QLatin1String("void") || text == QLatin1String("?") || text.isEmpty())
        return values;
    for (const QString &item : text.split(QStringLiteral(", "))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        values.emplace_back(item.left(equals).toStdString(), item.mid(equals + 1).toStdString());
    }
    return values;
}

std::string OurValueText(const CSymbol &symbol)
{
    const U32 tag = symbol.GetTypeTag();
    if (tag == CTypeDecl::TAG_ARRAY || tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION ||
        tag == CTypeDecl::TAG_CLASS)
        return symbol.IsOptimizedOut() ? "<optimized out>" : "{...}";
    return symbol.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, false, false).toStdString();
}

class FrameValuesMatchGdb : public testing::TestWithParam<FRAME_VALUES_BUILD>
{
};

TEST_P(FrameValuesMatchGdb, EveryFrameAtEveryStop)
{
    const FRAME_VALUES_BUILD &build = GetParam();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + build.Elf;
    QStringList commands;
    for (int frame = 0; frame < kMaxFrames; ++frame)
        commands << QStringLiteral("frame %1").arg(frame) << QStringLiteral("echo @@args%1\\n").arg(frame)
                 << QStringLiteral("info args") << QStringLiteral("echo @@locals%1\\n").arg(frame)
                 << QStringLiteral("info locals");
    commands << QStringLiteral("echo @@done\\n");
    CEngineAndGdbAtStop pair(build.Board(), elf, build.Stops, commands);
    ASSERT_EQ(pair.Problem(), "");

    CSysVarOverride names(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);
    CSysVarOverride values(PREF_CALLSTACK_SHOW_PARAM_VALUES, 1);
    CSysVarOverride types(PREF_CALLSTACK_SHOW_PARAM_TYPES, 0);
    CallStackWindow_SetFrameParamsQuery(CLocalsWindow::GetFrameParams);
    QTreeView view;
    CCallStackDataModel model(&view);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    CCallStack *stack = CCallStack::GetInstance();
    int compared = 0;
    int optimisedOut = 0;
    int clobberedAccepted = 0;
    for (size_t stopNo = 0; stopNo < pair.Gdb->Stops.size(); ++stopNo) {
        const GDB_STOP &stop = pair.Gdb->Stops[stopNo];
        SCOPED_TRACE(testing::Message() << build.Stops[qsizetype(stopNo)].toStdString() << "\n" << stop.Text);
        if (stopNo > 0)
            ASSERT_EQ(pair.Target->RunTo(stop.Address), "");
        ASSERT_TRUE(pair.Target->Unwind());
        ASSERT_EQ(CUnwindOnQemu::Frames(), stop.Frames);
        model.Refresh();
        model.RebuildParamTexts(false);
        const QStringList paramTexts = model.GetParamTexts();
        const std::vector<U64> addresses = GdbFrameAddresses(stop.Text, stop);
        ASSERT_GE(paramTexts.size(), qsizetype(stop.Frames.size()));

        for (size_t frameNo = 0; frameNo < stop.Frames.size(); ++frameNo) {
            SCOPED_TRACE(testing::Message() << "frame " << frameNo << " " << stop.Frames[frameNo]);
            NAMED_VALUES gdbArgs = GdbSection(stop.Text, "@@args" + std::to_string(frameNo));
            const NAMED_VALUES gdbLocals = GdbSection(stop.Text, "@@locals" + std::to_string(frameNo));
            NAMED_VALUES gdbAll = gdbArgs;
            gdbAll.insert(gdbAll.end(), gdbLocals.begin(), gdbLocals.end());

            stack->EvalFrame(int(frameNo));
            CCallFrame frame;
            ASSERT_TRUE(stack->GetFrame(int(frameNo), &frame));
            NAMED_VALUES rows;
            for (CSymbol &symbol : LocalData_BuildFrameList(frame, false)) {
                symbol.SetValueData(symbol.ReadValueData());
                rows.emplace_back(symbol.GetName().toStdString(), OurValueText(symbol));
            }
            const NAMED_VALUES ourParams = ParseParamText(paramTexts[qsizetype(frameNo)]);
            if (frameNo > 0) {
                const U64 lookup = addresses[frameNo] - 1;
                gdbAll = AcceptClobbered(gdbAll, rows, elf, lookup, build.CallClobbered, &clobberedAccepted);
                gdbArgs =
                    AcceptClobbered(gdbArgs, ourParams, elf, lookup, build.CallClobbered, &clobberedAccepted);
            }
            EXPECT_EQ(Sorted(rows), Sorted(gdbAll)) << "Local Data rows";
            EXPECT_EQ(Sorted(ourParams), Sorted(gdbArgs))
                << "Call Stack parameter text " << paramTexts[qsizetype(frameNo)].toStdString();
            compared += int(gdbAll.size());
            for (const auto &[name, value] : gdbAll)
                optimisedOut += Normalised(value) == "<optimized out>" ? 1 : 0;
        }
    }
    EXPECT_GE(compared, build.MinCompared);
    CallStackWindow_SetFrameParamsQuery(nullptr);
    stack->SetSelectedFrame(0);
    RecordProperty("compared", compared);
    RecordProperty("optimised_out", optimisedOut);
    RecordProperty("call_clobbered", clobberedAccepted);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameValuesMatchGdb,
                         testing::Values(FRAME_VALUES_BUILD{"frame-values-cm3-O0.elf", UnwindBoard_Mps2An385,
                                                            kArmCallClobbered, kCorpusStops, 25},
                                         FRAME_VALUES_BUILD{"frame-values-cm3-O2.elf", UnwindBoard_Mps2An385,
                                                            kArmCallClobbered, kCorpusStops, 25},
                                         FRAME_VALUES_BUILD{"frame-values-cm3-Os.elf", UnwindBoard_Mps2An385,
                                                            kArmCallClobbered, kCorpusStops, 25},
                                         FRAME_VALUES_BUILD{"frame-values-rv32-O0.elf", UnwindBoard_SifiveE,
                                                            kRiscvCallClobbered, kCorpusStops, 25},
                                         FRAME_VALUES_BUILD{"frame-values-rv32-O2.elf", UnwindBoard_SifiveE,
                                                            kRiscvCallClobbered, kCorpusStops, 25},
                                         FRAME_VALUES_BUILD{"frame-values-rv32-Os.elf", UnwindBoard_SifiveE,
                                                            kRiscvCallClobbered, kCorpusStops, 25}),
                         FrameValuesTestName);

// A FreeRTOS task at its entry function, its stack filled with the kernel's pattern: above the
// entry function stands the frame made up from the return address the kernel gives a new task
// (its exit trap). gdb names that frame by the code before the trap and prints its values as they
// lie in the filled stack, or none; Local Data and the Call Stack's parameters must say the same
// (no value made of the fill pattern where gdb has none).
INSTANTIATE_TEST_SUITE_P(TaskExitFrame, FrameValuesMatchGdb,
                         testing::Values(FRAME_VALUES_BUILD{"cm3_freertos-O0.elf",
                                                            UnwindBoard_Mps2An385,
                                                            kArmCallClobbered,
                                                            {QStringLiteral("consumer_task")},
                                                            1},
                                         FRAME_VALUES_BUILD{"cm3_freertos-O2.elf",
                                                            UnwindBoard_Mps2An385,
                                                            kArmCallClobbered,
                                                            {QStringLiteral("consumer_task")},
                                                            1}),
                         FrameValuesTestName);

} // namespace
