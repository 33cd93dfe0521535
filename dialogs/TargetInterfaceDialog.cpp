/*
 * Shows the TargetInterface element of the probe settings as controls and builds a new element
 * from them. The constructor creates the widgets, connects them and sets their first state;
 * Configure then loads the stored values and GetConfigStr reads the widgets back, so the widgets
 * themselves hold the choice. The speed box keeps its values in Hz, while the element counts in
 * kHz. Edits to the scan chain pass through UpdateControls, which decides whether OK is available,
 * and OK clears an unused scan-chain position before it sets Accepted.
 */
#include "dialogs/TargetInterfaceDialog.h"

#include "dialogs/SettingsElement.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The interface values as the probe library numbers them.
enum TARGET_IF : U32
{
    TIF_JTAG = 0,
    TIF_SWD = 1,
    TIF_FINE = 3,
    TIF_CJTAG = 7,
};
// The speed when the settings have no TargetInterface element. This one is in kHz and the next in
// Hz: Configure turns 4000 into 4000000 before it searches the list.
constexpr U32 DEFAULT_SPEED_KHZ = 4000;
constexpr U32 FALLBACK_SPEED_HZ = 1000000;
constexpr int SCAN_CHAIN_POSITIONS = 32;
constexpr U32 ARM_IR_LENGTH = 4;
constexpr int SKIPPED_SPEED_CHOICES = 2; // automatic and adaptive have radio buttons of their own
constexpr int LABEL_EXTRA_WIDTH = 10;

// A decimal number that fits 32 bits; false for anything else.
bool ReadDecimal(const QString &text, U32 *value)
{
    bool ok = false;
    const qulonglong number = text.trimmed().toULongLong(&ok, 10);
    // Parsing in 64 bits first lets this test see values beyond 32 bits: 4294967295 passes,
    // 4294967296 fails. On failure *value is left untouched.
    if (!ok || number > 0xFFFFFFFFull)
        return false;
    *value = U32(number);
    return true;
}

QString InterfaceText(U32 value)
{
    const char *name = Const_GetTargetInterfaceName(value);
    // A value without a name is shown in hexadecimal, so that an added interface still has a
    // visible entry.
    return name && *name ? QString::fromLatin1(name) : QString::fromLatin1(SettingsElement_Hex(value));
}

} // namespace

CTargetInterfaceDialog::CTargetInterfaceDialog(QWidget *parent) : CDialog(parent)
{
    // ConnectSignals needs the widgets and the button box to exist. Connecting after the set-up
    // also means that the initial values set there trigger none of the slots.
    InitControls();
    ConnectSignals();
    UpdateControls();
}

