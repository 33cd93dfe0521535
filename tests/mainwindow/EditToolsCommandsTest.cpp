// The Edit commands that set variables, preferences, colours and fonts, typed into the console
// with their canonical echoes; the Tools commands opening their dialogs; and the main window's
// reactions to changed system variables and preferences (corrected values, messages, the probe
// command, the project line, the digit-group separator).

#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"

#include "../commands/ScriptTestSupport.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "common/DebugWindowKindScope.h"
#include "common/FileFinderRules.h"
#include "common/MinimalProject.h"
#include "common/ModalAnswers.h"
#include "common/StubProbe.h"
#include "common/SysVarOverride.h"
#include "dialogs/PreferencesDialog.h"
#include "foundation/NumberFormat.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "mainwindow/TraceTerminalLink.h"
#include "views/data/SysVarsDialog.h"
#include "views/data/SysVarsEditor.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

std::string S(const QString &text)
{
    return text.toStdString();
}

// The console lines of a command, one text.
std::string Typed(const QString &command)
{
    return S(TypeIntoConsole(command).join(QLatin1Char('\n')));
}

class EditCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        SysVar_Init();
        ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
    }
    void TearDown() override
    {
        SysVar_Init();
        GUI_ResetColors();
        GUI_ResetFonts();
        SessionWindowsFixture::TearDown();
    }
};

// What a typed command echoes or reports, and what it leaves set.
TEST_F(EditCommandsTest, TypedCommandsEchoTheirCanonicalArguments)
{
    struct CASE
    {
        const char *Typed;
        const char *Printed; // a part of the console's lines
        int VarId;           // -1: no variable to look at
        U64 Value;
    };
    const CASE cases[] = {
        {"Edit.SysVar var_reset_mode 2", "Edit.SysVar (VAR_RESET_MODE, RM_RESET_AND_RUN);", VAR_RESET_MODE,
         2},
        {"Edit.SysVar VAR_RESET_MODE RM_RESET_HALT", "Edit.SysVar (VAR_RESET_MODE, RM_RESET_HALT);",
         VAR_RESET_MODE, 0},
        {"Edit.Preference pref_tab_spacing 6", "Edit.Preference (PREF_TAB_SPACING, 6)", PREF_TAB_SPACING, 6},
        {"Edit.SysVar VAR_RESET_MODE sideways", "Invalid parameter: \"sideways\"", VAR_RESET_MODE, 0},
        {"Edit.SysVar VAR_NOSUCH 1", "Unknown system variable: \"VAR_NOSUCH\"", -1, 0},
        {"Edit.Preference PREF_NOSUCH 1", "Unknown preference: \"PREF_NOSUCH\"", -1, 0},
        {"Edit.SysVar VAR_RESET_MODE", "Wrong parameter count", VAR_RESET_MODE, 0},
        {"Edit.Color COLOR_PC_ACTIVE \"#ff0000\"", "Edit.Color (COLOR_PC_ACTIVE, \"0xFFFF0000\")", -1, 0},
        {"Edit.Color 17 \"0x8000ff00\"", "Edit.Color (COLOR_PC_ACTIVE, \"0xFF00FF00\")", -1, 0},
        {"Edit.Color COLOR_PC_ACTIVE \"navy\"", "Edit.Color (COLOR_PC_ACTIVE, \"0xFF000080\")", -1, 0},
        {"Edit.Color COLOR_NOSUCH \"red\"", "Unknown color: COLOR_NOSUCH", -1, 0},
        {"Edit.Color COLOR_PC_ACTIVE \"notacolour\"", "Invalid parameter: notacolour", -1, 0},
        {"Edit.Font 0 \"x\"", "Invalid parameter: \"x\"", -1, 0},
        {"Edit.Font FONT_NOSUCH \"DejaVu Sans,  9pt,  Normal\"", "Unknown font: \"FONT_NOSUCH\"", -1, 0},
        {"Edit.Font FONT_CONSOLE \"DejaVu Sans,  9pt,  Normal\"",
         "Edit.Font (FONT_CONSOLE, \"DejaVu Sans,  9pt,  Normal\")", -1, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::string printed = Typed(QString::fromUtf8(c.Typed));
        EXPECT_NE(printed.find(c.Printed), std::string::npos) << printed;
        if (c.VarId >= 0)
            EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(c.VarId)), c.Value) << printed;
    }
    EXPECT_EQ(GUI_GetColor(COLOR_PC_ACTIVE), QColor(0x000080));
    EXPECT_EQ(GUI_GetFontDescription(FONT_CONSOLE), QStringLiteral("DejaVu Sans,  9pt,  Normal"));
    EXPECT_FALSE(GUI_IsFontSaved(FONT_CONSOLE)) << "kept only with the third argument";
}

