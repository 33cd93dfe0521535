/*
 * Builds a two-pane dialog from two static tables: TREE_ITEMS supplies the tree on the left, and
 * the page list supplies the widgets stacked on the right. A page id ties them together, being the
 * tree entry's PageId, the page's position in the list and its index in m_Stack. Selecting a tree
 * item, by the user or through SelectPage, raises currentItemChanged, whose handler looks up the
 * id, switches the stack and rewrites the title row. The constructor creates all widgets before it
 * connects signals and reads the remembered page, which showEvent then selects. The destructor
 * stores the stack's index for the next dialog.
 */
#include "dialogs/PreferencesDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/ColorFontBoxes.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "views/data/SysVarsEditor.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Value name below the AppData key and the dialog's object name. The constructor reads it and the
// destructor writes it.
const QString KEY_RECENT_PAGE_ID = QStringLiteral("RecentPageID");
// Appended to each page title when showEvent measures text, so the tree column is wider than the
// longest title by twelve digits of the application font.
const QString PAGE_WIDTH_DIGITS = QStringLiteral("000000000000");
// Width of the page pane as a multiple of the tree pane, applied in showEvent.
constexpr double TREE_TO_PAGE_RATIO = 2.2;
// Added to the sum of both pane widths to get the dialog's width.
constexpr int DIALOG_EXTRA_WIDTH = 100;
// Dialog height counted in text lines of the application font, so it grows with the font.
// DIALOG_EXTRA_HEIGHT is added on top in pixels.
constexpr int DIALOG_LINES = 20;
constexpr int DIALOG_EXTRA_HEIGHT = 130;
constexpr int TREE_MIN_WIDTH = 210;
constexpr int TREE_ICON_SIZE = 24;

// One row of the tree, either a group or a page below a group. A null Parent is what marks a
// group, both when the tree is built and when an id is looked up.
struct TREE_ITEM
{
    const char *Text;
    const char *Icon;
    int PageId;         // CPreferencesDialog::PAGE_NONE for a group
    const char *Parent; // null for a group
};

// Rows stand in display order, which need not be id order: Call Stack Window (3) comes before Call
// Graph Window (2). A group has to precede its pages, because InitTree attaches each page to the
// group created last. Texts repeat between groups ("Application" is page 1 under General and page
// 15 under Appearance), so an item is identified only by its parent's text together with its own.
const TREE_ITEM TREE_ITEMS[] = {
    {"General", "gear.png", CPreferencesDialog::PAGE_NONE, nullptr},
    {"Application", "application-frame.png", 1, "General"},
    {"Call Stack Window", "window-call-stack.png", 3, "General"},
    {"Call Graph Window", "window-call-graph.png", 2, "General"},
    {"Code Profile Window", "window-code-profile.png", 4, "General"},
    {"Console Window", "window-console.png", 5, "General"},
    {"Data Sampling Window", "window-symbol-trace.png", 6, "General"},
    {"Disassembly Window", "window-disassembly.png", 7, "General"},
    {"Instruction Trace Window", "window-instruction-trace.png", 8, "General"},
    {"Power Sampling Window", "window-power-graph.png", 9, "General"},
    {"Source Viewer", "window-source-files.png", 10, "General"},
    {"Table Windows", "layout-header-3.png", 11, "General"},
    {"Terminal Window", "terminal.png", 12, "General"},
    {"Timeline Window", "window-timeline.png", 13, "General"},
    {"Appearance", "eye.png", CPreferencesDialog::PAGE_NONE, nullptr},
    {"Application", "application-frame.png", 15, "Appearance"},
    {"Disassembly Window", "window-disassembly.png", 16, "Appearance"},
    {"Source Viewer", "window-source-files.png", 17, "Appearance"},
    {"Table Windows", "layout-header-3.png", 18, "Appearance"},
};