void CTargetInterfaceDialog::InitControls()
{
    setObjectName(QStringLiteral("TargetInterfaceDialog"));
    setWindowTitle(tr("Target Interface Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(368, 245);
    auto *grid = new QGridLayout(this);

    m_TargetIFGroup = new QGroupBox(tr("Target Interface"), this);
    m_TargetIFGroup->setObjectName(QStringLiteral("groupBoxTargetIF"));
    auto *ifLayout = new QVBoxLayout(m_TargetIFGroup);
    m_TargetIF = new QComboBox(m_TargetIFGroup);
    m_TargetIF->setObjectName(QStringLiteral("comboBoxTargetIF"));
    // The value travels as item data, which Configure searches and GetSelectedTargetIF returns, so
    // nothing depends on the position or text of an entry.
    for (U32 value : {U32(TIF_JTAG), U32(TIF_CJTAG), U32(TIF_SWD)})
        m_TargetIF->addItem(InterfaceText(value), value);
    ifLayout->addWidget(m_TargetIF);
    grid->addWidget(m_TargetIFGroup, 0, 0);

    auto *speedGroup = new QGroupBox(tr("Speed"), this);
    speedGroup->setObjectName(QStringLiteral("groupBoxSpeed"));
    auto *speedLayout = new QVBoxLayout(speedGroup);
    // Each radio button gets a frame of its own as parent, and Qt's automatic exclusivity works
    // only among buttons with the same parent. The group is what keeps a single mode checked
    // across the frames.
    m_SpeedButtons = new QButtonGroup(this);
    m_SpeedButtons->setExclusive(true);
    const char *frameNames[] = {"frameSpeedAuto", "frameSpeedAdaptive", "frameSpeedManual"};
    const char *buttonNames[] = {"radioButtonSpeedAuto", "radioButtonSpeedAdaptive",
                                 "radioButtonSpeedManual"};
    const QString buttonTexts[] = {tr("auto"), tr("adaptive"), QString()};
    // Created before the rows because each row takes its minimum height from this box's size hint.
    // The layout of the manual row later moves it into that row's frame.
    m_Speed = new QComboBox(speedGroup);
    m_Speed->setObjectName(QStringLiteral("comboBoxSpeed"));
    m_Speed->setEditable(false);
    m_Speed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The mode is the index into the three arrays and also the button's id in the group, so the
    // enum must keep running from 0 in the order of the arrays.
    for (int mode = SPEED_AUTO; mode <= SPEED_MANUAL; ++mode) {
        auto *frame = new QFrame(speedGroup);
        frame->setObjectName(QString::fromLatin1(frameNames[mode]));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        auto *button = new QRadioButton(buttonTexts[mode], frame);
        button->setObjectName(QString::fromLatin1(buttonNames[mode]));
        m_SpeedButtons->addButton(button, mode);
        row->addWidget(button);
        if (mode == SPEED_MANUAL)
            row->addWidget(m_Speed, 1);
        else
            row->addStretch(1);
        frame->setMinimumHeight(m_Speed->sizeHint().height() + (mode == SPEED_MANUAL ? 4 : 2));
        speedLayout->addWidget(frame);
    }
    GetSpeedButton(SPEED_AUTO)->setChecked(true);
    grid->addWidget(speedGroup, 1, 0);

    m_MultipleTargets = new QGroupBox(tr("Scan Chain with Multiple Devices"), this);
    m_MultipleTargets->setObjectName(QStringLiteral("groupBoxMultipleTargets"));
    m_MultipleTargets->setCheckable(true);
    m_MultipleTargets->setChecked(true);
    auto *chain = new QVBoxLayout(m_MultipleTargets);
    auto *positionFrame = new QFrame(m_MultipleTargets);
    positionFrame->setObjectName(QStringLiteral("framePosition"));
    auto *positionRow = new QHBoxLayout(positionFrame);
    positionRow->setContentsMargins(0, 0, 0, 0);
    auto *labelDRPre = new QLabel(tr("Position:"), positionFrame);
    labelDRPre->setObjectName(QStringLiteral("labelDRPre"));
    m_DRPre = new QComboBox(positionFrame);
    m_DRPre->setObjectName(QStringLiteral("comboBoxDRPre"));
    for (int position = 0; position < SCAN_CHAIN_POSITIONS; ++position)
        m_DRPre->addItem(QString::number(position));
    positionRow->addWidget(labelDRPre);
    positionRow->addWidget(m_DRPre, 1);
    chain->addWidget(positionFrame);
    auto *description1 = new QLabel(tr("0 is closest to TDO."), m_MultipleTargets);
    description1->setObjectName(QStringLiteral("labelDescription1"));
    chain->addWidget(description1);
    auto *line = new QFrame(m_MultipleTargets);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    chain->addWidget(line);
    auto *irFrame = new QFrame(m_MultipleTargets);
    irFrame->setObjectName(QStringLiteral("frameIRPre"));
    auto *irRow = new QHBoxLayout(irFrame);
    irRow->setContentsMargins(0, 0, 0, 0);
    auto *labelIRPre = new QLabel(tr("IRPre:"), irFrame);
    labelIRPre->setObjectName(QStringLiteral("labelIRPre"));
    m_IRPre = new QLineEdit(QStringLiteral("0"), irFrame);
    m_IRPre->setObjectName(QStringLiteral("lineEditIRPre"));
    irRow->addWidget(labelIRPre);
    irRow->addWidget(m_IRPre, 1);
    chain->addWidget(irFrame);
    auto *description2 = new QLabel(tr("Sum of IRLens of devices closer to TDO. IRLen of ARM devices is 4."),
                                    m_MultipleTargets);
    description2->setObjectName(QStringLiteral("labelDescription2"));
    description2->setWordWrap(true);
    chain->addWidget(description2);
    grid->addWidget(m_MultipleTargets, 0, 1, 2, 1);
    // The empty row 2 takes up extra height, which keeps the groups at the top and the buttons at
    // the bottom.
    grid->setRowStretch(2, 1);

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 3, 0, 1, 2);

    GUI_InitDialogStyle(this);
    // Both labels get the width of the longer text plus 10 pixels, so that the two fields line up.
    // Measuring after the style call takes in a font set there.
    const QFontMetrics metrics(labelDRPre->font());
    const int labelWidth = std::max(metrics.horizontalAdvance(labelDRPre->text()),
                                    metrics.horizontalAdvance(labelIRPre->text())) +
                           LABEL_EXTRA_WIDTH;
    labelDRPre->setFixedWidth(labelWidth);
    labelIRPre->setFixedWidth(labelWidth);
    FillSpeedList();
}

void CTargetInterfaceDialog::ConnectSignals()
{
    QDialogButtonBox *buttons = FindDialogButtonBox(this);
    // Slots run in the order of connection, so QDialog's accept or reject has already hidden the
    // dialog and set its result when the dialog's own slot runs. The close() there then finds a
    // hidden dialog and does not turn an OK into a rejection.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_DRPre, &QComboBox::currentIndexChanged, this,
            &CTargetInterfaceDialog::OnComboBoxDRPreItemChanged);
    connect(m_IRPre, &QLineEdit::textChanged, this, &CTargetInterfaceDialog::OnTextBoxIRPreEdited);
    // idClicked reports clicks by the user but not setChecked, so Configure has to call
    // UpdateControls itself.
    connect(m_SpeedButtons, &QButtonGroup::idClicked, this,
            &CTargetInterfaceDialog::OnRadioButtonSpeedClicked);
    connect(m_MultipleTargets, &QGroupBox::toggled, this, &CTargetInterfaceDialog::UpdateControls);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTargetInterfaceDialog::OnAcceptButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTargetInterfaceDialog::OnRejectButtonClicked);
}