// A legacy name is a preference's name for Edit.Preference only.
TEST_F(EditCommandsTest, LegacyNameIsAcceptedByEditPreferenceOnly)
{
    // The older name of PREF_SHOW_BP_BAR_SRC.
    const QString legacy = QStringLiteral("PREF_SHOW_SIDEBAR_SRC");
    const QString current = QStringLiteral("PREF_SHOW_BP_BAR_SRC");
    const std::string viaPreference =
        Typed(QStringLiteral("Edit.Preference ") + legacy + QStringLiteral(" 0"));
    EXPECT_NE(viaPreference.find("Edit.Preference (" + S(current) + ", "), std::string::npos)
        << viaPreference;
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_SRC)), 0u);
    const std::string viaSysVar = Typed(QStringLiteral("Edit.SysVar ") + legacy + QStringLiteral(" 0"));
    EXPECT_NE(viaSysVar.find("Unknown system variable"), std::string::npos) << viaSysVar;
}

// "off" as the fourth argument applies the value without an echo; "yes" as the third keeps it
// as the saved value; without it the settings store keeps what it had.
TEST_F(EditCommandsTest, EchoSwitchAndKeepArgument)
{
    const std::string quiet = Typed(QStringLiteral("Edit.Preference PREF_TAB_SPACING 5 no off"));
    EXPECT_EQ(quiet.find("Edit.Preference"), std::string::npos) << quiet;
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)), 5u);
    const std::string quietSysVar = Typed(QStringLiteral("Edit.SysVar VAR_VERIFY_DOWNLOAD 1 off"));
    EXPECT_EQ(quietSysVar.find("Edit.SysVar"), std::string::npos) << quietSysVar;
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_VERIFY_DOWNLOAD)), 1u);

    const U64 savedBefore = *static_cast<const U32 *>(SysVar_GetRow(PREF_TAB_SPACING)->Saved);
    EXPECT_NE(savedBefore, 5u);
    Typed(QStringLiteral("Edit.Preference PREF_TAB_SPACING 7 yes"));
    EXPECT_EQ(*static_cast<const U32 *>(SysVar_GetRow(PREF_TAB_SPACING)->Saved), 7u);
}

