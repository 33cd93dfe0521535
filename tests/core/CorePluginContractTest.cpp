// The host contract, checked from outside: load each plug-in with dlopen, bind the four exports,
// exchange the tables and check every record the host and plug-in share.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <fstream>

namespace {

// One plug-in to test: file is what gets loaded, name must equal the answer of the getName export,
// and coreId selects the core when the table is requested and started. Each TEST_P below runs once
// per record, while the plain TESTs check the record layout and a failing load without one.
struct PluginCase
{
    const char *file;
    const char *name;
    int coreId;
};

// An entry added here goes through the whole contract suite; its coreId must be one that the
// plug-in accepts, or Start fails.
const PluginCase kPlugins[] = {
    {"libQuorelARM.so", "QuorelARM", 0x030000FF},
    {"libQuorelRISCV.so", "QuorelRISCV", 0x13FFFFFF},
};

// Readable test names in CTest instead of the record's bytes.
void PrintTo(const PluginCase &c, std::ostream *os)
{
    *os << c.name;
}

// Tests by opening for reading, so a file that exists but cannot be read counts as missing too.
bool fileExists(const std::string &path)
{
    return std::ifstream(path).good();
}

// SetUp only loads the library and binds its exports. Tests that need the function table call
// Start themselves, which leaves the others free to exchange the tables by hand with wrong sizes.
class CorePluginContract : public ::testing::TestWithParam<PluginCase>
{
protected:
    void SetUp() override
    {
        // The file is looked for before loading, so a plug-in that was not built is reported as
        // such and not as a loader error.
        path_ = CoreTestHost::PluginPath(GetParam().file);
        if (!fileExists(path_))
            GTEST_FAIL() << "plug-in not built: " << path_;
        ASSERT_TRUE(host_.Load(path_)) << host_.Error();
    }
    std::string path_;
    CoreTestHost host_;
};

} // namespace

// Host and plug-in are separate binaries that pass these records as raw memory, so a moved field
// would be read wrongly without any compile error. The numbers hold for 8-byte pointers.
TEST(CoreRecordLayout, SizesAndOffsetsTheHostUses)
{
    // Sizes the host passes or allocates.
    EXPECT_EQ(sizeof(CORE_PLUGIN_INIT_INFO), 2064u);
    EXPECT_EQ(offsetof(CORE_PLUGIN_INIT_INFO, Flags), 12u);
    EXPECT_EQ(offsetof(CORE_PLUGIN_INIT_INFO, PluginPath), 16u);
    EXPECT_EQ(sizeof(CORE_STATIC_INFO), 88u);
    EXPECT_EQ(offsetof(CORE_STATIC_INFO, SPRegSize), 20u);
    EXPECT_EQ(offsetof(CORE_STATIC_INFO, InstAlign), 56u);
    EXPECT_EQ(offsetof(CORE_STATIC_INFO, PCRegIndex), 84u);
    EXPECT_EQ(sizeof(CORE_PLUGIN_API), 336u);
    EXPECT_EQ(sizeof(CORE_DEBUGGER_API), 64u);
    EXPECT_EQ(sizeof(INST_INFO), 24u);
    EXPECT_EQ(offsetof(INST_INFO, Aux), 8u);
    EXPECT_EQ(offsetof(INST_INFO, Aux2), 16u);
    EXPECT_EQ(offsetof(INST_INFO, InstFlags), 20u);
    EXPECT_EQ(sizeof(CORE_REG_SET), 56u);
    EXPECT_EQ(offsetof(CORE_REG_SET, Count), 24u);
    EXPECT_EQ(offsetof(CORE_REG_SET, RegRecords), 48u);
    EXPECT_EQ(sizeof(CORE_UNWIND_RULE), 168u);
    EXPECT_EQ(sizeof(CORE_UNWIND_REQUEST), 40u);
    EXPECT_EQ(offsetof(CORE_UNWIND_REQUEST, IsPreciseRetAddr), 9u);
    EXPECT_EQ(offsetof(CORE_UNWIND_REQUEST, CorrectedPC), 24u);
    EXPECT_EQ(offsetof(CORE_UNWIND_REQUEST, Rules), 32u);
    EXPECT_EQ(sizeof(VECTOR_CATCH_INFO), 32u);
    EXPECT_EQ(offsetof(VECTOR_CATCH_INFO, Description), 24u);
    EXPECT_EQ(sizeof(SEMIHOST_OP), 16u);
    EXPECT_EQ(offsetof(SEMIHOST_OP, ParamBlock), 8u);
    EXPECT_EQ(sizeof(CORE_TYPE_INFO), 16u);
    EXPECT_EQ(sizeof(CORE_MEM_REGION), 56u);
    EXPECT_EQ(offsetof(CORE_MEM_REGION, WordSizeCode), 44u);
    EXPECT_EQ(offsetof(CORE_MEM_REGION, Data), 48u);
    // Slot order: a few slots the host calls by position.
    EXPECT_EQ(offsetof(CORE_PLUGIN_API, AnalyzeInst) / sizeof(void *), 14u);
    // Dividing the offset by the pointer size gives the position in the table: offset 176 is slot
    // 22.
    EXPECT_EQ(offsetof(CORE_PLUGIN_API, DisassembleInstEx) / sizeof(void *), 22u);
    // Slot 41 is the last one: 42 slots of 8 bytes make up the 336 bytes checked above.
    EXPECT_EQ(offsetof(CORE_PLUGIN_API, GetSemihostingTrapText) / sizeof(void *), 41u);
}

