#pragma once

// A shown main window with the program's debug windows, except that the source and
// disassembly windows are stand-ins recording what they were asked to show; a fake device
// (the engine on a scripted probe, without its thread) whose connected and halted flags a test
// sets; and the demo program opened with its core plug-in on demand.

#include "mainwindow/DebugWindowsFixture.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"

#include <QList>

#include <memory>

// A code window that records the PCs it was updated for.
class CCodeWindowStub : public CWindow
{
public:
    CCodeWindowStub(QWidget *parent, const QString &name) : CWindow(parent, name), m_Name(name) {}
    QString GetName() const override { return m_Name; }
    void Update(U64 newPC, U8 statusPC) override
    {
        (void)statusPC;
        Updates.append(newPC);
    }
    QList<U64> Updates;

private:
    QString m_Name;
};

inline CWindow *CreateWindowWithCodeStubs(DEBUG_WINDOW_KINDS kind, QWidget *parent)
{
    if (kind == DEBUG_WINDOW_SOURCE || kind == DEBUG_WINDOW_DISASSEMBLY)
        return new CCodeWindowStub(parent, QLatin1String(DebugWindows_GetSpec(kind).Name));
    return DebugWindows_CreateWindow(kind, parent);
}

class SessionWindowsFixture : public MainWindowFixture
{
protected:
    enum TARGET_STATES
    {
        TARGET_DISCONNECTED,
        TARGET_RUNNING,
        TARGET_HALTED,
    };

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowMainWindowAndWaitForInit(m_Window.get());
        m_Window->activateWindow();
        QTest::qWait(50); // the start-up decision runs first
        m_Device = std::make_unique<CFakeHaltedDevice>();
        SetTarget(TARGET_DISCONNECTED);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_Device.reset();
        m_Program.Close();
    }

    static QString DemoElf() { return QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"); }
    // The demo's symbol-table row of a name as readelf lists it (Thumb bit kept); a row with
    // no name when there is none.
    static telvo_test::ReadelfSymbol DemoSymbol(const std::string &name)
    {
        EXPECT_TRUE(telvo_test::toolInstalled("arm-none-eabi-readelf"));
        const std::string listing =
            RunTool(QStringLiteral("arm-none-eabi-readelf"), {QStringLiteral("-sW"), DemoElf()});
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing)) {
            if (symbol.Name == name)
                return symbol;
        }
        return telvo_test::ReadelfSymbol();
    }
    // The demo program, its core plug-in loaded (the session commands need it).
    void OpenDemoWithCore()
    {
        ASSERT_EQ(m_Program.Open(DemoElf(), CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    }
    // Sets the device's flags as the engine leaves them in that state; the actions follow.
    void SetTarget(TARGET_STATES state)
    {
        CDevice &device = m_Device->Device();
        // The jobs earlier steps posted never run on this device: a resume left queued would
        // make the target read running whatever state is set here.
        device.WithdrawPendingJobs();
        device.SetConnected(state != TARGET_DISCONNECTED);
        device.SetHalted(state == TARGET_HALTED);
        device.SetStopped(state == TARGET_HALTED);
        device.SetRunning(state == TARGET_RUNNING);
        m_Window->UpdateActions();
    }
    CCodeWindowStub *CodeWindow(DEBUG_WINDOW_KINDS kind) const
    {
        return dynamic_cast<CCodeWindowStub *>(m_Window->GetDebugWindow(kind));
    }

    CDebugWindowFactoryScope m_Factory{CreateWindowWithCodeStubs};
    CProgramWithCore m_Program;
    std::unique_ptr<CFakeHaltedDevice> m_Device;
};
