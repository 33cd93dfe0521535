// The source editor's context menu as the menu hook captures it (the object names of the entries
// it offers) and the arguments its entries carry, for a halted and a running target, a word and
// no word under the cursor, a source row and an instruction row. Rows that the main window
// serves in the real program are stand-ins that record their calls.

#include "commands/actions/ActionRegistry.h"
#include "gui/PopupMenu.h"

#include "SourceWindowProgramFixture.h"
#include "common/CommandRecorder.h"
#include "common/FakeHaltedDevice.h"

#include <QAction>
#include <QMenu>

namespace {

QStringList g_MenuEntries; // GUI thread only

// Captures the entries of the next context menus instead of running them; RAII.
class CMenuCapture
{
public:
    CMenuCapture()
    {
        g_MenuEntries.clear();
        PopupMenu_SetExecHook([](QMenu *menu, const QPoint &) {
            g_MenuEntries.clear();
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    g_MenuEntries.append(QStringLiteral("-"));
                else if (const int id = ACTION_GetIdOfQAction(action); id >= 0)
                    g_MenuEntries.append(QLatin1String(ACTION_GetInfo(id).ObjectName));
                else
                    g_MenuEntries.append(action->objectName());
            }
        });
    }
    ~CMenuCapture() { PopupMenu_SetExecHook(nullptr); }
    CMenuCapture(const CMenuCapture &) = delete;
    CMenuCapture &operator=(const CMenuCapture &) = delete;
};

using SourceWindowMenusTest = CSourceWindowProgramTest;

TEST_F(SourceWindowMenusTest, EditorMenuByTargetStateAndCursor)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    // Show.Disassembly and Watch.Add stand in for the main window's commands.
    CCommandRecorder commands({"Show.Disassembly", "Watch.Add"});
    CMenuCapture capture;
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);
    const int row10 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    const int showDisassembly = ACTION_FindIdByName(QStringLiteral("Show.Disassembly"));
    const int breakOnChange = ACTION_FindIdByName(QStringLiteral("Break.OnChange"));
    const int watchAdd = ACTION_FindIdByName(QStringLiteral("Watch.Add"));
    const QString line10Addr =
        QStringLiteral("0x") + QString::number(AddrOf("util.c", 10), 16).toUpper().rightJustified(8, u'0');

    struct MENU_CASE
    {
        const char *What;
        bool Running;
        QPoint Cursor; // column, row
        QStringList Entries;
        QString BreakOnChangeArg;
    };
    const QStringList halted = {"actionSrcBreakOnChange",
                                "-",
                                "actionSrcSetNextStmnt",
                                "actionSrcRunToCursor",
                                "-",
                                "actionShowDisassembly",
                                "-",
                                "actionWatchAdd",
                                "-",
                                "actionSrcShowPC"};
    const MENU_CASE cases[] = {
        {"halted, on the word g_util_calls", false, QPoint(6, row10), halted, QStringLiteral("g_util_calls")},
        {"halted, between words",
         false,
         QPoint(2, row10),
         {"actionSrcSetNextStmnt", "actionSrcRunToCursor", "-", "actionShowDisassembly", "-",
          "actionSrcShowPC"},
         QString()},
        {"running, on the word",
         true,
         QPoint(6, row10),
         {"actionSrcBreakOnChange", "-", "actionShowDisassembly", "-", "actionWatchAdd"},
         QStringLiteral("g_util_calls")},
    };
    for (const MENU_CASE &c : cases) {
        if (c.Running)
            device.Resume(&window);
        else
            device.HaltAt(AddrOf("util.c", 12), &window);
        editor->SetCursorPos(c.Cursor, true);
        window.OnContextMenuRequested(QPoint(10, 10));
        EXPECT_EQ(g_MenuEntries, c.Entries) << c.What;
        EXPECT_EQ(ACTION_GetArgs(breakOnChange).value(0), c.BreakOnChangeArg) << c.What;
        EXPECT_EQ(ACTION_GetArgs(watchAdd).value(0), c.BreakOnChangeArg) << c.What;
        EXPECT_EQ(ACTION_GetArgs(showDisassembly), QStringList{line10Addr}) << c.What;
    }

    // On an instruction row the menu offers Set Next Instruction instead of Set Next Statement.
    device.HaltAt(AddrOf("util.c", 12), &window);
    editor->ToggleRowExpansion(row11);
    editor->SetCursorPos(QPoint(0, row11 + 1), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(g_MenuEntries.contains(QStringLiteral("actionSrcSetNextPC")))
        << g_MenuEntries.join(' ').toStdString();
    EXPECT_FALSE(g_MenuEntries.contains(QStringLiteral("actionSrcSetNextStmnt")));
}

} // namespace
