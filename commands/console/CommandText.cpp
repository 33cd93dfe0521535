/*
 * Translates between command text and the rows and call states of the action table. A typed line
 * is cut into name and arguments, matched to a row by name and parameter count, and its arguments
 * are stored in the row's linked QAction for a later trigger; formatting goes the other way and
 * turns a stored call into a line. The same two cutting functions also read the table's
 * prototypes, so a change to them affects both typed commands and the names and parameter counts
 * they are matched against. Quoting is tracked by toggling at each double quote; there is no
 * escape form.
 */
#include "commands/console/CommandText.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextUtil.h"

#include <QAction>
#include <QMap>

namespace {

const QChar DOUBLE_QUOTE('"');
const QChar BLANK(' ');
const QChar OPEN_PAREN('(');
const QChar CLOSE_PAREN(')');

// Columns of the help table.
enum : int
{
    // Character positions, counted from 0, where each column starts; the command name has the 29
    // characters before the first.
    HELP_COLUMN_ARGUMENTS = 29,
    HELP_COLUMN_HOTKEY = 56,
    HELP_COLUMN_DESCRIPTION = 76,
    HELP_RULE_WIDTH = 150,
};

const QString UNKNOWN_COMMAND = QStringLiteral("unknown command");
const QString WRONG_ARGUMENT_TYPE = QStringLiteral("wrong argument type: ");

// Position of the first "(" outside double quotes; -1 when none.
qsizetype FirstOpenParen(const QString &text)
{
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == DOUBLE_QUOTE)
            inQuotes = !inQuotes;
        else if (c == OPEN_PAREN && !inQuotes)
            return i;
    }
    return -1;
}

// Position of the last ")" at or after `from` outside double quotes (quotes counted from
// `from`); when the quotes never close, the last ")" of all; -1 when none.
qsizetype LastCloseParen(const QString &text, qsizetype from)
{
    // Starting outside quotes is right because the caller passes the position after a "(" that
    // FirstOpenParen found outside quotes.
    bool inQuotes = false;
    qsizetype last = -1;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == DOUBLE_QUOTE)
            inQuotes = !inQuotes;
        else if (c == CLOSE_PAREN && !inQuotes)
            last = i;
    }
    // In `Util.Log ("abc);` the quote hides the only ")", and this fallback still finds it. It
    // searches the whole text, so the result can lie before `from`.
    if (last < 0 && inQuotes)
        last = text.lastIndexOf(CLOSE_PAREN);
    return last;
}

// The pieces between separators outside double quotes; empty pieces are kept.
QStringList SplitOutsideQuotes(const QString &text, QChar separator)
{
    QStringList pieces;
    QString piece;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == DOUBLE_QUOTE)
            inQuotes = !inQuotes;
        if (c == separator && !inQuotes) {
            pieces.append(piece);
            piece.clear();
        } else {
            // Quote characters stay in the piece, because ACTION_SplitArgs reads from them whether
            // the argument was quoted. Parentheses protect nothing: "g(1,2)" is cut at its comma.
            piece.append(c);
        }
    }
    pieces.append(piece);
    return pieces;
}

// The arguments of a line in word form: blanks separate them, and so does a comma that follows
// a quoted argument (with blanks around it), so that `"file", 0x7F` gives two arguments as the
// call form does. A comma after an unquoted word stays part of it.
QStringList SplitWords(const QString &text)
{
    QStringList pieces;
    QString piece;
    bool inQuotes = false;
    // True once the piece so far is a complete quoted text. Two characters are the minimum, so
    // that a lone quote does not count as both its start and its end.
    const auto quotedWhole = [&]() {
        return !inQuotes && piece.size() >= 2 && piece.startsWith(DOUBLE_QUOTE) &&
               piece.endsWith(DOUBLE_QUOTE);
    };
    const auto skipBlanks = [&](qsizetype i) {
        while (i < text.size() && text.at(i) == BLANK)
            ++i;
        return i;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == DOUBLE_QUOTE)
            inQuotes = !inQuotes;
        if (quotedWhole() && (c == BLANK || c == QLatin1Char(','))) {
            // The comma, at i or after the blanks from i.
            const qsizetype comma = c == BLANK ? skipBlanks(i) : i;
            // Without a comma here the blank is handled as a plain separator below.
            if (comma < text.size() && text.at(comma) == QLatin1Char(',')) {
                // One separator: the blanks, the comma and the blanks after it.
                i = skipBlanks(comma + 1) - 1;
                // In `"file", 0x7F` the comma is at 6 and the next word at 8, so i becomes 7 and
                // the loop's increment goes on at the 0.
                pieces.append(piece);
                piece.clear();
                continue;
            }
        }
        // Each blank outside quotes ends a piece, so two in a row between words give an empty
        // piece.
        if (c == BLANK && !inQuotes) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces.append(piece);
    return pieces;
}

