// The disassembly export dialog offscreen, its questions answered by the modal responder:
// switching the format changes only the file's extension; OK is disabled for an invalid path
// and an empty range; an existing file brings the overwrite question; the format is remembered
// only on OK; on a RISC-V core the assembly-code choice is disabled; an empty path exports into
// a virtual file; and the dialog's assembly code of cm3_demo assembles and links back into the
// original image.

#include "views/source/export/DisassemblyExportDialog.h"
#include "foundation/VFile.h"
#include "views/source/export/ExportDate.h"

#include "AsmRoundTrip.h"
#include "common/ChildProcess.h"
#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/TempSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace dasm_dialog_test {

// Gives the default file name a fixed date: 7 March 2026 shows up as 260307 in the name the first
// test expects.
QDate FixedExportDate()
{
    return QDate(2026, 3, 7);
}

// Every test gets a fresh instance, so settings and temporary files from one test can't reach the
// next. Tests open the program they need before building a dialog, which is why SetUp opens none.
class DisassemblyExportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_TRUE(m_Dir.isValid());
        // Must come before a dialog is built, because the default file name carries the date.
        ExportDate_SetSource(FixedExportDate);
    }
    void TearDown() override
    {
        ExportDate_SetSource(nullptr);
        // Googletest runs TearDown even after a fatal failure in SetUp or the test body, so the
        // program is closed on those paths as well.
        m_Program.Close();
    }
    // An ASSERT leaves only the function it stands in: after a failed open the test is marked
    // failed, but the caller's next line still runs.
    void OpenProgram(const char *file, int core)
    {
        ASSERT_EQ(m_Program.Open(QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(file), core),
                  CProgramWithCore::OPENED);
    }
    // The object names are a contract with the dialog: renaming a widget there breaks these
    // lookups. ASSERT can't be used in a function that returns a value, so a missing widget is
    // recorded by EXPECT and the null pointer still goes back to the caller.
    template <typename T> static T *Child(QWidget *dialog, const char *name)
    {
        T *child = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static bool OkEnabled(QWidget *dialog)
    {
        return Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
    }

    CTempSettings m_Settings;
    QTemporaryDir m_Dir;
    CProgramWithCore m_Program;
};

TEST_F(DisassemblyExportDialogTest, SwitchingTheFormatChangesOnlyTheExtension)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    CDisassemblyExportDialog dialog(nullptr);
    dialog.show();
    // With fresh settings the dialog starts in CSV format and proposes a dated file in the home
    // folder.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "editBoxFile")->text(),
              QDir::homePath() + QStringLiteral("/Telvo_Disassembly_260307.csv"));
    struct SWITCH_CASE
    {
        QString Csv;
        QString Asm;
        QString Back; // after switching back to CSV
    };
    // The folders and base names contain "csv" on purpose: in /data/asm.csv/report.csv only the
    // last extension may change. A name without an extension stays as it is, and an upper-case
    // extension stays upper case (OUT.CSV to OUT.ASM and back).
    const SWITCH_CASE cases[] = {
        {QStringLiteral("/data/csv/out.csv"), QStringLiteral("/data/csv/out.asm"),
         QStringLiteral("/data/csv/out.csv")},
        {QStringLiteral("/data/asm.csv/report.csv"), QStringLiteral("/data/asm.csv/report.asm"),
         QStringLiteral("/data/asm.csv/report.csv")},
        {QStringLiteral("/data/csvfiles/casm.csv"), QStringLiteral("/data/csvfiles/casm.asm"),
         QStringLiteral("/data/csvfiles/casm.csv")},
        {QStringLiteral("/data/x/noext"), QStringLiteral("/data/x/noext"), QStringLiteral("/data/x/noext")},
        {QStringLiteral("/data/x/OUT.CSV"), QStringLiteral("/data/x/OUT.ASM"),
         QStringLiteral("/data/x/OUT.CSV")},
    };
    auto *file = Child<QLineEdit>(&dialog, "editBoxFile");
    auto *asCsv = Child<QRadioButton>(&dialog, "radioButtonCSV");
    auto *asText = Child<QRadioButton>(&dialog, "radioButtonText");
    for (const SWITCH_CASE &c : cases) {
        // CSV is selected before the path is set, so the text goes in under the CSV format and the
        // next click is a real switch. click() acts as a user would and emits clicked(), which
        // setChecked() doesn't.
        asCsv->click();
        file->setText(c.Csv);
        asText->click();
        EXPECT_EQ(file->text().toStdString(), c.Asm.toStdString());
        // Assembly code covers all functions, so the entity choice is locked while that format is
        // selected.
        EXPECT_FALSE(Child<QGroupBox>(&dialog, "groupBoxEntity")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(&dialog, "radioButtonAllFunctions")->isChecked());
        asCsv->click();
        EXPECT_EQ(file->text().toStdString(), c.Back.toStdString());
    }
}

