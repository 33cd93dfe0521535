/*
 * Builds a small modal start screen with four large buttons and a drop-down menu of recent
 * projects, and turns a click into a stored choice. The caller fills in the recent paths, runs the
 * screen and then reads the choice and, for a recent project, its path. The button and menu
 * handlers all end in Choose, which stores the choice and closes the screen. The menu entries
 * themselves hold the paths, so their order decides which project the recent button opens.
 */
#include "commands/dialogs/WelcomeScreen.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ICON_PIXELS = 16;
constexpr int ICON_LEFT_PADDING = 10; // transparent pixels left of each button's icon
constexpr int BUTTON_LINES = 3;       // button height in lines of its font
constexpr double WIDTH_FACTOR = 1.1;  // the screen is this much wider than its contents need
constexpr int MENU_X_OFFSET = 50;     // the drop-down menu's place below the recent button

QFrame *MakeLine(const char *name, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A styled panel holding one flat button.
QPushButton *AddButton(QLayout *layout, QWidget *parent, const char *frameName, const char *name,
                       const char *text, const char *icon, QLayout **rowOut = nullptr)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(frameName));
    frame->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *button = new QPushButton(QString::fromUtf8(text), frame);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("text-align:left;"));
    // Without auto-default a button ignores Return, so the key reaches the screen, where
    // keyPressEvent turns it into a click.
    button->setAutoDefault(false);
    button->setIcon(QIcon(QLatin1String(icon)));
    row->addWidget(button);
    layout->addWidget(frame);
    // Lets InitStyle put the drop-down button beside the recent button in the same panel.
    if (rowOut)
        *rowOut = row;
    return button;
}

// The icon drawn 10 pixels right of its place on a transparent image that much wider.
void PadIcon(QPushButton *button)
{
    const QPixmap pixmap = button->icon().pixmap(ICON_PIXELS, ICON_PIXELS);
    // An icon that yields no pixmap stays as it is.
    if (pixmap.isNull())
        return;
    QImage image(pixmap.width() + ICON_LEFT_PADDING, pixmap.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.drawPixmap(ICON_LEFT_PADDING, 0, pixmap);
    }
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon size has to grow along: a 16 by 16 pixmap is now 26 by 16, and a 16 pixel limit
    // would make Qt shrink it.
    button->setIconSize(image.size());
}

} // namespace

// InitStyle comes first because it creates the buttons connected below. The menu's own signal is
// connected in SetRecentProjects.
CWelcomeScreen::CWelcomeScreen(QWidget *parent) : CDialog(parent)
{
    InitStyle();
    connect(m_StartEmpty, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonStartEmptyClicked);
    connect(m_CreateNew, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonCreateNewClicked);
    connect(m_LoadExisting, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadExistingClicked);
    connect(m_LoadRecent, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentClicked);
    connect(m_DropDown, &QToolButton::clicked, this,
            &CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked);
}

CWelcomeScreen::~CWelcomeScreen() = default;

