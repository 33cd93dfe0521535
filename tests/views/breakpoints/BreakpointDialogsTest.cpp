// The breakpoint properties, data-breakpoint and tracepoint dialogs, offscreen, answered by the
// modal responder: what they show of a record, what they give back on OK (everything they do not
// show kept), the settings they remember and the commands their entries run. Addresses and sizes
// come from readelf and gdb-multiarch on the demo programs.

#include "RecordTestSupport.h"

#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/TempSettings.h"
#include "common/TestTimeScale.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/NumberFormat.h"
#include "foundation/Registry.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointDialog.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/TracepointDialog.h"
#include "views/breakpoints/WatchpointDialog.h"

#include "FocusedBreakpointWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QString kExprProgram = QStringLiteral(TELVO_TARGETS_DIR "/expr-program-cm3.elf");

// The commands the dialogs' entries run, as "Name(arg, arg)".
QStringList &RunCommands()
{
    // A static, so that the runner below, a lambda without captures, can reach the list.
    static QStringList calls;
    return calls;
}

// Replaces the command runner for its lifetime. Commands are noted but not carried out, so a test
// sees what a dialog asks for without any effect of the command itself.
class CCommandLog
{
public:
    CCommandLog()
    {
        RunCommands().clear();
        BreakpointCommand_SetRunner([](const QString &command, const QStringList &arguments) {
            // Empty arguments are kept and show up as ", ,", so each argument can be told by its
            // position.
            RunCommands().append(command + u'(' + arguments.join(QStringLiteral(", ")) + u')');
            return true;
        });
    }
    ~CCommandLog() { BreakpointCommand_SetRunner(nullptr); }
    // A copy would remove the runner when destroyed, while the first object still counts on it.
    CCommandLog(const CCommandLog &) = delete;
    CCommandLog &operator=(const CCommandLog &) = delete;
};

// A task list of two tasks: "Idle" (id 0x10) runs now, "worker" is 0x16.
class CTwoTasks : public IBreakpointTaskList
{
public:
    // The list is registered by address, so the destructor has to withdraw it before the object
    // goes.
    CTwoTasks() { BreakpointTasks_SetList(this); }
    ~CTwoTasks() override { BreakpointTasks_SetList(nullptr); }
    CTwoTasks(const CTwoTasks &) = delete;
    CTwoTasks &operator=(const CTwoTasks &) = delete;

    bool GetCurrentTaskId(U64 *id) override
    {
        *id = 0x10;
        return true;
    }
    bool FindTaskId(const QString &name, U64 *id) override
    {
        // Names are compared exactly, with case. When none fits, *id is left as it was.
        for (const BREAKPOINT_TASK &task : GetTasks())
            if (task.Name == name) {
                *id = task.Id;
                return true;
            }
        return false;
    }
    QList<BREAKPOINT_TASK> GetTasks() override
    {
        // The flag marks the task that runs now and agrees with GetCurrentTaskId; the task box
        // shows an icon for it.
        return {{QStringLiteral("Idle"), 0x10, true}, {QStringLiteral("worker"), 0x16, false}};
    }
};

// Model testers on the item models of every combo box of a dialog.
class CComboModelTesters
{
public:
    // Attaches a tester to the models the boxes have at this moment. It has to be created before
    // the form is changed, because a tester checks the changes that happen while it lives. In
    // fatal mode an inconsistent model ends the test program.
    explicit CComboModelTesters(QWidget *dialog)
    {
        for (QComboBox *box : dialog->findChildren<QComboBox *>())
            m_Testers.push_back(std::make_unique<QAbstractItemModelTester>(
                box->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

private:
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_Testers;
};

// Clicks OK in whatever dialog is given. A disabled button is reported as a failure first, because
// click() on it does nothing and the modal dialog would stay open without a hint why.
void ClickOk(QDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(ok->isEnabled());
    ok->click();
}

// The dialog enables OK only for inputs that make a usable data breakpoint, so the button's state
// serves as the verdict on them.
bool OkEnabled(const CWatchpointDialog &dialog)
{
    return dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->isEnabled();
}

// The size readelf gives an object symbol; 0 when there is none.
U64 ReadelfObjectSize(const QString &elf, const QString &name)
{
    const std::string out = RunTool(QStringLiteral("readelf"), {"-sW", elf});
    for (const QString &line : QString::fromStdString(out).split(u'\n')) {
        // Runs of blanks are collapsed so that a split at single blanks gives fixed columns: 2 is
        // the size, 3 the type and 7 the name. "12: 20000004 2 OBJECT GLOBAL DEFAULT 3 g_u16"
        // gives 2.
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() >= 8 && fields[3] == QStringLiteral("OBJECT") && fields[7] == name)
            return fields[2].toULongLong(nullptr, 0);
    }
    return 0;
}

// Gives each test its own settings store and an empty command log, so remembered inputs and
// commands of one test do not reach the next. A derived fixture has to call this SetUp before its
// own steps.
class BreakpointDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        // Number grouping is global, and the expected skip counts below contain the half-space, so
        // it is set again for each test.
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 1);
    }

    CTempSettings m_Settings;
    CCommandLog m_Commands;
};

// ---- Breakpoint properties

