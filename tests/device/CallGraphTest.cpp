// The call graph built with the real core plug-ins: its edges against the direct calls objdump
// shows and against GCC's own call graph (-fcallgraph-info), frame sizes against GCC's -fstack-usage, and
// stack totals, recursion, calls through pointers and the depth limit on the call-graph fixture.
#include "program/model/queries/CallGraph.h"
#include "DeviceTestHelpers.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kChainLength = 35; // deeper than the depth limit

using FUNC_SYMBOL = READELF_FUNCTION;

std::vector<FUNC_SYMBOL> ReadFunctions(const QString &path)
{
    return ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path}));
}

// The calls objdump shows: {site, callee start} for every branch or call to the start of
// another function, and the sites of calls through a register. Only sites inside a function.
struct OBJDUMP_CALLS
{
    std::set<std::pair<U64, U64>> Direct;
    std::set<U64> Indirect;
};

OBJDUMP_CALLS ReadCalls(const QString &path, bool riscv, const std::vector<FUNC_SYMBOL> &functions)
{
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)\\s*(.*)$"));
    static const QRegularExpression target(QStringLiteral("([0-9a-f]+) <[^>+]+>$"));
    const QString objdump = QStandardPaths::findExecutable(
        riscv ? QStringLiteral("riscv64-unknown-elf-objdump") : QStringLiteral("arm-none-eabi-objdump"));
    std::set<U64> starts;
    for (const FUNC_SYMBOL &function : functions)
        starts.insert(function.Start);
    auto containing = [&](U64 address) -> const FUNC_SYMBOL * {
        for (const FUNC_SYMBOL &function : functions) {
            if (address >= function.Start && address < function.Start + function.Size)
                return &function;
        }
        return nullptr;
    };
    OBJDUMP_CALLS calls;
    const std::string text = RunTool(objdump, {QStringLiteral("-d"), path});
    for (const QString &row : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const U64 site = match.captured(1).toULongLong(nullptr, 16);
        const QString mnemonic = match.captured(2);
        const QString operands = match.captured(3).trimmed();
        const FUNC_SYMBOL *caller = containing(site);
        if (!caller)
            continue;
        const bool registerCall =
            riscv ? mnemonic == QLatin1String("jalr") && !operands.startsWith(QLatin1String("zero"))
                  : mnemonic == QLatin1String("blx") && !operands.contains(QLatin1Char('<'));
        if (registerCall) {
            calls.Indirect.insert(site);
            continue;
        }
        const bool branch = mnemonic.startsWith(QLatin1Char(riscv ? 'j' : 'b'));
        const QRegularExpressionMatch targetMatch = target.match(operands);
        if (!branch || !targetMatch.hasMatch())
            continue;
        const U64 callee = targetMatch.captured(1).toULongLong(nullptr, 16);
        // A branch back to the function's own start is a loop; a call of itself is recursion.
        const bool linked = riscv ? mnemonic == QLatin1String("jal") || mnemonic == QLatin1String("call")
                                  : mnemonic.startsWith(QLatin1String("bl"));
        if (starts.count(callee) && (callee != caller->Start || linked))
            calls.Direct.insert({site, callee});
    }
    return calls;
}

struct COMPILED
{
    QString Elf;
    std::map<std::string, I32> StackUsage; // function -> static frame size from -fstack-usage
    // (caller, callee) by name from -fcallgraph-info; "__indirect_call" for a call through a pointer
    std::set<std::pair<std::string, std::string>> GccEdges;
    std::string Why;
};

