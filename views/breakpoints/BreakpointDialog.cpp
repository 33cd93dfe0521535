/*
 * Builds the property form for one breakpoint, fills it from a record and turns the inputs back
 * into a record. Exec drives the usual order: construct, LoadBreakpoint, run modally, then
 * GetBreakpoint after OK. LoadBreakpoint keeps the record in m_Record, and GetBreakpoint starts
 * from that copy, so it has to be loaded first for the fields without a widget to survive. The
 * check mark of the extras group decides both which rows are visible and whether their texts
 * count. A click on it is applied by a short timer, whereas loading applies it at once.
 */
#include "views/breakpoints/BreakpointDialog.h"

#include "foundation/NumberFormat.h"
#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"
#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"
#include "views/breakpoints/BreakpointBook.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/DialogWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

#include <limits>

namespace {

const QString kPropertiesGroup = QStringLiteral("BreakpointDialog");
const QString kNoTask = QStringLiteral("none");

// The implementations always offered, in this order.
const BP_TYPES kOfferedTypes[] = {BP_TYPE_ANY, BP_TYPE_HARD, BP_TYPE_SOFT};

// Goes from the number to the constant's name and from there to its label. LoadBreakpoint takes an
// empty label to mean that the type cannot be shown.
QString TypeLabel(U32 type)
{
    return Const_GetLabel(Const_GetBPTypeName(type));
}

// The skip count without the decimal block separators it is shown with.
QString WithoutSeparators(QString text)
{
    // With a comma as separator, "1,250" becomes "1250". A null separator means that numbers are
    // shown ungrouped.
    const QChar separator = Util::GetBlockSeparator(Util::UTIL_SEPARATOR_DEC);
    if (!separator.isNull())
        text.remove(separator);
    // A half-space separator may have been shown as a plain blank.
    return text.remove(QChar(Util::HalfSpace)).remove(QLatin1Char(' '));
}

// Digits and the separators they are shown with, up to the largest skip count.
class CSkipCountValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Judges the text without its separators and changes neither the text nor the cursor position.
    // 4294967295 is accepted, 4294967296 is refused, and so is a number too long for 64 bits,
    // because the conversion then clears ok.
    State validate(QString &input, int &) const override
    {
        const QString digits = WithoutSeparators(input);
        // Must not be Invalid: the line edit refuses edits that lead to an invalid text, so the
        // last digit could not be deleted. GetBreakpoint reads an empty field as 0.
        if (digits.isEmpty())
            return Intermediate;
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, 10);
        return ok && value <= std::numeric_limits<U32>::max() ? Acceptable : Invalid;
    }
};

