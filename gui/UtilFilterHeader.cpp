/*
 * Adds a row of filter editors under the column titles of a horizontal table header and reports
 * edits through SignalFilterChanged. CreateLineEditors fills the editor list and has to run before
 * SetComboEditor, which swaps a line edit for a combo box. sizeHint and updateGeometries reserve
 * the same extra height, and AdjustPositions puts the editors under their sections after resizing,
 * moving, scrolling or toggling. The context menu shows and hides columns and the filter row. The
 * count of shown columns and the visual position of the last one are kept in step for this.
 */
#include "gui/UtilFilterHeader.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

UtilFilterHeader::UtilFilterHeader(QTableView *view) : QHeaderView(Qt::Horizontal, view), m_View(view)
{
    m_FilterAction = new QAction(tr("Filter"), this);
    m_FilterAction->setCheckable(true);
    // Checked before the connection is made, so setting the initial state does not run
    // OnToggleFilter.
    m_FilterAction->setChecked(m_FiltersShown);
    connect(m_FilterAction, &QAction::toggled, this, &UtilFilterHeader::OnToggleFilter);
    connect(this, &QHeaderView::sectionResized, this, &UtilFilterHeader::AdjustPositions);
    connect(this, &QHeaderView::sectionMoved, this, &UtilFilterHeader::OnSectionMoved);
    // The editors are not scrolled along with the sections, so they are placed again whenever the
    // table scrolls sideways.
    if (view)
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                &UtilFilterHeader::AdjustPositions);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &UtilFilterHeader::OnContextMenu);
}

UtilFilterHeader::~UtilFilterHeader()
{
    // The records own the editors; free them before QObject deletes the children.
    m_Editors.clear();
}

void UtilFilterHeader::CreateLineEditors()
{
    // Tops the list up to COLUMN_COUNT, so a second call creates nothing and leaves combo boxes in
    // place.
    while (int(m_Editors.size()) < COLUMN_COUNT) {
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(tr("Filter"));
        // Enter can reach OnEditorChanged through more than one of these signals without a change
        // of text, so receivers of SignalFilterChanged must cope with repeats.
        connect(edit, &QLineEdit::returnPressed, this, &UtilFilterHeader::OnEditorChanged);
        connect(edit, &QLineEdit::editingFinished, this, &UtilFilterHeader::OnEditorChanged);
        connect(edit, &QLineEdit::textChanged, this, &UtilFilterHeader::OnEditorChanged);
        edit->setVisible(m_FiltersShown);
        FILTER_EDITOR editor;
        editor.Kind = EDITOR_LINE_EDIT;
        editor.Widget.reset(edit);
        m_Editors.push_back(std::move(editor));
    }
    m_VisibleCount = COLUMN_COUNT;
    m_LastVisiblePos = COLUMN_COUNT - 1;
    AdjustPositions();
}

bool UtilFilterHeader::SetComboEditor(int column, const QStringList &texts, const QString &current,
                                      const QList<QIcon> &icons, const QVariantList &data)
{
    // Callers pass positions and lists from outside data: refuse what would index past an end.
    if (column < 0 || column >= COLUMN_COUNT || column >= int(m_Editors.size()))
        return false;
    const bool plain = icons.isEmpty() && data.isEmpty();
    // Once icons or data are given, both lists must cover the texts: 3 texts with 3 icons and no
    // data are refused.
    if (!plain && (icons.size() < texts.size() || data.size() < texts.size()))
        return false;
    FILTER_EDITOR &editor = m_Editors[size_t(column)];
    QComboBox *box =
        editor.Kind == EDITOR_DROP_DOWN ? static_cast<QComboBox *>(editor.Widget.get()) : nullptr;
    if (box) {
        box->clear();
    } else {
        box = new QComboBox(this);
        box->setEditable(true);
        box->setAutoFillBackground(true);
        box->view()->setTextElideMode(Qt::ElideNone);
        connect(box, &QComboBox::currentIndexChanged, this, &UtilFilterHeader::OnEditorChanged);
        connect(box, &QComboBox::editTextChanged, this, &UtilFilterHeader::OnEditorChanged);
        // Deletes the line edit held so far. Kind has to change together with the widget, because
        // GetFilterValue casts by it.
        editor.Widget.reset(box);
        editor.Kind = EDITOR_DROP_DOWN;
        box->setVisible(m_FiltersShown);
    }
    if (!texts.isEmpty()) {
        // Filling is kept quiet, as adding the first item would already change the index and
        // signal a filter change. The leading empty entry lets the user choose an empty filter;
        // text i therefore sits at index i + 1.
        const QSignalBlocker quiet(box);
        box->addItem(QString());
        for (int i = 0; i < texts.size(); ++i) {
            if (plain)
                box->addItem(texts[i]);
            else
                box->addItem(icons[i], texts[i], data[i]);
        }
    }
    // Measured after filling, so the popup is wide enough for its longest entry beside a scroll
    // bar.
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) +
                                 box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + POPUP_EXTRA_WIDTH);
    AdjustPositions();
    if (!current.isEmpty()) {
        // MatchFixedString ignores case, so "abc" finds "ABC". The blocker is gone by now, so
        // selecting the entry reports a filter change.
        const int found = box->findText(current, Qt::MatchFixedString);
        if (found >= 0)
            box->setCurrentIndex(found);
    }
    return true;
}

// An invalid QVariant means there is no editor for the column; an empty filter gives an empty
// string instead.
QVariant UtilFilterHeader::GetFilterValue(int column) const
{
    if (column < 0 || column >= int(m_Editors.size()))
        return QVariant();
    const FILTER_EDITOR &editor = m_Editors[size_t(column)];
    if (editor.Kind == EDITOR_LINE_EDIT)
        return static_cast<QLineEdit *>(editor.Widget.get())->text();
    if (editor.Kind == EDITOR_DROP_DOWN)
        return static_cast<QComboBox *>(editor.Widget.get())->currentText();
    return QVariant();
}

