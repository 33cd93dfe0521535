// Editing in the source editor with keys typed on its canvas through QTest: the line events and
// cursor rows of Enter, Backspace and a letter, block typing and its one-step undo, a stream
// selection replaced, typing behind a tab, the save bookkeeping, the edit restriction and the
// question asked while a target is connected.
#include "views/source/SourceEditor.h"

#include "common/FakeHaltedDevice.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/SourceEditorHarness.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

class SourceEditorEditingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Harness.ShowFocused(600, 12)); }
    CSourceEditor &Editor() { return *m_Harness.Editor; }
    QWidget *Canvas() { return Editor().GetCanvas(); }
    // Shows `text` as the document `name` (a path in the temporary folder; the file need not exist).
    void Show(const QString &text, const QString &name = QStringLiteral("edit.c"))
    {
        Editor().SetDocument(text, m_Dir.filePath(name));
        Editor().SetCursorPos(QPoint(0, 0), false);
    }
    I32 FileNo() { return Editor().GetFileNo(); }
    // A key typed after a question box took the focus away: the editor's window is active again.
    void TypeAfterQuestion(char key)
    {
        m_Harness.Host->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Harness.Host.get()));
        Canvas()->setFocus();
        QTest::keyClick(Canvas(), key);
    }

    QTemporaryDir m_Dir;
    CSourceEditorHarness m_Harness;
};

struct EDIT_CASE
{
    const char *Name;
    QString Text;
    QPoint Cursor;
    Qt::Key Key;
    QString TextAfter;
    EDIT_EVENT Event; // Type, Row, Count, FirstMovedLine
    QPoint CursorAfter;
};

// One key each: the event, the text and the cursor it leaves.
TEST_F(SourceEditorEditingTest, KeysGiveTheirEditEventsAndCursorRows)
{
    const QString three = QStringLiteral("alpha\nbeta\ngamma\n");
    const EDIT_CASE cases[] = {
        {"Enter in the middle of row 1 splits it; gamma moves",
         three,
         {2, 1},
         Qt::Key_Return,
         QStringLiteral("alpha\nbe\nta\ngamma\n"),
         {EDIT_LINES_INSERTED, 1, 1, 3},
         {0, 2}},
        {"Enter at the end of row 0 leaves line 1 where it is",
         three,
         {5, 0},
         Qt::Key_Return,
         QStringLiteral("alpha\n\nbeta\ngamma\n"),
         {EDIT_LINES_INSERTED, 0, 1, 2},
         {0, 1}},
        {"Enter at column 0 of row 1 moves line 2 down",
         three,
         {0, 1},
         Qt::Key_Return,
         QStringLiteral("alpha\n\nbeta\ngamma\n"),
         {EDIT_LINES_INSERTED, 1, 1, 2},
         {0, 2}},
        {"Backspace at column 0 of row 2 joins it to row 1",
         three,
         {0, 2},
         Qt::Key_Backspace,
         QStringLiteral("alpha\nbetagamma\n"),
         {EDIT_LINES_REMOVED, 2, -1, 3},
         {4, 1}},
        {"Delete at the end of row 0 joins row 1 to it",
         three,
         {5, 0},
         Qt::Key_Delete,
         QStringLiteral("alphabeta\ngamma\n"),
         {EDIT_LINES_REMOVED, 1, -1, 2},
         {5, 0}},
        {"a letter keeps the line count",
         three,
         {1, 2},
         Qt::Key_X,
         QStringLiteral("alpha\nbeta\ngxamma\n"),
         {},
         {2, 2}},
    };
    for (const EDIT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        Show(c.Text);
        Editor().SetCursorPos(c.Cursor, false);
        QSignalSpy edited(&Editor(), &CSourceEditor::DocumentEdited);
        QSignalSpy state(&Editor(), &CSourceEditor::DocumentStateChanged);
        if (c.Key == Qt::Key_X)
            QTest::keyClick(Canvas(), 'x');
        else
            QTest::keyClick(Canvas(), c.Key);
        EXPECT_EQ(Editor().GetText(), c.TextAfter);
        EXPECT_EQ(Editor().Cursor, c.CursorAfter);
        ASSERT_EQ(edited.count(), 1);
        const auto event = edited.at(0).at(0).value<EDIT_EVENT>();
        EXPECT_EQ(event.Type, c.Event.Type);
        EXPECT_EQ(event.Row, c.Event.Row);
        EXPECT_EQ(event.Count, c.Event.Count);
        EXPECT_EQ(event.FirstMovedLine, c.Event.FirstMovedLine);
        ASSERT_FALSE(state.isEmpty());
        EXPECT_EQ(state.last().at(0).toUInt(), U32(FileNo()));
        EXPECT_TRUE(state.last().at(1).toBool()) << "the document has unsaved changes";
        EXPECT_TRUE(Editor().HasUnsavedChanges(FileNo()));
        Editor().CloseEditEngine(FileNo());
    }
}

