#pragma once

// One row of the instruction trace as a search sees it: which columns of the row's text the
// chosen fields cover, and the first, last or every match of a pattern inside those columns.
// Pure functions; GUI thread or any other.

#include <QList>
#include <QRegularExpression>
#include <QString>

// The fields a search looks in; combine with |.
enum TRACE_LOOK_IN : int
{
    TRACE_LOOK_IN_NONE = 0,
    TRACE_LOOK_IN_ADDRESS = 0x01,
    TRACE_LOOK_IN_ENCODING = 0x02,
    TRACE_LOOK_IN_ASM_CODE = 0x04,
    TRACE_LOOK_IN_SRC_LINE = 0x08,
    TRACE_LOOK_IN_FUNC_HEADER = 0x10,
    TRACE_LOOK_IN_INST_FIELDS = 0x0F,
    TRACE_LOOK_IN_ALL = -1,
};

// How an instruction row's text is laid out: the address digits (twice the address size), the
// encoding width in bytes, whether encodings are shown, and the column where the annotation starts
// (the text's length when the row has none).
struct TRACE_ROW_LAYOUT
{
    int AddrChars = 8;
    int EncodingBytes = 4;
    bool EncodingsShown = false;
    int CommentColumn = 0;
};

// A half-open column range [From, To).
struct TRACE_COLUMN_RANGE
{
    int From = 0;
    int To = 0;
    friend bool operator==(const TRACE_COLUMN_RANGE &a, const TRACE_COLUMN_RANGE &b)
    {
        return a.From == b.From && a.To == b.To;
    }
};

// A match in a row: its start column and length; Col -1 for none.
struct TRACE_ROW_MATCH
{
    int Col = -1;
    int Len = 0;
    bool IsFound() const { return Col >= 0; }
};

// The columns of an instruction row of textLength characters that the look-in set covers, sorted,
// merged where they touch, empty ranges left out.
QList<TRACE_COLUMN_RANGE> TraceRowSearch_InstRanges(int textLength, const TRACE_ROW_LAYOUT &layout,
                                                    int lookIn);
// A header row: the whole text when the look-in set holds the function header, else nothing.
QList<TRACE_COLUMN_RANGE> TraceRowSearch_HeaderRanges(int textLength, int lookIn);

// The first match at or after column col (forward), or the last starting before col (backward),
// in the ranges; col -1 searches every range whole.
TRACE_ROW_MATCH TraceRowSearch_Find(const QRegularExpression &pattern, const QString &text,
                                    const QList<TRACE_COLUMN_RANGE> &ranges, int col, bool backward);

// Every match in the ranges from left to right, overlapping ones included (each search starts one
// column after the previous match's start).
QList<TRACE_ROW_MATCH> TraceRowSearch_FindAll(const QRegularExpression &pattern, const QString &text,
                                              const QList<TRACE_COLUMN_RANGE> &ranges);
