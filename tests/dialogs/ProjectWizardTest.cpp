// The new-project wizard offscreen: its defaults, the command lines and start-up record of a
// Finish (texts worked out by hand from the choices), one project per Finish, the core support
// set up only at Finish, device names kept whole, the stored fields, the probe table and, end to
// end, a project made from its lines that the telvo executable starts on QEMU up to main (readelf
// gives main's address).

#include "dialogs/ProjectWizard.h"
#include "commands/project/CoreScriptParams.h"
#include "commands/project/Project.h"
#include "commands/script/ProjectFileGenerator.h"
#include "common/ChildProcess.h"
#include "common/CommandRecorder.h"
#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/ProgramRun.h"
#include "common/ProgramWithCore.h"
#include "common/QemuChildren.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "foundation/AppEnv.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Drives the project wizard through its child widgets and compares what its Finished signal
// delivers, a list of script lines and a start-up record, with expected values. Finish is
// asynchronous: it waits for a device lookup answered on another thread, so the helpers run the
// event loop until the wizard has no Finish pending. MakeWizard replaces the core set-up by a
// function that only notes the core number, and copies each Finished call while the signal is
// being delivered. Wizards built one after another in a test share the stored fields, so tests
// with several wizards clear, overwrite or check them.
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, PcMode) == 0);
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, SpMode) == 4);
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, PcLocation) == 8);
// Each location is a text buffer of 512 bytes: the first runs from 8 to 520, the second from 520
// to 1032, the size of the record. The longest text is therefore 511 characters and a terminating
// zero.
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, SpLocation) == 520);
static_assert(sizeof(CORE_SCRIPT_FUNC_PARAS) == 1032);

// An upper bound, not a pause: a wait ends as soon as its condition holds.
constexpr int LOOKUP_LIMIT_MS = 10000;
constexpr U32 CORTEX_M3_CORE_ID = 0x030000FF; // the probe library's database row of MPS2-AN385

// What one Finished carried, copied while it was delivered.
struct FINISHED_CALL
{
    // A copy by value, because the signal hands over only a bare pointer to the record.
    CORE_SCRIPT_FUNC_PARAS Params;
    QStringList Lines;
};

// The wizard's commands linked to recorders (the formatting reads their rows), settings in a
// temporary store, a device whose thread answers lookups, and no project.
class ProjectWizardTest : public ::testing::Test
{
protected:
    // The project is closed and its pending events are handled before the device exists, so
    // nothing left by an earlier test reaches the wizard.
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        CProject::GetInstance()->Close();
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
    }
    void TearDown() override
    {
        // The device goes first. Events it still had queued are then delivered while the settings
        // and the recorder are alive, since members are destroyed only after TearDown.
        m_Device.reset();
        DrainEvents();
    }

    // A wizard whose Finished calls and core set-ups are recorded.
    std::unique_ptr<CProjectWizard> MakeWizard()
    {
        // Takes the place of the real core set-up: it notes the core number and returns 0. Tests
        // can thus see when, how often and for which core the wizard asks for it.
        auto wizard = std::make_unique<CProjectWizard>(nullptr, [this](int coreId) {
            m_CoreInits.append(coreId);
            return 0;
        });
        // The wizard is also the context object, so the connection ends with it. The direct
        // connection runs the function inside the emit, while the sender's record still exists.
        QObject::connect(
            wizard.get(), &CProjectWizard::Finished, wizard.get(),
            [this](void *params, const QStringList &lines) {
                FINISHED_CALL call;
                // A void pointer carries no size or type, so the copy relies on the sender passing
                // exactly this record; the assertions at the top pin its layout.
                memcpy(&call.Params, params, sizeof call.Params);
                call.Lines = lines;
                m_Finished.append(call);
            },
            Qt::DirectConnection);
        return wizard;
    }

    // Finish on the last page, then waits until the lookup was answered.
    void FinishAndWait(CProjectWizard &wizard)
    {
        // Jumps to the last page, where the Next button acts as Finish, whatever page the wizard
        // was on. Fields on skipped pages keep what the test gave them.
        wizard.GetPages()->setCurrentIndex(CProjectWizard::PAGE_ADDITIONAL_SETTINGS);
        wizard.GetNextButton()->click();
        // The result of the wait is not checked here. Callers look at m_Finished, which stays
        // empty when the Finish was refused or declined.
        WaitWithEvents([&wizard] { return !wizard.IsFinishPending(); }, LOOKUP_LIMIT_MS);
        DrainEvents();
    }

    // Every lookup asked for before this call has been answered and its answer handled: lookups
    // run in the order they were asked for, and a settled one was handled by every listener.
    void SettleEarlierLookups()
    {
        DEVICE_JOB_TICKET later;
        // A failed assertion returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_EQ(m_Device->GetDeviceInfoAsync("MPS2-AN385", &later), 0);
        ASSERT_TRUE(WaitWithEvents([&] { return m_Device->IsJobSettled(later); }, LOOKUP_LIMIT_MS));
        DrainEvents();
    }

    // Chooses the device of that name in the device selection dialog the wizard opens; returns
    // how many dialogs were shown.
    static int ChooseDevice(CProjectWizard &wizard, const QString &name)
    {
        // Has to exist before the button is clicked, because the click opens a modal dialog and
        // does not return until that is answered.
        CModalAnswers answers;
        answers.OnDialog = [&name](QDialog *shown) {
            auto *selection = qobject_cast<CDeviceSelectionDialog *>(shown);
            // Fails and leaves the function if some other dialog appears. ASSERT needs a function
            // returning void, which this lambda is.
            ASSERT_NE(selection, nullptr);
            // Looks through every row without stopping, so of several equal names the last would
            // be selected. If none matches, the dialog is accepted with the selection it had.
            for (int i = 0; i < selection->GetModel()->rowCount(QModelIndex()); ++i) {
                if (selection->GetDeviceName(i) == name)
                    selection->SelectDeviceIndex(i);
            }
            selection->accept();
        };
        wizard.findChild<QToolButton *>(QStringLiteral("buttonSelectDevice"))->click();
        return answers.DialogsShown;
    }

    // Finds a child widget by type and object name. A missing child is reported by name but still
    // returned as null, so a caller that uses it at once crashes right after the message.
    template <typename T> static T *Child(const CProjectWizard &wizard, const char *name)
    {
        T *child = wizard.findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    CTempSettings m_Settings;
    CCommandRecorder m_Recorder{
        "Project.SetCorePlugin",  "Project.SetDevice",  "Project.SetHostIF", "Project.SetTargetIF",
        "Project.SetTIFSpeed",    "Project.AddSvdFile", "File.Open",         "Project.SetVortaScript",
        "Project.SetVortaLogFile"};
    std::unique_ptr<CDevice> m_Device;
    // Core numbers handed to the set-up function, in call order, from every wizard MakeWizard
    // built in this test.
    QList<int> m_CoreInits;
    // One entry for each Finished signal. It is not emptied between wizards, so tests that loop
    // over cases clear it themselves.
    QList<FINISHED_CALL> m_Finished;
};

