// The trace settings dialog: the command lines of both tests (a table worked out by hand), OK
// running nothing when nothing changed, unreadable counts refused, the texts under a German
// locale, late device answers, the timing applied only with OK, and Save to Project against a
// golden project file.

#include "dialogs/TraceSettingsDialog.h"
#include "TraceVarsOverride.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "common/CommandRecorder.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>

namespace {

// Drives the dialog without a probe, so what it writes can be checked as plain text. Each test
// sets system variables first, because a dialog takes its start values from them when it is made.
// It then changes the controls as a user would, and reads the result in one of two ways:
// BuildCmdLines returns the script lines without running them, while the OK and Save slots run
// commands that the recorder collects. The commands named here are the ones recorded, so an empty
// call list means that none of them ran. The fixture's variables are shared by all steps of a
// test, which is why loops put them back.
const std::initializer_list<const char *> TRACE_COMMANDS = {
    "Project.SetTraceSource", "Project.SetTracePortWidth", "Project.SetTraceTiming", "Project.ConfigSWO",
    "Edit.SysVar"};

// Every variable the dialog reads, at its default for one test and put back afterwards.
class TraceSettingsTest : public ::testing::Test
{
protected:
    // Values travel as U64 whatever the variable holds, so a negative delay has to be passed
    // sign-extended, as in U64(I64(-1250)).
    static void Set(int id, U64 value) { SysVar_SetValue(SysVar_GetRow(id), value, false); }
    static U64 Var(int id) { return SysVar_GetValue(SysVar_GetRow(id)); }

