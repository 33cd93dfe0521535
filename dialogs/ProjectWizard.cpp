/*
 * Builds a four-page dialog for a new project and turns its fields into a list of project commands
 * plus start-up register settings, which it hands over through the Finished signal. Construction
 * creates the widgets, connects their signals and then restores the stored fields, so the slots
 * already react to restored values; the destructor stores the fields again. Page changes run
 * through the stacked widget, whose signal updates titles, buttons and probe lists. The last step
 * tries the commands, starts an asynchronous device lookup, and when that lookup answers sets up
 * core support if needed, builds the commands again and emits them.
 */
#include "dialogs/ProjectWizard.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/CoreScriptParams.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "device/plugins/CorePluginHost.h"
#include "dialogs/CommandLines.h"
#include "dialogs/DeviceList.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/SettingsElement.h"
#include "dialogs/VortaSettingsDialog.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "platform/probe/include/vorta_api.h"
#include "views/data/RegisterWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int FRAME_EXTRA_HEIGHT = 8;
// Width in pixels kept out of the column widths, which InitControls computes once from the dialog
// width.
constexpr int TABLE_MARGIN = 50;
// Must not be smaller than the number of entries in SPEED_TEXTS, at present 21: the combo box
// drops what exceeds its maximum count, so a longer table needs a larger value here too.
constexpr int MAX_SPEED_ENTRIES = 21;
constexpr U32 DEFAULT_SPEED_HZ = 4000000;
const char *const INSTALL_DIR_MACRO = "$(InstallDir)";
const char *const BIG_ENDIAN_SUFFIX = " (Big Endian)";

// The default speed is found in this list by comparing text, so the spelling, with its single
// blank and unit, has to agree with what Const_GetSpeedText returns.
const char *const SPEED_TEXTS[] = {"1 kHz",   "2 kHz",   "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                                   "200 kHz", "500 kHz", "1 MHz",  "2 MHz",  "3 MHz",  "4 MHz",  "5 MHz",
                                   "8 MHz",   "10 MHz",  "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"};

// The settings keys under AppData/ProjectWizard.
const QString KEY_DEVICE = QStringLiteral("Device");
const QString KEY_PERIPHERAL_FILE = QStringLiteral("PeripheralFile");
const QString KEY_TARGET_INTERFACE = QStringLiteral("TargetInterface");
const QString KEY_TIF_SPEED = QStringLiteral("TifSpeed");
const QString KEY_HOST_INTERFACE = QStringLiteral("HostInterface");
const QString KEY_PROGRAM_FILE = QStringLiteral("ProgramFile");
const QString KEY_CPU_SVD_FILE = QStringLiteral("CpuSvdFile");

struct PAGE_TITLES
{
    const char *Title;
    const char *SubTitle;
};
// Indexed by page number, so the order has to match both the PAGE_ constants and the order in
// which InitControls adds the pages. A page without an entry here would have null texts.
const PAGE_TITLES PAGE_TEXTS[CProjectWizard::PAGE_COUNT] = {
    {"Target Device", "Choose a Target Device"},
    {"Connection Settings", "Choose a Target and Host Interface"},
    {"Program File", "Choose the Program to be debugged"},
    {"Optional Settings", "Set optional project settings, such as the initial PC"},
};

// Reads the system variable at each call, so a changed setting counts from the next refresh of a
// probe list.
bool EnumerationAllowed()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_ALLOW_ENUMERATE_EMUS)) != 0;
}

// A path as the project writes it: "/" between folders. On this platform a backslash is a
// character of a file name, kept as it is.
QString Separated(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

// Used for the register, peripheral, script and log files: the path gets "/" separators first and
// is then shortened by CollapsePath with the installation macro. The program file goes through
// Separated alone.
QString Collapsed(const QString &path)
{
    return CFileFinder::CollapsePath(Separated(path), QLatin1String(INSTALL_DIR_MACRO));
}

int ActionId(const char *name)
{
    return ACTION_FindIdByName(QLatin1String(name));
}

// Builds a label in column 0 and, in column 1, an edit field and a "..." button sharing one frame.
// The edit is returned and the button comes back through the out parameter, so the caller can
// connect it. The object names matter: InitControls finds the device button again by its name.
QLineEdit *AddFileRow(QWidget *parent, QGridLayout *grid, int row, const QString &label,
                      const char *labelName, const char *editName, const char *buttonName,
                      QToolButton **button, bool readOnly)
{
    auto *title = new QLabel(label, parent);
    title->setObjectName(QLatin1String(labelName));
    grid->addWidget(title, row, 0);
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QLineEdit(frame);
    edit->setObjectName(QLatin1String(editName));
    edit->setFrame(false);
    // A read-only field can be filled by its button alone; the window background shows that typing
    // has no effect.
    if (readOnly) {
        edit->setReadOnly(true);
        GUI_SetBackgroundRole(edit, QPalette::Window);
    }
    // The inner edit has no frame of its own, so the outer frame is limited to one text line plus
    // a few pixels; otherwise the row could grow with the page.
    frame->setMaximumHeight(QFontMetrics(edit->font()).height() + FRAME_EXTRA_HEIGHT);
    *button = new QToolButton(frame);
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setText(QStringLiteral("..."));
    (*button)->setToolTip(QObject::tr("Choose via Dialog"));
    layout->addWidget(edit, 1);
    layout->addWidget(*button);
    grid->addWidget(frame, row, 1);
    return edit;
}

// The mode becomes the button's id in the group, so checkedId gives the mode without a translation
// table. Modes must be distinct within a group and not negative: Qt replaces an id of -1 with one
// of its own, and FillCoreScriptParams takes a negative id as no choice.
QRadioButton *AddRadio(QGroupBox *box, QGridLayout *grid, QButtonGroup *group, int row, const QString &text,
                       const char *name, int mode)
{
    auto *button = new QRadioButton(text, box);
    button->setObjectName(QLatin1String(name));
    group->addButton(button, mode);
    grid->addWidget(button, row, 0);
    return button;
}

// The edit sits in column 1 beside its radio button and starts disabled, as neither group starts
// on a mode that takes a location. OnRadioButtonRegInitStateChanged enables it later.
QLineEdit *AddLocationEdit(QGroupBox *box, QGridLayout *grid, int row, const char *name)
{
    auto *edit = new QLineEdit(box);
    edit->setObjectName(QLatin1String(name));
    edit->setEnabled(false);
    grid->addWidget(edit, row, 1);
    return edit;
}

// Same pairing of edit and button as AddFileRow, but in a titled group box of its own added to a
// vertical layout. The edit is returned, the button goes out through the last parameter.
QLineEdit *AddFileGroup(QWidget *parent, QVBoxLayout *layout, const QString &title, const char *groupName,
                        const char *editName, const char *buttonName, QToolButton **button)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(groupName));
    auto *row = new QHBoxLayout(group);
    auto *edit = new QLineEdit(group);
    edit->setObjectName(QLatin1String(editName));
    *button = new QToolButton(group);
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setText(QStringLiteral("..."));
    (*button)->setToolTip(QObject::tr("Choose via Dialog"));
    row->addWidget(edit, 1);
    row->addWidget(*button);
    layout->addWidget(group);
    return edit;
}

