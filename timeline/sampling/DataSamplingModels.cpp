/*
 * Serves two tables over the process-wide sample store: the sampled expressions with their
 * statistics, and the samples themselves. A new expression is vetted by a trial evaluation, then
 * appended to the setup, which the store reads through a pointer. Edits in the first table do not
 * change that list directly but run window actions. Expression order ties the parts together:
 * setup row k, value slot k, curve k and sample column k + 2 belong to the same expression. The
 * setup model formats the values of both tables, so a row's display format also governs its sample
 * column.
 */
#include "timeline/sampling/DataSamplingModels.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "expr/ExprServices.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/SrcLoc.h"
#include "foundation/ValueFormat.h"
#include "gui/ItemRoles.h"
#include "gui/MessageBoxes.h"
#include "program/reader/handles/SymNames.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/PlotViewState.h"

#include <climits>

namespace {

// Largest float: the start value of the smallest-change statistic, before a second sample.
constexpr double NO_MIN_CHANGE = 3.4028234663852886e38;
// Neighbouring doubles near NO_MIN_CHANGE are about 3.8e22 apart, so with this tolerance only the
// exact start value matches.
constexpr double CHANGE_EPSILON = 1e-15;

// Column flags of the table framework per setup column.
constexpr int SETUP_COLUMN_FLAGS[CDataSamplingSetupModel::COLUMN_COUNT] = {1, 3, 68, 68, 68, 68, 20, 68, 68};
constexpr int SAMPLE_FLAGS_INDEX = 1, SAMPLE_FLAGS_TIME = 3, SAMPLE_FLAGS_VALUE = 68;
constexpr int SYNTAX_KIND_TYPE_NAMES = 2;
constexpr int FLOAT_TYPE_CODE = 11, DOUBLE_TYPE_CODE = 12;

// Indexed by COLUMNS, like SETUP_COLUMN_FLAGS: a new or moved column needs its entry at the same
// position in both arrays, and StatisticOfColumn relies on the order too.
const char *const kSetupTitles[CDataSamplingSetupModel::COLUMN_COUNT] = {
    "Expression", "Type", "Value", "Min", "Max", "Average", "# Changes", "Min. Change", "Max. Change"};

// Setup column -> statistic of the expression's Data-pane curve.
int StatisticOfColumn(int column)
{
    return column; // columns 2..8 are statistics 2..8
}

QString CannotGraph(const QString &text, const char *reason)
{
    return QStringLiteral("Expression \"%1\" cannot be graphed: %2").arg(text, QLatin1String(reason));
}

} // namespace

