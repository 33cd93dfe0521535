// The register model on QEMU mps2-an385 with the demo firmware and CMSDK_CM3.svd: at a stop in
// board_uart_putc (called from uart_puts, called from main) the UART0 and TIMER0 registers the
// firmware set up equal gdb-multiarch's `x/wx` on a second QEMU stopped at the same place, the
// CPU registers equal gdb's `info registers`, and with frame 2 selected SP, PC and R7 equal gdb's
// `frame 2` then `info registers`. Then writes through the probe: a RAM register of the
// hand-made SVD reads back through QMP `xp`, TIMER0 RELOAD is taken, and a System Control Space
// register (SysTick's reload value, which QEMU's gdbstub drops) is reported as not taken. (An
// edit of a core register runs the Target.SetReg command of the main window; the main window's
// target-access tests check it on QEMU.)

#include "common/EngineAndGdbAtStop.h"
#include "common/ObjdumpListing.h"
#include "common/QmpClient.h"
#include "common/SysVarOverride.h"

#include "RegisterTestSupport.h"
#include "device/common/TargetState.h"
#include "expr/DeviceDataManager.h"
#include "foundation/SysVars.h"
#include "views/data/RegistersDataModel.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

const QString kQemuElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
const QString kQemuCmsdkSvd = RegisterTestSvdFile("CMSDK_CM3.svd");
const QString kQemuRamSvd = RegisterTestSvdFile("ram_registers.svd");
const QString kQemuCortexM3 = CortexM3RegisterFile();
constexpr int kQemuWaitMs = 10000;

// The peripheral registers compared with gdb, by path and address.
const std::pair<const char *, U64> kPeripheralRegisters[] = {
    {"Peripherals.UART.UART0.CTRL", 0x40004008},
    {"Peripherals.UART.UART0.BAUDDIV", 0x40004010},
    {"Peripherals.TIMER.TIMER0.CTRL", 0x40000000},
    {"Peripherals.TIMER.TIMER0.RELOAD", 0x40000008},
};
const char *const kCpuRegisters[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                     "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};

// gdb's "0x40004008:\t0x00000001" lines: address -> word.
std::map<U64, U64> GdbWords(const std::string &text)
{
    std::map<U64, U64> words;
    static const QRegularExpression line(
        QStringLiteral("^0x([0-9a-fA-F]+)(?: <[^>]*>)?:\\s+0x([0-9a-fA-F]+)\\s*$"));
    for (const QString &row : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (const auto m = line.match(row); m.hasMatch())
            words[m.captured(1).toULongLong(nullptr, 16)] = m.captured(2).toULongLong(nullptr, 16);
    return words;
}

// gdb's `info registers` lines ("r7             0x20003fe0          536887264"): name -> value.
std::map<std::string, U64> GdbRegisters(const std::string &text)
{
    std::map<std::string, U64> registers;
    static const QRegularExpression line(QStringLiteral("^([a-z0-9]+)\\s+0x([0-9a-fA-F]+)\\s"));
    for (const QString &row : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (const auto m = line.match(row); m.hasMatch())
            registers[m.captured(1).toStdString()] = m.captured(2).toULongLong(nullptr, 16);
    return registers;
}

// The device's access with memory writes going straight to the data manager, as the
// Target.WriteU32 handler of the main window does (no main window in this test).
class CDirectWriteAccess : public CDeviceRegisterAccess
{
public:
    CDirectWriteAccess() { CRegisterAccess::Set(this); }
    ~CDirectWriteAccess() override { CRegisterAccess::Set(nullptr); }
    bool WriteMemory(U64 address, U32 size, U64 value) override
    {
        U8 bytes[8];
        std::memcpy(bytes, &value, sizeof bytes);
        return CDeviceDataManager::GetInstance()->WriteMemValue(address, size, bytes, 0) == 0;
    }
};

class RegistersOnQemu : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QStringList stopCommands = {"echo @@words\\n"};
        for (const auto &[path, address] : kPeripheralRegisters)
            stopCommands << QStringLiteral("x/wx 0x%1").arg(address, 0, 16);
        stopCommands << "echo @@frame0\\n"
                     << "info registers"
                     << "echo @@frame2\\n"
                     << "frame 2"
                     << "info registers"
                     << "echo @@end\\n";
        s_Pair = new CEngineAndGdbAtStop(UnwindBoard_Mps2An385(), kQemuElf,
                                         QStringList{QStringLiteral("board_uart_putc")}, stopCommands);
        s_Gdb = s_Pair->Gdb.get();
        s_Target = s_Pair->Target.get();
        s_QmpPath = s_Pair->QmpPath;
    }
    static void TearDownTestSuite()
    {
        delete s_Pair;
        s_Pair = nullptr;
        s_Gdb = nullptr;
        s_Target = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kQemuElf)) << kQemuElf.toStdString() << " not built";
        ASSERT_NE(s_Pair, nullptr);
        ASSERT_EQ(s_Pair->Problem(), "");
        m_Model.LoadDescriptionFiles({kQemuCortexM3, kQemuCmsdkSvd, kQemuRamSvd});
    }

    QModelIndex Row(const QString &path)
    {
        const QModelIndex index = m_Model.FindIndexOfNode(m_Model.FindNodeByName(path, REGISTER_CASE_EXACT));
        return index.sibling(index.row(), CRegistersDataModel::COLUMN_VALUE);
    }
    // Asks for a row's value and waits until the answer marked it current.
    bool Read(const QModelIndex &row)
    {
        m_Model.InvalidateItem(row);
        m_Model.UpdateItem(row);
        return WaitWithEvents([&] { return row.data(ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; },
                              kQemuWaitMs);
    }
    U64 Value(const QModelIndex &row) { return row.data(CRegistersDataModel::ROLE_NODE_VALUE).toULongLong(); }

    static CEngineAndGdbAtStop *s_Pair;
    static CGdbBacktraces *s_Gdb;
    static CUnwindOnQemu *s_Target;
    static QString s_QmpPath;
    CDirectWriteAccess m_Access;
    CRegistersDataModel m_Model;
};

