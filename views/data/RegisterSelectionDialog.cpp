/*
 * Turns ticks in a register tree into three results: row paths, CPU register indexes and memory
 * ranges. BuildSelectionModel copies the first register window's model, ClearTopLevelChecks and
 * CheckPaths or SelectDefaultRegisters write the ticks, CollectResults walks the copy to fill the
 * results, and ReleaseSelectionModel deletes it. The shown dialog spreads these steps over
 * showEvent, the button slots and hideEvent, whereas ResetSelection and SetSelection run them in
 * one go and need no dialog. They share the one State() object, so building a model drops the
 * previous one, while the results outlive both model and dialog.
 */
#include "views/data/RegisterSelectionDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/DialogHelpers.h"
#include "gui/FilterHeaderView.h"
#include "gui/ItemRoles.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <functional>

namespace {

// The process-wide state: the view of the dialog that exists, the copy of the register model
// while one exists, and the results. GUI thread only.
struct SELECTION_STATE
{
    // Set by the constructor and cleared by the destructor; while null, the static operations work
    // on a model without a view.
    CTreeView *View = nullptr;
    CRegistersDataModel *Model = nullptr; // owned here
    // The three results change together in CollectResults; showEvent also reads the paths back to
    // restore the ticks.
    QStringList Paths;
    QList<int> CpuRegisters;
    QAddrRanges MemRanges;
};

SELECTION_STATE &State()
{
    static SELECTION_STATE state;
    return state;
}

constexpr int SELECTION_BITS_PER_BYTE = 8;

// Accepts null, so callers can pass a node's parent unchecked: a register without a parent is in
// no CPU group.
bool IsCpuGroup(const REGISTER_NODE *node)
{
    return node && (node->Kind == RN_CPU_GROUP || node->Kind == RN_SUB_GROUP);
}

// Calls `visit` with every register row below `parent` (the walk does not go below registers)
// and its column-0 index, at most MAX_DEPTH levels down.
void ForEachRegisterRow(const CRegistersDataModel *model, const QModelIndex &parent, int depth,
                        const std::function<void(const QModelIndex &, const REGISTER_NODE *)> &visit)
{
    // Callers start at depth 1, so rows on level 100 are still visited and the call for level 101
    // returns here, which bounds the recursion.
    if (depth > CRegisterSelectionDialog::MAX_DEPTH)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COLUMN_NAME, parent);
        const REGISTER_NODE *node = CRegistersDataModel::NodeOf(index);
        // A row without a node is passed over together with whatever lies below it.
        if (!node)
            continue;
        if (node->Kind == RN_REGISTER)
            visit(index, node);
        else
            ForEachRegisterRow(model, index, depth + 1, visit);
    }
}

void CollectCpuRegisters(const CRegistersDataModel *model, QList<int> *indexes)
{
    ForEachRegisterRow(model, QModelIndex(), 1, [indexes](const QModelIndex &, const REGISTER_NODE *node) {
        // A register without CPU index has no place in the core's register table.
        if (IsCpuGroup(node->Parent) && node->Selected && node->CpuIndex != REGISTER_NO_CPU_INDEX)
            indexes->append(int(node->CpuIndex));
    });
}

// Only registers directly below a peripheral count, because the address is the parent's base plus
// the register's offset. Base 0x40000000, offset 0x10 and a size of 32 bits give the range at
// 0x40000010 with 4 bytes.
void CollectMemRanges(const CRegistersDataModel *model, QAddrRanges *ranges)
{
    ForEachRegisterRow(model, QModelIndex(), 1, [ranges](const QModelIndex &, const REGISTER_NODE *node) {
        if (!node->Parent || node->Parent->Kind != RN_PERIPHERAL || !node->Selected)
            return;
        const U64 start = node->Parent->BaseAddress + node->AddressOffset;
        U64 size = node->Size / SELECTION_BITS_PER_BYTE;
        // Unsigned wrap-around reveals the overflow: 4 bytes at 0xFFFFFFFFFFFFFFFE would end at 1,
        // which is below the start, while 4 bytes at 0xFFFFFFFFFFFFFFFC end exactly at the top and
        // are kept. The range is appended either way, with size 0 in the first case.
        if (size > 0 && start + size - 1 < start)
            size = 0; // would pass the top of the address space
        ranges->append(CAddrRange(start, size));
    });
}