// Runs the properties dialog on a record; `act` changes the form before OK is clicked.
CBreakpoint EditInDialog(const CBreakpoint &record, const std::function<void(CBreakpointDialog &)> &act = {})
{
    // The responder has to exist before Exec, which blocks in the modal dialog until something
    // answers it.
    CModalAnswers answers;
    answers.OnDialog = [&act](QDialog *shown) {
        auto *dialog = qobject_cast<CBreakpointDialog *>(shown);
        // Another dialog than the expected one is rejected, so that Exec returns and the checks
        // below fail instead of the test hanging.
        if (!dialog)
            return shown->reject();
        CComboModelTesters testers(dialog);
        if (act)
            act(*dialog);
        ClickOk(dialog);
    };
    CBreakpoint edited;
    // The function returns a value, so it cannot use ASSERT; after a failure here the caller goes
    // on with a record that was not filled.
    EXPECT_TRUE(CBreakpointDialog::Exec(nullptr, record, &edited));
    EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Breakpoint Properties")});
    return edited;
}

// Gives the record values in fields the form shows and in fields it does not, such as the hit
// count, the source text and the last condition value. A dialog that built a new record from its
// widgets would lose the second group.
TEST_F(BreakpointDialogs, PropertiesKeepWhatTheyDoNotShow)
{
    CBreakpoint record(0x1234, BP_STATE_ON_HIDDEN, BP_TYPE_FLASH);
    record.ActualImpl = BP_TYPE_SOFT;
    record.HitCount = 7;
    record.SourceText = QStringLiteral("counter++;");
    record.SkipCount = 5000;
    record.ReloadSkip = true;
    record.Condition = QStringLiteral("x > 3");
    record.TriggerOnChange = true;
    record.LastCondValue = 4;
    record.TaskName = QStringLiteral("0x10");
    record.PopupMsg = QStringLiteral("stopped here");

    QString shownSkip;
    QString shownType;
    bool enabled = false;
    // What the form shows is copied out here and compared after Exec, because the dialog is gone
    // by then.
    const CBreakpoint edited = EditInDialog(record, [&](CBreakpointDialog &dialog) {
        shownSkip = dialog.GetSkipCountEdit()->text();
        shownType = dialog.GetTypeBox()->currentText();
        enabled = dialog.GetEnabledBox()->isChecked();
        EXPECT_TRUE(dialog.GetExtraActionsGroup()->isChecked());
        EXPECT_EQ(dialog.GetLocationGroup()->title(), QStringLiteral("Breakpoint"));
        EXPECT_TRUE(dialog.GetTriggerOnChangeButton()->isChecked());
    });
    // 5000 grouped by the default half-space separator, read back unchanged.
    EXPECT_EQ(shownSkip, QStringLiteral("5") + QChar(Util::HalfSpace) + QStringLiteral("000"));
    EXPECT_EQ(shownType, QStringLiteral("Flash"));
    EXPECT_TRUE(enabled);
    // Nothing changed, so the record comes back as it went in.
    EXPECT_EQ(edited, record);
}

TEST_F(BreakpointDialogs, PropertiesStatesAndImplementations)
{
    // An untouched check box keeps the exact state, hidden or mixed included, although the form
    // can show no more than on, off or partly on. Unchecking it gives plain BP_STATE_DISABLED,
    // even for a hidden breakpoint.
    const struct
    {
        int State;
        U32 Type;
        bool Uncheck;
        int ExpectedState;
        const char *ShownType;
    } cases[] = {
        {BP_STATE_ON, BP_TYPE_ANY, false, BP_STATE_ON, "Any"},
        {BP_STATE_ON, BP_TYPE_HARD, true, BP_STATE_DISABLED, "Hardware"},
        {BP_STATE_DISABLED, BP_TYPE_SOFT, false, BP_STATE_DISABLED, "Software"},
        {BP_STATE_ON_HIDDEN, BP_TYPE_RAM, false, BP_STATE_ON_HIDDEN, "RAM"},
        {BP_STATE_ON_HIDDEN, BP_TYPE_ANY, true, BP_STATE_DISABLED, "Any"},
        // Partly on and partly disabled addresses of a line stay so unless the user decides.
        {BP_STATE_MIXED, BP_TYPE_MIXED, false, BP_STATE_MIXED, "Mixed"},
    };
    for (const auto &c : cases) {
        // Only a label for the failing row: state times ten plus implementation.
        SCOPED_TRACE(c.State * 10 + int(c.Type));
        const CBreakpoint record(0x2000, BP_STATES(c.State), BP_TYPES(c.Type));
        QString shown;
        const CBreakpoint edited = EditInDialog(record, [&](CBreakpointDialog &dialog) {
            shown = dialog.GetTypeBox()->currentText();
            if (c.Uncheck)
                dialog.GetEnabledBox()->setCheckState(Qt::Unchecked);
        });
        EXPECT_EQ(shown, QLatin1String(c.ShownType));
        EXPECT_EQ(edited.State, c.ExpectedState);
        EXPECT_EQ(edited.PermittedImpl, c.Type);
    }
    // Choosing another implementation gives it.
    const CBreakpoint edited =
        EditInDialog(CBreakpoint(0x2000, BP_STATE_ON, BP_TYPE_ANY), [](CBreakpointDialog &d) {
            d.GetTypeBox()->setCurrentText(QStringLiteral("Software"));
        });
    EXPECT_EQ(edited.PermittedImpl, U32(BP_TYPE_SOFT));
}

