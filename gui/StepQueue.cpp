#include "gui/StepQueue.h"

#include "device/Device.h"
#include "device/common/DeviceJob.h"

bool GUI_IsStepQueued()
{
    // The device answers under its job lock, so a post in progress cannot be half seen.
    CDevice *device = CDevice::GetExisting();
    return device && device->IsJobLimitReached(JT_UNUSED_10, 1);
}