// Evaluates a temporary expression in an empty scope and tests the outcome; the first failing test
// decides the reason. The evaluated expression is not handed back, so AddExpression evaluates its
// own. errorText may be null.
bool DataSampling_CheckGraphable(const QString &text, QString *errorText)
{
    auto refuse = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("Invalid parameter"));
    CExpression expression(text);
    expression.Evaluate(CSrcLoc());
    const CSymbol &result = expression.GetValue();
    const U32 typeTag = result.GetTypeTag();
    const bool isFunction = result.GetHandle() != 0 && result.GetSymTag() == CSymbol::TAG_SUBPROGRAM;
    // An expression gets one double per sample, so the result must be a single scalar. The type
    // tags matter besides the size: a four-byte array or a struct of two shorts would pass the
    // size test alone.
    if (!result.IsValid() || result.GetByteSize() > 8 || result.GetByteSize() == 0 ||
        typeTag == CTypeDecl::TAG_ARRAY || typeTag == CTypeDecl::TAG_CLASS ||
        typeTag == CTypeDecl::TAG_STRUCT || typeTag == CTypeDecl::TAG_UNION || isFunction)
        return refuse(
            CannotGraph(text, "the expression does not evaluate to a base type of size <= 8 bytes"));
    // Samples are captured from memory ranges, so a register's value would not be in the records.
    if (expression.GetHasRegisterVars())
        return refuse(CannotGraph(text, "the expression contains register variables"));
    if (result.IsLocal())
        return refuse(CannotGraph(text, "the expression has a PC-dependent data location"));
    // The sampled block is captured once; a place chosen by a pointer's value would later be
    // read from stale bytes, so such expressions are not sampled.
    if (!expression.GetIsStaticLocation())
        return refuse(
            CannotGraph(text, "the expression has a data location that depends on a pointer value"));
    // The place itself, not as stored: a member's is stored relative to its parent's.
    const ELF_SYM_LOC location = result.GetLocation();
    // A location without pieces counts as unknown. Otherwise each piece is tested alone, by
    // copying the location and moving that piece to slot 0 with Count 1: for Count 2 there are up
    // to two calls, and the first failure ends the loop.
    bool evaluated = location.Count != 0;
    for (U32 i = 0; evaluated && i < location.Count; ++i) {
        ELF_SYM_LOC piece = location;
        piece.Pieces[0] = location.Pieces[i];
        piece.Count = 1;
        evaluated = ELFAPI_IsLocEvaluated(piece);
    }
    // An expression that read no memory would contribute no range to sample, so it is refused with
    // the same message.
    if (!evaluated || expression.GetMemRangesRead().isEmpty())
        return refuse(
            CannotGraph(text, "the expression contains at least one operand with an unknown data location"));
    return true;
}

// ---- Setup model

CDataSamplingSetupModel::CDataSamplingSetupModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("DataSamplingSetupModel"));
    // The store holds this address, not a copy, so later changes to m_Setup reach it without
    // another call, and the destructor has to withdraw it.
    DataSampling_SetSetup(&m_Setup);
}

CDataSamplingSetupModel::~CDataSamplingSetupModel()
{
    // Another model may have registered its setup since; that one must stay in force, so only the
    // own pointer is withdrawn.
    if (DataSampling_GetSetup() == &m_Setup)
        DataSampling_SetSetup(nullptr);
}

// Rows out of range, the entry row included, yield a shared empty expression, so the reference is
// valid for them too. A reference to a real row must not be kept across a change of the list.
const CExpression &CDataSamplingSetupModel::GetExpression(int row) const
{
    static const CExpression empty;
    return row >= 0 && row < ExpressionCount() ? m_Setup.Expressions[row] : empty;
}

CSymbol CDataSamplingSetupModel::GetResultSymbol(int row) const
{
    return row >= 0 && row < ExpressionCount() ? m_Setup.Expressions[row].GetValue() : CSymbol();
}

// The base class holds the format under the expression column, so one choice covers the whole row
// and the matching sample column.
int CDataSamplingSetupModel::GetDisplayFormat(int row) const
{
    if (row < 0 || row >= ExpressionCount())
        return Util::DISPLAY_FORMAT_DEFAULT;
    return CTableModel::data(index(row, COL_EXPRESSION), ROLE_DISPLAY_FORMAT).toInt();
}

// Compares the exact text, case and spaces included, and returns the first match, or -1 when there
// is none.
int CDataSamplingSetupModel::FindExpression(const QString &text) const
{
    for (int row = 0; row < ExpressionCount(); ++row)
        if (m_Setup.Expressions[row].GetText() == text)
            return row;
    return -1;
}

bool CDataSamplingSetupModel::AddExpression(const QString &text)
{
    QString error;
    if (!DataSampling_CheckGraphable(text, &error)) {
        LOG_Warning(error);
        return false;
    }
    CExpression expression(text);
    // The check worked on its own temporary, so this object needs evaluating too: its result
    // symbol supplies the type, size and signedness used for display.
    expression.Evaluate(CSrcLoc());
    // Duplicates are not refused here, and the sampled ranges stay as they were until
    // UpdateSampledRanges runs.
    m_Setup.Expressions.append(expression);
    return true;
}

