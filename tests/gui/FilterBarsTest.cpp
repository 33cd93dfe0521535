// The filter and total-value bars around a model-view window's tree view (header and vertical
// scroll bar moved into the bars' grid), the Set Filter dialog and the header filter row.
#include "TestModelViewWindow.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "gui/DockWindow.h"
#include "gui/FilterHeaderDialog.h"
#include "gui/FilterHeaderView.h"
#include "gui/ItemRoles.h"
#include "gui/UtilFilterHeader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cfloat>

namespace {

using ROW = CTestTableModel::ROW;

// The filter cell shows a finished ">=" term with this one character, while the proxy's filter
// text and the export keep the two typed characters. Cells are therefore compared with this sign
// and filter texts with ">=".
const QString GreaterEqualSign = QString(QChar(0x2265));

// Members are destroyed in reverse order, so the host goes before the device that was there when
// its windows were made.
class FilterBarsTest : public ::testing::Test
{
protected:
    FilterBarsTest()
    {
        // The options go in through the constructor, so StartThread has to be cleared before the
        // device is built. This body runs before any test calls MakeWindow, so a device exists by
        // the time a window does.
        DEVICE_OPTIONS options;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
    }

    // A shown window with both bars and rows named v<value>, values in the Value column
    // (counted by the totals).
    CTestModelViewWindow *MakeWindow(const QList<int> &values)
    {
        auto *window = m_Host.Host(new CTestModelViewWindow(m_Host.Dock, true));
        for (int value : values) {
            ROW *row = window->Model->Add(nullptr,
                                          {QStringLiteral("v%1").arg(value), QString::number(value), "", ""});
            // The total is summed from this role and the filter reads the cell's text, so the
            // number is given twice. Without the role a row would still be filtered but would add
            // nothing to the total.
            window->Model->SetRole(row, CTestTableModel::COL_VALUE, ROLE_TOTAL_VALUE, value);
        }
        window->ShowFilterBar(true);
        window->ShowTotalValueBar(true);
        // A fatal assertion returns without a value and can't be used in a function that returns
        // one, so a failed show is recorded and the test goes on.
        EXPECT_TRUE(m_Host.Show());
        Settle(window);
        return window;
    }
    // Waits until the bars' deferred passes have run.
    static void Settle(CModelViewWindow *window)
    {
        // The fixed wait comes first because the queued work may start the refresh timer. Checking
        // the timer straight away could find it idle before the work that starts it has run.
        QTest::qWait(20); // queued editor closes and commits
        CFilterHeaderView *bars = window->GetFilterHeaderView();
        // A timeout here leaves Settle only, and the calling test carries on with its next line.
        ASSERT_SOON(!bars->GetRefreshTimer()->isActive());
    }
    static QString Total(CModelViewWindow *window, int barColumn)
    {
        return window->GetFilterHeaderView()->GetTotalText(barColumn);
    }
    static QString Cell(CModelViewWindow *window, int barColumn)
    {
        // A cell without an item reads as an empty string, so a comparison fails with a readable
        // message instead of a null access.
        const QTableWidgetItem *item = window->GetFilterHeaderView()->GetFilterBar()->item(0, barColumn);
        return item ? item->text() : QString();
    }

