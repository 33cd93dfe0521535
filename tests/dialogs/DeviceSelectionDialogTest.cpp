// The device selection dialog over a fixture database: the list converter, the cell texts, the
// column filters, the two-level sort and the selection text. Expected values are worked out by
// hand from the fixture's sizes and names.

#include "DeviceSelectionFixture.h"

#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "gui/UtilFilterHeader.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the dialog over the fixture's device list for each test, with a model tester on the
// source model and another on the proxy, so that any test also checks the signals and indexes both
// models give out while it filters and sorts.
class DeviceSelectionDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dialog = std::make_unique<CDeviceSelectionDialog>(nullptr, m_Fixture.Entries.data(),
                                                            m_Fixture.Count(), QString());
        // Fatal mode ends the process at the first broken model rule, so a test needs no
        // expectation of its own for it.
        m_ModelTester = std::make_unique<QAbstractItemModelTester>(
            m_Dialog->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_ProxyTester = std::make_unique<QAbstractItemModelTester>(
            m_Dialog->GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // The Device column's texts in the order the table shows them.
    QStringList Shown(int column = CDeviceDataModel::COL_DEVICE) const
    {
        QStringList texts;
        // Reads through the proxy, so hidden rows are missing and the rest come in sorted order;
        // the source model would give the list order whatever the filters say.
        const QAbstractItemModel *proxy = m_Dialog->GetProxy();
        for (int row = 0; row < proxy->rowCount(); ++row)
            texts.append(proxy->index(row, column).data().toString());
        return texts;
    }

    // Sets a column's filter as a user would, through its editor, which is a line edit or an
    // editable combo box depending on the column. FAIL() leaves this helper only: the calling test
    // goes on, marked as failed.
    void TypeFilter(int column, const QString &text)
    {
        QWidget *editor = m_Dialog->GetFilterHeader()->GetEditor(column);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(text);
        else if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setEditText(text);
        else
            FAIL() << "column " << column << " has no filter editor";
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // testers go before the dialog whose models they watch, and the dialog goes before the entries
    // it was given by pointer.
    CDeviceFixture m_Fixture;
    std::unique_ptr<CDeviceSelectionDialog> m_Dialog;
    std::unique_ptr<QAbstractItemModelTester> m_ModelTester;
    std::unique_ptr<QAbstractItemModelTester> m_ProxyTester;
};

// Below 1 MB the size is cut to whole KB: 1048575 bytes are 1023.99 KB and read "1023 KB". From 1
// MB on it is rounded instead, so 0xFFFFFFFF, just under 4096 MB, reads "4096 MB". There is no
// larger unit than MB.
TEST(DeviceListTest, MemorySizesReadInBinaryUnits)
{
    const struct
    {
        U32 Bytes;
        const char *Text;
    } cases[] = {
        {0, "0 KB"},       {131072, "128 KB"},  {1024000, "1000 KB"},     {1048575, "1023 KB"},
        {1048576, "1 MB"}, {1572864, "1.5 MB"}, {0x80000000u, "2048 MB"}, {0xFFFFFFFFu, "4096 MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatMemorySize(c.Bytes), QString::fromLatin1(c.Text)) << c.Bytes;
}

// A leading star means "ends with" and a trailing one "begins with", and both hold even when Exact
// is set. Without a star the cell must contain the filter, or equal it if Exact is set. Case never
// counts in these cases, and an empty filter matches. A star in the middle is an ordinary
// character: "a*b" finds "a*b chip" but not "ab chip". In "**" one star is the wildcard and the
// other is literal, so "a" does not match.
TEST(DeviceListTest, FilterTextMatching)
{
    const struct
    {
        const char *Cell;
        const char *Filter;
        bool Exact;
        bool Match;
    } cases[] = {
        {"anything", "", false, true},
        {"anything", "", true, true},
        {"STM32 Device", "*ice", false, true},
        {"STM32 DevICE", "*ice", true, true},
        {"Device x", "*ice", false, false},
        {"STM32F407", "stm32*", false, true},
        {"xSTM32", "stm32*", false, false},
        {"STM32F407VG", "f407", false, true},
        {"STM32F407VG", "f407", true, false},
        {"ST", "st", true, true},
        {"STMicro", "st", true, false},
        {"STMicro", "st", false, true},
        {"a*b chip", "a*b", false, true},
        {"ab chip", "a*b", false, false},
        {"", "*", false, true},
        {"x", "*", true, true},
        {"**", "**", false, true},
        {"a", "**", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchFilterText(QString::fromLatin1(c.Cell), QString::fromLatin1(c.Filter), c.Exact),
                  c.Match)
            << c.Cell << " / " << c.Filter << " exact " << c.Exact;
}

TEST(DeviceListTest, CoreNames)
{
    const struct
    {
        U32 Id;
        const char *Name;
    } cases[] = {
        {0x00000000, "None"},      {0xFFFFFFFF, "Any"},        {0x030000FF, "Cortex-M3"},
        {0x03000021, "Cortex-M3"}, {0x0E0200FF, "Cortex-M33"}, {0x13FFFFFF, "RV32"},
        {0x1300FFFF, "RV64"},      {0x1500FFFF, "BT5511"},     {0x10FF01FF, "PowerPC (Nexus 2)"},
        {0x12345678, "???"},       {0x030000FE, "???"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceList_GetCoreName(c.Id), QString::fromLatin1(c.Name)) << std::hex << c.Id;
}

// Spellings that differ only in case are merged and the later one wins: "a" replaces "A", and "ST"
// replaces "st".
TEST(DeviceListTest, CaseInsensitiveSortKeepsLastSpelling)
{
    EXPECT_EQ(SortCaseInsensitive({"b", "A", "st", "ST", "Unspecified", "a"}),
              QStringList({"a", "b", "ST", "Unspecified"}));
}

// A tag pair that is reversed, empty or in another case gives an empty text, so callers cannot
// tell a missing tag from an empty one. When appending, an empty value writes a lone tag, and the
// flag selects the opening or the closing one; with a value the whole pair is written on one line.
TEST(DeviceListTest, TagTexts)
{
    EXPECT_EQ(GetTagText("<A>x</A>", "A"), "x");
    EXPECT_EQ(GetTagText("</A>x<A>", "A"), "");
    EXPECT_EQ(GetTagText("<A></A>", "A"), "");
    EXPECT_EQ(GetTagText("<a>x</a>", "A"), "");
    QString text;
    AppendTagText(text, "T", "", true);
    AppendTagText(text, "V", "1", true);
    AppendTagText(text, "T", "", false);
    EXPECT_EQ(text, "<T>\n<V>1</V>\n</T>");
}

TEST(DeviceListTest, EntriesFromDeviceRecords)
{
    CDeviceFixture fixture;
    const DEVICE_LIST_ENTRY &two = fixture.Entries[1];
    EXPECT_STREQ(two.Name, "STM32F407VG");
    EXPECT_STREQ(two.Manufacturer, "ST");
    EXPECT_STREQ(two.FlashSizeText, "2 MB + 1 MB");
    // The number is the sum over the banks, 2 MB + 1 MB = 0x300000, while the text keeps the banks
    // apart.
    EXPECT_EQ(two.FlashSize, 0x300000u);
    EXPECT_EQ(two.RamSize, 1024000u);
    EXPECT_EQ(two.CoreId, 0x0E0000FFu);
    EXPECT_STREQ(fixture.Entries[3].FlashSizeText, "-");
    EXPECT_EQ(fixture.Entries[3].FlashSize, 0u);

    // Every bank slot of the record in use: all are read and none beyond; the text is cut at 255.
    const DEVICE_LIST_ENTRY &full = fixture.Entries[4];
    // Each bank of this record holds 64 KB (0x10000). The sum still covers every bank although the
    // text is cut, so sorting by size does not depend on the text's length.
    EXPECT_EQ(full.FlashSize, U32(VORTA_DEVICE_MAX_BANKS + 1) * 0x10000u);
    EXPECT_EQ(strlen(full.FlashSizeText), 255u);
    EXPECT_TRUE(QByteArray(full.FlashSizeText).startsWith("64 KB + 64 KB + "));

    // A bank without a block list is skipped; null texts leave the entry's texts alone.
    RADAZIRU_DEVICE_INFO info{};
    info.SizeOfStruct = VORTA_DEVICE_INFO_SIZE;
    // 2 blocks of 0x1000 and 1 of 0x10000 make 0x12000 bytes, which is 72 KB; the closing {0, 0}
    // adds nothing.
    const VORTA_FLASH_BLOCK_INFO blocks[] = {{2, 0x1000}, {1, 0x10000}, {0, 0}};
    info.aFlashBank[0] = {"a", 0, 0, 0, nullptr, nullptr};
    info.aFlashBank[1] = {"b", 0, 0, 0, blocks, nullptr};
    DEVICE_LIST_ENTRY entry{};
    strcpy(entry.Name, "kept");
    // The return value is the total flash size. Bank "a" has a null block list and must neither
    // add to the sum nor leave a "+" in the text.
    EXPECT_EQ(FillDeviceListEntry(&entry, &info), 0x12000u);
    EXPECT_STREQ(entry.FlashSizeText, "72 KB");
    EXPECT_STREQ(entry.Name, "kept");

    // A name longer than the field is cut to 127 characters.
    const QByteArray longName(300, 'n');
    // The record holds only a pointer, so longName has to live until the entry has been filled.
    info.sName = longName.constData();
    FillDeviceListEntry(&entry, &info);
    EXPECT_EQ(strlen(entry.Name), 127u);
}

TEST_F(DeviceSelectionDialogTest, CellTexts)
{
    const QAbstractItemModel *model = m_Dialog->GetModel();
    // The counts are asserted, not just expected, because the loops below index by them.
    ASSERT_EQ(model->rowCount(), m_Fixture.Count());
    ASSERT_EQ(model->columnCount(), 6);
    const QStringList titles = {"Manufacturer", "Device", "Core", "NumCores", "Flash Size", "RAM Size"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), titles[column]);
    const struct
    {
        int Row;
        const char *Texts[6];
    } cases[] = {
        {0, {"Unspecified", "Generic Device (rev A)", "Cortex-M3", "1", "512 KB", "128 KB"}},
        {1, {"ST", "STM32F407VG", "Cortex-M4", "1", "2 MB + 1 MB", "1000 KB"}},
        {2, {"ST", "stm32 l4 device", "Cortex-M4", "1", "1 MB", "1 MB"}},
        {3, {"SiFive", "FE310 G002", "RV32", "1", "-", "2048 MB"}},
        {4, {"Acme Corp", "Widget (big) ice", "???", "1", nullptr, "0 KB"}},
    };
    for (const auto &c : cases) {
        for (int column = 0; column < 6; ++column) {
            // The widget's flash text is the long cut one, checked by its length and beginning in
            // EntriesFromDeviceRecords.
            if (!c.Texts[column])
                continue;
            const QModelIndex index = model->index(c.Row, column);
            EXPECT_EQ(index.data().toString(), QString::fromLatin1(c.Texts[column]))
                << c.Row << "/" << column;
            EXPECT_EQ(index.data(Qt::ToolTipRole), index.data());
            // The source model's internal id is the row in the device list.
            EXPECT_EQ(index.internalId(), quintptr(c.Row));
            EXPECT_FALSE(model->flags(index) & Qt::ItemIsEditable);
        }
    }
    // The size columns need the plain byte count for sorting, since as text "128 KB" would come
    // before "64 KB". The Device column offers no such value.
    EXPECT_EQ(model->index(1, CDeviceDataModel::COL_FLASH_SIZE).data(Qt::UserRole).toUInt(), 0x300000u);
    EXPECT_FALSE(model->index(1, CDeviceDataModel::COL_DEVICE).data(Qt::UserRole).isValid());
}

TEST_F(DeviceSelectionDialogTest, ChoiceListsOfManufacturersAndCores)
{
    auto *manufacturers = qobject_cast<QComboBox *>(m_Dialog->GetFilterHeader()->GetEditor(0));
    auto *cores = qobject_cast<QComboBox *>(m_Dialog->GetFilterHeader()->GetEditor(2));
    // A cast gives null if a column's editor is not a combo box, and the loops below would then
    // dereference it.
    ASSERT_TRUE(manufacturers && cores);
    QStringList texts;
    for (int i = 0; i < manufacturers->count(); ++i)
        texts.append(manufacturers->itemText(i));
    // Each name is listed once, so the ten devices give six manufacturers, after an empty entry
    // that stands for no filter. "Unspecified" takes its alphabetical place here, unlike in the
    // table, where it sorts first.
    EXPECT_EQ(texts, QStringList({"", "Acme Corp", "Outside Family Inc", "SiFive", "ST", "STMicroelectronics",
                                  "Unspecified"}));
    texts.clear();
    for (int i = 0; i < cores->count(); ++i)
        texts.append(cores->itemText(i));
    EXPECT_EQ(texts, QStringList({"", "???", "BT5511", "Cortex-M0", "Cortex-M3", "Cortex-M4", "RV32"}));
}

TEST_F(DeviceSelectionDialogTest, ColumnFilters)
{
    const struct
    {
        int Column;
        const char *Filter;
        QStringList Devices;
    } cases[] = {
        {1, "*ice", {"A*B device", "Widget (big) ice", "stm32 l4 device", "STM32F103 Nice"}},
        {1, "stm32*", {"STM32F407VG", "stm32 l4 device", "STM32F103 Nice"}},
        {1, "f407", {"STM32F407VG"}},
        {1, "a*b", {"A*B device"}},
        {1, "(rev", {"Generic Device (rev A)", "XYZ (rev B)"}},
        {0, "Unspecified", {"Generic Device (rev A)", "A*B device"}},
        {0, "unspecified", {"Generic Device (rev A)", "A*B device"}},
        {0, "st", {"STM32F407VG", "stm32 l4 device"}},
        {0, "st*", {"STM32F407VG", "stm32 l4 device", "STM32F103 Nice"}},
        {2, "???", {"Widget (big) ice"}},
        {2, "RV32", {"FE310 G002", "Twin"}},
        {5, "1 MB", {"stm32 l4 device"}},
        {4, "+", {"Widget (big) ice", "STM32F407VG"}},
    };
    // The table starts sorted by manufacturer, equal ones in list order.
    for (const auto &c : cases) {
        TypeFilter(c.Column, QString::fromLatin1(c.Filter));
        EXPECT_EQ(Shown(), c.Devices) << c.Column << " / " << c.Filter;
        // Cleared before the next case, so that each case is decided by one column's filter alone.
        TypeFilter(c.Column, QString());
    }
    TypeFilter(1, "*");
    EXPECT_EQ(Shown().size(), m_Fixture.Count());
    TypeFilter(1, "no such device");
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(DeviceSelectionDialogTest, SortOrders)
{
    // Manufacturer ascending: "Unspecified" first; equal manufacturers keep the list order.
    m_Dialog->GetTable()->sortByColumn(0, Qt::DescendingOrder);
    // The table already starts in ascending order, so the descending sort before this makes it a
    // real change.
    m_Dialog->GetTable()->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Shown(0),
              QStringList({"Unspecified", "Unspecified", "Acme Corp", "Acme Corp", "Outside Family Inc",
                           "SiFive", "SiFive", "ST", "ST", "STMicroelectronics"}));

    // Manufacturer descending, then Device: the two "Twin" rows keep the descending manufacturers.
    m_Dialog->GetProxy()->sort(0, Qt::DescendingOrder);
    // Sorting by a second column keeps the first, with its direction, as the tie-breaker. Both
    // devices called "Twin" tie here, so the descending manufacturers put SiFive before Acme Corp.
    m_Dialog->GetProxy()->sort(1, Qt::AscendingOrder);
    const QStringList devices = Shown(1);
    const QStringList makers = Shown(0);
    const qsizetype twin = devices.indexOf("Twin");
    // indexOf gives -1 when nothing is found, which must not reach the subscripts below.
    ASSERT_GE(twin, 0);
    EXPECT_EQ(makers[twin], "SiFive");
    EXPECT_EQ(makers[twin + 1], "Acme Corp");
    EXPECT_EQ(devices.first(), "A*B device");

    // Flash size by bytes; ties (the two 32 KB twins) by the previous column, Device ascending.
    m_Dialog->GetProxy()->sort(4, Qt::AscendingOrder);
    // Row 8 holds the long cut text, so its slot is compared with itself and proves nothing; the
    // next check identifies that row by its device name instead.
    EXPECT_EQ(Shown(4), QStringList({"-", "32 KB", "32 KB", "64 KB", "128 KB", "256 KB", "512 KB", "1 MB",
                                     Shown(4)[8], "2 MB + 1 MB"}));
    EXPECT_EQ(Shown(1)[8], "Widget (big) ice");

    // RAM: 2048 MB after every smaller size.
    m_Dialog->GetProxy()->sort(5, Qt::AscendingOrder);
    // As text, "2048 MB" would come before "512 KB", so this holds only when bytes are compared.
    EXPECT_EQ(Shown(5).last(), "2048 MB");
    EXPECT_EQ(Shown(5).first(), "0 KB");

    // NumCores: every row ties, so the RAM order stays.
    const QStringList byRam = Shown(1);
    // Every device has 1 core, so the comparison falls through to the previously sorted column.
    m_Dialog->GetProxy()->sort(3, Qt::AscendingOrder);
    EXPECT_EQ(Shown(1), byRam);
}

TEST_F(DeviceSelectionDialogTest, FiltersAndSortsTogether)
{
    // The testers watch the proxy while filters are typed and columns sorted.
    for (const char *text : {"s", "st", "stm", "stm3", "stm32", "stm32*", "*2", ""}) {
        TypeFilter(1, QString::fromLatin1(text));
        for (int column = 0; column < 6; ++column) {
            // The result is not compared here: the fatal testers are the check. Both directions
            // are taken for every column after each change of the filter, so rows come and go
            // under different sort orders.
            m_Dialog->GetProxy()->sort(column, Qt::AscendingOrder);
            m_Dialog->GetProxy()->sort(column, Qt::DescendingOrder);
        }
    }
    // The last text typed above was empty, so the Device filter is off and the manufacturer alone
    // decides the count.
    TypeFilter(0, "Unspecified");
    EXPECT_EQ(Shown().size(), 2);
}

TEST_F(DeviceSelectionDialogTest, SelectionTextPresetsAndRoundTrips)
{
    const QString text = "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n"
                         "<DeviceName>\"XYZ (rev B)\"</DeviceName>\n</TargetDevice>";
    EXPECT_TRUE(m_Dialog->ApplySelectionText(text));
    // This is the position in the device list, not the table row: sorted by manufacturer, "XYZ
    // (rev B)" stands in row 4 of the table.
    EXPECT_EQ(m_Dialog->GetCurrentDeviceIndex(), 7);
    EXPECT_EQ(m_Dialog->GetEndianBox()->currentText(), "Big Endian");
    EXPECT_EQ(m_Dialog->findChild<QLabel *>("labelSelectedDevice")->text(), "XYZ (rev B)");
    // The text must come back character for character, with its line breaks and the quotes around
    // the name.
    EXPECT_EQ(m_Dialog->BuildSelectionText(), text);

    // An index outside its list is refused and leaves the list as it was.
    EXPECT_FALSE(m_Dialog->ApplySelectionText("<Endian>5</Endian><CoreIndex>0x0</CoreIndex>"));
    // The endian list has no entry 5, so the earlier choice, 1 for big endian, stays.
    EXPECT_EQ(m_Dialog->GetEndianBox()->currentIndex(), 1);
    EXPECT_FALSE(m_Dialog->ApplySelectionText("<CoreIndex>3</CoreIndex><Endian>0</Endian>"));
    // The fields are applied one by one: core index 3 is refused and makes the result false, yet
    // the valid endian 0 takes effect. A false result therefore does not mean that nothing
    // changed.
    EXPECT_EQ(m_Dialog->GetEndianBox()->currentIndex(), 0);

    // A closing DeviceName before its opening tag names no device.
    m_Dialog->ApplySelectionText("</DeviceName><DeviceName>\"Twin\"");
    // Without a usable name the earlier device stays selected; had "Twin" been read, the index
    // would have moved away from 7.
    EXPECT_EQ(m_Dialog->GetCurrentDeviceIndex(), 7);
}

// Runs the dialog through SelectDevice, which returns only after it is closed, so the answer has
// to be set in OnDialog before each call. The selection text goes in as the preset and, when the
// dialog is accepted, comes back rewritten.
TEST(DeviceSelectionRunTest, AcceptAndCancel)
{
    CDeviceFixture fixture;
    CModalAnswers answers;
    QString selection = "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n"
                        "<DeviceName>\"Twin\"</DeviceName>\n</TargetDevice>";
    answers.OnDialog = [](QDialog *dialog) { dialog->accept(); };
    DEVICE_SELECTION result = CDeviceSelectionDialog::SelectDevice(nullptr, fixture.Entries.data(),
                                                                   fixture.Count(), selection, 0, QString());
    EXPECT_EQ(answers.Titles, QStringList({"Target Device Settings"}));
    EXPECT_EQ(result.Accepted, 1);
    EXPECT_EQ(result.DeviceIndex, 8);
    EXPECT_EQ(result.DeviceName, "Twin");
    // Two devices are called "Twin", and the core tells which one was taken: 0x030000FF is a
    // Cortex-M3, while SiFive's is an RV32.
    EXPECT_EQ(result.CoreId, 0x030000FF);
    EXPECT_EQ(result.BigEndian, 1);
    EXPECT_EQ(result.CoreIndex, 0);
    EXPECT_TRUE(selection.contains("<DeviceName>\"Twin\"</DeviceName>"));

    // A preset name and prefer-big-endian without a selection text; the empty text stays empty.
    QString empty;
    result = CDeviceSelectionDialog::SelectDevice(nullptr, fixture.Entries.data(), fixture.Count(), empty, 1,
                                                  "XYZ (rev B)");
    EXPECT_EQ(result.DeviceName, "XYZ (rev B)");
    EXPECT_EQ(result.BigEndian, 1);
    // An empty selection text is not filled in even though the dialog was accepted, so callers
    // must take the choice from the result.
    EXPECT_TRUE(empty.isEmpty());

    // An unknown preset: accepted without a device.
    result = CDeviceSelectionDialog::SelectDevice(nullptr, fixture.Entries.data(), fixture.Count(), empty, 0,
                                                  "nothing");
    // Accepted alone does not mean that there is a device: callers have to check DeviceIndex for
    // -1 as well.
    EXPECT_EQ(result.Accepted, 1);
    EXPECT_EQ(result.DeviceIndex, -1);
    EXPECT_EQ(result.CoreId, -1);
    EXPECT_TRUE(result.DeviceName.isEmpty());

    // Cancel: nothing chosen and the text unchanged.
    const QString before = selection;
    answers.OnDialog = [](QDialog *dialog) { dialog->reject(); };
    result = CDeviceSelectionDialog::SelectDevice(nullptr, fixture.Entries.data(), fixture.Count(), selection,
                                                  0, QString());
    EXPECT_EQ(result.Accepted, 0);
    EXPECT_EQ(result.CoreId, -1);
    EXPECT_EQ(result.DeviceIndex, -1);
    EXPECT_EQ(result.CoreIndex, -1);
    // The caller's text may be written back only after an accept, so a cancelled dialog leaves the
    // stored selection as it was.
    EXPECT_EQ(selection, before);

    // No devices at all.
    answers.OnDialog = [](QDialog *dialog) { dialog->accept(); };
    // A null list with a count of 0 is valid input: the dialog still opens and can be accepted.
    result = CDeviceSelectionDialog::SelectDevice(nullptr, nullptr, 0, empty, 0, QString());
    EXPECT_EQ(result.Accepted, 1);
    EXPECT_EQ(result.DeviceIndex, -1);
}

TEST_F(DeviceSelectionDialogTest, EscapeInAFilterKeepsTheDialogOpen)
{
    m_Dialog->show();
    m_Dialog->activateWindow();
    // hasFocus() is true only in the active window, so the focus check below would fail if the
    // test did not wait.
    ASSERT_TRUE(WaitForWindowActive(m_Dialog.get()));
    QWidget *filter = m_Dialog->GetFilterHeader()->GetEditor(1);
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(m_Dialog->isVisible());
    // The first Escape, pressed in a filter, only hands the focus to the table. The second,
    // pressed in the table, closes the dialog as a cancel, which leaves Accepted at 0.
    EXPECT_TRUE(m_Dialog->GetTable()->hasFocus());
    QTest::keyClick(m_Dialog->GetTable(), Qt::Key_Escape);
    EXPECT_FALSE(m_Dialog->isVisible());
    EXPECT_EQ(m_Dialog->GetSelection().Accepted, 0);
}

} // namespace