// Typing into a block selection, replacing a stream selection, typing behind a tab.
TEST_F(SourceEditorEditingTest, SelectionsAndTabs)
{
    {
        SCOPED_TRACE("block typing changes the same columns of three lines and undoes in one step");
        const QString text = QStringLiteral("abcd\nefgh\nijkl\nmnop\n");
        Show(text);
        Editor().Selection.Block = true;
        Editor().Selection.Anchor = QPoint(1, 0);
        Editor().Selection.End = QPoint(3, 2);
        Editor().SetCursorPos(QPoint(3, 2), false);
        QTest::keyClick(Canvas(), 'X');
        EXPECT_EQ(Editor().GetText(), QStringLiteral("aXd\neXh\niXl\nmnop\n"));
        QTest::keyClick(Canvas(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Editor().GetText(), text) << "one undo step undoes the block edit";
        Editor().CloseEditEngine(FileNo());
    }
    {
        SCOPED_TRACE("typing with a stream selection replaces the selected text");
        Show(QStringLiteral("abcd\nefgh\n"));
        Editor().Selection.Block = false;
        Editor().Selection.Anchor = QPoint(1, 0);
        Editor().Selection.End = QPoint(2, 1);
        Editor().SetCursorPos(QPoint(2, 1), false);
        QTest::keyClick(Canvas(), 'Y');
        EXPECT_EQ(Editor().GetText(), QStringLiteral("aYgh\n"));
        EXPECT_EQ(Editor().Cursor, QPoint(2, 0));
        EXPECT_TRUE(Editor().Selection.IsEmpty());
        Editor().CloseEditEngine(FileNo());
    }
    {
        SCOPED_TRACE("typing at display column TabWidth lands behind the tab");
        Editor().Selection.Clear();
        Show(QStringLiteral("\tab\n"));
        Editor().SetCursorPos(QPoint(Editor().GetTabWidth(), 0), false);
        QTest::keyClick(Canvas(), 'Z');
        EXPECT_EQ(Editor().GetText(), QStringLiteral("\tZab\n"));
        EXPECT_EQ(Editor().Cursor, QPoint(Editor().GetTabWidth() + 1, 0));
        EXPECT_EQ(Editor().TextPosToCursor(QPoint(2, 0)), QPoint(Editor().GetTabWidth() + 1, 0));
        Editor().CloseEditEngine(FileNo());
    }
}

// The save bookkeeping, and edits that survive showing another document.
TEST_F(SourceEditorEditingTest, MarkSavedAndUndoDepth)
{
    const QString other = m_Dir.filePath(QStringLiteral("other.c"));
    Show(QStringLiteral("one\ntwo\n"));
    const I32 file = FileNo();
    EXPECT_FALSE(Editor().HasUnsavedChanges(file));
    QTest::keyClick(Canvas(), 'a');
    EXPECT_TRUE(Editor().HasUnsavedChanges(file));
    QSignalSpy state(&Editor(), &CSourceEditor::DocumentStateChanged);
    Editor().MarkSaved(file);
    EXPECT_FALSE(Editor().HasUnsavedChanges(file));
    ASSERT_EQ(state.count(), 1);
    EXPECT_FALSE(state.at(0).at(1).toBool());
    QTest::keyClick(Canvas(), 'b');
    EXPECT_TRUE(Editor().HasUnsavedChanges(file)) << "the next edit after a save";

    // Another document shown and this one again: the edits are still there.
    Editor().SetDocument(QStringLiteral("x\n"), other);
    Editor().SetDocument(QStringLiteral("one\ntwo\n"), m_Dir.filePath(QStringLiteral("edit.c")));
    EXPECT_EQ(Editor().GetText(), QStringLiteral("abone\ntwo\n"));
    EXPECT_EQ(Editor().GetEngineText(m_Dir.filePath(QStringLiteral("edit.c"))),
              QStringLiteral("abone\ntwo\n"));
    // Closing the document drops them.
    Editor().ClearDocument();
    Editor().SetDocument(QStringLiteral("one\ntwo\n"), m_Dir.filePath(QStringLiteral("edit.c")));
    EXPECT_EQ(Editor().GetText(), QStringLiteral("one\ntwo\n"));
    EXPECT_FALSE(Editor().HasUnsavedChanges(file));

    // Saved with an empty undo history: undoing every edit makes the document clean again.
    Editor().MarkSaved(file);
    Editor().SetCursorPos(QPoint(0, 0), false);
    QTest::keyClick(Canvas(), 'c');
    EXPECT_TRUE(Editor().HasUnsavedChanges(file));
    QTest::keyClick(Canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor().GetText(), QStringLiteral("one\ntwo\n"));
    EXPECT_FALSE(Editor().HasUnsavedChanges(file));
}

TEST_F(SourceEditorEditingTest, RestrictionTwoBlocksEveryKey)
{
    m_Harness.Override(PREF_RESTRICT_SRC_EDIT, 2);
    const QString text = QStringLiteral("keep\nthis\n");
    Show(text);
    QSignalSpy edited(&Editor(), &CSourceEditor::DocumentEdited);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Backspace), int(Qt::Key_Delete), int(Qt::Key_Tab)})
        QTest::keyClick(Canvas(), Qt::Key(key));
    QTest::keyClicks(Canvas(), QStringLiteral("xyz"));
    QTest::keyClick(Canvas(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Editor().GetText(), text);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(Editor().HasUnsavedChanges(FileNo()));
}

