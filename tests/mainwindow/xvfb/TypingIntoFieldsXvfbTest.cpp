// Typing on the X server's keyboard into the text fields of the main window while a session on
// QEMU mps2-an385 is halted at main: the watch window's entry row, the console's input and the
// memory window's Go To box (given the focus by a click, as a user does). Each field receives
// the characters that are also bare-key shortcuts of the debug windows (the display formats 1
// to 5, R for a trace time reference, the minus of a zoom) and Return (the Source Files
// window's open): the field holds every character, no shortcut's command reaches the console,
// and the board's memory, read through QEMU's own monitor, is the same afterwards.

#include "../QmpSessionFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "gui/TreeView.h"
#include "mainwindow/DebugWindowFactory.h"
#include "views/data/WatchWindow.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/SourceFilesWindow.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include <functional>

namespace {

// The characters typed, as X key symbols (a lower-case letter's symbol is its character).
const XTEST_KEYSYM kTypedKeys[] = {'r', '1', '2', '3', '4', '5', '-'};
const char kTypedText[] = "r12345-";

// Console lines that only a shortcut's command would print: the display formats, the trace time
// reference and the Source Files window's open.
const char *const kShortcutCommands[] = {"File.Open", "DisplayFormat", "Trace.", "Edit."};

// Memory of the board that a stray key could write: the vector table and the first page of
// RAM, where the demo program keeps its variables and its stack.
const struct
{
    U64 Address;
    U64 Size;
} kWatchedRanges[] = {{0x0, 0x400}, {0x20000000, 0x1000}, {0x203FF000, 0x1000}};

CWindow *MakeWatchWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CWatchWindow(parent);
}

CWindow *MakeMemoryWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CMemoryWindow(parent);
}

class TypingIntoFieldsXvfbTest : public QmpSessionFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_WATCH, MakeWatchWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, MakeMemoryWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE_FILES, CreateProcessWideWindow<CSourceFilesWindow>);
        QmpSessionFixture::SetUp();
    }
    void TearDown() override
    {
        QmpSessionFixture::TearDown();
        for (DEBUG_WINDOW_KINDS kind : {DEBUG_WINDOW_WATCH, DEBUG_WINDOW_MEMORY, DEBUG_WINDOW_SOURCE_FILES})
            DebugWindows_SetKindFactory(kind, nullptr);
    }

    // QEMU's own copy of the watched ranges, one file each.
    QStringList SaveBoardMemory(const QString &tag)
    {
        QStringList files;
        for (const auto &range : kWatchedRanges) {
            const QString path =
                m_Dir.filePath(QStringLiteral("%1-%2.bin").arg(tag).arg(range.Address, 0, 16));
            EXPECT_TRUE(m_Qmp->SavePhysical(range.Address, range.Size, path)) << path.toStdString();
            files.append(path);
        }
        return files;
    }
    static QByteArray Contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void ShowWindow(QAction *viewEntry)
    {
        ASSERT_NE(viewEntry, nullptr);
        viewEntry->trigger();
        QApplication::processEvents();
    }
    static QStringList ConsoleLines()
    {
        QStringList lines;
        if (CConsoleWindow *console = CConsoleWindow::GetConsole())
            for (int i = 0; i < console->GetLineCount(); ++i)
                lines.append(console->GetLineText(i));
        return lines;
    }

    // Clicks into the field, types the characters and Return on the X server's keyboard and
    // checks what the field holds before Return and that no shortcut's command ran.
    void TypeInto(QWidget *field, const std::function<QString()> &text, const QString &what)
    {
        SCOPED_TRACE(what.toStdString());
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([field] { return field->isVisible(); }, telvo_test::ScaledMs(60000)));
        if (!field->hasFocus())
            m_Input.Click(field->mapToGlobal(field->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor(
            [field] {
                QWidget *focus = QApplication::focusWidget();
                return focus && (focus == field || field->isAncestorOf(focus));
            },
            telvo_test::ScaledMs(60000)))
            << "the focus is in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
        const QString before = text();
        const int consoleLinesBefore = int(ConsoleLines().size());
        const int sessionLinesBefore = int(g_SessionConsole.size());
        for (XTEST_KEYSYM key : kTypedKeys)
            m_Input.KeyChord({key});
        EXPECT_EQ(text(), before + QLatin1String(kTypedText));
        m_Typed.append(TakeScreenShot(field->window(), QStringLiteral("typed-into-%1").arg(what)).SavedPath);
        m_Input.KeyChord({XTEST_KEY_RETURN});
        QApplication::processEvents();
        const QStringList printed =
            ConsoleLines().mid(consoleLinesBefore) + g_SessionConsole.mid(sessionLinesBefore);
        for (const char *command : kShortcutCommands)
            EXPECT_TRUE(printed.filter(QLatin1String(command)).isEmpty())
                << command << " ran:\n"
                << printed.join(u'\n').toStdString();
    }

    CXTestInput m_Input;
    QStringList m_Typed; // the pictures taken
};

