/*
 * Builds the code profile export form and also writes the export file, so one class serves as the
 * visible window and as the hidden exporter behind CodeProfileExport_Run. The window turns its
 * widgets into an option word, a path and a list of item keys. Export goes the other way:
 * ApplyOptions puts the option word and items back into the widgets and the model, then the CSV or
 * report writer walks the model's tree. IsExported decides the scope for both writers and reads
 * the radio button and check marks, so ApplyOptions must run before any walk.
 */
#include "trace/profile/export/CodeProfileExportDialog.h"

#include "device/plugins/InstCache.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/PopupMenu.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/export/CodeProfileExportDataModel.h"
#include "trace/store/TraceRunTally.h"
#include "views/source/export/ExportDate.h"
#include "views/source/export/ExportDialogParts.h"
#include "views/source/export/ExportFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const char *const EXPORT_NAME = "Export.CodeProfile";
const char *const FILE_PREFIX = "Telvo_CP_";
constexpr int TREE_MIN_HEIGHT = 150;
constexpr int TREE_INDENTATION = 12;
// Upper limit for the event processing in OnExportScopeChanged; it returns sooner when no events
// are left.
constexpr int SCOPE_EVENTS_MS = 10;
constexpr qint64 NS_PER_US = 1000;
constexpr qint64 US_PER_MS = 1000;

QString Extension(U32 options)
{
    return (options & CP_EXPORT_AS_CSV) ? QStringLiteral("csv") : QStringLiteral("txt");
}

// Rows that get a heading line in the report, with the name and empty figure cells.
bool IsGroupRow(CP_ITEM_TYPE type)
{
    return type == CP_ITEM_FILE || type == CP_ITEM_UNACCOUNTED || type == CP_ITEM_NO_SOURCE;
}

// Rows whose figures are printed and added to the report's totals. CP_ITEM_UNACCOUNTED is in this
// set and in IsGroupRow, so such a row writes a heading line and then a line of figures.
bool IsFunctionRow(CP_ITEM_TYPE type)
{
    return type == CP_ITEM_FUNCTION || type == CP_ITEM_INLINED_FUNCTION || type == CP_ITEM_UNACCOUNTED ||
           type == CP_ITEM_NO_FUNCTION;
}

// Picks the rows that become CSV lines. Each row type is tied to one option bit, so with
// CP_EXPORT_CSV_LINES alone a function row yields nothing itself, while the source lines below it
// are still reached by CollectRows.
bool IsCsvRow(CP_ITEM_TYPE type, U32 options)
{
    switch (type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_NO_FUNCTION:
        return options & CP_EXPORT_CSV_FUNCS;
    case CP_ITEM_LINE:
        return options & CP_EXPORT_CSV_LINES;
    case CP_ITEM_INSTRUCTION:
        return options & CP_EXPORT_CSV_INSTS;
    default:
        return false;
    }
}

// Radio buttons with the same parent exclude each other, so the group box passed as parent defines
// the set. Scope, output format and CSV kind need separate parents to stay independent choices.
QRadioButton *AddRadio(QWidget *parent, QLayout *layout, const char *name, const char *text)
{
    auto *button = new QRadioButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(button);
    return button;
}

} // namespace