    std::unique_ptr<CDevice> m_Device;
    TEST_HOST m_Host;
};

TEST_F(FilterBarsTest, HeaderAndScrollBarMoveIntoTheGridAndStayAligned)
{
    QList<int> values;
    // 200 rows are more than the window can show, which gives the scroll bar the range that
    // setValue(50) needs further down.
    for (int i = 0; i < 200; ++i)
        values.append(i);
    auto window = MakeWindow(values);
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    CTreeView *view = window->View;
    QHeaderView *header = view->header();

    // The bars take the view's place as the central widget, and the view's header and scroll bar
    // get frames of the bars as their new parents.
    EXPECT_EQ(window->centralWidget(), bars);
    EXPECT_EQ(header->parentWidget(), bars->GetHeaderFrame());
    EXPECT_EQ(view->verticalScrollBar()->parentWidget(), bars->GetScrollBarFrame());
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(bars->GetBarsFrame()->isVisible());
    EXPECT_TRUE(bars->GetScrollBarFrame()->isVisible());
    EXPECT_GT(header->height(), 0);
    // The rows start at the top of the view: no room is kept for the moved header.
    EXPECT_LE(view->viewport()->geometry().top(), view->frameWidth());
    // Header, bars and rows top to bottom, and their columns start at the same x.
    const QPoint headerTop = header->mapTo(bars, QPoint(0, 0));
    // Header, bars and rows have different parents, so each origin is mapped into the bars'
    // coordinates before any two are compared.
    const QPoint barsTop = bars->GetFilterBar()->mapTo(bars, QPoint(0, 0));
    const QPoint rowsTop = view->viewport()->mapTo(bars, QPoint(0, 0));
    EXPECT_LT(headerTop.y(), barsTop.y());
    // The bars may overlap the rows by one pixel at most.
    EXPECT_LE(barsTop.y() + bars->GetFilterBar()->height() + bars->GetTotalValueBar()->height(),
              rowsTop.y() + 1);
    EXPECT_EQ(headerTop.x(), barsTop.x());
    // The viewport lies inside the view's frame while the header no longer does, so their left
    // edges may differ by the frame's width.
    EXPECT_NEAR(headerTop.x(), rowsTop.x(), view->frameWidth());
    header->resizeSection(0, 150);
    Settle(window);
    // Bar column i belongs to the section at visual position i. logicalIndex translates that
    // position, so the check holds even if sections have been moved. The last bar column isn't
    // compared.
    for (int i = 0; i < bars->GetFilterBar()->columnCount() - 1; ++i) {
        EXPECT_EQ(bars->GetFilterBar()->columnWidth(i), header->sectionSize(header->logicalIndex(i))) << i;
        EXPECT_EQ(bars->GetTotalValueBar()->columnWidth(i), header->sectionSize(header->logicalIndex(i)))
            << i;
    }
    // The moved scroll bar still scrolls the rows.
    view->verticalScrollBar()->setValue(50);
    // The scroll bar counts in rows, so value 50 puts row 50 at the top. The point (2, 2) lies
    // just inside the first visible row.
    EXPECT_EQ(view->indexAt(QPoint(2, 2)).row(), 50);
    // Hidden bars take no room.
    window->ShowFilterBar(false);
    window->ShowTotalValueBar(false);
    Settle(window);
    EXPECT_FALSE(bars->GetBarsFrame()->isVisible());
}

// A dock that animates into place resizes the bars frame by frame, while the tree view lays the
// header out for its own width and the header's frame for another: the header settles on the
// frame's width, its viewport with it, and no resize calls itself back without end.
TEST_F(FilterBarsTest, AnAnimatedResizeLeavesTheHeaderOnItsFramesWidth)
{
    auto window = MakeWindow({1, 2, 3});
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    CTreeView *view = window->View;
    QHeaderView *header = view->header();
    const QRect start = bars->geometry();
    // The widths run from 120 pixels above the start down to 40 in steps of 9, like the frames of
    // an animation.
    for (int width = start.width() + 120; width >= 40; width -= 9) {
        bars->setGeometry(QRect(start.topLeft(), QSize(width, start.height())));
        // The view is made 85 pixels wider than the bars in each step, so the header is given two
        // conflicting widths.
        view->setGeometry(QRect(view->pos(), QSize(width + 85, view->height())));
        // Posted layout requests are delivered within the step. Left to pile up, they could merge
        // into a single pass at the end and the steps between would go untested.
        QCoreApplication::sendPostedEvents();
    }
    bars->setGeometry(start);
    Settle(window);
    EXPECT_EQ(header->width(), bars->GetHeaderFrame()->width());
    // The header is a scroll area with a viewport of its own, which can keep an old width after
    // the header has the right one.
    EXPECT_EQ(header->viewport()->width(), header->width());
}

TEST_F(FilterBarsTest, ATypedRangeFiltersAfterTheDelayAndTheTotalFollows)
{
    auto window = MakeWindow({5, 10, 15, 20, 3});
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    // 5 + 10 + 15 + 20 + 3 = 53, the total with no filter set.
    EXPECT_EQ(Total(window, 1), QStringLiteral("53"));
    QSignalSpy edited(bars, &CFilterHeaderView::FilterEdited);

    // This opens an editor in the cell and gives it the focus, which is how the next line gets
    // hold of it.
    bars->EditFilterCell(1);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral(">=10"));
    // The proxy has the new text as soon as the keys are typed; only the filtering of the rows is
    // put off.
    EXPECT_EQ(window->GetProxy()->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral(">=10"));
    EXPECT_EQ(window->GetProxy()->rowCount(), 5); // applied only after the typing pauses
    // This check and the one above must follow the typing without a wait. Any pause here could let
    // the delayed filter run, and the old count and total would be gone.
    EXPECT_EQ(Total(window, 1), QStringLiteral("53"));
    ASSERT_SOON_EQ(window->GetProxy()->rowCount(), 3);
    // The rows 10, 15 and 20 remain and add up to 45. The total is waited for separately, as it
    // may be renewed later than the rows.
    ASSERT_SOON_EQ(Total(window, 1), QStringLiteral("45"));
    EXPECT_FALSE(edited.isEmpty());
    // The signal's first argument is the model column, not the position in the bar.
    EXPECT_EQ(edited.last()[0].toInt(), int(CTestTableModel::COL_VALUE));

