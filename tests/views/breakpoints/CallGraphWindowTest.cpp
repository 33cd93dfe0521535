// The Call Graph window over the call-graph fixture (-O0 and -O2) and cm3_demo.elf, without a
// target. The whole tree (names, stack totals with their "+" marks, stack locals, depths with
// their marks, call-site counts, the top-level functions and the path of maximum stack use)
// equals what a small Python script reads from GCC's own call graph and stack-use files; grouped
// call sites equal addr2line of objdump's call instructions; with the roots ungrouped every
// function of nm is a top-level row; the model testers stay silent through expansion and
// rebuilds, and expansion survives an instruction-cache update; code the start-up copies into RAM
// carries the warning until the memory image holds it; 64-bit call sites keep every digit; a
// function is found from an address inside it; the call site and the implementation open the lines
// addr2line gives, and the context menu holds the window's actions in order.

#include "gui/TestModelViewWindow.h"

#include "common/DeviceTestSupport.h"
#include "common/IdleDeviceCaches.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"

#include "device/common/DataStatus.h"
#include "device/memory/MemImage.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "views/breakpoints/CallGraphWindow.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

std::string Joined(const QStringList &texts)
{
    return texts.join(QStringLiteral(", ")).toStdString();
}

constexpr const char *kFixtureBuilds[] = {"callgraph-cm3-O0", "callgraph-cm3-O2"};

QString TargetPath(const QString &name)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + name;
}

// readelf's function symbols with code: name -> {address, size}.
std::map<QString, std::pair<U64, U64>> ElfFunctions(const QString &elf)
{
    std::map<QString, std::pair<U64, U64>> functions;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf})))
        if (function.Size > 0)
            functions[QString::fromStdString(function.Name)] = {function.Start, function.Size};
    return functions;
}

// The call instructions objdump shows inside a function that call `callee`, in address order.
QList<U64> CallSitesIn(const QString &elf, const QString &caller, const QString &callee, const char *objdump)
{
    const std::string out = RunTool(QString::fromLatin1(objdump),
                                    {QStringLiteral("-d"), QStringLiteral("--disassemble=") + caller, elf});
    static const QRegularExpression line(
        QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)\\s+.*<([^>+]+)>$"));
    QList<U64> sites;
    for (const QString &row : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch() && match.captured(3) == callee &&
            (match.captured(2).startsWith(QLatin1String("bl")) ||
             match.captured(2).startsWith(QLatin1String("jal")) ||
             match.captured(2) == QLatin1String("call")))
            sites << match.captured(1).toULongLong(nullptr, 16);
    }
    return sites;
}

// "file:line" of an address by addr2line.
QString Addr2Line(const QString &elf, U64 address)
{
    const std::string out =
        RunTool(QStringLiteral("arm-none-eabi-addr2line"),
                {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(address, 16)});
    QString text = QString::fromStdString(out).trimmed();
    text = text.section(QLatin1Char(' '), 0, 0); // " (discriminator n)"
    return text.section(QLatin1Char('/'), -1);
}

// Records the user actions a window runs instead of running them.
class CRecordingCallGraphWindow : public CCallGraphWindow
{
public:
    using CCallGraphWindow::CCallGraphWindow;
    QStringList Runs;

protected:
    void RunAction(const QString &name, const QString &argument) override
    {
        Runs << name + QLatin1Char(' ') + argument;
    }
};

