// The project and target-configuration commands on a device without its thread: the settings
// they post to it, the values they refuse, and where a project's core plug-in may come from.
#include "mainwindow/MainWindowFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/TrustedFolders.h"
#include "common/LogCapture.h"
#include "common/MovedSourceProgram.h"
#include "common/RequiredTools.h"
#include "common/StubProbe.h"
#include "common/SysVarOverride.h"
#include "common/WaitUntil.h"
#include "device/core_plugins/TestCorePlugin.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/FileFinder.h"
#include "foundation/SysVars.h"
#include "io/SemihostSettings.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/SymRelocation.h"
#include "script/plugins/OSPluginHost.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceFilesWindow.h"
#include "views/source/SourceWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A probe that knows one device with two memory zones, whose core is the test core plug-in's.
constexpr int kTestCoreId = 0x03000010;
// Must match the DEV_CONFIG_DEVICE_NAME value that ProjectCorePluginTest::SetUp() sets, letter for
// letter: GetDeviceIndex() compares with strcmp, so "testboard" would give -1 and no core id.
constexpr char kTestDeviceName[] = "TestBoard";

// Answers the device lookup with a single entry at index 0. GetDeviceIndex() turns the name into
// that index, and GetDeviceInfo() then supplies the core id for it. The memory zones come from the
// base class.
class CBoardProbe : public CTwoZoneStubProbe
{
public:
    int GetDeviceIndex(const char *name) override { return std::strcmp(name, kTestDeviceName) == 0 ? 0 : -1; }
    int GetDeviceInfo(int index, void *info) override
    {
        // The one entry is index 0. A null record is refused here too, before the copy below would
        // write through it.
        if (index != 0 || !info)
            return -1;
        const U32 coreId = kTestCoreId;
        // Writes just the core id at its byte offset and leaves the rest of the caller's record as
        // it was. memcpy is used because the record is untyped here and the offset need not be
        // aligned for a U32.
        std::memcpy(static_cast<U8 *>(info) + PROBE_DEVICE_INFO_CORE_OFFSET, &coreId, sizeof(coreId));
        return 0;
    }
};

// One posted configuration parameter: its id and its number or text.
struct POSTED
{
    // One of the P_ ids below. Value and Text share the record: a number leaves Text empty and a
    // text leaves Value 0, so whole lists of mixed parameters can be compared with one EXPECT_EQ.
    int Param;
    U64 Value;
    std::string Text;
    bool operator==(const POSTED &other) const
    {
        return Param == other.Param && Value == other.Value && Text == other.Text;
    }
};

// googletest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of POSTED. A failed comparison then prints entries such as {6, 4000000, ""} instead of raw
// bytes.
void PrintTo(const POSTED &posted, std::ostream *out)
{
    *out << "{" << posted.Param << ", " << posted.Value << ", \"" << posted.Text << "\"}";
}

// Builds the expected entry for a parameter posted as a number, in the same form in which
// TakePosted() records it.
POSTED Num(int param, U64 value)
{
    return {param, value, std::string()};
}

// Builds the expected entry for a parameter posted as text. Value is 0, as in the entries
// TakePosted() records for jobs that carry a text.
POSTED Str(int param, const std::string &text)
{
    return {param, 0, text};
}

// The tests copy this library into temporary folders under other names, so each of them decides
// where the library lies and what it is called.
const QString kFixturePlugin =
    QStringLiteral(TELVO_BINARY_DIR "/tests/device/core_plugins/libTestCoreGood.so");

// Device parameter ids as the device's settings block numbers them.
enum : int
{
    P_USB_SERIAL_NO = 2,
    P_USE_SERIAL_NO = 3,
    P_CONNECT_MODE = 4,
    P_TARGET_IF = 5,
    P_SPEED = 6,
    P_DR_PRE = 10,
    P_IR_PRE = 11,
    P_MULTIPLE_TARGETS = 12,
    // The posted value is just the number of ranges. The tests read the addresses and sizes
    // themselves from DevConfig_Get().
    P_QLT_RANGE_COUNT = 15,
    P_HOST_NAME = 18,
    P_SCRIPT_FILE = 20,
    P_LOG_FILE = 21,
};

// Action rows of the commands.
enum : int
{
    ID_SET_VORTA_SCRIPT = 130,
    ID_SET_VORTA_LOG_FILE = 131,
    ID_ADD_SVD_FILE = 132,
    ID_SET_HOST_IF = 133,
    ID_SET_TARGET_IF = 134,
    ID_SET_TIF_SPEED = 135,
    ID_SET_JTAG_CONFIG = 136,
    ID_CONFIG_SWO = 137,
    ID_SET_SWO = 138,
    ID_CONFIG_SEMIHOSTING = 140,
    ID_SET_QLT = 141,
    ID_ADD_QLT_SEARCH_RANGE = 142,
    ID_SET_CORE_PLUGIN = 148,
    ID_SET_BP_TYPE = 150,
    ID_RELOCATE_SYMBOLS = 151,
    ID_SET_TRACE_SOURCE = 152,
    ID_SET_TRACE_PORT_WIDTH = 153,
    ID_SET_TRACE_TIMING = 154,
    ID_SET_TRACE_FILE = 155,
    // Not in the list that SetUp() enables: the console log test runs this command without
    // enabling it first.
    ID_SET_CONSOLE_LOG_FILE = 156,
    ID_DISABLE_SESSION_SAVE = 158,
    ID_SET_MEM_ZONE_RUNNING = 159,
};

// Trace sources (VAR_TRACE_SOURCE).
enum : U64
{
    // The value 2 has no name here. The last test of the file reaches it through the label "Trace
    // Buffer" and checks it as a plain number.
    TRACE_NONE = 0,
    TRACE_PINS = 1,
    TRACE_SWO = 3,
};

