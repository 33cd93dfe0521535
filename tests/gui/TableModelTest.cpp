// The table model's row ids and attributes, checked against an independent djb2 and against
// Qt's model tester.
#include "TestTableModel.h"
#include "gui/Pixmaps.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "gui/Window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>


namespace {

// djb2 over the Latin-1 bytes taken as signed chars, written here from its definition.
U32 Djb2(const char *text)
{
    U32 h = 5381;
    // Going through signed char gives the same result whether or not plain char is signed on the
    // host: bytes from 0x80 up are sign-extended. The unsigned arithmetic wraps modulo 2^32. For
    // "i" (105) the result is 5381 * 33 + 105 = 177678.
    for (const char *p = text; *p; ++p)
        h = h * 33u + static_cast<U32>(static_cast<int>(static_cast<signed char>(*p)));
    return h;
}

using ROW = CTestTableModel::ROW;

// The model is used without a view or proxy unless a test builds its own. Tests that rebuild the
// model take new ROW pointers from Add inside the rebuild before they use them again.
class TableModelTest : public ::testing::Test
{
protected:
    CTestTableModel m_Model;

    U32 Id(ROW *row) { return m_Model.data(m_Model.IndexOf(row), ROLE_ROW_ID).toUInt(); }
};

TEST_F(TableModelTest, TheModelTesterStaysSilentOnAThreeLevelTreeWithInsertsAndResets)
{
    // In fatal mode the tester aborts the run at the first inconsistency, so getting through is
    // the actual check. It is attached before the first row, so that it sees each insert and the
    // reset.
    QAbstractItemModelTester tester(&m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ROW *a = m_Model.Add(nullptr, {"alpha", "10", "1.5", "0x10"});
    ROW *b = m_Model.Add(a, {"beta", "20", "2.5", "0x20"});
    m_Model.Add(b, {"gamma", "30", "3.5", "0x30"});
    m_Model.Add(nullptr, {"delta", "40", "4.5", "0x40"});
    m_Model.Rebuild([&] {
        ROW *x = m_Model.Add(nullptr, {"x", "1", "", ""});
        m_Model.Add(m_Model.Add(x, {"y", "2", "", ""}), {"z", "3", "", ""});
    });
    // Only "x" is at the top after the rebuild; alpha and delta are gone, and y and z are nested.
    EXPECT_EQ(m_Model.rowCount(), 1);
}

TEST_F(TableModelTest, ThroughTheProxyTheTesterStaysSilentWhileTermsChange)
{
    CTreeView view;
    CTestTableModel *model = new CTestTableModel(&view);
    CSortFilter *proxy = new CSortFilter(&view, model);
    proxy->setSourceModel(model);
    view.setModel(proxy);
    // The tester watches the proxy here, so the proxy's own row signals are checked while terms,
    // inserts and a reset change what it shows.
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ROW *a = model->Add(nullptr, {"alpha", "10", "1.5", "0x10"});
    model->Add(model->Add(a, {"beta", "20", "2.5", "0x20"}), {"gamma", "30", "3.5", "0x30"});
    model->Add(nullptr, {"delta", "40", "4.5", "0x40"});
    proxy->SetFilterText(CTestTableModel::COL_NAME, QStringLiteral("gam*"));
    proxy->InvalidateFilter();
    // Only gamma, two levels down, matches "gam*". It keeps beta and alpha visible as its
    // ancestors, while delta goes, which leaves one top-level row.
    EXPECT_EQ(proxy->rowCount(), 1);
    // Inserted while the term is active, so the proxy must handle a new source row during
    // filtering.
    model->Add(nullptr, {"gamut", "50", "", ""});
    // An empty text removes the term, and alpha, delta and gamut are all at the top again.
    proxy->SetFilterText(CTestTableModel::COL_NAME, QString());
    proxy->InvalidateFilter();
    EXPECT_EQ(proxy->rowCount(), 3);
    model->Rebuild([&] { model->Add(nullptr, {"omega", "1", "", ""}); });
    EXPECT_EQ(proxy->rowCount(), 1);
}

TEST_F(TableModelTest, RowIdsFollowTheKeyTextsOfTheItemAndItsAncestors)
{
    ROW *top = m_Model.Add(nullptr, {"main", "", "", ""});
    ROW *child = m_Model.Add(top, {"counter", "", "", ""});
    ROW *grandChild = m_Model.Add(child, {"low", "", "", ""});
    // A top-level item's id is the plain hash of its text. A nested one starts from 23 and takes
    // in its own hash, then those of its ancestors from the nearest to the top, multiplying by 31
    // before each. The same text under different parents thus gets different ids.
    EXPECT_EQ(Id(top), Djb2("main"));
    EXPECT_EQ(Id(child), (23u * 31u + Djb2("counter")) * 31u + Djb2("main"));
    EXPECT_EQ(Id(grandChild), ((23u * 31u + Djb2("low")) * 31u + Djb2("counter")) * 31u + Djb2("main"));

    // Renaming the parent changes every descendant's id once the cache is rebuilt.
    const U32 before = Id(grandChild);
    m_Model.Rename(top, QStringLiteral("init"));
    // The reset changes no rows; it only makes the model work out its ids anew, and the ROW
    // pointers taken above stay usable.
    m_Model.BeginResetModel();
    m_Model.EndResetModel();
    EXPECT_NE(Id(grandChild), before);
    EXPECT_EQ(Id(child), (23u * 31u + Djb2("counter")) * 31u + Djb2("init"));
}

TEST_F(TableModelTest, DuplicateKeysShareAnIdUnlessNumberingIsOn)
{
    ROW *first = m_Model.Add(nullptr, {"i", "", "", ""});
    ROW *second = m_Model.Add(nullptr, {"i", "", "", ""});
    EXPECT_EQ(Id(first), Id(second));
    m_Model.SetNumberDuplicateKeys(true);
    // Both ids were already read with numbering off, so the model is cleared before they are read
    // again.
    m_Model.ClearAttributes(CTableModel::ATTR_ALL);
    // The number is taken in for the first of the equal keys too: with 177678 for "i" the ids
    // become 5508018 and 5508019, neither being the plain hash.
    EXPECT_EQ(Id(first), Djb2("i") * 31u + 0u);
    EXPECT_EQ(Id(second), Djb2("i") * 31u + 1u);
    EXPECT_EQ(m_Model.GetDuplicateKeyIndex(m_Model.IndexOf(second)), 1);
}

TEST_F(TableModelTest, TextsThatHashAlikeKeepSeparateAttributes)
{
    // The pair works because a * 33 + z equals b * 33 + Y: 97 * 33 + 122 and 98 * 33 + 89 are both
    // 3323.
    ASSERT_EQ(Djb2("az"), Djb2("bY")); // the pair collides in djb2
    ROW *az = m_Model.Add(nullptr, {"az", "", "", ""});
    ROW *bY = m_Model.Add(nullptr, {"bY", "", "", ""});
    // Equal texts may share an id, but different texts may not, even when their hashes are equal.
    // Otherwise the format set on "az" would show on "bY" too.
    EXPECT_NE(Id(az), Id(bY));
    m_Model.setData(m_Model.IndexOf(az), Util::DISPLAY_FORMAT_HEX, ROLE_DISPLAY_FORMAT);
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(az), ROLE_DISPLAY_FORMAT).toInt(), Util::DISPLAY_FORMAT_HEX);
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(bY), ROLE_DISPLAY_FORMAT).isValid());
    // The first owner keeps its id whichever comes first after a rebuild.
    m_Model.Rebuild([&] {
        // The order is swapped on purpose: ids given out by order of arrival would hand the stored
        // format to "bY".
        bY = m_Model.Add(nullptr, {"bY", "", "", ""});
        az = m_Model.Add(nullptr, {"az", "", "", ""});
    });
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(az), ROLE_DISPLAY_FORMAT).toInt(), Util::DISPLAY_FORMAT_HEX);
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(bY), ROLE_DISPLAY_FORMAT).isValid());
}

