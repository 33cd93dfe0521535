// Find All over files read from disk by the worker: the matching lines and their count equal
// `grep -rn` over a generated tree (line feeds, CR LF, no final line break, files read in many small
// pieces with lines across them, a sparse file beyond the read size with a line beyond the line
// limit); the walk stops on the abort flag keeping what it found, at the match limit, and answers
// a pattern that matches empty text without listing a row per position. Through the dialog: the
// results tab says how a search ended, and Escape in the results window stops a running search.

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/TempSettings.h"
#include "common/WaitUntil.h"
#include "search/files/FindAllRun.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"
#include "search/pattern/TextMatcher.h"
#include "search/pattern/WildcardPattern.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

namespace {
constexpr int kTabWidth = 4;
constexpr int kWaitMs = 60000; // ends a hang only

// A tree of small files written here: each case a name and its bytes.
class CGeneratedTree
{
public:
    CGeneratedTree() = default;
    bool IsReady() const { return m_Dir.isValid(); }
    QString Add(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        m_Files.append(path);
        return path;
    }
    // head, then a hole of holeBytes (read as zero bytes, taking no disk space), then tail.
    QString AddSparse(const QString &name, const QByteArray &head, qint64 holeBytes, const QByteArray &tail)
    {
        const QString path = m_Dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        bool ok = fd >= 0 && ::write(fd, head.constData(), size_t(head.size())) == head.size() &&
                  ::lseek(fd, holeBytes, SEEK_CUR) >= 0 &&
                  ::write(fd, tail.constData(), size_t(tail.size())) == tail.size();
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        if (!ok)
            ADD_FAILURE() << "cannot write " << path.toStdString();
        m_Files.append(path);
        return path;
    }
    QString Root() const { return m_Dir.path(); }
    const QStringList &Files() const { return m_Files; }

private:
    QTemporaryDir m_Dir;
    QStringList m_Files;
};

// grep's line as the source window shows it: without the CR of a CR LF, tabs expanded.
QString shownLine(QByteArray text)
{
    if (text.endsWith('\r'))
        text.chop(1);
    return QString::fromUtf8(text).replace(u'\t', QString(kTabWidth, u' '));
}

// `grep -rn -o -i -F needle root` (-a: the sparse file's zero bytes are text): one entry "path:line"
// per match, with the shown text of every matching line from a second run without -o.
struct GREP_MATCHES
{
    std::map<std::string, int> CountPerLine; // "path:line" -> matches
    std::map<std::string, QString> Text;     // "path:line" -> shown line
};

GREP_MATCHES grepMatches(const QString &root, const QString &needle, bool withText = true)
{
    GREP_MATCHES matches;
    const std::string r = root.toStdString(), n = needle.toStdString();
    const telvo_test::ChildResult once = telvo_test::runChild({"grep", "-rnoaiF", n, r}, kWaitMs);
    EXPECT_EQ(once.exitCode, 0) << once.err;
    const telvo_test::ChildResult lines =
        withText ? telvo_test::runChild({"grep", "-rnaiF", n, r}, kWaitMs) : telvo_test::ChildResult();
    EXPECT_EQ(lines.exitCode, withText ? 0 : -1) << lines.err;
    for (const QByteArray &row : QByteArray::fromStdString(once.out).split('\n')) {
        const qsizetype a = row.indexOf(':'), b = row.indexOf(':', a + 1);
        if (a > 0 && b > a)
            ++matches.CountPerLine[row.left(b).toStdString()];
    }
    for (const QByteArray &row : QByteArray::fromStdString(lines.out).split('\n')) {
        const qsizetype a = row.indexOf(':'), b = row.indexOf(':', a + 1);
        if (a > 0 && b > a)
            matches.Text[row.left(b).toStdString()] = shownLine(row.mid(b + 1));
    }
    return matches;
}

FIND_ALL_REQUEST diskRequest(const QStringList &files, const QString &text, unsigned flags = 0)
{
    FIND_IN_FILES_DOCS docs;
    docs.GetHeldText = [](const QString &, bool, QByteArray &) { return false; };
    docs.GetTabWidth = [] { return kTabWidth; };
    return FindInFiles_PrepareFindAll(docs, text, flags, files, false);
}

// The walk's matches in the same shape as grep's.
GREP_MATCHES walkMatches(const FIND_ALL_REQUEST &request, FIND_ALL_RESULT *result = nullptr)
{
    GREP_MATCHES matches;
    const std::atomic<bool> abort{false};
    QString lineText;
    const FIND_ALL_RESULT r = FindInFiles_RunFindAll(request, abort, [&](const FIND_ALL_MATCH &m) {
        const std::string key =
            QStringLiteral("%1:%2").arg(request.Files[m.FileIndex].Path).arg(m.Line + 1).toStdString();
        ++matches.CountPerLine[key];
        // A line's text comes with its first match only.
        EXPECT_EQ(m.NewLine, matches.Text.count(key) == 0) << key;
        if (m.NewLine)
            lineText = TextMatcher_DecodeLine(m.LineUtf8);
        matches.Text[key] = lineText;
        EXPECT_EQ(lineText.mid(m.Column, m.Length).compare(request.SearchText, Qt::CaseInsensitive), 0)
            << key << " column " << m.Column;
    });
    if (result)
        *result = r;
    return matches;
}

QByteArray numberedLines(int count, const QByteArray &lineEnd)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        // Lines of differing lengths, so that lines fall across the small pieces at many places.
        text += "\tline " + QByteArray::number(i) + QByteArray(i % 37, 'x');
        if (i % 5 == 0)
            text += " Needle";
        if (i % 11 == 0)
            text += " needle\tNEEDLE";
        text += lineEnd;
    }
    return text;
}

