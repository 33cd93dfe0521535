// Source-file records: the default record, files outside the program, a header, a program
// source missing on disk, and the tool-tip rows against nm's function size.
#include "views/source/SrcFile.h"
#include "foundation/VFile.h"
#include "gui/ToolTip.h"

#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"

#include "common/SourceEditorHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// CSrcFile records are built from paths and their fields, status words and tool-tip rows compared
// with fixed tables or with objdump's decoded line table. A record takes its file number and code
// range from the program open at that moment, so CProgramWithCore must open the ELF file before
// the record is constructed. The last test needs no program: it fills a default record by hand and
// replaces the shared line-count query, which it has to reset afterwards.
void WriteFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

TEST(SrcFileTest, DefaultAndEmptyPathRecords)
{
    for (const CSrcFile &record : {CSrcFile(), CSrcFile(QString())}) {
        EXPECT_EQ(record.FileNo, 0u);
        // Start and end are both all ones, an empty range that differs from the 0 and 0 of a file
        // outside the program.
        EXPECT_EQ(record.AddrStart, ~U64(0));
        EXPECT_EQ(record.AddrEnd, ~U64(0));
        EXPECT_FALSE(record.HasCode());
        EXPECT_FALSE(record.Present);
        EXPECT_EQ(record.TabIndex, -1);
        EXPECT_EQ(record.CursorPos, QPoint(0, 0));
        EXPECT_EQ(record.GetDocStatusText(), QStringLiteral("missing"));
    }
}

// Files the program does not compile: their status words by kind and presence.
TEST(SrcFileTest, FilesOutsideTheProgram)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kLinesElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // DocStatus and ListStatus are separate words for the same file, and an empty Type leaves the
    // type text unchecked.
    struct CASE
    {
        const char *Name;
        bool Create;
        const char *DocStatus;
        const char *ListStatus;
        bool External;
        const char *Type;
    };
    // The document word follows presence on disk, while the list word follows the kind of file:
    // gone.c is "missing" as a document yet "external" in the list, and the header is "included"
    // in both.
    const CASE cases[] = {
        {"notes.txt", true, "included", "external", true, ""},
        {"board.h", true, "included", "included", false, "c header file"},
        {"gone.c", false, "missing", "external", true, "c source file"},
    };
    for (const CASE &c : cases) {
        const QString path = folder.filePath(QLatin1String(c.Name));
        if (c.Create)
            WriteFile(path);
        // The file has to be on disk before this line, as presence is stored in the record.
        const CSrcFile record(path);
        SCOPED_TRACE(c.Name);
        // A path unknown to the program gets this marker, not the 0 of an empty path.
        EXPECT_EQ(record.FileNo, CSrcFile::NO_FILE_NO);
        EXPECT_EQ(record.AddrStart, 0u);
        EXPECT_EQ(record.AddrEnd, 0u);
        EXPECT_EQ(record.GetDocStatusText(), QLatin1String(c.DocStatus));
        EXPECT_EQ(record.GetListStatusText(), QLatin1String(c.ListStatus));
        EXPECT_EQ(record.External, c.External);
        EXPECT_EQ(record.Name, QLatin1String(c.Name));
        EXPECT_EQ(record.Ext, VFile::GetExtension(QLatin1String(c.Name)).toLower());
        if (*c.Type) {
            EXPECT_EQ(record.TypeText, QLatin1String(c.Type));
        }
    }
}

