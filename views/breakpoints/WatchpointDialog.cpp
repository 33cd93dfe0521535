/*
 * Lets the user enter a data breakpoint, located by expression or by address and mask, with access
 * and value conditions. The constructor builds the form, fills the lists and restores the last
 * inputs, and the destructor stores them. Input changes lead to UpdateForm, which reads the form
 * through GetWatchpoint and enables OK when the result is usable. Exec runs the dialog and returns
 * the record; Run goes on to turn that record into a command name and arguments. The widgets hold
 * the only copy of the input, so the order in which they are filled matters.
 */
#include "views/breakpoints/WatchpointDialog.h"

#include "expr/Expression.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/DialogWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The settings group and the keys shared by RestoreSettings and StoreSettings. The strings are
// looked up exactly as spelled, so altering one makes the inputs already stored under it fall back
// to their default.
const QString kDataDialogGroup = QStringLiteral("DataBreakpointDialog");
const QString kKeyManual = QStringLiteral("Manual Data Location");
const QString kKeyIgnoreValue = QStringLiteral("Ingnore Value Conditon");
const QString kKeySymbol = QStringLiteral("Symbol Name");
const QString kKeyAddress = QStringLiteral("Address");
const QString kKeyAddressMask = QStringLiteral("Address Mask");
const QString kKeyAccessType = QStringLiteral("Access Condition");
const QString kKeyAccessSize = QStringLiteral("Access Size");
const QString kKeyValue = QStringLiteral("Value");
const QString kKeyValueMask = QStringLiteral("Value Mask");

const char *const kMaskPresets[] = {"00000000", "000000FF", "0000FFFF", "00FFFFFF",
                                    "FFFFFFFF", "FFFFFF00", "FFFF0000", "FF000000"};
// The order is the order of the combo box entries. RestoreSettings selects entry 0 when a stored
// label is not found, so the first element is also the fallback.
const U32 kAccessTypes[] = {AT_READ_ONLY, AT_WRITE_ONLY, AT_READ_WRITE};
const U32 kAccessSizes[] = {AW_ANY, AW_BYTE, AW_HALF_WORD, AW_WORD};

// A hexadecimal field (an optional "0x"), all 64 bits.
bool ReadHexField(const QString &text, U64 *value)
{
    bool ok = false;
    const I64 number = Util::ParseInteger(text.trimmed(), 16, &ok);
    // Written only on success, so on failure the caller's variable keeps its earlier value.
    if (ok)
        *value = U64(number);
    return ok;
}

// A script constant of a combo box's text, or false.
bool ReadConstant(const QString &text, I64 *value)
{
    return Const_GetValue(text, value) == 0;
}

// The lists are filled with these labels and searched with them again by SelectText, which needs
// the exact text; both sides must use the same function.
QString AccessTypeLabel(U32 value)
{
    return Const_GetLabel(Const_GetAccessTypeName(value));
}

QString AccessSizeLabel(U32 value)
{
    return Const_GetLabel(Const_GetAccessWidthName(value));
}

// Selects the item of exactly this text; false (the selection unchanged) when there is none.
bool SelectText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
    return index >= 0;
}

QComboBox *MakeMaskBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // A mask typed by the user is used as text but not added to the presets.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char *preset : kMaskPresets)
        box->addItem(QLatin1String(preset));
    return box;
}

// The names and texts of a frame of two rows: a label and a line edit, a label and a mask box.
struct FIELD_PAIR_NAMES
{
    const char *Frame;
    const char *EditLabel;
    const char *EditText;
    const char *Edit;
    const char *MaskLabel;
    const char *MaskText;
    const char *Mask;
};

struct FIELD_PAIR
{
    QFrame *Frame;
    QLabel *EditLabel;
    QLineEdit *Edit;
    QLabel *MaskLabel;
    QComboBox *Mask;
};