CEngineAndGdbAtStop *RegistersOnQemu::s_Pair = nullptr;
CGdbBacktraces *RegistersOnQemu::s_Gdb = nullptr;
CUnwindOnQemu *RegistersOnQemu::s_Target = nullptr;
QString RegistersOnQemu::s_QmpPath;

TEST_F(RegistersOnQemu, ValuesEqualGdbAtTheSameStop)
{
    const std::string &text = s_Gdb->Stops[0].Text;
    const std::map<U64, U64> words = GdbWords(GdbTextBetween(text, "@@words\n", "@@frame0"));
    for (const auto &[path, address] : kPeripheralRegisters) {
        SCOPED_TRACE(path);
        const QModelIndex row = Row(QLatin1String(path));
        ASSERT_TRUE(row.isValid());
        ASSERT_TRUE(words.count(address)) << text;
        ASSERT_TRUE(Read(row));
        EXPECT_EQ(Value(row), words.at(address));
    }
    // The firmware's values decoded: the timer and the UART's transmitter are enabled.
    const QModelIndex ctrl = Row(QStringLiteral("Peripherals.TIMER.TIMER0.CTRL"));
    bool enableSeen = false;
    for (int field = 0; field < m_Model.rowCount(ctrl.sibling(ctrl.row(), 0)); ++field) {
        const QModelIndex child =
            m_Model.index(field, CRegistersDataModel::COLUMN_VALUE, ctrl.sibling(ctrl.row(), 0));
        if (CRegistersDataModel::NodeOf(child)->Name == QLatin1String("ENABLE")) {
            EXPECT_EQ(child.data().toString(), QStringLiteral("Enable(1)"));
            enableSeen = true;
        }
    }
    EXPECT_TRUE(enableSeen);

    const std::map<std::string, U64> frame0 = GdbRegisters(GdbTextBetween(text, "@@frame0\n", "@@frame2"));
    ASSERT_TRUE(Read(Row(QStringLiteral("R0"))));
    for (const char *name : kCpuRegisters) {
        const QModelIndex row =
            m_Model.FindIndexOfNode(m_Model.FindRegisterByName(QLatin1String(name), REGISTER_CASE_EXACT))
                .siblingAtColumn(CRegistersDataModel::COLUMN_VALUE);
        ASSERT_TRUE(Read(row)) << name;
        const std::string gdbName = QString::fromLatin1(name).toLower().toStdString();
        ASSERT_TRUE(frame0.count(gdbName)) << gdbName << "\n" << text;
        EXPECT_EQ(Value(row), frame0.at(gdbName)) << name;
    }
    // xPSR: N, Z, C and V as gdb's value has them.
    const QModelIndex xpsr = Row(QStringLiteral("XPSR"));
    ASSERT_TRUE(Read(xpsr));
    ASSERT_TRUE(frame0.count("xpsr"));
    EXPECT_EQ(Value(xpsr), frame0.at("xpsr"));
    const U64 flags = frame0.at("xpsr") >> 28;
    QString letters;
    const char names[] = "NZCV";
    for (int bit = 0; bit < 4; ++bit)
        letters +=
            (flags >> (3 - bit)) & 1 ? QLatin1Char(names[bit]) : QChar(QLatin1Char(names[bit])).toLower();
    EXPECT_TRUE(xpsr.data().toString().contains(QStringLiteral("(") + letters))
        << xpsr.data().toString().toStdString();
}

