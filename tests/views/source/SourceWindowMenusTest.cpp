// The source editor's context menu as the menu hook captures it (the object names of the entries
// it offers) and the arguments its entries carry, for a halted and a running target, a word and
// no word under the cursor, a source row and an instruction row. Rows that the main window
// serves in the real program are stand-ins that record their calls.

#include "commands/actions/ActionRegistry.h"
#include "device/streams/TraceSources.h"
#include "gui/PopupMenu.h"
#include "gui/SideBar.h"

#include "SourceWindowProgramFixture.h"
#include "common/CommandRecorder.h"
#include "common/FakeHaltedDevice.h"
#include "common/ProgramWithCore.h"
#include "common/SysVarOverride.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

QStringList g_SourceMenuEntries;        // GUI thread only
QStringList g_LineNumberTexts;    // the line-number submenu's entries, "*" before the checked one
int g_ChooseLineNumberEntry = -1; // the line-number entry the hook triggers; -1 none
int g_MenuCount = 0;              // menus the hook saw since the capture began
QPoint g_MenuPos;                 // global position of the last menu

// A list as one line, for readable failures.
std::string Joined(const QStringList &list)
{
    return list.join(QLatin1Char(' ')).toStdString();
}

// Captures the entries of the next context menus instead of running them; RAII.
class CMenuCapture
{
public:
    CMenuCapture()
    {
        g_SourceMenuEntries.clear();
        g_MenuCount = 0;
        PopupMenu_SetExecHook([](QMenu *menu, const QPoint &pos) {
            ++g_MenuCount;
            g_MenuPos = pos;
            g_SourceMenuEntries.clear();
            g_LineNumberTexts.clear();
            for (QAction *action : menu->actions()) {
                if (QMenu *submenu = action->menu()) {
                    g_SourceMenuEntries.append(action->objectName());
                    for (QAction *entry : submenu->actions())
                        g_LineNumberTexts.append((entry->isChecked() ? QStringLiteral("*") : QString()) +
                                                 entry->text());
                    // Choose the entry the test asked for while the menu is still open.
                    if (g_ChooseLineNumberEntry >= 0)
                        submenu->actions().value(g_ChooseLineNumberEntry)->trigger();
                } else if (action->isSeparator())
                    g_SourceMenuEntries.append(QStringLiteral("-"));
                else if (const int id = ACTION_GetIdOfQAction(action); id >= 0)
                    g_SourceMenuEntries.append(QLatin1String(ACTION_GetInfo(id).ObjectName));
                else
                    g_SourceMenuEntries.append(action->objectName());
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
    // Expansion entries are the subject of their own test.
    CSysVarOverride noIndicators(PREF_SHOW_EXP_INDICATORS, 0);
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
                                "actionSrcShowPC",
                                "actionSrcShowLine",
                                "actionSrcGotoHeaderFile",
                                "-",
                                "menuSrcLineNumbers",
                                "actionSrcShowCodeProfile",
                                "actionSrcShowInstEncodings"};
    const MENU_CASE cases[] = {
        {"halted, on the word g_util_calls", false, QPoint(6, row10), halted, QStringLiteral("g_util_calls")},
        {"halted, between words",
         false,
         QPoint(2, row10),
         {"actionSrcSetNextStmnt", "actionSrcRunToCursor", "-", "actionShowDisassembly", "-",
          "actionSrcShowPC", "actionSrcShowLine", "actionSrcGotoHeaderFile", "-", "menuSrcLineNumbers",
          "actionSrcShowCodeProfile", "actionSrcShowInstEncodings"},
         QString()},
        {"running, on the word",
         true,
         QPoint(6, row10),
         {"actionSrcBreakOnChange", "-", "actionShowDisassembly", "-", "actionWatchAdd", "-",
          "actionSrcShowLine", "actionSrcGotoHeaderFile", "-", "menuSrcLineNumbers",
          "actionSrcShowCodeProfile", "actionSrcShowInstEncodings"},
         QStringLiteral("g_util_calls")},
    };
    for (const MENU_CASE &c : cases) {
        if (c.Running)
            device.Resume(&window);
        else
            device.HaltAt(AddrOf("util.c", 12), &window);
        editor->SetCursorPos(c.Cursor, true);
        window.OnContextMenuRequested(QPoint(10, 10));
        EXPECT_EQ(Joined(g_SourceMenuEntries), Joined(c.Entries)) << c.What;
        EXPECT_EQ(ACTION_GetArgs(breakOnChange).value(0), c.BreakOnChangeArg) << c.What;
        EXPECT_EQ(ACTION_GetArgs(watchAdd).value(0), c.BreakOnChangeArg) << c.What;
        EXPECT_EQ(ACTION_GetArgs(showDisassembly), QStringList{line10Addr}) << c.What;
    }

    // On an instruction row the menu offers Set Next Instruction instead of Set Next Statement.
    device.HaltAt(AddrOf("util.c", 12), &window);
    editor->ToggleRowExpansion(row11);
    editor->SetCursorPos(QPoint(0, row11 + 1), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(g_SourceMenuEntries.contains(QStringLiteral("actionSrcSetNextPC")))
        << g_SourceMenuEntries.join(' ').toStdString();
    EXPECT_FALSE(g_SourceMenuEntries.contains(QStringLiteral("actionSrcSetNextStmnt")));
}

// The include-file entry names the program's source file under the cursor and opens it; the
// header entry goes from an implementation file to its header and back.
TEST_F(SourceWindowMenusTest, IncludeAndHeaderFileEntries)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CMenuCapture capture;
    const int includeRow = ACTION_FindIdByName(QStringLiteral("Source.OpenIncludeFile"));
    QAction *include = ACTION_GetQAction(includeRow);
    ASSERT_NE(include, nullptr);
    QAction *header = window.findChild<QAction *>(QStringLiteral("actionSrcGotoHeaderFile"));
    ASSERT_NE(header, nullptr);
    const QString utilC = CanonicalPath(kSourceWindowSourceDir + QStringLiteral("/util.c"));
    const QString utilHpp = CanonicalPath(kSourceWindowSourceDir + QStringLiteral("/util.hpp"));
    ASSERT_FALSE(utilHpp.isEmpty());

    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    struct INCLUDE_CASE
    {
        const char *What;
        QPoint Cursor; // column, row of util.c (0-based)
        QString Name;  // the include entry's argument; empty: no entry
    };
    const INCLUDE_CASE cases[] = {
        {"on the quoted header name", QPoint(12, 2), QStringLiteral("util.hpp")},
        {"on a variable's name, no file of the program", QPoint(6, 9), QString()},
        {"on a comment word", QPoint(8, 0), QString()},
    };
    for (const INCLUDE_CASE &c : cases) {
        editor->SetCursorPos(c.Cursor, true);
        window.OnContextMenuRequested(QPoint(10, 10));
        const bool offered = g_SourceMenuEntries.value(0) == QLatin1String("actionSrcOpenIncludeFile");
        EXPECT_EQ(offered, !c.Name.isEmpty()) << c.What << ": " << g_SourceMenuEntries.join(' ').toStdString();
        EXPECT_EQ(ACTION_GetArgs(includeRow).value(0), c.Name) << c.What;
        EXPECT_EQ(include->text(),
                  c.Name.isEmpty() ? QStringLiteral("Open Incl&ude File") : QStringLiteral("Open ") + c.Name)
            << c.What;
        // In util.c the header entry leads to util.hpp.
        EXPECT_TRUE(g_SourceMenuEntries.contains(QStringLiteral("actionSrcGotoHeaderFile"))) << c.What;
        EXPECT_EQ(header->text(), QStringLiteral("Go To &Header File"));
    }

    // Choosing the entry opens the header in front; there the header entry leads back.
    editor->SetCursorPos(QPoint(12, 2), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    include->trigger();
    EXPECT_EQ(CanonicalPath(window.GetActiveFile().Path), utilHpp);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(header->text(), QStringLiteral("Go To &Implementation File"));
    EXPECT_TRUE(g_SourceMenuEntries.contains(QStringLiteral("actionSrcGotoHeaderFile")));
    header->trigger();
    EXPECT_EQ(CanonicalPath(window.GetActiveFile().Path), utilC);

    // A console call with a name the program has no file of reports it and opens nothing.
    editor->SetCursorPos(QPoint(12, 2), true);
    window.UpdateActions();
    ACTION_Exec(includeRow, QStringLiteral("no_such_header.h"));
    EXPECT_FALSE(ACTION_GetError(includeRow).isEmpty());
    EXPECT_EQ(CanonicalPath(window.GetActiveFile().Path), utilC);
}

// The expansion entries follow the cursor line: expand on a collapsed line with code, collapse
// on an expanded one (also from its instruction rows), none on a line without code; the entries
// run the editor's expansion.
TEST_F(SourceWindowMenusTest, ExpansionEntriesFollowTheCursorLine)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CSysVarOverride indicators(PREF_SHOW_EXP_INDICATORS, 1);
    CMenuCapture capture;
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const auto expansionEntries = [] {
        QStringList entries;
        for (const QString &entry : g_SourceMenuEntries)
            if (entry.contains(QLatin1String("Expand")) || entry.contains(QLatin1String("Collapse")))
                entries.append(entry);
        return entries;
    };
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    ASSERT_NE(AddrOf("util.c", 11), ~U64(0)) << "line 11 has code by objdump";

    // Line 5 declares a variable: no code of its own.
    editor->SetCursorPos(QPoint(0, editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 5)).y()), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(Joined(expansionEntries()), Joined(QStringList())) << g_SourceMenuEntries.join(' ').toStdString();

    editor->SetCursorPos(QPoint(0, row11), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(Joined(expansionEntries()),
              Joined((QStringList{"actionSrcExpandLine", "actionSrcExpandAllLines"})));
    window.findChild<QAction *>(QStringLiteral("actionSrcExpandLine"))->trigger();
    ASSERT_TRUE(editor->GetRow(row11).Expanded);
    ASSERT_GT(editor->GetRow(row11).InstRowCount, 0);

    for (const int row : {row11, row11 + 1}) {
        editor->SetCursorPos(QPoint(0, row), true);
        window.OnContextMenuRequested(QPoint(10, 10));
        EXPECT_EQ(Joined(expansionEntries()),
                  Joined((QStringList{"actionSrcCollapseLine", "actionSrcExpandAllLines",
                                      "actionSrcCollapseAllLines"})))
            << "row " << row;
    }
    // The line's key toggles: only the collapse action holds it while the line is expanded.
    EXPECT_TRUE(window.findChild<QAction *>(QStringLiteral("actionSrcExpandLine"))->shortcut().isEmpty());
    EXPECT_FALSE(window.findChild<QAction *>(QStringLiteral("actionSrcCollapseLine"))->shortcut().isEmpty());
    window.findChild<QAction *>(QStringLiteral("actionSrcCollapseLine"))->trigger();
    EXPECT_FALSE(editor->GetRow(row11).Expanded);

    // Without indicators the entries are hidden.
    CSysVarOverride noIndicators(PREF_SHOW_EXP_INDICATORS, 0);
    editor->SetCursorPos(QPoint(0, row11), true);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(Joined(expansionEntries()), Joined(QStringList()));
}

// The line-number submenu checks the current choice (none for a value outside the choices) and
// a chosen entry becomes the preference the editor follows.
TEST_F(SourceWindowMenusTest, LineNumberSubmenu)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CMenuCapture capture;
    CSysVarOverride frequency(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_EVERY_5);
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    window.OnContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(g_SourceMenuEntries.contains(QStringLiteral("menuSrcLineNumbers"))) << Joined(g_SourceMenuEntries);
    EXPECT_EQ(Joined(g_LineNumberTexts),
              Joined((QStringList{"Off", "Current Line", "All Lines", "*Every 5 Lines", "Every 10 Lines"})));

    {
        CSysVarOverride outside(PREF_LINE_NUMBER_FREQ, 7);
        window.OnContextMenuRequested(QPoint(10, 10));
        EXPECT_EQ(Joined(g_LineNumberTexts), Joined((QStringList{"Off", "Current Line", "All Lines",
                                                                 "Every 5 Lines", "Every 10 Lines"})));
    }

    g_ChooseLineNumberEntry = 0; // "Off"
    window.OnContextMenuRequested(QPoint(10, 10));
    g_ChooseLineNumberEntry = -1;
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_LINE_NUMBER_FREQ)), U64(LINE_NUMBERS_OFF));
    EXPECT_FALSE(host.Editor()->ShowLineNumbers);
}