// Two items whose internal ids differ only above bit 31.
class CHighBitsModel : public CTableModel
{
public:
    CHighBitsModel() : CTableModel(nullptr) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 1; }
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        // Only the two top-level cells exist; other positions give an invalid index, as Qt expects
        // of a flat model.
        if (parent.isValid() || row < 0 || row > 1 || column != 0)
            return QModelIndex();
        // Cut to 32 bits, both internal ids would be 0x1000.
        return createIndex(row, column, row == 0 ? quintptr(0x1000) : (quintptr(1) << 32) + 0x1000);
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (role == Qt::DisplayRole)
            return index.row() == 0 ? QStringLiteral("first") : QStringLiteral("second");
        // Row ids and attributes are left to the base class, which is the part under test.
        return CTableModel::data(index, role);
    }
};

TEST_F(TableModelTest, ItemsDifferingAboveBit31KeepSeparateIds)
{
    // With a 32-bit quintptr the shift by 32 in index would be undefined, and the two ids could
    // not differ above bit 31 at all.
    static_assert(sizeof(quintptr) == 8, "a 64-bit host");
    CHighBitsModel model;
    const QModelIndex first = model.index(0, 0);
    const QModelIndex second = model.index(1, 0);
    EXPECT_EQ(model.GetRowId(first), Djb2("first"));
    // A lookup keyed by the lower 32 bits alone would find the first item's entry here and return
    // the hash of "first".
    EXPECT_EQ(model.GetRowId(second), Djb2("second"));
    model.setData(first, 25, ROLE_REFRESH_RATE);
    EXPECT_FALSE(model.data(second, ROLE_REFRESH_RATE).isValid());
}