// Builds the two-row frame used for both address with mask and value with mask. The returned
// struct only carries pointers for the caller to keep; the widgets belong to their Qt parents.
FIELD_PAIR MakeFieldPair(QWidget *parent, const FIELD_PAIR_NAMES &names)
{
    FIELD_PAIR pair;
    pair.Frame = DialogWidgets_Frame(parent, names.Frame);
    pair.EditLabel = DialogWidgets_Label(pair.Frame, names.EditLabel, names.EditText);
    pair.Edit = DialogWidgets_Edit(pair.Frame, names.Edit);
    pair.MaskLabel = DialogWidgets_Label(pair.Frame, names.MaskLabel, names.MaskText);
    pair.Mask = MakeMaskBox(pair.Frame, names.Mask);
    auto *grid = new QGridLayout(pair.Frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(pair.EditLabel, 0, 0);
    grid->addWidget(pair.Edit, 0, 1);
    grid->addWidget(pair.MaskLabel, 1, 0);
    grid->addWidget(pair.Mask, 1, 1);
    return pair;
}

} // namespace

CWatchpointDialog::CWatchpointDialog(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("WatchpointDialog"));
    setWindowIcon(GUI_GetIcon(QStringLiteral("watchpoint-add.png")));
    resize(308, 433);
    auto *layout = new QVBoxLayout(this);

    m_GroupLocation = new QGroupBox(QStringLiteral("Data Location"), this);
    m_GroupLocation->setObjectName(QStringLiteral("groupBoxDataLocation"));
    m_GroupLocation->setToolTip(QStringLiteral("Data Location"));
    m_ButtonGroup = new QButtonGroup(this);
    m_ButtonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_RadioExpression = new QRadioButton(QStringLiteral("From Expression  "), m_GroupLocation);
    m_RadioExpression->setObjectName(QStringLiteral("radioButtonExpression"));
    m_RadioExpression->setChecked(true);
    m_RadioManual = new QRadioButton(QStringLiteral("Manual"), m_GroupLocation);
    m_RadioManual->setObjectName(QStringLiteral("radioButtonManual"));
    m_ButtonGroup->addButton(m_RadioExpression);
    m_ButtonGroup->addButton(m_RadioManual);
    auto *radioRow = new QHBoxLayout;
    radioRow->addWidget(m_RadioExpression);
    radioRow->addWidget(m_RadioManual);
    radioRow->addStretch(1);

    m_FrameExpression = DialogWidgets_Frame(m_GroupLocation, "frameExpression");
    QLabel *labelExpression = DialogWidgets_Label(m_FrameExpression, "labelExpression", "Expression:");
    m_ComboExpression = new QComboBox(m_FrameExpression);
    m_ComboExpression->setObjectName(QStringLiteral("comboBoxExpression"));
    m_ComboExpression->setEditable(true);
    m_ComboExpression->setInsertPolicy(QComboBox::NoInsert);
    auto *expressionLayout = new QHBoxLayout(m_FrameExpression);
    expressionLayout->setContentsMargins(0, 0, 0, 0);
    expressionLayout->addWidget(labelExpression);
    expressionLayout->addWidget(m_ComboExpression, 1);

    const FIELD_PAIR address =
        MakeFieldPair(m_GroupLocation, {"frameAddress", "labelAddress", "Address:", "editBoxAddress",
                                        "labelAddrMask", "Mask:", "comboBoxAddrMask"});
    m_FrameAddress = address.Frame;
    m_EditAddress = address.Edit;
    m_ComboAddrMask = address.Mask;

    auto *locationLayout = new QVBoxLayout(m_GroupLocation);
    locationLayout->addLayout(radioRow);
    locationLayout->addWidget(m_FrameExpression);
    locationLayout->addWidget(m_FrameAddress);
    layout->addWidget(m_GroupLocation);

    auto *accessGroup = new QGroupBox(QStringLiteral("Access Condition"), this);
    accessGroup->setObjectName(QStringLiteral("groupBoxAccessCondition"));
    accessGroup->setToolTip(QStringLiteral("Access Condition"));
    m_ComboAccessType = new QComboBox(accessGroup);
    m_ComboAccessType->setObjectName(QStringLiteral("comboBoxAccessType"));
    auto *sizeFrame = DialogWidgets_Frame(accessGroup, "frameAccessSize");
    QLabel *labelSize = DialogWidgets_Label(sizeFrame, "labelAccessSize", "Access Size:");
    m_ComboAccessSize = new QComboBox(sizeFrame);
    m_ComboAccessSize->setObjectName(QStringLiteral("comboBoxAccessSize"));
    auto *sizeLayout = new QHBoxLayout(sizeFrame);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->addWidget(labelSize);
    sizeLayout->addWidget(m_ComboAccessSize, 1);
    auto *accessLayout = new QVBoxLayout(accessGroup);
    accessLayout->addWidget(m_ComboAccessType);
    accessLayout->addWidget(sizeFrame);
    layout->addWidget(accessGroup);

    auto *valueGroup = new QGroupBox(QStringLiteral("Value Condition"), this);
    valueGroup->setObjectName(QStringLiteral("groupBoxValueCondition"));
    valueGroup->setToolTip(QStringLiteral("Value Match Condition"));
    valueGroup->setWhatsThis(
        QStringLiteral("The breakpoint is only triggered when it's data matches the given value"));
    m_CheckIgnoreValue = new QCheckBox(QStringLiteral("Ignored"), valueGroup);
    m_CheckIgnoreValue->setObjectName(QStringLiteral("checkBoxIgnoreValue"));
    m_CheckIgnoreValue->setChecked(true);
    const FIELD_PAIR value =
        MakeFieldPair(valueGroup, {"frameValue", "labelValue", "Value (hex):", "editBoxValue",
                                   "labelValueMask", "Mask (hex):", "comboBoxValueMask"});
    m_FrameValue = value.Frame;
    m_EditValue = value.Edit;
    m_ComboValueMask = value.Mask;
    auto *valueGroupLayout = new QVBoxLayout(valueGroup);
    valueGroupLayout->addWidget(m_CheckIgnoreValue);
    valueGroupLayout->addWidget(m_FrameValue);
    layout->addWidget(valueGroup);

    m_Buttons = DialogWidgets_OkCancel(this, layout);

    // 1. and 2.: the look and the constant lists.
    GUI_InitDialogStyle(this);
    // The lists must be filled before any SelectText call, which leaves the selection alone when
    // the text is not there.
    for (U32 type : kAccessTypes)
        m_ComboAccessType->addItem(AccessTypeLabel(type));
    for (U32 size : kAccessSizes)
        m_ComboAccessSize->addItem(AccessSizeLabel(size));
    FillSymbolNames();

    // Defaults, then the remembered inputs.
    m_EditAddress->setText(QStringLiteral("0"));
    m_ComboAddrMask->setCurrentIndex(0);
    m_EditValue->setText(QStringLiteral("0"));
    m_ComboValueMask->setEditText(QStringLiteral("0"));
    m_ComboExpression->setEditText(QStringLiteral("main"));
    SelectText(m_ComboAccessType, AccessTypeLabel(AT_READ_ONLY));
    SelectText(m_ComboAccessSize, AccessSizeLabel(AW_ANY));
    const int labelWidth = std::max(GUI_GetTextWidth(FONT_APP, QStringLiteral("Address:")),
                                    GUI_GetTextWidth(FONT_APP, QStringLiteral("Mask:"))) +
                           LABEL_EXTRA_WIDTH;
    // One common width lines up the input fields of the address and value frames.
    for (QLabel *label : {address.EditLabel, address.MaskLabel, value.EditLabel, value.MaskLabel})
        label->setFixedWidth(labelWidth);
    QPushButton *ok = m_Buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setFocus();

    connect(m_RadioExpression, &QRadioButton::toggled, this,
            &CWatchpointDialog::OnRadioGroupSelectionChanged);
    connect(m_RadioManual, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
    // clicked, unlike toggled, is not emitted by setChecked. Restoring or loading a record thus
    // avoids the event processing in this handler, but has to call UpdateForm itself.
    connect(m_CheckIgnoreValue, &QCheckBox::clicked, this, &CWatchpointDialog::OnCheckboxIgnoreValueClicked);
    // Qt calls slots in the order they were connected: the access size is adjusted to the
    // expression first, and UpdateForm then judges the adjusted form.
    connect(m_ComboExpression, &QComboBox::editTextChanged, this,
            &CWatchpointDialog::OnComboBoxExpressionTextChanged);
    connect(m_ComboExpression, &QComboBox::editTextChanged, this,
            &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_EditAddress, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_EditValue, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_ComboAddrMask, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_ComboValueMask, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_ComboAccessType, &QComboBox::currentTextChanged, this,
            &CWatchpointDialog::OnInputFieldTextChanged);
    connect(m_ComboAccessSize, &QComboBox::currentTextChanged, this,
            &CWatchpointDialog::OnInputFieldTextChanged);

    RestoreSettings();
    // Needed even though the signals are connected: a setter that changes nothing emits nothing,
    // and the check box reports only clicks.
    UpdateForm();

    // Long symbol names make the combo box's size hint wide; a third of it as the minimum keeps
    // them from dictating the dialog's width.
    m_ComboExpression->setMinimumWidth(int(m_ComboExpression->sizeHint().width() * 0.33));
    adjustSize();
    resize(int(width() * 1.3), minimumSizeHint().height());
    SetMode(WP_DIALOG_SET);
}

