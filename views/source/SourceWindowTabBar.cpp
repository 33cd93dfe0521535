// The document tab bar of the source window: the current tab is never scrolled out of sight (a
// tab beyond the visible width swaps places with the first; the button at the right lists every
// tab instead of scroll buttons), the current tab is highlighted while the window has the focus,
// a document with unsaved changes shows one trailing "*", a right click makes a tab current, and
// a click on a close button that first brings the focus into the window still closes its tab.

#include "views/source/SourceWindow.h"

#include "gui/Colors.h"
#include "gui/DocTabWidget.h"
#include "gui/SideBar.h"
#include "views/source/SourceEditor.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

constexpr int kTabRightGap = 5;       // pixels between the last visible tab and the list button
constexpr int kSelectedTabExtra = 26; // the current tab's width beyond its bold text
constexpr int kDropDownIconSide = 16;
const QChar kModifiedMark = QLatin1Char('*');

const char *const kFocusedSheet =
    "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button "
    "{subcontrol-position:right}QTabBar::close-button:selected {image: "
    "url(:/Resources/Icons/titlebar-close-icon-white.png); icon-size:10px}QTabBar::close-button:!selected "
    "{image: url(:/Resources/Icons/titlebar-close-icon.png); icon-size:10px}QTabBar::close-button:hover "
    "{image: "
    "url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}QTabBar::tab {margin-left:0px; "
    "margin-right:-6px}QTabBar::tab {padding-top:2px}QTabBar::tab {padding-bottom:2px}QTabBar::tab "
    "{padding-left:12px}QTabBar::tab {padding-right:12px}QTabBar::tab:selected {font-weight: bold; color: "
    "palette(highlighted-text); background-color: palette(highlight)}QTabBar::tab:selected {min-width:";
const char *const kFocusedSheetEnd = "px}QTabBar::scroller {width: 0px}";
const char *const kUnfocusedSheet =
    "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button "
    "{subcontrol-position:right}QTabBar::close-button {image: "
    "url(:/Resources/Icons/titlebar-close-icon.png); "
    "icon-size:10px}QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png); "
    "icon-size:10px}QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab "
    "{padding-top:2px}QTabBar::tab "
    "{padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}QTabBar::scroller "
    "{width: 0px}";

// Every colour group's base colour.
void SetBaseColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    widget->setPalette(palette);
}

} // namespace

void CSourceWindow::BuildTabBar()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/Icons/arrow-down.png"),
                 QSize(kDropDownIconSide, kDropDownIconSide), QIcon::Active, QIcon::Off);
    icon.addFile(QStringLiteral(":/Resources/Icons/arrow-down-disabled.png"),
                 QSize(kDropDownIconSide, kDropDownIconSide), QIcon::Normal, QIcon::Off);
    m_TabBarDropDownButton->setIcon(icon);
    m_TabBarDropDownButton->setStyleSheet(
        QStringLiteral("border:-1px; margin-right:-1px; margin-top:0px;background:transparent"));
    m_TabBarDropDownButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_TabBarDropDownButton->setAutoFillBackground(true);
    m_TabBarDropDownButton->setAutoRaise(true);
    connect(m_TabBarDropDownButton, &QToolButton::pressed, this, &CSourceWindow::OnTabBarArrowButtonPressed);
    // No scroll buttons: the current tab is kept in sight by swapping, the list names the rest.
    m_TabWidget->tabBar()->setUsesScrollButtons(false);
    m_TabWidget->tabBar()->setExpanding(false);
    // After the document switch itself (connected first), the tab row follows.
    connect(m_TabWidget, &QTabWidget::currentChanged, this, &CSourceWindow::UpdateDocTabBar);
    connect(m_Editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::UpdateDocTabBarTexts);
    connect(m_TabWidget->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        OnTabBarClicked(pos, Qt::RightButton);
        OnTabBarContextMenuRequested(pos);
    });

    // The document list popup floats over the text and follows the documents.
    m_DocTabWidget = new CDocTabWidget(m_Editor);
    connect(m_DocTabWidget, &CDocTabWidget::DocumentSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            Open(path, DOC_OPEN_FRONT, -1, QPoint(0, 0));
    });
    connect(this, &CSourceWindow::DocumentOpened, m_DocTabWidget, &CDocTabWidget::OnDocumentOpened);
    connect(this, &CSourceWindow::DocumentClosed, m_DocTabWidget, &CDocTabWidget::OnDocumentClosed);
    connect(this, &CSourceWindow::ActiveDocumentChanged, m_DocTabWidget,
            &CDocTabWidget::OnActiveDocumentChanged);
    m_DocTabWidget->hide();
}

