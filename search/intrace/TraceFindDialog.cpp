// The Find In Trace dialog: form, settings, the walks' hand-over to the trace window and the
// results window.

#include "search/intrace/TraceFindDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/StatusBar.h"
#include "search/panels/OptionPanel.h"
#include "search/pattern/WildcardPattern.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/InstTraceWindow.h"
#include "trace/window/TraceFindResults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The look-in boxes in the order of their bits.
struct LOOK_IN_BOX
{
    int Bit;
    const char *ObjectName;
    const char *Text;
    // Used by FindAllTitle; it differs from the box's text only for the encoding.
    const char *TitleName;
};
// m_LookInBoxes is indexed in step with this table and has five slots, so a further entry here
// needs a larger array there.
constexpr LOOK_IN_BOX LOOK_IN_BOXES[] = {
    {TRACE_LOOK_IN_ADDRESS, "checkBoxLookInAddr", "Address", "Address"},
    {TRACE_LOOK_IN_ENCODING, "checkBoxLookInEncoding", "Instruction Encoding", "Encoding"},
    {TRACE_LOOK_IN_ASM_CODE, "checkBoxLookInAsmCode", "Assembly Code", "Assembly Code"},
    {TRACE_LOOK_IN_SRC_LINE, "checkBoxLookInSrcLine", "Source Line", "Source Line"},
    {TRACE_LOOK_IN_FUNC_HEADER, "checkBoxLookInFuncHeader", "Function Header", "Function Header"},
};

constexpr int FORM_WIDTH = 322;
constexpr int FORM_HEIGHT = 450;
// The two defaults stand in while Core is not initialized; an address then takes 2 * 4 = 8
// columns.
constexpr int DEFAULT_ADDR_BYTES = 4;
constexpr int DEFAULT_MAX_INST_BYTES = 4;
constexpr int PROGRESS_MAXIMUM = 100;
// Upper limit on the event processing after each progress report of Find All, so that the walk
// soon goes on.
constexpr int PROGRESS_EVENT_MS = 1;

QString TraceWindowName()
{
    return QStringLiteral("Instruction Trace");
}

bool Pref(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id)) != 0;
}

// Set when the application begins to quit: long walks end after their current row.
bool IsQuitting()
{
    return QCoreApplication::closingDown();
}

CRegistry TraceFindSettings()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(CTraceFindDialog::SETTINGS_GROUP)});
}

} // namespace

// Each function looks the window up when it is called, so the target can be built before a trace
// window exists. Without a window the cursor is TRIPLE_NONE and both texts are empty, which the
// callers treat as nothing to start from.
TRACE_FIND_TARGET CTraceFindDialog::TraceWindowTarget()
{
    TRACE_FIND_TARGET target;
    target.Rows = [] {
        TRACE_SEARCH_ROWS rows;
        // A pointer into the window's layout, not a copy: a walk that lets events run can find the
        // layout changed beneath it, which is why FindAll keeps asking whether its tab was
        // dropped.
        rows.Layout = &CInstTraceWindow::GetLayout();
        rows.HeaderText = [](I32 line) {
            return QStringLiteral("  ") + InstTraceText_LineHeader(CInstTraceWindow::GetLayout(),
                                                                   CInstTraceWindow::GetTimeRefs(), line);
        };
        rows.InstText = [](U64 address) { return InstTraceText_Inst(address); };
        // Without a comment the column is the text's length. TraceRowSearch_InstRanges then makes
        // the source line range empty and lets the assembly code range run to the end of the row.
        rows.CommentColumn = [](U64 address, const QString &text) {
            return InstTraceText_InstComment(address).isEmpty() ? int(text.size())
                                                                : InstTraceText_CommentColumn(address);
        };
        const bool core = Core::IsInitialized();
        // Two characters per address byte: an AddrSize of 8 gives 16 columns.
        rows.RowLayout.AddrChars = 2 * (core ? int(Core::GetStaticInfo().AddrSize) : DEFAULT_ADDR_BYTES);
        rows.RowLayout.EncodingBytes = core ? int(Core::GetStaticInfo().MaxInstLen) : DEFAULT_MAX_INST_BYTES;
        // Read on each call, so a search follows the setting as it stands when the rows are
        // fetched.
        rows.RowLayout.EncodingsShown = Pref(PREF_SHOW_ENCODINGS_ITRACE);
        return rows;
    };
    target.Cursor = []() -> TRIPLE {
        const CInstTraceWindow *window = CInstTraceWindow::FindInstance();
        if (!window)
            return TRIPLE_NONE;
        // With a timestamp column 12 wide, window column 20 becomes text column 8; a cursor at
        // column 5, inside the timestamp, becomes 0. Header rows keep their column.
        TRIPLE cursor = window->GetCursor();
        // The window's columns count the timestamp column of instruction rows; the search text
        // starts after it.
        if (!cursor.IsNone() && !cursor.IsHeader())
            cursor.Col = std::max(0, cursor.Col - window->GetTimestampColumnWidth());
        return cursor;
    };
    target.SelectedText = [] {
        const CInstTraceWindow *window = CInstTraceWindow::FindInstance();
        return window ? window->GetSelectedText() : QString();
    };
    target.WordUnderCursor = [] {
        const CInstTraceWindow *window = CInstTraceWindow::FindInstance();
        return window ? window->GetWordUnderCursor() : QString();
    };
    return target;
}