// While connected, a source file's first edit key asks; No drops the key and asks again next
// time, Yes lets this file be edited without asking again; a text file is never asked about.
TEST_F(SourceEditorEditingTest, ConnectedEditsAskOncePerFile)
{
    CFakeHaltedDevice device;
    CScriptedBoxes boxes({QDialogButtonBox::No, QDialogButtonBox::Yes});
    const QStringList &texts = boxes.Texts;
    Show(QStringLiteral("int x;\n"));
    TypeAfterQuestion('a');
    EXPECT_EQ(Editor().GetText(), QStringLiteral("int x;\n")) << "No: the key has no effect";
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.at(0),
              QStringLiteral("You are about to edit this document. Note that edited documents might "
                             "not match\nthe debug information until the application is "
                             "recompiled and programmed.\nContinue editing?"));
    TypeAfterQuestion('b');
    EXPECT_EQ(texts.size(), 2) << "asked again after No";
    EXPECT_EQ(Editor().GetText(), QStringLiteral("bint x;\n"));
    TypeAfterQuestion('c');
    QTest::keyClick(Canvas(), Qt::Key_Return);
    EXPECT_EQ(texts.size(), 2) << "not asked again for this file";
    EXPECT_EQ(Editor().GetText(), QStringLiteral("bc\nint x;\n"));

    Show(QStringLiteral("notes\n"), QStringLiteral("notes.txt"));
    TypeAfterQuestion('n');
    EXPECT_EQ(texts.size(), 2) << "a file that is no program source is not asked about";
    EXPECT_EQ(Editor().GetText(), QStringLiteral("nnotes\n"));
}

} // namespace
