// The probe settings: single settings, the settings XML written after each change and read
// back, the notifications, and the files a project may name for the probe library.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/probe/DeviceConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

// Keeps the id and value of each notification in order of arrival, next to what the base listener
// records.
class CConfigListener : public CRecordingListener
{
public:
    std::vector<std::pair<int, int>> Changes;
    void OnDeviceConfigParamChanged(int id, int value) override { Changes.emplace_back(id, value); }
};

// Gives each test a device of its own on the fake probe. The settings themselves sit in the block
// behind DevConfig_Get, which a test reads through Config().
class ProbeSettings : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
    CConfigListener m_Listener;

    void SetUp() override
    {
        DrainEvents();
        // The fake probe knows this name under index 7, the number the tests expect once the name
        // has been set.
        m_Probe.SetDeviceIndex("My Board", 7);
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
    }
    void TearDown() override
    {
        DrainEvents();
        // The device goes first, while the probe it was given by pointer and the listener still
        // exist.
        m_Device.reset();
    }
    // A reference to the live block, not a copy: each use shows the state after the latest call,
    // including DevConfig_Reset.
    const DEV_CONFIG &Config() { return *DevConfig_Get(); }
    std::vector<std::string> Logged()
    {
        // Log lines arrive through the event queue, so they are delivered before the list is read.
        // The list keeps growing until a test clears it.
        DrainEvents();
        return m_Listener.LogLines;
    }
    bool Contains(const std::string &text, const std::string &part)
    {
        return text.find(part) != std::string::npos;
    }
};

} // namespace

TEST_F(ProbeSettings, XmlRoundTripsSpeedsAutomaticAndQuotedNames)
{
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_DEVICE_NAME, "My Board"), 0);
    // Speeds are set in Hz but written to the XML in kHz, so 4000000 becomes 4000.
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SPEED, I64(4000000)), 0);
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_HOST_NAME, "127.0.0.1:3333"), 0);
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_CORE_INDEX, I64(2)), 0);
    std::string xml = m_Device->GetSettingsXml();
    EXPECT_TRUE(Contains(xml, "<Speed>4000</Speed>")) << xml;
    EXPECT_TRUE(Contains(xml, "<DeviceName>\"My Board\"</DeviceName>")) << xml;
    EXPECT_TRUE(Contains(xml, "<CoreIndex>0x2</CoreIndex>")) << xml;
    EXPECT_TRUE(Contains(xml, "<USBSerialNo>0x0</USBSerialNo>")) << xml;
    EXPECT_EQ(xml.rfind("<VortaSettings>", 0), 0u);

    // A speed of 0 stands for automatic and is written as a word instead of a number.
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SPEED, I64(0)), 0);
    xml = m_Device->GetSettingsXml();
    EXPECT_TRUE(Contains(xml, "<Speed>Automatic</Speed>")) << xml;

    // Read back into a block that differs everywhere.
    DevConfig_Reset();
    ASSERT_EQ(m_Device->Configure(xml.c_str()), 0);
    EXPECT_STREQ(Config().DeviceName, "My Board");
    EXPECT_EQ(Config().DeviceIndex, 7);
    EXPECT_EQ(Config().Speed, 0);
    EXPECT_EQ(Config().UseMaxSpeed, 1);
    EXPECT_EQ(Config().UseAdaptive, 0);
    EXPECT_EQ(Config().CoreIndex, 2);
    EXPECT_STREQ(Config().HostName, "127.0.0.1:3333");
    // Writing what was just read must give the same text again, so repeated saving and loading
    // does not drift.
    EXPECT_EQ(m_Device->GetSettingsXml(), xml);

    // The adaptive marker is written as 65 and restored through UseAdaptive.
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SPEED, I64(65535)), 0);
    EXPECT_EQ(Config().UseAdaptive, 1);
    EXPECT_EQ(Config().UseMaxSpeed, 0);
    xml = m_Device->GetSettingsXml();
    EXPECT_TRUE(Contains(xml, "<Speed>65</Speed>")) << xml;
    ASSERT_EQ(m_Device->Configure(xml.c_str()), 0);
    // 65535 divided by 1000 is 65 with the rest dropped, and multiplying back would give only
    // 65000. The full value shows that reading treats 65 as the marker and not as a speed in kHz.
    EXPECT_EQ(Config().Speed, 65535);
    EXPECT_EQ(Config().UseAdaptive, 1);
}

TEST_F(ProbeSettings, DefaultsOfAConfigurationTextAndSingleSettings)
{
    ASSERT_EQ(m_Device->Configure("<VortaSettings><TargetDevice><Speed>Automatic</Speed></TargetDevice>"
                                  "</VortaSettings>"),
              0);
    EXPECT_EQ(Config().HostIF, 1);
    EXPECT_EQ(Config().TargetIF, 1); // not the block's JTAG default
    EXPECT_EQ(Config().Speed, 0);
    EXPECT_EQ(Config().UseMaxSpeed, 1);
    EXPECT_EQ(Config().DeviceIndex, -1);
    const std::vector<std::string> log = Logged();
    // The invalid text value is only logged; Configure above still returned 0. Other lines may be
    // in the log too, hence the search.
    EXPECT_NE(std::find(log.begin(), log.end(), "Invalid configuration parameter string value"), log.end());

    // The maximum speed flag and a fixed speed exclude each other: setting the flag leaves the
    // speed at 0, and setting 12000000 clears the flag.
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_USE_MAX_SPEED, I64(1)), 0);
    EXPECT_EQ(Config().Speed, 0);
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SPEED, I64(12000000)), 0);
    EXPECT_EQ(Config().UseMaxSpeed, 0);

    // A speed that does not fit in Hz reads as the default, not as a wrapped number.
    ASSERT_EQ(m_Device->Configure("<VortaSettings><Speed>5000000</Speed><HostName>h</HostName>"
                                  "</VortaSettings>"),
              0);
    // 5000000 kHz would be 5000000000 Hz, above the 32-bit limit of 4294967295; wrapped, it would
    // read as 705032704.
    EXPECT_EQ(Config().Speed, 0);

    m_Listener.LogLines.clear();
    EXPECT_EQ(m_Device->SetConfigParam(22, I64(1)), -1);
    // The device index is a number setting with id 0, so the text form of the call reports it as
    // unknown.
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_DEVICE_INDEX, "x"), -1);
    // The cast selects the text form of the call. The id is known here, so the complaint is about
    // the value and not the id.
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_HOST_NAME, static_cast<const char *>(nullptr)), -1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Unknown configuration parameter with ID 22",
                                                  "Unknown configuration parameter with ID 0",
                                                  "Invalid configuration parameter string value"}));
}