    CTraceVarsOverride m_Vars;
};

// Selects the SWO source without the refresh that empties the SWO controls when no probe with
// SWO is connected (there is none here): set the SWO controls first, then call this.
void ShowSwoAsWithProbe(CTraceSettingsDialog &dialog)
{
    // The blocker lasts until the function returns, so the dialog gets no index change signal and
    // leaves its SWO controls as they were set.
    const QSignalBlocker quiet(dialog.GetSourceBox());
    dialog.GetSourceBox()->setCurrentIndex(CTraceSettingsDialog::SOURCE_SWO);
}

// Builds the lines and expects success, so an empty list in the table means that nothing was to be
// written, not that the build was refused. Refusals are tested by calling BuildCmdLines directly.
QStringList Lines(const CTraceSettingsDialog &dialog, CTraceTimingDialog::CMD_TESTS test)
{
    QStringList lines;
    QString error;
    EXPECT_TRUE(dialog.BuildCmdLines(test, &lines, &error)) << error.toStdString();
    return lines;
}

TEST_F(TraceSettingsTest, CommandLinesOfBothTests)
{
    // The same controls can give different lines: this test compares them with the variables as
    // they are now, which is what OK needs, and the next one with the variables' defaults, which
    // is what a project file needs.
    const auto current = CTraceTimingDialog::TEST_CURRENT_VALUES;
    const auto defaults = CTraceTimingDialog::TEST_DEFAULT_VALUES;
    const struct
    {
        const char *Name;
        // Has to run before construction, since a variable changed later would not show in the
        // controls but would still be compared with them.
        std::function<void()> Vars;                       // before the dialog is made
        std::function<void(CTraceSettingsDialog &)> Edit; // on the dialog's controls
        CTraceTimingDialog::CMD_TESTS Test;
        QStringList Expected;
    } cases[] = {
        {"nothing changed", [] {}, [](CTraceSettingsDialog &) {}, current, {}},
        {"at the defaults", [] {}, [](CTraceSettingsDialog &) {}, defaults, {}},
        {"stored source outside the list",
         [] { Set(VAR_TRACE_SOURCE, 7); },
         [](CTraceSettingsDialog &) {},
         current,
         {}},
        {"2.2G at full width",
         [] {
             Set(VAR_TRACE_SOURCE, 1);
             // 2200000000 is above 2147483647, the largest signed 32-bit number. If the count
             // passed through an int on either side, the two would differ and a line would appear.
             Set(VAR_TRACE_MAX_INST_CNT, 2200000000ull);
         },
         [](CTraceSettingsDialog &d) { d.GetMaxInstCountEdit()->setText("2.2G"); },
         current,
         {}},
        {"2.2G against the default",
         [] { Set(VAR_TRACE_SOURCE, 1); },
         [](CTraceSettingsDialog &d) { d.GetMaxInstCountEdit()->setText("2.2G"); },
         defaults,
         {"Project.SetTraceSource (\"Trace Pins\");", "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 2200000000);"}},
        {"count with commas",
         [] { Set(VAR_TRACE_SOURCE, 1); },
         [](CTraceSettingsDialog &d) { d.GetMaxInstCountEdit()->setText("1,000,000"); },
         current,
         {"Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 1000000);"}},
        {"rounded display left alone",
         [] {
             Set(VAR_TRACE_SOURCE, 1);
             // The edit shows 1.23456789G, which reads back as 1234567890, one less than the
             // stored value. An untouched field must therefore not count as changed just because
             // its text is shorter than the number.
             Set(VAR_TRACE_MAX_INST_CNT, 1234567891ull);
         },
         [](CTraceSettingsDialog &) {},
         current,
         {}},
        {"pins: width, timestamps and clock",
         [] { Set(VAR_TRACE_SOURCE, 1); },
         [](CTraceSettingsDialog &d) {
             // Index 0 is the 1 bit entry, so the line carries the width 1 and not the index. The
             // expected order of width, timestamps and clock is part of the check, as the lists
             // are compared element by element.
             d.GetPortWidthBox()->setCurrentIndex(0);
             d.GetTimestampsBox()->setChecked(false);
             d.GetCpuClockEdit()->setText("0.2GHz");
         },
         current,
         {"Project.SetTracePortWidth (1);", "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);",
          "Edit.SysVar (VAR_TRACE_CORE_CLOCK, 200000000);"}},
        {"unreadable clock writes no clock",
         [] { Set(VAR_TRACE_SOURCE, 2); },
         [](CTraceSettingsDialog &d) { d.GetBufferCpuClockEdit()->setText("fast"); },
         current,
         {}},
        {"buffer clock only",
         [] {},
         [](CTraceSettingsDialog &d) {
             d.GetSourceBox()->setCurrentIndex(2);
             d.GetBufferCpuClockEdit()->setText("48MHz");
             // The count is changed as well, yet no line for it is expected: with the trace buffer
             // as source only the clock is written.
             d.GetMaxInstCountEdit()->setText("5M");
         },
         current,
         {"Project.SetTraceSource (\"Trace Buffer\");", "Edit.SysVar (VAR_TRACE_CORE_CLOCK, 48000000);"}},
        {"SWO Automatic for both",
         [] {
             Set(VAR_TRACE_SOURCE, 3);
             // A fixed CPU speed is stored so that Automatic is a real change. One command carries
             // both speeds, so the unchanged SWO speed is written along with the CPU speed.
             Set(VAR_SWO_CPU_SPEED, 72000000);
         },
         [](CTraceSettingsDialog &d) {
             d.GetAutoCpuClockBox()->setChecked(true);
             d.GetAutoSwoClockBox()->setChecked(true);
         },
         current,
         {"Project.ConfigSWO (\"Automatic\", \"Automatic\");"}},
        {"SWO typed speeds",
         [] {},
         [](CTraceSettingsDialog &d) {
             d.GetAutoCpuClockBox()->setChecked(false);
             d.GetSwoCpuClockBox()->setValue(72000000);
             d.GetAutoSwoClockBox()->setChecked(false);
             // The SWO speed is the first argument of Project.ConfigSWO and the CPU speed the
             // second, so 6000000 typed here comes out as "6 MHz" in front of "72 MHz".
             d.GetSwoClockBox()->setEditText("6000000");
             d.GetSwoTimestampsBox()->setChecked(false);
             ShowSwoAsWithProbe(d);
         },
         current,
         {"Project.SetTraceSource (\"SWO\");", "Project.ConfigSWO (\"6 MHz\", \"72 MHz\");",
          "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);"}},
        {"SWO speed that is no speed",
         [] { Set(VAR_TRACE_SOURCE, 3); },
         [](CTraceSettingsDialog &d) {
             d.GetAutoSwoClockBox()->setChecked(false);
             // Text that is no speed is written as 0 and the build still succeeds. The CPU speed
             // was left alone and stays Automatic.
             d.GetSwoClockBox()->setEditText("quick");
         },
         current,
         {"Project.ConfigSWO (\"0\", \"Automatic\");"}},
        {"SWO changes dropped with another source",
         [] { Set(VAR_TRACE_SOURCE, 3); },
         [](CTraceSettingsDialog &d) {
             d.GetAutoCpuClockBox()->setChecked(false);
             d.GetSwoCpuClockBox()->setValue(1000);
             // The source selected when the lines are built decides which settings are written, so
             // the CPU speed of 1000 set just before leaves no trace.
             d.GetSourceBox()->setCurrentIndex(2);
         },
         current,
         {"Project.SetTraceSource (\"Trace Buffer\");"}},
        {"Adaptive is written as it reads",
         [] { Set(VAR_SWO_SPEED, 0xFFFF); },
         [](CTraceSettingsDialog &d) {
             d.GetAutoSwoClockBox()->setChecked(false);
             ShowSwoAsWithProbe(d);
         },
         defaults,
         {"Project.SetTraceSource (\"SWO\");", "Project.ConfigSWO (\"Adaptive\", \"Automatic\");"}},
        {"off-grid delay kept",
         [] {
             Set(VAR_TRACE_SOURCE, 1);
             Set(VAR_TRACE_OVERRIDE_TIMINGS, 1);
             // Counting up from the first delay relies on the four delay variables having
             // consecutive ids.
             for (int i = 0; i < 4; ++i)
                 Set(VAR_TRACE_PORT_DELAY_0 + i, 2010);
         },
         [](CTraceSettingsDialog &) {},
         defaults,
         {"Project.SetTraceSource (\"Trace Pins\");", "Project.SetTraceTiming (2010, 2010, 2010, 2010);"}},
        {"off-grid delay unchanged",
         [] {
             Set(VAR_TRACE_SOURCE, 1);
             Set(VAR_TRACE_OVERRIDE_TIMINGS, 1);
             for (int i = 0; i < 4; ++i)
                 Set(VAR_TRACE_PORT_DELAY_0 + i, 2010);
         },
         [](CTraceSettingsDialog &) {},
         current,
         {}},
    };
    CCommandRecorder recorder(TRACE_COMMANDS);
    for (const auto &c : cases) {
        c.Vars();
        {
            // Lives in its own block so that it is gone before the variables are put back for the
            // next row.
            CTraceSettingsDialog dialog;
            c.Edit(dialog);
            EXPECT_EQ(Lines(dialog, c.Test), c.Expected) << c.Name;
        }
        // The fixture restores the variables only after the whole table, so each row has to clean
        // up here. Without it the source 3 of "SWO Automatic for both" would still be set in "SWO
        // typed speeds", and that row's SetTraceSource line would be missing. A variable newly
        // used by a row belongs in this list too.
        for (int id :
             {VAR_TRACE_SOURCE, VAR_TRACE_PORT_WIDTH, VAR_TRACE_OVERRIDE_TIMINGS, VAR_TRACE_PORT_DELAY_0,
              VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2, VAR_TRACE_PORT_DELAY_3, VAR_TRACE_CORE_CLOCK,
              VAR_TRACE_TIMESTAMPS_ENABLED, VAR_TRACE_MAX_INST_CNT, VAR_SWO_CPU_SPEED, VAR_SWO_SPEED})
            Set(id, SysVar_GetDefaultValue(SysVar_GetRow(id)));
    }
    // Building lines must only produce text; a recorded call would mean that a command ran.
    EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Calls.join("; ").toStdString();
}

TEST_F(TraceSettingsTest, OkWithNothingChangedRunsNothing)
{
    CCommandRecorder recorder(TRACE_COMMANDS);
    // A value with more digits than the edit shows, so that writing the shown text back would
    // change it to 1234567890.
    Set(VAR_TRACE_MAX_INST_CNT, 1234567891ull);
    Set(VAR_TRACE_CORE_CLOCK, 123456789ull);
    for (int source : {0, 1, 2}) {
        Set(VAR_TRACE_SOURCE, U64(source));
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetMaxInstCountEdit()->text(), "1.23456789G");
        dialog.OnButtonOkClicked();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << source;
    }
    EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Calls.join("; ").toStdString();
    // The last digit survives, which proves that OK did not store the rounded text.
    EXPECT_EQ(Var(VAR_TRACE_MAX_INST_CNT), 1234567891ull);
}

