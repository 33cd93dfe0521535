/*
 * Builds one form with two stacked pages and switches it between asking for a filter pattern and
 * listing the filters in force. A caller sets Mode, applies it with SetMode, fills the page
 * through SetPattern or the Show methods, runs the dialog and reads the answer with GetRequest.
 * SetMode takes the texts and icon from MODE_TABLE, while showEvent reads Mode again for size and
 * focus, so the field must keep its value until the dialog is shown. The two filter trees share
 * their setup, filling and context menu, whose actions carry a flag telling which tree they act
 * on.
 */
#include "trace/profile/window/CodeProfileFilterDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "trace/profile/CodeProfileItem.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

const char *const NO_COMMANDS_TEXT = "No filter commands executed";
const char *const NO_FILTERS_TEXT = "No filters set";

// The texts of one mode. The last three belong to the pattern page and may be null for a mode that
// does not use it.
struct MODE_TEXTS
{
    const char *Title;
    const char *Icon;
    const char *GroupTitle;
    const char *LoadText;
    const char *CoverageText;
};

// Indexed by Mode, so the rows must stay in the order of CP_FILTER_DIALOG_MODE: include 0, exclude
// 1, show 2. The show row can leave its last three texts null because SetMode returns before it
// reads them.
const MODE_TEXTS MODE_TABLE[] = {
    {"Include Items", "funnel--plus.png", "Include items matching:", "Include in Load",
     "Include in Code Coverage"},
    {"Exclude Items", "funnel--minus.png", "Exclude items matching:", "Exclude from Load",
     "Exclude from Code Coverage"},
    {"Code Profile Filters", "funnel--eye.png", nullptr, nullptr, nullptr},
};

// The frame starts without a parent; the splitter or laid-out widget it is added to takes
// ownership.
QFrame *NamedFrame(const char *name, QFrame::Shape shape)
{
    auto *frame = new QFrame;
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    return frame;
}

// A copy of a row for the list: its name, and its valid children below it.
void AppendRow(QStandardItem *parent, CCodeProfileItem *row)
{
    auto *item = new QStandardItem(row->GetDisplayName());
    // Standard items can be edited in place by default, which a list that only reports must not
    // allow.
    item->setEditable(false);
    parent->appendRow(item);
    // One test decides for all children of a row: they are copied together or not at all. The
    // recursion repeats this on the next level.
    if (row->HasValidFirstChild()) {
        for (const auto &child : row->Children)
            AppendRow(item, child.get());
    }
}

} // namespace