// The target must hold CORE_SCRIPT_LOCATION_SIZE bytes. At most one byte less is copied, which
// leaves room for the terminating zero: with a size of 64, for example, 63 characters would be
// kept. Empty text gives an empty string.
void CopyLocation(char *target, const QString &text)
{
    const QByteArray ascii = text.toLatin1().left(CORE_SCRIPT_LOCATION_SIZE - 1);
    memcpy(target, ascii.constData(), size_t(ascii.size()));
    target[ascii.size()] = '\0';
}

} // namespace

// The order counts: the signals need the widgets, and the stored fields are loaded after
// connecting so that their changes reach the slots. The first page is already current once it has
// been added, so setCurrentIndex emits nothing here and OnCurrentPageChanged is called directly to
// set titles and buttons.
CProjectWizard::CProjectWizard(QWidget *parent, CORE_PLUGIN_INIT initCorePlugin)
    : CDialog(parent), m_InitCorePlugin(std::move(initCorePlugin))
{
    InitControls();
    ConnectSignals();
    LoadSettings();
    m_Pages->setCurrentIndex(PAGE_TARGET_SETTINGS);
    OnCurrentPageChanged(PAGE_TARGET_SETTINGS);
}

// Runs however the dialog ended, so a cancelled wizard stores its fields too. The child widgets
// still exist at this point, as the base class deletes them after this body.
CProjectWizard::~CProjectWizard()
{
    SaveSettings();
}

void CProjectWizard::InitControls()
{
    // The object name is also the registry group in LoadSettings and SaveSettings; changing it
    // would lose the stored fields.
    setObjectName(QStringLiteral("ProjectWizard"));
    setWindowTitle(tr("New Project Wizard"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/wand.png")));
    resize(620, 440);
    auto *column = new QVBoxLayout(this);
    m_Title = new QLabel(this);
    m_Title->setObjectName(QStringLiteral("labelTitle"));
    QFont bold = m_Title->font();
    bold.setBold(true);
    m_Title->setFont(bold);
    m_SubTitle = new QLabel(this);
    m_SubTitle->setObjectName(QStringLiteral("labelSubTitle"));
    column->addWidget(m_Title);
    column->addWidget(m_SubTitle);
    m_Pages = new QStackedWidget(this);
    m_Pages->setObjectName(QStringLiteral("stackedWidget"));
    // The position in the stack is the page number. These four calls must keep the order of the
    // PAGE_ constants and of PAGE_TEXTS, or titles and page checks would apply to the wrong page.
    m_Pages->addWidget(InitTargetPage());
    m_Pages->addWidget(InitConnectionPage());
    m_Pages->addWidget(InitProgramPage());
    m_Pages->addWidget(InitAdditionalPage());
    column->addWidget(m_Pages, 1);

    // Retry and No are merely carriers for Back and Next; both get new texts below. Their standard
    // roles do not fit these meanings, which is why ConnectSignals uses the clicked signal of each
    // button and not the signals of the box.
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Retry | QDialogButtonBox::No | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    m_Back = buttons->button(QDialogButtonBox::Retry);
    m_Back->setText(tr("< &Back"));
    m_Next = buttons->button(QDialogButtonBox::No);
    m_Next->setText(tr("&Next >"));
    m_Next->setDefault(true);
    m_Cancel = buttons->button(QDialogButtonBox::Cancel);
    column->addWidget(buttons);

    GUI_InitDialogStyle(this);
    ACTION_LinkWidgetActions(this);
    // With the width of 620 set above, 570 remain: 190 for each of the three USB columns, and 142
    // for each of the four IP columns, where the integer division drops the rest.
    const int usable = width() - TABLE_MARGIN;
    for (int i = 0; i < 3; ++i)
        m_USBTable->setColumnWidth(i, usable / 3);
    for (int i = 0; i < 4; ++i)
        m_IPTable->setColumnWidth(i, usable / 4);
    // Each call places the second widget after the first, so the chain has to be built from front
    // to back. A new field belongs between its neighbours, with both adjoining calls adapted.
    setTabOrder(buttons, m_Device);
    setTabOrder(m_Device, findChild<QToolButton *>(QStringLiteral("buttonSelectDevice")));
    setTabOrder(findChild<QToolButton *>(QStringLiteral("buttonSelectDevice")), m_CpuSvd);
    setTabOrder(m_CpuSvd, m_Peripherals);
    setTabOrder(m_Peripherals, m_TargetIF);
    setTabOrder(m_TargetIF, m_Speed);
    setTabOrder(m_Speed, m_HostIF);
    setTabOrder(m_HostIF, m_HostOption);
    setTabOrder(m_HostOption, m_USBTable);
    setTabOrder(m_USBTable, m_IPTable);
    setTabOrder(m_IPTable, m_ProgramFile);
    m_Next->setFocus();
}

// The device field is read-only, so a new name can come from the selection dialog alone. The local
// button pointer is reused for three rows; each connect has to come before the next assignment.
QWidget *CProjectWizard::InitTargetPage()
{
    auto *page = new QWidget(m_Pages);
    page->setObjectName(QStringLiteral("pageTargetSettings"));
    auto *grid = new QGridLayout(page);
    QToolButton *button = nullptr;
    m_Device = AddFileRow(page, grid, 0, tr("Device"), "labelTargetDevice", "editBoxTargetDevice",
                          "buttonSelectDevice", &button, true);
    button->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectDevicePressed);

    auto *label = new QLabel(tr("Register Set"), page);
    label->setObjectName(QStringLiteral("labelCpuSvd"));
    grid->addWidget(label, 1, 0);
    auto *frame = new QFrame(page);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    m_CpuSvd = new QComboBox(frame);
    m_CpuSvd->setObjectName(QStringLiteral("comboBoxCpuSvdFile"));
    m_CpuSvd->setFrame(false);
    // Takes its height from the font of the device field so both rows look alike, which requires
    // m_Device to exist already.
    frame->setMaximumHeight(QFontMetrics(m_Device->font()).height() + FRAME_EXTRA_HEIGHT);
    button = new QToolButton(frame);
    button->setObjectName(QStringLiteral("buttonSelectCpuSvdFile"));
    button->setText(QStringLiteral("..."));
    button->setToolTip(tr("Choose via Dialog"));
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectCpuSvdFilePressed);
    row->addWidget(m_CpuSvd, 1);
    row->addWidget(button);
    grid->addWidget(frame, 1, 1);
    // The list has to be complete before LoadSettings runs, because the stored register set is
    // searched among its entries.
    FillCpuSvdFiles();

    m_Peripherals = AddFileRow(page, grid, 2, tr("Peripherals (optional)"), "labelTargetPeripherals",
                               "editBoxTargetPeripherals", "buttonSelectPeripherals", &button, false);
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectPeripheralsPressed);
    grid->setRowStretch(3, 1);
    return page;
}

