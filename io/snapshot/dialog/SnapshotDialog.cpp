#include "io/snapshot/dialog/SnapshotDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/dialogs/WarningsDialog.h"
#include "commands/project/Project.h"
#include "foundation/AppEnv.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/Registry.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "io/snapshot/SnapshotFile.h"
#include "views/data/RegisterSelectionDialog.h"
#include "views/memory/MemMapConfigDialog.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

CSnapshotDialog *g_Dialog = nullptr; // GUI thread only

// The user file of a project opened before the dialog was first used: applied when it is created.
// GUI thread only.
struct PENDING_PROJECT
{
    bool Waiting = false;
    QStringList Lines;
};
PENDING_PROJECT g_PendingProject;

const char *const REGION_LINE_KEY = "SnapshotMemoryRegion";
const char *const REGISTER_LINE_KEY = "SnapshotRegister";
const char *const FLAGS_KEY = "Flags";
const char *const SNAPSHOT_EXTENSION = ".vorsnap";
const char *const NOT_A_SNAPSHOT_TEXT = "not a valid snapshot file";

// The boxes in save-flag order, with their texts and tips.
struct SECTION_BOX_ROW
{
    const char *Name;
    const char *Text;
    const char *ToolTip;
};
const SECTION_BOX_ROW SECTION_BOX_ROWS[CSnapshotDialog::SECTION_BOX_COUNT] = {
    {"checkBoxRAM", "Memory Regions", "Target RAM areas"},
    {"checkBoxRegs", "Registers", "Base and floating-point CPU registers"},
    {"checkBoxTrace", "Trace", nullptr},
    {"checkBoxPowerTrace", "Power Graphs", nullptr},
    {"checkBoxHSS", "Data Graphs", nullptr},
    {"checkBoxTerminal", "Terminal Log", nullptr},
    {"checkBoxConsole", "Console Log", nullptr},
};

CRegistry DialogRegistry(const QString &objectName)
{
    return CRegistry({QStringLiteral("AppData"), objectName});
}

// The key of a user-file line: the text before its first "=", trimmed (the whole line without
// one).
QString LineKey(const QString &line)
{
    return line.section(QLatin1Char('='), 0, 0).trimmed();
}

// A quoted value with '"' and '\' escaped by '\'.
QString QuoteEscaped(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The value after a line's first "=": a quoted value up to its closing quote with escapes
// undone, else the trimmed text with one pair of surrounding quotes removed (the older form).
// False when the line has no "=".
bool RegisterLineValue(const QString &line, QString *value)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    const QString text = line.mid(equals + 1).trimmed();
    value->clear();
    if (!text.startsWith(QLatin1Char('"'))) {
        *value = text;
        return true;
    }
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            return true;
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            value->append(text.at(++i));
        else
            value->append(c);
    }
    // No closing quote: taken as written.
    *value = Util::Unquote(text);
    return true;
}

QString FilePathOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

CSnapshotDialog *CSnapshotDialog::GetInstance()
{
    if (!g_Dialog) {
        g_Dialog = new CSnapshotDialog(GUI_GetMainWindow());
        if (g_PendingProject.Waiting) {
            g_Dialog->ResetSelection();
            g_Dialog->ApplyUserLines(g_PendingProject.Lines);
            g_PendingProject = PENDING_PROJECT();
        }
    }
    return g_Dialog;
}

void CSnapshotDialog::DestroyInstance()
{
    delete g_Dialog;
    g_Dialog = nullptr;
}

CSnapshotDialog::CSnapshotDialog(QWidget *parent) : CDialog(parent)
{
    BuildForm();
    GUI_InitDialogStyle(this);
    m_FileEdit->setText(GetDefaultFilePath());
    bool ok = false;
    const uint flags = DialogRegistry(objectName()).GetValue(QLatin1String(FLAGS_KEY), 0).toUInt(&ok);
    SetSaveFlags(ok ? U32(flags) & DISABLE_SAVE_ALL_SECTIONS : 0);
    SetMode(SNAPSHOT_DIALOG_SAVE);
}

CSnapshotDialog::~CSnapshotDialog()
{
    DialogRegistry(objectName()).SetValue(QLatin1String(FLAGS_KEY), uint(GetSaveFlags()));
    if (g_Dialog == this)
        g_Dialog = nullptr;
}

