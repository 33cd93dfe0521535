// The device database: the shipped file, validation of bad input, and where user additions come from.
#include "devicedb/device_db.h"
#include "probe_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vorta::DeviceDb;

// Creates a new, empty directory and returns its path, or an empty string on failure. The caller
// must check for that and remove the directory itself.
std::string makeTempDir()
{
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vorta-db-test-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

// Writes the bytes unchanged. The stream is closed when the function returns, so the file is
// complete before a test loads it. A failed write is not reported here and would show up only in
// the caller's checks.
void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(ShippedDeviceDb, LoadsCleanlyWithTheEmulatedBoards)
{
    DeviceDb db;
    std::vector<std::string> warnings;
    int added = vorta::devicedb_loadDirectory(&db, VORTA_TEST_DEVICE_DIR, &warnings);
    // The message is built only when the check fails, which means the list has an element and
    // front() is valid.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // A lower bound, so that devices can be added to the shipped files without changing this test.
    ASSERT_GE(added, 5);
    struct Expected
    {
        const char *name;
        const char *machine;
        const char *binary;
        uint32_t coreId;
    };
    const Expected expected[] = {
        {"MPS2-AN385", "mps2-an385", "qemu-system-arm", 0x030000FF},
        {"MPS2-AN386", "mps2-an386", "qemu-system-arm", 0x0E0000FF},
        {"MPS2-AN505", "mps2-an505", "qemu-system-arm", 0x0E0200FF},
        {"FE310", "sifive_e", "qemu-system-riscv32", 0x13FFFFFF},
        {"RISC-V virt (RV32)", "virt", "qemu-system-riscv32", 0x13FFFFFF},
    };
    for (const Expected &e : expected) {
        int index = vorta::devicedb_findIndex(db, e.name);
        // Stops the test on -1, which the cast to size_t below would turn into a huge index.
        ASSERT_GE(index, 0) << e.name;
        const vorta::DeviceEntry &device = *db.devices[size_t(index)];
        EXPECT_EQ(device.qemu.machine, e.machine);
        EXPECT_EQ(device.qemu.binary, e.binary);
        EXPECT_EQ(device.coreId, e.coreId);
        EXPECT_GT(device.clockHz, 0u) << e.name;
        EXPECT_FALSE(device.ram.empty()) << e.name;
        EXPECT_FALSE(device.flash.empty()) << e.name;
        EXPECT_NE(vorta::devicedb_coreName(device.coreId), nullptr) << e.name;
    }
    // Every core family listed is one the device dialog accepts.
    const uint32_t accepted[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 19};
    for (const auto &device : db.devices) {
        // The top byte of the core ID is the family: 0x030000FF gives 3 and 0x13FFFFFF gives 0x13,
        // which is 19. Both are in the list.
        uint32_t family = device->coreId >> 24;
        EXPECT_NE(std::find(std::begin(accepted), std::end(accepted), family), std::end(accepted))
            << device->name;
    }
    // Names are matched without regard to case. The loop above has already found "MPS2-AN385", so
    // this cannot pass by comparing -1 with -1.
    EXPECT_EQ(vorta::devicedb_findIndex(db, "mps2-an385"), vorta::devicedb_findIndex(db, "MPS2-AN385"));
    EXPECT_EQ(vorta::devicedb_findIndex(db, ""), -1);
    EXPECT_EQ(vorta::devicedb_findIndex(db, nullptr), -1);
}

TEST(DeviceDbParsing, BrokenXmlIsAnErrorWithItsPosition)
{
    const char *broken[] = {
        "",
        "<DeviceDatabase>",
        "<DeviceDatabase><Device Name=\"x\"></DeviceDatabase>",
        // One text on two lines; the parentheses say its pieces are joined on purpose.
        ("<DeviceDatabase>\n  <Device Name=\"a\" CoreId=\"0x1\">\n  <Ram start=0x1 "
         "size=\"4\"/></Device></DeviceDatabase>"),
        "<Other/>",
        "\xff\xfe<\x00",
    };
    for (const char *text : broken) {
        // A new database for each text, so the emptiness check below speaks about this text alone.
        DeviceDb db;
        std::string error;
        EXPECT_EQ(vorta::devicedb_loadText(&db, text, "test.xml", nullptr, &error), -1) << text;
        EXPECT_NE(error.find("test.xml"), std::string::npos) << error;
        // A broken document adds nothing, not even a device read before the error was met.
        EXPECT_TRUE(db.devices.empty());
    }
    DeviceDb db;
    std::string error;
    vorta::devicedb_loadText(&db, "<DeviceDatabase>\n\n  <Device Name=\"a\" <", "where.xml", nullptr, &error);
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(DeviceDbParsing, BadEntriesAreSkippedWithAReason)
{
    // One good entry and fourteen bad ones. WrapRam runs past the end of the 64-bit address space:
    // 0xFFFFFFFFFFFFFFF0 + 0x20 wraps to 0x10. HugeBank has 0x10000 * 0x10000 = 2^32 bytes, which
    // would become 0 in 32 bits. The last entry, "good", repeats the first name in another case.
    const std::string text = R"(<DeviceDatabase>
    <Device Name="Good" CoreId="0x030000FF" ClockHz="1000"><Ram start="0x20000000" size="0x1000"/>
      <FlashBank name="F" base="0"><Blocks count="2" size="0x400"/></FlashBank>
      <Qemu binary="qemu-system-arm" machine="mps2-an385"/></Device>
    <Device CoreId="0x1"/>
    <Device Name="NoCore"/>
    <Device Name="BadCore" CoreId="zz"/>
    <Device Name="BadEndian" CoreId="1" Endian="middle"/>
    <Device Name="EmptyRam" CoreId="1"><Ram start="0" size="0"/></Device>
    <Device Name="WrapRam" CoreId="1"><Ram start="0xFFFFFFFFFFFFFFF0" size="0x20"/></Device>
    <Device Name="NoBlocks" CoreId="1"><FlashBank base="0"/></Device>
    <Device Name="HugeBank" CoreId="1"><FlashBank base="0"><Blocks count="0x10000" size="0x10000"/></FlashBank></Device>
    <Device Name="ShellMachine" CoreId="1"><Qemu binary="qemu-system-arm" machine="virt,x;rm -rf ~"/></Device>
    <Device Name="PathBinary" CoreId="1"><Qemu binary="/tmp/evil" machine="virt"/></Device>
    <Device Name="OptionCpu" CoreId="1"><Qemu binary="qemu-system-arm" machine="virt" cpu="-monitor"/></Device>
    <Device Name="Bios" CoreId="1"><Qemu binary="qemu-system-riscv32" machine="virt" bios="/tmp/x.bin"/></Device>
    <Device Name="Unknown" CoreId="1"><Script>rm</Script></Device>
    <Device Name="good" CoreId="0x1"/>
  </DeviceDatabase>)";
    DeviceDb db;
    std::vector<std::string> warnings;
    std::string error;
    // The result is the number of devices added. Bad entries do not turn it into -1 as broken XML
    // does.
    EXPECT_EQ(vorta::devicedb_loadText(&db, text, "mixed.xml", &warnings, &error), 1) << error;
    ASSERT_EQ(db.devices.size(), 1u);
    // Of the two names that differ only in case, the earlier entry is the one kept.
    EXPECT_EQ(db.devices[0]->name, "Good");
    // The bank size is worked out from its blocks: 2 * 0x400 = 0x800.
    EXPECT_EQ(db.devices[0]->flash[0].totalSize, 0x800u);
    // One warning for each skipped entry, so a new bad entry in the text raises this number by
    // one.
    EXPECT_EQ(warnings.size(), 14u);
    for (const std::string &warning : warnings) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(warning.rfind("mixed.xml: ", 0), 0u) << warning;
    }
}