// The tree every grep comparison searches.
void fillTree(CGeneratedTree &tree)
{
    tree.Add(QStringLiteral("lf.c"), numberedLines(300, "\n"));
    tree.Add(QStringLiteral("crlf.c"), numberedLines(300, "\r\n"));
    tree.Add(QStringLiteral("sub/no_final_break.c"), "first\nlast needle without a line break");
    tree.Add(QStringLiteral("sub/empty.c"), QByteArray());
    // One line far longer than a piece, with its match at its end.
    tree.Add(QStringLiteral("long_line.c"), "a\n" + QByteArray(20000, 'q') + "needle\nafter needle\n");
    tree.Add(QStringLiteral("utf8.c"), "caf\xC3\xA9 needle \xE2\x82\xAC needle\n");
}

struct PIECE_CASE
{
    const char *Name;
    qsizetype PieceBytes;
};

class FindAllAgainstGrep : public testing::TestWithParam<PIECE_CASE>
{
};

// The same lines, the same text and as many matches per line as grep finds, whether each file is
// read in one piece or in pieces far smaller than its lines.
TEST_P(FindAllAgainstGrep, MatchesEqualGrep)
{
    ASSERT_TOOL_INSTALLED("grep");
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    fillTree(tree);
    FIND_ALL_REQUEST request = diskRequest(tree.Files(), QStringLiteral("needle"));
    request.PieceBytes = GetParam().PieceBytes;
    FIND_ALL_RESULT result;
    const GREP_MATCHES ours = walkMatches(request, &result);
    const GREP_MATCHES grep = grepMatches(tree.Root(), QStringLiteral("needle"));
    EXPECT_EQ(result.Outcome, FIND_ALL_COMPLETE);
    EXPECT_EQ(result.FilesSearched, tree.Files().size());
    EXPECT_TRUE(result.Notes.isEmpty()) << result.Notes.join(u'\n').toStdString();
    ASSERT_GT(grep.CountPerLine.size(), 100u);
    EXPECT_EQ(ours.CountPerLine, grep.CountPerLine);
    EXPECT_EQ(ours.Text, grep.Text);
}

