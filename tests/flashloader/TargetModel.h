// The loader's view of an STM32H743 for host tests: the QUADSPI registers at 0x52005000 in front of a
// simulated flash (command and address writes become flash commands, the data register carries the
// bytes), RCC, GPIO, IWDG1, WWDG1 and the system control block as plain registers with a Cortex-M7's
// cache geometry, target RAM, and the memory-mapped flash window at 0x90000000. The model is current
// while it lives: the loader's host build reaches it through its register and address hooks.
#pragma once

#include "SimulatedFlash.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NorfletTest {

constexpr U32 QSPI_BASE = 0x52005000, QSPI_CR = QSPI_BASE + 0x00, QSPI_DCR = QSPI_BASE + 0x04,
              QSPI_SR = QSPI_BASE + 0x08, QSPI_DLR = QSPI_BASE + 0x10, QSPI_CCR = QSPI_BASE + 0x14,
              QSPI_AR = QSPI_BASE + 0x18, QSPI_DR = QSPI_BASE + 0x20;
constexpr U32 RCC_D1CCIPR = 0x5802444C, RCC_AHB3RSTR = 0x5802447C, RCC_AHB3ENR = 0x580244D4,
              RCC_AHB4ENR = 0x580244E0;
constexpr U32 GPIOB_BASE = 0x58020400, GPIOF_BASE = 0x58021400;
constexpr U32 GPIO_OFFSETS[] = {0x00, 0x04, 0x08, 0x0C, 0x20, 0x24}; // MODER OTYPER OSPEEDR PUPDR AFRL AFRH
constexpr U32 IWDG_KR = 0x58004800, IWDG_WINR = 0x58004810;
constexpr U32 WWDG_CR = 0x50003000, WWDG_CFR = 0x50003004;
constexpr U32 SCB_CCR = 0xE000ED14, SCB_CLIDR = 0xE000ED78, SCB_CCSIDR = 0xE000ED80, SCB_CSSELR = 0xE000ED84,
              SCB_DCCIMVAC = 0xE000EF70, SCB_DCCISW = 0xE000EF74;
// A Cortex-M7 level-1 data cache of 4 ways, 256 sets and 32-byte lines.
constexpr U32 M7_CCSIDR = (255u << 13) | (3u << 3) | 1u;
constexpr U32 RAM_BASE = 0x24000000, RAM_SIZE = 0x00100000;
constexpr U32 FLASH_WINDOW = 0x90000000;

class CTargetModel
{
public:
    explicit CTargetModel(CSimulatedFlash &Flash);
    ~CTargetModel();
    CTargetModel(const CTargetModel &) = delete;
    CTargetModel &operator=(const CTargetModel &) = delete;

    // Plain register values (QUADSPI's included) as the loader would read them.
    U32 &reg(U32 Addr) { return m_Regs.at(Addr); }
    // Every register write, in order.
    const std::vector<std::pair<U32, U32>> &writes() const { return m_Writes; }
    std::vector<U32> writesTo(U32 Addr) const;
    void clearWrites() { m_Writes.clear(); }
    // What the loader did that the hardware would not do as it expects; empty in a sound run.
    const std::vector<std::string> &violations() const { return m_Violations; }
    bool isMemoryMapped() const { return m_MemoryMapped; }
    U32 ignoredAddressRewrites() const { return m_IgnoredAddressRewrites; }

    // Target RAM.
    U8 *ram(U32 Addr) { return m_Ram.data() + (Addr - RAM_BASE); }
    CSimulatedFlash &flash() { return m_Flash; }

    // Called on the loader's thread with each command byte that reaches the flash, before it runs.
    std::function<void(U32 Cmd)> OnFlashCommand;

    // The command loop's idle passes end once this is false.
    std::atomic<bool> KeepServing{true};

    U32 read(U32 Addr, U32 Width);
    void write(U32 Addr, U32 Width, U32 Value);
    void *ptr(U32 Addr);
    static CTargetModel *current() { return s_pCurrent; }

private:
    void startTransfer(bool HasAddress);
    void execute(std::vector<U8> &Data, bool IsWrite);

    static inline CTargetModel *s_pCurrent = nullptr;
    CSimulatedFlash &m_Flash;
    std::map<U32, U32> m_Regs;
    std::vector<std::pair<U32, U32>> m_Writes;
    std::vector<std::string> m_Violations;
    std::vector<U8> m_Ram;
    std::vector<U8> m_Scratch;
    bool m_MemoryMapped = false;
    bool m_AwaitingAddress = false; // an indirect command waits for its address
    bool m_TransferStarted = false; // the current indirect command has been sent
    U32 m_TxExpected = 0;
    std::vector<U8> m_Tx;
    std::deque<U8> m_Rx;
    U32 m_BusyReads = 0;
    U32 m_IgnoredAddressRewrites = 0;
};

} // namespace NorfletTest
