// The quick-find popup: form, lists by mode, current row, accepting and cancelling, placement.

#include "search/quick/QuickFindPopup.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "gui/FindReplaceDialog.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// User commands the popup runs.
enum QUICK_FIND_COMMAND_IDS : int
{
    // ACTION_Exec runs just this one and ID_FIND_TEXT_IN_FILES; the four others are the commands
    // whose shortcuts ModeOfShortcut compares with a key press.
    ID_SHOW_SOURCE = 162,
    ID_FIND_TEXT = 28,
    ID_FIND_TEXT_IN_FILES = 29,
    ID_FIND_SOURCE_FILE = 31,
    ID_FIND_FUNCTION = 32,
    ID_FIND_GLOBAL_DATA = 33,
};

constexpr int LIST_ROWS_SHOWN = 10;
constexpr int MODE_BUTTON_SIZE = 21;
constexpr int MODE_ICON_SIZE = 16;
constexpr int OPTION_ICON_SIZE = 19;
constexpr int CONTEXT_ROWS = 9;                        // the current-match view's lines
// (9 - 1) / 2 = 4 lines on each side, which puts the match at index 4 of 0 to 8. CONTEXT_ROWS has
// to stay odd for the match to sit in the middle.
constexpr int CONTEXT_AROUND = (CONTEXT_ROWS - 1) / 2; // lines shown on each side of the match
constexpr int MAX_WIDGET_HEIGHT = QWIDGETSIZE_MAX;
constexpr int LAYOUT_SETTLE_MS = 100;

struct TOOL_BUTTON_SPEC
{
    const char *ObjectName;
    const char *ToolTip;
    const char *StatusTip; // null: the tool tip
    const char *Icon;
    int IconSize;
};

// The mode buttons, left to right, with the Find command whose shortcut also chooses the mode.
struct MODE_BUTTON
{
    int Mode;
    int CommandId;
    TOOL_BUTTON_SPEC Button;
};
const MODE_BUTTON MODE_BUTTONS[] = {
    {QUICK_FIND_LIST_TEXT,
     ID_FIND_TEXT,
     {"buttonFindText", "Find Text (Ctrl+F)", "Find Text", "document-search-text.png", MODE_ICON_SIZE}},
    {QUICK_FIND_LIST_FUNCTION,
     ID_FIND_FUNCTION,
     {"buttonFindFunc", "Find Function (Ctrl+M)", "Find Function", "document-search-func.png",
      MODE_ICON_SIZE}},
    {QUICK_FIND_LIST_GLOBAL_DATA,
     ID_FIND_GLOBAL_DATA,
     {"buttonFindGlobalData", "Find Global Data (Ctrl+J)", "Find Global Data", "document-search-symbol.png",
      MODE_ICON_SIZE}},
    {QUICK_FIND_LIST_SOURCE_FILE,
     ID_FIND_SOURCE_FILE,
     {"buttonFindSrcFile", "Find Source File (Ctrl+K)", "Find Source File", "document-search-file.png",
      MODE_ICON_SIZE}},
};

// The window that lists everything a name mode searches (Window.Show's name), by mode.
const char *const MODE_WINDOW_NAMES[] = {"Functions", "Global Data", "Source Files", ""};

// Indexed by mode like the window names above, so both arrays have to follow the values of the
// QUICK_FIND_LIST constants. Text has an empty window name because ChooseMode handles that mode
// before it reads the array.
const char *const MODE_NAMES[] = {"Function", "Global Data", "Source File", "Text"};

CRegistry QuickFindSettings()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(CQuickFindPopup::SETTINGS_GROUP)});
}

} // namespace

CQuickFindWidget *CQuickFindPopup::Make(int mode, QWidget *editor)
{
    // One popup at a time. WA_DeleteOnClose deletes the closed one later, so it may still exist
    // when the next constructor takes s_Open.
    if (s_Open)
        s_Open->close();
    auto *popup = new CQuickFindPopup(mode, editor);
    // The cursor's position when the search begins: ChooseCurrentRow looks for the first match
    // from there, and a cancelled search goes back to it.
    if (const CSourceWindow *source = CSourceWindow::FindInstance())
        popup->SetAnchorTextPos(source->GetCursorLineAndChar());
    return popup;
}

