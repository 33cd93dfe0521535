/*
 * Builds the preferences dialog: a page tree on the left, a stack of pages on the right, and a
 * variable editor as the one page, filled with the preference ids. A tree item carries its page id
 * while the stack is addressed by position, so tree items and stacked pages must be added in the
 * same order. SelectPage relies on that to move both together.
 */
#include "mainwindow/ConfigDialogs.h"

#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "views/data/SysVarsEditor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Both bounds are included, so a variable id placed anywhere between them is handed to the
// preferences editor as well.
QList<int> PreferenceIds()
{
    QList<int> ids;
    for (int id = SYSVAR_FIRST_PREF; id <= SYSVAR_LAST_PREF; ++id)
        ids.append(id);
    return ids;
}

// Both signals are wired whatever buttons are asked for. Close has the reject role in Qt, so it
// ends the dialog through reject().
QDialogButtonBox *AddButtons(QDialog *dialog, QLayout *layout, QDialogButtonBox::StandardButtons buttons)
{
    auto *box = new QDialogButtonBox(buttons, dialog);
    box->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    return box;
}

} // namespace

CPreferencesDialog::CPreferencesDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_PageTree = new QTreeWidget(this);
    m_PageTree->setHeaderHidden(true);
    m_PageTree->setMaximumWidth(180);
    m_Pages = new QStackedWidget(this);
    m_Editor = new CSysVarsEditor(m_Pages);
    // A page shows the preferences by their labels, without names and descriptions.
    m_Editor->setColumnHidden(CSysVarsEditor::COL_NAME, true);
    m_Editor->setColumnHidden(CSysVarsEditor::COL_DESCRIPTION, true);
    m_Editor->setColumnHidden(CSysVarsEditor::COL_PREFERENCE, false);
    m_Editor->horizontalHeader()->setSectionResizeMode(CSysVarsEditor::COL_VALUE, QHeaderView::Stretch);
    m_Editor->horizontalHeader()->setVisible(false);
    m_Editor->SetVarIds(PreferenceIds());
    m_Pages->addWidget(m_Editor);
    auto *general = new QTreeWidgetItem(m_PageTree, {tr("General")});
    general->setData(0, PAGE_ID_ROLE, int(PAGE_GENERAL));
    row->addWidget(m_PageTree);
    row->addWidget(m_Pages, 1);
    layout->addLayout(row);
    AddButtons(this, layout, QDialogButtonBox::Close);
    resize(760, 480);
    GUI_InitDialogStyle(this);
}

// The matching item's row doubles as the stack index. An unknown id leaves tree and stack as they
// were.
bool CPreferencesDialog::SelectPage(int pageId)
{
    for (int i = 0; i < m_PageTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_PageTree->topLevelItem(i);
        if (item->data(0, PAGE_ID_ROLE).toInt() == pageId) {
            m_PageTree->setCurrentItem(item);
            m_Pages->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

int CPreferencesDialog::GetCurrentPage() const
{
    // The tree may have no current item, for instance when it was never given one; -1 then stands
    // for no page.
    const QTreeWidgetItem *item = m_PageTree->currentItem();
    return item ? item->data(0, PAGE_ID_ROLE).toInt() : -1;
}
