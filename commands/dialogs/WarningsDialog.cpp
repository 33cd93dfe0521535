/*
 * Shows a modal dialog with warnings in an upper list and suggested fix-ups in a lower one, and
 * carries out the checked fix-ups on request. A caller picks the buttons, adds its warnings and
 * then runs the dialog. The text of a warning is looked up in the message catalogue; the id found
 * there is stored in the items, leads to the remedy and later selects the routine to run. Those
 * routines write to the project file or the stored preferences, so their effects outlast the
 * dialog.
 */
#include "commands/dialogs/WarningsDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/FreeRTOSPort.h"
#include "commands/project/Project.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr char kDoNotShowAgain[] = "Do not show these diagnostics again.";
constexpr char kSetOSPluginCommand[] = "Project.SetOSPlugin";
constexpr char kTarnixPlugin[] = "TarnixPlugin";
constexpr int ID_TARNIX_WITHOUT_AWARENESS = 123;
constexpr int ID_FREERTOS_WITHOUT_AWARENESS = 124;
constexpr int LIST_SPACING = 6;
constexpr int FIXUP_ROW_SPACING = 20;

// Decides whether a remedy gets a check box. Each id accepted here needs a case in RunFixup,
// because a checked row is greyed after that call even if the default case did nothing.
bool HasFixupRoutine(int id)
{
    return id == ID_TARNIX_WITHOUT_AWARENESS || id == ID_FREERTOS_WITHOUT_AWARENESS ||
           id == CWarningsDialog::DO_NOT_SHOW_AGAIN_ID;
}

// Adds Project.SetOSPlugin with the plug-in to the project's OnProjectLoad, then runs it. A
// Project.SetOSPlugin line the user wrote (an OS script, another library) stays: the fix-up
// suggests, it does not decide which awareness the user meant.
void AddOSPluginToProject(const QString &plugin)
{
    const int id = ACTION_FindIdByName(QLatin1String(kSetOSPluginCommand));
    // A negative id means the command was not found; the project file is then left alone and
    // nothing runs.
    if (id < 0)
        return;
    // The arguments are held by the action, not passed along: ACTION_FormatCall gets only the id
    // and builds the project line from them.
    ACTION_SetArgs(id, plugin);
    const QString line = ACTION_FormatCall(id);
    CProject *project = CProject::GetInstance();
    project->AddCmdsToFile({line}, project->GetFilePath());
    // Set again right before the trigger, so that the command runs with this plug-in whatever the
    // calls in between did to the action's arguments.
    ACTION_SetArgs(id, plugin);
    ACTION_Trigger(id);
}

void RunFixup(int id)
{
    switch (id) {
    case ID_TARNIX_WITHOUT_AWARENESS:
        AddOSPluginToProject(QLatin1String(kTarnixPlugin));
        break;
    case ID_FREERTOS_WITHOUT_AWARENESS:
        AddOSPluginToProject(WarningsDialog_FreeRTOSPluginName());
        break;
    case CWarningsDialog::DO_NOT_SHOW_AGAIN_ID:
        // The user's own choice in this dialog: kept in the settings file at once, so that a
        // later crash or a second instance does not bring the dialog back.
        SysVar_ForgetStoredPreference(PREF_SHOW_PROJECT_WARNINGS_DIALOG);
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0, true);
        // Both saves come after the assignment, so that the new 0 is what they store.
        SysVar_SavePreferences();
        CRegistry::Save();
        break;
    default:
        break;
    }
}

// NoEditTriggers keeps the user from changing rows, which matters for the warnings, as their items
// carry the editable flag. The parent owns the list.
QListWidget *MakeList(const char *name, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setAutoScroll(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSpacing(LIST_SPACING);
    list->setWordWrap(false);
    return list;
}

} // namespace

// Called when the fix-up is applied, not when its warning is added, so the name fits the program
// open at that moment.
QString WarningsDialog_FreeRTOSPluginName()
{
    // The library must read the frames the program's own port saves, so the program file (its
    // processor attributes and the port's code), not the probe's core, names it.
    return FreeRTOSPort_PluginName(FreeRTOSPort_Classify(FreeRTOSPort_ProgramFacts()));
}