TEST_F(TraceSettingsTest, UnreadableCountIsRefused)
{
    CCommandRecorder recorder(TRACE_COMMANDS);
    Set(VAR_TRACE_SOURCE, 1);
    // A word, an empty text, a negative number and a number far beyond 64 bits, whose largest
    // value is about 1.8e19, must all be refused alike.
    for (const char *text : {"lots", "", "-5", "1e30"}) {
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        // A valid change beside the bad count. It must be held back too, so the empty call list
        // below shows that a refusal applies nothing, not even the readable part.
        dialog.GetTimestampsBox()->setChecked(false);
        dialog.GetMaxInstCountEdit()->setText(QString::fromLatin1(text));
        QStringList lines;
        QString error;
        EXPECT_FALSE(dialog.BuildCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES, &lines, &error)) << text;
        EXPECT_TRUE(error.contains("maximum instruction count")) << error.toStdString();
        dialog.OnButtonOkClicked();
        EXPECT_TRUE(dialog.isVisible()) << text;
        EXPECT_TRUE(dialog.GetErrorLabel()->isVisible()) << text;
        // Saving goes through the same refusal and must leave the dialog open as OK does.
        dialog.OnButtonSaveToProjectClicked();
        EXPECT_TRUE(dialog.isVisible()) << text;
        dialog.reject();
    }
    EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Calls.join("; ").toStdString();
    // Still the default of 10 million.
    EXPECT_EQ(Var(VAR_TRACE_MAX_INST_CNT), 10000000u);
}