CTraceFindDialog::CTraceFindDialog(QWidget *parent)
    : CFloatingSearchDialog(parent), m_Target(TraceWindowTarget())
{
    // Qt can carry a TRIPLE through a queued connection of MatchFound only when the type is
    // registered.
    qRegisterMetaType<TRIPLE>("TRIPLE");
    // The order matters: LoadSettings puts the history into the combo box BuildForm made,
    // UpdateControls shows the loaded values, and the panels are laid out once their visible flags
    // have been read.
    BuildForm();
    LoadSettings();
    UpdateControls();
    AddOptionPanel(m_LocationOptions, &m_LocationOptionsVisible);
    AddOptionPanel(m_FindOptions, &m_FindOptionsVisible);
    UpdateOptionPanels();
}

CTraceFindDialog::~CTraceFindDialog()
{
    // The one place where settings are written: until the dialog is destroyed, changed options and
    // history live in memory only.
    SaveSettings();
}

void CTraceFindDialog::BuildForm()
{
    setObjectName(QStringLiteral("FindInTraceDialog"));
    setWindowTitle(QStringLiteral("Find In Trace"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    // The search fields on the Find page, the buttons below it.
    auto *outer = new QVBoxLayout(this);
    QWidget *page = AddFindPage(outer);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(OptionPanel_MakeLabel(QStringLiteral("Find what:"), "labelFindWhat", page));
    m_FindWhat = new QComboBox(page);
    m_FindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
    m_FindWhat->setEditable(true);
    m_FindWhat->setMaxCount(MAX_HISTORY_ITEMS);
    // AddToHistory decides which texts enter the list, so the combo box must not insert one itself
    // when Enter is pressed.
    m_FindWhat->setInsertPolicy(QComboBox::NoInsert);
    m_FindWhat->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_FindWhat->installEventFilter(this);
    m_FindWhat->lineEdit()->installEventFilter(this);
    setFocusProxy(m_FindWhat);
    layout->addWidget(m_FindWhat);
    m_LocationOptions =
        OptionPanel_Add(layout, page, QStringLiteral("Look where"),
                        {"buttonLocationOptions", "labelLocationOptions", "frameLocationOptions"}, this);
    for (int i = 0; i < int(std::size(LOOK_IN_BOXES)); ++i) {
        m_LookInBoxes[i] = new QCheckBox(QLatin1String(LOOK_IN_BOXES[i].Text), m_LocationOptions.Frame);
        m_LookInBoxes[i]->setObjectName(QLatin1String(LOOK_IN_BOXES[i].ObjectName));
        m_LocationOptions.Layout->addWidget(m_LookInBoxes[i]);
        // One changed box makes ReadLookInBoxes rebuild the whole of m_LookIn from the five boxes.
        connect(m_LookInBoxes[i], &QCheckBox::stateChanged, this, [this] { ReadLookInBoxes(); });
    }
    m_FindOptions = OptionPanel_Add(layout, page, QStringLiteral("Find Options"),
                                    {"buttonFindOptions", "labelFindOptions", "frameFindOptions"}, this);
    // The box writes straight to the member behind the pointer. No m_Updating test is needed here:
    // UpdateControls sets a box from the same flag, so the slot writes back the value it already
    // has.
    auto addOption = [&](const char *name, const char *text, bool *option) {
        auto *box = new QCheckBox(QLatin1String(text), m_FindOptions.Frame);
        box->setObjectName(QLatin1String(name));
        m_FindOptions.Layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [option](bool on) { *option = on; });
        return box;
    };
    m_MatchCaseBox = addOption("checkBoxMatchCase", "Match Case", &m_MatchCase);
    m_WholeWordBox = addOption("checkBoxMatchWholeWord", "Match Whole Word", &m_WholeWord);
    m_UseRegexpBox = addOption("checkBoxUseRegexp", "Use Regular Expressions", &m_UseRegexp);
    layout->addStretch(1);
    outer->addWidget(OptionPanel_MakeSeparator(this));
    auto *buttons = new QGridLayout;
    buttons->setColumnStretch(0, 1);
    auto addButton = [&](const char *name, const char *text, int row, int column) {
        auto *button = new QPushButton(QLatin1String(text), this);
        button->setObjectName(QLatin1String(name));
        // An auto-default button would take over Enter on getting the focus; without it Enter
        // stays with Find All, the default button.
        button->setAutoDefault(false);
        buttons->addWidget(button, row, column);
        return button;
    };
    QPushButton *prev = addButton("buttonFindPrev", "Find &Prev", 0, 1);
    QPushButton *next = addButton("buttonFindNext", "Find &Next", 0, 2);
    QPushButton *all = addButton("buttonFindAll", "Find &All", 0, 3);
    QPushButton *close = addButton("buttonClose", "&Close", 1, 3);
    prev->setShortcut(QKeySequence(QStringLiteral("Shift+F3")));
    next->setShortcut(QKeySequence(QStringLiteral("F3")));
    next->setToolTip(QStringLiteral("Next match (F3)"));
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    all->setDefault(true);
    int width = 0;
    for (QPushButton *button : {prev, next, all, close})
        width = std::max(width, button->sizeHint().width());
    for (QPushButton *button : {prev, next, all, close})
        button->setMinimumWidth(width);
    outer->addLayout(buttons);
    // Tab: from the text to the buttons, then the fields to look in and the options below them.
    QList<QWidget *> tabOrder = {m_FindWhat, prev, next, all, close};
    for (QCheckBox *box : m_LookInBoxes)
        tabOrder.append(box);
    tabOrder << m_MatchCaseBox << m_WholeWordBox << m_UseRegexpBox;
    // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs, each
    // starting where the one before ended.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    connect(prev, &QPushButton::clicked, this, &CTraceFindDialog::OnButtonFindPrevClicked);
    connect(next, &QPushButton::clicked, this, &CTraceFindDialog::OnButtonFindNextClicked);
    connect(all, &QPushButton::clicked, this, &CTraceFindDialog::OnButtonFindAllClicked);
    // Close goes through accept, not reject, because accept is the one that stores the dialog's
    // place.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // m_Text, not the edit field, is what searches read. It follows typing here and a pick from
    // the history below, except while the code itself fills the combo box.
    connect(m_FindWhat->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_Updating)
            m_Text = text;
    });
    connect(m_FindWhat, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_Updating)
            m_Text = m_FindWhat->currentText();
    });
}

