/*
 * Shows the semihosting settings store as a form and writes back only what was changed in it.
 * LoadSettings copies the store into the controls and records the loaded state; StoreSettings
 * compares the controls with that record, so the record has to be current before editing starts.
 * ApplySettings stores, runs the project command with the new text and loads again. The OK and
 * Save buttons go through it, and so do DisableSemihosting and ResetPermissions, which set the
 * controls from code and need no visible dialog. One instance is shared through GetInstance.
 */
#include "io/SemihostSettingsDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "io/SemihostSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>

namespace {

CSemihostSettingsDialog *g_Dialog = nullptr; // GUI thread only

// One line of the form: settings key, object names of the control and its label, and the caption.
// For number rows ComboName holds the object name of the line edit.
struct BOX_ROW
{
    const char *Key;
    const char *ComboName;
    const char *LabelName;
    const char *Label;
};

const BOX_ROW kPermissionRows[CSemihostSettingsDialog::PERMISSION_COUNT] = {
    {"AllowOpenRead", "comboBoxAllowFileRead", "labelAllowFileRead", "Allow File Read: "},
    {"AllowOpenWrite", "comboBoxAllowFileWrite", "labelAllowFileWrite", "Allow File Write: "},
    {"AllowRename", "comboBoxAllowFileRename", "labelAllowFileRename", "Allow File Rename: "},
    {"AllowRemove", "comboBoxAllowFileRemove", "labelAllowFileRemove", "Allow File Remove: "},
};

// The row index is shared with kModeItems and m_Modes. DisableSemihosting relies on the three trap
// modes coming first.
const BOX_ROW kModeRows[CSemihostSettingsDialog::MODE_COUNT] = {
    {"ModeSVC", "comboBoxModeSVC", "labelModeSVC", "Semihosting on SVC: "},
    {"ModeBKPT", "comboBoxModeBKPT", "labelModeBKPT", "Semihosting on BKPT: "},
    {"ModeBP", "comboBoxModeBP", "labelModeBP", "Semihosting on Breakpoint: "},
    {"InputViaTerminal", "comboBoxInputMode", "labelInputMode", "User Input:"},
};

// The item index is the number that gets stored: "No and halt" is item 2, so it becomes
// ModeBKPT=2. Reordering items would change what saved settings mean.
const QStringList kModeItems[CSemihostSettingsDialog::MODE_COUNT] = {
    {"Yes, ask on non-semihosting SVC", "Yes", "No"},
    {"Yes", "No and continue", "No and halt"},
    {"Yes", "No"},
    {"User input via popup dialog", "User input via terminal window"},
};

const BOX_ROW kNumberRows[CSemihostSettingsDialog::NUMBER_COUNT] = {
    {"SVCNumberThumb", "lineEditThumbSVCNumber", "labelSVC", "Thumb SVC Number:"},
    {"SVCNumberARM", "lineEditArmSVCNumber", "labelSVCNumber", "ARM SVC Number:"},
    {"BKPTNumber", "lineEditBKPTNumber", "labelBKPTNumber", "BKPT Number:"},
    {"BPAddress", "lineEditBPAddr", "labelBPAddress", "BP Address:"},
};

// The item a stored value selects: unset the first; a mode n item n (none when out of range).
int ModeIndex(const char *key, int itemCount)
{
    if (SH_FindKey(key) < 0)
        return 0;
    const I64 value = SH_GetSetting(QString::fromLatin1(key));
    // With three items a stored 5 gives -1, which leaves the box without a selection.
    // StoreSettings then keeps the 5 until the user picks an item.
    return value >= 0 && value < itemCount ? static_cast<int>(value) : -1;
}

// A permission as the lookup reads it: unset asks, zero refuses, anything else permits.
int PermissionIndex(const char *key)
{
    if (SH_FindKey(key) < 0)
        return CSemihostSettingsDialog::PERMISSION_ASK;
    return SH_GetSetting(QString::fromLatin1(key)) == 0 ? CSemihostSettingsDialog::PERMISSION_NO
                                                        : CSemihostSettingsDialog::PERMISSION_YES;
}

} // namespace

// `parent` is used only when the dialog is created; later calls return the existing instance
// unchanged.
CSemihostSettingsDialog *CSemihostSettingsDialog::GetInstance(QWidget *parent)
{
    if (!g_Dialog)
        g_Dialog = new CSemihostSettingsDialog(parent);
    return g_Dialog;
}

