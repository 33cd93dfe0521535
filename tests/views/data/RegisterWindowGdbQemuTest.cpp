// The Registers window's CPU register rows on QEMU mps2-an385 with the demo firmware, stopped in
// board_uart_putc: every core register row shows what gdb-multiarch's `info registers` prints on
// a second QEMU stopped at the same breakpoint; after each instruction step exactly the registers
// whose value QEMU's monitor (QMP `info registers`) shows changed carry the change mark.
// Fails when QEMU, gdb-multiarch, the program or the core plug-in are missing.

#include "RegisterTestSupport.h"

#include "common/EngineAndGdbAtStop.h"
#include "common/QmpClient.h"
#include "common/WindowWaits.h"

#include "device/Device.h"
#include "device/common/TargetState.h"
#include "gui/DockWindow.h"
#include "gui/ItemRoles.h"
#include "gui/TreeView.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const QString kWindowQemuElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");

// The core registers a Cortex-M3 window shows, by the name its CPU register file gives them, with
// gdb's name and the name QEMU's monitor prints.
const struct
{
    const char *Row;
    const char *Gdb;
    const char *Qemu;
} kCoreRegisters[] = {
    {"R0", "r0", "R00"},   {"R1", "r1", "R01"}, {"R2", "r2", "R02"},   {"R3", "r3", "R03"},
    {"R4", "r4", "R04"},   {"R5", "r5", "R05"}, {"R6", "r6", "R06"},   {"R7", "r7", "R07"},
    {"R8", "r8", "R08"},   {"R9", "r9", "R09"}, {"R10", "r10", "R10"}, {"R11", "r11", "R11"},
    {"R12", "r12", "R12"}, {"SP", "sp", "R13"}, {"LR", "lr", "R14"},   {"PC", "pc", "R15"},
};

constexpr int kMaxSteps = 12;
constexpr int kChangedByLastStep = 1; // change level

// The hexadecimal digits of a value cell, upper case ("0000 1234" and "0x00001234" alike).
QString HexDigits(QString text)
{
    text = text.section(QLatin1Char('('), 0, 0);
    text.remove(QLatin1String("0x"));
    text.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    return text.toUpper();
}

class RegisterWindowAgainstGdb : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Pair = new CEngineAndGdbAtStop(UnwindBoard_Mps2An385(), kWindowQemuElf,
                                         QStringList{QStringLiteral("board_uart_putc")},
                                         {"echo @@registers\\n", "info registers", "echo @@end\\n"});
    }
    static void TearDownTestSuite()
    {
        delete s_Pair;
        s_Pair = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Pair, nullptr);
        ASSERT_EQ(s_Pair->Problem(), "");
        m_Dock.setObjectName(QStringLiteral("Registers 1"));
        m_Window = new CRegisterWindow(&m_Dock);
        m_Dock.setWidget(m_Window);
        m_Dock.resize(600, 700);
        m_Window->GetRegistersModel()->LoadDescriptionFiles({CortexM3RegisterFile()});
        m_Dock.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Dock));
        m_Window->ExpandFirstCpuGroup();
    }

    // The window's row of a core register, as the view shows it.
    QModelIndex ViewRow(const char *name) const
    {
        CRegistersDataModel *model = m_Window->GetRegistersModel();
        const QModelIndex source =
            model->FindIndexOfNode(model->FindRegisterByName(QLatin1String(name), REGISTER_CASE_EXACT));
        return m_Window->GetRegisterProxy()->mapFromSource(source);
    }
    // Lets the window read its stale rows, as its update timer does after a halt or a step, and
    // waits until every core register row is current.
    bool Refresh()
    {
        m_Window->OnUpdateTimerTimeout();
        return WaitWithEvents(
            [&] {
                for (const auto &reg : kCoreRegisters) {
                    const QModelIndex row = ViewRow(reg.Row);
                    if (!row.isValid() || row.data(ROLE_UP_TO_DATE).toInt() != ITEM_UP_TO_DATE)
                        return false;
                }
                return true;
            },
            60000);
    }

    static CEngineAndGdbAtStop *s_Pair;
    CDockWindow m_Dock;
    CRegisterWindow *m_Window = nullptr; // child of the dock
};

