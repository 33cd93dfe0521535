#include "gui/ActionState.h"

#include <QAction>

namespace {

// A dynamic property: it travels with the QAction and needs no table of its own.
const char *const COMMAND_ENABLED_PROPERTY = "telvoCommandEnabled";

} // namespace

void GUI_SetActionEnabled(QAction *action, bool enabled)
{
    if (!action)
        return;
    GUI_SetActionCommandFlag(action, enabled);
    action->setEnabled(enabled);
}

void GUI_SetActionCommandFlag(QAction *action, bool enabled)
{
    if (action)
        action->setProperty(COMMAND_ENABLED_PROPERTY, enabled);
}

bool GUI_IsActionCommandEnabled(const QAction *action)
{
    return action && action->property(COMMAND_ENABLED_PROPERTY).toBool();
}
