#pragma once

// The semihosting services and the Terminal on QEMU mps2-an385 (ARM) and sifive_e (RISC-V): a
// fixture per board that attaches to a halted QEMU through the probe library, stops in the demo's
// main loop and runs one of its paths, with semihosting in breakpoint-address mode on the trap
// instruction objdump shows in board_semihost. Fails when QEMU, gdb, objdump, a program or a
// plug-in is missing.

#include "SemihostServicesOn.h"
#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/ObjdumpListing.h"
#include "common/QemuEngineSession.h"

#include "common/SysVarOverride.h"
#include "device/Device.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "device/semihost/SemiHost.h"
#include "foundation/Log.h"
#include "gui/Colors.h"
#include "gui/InputDialog.h"
#include "gui/ModalResponder.h"
#include "io/SemihostServices.h"
#include "io/SemihostSettings.h"
#include "io/TerminalWindow.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRunLimitMs = 60000;

struct SH_BOARD
{
    const char *Label;
    const char *QemuBinary;
    QStringList QemuMachine;
    const char *Program;
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
    const char *Objdump;
    const char *TrapMnemonic;
    const char *SwoError; // the device's reason for refusing SWO on this board
};

SH_BOARD Arm()
{
    return {"cm3_demo",
            "qemu-system-arm",
            {"-M", "mps2-an385", "-cpu", "cortex-m3"},
            "cm3_demo.elf",
            "MPS2-AN385",
            1,
            0x030000FF,
            "arm-none-eabi-objdump",
            "bkpt",
            "SWO trace not supported"};
}

[[maybe_unused]] SH_BOARD Riscv()
{
    return {"rv32_demo",
            "qemu-system-riscv32",
            {"-M", "sifive_e", "-bios", "none"},
            "rv32_demo.elf",
            "FE310",
            0,
            0x13FFFFFF,
            "riscv64-unknown-elf-objdump",
            "ebreak",
            "target interface not set to SWD"};
}

void PrintTo(const SH_BOARD &board, std::ostream *out)
{
    *out << board.Label;
}

// The variables of a QLT capture on QEMU, for one test: background reads emulated (QEMU's gdbstub
// reads memory only while the core is stopped), the QLT switch as given, no SWO, control bytes kept.
struct CQltCaptureVars
{
    explicit CQltCaptureVars(U64 qltEnabled) : Qlt(VAR_QLT_ENABLED, qltEnabled) {}
    CSysVarOverride Emulation{VAR_ALLOW_BMA_EMULATION, 1};
    CSysVarOverride Qlt;
    CSysVarOverride Source{VAR_TRACE_SOURCE, 0};
    CSysVarOverride KeepControl{PREF_TERMINAL_NO_CONTROL_CHARS, 0};
};

// The exit actions asked for: true for Debug.Halt, false for Debug.Stop.
std::vector<bool> g_ExitActions;

void RecordExitAction(bool halt)
{
    g_ExitActions.push_back(halt);
}

// The address objdump gives the trap instruction of board_semihost; 0 when it finds none.
U64 TrapAddress(const SH_BOARD &board, const QString &elf)
{
    const std::string out =
        RunTool(QString::fromLatin1(board.Objdump), {QStringLiteral("--disassemble=board_semihost"), elf});
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(out))
        if (line.Text.startsWith(QString::fromLatin1(board.TrapMnemonic)))
            return line.Address;
    return 0;
}

class SemihostOnQemu : public ::testing::TestWithParam<SH_BOARD>
{
protected:
    QString m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(GetParam().Program);
    CQemuEngineSession<CQemuEngineListener> m_Session{QString::fromUtf8(GetParam().QemuBinary), m_Elf,
                                                      GetParam().CoreId};
    std::unique_ptr<CDevice> &m_Device = m_Session.Device;
    CQemuEngineListener &m_Listener = m_Session.Listener;
    QTemporaryDir m_Root;
    // Declared after the session: the services go before the device does.
    std::unique_ptr<CSemihostServicesOn> m_Services;
    std::unique_ptr<CHaltedQemu> m_Target;

