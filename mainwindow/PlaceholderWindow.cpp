/*
 * Stands in for a debug window by building disabled actions from the spec's row ranges. The
 * constructor creates the actions and connects each to one shared handler, which finds the
 * triggering action through sender() and reports under the name GetName() gives.
 */
#include "mainwindow/PlaceholderWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "gui/DockWindow.h"

#include <QAction>

CPlaceholderWindow::CPlaceholderWindow(QWidget *parent, const DEBUG_WINDOW_SPEC &spec)
    : CWindow(parent, spec.Place == DEBUG_WINDOW_IN_NEW_DOCK && parent ? parent->objectName()
                                                                       : QString::fromLatin1(spec.Name)),
      m_Kind(spec.Kind)
{
    // Ranges include both ends. Ids that are not valid and rows without an object name get no
    // action, so the list can be shorter than the ranges.
    for (const ACTION_ID_RANGE &range : spec.Rows) {
        for (int id = range.First; id <= range.Last; ++id) {
            const USER_ACTION &row = ACTION_GetInfo(id);
            if (!ACTION_IsValidId(id) || !row.ObjectName[0])
                continue;
            auto *action = new QAction(this);
            action->setObjectName(QLatin1String(row.ObjectName));
            action->setText(QLatin1String(row.ToolTip));
            // Keeps a key local to this window and its children; this context works through the
            // widget the action is added to, hence addAction below.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Nothing to act on yet: the action waits for the window's real class.
            action->setEnabled(false);
            connect(action, &QAction::triggered, this, &CPlaceholderWindow::OnOwnActionTriggered);
            addAction(action);
            m_OwnActions.append(action);
        }
    }
}

QString CPlaceholderWindow::GetName() const
{
    if (qobject_cast<CDockWindow *>(parentWidget()))
        return parentWidget()->objectName();
    return objectName();
}

void CPlaceholderWindow::OnOwnActionTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    const int id = ACTION_GetIdOfQAction(action);
    // A negative id sets no error, but the log line is written either way.
    if (id >= 0)
        ACTION_SetError(id, QStringLiteral("Command not available."));
    LOG_Debug(QStringLiteral("%1: %2 is not available yet")
                  .arg(GetName(), action ? action->objectName() : QString()));
}

void CPlaceholderWindow::RecordOpenedDocument(const QString &filePath)
{
    m_OpenedDocuments.append(filePath);
}
