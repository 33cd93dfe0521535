// The register tree's look-ups, loading list changes and copies that share a tree.

#include "RegisterTestSupport.h"

#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QMultiHash>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks a register tree model by loading a small CPU register file and an SVD file and then
// asking for nodes by name, path, index and address. The fixture writes both files before a test
// body runs, and the body picks the list to load, because what a load adds or rebuilds is itself
// under test. Expected counts and paths come straight from the two texts, so a register added or
// moved in them changes results further down. Raw node pointers are compared too: an equal pointer
// shows that a tree was kept or shared instead of built anew.
const QByteArray kCpuFile = R"(<?xml version="1.0"?>
<cpu><groups>
  <group><name>Core</name><size>32</size><registers>
    <register><name>R0</name><index>0</index></register>
    <register><name>R13</name><aliasName>SP</aliasName><index>13</index></register>
    <register><name>az</name><index>20</index></register>
    <register><name>ar</name><index>21</index></register>
    <register><name>DUP</name><index>30</index></register>
    <register><name>FLAGS</name><index>16</index><groupName>Status</groupName></register>
    <register><name>MODE</name><index>17</index><groupName>Status</groupName></register>
  </registers></group>
  <group><name>Second</name><registers>
    <register><name>DUP</name><index>31</index></register>
    <register><name>CFSR</name><id>CFSR</id></register>
  </registers></group>
  <group name="ignored"><name>Ignored</name></group>
</groups></cpu>
)";

// UART1 states neither a group nor registers; both come from UART0, so it appears under UART with
// its own CTRL and DATA. CTRL stands in three peripherals and LOAD in one, the two cases a
// plain-name look-up has to tell apart.
const QByteArray kSvdPeripherals = R"(
  <peripheral><name>UART0</name><groupName>UART</groupName><baseAddress>0x40004000</baseAddress>
    <registers><register><name>CTRL</name><addressOffset>8</addressOffset>
      <fields><field><name>EN</name><bitRange>[0:0]</bitRange></field></fields></register>
    <register><name>DATA</name><addressOffset>0</addressOffset></register></registers></peripheral>
  <peripheral derivedFrom="UART0"><name>UART1</name><baseAddress>0x40005000</baseAddress></peripheral>
  <peripheral><name>TIMER0</name><groupName>TIMER</groupName><baseAddress>0x40000000</baseAddress>
    <registers><register><name>CTRL</name><addressOffset>0</addressOffset></register>
    <register><name>LOAD</name><addressOffset>4</addressOffset></register></registers></peripheral>
)";

class RegisterLookupTest : public ::testing::Test
{
protected:
    // Nothing is loaded here, so a test starts from an empty model and can attach to it before the
    // first load.
    void SetUp() override
    {
        m_CpuPath = m_Files.Write(QStringLiteral("core.xml"), kCpuFile);
        m_SvdPath = m_Files.WriteSvd(QStringLiteral("chip.svd"), kSvdPeripherals);
        m_Model.SetRegisterWidth(32);
    }

    // A `cs` of 1 compares exact case and 0 ignores case. The result is null when no register
    // qualifies, so check it before reading through it.
    const REGISTER_NODE *Find(const char *text, int cs) const
    {
        return m_Model.FindRegisterByName(QLatin1String(text), cs);
    }

    // Members are destroyed in reverse order, so the model goes before the object that wrote its
    // files.
    CDescriptionFiles m_Files;
    QString m_CpuPath;
    QString m_SvdPath;
    CRegistersDataModel m_Model;
};

} // namespace

// The look-ups try candidates oldest first by reversing what QMultiHash::values gives: that
// order (newest first) is what this pins.
TEST(RegisterSearchIndexOrder, MultiHashValuesAreNewestFirst)
{
    QMultiHash<U32, int> hash;
    hash.insert(7, 1);
    hash.insert(7, 2);
    hash.insert(7, 3);
    EXPECT_EQ(hash.values(7), (QList<int>{3, 2, 1}));
    // A plain value() gives the newest entry too, so it cannot stand in for the reversed list
    // where the oldest candidate has to win.
    EXPECT_EQ(hash.value(7), 3);
}

