#pragma once

#include "gui/Window.h"
#include "mainwindow/DebugWindowFactory.h"

#include <QList>
#include <QStringList>

// A debug window whose real class is not built yet: it carries the window's name, dock and
// the actions of the window's user-action rows, so that the window list, the layout, the
// keys and the commands already reach a window of that name. Its actions stay disabled;
// one triggered all the same reports that the command is not available.
class CPlaceholderWindow : public CWindow
{
    Q_OBJECT

public:
    CPlaceholderWindow(QWidget *parent, const DEBUG_WINDOW_SPEC &spec);

    DEBUG_WINDOW_KINDS GetKind() const { return m_Kind; }
    // The window's own actions, one per row of its ranges, in row order.
    const QList<QAction *> &GetOwnActions() const { return m_OwnActions; }
    // A docked window is named by its dock; the central one by itself.
    QString GetName() const override;
    // The source window's stand-in keeps the documents the main window asked it to open, in
    // order, as absolute clean paths.
    void RecordOpenedDocument(const QString &filePath);
    const QStringList &GetOpenedDocuments() const { return m_OpenedDocuments; }

private:
    void OnOwnActionTriggered();

    DEBUG_WINDOW_KINDS m_Kind;
    QList<QAction *> m_OwnActions; // owned by the window
    QStringList m_OpenedDocuments;
};