// Builds the form, then the models and connections, and loads settings and mode after them, since
// SetMode writes to widgets and lists made before it. LoadSettings has to come before SetMode,
// which starts by saving: the other way round, the anchor and size of the fresh popup would
// overwrite the stored ones.
CQuickFindPopup::CQuickFindPopup(int mode, QWidget *anchor) : CDockablePopup(nullptr)
{
    s_Open = this;
    setObjectName(QStringLiteral("QuickFindWidget"));
    setWindowTitle(QStringLiteral("Find Function"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window rather than a popup: it is activated and deactivated like any window, so leaving
    // it for another window accepts or cancels the search.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    SetAnchor(anchor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *titleBar = new QHBoxLayout;
    titleBar->setSpacing(12);
    m_Title = new QLabel(this);
    m_Title->setObjectName(QStringLiteral("labelTitle"));
    m_Title->setMargin(1);
    m_Title->setMinimumWidth(m_Title->fontMetrics().horizontalAdvance(QStringLiteral(" Find Global Data ")));
    titleBar->addWidget(m_Title);
    titleBar->addStretch();
    // A row of tool buttons in a frame of its own.
    auto addFrame = [this](QBoxLayout *into, const char *name, int spacing) {
        auto *frame = new QWidget(this);
        frame->setObjectName(QLatin1String(name));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        into->addWidget(frame);
        return row;
    };
    auto addTool = [this](QBoxLayout *into, const TOOL_BUTTON_SPEC &spec) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(spec.ObjectName));
        button->setToolTip(QLatin1String(spec.ToolTip));
        button->setStatusTip(QLatin1String(spec.StatusTip ? spec.StatusTip : spec.ToolTip));
        button->setIcon(GUI_GetIcon(QLatin1String(spec.Icon)));
        button->setIconSize(QSize(spec.IconSize, spec.IconSize));
        button->setMaximumSize(MODE_BUTTON_SIZE, MODE_BUTTON_SIZE);
        button->setAutoRaise(true);
        into->addWidget(button);
        return button;
    };
    QHBoxLayout *modeRow = addFrame(titleBar, "frameModelButtons", 4);
    for (const MODE_BUTTON &mode : MODE_BUTTONS) {
        QToolButton *button = addTool(modeRow, mode.Button);
        const int modeValue = mode.Mode;
        connect(button, &QToolButton::pressed, this, [this, modeValue] { ChooseMode(modeValue); });
    }
    QHBoxLayout *arrowRow = addFrame(titleBar, "frameArrowButtons", 0);
    QToolButton *prev = addTool(
        arrowRow, {"buttonFindPrev", "Previous Match (Shift+F3)", nullptr, "arrow-left.png", MODE_ICON_SIZE});
    QToolButton *next =
        addTool(arrowRow, {"buttonFindNext", "Next Match (F3)", nullptr, "arrow-right.png", MODE_ICON_SIZE});
    prev->setAutoRepeat(true);
    next->setAutoRepeat(true);
    connect(prev, &QToolButton::pressed, this, &CQuickFindPopup::OnButtonFindPrevPressed);
    connect(next, &QToolButton::pressed, this, &CQuickFindPopup::OnButtonFindNextPressed);
    layout->addLayout(titleBar);
    auto *editRow = new QHBoxLayout;
    m_Edit = new QLineEdit(this);
    m_Edit->setObjectName(QStringLiteral("lineEdit"));
    m_Edit->installEventFilter(this);
    setFocusProxy(m_Edit);
    editRow->addWidget(m_Edit);
    m_MatchInfo = new QLabel(this);
    m_MatchInfo->setObjectName(QStringLiteral("labelMatchInfo"));
    editRow->addWidget(m_MatchInfo);
    layout->addLayout(editRow);
    m_Options = new QWidget(this);
    m_Options->setObjectName(QStringLiteral("frameOptions"));
    auto *options = new QHBoxLayout(m_Options);
    options->setContentsMargins(2, 0, 0, 0);
    options->setSpacing(12);
    m_MatchesLabel = new QLabel(m_Options);
    m_MatchesLabel->setObjectName(QStringLiteral("labelMatches"));
    m_MatchesLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    options->addWidget(m_MatchesLabel);
    options->addStretch();
    QHBoxLayout *optionRow = addFrame(options, "frameOptionButtons", 4);
    auto addOption = [&](const TOOL_BUTTON_SPEC &spec) {
        QToolButton *button = addTool(optionRow, spec);
        button->setCheckable(true);
        // Each option starts a new search when it changes, which is why SetMode and SetOptions
        // block these signals while they set several at once.
        connect(button, &QToolButton::toggled, this, [this] { UpdateSearch(); });
        return button;
    };
    m_MatchCase = addOption({"buttonMatchCase", "Match Case", nullptr, "match-case.png", OPTION_ICON_SIZE});
    m_MatchWord =
        addOption({"buttonMatchWord", "Match Whole Word", nullptr, "match-word.png", OPTION_ICON_SIZE});
    m_UseRegexp = addOption(
        {"buttonUseRegexp", "Use Regular Expressions", nullptr, "match-regexp.png", OPTION_ICON_SIZE});
    // Not part of QUICK_FIND_OPTIONS: it changes which lines RebuildMatchList searches, not how
    // the pattern is built.
    m_SearchInlineAsm = addOption({"buttonSearchInlineAsm", "Search Inline Disassembly", nullptr,
                                   "match-inline-disassembly.png", MODE_ICON_SIZE});
    QHBoxLayout *viewRow = addFrame(options, "frameViewButtons", 0);
    m_ViewButtons = viewRow->parentWidget();
    auto addView = [&](const TOOL_BUTTON_SPEC &spec, const char *shortcut) {
        QToolButton *button = addTool(viewRow, spec);
        button->setCheckable(true);
        button->setFixedSize(MODE_BUTTON_SIZE, MODE_BUTTON_SIZE);
        button->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return button;
    };
    m_ShowMatches = addView(
        {"buttonShowMatches", "Show Matches (Ctrl+1)", "Show Matches", "rows.png", MODE_ICON_SIZE}, "Ctrl+1");
    m_ShowCurrentMatch = addView({"buttonShowCurrentMatch", "Show Current Match (Ctrl+2)",
                                  "Show Current Match", "edit-rule.png", MODE_ICON_SIZE},
                                 "Ctrl+2");
    layout->addWidget(m_Options);
    // A list below the options in a frame of its own, so that it can be shown and hidden.
    auto addListFrame = [&](const char *name, int spacing, QWidget *&frame) {
        frame = new QWidget(this);
        frame->setObjectName(QLatin1String(name));
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(1, 0, 0, 0);
        column->setSpacing(spacing);
        layout->addWidget(frame);
        return column;
    };
    // Both lists: read-only rows of one height without a frame, never taking the focus from the
    // search field.
    auto setUpList = [](QListView *list, const char *name) {
        list->setObjectName(QLatin1String(name));
        list->setFrameShape(QFrame::NoFrame);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setUniformItemSizes(true);
        list->setFocusPolicy(Qt::NoFocus);
    };
    QVBoxLayout *matchList = addListFrame("frameMatchList", 1, m_MatchListFrame);
    m_List = new QListView(m_MatchListFrame);
    setUpList(m_List, "listView");
    m_List->setTextElideMode(Qt::ElideNone);
    m_List->setMinimumHeight(m_List->horizontalScrollBar()->sizeHint().height() +
                             5 * m_List->fontMetrics().lineSpacing());
    matchList->addWidget(m_List);
    QVBoxLayout *currentMatch = addListFrame("frameCurrentMatch", 2, m_CurrentMatchFrame);
    m_CurrentMatchLabel = new QLabel(QStringLiteral("Current Match"), m_CurrentMatchFrame);
    m_CurrentMatchLabel->setObjectName(QStringLiteral("labelCurrentMatch"));
    m_CurrentMatchLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_CurrentMatchLabel->setMargin(1);
    currentMatch->addWidget(m_CurrentMatchLabel);
    m_Context = new QListWidget(m_CurrentMatchFrame);
    setUpList(m_Context, "listWidgetContext");
    // The minimum height set below holds all nine lines plus the horizontal bar, so there is
    // nothing to scroll vertically.
    m_Context->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Context->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Makes the bar's value a number of pixels, as UpdateCurrentMatchView computes it.
    m_Context->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Context->setFont(GUI_GetFont(FONT_SRC_CODE));
    m_Context->setMinimumHeight(m_Context->horizontalScrollBar()->sizeHint().height() +
                                CONTEXT_ROWS * m_Context->fontMetrics().lineSpacing());
    currentMatch->addWidget(m_Context);
    connect(m_ShowMatches, &QToolButton::toggled, this, [this](bool on) {
        m_MatchListFrame->setVisible(on);
        UpdateListDisplay();
    });
    connect(m_ShowCurrentMatch, &QToolButton::toggled, this, [this](bool on) {
        m_CurrentMatchFrame->setVisible(on);
        UpdateListDisplay();
    });
    connect(m_Context, &QListWidget::itemActivated, this, [this] {
        // Accepting closes the popup but the object lives on for a while; an activation that
        // arrives then is ignored.
        if (isVisible())
            AcceptMatch();
    });
    m_Source = new QStringListModel(this);
    // The model and both delegates hold pointers to m_Search and m_Paint, not copies: a changed
    // pattern takes effect at the next Refresh() or repaint.
    m_Model = new CCompletionModel(&m_Search, this);
    m_Model->setSourceModel(m_Source);
    m_List->setModel(m_Model);
    m_Paint.Search = &m_Search;
    m_List->setItemDelegate(
        new CQuickFindItemDelegate(QUICK_FIND_DELEGATE_MATCH_LIST, &m_Paint, m_List, m_Model));
    m_Context->setItemDelegate(
        new CQuickFindItemDelegate(QUICK_FIND_DELEGATE_CURRENT_MATCH, &m_Paint, m_Context));
    // Connected after setModel, which gives the list a new selection model. The position is
    // updated first because the signal and the current-match view are built from it.
    connect(m_List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateMatchPosition();
        EmitCurrentMatch();
        m_MatchInfo->setText(GetMatchInfo());
        UpdateCurrentMatchView();
    });
    connect(m_List, &QListView::activated, this, [this] {
        if (isVisible())
            AcceptMatch();
    });
    connect(m_Edit, &QLineEdit::returnPressed, this, &CQuickFindPopup::AcceptMatch);
    connect(m_Edit, &QLineEdit::textChanged, this, [this] { UpdateSearch(); });
    // The connection to the editor is made once, here, so it takes a source window that already
    // exists.
    if (CSourceWindow *source = CSourceWindow::FindInstance())
        connect(this, &CQuickFindPopup::MatchSelected, source, &CSourceWindow::SelectTextIn);
    m_GripBottomLeft = new QSizeGrip(this);
    m_GripBottomLeft->setObjectName(QStringLiteral("sizeGripBottomLeft"));
    m_GripBottomRight = new QSizeGrip(this);
    m_GripBottomRight->setObjectName(QStringLiteral("sizeGripBottomRight"));
    for (QSizeGrip *grip : {m_GripBottomLeft, m_GripBottomRight})
        grip->resize(grip->sizeHint());
    m_GripBottomRight->installEventFilter(this);
    LoadSettings();
    SetMode(mode);
    // The stored size; without a stored height, room for a few rows of the list.
    const int height = m_StoredHeight > 0 ? std::max(m_StoredHeight, minimumSizeHint().height())
                                          : minimumSizeHint().height() +
                                                LIST_ROWS_SHOWN * m_List->fontMetrics().lineSpacing();
    // LoadSettings has already applied the stored width; a narrower one is raised to DEFAULT_WIDTH
    // here. The stored height had to wait in m_StoredHeight, because SetMode saves the height of
    // the moment and may shrink the popup.
    resize(std::max(DEFAULT_WIDTH, width()), height);
    PlaceSizeGrips();
    installEventFilter(this);
}