TEST_F(RegistersOnQemu, CallerFrameRegistersEqualGdbFrame2)
{
    ASSERT_TRUE(s_Target->Unwind());
    ASSERT_GE(CCallStack::GetInstance()->GetFrameCount(), 3);
    const std::map<std::string, U64> frame2 =
        GdbRegisters(GdbTextBetween(s_Gdb->Stops[0].Text, "@@frame2\n", "@@end"));
    CCallStack::GetInstance()->SetSelectedFrame(2);
    // A caller frame's PC is the start of its call, gdb's the return address after it: objdump's
    // instruction at our PC must be a call that ends where gdb's PC is.
    {
        const QModelIndex row = Row(QStringLiteral("PC"));
        bool valid = false;
        const U64 pc = m_Model.GetNodeValue(CRegistersDataModel::NodeOf(row), &valid);
        ASSERT_TRUE(valid);
        ASSERT_TRUE(frame2.count("pc"));
        const std::vector<OBJDUMP_LISTING_LINE> listing = ParseObjdumpListing(
            RunTool(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")),
                    {QStringLiteral("-d"), kQemuElf}));
        bool found = false;
        for (const OBJDUMP_LISTING_LINE &line : listing) {
            if (line.Address != pc)
                continue;
            found = true;
            EXPECT_TRUE(line.Text.startsWith(QStringLiteral("bl"))) << line.Text.toStdString();
            EXPECT_EQ(pc + line.Length, frame2.at("pc"));
        }
        EXPECT_TRUE(found) << std::hex << pc;
    }
    for (const char *name : {"SP", "R7"}) {
        const QModelIndex row = Row(QLatin1String(name));
        bool valid = false;
        const U64 value = m_Model.GetNodeValue(CRegistersDataModel::NodeOf(row), &valid);
        const std::string gdbName = QString::fromLatin1(name).toLower().toStdString();
        ASSERT_TRUE(frame2.count(gdbName)) << s_Gdb->Stops[0].Text;
        EXPECT_TRUE(valid) << name;
        EXPECT_EQ(value, frame2.at(gdbName)) << name;
    }
    // Other callee-saved registers the frame holds agree with gdb too.
    for (const char *name : {"R4", "R5", "R6", "R8", "R9", "R10", "R11"}) {
        bool valid = false;
        const U64 value = m_Model.GetNodeValue(CRegistersDataModel::NodeOf(Row(QLatin1String(name))), &valid);
        if (valid)
            EXPECT_EQ(value, frame2.at(QString::fromLatin1(name).toLower().toStdString())) << name;
    }
    CCallStack::GetInstance()->SetSelectedFrame(0);
}

