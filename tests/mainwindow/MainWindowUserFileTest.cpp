// The project's user file through the main window: written when the project closes (every
// window's lines, sorted), read after the project script ran, with the source window's open
// documents and only the missing memory windows; a file that cannot be written is reported.

#include "DebugWindowsFixture.h"
#include "commands/project/Project.h"
#include "commands/script/ProjectFileGenerator.h"
#include "commands/script/TrustedFolders.h"
#include "common/ModalAnswers.h"
#include "common/SysVarOverride.h"
#include "common/TestTimeScale.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/GuiUtils.h"
#include "gui/StatusBar.h"
#include "io/snapshot/dialog/SnapshotDialog.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Messages logged while a test runs. The sink that fills it captures nothing, so the list is at
// namespace scope rather than in the fixture.
QStringList g_UserFileLog; // GUI thread only

// The factory ignores the kind and hands out the one shared source window, which is why the
// fixture has to destroy that instance itself.
CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

// True only if every byte was written: a short write or an error gives a different count. Existing
// content is replaced.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty list. The newline at the end adds no entry:
// "a\nb\n" gives two lines.
QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives each test a shown main window, a real source window and a generated project in a trusted
// temporary folder. Tests open the project with OpenProject and close it through CProject, which
// writes the user file that they then read at UserPath.
class MainWindowUserFileTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        // Registered before the base set-up, so that a source window requested from then on is the
        // real one.
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(TrustedFolders_Add(m_Dir.path()));
        ShowAndWaitForInit();
        QTest::qWait(50); // the start-up decision runs first
        m_Project = m_Dir.filePath(QStringLiteral("board.vorproj"));
        ASSERT_TRUE(WriteBytes(m_Project, ProjScript_GenerateFile(nullptr, {}, QString()).toUtf8()));
        // Emptied and connected only after start-up, so that the list holds nothing from the
        // window's own initialization.
        g_UserFileLog.clear();
        LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { g_UserFileLog.append(text); });
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        // Closed before the base teardown, because closing writes the user file through the main
        // window. The source window and its factory go last, in the reverse order of the set-up.
        CProject::GetInstance()->Close();
        DebugWindowsFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
    }

    // OpenFile can return OPEN_FILE_DONE while the opening still goes on, so the helper waits
    // until it has finished; before that the user file may not have been read.
    void OpenProject()
    {
        ASSERT_EQ(m_Window->OpenFile(m_Project), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(10000)));
    }
    // Null if the window is missing or of another class; callers check it before use.
    CSourceWindow *Source() const
    {
        return qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    }
    QString UserPath() const { return CProject::GetUserFilePath(m_Project); }

    CModalAnswers m_Answers;
    // Holds the preference at 0 for the whole test. With this value the tests expect open
    // documents, windows and snapshot lines to be written.
    CSysVarOverride m_SaveAll{PREF_SESSION_SAVE_FLAGS, 0};
    QTemporaryDir m_Dir;
    QString m_Project;
};

