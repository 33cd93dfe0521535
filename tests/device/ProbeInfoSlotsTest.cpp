// The device's probe-information slots, invoked by name, against a scripted probe whose answers the
// test chooses: library version, serial number, firmware text, device count, library path and the
// RAM and flash areas of a device record.

#include "common/StubProbe.h"

#include "device/Device.h"
#include "device/probe/Probe.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <cstring>
#include <string>

namespace {

// A probe that answers each overridden query from a public field, so a test sets the fields first
// and then invokes a slot. Whatever is not overridden here, such as the DllVersion field the first
// test sets, comes from the base class.
class CInfoProbe final : public CStubProbe
{
public:
    int SerialNo = 0;
    std::string Firmware;
    int DeviceCount = 0;
    std::string LibraryPath;
    int GetSerialNo() override { return SerialNo; }
    void GetFirmwareString(char *text, int size) override
    {
        // strncpy writes no terminator when the text has size characters or more, so the next line
        // sets the last byte itself. That needs a size of at least 1.
        std::strncpy(text, Firmware.c_str(), size_t(size));
        text[size - 1] = 0;
    }
    // Only the count query, index -1 with a null record, gets the device count; other combinations
    // fail with -1.
    int GetDeviceInfo(int index, void *info) override { return index == -1 && !info ? DeviceCount : -1; }
    std::string GetLibraryPath() override { return LibraryPath; }
};

// m_Env must stay the first member, because the two references below are bound to objects it
// holds.
class ProbeInfoSlotsTest : public ::testing::Test
{
protected:
    CStubProbeDevice<CInfoProbe> m_Env;
    CInfoProbe &m_Probe = m_Env.Probe;
    CDevice &m_Device = *m_Env.Device;

    // The direct connection runs the slot in this thread before the call returns, so its result
    // can be checked right after. A slot name that does not exist makes invokeMethod return false.
    void Invoke(const char *slot)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&m_Device, slot, Qt::DirectConnection)) << slot;
    }
};

} // namespace

TEST_F(ProbeInfoSlotsTest, LibraryAndProbeAnswersAreStored)
{
    m_Probe.DllVersion = 71203;
    m_Probe.SerialNo = 123456789;
    m_Probe.DeviceCount = 17;
    m_Probe.Firmware = "Bridge V3 compiled Jan  1 2026 compiled twice";
    m_Probe.LibraryPath = "C:\\probe\\lib\\vorta.dll";
    for (const char *slot : {"UpdateVortaLibVersion", "UpdateVortaSerialNo", "UpdateVortaNumDevices",
                             "UpdateVortaFirmwareStr", "UpdateVortaLibPath"})
        Invoke(slot);
    const DEVICE_PROBE_INFO info = m_Device.GetProbeInfo();
    EXPECT_EQ(info.LibraryVersion, 71203);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check:
    // 71203 must read as 7.12 plus some ending.
    EXPECT_EQ(m_Device.GetVortaLibVersionText().rfind("7.12", 0), 0u) << m_Device.GetVortaLibVersionText();
    EXPECT_EQ(info.SerialNo, 123456789);
    EXPECT_EQ(info.DeviceCount, 17);
    EXPECT_STREQ(info.Firmware, "Bridge V3 ") << "cut before the first \"compiled\"";
    EXPECT_EQ(info.LibraryPath, "C:/probe/lib/vorta.dll");

    // A firmware text that fills the whole buffer stays terminated; a path too long to keep whole
    // is not kept cut.
    m_Probe.Firmware = std::string(400, 'x');
    m_Probe.LibraryPath = "/" + std::string(3000, 'p');
    Invoke("UpdateVortaFirmwareStr");
    Invoke("UpdateVortaLibPath");
    EXPECT_EQ(std::strlen(m_Device.GetProbeInfo().Firmware), size_t(DEVICE_FIRMWARE_SIZE - 1));
    EXPECT_EQ(m_Device.GetProbeInfo().LibraryPath, "");
}

TEST_F(ProbeInfoSlotsTest, AreasComeFromTheRecordAndGoWithoutOne)
{
    // The braces zero the whole record, so entries not filled below have size 0 and must not show
    // up as areas: two RAM areas and one flash area are expected.
    RADAZIRU_DEVICE_INFO record{};
    record.SizeOfStruct = sizeof(record);
    record.aRamArea[0] = {0x20000000, 0x4000};
    record.aRamArea[1] = {0x10000000, 0x800};
    record.aFlashArea[0] = {0x08000000, 0x100000};
    ASSERT_TRUE(QMetaObject::invokeMethod(&m_Device, "UpdateRamAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, &record)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&m_Device, "UpdateFlashAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, &record)));
    DEVICE_TARGET_INFO info = m_Device.GetTargetInfo();
    ASSERT_EQ(info.RamAreas.size(), 2u);
    EXPECT_EQ(info.RamAreas[1].Address, 0x10000000u);
    EXPECT_EQ(info.RamAreas[1].Size, 0x800u);
    ASSERT_EQ(info.FlashAreas.size(), 1u);
    EXPECT_EQ(info.FlashAreas[0].Size, 0x100000u);

    // A null record empties the list that belongs to this slot and no other.
    ASSERT_TRUE(QMetaObject::invokeMethod(&m_Device, "UpdateRamAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, nullptr)));
    // info is a copy taken before the last call, so it has to be fetched again.
    info = m_Device.GetTargetInfo();
    EXPECT_TRUE(info.RamAreas.empty());
    EXPECT_EQ(info.FlashAreas.size(), 1u) << "the flash areas stay";
}
