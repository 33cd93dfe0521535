/*
 * A simulated JEDEC serial NOR flash at the level of single SPI commands (command byte, address
 * bytes, data bytes), as the flash loader's command hook sends them. Plain C, so it builds for the
 * host tests and for a target test image alike.
 *
 * It models what the loader relies on and can get wrong: the write-enable latch, busy polls, the
 * status-register layouts (block-protect, complement-protect and quad-enable bits that really
 * protect), error flags, 3-byte addresses that lose their top byte, the 4-byte mode commands and
 * bank register, and a log of every command.
 */
#ifndef SPI_NOR_SIM_H
#define SPI_NOR_SIM_H

#include "flashloader/Norflet.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef SPI_NOR_SIM_LOG_CAPACITY
#define SPI_NOR_SIM_LOG_CAPACITY 2048
#endif

enum
{
    SPI_NOR_SIM_MAX_ID_BYTES = 64
};

typedef struct
{
    U8 aId[SPI_NOR_SIM_MAX_ID_BYTES]; /* what 0x9F returns, byte by byte; 0xFF beyond NumIdBytes */
    U32 NumIdBytes;
    U32 Format;           /* status-register format 0 to 10 (block-protect, QE, CMP, error bits) */
    U32 DevSize;          /* bytes; a power of two */
    U32 PageSize;         /* page program wraps within a page of this size */
    U32 SectorSize;       /* erased by 0xD8 / 0xDC */
    U32 BusyPolls;        /* status reads that show busy after a program, erase or register write */
    U32 Has4BCommands;    /* accepts 0x12 and 0xDC */
    U32 HasModeSwitch;    /* accepts 0xB7 / 0xE9 */
    U32 HasBankReg;       /* answers 0x16 with the bank register */
    U32 BankReg;          /* initial bank register (bit 7: all commands take 4 address bytes) */
    U32 Only4ByteAddress; /* every addressed command takes 4 address bytes */
    U8 SR1;               /* initial status registers */
    U8 SR2;
} SPI_NOR_SIM_CONFIG;

typedef struct
{
    U8 Cmd;
    U8 NumAddrBytes;
    U16 Reserved;
    U32 Addr;
    U32 NumData;
} SPI_NOR_SIM_LOG_ENTRY;

typedef struct
{
    SPI_NOR_SIM_CONFIG Config;
    U8 *pArray; /* DevSize bytes */
    U8 SR1;
    U8 SR2;
    U8 FlagStatus; /* format 0's flag status register (error bits 1, 4, 5) */
    U8 WEL;
    U8 Is4BMode;
    U8 BankReg;
    U8 IsGloballyLocked; /* format 10: every block locked until 0x98 */
    U8 InjectError;      /* the next program or erase fails and sets the format's error bits */
    U32 BusyLeft;
    U32 NumRejected; /* commands the flash ignored: no write enable, busy, protected, bad address length */
    U32 NumIgnoredBytes; /* bytes of programs that fell in a protected area */
    U32 NumLog;          /* commands seen (the log keeps the first SPI_NOR_SIM_LOG_CAPACITY) */
    SPI_NOR_SIM_LOG_ENTRY aLog[SPI_NOR_SIM_LOG_CAPACITY];
} SPI_NOR_SIM;

/* pArray holds Config.DevSize bytes, erased by the caller or left as it is. */
void SpiNorSim_Init(SPI_NOR_SIM *pSim, const SPI_NOR_SIM_CONFIG *pConfig, U8 *pArray);
/* One SPI command. Addr carries NumAddrBytes bytes (the flash sees only those); IsWrite: data flows
   to the flash. */
void SpiNorSim_Exec(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, U8 *pData, U32 NumData,
                    int IsWrite);
/* Whether the byte at flash offset Addr is write-protected now. */
int SpiNorSim_IsProtected(const SPI_NOR_SIM *pSim, U32 Addr);
/* Clears the command log. */
void SpiNorSim_ClearLog(SPI_NOR_SIM *pSim);

#ifdef __cplusplus
}
#endif

#endif