// A full round trip: two scrolled documents are written when the project closes, closed
// themselves, and must come back in the same tabs at the same scroll positions.
TEST_F(MainWindowUserFileTest, OpenDocumentsComeBackWithTheProject)
{
    OpenProject();
    CSourceWindow *source = Source();
    ASSERT_NE(source, nullptr);
    const QString first = m_Dir.filePath(QStringLiteral("first.c"));
    // The comma and the equals sign also separate the fields of a user file line, so this path
    // comes back whole only if the quoting works.
    const QString second = m_Dir.filePath(QStringLiteral("dir,with=odd/second.c"));
    ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("dir,with=odd"))));
    QByteArray longText;
    // Long enough for the scroll positions 30 and 75 to be reachable. A scroll bar limits its
    // value to its range, hence the check right after setting it.
    for (int i = 1; i <= 400; ++i)
        longText += "int line" + QByteArray::number(i) + ";\n";
    ASSERT_TRUE(WriteBytes(first, longText));
    ASSERT_TRUE(WriteBytes(second, longText));
    source->Open(first, DOC_OPEN_APPEND);
    source->Open(second, DOC_OPEN_APPEND);
    // Each document scrolled somewhere of its own. In the narrow dock a current tab beyond the
    // visible width moves to the front, so the tab order is read back afterwards.
    const QHash<QString, int> positions = {{first, 30}, {second, 75}};
    for (const QString &path : {first, second}) {
        source->Open(path, DOC_OPEN_FRONT);
        source->GetTextEditor()->GetVScrollBar()->setValue(positions.value(path));
        ASSERT_EQ(source->GetTextEditor()->GetVScrollBar()->value(), positions.value(path));
    }
    const QStringList order = {source->GetFile(0).Path, source->GetFile(1).Path};
    // Compared as sets, because either document may be the first tab by now.
    ASSERT_EQ(QSet<QString>(order.begin(), order.end()), QSet<QString>({first, second}));

    CProject::GetInstance()->Close();
    const QStringList lines = ReadLines(UserPath());
    const QStringList documents = lines.filter(QRegularExpression(QStringLiteral("^OpenDocument=")));
    ASSERT_EQ(documents.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(documents.at(0).contains(order.at(0)));
    EXPECT_TRUE(documents.at(1).contains(order.at(1)));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^OpenWindow=\"Source\""))).size(), 1);
    QStringList sorted = lines;
    UserFile_SortLines(sorted);
    EXPECT_EQ(lines, sorted) << "written sorted by key";

    // The source window outlives the project. Without this, the documents could simply still be
    // open and the test would prove nothing about reading the file.
    source->CloseAll();
    OpenProject();
    ASSERT_EQ(source->GetTabWidget()->count(), 2);
    EXPECT_EQ(source->GetFile(0).Path, order.at(0));
    EXPECT_EQ(source->GetFile(1).Path, order.at(1));
    for (const QString &path : order) {
        // Bringing a tab to the front makes GetTextEditor return its editor, and must not move the
        // restored position.
        source->Open(path, DOC_OPEN_FRONT);
        EXPECT_EQ(source->GetTextEditor()->GetVScrollBar()->value(), positions.value(path))
            << path.toStdString();
    }
}

// The first round has four lines but expects three windows: "Memory 100000" is not made. Later
// rounds must still find three, where adding a window for each line would give six and then nine.
TEST_F(MainWindowUserFileTest, OpeningTheProjectAgainAddsOnlyMissingMemoryWindows)
{
    ASSERT_TRUE(WriteBytes(UserPath(), "OpenWindow=\"Memory 1\"\n"
                                       "OpenWindow=\"Memory 2\"\n"
                                       "OpenWindow=\"Memory 3\"\n"
                                       "OpenWindow=\"Memory 100000\"\n"));
    for (int round = 0; round < 3; ++round) {
        OpenProject();
        EXPECT_EQ(m_Window->GetMemoryWindows().size(), 3) << "round " << round;
        CProject::GetInstance()->Close();
        // Closing the project writes the user file anew, so the lines are put back to give the
        // next round a known input.
        ASSERT_TRUE(WriteBytes(UserPath(), "OpenWindow=\"Memory 1\"\n"
                                           "OpenWindow=\"Memory 2\"\n"
                                           "OpenWindow=\"Memory 3\"\n"));
    }
}

TEST_F(MainWindowUserFileTest, SnapshotRegionsAndRegistersStayWithTheProject)
{
    // The region name contains a comma, so it must be read as one quoted value. The numbers are
    // hexadecimal without a prefix: 20000000 is read as 0x20000000 and 8000 as 0x8000.
    const QStringList snapshotLines = {
        QStringLiteral("SnapshotMemoryRegion=\"RAM, fast\", Address=20000000, Size=8000"),
        QStringLiteral("SnapshotRegister=\"CPU.Core Registers.R0\""),
    };
    ASSERT_TRUE(WriteBytes(UserPath(), snapshotLines.join(QLatin1Char('\n')).toUtf8() + '\n'));
    // Written back as they were, whether the snapshot dialog was used in between or not.
    for (const bool useDialog : {false, true}) {
        // The round without the dialog comes first, and the second round reads the file the first
        // one wrote. In that round the dialog is fetched after the project opened and must still
        // know the region.
        SCOPED_TRACE(useDialog);
        OpenProject();
        if (useDialog) {
            const QList<SNAPSHOT_MEMORY_REGION> regions = CSnapshotDialog::GetInstance()->GetRegions();
            ASSERT_EQ(regions.size(), 1);
            EXPECT_EQ(regions.at(0).Start, 0x20000000u);
            EXPECT_EQ(regions.at(0).Size, 0x8000u);
        }
        CProject::GetInstance()->Close();
        const QStringList lines = ReadLines(UserPath());
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Snapshot"))), snapshotLines)
            << lines.join(u'|').toStdString();
    }
    // Removes the shared dialog, so that no later test finds this region in it.
    CSnapshotDialog::DestroyInstance();
}