CQuickFindPopup::~CQuickFindPopup()
{
    SaveSettings();
    // A newer popup may have taken s_Open before this one was deleted; its entry has to stay.
    if (s_Open == this)
        s_Open = nullptr;
}

void CQuickFindPopup::LoadSettings()
{
    const CRegistry settings = QuickFindSettings();
    m_Anchor = settings.GetValue(QStringLiteral("Anchor"), int(DIALOG_ANCHOR_TOP_RIGHT)).toInt();
    const QPointF offset = settings.GetValue(QStringLiteral("AnchorOffset"), QPointF(0, 0)).toPointF();
    // Keeps the popup within one editor size of its anchor: a stored 2.5 becomes 1.0, a stored -3
    // becomes -1.
    m_AnchorOffset = QPointF(std::clamp(offset.x(), -1.0, 1.0), std::clamp(offset.y(), -1.0, 1.0));
    resize(settings.GetValue(QStringLiteral("Width"), DEFAULT_WIDTH).toInt(), height());
    m_StoredHeight = settings.GetValue(QStringLiteral("Height"), 0).toInt();
}

void CQuickFindPopup::SaveSettings() const
{
    CRegistry settings = QuickFindSettings();
    // The name modes uncheck the options and force the match list on, so saving them there would
    // overwrite what the user chose for Text mode.
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT) {
        settings.SetValue(QStringLiteral("ShowMatches"), m_ShowMatches->isChecked());
        settings.SetValue(QStringLiteral("ShowCurrentMatch"), m_ShowCurrentMatch->isChecked());
        settings.SetValue(QStringLiteral("MatchCase"), m_MatchCase->isChecked());
        settings.SetValue(QStringLiteral("MatchWord"), m_MatchWord->isChecked());
        settings.SetValue(QStringLiteral("UseRegexp"), m_UseRegexp->isChecked());
        settings.SetValue(QStringLiteral("SearchInlineAsm"), m_SearchInlineAsm->isChecked());
    }
    settings.SetValue(QStringLiteral("AnchorOffset"), m_AnchorOffset);
    settings.SetValue(QStringLiteral("Anchor"), m_Anchor);
    settings.SetValue(QStringLiteral("Width"), width());
    settings.SetValue(QStringLiteral("Height"), height());
}