TEST_F(BreakpointDialogs, UncheckedExtraActionsClearAllThree)
{
    CBreakpoint record(0x3000, BP_STATE_ON, BP_TYPE_ANY);
    record.ConsoleMsg = QStringLiteral("hit");
    record.PopupMsg = QStringLiteral("look");
    record.ScriptCallback = QStringLiteral("OnHit");
    bool collapsed = false;
    const CBreakpoint edited = EditInDialog(record, [&](CBreakpointDialog &dialog) {
        QGroupBox *group = dialog.GetExtraActionsGroup();
        EXPECT_TRUE(group->isChecked());
        group->setChecked(false);
        // Called directly, so the check does not depend on which signal of the group box leads to
        // the handler.
        dialog.OnCheckBoxExtraActionsStateChanged();
        // The rows go after the re-layout delay; the line edits keep their texts.
        collapsed = QTest::qWaitFor([&] { return dialog.GetConsoleEdit()->parentWidget()->isHidden(); },
                                    telvo_test::ScaledMs(10000));
        EXPECT_TRUE(group->isFlat());
        // The texts are still in the form, yet the record returned below has none: the group's
        // check mark decides, not the line edits.
        EXPECT_EQ(dialog.GetConsoleEdit()->text(), QStringLiteral("hit"));
    });
    EXPECT_TRUE(collapsed);
    EXPECT_TRUE(edited.ConsoleMsg.isEmpty());
    EXPECT_TRUE(edited.PopupMsg.isEmpty());
    EXPECT_TRUE(edited.ScriptCallback.isEmpty());

    // Without any message the group opens unchecked; typed texts count once it is checked.
    const CBreakpoint plain(0x3000, BP_STATE_ON, BP_TYPE_ANY);
    // The reverse case: a text typed into one of the three fields is taken once the group is
    // checked.
    const CBreakpoint typed = EditInDialog(plain, [](CBreakpointDialog &dialog) {
        EXPECT_FALSE(dialog.GetExtraActionsGroup()->isChecked());
        dialog.GetExtraActionsGroup()->setChecked(true);
        dialog.GetScriptEdit()->setText(QStringLiteral("OnHit"));
    });
    EXPECT_EQ(typed.ScriptCallback, QStringLiteral("OnHit"));
}

TEST_F(BreakpointDialogs, TaskFilterFromTheTaskList)
{
    {
        // No OS awareness: only "none".
        CBreakpointDialog dialog;
        // The box is filled when the dialog is built, so this dialog has to be made before the
        // core and the task list are in place, and new ones afterwards.
        ASSERT_EQ(dialog.GetTaskBox()->count(), 1);
        EXPECT_EQ(dialog.GetTaskBox()->itemText(0), QStringLiteral("none"));
    }
    CArmCoreLoaded core;
    ASSERT_TRUE(core.IsLoaded());
    // Declared after the core, so the task list is withdrawn before the core is unloaded.
    CTwoTasks tasks;
    {
        CBreakpointDialog dialog;
        QComboBox *box = dialog.GetTaskBox();
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(1), QStringLiteral("Idle (0x00000010)"));
        EXPECT_EQ(box->itemText(2), QStringLiteral("worker (0x00000016)"));
        EXPECT_FALSE(box->itemIcon(1).isNull());
        EXPECT_TRUE(box->itemIcon(2).isNull());
    }
    // The number in brackets is cut off and blanks are tidied, so "  big   task (3) " becomes "big
    // task". A bare id such as "0x10" is kept as typed, and "None" means no filter.
    const struct
    {
        const char *Chosen;
        const char *TaskName;
    } cases[] = {
        {"Idle (0x00000010)", "Idle"}, {"None", ""}, {"0x10", "0x10"}, {"  big   task (3) ", "big task"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Chosen);
        const CBreakpoint edited =
            EditInDialog(CBreakpoint(0x10, BP_STATE_ON, BP_TYPE_ANY), [&](CBreakpointDialog &dialog) {
                // findText compares exactly and with case, so "None" does not hit the row "none"
                // and goes through the typed path, like the id and the unknown task.
                const int item = dialog.GetTaskBox()->findText(QLatin1String(c.Chosen));
                if (item >= 0)
                    dialog.GetTaskBox()->setCurrentIndex(item);
                else
                    dialog.GetTaskBox()->setEditText(QLatin1String(c.Chosen));
            });
        EXPECT_EQ(edited.TaskName, QLatin1String(c.TaskName));
    }
    // A record's task filter selects its task's row.
    CBreakpoint record(0x10, BP_STATE_ON, BP_TYPE_ANY);
    record.TaskName = QStringLiteral("worker");
    EditInDialog(record,
                 [](CBreakpointDialog &dialog) { EXPECT_EQ(dialog.GetTaskBox()->currentIndex(), 2); });
}