class CallGraphWindowTest : public testing::Test
{
protected:
    void Open(const QString &elf, int core = CProgramWithCore::ARM_CORTEX_M3)
    {
        ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
        ASSERT_EQ(m_Program.Open(elf, core), CProgramWithCore::OPENED);
        m_Window = m_Host.Host(new CRecordingCallGraphWindow(m_Host.Dock));
        // Fatal: a broken index or parent ends the test run at once.
        new QAbstractItemModelTester(m_Window->GetGraphModel(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal, m_Window);
        new QAbstractItemModelTester(m_Window->GetProxy(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal, m_Window);
        ASSERT_TRUE(m_Host.Show());
        m_Window->Init();
    }
    // Opens the program and answers readelf's functions of it.
    std::map<QString, std::pair<U64, U64>> OpenWithFunctions(const QString &elf)
    {
        Open(elf);
        return ElfFunctions(elf);
    }
    // Every function a top-level row (the fixture's override puts the value back).
    static void UngroupRoots() { SysVar_SetValue(SysVar_GetRow(PREF_CG_GROUP_BY_ROOT_FUNCS), 0, false); }
    void TearDown() override
    {
        delete m_Window;
        m_Window = nullptr;
        m_Program.Close();
    }

    QAbstractItemModel *View() const { return m_Window->GetProxy(); }
    QString Text(const QModelIndex &index, int column) const
    {
        return View()->index(index.row(), column, index.parent()).data().toString();
    }
    QModelIndex Child(const QModelIndex &parent, const QString &name) const
    {
        for (int row = 0; row < View()->rowCount(parent); ++row)
            if (View()->index(row, 0, parent).data().toString() == name)
                return View()->index(row, 0, parent);
        return QModelIndex();
    }
    QStringList ChildNames(const QModelIndex &parent) const
    {
        QStringList names;
        for (int row = 0; row < View()->rowCount(parent); ++row)
            names << View()->index(row, 0, parent).data().toString();
        return names;
    }
    void ExpandAll(const QModelIndex &parent)
    {
        for (int row = 0; row < View()->rowCount(parent); ++row) {
            const QModelIndex child = View()->index(row, 0, parent);
            if (View()->rowCount(child) == 0)
                continue;
            m_Window->GetView()->expand(child);
            ExpandAll(child);
        }
    }
    // The names from a top-level row down to every expanded row.
    void ExpandedPaths(const QModelIndex &parent, const QString &above, QStringList *paths) const
    {
        for (int row = 0; row < View()->rowCount(parent); ++row) {
            const QModelIndex child = View()->index(row, 0, parent);
            if (!m_Window->GetView()->isExpanded(child))
                continue;
            const QString path = above + QLatin1Char('/') + child.data().toString();
            *paths << path;
            ExpandedPaths(child, path, paths);
        }
    }
    // Object names of a menu's entries, separators as "-".
    static QStringList Entries(const QMenu &menu)
    {
        QStringList names;
        for (QAction *action : menu.actions())
            names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return names;
    }
    QStringList CurrentPath() const
    {
        QStringList names;
        for (QModelIndex index = m_Window->GetView()->currentIndex().siblingAtColumn(0); index.isValid();
             index = index.parent())
            names.prepend(index.data().toString());
        return names;
    }
    // The node as the oracle prints it, its children sorted by name.
    QJsonObject NodeOf(const QModelIndex &index) const
    {
        QJsonObject node;
        node[QStringLiteral("name")] = Text(index, CCallGraphDataModel::COL_NAME);
        node[QStringLiteral("total")] = Text(index, CCallGraphDataModel::COL_STACK_TOTAL);
        node[QStringLiteral("local")] = Text(index, CCallGraphDataModel::COL_STACK_LOCAL);
        node[QStringLiteral("depth")] = Text(index, CCallGraphDataModel::COL_DEPTH);
        const QString sites = Text(index, CCallGraphDataModel::COL_CALL_SITE_PC);
        node[QStringLiteral("sites")] = sites.isEmpty() ? 0 : int(sites.split(QStringLiteral(", ")).size());
        QList<QJsonObject> children;
        for (int row = 0; row < View()->rowCount(index); ++row)
            children << NodeOf(View()->index(row, 0, index));
        node[QStringLiteral("children")] = Sorted(children);
        return node;
    }
    static QJsonArray Sorted(QList<QJsonObject> nodes)
    {
        std::stable_sort(nodes.begin(), nodes.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a[QStringLiteral("name")].toString() < b[QStringLiteral("name")].toString();
        });
        QJsonArray array;
        for (const QJsonObject &node : nodes)
            array.append(node);
        return array;
    }
    static QJsonObject SortedTree(QJsonObject node)
    {
        QList<QJsonObject> children;
        for (const QJsonValue &child : node[QStringLiteral("children")].toArray())
            children << SortedTree(child.toObject());
        node[QStringLiteral("children")] = Sorted(children);
        return node;
    }

    CSysVarOverride m_GroupByRoots{PREF_CG_GROUP_BY_ROOT_FUNCS, 1};
    CProgramWithCore m_Program;
    TEST_HOST m_Host{900, 600};
    CRecordingCallGraphWindow *m_Window = nullptr;
};

// The oracle's answer for a fixture build, the roots offered in nm's address order.
QJsonObject RunOracle(const QString &build)
{
    const QString elf = TargetPath(build + QStringLiteral(".elf"));
    const std::string sorted = RunTool(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-n"), elf});
    QStringList order;
    for (const QString &row : QString::fromStdString(sorted).split(QLatin1Char('\n'))) {
        const QStringList fields = row.split(QLatin1Char(' '));
        if (fields.size() == 3 && QStringLiteral("tTwW").contains(fields[1]))
            order << fields[2];
    }
    const std::string json =
        RunTool(QStringLiteral("python3"),
                {QStringLiteral(TELVO_SOURCE_DIR "/tests/views/breakpoints/callgraph_oracle.py"),
                 TargetPath(build), order.join(QLatin1Char(','))});
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

TEST_F(CallGraphWindowTest, TreeEqualsGccCallGraphAndStackUse)
{
    ASSERT_TOOL_INSTALLED("python3");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    for (const char *build : kFixtureBuilds) {
        SCOPED_TRACE(build);
        const QJsonObject oracle = RunOracle(QString::fromLatin1(build));
        ASSERT_FALSE(oracle[QStringLiteral("tree")].toArray().isEmpty());
        Open(TargetPath(QString::fromLatin1(build) + QStringLiteral(".elf")));
        if (HasFatalFailure())
            return;

        // Only the root functions, in address order.
        QStringList roots;
        for (const QJsonValue &root : oracle[QStringLiteral("roots")].toArray())
            roots << root.toString();
        EXPECT_EQ(Joined(ChildNames(QModelIndex())), Joined(roots));

        // The path of maximum stack use from the reset handler.
        const QModelIndex reset = Child(QModelIndex(), QStringLiteral("Reset_Handler"));
        ASSERT_TRUE(reset.isValid());
        m_Window->GetView()->setCurrentIndex(reset);
        m_Window->GetActionShowMaxPath()->trigger();
        QStringList maxPath;
        for (const QJsonValue &name :
             oracle[QStringLiteral("max_paths")].toObject()[QStringLiteral("Reset_Handler")].toArray())
            maxPath << name.toString();
        EXPECT_GT(maxPath.size(), 10);
        EXPECT_EQ(Joined(CurrentPath()), Joined(maxPath));

        // The whole tree, expanded.
        ExpandAll(QModelIndex());
        for (const QJsonValue &expected : oracle[QStringLiteral("tree")].toArray()) {
            const QString name = expected.toObject()[QStringLiteral("name")].toString();
            SCOPED_TRACE(name.toStdString());
            const QModelIndex root = Child(QModelIndex(), name);
            ASSERT_TRUE(root.isValid());
            const QJsonObject want = SortedTree(expected.toObject());
            const QJsonObject have = NodeOf(root);
            EXPECT_EQ(QJsonDocument(have).toJson().toStdString(), QJsonDocument(want).toJson().toStdString());
        }
        delete m_Window;
        m_Window = nullptr;
    }
}

// Three calls of one function by one caller: one child with three call sites (addr2line of
// objdump's calls) with the callees grouped, three children without; direct recursion and a call
// through a pointer; every function at the top level with the roots ungrouped.
TEST_F(CallGraphWindowTest, GroupingCallSitesRecursionAndPointerCalls)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    for (const char *build : kFixtureBuilds) {
        SCOPED_TRACE(build);
        const QString elf = TargetPath(QString::fromLatin1(build) + QStringLiteral(".elf"));
        UngroupRoots();
        Open(elf);
        if (HasFatalFailure())
            return;
        // Every function with code is a top-level row.
        QStringList expectedTop;
        for (const auto &[name, range] : ElfFunctions(elf))
            expectedTop << name;
        QStringList top = ChildNames(QModelIndex());
        top.sort();
        expectedTop.sort();
        EXPECT_EQ(Joined(top), Joined(expectedTop));

        const QList<U64> sites =
            CallSitesIn(elf, QStringLiteral("thrice"), QStringLiteral("leaf"), "arm-none-eabi-objdump");
        ASSERT_EQ(sites.size(), 3);
        QStringList pcs, lines;
        for (U64 site : sites) {
            pcs << QString::number(site, 16).rightJustified(8, QLatin1Char('0')).toUpper();
            lines << Addr2Line(elf, site);
        }
        const QModelIndex thrice = Child(QModelIndex(), QStringLiteral("thrice"));
        ASSERT_TRUE(thrice.isValid());
        EXPECT_EQ(ChildNames(thrice), QStringList{QStringLiteral("leaf")});
        const QModelIndex leaf = Child(thrice, QStringLiteral("leaf"));
        EXPECT_EQ(Text(leaf, CCallGraphDataModel::COL_CALL_SITE_PC), pcs.join(QStringLiteral(", ")));
        QStringList calledFrom = Text(leaf, CCallGraphDataModel::COL_CALLED_FROM).split(QStringLiteral(", "));
        for (QString &text : calledFrom)
            text = text.section(QLatin1Char(':'), 0, 1); // without the column
        EXPECT_EQ(Joined(calledFrom), Joined(lines));

        // Direct recursion and a call through a pointer.
        const QModelIndex selfRec = Child(QModelIndex(), QStringLiteral("self_rec"));
        EXPECT_EQ(ChildNames(selfRec), QStringList{QStringLiteral("self_rec <recursion>")});
        EXPECT_TRUE(Text(selfRec, CCallGraphDataModel::COL_DEPTH).endsWith(QStringLiteral(" + R")));
        EXPECT_EQ(View()->rowCount(Child(selfRec, QStringLiteral("self_rec <recursion>"))), 0);
        EXPECT_EQ(ChildNames(Child(QModelIndex(), QStringLiteral("through_pointer"))),
                  QStringList{QStringLiteral("<fp-call>")});

        // Ungrouped: three children, one site each, in address order.
        m_Window->GetActionGroupCallees()->trigger();
        EXPECT_FALSE(m_Window->IsGroupingCallees());
        const QModelIndex thriceAgain = Child(QModelIndex(), QStringLiteral("thrice"));
        EXPECT_EQ(ChildNames(thriceAgain), QStringList(3, QStringLiteral("leaf")));
        for (int row = 0; row < 3 && row < View()->rowCount(thriceAgain); ++row)
            EXPECT_EQ(Text(View()->index(row, 0, thriceAgain), CCallGraphDataModel::COL_CALL_SITE_PC),
                      pcs[row]);
        delete m_Window;
        m_Window = nullptr;
    }
}

// cm3_demo.elf, no GCC call graph: each function's children are the functions objdump shows it
// calling directly (calls through a register are "<fp-call>").
TEST_F(CallGraphWindowTest, DemoChildrenEqualObjdumpCalls)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const QString elf = TargetPath(QStringLiteral("cm3_demo.elf"));
    UngroupRoots();
    Open(elf);
    if (HasFatalFailure())
        return;
    const auto functions = ElfFunctions(elf);
    std::map<U64, QString> byStart;
    for (const auto &[name, range] : functions)
        byStart[range.first] = name;
    const std::string listing = RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), elf});
    static const QRegularExpression call(
        QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\t(b\\S*)\\s+([0-9a-f]+) <[^>]+>$"));
    static const QRegularExpression registerCall(
        QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\tblx\\s+r\\d+"));
    std::map<QString, std::multiset<QString>> expected;
    for (const QString &row : QString::fromStdString(listing).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch direct = call.match(row);
        const QRegularExpressionMatch indirect = registerCall.match(row);
        const U64 site = (direct.hasMatch() ? direct : indirect).captured(1).toULongLong(nullptr, 16);
        if (!direct.hasMatch() && !indirect.hasMatch())
            continue;
        QString caller;
        for (const auto &[name, range] : functions)
            if (site >= range.first && site < range.first + range.second)
                caller = name;
        if (caller.isEmpty())
            continue;
        if (indirect.hasMatch()) {
            expected[caller].insert(QStringLiteral("<fp-call>"));
            continue;
        }
        const auto target = byStart.find(direct.captured(3).toULongLong(nullptr, 16));
        // A branch back to the function's own start is a loop, no call.
        if (target == byStart.end() ||
            (target->second == caller && !direct.captured(2).startsWith(QLatin1String("bl"))))
            continue;
        expected[caller].insert(target->second == caller ? caller + QStringLiteral(" <recursion>")
                                                         : target->second);
    }
    ASSERT_GT(expected.size(), 5u);
    m_Window->GetActionGroupCallees()->setChecked(false);
    m_Window->OnActionGroupCalleesTriggered();
    for (const auto &[name, range] : functions) {
        SCOPED_TRACE(name.toStdString());
        const QModelIndex row = Child(QModelIndex(), name);
        ASSERT_TRUE(row.isValid());
        const QStringList children = ChildNames(row);
        EXPECT_EQ(std::multiset<QString>(children.begin(), children.end()), expected[name]);
    }
}

// The model testers watch every node expanded, the two groupings toggled and an instruction-cache
// update; the expansion comes back after each rebuild.
TEST_F(CallGraphWindowTest, ExpansionSurvivesRebuildsUnderTheModelTesters)
{
    Open(TargetPath(QStringLiteral("callgraph-cm3-O0.elf")));
    if (HasFatalFailure())
        return;
    const QModelIndex reset = Child(QModelIndex(), QStringLiteral("Reset_Handler"));
    ASSERT_TRUE(reset.isValid());
    m_Window->GetView()->expand(reset);
    const QModelIndex main = Child(reset, QStringLiteral("main"));
    ASSERT_TRUE(main.isValid());
    m_Window->GetView()->expand(main);
    m_Window->GetView()->expand(Child(main, QStringLiteral("ping")));
    QStringList before;
    ExpandedPaths(QModelIndex(), QString(), &before);
    EXPECT_EQ(before, (QStringList{QStringLiteral("/Reset_Handler"), QStringLiteral("/Reset_Handler/main"),
                                   QStringLiteral("/Reset_Handler/main/ping")}));

    m_Window->OnInstCacheUpdated();
    QStringList after;
    ExpandedPaths(QModelIndex(), QString(), &after);
    EXPECT_EQ(Joined(after), Joined(before));

    for (int round = 0; round < 2; ++round) {
        m_Window->GetActionGroupCallees()->trigger();
        after.clear();
        ExpandedPaths(QModelIndex(), QString(), &after);
        EXPECT_EQ(Joined(after), Joined(before));
    }
    {
        CSysVarOverride ungrouped(PREF_CG_GROUP_BY_ROOT_FUNCS, 0);
        m_Window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 0);
        EXPECT_GT(View()->rowCount(), 50);
        ExpandAll(QModelIndex());
    }
    m_Window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
    EXPECT_LT(View()->rowCount(), 20);
    ExpandAll(QModelIndex());
    m_Window->GetActionGroupCallees()->trigger();
    m_Window->Clear();
    EXPECT_TRUE(m_Window->IsEmpty());
}

