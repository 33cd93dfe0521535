/*
 * Lets the user choose how to reach a debug probe, by USB with an optional serial number or by
 * TCP/IP with a host name, and converts that choice to and from a HostInterface XML settings text.
 * Configure loads the text into the controls and GetConfigStr writes them back out. The checked
 * radio button decides which edit box and probe table are visible, which probe list is queried and
 * which input rule enables OK. Edit box and table follow each other: picking a row fills the box,
 * and typing highlights the matching row with the table's signals blocked, which ends the cycle.
 */
#include "dialogs/HostInterfaceDialog.h"

#include "commands/script/RestrictedMode.h"
#include "dialogs/SettingsElement.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "platform/probe/include/vorta_api.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {

// Added to the font's line height for the rows and the header, so both tables scale with the GUI
// font.
constexpr int ROW_EXTRA_HEIGHT = 7;
constexpr int POPUP_EXTRA_LEFT = 3;

// Accepts decimal digits with surrounding blanks and rejects empty text, signs of a negative
// number and anything beyond 32 bits: 4294967295 passes, 4294967296 fails. On failure *value is
// left untouched, so callers initialise it themselves.
bool ReadSerialNo(const QString &text, U32 *value)
{
    bool ok = false;
    const qulonglong number = text.trimmed().toULongLong(&ok, 10);
    if (!ok || number > 0xFFFFFFFFull)
        return false;
    *value = U32(number);
    return true;
}

// The length is bounded by the array size because a name that fills its whole field has no
// terminating zero to stop at.
QString FixedText(const char *text, size_t capacity)
{
    return QString::fromLatin1(text, qsizetype(strnlen(text, capacity)));
}

} // namespace

// Sets a table up as a read-only list in which a click picks one whole row. The number of columns
// follows from the headers, so their order has to agree with the order in which
// HostInterface_FillProbeTable builds its cells.
void HostInterface_InitProbeTable(QTableWidget *table, const QStringList &headers)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the table instead of stepping through its cells, which the dialog's tab
    // order relies on.
    table->setTabKeyNavigation(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    const int height = GUI_GetLineHeight(0) + ROW_EXTRA_HEIGHT;
    table->horizontalHeader()->setMaximumHeight(height);
    table->verticalHeader()->setDefaultSectionSize(height);
}

// Returns true without asking for a loopback host; otherwise the result is true for a Yes and
// false for every other answer. The caller must not go on with the connection settings on false.
bool HostInterface_ConfirmRemoteHost(QWidget *parent, const QString &host)
{
    Q_UNUSED(parent);
    if (RestrictedMode_IsLoopbackHost(host.trimmed()))
        return true;
    // The GDB remote protocol has no authentication: a peer elsewhere receives program images
    // and memory writes, and its answers are trusted. The user says so once.
    const QString text = QObject::tr("The probe connection goes to the host \"%1\", which is not this "
                                     "computer. The debug protocol has no authentication: the host receives "
                                     "program images and memory writes.\n\nConnect to it?")
                             .arg(host.trimmed());
    // Plain text keeps markup typed into the host name from being rendered as part of the
    // question.
    return GUI_ShowMessageBox(QObject::tr("Remote Probe Host"), text, 0, QStringLiteral("warning"),
                              QDialogButtonBox::Yes | QDialogButtonBox::No, nullptr,
                              Qt::PlainText) == MSGBOX_YES;
}