void CQuickFindPopup::PlaceSizeGrips()
{
    m_GripBottomLeft->move(0, height() - m_GripBottomLeft->height());
    m_GripBottomRight->move(width() - m_GripBottomRight->width(), height() - m_GripBottomRight->height());
    m_GripBottomLeft->raise();
    m_GripBottomRight->raise();
}

void CQuickFindPopup::SetMode(int mode)
{
    // An unknown mode becomes the function list; the mode is also the index into MODE_NAMES, so it
    // must not leave this range.
    if (mode < QUICK_FIND_LIST_FUNCTION || mode > QUICK_FIND_LIST_TEXT)
        mode = QUICK_FIND_LIST_FUNCTION;
    // Saved while m_Search.Mode still holds the old mode, so that leaving Text mode keeps its
    // options before they are unchecked below.
    SaveSettings();
    m_Search.Mode = mode;
    const bool text = mode == QUICK_FIND_LIST_TEXT;
    m_Options->setVisible(text);
    m_ViewButtons->setVisible(text);
    {
        // Each signal would start a search or resize the popup with the buttons half set; the work
        // is done once at the end instead.
        const QSignalBlocker blockCase(m_MatchCase), blockWord(m_MatchWord), blockRegexp(m_UseRegexp),
            blockAsm(m_SearchInlineAsm), blockMatches(m_ShowMatches), blockCurrent(m_ShowCurrentMatch);
        const CRegistry settings = QuickFindSettings();
        // False in a name mode whatever is stored, so each name list starts without these options.
        const auto stored = [&](const char *key) {
            return text && settings.GetValue(QLatin1String(key), 0).toInt() != 0;
        };
        m_MatchCase->setChecked(stored("MatchCase"));
        m_MatchWord->setChecked(stored("MatchWord"));
        m_UseRegexp->setChecked(stored("UseRegexp"));
        m_SearchInlineAsm->setChecked(stored("SearchInlineAsm"));
        // The name lists always show their matches; Text mode shows what the user chose last.
        m_ShowMatches->setChecked(text ? settings.GetValue(QStringLiteral("ShowMatches"), false).toBool()
                                       : true);
        m_ShowCurrentMatch->setChecked(text &&
                                       settings.GetValue(QStringLiteral("ShowCurrentMatch"), false).toBool());
    }
    const QFont font = GUI_GetFont(text ? FONT_SRC_CODE : FONT_APP);
    // Before RebuildMatchList, which measures the rows with the list's font.
    m_List->setFont(font);
    m_Context->setFont(GUI_GetFont(FONT_SRC_CODE));
    m_Title->setText(QStringLiteral("Find ") + QLatin1String(MODE_NAMES[mode]));
    setWindowTitle(m_Title->text());
    // UpdateSearch rebuilds the rows in Text mode but not in a name mode, which therefore gets its
    // names from this call.
    RebuildMatchList();
    UpdateSearch();
    // With the signals blocked, the toggled() handlers did not run; these four lines do their
    // work, with a layout update after each frame.
    m_CurrentMatchFrame->setVisible(m_ShowCurrentMatch->isChecked());
    UpdateListDisplay();
    m_MatchListFrame->setVisible(m_ShowMatches->isChecked());
    UpdateListDisplay();
}

