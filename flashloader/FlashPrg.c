/*
 * Entry points of the loader. Every flash operation identifies the flash anew on a fresh library
 * context, so nothing of the library survives between calls; Init and UnInit bracket a session and
 * put back what it changed in the peripheral and in the flash's status registers.
 */
#include "flashloader/FlashOS.h"
#include "flashloader/FlashPrgBoard.h"
#include "flashloader/MORVEX_RBX_Lib.h"
#include "flashloader/MORVEX_SPIFI_Lib.h"

enum
{
    _BLANK_BYTES_PER_FEED = 4096 /* a blank check feeds the watchdogs every 4 KB */
};

/* The flash's protection and quad-enable bits before Init, written back by UnInit. */
static MORVEX_SPIFI_LIB_PROTECTION _FlashProtection;

static int _InitLib(MORVEX_SPIFI_LIB_CONTEXT *pContext, U8 SessionFlags)
{
    U32 i;
    for (i = 0; i < sizeof(*pContext); i++) {
        ((U8 *)pContext)[i] = 0;
    }
    pContext->Pub.pfExecCmd = _cb_ExecCmd;
    pContext->Pub.pfOptEnterLeaveSPIMode = _cb_EnterLeaveSPIMode;
    pContext->Pub.pfGetParam = 0;
    return MORVEX_SPIFI_LIB_Init(pContext, SessionFlags);
}

/* The flash offset of a CPU address in the window, when [Addr, Addr + NumBytes) lies in the window. */
static int _WindowOffset(U32 Addr, U32 NumBytes, U32 *pOffset)
{
    U32 Offset = Addr + (0u - NORFLET_FLASH_WINDOW);
    if (NumBytes == 0 || Offset >= NORFLET_FLASH_SIZE || NumBytes > NORFLET_FLASH_SIZE - Offset) {
        return 0;
    }
    *pOffset = Offset;
    return 1;
}

int Init(U32 adr, U32 clk, U32 fnc)
{
    MORVEX_SPIFI_LIB_CONTEXT Context;
    (void)adr;
    (void)clk;
    (void)fnc;
    _DisableWatchdogWindow();
    _FeedWatchdog();
    _InitQSPI();
    /* Record the flash's bits before any operation of the session clears them. */
    if (_FlashProtection.IsValid == 0 &&
        _InitLib(&Context, MORVEX_SPIFI_LIB_SESSION_KEEP_BITS) == MORVEX_SPIFI_LIB_OK) {
        (void)MORVEX_SPIFI_LIB_ReadProtection(&Context, &_FlashProtection);
    }
    return 0;
}

int UnInit(U32 fnc)
{
    MORVEX_SPIFI_LIB_CONTEXT Context;
    (void)fnc;
    _FeedWatchdog();
    if (_FlashProtection.IsValid &&
        _InitLib(&Context, MORVEX_SPIFI_LIB_SESSION_KEEP_BITS) == MORVEX_SPIFI_LIB_OK) {
        (void)MORVEX_SPIFI_LIB_RestoreProtection(&Context, &_FlashProtection);
    }
    _FlashProtection.IsValid = 0;
    _RestoreQSPI();
    return 0;
}

int BlankCheck(U32 Addr, U32 NumBytes, U8 BlankData)
{
    MORVEX_SPIFI_LIB_CONTEXT Context;
    U32 BlankData32 = BlankData * 0x01010101u;
    U32 Offset;
    U32 NumChecked = 0;
    int r;
    if (!_WindowOffset(Addr, NumBytes, &Offset)) {
        return MORVEX_SPIFI_LIB_ERR_RANGE;
    }
    r = _InitLib(&Context, 0);
    if (r < 0) {
        return r;
    }
    if (NumBytes > MORVEX_SPIFI_LIB_GetDeviceSize(&Context) ||
        Offset > MORVEX_SPIFI_LIB_GetDeviceSize(&Context) - NumBytes) {
        return MORVEX_SPIFI_LIB_ERR_RANGE;
    }
    /* Single bytes up to a word boundary, whole words, then the last one to three bytes. The
       watchdogs are fed per 4 KB checked, however the range is aligned. */
    while (NumBytes) {
        if (NumBytes >= 4 && (Addr & 3u) == 0) {
            if (*(const volatile U32 *)NORFLET_PTR(Addr) != BlankData32) {
                return MORVEX_OPEN_NOT_BLANK;
            }
            Addr += 4;
            NumBytes -= 4;
            NumChecked += 4;
        } else {
            if (*(const volatile U8 *)NORFLET_PTR(Addr) != BlankData) {
                return MORVEX_OPEN_NOT_BLANK;
            }
            Addr++;
            NumBytes--;
            NumChecked++;
        }
        if (NumChecked >= _BLANK_BYTES_PER_FEED) {
            NumChecked = 0;
            _FeedWatchdog();
        }
    }
    return MORVEX_OPEN_BLANK;
}

int MORVEX_OPEN_Program(U32 DestAddr, U32 NumBytes, U8 *pSrcBuff)
{
    MORVEX_SPIFI_LIB_CONTEXT Context;
    U32 Offset;
    int r = MORVEX_SPIFI_LIB_ERR_RANGE;
    if (_WindowOffset(DestAddr, NumBytes, &Offset)) {
        r = _InitLib(&Context, 0);
        if (r >= 0) {
            r = MORVEX_SPIFI_LIB_Program(&Context, Offset, NumBytes, pSrcBuff);
        }
    }
    _CleanAndInvalDCache();
    return r < 0 ? MORVEX_OPEN_ERR_PROGRAM : MORVEX_OPEN_OK;
}

int MORVEX_OPEN_Erase(U32 SectorAddr, U32 SectorIndex, U32 NumSectors)
{
    MORVEX_SPIFI_LIB_CONTEXT Context;
    U32 Offset;
    int r = MORVEX_SPIFI_LIB_ERR_RANGE;
    (void)SectorIndex;
    if (_WindowOffset(SectorAddr, 1, &Offset)) {
        r = _InitLib(&Context, 0);
        if (r >= 0) {
            r = MORVEX_SPIFI_LIB_Erase(&Context, Offset, NumSectors);
        }
    }
    _CleanAndInvalDCache();
    return r < 0 ? MORVEX_OPEN_ERR_ERASE : MORVEX_OPEN_OK;
}

int EraseSector(U32 adr)
{
    return MORVEX_OPEN_Erase(adr, 0, 1);
}