// Both probe tables are created here, each in its own frame with its label, so that switching the
// host interface can show or hide a whole block. The option field above them serves as serial
// number or IP address, depending on that choice.
QWidget *CProjectWizard::InitConnectionPage()
{
    auto *page = new QWidget(m_Pages);
    page->setObjectName(QStringLiteral("pageConnectionSettings"));
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    auto addLabel = [page, grid](const QString &text, const char *name, int row, int col) {
        auto *label = new QLabel(text, page);
        label->setObjectName(QLatin1String(name));
        grid->addWidget(label, row, col);
        return label;
    };
    addLabel(tr("Target Interface"), "labelTargetInterface", 0, 0);
    m_TargetIF = new QComboBox(page);
    m_TargetIF->setObjectName(QStringLiteral("comboBoxTargetInterface"));
    // These texts are used as they are: as command arguments and as stored values. They are
    // therefore not translated, and renaming one would make an older stored choice unmatched.
    m_TargetIF->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
    grid->addWidget(m_TargetIF, 1, 0);
    addLabel(tr("Target Interface Speed"), "labelTIFSpeed", 0, 1);
    m_Speed = new QComboBox(page);
    m_Speed->setObjectName(QStringLiteral("comboBoxTIFSpeed"));
    m_Speed->setEditable(true);
    // A typed speed is used as typed, without becoming an entry of the list.
    m_Speed->setInsertPolicy(QComboBox::NoInsert);
    for (const char *speed : SPEED_TEXTS)
        m_Speed->addItem(QLatin1String(speed));
    m_Speed->setMaxCount(MAX_SPEED_ENTRIES);
    m_Speed->setMaxVisibleItems(MAX_SPEED_ENTRIES);
    // An unmatched text would give index -1 and leave the speed without a selected entry, so the
    // default has to be one of the listed speeds.
    m_Speed->setCurrentIndex(
        m_Speed->findText(QLatin1String(Const_GetSpeedText(I32(DEFAULT_SPEED_HZ), true)), Qt::MatchExactly));
    grid->addWidget(m_Speed, 1, 1);
    addLabel(tr("Host Interface"), "labelHostInterface", 2, 0);
    m_HostIF = new QComboBox(page);
    m_HostIF->setObjectName(QStringLiteral("comboBoxHostInterface"));
    // The order matters: several methods take an index above 0 as IP, and both index 0 and no
    // selection as USB.
    m_HostIF->addItems({QStringLiteral("USB"), QStringLiteral("IP")});
    grid->addWidget(m_HostIF, 3, 0);
    m_HostOptionLabel = addLabel(tr("Serial No (optional)"), "labelHostOption", 2, 1);
    m_HostOption = new QLineEdit(page);
    m_HostOption->setObjectName(QStringLiteral("editBoxHostOption"));
    m_HostOption->setMaxLength(CHostInterfaceDialog::MAX_HOST_NAME_LENGTH);
    grid->addWidget(m_HostOption, 3, 1);
    layout->addLayout(grid);

    // Returns the frame for showing and hiding, while the table itself goes out through the last
    // parameter for filling and selecting.
    auto addTableFrame = [page, layout](const QString &text, const char *frameName, const char *labelName,
                                        const char *tableName, const QStringList &headers,
                                        QTableWidget **table) {
        auto *frame = new QFrame(page);
        frame->setObjectName(QLatin1String(frameName));
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(text, frame);
        label->setObjectName(QLatin1String(labelName));
        *table = new QTableWidget(frame);
        (*table)->setObjectName(QLatin1String(tableName));
        HostInterface_InitProbeTable(*table, headers);
        (*table)->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(label);
        column->addWidget(*table, 1);
        layout->addWidget(frame, 1);
        return frame;
    };
    m_FrameUSB = addTableFrame(tr("Emulators connected via USB"), "frameUSB", "labelUSB", "tableWidgetUSB",
                               {tr("Product"), tr("Nickname"), tr("Serial No")}, &m_USBTable);
    m_FrameIP = addTableFrame(tr("Emulators connected via TCP/IP"), "frameIP", "labelIP", "tableWidgetIP",
                              {tr("Product"), tr("Nickname"), tr("Serial No"), tr("IP Address")}, &m_IPTable);
    // Matches the initial USB entry of the combo box. OnComboBoxHostInterfaceItemChanged swaps the
    // frames from then on.
    m_FrameIP->hide();
    return page;
}