void CQuickFindPopup::UpdateListDisplay()
{
    if (m_ShowMatches->isChecked()) {
        m_MatchesLabel->setText(QStringLiteral("Matches"));
        m_CurrentMatchLabel->show();
        setMaximumHeight(MAX_WIDGET_HEIGHT);
        return;
    }
    // Without the match list the popup shrinks to what it still shows.
    const bool current = m_ShowCurrentMatch->isChecked();
    m_MatchesLabel->setText(current ? QStringLiteral("Current Match") : QString());
    m_CurrentMatchLabel->setVisible(false);
    if (QLayout *outer = layout())
        outer->activate();
    // Let the frames' new sizes arrive before shrinking; a popup still being built has none pending.
    if (isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, LAYOUT_SETTLE_MS);
    // A height of 0 isn't reached: the layout's minimum size stops the popup at what its visible
    // parts need.
    resize(width(), 0);
    // With neither list the popup can't be dragged taller; with the current-match view it may
    // still grow.
    setMaximumHeight(current ? MAX_WIDGET_HEIGHT : minimumSizeHint().height());
}

void CQuickFindPopup::UpdateCurrentMatchView()
{
    // In a name mode m_MatchPos.y() is a row of names, not a line of text.
    if (m_Search.Mode != QUICK_FIND_LIST_TEXT)
        return;
    // Cleared before the test for a line, so that a search without a match leaves an empty view.
    m_Context->clear();
    const int line = m_MatchPos.y();
    if (line < 0)
        return;
    m_Context->addItems(QuickFind_ContextLines(m_TextRows, line, CONTEXT_AROUND));
    // Relies on QuickFind_ContextLines putting the match's line at index 4, also near the start of
    // the text.
    m_Context->setCurrentRow(CONTEXT_AROUND);
    // The match's column in sight, about in the middle of the view.
    const int digit = QFontMetrics(GUI_GetFont(FONT_SRC_CODE)).horizontalAdvance(QLatin1Char('0'));
    // Takes a digit's width for every character, which fits a fixed-width font. Column 80 at 8
    // pixels in a view 400 wide scrolls to 640 - 200 = 440; a negative result ends at the bar's
    // minimum.
    m_Context->horizontalScrollBar()->setValue(m_MatchPos.x() * digit - m_Context->width() / 2);
}

QStringList CQuickFindPopup::GetCurrentMatchLines() const
{
    QStringList lines;
    for (int row = 0; row < m_Context->count(); ++row)
        lines.append(m_Context->item(row)->text());
    return lines;
}

void CQuickFindPopup::SetOptions(const QUICK_FIND_OPTIONS &options)
{
    // Three changed options give one search instead of three. The inline-disassembly button isn't
    // in options and keeps its state.
    const QSignalBlocker blockCase(m_MatchCase), blockWord(m_MatchWord), blockRegexp(m_UseRegexp);
    m_MatchCase->setChecked(options.MatchCase);
    m_MatchWord->setChecked(options.MatchWord);
    m_UseRegexp->setChecked(options.UseRegexp);
    UpdateSearch();
}

QUICK_FIND_OPTIONS CQuickFindPopup::Options() const
{
    return {m_MatchCase->isChecked(), m_MatchWord->isChecked(), m_UseRegexp->isChecked()};
}

void CQuickFindPopup::SetDocument(U32 fileNo, const QStringList &lines, const QStringList &linesWithInlineAsm)
{
    m_HasDocument = true;
    m_DocFileNo = fileNo;
    m_DocLines = lines;
    // Without a version that includes the assembly, the plain lines serve for both settings of the
    // button.
    m_DocLinesWithInlineAsm = linesWithInlineAsm.isEmpty() ? lines : linesWithInlineAsm;
    UpdateSearch();
}

U32 CQuickFindPopup::ActiveFileNo() const
{
    if (m_HasDocument)
        return m_DocFileNo;
    const CSourceWindow *source = CSourceWindow::FindInstance();
    return source ? source->GetActiveFile().FileNo : 0;
}

void CQuickFindPopup::SetCompletions(const QStringList &sourceFilePaths)
{
    m_Files = QuickFind_SourceFiles(sourceFilePaths);
    RebuildMatchList();
    UpdateSearch();
}

