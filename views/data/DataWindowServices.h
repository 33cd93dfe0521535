#pragma once

// What the data windows (Local Data, Global Data, Functions) need of windows above them: the
// breakpoint window's data-breakpoint actions, the data-sampling window's graph question and the
// RTOS layer's active task. Registered at start-up; a missing service answers "none". GUI thread
// only.

#include "foundation/Types.h"

#include <QIcon>
#include <QString>

struct DATA_WINDOW_SERVICES
{
    // The expression the data-breakpoint actions (set, clear, edit) act on from now on.
    void (*SetDataBreakpointSymbol)(const QString &expression) = nullptr;
    // Whether the data-sampling window can graph an expression.
    bool (*IsExpressionGraphable)(const QString &expression) = nullptr;
    // The name of the RTOS task whose frames the call stack shows; empty while none is active.
    QString (*GetActiveTaskName)() = nullptr;
    // The breakpoint window's state icon of an address; a null icon without a breakpoint there.
    QIcon (*GetBreakpointIconAt)(U64 address) = nullptr;
};

void DataWindows_SetServices(const DATA_WINDOW_SERVICES &services);
const DATA_WINDOW_SERVICES &DataWindows_GetServices();

// Thin answers over the services.
void DataWindows_SetDataBreakpointSymbol(const QString &expression);
bool DataWindows_IsExpressionGraphable(const QString &expression);
QString DataWindows_GetActiveTaskName();
QIcon DataWindows_GetBreakpointIconAt(U64 address);

// The user action whose QAction has an object name ("actionShowSource"); null when it is not
// linked.
class QAction;
QAction *DataWindows_UserAction(const char *objectName);