// A canceled probe settings dialog is not echoed; an accepted one is.
TEST_F(EditCommandsTest, ToolsCommandsOpenTheirDialogs)
{
    CModalAnswers answers;
    EXPECT_EQ(Typed(QStringLiteral("Tools.VortaSettings")), "");
    answers.OnDialog = [](QDialog *dialog) { dialog->accept(); };
    EXPECT_NE(Typed(QStringLiteral("Tools.VortaSettings")).find("Tools.VortaSettings"), std::string::npos);

    int page = -1;
    int rows = 0;
    answers.OnDialog = [&page, &rows](QDialog *dialog) {
        if (auto *preferences = qobject_cast<CPreferencesDialog *>(dialog))
            page = preferences->GetCurrentPage();
        if (auto *sysVars = qobject_cast<CSysVarsDialog *>(dialog))
            rows = sysVars->GetEditor()->rowCount();
        dialog->reject();
    };
    SysVar_SetValue(SysVar_GetRow(PREF_RESET_DIALOG_DNSA), 1, false);
    // A remembered page without a tree item leaves the page the command chose.
    CRegistry({QStringLiteral("AppData"), QStringLiteral("PreferencesDialog")})
        .SetValue(QStringLiteral("RecentPageID"), 0);
    Typed(QStringLiteral("Tools.Preferences"));
    EXPECT_EQ(page, 15);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_RESET_DIALOG_DNSA)), 0u);
    Typed(QStringLiteral("Tools.SysVars"));
    EXPECT_EQ(rows, 9);
    Typed(QStringLiteral("Tools.TraceSettings"));
    Typed(QStringLiteral("Tools.SemihostingSettings"));
    EXPECT_EQ(answers.Titles, (QStringList{"Vorta Settings", "Vorta Settings", "Preferences",
                                           "System Variables", "Trace Settings", "Semihosting Settings"}));

    // The new-project wizard: echoed before it runs; cancelled, nothing is made.
    answers.Titles.clear();
    answers.OnDialog = [](QDialog *dialog) { dialog->reject(); };
    EXPECT_EQ(Typed(QStringLiteral("File.NewProjectWizard")), "File.NewProjectWizard();");
    EXPECT_EQ(answers.Titles, QStringList{"New Project Wizard"});

    // Without a device name the user picks one from the probe library's list.
    answers.Titles.clear();
    const std::string setDevice = Typed(QStringLiteral("Project.SetDevice"));
    EXPECT_EQ(setDevice.find("not available"), std::string::npos) << setDevice;
    EXPECT_EQ(answers.Titles, QStringList{"Target Device Settings"});
}

// ---- Reactions

// A two-zone stub probe that records the interface speeds (kHz) it is given.
class CSpeedRecordingStubProbe : public CTwoZoneStubProbe
{
public:
    void SetSpeed(U32 kHz) override
    {
        SpeedsKHz.push_back(kHz);
        m_LastKHz = kHz;
    }
    int GetSpeed() override { return int(m_LastKHz); }

    std::vector<U32> SpeedsKHz;

private:
    U32 m_LastKHz = 0;
};

// The trace store and terminal handlers, recording what the reactions hand them; registered for
// the lifetime of a test.
struct TRACE_TERMINAL_CALLS
{
    std::vector<bool> CaptureQLT;
    std::vector<bool> CaptureSWO;
    int SWORestarts = 0;
    std::vector<U64> InstLimits;
    std::vector<U64> CoreClocks;
};
TRACE_TERMINAL_CALLS g_TraceTerminalCalls; // GUI thread only

class CRecordingTraceTerminal
{
public:
    CRecordingTraceTerminal()
    {
        g_TraceTerminalCalls = TRACE_TERMINAL_CALLS();
        TRACE_TERMINAL_HANDLERS handlers;
        handlers.SetCaptureQLT = [](bool on) { g_TraceTerminalCalls.CaptureQLT.push_back(on); };
        handlers.SetCaptureSWO = [](bool on) { g_TraceTerminalCalls.CaptureSWO.push_back(on); };
        handlers.RestartSWO = [] { g_TraceTerminalCalls.SWORestarts++; };
        handlers.SetTraceInstLimit = [](U64 count) { g_TraceTerminalCalls.InstLimits.push_back(count); };
        handlers.SetTraceCoreClock = [](U64 hz) { g_TraceTerminalCalls.CoreClocks.push_back(hz); };
        TraceTerminalLink_SetHandlers(handlers);
    }
    ~CRecordingTraceTerminal() { TraceTerminalLink_SetHandlers(TRACE_TERMINAL_HANDLERS()); }
    CRecordingTraceTerminal(const CRecordingTraceTerminal &) = delete;
    CRecordingTraceTerminal &operator=(const CRecordingTraceTerminal &) = delete;
};

class SysVarReactionsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowMainWindowAndWaitForInit(m_Window.get());
        SysVar_Init();
        for (int id : {ACTION_ID_EDIT_SYSVAR, ACTION_ID_EDIT_PREFERENCE})
            ACTION_SetEnabled(id, true);
        m_Board = std::make_unique<CStubProbeDevice<CSpeedRecordingStubProbe>>();
        ASSERT_TRUE(
            QMetaObject::invokeMethod(m_Board->Device.get(), "UpdateVortaLibVersion", Qt::DirectConnection));
    }
    void TearDown() override
    {
        m_Board.reset();
        CProject::GetInstance()->Close();
        SysVar_Init();
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 1);
        MainWindowFixture::TearDown();
    }
    CDevice &Device() { return *m_Board->Device; }
    // The probe commands the device sent for the jobs posted so far.
    std::vector<std::string> SentCommands()
    {
        for (int pass = 0; pass < 100 && Device().FindQueuedJob(JT_EXEC_VORTA_CMD, JOB_QUEUE_ALL, 0) >= 0;
             pass++)
            Device().ProcessJobQueue();
        DrainEvents();
        std::vector<std::string> sent = m_Board->Probe.Commands;
        m_Board->Probe.Commands.clear();
        return sent;
    }
    static U64 Value(int id) { return SysVar_GetValue(SysVar_GetRow(id)); }

    std::unique_ptr<CStubProbeDevice<CSpeedRecordingStubProbe>> m_Board;
    CLogLines m_Log;
};

// Port delays are rounded toward zero to a multiple of 50 ps; while connected each change sends
// the probe the four delays.
TEST_F(SysVarReactionsTest, PortDelaysAreRoundedAndSentWhileConnected)
{
    struct CASE
    {
        const char *Typed;
        I32 Stored;
    };
    const CASE cases[] = {{"175", 150}, {"-175", -150}, {"200", 200}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TRACE_PORT_DELAY_2"),
                              QLatin1String(c.Typed)),
                  0);
        EXPECT_EQ(I32(U32(Value(VAR_TRACE_PORT_DELAY_2))), c.Stored);
        const std::vector<std::string> sent = SentCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rfind("TraceSampleAdjust", 0), 0u) << sent[0];
        EXPECT_NE(sent[0].find(std::to_string(c.Stored)), std::string::npos) << sent[0];
    }
    Device().SetConnected(false);
    EXPECT_EQ(
        ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TRACE_PORT_DELAY_2"), QStringLiteral("99")),
        0);
    EXPECT_EQ(Value(VAR_TRACE_PORT_DELAY_2), 50u);
    EXPECT_TRUE(SentCommands().empty());
}

// A probe library of 6.14a or older cannot take a trace port width: it goes back to its default.
TEST_F(SysVarReactionsTest, PortWidthNeedsANewEnoughProbeLibrary)
{
    const U64 width = SysVar_GetDefaultValue(SysVar_GetRow(VAR_TRACE_PORT_WIDTH));
    struct CASE
    {
        int Version;
        U64 Stored;
        int Errors;
    };
    const CASE cases[] = {{61402, 1, 0}, {61401, width, 1}, {80000, 1, 0}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Version);
        m_Board->Probe.DllVersion = c.Version;
        ASSERT_TRUE(
            QMetaObject::invokeMethod(m_Board->Device.get(), "UpdateVortaLibVersion", Qt::DirectConnection));
        m_Log.Lines().clear();
        ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TRACE_PORT_WIDTH"), QStringLiteral("1"));
        EXPECT_EQ(Value(VAR_TRACE_PORT_WIDTH), c.Stored);
        EXPECT_EQ(m_Log.Matching(QStringLiteral("Please update to version 6.14b or later")).size(), c.Errors);
    }
}

