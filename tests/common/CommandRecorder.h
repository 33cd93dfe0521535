#pragma once

// Stand-ins for the handlers of user actions a window runs (the main window's commands in the
// real program): each named row is linked to a QAction of its own that records the call as
// "Name(arg1, arg2)" instead of carrying it out. RAII: the rows are unlinked again with the
// object. GUI thread only.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"

#include <QAction>
#include <QStringList>
#include <QWidget>

#include <initializer_list>

class CCommandRecorder
{
public:
    // Rows by command name ("Debug.RunTo") or by id.
    CCommandRecorder(std::initializer_list<const char *> names, std::initializer_list<int> ids = {})
    {
        for (const char *name : names)
            Link(ACTION_FindIdByName(QLatin1String(name)));
        for (int id : ids)
            Link(id);
    }
    ~CCommandRecorder() { ACTION_UnlinkWidgetActions(&m_Owner); }
    CCommandRecorder(const CCommandRecorder &) = delete;
    CCommandRecorder &operator=(const CCommandRecorder &) = delete;

    // Every call so far, in order.
    QStringList Calls;
    // The same calls' arguments one by one (an argument may itself hold ", ").
    QList<QStringList> Arguments;

private:
    void Link(int id)
    {
        if (id < 0)
            return;
        auto *action = new QAction(&m_Owner);
        ACTION_LinkQAction(id, action);
        QObject::connect(action, &QAction::triggered, [this, id] {
            const QString name = ACTION_GetName(id).isEmpty() ? QString::number(id) : ACTION_GetName(id);
            Arguments.append(ACTION_GetArgs(id));
            Calls.append(name + QLatin1Char('(') + Arguments.last().join(QStringLiteral(", ")) +
                         QLatin1Char(')'));
        });
    }

    QWidget m_Owner;
};
