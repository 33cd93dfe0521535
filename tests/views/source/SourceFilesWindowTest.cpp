// The Source Files window over real programs: its rows against the line tables that
// llvm-dwarfdump prints (file tables and row ranges) and the instructions of objdump -d inside
// them; a missing file, its menu and its repair through a typed path; the view state across a
// reopened program. Every model runs under QAbstractItemModelTester.
#include "views/source/SourceFilesWindow.h"
#include "commands/actions/ActionRegistry.h"
#include "common/CommandRecorder.h"
#include "common/DeviceTestSupport.h"
#include "common/MovedSourceProgram.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/TempSettings.h"
#include "device/plugins/InstCache.h"
#include "foundation/FileFinder.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "gui/ItemRoles.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// The files of a program's line tables and the address ranges their rows cover, by clean path.
struct LINE_TABLE_FILES
{
    // Start is inside a range and end is not. A file that is named in a table but has no rows
    // keeps an empty list, which is how the test knows a file without code.
    std::map<QString, std::vector<std::pair<U64, U64>>> Ranges; // every file, ranges possibly none
};

// `llvm-dwarfdump --debug-line`: each table's directories and files, then its rows; a row's
// range reaches to the next row of its sequence.
LINE_TABLE_FILES ReadLineTableFiles(const QString &elf)
{
    static const QRegularExpression directory(
        QStringLiteral("^include_directories\\[\\s*(\\d+)\\] = \"(.*)\"$"));
    static const QRegularExpression fileEntry(QStringLiteral("^file_names\\[\\s*(\\d+)\\]:$"));
    static const QRegularExpression name(QStringLiteral("^\\s+name: \"(.*)\"$"));
    static const QRegularExpression dirIndex(QStringLiteral("^\\s+dir_index: (\\d+)$"));
    // Captures the address and the file number; line and column are matched but not kept. A row
    // starting "0x0100 12 3 1" gives address 0x100 and file 1.
    static const QRegularExpression row(QStringLiteral("^0x([0-9a-f]+)\\s+\\d+\\s+\\d+\\s+(\\d+)\\s.*$"));
    LINE_TABLE_FILES files;
    std::map<int, QString> dirs;
    std::map<int, QString> fileNames;
    std::map<int, int> fileDirs;
    int currentFile = -1;
    // True while the last row read still waits for the address at which its range ends; openStart
    // and openFile describe that row.
    bool open = false;
    U64 openStart = 0;
    int openFile = -1;
    // Reads the maps of the current table, so a number has to be resolved before the next table
    // begins. An absolute file name stands alone, any other is put behind its directory.
    const auto pathOf = [&](int file) {
        const QString fileName = fileNames[file];
        if (QDir::isAbsolutePath(fileName))
            return QDir::cleanPath(fileName);
        return QDir::cleanPath(dirs[fileDirs[file]] + QLatin1Char('/') + fileName);
    };
    const std::string out = RunTool(QStringLiteral("llvm-dwarfdump"), {QStringLiteral("--debug-line"), elf});
    for (const QString &text : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        // Directory and file numbers start over in each table, so the maps are emptied. Otherwise
        // a number could resolve to a file of the table before.
        if (text.startsWith(QLatin1String("debug_line["))) {
            dirs.clear();
            fileNames.clear();
            fileDirs.clear();
            open = false;
            continue;
        }
        QRegularExpressionMatch match = directory.match(text);
        if (match.hasMatch()) {
            dirs[match.captured(1).toInt()] = match.captured(2);
            continue;
        }
        match = fileEntry.match(text);
        if (match.hasMatch()) {
            currentFile = match.captured(1).toInt();
            continue;
        }
        match = name.match(text);
        if (match.hasMatch() && currentFile >= 0) {
            fileNames[currentFile] = match.captured(1);
            continue;
        }
        match = dirIndex.match(text);
        if (match.hasMatch() && currentFile >= 0) {
            fileDirs[currentFile] = match.captured(1).toInt();
            // The bare look-up creates an entry without ranges, so files that produce no code are
            // listed too. It waits for the dir_index line, because only then are both the name and
            // the directory known.
            files.Ranges[pathOf(currentFile)];
            continue;
        }
        match = row.match(text);
        if (!match.hasMatch())
            continue;
        const U64 address = match.captured(1).toULongLong(nullptr, 16);
        // The range belongs to the file of the previous row and ends at this row's address. Rows
        // at 0x100 for file 1, 0x104 for file 2 and an end of sequence at 0x108 give [0x100,
        // 0x104) to file 1 and [0x104, 0x108) to file 2. Two rows at one address give no range for
        // the first.
        if (open && address > openStart)
            files.Ranges[pathOf(openFile)].push_back({openStart, address});
        // The row that ends a sequence only closes a range. Leaving it open would count the gap up
        // to the next sequence as code.
        open = !text.contains(QLatin1String("end_sequence"));
        openStart = address;
        openFile = match.captured(2).toInt();
    }
    return files;
}