// Runs commands by their action id against a device that has no thread of its own. A command
// leaves its settings as jobs in the device's queue, and TakePosted() runs that queue on the
// test's thread, so a test sees what was posted and the device still ends up with it.
class ProjectCommandsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The device configuration is shared by the whole process, so it is reset before the
        // device is created below and again in TearDown(). Values such as the QLT ranges of one
        // test would otherwise be there at the start of the next.
        DevConfig_Reset();
        SysVar_Init();
        // Tests that use a row missing from this list enable it themselves where they need to, as
        // the plug-in tests do with rows 147 and 149.
        for (int id : {ID_SET_VORTA_SCRIPT,
                       ID_SET_VORTA_LOG_FILE,
                       ID_ADD_SVD_FILE,
                       ID_SET_HOST_IF,
                       ID_SET_TARGET_IF,
                       ID_CONFIG_SEMIHOSTING,
                       ID_SET_TIF_SPEED,
                       ID_SET_JTAG_CONFIG,
                       ID_ADD_QLT_SEARCH_RANGE,
                       ID_SET_CORE_PLUGIN,
                       ID_SET_BP_TYPE,
                       ID_SET_TRACE_TIMING,
                       ID_SET_TRACE_FILE,
                       ID_CONFIG_SWO,
                       ID_SET_SWO,
                       ID_SET_QLT,
                       ID_RELOCATE_SYMBOLS,
                       ID_DISABLE_SESSION_SAVE,
                       ID_SET_MEM_ZONE_RUNNING,
                       ID_SET_TRACE_SOURCE,
                       ID_SET_TRACE_PORT_WIDTH})
            ACTION_SetEnabled(id, true);
        m_Board = std::make_unique<CStubProbeDevice<CBoardProbe>>();
    }
    void TearDown() override
    {
        // The device goes first, while the configuration and the main window of the base fixture
        // still exist. This is the reverse of the order in SetUp().
        m_Board.reset();
        DevConfig_Reset();
        MainWindowFixture::TearDown();
    }

    // Valid only while m_Board holds a device. The memory zone test empties m_Board for a few
    // lines and must not call this until it has built a new one.
    CDevice &Device() { return *m_Board->Device; }

    // The configuration jobs posted since the last call, in order; the device applies each as
    // its thread would.
    std::vector<POSTED> TakePosted()
    {
        std::vector<POSTED> posted;
        // The handler stands in for the device's own handling of configuration jobs while the
        // queue is run below. It records each job and then passes the value on to
        // SetConfigParam(), so DevConfig_Get() shows the new settings after this function returns.
        Device().SetJobHandler(JT_SET_CONFIG_PARAM, [&posted](CDevice &device, DEVICE_JOB *job) {
            const int param = int(job->Arg0);
            // The job's dynamic parameter tells the two kinds apart: without one the value is the
            // number in Arg1, with one it is the text stored there.
            if (!job->DynParam0) {
                posted.push_back(Num(param, job->Arg1));
                return device.SetConfigParam(param, I64(job->Arg1));
            }
            // The length is limited to the size of the job's buffer, so the text is read correctly
            // whether or not it ends with a zero byte.
            const std::string text(
                reinterpret_cast<const char *>(job->DynParam0),
                strnlen(reinterpret_cast<const char *>(job->DynParam0), job->DynParamSize0));
            posted.push_back(Str(param, text));
            return device.SetConfigParam(param, text.c_str());
        });
        // Runs the queue until no configuration job is left. The limit of 100 passes turns a job
        // that never leaves the queue into a failure of the check below instead of an endless
        // loop.
        for (int pass = 0; pass < 100 && Device().FindQueuedJob(JT_SET_CONFIG_PARAM, JOB_QUEUE_ALL, 0) >= 0;
             pass++)
            Device().ProcessJobQueue();
        EXPECT_EQ(Device().FindQueuedJob(JT_SET_CONFIG_PARAM, JOB_QUEUE_ALL, 0), -1);
        // The handler holds a reference to the local list, so it has to be removed before this
        // function returns. A job processed later would otherwise write into a list that no longer
        // exists.
        Device().SetJobHandler(JT_SET_CONFIG_PARAM, nullptr);
        DrainEvents();
        return posted;
    }

    // One call of a command: its arguments, its result, the settings it posted, its error.
    struct COMMAND_CASE
    {
        // Passed to the command as texts, numbers included, so the conversion under test is the
        // command's own.
        QStringList Args;
        I64 Result;
        // In the order of posting. An empty list demands that the command posted nothing at all.
        std::vector<POSTED> Posted;
        // An empty string means that the command left no error. Only the pointer is kept, so a
        // text built at run time has to outlive the case, as longError does in the relocation
        // test.
        const char *Error;
    };
    // Runs the cases in order on the same device. TakePosted() empties the queue after each call,
    // so a job can't be counted for the next case. The checks are EXPECTs, so one failing case
    // doesn't keep the later ones from running.
    void ExpectCommandCases(int id, const std::vector<COMMAND_CASE> &cases)
    {
        for (const COMMAND_CASE &c : cases) {
            SCOPED_TRACE(S(c.Args.join(QLatin1Char(' '))));
            QVariantList values;
            for (const QString &arg : c.Args)
                values.append(arg);
            EXPECT_EQ(ACTION_ExecValues(id, values), c.Result);
            EXPECT_EQ(S(ACTION_GetError(id)), c.Error);
            EXPECT_EQ(TakePosted(), c.Posted);
        }
    }

    // One call of a single-argument command that sets a system variable: its text, its result,
    // the variable's value after it, its error.
    struct VAR_CASE
    {
        const char *Text;
        I64 Result;
        // The value after the call. For a refused text this is what the case before it stored, so
        // the order of the cases matters.
        U64 Stored;
        const char *Error;
    };
    // Like ExpectCommandCases(), but for commands whose effect is a system variable. The variable
    // is not reset between cases, which is how a refusal is shown to leave the earlier value in
    // place.
    void ExpectVarCases(int id, int varId, const std::vector<VAR_CASE> &cases)
    {
        for (const VAR_CASE &c : cases) {
            SCOPED_TRACE(c.Text);
            EXPECT_EQ(ACTION_Exec(id, QString::fromLatin1(c.Text)), c.Result);
            EXPECT_EQ(ACTION_GetError(id).toStdString(), c.Error);
            EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(varId)), c.Stored);
        }
    }

    std::unique_ptr<CStubProbeDevice<CBoardProbe>> m_Board;
};

TEST_F(ProjectCommandsTest, InterfaceSpeedIsPostedInWholeKilohertzAndAWordIsRefused)
{
    // The posted speed is in hertz although a bare number is read as kilohertz. The rounding cases
    // fit adding 499 and cutting to whole thousands: 2500 + 499 = 2999 gives 2000, and 2501 + 499
    // = 3000 gives 3000. The value for "Adaptive", 0xFFFF, is no multiple of 1000, so it can't be
    // confused with a rounded speed.
    ExpectCommandCases(ID_SET_TIF_SPEED,
                       {
                           {{"4000"}, 0, {Num(P_SPEED, 4000000)}, ""}, // a plain number is kHz
                           {{"4 MHz"}, 0, {Num(P_SPEED, 4000000)}, ""},
                           {{"1499 Hz"}, 0, {Num(P_SPEED, 1000)}, ""}, // at least 1 kHz
                           {{"2500 Hz"}, 0, {Num(P_SPEED, 2000)}, ""}, // up to 500 Hz cut off
                           {{"2501 Hz"}, 0, {Num(P_SPEED, 3000)}, ""}, // more rounds up
                           {{"Adaptive"}, 0, {Num(P_SPEED, 0xFFFF)}, ""},
                           {{"quickly"}, -1, {}, "Invalid number: quickly"},
                       });
}

TEST_F(ProjectCommandsTest, HostInterfacePostsItsModeAndIdentifierAndABadSerialNumberRefusesTheConnect)
{
    // The two refusals differ. An unknown interface posts nothing, so earlier settings stay as
    // they are, while a serial number that is no number posts mode 0 and clears both serial
    // settings. With "USB" alone the number 0 goes out together with a use flag of 0, which marks
    // it as not given.
    ExpectCommandCases(
        ID_SET_HOST_IF,
        {
            {{"USB", "123456"},
             0,
             {Num(P_CONNECT_MODE, 1), Num(P_USB_SERIAL_NO, 123456), Num(P_USE_SERIAL_NO, 1)},
             ""},
            {{"USB"}, 0, {Num(P_CONNECT_MODE, 1), Num(P_USB_SERIAL_NO, 0), Num(P_USE_SERIAL_NO, 0)}, ""},
            // No host interface: the next connect fails instead of taking whichever probe answers.
            {{"USB", "twelve"},
             -1,
             {Num(P_CONNECT_MODE, 0), Num(P_USB_SERIAL_NO, 0), Num(P_USE_SERIAL_NO, 0)},
             "Invalid parameter: twelve"},
            {{"IP", "127.0.0.1:2331"}, 0, {Num(P_CONNECT_MODE, 2), Str(P_HOST_NAME, "127.0.0.1:2331")}, ""},
            // Without a host the probe is looked for on this machine.
            {{"IP"}, 0, {Num(P_CONNECT_MODE, 2), Str(P_HOST_NAME, "127.0.0.1")}, ""},
            {{"Serial", "1"}, -1, {}, "Unknown host interface: Serial"},
        });
}

