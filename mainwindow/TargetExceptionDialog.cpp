#include "mainwindow/TargetExceptionDialog.h"

#include "gui/Fonts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// The description's size: widths of the digit "0" and line heights of the default font.
constexpr int kDescriptionColumns = 80;
constexpr int kDescriptionRows = 16;
constexpr int kDefaultFont = 0;

} // namespace

CTargetExceptionDialog::CTargetExceptionDialog(QWidget *parent, const QString &description) : QDialog(parent)
{
    setObjectName(QStringLiteral("TargetExceptionDialog"));
    setWindowTitle(QStringLiteral("Target Exception"));
    auto *layout = new QVBoxLayout(this);
    // The plug-in's text is shown as it came: plain, read-only, never interpreted as markup.
    m_Description = new QPlainTextEdit(description, this);
    m_Description->setObjectName(QStringLiteral("textDescription"));
    m_Description->setReadOnly(true);
    m_Description->setMinimumSize(kDescriptionColumns * GUI_GetTextWidth(kDefaultFont, QStringLiteral("0")),
                                  kDescriptionRows * GUI_GetLineHeight(kDefaultFont));
    layout->addWidget(m_Description);
    m_Mute = new QCheckBox(QStringLiteral("Do not show again for this session"), this);
    m_Mute->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    layout->addWidget(m_Mute);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString CTargetExceptionDialog::GetDescription() const
{
    return m_Description->toPlainText();
}

bool CTargetExceptionDialog::IsMutedForSession() const
{
    return m_Mute->isChecked();
}