void CTargetInterfaceDialog::FillSpeedList()
{
    m_Speed->clear();
    const QList<I64> values = SysVar_GetChoiceValues(SysVar_GetRow(VAR_TIF_SPEED));
    // The choices must begin with the automatic and adaptive entries, as the first two are passed
    // over by position. With two values or fewer the list stays empty.
    for (qsizetype i = SKIPPED_SPEED_CHOICES; i < values.size(); ++i)
        m_Speed->addItem(QString::fromLatin1(Const_GetSpeedText(I32(values[i]), true)), U32(values[i]));
}

QRadioButton *CTargetInterfaceDialog::GetSpeedButton(int which) const
{
    return qobject_cast<QRadioButton *>(m_SpeedButtons->button(which));
}

void CTargetInterfaceDialog::UpdateControls()
{
    if (QDialogButtonBox *buttons = FindDialogButtonBox(this)) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok)) {
            U32 irPre = 0;
            // IRPre counts only while the scan-chain group is checked. Then an empty text, "0x4"
            // or 4294967296 disables OK, while 0 is accepted.
            ok->setEnabled(!m_MultipleTargets->isChecked() || ReadDecimal(m_IRPre->text(), &irPre));
        }
    }
    // TargetConnected is a plain field, so a new value takes effect at the next call of this
    // method. Setting it before Configure is enough, since Configure ends with that call.
    m_MultipleTargets->setEnabled(!TargetConnected);
    m_TargetIFGroup->setEnabled(!TargetConnected);
}