// First the state of a fresh wizard, then a walk through the four pages and one step back, ended
// by a cancel that must deliver nothing.
TEST_F(ProjectWizardTest, DefaultsWithoutStoredSettings)
{
    auto wizard = MakeWizard();
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    EXPECT_EQ(wizard->windowTitle(), "New Project Wizard");
    EXPECT_EQ(Child<QLabel>(*wizard, "labelTitle")->text(), "Target Device");
    EXPECT_EQ(Child<QLabel>(*wizard, "labelSubTitle")->text(), "Choose a Target Device");
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxTargetDevice")->text(), "");
    EXPECT_FALSE(wizard->GetNextButton()->isEnabled());
    EXPECT_FALSE(wizard->GetBackButton()->isEnabled());
    EXPECT_EQ(wizard->GetNextButton()->text(), "&Next >");
    // No entry is chosen, as opposed to the first one being chosen by default.
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxCpuSvdFile")->currentIndex(), -1);
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTargetInterface")->currentText(), "JTAG");
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTIFSpeed")->currentText(), "4 MHz");
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTIFSpeed")->count(), 21);
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxHostInterface")->currentText(), "USB");
    EXPECT_EQ(Child<QLabel>(*wizard, "labelHostOption")->text(), "Serial No (optional)");
    // isHidden asks only about the frame itself. The connection page is not yet the current one,
    // so isVisible would be false for both frames.
    EXPECT_FALSE(Child<QWidget>(*wizard, "frameUSB")->isHidden());
    EXPECT_TRUE(Child<QWidget>(*wizard, "frameIP")->isHidden());

    // The pages in turn, with their titles and buttons.
    wizard->SetDevice("MPS2-AN385", false, -1);
    EXPECT_TRUE(wizard->GetNextButton()->isEnabled());
    const char *const titles[] = {"Connection Settings", "Program File", "Optional Settings"};
    // Three clicks lead from the first page to the last; on each of them the way back must be
    // open.
    for (const char *title : titles) {
        wizard->GetNextButton()->click();
        EXPECT_EQ(Child<QLabel>(*wizard, "labelTitle")->text(), title);
        EXPECT_TRUE(wizard->GetBackButton()->isEnabled());
    }
    EXPECT_EQ(wizard->GetNextButton()->text(), "&Finish");
    wizard->GetBackButton()->click();
    EXPECT_EQ(wizard->GetPages()->currentIndex(), CProjectWizard::PAGE_PROGRAM_FILE);
    EXPECT_EQ(wizard->GetNextButton()->text(), "&Next >");
    wizard->reject();
    EXPECT_TRUE(m_Finished.isEmpty());
}

