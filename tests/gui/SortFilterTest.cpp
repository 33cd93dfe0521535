// Filter terms and sort rules of the proxy, as tables of cases over a small tree model.
#include "gui/SortFilter.h"
#include "TestTableModel.h"
#include "common/TestTimeScale.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/ItemDelegate.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

using ROW = CTestTableModel::ROW;

// Each test gets its own view, source model and proxy. Rows go into the source through AddRow, a
// term goes in through Filter, and Shown reads back what the proxy lets through. Expectations
// therefore cover filtering and sorting together with the model's sort roles, not just the parsing
// of terms.
class SortFilterTest : public ::testing::Test
{
protected:
    SortFilterTest() : m_Model(new CTestTableModel(&m_View)), m_Proxy(new CSortFilter(&m_View, m_Model))
    {
        m_Proxy->setSourceModel(m_Model);
        m_View.setModel(m_Proxy);
    }

    // A top-level row; the value columns get their sort values when given.
    ROW *AddRow(const QString &name, const QVariant &value = QVariant(), const QVariant &real = QVariant(),
                const QVariant &addr = QVariant(), ROW *parent = nullptr)
    {
        // An invalid QVariant turns into an empty string, so a column left out has an empty cell
        // and also no sort value.
        ROW *row = m_Model->Add(parent, {name, value.toString(), real.toString(), addr.toString()});
        // Tests for validity, not for zero: a given 0 must still get its sort value, as the fixed
        // row of the sorting test does.
        if (value.isValid())
            m_Model->SetRole(row, CTestTableModel::COL_VALUE, ROLE_SORT_VALUE, value);
        if (real.isValid())
            m_Model->SetRole(row, CTestTableModel::COL_REAL, ROLE_SORT_VALUE, real);
        if (addr.isValid())
            m_Model->SetRole(row, CTestTableModel::COL_ADDR, ROLE_SORT_VALUE, addr);
        return row;
    }
    void Filter(int column, const QString &term)
    {
        // Dropping the old terms first keeps the cases apart. Without it a name term from an
        // earlier step would still narrow a later value term, since terms on several columns can
        // exist at once.
        m_Proxy->FilterTerms().clear();
        m_Proxy->SetFilterText(column, term);
        // SetFilterText alone leaves the term pending for the typing pause. Invalidating here
        // applies it at once, so that a table of cases can be read back without waiting.
        m_Proxy->InvalidateFilter();
    }
    static QStringList Sorted(QStringList list)
    {
        // Works on the by-value copy. Sorting both sides makes a comparison ignore row order while
        // still counting missing, extra or repeated names.
        list.sort();
        return list;
    }
    QStringList Shown(const QModelIndex &parent = QModelIndex()) const
    {
        // Lists one level only. To see children, pass an index of the proxy, not of the source
        // model, because it goes straight into the proxy's rowCount and index.
        QStringList names;
        for (int row = 0; row < m_Proxy->rowCount(parent); ++row)
            names.append(m_Proxy->index(row, 0, parent).data().toString());
        return names;
    }

    // Declaration order matters: the model's constructor takes the view's address and the proxy's
    // takes the model, so members must be initialised in this order.
    CTreeView m_View;
    CTestTableModel *m_Model;
    CSortFilter *m_Proxy;
};

TEST_F(SortFilterTest, IntegerTermsSelectTheirRanges)
{
    for (qlonglong v : {5, 10, 15, 20, 21, -5, -10})
        AddRow(QStringLiteral("n%1").arg(v), v);
    AddRow(QStringLiteral("big"), qlonglong(9007199254740993LL));    // 2^53 + 1
    AddRow(QStringLiteral("double"), qlonglong(9007199254740992LL)); // 2^53: the same double
    // Both ends of a range belong to it: "10-20" keeps 10 and 20. In "-10--5" the first minus is a
    // sign, the second separates and the third is a sign again, giving -10 to -5, which leaves out
    // 5 and 10.
    const struct
    {
        const char *Term;
        QStringList Expected;
    } cases[] = {
        {"10-20", {"n10", "n15", "n20"}},
        {">20", {"n21", "big", "double"}},
        {"5", {"n5"}},
        {"-5", {"n-5"}}, // a leading minus is a sign
        {">=-5", {"n5", "n10", "n15", "n20", "n21", "n-5", "big", "double"}},
        {"-10--5", {"n-5", "n-10"}},
        {"<-5", {"n-10"}},
        {"9007199254740993", {"big"}}, // exact beyond 2^53
        {">9223372036854775807", {}},  // nothing above the largest value, no wrap-around
        {"<-9223372036854775808", {}},
        {"x", {}}, // no number: every tested row is hidden
    };
    for (const auto &c : cases) {
        Filter(CTestTableModel::COL_VALUE, QLatin1String(c.Term));
        EXPECT_EQ(Sorted(Shown()), Sorted(c.Expected)) << c.Term;
    }
}

