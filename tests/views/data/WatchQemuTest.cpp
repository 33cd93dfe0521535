// Watched expressions on QEMU mps2-an385 with the symbols corpus at -O0 and -O2, against
// gdb-multiarch's `print` on a second QEMU stopped at the same breakpoints: scalars, the 64-bit
// counter, bit fields, members through pointers, array elements, casts and a character array, as
// a Watched Data window evaluates and reads them; then, with frame 2 (outer) selected, the
// watched locals equal gdb's `frame 2` then `print` ("optimized out" where gdb says so).

#include "gui/TestModelViewWindow.h"

#include "common/EngineAndGdbAtStop.h"

#include "views/data/WatchWindow.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expressions watched at the innermost frame, as gdb and the window both read them.
const char *const kWatchedGlobals[] = {"counter",
                                       "g_big_counter",
                                       "g_flags.level",
                                       "g_flags.delta",
                                       "g_rec_ptr->pos.x",
                                       "(*g_rec_pp)->tag",
                                       "g_rec_ptr->label[1]",
                                       "g_arr16[1]",
                                       "g_arr16[3]",
                                       "(unsigned char)g_arr16[1]",
                                       "(int)g_word.bytes[0]",
                                       "(short)g_after_text",
                                       "g_arr513[512]",
                                       "*g_rec_ptr->label"};
// The character array, compared as text.
const char *const kWatchedText = "g_text";
// Parameters and locals of outer (frame 2 at bp_leaf).
const char *const kWatchedLocals[] = {"round", "letter", "result", "here.x", "here.y"};
constexpr int kStopCount = 3;
constexpr int kOuterFrame = 2;

struct WATCH_BUILD
{
    const char *Elf;
};