CWatchpointDialog::~CWatchpointDialog()
{
    // Runs however the dialog was closed, Cancel included, and also after a record was loaded into
    // it. The child widgets still exist here, because the base class deletes them only after this
    // body.
    StoreSettings();
}

void CWatchpointDialog::FillSymbolNames()
{
    // By name without regard to case; of names that differ only in case the last one met stays.
    QMap<QString, QString> names;
    QList<ELF_SYM_HANDLE> symbols = ELF_GetScopeSymbols(false);
    // Globals come after the scope's symbols and so win: with a local "count" and a global
    // "Count", the list offers only "Count".
    symbols += ELF_GetGlobalVariables();
    for (ELF_SYM_HANDLE symbol : symbols) {
        const QString name = ELF_GetSymName(symbol);
        if (!name.isEmpty())
            names.insert(name.toLower(), name);
    }
    // values() follows the lower-case keys, which gives the sorted list.
    m_ComboExpression->addItems(names.values());
}

void CWatchpointDialog::RestoreSettings()
{
    const CRegistry registry({QStringLiteral("AppData"), kDataDialogGroup});
    (registry.GetValue(kKeyManual, false).toBool() ? m_RadioManual : m_RadioExpression)->setChecked(true);
    m_CheckIgnoreValue->setChecked(registry.GetValue(kKeyIgnoreValue, true).toBool());
    const QString symbol = registry.GetValue(kKeySymbol, QString()).toString();
    // Only a listed symbol is restored. A stored expression such as buf[2], or a symbol the
    // program no longer has, gives way to the first entry; with an empty list the text stays as it
    // was.
    if (!SelectText(m_ComboExpression, symbol) && m_ComboExpression->count() > 0)
        m_ComboExpression->setCurrentIndex(0);
    m_EditAddress->setText(registry.GetValue(kKeyAddress, QStringLiteral("0")).toString());
    m_ComboAddrMask->setEditText(registry.GetValue(kKeyAddressMask, QStringLiteral("0")).toString());
    if (!SelectText(m_ComboAccessType, registry.GetValue(kKeyAccessType, QString()).toString()))
        m_ComboAccessType->setCurrentIndex(0);
    // Must come after the expression: setting that runs OnComboBoxExpressionTextChanged, which may
    // select an access size of its own and would override the stored one.
    if (!SelectText(m_ComboAccessSize, registry.GetValue(kKeyAccessSize, QString()).toString()))
        m_ComboAccessSize->setCurrentIndex(0);
    m_EditValue->setText(registry.GetValue(kKeyValue, QStringLiteral("0")).toString());
    // With nothing stored this default replaces the constructor's "0", so a first run shows
    // FFFFFFFF.
    m_ComboValueMask->setEditText(registry.GetValue(kKeyValueMask, QStringLiteral("FFFFFFFF")).toString());
}

