// The menus the main window builds at run time: the View menu's labelled sections and its
// memory, register and watched-data submenus, the Window menu (rebuilt each time it opens)
// and the File menu's recent-project and recent-program submenus with their lists.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "foundation/Registry.h"
#include "gui/MenuSeparator.h"
#include "mainwindow/RecentFileLists.h"
#include "views/source/SourceWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidgetAction>

#include <iterator>

namespace {

// Where the recent lists are kept between runs, under the main window's object name.
const char *const KEY_RECENT_PROJECTS = "RecentProjects";
const char *const KEY_RECENT_PROGRAMS = "RecentPrograms";

const int ACTION_ID_FILE_CLOSE = 6;          // "File.Close"
const int ACTION_ID_FILE_CLOSE_ALL = 7;      // "File.CloseAll"
const int ACTION_ID_FILE_CLOSE_UNEDITED = 9; // "File.CloseAllUnedited"

QString WithoutMnemonics(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The linked action of a row, else the form's own action of that object name.
QAction *RowAction(int id, QAction *fallback)
{
    QAction *action = ACTION_GetQAction(id);
    return action ? action : fallback;
}

} // namespace

// ---- Recent-file lists

void CMainWindow::AddRecentProject(const QString &oldPath, const QString &newPath)
{
    SetRecentProjects(RecentFiles_Add(m_RecentProjects, oldPath, newPath, RECENT_PROJECTS_LIMIT));
    SaveRecentLists();
}

void CMainWindow::AddRecentProgram(const QString &oldPath, const QString &newPath)
{
    SetRecentPrograms(RecentFiles_Add(m_RecentPrograms, oldPath, newPath, RECENT_PROGRAMS_LIMIT));
    SaveRecentLists();
}

void CMainWindow::SetRecentProjects(const QStringList &paths)
{
    m_RecentProjects = RecentFiles_UsableProjects(paths);
    UpdateMenuRecentProjects();
    UpdateActions();
}

void CMainWindow::SetRecentPrograms(const QStringList &paths)
{
    m_RecentPrograms = RecentFiles_UsablePrograms(paths);
    UpdateMenuRecentPrograms();
    UpdateActions();
}

void CMainWindow::SetupFileMenus()
{
    const CRegistry registry({QStringLiteral("AppData"), objectName()});
    SetRecentProjects(registry.GetValue(QLatin1String(KEY_RECENT_PROJECTS)).toStringList());
    SetRecentPrograms(registry.GetValue(QLatin1String(KEY_RECENT_PROGRAMS)).toStringList());
    // Saving the project under a new path depends on whether the project is usable.
    CProject *project = CProject::GetInstance();
    connect(project, &CProject::Opened, this, &CMainWindow::UpdateActions);
    connect(project, &CProject::Closed, this, &CMainWindow::UpdateActions);
    UpdateActions();
}

void CMainWindow::SaveRecentLists() const
{
    // Kept at every change, not only at close: a run that ends abnormally keeps them too.
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    registry.SetValue(QLatin1String(KEY_RECENT_PROJECTS), m_RecentProjects);
    registry.SetValue(QLatin1String(KEY_RECENT_PROGRAMS), m_RecentPrograms);
}

void CMainWindow::FillRecentMenu(QMenu *menu, const QStringList &paths, void (CMainWindow::*open)())
{
    if (!menu)
        return;
    menu->clear();
    for (const QString &path : paths) {
        QAction *entry = menu->addAction(path);
        entry->setData(path);
        connect(entry, &QAction::triggered, this, open);
    }
}

void CMainWindow::UpdateMenuRecentProjects()
{
    FillRecentMenu(m_Form.menuFileRecentProjects, m_RecentProjects,
                   &CMainWindow::OnActionFileOpenRecentProjectTriggered);
}

void CMainWindow::UpdateMenuRecentPrograms()
{
    FillRecentMenu(m_Form.menuFileRecentPrograms, m_RecentPrograms,
                   &CMainWindow::OnActionFileOpenRecentProgramTriggered);
}

// ---- View menu

QString CMainWindow::GetViewSectionName(int separatorIndex)
{
    static const char *const names[] = {"General", "Advanced", "Static", "Information"};
    if (separatorIndex < 0 || separatorIndex >= int(std::size(names)))
        return QString();
    return QLatin1String(names[separatorIndex]);
}

void CMainWindow::SetupMenuView()
{
    QMenu *menu = m_Form.menuView;
    int separatorIndex = 0;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            continue;
        const QString label = GetViewSectionName(separatorIndex++);
        if (label.isEmpty())
            continue;
        GUI_InsertSeparator(menu, action, label);
        // Named after its label, so that the sections can be found by name.
        const QList<QAction *> actions = menu->actions();
        const qsizetype inserted = actions.indexOf(action) - 1;
        if (auto *labelled = inserted >= 0 ? qobject_cast<QWidgetAction *>(actions.at(inserted)) : nullptr) {
            if (labelled->defaultWidget())
                labelled->defaultWidget()->setObjectName(QStringLiteral("separatorView") + label);
        }
        menu->removeAction(action);
    }
    SetupMenuViewMemory();
    SetupMenuViewRegisters();
    SetupMenuViewWatchedData();
    // The Window menu is rebuilt as it opens: it marks the window that has the focus then.
    connect(m_Form.menuWindow, &QMenu::aboutToShow, this, &CMainWindow::UpdateWindowMenu);
}

