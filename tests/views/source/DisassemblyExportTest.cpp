// The disassembly window's export road on cm3_demo: the CSV table of a function and of an
// address range lists objdump's addresses and mnemonics in objdump's order, one row per
// instruction or data item; the refusals say so and write nothing. The window's line in the
// user file holds the base's items only.

#include "DisassemblyWindowFixture.h"

#include "foundation/VFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace dasm_fixture;

// One row of the exported table, by its cells.
struct CSV_ROW
{
    QString Number;
    U64 Address = 0;
    QString Opcode;
    QString Label;
};

// The rows of the table, in blocks split at the empty lines; the header goes to `header`.
std::vector<std::vector<CSV_ROW>> ParseCsv(const QString &text, QString *header)
{
    std::vector<std::vector<CSV_ROW>> blocks(1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    *header = lines.value(0);
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty()) {
            if (i + 1 < lines.size())
                blocks.emplace_back();
            continue;
        }
        // Cells: number, address, encoding, length, type, opcode, "operands", label, source.
        const QStringList cells = line.split(QLatin1Char(','));
        CSV_ROW row;
        row.Number = cells.value(0);
        row.Address = cells.value(1).toULongLong(nullptr, 16);
        row.Opcode = cells.value(5);
        blocks.back().push_back(row);
    }
    return blocks;
}

// objdump's mnemonic without the width suffix; the data directives as they are.
QString PlainMnemonic(const QString &objdumpText)
{
    return objdumpText.section(QLatin1Char('\t'), 0, 0)
        .trimmed()
        .toLower()
        .remove(QRegularExpression(QStringLiteral("\\.[nw]$")));
}

class DisassemblyExportTest : public CDisassemblyWindowFixture
{
protected:
    // objdump's lines inside [start, end).
    std::vector<OBJDUMP_LISTING_LINE> LinesIn(U64 start, U64 end)
    {
        std::vector<OBJDUMP_LISTING_LINE> lines;
        for (const OBJDUMP_LISTING_LINE &line : Listing())
            if (line.Address >= start && line.Address < end)
                lines.push_back(line);
        return lines;
    }
    // Exports and reads the one block of the table back.
    std::vector<CSV_ROW> ExportBlock(const DASM_EXPORT_SETTINGS &settings, QString *header)
    {
        QSignalSpy exported(m_Window, &CWindow::FileExported);
        EXPECT_TRUE(m_Window->ExportWithSettings(settings)) << settings.EntityText.toStdString();
        EXPECT_EQ(exported.count(), 1);
        if (exported.isEmpty())
            return {};
        const QString name = exported.first().value(0).toString();
        const std::vector<std::vector<CSV_ROW>> blocks =
            ParseCsv(QString::fromLatin1(VFile::ReadData(name)), header);
        EXPECT_EQ(blocks.size(), 1u);
        return blocks.front();
    }
    // Every instruction row names objdump's mnemonic; every row stands at objdump's address.
    static void ExpectObjdumpRows(const std::vector<CSV_ROW> &rows,
                                  const std::vector<OBJDUMP_LISTING_LINE> &lines, const char *what)
    {
        ASSERT_EQ(rows.size(), lines.size()) << what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Address, lines[i].Address) << what << " row " << i + 1;
            EXPECT_EQ(rows[i].Number.trimmed(), QString::number(i + 1)) << what;
            EXPECT_EQ(rows[i].Number.size(), 5) << what;
            if (!lines[i].IsData)
                EXPECT_EQ(rows[i].Opcode.toLower().remove(QRegularExpression(QStringLiteral("\\.[nw]$"))),
                          PlainMnemonic(lines[i].Text))
                    << what << " at " << std::hex << lines[i].Address;
        }
    }

    QTemporaryDir m_Dir;
};

TEST_F(DisassemblyExportTest, FunctionAndRangeTablesFollowObjdump)
{
    ASSERT_TRUE(m_Dir.isValid());
    const READELF_FUNCTION &main = m_Functions.at("main");
    QString header;

    DASM_EXPORT_SETTINGS byName;
    byName.EntityText = QStringLiteral("main");
    byName.FilePath = m_Dir.filePath(QStringLiteral("main.csv"));
    byName.Options = DASM_EXPORT_AS_CSV;
    const std::vector<CSV_ROW> mainRows = ExportBlock(byName, &header);
    EXPECT_EQ(header,
              QStringLiteral("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source"));
    ExpectObjdumpRows(mainRows, LinesIn(main.Start, main.Start + main.Size), "main");
    EXPECT_TRUE(QFile::exists(byName.FilePath));

    // An address range of a dozen instructions in, as "start-last" text; into a virtual file.
    const U64 from = InstOf("main", 3);
    const U64 to = InstOf("main", 15);
    DASM_EXPORT_SETTINGS byRange;
    byRange.EntityText = QStringLiteral("0x%1-0x%2").arg(from, 0, 16).arg(to - 1, 0, 16);
    byRange.Options = DASM_EXPORT_AS_CSV;
    ExpectObjdumpRows(ExportBlock(byRange, &header), LinesIn(from, to), "range");
}