TEST_F(ProjectCommandsTest, QLTSearchRangesStopAt99WithOneWarningAndTheNextProjectStartsEmpty)
{
    const QString fullText = QStringLiteral("Could not add QLT search range. Buffer full.");
    // The ranges don't overlap or repeat: range i starts at 0x20000000 + i * 0x100. Calls 0 to 98
    // fill the list, with the last range at 0x20006200, and call 99 is the one refused.
    for (int i = 0; i < 100; i++) {
        const I64 result =
            ACTION_Exec(ID_ADD_QLT_SEARCH_RANGE, QStringLiteral("0x%1").arg(0x20000000 + i * 0x100, 0, 16),
                        QStringLiteral("0x100"));
        EXPECT_EQ(result, i < 99 ? 0 : -1) << i;
    }
    EXPECT_EQ(ACTION_GetError(ID_ADD_QLT_SEARCH_RANGE), fullText);
    EXPECT_EQ(m_Window->GetQLTSearchRangeCount(), 99);
    std::vector<POSTED> posted = TakePosted();
    // One job for each accepted range and none for the refused one. This is an ASSERT because
    // back() on the next line needs a list that isn't empty.
    ASSERT_EQ(posted.size(), 99u);
    EXPECT_EQ(posted.back(), Num(P_QLT_RANGE_COUNT, 99));
    // The jobs carried the count alone. The ranges are checked in the shared configuration, at the
    // first and the last place of the list.
    const DEV_CONFIG *config = DevConfig_Get();
    EXPECT_EQ(config->QLTRangeCount, 99);
    EXPECT_EQ(config->QLTRanges[0].Address, 0x20000000u);
    EXPECT_EQ(config->QLTRanges[98].Address, 0x20000000u + 98 * 0x100);
    EXPECT_EQ(config->QLTRanges[98].Size, 0x100u);
    EXPECT_EQ(m_Board->LogCount(fullText.toStdString(), true), 1);

    // Not a number: refused, nothing added.
    EXPECT_EQ(ACTION_Exec(ID_ADD_QLT_SEARCH_RANGE, QStringLiteral("ram"), QStringLiteral("0x100")), -1);
    EXPECT_EQ(ACTION_GetError(ID_ADD_QLT_SEARCH_RANGE), QStringLiteral("Invalid parameter: ram"));

    // The project closes: the next one starts with an empty list.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Gives the open project a file path inside the temporary folder before Close() runs, so
    // whatever closing does with that path stays in a folder that is removed with the test.
    ProjScript_SetFilePath(dir.filePath(QStringLiteral("first.vorproj")));
    CProject::GetInstance()->Close();
    EXPECT_EQ(m_Window->GetQLTSearchRangeCount(), 0);
    // Closing posts the count 0 once. The window's list, the device and the shared configuration
    // then agree that there are no ranges.
    EXPECT_EQ(TakePosted(), std::vector<POSTED>{Num(P_QLT_RANGE_COUNT, 0)});
    EXPECT_EQ(DevConfig_Get()->QLTRangeCount, 0);
    EXPECT_EQ(ACTION_Exec(ID_ADD_QLT_SEARCH_RANGE, QStringLiteral("0x10000000"), QStringLiteral("64")), 0);
    // The count starts again at 1, and the new range takes place 0, where the closed project had
    // 0x20000000.
    EXPECT_EQ(TakePosted(), std::vector<POSTED>{Num(P_QLT_RANGE_COUNT, 1)});
    EXPECT_EQ(DevConfig_Get()->QLTRanges[0].Address, 0x10000000u);
    EXPECT_EQ(DevConfig_Get()->QLTRanges[0].Size, 64u);
}

// The refused rows carry the value of the row before them: the type stays 1 after "sometimes" and
// 2 after "-1". The final "0" shows that a plain number within the range is taken like its
// constant.
TEST_F(ProjectCommandsTest, BreakpointTypeTakesItsConstantsAndRefusesAWordWithoutStoringIt)
{
    // BP_TYPE_ANY 0, BP_TYPE_HARD 1, BP_TYPE_SOFT 2; anything else leaves the type as it was.
    ExpectVarCases(ID_SET_BP_TYPE, VAR_BREAKPOINT_TYPE,
                   {
                       {"BP_TYPE_HARD", 0, 1, ""},
                       {"sometimes", -1, 1, "Invalid parameter: sometimes"},
                       {"BP_TYPE_SOFT", 0, 2, ""},
                       {"-1", -1, 2, "Invalid parameter: -1"},
                       {"0", 0, 0, ""},
                   });
}

TEST_F(ProjectCommandsTest, ARestrictedProjectCannotGrantItsTargetHostFileAccess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No folder has been added to the trusted ones for this project, so setting its path makes the
    // session a restricted one. The ASSERT below guards this, since the rest of the test means
    // nothing in a trusted project.
    RestrictedMode_SetProject(dir.filePath(QStringLiteral("untrusted.vorproj")));
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    const QString config = QStringLiteral("AllowOpenRead=1,ExitMode=2,AllowRemove=1");
    // From the project's script: the grants are dropped, the other settings kept.
    EXPECT_EQ(ACTION_ExecFromScript(ID_CONFIG_SEMIHOSTING, config), 0);
    // The call above returned 0 although two of its three settings were dropped, so a script can't
    // tell from the result. A grant that isn't set reads as -1.
    EXPECT_EQ(SH_GetSetting(QStringLiteral("AllowOpenRead")), -1);
    EXPECT_EQ(SH_GetSetting(QStringLiteral("AllowRemove")), -1);
    EXPECT_EQ(SH_GetSetting(QStringLiteral("ExitMode")), 2);
    // Typed by the user: taken as given.
    EXPECT_EQ(ACTION_Exec(ID_CONFIG_SEMIHOSTING, config), 0);
    EXPECT_EQ(SH_GetSetting(QStringLiteral("AllowOpenRead")), 1);
    // The semihosting settings and the current project live outside the fixture's members, so the
    // test clears both itself before it ends.
    SH_ParseConfig(QString());
    RestrictedMode_SetProject(QString());
}

TEST_F(ProjectCommandsTest, ConsoleLogFileGetsTheLinesPrintedAfterItAndAnEmptyPathEndsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates the console, which the Print() calls below write to. The check after it stops the
    // test early if there is none.
    CConsoleWindow::GetInstance(m_Window.get());
    ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
    // The folder's canonical path is used so that the project and its log file are spelled alike
    // even when the temporary folder is reached through a link.
    const QString project = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/board.vorproj");
    RestrictedMode_SetProject(project);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    const QString log = QFileInfo(project).absolutePath() + QStringLiteral("/console.log");
    // Gives an empty text when the file can't be opened, so a log that was never created fails the
    // check for "while logging" instead of passing unnoticed.
    const auto readLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    CConsoleWindow::Print(QStringLiteral("before the log"));
    // A relative path is the project's: allowed even from a restricted project's script.
    EXPECT_EQ(ACTION_ExecFromScript(ID_SET_CONSOLE_LOG_FILE, QStringLiteral("console.log")), 0)
        << ACTION_GetError(ID_SET_CONSOLE_LOG_FILE).toStdString();
    CConsoleWindow::Print(QStringLiteral("while logging"));
    // Lets anything the print has queued run while the log is still in force. If the log were
    // ended first, a line delivered late could miss the file.
    QCoreApplication::processEvents();
    EXPECT_EQ(ACTION_Exec(ID_SET_CONSOLE_LOG_FILE, QString()), 0);
    CConsoleWindow::Print(QStringLiteral("after the log"));
    // Run before the file is read, so that a line wrongly written after the end of the log would
    // show up in the check below.
    QCoreApplication::processEvents();
    const QString written = readLog();
    EXPECT_TRUE(written.contains(QStringLiteral("while logging"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("before the log"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("after the log"))) << written.toStdString();
    // Outside the project's folder the script is refused and nothing is created.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString elsewhere = outside.filePath(QStringLiteral("console.log"));
    // Refused before the file is opened: the next check demands that not even an empty file was
    // left behind.
    EXPECT_EQ(ACTION_ExecFromScript(ID_SET_CONSOLE_LOG_FILE, elsewhere), -1);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    // The user's own command writes where it is told.
    EXPECT_EQ(ACTION_Exec(ID_SET_CONSOLE_LOG_FILE, elsewhere), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    // Ends the log before the temporary folder that holds its file is removed at the end of the
    // test.
    EXPECT_EQ(ACTION_Exec(ID_SET_CONSOLE_LOG_FILE, QString()), 0);
    RestrictedMode_SetProject(QString());
}

TEST_F(ProjectCommandsTest, SessionSaveDisabledForEverythingLeavesTheUserFileUntouched)
{
    // Puts 0 in place as the user's own setting and restores the earlier value when the test ends.
    // The last check of this test expects exactly this 0 to come back after the project closes.
    CSysVarOverride saveAll(PREF_SESSION_SAVE_FLAGS, 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("board.vorproj"));
    const QString userFile = CProject::GetUserFilePath(project);
    const QByteArray kept = "a line of the user's own that no window writes\n";
    // Called again for each case, so a file written by the case before can't pass for an untouched
    // one. Success needs the full number of bytes written.
    const auto writeUserFile = [&] {
        QFile file(userFile);
        return file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size();
    };
    // The text "(missing)" keeps a file that isn't there apart from one that is there but empty.
    const auto readUserFile = [&] {
        QFile file(userFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    struct CASE
    {
        const char *Flags;
        I64 Result;
        U64 Stored;
        bool Untouched; // the user file after the project saved its session
        const char *Error;
    };
    // The flags fill 32 bits. 0xFFFFFFFF and 4294967295 are the same value in two notations, and
    // 0x100000000 is one more than fits. The two refused rows keep the 3 of the row before, so the
    // file is still written for them.
    const CASE cases[] = {
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu, true, ""},
        {"0", 0, 0, false, ""},
        {"4294967295", 0, 0xFFFFFFFFu, true, ""},
        {"0x3", 0, 3, false, ""}, // some kinds only: the file is written
        {"0x100000000", -1, 3, false, "Invalid parameter: 0x100000000"},
        {"everything", -1, 3, false, "Invalid parameter: everything"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Flags);
        ASSERT_TRUE(writeUserFile());
        EXPECT_EQ(ACTION_Exec(ID_DISABLE_SESSION_SAVE, QString::fromLatin1(c.Flags)), c.Result);
        EXPECT_EQ(ACTION_GetError(ID_DISABLE_SESSION_SAVE).toStdString(), c.Error);
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SESSION_SAVE_FLAGS)), c.Stored);
        // True is expected even when all kinds are disabled: leaving the file alone counts as
        // success and not as a failed save.
        EXPECT_TRUE(m_Window->SaveUserFile(project));
        EXPECT_EQ(readUserFile() == kept, c.Untouched) << readUserFile().toStdString();
    }
    // Not even created when there was none.
    ASSERT_TRUE(QFile::remove(userFile));
    EXPECT_EQ(ACTION_Exec(ID_DISABLE_SESSION_SAVE, QStringLiteral("0xFFFFFFFF")), 0);
    EXPECT_TRUE(m_Window->SaveUserFile(project));
    EXPECT_FALSE(QFileInfo::exists(userFile));
    // Closing the project saves nothing and gives the user's own flags back.
    ProjScript_SetFilePath(project);
    CProject::GetInstance()->Close();
    EXPECT_FALSE(QFileInfo::exists(userFile));
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SESSION_SAVE_FLAGS)), 0u);
}

