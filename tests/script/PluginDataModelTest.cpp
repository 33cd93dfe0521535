// The plug-in table model and its sorting proxy: every change announced consistently (checked by
// Qt's model tester), the edge cases of adding and removing, and the numeric order.
#include "script/plugins/PluginDataModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTreeView>

#include <functional>

namespace {

// A table as the plug-in window builds it: a view, the model, the proxy, both under the tester.
struct PluginTable
{
    // Members are destroyed in reverse order, so both testers are gone before the view they
    // indirectly depend on. The view must stay first, because the model and the proxy are
    // constructed with its address.
    QTreeView View;
    CPluginDataModel *Model = new CPluginDataModel(&View);
    CPluginProxyDataModel *Proxy = new CPluginProxyDataModel(&View);
    // In Fatal mode a broken model rule ends the test program at once. The tests therefore need no
    // expectations of their own for signals and indexes; running an operation is already a check.
    QAbstractItemModelTester ModelTester{Model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester ProxyTester{Proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // The testers are attached before this body runs, so the proxy's change from no source to the
    // filled-in source is checked as well.
    PluginTable()
    {
        Proxy->setSourceModel(Model);
        View.setModel(Proxy);
        View.setSortingEnabled(true);
    }

    // Columns come first, so that a new row already has cells to write to. The row and column
    // numbers used here are the model's, not the proxy's sorted ones.
    void Fill(const QStringList &titles, const QList<QStringList> &rows)
    {
        for (const QString &title : titles)
            Model->AddColumn(title);
        for (const QStringList &cells : rows) {
            Model->AddRow();
            // A list shorter than the titles leaves the remaining cells as AddRow made them.
            for (int c = 0; c < cells.size(); ++c)
                Model->SetCellText(Model->rowCount() - 1, c, cells[c]);
        }
    }

    // Texts of a column in the proxy's (sorted) order.
    QStringList SortedColumn(int column, Qt::SortOrder order = Qt::AscendingOrder)
    {
        // The proxy stays sorted this way after the call, so later changes to the model in the
        // same test run against a reordered proxy.
        Proxy->sort(column, order);
        QStringList texts;
        for (int r = 0; r < Proxy->rowCount(); ++r)
            texts.append(Proxy->index(r, column).data().toString());
        return texts;
    }
};

// The expectations cover results and counts, while the testers in PluginTable watch the signals
// behind each step.
TEST(PluginDataModel, EveryOperationKeepsModelAndProxyConsistent)
{
    PluginTable table;
    table.Fill({"Name", "Prio", "State"},
               {{"b", "10 ms", "Ready"}, {"a", "9 ms", "Running"}, {"c", "x", "Waiting"}});
    table.Model->SetSortByNumber(1, true);
    // As text "10 ms" would come before "9 ms". With the flag 9 sorts before 10, and "x", which
    // has no leading number, goes last.
    EXPECT_EQ(table.SortedColumn(1), (QStringList{"9 ms", "10 ms", "x"}));
    // The result 0 says that the cell exists, not that a picture could be loaded.
    EXPECT_EQ(table.Model->SetCellIcon(0, 0, "no-such-icon.png"), 0);
    // Row 1 is the model's row "a", although the proxy shows it first at this point.
    EXPECT_EQ(table.Model->RemoveRow(1), 0);
    // Removing column 0 moves the numeric Prio column to 0 while the proxy is still sorted by it.
    EXPECT_EQ(table.Model->RemoveColumn(0), 0);
    table.Model->RefreshAll();
    table.Model->AddColumn("Late");
    table.Model->ClearRows();
    EXPECT_EQ(table.Model->rowCount(), 0);
    // Three columns less Name plus Late make 3; clearing the rows leaves them in place.
    EXPECT_EQ(table.Model->columnCount(), 3);
    table.Model->AddRow();
    // The row just added disappears together with the columns, in the model and in the proxy.
    EXPECT_EQ(table.Model->ClearColumns(), 0);
    EXPECT_EQ(table.Model->rowCount(), 0);
    EXPECT_EQ(table.Model->columnCount(), 0);
    EXPECT_EQ(table.Proxy->rowCount(), 0);
}

// One named check: Name labels a failure, and Run makes its own expectations on an empty model.
struct EDGE_CASE
{
    const char *Name;
    std::function<void(CPluginDataModel &)> Run;
};

TEST(PluginDataModel, EdgeCases)
{
    const EDGE_CASE cases[] = {
        {"a row without columns gets its cell when a column comes",
         [](CPluginDataModel &m) {
             // The row counts although it has no cells yet, so reading column 0 is out of range
             // and gives an empty text.
             EXPECT_EQ(m.AddRow(), 0);
             EXPECT_EQ(m.rowCount(), 1);
             EXPECT_EQ(m.GetCellText(0, 0), QString());
             m.AddColumn("A");
             // A cell that comes with a new column is empty, unlike the single space that AddRow
             // puts into the cells of existing columns.
             EXPECT_EQ(m.GetCellText(0, 0), QString());
             EXPECT_EQ(m.SetCellText(0, 0, "v"), 0);
             EXPECT_EQ(m.GetCellText(0, 0), "v");
         }},
        {"a new row's cells hold a blank",
         [](CPluginDataModel &m) {
             m.AddColumn("A");
             m.AddRow();
             EXPECT_EQ(m.GetCellText(0, 0), " ");
         }},
        {"removing a column moves the numeric flags of later columns down",
         [](CPluginDataModel &m) {
             for (const char *title : {"A", "B", "C", "D"})
                 m.AddColumn(title);
             // Flags are set at 1 (B) and 3 (D). Removing column 1 drops B's flag and moves D's
             // from 3 to 2; if the flags stayed in place, C would inherit B's.
             m.SetSortByNumber(1, true);
             m.SetSortByNumber(3, true);
             EXPECT_EQ(m.RemoveColumn(1), 0);
             EXPECT_FALSE(m.IsSortByNumber(0));
             EXPECT_FALSE(m.IsSortByNumber(1)); // formerly C
             EXPECT_TRUE(m.IsSortByNumber(2));  // formerly D
             EXPECT_EQ(m.GetColumnTitle(1), "C");
         }},
        {"clearing no columns changes nothing",
         [](CPluginDataModel &m) {
             EXPECT_EQ(m.ClearColumns(), 0);
             EXPECT_EQ(m.columnCount(), 0);
         }},
        {"out-of-range cells read empty and refuse writes",
         [](CPluginDataModel &m) {
             m.AddColumn("A");
             m.AddRow();
             // With one row and one column only cell (0, 0) exists, so an index equal to the count
             // is already refused, as is a negative one.
             EXPECT_EQ(m.SetCellText(1, 0, "x"), -1);
             EXPECT_EQ(m.SetCellText(0, 1, "x"), -1);
             EXPECT_EQ(m.SetCellIcon(-1, 0, "x.png"), -1);
             EXPECT_EQ(m.RemoveRow(1), -1);
             EXPECT_EQ(m.RemoveColumn(-1), -1);
             EXPECT_EQ(m.GetCellText(5, 5), QString());
             EXPECT_TRUE(m.GetCellIcon(5, 5).isNull());
         }},
        {"column titles match without regard to case",
         [](CPluginDataModel &m) {
             m.AddColumn("Name");
             m.AddColumn("State");
             // The whole title has to match: "STATE" finds column 1, but "Status" finds nothing
             // and gives -1.
             EXPECT_EQ(m.GetColumnIndex("STATE"), 1);
             EXPECT_EQ(m.GetColumnIndex("Status"), -1);
         }},
        {"the tool tip is the text and edits are refused",
         [](CPluginDataModel &m) {
             m.AddColumn("A");
             m.AddRow();
             m.SetCellText(0, 0, "tip");
             const QModelIndex cell = m.index(0, 0);
             EXPECT_EQ(m.data(cell, Qt::ToolTipRole).toString(), "tip");
             // The view cannot change a cell through setData; the text set with SetCellText stays.
             EXPECT_FALSE(m.setData(cell, "changed", Qt::EditRole));
             EXPECT_FALSE(m.flags(cell) & Qt::ItemIsEditable);
             EXPECT_EQ(m.GetCellText(0, 0), "tip");
         }},
        {"rows take the style's height until the fonts set one",
         [](CPluginDataModel &m) {
             m.AddColumn("A");
             m.AddRow();
             // The height is static and so shared by all models. It is put back at the end, or
             // later tests would run with 21.
             const int previous = CPluginDataModel::GetRowHeight();
             // Zero stands for no height: the size hint is then an invalid variant, which leaves
             // the size to the view's style.
             CPluginDataModel::SetRowHeight(0);
             EXPECT_FALSE(m.data(m.index(0, 0), Qt::SizeHintRole).isValid());
             CPluginDataModel::SetRowHeight(21);
             // The width of 0 is part of the expected hint, which sets only the height.
             EXPECT_EQ(m.data(m.index(0, 0), Qt::SizeHintRole).toSize(), QSize(0, 21));
             CPluginDataModel::SetRowHeight(previous);
         }},
        {"the header shows titles",
         [](CPluginDataModel &m) {
             m.AddColumn("Title");
             EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Title");
             EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QString());
         }},
    };
    for (const EDGE_CASE &edge : cases) {
        SCOPED_TRACE(edge.Name);
        // A new table per case keeps columns, rows and flags from leaking into the next one, and
        // puts the testers on every case.
        PluginTable table;
        edge.Run(*table.Model);
    }
}

TEST(PluginDataModel, SortsNumericColumnsByLeadingNumberAndTextColumnsByCharacterCode)
{
    PluginTable table;
    table.Fill({"Text", "Number"},
               {{"b", "10 ms"}, {"B", "9 ms"}, {"a", "1e3"}, {"c", "999"}, {"d", "word"}});
    table.Model->SetSortByNumber(1, true);
    // The numbers read are 9, 10, 999 and 1000: "1e3" counts with its exponent, so it follows 999.
    // "word" has no number and comes last.
    EXPECT_EQ(table.SortedColumn(1), (QStringList{"9 ms", "10 ms", "999", "1e3", "word"}));
    // Capital letters have lower codes than small ones, so "B" precedes "a". Column 0 has no
    // numeric flag.
    EXPECT_EQ(table.SortedColumn(0), (QStringList{"B", "a", "b", "c", "d"}));
    EXPECT_EQ(table.SortedColumn(0, Qt::DescendingOrder), (QStringList{"d", "c", "b", "a", "B"}));
}

// Sorting needs a strict weak ordering: irreflexive, and both the order and the equivalence it
// implies transitive, on every triple.
TEST(PluginDataModel, NumericOrderIsAStrictWeakOrdering)
{
    // Includes texts a number parser may treat specially. A NaN, for instance, compares false with
    // everything; taken as a number it would seem equal to both 9 and 10 and break the
    // transitivity of equivalence.
    QStringList keys = {"10 ms", "9 ms", "1e3", "999", "1000", "1a",   "9",  "10",   "alpha", "Beta",
                        "",      " ",    " 5",  "nan", "inf",  "-inf", "-3", "0x10", "1e3 x", "007"};
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    QRandomGenerator random(85);
    static const char alphabet[] = "0123456789 e.-+xaZ";
    for (int i = 0; i < 40; ++i) {
        QString text;
        // Lengths run from 0 to 5, so empty and repeated keys can occur. The alphabet's index
        // leaves out the terminating zero.
        const int length = int(random.bounded(6));
        for (int j = 0; j < length; ++j)
            text += QLatin1Char(alphabet[random.bounded(int(sizeof(alphabet) - 1))]);
        keys.append(text);
    }
    const auto less = &CPluginProxyDataModel::NumericLess;
    for (const QString &a : keys) {
        ASSERT_FALSE(less(a, a)) << a.toStdString();
        for (const QString &b : keys) {
            // Twenty fixed and forty random keys give 60 * 60 * 60 = 216,000 triples.
            for (const QString &c : keys) {
                if (less(a, b) && less(b, c))
                    ASSERT_TRUE(less(a, c)) << '[' << a.toStdString() << "] [" << b.toStdString() << "] ["
                                            << c.toStdString() << ']';
                // Two keys are equivalent when neither sorts before the other; their texts may
                // still differ.
                const bool abEqual = !less(a, b) && !less(b, a);
                const bool bcEqual = !less(b, c) && !less(c, b);
                if (abEqual && bcEqual)
                    ASSERT_TRUE(!less(a, c) && !less(c, a));
            }
        }
    }
}

} // namespace