TEST(DeviceDbParsing, QemuNamesAreStrict)
{
    EXPECT_TRUE(vorta::devicedb_isSafeQemuName("mps2-an385"));
    EXPECT_TRUE(vorta::devicedb_isSafeQemuName("sifive_e"));
    EXPECT_TRUE(vorta::devicedb_isSafeQemuName("cortex-m33"));
    EXPECT_FALSE(vorta::devicedb_isSafeQemuName(""));
    // A leading dash would let the name be read as an option on QEMU's command line.
    EXPECT_FALSE(vorta::devicedb_isSafeQemuName("-S"));
    // QEMU separates the properties of an option with commas, so a comma would let a machine name
    // carry extra settings.
    EXPECT_FALSE(vorta::devicedb_isSafeQemuName("virt,accel=kvm"));
    EXPECT_FALSE(vorta::devicedb_isSafeQemuName("Virt"));
    // The limit is 64 characters: 65 are refused here and 64 accepted on the next line.
    EXPECT_FALSE(vorta::devicedb_isSafeQemuName(std::string(65, 'a')));
    EXPECT_TRUE(vorta::devicedb_isSafeQemuName(std::string(64, 'a')));
    EXPECT_TRUE(vorta::devicedb_isSafeQemuBinary("qemu-system-riscv32"));
    // The common prefix is not enough; a target name has to follow it.
    EXPECT_FALSE(vorta::devicedb_isSafeQemuBinary("qemu-system-"));
    EXPECT_FALSE(vorta::devicedb_isSafeQemuBinary("sh"));
    EXPECT_FALSE(vorta::devicedb_isSafeQemuBinary("/usr/bin/qemu-system-arm"));
}