void CTraceFindDialog::LoadSettings()
{
    const CRegistry settings = TraceFindSettings();
    m_MatchCase = settings.GetValue(QStringLiteral("MatchCaseChecked"), false).toBool();
    m_WholeWord = settings.GetValue(QStringLiteral("MatchWholeWordChecked"), false).toBool();
    m_UseRegexp = settings.GetValue(QStringLiteral("UseRegexpChecked"), false).toBool();
    m_Text = settings.GetValue(QStringLiteral("FindWhatText")).toString();
    // A first run searches every field: with none ticked every search would miss.
    m_LookIn = settings.GetValue(QStringLiteral("LookInText"), int(TRACE_LOOK_IN_ALL)).toInt();
    m_FindOptionsVisible = settings.GetValue(QStringLiteral("FindOptionsVisible"), true).toBool();
    m_LocationOptionsVisible = settings.GetValue(QStringLiteral("LocationOptionsVisible"), true).toBool();
    DialogPlace_Load(m_Place, settings);
    QStringList history = settings.GetValue(QStringLiteral("SearchHistory")).toStringList();
    // AddToHistory checks only the texts of the current run, so a text from an earlier run can be
    // in the stored list twice. The first occurrence stays, which is the newer one as new texts go
    // on top.
    history.removeDuplicates();
    // Adding items to an empty combo box selects the first of them; without the flag that would
    // overwrite the m_Text just read.
    m_Updating = true;
    m_FindWhat->addItems(history.mid(0, MAX_HISTORY_ITEMS));
    m_Updating = false;
}

