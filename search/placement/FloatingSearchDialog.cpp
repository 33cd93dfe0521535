/*
 * Keeps a find dialog at its stored place and reacts to what its event filter sees. setVisible and
 * showEvent put the dialog at m_Place, moveEvent writes the user's moves back into it, and a move
 * of the parent carries the dialog along. The same filter serves the panel arrows and the Return
 * key, for the controls on which it has been installed.
 */
#include "search/placement/FloatingSearchDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

CFloatingSearchDialog::CFloatingSearchDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    if (parent)
        parent->installEventFilter(this);
}

QWidget *CFloatingSearchDialog::AddFindPage(QVBoxLayout *layout)
{
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    tabs->setDocumentMode(true);
    tabs->setUsesScrollButtons(false);
    tabs->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("tabFind"));
    tabs->addTab(page, QStringLiteral("Find"));
    layout->addWidget(tabs);
    return page;
}

void CFloatingSearchDialog::setVisible(bool visible)
{
    // A window shown without a position of its own is put where the window system chooses (over its
    // parent's centre), whatever its show event says.
    if (visible && !isVisible())
        DialogPlace_PlaceBesideParent(m_Place, *this);
    QDialog::setVisible(visible);
}

void CFloatingSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Again now that the frame has its size.
    DialogPlace_PlaceBesideParent(m_Place, *this);
}

void CFloatingSearchDialog::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    if (DialogPlace_IsUserMove(m_Place, *this))
        StorePlace();
}

void CFloatingSearchDialog::AddOptionPanel(const OPTION_PANEL &panel, bool *shown)
{
    // The flag is kept by address: it has to live as long as the dialog handles events.
    m_Panels.append({panel, shown});
}

void CFloatingSearchDialog::UpdateOptionPanels()
{
    for (const WATCHED_PANEL &watched : m_Panels)
        OptionPanel_Show(watched.Panel, *watched.Shown);
}

bool CFloatingSearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Move)
            DialogPlace_FollowParent(m_Place, *this);
        // Leaving here for the parent keeps a Return pressed in the main window from running Find
        // All.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        for (const WATCHED_PANEL &panel : m_Panels)
            if (watched == panel.Panel.Toggle) {
                *panel.Shown = !*panel.Shown;
                UpdateOptionPanels();
                // False lets the arrow receive the press as well.
                return false;
            }
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnFindAllKey();
            // Consumed, so that the key doesn't also press the dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
