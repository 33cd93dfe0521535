#pragma once

#include "foundation/Types.h"

#include <QList>
#include <QObject>

// Collects the target data that the windows ask for and hands it out when the
// device has read it. One per process, made before the main window.
class CDeviceDataManager : public QObject
{
    Q_OBJECT

public:
    // The process-wide manager, created on first use.
    static CDeviceDataManager *GetInstance();

    // Requests of target data not answered yet.
    qsizetype GetPendingRequestCount() const { return m_PendingRequests.size(); }

private:
    CDeviceDataManager();

    struct PendingRequest
    {
        U64 Address = 0;
        U64 Size = 0;
    };
    QList<PendingRequest> m_PendingRequests;
};
