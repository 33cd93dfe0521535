#pragma once

// The application's user actions for tests: one recording QAction per chosen row, linked through
// the action registry, so that windows find their shortcuts and menus find their entries.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"

#include <QAction>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

// A widget that owns one QAction per chosen row, named like the row, enabled and linked
// through the registry; its handlers are set per id. The registry is emptied before and
// after, so every test starts unlinked.
class CLinkedActions
{
public:
    // All 408 rows when `ids` is empty.
    explicit CLinkedActions(const QList<int> &ids = {})
    {
        ACTION_ResetRegistry();
        m_Widget = std::make_unique<QWidget>();
        QList<int> rows = ids;
        if (rows.isEmpty()) {
            for (int id = 0; id < ACTION_COUNT; ++id)
                rows.append(id);
        }
        for (int id : rows) {
            auto *action = new QAction(m_Widget.get());
            action->setObjectName(QString::fromLatin1(ACTION_GetInfo(id).ObjectName));
            QObject::connect(action, &QAction::triggered, [this, id] {
                ++m_Runs[id];
                if (m_Handlers.contains(id))
                    m_Handlers[id]();
            });
        }
        ACTION_LinkWidgetActions(m_Widget.get());
    }
    ~CLinkedActions() { ACTION_ResetRegistry(); }
    CLinkedActions(const CLinkedActions &) = delete;
    CLinkedActions &operator=(const CLinkedActions &) = delete;

    QWidget *Widget() const { return m_Widget.get(); }
    void SetHandler(int id, std::function<void()> handler) { m_Handlers[id] = std::move(handler); }
    int Runs(int id) const { return m_Runs.value(id); }

private:
    std::unique_ptr<QWidget> m_Widget;
    QHash<int, std::function<void()>> m_Handlers;
    QHash<int, int> m_Runs;
};
