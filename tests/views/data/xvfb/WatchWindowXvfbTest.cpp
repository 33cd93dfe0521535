// The Watched Data window under a real X server on QEMU mps2-an385 with the symbols corpus (-O0),
// stopped twice at bp_leaf: an expanded structure, the Refresh column with a live item, the entry
// row last with its arrow, and the counter, which changed between the two stops to gdb-multiarch's
// value there, in the change colour. The picture is saved for a look. Then texts typed into the
// entry row on the X server's keyboard: a character constant's value and a refused text's reason.

#include "gui/TestModelViewWindow.h"

#include "common/CommandRecorder.h"
#include "common/EngineAndGdbAtStop.h"
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"

#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/model/ProgramModel.h"
#include "views/data/WatchWindow.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The value of the last "$n = value" line of a gdb stop's text; ~0 when none.
U64 LastPrintedValue(const std::string &text)
{
    static const QRegularExpression printed(QStringLiteral("(?m)^\\$\\d+ = (\\d+)$"));
    U64 value = ~0ull;
    for (auto it = printed.globalMatch(QString::fromStdString(text)); it.hasNext();)
        value = it.next().captured(1).toULongLong();
    return value;
}

TEST(WatchWindowXvfb, EntryRowLastAndAChangedValueInTheChangeColourOnQemu)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf,
                             {QStringLiteral("bp_leaf"), QStringLiteral("bp_leaf")},
                             {QStringLiteral("print counter")});
    ASSERT_EQ(pair.Problem(), "");
    ASSERT_EQ(pair.Gdb->Stops.size(), 2u) << pair.Gdb->Text;
    const U64 secondCounter = LastPrintedValue(pair.Gdb->Stops[1].Text);
    ASSERT_NE(secondCounter, ~0ull) << pair.Gdb->Stops[1].Text;
    // The member limit as the application starts with it.
    const U64 savedLimit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), 512, false);

    TEST_HOST host(760, 360);
    host.Dock->setObjectName(QStringLiteral("Watched Data 1"));
    CWatchWindow *window = host.Host(new CWatchWindow(host.Dock));
    ASSERT_TRUE(host.Show());
    window->ShowColumn(CSymbolsDataModel::COL_REFRESH, true, false);
    window->ShowColumn(CSymbolsDataModel::COL_TYPE, true, false);
    for (const char *text : {"g_rec", "g_big_counter", "counter"})
        window->AddExpression(QLatin1String(text));
    CWatchDataModel *model = window->GetWatchModel();
    window->SetItemRefreshRate(model->index(1, 0), 2);
    QAbstractItemModel *proxy = window->GetProxy();
    window->GetView()->expand(proxy->index(0, 0));
    const auto allRead = [&] {
        window->UpdateVisibleItems();
        for (int row = 0; row < 3; ++row)
            if (model->data(model->index(row, 0), ROLE_UP_TO_DATE).toInt() != ITEM_UP_TO_DATE)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitWithEvents(allRead));

    // The second stop: the halt reads the rows again, the counter with gdb's value.
    ASSERT_EQ(pair.Target->RunTo(pair.Gdb->Stops[1].Address), "");
    const QModelIndex counter = model->index(2, 0);
    ASSERT_TRUE(WaitWithEvents([&] {
        bool read = false;
        return allRead() && model->GetSymbol(counter)->GetValueU64(&read) == secondCounter && read;
    }));
    QTest::qWait(50);

    const int last = proxy->rowCount() - 1;
    ASSERT_EQ(last, 3);
    const QModelIndex entry = proxy->index(last, 0);
    EXPECT_TRUE(model->IsEntryRow(window->MapToSource(entry)));
    EXPECT_FALSE(entry.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(proxy->index(1, CSymbolsDataModel::COL_REFRESH).data().toString(), QStringLiteral("2 Hz"));
    EXPECT_EQ(proxy->index(2, CSymbolsDataModel::COL_REFRESH).data().toString(), QStringLiteral("Off"));
    EXPECT_GT(proxy->rowCount(proxy->index(0, 0)), 0);
    EXPECT_EQ(proxy->index(2, CSymbolsDataModel::COL_VALUE).data().toString().toULongLong(nullptr, 0),
              secondCounter);
    EXPECT_EQ(model->data(counter, ROLE_CHANGE_LEVEL).toInt(), CSymbolsDataModel::CHANGE_LEVEL_NEW);

    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("watch-window"));
    ASSERT_FALSE(shot.Picture.isNull());
    // The entry row is the lowest row painted, its arrow at the left of its first cell.
    const QRect entryCell = window->GetView()->visualRect(entry);
    EXPECT_GT(entryCell.top(), window->GetView()->visualRect(proxy->index(2, 0)).top());
    // The changed value's cell is painted in the change colour.
    const QModelIndex changed = proxy->index(2, CSymbolsDataModel::COL_VALUE);
    const QRect cell = window->GetView()->visualRect(changed);
    const QPoint onScreen =
        window->GetView()->viewport()->mapToGlobal(cell.topLeft() + QPoint(2, cell.height() / 2));
    const QPoint inPicture = onScreen - shot.Frame.topLeft();
    ASSERT_TRUE(shot.Picture.rect().contains(inPicture));
    const QColor expected = GUI_GetColor(COLOR_CHANGE_LEVEL_1_BG);
    const QColor painted = shot.Picture.pixelColor(inPicture);
    EXPECT_LE(std::abs(painted.red() - expected.red()) + std::abs(painted.green() - expected.green()) +
                  std::abs(painted.blue() - expected.blue()),
              24)
        << painted.name().toStdString() << " vs " << expected.name().toStdString();
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), savedLimit, false);
}