    // Return commits the term, closes the editor and hands the focus back to the tree view. Only
    // then does the cell show the term in its display form.
    QTest::keyClick(editor, Qt::Key_Return);
    Settle(window);
    EXPECT_EQ(Cell(window, 1), GreaterEqualSign + QStringLiteral("10"));
    // A column without a filter shows "*".
    EXPECT_EQ(Cell(window, 0), QStringLiteral("*"));
    EXPECT_TRUE(window->View->hasFocus());

    // The export writes the filter line and the total line after the titles.
    QString error;
    ASSERT_TRUE(window->Export(QString(), error));
    const QStringList lines = QString::fromUtf8(window->GetMemoryExport()).split(QLatin1Char('\n'));
    // At least four lines means titles, filter line, total line and one more, so the indexes below
    // are in range.
    ASSERT_GE(lines.size(), 4);
    // The export has ">=10" as typed, not the sign the cell shows.
    EXPECT_EQ(lines[1], QStringLiteral("0,*,>=10,*,*"));
    // The first column holds no total values, so its field is the bare word "Total".
    EXPECT_EQ(lines[2], QStringLiteral("0,Total,45,,"));
}

TEST_F(FilterBarsTest, UpInTheFirstRowEntersTheFilterCellAndEscapeRestoresTheTerm)
{
    auto *window = MakeWindow({5, 10, 15});
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    m_Host.Main.activateWindow();
    // The focus checks and focusWidget() need an active window, so the test stops here if the
    // platform doesn't grant it.
    ASSERT_TRUE(WaitForWindowActive(&m_Host.Main, WAIT_MS));
    bars->EditFilterCell(1);
    ASSERT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(">=10"));
    // Return makes ">=10" the committed term, the one that Escape has to bring back later. It
    // leaves the rows 10 and 15.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle(window);
    ASSERT_SOON_EQ(window->GetProxy()->rowCount(), 2);
    CTreeView *view = window->View;
    view->setFocus();
    // The start is the second of the two remaining rows, so the first Up has a row to go to and
    // only the second one leaves the rows.
    window->SetCurrentItem(view->model()->index(1, CTestTableModel::COL_VALUE));
    QTest::keyClick(view, Qt::Key_Up); // row 1: an ordinary move
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Up); // row 0: into the filter cell of the column
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // The editor opens in the bar column of the current cell, not in the first one.
    EXPECT_EQ(bars->GetFilterBar()->currentColumn(), 1);
    // With the old term selected, typing replaces it. Otherwise the keys could be added to ">=10"
    // instead of giving "<3".
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("<3"));
    // The half-finished term is already in the proxy, so Escape must put the old text back there
    // and can't merely close the editor.
    EXPECT_EQ(window->GetProxy()->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral("<3"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_SOON_EQ(window->GetProxy()->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral(">=10"));
    Settle(window);
    EXPECT_EQ(Cell(window, 1), GreaterEqualSign + QStringLiteral("10"));
}

TEST_F(FilterBarsTest, SwitchingTheDockTabAwayAndBackKeepsTheFilters)
{
    // This test needs two docks sharing one tab bar, so it builds its own main window instead of
    // using the host. The docks are children of that window and are deleted with it.
    QMainWindow main;
    main.resize(600, 400);
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Filtered"));
    auto *window = new CTestModelViewWindow(dock, true);
    dock->setWidget(window);
    auto *other = new CDockWindow(&main);
    other->setObjectName(QStringLiteral("Other"));
    other->setWidget(new QWidget(other));
    main.setCentralWidget(new QWidget(&main));
    main.addDockWidget(Qt::BottomDockWidgetArea, dock);
    main.addDockWidget(Qt::BottomDockWidgetArea, other);
    main.tabifyDockWidget(dock, other);
    // Only the filter bar is used here, so the rows get texts but no total values.
    for (int value : {1, 20, 30})
        window->Model->Add(nullptr, {QStringLiteral("v%1").arg(value), QString::number(value), "", ""});
    window->ShowFilterBar(true);
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main, WAIT_MS));
    // Tabbing the second dock onto the first may leave the other one in front, so the filtered
    // dock is raised before its bars are waited for.
    dock->raise();
    Settle(window);
    window->GetProxy()->SetFilterText(CTestTableModel::COL_VALUE, QStringLiteral(">=20"));
    // SetFilterText only stores the term. This call applies it at once, without the delay that
    // typing has, and leaves 20 and 30.
    window->GetProxy()->InvalidateFilter();
    ASSERT_EQ(window->GetProxy()->rowCount(), 2);

    other->raise();
    QTest::qWait(30);
    // The direct call makes sure the handler runs with false even if the tab switch hasn't
    // delivered it within the 30 ms. The same is done with true on the way back.
    window->OnVisibilityChanged(false);
    Settle(window);
    dock->raise();
    QTest::qWait(30);
    window->OnVisibilityChanged(true);
    Settle(window);
    EXPECT_EQ(window->GetProxy()->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral(">=20"));
    EXPECT_EQ(window->GetProxy()->rowCount(), 2);
    EXPECT_TRUE(window->GetFilterHeaderView()->IsFilterBarShown());

    // Switching the bar itself off and on does clear them.
    window->ShowFilterBar(false);
    // The term is dropped when the bar is hidden: the text is back to "*" here, before the bar is
    // shown again.
    Settle(window);
    EXPECT_EQ(window->GetProxy()->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral("*"));
}

