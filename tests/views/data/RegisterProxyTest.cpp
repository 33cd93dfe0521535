// The register proxy (hide mode and show-listed mode, its sort order) and the "Display
// Registers" group filter dialog over a small register tree made of a CPU register file and an
// SVD file.

#include "RegisterGroupTree.h"
#include "RegisterTestSupport.h"

#include "gui/TreeView.h"
#include "views/data/RegisterGroupFilterDialog.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QListWidget>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A register model over the two files with a tree view, its proxy and a tester on the proxy.
class RegisterProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Model.SetRegisterWidth(32);
        m_Model.LoadDescriptionFiles(WriteRegisterGroupTree(&m_Files));
        m_Proxy = new CRegisterProxyModel(&m_View, &m_Model);
        m_View.setModel(m_Proxy);
        m_Tester = std::make_unique<QAbstractItemModelTester>(
            m_Proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // The names of the proxy's rows below `parent`, depth first, each indented by its depth.
    QStringList ShownRows(const QModelIndex &parent = QModelIndex(), int depth = 0) const
    {
        QStringList rows;
        for (int row = 0; row < m_Proxy->rowCount(parent); ++row) {
            const QModelIndex index = m_Proxy->index(row, 0, parent);
            rows.append(QString(depth, QLatin1Char('-')) + index.data().toString());
            rows.append(ShownRows(index, depth + 1));
        }
        return rows;
    }

    QModelIndex SourceAt(const QString &path) const { return m_Model.FindIndexOfNode(NodeAt(m_Model, path)); }

    QModelIndex ProxyAt(const QString &path) const { return m_Proxy->mapFromSource(SourceAt(path)); }

    CDescriptionFiles m_Files;
    CTreeView m_View{nullptr, true};
    CRegistersDataModel m_Model;
    CRegisterProxyModel *m_Proxy = nullptr; // child of the view
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
};

TEST_F(RegisterProxyTest, TreePathsTheTestsRelyOn)
{
    for (const char *path :
         {"CPU", "CPU.Core", "CPU.Core.R0", "CPU.Core.Status", "CPU.Core.Status.FLAGS",
          "CPU.Core.Status.FLAGS.N", "CPU.Core.Mode", "CPU.Float", "Peripherals", "Peripherals.UART",
          "Peripherals.UART.UART0", "Peripherals.UART.UART0.CTRL", "Peripherals.TIMER0.VALUE"})
        EXPECT_TRUE(SourceAt(QLatin1String(path)).isValid()) << path;
}

TEST_F(RegisterProxyTest, HideModeHidesListedSubtreesAndKeepsUnknownPaths)
{
    m_Proxy->SetFilteredItems({QStringLiteral("CPU"), QStringLiteral("Peripherals.UART.UART1"),
                               QStringLiteral("CPU"), QStringLiteral("No.Such.Node")},
                              false);
    EXPECT_EQ(m_Proxy->GetFilteredItems(),
              QStringList({QStringLiteral("CPU"), QStringLiteral("Peripherals.UART.UART1"),
                           QStringLiteral("No.Such.Node")}));
    const QStringList rows = ShownRows();
    EXPECT_FALSE(rows.contains(QStringLiteral("CPU")));
    EXPECT_FALSE(IsRowShown(m_Proxy, SourceAt(QStringLiteral("CPU.Core.R0"))));
    EXPECT_TRUE(rows.contains(QStringLiteral("Peripherals")));
    EXPECT_TRUE(rows.contains(QStringLiteral("--UART0")));
    EXPECT_FALSE(rows.contains(QStringLiteral("--UART1")));
    EXPECT_TRUE(IsRowShown(m_Proxy, SourceAt(QStringLiteral("Peripherals.TIMER0.VALUE"))));

    // Paths compare exactly: another case hides nothing.
    m_Proxy->SetFilteredItems({QStringLiteral("cpu")}, false);
    EXPECT_TRUE(ShownRows().contains(QStringLiteral("CPU")));
    m_Proxy->SetFilteredItems({}, false);
    EXPECT_TRUE(IsRowShown(m_Proxy, SourceAt(QStringLiteral("Peripherals.UART.UART1.CTRL.EN"))));
}

