// The memory window on QEMU mps2-an385 with the demo program, attached through the probe
// library's IP mode to a QEMU the suite started halted with a gdbstub and a QMP socket: after a
// halt at bump() the window's bytes are gdb-multiarch's x/64xb on a second QEMU at the same
// breakpoint; a character typed in the text column reads back through QMP's xp; with background
// access the counter's bytes change with change marks at the 500 ms refresh while the target runs and stop at
// the halt. Fails when QEMU, gdb-multiarch, the program or the core plug-in are missing.

#include "device/Device.h"
#include "device/plugins/CoreModelLink.h"
#include "expr/DeviceDataManager.h"
#include "foundation/SysVars.h"
#include "gui/DockWindow.h"
#include "program/model/ProgramModel.h"
#include "views/memory/MemoryWindow.h"

#include "../../commands/ScriptTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QmpClient.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr U32 kCortexM3CoreId = 0x030000FF;

QString DemoPath()
{
    return QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
}

// A symbol as readelf lists it (functions without their Thumb bit); value 0 when missing.
telvo_test::ReadelfSymbol Symbol(const char *name)
{
    const std::string listing = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), DemoPath()});
    for (telvo_test::ReadelfSymbol symbol : telvo_test::ParseReadelfSymbols(listing)) {
        if (symbol.Name == name) {
            if (symbol.Type == "FUNC")
                symbol.Value &= ~U64(1);
            return symbol;
        }
    }
    return {};
}

U64 SymbolAddress(const char *name)
{
    return Symbol(name).Value;
}

// One QEMU for the suite: started halted, attached, the memory window shown in a dock.
class MemoryWindowOnQemu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Setup = QStringLiteral("not started");
        QByteArray bytes;
        const std::string missing =
            QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), DemoPath(), &bytes);
        if (!missing.empty()) {
            s_Setup = QString::fromStdString(missing);
            return;
        }
        s_Bump = SymbolAddress("bump");
        s_Counter = SymbolAddress("g_counter");
        if (s_Bump == 0 || s_Counter == 0) {
            s_Setup = QStringLiteral("bump or g_counter not found by readelf");
            return;
        }
        s_Dir = new QTemporaryDir();
        s_QmpPath = s_Dir->filePath(QStringLiteral("qmp.sock"));
        s_Qemu = new CHaltedQemu(
            QStringLiteral("qemu-system-arm"),
            {QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-cpu"),
             QStringLiteral("cortex-m3")},
            DemoPath(),
            {QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(s_QmpPath)});
        if (!s_Qemu->WaitListening()) {
            s_Setup = QStringLiteral("QEMU did not start");
            return;
        }
        s_Qmp = new CQmpClient(s_QmpPath);
        if (!s_Qmp->IsReady()) {
            s_Setup = QStringLiteral("no QMP connection");
            return;
        }
        DrainEvents();
        s_Listener = new CQemuEngineListener();
        s_Device = new CDevice();
        CoreModelLink_Register();
        std::string error = QemuEngine_LoadCore(*s_Device, kCortexM3CoreId);
        if (error.empty())
            error = QemuEngine_AttachOverIp(*s_Device, *s_Listener, s_Qemu->Port(), "MPS2-AN385", 1);
        if (!error.empty()) {
            s_Setup = QString::fromStdString(error);
            return;
        }
        if (ELF_Open(DemoPath()) != 0) {
            s_Setup = QStringLiteral("the program did not open");
            return;
        }
        CDeviceDataManager::GetInstance();
        s_Settings = new CTempSettings();
        s_Dock = new CDockWindow();
        s_Dock->setObjectName(QStringLiteral("Memory 1"));
        s_Window = new CMemoryWindow(s_Dock);
        s_Dock->setWidget(s_Window);
        s_Dock->resize(900, 400);
        s_Dock->show();
        if (!WaitForWindowExposed(s_Dock)) {
            s_Setup = QStringLiteral("the dock was not shown");
            return;
        }
        s_Window->SetActive(true);
        s_Setup.clear();
    }
    static void TearDownTestSuite()
    {
        delete s_Dock; // with its window
        s_Dock = nullptr;
        s_Window = nullptr;
        delete s_Settings;
        s_Settings = nullptr;
        if (s_Device && s_Device->IsConnected())
            QemuEngine_Detach(*s_Device, *s_Listener);
        delete s_Device;
        s_Device = nullptr;
        DrainEvents();
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        delete s_Listener;
        s_Listener = nullptr;
        delete s_Qmp;
        s_Qmp = nullptr;
        delete s_Qemu;
        s_Qemu = nullptr;
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_Setup.isEmpty()) << s_Setup.toStdString(); }

    static CHexEditor *Editor() { return s_Window->GetEditor(); }
    // True when every byte of [address, address + count) is held valid by the editor.
    static bool Shown(U64 address, U64 count)
    {
        const HEX_VIEW_BUFFER &view = Editor()->GetViewBuffer();
        if (address < view.BaseAddr || address + count > view.BaseAddr + view.Size)
            return false;
        for (U64 i = 0; i < count; ++i) {
            if (U8(view.States[qsizetype(address - view.BaseAddr + i)]) != HEX_BYTE_VALID)
                return false;
        }
        return true;
    }
    static U8 ShownByte(U64 address)
    {
        const HEX_VIEW_BUFFER &view = Editor()->GetViewBuffer();
        return U8(view.Data[qsizetype(address - view.BaseAddr)]);
    }
    static U32 ShownCounter()
    {
        return U32(ShownByte(s_Counter)) | U32(ShownByte(s_Counter + 1)) << 8 |
               U32(ShownByte(s_Counter + 2)) << 16 | U32(ShownByte(s_Counter + 3)) << 24;
    }

    static QTemporaryDir *s_Dir;
    static QString s_QmpPath;
    static QString s_Setup; // empty once everything runs
    static CHaltedQemu *s_Qemu;
    static CQmpClient *s_Qmp;
    static CQemuEngineListener *s_Listener;
    static CDevice *s_Device;
    static CTempSettings *s_Settings; // the editor's settings go here, not to the user's store
    static CDockWindow *s_Dock;
    static CMemoryWindow *s_Window;
    static U64 s_Bump;
    static U64 s_Counter;
};