QWidget *CProjectWizard::InitProgramPage()
{
    auto *page = new QWidget(m_Pages);
    page->setObjectName(QStringLiteral("pageProgramFile"));
    auto *grid = new QGridLayout(page);
    auto *label = new QLabel(tr("ELF, Motorola S-record, Intel Hex, or Binary file (optional)"), page);
    label->setObjectName(QStringLiteral("labelProgramFile"));
    grid->addWidget(label, 0, 0);
    QToolButton *button = nullptr;
    auto *rows = new QGridLayout;
    // The description stands above in a row of its own, so the label of this row is left empty;
    // the row has its own grid to keep the label column out of the page grid.
    m_ProgramFile = AddFileRow(page, rows, 0, QString(), "labelProgramFileRow", "editBoxProgramFile",
                               "buttonSelectProgramFile", &button, false);
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectProgramFilePressed);
    grid->addLayout(rows, 1, 0);
    grid->setRowStretch(2, 1);
    return page;
}

// The rows follow what the user should read first, not the numeric modes, which travel as button
// ids. By default the PC comes from the ELF entry point and the stack pointer from the vector
// table. None of the fields on this page are stored between runs.
QWidget *CProjectWizard::InitAdditionalPage()
{
    auto *page = new QWidget(m_Pages);
    page->setObjectName(QStringLiteral("pageAdditionalSettings"));
    auto *layout = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;

    auto *pcBox = new QGroupBox(tr("Initial PC (after download and reset)"), page);
    pcBox->setObjectName(QStringLiteral("groupBoxInitialPC"));
    auto *pcGrid = new QGridLayout(pcBox);
    m_PcGroup = new QButtonGroup(this);
    AddRadio(pcBox, pcGrid, m_PcGroup, 0, tr("ELF Entry Point"), "radioButtonSetPCToElfEntryPoint",
             CORE_SCRIPT_REG_ELF_ENTRY_POINT)
        ->setChecked(true);
    AddRadio(pcBox, pcGrid, m_PcGroup, 1, tr("Read from Base Address Vector Table"),
             "radioButtonReadPCFromVectorTable", CORE_SCRIPT_REG_FROM_VECTOR_TABLE);
    AddRadio(pcBox, pcGrid, m_PcGroup, 2, tr("Read from Location"), "radioButtonReadPCFromLocation",
             CORE_SCRIPT_REG_READ_FROM_LOCATION);
    m_PcReadFrom = AddLocationEdit(pcBox, pcGrid, 2, "lineEditReadFromLocationPC");
    AddRadio(pcBox, pcGrid, m_PcGroup, 3, tr("Location"), "radioButtonSetPCToLocation",
             CORE_SCRIPT_REG_SET_TO_LOCATION);
    m_PcLocation = AddLocationEdit(pcBox, pcGrid, 3, "lineEditLocationPC");
    AddRadio(pcBox, pcGrid, m_PcGroup, 4, tr("Do not set"), "radioButtonDoNotSetPC",
             CORE_SCRIPT_REG_DO_NOT_SET);
    row->addWidget(pcBox);

    auto *spBox = new QGroupBox(tr("Initial Stack Pointer"), page);
    spBox->setObjectName(QStringLiteral("groupBoxInitialSP"));
    auto *spGrid = new QGridLayout(spBox);
    m_SpGroup = new QButtonGroup(this);
    AddRadio(spBox, spGrid, m_SpGroup, 0, tr("Do not set"), "radioButtonDoNotSetSP",
             CORE_SCRIPT_REG_DO_NOT_SET);
    AddRadio(spBox, spGrid, m_SpGroup, 1, tr("Read from Location"), "radioButtonReadSPFromLocation",
             CORE_SCRIPT_REG_READ_FROM_LOCATION);
    m_SpReadFrom = AddLocationEdit(spBox, spGrid, 1, "lineEditReadFromLocationSP");
    AddRadio(spBox, spGrid, m_SpGroup, 2, tr("Read from Base Address Vector Table"),
             "radioButtonReadSPFromVectorTable", CORE_SCRIPT_REG_FROM_VECTOR_TABLE)
        ->setChecked(true);
    AddRadio(spBox, spGrid, m_SpGroup, 3, tr("Location"), "radioButtonSetSPToLocation",
             CORE_SCRIPT_REG_SET_TO_LOCATION);
    m_SpLocation = AddLocationEdit(spBox, spGrid, 3, "lineEditLocationSP");
    row->addWidget(spBox);
    layout->addLayout(row);

    QToolButton *button = nullptr;
    m_ScriptFile = AddFileGroup(page, layout, tr("Vorta Script File"), "groupBoxVortaScriptFile",
                                "editBoxVortaScriptFile", "buttonSelectVortaScriptFile", &button);
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectVortaScriptFilePressed);
    m_LogFile = AddFileGroup(page, layout, tr("Vorta Log File"), "groupBoxVortaLogFile",
                             "editBoxVortaLogFile", "buttonSelectVortaLogFile", &button);
    connect(button, &QToolButton::clicked, this, &CProjectWizard::OnButtonSelectVortaLogFilePressed);
    layout->addStretch(1);
    return page;
}