void CQuickFindPopup::SetText(const QString &text)
{
    // No search starts from here. A hidden popup searches when it is shown; a visible one keeps
    // its matches until the next change.
    const QSignalBlocker block(m_Edit);
    m_Edit->setText(text);
}

void CQuickFindPopup::ShowPopup()
{
    show();
    raise();
    activateWindow();
}

// Fills m_Source for the current mode. Each name mode keeps a table in the same order (m_Symbols,
// or m_Files with its paths), so a source row is an index into it: AcceptMatch depends on that. In
// Text mode m_TextRows has the same role.
void CQuickFindPopup::RebuildMatchList()
{
    QStringList strings;
    switch (m_Search.Mode) {
    case QUICK_FIND_LIST_FUNCTION:
    case QUICK_FIND_LIST_GLOBAL_DATA: {
        const QList<ELF_SYM_HANDLE> symbols =
            m_Search.Mode == QUICK_FIND_LIST_FUNCTION ? ELF_GetFunctions() : ELF_GetGlobalVariables();
        QStringList names;
        for (ELF_SYM_HANDLE symbol : symbols)
            names.append(ELF_GetSymName(symbol));
        // order holds indexes into symbols, sorted by symbol name, while the list shows display
        // names. Both lists are filled in the one loop so that row n of the list is m_Symbols[n].
        const QList<qsizetype> order = QuickFind_LowerCaseOrder(names);
        m_Symbols.clear();
        for (qsizetype index : order) {
            m_Symbols.append(symbols[index]);
            strings.append(ELF_GetSymDisplayName(symbols[index]));
        }
        break;
    }
    case QUICK_FIND_LIST_SOURCE_FILE:
        strings = m_Files.Names;
        break;
    default: {
        // The assembly the editor shows below a source line is searched only when asked; without it
        // its rows are empty, so line numbers stay the editor's either way.
        const bool inlineAsm = m_SearchInlineAsm->isChecked();
        QStringList lines = inlineAsm ? m_DocLinesWithInlineAsm : m_DocLines;
        if (!m_HasDocument) {
            const CSourceWindow *source = CSourceWindow::FindInstance();
            lines = source ? source->GetDocTextLines(source->GetActiveFile().Path, inlineAsm) : QStringList();
        }
        // The rows depend on the pattern, so UpdateSearch has to set m_Search.Pattern before it
        // comes here.
        m_TextRows = QuickFind_BuildTextRows(lines, m_Search.Pattern);
        strings = m_TextRows.Strings;
        break;
    }
    }
    m_Paint.MatchStarts = m_Search.Mode == QUICK_FIND_LIST_TEXT ? m_TextRows.MatchStarts : QList<int>();
    // Resets the model, and the list loses its current row. The callers choose one again through
    // UpdateSearch.
    m_Source->setStringList(strings);
    UpdateItemSize(strings);
}

void CQuickFindPopup::UpdateItemSize(const QStringList &strings)
{
    const QFontMetrics metrics(m_List->font());
    const int width = QuickFind_ItemWidth(
        strings, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); });
    // One size for all rows. If the widest measured text takes 200 pixels, rows are 212 wide, 12
    // being the extra width.
    m_Paint.ItemSize = QSize(width, metrics.lineSpacing());
}

// The path from a changed text, option or document to the list and the editor. The pattern comes
// first, since filtering and the Text rows use it; the row is chosen after the filtering, and the
// position, signal, view and label follow from the row.
void CQuickFindPopup::UpdateSearch()
{
    m_Search.Pattern = QuickFind_BuildPattern(m_Edit->text(), Options());
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT)
        RebuildMatchList();
    m_Model->Refresh();
    // Blocks the list's currentChanged signal, so the four calls after it do what that handler
    // would have done.
    ChooseCurrentRow();
    UpdateMatchPosition();
    EmitCurrentMatch();
    UpdateCurrentMatchView();
    m_MatchInfo->setText(GetMatchInfo());
}

// Works out m_MatchPos and m_MatchLength for the current row. In a name mode y is the source row;
// in Text mode it is the line, and x the column in the untrimmed line. Without a match x is -1 and
// the length 0.
void CQuickFindPopup::UpdateMatchPosition()
{
    const QModelIndex current = m_List->currentIndex();
    const int row = current.isValid() ? m_Model->mapToSource(current).row() : -1;
    const QStringList strings = m_Source->stringList();
    // value() gives 0 for a row of -1, so a list without a current row needs no branch of its own.
    const int start = m_Search.Mode == QUICK_FIND_LIST_TEXT ? m_TextRows.MatchStarts.value(row) : 0;
    const QRegularExpressionMatch match = QuickFind_MatchFrom(m_Search.Pattern, strings.value(row), start);
    int column = match.hasMatch() ? int(match.capturedStart()) : -1;
    m_MatchLength = match.hasMatch() ? int(match.capturedLength()) : 0;
    if (m_Search.Mode != QUICK_FIND_LIST_TEXT) {
        m_MatchPos = QPoint(column, row);
        return;
    }
    const int line = QuickFind_LineOfRow(m_TextRows, row);
    // Rows hold the line without its indent. In "return x;" indented by 4, x is found at 7 and
    // becomes column 11.
    if (line >= 0 && column >= 0)
        column += m_TextRows.Indents.value(line);
    m_MatchPos = QPoint(column, line);
    m_Paint.CurrentColumn = column;
}