void CSourceWindow::KeepCurrentTabVisible()
{
    // Unshown, the tab row has no width of its own yet: nothing to keep in sight.
    if (!m_TabWidget->isVisible())
        return;
    QTabBar *bar = m_TabWidget->tabBar();
    const int current = m_TabWidget->currentIndex();
    const int limit = m_TabWidget->width() - m_TabBarDropDownButton->width() - kTabRightGap;
    if (current <= 0 || bar->tabRect(current).right() <= limit)
        return;
    // The current document goes to the front, the first takes its place.
    QWidget *currentPage = m_TabWidget->widget(current);
    QWidget *firstPage = m_TabWidget->widget(0);
    const QString currentText = m_TabWidget->tabText(current);
    const QString firstText = m_TabWidget->tabText(0);
    m_TabWidget->setUpdatesEnabled(false);
    {
        const QSignalBlocker blocker(m_TabWidget);
        m_TabWidget->removeTab(current);
        m_TabWidget->removeTab(0);
        m_TabWidget->insertTab(0, currentPage, currentText);
        m_TabWidget->insertTab(current, firstPage, firstText);
        m_TabWidget->setTabToolTip(0, currentPage->objectName());
        m_TabWidget->setTabToolTip(current, firstPage->objectName());
        m_TabWidget->setCurrentIndex(0);
    }
    m_TabWidget->setUpdatesEnabled(true);
    RenumberTabs();
}

void CSourceWindow::UpdateDocTabBar()
{
    if (!m_TabWidget || m_TabWidget->count() == 0)
        return;
    KeepCurrentTabVisible();
    // A press on a close button that moved the focus into the window first still closes its tab.
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        QTabBar *bar = m_TabWidget->tabBar();
        const QPoint cursor = QCursor::pos();
        for (int tab = m_TabWidget->count() - 1; tab >= 0; --tab) {
            QWidget *close = bar->tabButton(tab, QTabBar::RightSide);
            if (close && close->isVisible() && close->rect().contains(close->mapFromGlobal(cursor)))
                OnTabCloseRequested(tab);
        }
    }
    UpdateDocTabBarHighlights();
    UpdateDocTabBarTexts();
}

void CSourceWindow::UpdateDocTabBarHighlights()
{
    QTabBar *bar = m_TabWidget->tabBar();
    if (HasFocus() && m_TabWidget->count() > 0) {
        QFont bold = m_TabWidget->font();
        bold.setWeight(QFont::Bold); // what the style sheet's "bold" draws the current tab with
        const int textWidth =
            QFontMetrics(bold).horizontalAdvance(m_TabWidget->tabText(m_TabWidget->currentIndex()));
        m_TabWidget->setStyleSheet(QLatin1String(kFocusedSheet) +
                                   QString::number(textWidth + kSelectedTabExtra) +
                                   QLatin1String(kFocusedSheetEnd));
        SetBaseColour(bar, bar->palette().color(QPalette::Highlight));
    } else {
        m_TabWidget->setStyleSheet(QLatin1String(kUnfocusedSheet));
        SetBaseColour(bar, QApplication::palette().color(QPalette::Base));
    }
}

void CSourceWindow::UpdateDocTabBarTexts()
{
    for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
        const CSrcFile *doc = FindDoc(GetTabFileNo(tab));
        if (!doc)
            continue;
        const bool modified = m_Editor->HasUnsavedChanges(I32(doc->FileNo));
        QString text = m_TabWidget->tabText(tab);
        if (text.contains(kModifiedMark) == modified)
            continue;
        text.remove(kModifiedMark);
        if (modified)
            text += kModifiedMark;
        m_TabWidget->setTabText(tab, text);
    }
}

void CSourceWindow::OnTabBarClicked(const QPoint &pos, int button)
{
    if (button == Qt::RightButton) {
        const int tab = m_TabWidget->tabBar()->tabAt(pos);
        if (tab >= 0)
            m_TabWidget->setCurrentIndex(tab);
    }
    UpdateActions();
}

void CSourceWindow::OnTabBarArrowButtonPressed()
{
    QMenu menu(this);
    for (int tab = 0; tab < m_TabWidget->count(); ++tab)
        menu.addAction(m_TabWidget->tabText(tab))->setData(tab);
    // Right edge lined up with the button's.
    const QRect button = m_TabBarDropDownButton->geometry();
    const QPoint corner =
        button.bottomLeft() + QPoint(m_TabBarDropDownButton->sizeHint().width() - menu.sizeHint().width(), 1);
    const QAction *chosen = menu.exec(m_TabBarDropDownButton->parentWidget()->mapToGlobal(corner));
    if (chosen)
        m_TabWidget->setCurrentIndex(chosen->data().toInt());
}

void CSourceWindow::OnFocusChanged(bool hasFocus)
{
    if (hasFocus) {
        // Whatever part of the window was clicked (tab bar, side bar, header), keys go to the text,
        // and the other windows follow the cursor line again.
        m_Editor->setFocus(Qt::OtherFocusReason);
        OnCursorPositionChanged();
    } else {
        // The focused-selection highlights mark where this window's cursor is; without the focus
        // they would point at a place the keys no longer go to.
        m_Editor->ClearHighlights(GUI_GetColor(COLOR_SELECTION_HIGHLIGHT));
        if (m_HeaderBarUpdateTimer)
            m_HeaderBarUpdateTimer->stop();
    }
    m_SideBar->update();
    UpdateDocTabBar();
    CWindow::OnFocusChanged(hasFocus);
}

void CSourceWindow::OnSizeChanged(int, int)
{
    if (m_TabWidget && m_TabWidget->count() > 0)
        KeepCurrentTabVisible();
}