TEST_F(TraceSettingsTest, ShownTextsInEveryLocale)
{
    // The switch to a suffix lies between 99999, shown in full, and 100000, shown as 100k. A
    // decimal comma in these texts would do harm: 1,2M would be read back as 12 million.
    const struct
    {
        U64 Count;
        U64 Clock;
        const char *CountText;
        const char *ClockText;
    } cases[] = {
        {10000000, 100000000, "10M", "100 MHz"},   {1200000, 4500000, "1.2M", "4.5 MHz"},
        {123456, 32768, "123.456k", "32.768 kHz"}, {99999, 1000000000, "99999", "1 GHz"},
        {100000, 48000000, "100k", "48 MHz"},
    };
    CCommandRecorder recorder(TRACE_COMMANDS); // the rows that hold the lines' arguments
    // With the override off the summary would read "Default" and show no number to check.
    Set(VAR_TRACE_OVERRIDE_TIMINGS, 1);
    Set(VAR_TRACE_PORT_DELAY_0, U64(I64(-1250)));
    // At a width of 1 only the first delay counts, so the summary is a single value although the
    // other three lines still hold their default of 2000.
    Set(VAR_TRACE_PORT_WIDTH, 1);
    const QLocale before;
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer. Qt's default locale and the C library's are separate, so both are saved
    // and switched.
    const std::string cBefore = setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        setlocale(LC_ALL, locale);
        for (const auto &c : cases) {
            Set(VAR_TRACE_MAX_INST_CNT, c.Count);
            Set(VAR_TRACE_CORE_CLOCK, c.Clock);
            CTraceSettingsDialog dialog;
            EXPECT_EQ(dialog.GetMaxInstCountEdit()->text(), QString::fromLatin1(c.CountText)) << locale;
            EXPECT_EQ(dialog.GetCpuClockEdit()->text(), QString::fromLatin1(c.ClockText)) << locale;
            EXPECT_EQ(dialog.GetBufferCpuClockEdit()->text(), QString::fromLatin1(c.ClockText)) << locale;
            EXPECT_EQ(dialog.GetTimingSummary()->text(), "Delay -1.25 ns") << locale;
        }
        // Count and clock lines are written for the trace pins, so the source is set just for this
        // part and goes back to 0 before the next locale.
        Set(VAR_TRACE_SOURCE, 1);
        CTraceSettingsDialog dialog;
        // The comma is dropped as a thousands separator, which turns the text into 25M and gives
        // 25000000 in both locales.
        dialog.GetMaxInstCountEdit()->setText("2,5M"); // a decimal comma is no count here
        dialog.GetCpuClockEdit()->setText("2.5MHz");
        QStringList lines;
        QString error;
        EXPECT_TRUE(dialog.BuildCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES, &lines, &error));
        EXPECT_TRUE(lines.contains("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 25000000);"))
            << locale << lines.join(" ").toStdString();
        EXPECT_TRUE(lines.contains("Edit.SysVar (VAR_TRACE_CORE_CLOCK, 2500000);")) << locale;
        Set(VAR_TRACE_SOURCE, 0);
    }
    // The checks in the loop are EXPECT and not ASSERT, so a failed one does not return early and
    // leave the German locale to later tests.
    setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
}

