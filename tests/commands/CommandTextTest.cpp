// The command language: names and arguments cut out of texts, typed lines matched to rows,
// calls written back as text, and the help.
#include "commands/console/CommandText.h"
#include "ActionTestSupport.h"
#include "common/TextLists.h"

#include <gtest/gtest.h>

#include <QFile>

#include <random>

namespace {

// Found is kept apart from Name because an empty name alone does not tell the outcome: an empty
// text is not found, while a text of blanks is found with an empty name.
struct NAME_CASE
{
    const char *Text;
    const char *Name;
    bool Found;
};

// Quoted runs parallel to Args, with one exception: an unquoted void yields no argument but still
// leaves one false flag, so the two lists can differ in length.
struct SPLIT_CASE
{
    const char *Text;
    QStringList Args;
    QList<bool> Quoted;
};

QStringList Args(std::initializer_list<const char *> items)
{
    return TextList(items);
}

} // namespace

TEST(CommandText, NameFromText)
{
    // In call form the name is the word in front of the parenthesis and needs two characters:
    // "ab(1)" gives ab, while "a(1)" and "x y(1)" are not found. Words before it, such as the
    // return type of a prototype, are skipped.
    const NAME_CASE cases[] = {
        {"", "", false},
        {"Window.Show Console", "Window.Show", true},
        {"   Debug.Halt", "Debug.Halt", true},
        {"   ", "", true},
        {"__api__ int File.Open (const char* sFilePath);", "File.Open", true},
        {"__api__ int Find.Text(const char* sFindWhat);", "Find.Text", true},
        {"Window.Show   (\"x\")", "Window.Show", true},
        {"(1)", "", false},
        {"a(1)", "", false},
        {" a(1)", "", false},
        {"ab(1)", "ab", true},
        {"x y(1)", "", false},
        {"Util.Log \"a(b\"", "Util.Log", true}, // a "(" in quotes makes no call form
    };
    for (const NAME_CASE &c : cases) {
        bool found = !c.Found;
        EXPECT_EQ(ACTION_NameFromText(QString::fromUtf8(c.Text), &found), QLatin1String(c.Name)) << c.Text;
        EXPECT_EQ(found, c.Found) << c.Text;
    }
}

TEST(CommandText, SplitArgs)
{
    // Empty arguments are counted strictly: "()" has none, "( )" has one and "(,)" has two. In
    // word form two blanks in a row enclose an empty argument, so "a  b" gives three. A call
    // without its closing parenthesis gives none, but an unclosed quote still gives its text.
    const SPLIT_CASE cases[] = {
        {"Util.Log (\"a,b\")", Args({"a,b"}), {true}},
        {"Util.Log (a,b)", Args({"a", "b"}), {false, false}},
        {"File.NewProject (void)", {}, {false}},
        {"File.NewProject (VOID)", {}, {false}},
        {"Util.Log (\"void\")", Args({"void"}), {true}}, // a quoted "void" is text
        {"File.NewProject ()", {}, {}},
        {"Util.Log ( )", Args({""}), {false}},
        {"Util.Log (,)", Args({"", ""}), {false, false}},
        {"Util.Log a  b", Args({"a", "", "b"}), {false, false, false}},
        {"Util.Log", {}, {}},
        {"Util.Log (1", {}, {}},
        {"Window.Show (\"Console\");", Args({"Console"}), {true}},
        {"Window.Show \"Con sole\" 2", Args({"Con sole", "2"}), {true, false}},
        {"Target.ReadU32 ( 0x10 , 3 )", Args({"0x10", "3"}), {false, false}},
        // Quoted ")", "(" and "^" belong to the argument.
        {"Util.Log (\"a)b\")", Args({"a)b"}), {true}},
        {"Util.Log (\"smile :)\");", Args({"smile :)"}), {true}},
        {"Util.Log (\"x^y\", \"p,q\")", Args({"x^y", "p,q"}), {true, true}},
        {"Util.Log \"a^b c\" d^e", Args({"a^b c", "d^e"}), {true, false}},
        {"Util.Log (\"(\")", Args({"("}), {true}},
        {"Util.Log (\"unclosed)", Args({"unclosed"}), {true}},
        // In word form a comma after a quoted argument separates as in call form; inside quotes
        // commas and blanks belong to the argument, and after an unquoted word a comma stays in it.
        {"Debug.SaveSnapshot \"<p>\", 0x7F", Args({"<p>", "0x7F"}), {true, false}},
        {"Debug.SaveSnapshot \"<p>\",0x7F", Args({"<p>", "0x7F"}), {true, false}},
        {"Debug.SaveSnapshot \"<p>\" , 0x7F", Args({"<p>", "0x7F"}), {true, false}},
        {"Debug.SaveSnapshot \"a, b c\", 4", Args({"a, b c", "4"}), {true, false}},
        {"Debug.SaveSnapshot \"a \"\"b\", 1", Args({"a \"\"b", "1"}), {true, false}},
        {"Util.Log \"x\",\"y, z\"", Args({"x", "y, z"}), {true, true}},
        {"Util.Log \"x\" \"y\"", Args({"x", "y"}), {true, true}},
        {"Util.Log a,b c", Args({"a,b", "c"}), {false, false}},
        {"Debug.SaveSnapshot (\"<p>\", 0x7F)", Args({"<p>", "0x7F"}), {true, false}},
    };
    for (const SPLIT_CASE &c : cases) {
        QList<bool> quoted;
        EXPECT_EQ(ACTION_SplitArgs(QString::fromUtf8(c.Text), &quoted), c.Args) << c.Text;
        EXPECT_EQ(quoted, c.Quoted) << c.Text;
    }
}

TEST(CommandText, ParseCommandMatchesNamesCountsAndKinds)
{
    CLinkedActions linked;
    struct PARSE_CASE
    {
        const char *Text;
        int Id;            // 408: not found
        const char *Error; // expected error when not found ("-" leaves it unchanged)
        QStringList Stored;
    };
    // The kind check works in both directions: a string parameter wants quotes, so Window.Show
    // (Console) fails, and a number refuses them, so Target.ReadU32 ("0x10") fails. A wrong count
    // is no parse error, so a handler has to check the count itself.
    const PARSE_CASE cases[] = {
        {"Window.Show (\"Console\");", 105, "", Args({"Console"})},
        {"window.show \"Console\"", 105, "", Args({"Console"})},
        {"WINDOW.SHOW(\"Console\")", 105, "", Args({"Console"})},
        {"Window.Show (Console)", 408, "wrong argument type: Console", {}},
        {"Window.Show Console", 408, "wrong argument type: Console", {}},
        {"Window.Show (\"a\", \"b\")", 105, "", Args({"a", "b"})}, // count mismatch: no kind check
        {"Edit.Break (\"main.c:3\", \"\", 0, 0, \"\", \"\", \"\")", 203, "",
         Args({"main.c:3", "", "0", "0", "", "", ""})},
        {"View.InstrTrace (2)", 167, "", Args({"2"})},
        {"watch (\"g_x\")", 260, "", Args({"g_x"})},
        {"Debug.Halt", 45, "", {}},
        {"debug.halt();", 45, "", {}},
        {"Foo.Bar (1);", 408, "unknown command", {}},
        {"(1)", 408, "-", {}},
        {"Target.ReadU32 (\"0x10\")", 408, "wrong argument type: 0x10", {}},
        {"Target.ReadU32 0x20000000", 217, "", Args({"0x20000000"})},
        {"Debug.SaveSnapshot \"<p>\", 0x7F", 58, "", Args({"<p>", "0x7F"})},
    };
    for (const PARSE_CASE &c : cases) {
        // Several rows share id 105, so arguments stored by an earlier row must be gone before
        // Stored is compared.
        ACTION_ResetCall(c.Id);
        // The dash differs from the expected messages, which lets the "(1)" row show that a text
        // without a name leaves the error untouched.
        QString error = QStringLiteral("-");
        bool found = false;
        const USER_ACTION row = ACTION_ParseCommand(QString::fromUtf8(c.Text), &error, &found);
        EXPECT_EQ(row.Id, c.Id) << c.Text;
        EXPECT_EQ(found, c.Id != 408) << c.Text;
        if (c.Id == 408) {
            EXPECT_EQ(error, QString::fromUtf8(c.Error)) << c.Text;
            continue;
        }
        EXPECT_EQ(row.pAction, ACTION_GetQAction(c.Id));
        EXPECT_EQ(ACTION_GetArgs(c.Id), c.Stored) << c.Text;
        // Without arguments the action must carry an invalid QVariant; a stored empty list would
        // be valid and fail here.
        if (c.Stored.isEmpty()) {
            EXPECT_FALSE(ACTION_GetQAction(c.Id)->data().isValid()) << c.Text;
        }
    }
}

TEST(CommandText, FormatCallText)
{
    CLinkedActions linked;
    struct FORMAT_CASE
    {
        int Id;
        QStringList Args;
        const char *Text;
    };
    // Arguments are translated on the way out: "Reset & Halt" becomes its constant RM_RESET_HALT,
    // and "1234 Hz", which has no constant, is cut to 1234. A string already wrapped in quotes is
    // not quoted again. Row 59 has no command name, so its text stays empty.
    const FORMAT_CASE cases[] = {
        {136, Args({"1", "0x10"}), "Project.SetJTAGConfig (1, 0x10);"},
        {74, {}, "Help.Commands();"},
        {105, Args({"Console"}), "Window.Show (\"Console\");"},
        {53, Args({"Reset & Halt"}), "Debug.SetResetMode (RM_RESET_HALT);"},
        {53, Args({"rm_reset_halt"}), "Debug.SetResetMode (RM_RESET_HALT);"},
        {197, Args({"0x100", "4 MHz"}), "Break.SetEx (0x100, FREQ_4_MHZ);"},
        {197, Args({"0x100", "1234 Hz"}), "Break.SetEx (0x100, 1234);"},
        {76, Args({"(a, b)"}), "Util.Log (\"(a, b)\");"},
        {19, Args({"\"kept\""}), "Edit.Copy (\"kept\");"},
        {59, Args({"x"}), ""},
    };
    for (const FORMAT_CASE &c : cases) {
        ACTION_SetArgList(c.Id, c.Args);
        // Preset to a status that no row expects, so a formatter that does not write it is
        // noticed.
        ACTION_FORMAT_STATUS status = ACTION_FORMAT_UNSAFE_ARGUMENT;
        EXPECT_EQ(ACTION_FormatCallText(ACTION_GetInfo(c.Id), &status), QString::fromUtf8(c.Text)) << c.Text;
        EXPECT_EQ(status, c.Text[0] ? ACTION_FORMAT_OK : ACTION_FORMAT_NO_NAME);
    }
    // Canceled, idle and unlinked rows are formatted without arguments.
    ACTION_MarkCanceled(105);
    // The table left "Console" stored for this row, so the empty parentheses show that canceling
    // alone hides it.
    EXPECT_EQ(ACTION_FormatCall(105), QStringLiteral("Window.Show();"));
    ACTION_ResetCall(105);
    EXPECT_EQ(ACTION_FormatCall(105), QStringLiteral("Window.Show();"));
}

TEST(CommandText, FormatRefusesArgumentsThatWouldEndTheString)
{
    CLinkedActions linked;
    // Put between quotes, the second text would close the call and add Target.EraseChip as a
    // further command, and a line break would cut the call in two. Quotes around the whole text,
    // as with "kept" above, are accepted.
    const QStringList unsafe = TextList({"say \"hi\"", "x\");Target.EraseChip();//", "two\nlines", "cr\r"});
    for (const QString &argument : unsafe) {
        for (int id : {76 /* Util.Log */, 196 /* Break.Set, not a string */}) {
            ACTION_SetArgList(id, {argument});
            ACTION_FORMAT_STATUS status = ACTION_FORMAT_OK;
            QString error;
            EXPECT_EQ(ACTION_FormatCallText(ACTION_GetInfo(id), &status, &error), QString())
                << argument.toStdString();
            EXPECT_EQ(status, ACTION_FORMAT_UNSAFE_ARGUMENT);
            EXPECT_TRUE(error.contains(QStringLiteral("double quote"))) << error.toStdString();
        }
    }
}

// Every command's call with random arguments of the declared kinds reads back as the same
// command with the same arguments.
TEST(CommandText, FormattedCallsOfEveryPrototypeParseBack)
{
    CLinkedActions linked;
    std::mt19937 random(20261214);
    // Holds separators, parentheses and characters outside ASCII, but no double quote and no line
    // break, because the formatter refuses those and the round trip could not succeed.
    const QString stringChars = QStringLiteral("abcXYZ019 _./\\,;()^#$%&*+-=[]{}<>|~!?'`äö€");
    auto randomText = [&] {
        QString text;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            text += stringChars.at(int(random() % stringChars.size()));
        return text;
    };
    auto randomNumber = [&] {
        // One draw has 32 bits, so two fill the upper and lower half of the value. The texts must
        // come back letter for letter, in decimal as well as in hexadecimal, where 255 is written
        // 0xFF.
        const U64 value = (U64(random()) << 32) | random();
        switch (random() % 3) {
        case 0:
            return QString::number(value % 1000);
        case 1:
            return QStringLiteral("0x") + QString::number(value, 16).toUpper();
        default:
            return QString::number(value);
        }
    };
    int commands = 0;
    for (int id = 0; id < ACTION_COUNT; ++id) {
        if (!ACTION_GetInfo(id).Prototype[0])
            continue;
        ++commands;
        for (int round = 0; round < 4; ++round) {
            QStringList arguments;
            for (int i = 0; i < ACTION_GetParamCount(id); ++i)
                arguments.append(ACTION_IsStringParam(id, i) ? randomText() : randomNumber());
            ACTION_SetArgList(id, arguments);
            const QString text = ACTION_FormatCall(id);
            // Without this reset ACTION_GetArgs would still return the arguments set above, even
            // if parsing stored nothing.
            ACTION_ResetCall(id);
            QString error;
            bool found = false;
            const USER_ACTION row = ACTION_ParseCommand(text, &error, &found);
            ASSERT_TRUE(found) << text.toStdString() << " " << error.toStdString();
            EXPECT_EQ(row.Id, id) << text.toStdString();
            EXPECT_EQ(ACTION_GetArgs(id), arguments) << text.toStdString();
        }
    }
    // Guards the skip above: a row that lost its prototype would otherwise drop out unnoticed.
    // Adding or removing a command means changing this number.
    EXPECT_EQ(commands, 224);
}

TEST(CommandText, HelpListsLinkedCommandsAsTheGoldenFile)
{
    CLinkedActions linked;
    QFile file(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/help.golden.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList golden = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file ends in a line break, so the split leaves an empty last entry that is no help line.
    golden.removeLast();
    const QStringList help = ACTION_GetHelpLines();
    ASSERT_EQ(help.size(), golden.size());
    for (int i = 0; i < golden.size(); ++i)
        EXPECT_EQ(help.at(i).toStdString(), golden.at(i).toStdString()) << "line " << i + 1;

    // Commands of windows that do not exist are missing.
    CLinkedActions fewer({2, 45, 59, 105});
    // The first four lines are rules, a blank and the header. Row 59 is linked but has no command
    // name, so four rows give three names, ordered by name and not by id.
    const QStringList names = ACTION_GetCommandNamesOfLines(ACTION_GetHelpLines().mid(4));
    EXPECT_EQ(names, TextList({"Debug.Halt", "File.Open", "Window.Show"}));
}

TEST(CommandText, CommandNamesOfLines)
{
    const QStringList lines = TextList({"  File.Open (\"a.elf\");", "", "Project.SetDevice (\"X\");",
                                        "Foo.Bar (1);", "(x)", "File.Open (\"b.elf\");", "Watch (\"x\");"});
    // Order and repeats are kept, and the blank line leaves an empty entry. Foo.Bar and (x)
    // together leave one empty entry and the Watch line leaves none, so seven lines give five
    // entries that cannot be matched to the lines by index.
    EXPECT_EQ(ACTION_GetCommandNamesOfLines(lines),
              TextList({"File.Open", "", "Project.SetDevice", "", "File.Open"}));
}