void CDataSamplingSetupModel::RemoveExpression(int row)
{
    if (row < 0 || row >= ExpressionCount())
        return;
    beginResetModel();
    m_Setup.Expressions.removeAt(row);
    // m_Colors may be shorter than the expression list. With colours for rows 0 and 1 of three,
    // removing row 0 moves the second colour to row 0 along with its expression, while removing
    // row 2 leaves both in place.
    if (row < m_Colors.size())
        m_Colors.removeAt(row);
    // Value slots follow the list order, so the ring has to be re-formatted before views read
    // again. This discards the samples and therefore stays inside the reset.
    UpdateSampledRanges();
    endResetModel();
}

void CDataSamplingSetupModel::UpdateSampledRanges()
{
    DataSampling_RebuildSampledRanges();
}

QString CDataSamplingSetupModel::FormatValue(int row, double value, bool forDisplay, bool isAverage) const
{
    if (row < 0 || row >= ExpressionCount())
        return QString();
    const int format = GetDisplayFormat(row);
    const CSymbol &symbol = m_Setup.Expressions[row].GetValue();
    // For example, integers 2 and 3 average 2.5: the decimal format switches to the float code and
    // keeps the .5, while other formats keep the expression's own type.
    int type = int(symbol.GetValueTypeCode());
    // Averages of integers keep their fraction in decimal.
    if (format == Util::DISPLAY_FORMAT_DEC && isAverage && type != DOUBLE_TYPE_CODE)
        type = FLOAT_TYPE_CODE;
    const bool isSigned = DataSampling_IsSignedResult(symbol);
    return Expr_FormatValue(value, type, U32(symbol.GetByteSize()), isSigned, int(symbol.GetElfClass()),
                            format, forDisplay);
}

QModelIndex CDataSamplingSetupModel::index(int row, int column, const QModelIndex &parent) const
{
    // The row may equal ExpressionCount(), one past the last expression: that is the entry row.
    if (parent.isValid() || row < 0 || row > ExpressionCount() || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    return createIndex(row, column, quintptr(row));
}

QModelIndex CDataSamplingSetupModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int CDataSamplingSetupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ExpressionCount() + 1;
}

int CDataSamplingSetupModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

bool CDataSamplingSetupModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid();
}

QVariant CDataSamplingSetupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int row = index.row(), column = index.column();
    // The entry row has no element in Expressions, so an access to the list below must rule it out
    // first.
    const bool entry = IsEntryRow(index);
    switch (role) {
    case Qt::DisplayRole: {
        if (entry)
            return QString();
        if (column == COL_EXPRESSION)
            return m_Setup.Expressions[row].GetText();
        if (column == COL_TYPE) {
            const CSymbol &symbol = m_Setup.Expressions[row].GetValue();
            return symbol.IsValid() ? symbol.GetTypeText() : QString();
        }
        // Curves of the Data pane are addressed by setup row, so they have to be in expression
        // order.
        const double value = GraphCurves_GetStatistic(PLOT_PANE_DATA, row, StatisticOfColumn(column));
        // The number of changes is a plain count, so the row's display format is not applied to
        // it.
        if (column == COL_CHANGES)
            return Util::FormatDouble(value);
        if (column == COL_MIN_CHANGE && std::fabs(value - NO_MIN_CHANGE) < CHANGE_EPSILON)
            return QStringLiteral("N/A");
        // Here the marker is the negative extreme, so the sign is flipped: the sum is 0 only for
        // -NO_MIN_CHANGE.
        if (column == COL_MAX_CHANGE && std::fabs(value + NO_MIN_CHANGE) < CHANGE_EPSILON)
            return QStringLiteral("N/A");
        return FormatValue(row, value, true, column == COL_AVERAGE);
    }
    // Sorting gets the raw statistic, since formatted text would put 10 before 9.
    case ROLE_SORT_VALUE:
        if (column >= COL_VALUE && !entry)
            return GraphCurves_GetStatistic(PLOT_PANE_DATA, row, StatisticOfColumn(column));
        return QVariant();
    case ROLE_KEY_TEXT:
        if (column == COL_EXPRESSION)
            return entry ? QString() : m_Setup.Expressions[row].GetText();
        return QVariant();
    case ROLE_TOTAL_VALUE:
        if (column == COL_EXPRESSION)
            return 1;
        if (column == COL_CHANGES && !entry)
            return GraphCurves_GetStatistic(PLOT_PANE_DATA, row, GRAPH_STAT_CHANGES);
        return QVariant();
    case ROLE_SYNTAX_MODE:
        return column == COL_TYPE ? QVariant(SYNTAX_KIND_TYPE_NAMES) : QVariant();
    case ROLE_FIXED_ROW:
        return entry;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CDataSamplingSetupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(kSetupTitles[section]);
        if (role == ROLE_COLUMN_FLAGS)
            return SETUP_COLUMN_FLAGS[section];
    }
    return CTableModel::headerData(section, orientation, role);
}