void CTargetInterfaceDialog::OnComboBoxDRPreItemChanged()
{
    bool ok = false;
    const uint position = m_DRPre->currentText().trimmed().toUInt(&ok, 0);
    // Suggests IRPre as if each device closer to TDO were an ARM device: position 3 gives 3 * 4 =
    // 12. The user can overwrite it for other devices, but choosing another position replaces the
    // entry again.
    m_IRPre->setText(QString::number(ok ? qulonglong(position) * ARM_IR_LENGTH : 0));
    UpdateControls();
}

void CTargetInterfaceDialog::OnTextBoxIRPreEdited()
{
    UpdateControls();
}

void CTargetInterfaceDialog::OnRadioButtonSpeedClicked()
{
    UpdateControls();
}

void CTargetInterfaceDialog::OnAcceptButtonClicked()
{
    // GetConfigStr writes both numbers even when the group is unchecked, and Configure checks the
    // group again if either is not 0. Clearing them makes the unchecked state survive the next
    // load. Changing the edit text does not change the current index, so IRPre has to be cleared
    // separately.
    if (!m_MultipleTargets->isChecked()) {
        m_DRPre->setEditText(QStringLiteral("0"));
        m_IRPre->setText(QStringLiteral("0"));
    }
    UpdateControls();
    Accepted = 1;
    close();
}

void CTargetInterfaceDialog::OnRejectButtonClicked()
{
    // Written on Cancel as well, because the same dialog object may still hold 1 from an earlier
    // OK.
    Accepted = 0;
    close();
}

void CTargetInterfaceDialog::Configure(const QString &settingsText)
{
    CXmlDocument document;
    const XML_NODE *element = SettingsElement_Find(&document, settingsText, "TargetInterface");
    auto read = [element](const char *name, U64 defaultValue) {
        // Without an element each setting takes its default, which gives JTAG, a manual speed of
        // 4000 kHz and no scan chain.
        return element ? Xml_GetNumber(Xml_FindNode(element, name), defaultValue) : defaultValue;
    };
    const U32 targetIF = U32(read("TargetIF", TIF_JTAG));
    const U32 multiple = U32(read("MultipleTargets", 0));
    const U32 adaptive = U32(read("UseAdaptive", 0));
    const U32 maxSpeed = U32(read("UseMaxSpeed", 0));
    const U32 irPre = U32(read("IRPre", 0));
    const U32 drPre = U32(read("DRPre", 0));
    // "Automatic" is no number and reads as 0: the automatic speed.
    const U64 speedKHz = read("Speed", DEFAULT_SPEED_KHZ);

    int found = m_TargetIF->findData(targetIF);
    if (found < 0) {
        // An interface the list does not offer (FINE, or a value of another product) stays.
        m_TargetIF->addItem(InterfaceText(targetIF), targetIF);
        found = m_TargetIF->count() - 1;
    }
    m_TargetIF->setCurrentIndex(found);

    // Adaptive wins when both flags are set; with neither set the speed is manual.
    GetSpeedButton(adaptive ? SPEED_ADAPTIVE : (maxSpeed ? SPEED_AUTO : SPEED_MANUAL))->setChecked(true);
    const U64 speedHz = speedKHz * 1000;
    // The speed text function takes a signed 32-bit number of Hz, so 2147483 kHz is the highest
    // speed that passes. For 0 or a higher value the box shows 1 MHz, or its first entry if 1 MHz
    // is not listed.
    if (speedKHz == 0 || speedHz > 0x7FFFFFFF) {
        m_Speed->setCurrentIndex(std::max(m_Speed->findData(FALLBACK_SPEED_HZ), 0));
    } else {
        found = m_Speed->findData(U32(speedHz));
        if (found < 0) {
            // A speed between the listed ones is offered as it is instead of being replaced.
            int at = 0;
            // Stops at the first entry that is not slower, which keeps an ascending list
            // ascending: 4500 kHz would go between 4000 and 5000 kHz.
            while (at < m_Speed->count() && m_Speed->itemData(at).toUInt() < speedHz)
                ++at;
            m_Speed->insertItem(at, QString::fromLatin1(Const_GetSpeedText(I32(speedHz), true)),
                                U32(speedHz));
            found = at;
        }
        m_Speed->setCurrentIndex(found);
    }

    // A position or IRPre other than 0 checks the group even if MultipleTargets is 0, so that
    // stored numbers are visible and are not cleared by OK.
    m_MultipleTargets->setChecked(multiple != 0 || drPre != 0 || irPre != 0);
    // The list ends at 31. An editable box can also show a stored position such as 40, and
    // setEditText works only on an editable box.
    m_DRPre->setEditable(true);
    const int position = m_DRPre->findText(QString::number(drPre), Qt::MatchFixedString);
    if (position >= 0)
        m_DRPre->setCurrentIndex(position);
    else
        m_DRPre->setEditText(QString::number(drPre));
    // Must follow the position: a change of index runs OnComboBoxDRPreItemChanged, which
    // overwrites IRPre. With DRPre 2 and IRPre 5 that slot writes 8, and this line puts the stored
    // 5 back.
    m_IRPre->setText(QString::number(irPre));
    UpdateControls();
}