// A context-menu request acts where it was made: a right click on a row opens one menu for that
// row; the menu key opens it below the cursor's row (at the mouse when the cursor is at the very
// start); a request over the side bar opens no editor menu.
TEST_F(SourceWindowMenusTest, ContextMenuRoutingByPosition)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    QWidget *canvas = editor->GetCanvas();
    CCommandRecorder commands({"Show.Disassembly"});
    CMenuCapture capture;
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);
    editor->GetVScrollBar()->setValue(0);
    QApplication::processEvents();
    const int showDisassembly = ACTION_FindIdByName(QStringLiteral("Show.Disassembly"));
    const auto addressText = [](U64 address) {
        return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, u'0');
    };
    // A context-menu event as the platform sends it after a press, to the widget under the mouse.
    const auto request = [&](QWidget *widget, const QPoint &local, QContextMenuEvent::Reason reason) {
        QContextMenuEvent event(reason, local, widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &event);
    };
    const int lineHeight = editor->LineHeight;
    ASSERT_GT(lineHeight, 0);

    for (const int line : {10, 12, 9}) {
        const int row = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, line)).y();
        const QPoint point(editor->GetTextLeft() + 8, row * lineHeight + lineHeight / 2);
        const int before = g_MenuCount;
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, point);
        request(canvas, point, QContextMenuEvent::Mouse);
        EXPECT_EQ(g_MenuCount, before + 1) << "line " << line;
        EXPECT_EQ(editor->Cursor.y(), row) << "line " << line;
        EXPECT_EQ(Joined(ACTION_GetArgs(showDisassembly)), Joined({addressText(AddrOf("util.c", line))}))
            << "line " << line;
        EXPECT_EQ(g_MenuPos, canvas->mapToGlobal(point)) << "line " << line;
    }

    // The menu key: below the cursor's row, inside the editor.
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    editor->SetCursorPos(QPoint(4, row11), true);
    int before = g_MenuCount;
    request(canvas, QPoint(300, 5), QContextMenuEvent::Keyboard);
    ASSERT_EQ(g_MenuCount, before + 1);
    const QPoint inCanvas = canvas->mapFromGlobal(g_MenuPos);
    EXPECT_EQ(editor->GetRowAt(inCanvas.y()), row11 + 1) << "just below the cursor's row";
    EXPECT_EQ(inCanvas.y(), (row11 + 1) * lineHeight);
    EXPECT_EQ(Joined(ACTION_GetArgs(showDisassembly)), Joined({addressText(AddrOf("util.c", 11))}));

    // At the very start of the document the menu key opens the menu at the mouse.
    editor->SetCursorPos(QPoint(0, 0), true);
    request(canvas, QPoint(300, 5), QContextMenuEvent::Keyboard);
    EXPECT_EQ(g_MenuPos, canvas->mapToGlobal(QPoint(300, 5)));

    // Over the side bar the side bar's own menu opens, not the editor's.
    before = g_MenuCount;
    request(window.GetSideBar(), QPoint(2, lineHeight * 2), QContextMenuEvent::Mouse);
    EXPECT_EQ(g_MenuCount, before + 1);
    EXPECT_EQ(Joined(g_SourceMenuEntries), Joined({"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"}));
}

