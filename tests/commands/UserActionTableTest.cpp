// The user-action table against its reviewed golden dump, and the lookups over it.
#include "ActionTestSupport.h"
#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "common/TextLists.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QKeySequence>
#include <QSet>

namespace {

// Checks the user-action table in two ways: it dumps rows and name pairs as tab-separated lines
// and compares them with a golden file, then probes the lookups with chosen ids. The helpers feed
// these checks: FlagLetters packs seven flags into one column for DumpTable, and CountRows turns a
// predicate into a total. Ids run from 0 to ACTION_COUNT - 1, and the id ACTION_COUNT gets a
// sentinel row, which the dump includes and the counts leave out. The tests read the table
// unlinked, except the last one, which links three rows and then resets the registry.
QString GoldenPath(const char *name)
{
    return QStringLiteral(TELVO_TEST_DATA_DIR "/golden/") + QLatin1String(name);
}

QString FlagLetters(const USER_ACTION &row)
{
    // The order of these values must match the letters in "CMQRSEU", because one index picks both.
    // A row with just IsCommand and ResetAfterRun set hits indexes 0 and 3 and gives "CR".
    QString flags;
    const U8 values[] = {row.IsCommand,   row.MayRepeat,    row.KeepQuotes, row.ResetAfterRun,
                         row.ShowsResult, row.EchoAfterRun, row.UntypedArgs};
    for (int i = 0; i < 7; ++i) {
        if (values[i])
            flags += QLatin1Char("CMQRSEU"[i]);
    }
    // A dash keeps the column from being empty, so a row without flags stays visible in the golden
    // file.
    return flags.isEmpty() ? QStringLiteral("-") : flags;
}

// The table dumped in the golden file's columns, from the lookups.
QStringList DumpTable()
{
    QStringList lines{
        QStringLiteral("# id\tflags\tshortcut\tobject\tprototype\targ labels\tsysvar\thas entry")};
    // The bound is inclusive on purpose: the last pass asks for ACTION_COUNT and dumps the
    // sentinel. With 408 actions that makes 409 lines.
    for (int id = 0; id <= ACTION_COUNT; ++id) {
        const USER_ACTION &row = ACTION_GetInfo(id);
        lines.append(QStringList{QString::number(row.Id), FlagLetters(row), QString::fromLatin1(row.Shortcut),
                                 QString::fromLatin1(row.ObjectName), QString::fromLatin1(row.Prototype),
                                 QString::fromLatin1(row.ArgLabels), QString::number(row.SysVarId),
                                 QString::number(row.Entry != nullptr ? 1 : 0)}
                         .join(QLatin1Char('\t')));
    }
    // The index goes in first, then both names in a single arg call. Replacing them together means
    // a percent sign inside the first name can't be taken for the placeholder of the second.
    for (int i = 0; i < ACTION_LEGACY_NAME_COUNT; ++i) {
        lines.append(QStringLiteral("legacy\t%1\t%2\t%3")
                         .arg(i)
                         .arg(QLatin1String(ACTION_GetLegacyPairs()[i].First),
                              QLatin1String(ACTION_GetLegacyPairs()[i].Second)));
    }
    for (int i = 0; i < ACTION_SHORTCUT_ALIAS_COUNT; ++i) {
        lines.append(QStringLiteral("alias\t%1\t%2\t%3")
                         .arg(i)
                         .arg(QLatin1String(ACTION_GetShortcutAliases()[i].First),
                              QLatin1String(ACTION_GetShortcutAliases()[i].Second)));
    }
    return lines;
}

// Stops before ACTION_COUNT, so the sentinel, which has ResetAfterRun set, doesn't add one to the
// totals.
int CountRows(const std::function<bool(const USER_ACTION &)> &predicate)
{
    int count = 0;
    for (int id = 0; id < ACTION_COUNT; ++id)
        count += predicate(ACTION_GetInfo(id)) ? 1 : 0;
    return count;
}

} // namespace

TEST(UserActionTable, DumpEqualsTheGoldenFile)
{
    const QStringList golden = ReadLines(GoldenPath("user_actions.tsv"));
    // One header, 409 rows including the sentinel, 34 legacy pairs and 3 shortcut aliases: 447
    // lines. Adding an action or a pair means changing this sum and the golden file together.
    ASSERT_EQ(golden.size(), 1 + 409 + 34 + 3);
    const QStringList dump = DumpTable();
    // Must be fatal: the loop below indexes both lists by the golden size.
    ASSERT_EQ(dump.size(), golden.size());
    for (int i = 0; i < golden.size(); ++i)
        EXPECT_EQ(dump.at(i).toStdString(), golden.at(i).toStdString()) << "line " << i + 1;
}