TEST_F(RegistersOnQemu, WritesReachTheTargetAsQemuReadsThem)
{
    CQmpClient qmp(s_QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    std::uint64_t value = 0;
    // A write-1-to-clear register in RAM: exactly the user's bit, nothing else.
    const QModelIndex status = Row(QStringLiteral("Peripherals.RAMREGS.STATUS"));
    ASSERT_TRUE(Read(status));
    const QModelIndex statusRow = status.sibling(status.row(), 0);
    QModelIndex err;
    for (int field = 0; field < m_Model.rowCount(statusRow); ++field)
        if (CRegistersDataModel::NodeOf(m_Model.index(field, 0, statusRow))->Name == QLatin1String("ERR"))
            err = m_Model.index(field, CRegistersDataModel::COLUMN_VALUE, statusRow);
    ASSERT_TRUE(err.isValid());
    ASSERT_TRUE(m_Model.setData(err, QStringLiteral("1"), Qt::EditRole));
    EXPECT_TRUE(
        WaitWithEvents([&] { return qmp.ReadPhysical(0x20010000, 4, &value) && value == 0x4; }, kQemuWaitMs))
        << std::hex << value;

    // A peripheral register the target takes, and one in the System Control Space it drops.
    QList<std::pair<QString, int>> checks;
    QObject::connect(&m_Model, &CRegistersDataModel::WriteChecked, [&](const QString &path, int result) {
        checks.append({path, result});
    });
    const QModelIndex reload = Row(QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD"));
    ASSERT_TRUE(Read(reload));
    ASSERT_TRUE(m_Model.setData(reload, QStringLiteral("0x00123456"), Qt::EditRole));
    EXPECT_TRUE(WaitWithEvents([&] { return qmp.ReadPhysical(0x40000008, 4, &value) && value == 0x123456; },
                               kQemuWaitMs))
        << std::hex << value;
    ASSERT_TRUE(WaitWithEvents([&] { return !checks.isEmpty(); }, kQemuWaitMs));
    EXPECT_EQ(checks.last().second, int(REGISTER_WRITE_DONE)) << checks.last().first.toStdString();

    const QModelIndex sysTickReload = Row(QStringLiteral("Peripherals.SYSTICK.LOAD"));
    ASSERT_TRUE(sysTickReload.isValid());
    ASSERT_TRUE(Read(sysTickReload));
    const U64 before = Value(sysTickReload);
    const qsizetype checksBefore = checks.size();
    ASSERT_TRUE(
        m_Model.setData(sysTickReload, QStringLiteral("0x%1").arg(before ^ 0x5A5A, 0, 16), Qt::EditRole));
    ASSERT_TRUE(WaitWithEvents([&] { return checks.size() > checksBefore; }, kQemuWaitMs));
    EXPECT_EQ(checks.last().second, int(REGISTER_WRITE_NOT_TAKEN));
    EXPECT_EQ(m_Model.GetLastWriteResult(CRegistersDataModel::NodeOf(sysTickReload)),
              REGISTER_WRITE_NOT_TAKEN);
    ASSERT_TRUE(qmp.ReadPhysical(0xE000E014, 4, &value));
    EXPECT_EQ(value, before);
}

} // namespace

namespace {

// Auto rows while the target runs: TIMER0's counter read in the background shows several values
// at a 200 ms refresh; registers without Auto are not read.
TEST_F(RegistersOnQemu, AutoRowsFollowTheRunningTimer)
{
    const CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    CDevice &device = *s_Target->Session.Device;
    ASSERT_TRUE(device.IsBgMemAccessAvailable())
        << "BMA capability " << int(device.GetHWCapability(HW_CAP_BMA));
    const QModelIndex value = Row(QStringLiteral("Peripherals.TIMER.TIMER0.VALUE"));
    ASSERT_TRUE(m_Model.setData(value.siblingAtColumn(CRegistersDataModel::COLUMN_AUTO), Qt::Checked,
                                Qt::CheckStateRole));
    ASSERT_EQ(m_Model.GetAutoRegisters().size(), 1);

    CQemuEngineListener &listener = *s_Target->Session.Listener;
    const int resumes = listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] { m_Model.RefreshAutoRegisters(); });
    refresh.start(200);
    QList<U64> seen;
    EXPECT_TRUE(WaitWithEvents(
        [&] {
            bool valid = false;
            const U64 shown = m_Model.GetNodeValue(CRegistersDataModel::NodeOf(value), &valid);
            if (valid && value.data(ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE && !seen.contains(shown))
                seen.append(shown);
            return seen.size() >= 3;
        },
        kQemuWaitMs))
        << "values seen: " << seen.size();
    refresh.stop();

    const int halts = listener.CountOf("HaltDone");
    ASSERT_EQ(device.HaltAsync(), 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return listener.CountOf("HaltDone") == halts + 1 && device.IsStopped(); }));
}

} // namespace