// The bytes the ranges cover, each byte once.
U64 CoveredBytes(std::vector<std::pair<U64, U64>> ranges)
{
    // The single pass below needs the ranges in order of their starts. The argument is a copy, so
    // the caller's list keeps its order.
    std::sort(ranges.begin(), ranges.end());
    U64 total = 0;
    U64 reached = 0;
    for (const auto &[start, end] : ranges) {
        // Only the part beyond what was already reached counts. [0, 8), [4, 6) and [4, 12) add 8,
        // 0 and 4 and give 12.
        const U64 from = std::max(start, reached);
        if (end > from)
            total += end - from;
        reached = std::max(reached, end);
    }
    return total;
}

// Looks at the ranges one by one, since they may overlap and aren't sorted. The end address itself
// is outside, so an instruction there belongs to the range that follows.
bool Covers(const std::vector<std::pair<U64, U64>> &ranges, U64 address)
{
    for (const auto &[start, end] : ranges)
        if (address >= start && address < end)
            return true;
    return false;
}

// The window with its model under the tester, for one opened program.
class CSourceFilesHost
{
public:
    // The tester is attached before a program is opened, so it also watches the first filling of
    // the model. In fatal mode a broken model rule aborts the test run instead of adding one
    // failed check.
    CSourceFilesHost()
    {
        Window = std::make_unique<CSourceFilesWindow>();
        Tester = std::make_unique<QAbstractItemModelTester>(
            Window->GetFilesModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        Window->resize(600, 400);
        Window->show();
    }
    CSourceFilesDataModel *Model() const { return Window->GetFilesModel(); }
    // Compares the clean path from the program, which stays findable when the shown path has moved
    // to another place. The result is a row of the model and not of the sorted view; -1 means no
    // such file.
    int RowOfPath(const QString &cleanPath) const
    {
        for (int row = 0; row < Model()->rowCount(); ++row)
            if (Model()->GetFiles()[row].CleanPath == cleanPath)
                return row;
        return -1;
    }
    // Reads the model directly, so row numbers match GetFiles() whatever the view's sort order is.
    QVariant Cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return Model()->data(Model()->index(row, column), role);
    }

