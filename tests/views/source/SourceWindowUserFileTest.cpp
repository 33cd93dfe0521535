// The source window's "OpenDocument" lines of the user file: written in tab order before the
// window line, read back into the same tabs and scroll positions, paths with "," and "="
// surviving, the session-save bit keeping the old lines, and lines that must open nothing.

#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/GuiUtils.h"

#include "views/source/SourceDocumentText.h"

#include "SourceWindowFixture.h"
#include "common/SysVarOverride.h"

#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Three tests pass a session between a source window and a user file in a temporary folder.
// GetUserConfigStr turns the open tabs into text, WriteUserFile puts text on disk, and
// ConfigureUser opens tabs from it, which TabTexts then reads back by label. The first test needs
// two hosts one after the other, so the user file and the first host's source folder must outlive
// that host. The other two start from hand-written lines. An ASSERT failing inside WriteUserFile
// leaves just that helper, and the calling test runs on.
void WriteUserFile(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QStringList TabTexts(CSourceWindow &window)
{
    QStringList texts;
    for (int tab = 0; tab < window.GetTabWidget()->count(); ++tab)
        texts.append(window.GetTabWidget()->tabBar()->tabText(tab));
    return texts;
}

TEST(SourceWindowUserFileTest, OpenDocumentsAreWrittenAndRestored)
{
    // With the flags at 0 the writer lists the window's own tabs; the session-save bit would make
    // it keep the lines already in the file.
    CSysVarOverride saveAll(PREF_SESSION_SAVE_FLAGS, 0);
    QTemporaryDir dir;
    const QString userPath = dir.filePath(QStringLiteral("board.vorproj.user"));
    QString folder; // the first window's document folder, kept for the second one
    QString text;
    {
        CSourceWindowHost host(600, 200);
        CSourceWindow &window = *host.Window;
        const QString first = host.Write(QStringLiteral("first.c"), NumberedLines("line", 200));
        // Both the folder and the file name hold the characters that separate fields and values in
        // a user-file line, so a reader that splits without regard to the quotes would cut the
        // path short.
        const QString odd = host.Write(QStringLiteral("a,b=c/odd, name=x.c"), NumberedLines("line", 150));
        const QString last = host.Write(QStringLiteral("last.c"), NumberedLines("line", 120));
        window.Open(first, DOC_OPEN_APPEND);
        window.Open(odd, DOC_OPEN_APPEND);
        window.Open(last, DOC_OPEN_APPEND);
        // Scroll each document somewhere of its own.
        const int positions[] = {40, 25, 60};
        for (int tab = 0; tab < 3; ++tab) {
            window.SetCurrentTab(tab);
            host.Editor()->GetVScrollBar()->setValue(positions[tab]);
            // A scroll bar clamps values to its range, so this makes sure that the documents are
            // long enough for 40, 25 and 60 before those numbers are expected in the text.
            ASSERT_EQ(host.Editor()->GetVScrollBar()->value(), positions[tab]);
        }
        // The middle tab is current while the text is made, so lines ordered by the current
        // document instead of by tab would fail below.
        window.SetCurrentTab(1);

        text = window.GetUserConfigStr(CUserFile(userPath));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Three document lines and one window line; a line end after the last would add an empty
        // fifth element.
        ASSERT_EQ(lines.size(), 4) << text.toStdString();
        EXPECT_EQ(lines.at(0),
                  QStringLiteral("OpenDocument=\"first.c\", FilePath=\"%1\", Line=40").arg(first));
        EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("OpenDocument=\"odd, name=x.c\"")));
        EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral("Line=60")));
        EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("OpenWindow=\"Source\"")))
            << lines.at(3).toStdString();
        QStringList sorted = lines;
        // The expected tabs are first, odd, last, which is not alphabetical: if sorting put last.c
        // before the odd name, the tab check on the second window would fail.
        UserFile_SortLines(sorted);
        WriteUserFile(userPath, sorted.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        // The window goes; the files stay for the next one.
        host.Dir.setAutoRemove(false);
        folder = host.Dir.path();
    }
    {
        // This host has a new folder of its own, so the tabs can come back just through the
        // absolute FilePath values. The equal window size keeps the scroll ranges comparable.
        CSourceWindowHost host(600, 200);
        CSourceWindow &window = *host.Window;
        window.ConfigureUser(CUserFile(userPath));
        EXPECT_EQ(TabTexts(window), QStringList({QStringLiteral("first.c"), QStringLiteral("odd, name=x.c"),
                                                 QStringLiteral("last.c")}));
        const QString oddPath = folder + QStringLiteral("/a,b=c/odd, name=x.c");
        EXPECT_TRUE(window.IsDocumentOpen(oddPath)) << "the path with \",\" and \"=\" came back whole";
        const int positions[] = {40, 25, 60};
        for (int tab = 0; tab < 3; ++tab) {
            window.SetCurrentTab(tab);
            EXPECT_EQ(host.Editor()->GetVScrollBar()->value(), positions[tab]) << "tab " << tab;
        }
        // Read again while open: nothing more opens, nothing moves.
        window.ConfigureUser(CUserFile(userPath));
        EXPECT_EQ(window.GetTabWidget()->count(), 3);
        // Automatic removal was switched off for the first host's folder, so it is deleted by hand
        // here.
        QDir(folder).removeRecursively();
    }
}

