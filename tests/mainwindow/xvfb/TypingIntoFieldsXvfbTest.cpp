// Typing on the X server's keyboard into the text fields of the main window while a session on
// QEMU mps2-an385 is halted at main: the watch window's entry row, the console's input and the
// memory window's Go To box (given the focus by a click, as a user does). Each field receives
// the characters that are also bare-key shortcuts of the debug windows (the display formats 1
// to 5, R for a trace time reference, the minus of a zoom) and Return (the Source Files
// window's open): the field holds every character, no shortcut's command reaches the console,
// and the board's memory, read through QEMU's own monitor, is the same afterwards. Two dialogs
// opened by their keys, Quick Watch (Shift+F9 in the watch window) and the memory window's Go To
// (Ctrl+G), must take the focus into their text field themselves, keep what is typed, and answer
// Return as they promise: Quick Watch shows the typed expression's value (gdb's on a second QEMU)
// and stays open, Go To moves the memory view to the typed address.

#include "../QmpSessionFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "gui/TreeView.h"
#include "mainwindow/DebugWindowFactory.h"
#include "views/data/QuickWatchDialog.h"
#include "views/data/SymbolsDataModel.h"
#include "views/data/WatchWindow.h"
#include "views/memory/HexEditor.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/SourceFilesWindow.h"