void CTraceFindDialog::SaveSettings() const
{
    CRegistry settings = TraceFindSettings();
    settings.SetValue(QStringLiteral("FindOptionsVisible"), m_FindOptionsVisible);
    settings.SetValue(QStringLiteral("LocationOptionsVisible"), m_LocationOptionsVisible);
    settings.SetValue(QStringLiteral("MatchWholeWordChecked"), m_WholeWord);
    settings.SetValue(QStringLiteral("MatchCaseChecked"), m_MatchCase);
    settings.SetValue(QStringLiteral("UseRegexpChecked"), m_UseRegexp);
    settings.SetValue(QStringLiteral("FindWhatText"), m_Text);
    settings.SetValue(QStringLiteral("LookInText"), m_LookIn);
    DialogPlace_Save(m_Place, settings);
    QStringList history;
    // The combo box is saved rather than m_SearchList, so texts from earlier runs are carried over
    // too.
    for (int i = 0; i < m_FindWhat->count(); ++i)
        history.append(m_FindWhat->itemText(i));
    settings.SetValue(QStringLiteral("SearchHistory"), history);
}

// Copies the members to the controls, never the other way. Code that changes a member calls this
// to show it. m_Updating is a plain flag, not a counter, so such fillings must not be nested.
void CTraceFindDialog::UpdateControls()
{
    m_Updating = true;
    for (int i = 0; i < int(std::size(LOOK_IN_BOXES)); ++i)
        m_LookInBoxes[i]->setChecked((m_LookIn & LOOK_IN_BOXES[i].Bit) != 0);
    m_MatchCaseBox->setChecked(m_MatchCase);
    m_WholeWordBox->setChecked(m_WholeWord);
    m_UseRegexpBox->setChecked(m_UseRegexp);
    m_FindWhat->setEditText(m_Text);
    m_Updating = false;
}

void CTraceFindDialog::ReadLookInBoxes()
{
    // Without this test UpdateControls would undo itself. Say no box is ticked and m_LookIn
    // becomes address plus assembly code: ticking Address would rebuild m_LookIn as address alone,
    // and the loop would then leave Assembly Code unticked.
    if (m_Updating)
        return;
    m_LookIn = TRACE_LOOK_IN_NONE;
    for (int i = 0; i < int(std::size(LOOK_IN_BOXES)); ++i)
        if (m_LookInBoxes[i]->isChecked())
            m_LookIn |= LOOK_IN_BOXES[i].Bit;
}

void CTraceFindDialog::SetLookIn(int lookIn)
{
    m_LookIn = lookIn;
    UpdateControls();
}

void CTraceFindDialog::SetOptions(bool matchCase, bool wholeWord, bool useRegexp)
{
    m_MatchCase = matchCase;
    m_WholeWord = wholeWord;
    m_UseRegexp = useRegexp;
    UpdateControls();
}

void CTraceFindDialog::SetSearchText(const QString &text)
{
    m_Text = text;
    UpdateControls();
    m_FindWhat->setFocus();
    m_FindWhat->lineEdit()->selectAll();
}

void CTraceFindDialog::SetDialogFont(const QFont &font)
{
    setFont(font);
}

void CTraceFindDialog::ShowModeless()
{
    show();
    raise();
    activateWindow();
    m_FindWhat->lineEdit()->selectAll();
    m_FindWhat->setFocus();
}

// Regular expressions take precedence: while they are on, the whole word flag is not passed. Match
// case combines with either mode.
QRegularExpression CTraceFindDialog::BuildPattern() const
{
    unsigned flags = m_MatchCase ? WILDCARD_PATTERN_MATCH_CASE : 0u;
    if (m_UseRegexp)
        flags |= WILDCARD_PATTERN_WILDCARDS;
    else if (m_WholeWord)
        flags |= WILDCARD_PATTERN_WHOLE_WORD;
    return WildcardPattern_Build(m_Text, flags);
}

// Connecting comes last because the action may be what creates the window; before it there could
// be nothing to connect to.
void CTraceFindDialog::OpenTraceWindow()
{
    const CInstTraceWindow *open = CInstTraceWindow::FindInstance();
    if (!open || !open->IsOpen())
        ACTION_Exec(ACTION_ID_WINDOW_SHOW, TraceWindowName());
    ConnectTraceWindow();
}