void HostInterface_FillProbeTable(U32 mask, QTableWidget *table)
{
    // The library answers from its device-independent lists and needs no session: the call is
    // safe beside the device thread.
    std::vector<EMU_LIST_ENTRY> list(CHostInterfaceDialog::MAX_LISTED_PROBES);
    // Zeroed entries make a field that the library does not fill read as empty text, serial number
    // 0 or port 0.
    memset(list.data(), 0, list.size() * sizeof(EMU_LIST_ENTRY));
    int count = RADAZIRU_EMU_GetList(int(mask), list.data(), CHostInterfaceDialog::MAX_LISTED_PROBES);
    if (count <= 0)
        return;
    // The returned count can be larger than the buffer passed in, so it is cut to the buffer's
    // size before it is used as a row count and an index.
    count = std::min(count, int(CHostInterfaceDialog::MAX_LISTED_PROBES));
    // The address column is filled for exactly this mask; a mask combining several interfaces
    // would give rows of three cells.
    const bool ip = mask == CHostInterfaceDialog::CONNECT_IP;
    if (count != table->rowCount()) {
        table->clearContents();
        table->setRowCount(count);
    }
    for (int row = 0; row < count; ++row) {
        const EMU_LIST_ENTRY &entry = list[size_t(row)];
        // The cell order is a contract: the dialog reads the serial number and the address back by
        // fixed column numbers when a row is picked.
        QStringList cells = {FixedText(entry.acProduct, sizeof entry.acProduct),
                             FixedText(entry.acNickName, sizeof entry.acNickName),
                             QString::number(entry.SerialNumber)};
        if (ip) {
            // A GDB server is a host and a port: both travel in the host-name text.
            QString address = QStringLiteral("%1.%2.%3.%4")
                                  .arg(entry.aIPAddr[0])
                                  .arg(entry.aIPAddr[1])
                                  .arg(entry.aIPAddr[2])
                                  .arg(entry.aIPAddr[3]);
            // Port 0 means the entry has no port to show, so the address stands alone; port 1234
            // appends ":1234". The same text later goes into the host name box unchanged.
            if (entry.Port != 0)
                address += QLatin1Char(':') + QString::number(entry.Port);
            cells.append(address);
        }
        const QSignalBlocker quiet(table);
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item and deletes the one that was in this cell, so
            // refilling an existing row does not leak.
            table->setItem(row, column, item);
        }
    }
}

// Highlights the first row whose cell equals the text exactly, or no row at all. The comparison is
// on text, not on numbers: "0123" is a valid serial number but does not match a row showing "123".
void HostInterface_SelectProbeRow(QTableWidget *table, int column, const QString &text)
{
    // Selecting writes the row's text back into the box: the same text, so no loop follows.
    const QSignalBlocker quiet(table);
    // Dropping the current cell would otherwise reach the dialog's cell handlers with row -1, and
    // they would empty the edit box the user is typing in. The blocker above has to cover these
    // two calls as well as the selection below.
    table->clearSelection();
    table->setCurrentItem(nullptr);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, column);
        if (item && item->text() == text) {
            table->setCurrentCell(row, column);
            table->selectRow(row);
            break;
        }
    }
}

// The order matters: ConnectSignals needs the widgets that InitControls creates, and connecting
// afterwards keeps the handlers from running while the dialog is half built.
CHostInterfaceDialog::CHostInterfaceDialog(QWidget *parent) : CDialog(parent)
{
    InitControls();
    ConnectSignals();
    UpdateControls();
}