// Code the start-up copies into RAM: its stack cells carry the warning icon and message 156 until
// the memory image holds the code; code in flash never does.
TEST_F(CallGraphWindowTest, RamCodeIsMarkedUntilItsRamHoldsCode)
{
    const QString elf = TargetPath(QStringLiteral("callgraph-cm3-O0.elf"));
    const auto functions = OpenWithFunctions(elf);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(functions.at(QStringLiteral("ram_function")).first >> 28, 2u); // in RAM
    const QModelIndex ram = Child(QModelIndex(), QStringLiteral("ram_function"));
    ASSERT_TRUE(ram.isValid());
    const QModelIndex reset = Child(QModelIndex(), QStringLiteral("Reset_Handler"));
    const QString message = QString::fromUtf8(Msg_GetText(MSG_RUNTIME_CODE_NOT_INITIALIZED, nullptr, 0));
    ASSERT_TRUE(message.startsWith(QStringLiteral("Value may be incorrect")));
    for (int column : {CCallGraphDataModel::COL_STACK_TOTAL, CCallGraphDataModel::COL_STACK_LOCAL}) {
        const QModelIndex cell = View()->index(ram.row(), column);
        EXPECT_FALSE(cell.data(Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), message);
        EXPECT_TRUE(View()->index(reset.row(), column).data(Qt::DecorationRole).isNull());
    }
    EXPECT_TRUE(
        View()->index(ram.row(), CCallGraphDataModel::COL_CODE_TOTAL).data(Qt::DecorationRole).isNull());

    // The start-up code ran and the image (the existing device's) holds the bytes there.
    CIdleDeviceCaches device;
    ASSERT_TRUE(device.IsTheExistingDevice());
    MemImage_Init(device.Image(), 0);
    const U64 start = functions.at(QStringLiteral("ram_function")).first;
    const U8 bytes[4] = {0x80, 0xb4, 0x00, 0xaf};
    const U8 statuses[4] = {DATA_VALID, DATA_VALID, DATA_VALID, DATA_VALID};
    ASSERT_GE(MemImage_Write(device.Image(), "", start, 4, bytes, statuses), 0);
    for (int column : {CCallGraphDataModel::COL_STACK_TOTAL, CCallGraphDataModel::COL_STACK_LOCAL})
        EXPECT_TRUE(View()->index(ram.row(), column).data(Qt::DecorationRole).isNull());
}