// The register sets that ship with the core plug-ins are offered (the files of the source folder
// they are installed from), and a device whose core is known selects that core's set.
TEST_F(ProjectWizardTest, RegisterSetListOffersTheShippedCoreRegisterFiles)
{
    // Loaded before the wizard is built and kept for the whole test, so the core is known when its
    // number is passed below.
    CProgramWithCore core;
    ASSERT_TRUE(core.LoadCore(CORTEX_M3_CORE_ID));
    auto wizard = MakeWizard();
    auto *list = Child<QComboBox>(*wizard, "comboBoxCpuSvdFile");
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered.append(QFileInfo(list->itemData(i).toString()).fileName());
    // The entries carry full paths, and only the file names are compared. Sorting takes the list's
    // own order out of the comparison.
    offered.sort();
    const QStringList shipped = QDir(QStringLiteral(TELVO_CORE_XML_SOURCE_DIR))
                                    .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // Without this, an empty source folder and an empty list would compare equal and the test
    // would prove nothing.
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(offered, shipped);
    // Offering the sets chooses none; a choice comes only with a device whose core is known.
    EXPECT_EQ(list->currentIndex(), -1);

    wizard->SetDevice("MPS2-AN385", false, int(CORTEX_M3_CORE_ID));
    // Fatal because the next check reads the current entry, and with index -1 there is none.
    ASSERT_GE(list->currentIndex(), 0);
    EXPECT_EQ(QFileInfo(list->currentData().toString()).fileName(), QStringLiteral("Cortex-M3.xml"));
}

// A whole run: the board chosen in the device selection dialog, SWD at 4 MHz, the demo
// program.
TEST_F(ProjectWizardTest, FinishGivesTheCommandListAndTheStartUpRecord)
{
    const QString program = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    auto wizard = MakeWizard();
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    EXPECT_EQ(ChooseDevice(*wizard, "MPS2-AN385"), 1);
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxTargetDevice")->text(), "MPS2-AN385");
    // Chosen, not yet set up.
    EXPECT_TRUE(m_CoreInits.isEmpty());
    wizard->GetNextButton()->click();
    Child<QComboBox>(*wizard, "comboBoxTargetInterface")->setCurrentText("SWD");
    wizard->GetNextButton()->click();
    {
        // The scope limits the prepared answers to this one file dialog; the Finish further down
        // runs without them.
        CModalAnswers answers;
        answers.FileAnswers = {program};
        Child<QToolButton>(*wizard, "buttonSelectProgramFile")->click();
        EXPECT_EQ(answers.FileCaptions, QStringList({"Open File"}));
    }
    // No register set: the lines stay those the choices above make.
    Child<QComboBox>(*wizard, "comboBoxCpuSvdFile")->setCurrentIndex(-1);
    FinishAndWait(*wizard);

    ASSERT_EQ(m_Finished.size(), 1);
    // The order is fixed: device, host interface, target interface, speed, program. No serial
    // number was entered, so the second argument of SetHostIF is an empty text.
    EXPECT_EQ(m_Finished[0].Lines,
              QStringList({"Project.SetDevice (\"MPS2-AN385\");", "Project.SetHostIF (\"USB\", \"\");",
                           "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");",
                           "File.Open (\"" + program + "\");"}));
    const CORE_SCRIPT_FUNC_PARAS &params = m_Finished[0].Params;
    // The start-up choices were left alone, so this is the default pair. Neither mode needs a
    // location, hence the two empty texts.
    EXPECT_EQ(params.PcMode, CORE_SCRIPT_REG_ELF_ENTRY_POINT);
    EXPECT_EQ(params.SpMode, CORE_SCRIPT_REG_FROM_VECTOR_TABLE);
    EXPECT_STREQ(params.PcLocation, "");
    EXPECT_STREQ(params.SpLocation, "");
    // The core support of the chosen device was set up at Finish, for the database's core.
    EXPECT_EQ(m_CoreInits, QList<int>({int(CORTEX_M3_CORE_ID)}));
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    // The wizard only writes the commands as text. None of them may have run by the time it is
    // accepted.
    EXPECT_TRUE(m_Recorder.Calls.isEmpty());
}

