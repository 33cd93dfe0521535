// The action registry: linking, call state, results and execution, offscreen.
#include "ActionTestSupport.h"
#include "commands/console/CommandText.h"
#include "common/TextLists.h"
#include "foundation/AppEnv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <functional>

namespace {

// Error texts are compared whole, closing period included. With a detail, the period gives way to
// a colon: "Invalid parameter." and "xyz" become "Invalid parameter: xyz".
const QString WRONG_COUNT = QStringLiteral("Wrong parameter count.");
const QString INVALID_PARAMETER = QStringLiteral("Invalid parameter.");

// Qt warnings raised while the object lives.
class CWarningCapture
{
public:
    // Qt has one message handler for the whole process, so the previous one is kept and put back
    // on destruction. Captures that overlap must end in reverse order, or the wrong handler stays
    // installed.
    CWarningCapture() { m_Previous = qInstallMessageHandler(&CWarningCapture::Handler); }
    ~CWarningCapture() { qInstallMessageHandler(m_Previous); }
    // The list is static because Qt calls the handler as a plain function, without an object. It
    // outlives each capture, so a test clears it before counting.
    static QStringList &Warnings()
    {
        static QStringList warnings;
        return warnings;
    }

private:
    // Nothing is passed on to the previous handler: while a capture lives, warnings go to the list
    // and other messages are dropped.
    static void Handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            Warnings().append(text);
    }
    QtMessageHandler m_Previous = nullptr;
};

// Kept at file scope so that the plain function below can fill it. It is cleared before each case,
// since a case may compare the whole list.
QStringList DisabledLines;
void RecordDisabled(const QString &name)
{
    DisabledLines.append(name + QStringLiteral(": Command disabled"));
}

// One row of the table: Name labels failures through SCOPED_TRACE, and Run gets actions linked
// freshly for that row.
struct REGISTRY_CASE
{
    const char *Name;
    std::function<void(CLinkedActions &)> Run;
};