void CSemihostSettingsDialog::DestroyInstance()
{
    // The destructor clears g_Dialog, and deleting null does nothing, so repeated calls are
    // harmless.
    delete g_Dialog;
}

CSemihostSettingsDialog::CSemihostSettingsDialog(QWidget *parent) : CDialog(parent)
{
    // A dialog constructed directly also becomes the shared instance if there is none yet.
    if (!g_Dialog)
        g_Dialog = this;
    BuildForm();
    GUI_InitDialogStyle(this);
    LoadSettings();
    // OK goes to its own slot and not straight to accept, so a number that cannot be read keeps
    // the dialog open.
    connect(m_Ok, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnOkClicked);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_Save, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnSaveClicked);
    connect(m_Advanced, &QGroupBox::toggled, this, &CSemihostSettingsDialog::OnAdvancedToggled);
}

// Also runs when a Qt parent deletes the dialog. Clearing the pointer lets the next GetInstance
// build a new one.
CSemihostSettingsDialog::~CSemihostSettingsDialog()
{
    if (g_Dialog == this)
        g_Dialog = nullptr;
}

// Creates the controls that LoadSettings and the connections use, so it has to run before them.
// Every widget has a Qt parent, which deletes it.
void CSemihostSettingsDialog::BuildForm()
{
    setObjectName(QStringLiteral("SemihostSettingsDialog"));
    setWindowTitle(tr("Semihosting Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/application-terminal.png")));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    auto addGroup = [&](const char *name, const QString &title, const char *gridName) {
        auto *group = new QGroupBox(title, this);
        group->setObjectName(QString::fromLatin1(name));
        auto *grid = new QGridLayout(group);
        grid->setObjectName(QString::fromLatin1(gridName));
        layout->addWidget(group);
        return grid;
    };
    // Label and box become children of the group that owns the grid; the box is returned so that
    // the caller can keep it.
    auto addCombo = [](QGridLayout *grid, int row, const BOX_ROW &spec, const QStringList &items) {
        auto *label = new QLabel(tr(spec.Label), grid->parentWidget());
        label->setObjectName(QString::fromLatin1(spec.LabelName));
        auto *combo = new QComboBox(grid->parentWidget());
        combo->setObjectName(QString::fromLatin1(spec.ComboName));
        combo->addItems(items);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
        return combo;
    };
    QGridLayout *operations = addGroup("groupBoxSemiOps", tr("Semihosting Operations"), "gridLayout_3");
    // The item positions are compared with the PERMISSION_ constants, so their order here has to
    // match those values.
    for (int i = 0; i < PERMISSION_COUNT; i++)
        m_Permissions[i] = addCombo(operations, i, kPermissionRows[i], {tr("Ask"), tr("Yes"), tr("No")});
    QGridLayout *config = addGroup("groupBoxSemiConfig", tr("Semihosting Configuration"), "gridLayout_4");
    for (int i = 0; i < MODE_COUNT; i++)
        m_Modes[i] = addCombo(config, i, kModeRows[i], kModeItems[i]);

    m_Advanced = new QGroupBox(tr("Advanced Configuration"), this);
    m_Advanced->setObjectName(QStringLiteral("groupBoxAdvanced"));
    m_Advanced->setCheckable(true);
    auto *advancedGrid = new QGridLayout(m_Advanced);
    advancedGrid->setObjectName(QStringLiteral("gridLayout"));
    // The extra widget lets ShowAdvanced hide all number rows at once while the group's title and
    // check box stay visible.
    m_AdvancedFrame = new QWidget(m_Advanced);
    m_AdvancedFrame->setObjectName(QStringLiteral("frameAdvanced"));
    auto *numbers = new QGridLayout(m_AdvancedFrame);
    numbers->setObjectName(QStringLiteral("gridLayout_2"));
    numbers->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < NUMBER_COUNT; i++) {
        auto *label = new QLabel(tr(kNumberRows[i].Label), m_AdvancedFrame);
        label->setObjectName(QString::fromLatin1(kNumberRows[i].LabelName));
        m_Numbers[i] = new QLineEdit(m_AdvancedFrame);
        m_Numbers[i]->setObjectName(QString::fromLatin1(kNumberRows[i].ComboName));
        numbers->addWidget(label, i, 0);
        numbers->addWidget(m_Numbers[i], i, 1);
    }
    advancedGrid->addWidget(m_AdvancedFrame, 0, 0);
    layout->addWidget(m_Advanced);

    m_Error = new QLabel(this);
    m_Error->setObjectName(QStringLiteral("labelError"));
    m_Error->setStyleSheet(QStringLiteral("color: #c00000"));
    m_Error->setWordWrap(true);
    m_Error->hide();
    layout->addWidget(m_Error);
    layout->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // The role only places the button; what a click does is connected in the constructor.
    m_Save = buttons->addButton(tr("  Save to Project  "), QDialogButtonBox::ApplyRole);
    m_Save->setToolTip(tr("Save configuration to project file"));
    m_Ok = buttons->addButton(QDialogButtonBox::Ok);
    m_Ok->setToolTip(tr("Accept configuration and close dialog"));
    m_Ok->setDefault(true);
    m_Cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_Cancel->setToolTip(tr("Reject configuration"));
    layout->addWidget(buttons);
}