// Only lines of "Memory", a blank and a number make memory windows: "Memory Usage" adds none,
// however often the project opens; a window's EditorAddress comes back with it.
class MemoryWindowUserFileTest : public MainWindowUserFileTest
{
protected:
    void SetUp() override
    {
        // Makes real memory windows, since the test reads the address from their editor. The
        // return type is written out because the factory has to return a CWindow pointer, not a
        // CMemoryWindow one.
        DebugWindows_SetKindFactory(
            DEBUG_WINDOW_MEMORY,
            [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CMemoryWindow(parent); });
        MainWindowUserFileTest::SetUp();
    }
    void TearDown() override
    {
        // The base teardown runs while the factory is still registered; it is removed only
        // afterwards.
        MainWindowUserFileTest::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, nullptr);
    }
};

TEST_F(MemoryWindowUserFileTest, MemoryUsageLineAddsNoMemoryWindow)
{
    const QByteArray lines = "OpenWindow=\"Memory 1\", EditorAddress=0x1000\n"
                             "OpenWindow=\"Memory 2\"\n"
                             "OpenWindow=\"Memory Usage\"\n";
    for (int round = 0; round < 3; ++round) {
        // Written before each opening, as closing the project in the round before has replaced the
        // file.
        ASSERT_TRUE(WriteBytes(UserPath(), lines));
        OpenProject();
        const QList<CWindow *> windows = m_Window->GetMemoryWindows();
        ASSERT_EQ(windows.size(), 2) << "round " << round;
        auto *first = qobject_cast<CMemoryWindow *>(windows.value(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetName(), QStringLiteral("Memory 1"));
        EXPECT_EQ(first->GetEditor()->GetBaseAddress(), 0x1000u) << "round " << round;
        CProject::GetInstance()->Close();
    }
}

TEST_F(MainWindowUserFileTest, AFileThatCannotBeWrittenIsReported)
{
    // A folder of that name makes opening the file for writing fail whatever the user's
    // permissions are.
    ASSERT_TRUE(QDir().mkpath(UserPath())); // a folder where the file should go
    EXPECT_FALSE(m_Window->SaveUserFile(m_Project));
    // Ends the test if nothing was logged, as last() may not be called on an empty list.
    ASSERT_FALSE(g_UserFileLog.isEmpty());
    EXPECT_TRUE(g_UserFileLog.last().contains(QStringLiteral("Error writing project settings")))
        << g_UserFileLog.last().toStdString();
}

} // namespace

namespace {

// The status bar's window field follows the source window's cursor, also while the source
// window does not have the focus, as after a halt.
TEST_F(MainWindowUserFileTest, StatusBarShowsTheSourceCursorLine)
{
    // No project is needed here: the document is opened directly in the source window.
    CSourceWindow *source = Source();
    ASSERT_NE(source, nullptr);
    const QString path = m_Dir.filePath(QStringLiteral("lines.c"));
    ASSERT_TRUE(WriteBytes(path, "one\ntwo\nthree\n"));
    source->Open(path, DOC_OPEN_FRONT);
    auto *label = m_Window->findChild<QLabel *>(QStringLiteral("labelWindowStatus"));
    ASSERT_NE(label, nullptr);
    struct CURSOR_CASE
    {
        QPoint Cursor; // (character, row), from 0
        QString Text;
    };
    // Both numbers are shown counted from 1, so row 2 and character 2 read "Ln 3  Ch 3". The last
    // case puts the cursor behind the final letter of "two", at character 3, shown as "Ch 4".
    // Neighbouring cases differ in their text, so a label that stopped updating is noticed.
    for (const CURSOR_CASE &c : QList<CURSOR_CASE>{{QPoint(2, 2), QStringLiteral("Ln 3  Ch 3")},
                                                   {QPoint(0, 0), QStringLiteral("Ln 1  Ch 1")},
                                                   {QPoint(3, 1), QStringLiteral("Ln 2  Ch 4")}}) {
        source->GetTextEditor()->SetCursorPos(c.Cursor, true);
        // The bar repaints its fields on its own timer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == c.Text; }, telvo_test::ScaledMs(10000)))
            << label->text().toStdString() << " instead of " << c.Text.toStdString();
    }
}

} // namespace