// One column's rows and the exact text its total cell must show. FixedRow and MarkedRow are
// indexes into Values.
struct TOTAL_CASE
{
    const char *Name;
    QList<QVariant> Values; // invalid: no value
    int Column;             // the bar column shown
    // The flag is set on row 0 only, and one flagged row is enough to turn the whole column's
    // total into an average.
    bool Average;
    int FixedRow;  // -1: none
    int MarkedRow; // -1: none
    QString Expected;
};

TEST_F(FilterBarsTest, TotalsTable)
{
    // 0.1 + 0.2 is slightly more than 0.3 in doubles, so "tenths" needs rounded output. The first
    // column puts "Total" before its sum and shows the word alone when there is none. A sum of
    // nothing is empty, but an average of nothing is "0"; 2, 4 and 9 average 15 / 3 = 5. The fixed
    // row's 100 is left out, giving 1 + 2 = 3, and a marked row adds "+" to the sum.
    const QList<TOTAL_CASE> cases = {
        {"integers", {1, 2, 3}, 1, false, -1, -1, "6"},
        {"decimals", {1, 2, 1000.5}, 1, false, -1, -1, "1003.5"},
        {"tenths", {0.1, 0.2}, 1, false, -1, -1, "0.3"},
        {"first column", {4, 5}, 0, false, -1, -1, "Total: 9"},
        {"first column empty", {QVariant(), QVariant()}, 0, false, -1, -1, "Total"},
        {"no values", {QVariant(), QVariant()}, 1, false, -1, -1, ""},
        {"average", {2, 4, 9}, 1, true, -1, -1, "5"},
        {"average of nothing", {QVariant()}, 1, true, -1, -1, "0"},
        {"fixed row left out", {1, 2, 100}, 1, false, 2, -1, "3"},
        {"marked", {1, 2}, 1, false, -1, 0, "3+"},
    };
    for (const TOTAL_CASE &c : cases) {
        // A new host for each case keeps rows and roles of one case out of the next.
        TEST_HOST host;
        auto *window = host.Host(new CTestModelViewWindow(host.Dock, true));
        const int column = c.Column == 0 ? CTestTableModel::COL_NAME : CTestTableModel::COL_VALUE;
        for (int i = 0; i < c.Values.size(); ++i) {
            // The value text stays empty, so the total can come from the role alone.
            ROW *row = window->Model->Add(nullptr, {QStringLiteral("r%1").arg(i), "", "", ""});
            if (c.Values[i].isValid())
                window->Model->SetRole(row, column, ROLE_TOTAL_VALUE, c.Values[i]);
            if (i == 0 && c.Average)
                window->Model->SetRole(row, column, ROLE_TOTAL_IS_AVERAGE, true);
            // Being fixed applies to the whole row and is set on column 0, even when the total is
            // taken in another column.
            if (i == c.FixedRow)
                window->Model->SetRole(row, 0, ROLE_FIXED_ROW, true);
            if (i == c.MarkedRow)
                window->Model->SetRole(row, column, ROLE_TOTAL_MARK, true);
        }
        window->ShowTotalValueBar(true);
        ASSERT_TRUE(host.Show());
        Settle(window);
        EXPECT_EQ(Total(window, c.Column), c.Expected) << c.Name;
    }

    // The grouped thousand: one digit, a separator that is not a digit, three digits.
    TEST_HOST host;
    auto *window = host.Host(new CTestModelViewWindow(host.Dock, true));
    // 1000 + 500 = 1500, the smallest kind of whole number that gets a group separator.
    for (int value : {1000, 500}) {
        ROW *row = window->Model->Add(nullptr, {"r", "", "", ""});
        window->Model->SetRole(row, 1, ROLE_TOTAL_VALUE, value);
    }
    window->ShowTotalValueBar(true);
    ASSERT_TRUE(host.Show());
    Settle(window);
    const QString text = Total(window, 1);
    // The size is asserted because text[1] would be out of range in a shorter string. The
    // separator depends on the locale, so it's only checked not to be a digit.
    ASSERT_EQ(text.size(), 5) << text.toStdString();
    EXPECT_EQ(text.left(1), QStringLiteral("1"));
    EXPECT_FALSE(text[1].isDigit());
    EXPECT_EQ(text.right(3), QStringLiteral("500"));
}

