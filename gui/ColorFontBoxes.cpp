/*
 * Provides two group boxes in which the user picks a colour or font entry and then changes or
 * resets it. Both use the same form, and the combo box carries each entry's id as item data, from
 * which the handlers find the entry. A button handler gets the new value from a dialog or from a
 * reset and passes it to ApplyColor or ApplyFont. These store it, refresh the box from the table
 * and run an application action with the result. The refresh is the same slot that follows the
 * combo box.
 */
#include "gui/ColorFontBoxes.h"

#include "foundation/AppEnv.h"
#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/ModalResponder.h"
#include "gui/Pixmaps.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The weight that marks a changed font entry (a little heavier than bold).
const int kChangedFontWeight = 80;
// Like the value above, this is a code for GUI_CodeToWeight and not a QFont weight.
const int kUnchangedFontWeight = FONT_WEIGHT_NORMAL;

// The common form: outer frame with the combo box and a sunken chooser frame holding the
// preview field and the two buttons.
struct CHOOSER_FORM
{
    // The box owns these widgets through Qt's parent chain, so the structure can be copied and
    // dropped freely.
    QFrame *Outer;
    QComboBox *Combo;
    QFrame *Chooser;
    QLineEdit *Edit;
    QToolButton *Select;
    QToolButton *Reset;
};

// Builds the widgets but connects no signals and fixes no height; that is left to the calling box.
// `kind` becomes part of the object names: "Color" gives comboBoxColor, frameColorChooser and
// buttonResetColor.
CHOOSER_FORM BuildChooserForm(QGroupBox *box, const char *kind, const char *selectIcon,
                              const QString &resetText)
{
    CHOOSER_FORM form;
    box->setFlat(true);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(7);
    layout->setContentsMargins(11, 11, 11, 11);
    form.Outer = new QFrame(box);
    form.Outer->setObjectName(QStringLiteral("frameOuter"));
    form.Outer->setFrameShape(QFrame::NoFrame);
    auto *outerLayout = new QHBoxLayout(form.Outer);
    outerLayout->setSpacing(7);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    form.Combo = new QComboBox(form.Outer);
    form.Combo->setObjectName(QStringLiteral("comboBox") + QLatin1String(kind));
    form.Combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outerLayout->addWidget(form.Combo);
    form.Chooser = new QFrame(form.Outer);
    form.Chooser->setObjectName(QStringLiteral("frame") + QLatin1String(kind) + QStringLiteral("Chooser"));
    form.Chooser->setFrameShape(QFrame::StyledPanel);
    form.Chooser->setFrameShadow(QFrame::Sunken);
    form.Chooser->setLineWidth(1);
    form.Chooser->setAutoFillBackground(true);
    auto *chooserLayout = new QHBoxLayout(form.Chooser);
    chooserLayout->setSpacing(0);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    form.Edit = new QLineEdit(form.Chooser);
    form.Edit->setObjectName(QStringLiteral("editBox") + QLatin1String(kind));
    // The field only previews the entry, so it takes neither input nor focus.
    form.Edit->setReadOnly(true);
    form.Edit->setFrame(false);
    form.Edit->setFocusPolicy(Qt::NoFocus);
    form.Edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form.Edit->setAutoFillBackground(true);
    chooserLayout->addWidget(form.Edit);
    form.Select = new QToolButton(form.Chooser);
    form.Select->setObjectName(QStringLiteral("buttonSelect") + QLatin1String(kind));
    form.Select->setText(QStringLiteral("..."));
    form.Select->setToolTip(QStringLiteral("Choose via Dialog"));
    form.Select->setIcon(QIcon(QLatin1String(selectIcon)));
    form.Select->setIconSize(QSize(16, 16));
    form.Select->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chooserLayout->addWidget(form.Select);
    form.Reset = new QToolButton(form.Chooser);
    form.Reset->setObjectName(QStringLiteral("buttonReset") + QLatin1String(kind));
    form.Reset->setText(resetText);
    form.Reset->setIcon(QIcon(QStringLiteral(":/Resources/Icons/reset-11.png")));
    form.Reset->setIconSize(QSize(14, 14));
    chooserLayout->addWidget(form.Reset);
    outerLayout->addWidget(form.Chooser);
    layout->addWidget(form.Outer);
    return form;
}

void FixOuterHeight(QFrame *outer, QComboBox *combo)
{
    // The larger need wins: with a line height of 16 and a combo box hint of 25, the result is
    // max(26, 27) = 27. Being fixed, it has to be computed again when the font changes.
    outer->setFixedHeight(qMax(GUI_GetLineHeight(FONT_APP) + 10, combo->sizeHint().height() + 2));
}

