#include "expr/DeviceDataManager.h"

CDeviceDataManager *CDeviceDataManager::GetInstance()
{
    // Lives for the whole run, like the device it listens to.
    static CDeviceDataManager *instance = new CDeviceDataManager();
    return instance;
}

CDeviceDataManager::CDeviceDataManager()
{
    // The device layer registers its event listeners when it exists; until then
    // there is nothing to listen to.
    m_PendingRequests.clear();
}
