// The code-breakpoint record: its user-file line over the edge cases (each record read back equal
// to itself), the reading of odd lines, the location texts, the judgement of a hit and the
// coloured descriptions against texts written out by hand.

#include "RecordTestSupport.h"

#include "common/GdbOracle.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "views/breakpoints/BreakpointRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include <map>

namespace {

// An enabled record of unrestricted type is what most cases start from. Such a record writes
// State=BP_STATE_ON but no Permitted Impl. key, because the type is still at its default.
CBreakpoint At(U64 address, BP_STATES state = BP_STATE_ON, BP_TYPES type = BP_TYPE_ANY)
{
    return CBreakpoint(address, state, type);
}

class BreakpointRecord : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test judges records without the
    // plug-in.
    void SetUp() override { ASSERT_TRUE(m_Core.IsLoaded()) << "the ARM core plug-in is not built"; }

    CArmCoreLoaded m_Core;
    CConsoleLines m_Console;
};

struct ROUND_TRIP_CASE
{
    const char *Label;
    CBreakpoint Record;
    QString Expected; // empty: only the round trip is checked
};

// The records name files by the fixed numbers of CTwoMainFiles, so the caller keeps such an object
// alive while they are turned into text and back.
std::vector<ROUND_TRIP_CASE> RoundTripCases()
{
    std::vector<ROUND_TRIP_CASE> cases;
    // With every field at its default nothing is written at all, so the expected line really is
    // empty.
    cases.push_back({"default", CBreakpoint(), QString()});
    {
        CBreakpoint r = At(0x08000100, BP_STATE_ON, BP_TYPE_HARD);
        r.Condition = QStringLiteral("i == 3");
        cases.push_back({"condition in quotes", r,
                         QStringLiteral("Breakpoint=0x08000100, Permitted Impl.=BP_TYPE_HARD, "
                                        "State=BP_STATE_ON, Condition=\"i == 3\"")});
    }
    {
        // The quotes belong to the condition itself. Reading back must remove only the pair that
        // the writer adds and keep these two.
        CBreakpoint r = At(0x100);
        r.Condition = QStringLiteral("\"quoted\"");
        cases.push_back({"condition in its own quotes", r, QString()});
    }
    {
        // The comma inside the quoted condition must not end the field. A task name without
        // special characters is written bare, while a condition gets quotes even when it is a
        // single letter.
        CBreakpoint r = At(0x100);
        r.Condition = QStringLiteral("f(a, b) == 2");
        r.TaskName = QStringLiteral("idle");
        cases.push_back(
            {"comma in a condition, bare task name", r,
             QStringLiteral("Breakpoint=0x00000100, State=BP_STATE_ON, Condition=\"f(a, b) == 2\", "
                            "TaskName=idle")});
    }
    {
        // The space puts the task name in quotes. Inside quotes a quote is written as \" and a
        // backslash is doubled, so the single backslash in PopupMsg appears twice in the line.
        CBreakpoint r = At(0x100, BP_STATE_DISABLED);
        r.TaskName = QStringLiteral("main task");
        r.ConsoleMsg = QStringLiteral("say \"hi\", then go");
        r.PopupMsg = QStringLiteral("a=b, \\ c");
        cases.push_back(
            {"commas, quotes, backslash and = in texts", r,
             QStringLiteral("Breakpoint=0x00000100, State=BP_STATE_DISABLED, TaskName=\"main task\", "
                            "ConsoleMsg=\"say \\\"hi\\\", then go\", PopupMsg=\"a=b, \\\\ c\"")});
    }
    {
        CBreakpoint r = At(0x200);
        r.Condition = QStringLiteral("x");
        r.TriggerOnChange = true;
        r.SkipCount = 5;
        r.ReloadSkip = true;
        r.ScriptCallback = QStringLiteral("OnHit");
        cases.push_back(
            {"flags, skip count, callback", r,
             QStringLiteral("Breakpoint=0x00000200, State=BP_STATE_ON, Condition=\"x\", "
                            "TriggerOnChange=1, SkipCount=5, ReloadSkip=1, ScriptCallback=OnHit")});
    }
    // Addresses are padded to eight digits but not cut to them: 0x100 becomes 0x00000100, and this
    // one keeps its ten digits.
    cases.push_back({"64-bit address", At(0x123456789Aull),
                     QStringLiteral("Breakpoint=0x123456789A, State=BP_STATE_ON")});
    cases.push_back(
        {"state hidden, type mixed", At(0x300, BP_STATE_ON_HIDDEN, BP_TYPE_MIXED),
         QStringLiteral("Breakpoint=0x00000300, Permitted Impl.=BP_TYPE_MIXED, State=BP_STATE_ON_HIDDEN")});
    cases.push_back({"a hexadecimal address that reads like a name", At(0xFACE),
                     QStringLiteral("Breakpoint=0x0000FACE, State=BP_STATE_ON")});
    {
        // Two files are called main.c, so the directory has to be part of the text. The state is
        // set by hand because this constructor leaves it at its default, which is not written.
        CBreakpoint r(CSrcLoc(I32(CTwoMainFiles::kUtilMainNo), 12));
        r.State = BP_STATE_ON;
        cases.push_back({"util/main.c", r, QStringLiteral("Breakpoint=util/main.c:12, State=BP_STATE_ON")});
    }
    {
        // A column is appended after the line number only when there is one. The untouched state
        // leaves no State key.
        CBreakpoint r(CSrcLoc(I32(CTwoMainFiles::kMainNo), 12, 7));
        cases.push_back({"main.c with a column", r, QStringLiteral("Breakpoint=main.c:12:7")});
    }
    {
        CBreakpoint r(CSrcLoc(I32(CTwoMainFiles::kOutsideNo), 3));
        cases.push_back({"a file outside the project", r, QStringLiteral("Breakpoint=/lib/sys.c:3")});
    }
    return cases;
}

} // namespace

