// The register services other parts of the program use: memory ranges, id, data location and
// tool tip of a CPU register and of a peripheral register or peripheral, the register names of a
// core register index, and the CPU register description file the ARM core plug-in names. The
// expected addresses are those of the CMSDK TRM (TIMER0 at 0x40000000 with CTRL, VALUE, RELOAD
// and INTSTATUS/INTCLEAR at 0x0 to 0xC; UART0 at 0x40004000, BAUDDIV at 0x10).

#include "FakeRegisterAccess.h"

#include "RegisterTestSupport.h"
#include "commands/project/Project.h"
#include "device/plugins/CorePluginHost.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterServices.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// These paths are built during static initialisation by functions of another source file. That
// works in whatever order the two files are initialised, because those functions use only literals
// and no globals of their own.
const QString kServicesCmsdkSvd = RegisterTestSvdFile("CMSDK_CM3.svd");
const QString kServicesRamSvd = RegisterTestSvdFile("ram_registers.svd");
const QString kServicesCortexM3 = CortexM3RegisterFile();
// The plug-in comes from the build tree, while the description files above come from the source
// tree. The plug-in test therefore compares against the folder of the loaded plug-in, not against
// kServicesCortexM3.
const QString kServicesPluginFolder = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");
constexpr int kServicesCortexM3Id = 0x030000FF;
constexpr int kServicesCortexM4Id = 0x0E0000FF;
// Passed as the register size and expected back unchanged as the piece size, for the CPU register
// and for BAUDDIV alike.
constexpr U32 kServicesRegisterBytes = 4;

// Loads one CPU register file and two SVD files into a single model, so a test can look up core
// registers and peripheral paths side by side.
class RegisterServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Model.LoadDescriptionFiles({kServicesCortexM3, kServicesCmsdkSvd, kServicesRamSvd});
    }

    // Declared before the model, so the fake exists when the model is constructed and is destroyed
    // after it.
    CFakeRegisterAccess m_Access;
    CRegistersDataModel m_Model;
};

TEST_F(RegisterServicesTest, CpuRegisterIsARegisterPieceOfTheCoreRegisterSize)
{
    // The lower-case alias "sp" has to reach the same register as "R13", so this covers both the
    // alias and the case-blind lookup.
    const ELF_SYM_LOC location =
        RegisterServices_GetRegisterLocation(&m_Model, QStringLiteral("sp"), kServicesRegisterBytes);
    // An assertion rather than an expectation, because the lines below index Pieces[0].
    ASSERT_EQ(location.Count, 1u);
    EXPECT_EQ(location.Pieces[0].Kind, U32(ELF_LOC_REGISTER));
    EXPECT_EQ(location.Pieces[0].Register, 13u);
    EXPECT_EQ(location.Pieces[0].Size, kServicesRegisterBytes);
    // A core register lies in no memory, so its range list is empty although the name is known.
    EXPECT_TRUE(RegisterServices_GetRegisterMemRanges(&m_Model, QStringLiteral("R13")).isEmpty());
    // A CPU register has no probe id of its own; an unknown name is handed on as it is.
    EXPECT_EQ(RegisterServices_GetRegisterId(&m_Model, QStringLiteral("r13")), QString());
    EXPECT_EQ(RegisterServices_GetRegisterId(&m_Model, QStringLiteral("NOPE")), QStringLiteral("NOPE"));
    // Index 13 carries two names, and the comparison also fixes their order: the numbered name
    // first, then the alias.
    EXPECT_EQ(m_Model.GetCpuRegisterNames(13), (QStringList{QStringLiteral("R13"), QStringLiteral("SP")}));
    EXPECT_EQ(RegisterServices_GetRegisterLocation(&m_Model, QStringLiteral("NOPE"), 4).Count, 0u);
}

