/*
 * Shows the probe's connection settings as three summary lines and edits them through sub-dialogs
 * on a private copy of the settings text. The result of each sub-dialog becomes a fragment that
 * Splice puts into m_SettingsText, after which UpdateSummaries parses the text again and refills
 * the lines. accept() parses the working text and m_ReferenceText and runs the commands of the
 * groups that differ; saving to the project first builds lines for all groups and then takes the
 * same way. showEvent makes the current text the new reference, so changes are counted from the
 * last showing.
 */
#include "dialogs/VortaSettingsDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "dialogs/CommandLines.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/SettingsElement.h"
#include "dialogs/TargetInterfaceDialog.h"
#include "foundation/Log.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "platform/probe/include/vorta_api.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The core families (top byte of a core id) the debugger supports.
constexpr U32 SUPPORTED_FAMILIES[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 19};
constexpr int SUMMARY_EXTRA_HEIGHT = 8;

// Builds a caption, a framed read-only line and its button, returning the line and handing the
// button out through `button`. All of them get a Qt parent, which deletes them. The object names
// matter: the click handlers find the captions of the device and host rows by name to quote them
// in a message.
QLineEdit *AddSummaryRow(QWidget *parent, QVBoxLayout *layout, const QString &label, const char *labelName,
                         const char *editName, const char *buttonName, QToolButton **button)
{
    auto *title = new QLabel(label, parent);
    title->setObjectName(QString::fromLatin1(labelName));
    layout->addWidget(title);
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    // Caps the frame at one text line plus the extra height, so the layout cannot stretch it when
    // the dialog grows.
    frame->setMaximumHeight(GUI_GetLineHeight(0) + SUMMARY_EXTRA_HEIGHT);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QLineEdit(frame);
    edit->setObjectName(QString::fromLatin1(editName));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    GUI_SetBackgroundRole(edit, QPalette::Window);
    *button = new QToolButton(frame);
    (*button)->setObjectName(QString::fromLatin1(buttonName));
    (*button)->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    (*button)->setText(QStringLiteral("..."));
    (*button)->setToolTip(QObject::tr("Choose via Dialog"));
    row->addWidget(edit, 1);
    row->addWidget(*button);
    layout->addWidget(frame);
    return edit;
}

} // namespace

int GetSelectableDevices(DEVICE_LIST_ENTRY *entries, int capacity)
{
    if (!entries || capacity <= 0)
        return 0;
    // Copies taken under the device's lock; the library's database is read-only once loaded,
    // so its device records may be read beside the device thread.
    const CDevice *device = CDevice::GetExisting();
    std::vector<U32> supported;
    int count = 0;
    if (device) {
        // An empty list means that the device named no cores; the core test further down is then
        // skipped and the family test alone decides.
        supported = device->GetTargetInfo().SupportedCores;
        count = device->GetProbeInfo().DeviceCount;
    }
    // With index -1 and no record the library call gives the number of devices. A negative result
    // makes the loop below run zero times.
    if (count <= 0)
        count = RADAZIRU_DEVICE_GetInfo(-1, nullptr);
    int filled = 0;
    // Ends at the last device or when `entries` is full. `filled` moves on for accepted devices
    // alone, so the result has no gaps.
    for (int index = 0; index < count && filled < capacity; ++index) {
        RADAZIRU_DEVICE_INFO info;
        memset(&info, 0, sizeof info);
        // The size has to be in place before the call, and the record is cleared anew for each
        // device so that no field of the previous one remains.
        info.SizeOfStruct = VORTA_DEVICE_INFO_SIZE;
        if (RADAZIRU_DEVICE_GetInfo(index, &info) != 0)
            continue;
        // A core id of 0x0E0000FF gives family 14, which is in the list. The supported cores are
        // compared by the whole id instead, so a listed family alone is not enough once the device
        // names its cores.
        const U32 family = (info.Core >> 24) & 0xFF;
        if (std::find(std::begin(SUPPORTED_FAMILIES), std::end(SUPPORTED_FAMILIES), family) ==
            std::end(SUPPORTED_FAMILIES))
            continue;
        if (!supported.empty() && std::find(supported.begin(), supported.end(), info.Core) == supported.end())
            continue;
        memset(&entries[filled], 0, sizeof(DEVICE_LIST_ENTRY));
        FillDeviceListEntry(&entries[filled], &info);
        ++filled;
    }
    return filled;
}

