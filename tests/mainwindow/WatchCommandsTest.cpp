// The Watch commands and the per-item Edit commands typed into the console of a main window
// whose watched-data windows are real: Watch.Add, Insert and Remove hand their arguments to the
// window commands for the current watch window (recorded), the Edit commands set a watched item's
// display format, refresh rate and memory zone or a window's format, and report what they cannot
// find or read; twelve watch windows are found by their whole names. Window.Add, Insert and
// Remove (typed, through the Watch commands and from the entry row) change the watched
// expressions, refuse what they cannot do with a clear error and bring a closed window back.

#include "ConsoleTyping.h"
#include "DebugWindowsFixture.h"

#include "commands/actions/UserActions.h"
#include "common/CommandRecorder.h"
#include "common/ProgramWithCore.h"
#include "foundation/ValueFormat.h"
#include "views/data/WatchWindow.h"

#include <QAbstractItemModelTester>

namespace {

const QString kWatchedElf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");

CWindow *MakeWatchWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CWatchWindow(parent);
}

class WatchCommandsTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_WATCH, MakeWatchWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_EQ(m_Program.Open(kWatchedElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        DebugWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_WATCH, nullptr);
    }
    CWatchWindow *Watch(int index) const
    {
        return qobject_cast<CWatchWindow *>(m_Window->GetWatchWindows().value(index));
    }

    CProgramWithCore m_Program;
};

TEST_F(WatchCommandsTest, WatchCommandsRunTheWindowCommandsOfTheCurrentWatchWindow)
{
    ASSERT_NE(Watch(0), nullptr);
    CCommandRecorder recorder({"Window.Add", "Window.Insert", "Window.Remove"});
    struct CASE
    {
        const char *Command;
        const char *Call;
    };
    const CASE cases[] = {
        {"Watch.Add \"g_rec\"", "Window.Add(Watched Data 1, g_rec)"},
        {"Watch.Add (\"a == 3\")", "Window.Add(Watched Data 1, a == 3)"},
        {"Watch.Insert (\"g_flags\", 0)", "Window.Insert(Watched Data 1, g_flags, 0)"},
        {"Watch.Insert (\"g_flags\", abc)", "Window.Insert(Watched Data 1, g_flags, abc)"},
        {"Watch.Remove \"x\"", "Window.Remove(Watched Data 1, x)"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Command);
        recorder.Calls.clear();
        TypeIntoConsole(QLatin1String(c.Command));
        EXPECT_EQ(recorder.Calls, QStringList{QLatin1String(c.Call)});
    }
    // Wrong counts are refused before anything runs.
    recorder.Calls.clear();
    const QStringList lines = TypeIntoConsole(QStringLiteral("Watch.Insert \"g_flags\""));
    EXPECT_TRUE(recorder.Calls.isEmpty());
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Wrong parameter count")))
        << lines.join(u'|').toStdString();
}

