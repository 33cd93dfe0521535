#include "search/files/FindInFilesSearch.h"

#include "search/pattern/WildcardPattern.h"

namespace {
// The first non-empty match of the line at or after column from.
QRegularExpressionMatch firstNonEmptyFrom(const QRegularExpression &pattern, const QString &line,
                                          qsizetype from)
{
    while (from <= line.size()) {
        QRegularExpressionMatch match = WildcardPattern_MatchFrom(pattern, line, from);
        if (!match.hasMatch() || match.capturedLength() > 0)
            return match;
        from = match.capturedStart() + 1;
    }
    return {};
}

// The last non-empty match of the line that starts before column before (the line's length + 1:
// anywhere in the line).
QRegularExpressionMatch lastNonEmptyBefore(const QRegularExpression &pattern, const QString &line,
                                           qsizetype before)
{
    QRegularExpressionMatch last;
    qsizetype from = 0;
    while (from < before && from <= line.size()) {
        QRegularExpressionMatch match = WildcardPattern_MatchFrom(pattern, line, from);
        if (!match.hasMatch() || match.capturedStart() >= before)
            break;
        from = match.capturedStart() + 1;
        if (match.capturedLength() > 0)
            last = std::move(match);
    }
    return last;
}
} // namespace

QString FindInFiles_ExpandTabs(const QString &text, int width)
{
    const qsizetype tabs = text.count(u'\t');
    if (tabs == 0)
        return text;
    QString expanded(text.size() + tabs * (qMax(width, 1) - 1), Qt::Uninitialized);
    QChar *out = expanded.data();
    for (const QChar c : text) {
        if (c == u'\t') {
            for (int i = 0; i < width; ++i)
                *out++ = u' ';
        } else {
            *out++ = c;
        }
    }
    expanded.truncate(out - expanded.constData());
    return expanded;
}

int FindInFiles_SearchLines(const QRegularExpression &pattern, const QStringList &lines, QPoint &pos,
                            bool backward)
{
    if (lines.isEmpty())
        return 0;
    const int lineCount = int(lines.size());
    const int startLine = qBound(0, pos.y(), lineCount - 1);
    const int startColumn = qMax(0, pos.x());
    if (!backward) {
        for (int i = startLine; i < lineCount; ++i) {
            const QRegularExpressionMatch match =
                firstNonEmptyFrom(pattern, lines[i], i == startLine ? startColumn : 0);
            if (match.hasMatch()) {
                pos = QPoint(int(match.capturedStart()), i);
                return int(match.capturedLength());
            }
        }
        return 0;
    }
    for (int i = startLine; i >= 0; --i) {
        const qsizetype before = i == startLine ? startColumn : lines[i].size() + 1;
        const QRegularExpressionMatch match = lastNonEmptyBefore(pattern, lines[i], before);
        if (match.hasMatch()) {
            pos = QPoint(int(match.capturedStart()), i);
            return int(match.capturedLength());
        }
    }
    return 0;
}

void FindInFiles_NextFile(FIND_AGAIN_STATE &state, int fileCount, bool backward)
{
    if (fileCount <= 0)
        return;
    state.FileIndex = (qMax(-1, state.FileIndex) + 1) % fileCount;
    // Backwards from past the end of the last line: the line is searched whole (it is clamped).
    state.Pos = backward ? QPoint(INT_MAX, INT_MAX) : QPoint(0, 0);
}

int FindInFiles_Cycle(const FIND_IN_FILES_DOCS &docs, const QRegularExpression &pattern,
                      const QStringList &files, FIND_AGAIN_STATE &state, bool backward, bool includeInlineAsm)
{
    const int fileCount = int(files.size());
    for (int pass = 0; pass <= fileCount; ++pass) {
        if (docs.IsAborted && docs.IsAborted())
            return 0;
        const bool inList = state.FileIndex >= 0 && state.FileIndex < fileCount;
        const QString path = inList ? files[state.FileIndex] : QString();
        if (!path.isEmpty()) {
            QPoint pos = state.Pos;
            const int length =
                FindInFiles_SearchLines(pattern, docs.GetTextLines(path, includeInlineAsm), pos, backward);
            if (length > 0) {
                state.Pos = pos;
                return length;
            }
        }
        FindInFiles_NextFile(state, fileCount, backward);
    }
    return 0;
}

