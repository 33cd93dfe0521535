#pragma once

// A scripted probe for the engine's table tests, and the device that runs on it. CStubProbe is a
// connected, halted probe whose memory and commands always succeed; a test derives from it and
// overrides the calls it looks at. CStubProbeDevice owns one such probe and a device on it
// without its thread (the test calls the operations directly), with a recording listener, for
// the lifetime of a test.

#include "common/DeviceTestSupport.h"

#include "device/Device.h"
#include "device/probe/Probe.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CStubProbe : public CProbe
{
public:
    const char *Open() override { return nullptr; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsConnected() override { return true; }
    int GetDllVersion() override { return DllVersion; }
    int IsHalted() override { return Halted ? 1 : 0; }
    int Halt() override { return 0; }
    int GoEx(U32, U32) override { return 0; }
    int Step() override { return 0; }
    int Reset() override { return 0; }
    int ReadMem(U64, U32 n, void *, U32) override { return int(n); }
    int WriteMem(U64, U32 n, const void *, U32) override { return int(n); }
    // Records the command and answers without an error text.
    int ExecCommand(const char *command, char *answer, int size) override
    {
        Commands.push_back(command);
        if (answer && size > 0)
            answer[0] = 0;
        return 0;
    }

    int DllVersion = 80000;
    bool Halted = true;
    std::vector<std::string> Commands;
};

// A stub probe whose target names two memory zones, as an ARM debug port names its access ports.
class CTwoZoneStubProbe : public CStubProbe
{
public:
    int GetMemZones(void *zones, int maxZones) override
    {
        const char *names[] = {"AHB-AP", "APB-AP"};
        int count = 0;
        for (const char *name : names) {
            if (count >= maxZones)
                break;
            std::strcpy(static_cast<char *>(zones) + count * PROBE_MEM_ZONE_RECORD_SIZE, name);
            count++;
        }
        return count;
    }
};

template <typename PROBE> class CStubProbeDevice
{
public:
    explicit CStubProbeDevice(const CORE_STATIC_INFO *info = nullptr)
    {
        Device = MakeHaltedDevice(&Probe, info);
        DeviceListeners_SetDataManager(&Listener);
    }
    ~CStubProbeDevice()
    {
        Device.reset();
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    CStubProbeDevice(const CStubProbeDevice &) = delete;
    CStubProbeDevice &operator=(const CStubProbeDevice &) = delete;

    // Log lines that hold `text`, after the pending events have been delivered.
    int LogCount(const std::string &text, bool exact = false)
    {
        DrainEvents();
        int n = 0;
        for (const std::string &line : Listener.LogLines)
            n += (exact ? line == text : line.find(text) != std::string::npos) ? 1 : 0;
        return n;
    }

    CDeviceLogOn LogOn;
    PROBE Probe;
    CRecordingListener Listener;
    std::unique_ptr<CDevice> Device;
};
