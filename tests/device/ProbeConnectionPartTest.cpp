// The connection part on its own, without a device: the session's run state, the streams and the
// reports to the GUI thread go through a recording host; the probe is the scripted fake probe.

#include "common/FakeProbe.h"

#include "device/common/DeviceTypes.h"
#include "device/connection/ProbeConnection.h"
#include "device/probe/DeviceConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Records every call of the part, in order, as one text each.
class CRecordingConnectionHost final : public IProbeConnectionHost
{
public:
    std::vector<std::string> Calls;
    bool Stopped = false;
    bool ResetFlag = false;
    std::vector<std::pair<int, U64>> ConfigReports;
    CProbeConnection *Connection = nullptr;

    // As the device does: the connection's own session state is cleared with the rest.
    void ResetSessionState() override
    {
        Calls.push_back("ResetSessionState");
        if (Connection)
            Connection->ResetSession();
    }
    void SetRunning(bool running) override { Calls.push_back(running ? "Running" : "NotRunning"); }
    void SetHalted(bool halted) override { Calls.push_back(halted ? "Halted" : "NotHalted"); }
    bool IsStopped() const override { return Stopped; }
    void SetSourceStepInProgress(bool inProgress) override
    {
        Calls.push_back(inProgress ? "StepInProgress" : "NoStepInProgress");
    }
    void SetResetFlag(bool set) override { ResetFlag = set; }
    void StopStreams() override { Calls.push_back("StopStreams"); }
    void ReportEndiannessChanged(int oldDataEndian, int oldCodeEndian) override
    {
        Calls.push_back("Endianness " + std::to_string(oldDataEndian) + "," + std::to_string(oldCodeEndian));
    }
    void ReportConfigParamChanged(int id, U64 value) override { ConfigReports.emplace_back(id, value); }

    bool Called(const std::string &call) const
    {
        for (const std::string &c : Calls)
            if (c == call)
                return true;
        return false;
    }
};

class ProbeConnectionPart : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CRecordingConnectionHost m_Host;
    CProbeConnection m_Connection{m_Host, &m_Probe};

    void SetUp() override
    {
        DevConfig_Reset();
        m_Host.Connection = &m_Connection;
    }
    void TearDown() override { DevConfig_Reset(); }
};

} // namespace

// Opening the session: the mode decides the reset flag, a connect-only connection takes a halted
// target as halted, and a probe that never connects leaves the part unconnected with the probe
// closed.
TEST_F(ProbeConnectionPart, ConnectSetsTheSessionStateThroughTheHost)
{
    struct Case
    {
        const char *Name;
        int Mode;
        int ConnectFailures;
        int ProbeHalted;
        int Result;
        bool Connected;
        bool ResetFlag;
        bool TakenAsHalted;
    };
    const Case cases[] = {
        {"connect only, halted target", CM_CONNECT_ONLY, 0, 1, 0, true, false, true},
        {"connect only, running target", CM_CONNECT_ONLY, 0, 0, 0, true, false, false},
        {"download and reset", CM_DOWNLOAD_RESET, 0, 1, 0, true, true, false},
        {"one failed attempt is retried", CM_CONNECT_ONLY, 1, 0, 0, true, false, false},
        {"the probe never connects", CM_CONNECT_ONLY, 2, 1, -1, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Connection.Disconnect();
        m_Host.Calls.clear();
        m_Host.ResetFlag = !c.ResetFlag;
        m_Probe.SetConnectFailures(c.ConnectFailures);
        m_Probe.SetHalted(c.ProbeHalted);
        const int closesBefore = m_Probe.CloseCalls();

        EXPECT_EQ(m_Connection.Connect(c.Mode), c.Result);
        EXPECT_EQ(m_Connection.IsConnected(), c.Connected);
        EXPECT_EQ(m_Host.ResetFlag, c.ResetFlag);
        EXPECT_TRUE(m_Host.Called("ResetSessionState"));
        EXPECT_EQ(m_Host.Called("Halted"), c.TakenAsHalted);
        if (c.Connected)
            EXPECT_TRUE(m_Host.Called("Running"));
        else
            EXPECT_GT(m_Probe.CloseCalls(), closesBefore) << "a failed connection closes the probe";
    }
}

// Closing the session stops the streams only while connected, always clears the session and
// closes the probe.
TEST_F(ProbeConnectionPart, DisconnectStopsStreamsOnlyWhileConnected)
{
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        m_Connection.SetConnected(connected);
        m_Host.Calls.clear();
        const int closesBefore = m_Probe.CloseCalls();
        EXPECT_EQ(m_Connection.Disconnect(), 0);
        EXPECT_EQ(m_Host.Called("StopStreams"), connected);
        EXPECT_TRUE(m_Host.Called("ResetSessionState"));
        EXPECT_TRUE(m_Host.Called("NotRunning"));
        EXPECT_FALSE(m_Connection.IsConnected());
        EXPECT_EQ(m_Probe.CloseCalls(), closesBefore + 1);
    }
}