TEST_F(ProjectCommandsTest, RunningMemoryZoneMustBeOneOfTheConnectedTargetsZones)
{
    // The row is looked up once and its text read anew by zoneText(), so the same row also serves
    // after the device has been destroyed further down.
    SYS_VAR *row = SysVar_GetRow(VAR_MEM_ZONE_RUNNING);
    const auto zoneText = [row] {
        return QString::fromUtf8(static_cast<const char *>(row->Value)).toStdString();
    };
    ASSERT_TRUE(Device().IsConnected());
    // Reads the zones from the probe. The command compares names with this list, and its error
    // message for "PHYS" names the zones found here.
    Device().UpdateMemZones();
    // A name of 100 characters is refused as a parameter and not as an unknown zone, so the
    // message differs from the one for "PHYS".
    const std::string tooLong(100, 'z');
    struct CASE
    {
        std::string Zone;
        I64 Result;
        std::string Stored;
        std::string Error;
    };
    // "Default" and the empty name are accepted although neither is among the zones the error
    // message lists. Both refused rows leave "APB-AP" from the row before them in place.
    const CASE cases[] = {
        {"AHB-AP", 0, "AHB-AP", ""},
        {"Default", 0, "Default", ""},
        {"APB-AP", 0, "APB-AP", ""},
        {"PHYS", -1, "APB-AP",
         "The target has no memory zone named \"PHYS\". Available memory zones: AHB-AP, APB-AP."},
        {tooLong, -1, "APB-AP", "Invalid parameter: " + tooLong},
        {"", 0, "", ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Zone);
        EXPECT_EQ(ACTION_Exec(ID_SET_MEM_ZONE_RUNNING, QString::fromStdString(c.Zone)), c.Result);
        EXPECT_EQ(ACTION_GetError(ID_SET_MEM_ZONE_RUNNING).toStdString(), c.Error);
        EXPECT_EQ(zoneText(), c.Stored);
    }
    // The zone is what an access made while the target runs goes to.
    ASSERT_EQ(ACTION_Exec(ID_SET_MEM_ZONE_RUNNING, QStringLiteral("AHB-AP")), 0);
    EXPECT_EQ(Device().ResolveMemZone("APB-AP"), "APB-AP"); // a zone asked for is kept
    // Before a target is connected its zones are unknown: the name is kept for the connection.
    m_Board.reset();
    // The same name was refused while the device was connected. Without a device there is no list
    // to check it against, so it is stored as given.
    EXPECT_EQ(ACTION_Exec(ID_SET_MEM_ZONE_RUNNING, QStringLiteral("PHYS")), 0);
    EXPECT_EQ(zoneText(), "PHYS");
    // The fixture's SetUp() and TearDown() don't name this variable, so the test returns it to its
    // default itself. The new board below replaces the one destroyed above.
    SysVar_ResetToDefault(VAR_MEM_ZONE_RUNNING);
    m_Board = std::make_unique<CStubProbeDevice<CBoardProbe>>();
}

TEST_F(ProjectCommandsTest, QLTCaptureIsSwitchedByABooleanOnly)
{
    CSysVarOverride off(VAR_QLT_ENABLED, 0);
    // Words and digits are both taken as booleans, in any of the forms listed. "maybe" is refused
    // and leaves the 1 that "on" has stored.
    ExpectVarCases(ID_SET_QLT, VAR_QLT_ENABLED,
                   {
                       {"on", 0, 1, ""},
                       {"maybe", -1, 1, "Invalid parameter: maybe"},
                       {"0", 0, 0, ""},
                       {"Enabled", 0, 1, ""},
                       {"no", 0, 0, ""},
                   });
}

TEST_F(ProjectCommandsTest, SWOSpeedsAreSetBothOrNeitherAndSWOOffEndsOnlyASWOTrace)
{
    // The three variables get known starting values and are put back at the end. The trace source
    // starts at the pins so that the cases can show SWO being switched off without touching it.
    CSysVarOverride swo(VAR_SWO_SPEED, 0);
    CSysVarOverride cpu(VAR_SWO_CPU_SPEED, 0);
    CSysVarOverride source(VAR_TRACE_SOURCE, TRACE_PINS);
    struct CASE
    {
        int Id;
        QStringList Args;
        I64 Result;
        // The values after the call. The two commands share these variables, so each case builds
        // on the one before it, whichever command that was.
        U64 SwoSpeed, CpuSpeed, Source;
        const char *Error;
    };
    // Each argument is converted before anything is stored: "2 MHz" with "fast" leaves the speed
    // at 6000000, and "off" with "slow" leaves the source at SWO. A bare number is hertz here, as
    // "48000000" shows, while the interface speed command reads one as kilohertz. ID_CONFIG_SWO
    // leaves the trace source alone, and only ID_SET_SWO changes it.
    const CASE cases[] = {
        {ID_CONFIG_SWO, {"6 MHz", "72 MHz"}, 0, 6000000, 72000000, TRACE_PINS, ""},
        {ID_CONFIG_SWO, {"fast", "48 MHz"}, -1, 6000000, 72000000, TRACE_PINS, "Invalid number: fast"},
        {ID_CONFIG_SWO, {"2 MHz", "fast"}, -1, 6000000, 72000000, TRACE_PINS, "Invalid number: fast"},
        {ID_CONFIG_SWO, {"6 MHz"}, -1, 6000000, 72000000, TRACE_PINS, "Wrong parameter count."},
        // Off while the trace comes through the pins: the pins stay.
        {ID_SET_SWO, {"0", "4 MHz", "64 MHz"}, 0, 4000000, 64000000, TRACE_PINS, ""},
        {ID_SET_SWO, {"1", "3 MHz", "48000000"}, 0, 3000000, 48000000, TRACE_SWO, ""},
        {ID_SET_SWO,
         {"perhaps", "1 MHz", "8 MHz"},
         -1,
         3000000,
         48000000,
         TRACE_SWO,
         "Invalid parameter: perhaps"},
        {ID_SET_SWO, {"off", "slow", "8 MHz"}, -1, 3000000, 48000000, TRACE_SWO, "Invalid number: slow"},
        {ID_SET_SWO, {"off", "1 MHz", "8 MHz"}, 0, 1000000, 8000000, TRACE_NONE, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(S(c.Args.join(QLatin1Char(' '))));
        QVariantList values;
        for (const QString &arg : c.Args)
            values.append(arg);
        EXPECT_EQ(ACTION_ExecValues(c.Id, values), c.Result);
        EXPECT_EQ(ACTION_GetError(c.Id).toStdString(), c.Error);
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_SWO_SPEED)), c.SwoSpeed);
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_SWO_CPU_SPEED)), c.CpuSpeed);
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_SOURCE)), c.Source);
    }
}