// Runs before every search. Qt::UniqueConnection turns the repeats into no-ops; without it a match
// would be selected once for each earlier call. It works here because the slot is a member
// function, not a lambda.
void CTraceFindDialog::ConnectTraceWindow()
{
    // The window selects each match found; it may have been made only now.
    if (CInstTraceWindow *window = CInstTraceWindow::FindInstance())
        connect(this, &CTraceFindDialog::MatchFound, window, &CInstTraceWindow::SelectItemText,
                Qt::UniqueConnection);
}

void CTraceFindDialog::ReportNoMore() const
{
    char buffer[512];
    // The UTF-8 temporaries live until the end of this statement, so their pointers hold for the
    // call, and fromUtf8 copies the result out of the local buffer.
    const QString message = QString::fromUtf8(
        Msg_GetMessage(MSG_NO_MORE_OCCURRENCE_FOUND, buffer, int(sizeof(buffer)),
                       TraceWindowName().toUtf8().constData(), m_Text.toUtf8().constData()));
    LOG_Info(message);
    CStatusBar::GetInstance()->SetStatusMessage(message);
}

// Puts a newly searched text on top of the list and trims the list from the bottom to
// MAX_HISTORY_ITEMS. A text already searched in this run is neither added again nor moved up.
void CTraceFindDialog::AddToHistory(const QString &text)
{
    if (text.isEmpty() || m_SearchList.contains(text))
        return;
    m_SearchList.append(text);
    m_Updating = true;
    m_FindWhat->insertItem(0, text);
    while (m_FindWhat->count() > MAX_HISTORY_ITEMS)
        m_FindWhat->removeItem(m_FindWhat->count() - 1);
    // Inserting into an empty list or removing the current item changes the edit field, so the
    // text is put back while the slots are still held off.
    m_FindWhat->setEditText(m_Text);
    m_Updating = false;
}

// A non-empty text replaces m_Text and stays for later searches; an empty one repeats the current
// text. With neither there is no search and no message.
bool CTraceFindDialog::Find(bool backward, const QString &text)
{
    if (!text.isEmpty())
        m_Text = text;
    if (m_Text.isEmpty())
        return false;
    // Rows must be set in the target; the other three functions may be empty and are tested before
    // use.
    const TRACE_SEARCH_ROWS rows = m_Target.Rows();
    TRIPLE start = m_Target.Cursor ? m_Target.Cursor() : TRIPLE_NONE;
    // Steps past a match that starts at the cursor: from column 10 the search begins at 11, so
    // Find Next moves on. Backward needs no step, as TraceRowSearch_Find takes only matches that
    // start before its column.
    if (!start.IsNone() && !backward)
        ++start.Col;
    CTraceSearchWalk walk(rows, {BuildPattern(), m_LookIn});
    TRIPLE found;
    int length = 0;
    if (!start.IsNone() &&
        walk.FindFirst(start, backward, &found, &length, IsQuitting) == TRACE_SEARCH_FOUND) {
        emit MatchFound(found, length);
        CStatusBar::GetInstance()->SetStatusMessage(QString());
        AddToHistory(m_Text);
        return true;
    }
    // Also reached without a cursor, when no walk is made at all. The text joins the history only
    // after a match.
    ReportNoMore();
    return false;
}

bool CTraceFindDialog::FindNext()
{
    // Opened before Find reads the cursor: with the default target there is no cursor without a
    // window, and so no search.
    OpenTraceWindow();
    return Find(false, QString());
}

bool CTraceFindDialog::FindPrev()
{
    OpenTraceWindow();
    return Find(true, QString());
}

// Takes the selected text first and the word under the cursor only if nothing is selected. If both
// are empty, Find goes on with the text of the last search.
bool CTraceFindDialog::FindNextUnderCursor()
{
    QString text = m_Target.SelectedText ? m_Target.SelectedText() : QString();
    if (text.isEmpty() && m_Target.WordUnderCursor)
        text = m_Target.WordUnderCursor();
    // This outlasts the search: the boxes are ticked to match, and the value is saved with the
    // settings.
    m_LookIn = TRACE_LOOK_IN_ALL;
    UpdateControls();
    // Run from the trace window's own key: the window is there, but may not yet take the matches.
    ConnectTraceWindow();
    return Find(false, text);
}