CWarningsDialog::CWarningsDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("WarningsDialog"));
    resize(793, 486);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--exclamation.png")));
    auto *layout = new QVBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter);

    auto *warningsFrame = new QFrame(splitter);
    warningsFrame->setObjectName(QStringLiteral("frameWarnings"));
    auto *warningsLayout = new QVBoxLayout(warningsFrame);
    m_Label = new QLabel(QStringLiteral("Project Load Diagnostics:"), warningsFrame);
    m_Label->setObjectName(QStringLiteral("labelWarnings"));
    m_Label->setMargin(0);
    m_Warnings = MakeList("listBoxWarnings", warningsFrame);
    warningsLayout->addWidget(m_Label);
    warningsLayout->addWidget(m_Warnings);

    m_FixupFrame = new QFrame(splitter);
    m_FixupFrame->setObjectName(QStringLiteral("frameSuggestedActions"));
    auto *fixupLayout = new QVBoxLayout(m_FixupFrame);
    fixupLayout->setContentsMargins(0, 6, 0, 0);
    auto *fixupLabel = new QLabel(QStringLiteral("Suggested fix-ups:"), m_FixupFrame);
    fixupLabel->setObjectName(QStringLiteral("labelSuggestedActions"));
    m_Fixups = MakeList("listBoxActions", m_FixupFrame);
    auto *applyRow = new QFrame(m_FixupFrame);
    applyRow->setObjectName(QStringLiteral("frameButtonFixup"));
    auto *applyLayout = new QHBoxLayout(applyRow);
    applyLayout->setSpacing(FIXUP_ROW_SPACING);
    applyLayout->setContentsMargins(0, 0, 0, 0);
    m_ApplyButton = new QPushButton(QStringLiteral(" Apply selected fix-ups "), applyRow);
    m_ApplyButton->setObjectName(QStringLiteral("buttonApplyFixups"));
    applyLayout->addWidget(m_ApplyButton);
    applyLayout->addStretch();
    fixupLayout->addWidget(fixupLabel);
    fixupLayout->addWidget(m_Fixups);
    fixupLayout->addWidget(applyRow);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto *buttonsFrame = new QFrame(this);
    buttonsFrame->setObjectName(QStringLiteral("frameButtons"));
    auto *buttonsLayout = new QHBoxLayout(buttonsFrame);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_ButtonBox =
        new QDialogButtonBox(QDialogButtonBox::Retry | QDialogButtonBox::Ignore | QDialogButtonBox::Cancel,
                             Qt::Horizontal, buttonsFrame);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    m_ButtonBox->setCenterButtons(false);
    buttonsLayout->addWidget(m_ButtonBox);
    layout->addWidget(buttonsFrame);
    setWindowTitle(QStringLiteral("Project File Warnings"));
    setTabOrder(m_ButtonBox, m_Warnings);
    setTabOrder(m_Warnings, m_Fixups);

    ACTION_LinkWidgetActions(this);
    // CustomizeWindowHint drops the default title bar hints; the title and the system menu are
    // asked for again, the close button is not.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    setModal(true);
    // This row goes in first and starts unchecked, so the preference changes only if the user
    // ticks it. AddWarning relies on its presence to find the insert position.
    auto *doNotShow = new QListWidgetItem(QLatin1String(kDoNotShowAgain));
    doNotShow->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    doNotShow->setCheckState(Qt::Unchecked);
    doNotShow->setData(MESSAGE_ID_ROLE, DO_NOT_SHOW_AGAIN_ID);
    m_Fixups->addItem(doNotShow);
    connect(m_ButtonBox, &QDialogButtonBox::clicked, this, &CWarningsDialog::OnButtonClicked);
    connect(m_ApplyButton, &QPushButton::pressed, this, &CWarningsDialog::OnButtonApplyFixupsPressed);
}

// Qt deletes the old standard buttons and creates new ones, which loses an earlier default button,
// so call this before SetDefaultButton. The captions come back through UpdateButtons in Exec.
void CWarningsDialog::SetStandardButtons(QDialogButtonBox::StandardButtons buttons)
{
    m_ButtonBox->setStandardButtons(buttons);
}

void CWarningsDialog::SetDefaultButton(QDialogButtonBox::StandardButton button)
{
    if (QPushButton *pushButton = m_ButtonBox->button(button))
        pushButton->setDefault(true);
}

