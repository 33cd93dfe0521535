/*
 * Board support for the STM32H743: QUADSPI bank 1 with one flash, pins PF6 to PF10 and PB6, the
 * watchdogs IWDG1 and WWDG1, and the Cortex-M7 data cache. Addresses and bit positions are the
 * chip's and the core's.
 */
#include "flashloader/FlashPrgBoard.h"

#include "flashloader/NorfletRegs.h"

/* QUADSPI */
#define _QSPI_BASE 0x52005000u
#define _QSPI_CR 0x00u
#define _QSPI_DCR 0x04u
#define _QSPI_SR 0x08u
#define _QSPI_DLR 0x10u
#define _QSPI_CCR 0x14u
#define _QSPI_AR 0x18u
#define _QSPI_DR 0x20u

#define _QSPI_CR_EN 0x00000001u
#define _QSPI_CR_ABORT 0x00000002u
#define _QSPI_CR_KEEP 0x00FFF02Fu  /* bits kept by the set-up */
#define _QSPI_CR_SETUP 0x01000300u /* prescaler 1, FIFO threshold 3 */
#define _QSPI_DCR_KEEP 0xFFE0F8FEu
#define _QSPI_DCR_SETUP 0x001A0000u /* 2^27 bytes addressable, CS high 1 cycle, clock mode 0 */
#define _QSPI_SR_BUSY 0x00000020u
#define _QSPI_CCR_KEEP 0x60800000u       /* DDR hold, SIOO and DHHC stay as they were */
#define _QSPI_CCR_MM_READ_4B 0x0D003513u /* memory-mapped, 0x13, 32-bit address, data on one line */
#define _QSPI_CCR_MM_READ_3B 0x0D002503u /* memory-mapped, 0x03, 24-bit address, data on one line */
#define _QSPI_CCR_WRITE_DATA 0x01000000u
#define _QSPI_CCR_READ_DATA 0x05000000u
#define _QSPI_CCR_INSTR_ADDR 0x00000500u
#define _QSPI_CCR_INSTR_ONLY 0x00000100u
#define _QSPI_CCR_ADSIZE_SHIFT 12

/* RCC */
#define _RCC_BASE 0x58024400u
#define _RCC_D1CCIPR 0x4Cu
#define _RCC_AHB3RSTR 0x7Cu
#define _RCC_AHB3ENR 0xD4u
#define _RCC_AHB4ENR 0xE0u
#define _RCC_QSPISEL_MASK 0x00000030u
#define _RCC_QSPISEL_SHIFT 4
#define _RCC_QSPIEN 0x00004000u
#define _RCC_QSPIRST 0x00004000u
#define _RCC_GPIO_A_TO_F 0x0000003Fu
#define _RCC_GPIOB_GPIOF 0x00000022u

/* GPIO */
#define _GPIOB_BASE 0x58020400u
#define _GPIOF_BASE 0x58021400u
#define _GPIO_MODER 0x00u
#define _GPIO_OTYPER 0x04u
#define _GPIO_OSPEEDR 0x08u
#define _GPIO_PUPDR 0x0Cu
#define _GPIO_AFRL 0x20u
#define _GPIO_AFRH 0x24u
#define _GPIO_MODE_AF 2u
#define _GPIO_SPEED_VERY_HIGH 3u
#define _GPIO_PULL_UP 1u

/* Watchdogs */
#define _IWDG1_BASE 0x58004800u
#define _IWDG_KR 0x00u
#define _IWDG_WINR 0x10u
#define _IWDG_KEY_RELOAD 0xAAAAu
#define _IWDG_KEY_ACCESS 0x5555u
#define _IWDG_WINR_OFF 0xFFFu
#define _WWDG1_BASE 0x50003000u
#define _WWDG_CR 0x00u
#define _WWDG_CFR 0x04u
#define _WWDG_COUNTER_MASK 0x7Fu
#define _WWDG_RELOAD 0x7Fu

