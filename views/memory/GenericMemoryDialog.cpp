/*
 * Runs one modal form for four jobs: loading a file, saving to one, filling a range and adding a
 * region. UpdateUi fits titles, buttons and usable fields to the mode and decides whether OK can
 * be pressed. Typing a start or size rewrites the end, typing an end rewrites the size, and the
 * end is inclusive. Fields set from code enter no handler, so the setters call it themselves. Set
 * the mode before the generic value, because only load mode takes the size from the file.
 */
#include "views/memory/GenericMemoryDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"
#include "views/memory/MemoryRangeText.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

namespace {

const char SETTINGS_GROUP[] = "AppData/GenericMemoryDialog";
const char FILE_FILTER[] = "Binary Data Files (*.bin);;All Files (*)";

// A whole file path, not a directory, despite the names of the settings keys.
QString DefaultPath()
{
    return QDir::homePath() + QStringLiteral("/data.bin");
}

} // namespace

CGenericMemoryDialog::CGenericMemoryDialog(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("GenericMemoryDialog"));
    setWindowIcon(GUI_GetIcon(QStringLiteral("inbox-upload.png")));
    auto *grid = new QGridLayout(this);
    // Builds a row of label, vertical rule and edit field, and hands the field back through the
    // pointer. Only the first row's label is kept, since UpdateUi rewrites its text for each mode.
    const auto addRow = [&](int row, const QString &text, QLineEdit **edit, const char *editName) {
        auto *label = new QLabel(text, this);
        label->setToolTip(QStringLiteral("Start Address"));
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QLatin1String(editName));
        grid->addWidget(label, row, 0);
        grid->addWidget(line, row, 1);
        grid->addWidget(*edit, row, 2);
        return label;
    };
    m_LabelFile = addRow(0, QStringLiteral("File:  "), &m_EditGenVal, "editBoxGenVal");
    m_ButtonSelectFile = new QToolButton(this);
    m_ButtonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    m_ButtonSelectFile->setText(QStringLiteral("..."));
    m_ButtonSelectFile->setIcon(GUI_GetIcon(QStringLiteral("folder-horizontal-open.png")));
    grid->addWidget(m_ButtonSelectFile, 0, 3);
    addRow(1, QStringLiteral("Address:  "), &m_EditAddress, "editBoxAddress");
    addRow(2, QStringLiteral("End Address: "), &m_EditEndAddr, "editBoxEndAddr");
    addRow(3, QStringLiteral("Size:  "), &m_EditSize, "editBoxSize");
    m_ButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_ButtonBox, 4, 0, 1, 4);

    connect(OkButton(), &QPushButton::clicked, this, &CGenericMemoryDialog::OnButtonAcceptClicked);
    connect(m_ButtonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CGenericMemoryDialog::OnButtonCancelClicked);
    connect(m_ButtonSelectFile, &QToolButton::clicked, this,
            &CGenericMemoryDialog::OnButtonSelectFileClicked);
    // textEdited is raised by typing but not by setText. The handlers depend on this: the size
    // handler writes the end and the end handler writes the size, so with textChanged each would
    // set off the other.
    connect(m_EditGenVal, &QLineEdit::textEdited, this,
            &CGenericMemoryDialog::OnEditboxGenericValTextChanged);
    connect(m_EditAddress, &QLineEdit::textEdited, this,
            &CGenericMemoryDialog::OnEditboxStartAddrTextChanged);
    connect(m_EditEndAddr, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxEndAddrTextChanged);
    connect(m_EditSize, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxNumBytesTextChanged);

    GUI_InitDialogStyle(this);
    setModal(true);
    OkButton()->setDefault(true);
    m_EditGenVal->setFocus();

    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_GROUP));
    m_DefaultDirSave = settings.value(QStringLiteral("DefaultDirSave"), DefaultPath()).toString();
    m_DefaultDirOpen = settings.value(QStringLiteral("DefaultDirOpen"), DefaultPath()).toString();
    // The width is 55 digits in the dialog's font, so it follows the font size.
    resize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')) * 55, minimumSizeHint().height());
    UpdateUi();
}