QTemporaryDir *MemoryWindowOnQemu::s_Dir = nullptr;
QString MemoryWindowOnQemu::s_QmpPath;
QString MemoryWindowOnQemu::s_Setup;
CHaltedQemu *MemoryWindowOnQemu::s_Qemu = nullptr;
CQmpClient *MemoryWindowOnQemu::s_Qmp = nullptr;
CQemuEngineListener *MemoryWindowOnQemu::s_Listener = nullptr;
CDevice *MemoryWindowOnQemu::s_Device = nullptr;
CTempSettings *MemoryWindowOnQemu::s_Settings = nullptr;
CDockWindow *MemoryWindowOnQemu::s_Dock = nullptr;
CMemoryWindow *MemoryWindowOnQemu::s_Window = nullptr;
U64 MemoryWindowOnQemu::s_Bump = 0;
U64 MemoryWindowOnQemu::s_Counter = 0;

// After the first halt at bump() the 64 bytes from the counter on are gdb's on a second QEMU.
TEST_F(MemoryWindowOnQemu, BytesAfterHaltMatchGdb)
{
    s_Window->MoveTo(s_Counter);
    ASSERT_TRUE(WaitWithEvents([] { return Shown(s_Counter, 64); })) << "the window read nothing";
    const U64 answers = Editor()->GetAnswerCount();
    ASSERT_EQ(QemuEngine_RunToBreakpoint(*s_Device, *s_Listener, s_Bump), "");
    // The halt's own refresh, not the bytes read at reset.
    ASSERT_TRUE(WaitWithEvents([&] { return Editor()->GetAnswerCount() > answers && Shown(s_Counter, 64); }))
        << "no read after the halt";

    CHaltedQemu second(QStringLiteral("qemu-system-arm"),
                       {QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-cpu"),
                        QStringLiteral("cortex-m3")},
                       DemoPath());
    ASSERT_TRUE(second.WaitListening());
    GDB_VIEW view;
    ASSERT_TRUE(RunGdb(DemoPath(), second.Port(), QStringLiteral("*bump"),
                       {QStringLiteral("x/64xb 0x%1").arg(s_Counter, 0, 16)}, &view))
        << view.Text.toStdString();
    ASSERT_EQ(view.Values.size(), 64u) << view.Text.toStdString();
    for (U64 i = 0; i < 64; ++i)
        EXPECT_EQ(ShownByte(s_Counter + i), U8(view.Values[i])) << "byte " << i << "\n"
                                                                << view.Text.toStdString();
}