/* System control block */
#define _SCB_BASE 0xE000E000u
#define _SCB_CCR 0xD14u
#define _SCB_CLIDR 0xD78u
#define _SCB_CCSIDR 0xD80u
#define _SCB_CSSELR 0xD84u
#define _SCB_DCCIMVAC 0xF70u
#define _SCB_DCCISW 0xF74u
#define _SCB_CCR_DC 0x00010000u
#define _SCB_CLIDR_L1_DCACHE 0x00000002u

/* One pin of the flash, as _InitQSPI sets it up. */
typedef struct
{
    U32 Port;
    U8 Pin;
    U8 PullUp;
    U8 Af;
} _PIN;

enum
{
    _NUM_PINS = 6
};

static const _PIN _aPins[_NUM_PINS] = {
    {_GPIOF_BASE, 10, 0, 9}, /* CLK */
    {_GPIOB_BASE, 6, 1, 10}, /* BK1_NCS */
    {_GPIOF_BASE, 8, 0, 10}, /* BK1_IO0 */
    {_GPIOF_BASE, 9, 0, 10}, /* BK1_IO1 */
    {_GPIOF_BASE, 7, 0, 9},  /* BK1_IO2 */
    {_GPIOF_BASE, 6, 0, 9},  /* BK1_IO3 */
};

/* A pin's configuration before Init: AF (bits 0-3), MODER (4-5), OSPEEDR (6-7), PUPDR (8-9),
   OTYPER (10). */
typedef U16 _PIN_CONFIG;

/* What Init changed, written back by UnInit. Filled by Init; IsValid tells UnInit that it ran. */
typedef struct
{
    U32 QSPICLKEna : 1;
    U32 GPIOCLKEna : 6;
    U32 QSPISEL : 2;
    U32 IsValid : 1;
    U32 : 22;
    U32 QSPI_CR;
    U32 QSPI_CCR;
    U32 QSPI_DCR;
    _PIN_CONFIG aPin[_NUM_PINS];
} _RESTORE_INFO;

static _RESTORE_INFO _RestoreInfo;

void _FeedWatchdog(void)
{
    U32 Counter;
    U32 Window;
    REG32(_IWDG1_BASE, _IWDG_KR) = _IWDG_KEY_RELOAD;
    /* The window watchdog resets when reloaded above its window: reload only inside it. */
    Counter = REG32(_WWDG1_BASE, _WWDG_CR) & _WWDG_COUNTER_MASK;
    Window = REG32(_WWDG1_BASE, _WWDG_CFR) & _WWDG_COUNTER_MASK;
    if (Counter <= Window) {
        REG32(_WWDG1_BASE, _WWDG_CR) = _WWDG_RELOAD;
    }
}

void _DisableWatchdogWindow(void)
{
    if ((REG32(_IWDG1_BASE, _IWDG_WINR) & _IWDG_WINR_OFF) != _IWDG_WINR_OFF) {
        REG32(_IWDG1_BASE, _IWDG_KR) = _IWDG_KEY_ACCESS;
        REG32(_IWDG1_BASE, _IWDG_WINR) = _IWDG_WINR_OFF;
    }
}

/* Position of the highest set bit of a positive value; 31 for 0. */
static int _log2(int Data)
{
    U32 v = (U32)Data;
    int n = 31;
    if (v == 0) {
        return n;
    }
    while ((v & 0x80000000u) == 0) {
        _FeedWatchdog();
        v <<= 1;
        n--;
    }
    return n;
}

static U32 _AfrOffset(U8 Pin)
{
    return Pin < 8 ? _GPIO_AFRL : _GPIO_AFRH;
}