// Written after a cancel too, but then with the values that were loaded, as only
// OnButtonAcceptClicked replaces them.
CGenericMemoryDialog::~CGenericMemoryDialog()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_GROUP));
    settings.setValue(QStringLiteral("DefaultDirSave"), m_DefaultDirSave);
    settings.setValue(QStringLiteral("DefaultDirOpen"), m_DefaultDirOpen);
}

QPushButton *CGenericMemoryDialog::OkButton() const
{
    return m_ButtonBox->button(QDialogButtonBox::Ok);
}

// An out-of-range mode is stored as it is, and UpdateUi then leaves the widgets unchanged.
void CGenericMemoryDialog::SetMode(int mode)
{
    m_Mode = mode;
    UpdateUi();
}

bool CGenericMemoryDialog::FileExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// In load mode an existing file also sets the size and, through SetSize, the end: 256 bytes at
// start 1000 give size 100 and end 10FF. A path that is no file leaves the size as it was.
void CGenericMemoryDialog::SetGenericValue(const QString &text)
{
    m_GenericValue = text;
    m_EditGenVal->setText(text);
    if (m_Mode == MODE_LOAD && FileExists(text))
        SetSize(U64(QFileInfo(text).size()));
    UpdateUi();
}

// Unreadable text gives 0 as well; AreFieldsValid tells it from a typed 0.
U64 CGenericMemoryDialog::GetStartAddress() const
{
    U64 value = 0;
    return MemText_ParseHex(m_EditAddress->text(), &value) ? value : 0;
}

U64 CGenericMemoryDialog::GetSize() const
{
    U64 value = 0;
    return MemText_ParseHex(m_EditSize->text(), &value) ? value : 0;
}

bool CGenericMemoryDialog::AreFieldsValid() const
{
    U64 value = 0;
    return MemText_ParseHex(m_EditAddress->text(), &value) &&
           MemText_ParseHex(m_EditEndAddr->text(), &value) && MemText_ParseHex(m_EditSize->text(), &value);
}

// setText raises no textEdited, so the handler is called by hand to move the end along.
void CGenericMemoryDialog::ResetStartAddress()
{
    m_EditAddress->setText(QStringLiteral("0"));
    OnEditboxStartAddrTextChanged(m_EditAddress->text());
}

void CGenericMemoryDialog::SetSize(U64 size)
{
    m_EditSize->setText(QString::number(size, 16));
    OnEditboxNumBytesTextChanged(m_EditSize->text());
}

void CGenericMemoryDialog::OnEditboxGenericValTextChanged(const QString &text)
{
    m_GenericValue = text;
    UpdateUi();
}

// A new start keeps the size and moves the end: with size 100, start 2000 gives end 20FF.
void CGenericMemoryDialog::OnEditboxStartAddrTextChanged(const QString &)
{
    // With no size there is no end; a range that would wrap past the top has none either.
    U64 last = 0;
    if (GetSize() != 0 && MemText_RangeLast(GetStartAddress(), GetSize(), &last))
        m_EditEndAddr->setText(MemText_Hex(last));
    else
        m_EditEndAddr->clear();
    UpdateUi();
}

// An unreadable or zero size shows the start itself as the end; a range running past the top
// clears the end.
void CGenericMemoryDialog::RecomputeEndFromSize()
{
    U64 size = 0;
    if (!MemText_ParseHex(m_EditSize->text(), &size) || size == 0) {
        m_EditEndAddr->setText(MemText_Hex(GetStartAddress()));
        return;
    }
    U64 last = 0;
    if (MemText_RangeLast(GetStartAddress(), size, &last))
        m_EditEndAddr->setText(MemText_Hex(last));
    else
        m_EditEndAddr->clear();
}

void CGenericMemoryDialog::OnEditboxNumBytesTextChanged(const QString &)
{
    RecomputeEndFromSize();
    UpdateUi();
}