TEST_F(BreakpointRecord, UserLinesReadBackEqual)
{
    CTwoMainFiles files;
    for (const ROUND_TRIP_CASE &c : RoundTripCases()) {
        SCOPED_TRACE(c.Label);
        const QString line = c.Record.ToString();
        // An empty expectation normally means that the text is not compared. The default record is
        // the exception, since there the empty line is itself the expected result.
        if (!c.Expected.isEmpty() || QString::fromUtf8(c.Label) == QStringLiteral("default")) {
            EXPECT_EQ(line.toStdString(), c.Expected.toStdString());
        }
        // The static reader and the constructor from text are separate ways in, and both must give
        // back the same record.
        EXPECT_TRUE(CBreakpoint::Parse(line) == c.Record) << line.toStdString();
        EXPECT_TRUE(CBreakpoint(line) == c.Record);
    }
    // The reader reports what it cannot understand on the console, so silence after all cases
    // shows that no written line was taken for a faulty one.
    EXPECT_TRUE(m_Console.Lines().isEmpty()) << m_Console.Text().toStdString();
}

TEST_F(BreakpointRecord, OddLinesReadAsDocumented)
{
    CTwoMainFiles files;
    struct CASE
    {
        QString Line;
        I32 State;
        U32 Permitted;
        QString Console; // the one console line expected, empty for none
    };
    const QString state = QStringLiteral("Configuration error. not a valid breakpoint state ");
    const QString type = QStringLiteral("Configuration error. not a valid breakpoint type ");
    // Values are accepted as the enumerator's name, its number or a short name, quoted or not,
    // with spaces around them. Keys are case-sensitive: "state" is passed over silently. A
    // rejected value leaves the default and is reported, and later fields are still read. 0x101
    // shows why the whole number is checked: its low byte is 1, which would pass for BP_STATE_ON.
    const CASE cases[] = {
        {"State=on", BP_STATE_ON, BP_TYPE_ANY, {}},
        {"State=BP_STATE_ON", BP_STATE_ON, BP_TYPE_ANY, {}},
        {"State=1", BP_STATE_ON, BP_TYPE_ANY, {}},
        {"State=\"On\"", BP_STATE_ON, BP_TYPE_ANY, {}},
        {"  State  =  Disabled  ", BP_STATE_DISABLED, BP_TYPE_ANY, {}},
        {"State=Mixed", BP_STATE_MIXED, BP_TYPE_ANY, {}},
        {"State=7", BP_STATE_OFF, BP_TYPE_ANY, state + "7"},
        {"State=-1", BP_STATE_OFF, BP_TYPE_ANY, state + "-1"},
        {"State=running", BP_STATE_OFF, BP_TYPE_ANY, state + "running"},
        {"State=6", BP_STATE_OFF, BP_TYPE_ANY, state + "6"},         // no such state
        {"State=0x101", BP_STATE_OFF, BP_TYPE_ANY, state + "0x101"}, // no bits are dropped
        {"Actual Impl.=BP_TYPE_SOFT", BP_STATE_OFF, BP_TYPE_SOFT, {}},
        {"Permitted Impl.=Mixed", BP_STATE_OFF, BP_TYPE_MIXED, {}},
        {"Permitted Impl.=Hardware", BP_STATE_OFF, BP_TYPE_HARD, {}},
        {"Permitted Impl.=9", BP_STATE_OFF, BP_TYPE_ANY, type + "9"},
        {"state=BP_STATE_ON", BP_STATE_OFF, BP_TYPE_ANY, {}},
        {"Source=x = 1, State=On", BP_STATE_ON, BP_TYPE_ANY, {}},
        {"Breakpoint, State=On", BP_STATE_ON, BP_TYPE_ANY,
         "Syntax error in user preference file (.vorproj.user): Breakpoint"},
        {",, ,State=On,", BP_STATE_ON, BP_TYPE_ANY, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        // Console lines pile up across cases, and the exact comparison below needs only those of
        // this one.
        CConsoleLines::Clear();
        const CBreakpoint r = CBreakpoint::Parse(c.Line);
        EXPECT_EQ(r.State, c.State);
        EXPECT_EQ(r.PermittedImpl, c.Permitted);
        // What the device really uses is not taken from the file: even "Actual Impl.=BP_TYPE_SOFT"
        // ends up in PermittedImpl and leaves this field at its default.
        EXPECT_EQ(r.ActualImpl, U32(BP_TYPE_HARD));
        EXPECT_EQ(CConsoleLines::Text().toStdString(), c.Console.toStdString());
    }

    // Numbers that are no numbers, and the older quoting.
    CBreakpoint r = CBreakpoint::Parse(QStringLiteral("SkipCount=abc, TriggerOnChange=yes, ReloadSkip=2"));
    // Text that is not a number counts as zero, so "abc" gives 0 and "yes" leaves the flag false.
    // A flag is not limited to 1: the 2 sets it.
    EXPECT_EQ(r.SkipCount, 0u);
    EXPECT_FALSE(r.TriggerOnChange);
    EXPECT_TRUE(r.ReloadSkip);
    // Here the inner quotes are not escaped. Only the outermost pair is removed, so the value
    // keeps the quotes around a.
    r = CBreakpoint::Parse(QStringLiteral("Condition=\"\"a\" == b\", TaskName=\"two words\""));
    EXPECT_EQ(r.Condition.toStdString(), "\"a\" == b");
    EXPECT_EQ(r.TaskName.toStdString(), "two words");
    // The line holds single backslashes before t and x. These are not escapes and must stay,
    // unlike \" and \\, which the round trip above turns back into one character.
    r = CBreakpoint::Parse(QStringLiteral("ConsoleMsg=\"C:\\temp\\x\""));
    EXPECT_EQ(r.ConsoleMsg.toStdString(), "C:\\temp\\x");
    // An empty condition is never written, not even as quotes.
    r = At(0x10);
    r.Condition.clear();
    EXPECT_FALSE(r.ToString().contains(QStringLiteral("Condition")));

    // Locations: the path decides the file; an old bare name still reads; "0x" marks an address.
    r = CBreakpoint::Parse(QStringLiteral("Breakpoint=util/main.c:12"));
    EXPECT_EQ(r.SrcLoc.FileNo, I32(CTwoMainFiles::kUtilMainNo));
    // A source location leaves the address at all ones, the value that stands for no address.
    EXPECT_EQ(r.Address, ~0ull);
    r = CBreakpoint::Parse(QStringLiteral("Breakpoint=main.c:12"));
    EXPECT_EQ(r.SrcLoc.FileNo, I32(CTwoMainFiles::kMainNo));
    r = CBreakpoint::Parse(QStringLiteral("Breakpoint=other/main.c:12"));
    // The directory matches neither file. Falling back to the bare name would put the breakpoint
    // in the wrong main.c, so the record is invalid instead.
    EXPECT_FALSE(r.IsValid());
    r = CBreakpoint::Parse(QStringLiteral("Breakpoint=0xface"));
    EXPECT_EQ(r.Address, 0xFACEu);
    EXPECT_FALSE(r.HasValidSrcLoc());
}

// Names made of hexadecimal digits are symbols of the program, not addresses.
TEST_F(BreakpointRecord, HexDigitNamesAreSymbols)
{
    QFile elf(kDemoElf);
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly)) << "target program not built";
    // The symbol has to exist in the program, otherwise reading "face" as a name could not succeed
    // and the test would prove nothing.
    ASSERT_NE(ElfFunctionAddress(elf.readAll(), "face"), 0u);
    // The function's breakpoint stands where gdb's `break face` puts it, past the prologue.
    const U64 face = GdbBreakAddress(kDemoElf, QStringLiteral("face"));
    ASSERT_NE(face, 0u);
    // The program must be open before the line is parsed, because the name is looked up in its
    // symbols. Zero means success.
    ASSERT_EQ(ELF_Open(kDemoElf), 0);
    const CBreakpoint r = CBreakpoint::Parse(QStringLiteral("Breakpoint=face, State=On"));
    // Read as a number the text would give 0xFACE. The address staying unset shows that it went
    // through the symbols, and the record holds a source location instead.
    EXPECT_EQ(r.Address, ~0ull);
    ASSERT_TRUE(r.HasValidSrcLoc());
    EXPECT_EQ(ELF_GetSrcLocAddr(r.SrcLoc), face);
    EXPECT_EQ(r.GetDisplayLocation().toStdString(), "face");
    EXPECT_TRUE(CBreakpoint::Parse(r.ToString()) == r) << r.ToString().toStdString();
    // Opening and closing take no handle, so the open program is shared state and must not be left
    // behind for the next test.
    ELF_Close();
}