// nm's listing of a program: the data symbols (initialised or not) defined in it, by name.
std::map<std::string, U64> NmDataSymbols(const QString &program)
{
    QProcess nm;
    nm.start(QStringLiteral("arm-none-eabi-nm"), {program});
    std::map<std::string, U64> symbols;
    // A missing tool, a timeout of one minute, a crash and an error code all give an empty map.
    // The caller therefore has to check the size, or its loops over the symbols would pass without
    // testing anything.
    if (!nm.waitForFinished(60000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0)
        return symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol's line has three fields, as in "20000000 D name", once simplified() has
        // reduced the spacing. An undefined symbol has no address, so its line has two fields and
        // is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // D and d stand for initialised data, B and b for zero-initialised data, the capitals for
        // global symbols. Names that start with an underscore are left out. The address is printed
        // in hexadecimal without a prefix, hence the base of 16.
        if (fields.size() == 3 && QByteArray("DdBb").contains(fields[1]) && !fields[2].startsWith('_'))
            symbols[fields[2].toStdString()] = fields[0].toULongLong(nullptr, 16);
    }
    return symbols;
}

TEST_F(ProjectCommandsTest, RelocatedSymbolsStandAtNmsAddressPlusTheOffsetInEachProgramTheProjectOpens)
{
    const QString program = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    ASSERT_TRUE(QFileInfo::exists(program));
    const std::map<std::string, U64> symbols = NmDataSymbols(program);
    ASSERT_GE(symbols.size(), 3u) << "arm-none-eabi-nm listed no data symbols";
    // Must equal the offset given to the "*" rule in the cases below, which spell it as the text
    // "0x10000".
    const I64 offset = 0x10000;
    // The name in it has 65 characters, the same length as in the case below. The string is kept
    // in a variable because the case stores only a pointer to its text.
    const std::string longError = "Invalid parameter. \"" + std::string(65, 's') + "\"";
    // No case posts anything to the device: a relocation rule is kept and used when a program is
    // opened. "0x2000-0x1000" is refused because the range ends before it starts. Both accepted
    // rules stay in force for the openings below.
    ExpectCommandCases(ID_RELOCATE_SYMBOLS,
                       {
                           {{"*", "ten"}, -1, {}, "Invalid parameter. \"ten\""},
                           {{"0x2000-0x1000", "4"}, -1, {}, "Invalid parameter. \"0x2000-0x1000\""},
                           {{QString(65, QLatin1Char('s')), "4"}, -1, {}, longError.c_str()},
                           {{"*", "0x10000"}, 0, {}, ""},
                           // Checked against the program when it opens.
                           {{"no_such_symbol", "4"}, 0, {}, ""},
                       });
    // Where nm's symbols stand in the program the window opened: moved by `by`.
    const auto expectSymbolsMovedBy = [&symbols](U64 by) {
        // The lookup goes from address to names, the opposite way to nm's list. Several symbols
        // can share an address, so the check is whether the expected name is among those found.
        for (const auto &[name, address] : symbols) {
            SCOPED_TRACE(name);
            QStringList names;
            for (ELF_SYM_HANDLE handle : ELF_GetSymbolsAtAddr(address + by, false, false, true))
                names += ELF_GetSymName(handle);
            EXPECT_TRUE(names.contains(QString::fromStdString(name))) << S(names.join(QLatin1Char(' ')));
        }
    };
    // Starts from an empty list, so the count below covers the two openings and nothing logged
    // earlier.
    g_LoggedTexts.clear();
    LOG_SetConsoleSink(CaptureLogText);
    // Opened again, the program is read with the rules again.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(m_Window->OpenFile(program), CMainWindow::OPEN_FILE_DONE);
        expectSymbolsMovedBy(U64(offset));
    }
    LOG_SetConsoleSink(nullptr);
    // One message for each opening. It shows that the rule for the unknown name was tried again on
    // the second pass and didn't stop the "*" rule from taking effect.
    EXPECT_EQ(g_LoggedTexts.filter(QStringLiteral("no section or symbol \"no_such_symbol\"")).size(), 2)
        << S(g_LoggedTexts.join(QLatin1Char('\n')));
    // The rules were the project's: the next one reads the program where it was linked.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProjScript_SetFilePath(dir.filePath(QStringLiteral("moved.vorproj")));
    CProject::GetInstance()->Close();
    ASSERT_EQ(m_Window->OpenFile(program), CMainWindow::OPEN_FILE_DONE);
    // The same address check with an offset of 0: each symbol has to stand exactly where nm lists
    // it, so no rule of the closed project may still apply.
    expectSymbolsMovedBy(0);
    ELF_Close();
}

// A number is taken only when it belongs to a known interface: "3" is accepted, while "5" is
// refused with the same message as an unknown word. Refused cases post nothing, so the interface
// set before them stays.
TEST_F(ProjectCommandsTest, TargetInterfaceTakesTheKnownInterfacesOnly)
{
    // JTAG 0, SWD 1, FINE 3, cJTAG 7.
    ExpectCommandCases(ID_SET_TARGET_IF, {
                                             {{"SWD"}, 0, {Num(P_TARGET_IF, 1)}, ""},
                                             {{"cJTAG"}, 0, {Num(P_TARGET_IF, 7)}, ""},
                                             {{"3"}, 0, {Num(P_TARGET_IF, 3)}, ""},
                                             {{"5"}, -1, {}, "Unknown target interface: 5"},
                                             {{"UART"}, -1, {}, "Unknown target interface: UART"},
                                         });
}

TEST_F(ProjectCommandsTest, ScanChainPostsEachAcceptedValueAndRefusesTheOthers)
{
    // Both values lie in 0 to 1,000,000,000; several targets when the last value taken is not 0.
    ExpectCommandCases(
        ID_SET_JTAG_CONFIG,
        {
            {{"2", "5"}, 0, {Num(P_DR_PRE, 2), Num(P_IR_PRE, 5), Num(P_MULTIPLE_TARGETS, 1)}, ""},
            {{"0", "0"}, 0, {Num(P_DR_PRE, 0), Num(P_IR_PRE, 0), Num(P_MULTIPLE_TARGETS, 0)}, ""},
            {{"3", "many"}, -1, {Num(P_DR_PRE, 3), Num(P_MULTIPLE_TARGETS, 1)}, "Invalid parameter: many"},
            {{"2000000000", "4"},
             -1,
             {Num(P_IR_PRE, 4), Num(P_MULTIPLE_TARGETS, 1)},
             "Invalid parameter: 2000000000"},
        });
    // The state after all four cases. The position 3 comes from the third case, because the fourth
    // had its first value refused. The length 4 comes from the fourth, whose second value was
    // still taken.
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TIF_SCAN_CHAIN_POS)), 3u);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TIF_SCAN_CHAIN_LEN)), 4u);
}