// The execution-counter entries of the editor's and the side bar's menus are offered and enabled
// exactly while the device can trace through the selected source (each source has its capability
// flag; pins and buffer their own, the others one shared flag, which a refused start of the pins
// clears too); the instruction-encoding entry always. The counter entry shows and sets the
// preference the side bar follows; the reset entry asks for the counters to be cleared.
TEST_F(SourceWindowMenusTest, CodeProfileEntriesFollowTheTraceSource)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CSysVarOverride counters(PREF_SHOW_EXEC_COUNTERS_SRC, 0);
    int pseudoRow = -1;
    for (int id = 0; id < ACTION_COUNT && pseudoRow < 0; ++id)
        if (const char *name = ACTION_GetInfo(id).ObjectName;
            name && qstrcmp(name, "actionAsmShowPseudoInsts") == 0)
            pseudoRow = id;
    ASSERT_GE(pseudoRow, 0);
    // The disassembly window's entry, linked by that window in the real program.
    CCommandRecorder disassembly({}, {pseudoRow});
    CMenuCapture capture;
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const int showRow =
        ACTION_GetIdOfQAction(window.findChild<QAction *>(QStringLiteral("actionSrcShowCodeProfile")));
    const int resetRow =
        ACTION_GetIdOfQAction(window.findChild<QAction *>(QStringLiteral("actionSrcResetCodeProfile")));
    ASSERT_GE(showRow, 0);
    ASSERT_GE(resetRow, 0);
    const int lineHeight = editor->LineHeight;
    ASSERT_GT(lineHeight, 0);
    // The side bar's row of line 11, which has code.
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    const QPoint sideBarPoint(2, (row11 - editor->GetRowAt(0)) * lineHeight + lineHeight / 2);
    const auto requestSideBarMenu = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, sideBarPoint,
                                window.GetSideBar()->mapToGlobal(sideBarPoint));
        QApplication::sendEvent(window.GetSideBar(), &event);
    };
    const auto editorTail = [] {
        const qsizetype at = g_SourceMenuEntries.indexOf(QStringLiteral("menuSrcLineNumbers"));
        return at < 0 ? QStringList() : g_SourceMenuEntries.mid(at + 1);
    };

    struct PROFILE_CASE
    {
        const char *What;
        bool Device;
        U64 Source;       // VAR_TRACE_SOURCE
        bool PinsRefused; // a start through the trace pins failed on this device
        bool Profile;
    };
    const PROFILE_CASE cases[] = {
        {"no device", false, TRACE_SOURCE_PINS, false, false},
        {"trace pins", true, TRACE_SOURCE_PINS, false, true},
        {"no source selected", true, TRACE_SOURCE_NONE, false, true},
        {"trace pins after a refused start", true, TRACE_SOURCE_PINS, true, false},
        {"trace buffer after a refused pins start", true, TRACE_SOURCE_BUFFER, true, true},
        {"SWO after a refused pins start", true, TRACE_SOURCE_SWO, true, false},
    };
    for (const PROFILE_CASE &c : cases) {
        std::optional<CFakeHaltedDevice> device;
        if (c.Device)
            device.emplace();
        if (c.PinsRefused) {
            CSysVarOverride pins(VAR_TRACE_SOURCE, TRACE_SOURCE_PINS);
            device->Device().OnStartSimpleInstTraceFailed();
        }
        CSysVarOverride source(VAR_TRACE_SOURCE, c.Source);
        editor->SetCursorPos(QPoint(0, row11), true);
        window.OnContextMenuRequested(QPoint(10, 10));
        const QStringList display = {"actionSrcShowInstEncodings", "actionAsmShowPseudoInsts"};
        EXPECT_EQ(Joined(editorTail()),
                  Joined(c.Profile ? QStringList{"actionSrcShowCodeProfile"} + display : display))
            << c.What;
        EXPECT_EQ(ACTION_IsEnabled(showRow), c.Profile) << c.What;
        EXPECT_EQ(ACTION_IsEnabled(resetRow), c.Profile) << c.What;

        // Without code profile and without linked breakpoint commands the side bar has nothing
        // to offer and opens no menu.
        editor->SetCursorPos(QPoint(0, 0), true);
        const int before = g_MenuCount;
        requestSideBarMenu();
        EXPECT_EQ(g_MenuCount, before + (c.Profile ? 1 : 0)) << c.What;
        if (c.Profile) {
            EXPECT_EQ(Joined(g_SourceMenuEntries),
                      Joined({"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"}))
                << c.What;
            EXPECT_EQ(editor->Cursor.y(), row11)
                << c.What << ": the clicked row of code became the cursor row";
        }
    }

    // The counter entry mirrors the preference and sets it; the side bar follows.
    CFakeHaltedDevice device;
    CSysVarOverride pins(VAR_TRACE_SOURCE, TRACE_SOURCE_PINS);
    QAction *show = ACTION_GetQAction(showRow);
    {
        CSysVarOverride on(PREF_SHOW_EXEC_COUNTERS_SRC, 1);
        window.UpdateActions();
        EXPECT_TRUE(show->isChecked());
    }
    window.UpdateActions();
    EXPECT_FALSE(show->isChecked());
    show->trigger();
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_EXEC_COUNTERS_SRC)), 1u);
    EXPECT_TRUE(window.GetSideBar()->GetShowCounters());
    show->trigger();
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_EXEC_COUNTERS_SRC)), 0u);
    EXPECT_FALSE(window.GetSideBar()->GetShowCounters());

    // The instruction-encoding entry mirrors and sets its preference the same way.
    CSysVarOverride encodings(PREF_SHOW_ENCODINGS_SRC, 1);
    QAction *encodingsEntry = window.findChild<QAction *>(QStringLiteral("actionSrcShowInstEncodings"));
    ASSERT_NE(encodingsEntry, nullptr);
    window.UpdateActions();
    EXPECT_TRUE(encodingsEntry->isChecked());
    encodingsEntry->trigger();
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_SRC)), 0u);

    // Reset, from the menu entry and from the console, asks once each.
    QSignalSpy resets(&window, &CSourceWindow::ResetExecCounters);
    ACTION_GetQAction(resetRow)->trigger();
    ACTION_Exec(resetRow);
    EXPECT_EQ(resets.count(), 2);
}