void CWatchpointDialog::StoreSettings()
{
    CRegistry registry({QStringLiteral("AppData"), kDataDialogGroup});
    registry.SetValue(kKeyManual, m_RadioManual->isChecked());
    registry.SetValue(kKeyIgnoreValue, m_CheckIgnoreValue->isChecked());
    registry.SetValue(kKeySymbol, m_ComboExpression->currentText());
    registry.SetValue(kKeyAddress, m_EditAddress->text());
    registry.SetValue(kKeyAddressMask, m_ComboAddrMask->currentText());
    // The access type and size are stored as shown labels, not numbers. If a label changes, the
    // stored text no longer matches and entry 0 is selected.
    registry.SetValue(kKeyAccessType, m_ComboAccessType->currentText());
    registry.SetValue(kKeyAccessSize, m_ComboAccessSize->currentText());
    registry.SetValue(kKeyValue, m_EditValue->text());
    registry.SetValue(kKeyValueMask, m_ComboValueMask->currentText());
}

void CWatchpointDialog::SetMode(int mode)
{
    m_Mode = mode;
    if (mode == WP_DIALOG_SET) {
        setWindowTitle(QStringLiteral("Set Data Beakpoint"));
        m_GroupLocation->setEnabled(true);
    } else if (mode == WP_DIALOG_EDIT) {
        setWindowTitle(QStringLiteral("Edit Data Breakpoint"));
        // Editing leaves the location fixed and changes the conditions only. The disabled widgets
        // can still be read, so GetWatchpoint and IsManual work as in set mode.
        m_GroupLocation->setEnabled(false);
    }
}