TEST(UserActionTable, InvariantsOfRowsAndFlags)
{
    for (int id = 0; id < ACTION_COUNT; ++id) {
        EXPECT_EQ(ACTION_GetInfo(id).Id, id);
        // No action is linked in this test, so a pointer here would mean that an earlier test left
        // its links behind.
        EXPECT_EQ(ACTION_GetInfo(id).pAction, nullptr);
        // A null QString compares equal to an empty one, so this demands a name with at least one
        // character.
        EXPECT_NE(QString::fromLatin1(ACTION_GetInfo(id).ObjectName), QString());
        // Every QAction gets a status tip (a sentence) and a tool tip.
        EXPECT_TRUE(QString::fromLatin1(ACTION_GetInfo(id).Description).at(0).isUpper()) << id;
        EXPECT_NE(QString::fromLatin1(ACTION_GetInfo(id).ToolTip), QString()) << id;
    }
    // Builds a predicate from a member pointer, so a flag can be counted by naming its field.
    auto has = [](auto member) { return [member](const USER_ACTION &row) { return row.*member != 0; }; };
    EXPECT_EQ(CountRows([](const USER_ACTION &row) { return row.Prototype[0] != 0; }), 224);
    EXPECT_EQ(CountRows([](const USER_ACTION &row) { return row.Entry != nullptr; }), 216);
    // The totals fit together: 224 rows with a prototype plus these 184 with neither make 408, so
    // no row has an entry without a prototype.
    EXPECT_EQ(CountRows([](const USER_ACTION &row) { return row.Prototype[0] == 0 && !row.Entry; }), 184);
    EXPECT_EQ(CountRows(has(&USER_ACTION::IsCommand)), 250);
    EXPECT_EQ(CountRows(has(&USER_ACTION::MayRepeat)), 119);
    EXPECT_EQ(CountRows(has(&USER_ACTION::KeepQuotes)), 2);
    EXPECT_EQ(CountRows(has(&USER_ACTION::ResetAfterRun)), 394);
    EXPECT_EQ(CountRows(has(&USER_ACTION::ShowsResult)), 16);
    EXPECT_EQ(CountRows(has(&USER_ACTION::EchoAfterRun)), 69);
    EXPECT_EQ(CountRows(has(&USER_ACTION::UntypedArgs)), 1);
    // ShowsResult implies EchoAfterRun: the 16 rows counted above lie within the 69.
    EXPECT_EQ(CountRows([](const USER_ACTION &row) { return row.ShowsResult && !row.EchoAfterRun; }), 0);
    // These eight are the whole difference between 224 prototypes and 216 entries: commands that
    // have a prototype but no entry function.
    for (int id : {10, 11, 19, 20, 298, 299, 336, 337}) {
        EXPECT_NE(ACTION_GetInfo(id).Prototype[0], 0) << id;
        EXPECT_EQ(ACTION_GetInfo(id).Entry, nullptr) << id;
    }

    // Object names, command names and (name, parameter count) are unique; every prototype
    // yields a name; every shortcut is a key sequence Qt reads.
    QSet<QString> objectNames, commands;
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const USER_ACTION &row = ACTION_GetInfo(id);
        // Lower-casing makes the check stricter than plain equality: two object names that differ
        // just in case count as a clash.
        EXPECT_FALSE(objectNames.contains(QString::fromLatin1(row.ObjectName).toLower())) << id;
        objectNames.insert(QString::fromLatin1(row.ObjectName).toLower());
        if (row.Shortcut[0]) {
            EXPECT_FALSE(QKeySequence::fromString(QString::fromLatin1(row.Shortcut)).isEmpty())
                << row.Shortcut;
        }
        // Rows without a prototype have an empty name and no parameters. Their keys would be "/0"
        // each time and collide from the second row on.
        if (!row.Prototype[0])
            continue;
        // The parameter count is part of the key, as in "File.Open/1", so the same name with
        // another count would not clash here.
        const QString key = ACTION_GetName(id) + QLatin1Char('/') + QString::number(ACTION_GetParamCount(id));
        EXPECT_FALSE(ACTION_GetName(id).isEmpty()) << id;
        EXPECT_FALSE(commands.contains(key)) << key.toStdString();
        commands.insert(key);
    }
}

TEST(UserActionTable, SentinelAnswersForIdsOutsideTheTable)
{
    // Covers one below the range, the first id past it, one far beyond and the smallest int, which
    // a careless offset or negation would overflow.
    for (int id : {-1, 408, 100000, INT_MIN}) {
        const USER_ACTION &row = ACTION_GetInfo(id);
        EXPECT_EQ(row.Id, 408);
        EXPECT_STREQ(row.Prototype, "");
        EXPECT_EQ(row.pAction, nullptr);
        EXPECT_EQ(row.SysVarId, 0);
        // The one flag the sentinel carries; FlagLetters prints its row as "R".
        EXPECT_EQ(row.ResetAfterRun, 1);
        EXPECT_EQ(row.IsCommand + row.MayRepeat + row.KeepQuotes + row.ShowsResult + row.EchoAfterRun +
                      row.UntypedArgs,
                  0);
        EXPECT_EQ(ACTION_GetName(id), QString());
        EXPECT_EQ(ACTION_GetParamCount(id), 0);
        // Without a row to consult, the answer falls back to "is a string".
        EXPECT_TRUE(ACTION_IsStringParam(id, 0));
    }
}

