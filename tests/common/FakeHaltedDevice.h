#pragma once

// A device on a scripted probe, connected and halted as the GUI sees it, without its thread:
// what a window test needs for a halt it makes up itself. RAII: the device goes, and the events
// it left are drained, with the object.

#include "device/Device.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include <memory>

class CFakeHaltedDevice
{
public:
    CFakeHaltedDevice()
    {
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        m_Device->SetConnected(true);
        m_Device->SetRunning(false);
        m_Device->SetStopped(true);
        m_Device->SetHalted(true);
    }
    CFakeHaltedDevice(const CFakeHaltedDevice &) = delete;
    CFakeHaltedDevice &operator=(const CFakeHaltedDevice &) = delete;
    ~CFakeHaltedDevice()
    {
        m_Device.reset();
        DrainEvents();
    }

    CDevice &Device() { return *m_Device; }
    CFakeProbe &Probe() { return m_Probe; }
    // The device stands at `pc` (with a valid status) and tells a listener, as the event worker does.
    void HaltAt(U64 pc, CDeviceEventListener *listener)
    {
        m_Device->SetRunning(false);
        m_Device->SetHalted(true);
        m_Device->SetExecPC(pc, 0);
        if (listener)
            listener->OnDeviceHaltDone(pc, HALT_REASON_USER_BP);
    }

    // The device runs and tells a listener, as the event worker does.
    void Resume(CDeviceEventListener *listener)
    {
        m_Device->SetHalted(false);
        m_Device->SetRunning(true);
        if (listener)
            listener->OnDeviceResumeDone(RESUME_MODES(0));
    }

private:
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
};
