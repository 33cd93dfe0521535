// The code-profile table model and the window's sort proxy under QAbstractItemModelTester
// (fatal) through a rebuild, lazy expansion of every row, filters applied and removed and
// flag changes; the check boxes and the change-notification throttle.

#include "trace/CodeProfileDataModel.h"

#include "ExecLogOracle.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class CodeProfileDataModel : public CodeProfileOnCpfix
{
protected:
    void SetUp() override
    {
        CodeProfileOnCpfix::SetUp();
        if (HasFatalFailure())
            return;
        m_View = std::make_unique<CTreeView>();
        m_Model = new CCodeProfileDataModel(m_View.get());
        m_Proxy = new CSortFilter(m_View.get(), m_Model);
        m_View->setModel(m_Proxy);
        m_ModelTester = std::make_unique<QAbstractItemModelTester>(
            m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_ProxyTester = std::make_unique<QAbstractItemModelTester>(
            m_Proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        m_ProxyTester.reset();
        m_ModelTester.reset();
        m_View.reset(); // the model and proxy are the view's children
        CodeProfileOnCpfix::TearDown();
    }
    // Expands every row, one at a time, as a user opening them would.
    void ExpandEveryRow(const QModelIndex &parent)
    {
        for (int row = 0; row < m_Model->rowCount(parent); row++) {
            const QModelIndex index = m_Model->index(row, 0, parent);
            m_Model->ExpandItem(index);
            ExpandEveryRow(index);
        }
    }

    std::unique_ptr<CTreeView> m_View;
    CCodeProfileDataModel *m_Model = nullptr;
    CSortFilter *m_Proxy = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_ModelTester;
    std::unique_ptr<QAbstractItemModelTester> m_ProxyTester;
};

TEST_F(CodeProfileDataModel, TesterStaysQuietThroughEveryChange)
{
    m_Model->SetFlag(CP_TREE_GROUP_BY_FILES, true);
    ASSERT_GT(m_Model->rowCount(), 2);
    ExpandEveryRow(QModelIndex());
    m_View->sortByColumn(CP_COLUMN_FETCH_COUNT, Qt::DescendingOrder);
    m_Model->AddFilterRules({"leaf", "*semi*"}, false, CP_FILTER_LOAD);
    m_Model->AddFilterRules({"cpfix_main.c:18"}, false, CP_FILTER_COVERAGE);
    m_Model->RemoveAllFilters();
    m_Model->SetFlag(CP_TREE_GROUP_BY_FILES, false);
    m_Model->SetFlag(CP_TREE_LOAD_RELATIVE, true);
    m_Model->SetFlag(CP_MODEL_SORT_FILTERED, true);
    m_View->sortByColumn(CP_COLUMN_FUNCTION, Qt::AscendingOrder);
    m_Model->ExpandAllItems(QModelIndex());
    m_Model->Rebuild(true, false);
    m_Model->Clear();
    EXPECT_EQ(m_Model->rowCount(), 0);
}

TEST_F(CodeProfileDataModel, CellsAndCheckBoxes)
{
    m_Model->Rebuild(true, true);
    EXPECT_EQ(m_Model->headerData(CP_COLUMN_LOAD, Qt::Horizontal).toString(), QString("Load"));
    EXPECT_EQ(m_Model->headerData(CP_COLUMN_INST_COVERAGE, Qt::Horizontal).toString(),
              QString("Inst. Coverage"));
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    QModelIndex leafIndex;
    for (int row = 0; row < m_Model->rowCount(); row++) {
        if (m_Model->index(row, 0).data().toString() == "leaf")
            leafIndex = m_Model->index(row, 0);
    }
    ASSERT_TRUE(leafIndex.isValid());
    const QModelIndex fetch = leafIndex.siblingAtColumn(CP_COLUMN_FETCH_COUNT);
    EXPECT_EQ(fetch.data().toString(), QString::number(leaf->Hits));
    const QModelIndex coverage = leafIndex.siblingAtColumn(CP_COLUMN_INST_COVERAGE);
    ASSERT_TRUE(m_Model->flags(coverage) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Clicking a checked coverage box excludes the row from coverage: the cell empties.
    EXPECT_TRUE(m_Model->setData(coverage, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(coverage.data().toString(), QString());
    EXPECT_EQ(fetch.data().toString(), QString::number(leaf->Hits)); // the unfiltered count stays
    EXPECT_EQ(m_Model->data(coverage, ROLE_PROFILE_BAR).toULongLong(), 0u);
    // And again includes it.
    m_Model->setData(coverage, int(Qt::Checked), Qt::CheckStateRole);
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(coverage.data().toString().isEmpty());
}

TEST_F(CodeProfileDataModel, TotalBarRoles)
{
    m_Model->Rebuild(true, true);
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    QModelIndex leafIndex;
    for (int row = 0; row < m_Model->rowCount(); row++) {
        if (m_Model->index(row, 0).data().toString() == "leaf")
            leafIndex = m_Model->index(row, 0);
    }
    ASSERT_TRUE(leafIndex.isValid());
    // The figure each column adds to the window's total: the fetch count is the log's.
    EXPECT_EQ(leafIndex.siblingAtColumn(CP_COLUMN_FETCH_COUNT).data(ROLE_TOTAL_VALUE).toDouble(),
              double(leaf->Hits));
    EXPECT_EQ(leafIndex.data(ROLE_TOTAL_VALUE), QVariant(1));
    const QModelIndex instCoverage = leafIndex.siblingAtColumn(CP_COLUMN_INST_COVERAGE);
    EXPECT_GT(instCoverage.data(ROLE_TOTAL_VALUE).toDouble(), 0.0) << "leaf ran";
    // Which columns have a total, and which totals are averages.
    struct ROLE_CASE
    {
        int Role;
        int Column;
        QVariant Expected;
    };
    const ROLE_CASE cases[] = {
        {ROLE_HAS_TOTAL, CP_COLUMN_INST_COVERAGE, 1},
        {ROLE_HAS_TOTAL, CP_COLUMN_FETCH_COUNT, QVariant()},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_SRC_COVERAGE, true},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_INST_COVERAGE, true},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_LOAD, QVariant()},
        {ROLE_TOOLTIP_TITLE_COLUMN, CP_COLUMN_FUNCTION, 0},
        {ROLE_TOOLTIP_TITLE_COLUMN, CP_COLUMN_LOAD, 0},
    };
    for (const ROLE_CASE &c : cases)
        EXPECT_EQ(leafIndex.siblingAtColumn(c.Column).data(c.Role), c.Expected)
            << "role " << c.Role << " column " << c.Column;
    // A function that never ran adds nothing to the coverage average.
    m_Model->ExpandItem(leafIndex);
    for (int row = 0; row < m_Model->rowCount(leafIndex); row++) {
        const QModelIndex line = m_Model->index(row, CP_COLUMN_SRC_COVERAGE, leafIndex);
        if (line.data().toString().contains("  0.0%"))
            EXPECT_FALSE(line.data(ROLE_TOTAL_VALUE).isValid()) << line.data().toString().toStdString();
    }
}

TEST_F(CodeProfileDataModel, NotificationsAreThrottledPerModel)
{
    m_Model->Rebuild(true, false);
    CTreeView otherView;
    CCodeProfileDataModel other(&otherView);
    other.Rebuild(true, false);
    QSignalSpy spy(m_Model, &QAbstractItemModel::dataChanged);
    QSignalSpy otherSpy(&other, &QAbstractItemModel::dataChanged);
    m_Model->NotifyDataChanged();
    other.NotifyDataChanged(); // another model's notification is not held back by this one's
    QTest::qWait(CP_NOTIFY_INTERVAL_MS / 2);
    m_Model->NotifyDataChanged();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(otherSpy.count(), 1);
    QTest::qWait(CP_NOTIFY_INTERVAL_MS + 50);
    m_Model->NotifyDataChanged();
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
