/*
 * Gives dialogs and tool bars their common look and position, and wraps the platform's file
 * dialogs. Fonts and colours come from the shared tables at the time of the call, so a widget
 * styled earlier does not follow later changes by itself. The file dialogs first offer the request
 * to the modal responder and open a real dialog only when it does not answer.
 */
#include "gui/DialogHelpers.h"

#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/ModalResponder.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

// Finds the window by its object name, so renaming that object makes this return null, as does a
// call before the window exists.
QWidget *GUI_GetMainWindow()
{
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            return widget;
    }
    return nullptr;
}

// The search starts with the widget itself, so a dialog passed in is returned as it is.
QDialog *GUI_FindParentDialog(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            return dialog;
    }
    return nullptr;
}

void GUI_SetFontRecursive(QWidget *widget, const QFont &font)
{
    if (!widget)
        return;
    widget->setFont(font);
    // findChildren descends through all levels, so nested widgets get the font explicitly, even
    // those that had set their own.
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFont(font);
}

void GUI_InitDialogStyle(QWidget *widget)
{
    if (!widget)
        return;
    // Qt hides a visible widget when its window flags change, so this belongs before the dialog is
    // shown.
    widget->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowCloseButtonHint);
    GUI_SetFontRecursive(widget, GUI_GetFont(FONT_APP));
    const QColor grid = GUI_GetColor(COLOR_TABLE_GRID_LINES).darker(120);
    widget->setStyleSheet(QStringLiteral("gridline-color:") + GUI_ColorText(grid));
}

// Replaces the widget's whole style sheet, including a grid line rule set by GUI_InitDialogStyle.
// The QWidget selector also matches the widget's children.
void GUI_SetBackgroundColor(QWidget *widget, const QColor &color)
{
    if (widget)
        widget->setStyleSheet(QStringLiteral("QWidget {background:") + GUI_ColorText(color) +
                              QStringLiteral("}"));
}

void GUI_SetBackgroundRole(QWidget *widget, QPalette::ColorRole role)
{
    if (widget)
        GUI_SetBackgroundColor(widget, widget->palette().color(role));
}

namespace {

// Centre of an inclusive rectangle with integer halves, minus half the widget.
void CenterOn(QWidget *widget, const QRect &area)
{
    // QRect's right edge is left + width - 1: an area from 0 to 99 has its centre at 49, and a
    // widget 40 wide goes to 29.
    const int cx = (area.left() + area.right()) / 2;
    const int cy = (area.top() + area.bottom()) / 2;
    widget->move(cx - widget->width() / 2, cy - widget->height() / 2);
}

} // namespace

void GUI_CenterOnParent(QWidget *widget)
{
    if (!widget || !widget->parentWidget())
        return;
    CenterOn(widget, widget->parentWidget()->frameGeometry());
}

void GUI_CenterOnWidget(QWidget *widget, QWidget *other)
{
    if (!widget || !other)
        return;
    CenterOn(widget, other->geometry());
}

void GUI_InitToolBar(QToolBar *toolBar)
{
    if (!toolBar)
        return;
    toolBar->setFixedHeight(26);
    const QList<QAction *> actions = toolBar->actions();
    for (QAction *action : actions) {
        if (!action->menu())
            continue;
        // The cast yields null for an action shown by another kind of widget, which is then left
        // alone.
        if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    }
}

namespace {

void Reactivate(QWidget *parent, QWidget *windowToActivate)
{
    if (windowToActivate && windowToActivate != parent)
        windowToActivate->activateWindow();
}

} // namespace

QString GUI_GetOpenFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter)
{
    QString path;
    if (!GUI_AnswerFileDialog(GUI_MODAL_REQUEST::MODAL_OPEN_FILE, caption, dir, filter, &path))
        path = QFileDialog::getOpenFileName(parent, caption, dir, filter);
    // Runs after a cancelled dialog too, when the path is empty.
    Reactivate(parent, windowToActivate);
    return path;
}

QString GUI_GetSaveFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter, bool noOverwritePrompt)
{
    QString path;
    if (!GUI_AnswerFileDialog(GUI_MODAL_REQUEST::MODAL_SAVE_FILE, caption, dir, filter, &path)) {
        const QFileDialog::Options options =
            noOverwritePrompt ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
        path = QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, options);
    }
    Reactivate(parent, windowToActivate);
    return path;
}
