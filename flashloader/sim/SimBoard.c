/*
 * Board code of the test image norflet-ramsim.elf: the simulated flash in place of the QUADSPI
 * peripheral, its array in target RAM at NORFLET_RAMSIM_ARRAY, its state at NORFLET_RAMSIM_STATE.
 * The loader's entry points and library run unchanged on top of it.
 */
#include "flashloader/FlashPrgBoard.h"
#include "flashloader/sim/SpiNorSim.h"

#define _SIM_MAGIC 0x4E4F5253u /* the state at NORFLET_RAMSIM_STATE is set up */

typedef struct
{
    U32 Magic;
    SPI_NOR_SIM Sim;
} _RAMSIM_STATE;

static _RAMSIM_STATE *_State(void)
{
    return (_RAMSIM_STATE *)NORFLET_RAMSIM_STATE;
}

/* A 4 MB flash of status-register format 3 with 64 KB sectors. */
static void _SetUpOnce(void)
{
    _RAMSIM_STATE *p = _State();
    SPI_NOR_SIM_CONFIG Config;
    U8 *pCfg = (U8 *)&Config;
    U32 i;
    if (p->Magic == _SIM_MAGIC) {
        return;
    }
    for (i = 0; i < sizeof(Config); i++) {
        pCfg[i] = 0;
    }
    Config.aId[0] = 0xEF;
    Config.aId[1] = 0x40;
    Config.aId[2] = 0x16;
    Config.NumIdBytes = 4;
    Config.Format = 3;
    Config.DevSize = NORFLET_RAMSIM_SIZE;
    Config.PageSize = 256;
    Config.SectorSize = 0x10000;
    Config.BusyPolls = 1;
    SpiNorSim_Init(&p->Sim, &Config, (U8 *)NORFLET_RAMSIM_ARRAY);
    p->Magic = _SIM_MAGIC;
}

void _InitQSPI(void)
{
    _SetUpOnce();
}

void _RestoreQSPI(void) {}

int _cb_ExecCmd(U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData, U32 NumBytesData, U32 cbFlags,
                U32 *pRAMCodeTmpData)
{
    *pRAMCodeTmpData = 0;
    _SetUpOnce();
    SpiNorSim_Exec(&_State()->Sim, Cmd, Addr, NumBytesAddr <= 4 ? NumBytesAddr : 0, (U8 *)pData, NumBytesData,
                   (cbFlags & 0x80u) != 0);
    return 0;
}

void _cb_EnterLeaveSPIMode(U32 *pRAMCodeTmpData, int IsLeave, U32 cbFlags)
{
    (void)pRAMCodeTmpData;
    (void)IsLeave;
    (void)cbFlags;
}

void _DisableWatchdogWindow(void) {}
void _FeedWatchdog(void) {}
void _CleanAndInvalDCache(void) {}
void _CleanAndInvalDCacheLines(U32 Addr, U32 NumBytes)
{
    (void)Addr;
    (void)NumBytes;
}