int UtilFilterHeader::GetEditorKind(int column) const
{
    if (column < 0 || column >= int(m_Editors.size()))
        return EDITOR_NONE;
    return m_Editors[size_t(column)].Kind;
}

QWidget *UtilFilterHeader::GetEditor(int column) const
{
    if (column < 0 || column >= int(m_Editors.size()))
        return nullptr;
    return m_Editors[size_t(column)].Widget.get();
}

int UtilFilterHeader::EditorHeight() const
{
    // The first editor stands for the whole row, so the reserved height does not depend on the
    // others.
    return m_Editors.empty() ? 0 : m_Editors.front().Widget->sizeHint().height();
}

QSize UtilFilterHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (m_FiltersShown && !m_Editors.empty())
        size.setHeight(size.height() + EditorHeight() + m_Gap);
    return size;
}

void UtilFilterHeader::updateGeometries()
{
    // Has to match what sizeHint adds. The bottom margin keeps the sections out of the strip where
    // the editors lie.
    const int bottom = m_FiltersShown && !m_Editors.empty() ? EditorHeight() + m_Gap : 0;
    setViewportMargins(0, 0, 0, bottom);
    QHeaderView::updateGeometries();
    AdjustPositions();
}

void UtilFilterHeader::OnEditorChanged()
{
    emit SignalFilterChanged();
}

void UtilFilterHeader::AdjustPositions()
{
    int remaining = viewport()->width();
    // Asks the base class on purpose: the override includes the editor row and would push the
    // editors down by their own height.
    const int titleHeight = QHeaderView::sizeHint().height();
    int kept = -1;
    for (int column = 0; column < int(m_Editors.size()); ++column) {
        QWidget *editor = m_Editors[size_t(column)].Widget.get();
        const int visual = visualIndex(column);
        // The stretched last section is placed after the loop, when the width used by the others
        // is known.
        if (stretchLastSection() && visual == m_LastVisiblePos) {
            kept = column;
            continue;
        }
        // The header has no such section, for instance while no model is set.
        if (visual < 0)
            continue;
        editor->move(sectionPosition(column) - offset() + 1, m_Gap / 2 + titleHeight);
        editor->resize(sectionSize(column), editor->sizeHint().height());
        remaining -= sectionSize(column);
    }
    if (kept >= 0) {
        QWidget *editor = m_Editors[size_t(kept)].Widget.get();
        editor->move(sectionPosition(kept) - offset() + 1, m_Gap / 2 + titleHeight);
        // In a viewport 500 wide with other sections of 100 and 150, 250 remain; a last section of
        // 200 gets max(199, 250) = 250.
        editor->resize(qMax(sectionSize(kept) - 1, remaining), editor->sizeHint().height());
    }
}

int UtilFilterHeader::NearestShownAtOrBelow(int visual) const
{
    for (int v = visual; v >= 0; --v) {
        if (!isSectionHidden(logicalIndex(v)))
            return v;
    }
    return -1;
}

void UtilFilterHeader::OnSectionMoved(int, int oldVisualIndex, int newVisualIndex)
{
    // A section dropped at or beyond the last shown position becomes the last one. If the last one
    // moves left, its neighbours shift up, so the search starts at the old position: after a move
    // from 4 to 1 the section now at 4 is tried first, then 3.
    if (newVisualIndex >= m_LastVisiblePos)
        m_LastVisiblePos = newVisualIndex;
    else if (oldVisualIndex == m_LastVisiblePos)
        m_LastVisiblePos = NearestShownAtOrBelow(oldVisualIndex);
    AdjustPositions();
}

void UtilFilterHeader::OnToggleFilter(bool show)
{
    // Set first, since sizeHint and updateGeometries below read it.
    m_FiltersShown = show;
    for (FILTER_EDITOR &editor : m_Editors)
        editor.Widget->setVisible(show);
    updateGeometry();
    updateGeometries();
    if (m_View)
        m_View->updateGeometry();
}

void UtilFilterHeader::OnToggleColumn(bool show)
{
    // The column travels in the data of the menu action that sent the signal; a direct call has no
    // sender and does nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const int column = action->data().toInt();
    if (column < 0 || column >= count())
        return;
    if (show) {
        ++m_VisibleCount;
        showSection(column);
        m_LastVisiblePos = qMax(m_LastVisiblePos, visualIndex(column));
    } else {
        // The last shown column cannot be hidden, which would leave no section to open this menu
        // from.
        if (m_VisibleCount <= 1)
            return;
        --m_VisibleCount;
        hideSection(column);
        // The column is already hidden here, so the search passes over it.
        if (visualIndex(column) == m_LastVisiblePos)
            m_LastVisiblePos = NearestShownAtOrBelow(m_LastVisiblePos);
    }
    AdjustPositions();
}

void UtilFilterHeader::OnContextMenu(const QPoint &pos)
{
    if (!model())
        return;
    QMenu menu(this);
    for (int column = 0; column < model()->columnCount(); ++column) {
        QAction *action = menu.addAction(model()->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isSectionHidden(column));
        action->setData(column);
        // `triggered` does not fire for setChecked, so building the menu toggles no column.
        connect(action, &QAction::triggered, this, &UtilFilterHeader::OnToggleColumn);
    }
    menu.addSeparator();
    // The action belongs to the header, so it outlives this local menu and keeps its check mark
    // for the next one.
    menu.addAction(m_FilterAction);
    if (!menu.isEmpty())
        menu.exec(mapToGlobal(pos));
}
