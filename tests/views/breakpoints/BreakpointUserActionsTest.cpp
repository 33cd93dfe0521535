// The window's actions are the user-action rows 359 to 386: linked by object name (the rows give
// the shortcuts), shown and enabled by the current items of the last selection, with short texts
// for a selection in the window itself and long ones for a selection elsewhere; and each runs its
// command of the command language, recorded here as a console transcript and compared with a
// golden text written from the commands' definitions.

#include "commands/actions/ActionRegistry.h"
#include "common/BreakpointDialogsScope.h"
#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "gui/InputDialog.h"
#include "gui/PopupMenu.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"

#include "CommandTranscript.h"
#include "FocusedBreakpointWindow.h"
#include "RecordTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int kFirstRow = 359;
constexpr int kLastRow = 386;

enum BREAKPOINT_ROWS : int
{
    ROW_BP_SET = 359,
    ROW_BP_CLEAR = 360,
    ROW_BP_ENABLE = 361,
    ROW_BP_DISABLE = 362,
    ROW_BP_EDIT_DIALOG = 363,
    ROW_BP_SET_DIALOG = 364,
    ROW_BP_CLEAR_ALL = 365,
    ROW_WP_SET = 366,
    ROW_WP_CLEAR = 367,
    ROW_WP_ENABLE = 368,
    ROW_WP_DISABLE = 369,
    ROW_WP_EDIT_DIALOG = 370,
    ROW_WP_SET_DIALOG = 371,
    ROW_WP_CLEAR_ALL = 372,
    ROW_TP_SET_START = 373,
    ROW_TP_CLEAR_START = 374,
    ROW_TP_ENABLE_START = 375,
    ROW_TP_DISABLE_START = 376,
    ROW_TP_SET_STOP = 377,
    ROW_TP_CLEAR_STOP = 378,
    ROW_TP_ENABLE_STOP = 379,
    ROW_TP_DISABLE_STOP = 380,
    ROW_TP_SET_DIALOG = 381,
    ROW_TP_CLEAR_ALL = 382,
    ROW_VC_SET = 383,
    ROW_VC_CLEAR = 384,
    ROW_VC_CLEAR_ALL = 385,
    ROW_VC_TOGGLE_VIEW = 386,
};

const QString kActionsLinesElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");

// The rows whose commands may run now.
QSet<int> EnabledRows()
{
    QSet<int> rows;
    for (int id = kFirstRow; id <= kLastRow; ++id)
        if (ACTION_IsEnabled(id))
            rows.insert(id);
    return rows;
}

QString TextOf(int id)
{
    QAction *action = ACTION_GetQAction(id);
    return action ? action->text() : QString();
}

// The visible entries of the last context menu, by text.
QStringList &MenuEntries()
{
    static QStringList entries;
    return entries;
}

void ListMenu(QMenu *menu, const QPoint &)
{
    MenuEntries().clear();
    for (QAction *action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            MenuEntries().append(action->text());
}

CSrcLoc ActionsLine(int line)
{
    return BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:%1").arg(line));
}

class BreakpointUserActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(kActionsLinesElf, CProgramWithCore::ARM_CORTEX_M3), 0);
        PopupMenu_SetExecHook(ListMenu);
        // Dialogs that are there: their actions count as available.
        CBreakpointWindow::DIALOGS dialogs;
        dialogs.EditBreakpoint = [](QWidget *, CBreakpoint &) { return false; };
        // The data-breakpoint dialog accepts what it is shown, by hand for an address.
        dialogs.DataBreakpoint = [](QWidget *, CWatchpoint &record, bool, bool *manual) {
            *manual = record.GetSymbolName().isEmpty();
            return true;
        };
        dialogs.Tracepoint = [](QWidget *, TP &, QString *) { return false; };
        m_Dialogs.emplace(dialogs);
    }
    void TearDown() override
    {
        m_Dialogs.reset();
        PopupMenu_SetExecHook(nullptr);
    }
    static void Link(CFocusedWindow &w)
    {
        w.Window.RefreshAll();
        ACTION_LinkWidgetActions(&w.Window);
    }

    CProgramWithCore m_Program;
    std::optional<CBreakpointDialogsScope> m_Dialogs;
    CCommandTranscript m_Transcript;
};

} // namespace