void CHostInterfaceDialog::InitControls()
{
    setObjectName(QStringLiteral("HostInterfaceDialog"));
    setWindowTitle(tr("Host Interface Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(620, 420);
    auto *column = new QVBoxLayout(this);

    auto *group = new QGroupBox(tr("Host Interface"), this);
    group->setObjectName(QStringLiteral("groupBoxHostInterface"));
    auto *groupLayout = new QVBoxLayout(group);
    auto *frameUSB = new QFrame(group);
    frameUSB->setObjectName(QStringLiteral("frameUSB"));
    auto *usbRow = new QHBoxLayout(frameUSB);
    usbRow->setContentsMargins(0, 0, 0, 0);
    m_USB = new QRadioButton(tr("USB  "), frameUSB);
    m_USB->setObjectName(QStringLiteral("radioButtonUSB"));
    m_USB->setChecked(true);
    m_SerialNoLabel = new QLabel(tr("Serial No:"), frameUSB);
    m_SerialNoLabel->setObjectName(QStringLiteral("labelSerialNo"));
    m_SerialNo = new QLineEdit(frameUSB);
    m_SerialNo->setObjectName(QStringLiteral("lineEditSerialNo"));
    usbRow->addWidget(m_USB);
    usbRow->addStretch(1);
    usbRow->addWidget(m_SerialNoLabel);
    usbRow->addWidget(m_SerialNo);
    auto *frameIP = new QFrame(group);
    frameIP->setObjectName(QStringLiteral("frameIP"));
    auto *ipRow = new QHBoxLayout(frameIP);
    ipRow->setContentsMargins(0, 0, 0, 0);
    m_IP = new QRadioButton(tr("TCP/IP  "), frameIP);
    m_IP->setObjectName(QStringLiteral("radioButtonIP"));
    m_HostNameLabel = new QLabel(tr("IP Address: "), frameIP);
    m_HostNameLabel->setObjectName(QStringLiteral("labelHostName"));
    m_HostName = new QLineEdit(frameIP);
    m_HostName->setObjectName(QStringLiteral("lineEditHostName"));
    m_HostName->setMaxLength(MAX_HOST_NAME_LENGTH);
    ipRow->addWidget(m_IP);
    ipRow->addStretch(1);
    ipRow->addWidget(m_HostNameLabel);
    ipRow->addWidget(m_HostName);
    groupLayout->addWidget(frameUSB);
    groupLayout->addWidget(frameIP);
    column->addWidget(group);

    m_USBGroup = new QGroupBox(tr("Emulators connected via USB"), this);
    m_USBGroup->setObjectName(QStringLiteral("groupBoxUSB"));
    auto *usbLayout = new QVBoxLayout(m_USBGroup);
    m_USBTable = new QTableWidget(m_USBGroup);
    m_USBTable->setObjectName(QStringLiteral("tableWidgetUSB"));
    HostInterface_InitProbeTable(m_USBTable, {tr("Product"), tr("Nickname"), tr("Serial No")});
    usbLayout->addWidget(m_USBTable);
    column->addWidget(m_USBGroup);

    m_IPGroup = new QGroupBox(tr("Emulators connected via TCP/IP"), this);
    m_IPGroup->setObjectName(QStringLiteral("groupBoxIP"));
    auto *ipLayout = new QVBoxLayout(m_IPGroup);
    m_IPTable = new QTableWidget(m_IPGroup);
    m_IPTable->setObjectName(QStringLiteral("tableWidgetIP"));
    HostInterface_InitProbeTable(m_IPTable,
                                 {tr("Product"), tr("Nickname"), tr("Serial No"), tr("IP Address")});
    ipLayout->addWidget(m_IPTable);
    column->addWidget(m_IPGroup);

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    column->addWidget(buttons);

    GUI_InitDialogStyle(this);
    const int addressWidth =
        QFontMetrics(m_HostName->font()).horizontalAdvance(QStringLiteral("999.999.999.999"));
    m_HostName->setMinimumWidth(addressWidth + 20);
    m_SerialNo->setMinimumWidth(addressWidth);
    m_USB->setMinimumWidth(m_IP->sizeHint().width());
    // The two radio buttons sit in different frames, and Qt's automatic exclusivity works only
    // among buttons with the same parent. This group is what makes checking one uncheck the other.
    m_Interfaces = new QButtonGroup(this);
    m_Interfaces->addButton(m_USB, CONNECT_USB);
    m_Interfaces->addButton(m_IP, CONNECT_IP);
    // Integer percentages of the width: a 620 pixel dialog leaves 570, giving USB columns of 182
    // and TCP/IP columns of 136 pixels. The last column of each table stretches over what remains.
    const int usable = width() - 50;
    for (int i = 0; i < 3; ++i)
        m_USBTable->setColumnWidth(i, usable * 32 / 100);
    for (int i = 0; i < 4; ++i)
        m_IPTable->setColumnWidth(i, usable * 24 / 100);
    // One chain serves both modes, since Qt passes over hidden widgets when Tab moves the focus.
    setTabOrder(buttons, m_USB);
    setTabOrder(m_USB, m_SerialNo);
    setTabOrder(m_SerialNo, m_IP);
    setTabOrder(m_IP, m_HostName);
    setTabOrder(m_HostName, m_USBTable);
    setTabOrder(m_USBTable, m_IPTable);
}

void CHostInterfaceDialog::ConnectSignals()
{
    QDialogButtonBox *buttons = FindDialogButtonBox(this);
    // Slots run in the order they are connected, so each edit first refreshes the OK button and
    // then the highlighted row.
    connect(m_SerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxSerialNoEdited);
    connect(m_SerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
    connect(m_HostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxHostNameEdited);
    connect(m_HostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
    // idClicked reports user clicks, not setChecked calls. Code that switches the interface
    // itself, as Configure does, must call UpdateControls afterwards.
    connect(m_Interfaces, &QButtonGroup::idClicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    // The buttons go to the dialog's own handlers rather than straight to accept and reject, so
    // that the remote host question comes before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CHostInterfaceDialog::OnAcceptButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &CHostInterfaceDialog::OnRejectButtonClicked);
    connect(m_IPTable, &QTableWidget::currentCellChanged, this,
            &CHostInterfaceDialog::OnTableWidgetIPCellSelected);
    connect(m_USBTable, &QTableWidget::currentCellChanged, this,
            &CHostInterfaceDialog::OnTableWidgetUSBCellSelected);
}

// TCP/IP needs a host name that is not blank. For USB an empty serial number is valid and means
// none was given, while text consisting of blanks is not empty and fails to parse.
bool CHostInterfaceDialog::IsInputValid() const
{
    if (m_IP->isChecked())
        return !m_HostName->text().trimmed().isEmpty();
    U32 serial = 0;
    return m_SerialNo->text().isEmpty() || ReadSerialNo(m_SerialNo->text(), &serial);
}

// Derives visibility and the OK state afresh from the radio buttons and edit boxes, so it can be
// called at any time and as often as needed.
void CHostInterfaceDialog::UpdateControls()
{
    const bool ip = m_IP->isChecked();
    m_SerialNoLabel->setVisible(!ip);
    m_SerialNo->setVisible(!ip);
    m_HostNameLabel->setVisible(ip);
    m_HostName->setVisible(ip);
    m_USBGroup->setVisible(m_USB->isChecked());
    m_IPGroup->setVisible(ip);
    if (QDialogButtonBox *buttons = FindDialogButtonBox(this)) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setEnabled(IsInputValid());
    }
}

void CHostInterfaceDialog::FillList(U32 mask, QTableWidget *table)
{
    HostInterface_FillProbeTable(mask, table);
}

void CHostInterfaceDialog::FillUSBList()
{
    FillList(CONNECT_USB, m_USBTable);
}

void CHostInterfaceDialog::FillIPList()
{
    FillList(CONNECT_IP, m_IPTable);
}

// Queries probes just for the checked interface, and not at all while the system variable is 0;
// the tables then keep their contents. It runs when the dialog is shown and when a radio button is
// clicked.
void CHostInterfaceDialog::FillCheckedList()
{
    if (SysVar_GetValue(SysVar_GetRow(VAR_ALLOW_ENUMERATE_EMUS)) == 0)
        return;
    if (m_IP->isChecked())
        FillIPList();
    else
        FillUSBList();
}

void CHostInterfaceDialog::OnTextBoxSerialNoEdited()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnTextBoxHostNameEdited()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnRadioButtonHostIFClicked()
{
    UpdateControls();
    FillCheckedList();
}

void CHostInterfaceDialog::OnTableWidgetIPCellSelected(int row, int)
{
    // Without a current row the index is -1, item() returns null and the box is emptied.
    const QTableWidgetItem *item = m_IPTable->item(row, PROBE_TABLE_ADDRESS_COLUMN);
    m_HostName->setText(item ? item->text() : QString());
}

void CHostInterfaceDialog::OnTableWidgetUSBCellSelected(int row, int)
{
    const QTableWidgetItem *item = m_USBTable->item(row, PROBE_TABLE_SERIAL_COLUMN);
    m_SerialNo->setText(item ? item->text() : QString());
}

// Serves both edit boxes and picks the table by the checked radio button, not by the box that
// changed.
void CHostInterfaceDialog::OnEditBoxHostOptionTextChanged(const QString &text)
{
    const bool usb = m_USB->isChecked();
    HostInterface_SelectProbeRow(usb ? m_USBTable : m_IPTable,
                                 usb ? PROBE_TABLE_SERIAL_COLUMN : PROBE_TABLE_ADDRESS_COLUMN, text);
}

void CHostInterfaceDialog::OnAcceptButtonClicked()
{
    // Declining leaves the dialog open with its input intact, so the host can be corrected.
    if (m_IP->isChecked() && !HostInterface_ConfirmRemoteHost(this, m_HostName->text()))
        return;
    Accepted = 1;
    accept();
}

void CHostInterfaceDialog::OnRejectButtonClicked()
{
    Accepted = 0;
    reject();
}

void CHostInterfaceDialog::Configure(const QString &settingsText)
{
    CXmlDocument document;
    const XML_NODE *element = SettingsElement_Find(&document, settingsText, "HostInterface");
    // A missing HostInterface element yields the default for each setting, which amounts to USB
    // without a serial number.
    auto read = [element](const char *name, U64 defaultValue) {
        return element ? Xml_GetNumber(Xml_FindNode(element, name), defaultValue) : defaultValue;
    };
    const U64 mode = read("ConnectMode", CONNECT_USB);
    const U32 serial = U32(read("USBSerialNo", 0));
    const U64 useSerial = read("UseSerialNo", 0);
    const XML_NODE *hostNode = element ? Xml_FindNode(element, "HostName") : nullptr;
    const QString host =
        hostNode ? QString::fromLatin1(hostNode->value(), qsizetype(hostNode->value_size())) : QString();
    if (mode == CONNECT_IP) {
        // The button is checked before the text is set because the text handler uses it to choose
        // the table to search.
        m_IP->setChecked(true);
        m_HostName->setText(host.left(MAX_HOST_NAME_LENGTH));
    } else {
        m_USB->setChecked(true);
        // Any unknown mode falls back to USB but leaves the serial number box as it is. For USB,
        // UseSerialNo decides whether the number is shown, so a stored 0 can be told apart from no
        // serial number.
        if (mode == CONNECT_USB)
            m_SerialNo->setText(useSerial ? QString::number(serial) : QString());
    }
    UpdateControls();
}

// Writes the values of both interfaces whichever is checked, and returns an empty string if the
// element cannot be allocated.
QString CHostInterfaceDialog::GetConfigStr() const
{
    CXmlDocument document;
    XML_NODE *element = CXmlDocument::AllocateNode(&document, "HostInterface", nullptr);
    if (!element)
        return QString();
    U32 serial = 0;
    // An empty box is legal but does not parse; it is stored as 0, and UseSerialNo 0 below marks
    // that number as unused.
    if (!ReadSerialNo(m_SerialNo->text(), &serial))
        serial = 0;
    SettingsElement_Append(&document, element, "ConnectMode",
                           SettingsElement_Hex(m_IP->isChecked() ? CONNECT_IP : CONNECT_USB));
    SettingsElement_Append(&document, element, "USBSerialNo", SettingsElement_Hex(serial));
    SettingsElement_Append(&document, element, "HostName", m_HostName->text().toLatin1());
    SettingsElement_Append(&document, element, "UseSerialNo",
                           SettingsElement_Hex(m_SerialNo->text().isEmpty() ? 0 : 1));
    return SettingsElement_Print(element);
}

// Each show positions the dialog again and refreshes the list of the checked interface, so probes
// attached since the last show can appear.
void CHostInterfaceDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    move(GetDialogPopupPos(this, POPUP_EXTRA_LEFT));
    UpdateControls();
    FillCheckedList();
}