INSTANTIATE_TEST_SUITE_P(Pieces, FindAllAgainstGrep,
                         testing::Values(PIECE_CASE{"OnePiece", FIND_FILE_PIECE_BYTES},
                                         PIECE_CASE{"SmallPieces", 64}, PIECE_CASE{"OddPieces", 1031}),
                         [](const testing::TestParamInfo<PIECE_CASE> &info) { return info.param.Name; });

// Files that are not plain UTF-8 with line feeds: each file's lines as a shell pipeline turns them
// into UTF-8 lines (iconv for UTF-16, tr for lone CRs, Latin-1 bytes read back as Latin-1) and grep
// finds in them, whether read in one piece or in small ones.
struct ENCODED_CASE
{
    const char *Name;
    QByteArray Bytes;
    const char *ToUtf8Lines; // shell command turning the file ($1) into UTF-8 lines on stdout
    bool GrepOutputIsLatin1;
};

TEST(FindAllEncodings, MatchesEqualGrepOverTheConvertedText)
{
    ASSERT_TOOL_INSTALLED("grep");
    ASSERT_TOOL_INSTALLED("iconv");
    ASSERT_TOOL_INSTALLED("tr");
    QByteArray utf16("\xFF\xFE");
    for (const char16_t c : u"one needle\ntwo\tNeedle \u00e9\nneedle end")
        if (c != 0)
            utf16 += QByteArray(reinterpret_cast<const char *>(&c), 2);
    QByteArray latin1 = "caf\xE9 needle\n";
    for (int i = 0; i < 40; ++i)
        latin1 += "line " + QByteArray::number(i) + (i % 3 ? " \xE0 needle\n" : "\n");
    const ENCODED_CASE cases[] = {
        {"utf16", utf16, "iconv -f UTF-16 -t UTF-8 \"$1\"", false},
        {"cr_only", "needle one\rtwo\rthree needle\r\rneedle", "tr '\\r' '\\n' < \"$1\"", false},
        {"latin1", latin1, "cat \"$1\"", true},
        {"utf8_bom", "\xEF\xBB\xBFneedle first\nsecond needle\n", "tail -c +4 \"$1\"", false},
    };
    for (const ENCODED_CASE &c : cases) {
        for (const qsizetype pieceBytes : {qsizetype(FIND_FILE_PIECE_BYTES), qsizetype(16)}) {
            CGeneratedTree tree;
            ASSERT_TRUE(tree.IsReady());
            const QString path = tree.Add(QStringLiteral("file.c"), c.Bytes);
            const std::string command = std::string(c.ToUtf8Lines) + " | grep -naiF needle";
            const telvo_test::ChildResult grep =
                telvo_test::runChild({"sh", "-c", command, "sh", path.toStdString()}, kWaitMs);
            ASSERT_EQ(grep.exitCode, 0) << c.Name << ": " << grep.err;
            std::map<std::string, QString> expected;
            for (const QByteArray &row : QByteArray::fromStdString(grep.out).split('\n')) {
                const qsizetype colon = row.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray text = row.mid(colon + 1);
                expected
                    [QStringLiteral("%1:%2").arg(path, QString::fromLatin1(row.left(colon))).toStdString()] =
                        c.GrepOutputIsLatin1
                            ? QString::fromLatin1(text).replace(u'\t', QString(kTabWidth, u' '))
                            : shownLine(text);
            }
            FIND_ALL_REQUEST request = diskRequest(tree.Files(), QStringLiteral("needle"));
            request.PieceBytes = pieceBytes;
            const GREP_MATCHES ours = walkMatches(request);
            EXPECT_EQ(ours.Text, expected) << c.Name << " pieces of " << pieceBytes;
        }
    }
}

