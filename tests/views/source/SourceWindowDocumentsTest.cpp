// The source window's documents: opening in the three modes, saving byte-identical to what was
// read (checked with cmp), failed saves, the close questions and same-named files.

#include "views/source/SourceDocumentText.h"

#include "SourceWindowFixture.h"
#include "common/ModalAnswers.h"

#include <QTabBar>
#include <QTabWidget>

namespace {

// Tab order is the thread of this test: it is second, first after the two front opens, and second,
// first, third after the append. The later steps reuse files that are already open, so the tab
// count rises only for a path the window has not seen before.
TEST(SourceWindowDocumentsTest, OpenModesAndOneTabPerFile)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    QTabWidget *tabs = window.GetTabWidget();
    const QString first = host.Write(QStringLiteral("first.txt"), "one\ntwo\n");
    const QString second = host.Write(QStringLiteral("second.txt"), "2\n");
    const QString third = host.Write(QStringLiteral("third.txt"), "3\n");
    const QString loaded = host.Write(QStringLiteral("loaded.txt"), "loaded text\n");

    // The two front opens must come in this order. The later one lands at index 0 and pushes
    // first.txt to index 1, which tells inserting in front apart from adding at the end.
    window.Open(first, DOC_OPEN_FRONT);
    window.Open(second, DOC_OPEN_FRONT);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabBar()->tabText(0), QStringLiteral("second.txt")) << "mode 0 puts the tab in front";
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window.GetActiveFile().Path, second);

    window.Open(third, DOC_OPEN_APPEND);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabBar()->tabText(2), QStringLiteral("third.txt")) << "mode 1 appends";
    EXPECT_EQ(window.GetActiveFile().Path, second) << "mode 1 keeps the current tab";

    // Loading without a tab does not count as open, yet the text can still be fetched by path. The
    // two checks below pin both halves of that rule.
    window.Open(loaded, DOC_OPEN_LOAD_ONLY);
    EXPECT_EQ(tabs->count(), 3) << "mode 2 makes no tab";
    EXPECT_FALSE(window.IsDocumentOpen(loaded));
    EXPECT_EQ(window.GetDocText(loaded, true), QStringLiteral("loaded text\n"));

    // The same file again, also through another spelling of its path, keeps its one tab.
    window.Open(first, DOC_OPEN_FRONT);
    window.Open(host.Dir.path() + QStringLiteral("/./first.txt"), DOC_OPEN_APPEND);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(window.GetActiveFile().Path, first) << "mode 0 of an open file makes its tab current";

    // A missing file opens as a document that names its path.
    const QString missing = host.Dir.filePath(QStringLiteral("gone/missing.c"));
    window.Open(missing, DOC_OPEN_FRONT);
    // The repeated open shows that the one-tab rule also covers a path with no file behind it: the
    // count goes from 3 to 4, not to 5.
    window.Open(missing, DOC_OPEN_FRONT);
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_TRUE(host.Editor()->GetText().startsWith(QStringLiteral("File not found:")));
    EXPECT_TRUE(host.Editor()->GetText().contains(missing));
}

// Bytes as read and, after an optional edit, the bytes a save must write.
struct SAVE_CASE
{
    const char *Name;
    // Kept as raw bytes rather than text, because the encoding mark and the line ends are part of
    // what must survive.
    QByteArray Bytes;
    QString Edit; // empty: saved unchanged
    QByteArray Expected;
};

