#include "search/files/FindInFilesSearch.h"

#include "search/pattern/TextMatcher.h"
#include "search/pattern/WildcardPattern.h"

namespace {
qsizetype countLineFeeds(const QByteArray &text)
{
    const char *data = text.constData();
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        count += data[i] == '\n';
    return count;
}

// A document's text lines as one UTF-8 text in text; false when there is no such document.
bool readText(const FIND_IN_FILES_DOCS &docs, const QString &path, bool includeInlineAsm, QByteArray &text)
{
    if (docs.GetText)
        return docs.GetText(path, includeInlineAsm, text);
    const QStringList lines = docs.GetTextLines(path, includeInlineAsm);
    if (lines.isEmpty())
        return false;
    text = lines.join(u'\n').toUtf8();
    return true;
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
        from = WildcardPattern_NextColumn(line, match.capturedStart());
        if (match.capturedLength() > 0)
            last = std::move(match);
    }
    return last;
}
} // namespace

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
                WildcardPattern_MatchNonEmptyFrom(pattern, lines[i], i == startLine ? startColumn : 0);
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

qsizetype FindInFiles_FindAll(const FIND_IN_FILES_DOCS &docs, const QString &searchText,
                              unsigned patternFlags, const QStringList &files, bool includeInlineAsm,
                              const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch)
{
    TEXT_MATCHER matcher = TextMatcher_Build(searchText, patternFlags);
    QByteArray text; // one buffer for every file
    qsizetype count = 0;
    bool aborted = false;
    for (const QString &path : files) {
        if (aborted || (docs.IsAborted && docs.IsAborted()))
            break;
        FIND_IN_FILES_HIT hit;
        hit.Path = path;
        hit.FileNo = docs.GetFileNo(path);
        if (!readText(docs, path, includeInlineAsm, text))
            continue;
        QList<int> lineNumbers;
        bool numbered = false;
        count += TextMatcher_ForEach(matcher, text, [&](const TEXT_MATCH &match) {
            if (!numbered) {
                lineNumbers = docs.GetSrcLineNumbers(hit.FileNo, U32(countLineFeeds(text) + 1));
                numbered = true;
            }
            hit.LineNo = match.Line < lineNumbers.size() ? lineNumbers[match.Line] : int(match.Line) + 1;
            hit.TextPos = QPoint(int(match.Column), int(match.Line));
            hit.Length = int(match.Length);
            hit.Text = match.LineText;
            onMatch(hit);
            aborted = docs.IsAborted && docs.IsAborted();
            return !aborted;
        });
    }
    return count;
}