TEST_F(ProjectCommandsTest, PeripheralFilesMustExistAndBeSvdOrXml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Empty files are enough, since the command looks at whether the file exists and at its
    // ending. "chip.txt" does exist, so its refusal can only come from the ending.
    for (const char *name : {"chip.svd", "chip.txt"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CProject *project = CProject::GetInstance();
    // The project object is shared by the whole process, so its list is emptied before the test
    // and again after it.
    project->ClearSvdFiles();
    EXPECT_EQ(ACTION_Exec(ID_ADD_SVD_FILE, dir.filePath(QStringLiteral("chip.svd"))), 0);
    EXPECT_EQ(ACTION_Exec(ID_ADD_SVD_FILE, dir.filePath(QStringLiteral("chip.txt"))), -1);
    EXPECT_EQ(ACTION_GetError(ID_ADD_SVD_FILE),
              QStringLiteral("Invalid parameter: ") + dir.filePath(QStringLiteral("chip.txt")));
    // The ending is right this time and the file is missing, which has to give a different message
    // from the one for a wrong ending.
    EXPECT_EQ(ACTION_Exec(ID_ADD_SVD_FILE, dir.filePath(QStringLiteral("gone.svd"))), -1);
    EXPECT_EQ(ACTION_GetError(ID_ADD_SVD_FILE),
              QStringLiteral("File not found: ") + dir.filePath(QStringLiteral("gone.svd")));
    EXPECT_EQ(project->GetSvdFiles(), QStringList{dir.filePath(QStringLiteral("chip.svd"))});
    project->ClearSvdFiles();
}

TEST_F(ProjectCommandsTest, TraceTimingStoresMultiplesOf50OnlyWhenAllFourConvert)
{
    const int vars[4] = {VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2,
                         VAR_TRACE_PORT_DELAY_3};
    // Reads the four delays in the order of the command's arguments. The cast to I32 brings back
    // the sign of a negative delay such as -50.
    auto stored = [&vars] {
        std::vector<I32> values;
        for (int var : vars)
            values.push_back(I32(SysVar_GetValue(SysVar_GetRow(var))));
        return values;
    };
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_TIMING, QStringLiteral("120"), QStringLiteral("-75"),
                          QStringLiteral("0"), QStringLiteral("49")),
              0);
    // Values are cut toward zero to a multiple of 50, not rounded to the nearest: 120 becomes 100,
    // -75 becomes -50 and 49 becomes 0.
    EXPECT_EQ(stored(), (std::vector<I32>{100, -50, 0, 0}));
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_TIMING, QStringLiteral("200"), QStringLiteral("late"),
                          QStringLiteral("0"), QStringLiteral("0")),
              -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_TRACE_TIMING), QStringLiteral("Invalid parameter: late"));
    // The first argument, 200, was valid by itself and still wasn't stored. The call below with
    // three arguments is refused in the same way and also leaves the four delays alone.
    EXPECT_EQ(stored(), (std::vector<I32>{100, -50, 0, 0}));
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_TIMING, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")),
              -1);
    EXPECT_EQ(stored(), (std::vector<I32>{100, -50, 0, 0}));
}

TEST_F(ProjectCommandsTest, TraceFileRefusesAPathItCannotKeepWhole)
{
    const QString path = QStringLiteral("/tmp/trace/run.bin");
    // Without a connection the command can succeed. The end of the test shows that the same kind
    // of call returns -1 once the device is connected.
    Device().SetConnected(false);
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_FILE, path, QStringLiteral("1000000"), QStringLiteral("yes")), 0)
        << S(ACTION_GetError(ID_SET_TRACE_FILE));
    EXPECT_EQ(SysVar_GetValueTextById(VAR_TRACE_FILE_PATH), path);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_FILE_MAX_SIZE)), 1000000u);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_FILE_KEEP_START)), 1u);

    // 100 bytes do not fit the variable: refused whole rather than cut to another file's name.
    const QString longPath = QStringLiteral("/tmp/") + QString(95, QLatin1Char('t'));
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_FILE, longPath, QStringLiteral("5"), QStringLiteral("no")), -1);
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_FILE, path, QStringLiteral("big"), QStringLiteral("no")), -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_TRACE_FILE), QStringLiteral("Invalid parameter: big"));
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_FILE, path, QStringLiteral("5"), QStringLiteral("maybe")), -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_TRACE_FILE), QStringLiteral("Invalid parameter: maybe"));
    // The last two refused calls each had a single bad argument. The good ones beside it weren't
    // stored either: the size is still 1000000 and not 5, and the start is still kept.
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_FILE_MAX_SIZE)), 1000000u);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_FILE_KEEP_START)), 1u);

    // Connected, the settings are kept and the missing support is the command's error.
    Device().SetConnected(true);
    EXPECT_EQ(ACTION_Exec(ID_SET_TRACE_FILE, path, QStringLiteral("7"), QStringLiteral("no")), -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_TRACE_FILE),
              QStringLiteral("Trace file not yet supported. Support will be added soon."));
}

TEST_F(ProjectCommandsTest, ProbeScriptAndLogFileStayInTheProjectFolderAndTheScriptNeedsTrust)
{
    QTemporaryDir projectDir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(projectDir.isValid() && elsewhere.isValid());
    // The expected paths are built from the canonical folder, because the command posts canonical
    // paths and the temporary folder may be reached through a link.
    const QString canonicalDir = QFileInfo(projectDir.path()).canonicalFilePath();
    for (const QString &file : {projectDir.filePath(QStringLiteral("board.vorta")),
                                elsewhere.filePath(QStringLiteral("other.vorta"))}) {
        // Opening the file for writing creates it, and its content doesn't matter: the tests look
        // only at which path is accepted and posted.
        QFile script(file);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    }
    const QString projectFile = projectDir.filePath(QStringLiteral("board.vorproj"));
    const QString localScript = canonicalDir + QStringLiteral("/board.vorta");
    const QString otherScript =
        QFileInfo(elsewhere.filePath(QStringLiteral("other.vorta"))).canonicalFilePath();

    // Restricted: no probe script at all; the log file only in the project's folder.
    RestrictedMode_SetProject(projectFile);
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_SCRIPT, localScript), -1);
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_LOG_FILE, canonicalDir + QStringLiteral("/logs/probe.log")), 0)
        << S(ACTION_GetError(ID_SET_VORTA_LOG_FILE));
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_LOG_FILE, elsewhere.filePath(QStringLiteral("probe.log"))), -1);
    // The text of this path starts with the project's folder but leads out of it, so comparing the
    // beginning of the path alone would let it through.
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_LOG_FILE, canonicalDir + QStringLiteral("/../probe.log")), -1);
    // Only the accepted log file was posted. The refused script and the two refused log files left
    // no job behind.
    EXPECT_EQ(TakePosted(),
              std::vector<POSTED>{Str(P_LOG_FILE, S(canonicalDir + QStringLiteral("/logs/probe.log")))});
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("probe.log"))));

    // Trusted: the project's own script, nothing from elsewhere.
    ASSERT_TRUE(TrustedFolders_Add(projectDir.path()));
    // The project is set again after its folder was added to the trusted ones, so that its trust
    // is decided anew.
    RestrictedMode_SetProject(projectFile);
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_SCRIPT, localScript), 0) << S(ACTION_GetError(ID_SET_VORTA_SCRIPT));
    // Trust covers the project's own folder. The script exists and is still refused, with an error
    // that ends in its path.
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_SCRIPT, otherScript), -1);
    EXPECT_TRUE(ACTION_GetError(ID_SET_VORTA_SCRIPT).endsWith(otherScript));
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_SCRIPT, canonicalDir + QStringLiteral("/missing.vorta")), -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_VORTA_SCRIPT),
              QStringLiteral("File not found. ") + canonicalDir + QStringLiteral("/missing.vorta"));
    // A bare name is the project folder's, whatever the working directory.
    EXPECT_EQ(ACTION_Exec(ID_SET_VORTA_SCRIPT, QStringLiteral("board.vorta")), 0)
        << S(ACTION_GetError(ID_SET_VORTA_SCRIPT));
    // Two entries with the same path: the full path and the bare name lead to the same file. The
    // refused and the missing script posted nothing.
    EXPECT_EQ(TakePosted(),
              (std::vector<POSTED>{Str(P_SCRIPT_FILE, S(localScript)), Str(P_SCRIPT_FILE, S(localScript))}));
    EXPECT_EQ(std::string(DevConfig_Get()->ScriptFile), S(localScript));
    RestrictedMode_SetProject(QString());
}