// Must run after InitControls and before LoadSettings. The probe tables and the option field are
// connected in both directions: a row fills the field, and the field selects a row. This settles
// by itself, because setting a line edit to the text it already has emits no change.
void CProjectWizard::ConnectSignals()
{
    connect(m_Back, &QPushButton::clicked, this, &CProjectWizard::OnButtonBackPressed);
    connect(m_Next, &QPushButton::clicked, this, &CProjectWizard::OnButtonNextPressed);
    connect(m_Cancel, &QPushButton::clicked, this, &CProjectWizard::OnButtonCancelPressed);
    connect(m_Device, &QLineEdit::textChanged, this, &CProjectWizard::ValidatePageTargetSettings);
    connect(m_HostIF, &QComboBox::currentIndexChanged, this,
            &CProjectWizard::OnComboBoxHostInterfaceItemChanged);
    connect(m_Pages, &QStackedWidget::currentChanged, this, &CProjectWizard::OnCurrentPageChanged);
    connect(m_IPTable, &QTableWidget::currentCellChanged, this, &CProjectWizard::OnTableWidgetIPCellChanged);
    connect(m_USBTable, &QTableWidget::currentCellChanged, this,
            &CProjectWizard::OnTableWidgetUSBCellChanged);
    connect(m_HostOption, &QLineEdit::textChanged, this, &CProjectWizard::OnEditBoxHostOptionTextChanged);
    // idClicked reports clicks by the user, not setChecked from code. A mode set by the program
    // would need an explicit call of the slot to update the location fields.
    connect(m_PcGroup, &QButtonGroup::idClicked, this, &CProjectWizard::OnRadioButtonRegInitStateChanged);
    connect(m_SpGroup, &QButtonGroup::idClicked, this, &CProjectWizard::OnRadioButtonRegInitStateChanged);
}

// ---- Stored fields

void CProjectWizard::LoadSettings()
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    m_DeviceName = registry.GetValue(KEY_DEVICE).toString();
    m_Device->setText(m_DeviceName);
    m_Peripherals->setText(registry.GetValue(KEY_PERIPHERAL_FILE).toString());
    // A stored text that matches no entry exactly, including case, gives -1 and so clears the
    // selection; this happens, for example, when a register file is no longer installed.
    auto select = [](QComboBox *box, const QString &text) {
        box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    };
    select(m_TargetIF, registry.GetValue(KEY_TARGET_INTERFACE, QStringLiteral("JTAG")).toString());
    select(m_HostIF, registry.GetValue(KEY_HOST_INTERFACE, QStringLiteral("USB")).toString());
    m_ProgramFile->setText(registry.GetValue(KEY_PROGRAM_FILE).toString());
    select(m_CpuSvd, registry.GetValue(KEY_CPU_SVD_FILE).toString());
}

// The device is stored from m_DeviceName and not from its field, because the field may carry the
// big endian suffix, which is no part of the name.
void CProjectWizard::SaveSettings() const
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    registry.SetValue(KEY_DEVICE, m_DeviceName);
    registry.SetValue(KEY_PERIPHERAL_FILE, m_Peripherals->text());
    registry.SetValue(KEY_TARGET_INTERFACE, m_TargetIF->currentText());
    registry.SetValue(KEY_TIF_SPEED, m_Speed->currentText());
    registry.SetValue(KEY_HOST_INTERFACE, m_HostIF->currentText());
    registry.SetValue(KEY_PROGRAM_FILE, Separated(m_ProgramFile->text()));
    registry.SetValue(KEY_CPU_SVD_FILE, m_CpuSvd->currentText());
}

// ---- Register set list

void CProjectWizard::FillCpuSvdFiles()
{
    // The CPU register files are installed beside the core plug-ins that name them; a
    // Config/CPU folder of the installation adds files of the user's own. The first folder
    // holding a file of a name wins, as the plug-in host resolves names in this order too.
    QStringList folders{App::GetCpuDir()};
    folders += CorePlugin_GetPluginDirs();
    QSet<QString> seen;
    for (const QString &path : folders) {
        const QDir folder(path);
        // Linux names are case-sensitive; the list takes every file and the add step judges names.
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            if (seen.contains(name))
                continue;
            // Recorded before AddCpuSvdFile judges the file, so a name is looked at once however
            // many folders hold it.
            seen.insert(name);
            AddCpuSvdFile(folder.absolutePath() + QLatin1Char('/') + name);
        }
    }
    // Sorting moves text and path together, so an entry's position says nothing about its folder.
    // Code that needs the file has to read the item data.
    m_CpuSvd->model()->sort(0, Qt::AscendingOrder);
    // A combo box selects its first entry by itself when filled. Resetting it means no register
    // set enters the project unless it was restored, chosen, or derived from the device.
    m_CpuSvd->setCurrentIndex(-1);
}

// Keeps the full path as item data behind the readable name; searches and the project command use
// that path. A file that is not an SVD file is skipped without a message, so callers cannot assume
// an entry was added.
void CProjectWizard::AddCpuSvdFile(const QString &path)
{
    if (!VFile::IsSvdFile(path))
        return;
    QString text = CRegisterWindow::GetRegisterFileDisplayName(path);
    // A file without a display name is still listed, under its base name, so no entry has an empty
    // text.
    if (text.isEmpty())
        text = VFile::GetBaseName(path);
    m_CpuSvd->addItem(text, path);
}

// Compares base names, since the same register file may be listed from another folder than the one
// asked for. Without a match the current selection stays.
void CProjectWizard::SelectCpuSvdFile(const QString &path)
{
    const QString base = VFile::GetBaseName(path);
    for (int i = 0; i < m_CpuSvd->count(); ++i) {
        if (VFile::GetBaseName(m_CpuSvd->itemData(i).toString()) == base) {
            m_CpuSvd->setCurrentIndex(i);
            return;
        }
    }
}

// ---- Pages and navigation

void CProjectWizard::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    GUI_CenterOnParent(this);
    ValidatePageTargetSettings();
    OnComboBoxHostInterfaceItemChanged();
}

// Does nothing on later pages, where Next has to stay enabled. The check looks at the displayed
// device text, which is empty exactly when SetDevice or LoadSettings gave an empty name.
void CProjectWizard::ValidatePageTargetSettings()
{
    if (m_Pages->currentIndex() == PAGE_TARGET_SETTINGS)
        m_Next->setEnabled(!m_Device->text().isEmpty());
}

