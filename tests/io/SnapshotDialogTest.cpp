// The snapshot dialog offscreen. Save mode: the section boxes and their save flags, Select All's
// three states, the regions and registers from and to the user file (names with "," and "=" kept
// whole), and what OK hands to the snapshot file layer. Load mode: the preview of a snapshot the
// engine wrote (xz's decompression of the file is the oracle), of files that are no snapshot, and
// OK kept disabled for them. The register indexes come from Python's reading of the description
// file, today's date from Python.

#include "SnapshotDialogSupport.h"

#include "commands/dialogs/WarningsDialog.h"
#include "common/ChildProcess.h"
#include "common/LogLines.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/MessageBox.h"
#include "io/snapshot/SnapshotHost.h"
#include "io/snapshot/dialog/SnapshotDialog.h"
#include "views/data/RegisterSelectionDialog.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"
#include "views/memory/MemMapConfigDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace SnapshotDialogTest;

namespace {

// Drives the snapshot dialog without a visible desktop, from its check boxes up to the hooks the
// snapshot engine's host calls. Tests of the dialog alone use the fixture's own m_Dialog, while
// those that go through the hooks use the shared instance, which must be set up separately.
// User-file lines enter through ConfigureUser and come back from GetUserConfigStr. Modal dialogs
// block their caller, so the answer is prepared first, in CModalAnswers or a queued timer. The
// register selection is static and outlives the dialogs, so tests that touch it clear it at their
// end.
const QString NOT_A_SNAPSHOT = QStringLiteral("not a valid snapshot file");

// Makes a list printable in a failure message; the bar keeps entries apart that contain spaces or
// commas.
std::string Joined(const QStringList &texts)
{
    return texts.join(QLatin1Char('|')).toStdString();
}

// The settings and the folder are declared before the dialog, so they are built first and
// destroyed last. The dialog keeps its save flags in the settings, which is why it must not be
// created before them.
class SnapshotDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, so no dialog is built on settings that are
        // not ready.
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_TRUE(m_Dir.isValid());
        m_Dialog = std::make_unique<CSnapshotDialog>();
    }
    // The shared instance goes too, or the next test would find this one's path, boxes and regions
    // in it. Both dialogs are destroyed while the temporary settings still exist.
    void TearDown() override
    {
        m_Dialog.reset();
        CSnapshotDialog::DestroyInstance();
    }

    QString PathIn(const QString &name) const { return m_Dir.filePath(name); }
    // Opening with WriteOnly truncates a file that exists. The data is flushed when the QFile
    // closes at the end of the function, so the caller can read it at once. EXPECT is used because
    // gtest's ASSERT needs a function returning void.
    QString WriteFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(PathIn(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The dialog's user-file lines from a file holding `lines`.
    void ConfigureFrom(CSnapshotDialog *dialog, const QStringList &lines) const
    {
        // The lines are joined without a heading, so an index into `lines` is also the line number
        // in the dialog's messages, which count from 0.
        CUserFile userFile(
            WriteFile(QStringLiteral("demo.vorproj.user"), lines.join(QLatin1Char('\n')).toUtf8()));
        dialog->ConfigureUser(userFile);
    }
    // States in box order, which lets a test compare the whole row of boxes with one list.
    QList<bool> BoxStates() const
    {
        QList<bool> states;
        for (int box = 0; box < CSnapshotDialog::SECTION_BOX_COUNT; ++box)
            states.append(m_Dialog->GetSectionBox(box)->isChecked());
        return states;
    }

    CTempSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CSnapshotDialog> m_Dialog;
};

TEST_F(SnapshotDialogTest, SectionBoxesGiveTheSaveFlags)
{
    EXPECT_FALSE(m_Dialog->GetSaveFrame()->isHidden());
    EXPECT_TRUE(m_Dialog->GetInfoGroup()->isHidden());
    EXPECT_EQ(m_Dialog->GetFileGroup()->title(), QStringLiteral("Output File"));
    EXPECT_EQ(m_Dialog->windowTitle(), QStringLiteral("Save Debug Snapshot"));
    // The flags name what is left out, so 0 saves every section and goes with a checked Select
    // All.
    EXPECT_EQ(m_Dialog->GetSaveFlags(), 0u);
    EXPECT_EQ(m_Dialog->GetSelectAllBox()->checkState(), Qt::Checked);

    const struct
    {
        U32 Flags;
        Qt::CheckState SelectAll;
    } cases[] = {
        {DISABLE_SAVE_ALL_SECTIONS, Qt::Unchecked},
        {DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_CONSOLE, Qt::PartiallyChecked},
        {DISABLE_SAVE_TRACE, Qt::PartiallyChecked},
        {0, Qt::Checked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Flags);
        m_Dialog->SetSaveFlags(c.Flags);
        EXPECT_EQ(m_Dialog->GetSaveFlags(), c.Flags);
        // Box n stands for bit n, inverted: box 2 is tested with mask 4 and is checked when that
        // bit is clear.
        for (int box = 0; box < CSnapshotDialog::SECTION_BOX_COUNT; ++box)
            EXPECT_EQ(m_Dialog->GetSectionBox(box)->isChecked(), !(c.Flags & (1u << box))) << box;
        EXPECT_EQ(m_Dialog->GetSelectAllBox()->checkState(), c.SelectAll);
    }

    // The choice outlives the dialog; bits that are no section are dropped when read back.
    m_Dialog->SetSaveFlags(DISABLE_SAVE_TERMINAL | DISABLE_SAVE_TARGET_REGS);
    // Destroyed before the next dialog is built, so the flags read below can come from the stored
    // settings alone.
    m_Dialog.reset();
    EXPECT_EQ(CSnapshotDialog().GetSaveFlags(), U32(DISABLE_SAVE_TERMINAL | DISABLE_SAVE_TARGET_REGS));
    // 0x180 sets bits 7 and 8, beyond the section bits. Written straight to the settings, they
    // bypass SetSaveFlags and show that reading drops them and keeps the flag added to them.
    CRegistry({QStringLiteral("AppData"), QStringLiteral("SnapshotDialog")})
        .SetValue(QStringLiteral("Flags"), 0x180u | DISABLE_SAVE_HSS);
    EXPECT_EQ(CSnapshotDialog().GetSaveFlags(), U32(DISABLE_SAVE_HSS));
}

TEST_F(SnapshotDialogTest, SelectAllIsTriState)
{
    QCheckBox *selectAll = m_Dialog->GetSelectAllBox();
    const QList<bool> all(CSnapshotDialog::SECTION_BOX_COUNT, true);
    const QList<bool> none(CSnapshotDialog::SECTION_BOX_COUNT, false);

    // One box unchecked while all were: partly checked; a click then unchecks every box.
    m_Dialog->GetSectionBox(CSnapshotDialog::BOX_TRACE)->click();
    EXPECT_EQ(selectAll->checkState(), Qt::PartiallyChecked);
    // A plain tri-state Qt box would go from partly checked to checked here. The dialog has its
    // own rule: partly checked leads to unchecked.
    selectAll->click();
    EXPECT_EQ(BoxStates(), none);
    EXPECT_EQ(selectAll->checkState(), Qt::Unchecked);

    // From unchecked every enabled box is checked; a disabled one stays unchecked.
    m_Dialog->GetSectionBox(CSnapshotDialog::BOX_CONSOLE)->setEnabled(false);
    selectAll->click();
    QList<bool> allButConsole = all;
    allButConsole[CSnapshotDialog::BOX_CONSOLE] = false;
    EXPECT_EQ(BoxStates(), allButConsole);
    // The disabled box still counts, so with it unchecked the state cannot reach checked. Its
    // section also stays out of the save, as the flags follow the check mark and not whether the
    // box is enabled.
    EXPECT_EQ(selectAll->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(m_Dialog->GetSaveFlags(), U32(DISABLE_SAVE_CONSOLE));
    // The state was partly checked, so this click clears the boxes instead of trying once more to
    // check them.
    selectAll->click();
    EXPECT_EQ(BoxStates(), none);

    // Every box checked by hand: checked; a click from checked unchecks them all.
    m_Dialog->GetSectionBox(CSnapshotDialog::BOX_CONSOLE)->setEnabled(true);
    // Before each of these clicks at least one box is still unchecked, so Select All must not
    // claim checked too early. The last click completes the set.
    for (int box = 0; box < CSnapshotDialog::SECTION_BOX_COUNT; ++box) {
        EXPECT_NE(selectAll->checkState(), Qt::Checked);
        m_Dialog->GetSectionBox(box)->click();
    }
    EXPECT_EQ(selectAll->checkState(), Qt::Checked);
    selectAll->click();
    EXPECT_EQ(BoxStates(), none);
    EXPECT_EQ(m_Dialog->GetSaveFlags(), U32(DISABLE_SAVE_ALL_SECTIONS));
}

TEST_F(SnapshotDialogTest, RegionsFromTheUserFileAndBackWithNamesKeptWhole)
{
    CMemMapConfigDialog *regions = m_Dialog->GetMemoryRegionDialog();
    EXPECT_EQ(regions->windowTitle(), QStringLiteral("Select Snapshot Memory Regions"));
    // Must be gone after the user file is read: configuring replaces the regions and does not add
    // to them.
    regions->AddRegion(QStringLiteral("stale"), 0x1000, 0x10);
    // Four cases by index: a line of another window, a good region, a size that is no number, and
    // a name containing the separators themselves. Addresses and sizes are hexadecimal without a
    // prefix, so Size=1000 means 0x1000 bytes.
    const QStringList lines = {
        QStringLiteral("OpenWindow=\"Registers 1\", Floating=0"),
        QStringLiteral("SnapshotMemoryRegion=\"R0\", Address=20000000, Size=1000"),
        QStringLiteral("SnapshotMemoryRegion=\"R1\", Address=20001000, Size=xyz"),
        QStringLiteral("SnapshotMemoryRegion=\"Stack, top=1\", Address=20007C00, Size=400"),
    };
    const CLogLines log;
    ConfigureFrom(m_Dialog.get(), lines);
    // The bad size costs its own line alone; the region after it is still read, and its name is
    // not cut at the comma or the equals sign.
    EXPECT_EQ(regions->GetRegionNames(), (QStringList{QStringLiteral("R0"), QStringLiteral("Stack, top=1")}));
    const QList<SNAPSHOT_MEMORY_REGION> got = m_Dialog->GetRegions();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).Start, 0x20000000u);
    EXPECT_EQ(got.at(0).Size, 0x1000u);
    EXPECT_EQ(got.at(1).Start, 0x20007C00u);
    EXPECT_EQ(got.at(1).Size, 0x400u);
    // The bad line has index 2 in the list, and the message counts the same way.
    EXPECT_EQ(log.Matching(QStringLiteral("Invalid argument xyz at user file line 2")).size(), 1)
        << Joined(log.Lines());
    // Not saved to the project: the file's lines go back as they were, the bad one too.
    EXPECT_EQ(m_Dialog->GetUserConfigStr(), lines.mid(1).join(QLatin1Char('\n')));

    // Save to Project: the current regions become the lines; a name with "," and "=" survives.
    CModalAnswers answers;
    // Runs inside the modal loop that the button handler starts below, so it has to be in place
    // before that call. Removing region 0 drops R0 and leaves the Stack region first; the new one
    // follows it.
    answers.OnDialog = [](QDialog *dialog) {
        auto *regionDialog = qobject_cast<CMemMapConfigDialog *>(dialog);
        ASSERT_TRUE(regionDialog);
        regionDialog->RemoveRegion(0);
        regionDialog->AddRegion(QStringLiteral("RAM=fast, low"), 0x20000000, 0x8000);
        regionDialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    };
    m_Dialog->OnButtonSelectRegionsClicked();
    EXPECT_EQ(answers.DialogsShown, 1);
    // Two lines, not three: the text is now built from the regions, so the xyz line has
    // disappeared.
    const QStringList saved = m_Dialog->GetUserConfigStr().split(QLatin1Char('\n'));
    ASSERT_EQ(saved.size(), 2);
    for (const QString &line : saved)
        EXPECT_TRUE(line.startsWith(QStringLiteral("SnapshotMemoryRegion="))) << line.toStdString();

    // A second dialog reads the saved lines, so nothing remembered by the first can make the round
    // trip succeed.
    CSnapshotDialog reread;
    ConfigureFrom(&reread, saved);
    EXPECT_EQ(reread.GetMemoryRegionDialog()->GetRegionNames(),
              (QStringList{QStringLiteral("Stack, top=1"), QStringLiteral("RAM=fast, low")}));
    const QList<SNAPSHOT_MEMORY_REGION> again = reread.GetRegions();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.at(1).Start, 0x20000000u);
    EXPECT_EQ(again.at(1).Size, 0x8000u);
}

