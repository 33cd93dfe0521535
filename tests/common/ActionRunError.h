#pragma once

// Runs a user action with its arguments and gives back the error text its handler set (empty
// when it succeeded). The error text is the action's "what's this" text, which the command echo
// clears once the handler has returned, so it is taken as the handler sets it.

#include "commands/actions/ActionRegistry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>

inline QString RunActionForError(int id, const QStringList &arguments)
{
    QString error;
    QAction *action = ACTION_GetQAction(id);
    if (!action) {
        ADD_FAILURE() << "action " << id << " has no QAction";
        return error;
    }
    const QMetaObject::Connection watch = QObject::connect(action, &QAction::changed, [&] {
        if (!ACTION_GetError(id).isEmpty())
            error = ACTION_GetError(id);
    });
    ACTION_SetArgList(id, arguments);
    EXPECT_EQ(ACTION_Trigger(id), 0) << id;
    QObject::disconnect(watch);
    return error;
}
