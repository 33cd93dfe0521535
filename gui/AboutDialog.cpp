/*
 * Builds a modal window in code and fills it with rich text put together from the program's title,
 * version and file date. ShowAbout runs the whole sequence: construct, Init, exec. Init calls
 * BuildForm first, because the steps after it use the widgets made there, and then sizes the text
 * field to its content. Showing the window centres it on its parent, and the button closes it.
 */
#include "gui/AboutDialog.h"

#include "foundation/AppEnv.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/ModalResponder.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// One centred paragraph of the about text.
QString Paragraph(const QString &body, bool centred = true)
{
    const QString align = centred ? QStringLiteral(" align=\"center\"") : QString();
    // An empty body still needs a line break and Qt's mark for empty paragraphs to show up as a
    // blank line.
    if (body.isEmpty())
        return QStringLiteral("<p%1 style=\"-qt-paragraph-type:empty; margin:0\"><br/></p>").arg(align);
    // The body goes in as markup, so callers must pass text that is already escaped, as Span
    // returns it. Joining it with + instead of arg() keeps percent signs in it from being read as
    // place markers.
    return QStringLiteral("<p%1 style=\"margin:0\">").arg(align) + body + QStringLiteral("</p>");
}

QString Span(const QString &text, int pointSize, bool bold = false)
{
    // The text is filled in last, so a "%1" inside it is not replaced by a later argument.
    return QStringLiteral("<span style=\"font-size:%1pt;%2\">%3</span>")
        .arg(pointSize)
        .arg(bold ? QStringLiteral(" font-weight:600;") : QString())
        .arg(text.toHtmlEscaped());
}

} // namespace

// Creates no widgets: the member pointers stay null until Init, and GetAboutHtml returns an empty
// string until then.
CAboutDialog::CAboutDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

