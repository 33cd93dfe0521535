// The register model's values, texts and edits over a counting fake access: the RAM-backed SVD's
// modified-write behaviours and write constraints as a table of the values written, the
// registers that must never be read (read action in the register or a field, write-only) under
// refresh and Auto, read widths, decoded fields and enumeration names, the flag letters and the
// selected frame's CPU registers, and tool tips that never read a running target.

#include "FakeRegisterAccess.h"

#include "RegisterTestSupport.h"
#include "foundation/Log.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString kValuesRamSvd = RegisterTestSvdFile("ram_registers.svd");
const QString kValuesCmsdkSvd = RegisterTestSvdFile("CMSDK_CM3.svd");
const QString kValuesCortexM3 = CortexM3RegisterFile();
constexpr U64 kValuesRamBase = 0x20010000;

std::vector<std::string> s_RegisterLogLines;

void CollectRegisterLogLine(const QString &text, MSG_FLAGS)
{
    s_RegisterLogLines.push_back(text.toStdString());
}

// The log's lines while the object lives.
class CRegisterLogLines
{
public:
    CRegisterLogLines()
    {
        s_RegisterLogLines.clear();
        LOG_SetConsoleSink(CollectRegisterLogLine);
    }
    ~CRegisterLogLines() { LOG_SetConsoleSink(nullptr); }
    bool Contains(const std::string &text) const
    {
        for (const std::string &line : s_RegisterLogLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// A display text with its hex-block separators as plain blanks.
QString Plain(QString text)
{
    return text.replace(QChar(0x2008), QLatin1Char(' '));
}

QMap<QString, QString> RowMap(const QList<REGISTER_TOOL_TIP_ROW> &rows)
{
    QMap<QString, QString> map;
    for (const REGISTER_TOOL_TIP_ROW &row : rows)
        map.insert(row.first, Plain(row.second));
    return map;
}

class RegisterValuesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Model.LoadDescriptionFiles({kValuesRamSvd}); }

    QModelIndex Index(const QString &path, int column = CRegistersDataModel::COLUMN_NAME)
    {
        const QModelIndex index = m_Model.FindIndexOfNode(
            m_Model.FindNodeByName(QStringLiteral("Peripherals.") + path, REGISTER_CASE_EXACT));
        return index.isValid() ? index.sibling(index.row(), column) : index;
    }
    QModelIndex FieldIndex(const QString &reg, const QString &field)
    {
        const QModelIndex parent = Index(reg);
        for (int row = 0; row < m_Model.rowCount(parent); ++row) {
            const QModelIndex child = m_Model.index(row, CRegistersDataModel::COLUMN_VALUE, parent);
            if (CRegistersDataModel::NodeOf(child)->Name == field)
                return child;
        }
        return QModelIndex();
    }
    QString ValueText(const QModelIndex &index)
    {
        return m_Model.data(index.sibling(index.row(), CRegistersDataModel::COLUMN_VALUE)).toString();
    }

    CFakeRegisterAccess m_Access;
    CRegistersDataModel m_Model;
};

// Each row: register, field (empty: the whole register), current value, the text typed in the
// value column (fields in binary, registers in hexadecimal), and the value the bus must see; no
// write at all when `written` is empty.
struct WRITE_CASE
{
    const char *Register;
    const char *Field;
    U64 Current;
    const char *Typed;
    std::optional<U64> Written;
};

TEST_F(RegisterValuesTest, EditsWriteTheValueEachModifiedWriteBehaviourNeeds)
{
    const WRITE_CASE cases[] = {
        // Write 1 to clear: only the user's bit, never the other pending flags.
        {"STATUS", "ERR", 0xF, "1", 0x4},
        {"STATUS", "ERR", 0xF, "0", 0x0},
        {"STATUS", "", 0xF, "0x3", 0x3},
        {"ONESET", "F", 0xFF00, "101", 0x50},
        {"ONETOGGLE", "F", 0xFF00, "11", 0x30},
        // Zero to clear, set, toggle: ones outside the field, the user's bits inside.
        {"ZEROCLEAR", "F", 0x0, "101", 0xFFFFFF5F},
        {"ZEROSET", "F", 0x1234, "0", 0xFFFFFF0F},
        {"ZEROTOGGLE", "F", 0x0, "1110", 0xFFFFFFEF},
        // Any write acts: the field's mask.
        {"CLEARALL", "F", 0x12345678, "1", 0xFF00},
        {"SETALL", "F", 0x0, "0", 0xFF00},
        // A plain register keeps the bits outside the field.
        {"MODE", "LEVEL", 0x00001201, "10101010", 0x0000AA01},
        {"MODE", "", 0x1, "0x305", 0x305},
        // Constraints: enumerated values only, a range, write-as-read.
        {"MODE", "SPEED", 0x0, "101", 0x5},
        {"MODE", "SPEED", 0x0, "11", std::nullopt},
        {"LIMIT", "", 0x0, "7", 0x7},
        {"LIMIT", "", 0x0, "9", std::nullopt},
        {"ASREAD", "", 0x11, "11", 0x11},
        {"ASREAD", "", 0x11, "12", std::nullopt},
        // Widths: each register written at its own size; 24 bits cannot be written.
        {"HALF", "", 0x0, "BEEF", 0xBEEF},
        {"BYTE", "", 0x0, "5A", 0x5A},
        {"WIDE", "", 0x0, "1122334455667788", 0x1122334455667788},
        {"ODD", "", 0x0, "123456", std::nullopt},
    };
    for (const WRITE_CASE &c : cases) {
        SCOPED_TRACE(std::string(c.Register) + "." + c.Field + " <- " + c.Typed);
        const QModelIndex reg = Index(QStringLiteral("RAMREGS.") + QLatin1String(c.Register));
        ASSERT_TRUE(reg.isValid());
        const REGISTER_NODE *node = CRegistersDataModel::NodeOf(reg);
        bool hasAddress = false;
        const U64 address = Register_GetNodeAddress(node, &hasAddress);
        m_Access.Memory[address] = c.Current;
        m_Access.Writes.clear();
        const QModelIndex edited =
            *c.Field
                ? FieldIndex(QStringLiteral("RAMREGS.") + QLatin1String(c.Register), QLatin1String(c.Field))
                : reg.sibling(reg.row(), CRegistersDataModel::COLUMN_VALUE);
        ASSERT_TRUE(edited.isValid());
        EXPECT_TRUE(m_Model.setData(edited, QString::fromLatin1(c.Typed), Qt::EditRole));
        if (!c.Written) {
            EXPECT_TRUE(m_Access.Writes.isEmpty());
            continue;
        }
        ASSERT_EQ(m_Access.Writes.size(), 1);
        EXPECT_EQ(m_Access.Writes[0].Address, address);
        EXPECT_EQ(m_Access.Writes[0].Size, U32(node->Size / 8));
        EXPECT_EQ(m_Access.Writes[0].Value, *c.Written);
    }
}

TEST_F(RegisterValuesTest, RefusedWriteLogsTheConstraint)
{
    CRegisterLogLines log;
    m_Access.Memory[kValuesRamBase + 0x24] = 0;
    m_Model.setData(Index(QStringLiteral("RAMREGS.LIMIT"), CRegistersDataModel::COLUMN_VALUE),
                    QStringLiteral("9"), Qt::EditRole);
    EXPECT_TRUE(m_Access.Writes.isEmpty());
    EXPECT_TRUE(
        log.Contains("Cannot write register \"LIMIT\": value 0x9 does not fulfill write constraint."));
    EXPECT_EQ(m_Model.GetLastWriteResult(CRegistersDataModel::NodeOf(Index(QStringLiteral("RAMREGS.LIMIT")))),
              REGISTER_WRITE_REFUSED);
}

TEST_F(RegisterValuesTest, WriteThatTheTargetDropsIsReportedNotTaken)
{
    CRegisterLogLines log;
    m_Access.AnswerReads = true;
    m_Access.DroppingAddresses = {kValuesRamBase + 0x20};
    m_Access.Memory[kValuesRamBase + 0x20] = 0x1;
    QList<int> results;
    QObject::connect(&m_Model, &CRegistersDataModel::WriteChecked,
                     [&](const QString &, int result) { results.append(result); });
    m_Model.setData(Index(QStringLiteral("RAMREGS.MODE"), CRegistersDataModel::COLUMN_VALUE),
                    QStringLiteral("0x305"), Qt::EditRole);
    ASSERT_EQ(results, QList<int>{REGISTER_WRITE_NOT_TAKEN});
    EXPECT_TRUE(log.Contains("Cannot write register \"MODE\""));
    // A write the target keeps is confirmed.
    m_Access.DroppingAddresses.clear();
    m_Model.setData(Index(QStringLiteral("RAMREGS.MODE"), CRegistersDataModel::COLUMN_VALUE),
                    QStringLiteral("0x305"), Qt::EditRole);
    EXPECT_EQ(results, (QList<int>{REGISTER_WRITE_NOT_TAKEN, REGISTER_WRITE_DONE}));
}

TEST_F(RegisterValuesTest, RegistersWithReadSideEffectsOrWriteOnlyAreNeverRead)
{
    const char *const never[] = {"FIFO", "EVENTS", "COMMAND"};
    for (const char *name : never) {
        const QModelIndex reg = Index(QStringLiteral("RAMREGS.") + QLatin1String(name));
        m_Model.InvalidateItem(reg);
        m_Model.UpdateItem(reg);
        for (int row = 0; row < m_Model.rowCount(reg); ++row)
            m_Model.UpdateItem(m_Model.index(row, CRegistersDataModel::COLUMN_VALUE, reg));
        EXPECT_EQ(ValueText(reg), QStringLiteral("--------")) << name;
        // The tool tip reads nothing either.
        CRegistersDataModel::TOOL_TIP tip;
        m_Model.GetToolTip(CRegistersDataModel::NodeOf(reg), &tip);
    }
    EXPECT_TRUE(m_Access.MemReads.isEmpty());
    EXPECT_EQ(m_Access.NowReads, 0);

    // Auto on the whole peripheral: the refresh reads every other register once, each at its
    // own width, and none of those three.
    m_Access.BgAccess = true;
    m_Access.Halted = false;
    const QModelIndex peripheral = Index(QStringLiteral("RAMREGS"), CRegistersDataModel::COLUMN_AUTO);
    ASSERT_TRUE(m_Model.setData(peripheral, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(m_Model.data(peripheral, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(m_Model.RefreshAutoRegisters(), 15);
    QMap<U64, CFakeRegisterAccess::MEM_READ> reads;
    for (const CFakeRegisterAccess::MEM_READ &read : m_Access.MemReads)
        reads.insert(read.Address, read);
    EXPECT_EQ(reads.size(), 15);
    for (const U64 offset : {0x2C, 0x30, 0x34})
        EXPECT_FALSE(reads.contains(kValuesRamBase + offset)) << offset;
    const std::pair<U64, U32> widths[] = {{0x00, 4}, {0x38, 2}, {0x3A, 1}, {0x40, 8}};
    for (const auto &[offset, bytes] : widths) {
        ASSERT_TRUE(reads.contains(kValuesRamBase + offset));
        EXPECT_EQ(reads[kValuesRamBase + offset].Size, bytes);
        EXPECT_EQ(reads[kValuesRamBase + offset].AccessWidth, int(bytes));
    }
}

TEST_F(RegisterValuesTest, FieldsShowTheirBitsAndEnumerationNames)
{
    m_Access.Memory[kValuesRamBase + 0x20] = 0x0000AA05;
    EXPECT_EQ(ValueText(FieldIndex(QStringLiteral("RAMREGS.MODE"), QStringLiteral("SPEED"))),
              QStringLiteral("FAST(101)"));
    EXPECT_EQ(ValueText(FieldIndex(QStringLiteral("RAMREGS.MODE"), QStringLiteral("LEVEL"))),
              QStringLiteral("1010 1010"));
    EXPECT_EQ(m_Model
                  .data(Index(QStringLiteral("RAMREGS.MODE"), CRegistersDataModel::COLUMN_VALUE),
                        CRegistersDataModel::ROLE_COPY_TEXT)
                  .toString(),
              QStringLiteral("0x0000AA05"));
    EXPECT_EQ(m_Model.data(Index(QStringLiteral("RAMREGS.MODE")), CRegistersDataModel::ROLE_NODE_VALUE)
                  .toULongLong(),
              0xAA05u);
    EXPECT_EQ(m_Model
                  .data(FieldIndex(QStringLiteral("RAMREGS.MODE"), QStringLiteral("SPEED")),
                        CRegistersDataModel::ROLE_ENUM_TEXTS)
                  .toStringList()
                  .size(),
              3);
    EXPECT_EQ(m_Model
                  .data(Index(QStringLiteral("RAMREGS.MODE"), CRegistersDataModel::COLUMN_ADDRESS),
                        CRegistersDataModel::ROLE_NODE_ADDRESS)
                  .toULongLong(),
              kValuesRamBase + 0x20);
    // The field's tool tip: the enumerated value with its description.
    CRegistersDataModel::TOOL_TIP tip;
    ASSERT_TRUE(m_Model.GetToolTip(
        CRegistersDataModel::NodeOf(FieldIndex(QStringLiteral("RAMREGS.MODE"), QStringLiteral("SPEED"))),
        &tip));
    ASSERT_EQ(tip.Rows.size(), 1);
    EXPECT_EQ(tip.Rows[0].second, QStringLiteral("5 (Fast clock)"));
    // Not connected and unknown: empty texts.
    m_Access.Connected = false;
    EXPECT_EQ(ValueText(Index(QStringLiteral("RAMREGS.LIMIT"))), QString());
}

TEST_F(RegisterValuesTest, ToolTipShowsDecHexAndNeverHaltsARunningTarget)
{
    m_Access.MemoryCached = false;
    m_Access.Memory[kValuesRamBase + 0x24] = 0x41;
    const REGISTER_NODE *limit = CRegistersDataModel::NodeOf(Index(QStringLiteral("RAMREGS.LIMIT")));
    CRegistersDataModel::TOOL_TIP tip;
    // Halted: read once.
    ASSERT_TRUE(m_Model.GetToolTip(limit, &tip));
    EXPECT_EQ(m_Access.NowReads, 1);
    QMap<QString, QString> rows = RowMap(tip.Rows);
    EXPECT_EQ(rows.value(QStringLiteral("Dec")), QStringLiteral("65"));
    EXPECT_EQ(rows.value(QStringLiteral("Hex")), QStringLiteral("0x00000041"));
    EXPECT_EQ(rows.value(QStringLiteral("Text")), QStringLiteral("A"));
    EXPECT_EQ(rows.value(QStringLiteral("Address")), QStringLiteral("2001 0024"));
    // Running without true background access: nothing is read, no value rows.
    m_Access.Halted = false;
    m_Access.BgAccess = true;
    ASSERT_TRUE(m_Model.GetToolTip(limit, &tip));
    EXPECT_EQ(m_Access.NowReads, 1);
    rows = RowMap(tip.Rows);
    EXPECT_FALSE(rows.contains(QStringLiteral("Dec")));
}

TEST_F(RegisterValuesTest, ModelTesterStaysSilentThroughLoadsAndEdits)
{
    QAbstractItemModelTester tester(&m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_Model.LoadDescriptionFiles({kValuesRamSvd, kValuesCmsdkSvd, kValuesCortexM3});
    m_Model.setData(Index(QStringLiteral("RAMREGS"), CRegistersDataModel::COLUMN_AUTO), Qt::Checked,
                    Qt::CheckStateRole);
    m_Model.UpdateItem(Index(QStringLiteral("RAMREGS.STATUS")));
    m_Model.LoadDescriptionFiles({kValuesCmsdkSvd});
    m_Model.Clear();
}

class CpuRegisterValuesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Model.LoadDescriptionFiles({kValuesCortexM3}); }
    QModelIndex Value(const QString &name)
    {
        const QModelIndex index =
            m_Model.FindIndexOfNode(m_Model.FindRegisterByName(name, REGISTER_CASE_EXACT));
        return index.sibling(index.row(), CRegistersDataModel::COLUMN_VALUE);
    }

    CFakeRegisterAccess m_Access;
    CRegistersDataModel m_Model;
};

TEST_F(CpuRegisterValuesTest, StatusRegisterShowsItsFlagLetters)
{
    // Z and T set (bits 30 and 24), N, C, V and Q clear.
    m_Access.CpuRegisters[16] = 0x41000000;
    EXPECT_EQ(Plain(m_Model.data(Value(QStringLiteral("XPSR"))).toString()),
              QStringLiteral("4100 0000 (nZcvqT)"));
    m_Access.CpuRegisters[16] = 0xF0000000;
    EXPECT_TRUE(m_Model.data(Value(QStringLiteral("XPSR"))).toString().endsWith(QStringLiteral("(NZCVqt)")));
}

TEST_F(CpuRegisterValuesTest, CallerFrameRegistersComeFromTheFrameAndAreNotRead)
{
    m_Access.CpuRegisters[13] = 0x20003FF0;
    m_Access.Frames[2][13] = 0x20003FC8;
    m_Access.SelectedFrame = 2;
    EXPECT_EQ(m_Model.data(Value(QStringLiteral("SP")), CRegistersDataModel::ROLE_NODE_VALUE).toULongLong(),
              0x20003FC8u);
    m_Model.UpdateItem(Value(QStringLiteral("SP")));
    EXPECT_TRUE(m_Access.RegReads.isEmpty());
    EXPECT_EQ(m_Model.data(Value(QStringLiteral("SP")), ROLE_UP_TO_DATE).toInt(), int(ITEM_UP_TO_DATE));
    // Back on the innermost frame the group is read in one request, by probe register index,
    // and every register of it becomes current.
    m_Access.SelectedFrame = 0;
    m_Access.AnswerReads = true;
    m_Model.InvalidateItem(Value(QStringLiteral("R0")));
    m_Model.UpdateItem(Value(QStringLiteral("R0")));
    ASSERT_EQ(m_Access.RegReads.size(), 1);
    EXPECT_TRUE(m_Access.RegReads[0].contains(U32(0 + m_Access.ProbeIndexOffset)));
    EXPECT_EQ(m_Model.data(Value(QStringLiteral("R0")), ROLE_UP_TO_DATE).toInt(), int(ITEM_UP_TO_DATE));
    EXPECT_EQ(m_Model.data(Value(QStringLiteral("R1")), ROLE_UP_TO_DATE).toInt(), int(ITEM_UP_TO_DATE));
}

TEST_F(CpuRegisterValuesTest, GroupRowsBecomeCurrentWithoutAReadOfTheirOwn)
{
    // Every group row (also groups with sub-groups) is current at once: the watchdog that
    // returns pending rows to stale never makes a halted target's groups read again.
    QList<QModelIndex> groups;
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < m_Model.rowCount(parent); ++row) {
            const QModelIndex child = m_Model.index(row, CRegistersDataModel::COLUMN_NAME, parent);
            const REGISTER_NODE *node = CRegistersDataModel::NodeOf(child);
            if (node->Kind != RN_REGISTER && node->Kind != RN_FIELD) {
                groups.append(child);
                walk(child);
            }
        }
    };
    walk(QModelIndex());
    ASSERT_GE(groups.size(), 2);
    for (const QModelIndex &group : groups) {
        m_Model.UpdateItem(group.siblingAtColumn(CRegistersDataModel::COLUMN_VALUE));
        EXPECT_EQ(group.data(ROLE_UP_TO_DATE).toInt(), int(ITEM_UP_TO_DATE))
            << group.data().toString().toStdString();
    }
    EXPECT_TRUE(m_Access.RegReads.isEmpty());
}

TEST_F(CpuRegisterValuesTest, EditOfACoreRegisterRunsSetRegByName)
{
    m_Access.CpuRegisters[0] = 1;
    m_Model.setData(Value(QStringLiteral("R0")), QStringLiteral("0x1234ABCD"), Qt::EditRole);
    ASSERT_EQ(m_Access.Writes.size(), 1);
    EXPECT_EQ(m_Access.Writes[0].Name, QStringLiteral("R0"));
    EXPECT_EQ(m_Access.Writes[0].Value, 0x1234ABCDu);
}

} // namespace
