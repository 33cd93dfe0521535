#pragma once

// The texts in which the data-sampling window keeps its expressions outside the program: one
// user-file line per sampled expression,
//   GraphedExpression="<text>", DisplayFormat=<constant>, MemoryZone="<zone>", Color=#rrggbb
// and the setup text of a debug snapshot, the expression texts joined with ";". Expression and
// zone texts are escaped inside their quotes: a backslash, a quote, ",", "=", ";" and every
// control character (line breaks among them) are written as \\ or \xHH, so an expression can
// add no item, line or expression to either text. Lines written before escaping existed read
// as before (a backslash that starts no escape stays). Pure text functions; any thread.

#include "foundation/Types.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

inline constexpr const char *DATA_SAMPLING_USER_LINE_KEY = "GraphedExpression";

struct DATA_SAMPLING_USER_LINE
{
    QString Expression;
    I32 DisplayFormat = 0; // a DISPLAY_FORMAT_ value; 0 when absent or unreadable
    QString MemoryZone;    // empty: the default zone
    QColor Color;          // invalid when absent or unreadable
};

// The escaped form of a text, and back. Unescape leaves a backslash that starts no escape as it is.
QString DataSampling_EscapeText(const QString &text);
QString DataSampling_UnescapeText(const QString &text);

QString DataSampling_FormatUserLine(const DATA_SAMPLING_USER_LINE &line);
// False when the text is no GraphedExpression line; unknown items are ignored.
bool DataSampling_ParseUserLine(const QString &text, DATA_SAMPLING_USER_LINE *line);

// The snapshot setup text of expression texts, and back (empty parts dropped).
QString DataSampling_JoinSetupText(const QStringList &expressions);
QStringList DataSampling_SplitSetupText(const QString &text);