void CWelcomeScreen::InitStyle()
{
    resize(277, 272);
    setWindowTitle(QStringLiteral("Telvo - The Vorta Debugger"));
    auto *dialogLayout = new QVBoxLayout(this);
    dialogLayout->setObjectName(QStringLiteral("DialogLayout"));
    dialogLayout->setSpacing(0);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("frameOuter"));
    dialogLayout->addWidget(outer);
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setObjectName(QStringLiteral("verticalLayout"));
    outerLayout->setSpacing(0);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addWidget(MakeLine("line", outer));

    auto *titleFrame = new QFrame(outer);
    titleFrame->setObjectName(QStringLiteral("frameTitle"));
    auto *titleLayout = new QGridLayout(titleFrame);
    titleLayout->setObjectName(QStringLiteral("frameTitleLayout"));
    titleLayout->setContentsMargins(6, 12, 6, 14);
    auto *title = new QLabel(QStringLiteral("Welcome to Telvo - The Vorta Debugger"), titleFrame);
    title->setObjectName(QStringLiteral("labelTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setWeight(QFont::Weight(QFont::Bold));
    title->setFont(titleFont);
    auto *subTitle = new QLabel(QStringLiteral("What do you want to do?"), titleFrame);
    subTitle->setObjectName(QStringLiteral("labelSubTitle"));
    subTitle->setMargin(1);
    titleLayout->addWidget(title, 1, 0);
    titleLayout->addWidget(subTitle, 2, 0);
    outerLayout->addWidget(titleFrame);
    outerLayout->addWidget(MakeLine("line_2", outer));

    auto *buttonsFrame = new QFrame(outer);
    buttonsFrame->setObjectName(QStringLiteral("frameButtons"));
    auto *buttonsLayout = new QVBoxLayout(buttonsFrame);
    buttonsLayout->setObjectName(QStringLiteral("frameButtonsLayout"));
    buttonsLayout->setSpacing(7);
    buttonsLayout->setContentsMargins(7, 7, 7, 7);
    outerLayout->addWidget(buttonsFrame);
    m_StartEmpty = AddButton(buttonsLayout, buttonsFrame, "frameStartEmpty", "buttonStartEmpty",
                             "  Start with &Empty Project ", ":/Resources/Icons/document.png");
    m_CreateNew = AddButton(buttonsLayout, buttonsFrame, "frameCreateNew", "buttonCreateNew",
                            "  Create &New Project ", ":/Resources/Icons/wand.png");
    m_LoadExisting =
        AddButton(buttonsLayout, buttonsFrame, "frameOpenExisting", "buttonLoadExisting",
                  "  &Open Existing Project ", ":/Resources/Icons/folder-open-document-text.png");
    QLayout *recentRow = nullptr;
    m_LoadRecent = AddButton(buttonsLayout, buttonsFrame, "frameOpenRecent", "buttonLoadRecent",
                             "  Open &Recent Project ", ":/Resources/Icons/clock-select.png", &recentRow);
    m_LoadRecent->setDefault(false);
    m_DropDown = new QToolButton(m_LoadRecent->parentWidget());
    m_DropDown->setObjectName(QStringLiteral("buttonDropDown"));
    m_DropDown->setAutoRaise(true);
    m_DropDown->setIcon(QIcon(QStringLiteral(":/Resources/Icons/menu-indicator-small.png")));
    recentRow->addWidget(m_DropDown);

    ACTION_LinkWidgetActions(this);
    setObjectName(QStringLiteral("WelcomeScreen"));
    GUI_InitDialogStyle(this);
    // A font height of 15 pixels gives buttons at least 45 pixels high.
    const int lineHeight = QFontMetrics(m_CreateNew->font()).height();
    for (QPushButton *button : {m_StartEmpty, m_CreateNew, m_LoadExisting, m_LoadRecent})
        button->setMinimumHeight(BUTTON_LINES * lineHeight);
    QPalette palette = buttonsFrame->palette();
    palette.setColor(QPalette::All, QPalette::Window, GUI_GetWindowColor());
    buttonsFrame->setPalette(palette);
    // A child widget fills itself with its palette's Window colour only when this is on.
    buttonsFrame->setAutoFillBackground(true);
    m_DropDown->setPalette(m_LoadRecent->palette());
    m_RecentMenu = new QMenu(this);
    for (QPushButton *button : {m_CreateNew, m_LoadRecent, m_LoadExisting, m_StartEmpty})
        PadIcon(button);
    adjustSize();
    // Has to follow the texts, button heights and padded icons, since the size hints depend on
    // them. The width is cut to whole pixels: 277 becomes int(304.7) = 304. The height is the
    // smallest the layout allows.
    resize(int(width() * WIDTH_FACTOR), minimumSizeHint().height());
    m_DropDown->setEnabled(false);
    GUI_SetBackgroundRole(m_DropDown, QPalette::Button);
    // Focus given to the screen lands on the recent button, so after showEvent a plain Return
    // opens the latest project.
    setFocusProxy(m_LoadRecent);
}

// Replaces the whole list, so it can be called repeatedly; Qt::UniqueConnection then keeps one
// click from reaching the handler twice. The path is stored as the entry's text, and the click
// handlers read it back from there.
void CWelcomeScreen::SetRecentProjects(const QStringList &paths)
{
    m_RecentMenu->clear();
    for (const QString &path : paths)
        m_RecentMenu->addAction(path);
    connect(m_RecentMenu, &QMenu::triggered, this, &CWelcomeScreen::OnMenuItemRecentProjectClicked,
            Qt::UniqueConnection);
    m_DropDown->setEnabled(!paths.isEmpty());
}

// Each child gets the application font but keeps its own bold setting, otherwise the title would
// lose its weight. The font is applied on every run, before the screen is shown.
int CWelcomeScreen::Run()
{
    const QFont font = GUI_GetFont(FONT_APP);
    for (QWidget *child : findChildren<QWidget *>()) {
        QFont own = font;
        own.setBold(child->font().bold());
        child->setFont(own);
    }
    exec();
    return GetResult();
}

void CWelcomeScreen::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    GUI_CenterOnParent(this);
    setFocus();
}

// Return and Enter click the focused button, the drop-down included, as it is a QAbstractButton
// too. With the focus elsewhere, or on any other key, the base class decides.
void CWelcomeScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget())) {
            button->animateClick(); // shown pressed for 100 ms, then clicked
            return;
        }
    }
    // Escape closes with the Escape result and no choice.
    CDialog::keyPressEvent(event);
}

// The choice is stored before close(), so it is in place when exec() returns. It tells what was
// picked; the dialog result does not.
void CWelcomeScreen::Choose(int choice)
{
    m_Choice = choice;
    close();
}

void CWelcomeScreen::OnButtonStartEmptyClicked()
{
    Choose(CHOICE_START_EMPTY);
}

void CWelcomeScreen::OnButtonCreateNewClicked()
{
    Choose(CHOICE_CREATE_NEW);
}

void CWelcomeScreen::OnButtonLoadExistingClicked()
{
    Choose(CHOICE_OPEN_EXISTING);
}

// Opens the first entry, which is the most recent project by the order given to SetRecentProjects.
// Without entries the button acts like "Start with Empty Project" and no path is set.
void CWelcomeScreen::OnButtonLoadRecentClicked()
{
    const QList<QAction *> entries = m_RecentMenu->actions();
    if (entries.isEmpty()) {
        Choose(CHOICE_START_EMPTY);
        return;
    }
    m_ChosenPath = entries.first()->text();
    Choose(CHOICE_OPEN_RECENT);
}

void CWelcomeScreen::OnMenuItemRecentProjectClicked(QAction *action)
{
    if (!action)
        return;
    m_ChosenPath = action->text();
    Choose(CHOICE_OPEN_RECENT);
}

// Only opens the menu; popup() returns at once and the choice arrives through the menu's triggered
// signal. The menu overlaps the lowest quarter of the button: at a height of 45 it starts at 45 -
// 11 = 34. popup() expects screen coordinates, hence mapToGlobal.
void CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked()
{
    const int h = m_LoadRecent->height();
    m_RecentMenu->popup(m_LoadRecent->mapToGlobal(QPoint(MENU_X_OFFSET, h - h / 4)));
}