TEST_F(RegisterServicesTest, PeripheralRegistersGiveTheirMemory)
{
    // All lower case on purpose: the range lookup ignores case, unlike the tool tip lookup tested
    // further down. RELOAD is at offset 0x8, so the range starts at 0x40000000 + 0x8 and is 4
    // bytes long.
    const QAddrRanges reload =
        RegisterServices_GetRegisterMemRanges(&m_Model, QStringLiteral("peripherals.timer.timer0.reload"));
    EXPECT_EQ(reload, (QAddrRanges{CAddrRange(0x40000008, 4)}));
    const ELF_SYM_LOC bauddiv = RegisterServices_GetRegisterLocation(
        &m_Model, QStringLiteral("Peripherals.UART.UART0.BAUDDIV"), kServicesRegisterBytes);
    ASSERT_EQ(bauddiv.Count, 1u);
    EXPECT_EQ(bauddiv.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
    // UART0's base 0x40004000 plus BAUDDIV's offset 0x10.
    EXPECT_EQ(bauddiv.Pieces[0].Address, 0x40004010u);
    EXPECT_EQ(bauddiv.Pieces[0].Size, 4u);
    // A whole peripheral: its registers merged, the lowest range.
    const ELF_SYM_LOC timer =
        RegisterServices_GetRegisterLocation(&m_Model, QStringLiteral("Peripherals.TIMER.TIMER0"), 4);
    ASSERT_EQ(timer.Count, 1u);
    EXPECT_EQ(timer.Pieces[0].Address, 0x40000000u);
    // Four adjacent 4-byte registers at 0x0, 0x4, 0x8 and 0xC end at 0x10. They merge into one
    // range, although the size passed in is 4.
    EXPECT_EQ(timer.Pieces[0].Size, 0x10u);
    // Widths: 16 and 8 bits give 2 and 1 bytes.
    EXPECT_EQ(RegisterServices_GetRegisterMemRanges(&m_Model, QStringLiteral("Peripherals.RAMREGS.HALF")),
              (QAddrRanges{CAddrRange(0x20010038, 2)}));
    // BYTE starts at 0x2001003A, right where the two bytes of HALF at 0x20010038 end, so a size
    // rounded up to a word would show here.
    EXPECT_EQ(RegisterServices_GetRegisterMemRanges(&m_Model, QStringLiteral("Peripherals.RAMREGS.BYTE")),
              (QAddrRanges{CAddrRange(0x2001003A, 1)}));
}

TEST_F(RegisterServicesTest, ToolTipTextOfAnExactName)
{
    // Must be set before the text is requested. 0x00FFFFFF is 2^24 - 1, which gives 16777215 in
    // the decimal row and keeps its two leading zeros in the hexadecimal row.
    m_Access.Memory[0x40000008] = 0x00FFFFFF;
    const QString text =
        RegisterServices_GetRegisterToolTipText(&m_Model, QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD"));
    // Only the parts are checked, not the layout around them; a failure prints the whole text.
    EXPECT_TRUE(text.contains(QStringLiteral("RELOAD"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dec"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("16777215"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hex"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0x00FFFFFF"))) << text.toStdString();
    // The tool tip asks for the name as written.
    EXPECT_TRUE(
        RegisterServices_GetRegisterToolTipText(&m_Model, QStringLiteral("peripherals.timer.timer0.reload"))
            .isEmpty());
}

// Needs no model, only the process-wide plug-in and project state. The order matters: folder,
// setup, queries, then deinit, after which no path may be reported.
TEST(RegisterServicesPluginTest, CpuRegisterFileComesFromBesideThePlugin)
{
    CorePlugin_SetPluginDir(kServicesPluginFolder);
    // Stops here when the plug-in cannot be loaded, since each path below depends on it.
    ASSERT_EQ(CorePlugin_Setup(kServicesCortexM3Id), CORE_SETUP_LOADED)
        << "no ARM core plug-in in " << kServicesPluginFolder.toStdString();
    const QString path = CRegisterWindow::GetCpuRegisterFilePath(U32(kServicesCortexM3Id));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Cortex-M3.xml"));
    // Both sides are made absolute before comparing, so a relative plug-in path would not cause a
    // false mismatch.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(CorePlugin_GetPath()).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The query without an id follows the core given to CorePlugin_Setup, here the Cortex-M3.
    EXPECT_EQ(CRegisterWindow::GetCurrentCpuRegisterFilePath(), path);

    // The core changes from Cortex-M3 to Cortex-M4: the project's CPU register file is swapped
    // in place, its other files stay.
    const QString m4Path = QFileInfo(path).absoluteDir().filePath(QStringLiteral("Cortex-M4.xml"));
    ASSERT_TRUE(QFileInfo::exists(m4Path)) << m4Path.toStdString();
    CProject *project = CProject::GetInstance();
    // The project is a single shared instance, so files left by an earlier test would otherwise
    // show up in the lists compared below.
    project->ClearSvdFiles();
    project->AddSvdFile(kServicesCmsdkSvd);
    project->AddSvdFile(path);
    QStringList files;
    // The result goes to `files` only; the project keeps its own list. The next call shows this:
    // it starts from the project again and still finds the Cortex-M3 path in second place.
    EXPECT_TRUE(CRegisterWindow::SwapCpuRegisterFile(kServicesCortexM3Id, kServicesCortexM4Id, files));
    EXPECT_EQ(files, (QStringList{kServicesCmsdkSvd, m4Path}));
    EXPECT_FALSE(CRegisterWindow::SwapCpuRegisterFile(kServicesCortexM3Id, kServicesCortexM3Id, files));
    EXPECT_EQ(files, (QStringList{kServicesCmsdkSvd, path}));
    project->ClearSvdFiles();

    CorePlugin_Deinit();
    CorePlugin_SetPluginDir(QString());
    EXPECT_TRUE(CRegisterWindow::GetCpuRegisterFilePath(U32(kServicesCortexM3Id)).isEmpty());
}

TEST_F(RegisterServicesTest, CpuRegisterGroupsComeOnlyFromACpuRegisterFile)
{
    EXPECT_TRUE(RegisterServices_HasCpuRegisterGroups(&m_Model));
    // A second model is needed because the fixture's model already holds a CPU register file.
    CRegistersDataModel svdOnly;
    svdOnly.LoadDescriptionFiles({kServicesCmsdkSvd});
    EXPECT_FALSE(RegisterServices_HasCpuRegisterGroups(&svdOnly));
    EXPECT_FALSE(RegisterServices_HasCpuRegisterGroups(nullptr));
}

// Works on plain path strings and creates no files. The comparison with After covers order as well
// as content: the new path takes the old one's position.
TEST(RegisterServicesFilesTest, SwapReplacesOnlyTheFirstOldCoreFile)
{
    const QString m3 = QStringLiteral("/cores/Cortex-M3.xml");
    const QString m4 = QStringLiteral("/cores/Cortex-M4.xml");
    const QString svd = QStringLiteral("/chips/chip.svd");
    struct SWAP_CASE
    {
        const char *What;
        QString OldPath;
        QString NewPath;
        QStringList Files;
        bool Swapped;
        QStringList After;
    };
    // The result is true only when the list really changes, so a listed file that is replaced by
    // itself counts as not swapped. Paths are compared with their case: the upper-case spelling of
    // the old path stays untouched.
    const SWAP_CASE cases[] = {
        {"old file listed", m3, m4, {svd, m3}, true, {svd, m4}},
        {"listed twice: the first only", m3, m4, {m3, svd, m3}, true, {m4, svd, m3}},
        {"both cores use one file", m3, m3, {m3, svd}, false, {m3, svd}},
        {"old file not listed", m3, m4, {svd}, false, {svd}},
        {"old file in another case", m3, m4, {m3.toUpper()}, false, {m3.toUpper()}},
        {"no old file (new core has one)", QString(), m4, {svd}, false, {svd}},
    };
    for (const SWAP_CASE &c : cases) {
        // A copy, because the swap edits the list in place and the table is const.
        QStringList files = c.Files;
        EXPECT_EQ(RegisterServices_SwapRegisterFile(c.OldPath, c.NewPath, &files), c.Swapped) << c.What;
        EXPECT_EQ(files, c.After) << c.What;
    }
}

TEST(RegisterServicesFilesTest, ProjectFilesThatDoNotExistAreLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = dir.filePath(QStringLiteral("chip.svd"));
    const QString missing = dir.filePath(QStringLiteral("gone.svd"));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<device/>");
    // Closed before the project is asked, so the content is on disk and the file no longer open.
    file.close();

    CProject *project = CProject::GetInstance();
    project->ClearSvdFiles();
    // The missing file is added first, so the expected list shows that a gap at the front does not
    // stop the later file from being returned.
    project->AddSvdFile(missing);
    project->AddSvdFile(present);
    EXPECT_EQ(CRegisterWindow::GetRegisterFiles(), QStringList{present});
    // Cores the plug-in names no file for: nothing to swap, and the caller still gets the
    // project's files.
    QStringList files;
    EXPECT_FALSE(CRegisterWindow::SwapCpuRegisterFile(1, 2, files));
    EXPECT_EQ(files, QStringList{present});
    // The project outlives the temporary folder, so its entries are removed before the folder is
    // deleted at the end of the test.
    project->ClearSvdFiles();
    EXPECT_TRUE(CRegisterWindow::GetRegisterFiles().isEmpty());
}

TEST(RegisterServicesFilesTest, DisplayNameIsDeclaredBeforeTheGroups)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct DISPLAY_NAME_CASE
    {
        const char *FileName;
        // A byte array rather than a literal, since one case is joined together with the padding.
        QByteArray Text;
        QString DisplayName;
    };
    // Pushes the name in far.xml to byte 1005, after the 5 bytes of "<cpu>". No name is expected
    // there, so the lookup covers only the beginning of a file.
    const QByteArray padding(1000, ' ');
    // A name counts only when it comes before a groups element, in a file with an accepted suffix.
    // Suffix and tags match in either case, as case.SVD shows, while cpu.txt is refused for its
    // suffix alone.
    const DISPLAY_NAME_CASE cases[] = {
        {"before.xml", "<cpu><displayName>Cortex-M3 core</displayName><groups></groups></cpu>",
         QStringLiteral("Cortex-M3 core")},
        {"case.SVD", "<CPU><DISPLAYNAME>RV32 (E)</DISPLAYNAME><GROUPS></GROUPS></CPU>",
         QStringLiteral("RV32 (E)")},
        {"after.xml", "<cpu><groups></groups><displayName>Late</displayName></cpu>", QString()},
        {"nogroups.xml", "<device><displayName>Chip</displayName></device>", QString()},
        {"nodisplay.xml", "<cpu><groups></groups></cpu>", QString()},
        {"unclosed.xml", "<cpu><groups><displayName>Open", QString()},
        {"far.xml", "<cpu>" + padding + "<displayName>Far</displayName><groups></groups></cpu>", QString()},
        {"cpu.txt", "<cpu><displayName>Text</displayName><groups></groups></cpu>", QString()},
    };
    for (const DISPLAY_NAME_CASE &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.FileName));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.FileName;
        file.write(c.Text);
        file.close();
        EXPECT_EQ(CRegisterWindow::GetRegisterFileDisplayName(path), c.DisplayName) << c.FileName;
    }
    // A file that was never written gives an empty name, not an error.
    EXPECT_TRUE(
        CRegisterWindow::GetRegisterFileDisplayName(dir.filePath(QStringLiteral("none.xml"))).isEmpty());
}

} // namespace