// A character typed in the text column reaches the target: QEMU's monitor reads it back.
TEST_F(MemoryWindowOnQemu, TypedCharacterReadsBackThroughQmp)
{
    ASSERT_TRUE(s_Device->IsStopped());
    // Three bytes past the counter's word: RAM the halted program does not touch meanwhile.
    const U64 target = s_Counter + 0x30;
    s_Window->MoveTo(s_Counter);
    ASSERT_TRUE(WaitWithEvents([] { return Shown(s_Counter, 64); }));
    CHexEditor *editor = Editor();
    editor->TextView()->setFocus();
    QTest::mouseClick(editor->TextView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      editor
                          ->CellRect(HexLayout_RowOf(editor->GetLayout(), target),
                                     HexLayout_TextColumnOf(editor->GetLayout(), target))
                          .center());
    ASSERT_TRUE(editor->IsCaretInText());
    ASSERT_EQ(editor->GetCaret().Address, target);
    QTest::keyClick(editor->TextView(), Qt::Key_Z, Qt::NoModifier);
    std::uint64_t value = 0;
    ASSERT_TRUE(WaitWithEvents([&] { return s_Qmp->ReadPhysical(target, 1, &value) && value == 'z'; }, 60000))
        << "QMP read " << value;
    // The window shows what the target holds after the write's own refresh.
    ASSERT_TRUE(WaitWithEvents([&] { return Shown(target, 1) && ShownByte(target) == 'z'; }));
}

// A start address typed as a symbol is evaluated again at every halt: the view moves to the
// variable and selects its bytes; a number stays where it is.
TEST_F(MemoryWindowOnQemu, SymbolicAddressIsFollowedAtEveryHalt)
{
    const telvo_test::ReadelfSymbol sensor = Symbol("g_sensor");
    ASSERT_NE(sensor.Value, 0u);
    ASSERT_GT(sensor.Size, 0u);
    s_Window->MoveTo(0x20000800);
    Editor()->SetAddressBoxText(QStringLiteral("g_sensor"));
    ASSERT_EQ(QemuEngine_RunToBreakpoint(*s_Device, *s_Listener, s_Bump), "");
    DrainEvents();
    EXPECT_EQ(Editor()->GetBaseAddress(), sensor.Value);
    const HEX_SELECTION &selection = Editor()->GetSelection();
    EXPECT_EQ(std::min(selection.Anchor, selection.End), sensor.Value);
    EXPECT_EQ(selection.Length, sensor.Size);

    Editor()->ClearSelection();
    Editor()->SetAddressBoxText(QStringLiteral("20000800"));
    s_Window->MoveTo(0x20000800);
    ASSERT_EQ(QemuEngine_RunToBreakpoint(*s_Device, *s_Listener, s_Bump), "");
    DrainEvents();
    EXPECT_EQ(Editor()->GetBaseAddress(), 0x20000800u);
    EXPECT_EQ(Editor()->GetSelection().Length, 0u);
}