// The call-graph fixture (targets/callgraph) as built for a core, with what GCC wrote beside it:
// -fstack-usage (.su) and -fcallgraph-info (.ci) of every unit. It holds a leaf with a frame of its
// own and a caller of it, direct and mutual recursion, a call through a pointer, one function
// called three times by one caller, a function run from RAM and a chain deeper than the depth limit.
COMPILED Fixture(bool riscv)
{
    COMPILED compiled;
    const QString base = riscv ? QStringLiteral("callgraph-rv32-O0") : QStringLiteral("callgraph-cm3-O0");
    const QDir dump(QStringLiteral(TELVO_TARGETS_DIR "/") + base);
    // "callgraph.c:3:5:leaf\t32\tstatic"
    for (const QString &name : dump.entryList({QStringLiteral("*.su")})) {
        QFile usage(dump.filePath(name));
        if (!usage.open(QIODevice::ReadOnly)) {
            compiled.Why = "cannot read " + name.toStdString();
            return compiled;
        }
        for (const QByteArray &row : usage.readAll().split('\n')) {
            const QList<QByteArray> fields = row.split('\t');
            if (fields.size() == 3 && fields[2] == "static")
                compiled.StackUsage[fields[0].mid(fields[0].lastIndexOf(':') + 1).toStdString()] =
                    fields[1].toInt();
        }
    }
    // VCG text: edge: { sourcename: "main" targetname: "leaf" label: "callgraph.c:9:18" }
    static const QRegularExpression edge(
        QStringLiteral("edge: \\{ sourcename: \"([^\"]+)\" targetname: \"([^\"]+)\""));
    for (const QString &name : dump.entryList({QStringLiteral("*.ci")})) {
        QFile graph(dump.filePath(name));
        if (!graph.open(QIODevice::ReadOnly)) {
            compiled.Why = "cannot read " + name.toStdString();
            return compiled;
        }
        for (auto match = edge.globalMatch(QString::fromUtf8(graph.readAll())); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            compiled.GccEdges.insert({found.captured(1).toStdString(), found.captured(2).toStdString()});
        }
    }
    if (compiled.StackUsage.empty() || compiled.GccEdges.empty()) {
        compiled.Why = base.toStdString() + " has no .su or .ci files (not built?)";
        return compiled;
    }
    compiled.Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + base + QStringLiteral(".elf");
    return compiled;
}

class CallGraphTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        {
            QMutexLocker locker(&ELF_ModelMutex);
            ELFAPI_ResetCallGraph();
        }
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
    }

    // Loads the plug-in, opens the program, analyses its code and builds its call graph with
    // the core layer's decoder, as the call-graph window does.
    static void OpenAndBuild(int coreId, const QString &path)
    {
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        ASSERT_GE(CorePlugin_Setup(coreId), 0);
        ASSERT_EQ(ELF_Open(path), 0);
        ASSERT_GT(InstCache_Update(), 0);
        QMutexLocker locker(&ELF_ModelMutex);
        const CALL_GRAPH_CALLBACKS callbacks = CallGraph_GetCoreCallbacks();
        ASSERT_EQ(ELFAPI_InitCallGraph(ELFAPI_GetProgramFile(), &callbacks), 0);
    }

    static I32 RowOf(const std::string &name)
    {
        ELF_FILE *file = ELFAPI_GetProgramFile();
        for (I32 row = 0; row < ELFAPI_GetCallGraphRowCount(); ++row) {
            const char *symbol = ELFAPI_GetSymNameByIndex(file, U32(ELFAPI_GetCallGraphRow(row)->SymIndex));
            if (symbol && name == symbol)
                return row;
        }
        return -1;
    }
};

// Edges: every direct call in the graph is one objdump shows, and the other way round; calls
// through a register are the unresolved calls.
TEST_F(CallGraphTest, EdgesEqualObjdumpCalls)
{
    struct CASE
    {
        QString Path;
        bool Riscv;
    };
    std::vector<CASE> cases = {
        {QStringLiteral(TELVO_TARGETS_DIR "/c-corpus-cm4-O0-dwarf5.elf"), false},
        {QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), false},
        {QStringLiteral(TELVO_TARGETS_DIR "/c-corpus-rv32imac-O0-dwarf5.elf"), true},
    };
    for (bool riscv : {false, true}) {
        const COMPILED compiled = Fixture(riscv);
        if (!compiled.Elf.isEmpty())
            cases.push_back({compiled.Elf, riscv});
        else
            ADD_FAILURE() << compiled.Why;
    }
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const std::vector<FUNC_SYMBOL> functions = ReadFunctions(c.Path);
        const OBJDUMP_CALLS expected = ReadCalls(c.Path, c.Riscv, functions);
        ASSERT_GT(expected.Direct.size(), 3u);
        OpenAndBuild(c.Riscv ? kRiscvCoreId : kArmCoreId, c.Path);
        if (HasFatalFailure())
            return;

        OBJDUMP_CALLS found;
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_FILE *file = ELFAPI_GetProgramFile();
        for (I32 r = 0; r < ELFAPI_GetCallGraphRowCount(); ++r) {
            const CALL_GRAPH_ROW *row = ELFAPI_GetCallGraphRow(r);
            for (U64 i = 0; i < row->Callees.Count; ++i) {
                const U64 callee = row->Callees.Items[i];
                if (callee == ~0ull)
                    found.Indirect.insert(row->CallSites.Items[i]);
                else
                    found.Direct.insert({row->CallSites.Items[i],
                                         ELFAPI_GetElfSymValue(ELFAPI_MakeSymHandle(file, U32(callee)))});
            }
        }
        EXPECT_EQ(found.Direct, expected.Direct);
        EXPECT_EQ(found.Indirect, expected.Indirect);
        locker.unlock();
        TearDown();
    }
}