// ---- Set Filter dialog

struct DIALOG_CASE
{
    const char *Name;
    int ColumnFlags;
    int Radix;
    // With a term given, the case starts from MakeFilterTerm's result; otherwise it starts from a
    // term that only describes the column.
    QString Existing; // "" none
    QString Min;
    QString Max;
    // Page 0 holds the two bounds. A case that expects another page ends after the page check, so
    // its remaining fields aren't used.
    int ExpectedPage;
    // The minimum shown when the dialog opens, before the test enters Min and Max.
    QString ShownMin;
    // When this is false the case ends at the button, and the result fields aren't looked at.
    bool OkEnabled;
    QString ResultText;
    bool ResultValid;
};

TEST(FilterHeaderDialogTest, PagesBoundsAndResults)
{
    // A hexadecimal bound such as 0x20 is accepted in a decimal column and stays as typed. Leaving
    // both edits empty keeps OK enabled but gives an invalid term. A minimum above the maximum is
    // neither refused nor swapped: 9 and 2 give "9-2". Text that is no number, such as "12q",
    // disables OK.
    const QList<DIALOG_CASE> cases = {
        {"numeric without term", CF_NUMERIC | CF_DEC, 10, "", "10", "", 0, "", true, ">=10", true},
        {"maximum only", CF_NUMERIC | CF_DEC, 10, "", "", "0x20", 0, "", true, "<=0x20", true},
        {"both", CF_NUMERIC | CF_DEC, 10, "", "3", "7", 0, "", true, "3-7", true},
        {"neither", CF_NUMERIC | CF_DEC, 10, "", "", "", 0, "", true, "", false},
        {"minimum above maximum", CF_NUMERIC | CF_DEC, 10, "", "9", "2", 0, "", true, "9-2", true},
        {"hexadecimal shows ff", CF_NUMERIC | CF_HEX, 16, ">=ff", "ff", "", 0, "ff", true, ">=ff", true},
        {"invalid hexadecimal", CF_NUMERIC | CF_HEX, 16, "", "xyz", "", 0, "", false, "", true},
        {"invalid decimal", CF_NUMERIC | CF_DEC, 10, "", "", "12q", 0, "", false, "", true},
        {"upper only keeps minimum empty", CF_NUMERIC | CF_DEC, 10, "<=5", "", "5", 0, "", true, "<=5", true},
        {"float", CF_NUMERIC | CF_FLOAT, 0, "", "1.5", "", 0, "", true, ">=1.5", true},
        {"text column", CF_TEXT, 0, "", "", "", 1, "", true, "", true},
    };
    for (const DIALOG_CASE &c : cases) {
        FILTER_TERM term;
        if (c.Existing.isEmpty()) {
            term.ColumnFlags = c.ColumnFlags;
            term.Radix = c.Radix;
            // MakeFilterTerm isn't used on this path, so HasRange has to be derived from the
            // column's flags here.
            term.HasRange = (c.ColumnFlags & CF_NUMERIC) != 0;
        } else {
            term = MakeFilterTerm(c.Existing, c.ColumnFlags, c.Radix);
        }
        CFilterHeaderDialog dialog;
        dialog.SetTerm(term);
        EXPECT_EQ(dialog.GetPages()->currentIndex(), c.ExpectedPage) << c.Name;
        if (c.ExpectedPage != 0)
            continue;
        EXPECT_EQ(dialog.GetMinEdit()->text(), c.ShownMin) << c.Name;
        // This overwrites the shown minimum, so a case that wants to keep it repeats it in Min, as
        // the one with "ff" does.
        dialog.GetMinEdit()->setText(c.Min);
        dialog.GetMaxEdit()->setText(c.Max);
        EXPECT_EQ(dialog.GetButtons()->button(QDialogButtonBox::Ok)->isEnabled(), c.OkEnabled) << c.Name;
        if (!c.OkEnabled)
            continue;
        const FILTER_TERM result = dialog.GetTerm();
        EXPECT_EQ(result.Valid, c.ResultValid) << c.Name;
        if (c.ResultValid) {
            EXPECT_EQ(result.Text, c.ResultText) << c.Name;
        }
    }
    // A minimum of 10 alone: bounds 10 and the largest double.
    FILTER_TERM numeric;
    numeric.ColumnFlags = CF_NUMERIC | CF_DEC;
    numeric.HasRange = true;
    CFilterHeaderDialog dialog;
    dialog.SetTerm(numeric);
    dialog.GetMinEdit()->setText(QStringLiteral("10"));
    EXPECT_EQ(dialog.GetTerm().Lower, 10.0);
    EXPECT_EQ(dialog.GetTerm().Upper, DBL_MAX);
}