// The label and the edit arrive as children of the group; adding them to the layout makes them
// children of the row, so hiding the row hides both.
QFrame *MakeExtrasRow(QWidget *parent, const char *name, QLabel *label, QLineEdit *edit)
{
    auto *row = new QFrame(parent);
    row->setObjectName(QLatin1String(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    return row;
}

} // namespace

// Creates the widgets from top to bottom, then sets the tab order, fills the lists and connects
// the signals. The size is fitted last, because it depends on all of the content.
CBreakpointDialog::CBreakpointDialog(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("BreakpointDialog"));
    setWindowTitle(QStringLiteral("Breakpoint Properties"));
    setWindowIcon(GUI_GetIcon(QStringLiteral("breakpoint-edit.png")));
    resize(308, 520);
    auto *layout = new QVBoxLayout(this);

    m_GroupLocation = DialogWidgets_Group(this, "groupBox", QStringLiteral("Breakpoint"));
    auto *locationLayout = new QHBoxLayout(m_GroupLocation);
    locationLayout->addWidget(DialogWidgets_Label(m_GroupLocation, "labelLocationStatic", "Location:"));
    m_LabelLocation = DialogWidgets_Label(m_GroupLocation, "labelLocation", "");
    // Lets the user select the location and copy it.
    m_LabelLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    locationLayout->addWidget(m_LabelLocation, 1);
    layout->addWidget(m_GroupLocation);

    auto *stateGroup = DialogWidgets_Group(this, "groupBoxState", QStringLiteral("State"));
    m_CheckEnabled = new QCheckBox(QStringLiteral("Enabled"), stateGroup);
    m_CheckEnabled->setObjectName(QStringLiteral("checkBoxEnabled"));
    (new QVBoxLayout(stateGroup))->addWidget(m_CheckEnabled);
    auto *typeGroup = DialogWidgets_Group(this, "groupBoxType", QStringLiteral("Permitted Impl."));
    m_ComboType = new QComboBox(typeGroup);
    m_ComboType->setObjectName(QStringLiteral("comboBoxType"));
    (new QVBoxLayout(typeGroup))->addWidget(m_ComboType);
    auto *stateRow = new QHBoxLayout;
    stateRow->addWidget(stateGroup, 4);
    stateRow->addWidget(typeGroup, 7);
    layout->addLayout(stateRow);

    auto *skipGroup = DialogWidgets_Group(this, "groupBoxSkipCount", QStringLiteral("Skip #"));
    m_EditSkipCount = DialogWidgets_Edit(skipGroup, "lineEditSkipCount");
    // The edit owns its validator, so both live equally long.
    m_EditSkipCount->setValidator(new CSkipCountValidator(m_EditSkipCount));
    m_CheckReload = new QCheckBox(QStringLiteral("Reload"), skipGroup);
    m_CheckReload->setObjectName(QStringLiteral("checkBoxReloadSkip"));
    auto *skipLayout = new QVBoxLayout(skipGroup);
    skipLayout->addWidget(m_EditSkipCount);
    skipLayout->addWidget(m_CheckReload);
    auto *taskGroup = DialogWidgets_Group(this, "groupBoxTaskFilter", QStringLiteral("Task"));
    m_ComboTask = new QComboBox(taskGroup);
    m_ComboTask->setObjectName(QStringLiteral("comboBoxTaskFilter"));
    m_ComboTask->setEditable(true);
    // Typed names are allowed, but Enter must not turn them into items: the items carry the task
    // name as data, which a typed one would lack.
    m_ComboTask->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(taskGroup))->addWidget(m_ComboTask);
    auto *skipRow = new QHBoxLayout;
    skipRow->addWidget(skipGroup, 4);
    skipRow->addWidget(taskGroup, 7);
    layout->addLayout(skipRow);

    auto *conditionGroup = DialogWidgets_Group(this, "groupBoxExpression", QStringLiteral("Condition"));
    m_ComboCondition = new QComboBox(conditionGroup);
    m_ComboCondition->setObjectName(QStringLiteral("comboBoxExpression"));
    m_ComboCondition->setEditable(true);
    // A typed condition stays in the edit field only; StoreSettings puts it on the list for the
    // next dialog.
    m_ComboCondition->setInsertPolicy(QComboBox::NoInsert);
    m_RadioWhenTrue = new QRadioButton(QStringLiteral("Trigger when true"), conditionGroup);
    m_RadioWhenTrue->setObjectName(QStringLiteral("radioButtonTriggerWhenTrue"));
    // Radio buttons with the same parent exclude each other, so exactly one is checked from here
    // on and GetBreakpoint needs to read only the other button.
    m_RadioWhenTrue->setChecked(true);
    m_RadioOnChange = new QRadioButton(QStringLiteral("Trigger on change"), conditionGroup);
    m_RadioOnChange->setObjectName(QStringLiteral("radioButtonTriggerWhenChanged"));
    auto *conditionLayout = new QVBoxLayout(conditionGroup);
    conditionLayout->addWidget(m_ComboCondition);
    auto *triggerRow = new QHBoxLayout;
    triggerRow->addWidget(m_RadioWhenTrue);
    triggerRow->addWidget(m_RadioOnChange);
    conditionLayout->addLayout(triggerRow);
    layout->addWidget(conditionGroup);

    m_GroupExtras = DialogWidgets_Group(this, "groupBoxExtraActions", QStringLiteral(" Extra Actions"));
    // Qt also disables the children of a checkable group while it is unchecked.
    m_GroupExtras->setCheckable(true);
    m_GroupExtras->setChecked(true);
    QLabel *popupLabel = DialogWidgets_Label(m_GroupExtras, "labelMsgBox", "Popup Message:");
    QLabel *consoleLabel = DialogWidgets_Label(m_GroupExtras, "labelConsoleMsg", "Console Message: ");
    QLabel *scriptLabel = DialogWidgets_Label(m_GroupExtras, "labelScriptCallback", "Script Callback:");
    m_EditPopup = DialogWidgets_Edit(m_GroupExtras, "lineEditMsgBoxText");
    m_EditConsole = DialogWidgets_Edit(m_GroupExtras, "lineEditConsoleText");
    m_EditScript = DialogWidgets_Edit(m_GroupExtras, "lineEditScriptCallback");
    m_RowPopup = MakeExtrasRow(m_GroupExtras, "frameMessageBox_2", popupLabel, m_EditPopup);
    m_RowConsole = MakeExtrasRow(m_GroupExtras, "frameConsoleText", consoleLabel, m_EditConsole);
    m_RowScript = MakeExtrasRow(m_GroupExtras, "frameMessageBox", scriptLabel, m_EditScript);
    auto *extrasLayout = new QVBoxLayout(m_GroupExtras);
    extrasLayout->addWidget(m_RowPopup);
    extrasLayout->addWidget(m_RowConsole);
    extrasLayout->addWidget(m_RowScript);
    layout->addWidget(m_GroupExtras);

    m_Buttons = DialogWidgets_OkCancel(this, layout);

    // Each call puts the second widget directly behind the first, so the chain has to be set from
    // front to back.
    QWidget::setTabOrder(m_Buttons, m_CheckEnabled);
    QWidget::setTabOrder(m_CheckEnabled, m_ComboType);
    QWidget::setTabOrder(m_ComboType, m_EditSkipCount);
    QWidget::setTabOrder(m_EditSkipCount, m_ComboTask);
    QWidget::setTabOrder(m_ComboTask, m_CheckReload);
    QWidget::setTabOrder(m_CheckReload, m_ComboCondition);
    QWidget::setTabOrder(m_ComboCondition, m_RadioWhenTrue);
    QWidget::setTabOrder(m_RadioWhenTrue, m_RadioOnChange);
    QWidget::setTabOrder(m_RadioOnChange, m_GroupExtras);
    QWidget::setTabOrder(m_GroupExtras, m_EditPopup);
    QWidget::setTabOrder(m_EditPopup, m_EditConsole);
    QWidget::setTabOrder(m_EditConsole, m_EditScript);

    GUI_InitDialogStyle(this);
    m_SizeTimer = new QTimer(this);
    // Starting a running timer begins its interval again, so several quick clicks lead to a single
    // relayout.
    m_SizeTimer->setSingleShot(true);
    m_SizeTimer->setInterval(RELAYOUT_DELAY_MS);

    // The three rows have separate layouts that do not align with each other. Giving each label
    // the widest hint, say 110 for hints of 80, 110 and 90, makes the edits start at the same
    // position.
    const int labelWidth = std::max(
        {popupLabel->sizeHint().width(), consoleLabel->sizeHint().width(), scriptLabel->sizeHint().width()});
    for (QLabel *label : {popupLabel, consoleLabel, scriptLabel})
        label->setMinimumWidth(labelWidth);

    FillTaskList();
    FillTypeList();
    // Earlier conditions are offered again; the dialog still starts from its breakpoint's own.
    const QStringList recent = CRegistry({QStringLiteral("AppData"), kPropertiesGroup})
                                   .GetValue(QStringLiteral("RecentExpressionsList"))
                                   .toStringList();
    // Cut to the limit first and filtered afterwards, so an empty entry uses up a place and fewer
    // than 20 may be offered. A shorter list is taken whole.
    for (const QString &text : recent.mid(0, RECENT_EXPRESSIONS_MAX))
        if (!text.isEmpty())
            m_ComboCondition->addItem(text);
    // The first item added to an empty combo box becomes current; without this, an old condition
    // would look like the one of this breakpoint.
    m_ComboCondition->setEditText(QString());

    // Uses clicked because it reports the user's clicks only: setChecked in LoadBreakpoint does
    // not emit it and so starts no timer.
    connect(m_GroupExtras, &QGroupBox::clicked, this, &CBreakpointDialog::OnCheckBoxExtraActionsStateChanged);
    connect(m_CheckEnabled, &QCheckBox::stateChanged, this,
            &CBreakpointDialog::OnCheckBoxEnabledStateChanged);
    connect(m_SizeTimer, &QTimer::timeout, this, &CBreakpointDialog::OnSizeUpdateTimerTimeout);

    // Has to come before the resize, since hidden rows do not count in the size hint.
    ApplyExtraActionsLook();
    resize(DIALOG_WIDTH, minimumSizeHint().height());
}

