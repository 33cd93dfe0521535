// Timeline.Reset through the whole chain of the real telvo: a trusted project traces cm3_demo.elf
// on QEMU mps2-an385 with g_counter and g_sensor.gain sampled, shows the Timeline, lets the
// program run, halts it and stops the sampling; then it exports the samples, the power samples, the trace and
// the code profile, calls Timeline.Reset and exports them again. The question is answered as a user answers
// it for good ("Do not show again", kept in the settings): Yes empties the data, the trace and the counters
// (the power samples stay empty: QEMU measures no current); No leaves everything as it was, and the console
// drops the call as canceled. Oracles: Python's csv module in strict mode for the tables, the exported
// trace's lines. Fails when QEMU, Python or the program are missing.

#include "ProjectSessionSupport.h"

#include "common/CsvStrict.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <chrono>

namespace {

const QString RESET_QUESTION = QStringLiteral("Reset all trace and sampling data?");

QByteArray ProjectText()
{
    const QString exports =
        QStringLiteral("    Export.DataGraphs (\"$(ProjectDir)/%1_samples.csv\");\n"
                       "    Export.PowerGraphs (\"$(ProjectDir)/%1_power.csv\");\n"
                       "    Export.Trace (\"$(ProjectDir)/%1_trace.txt\", 1000000);\n"
                       "    Window.Export (\"Code Profile\", \"$(ProjectDir)/%1_profile.csv\");\n");
    return (QemuTraceProjectPrologue(QStringLiteral("cm3_demo.elf")) +
            QStringLiteral("int g_halts;\n"
                           "void AfterTargetHalt (void) {\n"
                           "  g_halts = g_halts + 1;\n"
                           "  if (g_halts == 1) {\n"
                           "    Project.SetConsoleLogFile (\"$(ProjectDir)/console.log\");\n"
                           "    Window.Show (\"Timeline\");\n"
                           "    Window.Show (\"Instruction Trace\");\n"
                           "    Window.Show (\"Code Profile\");\n"
                           "    Window.Add (\"Data Sampling\", \"g_counter\");\n"
                           "    Window.Add (\"Data Sampling\", \"g_sensor.gain\");\n"
                           "    Debug.Continue ();\n"
                           "    Util.Sleep (600);\n"
                           "    Debug.Halt ();\n"
                           // The sampler reads memory also while the target stands: it stops, so
                           // that the exports before and after the call can be compared.
                           "    Edit.SysVar (VAR_HSS_SPEED, 0);\n"
                           "    Util.Sleep (2000);\n") +
            exports.arg(QStringLiteral("before")) +
            QStringLiteral("    Timeline.Reset ();\n"
                           "    Util.Sleep (300);\n") +
            exports.arg(QStringLiteral("after")) +
            QStringLiteral("    File.Exit ();\n"
                           "  }\n"
                           "}\n"))
        .toUtf8();
}

// The settings key of a remembered answer: the djb2 hash of the question's text (Latin-1 bytes).
QString AnswerKey(const QString &text)
{
    quint32 hash = 5381;
    for (const char c : text.toLatin1())
        hash = hash * 33 + quint32(qint32(c));
    return QStringLiteral("AppData/MessageTimeouts/%1").arg(hash);
}

// What one export holds: the data rows of a table (its header left out), the lines of the trace.
struct EXPORTED
{
    qsizetype Samples = -1;
    qsizetype PowerSamples = -1;
    qsizetype TraceLines = -1;
    qulonglong Fetches = 0; // summed over the code profile's function rows
    QString Failure;
};

EXPORTED ReadExports(const CProjectSession &session, const QString &prefix)
{
    EXPORTED exported;
    const CSV_STRICT_TABLE samples =
        ReadCsvStrict(session.FolderPath(prefix + QStringLiteral("_samples.csv")));
    const CSV_STRICT_TABLE power = ReadCsvStrict(session.FolderPath(prefix + QStringLiteral("_power.csv")));
    const CSV_STRICT_TABLE profile =
        ReadCsvStrict(session.FolderPath(prefix + QStringLiteral("_profile.csv")));
    for (const CSV_STRICT_TABLE *table : {&samples, &power, &profile}) {
        if (!table->Failure.empty() || table->Rows.empty())
            exported.Failure += QString::fromStdString(table->Failure) + QStringLiteral(" (no header) ");
    }
    if (!exported.Failure.isEmpty())
        return exported;
    exported.Samples = qsizetype(samples.Rows.size()) - 1;
    exported.PowerSamples = qsizetype(power.Rows.size()) - 1;
    const qsizetype fetch = profile.Rows[0].indexOf(QStringLiteral("Fetch Count"));
    if (fetch < 0) {
        exported.Failure = QStringLiteral("no Fetch Count column: ") + profile.Rows[0].join(QLatin1Char('|'));
        return exported;
    }
    for (size_t row = 1; row < profile.Rows.size(); ++row) {
        // Function rows only: their level column reads 0.
        if (profile.Rows[row].value(0).trimmed() == QLatin1String("0"))
            exported.Fetches +=
                QString(profile.Rows[row].value(fetch)).remove(QLatin1Char(',')).toULongLong();
    }
    QFile trace(session.FolderPath(prefix + QStringLiteral("_trace.txt")));
    if (trace.open(QIODevice::ReadOnly))
        exported.TraceLines =
            QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    return exported;
}

class TimelineResetQemu : public ::testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(TimelineResetQemu, YesEmptiesDataTraceAndCountersNoKeepsThemAndCancelsTheCall)
{
    const bool yes = GetParam();
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("python3");
    CProjectSession session;
    ASSERT_TRUE(session.IsValid());
    ASSERT_TRUE(session.AddProgram(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")))
        << "cm3_demo.elf not built";
    {
        // The answer the user gave before, with "Do not show again" ticked.
        constexpr qulonglong REMEMBERED_FOR_GOOD = 0xFFFFFFFEull, ANSWERED_NO = 1ull << 32;
        QSettings settings(session.Home().SettingsPath(), QSettings::IniFormat);
        const QString key = AnswerKey(RESET_QUESTION);
        settings.setValue(key, REMEMBERED_FOR_GOOD | (yes ? 0 : ANSWERED_NO));
        settings.setValue(key + QStringLiteral(".Text"), RESET_QUESTION);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    ASSERT_TRUE(session.WriteFile(QStringLiteral("reset.vorproj"), ProjectText()));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("reset.vorproj"), std::chrono::seconds(120));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    const EXPORTED before = ReadExports(session, QStringLiteral("before"));
    ASSERT_EQ(before.Failure, QString()) << logText;
    // The run left data in every store that QEMU can fill.
    EXPECT_GT(before.Samples, 10) << logText;
    EXPECT_EQ(before.PowerSamples, 0);
    EXPECT_GT(before.TraceLines, 1000) << logText;
    EXPECT_GT(before.Fetches, 1000u) << logText;

    const EXPORTED after = ReadExports(session, QStringLiteral("after"));
    ASSERT_EQ(after.Failure, QString()) << logText;
    EXPECT_EQ(after.PowerSamples, 0);
    if (yes) {
        EXPECT_EQ(after.Samples, 0);
        EXPECT_LE(after.TraceLines, 1) << "a header at most";
        EXPECT_EQ(after.Fetches, 0u);
    } else {
        EXPECT_EQ(after.Samples, before.Samples);
        EXPECT_EQ(after.TraceLines, before.TraceLines);
        EXPECT_EQ(after.Fetches, before.Fetches);
    }
    // The console echoes a call that ran and drops one that was canceled.
    QFile console(session.FolderPath(QStringLiteral("console.log")));
    ASSERT_TRUE(console.open(QIODevice::ReadOnly)) << logText;
    const QString printed = QString::fromUtf8(console.readAll());
    EXPECT_EQ(printed.contains(QStringLiteral("Timeline.Reset")), yes) << printed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, TimelineResetQemu, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Yes" : "No");
                         });