TEST_F(FilterBarsTest, TheSetFilterDialogAppliesItsRangeToTheRememberedColumn)
{
    auto window = MakeWindow({5, 10, 15, 20});
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    CModalAnswers answers;
    // The answer is in place before the action runs, because the dialog has to be filled in while
    // it's open.
    answers.OnDialog = [](QDialog *dialog) {
        auto *filter = qobject_cast<CFilterHeaderDialog *>(dialog);
        // A fatal failure leaves the lambda only, not the test.
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetPages()->currentIndex(), int(CFilterHeaderDialog::PAGE_MIN_MAX));
        filter->GetMinEdit()->setText(QStringLiteral("10"));
        filter->GetMaxEdit()->setText(QStringLiteral("15"));
        // Clicking the button goes through its enabled state: a disabled OK would ignore the
        // click, and accept() would not.
        filter->GetButtons()->button(QDialogButtonBox::Ok)->click();
    };
    // The action carries no column of its own and works on the one remembered here.
    bars->SetRememberedColumn(1);
    bars->OnActionSetFilterTriggered();
    ASSERT_SOON_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(answers.Titles.value(0), QStringLiteral("Set Filter"));
    // Both bounds belong to the range, so 10 and 15 stay and their total is 25.
    ASSERT_SOON_EQ(window->GetProxy()->rowCount(), 2);
    Settle(window);
    EXPECT_EQ(Cell(window, 1), QStringLiteral("10-15"));
    EXPECT_EQ(Total(window, 1), QStringLiteral("25"));
}