// A file beyond the read size and the line limit, most of it a hole in the file (zero bytes that
// take no disk space): read whole in pieces, its lines before and after the huge line found where
// grep finds them, and the cut of the huge line named in a note rather than passed over silently.
TEST(FindAllLargeFile, SparseFileBeyondTheLimitsIsSearchedWhole)
{
    ASSERT_TOOL_INSTALLED("grep");
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    // A line that stays unbroken for a whole piece beyond the line limit is cut.
    const qint64 hole = qint64(FIND_FILE_MAX_LINE_BYTES) + 2 * qint64(FIND_FILE_PIECE_BYTES) + 1024 * 1024;
    static_assert(FIND_FILE_MAX_LINE_BYTES > FIND_FILE_PIECE_BYTES);
    const QString path = tree.AddSparse(QStringLiteral("huge.c"), "needle one\n", hole, "\nsecond needle\n");
    ASSERT_GT(QFileInfo(path).size(), qint64(FIND_FILE_MAX_LINE_BYTES));
    FIND_ALL_RESULT result;
    const GREP_MATCHES ours = walkMatches(diskRequest(tree.Files(), QStringLiteral("needle")), &result);
    const GREP_MATCHES grep = grepMatches(tree.Root(), QStringLiteral("needle"), false);
    EXPECT_EQ(result.Outcome, FIND_ALL_COMPLETE);
    EXPECT_EQ(ours.CountPerLine, grep.CountPerLine);
    EXPECT_EQ(ours.CountPerLine.size(), 2u);
    ASSERT_EQ(result.Notes.size(), 1);
    EXPECT_TRUE(result.Notes[0].startsWith(path)) << result.Notes[0].toStdString();
    EXPECT_TRUE(result.Notes[0].contains(QLatin1String("line 2"))) << result.Notes[0].toStdString();
}

// A path that names no regular file (nothing there, a folder, a FIFO no one writes to) is named in
// a note, not passed over without a word, and the walk goes on to the next file without waiting
// for a writer.
TEST(FindAllLargeFile, MissingFileIsNamed)
{
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    const QString missing = tree.Root() + QStringLiteral("/gone.c");
    const QString folder = tree.Root() + QStringLiteral("/folder.c");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = tree.Root() + QStringLiteral("/fifo.c");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString real = tree.Add(QStringLiteral("real.c"), "a needle\n");
    FIND_ALL_RESULT result;
    const GREP_MATCHES ours =
        walkMatches(diskRequest({missing, folder, fifo, real}, QStringLiteral("needle")), &result);
    const QString note = QStringLiteral(": not found, not searched");
    EXPECT_EQ(result.Notes, (QStringList{missing + note, folder + note, fifo + note}));
    EXPECT_EQ(ours.CountPerLine, (std::map<std::string, int>{{real.toStdString() + ":1", 1}}));
}

// The abort flag ends the walk at the match it is seen after: what was found stays reported and
// later files are not searched; the match limit ends it the same way with its own outcome.
TEST(FindAllStops, AbortAndLimitKeepWhatWasFound)
{
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    tree.Add(QStringLiteral("a.c"), "needle needle\nneedle\n");
    tree.Add(QStringLiteral("b.c"), "needle\n");
    const FIND_ALL_REQUEST request = diskRequest(tree.Files(), QStringLiteral("needle"));
    std::atomic<bool> abort{false};
    int reported = 0;
    FIND_ALL_RESULT result = FindInFiles_RunFindAll(request, abort, [&](const FIND_ALL_MATCH &) {
        if (++reported == 2)
            abort = true;
    });
    EXPECT_EQ(result.Outcome, FIND_ALL_ABORTED);
    EXPECT_EQ(result.Matches, 2);
    EXPECT_EQ(result.FilesSearched, 0);

    FIND_ALL_REQUEST limited = request;
    limited.MaxMatches = 3;
    abort = false;
    reported = 0;
    result = FindInFiles_RunFindAll(limited, abort, [&](const FIND_ALL_MATCH &) { ++reported; });
    EXPECT_EQ(result.Outcome, FIND_ALL_CAPPED);
    EXPECT_EQ(reported, 3);
    limited.MaxMatches = 4; // exactly as many as there are: complete
    result = FindInFiles_RunFindAll(limited, abort, [](const FIND_ALL_MATCH &) {});
    EXPECT_EQ(result.Outcome, FIND_ALL_COMPLETE);
    EXPECT_EQ(result.Matches, 4);
}