// Mixes the wizard's own lookup with lookups asked for by others, before and during a Finish, and
// counts the projects that come out.
TEST_F(ProjectWizardTest, OneProjectPerFinish)
{
    auto wizard = MakeWizard();
    wizard->SetDevice("MPS2-AN385", false, -1);
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    // Somebody else's lookup, answered before the Finish, finishes nothing.
    ASSERT_EQ(m_Device->GetDeviceInfoAsync("MPS2-AN385"), 0);
    DEVICE_JOB_TICKET other;
    // Lookups are answered in the order they were asked for, so once this second one is settled
    // the first has been answered too. The 0 means that the request was taken, even for this name,
    // which the probe library's database does not hold.
    ASSERT_EQ(m_Device->GetDeviceInfoAsync("XYZ (rev B)", &other), 0);
    WaitWithEvents([&] { return m_Device->IsJobSettled(other); }, LOOKUP_LIMIT_MS);
    DrainEvents();
    EXPECT_TRUE(m_Finished.isEmpty());
    EXPECT_TRUE(wizard->isVisible());

    // A double click on Finish: the second press waits for the first's lookup.
    wizard->GetPages()->setCurrentIndex(CProjectWizard::PAGE_ADDITIONAL_SETTINGS);
    wizard->GetNextButton()->click();
    // No events are handled between the two clicks, so the first lookup cannot have been finished
    // by then.
    wizard->GetNextButton()->click();
    // And a lookup from elsewhere while the wizard's own is on its way.
    ASSERT_EQ(m_Device->GetDeviceInfoAsync("MPS2-AN385"), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return !wizard->IsFinishPending(); }, LOOKUP_LIMIT_MS));
    // The foreign lookup may be answered after the wizard's own. Waiting for it gives a wrong
    // second project the time to appear before the count is read.
    SettleEarlierLookups();
    EXPECT_EQ(m_Finished.size(), 1);
    // A further press after the wizard was accepted must not make another project either.
    wizard->GetNextButton()->click();
    SettleEarlierLookups();
    EXPECT_EQ(m_Finished.size(), 1);
}

TEST_F(ProjectWizardTest, CancelLeavesTheCoreSupportAsItWas)
{
    // Noted before the wizard exists. An earlier test may have set up the core support, so the
    // check at the end is for no change, not for false.
    const bool initialised = Core::IsInitialized();
    auto wizard = MakeWizard();
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    EXPECT_EQ(ChooseDevice(*wizard, "MPS2-AN385"), 1);
    EXPECT_TRUE(m_CoreInits.isEmpty());
    // Shows that the choice took hold; otherwise the empty list of set-ups would prove nothing.
    EXPECT_FALSE(wizard->GetDeviceName().isEmpty());
    wizard->reject();
    // A lookup begun by the choice could be answered after the cancel, so it is given its chance
    // before the checks.
    SettleEarlierLookups();
    EXPECT_TRUE(m_CoreInits.isEmpty());
    EXPECT_EQ(Core::IsInitialized(), initialised);
    EXPECT_TRUE(m_Finished.isEmpty());
}

