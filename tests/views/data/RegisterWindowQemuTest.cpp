// The Registers window's periodic refresh on QEMU mps2-an385 with the demo program, attached
// through the probe library's IP mode: a RAM-backed register at the demo's counter, its Auto box
// set and its row in view, is read at the chosen rate while the target runs, always with the
// register's own width, the row's value changes as the program counts, hovering it halts
// nothing, and the reads stop at the halt.
// QEMU's monitor (QMP) gives the counter's value at the halt. Fails when QEMU, readelf, the
// program or the core plug-in are missing.

#include "RegisterTestSupport.h"

#include "common/DeviceTestSupport.h"
#include "common/QmpClient.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "views/breakpoints/UnwindOnQemu.h"

#include "device/Device.h"
#include "device/common/TargetState.h"
#include "expr/DeviceDataManager.h"
#include "foundation/SysVars.h"
#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const QString kDemo = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");

U64 ReadelfValue(const char *name)
{
    const std::string listing = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), kDemo});
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing)) {
        if (symbol.Name == name)
            return symbol.Type == "FUNC" ? symbol.Value & ~U64(1) : symbol.Value;
    }
    return 0;
}

// The device's register access with every memory read the model asks for recorded.
class CRecordingRegisterAccess : public CDeviceRegisterAccess
{
public:
    CRecordingRegisterAccess() { CRegisterAccess::Set(this); }
    ~CRecordingRegisterAccess() override { CRegisterAccess::Set(nullptr); }

    struct READ
    {
        U64 Address;
        U32 Bytes;
        int AccessWidth;
    };
    int ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size, int accessWidth,
                     U32 flags) override
    {
        Reads.push_back({address, size, accessWidth});
        return CDeviceRegisterAccess::ReadMemAsync(listener, address, size, accessWidth, flags);
    }
    std::vector<READ> Reads;
};

class RegisterWindowOnQemu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new QTemporaryDir();
        s_Counter = ReadelfValue("g_counter");
        const U64 bump = ReadelfValue("bump");
        if (s_Counter == 0 || bump == 0)
            return;
        s_QmpPath = s_Dir->filePath(QStringLiteral("qmp.sock"));
        s_Target = new CUnwindOnQemu(
            UnwindBoard_Mps2An385(), kDemo, bump,
            {QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(s_QmpPath)});
    }
    static void TearDownTestSuite()
    {
        delete s_Target;
        s_Target = nullptr;
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Counter, 0u) << "g_counter or bump not found by readelf in " << kDemo.toStdString();
        ASSERT_NE(s_Target, nullptr);
        ASSERT_EQ(s_Target->Error, "");
    }

    static QTemporaryDir *s_Dir;
    static QString s_QmpPath;
    static CUnwindOnQemu *s_Target;
    static U64 s_Counter;
};

QTemporaryDir *RegisterWindowOnQemu::s_Dir = nullptr;
QString RegisterWindowOnQemu::s_QmpPath;
CUnwindOnQemu *RegisterWindowOnQemu::s_Target = nullptr;
U64 RegisterWindowOnQemu::s_Counter = 0;

