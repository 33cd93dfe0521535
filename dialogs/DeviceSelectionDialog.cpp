/*
 * Runs a modal device picker. The caller's entries are unpacked into parallel tables, the model
 * presents these as rows, and a proxy sorts them and filters them by the editors in the table
 * header. A device is identified by its position in the caller's array, which the model's indexes
 * carry as their internal id, so it stays valid however the proxy orders the rows. The widgets,
 * the model chain and the signals are set up before the tables are loaded. OK and Cancel write the
 * selection record, which is read after the modal loop has ended.
 */
#include "dialogs/DeviceSelectionDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/UtilFilterHeader.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Indexed by column number, so the order has to follow the model's COL_ values.
const char *const COLUMN_TITLES[CDeviceDataModel::COLUMN_COUNT] = {"Manufacturer", "Device",     "Core",
                                                                   "NumCores",     "Flash Size", "RAM Size"};
// Compared with the cell text exactly, including case, to sort this manufacturer ahead of the
// others.
const QString UNSPECIFIED = QStringLiteral("Unspecified");
// Pixels added to the font height for a table row: a font 16 pixels high gives rows of 20.
constexpr int ROW_HEIGHT_EXTRA = 4;
constexpr double WIDE_COLUMN_FACTOR = 1.5;

// A selection-text number: C prefixes (0x hexadecimal, leading 0 octal), -1 when it is none.
int ReadIndex(const QString &text)
{
    bool ok = false;
    // Base 0 lets the prefix choose the number system: "0x10" gives 16 and "010" gives 8. A minus
    // sign fails the conversion, and a value above INT_MAX is refused because it would not fit the
    // int result.
    const uint value = text.trimmed().toUInt(&ok, 0);
    return ok && value <= uint(INT_MAX) ? int(value) : -1;
}

} // namespace

// ---- model ------------------------------------------------------------------------------------

CDeviceDataModel::CDeviceDataModel(const DEVICE_TABLES *tables, QObject *parent)
    : QAbstractItemModel(parent), m_Tables(tables)
{
    setObjectName(QStringLiteral("DeviceDataModel"));
}

// Makes row i stand for device i. The tables must already hold `count` devices, because the proxy
// and the view read them again as soon as the reset ends.
void CDeviceDataModel::ResetRows(int count)
{
    beginResetModel();
    m_Rows.clear();
    for (int i = 0; i < count; ++i)
        m_Rows.push_back(i);
    endResetModel();
}

QModelIndex CDeviceDataModel::index(int row, int column, const QModelIndex &parent) const
{
    // The table is flat: no row has children, so a valid parent never leads to an index.
    if (parent.isValid() || row < 0 || row >= int(m_Rows.size()) || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    // The device number travels in the index as its internal id. The data lookup and the dialog
    // read it from there instead of relying on the row.
    return createIndex(row, column, quintptr(m_Rows[size_t(row)]));
}

QModelIndex CDeviceDataModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int CDeviceDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Rows.size());
}

int CDeviceDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(COLUMN_COUNT);
}

QVariant CDeviceDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_Rows.size()))
        return QVariant();
    // Addresses the same position in each of the parallel tables.
    const size_t device = size_t(index.internalId());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case COL_MANUFACTURER:
            // Two steps: the device's manufacturer number, then the text stored once for that
            // number. With value(), a number outside the list gives an empty text.
            return m_Tables->Manufacturers.value(m_Tables->Manufacturer[device]);
        case COL_DEVICE:
            return m_Tables->Names[qsizetype(device)];
        case COL_CORE:
            return m_Tables->CoreNames.value(m_Tables->CoreId[device]);
        case COL_NUM_CORES:
            return 1;
        case COL_FLASH_SIZE:
            return m_Tables->FlashText[qsizetype(device)];
        case COL_RAM_SIZE:
            return FormatMemorySize(m_Tables->RamSize[device]);
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // The raw byte counts are the sort keys, since the shown texts would sort wrongly: as text,
    // "128 KB" comes before "64 KB".
    case Qt::UserRole:
        if (index.column() == COL_FLASH_SIZE)
            return m_Tables->FlashSize[device];
        if (index.column() == COL_RAM_SIZE)
            return m_Tables->RamSize[device];
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant CDeviceDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(COLUMN_TITLES[section]);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // A first click on any column title sorts it in ascending order.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return QVariant();
}

