// The trace timing dialog: delay texts (also under a German locale), the summary, the command
// line of each test and what OK applies. Expected texts are worked out by hand.

#include "dialogs/TraceTimingDialog.h"
#include "TraceVarsOverride.h"
#include "common/CommandRecorder.h"
#include "common/WindowWaits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

// The delay variables and the port width for one test, put back afterwards.
class TraceTimingTest : public ::testing::Test
{
protected:
    void Set(int width, bool override, I32 d0, I32 d1, I32 d2, I32 d3)
    {
        SysVar_SetValue(SysVar_GetRow(VAR_TRACE_PORT_WIDTH), U64(width), false);
        SysVar_SetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS), override ? 1 : 0, false);
        const I32 delays[] = {d0, d1, d2, d3};
        for (int i = 0; i < 4; ++i)
            SysVar_SetValue(SysVar_GetRow(VAR_TRACE_PORT_DELAY_0 + i), U64(I64(delays[i])), false);
    }
    I32 Var(int line) const { return I32(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_PORT_DELAY_0 + line))); }

    CTraceVarsOverride m_Vars;
    std::unique_ptr<CCommandRecorder> m_Recorder =
        std::make_unique<CCommandRecorder>(std::initializer_list<const char *>{"Project.SetTraceTiming"});
};

TEST(TraceDelayTextTest, DelayTextsInEveryLocale)
{
    const struct
    {
        I32 Ps;
        const char *Selector;
        const char *Summary;
    } cases[] = {
        {2000, "+2.00 ns", "+2.00ns"},  {50, "+0.05 ns", "+0.05ns"}, {0, "0.00 ns", "0.00ns"},
        {-1250, "-1.25 ns", "-1.25ns"}, {1, "+0.00 ns", "+0.00ns"},  {-5000, "-5.00 ns", "-5.00ns"},
    };
    const QLocale before;
    const std::string cBefore = setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        setlocale(LC_ALL, locale);
        for (const auto &c : cases) {
            EXPECT_EQ(FormatTraceDelay(c.Ps, true), QString::fromLatin1(c.Selector)) << locale;
            EXPECT_EQ(FormatTraceDelay(c.Ps, false), QString::fromLatin1(c.Summary)) << locale;
        }
    }
    setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
}

TEST_F(TraceTimingTest, SelectorsAndSummaries)
{
    Set(4, false, 2000, 2000, 2000, 2000);
    CTraceTimingDialog dialog;
    EXPECT_EQ(dialog.GetDelayBox(0)->count(), 201);
    EXPECT_EQ(dialog.GetDelayBox(0)->itemText(140), "+2.00 ns");
    EXPECT_EQ(dialog.GetSummary(), "Default");
    Set(4, true, 2000, 2000, 2000, 2000);
    EXPECT_EQ(dialog.GetSummary(), "Delay +2.00 ns");
    Set(2, true, 1500, 2000, 2000, 2000);
    dialog.PortWidth = 2;
    dialog.LoadFromSysVars();
    EXPECT_EQ(dialog.GetSummary(), "D0 +1.50ns, D1 +2.00ns");
    dialog.PortWidth = 1;
    EXPECT_EQ(dialog.GetSummary(), "Delay +1.50 ns");
}

TEST_F(TraceTimingTest, LinesRowsAndIdenticalDelays)
{
    for (int width : {1, 2, 4}) {
        Set(width, true, 1000, 1000, 1000, 1000);
        CTraceTimingDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetIdenticalBox()->isVisible(), width > 1) << width;
        EXPECT_TRUE(dialog.GetIdenticalBox()->isChecked());
        for (int line = 0; line < 4; ++line)
            EXPECT_EQ(dialog.GetDelayBox(line)->isVisible(), line < width) << width << "/" << line;
        dialog.GetDelayBox(0)->setCurrentIndex(dialog.GetDelayBox(0)->findData(-250));
        EXPECT_EQ(dialog.GetDelayBox(3)->currentData().toInt(), -250);
    }
}

TEST_F(TraceTimingTest, CommandLinesAndOk)
{
    // Nothing differs: no line for OK, the default test writes one as the override is on.
    Set(4, true, -250, -250, -250, -250);
    {
        CTraceTimingDialog dialog;
        EXPECT_TRUE(dialog.GetCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES).isEmpty());
        EXPECT_EQ(dialog.GetCmdLines(CTraceTimingDialog::TEST_DEFAULT_VALUES),
                  QStringList({"Project.SetTraceTiming (-250, -250, -250, -250);"}));
        EXPECT_TRUE(dialog.Apply());
        EXPECT_TRUE(m_Recorder->Calls.isEmpty());
    }
    // An off-grid delay from a project is kept: OK runs nothing and writes no 2000.
    Set(4, true, 2010, 2010, 2010, 2010);
    {
        CTraceTimingDialog dialog;
        EXPECT_EQ(dialog.GetDelayBox(0)->currentText(), "+2.01 ns");
        EXPECT_TRUE(dialog.GetCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES).isEmpty());
    }
    // Unchecking the override sets every line to 2000 and the variable to 0.
    Set(4, true, 1000, 1000, 1000, 1000);
    {
        CTraceTimingDialog dialog;
        dialog.GetOverrideBox()->setChecked(false);
        EXPECT_EQ(dialog.GetCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES),
                  QStringList({"Project.SetTraceTiming (2000, 2000, 2000, 2000);"}));
        EXPECT_TRUE(dialog.Apply());
        EXPECT_EQ(m_Recorder->Calls, QStringList({"Project.SetTraceTiming(2000, 2000, 2000, 2000)"}));
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS)), 0u);
    }
    // At the defaults with the override off, Save to Project writes no line.
    Set(4, false, 2000, 2000, 2000, 2000);
    {
        CTraceTimingDialog dialog;
        EXPECT_TRUE(dialog.GetCmdLines(CTraceTimingDialog::TEST_DEFAULT_VALUES).isEmpty());
    }
}

TEST_F(TraceTimingTest, OverrideFollowsOnlyACommandThatRan)
{
    Set(4, false, 2000, 2000, 2000, 2000);
    CTraceTimingDialog dialog;
    dialog.GetOverrideBox()->setChecked(true);
    dialog.GetDelayBox(0)->setCurrentIndex(dialog.GetDelayBox(0)->findData(500));
    // Without a handler for the command nothing is taken, and the override stays off.
    m_Recorder.reset();
    EXPECT_FALSE(dialog.Apply());
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS)), 0u);
}

} // namespace