TEST_F(SnapshotDialogTest, ProjectLinesWaitForTheDialogAndGoBackUnchanged)
{
    // The project's lines have to arrive while no shared dialog exists, so any existing one is
    // removed first.
    m_Dialog.reset();
    CSnapshotDialog::DestroyInstance();
    const QStringList lines = {
        QStringLiteral("OpenWindow=\"Memory 1\""),
        QStringLiteral("SnapshotMemoryRegion=\"RAM0 (auto)\", Address=20000000, Size=10000"),
        QStringLiteral("SnapshotRegister=\"CPU.Core Registers.R0\""),
    };
    // A project opened before the dialog was used: its lines are written back as they were.
    SnapshotDialog_ApplyProjectUserLines(lines);
    // The OpenWindow line belongs to something else and is not returned; the region and register
    // lines are.
    EXPECT_EQ(SnapshotDialog_GetProjectUserLines(), lines.mid(1));
    // The dialog created later starts from them.
    const QList<SNAPSHOT_MEMORY_REGION> regions = CSnapshotDialog::GetInstance()->GetRegions();
    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(regions.at(0).Start, 0x20000000u);
    EXPECT_EQ(regions.at(0).Size, 0x10000u);
    // Creating the dialog and reading its regions must not rewrite the text, the register line
    // included, although this test opens no register window.
    EXPECT_EQ(SnapshotDialog_GetProjectUserLines(), lines.mid(1));
    // The next project without a user file: the default regions (none here) and no lines.
    SnapshotDialog_ApplyProjectUserLines({});
    EXPECT_TRUE(CSnapshotDialog::GetInstance()->GetRegions().isEmpty());
    EXPECT_TRUE(SnapshotDialog_GetProjectUserLines().isEmpty());
    // Static state that destroying the dialog does not clear.
    CRegisterSelectionDialog::SetSelection({});
}