// A double quote would end the string it is written in, a line break the command line.
bool HoldsUnsafeCharacter(const QString &text)
{
    return text.contains(DOUBLE_QUOTE) || text.contains(QLatin1Char('\n')) ||
           text.contains(QLatin1Char('\r'));
}

bool IsNumber(const QString &text)
{
    // Base 0 takes the base from the prefix, so "0x7F" is a number as well as "127". A negative
    // text is not, as the conversion is unsigned.
    bool ok = false;
    text.toULongLong(&ok, 0);
    return ok;
}

// Pads but never cuts: a text that already fills the column stays whole, and what follows starts
// directly after it.
QString PadTo(const QString &text, int column)
{
    return text.size() < column ? text.leftJustified(column, BLANK) : text;
}

QString FormatStringArgument(const QString &argument)
{
    QString text = argument;
    // Only a text with exactly two colons is tried as a source location; one that parses is
    // written in the form CSrcLoc gives it.
    if (text.count(QLatin1Char(':')) == 2) {
        const CSrcLoc location = CSrcLoc::Parse(text, false);
        if (location.IsValid())
            text = location.ToString();
    }
    // Removing an enclosing pair first keeps an argument that still has its quotes from getting a
    // second pair.
    return DOUBLE_QUOTE + ACTION_WithoutEnclosingQuotes(text) + DOUBLE_QUOTE;
}

QString FormatOtherArgument(const QString &argument)
{
    const QByteArray text = argument.toUtf8();
    if (const SCRIPT_CONST *constant = Const_Find(text.constData()))
        return QString::fromLatin1(constant->Name);
    // A number that matched no constant keeps its spelling, so hexadecimal stays hexadecimal.
    // Other texts are tried as a speed, where -1 means that the text is none.
    if (!IsNumber(argument)) {
        const I32 speed = Const_ParseSpeed(text.constData());
        if (speed != -1)
            return QString::number(speed);
    }
    return argument;
}

} // namespace

QString ACTION_WithoutEnclosingQuotes(const QString &text)
{
    // The length test keeps a single quote character from being taken for a pair.
    if (text.size() >= 2 && text.startsWith(DOUBLE_QUOTE) && text.endsWith(DOUBLE_QUOTE))
        return text.mid(1, text.size() - 2);
    return text;
}

QString ACTION_NameFromText(const QString &text, bool *found)
{
    if (found)
        *found = false;
    if (text.isEmpty())
        return QString();
    const qsizetype open = FirstOpenParen(text);
    if (open < 0) {
        // The word form reports a name even when the text is all white space and the result is
        // empty, so callers must test the name too.
        if (found)
            *found = true;
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        qsizetype end = text.indexOf(BLANK, start);
        if (end < 0)
            end = text.size();
        return text.mid(start, end - start);
    }
    qsizetype i = open - 1;
    while (i > 0 && text.at(i).isSpace())
        --i;
    if (i <= 0)
        return QString();
    // Only the word directly before the parenthesis is the name, which drops the "__api__ int" of
    // a prototype.
    const qsizetype start = text.lastIndexOf(BLANK, i) + 1;
    // A one-character name is refused here: its start and its last character are the same
    // position.
    if (start >= i)
        return QString();
    if (found)
        *found = true;
    return text.mid(start, i - start + 1);
}

