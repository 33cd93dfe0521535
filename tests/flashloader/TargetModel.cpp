/*
 * Turns the register accesses of the loader's host build into commands on the simulated flash. The
 * C hooks at the end forward to the current model, so one must be alive before the loader runs. A
 * write to QSPI_CCR starts a command at once or, if it has an address phase, leaves it waiting for
 * QSPI_AR; data then passes through the queues behind QSPI_DR. QSPI_DLR must be set before the
 * transfer starts, because the byte count is taken at that moment. Misuse is collected as
 * violations while the run goes on, so a test can inspect them afterwards.
 */
#include "TargetModel.h"

#include "flashloader/MORVEX_RBX_Lib.h"

#include <cstdio>

namespace NorfletTest {

namespace {
std::string hex(U32 v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

constexpr U32 CCR_FMODE_SHIFT = 26, FMODE_WRITE = 0, FMODE_READ = 1, FMODE_MEMORY_MAPPED = 3;
} // namespace

CTargetModel::CTargetModel(CSimulatedFlash &Flash)
    : m_Flash(Flash), m_Ram(RAM_SIZE, 0), m_Scratch(0x10000, 0xEE)
{
    // This list decides which registers exist: an access to an address missing here becomes a
    // violation, so a register the loader newly uses must be added. QSPI_DR is left out because
    // read and write handle it before they look in the map.
    for (U32 a : {QSPI_CR,      QSPI_DCR,    QSPI_SR,     QSPI_DLR,   QSPI_CCR,     QSPI_AR,   RCC_D1CCIPR,
                  RCC_AHB3RSTR, RCC_AHB3ENR, RCC_AHB4ENR, IWDG_KR,    IWDG_WINR,    WWDG_CR,   WWDG_CFR,
                  SCB_CCR,      SCB_CLIDR,   SCB_CCSIDR,  SCB_CSSELR, SCB_DCCIMVAC, SCB_DCCISW}) {
        m_Regs[a] = 0;
    }
    for (U32 Port : {GPIOB_BASE, GPIOF_BASE}) {
        for (U32 Off : GPIO_OFFSETS) {
            m_Regs[Port + Off] = 0;
        }
    }
    m_Regs[IWDG_WINR] = 0xFFF;
    m_Regs[WWDG_CR] = 0x7F;
    m_Regs[WWDG_CFR] = 0x7F;
    m_Regs[SCB_CLIDR] = 0x09000003; // level-1 instruction and data caches
    m_Regs[SCB_CCSIDR] = M7_CCSIDR;
    s_pCurrent = this;
}

CTargetModel::~CTargetModel()
{
    s_pCurrent = nullptr;
}

// Includes writes that were reported as violations, since each one is recorded before it is
// checked.
std::vector<U32> CTargetModel::writesTo(U32 Addr) const
{
    std::vector<U32> Values;
    for (const auto &w : m_Writes) {
        if (w.first == Addr) {
            Values.push_back(w.second);
        }
    }
    return Values;
}

U32 CTargetModel::read(U32 Addr, U32 Width)
{
    if (Addr == QSPI_DR) {
        if (Width != 1) {
            m_Violations.push_back("QUADSPI DR read with width " + std::to_string(Width));
        }
        // Each read takes one byte out of the queue, so reading past the count of the command is
        // reported and gives 0.
        if (m_Rx.empty()) {
            m_Violations.push_back("QUADSPI DR read with no data");
            return 0;
        }
        U8 b = m_Rx.front();
        m_Rx.pop_front();
        return b;
    }
    if (Width != 4) {
        m_Violations.push_back("register " + hex(Addr) + " read with width " + std::to_string(Width));
    }
    if (Addr == QSPI_SR) {
        // The busy flag is a countdown set when a data write completes: two reads give 0x20, then
        // 0. The stored value of QSPI_SR is not used here.
        if (m_BusyReads) {
            m_BusyReads--;
            return 0x20;
        }
        return 0;
    }
    auto It = m_Regs.find(Addr);
    if (It == m_Regs.end()) {
        m_Violations.push_back("read of unknown register " + hex(Addr));
        return 0;
    }
    return It->second;
}

void CTargetModel::execute(std::vector<U8> &Data, bool IsWrite)
{
    U32 Ccr = m_Regs[QSPI_CCR];
    // Without an address mode no address is sent. Otherwise the size field holds the byte count
    // minus one, so 2 means three bytes and 3 means four.
    U32 NumAddr = ((Ccr >> 10) & 3) ? ((Ccr >> 12) & 3) + 1 : 0;
    if (OnFlashCommand) {
        OnFlashCommand(Ccr & 0xFF);
    }
    SpiNorSim_Exec(&m_Flash.sim(), Ccr & 0xFF, m_Regs[QSPI_AR], NumAddr, Data.data(), (U32)Data.size(),
                   IsWrite);
}

void CTargetModel::startTransfer(bool HasAddress)
{
    (void)HasAddress;
    U32 Ccr = m_Regs[QSPI_CCR];
    U32 FMode = (Ccr >> CCR_FMODE_SHIFT) & 3;
    bool HasData = ((Ccr >> 24) & 3) != 0;
    m_TransferStarted = true;
    m_AwaitingAddress = false;
    m_Rx.clear();
    m_Tx.clear();
    m_TxExpected = 0;
    if (!HasData) {
        std::vector<U8> None;
        execute(None, false);
        return;
    }
    // The length register holds the count minus one: 255 stands for 256 bytes.
    U32 Count = m_Regs[QSPI_DLR] + 1;
    // A read runs on the flash at once and its whole answer is queued. A write only notes how many
    // bytes it expects; the command runs when the last of them reaches QSPI_DR.
    if (FMode == FMODE_READ) {
        std::vector<U8> Data(Count);
        execute(Data, false);
        m_Rx.assign(Data.begin(), Data.end());
    } else {
        m_TxExpected = Count;
    }
}

void CTargetModel::write(U32 Addr, U32 Width, U32 Value)
{
    m_Writes.emplace_back(Addr, Value);
    if (Addr == QSPI_DR) {
        if (Width != 1) {
            m_Violations.push_back("QUADSPI DR written with width " + std::to_string(Width));
        }
        if (m_TxExpected == 0) {
            m_Violations.push_back("QUADSPI DR written outside a write");
            return;
        }
        m_Tx.push_back((U8)Value);
        if (m_Tx.size() == m_TxExpected) {
            execute(m_Tx, true);
            m_TxExpected = 0;
            m_BusyReads = 2;
        }
        return;
    }
    if (Width != 4) {
        m_Violations.push_back("register " + hex(Addr) + " written with width " + std::to_string(Width));
    }
    auto It = m_Regs.find(Addr);
    if (It == m_Regs.end()) {
        m_Violations.push_back("write of unknown register " + hex(Addr));
        return;
    }
    if (Addr == QSPI_CR) {
        if ((Value & 2) || (Value & 1) == 0) {
            m_MemoryMapped = false; // abort, or the peripheral switched off
            m_TransferStarted = false;
        }
        // The abort bit is not stored, so the loader reads it back as already cleared.
        It->second = Value & ~2u;
        return;
    }
    It->second = Value;
    if (Addr == QSPI_CCR) {
        U32 FMode = (Value >> CCR_FMODE_SHIFT) & 3;
        bool HasInstruction = ((Value >> 8) & 3) != 0;
        m_TransferStarted = false;
        m_AwaitingAddress = false;
        if (FMode == FMODE_MEMORY_MAPPED) {
            m_MemoryMapped = HasInstruction;
            return;
        }
        if (!HasInstruction) {
            return; // a value written back, not a command
        }
        if (m_MemoryMapped) {
            m_Violations.push_back("indirect command " + hex(Value & 0xFF) + " while memory-mapped");
        }
        // With an address phase the command must wait, as the address arrives in a later write.
        // Starting now would use the one left from the previous command.
        if (((Value >> 10) & 3) != 0) {
            m_AwaitingAddress = true;
        } else {
            startTransfer(false);
        }
        (void)FMODE_WRITE;
    } else if (Addr == QSPI_AR) {
        if (m_AwaitingAddress) {
            startTransfer(true);
        } else {
            // The value is stored, but no command is waiting for it, so nothing is sent.
            m_IgnoredAddressRewrites++;
        }
    }
}

void *CTargetModel::ptr(U32 Addr)
{
    if (Addr >= RAM_BASE && Addr - RAM_BASE < RAM_SIZE) {
        return ram(Addr);
    }
    if (Addr >= FLASH_WINDOW && Addr - FLASH_WINDOW < m_Flash.array().size()) {
        // The pointer is returned even outside memory-mapped mode; the violation alone marks the
        // access.
        if (!m_MemoryMapped) {
            m_Violations.push_back("flash window read at " + hex(Addr) + " outside memory-mapped mode");
        }
        return m_Flash.array().data() + (Addr - FLASH_WINDOW);
    }
    m_Violations.push_back("access to unmapped address " + hex(Addr));
    // Gives the caller real memory to work on, filled with 0xEE at first, so a stray access is
    // reported without ending the test run.
    return m_Scratch.data();
}

} // namespace NorfletTest

using NorfletTest::CTargetModel;

extern "C" U32 NorfletHost_RegRead(U32 Addr, U32 Width)
{
    return CTargetModel::current()->read(Addr, Width);
}
extern "C" void NorfletHost_RegWrite(U32 Addr, U32 Width, U32 Value)
{
    CTargetModel::current()->write(Addr, Width, Value);
}
extern "C" void *NorfletHost_Ptr(U32 TargetAddr)
{
    return CTargetModel::current()->ptr(TargetAddr);
}
extern "C" int NorfletHost_KeepServing(void)
{
    return CTargetModel::current()->KeepServing.load() ? 1 : 0;
}