    // Destroyed after the tester, which is declared below it and watches the window's model. Keep
    // this order.
    std::unique_ptr<CSourceFilesWindow> Window;
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

// The folder is fixed at build time by a define; the test programs are looked up by name below it.
const QString kTargets = QStringLiteral(TELVO_TARGETS_DIR);

// The parameter is the name of a program file inside kTargets.
class SourceFilesProgramTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(SourceFilesProgramTest, RowsAreTheLineTableFilesAndTheirSizesAndInstructionCounts)
{
    ASSERT_TOOL_INSTALLED("llvm-dwarfdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const QString elf = kTargets + QLatin1Char('/') + QLatin1String(GetParam());
    // Declared before the program and the window, so the temporary settings are in place first and
    // are removed last.
    CTempSettings settings;
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    const LINE_TABLE_FILES oracle = ReadLineTableFiles(elf);
    ASSERT_FALSE(oracle.Ranges.empty()) << "llvm-dwarfdump gave no line table";
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), elf}));
    ASSERT_FALSE(listing.empty());

    CSourceFilesHost host;
    host.Window->OnProgramFileOpened(elf);
    // The compiler's pseudo files appear in the tables but must not become rows. They are tested
    // by their ending, because the path was joined with a directory.
    std::set<QString> expected;
    for (const auto &entry : oracle.Ranges)
        if (!entry.first.endsWith(QLatin1String("<built-in>")) &&
            !entry.first.endsWith(QLatin1String("<stdin>")))
            expected.insert(entry.first);
    std::set<QString> shown;
    // insert reports whether the path was new, so a second row for the same file fails here; the
    // set comparison afterwards couldn't see it.
    for (const CSrcFile &file : host.Model()->GetFiles())
        EXPECT_TRUE(shown.insert(file.CleanPath).second) << "two rows for " << file.CleanPath.toStdString();
    EXPECT_EQ(shown, expected);

    for (int row = 0; row < host.Model()->rowCount(); ++row) {
        const CSrcFile &file = host.Model()->GetFiles()[row];
        const auto ranges = oracle.Ranges.find(file.CleanPath);
        // A row unknown to the tables has already failed the set comparison, and there is nothing
        // to check its numbers against.
        if (ranges == oracle.Ranges.end())
            continue;
        const U64 size = CoveredBytes(ranges->second);
        U64 insts = 0;
        // Data words inside the ranges don't count as instructions, although their bytes are part
        // of the size above.
        for (const OBJDUMP_LISTING_LINE &line : listing)
            insts += !line.IsData && Covers(ranges->second, line.Address);
        SCOPED_TRACE(file.CleanPath.toStdString());
        // The sort role carries the plain number, while the displayed text is checked only for
        // being empty at size 0.
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_SIZE, ROLE_SORT_VALUE).toULongLong(), size);
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_SIZE).toString().isEmpty(), size == 0);
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_INSTS, ROLE_SORT_VALUE).toULongLong(), insts);
        // Code decides first: a header with code of its own is "compiled" like any source. Without
        // code, the endings .h and .hpp give "included" and everything else "external".
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_STATUS).toString(),
                  size > 0 ? QStringLiteral("compiled")
                           : ((file.CleanPath.endsWith(QLatin1String(".h")) ||
                               file.CleanPath.endsWith(QLatin1String(".hpp")))
                                  ? QStringLiteral("included")
                                  : QStringLiteral("external")));
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_PATH).toString(), file.CleanPath);
        EXPECT_TRUE(host.Cell(row, CSourceFilesDataModel::COLUMN_FILE, ROLE_SORT_FIRST).toBool());
        // Every file of these programs lies on disk.
        EXPECT_TRUE(file.Present);
        EXPECT_EQ(host.Model()->GetFileRecord(file.FileNo).CleanPath, file.CleanPath);
    }
    EXPECT_EQ(host.Window->GetFilePaths().size(), host.Model()->rowCount());

    // Before start-up completes and before any analysis, a file with code counts no instruction:
    // the count is marked as possibly wrong.
    const CSysVarOverride notStarted(VAR_STARTUP_COMPLETE, 0);
    // The override and this call both come before Refresh, because the counts checked below are
    // those the refresh takes.
    InstCache_ClearAnalysed();
    host.Model()->Refresh();
    char message[256] = {};
    // The tool tip is compared with the text from the message table and not with a copy of the
    // wording.
    Msg_GetMessage(156, message, I32(sizeof message));
    for (int row = 0; row < host.Model()->rowCount(); ++row) {
        const CSrcFile &file = host.Model()->GetFiles()[row];
        SCOPED_TRACE(file.CleanPath.toStdString());
        // Files without code are exempt: zero is the right count for them, so they carry no mark.
        const bool suspect = file.CodeSize > 0;
        EXPECT_EQ(file.InstCount, 0u);
        EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_INSTS, Qt::DecorationRole).isValid(), suspect);
        if (suspect)
            EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_INSTS, Qt::ToolTipRole).toString(),
                      QString::fromUtf8(message));
    }
    // An unknown file number and an invalid index both give a record with number 0, so callers
    // test FileNo and need no separate failure result.
    EXPECT_EQ(host.Model()->GetFileRecord(0xDEADBEEF).FileNo, 0u);
    EXPECT_EQ(host.Model()->GetRecordAt(QModelIndex()).FileNo, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, SourceFilesProgramTest, ::testing::Values("codeview.elf", "cm3_demo.elf"));

// ---- A program whose source is gone