#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>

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

    // Waits until the dialog is the active window with the focus in `field` (or a part of it, as
    // an editable combo box's line edit), as it must be for a
    // user who only starts typing; false (with the reason recorded) when it never is.
    static bool DialogHasFocusIn(QDialog *dialog, QWidget *field)
    {
        if (!QTest::qWaitForWindowActive(dialog, telvo_test::ScaledMs(30000))) {
            ADD_FAILURE() << dialog->windowTitle().toStdString() << " never became the active window";
            return false;
        }
        const bool focused = QTest::qWaitFor(
            [field] {
                QWidget *focus = QApplication::focusWidget();
                return focus && (focus == field || field->isAncestorOf(focus));
            },
            telvo_test::ScaledMs(30000));
        if (!focused)
            ADD_FAILURE() << dialog->windowTitle().toStdString() << ": the focus is in "
                          << (QApplication::focusWidget()
                                  ? QApplication::focusWidget()->metaObject()->className()
                                  : "nothing");
        return focused;
    }
    static QStringList ShortcutCommandsIn(const QStringList &printed)
    {
        QStringList found;
        for (const char *command : kShortcutCommands)
            found += printed.filter(QLatin1String(command));
        return found;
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

// Quick Watch and Go To, each opened by its key on the X server's keyboard: the dialog takes the
// focus into its text field, the typed text (shortcut characters included) lands there, and
// Return does what the dialog promises, with no shortcut's command run and the board untouched.
TEST_F(TypingIntoFieldsXvfbTest, DialogsOpenedByTheirKeysTakeTheTypingAndAnswerReturn)
{
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    const QString expression = QStringLiteral("g_sensor.samples[2] - 1345");
    // gdb's value of the expression at main, on a QEMU of its own, in the expression's own type.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(ProgramPath(kArmBoard), QStringLiteral("main"),
                             {QStringLiteral("print %1").arg(expression)}, &gdb))
        << gdb.Text.toStdString();
    static const QRegularExpression gdbValue(QStringLiteral("^\\$1 = (-?\\d+)$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = gdbValue.match(gdb.Text);
    ASSERT_TRUE(match.hasMatch()) << gdb.Text.toStdString();
    const long long expected = match.captured(1).toLongLong();

    const QStringList before = SaveBoardMemory(QStringLiteral("dialogs-before"));
    m_Window->activateWindow();
    m_Window->raise();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    const MainWindowForm &form = m_Window->GetForm();
    const int consoleLinesBefore = int(ConsoleLines().size());
    const int sessionLinesBefore = int(g_SessionConsole.size());

    // Quick Watch: Shift+F9 with the focus in a watch window that has nothing selected.
    ShowWindow(form.actionWindowNewWatchWindow);
    ASSERT_FALSE(m_Window->GetWatchWindows().isEmpty());
    auto *watch = qobject_cast<CWatchWindow *>(m_Window->GetWatchWindows().first());
    ASSERT_NE(watch, nullptr);
    CTreeView *view = watch->GetView();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, telvo_test::ScaledMs(60000)));
    m_Input.Click(
        view->viewport()->mapToGlobal(QPoint(view->viewport()->width() / 2, view->viewport()->height() - 8)));
    ASSERT_TRUE(QTest::qWaitFor([watch] { return watch->HasFocus(); }, telvo_test::ScaledMs(30000)));
    bool quickWatchSeen = false;
    const auto quickWatch = [&](QDialog *dialog) {
        auto *quick = qobject_cast<CQuickWatchDialog *>(dialog);
        if (!quick) {
            ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
            dialog->reject();
            return;
        }
        quickWatchSeen = true;
        if (!DialogHasFocusIn(dialog, quick->GetComboBox())) {
            dialog->reject();
            return;
        }
        EXPECT_TRUE(m_Input.Type(expression));
        EXPECT_EQ(quick->GetComboBox()->currentText(), expression);
        m_Input.KeyChord({XTEST_KEY_RETURN});
        // Return evaluates what was typed; the dialog stays for the value to be read.
        CWatchWindow *shown = quick->GetWatchWindow();
        QString value;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QModelIndex row = shown->FindExpression(expression);
                value = row.isValid() ? row.siblingAtColumn(CSymbolsDataModel::COL_VALUE).data().toString()
                                      : QString();
                bool number = false;
                value.toLongLong(&number, 0);
                return number;
            },
            telvo_test::ScaledMs(30000)))
            << "value shown: " << value.toStdString();
        EXPECT_EQ(value.toLongLong(nullptr, 0), expected) << value.toStdString();
        EXPECT_TRUE(dialog->isVisible()) << "Return closed Quick Watch";
        // The expression column shows the whole expression.
        CTreeView *tree = shown->GetView();
        EXPECT_GE(tree->columnWidth(CSymbolsDataModel::COL_NAME),
                  tree->fontMetrics().horizontalAdvance(expression));
        m_Typed.append(TakeScreenShot(dialog, QStringLiteral("typed-into-quick-watch")).SavedPath);
        m_Input.KeyChord({XTEST_KEY_ESCAPE});
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, telvo_test::ScaledMs(30000)))
            << "Escape left Quick Watch open";
    };
    m_Answers.OnDialog = [&](QDialog *dialog) {
        WhenDialogExposed(dialog, [&quickWatch, dialog] { quickWatch(dialog); });
    };
    m_Input.KeyChord({XTEST_KEY_SHIFT_L, XTEST_KEY_F9});
    EXPECT_TRUE(QTest::qWaitFor([&] { return quickWatchSeen; }, telvo_test::ScaledMs(30000)))
        << "Shift+F9 opened no Quick Watch";

    // Go To: Ctrl+G with the focus in a memory window's hex view.
    ShowWindow(form.actionWindowNewMemoryWindow);
    ASSERT_FALSE(m_Window->GetMemoryWindows().isEmpty());
    auto *hex = m_Window->GetMemoryWindows().first()->findChild<CHexEditor *>();
    ASSERT_NE(hex, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([hex] { return hex->isVisible(); }, telvo_test::ScaledMs(60000)));
    m_Input.Click(hex->mapToGlobal(hex->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([hex] { return hex->hasFocus(); }, telvo_test::ScaledMs(30000)));
    const QString address = QStringLiteral("0x20000114");
    bool goToSeen = false;
    const auto goTo = [&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QLineEdit *field = input ? input->findChild<QLineEdit *>() : nullptr;
        if (!field) {
            ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
            dialog->reject();
            return;
        }
        goToSeen = true;
        if (!DialogHasFocusIn(dialog, field)) {
            dialog->reject();
            return;
        }
        // The dialog offers the caret's address selected: typing replaces it.
        EXPECT_TRUE(m_Input.Type(address));
        EXPECT_EQ(field->text(), address);
        m_Typed.append(TakeScreenShot(dialog, QStringLiteral("typed-into-go-to")).SavedPath);
        m_Input.KeyChord({XTEST_KEY_RETURN});
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, telvo_test::ScaledMs(30000)))
            << "Return left Go To open";
    };
    m_Answers.OnDialog = [&](QDialog *dialog) {
        WhenDialogExposed(dialog, [&goTo, dialog] { goTo(dialog); });
    };
    m_Input.KeyChord({XTEST_KEY_CONTROL_L, 'g'});
    EXPECT_TRUE(QTest::qWaitFor([&] { return goToSeen; }, telvo_test::ScaledMs(30000)))
        << "Ctrl+G opened no Go To";
    EXPECT_TRUE(QTest::qWaitFor([&] { return hex->GetCaret().Address == address.toULongLong(nullptr, 16); },
                                telvo_test::ScaledMs(30000)))
        << std::hex << hex->GetCaret().Address;
    m_Answers.OnDialog = [this](QDialog *dialog) { Answer(dialog); };

    const QStringList printed =
        ConsoleLines().mid(consoleLinesBefore) + g_SessionConsole.mid(sessionLinesBefore);
    EXPECT_TRUE(ShortcutCommandsIn(printed).isEmpty()) << printed.join(u'\n').toStdString();
    const QStringList after = SaveBoardMemory(QStringLiteral("dialogs-after"));
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(Contents(after.at(i)), Contents(before.at(i)))
            << "the board's memory changed: " << after.at(i).toStdString();
    for (const QString &picture : m_Typed)
        EXPECT_FALSE(picture.isEmpty());
}

} // namespace