// The order here is binding: InitControls adds the pages to the stack one after another, so the
// entry at position n must have PageId n. The entries 0 and 14 belong to the two tree groups and
// hold nothing. They keep the later indexes aligned; dropping entry 0 would make id 1 show the
// Call Graph page.
QList<PREFERENCES_PAGE> BuildPages()
{
    return {
        {"General", 0, {}, {}, {}},
        {"Application",
         1,
         {PREF_START_WITH_MOST_RECENT_PROJ, PREF_SHOW_PROJECT_WARNINGS_DIALOG,
          PREF_SHOW_PROGBAR_WHILE_RUNNING, PREF_DIALOG_SHOW_DNSA, PREF_RESET_DIALOG_DNSA, PREF_SHOW_TOOLTIPS,
          PREF_SHOW_FUNC_TYPE_SIGNATURES, PREF_PREFIX_FUNC_CLASS_NAMES, PREF_AUTO_CREATE_DIR_PATHS,
          PREF_DISABLE_TARGET_EXCEPTION_DLG, PREF_HEX_BLOCK_SEPARATOR, PREF_DEC_BLOCK_SEPARATOR,
          PREF_BIN_BLOCK_SEPARATOR},
         {},
         {}},
        {"Call Graph Window", 2, {PREF_CG_GROUP_BY_ROOT_FUNCS}, {}, {}},
        {"Call Stack Window",
         3,
         {PREF_CALLSTACK_LAYOUT, PREF_CALLSTACK_DEPTH_LIMIT, PREF_CALLSTACK_SHOW_PARAM_NAMES,
          PREF_CALLSTACK_SHOW_PARAM_VALUES, PREF_CALLSTACK_SHOW_PARAM_TYPES},
         {},
         {}},
        {"Code Profile Window",
         4,
         {PREF_CP_HIGHLIGHT_SRC, PREF_CP_HIGHLIGHT_ASM, PREF_CP_SHOW_ENCODINGS, PREF_CP_SHOW_LINE_NUMBERS,
          PREF_CP_SHOW_BP},
         {},
         {}},
        {"Console Window", 5, {PREF_SHOW_TIMESTAMPS_CONSOLE}, {}, {}},
        {"Data Sampling Window", 6, {PREF_DATA_SAMPLING_DATA_LIMIT}, {}, {}},
        {"Disassembly Window",
         7,
         {PREF_SHOW_ASM_SOURCE, PREF_SHOW_ASM_LABELS, PREF_SHOW_BP_BAR_ASM, PREF_SHOW_EXEC_COUNTERS_ASM,
          PREF_SHOW_ENCODINGS_ASM, PREF_SHOW_PSEUDO_INSTS, PREF_DASM_REG_NAME_FORMAT,
          PREF_HIDE_MAPPING_SYMBOL_LABELS},
         {},
         {}},
        {"Instruction Trace Window",
         8,
         {PREF_SHOW_ENCODINGS_ITRACE, PREF_TIMESTAMP_FORMAT, PREF_TRACE_SYNC_WITH_CODE},
         {},
         {}},
        {"Power Sampling Window", 9, {PREF_MAX_POWER_SAMPLES}, {}, {}},
        {"Source Viewer",
         10,
         {PREF_SHOW_BP_BAR_SRC, PREF_SHOW_EXP_INDICATORS, PREF_SHOW_EXEC_COUNTERS_SRC,
          PREF_EXEC_PROFILE_RESPECTS_FILTERS, PREF_SHOW_ENCODINGS_SRC, PREF_DOC_TAB_CYCLE_WIDGET_ENABLED,
          PREF_LOCK_HEADER_BAR, PREF_INDENT_INLINE_ASSEMBLY, PREF_RESTRICT_SRC_EDIT, PREF_LINE_NUMBER_FREQ,
          PREF_TAB_SPACING},
         {},
         {}},
        {"Table Windows",
         11,
         {PREF_SHOW_CHAR_TEXT, PREF_SHOW_SHORT_TEXT, PREF_SHOW_INT_TEXT, PREF_SHOW_CHAR_PTR_TEXT,
          PREF_SHOW_SHORT_PTR_TEXT, PREF_SHOW_INT_PTR_TEXT, PREF_FILTER_BARS_DISABLED,
          PREF_TOTAL_VALUE_BARS_DISABLED, PREF_MAX_SYMBOL_MEMBERS, PREF_HIDE_MEMBER_FUNCS,
          PREF_RESIZE_COL_ON_EXPAND, PREF_RESIZE_COL_ON_COLLAPSE},
         {},
         {}},
        {"Terminal Window",
         12,
         {PREF_TERMINAL_NO_CONTROL_CHARS, PREF_TERMINAL_CLEAR_ON_RESET, PREF_TERMINAL_DATA_LIMIT,
          PREF_TERMINAL_ZERO_TERM_INPUT, PREF_TERMINAL_ECHO_INPUT, PREF_TERMINAL_EOL_FORMAT},
         {},
         {}},
        {"Timeline Window",
         13,
         {PREF_TIMELINE_CURSOR_LABELS, PREF_TIMELINE_WHEEL_MODE, PREF_TIMELINE_TIME_ORIGIN,
          PREF_TIMELINE_AUTO_SCROLL, PREF_TIMELINE_CLEAR_EVENT},
         {},
         {}},
        {"Appearance", 14, {}, {}, {}},
        {"Application",
         15,
         {},
         {COLOR_SELECTION_HIGHLIGHT, COLOR_SELECTION_HIGHLIGHT_TEXT, COLOR_PC_BACKTRACE, COLOR_LOGGING_ERROR,
          COLOR_LOGGING_WARNING, COLOR_LOGGING_SCRIPT, COLOR_LOGGING_INFO, COLOR_LOGGING_VORTA,
          COLOR_EXEC_PROFILE_GOOD_INSTR, COLOR_EXEC_PROFILE_BAD_INSTR, COLOR_MATCH_HIGHLIGHT},
         {FONT_APP, FONT_APP_MONO}},
        {"Disassembly Window",
         16,
         {},
         {COLOR_SYNTAX_IMMEDIATE, COLOR_SYNTAX_LABEL, COLOR_SYNTAX_MNEMONIC, COLOR_SYNTAX_REGISTER,
          COLOR_ASM_BACKG, COLOR_ASM_LABEL_BACKG},
         {FONT_ASM_CODE, FONT_EXEC_CNT_ASM}},
        {"Source Viewer",
         17,
         {},
         {COLOR_SELECTION_SRC_VIEWER, COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE, COLOR_PC_ACTIVE,
          COLOR_PC_INACTIVE, COLOR_SYNTAX_KEYWORD, COLOR_SYNTAX_DIRECTIVE, COLOR_SYNTAX_STRING,
          COLOR_SYNTAX_COMMENT, COLOR_SYNTAX_TEXT},
         {FONT_SRC_CODE, FONT_LINE_NUMBERS, FONT_EXEC_CNT_SRC}},
        {"Table Windows",
         18,
         {},
         {COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_1_FG,
          COLOR_CHANGE_LEVEL_2_FG, COLOR_CHANGE_LEVEL_3_FG, COLOR_TABLE_GRID_LINES,
          COLOR_PROGRESS_BAR_PROGRESS, COLOR_PROGRESS_BAR_REMAINING},
         {FONT_ITEM_NAME, FONT_ITEM_VALUE}},
    };
}

