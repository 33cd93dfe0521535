#include "gui/DialogHelpers.h"

#include "gui/Fonts.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

QWidget *GUI_GetMainWindow()
{
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            return widget;
    }
    return nullptr;
}

void GUI_InitDialogStyle(QWidget *widget)
{
    if (!widget)
        return;
    widget->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowCloseButtonHint);
    const QFont font = GUI_GetFont(FONT_APP);
    widget->setFont(font);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFont(font);
}

QString GUI_GetOpenFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, caption, dir, filter);
    if (windowToActivate)
        windowToActivate->activateWindow();
    return path;
}
