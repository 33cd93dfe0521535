/*
 * Shows the project's system variables in an editable table inside a modal dialog and saves them
 * to the project on request. The constructor builds the layout, fills the table and then fits the
 * dialog to the resulting columns. Both buttons arrive in one click handler, which ends an open
 * edit before it saves. Saving first checks that the values can be written as script text and only
 * then writes; if either step fails, the dialog stays open with the values still in the table.
 */
#include "views/data/SysVarsDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "views/data/SysVarsEditor.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>

CSysVarsDialog::CSysVarsDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("SysVarsDialog"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setModal(true);
    m_Layout = new QGridLayout(this);
    m_Layout->setObjectName(QStringLiteral("gridLayout"));
    m_Layout->setContentsMargins(LAYOUT_MARGIN, LAYOUT_MARGIN, LAYOUT_MARGIN, LAYOUT_MARGIN);
    m_Layout->setHorizontalSpacing(LAYOUT_MARGIN);
    m_Editor = new CSysVarsEditor(this);
    m_Editor->setObjectName(QStringLiteral("tableWidget"));
    m_Layout->addWidget(m_Editor, 0, 0);
    m_Line = new QFrame(this);
    m_Line->setObjectName(QStringLiteral("line"));
    m_Line->setFrameShape(QFrame::HLine);
    m_Line->setFrameShadow(QFrame::Sunken);
    m_Layout->addWidget(m_Line, 1, 0);
    m_ButtonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    m_Layout->addWidget(m_ButtonBox, 2, 0);
    setWindowTitle(tr("System Variables"));

    // The dialog's own settings of the editor, after the editor's set-up.
    m_Editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_Editor->setFocusPolicy(Qt::StrongFocus);
    m_Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    m_Editor->setFrameShape(QFrame::Box);
    m_Editor->setSelectionMode(QAbstractItemView::SingleSelection);
    m_Editor->setTextElideMode(Qt::ElideNone);
    m_Editor->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Editor->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Editor->setSortingEnabled(true);
    m_Editor->horizontalHeader()->setDefaultSectionSize(CSysVarsEditor::DEFAULT_SECTION_WIDTH);
    m_Editor->horizontalHeader()->setMinimumSectionSize(CSysVarsEditor::MIN_SECTION_WIDTH);
    m_Editor->horizontalHeader()->setStretchLastSection(true);
    m_Editor->verticalHeader()->setVisible(false);

    GUI_InitDialogStyle(this);
    ACTION_LinkWidgetActions(this);
    // The table is filled after the style and header settings and before the widths are added up,
    // so the sum below uses the columns as they stand with their contents.
    m_Editor->SetVarIds(SysVar_GetProjectVarIds());
    int width = 0;
    const QHeaderView *header = m_Editor->horizontalHeader();
    for (int col = 0; col < header->count(); ++col) {
        // Hidden columns take no room and are left out. If the visible ones measure 150 and 250,
        // with a margin of 9 and a frame of 1, the dialog becomes 400 + 18 + 2 = 420 wide.
        if (!header->isSectionHidden(col))
            width += header->sectionSize(col);
    }
    resize(width + 2 * LAYOUT_MARGIN + 2 * m_Editor->frameWidth(),
           HEIGHT_IN_LINES * GUI_GetLineHeight(FONT_APP));
    GUI_CenterOnParent(this);
    // Only the label changes. The button keeps its standard role, so the click handler still
    // recognises it as Save.
    if (QPushButton *save = m_ButtonBox->button(QDialogButtonBox::Save))
        save->setText(tr("  Save to Project  "));
    connect(m_ButtonBox, &QDialogButtonBox::clicked, this, &CSysVarsDialog::OnButtonClicked);
}

void CSysVarsDialog::OnButtonClicked(QAbstractButton *button)
{
    const QDialogButtonBox::StandardButton which = m_ButtonBox->standardButton(button);
    if (which == QDialogButtonBox::Close) {
        close();
    } else if (which == QDialogButtonBox::Save) {
        // Ends an open edit, so that its value is the one saved.
        m_Editor->setCurrentItem(nullptr);
        // A failed save keeps the dialog open, so the user can correct the value and try again.
        if (SaveToProject())
            close();
    }
}

bool CSysVarsDialog::SaveToProject()
{
    // A text that would end its string in the project script is refused before anything is
    // written (the refusal names the value in the log).
    bool writable = true;
    // This call is a trial run: the command lines it returns are discarded, and only the flag
    // matters. It starts as true and is expected to be cleared when a value cannot be written.
    CProject::BuildSystemSettingsCmdLines(&writable);
    if (!writable) {
        MsgBox_ProjectSaveFailed(
            tr("a text value holds a double quote or a line break; change it and save again"));
        return false;
    }
    // A failed write is reported by the project (message box and log).
    return CProject::GetInstance()->SaveSystemSettings();
}