int CurrentId(const QComboBox *combo)
{
    // An empty combo box has index -1. Callers treat a negative id as no selection and stop.
    if (combo->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int id = combo->currentData(Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

// Runs a platform dialog through the modal responder when a test installed one.
int ExecDialog(QDialog *dialog)
{
    return GUI_ExecModal(dialog, [dialog] { return dialog->exec(); });
}

} // namespace

CColorBox::CColorBox(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("ColorBox"));
    setWindowTitle(QStringLiteral("Color Box"));
    setTitle(QStringLiteral("Colors"));
    resize(391, 68);
    // The members keep the form's pointers, because the slots and FixHeight work through them
    // after the structure is gone.
    const CHOOSER_FORM form =
        BuildChooserForm(this, "Color", ":/Resources/Icons/paint-tube-13.png", QStringLiteral("..."));
    frameOuter = form.Outer;
    comboBoxColor = form.Combo;
    frameColorChooser = form.Chooser;
    editBoxColor = form.Edit;
    buttonSelectColor = form.Select;
    buttonResetColor = form.Reset;
    FixHeight();
    connect(buttonSelectColor, &QToolButton::clicked, this, &CColorBox::OnButtonSelectColorClicked);
    connect(buttonResetColor, &QToolButton::clicked, this, &CColorBox::OnButtonResetColorClicked);
    connect(comboBoxColor, &QComboBox::currentIndexChanged, this, &CColorBox::OnCurrentColorChanged);
}

void CColorBox::FixHeight()
{
    FixOuterHeight(frameOuter, comboBoxColor);
}

void CColorBox::SetColorIDs(const QList<int> &ids)
{
    // Clearing and adding items moves the current index, which would run the slot on a half-filled
    // list. Signals stay blocked, and the slot is called once at the end.
    const QSignalBlocker blocker(comboBoxColor);
    comboBoxColor->clear();
    QMap<QString, int> byName; // ordered by character codes; a later id of the same name wins
    for (int id : ids) {
        const COLOR_INFO *info = GUI_GetColorInfo(id);
        // Ids without an entry share the empty name, so only the last of them stays in the list.
        byName.insert(info ? QLatin1String(info->Name) : QString(), id);
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        comboBoxColor->addItem(it.key(), it.value());
    OnCurrentColorChanged();
}

int CColorBox::GetCurrentID() const
{
    return CurrentId(comboBoxColor);
}

void CColorBox::MarkChangedColors()
{
    for (int i = 0; i < comboBoxColor->count(); ++i) {
        QFont font = comboBoxColor->font();
        // Each item starts from the combo box's own font and is set either way, so a mark also
        // disappears once the colour is back at its default.
        font.setBold(GUI_IsColorModified(comboBoxColor->itemData(i, Qt::UserRole).toInt()));
        comboBoxColor->setItemData(i, font, Qt::FontRole);
    }
    comboBoxColor->update();
}

// Redraws the whole box from the colour table. It serves as the combo box's slot and is also
// called after the list is filled and after a colour is applied.
void CColorBox::OnCurrentColorChanged()
{
    const bool hasItems = comboBoxColor->count() > 0;
    comboBoxColor->setEnabled(hasItems);
    frameColorChooser->setEnabled(hasItems);
    // With no entry there is no colour to preview, so the field takes on the window background.
    if (!hasItems)
        GUI_SetBackgroundRole(editBoxColor, QPalette::Window);
    MarkChangedColors();
    const int id = GetCurrentID();
    // For an empty list the buttons need no further care, as they are disabled along with their
    // frame.
    if (id < 0)
        return;
    buttonResetColor->setEnabled(GUI_IsColorModified(id));
    const COLOR_INFO *info = GUI_GetColorInfo(id);
    comboBoxColor->setToolTip(info ? QLatin1String(info->Description) : QString());
    GUI_SetBackgroundColor(editBoxColor, GUI_GetColor(id));
}

void CColorBox::OnButtonSelectColorClicked()
{
    // The id is taken before the dialog runs, so the chosen colour goes to the entry the dialog
    // was opened for.
    const int id = GetCurrentID();
    if (id < 0)
        return;
    auto dialog = std::make_unique<QColorDialog>(GUI_GetColor(id), this);
    dialog->setWindowIcon(GUI_GetIcon(QStringLiteral("paint-can-medium.png")));
    if (ExecDialog(dialog.get()) == QDialog::Accepted)
        ApplyColor(id, dialog->selectedColor());
}

void CColorBox::OnButtonResetColorClicked()
{
    const int id = GetCurrentID();
    if (id < 0)
        return;
    GUI_ResetColor(id);
    // The colour is read back after the reset and sent through ApplyColor, so a reset is saved,
    // shown and reported like a choice.
    ApplyColor(id, GUI_GetColor(id));
}

void CColorBox::ApplyColor(int id, const QColor &color)
{
    // The table must change first, since both the refresh and the action's arguments read the
    // colour back from it.
    GUI_SetColor(id, color, true);
    OnCurrentColorChanged();
    const COLOR_INFO *info = GUI_GetColorInfo(id);
    App::ExecAction(App::ACTION_EDIT_COLOR,
                    {info ? QLatin1String(info->Key) : QString(), GUI_ColorText(GUI_GetColor(id))});
}

CFontBox::CFontBox(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("FontBox"));
    setWindowTitle(QStringLiteral("Font Box"));
    setTitle(QStringLiteral("Fonts"));
    setAutoFillBackground(true);
    resize(496, 68);
    const CHOOSER_FORM form =
        BuildChooserForm(this, "Font", ":/Resources/Icons/pencil.png", QStringLiteral("Reset"));
    frameOuter = form.Outer;
    comboBoxFont = form.Combo;
    frameFontChooser = form.Chooser;
    editBoxFont = form.Edit;
    buttonSelectFont = form.Select;
    buttonResetFont = form.Reset;
    // This preview shows text, so it keeps the window background; the colour box paints its field
    // in the chosen colour instead.
    GUI_SetBackgroundRole(editBoxFont, QPalette::Window);
    connect(buttonSelectFont, &QToolButton::clicked, this, &CFontBox::OnButtonSelectFontClicked);
    connect(buttonResetFont, &QToolButton::clicked, this, &CFontBox::OnButtonResetFontClicked);
    connect(comboBoxFont, &QComboBox::currentIndexChanged, this, &CFontBox::OnCurrentFontChanged);
}

void CFontBox::FixHeight()
{
    FixOuterHeight(frameOuter, comboBoxFont);
}

// Keeps the order and any duplicates of the given ids, while the colour list is sorted by name and
// holds each name once.
void CFontBox::SetFontIDs(const QList<int> &ids)
{
    const QSignalBlocker blocker(comboBoxFont);
    comboBoxFont->clear();
    for (int id : ids) {
        const FONT_INFO *info = GUI_GetFontInfo(id);
        // The item text begins with a blank, which a search by text has to include.
        comboBoxFont->addItem(QLatin1Char(' ') + (info ? QLatin1String(info->ShortName) : QString()), id);
    }
    // The constructor does not fix the height as the colour box does; it is set here each time the
    // list is filled.
    FixHeight();
    OnCurrentFontChanged();
}

int CFontBox::GetCurrentID() const
{
    return CurrentId(comboBoxFont);
}

void CFontBox::MarkChangedFonts()
{
    for (int i = 0; i < comboBoxFont->count(); ++i) {
        const int id = comboBoxFont->itemData(i, Qt::UserRole).toInt();
        // An id without an entry counts as unchanged, and its fonts are not compared.
        const bool changed = GUI_GetFontInfo(id) && GUI_FontsDiffer(GUI_GetFont(id), GUI_GetDefaultFont(id));
        QFont font = comboBoxFont->font();
        font.setWeight(QFont::Weight(GUI_CodeToWeight(changed ? kChangedFontWeight : kUnchangedFontWeight)));
        comboBoxFont->setItemData(i, font, Qt::FontRole);
    }
    comboBoxFont->update();
}

void CFontBox::OnCurrentFontChanged()
{
    const bool hasItems = comboBoxFont->count() > 0;
    comboBoxFont->setEnabled(hasItems);
    frameFontChooser->setEnabled(hasItems);
    MarkChangedFonts();
    const int id = GetCurrentID();
    if (id < 0)
        return;
    // Shows the font's description as text; the field itself is not drawn in that font.
    editBoxFont->setText(QLatin1Char(' ') + GUI_GetFontDescription(id));
    // Uses the same test as the marks in the list, so the reset button is enabled exactly when the
    // current entry is marked.
    buttonResetFont->setEnabled(GUI_GetFontInfo(id) &&
                                GUI_FontsDiffer(GUI_GetFont(id), GUI_GetDefaultFont(id)));
    const FONT_INFO *info = GUI_GetFontInfo(id);
    comboBoxFont->setToolTip(info ? QLatin1String(info->Description) : QString());
}

void CFontBox::OnButtonSelectFontClicked()
{
    const int id = GetCurrentID();
    if (id < 0)
        return;
    auto dialog = std::make_unique<QFontDialog>(GUI_GetFont(id), this);
    const QSize initial = dialog->size();
    // Only the height grows, by half: 400 pixels become 600.
    dialog->resize(initial.width(), int(initial.height() * 1.5));
    if (ExecDialog(dialog.get()) == QDialog::Accepted)
        ApplyFont(id, dialog->selectedFont());
}

void CFontBox::OnButtonResetFontClicked()
{
    const int id = GetCurrentID();
    if (id < 0)
        return;
    GUI_ResetFont(id, true);
    // ApplyFont gets the font as it stands after the reset, so the refresh and the action run as
    // they do for a chosen font.
    ApplyFont(id, GUI_GetFont(id));
}

void CFontBox::ApplyFont(int id, const QFont &font)
{
    if (id >= 0)
        GUI_SetFont(id, font, true);
    OnCurrentFontChanged();
    const FONT_INFO *info = GUI_GetFontInfo(id);
    // Each run of white space becomes one blank, so "Sans   10" turns into "Sans 10". The blanks
    // that remain are why the text is quoted before it is passed on, unlike the colour text.
    const QString description =
        GUI_GetFontDescription(id).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    App::ExecAction(App::ACTION_EDIT_FONT,
                    {info ? QLatin1String(info->Key) : QString(), Util::Quote(description)});
}