void CSnapshotDialog::BuildForm()
{
    setObjectName(QStringLiteral("SnapshotDialog"));
    setWindowTitle(QStringLiteral("Save Debug Snapshot"));
    auto *layout = new QVBoxLayout(this);

    m_SaveFrame = new QFrame(this);
    m_SaveFrame->setObjectName(QStringLiteral("frameSaveSnapshot"));
    auto *saveLayout = new QVBoxLayout(m_SaveFrame);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    auto *groups = new QHBoxLayout();
    auto *sessionGroup = new QGroupBox(QStringLiteral("Session Data"), m_SaveFrame);
    sessionGroup->setObjectName(QStringLiteral("groupBoxSessionData"));
    auto *sessionLayout = new QVBoxLayout(sessionGroup);
    auto *targetGroup = new QGroupBox(QStringLiteral("Target State"), m_SaveFrame);
    targetGroup->setObjectName(QStringLiteral("groupBoxTargetState"));
    auto *targetLayout = new QGridLayout(targetGroup);
    for (int box = 0; box < SECTION_BOX_COUNT; ++box) {
        const SECTION_BOX_ROW &row = SECTION_BOX_ROWS[box];
        const bool target = box == BOX_RAM || box == BOX_REGS;
        auto *check = new QCheckBox(QString::fromLatin1(row.Text), target ? targetGroup : sessionGroup);
        check->setObjectName(QLatin1String(row.Name));
        check->setChecked(true);
        if (row.ToolTip)
            check->setToolTip(QString::fromLatin1(row.ToolTip));
        if (box == BOX_RAM)
            check->setStatusTip(QString::fromLatin1(row.ToolTip));
        m_SectionBoxes[box] = check;
        if (target)
            targetLayout->addWidget(check, box, 0);
        else
            sessionLayout->addWidget(check);
        connect(check, &QCheckBox::stateChanged, this, &CSnapshotDialog::UpdateCheckboxSelectAll);
    }
    sessionLayout->addStretch(1);
    m_SelectRegionsButton = new QPushButton(QStringLiteral("Select..."), targetGroup);
    m_SelectRegionsButton->setObjectName(QStringLiteral("buttonSelectMem"));
    targetLayout->addWidget(m_SelectRegionsButton, BOX_RAM, 1);
    m_SelectRegistersButton = new QPushButton(QStringLiteral("Select..."), targetGroup);
    m_SelectRegistersButton->setObjectName(QStringLiteral("buttonSelectRegs"));
    targetLayout->addWidget(m_SelectRegistersButton, BOX_REGS, 1);
    targetLayout->setRowStretch(BOX_REGS + 1, 1);
    groups->addWidget(sessionGroup);
    groups->addWidget(targetGroup);
    saveLayout->addLayout(groups);
    m_SelectAll = new QCheckBox(QStringLiteral("Select All"), m_SaveFrame);
    m_SelectAll->setObjectName(QStringLiteral("checkBoxSelectAll"));
    m_SelectAll->setTristate(true);
    m_SelectAll->setCheckState(Qt::Checked);
    m_SelectAllState = Qt::Checked;
    saveLayout->addWidget(m_SelectAll);
    layout->addWidget(m_SaveFrame);

    m_FileGroup = new QGroupBox(QStringLiteral("Output File"), this);
    m_FileGroup->setObjectName(QStringLiteral("groupBoxFile"));
    auto *fileLayout = new QHBoxLayout(m_FileGroup);
    m_FileEdit = new QLineEdit(m_FileGroup);
    m_FileEdit->setObjectName(QStringLiteral("editBoxFile"));
    fileLayout->addWidget(m_FileEdit);
    m_SelectFileButton = new QToolButton(m_FileGroup);
    m_SelectFileButton->setObjectName(QStringLiteral("buttonSelectFile"));
    m_SelectFileButton->setText(QStringLiteral("..."));
    m_SelectFileButton->setIcon(GUI_GetIcon(QStringLiteral("folder-horizontal-open.png")));
    fileLayout->addWidget(m_SelectFileButton);
    layout->addWidget(m_FileGroup);

    m_InfoGroup = new QGroupBox(QStringLiteral("Snapshot Info"), this);
    m_InfoGroup->setObjectName(QStringLiteral("groupBoxSnapshotInfo"));
    auto *infoLayout = new QVBoxLayout(m_InfoGroup);
    auto *infoFrame = new QFrame(m_InfoGroup);
    infoFrame->setObjectName(QStringLiteral("frameSnapshot"));
    infoFrame->setFrameShape(QFrame::StyledPanel);
    // A palette, not a style sheet: the panel keeps its frame.
    QPalette palette = infoFrame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    infoFrame->setPalette(palette);
    infoFrame->setAutoFillBackground(true);
    infoFrame->setMinimumHeight(fontMetrics().lineSpacing() * PREVIEW_MIN_LINES +
                                2 * infoFrame->frameWidth());
    auto *labels = new QHBoxLayout(infoFrame);
    m_PropertyLabel = new QLabel(infoFrame);
    m_PropertyLabel->setObjectName(QStringLiteral("labelProperty"));
    m_ValueLabel = new QLabel(infoFrame);
    m_ValueLabel->setObjectName(QStringLiteral("labelValue"));
    for (QLabel *label : {m_PropertyLabel, m_ValueLabel}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    labels->addWidget(m_PropertyLabel);
    labels->addWidget(m_ValueLabel, 1);
    infoLayout->addWidget(infoFrame);
    layout->addWidget(m_InfoGroup);
    layout->addStretch(1);

    m_ButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_ButtonBox);

    m_RegionDialog = new CMemMapConfigDialog(this);
    m_RegionDialog->setWindowTitle(QStringLiteral("Select Snapshot Memory Regions"));
    m_RegisterDialog = new CRegisterSelectionDialog(this);
    m_RegisterDialog->setWindowTitle(QStringLiteral("Select Snapshot Registers"));

    connect(m_SelectFileButton, &QToolButton::clicked, this, &CSnapshotDialog::OnButtonSelectFileClicked);
    connect(m_FileEdit, &QLineEdit::textChanged, this, &CSnapshotDialog::OnFilePathInputChanged);
    connect(GetOkButton(), &QPushButton::clicked, this, &CSnapshotDialog::OnButtonOkClicked);
    connect(m_ButtonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CSnapshotDialog::OnButtonCancelClicked);
    connect(m_SelectAll, &QCheckBox::stateChanged, this, &CSnapshotDialog::OnCheckboxSelectAllToggled);
    connect(m_SelectRegionsButton, &QPushButton::clicked, this,
            &CSnapshotDialog::OnButtonSelectRegionsClicked);
    connect(m_SelectRegistersButton, &QPushButton::clicked, this,
            &CSnapshotDialog::OnButtonSelectRegsClicked);
}