// The CPU indexes of named registers in a CPU register description file, in the order named.
QList<U32> OracleRegisterIndexes(const QString &xmlPath, const QStringList &names)
{
    // An independent reading of the description file. int(text, 0) takes decimal and 0x forms
    // alike. A name that is not in the file raises an error in Python, so the exit code check
    // reports it instead of a short list passing unnoticed.
    const std::string python = telvo_test::findProgram("python3");
    EXPECT_FALSE(python.empty()) << "python3 is missing (scripts/setup installs it)";
    const char *script = "import sys, xml.etree.ElementTree as E\n"
                         "index = {r.findtext('name'): r.findtext('index') for r in "
                         "E.parse(sys.argv[1]).getroot().iter('register')}\n"
                         "print(' '.join(str(int(index[n], 0)) for n in sys.argv[2:]))\n";
    std::vector<std::string> argv = {python, "-c", script, xmlPath.toStdString()};
    for (const QString &name : names)
        argv.push_back(name.toStdString());
    const telvo_test::ChildResult result = telvo_test::runChild(argv, ORACLE_LIMIT_MS);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    QList<U32> indexes;
    // Empty output gives an empty list instead of a single 0, and trimming removes the newline
    // that print leaves on the last word.
    for (const QString &word : QString::fromStdString(result.out).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        indexes.append(word.trimmed().toUInt());
    return indexes;
}

TEST_F(SnapshotDialogTest, RegistersFromTheUserFileAndSavedToTheProject)
{
    // Register names are resolved through the model of an open register window, so the test builds
    // one. The main window owns the dock and the dock owns the register window; they go away
    // together when this local does.
    QMainWindow main;
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Registers 1"));
    main.addDockWidget(Qt::TopDockWidgetArea, dock);
    auto *window = new CRegisterWindow(dock);
    dock->setWidget(window);
    const QString xml = QStringLiteral(TELVO_TEST_DATA_DIR "/../../platform/core/cpu_xml/Cortex-M3.xml");
    window->GetRegistersModel()->SetRegisterWidth(32);
    window->GetRegistersModel()->LoadDescriptionFiles({xml});
    window->OnContentChanged();
    EXPECT_EQ(m_Dialog->GetRegisterDialog()->windowTitle(), QStringLiteral("Select Snapshot Registers"));

    // Asks the model for a register's path instead of spelling it out, so the test does not depend
    // on how groups are named in the tree. The two assertions below stop the test if a name has no
    // path.
    const auto pathOf = [window](const QString &name) {
        CRegistersDataModel *model = window->GetRegistersModel();
        return model
            ->data(model->FindIndexByName(name, Qt::CaseSensitive), CRegistersDataModel::ROLE_NODE_PATH)
            .toString();
    };
    const QString r0 = pathOf(QStringLiteral("R0"));
    const QString psp = pathOf(QStringLiteral("PSP"));
    ASSERT_FALSE(r0.isEmpty());
    ASSERT_FALSE(psp.isEmpty());
    // A malformed line without a value at index 1, and R0 a second time at index 3, to check that
    // neither one reaches the result.
    const QStringList lines = {
        CSnapshotDialog::FormatRegisterLine(r0),
        QStringLiteral("SnapshotRegister"),
        CSnapshotDialog::FormatRegisterLine(psp),
        CSnapshotDialog::FormatRegisterLine(r0),
    };
    EXPECT_EQ(lines.at(0), QStringLiteral("SnapshotRegister=\"%1\"").arg(r0));
    const CLogLines log;
    ConfigureFrom(m_Dialog.get(), lines);
    EXPECT_EQ(log.Matching(QStringLiteral("Invalid format at user file line 1")).size(), 1)
        << Joined(log.Lines());
    QList<U32> cpu = m_Dialog->GetSelectedRegisters();
    // The order of the selection is not promised. The oracle answers in the order asked, R0 then
    // PSP, which agrees with the sorted list because R0 has the lower index.
    std::sort(cpu.begin(), cpu.end());
    EXPECT_EQ(cpu, OracleRegisterIndexes(xml, {QStringLiteral("R0"), QStringLiteral("PSP")}));
    // Both are CPU registers, so the separate list of memory-mapped ones stays empty.
    EXPECT_TRUE(m_Dialog->GetSelectedMemMappedRegisters().isEmpty());
    // Each register once, and the malformed line not written back.
    EXPECT_EQ(m_Dialog->GetUserConfigStr(), QStringList({lines.at(0), lines.at(2)}).join(QLatin1Char('\n')));

    // The register dialog closed with Save to Project: its selection becomes the lines.
    QTimer::singleShot(0, m_Dialog->GetRegisterDialog(), [this] {
        // Queued before the dialog opens, because the call below does not return until it closes.
        // The zero timer fires in the dialog's own event loop and presses Save there.
        auto *box = m_Dialog->GetRegisterDialog()->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(box);
        box->button(QDialogButtonBox::Save)->click();
    });
    m_Dialog->OnButtonSelectRegsClicked();
    EXPECT_EQ(m_Dialog->GetRegisterDialog()->GetResultButton(),
              CRegisterSelectionDialog::RESULT_SAVE_TO_PROJECT);
    QStringList written = m_Dialog->GetUserConfigStr().split(QLatin1Char('\n'));
    // Both sides are sorted, since the order in which the selection is written does not matter.
    written.sort();
    QStringList expected = {lines.at(0), lines.at(2)};
    expected.sort();
    EXPECT_EQ(written, expected);

    // A new project starts from the default selection and forgets the lines.
    m_Dialog->ResetSelection();
    EXPECT_TRUE(m_Dialog->GetUserConfigStr().isEmpty());
    // R7 was not in the selection read from the file, so finding it shows that the defaults are
    // back and not just that the old choice was kept.
    EXPECT_TRUE(m_Dialog->GetSelectedRegisters().contains(
        OracleRegisterIndexes(xml, {QStringLiteral("R7")}).value(0)));
    CRegisterSelectionDialog::SetSelection({});
}

TEST_F(SnapshotDialogTest, OkHandsPathFlagsAndSelectionToTheFileLayer)
{
    // The hooks must be registered before the host can hand them out. They open the shared
    // instance, so the region is added there and not to m_Dialog.
    SnapshotDialog_RegisterHooks();
    CSnapshotDialog *dialog = CSnapshotDialog::GetInstance();
    // Leaves exactly one known region, whatever the defaults were, so the selection checked
    // further down has size 1.
    dialog->GetMemoryRegionDialog()->RemoveAllRegions();
    dialog->GetMemoryRegionDialog()->AddRegion(QStringLiteral("RAM"), 0x20000000, 0x4000);
    const QString path = PathIn(QStringLiteral("session.vorsnap"));
    const CLogLines log;

    // Cancel: nothing handed over, nothing logged.
    {
        // No OnDialog is given, so the dialog shown ends as cancelled. The path stays empty and
        // the log stays silent.
        CModalAnswers answers;
        QString chosen;
        U32 flags = 0;
        EXPECT_FALSE(SnapshotHost_GetDialogHooks().Run(SNAPSHOT_DIALOG_SAVE, &chosen, &flags));
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Save Debug Snapshot")});
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_TRUE(log.Lines().isEmpty()) << Joined(log.Lines());
    }
    // OK on a new file: the path and the flags of the cleared boxes.
    {
        CModalAnswers answers;
        // The path is set before OK because the button needs one. The boxes start checked, so one
        // click each turns two sections off and sets their two flags.
        answers.OnDialog = [&path](QDialog *shown) {
            auto *snapshot = qobject_cast<CSnapshotDialog *>(shown);
            ASSERT_TRUE(snapshot);
            snapshot->GetFileEdit()->setText(path);
            snapshot->GetSectionBox(CSnapshotDialog::BOX_TRACE)->click();
            snapshot->GetSectionBox(CSnapshotDialog::BOX_CONSOLE)->click();
            snapshot->GetOkButton()->click();
        };
        QString chosen;
        U32 flags = 0;
        EXPECT_TRUE(SnapshotHost_GetDialogHooks().Run(SNAPSHOT_DIALOG_SAVE, &chosen, &flags));
        EXPECT_EQ(chosen, path);
        EXPECT_EQ(flags, U32(DISABLE_SAVE_TRACE | DISABLE_SAVE_CONSOLE));
        // One dialog in total: the file does not exist yet, so no question about replacing it
        // appears.
        EXPECT_EQ(answers.DialogsShown, 1);
    }
    // Read after the dialog has closed: the regions stay available to the file layer through the
    // hook.
    const SNAPSHOT_SELECTION selection = SnapshotHost_GetDialogHooks().GetSelection();
    ASSERT_EQ(selection.Regions.size(), 1);
    EXPECT_EQ(selection.Regions.at(0).Start, 0x20000000u);
    EXPECT_EQ(selection.Regions.at(0).Size, 0x4000u);

    // An existing file: asked at each OK; No keeps the dialog open, Yes accepts.
    WriteFile(QStringLiteral("session.vorsnap"), "old");
    {
        CModalAnswers answers;
        QStringList questions;
        QList<QDialogButtonBox::StandardButton> replies = {QDialogButtonBox::No, QDialogButtonBox::Yes};
        bool stayedOpen = false;
        // Called again from within itself: pressing OK opens the question, which comes back here
        // as a message box while the first call is still waiting. The first OK gets No and the
        // second gets Yes. The path is not set here, as the shared dialog kept it from the run
        // before.
        answers.OnDialog = [&](QDialog *shown) {
            if (auto *box = qobject_cast<CMessageBox *>(shown)) {
                questions.append(box->GetMessage());
                box->GetButton(replies.takeFirst())->click();
                return;
            }
            auto *snapshot = qobject_cast<CSnapshotDialog *>(shown);
            ASSERT_TRUE(snapshot);
            snapshot->GetOkButton()->click();
            // Taken between the two clicks, because after the second one the dialog is closed and
            // could no longer show that No left it open.
            stayedOpen = snapshot->isVisible();
            snapshot->GetOkButton()->click();
        };
        QString chosen;
        // A null flags pointer is accepted when the caller has no use for them.
        EXPECT_TRUE(SnapshotHost_GetDialogHooks().Run(SNAPSHOT_DIALOG_SAVE, &chosen, nullptr));
        EXPECT_TRUE(stayedOpen);
        const QString question =
            QStringLiteral("session.vorsnap already exists.\nDo you want to replace it?");
        // The same text twice: a No is not remembered, and the next OK asks again.
        EXPECT_EQ(questions, QStringList({question, question}));
        EXPECT_EQ(chosen, path);
    }
}

TEST_F(SnapshotDialogTest, LoadModePreviewsSnapshotsAndRefusesOtherFiles)
{
    const QString snapshot = PathIn(QStringLiteral("good.vorsnap"));
    // An assertion inside the helper would leave just the helper, so the wrapper ends this test as
    // well when the file could not be written.
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotFixture(snapshot));
    const SNAPSHOT_INFO_ORACLE oracle = ReadInfoWithXz(snapshot);
    // Nine lines of info text and the "File size:" entry the helper adds.
    ASSERT_EQ(oracle.Names.size(), 10) << Joined(oracle.Names);

    m_Dialog->SetMode(SNAPSHOT_DIALOG_LOAD);
    EXPECT_TRUE(m_Dialog->GetSaveFrame()->isHidden());
    EXPECT_FALSE(m_Dialog->GetInfoGroup()->isHidden());
    EXPECT_EQ(m_Dialog->GetFileGroup()->title(), QStringLiteral("File"));
    EXPECT_EQ(m_Dialog->windowTitle(), QStringLiteral("Load Debug Snapshot"));
    // Setting the path is enough to read the preview; no dialog has to be running. The mode comes
    // first because save mode shows none.
    m_Dialog->SetFilePath(snapshot);
    ASSERT_TRUE(m_Dialog->IsPreviewValid()) << Snapshot_GetErrorText();
    // Names and values stand in two labels with one line per entry, so equal line counts keep the
    // rows side by side.
    EXPECT_EQ(m_Dialog->GetPropertyLabel()->text(), oracle.Names.join(QLatin1Char('\n')));
    EXPECT_EQ(m_Dialog->GetValueLabel()->text(), oracle.Values.join(QLatin1Char('\n')));
    EXPECT_TRUE(oracle.Values.contains(QStringLiteral("Cortex-M3")));
    EXPECT_TRUE(m_Dialog->GetOkButton()->isEnabled());

    QDir().mkpath(PathIn(QStringLiteral("folder.vorsnap")));
    // Four different ways to fail: content in another format, no content, no file, and a directory
    // in place of a file.
    const QString others[] = {
        WriteFile(QStringLiteral("text.vorsnap"), "not compressed at all\n"),
        WriteFile(QStringLiteral("empty.vorsnap"), QByteArray()),
        PathIn(QStringLiteral("missing.vorsnap")),
        PathIn(QStringLiteral("folder.vorsnap")),
    };
    for (const QString &path : others) {
        SCOPED_TRACE(path.toStdString());
        m_Dialog->SetFilePath(path);
        EXPECT_FALSE(m_Dialog->IsPreviewValid());
        EXPECT_EQ(m_Dialog->GetPropertyLabel()->text(), NOT_A_SNAPSHOT);
        // The first of these paths follows a good snapshot, so the old values must be cleared and
        // not left beside the error text.
        EXPECT_TRUE(m_Dialog->GetValueLabel()->text().isEmpty());
        EXPECT_FALSE(m_Dialog->GetOkButton()->isEnabled());
    }

    // Run in load mode: OK cannot accept a file that is no snapshot; on a snapshot it does.
    CModalAnswers answers;
    // A click on a disabled button does nothing in Qt, so a dialog still visible after OK means it
    // refused, and Cancel then lets Run return. The search is limited to direct children because
    // the region and register dialogs have button boxes of their own.
    answers.OnDialog = [](QDialog *shown) {
        auto *dialog = qobject_cast<CSnapshotDialog *>(shown);
        ASSERT_TRUE(dialog);
        dialog->GetOkButton()->click();
        if (dialog->isVisible())
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"), Qt::FindDirectChildrenOnly)
                ->button(QDialogButtonBox::Cancel)
                ->click();
    };
    QString chosen;
    // The path is still the folder, the last one tried in the loop, so OK is disabled and Run ends
    // by Cancel.
    EXPECT_FALSE(m_Dialog->Run(SNAPSHOT_DIALOG_LOAD, &chosen, nullptr));
    m_Dialog->SetFilePath(snapshot);
    EXPECT_TRUE(m_Dialog->Run(SNAPSHOT_DIALOG_LOAD, &chosen, nullptr));
    EXPECT_EQ(chosen, snapshot);

    // Save mode does not preview: any valid path may be written.
    m_Dialog->SetMode(SNAPSHOT_DIALOG_SAVE);
    // The text file that load mode refused is acceptable as a place to write.
    m_Dialog->SetFilePath(others[0]);
    EXPECT_TRUE(m_Dialog->GetOkButton()->isEnabled());
    // Without a path there is nothing to write.
    m_Dialog->SetFilePath(QString());
    EXPECT_FALSE(m_Dialog->GetOkButton()->isEnabled());
}