CEngineAndGdbAtStop *RegisterWindowAgainstGdb::s_Pair = nullptr;

TEST_F(RegisterWindowAgainstGdb, CoreRowsEqualGdbAndAStepMarksExactlyTheChangedOnes)
{
    CDevice &device = *s_Pair->Target->Session.Device;
    CQemuEngineListener &listener = *s_Pair->Target->Session.Listener;
    m_Window->OnDeviceHaltDone(device.GetCurrentPC(), HALT_REASON_OTHER);
    ASSERT_TRUE(Refresh());

    const std::map<std::string, U64> gdb =
        GdbParseRegisters(GdbTextBetween(s_Pair->Gdb->Stops[0].Text, "@@registers\n", "@@end"));
    for (const auto &reg : kCoreRegisters) {
        SCOPED_TRACE(reg.Row);
        ASSERT_TRUE(gdb.count(reg.Gdb)) << s_Pair->Gdb->Stops[0].Text;
        const QModelIndex row = ViewRow(reg.Row);
        const QModelIndex value = row.siblingAtColumn(CRegisterWindow::COLUMN_VALUE);
        EXPECT_EQ(value.data(CRegistersDataModel::ROLE_NODE_VALUE).toULongLong(), gdb.at(reg.Gdb));
        EXPECT_EQ(HexDigits(value.data().toString()),
                  QStringLiteral("%1").arg(gdb.at(reg.Gdb), 8, 16, QLatin1Char('0')).toUpper())
            << value.data().toString().toStdString();
    }

    // Instruction steps until one changes a register besides the PC; after each, QEMU's monitor
    // tells which registers the step changed, and exactly those rows carry the change mark.
    CQmpClient qmp(s_Pair->QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    bool otherChanged = false;
    for (int step = 0; step < kMaxSteps && !otherChanged; ++step) {
        SCOPED_TRACE(step);
        std::map<std::string, std::uint64_t> before;
        for (const auto &reg : kCoreRegisters)
            ASSERT_TRUE(qmp.ReadRegister(QLatin1String(reg.Qemu), &before[reg.Row])) << reg.Qemu;
        const int steps = listener.CountOf("Stepped");
        ASSERT_EQ(device.StepInstAsync(), 0);
        ASSERT_TRUE(
            WaitWithEvents([&] { return listener.CountOf("Stepped") > steps && device.IsStopped(); }, 10000));
        m_Window->OnDeviceStepped(device.GetCurrentPC());
        ASSERT_TRUE(Refresh());
        for (const auto &reg : kCoreRegisters) {
            SCOPED_TRACE(reg.Row);
            std::uint64_t after = 0;
            ASSERT_TRUE(qmp.ReadRegister(QLatin1String(reg.Qemu), &after));
            const QModelIndex row = ViewRow(reg.Row);
            EXPECT_EQ(row.siblingAtColumn(CRegisterWindow::COLUMN_VALUE)
                          .data(CRegistersDataModel::ROLE_NODE_VALUE)
                          .toULongLong(),
                      after);
            // Level 1 marks a change of the last step; older changes fade through 2 and 3.
            const int level = m_Window->GetRegisterProxy()->mapToSource(row).data(ROLE_CHANGE_LEVEL).toInt();
            const bool marked = level == kChangedByLastStep;
            const bool changed = after != before[reg.Row];
            EXPECT_EQ(marked, changed) << "change level " << level;
            if (changed && std::string(reg.Row) != "PC")
                otherChanged = true;
        }
    }
    EXPECT_TRUE(otherChanged) << "no step within " << kMaxSteps << " changed a register besides the PC";
}

} // namespace