TEST_F(BreakpointDialogs, DerivedBreakpointAndSkipCountInput)
{
    CBreakpoint line(CSrcLoc(5, 10));
    line.State = BP_STATE_ON;
    // The address breakpoint is made from a source-line one, but the derived mark is set by hand;
    // it alone changes the group title and has to survive the edit.
    CBreakpoint derived = line.ForAddress(0x4000);
    derived.IsDerived = true;
    const CBreakpoint edited = EditInDialog(derived, [](CBreakpointDialog &dialog) {
        EXPECT_EQ(dialog.GetLocationGroup()->title(), QStringLiteral("Derived Breakpoint"));
        // Digits with or without separators; a text that is no count is refused while typed.
        QLineEdit *skip = dialog.GetSkipCountEdit();
        skip->clear();
        // Typed key by key, since setText would bypass the validator. The "x" is refused because
        // "12x" is no count, and the rest goes on to "12 345", which is read as 12345.
        QTest::keyClicks(skip, QStringLiteral("12x 345"));
        EXPECT_EQ(skip->text(), QStringLiteral("12 345"));
    });
    EXPECT_EQ(edited.Address, 0x4000u);
    EXPECT_TRUE(edited.IsDerived);
    EXPECT_EQ(edited.SkipCount, 12345u);
}

TEST_F(BreakpointDialogs, PropertiesSettingsAreStoredOnOkOnly)
{
    CBreakpoint record(0x10, BP_STATE_ON, BP_TYPE_ANY);
    record.Condition = QStringLiteral("i == 3");
    record.SkipCount = 1500;
    record.ConsoleMsg = QStringLiteral("seen");
    {
        // In a block of its own, so this responder is gone before EditInDialog installs another.
        // The null result pointer is allowed here because the dialog is cancelled.
        CModalAnswers answers; // rejects
        EXPECT_FALSE(CBreakpointDialog::Exec(nullptr, record, nullptr));
    }
    CRegistry registry({QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")});
    EXPECT_FALSE(registry.Contains(QStringLiteral("SkipCount")));
    EditInDialog(record);
    EXPECT_EQ(registry.GetValue(QStringLiteral("RecentExpressionsList")).toStringList(),
              QStringList{QStringLiteral("i == 3")});
    // The skip count is stored as the text shown, separator included, and not as a plain number.
    EXPECT_EQ(registry.GetValue(QStringLiteral("SkipCount")).toString(),
              QStringLiteral("1") + QChar(Util::HalfSpace) + QStringLiteral("500"));
    EXPECT_FALSE(registry.GetValue(QStringLiteral("DoTriggerOnChange")).toBool());
    EXPECT_EQ(registry.GetValue(QStringLiteral("FilterTaskID")).toString(), QString());
    EXPECT_EQ(registry.GetValue(QStringLiteral("ExtraActionConsoleText")).toString(), QStringLiteral("seen"));
    EXPECT_TRUE(registry.Contains(QStringLiteral("ExtraActionMsgBoxText")));
    EXPECT_TRUE(registry.Contains(QStringLiteral("ScriptCallback")));
    // The next dialog offers the condition again but starts from its own breakpoint's.
    CBreakpointDialog next;
    // Loading a record without a condition has to empty the edit field but leave the remembered
    // expressions in the list, the latest at row 0.
    next.LoadBreakpoint(CBreakpoint(0x20, BP_STATE_ON, BP_TYPE_ANY));
    EXPECT_EQ(next.GetConditionBox()->findText(QStringLiteral("i == 3")), 0);
    EXPECT_EQ(next.GetConditionBox()->currentText(), QString());
}

TEST_F(BreakpointDialogs, EditActionRunsTheEditCommands)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf"),
                           CProgramWithCore::ARM_CORTEX_M3),
              0);
    // The edit action works on the focused breakpoint window, so without one it would not be
    // enabled.
    CFocusedWindow w;
    ACTION_LinkWidgetActions(&w.Window);
    // Turns the source line into the addresses where it starts and takes the first; ~0 means the
    // line has no code.
    const U64 address =
        BreakpointLoc_GetLineStarts(BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:41")))
            .value(0, ~0ull);
    ASSERT_NE(address, ~0ull);
    w.Window.GetBook().SetBPAtAddr(address, BP_STATE_ON, BP_TYPE_ANY);
    // Takes the work posted by setting the breakpoint, so the single job counted further down
    // belongs to the edit.
    w.Process();
    // The action edits the breakpoint at the window's current address, so that has to be chosen
    // before the action is tested.
    w.Window.SetCurrentAddress(address);
    constexpr int kEditDialogRow = 363;
    ASSERT_TRUE(ACTION_IsEnabled(kEditDialogRow));

    CModalAnswers answers;
    answers.OnDialog = [](QDialog *shown) {
        auto *dialog = qobject_cast<CBreakpointDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        dialog->GetConditionBox()->setEditText(QStringLiteral("x > 1"));
        dialog->GetEnabledBox()->setChecked(false);
        dialog->GetSkipCountEdit()->setText(QStringLiteral("2"));
        dialog->GetReloadBox()->setChecked(true);
        dialog->GetExtraActionsGroup()->setChecked(true);
        dialog->GetConsoleEdit()->setText(QStringLiteral("hit"));
        dialog->GetScriptEdit()->setText(QStringLiteral("OnHit"));
        ClickOk(dialog);
    };
    EXPECT_EQ(ACTION_Exec(kEditDialogRow), 0);
    const QList<POSTED_JOB> jobs = w.Process();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].Job.JobType, JT_SET_BP);
    EXPECT_EQ(jobs[0].Job.Arg0, address);
    const QString location = Breakpoint_AddressText(address, true, false);
    // The script function travels in a second command, since the edit command has no argument for
    // it. Fields left empty in the form stay as empty arguments and keep the others in place.
    EXPECT_EQ(RunCommands(),
              (QStringList{QStringLiteral("Break.Edit(%1, x > 1, false, 2, , hit, )").arg(location),
                           QStringLiteral("Break.SetCommand(%1, OnHit)").arg(location)}));
    // The commands were only logged, so these values show that the edit also reaches the window's
    // own book.
    const CBreakpoint stored = w.Window.GetBook().GetBPByAddr(address);
    EXPECT_EQ(stored.Condition, QStringLiteral("x > 1"));
    EXPECT_TRUE(stored.ReloadSkip);
    EXPECT_EQ(stored.SkipCount, 2u);
    EXPECT_EQ(stored.ScriptCallback, QStringLiteral("OnHit"));
    EXPECT_EQ(stored.State, BP_STATE_DISABLED);

    // Cancel runs nothing.
    RunCommands().clear();
    // With no handler set the responder rejects the dialog. The action still returns 0, so
    // cancelling is not an error.
    answers.OnDialog = {};
    EXPECT_EQ(ACTION_Exec(kEditDialogRow), 0);
    EXPECT_TRUE(RunCommands().isEmpty());
    EXPECT_TRUE(w.Process().isEmpty());
}

