// "Select Registers" on the register window's tree: the default selection, a checked peripheral
// and a partly checked group, and what OK and Cancel keep. The expected registers and ranges
// come from Python's own reading of the description files (svd_oracle.py and xml.etree).

#include "RegisterTestSupport.h"

#include "common/ChildProcess.h"
#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterSelectionDialog.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Limit for one run of a Python child process; both oracle helpers below use it.
constexpr int kOracleTimeoutMs = 60000;

// The CPU indexes of the registers without id in a CPU register description file, sorted.
QList<int> OracleCpuIndexes(const QString &xmlPath)
{
    const std::string python = telvo_test::findProgram("python3");
    // The helper returns a value, so it can't use ASSERT macros, which return void. After a failed
    // expectation it runs on, and the test then also fails on the comparison.
    EXPECT_FALSE(python.empty()) << "python3 is missing (scripts/setup installs it)";
    // Visits register elements at any depth and prints the index of those that have an index but
    // no id. Base 0 lets int() read both decimal and 0x-prefixed text. A register without an index
    // prints nothing, which matches the test's demand that REGISTER_NO_CPU_INDEX is never
    // selected.
    const char *script = "import sys, xml.etree.ElementTree as E\n"
                         "r = E.parse(sys.argv[1]).getroot()\n"
                         "for g in r.iter('register'):\n"
                         "    if g.find('id') is None and g.find('index') is not None:\n"
                         "        print(int(g.find('index').text, 0))\n";
    const telvo_test::ChildResult result =
        telvo_test::runChild({python, "-c", script, xmlPath.toStdString()}, kOracleTimeoutMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    QList<int> indexes;
    for (const QString &line :
         QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        indexes.append(line.toInt());
    // The order in the file doesn't matter, because the test sorts the dialog's list too.
    // Duplicates stay in, so the two lists must also agree in length.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// svd_oracle.py's ranges (address, bytes) of the registers whose path starts with `prefix`.
QAddrRanges OracleRanges(const QString &svdPath, const QString &prefix)
{
    const std::string python = telvo_test::findProgram("python3");
    const telvo_test::ChildResult result = telvo_test::runChild(
        {python, (QStringLiteral(TELVO_TEST_DATA_DIR) + QStringLiteral("/svd_oracle.py")).toStdString(),
         svdPath.toStdString()},
        kOracleTimeoutMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    QAddrRanges ranges;
    for (const QString &line :
         QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Tab-separated columns: path, hexadecimal address, size in bits. A "-" in the address
        // column skips the line. The division gives bytes, so a size of 32 becomes a range of 4.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 3 && fields.at(0).startsWith(prefix) && fields.at(1) != QLatin1String("-"))
            ranges.append(CAddrRange(fields.at(1).toULongLong(nullptr, 16), fields.at(2).toULongLong() / 8));
    }
    return ranges;
}

// Takes a copy and orders it by start address alone, so that two lists can be compared index by
// index. Ranges with equal starts may come out in either order.
QAddrRanges Sorted(QAddrRanges ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const CAddrRange &a, const CAddrRange &b) { return a.start < b.start; });
    return ranges;
}

// Fixture with a register window docked in a main window, and a dialog that is handed only that
// main window. The selection itself is read and set through static functions of the dialog class,
// so it outlives a dialog and a fixture; each test must first put it in a known state.
class RegisterSelectionDialogTest : public ::testing::Test
{
protected:
    // May run again within a test once the previous dialog and dock are deleted, as the loop over
    // the two CPU files does.
    void Load(const QStringList &files)
    {
        m_Main.resize(640, 480);
        auto *dock = new CDockWindow(&m_Main);
        dock->setObjectName(QStringLiteral("Registers 1"));
        m_Main.addDockWidget(Qt::TopDockWidgetArea, dock);
        m_Window = new CRegisterWindow(dock);
        dock->setWidget(m_Window);
        m_Window->GetRegistersModel()->SetRegisterWidth(32);
        m_Window->GetRegistersModel()->LoadDescriptionFiles(files);
        m_Window->OnContentChanged();
        m_Dialog = std::make_unique<CRegisterSelectionDialog>(&m_Main);
    }
    // Shows the dialog (the copy and its tester come with it), lets `act` check rows, then
    // presses `button`.
    void ShowAnd(const std::function<void(CRegistersDataModel *)> &act,
                 QDialogButtonBox::StandardButton button)
    {
        m_Dialog->show();
        CRegistersDataModel *copy = CRegisterSelectionDialog::GetSelectionModel();
        // The selection model exists only while the dialog is shown: it must be there after show()
        // and gone once the button has closed the dialog.
        ASSERT_TRUE(copy);
        QAbstractItemModelTester tester(copy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        act(copy);
        // click() runs the connected slots before it returns, so the results can be read straight
        // afterwards without an event loop.
        m_Dialog->findChild<QDialogButtonBox *>()->button(button)->click();
        EXPECT_FALSE(CRegisterSelectionDialog::GetSelectionModel());
    }
    // In the dialog's copy, the check box of the Auto column marks a row as selected. The function
    // is static so that the lambdas passed to ShowAnd can call it without capturing the fixture.
    static void Check(CRegistersDataModel *model, const QString &name, bool checked)
    {
        const QModelIndex index = model->FindIndexByName(name, Qt::CaseSensitive);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        model->setData(index.sibling(index.row(), CRegistersDataModel::COLUMN_AUTO),
                       checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    static QString PathOf(CRegistersDataModel *model, const QString &name)
    {
        return model
            ->data(model->FindIndexByName(name, Qt::CaseSensitive), CRegistersDataModel::ROLE_NODE_PATH)
            .toString();
    }

    QMainWindow m_Main;
    // Owned by its dock, so deleting the dock leaves this pointer stale until the next Load.
    CRegisterWindow *m_Window = nullptr;
    // Declared after m_Main and therefore destroyed before it, so the dialog never outlives the
    // main window it was given.
    std::unique_ptr<CRegisterSelectionDialog> m_Dialog;
};

TEST_F(RegisterSelectionDialogTest, TheDefaultSelectsEveryCoreRegisterWithoutId)
{
    const QString riscv = QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/RV32.xml");
    for (const QString &file : {CortexM3RegisterFile(), riscv}) {
        SCOPED_TRACE(file.toStdString());
        Load({file});
        CRegisterSelectionDialog::ResetSelection();
        QList<int> cpu = CRegisterSelectionDialog::GetSelectedCpuRegisters();
        std::sort(cpu.begin(), cpu.end());
        EXPECT_EQ(cpu, OracleCpuIndexes(file));
        EXPECT_FALSE(cpu.contains(int(REGISTER_NO_CPU_INDEX)));
        // Only a CPU file is loaded, so there is no peripheral register that could add a memory
        // range.
        EXPECT_TRUE(CRegisterSelectionDialog::GetSelectedMemRanges().isEmpty());
        // The dialog goes first, then the dock together with the register window inside it, so the
        // next pass starts with a single register window.
        m_Dialog.reset();
        delete m_Window->parentWidget();
    }
}

TEST_F(RegisterSelectionDialogTest, APeripheralAndAPartlyCheckedGroup)
{
    const QString svd = RegisterTestSvdFile("CMSDK_CM3.svd");
    Load({CortexM3RegisterFile(), svd});
    // The results are process-wide: start from an empty selection.
    CRegisterSelectionDialog::SetSelection({});
    EXPECT_TRUE(CRegisterSelectionDialog::GetSelectedRegisterPaths().isEmpty());
    QString timerPath;
    ShowAnd(
        [&timerPath](CRegistersDataModel *model) {
            // The path is taken here because the copy no longer exists once ShowAnd returns.
            timerPath = PathOf(model, QStringLiteral("TIMER0"));
            Check(model, QStringLiteral("TIMER0"), true);
        },
        QDialogButtonBox::Ok);
    EXPECT_EQ(m_Dialog->GetResultButton(), CRegisterSelectionDialog::RESULT_OK);
    // A fully checked peripheral is kept as its own single path, not as a list of its registers.
    EXPECT_EQ(CRegisterSelectionDialog::GetSelectedRegisterPaths(), QStringList{timerPath});
    EXPECT_TRUE(CRegisterSelectionDialog::GetSelectedCpuRegisters().isEmpty());
    // The trailing dot limits the prefix to registers inside TIMER0; without it, a sibling whose
    // name merely begins with TIMER0 would match too.
    const QAddrRanges expected = Sorted(OracleRanges(svd, timerPath + QLatin1Char('.')));
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    const QAddrRanges ranges = Sorted(CRegisterSelectionDialog::GetSelectedMemRanges());
    ASSERT_EQ(ranges.size(), expected.size());
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges.at(i).start, expected.at(i).start);
        EXPECT_EQ(ranges.at(i).size, expected.at(i).size);
    }

    // Reopened: the same checks. A group with one register unchecked gives its members' paths;
    // Cancel keeps the last OK.
    QStringList members;
    ShowAnd(
        [&members, &timerPath](CRegistersDataModel *model) {
            const QModelIndex timer = model->FindIndexByName(QStringLiteral("TIMER0"), Qt::CaseSensitive);
            EXPECT_EQ(
                model->data(timer.sibling(timer.row(), CRegistersDataModel::COLUMN_AUTO), Qt::CheckStateRole)
                    .toInt(),
                Qt::Checked);
            // Reaches the group through R0's parent node, so the test doesn't depend on the
            // group's name.
            const REGISTER_NODE *group =
                CRegistersDataModel::NodeOf(model->FindIndexByName(QStringLiteral("R0"), Qt::CaseSensitive))
                    ->Parent;
            ASSERT_TRUE(group);
            const QModelIndex groupIndex = model->FindIndexOfNode(group);
            // Group first, then R0: checking the group also checks its members, so the reverse
            // order would select R0 again. With members R0, R1 and R2, the result is the paths of
            // R1 and R2, without the group's own path.
            model->setData(groupIndex.sibling(groupIndex.row(), CRegistersDataModel::COLUMN_AUTO),
                           Qt::Checked, Qt::CheckStateRole);
            Check(model, QStringLiteral("R0"), false);
            for (const REGISTER_NODE *child : group->Children) {
                if (child->Name != QLatin1String("R0"))
                    members.append(PathOf(model, child->Name));
            }
            // TIMER0 is still checked from the first OK, so its path belongs to the expected
            // result.
            members.prepend(timerPath);
        },
        QDialogButtonBox::Cancel);
    EXPECT_EQ(m_Dialog->GetResultButton(), CRegisterSelectionDialog::RESULT_CANCEL);
    EXPECT_EQ(CRegisterSelectionDialog::GetSelectedRegisterPaths(), QStringList{timerPath});
    // Cancel dropped the checks made above, so the same ones are made again, now with OK. The
    // result must equal the members gathered in the cancelled run.
    ShowAnd(
        [](CRegistersDataModel *model) {
            const REGISTER_NODE *group =
                CRegistersDataModel::NodeOf(model->FindIndexByName(QStringLiteral("R0"), Qt::CaseSensitive))
                    ->Parent;
            const QModelIndex groupIndex = model->FindIndexOfNode(group);
            model->setData(groupIndex.sibling(groupIndex.row(), CRegistersDataModel::COLUMN_AUTO),
                           Qt::Checked, Qt::CheckStateRole);
            Check(model, QStringLiteral("R0"), false);
        },
        QDialogButtonBox::Ok);
    QStringList paths = CRegisterSelectionDialog::GetSelectedRegisterPaths();
    QStringList expectedPaths = members;
    paths.sort();
    expectedPaths.sort();
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_FALSE(CRegisterSelectionDialog::GetSelectedCpuRegisters().contains(int(REGISTER_NO_CPU_INDEX)));
    // Saved paths give the same selection again.
    const QStringList saved = CRegisterSelectionDialog::GetSelectedRegisterPaths();
    // Resetting in between replaces the current selection, so a match afterwards must come from
    // the saved paths. The unknown path added to them has to vanish from the result.
    CRegisterSelectionDialog::ResetSelection();
    CRegisterSelectionDialog::SetSelection(saved + QStringList{QStringLiteral("No.Such.Path")});
    QStringList again = CRegisterSelectionDialog::GetSelectedRegisterPaths();
    again.sort();
    EXPECT_EQ(again, expectedPaths);
}

} // namespace
