// The findings about a loaded project: generated projects in a temporary folder are opened by
// the main window on the probe library's device list, and their findings are compared with
// what readelf says about the programs they name.
#include "SessionRoadFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/script/ProjectFileGenerator.h"
#include "common/ModalAnswers.h"
#include "common/RequiredTools.h"
#include "common/TargetFiles.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/MessageIds.h"
#include "views/data/RegisterWindow.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace {

// These numbers are compared with the ids that GetDiagnostics() hands out, so they must stay equal
// to the ids the program reports.
constexpr int ID_PROGRAM_UNFIT = 12;
constexpr int ID_DATA_BYTE_ORDER = 13;
constexpr int ID_CODE_BYTE_ORDER = 14;
constexpr int ID_DEVICE_UNKNOWN = 86;
constexpr int ID_REGISTER_FILE_MISSING = 87;
constexpr int ID_DEVICE_NOT_SET = 88;
constexpr int ID_TARNIX = 123;
constexpr int ID_FREERTOS = 124;
constexpr int ID_COMMAND_TWICE = 125;

// The answer OSPluginLoaded() gives to the project's diagnostics. SetUp() clears it, and the table
// of generated projects sets it anew before each open, so no case inherits the answer of the one
// before.
bool g_OSPluginLoaded = false;

bool OSPluginLoaded()
{
    return g_OSPluginLoaded;
}

bool FirstRegisterWindowHasCpuRegisters()
{
    // Without a register window GetFirst() gives null, and the answer is then false.
    const CRegisterWindow *window = CRegisterWindow::GetFirst();
    return window && window->HasCpuRegisterGroups();
}

// Runs each test with its own diagnostic queries and with the warnings dialog switched off. A test
// writes a project file, lets the main window open it and compares Findings() with the pairs it
// expects.
class ProjectDiagnosticsTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        // With the dialog switched on, a project with findings could stop at a modal dialog that
        // nobody answers. The dialog test switches it on again and answers through CModalAnswers.
        SetVar(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0);
        g_OSPluginLoaded = false;
        CProject::PROJECT_DIAGNOSTIC_QUERIES queries;
        queries.IsOSPluginLoaded = OSPluginLoaded;
        queries.HasCpuRegisters = FirstRegisterWindowHasCpuRegisters;
        CProject::SetDiagnosticQueries(queries);
    }
    void TearDown() override
    {
        // The queries belong to the class CProject and not to one project, so they would stay in
        // force for later tests if they were not cleared here.
        CProject::SetDiagnosticQueries({});
        SetVar(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 1);
        SessionRoadFixture::TearDown();
    }

    // Generates a project with these OnProjectLoad lines, opens it and waits until the open ended.
    void Open(const QStringList &lines, const QString &name = QStringLiteral("diag.vorproj"))
    {
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ProjScript_GenerateFile(nullptr, lines, name).toUtf8());
        // Closing writes out what QFile still buffers. The main window reads the file by its path,
        // so this has to come before OpenPath().
        file.close();
        OpenPath(path);
    }
    void OpenPath(const QString &path)
    {
        // OPEN_FILE_DONE does not yet mean that the load is over: IsOpeningFile() can still be
        // true afterwards. The findings are complete only after the wait and the draining of
        // events. A failed assertion here leaves only this helper, and the calling test goes on.
        ASSERT_EQ(m_Window->OpenFile(path), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(60000)));
        DrainEvents();
    }

    void FreshDevice()
    {
        // The old device is destroyed before the configuration is reset and the new one is built.
        // Assigning the new device directly would construct it while the old one still existed.
        m_Device.reset();
        DevConfig_Reset();
        m_Device = std::make_unique<CDevice>();
    }

    // Joins the two parallel lists of GetDiagnostics() into pairs of id and text. Comparing the
    // resulting vectors also compares the order of the findings, so expected lists must be written
    // in the order of reporting.
    static std::vector<std::pair<int, QString>> Findings()
    {
        QList<int> ids;
        QStringList texts;
        const int count = CProject::GetInstance()->GetDiagnostics(ids, texts);
        EXPECT_EQ(count, ids.size());
        std::vector<std::pair<int, QString>> findings;
        for (qsizetype i = 0; i < ids.size(); ++i)
            findings.emplace_back(ids.at(i), texts.at(i));
        return findings;
    }

    static QString Readelf(const QStringList &arguments)
    {
        QByteArray out;
        // An ASSERT_ cannot be used in a function that returns a value. After a failure the caller
        // therefore goes on with whatever output was captured.
        EXPECT_TRUE(Tool(QStringLiteral("readelf"), arguments, &out)) << "readelf failed";
        return QString::fromUtf8(out);
    }

    static QString DeviceLine(const char *device)
    {
        return QStringLiteral("Project.SetDevice (\"%1\");").arg(QLatin1String(device));
    }
    static QString OpenLine(const QString &program)
    {
        return QStringLiteral("File.Open (\"%1\");").arg(program);
    }
};