void CBreakpointDialog::FillTaskList()
{
    m_ComboTask->clear();
    // Must stay at index 0, which LoadBreakpoint selects for a record without a task filter.
    m_ComboTask->addItem(kNoTask, QString());
    // Without a task list the box offers just "none", but a name can still be typed.
    IBreakpointTaskList *tasks = BreakpointTasks_GetList();
    if (!tasks)
        return;
    const int digits = Breakpoint_AddressDigits();
    for (const BREAKPOINT_TASK &task : tasks->GetTasks()) {
        // The id in parentheses is there for the reader: GetBreakpoint strips it from the text,
        // and LoadBreakpoint searches the plain name in the item data.
        const QString text =
            task.Name + QStringLiteral(" (") + Util::FormatHex(task.Id, digits, true) + QLatin1Char(')');
        m_ComboTask->addItem(task.IsCurrent ? GUI_GetIcon(QStringLiteral("arrow-pc.png")) : QIcon(), text,
                             task.Name);
    }
}

void CBreakpointDialog::FillTypeList()
{
    // Also drops the extra entry that an earlier LoadBreakpoint may have appended.
    m_ComboType->clear();
    for (BP_TYPES type : kOfferedTypes)
        m_ComboType->addItem(TypeLabel(type), int(type));
}

// On cancel *edited stays untouched. A null pointer is allowed when just the answer matters.
bool CBreakpointDialog::Exec(QWidget *parent, const CBreakpoint &record, CBreakpoint *edited)
{
    CBreakpointDialog dialog(parent);
    dialog.LoadBreakpoint(record);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (edited)
        *edited = dialog.GetBreakpoint();
    return true;
}