void CWarningsDialog::AddWarning(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const int id = Msg_FindByText(bytes.constData());
    auto *warning = new QListWidgetItem(GUI_GetIcon(QStringLiteral("exclamation-button.png")), text);
    warning->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    warning->setData(MESSAGE_ID_ROLE, id);
    m_Warnings->addItem(warning);
    const MSG_ENTRY *entry = id >= 0 ? Msg_GetEntry(id) : nullptr;
    if (!entry || !entry->Remedy || !*entry->Remedy)
        return;
    QString remedy = QString::fromUtf8(entry->Remedy);
    if (!remedy.endsWith(QLatin1Char('.')))
        remedy += QLatin1Char('.');
    auto *fixup = new QListWidgetItem(remedy);
    fixup->setData(MESSAGE_ID_ROLE, id);
    // Only a remedy with a routine gets a check state. An item without one reports Qt::Unchecked,
    // which makes OnButtonApplyFixupsPressed pass over it.
    if (HasFixupRoutine(id)) {
        fixup->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        fixup->setCheckState(Qt::Checked);
    } else {
        // A suggestion the dialog cannot carry out.
        fixup->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // Inserting at count - 1 places the remedy just above the "Do not show" row and keeps the
    // remedies in the order of their warnings: the first goes to index 0, the second to index 1.
    m_Fixups->insertItem(m_Fixups->count() - 1, fixup);
}

void CWarningsDialog::UpdateButtons()
{
    if (!m_ButtonBox)
        return;
    // The captions differ from the names the code works with: a click on "Reload Project" arrives
    // as Retry, one on "Edit Project File" as Open. Buttons the box lacks are skipped.
    const struct
    {
        QDialogButtonBox::StandardButton Button;
        const char *Text;
    } names[] = {{QDialogButtonBox::Ignore, " Continue "},
                 {QDialogButtonBox::Open, " Edit Project File "},
                 {QDialogButtonBox::Retry, " Reload Project "}};
    for (const auto &name : names) {
        if (QPushButton *button = m_ButtonBox->button(name.Button))
            button->setText(QLatin1String(name.Text));
    }
    bool anyEnabled = false;
    for (int row = 0; row < m_Fixups->count(); ++row)
        anyEnabled = anyEnabled || (m_Fixups->item(row)->flags() & Qt::ItemIsEnabled);
    m_ApplyButton->setEnabled(anyEnabled);
}

void CWarningsDialog::ShowFixupFrame()
{
    m_FixupFrame->setVisible(!m_FixupsHidden && m_Fixups->count() > 0);
}

// Gives the top left corner for move(). For a 793 by 486 dialog, a centre of (960, 540) and a
// title bar of 30 pixels it is (960 - 396, 540 - 243 - 30) = (564, 267).
QPoint CWarningsDialog::GetCenterPos() const
{
    QWidget *active = QApplication::activeWindow();
    const QPoint centre =
        active && active != this ? active->mapToGlobal(active->rect().center()) : QCursor::pos();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return centre - QPoint(width() / 2, height() / 2 + titleBar);
}

int CWarningsDialog::Exec(const QString &title, const QString &text)
{
    // Menu texts can serve as titles: "Load &Project..." becomes "Load Project".
    QString cleanTitle = title;
    cleanTitle.remove(QStringLiteral("...")).remove(QLatin1Char('&'));
    setWindowTitle(cleanTitle);
    m_Label->setText(text);
    UpdateButtons();
    ShowFixupFrame();
    if (QPushButton *ignore = m_ButtonBox->button(QDialogButtonBox::Ignore))
        ignore->setFocus();
    move(GetCenterPos());
    const int result = exec();
    // Open and Retry also end in reject(), so Escape gets a result of its own, which takes
    // precedence over the one from exec().
    return ResultOverride == RESULT_ESCAPE ? RESULT_ESCAPE : result;
}

// Cancel accepts just as Ignore does, and only Open and Retry reject, so the result alone does not
// tell the buttons apart. The button is therefore stored before the dialog closes. Buttons outside
// these cases leave it open.
void CWarningsDialog::OnButtonClicked(QAbstractButton *button)
{
    const QDialogButtonBox::StandardButton standard = m_ButtonBox->standardButton(button);
    m_ClickedButton = int(standard);
    switch (standard) {
    case QDialogButtonBox::Cancel:
    case QDialogButtonBox::Close:
    case QDialogButtonBox::Ok:
    case QDialogButtonBox::Ignore:
        accept();
        break;
    case QDialogButtonBox::Open:
    case QDialogButtonBox::Retry:
        reject();
        break;
    default:
        break;
    }
}

void CWarningsDialog::OnButtonApplyFixupsPressed()
{
    for (int row = 0; row < m_Fixups->count(); ++row) {
        QListWidgetItem *item = m_Fixups->item(row);
        // An applied row keeps its check mark; the cleared enabled flag is what stops a second
        // press from running it again.
        if (item->checkState() != Qt::Checked || !(item->flags() & Qt::ItemIsEnabled))
            continue;
        RunFixup(item->data(MESSAGE_ID_ROLE).toInt());
        // Applied once: greyed.
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    UpdateButtons();
    ShowFixupFrame();
    m_Fixups->viewport()->update();
}