U32 CTargetInterfaceDialog::GetSelectedSpeed() const
{
    // With an empty list there is no current data, and the result is 0.
    return m_Speed->currentData().toUInt();
}

U32 CTargetInterfaceDialog::GetSelectedTargetIF() const
{
    return m_TargetIF->currentData().toUInt();
}

QString CTargetInterfaceDialog::GetConfigStr() const
{
    CXmlDocument document;
    XML_NODE *element = CXmlDocument::AllocateNode(&document, "TargetInterface", nullptr);
    if (!element)
        return QString();
    U32 drPre = 0;
    U32 irPre = 0;
    // The position may be typed text and has no part in enabling OK, so text that is not a decimal
    // 32-bit number is written as 0.
    if (!ReadDecimal(m_DRPre->currentText(), &drPre))
        drPre = 0;
    if (!ReadDecimal(m_IRPre->text(), &irPre))
        irPre = 0;
    SettingsElement_Append(&document, element, "TargetIF", SettingsElement_Hex(GetSelectedTargetIF()));
    SettingsElement_Append(&document, element, "DRPre", SettingsElement_Hex(drPre));
    SettingsElement_Append(&document, element, "IRPre", SettingsElement_Hex(irPre));
    SettingsElement_Append(&document, element, "MultipleTargets",
                           SettingsElement_Hex(m_MultipleTargets->isChecked() ? 1 : 0));
    // The box holds Hz and the element kHz, so 4000000 is written as 4000, which Configure
    // multiplies by 1000 again. The speed is written in all three modes, so the choice in the box
    // is kept under auto and adaptive too.
    SettingsElement_Append(&document, element, "Speed",
                           Const_GetSpeedText(I32(GetSelectedSpeed() / 1000), false));
    // The two flags together carry the mode: adaptive sets the first, auto the second, and manual
    // leaves both 0.
    SettingsElement_Append(&document, element, "UseAdaptive",
                           SettingsElement_Hex(GetSpeedButton(SPEED_ADAPTIVE)->isChecked() ? 1 : 0));
    SettingsElement_Append(&document, element, "UseMaxSpeed",
                           SettingsElement_Hex(GetSpeedButton(SPEED_AUTO)->isChecked() ? 1 : 0));
    // The result is also empty when the printed element is too long, so an empty string means that
    // there is no element to store.
    return SettingsElement_Print(element);
}

void CTargetInterfaceDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // Placed at each showing and not in the constructor, because the position depends on the
    // dialog's current size and on the window that is active at that moment.
    move(GetDialogPopupPos(this));
}
