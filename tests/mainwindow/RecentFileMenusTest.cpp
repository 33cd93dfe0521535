// The recent-project and recent-program lists and their File submenus, and the Window menu
// that lists every debug window.

#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "mainwindow/DebugWindowsFixture.h"
#include "mainwindow/RecentFileLists.h"

#include "commands/console/ConsoleWindow.h"
#include "gui/DockWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Empty files of the given names in a temporary folder.
class CScratchFiles
{
public:
    QString Make(const QString &name)
    {
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    QTemporaryDir m_Dir;
};

QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *entry : menu->actions())
        texts.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return texts;
}

struct ADD_CASE
{
    const char *Name;
    QStringList Before;
    const char *OldPath;
    const char *NewPath;
    int Limit;
    QStringList After;
};

TEST(RecentFileLists, AddingAndRenamingFollowTheListRules)
{
    const QStringList four = {"/p/d.vorproj", "/p/c.vorproj", "/p/b.vorproj", "/p/a.vorproj"};
    const ADD_CASE cases[] = {
        {"a fifth project drops the oldest",
         four,
         "",
         "/p/e.vorproj",
         RECENT_PROJECTS_LIMIT,
         {"/p/e.vorproj", "/p/d.vorproj", "/p/c.vorproj", "/p/b.vorproj"}},
        {"a listed project moves to the top, nothing dropped",
         four,
         "",
         "/p/b.vorproj",
         RECENT_PROJECTS_LIMIT,
         {"/p/b.vorproj", "/p/d.vorproj", "/p/c.vorproj", "/p/a.vorproj"}},
        {"a rename replaces the entry and tops the list",
         four,
         "/p/b.vorproj",
         "/q/x.vorproj",
         RECENT_PROJECTS_LIMIT,
         {"/q/x.vorproj", "/p/d.vorproj", "/p/c.vorproj", "/p/a.vorproj"}},
        {"a rename leaves a longer path that contains the old one",
         {"/srv/p/b.vorproj", "/p/b.vorproj"},
         "/p/b.vorproj",
         "/q/x.vorproj",
         RECENT_PROJECTS_LIMIT,
         {"/q/x.vorproj", "/srv/p/b.vorproj"}},
        {"a rename of an unlisted path adds the new one",
         {"/p/a.vorproj"},
         "/p/z.vorproj",
         "/q/x.vorproj",
         RECENT_PROJECTS_LIMIT,
         {"/q/x.vorproj", "/p/a.vorproj"}},
        {"an empty path changes nothing", four, "", "", RECENT_PROJECTS_LIMIT, four},
    };
    for (const ADD_CASE &c : cases) {
        EXPECT_EQ(RecentFiles_Add(c.Before, QLatin1String(c.OldPath), QLatin1String(c.NewPath), c.Limit),
                  c.After)
            << c.Name;
    }
}

using RecentFileMenusTest = MainWindowFixture;

TEST_F(RecentFileMenusTest, AFifthProjectDropsTheOldestAndTheMenuFollows)
{
    CScratchFiles files;
    QStringList made;
    for (const char *name : {"a.vorproj", "b.vorproj", "c.vorproj", "d.vorproj", "e.vorproj"})
        made.append(files.Make(QLatin1String(name)));
    EXPECT_FALSE(Form().menuFileRecentProjects->isEnabled()); // empty list
    for (const QString &path : made)
        m_Window->AddRecentProject(path);
    const QStringList expected = {made[4], made[3], made[2], made[1]};
    EXPECT_EQ(m_Window->GetRecentProjectEntries(), expected);
    EXPECT_EQ(MenuTexts(Form().menuFileRecentProjects), expected);
    EXPECT_TRUE(Form().menuFileRecentProjects->isEnabled());
    // Kept for the next run.
    EXPECT_EQ(CRegistry({QStringLiteral("AppData"), QStringLiteral("MainWindow")})
                  .GetValue(QStringLiteral("RecentProjects"))
                  .toStringList(),
              expected);

    // A file that was deleted is gone the next time the list is set; a project is only a
    // file with the project extension.
    ASSERT_TRUE(QFile::remove(made[3]));
    const QString notProject = files.Make(QStringLiteral("notes.txt"));
    m_Window->SetRecentProjects(QStringList{notProject} + expected);
    EXPECT_EQ(m_Window->GetRecentProjectEntries(), (QStringList{made[4], made[2], made[1]}));
}

