/*
 * Checks the main window that the fixture builds against a golden text file, then checks how its
 * actions are linked, where their shortcuts act and how it is laid out at the start. For the
 * golden comparison, window and file are both turned into a map from a heading line to its entry
 * lines. The window's map is adjusted twice before it is compared: text and states that change at
 * run time are replaced by those of a freshly set-up form, and shortcuts are cut where the golden
 * file gives none.
 */
#include "mainwindow/MainWindowFixture.h"

#include "common/WindowWaits.h"
#include "gui/DockWindow.h"
#include "gui/ToolBar.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWidgetAction>

namespace {

// The form as sections of lines: "menu <name> <title>", "toolbar ...", "dock ..." with their
// entries, and one "action" section per action.
using SECTIONS = QMap<QString, QStringList>;

// The text is not escaped. The patterns below read a quoted part up to the next quote mark, so a
// quote inside a text would end it early.
QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The order of the tests matters: a separator, a submenu and an embedded widget are all QAction
// objects too, and only what is left over is written by its plain object name. A widget action
// must already have its default widget.
QString EntryName(QAction *entry)
{
    if (entry->isSeparator())
        return QStringLiteral("-");
    if (entry->menu())
        return QStringLiteral("menu ") + entry->menu()->objectName();
    if (auto *widgetAction = qobject_cast<QWidgetAction *>(entry))
        return QStringLiteral("panel ") + widgetAction->defaultWidget()->objectName();
    return entry->objectName();
}

// The default case takes in Qt::WindowShortcut, the context a QAction has unless told otherwise,
// and also Qt::WidgetShortcut.
QString ContextName(Qt::ShortcutContext context)
{
    switch (context) {
    case Qt::WidgetWithChildrenShortcut:
        return QStringLiteral("widgetwithchildren");
    case Qt::ApplicationShortcut:
        return QStringLiteral("application");
    default:
        return QStringLiteral("window");
    }
}

// The top area and a dock that is in no area both come out as "other".
QString AreaName(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return QStringLiteral("left");
    case Qt::RightDockWidgetArea:
        return QStringLiteral("right");
    case Qt::BottomDockWidgetArea:
        return QStringLiteral("bottom");
    default:
        return QStringLiteral("other");
    }
}

// The order and spelling of the fields must stay as they are in the golden file, and the pattern
// in TakeFormsOwnStates relies on them. The flags are cast to int so that they print as the single
// digits 0 or 1. PortableText keeps the key names independent of platform and language.
QString ActionLine(const QAction *action)
{
    return QStringLiteral("action %1 %2 shortcut=%3 enabled=%4 visible=%5 checkable=%6 menuicon=%7 "
                          "context=%8 norole=%9")
        .arg(action->objectName(), Quoted(action->text()),
             Quoted(action->shortcut().toString(QKeySequence::PortableText)))
        .arg(int(action->isEnabled()))
        .arg(int(action->isVisible()))
        .arg(int(action->isCheckable()))
        .arg(int(action->isIconVisibleInMenu()))
        .arg(ContextName(action->shortcutContext()))
        .arg(int(action->menuRole() == QAction::NoRole));
}