// Translates a tree item into its page id through its parent's text and its own. A null item gives
// PAGE_NONE, and so does a top-level item, since its empty parent text matches no table row.
int PageIdOfItem(const QTreeWidgetItem *item)
{
    if (!item)
        return CPreferencesDialog::PAGE_NONE;
    const QTreeWidgetItem *parent = item->parent();
    return CPreferencesDialog::GetPageId(parent ? parent->text(0) : QString(), item->text(0));
}

} // namespace

const QList<PREFERENCES_PAGE> &CPreferencesDialog::GetPages()
{
    // Built on the first call and shared from then on, so the returned reference stays valid and
    // all callers see the same order.
    static const QList<PREFERENCES_PAGE> pages = BuildPages();
    return pages;
}

int CPreferencesDialog::GetPageId(const QString &parentText, const QString &itemText)
{
    // Group rows are skipped by the item.Parent test, which also keeps a null pointer out of the
    // comparison. For example, ("Appearance", "Source Viewer") passes over the General row with
    // the same text and returns 17.
    for (const TREE_ITEM &item : TREE_ITEMS) {
        if (item.Parent && parentText == QLatin1String(item.Parent) && itemText == QLatin1String(item.Text))
            return item.PageId;
    }
    return PAGE_NONE;
}

// InitControls has to run first: it creates the tree and the button box used below, and sets the
// object name that forms part of the registry path.
CPreferencesDialog::CPreferencesDialog(QWidget *parent) : CDialog(parent)
{
    InitControls();
    setFocusProxy(findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")));
    // The dialog filters its own events, so eventFilter sees a font change before the dialog's
    // normal event handling does.
    installEventFilter(this);
    connect(m_Tree, &QTreeWidget::currentItemChanged, this, &CPreferencesDialog::OnCurrentTreeItemChanged);
    auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // Both signals lead to the same slot. The Close button has the reject role in Qt and therefore
    // emits rejected, yet closing is to count as accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesDialog::OnButtonCloseClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPreferencesDialog::OnButtonCloseClicked);
    m_Tree->expandAll();
    // PAGE_NONE is the default for a missing value and is replaced by the Application page below.
    // Any other stored number is kept as it is. Nothing is selected yet; that waits for showEvent.
    const int stored = CRegistry({QStringLiteral("AppData"), objectName()})
                           .GetValue(KEY_RECENT_PAGE_ID, int(PAGE_NONE))
                           .toInt();
    m_RecentPageId = stored == PAGE_NONE ? int(PAGE_APPLICATION) : stored;
}

CPreferencesDialog::~CPreferencesDialog()
{
    // The stack index can be stored directly because it equals the page id. The path must match
    // the one read in the constructor, so the object name may not change in between.
    CRegistry({QStringLiteral("AppData"), objectName()})
        .SetValue(KEY_RECENT_PAGE_ID, m_Stack->currentIndex());
}

// Creates the widgets from the outside in: splitter, tree pane, title row, page stack, button box.
// Object names matter here, as the constructor finds the button box by "buttonBox".
void CPreferencesDialog::InitControls()
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(tr("Preferences"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/user--pencil.png")));
    setWindowModality(Qt::ApplicationModal);
    resize(749, 427);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("dialogLayout"));
    layout->setSpacing(7);
    layout->setContentsMargins(9, 10, 9, 7);
    m_Splitter = new QSplitter(Qt::Horizontal, this);
    m_Splitter->setObjectName(QStringLiteral("splitter"));

    auto *treeFrame = new QFrame(m_Splitter);
    treeFrame->setObjectName(QStringLiteral("frameTree"));
    auto *treeLayout = new QVBoxLayout(treeFrame);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    m_Tree = new QTreeWidget(treeFrame);
    m_Tree->setObjectName(QStringLiteral("treeWidget"));
    m_Tree->setHeaderLabel(tr("Preferences"));
    m_Tree->setHeaderHidden(true);
    m_Tree->setMinimumWidth(TREE_MIN_WIDTH);
    m_Tree->setIconSize(QSize(TREE_ICON_SIZE, TREE_ICON_SIZE));
    m_Tree->setTextElideMode(Qt::ElideRight);
    treeLayout->addWidget(m_Tree);
    // Fills the tree before its currentItemChanged signal is connected, so nothing done here can
    // reach the handler while m_Stack and the title labels are still null.
    InitTree();

    auto *settingsFrame = new QFrame(m_Splitter);
    settingsFrame->setObjectName(QStringLiteral("frameSettings"));
    auto *settingsLayout = new QVBoxLayout(settingsFrame);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    auto *titleFrame = new QFrame(settingsFrame);
    titleFrame->setObjectName(QStringLiteral("frameTitle"));
    auto *titleRow = new QHBoxLayout(titleFrame);
    titleRow->setContentsMargins(25, 15, 11, 18);
    titleRow->setSpacing(7);
    auto *pixmap = new QLabel(titleFrame);
    pixmap->setObjectName(QStringLiteral("labelPixmap"));
    pixmap->hide();
    // The texts of both title labels are only initial ones. OnCurrentTreeItemChanged replaces them
    // with the group and page names once a page item becomes current.
    m_Title1 = new QLabel(tr("General"), titleFrame);
    m_Title1->setObjectName(QStringLiteral("labelTitle1"));
    m_Separator = new QLabel(QStringLiteral("->"), titleFrame);
    m_Separator->setObjectName(QStringLiteral("labelSeparator"));
    m_Separator->setFont(QFont(QStringLiteral("Courier")));
    m_Title2 = new QLabel(tr("Source Viewer"), titleFrame);
    m_Title2->setObjectName(QStringLiteral("labelTitle2"));
    titleRow->addWidget(pixmap);
    titleRow->addWidget(m_Title1);
    titleRow->addWidget(m_Separator);
    titleRow->addWidget(m_Title2);
    titleRow->addStretch(1);
    settingsLayout->addWidget(titleFrame);
    m_Stack = new QStackedWidget(settingsFrame);
    m_Stack->setObjectName(QStringLiteral("stackedWidget"));
    // Adding in list order is what makes the stack index equal to PageId. A page inserted
    // elsewhere would shift all later ones, and the tree would open the wrong pages.
    for (const PREFERENCES_PAGE &page : GetPages())
        m_Stack->addWidget(InitPage(page));
    settingsLayout->addWidget(m_Stack, 1);
    layout->addWidget(m_Splitter, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);

    GUI_InitDialogStyle(this);
    ACTION_LinkWidgetActions(this);
    // The tree pane is painted in the tree's own background colour.
    treeFrame->setAutoFillBackground(true);
    // A child widget paints its palette's Window colour only with auto-fill switched on, hence the
    // call above. The palette is changed on a copy and set back, as Qt hands it out read-only.
    QPalette palette = treeFrame->palette();
    palette.setColor(QPalette::Window, m_Tree->palette().color(QPalette::Base));
    treeFrame->setPalette(palette);
}

void CPreferencesDialog::InitTree()
{
    // The most recent group row, which receives the page rows following it. The table must begin
    // with a group, because an item created with a null parent would not belong to the tree.
    QTreeWidgetItem *group = nullptr;
    for (const TREE_ITEM &entry : TREE_ITEMS) {
        const QIcon icon(QStringLiteral(":/Resources/Icons/") + QLatin1String(entry.Icon));
        if (!entry.Parent) {
            group = new QTreeWidgetItem(m_Tree, {tr(entry.Text)});
            group->setIcon(0, icon);
            continue;
        }
        auto *item = new QTreeWidgetItem(group, {tr(entry.Text)});
        item->setIcon(0, icon);
    }
}

// Builds one page and returns it for the stack. Preferences take precedence: a page that lists any
// gets just an editor, and its fonts and colours would not be shown. A page with all three lists
// empty becomes a blank widget, which still occupies its index.
QWidget *CPreferencesDialog::InitPage(const PREFERENCES_PAGE &page)
{
    auto *widget = new QWidget(m_Stack);
    widget->setObjectName(QStringLiteral("page%1").arg(page.PageId));
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!page.Preferences.isEmpty()) {
        auto *editor = new CSysVarsEditor(widget);
        // Of these columns the page shows the preference and its value; name and description stay
        // hidden. The value column stretches to take up the remaining width.
        editor->setColumnHidden(CSysVarsEditor::COL_NAME, true);
        editor->setColumnHidden(CSysVarsEditor::COL_DESCRIPTION, true);
        editor->setColumnHidden(CSysVarsEditor::COL_PREFERENCE, false);
        editor->horizontalHeader()->setSectionResizeMode(CSysVarsEditor::COL_VALUE, QHeaderView::Stretch);
        editor->horizontalHeader()->setVisible(false);
        editor->SetVarIds(page.Preferences);
        // Fonts and colours share a page. Both boxes are created even if just one of the two lists
        // has entries, and the stretch below them keeps them at the top.
        layout->addWidget(editor);
    } else if (!page.Fonts.isEmpty() || !page.Colors.isEmpty()) {
        auto *fonts = new CFontBox(widget);
        fonts->setTitle(tr("Fonts"));
        fonts->setFlat(true);
        fonts->SetFontIDs(page.Fonts);
        auto *colors = new CColorBox(widget);
        colors->setTitle(tr("Colors"));
        colors->setFlat(true);
        colors->SetColorIDs(page.Colors);
        layout->addWidget(fonts);
        layout->addWidget(colors);
        layout->addStretch(1);
    }
    return widget;
}