static _PIN_CONFIG _ReadPin(U32 Port, U8 Pin)
{
    U32 AfShift = (Pin & 7u) * 4u;
    U32 Shift2 = Pin * 2u;
    U32 c = (REG32(Port, _AfrOffset(Pin)) >> AfShift) & 0xFu;
    c |= ((REG32(Port, _GPIO_MODER) >> Shift2) & 3u) << 4;
    c |= ((REG32(Port, _GPIO_OSPEEDR) >> Shift2) & 3u) << 6;
    c |= ((REG32(Port, _GPIO_PUPDR) >> Shift2) & 3u) << 8;
    c |= ((REG32(Port, _GPIO_OTYPER) >> Pin) & 1u) << 10;
    return (_PIN_CONFIG)c;
}

static void _WritePin(U32 Port, U8 Pin, U32 Af, U32 Mode, U32 Speed, U32 OType, U32 Pull)
{
    U32 AfShift = (Pin & 7u) * 4u;
    U32 Shift2 = Pin * 2u;
    REG32(Port, _AfrOffset(Pin)) = (REG32(Port, _AfrOffset(Pin)) & ~(0xFu << AfShift)) | (Af << AfShift);
    REG32(Port, _GPIO_MODER) = (REG32(Port, _GPIO_MODER) & ~(3u << Shift2)) | (Mode << Shift2);
    REG32(Port, _GPIO_OSPEEDR) = (REG32(Port, _GPIO_OSPEEDR) & ~(3u << Shift2)) | (Speed << Shift2);
    REG32(Port, _GPIO_OTYPER) = (REG32(Port, _GPIO_OTYPER) & ~(1u << Pin)) | (OType << Pin);
    REG32(Port, _GPIO_PUPDR) = (REG32(Port, _GPIO_PUPDR) & ~(3u << Shift2)) | (Pull << Shift2);
}

static void _InitGPIO(U32 Port, U8 Pin, U8 PullUp, U8 Af)
{
    _WritePin(Port, Pin, Af, _GPIO_MODE_AF, _GPIO_SPEED_VERY_HIGH, 0, PullUp ? _GPIO_PULL_UP : 0);
}

void _InitQSPI(void)
{
    U32 i;
    /* A second Init without UnInit keeps what was there before the first. */
    int IsSaving = !_RestoreInfo.IsValid;
    if (IsSaving) {
        _RestoreInfo.QSPI_CR = REG32(_QSPI_BASE, _QSPI_CR);
        _RestoreInfo.QSPI_CCR = REG32(_QSPI_BASE, _QSPI_CCR);
        _RestoreInfo.QSPI_DCR = REG32(_QSPI_BASE, _QSPI_DCR);
        _RestoreInfo.QSPICLKEna = (REG32(_RCC_BASE, _RCC_AHB3ENR) & _RCC_QSPIEN) ? 1 : 0;
        _RestoreInfo.GPIOCLKEna = REG32(_RCC_BASE, _RCC_AHB4ENR) & _RCC_GPIO_A_TO_F;
        _RestoreInfo.QSPISEL = (REG32(_RCC_BASE, _RCC_D1CCIPR) & _RCC_QSPISEL_MASK) >> _RCC_QSPISEL_SHIFT;
    }
    /* The kernel clock: the AHB clock, which the caller left running; no PLL is set up. */
    REG32(_RCC_BASE, _RCC_D1CCIPR) &= ~_RCC_QSPISEL_MASK;
    REG32(_RCC_BASE, _RCC_AHB3ENR) |= _RCC_QSPIEN;
    REG32(_RCC_BASE, _RCC_AHB3RSTR) |= _RCC_QSPIRST;
    REG32(_RCC_BASE, _RCC_AHB3RSTR) &= ~_RCC_QSPIRST;
    REG32(_RCC_BASE, _RCC_AHB4ENR) |= _RCC_GPIOB_GPIOF;
    /* The pins are read once their port clocks run. */
    for (i = 0; IsSaving && i < _NUM_PINS; i++) {
        _RestoreInfo.aPin[i] = _ReadPin(_aPins[i].Port, _aPins[i].Pin);
    }
    _RestoreInfo.IsValid = 1;
    for (i = 0; i < _NUM_PINS; i++) {
        _InitGPIO(_aPins[i].Port, _aPins[i].Pin, _aPins[i].PullUp, _aPins[i].Af);
    }
    REG32(_QSPI_BASE, _QSPI_CR) = (REG32(_QSPI_BASE, _QSPI_CR) & _QSPI_CR_KEEP) | _QSPI_CR_SETUP;
    REG32(_QSPI_BASE, _QSPI_DCR) = (REG32(_QSPI_BASE, _QSPI_DCR) & _QSPI_DCR_KEEP) | _QSPI_DCR_SETUP;
    REG32(_QSPI_BASE, _QSPI_CR) |= _QSPI_CR_EN;
    REG32(_QSPI_BASE, _QSPI_CCR) = (REG32(_QSPI_BASE, _QSPI_CCR) & _QSPI_CCR_KEEP) | _QSPI_CCR_MM_READ_4B;
}

