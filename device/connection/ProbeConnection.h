#pragma once

// The probe session and its settings (CProbeConnection): opening, configuring and closing the
// connection through the probe host library, the probe settings (one at a time or all from a
// settings XML text, and the XML written back after every change), and what the library tells
// about the device, the probe, its capabilities and the target's endianness.
//
// Owns: the connection state (connected, connection lost) and the endianness and interface speed
// in effect, atomics that any thread reads without a lock; the target, probe and capability
// records, the error texts, the settings XML and the folder probe files must lie in, guarded by
// m_StateMutex; the library version (device thread).
// Locks: m_StateMutex is a leaf: it is held only to copy a record in or out, never across a probe
// call or a call into the host. Whatever talks to the probe (connect, configure, the Update*
// queries) runs on the device thread or under the device's global lock, taken by the caller; the
// part takes no other lock.

#include "device/common/TargetState.h"
#include "foundation/Types.h"
#include "platform/probe/include/vorta_api.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CProbe;
struct DEV_CONFIG;

// What the connection needs of the engine around it; the device implements it.
class IProbeConnectionHost
{
public:
    // Clears the session's run, halt and step state (at connect and at disconnect); the host
    // lets the connection clear its own part with ResetSession.
    virtual void ResetSessionState() = 0;
    virtual void SetRunning(bool running) = 0;
    virtual void SetHalted(bool halted) = 0;
    virtual bool IsStopped() const = 0;
    virtual void SetSourceStepInProgress(bool inProgress) = 0;
    // A connection with download and reset marks the session's first halt as the reset's.
    virtual void SetResetFlag(bool set) = 0;
    // Stops every data stream and trace that runs (disconnect, the end of the session).
    virtual void StopStreams() = 0;
    // Tell the GUI thread: the endianness changed from the values given; a setting changed.
    virtual void ReportEndiannessChanged(int oldDataEndian, int oldCodeEndian) = 0;
    virtual void ReportConfigParamChanged(int id, U64 value) = 0;

protected:
    ~IProbeConnectionHost() = default;
};

// Decides the host a probe settings text names ("host[:port]"): true with `*peer` the text to
// use, false when refused. Registered once at start-up; without one every host passes.
using PROBE_PEER_FILTER_FN = bool (*)(const std::string &host, std::string *peer);
void ProbeConnection_SetPeerFilter(PROBE_PEER_FILTER_FN filter);

class CProbeConnection
{
public:
    CProbeConnection(IProbeConnectionHost &host, CProbe *probe);
    CProbeConnection(const CProbeConnection &) = delete;
    CProbeConnection &operator=(const CProbeConnection &) = delete;

    // ---- Connection state (any thread)

    bool IsConnected() const { return m_Connected.load(); }
    void SetConnected(bool connected) { m_Connected.store(connected); }
    bool IsConnectionLost() const { return m_ConnectionLost.load(); }
    void SetConnectionLost(bool lost) { m_ConnectionLost.store(lost); }
    // Not connected, connection not lost, endianness little (the session's start).
    void ResetSession();

    // ---- Opening and closing (device thread, or a caller that holds the global lock)

    int ConnectSimple();
    int Connect(int mode);
    int FinishConnect(int mode);
    int Disconnect();
    // At the device thread's end while connected: streams stopped, breakpoints off the probe.
    void EndSession();
    int SelectHostIF();
    int SetSuppressDeviceSelectionDialog(bool suppress);
    int ExecVortaScript(const char *path);
    // 0, or the library's code when it answered with an error text; -1 without a buffer.
    int ExecVortaCmd(const char *command, int answerSize, char *answer, bool log);

    // ---- Device, probe and library information (device thread, or under the global lock)

    int UpdateDeviceInfo();
    // The core id of a device name, or -1.
    int GetDeviceInfo(const char *deviceName, U32 *coreId);
    void UpdateSupportedCoresList();
    void UpdateMemZones();
    // The RAM (flash) areas: emptied, then, with a device record given, filled from it.
    void UpdateRamAreaInfo(RADAZIRU_DEVICE_INFO *pInfo);
    void UpdateFlashAreaInfo(RADAZIRU_DEVICE_INFO *pInfo);
    // The probe library's file, version, firmware text (cut before "compiled"), number of known
    // devices and probe serial number, as the library reports them now.
    void UpdateVortaLibPath();
    void UpdateVortaLibVersion();
    void UpdateVortaFirmwareStr();
    void UpdateVortaNumDevices();
    void UpdateVortaSerialNo();
    void UpdateVortaFuncPtrs();
    void UpdateVortaWebserverURL();