TEST_F(RegisterProxyTest, ShowListedModeShowsListedRegistersTheirFieldsAndAncestorsOnly)
{
    m_Proxy->SetFilteredItems(
        {QStringLiteral("CPU.Core.Status.FLAGS"), QStringLiteral("Peripherals.TIMER0.VALUE")}, true);
    EXPECT_EQ(
        m_Proxy->GetFilteredItems(),
        QStringList({QStringLiteral("CPU.Core.Status.FLAGS"), QStringLiteral("Peripherals.TIMER0.VALUE"),
                     QStringLiteral("CPU"), QStringLiteral("CPU.Core"), QStringLiteral("CPU.Core.Status"),
                     QStringLiteral("Peripherals"), QStringLiteral("Peripherals.TIMER0")}));
    EXPECT_EQ(
        ShownRows(),
        QStringList({QStringLiteral("CPU"), QStringLiteral("-Core"), QStringLiteral("--Status"),
                     QStringLiteral("---FLAGS"), QStringLiteral("----N"), QStringLiteral("----Z"),
                     QStringLiteral("Peripherals"), QStringLiteral("-TIMER0"), QStringLiteral("--VALUE")}));

    const QModelIndex group = ProxyAt(QStringLiteral("CPU.Core"));
    const QModelIndex reg = ProxyAt(QStringLiteral("CPU.Core.Status.FLAGS"));
    ASSERT_TRUE(group.isValid() && reg.isValid());
    const QModelIndex groupValue = group.sibling(group.row(), CRegisterProxyModel::VALUE_COLUMN);
    EXPECT_FALSE(groupValue.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(groupValue.data(Qt::EditRole).isValid());
    for (const QModelIndex &cell : {groupValue, reg.sibling(reg.row(), CRegisterProxyModel::VALUE_COLUMN)}) {
        EXPECT_EQ(cell.data(REGISTER_ROLE_GREYED), QVariant(false));
        EXPECT_FALSE(m_Proxy->flags(cell) & Qt::ItemIsEditable);
        EXPECT_FALSE(m_Proxy->setData(cell, QStringLiteral("1"), Qt::EditRole));
    }
}

// Show-listed rows sort by their place in the list. The order must be a strict weak ordering:
// a comparison that answers true for a row and itself sends std::sort past the end of its range.
TEST_F(RegisterProxyTest, ShowListedSortIsAStrictWeakOrdering)
{
    const QStringList listed = {QStringLiteral("Peripherals.TIMER0.VALUE"),    QStringLiteral("CPU.Core.R11"),
                                QStringLiteral("Peripherals.UART.UART0.CTRL"), QStringLiteral("CPU.Core.R1"),
                                QStringLiteral("Peripherals.TIMER0.CTRL"),     QStringLiteral("CPU.Core.R0")};
    m_Proxy->SetFilteredItems(listed, true);

    std::vector<QModelIndex> rows;
    for (const QString &path : listed)
        rows.push_back(SourceAt(path));
    for (const char *group :
         {"CPU", "CPU.Core", "Peripherals", "Peripherals.TIMER0", "CPU.Core.Status.FLAGS.N"})
        rows.push_back(SourceAt(QLatin1String(group)));
    for (const QModelIndex &a : rows) {
        ASSERT_TRUE(a.isValid());
        EXPECT_FALSE(m_Proxy->IsOrderedBefore(a, a)) << RegisterRow_GetPath(a).toStdString();
        for (const QModelIndex &b : rows) {
            if (m_Proxy->IsOrderedBefore(a, b)) {
                EXPECT_FALSE(m_Proxy->IsOrderedBefore(b, a));
            }
            for (const QModelIndex &c : rows) {
                if (m_Proxy->IsOrderedBefore(a, b) && m_Proxy->IsOrderedBefore(b, c)) {
                    EXPECT_TRUE(m_Proxy->IsOrderedBefore(a, c));
                }
            }
        }
    }

    // Many equal rows: the unguarded partition of std::sort relies on irreflexivity.
    std::vector<QModelIndex> equal(64, SourceAt(QStringLiteral("CPU.Core.R1")));
    for (int i = 0; i < 8; ++i)
        equal.push_back(SourceAt(listed[i % listed.size()]));
    std::sort(equal.begin(), equal.end(),
              [this](const QModelIndex &l, const QModelIndex &r) { return m_Proxy->IsOrderedBefore(l, r); });
    EXPECT_EQ(RegisterRow_GetPath(equal.front()), listed[0]);
    EXPECT_EQ(RegisterRow_GetPath(equal.back()), listed[5]);

    // The view's sort follows the list order within a parent.
    m_Proxy->sort(0, Qt::AscendingOrder);
    const QModelIndex core = ProxyAt(QStringLiteral("CPU.Core"));
    QStringList coreRows;
    for (int row = 0; row < m_Proxy->rowCount(core); ++row)
        coreRows.append(m_Proxy->index(row, 0, core).data().toString());
    EXPECT_EQ(coreRows, QStringList({QStringLiteral("R11"), QStringLiteral("R1"), QStringLiteral("R0")}));
    const QModelIndex timer = ProxyAt(QStringLiteral("Peripherals.TIMER0"));
    ASSERT_EQ(m_Proxy->rowCount(timer), 2);
    EXPECT_EQ(m_Proxy->index(0, 0, timer).data().toString(), QStringLiteral("VALUE"));
    m_Proxy->SetFilteredItems({}, false);
    m_Proxy->sort(0, Qt::DescendingOrder);
}

// Edits pass through the proxy to the register model in hide mode and never in show-listed
// mode. A model that answers the kind and path roles stands in for the register model's writes.
TEST(RegisterProxyEdits, ReachTheSourceOnlyInHideMode)
{
    QStandardItemModel source(0, 3);
    auto *reg = new QStandardItem(QStringLiteral("CTRL"));
    reg->setData(int(RN_REGISTER), REGISTER_ROLE_NODE_KIND);
    reg->setData(QStringLiteral("CTRL"), REGISTER_ROLE_NODE_PATH);
    auto *value = new QStandardItem(QStringLiteral("0x00000000"));
    source.appendRow({reg, value, new QStandardItem()});
    CTreeView view(nullptr, false);
    auto *proxy = new CRegisterProxyModel(&view, &source);
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Column 1 of the stand-in is the value column of the register model's column 2.
    const QModelIndex cell = proxy->index(0, 1);
    EXPECT_TRUE(proxy->setData(cell, QStringLiteral("0x5"), Qt::EditRole));
    EXPECT_EQ(value->text(), QStringLiteral("0x5"));
    proxy->SetFilteredItems({QStringLiteral("CTRL")}, true);
    EXPECT_FALSE(proxy->setData(proxy->index(0, 1), QStringLiteral("0x7"), Qt::EditRole));
    EXPECT_EQ(value->text(), QStringLiteral("0x5"));
    EXPECT_EQ(proxy->GetFilteredItems(), QStringList{QStringLiteral("CTRL")});
    EXPECT_EQ(proxy->rowCount(), 1);
}

// The dialog over the same tree: the check states it starts with, what the user's clicks do
// to them, and the hidden paths OK stores.
class RegisterFilterDialogTest : public RegisterProxyTest
{
protected:
    void Open()
    {
        m_Dialog = std::make_unique<CRegisterFilterDialog>(nullptr);
        m_Dialog->Init(m_Proxy);
    }
    QListWidgetItem *Entry(const char *path) const
    {
        return m_Dialog->EntryOf(SourceAt(QLatin1String(path)));
    }
    Qt::CheckState State(const char *path) const
    {
        const QListWidgetItem *item = Entry(path);
        return item ? item->checkState() : Qt::CheckState(-1);
    }
    // What a user's click on an entry's check box does.
    void Click(const char *path, Qt::CheckState state) const { Entry(path)->setCheckState(state); }
    QStringList Accept()
    {
        m_Dialog->accept();
        return m_Proxy->GetFilteredItems();
    }

    std::unique_ptr<CRegisterFilterDialog> m_Dialog;
};

TEST_F(RegisterFilterDialogTest, EntriesAreTheGroupKindsIndentedByAncestors)
{
    Open();
    QStringList texts;
    for (int row = 0; row < m_Dialog->GetList()->count(); ++row) {
        const QListWidgetItem *item = m_Dialog->GetList()->item(row);
        texts.append(item->text());
        EXPECT_EQ(item->checkState(), Qt::Checked);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("CPU"), QStringLiteral("    Core"),
                                  QStringLiteral("        Status"), QStringLiteral("        Mode"),
                                  QStringLiteral("    Float"), QStringLiteral("Peripherals"),
                                  QStringLiteral("    UART"), QStringLiteral("        UART0"),
                                  QStringLiteral("        UART1"), QStringLiteral("    TIMER0")}));
    EXPECT_EQ(Entry("CPU.Core.Status")->data(CRegisterFilterDialog::ENTRY_ROLE_PATH).toString(),
              QStringLiteral("CPU.Core.Status"));
    EXPECT_EQ(Entry("CPU.Core.Status")->data(CRegisterFilterDialog::ENTRY_ROLE_LEVEL).toInt(),
              int(CRegisterFilterDialog::LEVEL_SUB_GROUP));
    EXPECT_EQ(Entry("Peripherals.UART.UART0")->data(CRegisterFilterDialog::ENTRY_ROLE_LEVEL).toInt(),
              int(CRegisterFilterDialog::LEVEL_PERIPHERAL));
}