// With background access the counter's bytes change, with change marks, at the 500 ms refresh a
// scripted 2 Hz selects while the target runs, and stop changing at the halt.
TEST_F(MemoryWindowOnQemu, CounterChangesWhileRunningAndStopsAtHalt)
{
    const CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    ASSERT_TRUE(CMemoryWindow::IsBackgroundAccessAvailable())
        << "BMA capability " << int(s_Device->GetHWCapability(HW_CAP_BMA));
    s_Window->MoveTo(s_Counter);
    s_Window->SetRefreshRate(2); // 2 Hz: the " 500 ms" entry
    ASSERT_EQ(Editor()->GetRefreshInterval(), 500);
    ASSERT_EQ(Editor()->RefreshBox()->currentText(), QStringLiteral(" 500 ms"));
    ASSERT_TRUE(WaitWithEvents([] { return Shown(s_Counter, 4); }));
    const int resumes = s_Listener->CountOf("ResumeDone(0)");
    ASSERT_EQ(s_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return s_Listener->CountOf("ResumeDone(0)") == resumes + 1; }));
    ASSERT_TRUE(Editor()->IsAutoUpdateRunning());
    // Several distinct values seen by the periodic refresh alone.
    QList<U32> seen;
    bool marked = false;
    EXPECT_TRUE(WaitWithEvents(
        [&] {
            if (Shown(s_Counter, 4) && !seen.contains(ShownCounter()))
                seen.append(ShownCounter());
            // A changed byte carries its change mark until the refresh after next.
            marked = marked || Editor()->ChangeAgeOf(s_Counter) > 0;
            return seen.size() >= 3 && marked;
        },
        60000))
        << "values seen: " << seen.size() << ", marked " << marked;
    EXPECT_TRUE(Editor()->windowTitle().contains(QStringLiteral(", 500 ms refresh")))
        << Editor()->windowTitle().toStdString();

    const int halts = s_Listener->CountOf("HaltDone");
    ASSERT_EQ(s_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitWithEvents(
        [&] { return s_Listener->CountOf("HaltDone") == halts + 1 && s_Device->IsStopped(); }));
    EXPECT_FALSE(Editor()->IsAutoUpdateRunning());
    // Shown after the halt: what QEMU holds, and it stays past the periods a refresh would use.
    std::uint64_t held = 0;
    ASSERT_TRUE(s_Qmp->ReadPhysical(s_Counter, 4, &held));
    EXPECT_TRUE(WaitWithEvents([&] { return Shown(s_Counter, 4) && ShownCounter() == U32(held); }))
        << "shown " << ShownCounter() << ", QEMU holds " << held;
    const CLaterTimer refreshPeriods(Editor()->GetRefreshInterval() * 5 / 2);
    ASSERT_TRUE(WaitWithEvents([&] { return refreshPeriods.HasFired(); }));
    EXPECT_EQ(ShownCounter(), U32(held));
    s_Window->SetRefreshRate(0);
}

// Switching halt-mode emulation off on a probe without true background access turns a chosen
// periodic refresh off, says so, and makes the window wait for halts again.
TEST_F(MemoryWindowOnQemu, EmulationOffTurnsThePeriodicRefreshOff)
{
    ASSERT_EQ(s_Device->GetHWCapability(HW_CAP_BMA), 2) << "QEMU's probe emulates background access";
    const CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    s_Window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 1);
    EXPECT_FALSE(s_Window->TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT));
    s_Window->SetRefreshRate(2); // 500 ms
    ASSERT_EQ(Editor()->GetRefreshInterval(), 500);
    CLogLines log;
    {
        const CSysVarOverride off(VAR_ALLOW_BMA_EMULATION, 0);
        s_Window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 0);
        EXPECT_EQ(Editor()->GetRefreshInterval(), 0);
        EXPECT_TRUE(s_Window->TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT));
    }
    EXPECT_EQ(
        log.Matching(QStringLiteral("Memory auto-refresh switched off: hardware does not support background "
                                    "memory access or BMA emulation not permitted"))
            .size(),
        1);
    s_Window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 1);
}

} // namespace