TEST_F(BreakpointUserActionsTest, RowsAreLinkedToTheWindowsActions)
{
    CFocusedWindow w;
    Link(w);
    for (int id = kFirstRow; id <= kLastRow; ++id) {
        SCOPED_TRACE(id);
        QAction *action = ACTION_GetQAction(id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->parent(), &w.Window);
        EXPECT_EQ(action->objectName().toLatin1(), QByteArray(ACTION_GetInfo(id).ObjectName));
    }
    EXPECT_EQ(ACTION_GetShortcutText(ROW_BP_SET), QStringLiteral("F9"));
    EXPECT_EQ(ACTION_GetShortcutText(ROW_BP_ENABLE), QStringLiteral("Ctrl+F9"));
    EXPECT_EQ(ACTION_GetShortcutText(ROW_TP_SET_DIALOG), QStringLiteral("Ctrl+Alt+E"));
    // Nothing current: the dialogs, the toggle of the vector-catch pane and its clear-all.
    EXPECT_EQ(EnabledRows(), (QSet<int>{ROW_BP_SET_DIALOG, ROW_WP_SET_DIALOG, ROW_TP_SET_DIALOG,
                                        ROW_VC_CLEAR_ALL, ROW_VC_TOGGLE_VIEW}));
}

TEST_F(BreakpointUserActionsTest, StatesAndTextsFollowTheSelection)
{
    CFocusedWindow w;
    QAbstractItemModelTester tester(w.Window.GetBreakpointsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    Link(w);
    const QList<U64> line10 = BreakpointLoc_GetLineStarts(ActionsLine(10));
    ASSERT_EQ(line10.size(), 3);
    const QList<U64> line41 = BreakpointLoc_GetLineStarts(ActionsLine(41));
    ASSERT_EQ(line41.size(), 1);
    const QSet<int> always{ROW_BP_SET_DIALOG, ROW_WP_SET_DIALOG, ROW_TP_SET_DIALOG, ROW_VC_CLEAR_ALL,
                           ROW_VC_TOGGLE_VIEW};

    // A source line without any breakpoint, selected in another window: set a breakpoint or a
    // tracepoint there (start or stop; the start's disable is offered as no tracepoint is
    // disabled), long texts, no data breakpoint.
    w.Window.OnSrcLocSelected(ActionsLine(41), 0);
    EXPECT_EQ(EnabledRows(),
              (always + QSet<int>{ROW_BP_SET, ROW_TP_SET_START, ROW_TP_SET_STOP, ROW_TP_DISABLE_START}));
    EXPECT_TRUE(ACTION_GetQAction(ROW_BP_SET)->isVisible());
    EXPECT_FALSE(ACTION_GetQAction(ROW_BP_CLEAR)->isVisible());
    EXPECT_FALSE(ACTION_GetQAction(ROW_WP_SET)->isVisible());
    EXPECT_EQ(TextOf(ROW_BP_SET), QStringLiteral("Set &Breakpoint"));
    EXPECT_EQ(TextOf(ROW_TP_SET_START), QStringLiteral("Set Tracepoint (Start)"));
    EXPECT_EQ(TextOf(ROW_TP_CLEAR_ALL), QStringLiteral("&Clear All Tracepoint"));
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QStringLiteral("Breakpoints"));

    // A mixed source breakpoint (one of its three addresses disabled) offers enable and disable.
    w.Window.GetBook().SetBPAtSrcLoc(ActionsLine(10), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    w.Device.Bps[1].State = BP_STATE_DISABLED;
    w.Window.RefreshAll();
    w.Window.OnSrcLocSelected(ActionsLine(10), 0);
    ASSERT_EQ(w.Window.GetCurrentBP().State, BP_STATE_MIXED);
    EXPECT_EQ(EnabledRows(), (always + QSet<int>{ROW_BP_CLEAR, ROW_BP_ENABLE, ROW_BP_DISABLE,
                                                 ROW_BP_EDIT_DIALOG, ROW_BP_CLEAR_ALL, ROW_TP_SET_START,
                                                 ROW_TP_SET_STOP, ROW_TP_DISABLE_START}));

    // One of its derived addresses: neither set nor clear, but edit.
    w.Window.OnInstSelected(line10[1]);
    ASSERT_TRUE(w.Window.GetCurrentBP().IsDerived);
    EXPECT_FALSE(ACTION_IsEnabled(ROW_BP_SET));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_BP_CLEAR));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_BP_EDIT_DIALOG));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_BP_ENABLE));
    // An instruction offers a data breakpoint at its address.
    EXPECT_TRUE(ACTION_IsEnabled(ROW_WP_SET));
    EXPECT_EQ(w.Window.GetCurrentWP().Address, line10[1]);

    // An instruction above 4 GiB: the data breakpoint keeps the whole address.
    const U64 high = 0x123456788ull;
    w.Window.OnInstSelected(high);
    EXPECT_EQ(w.Window.GetCurrentWP().Address, high);
    EXPECT_EQ(w.Window.GetCurrentWP().State, BP_STATE_OFF);
    EXPECT_TRUE(ACTION_IsEnabled(ROW_WP_SET));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_BP_SET));

    // A tracepoint place: a disabled stop tracepoint is listed at line 41's address.
    TP stop = TP_FromLocation(TP_OP_STOP_TRACE, QStringLiteral("0x%1").arg(line41[0], 0, 16));
    TP_SetState(stop, BP_STATE_DISABLED);
    stop.InUse = 1;
    w.Device.Tps.push_back(stop);
    w.Window.RefreshAll();
    w.Window.OnInstSelected(line41[0]);
    EXPECT_EQ((EnabledRows() & QSet<int>{ROW_TP_SET_START, ROW_TP_SET_STOP, ROW_TP_CLEAR_START,
                                         ROW_TP_CLEAR_STOP, ROW_TP_ENABLE_START, ROW_TP_ENABLE_STOP,
                                         ROW_TP_DISABLE_START, ROW_TP_DISABLE_STOP, ROW_TP_CLEAR_ALL}),
              (QSet<int>{ROW_TP_CLEAR_STOP, ROW_TP_ENABLE_STOP, ROW_TP_CLEAR_ALL}));

    // After its breakpoint is cleared, the place stays current with its state off.
    w.Window.OnSrcLocSelected(ActionsLine(10), 0);
    w.Window.GetBook().ClearBPAtSrcLoc(ActionsLine(10));
    w.Process();
    EXPECT_TRUE(w.Window.GetCurrentBP().HasValidSrcLoc());
    EXPECT_EQ(w.Window.GetCurrentBP().SrcLoc.Line, 10);
    EXPECT_EQ(w.Window.GetCurrentBP().State, BP_STATE_OFF);
    EXPECT_TRUE(ACTION_IsEnabled(ROW_BP_SET));

    // The list's own context menu: short texts, hidden actions left out.
    w.Window.GetView()->setCurrentIndex(w.Window.GetView()->model()->index(0, 1));
    w.Window.OnContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(w.Window.IsSelectionFromSelf());
    EXPECT_EQ(TextOf(ROW_BP_SET), QStringLiteral("&Set"));
    EXPECT_EQ(TextOf(ROW_WP_CLEAR_ALL), QStringLiteral("&Clear All"));
    EXPECT_EQ(TextOf(ROW_BP_SET_DIALOG), QStringLiteral("Set &Breakpoint..."));
    EXPECT_FALSE(MenuEntries().isEmpty());
    EXPECT_TRUE(MenuEntries().contains(QStringLiteral("Set &Breakpoint...")));
    EXPECT_TRUE(MenuEntries().contains(QStringLiteral("Set &Tracepoint...")));
    EXPECT_TRUE(MenuEntries().contains(QStringLiteral("Clear &All")));
    EXPECT_TRUE(MenuEntries().contains(QStringLiteral("&Export...")));
    for (const QString &entry : MenuEntries())
        EXPECT_NE(entry, QStringLiteral("&Set Data Breakpoint")) << "long text in the list's menu";
    // A selection elsewhere brings the long texts back.
    w.Window.OnInstSelected(line41[0]);
    EXPECT_FALSE(w.Window.IsSelectionFromSelf());
    EXPECT_EQ(TextOf(ROW_BP_SET), QStringLiteral("Set &Breakpoint"));
    EXPECT_EQ(TextOf(ROW_WP_SET), QStringLiteral("&Set Data Breakpoint"));
}