// The user actions the window's menu offers, linked to actions with their object names.
class CFileActions
{
public:
    CFileActions()
    {
        // The object names are what RecordMenu writes down, so the strings expected by the tests
        // have to match these.
        for (const auto &[id, name] :
             {std::pair{CSourceFilesWindow::ACTION_ID_FILE_SELECT_IN_EXPLORER, "actionFileSelectInExplorer"},
              std::pair{CSourceFilesWindow::ACTION_ID_FILE_LOCATE, "actionFileLocateOnDisk"}}) {
            auto *action = new QAction(QLatin1String(name), &m_Owner);
            action->setObjectName(QLatin1String(name));
            ACTION_LinkQAction(id, action);
        }
    }
    // Runs before m_Owner is destroyed. The actions are children of that widget and die with it,
    // so the links to them have to be cut first.
    ~CFileActions() { ACTION_UnlinkWidgetActions(&m_Owner); }

private:
    QWidget m_Owner;
};

// The menu hook is a plain function that can't carry state, so its result passes to the test
// through this global.
QStringList g_MenuEntries; // GUI thread only

// Each call starts over, so the list describes the last menu only. Entries are object names, which
// don't depend on the displayed text, and "-" marks a separator.
void RecordMenu(QMenu *menu, const QPoint &)
{
    g_MenuEntries.clear();
    for (QAction *action : menu->actions())
        g_MenuEntries.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
}

class SourceFilesMissingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
        ASSERT_TRUE(m_Program.Ready()) << m_Program.Error;
        m_Source = m_Program.Source;
        m_Moved = m_Program.Moved;
        m_Elf = m_Program.Elf;
        PopupMenu_SetExecHook(RecordMenu);
    }
    // Also runs when SetUp stopped early. The hook is global, and leaving it set would have the
    // menus of later tests recorded too.
    void TearDown() override { PopupMenu_SetExecHook(nullptr); }

    CTempSettings m_Settings;
    CMovedSourceProgram m_Program;
    QString m_Source;
    QString m_Moved;
    QString m_Elf;
};