// Patterns that match empty text are answered without searching; those that need a character
// search as usual.
TEST(FindAllStops, EmptyMatchingPatternsAreRefused)
{
    const struct
    {
        const char *Text;
        unsigned Flags;
        bool Empty;
    } cases[] = {
        {"*", WILDCARD_PATTERN_WILDCARDS, true},
        {"**", WILDCARD_PATTERN_WILDCARDS, true},
        {"a*", WILDCARD_PATTERN_WILDCARDS, false},
        {"?", WILDCARD_PATTERN_WILDCARDS, false},
        {"*", 0, false},
        {"[*]", WILDCARD_PATTERN_WILDCARDS, false},
    };
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    tree.Add(QStringLiteral("a.c"), "a*b\n\n");
    for (const auto &c : cases) {
        const FIND_ALL_REQUEST request = diskRequest(tree.Files(), QString::fromLatin1(c.Text), c.Flags);
        const std::atomic<bool> abort{false};
        const FIND_ALL_RESULT result = FindInFiles_RunFindAll(request, abort, [](const FIND_ALL_MATCH &) {});
        EXPECT_EQ(result.Outcome == FIND_ALL_EMPTY_MATCH, c.Empty) << c.Text << " flags " << c.Flags;
        if (c.Empty)
            EXPECT_EQ(result.Matches, 0) << c.Text;
        else
            EXPECT_GT(result.Matches, 0) << c.Text;
    }
}

// Through the dialog and the results window: the tab's summary says where a limited search
// stopped and why a pattern of empty matches listed nothing.
TEST(FindAllDialog, SummaryTellsHowTheSearchEnded)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    tree.Add(QStringLiteral("a.c"), "needle needle needle\nneedle needle\n");
    CFindInFilesDialog dialog(nullptr);
    dialog.SetProjectFiles(tree.Files());
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.SetSearchText(QStringLiteral("needle"));
    dialog.SetMaxMatches(3);
    EXPECT_EQ(dialog.FindAll(), 3);
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetLineText(4), QStringLiteral("Matching Lines: 3 (search stopped at the limit of 3 "
                                                      "matches; narrow the search to see the rest)"));
    EXPECT_FALSE(results->IsSearchRunning());

    dialog.m_UseRegexp = true;
    dialog.SetSearchText(QStringLiteral("*"));
    EXPECT_EQ(dialog.FindAll(), 0);
    EXPECT_EQ(results->GetCurrentTab().Matches.size(), 0);
    EXPECT_EQ(results->GetLineText(1),
              QStringLiteral("Matching Lines: 0 (the pattern matches empty text, so it would match at every "
                             "position of every line; nothing was searched)"));
    delete results;
}

// Each match line shows its whole source line, also where one line's matches come in several
// batches from the worker (9,000 overlapping matches on one line) and where the text is not ASCII,
// through the byte search (literal) and through the expression (wildcards).
TEST(FindAllDialog, MatchLinesShowTheirWholeLineAcrossBatches)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    constexpr int RUN = 9000;
    const QString longLine = QStringLiteral("x") + QString(RUN, u'a');
    const QString wideLine = QStringLiteral(u"\u00fc aa \u20ac");
    tree.Add(QStringLiteral("f.c"), (longLine + u'\n' + wideLine + u'\n').toUtf8());
    struct CASE
    {
        const char *Text;
        bool Wildcards;
        int LongLineMatches; // overlapping matches of the run of a's
        int WideLineMatches;
    };
    const CASE cases[] = {{"aa", false, RUN - 1, 1}, {"a?", true, RUN - 1, 2}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Text);
        CFindInFilesDialog dialog(nullptr);
        dialog.SetProjectFiles(tree.Files());
        dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
        dialog.m_UseRegexp = c.Wildcards;
        dialog.SetSearchText(QString::fromLatin1(c.Text));
        ASSERT_EQ(dialog.FindAll(), c.LongLineMatches + c.WideLineMatches);
        CFindResultsWindow *results = CFindResultsWindow::FindInstance();
        ASSERT_NE(results, nullptr);
        for (int i = 0; i < c.LongLineMatches + c.WideLineMatches; ++i) {
            const bool wide = i >= c.LongLineMatches;
            // The prefix names the file (with or without its folder) and the line number.
            const QString expected = (wide ? QStringLiteral("f.c(2): ") : QStringLiteral("f.c(1): ")) +
                                     (wide ? wideLine : longLine);
            ASSERT_TRUE(results->GetLineText(i + 1).endsWith(expected))
                << "match " << i << ": " << results->GetLineText(i + 1).left(80).toStdString();
        }
        delete results;
    }
}