TEST(DeviceDbFiles, OnlyRegularFilesAndNoLinks)
{
    std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    writeFile(dir + "/a.xml", "<DeviceDatabase><Device Name=\"A\" CoreId=\"0x030000FF\"/></DeviceDatabase>");
    // The link leads to the valid a.xml, so the content gives no reason to refuse it.
    ASSERT_EQ(symlink((dir + "/a.xml").c_str(), (dir + "/link.xml").c_str()), 0);
    // A directory whose name ends in .xml shows that the extension alone does not make an entry
    // loadable.
    ASSERT_EQ(mkdir((dir + "/dir.xml").c_str(), 0700), 0);
    writeFile(dir + "/broken.xml", "<DeviceDatabase><Device");
    // Holds a valid device, so reading it by mistake would give a second device, "T". It is passed
    // over without a warning.
    writeFile(dir + "/notes.txt", "<DeviceDatabase><Device Name=\"T\" CoreId=\"1\"/></DeviceDatabase>");

    DeviceDb db;
    std::vector<std::string> warnings;
    // The broken file, the directory and the link do not stop the scan: a.xml is still loaded and
    // counted.
    EXPECT_EQ(vorta::devicedb_loadDirectory(&db, dir, &warnings), 1);
    ASSERT_EQ(db.devices.size(), 1u);
    EXPECT_EQ(db.devices[0]->name, "A");
    EXPECT_EQ(warnings.size(), 3u); // broken.xml, dir.xml, link.xml

    std::string error;
    // Links are refused when a file is loaded by name too, not just during a directory scan.
    EXPECT_EQ(vorta::devicedb_loadFile(&db, dir + "/link.xml", nullptr, &error), -1);
    EXPECT_EQ(vorta::devicedb_loadFile(&db, dir + "/missing.xml", nullptr, &error), -1);
    EXPECT_NE(error.find("missing.xml"), std::string::npos);

    // The directory also holds a subdirectory and a link, hence the recursive removal. It removes
    // the link itself and does not follow it.
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(DeviceDbFiles, UserAdditionsComeFromTheUsersConfigFolder)
{
    const char *oldConfig = getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. After this, oldConfig serves
    // only to tell whether the variable was set.
    std::string saved = oldConfig ? oldConfig : "";
    // The environment belongs to the whole process, so the old value is put back at the end. The
    // checks in between are EXPECT and not ASSERT, since an early return would skip that step.
    setenv("XDG_CONFIG_HOME", "/home/someone/.cfg", 1);
    EXPECT_EQ(vorta::devicedb_userDirectory(), "/home/someone/.cfg/telvo/devices");
    setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: falls back to HOME
    const char *home = getenv("HOME");
    // The fallback can be checked only where HOME is itself an absolute path.
    if (home && home[0] == '/') {
        EXPECT_EQ(vorta::devicedb_userDirectory(), std::string(home) + "/.config/telvo/devices");
    }
    if (oldConfig) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        // A variable that was not set before has to be removed, because an empty value is not the
        // same as none.
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(DeviceDbRecord, FillsTheOffsetsTheDebuggerReads)
{
    const DeviceDb &db = vorta_test::shippedDeviceDb();
    int index = vorta::devicedb_findIndex(db, "MPS2-AN385");
    ASSERT_GE(index, 0);
    RADAZIRU_DEVICE_INFO info;
    // Fills the record with a nonzero pattern, so each zero found below must have been written by
    // devicedb_fillInfo.
    memset(&info, 0xAA, sizeof info);
    // The caller states the record size before the call. It has to come after the memset, which
    // would overwrite it.
    info.SizeOfStruct = 2400;
    ASSERT_EQ(vorta::devicedb_fillInfo(*db.devices[size_t(index)], &info), 0);
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&info);
    // Copying the bytes reads a field at a raw offset without depending on its alignment or
    // declared type.
    auto u32At = [raw](size_t offset) {
        uint32_t value;
        memcpy(&value, raw + offset, 4);
        return value;
    };
    // Copies 8 bytes, so this test needs 64-bit pointers.
    auto pointerAt = [raw](size_t offset) {
        const void *value;
        memcpy(&value, raw + offset, 8);
        return value;
    };
    EXPECT_EQ(u32At(0), 2400u);
    EXPECT_STREQ(static_cast<const char *>(pointerAt(8)), "MPS2-AN385");
    EXPECT_EQ(u32At(24), 0x20000000u);
    EXPECT_EQ(u32At(36), 0x400000u);
    EXPECT_STREQ(static_cast<const char *>(pointerAt(40)), "Arm");
    EXPECT_EQ(u32At(48), 0u);        // flash area 0 address
    EXPECT_EQ(u32At(52), 0x400000u); // flash area 0 size
    // The zero that ends the list is a size, not an address: area 0 itself begins at address 0.
    EXPECT_EQ(u32At(60), 0u);        // list ends
    // This list also holds pairs of address and size, 8 bytes apart. The second pair is at 312 and
    // 316, and the zero size of the third, at 324, ends the list.
    EXPECT_EQ(u32At(304), 0x20000000u);
    EXPECT_EQ(u32At(312), 0x21000000u);
    EXPECT_EQ(u32At(316), 0x1000000u);
    EXPECT_EQ(u32At(324), 0u);
    EXPECT_EQ(u32At(560), 0x030000FFu);
    // Flash banks: the block list at +24 of the record adds up to the bank size; the next record is 0.
    ASSERT_NE(pointerAt(568), nullptr);
    const uint32_t *blocks = static_cast<const uint32_t *>(pointerAt(568 + 24));
    uint32_t total = 0;
    // Each pair is a block count and a block size, and a count of 0 ends the list. Without that
    // end mark the loop would read past the array.
    for (; blocks[0] != 0; blocks += 2) {
        total += blocks[0] * blocks[1];
    }
    EXPECT_EQ(total, 0x400000u);
    // Records are 40 bytes apart, and a null first pointer marks the end of the banks.
    EXPECT_EQ(pointerAt(568 + 40), nullptr);

    // One byte less than the size accepted above is refused, so a caller with a shorter record
    // gets -1.
    info.SizeOfStruct = 2399;
    EXPECT_EQ(vorta::devicedb_fillInfo(*db.devices[size_t(index)], &info), -1);
}

} // namespace