// A project folder with a core plug-in library beside the project file, named for Windows in
// the command; the install's plug-in folder is elsewhere.
class ProjectCorePluginTest : public ProjectCommandsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the device set up further down is the one it
        // creates.
        ProjectCommandsTest::SetUp();
        ASSERT_TRUE(m_ProjectDir.isValid() && m_PluginDir.isValid());
        // The plug-in host keeps its state for the whole process. Clearing it first keeps a
        // library or path from an earlier test out of this one.
        CorePlugin_Deinit();
        CorePlugin_ResetSession();
        // This folder stays empty, so a library can be found only through the project's folder.
        CorePlugin_SetPluginDir(m_PluginDir.path());
        m_ProjectFile = m_ProjectDir.filePath(QStringLiteral("board.vorproj"));
        // The path is made absolute before the copy and canonical after it, because
        // canonicalFilePath() gives an empty string for a file that doesn't exist yet.
        m_Library = QFileInfo(m_ProjectDir.filePath(QStringLiteral("libBoardCore.so"))).absoluteFilePath();
        ASSERT_TRUE(QFile::copy(kFixturePlugin, m_Library));
        m_Library = QFileInfo(m_Library).canonicalFilePath();
        // The device is selected: its core is the plug-in's.
        ASSERT_EQ(Device().SetConfigParam(DEV_CONFIG_DEVICE_NAME, kTestDeviceName), 0);
        // Confirms that setting the name led through both CBoardProbe lookups to the core id. The
        // tests depend on it, since the plug-in is meant for that core.
        ASSERT_EQ(Device().GetTargetInfo().CoreId, U32(kTestCoreId));
        LOG_SetConsoleSink(CaptureLogText);
        g_LoggedTexts.clear();
    }
    void TearDown() override
    {
        // Capturing ends first, so the messages of the cleanup below don't reach the list. The
        // host then lets go of the library before the test gives up its own reference, and the
        // base fixture goes last.
        LOG_SetConsoleSink(nullptr);
        CorePlugin_Deinit();
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QString());
        RestrictedMode_SetProject(QString());
        if (m_Handle)
            dlclose(m_Handle);
        ProjectCommandsTest::TearDown();
    }

    // Asks the loader without changing anything: RTLD_NOLOAD gives a handle only if the library is
    // already in the process. A handle obtained this way adds a reference, so it is closed again
    // at once.
    bool LibraryIsLoaded() const
    {
        void *handle = dlopen(QFile::encodeName(m_Library).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    QTemporaryDir m_ProjectDir;
    QTemporaryDir m_PluginDir;
    QString m_ProjectFile;
    QString m_Library;
    // The test's own reference to the library, null unless a test opened it. TearDown() closes it
    // after the host has been shut down.
    void *m_Handle = nullptr;
};

TEST_F(ProjectCorePluginTest, RestrictedProjectLoadsNothingAndATrustedOneLoadsByCanonicalPath)
{
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    // The name is written for Windows: "BoardCore.dll" has to lead to "libBoardCore.so" beside the
    // project file. The error ends with that full path, so the library was found and then refused.
    EXPECT_EQ(ACTION_Exec(ID_SET_CORE_PLUGIN, QStringLiteral("BoardCore.dll")), -1);
    EXPECT_TRUE(ACTION_GetError(ID_SET_CORE_PLUGIN).contains(QStringLiteral("refused")))
        << S(ACTION_GetError(ID_SET_CORE_PLUGIN));
    EXPECT_TRUE(ACTION_GetError(ID_SET_CORE_PLUGIN).endsWith(m_Library));
    // Has to be checked before the test opens the library itself below, since from then on this
    // would be true whatever the host did. Loading alone would already run the library's
    // initialisers, so a refusal must come before it.
    EXPECT_FALSE(LibraryIsLoaded());
    EXPECT_FALSE(CorePlugin_IsActive());
    EXPECT_TRUE(CProject::GetInstance()->GetCorePluginPath().isEmpty());

    // The test configures the plug-in through its own reference before the host loads it.
    m_Handle = dlopen(QFile::encodeName(m_Library).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_Handle, nullptr) << dlerror();
    // dlopen() gives the same loaded copy for the same file, so the configuration set here is the
    // one the host meets when it loads the library by its path.
    auto configure = reinterpret_cast<TESTCORE_Configure_Fn>(dlsym(m_Handle, "TESTCORE_Configure"));
    ASSERT_NE(configure, nullptr);
    const TESTCORE_CONFIG config = TestCore_DefaultConfig();
    configure(&config);

    ASSERT_TRUE(TrustedFolders_Add(m_ProjectDir.path()));
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_TRUE(RestrictedMode_IsTrusted());
    g_LoggedTexts.clear();
    EXPECT_EQ(ACTION_Exec(ID_SET_CORE_PLUGIN, QStringLiteral("BoardCore.dll")), 0)
        << S(ACTION_GetError(ID_SET_CORE_PLUGIN));
    EXPECT_TRUE(CorePlugin_IsActive());
    // The host and the project both hold the canonical path, although the command was given just a
    // bare Windows name.
    EXPECT_EQ(CorePlugin_GetPath(), m_Library);
    EXPECT_EQ(CProject::GetInstance()->GetCorePluginPath(), m_Library);
    EXPECT_TRUE(g_LoggedTexts.contains(QStringLiteral("Target core support plugin loaded from ") + m_Library))
        << S(g_LoggedTexts.join(QStringLiteral(" | ")));
}

TEST_F(ProjectCorePluginTest, LibraryNamesMapToSharedObjectsAndMissingOnesAreReported)
{
    ASSERT_TRUE(TrustedFolders_Add(m_ProjectDir.path()));
    RestrictedMode_SetProject(m_ProjectFile);
    // A link inside the trusted folder that leads out of it is judged by where it leads.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("libOutside.so"));
    ASSERT_TRUE(QFile::copy(kFixturePlugin, outside));
    const QString link = m_ProjectDir.filePath(QStringLiteral("libLinked.so"));
    // The link lies in the trusted folder under a valid library name, so a check of the link's own
    // path would accept it. The error has to end with the file the link leads to.
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_EQ(ACTION_Exec(ID_SET_CORE_PLUGIN, QStringLiteral("Linked.dll")), -1);
    EXPECT_TRUE(ACTION_GetError(ID_SET_CORE_PLUGIN).endsWith(QFileInfo(outside).canonicalFilePath()))
        << S(ACTION_GetError(ID_SET_CORE_PLUGIN));

    // The message names the translated file, "libMissing.so" in the project's folder, and not the
    // name that was typed.
    EXPECT_EQ(ACTION_Exec(ID_SET_CORE_PLUGIN, QStringLiteral("Missing.dll")), -1);
    EXPECT_EQ(ACTION_GetError(ID_SET_CORE_PLUGIN),
              QStringLiteral("File not found: ") +
                  QDir(RestrictedMode_GetProjectDir()).filePath("libMissing.so"));
    EXPECT_FALSE(CorePlugin_IsActive());
}

// The finder reporting a missing source file found elsewhere: the program knows the file under
// the found path, the Source Files row shows it present there, and the source window opens the
// found file for the program's path.
TEST_F(ProjectCommandsTest, ALocatedSourceFileMovesItsRowAndItsDocument)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    CMovedSourceProgram program;
    ASSERT_TRUE(program.Ready()) << program.Error;
    const std::unique_ptr<CSourceFilesWindow> files = std::make_unique<CSourceFilesWindow>();
    files->OnProgramFileOpened(program.Elf);
    const QString listed = QDir::cleanPath(program.Source);
    // A reference to the model's own list, so the checks after the signal see the changed row
    // without fetching the list again.
    const QList<CSrcFile> &rows = files->GetFilesModel()->GetFiles();
    // Gives the index of the row with this cleaned path, or -1 when the program lists no such
    // file.
    const auto rowOf = [&rows](const QString &cleanPath) {
        for (int row = 0; row < rows.size(); ++row)
            if (rows[row].CleanPath == cleanPath)
                return row;
        return -1;
    };
    const int row = rowOf(listed);
    ASSERT_GE(row, 0);
    // Copied before the change, to show below that the file keeps its number when its path is
    // replaced.
    const U32 fileNo = rows[row].FileNo;
    ASSERT_FALSE(rows[row].Present);

    // The test sends the finder's signal itself, with the listed and the found path, so no search
    // has to run. The window's reaction is waited for, since it need not be complete when the
    // signal returns.
    emit CFileFinder::GetInstance()->SrcFilePathResolved(rows[row].Path, program.Moved);
    ASSERT_TRUE(WaitUntil([&] { return rows[row].Present; }, 60000))
        << "the found path never marked the row present";
    EXPECT_EQ(rows[row].Path, program.Moved);
    EXPECT_EQ(rows[row].FileNo, fileNo);
    EXPECT_EQ(ELF_GetSrcFileNumber(program.Moved), I32(fileNo)) << "the program knows the found path";

    CSourceWindow *source = CSourceWindow::GetInstance();
    source->show();
    // Opens by the path the program was built with, where the file no longer is. The active file
    // and its text have to be those of the moved file.
    source->Open(listed, DOC_OPEN_FRONT);
    EXPECT_EQ(source->GetActiveFile().Path, program.Moved);
    EXPECT_EQ(source->GetTextEditor()->GetText(), QString::fromLatin1(CMovedSourceProgram::kText));
    CSourceWindow::DestroyInstance();
}