// The RV64 program linked across 0x1_0000_0000: call sites keep all 64 bits.
TEST_F(CallGraphWindowTest, CallSitesAbove4GiBKeepEveryDigit)
{
    ASSERT_TOOL_INSTALLED("riscv64-unknown-elf-objdump");
    const QString elf = TargetPath(QStringLiteral("rv64-across-4g.elf"));
    UngroupRoots();
    Open(elf, CProgramWithCore::RISCV_RV64);
    if (HasFatalFailure())
        return;
    // Callers that lie above 0xFFFFFFFF, their call sites too.
    int checked = 0;
    for (const char *name : {"chain_21", "chain_20", "chain_19"}) {
        const QModelIndex caller = Child(QModelIndex(), QString::fromLatin1(name));
        ASSERT_TRUE(caller.isValid()) << name;
        for (int row = 0; row < View()->rowCount(caller); ++row) {
            const QModelIndex child = View()->index(row, 0, caller);
            const QString callee = child.data().toString();
            QStringList expected;
            for (U64 site :
                 CallSitesIn(elf, QString::fromLatin1(name), callee, "riscv64-unknown-elf-objdump")) {
                EXPECT_GT(site, 0xFFFFFFFFull);
                expected << QString::number(site, 16).rightJustified(16, QLatin1Char('0')).toUpper();
            }
            EXPECT_EQ(Text(child, CCallGraphDataModel::COL_CALL_SITE_PC), expected.join(QStringLiteral(", ")))
                << name << " -> " << callee.toStdString();
            checked += int(!expected.isEmpty());
        }
    }
    EXPECT_GT(checked, 0);
}