// Each case runs the same way: write the input and the expected bytes to two files, open the
// input, perhaps replace its text, save, then compare the two files byte for byte. All cases share
// one window, so documents of earlier cases are still open while later ones are saved.
TEST(SourceWindowDocumentsTest, SaveWritesTheEncodingAndLineEndsItRead)
{
    QByteArray longCrLf;
    for (int i = 0; i < 12; ++i)
        longCrLf += "line " + QByteArray::number(i) + "\r\n";
    // The lengths are passed explicitly because the text holds zero bytes, and a plain C string
    // would end after the "h". The ten bytes are five little-endian 16-bit units: h, i, line feed,
    // U+00E9, line feed.
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray("h\0i\0\n\0\xE9\0\n\0", 10);
    // Edited texts use bare line feeds, and the save puts the endings back. In "mixed edited" each
    // line keeps the ending it was read with, so A and C get CR LF while B gets LF. In "short CR
    // LF edited" the added third line takes CR LF like the others. In "Latin-1 edited" the new
    // U+00E8 must go out as the single byte E8, not as a two-byte UTF-8 sequence.
    const QList<SAVE_CASE> cases = {
        {"LF", "int a;\nint b;\n", QString(), "int a;\nint b;\n"},
        {"LF edited", "int a;\nint b;\n", QStringLiteral("int a;\nint c;\nint d;\n"),
         "int a;\nint c;\nint d;\n"},
        {"CR LF", longCrLf, QString(), longCrLf},
        {"short CR LF", "a\r\nb\r\n", QString(), "a\r\nb\r\n"},
        {"short CR LF edited", "a\r\nb\r\n", QStringLiteral("a\nB\nc\n"), "a\r\nB\r\nc\r\n"},
        {"mixed", "a\r\nb\nc\r\nd\n", QString(), "a\r\nb\nc\r\nd\n"},
        {"mixed edited", "a\r\nb\nc\r\n", QStringLiteral("A\nB\nC\n"), "A\r\nB\nC\r\n"},
        {"no final line feed", "x\r\ny", QString(), "x\r\ny"},
        {"Latin-1 without mark", "caf\xE9\nna\xEFve\n", QString(), "caf\xE9\nna\xEFve\n"},
        {"Latin-1 edited", "caf\xE9\n", QStringLiteral("caf\u00E9 cr\u00E8me\n"), "caf\xE9 cr\xE8me\n"},
        {"UTF-16 with mark", utf16, QString(), utf16},
        {"UTF-8 with mark", "\xEF\xBB\xBFok\n", QString(), "\xEF\xBB\xBFok\n"},
    };
    CSourceWindowHost host;
    // A document read with inconsistent line endings asks which ending to write; cancelled, it is
    // written as it was read.
    CModalAnswers cancelTheLineEndQuestion;
    // Gives each case its own pair of names, such as save0.txt and expected0.bin. With a reused
    // name, the next open would meet a document that is already open.
    int index = 0;
    for (const SAVE_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = host.Write(QStringLiteral("save%1.txt").arg(index), c.Bytes);
        const QString expected = host.Write(QStringLiteral("expected%1.bin").arg(index), c.Expected);
        ++index;
        host.Window->Open(path, DOC_OPEN_FRONT);
        if (!c.Edit.isEmpty())
            host.Edit(path, c.Edit);
        // Before the save only an edit counts as a modification. The same query is repeated after
        // the save, where it is true for unedited cases too, while the editor itself reports
        // nothing unsaved.
        EXPECT_EQ(host.Window->IsDocumentModified(host.Window->GetFileNo(path)), !c.Edit.isEmpty());
        ASSERT_TRUE(host.Window->Save(path));
        EXPECT_TRUE(SameBytes(path, expected));
        EXPECT_FALSE(host.Editor()->HasUnsavedChanges(I32(host.Window->GetFileNo(path))));
        EXPECT_TRUE(host.Window->IsDocumentModified(host.Window->GetFileNo(path)))
            << "saved since the program opened";
    }
}

// /proc takes no new files, not even from root (for whom a folder's mode bits do not count).
const QString kUnwritableDoc = QStringLiteral("/proc/version");

// The file can be read but not written, so opening and editing succeed and only the save fails.
// The edit has to survive three attempts: a direct save, a save from the close question, and a
// save under another name.
TEST(SourceWindowDocumentsTest, FailedSaveIsReportedAndTheDocumentStaysModified)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(kUnwritableDoc, DOC_OPEN_FRONT);
    ASSERT_TRUE(window.IsDocumentOpen(kUnwritableDoc));
    host.Edit(kUnwritableDoc, QStringLiteral("changed\n"));
    const U32 fileNo = window.GetFileNo(kUnwritableDoc);

    EXPECT_FALSE(window.Save(fileNo));
    EXPECT_TRUE(host.Editor()->HasUnsavedChanges(I32(fileNo)));
    // This query differs from the editor's unsaved flag: it stays false here although the edit is
    // still pending.
    EXPECT_FALSE(window.HasModifiedDocument()) << "a failed save is no save";
    // Stops the test before last() is called, which is not allowed on an empty list.
    ASSERT_FALSE(g_SourceWindowLog.isEmpty());
    EXPECT_TRUE(g_SourceWindowLog.last().contains(kUnwritableDoc)) << g_SourceWindowLog.last().toStdString();

    // Answering Yes to the close question with a save that fails closes nothing.
    CScriptedBoxes boxes({QDialogButtonBox::Yes});
    EXPECT_EQ(window.NotifyUserClose(kUnwritableDoc), DOC_CLOSE_CANCELLED);
    EXPECT_TRUE(window.IsDocumentOpen(kUnwritableDoc));
    EXPECT_TRUE(host.Editor()->HasUnsavedChanges(I32(fileNo)));

    // Save as into the same unwritable folder fails the same way; the document stays as it was.
    EXPECT_FALSE(window.SaveAs(fileNo, QStringLiteral("/proc/telvo-copy.txt")));
    EXPECT_TRUE(window.IsDocumentOpen(kUnwritableDoc));
    EXPECT_TRUE(host.Editor()->HasUnsavedChanges(I32(fileNo)));
}