// Timestamp formats that need clocked timestamps fall back to Instruction Count where the
// trace cannot give them; Time switches the timestamps on and goes into the project file.
TEST_F(SysVarReactionsTest, TimestampFormatFollowsTheTraceSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, kMinimalProject));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << S(ProjScript_GetLastError());

    // Cycles with the timestamps off switches them on and goes into the project; Time, the
    // default, switches them on as well and leaves no line behind.
    struct CASE
    {
        const char *Format;
        const char *Constant; // as the project file names the value
        U64 Stored;
        bool Line;
    };
    const CASE cases[] = {{"Cycles", "TIMESTAMP_FORMAT_CYCLES", 2, true},
                          {"Time", "TIMESTAMP_FORMAT_TIME", 3, false}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Format);
        SysVar_SetValue(SysVar_GetRow(VAR_TRACE_TIMESTAMPS_ENABLED), 0, false);
        ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, QStringLiteral("PREF_TIMESTAMP_FORMAT"),
                    QLatin1String(c.Format));
        EXPECT_EQ(Value(PREF_TIMESTAMP_FORMAT), c.Stored);
        EXPECT_EQ(Value(VAR_TRACE_TIMESTAMPS_ENABLED), 1u);
        const QByteArray written = ReadBytes(path);
        EXPECT_EQ(written.contains("Edit.Preference (PREF_TIMESTAMP_FORMAT, "), c.Line)
            << written.constData();
        EXPECT_EQ(
            written.contains(QByteArray("Edit.Preference (PREF_TIMESTAMP_FORMAT, ") + c.Constant + ");"),
            c.Line)
            << written.constData();
    }

    m_Log.Lines().clear();
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TRACE_TIMESTAMPS_ENABLED"), QStringLiteral("0"));
    EXPECT_EQ(Value(PREF_TIMESTAMP_FORMAT), 1u);
    EXPECT_EQ(
        m_Log.Matching(QStringLiteral("\"Time\" is not supported when trace timestamps are disabled")).size(),
        1)
        << S(m_Log.Lines().join('\n'));

    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_TIMESTAMPS_ENABLED), 1, false);
    SysVar_SetValue(SysVar_GetRow(PREF_TIMESTAMP_FORMAT), 2, false);
    m_Log.Lines().clear();
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TRACE_SOURCE"), QStringLiteral("2"));
    EXPECT_EQ(Value(PREF_TIMESTAMP_FORMAT), 1u);
    EXPECT_EQ(m_Log
                  .Matching(QStringLiteral("Timestamp format \"Cycles\" is not supported in combination with "
                                           "trace source TRACE_SOURCE_ETB"))
                  .size(),
              1)
        << S(m_Log.Lines().join('\n'));
}

// Separator 1 puts U+2008 between the four-digit blocks of hexadecimal texts; 3 a comma.
TEST_F(SysVarReactionsTest, HexSeparatorPreferenceReachesTheNumberTexts)
{
    struct CASE
    {
        const char *Typed;
        QChar Separator;
    };
    const CASE cases[] = {{"1", QChar(0x2008)}, {"3", QLatin1Char(',')}, {"2", QLatin1Char(' ')}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Typed);
        ACTION_Exec(ACTION_ID_EDIT_PREFERENCE, QStringLiteral("PREF_HEX_BLOCK_SEPARATOR"),
                    QLatin1String(c.Typed));
        const QString text = Util::FormatHex(0x12345678ABCDull, 16, false, true);
        EXPECT_EQ(text, QStringLiteral("0000") + c.Separator + QStringLiteral("1234") + c.Separator +
                            QStringLiteral("5678") + c.Separator + QStringLiteral("ABCD"))
            << S(text);
    }
}

// A running zone the connected device lacks is emptied, and the command reports the zones.
TEST_F(SysVarReactionsTest, UnknownRunningZoneIsEmptiedAndTheZonesListed)
{
    Device().UpdateMemZones();
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_MEM_ZONE_RUNNING"), QStringLiteral("APB-AP"));
    EXPECT_EQ(SysVar_GetValueTextById(VAR_MEM_ZONE_RUNNING), QStringLiteral("APB-AP"));
    EXPECT_EQ(ACTION_GetError(ACTION_ID_EDIT_SYSVAR), QString());
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_MEM_ZONE_RUNNING"), QStringLiteral("PHYS"));
    EXPECT_EQ(SysVar_GetValueTextById(VAR_MEM_ZONE_RUNNING), QString());
    EXPECT_EQ(S(ACTION_GetError(ACTION_ID_EDIT_SYSVAR)),
              "The target has no memory zone named \"PHYS\". Available memory zones: AHB-AP, APB-AP.");
}

