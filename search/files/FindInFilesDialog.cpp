/*
 * Runs the Find In Files dialog: single-match searches that step through the files of a scope, and
 * Find All searches that a worker thread carries out while the GUI thread stays free. The member
 * fields hold the search text, options and scope; the controls write into them by signals, and
 * UpdateControls writes them back to the controls. A Find All goes from StartFindAll into a
 * CFindAllRun, whose MatchesReady and Finished signals lead to OnRunMatches and OnRunFinished,
 * which fill and close one tab of the results window. The caches of file and line numbers belong
 * to one run, so they are cleared before the next one starts. The service class at the end
 * forwards its calls to the one dialog instance.
 */
#include "search/files/FindInFilesDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"
#include "gui/StatusBar.h"
#include "search/files/FindAllRun.h"
#include "search/files/FindResultsWindow.h"
#include "search/panels/OptionPanel.h"
#include "search/pattern/WildcardPattern.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDockWidget>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Set by the constructor and cleared by the destructor, so it does not dangle when the main window
// deletes the dialog as its child.
CFindInFilesDialog *g_FindInFilesDialog = nullptr; // GUI thread only

// The source window's find actions, which Find Next and Find Prev run.
enum SOURCE_FIND_ROWS : int
{
    // Both values go to ACTION_Exec as they are, so they have to agree with the rows of the action
    // registry.
    ROW_SOURCE_FIND_NEXT = 277,
    ROW_SOURCE_FIND_PREV = 279,
};

// The position in this list is the combo box index, which is stored as m_LookInScope and compared
// with the LOOK_IN constants in GetScopeFiles; a reordering has to change both, and it also
// changes what a saved choice means.
const QStringList kScopeNames = {QStringLiteral("Current Document"), QStringLiteral("All Open Documents"),
                                 QStringLiteral("Current Project")};

// Loading and saving both take the group from here, so they cannot drift apart.
CRegistry settingsGroup()
{
    return CRegistry({QStringLiteral("AppData"), QStringLiteral("FindReplaceDialog")});
}

// Binds the search code to the source window through callbacks. Each callback looks the window up
// again when it is called, so none keeps a pointer that could outlive the window, and each has an
// answer for the case that there is none.
FIND_IN_FILES_DOCS sourceWindowDocs()
{
    FIND_IN_FILES_DOCS docs;
    docs.GetTextLines = [](const QString &path, bool includeInlineAsm) {
        const CSourceWindow *source = CSourceWindow::GetInstance();
        return source ? source->GetDocTextLines(path, includeInlineAsm) : QStringList();
    };
    docs.GetSrcLineNumbers = [](U32 fileNo, U32 count) {
        const CSourceWindow *source = CSourceWindow::GetInstance();
        return source ? source->GetDocSrcLineNumbers(fileNo, count) : QList<int>();
    };
    docs.GetFileNo = [](const QString &path) {
        const CSourceWindow *source = CSourceWindow::FindInstance();
        // Without a source window the number comes straight from the document table.
        return source ? source->GetFileNo(path) : U32(SrcDoc_GetFileNo(path));
    };
    // Find All reads each document as one text, as the source window holds it.
    docs.GetText = [](const QString &path, bool includeInlineAsm, QByteArray &text) {
        const CSourceWindow *source = CSourceWindow::GetInstance();
        // False tells a missing window apart from a document whose text is empty; the output text
        // is left untouched then.
        if (!source)
            return false;
        source->GetDocSearchText(path, includeInlineAsm, text);
        return true;
    };
    // A Find All apart from the GUI thread takes only these texts here; other files are read from
    // disk by the worker.
    docs.GetHeldText = [](const QString &path, bool includeInlineAsm, QByteArray &text) {
        // Without a source window nothing is held: every file reads from disk.
        const CSourceWindow *source = CSourceWindow::FindInstance();
        return source && source->GetHeldDocSearchText(path, includeInlineAsm, text);
    };
    // Read at each call, so a changed tab preference counts from the next search on.
    docs.GetTabWidth = [] { return int(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING))); };
    return docs;
}
} // namespace

// Creates the dialog on first use. The result of new is not stored here because the constructor
// registers the object itself; the main window, as parent, owns it.
CFindInFilesDialog *CFindInFilesDialog::GetInstance()
{
    if (!g_FindInFilesDialog)
        new CFindInFilesDialog(GUI_GetMainWindow());
    return g_FindInFilesDialog;
}

// Unlike GetInstance this creates nothing: the result is null before the first use and after the
// dialog is gone.
CFindInFilesDialog *CFindInFilesDialog::FindInstance()
{
    return g_FindInFilesDialog;
}

