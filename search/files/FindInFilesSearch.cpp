/*
 * Finds matches of a pattern in lists of text lines, either stepping from one match to the next or
 * listing the matches of many files in one walk. Stepping keeps its place in a FIND_AGAIN_STATE
 * that the cycle moves from file to file. Listing has two stages: the prepare step takes from docs
 * what the walk will need and stores it in the request, and the walk then uses only that request,
 * the disk and the abort flag. FindInFiles_FindAll runs both stages in one call and turns the
 * walk's raw matches into hits with path, file number and source line number.
 */
#include "search/files/FindInFilesSearch.h"

#include "search/pattern/TextMatcher.h"
#include "search/pattern/WildcardPattern.h"

namespace {
// A document's text lines as one UTF-8 text in text; false when there is no such document.
bool readText(const FIND_IN_FILES_DOCS &docs, const QString &path, bool includeInlineAsm, QByteArray &text)
{
    if (docs.GetText)
        return docs.GetText(path, includeInlineAsm, text);
    const QStringList lines = docs.GetTextLines(path, includeInlineAsm);
    // An empty list means no document; a document with a single empty line gives a list of one and
    // so counts as found, with empty text.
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
    // The pattern is matched only forwards, so the last match is found by walking through the
    // earlier ones. The walk restarts just past a match's start, not its end, so overlapping
    // matches count: for `aa` in `aaaa` with before 2 it passes columns 0 and 1 and returns 1.
    QRegularExpressionMatch last;
    qsizetype from = 0;
    while (from < before && from <= line.size()) {
        QRegularExpressionMatch match = WildcardPattern_MatchFrom(pattern, line, from);
        if (!match.hasMatch() || match.capturedStart() >= before)
            break;
        // Must come before the move below, which takes the match away. It also advances past an
        // empty match, which would otherwise be found again without end.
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
    // Positions outside the text are accepted: the backward start at INT_MAX, INT_MAX becomes the
    // last line with a column limit beyond its end.
    const int startLine = qBound(0, pos.y(), lineCount - 1);
    const int startColumn = qMax(0, pos.x());
    if (!backward) {
        for (int i = startLine; i < lineCount; ++i) {
            // A match at the start column itself counts here, while the backward search excludes
            // it. To go on forwards from a found match, the caller must therefore first move the
            // position past its start.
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
    // Also keeps the modulo below from dividing by zero; the state stays as it was.
    if (fileCount <= 0)
        return;
    // With 3 files, index -1 goes to 0 and 2 wraps to 0. The lower bound of -1 keeps the result
    // from being negative.
    state.FileIndex = (qMax(-1, state.FileIndex) + 1) % fileCount;
    // Backwards from past the end of the last line: the line is searched whole (it is clamped).
    state.Pos = backward ? QPoint(INT_MAX, INT_MAX) : QPoint(0, 0);
}

int FindInFiles_Cycle(const FIND_IN_FILES_DOCS &docs, const QRegularExpression &pattern,
                      const QStringList &files, FIND_AGAIN_STATE &state, bool backward, bool includeInlineAsm)
{
    const int fileCount = int(files.size());
    // One pass more than there are files, so that the start file comes up again for the part its
    // first pass left out: 3 files from index 1 give 1, 2, 0, 1. From index -1 the first pass only
    // moves to file 0. When nothing matches, state has still moved on, so a caller that needs the
    // old place must keep a copy.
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

bool FindInFiles_MatchesEmptyText(const QString &searchText, unsigned patternFlags)
{
    return WildcardPattern_Build(searchText, patternFlags | WILDCARD_PATTERN_WITHIN_LINE)
        .match(QString())
        .hasMatch();
}

FIND_ALL_REQUEST FindInFiles_PrepareFindAll(const FIND_IN_FILES_DOCS &docs, const QString &searchText,
                                            unsigned patternFlags, const QStringList &files,
                                            bool includeInlineAsm)
{
    FIND_ALL_REQUEST request;
    request.SearchText = searchText;
    request.PatternFlags = patternFlags;
    request.TabWidth = docs.GetTabWidth ? docs.GetTabWidth() : 4;
    request.Files.reserve(files.size());
    for (const QString &path : files) {
        FIND_ALL_FILE file;
        file.Path = path;
        // With GetHeldText, a false return leaves Held false and the walk reads the file from
        // disk. Without it no file is left to the disk: each is marked held, and Missing records
        // those without a document.
        if (docs.GetHeldText) {
            file.Held = docs.GetHeldText(path, includeInlineAsm, file.Text);
        } else {
            file.Held = true;
            file.Missing = !readText(docs, path, includeInlineAsm, file.Text);
        }
        request.Files.append(std::move(file));
    }
    return request;
}

FIND_ALL_RESULT FindInFiles_RunFindAll(const FIND_ALL_REQUEST &request, const std::atomic<bool> &abort,
                                       const std::function<void(const FIND_ALL_MATCH &match)> &onMatch,
                                       const std::function<void()> &onFileDone)
{
    FIND_ALL_RESULT result;
    if (FindInFiles_MatchesEmptyText(request.SearchText, request.PatternFlags)) {
        result.Outcome = FIND_ALL_EMPTY_MATCH;
        return result;
    }
    TEXT_MATCHER matcher = TextMatcher_Build(request.SearchText, request.PatternFlags);
    FIND_FILE_READER reader;
    reader.TabWidth = request.TabWidth;
    reader.PieceBytes = request.PieceBytes;
    reader.MaxLineBytes = request.MaxLineBytes;
    FIND_ALL_MATCH hit;
    // Searches one piece whose first line is the file's line firstLine; false to stop the walk.
    const auto searchPiece = [&](QByteArrayView text, qsizetype firstLine) {
        bool stop = false;
        TextMatcher_ForEach(matcher, text, [&](const TEXT_MATCH &match) {
            if (abort.load(std::memory_order_relaxed)) {
                result.Outcome = FIND_ALL_ABORTED;
                stop = true;
            } else if (result.Matches >= request.MaxMatches) {
                // Tested when a further match turns up, before it is counted, so reaching the
                // limit exactly is still complete: with MaxMatches 2, two matches end as COMPLETE
                // and a third one makes it CAPPED.
                result.Outcome = FIND_ALL_CAPPED;
                stop = true;
            }
            if (stop)
                return false;
            hit.Line = firstLine + match.Line;
            hit.Column = int(match.Column);
            hit.Length = int(match.Length);
            hit.LineUtf8 = match.LineUtf8;
            hit.NewLine = match.NewLine;
            ++result.Matches;
            onMatch(hit);
            return true;
        });
        // Catches an abort during a piece without matches, where the callback above never runs.
        // Testing stop first keeps a CAPPED outcome from being overwritten.
        if (!stop && abort.load(std::memory_order_relaxed)) {
            result.Outcome = FIND_ALL_ABORTED;
            stop = true;
        }
        return !stop;
    };
    for (int i = 0; i < request.Files.size(); ++i) {
        if (request.BeforeFile)
            request.BeforeFile(i);
        if (abort.load(std::memory_order_relaxed)) {
            result.Outcome = FIND_ALL_ABORTED;
            break;
        }
        const FIND_ALL_FILE &file = request.Files[i];
        hit.FileIndex = i;
        if (file.Held) {
            if (!file.Missing)
                searchPiece(file.Text, 0);
        } else {
            QString note;
            const FIND_FILE_READ_RESULT read = FindInFiles_ReadFile(reader, file.Path, searchPiece, &note);
            // STOPPED needs no note, since searchPiece has already set the outcome that says why.
            if (read != FIND_FILE_READ_DONE && read != FIND_FILE_READ_STOPPED)
                result.Notes.append(FindInFiles_GetReadResultText(read, file.Path));
            if (!note.isEmpty())
                result.Notes.append(note);
        }
        // A file cut short is not counted. Missing and unreadable files are, so a complete walk
        // ends with FilesSearched equal to the number of files.
        if (result.Outcome != FIND_ALL_COMPLETE)
            break;
        ++result.FilesSearched;
        if (onFileDone)
            onFileDone();
    }
    return result;
}

QList<int> FindInFiles_GetLineNumbers(const FIND_IN_FILES_DOCS &docs, const FIND_ALL_FILE &file, U32 fileNo)
{
    if (!file.Held || file.Missing || !docs.GetSrcLineNumbers)
        return {};
    // Line feeds only separate the lines, so there is one line more than feeds: "a\nb" has 2.
    return docs.GetSrcLineNumbers(fileNo, U32(file.Text.count('\n') + 1));
}

FIND_ALL_RESULT FindInFiles_FindAll(const FIND_IN_FILES_DOCS &docs, const QString &searchText,
                                    unsigned patternFlags, const QStringList &files, bool includeInlineAsm,
                                    const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch)
{
    FIND_ALL_REQUEST request =
        FindInFiles_PrepareFindAll(docs, searchText, patternFlags, files, includeInlineAsm);
    std::atomic<bool> abort{false};
    const auto pollAbort = [&] {
        if (docs.IsAborted && docs.IsAborted())
            abort.store(true, std::memory_order_relaxed);
    };
    // The walk calls this just before it tests the flag, so an abort seen here skips the file.
    request.BeforeFile = [&](int) { pollAbort(); };
    int fileIndex = -1;
    FIND_IN_FILES_HIT hit;
    QList<int> lineNumbers; // of the file at fileIndex
    QString lineText;       // the text of the last line handed over
    return FindInFiles_RunFindAll(request, abort, [&](const FIND_ALL_MATCH &match) {
        // Looked up at a file's first match, so files without one cost no lookup.
        if (match.FileIndex != fileIndex) {
            fileIndex = match.FileIndex;
            const FIND_ALL_FILE &file = request.Files[fileIndex];
            hit.Path = file.Path;
            hit.FileNo = docs.GetFileNo(file.Path);
            lineNumbers = FindInFiles_GetLineNumbers(docs, file, hit.FileNo);
        }
        if (match.NewLine)
            lineText = TextMatcher_DecodeLine(match.LineUtf8);
        hit.LineNo = match.Line < lineNumbers.size() ? lineNumbers[match.Line] : int(match.Line) + 1;
        hit.TextPos = QPoint(match.Column, int(match.Line));
        hit.Length = match.Length;
        hit.Text = lineText;
        onMatch(hit);
        pollAbort();
    });
}