TEST_F(TableModelTest, AttributesSurviveAResetAndInheritFromTheParent)
{
    ROW *top = m_Model.Add(nullptr, {"struct", "", "", ""});
    ROW *member = m_Model.Add(top, {"field", "", "", ""});
    ROW *other = m_Model.Add(nullptr, {"other", "", "", ""});
    m_Model.setData(m_Model.IndexOf(top), 10, ROLE_REFRESH_RATE);
    // The false result does not mean that the value was refused: the zone is read back after the
    // rebuild, through the child. Callers must not take the result as a sign of failure.
    EXPECT_FALSE(
        m_Model.setData(m_Model.IndexOf(top), QStringLiteral("Flash"), ROLE_MEMORY_ZONE)); // kept anyway
    m_Model.setData(m_Model.IndexOf(member), Util::DISPLAY_FORMAT_BINARY, ROLE_DISPLAY_FORMAT);
    m_Model.Rebuild([&] {
        top = m_Model.Add(nullptr, {"struct", "", "", ""});
        member = m_Model.Add(top, {"field", "", "", ""});
        other = m_Model.Add(nullptr, {"other", "", "", ""});
    });
    // The member has no rate or zone of its own and takes the parent's, while its own display
    // format comes back after the rebuild. "other" has no parent to inherit from, so its values
    // stay invalid.
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(member), ROLE_REFRESH_RATE).toInt(), 10);
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(member), ROLE_MEMORY_ZONE).toString(), QStringLiteral("Flash"));
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(member), ROLE_DISPLAY_FORMAT).toInt(),
              Util::DISPLAY_FORMAT_BINARY);
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(other), ROLE_REFRESH_RATE).isValid());
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(other), ROLE_MEMORY_ZONE).isValid());
    // Without its own format an item shows the model's, or none while that is 0.
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(other), ROLE_DISPLAY_FORMAT).isValid());
    m_Model.SetDisplayFormat(Util::DISPLAY_FORMAT_HEX);
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(other), ROLE_DISPLAY_FORMAT).toInt(), Util::DISPLAY_FORMAT_HEX);
    // Kind 50 clears the expanded states, kind 49 nothing.
    m_Model.setData(m_Model.IndexOf(top), 1, ROLE_EXPANDED);
    // ClearAttributes expects a kind, not a role. Passing the role compiles but leaves the
    // expanded state as it was.
    m_Model.ClearAttributes(ROLE_EXPANDED);
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(top), ROLE_EXPANDED).toInt(), 1);
    m_Model.ClearAttributes(CTableModel::ATTR_EXPANDED);
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(top), ROLE_EXPANDED).isValid());
    // Backup and restore bring the display formats back.
    m_Model.BackupAttributes();
    // Clearing between backup and restore makes sure that the format read afterwards comes from
    // the backup.
    m_Model.ClearAttributes(CTableModel::ATTR_DISPLAY_FORMAT);
    m_Model.RestoreAttributes();
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(member), ROLE_DISPLAY_FORMAT).toInt(),
              Util::DISPLAY_FORMAT_BINARY);
}