void CProjectWizard::OnCurrentPageChanged(int newPage)
{
    // The stacked widget reports -1 when it has no current page; such a value must not reach the
    // PAGE_TEXTS index below.
    if (newPage < 0 || newPage >= PAGE_COUNT)
        return;
    m_Title->setText(tr(PAGE_TEXTS[newPage].Title));
    m_SubTitle->setText(tr(PAGE_TEXTS[newPage].SubTitle));
    if (newPage == PAGE_TARGET_SETTINGS)
        ValidatePageTargetSettings();
    else
        m_Next->setEnabled(true);
    // The probes are listed anew at each entry to this page, so one plugged in meanwhile shows up
    // after going back and forth.
    if (newPage == PAGE_CONNECTION_SETTINGS)
        UpdateEmulatorList();
    m_Next->setText(newPage == PAGE_COUNT - 1 ? tr("&Finish") : tr("&Next >"));
    m_Back->setEnabled(newPage > PAGE_TARGET_SETTINGS);
}

// Changing the index is enough: the stacked widget's signal leads to OnCurrentPageChanged, which
// adjusts titles and buttons. On the last page the same button finishes the wizard.
void CProjectWizard::OnButtonNextPressed()
{
    const int page = m_Pages->currentIndex();
    if (page < PAGE_COUNT - 1)
        m_Pages->setCurrentIndex(page + 1);
    else
        OnButtonFinishPressed();
}

void CProjectWizard::OnButtonBackPressed()
{
    const int page = m_Pages->currentIndex();
    if (page > PAGE_TARGET_SETTINGS)
        m_Pages->setCurrentIndex(page - 1);
}

void CProjectWizard::OnButtonCancelPressed()
{
    reject();
}

// ---- Device and files

void CProjectWizard::SetDevice(const QString &name, bool bigEndian, int coreId)
{
    m_DeviceName = name;
    m_DeviceChosen = true;
    m_Device->setText(!name.isEmpty() && bigEndian ? name + QLatin1String(BIG_ENDIAN_SUFFIX) : name);
    if (coreId >= 0) {
        const QString cpuFile = CRegisterWindow::GetCpuRegisterFilePath(U32(coreId));
        if (!cpuFile.isEmpty())
            SelectCpuSvdFile(cpuFile);
    }
}

// Sizes the list by the count the existing device object reports and, if there is none or it
// reports no devices, by asking the probe library. Cancelling the dialog changes nothing.
void CProjectWizard::OnButtonSelectDevicePressed()
{
    int capacity = 0;
    if (const CDevice *device = CDevice::GetExisting())
        capacity = device->GetProbeInfo().DeviceCount;
    // A negative result is raised to 0, as the value is used as an array size below.
    if (capacity <= 0)
        capacity = std::max(RADAZIRU_DEVICE_GetInfo(-1, nullptr), 0);
    // With a capacity of 0 one entry is still allocated, so data() points to real storage;
    // GetSelectableDevices is nevertheless told 0.
    std::vector<DEVICE_LIST_ENTRY> entries(size_t(std::max(capacity, 1)));
    memset(entries.data(), 0, entries.size() * sizeof(DEVICE_LIST_ENTRY));
    const int count = GetSelectableDevices(entries.data(), capacity);
    QString selection;
    const DEVICE_SELECTION result = CDeviceSelectionDialog::SelectDevice(GUI_GetMainWindow(), entries.data(),
                                                                         count, selection, 0, m_DeviceName);
    if (result.Accepted)
        SetDevice(result.DeviceName, result.BigEndian != 0, result.CoreId);
}

// Starts in the folder of the selected register file, or in the project folder without one. The
// list holds one entry per base name: a new name is added and sorted in, a known one leads to its
// existing entry.
void CProjectWizard::OnButtonSelectCpuSvdFilePressed()
{
    const QString current = m_CpuSvd->currentData().toString();
    const QString dir = m_CpuSvd->currentIndex() >= 0 && !current.isEmpty() ? VFile::GetDirPath(current)
                                                                            : App::GetProjectDir();
    const QString filter = VFile::GetSvdFileFilter() + QLatin1String(";;") + VFile::GetAllFilesFilter();
    const QString path = GUI_GetOpenFileName(GUI_GetMainWindow(), this, tr("Open File"), dir, filter);
    if (path.isEmpty())
        return;
    const QString base = VFile::GetBaseName(path);
    bool known = false;
    for (int i = 0; i < m_CpuSvd->count() && !known; ++i)
        known = VFile::GetBaseName(m_CpuSvd->itemData(i).toString()) == base;
    if (!known) {
        AddCpuSvdFile(path);
        m_CpuSvd->model()->sort(0, Qt::AscendingOrder);
    }
    // Searched again because sorting may have moved the new entry. If the file was refused as not
    // being an SVD file, nothing matches and the former selection remains.
    SelectCpuSvdFile(path);
}

void CProjectWizard::OnButtonSelectPeripheralsPressed()
{
    const QString text = m_Peripherals->text();
    // An empty field gives no path to derive a folder from, so the pattern takes its place.
    const QString dir = App::GetDefaultDirForFile(text.isEmpty() ? QStringLiteral("*.svd") : text);
    const QString filter = VFile::GetSvdFileFilter() + QLatin1String(";;") + VFile::GetAllFilesFilter();
    const QString path =
        GUI_GetOpenFileName(GUI_GetMainWindow(), this, tr("SVD File (Peripherals)"), dir, filter);
    if (!path.isEmpty())
        m_Peripherals->setText(path);
}

void CProjectWizard::OnButtonSelectProgramFilePressed()
{
    const QString filter =
        VFile::GetProgramFileFilter(true) + QLatin1String(";;") + VFile::GetAllFilesFilter();
    const QString path = GUI_GetOpenFileName(GUI_GetMainWindow(), this, tr("Open File"),
                                             App::GetDefaultDirForFile(m_ProgramFile->text()), filter);
    if (!path.isEmpty())
        m_ProgramFile->setText(path);
}