void CQuickFindPopup::ChooseCurrentRow()
{
    const int rows = m_Model->rowCount();
    // The first row is also the answer when each match lies before the cursor: the search then
    // starts over at the top.
    int chosen = rows > 0 ? 0 : -1;
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT) {
        // The first match at or after where the editor's cursor stood.
        for (int row = 0; row < rows; ++row) {
            const int sourceRow = m_Model->mapToSource(m_Model->index(row, 0)).row();
            const int line = QuickFind_LineOfRow(m_TextRows, sourceRow);
            const QRegularExpressionMatch match =
                QuickFind_MatchFrom(m_Search.Pattern, m_TextRows.Strings.value(sourceRow),
                                    m_TextRows.MatchStarts.value(sourceRow));
            const int column =
                match.hasMatch() ? int(match.capturedStart()) + m_TextRows.Indents.value(line) : -1;
            if (line > m_AnchorTextPos.y() ||
                (line == m_AnchorTextPos.y() && column >= m_AnchorTextPos.x())) {
                chosen = row;
                break;
            }
        }
    }
    const QSignalBlocker block(m_List->selectionModel());
    m_List->setCurrentIndex(chosen >= 0 ? m_Model->index(chosen, 0) : QModelIndex());
    if (chosen >= 0 && m_Search.Mode == QUICK_FIND_LIST_TEXT)
        m_List->scrollTo(m_Model->index(chosen, 0), QAbstractItemView::PositionAtTop);
}

void CQuickFindPopup::EmitCurrentMatch()
{
    // A hidden popup leaves the editor's selection alone; the Show event repeats the search, so
    // the match is sent then.
    if (m_Search.Mode != QUICK_FIND_LIST_TEXT || !isVisible())
        return;
    // Without a match, or with an empty one, the editor goes back to where the search began, with
    // nothing selected.
    if (m_MatchLength > 0 && m_MatchPos.y() >= 0)
        emit MatchSelected(ActiveFileNo(), m_MatchPos, m_MatchLength);
    else
        emit MatchSelected(ActiveFileNo(), m_AnchorTextPos, 0);
}

QString CQuickFindPopup::GetMatchInfo() const
{
    const int rows = m_Model->rowCount();
    if (rows == 0)
        return QStringLiteral("No Matches");
    return QStringLiteral("%1 of %2").arg(m_List->currentIndex().row() + 1).arg(rows);
}

void CQuickFindPopup::OnButtonFindNextPressed()
{
    const int rows = m_Model->rowCount();
    const QModelIndex current = m_List->currentIndex();
    if (!current.isValid() || rows == 0)
        return;
    // After the last row comes the first: with 3 rows, 2 is followed by 0. The changed row then
    // runs the currentChanged handler, which moves the editor.
    m_List->setCurrentIndex(m_Model->index(current.row() + 1 < rows ? current.row() + 1 : 0, 0));
}

void CQuickFindPopup::OnButtonFindPrevPressed()
{
    const int rows = m_Model->rowCount();
    const QModelIndex current = m_List->currentIndex();
    if (!current.isValid() || rows == 0)
        return;
    m_List->setCurrentIndex(m_Model->index(current.row() > 0 ? current.row() - 1 : rows - 1, 0));
}

void CQuickFindPopup::AcceptMatch()
{
    const int row = m_MatchPos.y();
    switch (m_Search.Mode) {
    case QUICK_FIND_LIST_FUNCTION:
    case QUICK_FIND_LIST_GLOBAL_DATA: {
        // Set before close(), which takes the activation from the popup: the WindowDeactivate case
        // would otherwise accept or cancel a second time.
        m_Closing = true;
        close();
        // The object outlives close(), so its members can still be read. Without a match row is
        // -1, and the popup closes with nothing to show.
        if (row < 0 || row >= m_Symbols.size())
            return;
        const ELF_SYM_HANDLE symbol = m_Symbols[row];
        const QString name = ELF_GetSymQualifiedName(symbol, false);
        if (ELF_LocateSymSource(symbol).IsValid())
            ACTION_Exec(ID_SHOW_SOURCE, name);
        else
            LOG_Info(QStringLiteral("Show.Source (\"%1\"): no source info").arg(name));
        return;
    }
    case QUICK_FIND_LIST_SOURCE_FILE: {
        // value() gives an empty path for a row of -1, and the popup then stays open for another
        // try.
        const QString path = m_Files.Paths.value(row);
        if (path.isEmpty())
            return;
        m_Closing = true;
        close();
        ACTION_Exec(ACTION_ID_FILE_OPEN, path);
        return;
    }
    default:
        // The find dialog takes the text as typed with its options, so its next search finds the
        // same matches as this list.
        if (CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance()) {
            const QUICK_FIND_OPTIONS options = Options();
            dialog->SetSearchOptions(options.MatchCase, options.MatchWord, options.UseRegexp,
                                     m_SearchInlineAsm->isChecked());
            dialog->SetSearchText(m_Edit->text());
            dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
        }
        // No signal is needed here: EmitCurrentMatch has already sent the current match to the
        // editor.
        m_Closing = true;
        close();
        return;
    }
}