// A Find All through the dialog whose matches come in many batches over many files: the results
// window lists, row by row, the files, line numbers, lines and counts per line that grep finds.
TEST(FindAllDialog, ResultRowsOverManyBatchesEqualGrep)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    ASSERT_TOOL_INSTALLED("grep");
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    fillTree(tree);
    for (int i = 0; i < 60; ++i)
        tree.Add(QStringLiteral("many/f%1.c").arg(i), numberedLines(1000, i % 2 ? "\n" : "\r\n"));
    const GREP_MATCHES grep = grepMatches(tree.Root(), QStringLiteral("needle"));
    qsizetype grepTotal = 0;
    for (const auto &[key, count] : grep.CountPerLine)
        grepTotal += count;
    ASSERT_GT(grepTotal, 5 * 4096); // several batches of the worker
    CSysVarOverride tabs(PREF_TAB_SPACING, kTabWidth);

    CFindInFilesDialog dialog(nullptr);
    dialog.SetProjectFiles(tree.Files());
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.SetSearchText(QStringLiteral("needle"));
    ASSERT_EQ(dialog.FindAll(), grepTotal);
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    const FIND_TAB &tab = results->GetCurrentTab();
    ASSERT_EQ(tab.Matches.size(), grepTotal);
    GREP_MATCHES shown;
    for (const FIND_MATCH &match : tab.Matches) {
        const std::string key =
            QStringLiteral("%1:%2").arg(tab.GetMatchPath(match)).arg(match.B).toStdString();
        ++shown.CountPerLine[key];
        shown.Text[key] = tab.GetMatchText(match);
    }
    EXPECT_EQ(shown.CountPerLine, grep.CountPerLine);
    EXPECT_EQ(shown.Text, grep.Text);
    delete results;
}

// Wildcard searches through the dialog (the worker, its batches, the results window's rows) against
// `grep -rno` with the equivalent extended expression over the same files: per "path:line", the same
// matched texts in the same order, and the same line text as `grep -rn` shows. The lines are made so
// that no match of a pattern overlaps another on its line, where Find All (which lists overlapping
// matches) and grep -o (which does not) would differ by design.
struct WILDCARD_CASE
{
    const char *Name;
    const char *Wildcard;       // the search text, with "Use Regular Expressions"
    const char *GrepExpression; // the same pattern for grep -E
    bool MatchCase;
    bool WholeWord; // ticked: has no effect on a wildcard pattern
};

std::map<std::string, QStringList> grepMatchedTexts(const QString &root, const WILDCARD_CASE &c)
{
    std::vector<std::string> argv = {"grep", "-rnoa", "-E", c.GrepExpression, root.toStdString()};
    if (!c.MatchCase)
        argv.insert(argv.begin() + 1, "-i");
    const telvo_test::ChildResult once = telvo_test::runChild(argv, kWaitMs);
    EXPECT_EQ(once.exitCode, 0) << once.err;
    std::map<std::string, QStringList> texts;
    for (const QByteArray &row : QByteArray::fromStdString(once.out).split('\n')) {
        const qsizetype a = row.indexOf(':'), b = row.indexOf(':', a + 1);
        if (a > 0 && b > a)
            texts[row.left(b).toStdString()].append(shownLine(row.mid(b + 1)));
    }
    return texts;
}

