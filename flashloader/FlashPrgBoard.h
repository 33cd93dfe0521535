/*
 * Board support of the loader: the STM32H743's QUADSPI peripheral and its pins, the two watchdogs
 * and the Cortex-M7 data cache. The entry points and the command loop reach the board only through
 * these functions, so a test image can put a simulated flash in its place.
 */
#ifndef FLASH_PRG_BOARD_H
#define FLASH_PRG_BOARD_H

#include "flashloader/Norflet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Saves what the loader changes and sets the QUADSPI peripheral up in memory-mapped mode. */
void _InitQSPI(void);
/* Writes back what _InitQSPI saved. */
void _RestoreQSPI(void);
/* The SPI NOR library's hooks: one command in indirect mode; command mode on or off. */
int _cb_ExecCmd(U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData, U32 NumBytesData, U32 cbFlags,
                U32 *pRAMCodeTmpData);
void _cb_EnterLeaveSPIMode(U32 *pRAMCodeTmpData, int IsLeave, U32 cbFlags);
/* Switches the independent watchdog's window off (done once, by Init). */
void _DisableWatchdogWindow(void);
void _FeedWatchdog(void);
/* Cleans and invalidates the whole data cache (after programs and erases). */
void _CleanAndInvalDCache(void);
/* Cleans and invalidates the data-cache lines of [Addr, Addr + NumBytes): the command loop's records,
   which the debugger reads and writes behind the cache. */
void _CleanAndInvalDCacheLines(U32 Addr, U32 NumBytes);

#ifdef __cplusplus
}
#endif

#endif