// A model whose active items are drop targets.
class CDropModel : public CTestTableModel
{
public:
    using CTestTableModel::CTestTableModel;
    // Adds the drop flag to each valid index whatever the window's state, so this flag cannot
    // serve to tell active items from inactive ones.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = CTestTableModel::flags(index);
        return index.isValid() ? f | Qt::ItemIsDropEnabled : f;
    }
};

TEST_F(TableModelTest, FlagsFollowTheWindowAndNeverSelect)
{
    CWindow window(nullptr, QStringLiteral("Watched Data 1"));
    auto *view = new CTreeView(&window);
    window.setCentralWidget(view);
    // The model sits on a view inside the window. Its flags follow the window's state at the time
    // of each call, with no notice to the model.
    auto *model = new CDropModel(view);
    ROW *row = model->Add(nullptr, {"x", "1", "", ""});
    const QModelIndex value = model->IndexOf(row, CTestTableModel::COL_VALUE);
    // Marks the value column as editable through its header; the name column gets no such mark.
    model->setHeaderData(CTestTableModel::COL_VALUE, Qt::Horizontal, true, Qt::EditRole);

    struct CASE
    {
        bool Active;
        U32 Flag;
        Qt::ItemFlags Expected;
        int Inactive;
    } cases[] = {
        {false, 0, Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | ITEM_FLAG_INACTIVE, 1},
        {true, 0, Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled,
         0}, // drop-enabled yet active
        {false, WINDOW_FLAG_EDITABLE_INACTIVE, Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled,
         0},
    };
    for (const CASE &c : cases) {
        window.SetActive(c.Active);
        // The flag is set or cleared in each round, so that one case leaves nothing behind for the
        // next. An inactive window takes editing away and adds the inactive flag, unless it allows
        // editing while inactive.
        window.SetFlag(WINDOW_FLAG_EDITABLE_INACTIVE, c.Flag != 0);
        EXPECT_EQ(model->flags(value), c.Expected) << c.Active << " " << c.Flag;
        EXPECT_EQ(model->data(value, ROLE_INACTIVE).toInt(), c.Inactive);
        EXPECT_FALSE(model->flags(value) & Qt::ItemIsSelectable);
    }
    // The entry row: the last top-level row is editable in every column.
    window.SetActive(true);
    window.SetFlag(WINDOW_FLAG_ENTRY_ROW, true);
    // The name column was not marked in the header, so its being editable comes from the entry
    // row. The only row is also the last one.
    EXPECT_TRUE(model->flags(model->IndexOf(row, CTestTableModel::COL_NAME)) & Qt::ItemIsEditable);
}

TEST_F(TableModelTest, ADropDownCellOnADarkBackgroundShowsTheWhiteIndicator)
{
    ROW *row = m_Model.Add(nullptr, {"x", "", "", ""});
    m_Model.SetRole(row, 0, ROLE_DROP_DOWN_ITEMS, QStringList{"a", "b"});
    // The list alone makes the cell count as a drop-down; nothing sets this role directly.
    EXPECT_EQ(m_Model.data(m_Model.IndexOf(row), ROLE_HAS_DROP_DOWN).toInt(), 1);
    for (const auto &[colour, icon] : {std::pair{QColor(20, 20, 60), "menu-indicator-small-white.png"},
                                       std::pair{QColor(240, 240, 240), "menu-indicator-small.png"}}) {
        m_Model.SetRole(row, 0, Qt::BackgroundRole, colour);
        // The indicator is chosen from the background at each call: (20, 20, 60) is dark and gets
        // the white one, (240, 240, 240) the normal one. Copies of a QIcon share a cache key,
        // while icons loaded separately do not, so equal keys show that the cached icon was
        // returned.
        const QIcon shown = m_Model.data(m_Model.IndexOf(row), Qt::DecorationRole).value<QIcon>();
        // The icon is the cached one of that file.
        EXPECT_EQ(shown.cacheKey(), GUI_GetIcon(QLatin1String(icon)).cacheKey()) << icon;
    }
    // The neighbouring column has no list and so no indicator.
    EXPECT_FALSE(m_Model.data(m_Model.IndexOf(row, 1), Qt::DecorationRole).isValid());
}

} // namespace