TEST_F(BreakpointRecord, LocationTextsAndCopies)
{
    CBreakpoint r = At(0x08000100);
    // The file text has a prefix and no gaps. The display text drops the prefix and groups the
    // digits in fours, using sixteen digits once the address needs more than 32 bits.
    EXPECT_EQ(r.GetFileLocation().toStdString(), "0x08000100");
    EXPECT_EQ(r.GetDisplayLocation().toStdString(), "0800 0100");
    EXPECT_EQ(At(0x123456789Aull).GetDisplayLocation().toStdString(), "0000 0012 3456 789A");

    // Merging fills only what is still at its default; ForAddress keeps the rest.
    CBreakpoint restored = At(0x100, BP_STATE_DISABLED, BP_TYPE_SOFT);
    restored.Condition = QStringLiteral("x > 1");
    restored.HitCount = 9;
    CBreakpoint fromDevice = At(0x100, BP_STATE_ON);
    fromDevice.ActualImpl = BP_TYPE_SOFT;
    fromDevice.MergeFrom(restored);
    // The device says on and the stored record says disabled. On is not the default, so the
    // device's word stands.
    EXPECT_EQ(fromDevice.State, BP_STATE_ON);
    EXPECT_EQ(fromDevice.PermittedImpl, U32(BP_TYPE_SOFT));
    EXPECT_EQ(fromDevice.Condition.toStdString(), "x > 1");
    // The hit count is not carried over although it is still zero here: the 9 stays with the
    // stored record.
    EXPECT_EQ(fromDevice.HitCount, 0u);
    CBreakpoint line(CSrcLoc(5, 10));
    line.Condition = QStringLiteral("c");
    // The result is a copy tied to the address alone. It loses the source location but keeps
    // settings such as the condition.
    const CBreakpoint derived = line.ForAddress(0x400);
    EXPECT_EQ(derived.Address, 0x400u);
    EXPECT_FALSE(derived.HasValidSrcLoc());
    EXPECT_EQ(derived.Condition.toStdString(), "c");
}