TEST_F(DisassemblyExportDialogTest, OkNeedsAValidPathAndANonEmptyRange)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    CDisassemblyExportDialog dialog(nullptr);
    dialog.show();
    auto *file = Child<QLineEdit>(&dialog, "editBoxFile");
    struct OK_CASE
    {
        const char *What;
        QString Path;
        bool Range;
        const char *Start;
        const char *End;
        bool Enabled;
    };
    const QString valid = m_Dir.filePath(QStringLiteral("a.csv"));
    // A range needs start < end: 0x100 to 0x200 passes, while 0x100 to 0x100 and 0x200 to 0x100
    // don't. The path stays valid in the range cases, so the range alone decides there.
    const OK_CASE cases[] = {
        {"a valid path", valid, false, "", "", true},
        {"an empty path (a virtual file)", QString(), false, "", "", true},
        {"a path with a NUL character", QStringLiteral("bad") + QChar(0) + QStringLiteral(".csv"), false, "",
         "", false},
        {"a range", valid, true, "0x100", "0x200", true},
        {"an empty range", valid, true, "0x100", "0x100", false},
        {"a reversed range", valid, true, "0x200", "0x100", false},
        {"a range that is no number", valid, true, "zz", "0x100", false},
    };
    // One dialog serves all cases, so each pass sets every input again. Between "a range" and "an
    // empty range" only the end address changes (0x200 to 0x100), and setText() with an equal text
    // emits no textChanged(), so OK has to follow that one field.
    for (const OK_CASE &c : cases) {
        (c.Range ? Child<QRadioButton>(&dialog, "radioButtonAddrRange")
                 : Child<QRadioButton>(&dialog, "radioButtonFunction"))
            ->setChecked(true);
        Child<QLineEdit>(&dialog, "editBoxStartAddr")->setText(QLatin1String(c.Start));
        Child<QLineEdit>(&dialog, "editBoxEndAddr")->setText(QLatin1String(c.End));
        file->setText(c.Path);
        EXPECT_EQ(OkEnabled(&dialog), c.Enabled) << c.What;
    }
}

TEST_F(DisassemblyExportDialogTest, AnExistingFileIsOverwrittenOnlyOnYes)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    const QString path = m_Dir.filePath(QStringLiteral("exists.csv"));
    QFile existing(path);
    // Opening for writing creates the file; its being there is what brings up the question, so it
    // may stay empty.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct ANSWER_CASE
    {
        QDialogButtonBox::StandardButton Answer;
        int Result;
    };
    for (const ANSWER_CASE &c : {ANSWER_CASE{QDialogButtonBox::No, QDialog::Rejected},
                                 ANSWER_CASE{QDialogButtonBox::Yes, QDialog::Accepted}}) {
        CModalAnswers answers;
        // Set before accept(), since the question is modal and is answered while accept() is still
        // running.
        answers.OnDialog = [&c](QDialog *box) {
            box->findChild<QDialogButtonBox *>()->button(c.Answer)->click();
        };
        CDisassemblyExportDialog dialog(nullptr);
        dialog.show();
        Child<QLineEdit>(&dialog, "editBoxFile")->setText(path);
        dialog.accept();
        // value(0) gives an empty string when no question appeared, so that case fails here
        // instead of reading past the end of the list.
        EXPECT_EQ(answers.Titles.value(0).trimmed(), QStringLiteral("Confirm Overwrite"));
        // QDialog starts with the result Rejected, so after No this shows that the dialog was not
        // accepted; the title check above shows that the question was asked.
        EXPECT_EQ(dialog.result(), c.Result);
    }
}

TEST_F(DisassemblyExportDialogTest, TheFormatIsRememberedOnlyOnOk)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    const auto runAndClose = [this](bool ok) {
        CDisassemblyExportDialog dialog(nullptr);
        dialog.show();
        Child<QRadioButton>(&dialog, "radioButtonText")->click();
        // No file of this name has been created, so accept() meets no overwrite question and no
        // answer is prepared.
        Child<QLineEdit>(&dialog, "editBoxFile")->setText(m_Dir.filePath(QStringLiteral("new.asm")));
        ok ? dialog.accept() : dialog.reject();
    };
    // Cancel has to come first: once OK has stored the text format, a new dialog could no longer
    // show that cancelling stored nothing.
    runAndClose(false);
    EXPECT_TRUE(CDisassemblyExportDialog(nullptr)
                    .findChild<QRadioButton *>(QStringLiteral("radioButtonCSV"))
                    ->isChecked());
    runAndClose(true);
    CDisassemblyExportDialog again(nullptr);
    EXPECT_TRUE(Child<QRadioButton>(&again, "radioButtonText")->isChecked());
    // The proposed file must agree with the remembered format: no name or an .asm name will do, a
    // .csv name won't.
    EXPECT_TRUE(Child<QLineEdit>(&again, "editBoxFile")->text().isEmpty() ||
                Child<QLineEdit>(&again, "editBoxFile")->text().endsWith(QLatin1String(".asm")));
}

