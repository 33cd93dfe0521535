/*
 * The hook table, the CRC and the command loop. The loop serves records that the caller writes into
 * target RAM while the loader runs; the caller writes every other field before a non-zero Cmd, and
 * reads a result once its ErrorCode is no longer MORVEX_OPEN_BUSY.
 */
#include "flashloader/MORVEX_RBX_Lib.h"

#include "flashloader/FlashOS.h"
#include "flashloader/FlashPrgBoard.h"
#include "flashloader/NorfletSection.h"

NORFLET_HOOK_TABLE const MORVEX_RBX_LIB_CONTEXT MORVEX_RBX_LIB_Context = {
    BlankCheck, 0, 0, 0, MORVEX_OPEN_Program, MORVEX_OPEN_Erase, _FeedWatchdog,
};

enum
{
    _CRC_CHUNK = 16,          /* bytes read at once (through the read hook when there is one) */
    _CRC_CHUNKS_PER_FEED = 16 /* the watchdogs are fed every 256 bytes */
};

/* Entry k: the reflected CRC of the four-bit value k. */
static const U32 _aTblPolynom0xEDB88320[16] = {
    0x00000000u, 0x1DB71064u, 0x3B6E20C8u, 0x26D930ACu, 0x76DC4190u, 0x6B6B51F4u, 0x4DB26158u, 0x5005713Cu,
    0xEDB88320u, 0xF00F9344u, 0xD6D6A3E8u, 0xCB61B38Cu, 0x9B64C2B0u, 0x86D3D2D4u, 0xA00AE278u, 0xBDBDF21Cu,
};
static const U32 _aTblPolynom0x82F63B78[16] = {
    0x00000000u, 0x105EC76Fu, 0x20BD8EDEu, 0x30E349B1u, 0x417B1DBCu, 0x5125DAD3u, 0x61C69362u, 0x7198540Du,
    0x82F63B78u, 0x92A8FC17u, 0xA24BB5A6u, 0xB21572C9u, 0xC38D26C4u, 0xD3D3E1ABu, 0xE330A81Au, 0xF36E6F75u,
};

static void _FeedIfPossible(void)
{
    if (MORVEX_RBX_LIB_Context.pfMORVEXFeedWatchdog) {
        MORVEX_RBX_LIB_Context.pfMORVEXFeedWatchdog();
    }
}

/* Reflected CRC without initial or final inversion: the caller supplies the start value and inverts
   the result itself. */
static U32 _CalcCRC(U32 CRC, U32 Addr, U32 NumBytes, U32 Polynom)
{
    const U32 *pTable = 0;
    U8 acBuffer[_CRC_CHUNK];
    U32 NumChunks = 0;
    if (Polynom == MORVEX_CRC32_POLY) {
        pTable = _aTblPolynom0xEDB88320;
    } else if (Polynom == MORVEX_CRC32C_POLY) {
        pTable = _aTblPolynom0x82F63B78;
    }
    while (NumBytes) {
        U32 n = NumBytes < _CRC_CHUNK ? NumBytes : _CRC_CHUNK;
        const volatile U8 *p;
        U32 i;
        if (MORVEX_RBX_LIB_Context.pfMORVEXRead) {
            MORVEX_RBX_LIB_Context.pfMORVEXRead(Addr, n, acBuffer);
            p = acBuffer;
        } else {
            p = (const volatile U8 *)NORFLET_PTR(Addr);
        }
        for (i = 0; i < n; i++) {
            CRC ^= p[i];
            if (pTable) {
                CRC = pTable[CRC & 0xFu] ^ (CRC >> 4);
                CRC = pTable[CRC & 0xFu] ^ (CRC >> 4);
            } else {
                U32 Bit;
                for (Bit = 0; Bit < 8; Bit++) {
                    CRC = (CRC & 1u) ? (CRC >> 1) ^ Polynom : CRC >> 1;
                }
            }
        }
        Addr += n;
        NumBytes -= n;
        /* Megabytes of flash take seconds: keep the watchdogs fed on the way. */
        if (++NumChunks == _CRC_CHUNKS_PER_FEED) {
            NumChunks = 0;
            _FeedIfPossible();
        }
    }
    return CRC;
}

U32 MORVEX_OPEN_CalcCRC(U32 CRC, U32 Addr, U32 NumBytes, U32 Polynom)
{
    return _CalcCRC(CRC, Addr, NumBytes, Polynom);
}

