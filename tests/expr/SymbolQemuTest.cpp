// Values of symbols on QEMU mps2-an385 (cm3_demo.elf) and sifive_e (rv32_demo.elf) halted at
// `bump`: every scalar global and every scalar member of a structure or union global (bit fields
// included) read through its value object equals gdb-multiarch's `p/x` on a second QEMU of the
// same program stopped at the same instruction. One QEMU per board for the engine, one for gdb.
// Fails when QEMU, gdb, the program or the core plug-in is missing.

#include "ProgramGlobals.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/Symbol.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <vector>

namespace {

struct BOARD
{
    const char *Label;
    const char *QemuBinary;
    QStringList Machine;
    const char *Program; // in TELVO_TARGETS_DIR
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
};

void PrintTo(const BOARD &board, std::ostream *out)
{
    *out << board.Label;
}

// One scalar read: the symbol and the C expression gdb is asked for.
struct LEAF
{
    const CSymbol *Symbol;
    QString Expression;
};

class SymbolValuesOnQemu : public ::testing::TestWithParam<BOARD>
{
protected:
    void SetUp() override
    {
        const BOARD &board = GetParam();
        // scripts/setup installs the tools and the build makes the programs: missing, they fail.
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromUtf8(board.QemuBinary)).isEmpty() ||
                     QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty())
            << board.QemuBinary << " or gdb-multiarch is not installed";
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(board.Program);
        QFile elf(m_Elf);
        ASSERT_TRUE(elf.open(QIODevice::ReadOnly)) << board.Program << " not built";
        m_Bump = ElfFunctionAddress(elf.readAll(), "bump");
        ASSERT_NE(m_Bump, 0u);
        ASSERT_EQ(ELF_Open(m_Elf), 0);
    }
    void TearDown() override
    {
        CDeviceDataManager::GetInstance()->DropAllRequests();
        if (m_Device) {
            m_Device.reset();
            CorePlugin_Deinit();
            CorePlugin_SetPluginDir(QString());
            DrainEvents();
        }
        TargetCaches_InvalidateAll();
        DeviceListeners_SetDataManager(nullptr);
        m_Symbols.clear();
        ELF_Close();
    }

    // The scalar leaves under a symbol: itself when it is a scalar, else its members (an
    // anonymous member's members are named through the outer object, as in C).
    void CollectLeaves(CSymbol &symbol, const QString &expression, int depth)
    {
        const U32 tag = symbol.GetTypeTag();
        if (tag == CTypeDecl::TAG_BASE || tag == CTypeDecl::TAG_ENUM || tag == CTypeDecl::TAG_POINTER) {
            if (symbol.GetByteSize() >= 1 && symbol.GetByteSize() <= CSymbol::MAX_SCALAR_SIZE &&
                symbol.GetSymTag() != CSymbol::TAG_SUBPROGRAM && symbol.HasLocation())
                m_Leaves.push_back({&symbol, expression});
            return;
        }
        if ((tag != CTypeDecl::TAG_STRUCT && tag != CTypeDecl::TAG_UNION) || depth > 4)
            return;
        for (U32 i = 0; i < symbol.GetMemberCount(); i++) {
            // The copy keeps pointing at its parent, which lives in m_Symbols.
            m_Symbols.push_back(std::make_unique<CSymbol>(symbol.GetChild(i)));
            CSymbol &member = *m_Symbols.back();
            if (!member.IsValid())
                continue;
            const QString name = member.GetRawName();
            CollectLeaves(member, name.isEmpty() ? expression : expression + QLatin1Char('.') + name,
                          depth + 1);
        }
    }

    // The engine on its own QEMU, stopped at `bump`.
    std::string StartEngine(CHaltedQemu &qemu)
    {
        const BOARD &board = GetParam();
        if (!qemu.WaitListening())
            return "QEMU did not start";
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
        if (CorePlugin_Setup(board.CoreId) != CORE_SETUP_LOADED)
            return std::string("the core plug-in for ") + board.Label + " is not built";
        const CORE_STATIC_INFO &info = Core::GetStaticInfo();
        m_Device->SetCoreRegIndexes(Core::GetProbeRegIndex(info.PCRegIndex),
                                    Core::GetProbeRegIndex(info.SPRegIndex));
        m_Device->SetStartupComplete(true);
        std::string error =
            QemuEngine_AttachOverIp(*m_Device, m_Listener, qemu.Port(), board.DeviceName, board.TargetIF);
        if (error.empty())
            error = QemuEngine_RunToBreakpoint(*m_Device, m_Listener, m_Bump);
        return error;
    }

    QString m_Elf;
    U64 m_Bump = 0;
    std::vector<std::unique_ptr<CSymbol>> m_Symbols; // owners of the leaves and their parents
    std::vector<LEAF> m_Leaves;
    CQemuEngineListener m_Listener;
    std::unique_ptr<CDevice> m_Device;
};

} // namespace