TEST_F(WatchCommandsTest, EditCommandsSetOneItemsFormatRateAndZone)
{
    CWatchWindow *watch = Watch(0);
    ASSERT_NE(watch, nullptr);
    watch->AddExpression(QStringLiteral("g_rec"));
    watch->AddExpression(QStringLiteral("g_rec.pos.x"));
    CWatchDataModel *model = watch->GetWatchModel();
    const auto stored = [model](int row, int role) {
        return model->CTableModel::data(model->index(row, 0), role);
    };
    struct CASE
    {
        const char *Command;
        int Id;
        const char *Error; // empty: no error
    };
    const CASE cases[] = {
        // A window's own format first: it applies to all its items.
        {"Edit.DisplayFormat (\"Watched Data 1\", 10)", ACTION_ID_EDIT_DISPLAY_FORMAT, ""},
        {"Edit.DisplayFormat (\"g_rec\", DISPLAY_FORMAT_HEX)", ACTION_ID_EDIT_DISPLAY_FORMAT, ""},
        {"Edit.DisplayFormat (\"g_rec.pos.x\", 2)", ACTION_ID_EDIT_DISPLAY_FORMAT, ""},
        {"Edit.DisplayFormat (\"g_rec\", 3)", ACTION_ID_EDIT_DISPLAY_FORMAT, "Invalid parameter"},
        {"Edit.DisplayFormat (\"no_such\", 16)", ACTION_ID_EDIT_DISPLAY_FORMAT, "Unknown symbol"},
        {"Edit.RefreshRate (\"g_rec\", 3)", ACTION_ID_EDIT_REFRESH_RATE, ""},
        {"Edit.RefreshRate (\"g_rec.pos.x\", \"5 Hz\")", ACTION_ID_EDIT_REFRESH_RATE, ""},
        {"Edit.RefreshRate (\"g_rec.pos.x\", OFF)", ACTION_ID_EDIT_REFRESH_RATE, ""},
        {"Edit.RefreshRate (\"g_rec\", fast)", ACTION_ID_EDIT_REFRESH_RATE, "Invalid parameter"},
        {"Edit.RefreshRate (\"x\", 1)", ACTION_ID_EDIT_REFRESH_RATE, "Invalid parameter"},
        {"Edit.MemZone (\"g_rec\", \"AHB-AP\")", ACTION_ID_EDIT_MEM_ZONE, ""},
        {"Edit.MemZone (\"pos\", \"AHB-AP\")", ACTION_ID_EDIT_MEM_ZONE, "Invalid parameter"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Command);
        const QStringList lines = TypeIntoConsole(QLatin1String(c.Command));
        if (c.Error[0]) {
            EXPECT_EQ(ACTION_GetResult(c.Id), -1);
            EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String(c.Error))) << lines.join(u'|').toStdString();
        } else {
            EXPECT_EQ(ACTION_GetResult(c.Id), 0) << lines.join(u'|').toStdString();
        }
    }
    EXPECT_EQ(stored(0, ROLE_DISPLAY_FORMAT).toInt(), Util::DISPLAY_FORMAT_HEX);
    EXPECT_EQ(stored(1, ROLE_DISPLAY_FORMAT).toInt(), Util::DISPLAY_FORMAT_BINARY);
    EXPECT_EQ(watch->GetDisplayFormat(), Util::DISPLAY_FORMAT_DEC);
    EXPECT_EQ(stored(0, ROLE_REFRESH_RATE).toInt(), 2);
    EXPECT_EQ(stored(1, ROLE_REFRESH_RATE).toInt(), 0);
    EXPECT_EQ(model->index(0, CSymbolsDataModel::COL_REFRESH).data().toString(), QStringLiteral("2 Hz"));
    EXPECT_EQ(stored(0, ROLE_MEMORY_ZONE).toString(), QStringLiteral("AHB-AP"));
}

TEST_F(WatchCommandsTest, TwelveWatchWindowsAreFoundByTheirWholeNames)
{
    while (m_Window->GetWatchWindows().size() < 12)
        m_Window->AddWatchWindow();
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("Watched Data %1").arg(i);
        CWatchWindow *window = Watch(i - 1);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetName(), name);
        EXPECT_EQ(m_Window->FindWindowByName(name, false), window) << name.toStdString();
        // The same window on every run.
        EXPECT_EQ(m_Window->FindWindowByName(name, false), window) << name.toStdString();
    }
}

