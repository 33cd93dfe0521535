// Moving through the text by search and by number: find next and previous through the find
// dialog, go to a line, cycling through the open documents, selecting found text, and the text
// positions and observation points of clicks.

#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/SysVars.h"
#include "gui/DocTabWidget.h"
#include "gui/FindReplaceDialog.h"
#include "gui/InputDialog.h"
#include "views/source/SourceEditor.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace {

// Rows of the user-action table these actions run or are linked to.
enum FIND_ACTION_ROWS : int
{
    // Run by OnActionGotoLineTriggered with the line typed in. It is not the row of the window's
    // own action: ROW_SRC_SHOW_LINE, which only opens the dialog, is.
    ROW_SHOW_LINE = 169,
    ROW_SRC_FIND_NEXT = 277,
    ROW_SRC_FIND_NEXT_UNDER_CURSOR = 278,
    ROW_SRC_FIND_PREV = 279,
    ROW_SRC_SHOW_NEXT_DOCUMENT = 280,
    ROW_SRC_SHOW_PREV_DOCUMENT = 281,
    ROW_SRC_SHOW_LINE = 282,
};

constexpr int kColumnMargin = 10; // columns kept in sight beside a selected text

} // namespace

// One table drives the set-up: each entry becomes an action, and its trigger runs the entry's
// function on this window. Enabled states are left to UpdateNavigationActions.
void CSourceWindow::BuildNavigationActions()
{
    // The find actions report whether they found something; the trigger has no use for it.
    static const struct
    {
        // UpdateNavigationActions finds the action again by this name, so both tables must spell
        // it alike. ShowActionRow returns at once on a null action, so a mismatch would leave the
        // state unchanged without any message.
        const char *ObjectName;
        const char *Text;
        // -1 stands for an action without a row in the user-action table, as with the header bar
        // lock.
        int Row;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can be static.
        void (*Run)(CSourceWindow &window);
    } kActions[] = {
        {"actionSrcFindNext", "Find Ne&xt", ROW_SRC_FIND_NEXT,
         [](CSourceWindow &w) { w.OnActionFindNextTriggered(); }},
        {"actionSrcFindNextUnderCursor", "Find Ne&xt", ROW_SRC_FIND_NEXT_UNDER_CURSOR,
         [](CSourceWindow &w) { w.OnActionFindNextUnderCursorTriggered(); }},
        {"actionSrcFindPrev", "Find Pre&vious", ROW_SRC_FIND_PREV,
         [](CSourceWindow &w) { w.OnActionFindPrevTriggered(); }},
        {"actionSrcShowLine", "Go To &Line...", ROW_SRC_SHOW_LINE,
         [](CSourceWindow &w) { w.OnActionGotoLineTriggered(); }},
        {"actionSrcShowNextDocument", "Show Ne&xt Document", ROW_SRC_SHOW_NEXT_DOCUMENT,
         [](CSourceWindow &w) { w.OnActionShowNextDocumentTriggered(); }},
        {"actionSrcShowPrevDocument", "Show &Previous Document", ROW_SRC_SHOW_PREV_DOCUMENT,
         [](CSourceWindow &w) { w.OnActionShowPrevDocumentTriggered(); }},
        {"actionSrcLockHeaderBar", "Loc&k Header Bar", -1,
         [](CSourceWindow &w) { w.OnActionLockHeaderBarTriggered(); }},
    };
    for (const auto &entry : kActions) {
        QAction *action = MakeWindowAction(entry.ObjectName, QLatin1String(entry.Text), entry.Row);
        const auto run = entry.Run;
        ConnectAction(this, action, &QAction::triggered, this, [this, run] { run(*this); });
    }
    // The pointer is used unchecked on the next line, so the name must stay the one in the table.
    // The member is kept because the header bar code sets and reads the check mark through it.
    m_ActionLockHeaderBar = findChild<QAction *>(QStringLiteral("actionSrcLockHeaderBar"));
    m_ActionLockHeaderBar->setCheckable(true);
}