void CProjectWizard::OnButtonSelectVortaScriptFilePressed()
{
    const QString path = GUI_GetOpenFileName(GUI_GetMainWindow(), this, tr("Vorta Script File"),
                                             App::GetProjectDir(), VFile::GetAllFilesFilter());
    if (!path.isEmpty())
        m_ScriptFile->setText(path);
}

void CProjectWizard::OnButtonSelectVortaLogFilePressed()
{
    // Uses the save dialog, since a log file need not exist yet.
    const QString path = GUI_GetSaveFileName(GUI_GetMainWindow(), this, tr("Vorta Log File"),
                                             App::GetProjectDir(), VFile::GetAllFilesFilter(), false);
    if (!path.isEmpty())
        m_LogFile->setText(path);
}

// Serves both groups and recomputes all four fields, so it does not matter which group was
// clicked. Text in a disabled field is kept, and returns to use when its mode is chosen again.
void CProjectWizard::OnRadioButtonRegInitStateChanged()
{
    m_PcLocation->setEnabled(m_PcGroup->checkedId() == CORE_SCRIPT_REG_SET_TO_LOCATION);
    m_PcReadFrom->setEnabled(m_PcGroup->checkedId() == CORE_SCRIPT_REG_READ_FROM_LOCATION);
    m_SpLocation->setEnabled(m_SpGroup->checkedId() == CORE_SCRIPT_REG_SET_TO_LOCATION);
    m_SpReadFrom->setEnabled(m_SpGroup->checkedId() == CORE_SCRIPT_REG_READ_FROM_LOCATION);
}

// ---- Host interface and probe tables

int CProjectWizard::GetHostInterface() const
{
    I64 value = 0;
    const QByteArray text = m_HostIF->currentText().toLatin1();
    if (Const_GetValue(QString::fromLatin1(text), &value) == 0 && value == HOST_IF_IP)
        return HOST_IF_IP;
    return m_HostIF->currentIndex() > 0 ? HOST_IF_IP : HOST_IF_USB;
}

// Also called from showEvent, so it has to work without a preceding change: it derives everything
// from the current choice.
void CProjectWizard::OnComboBoxHostInterfaceItemChanged()
{
    const bool ip = GetHostInterface() == HOST_IF_IP;
    m_HostOptionLabel->setText(ip ? tr("IP Address") : tr("Serial No (optional)"));
    m_FrameUSB->setVisible(!ip);
    m_FrameIP->setVisible(ip);
    UpdateEmulatorList();
}

void CProjectWizard::UpdateEmulatorList()
{
    // With enumeration switched off the tables keep what they hold, and the serial number or
    // address can still be typed.
    if (!EnumerationAllowed())
        return;
    if (m_HostIF->currentIndex() > 0)
        UpdateEmulatorList_IP();
    else
        UpdateEmulatorList_USB();
}

void CProjectWizard::UpdateEmulatorList_IP()
{
    CDevice::GetInstance();
    HostInterface_FillProbeTable(HOST_IF_IP, m_IPTable);
}

void CProjectWizard::UpdateEmulatorList_USB()
{
    CDevice::GetInstance();
    HostInterface_FillProbeTable(HOST_IF_USB, m_USBTable);
}

// A row without an item, such as row -1 when the current cell disappears, empties the option
// field.
void CProjectWizard::OnTableWidgetIPCellChanged(int row, int)
{
    const QTableWidgetItem *item = m_IPTable->item(row, PROBE_TABLE_ADDRESS_COLUMN);
    m_HostOption->setText(item ? item->text() : QString());
}

void CProjectWizard::OnTableWidgetUSBCellChanged(int row, int)
{
    const QTableWidgetItem *item = m_USBTable->item(row, PROBE_TABLE_SERIAL_COLUMN);
    m_HostOption->setText(item ? item->text() : QString());
}

// The counterpart of the two table slots: typing a serial number or address looks for its row in
// the table of the chosen interface, comparing the column those slots read from.
void CProjectWizard::OnEditBoxHostOptionTextChanged(const QString &text)
{
    const bool ip = m_HostIF->currentIndex() > 0;
    HostInterface_SelectProbeRow(ip ? m_IPTable : m_USBTable,
                                 ip ? PROBE_TABLE_ADDRESS_COLUMN : PROBE_TABLE_SERIAL_COLUMN, text);
}

// ---- Finish

bool CProjectWizard::BuildProjectCommands(QStringList *lines, QString *error) const
{
    lines->clear();
    const QString settings = windowTitle();
    // Commands are given by name and resolved through ActionId at this one place, and each success
    // adds to the same list, so call order is the order of the project's commands.
    auto append = [lines, error, &settings](const char *command, const QStringList &args) {
        return DialogCmd_AppendLine(ActionId(command), args, lines, error, settings);
    };
    const QString corePlugin = CProject::GetInstance()->GetCorePluginPath();
    if (!corePlugin.isEmpty() && !append("Project.SetCorePlugin", {corePlugin}))
        return false;
    // These four are written in any case. The host option may be empty, as the serial number is
    // optional, and is passed on as an empty argument.
    if (!append("Project.SetDevice", {m_DeviceName}) ||
        !append("Project.SetHostIF", {m_HostIF->currentText(), m_HostOption->text()}) ||
        !append("Project.SetTargetIF", {m_TargetIF->currentText()}) ||
        !append("Project.SetTIFSpeed", {m_Speed->currentText()}))
        return false;
    // The path comes from the item data, not from the displayed name. Register set and peripherals
    // use the same command, with the register set first.
    const QString cpuSvd = m_CpuSvd->currentIndex() >= 0 ? m_CpuSvd->currentData().toString() : QString();
    if (!cpuSvd.isEmpty() && !append("Project.AddSvdFile", {Collapsed(cpuSvd)}))
        return false;
    if (!m_Peripherals->text().isEmpty() && !append("Project.AddSvdFile", {Collapsed(m_Peripherals->text())}))
        return false;
    if (!m_ProgramFile->text().isEmpty() && !append("File.Open", {Separated(m_ProgramFile->text())}))
        return false;
    if (!m_ScriptFile->text().isEmpty() &&
        !append("Project.SetVortaScript", {Collapsed(m_ScriptFile->text())}))
        return false;
    if (!m_LogFile->text().isEmpty() && !append("Project.SetVortaLogFile", {Collapsed(m_LogFile->text())}))
        return false;
    return true;
}

