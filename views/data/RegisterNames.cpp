// The register names of the loaded core plug-in's core registers.

#include "views/data/RegisterNames.h"

#include "device/CorePluginHost.h"
#include "foundation/LineTokenizer.h"
#include "program/FrameContext.h"

#include <QMutexLocker>

namespace {

const char *const kArmSystemRegs[] = {"XPSR",    "MSP",       "PSP",     "PRIMASK",
                                      "BASEPRI", "FAULTMASK", "CONTROL", "FPSCR"};
const char *const kArmSecurityRegs[] = {"MSP_NS",    "PSP_NS",    "MSPLIM_S",   "PSPLIM_S",
                                        "MSPLIM_NS", "PSPLIM_NS", "CONTROL_NS", "PRIMASK_NS"};
const char *const kRiscvAbiNames[] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                      "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                      "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
const char *const kRiscvFloatAbiNames[] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                           "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                           "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                           "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};

// ARM M-profile: R0-R15 (with SP, LR, PC), the special registers, S0-S31, then the
// security extension's banked registers.
CRegistersDataModel::REGISTER_NODE ArmRegister(U32 index)
{
    CRegistersDataModel::REGISTER_NODE node;
    node.CpuIndex = int(index);
    if (index < 16) {
        node.Name = QStringLiteral("R%1").arg(index);
        static const char *const aliases[] = {"SP", "LR", "PC"};
        if (index >= 13)
            node.AliasName = QLatin1String(aliases[index - 13]);
    } else if (index < 24) {
        node.Name = QLatin1String(kArmSystemRegs[index - 16]);
    } else if (index < 56) {
        node.Name = QStringLiteral("S%1").arg(index - 24);
    } else if (index < 64) {
        node.Name = QLatin1String(kArmSecurityRegs[index - 56]);
    }
    return node;
}

// RISC-V: x0-x31 (ABI names as aliases), pc, f0-f31.
CRegistersDataModel::REGISTER_NODE RiscvRegister(U32 index)
{
    CRegistersDataModel::REGISTER_NODE node;
    node.CpuIndex = int(index);
    if (index < 32) {
        node.Name = QStringLiteral("x%1").arg(index);
        node.AliasName = QLatin1String(kRiscvAbiNames[index]);
    } else if (index == 32) {
        node.Name = QStringLiteral("pc");
    } else if (index < 65) {
        node.Name = QStringLiteral("f%1").arg(index - 33);
        node.AliasName = QLatin1String(kRiscvFloatAbiNames[index - 33]);
    }
    return node;
}

bool IsRiscvCore(int coreId)
{
    return CORE_ID_FAMILY(coreId) == 19;
}

QString FirstRegisterName(U32 coreReg)
{
    const QStringList names = CRegisterWindow::GetFirst()->GetRegisterNames(coreReg);
    return names.isEmpty() ? QString() : names.first();
}

bool IsCpuRegisterName(const QString &word)
{
    const CRegistersDataModel::REGISTER_NODE *node =
        CRegistersDataModel::GetMainModel()->FindRegisterByName(word, 0);
    return node && node->CpuIndex != -1;
}

} // namespace

CRegistersDataModel *CRegistersDataModel::GetMainModel()
{
    static CRegistersDataModel model;
    return &model;
}

void CRegistersDataModel::Refresh()
{
    const bool loaded = Core::IsInitialized();
    const int coreId = loaded ? CorePlugin_GetCoreId() : 0;
    const U32 count = loaded ? Core::GetStaticInfo().RegCount : 0;
    if (m_Built && coreId == m_CoreId && count == m_RegCount)
        return;
    m_Registers.clear();
    m_CoreId = coreId;
    m_RegCount = count;
    m_Built = true;
    for (U32 i = 0; i < count; ++i) {
        REGISTER_NODE node = IsRiscvCore(coreId) ? RiscvRegister(i) : ArmRegister(i);
        if (!node.Name.isEmpty())
            m_Registers.append(node);
    }
}

const CRegistersDataModel::REGISTER_NODE *CRegistersDataModel::FindRegisterByName(const QString &name,
                                                                                  int caseSensitive)
{
    QMutexLocker locker(&m_Mutex);
    Refresh();
    const Qt::CaseSensitivity cs = caseSensitive == 1 ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const REGISTER_NODE *found = nullptr;
    for (const REGISTER_NODE &node : m_Registers)
        if (node.Name.compare(name, cs) == 0 ||
            (!node.AliasName.isEmpty() && node.AliasName.compare(name, cs) == 0))
            found = &node;
    return found;
}

QStringList CRegistersDataModel::GetCpuRegisterNames(U32 cpuIndex)
{
    QMutexLocker locker(&m_Mutex);
    Refresh();
    for (qsizetype i = m_Registers.size() - 1; i >= 0; --i) {
        const REGISTER_NODE &node = m_Registers[i];
        if (node.CpuIndex != int(cpuIndex))
            continue;
        QStringList names;
        if (!node.Name.isEmpty())
            names.append(node.Name);
        if (!node.AliasName.isEmpty())
            names.append(node.AliasName);
        return names;
    }
    return QStringList();
}

CRegisterWindow *CRegisterWindow::GetFirst()
{
    static CRegisterWindow window;
    return &window;
}

QStringList CRegisterWindow::GetRegisterNames(U32 cpuIndex) const
{
    return GetModel()->GetCpuRegisterNames(cpuIndex);
}

void RegisterNames_Register()
{
    FrameContext_SetRegisterNameQuery(FirstRegisterName);
    Util::SetRegisterNameQuery(IsCpuRegisterName);
}
