// The main window's reaction to a source file the file finder found elsewhere: the program model
// counts the file as present from then on, and the Source Files rows that named the old path show
// the new one. The program is compiled here from a source that then moves away.

#include "MainWindowFixture.h"

#include "common/DeviceTestSupport.h"
#include "common/FileFinderRules.h"
#include "common/LogCapture.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/WaitUntil.h"
#include "foundation/FileFinder.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceFilesWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class SrcFileLocatedTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
        ASSERT_TRUE(m_Dir.isValid());
        m_Source = QDir::cleanPath(m_Dir.filePath(QStringLiteral("located.c")));
        QFile source(m_Source);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("int g_located;\nint entry(void)\n{\n    return ++g_located;\n}\n");
        source.close();
        m_Elf = m_Dir.filePath(QStringLiteral("located.elf"));
        ASSERT_FALSE(
            RunTool(QStringLiteral("arm-none-eabi-gcc"),
                    {QStringLiteral("-mcpu=cortex-m3"), QStringLiteral("-mthumb"), QStringLiteral("-g"),
                     QStringLiteral("-O0"), QStringLiteral("-nostdlib"), QStringLiteral("-Wl,--entry=entry"),
                     QStringLiteral("-Wl,-Ttext=0x1000"), m_Source, QStringLiteral("-o"), m_Elf},
                    m_Dir.path())
                .empty());
        m_Moved = m_Dir.filePath(QStringLiteral("elsewhere/located.c"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_Moved).absolutePath()));
        ASSERT_TRUE(QFile::rename(m_Source, m_Moved));
        ASSERT_EQ(m_Program.Open(m_Elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    }

    CFileFinderRulesScope m_Rules;
    QTemporaryDir m_Dir;
    QString m_Source;
    QString m_Moved;
    QString m_Elf;
    CProgramWithCore m_Program;
};

int RowOfPath(const CSourceFilesDataModel *model, const QString &path)
{
    const QList<CSrcFile> &files = model->GetFiles();
    for (int row = 0; row < files.size(); ++row) {
        if (files[row].Path == path)
            return row;
    }
    return -1;
}

TEST_F(SrcFileLocatedTest, TheProgramAndTheSourceFilesRowsTakeTheFoundPath)
{
    CSourceFilesWindow files;
    QAbstractItemModelTester tester(files.GetFilesModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    files.OnProgramFileOpened(m_Elf);
    const CSourceFilesDataModel *model = files.GetFilesModel();
    const int row = RowOfPath(model, m_Source);
    ASSERT_GE(row, 0);
    const U32 fileNo = model->GetFiles()[row].FileNo;
    ASSERT_FALSE(ELF_SrcFileExists(fileNo));

    // A path the program does not name changes nothing.
    // The main window hears the finder queued: the posted calls run before each check.
    emit CFileFinder::GetInstance()->SrcFilePathResolved(m_Dir.filePath(QStringLiteral("other.c")), m_Moved);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model->GetFiles()[row].Path, m_Source);
    EXPECT_FALSE(ELF_SrcFileExists(fileNo));

    emit CFileFinder::GetInstance()->SrcFilePathResolved(m_Source, m_Moved);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model->GetFiles()[row].Path, m_Moved);
    EXPECT_TRUE(ELF_SrcFileExists(fileNo)) << "the program model counts the file as found";
    EXPECT_EQ(RowOfPath(model, m_Source), -1);
}

// Once the lookups settle, the log says how many of the program's source paths were found
// elsewhere and how many are missing.
TEST_F(SrcFileLocatedTest, TheLogCountsSourcePathsResolvedAndNotFound)
{
    g_LoggedTexts.clear();
    LOG_SetConsoleSink(CaptureLogText);
    CFileFinder *finder = CFileFinder::GetInstance();
    finder->AddSearchPath(QFileInfo(m_Moved).absolutePath());
    EXPECT_EQ(finder->ResolvePath(m_Source, true), m_Moved);
    const QString missing = m_Dir.filePath(QStringLiteral("missing.c"));
    EXPECT_EQ(finder->ResolvePath(missing, true), missing);
    const bool logged =
        WaitUntil([] { return g_LoggedTexts.contains(QStringLiteral("1 source files not found")); });
    LOG_SetConsoleSink(nullptr);
    ASSERT_TRUE(logged) << g_LoggedTexts.join(u'|').toStdString();
    EXPECT_TRUE(g_LoggedTexts.contains(QStringLiteral("1 source file paths resolved")))
        << g_LoggedTexts.join(u'|').toStdString();
}

} // namespace