// The actions stay visible and are only enabled or disabled, from the shown document, the text at
// the cursor and the number of tabs.
void CSourceWindow::UpdateNavigationActions()
{
    const CSrcFile doc = GetActiveFile();
    const bool hasText = !doc.Path.isEmpty() && doc.Present;
    // Selection or word, the same two sources OnActionFindNextUnderCursorTriggered tries, so the
    // action is enabled only when that search has a text.
    const bool hasWord = hasText && !(GetSelectedText().isEmpty() && GetWordUnderCursor().isEmpty());
    const int tabs = m_TabWidget->count();
    const bool cyclePopup = SysVar_GetValue(SysVar_GetRow(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED)) != 0;
    // The popup can list a single document, while direct switching needs a second one to go to.
    // With one tab the actions are enabled in popup mode and disabled otherwise, which matches the
    // guards in the two handlers.
    const bool canCycle = cyclePopup ? m_DocTabWidget && tabs > 0 : tabs > 1;
    const struct
    {
        const char *ObjectName;
        int Row;
        bool Enabled;
    } states[] = {
        {"actionSrcFindNext", ROW_SRC_FIND_NEXT, hasText},
        {"actionSrcFindPrev", ROW_SRC_FIND_PREV, hasText},
        {"actionSrcFindNextUnderCursor", ROW_SRC_FIND_NEXT_UNDER_CURSOR, hasWord},
        {"actionSrcShowLine", ROW_SRC_SHOW_LINE, hasText},
        {"actionSrcShowNextDocument", ROW_SRC_SHOW_NEXT_DOCUMENT, canCycle},
        {"actionSrcShowPrevDocument", ROW_SRC_SHOW_PREV_DOCUMENT, canCycle},
    };
    // ShowActionRow sets the state through the row only when this action is the one linked to it,
    // and otherwise on the action itself.
    for (const auto &state : states)
        ShowActionRow(findChild<QAction *>(QLatin1String(state.ObjectName)), state.Row, true, state.Enabled);
}

// ---- Find

bool CSourceWindow::FindAgain(const QString &text, const QPoint &start, bool backwards)
{
    CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance();
    const CSrcFile doc = GetActiveFile();
    if (!dialog || text.isEmpty() || doc.Path.isEmpty())
        return false;
    dialog->SetCurrentDocument(doc.Path);
    // The direction is the dialog's own; this search only borrows it.
    const bool wasBackwards = dialog->IsSearchBackwards();
    dialog->SetSearchBackwards(backwards);
    const bool found = dialog->FindAgain(text, doc.Path, start);
    // Restored whether or not a match was found. Otherwise one find previous would leave the
    // dialog searching backwards, and find next, which reads that flag, would turn round too.
    dialog->SetSearchBackwards(wasBackwards);
    return found;
}

// Follows the direction set in the dialog, so it can search backwards; find previous and find
// under cursor fix their own direction.
bool CSourceWindow::OnActionFindNextTriggered()
{
    CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance();
    return dialog && FindAgain(dialog->GetSearchText(), m_Editor->Cursor, dialog->IsSearchBackwards());
}

bool CSourceWindow::OnActionFindPrevTriggered()
{
    CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance();
    if (!dialog)
        return false;
    // From the selection's start: a selected match is not found again, so repeated searches walk
    // backwards over adjacent matches.
    const CTextSelection &selection = m_Editor->Selection;
    const QPoint start = selection.IsEmpty() ? m_Editor->Cursor : selection.GetRect().topLeft();
    return FindAgain(dialog->GetSearchText(), start, true);
}

bool CSourceWindow::OnActionFindNextUnderCursorTriggered()
{
    QString text = GetSelectedText();
    if (text.isEmpty())
        text = GetWordUnderCursor();
    return FindAgain(text, m_Editor->Cursor, false);
}

void CSourceWindow::SelectTextIn(U32 fileNo, const QPoint &textPos, int length)
{
    const CSrcFile doc = GetFile(fileNo);
    if (doc.Path.isEmpty())
        return;
    // The file must be in front before the selection is made, because SelectText works on the
    // active file and the shared editor.
    Open(doc.Path, DOC_OPEN_FRONT, -1, QPoint(0, 0));
    SelectText(textPos, length, true);
}

void CSourceWindow::SelectText(const QPoint &textPos, int length, bool centerInEditor)
{
    // Rows count from 0: in a text of 40 rows, 0 to 39 are accepted and 40 is ignored.
    if (!GetActiveFile().Present || textPos.y() < 0 || textPos.y() >= m_Editor->GetRowCount())
        return;
    m_Editor->SelectRange(textPos, length);
    // Half the visible rows as margin asks for the middle of the view: with 30 rows in sight, 15.
    // A margin of 0 only asks for the row to be in sight.
    const int margin = centerInEditor ? m_Editor->GetVisibleRowCount() / 2 : 0;
    m_Editor->EnsureRowVisible(textPos.y(), margin);
    m_Editor->EnsureColumnVisible(textPos.x(), kColumnMargin);
    OnCursorPositionChanged();
}