std::string WatchBuildName(const testing::TestParamInfo<WATCH_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

// "$3 = 0x1d" lines in order.
std::vector<std::string> PrintedLines(const std::string &text)
{
    std::vector<std::string> values;
    static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = (.*)$"));
    for (const QString &line : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (const auto m = printed.match(line); m.hasMatch())
            values.push_back(m.captured(1).toStdString());
    return values;
}

// A gdb value's leading number ("107 'k'", "0x20000010 <g_rec>", "-3").
bool GdbLeadingNumber(const std::string &text, U64 *value)
{
    static const QRegularExpression number(QStringLiteral("^(-?(?:0x[0-9a-fA-F]+|\\d+))"));
    const auto m = number.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return false;
    bool ok = false;
    *value = U64(m.captured(1).toLongLong(&ok, 0));
    if (!ok)
        *value = m.captured(1).toULongLong(&ok, 0);
    return ok;
}

U64 MaskedToSymbol(const CSymbol &symbol, U64 value)
{
    const U64 bits = symbol.GetBitSize() ? symbol.GetBitSize() : 8 * symbol.GetByteSize();
    return bits >= 64 ? value : value & ((U64(1) << bits) - 1);
}

class WatchMatchesGdb : public testing::TestWithParam<WATCH_BUILD>
{
protected:
    // Re-evaluates every expression in the selected frame and waits for each row's read.
    static bool ReadAllRows(CWatchWindow *window)
    {
        window->Reevaluate(true);
        CWatchDataModel *model = window->GetWatchModel();
        const int count = int(model->GetExpressions().size());
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->GetSymbol(index)->IsOptimizedOut())
                continue;
            model->UpdateItem(index);
            if (!WaitWithEvents(
                    [&] { return model->data(index, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; }))
                return false;
        }
        return true;
    }

    // One watched row against gdb's printed value: the number it shows, or optimised out on both.
    static void ExpectRowEqualsGdb(CWatchDataModel *model, int row, const std::string &gdb)
    {
        const CSymbol *symbol = model->GetSymbol(model->index(row, 0));
        ASSERT_NE(symbol, nullptr);
        if (gdb.find("optimized out") != std::string::npos) {
            EXPECT_TRUE(symbol->IsOptimizedOut()) << "gdb " << gdb;
            return;
        }
        U64 expected = 0;
        ASSERT_TRUE(GdbLeadingNumber(gdb, &expected)) << gdb;
        bool read = false;
        const U64 value = symbol->GetValueU64(&read);
        EXPECT_TRUE(read) << model->index(row, CSymbolsDataModel::COL_VALUE).data().toString().toStdString()
                          << " loc " << symbol->GetAddress();
        EXPECT_EQ(MaskedToSymbol(*symbol, value), MaskedToSymbol(*symbol, expected)) << "gdb " << gdb;
    }
};

TEST_P(WatchMatchesGdb, WatchedValuesAtEachStopAndInFrameTwo)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    QStringList commands{QStringLiteral("echo @@globals\\n")};
    for (const char *expression : kWatchedGlobals)
        commands << QStringLiteral("print ") + QLatin1String(expression);
    commands << QStringLiteral("print ") + QLatin1String(kWatchedText);
    commands << QStringLiteral("frame %1").arg(kOuterFrame) << QStringLiteral("echo @@locals\\n");
    for (const char *expression : kWatchedLocals)
        commands << QStringLiteral("print ") + QLatin1String(expression);
    commands << QStringLiteral("echo @@end\\n");
    QStringList breakpoints;
    for (int i = 0; i < kStopCount; ++i)
        breakpoints << QStringLiteral("bp_leaf");
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, breakpoints, commands);
    ASSERT_EQ(pair.Problem(), "");
    ASSERT_EQ(pair.Gdb->Stops.size(), size_t(kStopCount)) << pair.Gdb->Text;

    TEST_HOST host(700, 900);
    host.Dock->setObjectName(QStringLiteral("Watched Data 1"));
    CWatchWindow *window = host.Host(new CWatchWindow(host.Dock));
    QAbstractItemModelTester tester(window->GetWatchModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(host.Show());
    CWatchDataModel *model = window->GetWatchModel();
    CCallStack *stack = CCallStack::GetInstance();

    for (size_t stopNo = 0; stopNo < pair.Gdb->Stops.size(); ++stopNo) {
        const GDB_STOP &stop = pair.Gdb->Stops[stopNo];
        SCOPED_TRACE(testing::Message() << "stop " << stopNo << "\n" << stop.Text);
        if (stopNo > 0)
            ASSERT_EQ(pair.Target->RunTo(stop.Address), "");
        ASSERT_TRUE(pair.Target->Unwind());
        ASSERT_GT(CUnwindOnQemu::Frames().size(), size_t(kOuterFrame));

        // The innermost frame: globals through every kind of expression.
        window->Clear();
        for (const char *expression : kWatchedGlobals)
            window->AddExpression(QLatin1String(expression));
        window->AddExpression(QLatin1String(kWatchedText));
        stack->SetSelectedFrame(0);
        ASSERT_TRUE(ReadAllRows(window));
        const std::vector<std::string> globals =
            PrintedLines(GdbTextBetween(stop.Text, "@@globals\n", "@@locals"));
        ASSERT_EQ(globals.size(), std::size(kWatchedGlobals) + 1);
        for (size_t i = 0; i < std::size(kWatchedGlobals); ++i) {
            SCOPED_TRACE(kWatchedGlobals[i]);
            ExpectRowEqualsGdb(model, int(i), globals[i]);
        }
        // gdb's string up to its first terminator.
        const QString gdbText = QString::fromStdString(globals.back())
                                    .section(QStringLiteral("\\000"), 0, 0)
                                    .remove(QLatin1Char('"'));
        const QModelIndex text = model->index(int(std::size(kWatchedGlobals)), CSymbolsDataModel::COL_VALUE);
        EXPECT_EQ(model->data(text).toString().remove(QLatin1Char('"')), gdbText);

        // Frame 2 selected: the watched locals are outer's.
        window->Clear();
        for (const char *expression : kWatchedLocals)
            window->AddExpression(QLatin1String(expression));
        // As the call-stack window does when the user selects the frame.
        stack->EvalFrame(kOuterFrame);
        stack->SetSelectedFrame(kOuterFrame);
        ASSERT_TRUE(ReadAllRows(window));
        const std::vector<std::string> locals =
            PrintedLines(GdbTextBetween(stop.Text, "@@locals\n", "@@end"));
        ASSERT_EQ(locals.size(), std::size(kWatchedLocals));
        for (size_t i = 0; i < std::size(kWatchedLocals); ++i) {
            SCOPED_TRACE(testing::Message() << "frame 2 " << kWatchedLocals[i]);
            ExpectRowEqualsGdb(model, int(i), locals[i]);
        }
        stack->SetSelectedFrame(0);
    }
}

INSTANTIATE_TEST_SUITE_P(SymbolsCorpus, WatchMatchesGdb,
                         testing::Values(WATCH_BUILD{"symbols-O0.elf"}, WATCH_BUILD{"symbols-O2.elf"}),
                         WatchBuildName);

} // namespace