// Without any arguments the early returns leave `quoted` untouched; otherwise flags are appended
// to what it already holds. For "(void)" it gets one flag although the list is empty, so loop over
// the arguments, not the flags.
QStringList ACTION_SplitArgs(const QString &text, QList<bool> *quoted)
{
    QString part;
    QChar separator;
    const qsizetype open = FirstOpenParen(text);
    if (open >= 0) {
        const qsizetype begin = open + 1;
        const qsizetype end = LastCloseParen(text, begin);
        // Covers a missing ")", the empty "()", where both positions are equal, and a ")" found
        // before the opening one.
        if (end < 0 || begin >= end)
            return QStringList();
        part = text.mid(begin, end - begin);
        separator = QLatin1Char(',');
    } else {
        const qsizetype blank = text.indexOf(BLANK);
        if (blank < 0)
            return QStringList();
        part = text.mid(blank + 1).trimmed();
        separator = BLANK;
    }

    QStringList arguments;
    QList<bool> quotedFlags;
    const QStringList pieces = separator == BLANK ? SplitWords(part) : SplitOutsideQuotes(part, separator);
    for (const QString &piece : pieces) {
        const QString trimmed = piece.trimmed();
        // Taken before the quotes are removed, since ACTION_ParseCommand tells text arguments from
        // others by this flag alone.
        quotedFlags.append(trimmed.startsWith(DOUBLE_QUOTE));
        arguments.append(Util::Unquote(trimmed));
    }
    if (quoted)
        quoted->append(quotedFlags);
    // "(void)" declares no parameters; a quoted "void" is a text argument.
    if (arguments.size() == 1 && !quotedFlags.first() &&
        arguments.first().compare(QLatin1String("void"), Qt::CaseInsensitive) == 0)
        return QStringList();
    return arguments;
}

QString ACTION_FormatCallText(const USER_ACTION &row, ACTION_FORMAT_STATUS *status, QString *error)
{
    if (status)
        *status = ACTION_FORMAT_OK;
    const QString name = ACTION_GetName(row.Id);
    if (name.isEmpty()) {
        if (status)
            *status = ACTION_FORMAT_NO_NAME;
        return QString();
    }
    QStringList formatted;
    QAction *action = ACTION_IsValidId(row.Id) ? ACTION_GetQAction(row.Id) : nullptr;
    // Idle and canceled calls hold no QStringList, so they are written with empty parentheses, as
    // is an unlinked row.
    if (action && action->data().typeId() == QMetaType::QStringList) {
        const QStringList arguments = ACTION_GetArgs(row.Id);
        for (int i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments.at(i);
            const bool stringParam = ACTION_IsStringParam(row.Id, i);
            // A row that keeps quotes can hold `"abc"`, whose enclosing pair is harmless for a
            // string parameter. For other parameters any quote is refused, as is an inner one such
            // as `a"b`.
            const QString checked = stringParam ? ACTION_WithoutEnclosingQuotes(argument) : argument;
            if (HoldsUnsafeCharacter(checked)) {
                if (status)
                    *status = ACTION_FORMAT_UNSAFE_ARGUMENT;
                if (error) {
                    *error = QStringLiteral("%1: argument %2 holds a double quote or a line break")
                                 .arg(name)
                                 .arg(i + 1);
                }
                return QString();
            }
            formatted.append(stringParam ? FormatStringArgument(argument) : FormatOtherArgument(argument));
        }
    }
    const QString joined = formatted.join(QLatin1String(", "));
    QString call =
        joined.isEmpty() ? name + QLatin1String("()") : name + QLatin1String(" (") + joined + CLOSE_PAREN;
    return call + QLatin1Char(';');
}