TEST_F(RegisterLookupTest, NamesPathsAndCollisions)
{
    m_Model.LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    // The colliding pairs work out for a hash that multiplies by 33 and adds the next character:
    // "az" is 97*33+122 = 3323 and "bY" is 98*33+89 = 3323; "ar" is 97*33+114 = 3315 and "c0" is
    // 99*33+48 = 3315. Replacing such a pair with other text would lose the collision. Note also
    // that a name shared by CPU groups gives the older register, while one shared by peripherals
    // gives none.
    const struct
    {
        const char *Text;
        int CaseSensitive;
        const char *Path; // null: nothing found
    } cases[] = {
        {"R13", 1, "CPU.Core.R13"},
        {"sp", 0, "CPU.Core.R13"},
        {"r13", 1, nullptr}, // exact case compares the text even for the only candidate
        {"CPU.Core.R0", 1, "CPU.Core.R0"},
        {"cfsr", 0, "CPU.Second.CFSR"},
        {"MODE", 1, "CPU.Core.Status.MODE"},
        {"az", 1, "CPU.Core.az"},
        {"bY", 1, nullptr}, // same hash as "az"
        {"ar", 0, "CPU.Core.ar"},
        {"c0", 0, nullptr},         // same hash as "ar" in lower case
        {"DUP", 1, "CPU.Core.DUP"}, // two candidates: the older one
        {"CTRL", 0, nullptr},       // in three peripherals
        {"Peripherals.UART.UART1.CTRL", 1, "Peripherals.UART.UART1.CTRL"},
        {"peripherals.uart.uart0.ctrl", 0, "Peripherals.UART.UART0.CTRL"},
        {"Peripherals.TIMER0.CTRL", 1, "Peripherals.TIMER0.CTRL"}, // a group of one dissolves
        {"LOAD", 0, "Peripherals.TIMER0.LOAD"},                    // the only one of its name
        {"Core", 0, nullptr},                                      // not a register
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const REGISTER_NODE *node = Find(c.Text, c.CaseSensitive);
        // A null node and a null expected path both turn into an empty string, so one comparison
        // covers hits and misses.
        EXPECT_EQ(node ? Register_GetNodePath(node) : QString(), c.Path ? QLatin1String(c.Path) : QString());
    }
    const REGISTER_NODE *group = m_Model.FindNodeByName(QStringLiteral("Core"), 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Kind, RN_CPU_GROUP);
    // The count takes in the sub-group: five direct registers plus FLAGS and MODE in Status give
    // 7.
    EXPECT_EQ(group->RegisterCount, 7u);
}

TEST_F(RegisterLookupTest, AddressesIndexesAndCpuNames)
{
    m_Model.LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    bool valid = false;
    const REGISTER_NODE *ctrl = NodeAt(m_Model, QStringLiteral("Peripherals.UART.UART1.CTRL"));
    ASSERT_NE(ctrl, nullptr);
    // UART1's own base plus the offset inherited from UART0: 0x40005000 + 8.
    EXPECT_EQ(m_Model.GetNodeAddress(ctrl, &valid), 0x40005008u);
    EXPECT_TRUE(valid);
    ASSERT_EQ(ctrl->Children.size(), 1);
    // A field has no address of its own and reports its register's; the peripheral above reports
    // its base.
    EXPECT_EQ(m_Model.GetNodeAddress(ctrl->Children[0], &valid), 0x40005008u);
    EXPECT_EQ(m_Model.GetNodeAddress(ctrl->Parent, &valid), 0x40005000u);
    // Zero alone does not mean failure, as it could be a real address; the flag tells that a CPU
    // register has none.
    EXPECT_EQ(m_Model.GetNodeAddress(Find("R0", 1), &valid), 0u);
    EXPECT_FALSE(valid);

    // The alias follows the name. An index that no register has gives an empty list.
    EXPECT_EQ(m_Model.GetCpuRegisterNames(13), (QStringList{QStringLiteral("R13"), QStringLiteral("SP")}));
    EXPECT_EQ(m_Model.GetCpuRegisterNames(16), QStringList{QStringLiteral("FLAGS")});
    EXPECT_TRUE(m_Model.GetCpuRegisterNames(99).isEmpty());
    EXPECT_TRUE(m_Model.IsCpuIndexRegister(Find("R0", 1)));
    // CFSR is a CPU register described by an id instead of an index, so being in the CPU file is
    // not enough.
    EXPECT_FALSE(m_Model.IsCpuIndexRegister(Find("CFSR", 1)));
    EXPECT_FALSE(m_Model.IsCpuIndexRegister(ctrl));

    const QModelIndex index = m_Model.FindIndexByName(QStringLiteral("MODE"), 1);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data().toString(), QStringLiteral("MODE"));
    EXPECT_EQ(index.parent().data().toString(), QStringLiteral("Status"));
    EXPECT_EQ(index.parent().parent().data().toString(), QStringLiteral("Core"));

    REGISTER_NODE *core = m_Model.FindNodeByName(QStringLiteral("Core"), 1);
    EXPECT_EQ(m_Model.CollectRegisters(core, false).size(), 5); // not the sub-group's
    EXPECT_EQ(m_Model.CollectRegisters(core, true).size(), 7);
}