TEST_P(CorePluginContract, ExportsVersionAndName)
{
    EXPECT_EQ(host_.getVersion(), CORE_PLUGIN_API_VERSION);
    ASSERT_NE(host_.getName(), nullptr);
    EXPECT_STREQ(host_.getName(), GetParam().name);
}

TEST_P(CorePluginContract, TableSizesAreChecked)
{
    CORE_PLUGIN_API api{};
    // Eight bytes short is one slot too few; the plug-in must refuse and not fill part of a table.
    EXPECT_NE(host_.getApi(&api, CORE_PLUGIN_API_SIZE - 8, GetParam().coreId), 0);
    EXPECT_NE(host_.getApi(nullptr, CORE_PLUGIN_API_SIZE, GetParam().coreId), 0);
    // 80 is more than the 64 bytes of the record, so a size that is too large is refused as well
    // as a null table.
    EXPECT_NE(host_.setApi(&host_.table.api, 80), 0);
    EXPECT_NE(host_.setApi(nullptr, CORE_DEBUGGER_API_SIZE), 0);
    // The same table with the right size is accepted, which shows that the refusals above came
    // from the arguments.
    EXPECT_EQ(host_.setApi(&host_.table.api, CORE_DEBUGGER_API_SIZE), 0);
}

TEST_P(CorePluginContract, FillsTheTableAndPassesTheStaticInfoChecks)
{
    ASSERT_EQ(host_.Start(GetParam().coreId), 0);
    CORE_PLUGIN_API &api = host_.Api();
    EXPECT_NE(api.Init, nullptr);
    EXPECT_EQ(api.Unused1, nullptr);
    // Must be present: a missing unwind slot makes the host take SP = PC = 0 as valid.
    EXPECT_NE(api.UnwindFrame, nullptr);
    EXPECT_NE(api.AnalyzeInst, nullptr);
    EXPECT_NE(api.GetStaticInfo, nullptr);

    CORE_STATIC_INFO info;
    // A field the plug-in leaves out keeps the filler, which is far too large for the upper bounds
    // below, such as RegSize of at most 8.
    memset(&info, 0xCD, sizeof info);
    ASSERT_EQ(api.GetStaticInfo(&info, CORE_STATIC_INFO_SIZE), 0);
    // The host's load checks, in its order.
    EXPECT_NE(info.MinInstLen, 0u);
    EXPECT_LE(info.MinInstLen, info.MaxInstLen);
    EXPECT_NE(info.MaxInstLen, 0u);
    EXPECT_NE(info.MaxMnemonicLen, 0u);
    EXPECT_NE(info.InstAlign, 0u);
    EXPECT_NE(info.RegCount, 0u);
    EXPECT_NE(info.RegSize, 0u);
    EXPECT_LE(info.RegSize, 8u);
    EXPECT_LE(info.SPRegSize, 8u);
    EXPECT_LE(info.PCRegSize, 8u);
    // Register indexes count from 0, so an index equal to RegCount is already out of range.
    EXPECT_LT(info.SPRegIndex, info.RegCount);
    EXPECT_LT(info.PCRegIndex, info.RegCount);
    EXPECT_LT(info.MaxUnwindRegIndex, info.RegCount);
    EXPECT_EQ(info.StructSize, CORE_STATIC_INFO_SIZE);
    // Every core register the host maps lands inside the probe index space.
    ASSERT_NE(api.GetProbeRegIndex, nullptr);
    for (uint32_t r = 0; r < info.RegCount; ++r) {
        int p = api.GetProbeRegIndex(r);
        // -1 is accepted as an answer that is no index; anything lower is an error.
        EXPECT_GE(p, -1);
        EXPECT_LE(p, (int)info.ProbeRegIndexCount);
    }
    // 80 bytes are less than the 88 of the record, so the plug-in must refuse before it writes
    // past the caller's buffer.
    EXPECT_NE(api.GetStaticInfo(&info, 80), 0);
}