TEST_F(SourceFilesMissingTest, AMissingFileOffersOnlyLocateAndATypedPathAddsOneAliasAndResolvesIt)
{
    CSourceFilesHost host;
    host.Window->OnProgramFileOpened(m_Elf);
    const int row = host.RowOfPath(QDir::cleanPath(m_Source));
    ASSERT_GE(row, 0);
    const CSrcFile &file = host.Model()->GetFiles()[row];
    EXPECT_FALSE(file.Present);
    // The status tells what the program's tables say, so it stays "compiled" although the file
    // isn't on disk. Only the icon and the sort group show that it is missing.
    EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_STATUS).toString(), QStringLiteral("compiled"));
    // Icons can't be compared directly, so both are drawn at 16 pixels and the images compared.
    const QIcon missingIcon =
        host.Cell(row, CSourceFilesDataModel::COLUMN_FILE, Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(missingIcon.pixmap(16).toImage(),
              QIcon(QStringLiteral(":/Resources/Icons/document--exclamation.png")).pixmap(16).toImage());
    EXPECT_FALSE(host.Cell(row, CSourceFilesDataModel::COLUMN_FILE, ROLE_SORT_FIRST).toBool());

    // The menu of the missing file: Locate, before the separator, alone.
    CFileActions fileActions;
    // The menu is built for the view's current row. The view has its own order, so the model's
    // index is translated before it is set.
    host.Window->GetView()->setCurrentIndex(host.Window->MapFromSource(host.Model()->index(row, 0)));
    host.Window->OnContextMenuRequested(QPoint(5, 5));
    ASSERT_FALSE(g_MenuEntries.isEmpty());
    EXPECT_EQ(g_MenuEntries.first(), QStringLiteral("actionFileLocateOnDisk"));
    EXPECT_EQ(g_MenuEntries.value(1), QStringLiteral("-"));
    EXPECT_FALSE(g_MenuEntries.contains(QStringLiteral("actionSrcFilesOpen")));
    EXPECT_FALSE(g_MenuEntries.contains(QStringLiteral("actionFileSelectInExplorer")));
    EXPECT_EQ(ACTION_GetArgs(CSourceFilesWindow::ACTION_ID_FILE_LOCATE), QStringList{file.Path});

    // Typing a path: the alias command once, as the main window runs it (then a refresh).
    CCommandRecorder alias({}, {CSourceFilesDataModel::ACTION_ID_PROJECT_ADD_FILE_ALIAS});
    const QModelIndex pathCell = host.Model()->index(row, CSourceFilesDataModel::COLUMN_PATH);
    EXPECT_TRUE(host.Model()->flags(pathCell) & Qt::ItemIsEditable);
    // The path cell can be edited but not selected.
    EXPECT_FALSE(host.Model()->flags(pathCell) & Qt::ItemIsSelectable);
    // Entering the path it already has is accepted but must not run the command, or leaving the
    // editor unchanged would add an alias from the file to itself.
    EXPECT_TRUE(host.Model()->setData(pathCell, QDir::cleanPath(m_Source))); // the same text: nothing
    EXPECT_TRUE(alias.Calls.isEmpty());
    EXPECT_TRUE(host.Model()->setData(pathCell, m_Moved));
    ASSERT_EQ(alias.Calls.size(), 1);
    EXPECT_EQ(alias.Calls[0], QStringLiteral("Project.AddFileAlias(") + QDir::cleanPath(m_Source) +
                                  QStringLiteral(", ") + m_Moved + QLatin1Char(')'));
    // The recorder only noted the command, so the test does its work by hand: first the alias,
    // then the refresh that looks the file up through it.
    CFileFinder::GetInstance()->AddFileAlias(QDir::cleanPath(m_Source), m_Moved);
    host.Model()->Refresh();
    const CSrcFile &repaired = host.Model()->GetFiles()[row];
    EXPECT_TRUE(repaired.Present);
    EXPECT_EQ(repaired.Path, m_Moved);
    EXPECT_EQ(repaired.FileNo, file.FileNo);
    EXPECT_GT(repaired.CodeSize, 0u); // the program's facts stay with the repaired file
    EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_STATUS).toString(), QStringLiteral("compiled"));
    EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_FILE, Qt::DecorationRole)
                  .value<QIcon>()
                  .pixmap(16)
                  .toImage(),
              QIcon(QStringLiteral(":/Resources/Icons/document-binary.png")).pixmap(16).toImage());

    // A present file: open and show in the file browser, with its path as one argument.
    host.Window->GetView()->setCurrentIndex(host.Window->MapFromSource(host.Model()->index(row, 0)));
    host.Window->OnContextMenuRequested(QPoint(5, 5));
    // Only the first three entries are fixed; what the menu offers after the separator is left
    // open.
    EXPECT_EQ(g_MenuEntries.mid(0, 3),
              (QStringList{QStringLiteral("actionSrcFilesOpen"), QStringLiteral("actionFileSelectInExplorer"),
                           QStringLiteral("-")}));
    EXPECT_EQ(ACTION_GetArgs(CSourceFilesWindow::ACTION_ID_FILE_SELECT_IN_EXPLORER), QStringList{m_Moved});
    CCommandRecorder open({"File.Open"});
    host.Window->OnActionOpenTriggered();
    EXPECT_EQ(open.Calls, QStringList{QStringLiteral("File.Open(") + m_Moved + QLatin1Char(')')});
    // The finder is shared by the whole process, so the alias would otherwise still redirect this
    // path in later tests.
    CFileFinder::GetInstance()->Reset();
}

// A missing file the finder located: its row takes the found file (present, its path shown, the
// program's facts kept), and opening the program's path in the source window opens the found
// file with the row's facts.
TEST_F(SourceFilesMissingTest, ALocatedFileMovesItsRowAndTheDocumentOpensThere)
{
    CSourceFilesHost host;
    host.Window->OnProgramFileOpened(m_Elf);
    const QString programPath = QDir::cleanPath(m_Source);
    const int row = host.RowOfPath(programPath);
    ASSERT_GE(row, 0);
    // A copy on purpose: ReplacePath changes the row, and the checks below need the values from
    // before.
    const CSrcFile missing = host.Model()->GetFiles()[row];
    ASSERT_FALSE(missing.Present);
    ASSERT_GT(missing.CodeSize, 0u);

    host.Model()->ReplacePath(QStringLiteral("/elsewhere/gone.c"), m_Moved); // names no row
    EXPECT_FALSE(host.Model()->GetFiles()[row].Present);
    // No refresh follows: the row has to change in place, and the look-up by file number has to
    // give the new path as well.
    host.Model()->ReplacePath(missing.Path, m_Moved);
    const CSrcFile &located = host.Model()->GetFiles()[row];
    EXPECT_TRUE(located.Present);
    EXPECT_EQ(located.Path, m_Moved);
    EXPECT_EQ(host.Cell(row, CSourceFilesDataModel::COLUMN_PATH).toString(), m_Moved);
    EXPECT_EQ(located.FileNo, missing.FileNo);
    EXPECT_EQ(located.CodeSize, missing.CodeSize);
    EXPECT_EQ(located.InstCount, missing.InstCount);
    EXPECT_EQ(host.Model()->GetFileRecord(missing.FileNo).Path, m_Moved);

    CSourceWindow *source = CSourceWindow::GetInstance();
    // Opened by the old path, which no longer exists on disk; the active file must come out with
    // the new path and the code size from the row.
    source->Open(missing.Path, DOC_OPEN_FRONT);
    const CSrcFile doc = source->GetActiveFile();
    EXPECT_EQ(doc.Path, m_Moved);
    EXPECT_TRUE(doc.Present);
    EXPECT_EQ(doc.CodeSize, missing.CodeSize);
    QFile moved(m_Moved);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(source->GetTextEditor()->GetText(), QString::fromUtf8(moved.readAll()));
    // The window is a single shared instance and would otherwise outlive this test, still showing
    // a document of its temporary program.
    CSourceWindow::DestroyInstance();
}

