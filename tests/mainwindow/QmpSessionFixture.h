#pragma once

// A debug session on a QEMU mps2-an385 that the test started itself, with a gdbstub and a QMP
// socket, so that QEMU's own monitor judges what reaches the board: the project attaches to it,
// the session starts and stops at main, and the windows' reactions to the stop have run.

#include "SessionRoadFixture.h"

#include "common/GdbOracle.h"
#include "common/QmpClient.h"
#include "common/TestTimeScale.h"

#include <memory>

class QmpSessionFixture : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        if (HasFatalFailure())
            return;
        CheckTools(kArmBoard);
        m_QmpPath = m_Dir.filePath(QStringLiteral("qmp.sock"));
        m_Qemu = std::make_unique<CHaltedQemu>(
            QLatin1String(kArmBoard.Qemu), QStringList{QStringLiteral("-M"), QStringLiteral("mps2-an385")},
            ProgramPath(kArmBoard),
            QStringList{QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(m_QmpPath)});
        ASSERT_TRUE(m_Qemu->WaitListening()) << "QEMU did not start";
        m_Qmp = std::make_unique<CQmpClient>(m_QmpPath);
        ASSERT_TRUE(m_Qmp->IsReady()) << "no QMP connection";
        OpenProject(kArmBoard, QString(), QStringLiteral("127.0.0.1:%1").arg(m_Qemu->Port()));
        if (HasFatalFailure())
            return;
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        // AfterTargetHalt and the windows' reads after the stop have run.
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    }
    void TearDown() override
    {
        // The session ends before its QEMU goes, and the QEMU before the fixture looks for
        // children left behind.
        if (CDevice *device = CDevice::GetExisting(); device && device->IsConnected()) {
            m_Window->DisconnectTarget();
            EXPECT_TRUE(
                QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)));
        }
        m_Qmp.reset();
        m_Qemu.reset();
        SessionRoadFixture::TearDown();
    }

    QString m_QmpPath;
    std::unique_ptr<CHaltedQemu> m_Qemu;
    std::unique_ptr<CQmpClient> m_Qmp;
};
