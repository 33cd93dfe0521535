// The program model's lifecycle: ELF_Open builds the model in its timed steps or
// leaves it closed, ELF_Close empties it, and a reopen rebuilds it.

#include "ElfTestSupport.h"

#include "program/links/CoreLink.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Collects the Qt debug lines while it lives.
struct DebugLineCapture
{
    // Emptying the shared list before the handler goes in means a capture starts with no lines
    // from an earlier one. The handler that was active is kept so the destructor can put it back.
    DebugLineCapture()
    {
        Lines().clear();
        m_Previous = qInstallMessageHandler(Collect);
    }
    ~DebugLineCapture() { qInstallMessageHandler(m_Previous); }
    // Qt's message handler is a plain function pointer with no object behind it, so the collected
    // lines live in a static rather than a member. Every capture therefore shares one list, and
    // starting a second capture inside another would wipe the first one's lines.
    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    // Warnings and other message types are dropped, and nothing is passed on to the previous
    // handler while a capture lives.
    static void Collect(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtDebugMsg)
            Lines().append(text);
    }
    QtMessageHandler m_Previous;
};

// Prefixes of the step lines in the order the open must log them. The position counts: the entry
// at index 5 ends at an open parenthesis because an item count follows, and the fixture test
// checks that count through steps[5].
const char *const kStepTexts[] = {
    "Initialized program data segments: ",
    "Initialized source file paths found in DWARF line number table: ",
    "Initialized source file paths found in DWARF debug information: ",
    "Initialized ELF debug symbol list: ",
    "Initialized DWARF debug symbol lists: ",
    "Initialized source line mapping information (",
    "Initialized function inline expansions: ",
    "Initialized functions list: ",
    "Initialized call frame information: ",
    "ELF-API wrapper initialized in ",
};

// The time at the end of a step line, in microseconds; -1 when the line has none.
qint64 StepMicros(const QString &line)
{
    // Groups 1 and 2 match a step line ending like ": 12.345 ms", groups 3 and 4 the summary
    // ending like "in 12.345 ms".
    static const QRegularExpression time(QStringLiteral(": (\\d+)\\.(\\d{3}) ms$|in (\\d+)\\.(\\d{3}) ms$"));
    QRegularExpressionMatch match = time.match(line);
    if (!match.hasMatch())
        return -1;
    // The alternative that did not match leaves its groups empty, so the length of group 1 tells
    // which pair to read. For "12.345" the result is 12 * 1000 + 345 = 12345.
    int first = match.capturedLength(1) ? 1 : 3;
    return match.captured(first).toLongLong() * 1000 + match.captured(first + 1).toLongLong();
}

// True only when the model's tables, the line map counts, the program globals and the wrapper's
// own program file are all cleared, so a close that misses one of them shows up here. It takes the
// model lock itself.
bool ModelIsEmpty()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    return model.SourceFiles.Files.isEmpty() && ElfLineMap_AddrEntryCount() == 0 &&
           ElfLineMap_LineEntryCount() == 0 && model.LineMap.LineAddrs.empty() &&
           model.SymbolLists.ElfSymbols.isEmpty() && model.FunctionTables.Functions.isEmpty() &&
           model.SymbolLists.GlobalSymbols.isEmpty() && model.SymbolLists.GlobalVariables.isEmpty() &&
           model.AddrRanges.FunctionTree == nullptr && model.AddrRanges.FileRanges.isEmpty() &&
           model.AddrRanges.FdeStarts.empty() && model.AddrRanges.FuncsAtAddr.isEmpty() &&
           model.SymbolCaches.SymTags.isEmpty() && ELF_ProgramFile == nullptr &&
           ELF_ProgramFilePath.isEmpty() && !ELF_ProgramLoaded && ELF_ScopeFunc == 0 &&
           ELFAPI_GetProgramFile() == nullptr;
}

// The model is process-wide state, so each test closes it on the way in and on the way out, and
// does not depend on what the test before it left open.
class ProgramModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ELF_Close(); }
    void TearDown() override
    {
        ELF_Close();
        ElfTest::CloseAll();
    }
};

