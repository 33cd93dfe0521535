// The application's host callbacks of the snapshot engine without a target: the items a save
// lists from the dialog's choices, kept values, memory restored into the caches, texts that come
// back unchanged, and the user-file lines of snapshot regions.

#include "io/snapshot/SnapshotHost.h"
#include "io/SnapshotTargetData.h"
#include "io/TerminalWindow.h"

#include "SnapshotTestSupport.h"

#include "common/IdleDeviceCaches.h"

#include "expr/DeviceDataManager.h"
#include "trace/counters/ExecCount.h"
#include "trace/store/InstTrace.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <vector>

namespace {

SNAPSHOT_CALLBACKS Callbacks()
{
    SNAPSHOT_CALLBACKS table;
    SnapshotHost_FillCallbacks(&table);
    return table;
}

std::vector<TARGET_DATA_ITEM> Listed(const SNAPSHOT_CALLBACKS &c)
{
    std::vector<TARGET_DATA_ITEM> items(size_t(c.pfGetTargetDataList(0, nullptr)));
    EXPECT_EQ(c.pfGetTargetDataList(U32(items.size()), items.data()), int(items.size()));
    return items;
}

// The dialog's choices, as the registered hook gives them.
SNAPSHOT_SELECTION TestSelection()
{
    SNAPSHOT_SELECTION selection;
    selection.Regions = {{0x20000100, 0x100}, {0x20000000, 0x180}, {0x30000000, 0x10}};
    selection.CpuRegisters = {0, 15};
    selection.MemMappedRegisters = {{0x40000000, 4}};
    return selection;
}

class SnapshotHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SNAPSHOT_DIALOG_HOOKS hooks;
        hooks.GetSelection = TestSelection;
        SnapshotHost_SetDialogHooks(hooks);
        Snapshot_ClearTargetData();
    }
    void TearDown() override
    {
        SnapshotHost_SetDialogHooks(SNAPSHOT_DIALOG_HOOKS());
        Snapshot_ClearTargetData();
        SnapshotHost_TakeLoadDiagnostics();
    }
};

TEST_F(SnapshotHost, SaveBeginListsRegistersAndMergedRegionsByTheFlags)
{
    const SNAPSHOT_CALLBACKS c = Callbacks();
    c.pfOnSaveBegin(0);
    c.pfOnSaveEnd(0);
    std::vector<TARGET_DATA_ITEM> items = Listed(c);
    ASSERT_EQ(items.size(), 5u);
    const U64 expected[][3] = {
        {0x4, 0, 8}, {0x4, 15, 8}, {0x2, 0x40000000, 4}, {0x1, 0x20000000, 0x200}, {0x1, 0x30000000, 0x10}};
    for (size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].Flags, expected[i][0]) << i;
        EXPECT_EQ(items[i].Key, expected[i][1]) << i;
        EXPECT_EQ(items[i].Size, expected[i][2]) << i;
    }
    c.pfOnSaveBegin(DISABLE_SAVE_TARGET_MEM);
    EXPECT_EQ(Listed(c).size(), 3u);
    c.pfOnSaveBegin(DISABLE_SAVE_TARGET_REGS);
    EXPECT_EQ(Listed(c).size(), 2u);
    c.pfOnSaveBegin(DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_TARGET_REGS);
    EXPECT_TRUE(Listed(c).empty());
    c.pfOnSaveEnd(0);
}

// Kept values go into the snapshot's list on load, never to the target, and a query inside a
// kept block finds its bytes at the offset.
TEST_F(SnapshotHost, KeptValuesGoToTheListAndAreFoundInside)
{
    const SNAPSHOT_CALLBACKS c = Callbacks();
    const QByteArray block("0123456789abcdef");
    const TARGET_DATA_ITEM kept{0x9, 0x20000000, 16};
    ASSERT_EQ(c.pfWriteTargetData(&kept, reinterpret_cast<const U8 *>(block.constData()), nullptr),
              SNAPSHOT_OK);
    const TARGET_DATA_ITEM keptRegister{0xC, 3, 4};
    ASSERT_EQ(c.pfWriteTargetData(&keptRegister, reinterpret_cast<const U8 *>("\x01\x02\x03\x04"), nullptr),
              SNAPSHOT_OK);
    QByteArray found;
    ASSERT_TRUE(Snapshot_FindTargetData({0x9, 0x20000004, 4}, &found));
    EXPECT_EQ(found, QByteArray("4567"));
    EXPECT_FALSE(Snapshot_FindTargetData({0xC, 4, 4}, &found));
    EXPECT_FALSE(Snapshot_FindTargetData({0x9, 0x2000000E, 4}, &found));
    // On save a kept item's bytes stand in for the target's.
    U8 data[4] = {}, status[4] = {};
    const TARGET_DATA_ITEM query{0x9, 0x20000008, 4};
    ASSERT_EQ(c.pfReadTargetData(&query, data, status, nullptr), SNAPSHOT_OK);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(data), 4), QByteArray("89ab"));
    const TARGET_DATA_ITEM unknown{0x10, 0, 4};
    EXPECT_EQ(c.pfReadTargetData(&unknown, data, status, nullptr), SNAPSHOT_FAILED);
    EXPECT_EQ(c.pfWriteTargetData(&unknown, data, nullptr), SNAPSHOT_FAILED);
}