// Each register has one location buffer for two modes: the mode tells whether the text is the
// place to read the value from or the value itself.
void CProjectWizard::FillCoreScriptParams(CORE_SCRIPT_FUNC_PARAS *params) const
{
    // Leaves the location strings empty for modes that need none, and gives the fields not set
    // below a defined value.
    memset(params, 0, sizeof(CORE_SCRIPT_FUNC_PARAS));
    // checkedId gives -1 when no button is checked; this becomes "do not set", so no negative mode
    // leaves the wizard.
    params->PcMode = m_PcGroup->checkedId() < 0 ? CORE_SCRIPT_REG_DO_NOT_SET : m_PcGroup->checkedId();
    if (params->PcMode == CORE_SCRIPT_REG_READ_FROM_LOCATION)
        CopyLocation(params->PcLocation, m_PcReadFrom->text());
    else if (params->PcMode == CORE_SCRIPT_REG_SET_TO_LOCATION)
        CopyLocation(params->PcLocation, m_PcLocation->text());
    params->SpMode = m_SpGroup->checkedId() < 0 ? CORE_SCRIPT_REG_DO_NOT_SET : m_SpGroup->checkedId();
    if (params->SpMode == CORE_SCRIPT_REG_READ_FROM_LOCATION)
        CopyLocation(params->SpLocation, m_SpReadFrom->text());
    else if (params->SpMode == CORE_SCRIPT_REG_SET_TO_LOCATION)
        CopyLocation(params->SpLocation, m_SpLocation->text());
}

void CProjectWizard::OnButtonFinishPressed()
{
    // One Finish at a time: a second press while the lookup runs would make a second project.
    if (m_Finished || m_LookupPending || m_DeviceName.isEmpty())
        return;
    // Values that cannot become command arguments are said now, while the user can still change them.
    QStringList lines;
    QString error;
    // A trial run: the lines are discarded and built again in Finish. Returning here leaves the
    // dialog open with its fields intact.
    if (!BuildProjectCommands(&lines, &error)) {
        GUI_ShowMessageBox(windowTitle(), error, 0, QStringLiteral("error"), QDialogButtonBox::Ok, nullptr,
                           Qt::PlainText);
        return;
    }
    // Asked before the lookup starts, so a refusal leaves nothing pending and the user can choose
    // another host.
    if (GetHostInterface() == HOST_IF_IP && !HostInterface_ConfirmRemoteHost(this, m_HostOption->text()))
        return;
    DEVICE_JOB_TICKET ticket;
    const QByteArray name = m_DeviceName.toLatin1();
    if (CDevice::GetInstance()->GetDeviceInfoAsync(name.constData(), &ticket) != 0) {
        // Without a lookup the project is still made; its core support is chosen when it loads.
        LOG_Warning(tr("New Project Wizard: the device %1 could not be looked up").arg(m_DeviceName));
        Finish();
        return;
    }
    // The number identifies this request among other device lookups. From here the wizard waits,
    // with its Finish button blocked by m_LookupPending, until OnDeviceJobProcessed sees the
    // matching job.
    m_PendingLookup = ticket.SerialNo;
    m_LookupPending = true;
}

// With lookup 7 pending, a device info job numbered 6 is dropped and number 7 passes to the base
// class; with none pending, device info jobs are all dropped. Other job types, and a null job, go
// to the base class unchecked.
void CProjectWizard::OnDeviceJobProcessed(DEVICE_JOB *job)
{
    // Only the answer to this wizard's own lookup finishes it.
    if (job && job->JobType == JT_GET_DEVICE_INFO && (!m_LookupPending || job->SerialNo != m_PendingLookup))
        return;
    CDeviceEventListener::OnDeviceJobProcessed(job);
}

void CProjectWizard::OnDeviceGetDeviceInfoDone(const char *, U32 coreId)
{
    // Cleared first, so that if Finish stops at an argument error, the user can correct it and
    // press the button again.
    m_LookupPending = false;
    // The core support of a device chosen in this run is set up now, not when it was chosen.
    if ((m_DeviceChosen || !Core::IsInitialized()) && m_InitCorePlugin)
        m_InitCorePlugin(int(coreId));
    Finish();
}

// A failed lookup does not stop the project: it is made without setting up core support here, as
// when the lookup could not be started.
void CProjectWizard::OnDeviceGetDeviceInfoFailed(const char *)
{
    m_LookupPending = false;
    Finish();
}

// Reached from both lookup results and directly when no lookup could be started. It succeeds at
// most once per wizard, because m_Finished is not reset.
void CProjectWizard::Finish()
{
    if (m_Finished)
        return;
    QStringList lines;
    QString error;
    // Built anew and not taken from the trial run, since fields and the project's core plug-in
    // path may have changed while the lookup ran.
    if (!BuildProjectCommands(&lines, &error)) {
        GUI_ShowMessageBox(windowTitle(), error, 0, QStringLiteral("error"), QDialogButtonBox::Ok, nullptr,
                           Qt::PlainText);
        return;
    }
    CORE_SCRIPT_FUNC_PARAS params;
    FillCoreScriptParams(&params);
    // Set before accept and the signal, so that anything they trigger cannot enter a second time.
    m_Finished = true;
    accept();
    // The parameters live on this stack frame, so the pointer is valid during the emit alone.
    // Receivers need a direct connection and have to copy what they want to keep.
    emit Finished(&params, lines);
}