QPushButton *CSnapshotDialog::GetOkButton() const
{
    return m_ButtonBox->button(QDialogButtonBox::Ok);
}

void CSnapshotDialog::SetMode(SNAPSHOT_DIALOG_MODE mode)
{
    m_Mode = mode;
    const bool save = mode == SNAPSHOT_DIALOG_SAVE;
    m_SaveFrame->setVisible(save);
    m_InfoGroup->setVisible(!save);
    m_FileGroup->setTitle(save ? QStringLiteral("Output File") : QStringLiteral("File"));
    setWindowTitle(save ? QStringLiteral("Save Debug Snapshot") : QStringLiteral("Load Debug Snapshot"));
}

void CSnapshotDialog::ApplyAppFont()
{
    const QFont font = GUI_GetFont(FONT_APP);
    for (QWidget *widget : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_RegionDialog),
                            static_cast<QWidget *>(m_RegisterDialog)})
        GUI_SetFontRecursive(widget, font);
}

bool CSnapshotDialog::Run(SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags)
{
    // The engine's state and the file are in use until the running operation ends.
    if (Snapshot_IsBusy()) {
        LOG_Warning("another snapshot operation is in progress");
        return false;
    }
    SetMode(mode);
    OnFilePathInputChanged();
    ApplyAppFont();
    const bool accepted = exec() == QDialog::Accepted && !GetFilePath().isEmpty();
    if (!accepted)
        return false;
    if (path)
        *path = GetFilePath();
    if (flags)
        *flags = GetSaveFlags();
    return true;
}

QString CSnapshotDialog::GetFilePath() const
{
    return m_FileEdit->text();
}

void CSnapshotDialog::SetFilePath(const QString &path)
{
    m_FileEdit->setText(path);
}