void CMainWindow::SetupMenuViewWindows(QAction *showAction, int (CMainWindow::*update)())
{
    // Owned by the main window; a parentless menu would outlive it.
    auto *submenu = new QMenu(this);
    submenu->setObjectName(showAction->objectName() + QStringLiteral("Menu"));
    showAction->setMenu(submenu);
    connect(submenu, &QMenu::aboutToShow, this, update);
    (this->*update)();
}

void CMainWindow::SetupMenuViewMemory()
{
    SetupMenuViewWindows(m_Form.actionWindowShowMemory, &CMainWindow::UpdateMenuViewMemory);
}

void CMainWindow::SetupMenuViewRegisters()
{
    SetupMenuViewWindows(m_Form.actionWindowShowRegisters, &CMainWindow::UpdateMenuViewRegisters);
}

void CMainWindow::SetupMenuViewWatchedData()
{
    SetupMenuViewWindows(m_Form.actionWindowShowWatchedData, &CMainWindow::UpdateMenuViewWatchedData);
}

int CMainWindow::UpdateMenuViewWindows(QAction *showAction, QAction *newWindowAction,
                                       const QList<CWindow *> &list)
{
    QMenu *submenu = showAction ? showAction->menu() : nullptr;
    if (!submenu)
        return 0;
    // The entries of the last showing go with it, and so do their map entries.
    for (QAction *old : submenu->actions())
        m_ShowWindowActions.remove(old);
    submenu->clear();
    submenu->addAction(newWindowAction);
    CWindow::AddMenuSeparator(submenu, QString());
    for (CWindow *window : list) {
        if (!window || !window->IsOpen())
            continue;
        QAction *entry = submenu->addAction(window->GetDisplayName());
        m_ShowWindowActions.insert(entry, window);
        connect(entry, &QAction::triggered, this, &CMainWindow::OnActionViewWindowTriggered);
    }
    return int(list.size());
}

int CMainWindow::UpdateMenuViewMemory()
{
    return UpdateMenuViewWindows(m_Form.actionWindowShowMemory, m_Form.actionWindowNewMemoryWindow,
                                 m_MemoryWindows);
}

int CMainWindow::UpdateMenuViewRegisters()
{
    return UpdateMenuViewWindows(m_Form.actionWindowShowRegisters, m_Form.actionWindowNewRegistersWindow,
                                 m_RegisterWindows);
}

int CMainWindow::UpdateMenuViewWatchedData()
{
    return UpdateMenuViewWindows(m_Form.actionWindowShowWatchedData, m_Form.actionWindowNewWatchWindow,
                                 m_WatchWindows);
}

// ---- Window menu

void CMainWindow::UpdateWindowMenu()
{
    QMenu *menu = m_Form.menuWindow;
    if (!menu)
        return;
    UpdateActions();
    menu->clear();
    AddLayoutGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddWindowGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddDocLayoutGroupToWindowMenu(menu);
    CWindow::AddMenuSeparator(menu, QString());
    AddDocGroupToWindowMenu(menu);
}

void CMainWindow::AddLayoutGroupToWindowMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->addAction(RowAction(ACTION_ID_WINDOW_CLOSE, m_Form.actionWindowClose));
    menu->addAction(RowAction(ACTION_ID_WINDOW_CLOSE_ALL, m_Form.actionWindowCloseAll));
    menu->addAction(m_Form.actionWindowUndock);
}

