// The services the data windows reach upwards through, and their user actions by name.

#include "views/data/DataWindowServices.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"

#include <QHash>

#include <cstring>

namespace {

// Keeps one table of function pointers and forwards the data windows' questions to it.
// DataWindows_SetServices has to fill the table first; until then the pointers are null and the
// forwarding functions do nothing or answer false or an empty value. Finding an action is
// separate: it searches the action table by object name and remembers the row number.
DATA_WINDOW_SERVICES s_Services;

} // namespace

void DataWindows_SetServices(const DATA_WINDOW_SERVICES &services)
{
    // Replaces the whole table, so a pointer left null in the argument also removes the service
    // set before.
    s_Services = services;
}

const DATA_WINDOW_SERVICES &DataWindows_GetServices()
{
    return s_Services;
}

void DataWindows_SetDataBreakpointSymbol(const QString &expression)
{
    if (s_Services.SetDataBreakpointSymbol)
        s_Services.SetDataBreakpointSymbol(expression);
}

bool DataWindows_IsExpressionGraphable(const QString &expression)
{
    return s_Services.IsExpressionGraphable && !expression.isEmpty() &&
           s_Services.IsExpressionGraphable(expression);
}

QString DataWindows_GetActiveTaskName()
{
    return s_Services.GetActiveTaskName ? s_Services.GetActiveTaskName() : QString();
}

QIcon DataWindows_GetBreakpointIconAt(U64 address)
{
    return s_Services.GetBreakpointIconAt ? s_Services.GetBreakpointIconAt(address) : QIcon();
}

QAction *DataWindows_UserAction(const char *objectName)
{
    // The table is constant: each name is looked up once.
    static QHash<QByteArray, int> ids;
    const QByteArray name(objectName);
    auto found = ids.constFind(name);
    if (found == ids.constEnd()) {
        // -1 marks a name that no row carries; it is stored too, so an unknown name does not cause
        // a second scan.
        int id = -1;
        for (int i = 0; i < ACTION_COUNT && id < 0; ++i) {
            const char *rowName = ACTION_GetInfo(i).ObjectName;
            if (rowName && std::strcmp(rowName, objectName) == 0)
                id = i;
        }
        found = ids.insert(name, id);
    }
    return found.value() < 0 ? nullptr : ACTION_GetQAction(found.value());
}