// Names with parentheses are set whole; the byte order is only shown.
TEST_F(ProjectWizardTest, DeviceNamesAreKeptWhole)
{
    struct CASE
    {
        // Used three ways: as the name given to the wizard, in the script line and in the
        // registry. Only the text box may add the byte order.
        const char *Name;
        bool BigEndian;
        const char *BoxText;
        bool Known; // in the probe library's database: its core is set up
    } cases[] = {
        {"XYZ (rev B)", false, "XYZ (rev B)", false},
        {"A (B)", true, "A (B) (Big Endian)", false},
        {"MPS2-AN385", true, "MPS2-AN385 (Big Endian)", true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both lists belong to the fixture and would otherwise still hold the previous case.
        m_Finished.clear();
        m_CoreInits.clear();
        {
            auto wizard = MakeWizard();
            wizard->SetDevice(c.Name, c.BigEndian, -1);
            EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxTargetDevice")->text(), c.BoxText);
            FinishAndWait(*wizard);
            ASSERT_EQ(m_Finished.size(), 1);
            // value(0) gives an empty text when there are no lines, so the check fails instead of
            // reading past the end.
            EXPECT_EQ(m_Finished[0].Lines.value(0),
                      QStringLiteral("Project.SetDevice (\"%1\");").arg(c.Name));
            // A device that the database does not know still gives its project; only the core
            // set-up is left out.
            EXPECT_EQ(m_CoreInits.size(), c.Known ? 1 : 0);
        }
        // Read after the wizard is gone. The stored name is the plain one, such as "A (B)" and not
        // "A (B) (Big Endian)".
        EXPECT_EQ(CRegistry({"AppData", "ProjectWizard"}).GetValue("Device").toString(), c.Name);
    }
}

// Each case changes the wizard of a chosen device and names the lines or the record it expects.
TEST_F(ProjectWizardTest, ChoicesBecomeLinesAndRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Paths below this folder are expected to appear with $(InstallDir) in its place, while paths
    // elsewhere stay as typed.
    const QString installDir = App::GetInstallDir();
    // The four lines that every accepted case delivers, joined by bars; the cases append their own
    // after them.
    const QString base = "Project.SetDevice (\"MPS2-AN385\");|Project.SetHostIF (\"USB\", \"\");|"
                         "Project.SetTargetIF (\"JTAG\");|Project.SetTIFSpeed (\"4 MHz\");";
    struct CASE
    {
        const char *Title;
        // Runs on the shown wizard just before Finish, after the device was set and the remembered
        // files were cleared.
        std::function<void(CProjectWizard &)> Change;
        QString Lines; // joined by "|"; empty: Finish is refused
        // As the cases show, 0 leaves the register alone, 3 reads it from a location and 4 sets it
        // to a location. The defaults are 1 for PC and 2 for SP.
        I32 PcMode;
        QByteArray PcText;
        I32 SpMode;
        QByteArray SpText;
    };
    // Longer than the 512-byte field, so that cutting is tested: 511 of the 600 characters must
    // arrive, with room for the terminating zero.
    const QString longText(600, QLatin1Char('7'));
    // The functions hold references to installDir and longText, so both must stay declared before
    // this table and live as long as it does.
    const CASE cases[] = {
        {"only a device", [](CProjectWizard &) {}, base, 1, "", 2, ""},
        {"typed speed",
         [](CProjectWizard &w) { Child<QComboBox>(w, "comboBoxTIFSpeed")->setCurrentText("6 MHz"); },
         QString(base).replace("4 MHz", "6 MHz"), 1, "", 2, ""},
        {"peripherals under the installation folder",
         [&installDir](CProjectWizard &w) {
             Child<QLineEdit>(w, "editBoxTargetPeripherals")
                 ->setText(installDir + "/Config/Peripherals/x.svd");
         },
         base + "|Project.AddSvdFile (\"$(InstallDir)/Config/Peripherals/x.svd\");", 1, "", 2, ""},
        {"program path keeps its folder, script and log collapsed",
         [&installDir](CProjectWizard &w) {
             Child<QLineEdit>(w, "editBoxProgramFile")->setText("/tmp/a b/p.elf");
             Child<QLineEdit>(w, "editBoxVortaScriptFile")->setText(installDir + "/s.vsc");
             Child<QLineEdit>(w, "editBoxVortaLogFile")->setText("/tmp/l.log");
         },
         base + "|File.Open (\"/tmp/a b/p.elf\");|Project.SetVortaScript (\"$(InstallDir)/s.vsc\");"
                "|Project.SetVortaLogFile (\"/tmp/l.log\");",
         1, "", 2, ""},
        {"a backslash is kept",
         [](CProjectWizard &w) { Child<QLineEdit>(w, "editBoxProgramFile")->setText("/tmp/x\\y.elf"); },
         base + "|File.Open (\"/tmp/x\\y.elf\");", 1, "", 2, ""},
        {"a double quote is refused",
         [](CProjectWizard &w) {
             // Placed between the quotes of File.Open, this text would end the literal after
             // /tmp/x and leave Util.Sleep("1.elf") as a second call. A double quote therefore
             // cannot be written into a line, and Finish is refused.
             Child<QLineEdit>(w, "editBoxProgramFile")->setText("/tmp/x\");Util.Sleep(\"1.elf");
         },
         QString(), 0, "", 0, ""},
        {"PC at a location, SP not set",
         [](CProjectWizard &w) {
             // Clicking the button comes first, because the location box is enabled only while its
             // button is chosen.
             Child<QRadioButton>(w, "radioButtonSetPCToLocation")->click();
             Child<QLineEdit>(w, "lineEditLocationPC")->setText("0x20000400");
             Child<QRadioButton>(w, "radioButtonDoNotSetSP")->click();
         },
         base, 4, "0x20000400", 0, ""},
        {"PC not set, SP read from a long location",
         [&longText](CProjectWizard &w) {
             Child<QRadioButton>(w, "radioButtonDoNotSetPC")->click();
             Child<QRadioButton>(w, "radioButtonReadSPFromLocation")->click();
             // The test sets the text directly on the box, so any cutting seen in the record
             // happens on the way from the box to the record.
             Child<QLineEdit>(w, "lineEditReadFromLocationSP")->setText(longText);
         },
         base, 0, "", 3, longText.left(511).toLatin1()},
        {"PC read from a location, SP at a location",
         [](CProjectWizard &w) {
             Child<QRadioButton>(w, "radioButtonReadPCFromLocation")->click();
             Child<QLineEdit>(w, "lineEditReadFromLocationPC")->setText("0x0");
             Child<QRadioButton>(w, "radioButtonSetSPToLocation")->click();
             Child<QLineEdit>(w, "lineEditLocationSP")->setText("0x20001000");
         },
         base, 3, "0x0", 4, "0x20001000"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Title);
        m_Finished.clear();
        auto wizard = MakeWizard();
        wizard->SetDevice("MPS2-AN385", false, -1);
        // What the previous case left behind is remembered: each case starts from empty files.
        Child<QComboBox>(*wizard, "comboBoxCpuSvdFile")->setCurrentIndex(-1);
        // These fields are stored between wizards. Without the clearing, the path of one case
        // would add a line to the next.
        Child<QLineEdit>(*wizard, "editBoxTargetPeripherals")->clear();
        Child<QLineEdit>(*wizard, "editBoxProgramFile")->clear();
        // Needed for the refusal check below: isVisible can only show that the wizard stayed open
        // if it was shown before.
        wizard->show();
        c.Change(*wizard);
        // Must stand before Finish, since a refusal opens a modal message that would otherwise
        // wait for a user.
        CModalAnswers answers; // the refusal's message
        FinishAndWait(*wizard);
        // A refusal shows one message, delivers nothing and leaves the wizard open, so the test
        // closes it before the next case.
        if (c.Lines.isEmpty()) {
            EXPECT_TRUE(m_Finished.isEmpty());
            EXPECT_EQ(answers.DialogsShown, 1);
            EXPECT_TRUE(wizard->isVisible());
            wizard->reject();
            continue;
        }
        // Fatal, because the checks below read the first entry.
        ASSERT_EQ(m_Finished.size(), 1);
        EXPECT_EQ(m_Finished[0].Lines.join(QLatin1Char(0x7C)).toStdString(), c.Lines.toStdString());
        EXPECT_EQ(m_Finished[0].Params.PcMode, c.PcMode);
        // The conversion stops at the first zero byte, so the comparison covers the text itself
        // and not the rest of the buffer.
        EXPECT_EQ(QByteArray(m_Finished[0].Params.PcLocation), c.PcText);
        EXPECT_EQ(m_Finished[0].Params.SpMode, c.SpMode);
        EXPECT_EQ(QByteArray(m_Finished[0].Params.SpLocation), c.SpText);
        // A speed typed into the box is used for the line but does not become a new entry of the
        // list.
        EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTIFSpeed")->count(), 21);
    }
    EXPECT_TRUE(m_Recorder.Calls.isEmpty());
}

// PC and SP have separate button groups: a click in one must not change the boxes of the other. In
// each group at most the box of the chosen button is enabled.
TEST_F(ProjectWizardTest, LocationBoxesFollowTheirRadioButtons)
{
    auto wizard = MakeWizard();
    QLineEdit *pcLocation = Child<QLineEdit>(*wizard, "lineEditLocationPC");
    QLineEdit *pcRead = Child<QLineEdit>(*wizard, "lineEditReadFromLocationPC");
    QLineEdit *spLocation = Child<QLineEdit>(*wizard, "lineEditLocationSP");
    QLineEdit *spRead = Child<QLineEdit>(*wizard, "lineEditReadFromLocationSP");
    // The default modes need no location, so all four boxes start disabled.
    EXPECT_FALSE(pcLocation->isEnabled() || pcRead->isEnabled() || spLocation->isEnabled() ||
                 spRead->isEnabled());
    Child<QRadioButton>(*wizard, "radioButtonSetPCToLocation")->click();
    Child<QRadioButton>(*wizard, "radioButtonReadSPFromLocation")->click();
    EXPECT_TRUE(pcLocation->isEnabled());
    EXPECT_FALSE(pcRead->isEnabled());
    EXPECT_FALSE(spLocation->isEnabled());
    EXPECT_TRUE(spRead->isEnabled());
    // Moves both choices the other way round, so each of the four boxes is seen both enabled and
    // disabled.
    Child<QRadioButton>(*wizard, "radioButtonReadPCFromLocation")->click();
    Child<QRadioButton>(*wizard, "radioButtonSetSPToLocation")->click();
    EXPECT_FALSE(pcLocation->isEnabled());
    EXPECT_TRUE(pcRead->isEnabled());
    EXPECT_TRUE(spLocation->isEnabled());
    EXPECT_FALSE(spRead->isEnabled());
}

TEST_F(ProjectWizardTest, FieldsAreRememberedBetweenRuns)
{
    {
        auto wizard = MakeWizard();
        wizard->SetDevice("MPS2-AN385", true, -1);
        Child<QComboBox>(*wizard, "comboBoxTargetInterface")->setCurrentText("SWD");
        Child<QComboBox>(*wizard, "comboBoxTIFSpeed")->setCurrentText("12 MHz");
        Child<QComboBox>(*wizard, "comboBoxHostInterface")->setCurrentText("IP");
        Child<QLineEdit>(*wizard, "editBoxProgramFile")->setText("/tmp/p.elf");
        Child<QLineEdit>(*wizard, "editBoxTargetPeripherals")->setText("/tmp/x.svd");
        Child<QLineEdit>(*wizard, "editBoxHostOption")->setText("localhost:1234");
        // Cancelling is enough to store the fields; no Finish is involved.
        wizard->reject();
    }
    const CRegistry stored({"AppData", "ProjectWizard"});
    EXPECT_EQ(stored.GetValue("Device").toString(), "MPS2-AN385");
    // The speed is stored although a new wizard does not take it up, as the check further down
    // shows.
    EXPECT_EQ(stored.GetValue("TifSpeed").toString(), "12 MHz");
    EXPECT_EQ(stored.GetValue("TargetInterface").toString(), "SWD");
    EXPECT_EQ(stored.GetValue("HostInterface").toString(), "IP");
    auto wizard = MakeWizard();
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxTargetDevice")->text(), "MPS2-AN385");
    EXPECT_EQ(wizard->GetDeviceName(), "MPS2-AN385");
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTargetInterface")->currentText(), "SWD");
    // The speed always starts at 4 MHz; host option, start-up choices and files are not kept.
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxTIFSpeed")->currentText(), "4 MHz");
    EXPECT_EQ(Child<QComboBox>(*wizard, "comboBoxHostInterface")->currentText(), "IP");
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxProgramFile")->text(), "/tmp/p.elf");
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxTargetPeripherals")->text(), "/tmp/x.svd");
    EXPECT_EQ(Child<QLineEdit>(*wizard, "editBoxHostOption")->text(), "");
    // A stored text that names no entry leaves the list without a current entry.
    wizard.reset();
    // Differs from the entry "SWD" only in case, so it also shows that the stored text must match
    // exactly.
    CRegistry({"AppData", "ProjectWizard"}).SetValue("TargetInterface", "swd");
    auto again = MakeWizard();
    EXPECT_EQ(Child<QComboBox>(*again, "comboBoxTargetInterface")->currentIndex(), -1);
}

// The probe library lists the QEMU boards on USB: typing a listed serial number selects its row.
TEST_F(ProjectWizardTest, HostOptionSelectsTheProbeRow)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    // Without this the tables stay empty, as WithoutEnumerationTheTablesStayEmpty shows with the
    // value 0.
    CSysVarOverride enumerate(VAR_ALLOW_ENUMERATE_EMUS, 1);
    auto wizard = MakeWizard();
    wizard->SetDevice("MPS2-AN385", false, -1);
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    wizard->GetNextButton()->click();
    QTableWidget *usb = Child<QTableWidget>(*wizard, "tableWidgetUSB");
    ASSERT_GT(usb->rowCount(), 0);
    // The last row rather than the first, so that with several boards a table that merely starts
    // on row 0 would not pass.
    const int row = usb->rowCount() - 1;
    // Column 2 of the USB table holds the serial number.
    const QString serial = usb->item(row, 2)->text();
    QLineEdit *option = Child<QLineEdit>(*wizard, "editBoxHostOption");
    option->setText(serial);
    EXPECT_EQ(usb->currentRow(), row);
    // No listed serial number matches this text, so the selection made before must be dropped and
    // not kept.
    option->setText("12ab");
    EXPECT_TRUE(usb->selectedItems().isEmpty());
    // Choosing a row copies its serial number.
    usb->setCurrentCell(0, 0);
    EXPECT_EQ(option->text(), usb->item(0, 2)->text());
    // The IP interface swaps labels and frames.
    Child<QComboBox>(*wizard, "comboBoxHostInterface")->setCurrentText("IP");
    EXPECT_EQ(Child<QLabel>(*wizard, "labelHostOption")->text(), "IP Address");
    // Asks about visibility relative to the wizard, so the answer depends on the frames and the
    // page between them and not on the state of the window itself.
    EXPECT_FALSE(Child<QWidget>(*wizard, "frameUSB")->isVisibleTo(wizard.get()));
    EXPECT_TRUE(Child<QWidget>(*wizard, "frameIP")->isVisibleTo(wizard.get()));
    wizard->reject();
}