QString CSnapshotDialog::GetDefaultFilePath()
{
    const CProject *project = CProject::GetInstance();
    const QString projectPath = project ? project->GetFilePath() : QString();
    const QString name = QFileInfo(projectPath).completeBaseName() + QLatin1Char('_') +
                         Util::FormatDateYYMMDD(QDate::currentDate()) + QLatin1String(SNAPSHOT_EXTENSION);
    const QString path = App::GetDefaultDir() + QLatin1Char('/') + name;
    return VFile::IsValidPath(path) ? path : name;
}

U32 CSnapshotDialog::GetSaveFlags() const
{
    U32 flags = 0;
    for (int box = 0; box < SECTION_BOX_COUNT; ++box) {
        if (!m_SectionBoxes[box]->isChecked())
            flags |= U32(1) << box;
    }
    return flags;
}

void CSnapshotDialog::SetSaveFlags(U32 flags)
{
    for (int box = 0; box < SECTION_BOX_COUNT; ++box) {
        const QSignalBlocker blocker(m_SectionBoxes[box]);
        m_SectionBoxes[box]->setChecked(!(flags & (U32(1) << box)));
    }
    UpdateCheckboxSelectAll();
}

QList<SNAPSHOT_MEMORY_REGION> CSnapshotDialog::GetRegions() const
{
    QList<SNAPSHOT_MEMORY_REGION> regions;
    for (const MEM_REGION_RANGE &range : m_RegionDialog->GetRegions()) {
        if (range.second != 0)
            regions.append(SNAPSHOT_MEMORY_REGION{range.first, range.second});
    }
    return regions;
}

QList<U32> CSnapshotDialog::GetSelectedRegisters() const
{
    QList<U32> indexes;
    for (const int index : CRegisterSelectionDialog::GetSelectedCpuRegisters()) {
        if (index >= 0)
            indexes.append(U32(index));
    }
    return indexes;
}

QList<SNAPSHOT_MEM_MAPPED_REGISTER> CSnapshotDialog::GetSelectedMemMappedRegisters() const
{
    QList<SNAPSHOT_MEM_MAPPED_REGISTER> registers;
    for (const CAddrRange &range : CRegisterSelectionDialog::GetSelectedMemRanges())
        registers.append(SNAPSHOT_MEM_MAPPED_REGISTER{range.start, range.size});
    return registers;
}

SNAPSHOT_SELECTION CSnapshotDialog::GetSelection() const
{
    SNAPSHOT_SELECTION selection;
    selection.Regions = GetRegions();
    selection.CpuRegisters = GetSelectedRegisters();
    selection.MemMappedRegisters = GetSelectedMemMappedRegisters();
    return selection;
}

void CSnapshotDialog::ResetSelection()
{
    m_RegionDialog->RemoveAllRegions();
    m_RegionDialog->LoadDefaultRegions();
    CRegisterSelectionDialog::ResetSelection();
    m_RegionLines.clear();
    m_RegisterLines.clear();
}

void CSnapshotDialog::OnFilePathInputChanged()
{
    const QString path = GetFilePath();
    if (m_Mode == SNAPSHOT_DIALOG_LOAD) {
        // Only regular files are opened: a pipe or a device named while typing would block or
        // stream without end.
        const QFileInfo info(path);
        std::vector<char> buffer(SNAPSHOT_INFO_TEXT_BYTES, '\0');
        m_PreviewValid = !path.isEmpty() && info.isFile() &&
                         Snapshot_ReadInfo(path.toUtf8().constData(), buffer.data()) == SNAPSHOT_OK;
        if (m_PreviewValid) {
            QStringList names;
            QStringList values;
            const QString text = QString::fromUtf8(buffer.data());
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                names.append(line.section(QLatin1Char('\t'), 0, 0).trimmed());
                values.append(line.section(QLatin1Char('\t'), 1).trimmed());
            }
            m_PropertyLabel->setText(names.join(QLatin1Char('\n')));
            m_ValueLabel->setText(values.join(QLatin1Char('\n')));
        } else {
            m_ValueLabel->clear();
            m_PropertyLabel->setText(QLatin1String(NOT_A_SNAPSHOT_TEXT));
        }
    }
    GetOkButton()->setEnabled(VFile::IsValidPath(path) && (m_Mode == SNAPSHOT_DIALOG_SAVE || m_PreviewValid));
}