// The interface speed variable holds Hz; its reaction posts it to the device, which gives the
// probe kHz and keeps the automatic (0) and adaptive (0xFFFF) markers as they are.
TEST_F(SysVarReactionsTest, InterfaceSpeedReachesTheProbeInKilohertz)
{
    struct CASE
    {
        const char *Typed; // a choice of the variable
        U32 ProbeKHz;
    };
    const CASE cases[] = {
        {"4 MHz", 4000}, {"1 kHz", 1}, {"50 MHz", 50000}, {"Auto Speed", 0}, {"Adaptive Speed", 0xFFFF}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Typed);
        ASSERT_EQ(ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_TIF_SPEED"), QLatin1String(c.Typed)),
                  0);
        // Only the slot of its own tells the device: the broadcast reaction leaves it alone.
        EXPECT_LT(Device().FindQueuedJob(JT_SET_CONFIG_PARAM, JOB_QUEUE_ALL, 0), 0);
        m_Board->Probe.SpeedsKHz.clear();
        m_Window->OnSysVarTIFSpeedChanged(VAR_TIF_SPEED, I64(Value(VAR_TIF_SPEED)));
        for (int pass = 0; pass < 100 && Device().FindQueuedJob(JT_SET_CONFIG_PARAM, JOB_QUEUE_ALL, 0) >= 0;
             pass++)
            Device().ProcessJobQueue();
        DrainEvents();
        EXPECT_EQ(m_Board->Probe.SpeedsKHz, std::vector<U32>{c.ProbeKHz});
    }
}

// The trace store takes the instruction limit and the core clock (never 0 Hz); the terminal
// captures SWO text while SWO is the trace source, and QLT text while QLT is enabled.
TEST_F(SysVarReactionsTest, TraceAndTerminalSettingsReachTheirHandlers)
{
    CRecordingTraceTerminal recorder;
    struct CASE
    {
        const char *Name;
        const char *Typed;
    };
    const CASE cases[] = {{"VAR_TRACE_MAX_INST_CNT", "1000"},
                          {"VAR_TRACE_CORE_CLOCK", "72 MHz"},
                          {"VAR_TRACE_CORE_CLOCK", "0"},
                          {"VAR_TRACE_SOURCE", "3"},
                          {"VAR_TRACE_SOURCE", "1"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Typed);
        EXPECT_EQ(ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QLatin1String(c.Name), QLatin1String(c.Typed)), 0)
            << S(ACTION_GetError(ACTION_ID_EDIT_SYSVAR));
    }
    EXPECT_EQ(g_TraceTerminalCalls.InstLimits, std::vector<U64>{1000});
    EXPECT_EQ(g_TraceTerminalCalls.CoreClocks, (std::vector<U64>{72000000, 1}));
    EXPECT_EQ(g_TraceTerminalCalls.CaptureSWO, (std::vector<bool>{true, false}));
    EXPECT_TRUE(g_TraceTerminalCalls.CaptureQLT.empty()) << "QLT has a slot of its own";

    m_Window->OnSysVarQLTEnabledChanged(VAR_QLT_ENABLED, 1);
    m_Window->OnSysVarQLTEnabledChanged(VAR_QLT_ENABLED, 0);
    m_Window->OnSysVarSWOConfigChanged(VAR_SWO_SPEED, 0);
    EXPECT_EQ(g_TraceTerminalCalls.CaptureQLT, (std::vector<bool>{true, false}));
    EXPECT_EQ(g_TraceTerminalCalls.SWORestarts, 1);
    EXPECT_FALSE(TraceTerminalLink_IsCapturingQLT());
    EXPECT_FALSE(TraceTerminalLink_IsCapturingSWO());
    EXPECT_EQ(TraceTerminalLink_GetTraceCoreClock(), 1u);
    EXPECT_EQ(TraceTerminalLink_GetTraceInstLimit(), 1000u);
}