TEST(SourceFilesWindow, AProgramWithoutSourceFilesShowsTheEmptyText)
{
    CSourceFilesHost host;
    // An empty path stands for having no program, and the model must end up without rows instead
    // of failing.
    host.Window->OnProgramFileOpened(QString());
    EXPECT_EQ(host.Model()->rowCount(), 0);
    EXPECT_TRUE(host.Window->IsEmpty());
    EXPECT_EQ(host.Window->GetEmptyWindowText(DEBUG_STATES()), QStringLiteral("No source files"));
}

TEST(SourceFilesWindow, ReopeningTheProgramKeepsSortAndSelectionAnotherOneRebuilds)
{
    CTempSettings settings;
    CProgramWithCore program;
    const QString elf = kTargets + QStringLiteral("/codeview.elf");
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CSourceFilesHost host;
    host.Window->OnProgramFileOpened(elf);
    // Row 2 of the view is selected below, so there must be enough rows for it.
    ASSERT_GT(host.Model()->rowCount(), 3);
    CTreeView *view = host.Window->GetView();
    view->sortByColumn(CSourceFilesDataModel::COLUMN_SIZE, Qt::DescendingOrder);
    const QModelIndex chosen = view->model()->index(2, 0);
    view->setCurrentIndex(chosen);
    // The path is remembered and not the index, since opening the program again may give the file
    // another index. The chosen index belongs to the sorted view and is translated before the
    // model is asked.
    const QString chosenPath = host.Model()->GetRecordAt(host.Window->MapToSource(chosen)).CleanPath;

    host.Window->OnProgramFileOpened(elf);
    // The same path again keeps the view state: sort column, direction and current file are
    // checked in turn. Equal sizes may follow each other in the order check, as several files can
    // have size 0.
    EXPECT_EQ(view->header()->sortIndicatorSection(), int(CSourceFilesDataModel::COLUMN_SIZE));
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(host.Model()->GetRecordAt(host.Window->MapToSource(view->currentIndex())).CleanPath,
              chosenPath);
    // Sorted by size, largest first.
    for (int row = 1; row < view->model()->rowCount(); ++row)
        EXPECT_GE(
            view->model()
                ->index(row - 1, CSourceFilesDataModel::COLUMN_SIZE)
                .data(ROLE_SORT_VALUE)
                .toDouble(),
            view->model()->index(row, CSourceFilesDataModel::COLUMN_SIZE).data(ROLE_SORT_VALUE).toDouble());

    // Another path has to replace the rows. The program is opened before the window is told,
    // because the window reads its files from the opened program.
    const QString other = kTargets + QStringLiteral("/cm3_demo.elf");
    ASSERT_EQ(program.Open(other, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    host.Window->OnProgramFileOpened(other);
    // A negative row means the file is gone: main.c belongs to the first program, while the board
    // file checked next must come from the second.
    EXPECT_LT(host.RowOfPath(QDir::cleanPath(QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview/main.c"))),
              0);
    EXPECT_GE(
        host.RowOfPath(QDir::cleanPath(QStringLiteral(TELVO_SOURCE_DIR "/targets/firmware/board_mps2.c"))),
        0);
}

} // namespace