void CWatchpointDialog::LoadWatchpoint(const CWatchpoint &record)
{
    // The symbol decides the form: a record without one is shown as a manual address.
    const QString symbol = record.GetSymbolName();
    (symbol.isEmpty() ? m_RadioManual : m_RadioExpression)->setChecked(true);
    m_EditAddress->setText(Breakpoint_AddressText(record.Address, false, false));
    if (!SelectText(m_ComboExpression, symbol))
        m_ComboExpression->setEditText(symbol);
    // Set after the expression for the same reason as in RestoreSettings: the record's size must
    // win over the one derived from the symbol.
    SelectText(m_ComboAccessSize, AccessSizeLabel(record.AccessSize));
    SelectText(m_ComboAccessType, AccessTypeLabel(record.AccessType));
    // The record's own mask and value, so that OK keeps them rather than the last inputs.
    m_ComboAddrMask->setEditText(Breakpoint_AddressText(record.AddrMask, false, false));
    // When no value is compared, the value fields keep their previous texts; they are hidden and
    // GetWatchpoint does not read them.
    const bool compared = record.IsValueCompared();
    m_CheckIgnoreValue->setChecked(!compared);
    if (compared) {
        m_EditValue->setText(Util::FormatHex(record.MatchValue, 0, false));
        m_ComboValueMask->setEditText(Util::FormatHex(record.ValueMask, 8, false));
    }
    // setChecked on the check box does not reach its clicked handler, so the value frame and the
    // OK button are brought up to date here.
    UpdateForm();
}

bool CWatchpointDialog::IsManual() const
{
    return m_RadioManual->isChecked();
}