static int _Erase(U32 Addr, U32 SectorIndex, U32 NumSectors)
{
    if (NumSectors == 0) {
        return MORVEX_RBX_LIB_Context.pfEraseChip ? MORVEX_RBX_LIB_Context.pfEraseChip()
                                                  : MORVEX_OPEN_ERR_UNSUPPORTED;
    }
    if (NumSectors == 1) {
        return EraseSector(Addr);
    }
    return MORVEX_RBX_LIB_Context.pfMORVEXErase
               ? MORVEX_RBX_LIB_Context.pfMORVEXErase(Addr, SectorIndex, NumSectors)
               : MORVEX_OPEN_ERR_UNSUPPORTED;
}

static int _RunCommand(U32 Cmd, const volatile MORVEX_OPEN_CMD_INFO *pInfo,
                       volatile MORVEX_OPEN_RESULT_INFO *pResult)
{
    const MORVEX_RBX_LIB_CONTEXT *pHooks = &MORVEX_RBX_LIB_Context;
    U32 Addr = pInfo->BaseAddr + pInfo->Offset;
    U32 NumBytes = pInfo->NumBytes;
    U32 BufferAddr = pInfo->pBuffer;
    switch (Cmd) {
    case MORVEX_OPEN_CMD_BLANK_CHECK:
        return pHooks->pfBlankCheck ? pHooks->pfBlankCheck(Addr, NumBytes, (U8)pInfo->Para0)
                                    : MORVEX_OPEN_ERR_UNSUPPORTED;
    case MORVEX_OPEN_CMD_CRC:
        pResult->CRC = _CalcCRC(pInfo->Para0, Addr, NumBytes, pInfo->Para1);
        return MORVEX_OPEN_OK;
    case MORVEX_OPEN_CMD_READ:
        return pHooks->pfMORVEXRead ? pHooks->pfMORVEXRead(Addr, NumBytes, (U8 *)NORFLET_PTR(BufferAddr))
                                    : MORVEX_OPEN_ERR_UNSUPPORTED;
    case MORVEX_OPEN_CMD_PROGRAM:
        return MORVEX_OPEN_Program(Addr, NumBytes, (U8 *)NORFLET_PTR(BufferAddr));
    case MORVEX_OPEN_CMD_ERASE:
        return _Erase(Addr, pInfo->Para0, NumBytes);
    case MORVEX_OPEN_CMD_INIT:
        return Init(Addr, pInfo->Para1, pInfo->Para0);
    case MORVEX_OPEN_CMD_UNINIT:
        return UnInit(pInfo->Para0);
    case MORVEX_OPEN_CMD_VERIFY:
        return pHooks->pfVerify ? (int)pHooks->pfVerify(Addr, NumBytes, (U8 *)NORFLET_PTR(BufferAddr))
                                : MORVEX_OPEN_ERR_UNSUPPORTED;
    default:
        return MORVEX_OPEN_ERR_UNSUPPORTED;
    }
}

void MORVEX_OPEN_Start(U32 pInfo)
{
    U32 Current = pInfo;
    for (;;) {
        volatile MORVEX_OPEN_CMD_INFO *pCmd = (volatile MORVEX_OPEN_CMD_INFO *)NORFLET_PTR(Current);
        volatile MORVEX_OPEN_RESULT_INFO *pResult;
        U32 ResultAddr;
        U32 Next;
        U32 Cmd;
        int r;
        /* The caller writes the records behind the data cache: drop any stale line before each look. */
        _CleanAndInvalDCacheLines(Current, sizeof(MORVEX_OPEN_CMD_INFO));
        Cmd = pCmd->Cmd;
        if (Cmd == MORVEX_OPEN_CMD_NONE) {
            _FeedIfPossible();
#if defined(NORFLET_HOST)
            if (!NorfletHost_KeepServing()) {
                return;
            }
#endif
            continue;
        }
        NORFLET_BARRIER();
        ResultAddr = pCmd->pResult;
        Next = pCmd->pNext;
        pResult = (volatile MORVEX_OPEN_RESULT_INFO *)NORFLET_PTR(ResultAddr);
        _CleanAndInvalDCacheLines(ResultAddr, sizeof(MORVEX_OPEN_RESULT_INFO));
        pResult->ErrorCode = MORVEX_OPEN_BUSY;
        NORFLET_BARRIER();
        _CleanAndInvalDCacheLines(ResultAddr, sizeof(MORVEX_OPEN_RESULT_INFO));
        pCmd->Cmd = MORVEX_OPEN_CMD_NONE;
        _CleanAndInvalDCacheLines(Current, sizeof(MORVEX_OPEN_CMD_INFO));
        r = _RunCommand(Cmd, pCmd, pResult);
        NORFLET_BARRIER();
        pResult->ErrorCode = r;
        _CleanAndInvalDCacheLines(ResultAddr, sizeof(MORVEX_OPEN_RESULT_INFO));
        Current = Next;
        _FeedIfPossible();
    }
}