void CBreakpointDialog::LoadBreakpoint(const CBreakpoint &record)
{
    m_GroupLocation->setTitle(record.IsDerived ? QStringLiteral("Derived Breakpoint")
                                               : QStringLiteral("Breakpoint"));
    m_LabelLocation->setText(record.GetDisplayLocation());

    // Case counts, as expressions differing only in case may name different symbols. An empty
    // condition is not found, because empty items are not added, and ends as empty edit text.
    const int conditionItem =
        m_ComboCondition->findText(record.Condition, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (conditionItem >= 0)
        m_ComboCondition->setCurrentIndex(conditionItem);
    else
        m_ComboCondition->setEditText(record.Condition);

    // An implementation the list does not offer (Flash, RAM, mixed) is shown, so that OK keeps it.
    FillTypeList();
    // Searches by the number in the item data, not by the label.
    int typeItem = m_ComboType->findData(int(record.PermittedImpl));
    if (typeItem < 0 && !TypeLabel(record.PermittedImpl).isEmpty()) {
        m_ComboType->addItem(TypeLabel(record.PermittedImpl), int(record.PermittedImpl));
        typeItem = m_ComboType->count() - 1;
    }
    // A type that is neither offered nor has a label falls back to the first entry, BP_TYPE_ANY.
    m_ComboType->setCurrentIndex(typeItem < 0 ? 0 : typeItem);

    // A source breakpoint whose addresses are partly on and partly disabled stays so unless the
    // user decides.
    const bool mixed = record.State == BP_STATE_MIXED;
    // The third state exists just for a mixed record. There the user can click through all three
    // and return to "leave as it is"; otherwise the box toggles between on and off.
    m_CheckEnabled->setTristate(mixed);
    // A hidden breakpoint counts as enabled and shows a check mark; GetBreakpoint turns that back
    // into the hidden state.
    m_CheckEnabled->setCheckState(mixed                               ? Qt::PartiallyChecked
                                  : record.State == BP_STATE_DISABLED ? Qt::Unchecked
                                                                      : Qt::Checked);

    (record.TriggerOnChange ? m_RadioOnChange : m_RadioWhenTrue)->setChecked(true);
    m_EditSkipCount->setText(Util::FormatUInt32(record.SkipCount, true));
    m_CheckReload->setChecked(record.ReloadSkip);

    // An empty name means no filter, the item at index 0. Other names are compared with the item
    // data, which holds the name without the id.
    const int taskItem =
        record.TaskName.isEmpty()
            ? 0
            : m_ComboTask->findData(record.TaskName, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A task that is not listed at the moment is shown as text, so OK keeps the filter.
    if (taskItem >= 0)
        m_ComboTask->setCurrentIndex(taskItem);
    else
        m_ComboTask->setEditText(record.TaskName);

    if (!record.ConsoleMsg.isEmpty())
        m_EditConsole->setText(record.ConsoleMsg);
    if (!record.PopupMsg.isEmpty())
        m_EditPopup->setText(record.PopupMsg);
    if (!record.ScriptCallback.isEmpty())
        m_EditScript->setText(record.ScriptCallback);
    // One text is enough to open the group. It must be open then, since GetBreakpoint returns no
    // texts from a closed one.
    m_GroupExtras->setChecked(!record.ConsoleMsg.isEmpty() || !record.PopupMsg.isEmpty() ||
                              !record.ScriptCallback.isEmpty());
    // Later the base of the result and the reference for detecting a changed condition.
    m_Record = record;
    ApplyExtraActionsLook();
}

CBreakpoint CBreakpointDialog::GetBreakpoint() const
{
    // The loaded record with the shown fields replaced: nothing the dialog does not show is lost.
    CBreakpoint record = m_Record;
    // For an editable box this is the text in the edit field, whether typed or picked from the
    // list.
    record.Condition = m_ComboCondition->currentText();
    record.TriggerOnChange = m_RadioOnChange->isChecked();
    // A changed condition starts without a remembered value.
    if (record.Condition != m_Record.Condition || record.TriggerOnChange != m_Record.TriggerOnChange)
        record.LastCondValue = BP_NO_COND_VALUE;

    // "1,250" gives 1250. An empty field does not convert and counts as 0, so no breakpoints are
    // skipped over by accident.
    bool isCount = false;
    const U32 skip = WithoutSeparators(m_EditSkipCount->text()).toUInt(&isCount, 10);
    record.SkipCount = isCount ? skip : 0;
    record.ReloadSkip = m_CheckReload->isChecked();

    // Built on the first call and reused. "Idle (20000400)" turns into "Idle " and, once
    // simplified, into "Idle", the form in which the record holds the name.
    static const QRegularExpression parenthesised(QStringLiteral("\\([^)]*\\)"));
    QString task = m_ComboTask->currentText();
    task.remove(parenthesised);
    task = task.simplified();
    // "none" in upper or lower case means no filter, and so does a blank field, which is already
    // empty at this point.
    record.TaskName = task.compare(kNoTask, Qt::CaseInsensitive) == 0 ? QString() : task;

    // Closing the group removes the actions from the result although the edits still hold their
    // texts.
    const bool extras = m_GroupExtras->isChecked();
    record.ConsoleMsg = extras ? m_EditConsole->text() : QString();
    record.PopupMsg = extras ? m_EditPopup->text() : QString();
    record.ScriptCallback = extras ? m_EditScript->text() : QString();

    switch (m_CheckEnabled->checkState()) {
    case Qt::Unchecked:
        record.State = BP_STATE_DISABLED;
        break;
    // Can be reached by the user only if LoadBreakpoint made the box tristate, that is for a
    // record loaded as mixed.
    case Qt::PartiallyChecked:
        record.State = BP_STATE_MIXED;
        break;
    default:
        // Enabled: a hidden breakpoint stays hidden.
        record.State = m_Record.State == BP_STATE_ON_HIDDEN ? BP_STATE_ON_HIDDEN : BP_STATE_ON;
        break;
    }

    // The item's own value: a label such as "Mixed" also names a state among the constants.
    bool ok = false;
    // Without a current item the data is invalid, ok becomes false and the result is BP_TYPE_ANY.
    // The range check relies on BP_TYPE_ANY and BP_TYPE_MIXED being the lowest and highest type.
    const int type = m_ComboType->currentData().toInt(&ok);
    record.PermittedImpl = ok && type >= BP_TYPE_ANY && type <= BP_TYPE_MIXED ? U32(type) : U32(BP_TYPE_ANY);
    return record;
}

// Storing is tied to acceptance: QDialog's reject does not come through here, so a cancelled
// dialog leaves the remembered inputs alone.
void CBreakpointDialog::accept()
{
    StoreSettings();
    CDialog::accept();
}

void CBreakpointDialog::StoreSettings()
{
    // The current condition goes first, which makes it the most recent one.
    QStringList expressions{m_ComboCondition->currentText()};
    for (int i = 0; i < m_ComboCondition->count(); ++i)
        expressions.append(m_ComboCondition->itemText(i));
    // Keeps the first occurrence, so a reused condition moves to the front: with "x > 3" entered
    // and "i == 1", "x > 3" listed, the result is "x > 3", "i == 1". A new condition can make the
    // list one longer than the limit; the constructor cuts it when reading.
    expressions.removeDuplicates();
    CRegistry registry({QStringLiteral("AppData"), kPropertiesGroup});
    registry.SetValue(QStringLiteral("RecentExpressionsList"), expressions);
    registry.SetValue(QStringLiteral("DoTriggerOnChange"), m_RadioOnChange->isChecked());
    registry.SetValue(QStringLiteral("SkipCount"), m_EditSkipCount->text());
    registry.SetValue(QStringLiteral("FilterTaskID"), m_ComboTask->currentData().toString());
    registry.SetValue(QStringLiteral("ExtraActionMsgBoxText"), m_EditPopup->text());
    registry.SetValue(QStringLiteral("ExtraActionConsoleText"), m_EditConsole->text());
    registry.SetValue(QStringLiteral("ScriptCallback"), m_EditScript->text());
}

// Grows the dialog if needed but does not shrink it: a height of 300 with a hint of 420 becomes
// 420, while 500 stays. Centring needs the final size and therefore comes last.
void CBreakpointDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // The loaded record may have opened rows since the size was set; centre the final size.
    resize(width(), std::max(height(), minimumSizeHint().height()));
    GUI_CenterOnParent(this);
}

// Leaves the work to OnSizeUpdateTimerTimeout, which reads the check mark when the timer fires and
// so shows the state after the last click.
void CBreakpointDialog::OnCheckBoxExtraActionsStateChanged()
{
    m_SizeTimer->start();
}

void CBreakpointDialog::OnCheckBoxEnabledStateChanged() {}

// The rows are shown or hidden first, because the hint used for the new height depends on them.
// Unlike showEvent this also shrinks the dialog, and it returns to the standard width.
void CBreakpointDialog::OnSizeUpdateTimerTimeout()
{
    ApplyExtraActionsLook();
    adjustSize();
    resize(DIALOG_WIDTH, minimumSizeHint().height());
    update();
}

// Follows the group's current check mark, so it can be called at any time and repeatedly with the
// same outcome.
void CBreakpointDialog::ApplyExtraActionsLook()
{
    const bool open = m_GroupExtras->isChecked();
    m_GroupExtras->setFlat(!open);
    for (QFrame *row : {m_RowPopup, m_RowConsole, m_RowScript})
        row->setVisible(open);
    if (open) {
        // Lifts the limits that setFixedHeight left behind; it sets both minimum and maximum, and
        // a reopened group would otherwise stay one line high.
        m_GroupExtras->setMinimumHeight(0);
        m_GroupExtras->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // The check box serves as the measure of one text line, so the height follows font and
        // style: a hint of 24 gives 25.2, cut to 25.
        m_GroupExtras->setFixedHeight(int(m_CheckEnabled->sizeHint().height() * 1.05));
    }
}
