/*
 * Turns a tool bar's placement into one user-file line and reads such a line back.
 * GetUserConfigStr writes screen coordinates for a floating bar, and for a docked one its rank
 * among the distinct positions of the visible tool bars that share its main window. ConfigureUser
 * only parses: it stores the placement in m_State and moves nothing. Closing the bar is handed
 * over to a user command instead of being done by Qt.
 */
#include "gui/ToolBar.h"

#include "foundation/AppEnv.h"
#include "foundation/TextUtil.h"

#include <QCloseEvent>
#include <QMainWindow>

#include <algorithm>

namespace {

const char *const KEY_NAME = "OpenToolbar";
const char *const KEY_FLOATING = "Floating";
const char *const KEY_X = "x";
const char *const KEY_Y = "y";

// Item indexes of the line; the same order as the keys are tested.
enum TOOLBAR_ITEMS : int
{
    TOOLBAR_ITEM_NAME = 0,
    TOOLBAR_ITEM_FLOATING = 1,
    TOOLBAR_ITEM_X = 2,
    TOOLBAR_ITEM_Y = 3,
    TOOLBAR_ITEM_COUNT = 4,
};

// A coordinate or index of the line: negative values and text that is no number give 0.
int ParseCoordinate(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}

// Sorts a copy, drops the duplicates and gives the value's rank: for {30, 0, 30, 60} and 30 the
// list becomes {0, 30, 60} and the result is 1. An absent value gives -1.
int IndexOfDistinct(QList<int> values, int value)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return static_cast<int>(values.indexOf(value));
}

} // namespace

CToolBar::CToolBar(QWidget *parent) : QToolBar(parent) {}

// Climbs the parent chain, so the main window need not be the direct parent. Without one the
// result is null, GetAll then gives an empty list and both index methods give -1.
QMainWindow *CToolBar::GetMainWindow() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *mainWindow = qobject_cast<QMainWindow *>(w))
            return mainWindow;
    }
    return nullptr;
}

QList<CToolBar *> CToolBar::GetAll(const QMainWindow *mainWindow)
{
    QList<CToolBar *> visible;
    if (!mainWindow)
        return visible;
    const QList<CToolBar *> toolBars = mainWindow->findChildren<CToolBar *>();
    for (CToolBar *toolBar : toolBars) {
        // isHidden reads the tool bar's own state, so a bar still counts while its main window is
        // not on screen.
        if (!toolBar->isHidden())
            visible.append(toolBar);
    }
    return visible;
}

// Bars in one row share a y and count once: with y positions 0, 0 and 26 the bar at 26 has row
// index 1.
int CToolBar::GetRowIndex() const
{
    QList<int> rows;
    const QList<CToolBar *> toolBars = GetAll(GetMainWindow());
    for (const CToolBar *toolBar : toolBars)
        rows.append(toolBar->pos().y());
    return IndexOfDistinct(rows, pos().y());
}

int CToolBar::GetColumnIndex(int rowY) const
{
    QList<int> columns;
    const QList<CToolBar *> toolBars = GetAll(GetMainWindow());
    for (const CToolBar *toolBar : toolBars) {
        if (rowY == -1 || toolBar->pos().y() == rowY)
            columns.append(toolBar->pos().x());
    }
    return IndexOfDistinct(columns, pos().x());
}

void CToolBar::GetUserConfigStr(QString &line) const
{
    const bool floating = isFloating();
    const int x = floating ? pos().x() : GetColumnIndex(pos().y());
    const int y = floating ? pos().y() : GetRowIndex();
    // All values go into a single arg call, so a "%5" inside the name stays as it is and is not
    // taken for a place marker.
    line = QStringLiteral("%1=%2, %3=%4, %5=%6, %7=%8")
               .arg(QLatin1String(KEY_NAME), Util::Quote(GetName()), QLatin1String(KEY_FLOATING),
                    QString::number(floating ? 1 : 0), QLatin1String(KEY_X), QString::number(x),
                    QLatin1String(KEY_Y), QString::number(y));
}

bool CToolBar::ConfigureUser(const QString &line)
{
    QString text = line;
    qsizetype comment = text.indexOf(QLatin1String("//"));
    if (comment < 0)
        comment = text.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        text.truncate(comment);

    static const char *const keys[TOOLBAR_ITEM_COUNT] = {KEY_NAME, KEY_FLOATING, KEY_X, KEY_Y};
    // Filled apart from m_State and stored only at the end, so a refused line leaves the earlier
    // placement untouched. Keys the line lacks keep their defaults.
    TOOLBAR_STATE state;
    bool first = true;
    // Trimming drops the carriage return of files written with CR LF line ends too.
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &rawItem : items) {
        const QString item = rawItem.trimmed();
        int key = -1;
        for (int k = 0; k < TOOLBAR_ITEM_COUNT && key < 0; ++k) {
            // Only the start of the item is compared and the "=" is looked for separately, so
            // "Floating = 1" with spaces is understood too.
            if (item.startsWith(QLatin1String(keys[k])))
                key = k;
        }
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString value = equals < 0 ? QString() : Util::Unquote(item.mid(equals + 1).trimmed());
        if (first) {
            // The line must start with this tool bar's name.
            first = false;
            // The names are compared by hash, cast to int as in NameHash.
            if (key != TOOLBAR_ITEM_NAME ||
                static_cast<int>(Util::HashString(value)) != static_cast<int>(Util::HashString(GetName())))
                return false;
        }
        switch (key) {
        case TOOLBAR_ITEM_NAME:
            state.NameHash = static_cast<int>(Util::HashString(value));
            break;
        // Any nonzero number means floating; 0, an empty value or text that is no number means
        // docked at the top.
        case TOOLBAR_ITEM_FLOATING: {
            bool ok = false;
            const int floating = value.toInt(&ok, 10);
            state.Area = ok && floating != 0 ? TOOLBAR_AREA_FLOATING : TOOLBAR_AREA_TOP;
            break;
        }
        case TOOLBAR_ITEM_X:
            state.X = ParseCoordinate(value);
            break;
        case TOOLBAR_ITEM_Y:
            state.Y = ParseCoordinate(value);
            break;
        // Unknown keys are skipped and do not make the line fail.
        default:
            break;
        }
    }
    if (first)
        return false;
    m_State = state;
    return true;
}

void CToolBar::closeEvent(QCloseEvent *event)
{
    // The command hides the tool bar, so that the close is recorded like any other command.
    event->ignore();
    App::ExecAction(ACTION_ID_TOOLBAR_CLOSE, QStringList{windowTitle()});
}