// Turns the form into a record. Input that cannot be read gives a default-constructed record
// instead of an error, and UpdateForm decides by the State and Address of the result whether OK is
// available.
CWatchpoint CWatchpointDialog::GetWatchpoint() const
{
    I64 accessType = 0;
    if (!ReadConstant(m_ComboAccessType->currentText(), &accessType))
        return {};
    // An unknown size falls back to AW_ANY, whereas an unknown access type rejects the whole form.
    I64 accessSize = AW_ANY;
    if (!ReadConstant(m_ComboAccessSize->currentText(), &accessSize))
        accessSize = AW_ANY;
    // With "Ignored" checked the record gets value 0 and a mask of all ones, and the hidden fields
    // are not parsed, so leftover text in them cannot reject the form.
    U64 value = 0;
    U64 valueMask = ~0ull;
    if (!m_CheckIgnoreValue->isChecked()) {
        if (!ReadHexField(m_EditValue->text(), &value) ||
            !ReadHexField(m_ComboValueMask->currentText(), &valueMask))
            return {};
        // Keeps the low 32 bits: 123456789 entered in hexadecimal becomes 23456789.
        value &= 0xFFFFFFFFull;
    }
    if (!IsManual()) {
        const QString expression = m_ComboExpression->currentText().trimmed();
        if (expression.isEmpty())
            return {};
        return CWatchpoint::FromSymbol(expression, BP_STATE_ON, U32(accessType), U32(accessSize), value,
                                       valueMask);
    }
    // The fields are read straight into the record. If either fails, the half-filled record is
    // dropped and a default one returned.
    CWatchpoint record;
    if (!ReadHexField(m_EditAddress->text(), &record.Address) ||
        !ReadHexField(m_ComboAddrMask->currentText(), &record.AddrMask))
        return {};
    record.AccessType = U32(accessType);
    record.AccessSize = U32(accessSize);
    record.MatchValue = value;
    record.ValueMask = valueMask;
    record.State = BP_STATE_ON;
    record.ErrorCode = 0;
    record.InUse = 1;
    return record;
}

// Returns 0 when the expression has an address and -1 otherwise. The outputs may already be
// written when the last test fails, so callers must go by the return value.
int CWatchpointDialog::EvalExpression(U64 *byteSize, U64 *address) const
{
    const QString text = m_ComboExpression->currentText().trimmed();
    if (text.isEmpty())
        return -1;
    const CSymbol symbol = Expr_Evaluate(text);
    if (!symbol.IsValid())
        return -1;
    *byteSize = symbol.GetByteSize();
    *address = symbol.GetAddress();
    // An address of all ones stands for none, as for an expression that has a value but no place
    // in memory.
    return *address != ~0ull ? 0 : -1;
}

// Derives the visible frames and the OK button from the widgets alone, so it can be called at any
// time and repeated calls give the same form. It does not resize the dialog.
void CWatchpointDialog::UpdateForm()
{
    const bool manual = IsManual();
    m_FrameExpression->setVisible(!manual);
    m_FrameAddress->setVisible(manual);
    m_FrameValue->setVisible(!m_CheckIgnoreValue->isChecked());
    const CWatchpoint record = GetWatchpoint();
    m_Buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(record.State != BP_STATE_UNKNOWN && record.Address != ~0ull);
}

void CWatchpointDialog::OnRadioGroupSelectionChanged()
{
    // Switching the location kind toggles both radio buttons, and both are connected, so this runs
    // twice per switch.
    UpdateForm();
}

void CWatchpointDialog::OnInputFieldTextChanged()
{
    UpdateForm();
}