// ---- Data breakpoints

class WatchpointDialogOnProgram : public BreakpointDialogs
{
protected:
    void SetUp() override
    {
        BreakpointDialogs::SetUp();
        ASSERT_EQ(m_Program.Open(kExprProgram, CProgramWithCore::ARM_CORTEX_M3), 0);
    }
    // A member of the derived fixture, so the program is closed before the settings and the
    // command log of the base go.
    CProgramWithCore m_Program;
};

TEST_F(WatchpointDialogOnProgram, FreshDialogAndExpressions)
{
    // Pins the size with an independent tool, so the "2 Bytes" expected below does not rest on
    // this program's own reader.
    ASSERT_EQ(ReadelfObjectSize(kExprProgram, QStringLiteral("g_u16")), 2u);
    CWatchpointDialog dialog;
    // Declared after the dialog and therefore destroyed first, while the models it watches still
    // exist.
    CComboModelTesters testers(&dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Data Beakpoint"));
    EXPECT_TRUE(dialog.GetExpressionButton()->isChecked());
    ASSERT_GT(dialog.GetExpressionBox()->count(), 0);
    EXPECT_EQ(dialog.GetExpressionBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.GetAccessTypeBox()->currentText(), QStringLiteral("Read"));
    EXPECT_EQ(dialog.GetAccessSizeBox()->currentText(), QStringLiteral("Automatic"));
    EXPECT_TRUE(dialog.GetIgnoreValueBox()->isChecked());
    EXPECT_EQ(dialog.GetValueMaskBox()->currentText(), QStringLiteral("FFFFFFFF"));
    // Both rows follow from the defaults above: the value is ignored, and the location is given as
    // an expression and not as an address.
    EXPECT_TRUE(dialog.GetValueRow()->isHidden());
    EXPECT_TRUE(dialog.GetAddressRow()->isHidden());
    // The names are sorted without regard to case.
    QStringList names;
    for (int i = 0; i < dialog.GetExpressionBox()->count(); ++i)
        names << dialog.GetExpressionBox()->itemText(i);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("g_u16")));

    // A 2-byte variable selects "2 Bytes" and can be set; a function cannot.
    dialog.GetExpressionBox()->setEditText(QStringLiteral("g_u16"));
    // The access size follows the type of the symbol as soon as the text changes, without a choice
    // by the user.
    EXPECT_EQ(dialog.GetAccessSizeBox()->currentText(), QStringLiteral("2 Bytes"));
    EXPECT_TRUE(OkEnabled(dialog));
    const CWatchpoint record = dialog.GetWatchpoint();
    EXPECT_EQ(record.GetSymbolName(), QStringLiteral("g_u16"));
    EXPECT_EQ(record.AccessSize, U32(AW_HALF_WORD));
    dialog.GetExpressionBox()->setEditText(QStringLiteral("main"));
    EXPECT_FALSE(OkEnabled(dialog));
    // A record that cannot be set is marked by BP_STATE_UNKNOWN, so callers can tell it apart
    // without looking at the OK button.
    EXPECT_EQ(dialog.GetWatchpoint().State, BP_STATE_UNKNOWN);
    dialog.GetExpressionBox()->setEditText(QString());
    EXPECT_FALSE(OkEnabled(dialog));
}

