#pragma once

// A device that runs its own thread on a scripted probe, for tests of what other threads do
// beside the device thread, and a hold of the probe's gate for a scope.

#include "common/FakeProbe.h"

#include "device/Device.h"

#include <memory>

// Keeps the probe's calls blocked while it lives (each for at most CFakeProbe::kHoldLimit).
class CProbeHold
{
public:
    explicit CProbeHold(CFakeProbe &probe) : m_Probe(probe) { m_Probe.Hold(); }
    ~CProbeHold() { m_Probe.Release(); }
    CProbeHold(const CProbeHold &) = delete;
    CProbeHold &operator=(const CProbeHold &) = delete;

private:
    CFakeProbe &m_Probe;
};

// The device and its probe; the probe is let go before the device waits for its thread.
class CThreadedFakeDevice
{
public:
    CThreadedFakeDevice()
    {
        DEVICE_OPTIONS options;
        options.Probe = &Probe;
        Device = std::make_unique<CDevice>(options);
    }
    ~CThreadedFakeDevice()
    {
        Probe.Release();
        Device.reset();
    }
    CThreadedFakeDevice(const CThreadedFakeDevice &) = delete;
    CThreadedFakeDevice &operator=(const CThreadedFakeDevice &) = delete;

    CFakeProbe Probe;
    std::unique_ptr<CDevice> Device;
};
