// The layouts the main window keeps: per perspective in the settings store (window mode and
// geometry, the dock and tool-bar arrangement of each mode, the tool bars shown, the table
// headers), and per project as lines of its user file. Every saved arrangement carries
// LAYOUT_VERSION: one saved by a build with another version is logged and left alone, since
// Qt would otherwise apply it to docks and columns that mean something else now.

#include "mainwindow/MainWindow.h"

#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "gui/ModelViewWindow.h"
#include "gui/TableHeader.h"
#include "gui/ToolBar.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSet>

namespace {

const char *const PERSPECTIVE_NAMES[] = {"Edit", "Debug"};

const char *const KEY_LAYOUT_VERSION = "LayoutVersion";
const char *const KEY_FULL_SCREEN = "WindowModeFullScreen";
const char *const KEY_MAXIMIZED = "WindowModeMaximized";
const char *const KEY_STATE = "WindowState";
const char *const KEY_STATE_MAXIMIZED = "WindowStateMaximized";
const char *const KEY_STATE_FULL_SCREEN = "WindowStateFullScreenMode";
const char *const KEY_GEOMETRY = "WindowGeometry";
const char *const GROUP_TABLE_HEADERS = "TableHeaderState";

// The per-table column lines older user files carry instead of a Qt header state:
//   TableHeader="Functions", SortCol="Name", SortOrder="ASCENDING", VisibleCols=["Name";"Address"],
//   ColWidths=[120;60]
const char *const LINE_TABLE_HEADER = "TableHeader";

// The user file's layout lines:
//   WindowLayout=3, State=<base64 of the main window's state>
//   HeaderState="Functions", Version=3, State=<base64 of the header's state>
const char *const LINE_WINDOW_LAYOUT = "WindowLayout";
const char *const LINE_HEADER_STATE = "HeaderState";
const char *const ITEM_VERSION = "Version";
const char *const ITEM_STATE = "State";

// Whether each tool bar is shown, and what an empty store says.
struct TOOLBAR_KEY
{
    const char *Key;
    CToolBar *MainWindowForm::*ToolBar;
    bool Default;
};
const TOOLBAR_KEY TOOLBAR_KEYS[] = {
    {"ToolbarFileState", &MainWindowForm::toolBarFile, false},
    {"ToolbarWindowState", &MainWindowForm::toolBarView, false},
    {"ToolbarDebugState", &MainWindowForm::toolBarDebug, true},
    {"ToolbarBreakpointState", &MainWindowForm::toolBarBreakpoints, false},
};

CRegistry PerspectiveGroup(int perspective)
{
    const int index = perspective == CMainWindow::PERSPECTIVE_EDIT ? 0 : 1;
    return CRegistry(
        {QStringLiteral("AppData"), QStringLiteral("Perspectives"), QLatin1String(PERSPECTIVE_NAMES[index])});
}

QString PerspectiveName(int perspective)
{
    return QLatin1String(PERSPECTIVE_NAMES[perspective == CMainWindow::PERSPECTIVE_EDIT ? 0 : 1]);
}

// The value of `key=value` among a line's items; empty when absent.
QString LineItem(const QString &line, const QString &key)
{
    for (const QString &item : line.split(QLatin1Char(','))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals > 0 && item.left(equals).trimmed() == key)
            return Util::Unquote(item.mid(equals + 1).trimmed());
    }
    return QString();
}

// A version item that is no number counts as another version.
bool IsCurrentVersion(const QString &text)
{
    bool ok = false;
    const int version = text.toInt(&ok, 10);
    return ok && version == CMainWindow::LAYOUT_VERSION;
}