TEST_F(SortFilterTest, TermBoundsAreExactAtTheEnds)
{
    // An exclusive integer bound is stored as the nearest inclusive one, so ">20" becomes 21, and
    // the side not named is open up to the type's limit.
    const FILTER_TERM gt = MakeFilterTerm(QStringLiteral(">20"), CF_NUMERIC | CF_DEC, 10);
    EXPECT_EQ(gt.IntLower, 21);
    EXPECT_EQ(gt.IntUpper, std::numeric_limits<I64>::max());
    // For floats the inclusive bound lies one single-precision step lower. Between 1 and 2 that
    // step is 2^-23, so "<1.5" ends at about 1.49999988.
    const FILTER_TERM lt = MakeFilterTerm(QStringLiteral("<1.5"), CF_NUMERIC | CF_FLOAT, 0);
    EXPECT_TRUE(lt.HasRange);
    EXPECT_EQ(lt.Upper, 1.5 - std::ldexp(1.0, -23));
    // Nothing lies above all ones, yet the term still counts as having a range, one that contains
    // no value. Adding one to the bound would wrap to 0 and let every address in, which is why
    // both ends of the number space are probed.
    const FILTER_TERM top = MakeFilterTerm(QStringLiteral(">0xFFFFFFFFFFFFFFFF"), CF_NUMERIC | CF_HEX, 16);
    EXPECT_TRUE(top.HasRange);
    EXPECT_FALSE(FilterTermContains(top, -1)); // all ones
    EXPECT_FALSE(FilterTermContains(top, 0));
    // The column's format decides the reading: in a text column "10-20" is a valid pattern, not a
    // range.
    const FILTER_TERM text = MakeFilterTerm(QStringLiteral("10-20"), CF_TEXT, 0);
    EXPECT_TRUE(text.Valid);
    EXPECT_FALSE(text.HasRange);
}

TEST_F(SortFilterTest, HexadecimalTermsCompareUnsignedAcross2To63)
{
    // The three addresses sit around the sign bit. Read as signed numbers, "at" and "top" would be
    // negative and fall below "below", so a signed comparison would turn the first two cases
    // round.
    AddRow(QStringLiteral("below"), QVariant(), QVariant(), qulonglong(0x7FFFFFFFFFFFFFFFULL));
    AddRow(QStringLiteral("at"), QVariant(), QVariant(), qulonglong(0x8000000000000000ULL));
    AddRow(QStringLiteral("top"), QVariant(), QVariant(), qulonglong(0xFFFFFFFFFFFFFFFFULL));
    // The last case crosses the sign bit: with signed bounds its lower end would be the largest
    // value and its upper end the smallest, and no row would match.
    const struct
    {
        const char *Term;
        QStringList Expected;
    } cases[] = {
        {">=0x8000000000000000", {"at", "top"}},
        {"<0x8000000000000000", {"below"}},
        {"0x8000000000000000", {"at"}},
        {">0xFFFFFFFFFFFFFFFF", {}},
        {"0x7FFFFFFFFFFFFFFF-0x8000000000000000", {"below", "at"}},
    };
    for (const auto &c : cases) {
        Filter(CTestTableModel::COL_ADDR, QLatin1String(c.Term));
        EXPECT_EQ(Sorted(Shown()), Sorted(c.Expected)) << c.Term;
    }
}

TEST_F(SortFilterTest, FloatTermsSelectTheirRanges)
{
    AddRow(QStringLiteral("one"), QVariant(), 1.0);
    // Exactly the upper bound that "<1.5" is turned into. The row has to stay visible, which shows
    // that the stored bound is inclusive, while 1.5 itself is left out.
    AddRow(QStringLiteral("justBelow"), QVariant(), 1.5 - std::ldexp(1.0, -23));
    AddRow(QStringLiteral("oneHalf"), QVariant(), 1.5);
    AddRow(QStringLiteral("twoHalf"), QVariant(), 2.5);
    AddRow(QStringLiteral("milli"), QVariant(), 0.001);
    AddRow(QStringLiteral("negative"), QVariant(), -2.0);
    const struct
    {
        const char *Term;
        QStringList Expected;
    } cases[] = {
        {"<1.5", {"one", "justBelow", "milli", "negative"}},
        {"2.5", {"twoHalf"}},
        {"1e-3", {"milli"}}, // the exponent's minus is no range
        {"-2", {"negative"}},
        {"1-2", {"one", "justBelow", "oneHalf"}},
    };
    for (const auto &c : cases) {
        Filter(CTestTableModel::COL_REAL, QLatin1String(c.Term));
        EXPECT_EQ(Sorted(Shown()), Sorted(c.Expected)) << c.Term;
    }
}