TEST_F(WatchpointDialogOnProgram, ManualLocations)
{
    CWatchpointDialog dialog;
    dialog.GetManualButton()->setChecked(true);
    EXPECT_FALSE(dialog.GetAddressRow()->isHidden());
    EXPECT_TRUE(dialog.GetExpressionRow()->isHidden());
    // Both fields are read as hexadecimal, with or without "0x": "100" is 0x100. Either one being
    // unreadable disables OK, while a mask of "0" is accepted. The expected numbers of the refused
    // rows are not used.
    const struct
    {
        const char *Address;
        const char *Mask;
        bool Ok;
        U64 ExpectedAddress;
        U64 ExpectedMask;
    } cases[] = {
        {"100", "0000FFFF", true, 0x100, 0xFFFF},
        {"zz", "0000FFFF", false, 0, 0},
        {"100", "mask", false, 0, 0},
        {"0x20000010", "000000FF", true, 0x20000010, 0xFF},
        // Above 4 GiB, all 64 bits kept.
        {"123456789A", "FF000000FF", true, 0x123456789Aull, 0xFF000000FFull},
        {"FFFFFFFF80001000", "0", true, 0xFFFFFFFF80001000ull, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Address);
        dialog.GetAddressEdit()->setText(QLatin1String(c.Address));
        dialog.GetAddressMaskBox()->setEditText(QLatin1String(c.Mask));
        EXPECT_EQ(OkEnabled(dialog), c.Ok);
        if (!c.Ok)
            continue;
        const CWatchpoint record = dialog.GetWatchpoint();
        EXPECT_EQ(record.Address, c.ExpectedAddress);
        EXPECT_EQ(record.AddrMask, c.ExpectedMask);
        EXPECT_EQ(record.State, BP_STATE_ON);
        EXPECT_EQ(record.InUse, 1);
        // A location given by hand must not carry a symbol name, even though the hidden expression
        // box may still hold one.
        EXPECT_TRUE(record.GetSymbolName().isEmpty());
    }
    // A value to match: 32 bits of value and the mask as typed.
    dialog.GetIgnoreValueBox()->setChecked(false);
    // Setting a check box from code emits no clicked signal, so the handler that shows the value
    // row is called here.
    dialog.OnCheckboxIgnoreValueClicked();
    EXPECT_FALSE(dialog.GetValueRow()->isHidden());
    // The value is hexadecimal as well, so "12" means 0x12.
    dialog.GetValueEdit()->setText(QStringLiteral("12"));
    dialog.GetValueMaskBox()->setEditText(QStringLiteral("FFFFFF00"));
    EXPECT_EQ(dialog.GetWatchpoint().MatchValue, 0x12u);
    EXPECT_EQ(dialog.GetWatchpoint().ValueMask, 0xFFFFFF00u);
    // The same check that applies to the address now covers the value, because it is no longer
    // ignored.
    dialog.GetValueEdit()->setText(QStringLiteral("xyz"));
    EXPECT_FALSE(OkEnabled(dialog));
}

TEST_F(WatchpointDialogOnProgram, AnEditKeepsTheRecordsMaskAndValue)
{
    // The last inputs differ from the record in every field.
    {
        // Lives in its own block so that it is destroyed, with its inputs remembered, before the
        // edit dialog is built. None of these texts may replace the values of the record being
        // edited.
        CWatchpointDialog last;
        last.GetManualButton()->setChecked(true);
        last.GetAddressEdit()->setText(QStringLiteral("40"));
        last.GetAddressMaskBox()->setEditText(QStringLiteral("FF000000"));
        last.GetIgnoreValueBox()->setChecked(false);
        last.GetValueEdit()->setText(QStringLiteral("77"));
        last.GetValueMaskBox()->setEditText(QStringLiteral("0000FFFF"));
    }
    CWatchpoint record;
    record.Address = 0x123456789Aull;
    record.AddrMask = 0xF;
    record.MatchValue = 0x12;
    record.ValueMask = 0xFFFFFF00;
    record.AccessType = AT_READ_WRITE;
    record.AccessSize = AW_WORD;
    record.State = BP_STATE_ON;
    record.InUse = 1;

    CModalAnswers answers;
    // Starts as true, so the false expected below also proves that the handler ran.
    bool locationEnabled = true;
    answers.OnDialog = [&](QDialog *shown) {
        auto *dialog = qobject_cast<CWatchpointDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        locationEnabled = dialog->GetLocationGroup()->isEnabled();
        EXPECT_EQ(dialog->GetAddressEdit()->text(), QStringLiteral("123456789A"));
        ClickOk(dialog);
    };
    EXPECT_TRUE(CWatchpointDialog::Run(record, CWatchpointDialog::WP_DIALOG_EDIT));
    EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Edit Data Breakpoint")});
    EXPECT_FALSE(locationEnabled);
    // Numbers are padded to at least 8 digits for the address and its mask, so 0xF is written
    // 0x0000000F, while longer ones keep all their digits. The match value and its mask are not
    // padded.
    EXPECT_EQ(RunCommands(),
              QStringList{QStringLiteral(
                  "Break.EditOnData(0x123456789A, 0x0000000F, AT_READ_WRITE, AW_WORD, 0x12, 0xFFFFFF00)")});

    CWatchpoint result;
    bool manual = false;
    answers.OnDialog = [](QDialog *shown) { ClickOk(shown); };
    // Exec returns the record and whether the location was manual, and leaves running the command
    // to its caller; Run does both steps.
    ASSERT_TRUE(
        CWatchpointDialog::Exec(nullptr, record, CWatchpointDialog::WP_DIALOG_EDIT, &result, &manual));
    EXPECT_TRUE(manual);
    EXPECT_EQ(result, record);

    // A data breakpoint on a symbol: the symbol command with the symbol's text.
    RunCommands().clear();
    // The value to match is 0 with a full 64-bit mask, and the command has to repeat that mask
    // without cutting it to 32 bits.
    CWatchpoint onSymbol =
        CWatchpoint::FromSymbol(QStringLiteral("g_u16"), BP_STATE_ON, AT_WRITE_ONLY, AW_HALF_WORD, 0, ~0ull);
    ASSERT_TRUE(onSymbol.IsDataBreakpoint());
    EXPECT_TRUE(CWatchpointDialog::Run(onSymbol, CWatchpointDialog::WP_DIALOG_SET));
    EXPECT_EQ(RunCommands(),
              QStringList{QStringLiteral(
                  "Break.SetOnSymbol(g_u16, AT_WRITE_ONLY, AW_HALF_WORD, 0x0, 0xFFFFFFFFFFFFFFFF)")});
}

