// Registers and memory through the engine and the core plug-ins at a real breakpoint, on QEMU
// mps2-an385 (ARM) and sifive_e (RISC-V), against gdb-multiarch. The engine attaches through the
// probe library's "IP" mode to a QEMU the test starts halted under its gdbstub; a second QEMU of the
// same program, stopped by gdb at the same breakpoint, is the oracle for registers and memory. After
// the engine detaches, gdb attaches to the first QEMU and reads back the pattern the engine wrote.
// Fails when QEMU, gdb, the program or the plug-in is missing.

#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "platform/probe/include/vorta_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct BoardCase
{
    const char *Label;
    const char *QemuBinary;
    QStringList QemuMachine; // machine, cpu and firmware arguments
    const char *Program;     // in TELVO_TARGETS_DIR
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
    U64 CodeStart;
    U64 DataStart; // initialised data, copied there by the start-up code
    U64 Scratch;   // RAM the program never touches
    // gdb's register names in probe-register-index order; registers gdb does not show are skipped
    // unless they are among the first `RequiredRegs`.
    std::vector<const char *> RegNames;
    size_t RequiredRegs;
};

std::vector<const char *> ArmRegNames()
{
    return {"r0",  "r1", "r2", "r3", "r4",   "r5",  "r6",  "r7",      "r8",      "r9",        "r10",    "r11",
            "r12", "sp", "lr", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask", "control"};
}

std::vector<const char *> RiscvRegNames()
{
    return {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "fp", "s1", "a0",
            "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
            "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6", "pc"};
}

BoardCase ArmBoard()
{
    return {"mps2-an385",
            "qemu-system-arm",
            {"-M", "mps2-an385", "-cpu", "cortex-m3"},
            "cm3_demo.elf",
            "MPS2-AN385",
            1,
            0x030000FF,
            0x0,
            0x20000000,
            0x20004000,
            ArmRegNames(),
            17};
}

BoardCase RiscvBoard()
{
    return {"sifive_e",
            "qemu-system-riscv32",
            {"-M", "sifive_e", "-bios", "none"},
            "rv32_demo.elf",
            "FE310",
            0,
            0x13FFFFFF,
            0x20400000,
            0x80000000,
            0x80002000,
            RiscvRegNames(),
            33};
}

void PrintTo(const BoardCase &board, std::ostream *out)
{
    *out << board.Label;
}

class QemuBoardAccess : public ::testing::TestWithParam<BoardCase>
{
protected:
    CDeviceLogOn m_LogOn;
    std::unique_ptr<CDevice> m_Device;
    CQemuEngineListener m_Listener;
    QString m_Elf;
    QByteArray m_ElfBytes;

    void SetUp() override
    {
        const BoardCase &board = GetParam();
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(board.Program);
        ASSERT_EQ(QemuEngine_CheckTools(QString::fromUtf8(board.QemuBinary), m_Elf, &m_ElfBytes), "");
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(&m_Listener);
        // The stop location comes from the plug-in's PC and SP.
        ASSERT_EQ(QemuEngine_LoadCore(*m_Device, board.CoreId), "");
    }
    void TearDown() override
    {
        m_Device.reset();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    // The engine attaches to the gdbstub at `port` as an "IP" probe.
    void AttachOverIp(quint16 port)
    {
        const BoardCase &board = GetParam();
        ASSERT_EQ(QemuEngine_AttachOverIp(*m_Device, m_Listener, port, board.DeviceName, board.TargetIF), "");
    }
    void RunToBreakpoint(U64 address)
    {
        ASSERT_EQ(QemuEngine_RunToBreakpoint(*m_Device, m_Listener, address), "");
    }
    void Detach() { ASSERT_EQ(QemuEngine_Detach(*m_Device, m_Listener), ""); }
};

} // namespace

TEST_P(QemuBoardAccess, RegistersAndMemoryAtBreakpointEqualGdb)
{
    const BoardCase &board = GetParam();
    const U64 bump = ElfFunctionAddress(m_ElfBytes, "bump");
    ASSERT_NE(bump, 0u);

    // The oracle: a second QEMU of the same program, stopped by gdb at the same instruction.
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(),
                           {QStringLiteral("break *0x%1").arg(bump, 0, 16), "continue", "info registers",
                            QStringLiteral("x/16xw 0x%1").arg(board.CodeStart, 0, 16),
                            QStringLiteral("x/16xw 0x%1").arg(board.DataStart, 0, 16), "kill"},
                           &gdb))
            << gdb.Text.toStdString();
    }
    if (board.CoreId == RiscvBoard().CoreId && !gdb.Regs.count("zero"))
        gdb.Regs["zero"] = 0; // gdb leaves the hard-wired x0 out of `info registers`
    ASSERT_EQ(gdb.Regs["pc"], bump) << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Values.size(), 32u) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    AttachOverIp(target.Port());
    if (HasFatalFailure())
        return;
    RunToBreakpoint(bump);
    if (HasFatalFailure())
        return;

    // Every core register through the plug-in's register map (the probe index is the position in
    // the name table for both cores).
    std::vector<U32> indexes;
    std::vector<const char *> names;
    for (size_t i = 0; i < board.RegNames.size(); i++) {
        if (i >= board.RequiredRegs && !gdb.Regs.count(board.RegNames[i]))
            continue;
        indexes.push_back(static_cast<U32>(i));
        names.push_back(board.RegNames[i]);
    }
    for (U32 core = 0; core < board.RequiredRegs; core++)
        EXPECT_EQ(Core::GetProbeRegIndex(core), static_cast<int>(core)) << board.RegNames[core];
    std::vector<U64> values(indexes.size());
    std::vector<U8> status(indexes.size(), 0xFF);
    ASSERT_EQ(
        m_Device->ReadRegs(static_cast<U32>(indexes.size()), indexes.data(), values.data(), status.data()),
        0);
    for (size_t i = 0; i < indexes.size(); i++) {
        ASSERT_TRUE(gdb.Regs.count(names[i])) << names[i] << "\n" << gdb.Text.toStdString();
        EXPECT_EQ(status[i], 0) << names[i];
        EXPECT_EQ(values[i], gdb.Regs[names[i]]) << names[i];
    }

    // The first code words and the initialised data as gdb's x shows them.
    const U64 starts[2] = {board.CodeStart, board.DataStart};
    for (int range = 0; range < 2; range++) {
        std::vector<U8> data(64), readStatus(64, 0xFF);
        ASSERT_EQ(m_Device->ReadMem(starts[range], 64, 0, 0, 0, nullptr, data.data(), readStatus.data()), 64);
        for (size_t i = 0; i < 16; i++) {
            U32 word = 0;
            std::memcpy(&word, data.data() + 4 * i, 4);
            EXPECT_EQ(word, gdb.Values[range * 16 + i]) << "range " << range << " word " << i;
            EXPECT_EQ(readStatus[4 * i], 0);
        }
    }
}

