// The coverage marks and counts that the source and disassembly side bars ask for through the
// side-bar services, against QEMU's execution log of cm3_cpfix.elf.

#include "trace/profile/CodeProfileMarks.h"

#include "ExecLogOracle.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "program/links/CoreLink.h"
#include "views/source/SourceWindowServices.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

class CodeProfileMarks : public CodeProfileOnCpfix
{
protected:
    void SetUp() override
    {
        CodeProfileOnCpfix::SetUp();
        if (HasFatalFailure())
            return;
        CodeProfileMarks_Register();
    }
    void TearDown() override
    {
        SideBar_SetProfileServices(SIDEBAR_PROFILE_SERVICES());
        SourceWindow_SetDocRangesSink(nullptr);
        CodeProfileOnCpfix::TearDown();
    }
    // The colours a side bar's marker column shows after drawing [start, end) into it.
    static std::set<QRgb> DrawnColours(U64 start, U64 end)
    {
        QImage image(12, 10, QImage::Format_ARGB32);
        image.fill(BACKGROUND);
        QPainter painter(&image);
        SideBar_GetProfileServices().DrawCoverageMarker(&painter, QRect(1, 1, 10, 8), start, end);
        painter.end();
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                colours.insert(image.pixel(x, y));
        return colours;
    }
    static constexpr QRgb BACKGROUND = 0xFF123456;
};

TEST_F(CodeProfileMarks, SideBarsReadTheProfile)
{
    const SIDEBAR_PROFILE_SERVICES &services = SideBar_GetProfileServices();
    ASSERT_TRUE(services.GetExecCount && services.GetFetchCount && services.GetNotExecCount &&
                services.GetTotalFetchCount && services.DrawCoverageMarker);
    EXPECT_EQ(services.GetTotalFetchCount(), m_TotalFetches);
    int compared = 0;
    for (const auto &[address, pc] : Oracle().Pcs) {
        EXPECT_EQ(services.GetExecCount(address), pc.Fetches - pc.NotExec) << std::hex << address;
        EXPECT_EQ(services.GetNotExecCount(address, address + 2), pc.NotExec) << std::hex << address;
        compared++;
    }
    EXPECT_GT(compared, 50);
    for (const ORACLE_FUNC &func : Oracle().Funcs)
        EXPECT_EQ(services.GetFetchCount(func.Start, func.Start + func.Size), func.Hits) << func.Name;
}

TEST_F(CodeProfileMarks, InstructionAndLineMarks)
{
    const QRgb good = GUI_GetColor(COLOR_EXEC_PROFILE_GOOD_INSTR).rgba();
    // A conditional instruction seen both ways is covered: the whole mark is good.
    bool sawBothWays = false;
    for (const auto &[address, pc] : Oracle().Pcs) {
        if (pc.NotExec == 0 || pc.NotExec >= pc.Fetches)
            continue;
        const std::set<QRgb> colours = DrawnColours(address, address);
        EXPECT_EQ(colours, (std::set<QRgb>{BACKGROUND, good})) << std::hex << address;
        sawBothWays = true;
    }
    EXPECT_TRUE(sawBothWays) << "the log has no conditional instruction that went both ways";
    // Instructions of a function the run never entered get no mark, nor does its range.
    bool sawUnrun = false;
    for (const ORACLE_FUNC &func : Oracle().Funcs) {
        if (func.Hits != 0 || func.Size == 0)
            continue;
        for (U64 address = func.Start; address < func.Start + func.Size; address += 2) {
            if (Core::IsKnownInstStart(address))
                EXPECT_EQ(DrawnColours(address, address), std::set<QRgb>{BACKGROUND}) << func.Name;
        }
        EXPECT_EQ(DrawnColours(func.Start, func.Start + func.Size), std::set<QRgb>{BACKGROUND}) << func.Name;
        sawUnrun = true;
    }
    EXPECT_TRUE(sawUnrun) << "every function of the fixture ran";
    // A line the run went through is marked.
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    ASSERT_GT(leaf->Hits, 0u);
    EXPECT_GT(DrawnColours(leaf->Start, leaf->Start + 2).size(), 1u);
}

} // namespace
