/*
 * Filters and sorts the rows of a table model for a tree view. A filter text is parsed into a term
 * per column, and a short delay later one walk over the source tree records by row id which rows
 * are shown or hidden; filterAcceptsRow then merely looks the answer up, so the walk must precede
 * the invalidation. The same walk collects the highlight ranges of matched text. Sorting picks a
 * comparison by the source model's object name, with fixed rows and a first group held in place in
 * either order. Painting a row can also queue it for a deferred update.
 */
#include "gui/SortFilter.h"

#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/ItemDelegate.h"
#include "gui/ItemRoles.h"
#include "gui/StepQueue.h"
#include "gui/TableModel.h"
#include "gui/TreeView.h"

#include <QHeaderView>

#include <cfloat>
#include <limits>

namespace {

// Smallest step of a float term's open bounds (">v", "<v").
constexpr double FLOAT_TERM_EPSILON = 1.1920928955078125e-07;
constexpr I64 I64_MIN = std::numeric_limits<I64>::min();
constexpr I64 I64_MAX = std::numeric_limits<I64>::max();
constexpr U64 U64_MAX = std::numeric_limits<U64>::max();

bool IsWildcardText(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("*");
}

// A "-" that is the sign of an exponent ("1e-3", "2.5E-7") belongs to its number.
bool IsExponentSign(const QString &text, int pos)
{
    // Two characters are needed before the sign, a digit or point and the "e": in "1e-3" the "-"
    // is at 2 and qualifies, in "e-3" it is at 1 and does not.
    if (pos < 2)
        return false;
    const QChar e = text.at(pos - 1);
    const QChar before = text.at(pos - 2);
    return (e == QLatin1Char('e') || e == QLatin1Char('E')) &&
           (before.isDigit() || before == QLatin1Char('.'));
}

bool ParseIntValue(const QString &text, int radix, I64 *value)
{
    bool ok = false;
    *value = Util::ParseInteger(text, radix, &ok);
    return ok;
}

// Turns the text into closed integer bounds; false means it does not parse, and MakeFilterTerm
// then clears the bounds.
bool ParseIntTerm(FILTER_TERM &term, const QString &text)
{
    QString left;
    QString right;
    // Exponents are off because "e" is a digit in hexadecimal: "1e-3f" splits into the range from
    // "1e" to "3f".
    const int op = FindFilterOperator(text, false, &left, &right);
    I64 v = 0;
    I64 a = 0;
    if (!ParseIntValue(right, term.Radix, &v) ||
        (op == FILTER_OP_RANGE && !ParseIntValue(left, term.Radix, &a)))
        return false;
    // Radices 16 and 2 read unsigned bit patterns: those columns compare unsigned.
    term.IsUnsigned = term.Radix == 16 || term.Radix == 2;
    // Unsigned bounds are stored as bit patterns in signed fields, so the highest one is all ones
    // and reads as -1. They must be cast back to U64 before they are compared.
    const I64 lowest = term.IsUnsigned ? 0 : I64_MIN;
    const I64 highest = term.IsUnsigned ? static_cast<I64>(U64_MAX) : I64_MAX;
    auto atTop = [&](I64 x) { return x == highest; };
    auto atBottom = [&](I64 x) { return x == lowest; };
    switch (op) {
    case FILTER_OP_VALUE:
        term.IntLower = term.IntUpper = v;
        break;
    case FILTER_OP_RANGE:
        // The ends are not swapped: "9-3" gives lower 9 and upper 3, which contains no value.
        term.IntLower = a;
        term.IntUpper = v;
        break;
    case FILTER_OP_GE:
        term.IntLower = v;
        term.IntUpper = highest;
        break;
    case FILTER_OP_GT:
        term.IsEmptyRange = atTop(v); // nothing lies above the largest value
        // Strict bounds become closed ones, so ">5" starts at 6. Stepping in U64 avoids signed
        // overflow, and a bound already at the limit is flagged as empty instead of wrapping round
        // to include everything.
        term.IntLower = term.IsEmptyRange ? v : static_cast<I64>(static_cast<U64>(v) + 1);
        term.IntUpper = highest;
        break;
    case FILTER_OP_LE:
        term.IntLower = lowest;
        term.IntUpper = v;
        break;
    case FILTER_OP_LT:
        // Nothing lies below the smallest value: "<0" in an unsigned column is an empty range,
        // while "<16" in a decimal one ends at 15.
        term.IsEmptyRange = atBottom(v);
        term.IntLower = lowest;
        term.IntUpper = term.IsEmptyRange ? v : static_cast<I64>(static_cast<U64>(v) - 1);
        break;
    default:
        return false;
    }
    // Doubles for GetFilterRange; large values are rounded here, while FilterTermContains works on
    // the exact integer bounds.
    if (term.IsUnsigned) {
        term.Lower = double(static_cast<U64>(term.IntLower));
        term.Upper = double(static_cast<U64>(term.IntUpper));
    } else {
        term.Lower = double(term.IntLower);
        term.Upper = double(term.IntUpper);
    }
    return true;
}

bool ParseFloatTerm(FILTER_TERM &term, const QString &text)
{
    QString left;
    QString right;
    // Exponents are on, so "1e-3" is one value, and "1e-3-2e-3" splits at the second "-" that is
    // not part of an exponent sign, giving 0.001 to 0.002.
    const int op = FindFilterOperator(text, true, &left, &right);
    bool ok = false;
    const double v = Util::ParseNumberWithUnit(right, 1, &ok);
    if (!ok)
        return false;
    double a = 0.0;
    if (op == FILTER_OP_RANGE) {
        a = Util::ParseNumberWithUnit(left, 1, &ok);
        if (!ok)
            return false;
    }
    switch (op) {
    case FILTER_OP_VALUE:
        term.Lower = term.Upper = v;
        break;
    case FILTER_OP_RANGE:
        term.Lower = a;
        term.Upper = v;
        break;
    case FILTER_OP_GE:
        term.Lower = v;
        term.Upper = DBL_MAX;
        break;
    case FILTER_OP_GT:
        // FilterTermContainsFloat tests closed bounds, so a strict one is moved by the epsilon:
        // ">2.5" starts at about 2.50000012.
        term.Lower = v + FLOAT_TERM_EPSILON;
        term.Upper = DBL_MAX;
        break;
    case FILTER_OP_LE:
        term.Lower = -DBL_MAX;
        term.Upper = v;
        break;
    case FILTER_OP_LT:
        term.Lower = -DBL_MAX;
        term.Upper = v - FLOAT_TERM_EPSILON;
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

// Splits a filter text into an operator and its trimmed operands. `right` is set on each path;
// `left` is filled for a range and empty otherwise.
int FindFilterOperator(const QString &text, bool exponents, QString *left, QString *right)
{
    const QString t = text.trimmed();
    left->clear();
    // The two-character operators have to come first: if ">" were tried before ">=", the text
    // ">=5" would leave "=5" as its operand.
    static const struct
    {
        const char *Text;
        int Op;
    } leading[] = {{"<=", FILTER_OP_LE}, {">=", FILTER_OP_GE}, {">", FILTER_OP_GT}, {"<", FILTER_OP_LT}};
    for (const auto &entry : leading) {
        if (t.startsWith(QLatin1String(entry.Text))) {
            *right = t.mid(int(qstrlen(entry.Text))).trimmed();
            return entry.Op;
        }
    }
    // The range "-" comes after the first character: a leading "-" is the sign of a value.
    for (int pos = t.indexOf(QLatin1Char('-'), 1); pos > 0; pos = t.indexOf(QLatin1Char('-'), pos + 1)) {
        // An exponent's sign is passed over and the search goes on. Otherwise the first "-"
        // splits: "-5-10" gives "-5" and "10", and "5--3" gives "5" and "-3".
        if (exponents && IsExponentSign(t, pos))
            continue;
        *left = t.left(pos).trimmed();
        *right = t.mid(pos + 1).trimmed();
        return FILTER_OP_RANGE;
    }
    *right = t;
    return FILTER_OP_VALUE;
}

// Builds the term for a column. A text that does not parse still gives a valid term, but without a
// range: it can match text cells, while numeric cells reject it.
FILTER_TERM MakeFilterTerm(const QString &text, int columnFlags, int radix)
{
    FILTER_TERM term;
    term.Valid = true;
    term.Text = text;
    term.ColumnFlags = columnFlags;
    term.Radix = radix;
    bool parsed = false;
    // The float flag is tested first, since a column may carry it together with CF_NUMERIC and
    // would otherwise be parsed as integer.
    if (columnFlags & CF_FLOAT)
        parsed = ParseFloatTerm(term, text);
    else if (columnFlags & CF_NUMERIC)
        parsed = ParseIntTerm(term, text);
    if (parsed) {
        term.HasRange = true;
    } else {
        term.IsUnsigned = term.IsEmptyRange = false;
        term.IntLower = term.IntUpper = 0;
        term.Lower = term.Upper = 0.0;
    }
    return term;
}

// Case-insensitive match with "*" as a wildcard at the ends: "*x" wants the end of the text, "x*"
// its start, and "x" or "*x*" any place. A "*" further inside is an ordinary character. Position
// and length give the part to highlight: "*.c" on "main.c" yields 4 and 2.
bool MatchFilterPattern(const QString &text, const QString &pattern, int *position, int *length)
{
    const bool leading = pattern.startsWith(QLatin1Char('*'));
    // The size test keeps the star of a lone "*" from counting at both ends, where it would be
    // removed twice. It counts as leading, leaves an empty rest and matches any text with length
    // 0.
    const bool trailing = pattern.size() > (leading ? 1 : 0) && pattern.endsWith(QLatin1Char('*'));
    QString x = pattern;
    if (leading)
        x.remove(0, 1);
    if (trailing)
        x.chop(1);
    int pos = -1;
    if (leading && !trailing) {
        if (text.endsWith(x, Qt::CaseInsensitive))
            pos = int(text.size() - x.size());
    } else if (trailing && !leading) {
        if (text.startsWith(x, Qt::CaseInsensitive))
            pos = 0;
    } else {
        pos = int(text.indexOf(x, 0, Qt::CaseInsensitive));
    }
    *position = pos;
    *length = pos < 0 ? 0 : int(x.size());
    return pos >= 0;
}

bool FilterTermContains(const FILTER_TERM &term, I64 value)
{
    if (!term.HasRange || term.IsEmptyRange)
        return false;
    // Compared as signed numbers, a value with the top bit set would be negative and fall below a
    // lower bound of 0.
    if (term.IsUnsigned) {
        const U64 v = static_cast<U64>(value);
        return static_cast<U64>(term.IntLower) <= v && v <= static_cast<U64>(term.IntUpper);
    }
    return term.IntLower <= value && value <= term.IntUpper;
}

bool FilterTermContainsFloat(const FILTER_TERM &term, double value)
{
    // A NaN fails both comparisons and is never contained.
    return term.HasRange && term.Lower <= value && value <= term.Upper;
}

// ---- CSortFilter

CSortFilter::CSortFilter(CTreeView *view, CTableModel *sourceModel)
    : QSortFilterProxyModel(view), m_View(view), m_Source(sourceModel)
{
    m_DelayTimer.setSingleShot(true);
    connect(&m_DelayTimer, &QTimer::timeout, this, &CSortFilter::InvalidateFilter);
    m_UpdateTimer.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, hence after the paint that
    // queued the row.
    m_UpdateTimer.setInterval(0);
    connect(&m_UpdateTimer, &QTimer::timeout, this, &CSortFilter::RunQueuedUpdates);
}

int CSortFilter::GetColumnFlags(int column) const
{
    return m_Source ? m_Source->headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt() : int(CF_TEXT);
}

int CSortFilter::GetColumnRadix(int column) const
{
    return m_Source ? m_Source->headerData(column, Qt::Horizontal, ROLE_DISPLAY_FORMAT).toInt() : 0;
}

// Stores the parsed term at once but leaves the filter pass to the timer. Each change restarts the
// delay, so fast typing leads to a single pass after the last key.
void CSortFilter::SetFilterText(int column, const QString &text)
{
    const QString wanted = text.isEmpty() ? QStringLiteral("*") : text;
    const QString current = m_FilterTerms.contains(column) ? m_FilterTerms.value(column).Text : QString();
    if (wanted == current)
        return;
    // Wildcards are removed rather than stored, so an empty map means that nothing is filtered,
    // which RebuildFilterResults and filterAcceptsRow use as a short cut.
    if (wanted == QLatin1String("*"))
        m_FilterTerms.remove(column);
    else
        m_FilterTerms.insert(column, MakeFilterTerm(wanted, GetColumnFlags(column), GetColumnRadix(column)));
    m_DelayTimer.start(FILTER_DELAY_MS);
}

QString CSortFilter::GetFilterText(int column) const
{
    const auto it = m_FilterTerms.constFind(column);
    if (it == m_FilterTerms.constEnd() || it->Text.isEmpty())
        return QStringLiteral("*");
    return it->Text;
}

// On false the two outputs keep their old values; this covers a column without a filter and a text
// without a numeric range.
bool CSortFilter::GetFilterRange(int column, double *lower, double *upper) const
{
    const auto it = m_FilterTerms.constFind(column);
    if (it == m_FilterTerms.constEnd() || !it->Valid || !it->HasRange)
        return false;
    *lower = it->Lower;
    *upper = it->Upper;
    return true;
}

FILTER_TERM CSortFilter::GetFilterTerm(int column) const
{
    const auto it = m_FilterTerms.constFind(column);
    if (it != m_FilterTerms.constEnd())
        return *it;
    // A column without a filter gets a term made on the spot, not stored, that carries its flags
    // and radix and reports a range when the column is numeric.
    FILTER_TERM term;
    term.ColumnFlags = GetColumnFlags(column);
    term.Radix = GetColumnRadix(column);
    term.HasRange = (term.ColumnFlags & CF_NUMERIC) != 0;
    return term;
}

void CSortFilter::InvalidateFilter()
{
    // A direct call also cancels the delayed one, which would repeat the same pass.
    m_DelayTimer.stop();
    // The old highlights have to go before the rebuild, because MatchTextCell adds the new ones
    // during it.
    if (auto *delegate = m_View ? qobject_cast<CItemDelegate *>(m_View->itemDelegate()) : nullptr)
        delegate->ClearHighlightRanges();
    RebuildFilterResults();
    // Filters and sorts again by the current column and order (sort() alone does nothing
    // when neither changed).
    invalidate();
}

void CSortFilter::RebuildFilterResults()
{
    m_FilterResults.clear();
    if (!m_Source || m_FilterTerms.isEmpty())
        return;
    const int rows = m_Source->rowCount();
    for (int row = 0; row < rows; ++row)
        FilterRow(m_Source->index(row, 0), 0);
}

// Overwrites the hidden state that FilterRow gave the ancestors before it went down to this row;
// without that a match would vanish under a hidden parent.
void CSortFilter::RecordShownWithAncestors(const QModelIndex &row)
{
    for (QModelIndex level = row; level.isValid(); level = level.parent())
        m_FilterResults.insert(m_Source->GetRowId(level), FILTER_SHOWN);
}

void CSortFilter::FilterRow(const QModelIndex &row, int depth)
{
    // Rows below this depth get no result, and filterAcceptsRow shows rows without one if their
    // parent is shown.
    if (depth > MAX_FILTER_DEPTH)
        return;
    const int children = m_Source->rowCount(row);
    bool numericMiss = false;
    // The children of a matching row are not visited. They get no result from here and so count as
    // shown, which keeps the whole branch under a match.
    if (MatchRow(row, &numericMiss)) {
        RecordShownWithAncestors(row);
        return;
    }
    // Rows with equal key texts share a row id: a miss never hides a twin that matched.
    const U32 id = m_Source->GetRowId(row);
    if (!m_FilterResults.contains(id))
        m_FilterResults.insert(id, FILTER_HIDDEN);
    // A numeric miss ends the search of the branch: its children are not tried and can't bring the
    // row back, whereas after a text miss they can.
    if (numericMiss)
        return;
    // The row itself says how far its children are searched: none, the first or all. For
    // CHILD_FILTER_FIRST the minimum covers a row without children.
    const int mode = m_Source->data(row, ROLE_CHILD_FILTER).toInt();
    const int searched = mode == CHILD_FILTER_NONE    ? 0
                         : mode == CHILD_FILTER_FIRST ? qMin(1, children)
                                                      : children;
    for (int child = 0; child < searched; ++child)
        FilterRow(m_Source->index(child, 0, row), depth + 1);
}

bool CSortFilter::MatchRow(const QModelIndex &row, bool *numericMiss)
{
    *numericMiss = false;
    // Fixed rows match whatever the filters say, so they stay in view.
    if (m_Source->data(row, ROLE_FIXED_ROW).toBool())
        return true;
    bool matches = true;
    // The terms are combined with "and", yet the loop does not stop at a miss: later columns still
    // have to add their highlights and may set numericMiss, which FilterRow needs.
    for (auto it = m_FilterTerms.constBegin(); it != m_FilterTerms.constEnd(); ++it) {
        const FILTER_TERM &term = it.value();
        if (IsWildcardText(term.Text))
            continue;
        const QModelIndex cell = row.sibling(row.row(), it.key());
        const int flags = GetColumnFlags(it.key());
        // A column with both flags is matched as text. One with neither does not restrict the
        // rows.
        if (flags & CF_TEXT) {
            if (!MatchTextCell(cell, term))
                matches = false;
        } else if (flags & CF_NUMERIC) {
            const bool ok = (flags & CF_FLOAT) ? MatchFloatCell(cell, term) : MatchIntCell(cell, term);
            if (!ok) {
                matches = false;
                *numericMiss = true;
            }
        }
    }
    return matches;
}

bool CSortFilter::MatchTextCell(const QModelIndex &cell, const FILTER_TERM &term)
{
    int position = -1;
    int length = 0;
    if (!MatchFilterPattern(m_Source->data(cell, Qt::DisplayRole).toString(), term.Text, &position, &length))
        return false;
    // A side effect of matching: the range is added even if another column rejects the row, which
    // may still be shown as the ancestor of a match.
    if (auto *delegate = m_View ? qobject_cast<CItemDelegate *>(m_View->itemDelegate()) : nullptr)
        delegate->AddHighlightRange(cell, {position, length, GUI_GetColor(COLOR_MATCH_HIGHLIGHT).rgba()});
    return true;
}

bool CSortFilter::MatchIntCell(const QModelIndex &cell, const FILTER_TERM &term) const
{
    if (!term.HasRange)
        return false;
    const QVariant sortValue = m_Source->data(cell, ROLE_SORT_VALUE);
    I64 value = 0;
    if (sortValue.isValid()) {
        bool ok = false;
        // Unsigned terms read the value as U64, so one above the signed maximum converts and keeps
        // its bits for the comparison in FilterTermContains.
        value = term.IsUnsigned ? static_cast<I64>(sortValue.toULongLong(&ok)) : sortValue.toLongLong(&ok);
        if (!ok)
            return false;
    } else {
        // Without a sort value the displayed text is parsed, as hexadecimal when the column is
        // flagged so. Text that is no number does not match.
        const int radix = (GetColumnFlags(cell.column()) & CF_HEX) ? 16 : 0;
        if (!ParseIntValue(m_Source->data(cell, Qt::DisplayRole).toString(), radix, &value))
            return false;
    }
    return FilterTermContains(term, value);
}

bool CSortFilter::MatchFloatCell(const QModelIndex &cell, const FILTER_TERM &term) const
{
    if (!term.HasRange)
        return false;
    const QVariant sortValue = m_Source->data(cell, ROLE_SORT_VALUE);
    double value = 0.0;
    if (sortValue.isValid()) {
        value = sortValue.toDouble();
    } else {
        bool ok = false;
        value = Util::ParseNumberWithUnit(m_Source->data(cell, Qt::DisplayRole).toString(), 1, &ok);
        if (!ok)
            return false;
    }
    return FilterTermContainsFloat(term, value);
}

bool CSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_FilterTerms.isEmpty() || !m_Source)
        return true;
    const QModelIndex row = m_Source->index(sourceRow, 0, sourceParent);
    // A row without a result is shown: a child of a match, a row too deep for the walk, or one
    // added since the last rebuild.
    return m_FilterResults.value(m_Source->GetRowId(row), FILTER_SHOWN) != FILTER_HIDDEN;
}

QVariant CSortFilter::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && role == Qt::BackgroundRole && m_Source) {
        // The view asks for the background of every row it paints. Reading the target here
        // would block painting: queue the row and paint its old value meanwhile.
        const QModelIndex source = mapToSource(index);
        if (m_Source->IsUpdateNeeded(source)) {
            // Queued by column 0, so the several cells of a row make one entry. The index is
            // persistent because rows may move or go before the timer fires.
            const QModelIndex row = source.sibling(source.row(), 0);
            if (!m_UpdateQueue.contains(QPersistentModelIndex(row)))
                m_UpdateQueue.append(QPersistentModelIndex(row));
            if (!m_UpdateTimer.isActive())
                m_UpdateTimer.start();
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

void CSortFilter::RunQueuedUpdates()
{
    // Works on a copy with the queue already empty, since an update may cause a repaint that
    // queues rows again while this loop runs.
    const QList<QPersistentModelIndex> queued = m_UpdateQueue;
    m_UpdateQueue.clear();
    // The step's halt updates the rows in view: a painted row is read then, not before.
    if (GUI_IsStepQueued())
        return;
    for (const QPersistentModelIndex &row : queued) {
        // Asked again because the row may have been removed, or brought up to date by other means,
        // since it was queued.
        if (row.isValid() && m_Source->IsUpdateNeeded(row))
            m_Source->UpdateItem(row);
    }
}

// ---- Sorting

int CSortFilter::CompareSortFirst(const QModelIndex &left, const QModelIndex &right) const
{
    // Returns -1 when both rows are in the same group, 1 when left has to count as less and 0 when
    // not. Descending order reverses the comparison, so the answer is reversed too and the first
    // group stays on top: with left in it, the result is 1 ascending and 0 descending.
    const bool l = m_Source->data(left.sibling(left.row(), 0), ROLE_SORT_FIRST).toBool();
    const bool r = m_Source->data(right.sibling(right.row(), 0), ROLE_SORT_FIRST).toBool();
    if (l == r)
        return -1;
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    return (l == ascending) ? 1 : 0;
}

bool CSortFilter::LessThanText(const QModelIndex &left, const QModelIndex &right) const
{
    return m_Source->data(left, Qt::DisplayRole)
               .toString()
               .compare(m_Source->data(right, Qt::DisplayRole).toString(), Qt::CaseInsensitive) < 0;
}

bool CSortFilter::LessThanTieBreak(const QModelIndex &left, const QModelIndex &right,
                                   bool symbolTieBreak) const
{
    const QModelIndex l0 = left.sibling(left.row(), 0);
    const QModelIndex r0 = right.sibling(right.row(), 0);
    // LessThanSymbols may come back here through LessThanNumeric, but then with column 0, which
    // fails this test; the recursion ends after one round.
    if (symbolTieBreak && left.column() != 0)
        return LessThanSymbols(l0, r0);
    return LessThanText(l0, r0);
}

bool CSortFilter::LessThanNumeric(const QModelIndex &left, const QModelIndex &right,
                                  bool symbolTieBreak) const
{
    const QVariant lv = m_Source->data(left, ROLE_SORT_VALUE);
    const QVariant rv = m_Source->data(right, ROLE_SORT_VALUE);
    if (lv.isValid() && rv.isValid()) {
        // Exact comparisons with explicit ties keep this a strict weak ordering.
        if (lv.typeId() == QMetaType::Double || lv.typeId() == QMetaType::Float) {
            const double l = lv.toDouble();
            const double r = rv.toDouble();
            if (l != r)
                return l < r;
            // Equal values are decided by a second sort value where both rows have one that
            // differs, and after that by column 0.
            const QVariant l2 = m_Source->data(left, ROLE_SORT_VALUE_2);
            const QVariant r2 = m_Source->data(right, ROLE_SORT_VALUE_2);
            if (l2.isValid() && r2.isValid() && l2.toDouble() != r2.toDouble())
                return l2.toDouble() < r2.toDouble();
            return LessThanTieBreak(left, right, symbolTieBreak);
        }
        // Both sides have to be unsigned for the U64 comparison; a mixed pair is compared as
        // signed.
        const bool unsignedValues = (lv.typeId() == QMetaType::ULongLong || lv.typeId() == QMetaType::UInt) &&
                                    (rv.typeId() == QMetaType::ULongLong || rv.typeId() == QMetaType::UInt);
        if (unsignedValues) {
            const U64 l = lv.toULongLong();
            const U64 r = rv.toULongLong();
            if (l != r)
                return l < r;
        } else {
            const I64 l = lv.toLongLong();
            const I64 r = rv.toLongLong();
            if (l != r)
                return l < r;
        }
        return LessThanTieBreak(left, right, symbolTieBreak);
    }
    const QString lt = m_Source->data(left, Qt::DisplayRole).toString();
    const QString rt = m_Source->data(right, Qt::DisplayRole).toString();
    // Two empty cells are equal, so neither may be less than the other.
    if (lt.isEmpty() && rt.isEmpty())
        return false;
    bool lok = false;
    bool rok = false;
    // Without two sort values the cells are compared by the first reading that works for both:
    // integer, number with unit, check state, and finally plain text. A reading that succeeds for
    // one side alone is not used.
    const I64 li = Util::ParseInteger(lt, 0, &lok);
    const I64 ri = Util::ParseInteger(rt, 0, &rok);
    if (lok && rok)
        return li < ri;
    const double ld = Util::ParseNumberWithUnit(lt, 1, &lok);
    const double rd = Util::ParseNumberWithUnit(rt, 1, &rok);
    if (lok && rok)
        return ld < rd;
    const I64 lc = m_Source->data(left, Qt::CheckStateRole).toLongLong(&lok);
    const I64 rc = m_Source->data(right, Qt::CheckStateRole).toLongLong(&rok);
    if (lok && rok)
        return lc < rc;
    return LessThanText(left, right);
}

bool CSortFilter::LessThanSymbols(const QModelIndex &left, const QModelIndex &right) const
{
    const int first = CompareSortFirst(left, right);
    if (first >= 0)
        return first == 1;
    // Both rows are in the same group here. Outside the first group they are ordered by text
    // whatever the column holds, so numeric columns don't sort them by value.
    if (!m_Source->data(left.sibling(left.row(), 0), ROLE_SORT_FIRST).toBool())
        return LessThanText(left, right);
    const int flags = GetColumnFlags(left.column());
    if (flags & CF_TEXT) {
        int leftPos = -1;
        int rightPos = -1;
        if (m_Source->GetMemberOrder(left, sortColumn(), &leftPos) &&
            m_Source->GetMemberOrder(right, sortColumn(), &rightPos)) {
            // Members and elements keep their order in both sort orders.
            return sortOrder() == Qt::AscendingOrder ? leftPos < rightPos : leftPos > rightPos;
        }
    } else if (flags & CF_NUMERIC) {
        return LessThanNumeric(left, right, true);
    }
    return LessThanText(left, right);
}

bool CSortFilter::LessThanFunctions(const QModelIndex &left, const QModelIndex &right) const
{
    const int flags = GetColumnFlags(left.column());
    if (flags & CF_TEXT) {
        U64 l = 0;
        U64 r = 0;
        // Rows below a parent are ordered by address when both have one; top-level rows are
        // ordered by name. Unlike symbol members, they do reverse in descending order.
        if (left.parent().isValid() && right.parent().isValid() && m_Source->GetRowAddress(left, &l) &&
            m_Source->GetRowAddress(right, &r))
            return l < r;
        return LessThanText(left, right);
    }
    if (flags & CF_NUMERIC)
        return LessThanNumeric(left, right, false);
    return LessThanText(left, right);
}

bool CSortFilter::LessThanSrcFiles(const QModelIndex &left, const QModelIndex &right) const
{
    const int flags = GetColumnFlags(left.column());
    if (flags & CF_TEXT) {
        // The first group is held on top in text columns only; a numeric column mixes it with the
        // other rows by value.
        const int first = CompareSortFirst(left, right);
        if (first >= 0)
            return first == 1;
        return LessThanText(left, right);
    }
    if (flags & CF_NUMERIC)
        return LessThanNumeric(left, right, false);
    return LessThanText(left, right);
}

bool CSortFilter::LessThanCodeProfile(const QModelIndex &left, const QModelIndex &right) const
{
    const int first = CompareSortFirst(left, right);
    if (first >= 0)
        return first == 1;
    if (!m_Source->data(left.sibling(left.row(), 0), ROLE_SORT_FIRST).toBool())
        return LessThanText(left, right);
    // Valid sort values on both sides take precedence over the column flags, so even a text column
    // is then sorted by number.
    if (m_Source->data(left, ROLE_SORT_VALUE).isValid() && m_Source->data(right, ROLE_SORT_VALUE).isValid())
        return LessThanNumeric(left, right, false);
    const int flags = GetColumnFlags(left.column());
    if (!(flags & CF_TEXT) && (flags & CF_NUMERIC))
        return LessThanNumeric(left, right, false);
    return LessThanText(left, right);
}

bool CSortFilter::LessThanCallGraph(const QModelIndex &left, const QModelIndex &right) const
{
    const int flags = GetColumnFlags(left.column());
    if ((flags & CF_TEXT) || !(flags & CF_NUMERIC))
        return LessThanText(left, right);
    return LessThanNumeric(left, right, false);
}

bool CSortFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!m_View || !m_Source)
        return QSortFilterProxyModel::lessThan(left, right);
    // With sorting off the source order is kept, ahead of the fixed-row rule and the model
    // comparisons.
    if (!m_View->isSortingEnabled())
        return left.row() < right.row();
    // Fixed rows and the first group are properties of whole rows: asked of column 0.
    const bool leftFixed = m_Source->data(left.sibling(left.row(), 0), ROLE_FIXED_ROW).toBool();
    const bool rightFixed = m_Source->data(right.sibling(right.row(), 0), ROLE_FIXED_ROW).toBool();
    if (leftFixed != rightFixed) {
        // Fixed rows stay at the bottom in both orders.
        const bool ascending = sortOrder() == Qt::AscendingOrder;
        // Ascending, a row is less if the other one is fixed; descending, where the greater row
        // comes first, the fixed row itself has to be the lesser one.
        return ascending ? rightFixed : leftFixed;
    }
    // The object name selects the rules, so a model that is renamed falls through to the plain
    // comparison by column flags at the end, without any error.
    const QString name = m_Source->objectName();
    if (name == QLatin1String("SymbolsDataModel"))
        return LessThanSymbols(left, right);
    if (name == QLatin1String("FunctionsDataModel"))
        return LessThanFunctions(left, right);
    if (name == QLatin1String("SrcFilesDataModel"))
        return LessThanSrcFiles(left, right);
    if (name == QLatin1String("CodeProfileDataModel"))
        return LessThanCodeProfile(left, right);
    if (name == QLatin1String("CallGraphDataModel"))
        return LessThanCallGraph(left, right);
    if (name == QLatin1String("CallStackDataModel")) {
        // Call stack rows ignore the clicked column and follow the source order, which this
        // setting can reverse. A missing row or value counts as not reversed.
        const SYS_VAR *row = SysVar_GetRow(PREF_CALLSTACK_LAYOUT);
        const bool reversed = row && row->Value && SysVar_GetValue(row) != 0;
        return reversed ? right.row() < left.row() : left.row() < right.row();
    }
    const int flags = GetColumnFlags(left.column());
    if (!(flags & CF_TEXT) && (flags & CF_NUMERIC))
        return LessThanNumeric(left, right, false);
    return LessThanText(left, right);
}
