// Register names of the loaded core plug-in: the register window's names and lookups, the
// foundation's register-name test, and location texts with the names of the ARM plug-in.

#include "views/data/RegisterNames.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/LineTokenizer.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/queries/LocationText.h"
#include "program/model/queries/SymNameBuilders.h"
#include "views/data/RegisterWindow.h"

#include <gtest/gtest.h>

namespace {

const QString kPluginFolder = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");
constexpr int kCortexM3Id = 0x030000FF; // Cortex-M3
constexpr int kRv32Id = 0x13FFFFFF;     // RV32

// Stands in for a core's DWARF-to-core register mapping and hands the number through unchanged, so
// the numbers in the tests are the core's own indexes.
int IdentityRegMap(U32 dwarfReg)
{
    return int(dwarfReg);
}

// Builds a one-piece location. For memory at a register the operands are written to the inner
// fields too, because that kind describes its address as a nested register-plus-offset.
ELF_SYM_LOC SinglePieceLoc(U32 kind, U32 reg, I64 offset)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    location.Pieces[0].Kind = kind;
    location.Pieces[0].Register = reg;
    location.Pieces[0].Offset = offset;
    if (kind == ELF_LOC_MEM_REGISTER_OFFSET) {
        location.Pieces[0].InnerKind = ELF_LOC_REGISTER_OFFSET;
        location.Pieces[0].InnerRegister = reg;
        location.Pieces[0].InnerOffset = offset;
    }
    return location;
}

// The loaded core, the two name queries and the core link are global, so the fixture installs the
// queries before each test and takes everything down afterwards. No core is loaded at the start; a
// test picks one with Load.
class RegisterNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CorePlugin_SetPluginDir(kPluginFolder);
        RegisterNames_Register();
    }
    // Tests register a CORE_LINK that is a local variable of the test body. It is gone by now, so
    // the pointer must not stay registered.
    void TearDown() override
    {
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        FrameContext_SetRegisterNameQuery(nullptr);
        Util::SetRegisterNameQuery(nullptr);
        Core::RegisterLink(nullptr);
    }
    // May be called again in the same test to change to another core without unloading the first
    // one.
    bool Load(int coreId) { return CorePlugin_Setup(coreId) == CORE_SETUP_LOADED; }
};

} // namespace

TEST_F(RegisterNamesTest, NoPluginNoNames)
{
    CorePlugin_Deinit();
    EXPECT_TRUE(CRegisterWindow::GetRegisterNames(7).isEmpty());
    EXPECT_EQ(CRegistersDataModel::GetMainModel()->FindRegisterByName(QStringLiteral("R7"), 0), nullptr);
    EXPECT_FALSE(Util::IsRegisterName(QStringLiteral("R7")));
    // Without a core the name falls back to "R" and the number, although the window and the
    // lookups know no register at all.
    EXPECT_STREQ(ELF_GetRegName(7), "R7");
    EXPECT_EQ(ELF_GetLocationText(SinglePieceLoc(ELF_LOC_MEM_REGISTER_OFFSET, 7, 0), false),
              QStringLiteral("[R7]"));
}

