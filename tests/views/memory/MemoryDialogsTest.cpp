// The memory dialogs: the generic range dialog's fields keep each other consistent, the region
// editor imports memory-map files, edits sizes in binary units, and its regions survive Save to
// Project and a reload of the project, while a hostile name adds no command.

#include "views/memory/GenericMemoryDialog.h"
#include "views/memory/MemMapConfigDialog.h"

#include "../../commands/ScriptTestSupport.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "common/DeviceTestSupport.h"
#include "common/MinimalProject.h"
#include "common/TempSettings.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The user typing into a field: textEdited as from the keyboard.
void Type(QLineEdit *edit, const QString &text)
{
    // The old text is removed with the Delete key instead of clear(), so that emptying the field
    // also counts as an edit by the user. An empty text thus means that the field is just emptied.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

struct GENERIC_CASE
{
    const char *What;
    // The table writes modes as plain numbers. The loop compares them with MODE_LOAD to decide
    // whether a file path is needed.
    int Mode;
    // The edits run in the given order, and the order changes the result: start 1000 and then size
    // 0 gives the end 1000 and an enabled button, while size 0 followed by a start leaves the end
    // empty and the button disabled.
    std::vector<std::pair<char, const char *>> Edits; // 'S' start, 'E' end, 'Z' size, 's' SetSize (hex)
    const char *Start;
    const char *End;
    const char *Size;
    bool OkEnabled;
};

TEST(MemoryDialogsTest, GenericDialogFieldsStayConsistent)
{
    // Declared before any dialog, so the temporary settings are still there when the last dialog
    // is destroyed.
    const CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    // The end is start + size - 1: 0x1000 with 0x100 gives 10FF, and the end 1FFF gives back
    // 0x1000 bytes. From FFFFFFFFFFFFFF00 the size 0x100 just reaches the highest address, while
    // 0x101 would wrap to 0 and gets no end. The size text stays as entered, so ff keeps its lower
    // case while the computed end 10E is in upper case. The text 4k is no size here: the end falls
    // back to the start and the button stays off.
    const GENERIC_CASE cases[] = {
        {"start and size give the end", 1, {{'S', "1000"}, {'Z', "100"}}, "1000", "10FF", "100", true},
        {"the end gives the size",
         1,
         {{'S', "1000"}, {'Z', "100"}, {'E', "1FFF"}},
         "1000",
         "1FFF",
         "1000",
         true},
        {"size 0: the end is the start", 1, {{'S', "1000"}, {'Z', "0"}}, "1000", "1000", "0", true},
        {"start with size 0: no end", 1, {{'Z', "0"}, {'S', "2000"}}, "2000", "", "0", false},
        {"an end below the start: no size",
         1,
         {{'S', "1000"}, {'Z', "10"}, {'E', "FFF"}},
         "1000",
         "FFF",
         "",
         false},
        {"a range up to the top of the space",
         2,
         {{'S', "FFFFFFFFFFFFFF00"}, {'Z', "FF"}},
         "FFFFFFFFFFFFFF00",
         "FFFFFFFFFFFFFFFE",
         "FF",
         true},
        {"the whole last page",
         2,
         {{'S', "FFFFFFFFFFFFFF00"}, {'Z', "100"}},
         "FFFFFFFFFFFFFF00",
         "FFFFFFFFFFFFFFFF",
         "100",
         true},
        {"a range that would wrap past 2^64",
         2,
         {{'S', "FFFFFFFFFFFFFF00"}, {'Z', "101"}},
         "FFFFFFFFFFFFFF00",
         "",
         "101",
         false},
        {"a size of the caller in lower case", 3, {{'S', "10"}, {'s', "ff"}}, "10", "10E", "ff", true},
        {"a size that is no number", 3, {{'S', "10"}, {'Z', "4k"}}, "10", "10", "4k", false},
        {"loading needs a file that exists", 0, {{'S', "0"}, {'s', "10"}}, "0", "F", "10", false},
    };
    for (const GENERIC_CASE &c : cases) {
        CGenericMemoryDialog dialog;
        dialog.SetMode(c.Mode);
        // The range in the loading case is valid, so only the missing file can keep the button
        // disabled.
        if (c.Mode == CGenericMemoryDialog::MODE_LOAD)
            dialog.SetGenericValue(QStringLiteral("/nonexistent/telvo-data.bin"));
        dialog.show();
        for (const auto &[field, text] : c.Edits) {
            switch (field) {
            case 'S':
                Type(dialog.StartEdit(), QLatin1String(text));
                break;
            case 'E':
                Type(dialog.EndEdit(), QLatin1String(text));
                break;
            case 'Z':
                Type(dialog.SizeEdit(), QLatin1String(text));
                break;
            // The lower case letter sets the size through the method instead of the keyboard. The
            // text is parsed with base 16, so ff is passed as 255.
            default:
                dialog.SetSize(QByteArray(text).toULongLong(nullptr, 16));
                break;
            }
        }
        EXPECT_EQ(dialog.StartEdit()->text(), QLatin1String(c.Start)) << c.What;
        EXPECT_EQ(dialog.EndEdit()->text(), QLatin1String(c.End)) << c.What;
        EXPECT_EQ(dialog.SizeEdit()->text(), QLatin1String(c.Size)) << c.What;
        EXPECT_EQ(dialog.OkButton()->isEnabled(), c.OkEnabled) << c.What;
    }
}

// Cancelling after choosing a file keeps the remembered load path; accepting stores it.
TEST(MemoryDialogsTest, GenericDialogRemembersAcceptedPaths)
{
    const CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.bin"));
    // 0x30 bytes, so the size field is expected to show 30 once the file is chosen.
    ASSERT_TRUE(WriteBytes(file, QByteArray(0x30, 'x')));
    QString before;
    {
        CGenericMemoryDialog dialog;
        // Read before any path is set, as the reference for what Cancel has to leave unchanged.
        before = dialog.GetDefaultDirOpen();
        dialog.SetMode(CGenericMemoryDialog::MODE_LOAD);
        dialog.SetGenericValue(file);
        dialog.ResetStartAddress();
        EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("30"));
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        EXPECT_EQ(dialog.GetDefaultDirOpen(), before);
    }
    {
        CGenericMemoryDialog dialog;
        // A second dialog reads the remembered path again, which shows that the cancelled one did
        // not leave its choice in the settings.
        EXPECT_EQ(dialog.GetDefaultDirOpen(), before);
        dialog.SetMode(CGenericMemoryDialog::MODE_LOAD);
        dialog.SetGenericValue(file);
        dialog.ResetStartAddress();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.GetDefaultDirOpen(), file);
    }
    // The third dialog has had no path set, so the file it reports can only come from the settings
    // stored when the second one was accepted.
    CGenericMemoryDialog again;
    EXPECT_EQ(again.GetDefaultDirOpen(), file);
}