// The symbol corpus at -O0 in the window: globals of every shape, for the commands that depend
// on what the word under the cursor designates.
class SourceWindowSymbolMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf"),
                                 CProgramWithCore::ARM_CORTEX_M3),
                  CProgramWithCore::OPENED);
        m_FileNo = ELF_GetSrcFileNumber(QStringLiteral(TELVO_SOURCE_DIR "/targets/symbols/symbols.c"));
        ASSERT_NE(m_FileNo, 0);
        ASSERT_NE(m_FileNo, -1);
    }

    // The editor's cursor inside `word` on the first line of the shown file that holds `lineText`.
    static void PlaceCursor(CSourceWindow &window, const char *lineText, const char *word)
    {
        CSourceEditor *editor = window.GetTextEditor();
        const I32 fileNo = I32(window.GetActiveFileNo());
        const QStringList lines = window.GetActiveFile().Text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QLatin1String(lineText)))
                continue;
            const int column = int(lines[i].indexOf(QLatin1String(word)));
            ASSERT_GE(column, 0) << word;
            const int row = editor->FindRowOfSrcLoc(CSrcLoc(fileNo, i + 1)).y();
            ASSERT_GE(row, 0) << lineText;
            editor->SetCursorPos(QPoint(column + 1, row), true);
            return;
        }
        FAIL() << "the shown file has no line with " << lineText;
    }

    CProgramWithCore m_Program;
    I32 m_FileNo = 0;
};