// A setting is stored, written back into the settings XML and reported with its id; an endianness
// change is reported with the values it replaced; an unknown id changes and reports nothing.
TEST_F(ProbeConnectionPart, SettingsAreReportedThroughTheHost)
{
    struct Case
    {
        const char *Name;
        int Id;
        I64 Value;
        int Result;
        const char *XmlHolds; // null: no report expected
        const char *EndiannessReport;
    };
    const Case cases[] = {
        {"big endian", DEV_CONFIG_ENDIAN, 1, 0, "<Endian>0x1</Endian>", "Endianness 0,0"},
        {"back to little endian", DEV_CONFIG_ENDIAN, 0, 0, "<Endian>0x0</Endian>", "Endianness 1,1"},
        {"core index", DEV_CONFIG_CORE_INDEX, 3, 0, "<CoreIndex>0x3</CoreIndex>", nullptr},
        {"unknown id", 9999, 1, -1, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Calls.clear();
        m_Host.ConfigReports.clear();
        EXPECT_EQ(m_Connection.SetConfigParam(c.Id, c.Value), c.Result);
        if (c.XmlHolds) {
            ASSERT_EQ(m_Host.ConfigReports.size(), 1u);
            EXPECT_EQ(m_Host.ConfigReports[0].first, c.Id);
            EXPECT_EQ(m_Host.ConfigReports[0].second, U64(c.Value));
            EXPECT_NE(m_Connection.GetSettingsXml().find(c.XmlHolds), std::string::npos)
                << m_Connection.GetSettingsXml();
        } else {
            EXPECT_TRUE(m_Host.ConfigReports.empty());
        }
        if (c.EndiannessReport) {
            EXPECT_TRUE(m_Host.Called(c.EndiannessReport));
            EXPECT_EQ(m_Connection.GetDataEndian(), int(c.Value));
        }
    }
}

// Clearing capabilities changes them once; indexes outside the table change nothing.
TEST_F(ProbeConnectionPart, CapabilitiesAreClearedOnce)
{
    struct Case
    {
        const char *Name;
        int Index;
        int AlsoIndex;
        bool Changed;
    };
    const Case cases[] = {
        {"first clear", HW_CAP_SWO, HW_CAP_STREAMING_TRACE, true},
        {"already clear", HW_CAP_SWO, HW_CAP_POWER_TRACE, false},
        {"index below the table", -1, HW_CAP_SWO, false},
        {"second index past the table", HW_CAP_BMA, HW_CAPABILITY_COUNT, false},
    };
    m_Connection.ResetHWCapabilityFlags();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(m_Connection.ClearHWCapabilities(c.Index, c.AlsoIndex), c.Changed);
    }
    EXPECT_EQ(m_Connection.GetHWCapability(HW_CAP_SWO), 0);
    EXPECT_EQ(m_Connection.GetHWCapability(HW_CAP_STREAMING_TRACE), 0);
    EXPECT_EQ(m_Connection.GetHWCapability(HW_CAP_POWER_TRACE), 1) << "an unchanged clear leaves the second";
    EXPECT_EQ(m_Connection.GetHWCapability(HW_CAP_BMA), 1);
}