CCodeProfileExportDialog::CCodeProfileExportDialog(QWidget *parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    m_ValidateTimer = new QTimer(this);
    m_ValidateTimer->setSingleShot(true);
    m_ValidateTimer->setInterval(VALIDATE_INTERVAL_MS);
    connect(m_ValidateTimer, &QTimer::timeout, this, &CCodeProfileExportDialog::ValidateInput);
    // The form comes first because the model is attached to treeView and the connections below
    // need the widgets to exist.
    BuildForm();
    GUI_InitDialogStyle(this);

    m_Model = new CCodeProfileExportDataModel(treeView);
    // Files above their functions, set before the first build.
    m_Model->Tree().Flags |= CP_TREE_GROUP_BY_FILES;
    // A view does not take ownership of its delegate, so the tree view is made its parent.
    treeView->setItemDelegate(new QStyledItemDelegate(treeView));
    treeView->setModel(m_Model);
    treeView->header()->hide();
    treeView->setSortingEnabled(false);
    treeView->setAutoScroll(true);
    treeView->setFrameShape(QFrame::StyledPanel);
    treeView->setFrameShadow(QFrame::Sunken);
    treeView->setIndentation(TREE_INDENTATION);
    // Lets the view measure one row and use that height for the rest, which holds only while all
    // rows are equally high.
    treeView->setUniformRowHeights(true);
    // Must follow setModel, since the header has no sections to hide before the view has a model.
    // Only the columns ahead of CP_COLUMN_SRC_COVERAGE stay visible.
    for (int column = CP_COLUMN_SRC_COVERAGE; column < CP_COLUMN_COUNT; ++column)
        treeView->setColumnHidden(column, true);
    treeView->header()->setStretchLastSection(true);

    // Connected only now because the slots end in ValidateInput, which reads the model as well as
    // the widgets.
    connect(radioButtonApplication, &QRadioButton::toggled, this,
            &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonSelectedFuncs, &QRadioButton::toggled, this,
            &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonFormatText, &QRadioButton::toggled, this,
            &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(radioButtonFormatCSV, &QRadioButton::toggled, this,
            &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(buttonSelectFile, &QToolButton::clicked, this,
            &CCodeProfileExportDialog::OnButtonSelectFileClicked);
    connect(checkBoxExportFilePaths, &QCheckBox::toggled, this,
            &CCodeProfileExportDialog::OnCheckboxPathsToggled);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CCodeProfileExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CCodeProfileExportDialog::reject);
    connect(editBoxFile, &QLineEdit::textChanged, this, &CCodeProfileExportDialog::ValidateInput);
    connect(m_Model, &QAbstractItemModel::dataChanged, this, &CCodeProfileExportDialog::ValidateInput);
    // The default buttons were checked in BuildForm before the signals were connected, so both
    // slots are called by hand to hide the tree and disable the CSV options to match.
    OnExportScopeChanged();
    OnOutputFormatChanged();
    // Replaces the size set in BuildForm. The width follows the application font: if a "0" is 8
    // pixels wide, the dialog becomes 60 * 8 = 480 pixels wide.
    resize(WIDTH_IN_DIGITS * GUI_GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
}

// The collected row pointers own nothing. The rows belong to the model's tree, which goes away
// later with the child widgets.
CCodeProfileExportDialog::~CCodeProfileExportDialog()
{
    m_ExportRows.clear();
}

// Creates the widgets and layouts and sets the default choices: whole application, text report,
// CSV by functions. It connects no signals, so setting the defaults here runs none of the dialog's
// slots.
void CCodeProfileExportDialog::BuildForm()
{
    setObjectName(QStringLiteral("CodeProfileExportDialog"));
    setWindowTitle(QStringLiteral("Export Code Profile Data"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--pencil.png")));
    resize(407, 521);
    auto *layout = new QVBoxLayout(this);

    groupBoxScope = new QGroupBox(QStringLiteral("Report Scope"), this);
    groupBoxScope->setObjectName(QStringLiteral("groupBoxScope"));
    auto *scopeLayout = new QVBoxLayout(groupBoxScope);
    radioButtonApplication =
        AddRadio(groupBoxScope, scopeLayout, "radioButtonApplication", "Whole Application");
    radioButtonSelectedFuncs =
        AddRadio(groupBoxScope, scopeLayout, "radioButtonSelectedFuncs", "Selected Functions");
    radioButtonApplication->setChecked(true);
    frameTreeView = new QFrame(groupBoxScope);
    frameTreeView->setObjectName(QStringLiteral("frameTreeView"));
    auto *treeLayout = new QVBoxLayout(frameTreeView);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeView = new QTreeView(frameTreeView);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setMinimumHeight(TREE_MIN_HEIGHT);
    treeLayout->addWidget(treeView);
    scopeLayout->addWidget(frameTreeView);
    layout->addWidget(groupBoxScope);

    auto *frameFormat = new QFrame(this);
    frameFormat->setObjectName(QStringLiteral("frameFormat"));
    frameFormat->setFrameShape(QFrame::NoFrame);
    auto *formatLayout = new QHBoxLayout(frameFormat);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    auto *groupBoxOutputFormat = new QGroupBox(QStringLiteral("Output Format"), frameFormat);
    groupBoxOutputFormat->setObjectName(QStringLiteral("groupBoxOutputFormat"));
    auto *outputLayout = new QVBoxLayout(groupBoxOutputFormat);
    radioButtonFormatText = AddRadio(groupBoxOutputFormat, outputLayout, "radioButtonFormatText", "Report");
    radioButtonFormatCSV = AddRadio(groupBoxOutputFormat, outputLayout, "radioButtonFormatCSV", "CSV");
    radioButtonFormatText->setChecked(true);
    groupBoxCSVOptions = new QGroupBox(QStringLiteral("CSV Format"), frameFormat);
    groupBoxCSVOptions->setObjectName(QStringLiteral("groupBoxCSVOptions"));
    auto *csvLayout = new QVBoxLayout(groupBoxCSVOptions);
    radioButtonCSVFuncs = AddRadio(groupBoxCSVOptions, csvLayout, "radioButtonCSVFuncs", "Functions");
    radioButtonCSVLines = AddRadio(groupBoxCSVOptions, csvLayout, "radioButtonCSVLines", "Source Lines");
    radioButtonCSVInsts = AddRadio(groupBoxCSVOptions, csvLayout, "radioButtonCSVInsts", "Instructions");
    radioButtonCSVFuncs->setChecked(true);
    formatLayout->addWidget(groupBoxOutputFormat);
    formatLayout->addWidget(groupBoxCSVOptions);
    layout->addWidget(frameFormat);

    auto *groupBoxOptions = new QGroupBox(QStringLiteral("Other Options"), this);
    groupBoxOptions->setObjectName(QStringLiteral("groupBoxOptions"));
    auto *optionsLayout = new QVBoxLayout(groupBoxOptions);
    checkBoxExportFilePaths = new QCheckBox(QStringLiteral("Export File Paths"), groupBoxOptions);
    checkBoxExportFilePaths->setObjectName(QStringLiteral("checkBoxExportFilePaths"));
    optionsLayout->addWidget(checkBoxExportFilePaths);
    layout->addWidget(groupBoxOptions);

    const EXPORT_FILE_ROW fileRow = ExportDialog_AddFileAndButtons(this, layout, -1);
    editBoxFile = fileRow.Edit;
    buttonSelectFile = fileRow.Button;
    buttonBox = fileRow.Buttons;
}

// Copies the rules into the model. An empty tree has no rows to filter again, which is the case
// when the rules are set before the first build; a filled tree is refiltered at once.
void CCodeProfileExportDialog::SetFilters(const CP_EXPORT_FILTERS &filters)
{
    m_Model->Filters().LoadRules = filters.LoadRules;
    m_Model->Filters().CoverageRules = filters.CoverageRules;
    if (!m_Model->Tree().IsTreeEmpty())
        m_Model->Filters().ReapplyAll();
}

void CCodeProfileExportDialog::SetReportHead(const QString &projectPath, const QString &programPath,
                                             const QDate &date)
{
    m_ProjectPath = projectPath;
    m_ProgramPath = programPath;
    m_ReportDate = date;
}

void CCodeProfileExportDialog::SetFilePathText(const QString &text)
{
    editBoxFile->setText(text);
}

// Encodes the form as one option word holding exactly one CSV kind bit and one scope bit. The CSV
// kind is set even for a text report: the default form without file paths gives
// CP_EXPORT_CSV_FUNCS | CP_EXPORT_WHOLE_APP.
U32 CCodeProfileExportDialog::GetOptions() const
{
    U32 options = 0;
    if (checkBoxExportFilePaths->isChecked())
        options |= CP_EXPORT_FILE_PATHS;
    if (!radioButtonFormatText->isChecked())
        options |= CP_EXPORT_AS_CSV;
    if (radioButtonCSVLines->isChecked())
        options |= CP_EXPORT_CSV_LINES;
    else if (radioButtonCSVInsts->isChecked())
        options |= CP_EXPORT_CSV_INSTS;
    else
        options |= CP_EXPORT_CSV_FUNCS;
    options |= radioButtonSelectedFuncs->isChecked() ? CP_EXPORT_SELECTED_FUNCS : CP_EXPORT_WHOLE_APP;
    return options;
}

QString CCodeProfileExportDialog::GetFilePath() const
{
    return CFileFinder::ExpandPath(editBoxFile->text());
}

QString CCodeProfileExportDialog::GetDefaultFileName() const
{
    return ExportDate_DefaultFileName(QString::fromLatin1(FILE_PREFIX), Extension(GetOptions()));
}

QString CCodeProfileExportDialog::GetDefaultFilePath() const
{
    return ExportDialog_DefaultPath(QString::fromLatin1(FILE_PREFIX), Extension(GetOptions()));
}

// The result is the counterpart of SelectItems. ApplyOptions reads an empty list as the whole
// application, which is why a fully checked tree needs no entries.
QStringList CCodeProfileExportDialog::GetSelectedItems() const
{
    QStringList items;
    const CCodeProfileItem &root = m_Model->Tree().Root;
    if (m_Model->GetCheckState(root) == CP_CHECKED)
        return items; // everything: the whole application
    for (const auto &child : root.Children)
        CollectSelected(*child, 1, &items);
    return items;
}

// Adds a fully checked row as one entry and does not descend, since the entry covers everything
// below it. A partly checked row is not added but searched: for a file with f checked and g
// unchecked, only the key of f goes into the list.
void CCodeProfileExportDialog::CollectSelected(const CCodeProfileItem &item, int depth,
                                               QStringList *items) const
{
    if (!item.IsValid())
        return;
    const CP_CHECK_STATE state = m_Model->GetCheckState(item);
    if (state == CP_CHECKED) {
        items->append(CodeProfileExport_KeyEntry(item.GetKey()));
        return;
    }
    // The root's children start at depth 1, so rows down to depth 10 are examined and the children
    // of a row at depth 10 are not.
    if (state == CP_UNCHECKED || depth + 1 > MAX_SELECTION_DEPTH)
        return;
    for (const auto &child : item.Children)
        CollectSelected(*child, depth + 1, items);
}

void CCodeProfileExportDialog::SelectItems(const QStringList &items)
{
    SelectMatching(m_Model->Tree().Root, items, 0);
}

// Searches the tree from the root at depth 0, which gives the same depth limit as CollectSelected.
// A match ends the search in that branch only, because CheckSubtree has already marked what lies
// below; siblings are still compared, so one entry can check several rows. An invalid row is never
// matched itself, but its children are searched.
void CCodeProfileExportDialog::SelectMatching(CCodeProfileItem &item, const QStringList &items, int depth)
{
    if (item.Type != CP_ITEM_ROOT && item.IsValid()) {
        for (const QString &entry : items) {
            if (CodeProfileExport_Matches(item, entry)) {
                m_Model->CheckSubtree(item, CP_CHECKED);
                return;
            }
        }
    }
    if (depth + 1 > MAX_SELECTION_DEPTH)
        return;
    for (const auto &child : item.Children)
        SelectMatching(*child, items, depth + 1);
}

// An empty path passes here; any other must satisfy VFile::IsValidPath. The selected scope also
// needs at least one top-level row that is checked or partly checked, because an empty item list
// would be exported as the whole application.
bool CCodeProfileExportDialog::IsInputValid() const
{
    const QString path = GetFilePath();
    bool ok = path.isEmpty() || VFile::IsValidPath(path);
    if (!(GetOptions() & CP_EXPORT_WHOLE_APP))
        ok = ok && m_Model->GetCheckedCount() > 0;
    return ok;
}

void CCodeProfileExportDialog::ValidateInput()
{
    if (QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsInputValid());
    // The timer is single-shot, so each run starts the next one and the check repeats every 500 ms
    // while the dialog is shown. A signal arriving in between checks at once and restarts the
    // wait. An instance that is not visible does not start the timer here.
    if (isVisible())
        m_ValidateTimer->start();
}

// Partly checked rows count as exported, since something below them is. Lines and instructions
// carry no scope test of their own: the tree walks reach them only through a parent that has
// already passed.
bool CCodeProfileExportDialog::IsExported(const CCodeProfileItem &item) const
{
    if (radioButtonApplication->isChecked())
        return true;
    switch (item.Type) {
    case CP_ITEM_FUNCTION:
    case CP_ITEM_INLINED_FUNCTION:
    case CP_ITEM_FILE:
    case CP_ITEM_UNACCOUNTED:
    case CP_ITEM_NO_SOURCE:
    case CP_ITEM_NO_FUNCTION:
        return m_Model->GetCheckState(item) != CP_UNCHECKED;
    case CP_ITEM_LINE:
    case CP_ITEM_INSTRUCTION:
    case CP_ITEM_ROOT:
        return true;
    default:
        return false;
    }
}

// Puts an export request into the widgets and model, and both writers depend on it. The order
// matters: the tree must be built before items can be matched against its rows, and the scope must
// be set before the name column is measured. The format buttons are left alone, as the writers
// take the form from the option word.
void CCodeProfileExportDialog::ApplyOptions(U32 options, const QStringList &items)
{
    checkBoxExportFilePaths->setChecked(options & CP_EXPORT_FILE_PATHS);
    m_Model->Rebuild(false, true);
    // Set explicitly because the check box emits toggled only when its state changes, so
    // OnCheckboxPathsToggled may not have run.
    m_Model->SetFlag(CP_TREE_FULL_PATHS, options & CP_EXPORT_FILE_PATHS);
    if (items.isEmpty() || (options & CP_EXPORT_WHOLE_APP)) {
        radioButtonApplication->setChecked(true);
    } else {
        radioButtonSelectedFuncs->setChecked(true);
        // SelectItems only adds marks, so marks from an earlier selection would widen the export
        // if they stayed.
        UnselectAll();
        SelectItems(items);
    }
    // Only exported rows are measured, so a long name outside the scope does not widen the column.
    // With a longest name of 20 characters the column is 24 wide.
    const int width = LongestName(m_Model->Tree().Root) + NAME_COLUMN_MARGIN;
    m_CoverageTable = {
        {width, COVERAGE_COLUMN_WIDTH, COVERAGE_COLUMN_WIDTH},
        {QStringLiteral("Module/Function"), QStringLiteral("Source Lines"), QStringLiteral("Instructions")}};
    m_ProfileTable = {
        {width, PROFILE_COLUMN_WIDTH, PROFILE_COLUMN_WIDTH},
        {QStringLiteral("Module/Function"), QStringLiteral("Run Count"), QStringLiteral("Fetch Count")}};
}

// Returns the length in characters of the longest name the report will print at or below the row.
// It stops at the same rows as ReportRows: those out of scope, and lines and instructions. It
// returns 0 if no name qualifies.
int CCodeProfileExportDialog::LongestName(CCodeProfileItem &item)
{
    if (!IsExported(item))
        return 0;
    int longest = 0;
    if (IsGroupRow(item.Type) || IsFunctionRow(item.Type))
        longest = int(item.GetDisplayName().size());
    if (item.Type == CP_ITEM_LINE || item.Type == CP_ITEM_INSTRUCTION)
        return longest;
    for (const auto &child : item.Children)
        longest = std::max(longest, LongestName(*child));
    return longest;
}

bool CCodeProfileExportDialog::Export(const QString &path, U32 options, const QStringList &items)
{
    return (options & CP_EXPORT_AS_CSV) ? WriteCsv(path, options, items) : WriteReport(path, options, items);
}

// Walks the tree depth first and stores pointers to the rows of the requested kind. A row out of
// scope cuts off its whole branch, while a row of another kind is only passed through. The
// pointers stay usable only as long as the model's tree is not rebuilt.
void CCodeProfileExportDialog::CollectRows(CCodeProfileItem *item, U32 options)
{
    // Only rows inside the scope: an unchecked function under a checked file stays out.
    if (!IsExported(*item))
        return;
    if (IsCsvRow(item->Type, options))
        m_ExportRows.push_back(item);
    for (const auto &child : item->Children)
        CollectRows(child.get(), options);
}

bool CCodeProfileExportDialog::WriteCsv(const QString &path, U32 options, const QStringList &items)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Rebuilds the tree, so it has to come before the rows are collected; pointers taken earlier
    // would refer to the old rows.
    ApplyOptions(options, items);
    m_ExportRows.clear();
    CollectRows(&m_Model->Tree().Root, options);
    CodeProfileExport_SortRows(options, m_ExportRows);
    // Instruction rows without cached text are analyzed before writing starts. The function around
    // the address goes first, and the single instruction is analyzed only if that succeeded.
    if (options & CP_EXPORT_CSV_INSTS) {
        for (const CCodeProfileItem *row : m_ExportRows) {
            if (!InstCache_HasText(row->Addr) && InstCache_AnalyzeFunctionAt(row->Addr))
                InstCache_AnalyzeInst(row->Addr);
        }
    }
    // The writing is a separate method so that each of its early returns still passes the line
    // that restores the cursor. Override cursors are stacked, and one left behind would keep the
    // wait cursor on screen.
    const bool written = WriteCsvFile(path, options);
    QApplication::restoreOverrideCursor();
    return written;
}

// Writes the header and then one line per collected row, in the sorted order. With no rows the
// file holds just the header. A failed Open returns before the progress is started, so there is
// none to end.
bool CCodeProfileExportDialog::WriteCsvFile(const QString &path, U32 options)
{
    CExportFile file(QString::fromLatin1(EXPORT_NAME), path, m_MakeFolders);
    if (!file.Open())
        return false;
    QElapsedTimer timer;
    timer.start();
    file.Write((CodeProfileExport_GetCsvHeader(options).join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
    CodeProfileExport_StartProgress(int(m_ExportRows.size()));
    int number = 0;
    for (CCodeProfileItem *row : m_ExportRows) {
        QStringList cells;
        for (int column = 0; column < CP_EXPORT_CSV_COLUMNS; ++column)
            cells.append(CodeProfileExport_GetCsvField(*row, column, options));
        file.Write((cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
        CodeProfileExport_SetProgress(++number);
    }
    CodeProfileExport_EndProgress();
    const bool complete = file.Finish();
    const qint64 us = timer.nsecsElapsed() / NS_PER_US;
    // The time is kept in whole microseconds and printed as milliseconds with three decimals. The
    // remainder is padded with zeros: 5007 us gives 5 and 007, printed as 5.007 ms, where an
    // unpadded 7 would read as 5.7.
    LOG_Debug(QStringLiteral("Exported code profile data to CSV: %1.%2 ms")
                  .arg(us / US_PER_MS)
                  .arg(us % US_PER_MS, 3, 10, QLatin1Char('0')));
    if (!complete)
        return false;
    // The name is stored before the signal, so a receiver that calls GetWrittenFileName already
    // gets the new one. After a failed export the previous name stays.
    m_WrittenName = file.FileName();
    emit FileExported(m_WrittenName);
    return true;
}

// Returns the text for a row and everything below it, and adds the figures of function rows to
// totals on the way. Rows out of scope add neither text nor figures, so the total line matches
// what is printed. Only the fields of the requested table are summed: two functions with 10 and 5
// instructions, 4 and 5 of them covered, give 15 and 9.
QString CCodeProfileExportDialog::ReportRows(CCodeProfileItem &item, bool coverage, CP_STATS *totals,
                                             int depth)
{
    if (!IsExported(item))
        return QString();
    const CP_REPORT_TABLE &table = coverage ? m_CoverageTable : m_ProfileTable;
    QString text;
    const QString name = item.GetDisplayName();
    if (IsGroupRow(item.Type))
        text += CodeProfileExport_FormatRow({name, QString(), QString()}, table.Widths, 3);
    if (IsFunctionRow(item.Type)) {
        const CP_STATS stats = item.FilteredStats();
        if (coverage) {
            text += CodeProfileExport_CoverageRow(name, stats, table.Widths);
            totals->NumInsts += stats.NumInsts;
            totals->NumSrcLines += stats.NumSrcLines;
            totals->InstsCovered += stats.InstsCovered;
            totals->SrcLinesCovered += stats.SrcLinesCovered;
        } else {
            text += CodeProfileExport_ProfileRow(name, stats, table.Widths);
            totals->RunCount += stats.RunCount;
            totals->FetchCount += stats.FetchCount;
            totals->ExecCount += stats.ExecCount;
        }
    }
    CodeProfileExport_SetProgress(depth + 1);
    // Lines and instructions write nothing, nor does anything below them.
    if (item.Type == CP_ITEM_LINE || item.Type == CP_ITEM_INSTRUCTION)
        return text;
    for (const auto &child : item.Children)
        text += ReportRows(*child, coverage, totals, depth + 1);
    return text;
}

// Builds the whole report in memory and writes it in one call. The file is opened first, so a path
// that cannot be opened fails before the tree is rebuilt.
bool CCodeProfileExportDialog::WriteReport(const QString &path, U32 options, const QStringList &items)
{
    CExportFile file(QString::fromLatin1(EXPORT_NAME), path, m_MakeFolders);
    if (!file.Open())
        return false;
    CodeProfileExport_StartProgress(REPORT_PROGRESS_MAXIMUM);
    ApplyOptions(options, items);
    const QDate date = m_ReportDate.isNull() ? ExportDate_Today() : m_ReportDate;
    // The CSV forms keep their fixed header line; the report, read by people, says when the profile
    // saw only the newest part of the run.
    const U64 counted = CodeProfile_GetTotalFetchCount();
    // The second argument is the size of the whole run: with 800 instructions counted and 200 not,
    // the phrase is made from 800 and 1000.
    const QString coverage = TraceRunTally_CoverPhrase(counted, counted + CodeProfile_GetUncountedRunInsts());
    QString text =
        CodeProfileExport_ReportHead(m_ProjectPath, m_ProgramPath, date, coverage) + QStringLiteral("\n\n");
    // The coverage table comes first, then the profile table. Both walk the same tree, each with
    // its own column widths and its own totals.
    for (bool coverage : {true, false}) {
        const CP_REPORT_TABLE &table = coverage ? m_CoverageTable : m_ProfileTable;
        if (!coverage)
            text += QStringLiteral("\n\n");
        text += coverage ? QStringLiteral("Code Coverage Summary\n\n")
                         : QStringLiteral("Code Profile Summary\n\n");
        text +=
            CodeProfileExport_FormatRow({table.Titles[0], table.Titles[1], table.Titles[2]}, table.Widths, 3);
        text += CodeProfileExport_SeparatorLine(table.Widths, 3);
        CP_STATS totals;
        text += ReportRows(m_Model->Tree().Root, coverage, &totals, 0);
        text += CodeProfileExport_SeparatorLine(table.Widths, 3);
        const QString total = QStringLiteral("Total");
        text += coverage ? CodeProfileExport_CoverageRow(total, totals, table.Widths)
                         : CodeProfileExport_ProfileRow(total, totals, table.Widths);
    }
    file.Write(text.toUtf8());
    const bool complete = file.Finish();
    if (complete) {
        m_WrittenName = file.FileName();
        emit FileExported(m_WrittenName);
    }
    CodeProfileExport_EndProgress();
    return complete;
}

// Shows the tree only for the selected scope and fits the height to it, keeping the width.
// Switching between the two radio buttons toggles both, so this runs twice per switch and must
// stay repeatable.
void CCodeProfileExportDialog::OnExportScopeChanged()
{
    frameTreeView->setVisible(radioButtonSelectedFuncs->isChecked());
    resize(width(), minimumSizeHint().height());
    // Lets pending events run so the new layout takes effect; user input is held back so that no
    // click is handled in the middle of the change.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, SCOPE_EVENTS_MS);
    ValidateInput();
}

// Keeps the extension in step with the format. A switch toggles both radio buttons, so the slot
// runs twice; the second run just puts the same extension on again. An empty path stays empty.
void CCodeProfileExportDialog::OnOutputFormatChanged()
{
    const bool csv = radioButtonFormatCSV->isChecked();
    const QString path = GetFilePath();
    if (!path.isEmpty()) {
        // Only the file name's own extension is replaced, never a dot in a folder name.
        const qsizetype nameStart =
            std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot >= nameStart ? path.left(dot) : path;
        editBoxFile->setText(stem + QLatin1Char('.') + (csv ? QStringLiteral("csv") : QStringLiteral("txt")));
    }
    groupBoxCSVOptions->setEnabled(csv);
}

// Offers the current format's extension as the first filter and starts from the path in the box. A
// null result leaves the box as it is.
void CCodeProfileExportDialog::OnButtonSelectFileClicked()
{
    const bool csv = radioButtonFormatCSV->isChecked();
    const QString filter =
        (csv ? QStringLiteral("CSV Files (*.csv)") : QStringLiteral("Text Files (*.txt)")) +
        QStringLiteral(";;") + VFile::GetAllFilesFilter();
    const QString chosen = GUI_GetSaveFileName(
        GUI_GetMainWindow(), this, QStringLiteral("Export Code Profile Data"), GetFilePath(), filter, true);
    if (!chosen.isNull())
        editBoxFile->setText(chosen);
    activateWindow();
}

void CCodeProfileExportDialog::OnCheckboxPathsToggled()
{
    m_Model->SetFlag(CP_TREE_FULL_PATHS, checkBoxExportFilePaths->isChecked());
}

void CCodeProfileExportDialog::OnContextMenuRequested()
{
    QMenu *menu = new CPopupMenu(QCursor::pos());
    menu->addAction(QStringLiteral("&Select All"), this, &CCodeProfileExportDialog::SelectAll);
    menu->addAction(QStringLiteral("&Unselect All"), this, &CCodeProfileExportDialog::UnselectAll);
    if (radioButtonSelectedFuncs->isChecked()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("E&xpand All"), this, &CCodeProfileExportDialog::ExpandAll);
        menu->addAction(QStringLiteral("C&ollapse All"), this, &CCodeProfileExportDialog::CollapseAll);
    }
    CPopupMenu::ExecMenu(menu, QCursor::pos());
    delete menu;
}

// The invalid index addresses no single row, so every shown row is marked.
void CCodeProfileExportDialog::SelectAll()
{
    m_Model->SetCheckState(QModelIndex(), CP_CHECKED);
}

// Only checked rows have a stored mark, so dropping all marks unchecks the tree, including rows
// the view does not show.
void CCodeProfileExportDialog::UnselectAll()
{
    m_Model->ClearCheckStates();
}

void CCodeProfileExportDialog::ExpandAll()
{
    treeView->expandAll();
}

void CCodeProfileExportDialog::CollapseAll()
{
    treeView->collapseAll();
}

void CCodeProfileExportDialog::accept()
{
    // Not replacing an existing file keeps the dialog open for another name.
    if (ExportDialog_MayWrite(GetFilePath()))
        CDialog::accept();
}

// Each show refills the path box with the default path and rebuilds the tree, so a path given to
// SetFilePathText beforehand does not last; set it after showing. The default's extension follows
// the format button checked at that moment.
void CCodeProfileExportDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    editBoxFile->setText(GetDefaultFilePath());
    m_Model->Rebuild(true, true);
    GUI_CenterOnWidget(this, GUI_GetMainWindow());
    ValidateInput();
    m_ValidateTimer->start();
}

// Ends the repeated validation, which showEvent starts again.
void CCodeProfileExportDialog::hideEvent(QHideEvent *event)
{
    m_ValidateTimer->stop();
    CDialog::hideEvent(event);
}

// The menu opens only over the tree. The click position is converted from screen to frame
// coordinates, and clicks elsewhere in the dialog, or while the tree is hidden, are ignored.
void CCodeProfileExportDialog::contextMenuEvent(QContextMenuEvent *event)
{
    if (frameTreeView->isVisible() &&
        frameTreeView->rect().contains(frameTreeView->mapFromGlobal(event->globalPos())))
        OnContextMenuRequested();
}

// Runs an export without showing a window. As showEvent never happens, no default path is filled
// in and the validation timer stays idle. The filters and report head must be set before Export,
// which builds the tree and writes in one go. writtenName may be null and is changed only on
// success.
bool CodeProfileExport_Run(const CP_EXPORT_REQUEST &request, QString *writtenName)
{
    CCodeProfileExportDialog exporter;
    exporter.SetFilters(request.Filters);
    exporter.SetMakeFolders(request.MakeFolders);
    exporter.SetReportHead(request.ProjectPath, request.ProgramPath, request.Date);
    const bool written =
        exporter.Export(request.Path, CodeProfileExport_NormalizeOptions(request.Options), request.Items);
    if (written && writtenName)
        *writtenName = exporter.GetWrittenFileName();
    return written;
}