TEST_P(SymbolValuesOnQemu, ScalarValuesEqualGdbAtBump)
{
    const BOARD &board = GetParam();
    for (const GLOBAL &global : UniqueGlobals()) {
        m_Symbols.push_back(std::make_unique<CSymbol>(global.Handle));
        CollectLeaves(*m_Symbols.back(), ELF_GetSymName(global.Handle), 0);
    }
    int bitFields = 0;
    for (const LEAF &leaf : m_Leaves)
        bitFields += leaf.Symbol->GetBitSize() != 0;
    ASSERT_GE(m_Leaves.size(), 30u);
    ASSERT_GE(bitFields, 5);

    // The oracle: gdb on a QEMU of its own, all values asked in one run.
    QStringList commands = {QStringLiteral("break *0x%1").arg(m_Bump, 0, 16), "continue"};
    for (size_t i = 0; i < m_Leaves.size(); i++)
        commands << QStringLiteral("echo @@%1@@").arg(i)
                 << QStringLiteral("p/x %1").arg(m_Leaves[i].Expression);
    commands << "kill";
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(), commands, &gdb)) << gdb.Text.toStdString();
    }
    std::map<int, U64> expected;
    static const QRegularExpression value(QStringLiteral("@@(\\d+)@@\\$\\d+ = (0x[0-9a-f]+)"));
    for (auto it = value.globalMatch(gdb.Text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        expected[match.captured(1).toInt()] = match.captured(2).toULongLong(nullptr, 16);
    }
    ASSERT_EQ(expected.size(), m_Leaves.size()) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
    ASSERT_EQ(StartEngine(target), "");
    for (size_t i = 0; i < m_Leaves.size(); i++) {
        CSymbol leaf = *m_Leaves[i].Symbol;
        const QByteArray bytes = leaf.ReadValueData();
        ASSERT_EQ(U64(bytes.size()), leaf.GetByteSize()) << m_Leaves[i].Expression.toStdString();
        leaf.SetValueData(bytes);
        bool read = false;
        const U64 ours = leaf.GetValueU64(&read, true);
        EXPECT_TRUE(read) << m_Leaves[i].Expression.toStdString();
        U64 theirs = expected[int(i)];
        // gdb widens a signed bit field to its declared type; the field itself is its low bits.
        if (leaf.GetBitSize() != 0 && leaf.GetBitSize() < 64)
            theirs &= (1ull << leaf.GetBitSize()) - 1;
        EXPECT_EQ(QStringLiteral("0x%1").arg(ours, 0, 16).toStdString(),
                  QStringLiteral("0x%1").arg(theirs, 0, 16).toStdString())
            << m_Leaves[i].Expression.toStdString() << " bytes " << bytes.toHex().toStdString()
            << " bit offset " << leaf.GetBitOffset() << " at 0x" << std::hex << leaf.GetAddress();
    }
    EXPECT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
}

INSTANTIATE_TEST_SUITE_P(Boards, SymbolValuesOnQemu,
                         ::testing::Values(BOARD{"mps2_an385", "qemu-system-arm",
                                                 QStringList{"-M", "mps2-an385", "-cpu", "cortex-m3"},
                                                 "cm3_demo.elf", "MPS2-AN385", 1, 0x030000FF},
                                           BOARD{"sifive_e", "qemu-system-riscv32",
                                                 QStringList{"-M", "sifive_e", "-bios", "none"},
                                                 "rv32_demo.elf", "FE310", 0, 0x13FFFFFF}));