TEST_F(TypingIntoFieldsXvfbTest, EveryTextFieldKeepsTheShortcutCharactersAndReturnAndTheBoardIsUntouched)
{
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    const QStringList before = SaveBoardMemory(QStringLiteral("before"));
    m_Window->activateWindow();
    m_Window->raise();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    const MainWindowForm &form = m_Window->GetForm();

    // The Source Files window had the focus last: its Return opens the selected file.
    ShowWindow(form.actionWindowShowSrcFiles);
    CSourceFilesWindow *files = CSourceFilesWindow::FindInstance();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([files] { return files->GetView() && files->GetView()->isVisible(); },
                                telvo_test::ScaledMs(60000)));
    m_Input.Click(files->GetView()->viewport()->mapToGlobal(QPoint(20, 8)));

    // The watch window's entry row, opened for editing.
    ShowWindow(form.actionWindowNewWatchWindow);
    ASSERT_FALSE(m_Window->GetWatchWindows().isEmpty());
    auto *watch = qobject_cast<CWatchWindow *>(m_Window->GetWatchWindows().first());
    ASSERT_NE(watch, nullptr);
    CTreeView *view = watch->GetView();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, telvo_test::ScaledMs(60000)));
    const QModelIndex entry = view->model()->index(view->model()->rowCount() - 1, 0);
    view->setCurrentIndex(entry);
    static_cast<QAbstractItemView *>(view)->edit(entry);
    auto *entryEditor = qobject_cast<QLineEdit *>(view->indexWidget(entry) ? view->indexWidget(entry)
                                                                           : QApplication::focusWidget());
    ASSERT_NE(entryEditor, nullptr);
    TypeInto(
        entryEditor, [entryEditor] { return entryEditor->text(); }, QStringLiteral("watch-entry"));
    // Return handed the expression to the window.
    EXPECT_TRUE(
        QTest::qWaitFor([watch] { return watch->FindExpression(QLatin1String(kTypedText)).isValid(); },
                        telvo_test::ScaledMs(60000)));

    // The console's input field.
    ShowWindow(form.actionWindowShowConsole);
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    QLineEdit *input = console->GetInputField();
    TypeInto(
        input, [input] { return input->text(); }, QStringLiteral("console"));

    // The memory window's Go To box.
    ShowWindow(form.actionWindowNewMemoryWindow);
    ASSERT_FALSE(m_Window->GetMemoryWindows().isEmpty());
    CWindow *memory = m_Window->GetMemoryWindows().first();
    auto *goTo = memory->findChild<QComboBox *>(QStringLiteral("pComboBoxAddress"));
    ASSERT_NE(goTo, nullptr);
    TypeInto(
        goTo, [goTo] { return goTo->currentText(); }, QStringLiteral("memory-go-to"));

    const QStringList after = SaveBoardMemory(QStringLiteral("after"));
    for (int i = 0; i < before.size(); ++i) {
        const QByteArray was = Contents(before.at(i));
        EXPECT_FALSE(was.isEmpty()) << before.at(i).toStdString();
        EXPECT_EQ(Contents(after.at(i)), was) << "the board's memory changed: " << after.at(i).toStdString();
    }
    for (const QString &picture : m_Typed)
        EXPECT_FALSE(picture.isEmpty());
}

} // namespace
