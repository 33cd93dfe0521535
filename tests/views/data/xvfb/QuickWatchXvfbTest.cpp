// Quick Watch under a real X server, typed into through the server's test extension over the
// symbols corpus (-O0, no target): the dialog takes the focus into its expression box as it
// opens, the typed text lands there, Return shows the expression in the embedded window and the
// dialog stays open for its value to be read; the expression column shows the whole expression.

#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/XTestInput.h"

#include "gui/TreeView.h"
#include "views/data/QuickWatchDialog.h"
#include "views/data/SymbolsDataModel.h"
#include "views/data/WatchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

TEST(QuickWatchXvfb, TakesTheFocusKeepsTheTypingAndReturnShowsTheExpression)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    QMainWindow main;
    main.setObjectName(QStringLiteral("MainWindow"));
    main.setGeometry(100, 100, 900, 600);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, telvo_test::ScaledMs(10000)));

    // Shortcut characters of the debug windows among the typed ones (r, the digits, "-").
    const QString expression = QStringLiteral("g_rec.pos - 12345");
    bool checked = false;
    CModalAnswers answers;
    const auto typeInto = [&](QDialog *dialog) {
        auto *quick = qobject_cast<CQuickWatchDialog *>(dialog);
        ASSERT_NE(quick, nullptr);
        checked = true;
        // The editable box keeps the focus for its line edit.
        QComboBox *field = quick->GetComboBox();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, telvo_test::ScaledMs(10000)));
        const bool focused = QTest::qWaitFor(
            [field] {
                QWidget *focus = QApplication::focusWidget();
                return focus && (focus == field || field->isAncestorOf(focus));
            },
            telvo_test::ScaledMs(5000));
        ASSERT_TRUE(focused)
            << "the focus is in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing")
            << "; the dialog's focus widget "
            << (dialog->focusWidget() ? dialog->focusWidget()->metaObject()->className() : "none")
            << "; active window "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                             : "none");
        EXPECT_TRUE(input.Type(expression));
        EXPECT_EQ(quick->GetComboBox()->currentText(), expression);
        input.KeyChord({XTEST_KEY_RETURN});
        EXPECT_TRUE(dialog->isVisible()) << "Return closed Quick Watch";
        CWatchWindow *shown = quick->GetWatchWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown->FindExpression(expression).isValid(); },
                                    telvo_test::ScaledMs(10000)));
        CTreeView *tree = shown->GetView();
        EXPECT_GE(tree->columnWidth(CSymbolsDataModel::COL_NAME),
                  tree->fontMetrics().horizontalAdvance(expression));
        TakeScreenShot(dialog, QStringLiteral("quick-watch-typed"));
        input.KeyChord({XTEST_KEY_ESCAPE});
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, telvo_test::ScaledMs(10000)));
    };
    answers.OnDialog = [&](QDialog *dialog) {
        WhenDialogExposed(dialog, [&typeInto, dialog] { typeInto(dialog); });
    };
    {
        CQuickWatchDialog dialog(&main);
        dialog.exec();
    }
    EXPECT_TRUE(checked);
}

} // namespace