// Text "mov" with match case, address and assembly code gives "Find all 'mov', Match Case, Look
// in: Address, Assembly Code".
QString CTraceFindDialog::FindAllTitle() const
{
    QString title = QStringLiteral("Find all '%1'").arg(m_Text);
    if (m_MatchCase)
        title += QStringLiteral(", Match Case");
    if (m_WholeWord)
        title += QStringLiteral(", Whole Word");
    if (m_UseRegexp)
        title += QStringLiteral(", Use Regexp");
    QStringList names;
    for (const LOOK_IN_BOX &box : LOOK_IN_BOXES)
        if (m_LookIn & box.Bit)
            names.append(QLatin1String(box.TitleName));
    title += QStringLiteral(", ");
    if (!names.isEmpty())
        title += QStringLiteral("Look in: ") + names.join(QStringLiteral(", "));
    return title;
}

I64 CTraceFindDialog::FindAll()
{
    OpenTraceWindow();
    // Hides the dialog before the walk, which can be long. This comes ahead of the text test, so
    // Find All closes the dialog even when there is nothing to search for.
    accept();
    if (m_Text.isEmpty())
        return -1;
    // May be null; the walk then still counts the matches, but they are listed nowhere.
    CTraceFindResults *results = CTraceFindResults::GetInstance();
    // The tab this search began: matches go there whatever tab is current when they arrive.
    const int tab = results ? results->BeginTraceSearch(m_Text, FindAllTitle()) : -1;
    CStatusBar *status = CStatusBar::GetInstance();
    char buffer[256];
    status->SetProgressMessage(
        QString::fromUtf8(Msg_GetMessage(MSG_SEARCHING_TEXT_OCCURRENCES, buffer, int(sizeof(buffer)))));
    status->StartProgress(0, PROGRESS_MAXIMUM);
    // Qt keeps override cursors on a stack, so this needs exactly one restore. Keep the code down
    // to restoreOverrideCursor free of early returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CTraceSearchWalk walk(m_Target.Rows(), {BuildPattern(), m_LookIn});
    // New trace data read while events are processed moves every row and removes the trace tabs,
    // this one too: the rest of the walk would name rows that moved.
    auto dropped = [results, tab] { return results && results->IsTraceSearchDropped(tab); };
    // The three functions take a match, take the progress in percent, and tell whether to stop.
    // The progress one lets events run, so it is there that the answer of the stop test can
    // change.
    I64 count = walk.FindAll(
        [results, tab](const TRIPLE &item, int length) {
            if (results)
                results->AddTraceMatch(tab, item, length);
        },
        [status](int percent) {
            status->SetProgressValue(percent);
            QCoreApplication::processEvents(QEventLoop::AllEvents, PROGRESS_EVENT_MS);
        },
        [dropped] { return IsQuitting() || dropped(); });
    // Must be asked before FinishTraceSearch, which takes the id out of the dropped set;
    // afterwards the answer would be false even for a stopped search.
    const bool stopped = dropped();
    if (results)
        results->FinishTraceSearch(tab);
    status->EndProgress();
    QApplication::restoreOverrideCursor();
    // Unlike Find, this keeps the text even when nothing matched.
    AddToHistory(m_Text);
    if (stopped) {
        const QString message =
            QStringLiteral(
                "%1: Find All of \"%2\" stopped: new trace data arrived and its results were removed")
                .arg(TraceWindowName(), m_Text);
        LOG_Warning(message);
        status->showMessage(message);
        // The matches counted so far went with the tab, so the caller gets the value for no result
        // instead of a partial count.
        count = -1;
    }
    return count;
}

void CTraceFindDialog::reject()
{
    if (!m_SearchList.isEmpty())
        m_Text = m_SearchList.first();
    QDialog::reject();
}

void CTraceFindDialog::accept()
{
    // Stored first, while the dialog is still on screen: QDialog::accept hides it.
    StorePlace();
    QDialog::accept();
}

void CTraceFindDialog::showEvent(QShowEvent *event)
{
    CFloatingSearchDialog::showEvent(event);
    m_FindWhat->lineEdit()->selectAll();
    m_FindWhat->setFocus();
    // An explicit minimum replaces the combo box's own minimum size hint, which grows with its
    // items; a long history text would otherwise keep the dialog from being made narrow.
    m_FindWhat->setMinimumWidth(40);
}