void _RestoreQSPI(void)
{
    U32 i;
    U32 Enabled;
    if (!_RestoreInfo.IsValid) {
        return; /* no Init before: nothing was saved, and nothing is overwritten */
    }
    REG32(_QSPI_BASE, _QSPI_CR) = _RestoreInfo.QSPI_CR;
    REG32(_QSPI_BASE, _QSPI_DCR) = _RestoreInfo.QSPI_DCR;
    REG32(_QSPI_BASE, _QSPI_CCR) = _RestoreInfo.QSPI_CCR;
    /* Pins, then the kernel clock, while the port clocks still run. */
    for (i = 0; i < _NUM_PINS; i++) {
        _PIN_CONFIG c = _RestoreInfo.aPin[i];
        _WritePin(_aPins[i].Port, _aPins[i].Pin, c & 0xFu, (c >> 4) & 3u, (c >> 6) & 3u, (c >> 10) & 1u,
                  (c >> 8) & 3u);
    }
    REG32(_RCC_BASE, _RCC_D1CCIPR) = (REG32(_RCC_BASE, _RCC_D1CCIPR) & ~_RCC_QSPISEL_MASK) |
                                     ((U32)_RestoreInfo.QSPISEL << _RCC_QSPISEL_SHIFT);
    if (_RestoreInfo.QSPICLKEna == 0) {
        REG32(_RCC_BASE, _RCC_AHB3ENR) &= ~_RCC_QSPIEN;
    }
    Enabled = REG32(_RCC_BASE, _RCC_AHB4ENR);
    REG32(_RCC_BASE, _RCC_AHB4ENR) = (Enabled & ~_RCC_GPIO_A_TO_F) | _RestoreInfo.GPIOCLKEna;
    _RestoreInfo.IsValid = 0;
}

int _cb_ExecCmd(U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData, U32 NumBytesData, U32 cbFlags,
                U32 *pRAMCodeTmpData)
{
    U8 *p = (U8 *)pData;
    U32 DataBits = 0;
    U32 Keep;
    U32 i;
    *pRAMCodeTmpData = 0;
    _FeedWatchdog();
    if (NumBytesData != 0) {
        REG32(_QSPI_BASE, _QSPI_DLR) = NumBytesData - 1;
        DataBits = (cbFlags & 0x80u) ? _QSPI_CCR_WRITE_DATA : _QSPI_CCR_READ_DATA;
    }
    Keep = REG32(_QSPI_BASE, _QSPI_CCR) & _QSPI_CCR_KEEP;
    if (NumBytesAddr >= 1 && NumBytesAddr <= 4) {
        REG32(_QSPI_BASE, _QSPI_CCR) =
            Keep | Cmd | ((NumBytesAddr - 1) << _QSPI_CCR_ADSIZE_SHIFT) | DataBits | _QSPI_CCR_INSTR_ADDR;
        REG32(_QSPI_BASE, _QSPI_AR) = Addr;
    } else {
        REG32(_QSPI_BASE, _QSPI_CCR) = Keep | Cmd | DataBits | _QSPI_CCR_INSTR_ONLY;
    }
    if (NumBytesData == 0) {
        return 0;
    }
    if (cbFlags & 0x80u) {
        for (i = 0; i < NumBytesData; i++) {
            REG8(_QSPI_BASE, _QSPI_DR) = p[i];
        }
        while (REG32(_QSPI_BASE, _QSPI_SR) & _QSPI_SR_BUSY) {
            _FeedWatchdog();
        }
    } else {
        REG32(_QSPI_BASE, _QSPI_AR) = REG32(_QSPI_BASE, _QSPI_AR);
        _FeedWatchdog();
        for (i = 0; i < NumBytesData; i++) {
            p[i] = (U8)REG8(_QSPI_BASE, _QSPI_DR);
        }
    }
    return 0;
}