TEST_F(DisassemblyExportTest, TheWholeProgramListsEveryFunctionInAddressOrder)
{
    DASM_EXPORT_SETTINGS whole;
    whole.EntityText = QStringLiteral("whole program");
    whole.Options = DASM_EXPORT_AS_CSV;
    QSignalSpy exported(m_Window, &CWindow::FileExported);
    ASSERT_TRUE(m_Window->ExportWithSettings(whole));
    ASSERT_EQ(exported.count(), 1);
    QString header;
    const std::vector<std::vector<CSV_ROW>> blocks =
        ParseCsv(QString::fromLatin1(VFile::ReadData(exported.first().value(0).toString())), &header);
    U64 previous = 0;
    std::set<U64> starts;
    for (const std::vector<CSV_ROW> &block : blocks) {
        ASSERT_FALSE(block.empty());
        EXPECT_GE(block.front().Address, previous);
        previous = block.front().Address;
        starts.insert(block.front().Address);
        EXPECT_EQ(block.front().Number, QStringLiteral("    1"));
    }
    // Every function readelf lists with code starts a block of its own.
    for (const auto &[name, function] : m_Functions)
        if (function.Size > 0)
            EXPECT_TRUE(starts.count(function.Start)) << name;
}

TEST_F(DisassemblyExportTest, RefusedExportsWriteNothing)
{
    ASSERT_TRUE(m_Dir.isValid());
    struct REFUSAL_CASE
    {
        const char *What;
        QString EntityText;
        QString File;
        U32 Options;
    };
    const REFUSAL_CASE cases[] = {
        {"a name that designates nothing", QStringLiteral("no_such_function_here"),
         QStringLiteral("none.csv"), DASM_EXPORT_AS_CSV},
        {"a range that ends where it starts", QStringLiteral("0x2b0,0"), QStringLiteral("empty.csv"),
         DASM_EXPORT_AS_CSV},
    };
    for (const REFUSAL_CASE &c : cases) {
        DASM_EXPORT_SETTINGS settings;
        settings.EntityText = c.EntityText;
        settings.FilePath = m_Dir.filePath(c.File);
        settings.Options = c.Options;
        QSignalSpy exported(m_Window, &CWindow::FileExported);
        EXPECT_FALSE(m_Window->ExportWithSettings(settings)) << c.What;
        EXPECT_TRUE(exported.isEmpty()) << c.What;
        EXPECT_FALSE(QFile::exists(settings.FilePath)) << c.What;
    }
}

// Items of a user-file line as the window takes them: the base's keys only; the display choices
// are preferences and never come from the line.
TEST_F(DisassemblyExportTest, UserFileLineTakesTheBaseItemsOnly)
{
    const U64 sourceShown = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ASM_SOURCE));
    struct ITEM_CASE
    {
        const char *Key;
        const char *Value;
        bool Taken;
    };
    const ITEM_CASE cases[] = {
        {"x", "40", true},
        {"h", "300", true},
        {"ToolBarShown", "1", true},
        {"FilterBarShown", "0", true},
        {"ShowSource", "0", false},
        {"Labels", "0", false},
        {"InstructionEncodings", "1", false},
        {"LastInputText", "main", false},
    };
    for (const ITEM_CASE &c : cases) {
        const QString key = QLatin1String(c.Key);
        EXPECT_EQ(m_Window->SetUserSetting(key, QLatin1String(c.Value)), c.Taken) << c.Key;
        const int id = m_Window->GetUserSetting(key);
        EXPECT_EQ(id >= 0, c.Taken) << c.Key;
        if (id >= 0)
            EXPECT_EQ(m_Window->GetUserSettingName(id), key);
    }
    // What the window writes are keys the base knows.
    for (const int id : m_Window->GetUserSettings())
        EXPECT_EQ(m_Window->GetUserSetting(m_Window->GetUserSettingName(id)), id) << id;
    EXPECT_EQ(m_Window->GetUserSettingValueStr(CWindow::USER_SETTING_TOOL_BAR), QStringLiteral("1"));
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ASM_SOURCE)), sourceShown);
    EXPECT_TRUE(m_Window->GetShowSourceAction()->isChecked() == (sourceShown != 0));
}

} // namespace