// The blocks build on each other and must keep their order. The first two have to leave all three
// tabs and both edits intact, the third closes a.c and b.c, and the last needs c.c, never edited,
// as the only document left.
TEST(SourceWindowDocumentsTest, CloseQuestionsWithScriptedAnswers)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString a = host.Write(QStringLiteral("a.c"), "int a;\n");
    const QString b = host.Write(QStringLiteral("b.c"), "int b;\n");
    const QString c = host.Write(QStringLiteral("c.c"), "int c;\n");
    for (const QString &path : {a, b, c})
        window.Open(path, DOC_OPEN_APPEND);
    host.Edit(a, QStringLiteral("int a2;\n"));
    host.Edit(b, QStringLiteral("int b2;\n"));

    {
        SCOPED_TRACE("Cancel closes nothing");
        // Two answers suffice for three documents with two edits: closing all asks one question
        // that names both changed files, not one question per file.
        CScriptedBoxes boxes({QDialogButtonBox::Cancel, QDialogButtonBox::Cancel});
        EXPECT_EQ(window.NotifyUserClose(a), DOC_CLOSE_CANCELLED);
        EXPECT_EQ(window.NotifyUserCloseAll(), DOC_CLOSE_CANCELLED);
        EXPECT_EQ(window.GetTabWidget()->count(), 3);
        EXPECT_TRUE(host.Editor()->HasUnsavedChanges(I32(window.GetFileNo(a))));
        ASSERT_EQ(boxes.Texts.size(), 2);
        EXPECT_EQ(boxes.Texts.at(0), QStringLiteral("a.c is modified. Save changes?"));
        EXPECT_TRUE(boxes.Texts.at(1).contains(QStringLiteral("a.c\nb.c")));
    }
    {
        SCOPED_TRACE("a box that cannot be shown discards nothing");
        // While one question is open, a second one cannot be shown: its answer must not be No.
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        int nestedAnswer = -1;
        // Runs while the question about b.c is still waiting for its answer. Both a.c and b.c have
        // unsaved edits at that moment, so the nested close needs a question of its own. Taking
        // the missing answer for No would throw both edits away.
        boxes.WhileOpen = [&] { nestedAnswer = window.NotifyUserCloseAll(); };
        EXPECT_EQ(window.NotifyUserClose(b), DOC_CLOSE_CANCELLED);
        EXPECT_EQ(nestedAnswer, DOC_CLOSE_CANCELLED);
        EXPECT_EQ(window.GetTabWidget()->count(), 3);
        EXPECT_TRUE(host.Editor()->HasUnsavedChanges(I32(window.GetFileNo(b))));
    }
    {
        SCOPED_TRACE("No closes without saving, Yes saves and closes");
        // Answers are used in order, No for a.c and Yes for b.c. The disk contents prove the
        // difference: a.c still holds its original text, b.c holds the edit.
        CScriptedBoxes boxes({QDialogButtonBox::No, QDialogButtonBox::Yes});
        EXPECT_EQ(window.NotifyUserClose(a), DOC_CLOSE_NOT_SAVED);
        EXPECT_FALSE(window.IsDocumentOpen(a));
        EXPECT_TRUE(SameBytes(a, host.Write(QStringLiteral("a.expected"), "int a;\n")));
        EXPECT_EQ(window.NotifyUserClose(b), DOC_CLOSE_SAVED);
        EXPECT_FALSE(window.IsDocumentOpen(b));
        EXPECT_TRUE(SameBytes(b, host.Write(QStringLiteral("b.expected"), "int b2;\n")));
        // A path without a document has its own result and must ask nothing, as both scripted
        // answers are used up by now.
        EXPECT_EQ(window.NotifyUserClose(QStringLiteral("not-open.c")), DOC_CLOSE_NOT_OPEN);
    }
    {
        SCOPED_TRACE("nothing unsaved: everything closes without a question");
        CScriptedBoxes boxes({});
        // Closing without any save gives the same result as answering No did for a.c, so this
        // value does not imply that edits were discarded.
        EXPECT_EQ(window.NotifyUserCloseAll(), DOC_CLOSE_NOT_SAVED);
        EXPECT_TRUE(boxes.Texts.isEmpty());
        EXPECT_TRUE(window.IsEmpty());
    }
}

