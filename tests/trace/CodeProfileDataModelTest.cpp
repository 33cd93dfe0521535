// The code-profile table model and the window's sort proxy under QAbstractItemModelTester
// (fatal) through a rebuild, lazy expansion of every row, filters applied and removed and
// flag changes; the check boxes and the change-notification throttle. Last, a program built
// here whose only function has its source file: the grouping row of functions without a file
// is empty and expands to nothing.

#include "trace/profile/CodeProfileDataModel.h"

#include "ExecLogOracle.h"
#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "device/common/TargetState.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "gui/Pixmaps.h"
#include "gui/SideBar.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/model/queries/AddrLineQueries.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class CodeProfileDataModel : public CodeProfileOnCpfix
{
protected:
    void SetUp() override
    {
        CodeProfileOnCpfix::SetUp();
        if (HasFatalFailure())
            return;
        m_View = std::make_unique<CTreeView>();
        m_Model = new CCodeProfileDataModel(m_View.get());
        m_Proxy = new CSortFilter(m_View.get(), m_Model);
        m_View->setModel(m_Proxy);
        m_ModelTester = std::make_unique<QAbstractItemModelTester>(
            m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_ProxyTester = std::make_unique<QAbstractItemModelTester>(
            m_Proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        m_ProxyTester.reset();
        m_ModelTester.reset();
        m_View.reset(); // the model and proxy are the view's children
        CodeProfileOnCpfix::TearDown();
    }
    // Expands every row, one at a time, as a user opening them would.
    void ExpandEveryRow(const QModelIndex &parent)
    {
        for (int row = 0; row < m_Model->rowCount(parent); row++) {
            const QModelIndex index = m_Model->index(row, 0, parent);
            m_Model->ExpandItem(index);
            ExpandEveryRow(index);
        }
    }

    // Every row of the model, depth first, with its index in column 0.
    void VisitRows(const QModelIndex &parent, const std::function<void(const QModelIndex &)> &visit)
    {
        for (int row = 0; row < m_Model->rowCount(parent); row++) {
            const QModelIndex index = m_Model->index(row, 0, parent);
            visit(index);
            VisitRows(index, visit);
        }
    }
    static QImage IconImage(const QVariant &decoration)
    {
        return decoration.value<QIcon>().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    static QImage NamedIconImage(const char *name)
    {
        return IconImage(GUI_GetIcon(QString::fromLatin1(name)));
    }

    std::unique_ptr<CTreeView> m_View;
    CCodeProfileDataModel *m_Model = nullptr;
    CSortFilter *m_Proxy = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_ModelTester;
    std::unique_ptr<QAbstractItemModelTester> m_ProxyTester;
};

TEST_F(CodeProfileDataModel, TesterStaysQuietThroughEveryChange)
{
    m_Model->SetFlag(CP_TREE_GROUP_BY_FILES, true);
    ASSERT_GT(m_Model->rowCount(), 2);
    ExpandEveryRow(QModelIndex());
    m_View->sortByColumn(CP_COLUMN_FETCH_COUNT, Qt::DescendingOrder);
    m_Model->AddFilterRules({"leaf", "*semi*"}, false, CP_FILTER_LOAD);
    m_Model->AddFilterRules({"cpfix_main.c:18"}, false, CP_FILTER_COVERAGE);
    m_Model->RemoveAllFilters();
    m_Model->SetFlag(CP_TREE_GROUP_BY_FILES, false);
    m_Model->SetFlag(CP_TREE_LOAD_RELATIVE, true);
    m_Model->SetFlag(CP_MODEL_SORT_FILTERED, true);
    m_View->sortByColumn(CP_COLUMN_FUNCTION, Qt::AscendingOrder);
    m_Model->ExpandAllItems(QModelIndex());
    m_Model->Rebuild(true, false);
    m_Model->Clear();
    EXPECT_EQ(m_Model->rowCount(), 0);
}

TEST_F(CodeProfileDataModel, CellsAndCheckBoxes)
{
    m_Model->Rebuild(true, true);
    EXPECT_EQ(m_Model->headerData(CP_COLUMN_LOAD, Qt::Horizontal).toString(), QString("Load"));
    EXPECT_EQ(m_Model->headerData(CP_COLUMN_INST_COVERAGE, Qt::Horizontal).toString(),
              QString("Inst. Coverage"));
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    QModelIndex leafIndex;
    for (int row = 0; row < m_Model->rowCount(); row++) {
        if (m_Model->index(row, 0).data().toString() == "leaf")
            leafIndex = m_Model->index(row, 0);
    }
    ASSERT_TRUE(leafIndex.isValid());
    const QModelIndex fetch = leafIndex.siblingAtColumn(CP_COLUMN_FETCH_COUNT);
    EXPECT_EQ(fetch.data().toString(), QString::number(leaf->Hits));
    const QModelIndex coverage = leafIndex.siblingAtColumn(CP_COLUMN_INST_COVERAGE);
    ASSERT_TRUE(m_Model->flags(coverage) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Clicking a checked coverage box excludes the row from coverage: the cell empties.
    EXPECT_TRUE(m_Model->setData(coverage, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(coverage.data().toString(), QString());
    EXPECT_EQ(fetch.data().toString(), QString::number(leaf->Hits)); // the unfiltered count stays
    EXPECT_EQ(m_Model->data(coverage, ROLE_PROFILE_BAR).toULongLong(), 0u);
    // And again includes it.
    m_Model->setData(coverage, int(Qt::Checked), Qt::CheckStateRole);
    EXPECT_EQ(coverage.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(coverage.data().toString().isEmpty());
}

TEST_F(CodeProfileDataModel, TotalBarRoles)
{
    m_Model->Rebuild(true, true);
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    QModelIndex leafIndex;
    for (int row = 0; row < m_Model->rowCount(); row++) {
        if (m_Model->index(row, 0).data().toString() == "leaf")
            leafIndex = m_Model->index(row, 0);
    }
    ASSERT_TRUE(leafIndex.isValid());
    // The figure each column adds to the window's total: the fetch count is the log's.
    EXPECT_EQ(leafIndex.siblingAtColumn(CP_COLUMN_FETCH_COUNT).data(ROLE_TOTAL_VALUE).toDouble(),
              double(leaf->Hits));
    EXPECT_EQ(leafIndex.data(ROLE_TOTAL_VALUE), QVariant(1));
    const QModelIndex instCoverage = leafIndex.siblingAtColumn(CP_COLUMN_INST_COVERAGE);
    EXPECT_GT(instCoverage.data(ROLE_TOTAL_VALUE).toDouble(), 0.0) << "leaf ran";
    // Which columns have a total, and which totals are averages.
    struct ROLE_CASE
    {
        int Role;
        int Column;
        QVariant Expected;
    };
    const ROLE_CASE cases[] = {
        {ROLE_HAS_TOTAL, CP_COLUMN_INST_COVERAGE, 1},
        {ROLE_HAS_TOTAL, CP_COLUMN_FETCH_COUNT, QVariant()},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_SRC_COVERAGE, true},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_INST_COVERAGE, true},
        {ROLE_TOTAL_IS_AVERAGE, CP_COLUMN_LOAD, QVariant()},
        {ROLE_TOOLTIP_TITLE_COLUMN, CP_COLUMN_FUNCTION, 0},
        {ROLE_TOOLTIP_TITLE_COLUMN, CP_COLUMN_LOAD, 0},
    };
    for (const ROLE_CASE &c : cases)
        EXPECT_EQ(leafIndex.siblingAtColumn(c.Column).data(c.Role), c.Expected)
            << "role " << c.Role << " column " << c.Column;
    // A function that never ran adds nothing to the coverage average.
    m_Model->ExpandItem(leafIndex);
    for (int row = 0; row < m_Model->rowCount(leafIndex); row++) {
        const QModelIndex line = m_Model->index(row, CP_COLUMN_SRC_COVERAGE, leafIndex);
        if (line.data().toString().contains("  0.0%"))
            EXPECT_FALSE(line.data(ROLE_TOTAL_VALUE).isValid()) << line.data().toString().toStdString();
    }
}

// Breakpoints as a breakpoint window would report them: a source breakpoint on every line of
// the function named leaf, a disabled code breakpoint at one address.
CSrcLoc g_LeafLine;
U64 g_DisabledBPAddr = U64(-1);
int FakeBPStateAtSrcLoc(const CSrcLoc &loc)
{
    return loc == g_LeafLine ? BP_STATE_ON : BP_STATE_OFF;
}
int FakeBPStateAtAddr(U64 address, bool *derived)
{
    *derived = false;
    return address == g_DisabledBPAddr ? BP_STATE_DISABLED : BP_STATE_OFF;
}

TEST_F(CodeProfileDataModel, RowIconsByKindAndBreakpoint)
{
    CSysVarOverride noBreakpoints(PREF_CP_SHOW_BP, 0);
    m_Model->SetFlag(CP_TREE_GROUP_BY_FILES, true);
    m_Model->ExpandAllItems(QModelIndex());
    // Every image the rows use exists among the program's images.
    for (const char *name :
         {"function-single.png", "function-single-bright.png", "document-binary.png", "document-empty.png",
          "document-attribute-c.png", "document-block.png", "exclamation-small.png"})
        EXPECT_FALSE(NamedIconImage(name).isNull()) << name;
    std::map<int, int> seen;
    VisitRows(QModelIndex(), [&](const QModelIndex &index) {
        const CCodeProfileItem *item = m_Model->ItemOf(index);
        const QVariant decoration = index.data(Qt::DecorationRole);
        const char *expected = nullptr;
        switch (item->Type) {
        case CP_ITEM_FUNCTION:
        case CP_ITEM_INLINED_FUNCTION:
            expected = "function-single.png"; // the offscreen palette's base is light
            break;
        case CP_ITEM_FILE:
            expected = item->Size ? "document-binary.png" : "document-empty.png";
            break;
        case CP_ITEM_LINE:
            expected = item->SrcLoc.Line ? "document-attribute-c.png" : "document-empty.png";
            break;
        case CP_ITEM_NO_SOURCE:
        case CP_ITEM_NO_LINE_INFO:
            expected = "document-empty.png";
            break;
        default:
            break;
        }
        seen[item->Type]++;
        if (expected)
            EXPECT_EQ(IconImage(decoration), NamedIconImage(expected))
                << item->Type << " " << index.data().toString().toStdString();
        else // instructions under their lines, "[Unaccounted]", "[NoFunction]"
            EXPECT_TRUE(decoration.value<QIcon>().isNull()) << item->Type;
    });
    for (CP_ITEM_TYPE type : {CP_ITEM_FILE, CP_ITEM_FUNCTION, CP_ITEM_LINE, CP_ITEM_INSTRUCTION,
                              CP_ITEM_NO_SOURCE, CP_ITEM_NO_LINE_INFO, CP_ITEM_UNACCOUNTED})
        EXPECT_GT(seen[type], 0) << type;
    // An instruction row alone (as in the list of excluded rows, under an empty root) gets
    // the block picture.
    CTreeView otherView;
    CCodeProfileDataModel excluded(&otherView);
    auto lone = std::make_unique<CCodeProfileItem>();
    lone->Type = CP_ITEM_INSTRUCTION;
    lone->Addr = Oracle().Func("leaf")->Start;
    lone->Size = 2;
    excluded.Tree().Root.AddChild(std::move(lone));
    EXPECT_EQ(IconImage(excluded.index(0, 0).data(Qt::DecorationRole)), NamedIconImage("document-block.png"));
}

TEST_F(CodeProfileDataModel, BreakpointIconsWhenAsked)
{
    m_Model->Rebuild(true, true);
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    QModelIndex leafIndex;
    for (int row = 0; row < m_Model->rowCount(); row++) {
        if (m_Model->index(row, 0).data().toString() == "leaf")
            leafIndex = m_Model->index(row, 0);
    }
    ASSERT_TRUE(leafIndex.isValid());
    m_Model->ExpandItem(leafIndex);
    ASSERT_GT(m_Model->rowCount(leafIndex), 0);
    const QModelIndex firstLine = m_Model->index(m_Model->rowCount(leafIndex) - 1, 0, leafIndex);
    ASSERT_GT(m_Model->rowCount(firstLine), 0);
    const QModelIndex inst = m_Model->index(0, 0, firstLine);
    g_LeafLine = ELF_GetFirstSrcLocAtAddr(leaf->Start);
    g_DisabledBPAddr = m_Model->ItemOf(inst)->Addr;
    CP_ITEM_SERVICES services;
    services.GetBPStateAtSrcLoc = FakeBPStateAtSrcLoc;
    services.GetBPStateAtAddr = FakeBPStateAtAddr;
    CodeProfileItem_SetServices(services);
    struct BP_CASE
    {
        U64 Show;
        QModelIndex Index;
        QImage Expected;
    };
    const BP_CASE cases[] = {
        {1, leafIndex, IconImage(SideBar_GetKindIcon(SIDEBAR_BP_ON))},
        {1, inst, IconImage(SideBar_GetKindIcon(SIDEBAR_BP_DISABLED))},
        {0, leafIndex, NamedIconImage("function-single.png")},
        {0, inst, QImage()},
    };
    for (const BP_CASE &c : cases) {
        CSysVarOverride show(PREF_CP_SHOW_BP, c.Show);
        const QImage shown = IconImage(c.Index.data(Qt::DecorationRole));
        EXPECT_EQ(shown.isNull(), c.Expected.isNull()) << c.Index.data().toString().toStdString();
        if (!c.Expected.isNull())
            EXPECT_EQ(shown, c.Expected) << c.Index.data().toString().toStdString();
    }
    CodeProfileItem_SetServices(CP_ITEM_SERVICES());
    CSysVarOverride show(PREF_CP_SHOW_BP, 1);
    EXPECT_EQ(IconImage(leafIndex.data(Qt::DecorationRole)), NamedIconImage("function-single.png"));
}

TEST_F(CodeProfileDataModel, CodeUnavailableMark)
{
    m_Model->Rebuild(true, true);
    const QModelIndex first = m_Model->index(0, CP_COLUMN_INST_COVERAGE);
    CCodeProfileItem *item = m_Model->ItemOf(first);
    ASSERT_EQ(item->Type, CP_ITEM_FUNCTION);
    ASSERT_GT(item->Stats().NumInsts, 0u);
    const U64 code = item->Addr;
    const U64 ram = 0x20000100; // nothing was analysed there
    char message[256] = {};
    const QString tip =
        QString::fromUtf8(Msg_GetMessage(MSG_RUNTIME_CODE_NOT_INITIALIZED, message, sizeof(message)));
    ASSERT_EQ(tip, QString("Value may be incorrect: runtime code areas (RAM) not yet initialized"));
    struct UNAVAILABLE_CASE
    {
        CP_ITEM_TYPE Type;
        U32 NumInsts;
        U64 Addr;
        U64 StartupComplete;
        bool Expected;
    };
    const UNAVAILABLE_CASE cases[] = {
        {CP_ITEM_FUNCTION, 0, ram, 1, true},          // no instruction known there
        {CP_ITEM_FUNCTION, 0, code, 0, true},         // before the start-up point
        {CP_ITEM_FUNCTION, 0, code, 1, false},        // analysed code after start-up
        {CP_ITEM_FUNCTION, 3, ram, 0, false},         // it has instructions
        {CP_ITEM_INLINED_FUNCTION, 0, ram, 0, false}, // never for inlined functions
        {CP_ITEM_UNACCOUNTED, 0, 0, 0, false},        // nor for "[Unaccounted]"
        {CP_ITEM_LINE, 0, ram, 1, true},
    };
    const CP_ITEM_TYPE savedType = item->Type;
    const U64 savedAddr = item->Addr;
    const CP_STATS savedStats = item->Stats();
    for (const UNAVAILABLE_CASE &c : cases) {
        CSysVarOverride startup(VAR_STARTUP_COMPLETE, c.StartupComplete);
        item->Type = c.Type;
        item->Addr = c.Addr;
        CP_STATS stats = savedStats;
        stats.NumInsts = c.NumInsts;
        item->SetStats(false, stats);
        EXPECT_EQ(item->IsCodeUnavailable(), c.Expected) << c.Type << " " << c.Addr;
        EXPECT_EQ(IconImage(first.data(Qt::DecorationRole)).isNull(), !c.Expected);
        if (c.Expected) {
            EXPECT_EQ(IconImage(first.data(Qt::DecorationRole)), NamedIconImage("exclamation-small.png"));
            EXPECT_EQ(first.data(Qt::ToolTipRole).toString(), tip);
        } else {
            EXPECT_NE(first.data(Qt::ToolTipRole).toString(), tip);
        }
    }
    item->Type = savedType;
    item->Addr = savedAddr;
    item->SetStats(false, savedStats);
}

TEST_F(CodeProfileDataModel, SourceHighlightAndTextReset)
{
    m_Model->Rebuild(true, true);
    m_Model->ExpandAllItems(QModelIndex());
    QModelIndex line, inst;
    VisitRows(QModelIndex(), [&](const QModelIndex &index) {
        const CCodeProfileItem *item = m_Model->ItemOf(index);
        if (!line.isValid() && item->Type == CP_ITEM_LINE && item->SrcLoc.Line)
            line = index;
        // One whose instruction text is known (not the "0x" address alone).
        if (!inst.isValid() && item->Type == CP_ITEM_INSTRUCTION && !index.data().toString().startsWith("0x"))
            inst = index;
    });
    ASSERT_TRUE(line.isValid() && inst.isValid());
    {
        CSysVarOverride highlight(PREF_CP_HIGHLIGHT_SRC, 1);
        EXPECT_EQ(line.data(ROLE_SYNTAX_MODE), QVariant(2));
        EXPECT_NE(line.siblingAtColumn(CP_COLUMN_LOAD).data(ROLE_SYNTAX_MODE), QVariant(2));
        EXPECT_NE(inst.data(ROLE_SYNTAX_MODE), QVariant(2));
    }
    {
        CSysVarOverride plain(PREF_CP_HIGHLIGHT_SRC, 0);
        EXPECT_NE(line.data(ROLE_SYNTAX_MODE), QVariant(2));
    }
    // The instruction text is cached once shown; a reset drops it and announces the change,
    // and the fixed names of special rows stay.
    const QString text = inst.data().toString();
    CCodeProfileItem *item = m_Model->ItemOf(inst);
    ASSERT_FALSE(item->Name.isEmpty()) << text.toStdString();
    QSignalSpy changed(m_Model, &QAbstractItemModel::dataChanged);
    m_Model->ResetTexts();
    EXPECT_TRUE(item->Name.isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inst.data().toString(), text);
    EXPECT_EQ(m_Model->Tree().Root.Children.back()->GetDisplayName(), QString("[Unaccounted]"));
}

TEST_F(CodeProfileDataModel, DocumentRangesJoinTheStatisticsRanges)
{
    m_Model->Rebuild(true, false);
    const CAddrRange ram(0x20000000, 0x80); // far from the program's code
    auto contains = [&](const CAddrRange &range) {
        for (const CAddrRange &r : m_Model->Tree().InstStatRanges) {
            if (r.start <= range.start && range.End() <= r.End())
                return true;
        }
        return false;
    };
    EXPECT_FALSE(contains(ram));
    m_Model->SetDocRanges(7, {ram});
    EXPECT_TRUE(contains(ram));
    m_Model->Rebuild(true, false); // a rebuild keeps what the source views asked for
    EXPECT_TRUE(contains(ram));
    m_Model->SetDocRanges(7, {});
    EXPECT_FALSE(contains(ram));
}

TEST_F(CodeProfileDataModel, NotificationsAreThrottledPerModel)
{
    m_Model->Rebuild(true, false);
    CTreeView otherView;
    CCodeProfileDataModel other(&otherView);
    other.Rebuild(true, false);
    QSignalSpy spy(m_Model, &QAbstractItemModel::dataChanged);
    QSignalSpy otherSpy(&other, &QAbstractItemModel::dataChanged);
    m_Model->NotifyDataChanged();
    other.NotifyDataChanged(); // another model's notification is not held back by this one's
    QTest::qWait(CP_NOTIFY_INTERVAL_MS / 2);
    m_Model->NotifyDataChanged();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(otherSpy.count(), 1);
    QTest::qWait(CP_NOTIFY_INTERVAL_MS + 50);
    m_Model->NotifyDataChanged();
    EXPECT_EQ(spy.count(), 2);
}

// main in C; loose.s, assembled with line information, holds code under a plain label only.
const char *const LOOSE_MAIN = "int loose_sum(int a, int b);\n"
                               "int main(void) { return loose_sum(1, 2); }\n";
const char *const LOOSE_ASM = R"(
    .syntax unified
    .thumb
    .text
    .globl loose_sum
loose_sum:
    adds r0, r0, r1
    bx lr
)";

// With grouping by files, a grouping row without functions ("[NoSource]" when every function has
// its file) expands to nothing: no rows are announced (empty insertions and removals would confuse
// the views), and the testers on the model and its proxy stay quiet through that and the
// expansion of every other row.
TEST(CodeProfileDataModelFiles, AGroupingRowWithoutFunctionsExpandsToNothing)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &[name, text] :
         {std::pair{"loose_main.c", LOOSE_MAIN}, std::pair{"loose.s", LOOSE_ASM}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const std::string elf = dir.filePath("loose.elf").toStdString();
    const telvo_test::ChildResult built = telvo_test::runChild(
        {"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-g", "-O0", "-nostdlib", "-Wl,-Ttext=0x1000",
         "-Wl,-e,main", "-o", elf, dir.filePath("loose_main.c").toStdString(),
         dir.filePath("loose.s").toStdString()},
        60000);
    ASSERT_TRUE(built.started && built.exitCode == 0) << built.err;
    // The premise, from readelf: main is the program's only function symbol.
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", elf}, 30000);
    const std::vector<telvo_test::ReadelfSymbol> functions = telvo_test::ReadelfFunctionSymbols(readelf.out);
    ASSERT_EQ(functions.size(), 1u) << readelf.out;
    ASSERT_EQ(functions[0].Name, "main");

    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromStdString(elf), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CodeProfile_Init(nullptr);
    {
        CTreeView view;
        auto *model = new CCodeProfileDataModel(&view);
        auto *proxy = new CSortFilter(&view, model);
        view.setModel(proxy);
        QAbstractItemModelTester modelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester proxyTester(proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->SetFlag(CP_TREE_GROUP_BY_FILES, true);
        // Every function belongs to a source file, so the grouping row of functions without one
        // holds none.
        QPersistentModelIndex loose;
        for (int row = 0; row < model->rowCount(); row++) {
            const QModelIndex index = model->index(row, 0);
            if (model->ItemOf(index)->Type == CP_ITEM_NO_SOURCE)
                loose = index;
        }
        ASSERT_TRUE(loose.isValid()) << "no [NoSource] row";
        EXPECT_EQ(model->rowCount(loose), 0);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsAboutToBeInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy proxyInserted(proxy, &QAbstractItemModel::rowsAboutToBeInserted);
        model->ExpandItem(loose);
        view.expand(proxy->mapFromSource(loose));
        EXPECT_EQ(model->rowCount(loose), 0);
        EXPECT_EQ(inserted.count(), 0);
        EXPECT_EQ(removed.count(), 0);
        EXPECT_EQ(proxyInserted.count(), 0);
        model->ExpandAllItems(QModelIndex());
        model->SetFlag(CP_TREE_GROUP_BY_FILES, false);
    }
    CodeProfile_Exit();
}

} // namespace