// Headings carry names, titles and areas, so a changed title shows up as one missing and one extra
// key. QMap sorts the keys, so the order in which sections are inserted has no effect; the order
// inside an entry list does.
SECTIONS DumpForm(CMainWindow &window)
{
    SECTIONS sections;
    QStringList menuBarEntries;
    QList<QMenu *> menus;
    // Each entry of the menu bar must open a menu, because its menu is used without a null test.
    for (QAction *entry : window.menuBar()->actions()) {
        menuBarEntries.append(entry->menu()->objectName());
        menus.append(entry->menu());
    }
    // The order of the menus is part of the key itself, since this section has no entries.
    sections.insert(QStringLiteral("menubar ") + menuBarEntries.join(QLatin1Char(' ')), {});
    // Adds the menus that are not directly in the menu bar, such as submenus. Those without
    // entries are left out here, while an empty menu in the bar would still be listed.
    for (QMenu *menu : window.findChildren<QMenu *>()) {
        if (!menus.contains(menu) && !menu->actions().isEmpty())
            menus.append(menu);
    }
    for (QMenu *menu : menus) {
        QStringList entries;
        for (QAction *entry : menu->actions())
            entries.append(EntryName(entry));
        sections.insert(QStringLiteral("menu %1 %2").arg(menu->objectName(), Quoted(menu->title())), entries);
    }
    for (CToolBar *toolBar : window.GetToolBars()) {
        QStringList entries;
        for (QAction *entry : toolBar->actions())
            entries.append(EntryName(entry));
        const QString area = window.toolBarArea(toolBar) == Qt::TopToolBarArea ? QStringLiteral("top")
                                                                               : QStringLiteral("other");
        sections.insert(QStringLiteral("toolbar %1 %2 area=%3")
                            .arg(toolBar->objectName(), Quoted(toolBar->windowTitle()), area),
                        entries);
    }
    // A dock has no entry lines, so its title, content and area are compared through the key
    // alone. Its content widget must be set by now.
    for (CDockWindow *dock : window.findChildren<CDockWindow *>()) {
        sections.insert(QStringLiteral("dock %1 %2 contents=%3 area=%4")
                            .arg(dock->objectName(), Quoted(dock->windowTitle()),
                                 dock->widget()->objectName(), AreaName(window.dockWidgetArea(dock))),
                        {});
    }
    // The search is recursive, so it also finds the menus' own actions. The prefix test drops
    // those without a name.
    for (QAction *action : window.findChildren<QAction *>()) {
        // The debug-window base's own actions are not the form's.
        if (!action->objectName().startsWith(QLatin1String("action")) ||
            window.GetFormAction(action->objectName()))
            continue;
        sections.insert(QStringLiteral("action ") + action->objectName(), {ActionLine(action)});
    }
    return sections;
}

// The action-state refresh that ends the main window's construction rewrites the commands'
// states and the Save and full-screen texts (their own tests check them); the form's texts and
// states are those it gives a plain window.
void TakeFormsOwnStates(SECTIONS &dump)
{
    // A second form is set up on a bare QMainWindow, which never goes through the main window's
    // refresh. The window owns what the form creates, so it has to live until the last text is
    // read.
    QMainWindow plain;
    MainWindowForm form;
    form.SetupUi(&plain);
    QHash<QString, const QAction *> own;
    for (const QAction *action : form.GetActions())
        own.insert(action->objectName(), action);
    // These two commands are the menus' own actions, so they are entered by hand under the names
    // that their sections have in the dump.
    own.insert(QStringLiteral("actionDebugStart"), form.menuConnect->menuAction());
    own.insert(QStringLiteral("actionDebugReset"), form.menuReset->menuAction());
    // Three parts are captured and the values between them dropped. In: action actionX "Old"
    // shortcut="F2" enabled=0 visible=1, the dropped values are "Old", 0 and 1; the shortcut lies
    // within the second part and is kept.
    static const QRegularExpression states(
        QStringLiteral("^(action \\S+ )\"[^\"]*\"(.* enabled=)\\d( visible=)\\d"));
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        // Indexing adds an empty section if the dump lacks the action. The comparison still fails
        // then, either on the extra key or on the missing line.
        QStringList &lines = dump[QStringLiteral("action ") + it.key()];
        const QRegularExpressionMatch match =
            lines.isEmpty() ? QRegularExpressionMatch() : states.match(lines[0]);
        if (!match.hasMatch())
            continue;
        // Everything after the visible digit is copied from the running window, so checkable,
        // menuicon, context and norole are still compared as they are there.
        lines[0] = match.captured(1) + Quoted(it.value()->text()) + match.captured(2) +
                   QString::number(int(it.value()->isEnabled())) + match.captured(3) +
                   QString::number(int(it.value()->isVisible())) + lines[0].mid(match.capturedEnd(0));
    }
}

