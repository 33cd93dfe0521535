/*
 * Reads, formats and resolves source positions. ParseFileLine splits a typed descriptor, reads its
 * numbers with ReadNumber and asks the caller's lookup only about a file part that is not a
 * number. Document text comes from a registered provider held in one atomic pointer; with none
 * registered, the text is empty. Lines and offsets are found by counting line feeds from the start
 * of the text, so the cost grows with the line number.
 */
#include "foundation/SrcLoc.h"

#include "foundation/Log.h"
#include "foundation/Messages.h"

#include <QStringList>

#include <atomic>

namespace {

std::atomic<ISrcDocProvider *> s_DocProvider{nullptr};

// Message numbers of the statuses 1 to 5 follow each other from here.
constexpr I32 FirstStatusMessage = 148;

// Accepts hex digits whatever the base in use; ReadDigits refuses those too large for its base,
// such as 8 in octal.
int DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool HasHexPrefix(const QString &text)
{
    return text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
}

// Reads digits of `base` from `pos` to the end; false for no digits, a foreign
// character or a value above `max`.
bool ReadDigits(const QString &text, qsizetype pos, int base, U64 max, U64 *value)
{
    if (pos >= text.size())
        return false;
    U64 result = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos]);
        if (digit < 0 || digit >= base)
            return false;
        // Tested before multiplying, so the result cannot wrap. With max 0xFFFFFFFF and base 10,
        // after 429496729 a digit 5 passes and gives 4294967295, while a 6 lowers the limit to
        // 429496728 and fails.
        if (result > (max - U64(digit)) / U64(base))
            return false;
        result = result * U64(base) + U64(digit);
    }
    *value = result;
    return true;
}

} // namespace

bool CSrcLoc::ReadNumber(const QString &text, U32 *value)
{
    const QString digits = text.trimmed();
    int base = 10;
    qsizetype start = 0;
    // This test must precede the one for a leading "0", or "0x10" would be taken as octal and fail
    // at the x. "010" gives 8, "08" is refused, and "0x" alone fails for lack of digits.
    if (HasHexPrefix(digits)) {
        base = 16;
        start = 2;
    } else if (digits.startsWith(u'0')) {
        base = 8; // "0" alone is an octal 0
    }
    U64 result = 0;
    if (!ReadDigits(digits, start, base, 0xFFFFFFFFull, &result))
        return false;
    if (value)
        *value = U32(result);
    return true;
}

bool CSrcLoc::ReadHexNumber(const QString &text, U64 *value)
{
    const QString digits = text.trimmed();
    U64 result = 0;
    if (!ReadDigits(digits, HasHexPrefix(digits) ? 2 : 0, 16, ~0ull, &result))
        return false;
    if (value)
        *value = result;
    return true;
}

CSrcLoc CSrcLoc::ParseFileLine(const QString &text, FILE_LOOKUP lookup)
{
    // "::" is hidden as "#" while splitting at ":", so a C++ scope in the file part
    // survives; a "#" typed by the user reads as "::" too.
    QString work = text;
    work.replace(QStringLiteral("::"), QStringLiteral("#"));
    QStringList parts = work.trimmed().split(u':', Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return {};
    for (QString &part : parts)
        part.replace(u'#', QStringLiteral("::"));

    CSrcLoc failed;
    U32 line = 0;
    // The line is checked before the file, so a text with both parts unreadable reports
    // SRCLOC_BAD_LINE.
    if (!ReadNumber(parts[1], &line)) {
        failed.Status = SRCLOC_BAD_LINE;
        return failed;
    }
    U32 column = 0;
    if (parts.size() >= 3 && !ReadNumber(parts[2], &column)) {
        LOG_Warning(QStringLiteral("invalid column number in source location descriptor: ") + text);
        column = 0;
    }
    U32 fileNo = 0;
    if (!ReadNumber(parts[0], &fileNo)) {
        const I32 found = lookup && !parts[0].isEmpty() ? lookup(parts[0]) : -1;
        // Other negative results are real file numbers; testing for found < 0 would lose them.
        if (found == 0 || found == -1) {
            failed.Status = SRCLOC_BAD_FILE;
            return failed;
        }
        fileNo = U32(found);
    }
    return CSrcLoc(I32(fileNo), I32(line), I32(column));
}

QString CSrcLoc::ToNumString() const
{
    // The unsigned casts let ReadNumber take the numbers back: -2 is written as 4294967294,
    // whereas a minus sign would be refused.
    return QStringLiteral("%1: %2: %3").arg(U32(FileNo)).arg(U32(Line)).arg(U32(Column));
}

QString CSrcLoc::GetErrorText() const
{
    if (Status < SRCLOC_NOT_A_DESCRIPTOR || Status > SRCLOC_NO_LINE_OF_SYMBOL)
        return {};
    char buffer[256] = {};
    // Status 1 gives message 148 and status 5 gives 152; the range test above keeps other values
    // from picking an unrelated message.
    Msg_GetMessage(FirstStatusMessage - 1 + Status, buffer, I32(sizeof buffer));
    return QString::fromUtf8(buffer);
}

void CSrcLoc::RegisterMetaType()
{
    qRegisterMetaType<CSrcLoc>();
    qRegisterMetaType<CSrcLoc>("QSrcLoc");
}

void CSrcLoc::SetDocProvider(ISrcDocProvider *provider)
{
    s_DocProvider.store(provider);
}

QString CSrcLoc::GetDocText(const CSrcLoc &loc, bool load)
{
    // Loaded once, so the null test and the call use the same pointer even if SetDocProvider runs
    // in between.
    ISrcDocProvider *provider = s_DocProvider.load();
    return provider ? provider->GetDocText(loc, load) : QString();
}

QString ISrcDocProvider::GetTextLine(const CSrcLoc &loc)
{
    if (loc.Line <= 0)
        return QString();
    const QString text = GetDocText(loc, false);
    qsizetype start = 0;
    for (I32 i = 1; i < loc.Line; i++) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), start);
        if (lineFeed < 0)
            return QString();
        start = lineFeed + 1;
    }
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

QString CSrcLoc::GetTextLine(const CSrcLoc &loc)
{
    ISrcDocProvider *provider = s_DocProvider.load();
    return provider ? provider->GetTextLine(loc) : QString();
}

int CSrcLoc::GetTextOffset(const CSrcLoc &loc)
{
    return GetTextOffset(GetDocText(loc, false), loc.Line, loc.Column);
}

int CSrcLoc::GetTextOffset(const QString &text, I32 line, I32 column)
{
    if (line <= 0)
        return -1;
    qsizetype lineStart = 0;
    for (I32 i = 1; i < line; i++) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineFeed < 0)
            return -1;
        lineStart = lineFeed + 1;
    }
    qsizetype offset = lineStart + (column > 1 ? column - 1 : 0);
    const qsizetype last = text.size() - 1;
    if (offset > last)
        offset = last > 0 ? last : 0;
    return int(offset);
}