TEST_F(WatchCommandsTest, WatchAndWindowCommandsChangeTheWatchedExpressions)
{
    CWatchWindow *watch = Watch(0);
    ASSERT_NE(watch, nullptr);
    CWatchDataModel *model = watch->GetWatchModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto expressions = [model] {
        QStringList texts;
        for (const CExpression &expression : model->GetExpressions())
            texts.append(expression.GetText());
        return texts.join(u'|');
    };
    struct CASE
    {
        const char *Command;
        int Id;             // the call whose outcome is reported
        const char *Error;  // empty: no error
        const char *Result; // the watched expressions afterwards, joined with '|'
    };
    const CASE cases[] = {
        {"Watch.Add \"g_rec\"", ACTION_ID_WINDOW_ADD, "", "g_rec"},
        {"Watch.Add (\"a == 3\")", ACTION_ID_WINDOW_ADD, "", "g_rec|a == 3"},
        {"Window.Add (\"Watched Data 1\", \"g_flags\")", ACTION_ID_WINDOW_ADD, "", "g_rec|a == 3|g_flags"},
        {"Watch.Insert (\"g_counter\", 0)", ACTION_ID_WINDOW_INSERT, "", "g_counter|g_rec|a == 3|g_flags"},
        // A row that is no number inserts at the top; one past the last appends.
        {"Watch.Insert (\"g_rec.pos.x\", abc)", ACTION_ID_WINDOW_INSERT, "",
         "g_rec.pos.x|g_counter|g_rec|a == 3|g_flags"},
        {"Window.Insert (\"Watched Data 1\", \"p\", 5)", ACTION_ID_WINDOW_INSERT, "",
         "g_rec.pos.x|g_counter|g_rec|a == 3|g_flags|p"},
        {"Window.Insert (\"Watched Data 1\", \"q\", 99)", ACTION_ID_WINDOW_INSERT, "Invalid parameter",
         "g_rec.pos.x|g_counter|g_rec|a == 3|g_flags|p"},
        {"Window.Insert (\"Watched Data 1\", \"q\", -1)", ACTION_ID_WINDOW_INSERT, "Invalid parameter",
         "g_rec.pos.x|g_counter|g_rec|a == 3|g_flags|p"},
        // Only an exact text is removed.
        {"Watch.Remove \"a\"", ACTION_ID_WINDOW_REMOVE, "Unknown symbol",
         "g_rec.pos.x|g_counter|g_rec|a == 3|g_flags|p"},
        {"Watch.Remove (\"a == 3\")", ACTION_ID_WINDOW_REMOVE, "", "g_rec.pos.x|g_counter|g_rec|g_flags|p"},
        {"Window.Remove (\"Watched Data 1\", \"p\")", ACTION_ID_WINDOW_REMOVE, "",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        {"Window.Add (\"Watched Data 11\", \"x\")", ACTION_ID_WINDOW_ADD, "Unknown window",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        {"Window.Add (\"Watched Data 1\", \"\")", ACTION_ID_WINDOW_ADD, "Unknown symbol",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        {"Window.Remove (\"Watched Data 1\", \" \")", ACTION_ID_WINDOW_REMOVE, "Unknown symbol",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        // The console's contents are changed by commands, but it has no items to add.
        {"Window.Add (\"Console\", \"x\")", ACTION_ID_WINDOW_ADD, "Invalid parameter",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        {"Window.Add \"Watched Data 1\"", ACTION_ID_WINDOW_ADD, "Wrong parameter count",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
        {"Window.Insert (\"Watched Data 1\", \"x\")", ACTION_ID_WINDOW_INSERT, "Wrong parameter count",
         "g_rec.pos.x|g_counter|g_rec|g_flags"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Command);
        const QStringList lines = TypeIntoConsole(QLatin1String(c.Command));
        if (c.Error[0]) {
            EXPECT_EQ(ACTION_GetResult(c.Id), -1);
            EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String(c.Error))) << lines.join(u'|').toStdString();
        } else {
            EXPECT_EQ(ACTION_GetResult(c.Id), 0) << lines.join(u'|').toStdString();
        }
        EXPECT_EQ(expressions(), QLatin1String(c.Result));
    }
}

TEST_F(WatchCommandsTest, TheEntryRowAddsAndAClosedWindowComesBack)
{
    CWatchWindow *watch = Watch(0);
    ASSERT_NE(watch, nullptr);
    CWatchDataModel *model = watch->GetWatchModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Typed into the entry row (the last row): an empty text changes nothing.
    const auto typeIntoEntryRow = [model](const QString &text) {
        const QModelIndex entry = model->index(model->rowCount() - 1, CWatchDataModel::COL_NAME);
        ASSERT_TRUE(model->IsEntryRow(entry));
        EXPECT_TRUE(model->setData(entry, text, Qt::EditRole));
    };
    typeIntoEntryRow(QStringLiteral("g_rec"));
    typeIntoEntryRow(QStringLiteral("   "));
    typeIntoEntryRow(QStringLiteral("g_rec.pos.x"));
    ASSERT_EQ(model->GetExpressions().size(), 2);
    EXPECT_EQ(model->GetExpressions().at(0).GetText(), QStringLiteral("g_rec"));
    EXPECT_EQ(model->GetExpressions().at(1).GetText(), QStringLiteral("g_rec.pos.x"));
    EXPECT_TRUE(model->IsEntryRow(model->index(model->rowCount() - 1, 0)));

    // Added to a window closed with its ×: the window is shown again.
    m_Window->CloseWindow(watch, false);
    ASSERT_FALSE(watch->IsOpen());
    TypeIntoConsole(QStringLiteral("Watch.Add \"g_flags\""));
    EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_ADD), 0);
    EXPECT_TRUE(watch->IsOpen());
    EXPECT_EQ(model->GetExpressions().size(), 3);
    // A removal leaves a closed window closed.
    m_Window->CloseWindow(watch, false);
    TypeIntoConsole(QStringLiteral("Watch.Remove \"g_flags\""));
    EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_REMOVE), 0);
    EXPECT_FALSE(watch->IsOpen());
    EXPECT_EQ(model->GetExpressions().size(), 2);
}

} // namespace