// A fake task list: "idle" is task 0x10 and runs now, "worker" is task 0x16.
class CFakeTasks : public IBreakpointTaskList
{
public:
    U64 Current = 0x10;
    bool GetCurrentTaskId(U64 *id) override
    {
        *id = Current;
        return true;
    }
    bool FindTaskId(const QString &name, U64 *id) override
    {
        // The two ids tell number bases apart. "16" read as decimal is 0x10, idle; read as
        // hexadecimal it would be 0x16, worker.
        static const std::map<QString, U64> tasks = {{QStringLiteral("idle"), 0x10},
                                                     {QStringLiteral("worker"), 0x16}};
        const auto it = tasks.find(name);
        if (it == tasks.end())
            return false;
        *id = it->second;
        return true;
    }
};

TEST_F(BreakpointRecord, JudgementOfAHit)
{
    CFakeTasks tasks;
    // The list is a local object, so it has to be unregistered before the test returns. The checks
    // in between are EXPECTs, which do not return early, so the reset further down is reached.
    BreakpointTasks_SetList(&tasks);
    struct CASE
    {
        U32 Skip;
        bool Reload;
        // The count already includes the hit being judged: with two to skip, hits 1 and 2 run on
        // and hit 3 halts.
        U64 Hits;
        const char *Task;
        const char *Condition;
        BP_VERDICT Verdict;
    };
    // With reload the period is the skip count plus one, so a count of 2 halts at hits 3 and 6.
    // For 0xFFFFFFFF that sum is 0x100000000, which would wrap to zero in 32 bits, so it must be
    // formed in 64.
    const CASE cases[] = {
        // Skip counts: without reload every hit after the skipped ones, with reload every (n+1)th.
        {0, false, 1, "", "", BP_VERDICT_HALT},
        {2, false, 1, "", "", BP_VERDICT_RUN_ON},
        {2, false, 2, "", "", BP_VERDICT_RUN_ON},
        {2, false, 3, "", "", BP_VERDICT_HALT},
        {2, false, 4, "", "", BP_VERDICT_HALT},
        {2, true, 3, "", "", BP_VERDICT_HALT},
        {2, true, 4, "", "", BP_VERDICT_RUN_ON},
        {2, true, 5, "", "", BP_VERDICT_RUN_ON},
        {2, true, 6, "", "", BP_VERDICT_HALT},
        {0xFFFFFFFFu, true, 0x100000000ull, "", "", BP_VERDICT_HALT},
        // Task filters: a name, an id in hexadecimal and in decimal, an unknown name.
        {0, false, 1, "idle", "", BP_VERDICT_HALT},
        {0, false, 1, "worker", "", BP_VERDICT_RUN_ON},
        {0, false, 1, "0x10", "", BP_VERDICT_HALT},
        {0, false, 1, "16", "", BP_VERDICT_HALT},
        {0, false, 1, "0x16", "", BP_VERDICT_RUN_ON},
        {0, false, 1, "nobody", "", BP_VERDICT_RUN_ON},
        // Conditions, only when skip count and task filter let the hit through.
        {0, false, 1, "", "1 + 1 == 2", BP_VERDICT_HALT},
        {0, false, 1, "", "3 < 2", BP_VERDICT_RUN_ON},
        {0, false, 1, "", "0x100000000", BP_VERDICT_HALT}, // all 64 bits count
        {0, false, 1, "", "(", BP_VERDICT_HALT},           // does not parse: reported, halts
        {0, false, 1, "worker", "(", BP_VERDICT_RUN_ON},   // the task filter comes first
        {2, false, 1, "", "(", BP_VERDICT_RUN_ON},         // the skip count comes first
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Skip << (c.Reload ? " reload " : " ") << c.Hits << " '"
                                          << c.Task << "' '" << c.Condition << "'");
        CConsoleLines::Clear();
        CBreakpoint r = At(0x100);
        r.SkipCount = c.Skip;
        r.ReloadSkip = c.Reload;
        r.HitCount = c.Hits;
        r.TaskName = QString::fromUtf8(c.Task);
        r.Condition = QString::fromUtf8(c.Condition);
        EXPECT_EQ(Breakpoint_Judge(r), c.Verdict);
        // A broken condition is reported only when it is evaluated. In the rows that run on, the
        // skip count or the task filter has decided before that, so the console stays empty.
        const bool reported =
            QString::fromUtf8(c.Condition) == QStringLiteral("(") && c.Verdict == BP_VERDICT_HALT;
        EXPECT_EQ(CConsoleLines::Lines().size(), reported ? 1 : 0) << CConsoleLines::Text().toStdString();
        // The device asks whenever one of the three is set.
        EXPECT_EQ(Breakpoint_ToDeviceEntry(r).HasCondition, c.Skip || *c.Task || *c.Condition ? 1 : 0);
    }
    // A record that is not on, or invalid, always halts.
    CBreakpoint off = At(0x100, BP_STATE_DISABLED);
    // A condition of 0 would let the target run on if it were evaluated, so a halt shows that it
    // was not consulted.
    off.Condition = QStringLiteral("0");
    EXPECT_EQ(Breakpoint_Judge(off), BP_VERDICT_HALT);
    // Neither an address nor a source location is set, which makes the record invalid even though
    // its state is on.
    CBreakpoint invalid;
    invalid.State = BP_STATE_ON;
    invalid.Condition = QStringLiteral("0");
    EXPECT_EQ(Breakpoint_Judge(invalid), BP_VERDICT_HALT);
    // Without a task window every filter matches.
    BreakpointTasks_SetList(nullptr);
    // The same unknown name made the hit run on in the table above, while a list was registered.
    CBreakpoint anyTask = At(0x100);
    anyTask.TaskName = QStringLiteral("nobody");
    EXPECT_TRUE(anyTask.MatchesTask());
}