TEST_F(ProjectWizardTest, WithoutEnumerationTheTablesStayEmpty)
{
    CSysVarOverride enumerate(VAR_ALLOW_ENUMERATE_EMUS, 0);
    auto wizard = MakeWizard();
    wizard->show();
    ASSERT_TRUE(WaitForWindowExposed(wizard.get()));
    wizard->SetDevice("MPS2-AN385", false, -1);
    wizard->GetNextButton()->click();
    // Switching to IP and back gives the wizard further occasions to fill either table; both must
    // still be empty.
    Child<QComboBox>(*wizard, "comboBoxHostInterface")->setCurrentText("IP");
    Child<QComboBox>(*wizard, "comboBoxHostInterface")->setCurrentText("USB");
    EXPECT_EQ(Child<QTableWidget>(*wizard, "tableWidgetUSB")->rowCount(), 0);
    EXPECT_EQ(Child<QTableWidget>(*wizard, "tableWidgetIP")->rowCount(), 0);
    wizard->reject();
}

// A non-loopback host is confirmed before the project is made; declining keeps the wizard open.
TEST_F(ProjectWizardTest, RemoteHostIsConfirmed)
{
    auto wizard = MakeWizard();
    wizard->SetDevice("MPS2-AN385", false, -1);
    Child<QComboBox>(*wizard, "comboBoxHostInterface")->setCurrentText("IP");
    // An address from a range reserved for documentation, so it belongs to no real host. No
    // connection is needed, since the question comes before the project is made.
    Child<QLineEdit>(*wizard, "editBoxHostOption")->setText("192.0.2.7:3333");
    wizard->show();
    {
        // Without a prepared answer the question is declined, which ends this Finish but not the
        // wizard.
        CModalAnswers answers; // declines
        FinishAndWait(*wizard);
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_TRUE(m_Finished.isEmpty());
    }
    // The same wizard is used again, which shows that a declined Finish can be repeated with
    // another host. A loopback name needs no question.
    Child<QLineEdit>(*wizard, "editBoxHostOption")->setText("localhost:3333");
    {
        CModalAnswers answers;
        FinishAndWait(*wizard);
        EXPECT_EQ(answers.DialogsShown, 0);
        ASSERT_EQ(m_Finished.size(), 1);
        // Index 1 is the host line, right after the device.
        EXPECT_EQ(m_Finished[0].Lines.value(1), "Project.SetHostIF (\"IP\", \"localhost:3333\");");
    }
}

