// A change of the target's core on the device's notice: the project's description files hold the
// CPU register file of the loaded core first, a core change swaps it for the new core's file
// (Cortex-M3 to RV32, the files the core plug-ins name), the Registers window shows the new
// core's registers, and the project's peripheral file stays. The expected register names are
// read from the plug-ins' files with Qt's XML reader, apart from the register readers.

#include "RegisterTestSupport.h"

#include "commands/project/Project.h"
#include "common/TestTimeScale.h"
#include "device/common/DeviceTypes.h"
#include "device/plugins/CorePluginHost.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSwapPluginDir = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");
constexpr int kSwapFromCortexM3 = 0x030000FF;
constexpr int kSwapToRv32 = 0x13FFFFFF;
constexpr int kSwapReloadWaitMs = 60000;
const QString kSwapTimerReload = QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD");

// The names of the registers a CPU register description file declares (the <name> elements
// directly inside <register>).
QSet<QString> DeclaredRegisterNames(const QString &path)
{
    QSet<QString> names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name") &&
                open.value(open.size() - 1) == QLatin1String("register"))
                names.insert(xml.readElementText().trimmed()); // reads past its end element
            else
                open.append(xml.name().toString());
        } else if (xml.isEndElement() && !open.isEmpty()) {
            open.removeLast();
        }
    }
    return names;
}

// The names of the registers below the window's CPU rows.
QSet<QString> CpuRegisterNames(const CRegisterWindow &window)
{
    QSet<QString> names;
    const CRegistersDataModel *model = window.GetRegistersModel();
    for (REGISTER_NODE *top : model->GetTopNodes()) {
        if (top->Kind != RN_CPU)
            continue;
        for (const REGISTER_NODE *reg : model->CollectRegisters(top, true))
            names.insert(reg->Name);
    }
    return names;
}

class RegisterCoreChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CorePlugin_SetPluginDir(kSwapPluginDir);
        REGISTER_WINDOW_SERVICES services;
        services.GetRegisterFiles = CRegisterWindow::GetProjectRegisterFiles;
        RegisterWindow_SetServices(services);
        CProject::SetSvdHook(CRegisterWindow::ReloadAll);
    }
    void TearDown() override
    {
        m_Window.reset();
        CProject::GetInstance()->ClearSvdFiles();
        CProject::SetSvdHook(nullptr);
        RegisterWindow_SetServices(REGISTER_WINDOW_SERVICES());
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
    }

    bool HasTimerRow() const
    {
        return m_Window->GetRegistersModel()->FindNodeByName(kSwapTimerReload, REGISTER_CASE_EXACT) !=
               nullptr;
    }

    std::unique_ptr<CRegisterWindow> m_Window;
};