// Without a connection a restored region lands in the memory image, where the data manager
// answers from, and a save reads it back from there.
TEST_F(SnapshotHost, OfflineMemoryIsRestoredIntoTheCachesAndSavedFromThem)
{
    CIdleDeviceCaches caches;
    ASSERT_TRUE(caches.IsTheExistingDevice());
    const SNAPSHOT_CALLBACKS c = Callbacks();
    QByteArray bytes(40000, 0);
    for (int i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7);
    const TARGET_DATA_ITEM region{0x1, 0x20000000, U64(bytes.size())};
    U64 progressed = 0;
    static U64 *s_Progressed = nullptr;
    s_Progressed = &progressed;
    ASSERT_EQ(c.pfWriteTargetData(&region, reinterpret_cast<const U8 *>(bytes.constData()),
                                  [](U64 n) { *s_Progressed += n; }),
              SNAPSHOT_OK);
    EXPECT_EQ(progressed, U64(bytes.size()));
    QByteArray read(bytes.size(), 0);
    EXPECT_EQ(CDeviceDataManager::GetInstance()->ReadMem(0x20000000, nullptr, U32(read.size()), 0, 0, 0,
                                                         reinterpret_cast<U8 *>(read.data())),
              read.size());
    EXPECT_EQ(read, bytes);
    // Saved again from the caches, in pieces.
    std::vector<U8> data(bytes.size()), status(bytes.size());
    progressed = 0;
    ASSERT_EQ(c.pfReadTargetData(&region, data.data(), status.data(), [](U64 n) { *s_Progressed += n; }),
              SNAPSHOT_OK);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size())), bytes);
    EXPECT_EQ(progressed, U64(bytes.size()));
    // A region partly outside what the caches know comes back short and fails the item.
    const TARGET_DATA_ITEM beyond{0x1, 0x20000000 + U64(bytes.size()) - 4, 8};
    EXPECT_EQ(c.pfReadTargetData(&beyond, data.data(), status.data(), nullptr), SNAPSHOT_FAILED);
}

// What a loaded session shows offline: its trace, a fetch counter and its total, a register and a
// memory block.
struct SHOWN_SESSION
{
    std::vector<U64> Trace;
    U64 Counter = 0, CounterTotal = 0, Register = 0;
    QByteArray Memory;
    bool operator==(const SHOWN_SESSION &) const = default;
};

SHOWN_SESSION Shown(EXEC_COUNTER_STORE *fetch)
{
    constexpr U64 MEMORY_START = 0x20000000, COUNTED_ADDRESS = 0x08000100;
    constexpr U32 MEMORY_BYTES = 16;
    SHOWN_SESSION shown;
    shown.Trace.resize(InstTrace_GetNumInsts());
    InstTrace_CopyAddrs(TRACE_INDEX(0), I64(shown.Trace.size()), shown.Trace.data());
    shown.Counter = ExecCount_Get(fetch, COUNTED_ADDRESS);
    shown.CounterTotal = ExecCount_GetTotal(fetch);
    CDeviceDataManager *manager = CDeviceDataManager::GetInstance();
    manager->ReadReg(0, &shown.Register);
    shown.Memory = QByteArray(MEMORY_BYTES, 0);
    manager->ReadMem(MEMORY_START, nullptr, MEMORY_BYTES, 0, 0, 0,
                     reinterpret_cast<U8 *>(shown.Memory.data()));
    return shown;
}