void CSnapshotDialog::OnCheckboxSelectAllToggled()
{
    if (m_SettingSelectAll)
        return;
    const bool checkAll = m_SelectAllState == Qt::Unchecked;
    for (QCheckBox *box : m_SectionBoxes) {
        const QSignalBlocker blocker(box);
        box->setChecked(checkAll && box->isEnabled());
    }
    m_SelectAllState = m_SelectAll->checkState();
    // The box shows what the section boxes now hold (a click from unchecked lands on partly).
    UpdateCheckboxSelectAll();
}

void CSnapshotDialog::UpdateCheckboxSelectAll()
{
    int checked = 0;
    for (const QCheckBox *box : m_SectionBoxes)
        checked += box->isChecked() ? 1 : 0;
    const Qt::CheckState state = checked == SECTION_BOX_COUNT ? Qt::Checked
                                 : checked == 0               ? Qt::Unchecked
                                                              : Qt::PartiallyChecked;
    m_SettingSelectAll = true;
    m_SelectAll->setCheckState(state);
    m_SettingSelectAll = false;
    m_SelectAllState = state;
}

void CSnapshotDialog::OnButtonSelectFileClicked()
{
    const bool save = m_Mode == SNAPSHOT_DIALOG_SAVE;
    const QString filter = QStringLiteral("Telvo Debug Snapshot (*%1);;%2")
                               .arg(QLatin1String(SNAPSHOT_EXTENSION), VFile::GetAllFilesFilter());
    const QString caption =
        save ? QStringLiteral("Save Debug Snapshot") : QStringLiteral("Load Debug Snapshot");
    QWidget *parent = GUI_GetMainWindow();
    // The overwrite question comes once, at OK.
    const QString chosen = save ? GUI_GetSaveFileName(parent, this, caption, GetFilePath(), filter, true)
                                : GUI_GetOpenFileName(parent, this, caption, GetFilePath(), filter);
    if (!chosen.isEmpty())
        m_FileEdit->setText(chosen);
}

void CSnapshotDialog::OnButtonSelectRegionsClicked()
{
    m_RegionDialog->exec();
    if (m_RegionDialog->GetClosingButton() != CMemMapConfigDialog::CLOSED_BY_SAVE)
        return;
    m_RegionLines.clear();
    const QList<MEM_REGION_RANGE> ranges = m_RegionDialog->GetRegions();
    const QStringList names = m_RegionDialog->GetRegionNames();
    for (int i = 0; i < ranges.size() && i < names.size(); ++i)
        m_RegionLines.append(
            SnapshotHost_FormatRegionLine(names.at(i), ranges.at(i).first, ranges.at(i).second));
}

void CSnapshotDialog::OnButtonSelectRegsClicked()
{
    m_RegisterDialog->exec();
    if (m_RegisterDialog->GetResultButton() != CRegisterSelectionDialog::RESULT_SAVE_TO_PROJECT)
        return;
    m_RegisterLines.clear();
    for (const QString &path : CRegisterSelectionDialog::GetSelectedRegisterPaths())
        m_RegisterLines.append(FormatRegisterLine(path));
}

void CSnapshotDialog::OnButtonOkClicked()
{
    const QString path = GetFilePath();
    if (m_Mode == SNAPSHOT_DIALOG_LOAD) {
        // The file may have changed since it was previewed.
        OnFilePathInputChanged();
        if (!m_PreviewValid)
            return;
    } else if (VFile::FileExists(path) && MsgBox_ConfirmOverwrite(FilePathOf(path)) != MSGBOX_YES) {
        return;
    }
    m_Diagnostics.clear();
    SnapshotHost_TakeLoadDiagnostics();
    accept();
}

void CSnapshotDialog::OnButtonCancelClicked()
{
    reject();
}

void CSnapshotDialog::showEvent(QShowEvent *event)
{
    const QFontMetrics metrics(GUI_GetFont(FONT_APP));
    resize(WIDTH_IN_CHARS * metrics.horizontalAdvance(QLatin1Char('0')),
           HEIGHT_IN_LINES * metrics.lineSpacing());
    GUI_CenterOnParent(this);
    CDialog::showEvent(event);
}