QByteArray DecodeState(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

// ---- Perspectives in the settings store

void CMainWindow::SetDefaultLayout()
{
    for (CToolBar *toolBar : GetToolBars())
        toolBar->hide();
    for (CDockWindow *dock : std::as_const(m_DockWindows)) {
        if (dock)
            dock->hide();
    }
    m_Form.toolBarDebug->show();
    ShowDefaultDocks();
}

void CMainWindow::RestorePerspective(int perspective)
{
    QWidget *focus = QApplication::focusWidget();
    SetDefaultLayout();
    const CRegistry group = PerspectiveGroup(perspective);
    m_FullScreen = group.GetValue(QLatin1String(KEY_FULL_SCREEN), false).toBool();
    m_Maximized = group.GetValue(QLatin1String(KEY_MAXIMIZED), false).toBool();
    m_WindowState.clear();
    m_WindowStateMaximized.clear();
    m_WindowStateFullScreen.clear();
    const QVariant version = group.GetValue(QLatin1String(KEY_LAYOUT_VERSION));
    const bool hasLayout =
        group.Contains(QLatin1String(KEY_STATE)) || group.Contains(QLatin1String(KEY_GEOMETRY));
    bool usable = IsCurrentVersion(version.toString());
    if (hasLayout && !usable) {
        LOG_Info(
            QStringLiteral("The %1 layout in the settings was saved by another version (%2, now %3) and is "
                           "not used.")
                .arg(PerspectiveName(perspective),
                     version.isValid() ? version.toString() : QStringLiteral("none"))
                .arg(LAYOUT_VERSION));
    }
    if (usable) {
        m_WindowState = group.GetValue(QLatin1String(KEY_STATE)).toByteArray();
        m_WindowStateMaximized = group.GetValue(QLatin1String(KEY_STATE_MAXIMIZED)).toByteArray();
        m_WindowStateFullScreen = group.GetValue(QLatin1String(KEY_STATE_FULL_SCREEN)).toByteArray();
        const QByteArray geometry = group.GetValue(QLatin1String(KEY_GEOMETRY)).toByteArray();
        setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
        // The arrangement of the mode the window comes back in, else that of the normal mode.
        QByteArray state = m_WindowState;
        if (m_FullScreen && !m_WindowStateFullScreen.isEmpty())
            state = m_WindowStateFullScreen;
        else if (!m_FullScreen && m_Maximized && !m_WindowStateMaximized.isEmpty())
            state = m_WindowStateMaximized;
        if (!state.isEmpty() && !restoreState(state, LAYOUT_VERSION))
            LOG_Info(QStringLiteral("The %1 dock layout in the settings could not be applied.")
                         .arg(PerspectiveName(perspective)));
        // The tool bars shown; the Debug tool bar is shown unless the store says otherwise.
        for (const TOOLBAR_KEY &key : TOOLBAR_KEYS)
            (m_Form.*key.ToolBar)->setVisible(group.GetValue(QLatin1String(key.Key), key.Default).toBool());
    }
    RestoreWindowState(m_FullScreen, m_Maximized, false);
    UpdateToolbarChecks();
    if (focus && focus->isVisible())
        focus->setFocus();
    m_Perspective = perspective;
}

void CMainWindow::SavePerspective()
{
    if (m_Perspective == PERSPECTIVE_NONE)
        return;
    const Qt::WindowStates mode = windowState();
    if (mode.testFlag(Qt::WindowFullScreen))
        m_WindowStateFullScreen = saveState(LAYOUT_VERSION);
    else if (mode.testFlag(Qt::WindowMaximized))
        m_WindowStateMaximized = saveState(LAYOUT_VERSION);
    else
        m_WindowState = saveState(LAYOUT_VERSION);
    // Which build wrote the store, beside the main window's own keys.
    CRegistry({QStringLiteral("AppData"), objectName()})
        .SetValue(QStringLiteral("Version"), App::GetVersionString());
    CRegistry group = PerspectiveGroup(m_Perspective);
    group.SetValue(QLatin1String(KEY_LAYOUT_VERSION), int(LAYOUT_VERSION));
    group.SetValue(QLatin1String(KEY_FULL_SCREEN), mode.testFlag(Qt::WindowFullScreen));
    group.SetValue(QLatin1String(KEY_MAXIMIZED), mode.testFlag(Qt::WindowMaximized));
    group.SetValue(QLatin1String(KEY_STATE), m_WindowState);
    group.SetValue(QLatin1String(KEY_STATE_MAXIMIZED), m_WindowStateMaximized);
    group.SetValue(QLatin1String(KEY_STATE_FULL_SCREEN), m_WindowStateFullScreen);
    // The geometry of the normal mode: a maximised window keeps the one it had before.
    if (!mode.testFlag(Qt::WindowFullScreen) && !mode.testFlag(Qt::WindowMaximized))
        group.SetValue(QLatin1String(KEY_GEOMETRY), saveGeometry());
    for (const TOOLBAR_KEY &key : TOOLBAR_KEYS)
        group.SetValue(QLatin1String(key.Key), !(m_Form.*key.ToolBar)->isHidden());
    group.AppendGroup(QLatin1String(GROUP_TABLE_HEADERS));
    for (CWindow *window : std::as_const(m_Windows)) {
        if (auto *table = qobject_cast<CModelViewWindow *>(window))
            group.SetValue(window->GetName(), table->GetHeaderState());
    }
}

void CMainWindow::RestoreTableHeaderStates()
{
    CRegistry group = PerspectiveGroup(m_Perspective);
    if (!IsCurrentVersion(group.GetValue(QLatin1String(KEY_LAYOUT_VERSION)).toString()))
        return; // logged with the rest of the perspective
    group.AppendGroup(QLatin1String(GROUP_TABLE_HEADERS));
    for (CWindow *window : std::as_const(m_Windows)) {
        if (auto *table = qobject_cast<CModelViewWindow *>(window))
            table->RestoreHeaderState(group.GetValue(window->GetName()).toByteArray());
    }
}

void CMainWindow::SwitchPerspective(int perspective)
{
    if (perspective != PERSPECTIVE_EDIT && perspective != PERSPECTIVE_DEBUG)
        return;
    SavePerspective();
    RestorePerspective(perspective);
    RestoreTableHeaderStates();
}

// ---- Layout lines of the user file

QStringList CMainWindow::GetLayoutUserLines() const
{
    QStringList lines;
    lines.append(
        QStringLiteral("%1=%2, %3=%4")
            .arg(QLatin1String(LINE_WINDOW_LAYOUT))
            .arg(LAYOUT_VERSION)
            .arg(QLatin1String(ITEM_STATE),
                 QString::fromLatin1(const_cast<CMainWindow *>(this)->saveState(LAYOUT_VERSION).toBase64())));
    for (CWindow *window : m_Windows) {
        const auto *table = qobject_cast<const CModelViewWindow *>(window);
        if (!table)
            continue;
        const QByteArray state = table->GetHeaderState();
        if (state.isEmpty())
            continue;
        lines.append(QStringLiteral("%1=%2, %3=%4, %5=%6")
                         .arg(QLatin1String(LINE_HEADER_STATE), Util::Quote(window->GetName()),
                              QLatin1String(ITEM_VERSION), QString::number(LAYOUT_VERSION),
                              QLatin1String(ITEM_STATE), QString::fromLatin1(state.toBase64())));
    }
    return lines;
}

bool CMainWindow::HasLayoutOfAnotherVersion(const CUserFile &file) const
{
    const QString layoutLine = file.GetLines(QLatin1String(LINE_WINDOW_LAYOUT)).value(0);
    if (layoutLine.isEmpty())
        return false;
    return !IsCurrentVersion(
        layoutLine.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1).trimmed());
}