Qt::ItemFlags CDeviceDataModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Searches the rows for the device; -1 or an unknown number gives an invalid index, which the
// callers' mapping to the proxy keeps invalid.
QModelIndex CDeviceDataModel::IndexOfDevice(int deviceIndex) const
{
    for (size_t row = 0; row < m_Rows.size(); ++row) {
        if (m_Rows[row] == deviceIndex)
            return index(int(row), 0);
    }
    return QModelIndex();
}

// The match is exact and case-sensitive. Where several devices share a name, the first one in the
// caller's order is returned.
int CDeviceDataModel::FindDeviceByName(const QString &name) const
{
    for (int device : m_Rows) {
        if (m_Tables->Names[device] == name)
            return device;
    }
    return -1;
}

// ---- proxy ------------------------------------------------------------------------------------

CDeviceDataProxyModel::CDeviceDataProxyModel(CDeviceSelectionDialog *dialog, QObject *parent)
    : QSortFilterProxyModel(parent), m_Dialog(dialog)
{}

// Remembers the column sorted before this one as the tie-breaker. Sorting by Flash Size and then
// by Manufacturer leaves devices of one manufacturer to be compared by flash size.
void CDeviceDataProxyModel::sort(int column, Qt::SortOrder order)
{
    // Sorting the same column again just changes its order and keeps the tie-breaker; without this
    // test the column would become its own tie-breaker.
    if (column != m_Column) {
        m_PreviousColumn = m_Column;
        m_PreviousOrder = m_Order;
    }
    // Set before the base class sorts, because lessThan reads these members while it runs.
    m_Column = column;
    m_Order = order;
    QSortFilterProxyModel::sort(column, order);
}

// Three-way comparison of two cells in one column: negative, zero or positive. It knows nothing of
// the sort order, which lessThan and the base class apply.
int CDeviceDataProxyModel::Compare(const QModelIndex &left, const QModelIndex &right) const
{
    const QString l = left.data(Qt::DisplayRole).toString();
    const QString r = right.data(Qt::DisplayRole).toString();
    switch (left.column()) {
    case CDeviceDataModel::COL_MANUFACTURER:
        // "Unspecified" counts as smaller than any other manufacturer, so it comes before "Acme"
        // in ascending order despite its initial.
        if (l == UNSPECIFIED && r != UNSPECIFIED)
            return -1;
        if (r == UNSPECIFIED && l != UNSPECIFIED)
            return 1;
        break;
    case CDeviceDataModel::COL_NUM_CORES:
        return 0; // every device has one core
    case CDeviceDataModel::COL_FLASH_SIZE:
    case CDeviceDataModel::COL_RAM_SIZE: {
        // Typed keys: a QVariant has no ordering of its own.
        const uint a = left.data(Qt::UserRole).toUInt();
        const uint b = right.data(Qt::UserRole).toUInt();
        // Compared rather than subtracted: the values are unsigned, and a difference such as 1 - 2
        // would wrap to a large positive number.
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    default:
        break;
    }
    return QString::compare(l, r, Qt::CaseInsensitive);
}

// Compares by the column being sorted and, when the cells are equal, calls itself once more for
// the same two rows in the previously sorted column.
bool CDeviceDataProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int column = left.column();
    int f = Compare(left, right);
    // The base class knows the order of the current column alone, so a descending order of the
    // earlier column is applied here by turning the sign.
    if (column == m_PreviousColumn && m_PreviousOrder == Qt::DescendingOrder)
        f = -f;
    if (f != 0)
        return f < 0;
    // Ends the recursion: a tie in the earlier column counts as not less, which the sort needs for
    // equal rows.
    if (column == m_PreviousColumn)
        return false;
    return lessThan(left.sibling(left.row(), m_PreviousColumn), right.sibling(right.row(), m_PreviousColumn));
}

// A row stays visible when it passes the filter of each column that has one.
bool CDeviceDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The source model is attached before the header is handed over, so rows may be asked for
    // while there is no header yet.
    if (!m_Header)
        return true;
    for (int column = 0; column < CDeviceDataModel::COLUMN_COUNT; ++column) {
        const QVariant filter = m_Header->GetFilterValue(column);
        if (!filter.isValid())
            continue;
        // Filters test the shown text, so a RAM filter has to be typed as "128 KB" and not as a
        // byte count.
        const QString cell =
            sourceModel()->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
        // An entry picked from a drop-down is a complete name: with containment, choosing "C1"
        // would also let "C10" through. Typed filters match any part of the cell.
        const bool exact = m_Header->GetEditorKind(column) == UtilFilterHeader::EDITOR_DROP_DOWN;
        if (!MatchFilterText(cell, filter.toString(), exact))
            return false;
    }
    return true;
}