TEST(BreakpointWindowPostfix, ClearAllPostfixNamesWhatTheCurrentItemsAre)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kDemoElf, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFocusedWindow w;
    w.Window.RefreshAll();
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QString());
    w.Window.OnInstSelected(0x1000);
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QStringLiteral("Breakpoints"));
    w.Window.SetCurrentItemsForSymbol(QStringLiteral("g_counter"));
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QStringLiteral("Data Breakpoints"));
    w.Window.SetCurrentItemsForSymbol(QString());
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QString());
    // With the vector-catch list focused, whatever is current.
    w.Window.OnInstSelected(0x1000);
    w.Window.GetVectorCatchView()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.Window.GetVectorCatchView()->hasFocus());
    EXPECT_EQ(w.Window.GetClearAllPostfix(), QStringLiteral("Vector Catches"));
}

TEST_F(BreakpointUserActionsTest, EachActionRunsItsCommand)
{
    CModalAnswers answers;
    answers.OnDialog = [](QDialog *dialog) {
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
            if (QPushButton *yes = buttons->button(QDialogButtonBox::Yes))
                yes->click();
    };
    CConsoleLines log;
    CFocusedWindow w;
    for (int i = 0; i < 34; ++i)
        w.Device.VectorCatchNames.append(i == 33 ? "Row33" : "Other");
    Link(w);
    const U64 line41 = BreakpointLoc_GetLineStarts(ActionsLine(41)).value(0);
    const QString hex41 = Breakpoint_AddressText(line41, true, false);

    // A source line: set, then (once the device has it) disable, enable, clear all, clear.
    w.Window.OnSrcLocSelected(ActionsLine(41), 0);
    EXPECT_EQ(ACTION_Exec(ROW_BP_SET), 0);
    w.Window.GetBook().SetBPAtSrcLoc(ActionsLine(41), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    EXPECT_EQ(ACTION_Exec(ROW_BP_DISABLE), 0);
    w.Window.GetBook().SetBPAtSrcLoc(ActionsLine(41), BP_STATE_DISABLED, BP_TYPE_ANY);
    w.Process();
    EXPECT_EQ(ACTION_Exec(ROW_BP_ENABLE), 0);
    EXPECT_EQ(ACTION_Exec(ROW_BP_CLEAR_ALL), 0);
    EXPECT_EQ(ACTION_Exec(ROW_BP_CLEAR), 0);
    w.Window.GetBook().ClearBPAtSrcLoc(ActionsLine(41));
    w.Process();

    // A line without code: the next line with code is set, and the log says so.
    log.Clear();
    w.Window.OnSrcLocSelected(ActionsLine(35), 0);
    ASSERT_EQ(w.Window.GetCurrentBP().SrcLoc.Line, 40);
    EXPECT_EQ(ACTION_Exec(ROW_BP_SET), 0);
    bool noted = false;
    for (const QString &line : CConsoleLines::Lines())
        noted = noted || (line.startsWith(QStringLiteral("Cannot set breakpoint on source location \"")) &&
                          line.contains(QStringLiteral(":35\". Setting breakpoint on next code line \"")) &&
                          line.endsWith(QStringLiteral(":40\" instead.")));
    EXPECT_TRUE(noted) << CConsoleLines::Text().toStdString();

    // An instruction: a code breakpoint, the two tracepoints, a data breakpoint without dialog.
    w.Window.OnInstSelected(line41);
    EXPECT_EQ(ACTION_Exec(ROW_BP_SET), 0);
    EXPECT_EQ(ACTION_Exec(ROW_TP_SET_START), 0);
    EXPECT_EQ(ACTION_Exec(ROW_TP_SET_STOP), 0);
    EXPECT_EQ(ACTION_Exec(ROW_WP_SET), 0);

    // A listed tracepoint there, disabled: enable, clear, clear all.
    TP start = TP_FromLocation(TP_OP_START_TRACE, hex41);
    TP_SetState(start, BP_STATE_DISABLED);
    start.InUse = 1;
    w.Device.Tps.push_back(start);
    w.Window.RefreshAll();
    w.Window.OnInstSelected(line41);
    EXPECT_EQ(ACTION_Exec(ROW_TP_ENABLE_START), 0);
    EXPECT_EQ(ACTION_Exec(ROW_TP_CLEAR_START), 0);
    EXPECT_EQ(ACTION_Exec(ROW_TP_CLEAR_ALL), 0);

    // A listed data breakpoint on an address: disable, clear, clear all.
    WP wp = CBreakpointsDataModel::EmptyWP();
    wp.Address = 0x20000010;
    wp.State = BP_STATE_ON;
    wp.InUse = 1;
    wp.AccessType = AT_READ_WRITE;
    wp.AccessWidth = AW_WORD;
    w.Device.Wps.push_back(wp);
    w.Window.RefreshAll();
    w.Window.OnInstSelected(0x20000010);
    EXPECT_EQ(ACTION_Exec(ROW_WP_DISABLE), 0);
    EXPECT_EQ(ACTION_Exec(ROW_WP_CLEAR), 0);
    EXPECT_EQ(ACTION_Exec(ROW_WP_CLEAR_ALL), 0);

    // Vector catches: row 33 sets bit 1; clear all asks first.
    w.Window.GetVectorCatchView()->setCurrentIndex(w.Window.GetVectorCatchModel()->index(33, 0));
    EXPECT_EQ(ACTION_Exec(ROW_VC_SET), 0);
    const int asked = answers.DialogsShown;
    EXPECT_EQ(ACTION_Exec(ROW_VC_CLEAR_ALL), 0);
    EXPECT_EQ(answers.DialogsShown, asked + 1);

    QFile golden(QStringLiteral(TELVO_SOURCE_DIR "/tests/views/breakpoints/golden/window-commands.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString expected = QString::fromUtf8(golden.readAll()).trimmed();
    QString got = CCommandTranscript::Lines().join(QLatin1Char('\n'));
    got.replace(QFileInfo(kActionsLinesElf).absolutePath(), QStringLiteral("$(TargetsDir)"));
    got.replace(hex41, QStringLiteral("$(Line41)"));
    got.replace(QStringLiteral("0x") + QString::number(line41, 16).toUpper(),
                QStringLiteral("$(Line41Short)"));
    EXPECT_EQ(got.toStdString(), expected.toStdString());
}

TEST_F(BreakpointUserActionsTest, SetClearDialogNamesWhatOkWillDo)
{
    CFocusedWindow w;
    Link(w);
    const U64 on = BreakpointLoc_GetLineStarts(ActionsLine(41)).value(0);
    const U64 disabled = BreakpointLoc_GetLineStarts(ActionsLine(40)).value(0);
    const U64 none = BreakpointLoc_GetLineStarts(ActionsLine(30)).value(0);
    ASSERT_TRUE(w.Window.GetBook().SetBPAtAddr(on, BP_STATE_ON, BP_TYPE_ANY));
    ASSERT_TRUE(w.Window.GetBook().SetBPAtAddr(disabled, BP_STATE_DISABLED, BP_TYPE_ANY));
    w.Process();
    const auto hex = [](U64 address) { return QStringLiteral("0x%1").arg(address, 0, 16); };
    struct CASE
    {
        QString Text;
        bool OkEnabled;
        const char *Button;
        QString Command; // empty: nothing runs
    };
    const CASE cases[] = {
        {hex(on), true, "Clear", QStringLiteral("Break.Clear ") + hex(on)},
        // A disabled breakpoint is cleared as well, and the button says so.
        {hex(disabled), true, "Clear", QStringLiteral("Break.Clear ") + hex(disabled)},
        {hex(none), true, "Set", QStringLiteral("Break.Set ") + hex(none)},
        {QStringLiteral("no_such_symbol"), false, "Set", QString()},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        CModalAnswers answers;
        bool okEnabled = false;
        QString button;
        answers.OnDialog = [&](QDialog *dialog) {
            auto *input = qobject_cast<CInputDialog *>(dialog);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QStringLiteral("Set/Clear Breakpoint"));
            input->lineEdit->setText(c.Text);
            QPushButton *ok = input->buttonBox->button(QDialogButtonBox::Ok);
            ASSERT_NE(ok, nullptr);
            okEnabled = ok->isEnabled();
            button = ok->text();
            if (okEnabled)
                ok->click();
            else
                dialog->reject();
        };
        CCommandTranscript::Take();
        EXPECT_EQ(ACTION_Exec(ROW_BP_SET_DIALOG), 0);
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_EQ(okEnabled, c.OkEnabled);
        EXPECT_EQ(button, QLatin1String(c.Button));
        EXPECT_EQ(CCommandTranscript::Take(), c.Command.isEmpty() ? QStringList() : QStringList{c.Command});
    }
}

// An instruction of the RV64 program above 4 GiB: the data breakpoint offered there and the
// commands keep every bit of the address (nm gives the function's address).
TEST(BreakpointWindowWideAddresses, InstructionAbove4GiBKeepsItsWholeAddress)
{
    const CBreakpointDialogsScope noDialogs;
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/rv64-across-4g.elf");
    ASSERT_TOOL_INSTALLED("riscv64-unknown-elf-nm");
    U64 start = ~0ull;
    for (const QString &line :
         QString::fromStdString(RunTool(QStringLiteral("riscv64-unknown-elf-nm"), {elf}))
             .split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() == 3 && fields[2] == QStringLiteral("_start"))
            start = fields[0].toULongLong(nullptr, 16);
    }
    ASSERT_GT(start, 0xFFFFFFFFull);
    ASSERT_NE(start, ~0ull);
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::RISCV_RV64), 0);
    CCommandTranscript transcript;
    CFocusedWindow w;
    w.Window.RefreshAll();
    ACTION_LinkWidgetActions(&w.Window);
    w.Window.OnInstSelected(start);
    EXPECT_EQ(w.Window.GetCurrentWP().Address, start);
    ASSERT_TRUE(ACTION_IsEnabled(ROW_WP_SET));
    ASSERT_TRUE(ACTION_IsEnabled(ROW_BP_SET));
    EXPECT_EQ(ACTION_Exec(ROW_WP_SET), 0);
    EXPECT_EQ(ACTION_Exec(ROW_BP_SET), 0);
    EXPECT_EQ(ACTION_Exec(ROW_TP_SET_START), 0);
    const QString full = QStringLiteral("0x%1")
                             .arg(start, 16, 16, QLatin1Char('0'))
                             .toUpper()
                             .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    const QString shortForm = QStringLiteral("0x") + QString::number(start, 16).toUpper();
    EXPECT_EQ(CCommandTranscript::Take(),
              (QStringList{QStringLiteral("Break.SetOnData ") + shortForm +
                               QStringLiteral(" 0x0 AT_WRITE_ONLY AW_ANY 0x0 0xFFFFFFFFFFFFFFFF"),
                           QStringLiteral("Break.Set ") + full,
                           QStringLiteral("Trace.SetPoint TP_OP_START_TRACE ") + full}));
}