TEST_F(SortFilterTest, PatternsMatchByTheirStars)
{
    // ABCdef has to be added first, since the highlight check below fetches it as top-level row 0.
    for (const char *name : {"ABCdef", "xabc", "xbc", "xa*by", "ab"})
        AddRow(QLatin1String(name));
    // A star at the end asks for a beginning, one at the start for an ending, and stars at both
    // ends or none for the text anywhere. Case is ignored, as "abc*" finds ABCdef, but "*bc" does
    // not, because that name ends in "def".
    const struct
    {
        const char *Term;
        QStringList Expected;
    } cases[] = {
        {"abc*", {"ABCdef"}},
        {"*bc", {"xabc", "xbc"}},
        {"a*b", {"xa*by"}}, // a star inside is literal
        {"*ab*", {"ABCdef", "xabc", "ab"}},
        {"bc", {"ABCdef", "xabc", "xbc"}},
    };
    for (const auto &c : cases) {
        Filter(CTestTableModel::COL_NAME, QLatin1String(c.Term));
        EXPECT_EQ(Sorted(Shown()), Sorted(c.Expected)) << c.Term;
    }
    // A matching text cell leaves its range to the delegate, in the match colour.
    Filter(CTestTableModel::COL_NAME, QStringLiteral("*cd*"));
    auto *delegate = qobject_cast<CItemDelegate *>(m_View.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The delegate is asked with the source model's index, not the proxy's.
    const QList<HIGHLIGHT_RANGE> ranges =
        delegate->GetHighlightRanges(m_Model->IndexOf(m_Model->Row(nullptr, 0)));
    ASSERT_EQ(ranges.size(), 1);
    // The stars do not count towards the range: in "ABCdef" the match "Cd" starts at index 2 and
    // is 2 long.
    EXPECT_EQ(ranges.first().Start, 2);
    EXPECT_EQ(ranges.first().Length, 2);
    EXPECT_EQ(ranges.first().Color, GUI_GetColor(COLOR_MATCH_HIGHLIGHT).rgba());
    // Start values that differ from the expected result, so the check fails if the outputs are not
    // written.
    int position = -1;
    int length = 0;
    EXPECT_TRUE(MatchFilterPattern(QStringLiteral("ABCdef"), QStringLiteral("*cd*"), &position, &length));
    EXPECT_EQ(position, 2);
    EXPECT_EQ(length, 2);
}

TEST_F(SortFilterTest, ChildrenRescueATextMissButANumericMissHidesTheSubtree)
{
    // The group misses both terms used below. Its child "target" matches both, so the difference
    // in outcome comes from the kind of column alone.
    ROW *group = AddRow(QStringLiteral("group"), qlonglong(1));
    AddRow(QStringLiteral("target"), qlonglong(50), QVariant(), QVariant(), group);
    AddRow(QStringLiteral("other"), qlonglong(2), QVariant(), QVariant(), group);
    ROW *fixed = AddRow(QStringLiteral("entry"));
    m_Model->SetRole(fixed, 0, ROLE_FIXED_ROW, true);

    Filter(CTestTableModel::COL_NAME, QStringLiteral("targ*"));
    EXPECT_EQ(Shown(), QStringList({"group", "entry"})); // the fixed row last
    // The group is kept only as the way to its matching child; "other" stays hidden beneath it.
    EXPECT_EQ(Shown(m_Proxy->index(0, 0)), QStringList({"target"}));

    // The group's own 1 fails ">40", and that hides "target" with its 50 as well. The fixed row
    // has no value at all and still stays.
    Filter(CTestTableModel::COL_VALUE, QStringLiteral(">40"));
    EXPECT_EQ(Shown(), QStringList({"entry"})); // the fixed row is never filtered out

    // Typing "*" or clearing removes the term.
    m_Proxy->SetFilterText(CTestTableModel::COL_VALUE, QStringLiteral("*"));
    // The text and the term are kept separately: the column still reads back "*" although no term
    // is left.
    EXPECT_FALSE(m_Proxy->HasFilterTerms());
    EXPECT_EQ(m_Proxy->GetFilterText(CTestTableModel::COL_VALUE), QStringLiteral("*"));
}

TEST_F(SortFilterTest, ATermAppliesOnlyAfterTheTypingPause)
{
    AddRow(QStringLiteral("a"), qlonglong(1));
    AddRow(QStringLiteral("b"), qlonglong(2));
    // Calls SetFilterText directly, because the Filter helper would apply the term at once and
    // skip the pause under test.
    m_Proxy->SetFilterText(CTestTableModel::COL_VALUE, QStringLiteral("2"));
    EXPECT_TRUE(m_Proxy->IsFilterPending());
    EXPECT_EQ(m_Proxy->rowCount(), 2);
    // Bounded wait for the pause to end (the filter delay is 500 ms).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Proxy->IsFilterPending(); }, telvo_test::ScaledMs(10000)));
    EXPECT_EQ(Shown(), QStringList({"b"}));
}

TEST_F(SortFilterTest, SortingKeepsFixedRowsLastAndTheFirstGroupOnTop)
{
    // Added first and given the lowest value and the last name, so neither source order nor an
    // ordinary sort would keep it at the end in all the orders tried below.
    ROW *fixed = AddRow(QStringLiteral("zz-entry"), qlonglong(0));
    m_Model->SetRole(fixed, 0, ROLE_FIXED_ROW, true);
    for (const auto &[name, value] : {std::pair{"b", 2LL}, std::pair{"a", 2LL}, std::pair{"c", 1LL}})
        AddRow(QLatin1String(name), qlonglong(value));
    m_View.sortByColumn(CTestTableModel::COL_VALUE, Qt::AscendingOrder);
    // Equal values are ordered by the first column.
    EXPECT_EQ(Shown(), QStringList({"c", "a", "b", "zz-entry"}));
    m_View.sortByColumn(CTestTableModel::COL_VALUE, Qt::DescendingOrder);
    // Descending reverses the tie-break too: b now comes before a, both having value 2. Only the
    // fixed row is exempt from the reversal.
    EXPECT_EQ(Shown(), QStringList({"b", "a", "c", "zz-entry"}));
    m_View.sortByColumn(CTestTableModel::COL_NAME, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), QStringList({"c", "b", "a", "zz-entry"}));

    // The source-files rule keeps its first group on top in both orders.
    m_Model->setObjectName(QStringLiteral("SrcFilesDataModel"));
    // Row 1 is "b" because the fixed row took row 0. As the middle name it could not come first by
    // sorting in either direction, so only the rule can put it there.
    m_Model->SetRole(m_Model->Row(nullptr, 1), 0, ROLE_SORT_FIRST, true); // "b"
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        m_View.sortByColumn(CTestTableModel::COL_NAME, order);
        EXPECT_EQ(Shown().first(), QStringLiteral("b")) << order;
        EXPECT_EQ(Shown().last(), QStringLiteral("zz-entry")) << order;
    }
}

