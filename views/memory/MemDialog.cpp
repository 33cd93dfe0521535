/*
 * Collects a file or fill value and an address range, and hands them back to the caller; it moves
 * no memory itself. The text fields are the only store for start, end and size, and each edit
 * recomputes the dependent field through UpdateEnd or the end field's handler. Setters call those
 * handlers themselves, because the connected signal fires only for typing. UpdateControls then
 * adapts labels, buttons and enabled fields to m_Mode. Settings are read at the end of
 * construction and written by the destructor, and SetMode is to be called in between to choose the
 * operation.
 */
#include "views/memory/MemDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"
#include "views/memory/HexEditorLayout.h"
#include "views/memory/MemoryRangeText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char FILE_FILTER[] = "Binary Data Files (*.bin);;All Files (*)";

QString DefaultPath()
{
    return QDir::homePath() + QStringLiteral("/data.bin");
}

bool IsFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

const QStringList &CMemDialog::SettingsKeys()
{
    // The order is fixed: loading and saving address the values by their index in this list.
    // Renaming a key loses what was stored under the old name.
    static const QStringList keys =
        QStringLiteral("DefaultDirSave,DefaultDirOpen,Base Address,Size").split(QLatin1Char(','));
    return keys;
}

CMemDialog::CMemDialog(QWidget *parent, const HEX_EDITOR_HOST_API *host, int addrBytes)
    : QDialog(parent), m_AddrBytes(addrBytes)
{
    // The table is copied, so the caller's structure may go away. Its Context is still passed to
    // WriteSettings in the destructor and must stay usable until then.
    if (host)
        m_Host = *host;
    m_MaxAddress = HexLayout_MaxAddressOf(addrBytes);
    // This name is also the settings group, so dialogs under differently named parents remember
    // separate paths and ranges. It must be set before LoadDialogSettings and stay the same until
    // destruction.
    setObjectName((parent ? parent->objectName() : QString()) + QStringLiteral("_MemDialog"));
    resize(394, 169);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("pVLayout"));
    // Builds one framed row of label, separator and edit field. It stores the new field through
    // edit and returns the label and row layout, which the first row needs for its changing label
    // and the file button.
    const auto addRow = [&](const char *frameName, const QString &label, QLineEdit **edit,
                            const char *editName) {
        auto *frame = new QFrame(this);
        frame->setObjectName(QLatin1String(frameName));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        auto *row = new QHBoxLayout(frame);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(label, frame);
        text->setIndent(4);
        text->setToolTip(tr("Start Address"));
        auto *line = new QFrame(frame);
        line->setFrameShape(QFrame::VLine);
        *edit = new QLineEdit(frame);
        (*edit)->setObjectName(QLatin1String(editName));
        (*edit)->setFrame(false);
        row->addWidget(text);
        row->addWidget(line);
        row->addWidget(*edit);
        layout->addWidget(frame);
        return std::make_pair(text, row);
    };
    auto [valueLabel, valueRow] = addRow("pFrameGenericValue", tr("File:  "), &m_EditValue, "pEditBoxGenVal");
    m_LabelValue = valueLabel;
    m_ButtonSelectFile = new QToolButton(this);
    m_ButtonSelectFile->setObjectName(QStringLiteral("pButtonSelectFile"));
    m_ButtonSelectFile->setText(QStringLiteral("..."));
    m_ButtonSelectFile->setIcon(GUI_GetIcon(QStringLiteral("folder-horizontal-open.png")));
    valueRow->addWidget(m_ButtonSelectFile);
    addRow("pFrameAddr", tr("Start Address: "), &m_EditStart, "pEditBoxAddr");
    addRow("pFrameEndAddr", tr("End Address: "), &m_EditEnd, "editBoxEndAddr");
    addRow("pFrameSize", tr("Size:  "), &m_EditSize, "pEditBoxSize");
    layout->addStretch();
    m_ButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_ButtonBox);

    connect(OkButton(), &QPushButton::clicked, this, &CMemDialog::OnButtonLoadSaveClicked);
    connect(m_ButtonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMemDialog::OnButtonCancelClicked);
    connect(m_ButtonSelectFile, &QToolButton::clicked, this, &CMemDialog::OnButtonSelectFileClicked);
    // textEdited is emitted for typing but not for setText. With textChanged, the size and end
    // handlers would keep triggering each other.
    connect(m_EditValue, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxGenericValTextChanged);
    connect(m_EditStart, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxStartAddrTextChanged);
    connect(m_EditEnd, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxEndAddrTextChanged);
    connect(m_EditSize, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxNumBytesTextChanged);

    setModal(true);
    // The width follows the font, at 55 times the width of a zero, so that long paths and 16-digit
    // addresses have room.
    resize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')) * 55, minimumSizeHint().height());
    OkButton()->setDefault(true);
    m_EditValue->setFocus();
    // Must come last: it fills the fields and runs UpdateControls, which needs the label, the
    // buttons and m_MaxAddress.
    LoadDialogSettings();
}

CMemDialog::~CMemDialog()
{
    // Runs however the dialog was closed, so the range is remembered after a cancel too. The paths
    // change only when the OK button is clicked.
    SaveDialogSettings();
}