// Documents are told apart by full path including letter case, not by the file name on the tab.
// Editing two of the three and saving all shows that no text ends up in a namesake.
TEST(SourceWindowDocumentsTest, SameNamedFilesOfTwoFoldersAreTwoDocuments)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString first = host.Write(QStringLiteral("one/notes.txt"), "first\n");
    const QString second = host.Write(QStringLiteral("two/notes.txt"), "second\n");
    // Differs from the previous file only in case, so the test needs a case-sensitive file system.
    // Elsewhere this write would replace the contents of notes.txt.
    const QString upper = host.Write(QStringLiteral("two/NOTES.txt"), "upper\n");
    window.Open(first, DOC_OPEN_APPEND);
    window.Open(second, DOC_OPEN_APPEND);
    window.Open(upper, DOC_OPEN_APPEND);
    ASSERT_EQ(window.GetTabWidget()->count(), 3);
    EXPECT_NE(window.GetFileNo(first), window.GetFileNo(second));
    EXPECT_NE(window.GetFileNo(second), window.GetFileNo(upper));
    EXPECT_EQ(window.GetDocText(second, true), QStringLiteral("second\n"));

    host.Edit(first, QStringLiteral("first edited\n"));
    host.Edit(second, QStringLiteral("second edited\n"));
    ASSERT_TRUE(window.SaveAll());
    EXPECT_TRUE(SameBytes(first, host.Write(QStringLiteral("first.expected"), "first edited\n")));
    EXPECT_TRUE(SameBytes(second, host.Write(QStringLiteral("second.expected"), "second edited\n")));
    // This document was not edited, so saving all must leave its bytes as they were.
    EXPECT_TRUE(SameBytes(upper, host.Write(QStringLiteral("upper.expected"), "upper\n")));

    // A rename that changes only the letter case is a rename, not a save under the old name.
    const U32 fileNo = window.GetFileNo(first);
    const QString renamed = host.Dir.filePath(QStringLiteral("one/Notes.txt"));
    // The number is fetched beforehand and identifies the document across the rename, since the
    // old path no longer finds it afterwards.
    ASSERT_TRUE(window.SaveAs(fileNo, renamed));
    EXPECT_TRUE(window.IsDocumentOpen(renamed));
    EXPECT_FALSE(window.IsDocumentOpen(first));
    EXPECT_TRUE(SameBytes(renamed, host.Write(QStringLiteral("renamed.expected"), "first edited\n")));
}

// Both refusals leave the window without a tab. The size refusal is also checked in the log, so
// that it cannot be mistaken for some other failure to open.
TEST(SourceWindowDocumentsTest, OversizedAndNonRegularFilesAreRefused)
{
    CSourceWindowHost host;
    const QString big = host.Dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused. The enclosing block
        // closes the file before the window opens it.
        ASSERT_TRUE(file.resize(SRCDOC_MAX_FILE_SIZE + 1)); // sparse: no disk space used
    }
    host.Window->Open(big, DOC_OPEN_FRONT);
    EXPECT_FALSE(host.Window->IsDocumentOpen(big));
    ASSERT_FALSE(g_SourceWindowLog.isEmpty());
    EXPECT_TRUE(g_SourceWindowLog.last().contains(QStringLiteral("too large")))
        << g_SourceWindowLog.last().toStdString();

    host.Window->Open(host.Dir.path(), DOC_OPEN_FRONT);
    // An empty window also confirms that the oversized file before it left no tab behind.
    EXPECT_TRUE(host.Window->IsEmpty()) << "a folder is no document";
}

} // namespace