TEST_F(RegisterLookupTest, FileListChangesAddOrRebuild)
{
    m_Model.LoadDescriptionFiles({m_CpuPath});
    ASSERT_EQ(m_Model.GetTopNodes().size(), 1);
    const REGISTER_NODE *cpu = m_Model.GetTopNodes()[0];
    m_Model.LoadDescriptionFiles({m_CpuPath});
    EXPECT_EQ(m_Model.GetTopNodes()[0], cpu); // nothing read again
    m_Model.LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    ASSERT_EQ(m_Model.GetTopNodes().size(), 2);
    // The same pointer after adding a file means the CPU nodes were extended around, not replaced,
    // so pointers into them stay usable.
    EXPECT_EQ(m_Model.GetTopNodes()[0], cpu); // only the new file was read
    EXPECT_EQ(m_Model.GetTopNodes()[0]->Children.size(), 2);
    // Dropping a file from the list takes its nodes out of the tree and the look-ups; `cpu` is not
    // used from here on.
    m_Model.LoadDescriptionFiles({m_SvdPath});
    ASSERT_EQ(m_Model.GetTopNodes().size(), 1);
    EXPECT_EQ(m_Model.GetTopNodes()[0]->Name, QStringLiteral("Peripherals"));
    EXPECT_EQ(Find("R0", 1), nullptr);
    EXPECT_EQ(m_Model.GetLoadedFiles(), QStringList{m_SvdPath});

    // Two CPU register files add their groups to one "CPU" node in file order.
    const QString second = m_Files.Write(QStringLiteral("more.xml"),
                                         "<cpu><groups><group><name>Extra</name></group></groups></cpu>");
    m_Model.LoadDescriptionFiles({m_CpuPath, second});
    ASSERT_EQ(m_Model.GetTopNodes().size(), 1);
    QStringList groups;
    for (const REGISTER_NODE *group : m_Model.GetTopNodes()[0]->Children)
        groups.append(group->Name);
    EXPECT_EQ(groups,
              (QStringList{QStringLiteral("Core"), QStringLiteral("Second"), QStringLiteral("Extra")}));
}

// Run under the address sanitizer: a copy's nodes outlive its source's clearing and reloading.
TEST_F(RegisterLookupTest, CopiesStayValidAfterTheSourceLetsGo)
{
    auto source = std::make_unique<CRegistersDataModel>();
    source->SetRegisterWidth(32);
    source->FieldDisplayFormat = 16;
    source->ReadOnly = 1;
    source->LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    CRegistersDataModel copy(nullptr, *source);
    EXPECT_EQ(copy.FieldDisplayFormat, 16);
    // The display format travels with a copy but the read-only flag does not: the source has 1
    // here.
    EXPECT_EQ(copy.ReadOnly, 0);
    CRegistersDataModel exception;
    source->CopyToExceptionModel(&exception);
    const REGISTER_NODE *sp = copy.FindRegisterByName(QStringLiteral("SP"), 0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp, source->FindRegisterByName(QStringLiteral("SP"), 0)); // the same tree

    source->Clear();
    EXPECT_EQ(source->FindRegisterByName(QStringLiteral("SP"), 0), nullptr);
    // The source has let go of the tree, so this read relies on the copy still holding it.
    EXPECT_EQ(sp->Name, QStringLiteral("R13"));
    EXPECT_EQ(copy.FindRegisterByName(QStringLiteral("SP"), 0), sp);

    // Adding a file to a shared tree builds a new one: the copy keeps what it shows.
    source->LoadDescriptionFiles({m_CpuPath});
    exception.LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    EXPECT_EQ(copy.GetTopNodes().size(), 2);
    source.reset();
    // Building the path walks up through the parents, so the whole tree has to be alive, not just
    // this node.
    EXPECT_EQ(Register_GetNodePath(sp), QStringLiteral("CPU.Core.R13"));
    EXPECT_EQ(exception.FindRegisterByName(QStringLiteral("Peripherals.UART.UART1.DATA"), 1)->AddressOffset,
              0u);
    // Attached before the clearing so that the tester also watches the model's signals for it;
    // Fatal mode ends the process at the first inconsistency.
    QAbstractItemModelTester tester(&copy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    copy.Clear();
    EXPECT_EQ(copy.rowCount(), 0);
}

TEST_F(RegisterLookupTest, ItemModelIsConsistent)
{
    // The tester watches the empty model first, so it follows both the filling and the later
    // shrinking from two top rows to one.
    QAbstractItemModelTester tester(&m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_Model.LoadDescriptionFiles({m_CpuPath, m_SvdPath});
    EXPECT_EQ(m_Model.rowCount(), 2);
    EXPECT_EQ(m_Model.columnCount(), 5);
    m_Model.LoadDescriptionFiles({m_SvdPath});
    EXPECT_EQ(m_Model.rowCount(), 1);
}