TEST_F(TraceSettingsTest, SourcePages)
{
    Set(VAR_TRACE_SOURCE, 2);
    CTraceSettingsDialog dialog;
    EXPECT_EQ(dialog.GetPages()->currentWidget()->objectName(), "pageBuffer");
    // Setting the index sends the signal here, unlike in ShowSwoAsWithProbe, and that signal is
    // what turns the page.
    dialog.GetSourceBox()->setCurrentIndex(3);
    EXPECT_EQ(dialog.GetPages()->currentWidget()->objectName(), "pageSWO");
    dialog.GetSourceBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.GetPages()->currentWidget()->objectName(), "pageTracePort");
    dialog.GetSourceBox()->setCurrentIndex(0);
    EXPECT_EQ(dialog.GetPages()->currentWidget()->objectName(), "pageNone");
    EXPECT_EQ(dialog.GetPortWidthBox()->count(), 3);
    EXPECT_EQ(dialog.GetPortWidthBox()->itemText(0), "1 bit");
    // Comes from the variable's default width of 4, the last of the three entries.
    EXPECT_EQ(dialog.GetPortWidthBox()->currentText(), "4 bit");
}

TEST_F(TraceSettingsTest, AnswersNobodyAskedForChangeNothing)
{
    CTraceSettingsDialog dialog;
    // Both Auto boxes are off and both speeds typed, so an answer wrongly taken would show: the
    // CPU speed would become 50000000 and the list would gain two entries.
    dialog.GetAutoCpuClockBox()->setChecked(false);
    dialog.GetSwoCpuClockBox()->setValue(12345);
    dialog.GetAutoSwoClockBox()->setChecked(false);
    dialog.GetSwoClockBox()->setEditText("777");
    ShowSwoAsWithProbe(dialog);
    // Without a probe no request went out: a late measurement and list are someone else's.
    dialog.OnDeviceMeasureCoreSpeedDone(50000000);
    U32 speeds[] = {1000000, 2000000};
    dialog.OnDeviceGetCompatibleSWOSpeedsDone(0, 2, speeds);
    EXPECT_EQ(dialog.GetSwoCpuClockBox()->value(), 12345);
    EXPECT_EQ(dialog.GetSwoClockBox()->currentText(), "777");
    EXPECT_EQ(dialog.GetSwoClockBox()->count(), 0);
}