TEST_F(BreakpointRecord, TriggerOnChangeUses64Bits)
{
    // One record serves all steps, because the value remembered by one evaluation is what the next
    // is compared with.
    CBreakpoint r = At(0x100);
    r.TriggerOnChange = true;
    // In this mode only a change counts, not the truth of the value: 5 is nonzero and still does
    // not halt. From 7 to 0x100000007 the low 32 bits are equal, so a comparison in 32 bits would
    // miss the change.
    const struct
    {
        const char *Condition;
        bool Halts;
    } steps[] = {
        {"5", false},           // the first value is remembered
        {"5", false},           // unchanged
        {"7", true},            // changed
        {"0x100000007", true},  // a change above bit 31
        {"0x100000007", false}, // unchanged
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Condition);
        r.Condition = QString::fromUtf8(step.Condition);
        EXPECT_EQ(r.EvalCondition(), step.Halts);
    }
    EXPECT_EQ(r.LastCondValue, 0x100000007ull);
}

TEST_F(BreakpointRecord, DescriptionsAndTheirColours)
{
    const QColor plain = QGuiApplication::palette().color(QPalette::Text);
    // The label colour expected below is made by brightening the text colour, which fits a palette
    // with dark text.
    ASSERT_LE(plain.lightness(), 128) << "the offscreen palette has dark text";
    // The label colour: the text colour lighter by 110 in every channel.
    const QColor L(qMin(plain.red() + 110, 255), qMin(plain.green() + 110, 255),
                   qMin(plain.blue() + 110, 255));
    const QColor V = Breakpoint_ValueColor();
    // If values had the plain text colour, the ranges could not show that they are coloured at
    // all.
    ASSERT_NE(V, plain);
    EXPECT_EQ(Breakpoint_LabelColor(), L);

    struct CASE
    {
        const char *Label;
        CBreakpoint Record;
        QString Text;
        // Start, length and colour of each coloured stretch, in text order. Characters outside
        // them, such as the comma and space between parts, have no range.
        QList<TEXT_COLOR_RANGE> Ranges;
    };
    std::vector<CASE> cases;
    {
        // The space before a word can belong to its range: "When" is 0 to 3, " x > 3" is 4 to 9
        // and " changes" is 10 to 17. The ", " at 41 and 42 is left out, so "show " starts at 43.
        CBreakpoint r = At(0x100);
        r.Condition = QStringLiteral("x > 3");
        r.TriggerOnChange = true;
        r.SkipCount = 2;
        r.ReloadSkip = true;
        r.PopupMsg = QStringLiteral("stop");
        cases.push_back(
            {"the worked example",
             r,
             QStringLiteral("When x > 3 changes and 2 skipped (reload), show message"),
             {{0, 4, L}, {4, 6, V}, {10, 8, V}, {18, 5, L}, {23, 9, V}, {32, 9, V}, {43, 5, L}, {48, 7, V}}});
    }
    {
        // Without a condition the wording changes from "2 skipped" to "Skip 5", and the whole
        // phrase takes the value colour.
        CBreakpoint r = At(0x100);
        r.SkipCount = 5;
        cases.push_back({"skip count alone", r, QStringLiteral("Skip 5"), {{0, 6, V}}});
    }
    {
        CBreakpoint r = At(0x100);
        r.TaskName = QStringLiteral("idle");
        cases.push_back({"task alone", r, QStringLiteral("Task idle"), {{0, 5, L}, {5, 4, V}}});
    }
    {
        // The description says only that a message is shown, not its text. A console text gives
        // the same words as the popup text in the first case.
        CBreakpoint r = At(0x100);
        r.ScriptCallback = QStringLiteral("OnHit");
        r.ConsoleMsg = QStringLiteral("hello");
        cases.push_back({"callback and console text",
                         r,
                         QStringLiteral("call OnHit, show message"),
                         {{0, 5, L}, {5, 5, V}, {12, 5, L}, {17, 7, V}}});
    }
    {
        CBreakpoint r = At(0x100);
        r.Condition = QStringLiteral("c");
        r.TaskName = QStringLiteral("idle");
        cases.push_back({"condition in a task",
                         r,
                         QStringLiteral("When c in task idle"),
                         {{0, 4, L}, {4, 2, V}, {6, 9, L}, {15, 4, V}}});
    }
    {
        // The source text comes last and in the label colour. "Type=Software" ends at 12 and the
        // separator takes 13 and 14, so it starts at 15.
        CBreakpoint r = At(0x100, BP_STATE_ON, BP_TYPE_SOFT);
        r.SourceText = QStringLiteral("x++;");
        cases.push_back({"permitted type and source text, not connected",
                         r,
                         QStringLiteral("Type=Software, x++;"),
                         {{0, 5, L}, {5, 8, V}, {15, 4, L}}});
    }
    // An enabled state and an unrestricted type are not worth a word, so both the text and the
    // list of ranges stay empty.
    cases.push_back({"nothing", At(0x100), QString(), {}});
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Label);
        QList<TEXT_COLOR_RANGE> ranges;
        EXPECT_EQ(c.Record.GetExtrasText(&ranges).toStdString(), c.Text.toStdString());
        // This has to be fatal, because the loop below indexes both lists with the size of one.
        ASSERT_EQ(ranges.size(), c.Ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].Start, c.Ranges[i].Start) << i;
            EXPECT_EQ(ranges[i].Length, c.Ranges[i].Length) << i;
            // The names have the form #rrggbb, so failures are readable and transparency is not
            // compared.
            EXPECT_EQ(ranges[i].Color.name().toStdString(), c.Ranges[i].Color.name().toStdString()) << i;
        }
    }
}