// The whole chain: the wizard's lines made into a project file, which the telvo executable loads
// and starts on QEMU mps2-an385; the first stop is main.
TEST_F(ProjectWizardTest, CreatedProjectStartsOnQemuUpToMain)
{
    // Both tools are checked first, as the test cannot give a result without the emulator and the
    // symbol listing.
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    // The canonical path has symbolic links resolved. The same text serves for the project, the
    // program and the folder entered in the settings.
    const QString folder = QFileInfo(home.Path()).canonicalFilePath() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/cm3_demo.elf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), program));

    auto wizard = MakeWizard();
    wizard->SetDevice("MPS2-AN385", false, CORTEX_M3_CORE_ID);
    Child<QComboBox>(*wizard, "comboBoxTargetInterface")->setCurrentText("SWD");
    Child<QLineEdit>(*wizard, "editBoxProgramFile")->setText(program);
    FinishAndWait(*wizard);
    ASSERT_EQ(m_Finished.size(), 1);

    const QString project = folder + QStringLiteral("/wizard.vorproj");
    QByteArray text =
        ProjScript_GenerateFile(&m_Finished[0].Params, m_Finished[0].Lines, "wizard.vorproj").toUtf8();
    // The added script function runs when the target halts: it logs the PC and then exits, so the
    // program ends by itself after the first stop.
    text += "\nvoid AfterTargetHalt (void) {\n  Util.LogHex (\"pc=\", Target.GetReg (\"PC\"));\n  File.Exit "
            "();\n}\n";
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Comparing the byte count catches a partly written project here, and not later as a puzzling
    // run.
    ASSERT_EQ(file.write(text), text.size());
    // Closing writes the buffered text out, which must happen before the other process opens the
    // file.
    file.close();
    // The settings object is a temporary, so its destructor writes the file at the end of this
    // statement, before the program starts and reads it.
    QSettings(home.SettingsPath(), QSettings::IniFormat).setValue("Trust/Folders", QStringList{folder});

    const telvo_test::ChildResult listing =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", program.toStdString()}, 20000);
    // Marks "not found". Zero would not do, because it is a possible address.
    uint64_t main = ~0ull;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(listing.out)) {
        if (symbol.Name == "main")
            main = symbol.Value;
    }
    ASSERT_NE(main, ~0ull) << "readelf lists no main";

    const QString logPath = folder + QStringLiteral("/log");
    // Filled while the program runs, because once it has ended its children can no longer be found
    // through it.
    std::vector<pid_t> qemuSeen;
    const CProgramHome::RESULT run = home.Run(
        QStringLiteral(TELVO_RUN_SCRIPT),
        {QStringLiteral("-project"), project, QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath},
        {{QStringLiteral("TELVO_RUN_BINARY"), QStringLiteral(TELVO_EXECUTABLE)},
         {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
         {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}},
        [&qemuSeen](pid_t telvo) {
            for (pid_t qemu : QemuChildrenOf(std::to_string(telvo)))
                qemuSeen.push_back(qemu);
        },
        std::chrono::seconds(90));
    QFile logFile(logPath);
    // A log that cannot be opened becomes an empty text, so the assertions below still fail with
    // their own messages.
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    // Only after a timeout: emulators seen during the run are killed so that they do not outlive
    // the test. This must come before the assertion, which leaves the test.
    if (!run.Finished) {
        for (pid_t qemu : qemuSeen)
            ::kill(qemu, SIGKILL);
    }
    ASSERT_TRUE(run.Finished) << log.toStdString();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    static const QRegularExpression pc(QStringLiteral("Script: pc=0x([0-9a-fA-F]+)"));
    // Finds the first such line of the log, and so the first stop.
    const QRegularExpressionMatch stop = pc.match(log);
    ASSERT_TRUE(stop.hasMatch()) << log.toStdString();
    // The captured digits come without their 0x prefix, so the base 16 has to be given.
    EXPECT_EQ(stop.captured(1).toULongLong(nullptr, 16), main);
}

} // namespace