    void SetUp() override
    {
        const SH_BOARD &board = GetParam();
        ASSERT_EQ(m_Session.Error, "");
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(board.Objdump)).isEmpty())
            << board.Objdump << " is not installed";
        ASSERT_TRUE(m_Root.isValid());
        m_Services = std::make_unique<CSemihostServicesOn>(m_Root.filePath(QStringLiteral("box")));
        g_ExitActions.clear();
        SemihostServices_SetExitAction(RecordExitAction);
    }
    void TearDown() override
    {
        m_Target.reset();
        m_Services.reset();
    }
    // Attaches (or connects in `mode`) to a halted QEMU started with `qemuExtra` and stops in the
    // main loop (the QLT control block is filled then).
    void AttachInMainLoop(const QStringList &qemuExtra = {}, CONNECT_MODES mode = CM_ATTACH)
    {
        const SH_BOARD &board = GetParam();
        m_Target = std::make_unique<CHaltedQemu>(QString::fromUtf8(board.QemuBinary), board.QemuMachine,
                                                 m_Elf, qemuExtra);
        ASSERT_TRUE(m_Target->WaitListening());
        ASSERT_EQ(QemuEngine_AttachOverIp(*m_Device, m_Listener, m_Target->Port(), board.DeviceName,
                                          board.TargetIF, mode),
                  "");
        ASSERT_EQ(QemuEngine_RunToBreakpoint(*m_Device, m_Listener, Symbol("bump")), "");
    }
    // Moves the PC of the halted target to `entry` and lets it run.
    void RunFrom(const char *entry)
    {
        const U64 run = Symbol(entry);
        const U32 pcIndex = static_cast<U32>(Core::GetProbeRegIndex(Core::GetStaticInfo().PCRegIndex));
        ASSERT_EQ(m_Device->WriteRegs(1, &pcIndex, &run), 0);
        if (m_PcIndexFromCore)
            m_Device->SetCoreRegIndexes(-1, -1);
        ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    }
    // AttachInMainLoop, then semihosting on with `settings` and its breakpoint on the trap
    // instruction of board_semihost, and RunFrom `entry`.
    void RunWithSemihosting(const char *entry, const QString &settings)
    {
        const U64 trap = TrapAddress(GetParam(), m_Elf);
        ASSERT_NE(trap, 0u) << "objdump shows no " << GetParam().TrapMnemonic << " in board_semihost";
        ASSERT_NO_FATAL_FAILURE(AttachInMainLoop());
        SH_ParseConfig(settings + QStringLiteral(",BPAddress=0x") + QString::number(trap, 16));
        CSemiHost *semihost = CSemiHost::GetInstance();
        semihost->SetDevice(m_Device.get());
        ASSERT_EQ(semihost->Init(), 0);
        ASSERT_TRUE(semihost->IsActive());
        ASSERT_TRUE(WaitWithEvents([] { return DevConfig_Get()->SemihostBPAddr != static_cast<U64>(-1); }));
        EXPECT_EQ(DevConfig_Get()->SemihostBPAddr, trap);
        ASSERT_NO_FATAL_FAILURE(RunFrom(entry));
    }
    U64 Symbol(const char *name) { return m_Session.Symbol(name); }
    bool Logged(const std::string &text) const { return m_Session.Logged(text); }
    void RunDemo();
    // Set: the device is left without PC and SP indexes of its own once it runs, as the application
    // leaves it, so each trap is passed by the index the core plug-in names.
    bool m_PcIndexFromCore = false;
};

} // namespace

namespace {

// Whether the terminal's text holds `text`, pumping events for at most the run limit.
bool TerminalShows(const QString &text)
{
    return WaitWithEvents([&] { return CSemihostServicesOn::TerminalText().contains(text); }, kRunLimitMs);
}

void TypeLine(const QString &text)
{
    QLineEdit *field = CTerminalWindow::GetInstance()->GetInputField();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace
