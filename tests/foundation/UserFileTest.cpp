/*
 * Checks how CUserFile splits a settings file of "Key=value,Key=value" lines and looks up lines
 * and values in it, and how the two free functions sort such lines and derive the file's path from
 * the project path. Most tests write real files into a temporary folder; the prefix test uses a
 * virtual file of VFile instead. Whatever cannot be found comes back empty, not as an error.
 */
#include "foundation/UserFile.h"
#include "common/LogCapture.h"
#include "foundation/VFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// Returns the path for direct use in a constructor. The QFile is closed on return, so the bytes
// are on disk before the reader opens the file.
QString WriteFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(UserFile, LinesOfAFileWithAndWithoutFinalLineEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A final line end opens one more, empty line, hence three lines for two entries. Indexes
    // outside the list, negative ones too, read as empty text.
    CUserFile ended(WriteFile(dir, "ended.user", "A=1\nB=2\n"));
    EXPECT_EQ(ended.GetLines().size(), 3);
    EXPECT_EQ(S(ended.GetLine(0)), "A=1");
    EXPECT_EQ(S(ended.GetLine(1)), "B=2");
    EXPECT_EQ(S(ended.GetLine(2)), "");
    EXPECT_EQ(S(ended.GetLine(3)), "");
    EXPECT_EQ(S(ended.GetLine(-1)), "");

    // Written on Windows and without a final line end: the same lines, no CR left.
    CUserFile windows(WriteFile(dir, "windows.user", "A=1\r\nB=2"));
    EXPECT_EQ(windows.GetLines(), QStringList({"A=1", "B=2"}));
    EXPECT_EQ(S(windows.GetValue(1, "B")), "2");

    // The literal is split before "e" because that letter is a hex digit and would be taken into
    // the escape \x9F.
    CUserFile utf8(WriteFile(dir, "utf8.user",
                             "Window=Gr\xC3\xBC\xC3\x9F"
                             "e"));
    EXPECT_EQ(utf8.GetValue(0, "Window"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                            "e"));
}

TEST(UserFile, MissingAndEmptyFilesHaveNoLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &path : {dir.filePath("missing.user"), WriteFile(dir, "empty.user", ""), QString()}) {
        CUserFile file(path);
        EXPECT_TRUE(file.GetLines().isEmpty());
        EXPECT_TRUE(file.GetLines("A").isEmpty());
        EXPECT_EQ(S(file.GetLine(0)), "");
        EXPECT_EQ(S(file.GetValue(0, "A")), "");
        EXPECT_EQ(file.GetPath(), path);
    }
}

TEST(UserFile, ValuesMatchWholeKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CUserFile file(WriteFile(dir, "values.user",
                             "Window=Memory,Visible=1,Size=100=200\n"
                             "Window=Source,FontSize=9,Size=640,Flag,Empty=\n"));
    const std::tuple<int, const char *, const char *> cases[] = {
        {0, "Visible", "1"},
        {0, "Size", "100"}, // the value ends at a second "="
        {0, "Window", "Memory"},
        {0, "visible", ""}, // case counts
        {0, "Vis", ""},     // part of a key is not the key
        {0, "", ""},
        {1, "Size", "640"}, // not the FontSize before it
        {1, "FontSize", "9"},
        {1, "Flag", ""},
        {1, "Empty", ""},
        {1, "Memory", ""}, // values are not keys
        {2, "Window", ""},
        {7, "Window", ""},
    };
    for (const auto &[line, key, value] : cases)
        EXPECT_EQ(S(file.GetValue(line, key)), value) << line << " " << key;
}

TEST(UserFile, LinesByPrefix)
{
    QFile virtualFile;
    // An empty name makes the file virtual, and it must be opened before it takes data. CUserFile
    // then finds it by name alone, so nothing is written to disk.
    VFile::SetFileName("", virtualFile);
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, virtualFile));
    // sizeof counts the terminating zero of the literal; the - 1 below keeps it out of the file.
    const char text[] = "Abc=1\nAbd=2\nabx=3";
    VFile::WriteData(text, sizeof text - 1, virtualFile);

    CUserFile file(virtualFile.fileName());
    EXPECT_EQ(file.GetLines("Ab"), QStringList({"Abc=1", "Abd=2"}));
    EXPECT_EQ(file.GetLines(""), QStringList({"Abc=1", "Abd=2", "abx=3"}));
    EXPECT_TRUE(file.GetLines("Abc=1,").isEmpty());
}

TEST(UserFile, SortByKeyKeepsTheOrderOfEqualKeys)
{
    // Only the text before the first "=" is compared: "Window=x,Size=1" stays before "Window=a"
    // although "x" sorts after "a". A line without "=" is a key as a whole.
    const std::pair<QStringList, QStringList> cases[] = {
        {{"b=1", "a=2", "b=0", "c"}, {"a=2", "b=1", "b=0", "c"}},
        // Code-unit order: upper case before lower case; the key ends at "=".
        {{"b=1", "B=2", "a=3", "ab=0"}, {"B=2", "a=3", "ab=0", "b=1"}},
        {{"Window=x,Size=1", "Window=a", "Win"}, {"Win", "Window=x,Size=1", "Window=a"}},
        {{}, {}},
    };
    for (const auto &[input, expected] : cases) {
        // The sort works in place and the table is const, so each row is copied first.
        QStringList lines = input;
        UserFile_SortLines(lines);
        EXPECT_EQ(lines, expected) << S(input.join(' '));
    }
}

TEST(UserFile, PathBesideTheProject)
{
    // A .vorproj name gets ".user" appended, while .js is first replaced by .vorproj, so script
    // and project share one user file. A file name without extension gives no path.
    const std::pair<const char *, const char *> cases[] = {
        {"board.vorproj", "board.vorproj.user"},
        {"/home/u/board.vorproj", "/home/u/board.vorproj.user"},
        {"/home/u/board.js", "/home/u/board.vorproj.user"},
        {"/home/u/board", ""},
        {"/home/u.v2/board", ""}, // a dot in a folder name does not count
        {"/home/u.v2/a.b.vorproj", "/home/u.v2/a.b.vorproj.user"},
        {"C:\\proj.d\\board.vorproj", "C:\\proj.d\\board.vorproj.user"},
        {"", ""},
    };
    for (const auto &[project, user] : cases)
        EXPECT_EQ(S(UserFile_GetPath(project)), user) << project;
}