QPushButton *CMemDialog::OkButton() const
{
    return m_ButtonBox->button(QDialogButtonBox::Ok);
}

QString CMemDialog::AddressText(U64 value) const
{
    // Keeps the bits in m_MaxAddress and pads to two digits per address byte: 0x1F00 with 4 bytes
    // becomes "00001F00".
    return QStringLiteral("%1").arg(value & m_MaxAddress, 2 * m_AddrBytes, 16, QLatin1Char('0')).toUpper();
}

void CMemDialog::SetMode(int mode)
{
    // Set before SetGenericValue, which takes the size from the file only in load mode. An unknown
    // mode is stored but leaves title, icon and value alone.
    m_Mode = mode;
    switch (mode) {
    case MEMDLG_FILL:
        SetGenericValue(QStringLiteral("0"));
        setWindowIcon(GUI_GetIcon(QStringLiteral("document--pencil.png")));
        setWindowTitle(tr("Fill Memory"));
        break;
    case MEMDLG_SAVE:
        SetGenericValue(m_LastSavePath);
        setWindowIcon(GUI_GetIcon(QStringLiteral("drive-download.png")));
        setWindowTitle(tr("Save Memory Data"));
        break;
    case MEMDLG_LOAD:
        setWindowIcon(GUI_GetIcon(QStringLiteral("drive-upload.png")));
        SetGenericValue(m_LastLoadPath);
        setWindowTitle(tr("Load Memory Data"));
        break;
    default:
        break;
    }
}

void CMemDialog::SetGenericValue(const QString &text)
{
    m_GenericValue = text;
    m_EditValue->setText(text);
    // A load covers the whole file, so its length becomes the size; a path that is no file gives
    // 0. An empty text leaves the size as it was.
    if (m_Mode == MEMDLG_LOAD && !text.isEmpty())
        SetSize(IsFile(text) ? U64(QFileInfo(text).size()) : 0);
    UpdateControls();
}

U64 CMemDialog::GetStartAddress() const
{
    U64 value = 0;
    // A field that does not parse looks the same to the caller as a typed 0.
    return MemText_ParseHex(m_EditStart->text().trimmed(), &value) ? value : 0;
}

U64 CMemDialog::GetSize() const
{
    U64 value = 0;
    return MemText_ParseHex(m_EditSize->text().trimmed(), &value) ? value : 0;
}

void CMemDialog::SetStartAddress(U64 address)
{
    m_EditStart->setText(AddressText(address));
    // setText does not emit textEdited, so the handler is called directly to bring the end field
    // up to date.
    OnEditboxStartAddrTextChanged(m_EditStart->text());
}

void CMemDialog::SetSize(U64 size)
{
    m_EditSize->setText(QString::number(size, 16));
    OnEditboxNumBytesTextChanged(m_EditSize->text());
}

// Recomputes the end, which is inclusive. With size 0 there is no last byte: an edited size then
// shows the start as the end, while an edited start empties the field.
void CMemDialog::UpdateEnd(bool sizeEdited)
{
    const U64 start = GetStartAddress();
    const U64 size = GetSize();
    if (size == 0) {
        if (sizeEdited)
            m_EditEnd->setText(AddressText(start));
        else
            m_EditEnd->clear();
    } else if (start <= m_MaxAddress && size - 1 <= m_MaxAddress - start) {
        // A range may end exactly at the highest address.
        m_EditEnd->setText(AddressText(start + size - 1));
    } else {
        m_EditEnd->clear();
    }
    UpdateControls();
}

void CMemDialog::OnEditboxStartAddrTextChanged(const QString &)
{
    UpdateEnd(false);
}

void CMemDialog::OnEditboxNumBytesTextChanged(const QString &)
{
    UpdateEnd(true);
}

void CMemDialog::OnEditboxEndAddrTextChanged(const QString &)
{
    U64 end = 0;
    // Text that does not parse counts as 0, which lies below any nonzero start and so clears the
    // size.
    if (!MemText_ParseHex(m_EditEnd->text().trimmed(), &end))
        end = 0;
    const U64 start = GetStartAddress();
    // Both ends belong to the range: start 0x1000 and end 0x10FF give size 0x100.
    if (end < start || end - start == ~U64(0))
        m_EditSize->clear(); // below the start, or a size 64 bits cannot hold
    else
        m_EditSize->setText(AddressText(end - start + 1));
    UpdateControls();
}

void CMemDialog::OnEditboxGenericValTextChanged(const QString &text)
{
    m_GenericValue = text;
    UpdateControls();
}

