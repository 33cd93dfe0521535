#pragma once

#include "foundation/Types.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class CSrcLoc;

// Stateless text helpers used all over the program. Every function may be called
// from any thread.
namespace Util {

// ---- Quoting and wrapping (TextUtil.cpp)

// Without one leading and one trailing double quote, each removed when present.
QString Unquote(const QString &text);
// In double quotes, never quoted twice.
QString Quote(const QString &text);
// Quoted when the path holds a space and is not quoted already.
QString QuotePathIfNeeded(const QString &path);
// "(" text ")", empty for an empty text.
QString Parenthesize(const QString &text);
// The text ending with a full stop.
QString AppendPeriod(const QString &text);

// ---- 8-bit texts and codecs (TextConvert.cpp)

// The Latin-1 form of `text` (characters outside Latin-1 become "?"), kept in the
// next of 16 buffers of the calling thread: the pointer stays valid until that
// thread has made 16 further conversions. A null or empty text gives null when
// `nullWhenEmpty` is set, else "" (no buffer used).
const char *ToAscii(const QString &text, bool nullWhenEmpty = false);

// Decodes file contents with the locale's codec (UTF-8 on Linux); when that finds
// an invalid sequence, decodes again by the byte-order mark (UTF-8/16/32) or else
// as Latin-1. `codecName`, when given, receives the name of the codec used, a name
// that EncodeText accepts.
QString DecodeText(const QByteArray &bytes, QString *codecName = nullptr);

// Encodes with the codec of that name (UTF-8/16/32, Latin-1 and the other names the
// platform's converters know, such as "windows-1252"); an empty or unknown name
// means the locale's codec. UTF-16 and UTF-32 output starts with a byte-order mark.
QByteArray EncodeText(const QString &text, const QString &codecName);

// Keeps only printable ASCII, tab, line feed and carriage return of the Latin-1
// form of the text.
QString RemoveControlChars(const QString &text);
// Without every character of code 128 or more.
QString ToPlainAscii(const QString &text);
// The bytes up to the first zero byte; printable ASCII, tab, line feed and carriage
// return are copied, every other byte becomes '\ooo' (apostrophes included).
QString EscapeBytes(const QByteArray &bytes);
inline QString BytesToCText(const QByteArray &bytes)
{
    return EscapeBytes(bytes);
}
// djb2 over the Latin-1 form, each byte taken as signed: "abc" gives 193485963.
U32 HashString(const QString &text);

// ---- Words and positions (TextUtil.cpp; positions are character indexes)

// The first run of characters other than a space, after leading white space.
QString GetFirstWord(const QString &text);
// The word (letters, digits, "_", "#") around `pos`; sets start and length (either
// may be null) and returns the word.
QString GetWordAt(const QString &text, int pos, int *start, int *length);
// The name between "..." or <...> on the line holding `pos`; start -1 and length 0
// when there is none.
QString GetIncludeNameAt(const QString &text, int pos, int *start, int *length);
// Smallest index at or after `from` of any character of `chars`, -1 when none.
int IndexOfAny(const QString &text, const QString &chars, int from = 0);
// Removes every pair of delimiter characters with what lies between them.
QString RemoveEnclosed(const QString &text, const QString &delimiters);
// Every tab replaced by `width` spaces (at most 1023).
QString ExpandTabs(const QString &text, int width);
// Character index of a visual column in a line with tabs of `tabWidth`; the column
// is first clamped to the line's character count.
int ColumnToIndex(const QString &line, int column, int tabWidth);
// The document text from locA up to (not including) locB; empty when either is not
// found in the document or B lies before A.
QString GetTextBetween(const CSrcLoc &locA, const CSrcLoc &locB);

// ---- Lines and line endings (LineEndings.cpp)

// Line-ending formats; the values of the script constants EOL_FORMAT_WIN, _UNIX,
// _MAC and _NONE. DetectLineEndings also returns EolMixed for a mix of kinds.
enum EolFormat : int
{
    EolWin = 0,   // carriage return + line feed
    EolUnix = 1,  // line feed
    EolMac = 2,   // as detected: too few lines to tell; converted like EolUnix
    EolNone = 3,  // left as it is
    EolMixed = 3, // both kinds seen
};

// EolWin or EolUnix when the first ten line feeds (from index 1) agree, EolMixed
// when they do not, EolMac when the text has fewer than ten.
int DetectLineEndings(const QString &text);
// The text with every line end (CR LF, LF or lone CR) converted to `format`;
// EolNone and unknown formats leave it unchanged.
QString ConvertLineEndings(const QString &text, int format);
// -1 followed by the index of every line feed; empty for an empty text.
QList<int> GetLineBreaks(const QString &text);

// ---- Lists of texts (TextUtil.cpp)

// White space simplified, split at spaces, empty parts dropped.
QStringList SplitWords(const QString &text);
// Lines of at most 46 characters; a longer word stands alone on its line.
QStringList WrapText(const QString &text);
// Sorted by the lower-case form; entries equal in it keep their order.
QStringList SortCaseInsensitive(const QStringList &list);
// Without every entry whose trimmed text matches any of the regular expressions.
QStringList RemoveMatchingLines(const QStringList &list, const QStringList &patterns);
// Non-empty entries as two spaces and their trimmed text.
QStringList IndentLines(const QStringList &list);
// `head` followed by the entries of `list`.
QStringList PrependList(const QStringList &list, const QString &head);
// Frequencies in percent of the letters "a".."z" in English text.
const QHash<QChar, float> &GetLetterFrequencies();

} // namespace Util