// Project.SetOSPlugin loads an OS-awareness library only from a plug-in folder (or a trusted
// project's), names the loader's failure as its error, and loads the canonical file it found.
TEST_F(ProjectCommandsTest, OSPluginLoadsOnlyALocatedLibraryAndReportsTheLoadersError)
{
    constexpr int kSetOSPlugin = 147;
    ACTION_SetEnabled(kSetOSPlugin, true);
    const QString pluginDir = QStringLiteral(TELVO_BINARY_DIR "/tests/script/plugins");
    const QString library =
        QFileInfo(pluginDir + QStringLiteral("/libtinyrr_osplugin.so")).canonicalFilePath();
    ASSERT_FALSE(library.isEmpty());

    // The full path of a library that exists is refused, because at this point its folder is
    // neither the plug-in folder nor that of a trusted project.
    EXPECT_EQ(ACTION_Exec(kSetOSPlugin, library), -1);
    EXPECT_NE(S(ACTION_GetError(kSetOSPlugin)).find("refused"), std::string::npos)
        << S(ACTION_GetError(kSetOSPlugin));
    EXPECT_FALSE(OSPluginHost_IsLoaded());

    // The folder set for core plug-ins is also searched for OS-awareness libraries, so from here
    // on a bare name is enough.
    CorePlugin_SetPluginDir(pluginDir);
    // This library is found but fails while it is being loaded, so the error is the loader's own.
    // The next call names a library that isn't there and gets a different message.
    EXPECT_EQ(ACTION_Exec(kSetOSPlugin, QStringLiteral("osplugin_api_fails")), -1);
    EXPECT_EQ(S(ACTION_GetError(kSetOSPlugin)), "Plugin does not provide required API structure");
    EXPECT_EQ(ACTION_Exec(kSetOSPlugin, QStringLiteral("no_such_plugin")), -1);
    EXPECT_EQ(S(ACTION_GetError(kSetOSPlugin)), "Plugin libary was not found or could not be loaded");
    // A name written for Windows finds the shared object.
    EXPECT_EQ(ACTION_Exec(kSetOSPlugin, QStringLiteral("tinyrr_osplugin.dll")), 0);
    EXPECT_TRUE(OSPluginHost_IsLoaded());
    // The name is the one the plug-in gives itself and differs from its file name,
    // "libtinyrr_osplugin.so". The path is the canonical file and not the Windows name from the
    // command.
    EXPECT_EQ(OSPluginHost_GetName(), "tinyrr");
    EXPECT_EQ(OSPluginHost_GetPath(), library);
    // The plug-in host isn't part of the fixture, so the test unloads the library itself and then
    // clears the folder it came from.
    OSPluginHost_UnloadAll();
    CorePlugin_SetPluginDir(QString());
}

// Project.SetOSPlugin with an OS-awareness script that is not there: an error naming the file,
// and nothing loaded.
TEST_F(ProjectCommandsTest, OSPluginScriptThatIsMissingIsAnError)
{
    constexpr int kSetOSPlugin = 147;
    ACTION_SetEnabled(kSetOSPlugin, true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.js"));
    EXPECT_EQ(ACTION_Exec(kSetOSPlugin, missing), -1);
    // Checks only that the message contains the file's name, so the rest of its wording can change
    // without breaking the test.
    EXPECT_NE(S(ACTION_GetError(kSetOSPlugin)).find("missing.js"), std::string::npos)
        << S(ACTION_GetError(kSetOSPlugin));
    EXPECT_FALSE(OSPluginHost_IsLoaded());
}

// Project.SetDisassemblyPlugin with a script that is not there: an error naming the file, and
// nothing loaded.
TEST_F(ProjectCommandsTest, DisassemblyPluginScriptThatIsMissingIsAnError)
{
    constexpr int kSetDasmPlugin = 149;
    // Row 149 isn't in the list that SetUp() enables, so the test enables it before the call.
    ACTION_SetEnabled(kSetDasmPlugin, true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.js"));
    EXPECT_EQ(ACTION_Exec(kSetDasmPlugin, missing), -1);
    EXPECT_NE(S(ACTION_GetError(kSetDasmPlugin)).find("missing.js"), std::string::npos)
        << S(ACTION_GetError(kSetDasmPlugin));
}

} // namespace

// The trace source and port width go through Edit.SysVar: its labels and numbers are taken, anything
// else is refused with its message and leaves the variable as it was.
TEST_F(ProjectCommandsTest, TraceSourceAndPortWidthAreSetLikeTheirSystemVariables)
{
    struct CASE
    {
        int Id;
        int VarId;
        const char *Argument;
        I64 Result;
        U64 Stored;
        // Only whether there is a message is checked, not its text.
        bool Error;
    };
    // Each command's cases build on each other: "ETM and more" leaves the source at the 1 set just
    // before it, and the width "3" leaves the 2. Labels and numbers lead to the same values, as
    // "SWO" gives 3 and "1" gives 1.
    const CASE cases[] = {
        {ID_SET_TRACE_SOURCE, VAR_TRACE_SOURCE, "Trace Buffer", 0, 2, false},
        {ID_SET_TRACE_SOURCE, VAR_TRACE_SOURCE, "SWO", 0, 3, false},
        {ID_SET_TRACE_SOURCE, VAR_TRACE_SOURCE, "1", 0, 1, false},
        {ID_SET_TRACE_SOURCE, VAR_TRACE_SOURCE, "ETM and more", -1, 1, true},
        {ID_SET_TRACE_PORT_WIDTH, VAR_TRACE_PORT_WIDTH, "2", 0, 2, false},
        {ID_SET_TRACE_PORT_WIDTH, VAR_TRACE_PORT_WIDTH, "3", -1, 2, true},
        {ID_SET_TRACE_PORT_WIDTH, VAR_TRACE_PORT_WIDTH, "4", 0, 4, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Argument);
        EXPECT_EQ(ACTION_Exec(c.Id, QString::fromUtf8(c.Argument)), c.Result);
        EXPECT_EQ(!ACTION_GetError(c.Id).isEmpty(), c.Error) << ACTION_GetError(c.Id).toStdString();
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(c.VarId)), c.Stored);
    }
    // The test uses no CSysVarOverride for these two variables, so it puts their defaults back
    // itself for the tests that follow.
    SysVar_ResetToDefault(VAR_TRACE_SOURCE);
    SysVar_ResetToDefault(VAR_TRACE_PORT_WIDTH);
}