// The graph's edges, by name, equal the call graph GCC writes for the same program; a call through
// a pointer is GCC's "__indirect_call".
TEST_F(CallGraphTest, EdgesEqualGccCallGraph)
{
    for (bool riscv : {false, true}) {
        SCOPED_TRACE(riscv ? "RISC-V" : "ARM");
        const COMPILED compiled = Fixture(riscv);
        ASSERT_FALSE(compiled.Elf.isEmpty()) << compiled.Why;
        ASSERT_GT(compiled.GccEdges.size(), size_t(kChainLength));
        OpenAndBuild(riscv ? kRiscvCoreId : kArmCoreId, compiled.Elf);
        if (HasFatalFailure())
            return;
        std::set<std::pair<std::string, std::string>> found;
        {
            QMutexLocker locker(&ELF_ModelMutex);
            ELF_FILE *file = ELFAPI_GetProgramFile();
            auto name = [&](U64 symbol) {
                const char *text = ELFAPI_GetSymNameByIndex(file, U32(symbol));
                return std::string(text ? text : "?");
            };
            for (I32 r = 0; r < ELFAPI_GetCallGraphRowCount(); ++r) {
                const CALL_GRAPH_ROW *row = ELFAPI_GetCallGraphRow(r);
                for (U64 i = 0; i < row->Callees.Count; ++i) {
                    const U64 callee = row->Callees.Items[i];
                    found.insert(
                        {name(U64(row->SymIndex)), callee == ~0ull ? "__indirect_call" : name(callee)});
                }
            }
        }
        EXPECT_EQ(found, compiled.GccEdges);
        TearDown();
    }
}

