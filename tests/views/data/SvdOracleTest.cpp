// Real SVD files against an independent reading of the same files by svd_oracle.py
// (Python's xml.etree): every register's path, address, size and field masks; and every
// description file the repository ships gives each path to one node.

#include "RegisterTestSupport.h"

#include "common/ChildProcess.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

namespace {

const QString kDataDir = QStringLiteral(TELVO_TEST_DATA_DIR);
constexpr int kOracleTimeoutMs = 60000;

QStringList OracleLines(const QString &svdPath)
{
    const std::string python = telvo_test::findProgram("python3");
    EXPECT_FALSE(python.empty()) << "python3 is missing (scripts/setup installs it)";
    if (python.empty())
        return {};
    const telvo_test::ChildResult result = telvo_test::runChild(
        {python, (kDataDir + QStringLiteral("/svd_oracle.py")).toStdString(), svdPath.toStdString()},
        kOracleTimeoutMs);
    EXPECT_TRUE(result.started && !result.timedOut && result.exitCode == 0) << result.err;
    QStringList lines = QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

class SvdOracleTest : public ::testing::TestWithParam<const char *>
{
};

// Every description file the repository ships: the SVD files of the tests and the CPU register
// files of the core plug-ins.
QStringList BundledDescriptionFiles()
{
    QStringList files;
    const QDir svd(QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd"));
    for (const QString &name : svd.entryList({QStringLiteral("*.svd")}, QDir::Files, QDir::Name))
        files.append(svd.filePath(name));
    const QDir cpu(QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml"));
    for (const QString &name : cpu.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        files.append(cpu.filePath(name));
    return files;
}

// The path of every node above the fields, with how often it occurs.
void CountPaths(const CRegistersDataModel &model, const REGISTER_NODE *node, QHash<QString, int> *counts)
{
    if (node->Kind == RN_FIELD)
        return;
    ++(*counts)[model.GetNodePath(node)];
    for (const REGISTER_NODE *child : node->Children)
        CountPaths(model, child, counts);
}

} // namespace

TEST_P(SvdOracleTest, EveryRegisterMatchesThePythonReading)
{
    const QString path = kDataDir + QStringLiteral("/svd/") + QLatin1String(GetParam());
    CRegistersDataModel model;
    model.SetRegisterWidth(32);
    model.LoadDescriptionFiles({path});
    const QStringList expected = OracleLines(path);
    const QStringList actual = PeripheralRegisterLines(model);
    ASSERT_GT(expected.size(), 50);
    EXPECT_EQ(actual.size(), expected.size());
    // Name the first lines that differ, not two lists of hundreds.
    for (qsizetype i = 0, shown = 0; i < qMin(actual.size(), expected.size()) && shown < 5; ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "model:  " << actual[i].toStdString()
                          << "\noracle: " << expected[i].toStdString();
            ++shown;
        }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, SvdOracleTest,
                         ::testing::Values("CMSDK_CM3.svd", "e310x.svd", "nrf51.svd", "nrf52840.svd"));

TEST(SvdCmsdkLayout, TimersAndFolders)
{
    CRegistersDataModel model;
    model.SetRegisterWidth(32);
    model.LoadDescriptionFiles({kDataDir + QStringLiteral("/svd/CMSDK_CM3.svd")});
    const REGISTER_NODE *timer0 = NodeAt(model, QStringLiteral("Peripherals.TIMER.TIMER0"));
    const REGISTER_NODE *timer1 = NodeAt(model, QStringLiteral("Peripherals.TIMER.TIMER1"));
    ASSERT_NE(timer0, nullptr);
    ASSERT_NE(timer1, nullptr);
    EXPECT_EQ(timer1->BaseAddress, 0x40001000u);
    ASSERT_EQ(timer1->Children.size(), timer0->Children.size());
    for (qsizetype i = 0; i < timer0->Children.size(); ++i) {
        EXPECT_NE(timer1->Children[i], timer0->Children[i]); // a copy, not the same node
        EXPECT_EQ(timer1->Children[i]->Name, timer0->Children[i]->Name);
        EXPECT_EQ(timer1->Children[i]->AddressOffset, timer0->Children[i]->AddressOffset);
    }
    const REGISTER_NODE *dual = NodeAt(model, QStringLiteral("Peripherals.DUALTIMER"));
    ASSERT_NE(dual, nullptr);
    EXPECT_EQ(dual->Kind, RN_PERIPHERAL);
    EXPECT_NE(NodeAt(model, QStringLiteral("Peripherals.UART")), nullptr);
    // Folders first, then the single peripherals.
    const QList<REGISTER_NODE *> &top = model.GetTopNodes()[0]->Children;
    bool singles = false;
    for (const REGISTER_NODE *node : top) {
        singles = singles || node->Kind == RN_PERIPHERAL;
        EXPECT_TRUE(node->Kind == RN_PERIPHERAL || !singles) << node->Name.toStdString();
    }
}

TEST(RegisterPaths, NoDuplicatePathOrSkippedElementInAnyBundledDescriptionFile)
{
    const QStringList files = BundledDescriptionFiles();
    ASSERT_GE(files.size(), 5);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        CReaderMessages messages;
        CRegistersDataModel model;
        model.SetRegisterWidth(32);
        model.LoadDescriptionFiles({file});
        ASSERT_FALSE(model.GetTopNodes().isEmpty());
        QHash<QString, int> counts;
        for (const REGISTER_NODE *top : model.GetTopNodes())
            CountPaths(model, top, &counts);
        QStringList duplicates;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > 1)
                duplicates.append(it.key());
        duplicates.sort();
        EXPECT_TRUE(duplicates.isEmpty()) << duplicates.size() << " paths occur more than once, first "
                                          << duplicates.mid(0, 5).join(QLatin1String(", ")).toStdString();
        // Nothing of a shipped file is skipped or ambiguous.
        EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();
    }
}

// Registers of the same name in two clusters (nRF52840's I2S has PTR and MAXCNT in RXD and in
// TXD) are told apart by the cluster's name; the addresses come from the file as Python reads it.
TEST(RegisterPaths, ClusterRegistersAreFoundByTheirClusterPath)
{
    CRegistersDataModel model;
    model.SetRegisterWidth(32);
    model.LoadDescriptionFiles({RegisterTestSvdFile("nrf52840.svd")});
    const struct
    {
        const char *Path;
        U64 Address;
    } cases[] = {
        {"Peripherals.I2S.RXD.PTR", 0x40025538},        {"Peripherals.I2S.TXD.PTR", 0x40025540},
        {"Peripherals.PPI.CH[0].EEP", 0x4001f510},      {"Peripherals.PPI.CH[1].EEP", 0x4001f518},
        {"Peripherals.POWER.RAM[8].POWER", 0x40000980},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        const REGISTER_NODE *reg = model.FindRegisterByName(QLatin1String(c.Path), 1);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(model.GetNodePath(reg), QLatin1String(c.Path));
        bool valid = false;
        EXPECT_EQ(model.GetNodeAddress(reg, &valid), c.Address);
        EXPECT_TRUE(valid);
    }
    // A cluster register's own name still finds it where no other register has that name; a
    // name that several have finds none (as a plain name held by two peripherals).
    const REGISTER_NODE *part = model.FindRegisterByName(QStringLiteral("PART"), 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(model.GetNodePath(part), QStringLiteral("Peripherals.FICR.INFO.PART"));
    EXPECT_EQ(model.FindRegisterByName(QStringLiteral("A0"), 0), nullptr);
    EXPECT_EQ(model.FindRegisterByName(QStringLiteral("PTR"), 0), nullptr);
}