TEST_F(SnapshotDialogTest, DefaultFileNameWithoutProjectIsTheDate)
{
    // The expected name is an underscore, then two digits each for year, month and day, with
    // nothing before the underscore as no project is open.
    const std::string python = telvo_test::findProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 is missing (scripts/setup installs it)";
    const telvo_test::ChildResult today = telvo_test::runChild(
        {python, "-c", "import datetime; print(datetime.date.today().strftime('%y%m%d'))"}, ORACLE_LIMIT_MS);
    ASSERT_EQ(today.exitCode, 0) << today.err;
    const QString name = QStringLiteral("_%1.vorsnap").arg(QString::fromStdString(today.out).trimmed());
    const QString path = CSnapshotDialog::GetDefaultFilePath();
    // The path may be a bare name or lie in a folder. Requiring the slash before the underscore
    // catches a name that has something in front of it.
    EXPECT_TRUE(path == name || path.endsWith(QLatin1Char('/') + name)) << path.toStdString();
    EXPECT_EQ(m_Dialog->GetFilePath(), path);
}

TEST_F(SnapshotDialogTest, NoSecondOperationWhileOneRuns)
{
    SnapshotDialog_RegisterHooks();
    // Static so that the callback's lambda can reach it without a capture. It starts as true: if
    // the callback were not called at all, the check for false below would fail. The assignment
    // after it renews the value when the test is repeated in one process.
    static bool s_Opened = true;
    s_Opened = true;
    SNAPSHOT_CALLBACKS callbacks{};
    // Runs in the middle of Snapshot_Save, the moment when an operation is under way, and asks for
    // the load dialog through the same hook a user action would use.
    callbacks.pfOnSaveBegin = [](U32) {
        QString path;
        s_Opened = SnapshotHost_GetDialogHooks().Run(SNAPSHOT_DIALOG_LOAD, &path, nullptr);
    };
    Snapshot_SetCallbacks(&callbacks);
    CModalAnswers answers;
    const CLogLines log;
    // The refused request must not disturb the save it interrupted, which still ends with success.
    EXPECT_EQ(
        Snapshot_Save(PathIn(QStringLiteral("busy.vorsnap")).toUtf8().constData(), DISABLE_SAVE_ALL_SECTIONS),
        SNAPSHOT_OK)
        << Snapshot_GetErrorText();
    Snapshot_SetCallbacks(nullptr);
    EXPECT_FALSE(s_Opened);
    // Refused before a window opens; the log line is what tells the user.
    EXPECT_EQ(answers.DialogsShown, 0);
    EXPECT_EQ(log.Matching(QStringLiteral("Another snapshot operation is in progress")).size(), 1);
}