TEST_F(RegisterWindowOnQemu, AutoRowIsReadAtTheRateWhileRunningAndStopsAtHalt)
{
    CDevice &device = *s_Target->Session.Device;
    CQemuEngineListener &listener = *s_Target->Session.Listener;
    ASSERT_EQ(device.GetHWCapability(HW_CAP_BMA), 2) << "QEMU's probe emulates background access";
    const CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    const CSysVarOverride started(VAR_STARTUP_COMPLETE, 1);
    CDeviceDataManager::GetInstance();

    // A "peripheral" whose register is the demo's counter word, beside one that is read-clear.
    CDescriptionFiles files;
    const QString svd = files.WriteSvd(QStringLiteral("counter.svd"), QStringLiteral(R"(
      <peripheral><name>DEMO</name><baseAddress>0x%1</baseAddress><registers>
        <register><name>COUNTER</name><addressOffset>0</addressOffset></register>
        <register><name>POP</name><addressOffset>4</addressOffset><readAction>clear</readAction></register>
      </registers></peripheral>)")
                                                                          .arg(s_Counter, 0, 16)
                                                                          .toUtf8());
    CRecordingRegisterAccess access;
    CDockWindow dock;
    dock.setObjectName(QStringLiteral("Registers 1"));
    auto *window = new CRegisterWindow(&dock);
    dock.setWidget(window);
    dock.resize(600, 300);
    dock.show();
    ASSERT_TRUE(WaitForWindowExposed(&dock));
    CRegistersDataModel *model = window->GetRegistersModel();
    model->LoadDescriptionFiles({svd});
    for (const char *path : {"Peripherals.DEMO.COUNTER", "Peripherals.DEMO.POP"}) {
        auto *node = const_cast<REGISTER_NODE *>(NodeAt(*model, QLatin1String(path)));
        ASSERT_NE(node, nullptr) << path;
        node->AutoUpdate = 1;
    }
    window->GetView()->expandAll();
    window->SetRefreshRate(5);

    const int resumes = listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    window->OnDeviceResumeDone(GO_USER);
    ASSERT_TRUE(window->GetPeriodicRefreshTimer()->isActive());
    // The row shows the values the reads bring in.
    const REGISTER_NODE *counter = NodeAt(*model, QStringLiteral("Peripherals.DEMO.COUNTER"));
    QList<U64> seen;
    ASSERT_TRUE(WaitWithEvents(
        [&] {
            bool valid = false;
            const U64 value = model->GetNodeValue(counter, &valid);
            if (valid && !seen.contains(value))
                seen.append(value);
            return seen.size() >= 3;
        },
        60000))
        << "distinct values shown: " << seen.size() << " in " << access.Reads.size() << " reads";
    ASSERT_FALSE(access.Reads.empty());
    for (const auto &read : access.Reads) {
        EXPECT_EQ(read.Address, s_Counter) << "the read-clear register is never read";
        EXPECT_EQ(read.Bytes, 4u);
        EXPECT_EQ(read.AccessWidth, 4);
    }
    // At 5 Hz the timer is re-armed every 200 ms.
    EXPECT_EQ(window->GetPeriodicRefreshTimer()->interval(), 200);

    // Hovering the row while the target runs (background access only emulated) shows the
    // register's texts and leaves the target running.
    const int haltsBefore = listener.CountOf("HaltDone");
    EXPECT_FALSE(CRegisterWindow::IsToolTipReadAllowed());
    const QModelIndex counterRow = window->GetRegisterProxy()->mapFromSource(
        model->FindIndexOfNode(NodeAt(*model, QStringLiteral("Peripherals.DEMO.COUNTER"))));
    ASSERT_TRUE(counterRow.isValid());
    QWidget *viewport = window->GetView()->viewport();
    const QPoint at = window->GetView()->visualRect(counterRow).center();
    QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &hover);
    EXPECT_TRUE(WaitWithEvents([] { return QToolTip::text().startsWith(QStringLiteral("COUNTER")); }))
        << QToolTip::text().toStdString();
    EXPECT_FALSE(device.IsHalted());
    QToolTip::hideText();

    // The test's own halt: the report of any halt the hover had asked for, queued before it,
    // comes first, so after this halt's report exactly one more halt was reported.
    ASSERT_EQ(device.HaltAsync(), 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return listener.CountOf("HaltDone") > haltsBefore && device.IsStopped(); }));
    EXPECT_EQ(listener.CountOf("HaltDone"), haltsBefore + 1) << "the hover halted the target";
    window->OnDeviceHaltDone(device.GetCurrentPC(), HALT_REASON_OTHER);
    // The halt stops the periodic reads: the pass already armed runs and arms no other, and once
    // two and a half periods more have passed (a later timer fired, the engine's reports meanwhile
    // were handled) no read was asked for.
    EXPECT_TRUE(WaitWithEvents([&] { return !window->GetPeriodicRefreshTimer()->isActive(); }))
        << "the periodic refresh went on after the halt";
    const size_t afterHalt = access.Reads.size();
    const CLaterTimer twoPeriods(window->GetPeriodicRefreshTimer()->interval() * 5 / 2);
    ASSERT_TRUE(WaitWithEvents([&] { return twoPeriods.HasFired(); }));
    EXPECT_EQ(access.Reads.size(), afterHalt) << "reads went on after the halt";

    // The last value shown while running is one the counter had: at most what QEMU holds now.
    CQmpClient qmp(s_QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    std::uint64_t held = 0;
    ASSERT_TRUE(qmp.ReadPhysical(s_Counter, 4, &held));
    EXPECT_LE(seen.back(), U64(U32(held)));
}

} // namespace