void _cb_EnterLeaveSPIMode(U32 *pRAMCodeTmpData, int IsLeave, U32 cbFlags)
{
    (void)pRAMCodeTmpData;
    _FeedWatchdog();
    if (IsLeave == 0) {
        REG32(_QSPI_BASE, _QSPI_CR) |= _QSPI_CR_ABORT;
    } else {
        U32 Keep = REG32(_QSPI_BASE, _QSPI_CCR) & _QSPI_CCR_KEEP;
        REG32(_QSPI_BASE, _QSPI_CCR) = Keep | (cbFlags != 0 ? _QSPI_CCR_MM_READ_4B : _QSPI_CCR_MM_READ_3B);
    }
}

/* Line length in bytes of the level-1 data cache; 0 when the cache is absent or off. */
static U32 _DCacheLineIfOn(U32 *pCCSIDR)
{
    U32 CCSIDR;
    if ((REG32(_SCB_BASE, _SCB_CLIDR) & _SCB_CLIDR_L1_DCACHE) == 0 ||
        (REG32(_SCB_BASE, _SCB_CCR) & _SCB_CCR_DC) == 0) {
        return 0;
    }
    REG32(_SCB_BASE, _SCB_CSSELR) = 0;
    NORFLET_DSB();
    CCSIDR = REG32(_SCB_BASE, _SCB_CCSIDR);
    *pCCSIDR = CCSIDR;
    return 4u << ((CCSIDR & 3u) + 2u);
}

void _CleanAndInvalDCache(void)
{
    U32 CCSIDR = 0;
    U32 Line = _DCacheLineIfOn(&CCSIDR);
    U32 Ways;
    U32 Sets;
    U32 SetShift;
    U32 WayShift;
    U32 Set;
    if (Line == 0) {
        return;
    }
    Ways = ((CCSIDR >> 3) & 0x3FFu) + 1;
    Sets = ((CCSIDR >> 13) & 0x7FFFu) + 1;
    SetShift = (U32)_log2((int)Line);
    WayShift = Ways > 1 ? 32u - (U32)_log2((int)Ways) : 0;
    for (Set = Sets; Set-- > 0;) {
        U32 Way;
        for (Way = Ways; Way-- > 0;) {
            REG32(_SCB_BASE, _SCB_DCCISW) = (Set << SetShift) | (Ways > 1 ? Way << WayShift : 0);
        }
    }
    NORFLET_DSB();
    NORFLET_ISB();
}

void _CleanAndInvalDCacheLines(U32 Addr, U32 NumBytes)
{
    U32 CCSIDR = 0;
    U32 Line = _DCacheLineIfOn(&CCSIDR);
    U32 a;
    U32 End = Addr + NumBytes;
    if (Line == 0 || NumBytes == 0) {
        return;
    }
    for (a = Addr & ~(Line - 1); a < End; a += Line) {
        REG32(_SCB_BASE, _SCB_DCCIMVAC) = a;
    }
    NORFLET_DSB();
    NORFLET_ISB();
}