// The golden file in the same sections. Its shortcuts are written as the key texts of the
// reference; they are compared as key sequences. Where it gives no shortcut, none is compared.
SECTIONS ReadGolden(QSet<QString> &withoutShortcut)
{
    SECTIONS sections;
    QFile file(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/main_form.txt"));
    // An ASSERT cannot be used in a function that returns a value. If the file does not open,
    // nothing is read, and the empty result fails the comparison of the keys.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QString header;
    static const QRegularExpression shortcutItem(QStringLiteral(" shortcut=\"([^\"]*)\""));
    for (const QString &rawLine : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (rawLine.isEmpty())
            continue;
        // Indented lines belong to the last heading that was not an action, without their two
        // leading spaces.
        if (rawLine.startsWith(QLatin1String("  "))) {
            sections[header].append(rawLine.mid(2));
            continue;
        }
        // These headings are taken over unchanged, so they must match those built in DumpForm
        // character for character.
        if (!rawLine.startsWith(QLatin1String("action "))) {
            header = rawLine;
            sections.insert(header, {});
            continue;
        }
        const QString name = rawLine.section(QLatin1Char(' '), 1, 1);
        QString line = rawLine;
        const QRegularExpressionMatch match = shortcutItem.match(line);
        if (match.hasMatch()) {
            // Reading and writing the keys again gives the same spelling that ActionLine uses;
            // "ctrl+o", for example, becomes "Ctrl+O".
            const QString keys =
                QKeySequence::fromString(match.captured(1)).toString(QKeySequence::PortableText);
            line.replace(match.capturedStart(), match.capturedLength(),
                         QStringLiteral(" shortcut=") + Quoted(keys));
        } else {
            // The line has no shortcut part at all, so the caller must cut that part from the
            // dumped line before the two can be equal.
            withoutShortcut.insert(name);
        }
        sections.insert(QStringLiteral("action ") + name, {line});
    }
    return sections;
}

using MainWindowFormTest = MainWindowFixture;

TEST_F(MainWindowFormTest, MenusToolBarsDocksAndActionsEqualTheGoldenList)
{
    QSet<QString> withoutShortcut;
    const SECTIONS golden = ReadGolden(withoutShortcut);
    SECTIONS dump = DumpForm(*m_Window);
    TakeFormsOwnStates(dump);
    for (const QString &name : withoutShortcut) {
        QStringList &lines = dump[QStringLiteral("action ") + name];
        if (!lines.isEmpty())
            lines[0].remove(QRegularExpression(QStringLiteral(" shortcut=\"[^\"]*\"")));
    }
    // The keys are compared first, as one text, so that a missing or extra section is seen by its
    // name and not only as a difference in content.
    EXPECT_EQ(golden.keys().join(u'\n').toStdString(), dump.keys().join(u'\n').toStdString());
    for (auto it = golden.cbegin(); it != golden.cend(); ++it) {
        EXPECT_EQ(it.value().join(u'\n').toStdString(), dump.value(it.key()).join(u'\n').toStdString())
            << it.key().toStdString();
    }
    // Counts the form's own lists, which the dump does not use: it searches the window's children
    // instead.
    EXPECT_EQ(Form().GetActions().size(), 259);
    EXPECT_EQ(Form().GetDocks().size(), 19);
}

TEST_F(MainWindowFormTest, LinkingGivesShortcutsAndTipsFromTheActionRows)
{
    EXPECT_TRUE(ACTION_GetUnlinkedNames().isEmpty()) << ACTION_GetUnlinkedNames().join(u' ').toStdString();
    // The tip is the text followed by the shortcut in parentheses, which is why the absence of a
    // parenthesis further down proves that no shortcut was added.
    EXPECT_EQ(Form().actionFileOpen->toolTip(), QStringLiteral("Open document (Ctrl+O)"));
    EXPECT_EQ(ACTION_GetIdOfQAction(Form().actionFileOpen), ACTION_ID_FILE_OPEN);
    EXPECT_EQ(ACTION_GetQAction(ACTION_ID_DEBUG_START), Form().menuConnect->menuAction());
    EXPECT_EQ(ACTION_GetQAction(ACTION_ID_DEBUG_HALT), Form().actionDebugHalt);
    // A row without shortcut: none on the action, and the tool tip is the row's text alone.
    EXPECT_TRUE(Form().actionEditRefreshRate->shortcut().isEmpty());
    EXPECT_FALSE(Form().actionEditRefreshRate->toolTip().contains(QLatin1Char('(')));
    // The command-available mark follows the created state.
    EXPECT_FALSE(ACTION_IsEnabled(ACTION_ID_DEBUG_HALT));
    EXPECT_TRUE(ACTION_IsEnabled(ACTION_ID_FILE_OPEN));
    // The actions without a row carry neither shortcut nor tips.
    for (QAction *action :
         {Form().actionFileOpenProjectFolder, Form().actionFileOpenProgramFolder,
          Form().actionFileOpenSrcFolder, Form().actionFileOpenTelvoFolder, Form().actionExportCodeProfileDlg,
          Form().actionExportDasmDlg, Form().actionExportTraceDlg, Form().actionExportPowerGraphsDlg,
          Form().actionExportDataGraphsDlg}) {
        EXPECT_EQ(ACTION_GetIdOfQAction(action), -1) << action->objectName().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->objectName().toStdString();
        EXPECT_TRUE(action->statusTip().isEmpty()) << action->objectName().toStdString();
    }
    // Every other form action is reachable through its row.
    for (QAction *action : Form().GetActions()) {
        if (action->property(ACTION_NO_ROW_PROPERTY).toBool())
            continue;
        // Going from the action to its row and back also finds two actions that share a row,
        // because the row can give back only one of them.
        EXPECT_EQ(ACTION_GetQAction(ACTION_GetIdOfQAction(action)), action)
            << action->objectName().toStdString();
    }
}

TEST_F(MainWindowFormTest, ShortcutsActOnTheMainWindowExceptCopyAndSelectAll)
{
    // These are the actions added to the window itself. Copy and Select All are kept out so that a
    // focused text field can handle their keys.
    const QList<QAction *> own = m_Window->actions();
    EXPECT_TRUE(own.contains(Form().actionDebugHalt));
    EXPECT_TRUE(own.contains(Form().menuConnect->menuAction()));
    EXPECT_FALSE(own.contains(Form().actionEditCopy));
    EXPECT_FALSE(own.contains(Form().actionEditSelectAll));
}

TEST_F(MainWindowFormTest, WindowStartsWithTheTitleSizeAndToolBarsInOneTopRow)
{
    EXPECT_EQ(m_Window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(m_Window->size(), QSize(1193, 960));
    EXPECT_TRUE(m_Window->windowTitle().startsWith(QLatin1String("Telvo")))
        << m_Window->windowTitle().toStdString();
    // The first start's layout shows the Debug tool bar alone; shown, the four stand in one row
    // in the form's order.
    for (CToolBar *toolBar : m_Window->GetToolBars())
        toolBar->show();
    // Positions are settled only once the window is laid out, so the tool bars are made visible
    // first and the window is exposed before any coordinate is read.
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    // Starting at -1 lets the first tool bar stand at x = 0 and still pass the strict comparison.
    int lastX = -1;
    for (CToolBar *toolBar : m_Window->GetToolBars()) {
        EXPECT_EQ(m_Window->toolBarArea(toolBar), Qt::TopToolBarArea);
        EXPECT_EQ(toolBar->allowedAreas(), Qt::TopToolBarArea);
        EXPECT_EQ(toolBar->y(), m_Window->GetToolBars().first()->y()) << toolBar->objectName().toStdString();
        EXPECT_GT(toolBar->x(), lastX) << toolBar->objectName().toStdString();
        lastX = toolBar->x();
    }
    for (CDockWindow *dock : Form().GetDocks())
        EXPECT_FALSE(dock->isAreaAllowed(Qt::TopDockWidgetArea)) << dock->objectName().toStdString();
}

} // namespace