// Nests a framed area, with the logo above the text, over a row with the button. Each widget gets
// a parent, so Qt deletes them with the dialog. It is meant to run once per dialog, as a second
// run would create a second set of widgets.
void CAboutDialog::BuildForm()
{
    setObjectName(QStringLiteral("AboutDialog"));
    resize(400, 550);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
    setModal(true);
    setWindowTitle(QStringLiteral("About Telvo"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(7);
    layout->setContentsMargins(6, 6, 6, 7);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setLineWidth(1);
    frame->setAutoFillBackground(true);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(9);
    frameLayout->setContentsMargins(1, 1, 1, 1);

    auto *frame2 = new QFrame(frame);
    frame2->setObjectName(QStringLiteral("frame_2"));
    frame2->setFrameShape(QFrame::NoFrame);
    auto *logoLayout = new QHBoxLayout(frame2);
    logoLayout->setSpacing(0);
    logoLayout->setContentsMargins(0, 4, 0, 0);
    // This spacer and the one behind the logo both expand, sharing the spare width and so keeping
    // the logo in the middle.
    logoLayout->addItem(new QSpacerItem(14, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    labelLogo = new QLabel(frame2);
    labelLogo->setObjectName(QStringLiteral("label"));
    labelLogo->setPixmap(QPixmap(QStringLiteral(":/Resources/Logos/morvex-logo-small.png")));
    // The pixmap is stretched to the label's size, which the next line limits to 300 by 150
    // pixels.
    labelLogo->setScaledContents(true);
    labelLogo->setMaximumSize(300, 150);
    labelLogo->setAlignment(Qt::AlignCenter);
    labelLogo->setMargin(10);
    logoLayout->addWidget(labelLogo);
    logoLayout->addItem(new QSpacerItem(15, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frameLayout->addWidget(frame2);

    textEdit = new QTextEdit(frame);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    // The text can be neither selected nor focused, so keyboard focus stays with the button.
    textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    textEdit->setFocusPolicy(Qt::NoFocus);
    textEdit->setFrameShape(QFrame::NoFrame);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setMaximumHeight(1000);
    frameLayout->addWidget(textEdit);
    frameLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(frame);

    auto *buttonRow = new QWidget(this);
    buttonRow->setObjectName(QStringLiteral("widget"));
    auto *buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    // A single expanding spacer on the left pushes the button to the right edge.
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonClose = new QPushButton(QStringLiteral("  OK  "), buttonRow);
    buttonClose->setObjectName(QStringLiteral("buttonClose"));
    buttonLayout->addWidget(buttonClose);
    layout->addWidget(buttonRow);
}

void CAboutDialog::Init()
{
    BuildForm();
    GUI_InitDialogStyle(this);
    const QFont appFont = QApplication::font();
    // A font set in pixels reports a point size of -1; the size of the FONT_APP entry then takes
    // its place. The title is shown two points larger, so 9 gives 11.
    const int p = appFont.pointSize() > 0 ? appFont.pointSize() : GUI_GetFont(FONT_APP).pointSize();
    QString html = QStringLiteral("<html><body style=\"font-family:'%1'; font-size:%2pt;\">")
                       .arg(appFont.family().toHtmlEscaped())
                       .arg(p);
    html += Paragraph(Span(App::GetTitle(), p + 2) + Span(QStringLiteral(" (x64) "), p));
    html += Paragraph(Span(QStringLiteral("The Vorta Debugger"), p));
    html += Paragraph(QString());
    html += Paragraph(Span(App::GetVersionString(), p, true));
    html += Paragraph(QString());
    html += Paragraph(Span(QStringLiteral("Compiled on:"), p));
    html += Paragraph(QString());
    html += Paragraph(Span(App::GetFileDate(), p, true));
    html += Paragraph(Span(App::GetFileTime(), p));
    html += Paragraph(QString());
    html += Paragraph(Span(QStringLiteral("Software for debugging "), p));
    html += Paragraph(Span(QStringLiteral("Arm and RISC-V "), p));
    html += Paragraph(Span(QStringLiteral("applications"), p));
    html += Paragraph(QString(), false);
    html += Paragraph(Span(QStringLiteral("Morvex"), p));
    html += Paragraph(Span(QStringLiteral("Made for developers of embedded systems"), p));
    html += Paragraph(Span(QStringLiteral("who like to see what their target does."), p));
    html += QStringLiteral("</body></html>");
    textEdit->setHtml(html);
    // Tall enough for the whole text, which has no scroll bars.
    textEdit->document()->setTextWidth(width() - 20);
    // The height is valid only after the text and its width are set, since the width decides where
    // lines wrap. The cast drops the fraction and the 4 pixels more than make up for it: 300.6
    // becomes 304.
    textEdit->setMinimumHeight(int(textEdit->document()->size().height()) + 4);
    GUI_SetBackgroundRole(textEdit, QPalette::Window);
    // Closing a running dialog this way ends exec() with the rejected result, which ShowAbout
    // ignores.
    connect(buttonClose, &QPushButton::released, this, &QDialog::close);
}

// Returns the markup that Qt generates from the document, which differs in form from the string
// built in Init.
QString CAboutDialog::GetAboutHtml() const
{
    return textEdit ? textEdit->toHtml() : QString();
}

// Centres only when the program itself shows the dialog. A spontaneous event, such as a restore
// from the minimised state, must leave the window where the user put it.
void CAboutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The platform's placement guesses a window frame; the dialog goes onto its parent's centre.
    if (!event->spontaneous())
        GUI_CenterOnParent(this);
}

int CAboutDialog::exec()
{
    // The base class is named explicitly, because a plain exec() would call this override again
    // without end.
    return GUI_ExecModal(this, [this] { return QDialog::exec(); });
}

void CAboutDialog::ShowAbout()
{
    // The main window is the parent, but the pointer deletes the dialog as soon as exec() returns;
    // otherwise each call would leave one more hidden child behind.
    auto dialog = std::make_unique<CAboutDialog>(GUI_GetMainWindow());
    dialog->Init();
    dialog->exec();
}