// The order matters: LoadSettings fills the combo box that BuildForm makes, UpdateControls shows
// the loaded values, and the option panels are registered with pointers to visibility flags that
// must have been loaded by then.
CFindInFilesDialog::CFindInFilesDialog(QWidget *parent)
    : CFloatingSearchDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Docs(sourceWindowDocs())
{
    if (!g_FindInFilesDialog)
        g_FindInFilesDialog = this;
    setObjectName(QStringLiteral("FindReplaceDialog"));
    setWindowTitle(QStringLiteral("Find In Files"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    BuildForm();
    LoadSettings();
    m_State = FIND_AGAIN_STATE();
    UpdateControls();
    AddOptionPanel(m_FindOptions, &m_FindOptionsVisible);
    AddOptionPanel(m_ResultOptions, &m_ResultOptionsVisible);
    UpdateOptionPanels();
}

CFindInFilesDialog::~CFindInFilesDialog()
{
    m_Run.reset(); // aborts and joins a running search
    // The history is read from the combo box. That still works here because child widgets are
    // deleted by the QObject base, after this body has run.
    SaveSettings();
    if (g_FindInFilesDialog == this)
        g_FindInFilesDialog = nullptr;
}

// Creates the controls and then connects them, so that each one writes its value straight into a
// member. The connections come last, so filling the controls during construction changes no
// member.
void CFindInFilesDialog::BuildForm()
{
    auto *outer = new QVBoxLayout(this);
    QWidget *page = AddFindPage(outer);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(OptionPanel_MakeSeparator(page));
    layout->addWidget(OptionPanel_MakeLabel(QStringLiteral("Find what:"), "labelFindWhat", page));
    m_FindWhat = new QComboBox(page);
    m_FindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
    m_FindWhat->setEditable(true);
    m_FindWhat->setMaxCount(HISTORY_MAX_ITEMS);
    // Pressing Enter must not add an item by itself; apart from loading the settings, AddToHistory
    // is what puts texts into the list.
    m_FindWhat->setInsertPolicy(QComboBox::NoInsert);
    // The default completer of an editable combo box ignores case and completes inline, so typing
    // "foo" could turn into an old "FooBar", which is a different search when case matters.
    m_FindWhat->completer()->setCaseSensitivity(Qt::CaseSensitive);
    layout->addWidget(m_FindWhat);
    layout->addWidget(OptionPanel_MakeLabel(QStringLiteral("Look in:"), "labelLookIn", page));
    m_LookIn = new QComboBox(page);
    m_LookIn->setObjectName(QStringLiteral("comboBoxLookIn"));
    m_LookIn->addItems(kScopeNames);
    layout->addWidget(m_LookIn);

    auto addCheckBox = [](const QString &text, const char *objectName, QWidget *panel, QVBoxLayout *into) {
        auto *box = new QCheckBox(text, panel);
        box->setObjectName(QLatin1String(objectName));
        into->addWidget(box);
        return box;
    };
    m_FindOptions = OptionPanel_Add(layout, page, QStringLiteral("Find Options"),
                                    {"buttonFindOptions", "labelFindOptions", "frameFindOptions"}, this);
    QWidget *findPanel = m_FindOptions.Frame;
    QVBoxLayout *findOptions = m_FindOptions.Layout;
    m_CheckMatchCase = addCheckBox(QStringLiteral("Match Case"), "checkBoxMatchCase", findPanel, findOptions);
    m_CheckWholeWord =
        addCheckBox(QStringLiteral("Match Whole Word"), "checkBoxMatchWholeWord", findPanel, findOptions);
    m_CheckAsm = addCheckBox(QStringLiteral("Search Inline Asembly Code"), "checkBoxSearchAsmCode", findPanel,
                             findOptions);
    m_CheckRegexp =
        addCheckBox(QStringLiteral("Use Regular Expressions"), "checkBoxUseRegexp", findPanel, findOptions);
    m_ResultOptions =
        OptionPanel_Add(layout, page, QStringLiteral("Result Options"),
                        {"buttonResultOptions", "labelResultOptions", "frameResultOptions"}, this);
    m_CheckShowPaths = addCheckBox(QStringLiteral("Show Filepaths"), "checkBoxShowFilePaths",
                                   m_ResultOptions.Frame, m_ResultOptions.Layout);
    layout->addStretch(1);

    outer->addWidget(OptionPanel_MakeSeparator(this));
    auto *buttons = new QGridLayout();
    m_ButtonFindPrev = new QPushButton(QStringLiteral("Find &Prev"), this);
    m_ButtonFindNext = new QPushButton(QStringLiteral("Find &Next"), this);
    m_ButtonFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    m_ButtonFindNext->setToolTip(QStringLiteral("Next match (F3)"));
    m_ButtonFindAll = new QPushButton(QStringLiteral("Find &All"), this);
    m_ButtonFindAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    m_ButtonFindAll->setDefault(true);
    m_ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    m_ButtonFindPrev->setObjectName(QStringLiteral("buttonFindPrev"));
    m_ButtonFindNext->setObjectName(QStringLiteral("buttonFindNext"));
    m_ButtonFindAll->setObjectName(QStringLiteral("buttonFindAll"));
    m_ButtonClose->setObjectName(QStringLiteral("buttonClose"));
    int width = 0;
    for (QPushButton *button : {m_ButtonFindPrev, m_ButtonFindNext, m_ButtonFindAll, m_ButtonClose}) {
        // Push buttons in a dialog are auto-default, so a focused one would take the Enter key
        // from Find All. This is switched off before the size hint is read, as an auto-default
        // button may ask for extra room around its frame.
        if (button != m_ButtonFindAll)
            button->setAutoDefault(false);
        width = qMax(width, button->sizeHint().width());
    }
    // A second pass, because the widest button is known only after all four have been measured.
    for (QPushButton *button : {m_ButtonFindPrev, m_ButtonFindNext, m_ButtonFindAll, m_ButtonClose})
        button->setMinimumWidth(width);
    buttons->setColumnStretch(0, 1);
    buttons->addWidget(m_ButtonFindPrev, 0, 1);
    buttons->addWidget(m_ButtonFindNext, 0, 2);
    buttons->addWidget(m_ButtonFindAll, 0, 3);
    buttons->addWidget(m_ButtonClose, 1, 3);
    outer->addLayout(buttons);
    // The Tab key goes from the text and scope to the buttons first and reaches the option boxes
    // last, although those stand above the buttons.
    QWidget *tabOrder[] = {m_FindWhat,      m_LookIn,      m_ButtonFindPrev, m_ButtonFindNext,
                           m_ButtonFindAll, m_ButtonClose, m_CheckMatchCase, m_CheckWholeWord,
                           m_CheckAsm,      m_CheckRegexp, m_CheckShowPaths};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    setFocusProxy(m_FindWhat);
    // The line edit inside the box is a widget of its own, whose events do not pass a filter set
    // on the box alone, so both are watched.
    m_FindWhat->installEventFilter(this);
    m_FindWhat->lineEdit()->installEventFilter(this);

    // Takes over what the user types or picks. While m_HistoryUpdating is set the change comes
    // from the dialog's own code, and following it would overwrite m_SearchText with whatever item
    // the box shows for a moment.
    auto followText = [this] {
        if (!m_HistoryUpdating)
            m_SearchText = m_FindWhat->currentText();
    };
    connect(m_FindWhat, &QComboBox::currentIndexChanged, this, followText);
    connect(m_FindWhat->lineEdit(), &QLineEdit::textChanged, this, followText);
    connect(m_LookIn, &QComboBox::currentIndexChanged, this, [this](int index) { m_LookInScope = index; });
    // The lambda keeps a reference to the member, not to this function's parameter. It stays valid
    // because the connection has the dialog as its context and ends with it.
    auto bindOption = [this](QCheckBox *box, bool &option) {
        connect(box, &QCheckBox::toggled, this, [&option](bool on) { option = on; });
    };
    bindOption(m_CheckMatchCase, m_MatchCase);
    bindOption(m_CheckWholeWord, m_MatchWholeWord);
    bindOption(m_CheckAsm, m_SearchAsm);
    bindOption(m_CheckRegexp, m_UseRegexp);
    bindOption(m_CheckShowPaths, m_ShowFilePaths);
    // Next and Prev run the source window's actions instead of calling FindAgain, so the buttons
    // do the same as those commands do elsewhere.
    connect(m_ButtonFindNext, &QPushButton::clicked, this, [] { ACTION_Exec(ROW_SOURCE_FIND_NEXT); });
    connect(m_ButtonFindPrev, &QPushButton::clicked, this, [] { ACTION_Exec(ROW_SOURCE_FIND_PREV); });
    connect(m_ButtonFindAll, &QPushButton::clicked, this, &CFindInFilesDialog::StartFindAll);
    connect(m_ButtonClose, &QPushButton::clicked, this, [this] {
        StoreAnchor();
        close();
    });
}

// ---- Settings

void CFindInFilesDialog::LoadSettings()
{
    // Reads every setting with a default, so a first start without stored values works. Only
    // members and the history list are filled here; the constructor calls UpdateControls
    // afterwards to show them.
    const CRegistry settings = settingsGroup();
    QStringList history = settings.GetValue(QStringLiteral("SearchHistory")).toStringList();
    history.removeDuplicates(); // the first (most recent) occurrence stays
    {
        // The blocker silences the combo box but not its line edit, whose textChanged can still
        // write the first history item into m_SearchText. The stored search text is read further
        // down and so has the last word.
        const QSignalBlocker blocker(m_FindWhat);
        m_FindWhat->clear();
        m_FindWhat->addItems(history.mid(0, HISTORY_MAX_ITEMS));
    }
    m_FindOptionsVisible = settings.GetValue(QStringLiteral("FindOptionsVisible"), false).toBool();
    m_ResultOptionsVisible = settings.GetValue(QStringLiteral("ResultOptionsVisible"), false).toBool();
    m_MatchWholeWord = settings.GetValue(QStringLiteral("MatchWholeWordChecked"), false).toBool();
    m_SearchAsm = settings.GetValue(QStringLiteral("SearchInlineAsmCode"), false).toBool();
    m_MatchCase = settings.GetValue(QStringLiteral("MatchCaseChecked"), false).toBool();
    m_UseRegexp = settings.GetValue(QStringLiteral("UseRegexpChecked"), false).toBool();
    m_ShowFilePaths = settings.GetValue(QStringLiteral("ShowFilePaths"), true).toBool();
    m_SearchText = settings.GetValue(QStringLiteral("FindWhatText"), QString()).toString();
    const int scope = settings.GetValue(QStringLiteral("LookInText"), 0).toInt();
    // A stored choice outside the known scopes becomes 0, the first entry; otherwise the combo box
    // would have no such index and GetScopeFiles would return no files.
    m_LookInScope = scope >= LOOK_IN_CURRENT_DOCUMENT && scope <= LOOK_IN_PROJECT_FILES ? scope : 0;
    DialogPlace_Load(m_Place, settings);
    m_FindWhat->setMinimumWidth(50);
}

// Writes the members, not the controls, under the same keys that LoadSettings reads; a key renamed
// in one place loses the setting.
void CFindInFilesDialog::SaveSettings() const
{
    CRegistry settings = settingsGroup();
    settings.SetValue(QStringLiteral("SearchHistory"), GetHistory());
    settings.SetValue(QStringLiteral("FindOptionsVisible"), m_FindOptionsVisible);
    settings.SetValue(QStringLiteral("ResultOptionsVisible"), m_ResultOptionsVisible);
    settings.SetValue(QStringLiteral("MatchWholeWordChecked"), m_MatchWholeWord);
    settings.SetValue(QStringLiteral("SearchInlineAsmCode"), m_SearchAsm);
    settings.SetValue(QStringLiteral("MatchCaseChecked"), m_MatchCase);
    settings.SetValue(QStringLiteral("UseRegexpChecked"), m_UseRegexp);
    settings.SetValue(QStringLiteral("ShowFilePaths"), m_ShowFilePaths);
    settings.SetValue(QStringLiteral("FindWhatText"), m_SearchText);
    settings.SetValue(QStringLiteral("LookInText"), m_LookInScope);
    DialogPlace_Save(m_Place, settings);
}

// Returns the items from top to bottom, newest first. LoadSettings relies on this order when it
// removes duplicates and keeps the first occurrence.
QStringList CFindInFilesDialog::GetHistory() const
{
    QStringList items;
    for (int i = 0; i < m_FindWhat->count(); ++i)
        items.append(m_FindWhat->itemText(i));
    return items;
}

void CFindInFilesDialog::AddToHistory()
{
    // m_SearchList holds the texts this dialog has already added, so repeating a search neither
    // adds nor moves an item. A text known only from loaded settings is not in it and can stand
    // twice in the box until the next load drops the lower one.
    if (m_SearchList.contains(m_SearchText))
        return;
    m_HistoryUpdating = true;
    m_SearchList.append(m_SearchText);
    // Removing and inserting items can change the text in the edit field, so it is remembered here
    // and put back afterwards. The guard flag keeps m_SearchText unchanged in between.
    const QString text = m_FindWhat->currentText();
    // A full box drops its oldest (bottom) item; the new one goes to the top.
    while (m_FindWhat->count() >= HISTORY_MAX_ITEMS)
        m_FindWhat->removeItem(m_FindWhat->count() - 1);
    // Room has to be made first, because a combo box ignores an insertion once it holds its
    // maximum count.
    m_FindWhat->insertItem(0, m_SearchText);
    m_FindWhat->setEditText(text);
    m_HistoryUpdating = false;
}

// ---- Scope and pattern

void CFindInFilesDialog::SetCurrentDocument(const QString &filePath)
{
    // An empty path gives an empty scope, not a list with one nameless file that the search would
    // try to read.
    m_CurrentDoc = filePath.isEmpty() ? QStringList() : QStringList{filePath};
}

void CFindInFilesDialog::SetProjectFiles(const QStringList &filePaths)
{
    m_ProjectFiles = filePaths;
    // A file listed twice would be searched twice and give each of its matches double; the first
    // position stays.
    m_ProjectFiles.removeDuplicates();
}

// A choice outside the scopes is ignored and the current one stays. The member is also set
// directly, since the combo box sends no signal when its index does not change.
void CFindInFilesDialog::SetLookIn(int choice)
{
    if (choice < LOOK_IN_CURRENT_DOCUMENT || choice > LOOK_IN_PROJECT_FILES)
        return;
    m_LookIn->setCurrentIndex(choice);
    m_LookInScope = choice;
}

void CFindInFilesDialog::SetSearchText(const QString &text)
{
    m_SearchText = text;
    UpdateControls();
}

void CFindInFilesDialog::SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp,
                                          bool includeInlineAsm)
{
    m_MatchCase = matchCase;
    m_MatchWholeWord = matchWholeWord;
    m_UseRegexp = useRegexp;
    m_SearchAsm = includeInlineAsm;
    UpdateControls();
}

void CFindInFilesDialog::FocusSearchText()
{
    m_FindWhat->setFocus();
    m_FindWhat->lineEdit()->selectAll();
}

void CFindInFilesDialog::SetDialogFont(const QFont &font)
{
    setFont(font);
}

// Showing a dialog that is already visible does nothing, so it is also raised and activated to
// bring it out from behind other windows.
void CFindInFilesDialog::ShowModeless()
{
    show();
    raise();
    activateWindow();
}

QStringList CFindInFilesDialog::GetScopeFiles() const
{
    switch (m_LookInScope) {
    case LOOK_IN_CURRENT_DOCUMENT:
        return m_CurrentDoc;
    case LOOK_IN_OPEN_DOCUMENTS:
        return m_OpenDocs;
    case LOOK_IN_PROJECT_FILES:
        return m_ProjectFiles;
    default:
        return {};
    }
}

// Translates the options for the pattern builder. With Match Case, Whole Word and Use Regular
// Expressions all on, the result is MATCH_CASE and WILDCARDS, and the word option has no effect.
unsigned CFindInFilesDialog::GetPatternFlags() const
{
    unsigned flags = m_MatchCase ? WILDCARD_PATTERN_MATCH_CASE : 0u;
    // A wildcard pattern says itself where it starts and ends: the word option is for literal text.
    if (m_UseRegexp)
        flags |= WILDCARD_PATTERN_WILDCARDS;
    else if (m_MatchWholeWord)
        flags |= WILDCARD_PATTERN_WHOLE_WORD;
    return flags;
}

QRegularExpression CFindInFilesDialog::GetPattern() const
{
    return WildcardPattern_Build(m_SearchText, GetPatternFlags());
}

// Copies the members into the controls, the opposite direction of the connections made in
// BuildForm. The signals are blocked so that setting one control does not write back into a
// member.
void CFindInFilesDialog::UpdateControls()
{
    const QSignalBlocker blockCase(m_CheckMatchCase), blockWord(m_CheckWholeWord), blockAsm(m_CheckAsm),
        blockRegexp(m_CheckRegexp), blockPaths(m_CheckShowPaths), blockLookIn(m_LookIn);
    m_CheckMatchCase->setChecked(m_MatchCase);
    m_CheckWholeWord->setChecked(m_MatchWholeWord);
    m_CheckAsm->setChecked(m_SearchAsm);
    m_CheckRegexp->setChecked(m_UseRegexp);
    m_CheckShowPaths->setChecked(m_ShowFilePaths);
    m_LookIn->setCurrentIndex(m_LookInScope);
    // The text box is guarded by the flag instead of a blocker, because its line edit sends
    // signals of its own. The former value is restored, not simply cleared, so a caller in the
    // middle of a history update keeps its guard.
    const bool wasUpdating = m_HistoryUpdating;
    m_HistoryUpdating = true;
    m_FindWhat->setEditText(m_SearchText);
    m_HistoryUpdating = wasUpdating;
}

// ---- Searching

void CFindInFilesDialog::ReportNoMatch() const
{
    char buffer[256];
    // Both byte arrays are named locals because the call below gets plain pointers into them,
    // which must stay valid until it returns.
    const QByteArray name = QStringLiteral("Source").toLocal8Bit();
    const QByteArray text = m_SearchText.toLocal8Bit();
    const QString message = QString::fromLocal8Bit(
        Msg_GetText(MSG_NO_OCCURRENCE_FOUND, buffer, I32(sizeof buffer), name.constData(), text.constData()));
    LOG_Info(message);
    if (CStatusBar *status = CStatusBar::GetInstance())
        status->showMessage(message);
}

// Finds the next or previous match from textPos and shows it in the source window. An empty text
// repeats the last search, and false comes back when there is no text at all or no match. A
// filePath within the scope sets the file to start in; otherwise the search goes on in the file
// m_State still names from before.
bool CFindInFilesDialog::FindAgain(const QString &text, const QString &filePath, const QPoint &textPos)
{
    if (!text.isEmpty())
        m_SearchText = text;
    if (m_SearchText.isEmpty())
        return false;
    const QStringList files = GetScopeFiles();
    if (!filePath.isEmpty() && files.contains(filePath))
        m_State.FileIndex = int(files.indexOf(filePath));
    m_State.Pos = textPos;
    // The search moves m_State to the file and position of the match, so both are read from there
    // afterwards; a length of 0 or less means that nothing was found.
    const int length = FindInFiles_Cycle(m_Docs, GetPattern(), files, m_State, m_Backward, m_SearchAsm);
    if (length > 0) {
        const QString path = files.value(m_State.FileIndex);
        emit MatchFound(m_Docs.GetFileNo(path), m_State.Pos, length);
        // Opened by its own path, so a file the program does not know opens as well.
        if (CSourceWindow *source = CSourceWindow::GetInstance()) {
            source->Open(path);
            source->SelectText(m_State.Pos, length, true);
        }
        // An empty message clears a "no occurrence" note left by an earlier search.
        if (CStatusBar *status = CStatusBar::GetInstance())
            status->showMessage(QString());
    } else {
        ReportNoMatch();
    }
    AddToHistory();
    return length > 0;
}

// Builds the heading of the results tab from the options that are on. Searching foo in the project
// with Match Case and Show Filepaths gives: Find all 'foo', Match Case, Show Filepaths, Current
// Project.
QString CFindInFilesDialog::GetFindAllTitle() const
{
    QString title = QStringLiteral("Find all '") + m_SearchText + u'\'';
    const std::pair<bool, const char *> options[] = {{m_MatchCase, ", Match Case"},
                                                     {m_MatchWholeWord, ", Whole Word"},
                                                     {m_SearchAsm, ", Include Inline Assembly Code"},
                                                     {m_UseRegexp, ", Use Regexp"},
                                                     {m_ShowFilePaths, ", Show Filepaths"}};
    for (const auto &[set, text] : options)
        if (set)
            title += QLatin1String(text);
    return title + QStringLiteral(", ") + m_LookIn->currentText();
}

// Starts the search and returns while the worker still runs; the matches arrive later through the
// event loop. False means there was no search text. The dialog closes in both cases.
bool CFindInFilesDialog::StartFindAll()
{
    bool started = false;
    if (!m_SearchText.isEmpty()) {
        // One search at a time: a running one ends here with what it found.
        if (IsFindAllRunning()) {
            // Abort only sets a flag, so the old run must still be waited for. Its Finished
            // reaches OnRunFinished before it ends this loop, as that connection was made first,
            // so the old tab is closed off before m_RunTab changes. User input is held back
            // meanwhile, so no click can start another search inside this one.
            m_Run->Abort();
            QEventLoop wait;
            connect(m_Run.get(), &CFindAllRun::Finished, &wait, &QEventLoop::quit);
            if (!m_Run->IsFinished())
                wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
        CFindResultsWindow *results = CFindResultsWindow::GetInstance();
        // This line runs for every search; without the unique connection one abort request would
        // call the slot once per search made so far.
        connect(results, &CFindResultsWindow::AbortSearchRequested, this, &CFindInFilesDialog::AbortFindAll,
                Qt::UniqueConnection);
        // The matches go to this tab, whatever tab the user makes current meanwhile.
        m_RunTab = results->BeginSearch(m_SearchText, GetFindAllTitle(), true, m_ShowFilePaths);
        if (QWidget *dock = results->parentWidget()) {
            dock->show();
            dock->raise();
        }
        results->setFocus();
        m_State = FIND_AGAIN_STATE();
        UpdateControls();
        const QStringList files = GetScopeFiles();
        FindInFiles_NextFile(m_State, int(files.size()), false);
        // Documents only the source window can give are taken now; the worker reads the rest.
        FIND_ALL_REQUEST request =
            FindInFiles_PrepareFindAll(m_Docs, m_SearchText, GetPatternFlags(), files, m_SearchAsm);
        request.MaxMatches = m_MaxMatches;
        request.PieceBytes = m_PieceBytes;
        request.BeforeFile = m_BeforeFile;
        // Both caches are keyed by the file's index in the run's request. Index 3 can be another
        // file in the next request, so old entries would give wrong file and line numbers.
        m_RunFileNos.clear();
        m_RunLineNumbers.clear();
        m_Run = std::make_unique<CFindAllRun>(std::move(request));
        connect(m_Run.get(), &CFindAllRun::MatchesReady, this, &CFindInFilesDialog::OnRunMatches);
        connect(m_Run.get(), &CFindAllRun::Finished, this, &CFindInFilesDialog::OnRunFinished);
        // The tab is prepared before the worker starts. Even a very fast worker cannot get ahead
        // of this method, since its deliveries are queued and wait for the event loop.
        results->BeginRun(m_RunTab);
        m_Run->Start();
        AddToHistory();
        started = true;
    }
    StoreAnchor();
    close();
    return started;
}

// The blocking form of StartFindAll: returns the number of matches once the run has finished, or
// -1 when there was no search text.
I64 CFindInFilesDialog::FindAll()
{
    if (!StartFindAll())
        return -1;
    // Events go on, so the window repaints and its Abort control works meanwhile.
    QEventLoop wait;
    // The result may be read only after Finished. That signal is emitted on this thread, so it
    // cannot slip through between the check and the start of the loop.
    connect(m_Run.get(), &CFindAllRun::Finished, &wait, &QEventLoop::quit);
    if (!m_Run->IsFinished())
        wait.exec();
    return m_Run->GetResult().Matches;
}

// Returns at once. The matches found so far are still delivered, and Finished follows as after a
// complete search.
void CFindInFilesDialog::AbortFindAll()
{
    if (m_Run)
        m_Run->Abort();
}

bool CFindInFilesDialog::IsFindAllRunning() const
{
    return m_Run && !m_Run->IsFinished();
}

// Stays true after an aborted run has ended, until the next search replaces m_Run.
bool CFindInFilesDialog::IsFindAllAbortRequested() const
{
    return m_Run && m_Run->IsAbortRequested();
}

// Moves the batches found since the last call into the run's tab. Each row becomes one FIND_MATCH
// that refers to its text by block, offset and length, so no line text is copied.
void CFindInFilesDialog::OnRunMatches()
{
    // Taken even when the tab turns out to be gone, so that the batches do not pile up in the run.
    QList<FIND_ALL_BATCH> found = m_Run->TakeMatches();
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    // Looked up anew on each delivery, because the tab may have disappeared since the last one;
    // the matches are dropped then.
    FIND_TAB *tab = results && m_RunTab ? results->GetTabForAdding(m_RunTab) : nullptr;
    if (!tab || found.isEmpty())
        return;
    const QList<FIND_ALL_FILE> &files = m_Run->GetRequest().Files;
    // No reserve here: QList grows a list of plain records with realloc, which extends the block in
    // place or moves its pages, where reserve would copy every match listed so far into fresh memory.
    int fileIndex = -1;
    U32 fileNo = 0;
    QList<int> lineNumbers; // of the file at fileIndex; empty: text line + 1
    for (FIND_ALL_BATCH &batch : found) {
        // The batch's texts are kept as they came, as a block of their own; its rows point into it.
        const int block = tab->AddTextBlock(std::move(batch.Texts));
        for (const FIND_ALL_ROW &hit : std::as_const(batch.Rows)) {
            // Rows come in file order, so this branch runs once per file in a delivery, and the
            // rows that follow reuse fileNo and lineNumbers.
            if (hit.FileIndex != fileIndex) {
                fileIndex = hit.FileIndex;
                const FIND_ALL_FILE &file = files[fileIndex];
                // The matches of one file can be spread over several deliveries; the caches keep
                // its number and line list from being worked out again each time.
                auto known = m_RunFileNos.constFind(fileIndex);
                if (known == m_RunFileNos.constEnd()) {
                    known = m_RunFileNos.insert(fileIndex, m_Docs.GetFileNo(file.Path));
                    // Only documents held by the source window get a line list. For a file read
                    // from disk there is no entry, and the lookup below yields an empty list.
                    if (file.Held)
                        m_RunLineNumbers.insert(fileIndex, FindInFiles_GetLineNumbers(m_Docs, file, *known));
                }
                fileNo = *known;
                lineNumbers = m_RunLineNumbers.value(fileIndex);
                // A file continued from the previous delivery is already the last path and is not
                // added again. This is also why the last index is the right PathIndex for every
                // row below.
                if (tab->Paths.isEmpty() || tab->Paths.constLast() != file.Path)
                    tab->Paths.append(file.Path);
            }
            FIND_MATCH &match = tab->Matches.emplace_back();
            match.MatchLen = hit.Length;
            match.A = int(fileNo);
            match.B = hit.Line < lineNumbers.size() ? lineNumbers[hit.Line] : int(hit.Line) + 1;
            match.C = hit.Column;
            match.TextPos = QPoint(hit.Column, int(hit.Line));
            match.TextBlock = block;
            match.TextAt = int(hit.TextAt);
            match.TextBytes = hit.TextBytes;
            match.PathIndex = int(tab->Paths.size() - 1);
        }
        // Moved, not copied: the run keeps the buffer's capacity for the worker only when nobody
        // else shares it.
        m_Run->ReturnRows(std::move(batch.Rows));
    }
    // Reported once per delivery, not per match, so the window has one update for thousands of new
    // rows.
    results->MatchesAdded(m_RunTab);
}

// Says why a result may be incomplete; empty when everything was searched. An abort after 12 of 40
// files with two file notes gives: search aborted after 12 of 40 files; 2 file(s) not searched in
// full, see the log.
QString CFindInFilesDialog::GetRunNote() const
{
    const FIND_ALL_RESULT &result = m_Run->GetResult();
    QString note;
    switch (result.Outcome) {
    case FIND_ALL_COMPLETE:
        break;
    case FIND_ALL_ABORTED:
        note = QStringLiteral("search aborted after %1 of %2 files")
                   .arg(result.FilesSearched)
                   .arg(m_Run->GetRequest().Files.size());
        break;
    case FIND_ALL_CAPPED:
        note = QStringLiteral("search stopped at the limit of %1 matches; narrow the search to see the rest")
                   .arg(m_Run->GetRequest().MaxMatches);
        break;
    case FIND_ALL_EMPTY_MATCH:
        note = QStringLiteral("the pattern matches empty text, so it would match at every position of every "
                              "line; nothing was searched");
        break;
    }
    if (!result.Notes.isEmpty()) {
        if (!note.isEmpty())
            note += QStringLiteral("; ");
        note += QStringLiteral("%1 file(s) not searched in full, see the log").arg(result.Notes.size());
    }
    return note;
}

void CFindInFilesDialog::OnRunFinished()
{
    // Finished comes after the last MatchesReady, so the tab already holds all matches when it is
    // closed off here.
    const FIND_ALL_RESULT &result = m_Run->GetResult();
    for (const QString &note : result.Notes)
        LOG_Info(QStringLiteral("Find all: ") + note);
    const QString note = GetRunNote();
    if (!note.isEmpty()) {
        const QString message = QStringLiteral("Find all '%1': %2").arg(m_SearchText, note);
        LOG_Info(message);
        if (CStatusBar *status = CStatusBar::GetInstance())
            status->showMessage(message);
    }
    // Called with an empty note as well, because the tab has to learn that its run is over in any
    // case.
    if (CFindResultsWindow *results = CFindResultsWindow::FindInstance())
        results->EndRun(m_RunTab, note);
}

// ---- Placement

void CFindInFilesDialog::showEvent(QShowEvent *event)
{
    CFloatingSearchDialog::showEvent(event);
    m_FindWhat->setMinimumWidth(40);
    // The text is selected each time the dialog appears, so typing replaces the old search at
    // once.
    FocusSearchText();
}

void CFindInFilesDialog::reject()
{
    // New texts are appended to m_SearchList, so this goes back to the first text searched with
    // this dialog, not to the latest one.
    if (!m_SearchList.isEmpty())
        m_SearchText = m_SearchList.first();
    QDialog::reject();
}

// ---- The registered service

void CFindInFilesService::SetCurrentDocument(const QString &filePath)
{
    // Like the other methods of the service this goes through GetInstance, so the first call
    // creates the dialog and loads its settings, even when nothing is shown.
    CFindInFilesDialog::GetInstance()->SetCurrentDocument(filePath);
}

QString CFindInFilesService::GetSearchText() const
{
    return CFindInFilesDialog::GetInstance()->GetSearchText();
}

bool CFindInFilesService::FindAgain(const QString &text, const QString &filePath, const QPoint &textPos)
{
    return CFindInFilesDialog::GetInstance()->FindAgain(text, filePath, textPos);
}

bool CFindInFilesService::IsSearchBackwards() const
{
    return CFindInFilesDialog::GetInstance()->IsSearchBackwards();
}

void CFindInFilesService::SetSearchBackwards(bool backwards)
{
    CFindInFilesDialog::GetInstance()->SetSearchBackwards(backwards);
}

void CFindInFilesService::SetOpenDocuments(const QStringList &filePaths)
{
    CFindInFilesDialog::GetInstance()->SetOpenDocuments(filePaths);
}

void CFindInFilesService::SetProjectFiles(const QStringList &filePaths)
{
    CFindInFilesDialog::GetInstance()->SetProjectFiles(filePaths);
}

void CFindInFilesService::SetLookIn(int choice)
{
    // A choice outside the scopes is dropped without a report, so a caller cannot tell from here
    // whether it took effect.
    CFindInFilesDialog::GetInstance()->SetLookIn(choice);
}

void CFindInFilesService::SetSearchText(const QString &text)
{
    CFindInFilesDialog::GetInstance()->SetSearchText(text);
}

void CFindInFilesService::SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp,
                                           bool includeInlineAsm)
{
    // All four options are replaced together; a caller that wants to change one has to pass the
    // present values of the others.
    CFindInFilesDialog::GetInstance()->SetSearchOptions(matchCase, matchWholeWord, useRegexp,
                                                        includeInlineAsm);
}

void CFindInFilesService::FocusSearchText()
{
    CFindInFilesDialog::GetInstance()->FocusSearchText();
}

void CFindInFilesService::SetDialogFont(const QFont &font)
{
    CFindInFilesDialog::GetInstance()->SetDialogFont(font);
}

void CFindInFilesService::SetShowTime(qint64 msecsSinceEpoch)
{
    CFindInFilesDialog::GetInstance()->SetShowTime(msecsSinceEpoch);
}

void CFindInFilesService::ShowModeless()
{
    CFindInFilesDialog::GetInstance()->ShowModeless();
}

I64 CFindInFilesService::FindAll()
{
    // Does not return before the search has ended. Events are handled meanwhile, so other GUI code
    // can run inside this call.
    return CFindInFilesDialog::GetInstance()->FindAll();
}