// The trace store registers its two handlers on its own: the terminal's stay, and the store gets
// the values kept so far at once.
TEST(TraceTerminalLinkTest, TheStoreHandlersLeaveTheTerminalsAndGetTheKeptValues)
{
    CRecordingTraceTerminal terminal;
    TraceTerminalLink_SetTraceInstLimit(5000);
    TraceTerminalLink_SetTraceCoreClock(0);
    static std::vector<U64> limits;
    static std::vector<U64> clocks;
    limits.clear();
    clocks.clear();
    TraceTerminalLink_SetTraceStoreHandlers([](U64 count) { limits.push_back(count); },
                                            [](U64 hz) { clocks.push_back(hz); });
    EXPECT_EQ(limits, (std::vector<U64>{5000}));
    EXPECT_EQ(clocks, (std::vector<U64>{1}));
    TraceTerminalLink_SetTraceInstLimit(7000);
    EXPECT_EQ(limits, (std::vector<U64>{5000, 7000}));
    TraceTerminalLink_SetCaptureQLT(false);
    g_TraceTerminalCalls.CaptureQLT.clear();
    TraceTerminalLink_SetCaptureQLT(true);
    EXPECT_EQ(g_TraceTerminalCalls.CaptureQLT, (std::vector<bool>{true}));
    TraceTerminalLink_SetCaptureQLT(false);
}

// An unknown break-at symbol is reported to Edit.SysVar while a program is open, and kept.
TEST_F(SysVarReactionsTest, UnknownBreakAtSymbolIsReportedOnlyWithAProgram)
{
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_BREAK_AT_THIS_SYMBOL"), QStringLiteral("nosuch"));
    EXPECT_EQ(ACTION_GetError(ACTION_ID_EDIT_SYSVAR), QString());
    CProgramWithCore program;
    ASSERT_EQ(
        program.Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), CProgramWithCore::ARM_CORTEX_M3),
        CProgramWithCore::OPENED);
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_BREAK_AT_THIS_SYMBOL"), QStringLiteral("nosuch"));
    EXPECT_EQ(ACTION_GetError(ACTION_ID_EDIT_SYSVAR), QStringLiteral("Unknown symbol: nosuch"));
    EXPECT_EQ(SysVar_GetValueTextById(VAR_BREAK_AT_THIS_SYMBOL), QStringLiteral("nosuch"));
    ACTION_ResetCall(ACTION_ID_EDIT_SYSVAR);
    ACTION_Exec(ACTION_ID_EDIT_SYSVAR, QStringLiteral("VAR_BREAK_AT_THIS_SYMBOL"), QStringLiteral("main"));
    EXPECT_EQ(ACTION_GetError(ACTION_ID_EDIT_SYSVAR), QString());
}

} // namespace

namespace {

// The real source window in a shown main window.
CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

class EditSourceWindowTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        ShowAndWaitForInit();
        m_Window->activateWindow();
        m_Source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
        ASSERT_NE(m_Source, nullptr);
        m_Window->ShowWindow(m_Source, true);
    }
    void TearDown() override
    {
        GUI_ResetColors();
        DebugWindowsFixture::TearDown();
    }
    // The program's own source window: made before the main window, gone after it.
    CDebugWindowKindScope m_SourceKind{DEBUG_WINDOW_SOURCE, MakeSourceWindow, CSourceWindow::DestroyInstance};
    CSourceWindow *m_Source = nullptr;
};

// A path rule typed as a project command finds the source window's missing document at its new
// place: the document reopens there, in its tab, and stays the shown one.
TEST_F(EditSourceWindowTest, PathRulesReopenMissingDocumentsWhereTheyNowResolve)
{
    enum : int
    {
        ACTION_ID_PROJECT_ADD_PATH_SUBSTITUTE = 146,
    };
    CFileFinderRulesScope rules;
    QTemporaryDir dir;
    const QString before = dir.filePath(QStringLiteral("old/moved.c"));
    m_Source->Open(before, DOC_OPEN_FRONT);
    ASSERT_FALSE(m_Source->GetFile(before).Present);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("new"))));
    const QString after = dir.filePath(QStringLiteral("new/moved.c"));
    ASSERT_TRUE(WriteBytes(after, "int moved;\n"));

    EXPECT_EQ(ACTION_Exec(ACTION_ID_PROJECT_ADD_PATH_SUBSTITUTE, dir.filePath(QStringLiteral("old")),
                          dir.filePath(QStringLiteral("new"))),
              0)
        << S(ACTION_GetError(ACTION_ID_PROJECT_ADD_PATH_SUBSTITUTE));
    const CSrcFile shown = m_Source->GetActiveFile();
    EXPECT_TRUE(shown.Present);
    EXPECT_EQ(QFileInfo(shown.Path).canonicalFilePath(), QFileInfo(after).canonicalFilePath());
    EXPECT_EQ(m_Source->GetDocText(shown.Path, true), QStringLiteral("int moved;\n"));
}