    // ---- Endianness and interface speed

    void UpdateEndianess();
    void ApplyDataEndianess(int endian);
    void UpdateTIFSpeed();
    int GetDataEndian() const { return m_DataEndian.load(); }
    int GetCodeEndian() const { return m_CodeEndian.load(); }
    int GetTIFSpeedHz() const { return m_TIFSpeedHz.load(); }
    // Reverses a single 2-, 4- or 8-byte item (and its status bytes) for a big-endian target.
    void SwapForTargetEndianness(U32 size, U8 *data, U8 *status) const;

    // ---- Capabilities

    void UpdateHWCapabilityFlags();
    void ResetHWCapabilityFlags();
    int ReadBMACapability();
    bool ReadSWOTraceCapability();
    bool ReadStreamingTraceCapability();
    bool ReadPowerTraceCapability();
    U8 GetHWCapability(int index) const;
    // Clears both capabilities; false when an index is out of range or the first was already
    // clear (nothing changed).
    bool ClearHWCapabilities(int index, int alsoIndex);

    // ---- Records (any thread: copies taken under the state lock)

    DEVICE_TARGET_INFO GetTargetInfo() const;
    DEVICE_PROBE_INFO GetProbeInfo() const;
    // The RAM start of the selected device; -1 while none is selected.
    U64 GetSelectedRamStart() const;
    std::string GetErrorMsg(int kind) const;
    void SetErrorMsg(int kind, const char *text);
    // The library version for the about and probe dialogs; empty while not connected.
    std::string GetVortaLibVersionText() const;
    static std::string FormatLibVersion(int version);
    // The probe command keyword of an index; empty for any other index.
    static const char *GetProbeCommandName(int index);
    // The zone an access without a zone uses; empty for the library's default zone.
    std::string ResolveMemZone(const char *zone) const;
    bool IsSameMemZone(const char *a, const char *b) const;

    // Probe script and library log file must lie in this folder (the one the user chose, the
    // trusted project folder); empty: none is accepted.
    void SetProbeFileFolder(const char *folder);

    // ---- Probe settings (device thread, or under the global lock)

    int Configure(const char *settingsXml);
    int SetConfigParam(int id, I64 value);
    int SetConfigParam(int id, const char *value);
    // Writes the block as probe settings XML into `buffer` (2048 bytes).
    static void BuildSettingsXml(const DEV_CONFIG &block, char *buffer, int size);
    std::string GetSettingsXml() const;
    // Stores the settings XML of the block in effect and, for an id of 0 or more, reports the
    // change of that setting.
    void AfterConfigChange(int id, U64 value);

private:
    void ApplySpeed();
    void RefreshDeviceSelection();
    // Replaces one area list of the target information with the areas of a device record (none
    // without one).
    void StoreAreas(const RADAZIRU_DEVICE_INFO *record, U32 offset,
                    std::vector<DEVICE_ADDR_AREA> DEVICE_TARGET_INFO::*list);
    bool IsAllowedProbeFile(const char *path, bool mustExist) const;
    void StoreTIFSpeed(int kHz);

    IProbeConnectionHost &m_Host;
    CProbe *m_Probe;

    // Any thread.
    std::atomic<bool> m_Connected{false};
    std::atomic<bool> m_ConnectionLost{false};
    std::atomic<int> m_DataEndian{0};
    std::atomic<int> m_CodeEndian{0};
    std::atomic<int> m_TIFSpeedHz{0};

    // Records other threads read: guarded by m_StateMutex (a leaf lock).
    mutable std::mutex m_StateMutex;
    DEVICE_TARGET_INFO m_TargetInfo;
    DEVICE_PROBE_INFO m_ProbeInfo;
    U8 m_HWCaps[HW_CAPABILITY_COUNT] = {1, 1, 1, 1, 1, 1, 1};
    std::string m_ErrorMsgs[DEVICE_ERR_COUNT];
    std::string m_SettingsXml;
    std::string m_ProbeFileFolder;

    // Device thread.
    int m_LibraryVersion = 0;
};