// The inclusive end explains the + 1: start 1000 and end 10FF give size 100. For start 0 and the
// highest 64-bit end the sum would wrap to 0, so that case is caught first.
void CGenericMemoryDialog::OnEditboxEndAddrTextChanged(const QString &)
{
    U64 end = 0;
    MemText_ParseHex(m_EditEndAddr->text(), &end);
    const U64 start = GetStartAddress();
    if (end < start || (end == ~U64(0) && start == 0))
        m_EditSize->clear(); // below the start, or a size that 64 bits cannot hold
    else
        m_EditSize->setText(MemText_Hex(end - start + 1));
    UpdateUi();
}

void CGenericMemoryDialog::UpdateUi()
{
    struct MODE_UI
    {
        const char *Title;
        const char *Icon;
        bool SelectButton;
        const char *Ok;
        const char *Label;
        bool RangeFields;
    };
    // Indexed by m_Mode, so the rows must stay in the order of MODES. A new mode needs a row here
    // and a wider range check below.
    static const MODE_UI modes[] = {
        {"Load Memory Data", "drive-upload.png", true, "Load", "File:", false},
        {"Save Memory Data", "drive-download.png", true, "Save", "File:", true},
        {"Fill Memory", "document--pencil.png", false, "Fill", "Fill Value:", true},
        {"Add Memory Region", "table-insert-row.png", false, "OK", "Name:", true},
    };
    if (m_Mode < MODE_LOAD || m_Mode > MODE_ADD_REGION)
        return;
    const MODE_UI &ui = modes[m_Mode];
    setWindowTitle(QLatin1String(ui.Title));
    setWindowIcon(GUI_GetIcon(QLatin1String(ui.Icon)));
    m_ButtonSelectFile->setVisible(ui.SelectButton);
    OkButton()->setText(QLatin1String(ui.Ok));
    m_LabelFile->setText(QLatin1String(ui.Label));
    // In load mode the file decides the length, so only the start can be typed.
    m_EditEndAddr->setEnabled(ui.RangeFields);
    m_EditSize->setEnabled(ui.RangeFields);
    // Load also needs an existing file; a save path, fill value or region name is not checked
    // here.
    bool enabled = AreFieldsValid();
    if (m_Mode == MODE_LOAD)
        enabled = enabled && FileExists(m_GenericValue);
    OkButton()->setEnabled(enabled);
    // setText would move the cursor to the end, so the field is left alone while the user types in
    // it.
    if (!m_EditGenVal->hasFocus())
        m_EditGenVal->setText(m_GenericValue);
    m_EditGenVal->setToolTip(m_GenericValue);
}

void CGenericMemoryDialog::OnButtonSelectFileClicked()
{
    if (m_Mode == MODE_LOAD) {
        const QString path = GUI_GetOpenFileName(this, nullptr, QStringLiteral("Load Memory Data from..."),
                                                 m_GenericValue, QLatin1String(FILE_FILTER));
        m_EditGenVal->setFocus();
        if (!path.isEmpty())
            SetGenericValue(path);
    } else if (m_Mode == MODE_SAVE) {
        const QString path = GUI_GetSaveFileName(this, nullptr, QStringLiteral("Save Memory Data to..."),
                                                 m_GenericValue, QLatin1String(FILE_FILTER), true);
        m_EditGenVal->setFocus();
        if (!path.isEmpty()) {
            m_GenericValue = path;
            // The field was just given the focus and UpdateUi skips a focused field, so the text
            // is set here.
            m_EditGenVal->setText(path);
            UpdateUi();
        }
    }
}

// A remembered path changes only on acceptance and only in its own mode; the destructor stores it.
void CGenericMemoryDialog::OnButtonAcceptClicked()
{
    if (m_Mode == MODE_SAVE && !m_GenericValue.isEmpty())
        m_DefaultDirSave = m_GenericValue;
    if (m_Mode == MODE_LOAD && FileExists(m_GenericValue))
        m_DefaultDirOpen = m_GenericValue;
    accept();
}

void CGenericMemoryDialog::OnButtonCancelClicked()
{
    setResult(RESULT_REJECTED);
    reject();
}