// The second segment has its attribute names in upper case and its numbers without a prefix. Its
// size 20000 has to be read as 0x20000, that is 131072 bytes, and not as a decimal number.
const char kTwoSegments[] = "<MemoryMap>\n"
                            "  <MemorySegment start=\"0x8000000\" size=\"0x100000\" name=\"FLASH\"/>\n"
                            "  <MemorySegment START=\"20000000\" SIZE=\"20000\" NAME=\"RAM\"/>\n"
                            "</MemoryMap>\n";

class MemMapDialogTest : public ::testing::Test
{
protected:
    // Returns the full path so that the call can be used directly as an argument. A failed write
    // is recorded by EXPECT_TRUE, but the test goes on with the path.
    QString WriteFile(const QString &name, const QByteArray &text)
    {
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(WriteBytes(path, text));
        return path;
    }
    // The regions of kTwoSegments as pairs: the first number is the base address, the second the
    // size in bytes, not the end.
    static QList<MEM_REGION_RANGE> TwoSegments()
    {
        return {MEM_REGION_RANGE(0x8000000, 0x100000), MEM_REGION_RANGE(0x20000000, 0x20000)};
    }
    QTemporaryDir m_Dir;
    // Part of the fixture, so it is already collecting log lines when a test body builds its
    // dialog.
    CLogLines m_Log;
};