// ---- Header filter row

struct HEADER_FIXTURE
{
    QTableView View;
    QStandardItemModel Model{3, 6};
    // The header is a child of View and is deleted with it, so the fixture doesn't free it.
    UtilFilterHeader *Header;
    HEADER_FIXTURE()
    {
        for (int column = 0; column < 6; ++column)
            Model.setHorizontalHeaderItem(column, new QStandardItem(QStringLiteral("C%1").arg(column)));
        Header = new UtilFilterHeader(&View);
        View.setHorizontalHeader(Header);
        // The model gives the header its six sections, so it's set before the line editors are
        // created.
        View.setModel(&Model);
        Header->setStretchLastSection(true);
        Header->CreateLineEditors();
        View.resize(700, 300);
        View.show();
        EXPECT_TRUE(WaitForWindowExposed(&View, WAIT_MS));
        // The positions are computed once more after the view is exposed, when the sections have
        // their final sizes.
        Header->AdjustPositions();
    }
};

TEST(UtilFilterHeaderTest, SixEditorsSitUnderTheirSections)
{
    HEADER_FIXTURE f;
    for (int column = 0; column < 6; ++column) {
        ASSERT_EQ(f.Header->GetEditorKind(column), int(UtilFilterHeader::EDITOR_LINE_EDIT)) << column;
        QWidget *editor = f.Header->GetEditor(column);
        // An editor starts one pixel inside its section.
        EXPECT_EQ(editor->x(), f.Header->sectionViewportPosition(column) + 1) << column;
        // The qualified call gives the height of the plain header without the filter row, which is
        // where the editors may begin.
        EXPECT_GE(editor->y(), f.Header->QHeaderView::sizeHint().height()) << column;
        EXPECT_EQ(qobject_cast<QLineEdit *>(editor)->placeholderText(), QStringLiteral("Filter"));
    }
    // Column 6 is one past the end. It has no editor, and its value is an invalid variant, not an
    // empty string.
    EXPECT_EQ(f.Header->GetEditorKind(6), int(UtilFilterHeader::EDITOR_NONE));
    EXPECT_FALSE(f.Header->GetFilterValue(6).isValid());
    EXPECT_FALSE(f.Header->GetFilterValue(-1).isValid());
    // The last editor reaches the viewport's right edge.
    QWidget *last = f.Header->GetEditor(5);
    EXPECT_GE(last->x() + last->width(), f.Header->viewport()->width() - 1);

    QSignalSpy changed(f.Header, &UtilFilterHeader::SignalFilterChanged);
    QTest::keyClicks(f.Header->GetEditor(2), QStringLiteral("ab"));
    // The signal comes once per typed character, so "ab" sends two.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(f.Header->GetFilterValue(2).toString(), QStringLiteral("ab"));

    f.Header->OnToggleFilter(false);
    EXPECT_FALSE(f.Header->GetEditor(0)->isVisible());
    // With the row switched off, the header asks for no more height than the plain header does.
    EXPECT_EQ(f.Header->sizeHint().height(), f.Header->QHeaderView::sizeHint().height());
    f.Header->OnToggleFilter(true);
    EXPECT_TRUE(f.Header->GetEditor(0)->isVisible());
    EXPECT_GT(f.Header->sizeHint().height(), f.Header->QHeaderView::sizeHint().height());
}