// Finds the row for a typed line and stores its arguments in the linked QAction, replacing earlier
// ones, but triggers nothing. Every failure returns the sentinel before that store, so the call
// state then stays as it was.
USER_ACTION ACTION_ParseCommand(const QString &text, QString *error, bool *found)
{
    const USER_ACTION &none = ACTION_GetInfo(ACTION_ID_SENTINEL);
    if (found)
        *found = false;
    bool nameFound = false;
    const QString name = ACTION_NameFromText(text, &nameFound);
    // A line without a name sets no error text; the caller sees only `found` false.
    if (!nameFound || name.isEmpty())
        return none;

    QList<bool> quoted;
    const QStringList arguments = ACTION_SplitArgs(text, &quoted);

    QMap<int, int> candidates; // parameter count -> the last row of that count
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const QString rowName = ACTION_GetName(id);
        if (rowName.isEmpty())
            continue;
        // Inserting under an existing count replaces the earlier row, so the later of two rows
        // with equal name and count wins.
        if (rowName.compare(name, Qt::CaseInsensitive) == 0 ||
            ACTION_GetLegacyName(id).compare(name, Qt::CaseInsensitive) == 0)
            candidates.insert(ACTION_GetParamCount(id), id);
    }
    if (candidates.isEmpty()) {
        if (error)
            *error = UNKNOWN_COMMAND;
        return none;
    }

    const int count = int(arguments.size());
    const bool exactCount = candidates.contains(count);
    // With no exact match the row with the most parameters is taken: for rows of 1 and 3
    // parameters, two arguments select the one with 3. Argument kinds are then not checked and the
    // line still counts as found, which leaves the count to ACTION_CheckArgCount in the handler.
    const int id = exactCount ? candidates.value(count) : candidates.last();
    if (exactCount) {
        for (int i = 0; i < count; ++i) {
            if (quoted.value(i) != ACTION_IsStringParam(id, i)) {
                if (error)
                    *error = WRONG_ARGUMENT_TYPE + arguments.at(i);
                return none;
            }
        }
    }
    // Without arguments the data is set to null, the idle state, so arguments from an earlier call
    // cannot reach this one.
    if (QAction *action = ACTION_GetQAction(id))
        action->setData(arguments.isEmpty() ? QVariant() : QVariant(arguments));
    if (found)
        *found = true;
    return ACTION_GetInfo(id);
}

QStringList ACTION_GetHelpLines()
{
    QMap<QString, QString> lines; // sorted by character codes
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const USER_ACTION &row = ACTION_GetInfo(id);
        if (!row.pAction || !row.IsCommand)
            continue;
        const QString name = ACTION_NameFromText(QString::fromLatin1(row.Prototype));
        if (name.isEmpty())
            continue;
        QString line = PadTo(name, HELP_COLUMN_ARGUMENTS) + QString::fromLatin1(row.ArgLabels);
        // Columns are absolute positions in the line, so each step pads everything written so far,
        // not just the last cell.
        line = PadTo(line, HELP_COLUMN_HOTKEY) + QString::fromLatin1(row.Shortcut).trimmed();
        line = PadTo(line, HELP_COLUMN_DESCRIPTION) + QString::fromLatin1(row.Description).trimmed();
        // The name is the key, so of several rows sharing a command name only the last one is
        // listed.
        lines.insert(name, line);
    }
    const QString rule(HELP_RULE_WIDTH, QLatin1Char('-'));
    QString header = PadTo(QStringLiteral("Command"), HELP_COLUMN_ARGUMENTS) + QLatin1String("Arguments");
    header = PadTo(header, HELP_COLUMN_HOTKEY) + QLatin1String("Hotkey");
    header = PadTo(header, HELP_COLUMN_DESCRIPTION) + QLatin1String("Description");
    QStringList help{rule, QString(), header, rule};
    help.append(lines.values());
    return help;
}

QStringList ACTION_GetCommandNamesOfLines(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines) {
        const QString name = ACTION_NameFromText(line);
        // The match is exact, so older names and names in other letter case are dropped; repeated
        // commands stay, in line order.
        if (ACTION_FindIdByName(name) >= 0)
            names.append(name);
    }
    return names;
}