TEST_F(RegisterCoreChangeTest, ACoreChangeSwapsTheCpuRowsAndKeepsThePeripheralFile)
{
    ASSERT_EQ(CorePlugin_Setup(kSwapFromCortexM3), CORE_SETUP_LOADED)
        << "no core plug-in in " << kSwapPluginDir.toStdString();
    const QString m3File = CRegisterWindow::GetCurrentCpuRegisterFilePath();
    ASSERT_TRUE(QFile::exists(m3File)) << m3File.toStdString();
    const QString svd = RegisterTestSvdFile("CMSDK_CM3.svd");
    CProject *project = CProject::GetInstance();
    project->SetSvdFiles({svd});

    m_Window = std::make_unique<CRegisterWindow>(nullptr);
    QAbstractItemModelTester tester(m_Window->GetRegistersModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_Window->Init();
    // One list: the core's CPU register file first, then the project's own file.
    EXPECT_EQ(project->GetSvdFiles(), (QStringList{m3File, svd}));
    const QSet<QString> m3Names = DeclaredRegisterNames(m3File);
    ASSERT_GE(m3Names.size(), 16);
    EXPECT_EQ(CpuRegisterNames(*m_Window), m3Names);
    EXPECT_TRUE(HasTimerRow());

    // The notice reaches the window before the main window has loaded the new core's plug-in
    // on the same notice: the window follows once every listener has had it.
    m_Window->OnDeviceConfigParamChanged(DEV_CONFIG_DEVICE_INDEX, 0);
    ASSERT_EQ(CorePlugin_Setup(kSwapToRv32), CORE_SETUP_LOADED);
    const QString rvFile = CRegisterWindow::GetCurrentCpuRegisterFilePath();
    ASSERT_TRUE(QFile::exists(rvFile)) << rvFile.toStdString();
    ASSERT_NE(rvFile, m3File);
    EXPECT_TRUE(QTest::qWaitFor([&] { return project->GetSvdFiles().value(0) == rvFile; },
                                telvo_test::ScaledMs(kSwapReloadWaitMs)));
    EXPECT_EQ(project->GetSvdFiles(), (QStringList{rvFile, svd}));
    const QSet<QString> rvNames = DeclaredRegisterNames(rvFile);
    ASSERT_GE(rvNames.size(), 32);
    EXPECT_EQ(CpuRegisterNames(*m_Window), rvNames);
    EXPECT_TRUE(HasTimerRow());

    // A notice that brings no new core leaves the list and the rows alone.
    m_Window->OnDeviceConfigParamChanged(DEV_CONFIG_ENDIAN, 0);
    QTest::qWait(50);
    EXPECT_EQ(project->GetSvdFiles(), (QStringList{rvFile, svd}));
    EXPECT_EQ(CpuRegisterNames(*m_Window), rvNames);
}

// A project that names the core's CPU register file itself, here through a link, keeps its list:
// the file is not added a second time, and the CPU rows appear once.
TEST_F(RegisterCoreChangeTest, ACpuFileTheProjectNamesThroughALinkIsNotAddedAgain)
{
    ASSERT_EQ(CorePlugin_Setup(kSwapFromCortexM3), CORE_SETUP_LOADED);
    const QString m3File = CRegisterWindow::GetCurrentCpuRegisterFilePath();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("cpu.xml"));
    ASSERT_TRUE(QFile::link(m3File, link));
    const QString svd = RegisterTestSvdFile("CMSDK_CM3.svd");
    CProject *project = CProject::GetInstance();
    project->SetSvdFiles({link, svd});

    m_Window = std::make_unique<CRegisterWindow>(nullptr);
    m_Window->Init();
    EXPECT_EQ(project->GetSvdFiles(), (QStringList{link, svd}));
    int cpuTops = 0;
    for (const REGISTER_NODE *top : m_Window->GetRegistersModel()->GetTopNodes())
        cpuTops += top->Kind == RN_CPU ? 1 : 0;
    EXPECT_EQ(cpuTops, 1);
}

// The swap after the old core's plug-in has gone: the file that plug-in named is still the one
// replaced, in place.
TEST_F(RegisterCoreChangeTest, SwapKnowsTheOldCoresFileOnceItsPluginIsGone)
{
    ASSERT_EQ(CorePlugin_Setup(kSwapFromCortexM3), CORE_SETUP_LOADED);
    const QString m3File = CRegisterWindow::GetCpuRegisterFilePath(U32(kSwapFromCortexM3));
    const QString svd = RegisterTestSvdFile("CMSDK_CM3.svd");
    ASSERT_EQ(CorePlugin_Setup(kSwapToRv32), CORE_SETUP_LOADED);
    ASSERT_TRUE(CRegisterWindow::GetCpuRegisterFilePath(U32(kSwapFromCortexM3)).isEmpty());
    const QString rvFile = CRegisterWindow::GetCpuRegisterFilePath(U32(kSwapToRv32));

    CProject::GetInstance()->SetSvdFiles({svd, m3File});
    QStringList files;
    EXPECT_TRUE(CRegisterWindow::SwapCpuRegisterFile(kSwapFromCortexM3, kSwapToRv32, files));
    EXPECT_EQ(files, (QStringList{svd, rvFile}));
}

} // namespace