// Accepts decimal, 0x hexadecimal and, with a leading 0, octal: "0x10" gives 16 and "010" gives 8.
// On failure `value` is left untouched.
bool CSemihostSettingsDialog::ParseNumber(const QString &text, U64 *value)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    // strtoull accepts a sign and would turn "-1" into the largest 64-bit value, so signs are
    // rejected first.
    if (bytes.isEmpty() || bytes.startsWith('-') || bytes.startsWith('+'))
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise count as a failure.
    errno = 0;
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(bytes.constData(), &end, 0);
    // The end pointer must have reached the terminator; otherwise "12x" would pass as 12.
    if (errno != 0 || !end || *end != '\0')
        return false;
    *value = static_cast<U64>(parsed);
    return true;
}

// Discards unsaved edits and makes the store's present state the one StoreSettings compares with.
void CSemihostSettingsDialog::LoadSettings()
{
    for (int i = 0; i < PERMISSION_COUNT; i++) {
        m_LoadedPermissions[i] = PermissionIndex(kPermissionRows[i].Key);
        m_Permissions[i]->setCurrentIndex(m_LoadedPermissions[i]);
    }
    for (int i = 0; i < MODE_COUNT; i++) {
        m_LoadedModes[i] = ModeIndex(kModeRows[i].Key, m_Modes[i]->count());
        m_Modes[i]->setCurrentIndex(m_LoadedModes[i]);
    }
    bool anyNumber = false;
    for (int i = 0; i < NUMBER_COUNT; i++) {
        m_LoadedNumbers[i] = SH_GetSettingString(QString::fromLatin1(kNumberRows[i].Key));
        m_Numbers[i]->setText(m_LoadedNumbers[i]);
        // Removes the red background that a refused number may have left.
        m_Numbers[i]->setStyleSheet(QString());
        anyNumber = anyNumber || !m_LoadedNumbers[i].isEmpty();
    }
    m_Error->hide();
    // Blocked: the toggled handler settles the layout with the event loop, which loading (also
    // from showEvent) must not run.
    {
        const QSignalBlocker blocker(m_Advanced);
        // The advanced group opens only if at least one number is stored.
        m_Advanced->setChecked(anyNumber);
    }
    ShowAdvanced(anyNumber);
}

