// Real SVD files against an independent reading of the same files by svd_oracle.py
// (Python's xml.etree): every register's path, address, size and field masks.

#include "RegisterTestSupport.h"

#include "common/ChildProcess.h"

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