void CQuickFindPopup::ChooseMode(int mode)
{
    if (m_Search.Mode != mode) {
        // While Text mode still holds, an emptied field finds nothing and sends the editor back to
        // where the search began; after SetMode no such signal would go out.
        m_Edit->clear();
        SetMode(mode);
        return;
    }
    // A click on the current mode's button changes nothing; its shortcut pressed again leaves the
    // popup for the full tool: the window that lists every name, or the find dialog for text.
    if (!m_KeyboardFlag)
        return;
    if (mode == QUICK_FIND_LIST_TEXT) {
        const QString text = m_Edit->text();
        CancelSearch();
        ACTION_Exec(ID_FIND_TEXT_IN_FILES, text);
        return;
    }
    ACTION_Exec(ACTION_ID_WINDOW_SHOW, QLatin1String(MODE_WINDOW_NAMES[mode]), QStringLiteral("1"));
    // If the window shown above has taken the activation, the search is cancelled already and
    // m_Closing makes this call do nothing.
    CancelSearch();
}

int CQuickFindPopup::ModeOfShortcut(const QKeyEvent *key)
{
    // Without the keypad bit, Ctrl with the 1 of the keypad compares equal to Ctrl+1.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    for (const MODE_BUTTON &mode : MODE_BUTTONS) {
        // The shortcut the command carries now: the user may have changed it.
        const QString shortcut = ACTION_GetShortcutText(mode.CommandId);
        if (!shortcut.isEmpty() && QKeySequence(shortcut) == pressed)
            return mode.Mode;
    }
    return QUICK_FIND_NO_MODE;
}

void CQuickFindPopup::CancelSearch()
{
    // Already closing (accepted, or cancelled by leaving the window first): one close, one signal.
    if (m_Closing)
        return;
    const U32 fileNo = ActiveFileNo();
    const QPoint anchor = m_AnchorTextPos;
    m_Closing = true;
    // Closing deletes the popup later; the signal still goes out from a live object.
    close();
    // Sent directly, since EmitCurrentMatch is silent once the popup is hidden.
    emit MatchSelected(fileNo, anchor, 0);
}

void CQuickFindPopup::StoreAnchor()
{
    QWidget *anchor = GetAnchorWidget();
    if (!anchor)
        return;
    const QRect frame(anchor->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    m_Anchor = DialogAnchor_GetNearest(frame, anchor->rect());
    const QPointF offset = DialogAnchor_GetOffset(frame, anchor->rect(), m_Anchor, m_AnchorOffset);
    // A popup dragged beyond the editor's right or bottom edge comes back at most one editor size away.
    m_AnchorOffset = QPointF(std::min(1.0, offset.x()), std::min(1.0, offset.y()));
}

void CQuickFindPopup::PlaceAtAnchor()
{
    QWidget *anchor = GetAnchorWidget();
    if (!anchor)
        return;
    const QRect frame(QPoint(0, 0), frameGeometry().size());
    const QPoint local = DialogAnchor_GetAnchoredPos(frame, anchor->rect(), m_Anchor, m_AnchorOffset);
    MoveTo(anchor->mapToGlobal(local));
}

// Sees the events of the bottom-right grip, the search field and the popup itself. True ends an
// event here; the popup's own Show, Hide, Resize and WindowDeactivate go on to the base class.
bool CQuickFindPopup::eventFilter(QObject *watched, QEvent *event)
{
    // The bottom-right grip resizes but is not drawn: the list's scroll bar corner is there.
    if (watched == m_GripBottomRight && event->type() == QEvent::Paint)
        return true;
    if (event->type() == QEvent::KeyPress && (watched == m_Edit || watched == this)) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            CancelSearch();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list takes no focus, so its keys are passed on to it by hand.
            QApplication::sendEvent(m_List, event);
            return true;
        case Qt::Key_F3:
            if (key->modifiers() & Qt::ShiftModifier)
                OnButtonFindPrevPressed();
            else
                OnButtonFindNextPressed();
            return true;
        default:
            break;
        }
        if (const int mode = ModeOfShortcut(key); mode != QUICK_FIND_NO_MODE) {
            // Set for this one call, so that ChooseMode can tell a shortcut from a click on the
            // button.
            m_KeyboardFlag = true;
            ChooseMode(mode);
            m_KeyboardFlag = false;
            return true;
        }
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::Resize:
            PlaceSizeGrips();
            break;
        case QEvent::Show:
            // The popup counts as visible by now, so in Text mode this search also selects its
            // match in the editor; searches run before the show did not.
            UpdateSearch();
            m_Edit->selectAll();
            m_Edit->setFocus();
            PlaceAtAnchor();
            break;
        case QEvent::Hide:
            // Recorded here, while the frame still has its place, for SaveSettings, which the
            // destructor runs later.
            StoreAnchor();
            break;
        case QEvent::WindowDeactivate:
            // m_Closing is set when the popup closes by itself. Otherwise, leaving for another
            // window keeps the match in Text mode and gives the search up in a name mode.
            if (!m_Closing) {
                if (m_Search.Mode == QUICK_FIND_LIST_TEXT)
                    AcceptMatch();
                else
                    CancelSearch();
            }
            break;
        default:
            break;
        }
    }
    return CDockablePopup::eventFilter(watched, event);
}