TEST_F(SortFilterTest, TheCallStackFollowsItsLayoutPreferenceAndUnsortedViewsKeepSourceOrder)
{
    // The proxy picks its special sort rule by the source model's object name, so renaming that
    // object would change the order.
    m_Model->setObjectName(QStringLiteral("CallStackDataModel"));
    for (const char *name : {"frame0", "frame1", "frame2"})
        AddRow(QLatin1String(name));
    SYS_VAR *layout = SysVar_GetRow(PREF_CALLSTACK_LAYOUT);
    ASSERT_NE(layout, nullptr);
    // The preference lives outside the fixture and is put back at the end, so that other tests do
    // not inherit the changed layout.
    const U64 saved = SysVar_GetValue(layout);
    SysVar_SetValue(layout, 0, false);
    m_Proxy->invalidate();
    m_View.sortByColumn(CTestTableModel::COL_NAME, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), QStringList({"frame0", "frame1", "frame2"}));
    m_View.sortByColumn(CTestTableModel::COL_NAME, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), QStringList({"frame2", "frame1", "frame0"}));
    SysVar_SetValue(layout, 1, false);
    // A changed preference is no change of the model, so the proxy is told to work its order out
    // anew. With layout 1 the same ascending sort runs from frame2 down to frame0.
    m_Proxy->invalidate();
    m_View.sortByColumn(CTestTableModel::COL_NAME, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), QStringList({"frame2", "frame1", "frame0"}));
    SysVar_SetValue(layout, saved, false);

    m_Model->setObjectName(QString());
    // The last sort left the frames reversed. With the name rule gone and the view's sorting off,
    // the order in which they were added must return.
    m_View.setSortingEnabled(false);
    m_Proxy->invalidate();
    EXPECT_EQ(Shown(), QStringList({"frame0", "frame1", "frame2"}));
}

} // namespace