// Records the highest checked row of each branch. A checked row stands for everything below it, so
// the walk descends only into partially checked rows and prunes unchecked ones. With one of two
// registers of a group ticked, the group is partial and the path of that register is stored.
void CollectCheckedPaths(const CRegistersDataModel *model, const QModelIndex &parent, int depth,
                         QStringList *paths)
{
    if (depth > CRegisterSelectionDialog::MAX_DEPTH)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COLUMN_NAME, parent);
        const QVariant state =
            model->data(index.sibling(row, CRegistersDataModel::COLUMN_AUTO), Qt::CheckStateRole);
        // Rows that offer no check state are skipped with their children.
        if (!state.isValid())
            continue;
        if (state.toInt() == Qt::Checked)
            paths->append(model
                              ->data(index.sibling(row, CRegistersDataModel::COLUMN_NAME),
                                     CRegistersDataModel::ROLE_NODE_PATH)
                              .toString());
        else if (state.toInt() == Qt::PartiallyChecked)
            CollectCheckedPaths(model, index, depth + 1, paths);
    }
}

// Checks the rows whose paths are listed and takes each match out of the list, so the walk can end
// as soon as the list is empty. Entries still in the list at the end matched no visited row.
void CheckPathsBelow(CRegistersDataModel *model, const QModelIndex &parent, int depth, QStringList *paths)
{
    if (depth > CRegisterSelectionDialog::MAX_DEPTH)
        return;
    for (int row = 0; row < model->rowCount(parent) && !paths->isEmpty(); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COLUMN_NAME, parent);
        const qsizetype at =
            paths->indexOf(model->data(index, CRegistersDataModel::ROLE_NODE_PATH).toString());
        if (at >= 0) {
            model->setData(index.sibling(row, CRegistersDataModel::COLUMN_AUTO), Qt::Checked,
                           Qt::CheckStateRole);
            paths->removeAt(at);
            // Nothing below a matched row is looked up, since checking the row covers its branch,
            // just as CollectCheckedPaths stores only the highest row.
            continue;
        }
        const REGISTER_NODE *node = CRegistersDataModel::NodeOf(index);
        if (node && node->Kind != RN_REGISTER)
            CheckPathsBelow(model, index, depth + 1, paths);
    }
}