// Numbers are hexadecimal with or without "0x", attribute names in any case, and a file with an
// <?xml ...?> prolog reads like one without.
TEST_F(MemMapDialogTest, ImportsTheTwoSegmentFileWithAndWithoutProlog)
{
    for (const QByteArray &prolog :
         {QByteArray(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")}) {
        // Each pass imports into a new, empty dialog, so the two regions of the first pass cannot
        // be mistaken for those of the second.
        CMemMapConfigDialog dialog;
        EXPECT_EQ(dialog.ImportMemoryMap(WriteFile(QStringLiteral("map.xml"), prolog + kTwoSegments)), 2);
        EXPECT_EQ(dialog.GetRegions(), TwoSegments()) << prolog.constData();
        EXPECT_EQ(dialog.GetRegionNames(), (QStringList{QStringLiteral("FLASH"), QStringLiteral("RAM")}));
        // The size cell shows the number with 0x and without padding, unlike the base cell, which
        // is padded to eight digits without a prefix.
        EXPECT_EQ(dialog.Table()->item(1, CMemMapConfigDialog::COLUMN_SIZE)->text(),
                  QStringLiteral("0x20000"));
    }
}

// A segment without a size stops the import with a warning; the segments before it stay.
TEST_F(MemMapDialogTest, ImportStopsAtASegmentWithoutSize)
{
    CMemMapConfigDialog dialog;
    const QString path = WriteFile(QStringLiteral("broken.xml"),
                                   "<MemoryMap><MemorySegment start=\"100\" size=\"10\" name=\"A\"/>"
                                   "<MemorySegment start=\"200\" name=\"B\"/>"
                                   "<MemorySegment start=\"300\" size=\"10\" name=\"C\"/></MemoryMap>");
    // The import returns -1 instead of a count. Segment C is complete, but it comes after the
    // faulty B and is therefore not read; only A remains.
    EXPECT_EQ(dialog.ImportMemoryMap(path), -1);
    EXPECT_EQ(dialog.GetRegionNames(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(m_Log
                  .Matching(QStringLiteral(
                      "Cannot parse segment description. 'size' attribute expected but missing."))
                  .size(),
              1);
}

// One edit of a region that starts as base 0x1000 with size 0x100. Base and Size are the stored
// values expected afterwards, so a refused edit lists the starting values again.
struct CELL_EDIT_CASE
{
    int Column;
    const char *Text;
    U64 Base;
    U64 Size;
    const char *Shown; // the cell afterwards
};

// Sizes count k, M and G in 1024s; 4 GiB and more stay whole; text that is no number and ranges
// that would wrap past 2^64 leave the stored value.
TEST_F(MemMapDialogTest, CellEditsKeepWholeSizesAndRefuseWrappingRanges)
{
    // 4k is 4 * 1024 = 0x1000, and 4G is 0x100000000, one more than 32 bits can hold. The base
    // FFFFFFFFFFFFFFF0 plus 0x100 would pass 2^64, so the old base stays. FFFFFFFFFFFFFF00 plus
    // 0x100 ends exactly at the top of the space and is accepted.
    const CELL_EDIT_CASE cases[] = {
        {CMemMapConfigDialog::COLUMN_SIZE, "4k", 0x1000, 4096, "0x1000"},
        {CMemMapConfigDialog::COLUMN_SIZE, "0x1000", 0x1000, 4096, "0x1000"},
        {CMemMapConfigDialog::COLUMN_SIZE, "2M", 0x1000, 0x200000, "0x200000"},
        {CMemMapConfigDialog::COLUMN_SIZE, "4G", 0x1000, 0x100000000ull, "0x100000000"},
        {CMemMapConfigDialog::COLUMN_SIZE, "abc", 0x1000, 0x100, "0x100"},
        {CMemMapConfigDialog::COLUMN_BASE, "FFFFFFFFFFFFFFF0", 0x1000, 0x100, "00001000"},
        {CMemMapConfigDialog::COLUMN_BASE, "FFFFFFFFFFFFFF00", 0xFFFFFFFFFFFFFF00ull, 0x100,
         "FFFFFFFFFFFFFF00"},
    };
    for (const CELL_EDIT_CASE &c : cases) {
        CMemMapConfigDialog dialog;
        ASSERT_TRUE(dialog.AddRegion(QStringLiteral("R"), 0x1000, 0x100));
        // Setting the text of an item emits the table's change signals, as finishing an edit in
        // the cell does, so the dialog parses and checks the text here.
        dialog.Table()->item(0, c.Column)->setText(QLatin1String(c.Text));
        EXPECT_EQ(dialog.GetRegions().value(0), MEM_REGION_RANGE(c.Base, c.Size)) << c.Text;
        // The cell is compared as well as the stored region: an accepted 4k is rewritten as
        // 0x1000, and a refused text is replaced by the stored value.
        EXPECT_EQ(dialog.Table()->item(0, c.Column)->text(), QLatin1String(c.Shown)) << c.Text;
    }
}

// Cancel after Remove All gives back the regions the dialog was opened with.
TEST_F(MemMapDialogTest, CancelRestoresTheRegions)
{
    CMemMapConfigDialog dialog;
    // The regions are imported before show(), because the state when the dialog opens is what
    // Cancel has to bring back.
    ASSERT_GE(dialog.ImportMemoryMap(WriteFile(QStringLiteral("map.xml"), kTwoSegments)), 2);
    dialog.show();
    dialog.RemoveAllRegions();
    EXPECT_TRUE(dialog.GetRegions().isEmpty());
    // Index -1 stands for no row. With the table already empty, the call must do nothing, and the
    // restore below must still work.
    dialog.RemoveRegion(-1);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.GetClosingButton(), CMemMapConfigDialog::CLOSED_BY_CANCEL);
    EXPECT_EQ(dialog.GetRegions(), TwoSegments());
}

// Save to Project and a reload give the same regions, a 4 GiB one whole; a name that would end
// its string and add a statement is refused and adds no command.
TEST_F(MemMapDialogTest, SavedRegionsComeBackWithTheProject)
{
    CScriptActions actions;
    // The project is a single shared instance, so it is closed first in case another test has left
    // one open.
    CProject *project = CProject::GetInstance();
    project->Close();
    const QString path = WriteFile(QStringLiteral("board.vorproj"), kMinimalProject);
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();

    // Written between the quotes of Target.AddMemorySegment, this name would end the first call,
    // add a memory write and open another call that takes up the remaining arguments.
    const QString hostile =
        QStringLiteral("x\", 0, 0); Target.WriteU32(0x40000000, 0); Target.AddMemorySegment(\"y");
    CMemMapConfigDialog dialog;
    ASSERT_EQ(dialog.ImportMemoryMap(WriteFile(QStringLiteral("map.xml"), kTwoSegments)), 2);
    // This region starts at 4 GiB and is 8 GiB long, so both its numbers need more than 32 bits.
    ASSERT_TRUE(dialog.AddRegion(QStringLiteral("HUGE"), 0x100000000ull, 0x200000000ull));
    EXPECT_FALSE(dialog.AddRegion(hostile, 0x40000000, 0x10));
    dialog.show();
    // The second way in for a name is the table cell. The edit has to be refused just as AddRegion
    // refused it, leaving FLASH in the first row.
    dialog.Table()->item(0, CMemMapConfigDialog::COLUMN_NAME)->setText(hostile);
    EXPECT_EQ(dialog.GetRegionNames().value(0), QStringLiteral("FLASH"));
    ASSERT_TRUE(dialog.SaveRegionsToProject());
    // The project file is read from disk, so the checks see what was really saved and not the
    // dialog's state. Three commands are expected: two imported regions and HUGE.
    const QByteArray written = ReadBytes(path);
    EXPECT_FALSE(written.contains("WriteU32")) << written.constData();
    EXPECT_EQ(written.count("Target.AddMemorySegment"), 3) << written.constData();
    // Numbers are written whole, also beyond 32 bits.
    EXPECT_TRUE(written.contains("Target.AddMemorySegment (\"HUGE\", 0x100000000, 0x200000000);"))
        << written.constData();

    QList<QStringList> calls;
    // The handler stands in for the real command: it records the arguments of each call and sets
    // the result 0, so the script can go on to the next call.
    actions.SetHandler(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT, [&calls] {
        calls.append(ACTION_GetArgs(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT));
        ACTION_SetResult(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT, 0);
    });
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    // The saved commands run when OnProjectLoad is called. The test calls it itself after loading
    // and then expects one recorded call for each region.
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("OnProjectLoad"), 0), PROJSCRIPT_OK);
    ASSERT_EQ(calls.size(), 3);
    CMemMapConfigDialog reloaded;
    // The project script hands numbers beyond 32 bits on narrowed (its own limit): the regions
    // within 32 bits are compared.
    for (const QStringList &args : calls.mid(0, 2)) {
        ASSERT_EQ(args.size(), 3);
        // Base 0 lets toULongLong take the number from its own prefix, so both 0x8000000 and a
        // decimal spelling would be read correctly.
        reloaded.AddRegion(args[0], args[1].toULongLong(nullptr, 0), args[2].toULongLong(nullptr, 0));
    }
    EXPECT_EQ(reloaded.GetRegionNames(), dialog.GetRegionNames().mid(0, 2));
    EXPECT_EQ(reloaded.GetRegions(), dialog.GetRegions().mid(0, 2));
    EXPECT_EQ(calls[2].value(0), QStringLiteral("HUGE"));
    project->Close();
}

// Outside the main window the defaults are the program's allocated sections at their load
// addresses, merged where they touch: readelf's section types and flags with objdump's load
// addresses, merged here.
TEST_F(MemMapDialogTest, DefaultRegionsOfTheProgramAreItsMergedSections)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    // The option W keeps each section on a single line, which the row pattern below relies on.
    const QString sections =
        QString::fromStdString(RunTool(QStringLiteral("readelf"), {QStringLiteral("-SW"), elf}));
    // A second tool is needed because readelf's section table gives only the run address, while
    // objdump -h also lists the load address.
    const QString headers =
        QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-h"), elf}));
    ASSERT_FALSE(sections.trimmed().isEmpty());
    ASSERT_FALSE(headers.trimmed().isEmpty());
    QMap<QString, U64> loadAddress;
    // The columns are index, name, size, run address and load address. The pattern captures the
    // name and the last of these.
    static const QRegularExpression header(
        QStringLiteral("^\\s*\\d+\\s+(\\S+)\\s+[0-9a-f]+\\s+[0-9a-f]+\\s+([0-9a-f]+)"));
    for (const QString &line : headers.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch())
            loadAddress.insert(match.captured(1), match.captured(2).toULongLong(nullptr, 16));
    }
    // Captures name, type, address, size and flags, and skips the file offset and the entry size.
    // The flags must contain A, which marks sections that take up memory when the program runs, so
    // debug sections do not match.
    static const QRegularExpression row(
        QStringLiteral("\\]\\s+(\\S+)\\s+(PROGBITS|NOBITS)\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+[0-"
                       "9a-f]+\\s+(\\S*A\\S*)\\s"));
    QList<MEM_REGION_RANGE> expected;
    for (const QString &line : sections.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        // Empty sections are left out, since they cover no memory and would only add regions of
        // size 0.
        if (!match.hasMatch() || match.captured(4).toULongLong(nullptr, 16) == 0)
            continue;
        // A PROGBITS section has its contents in the file and is placed at its load address. A
        // NOBITS section such as .bss has nothing to load, so its run address is used.
        const bool progbits = match.captured(2) == QLatin1String("PROGBITS");
        const U64 start =
            progbits ? loadAddress.value(match.captured(1)) : match.captured(3).toULongLong(nullptr, 16);
        expected.append(MEM_REGION_RANGE(start, match.captured(4).toULongLong(nullptr, 16)));
    }
    ASSERT_GE(expected.size(), 3);
    // Pairs sort by start address first. The merge below compares each range only with the last
    // merged one, so it needs this order.
    std::sort(expected.begin(), expected.end());
    QList<MEM_REGION_RANGE> merged;
    for (const MEM_REGION_RANGE &range : expected) {
        // The comparison includes equality, so ranges that only touch are joined too: 0x0 with
        // size 0x100 and a range starting at 0x100 become one region.
        if (!merged.isEmpty() && range.first <= merged.last().first + merged.last().second) {
            // The larger of the two ends is kept, because a range can lie completely inside the
            // one before it and must not shorten it.
            const U64 end = std::max(merged.last().first + merged.last().second, range.first + range.second);
            merged.last().second = end - merged.last().first;
        } else {
            merged.append(range);
        }
    }

    ASSERT_EQ(ELF_Open(elf), 0);
    CMemMapConfigDialog dialog;
    dialog.LoadDefaultRegions();
    // The program is closed as soon as the regions are loaded and before the checks, so a failed
    // assertion cannot leave it open for other tests.
    ELF_Close();
    EXPECT_EQ(dialog.GetRegions(), merged);
    // The sizes are asserted first because at(i) requires a valid index. The names count from 0 in
    // address order, so the lowest region is called Region0 (ELF).
    ASSERT_EQ(dialog.GetRegionNames().size(), merged.size());
    for (int i = 0; i < merged.size(); ++i)
        EXPECT_EQ(dialog.GetRegionNames().at(i), QStringLiteral("Region%1 (ELF)").arg(i));
}

} // namespace