TEST_F(DisassemblyExportDialogTest, AssemblyCodeIsOfferedOnlyForCortexM)
{
    struct CORE_CASE
    {
        const char *File;
        int Core;
        bool Offered;
    };
    for (const CORE_CASE &c : {CORE_CASE{"rv32_demo.elf", CProgramWithCore::RISCV_RV32, false},
                               CORE_CASE{"cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3, true}}) {
        // Releases the previous pass's program before the next one is opened; TearDown closes the
        // last.
        m_Program.Close();
        OpenProgram(c.File, c.Core);
        CDisassemblyExportDialog dialog(nullptr);
        dialog.show();
        EXPECT_EQ(Child<QRadioButton>(&dialog, "radioButtonText")->isEnabled(), c.Offered) << c.File;
    }
}

TEST_F(DisassemblyExportDialogTest, AnEmptyPathExportsIntoAVirtualFile)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    CDisassemblyExportDialog dialog(nullptr);
    DASM_EXPORT_SETTINGS settings;
    // FilePath is left unset, and that empty path is what selects the virtual file.
    settings.EntityText = QStringLiteral("main");
    dialog.SetExportSettings(settings);
    // The spy must be connected before the export, as it records only later signals. The signal is
    // also how the test learns the generated name, for example File1.txt.
    QSignalSpy exported(&dialog, &CDialog::FileExported);
    ASSERT_TRUE(dialog.ExportCSV());
    ASSERT_EQ(exported.count(), 1);
    const QString name = exported.first().value(0).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^File\\d+\\.txt$")).match(name).hasMatch())
        << name.toStdString();
    // The name must exist only as a virtual file, with nothing written to disk in the working
    // folder.
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(QString::fromLatin1(VFile::ReadData(name)).startsWith(QLatin1String("Instruction,Address,")));
}

// A write that cannot happen is reported and announces no file.
TEST_F(DisassemblyExportDialogTest, AFailedWriteAnnouncesNoFile)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    // A "folder" that is a plain file: no user, root included, can create a file below it.
    const QString folder = m_Dir.filePath(QStringLiteral("plain-file"));
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Runs both exporters against the same impossible path: the CSV flag leads to ExportCSV()
    // below, 0 to ExportAsm().
    for (U32 options : {U32(DASM_EXPORT_AS_CSV), U32(0)}) {
        CDisassemblyExportDialog dialog(nullptr);
        DASM_EXPORT_SETTINGS settings;
        settings.EntityText = QStringLiteral("main");
        settings.Options = options;
        settings.FilePath = folder + QStringLiteral("/out.txt");
        dialog.SetExportSettings(settings);
        QSignalSpy exported(&dialog, &CDialog::FileExported);
        EXPECT_FALSE(options ? dialog.ExportCSV() : dialog.ExportAsm()) << options;
        EXPECT_TRUE(exported.isEmpty()) << options;
        EXPECT_FALSE(QFile::exists(settings.FilePath));
    }
}

// The assembly code the dialog writes of cm3_demo assembles and links back into the image.
TEST_F(DisassemblyExportDialogTest, AssemblyCodeAssemblesBackIntoTheImage)
{
    OpenProgram("cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3);
    CDisassemblyExportDialog dialog(nullptr);
    DASM_EXPORT_SETTINGS settings;
    // Without DASM_EXPORT_AS_CSV the settings stand for assembly code.
    settings.Options = 0;
    settings.FilePath = m_Dir.filePath(QStringLiteral("cm3_demo.s"));
    dialog.SetExportSettings(settings);
    QSignalSpy exported(&dialog, &CDialog::FileExported);
    ASSERT_TRUE(dialog.ExportAsm());
    ASSERT_EQ(exported.count(), 1);
    // With a real path given, the signal carries that path unchanged, not a generated name.
    EXPECT_EQ(exported.first().value(0).toString().toStdString(), settings.FilePath.toStdString());
    asm_export_test::ExpectRoundTrip("cm3_demo.elf", asm_export_test::FirmwareScript(),
                                     asm_export_test::ReadFile(settings.FilePath));
}

} // namespace dasm_dialog_test