CSysVarsEditor *CPreferencesDialog::GetEditor(int pageId) const
{
    // QStackedWidget returns null for an index out of range, PAGE_NONE included, so such an id
    // gives null here rather than a crash. The same holds for the two box getters below.
    QWidget *page = m_Stack->widget(pageId);
    return page ? page->findChild<CSysVarsEditor *>() : nullptr;
}

CFontBox *CPreferencesDialog::GetFontBox(int pageId) const
{
    QWidget *page = m_Stack->widget(pageId);
    return page ? page->findChild<CFontBox *>() : nullptr;
}

CColorBox *CPreferencesDialog::GetColorBox(int pageId) const
{
    QWidget *page = m_Stack->widget(pageId);
    return page ? page->findChild<CColorBox *>() : nullptr;
}

// Walks the whole tree, groups included, and compares ids. Setting the current item is enough to
// switch the page, because the tree's signal runs OnCurrentTreeItemChanged. The ids 0 and 14 are
// carried by no item, so for these the result is false and the stack stays where it is.
bool CPreferencesDialog::SelectPage(int pageId)
{
    for (QTreeWidgetItemIterator it(m_Tree); *it; ++it) {
        if (PageIdOfItem(*it) == pageId) {
            m_Tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

int CPreferencesDialog::GetCurrentPage() const
{
    return m_Stack->currentIndex();
}

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem *item, QTreeWidgetItem *)
{
    // A group item or a null item leaves the page and the titles as they were, so clicking
    // "Appearance" keeps the previous page visible. Past this check the item surely has a parent,
    // since an id is only found for items below a group, and item->parent() needs no test.
    const int pageId = PageIdOfItem(item);
    if (pageId == PAGE_NONE)
        return;
    m_Stack->setCurrentIndex(pageId);
    m_Title1->setText(item->parent()->text(0));
    m_Title2->setText(item->text(0));
    m_Separator->show();
}

void CPreferencesDialog::OnButtonCloseClicked()
{
    // Every edit is already carried out: closing always counts as accepted.
    accept();
}

void CPreferencesDialog::OnApplicationFontChanged()
{
    close();
}

bool CPreferencesDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A new application font: the dialog closes and is built anew with it next time.
    if (watched == this && event->type() == QEvent::ApplicationFontChange)
        OnApplicationFontChanged();
    // The event is passed on whether or not it closed the dialog, so the font change is still
    // processed normally.
    return CDialog::eventFilter(watched, event);
}

// Selects the remembered page, then derives the size from the current application font, replacing
// the fixed size set in InitControls.
void CPreferencesDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    SelectPage(m_RecentPageId);
    m_Tree->setFocus();
    int widest = 0;
    // All titles are measured, also those of the empty group pages, and the widest one sets the
    // tree's share.
    for (const PREFERENCES_PAGE &page : GetPages())
        widest = std::max(widest, GUI_GetTextWidth(FONT_APP, QLatin1String(page.Title) + PAGE_WIDTH_DIGITS));
    // With a widest title of 250 pixels the page pane gets 2.2 * 250 = 550, and the dialog becomes
    // 250 + 550 + 100 = 900 wide. A line height of 16 gives 20 * 16 + 130 = 450 for the height.
    const int pageWidth = int(std::trunc(TREE_TO_PAGE_RATIO * widest));
    resize(widest + pageWidth + DIALOG_EXTRA_WIDTH,
           DIALOG_LINES * GUI_GetLineHeight(FONT_APP) + DIALOG_EXTRA_HEIGHT);
    // Set after the resize, so the splitter divides its final width in this proportion. The tree
    // does not go below its minimum of 210.
    m_Splitter->setSizes({widest, pageWidth});
    GUI_CenterOnParent(this);
}
