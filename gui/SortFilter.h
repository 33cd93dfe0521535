#pragma once

#include "foundation/Types.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>

class CTableModel;
class CTreeView;

// One column's filter term. Integer bounds are kept exactly (signed, or unsigned for the
// hexadecimal and binary radices, whose values are bit patterns); floating bounds as doubles.
struct FILTER_TERM
{
    bool Valid = false;        // made by MakeFilterTerm
    bool HasRange = false;     // the text was read as a numeric range
    int Radix = 0;             // the column's radix (header data ROLE_DISPLAY_FORMAT)
    int ColumnFlags = 0;       // the column's COLUMN_FLAGS
    bool IsUnsigned = false;   // integer bounds are U64 bit patterns
    bool IsEmptyRange = false; // no value can match (">" the largest value, "<" the smallest)
    I64 IntLower = 0;
    I64 IntUpper = 0;
    double Upper = 0.0; // inclusive
    double Lower = 0.0; // inclusive
    QString Text = QStringLiteral("*");
};

// The kinds FindFilterOperator tells apart.
enum FILTER_OPERATORS : int
{
    FILTER_OP_VALUE = 0, // a plain value
    FILTER_OP_RANGE,     // "a-b"
    FILTER_OP_LE,        // "<=v"
    FILTER_OP_GE,        // ">=v"
    FILTER_OP_GT,        // ">v"
    FILTER_OP_LT,        // "<v"
};

// The operator of a term and the trimmed values left (ranges only) and right of it. A "-"
// at the start is a sign; with `exponents` a "-" that follows the "e" of a number's exponent
// is part of the number.
int FindFilterOperator(const QString &text, bool exponents, QString *left, QString *right);
// Reads a term for a column; text columns keep the text as a pattern only.
FILTER_TERM MakeFilterTerm(const QString &text, int columnFlags, int radix);
// Where a pattern matches a text (case ignored): true with position and length.
bool MatchFilterPattern(const QString &text, const QString &pattern, int *position, int *length);
// Whether an integer (as its 64-bit pattern) or a double lies within a term's range.
bool FilterTermContains(const FILTER_TERM &term, I64 value);
bool FilterTermContainsFloat(const FILTER_TERM &term, double value);

// The proxy between every CTableModel and its CTreeView: filters rows by per-column terms,
// sorts by per-model rules with fixed rows last and a first group on top, and brings the rows
// the view shows up to date - after painting, never during it. GUI thread only.
class CSortFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum : int
    {
        FILTER_DELAY_MS = 500,
        MAX_FILTER_DEPTH = 100,
    };
    // Recorded filter results.
    enum FILTER_RESULTS : U8
    {
        FILTER_SHOWN = 1,
        FILTER_HIDDEN = 2,
    };

    CSortFilter(CTreeView *view, CTableModel *sourceModel);

    void SetFilterText(int column, const QString &text);
    QString GetFilterText(int column) const;
    bool GetFilterRange(int column, double *lower, double *upper) const;
    FILTER_TERM GetFilterTerm(int column) const;
    // The term map, open to the filter bar; follow a change with InvalidateFilter.
    QMap<int, FILTER_TERM> &FilterTerms() { return m_FilterTerms; }
    bool HasFilterTerms() const { return !m_FilterTerms.isEmpty(); }
    int GetColumnFlags(int column) const;
    int GetColumnRadix(int column) const;
    CTableModel *GetSourceModel() const { return m_Source; }
    bool IsFilterPending() const { return m_DelayTimer.isActive(); }
    // Rows seen out of date while painting, waiting for their update.
    int GetQueuedUpdateCount() const { return int(m_UpdateQueue.size()); }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

public slots:
    void InvalidateFilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void RebuildFilterResults();
    void FilterRow(const QModelIndex &row, int depth);
    bool MatchRow(const QModelIndex &row, bool *numericMiss);
    bool MatchTextCell(const QModelIndex &cell, const FILTER_TERM &term);
    bool MatchIntCell(const QModelIndex &cell, const FILTER_TERM &term) const;
    bool MatchFloatCell(const QModelIndex &cell, const FILTER_TERM &term) const;
    void RecordShownWithAncestors(const QModelIndex &row);
    void RunQueuedUpdates();

    bool LessThanText(const QModelIndex &left, const QModelIndex &right) const;
    bool LessThanNumeric(const QModelIndex &left, const QModelIndex &right, bool symbolTieBreak) const;
    bool LessThanTieBreak(const QModelIndex &left, const QModelIndex &right, bool symbolTieBreak) const;
    bool LessThanSymbols(const QModelIndex &left, const QModelIndex &right) const;
    bool LessThanFunctions(const QModelIndex &left, const QModelIndex &right) const;
    bool LessThanSrcFiles(const QModelIndex &left, const QModelIndex &right) const;
    bool LessThanCodeProfile(const QModelIndex &left, const QModelIndex &right) const;
    bool LessThanCallGraph(const QModelIndex &left, const QModelIndex &right) const;
    // 1 or 0 when exactly one of the rows is in the first group (its result), else -1.
    int CompareSortFirst(const QModelIndex &left, const QModelIndex &right) const;

    QMap<int, FILTER_TERM> m_FilterTerms; // source column -> term
    QHash<U32, U8> m_FilterResults;       // row id -> FILTER_RESULTS; absent rows are shown
    QTimer m_DelayTimer;                  // re-filters once typing pauses
    CTreeView *m_View;
    CTableModel *m_Source;
    // Source rows the view painted while out of date; updated from the event loop.
    mutable QList<QPersistentModelIndex> m_UpdateQueue;
    mutable QTimer m_UpdateTimer;
};