// Frame sizes equal -fstack-usage; totals follow the call tree; recursion, a call through a
// pointer and the depth limit mark their rows.
TEST_F(CallGraphTest, StackFiguresOfTheTestProgram)
{
    for (bool riscv : {false, true}) {
        SCOPED_TRACE(riscv ? "RISC-V" : "ARM");
        const COMPILED compiled = Fixture(riscv);
        ASSERT_FALSE(compiled.Elf.isEmpty()) << compiled.Why;
        ASSERT_GE(compiled.StackUsage.size(), size_t(kChainLength + 9));
        OpenAndBuild(riscv ? kRiscvCoreId : kArmCoreId, compiled.Elf);
        if (HasFatalFailure())
            return;
        QMutexLocker locker(&ELF_ModelMutex);
        for (const auto &[name, frame] : compiled.StackUsage) {
            SCOPED_TRACE(name);
            const I32 row = RowOf(name);
            ASSERT_GE(row, 0);
            EXPECT_EQ(ELFAPI_GetCallGraphRow(row)->FrameSize, frame);
        }
        auto row = [](const std::string &name) { return ELFAPI_GetCallGraphRow(RowOf(name)); };
        auto su = [&](const std::string &name) { return compiled.StackUsage.at(name); };

        // The window analyses from the roots; figures are computed once per graph.
        ASSERT_EQ(ELFAPI_UpdateCallGraphMaxima(RowOf("main")), 0);
        // A leaf: total and resolved are its frame; no open path exists.
        EXPECT_EQ(row("leaf")->TotalStack, su("leaf"));
        EXPECT_EQ(row("leaf")->ResolvedStack, su("leaf"));
        EXPECT_LT(row("leaf")->OpenStack, -2000000000);
        EXPECT_EQ(row("middle")->TotalStack, su("middle") + su("leaf"));
        // Direct recursion: an edge to itself, marked, adding nothing to the total, and no
        // caller of its own.
        EXPECT_EQ(row("self_rec")->Callees.Count, 1u);
        EXPECT_EQ(row("self_rec")->Flags & 0x1u, 0x1u);
        EXPECT_EQ(row("self_rec")->TotalStack, su("self_rec"));
        EXPECT_EQ(row("self_rec")->DepthBelow, 1u);
        EXPECT_EQ(row("self_rec")->Callers.Count, 1u);
        // Depths count the calls below each row, whatever was analysed before it.
        EXPECT_EQ(row("thrice")->DepthBelow, 1u);
        EXPECT_EQ(row("middle")->DepthBelow, 1u);
        EXPECT_EQ(row("leaf")->DepthBelow, 0u);
        // Mutual recursion: flagged below and at the end of the open path.
        for (const char *name : {"ping", "pong"}) {
            EXPECT_EQ(row(name)->Flags & 0x9u, 0x9u) << name;
        }
        // A call through a pointer with unknown targets.
        EXPECT_EQ(row("through_pointer")->Flags, 0x12u);
        EXPECT_EQ(row("through_pointer")->OpenStack, su("through_pointer"));
        EXPECT_EQ(row("through_pointer")->TotalStack, su("through_pointer"));
        EXPECT_TRUE(row("through_pointer")->HasUnresolvedCalls);
        // The chain's end lies more than 30 calls below main: the rows above the limit say so,
        // and the open path of the deepest one ends there.
        EXPECT_EQ(row("chain0")->Flags & 0x24u, 0x24u);
        EXPECT_EQ(row("chain29")->Flags, 0x24u);
        I32 aboveLimit = 0;
        for (int i = 0; i <= 29; ++i)
            aboveLimit += su("chain" + std::to_string(i));
        EXPECT_EQ(row("chain0")->TotalStack, aboveLimit);
        EXPECT_EQ(row("main")->Flags & 0x7u, 0x7u);
        EXPECT_EQ(ELFAPI_GetCallGraphMaxDepth(), U32(CALL_GRAPH_DEPTH_LIMIT + 1));

        // Roots: the reset code calls main (on RISC-V its _start has no size, so it is no
        // function and main is a root); the leaf is reached from roots only.
        EXPECT_EQ(bool(row("main")->IsRoot), riscv);
        EXPECT_FALSE(row("leaf")->IsRoot);
        const CU64Array &roots = row("leaf")->RootSet;
        EXPECT_GT(roots.Count, 0u);
        for (U64 r = 0; r < roots.Count; ++r)
            EXPECT_TRUE(ELFAPI_GetCallGraphRow(I32(roots.Items[r]))->IsRoot);
        if (!riscv) {
            EXPECT_TRUE(row("Reset_Handler")->IsRoot);
            EXPECT_NE(std::find(roots.Items, roots.Items + roots.Count, U64(RowOf("Reset_Handler"))),
                      roots.Items + roots.Count);
        }

        // Paths: a call path from main to the leaf, and the heaviest path from main.
        I32 path[64] = {};
        U32 visits = 0;
        const I32 length = ELFAPI_FindCallPath(RowOf("main"), RowOf("leaf"), 0, &visits, 64, path);
        ASSERT_GE(length, 2);
        EXPECT_EQ(path[0], RowOf("main"));
        EXPECT_EQ(path[length - 1], RowOf("leaf"));
        visits = 0;
        const I32 heaviest = ELFAPI_FollowHeaviestPath(
            RowOf("main"), [](const CALL_GRAPH_ROW *r) { return I64(r->TotalStack); }, 0, &visits, 64, path);
        ASSERT_GE(heaviest, 1);
        EXPECT_EQ(path[0], RowOf("chain0"));
        // A cycle ends the walk at the first row met again, and a search through it ends at the
        // length bound.
        visits = 0;
        EXPECT_EQ(ELFAPI_FollowHeaviestPath(
                      RowOf("ping"), [](const CALL_GRAPH_ROW *r) { return I64(r->FrameSize); }, 0, &visits,
                      64, path),
                  2);
        EXPECT_EQ(path[0], RowOf("pong"));
        EXPECT_EQ(path[1], RowOf("ping"));
        visits = 0;
        EXPECT_EQ(ELFAPI_FindCallPath(RowOf("ping"), RowOf("leaf"), 0, &visits, 64, path), 0);

        // A fresh graph analysed from inside the chain: totals along the resolved call tree,
        // summed here from the frames.
        const CALL_GRAPH_CALLBACKS callbacks = CallGraph_GetCoreCallbacks();
        ASSERT_EQ(ELFAPI_InitCallGraph(ELFAPI_GetProgramFile(), &callbacks), 0);
        ASSERT_EQ(ELFAPI_UpdateCallGraphMaxima(RowOf("chain20")), 0);
        I32 expected = su("leaf");
        for (int i = kChainLength - 1; i >= 20; --i) {
            const std::string name = "chain" + std::to_string(i);
            expected += su(name);
            EXPECT_EQ(row(name)->TotalStack, expected) << name;
            EXPECT_EQ(row(name)->ResolvedStack, expected) << name;
            EXPECT_EQ(row(name)->Flags, 0u) << name;
        }
        locker.unlock();
        TearDown();
    }
}

} // namespace