// Returns false, with the field marked and focused, at the first number that cannot be read.
// Settings without a control, such as TargetCmdLine, are not touched.
bool CSemihostSettingsDialog::StoreSettings()
{
    // Every field is checked before anything is stored, so a refusal changes nothing.
    U64 numbers[NUMBER_COUNT] = {};
    for (int i = 0; i < NUMBER_COUNT; i++) {
        const QString text = m_Numbers[i]->text().trimmed();
        // Unchanged text passes even if it is not a number, because it is not written again below.
        // Empty text passes because it removes the key.
        if (text.isEmpty() || text == m_LoadedNumbers[i].trimmed() || ParseNumber(text, &numbers[i]))
            continue;
        m_Numbers[i]->setStyleSheet(QStringLiteral("background: #ffd0d0"));
        m_Error->setText(tr("%1 \"%2\" is not a number: use decimal digits or 0x and hexadecimal digits.")
                             .arg(tr(kNumberRows[i].Label).remove(QLatin1Char(':')), text));
        m_Error->show();
        // The field may be in the collapsed group; checking the group shows and enables it, so
        // that it can take the focus.
        m_Advanced->setChecked(true);
        m_Numbers[i]->setFocus();
        return false;
    }
    m_Error->hide();
    for (int i = 0; i < PERMISSION_COUNT; i++) {
        const int index = m_Permissions[i]->currentIndex();
        // Comparing with the loaded index keeps the original text: AllowRemove=5 loads as Yes and
        // stays 5 unless another answer is chosen.
        if (index == m_LoadedPermissions[i])
            continue;
        if (index == PERMISSION_ASK)
            SH_RemoveKey(kPermissionRows[i].Key);
        else
            SH_SetValue(kPermissionRows[i].Key, index == PERMISSION_YES ? 1 : 0);
    }
    for (int i = 0; i < MODE_COUNT; i++) {
        const int index = m_Modes[i]->currentIndex();
        if (index == m_LoadedModes[i] || index < 0)
            continue;
        // An unset key selects the first item, so choosing that item removes the key and does not
        // store 0.
        if (index == 0)
            SH_RemoveKey(kModeRows[i].Key);
        else
            SH_SetValue(kModeRows[i].Key, static_cast<U64>(index));
    }
    for (int i = 0; i < NUMBER_COUNT; i++) {
        const QString text = m_Numbers[i]->text().trimmed();
        if (text == m_LoadedNumbers[i].trimmed())
            continue;
        if (text.isEmpty())
            SH_RemoveKey(kNumberRows[i].Key);
        else
            SH_SetValue(kNumberRows[i].Key, numbers[i]);
    }
    return true;
}

bool CSemihostSettingsDialog::ApplySettings()
{
    if (!StoreSettings())
        return false;
    // The command re-reads the text and restarts semihosting with it.
    const int id = ACTION_FindIdByName(QStringLiteral("Project.ConfigSemihosting"));
    // If the action is not registered, the store still keeps the new values, but no command runs.
    if (id >= 0)
        ACTION_Exec(id, SH_GetSettingsString());
    // Shows the values in their stored form and renews the record, so a second apply without edits
    // changes nothing.
    LoadSettings();
    return true;
}

void CSemihostSettingsDialog::DisableSemihosting()
{
    // From the store as it is now: answers remembered since the last run stay.
    LoadSettings();
    // Picks the last item of the SVC, BKPT and breakpoint rows, which gives ModeSVC=2, ModeBKPT=2
    // and ModeBP=1 when these differ from what was loaded. The fourth row, the input source, is
    // left alone.
    for (int i = 0; i < 3; i++)
        m_Modes[i]->setCurrentIndex(m_Modes[i]->count() - 1);
    if (ApplySettings())
        SH_WriteToProject();
}

// Selecting Ask removes the permission keys in StoreSettings, so each kind of file operation
// prompts again. The result is applied and saved without the dialog being shown.
void CSemihostSettingsDialog::ResetPermissions()
{
    LoadSettings();
    for (QComboBox *box : m_Permissions)
        box->setCurrentIndex(PERMISSION_ASK);
    if (ApplySettings())
        SH_WriteToProject();
}

void CSemihostSettingsDialog::showEvent(QShowEvent *event)
{
    // The instance outlives a close, so edits dropped with Cancel would still be in the controls,
    // and permissions may have been remembered in between.
    LoadSettings();
    GUI_CenterOnParent(this);
    CDialog::showEvent(event);
}

void CSemihostSettingsDialog::ShowAdvanced(bool checked)
{
    m_Advanced->setFlat(!checked);
    m_AdvancedFrame->setVisible(checked);
    // Collapsed, the group is limited to one text line plus 4 pixels, enough for its title;
    // expanded, the limit is lifted.
    m_Advanced->setMaximumHeight(checked ? QWIDGETSIZE_MAX : GUI_GetLineHeight(FONT_APP) + 4);
}

void CSemihostSettingsDialog::OnAdvancedToggled(bool checked)
{
    ShowAdvanced(checked);
    // Lets the layout take in the shown or hidden frame before the resize. User input is held back
    // so that no click is handled halfway through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // Height 0 is raised to the layout's minimum, so the dialog shrinks or grows to fit its
    // content while the width stays.
    resize(width(), 0);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void CSemihostSettingsDialog::OnOkClicked()
{
    if (ApplySettings())
        accept();
}

void CSemihostSettingsDialog::OnSaveClicked()
{
    if (!ApplySettings())
        return;
    // Runs after ApplySettings so that the project receives the new values; a refused number
    // returns earlier and writes nothing.
    SH_WriteToProject();
    accept();
}