TEST_F(WatchpointDialogOnProgram, InputsAreStoredAfterCancelToo)
{
    {
        CModalAnswers answers;
        answers.OnDialog = [](QDialog *shown) {
            auto *dialog = qobject_cast<CWatchpointDialog *>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->GetManualButton()->setChecked(true);
            dialog->GetAddressEdit()->setText(QStringLiteral("100"));
            dialog->GetAddressMaskBox()->setEditText(QStringLiteral("0000FFFF"));
            dialog->GetAccessTypeBox()->setCurrentText(QStringLiteral("Read/Write"));
            // Rejected after the inputs were changed: unlike the breakpoint properties, this
            // dialog remembers them all the same.
            shown->reject();
        };
        EXPECT_FALSE(CWatchpointDialog::Run(CWatchpoint(), CWatchpointDialog::WP_DIALOG_SET));
    }
    EXPECT_TRUE(RunCommands().isEmpty());
    // The keys are compared letter for letter with those the dialog writes. Changing the spelling
    // on one side would lose the remembered inputs.
    const CRegistry registry({QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")});
    EXPECT_TRUE(registry.GetValue(QStringLiteral("Manual Data Location")).toBool());
    EXPECT_TRUE(registry.GetValue(QStringLiteral("Ingnore Value Conditon")).toBool());
    EXPECT_EQ(registry.GetValue(QStringLiteral("Address")).toString(), QStringLiteral("100"));
    EXPECT_EQ(registry.GetValue(QStringLiteral("Address Mask")).toString(), QStringLiteral("0000FFFF"));
    EXPECT_EQ(registry.GetValue(QStringLiteral("Access Condition")).toString(), QStringLiteral("Read/Write"));
    EXPECT_EQ(registry.GetValue(QStringLiteral("Access Size")).toString(), QStringLiteral("Automatic"));
    EXPECT_EQ(registry.GetValue(QStringLiteral("Value Mask")).toString(), QStringLiteral("FFFFFFFF"));
    // The next dialog starts from them and sets a data breakpoint by hand.
    CModalAnswers answers;
    answers.OnDialog = [](QDialog *shown) { ClickOk(shown); };
    EXPECT_TRUE(CWatchpointDialog::Run(CWatchpoint(), CWatchpointDialog::WP_DIALOG_SET));
    // The address, mask and access come from the cancelled dialog, since the record passed in is
    // empty. "Automatic" becomes AW_ANY. As the value is ignored, the command gets 0 and a full
    // 64-bit mask, not the FFFFFFFF remembered for the mask field.
    EXPECT_EQ(
        RunCommands(),
        QStringList{QStringLiteral(
            "Break.SetOnData(0x00000100, 0x0000FFFF, AT_READ_WRITE, AW_ANY, 0x0, 0xFFFFFFFFFFFFFFFF)")});
}

// ---- Tracepoints

class TracepointDialogOnDemo : public BreakpointDialogs
{
protected:
    void SetUp() override
    {
        BreakpointDialogs::SetUp();
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
        ASSERT_EQ(m_Program.Open(kDemoElf, CProgramWithCore::ARM_CORTEX_M3), 0);
        // The line is found by its text, so the test survives lines being added above it in the
        // demo source.
        m_Line = LineOf(kDemoSource, QStringLiteral("g_counter++;"));
        ASSERT_GT(m_Line, 0);
        // The expected address comes from gdb, which keeps it independent of the line reader that
        // the dialog uses.
        m_LineAddress = GdbInfoLineAddress(kDemoElf, QStringLiteral("demo.c:%1").arg(m_Line));
        ASSERT_NE(m_LineAddress, 0u);
    }

    // Runs the dialog with the location typed and the operation chosen; the tracepoint on OK.
    static TP Choose(const QString &location, int operation, QString *typed = nullptr)
    {
        // Fills the form, clicks OK and returns the tracepoint. The choice of button follows the
        // operation. If the dialog failed, the default tracepoint would come back, because EXPECT
        // does not leave the function.
        CModalAnswers answers;
        answers.OnDialog = [&](QDialog *shown) {
            auto *dialog = qobject_cast<CTracepointDialog *>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->GetLocationEdit()->setText(location);
            (operation == TP_OP_STOP_TRACE ? dialog->GetStopButton() : dialog->GetStartButton())
                ->setChecked(true);
            EXPECT_EQ(dialog->GetButtonBox()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Set"));
            dialog->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
        };
        TP chosen = TP_MakeDefault();
        EXPECT_TRUE(CTracepointDialog::Exec(nullptr, TP_MakeDefault(), &chosen, typed));
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Set Tracepoint")});
        return chosen;
    }

    CProgramWithCore m_Program;
    int m_Line = 0;
    U64 m_LineAddress = 0;
};

TEST_F(TracepointDialogOnDemo, LocationsResolveWhereGdbPutsThem)
{
    const U64 mainAddress = GdbInfoLineAddress(kDemoElf, QStringLiteral("main"));
    ASSERT_NE(mainAddress, 0u);
    // A bare address gives no source line even if code of a line starts there, while a function
    // name resolves to both an address and a line.
    const struct
    {
        QString Location;
        U64 Address;
        bool HasLine;
    } cases[] = {
        {QStringLiteral("0x%1").arg(m_LineAddress, 0, 16), m_LineAddress, false},
        {QStringLiteral("demo.c:%1").arg(m_Line), m_LineAddress, true},
        {QStringLiteral("main"), mainAddress, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Location.toStdString());
        const TP start = Choose(c.Location, TP_OP_START_TRACE);
        EXPECT_EQ(start.Address, c.Address);
        EXPECT_EQ(start.Operation, TP_OP_START_TRACE);
        EXPECT_EQ(TP_HasValidSrcLoc(start), c.HasLine);
        // The dialog only describes the tracepoint; it is not set yet, so its state is still off.
        EXPECT_EQ(TP_GetState(start), BP_STATE_OFF);
        EXPECT_EQ(Choose(c.Location, TP_OP_STOP_TRACE).Operation, TP_OP_STOP_TRACE);
    }
    EXPECT_EQ(Choose(QStringLiteral("demo.c:%1").arg(m_Line), TP_OP_START_TRACE).WindowLine, m_Line);
    // An address above 4 GiB stays itself; a place that is nowhere is still accepted.
    EXPECT_EQ(Choose(QStringLiteral("0x123456789A"), TP_OP_START_TRACE).Address, 0x123456789Aull);
    QString typed;
    // An unresolved place gives the address ~0, so the typed text is returned separately for the
    // caller to pass on.
    EXPECT_EQ(Choose(QStringLiteral("no_such_place"), TP_OP_START_TRACE, &typed).Address, ~0ull);
    EXPECT_EQ(typed, QStringLiteral("no_such_place"));
}

TEST_F(TracepointDialogOnDemo, SetSetsTheChosenKindAndNeverClears)
{
    const QString location = QStringLiteral("demo.c:%1").arg(m_Line);
    TP existing = TP_FromLocation(TP_OP_START_TRACE, location);
    TP_SetState(existing, BP_STATE_ON);
    ASSERT_EQ(existing.Address, m_LineAddress);
    // The location in the form used both for the dialog's preset text and for the command, so it
    // is taken once from the tracepoint.
    const QString fileForm = TP_GetFileLocation(existing);

    CModalAnswers answers;
    bool presetStart = false;
    QString presetLocation;
    answers.OnDialog = [&](QDialog *shown) {
        auto *dialog = qobject_cast<CTracepointDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        // The presets are read before the stop button is chosen, since that choice clears the
        // start button.
        presetStart = dialog->GetStartButton()->isChecked();
        presetLocation = dialog->GetLocationEdit()->text();
        dialog->GetStopButton()->setChecked(true);
        dialog->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
    };
    TP chosen = TP_MakeDefault();
    EXPECT_TRUE(CTracepointDialog::SetTracepoint(existing, &chosen));
    EXPECT_TRUE(presetStart);
    EXPECT_EQ(presetLocation, fileForm);
    EXPECT_EQ(chosen.Operation, TP_OP_STOP_TRACE);
    // One command and no more: choosing the other kind at the same place does not first clear the
    // existing start point.
    EXPECT_EQ(RunCommands(),
              QStringList{QStringLiteral("Trace.SetPoint(TP_OP_STOP_TRACE, %1)").arg(fileForm)});

    // The same kind again is asked for again, not turned into a clear; a place that is nowhere
    // goes to the command as typed, which reports it.
    RunCommands().clear();
    answers.OnDialog = [](QDialog *shown) {
        shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    };
    // The result pointer may be null when the caller wants only the command to run.
    EXPECT_TRUE(CTracepointDialog::SetTracepoint(existing, nullptr));
    answers.OnDialog = [](QDialog *shown) {
        auto *dialog = qobject_cast<CTracepointDialog *>(shown);
        // The blanks around the text are removed before it goes into the command, which gets
        // "nowhere".
        dialog->GetLocationEdit()->setText(QStringLiteral(" nowhere "));
        dialog->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
    };
    EXPECT_TRUE(CTracepointDialog::SetTracepoint(existing, nullptr));
    EXPECT_EQ(RunCommands(),
              (QStringList{QStringLiteral("Trace.SetPoint(TP_OP_START_TRACE, %1)").arg(fileForm),
                           QStringLiteral("Trace.SetPoint(TP_OP_START_TRACE, nowhere)")}));
    // Cancel sets nothing.
    RunCommands().clear();
    answers.OnDialog = [](QDialog *shown) {
        shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    };
    EXPECT_FALSE(CTracepointDialog::SetTracepoint(existing, nullptr));
    EXPECT_TRUE(RunCommands().isEmpty());
}

} // namespace