// ---- Go to line

void CSourceWindow::OnActionGotoLineTriggered()
{
    const QAction *action = findChild<QAction *>(QStringLiteral("actionSrcShowLine"));
    const auto dialog = std::make_unique<CInputDialog>(this);
    QString title = action ? action->text() : QString();
    // Turns the menu text "Go To &Line..." into the title "Go To Line".
    dialog->SetTitle(title.remove(QStringLiteral("...")).remove(QLatin1Char('&')));
    dialog->SetGroupTitle(QStringLiteral("Line"));
    dialog->lineEdit->setText(QStringLiteral("1"));
    if (action && !action->icon().isNull())
        dialog->setWindowIcon(action->icon());
    const QString text = dialog->GetText();
    if (dialog->GetResult() != CDialog::RESULT_ACCEPTED)
        return;
    // An empty answer goes to the command too, which says what is wrong with it.
    ACTION_Exec(ROW_SHOW_LINE, text);
}

// ---- Documents

void CSourceWindow::OnActionShowNextDocumentTriggered()
{
    const int count = m_TabWidget->count();
    if (SysVar_GetValue(SysVar_GetRow(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED)) != 0) {
        if (!m_DocTabWidget || count == 0)
            return;
        // Preselects the second entry, or the first when there is just one: 5 documents give row
        // 1, 1 document gives row 0.
        m_DocTabWidget->GetListWidget()->setCurrentRow(std::min(1, count - 1));
        m_DocTabWidget->show();
        return;
    }
    // Wraps at the end: with 3 tabs, index 2 goes to (2 + 1) % 3 = 0. The guard also keeps the
    // modulo from dividing by zero when no tab is open.
    if (count > 1)
        m_TabWidget->setCurrentIndex((m_TabWidget->currentIndex() + 1) % count);
}

void CSourceWindow::OnActionShowPrevDocumentTriggered()
{
    const int count = m_TabWidget->count();
    if (SysVar_GetValue(SysVar_GetRow(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED)) != 0) {
        if (!m_DocTabWidget || count == 0)
            return;
        m_DocTabWidget->GetListWidget()->setCurrentRow(count - 1);
        m_DocTabWidget->show();
        return;
    }
    // The first tab wraps to the last, so with 3 tabs index 0 goes to 2. The test is explicit
    // because -1 % 3 is -1 in C++, not 2.
    if (count > 1)
        m_TabWidget->setCurrentIndex(m_TabWidget->currentIndex() <= 0 ? count - 1
                                                                      : m_TabWidget->currentIndex() - 1);
}

// ---- Text positions and observation points

QPoint CSourceWindow::GetTextPosAt(const QPoint &editorPos) const
{
    // The row comes first because the column is looked up within it. In the result x is the
    // column, raised to at least 0, and y is the row, passed on as found.
    const int row = m_Editor->GetRowAt(editorPos.y());
    const int column = m_Editor->GetColumnAt(row, m_Editor->GetTextX(editorPos, true));
    return QPoint(std::max(column, 0), row);
}

QPoint CSourceWindow::GetWindowPos(const QPoint &textPos) const
{
    if (!m_Editor)
        return QPoint(0, 0);
    const QPoint origin = m_Editor->GetCanvas()->mapTo(this, QPoint(0, 0));
    // Horizontal scrolling is subtracted in pixels, after the column has been turned into pixels.
    const int x = origin.x() + m_Editor->GetTextLeft() + m_Editor->GetColumnX(textPos.y(), textPos.x()) -
                  m_HBar->value();
    // The vertical scroll bar counts rows, so the difference is scaled by the line height: row 25
    // with row 20 on top and 16-pixel lines lies 80 pixels below the canvas top. Rows scrolled off
    // above give a y above it.
    const int y = origin.y() + (textPos.y() - m_VBar->value()) * std::max(m_Editor->LineHeight, 1);
    return QPoint(x, y);
}

// The click arrives in editor pixels; the observation point takes the column first, then the row.
void CSourceWindow::OnEditorDoubleClicked(const QPoint &editorPos, int)
{
    const QPoint textPos = GetTextPosAt(editorPos);
    AddObsvPoint(textPos.x(), textPos.y());
}
