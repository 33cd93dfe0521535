// Export.Disassembly through the main window: the command's arguments reach the disassembly
// window's export, whose table starts at readelf's address of the function named, and the
// written file is opened; bad arguments are refused with the catalogue's texts and write
// nothing.

#include "DebugWindowsFixture.h"

#include "common/ActionRunError.h"
#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "mainwindow/PlaceholderWindow.h"
#include "views/source/DisassemblyWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString kExportElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
constexpr int kExportDisassemblyId = 236;

CWindow *MakeExportDisassemblyWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CDisassemblyWindow(parent);
}

class ExportCommandsTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_DISASSEMBLY, MakeExportDisassemblyWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_EQ(m_Program.Open(kExportElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ASSERT_TRUE(m_Dir.isValid());
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        DebugWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_DISASSEMBLY, nullptr);
    }

    CProgramWithCore m_Program;
    QTemporaryDir m_Dir;
};

TEST_F(ExportCommandsTest, ExportDisassemblyWritesTheNamedFunctionAndOpensTheFile)
{
    U64 mainStart = 0;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), kExportElf})))
        if (function.Name == "main")
            mainStart = function.Start;
    ASSERT_NE(mainStart, 0u) << "readelf lists no main";

    const QString path = m_Dir.filePath(QStringLiteral("main.csv"));
    EXPECT_EQ(RunActionForError(kExportDisassemblyId, {path, QStringLiteral("main"), QStringLiteral("2")}),
              QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(1).section(QLatin1Char(','), 1, 1).toULongLong(nullptr, 16), mainStart)
        << lines.at(1).toStdString();
    // The exported file is shown as a document of the source window (here its stand-in).
    bool shown = false;
    for (const CPlaceholderWindow *window : m_Window->findChildren<CPlaceholderWindow *>())
        shown = shown ||
                window->GetOpenedDocuments().contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    EXPECT_TRUE(shown);
}

TEST_F(ExportCommandsTest, BadArgumentsAreRefusedAndWriteNothing)
{
    struct REFUSAL_CASE
    {
        const char *What;
        QString File;
        QString Options;
        const char *Error; // the start of the error text
    };
    const REFUSAL_CASE cases[] = {
        {"options that are no number", QStringLiteral("a.csv"), QStringLiteral("csv"), "Invalid parameter"},
        {"assembly code without a Cortex-M device", QStringLiteral("a.s"), QStringLiteral("0"),
         "disassembly export as assembly code is only available on Cortex-M"},
        {"a path with a NUL character", QStringLiteral("bad") + QChar(0) + QStringLiteral("name.csv"),
         QStringLiteral("2"), "Invalid filename"},
    };
    for (const REFUSAL_CASE &c : cases) {
        const QString path = m_Dir.filePath(c.File);
        const QString error =
            RunActionForError(kExportDisassemblyId, {path, QStringLiteral("main"), c.Options});
        EXPECT_TRUE(error.startsWith(QLatin1String(c.Error), Qt::CaseInsensitive))
            << c.What << ": " << error.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << c.What;
    }
}

} // namespace