namespace {
// Every match of one line, from column 0 and again one column past each match's start.
qsizetype reportLine(const QRegularExpression &pattern, const QString &line, int index, int lineNo,
                     FIND_IN_FILES_HIT &hit, const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch)
{
    qsizetype count = 0;
    qsizetype from = 0;
    while (from <= line.size()) {
        const QRegularExpressionMatch match = WildcardPattern_MatchFrom(pattern, line, from);
        if (!match.hasMatch())
            break;
        hit.LineNo = lineNo;
        hit.TextPos = QPoint(int(match.capturedStart()), index);
        hit.Length = int(match.capturedLength());
        hit.Text = line;
        onMatch(hit);
        ++count;
        from = match.capturedStart() + 1;
    }
    return count;
}

// Find All over a whole text: the pattern, kept from crossing line feeds, finds the first line at or
// after a place that can hold a match; only that line is cut out and searched as the line loop would.
// A match within a line is also a match of the whole text (a line feed is as much a word boundary as
// a line's end), so no line with a match is passed over.
qsizetype findAllInText(const QRegularExpression &pattern, const QString &text, FIND_IN_FILES_HIT &hit,
                        const FIND_IN_FILES_DOCS &docs,
                        const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch)
{
    const QRegularExpression finder(pattern.pattern(), pattern.patternOptions() &
                                                           ~QRegularExpression::DotMatchesEverythingOption);
    qsizetype count = 0;
    qsizetype lineStart = 0; // the first line not yet searched
    int lineIndex = 0;
    // One walk over the text (each separate match call would check the whole text again).
    QRegularExpressionMatchIterator candidates = finder.globalMatch(text);
    while (candidates.hasNext()) {
        const qsizetype start = candidates.next().capturedStart();
        if (start < lineStart)
            continue; // in a line already searched
        // Walk the line feeds up to the line that holds the candidate's start.
        for (;;) {
            const qsizetype feed = text.indexOf(u'\n', lineStart);
            if (feed < 0 || feed >= start)
                break;
            lineStart = feed + 1;
            ++lineIndex;
        }
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        count += reportLine(pattern, line, lineIndex, lineIndex + 1, hit, onMatch);
        if (docs.IsAborted && docs.IsAborted())
            break;
        lineStart = lineEnd + 1;
        ++lineIndex;
    }
    return count;
}
} // namespace

qsizetype FindInFiles_FindAll(const FIND_IN_FILES_DOCS &docs, const QRegularExpression &pattern,
                              const QStringList &files, bool includeInlineAsm,
                              const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch)
{
    qsizetype count = 0;
    for (const QString &path : files) {
        if (docs.IsAborted && docs.IsAborted())
            break;
        FIND_IN_FILES_HIT hit;
        hit.Path = path;
        hit.FileNo = docs.GetFileNo(path);
        QString text;
        if (docs.GetPlainText && docs.GetPlainText(path, includeInlineAsm, &text)) {
            count += findAllInText(pattern, text, hit, docs, onMatch);
            continue;
        }
        const QStringList lines = docs.GetTextLines(path, includeInlineAsm);
        const QList<int> lineNumbers = docs.GetSrcLineNumbers(hit.FileNo, U32(lines.size()));
        for (int i = 0; i < lines.size(); ++i) {
            count += reportLine(pattern, lines[i], i, i < lineNumbers.size() ? lineNumbers[i] : i + 1, hit,
                                onMatch);
            if (docs.IsAborted && docs.IsAborted())
                return count;
        }
    }
    return count;
}