TEST(SourceWindowUserFileTest, SessionSaveBitKeepsTheOldLines)
{
    CSourceWindowHost host;
    const QString userPath = host.Dir.filePath(QStringLiteral("p.vorproj.user"));
    // Neither path exists and the second line has no Line field; both must come back unchanged, as
    // kept text and not as documents looked up again.
    const QString oldLines = QStringLiteral("OpenDocument=\"old.c\", FilePath=\"/nowhere/old.c\", Line=7\n"
                                            "OpenDocument=\"b.c\", FilePath=\"/nowhere/b.c\"\n");
    WriteUserFile(userPath, oldLines + QStringLiteral("OpenWindow=\"Console\"\n"));
    host.Window->Open(host.Write(QStringLiteral("now.c"), "int now;\n"), DOC_OPEN_FRONT);
    CSysVarOverride keepDocuments(PREF_SESSION_SAVE_FLAGS, SESSION_SAVE_OPEN_DOCUMENTS);
    const QStringList lines = host.Window->GetUserConfigStr(CUserFile(userPath)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // Trimming drops the final line end, so the split gives two elements to match the first two
    // lines written.
    EXPECT_EQ(lines.mid(0, 2), oldLines.trimmed().split(QLatin1Char('\n')));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("now.c")));
}

TEST(SourceWindowUserFileTest, LinesThatOpenNothing)
{
    CSourceWindowHost host;
    const QString userPath = host.Dir.filePath(QStringLiteral("p.vorproj.user"));
    const QString big = host.Dir.filePath(QStringLiteral("big.c"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing gives the file a length one byte over the limit without writing its contents.
        ASSERT_TRUE(file.resize(SRCDOC_MAX_FILE_SIZE + 1));
    }
    const QString good = host.Write(QStringLiteral("good.c"), "int good;\n");
    // In turn: a device that never ends, a folder, a file over the limit, a missing file, a key in
    // lower case, and a good path whose Line is not a number. Only that last fault is forgiven, so
    // its document opens.
    WriteUserFile(userPath, QStringLiteral("OpenDocument=\"zero\", FilePath=\"/dev/zero\", Line=1\n"
                                           "OpenDocument=\"dir\", FilePath=\"%1\", Line=1\n"
                                           "OpenDocument=\"big.c\", FilePath=\"%2\", Line=1\n"
                                           "OpenDocument=\"gone.c\", FilePath=\"%1/gone.c\", Line=1\n"
                                           "opendocument=\"good.c\", FilePath=\"%3\"\n"
                                           "OpenDocument=\"good.c\", FilePath=\"%3\", Line=abc\n")
                                .arg(host.Dir.path(), big, good));
    host.Window->ConfigureUser(CUserFile(userPath));
    EXPECT_EQ(TabTexts(*host.Window), QStringList{QStringLiteral("good.c")});
    EXPECT_EQ(host.Window->GetFile(good).SliderPos, 0) << "a Line that is no number restores 0";
}

} // namespace