void CWatchpointDialog::OnCheckboxIgnoreValueClicked()
{
    // Painting is held back while the value frame appears or disappears, so the intermediate
    // layouts are not drawn.
    setUpdatesEnabled(false);
    UpdateForm();
    // Lets the pending layout requests run first; otherwise minimumSizeHint could still describe
    // the form before the frame changed. The second call settles the resize before painting
    // resumes.
    QCoreApplication::processEvents();
    resize(width(), minimumSizeHint().height());
    QCoreApplication::processEvents();
    setUpdatesEnabled(true);
}

void CWatchpointDialog::OnComboBoxExpressionTextChanged()
{
    U64 size = 0;
    U64 address = 0;
    // While the text does not evaluate, as in the middle of typing, the chosen access size is left
    // alone.
    if (EvalExpression(&size, &address) != 0)
        return;
    // Sizes 1 and 2 select byte and half word, 3 and 4 select word. Anything else, such as an
    // 8-byte variable or a 12-byte structure, selects AW_ANY.
    U32 width = AW_ANY;
    if (size == 1)
        width = AW_BYTE;
    else if (size == 2)
        width = AW_HALF_WORD;
    else if (size == 3 || size == 4)
        width = AW_WORD;
    SelectText(m_ComboAccessSize, AccessSizeLabel(width));
}

void CWatchpointDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // A loaded record may have shown or hidden rows since the size was set; centre the final
    // size.
    resize(width(), minimumSizeHint().height());
    GUI_CenterOnParent(this);
}

// Picks one of four commands by mode and kind of location. The choice must agree with CommandArgs,
// whose argument count depends on the same `manual` flag.
QString CWatchpointDialog::CommandName(int mode, bool manual)
{
    if (mode == WP_DIALOG_EDIT)
        return manual ? QStringLiteral("Break.EditOnData") : QStringLiteral("Break.EditOnSymbol");
    return manual ? QStringLiteral("Break.SetOnData") : QStringLiteral("Break.SetOnSymbol");
}

QStringList CWatchpointDialog::CommandArgs(const CWatchpoint &record, bool manual)
{
    // The order is fixed by position: six arguments for an address (address, address mask, access
    // type, access size, value, value mask) and five for a symbol, whose name replaces the first
    // two.
    QStringList args;
    if (manual)
        args << Breakpoint_AddressText(record.Address, true, false)
             << Breakpoint_AddressText(record.AddrMask, true, false);
    else
        args << record.GetSymbolName();
    // The constants' names are passed here, not the labels the combo boxes show.
    args << QString::fromLatin1(Const_GetAccessTypeName(record.AccessType))
         << QString::fromLatin1(Const_GetAccessWidthName(record.AccessSize))
         << Util::FormatHex(record.MatchValue) << Util::FormatHex(record.ValueMask);
    return args;
}

bool CWatchpointDialog::Exec(QWidget *parent, const CWatchpoint &record, int mode, CWatchpoint *result,
                             bool *manual)
{
    // Leaving this function destroys the dialog, which stores its inputs on OK and Cancel alike.
    CWatchpointDialog dialog(parent);
    // A record of a location (a symbol or an address the user chose, or the data breakpoint to
    // edit) fills the form; without one the last inputs stand.
    if (record.InUse || record.IsDataBreakpoint())
        dialog.LoadWatchpoint(record);
    // After the constructor, which starts in set mode; this gives the title and the enabled state
    // for the requested mode.
    dialog.SetMode(mode);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Read from the widgets after exec() has returned, while the dialog still exists. Both outputs
    // are optional and stay untouched on Cancel.
    if (result)
        *result = dialog.GetWatchpoint();
    if (manual)
        *manual = dialog.IsManual();
    return true;
}

bool CWatchpointDialog::Run(const CWatchpoint &record, int mode)
{
    CWatchpoint chosen;
    bool manual = false;
    if (!Exec(GUI_GetMainWindow(), record, mode, &chosen, &manual))
        return false;
    // The return value says that OK was pressed and the command was run, not how the command
    // ended.
    BreakpointCommand_Run(CommandName(mode, manual), CommandArgs(chosen, manual));
    return true;
}