void SelectDefaultRows(CRegistersDataModel *model)
{
    ForEachRegisterRow(model, QModelIndex(), 1, [model](const QModelIndex &index, const REGISTER_NODE *node) {
        if (IsCpuGroup(node->Parent) && model->IsCpuIndexRegister(node))
            model->setData(index.sibling(index.row(), CRegistersDataModel::COLUMN_AUTO), Qt::Checked,
                           Qt::CheckStateRole);
    });
}

} // namespace

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // Has to come before the tree is set up, because the tree's header takes over this object name
    // below.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RegisterSelectionDialog"));
    resize(693, 623);
    setWindowTitle(tr("Select Registers"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setContentsMargins(8, 8, 8, 8);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto *inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    m_FilterHeader = new CFilterHeaderView(frame);
    m_FilterHeader->setObjectName(QStringLiteral("filterHeader"));
    m_FilterHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_FilterHeader->setFocusPolicy(Qt::StrongFocus);
    inner->addWidget(m_FilterHeader);
    outer->addWidget(frame);
    outer->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_ButtonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(m_ButtonBox);
    setTabOrder(m_FilterHeader, m_ButtonBox);

    ACTION_LinkWidgetActions(this);
    GUI_InitDialogStyle(this);
    m_TreeView = new CTreeView(m_FilterHeader, false);
    m_FilterHeader->SetTreeView(m_TreeView);
    m_TreeView->setSortingEnabled(false);
    m_TreeView->header()->setObjectName(objectName());
    m_FilterHeader->SetFilterBarWanted(false);
    m_FilterHeader->SetTotalValueBarWanted(false);
    m_FilterHeader->setFocusProxy(m_TreeView->viewport());
    QPushButton *save = m_ButtonBox->addButton(QDialogButtonBox::Save);
    save->setText(QStringLiteral("  Save to Project  "));
    QPushButton *ok = m_ButtonBox->addButton(QDialogButtonBox::Ok);
    QPushButton *cancel = m_ButtonBox->addButton(QDialogButtonBox::Cancel);
    // From here on BuildSelectionModel attaches its model to this tree.
    State().View = m_TreeView;
    // The buttons are connected one by one because Save and Ok both have the accept role in
    // QDialogButtonBox; its accepted signal could not tell which result button to store.
    connect(ok, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonCancelClicked);
    connect(save, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
}

CRegisterSelectionDialog::~CRegisterSelectionDialog()
{
    // The tree view is a child widget that Qt deletes only after this body, so it still exists
    // when its model is detached. Clearing the pointer afterwards keeps later static calls from
    // using a deleted view.
    ReleaseSelectionModel();
    State().View = nullptr;
}

CRegistersDataModel *CRegisterSelectionDialog::GetSelectionModel()
{
    return State().Model;
}

// Returns false when there is no register window or it has no model; the previous copy is gone by
// then, so no model exists.
bool CRegisterSelectionDialog::BuildSelectionModel()
{
    ReleaseSelectionModel();
    CRegisterWindow *window = CRegisterWindow::GetFirst();
    if (!window || !window->GetRegistersModel())
        return false;
    SELECTION_STATE &state = State();
    state.Model = new CRegistersDataModel(state.View, *window->GetRegistersModel());
    state.Model->SelectionMode = 1;
    if (state.View) {
        state.View->setModel(state.Model);
        state.View->setColumnHidden(CRegistersDataModel::COLUMN_VALUE, true);
        state.View->setColumnHidden(CRegistersDataModel::COLUMN_AUTO, false);
        // Check boxes first.
        state.View->header()->swapSections(CRegistersDataModel::COLUMN_NAME,
                                           CRegistersDataModel::COLUMN_AUTO);
        state.View->setCurrentIndex(state.View->indexAt(QPoint(0, 0)));
    }
    return true;
}

// Detaches the view before deleting the model it shows. Repeated calls do no harm, as deleting
// null has no effect.
void CRegisterSelectionDialog::ReleaseSelectionModel()
{
    SELECTION_STATE &state = State();
    if (state.View)
        state.View->setModel(nullptr);
    delete state.Model;
    state.Model = nullptr;
}

void CRegisterSelectionDialog::CollectResults()
{
    SELECTION_STATE &state = State();
    // Without a model the earlier results stay as they are instead of being emptied.
    if (!state.Model)
        return;
    state.CpuRegisters.clear();
    state.MemRanges.clear();
    state.Paths.clear();
    CollectCpuRegisters(state.Model, &state.CpuRegisters);
    CollectMemRanges(state.Model, &state.MemRanges);
    CollectCheckedPaths(state.Model, QModelIndex(), 1, &state.Paths);
}

// Takes the list by value because CheckPathsBelow removes entries from it; showEvent passes the
// stored paths, which must survive.
void CRegisterSelectionDialog::CheckPaths(QStringList paths)
{
    if (State().Model)
        CheckPathsBelow(State().Model, QModelIndex(), 1, &paths);
}

void CRegisterSelectionDialog::SelectDefaultRegisters()
{
    if (State().Model)
        SelectDefaultRows(State().Model);
}

// Writes only the top-level rows and leaves the rows below to the model's setData. Unlike
// SetTopLevelChecks it does not spare fixed rows.
void CRegisterSelectionDialog::ClearTopLevelChecks()
{
    CRegistersDataModel *model = State().Model;
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
        model->setData(model->index(row, CRegistersDataModel::COLUMN_AUTO), Qt::Unchecked,
                       Qt::CheckStateRole);
}

// When no model can be built, the old results remain.
void CRegisterSelectionDialog::ResetSelection()
{
    if (!BuildSelectionModel())
        return;
    // Starts from nothing: the flags live in the register tree the windows share.
    ClearTopLevelChecks();
    SelectDefaultRegisters();
    CollectResults();
    ReleaseSelectionModel();
}

// The stored paths are collected from the tree again, not copied from the argument, so unknown
// paths drop out. There is only one model slot: run while the dialog is visible, this would take
// away the model it shows.
void CRegisterSelectionDialog::SetSelection(const QStringList &paths)
{
    if (!BuildSelectionModel())
        return;
    ClearTopLevelChecks();
    CheckPaths(paths);
    CollectResults();
    ReleaseSelectionModel();
}

// This and the next two getters return what the last CollectResults left, and need no model.
QStringList CRegisterSelectionDialog::GetSelectedRegisterPaths()
{
    return State().Paths;
}

QList<int> CRegisterSelectionDialog::GetSelectedCpuRegisters()
{
    return State().CpuRegisters;
}

QAddrRanges CRegisterSelectionDialog::GetSelectedMemRanges()
{
    return State().MemRanges;
}

// Starts from the last collected paths, so ticks made before a Cancel do not come back on the next
// show.
void CRegisterSelectionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!BuildSelectionModel())
        return;
    ClearTopLevelChecks();
    if (!State().Paths.isEmpty())
        CheckPaths(State().Paths);
    GUI_CenterOnParent(this);
    const int width = m_TreeView->width();
    CTreeView::ExpandTopLevelRows(m_TreeView);
    m_TreeView->setCurrentIndex(m_TreeView->indexAt(QPoint(0, 0)));
    // The shares add up to the full width, as the value column is hidden: a tree 600 pixels wide
    // gets 60, 180, 120 and 240.
    m_TreeView->header()->resizeSection(CRegistersDataModel::COLUMN_AUTO, int(width * 0.1));
    m_TreeView->header()->resizeSection(CRegistersDataModel::COLUMN_NAME, int(width * 0.3));
    m_TreeView->header()->resizeSection(CRegistersDataModel::COLUMN_ADDRESS, int(width * 0.2));
    m_TreeView->header()->resizeSection(CRegistersDataModel::COLUMN_DESCRIPTION, int(width * 0.4));
}

