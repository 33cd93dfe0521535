#pragma once
// The search loops of find in files, apart from any window: one document searched from a text
// position in either direction, the cycle through the files of a scope (Find Again), and every
// match of every file (Find All). Documents are reached through FIND_IN_FILES_DOCS, so the loops
// run the same over the source window's documents and over plain files. GUI thread (the source
// window's services are), no state of their own.

#include "foundation/Types.h"
#include "search/files/FindInFilesReader.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Where the loops get a document's text lines (tabs expanded, inline-assembly lines or their
// empty stand-ins after their source lines), its source line number per text line, and the file
// number that names it.
struct FIND_IN_FILES_DOCS
{
    std::function<QStringList(const QString &path, bool includeInlineAsm)> GetTextLines;
    std::function<QList<int>(U32 fileNo, U32 textLineCount)> GetSrcLineNumbers;
    std::function<U32(const QString &path)> GetFileNo;
    // Looked at between lines (Find All: between matches) and between files: true ends the walk.
    std::function<bool()> IsAborted;
    // Optional, for Find All: the same text lines joined by '\n', in UTF-8, written into text (a
    // buffer Find All hands from file to file, so a source can fill it without allocating); false
    // when there is no such document. Without it Find All joins GetTextLines.
    std::function<bool(const QString &path, bool includeInlineAsm, QByteArray &text)> GetText;
    // Optional, for Find All apart from the GUI thread: the text of a document the source owns (an
    // open or edited document, one shown with instruction rows, one held only in memory), as
    // GetText gives it, and true; false for a file that is read from disk as it stands. Without
    // it every file's text comes from GetText or GetTextLines.
    std::function<bool(const QString &path, bool includeInlineAsm, QByteArray &text)> GetHeldText;
    // Optional: the tab width that expands the tabs of files read from disk (else 4).
    std::function<int()> GetTabWidth;
};

// Where a Find Again stands: the file of the scope's list and the text position (x column,
// y text line) in it.
struct FIND_AGAIN_STATE
{
    int FileIndex = -1;
    QPoint Pos;
};

// The first non-empty match in `lines` from pos: forwards, at or after pos.x on line pos.y (clamped
// into the lines), then every later line; backwards, a match starting before pos.x on that line,
// then every earlier line whole, last match first. An empty match is passed over and the search
// goes on in the same line, so a pattern that can match nothing never hides later real matches.
// Returns the matched length and sets pos to the match's start; 0 and pos unchanged when none.
int FindInFiles_SearchLines(const QRegularExpression &pattern, const QStringList &lines, QPoint &pos,
                            bool backward);

// Moves to the next file of a list of fileCount: the index cycles in list order (also backwards),
// and the position goes to the file's start, or with backward to past the end of its last line.
void FindInFiles_NextFile(FIND_AGAIN_STATE &state, int fileCount, bool backward);

// The cycle of Find Again: the file at state.FileIndex from state.Pos, then the other files in
// list order, then the start file once more from its start (or end). Returns the matched length
// (> 0) with state at the match, or 0 when no file matched (or the walk was aborted).
int FindInFiles_Cycle(const FIND_IN_FILES_DOCS &docs, const QRegularExpression &pattern,
                      const QStringList &files, FIND_AGAIN_STATE &state, bool backward,
                      bool includeInlineAsm);

// ---- Find All apart from the GUI thread: the files' texts that only the GUI thread can give are
// taken first (FindInFiles_PrepareFindAll), then any thread walks the files (FindInFiles_RunFindAll),
// reading each file from disk once, in pieces, and stopping on an abort flag or at a match limit.

enum : qsizetype
{
    // Find All lists no more matches than this (about 150 bytes each in the results window).
    FIND_ALL_MAX_MATCHES = 1000000,
};

struct FIND_ALL_FILE
{
    QString Path;
    bool Held = false;    // Text is the document's text lines joined by '\n' (UTF-8); else read from disk
    bool Missing = false; // held but without a document: nothing to search
    QByteArray Text;
};