TEST_F(SnapshotDialogTest, LoadDiagnosticsAreShownOnce)
{
    const QString flash = QStringLiteral("FLASH memory data @ 0, 10 bytes,  does not match program file");
    // The warning text quotes this path, although no such file exists: the diagnostics are handed
    // in directly and nothing is loaded.
    m_Dialog->SetFilePath(PathIn(QStringLiteral("board.vorsnap")));
    CModalAnswers answers;
    QStringList texts;
    int warnings = 0;
    // The labels are collected before the type check, so a wrong dialog still leaves its texts for
    // the failure message. Close ends the modal loop that ShowLoadDiagnostics waits in.
    answers.OnDialog = [&](QDialog *shown) {
        for (const QLabel *label : shown->findChildren<QLabel *>())
            texts.append(label->text());
        auto *warningsDialog = qobject_cast<CWarningsDialog *>(shown);
        ASSERT_TRUE(warningsDialog);
        warnings = warningsDialog->GetWarningsList()->count();
        warningsDialog->GetButtonBox()->button(QDialogButtonBox::Close)->click();
    };
    // An empty list opens nothing, so a clean load is not interrupted.
    m_Dialog->ShowLoadDiagnostics({});
    EXPECT_EQ(answers.DialogsShown, 0);
    m_Dialog->ShowLoadDiagnostics({flash, QStringLiteral("failed to load debug snapshot")});
    EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Snapshot Load Diagnostics")});
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("Warnings occurred during loading of debug snapshot: \n") +
                               PathIn(QStringLiteral("board.vorsnap"))))
        << Joined(texts);
    // The two messages from the call before were not kept, so an empty list again shows nothing
    // and the count stays at 1.
    m_Dialog->ShowLoadDiagnostics({});
    EXPECT_EQ(answers.DialogsShown, 1);
}