TEST(UserActionTable, LookupsByNameLegacyNameShortcutAndSystemVariable)
{
    struct NAME_CASE
    {
        int Id;
        const char *Name;
        int ParamCount;
        const char *Legacy;
    };
    // The cases mix plain commands, a row without a prototype (59), one with a prototype but no
    // entry (299), long parameter lists (188 and 203) and rows that also have a legacy name. An
    // empty Legacy means the lookup must return an empty string.
    const NAME_CASE names[] = {
        {2, "File.Open", 1, ""},
        {0, "File.NewProject", 0, ""},
        {3, "File.OpenProjectInEditor", 0, ""},
        {59, "", 0, ""},
        {299, "Source.OpenIncludeFile", 1, ""},
        {159, "Project.SetMemZoneRunning", 1, ""},
        {188, "Break.SetOnData", 6, ""},
        {203, "Break.Edit", 7, "Edit.Break"},
        {167, "Show.InstTrace", 1, "View.InstrTrace"},
        {260, "Watch.Add", 1, "Watch"},
        {34, "Tools.VortaSettings", 0, "Edit.VortaSettings"},
        {237, "Export.Trace", 2, "Trace.ExportCSV"},
    };
    for (const NAME_CASE &c : names) {
        EXPECT_EQ(ACTION_GetName(c.Id), QLatin1String(c.Name)) << c.Id;
        EXPECT_EQ(ACTION_GetParamCount(c.Id), c.ParamCount) << c.Id;
        EXPECT_EQ(ACTION_GetLegacyName(c.Id), QLatin1String(c.Legacy)) << c.Id;
    }
    EXPECT_EQ(ACTION_GetLegacyPrototype(260), QStringLiteral("__api__ int Watch (const char* sExpr);"));
    EXPECT_EQ(ACTION_GetLegacyPrototype(2), QString());

    EXPECT_EQ(ACTION_FindIdByName(QStringLiteral("File.Open")), 2);
    // Name lookup is case-sensitive and knows current names, not legacy ones: "Watch" is the
    // legacy name of 260, yet gives -1.
    EXPECT_EQ(ACTION_FindIdByName(QStringLiteral("file.open")), -1);
    EXPECT_EQ(ACTION_FindIdByName(QStringLiteral("Watch")), -1);

    // Reduces the returned rows to their ids, so a result can be compared with a list, order
    // included.
    auto ids = [](const QList<USER_ACTION> &rows) {
        QList<int> result;
        for (const USER_ACTION &row : rows)
            result.append(row.Id);
        return result;
    };
    EXPECT_EQ(ids(ACTION_FindByShortcutAlias(QStringLiteral("Ctrl+="))), QList<int>{288});
    EXPECT_EQ(ids(ACTION_FindByShortcutAlias(QStringLiteral("="))), QList<int>{394});
    // One alias may stand for several actions, so the lookup returns a list instead of a single
    // id.
    EXPECT_EQ(ids(ACTION_FindByShortcutAlias(QStringLiteral("Alt+="))), (QList<int>{266, 289, 327}));
    EXPECT_TRUE(ACTION_FindByShortcutAlias(QStringLiteral("Ctrl++")).isEmpty());
    EXPECT_TRUE(ACTION_FindByShortcutAlias(QString()).isEmpty());

    EXPECT_EQ(ACTION_FindBySysVar(16), 53);
    // Variable 0 is a valid key that finds row 224; a miss is -1, as for variable 1 below.
    EXPECT_EQ(ACTION_FindBySysVar(0), 224);
    EXPECT_EQ(ACTION_FindBySysVar(1), -1);

    const QList<int> on{183, 186, 188, 190, 192, 194, 196, 199};
    // Starts at -1 and ends at ACTION_COUNT to take in one id outside each end. Ids in none of the
    // three lists, such as 184, must give 5.
    for (int id = -1; id <= ACTION_COUNT; ++id) {
        const int expected = on.contains(id)                               ? 1
                             : QList<int>{185, 189, 193, 198}.contains(id) ? 0
                             : QList<int>{187, 191, 195, 200}.contains(id) ? 2
                                                                           : 5;
        EXPECT_EQ(ACTION_GetBreakStateOfAction(id), expected) << id;
    }
}

TEST(UserActionTable, StringParametersOnlyAnswerForLinkedRows)
{
    // Parameter types are answered from linked rows, so the false results below depend on these
    // three ids being linked.
    CLinkedActions linked({2, 192, 196});
    EXPECT_TRUE(ACTION_IsStringParam(2, 0));
    EXPECT_FALSE(ACTION_IsStringParam(196, 0));
    EXPECT_TRUE(ACTION_IsStringParam(192, 0));
    EXPECT_FALSE(ACTION_IsStringParam(192, 1));
    // File.Open has one parameter. An index past the end is false on a linked row, while an
    // unknown id or an unlinked row gives true.
    EXPECT_FALSE(ACTION_IsStringParam(2, 5));
    EXPECT_TRUE(ACTION_IsStringParam(500, 0));
    EXPECT_TRUE(ACTION_IsStringParam(260, 0)); // not linked
    ACTION_ResetRegistry();
    // The same question gave false above; resetting the registry drops the link and brings back
    // the default.
    EXPECT_TRUE(ACTION_IsStringParam(196, 0));
}