// Ids used below: 2 File.Open (1 string), 19 Edit.Copy (keeps quotes), 45 Debug.Halt (none),
// 76 Util.Log (1 string), 136 Project.SetJTAGConfig (2 ints), 160 Show.Data (keeps its
// arguments after a run), 220 Target.ReadMemory (bytes).
const REGISTRY_CASE RegistryCases[] = {
    {"exec without values runs with the stored arguments, none after a reset",
     [](CLinkedActions &linked) {
         QStringList seen;
         linked.SetHandler(2, [&] { seen = ACTION_GetArgs(2); });
         ACTION_SetArgs(2, QStringLiteral("a.elf"));
         EXPECT_EQ(ACTION_Exec(2), 0);
         EXPECT_EQ(seen, TextList({"a.elf"}));
         // The reset drops the stored arguments but not the link, so the next run still reaches
         // the handler and sees an empty list.
         ACTION_ResetCall(2);
         EXPECT_EQ(ACTION_Exec(2), 0);
         EXPECT_EQ(seen, QStringList());
     }},
    {"set args without values stores an empty list",
     [](CLinkedActions &) {
         ACTION_SetArgs(2, QStringLiteral("x"));
         ACTION_SetArgs(2);
         EXPECT_EQ(ACTION_GetArgs(2), QStringList());
         // The arguments live in the QAction's data. Setting none must still store a QStringList
         // there rather than an invalid QVariant.
         EXPECT_EQ(ACTION_GetQAction(2)->data().typeId(), QMetaType::QStringList);
     }},
    {"valid values close up, an empty text is an argument",
     [](CLinkedActions &linked) {
         // The invalid QVariant in the middle is skipped and leaves no gap, so three values give
         // the two arguments "1" and "2".
         ACTION_SetArgs(136, 1, QVariant(), 2);
         EXPECT_EQ(ACTION_GetArgs(136), TextList({"1", "2"}));
         bool countOk = false;
         linked.SetHandler(76, [&] { countOk = ACTION_CheckArgCount(76, -1); });
         // An empty string is a valid value, unlike an invalid QVariant. It counts as one argument
         // and so satisfies the one-string prototype.
         ACTION_Exec(76, QString(""));
         EXPECT_EQ(ACTION_GetArgs(76), TextList({""}));
         EXPECT_TRUE(countOk);
     }},
    {"presetting cleans separators and one pair of quotes",
     [](CLinkedActions &) {
         ACTION_SetArgs(2, QStringLiteral("\"/tmp/a b.elf\""));
         EXPECT_EQ(ACTION_GetArgs(2), TextList({"/tmp/a b.elf"}));
         // The escape takes exactly four hex digits, so the text is "1", U+2008 (a punctuation
         // space), then "0000". Removing the separator gives "10000".
         ACTION_SetArgs(136, QStringLiteral("1\u20080000"), 0);
         EXPECT_EQ(ACTION_GetArgs(136), TextList({"10000", "0"}));
     }},
    {"a row that keeps quotes keeps them, others lose only the enclosing pair",
     [](CLinkedActions &) {
         ACTION_SetArgs(19, QStringLiteral("\"text\""));
         EXPECT_EQ(ACTION_GetArgs(19), TextList({"\"text\""}));
         // The outer quotes go and the inner pair around hi stays, which shows that one pair is
         // removed and not all quotes.
         ACTION_SetArgList(76, TextList({"\"say \"hi\" now\""}));
         EXPECT_EQ(ACTION_GetArgs(76), TextList({"say \"hi\" now"}));
         // This text ends with a quote but does not begin with one. There is no enclosing pair, so
         // nothing is removed.
         ACTION_SetArgList(76, TextList({"a \"b\""}));
         EXPECT_EQ(ACTION_GetArgs(76), TextList({"a \"b\""}));
     }},
    {"argument count against the prototype",
     [](CLinkedActions &) {
         // A minimum of -1 asks for the prototype's own count, here one. A minimum of 0 also
         // accepts an empty list, but two arguments remain too many.
         const struct
         {
             QStringList Args;
             int Min;
             bool Ok;
         } counts[] = {{{}, -1, false},
                       {TextList({"a"}), -1, true},
                       {TextList({"a", "b"}), -1, false},
                       {{}, 0, true},
                       {TextList({"a", "b"}), 0, false}};
         for (const auto &c : counts) {
             ACTION_ResetCall(76);
             // The 5 is a marker: a passing check must leave it alone, while a failing one
             // replaces it with -1. A row must not inherit the error of the one before it.
             ACTION_SetResult(76, 5);
             ACTION_SetArgList(76, c.Args);
             EXPECT_EQ(ACTION_CheckArgCount(76, c.Min), c.Ok) << c.Args.size() << " " << c.Min;
             EXPECT_EQ(ACTION_GetError(76), c.Ok ? QString() : WRONG_COUNT);
             EXPECT_EQ(ACTION_GetResult(76), c.Ok ? 5 : -1);
         }
         ACTION_SetArgList(76, TextList({"a", "b"}));
         // Reading the single string also checks the count: with two arguments it returns an empty
         // text and records the error itself.
         EXPECT_EQ(ACTION_GetArgStr(76), QString());
         EXPECT_EQ(ACTION_GetError(76), WRONG_COUNT);
     }},
    {"error text with and without detail",
     [](CLinkedActions &) {
         // Project.SetJTAGConfig takes two arguments. With just one stored, the detail is left out
         // of the error text; with both stored, further down, it is appended.
         ACTION_SetArgList(136, TextList({"1"}));
         ACTION_SetError(136, INVALID_PARAMETER, QStringLiteral("xyz"));
         EXPECT_EQ(ACTION_GetError(136), INVALID_PARAMETER);
         EXPECT_EQ(ACTION_GetResult(136), -1);
         ACTION_SetArgList(136, TextList({"1", "2"}));
         ACTION_SetError(136, INVALID_PARAMETER, QStringLiteral("xyz"));
         EXPECT_EQ(ACTION_GetError(136), QStringLiteral("Invalid parameter: xyz"));
         ACTION_SetError(136, INVALID_PARAMETER, QString());
         EXPECT_EQ(ACTION_GetError(136), INVALID_PARAMETER);
         EXPECT_EQ(ACTION_GetResult(136), -1);
         // An empty error text clears the error and also takes the result from -1 back to 0.
         ACTION_SetError(136, QString(), QString());
         EXPECT_EQ(ACTION_GetError(136), QString());
         EXPECT_EQ(ACTION_GetResult(136), 0);
     }},
    {"canceled marker",
     [](CLinkedActions &) {
         ACTION_SetArgList(2, TextList({"a"}));
         EXPECT_EQ(ACTION_MarkCanceled(2), ACTION_GetQAction(2));
         EXPECT_TRUE(ACTION_IsCanceled(2));
         // A canceled call reads as having no arguments, and asking for its string records no
         // wrong-count error, unlike a call with a bad argument list.
         EXPECT_EQ(ACTION_GetArgs(2), QStringList());
         EXPECT_EQ(ACTION_GetArgStr(2), QString());
         EXPECT_EQ(ACTION_GetError(2), QString());
         ACTION_ResetCall(2);
         EXPECT_FALSE(ACTION_IsCanceled(2));
         ACTION_SetArgList(2, TextList({"0"}));
         EXPECT_FALSE(ACTION_IsCanceled(2)); // a list never reads as the int 0
         EXPECT_EQ(ACTION_MarkCanceled(300), nullptr);
     }},
    {"exec with an argument list answers the trigger, not the result",
     [](CLinkedActions &linked) {
         linked.SetHandler(2, [] { ACTION_SetError(2, INVALID_PARAMETER, QString()); });
         // The 0 says that the action was triggered, although its handler failed. The failure
         // shows in the stored result, which ACTION_Exec returns directly.
         EXPECT_EQ(ACTION_ExecWithArgList(2, TextList({"x"})), 0);
         EXPECT_EQ(ACTION_GetResult(2), -1);
         EXPECT_EQ(ACTION_Exec(2, QStringLiteral("x")), -1);
         linked.SetHandler(45, [] { ACTION_SetResult(45, 0x1234); });
         EXPECT_EQ(ACTION_Exec(45), 0x1234);
         // None of these ids has an action to run, and all four ways of running one answer -1
         // without touching a handler.
         for (int id : {-1, 408, 5000}) {
             EXPECT_EQ(ACTION_Exec(id), -1);
             EXPECT_EQ(ACTION_ExecWithArgList(id, {}), -1);
             EXPECT_EQ(ACTION_ExecFromScript(id), -1);
             EXPECT_EQ(ACTION_Trigger(id), -1);
         }
     }},
    {"the command flag decides, not the QAction's own state",
     [](CLinkedActions &linked) {
         QAction *action = ACTION_GetQAction(45);
         action->setEnabled(false); // Qt alone
         // The registry keeps its own flag, so the run below goes through although Qt would not
         // fire a disabled QAction by itself.
         EXPECT_TRUE(ACTION_IsEnabled(45));
         EXPECT_EQ(ACTION_Trigger(45), 0);
         EXPECT_EQ(linked.Runs(45), 1);
         action->setEnabled(true);
         // This call changes both the flag and the QAction. Enabling the QAction alone afterwards
         // does not bring the command back.
         ACTION_SetEnabled(45, false);
         EXPECT_FALSE(action->isEnabled());
         EXPECT_FALSE(ACTION_IsEnabled(45));
         action->setEnabled(true); // Qt alone again
         EXPECT_FALSE(ACTION_IsEnabled(45));
         EXPECT_EQ(ACTION_Trigger(45), -1);
         EXPECT_EQ(ACTION_Exec(45), -1);
         EXPECT_EQ(linked.Runs(45), 1);
         // The refused trigger and the refused exec print one line each; asking ACTION_IsEnabled
         // prints nothing.
         EXPECT_EQ(DisabledLines, TextList({"Debug.Halt: Command disabled", "Debug.Halt: Command disabled"}));
         EXPECT_EQ(ACTION_Trigger(46), -1); // not linked
         EXPECT_EQ(DisabledLines.last(), QStringLiteral("Debug.Reset: Command disabled"));
         // Disabled 45 and unlinked 46 add no entry to the answer, so four ids give two results,
         // those of 2 and 136. A result's position therefore does not match its id's position in
         // the list.
         EXPECT_EQ(ACTION_ExecIdList({45, 2, 46, 136}), (QList<I64>{0, 0}));
     }},
    {"linking gives shortcut and tips, twice changes nothing, the first owner wins",
     [](CLinkedActions &linked) {
         QAction *open = ACTION_GetQAction(2);
         EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
         EXPECT_EQ(open->toolTip(), QStringLiteral("Open document (Ctrl+O)"));
         EXPECT_EQ(open->statusTip(), QStringLiteral("Opens a document"));
         EXPECT_EQ(ACTION_GetShortcutText(2), QStringLiteral("Ctrl+O"));
         EXPECT_EQ(ACTION_GetShortcutText(0), QString()); // not linked
         EXPECT_EQ(ACTION_GetIdOfQAction(open), 2);

         ACTION_LinkWidgetActions(linked.Widget());
         EXPECT_EQ(ACTION_GetQAction(2), open);

         // This action's name matches File.Open apart from case, but that row already has an
         // owner. The newcomer stays unlinked, keeps its F7, and is not listed as an unknown name
         // either.
         QWidget second;
         auto *clear = new QAction(&second);
         clear->setObjectName(QStringLiteral("ACTIONFILEOPEN"));
         clear->setShortcut(QKeySequence(QStringLiteral("F7")));
         ACTION_LinkWidgetActions(&second);
         EXPECT_EQ(ACTION_GetQAction(2), open);
         EXPECT_EQ(ACTION_GetIdOfQAction(clear), -1);
         EXPECT_EQ(clear->shortcut(), QKeySequence(QStringLiteral("F7")));
         EXPECT_TRUE(ACTION_GetUnlinkedNames().isEmpty());

         // Case-insensitive match links a row that is free; an empty shortcut clears Qt's.
         QWidget third;
         auto *nextPc = new QAction(&third);
         nextPc->setObjectName(QStringLiteral("ACTIONDEBUGSETNEXTPC"));
         nextPc->setShortcut(QKeySequence(QStringLiteral("F7")));
         // Disabled before linking: the row takes over the QAction's state at that moment, so the
         // command starts out disabled.
         nextPc->setEnabled(false);
         ACTION_LinkWidgetActions(&third);
         EXPECT_EQ(ACTION_GetQAction(50), nextPc);
         EXPECT_TRUE(nextPc->shortcut().isEmpty());
         EXPECT_FALSE(ACTION_IsEnabled(50));
         ACTION_UnlinkWidgetActions(&third);
         EXPECT_EQ(ACTION_GetQAction(50), nullptr);
         EXPECT_EQ(ACTION_GetIdOfQAction(nextPc), -1);
     }},
    {"unlinked names are kept once and warned about sorted",
     [](CLinkedActions &) {
         QWidget form;
         auto *menu = new QMenu(&form);
         // The actions belong to the menu, not directly to the form, so linking has to search
         // below the direct children. The repeated name and the empty one test what gets recorded.
         for (const char *name : {"actionZeta", "actionAlpha", "actionZeta", ""})
             (new QAction(menu))->setObjectName(QString::fromLatin1(name));
         ACTION_LinkWidgetActions(&form);
         ACTION_LinkWidgetActions(&form);
         // Linking twice still leaves one entry per name, in the order found, and the empty name
         // is not kept. Sorting happens later, when the warnings are written.
         EXPECT_EQ(ACTION_GetUnlinkedNames(), TextList({"actionZeta", "actionAlpha"}));
         CWarningCapture capture;
         CWarningCapture::Warnings().clear();
         ACTION_WarnUnlinkedActions();
         EXPECT_EQ(CWarningCapture::Warnings(),
                   TextList({"Unknown GUI action could not be linked: \"actionAlpha\"",
                             "Unknown GUI action could not be linked: \"actionZeta\""}));
     }},
    {"a QAction destroyed while linked leaves no link",
     [](CLinkedActions &) {
         // Created on the heap so that it can be deleted while linked. The action dies with its
         // parent, and the row must become free without ACTION_UnlinkWidgetActions being called.
         auto *plugin = new QWidget;
         auto *action = new QAction(plugin);
         action->setObjectName(QStringLiteral("actionDebugRunTo"));
         ACTION_LinkWidgetActions(plugin);
         EXPECT_EQ(ACTION_GetQAction(52), action);
         delete plugin;
         EXPECT_EQ(ACTION_GetQAction(52), nullptr);
         EXPECT_EQ(ACTION_Trigger(52), -1);
     }},
    {"results and bytes",
     [](CLinkedActions &linked) {
         EXPECT_EQ(ACTION_GetResult(230), 0);
         ACTION_SetResult(230, -5);
         EXPECT_EQ(ACTION_GetResult(230), -5);
         linked.SetHandler(220, [] {
             ACTION_SetResultBytes(220, QByteArray("\x01\x02", 2));
             ACTION_SetResult(220, 2);
         });
         EXPECT_EQ(ACTION_Exec(220, QStringLiteral("0x20000000"), 2), 2);
         EXPECT_EQ(ACTION_GetReadMemoryBytes(), QByteArray("\x01\x02", 2));
         // Bytes belong to the row that set them: Target.ReadMemory has two, File.Open none.
         EXPECT_EQ(ACTION_GetResultBytes(2), QByteArray());
         ACTION_ResetCall(220);
         EXPECT_EQ(ACTION_GetResult(220), 2); // the reset leaves the result
     }},
    {"a nested run keeps the outer call's arguments, error, result and bytes",
     [](CLinkedActions &linked) {
         QStringList outerBefore, outerAfter;
         I64 innerResult = 0;
         int depth = 0;
         // The same handler serves both levels, and depth tells them apart. Each run first stores
         // its own bytes and result, so the inner run would overwrite the outer call's values if
         // they were not saved around it.
         linked.SetHandler(220, [&] {
             ++depth;
             const QStringList arguments = ACTION_GetArgs(220);
             ACTION_SetResultBytes(220, arguments.first().toLatin1());
             // Base 0 lets the prefix choose the number system, so "0x99" is read as hexadecimal
             // and gives 153.
             ACTION_SetResult(220, arguments.first().toLongLong(nullptr, 0));
             if (depth == 1) {
                 ACTION_SetError(220, INVALID_PARAMETER, QString());
                 // This must follow ACTION_SetError, which sets the result to -1. The 7 differs
                 // from both that and the inner 0x99, so a lost value would show.
                 ACTION_SetResult(220, 7);
                 outerBefore = ACTION_GetArgs(220);
                 innerResult = ACTION_Exec(220, QStringLiteral("0x99"), 1);
                 outerAfter = ACTION_GetArgs(220);
                 EXPECT_EQ(ACTION_GetError(220), INVALID_PARAMETER);
                 EXPECT_EQ(ACTION_GetResult(220), 7);
                 EXPECT_EQ(ACTION_GetResultBytes(220), QByteArray("0x10"));
             }
             --depth;
         });
         ACTION_Exec(220, QStringLiteral("0x10"), 4);
         EXPECT_EQ(innerResult, 0x99);
         EXPECT_EQ(outerBefore, TextList({"0x10", "4"}));
         EXPECT_EQ(outerAfter, outerBefore);
         EXPECT_FALSE(ACTION_IsRunning(220));
     }},
    {"nested script calls are counted",
     [](CLinkedActions &linked) {
         QList<bool> seen;
         linked.SetHandler(75, [&] { seen.append(ACTION_IsScriptCall()); });
         linked.SetHandler(76, [&] {
             seen.append(ACTION_IsScriptCall());
             // When this inner call returns, the outer script call is still running. A plain flag
             // would be cleared here; a count only drops from two to one, so the third entry stays
             // true.
             ACTION_ExecFromScript(75, 10);
             seen.append(ACTION_IsScriptCall());
         });
         EXPECT_FALSE(ACTION_IsScriptCall());
         ACTION_ExecFromScript(76, QStringLiteral("x"));
         EXPECT_EQ(seen, (QList<bool>{true, true, true}));
         EXPECT_FALSE(ACTION_IsScriptCall());
         ACTION_Exec(76, QStringLiteral("x"));
         // Started by ACTION_Exec, the outer run is no script call. Only the nested one is, which
         // gives false, true, false.
         EXPECT_EQ(seen.mid(3), (QList<bool>{false, true, false}));
     }},
    {"format call of the stored arguments",
     [](CLinkedActions &) {
         ACTION_SetArgs(105, QStringLiteral("Console"));
         EXPECT_EQ(ACTION_FormatCall(105), QStringLiteral("Window.Show (\"Console\");"));
         // Id 83 is not among the linked actions, so there is no call to format and the text is
         // empty.
         EXPECT_EQ(ACTION_FormatCall(83), QString());
     }},
    {"lower layers run actions through the application hooks",
     [](CLinkedActions &linked) {
         QStringList seen;
         linked.SetHandler(22, [&] {
             seen = ACTION_GetArgs(22);
             ACTION_SetResult(22, 3);
         });
         ACTION_RegisterAppServices();
         EXPECT_TRUE(App::ExecAction(22, TextList({"VAR_RESET_MODE", "1", "0"})));
         EXPECT_EQ(seen, TextList({"VAR_RESET_MODE", "1", "0"}));
         // Values passed through the hook get the same cleaning as in ACTION_SetArgs: the quotes
         // are removed and the invalid value is skipped.
         EXPECT_TRUE(App::SetActionArgs(2, QVariantList{QStringLiteral("\"p.elf\""), QVariant()}));
         EXPECT_EQ(ACTION_GetArgs(2), TextList({"p.elf"}));
         EXPECT_EQ(App::TriggerAction(2), 0);
         EXPECT_EQ(linked.Runs(2), 1);
         EXPECT_EQ(App::TriggerAction(408), -1);
         // The hooks are global and would stay set for later tests. Without them the App functions
         // answer false and -1 instead of running anything.
         App::SetActionExecutor(nullptr);
         App::SetActionArgsSetter(nullptr);
         App::SetActionTrigger(nullptr);
         EXPECT_FALSE(App::SetActionArgs(2, {}));
         EXPECT_EQ(App::TriggerAction(2), -1);
     }},
};

} // namespace

