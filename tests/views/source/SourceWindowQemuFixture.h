#pragma once

// The source window on QEMU mps2-an385: the engine attached to a QEMU of a program and run to a
// location, the window shown and active; with addr2line's view of the PC for the comparisons.
// Fails when QEMU, addr2line, the program or the core plug-in are missing.

#include "device/Device.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"

#include "SourceWindowFixture.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"

#include <QStandardPaths>

#include <memory>

inline constexpr int kStepLimitMs = 30000;
inline constexpr U32 kCortexM3 = 0x030000FF;

// The engine attached to a QEMU of the program, the source window shown and active.
class SourceWindowOnQemu : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Host.reset();
        if (m_Session && m_Session->Device && m_Session->Device->IsConnected())
            QemuEngine_Detach(*m_Session->Device, m_Session->Listener);
        m_Session.reset();
        m_Qemu.reset();
    }

    // Everything started and the target run `hits` times to the address `location` names (a
    // symbol, or "0x" and hexadecimal digits); false (reported) when something failed.
    bool StartAt(const QString &elf, const QString &location, int hits = 1)
    {
        m_Elf = elf;
        m_Addr2line = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-addr2line"));
        EXPECT_FALSE(m_Addr2line.isEmpty()) << "arm-none-eabi-addr2line is missing";
        m_Session = std::make_unique<CQemuEngineSession<CQemuEngineListener>>(
            QStringLiteral("qemu-system-arm"), elf, kCortexM3);
        EXPECT_EQ(m_Session->Error, "");
        if (!m_Session->Error.empty() || m_Addr2line.isEmpty())
            return false;
        m_Qemu = std::make_unique<CHaltedQemu>(QStringLiteral("qemu-system-arm"),
                                               QStringList{"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        EXPECT_TRUE(m_Qemu->WaitListening()) << "qemu-system-arm did not start";
        const U64 address = ELF_GetAddrOfText(location) & ~U64(1);
        EXPECT_NE(address, ~U64(1)) << location.toStdString();
        m_Host = std::make_unique<CSourceWindowHost>(700, 500);
        const std::string attach =
            QemuEngine_AttachOverIp(Device(), m_Session->Listener, m_Qemu->Port(), "MPS2-AN385", 1);
        EXPECT_EQ(attach, "");
        if (!attach.empty())
            return false;
        for (int hit = 0; hit < hits; ++hit) {
            const std::string run = QemuEngine_RunToBreakpoint(Device(), m_Session->Listener, address);
            EXPECT_EQ(run, "") << "hit " << hit;
            if (!run.empty())
                return false;
        }
        Window().SetActive(true);
        return true;
    }

    CDevice &Device() { return *m_Session->Device; }
    CSourceWindow &Window() { return *m_Host->Window; }

    // Posts a step through the window and waits until its stop has been reported; the PC.
    U64 Step(int (CSourceWindow::*poster)(DEVICE_JOB_TICKET *), const char *what)
    {
        CQemuEngineListener &listener = m_Session->Listener;
        const int before = listener.CountOf("Stepped") + listener.CountOf("HaltDone");
        EXPECT_TRUE(Window().IsActiveAt(Device().GetCurrentPC()))
            << what << ": the window does not show the PC";
        EXPECT_EQ((Window().*poster)(nullptr), 0) << what;
        EXPECT_TRUE(WaitWithEvents(
            [&] {
                return listener.CountOf("Stepped") + listener.CountOf("HaltDone") > before &&
                       Device().IsStopped() && !Device().IsSourceStepInProgress();
            },
            kStepLimitMs))
            << what << ": " << listener.Text();
        return Device().GetCurrentPC();
    }

    // "file:line" of an address as addr2line gives it, the folders dropped: the line of the
    // address and, in inlined code, the lines of the calls it is inlined into.
    QStringList Addr2Lines(U64 address) const
    {
        const QString out = QString::fromStdString(
            RunTool(m_Addr2line, {QStringLiteral("-i"), QStringLiteral("-e"), m_Elf,
                                  QStringLiteral("0x") + QString::number(address, 16)}));
        QStringList lines;
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines.append(line.trimmed().section(QLatin1Char('/'), -1).section(QLatin1Char(' '), 0, 0));
        return lines;
    }
    // "file:line" of the window's PC location.
    QString WindowPcLine()
    {
        const CSrcLoc loc = Window().GetPcLoc();
        return CSourceWindow::GetLocationText(CSrcLoc(loc.FileNo, loc.Line)).section(QLatin1Char('/'), -1);
    }
    // The window marks the PC's line: the PC row of the editor is the cursor row and the side bar's
    // arrow stands on it.
    void ExpectPcShown(const char *what)
    {
        const QStringList lines = Addr2Lines(Device().GetCurrentPC());
        EXPECT_TRUE(lines.contains(WindowPcLine()))
            << what << ": the window shows " << WindowPcLine().toStdString() << ", addr2line gives "
            << lines.join(QStringLiteral(", ")).toStdString();
        CSourceEditor *editor = m_Host->Editor();
        const int row = Window().GetPcTextPos().y();
        EXPECT_EQ(editor->GetRow(row).Line, Window().GetPcLoc().Line) << what;
    }

    QString m_Elf;
    QString m_Addr2line;
    std::unique_ptr<CQemuEngineSession<CQemuEngineListener>> m_Session;
    std::unique_ptr<CHaltedQemu> m_Qemu;
    std::unique_ptr<CSourceWindowHost> m_Host;
};
