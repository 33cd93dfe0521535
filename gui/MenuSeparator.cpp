#include "gui/MenuSeparator.h"

#include "gui/Fonts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QWidgetAction>

CMenuSeparator::CMenuSeparator(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(GUI_GetLineHeight(FONT_APP) + 4);
}

QWidgetAction *CMenuSeparator::CreateWidgetAction(QObject *parent)
{
    auto *action = new QWidgetAction(parent);
    action->setDefaultWidget(this);
    return action;
}

void CMenuSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 3, 3);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, Text);
}

namespace {

// Beside the text on the panel: the margins its paint leaves on each side.
constexpr int SEPARATOR_TEXT_MARGINS = 2 * 6 + 4;

// A menu lays out a widget entry by its size hint and leaves out one without width: the empty
// layout has none, so the label's own width is the least the separator takes.
void FitToText(CMenuSeparator *separator)
{
    QFont bold = separator->font();
    bold.setBold(true);
    separator->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(separator->Text) +
                               SEPARATOR_TEXT_MARGINS);
}

} // namespace

void GUI_AddSeparator(QWidget *menuOrToolBar, const QString &text)
{
    if (!menuOrToolBar)
        return;
    if (text.isEmpty()) {
        if (auto *menu = qobject_cast<QMenu *>(menuOrToolBar))
            menu->addSeparator();
        else if (auto *toolBar = qobject_cast<QToolBar *>(menuOrToolBar))
            toolBar->addSeparator();
        return;
    }
    auto *separator = new CMenuSeparator(menuOrToolBar);
    separator->Text = text;
    FitToText(separator);
    menuOrToolBar->addAction(separator->CreateWidgetAction(menuOrToolBar));
}

void GUI_InsertSeparator(QMenu *menu, QAction *before, const QString &text)
{
    if (!menu)
        return;
    auto *separator = new CMenuSeparator(menu);
    separator->Text = text;
    FitToText(separator);
    menu->insertAction(before, separator->CreateWidgetAction(menu));
}