TEST_F(RegisterFilterDialogTest, ChecksAndStoredPaths)
{
    // A hidden sub-group: unchecked, its parents partially checked; OK unchanged keeps the list.
    m_Proxy->SetFilteredItems({QStringLiteral("CPU.Core.Status")}, false);
    Open();
    EXPECT_EQ(State("CPU.Core.Status"), Qt::Unchecked);
    EXPECT_EQ(State("CPU.Core"), Qt::PartiallyChecked);
    EXPECT_EQ(State("CPU"), Qt::PartiallyChecked);
    EXPECT_EQ(State("Peripherals"), Qt::Checked);
    EXPECT_EQ(Accept(), QStringList({QStringLiteral("CPU.Core.Status")}));

    // Unchecking a group and checking one of its sub-groups again stores the other sub-group.
    m_Proxy->SetFilteredItems({}, false);
    Open();
    Click("CPU.Core", Qt::Unchecked);
    EXPECT_EQ(State("CPU.Core.Mode"), Qt::Unchecked);
    Click("CPU.Core.Status", Qt::Checked);
    EXPECT_EQ(State("CPU.Core"), Qt::PartiallyChecked);
    EXPECT_EQ(Accept(), QStringList({QStringLiteral("CPU.Core.Mode")}));

    // A group whose first rows are registers keeps its own state in the comparison.
    m_Proxy->SetFilteredItems({}, false);
    Open();
    Click("CPU.Core.Status", Qt::Unchecked);
    Click("CPU.Core.Mode", Qt::Unchecked);
    EXPECT_EQ(State("CPU.Core"), Qt::PartiallyChecked);
    EXPECT_EQ(Accept(), QStringList({QStringLiteral("CPU.Core.Status"), QStringLiteral("CPU.Core.Mode")}));

    // A parent whose first child row has an entry follows its children.
    m_Proxy->SetFilteredItems({}, false);
    Open();
    Click("Peripherals.UART.UART0", Qt::Unchecked);
    EXPECT_EQ(State("Peripherals.UART"), Qt::PartiallyChecked);
    Click("Peripherals.UART.UART1", Qt::Unchecked);
    EXPECT_EQ(State("Peripherals.UART"), Qt::Unchecked);
    EXPECT_EQ(State("Peripherals"), Qt::PartiallyChecked);
    EXPECT_EQ(Accept(), QStringList({QStringLiteral("Peripherals.UART")}));
    EXPECT_FALSE(IsRowShown(m_Proxy, SourceAt(QStringLiteral("Peripherals.UART.UART0"))));

    // Unselect All then Select All: nothing hidden. Cancel changes nothing.
    Open();
    m_Dialog->OnActionUnselectAllTriggered();
    EXPECT_EQ(State("CPU.Float"), Qt::Unchecked);
    m_Dialog->OnActionSelectAllTriggered();
    EXPECT_TRUE(Accept().isEmpty());
    Open();
    Click("CPU", Qt::Unchecked);
    m_Dialog->reject();
    EXPECT_TRUE(m_Proxy->GetFilteredItems().isEmpty());
}

TEST_F(RegisterFilterDialogTest, AcceptWithoutProxyOnlyCloses)
{
    CRegisterFilterDialog dialog(nullptr);
    dialog.Init(nullptr);
    EXPECT_EQ(dialog.GetList()->count(), 0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

} // namespace