CCodeProfileFilterDialog::CCodeProfileFilterDialog(QWidget *parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("CodeProfileFilterDialog"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setWindowIcon(GUI_GetIcon(QStringLiteral("document--pencil.png")));
    setWindowTitle(QStringLiteral("Exclude"));
    auto *layout = new QVBoxLayout(this);

    m_Stack = new QStackedWidget(this);
    m_Stack->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(m_Stack);

    auto *showPage = new QWidget;
    showPage->setObjectName(QStringLiteral("pageShowFilters"));
    auto *showLayout = new QVBoxLayout(showPage);
    showLayout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, showPage);
    splitter->setObjectName(QStringLiteral("splitter"));
    showLayout->addWidget(splitter);
    // Adds one pane to the splitter, a caption above its content. The panes stack in the order of
    // the calls: history, coverage, load.
    const auto addFrame = [splitter](const char *frameName, const char *labelName, const char *text,
                                     QWidget *content) {
        QFrame *frame = NamedFrame(frameName, QFrame::NoFrame);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(QString::fromLatin1(text), frame);
        label->setObjectName(QLatin1String(labelName));
        frameLayout->addWidget(label);
        frameLayout->addWidget(content);
        splitter->addWidget(frame);
    };
    m_HistoryEdit = new QPlainTextEdit;
    m_HistoryEdit->setObjectName(QStringLiteral("textEditFilterHistory"));
    m_HistoryEdit->setReadOnly(true);
    m_HistoryEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    addFrame("frameFilterHistory", "label", "Command History", m_HistoryEdit);
    m_CoverageTree = new QTreeView;
    m_CoverageTree->setObjectName(QStringLiteral("treeViewCovFilters"));
    m_CoverageTree->setUniformRowHeights(true);
    addFrame("frameExcludedFromCov", "label_2", "Excluded From Code Coverage", m_CoverageTree);
    m_LoadTree = new QTreeView;
    m_LoadTree->setObjectName(QStringLiteral("treeViewLoadFilters"));
    addFrame("frameExcludedFromLoad", "label_3", "Excluded From Load", m_LoadTree);
    // The first page added gets index 0, which has to equal PAGE_SHOW_FILTERS; the pattern page
    // added below gets 1, PAGE_SET_FILTERS. Swapping the two addWidget calls would make SetMode
    // show the wrong page.
    m_Stack->addWidget(showPage);

    auto *setPage = new QWidget;
    setPage->setObjectName(QStringLiteral("pageSetFilters"));
    auto *setLayout = new QVBoxLayout(setPage);
    m_GroupBox = new QGroupBox(QStringLiteral("Exclude functions matching:"), setPage);
    m_GroupBox->setObjectName(QStringLiteral("groupBoxFilter"));
    auto *groupLayout = new QVBoxLayout(m_GroupBox);
    m_PatternEdit = new QLineEdit(m_GroupBox);
    m_PatternEdit->setObjectName(QStringLiteral("editBoxFilter"));
    groupLayout->addWidget(m_PatternEdit);
    QFrame *options = NamedFrame("frameOptions", QFrame::NoFrame);
    auto *optionsLayout = new QVBoxLayout(options);
    m_LoadBox = new QCheckBox(QStringLiteral("Exclude from Load"), options);
    m_LoadBox->setObjectName(QStringLiteral("checkBoxLoad"));
    m_LoadBox->setChecked(true);
    m_CoverageBox = new QCheckBox(QStringLiteral("Exclude from Code Coverage"), options);
    m_CoverageBox->setObjectName(QStringLiteral("checkBoxCoverage"));
    m_CoverageBox->setChecked(true);
    optionsLayout->addWidget(m_LoadBox);
    optionsLayout->addWidget(m_CoverageBox);
    groupLayout->addWidget(options);
    setLayout->addWidget(m_GroupBox);
    setLayout->addStretch();
    m_Stack->addWidget(setPage);
    m_Stack->setCurrentIndex(PAGE_SHOW_FILTERS);

    m_ButtonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_ButtonBox->setObjectName(QStringLiteral("buttonBox"));
    m_ButtonBox->setCenterButtons(false);
    layout->addWidget(m_ButtonBox);
    // The signals belong to the box and not to its buttons, so both connections still hold after
    // SetMode replaces the buttons. Close and Cancel both arrive as rejected.
    connect(m_ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    GUI_InitDialogStyle(this);
    // Gives the trees the item models that ShowFilters looks for; without a model it returns and
    // shows nothing.
    InitFilterTree(m_CoverageTree);
    InitFilterTree(m_LoadTree);
}

CCodeProfileFilterDialog::~CCodeProfileFilterDialog() = default;

void CCodeProfileFilterDialog::InitFilterTree(QTreeView *view)
{
    // The model is a child of the view and goes with the dialog.
    view->setModel(new QStandardItemModel(view));
    view->setHeaderHidden(true);
    // setItemDelegate does not take ownership, so the view is made the delegate's parent and
    // deletes it.
    view->setItemDelegate(new QStyledItemDelegate(view));
    view->setSortingEnabled(false);
    view->setFrameShape(QFrame::StyledPanel);
    view->setFrameShadow(QFrame::Sunken);
    view->setIndentation(TREE_INDENTATION);
    view->header()->setStretchLastSection(true);
}

void CCodeProfileFilterDialog::SetMode()
{
    // Mode is a plain int that callers can set freely, so its range is checked before it indexes
    // the table.
    if (Mode < CP_FILTER_DIALOG_INCLUDE || Mode > CP_FILTER_DIALOG_SHOW)
        return;
    const MODE_TEXTS &texts = MODE_TABLE[Mode];
    setWindowTitle(QString::fromLatin1(texts.Title));
    setWindowIcon(GUI_GetIcon(QString::fromLatin1(texts.Icon)));
    if (Mode == CP_FILTER_DIALOG_SHOW) {
        m_Stack->setCurrentIndex(PAGE_SHOW_FILTERS);
        m_ButtonBox->setStandardButtons(QDialogButtonBox::Close);
        m_ButtonBox->setCenterButtons(false);
        return;
    }
    m_Stack->setCurrentIndex(PAGE_SET_FILTERS);
    m_GroupBox->setTitle(QString::fromLatin1(texts.GroupTitle));
    m_LoadBox->setText(QString::fromLatin1(texts.LoadText));
    m_CoverageBox->setText(QString::fromLatin1(texts.CoverageText));
    // Replaces the whole set of buttons, so a dialog that was in show mode keeps no Close button.
    m_ButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ButtonBox->setCenterButtons(true);
}

void CCodeProfileFilterDialog::SetPattern(const QString &pattern)
{
    m_PatternEdit->setText(pattern);
}

// Reads the widgets as they stand, also after a cancel, so the caller must test Accepted before it
// uses the other fields. The pattern is passed on as typed: it is neither trimmed nor checked for
// being empty.
CP_FILTER_REQUEST CCodeProfileFilterDialog::GetRequest()
{
    CP_FILTER_REQUEST request;
    request.Pattern = m_PatternEdit->text();
    request.ApplyToCoverage = m_CoverageBox->isChecked();
    request.ApplyToLoad = m_LoadBox->isChecked();
    request.Include = Mode == CP_FILTER_DIALOG_INCLUDE;
    request.Accepted = CDialog::GetResult() == RESULT_ACCEPTED;
    return request;
}

// Replaces the text with one line per command, or with the placeholder line when the list is
// empty.
void CCodeProfileFilterDialog::ShowHistory(const QStringList &history)
{
    m_HistoryEdit->clear();
    m_HistoryEdit->appendPlainText(history.isEmpty() ? QString::fromLatin1(NO_COMMANDS_TEXT)
                                                     : history.join(QLatin1Char('\n')));
}

void CCodeProfileFilterDialog::ShowLoadFilters(const CCodeProfileItem &tree)
{
    ShowFilters(m_LoadTree, tree);
}

void CCodeProfileFilterDialog::ShowCoverageFilters(const CCodeProfileItem &tree)
{
    ShowFilters(m_CoverageTree, tree);
}

// Fills one tree with copies of the rows below the root of the given tree; the root itself is not
// listed. The view keeps no pointer to the source items, so the source tree may change or go
// afterwards.
void CCodeProfileFilterDialog::ShowFilters(QTreeView *view, const CCodeProfileItem &tree)
{
    auto *model = view ? qobject_cast<QStandardItemModel *>(view->model()) : nullptr;
    if (!model)
        return;
    // Deletes the rows of an earlier call, so that calling again replaces the list instead of
    // adding to it.
    model->clear();
    if (tree.Children.empty()) {
        auto *item = new QStandardItem(QString::fromLatin1(NO_FILTERS_TEXT));
        item->setEditable(false);
        model->appendRow(item);
        view->setIndentation(0);
        return;
    }
    bool nested = false;
    for (const auto &child : tree.Children) {
        AppendRow(model->invisibleRootItem(), child.get());
        // One row with children is enough to indent the whole list: if only the second of three
        // rows has some, nested stays true from there on and the indentation becomes 15.
        nested = nested || child->HasValidFirstChild();
    }
    // A flat list is drawn without indentation.
    view->setIndentation(nested ? NESTED_INDENTATION : 0);
}

// Works only in a slot called by an action's signal. On a direct call there is no sending action,
// the result is null, and ExpandAll and CollapseAll do nothing.
QTreeView *CCodeProfileFilterDialog::TreeOfSender() const
{
    const auto *action = qobject_cast<const QAction *>(sender());
    if (!action)
        return nullptr;
    return action->data().toBool() ? m_CoverageTree : m_LoadTree;
}

void CCodeProfileFilterDialog::ExpandAll()
{
    if (QTreeView *view = TreeOfSender())
        view->expandAll();
}

void CCodeProfileFilterDialog::CollapseAll()
{
    if (QTreeView *view = TreeOfSender())
        view->collapseAll();
}

void CCodeProfileFilterDialog::OnContextMenuRequested(QWidget *parent)
{
    const QPoint position = QCursor::pos();
    CPopupMenu menu(position);
    // Any widget other than the coverage tree is treated as the load tree. The flag is stored in
    // both actions, where TreeOfSender reads it back.
    const bool coverage = parent == m_CoverageTree;
    QAction *expand = menu.addAction(QStringLiteral("E&xpand All"));
    expand->setData(coverage);
    connect(expand, &QAction::triggered, this, &CCodeProfileFilterDialog::ExpandAll);
    QAction *collapse = menu.addAction(QStringLiteral("C&ollapse All"));
    collapse->setData(coverage);
    connect(collapse, &QAction::triggered, this, &CCodeProfileFilterDialog::CollapseAll);
    CPopupMenu::ExecMenu(&menu, position);
}

void CCodeProfileFilterDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    if (Mode == CP_FILTER_DIALOG_INCLUDE || Mode == CP_FILTER_DIALOG_EXCLUDE)
        resize(minimumSizeHint());
    else if (Mode == CP_FILTER_DIALOG_SHOW)
        resize(SHOW_WIDTH_CHARS * GUI_GetTextWidth(FONT_APP, QStringLiteral("0")),
               SHOW_HEIGHT_LINES * GUI_GetLineHeight(FONT_APP));
    // Centring comes after the resize because the position depends on the final size.
    GUI_CenterOnWidget(this, GUI_GetMainWindow());
    if (Mode == CP_FILTER_DIALOG_INCLUDE || Mode == CP_FILTER_DIALOG_EXCLUDE) {
        m_PatternEdit->setFocus();
        // With the preset pattern selected, the first key typed replaces it.
        m_PatternEdit->selectAll();
    } else {
        m_ButtonBox->setFocus();
    }
}

void CCodeProfileFilterDialog::contextMenuEvent(QContextMenuEvent *event)
{
    if (!event)
        return;
    // Each tree maps the global position into its own coordinates to see whether the click fell on
    // it. A click outside both opens no menu.
    for (QTreeView *view : {m_CoverageTree, m_LoadTree}) {
        if (view && view->rect().contains(view->mapFromGlobal(event->globalPos()))) {
            OnContextMenuRequested(view);
            return;
        }
    }
}
