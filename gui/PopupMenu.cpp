/*
 * Shows popup menus and gives their checkable actions a drawn check box as icon. ExecMenu prepares
 * the icons through all submenus, raises PopupMenuActive, runs the menu or the installed hook, and
 * lowers the flag when that returns. The remaining helpers find an action by its visible text and
 * set its icon.
 */
#include "gui/PopupMenu.h"

#include "gui/Colors.h"
#include "gui/Pixmaps.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

bool PopupMenuActive = false;

namespace {

constexpr int CHECK_ICON_SIZE = 16;
constexpr int CHECK_BOX_SIZE = 11;
const char *const CHECK_ICON_PROPERTY = "telvoCheckIcon";

QPixmap DrawCheckBox(const QColor &colour, bool checked)
{
    QPixmap pixmap(CHECK_ICON_SIZE, CHECK_ICON_SIZE);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // (16 - 11) / 2 is 2. The size less one makes up for the extra pixel drawRect strokes, so the
    // frame covers pixels 2 to 12, eleven in all. The tick then runs from (4, 6) through (6, 9) to
    // (9, 4).
    const int offset = (CHECK_ICON_SIZE - CHECK_BOX_SIZE) / 2;
    const QRect box(offset, offset, CHECK_BOX_SIZE - 1, CHECK_BOX_SIZE - 1);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    if (checked) {
        QPen pen(colour, 2);
        painter.setPen(pen);
        painter.drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
        painter.drawLine(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2);
    }
    return pixmap;
}

void GiveCheckIcons(QMenu *menu, const QIcon &icon)
{
    for (QAction *action : menu->actions()) {
        if (action->menu())
            GiveCheckIcons(action->menu(), icon);
        // Only actions that have no icon, or the shared one from an earlier preparation.
        if (action->isCheckable() &&
            (action->icon().isNull() || action->property(CHECK_ICON_PROPERTY).toBool())) {
            action->setIcon(icon);
            // The mark tells the shared icon from an action's own; without it a later pass would
            // find an icon set and leave the old text colour in place.
            action->setProperty(CHECK_ICON_PROPERTY, true);
        }
    }
}

} // namespace

// widgetAt gives null where no widget of the program lies; the menu then has no parent to delete
// it.
CPopupMenu::CPopupMenu(const QPoint &globalPos) : QMenu(QApplication::widgetAt(globalPos)) {}

CPopupMenu::CPopupMenu(QWidget *parent) : QMenu(parent) {}

void CPopupMenu::mousePressEvent(QMouseEvent *event)
{
    QMenu::mousePressEvent(event);
}

QIcon CPopupMenu::GetCheckIcon()
{
    // Rebuilt when the text colour changes (a palette switch).
    static QRgb builtFor = 0;
    static QIcon icon;
    const QColor text = GUI_GetTextColor(true);
    if (icon.isNull() || builtFor != text.rgba()) {
        icon = QIcon();
        icon.addPixmap(DrawCheckBox(text, false), QIcon::Normal, QIcon::Off);
        icon.addPixmap(DrawCheckBox(text, true), QIcon::Normal, QIcon::On);
        builtFor = text.rgba();
    }
    return icon;
}

void CPopupMenu::PrepareCheckIcons()
{
    GiveCheckIcons(this, GetCheckIcon());
}

namespace {

POPUP_MENU_EXEC_HOOK s_ExecHook = nullptr; // GUI thread only

} // namespace

void PopupMenu_SetExecHook(POPUP_MENU_EXEC_HOOK hook)
{
    s_ExecHook = hook;
}

void CPopupMenu::ExecMenu(QMenu *menu, const QPoint &globalPos)
{
    if (!menu)
        return;
    if (auto *popup = qobject_cast<CPopupMenu *>(menu))
        popup->PrepareCheckIcons();
    else
        GiveCheckIcons(menu, GetCheckIcon());
    PopupMenuActive = true;
    // The hook takes the place of exec, and the flag drops as soon as it returns.
    if (s_ExecHook)
        s_ExecHook(menu, globalPos);
    else
        menu->exec(globalPos);
    PopupMenuActive = false;
}

QAction *CPopupMenu::FindActionByText(QWidget *widget, const QString &text)
{
    if (!widget)
        return nullptr;
    for (QAction *action : widget->actions()) {
        if (!action || action->text().isEmpty())
            continue;
        // A case-sensitive prefix match on a copy without '&': "&Copy" matches "Copy", and so does
        // "Copy Address". The first action in order wins, and submenus are not searched.
        if (QString(action->text()).remove(QLatin1Char('&')).startsWith(text))
            return action;
    }
    return nullptr;
}

void CPopupMenu::SetCopyPasteIcons(QMenu *menu)
{
    if (QAction *copy = FindActionByText(menu, QStringLiteral("Copy")))
        copy->setIcon(GUI_GetIcon(QStringLiteral("document-copy.png")));
    if (QAction *paste = FindActionByText(menu, QStringLiteral("Paste")))
        paste->setIcon(GUI_GetIcon(QStringLiteral("clipboard-paste-document-text.png")));
}
