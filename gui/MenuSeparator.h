#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QWidgetAction;

// A labelled separator for menus and tool bars: its text in bold on a rounded panel, one
// line of the application font high (plus 4).
class CMenuSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit CMenuSeparator(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // A widget action owned by `parent` that shows this separator.
    QWidgetAction *CreateWidgetAction(QObject *parent);

    QString Text;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Adds a labelled separator (or a plain one for an empty text) to a menu or tool bar.
void GUI_AddSeparator(QWidget *menuOrToolBar, const QString &text);
// Inserts a labelled separator before an action of a menu.
void GUI_InsertSeparator(QMenu *menu, QAction *before, const QString &text);