// Without an argument Edit.Copy takes the focused window's selection, else the word under its
// cursor; an argument is copied as given.
TEST_F(EditSourceWindowTest, CopyTakesTheSelectionElseTheWordUnderTheCursor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.c"));
    ASSERT_TRUE(WriteBytes(path, "int counter = 42;\nvoid tick(void) { counter++; }\n"));
    m_Source->Open(path, DOC_OPEN_FRONT);
    CSourceEditor *editor = m_Source->GetTextEditor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(CWindow::GetParentWindow(QApplication::focusWidget()), m_Source);

    editor->SelectRange(QPoint(4, 0), 7);
    ASSERT_EQ(editor->GetSelectedText(), QStringLiteral("counter"));
    QApplication::clipboard()->clear();
    EXPECT_EQ(ACTION_Exec(ACTION_ID_EDIT_COPY), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("counter"));

    editor->ClearSelection();
    editor->SetCursorPos(QPoint(6, 1), true);
    EXPECT_EQ(ACTION_Exec(ACTION_ID_EDIT_COPY), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("tick"));

    EXPECT_EQ(ACTION_Exec(ACTION_ID_EDIT_COPY, QStringLiteral("given text")), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("given text"));
}

// Edit.Color of the active PC reaches the source window: its PC line is painted in the colour.
TEST_F(EditSourceWindowTest, PcColourReachesTheSourceWindowsPcLine)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    U64 mainAddress = 0;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(
             RunTool(QStringLiteral("arm-none-eabi-readelf"), {QStringLiteral("-sW"), elf}))) {
        if (symbol.Name == "main")
            mainAddress = symbol.Value;
    }
    ASSERT_NE(mainAddress, 0u);
    CFakeHaltedDevice device;
    device.HaltAt(mainAddress, m_Source);
    CSourceEditor *editor = m_Source->GetTextEditor();
    ASSERT_GT(editor->LineHeight, 0);
    const int pcRow = editor->Cursor.y() - editor->GetVScrollBar()->value();
    ASSERT_GE(pcRow, 0);

    ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Edit.Color")), QStringLiteral("COLOR_PC_ACTIVE"),
                QStringLiteral("#ff0000"));
    QCoreApplication::processEvents();
    const QImage picture = editor->grab().toImage();
    const QPoint inBand(picture.width() * 3 / 4, pcRow * editor->LineHeight + editor->LineHeight / 2);
    EXPECT_EQ(picture.pixelColor(inBand), QColor(0xff, 0, 0)) << inBand.x() << "," << inBand.y();
}

} // namespace

namespace {

// A file a window exported opens in the source window, whatever its name.
TEST_F(EditSourceWindowTest, ExportedFileOpensInTheSourceWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.vorproj.csv"));
    ASSERT_TRUE(WriteBytes(path, "Index,Address\n0,0x08000000\n"));
    CWindow *exporter = m_Window->GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(exporter, nullptr);
    ASSERT_FALSE(m_Source->IsDocumentOpen(path));
    emit exporter->FileExported(path);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Source->IsDocumentOpen(path));
    // A file that is not there opens nothing.
    emit exporter->FileExported(dir.filePath(QStringLiteral("gone.csv")));
    EXPECT_FALSE(m_Source->IsDocumentOpen(dir.filePath(QStringLiteral("gone.csv"))));
}

} // namespace
