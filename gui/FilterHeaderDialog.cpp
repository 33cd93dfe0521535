/*
 * Edits one FILTER_TERM. SetTerm stores it, picks the text page or the min/max page by HasRange
 * and fills the fields; GetTerm builds a new term from the fields, using the stored term's radix
 * and column flags. SetTerm therefore has to come before the dialog is run. Empty fields and open
 * bounds map to each other both ways: ParseBound reads an empty field as plus or minus DBL_MAX,
 * and FormatBound shows such values as empty.
 */
#include "gui/FilterHeaderDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/ItemRoles.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// A bound at or beyond these is shown as no bound.
constexpr double LOWEST_INT64 = -9223372036854775808.0;
// 2^63, the first double above the signed 64-bit range. INT64_MAX has no exact double and rounds
// to this value, so it also shows as no upper bound.
constexpr double BEYOND_INT64 = 9223372036854775808.0;

} // namespace

CFilterHeaderDialog::CFilterHeaderDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("FilterHeaderDialog"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    m_Pages = new QStackedWidget(this);
    m_Pages->setObjectName(QStringLiteral("stackedWidget"));

    auto *pageMinMax = new QWidget;
    pageMinMax->setObjectName(QStringLiteral("pageMinMax"));
    auto *pageLayout = new QVBoxLayout(pageMinMax);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(pageMinMax);
    frame->setObjectName(QStringLiteral("frame"));
    auto *frameGrid = new QGridLayout(frame);
    frameGrid->setObjectName(QStringLiteral("gridLayout"));
    auto *labelMin = new QLabel(tr("Min:"), frame);
    labelMin->setObjectName(QStringLiteral("labelMin"));
    auto *labelMax = new QLabel(tr("Max:"), frame);
    labelMax->setObjectName(QStringLiteral("labelMax"));
    m_Min = new QLineEdit(frame);
    m_Min->setObjectName(QStringLiteral("lineEditMin"));
    m_Max = new QLineEdit(frame);
    m_Max->setObjectName(QStringLiteral("lineEditMax"));
    frameGrid->addWidget(labelMin, 0, 0);
    frameGrid->addWidget(labelMax, 0, 1);
    frameGrid->addWidget(m_Min, 1, 0);
    frameGrid->addWidget(m_Max, 1, 1);
    pageLayout->addWidget(frame);

    auto *pageText = new QWidget;
    pageText->setObjectName(QStringLiteral("pageFilterText"));
    auto *textLayout = new QVBoxLayout(pageText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    auto *labelText = new QLabel(tr("Filter substring (case-insensitive):"), pageText);
    labelText->setObjectName(QStringLiteral("labelFilterText"));
    m_Text = new QLineEdit(pageText);
    m_Text->setObjectName(QStringLiteral("lineEditFilterText"));
    textLayout->addWidget(labelText);
    textLayout->addWidget(m_Text);

    // The pages are added in the order of the PAGES enum, whose values are used as their indexes.
    m_Pages->addWidget(pageMinMax);
    m_Pages->addWidget(pageText);
    m_Pages->setCurrentIndex(PAGE_MIN_MAX);
    grid->addWidget(m_Pages, 0, 0);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    auto *buttonFrame = new QFrame(this);
    buttonFrame->setObjectName(QStringLiteral("frameDialogButtons"));
    auto *buttonLayout = new QVBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, buttonFrame);
    m_Buttons->setObjectName(QStringLiteral("buttonBox"));
    buttonLayout->addWidget(m_Buttons);
    grid->addWidget(buttonFrame, 3, 0);

    connect(m_Min, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(m_Max, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(m_Buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CFilterHeaderDialog::OnButtonOkClicked);
    connect(m_Buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CFilterHeaderDialog::OnButtonCancelClicked);
}

void CFilterHeaderDialog::SetTerm(const FILTER_TERM &term)
{
    // Stored before the fields change: setText triggers the validation, which parses by this
    // term's flags and radix.
    m_Term = term;
    if (!term.HasRange) {
        m_Pages->setCurrentIndex(PAGE_FILTER_TEXT);
        // "*" stands for no text filter, so the field shows it as empty.
        m_Text->setText(term.Text == QLatin1String("*") ? QString() : term.Text);
    } else {
        m_Pages->setCurrentIndex(PAGE_MIN_MAX);
        m_Min->setText(FormatBound(term.Lower, false));
        m_Max->setText(FormatBound(term.Upper, true));
    }
    // textChanged stays silent when the text is unchanged, and the text field is not connected, so
    // OK is updated here too.
    OnEditBoxTextChanged();
}

// Reads one field by the column's kind: "1F" in a radix-16 column is 31, while other integer
// columns take C notation, where "0x1F" is 31 and "010" is 8. Integers end up as doubles, so those
// above 2^53 may be rounded.
bool CFilterHeaderDialog::ParseBound(const QString &text, bool upper, double *value) const
{
    if (text.isEmpty()) {
        *value = upper ? DBL_MAX : -DBL_MAX;
        return true;
    }
    bool ok = false;
    if (m_Term.ColumnFlags & CF_FLOAT)
        *value = text.toDouble(&ok);
    else if (m_Term.Radix == HEX_RADIX)
        *value = double(text.toULongLong(&ok, HEX_RADIX));
    else
        *value = double(text.toLongLong(&ok, 0));
    return ok;
}

QString CFilterHeaderDialog::FormatBound(double value, bool upper) const
{
    if (!m_Term.Valid || (!upper && value <= LOWEST_INT64) || (upper && value >= BEYOND_INT64))
        return QString();
    // Six significant digits: 1234567 shows as 1.23457e+06.
    if (m_Term.ColumnFlags & CF_FLOAT)
        return QString::number(value, 'g', GENERAL_DIGITS);
    // Converting a negative double to an unsigned type is undefined, so negative bounds show as 0.
    if (m_Term.Radix == HEX_RADIX)
        return QString::number(value < 0 ? 0ULL : static_cast<unsigned long long>(value), HEX_RADIX);
    return QString::number(static_cast<long long>(value));
}

bool CFilterHeaderDialog::IsInputValid() const
{
    if (m_Pages->currentIndex() == PAGE_FILTER_TEXT)
        return true;
    // Only the parse result matters here; the value is dropped.
    double scratch = 0.0;
    return ParseBound(m_Min->text(), false, &scratch) && ParseBound(m_Max->text(), true, &scratch);
}

FILTER_TERM CFilterHeaderDialog::GetTerm() const
{
    FILTER_TERM term;
    term.HasRange = m_Term.HasRange;
    term.Radix = m_Term.Radix;
    term.ColumnFlags = m_Term.ColumnFlags;
    term.Upper = 0.0;
    term.Lower = 0.0;
    if (m_Pages->currentIndex() == PAGE_FILTER_TEXT) {
        term.Text = m_Text->text();
        term.Valid = true;
        return MakeFilterTerm(term.Text, term.ColumnFlags, term.Radix);
    }
    ParseBound(m_Min->text(), false, &term.Lower);
    ParseBound(m_Max->text(), true, &term.Upper);
    const bool noLower = m_Min->text().isEmpty();
    const bool noUpper = m_Max->text().isEmpty();
    // Two open bounds filter nothing: the invalid term makes CFilterHeaderView remove the column's
    // filter.
    if (noLower && noUpper) {
        term.Text.clear();
        term.Valid = false;
        return term;
    }
    // Limits of 5 and 20 give "5-20", a lone maximum "<=20" and a lone minimum ">=5".
    if (noLower)
        term.Text = QStringLiteral("<=") + m_Max->text();
    else if (noUpper)
        term.Text = QStringLiteral(">=") + m_Min->text();
    else
        term.Text = m_Min->text() + QLatin1Char('-') + m_Max->text();
    // The proxy matches by the term read from its text, so bounds and text agree.
    FILTER_TERM made = MakeFilterTerm(term.Text, term.ColumnFlags, term.Radix);
    // The values parsed from the fields replace those read from the joined text; an open side
    // holds plus or minus DBL_MAX.
    made.Lower = term.Lower;
    made.Upper = term.Upper;
    return made;
}

void CFilterHeaderDialog::OnEditBoxTextChanged()
{
    m_Buttons->button(QDialogButtonBox::Ok)->setEnabled(IsInputValid());
}

void CFilterHeaderDialog::OnButtonOkClicked()
{
    // Set before done(), so the result is in place when exec() returns.
    ResultOverride = RESULT_ACCEPTED;
    done(RESULT_ACCEPTED);
}

void CFilterHeaderDialog::OnButtonCancelClicked()
{
    ResultOverride = RESULT_REJECTED;
    done(RESULT_REJECTED);
}

void CFilterHeaderDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // The size is settled before centring, which would otherwise work with the old one.
    resize(minimumSizeHint());
    GUI_CenterOnParent(this);
    OnEditBoxTextChanged();
    QLineEdit *edit = m_Pages->currentIndex() == PAGE_FILTER_TEXT ? m_Text : m_Min;
    edit->setFocus();
    edit->selectAll();
}