// The pointer-value commands (source, disassembly, data) are offered for a pointer global of any
// pointee (structure, pointer, character, function) and for no other word: not an integer, an
// array, a structure or a function, nor a parameter name that reads only as a hexadecimal number
// at global scope. They carry the word, and the rest of the symbol commands stay offered.
TEST_F(SourceWindowSymbolMenusTest, PointerValueEntriesFollowTheWordsType)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CCommandRecorder commands({"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData", "Show.Data"});
    CMenuCapture capture;
    window.Open(ELF_GetSrcFilePath(U32(m_FileNo)), DOC_OPEN_FRONT);
    const QStringList pointerEntries = {"actionShowPointerValueSrc", "actionShowPointerValueDasm",
                                        "actionShowPointerValueData"};
    const char *const commandNames[] = {"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData"};

    struct POINTER_CASE
    {
        const char *LineText;
        const char *Word;
        bool Pointer;
    };
    const POINTER_CASE cases[] = {
        {"struct record *g_rec_ptr", "g_rec_ptr", true},
        {"struct record **g_rec_pp", "g_rec_pp", true},
        {"const char *g_msg", "g_msg", true},
        {"int (*g_op)(int, int)", "g_op", true},
        {"int add = 7;", "add", false},
        {"uint64_t g_big_counter", "g_big_counter", false},
        {"char g_text[16]", "g_text", false},
        {"struct record g_rec =", "g_rec", false},
        {"void tick(void)", "tick", false},
        {"static int add_op(int a, int b)", "a,", false},
    };
    for (const POINTER_CASE &c : cases) {
        PlaceCursor(window, c.LineText, c.Word);
        window.OnContextMenuRequested(QPoint(10, 10));
        QStringList offered;
        for (const QString &entry : g_SourceMenuEntries)
            if (pointerEntries.contains(entry))
                offered.append(entry);
        EXPECT_EQ(Joined(offered), Joined(c.Pointer ? pointerEntries : QStringList())) << c.Word;
        EXPECT_TRUE(g_SourceMenuEntries.contains(QStringLiteral("actionShowData"))) << c.Word;
        const QString word = QString::fromLatin1(c.Word).remove(QLatin1Char(','));
        for (const char *name : commandNames) {
            const int id = ACTION_FindIdByName(QLatin1String(name));
            EXPECT_EQ(ACTION_IsEnabled(id), true) << name << " " << c.Word;
            EXPECT_EQ(Joined(ACTION_GetArgs(id)), Joined({word})) << name << " " << c.Word;
        }
    }

    // Choosing an entry runs its command on the pointer's name.
    PlaceCursor(window, "struct record *g_rec_ptr", "g_rec_ptr");
    window.UpdateActions();
    commands.Calls.clear();
    for (const char *name : commandNames)
        ACTION_GetQAction(ACTION_FindIdByName(QLatin1String(name)))->trigger();
    EXPECT_EQ(Joined(commands.Calls),
              Joined({"Show.ValueSource(g_rec_ptr)", "Show.ValueDisassembly(g_rec_ptr)",
                      "Show.ValueData(g_rec_ptr)"}));

    // Between words nothing is designated: the entries go and their arguments are cleared.
    PlaceCursor(window, "struct record *g_rec_ptr", " = ");
    window.OnContextMenuRequested(QPoint(10, 10));
    for (const QString &entry : pointerEntries)
        EXPECT_FALSE(g_SourceMenuEntries.contains(entry)) << entry.toStdString();
    EXPECT_TRUE(ACTION_GetArgs(ACTION_FindIdByName(QStringLiteral("Show.ValueSource"))).isEmpty());
}