int CMainWindow::GetMenuWindows(QMap<QString, CWindow *> &windows) const
{
    CWindow *source = FindSourceWindow();
    for (CWindow *window : m_Windows) {
        // Open windows, and closed ones that were open before (the menu brings a window closed
        // with its × back); a window never opened is the View menu's.
        if (!window || window == this || window == source ||
            (!window->IsOpen() && !window->property(CMainWindow::WINDOW_SHOWN_PROPERTY).toBool()))
            continue;
        // A later window of the same name replaces an earlier one.
        windows.insert(window->GetDisplayName(), window);
    }
    return int(m_Windows.size());
}

QChar CMainWindow::GetWindowMnemonic(const QString &displayName) const
{
    const QString wanted = WithoutMnemonics(displayName);
    for (const QAction *action : m_Form.menuView->actions()) {
        const QString text = action->text();
        const int mark = text.indexOf(QLatin1Char('&'));
        if (mark < 0 || mark + 1 >= text.size() || WithoutMnemonics(text) != wanted)
            continue;
        return text.at(mark + 1);
    }
    return QChar();
}

QAction *CMainWindow::CreateWindowMenuAction(QMenu *menu, const QString &displayName, QChar mnemonic,
                                             bool focused)
{
    QString text = displayName;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!mnemonic.isNull()) {
        const int at = text.indexOf(mnemonic, 0, Qt::CaseSensitive);
        if (at >= 0)
            text.insert(at, QLatin1Char('&'));
    }
    auto *entry = new QAction(text, menu);
    entry->setCheckable(true);
    entry->setChecked(focused);
    entry->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (menu)
        menu->addAction(entry);
    return entry;
}

void CMainWindow::AddWindowGroupToWindowMenu(QMenu *menu)
{
    if (!menu)
        return;
    QMap<QString, CWindow *> windows;
    GetMenuWindows(windows);
    // One window at most has the focus; the menu asks where it is now.
    CWindow *focused = CWindow::GetWindowOfFocus(QApplication::focusWidget());
    // QMap keeps its keys in plain, case-sensitive string order.
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        QAction *entry =
            CreateWindowMenuAction(menu, it.key(), GetWindowMnemonic(it.key()), it.value() == focused);
        connect(entry, &QAction::triggered, this, &CMainWindow::OnWindowMenuActionTriggered);
    }
}

void CMainWindow::AddDocLayoutGroupToWindowMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->addAction(RowAction(ACTION_ID_FILE_CLOSE, m_Form.actionFileClose));
    menu->addAction(RowAction(ACTION_ID_FILE_CLOSE_ALL, m_Form.actionFileCloseAll));
    menu->addAction(RowAction(ACTION_ID_FILE_CLOSE_UNEDITED, m_Form.actionFileCloseAllUnedited));
}

void CMainWindow::AddDocGroupToWindowMenu(QMenu *menu)
{
    auto *source = qobject_cast<CSourceWindow *>(FindSourceWindow());
    if (!menu || !source)
        return;
    const QString activePath = source->GetActiveFile().Path;
    int number = 1;
    for (const CSrcFile &doc : source->GetOpenDocs()) {
        if (doc.TabIndex < 0)
            continue;
        const QString name = doc.Path.section(QLatin1Char('/'), -1);
        const QString text = QStringLiteral("&%1 %2%3")
                                 .arg(number++)
                                 .arg(name, doc.Modified ? QStringLiteral("*") : QString());
        QAction *entry = menu->addAction(text);
        if (doc.Path == activePath) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
        connect(entry, &QAction::triggered, this, &CMainWindow::OnWindowMenuActionTriggered);
    }
}

void CMainWindow::OnWindowMenuActionTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    // The entry's text without its mnemonic mark, "&&" back to "&".
    QString name = entry->text();
    name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    name.remove(QLatin1Char('&'));
    name.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    // Shown through Window.Show, like the View menu's entries, so that the console echoes it.
    if (CWindow *window = FindWindowByName(name, false)) {
        ACTION_Exec(ACTION_ID_WINDOW_SHOW, window->GetName());
        return;
    }
    // A document: the text after the number, without the unsaved-changes mark.
    auto *source = qobject_cast<CSourceWindow *>(FindSourceWindow());
    if (!source)
        return;
    QString document = entry->text().section(QLatin1Char(' '), 1).trimmed();
    document.remove(QLatin1Char('*'));
    document.remove(QLatin1Char('&'));
    const CSrcFile doc = source->GetFile(document);
    if (doc.TabIndex < 0)
        return;
    source->SetCurrentTab(doc.TabIndex);
    source->setFocus();
}