// Expression edits become actions. The entry row takes text in any of its columns, because it is
// tested before the column is; on other rows only the expression column triggers actions, and
// unchanged text ends the edit without a question.
bool CDataSamplingSetupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this)
        return CTableModel::setData(index, value, role);
    const QString text = value.toString();
    // Changing the set of expressions discards the samples: ask first when there are any.
    auto confirmed = []() {
        // While the store is empty there is nothing to lose, and the short-circuit returns before
        // the message box opens.
        return DataSampling_GetSampleCount() == 0 || MsgBox_ConfirmClearSamplingData() == MSGBOX_YES;
    };
    const QString window = QString::fromLatin1(WINDOW_NAME);
    if (IsEntryRow(index)) {
        if (!text.isEmpty() && confirmed())
            ACTION_Exec(ACTION_ID_WINDOW_ADD, window, text);
        return false; // the new expression arrives as a new row; the entry row stays empty
    }
    if (index.column() == COL_EXPRESSION) {
        // Read before the actions run, since the removal is addressed by this text and not by row.
        const QString old = data(index, Qt::DisplayRole).toString();
        if (text == old)
            return false;
        if (!confirmed())
            return false;
        ACTION_Exec(ACTION_ID_WINDOW_REMOVE, window, old);
        ACTION_Exec(ACTION_ID_WINDOW_ADD, window, text);
    }
    return CTableModel::setData(index, value, role);
}

bool CDataSamplingSetupModel::removeRows(int, int, const QModelIndex &)
{
    return false; // rows go through RemoveExpression, which rebuilds the sampled ranges
}

Qt::ItemFlags CDataSamplingSetupModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = CTableModel::flags(index);
    // Editing is added only where the base class left the item enabled. Type and statistics stay
    // read-only on expression rows.
    if (index.isValid() && (flags & Qt::ItemIsEnabled) &&
        (IsEntryRow(index) || index.column() == COL_EXPRESSION))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// One reset covers expressions, colours, ranges and samples, so views do not read a half-cleared
// state. UniformSampleSpacing keeps its value.
void CDataSamplingSetupModel::Clear()
{
    beginResetModel();
    m_Setup.Expressions.clear();
    m_Colors.clear();
    DataSampling_ClearSetup();
    // Must follow the clearing of the list, as the element size comes from the expression count:
    // (0 + 1) x 8 = 8 bytes, the time stamp alone. With three expressions still listed it would
    // stay at 32.
    DataSampling_ResetFifo();
    endResetModel();
}

// ---- Sample model

CDataSamplingModel::CDataSamplingModel(QAbstractItemView *view, CDataSamplingSetupModel *setup)
    : CTableModel(view), m_Setup(setup)
{
    setObjectName(QStringLiteral("DataSamplingModel"));
}