TEST_F(RegisterNamesTest, ArmPluginNamesAndLookups)
{
    ASSERT_TRUE(Load(kCortexM3Id)) << "no ARM core plug-in in " << kPluginFolder.toStdString();
    // No register window: the loaded core's descriptions answer.
    ASSERT_EQ(CRegisterWindow::GetFirst(), nullptr);
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(7), QStringList{QStringLiteral("R7")});
    // Register 13 has two names, and the numbered one comes before the alias. Both lead to the
    // same index in the lookups below.
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(13),
              (QStringList{QStringLiteral("R13"), QStringLiteral("SP")}));
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(15),
              (QStringList{QStringLiteral("R15"), QStringLiteral("PC")}));
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(16), QStringList{QStringLiteral("XPSR")});
    // RegCount is the first index past the last register and has to give an empty list.
    EXPECT_TRUE(CRegisterWindow::GetRegisterNames(Core::GetStaticInfo().RegCount).isEmpty());

    CRegisterDescriptions *model = CRegistersDataModel::GetMainModel();
    // "r7" is found when case is ignored but not when it counts, since the plug-in spells the name
    // "R7".
    const struct
    {
        const char *Name;
        int CaseSensitive;
        int Index; // -2: not found
    } lookups[] = {{"R7", 0, 7},  {"r7", 0, 7},  {"r7", 1, -2},   {"sp", 0, 13},
                   {"SP", 1, 13}, {"lr", 0, 14}, {"xpsr", 0, 16}, {"R99", 0, -2}};
    for (const auto &c : lookups) {
        SCOPED_TRACE(c.Name);
        const CRegistersDataModel::REGISTER_NODE *node =
            model->FindRegisterByName(QLatin1String(c.Name), c.CaseSensitive);
        // A null node becomes -2, so found and missing names can share one comparison.
        EXPECT_EQ(node ? int(node->CpuIndex) : -2, c.Index);
    }
    EXPECT_TRUE(Util::IsRegisterName(QStringLiteral("pc")));
    EXPECT_FALSE(Util::IsRegisterName(QStringLiteral("x2")));
}

TEST_F(RegisterNamesTest, LocationTextsWithArmNames)
{
    ASSERT_TRUE(Load(kCortexM3Id)) << "no ARM core plug-in in " << kPluginFolder.toStdString();
    // Zeroing the link leaves its other members null; the mapping is the one member these texts
    // are given.
    CORE_LINK link = {};
    link.DwarfRegToCoreReg = IdentityRegMap; // ARM numbers r0-r15 as DWARF does
    Core::RegisterLink(&link);
    // Register 200 has no name in the plug-in and falls back to R200, but 1035 is no register
    // number here and gives a phrase instead. An offset stands outside the brackets for memory at
    // a register, inside for the frame base, and is left out when it is 0.
    const struct
    {
        U32 Kind;
        U32 Register;
        I64 Offset;
        const char *Text;
    } cases[] = {
        {ELF_LOC_REGISTER, 7, 0, "R7"},
        {ELF_LOC_REGISTER, 16, 0, "XPSR"},
        {ELF_LOC_REGISTER, 200, 0, "R200"},
        {ELF_LOC_REGISTER_OFFSET, 13, 8, "R13 + 8"},
        {ELF_LOC_MEM_REGISTER_OFFSET, 7, 0, "[R7]"},
        {ELF_LOC_MEM_REGISTER_OFFSET, 7, 4, "[R7] + 4"},
        {ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, -8, "[BP - 8]"},
        {ELF_LOC_REGISTER, 1035, 0, "same as caller"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ELF_GetLocationText(SinglePieceLoc(c.Kind, c.Register, c.Offset), false),
                  QLatin1String(c.Text))
            << c.Text;
}

TEST_F(RegisterNamesTest, RiscvPluginNamesFollowTheLoadedCore)
{
    ASSERT_TRUE(Load(kRv32Id)) << "no RISC-V core plug-in in " << kPluginFolder.toStdString();
    CORE_LINK link = {};
    link.DwarfRegToCoreReg = IdentityRegMap;
    Core::RegisterLink(&link);
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(2),
              (QStringList{QStringLiteral("x2"), QStringLiteral("sp")}));
    // The pc follows the 32 registers x0 to x31, hence index 32.
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(32), QStringList{QStringLiteral("pc")});
    EXPECT_STREQ(ELF_GetRegName(8), "x8");
    EXPECT_TRUE(Util::IsRegisterName(QStringLiteral("a0")));
    // Switching back to ARM renames the registers.
    ASSERT_TRUE(Load(kCortexM3Id));
    // The same index 8 was "x8" a moment ago, so names must not be kept from the core loaded
    // before.
    EXPECT_STREQ(ELF_GetRegName(8), "R8");
    EXPECT_FALSE(Util::IsRegisterName(QStringLiteral("a0")));
}