void CDeviceDataProxyModel::OnColFilterChanged()
{
    // Runs the filter and the sort again; the current device may have moved, so the view is
    // scrolled to it afterwards. If the filter hides that device, the scroll does nothing.
    invalidate();
    if (m_Dialog)
        m_Dialog->ScrollToDevice(m_Dialog->GetCurrentDeviceIndex());
}

// ---- table view -------------------------------------------------------------------------------

void CTableViewDeviceSelection::mouseMoveEvent(QMouseEvent *event)
{
    // No cell of the device table is editable, so the pointer stays the arrow.
    if (viewport()->cursor().shape() != Qt::ArrowCursor)
        viewport()->setCursor(Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

// ---- dialog -----------------------------------------------------------------------------------

DEVICE_SELECTION CDeviceSelectionDialog::SelectDevice(QWidget *parent, const DEVICE_LIST_ENTRY *entries,
                                                      int count, QString &selectionText, int preferBigEndian,
                                                      const QString &presetName)
{
    // The constructor has already selected the preset or first device, so the selection text
    // applied next overrides it where it names a known device.
    auto *dialog = new CDeviceSelectionDialog(parent, entries, count, presetName);
    // A selection text decides the byte order by itself; `preferBigEndian` counts only when the
    // text is empty.
    if (!selectionText.isEmpty())
        dialog->ApplySelectionText(selectionText);
    else if (preferBigEndian != 0)
        dialog->m_Endian->setCurrentIndex(1);
    dialog->exec();
    // The selection and the text below both come from the dialog's members and widgets, so the
    // dialog is deleted after they have been read.
    const DEVICE_SELECTION selection = dialog->GetSelection();
    // The text is rewritten only after OK and only for a caller that passed one in; an empty text
    // stays empty, and Cancel leaves it unchanged.
    if (selection.Accepted == 1 && !selectionText.isEmpty())
        selectionText = dialog->BuildSelectionText();
    delete dialog;
    return selection;
}

CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget *parent, const DEVICE_LIST_ENTRY *entries, int count,
                                               const QString &presetName)
    : CDialog(parent)
{
    // A negative count is treated as an empty list.
    InitDialog(entries, std::max(count, 0));
    // Without a preset the first device is chosen. A preset that is not in the list gives -1, for
    // which SelectDeviceIndex selects nothing.
    SelectDeviceIndex(presetName.isEmpty() ? 0 : m_Model->FindDeviceByName(presetName));
}

void CDeviceSelectionDialog::InitDialog(const DEVICE_LIST_ENTRY *entries, int count)
{
    setObjectName(QStringLiteral("DeviceSelectionDialog"));
    setWindowTitle(tr("Target Device Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(854, 600);

    auto *grid = new QGridLayout(this);
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("frameHeader"));
    auto *headerRow = new QHBoxLayout(header);
    auto *selectedText = new QLabel(tr("Selected Device:"), header);
    selectedText->setObjectName(QStringLiteral("labelSelectedDeviceText"));
    m_SelectedDevice = new QLabel(header);
    m_SelectedDevice->setObjectName(QStringLiteral("labelSelectedDevice"));
    m_SelectedDevice->setAlignment(Qt::AlignCenter);
    m_SelectedDevice->setMargin(0);
    m_Endian = new QComboBox(header);
    m_Endian->setObjectName(QStringLiteral("comboBoxEndian"));
    // The positions carry meaning: index 1 is read as big endian on OK, and the index itself is
    // written to the selection text.
    m_Endian->addItems({tr("Little Endian"), tr("Big Endian")});
    m_Core = new QComboBox(header);
    m_Core->setObjectName(QStringLiteral("comboBoxSelectedCore"));
    m_Core->addItem(tr("Core #0"));
    headerRow->addWidget(selectedText);
    headerRow->addWidget(m_SelectedDevice, 1);
    headerRow->addWidget(m_Endian);
    headerRow->addWidget(m_Core);
    grid->addWidget(header, 0, 0);

    auto *tableFrame = new QFrame(this);
    tableFrame->setObjectName(QStringLiteral("frameTable"));
    auto *tableLayout = new QVBoxLayout(tableFrame);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    m_Table = new CTableViewDeviceSelection(tableFrame);
    m_Table->setObjectName(QStringLiteral("tableView"));
    // Move events then arrive without a pressed button, which the view's cursor handling relies
    // on.
    m_Table->setMouseTracking(true);
    m_Table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab moves on to the next widget instead of stepping through the cells.
    m_Table->setTabKeyNavigation(false);
    m_Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Table->verticalHeader()->hide();
    tableLayout->addWidget(m_Table);
    grid->addWidget(tableFrame, 1, 0);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("lineButtons"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 3, 0);
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("widget"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->addStretch(1);
    m_Ok = new QPushButton(tr("OK"), buttons);
    m_Ok->setObjectName(QStringLiteral("buttonOk"));
    m_Cancel = new QPushButton(tr("Cancel"), buttons);
    m_Cancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonRow->addWidget(m_Ok);
    buttonRow->addWidget(m_Cancel);
    grid->addWidget(buttons, 4, 0);
    setTabOrder(m_Endian, m_Core);

    GUI_InitDialogStyle(this);
    // The order matters: ConnectSignals needs the selection model that exists once the table has
    // its model, and LoadTables fills the header's drop-downs and resets the model, so both must
    // exist by then.
    InitControls();
    ConnectSignals();
    LoadTables(entries, count);
}

void CDeviceSelectionDialog::InitControls()
{
    // The model keeps a pointer to the member, so LoadTables may replace the contents of m_Tables
    // but the object itself has to outlive the model.
    m_Model = new CDeviceDataModel(&m_Tables, m_Table);
    m_Proxy = new CDeviceDataProxyModel(this, m_Table);
    m_Proxy->setSourceModel(m_Model);
    m_Header = new UtilFilterHeader(m_Table);
    m_Header->CreateLineEditors();
    m_Proxy->SetFilterHeader(m_Header);
    connect(m_Header, &UtilFilterHeader::SignalFilterChanged, m_Proxy,
            &CDeviceDataProxyModel::OnColFilterChanged);
    m_Table->setHorizontalHeader(m_Header);
    m_Table->setModel(m_Proxy);
    m_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Header->setSectionsMovable(true);
    m_Header->setSectionsClickable(true);
    m_Header->setSortIndicatorShown(true);
    m_Header->setStretchLastSection(true);
    // Set before sorting is enabled, because enabling it sorts at once by the column and order the
    // indicator shows: here Manufacturer, ascending.
    m_Header->setSortIndicator(0, Qt::AscendingOrder);
    m_Table->setSortingEnabled(true);
    m_SelectedDevice->clear();
    for (QPushButton *button : {m_Ok, m_Cancel}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Return typed in a
        // filter could then press OK or Cancel.
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    m_Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + ROW_HEIGHT_EXTRA);
}

void CDeviceSelectionDialog::ConnectSignals()
{
    // OK and Cancel act when the mouse button goes down.
    connect(m_Ok, &QPushButton::pressed, this, &CDeviceSelectionDialog::accept);
    connect(m_Cancel, &QPushButton::pressed, this, &CDeviceSelectionDialog::reject);
    // The connection belongs to the current selection model; giving the table another model would
    // create a new one and leave this connection behind.
    connect(m_Table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CDeviceSelectionDialog::OnTableSelectionChanged);
    connect(m_Table, &QTableView::activated, this, &CDeviceSelectionDialog::OnTableCellActivated);
    // A label has no click signal, so its mouse presses are caught in eventFilter.
    m_SelectedDevice->installEventFilter(this);
}

// Splits the entries into parallel tables. Each pass adds one element to every per-device table,
// so position i means the same device in all of them.
void CDeviceSelectionDialog::LoadTables(const DEVICE_LIST_ENTRY *entries, int count)
{
    m_Tables = DEVICE_TABLES();
    for (int i = 0; entries && i < count; ++i) {
        const DEVICE_LIST_ENTRY &entry = entries[i];
        // The caller's texts are bounded by their arrays, terminated or not.
        const QString manufacturer = QString::fromUtf8(
            entry.Manufacturer, qsizetype(strnlen(entry.Manufacturer, sizeof entry.Manufacturer)));
        m_Tables.Names.append(
            QString::fromUtf8(entry.Name, qsizetype(strnlen(entry.Name, sizeof entry.Name))));
        // Each manufacturer text is stored once and devices refer to it by number: "A", "B", "A"
        // gives the numbers 0, 1, 0.
        qsizetype number = m_Tables.Manufacturers.indexOf(manufacturer);
        if (number < 0) {
            number = m_Tables.Manufacturers.size();
            m_Tables.Manufacturers.append(manufacturer);
        }
        m_Tables.Manufacturer.push_back(int(number));
        m_Tables.CoreId.push_back(entry.CoreId);
        m_Tables.FlashText.append(QString::fromUtf8(
            entry.FlashSizeText, qsizetype(strnlen(entry.FlashSizeText, sizeof entry.FlashSizeText))));
        m_Tables.FlashSize.push_back(entry.FlashSize);
        m_Tables.RamSize.push_back(entry.RamSize);
        // The name of a core id is looked up once, however many devices share it.
        if (!m_Tables.CoreNames.contains(entry.CoreId))
            m_Tables.CoreNames.insert(entry.CoreId, DeviceList_GetCoreName(entry.CoreId));
    }
    QStringList manufacturers = m_Tables.Manufacturers;
    manufacturers.removeDuplicates();
    m_Header->SetComboEditor(CDeviceDataModel::COL_MANUFACTURER, SortCaseInsensitive(manufacturers),
                             QString(), {}, {});
    QStringList cores = m_Tables.CoreNames.values();
    cores.removeDuplicates();
    m_Header->SetComboEditor(CDeviceDataModel::COL_CORE, SortCaseInsensitive(cores), QString(), {}, {});
    if (count > 0)
        m_Model->ResetRows(count);
}

// Applies the core, the byte order and the device independently: a refused value makes the result
// false but does not stop the others from being applied.
bool CDeviceSelectionDialog::ApplySelectionText(const QString &text)
{
    QString name = GetTagText(text, QStringLiteral("DeviceName")).trimmed();
    // BuildSelectionText puts the name in double quotes, so quotes are removed before the name is
    // looked up.
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    const int device = m_Model->FindDeviceByName(name);
    const int core = ReadIndex(GetTagText(text, QStringLiteral("CoreIndex")));
    const int endian = ReadIndex(GetTagText(text, QStringLiteral("Endian")));
    // An index beyond a list would leave it without a current entry and read as big endian on
    // OK: such a value is refused and the list keeps its entry.
    bool valid = true;
    const QString coreText = GetTagText(text, QStringLiteral("CoreIndex")).trimmed();
    const QString endianText = GetTagText(text, QStringLiteral("Endian")).trimmed();
    // A missing or empty value selects the first entry and counts as valid. The list holds a
    // single core, so "1" fails the range test below and is refused.
    if (coreText.isEmpty())
        m_Core->setCurrentIndex(0);
    else if (core >= 0 && core < m_Core->count())
        m_Core->setCurrentIndex(core);
    else
        valid = false;
    if (endianText.isEmpty())
        m_Endian->setCurrentIndex(0);
    else if (endian >= 0 && endian < m_Endian->count())
        m_Endian->setCurrentIndex(endian);
    else
        valid = false;
    // An unknown name arrives as -1 and leaves the current device as it was; it does not affect
    // the result.
    SelectDeviceIndex(device);
    return valid;
}

// Writes the form ApplySelectionText reads, on five lines: the outer opening tag, the core index,
// the byte order, the quoted device name and the outer closing tag.
QString CDeviceSelectionDialog::BuildSelectionText() const
{
    QString text;
    // An empty value writes a lone tag, here the opening one; the last call passes false and
    // writes the closing one.
    AppendTagText(text, QStringLiteral("TargetDevice"), QString(), true);
    AppendTagText(text, QStringLiteral("CoreIndex"), QString::number(m_Core->currentIndex()), true);
    AppendTagText(text, QStringLiteral("Endian"), QString::number(m_Endian->currentIndex()), true);
    AppendTagText(text, QStringLiteral("DeviceName"),
                  QLatin1Char('"') + GetDeviceName(GetCurrentDeviceIndex()) + QLatin1Char('"'), true);
    AppendTagText(text, QStringLiteral("TargetDevice"), QString(), false);
    return text;
}

void CDeviceSelectionDialog::SelectDeviceIndex(int deviceIndex)
{
    // The table works with proxy indexes, so the device is mapped from the model first. A device
    // that is unknown or hidden by a filter has no proxy index, and the current row then stays.
    const QModelIndex proxyIndex = m_Proxy->mapFromSource(m_Model->IndexOfDevice(deviceIndex));
    if (!proxyIndex.isValid())
        return;
    m_Table->setCurrentIndex(proxyIndex);
    ScrollToDevice(deviceIndex);
}

void CDeviceSelectionDialog::ScrollToDevice(int deviceIndex)
{
    const QModelIndex proxyIndex = m_Proxy->mapFromSource(m_Model->IndexOfDevice(deviceIndex));
    if (proxyIndex.isValid())
        m_Table->scrollTo(proxyIndex, QAbstractItemView::PositionAtCenter);
}

int CDeviceSelectionDialog::GetCurrentDeviceIndex() const
{
    // The view's current index belongs to the proxy, whose own id is not the device number, so it
    // is mapped back before the id is read. Without a current row the result is -1.
    const QModelIndex source = m_Proxy->mapToSource(m_Table->currentIndex());
    return source.isValid() ? int(source.internalId()) : -1;
}

QString CDeviceSelectionDialog::GetDeviceName(int deviceIndex) const
{
    // With value(), -1 for no device gives an empty name.
    return m_Tables.Names.value(deviceIndex);
}

void CDeviceSelectionDialog::accept()
{
    const int device = GetCurrentDeviceIndex();
    // OK also works without a current row: the record is then accepted with device index and core
    // id -1 and an empty name.
    const bool known = device >= 0 && device < m_Tables.Names.size();
    m_Selection.Accepted = 1;
    m_Selection.DeviceIndex = known ? device : -1;
    m_Selection.CoreId = known ? I32(m_Tables.CoreId[size_t(device)]) : -1;
    // A list without a current entry reports -1, which is recorded as core 0.
    m_Selection.CoreIndex = std::max(m_Core->currentIndex(), 0);
    m_Selection.BigEndian = m_Endian->currentIndex() == 1 ? 1 : 0;
    m_Selection.DeviceName = known ? m_Tables.Names[device] : QString();
    // Called last, so the record is complete when the modal loop ends and SelectDevice reads it.
    CDialog::accept();
}

void CDeviceSelectionDialog::reject()
{
    // A default record has Accepted 0 and the indexes at -1, so nothing from an earlier state
    // reaches the caller.
    m_Selection = DEVICE_SELECTION();
    CDialog::reject();
}

void CDeviceSelectionDialog::OnTableSelectionChanged(const QModelIndex &current, const QModelIndex &)
{
    // The current index becomes invalid when no row is left, for instance under a filter that
    // matches nothing; the label then keeps its last text.
    if (current.row() < 0)
        return;
    const QModelIndex source = m_Proxy->mapToSource(current);
    if (source.isValid())
        m_SelectedDevice->setText(GetDeviceName(int(source.internalId())));
}

void CDeviceSelectionDialog::OnTableCellActivated()
{
    // Activating a row acts as OK only while the table holds the keyboard focus.
    if (m_Table->viewport()->hasFocus())
        accept();
}

void CDeviceSelectionDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // Sized here because the rows are loaded by now; the two columns widened below start from
    // these widths, so 100 pixels become 150.
    m_Table->resizeColumnsToContents();
    for (int column : {int(CDeviceDataModel::COL_DEVICE), int(CDeviceDataModel::COL_CORE)})
        m_Table->setColumnWidth(column, int(m_Table->columnWidth(column) * WIDE_COLUMN_FACTOR));
    // The device filter gets the focus, so typing narrows the list at once.
    if (QWidget *editor = m_Header->GetEditor(CDeviceDataModel::COL_DEVICE))
        editor->setFocus();
    GUI_CenterOnParent(this);
    // Repeats the scroll made during construction, now that the table has its final size and
    // position.
    ScrollToDevice(GetCurrentDeviceIndex());
}

// A press on the selected device's name brings its row back into view. The event is passed on and
// not consumed.
bool CDeviceSelectionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_SelectedDevice && event->type() == QEvent::MouseButtonPress)
        ScrollToDevice(GetCurrentDeviceIndex());
    return CDialog::eventFilter(watched, event);
}

void CDeviceSelectionDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape in a filter or list leaves that editor for the table; a second Escape cancels.
    QWidget *focus = QApplication::focusWidget();
    // Has to come before the general Escape test, which would otherwise cancel the dialog from
    // inside an editor. The focus widget may be null.
    if (event->key() == Qt::Key_Escape && focus &&
        (qobject_cast<QLineEdit *>(focus) || qobject_cast<QComboBox *>(focus))) {
        m_Table->setFocus();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    // Return presses no button: none is a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled here so that the key does not reach the base class.
        event->accept();
        return;
    }
    CDialog::keyPressEvent(event);
}