TEST_F(ProgramModelTest, EveryGoodFixtureOpensWithItsStepLinesInOrder)
{
    for (const std::string &path : ElfTest::ProgramFixtures()) {
        SCOPED_TRACE(path);
        // Built anew for each fixture and before the open, so the list holds the lines of this
        // open alone, starting with those of its close.
        DebugLineCapture capture;
        ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
        EXPECT_TRUE(ELF_ProgramLoaded);
        EXPECT_EQ(ELF_ProgramFilePath, QString::fromStdString(path));
        EXPECT_NE(ELF_ProgramFile, nullptr);

        // The close of step 2 first, then one line per step and the summary.
        const QStringList &lines = DebugLineCapture::Lines();
        // At least 2 close lines, 10 step lines and 2 count lines, 14 in all; further debug lines
        // are allowed. This asserts rather than expects because the first two entries are indexed
        // next.
        ASSERT_GE(lines.size(), 2 + qsizetype(std::size(kStepTexts)) + 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ELF_Close() after ms: ")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ELF-API Wrapper deinitialized after ms: ")));
        QStringList steps;
        // The match is case-sensitive: "ELF-API wrapper" picks the summary but not the close line,
        // which spells "Wrapper" with a capital.
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("Initialized ")) ||
                line.startsWith(QStringLiteral("ELF-API wrapper")))
                steps.append(line);
        ASSERT_EQ(steps.size(), qsizetype(std::size(kStepTexts)));
        // The step times may repeat but never fall, as they count from one common start. Beginning
        // at 0 also rejects the -1 that StepMicros returns for a line without a time.
        qint64 previous = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            EXPECT_TRUE(steps[i].startsWith(QLatin1String(kStepTexts[i]))) << steps[i].toStdString();
            qint64 micros = StepMicros(steps[i]);
            EXPECT_GE(micros, previous) << steps[i].toStdString();
            previous = micros;
        }

        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_MODEL &model = ElfModel();
        EXPECT_TRUE(
            steps[5].startsWith(QStringLiteral("Initialized source line mapping information (%1 items): ")
                                    .arg(model.LineMap.LineAddrs.size())));
        EXPECT_TRUE(
            lines.contains(QStringLiteral("Function count: %1").arg(model.FunctionTables.Functions.size())));
        EXPECT_TRUE(lines.contains(
            QStringLiteral("Global variable count: %1").arg(model.SymbolLists.GlobalVariables.size())));
        // Global variables, functions, namespaces, compilation units, in that order.
        QList<ELF_SYM_HANDLE> expected = model.SymbolLists.GlobalVariables + model.FunctionTables.Functions +
                                         model.SymbolLists.Namespaces + model.SymbolLists.CompilationUnits;
        EXPECT_EQ(model.SymbolLists.GlobalSymbols, expected);
        EXPECT_FALSE(model.FunctionTables.Functions.isEmpty());
        // The steps consume these three lists.
        EXPECT_TRUE(model.SymbolLists.Subprograms.isEmpty());
        EXPECT_TRUE(model.SymbolLists.InlinedSubroutines.isEmpty());
        EXPECT_TRUE(model.SymbolLists.ElfFunctions.isEmpty());

        // The indexes the open leaves to their first query say when that query built them.
        EXPECT_FALSE(model.AddrRanges.FunctionTreeBuilt);
        EXPECT_FALSE(model.AddrRanges.FileFunctionsBuilt);
        // The capture is still running and lines refers to its live list, so this size marks where
        // the output of the two queries below begins.
        const qsizetype before = lines.size();
        // The order of these two queries fixes the order of the lines checked below: the first
        // builds the function tree, the second the file mapping. With no line addresses or no
        // files, 0 is asked instead, and the index must be built all the same.
        ELF_GetFuncsAtAddrCached(model.LineMap.LineAddrs.empty() ? 0 : model.LineMap.LineAddrs.front());
        ELF_GetFileCodeSize(model.SourceFiles.Files.isEmpty() ? 0
                                                              : model.SourceFiles.Files.constBegin().key());
        const QStringList lazy = lines.mid(before);
        EXPECT_TRUE(model.AddrRanges.FunctionTreeBuilt);
        EXPECT_TRUE(model.AddrRanges.FileFunctionsBuilt);
        // Exactly two lines, so each query builds only its own index and logs it once.
        ASSERT_EQ(lazy.size(), 2) << lazy.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lazy[0].startsWith(QStringLiteral("Initialized function interval tree on first use: ")));
        EXPECT_TRUE(lazy[1].startsWith(QStringLiteral("Initialized file function mapping on first use: ")));
    }
}