TEST(ActionRegistry, Cases)
{
    for (const REGISTRY_CASE &c : RegistryCases) {
        SCOPED_TRACE(c.Name);
        DisabledLines.clear();
        ACTION_SetDisabledPrinter(RecordDisabled);
        {
            // The cases also rely on the ids missing here: 0, 46, 50, 52, 83 and 300 must start
            // unlinked. The inner block ends the links before the disabled printer is removed.
            CLinkedActions linked({2, 19, 22, 45, 75, 76, 105, 136, 160, 220, 230});
            c.Run(linked);
        }
        ACTION_SetDisabledPrinter(nullptr);
    }
}

// Setters on an unlinked row have no effect and getters return empty values, so callers need not
// check for a link first. Running such a row still fails with -1.
TEST(ActionRegistry, UnlinkedRowsAnswerAsEmpty)
{
    ACTION_ResetRegistry();
    ACTION_SetArgList(2, TextList({"x"}));
    ACTION_SetArgs(2, QStringLiteral("x"));
    ACTION_SetError(2, INVALID_PARAMETER, QString());
    EXPECT_EQ(ACTION_GetArgs(2), QStringList());
    EXPECT_EQ(ACTION_GetError(2), QString());
    EXPECT_EQ(ACTION_GetArgStr(2), QString());
    // With no link there is no call to judge, so the count check passes and records no error.
    EXPECT_TRUE(ACTION_CheckArgCount(2, -1));
    EXPECT_EQ(ACTION_GetResult(2), 0);
    EXPECT_EQ(ACTION_GetQAction(-3), nullptr);
    EXPECT_FALSE(ACTION_IsEnabled(2));
    EXPECT_EQ(ACTION_Exec(2, QStringLiteral("x")), -1);
}