TEST_P(CorePluginContract, ReinitAnswersNothingChangedOrReconfigured)
{
    ASSERT_EQ(host_.Start(GetParam().coreId), 0);
    CORE_PLUGIN_INIT_INFO info{};
    info.CoreId = GetParam().coreId;
    info.Flags = CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES;
    strncpy(info.PluginPath, "libQuorel.so", sizeof info.PluginPath - 1);
    ASSERT_NE(host_.Api().Reinit, nullptr);
    // Both start out equal, so if neither call stored a stamp, the comparison at the end would
    // fail.
    uint32_t before = 0xFFFFFFFF, after = 0xFFFFFFFF;
    ASSERT_EQ(host_.Api().GetDasmMode(&before), 0);
    // 1 means that nothing changed: these flags match the running configuration. Other flags make
    // the next call answer 0, for reconfigured.
    EXPECT_EQ(host_.Api().Reinit(&info), 1);
    info.Flags = CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_NO_PSEUDO;
    EXPECT_EQ(host_.Api().Reinit(&info), 0);
    ASSERT_EQ(host_.Api().GetDasmMode(&after), 0);
    EXPECT_NE(before, after) << "the disassembly stamp must change with the text options";
}

TEST_P(CorePluginContract, TableSlotsAnswerWithoutAProbe)
{
    ASSERT_EQ(host_.Start(GetParam().coreId), 0);
    CORE_PLUGIN_API &api = host_.Api();
    // Register access needs the probe library, which is not loaded here: clean failure.
    if (!dlsym(RTLD_DEFAULT, TELVOPROBE_READ_REGS)) {
        // Runs only while no loaded library exports the probe's read function; with one present,
        // these calls could succeed.
        uint32_t idx[2] = {0, 1};
        uint64_t val[2] = {0, 0};
        uint8_t err[2] = {0, 0};
        EXPECT_LT(api.ReadRegs(2, idx, 16, val, err), 0);
        // Even when the whole call fails, the value is set to all ones and the error byte is
        // filled in, so a caller that looks only at the arrays does not take 0 for a register
        // value.
        EXPECT_EQ(val[0], ~0ull);
        EXPECT_NE(err[0], 0);
        EXPECT_LT(api.WriteRegs(2, idx, 16, val, 0), 0);
    }
    // Type sizes (C base type ids 1..10), ELF checks, mapping symbols.
    CORE_TYPE_INFO type{};
    ASSERT_EQ(api.GetTypeInfo(0, 1, &type), 0);
    EXPECT_EQ(type.Size, 1u);
    EXPECT_EQ(type.Flags & 0xFF, 0u) << "plain char is unsigned on ARM and RISC-V";
    ASSERT_EQ(api.GetTypeInfo(0, 6, &type), 0);
    EXPECT_EQ(type.Size, 4u);
    EXPECT_EQ(type.Flags & 0xFF, 0u);
    // 99 lies outside the ids 1 to 10 and must be refused.
    EXPECT_NE(api.GetTypeInfo(0, 99, &type), 0);
    char prefix[8] = {};
    // Unlike most slots here, this one answers nonzero on success.
    EXPECT_NE(api.GetMappingSymbolPrefix(prefix, sizeof prefix), 0);
    EXPECT_STREQ(prefix, "$");
    CORE_DATA_ITEM item{};
    // 0 means the name is a mapping symbol. A suffix after a dot, as in $d.17, is accepted, while
    // $other shows that the $ prefix alone is not enough.
    EXPECT_EQ(api.FormatSymbolName("$d", &item, nullptr, 0), 0);
    EXPECT_EQ(item.ItemKind, 1);
    EXPECT_EQ(api.FormatSymbolName("$d.17", &item, nullptr, 0), 0);
    EXPECT_EQ(item.ItemKind, 1);
    EXPECT_NE(api.FormatSymbolName("$other", &item, nullptr, 0), 0);
    EXPECT_NE(api.FormatSymbolName("main", &item, nullptr, 0), 0);
    // Count query of the vector-catch list.
    ASSERT_NE(api.GetVectorCatchInfo, nullptr);
    EXPECT_GT(api.GetVectorCatchInfo(0, nullptr), 0);
}

// The plug-in name becomes the end of the test name, as in ExportsVersionAndName/QuorelARM. gtest
// allows only letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Plugins, CorePluginContract, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<PluginCase> &info) {
                             return std::string(info.param.name);
                         });

// Uses its own host, since the fixture would stop at the missing file before the loader is ever
// asked. Load must return false and keep the reason in Error().
TEST(CorePluginLoad, MissingFileFailsWithTheLoaderText)
{
    CoreTestHost host;
    EXPECT_FALSE(host.Load(CoreTestHost::PluginPath("libNoSuchPlugin.so")));
    EXPECT_NE(host.Error().find("Failed to load library at"), std::string::npos);
}