void CRegisterSelectionDialog::hideEvent(QHideEvent *event)
{
    ReleaseSelectionModel();
    QDialog::hideEvent(event);
}

void CRegisterSelectionDialog::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    connect(menu.addAction(tr("&Select All")), &QAction::triggered, this,
            &CRegisterSelectionDialog::OnActionSelectAllTriggered);
    connect(menu.addAction(tr("&Unselect All")), &QAction::triggered, this,
            &CRegisterSelectionDialog::OnActionUnselectAllTriggered);
    menu.exec(event->globalPos());
}

void CRegisterSelectionDialog::OnButtonOkClicked()
{
    m_ResultButton = RESULT_OK;
    // Must come before accept(), which hides the dialog: hideEvent then releases the model, and
    // collecting afterwards would leave the old results in place.
    CollectResults();
    accept();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked()
{
    m_ResultButton = RESULT_SAVE_TO_PROJECT;
    CollectResults();
    accept();
}

// Collects nothing, so the results of the previous selection stay valid.
void CRegisterSelectionDialog::OnButtonCancelClicked()
{
    m_ResultButton = RESULT_CANCEL;
    reject();
}

void CRegisterSelectionDialog::SetTopLevelChecks(bool checked)
{
    CRegistersDataModel *model = State().Model;
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(QModelIndex()); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COLUMN_AUTO);
        // Rows flagged as fixed keep their state; a row without that role yields false and is set.
        if (!model->data(index, ROLE_FIXED_ROW).toBool())
            model->setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

void CRegisterSelectionDialog::OnActionSelectAllTriggered()
{
    // Changes the ticks only; the results follow when Ok or Save is clicked.
    SetTopLevelChecks(true);
}

void CRegisterSelectionDialog::OnActionUnselectAllTriggered()
{
    SetTopLevelChecks(false);
}