TEST_F(RecentFileMenusTest, TheProgramListStopsAtTenAndKeepsProgramFilesOnly)
{
    CScratchFiles files;
    QStringList made;
    for (int i = 0; i < 12; ++i)
        made.append(files.Make(QStringLiteral("p%1.elf").arg(i)));
    for (const QString &path : made)
        m_Window->AddRecentProgram(path);
    const QStringList &list = m_Window->GetRecentProgramEntries();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), made[11]);
    EXPECT_EQ(list.last(), made[2]);
    EXPECT_EQ(MenuTexts(Form().menuFileRecentPrograms), list);
    // A file of no program kind is not kept.
    m_Window->AddRecentProgram(files.Make(QStringLiteral("readme.txt")));
    EXPECT_EQ(m_Window->GetRecentProgramEntries().first(), made[11]);
}

TEST_F(RecentFileMenusTest, TheSavedListsComeBackWithTheNextWindow)
{
    CScratchFiles files;
    const QString project = files.Make(QStringLiteral("board.vorproj"));
    const QString program = files.Make(QStringLiteral("app.hex"));
    m_Window->AddRecentProject(project);
    m_Window->AddRecentProgram(program);
    m_Window.reset();
    m_Window = std::make_unique<CMainWindow>();
    EXPECT_EQ(m_Window->GetRecentProjectEntries(), QStringList{project});
    EXPECT_EQ(m_Window->GetRecentProgramEntries(), QStringList{program});
    EXPECT_TRUE(Form().menuFileRecentPrograms->isEnabled());
}

TEST_F(RecentFileMenusTest, RecentEntriesRunFileOpenWithTheirPath)
{
    // The opens themselves may ask (the scratch folder is not trusted): every question is declined.
    CModalAnswers answers;
    CScratchFiles files;
    const QString project = files.Make(QStringLiteral("board.vorproj"));
    const QString programs[] = {files.Make(QStringLiteral("one.elf")), files.Make(QStringLiteral("two.elf"))};
    m_Window->AddRecentProject(project);
    for (const QString &program : programs)
        m_Window->AddRecentProgram(program);
    // What File.Open was asked to open, each time it ran.
    QStringList opened;
    QAction *fileOpen = ACTION_GetQAction(ACTION_ID_FILE_OPEN);
    ASSERT_NE(fileOpen, nullptr);
    QObject::connect(fileOpen, &QAction::triggered, m_Window.get(),
                     [&opened] { opened.append(ACTION_GetArgs(ACTION_ID_FILE_OPEN).value(0)); });

    Form().menuFileRecentProjects->actions().first()->trigger();
    Form().menuFileRecentPrograms->actions().last()->trigger();
    const int fileOpenRecent = ACTION_FindIdByName(QStringLiteral("File.OpenRecent"));
    ACTION_Exec(fileOpenRecent, QStringLiteral("0"));
    // A position past the end does nothing.
    ACTION_Exec(fileOpenRecent, QStringLiteral("7"));
    EXPECT_EQ(opened, (QStringList{project, programs[0], programs[1]}));
}

using WindowMenuTest = DebugWindowsFixture;