void CSnapshotDialog::ShowLoadDiagnostics(const QStringList &diagnostics, const QString &path)
{
    m_Diagnostics += diagnostics;
    if (m_Diagnostics.isEmpty())
        return;
    // Shown once: a later load without warnings must not bring these back.
    const QStringList shown = m_Diagnostics;
    m_Diagnostics.clear();
    QWidget *parent = GUI_GetMainWindow();
    CWarningsDialog dialog(parent ? parent : this);
    dialog.SetFixupsHidden(true);
    dialog.SetStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Close);
    for (const QString &text : shown)
        dialog.AddWarning(text);
    QString text = QStringLiteral("Warnings occurred during loading of debug snapshot: \n<filepath>");
    // The file the operation used, which a command may have named without this dialog.
    text.replace(QStringLiteral("<filepath>"), path.isEmpty() ? GetFilePath() : path);
    dialog.Exec(QStringLiteral("Snapshot Load Diagnostics"), text);
    if (dialog.GetClickedButton() == QDialogButtonBox::Open)
        ACTION_Exec(ACTION_FindIdByName(QStringLiteral("File.OpenProjectInEditor")));
}

QString CSnapshotDialog::FormatRegisterLine(const QString &path)
{
    return QLatin1String(REGISTER_LINE_KEY) + QLatin1Char('=') + QuoteEscaped(path);
}

void CSnapshotDialog::ConfigureUser(CUserFile &userFile)
{
    ApplyUserLines(userFile.GetLines());
}

void CSnapshotDialog::ApplyUserLines(const QStringList &lines)
{
    ReadRegionLines(lines);
    ReadRegisterLines(lines);
}

void CSnapshotDialog::ReadRegionLines(const QStringList &lines)
{
    m_RegionLines.clear();
    bool emptied = false;
    for (int index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        if (LineKey(line) != QLatin1String(REGION_LINE_KEY))
            continue;
        if (!emptied) {
            m_RegionDialog->RemoveAllRegions();
            emptied = true;
        }
        m_RegionLines.append(line);
        QString name;
        QString badValue;
        U64 start = 0;
        U64 size = 0;
        if (!SnapshotHost_ParseRegionLine(line, &name, &start, &size, &badValue)) {
            LOG_Warning(QStringLiteral("Invalid argument %1 at user file line %2").arg(badValue).arg(index));
            continue;
        }
        m_RegionDialog->AddRegion(name, start, size);
    }
}

void CSnapshotDialog::ReadRegisterLines(const QStringList &lines)
{
    m_RegisterLines.clear();
    QStringList paths;
    for (int index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        if (LineKey(line) != QLatin1String(REGISTER_LINE_KEY))
            continue;
        QString path;
        if (!RegisterLineValue(line, &path)) {
            LOG_Warning(QStringLiteral("Invalid format at user file line %1").arg(index));
            continue;
        }
        if (path.isEmpty() || paths.contains(path))
            continue;
        paths.append(path);
        m_RegisterLines.append(line);
    }
    if (!paths.isEmpty())
        CRegisterSelectionDialog::SetSelection(paths);
}

QString CSnapshotDialog::GetUserConfigStr()
{
    return (m_RegionLines + m_RegisterLines).join(QLatin1Char('\n'));
}

bool CSnapshotDialog::IsUserLine(const QString &line)
{
    const QString key = LineKey(line);
    return key == QLatin1String(REGION_LINE_KEY) || key == QLatin1String(REGISTER_LINE_KEY);
}

void SnapshotDialog_ApplyProjectUserLines(const QStringList &lines)
{
    if (g_Dialog) {
        g_Dialog->ResetSelection();
        g_Dialog->ApplyUserLines(lines);
        return;
    }
    g_PendingProject.Waiting = true;
    g_PendingProject.Lines = lines;
}

QStringList SnapshotDialog_GetProjectUserLines()
{
    if (g_Dialog)
        return g_Dialog->GetUserConfigStr().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList lines;
    for (const QString &line : std::as_const(g_PendingProject.Lines)) {
        if (CSnapshotDialog::IsUserLine(line))
            lines.append(line);
    }
    return lines;
}

void SnapshotDialog_RegisterHooks()
{
    SNAPSHOT_DIALOG_HOOKS hooks;
    hooks.Run = [](SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags) {
        return CSnapshotDialog::GetInstance()->Run(mode, path, flags);
    };
    hooks.GetSelection = []() { return CSnapshotDialog::GetInstance()->GetSelection(); };
    hooks.ShowLoadDiagnostics = [](const QStringList &diagnostics, const QString &path) {
        CSnapshotDialog::GetInstance()->ShowLoadDiagnostics(diagnostics, path);
    };
    SnapshotHost_SetDialogHooks(hooks);
}