// Typed on the X server's keyboard into the entry row, as a user types: a character constant in
// arithmetic shows its value, and a text with a character the evaluator does not read (the
// backtick it uses inside) shows why, with the column, in the value cell, never a blank one.
TEST(WatchWindowXvfb, TypedCharacterConstantAndRefusedTextShowValueAndReason)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    ASSERT_EQ(ELF_Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")), 0);
    // The entry row hands its text to the Window.Add command; the main window's handler adds it.
    CCommandRecorder recorder({}, {ACTION_ID_WINDOW_ADD});
    TEST_HOST host(760, 300);
    host.Dock->setObjectName(QStringLiteral("Watched Data 1"));
    CWatchWindow *window = host.Host(new CWatchWindow(host.Dock));
    ASSERT_TRUE(host.Show());
    host.Main.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&host.Main));
    CWatchDataModel *model = window->GetWatchModel();
    QAbstractItemModel *proxy = window->GetProxy();
    CTreeView *view = window->GetView();

    struct TYPED
    {
        std::vector<XTEST_KEYSYM> Keys;
        const char *Text;
        const char *Value;
        bool Whole; // the cell is the whole text, else it begins with the number
    };
    // Key symbols: 0x27 apostrophe, 0x60 grave; a lower-case letter's or digit's is itself.
    const TYPED kTyped[] = {
        {{0x27, 'a', 0x27, '-', '1'}, "'a'-1", "96", false},
        {{0x60, 'x'}, "`x", "invalid character '`' at column 1", true},
    };
    for (size_t i = 0; i < std::size(kTyped); ++i) {
        SCOPED_TRACE(kTyped[i].Text);
        const QModelIndex entry = proxy->index(proxy->rowCount() - 1, 0);
        ASSERT_TRUE(model->IsEntryRow(window->MapToSource(entry)));
        const QRect cell = view->visualRect(entry);
        input.DoubleClick(view->viewport()->mapToGlobal(cell.center()));
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        for (const XTEST_KEYSYM key : kTyped[i].Keys)
            input.KeyChord({key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->text() == QLatin1String(kTyped[i].Text); }))
            << editor->text().toStdString();
        input.KeyChord({XTEST_KEY_RETURN});
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Arguments.size() == qsizetype(i + 1); }));
        ASSERT_EQ(recorder.Arguments.last().size(), 2) << recorder.Calls.last().toStdString();
        EXPECT_EQ(recorder.Arguments.last()[1], QLatin1String(kTyped[i].Text));
        window->AddExpression(recorder.Arguments.last()[1]);
        ASSERT_EQ(model->GetExpressions().size(), qsizetype(i + 1));
        const QModelIndex value = proxy->index(int(i), CSymbolsDataModel::COL_VALUE);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !value.data().toString().isEmpty(); }));
        const QString shown = value.data().toString();
        if (kTyped[i].Whole)
            EXPECT_EQ(shown, QLatin1String(kTyped[i].Value));
        else
            EXPECT_EQ(shown.section(QLatin1Char(' '), 0, 0), QLatin1String(kTyped[i].Value))
                << shown.toStdString();
    }
    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("watch-typed-texts"));
    EXPECT_FALSE(shot.Picture.isNull());
    ELF_Close();
}

} // namespace