// The diagnostics of a failed load name the file that was loaded, not the one the dialog shows:
// a command may load a file of its own.
TEST_F(SnapshotDialogTest, LoadDiagnosticsNameTheFileThatFailed)
{
    SnapshotDialog_RegisterHooks();
    // Gives the dialog a different file, so a message built from its path instead of the loaded
    // one would be caught.
    CSnapshotDialog::GetInstance()->SetFilePath(PathIn(QStringLiteral("board.vorsnap")));
    // A sound header and info text, then a target data item of size 0; written by Python's lzma.
    const QString other = PathIn(QStringLiteral("other.vorsnap"));
    // "<" packs the fields without padding. The length 4 matches b'info', and 28 counts the bytes
    // after it in the item: one 4-byte field and three of 8. The last Q packed with that item is
    // the zero size that makes the load fail. FORMAT_ALONE is the older .lzma container, the one
    // the xz oracle also reads.
    const char *script =
        "import lzma, struct, sys\n"
        "raw = struct.pack('<QI', 0xC6F2A1254ABCDBCD, 4) + b'info' + "
        "struct.pack('<QQIQQQ', 0xCFABCD125462ABCD, 28, 1, 1, 0x20000000, 0) + struct.pack('<Q', 0)\n"
        "filters = [{'id': lzma.FILTER_LZMA1, 'preset': 0, 'dict_size': 1 << 20}]\n"
        "open(sys.argv[1], 'wb').write(lzma.compress(raw, format=lzma.FORMAT_ALONE, filters=filters))\n";
    ASSERT_EQ(telvo_test::runChild({"python3", "-c", script, other.toStdString()}, ORACLE_LIMIT_MS).exitCode,
              0);
    // Loaded by its name, and through an open descriptor's name under the name the user gave
    // (a restricted project's file is read from the descriptor the file gateway opened).
    const int fd = ::open(QFile::encodeName(other).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The name works while the descriptor is open, so it is closed after the loop. "self" is this
    // process, which is also where the load runs.
    const QString descriptorPath = QStringLiteral("/proc/self/fd/%1").arg(fd);
    struct LOAD_CASE
    {
        QString EnginePath;
        QString UserName; // empty: none set
    } const cases[] = {{other, QString()}, {descriptorPath, other}};
    for (const LOAD_CASE &row : cases) {
        SCOPED_TRACE(row.EnginePath.toStdString());
        // Set again for each row because the row ends by removing them. The host's own callbacks
        // are used, as they are what brings the diagnostics to the dialog.
        SNAPSHOT_CALLBACKS callbacks;
        SnapshotHost_FillCallbacks(&callbacks);
        Snapshot_SetCallbacks(&callbacks);
        CModalAnswers answers;
        QStringList texts;
        answers.OnDialog = [&](QDialog *shown) {
            for (const QLabel *label : shown->findChildren<QLabel *>())
                texts.append(label->text());
            if (auto *warningsDialog = qobject_cast<CWarningsDialog *>(shown))
                warningsDialog->GetButtonBox()->button(QDialogButtonBox::Close)->click();
        };
        // Given directly before the load it belongs to. The first row sets none, and the path
        // handed to the engine is then the name shown.
        if (!row.UserName.isEmpty())
            Snapshot_SetNextOperationName(row.UserName.toUtf8().constData());
        EXPECT_EQ(Snapshot_Load(row.EnginePath.toUtf8().constData()), SNAPSHOT_FAILED);
        EXPECT_STREQ(Snapshot_GetErrorText(),
                     "failed to load target data from session file: invalid item size");
        Snapshot_SetCallbacks(nullptr);
        // Exactly one dialog with this title: the failure is reported once and no further message
        // box follows.
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Snapshot Load Diagnostics")});
        EXPECT_TRUE(
            texts.contains(QStringLiteral("Warnings occurred during loading of debug snapshot: \n") + other))
            << Joined(texts);
        // The user did not choose the descriptor's path and could not recognise the file by it, so
        // it must not appear in a label.
        EXPECT_EQ(Joined(texts).find("/proc/self/fd"), std::string::npos) << Joined(texts);
    }
    ::close(fd);
}

} // namespace