TEST_F(ProgramModelTest, RefusedFilesLeaveTheModelClosed)
{
    const char *const refused[] = {
        "malformed/empty.elf",     "malformed/truncated.elf",     "malformed/text-file.elf",
        "malformed/object-file.o", "malformed/shared-library.so", "cm3_demo.hex",
        "does-not-exist.elf",
    };
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        // A good program is open first: the failed open must close it all the same.
        ASSERT_EQ(ELF_Open(QString::fromStdString(ElfTest::TargetPath("cm3_demo.elf"))), 0);
        ElfTest::LogCapture log;
        EXPECT_EQ(ELF_Open(QString::fromStdString(ElfTest::TargetPath(name))), -1);
        EXPECT_TRUE(ModelIsEmpty());
        // The lowest segment address is read through Core rather than the model, so ModelIsEmpty
        // does not cover it.
        EXPECT_EQ(Core::GetLowestSegmentAddr(), 0u);
        EXPECT_EQ(ELFAPI_GetCurrentFile(), nullptr);
    }
    // The loop has left the model closed, so this refusal starts with nothing open.
    EXPECT_EQ(ELF_Open(QString()), -1);
    EXPECT_TRUE(ModelIsEmpty());
}

TEST_F(ProgramModelTest, CloseWithNothingOpenLogsBothLines)
{
    DebugLineCapture capture;
    // SetUp has already closed the model, so this is a repeated close. It must still log its two
    // lines, and SetUp's own are not counted because the capture starts after it.
    ELF_Close();
    const QStringList &lines = DebugLineCapture::Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^ELF_Close\\(\\) after ms: \\d+$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ELF-API Wrapper deinitialized after ms: \\d+$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(ModelIsEmpty());
}

TEST_F(ProgramModelTest, ReopenRebuildsAndDropsCaches)
{
    const QString path = QString::fromStdString(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_EQ(ELF_Open(path), 0);
    ELF_MODEL before;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        // A copy, since ElfModel() returns a reference to the one model that the reopen refills.
        // It is taken before the fake entry goes in, and the block releases the lock before the
        // next open.
        before = ElfModel();
        // A cache entry a query would leave behind.
        ElfModel().SymbolCaches.SymTags.insert(0x1234, 99);
        // A scope function from the old model, which the reopen must reset to 0; value(0) yields
        // the first function, or 0 if the list is empty.
        ELF_ScopeFunc = before.FunctionTables.Functions.value(0);
    }
    ASSERT_EQ(ELF_Open(path), 0);
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &after = ElfModel();
    EXPECT_FALSE(after.SymbolCaches.SymTags.contains(0x1234));
    EXPECT_EQ(ELF_ScopeFunc, 0u);
    // Handles are compared by value, so opening the same file twice must hand out the same handles
    // in the same order.
    EXPECT_EQ(after.FunctionTables.Functions, before.FunctionTables.Functions);
    EXPECT_EQ(after.SymbolLists.GlobalSymbols, before.SymbolLists.GlobalSymbols);
    EXPECT_EQ(after.LineMap.LineAddrs, before.LineMap.LineAddrs);
    EXPECT_EQ(after.SourceFiles.Files, before.SourceFiles.Files);
    EXPECT_EQ(after.AddrRanges.FdeStarts, before.AddrRanges.FdeStarts);
    // The function tree waits for the first query that needs it, and stays.
    EXPECT_FALSE(after.AddrRanges.FunctionTreeBuilt);
    ELF_GetFuncsAtAddrCached(after.LineMap.LineAddrs.empty() ? 0 : after.LineMap.LineAddrs.front());
    EXPECT_TRUE(after.AddrRanges.FunctionTreeBuilt);
    EXPECT_NE(after.AddrRanges.FunctionTree, nullptr);
    EXPECT_TRUE(ELF_ProgramLoaded);
    // Only one program file is ever open in the wrapper.
    EXPECT_EQ(ELFAPI_GetProgramFile(), ELF_ProgramFile);
}

TEST_F(ProgramModelTest, InImageTestUsesTheLowestSegment)
{
    ASSERT_EQ(ELF_Open(QString::fromStdString(ElfTest::TargetPath("rv32_demo.elf"))), 0);
    QMutexLocker locker(&ELF_ModelMutex);
    const U64 floor = Core::GetLowestSegmentAddr();
    // Above zero, so that floor - 1 below does not wrap round to the top of the address space.
    ASSERT_GT(floor, 0u);
    EXPECT_TRUE(ELF_IsInImage(floor));
    EXPECT_FALSE(ELF_IsInImage(floor - 1));
    // The highest address is far above the floor, so a test against the lowest segment alone would
    // accept it.
    EXPECT_FALSE(ELF_IsInImage(~0ull));
    EXPECT_TRUE(ELF_IsRangeInImage(floor, 4));
    // An empty range is refused even where its start address is in the image.
    EXPECT_FALSE(ELF_IsRangeInImage(floor, 0));
    // Covers floor - 2 to floor + 1: the last two bytes reach the image, but a range that starts
    // below it is refused.
    EXPECT_FALSE(ELF_IsRangeInImage(floor - 2, 4));
}

} // namespace