TEST_F(WindowMenuTest, TheWindowMenuListsEveryWindowSortedWithTheirMnemonics)
{
    ShowAndWaitForInit();
    // Shown at the first start: Registers, Memory, Console, Functions. Add the call stack.
    CWindow *callStack = m_Window->GetDebugWindow(DEBUG_WINDOW_CALL_STACK);
    ASSERT_NE(callStack, nullptr);
    DockOf(callStack)->show();
    QTest::qWait(50);
    QMenu *menu = Form().menuWindow;
    m_Window->UpdateWindowMenu();
    QStringList texts = MenuTexts(menu);
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"Close &Window", "Close &All Windows", "&Undock", "-"}));
    // The windows, by display name, each with the mnemonic of its View-menu entry.
    QMap<QString, CWindow *> listed;
    m_Window->GetMenuWindows(listed);
    QStringList windowTexts;
    for (int i = 4; i < texts.size() && texts[i] != QLatin1String("-"); ++i)
        windowTexts.append(texts[i]);
    ASSERT_TRUE(listed.contains(QStringLiteral("Call Stack")));
    EXPECT_EQ(windowTexts.size(), listed.size());
    // Of the windows ever shown "Call Stack" sorts first; the breakpoint window was never opened.
    EXPECT_EQ(windowTexts.first(), QStringLiteral("Call Stac&k"));
    EXPECT_FALSE(windowTexts.contains(QStringLiteral("&Break && Tracepoints")));
    EXPECT_TRUE(windowTexts.contains(QStringLiteral("&Console"))) << windowTexts.join(u'|').toStdString();
    EXPECT_TRUE(windowTexts.contains(QStringLiteral("&Functions"))) << windowTexts.join(u'|').toStdString();
    QStringList plain = windowTexts;
    for (QString &text : plain)
        text.remove(QLatin1Char('&'));
    QStringList sorted = plain;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(plain, sorted);
    // The document group stays empty while no documents are open.
    EXPECT_EQ(texts.mid(texts.size() - 4),
              (QStringList{"&Close Document", "Close &All Documents", "Close &All Unedited Documents", "-"}));

    // The entry of the window with the focus is the one checked, and no other.
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    m_Window->activateWindow();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    console->GetInputField()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([console] { return console->GetInputField()->hasFocus(); },
                                telvo_test::ScaledMs(60000)));
    m_Window->UpdateWindowMenu();
    QStringList checked;
    for (QAction *item : menu->actions())
        if (item->isCheckable() && item->isChecked())
            checked.append(item->text());
    EXPECT_EQ(checked, QStringList{QStringLiteral("&Console")});

    // A closed window stays listed, so that the menu can bring it back.
    DockOf(callStack)->hide();
    QTest::qWait(50);
    m_Window->UpdateWindowMenu();
    EXPECT_TRUE(MenuTexts(menu).contains(QStringLiteral("Call Stac&k")));
}

TEST_F(WindowMenuTest, WindowEntriesDoubleAmpersandsAndMarkTheMnemonicOnce)
{
    QMenu menu;
    EXPECT_EQ(CMainWindow::CreateWindowMenuAction(&menu, QStringLiteral("Break & Tracepoints"),
                                                  QLatin1Char('B'), false)
                  ->text(),
              QStringLiteral("&Break && Tracepoints"));
    EXPECT_EQ(CMainWindow::CreateWindowMenuAction(&menu, QStringLiteral("Memory 2"), QChar(), true)->text(),
              QStringLiteral("Memory 2"));
    EXPECT_TRUE(menu.actions().last()->isChecked());
    // The View menu's entries give the mnemonics; a name no entry has gets none.
    EXPECT_EQ(m_Window->GetWindowMnemonic(QStringLiteral("Call Stack")), QLatin1Char('k'));
    EXPECT_TRUE(m_Window->GetWindowMnemonic(QStringLiteral("Memory 2")).isNull());
}

TEST_F(WindowMenuTest, TheViewMenuHasLabelledSectionsAndWindowSubmenus)
{
    ShowAndWaitForInit();
    EXPECT_EQ(CMainWindow::GetViewSectionName(0), QStringLiteral("General"));
    EXPECT_EQ(CMainWindow::GetViewSectionName(3), QStringLiteral("Information"));
    EXPECT_TRUE(CMainWindow::GetViewSectionName(4).isEmpty());
    // One plain separator stays: the one before the Toolbars submenu.
    int plainSeparators = 0;
    for (const QAction *entry : Form().menuView->actions())
        plainSeparators += entry->isSeparator() ? 1 : 0;
    EXPECT_EQ(plainSeparators, 1);
    // The memory submenu: its new-window entry, a separator, one entry per open memory window.
    EXPECT_EQ(m_Window->UpdateMenuViewMemory(), int(m_Window->GetMemoryWindows().size()));
    QStringList expected = {Form().actionWindowNewMemoryWindow->text(), "-"};
    for (CWindow *window : m_Window->GetMemoryWindows()) {
        if (window->IsOpen())
            expected.append(window->GetDisplayName());
    }
    EXPECT_EQ(MenuTexts(Form().actionWindowShowMemory->menu()), expected);
    EXPECT_GT(expected.size(), 2); // the first memory window is shown at the first start
}

} // namespace