TEST(FindAllDialog, WildcardRowsEqualGrep)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    ASSERT_TOOL_INSTALLED("grep");
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    const QByteArray unit = "static int main(void)\n"
                            "{\n"
                            "\tint counter = compute(); /* main loop */\n"
                            "\treturn counter + domain_init(3);\n"
                            "\tCounter_INIT(x);\n"
                            "\tg_state_value += 1; g_sensor_value = 2;\n"
                            "\tchar *ptr = $x; ^y = mean;\n"
                            "a Needle and a needle, MAIN main man moan\n"
                            "\tcount_r counters countXr\n"
                            "}\n"
                            "last line without a break: init(9);";
    QByteArray crlf = unit;
    crlf.replace("\n", "\r\n");
    for (int i = 0; i < 40; ++i)
        tree.Add(QStringLiteral("d%1/unit_%2.c").arg(i % 4).arg(i), i % 5 == 0 ? crlf : unit);
    CSysVarOverride tabs(PREF_TAB_SPACING, kTabWidth);
    const WILDCARD_CASE cases[] = {
        {"StarBetweenWords", "counter*init", "counter.*init", false, false},
        {"QuestionMark", "ma?n", "ma.n", false, false},
        {"QuestionMarkMatchCase", "ma?n", "ma.n", true, false},
        {"StarToLineEnd", "static int*", "static int.*", false, false},
        {"EndsAtLineEnd", "init(?);", "init\\(.\\);", false, false},
        {"LineStartToStar", "a Needle*", "a Needle.*", true, false},
        {"Sets", "g_[st][!t]*_value", "g_[st][^t].*_value", false, false},
        {"EscapedStar", "\\*ptr", "\\*ptr", false, false},
        {"DollarAndCaretAreText", "$x; ^y", "\\$x; \\^y", false, false},
        {"WholeWordHasNoEffect", "count?r", "count.r", false, true},
    };
    for (const WILDCARD_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::map<std::string, QStringList> grep = grepMatchedTexts(tree.Root(), c);
        ASSERT_FALSE(grep.empty());
        qsizetype grepTotal = 0;
        for (const auto &[key, texts] : grep)
            grepTotal += texts.size();
        const GREP_MATCHES grepLines = [&] {
            std::vector<std::string> argv = {"grep", "-rna", "-E", c.GrepExpression,
                                             tree.Root().toStdString()};
            if (!c.MatchCase)
                argv.insert(argv.begin() + 1, "-i");
            const telvo_test::ChildResult lines = telvo_test::runChild(argv, kWaitMs);
            EXPECT_EQ(lines.exitCode, 0) << lines.err;
            GREP_MATCHES matches;
            for (const QByteArray &row : QByteArray::fromStdString(lines.out).split('\n')) {
                const qsizetype a = row.indexOf(':'), b = row.indexOf(':', a + 1);
                if (a > 0 && b > a)
                    matches.Text[row.left(b).toStdString()] = shownLine(row.mid(b + 1));
            }
            return matches;
        }();

        CFindInFilesDialog dialog(nullptr);
        dialog.SetProjectFiles(tree.Files());
        dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
        dialog.m_UseRegexp = true;
        dialog.m_MatchCase = c.MatchCase;
        dialog.m_MatchWholeWord = c.WholeWord;
        dialog.SetSearchText(QString::fromLatin1(c.Wildcard));
        ASSERT_EQ(dialog.FindAll(), grepTotal);
        CFindResultsWindow *results = CFindResultsWindow::FindInstance();
        ASSERT_NE(results, nullptr);
        const FIND_TAB &tab = results->GetCurrentTab();
        std::map<std::string, QStringList> shown;
        std::map<std::string, QString> shownText;
        for (const FIND_MATCH &match : tab.Matches) {
            const std::string key =
                QStringLiteral("%1:%2").arg(tab.GetMatchPath(match)).arg(match.B).toStdString();
            const QString line = tab.GetMatchText(match);
            shown[key].append(line.mid(match.TextPos.x(), match.MatchLen));
            shownText[key] = line;
        }
        EXPECT_EQ(shown, grep);
        EXPECT_EQ(shownText, grepLines.Text);
        delete results;
    }
}