TEST(UtilFilterHeaderTest, DropDownEditorsAndRefusedArguments)
{
    HEADER_FIXTURE f;
    // The initial text is matched without regard to case: "riscv" selects "RiscV".
    EXPECT_TRUE(f.Header->SetComboEditor(1, {"Arm", "RiscV"}, QStringLiteral("riscv"), {}, {}));
    ASSERT_EQ(f.Header->GetEditorKind(1), int(UtilFilterHeader::EDITOR_DROP_DOWN));
    auto *box = qobject_cast<QComboBox *>(f.Header->GetEditor(1));
    ASSERT_NE(box, nullptr);
    // Two texts give three entries, as the box has one of its own besides them.
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(f.Header->GetFilterValue(1).toString(), QStringLiteral("RiscV"));
    EXPECT_TRUE(f.Header->SetComboEditor(1, {"One"}, QStringLiteral("none"), {}, {}));
    EXPECT_EQ(box, f.Header->GetEditor(1)); // reused, cleared
    // "none" isn't among the texts, so nothing of the list is selected and the value is empty.
    EXPECT_EQ(f.Header->GetFilterValue(1).toString(), QString());

    // The columns just outside 0 to 5 are refused, and so is a list of icons or data whose length
    // differs from the three texts. The calls above show that empty lists are accepted.
    const struct
    {
        const char *Name;
        int Column;
        QList<QIcon> Icons;
        QVariantList Data;
    } refused[] = {
        {"column 6", 6, {}, {}},
        {"column -1", -1, {}, {}},
        {"short icons", 2, {QIcon()}, {1, 2, 3}},
        {"short data", 2, {QIcon(), QIcon(), QIcon()}, {1}},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(f.Header->SetComboEditor(r.Column, {"a", "b", "c"}, QString(), r.Icons, r.Data))
            << r.Name;
    }
    // A refused call leaves the column's line edit in place.
    EXPECT_EQ(f.Header->GetEditorKind(2), int(UtilFilterHeader::EDITOR_LINE_EDIT));
    EXPECT_TRUE(f.Header->SetComboEditor(2, {"a", "b"}, QStringLiteral("B"), {QIcon(), QIcon()}, {10, 20}));
    // "B" selects "b", the second text, and its data is the second value, 20.
    EXPECT_EQ(qobject_cast<QComboBox *>(f.Header->GetEditor(2))->currentData().toInt(), 20);
}

TEST(UtilFilterHeaderTest, HidingColumnsStopsAtTheLastVisibleOne)
{
    HEADER_FIXTURE f;
    QAction action;
    // triggered() passes only the checked flag, so the column number travels in the action's data.
    QObject::connect(&action, &QAction::triggered, f.Header, &UtilFilterHeader::OnToggleColumn);
    // Six triggers hide five columns, 5 down to 1. The sixth asks for column 0, the last one
    // visible, and is ignored.
    for (int column = 5; column >= 0; --column) {
        action.setData(column);
        action.trigger(); // unchecked action: triggered(false)
    }
    EXPECT_EQ(f.Header->GetVisibleColumnCount(), 1);
    EXPECT_FALSE(f.Header->isSectionHidden(0));
    EXPECT_EQ(f.Header->GetLastVisiblePosition(), 0);
}

} // namespace