struct FIND_ALL_REQUEST
{
    QList<FIND_ALL_FILE> Files;
    QString SearchText;
    unsigned PatternFlags = 0; // WILDCARD_PATTERN_FLAG bits
    int TabWidth = 4;
    qsizetype PieceBytes = FIND_FILE_PIECE_BYTES;
    qsizetype MaxLineBytes = FIND_FILE_MAX_LINE_BYTES;
    qsizetype MaxMatches = FIND_ALL_MAX_MATCHES;
    // Optional: called on the walking thread before each file (by index), so a test can hold the
    // walk at a file.
    std::function<void(int fileIndex)> BeforeFile;
};

// How a Find All walk ended.
enum FIND_ALL_OUTCOME : int
{
    FIND_ALL_COMPLETE = 0,
    FIND_ALL_ABORTED = 1,     // the abort flag was set; the matches so far stand
    FIND_ALL_CAPPED = 2,      // MaxMatches were listed and there were more
    FIND_ALL_EMPTY_MATCH = 3, // the pattern matches empty text: not searched at all
};

// One match of the walk, as it is handed over: the file's index in the request, the text line
// (0-based), its UTF-16 column and length, and the line's text in UTF-8, valid only during the
// call (NewLine: the first match of that line, whose text has not been handed over before). A
// caller keeps the bytes of each line once and decodes them where a line is shown
// (TextMatcher_DecodeLine), so a million matches cost no million strings.
struct FIND_ALL_MATCH
{
    int FileIndex = 0;
    qsizetype Line = 0;
    int Column = 0;
    int Length = 0;
    QByteArrayView LineUtf8;
    bool NewLine = false;
};

struct FIND_ALL_RESULT
{
    FIND_ALL_OUTCOME Outcome = FIND_ALL_COMPLETE;
    qsizetype Matches = 0;
    qsizetype FilesSearched = 0;
    QStringList Notes; // files that could not be read, lines cut for their length
};

// Whether the search text (read by its WILDCARD_PATTERN_FLAG bits) matches empty text, so that it
// would match at every position of every line.
bool FindInFiles_MatchesEmptyText(const QString &searchText, unsigned patternFlags);

// GUI thread: the request for files of the scope, held documents' texts taken through docs.
FIND_ALL_REQUEST FindInFiles_PrepareFindAll(const FIND_IN_FILES_DOCS &docs, const QString &searchText,
                                            unsigned patternFlags, const QStringList &files,
                                            bool includeInlineAsm);

// Any thread: every match of searchText (read by its WILDCARD_PATTERN_FLAG bits) in the request's
// files in list order, each line searched from column 0 and again from one column past every
// match's start, so overlapping matches are all listed (`aa` in `aaaa`: columns 0, 1, 2); each piece
// of text is searched in one pass (TextMatcher). Matches go to onMatch; abort is looked at before
// every match, after every piece and before every file; onFileDone (optional) after each file
// searched to its end.
FIND_ALL_RESULT FindInFiles_RunFindAll(const FIND_ALL_REQUEST &request, const std::atomic<bool> &abort,
                                       const std::function<void(const FIND_ALL_MATCH &match)> &onMatch,
                                       const std::function<void()> &onFileDone = nullptr);

// GUI thread: the source line number of each text line of a searched file, for the matches in it;
// empty when the text line's number is its index + 1 (a file read from disk as it stands). A
// document the source window holds may show instruction rows between its source lines.
QList<int> FindInFiles_GetLineNumbers(const FIND_IN_FILES_DOCS &docs, const FIND_ALL_FILE &file, U32 fileNo);

// One match of FindInFiles_FindAll.
struct FIND_IN_FILES_HIT
{
    QString Path;   // the file as the scope names it
    U32 FileNo;     // its file number
    int LineNo;     // the source line number of the text line
    QPoint TextPos; // (column, text-line index)
    int Length;
    QString Text; // the text line
};

// GUI thread: Find All of a scope's files run where it is called, through the same walk as the
// window's (FindInFiles_PrepareFindAll, then FindInFiles_RunFindAll), each match numbered as the
// window numbers it (FindInFiles_GetLineNumbers). docs.IsAborted is looked at before every file
// and after every match.
FIND_ALL_RESULT FindInFiles_FindAll(const FIND_IN_FILES_DOCS &docs, const QString &searchText,
                                    unsigned patternFlags, const QStringList &files, bool includeInlineAsm,
                                    const std::function<void(const FIND_IN_FILES_HIT &)> &onMatch);