// Escape in the results window while a search runs stops it: the matches of the files searched
// before stay listed, later files are not searched, and the summary says so. The walk is held
// before its second file until the abort has been asked for.
TEST(FindAllDialog, EscapeStopsARunningSearch)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    ASSERT_TOOL_INSTALLED("grep");
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    const QString first = tree.Add(QStringLiteral("1.c"), numberedLines(50, "\n"));
    tree.Add(QStringLiteral("2.c"), numberedLines(50, "\n"));
    tree.Add(QStringLiteral("3.c"), numberedLines(50, "\n"));
    CFindInFilesDialog dialog(nullptr);
    QSemaphore atSecondFile, goOn;
    dialog.SetBeforeFileHook([&](int fileIndex) {
        if (fileIndex == 1) {
            atSecondFile.release();
            goOn.acquire();
        }
    });
    dialog.SetProjectFiles(tree.Files());
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.SetSearchText(QStringLiteral("needle"));
    ASSERT_TRUE(dialog.StartFindAll());
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->IsSearchRunning());
    EXPECT_TRUE(results->IsEscapeKeyOpActive());
    ASSERT_TRUE(WaitUntil([&] { return atSecondFile.available() > 0; }, kWaitMs));
    results->CancelOperation();
    EXPECT_TRUE(dialog.IsFindAllAbortRequested());
    goOn.release();
    ASSERT_TRUE(WaitUntil([&] { return !dialog.IsFindAllRunning(); }, kWaitMs));
    EXPECT_FALSE(results->IsSearchRunning());
    EXPECT_EQ(dialog.GetFindAllRun()->GetResult().Outcome, FIND_ALL_ABORTED);

    int expected = 0;
    for (const auto &[key, count] : grepMatches(tree.Root(), QStringLiteral("needle"), false).CountPerLine)
        if (QString::fromStdString(key).startsWith(first + u':'))
            expected += count;
    ASSERT_GT(expected, 0);
    const FIND_TAB &tab = results->GetCurrentTab();
    EXPECT_EQ(tab.Matches.size(), expected);
    for (const FIND_MATCH &match : tab.Matches)
        EXPECT_EQ(tab.GetMatchPath(match), first);
    EXPECT_EQ(results->GetLineText(expected + 1),
              QStringLiteral("Matching Lines: %1 (search aborted after 1 of 3 files)").arg(expected));
    delete results;
}

// The run object never leaves its worker behind: destroyed while the walk is held at a file, it
// aborts and joins it.
TEST(FindAllRun, DestructionStopsAndJoinsTheWorker)
{
    CGeneratedTree tree;
    ASSERT_TRUE(tree.IsReady());
    tree.Add(QStringLiteral("a.c"), "needle\n");
    tree.Add(QStringLiteral("b.c"), "needle\n");
    FIND_ALL_REQUEST request = diskRequest(tree.Files(), QStringLiteral("needle"));
    QSemaphore held, goOn;
    std::atomic<int> filesEntered{0};
    request.BeforeFile = [&](int fileIndex) {
        ++filesEntered;
        if (fileIndex == 1) {
            held.release();
            goOn.acquire();
        }
    };
    auto run = std::make_unique<CFindAllRun>(request);
    run->Start();
    ASSERT_TRUE(held.tryAcquire(1, kWaitMs));
    run->Abort(); // as the destructor does; seen right after the hook
    goOn.release();
    run.reset();
    EXPECT_EQ(filesEntered.load(), 2);
}
} // namespace