// An address inside a function (nm's start plus a few bytes) shows that function's node.
TEST_F(CallGraphWindowTest, AnAddressInsideAFunctionShowsIt)
{
    const QString elf = TargetPath(QStringLiteral("callgraph-cm3-O0.elf"));
    const auto functions = OpenWithFunctions(elf);
    if (HasFatalFailure())
        return;
    for (const char *name : {"leaf", "thrice", "chain12", "ram_function"}) {
        SCOPED_TRACE(name);
        const auto range = functions.at(QString::fromLatin1(name));
        ASSERT_TRUE(m_Window->ShowFunctionAt(range.first + range.second / 2));
        EXPECT_EQ(CurrentPath().value(CurrentPath().size() - 1), QString::fromLatin1(name));
        EXPECT_TRUE(m_Window->GetView()->isExpanded(m_Window->GetView()->currentIndex().parent()) ||
                    !m_Window->GetView()->currentIndex().parent().isValid());
    }
    // No function there: nothing changes.
    const QModelIndex before = m_Window->GetView()->currentIndex();
    EXPECT_FALSE(m_Window->ShowFunctionAt(0x3FFFFF00));
    EXPECT_EQ(m_Window->GetView()->currentIndex(), before);
}

// The call site and the implementation open the source line addr2line gives for the call
// instruction and for the function's start; a top-level row has no call site to show; the
// context menu holds the window's actions in their order.
TEST_F(CallGraphWindowTest, ShowCallSiteAndImplementationAndTheMenu)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const QString elf = TargetPath(QStringLiteral("callgraph-cm3-O0.elf"));
    const auto functions = OpenWithFunctions(elf);
    if (HasFatalFailure())
        return;
    const QModelIndex reset = Child(QModelIndex(), QStringLiteral("Reset_Handler"));
    m_Window->GetView()->setCurrentIndex(reset);
    m_Window->UpdateActions();
    EXPECT_FALSE(m_Window->GetActionShowCallSite()->isVisible());
    EXPECT_TRUE(m_Window->GetActionShowImpl()->isEnabled());

    m_Window->GetView()->expand(reset);
    const QModelIndex main = Child(reset, QStringLiteral("main"));
    m_Window->GetView()->expand(main);
    const QModelIndex middle = Child(main, QStringLiteral("middle"));
    ASSERT_TRUE(middle.isValid());
    m_Window->GetView()->setCurrentIndex(middle);
    m_Window->UpdateActions();
    EXPECT_TRUE(m_Window->GetActionShowCallSite()->isVisible());
    const QList<U64> sites =
        CallSitesIn(elf, QStringLiteral("main"), QStringLiteral("middle"), "arm-none-eabi-objdump");
    ASSERT_EQ(sites.size(), 1);
    m_Window->Runs.clear();
    m_Window->GetActionShowCallSite()->trigger();
    m_Window->GetActionShowImpl()->trigger();
    ASSERT_EQ(m_Window->Runs.size(), 2);
    // "Show.Source file:line:column": the line of the numeric form against addr2line.
    const auto line = [](const QString &run) {
        return run.section(QLatin1Char(' '), 1).section(QLatin1Char(':'), 1, 1).trimmed();
    };
    EXPECT_TRUE(m_Window->Runs[0].startsWith(QStringLiteral("Show.Source ")))
        << m_Window->Runs[0].toStdString();
    EXPECT_EQ(line(m_Window->Runs[0]), Addr2Line(elf, sites[0]).section(QLatin1Char(':'), 1));
    EXPECT_TRUE(m_Window->Runs[1].startsWith(QStringLiteral("Show.Source ")))
        << m_Window->Runs[1].toStdString();
    EXPECT_EQ(line(m_Window->Runs[1]),
              Addr2Line(elf, functions.at(QStringLiteral("middle")).first).section(QLatin1Char(':'), 1));

    QMenu menu;
    m_Window->BuildContextMenu(&menu);
    const QStringList entries = Entries(menu);
    const QStringList head = {QStringLiteral("-"), QStringLiteral("actionCallGraphShowCallSite"),
                              QStringLiteral("actionCallGraphShowImpl"),
                              QStringLiteral("actionCallGraphShowMaxPath"), QStringLiteral("-")};
    EXPECT_EQ(Joined(entries.mid(0, head.size())), Joined(head));
    const qsizetype roots = entries.indexOf(QStringLiteral("actionCallGraphGroupByRootFuncs"));
    ASSERT_GT(roots, head.size());
    EXPECT_EQ(entries.value(roots + 1), QStringLiteral("actionCallGraphGroupCallees"));
    EXPECT_EQ(entries.value(roots - 1), QStringLiteral("-"));
    EXPECT_EQ(entries.last(), QStringLiteral("actionWinExport"));
}

} // namespace
