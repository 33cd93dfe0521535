// Export.Trace reads the trace store whether or not the Instruction Trace window is visible: a
// window hidden behind another tab does not follow the store, and an export from its lines would
// lose rows and label them with the wrong functions. cm3_trace.elf's recorded trace is taken in
// three halts while the window was never shown, exported, then exported again once the window is
// shown; both files are the same, hold every stored instruction newest first, and each line's first
// row names the function readelf puts the address in.

#include "trace/window/InstTraceWindow.h"

#include "foundation/SysVars.h"
#include "trace/store/InstTrace.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/export/InstTraceExport.h"

#include "common/DiskSourceDocs.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"
#include "common/RecordedTrace.h"
#include "common/SysVarOverride.h"
#include "common/TraceStoreForWindow.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace inst_trace_export_hidden_test {

namespace {

constexpr U64 RECORDED = 6000;
constexpr U64 HALTS[] = {2500, 4100, RECORDED - 1}; // instructions run before each halt
constexpr U32 READ_REQUEST = 200000;

U64 g_PC = 0;

QByteArray Export(const QString &path)
{
    IInstTraceLines *trace = InstTraceExport_GetTrace();
    if (!trace)
        return {};
    CInstTraceExportDialog exporter;
    exporter.SetMaxInstCountText(QString::number(trace->GetNumInsts() + 1));
    exporter.SetTraceCounts(trace->GetNumInsts(), trace->GetNumLines());
    exporter.SetMakeFolders(false);
    if (!exporter.RunExport(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(InstTraceExportHidden, AnExportMadeHiddenEqualsOneMadeShownAndHoldsTheStore)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const RECORDED_TRACE &trace = RecordedTrace(RECORDED);
    ASSERT_TRUE(trace.Failure.empty()) << trace.Failure;
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromLatin1(TRACE_ELF), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CDiskSourceDocs docs;
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, 1);
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", TRACE_ELF}, 30000);
    const std::vector<telvo_test::ReadelfSymbol> functions = telvo_test::ReadelfFunctionSymbols(readelf.out);
    ASSERT_FALSE(functions.empty()) << readelf.err;

    ConnectTraceStoreForWindow([] { return g_PC; });
    CDisassemblyWindow disassembly(nullptr);
    QTemporaryDir folder;
    {
        CInstTraceWindow window; // never shown: as behind another tab
        window.resize(900, 640);
        U64 from = 0;
        for (U64 to : HALTS) {
            std::vector<U64> pcs(trace.Pcs.begin() + I64(from), trace.Pcs.begin() + I64(to));
            std::reverse(pcs.begin(), pcs.end());
            g_PC = trace.Pcs[to];
            window.TakeRead(READ_REQUEST, int(pcs.size()), TRACE_HALT_BREAKPOINT, true, pcs.data(), nullptr,
                            0);
            from = to;
        }
        ASSERT_EQ(InstTrace_GetNumInsts(), RECORDED - 1);
        ASSERT_FALSE(window.isVisible());
        const QByteArray hidden = Export(folder.filePath(QStringLiteral("hidden.csv")));
        ASSERT_FALSE(hidden.isEmpty());

        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        // As its dock announces it when its tab comes to the front.
        emit window.VisibilityChanged(true);
        ASSERT_EQ(window.GetLayout().GetNumInsts(), I64(RECORDED));
        const QByteArray shown = Export(folder.filePath(QStringLiteral("shown.csv")));
        EXPECT_TRUE(hidden == shown) << "hidden: " << hidden.size() << " bytes, shown: " << shown.size();

        // Rows after the header: the PC row, then the instructions newest first, a blank line before
        // each display line; a line's first row names its function.
        const QList<QByteArray> lines = hidden.split('\n');
        std::vector<U64> addresses;
        int labelled = 0;
        bool firstOfLine = false;
        U64 previousStart = ~U64(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &row = lines[i];
            if (row.isEmpty()) {
                firstOfLine = true;
                continue;
            }
            const QList<QByteArray> cells = row.split(',');
            ASSERT_GE(cells.size(), 9) << row.toStdString();
            bool ok = false;
            const U64 address = cells[1].toULongLong(&ok, 16);
            ASSERT_TRUE(ok) << row.toStdString();
            addresses.push_back(address);
            // The label comes with the first row of a line that enters another function.
            U64 start = ~U64(0);
            for (const telvo_test::ReadelfSymbol &f : functions)
                if (address >= f.Value && address < f.Value + f.Size)
                    start = f.Value;
            const bool entered = start != previousStart;
            previousStart = start;
            if (firstOfLine && entered && i > 1) {
                // Aliases share an address: any of the names readelf gives the function will do.
                const QString text = QString::fromLatin1(row);
                std::string names;
                bool named = false;
                for (const telvo_test::ReadelfSymbol &f : functions) {
                    if (address < f.Value || address >= f.Value + f.Size)
                        continue;
                    names += f.Name + " ";
                    named = named || text.contains(QLatin1Char(',') + QString::fromStdString(f.Name) +
                                                   QLatin1Char(','));
                }
                EXPECT_TRUE(named) << "row " << i << ": " << row.toStdString() << " (readelf: " << names
                                   << ")";
                ++labelled;
            }
            firstOfLine = false;
        }
        // The PC row is the device's (none here); the rest is the store, newest first, but for its
        // oldest instruction: as Export.Trace does, the row count is the store's, the PC row included.
        ASSERT_FALSE(addresses.empty());
        addresses.erase(addresses.begin());
        std::vector<U64> expected(trace.Pcs.begin() + 1, trace.Pcs.begin() + I64(RECORDED - 1));
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(addresses.size(), expected.size());
        const auto [got, want] =
            std::mismatch(addresses.begin(), addresses.end(), expected.begin(), expected.end());
        EXPECT_TRUE(got == addresses.end() && want == expected.end())
            << "rows differ from the store from instruction " << (got - addresses.begin());
        EXPECT_GT(labelled, 10);
    }
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    InstTrace_Exit();
}

} // namespace

} // namespace inst_trace_export_hidden_test