// Derives the state of the controls from m_Mode and m_GenericValue. It runs after every change of
// a field, so it must not call the setters, which would come back here.
void CMemDialog::UpdateControls()
{
    const bool exists = IsFile(m_GenericValue);
    switch (m_Mode) {
    case MEMDLG_LOAD:
        m_ButtonSelectFile->setVisible(true);
        OkButton()->setText(tr("Load"));
        // Loading needs an existing file; this is tested again on each change of the path.
        OkButton()->setEnabled(exists);
        m_LabelValue->setText(tr("File:"));
        // The file's length decides the range in this mode, so only the start can be edited.
        m_EditEnd->setEnabled(false);
        m_EditSize->setEnabled(false);
        break;
    case MEMDLG_SAVE:
        m_ButtonSelectFile->setVisible(true);
        OkButton()->setText(tr("Save"));
        OkButton()->setEnabled(true);
        m_LabelValue->setText(tr("File:"));
        m_EditEnd->setEnabled(true);
        m_EditSize->setEnabled(true);
        break;
    case MEMDLG_FILL:
        m_ButtonSelectFile->setVisible(false);
        OkButton()->setText(tr("Fill"));
        OkButton()->setEnabled(true);
        m_LabelValue->setText(tr("Fill Value:"));
        m_EditEnd->setEnabled(true);
        m_EditSize->setEnabled(true);
        break;
    default:
        return;
    }
    // Rewriting the text while the user types would move the cursor to the end, so a focused field
    // is left alone. SetGenericValue writes the field itself for this reason.
    if (!m_EditValue->hasFocus())
        m_EditValue->setText(m_GenericValue);
    m_EditValue->setToolTip(m_GenericValue);
}

void CMemDialog::OnButtonSelectFileClicked()
{
    if (m_Mode == MEMDLG_LOAD) {
        const QString path = GUI_GetOpenFileName(this, nullptr, tr("Load Memory Data from..."),
                                                 m_GenericValue, QLatin1String(FILE_FILTER));
        m_EditValue->setFocus();
        // An empty path means the user cancelled, and the old value stays.
        if (!path.isEmpty())
            SetGenericValue(path);
    } else if (m_Mode == MEMDLG_SAVE) {
        const QString path = GUI_GetSaveFileName(this, nullptr, tr("Save Memory Data to..."), m_GenericValue,
                                                 QLatin1String(FILE_FILTER), true);
        m_EditValue->setFocus();
        if (!path.isEmpty())
            SetGenericValue(path);
    }
}

// Remembers the path for the next use and accepts. Reading or writing memory is left to whoever
// ran the dialog. A fill changes neither path.
void CMemDialog::OnButtonLoadSaveClicked()
{
    if (m_Mode == MEMDLG_SAVE && !m_GenericValue.isEmpty())
        m_LastSavePath = m_GenericValue;
    if (m_Mode == MEMDLG_LOAD && IsFile(m_GenericValue))
        m_LastLoadPath = m_GenericValue;
    accept();
}

void CMemDialog::OnButtonCancelClicked()
{
    setResult(QDialog::Rejected);
    reject();
}

void CMemDialog::showEvent(QShowEvent *event)
{
    QWidget *active = QApplication::activeWindow();
    const QRect frame = active && active != this ? active->geometry() : geometry();
    // Centres the dialog over the active window, or about its own place when there is none. rect()
    // starts at 0,0, so its centre is half the dialog's size.
    move(frame.center() - rect().center());
    // The proposed value is selected so that typing replaces it.
    m_EditValue->selectAll();
    QDialog::showEvent(event);
}

void CMemDialog::LoadDialogSettings()
{
    QList<QVariant> values;
    if (m_Host.ReadSettings) {
        m_Host.ReadSettings(m_Host.Context, objectName(), SettingsKeys(), values);
    } else {
        QSettings settings;
        settings.beginGroup(QStringLiteral("AppData/") + objectName());
        values = {settings.value(SettingsKeys().at(0), DefaultPath()),
                  settings.value(SettingsKeys().at(1), DefaultPath()), settings.value(SettingsKeys().at(2)),
                  settings.value(SettingsKeys().at(3))};
    }
    // The host may deliver fewer values than there are keys; a missing one becomes an empty
    // variant and reads as an empty path or 0.
    const auto value = [&values](int i) { return i < values.size() ? values.at(i) : QVariant(); };
    m_LastSavePath = value(0).toString();
    m_LastLoadPath = value(1).toString();
    // A first use proposes data.bin in the home folder.
    if (m_LastSavePath.isEmpty())
        m_LastSavePath = DefaultPath();
    if (m_LastLoadPath.isEmpty())
        m_LastLoadPath = DefaultPath();
    // The size goes last. For a stored size of 0 the later call decides the end field, which then
    // shows the start.
    SetStartAddress(value(2).toULongLong());
    SetSize(value(3).toULongLong());
}

void CMemDialog::SaveDialogSettings()
{
    // In the order of SettingsKeys. The range is read back from the fields, so text that does not
    // parse is stored as 0.
    const QList<QVariant> values = {m_LastSavePath, m_LastLoadPath, QVariant::fromValue(GetStartAddress()),
                                    QVariant::fromValue(GetSize())};
    if (m_Host.WriteSettings) {
        m_Host.WriteSettings(m_Host.Context, objectName(), SettingsKeys(), values);
        return;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData/") + objectName());
    for (int i = 0; i < SettingsKeys().size(); ++i)
        settings.setValue(SettingsKeys().at(i), values.at(i));
}