// A pattern written through the engine (in chunks, plus a single byte) is read back by gdb on the
// same QEMU once the engine has detached.
TEST_P(QemuBoardAccess, WrittenPatternReadBackByGdb)
{
    const BoardCase &board = GetParam();
    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    AttachOverIp(target.Port());
    if (HasFatalFailure())
        return;
    const U64 bump = ElfFunctionAddress(m_ElfBytes, "bump");
    ASSERT_NE(bump, 0u);
    RunToBreakpoint(bump); // past the start-up code, which clears and fills RAM
    if (HasFatalFailure())
        return;

    std::vector<U8> pattern(256);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<U8>(i * 7 + 3);
    ASSERT_EQ(m_Device->WriteMem(board.Scratch, 255, 64, 0, 0, nullptr, pattern.data()), 255);
    ASSERT_EQ(m_Device->WriteMem(board.Scratch + 255, 1, 0, 0, 0, nullptr, &pattern[255]), 1);
    Detach();
    if (HasFatalFailure())
        return;

    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdb(m_Elf, target.Port(), QString(),
                       {QStringLiteral("x/64xw 0x%1").arg(board.Scratch, 0, 16), "detach"}, &gdb))
        << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Values.size(), 64u) << gdb.Text.toStdString();
    for (size_t i = 0; i < 64; i++) {
        U32 expected = 0;
        std::memcpy(&expected, pattern.data() + 4 * i, 4);
        EXPECT_EQ(gdb.Values[i], expected) << "word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, QemuBoardAccess, ::testing::Values(ArmBoard(), RiscvBoard()),
                         [](const ::testing::TestParamInfo<BoardCase> &info) {
                             return std::string(info.param.CoreId == 0x030000FF ? "Mps2An385" : "SifiveE");
                         });