// A static name defined in two files reaches the symbol commands qualified with the file whose
// object the cursor is in; a name only one global bears goes unchanged.
TEST_F(SourceWindowSymbolMenusTest, SymbolCommandsQualifyASharedStaticName)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CCommandRecorder commands({"Show.Data"});
    const int showData = ACTION_FindIdByName(QStringLiteral("Show.Data"));
    const QString utilPath = QStringLiteral(TELVO_SOURCE_DIR "/targets/symbols/util.c");
    ASSERT_NE(ELF_GetSrcFileNumber(utilPath), -1);

    struct QUALIFY_CASE
    {
        QString File;
        const char *LineText;
        const char *Word;
        const char *Argument;
    };
    const QUALIFY_CASE cases[] = {
        {ELF_GetSrcFilePath(U32(m_FileNo)), "static int s_shared = 1;", "s_shared", "symbols.c::s_shared"},
        {ELF_GetSrcFilePath(U32(m_FileNo)), "+ s_shared +", "s_shared", "symbols.c::s_shared"},
        {ELF_GetSrcFilePath(U32(m_FileNo)), "struct record *g_rec_ptr", "g_rec_ptr", "g_rec_ptr"},
        {utilPath, "static int s_shared = 2;", "s_shared", "util.c::s_shared"},
        {utilPath, "return s_shared;", "s_shared", "util.c::s_shared"},
    };
    for (const QUALIFY_CASE &c : cases) {
        window.Open(c.File, DOC_OPEN_FRONT);
        PlaceCursor(window, c.LineText, c.Word);
        window.UpdateActions();
        EXPECT_EQ(Joined(ACTION_GetArgs(showData)), Joined({c.Argument})) << c.LineText;
    }
}

} // namespace