TEST_F(TraceSettingsTest, TimingIsAppliedOnlyWithOk)
{
    Set(VAR_TRACE_SOURCE, 1);
    CCommandRecorder recorder(TRACE_COMMANDS);
    // Answers the timing dialog while the click that opened it is still waiting. The ASSERT inside
    // returns only from the lambda, so the test itself goes on after a failure there.
    const auto chooseHalfNanosecond = [](QDialog *shown) {
        auto *timing = qobject_cast<CTraceTimingDialog *>(shown);
        ASSERT_NE(timing, nullptr);
        timing->GetOverrideBox()->setChecked(true);
        // Entries are found by their delay in picoseconds, not by position. All four delays start
        // equal, so the first box sets the others too, which gives 500 four times in the recorded
        // command.
        timing->GetDelayBox(0)->setCurrentIndex(timing->GetDelayBox(0)->findData(500));
        timing->OnButtonOkClicked();
    };
    CModalAnswers answers;
    answers.OnDialog = chooseHalfNanosecond;
    {
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        dialog.findChild<QToolButton *>("buttonTraceTiming")->click();
        EXPECT_EQ(dialog.GetTimingSummary()->text(), "Delay +0.50 ns");
        // A timing run left with Escape keeps what the last OK chose.
        answers.OnDialog = [](QDialog *shown) {
            auto *timing = qobject_cast<CTraceTimingDialog *>(shown);
            ASSERT_NE(timing, nullptr);
            timing->GetDelayBox(0)->setCurrentIndex(timing->GetDelayBox(0)->findData(-1000));
            timing->close();
        };
        dialog.findChild<QToolButton *>("buttonTraceTiming")->click();
        EXPECT_EQ(dialog.GetTimingSummary()->text(), "Delay +0.50 ns");
        // The -1000 picked before closing is gone, so the delay that a later OK would send is
        // again 500.
        EXPECT_EQ(dialog.GetTimingDialog()->ReadDelay(0), 500);
        dialog.OnButtonCancelClicked();
    }
    EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Calls.join("; ").toStdString();
    EXPECT_EQ(Var(VAR_TRACE_OVERRIDE_TIMINGS), 0u);
    // Accepting the timing dialog had stored nothing yet: the variable still has its default, and
    // cancelling the outer dialog dropped the choice.
    EXPECT_EQ(Var(VAR_TRACE_PORT_DELAY_0), 2000u);
    {
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetTimingSummary()->text(), "Default");
        // The answer that closes without accepting is still installed from the first block and has
        // to be replaced.
        answers.OnDialog = chooseHalfNanosecond;
        dialog.findChild<QToolButton *>("buttonTraceTiming")->click();
        dialog.OnButtonOkClicked();
    }
    // Source and width did not change, so the timing command is the only one. The recorder writes
    // calls without the space, quotes and semicolon of a script line.
    EXPECT_EQ(recorder.Calls, QStringList({"Project.SetTraceTiming(500, 500, 500, 500)"}));
    EXPECT_EQ(Var(VAR_TRACE_OVERRIDE_TIMINGS), 1u);
}

// A file that cannot be opened reads as empty, so a missing golden file shows up as a difference
// from the saved project text.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(TraceSettingsTest, SaveToProjectRewritesOnlyTheTraceLines)
{
    CCommandRecorder recorder(TRACE_COMMANDS);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("trace.vorproj");
    // Works on a copy, as saving rewrites the project file in place.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_DIALOGS_TEST_DATA "/trace_project.vorproj"), path));
    // QFile::copy takes over the permissions of the source, so a copy from a read-only source tree
    // could not be saved without this.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();

    CTraceSettingsDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    dialog.GetSourceBox()->setCurrentIndex(1);
    // Index 1 is the 2 bit entry, which gives SetTracePortWidth(2) below.
    dialog.GetPortWidthBox()->setCurrentIndex(1);
    dialog.GetMaxInstCountEdit()->setText("2.2G");
    dialog.GetCpuClockEdit()->setText("48MHz");
    dialog.OnButtonSaveToProjectClicked();

    // Compares the whole file, so a change to any line outside the trace settings fails as well.
    EXPECT_EQ(ReadFile(path).toStdString(),
              ReadFile(QStringLiteral(TELVO_DIALOGS_TEST_DATA "/trace_project.expected")).toStdString());
    // Then applied as OK.
    EXPECT_EQ(recorder.Calls,
              QStringList({"Project.SetTraceSource(Trace Pins)", "Project.SetTracePortWidth(2)",
                           "Edit.SysVar(VAR_TRACE_MAX_INST_CNT, 2200000000)",
                           "Edit.SysVar(VAR_TRACE_CORE_CLOCK, 48000000)"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    CProject::GetInstance()->Close();
    ProjScript_Free();
}

} // namespace