QModelIndex CDataSamplingModel::index(int row, int column, const QModelIndex &parent) const
{
    // The limits are asked anew on each call. An index made earlier can outlive its sample when
    // the store is emptied; the store then answers 0.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column, quintptr(row));
}

QModelIndex CDataSamplingModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int CDataSamplingModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Views count rows in an int; the newest samples beyond it are not listed.
    return int(std::min<U64>(DataSampling_GetSampleCount(), U64(INT_MAX)));
}

int CDataSamplingModel::columnCount(const QModelIndex &parent) const
{
    // Without a setup model only index and time remain; three expressions make 5 columns.
    return parent.isValid() ? 0 : (m_Setup ? m_Setup->ExpressionCount() : 0) + FIRST_EXPRESSION_COLUMN;
}

QVariant CDataSamplingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    // The row is the store's sample index, counted from the oldest held, so once old samples are
    // overwritten the same row shows a later one.
    const U64 row = U64(index.row());
    const int column = index.column();
    // Column 2 maps to expression 0 and column 4 to expression 2. The index and time columns give
    // a negative number, so the roles that use it handle those columns first.
    const int expression = column - FIRST_EXPRESSION_COLUMN;
    switch (role) {
    case Qt::DisplayRole:
        if (column == COL_INDEX)
            return Util::FormatInt32(index.row(), true);
        if (column == COL_TIME)
            return DataSampling_FormatTime(row);
        return m_Setup ? m_Setup->FormatValue(expression, DataSampling_GetValue(expression, row), true, false)
                       : QString();
    case Qt::FontRole:
        return QVariant();
    case ROLE_SORT_VALUE:
        if (column == COL_INDEX)
            return 0.0;
        // The sort key is the time on one common axis, whereas the displayed text counts from the
        // nearest time reference and can start over at each.
        if (column == COL_TIME)
            return QVariant::fromValue<qint64>(DataSampling_GetSampleTime(row) +
                                               DataSampling_GetTimeOffset());
        return DataSampling_GetValue(expression, row);
    case ROLE_EXPORT_TEXT:
        if (column == COL_INDEX)
            return QString::number(index.row());
        if (column == COL_TIME)
            return DataSampling_FormatTimeSeconds(row);
        return m_Setup
                   ? m_Setup->FormatValue(expression, DataSampling_GetValue(expression, row), false, false)
                   : QString();
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CDataSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return CTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (section == COL_INDEX)
            return QStringLiteral("Index");
        if (section == COL_TIME)
            return QStringLiteral("Time");
        // The text comes from the setup model's expression column, so section 3 shows setup row 1.
        return QLatin1Char(' ') +
               (m_Setup ? m_Setup->data(m_Setup->index(section - FIRST_EXPRESSION_COLUMN, 0)).toString()
                        : QString());
    case Qt::TextAlignmentRole:
        return QVariant();
    case ROLE_COLUMN_FLAGS:
        return section == COL_INDEX  ? SAMPLE_FLAGS_INDEX
               : section == COL_TIME ? SAMPLE_FLAGS_TIME
                                     : SAMPLE_FLAGS_VALUE;
    default:
        return CTableModel::headerData(section, orientation, role);
    }
}

U64 CDataSamplingModel::RowAtTime(I64 picoseconds) const
{
    // The offset shifts the timeline's axis, so it is removed before the lookup. With an offset of
    // 5000000 ps, time 3000000 gives -2000000, which is clamped to 0 and selects the oldest row;
    // cast to U64 unclamped, it would become huge and select the newest.
    const I64 relative = picoseconds - DataSampling_GetTimeOffset();
    return DataSampling_GetSampleAtTime(relative < 0 ? 0 : U64(relative));
}

I64 CDataSamplingModel::FirstRowTime() const
{
    // Store times count from the oldest sample, which therefore lies at 0 and leaves just the
    // offset. The answer is the same while no samples are held.
    return DataSampling_GetTimeOffset();
}
