// The system's local time for the assembly-code exporter's header: the one place of the
// exporter that reads Qt, so that the rest stays free of it.

#include "views/source/export/AsmExportClock.h"

#include <QDateTime>

CDASM_DATE AsmExportClock_LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return CDASM_DATE{now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                      now.time().minute()};
}