CVortaSettingsDialog::CVortaSettingsDialog(QWidget *parent, CORE_PLUGIN_INIT initCorePlugin)
    : CDialog(parent), m_InitCorePlugin(std::move(initCorePlugin))
{
    // Without a device both texts stay empty. They start out equal, so that no group counts as
    // changed before an edit.
    if (const CDevice *device = CDevice::GetExisting())
        m_SettingsText = QString::fromStdString(device->GetSettingsXml());
    m_ReferenceText = m_SettingsText;
    InitControls();
    UpdateSummaries();
}

void CVortaSettingsDialog::InitControls()
{
    setObjectName(QStringLiteral("VortaSettingsDialog"));
    setWindowTitle(tr("Vorta Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(325, 359);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 9);

    m_ProbeInfo = new QGroupBox(tr("Vorta"), this);
    m_ProbeInfo->setObjectName(QStringLiteral("frameVortaInfo"));
    auto *grid = new QGridLayout(m_ProbeInfo);
    // Each pair names the caption and then the value label of one row. The rows have to keep the
    // order of `texts`, because the value labels are assigned by position below.
    const char *names[3][2] = {{"labelModelText", "labelModel"},
                               {"labelSerialNoText", "labelSerialNo"},
                               {"labelDLLVersionText", "labelDLLVersion"}};
    const QString texts[3] = {tr("Model:"), tr("Serial-No:"), tr("API Version:   ")};
    QLabel *values[3];
    for (int row = 0; row < 3; ++row) {
        auto *title = new QLabel(texts[row], m_ProbeInfo);
        title->setObjectName(QString::fromLatin1(names[row][0]));
        values[row] = new QLabel(m_ProbeInfo);
        values[row]->setObjectName(QString::fromLatin1(names[row][1]));
        grid->addWidget(title, row, 0);
        grid->addWidget(values[row], row, 1);
    }
    m_Model = values[0];
    m_SerialNo = values[1];
    m_Version = values[2];
    layout->addWidget(m_ProbeInfo);

    m_DeviceSummary = AddSummaryRow(this, layout, tr("Target Device"), "labelTargetDevice",
                                    "editBoxTargetDevice", "buttonSelectDevice", &m_SelectDevice);
    m_TargetIFSummary = AddSummaryRow(this, layout, tr("Target Interface"), "labelTargetInterface",
                                      "editBoxTargetInterface", "buttonSelectTargetIF", &m_SelectTargetIF);
    m_HostSummary = AddSummaryRow(this, layout, tr("Host Interface"), "labelHostInterface",
                                  "editBoxHostInterface", "buttonSelectHostIF", &m_SelectHostIF);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton *save = buttons->addButton(QDialogButtonBox::Save);
    save->setText(tr("  Save to Project  "));
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    GUI_InitDialogStyle(this);

    connect(m_SelectDevice, &QToolButton::clicked, this, &CVortaSettingsDialog::OnButtonSelectDeviceClicked);
    connect(m_SelectHostIF, &QToolButton::clicked, this,
            &CVortaSettingsDialog::OnButtonSelectHostInterfaceClicked);
    connect(m_SelectTargetIF, &QToolButton::clicked, this,
            &CVortaSettingsDialog::OnButtonSelectTargetInterfaceClicked);
    // The buttons are connected one by one instead of through the box's accepted signal: Save has
    // the accept role in Qt as well, so that signal would run accept() a second time for it.
    connect(ok, &QPushButton::clicked, this, &CVortaSettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CVortaSettingsDialog::reject);
    connect(save, &QPushButton::clicked, this, &CVortaSettingsDialog::OnButtonSaveToProjectClicked);
}

bool CVortaSettingsDialog::IsConnected() const
{
    const CDevice *device = CDevice::GetExisting();
    // No device counts as not connected, which leaves all three groups open for editing.
    return device && device->IsConnected();
}

void CVortaSettingsDialog::SetSettingsText(const QString &text)
{
    // The reference text stays as it is. A text set while the dialog is shown therefore counts as
    // an edit, and one set before showing becomes the reference in showEvent.
    m_SettingsText = text;
    UpdateSummaries();
}

void CVortaSettingsDialog::UpdateSummaries()
{
    // The lines are derived from the text each time and hold no state of their own, so every
    // change of m_SettingsText has to be followed by this call.
    const PROBE_SETTINGS settings = ProbeSettings_Read(m_SettingsText);
    m_HostSummary->setText(ProbeSettings_HostSummary(settings));
    m_TargetIFSummary->setText(ProbeSettings_TargetInterfaceSummary(settings));
    m_DeviceSummary->setText(ProbeSettings_DeviceSummary(settings));
}

void CVortaSettingsDialog::Splice(const QString &fragment)
{
    // The element is replaced in the parsed text; a text that cannot take it is said so.
    if (!ProbeSettings_ReplaceElement(&m_SettingsText, fragment))
        LOG_Error(QStringLiteral("Vorta Settings: the probe settings could not take the change"));
}

void CVortaSettingsDialog::OnButtonSelectDeviceClicked()
{
    // The device and the host interface cannot be changed during a connection; the message quotes
    // the caption of the row concerned.
    if (IsConnected()) {
        MsgBox_SettingLockedWhileDebugging(findChild<QLabel *>(QStringLiteral("labelTargetDevice"))->text());
        return;
    }
    int capacity = 0;
    if (const CDevice *device = CDevice::GetExisting())
        capacity = device->GetProbeInfo().DeviceCount;
    if (capacity <= 0)
        capacity = std::max(RADAZIRU_DEVICE_GetInfo(-1, nullptr), 0);
    // At least one element is allocated so that there is memory to clear and pass on. `capacity`
    // itself stays 0 in that case, and GetSelectableDevices then returns 0.
    std::vector<DEVICE_LIST_ENTRY> entries(size_t(std::max(capacity, 1)));
    memset(entries.data(), 0, entries.size() * sizeof(DEVICE_LIST_ENTRY));
    const int count = GetSelectableDevices(entries.data(), capacity);
    const PROBE_SETTINGS settings = ProbeSettings_Read(m_SettingsText);
    // Describes the current choice to the selection dialog. The device name is filled in last, so
    // a percent sign in it cannot be taken for one of the placeholders.
    QString selection = QStringLiteral("<TargetDevice>\n<CoreIndex>%1</CoreIndex>\n<Endian>%2</Endian>\n"
                                       "<DeviceName>\"%3\"</DeviceName>\n</TargetDevice>")
                            .arg(settings.CoreIndex)
                            .arg(settings.Endian)
                            .arg(settings.DeviceName);
    const DEVICE_SELECTION result = CDeviceSelectionDialog::SelectDevice(GUI_GetMainWindow(), entries.data(),
                                                                         count, selection, 0, QString());
    // A cancelled selection leaves both the text and the chosen core as they were.
    if (result.Accepted) {
        // Only a device chosen in this run decides which core support OK initialises.
        m_ChosenCoreId = result.CoreId;
        Splice(ProbeSettings_DeviceElement(result.DeviceName, result.CoreIndex, result.BigEndian));
    }
    m_SelectDevice->setFocus();
    UpdateSummaries();
}

void CVortaSettingsDialog::OnButtonSelectHostInterfaceClicked()
{
    if (IsConnected()) {
        MsgBox_SettingLockedWhileDebugging(findChild<QLabel *>(QStringLiteral("labelHostInterface"))->text());
        return;
    }
    // The sub-dialog starts from the working copy, so it shows earlier edits of this run that have
    // not been applied yet.
    CHostInterfaceDialog dialog(this);
    dialog.Configure(m_SettingsText);
    dialog.exec();
    if (dialog.Accepted == 1)
        Splice(dialog.GetConfigStr());
    m_SelectHostIF->setFocus();
    UpdateSummaries();
}

void CVortaSettingsDialog::OnButtonSelectTargetInterfaceClicked()
{
    CTargetInterfaceDialog dialog(this);
    // This group can be opened during a connection. The sub-dialog is told of it instead, before
    // UpdateControls, which sets up its controls.
    dialog.TargetConnected = IsConnected();
    dialog.UpdateControls();
    dialog.Configure(m_SettingsText);
    dialog.exec();
    if (dialog.Accepted == 1)
        Splice(dialog.GetConfigStr());
    m_SelectTargetIF->setFocus();
    UpdateSummaries();
}

namespace {

void RunCommands(const QList<PROBE_COMMAND> &commands)
{
    // A disabled action is skipped; a failing one reports through its own handler.
    for (const PROBE_COMMAND &command : commands)
        ACTION_ExecWithArgList(command.ActionId, command.Args);
}

} // namespace

void CVortaSettingsDialog::accept()
{
    const PROBE_SETTINGS now = ProbeSettings_Read(m_SettingsText);
    const PROBE_SETTINGS before = ProbeSettings_Read(m_ReferenceText);
    // One bit per group: with the device and host bits set, the target interface commands are left
    // out.
    const int changed = ProbeSettings_ChangedGroups(now, before);
    // Core support is initialised before the device commands run. m_ChosenCoreId is -1 unless a
    // device was picked in this dialog, so a change that came in through SetSettingsText alone
    // initialises nothing.
    if (changed & PROBE_GROUP_DEVICE) {
        if (now.DeviceName.isEmpty())
            LOG_Debug("VortaSettingsDialog::GetTargetDeviceSettings: invalid device name");
        else if (m_ChosenCoreId != -1 && m_InitCorePlugin)
            m_InitCorePlugin(m_ChosenCoreId);
        RunCommands(ProbeSettings_DeviceCommands(now));
    }
    if (changed & PROBE_GROUP_TARGET_IF)
        RunCommands(ProbeSettings_TargetInterfaceCommands(now));
    if (changed & PROBE_GROUP_HOST_IF)
        RunCommands(ProbeSettings_HostCommands(now));
    CDialog::accept();
}

void CVortaSettingsDialog::reject()
{
    // The summary lines still show the dropped edits after this; showEvent refills them before the
    // dialog is seen again.
    m_SettingsText = m_ReferenceText;
    CDialog::reject();
}

bool CVortaSettingsDialog::BuildProjectLines(QStringList *lines, QString *error) const
{
    const PROBE_SETTINGS settings = ProbeSettings_Read(m_SettingsText);
    // Takes all three groups without looking at what changed, so that the project holds complete
    // settings.
    QList<PROBE_COMMAND> commands = ProbeSettings_DeviceCommands(settings);
    commands += ProbeSettings_HostCommands(settings);
    commands += ProbeSettings_TargetInterfaceCommands(settings);
    lines->clear();
    for (const PROBE_COMMAND &command : commands) {
        // A value that cannot be written ends the build with `error` set. `lines` may then hold
        // the lines built so far, so they are of use only after a result of true.
        if (!DialogCmd_AppendLine(command.ActionId, command.Args, lines, error, tr("Vorta settings")))
            return false;
    }
    return true;
}

void CVortaSettingsDialog::OnButtonSaveToProjectClicked()
{
    QStringList lines;
    QString error;
    // There may be no project; the lines are then dropped. accept() below runs in each case and
    // applies the changed groups to the session.
    CProject *project = CProject::GetInstance();
    if (!BuildProjectLines(&lines, &error))
        LOG_Error(error);
    else if (project)
        project->SaveProbeSettings(lines);
    accept();
}

void CVortaSettingsDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // A snapshot for this showing, used for the probe box. The click handlers ask IsConnected()
    // again, as the connection can change while the dialog is open.
    m_Connected = IsConnected();
    UpdateSummaries();
    findChild<QFrame *>(QStringLiteral("line"))->hide();
    m_ProbeInfo->setVisible(m_Connected);
    if (const CDevice *device = CDevice::GetExisting()) {
        const DEVICE_PROBE_INFO info = device->GetProbeInfo();
        // The field need not end in a zero byte, so the length is bounded by its size. The text is
        // cut at the word "compiled": "Probe V9 compiled Mar 1" becomes "Probe V9", and a text
        // without that word is shown whole.
        QString firmware =
            QString::fromLatin1(info.Firmware, qsizetype(strnlen(info.Firmware, sizeof info.Firmware)));
        const qsizetype compiled = firmware.indexOf(QStringLiteral("compiled"));
        if (compiled >= 0)
            firmware = firmware.left(compiled).trimmed();
        m_Model->setText(firmware);
        m_SerialNo->setText(QString::number(info.SerialNo));
        m_Version->setText(QString::fromStdString(device->GetVortaLibVersionText()));
    }
    // Hiding or showing the probe box changes the height, so the size has to be settled before the
    // position is worked out from the dialog.
    adjustSize();
    move(GetDialogPopupPos(this));
    if (QDialogButtonBox *buttons = FindDialogButtonBox(this)) {
        if (QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel))
            cancel->setFocus();
    }
    // From here on edits are measured against this text, including one that was set while the
    // dialog was hidden.
    m_ReferenceText = m_SettingsText;
}