TEST_F(ProbeSettings, NotificationsFollowEachChange)
{
    DrainEvents();
    m_Listener.Changes.clear();
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_DEVICE_NAME, "My Board"), 0);
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SPEED, I64(4000000)), 0);
    ASSERT_EQ(m_Device->SetConfigParam(DEV_CONFIG_HOST_NAME, "localhost"), 0);
    DrainEvents();
    // The device name gives two notifications, first the index it resolved to (id 0, value 7),
    // then the name itself (id 19). Text settings carry the value 0, while the speed carries its
    // Hz.
    EXPECT_EQ(m_Listener.Changes, (std::vector<std::pair<int, int>>{{0, 7}, {19, 0}, {6, 4000000}, {18, 0}}));
}

TEST_F(ProbeSettings, ProbeScriptAndLogFileStayInTheChosenFolder)
{
    QTemporaryDir project;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(project.isValid() && elsewhere.isValid());
    const QString inside = project.filePath("board.vorta");
    const QString outside = elsewhere.filePath("other.vorta");
    for (const QString &path : {inside, outside}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("HideDeviceSelection=1\n");
    }
    const QString link = project.filePath("link.vorta");
    // The link lies in the project folder but its target does not, so accepting it by its own path
    // would let the outside file in.
    ASSERT_TRUE(QFile::link(outside, link));

    // Nothing is accepted before a folder was chosen.
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SCRIPT_FILE, inside.toUtf8().constData()), -1);
    // The same path that was just refused is accepted once its folder is set.
    m_Device->SetProbeFileFolder(project.path().toUtf8().constData());
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SCRIPT_FILE, inside.toUtf8().constData()), 0);
    EXPECT_STREQ(Config().ScriptFile, inside.toUtf8().constData());

    // For a folder /tmp/abc this gives /tmp/abc/../abcx/other.vorta, which resolves to
    // /tmp/abcx/other.vorta. Both forms begin with the text /tmp/abc, so comparing prefixes
    // without a separator would accept it.
    const std::string escape = project.path().toStdString() + "/../" +
                               QDir(project.path()).dirName().toStdString() + "x/other.vorta";
    // Also refused are a relative name, the folder itself, and a valid path followed by a line
    // break and a second setting.
    const std::string refused[] = {
        outside.toStdString(), link.toStdString(),           escape,
        "board.vorta",         project.path().toStdString(), inside.toStdString() + "\nScriptFile=/x"};
    for (const std::string &path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_SCRIPT_FILE, path.c_str()), -1);
        EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_LOG_FILE, path.c_str()), -1);
    }
    // The refused paths must leave the value accepted earlier in place.
    EXPECT_STREQ(Config().ScriptFile, inside.toUtf8().constData());
    // A log file may be new, but only in the folder.
    const QString newLog = project.filePath("probe.log");
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_LOG_FILE, newLog.toUtf8().constData()), 0);
    // This path lies in the folder, so its length is what gets it refused, and the log file set
    // before stays.
    const std::string longPath = project.path().toStdString() + "/" + std::string(2100, 'a');
    EXPECT_EQ(m_Device->SetConfigParam(DEV_CONFIG_LOG_FILE, longPath.c_str()), -1);
    EXPECT_STREQ(Config().LogFile, newLog.toUtf8().constData());
}

TEST_F(ProbeSettings, LibraryVersionTextAndCommandNames)
{
    // The number splits into major, two digits of minor and two of revision: 62104 is 6, 21 and
    // 04, and the fourth revision gets the letter d. Revision 0 gets no letter, and the minor part
    // keeps its leading zero.
    EXPECT_EQ(CDevice::FormatLibVersion(62104), "6.21d");
    EXPECT_EQ(CDevice::FormatLibVersion(60200), "6.02");
    EXPECT_EQ(CDevice::FormatLibVersion(70000), "7.00");
    EXPECT_EQ(m_Device->GetVortaLibVersionText(), ""); // not connected
    EXPECT_STREQ(CDevice::GetProbeCommandName(7), "ScriptFile");
    EXPECT_STREQ(CDevice::GetProbeCommandName(10), "SupplyPower");
    // Indexes outside the table give an empty text and not null, so the result can be used as a
    // string without a check.
    EXPECT_STREQ(CDevice::GetProbeCommandName(11), "");
    EXPECT_STREQ(CDevice::GetProbeCommandName(-1), "");
    EXPECT_EQ(m_Device->GetProbeInfo().WebServerURL, std::string("http://127.0.0.1:19080"));
}
