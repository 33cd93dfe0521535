/*
 * Asks the user for a trace start or stop point and runs the command that sets it. SetTracepoint
 * is the outer entry: it calls Exec, which fills a modal dialog from a preset, waits for the
 * answer and reads the result back from the widgets. The radio buttons and the location edit hold
 * the dialog's state until then, and the text is turned into a tracepoint only after acceptance. A
 * cancelled dialog leaves the caller's outputs untouched and runs no command.
 */
#include "views/breakpoints/TracepointDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/ModalResponder.h"
#include "gui/Pixmaps.h"
#include "views/breakpoints/BreakpointCommands.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CTracepointDialog::CTracepointDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TracepointDialog"));
    setWindowTitle(QStringLiteral("Set Tracepoint"));
    setWindowIcon(GUI_GetIcon(QStringLiteral("tracepoint-16-plus.png")));
    resize(237, 210);
    auto *layout = new QVBoxLayout(this);

    auto *typeGroup = new QGroupBox(QStringLiteral("Type"), this);
    typeGroup->setObjectName(QStringLiteral("groupBox"));
    m_RadioStart = new QRadioButton(QStringLiteral("Trace Start"), typeGroup);
    m_RadioStart->setObjectName(QStringLiteral("radioButtonStart"));
    // Both radio buttons share typeGroup as parent, so Qt keeps them exclusive: checking one
    // unchecks the other. One has to start checked, because GetTracepoint takes an unchecked start
    // button to mean stop.
    m_RadioStart->setChecked(true);
    m_RadioStop = new QRadioButton(QStringLiteral("Trace Stop"), typeGroup);
    m_RadioStop->setObjectName(QStringLiteral("radioButtonStop"));
    auto *typeLayout = new QHBoxLayout(typeGroup);
    typeLayout->addWidget(m_RadioStart);
    typeLayout->addWidget(m_RadioStop);
    layout->addWidget(typeGroup);

    auto *locationGroup = new QGroupBox(QStringLiteral("Location"), this);
    locationGroup->setObjectName(QStringLiteral("groupBox_2"));
    auto *kinds = new QLabel(QStringLiteral("Address\nSource Line\nSymbol Name"), locationGroup);
    kinds->setObjectName(QStringLiteral("label"));
    auto *examples = new QLabel(QStringLiteral("e.g. 0x80000000\ne.g. main.c:20\ne.g. main"), locationGroup);
    examples->setObjectName(QStringLiteral("label_2"));
    m_EditLocation = new QLineEdit(locationGroup);
    m_EditLocation->setObjectName(QStringLiteral("lineEditLocation"));
    auto *hints = new QHBoxLayout;
    hints->addWidget(kinds);
    hints->addWidget(examples, 1);
    auto *locationLayout = new QVBoxLayout(locationGroup);
    locationLayout->addLayout(hints);
    locationLayout->addWidget(m_EditLocation);
    layout->addWidget(locationGroup);

    m_Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_Buttons->setObjectName(QStringLiteral("buttonBox"));
    // OK sets a tracepoint of the chosen kind, whatever is there already.
    m_Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Set"));
    layout->addWidget(m_Buttons);
    // Only clicked is connected, so OnButtonClicked alone turns a press of either button into
    // accept or reject.
    connect(m_Buttons, &QDialogButtonBox::clicked, this, &CTracepointDialog::OnButtonClicked);
}

void CTracepointDialog::OnButtonClicked(QAbstractButton *button)
{
    if (button == m_Buttons->button(QDialogButtonBox::Ok))
        accept();
    else
        reject();
}

void CTracepointDialog::showEvent(QShowEvent *event)
{
    // The base handler runs first because it may position the dialog itself; the centring has to
    // come last to hold.
    QDialog::showEvent(event);
    GUI_CenterOnParent(this);
}

// Any operation other than TP_OP_STOP_TRACE selects the start button.
void CTracepointDialog::SetOperation(int operation)
{
    (operation == TP_OP_STOP_TRACE ? m_RadioStop : m_RadioStart)->setChecked(true);
}

void CTracepointDialog::SetLocationText(const QString &text)
{
    m_EditLocation->setText(text);
}

TP CTracepointDialog::GetTracepoint() const
{
    return TP_FromLocation(m_RadioStart->isChecked() ? TP_OP_START_TRACE : TP_OP_STOP_TRACE,
                           m_EditLocation->text());
}

// An address of ~0ull means the tracepoint has none, so the command gets the typed text without
// its outer blanks: " main " is passed as "main". Otherwise the location is built from the
// tracepoint itself.
QString CTracepointDialog::CommandLocation(const TP &tracepoint, const QString &typed)
{
    return tracepoint.Address == ~0ull ? typed.trimmed() : TP_GetFileLocation(tracepoint);
}

bool CTracepointDialog::Exec(QWidget *parent, const TP &preset, TP *chosen, QString *typed)
{
    CTracepointDialog dialog(parent);
    dialog.SetOperation(preset.Operation);
    // A preset without an address leaves the edit empty instead of showing a location made from
    // ~0ull.
    if (preset.Address != ~0ull)
        dialog.SetLocationText(TP_GetFileLocation(preset));
    if (GUI_ExecModal(&dialog, [&dialog] { return dialog.QDialog::exec(); }) != QDialog::Accepted)
        return false;
    // Either output pointer may be null. Both are filled here, while the local dialog and its
    // widgets still exist.
    if (chosen)
        *chosen = dialog.GetTracepoint();
    if (typed)
        *typed = dialog.GetLocationEdit()->text();
    return true;
}

bool CTracepointDialog::SetTracepoint(const TP &preset, TP *chosen)
{
    TP tracepoint = TP_MakeDefault();
    QString typed;
    if (!Exec(GUI_GetMainWindow(), preset, &tracepoint, &typed))
        return false;
    if (chosen)
        *chosen = tracepoint;
    const QString operation = tracepoint.Operation == TP_OP_STOP_TRACE ? QStringLiteral("TP_OP_STOP_TRACE")
                                                                       : QStringLiteral("TP_OP_START_TRACE");
    // The operation is passed by its enumerator name, as text, followed by the location. The
    // return value reports only that the dialog was accepted, not how the command went.
    BreakpointCommand_Run(QStringLiteral("Trace.SetPoint"), {operation, CommandLocation(tracepoint, typed)});
    return true;
}