// A source of the program, once where it is and once under a folder where it is missing (found
// by its file name): its code range is its line-table sequence, with the tool tip's rows.
TEST(SrcFileTest, ProgramSourcePresentAndMissing)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    const DECODED_LINES decoded =
        ReadDecodedLines(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")), elf);
    U64 start = 0;
    U64 end = 0;
    // Both bounds stay 0 if objdump gave no sequence for main.c, and the ASSERT_LT after the loop
    // stops the test there.
    for (const DECODED_LINES::SEQUENCE &sequence : decoded.Sequences) {
        if (sequence.File == QStringLiteral("main.c")) {
            start = sequence.Start;
            end = sequence.End;
        }
    }
    ASSERT_LT(start, end) << "objdump is missing or failed";
    // The code size counts the rows of main.c itself, not those of the header it includes.
    U64 size = 0;
    // Each row covers the bytes up to the next row's address, the last one up to the sequence end.
    // With rows at 0x100, 0x104 and 0x10A and an end of 0x110 they cover 4, 6 and 6 bytes; if the
    // middle one belongs to a header alone, the size is 10, not 16.
    for (auto it = decoded.Entries.lower_bound(start); it != decoded.Entries.end() && it->first < end; ++it) {
        const auto next = std::next(it);
        const U64 rowEnd = next == decoded.Entries.end() ? end : std::min(next->first, end);
        bool inMain = false;
        // One address can carry entries of several files; a single one for main.c is enough to
        // count the row.
        for (const auto &entry : it->second)
            inMain = inMain || entry.first == QStringLiteral("main.c");
        if (inMain)
            size += rowEnd - it->first;
    }
    // Upper case is applied to the digits alone, so the prefix stays "0x": 420 bytes read "0x1A4
    // (420)".
    const QString expectedSize =
        QStringLiteral("0x%1 (%2)").arg(QString::number(size, 16).toUpper()).arg(size);

    const CSrcFile present(QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview/main.c"));
    const CSrcFile missing(QStringLiteral("/nonexistent-folder/main.c"));
    // Both records must agree on everything taken from the program; presence on disk changes just
    // the document status checked after the loop.
    for (const CSrcFile *record : {&present, &missing}) {
        ASSERT_NE(record->FileNo, 0u);
        ASSERT_NE(record->FileNo, CSrcFile::NO_FILE_NO);
        EXPECT_TRUE(record->HasCode());
        EXPECT_EQ(record->AddrStart, start);
        EXPECT_EQ(record->AddrEnd, end);
        EXPECT_EQ(record->CodeSize, size);
        // The line table gives no instruction count to compare with, so any count above 0 passes.
        EXPECT_GT(record->InstCount, 0u);
        EXPECT_FALSE(record->External);
        EXPECT_EQ(record->GetListStatusText(), QStringLiteral("compiled"));
    }
    EXPECT_TRUE(present.Present);
    EXPECT_FALSE(missing.Present);
    EXPECT_EQ(present.GetDocStatusText(), QStringLiteral("compiled"));
    EXPECT_EQ(missing.GetDocStatusText(), QStringLiteral("missing"));

    // The call returns an empty string and puts its content in the shared CToolTip, so it must run
    // before the rows are read from there.
    EXPECT_EQ(present.GetToolTip(), QString());
    CToolTip *tip = CToolTip::GetInstance();
    EXPECT_EQ(tip->GetText(), QStringLiteral("main.c"));
    EXPECT_EQ(tip->GetNames(), (QStringList{QStringLiteral("Type"), QStringLiteral("Status"),
                                            QStringLiteral("Size"), QStringLiteral("Instructions")}));
    ASSERT_EQ(tip->GetValues().size(), 4);
    EXPECT_EQ(tip->GetValues().at(0), QStringLiteral("c source file"));
    EXPECT_EQ(tip->GetValues().at(1), QStringLiteral("compiled"));
    EXPECT_EQ(tip->GetValues().at(2), expectedSize);
}

// The tool tip's rows by what the record holds: no code gives two rows, the open document adds
// its line count, sizes show in hexadecimal and decimal, counts are digit-grouped.
TEST(SrcFileTest, ToolTipRows)
{
    struct CASE
    {
        U64 Size;
        U64 Insts;
        int DocLines;
        QStringList Names;
        QStringList Values; // a value "~" matches a digit-grouped 1234567
    };
    const CASE cases[] = {
        {0, 0, 0, {"Type", "Status"}, {"c source file", "included"}},
        {0, 0, 12, {"Type", "Status", "Lines"}, {"c source file", "included", "12"}},
        {0x10,
         7,
         0,
         {"Type", "Status", "Size", "Instructions"},
         {"c source file", "compiled", "0x10 (16)", "7"}},
        {0x1A4,
         1234567,
         3,
         {"Type", "Status", "Lines", "Size", "Instructions"},
         {"c source file", "compiled", "3", "0x1A4 (420)", "~"}},
    };
    // Static storage lets the lambda read the value without a capture, so each case can change it
    // while the query stays installed.
    static int s_DocLines = 0;
    SrcFile_SetDocLineCountQuery([](const QString &) { return s_DocLines; });
    for (const CASE &c : cases) {
        CSrcFile record;
        record.TypeText = QStringLiteral("c source file");
        // A default record is not present and would report "missing" instead of the expected
        // words.
        record.Present = true;
        record.AddrStart = 0x100;
        // Size 0 gives the empty range 0x100 to 0x100 and the word "included"; size 0x10 ends at
        // 0x110 and gives "compiled".
        record.AddrEnd = 0x100 + c.Size;
        record.CodeSize = c.Size;
        record.InstCount = c.Insts;
        s_DocLines = c.DocLines;
        QStringList names;
        QStringList values;
        record.GetToolTipRows(&names, &values);
        EXPECT_EQ(names, c.Names);
        // The loop indexes the expected values by the same position, so a differing count must
        // stop the test first.
        ASSERT_EQ(values.size(), c.Values.size());
        for (qsizetype i = 0; i < values.size(); i++) {
            // The group separator depends on the locale, so any one non-digit is accepted:
            // "1,234,567" and "1.234.567" both match.
            if (c.Values[i] == QStringLiteral("~"))
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\D234\\D567$")).match(values[i]).hasMatch())
                    << values[i].toStdString();
            else
                EXPECT_EQ(values[i], c.Values[i]);
        }
    }
    // The query is shared by the whole process; without the reset, later tests would still get
    // this test's last line count.
    SrcFile_SetDocLineCountQuery(nullptr);
}

} // namespace