// A file whose header and info text are sound but whose target data are damaged is read to its end
// before anything of the session makes way: after it fails, the trace, counters, registers and
// memory of the session loaded before are what they were.
TEST_F(SnapshotHost, DamagedFileLeavesTheLoadedSessionAsItWas)
{
    ASSERT_TOOL_INSTALLED("python3");
    constexpr U32 REGISTER_COUNT = 16;
    CIdleDeviceCaches caches;
    ASSERT_TRUE(caches.IsTheExistingDevice());
    ASSERT_EQ(RegCache_Init(caches.Regs(), REGISTER_COUNT), 0);
    QTemporaryDir dir;
    const std::string good = dir.filePath(QStringLiteral("session.vorsnap")).toStdString();
    const std::string damaged = dir.filePath(QStringLiteral("damaged.vorsnap")).toStdString();
    ASSERT_TRUE(SnapshotTest::Craft("session", good));
    ASSERT_TRUE(SnapshotTest::Craft("damaged-after-info", damaged));
    EXEC_COUNTER_STORE *stores[4] = {};
    for (EXEC_COUNTER_STORE *&store : stores)
        store = ExecCount_Create(4);
    InstTrace_Init(1000, 1000);
    const SNAPSHOT_CALLBACKS c = Callbacks();
    Snapshot_SetCallbacks(&c);

    ASSERT_EQ(Snapshot_Load(good.c_str()), SNAPSHOT_OK) << Snapshot_GetErrorText();
    // CPU register items reach the registers only through a core; the session's registers are
    // what the register cache holds.
    CDeviceDataManager::GetInstance()->WriteReg(0, 0x1234ABCD);
    const SHOWN_SESSION before = Shown(stores[2]);
    EXPECT_EQ(before.Trace, std::vector<U64>({0x08000104, 0x08000102, 0x08000100}));
    EXPECT_EQ(before.Counter, 5u);
    EXPECT_EQ(before.CounterTotal, 13u);
    EXPECT_EQ(before.Register, 0x1234ABCDu);
    EXPECT_EQ(before.Memory, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));

    EXPECT_EQ(Snapshot_Load(damaged.c_str()), SNAPSHOT_FAILED);
    EXPECT_STREQ(Snapshot_GetErrorText(), "failed to load target data from session file: invalid item size");
    EXPECT_EQ(Shown(stores[2]), before);
    const QStringList diagnostics = SnapshotHost_TakeLoadDiagnostics();
    EXPECT_EQ(diagnostics, QStringList({"failed to load target data from session file: invalid item size"}));

    Snapshot_SetCallbacks(nullptr);
    InstTrace_Exit();
    for (EXEC_COUNTER_STORE *store : stores)
        ExecCount_Destroy(store);
}

// The terminal's text comes back as it was saved, however often it goes round.
TEST_F(SnapshotHost, TerminalTextRoundTripsWithoutGainingLineEnds)
{
    CTerminalWindow::GetInstance();
    const SNAPSHOT_CALLBACKS c = Callbacks();
    const QByteArray texts[] = {"first line\nsecond line\nprompt> ", "ends with a line end\n", "one"};
    for (const QByteArray &text : texts) {
        c.pfSetTerminalText(U32(text.size()), text.constData());
        for (int round = 0; round < 2; round++) {
            const U32 length = c.pfGetTerminalText(0, nullptr);
            ASSERT_EQ(length, U32(text.size()));
            QByteArray back(qsizetype(length) + 1, 0);
            c.pfGetTerminalText(length + 1, back.data());
            back.chop(1);
            EXPECT_EQ(back, text);
            c.pfSetTerminalText(U32(back.size()), back.constData());
        }
    }
    c.pfSetTerminalText(0, nullptr);
    EXPECT_EQ(c.pfGetTerminalText(0, nullptr), 0u);
}

struct REGION_LINE_CASE
{
    const char *Name;
    U64 Start, Size;
};

// Region names with the separators of the line survive a write and a read.
TEST(SnapshotRegionLines, NamesAreQuotedAndEscaped)
{
    const REGION_LINE_CASE cases[] = {{"R0", 0x20000000, 0x1000},
                                      {"RAM, bank=2", 0x20000000, 0x100},
                                      {"say \"hi\"", 1, 2},
                                      {"back\\slash,", 0, 0x10}};
    for (const REGION_LINE_CASE &c : cases) {
        const QString line = SnapshotHost_FormatRegionLine(QString::fromUtf8(c.Name), c.Start, c.Size);
        QString name;
        U64 start = 0, size = 0;
        ASSERT_TRUE(SnapshotHost_ParseRegionLine(line, &name, &start, &size, nullptr)) << line.toStdString();
        EXPECT_EQ(name, QString::fromUtf8(c.Name));
        EXPECT_EQ(start, c.Start);
        EXPECT_EQ(size, c.Size);
    }
    EXPECT_EQ(SnapshotHost_FormatRegionLine(QStringLiteral("R0"), 0x20000000, 0x1000),
              QStringLiteral("SnapshotMemoryRegion=\"R0\", Address=20000000, Size=1000"));
    QString name, bad;
    U64 start = 0, size = 0;
    EXPECT_TRUE(SnapshotHost_ParseRegionLine(
        QStringLiteral("SnapshotMemoryRegion = \"R0\", Address=20000000, Size=1000"), &name, &start, &size,
        &bad));
    EXPECT_EQ(name, QStringLiteral("R0"));
    EXPECT_FALSE(SnapshotHost_ParseRegionLine(
        QStringLiteral("SnapshotMemoryRegion=\"R0\", Address=20000000, Size=xyz"), &name, &start, &size,
        &bad));
    EXPECT_EQ(bad, QStringLiteral("xyz"));
}

} // namespace