using FINDINGS = std::vector<std::pair<int, QString>>;

TEST_F(ProjectDiagnosticsTest, GeneratedProjectsGiveTheirFindings)
{
    ASSERT_TOOL_INSTALLED("readelf");
    // The RTOS names are in the program (readelf), and only there.
    const QString rtosSymbols = Readelf({QStringLiteral("-sW"), TargetFile("cm3_demo-rtosnames.elf")});
    // The leading space ties the match to the start of a symbol name in readelf's table. The check
    // of the plain demo below leaves the space out and so also rejects longer names that merely
    // contain these.
    ASSERT_TRUE(rtosSymbols.contains(QLatin1String(" OS_Global")) &&
                rtosSymbols.contains(QLatin1String(" pxCurrentTCB")));
    const QString demoSymbols = Readelf({QStringLiteral("-sW"), TargetFile("cm3_demo.elf")});
    ASSERT_FALSE(demoSymbols.contains(QLatin1String("OS_Global")) ||
                 demoSymbols.contains(QLatin1String("pxCurrentTCB")));
    // The RISC-V program is no ARM program.
    ASSERT_TRUE(
        Readelf({QStringLiteral("-h"), TargetFile("rv32_demo.elf")}).contains(QLatin1String("RISC-V")));

    const QString device = DeviceLine("MPS2-AN385");
    const QString svd = QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd/CMSDK_CM3.svd");
    // Two description files that are there while the project loads and gone afterwards.
    const QString missingA = m_Dir.filePath(QStringLiteral("gone-a.svd"));
    const QString missingB = m_Dir.filePath(QStringLiteral("gone-b.svd"));
    const QString twice = QStringLiteral("Project.SetTargetIF (\"SWD\");");
    const QString svdLine = QStringLiteral("Project.AddSvdFile (\"%1\");");
    // Expected holds id and text in reporting order, with an empty text where the finding names
    // nothing. Two missing files give two findings, each with its own path, while a command given
    // three times gives a single finding with the command's name.
    const struct CASE
    {
        const char *Name;
        QStringList Lines;
        bool OSPluginLoaded;
        FINDINGS Expected;
    } cases[] = {
        {"an RTOS program",
         {device, OpenLine(TargetFile("cm3_demo-rtosnames.elf"))},
         false,
         {{ID_TARNIX, {}}, {ID_FREERTOS, {}}}},
        {"an RTOS program with OS awareness",
         {device, OpenLine(TargetFile("cm3_demo-rtosnames.elf"))},
         true,
         {}},
        {"the demo", {device, OpenLine(TargetFile("cm3_demo.elf"))}, false, {}},
        {"two missing SVD files",
         {device, svdLine.arg(missingA), svdLine.arg(missingB), OpenLine(TargetFile("cm3_demo.elf"))},
         false,
         {{ID_REGISTER_FILE_MISSING, missingA}, {ID_REGISTER_FILE_MISSING, missingB}}},
        {"a command three times",
         {device, twice, twice, twice, OpenLine(TargetFile("cm3_demo.elf"))},
         false,
         {{ID_COMMAND_TWICE, QStringLiteral("Project.SetTargetIF")}}},
        {"a repeatable command twice",
         {device, svdLine.arg(svd), svdLine.arg(svd), OpenLine(TargetFile("cm3_demo.elf"))},
         false,
         {}},
        {"a commented-out duplicate",
         {device, twice, QStringLiteral("// ") + twice, OpenLine(TargetFile("cm3_demo.elf"))},
         false,
         {}},
        {"a RISC-V program on an ARM device",
         {device, OpenLine(TargetFile("rv32_demo.elf"))},
         false,
         {{ID_PROGRAM_UNFIT, {}}}},
        {"an unknown device",
         {DeviceLine("NOSUCH"), OpenLine(TargetFile("cm3_demo.elf"))},
         false,
         {{ID_DEVICE_UNKNOWN, QStringLiteral("NOSUCH")}}},
        {"no device", {OpenLine(TargetFile("cm3_demo.elf"))}, false, {{ID_DEVICE_NOT_SET, {}}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Has to be set before the open, because the diagnostics may already ask for it during the
        // load.
        g_OSPluginLoaded = c.OSPluginLoaded;
        // Each project meets a device that no project has set up yet.
        FreshDevice();
        for (const QString &file : {missingA, missingB}) {
            // QFile::copy() does not overwrite and would fail on a file left over, so any old copy
            // goes first. In the usual case there is none, and the failed removal does not matter.
            QFile::remove(file);
            ASSERT_TRUE(QFile::copy(svd, file));
        }
        Open(c.Lines);
        // The files vanish between the load and the call of Findings(). The case with two missing
        // files can therefore only pass if GetDiagnostics() looks for them when it is asked, not
        // just while loading.
        QFile::remove(missingA);
        QFile::remove(missingB);
        EXPECT_EQ(Findings(), c.Expected) << m_Log.Text().toStdString();
        // Everything was logged once; a second report logs nothing.
        CProject::GetInstance()->ReportDiagnostics();
        // The call before this one may still log something, such as the files removed after the
        // load, so its result is not checked. This one must find nothing new.
        EXPECT_EQ(CProject::GetInstance()->ReportDiagnostics(), 0);
    }
}

TEST_F(ProjectDiagnosticsTest, ABigEndianProgramOnALittleEndianDevice)
{
    ASSERT_TOOL_INSTALLED("readelf");
    const QString program = TargetFile("c-corpus-armbe-O0-dwarf5.elf");
    const QString header = Readelf({QStringLiteral("-h"), program});
    ASSERT_TRUE(header.contains(QLatin1String("big endian")));
    // In a BE8 image the data is big-endian but the instructions are little-endian. On a
    // little-endian device only the data order then clashes, whereas an image without BE8 clashes
    // in both.
    const bool be8 = header.contains(QLatin1String("BE8"));
    Open({DeviceLine("MPS2-AN385"), OpenLine(program)});
    // The open configures the device for the program; the user sets it back to little-endian.
    CDevice *device = CDevice::GetExisting();
    ASSERT_TRUE(device);
    ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Target.SetEndianess")), 0);
    // Waits for both byte orders, since the findings depend on each of them and the action may
    // take effect only after it returns.
    ASSERT_TRUE(
        QTest::qWaitFor([device] { return device->GetDataEndian() == 0 && device->GetCodeEndian() == 0; },
                        telvo_test::ScaledMs(60000)));
    FINDINGS expected{{ID_DATA_BYTE_ORDER, {}}};
    if (!be8)
        expected.push_back({ID_CODE_BYTE_ORDER, {}});
    EXPECT_EQ(Findings(), expected);
}

TEST_F(ProjectDiagnosticsTest, AScriptErrorIsFoundAndLoggedOnce)
{
    const QString path = m_Dir.filePath(QStringLiteral("broken.vorproj"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The call lacks its semicolon and one of the two opened braces is never closed, so the script
    // cannot be interpreted. The text is written directly because Open() would have the generator
    // build a whole project around its lines.
    file.write("void OnProjectLoad (void) {\n  Project.SetDevice (\"MPS2-AN385\")\n  {\n}\n");
    file.close();
    OpenPath(path);
    const FINDINGS findings = Findings();
    // Counts only the script failure, so other findings may stand beside it without failing the
    // test.
    EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const auto &finding) { return finding.first == int(MSG_SCRIPT_FAILURE); }),
              1);
    EXPECT_EQ(m_Log.Count(QStringLiteral("Script interpretation failure")), 1) << m_Log.Text().toStdString();
    EXPECT_EQ(CProject::GetInstance()->ReportDiagnostics(), 0);
}

TEST_F(ProjectDiagnosticsTest, WithoutQueriesOrRegisterWindowNothingBreaks)
{
    // Takes back the queries that SetUp() installed. With nobody to ask, the OS plugin counts as
    // not loaded, and the RTOS program gives the same two findings as with the answer false.
    CProject::SetDiagnosticQueries({});
    Open({DeviceLine("MPS2-AN385"), OpenLine(TargetFile("cm3_demo-rtosnames.elf"))});
    const FINDINGS findings = Findings();
    EXPECT_EQ(findings, (FINDINGS{{ID_TARNIX, {}}, {ID_FREERTOS, {}}}));
}

TEST_F(ProjectDiagnosticsTest, ACreatedProjectIsCheckedAsALoadedOneIs)
{
    const QString unknownDevice = QStringLiteral("Target device NOSUCH is unknown");
    const struct CASE
    {
        const char *Name;
        QStringList Lines;
        int Logged;
    } cases[] = {
        {"an unknown device", {DeviceLine("NOSUCH"), OpenLine(TargetFile("cm3_demo.elf"))}, 1},
        {"a known device", {DeviceLine("MPS2-AN385"), OpenLine(TargetFile("cm3_demo.elf"))}, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        FreshDevice();
        // The log runs on through both cases, so only the growth counts. If the first case raises
        // the count from 0 to 1, the second starts at 1 and must leave it there.
        const int before = m_Log.Count(unknownDevice);
        EXPECT_EQ(m_Window->CreateProject(QString(), nullptr, c.Lines, false),
                  CMainWindow::CREATE_PROJECT_DONE);
        DrainEvents();
        EXPECT_EQ(m_Log.Count(unknownDevice) - before, c.Logged) << m_Log.Text().toStdString();
        // Zero means that CreateProject() has already reported whatever there was to report.
        EXPECT_EQ(CProject::GetInstance()->ReportDiagnostics(), 0);
    }
}

TEST_F(ProjectDiagnosticsTest, TheDiagnosticsDialogOfACreatedProjectCanStopIt)
{
    SetVar(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 1);
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    const QStringList lines{DeviceLine("NOSUCH"), OpenLine(TargetFile("cm3_demo.elf"))};
    // Ignore lets the creation finish, while Open ends it with CREATE_PROJECT_STOPPED. In the last
    // case the preference is still on, yet no dialog may appear and the project is created despite
    // its finding.
    const struct CASE
    {
        const char *Name;
        bool DialogsAllowed;
        QDialogButtonBox::StandardButton Button; // NoButton: no dialog expected
        I64 Result;
    } cases[] = {
        {"Continue", true, QDialogButtonBox::Ignore, CMainWindow::CREATE_PROJECT_DONE},
        {"Edit Project File", true, QDialogButtonBox::Open, CMainWindow::CREATE_PROJECT_STOPPED},
        {"no dialogs allowed", false, QDialogButtonBox::NoButton, CMainWindow::CREATE_PROJECT_DONE},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        FreshDevice();
        CModalAnswers answers;
        QStringList warnings;
        // Called for the dialog while CreateProject() is still running. The warnings are copied
        // before the click, because the click ends the dialog and its list may go with it.
        answers.OnDialog = [&](QDialog *dialog) {
            auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(box);
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listBoxWarnings"));
            ASSERT_TRUE(list);
            for (int row = 0; row < list->count(); ++row)
                warnings.append(list->item(row)->text());
            ASSERT_TRUE(box->button(c.Button));
            box->button(c.Button)->click();
        };
        EXPECT_EQ(m_Window->CreateProject(QString(), nullptr, lines, c.DialogsAllowed), c.Result);
        DrainEvents();
        const bool dialogExpected = c.Button != QDialogButtonBox::NoButton;
        EXPECT_EQ(answers.DialogsShown, dialogExpected ? 1 : 0);
        if (dialogExpected) {
            // The unknown device must be the only warning. The assertion also keeps first() from
            // being called on an empty list.
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings.first().contains(QLatin1String("NOSUCH"))) << warnings.first().toStdString();
        }
    }
}

} // namespace