bool CMainWindow::ApplyLayoutUserLines(const CUserFile &file)
{
    const QString layoutLine = file.GetLines(QLatin1String(LINE_WINDOW_LAYOUT)).value(0);
    if (layoutLine.isEmpty())
        return false;
    const QString version = layoutLine.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1).trimmed();
    if (!IsCurrentVersion(version)) {
        LOG_Info(
            QStringLiteral("The window layout in the user file was saved by another version (%1, now %2) and "
                           "is not used.")
                .arg(version)
                .arg(LAYOUT_VERSION));
        return false;
    }
    if (!IsSessionSaveDisabled(SESSION_SAVE_WINDOW_LAYOUT)) {
        const QByteArray state = DecodeState(LineItem(layoutLine, QLatin1String(ITEM_STATE)));
        if (state.isEmpty() || !restoreState(state, LAYOUT_VERSION))
            LOG_Info(QStringLiteral("The window layout in the user file could not be applied."));
        UpdateToolbarChecks();
    }
    if (IsSessionSaveDisabled(SESSION_SAVE_TABLE_HEADERS))
        return true;
    for (const QString &line : file.GetLines(QLatin1String(LINE_HEADER_STATE))) {
        const QString name = LineItem(line, QLatin1String(LINE_HEADER_STATE));
        if (!IsCurrentVersion(LineItem(line, QLatin1String(ITEM_VERSION))))
            continue;
        for (CWindow *window : std::as_const(m_Windows)) {
            auto *table = qobject_cast<CModelViewWindow *>(window);
            if (table && window->GetName() == name)
                table->RestoreHeaderState(DecodeState(LineItem(line, QLatin1String(ITEM_STATE))));
        }
    }
    return true;
}

QStringList CMainWindow::GetTableHeaderUserLines() const
{
    QStringList lines;
    const QList<CTableHeader *> headers = findChildren<CTableHeader *>();
    for (const CTableHeader *header : headers) {
        const CModelViewWindow *owner = nullptr;
        for (QObject *up = header->parent(); up && !owner; up = up->parent())
            owner = qobject_cast<const CModelViewWindow *>(up);
        if (owner && !owner->IsOpen())
            continue;
        const QString line = header->GetUserConfigStr();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

void CMainWindow::ReadTableHeaderUserLines(const CUserFile &file)
{
    const QStringList lines = file.GetLines(QLatin1String(LINE_TABLE_HEADER));
    if (lines.isEmpty())
        return;
    // A window with a header state of this build has its columns from there already.
    QSet<QString> restored;
    for (const QString &line : file.GetLines(QLatin1String(LINE_HEADER_STATE))) {
        if (IsCurrentVersion(LineItem(line, QLatin1String(ITEM_VERSION))))
            restored.insert(LineItem(line, QLatin1String(LINE_HEADER_STATE)));
    }
    const QList<CTableHeader *> headers = findChildren<CTableHeader *>();
    for (CTableHeader *header : headers) {
        const CModelViewWindow *owner = nullptr;
        for (QObject *up = header->parent(); up && !owner; up = up->parent())
            owner = qobject_cast<const CModelViewWindow *>(up);
        if (owner && restored.contains(owner->GetName()))
            continue;
        // A line whose columns this header does not have is refused by the header itself.
        for (const QString &line : lines) {
            if (header->ConfigureUser(line)) {
                header->ApplyUserConfig();
                break;
            }
        }
    }
}
