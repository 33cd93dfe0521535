/*
 * The loader's extended interface: the hook table, the CRC, the command loop and its records in
 * target RAM, and the entry points behind them.
 */
#ifndef MORVEX_RBX_LIB_H
#define MORVEX_RBX_LIB_H

#include "flashloader/Norflet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations of the loader; a null entry means the operation is absent. */
typedef struct
{
    int (*pfBlankCheck)(U32 Addr, U32 NumBytes, U8 BlankData);
    int (*pfEraseChip)(void);
    U32 (*pfVerify)(U32 Addr, U32 NumBytes, U8 *pBuffer);
    int (*pfMORVEXRead)(U32 Addr, U32 NumBytes, U8 *pBuffer);
    int (*pfMORVEXProgram)(U32 Addr, U32 NumBytes, U8 *pBuffer);
    int (*pfMORVEXErase)(U32 SectorAddr, U32 SectorIndex, U32 NumSectors);
    void (*pfMORVEXFeedWatchdog)(void);
} MORVEX_RBX_LIB_CONTEXT;

#if !defined(NORFLET_HOST)
NORFLET_STATIC_ASSERT(sizeof(MORVEX_RBX_LIB_CONTEXT) == 28, "seven code pointers of the target");
#endif

extern const MORVEX_RBX_LIB_CONTEXT MORVEX_RBX_LIB_Context;

/*
 * The command record, shared with the caller in target RAM: every offset is fixed. Target addresses
 * are stored as 32-bit values (pointers on the target), so the layout is the same in a host build.
 */
typedef struct
{
    U32 pBuffer;    /* data buffer of read, program and verify */
    U32 BufferSize; /* not read */
    U32 BaseAddr;   /* target address = BaseAddr + Offset */
    U32 Offset;
    U32 NumBytes;  /* also NumSectors */
    U32 Para0;     /* also CRC, Checksum, BlankData */
    U32 Para1;     /* also Polynom */
    U32 Para2;     /* also BlankDataCRC; not read */
    U32 pResult;   /* MORVEX_OPEN_RESULT_INFO of this command */
    U32 pNext;     /* the record watched after this command; may be this one */
    int ErrorCode; /* not read or written */
    U32 Cmd;       /* 0: no command; the loop clears it when it takes the command */
} MORVEX_OPEN_CMD_INFO;

typedef struct
{
    int ErrorCode; /* MORVEX_OPEN_BUSY while the command runs, then its result */
    U32 Cmd;       /* not written */
    U32 CRC;       /* CRC of command 3 */
    U32 FailData;  /* not written */
} MORVEX_OPEN_RESULT_INFO;

NORFLET_STATIC_ASSERT(sizeof(MORVEX_OPEN_CMD_INFO) == 48, "the command record's layout is fixed");
NORFLET_STATIC_ASSERT(sizeof(MORVEX_OPEN_RESULT_INFO) == 16, "the result record's layout is fixed");

/* Command codes of the loop. */
enum
{
    MORVEX_OPEN_CMD_NONE = 0,
    MORVEX_OPEN_CMD_BLANK_CHECK = 2,
    MORVEX_OPEN_CMD_CRC = 3,
    MORVEX_OPEN_CMD_READ = 5,
    MORVEX_OPEN_CMD_PROGRAM = 6,
    MORVEX_OPEN_CMD_ERASE = 7,
    MORVEX_OPEN_CMD_INIT = 8,
    MORVEX_OPEN_CMD_UNINIT = 9,
    MORVEX_OPEN_CMD_VERIFY = 11
};

/* Results. */
#define MORVEX_OPEN_BUSY 0x7FFFFFFF
enum
{
    MORVEX_OPEN_OK = 0,
    MORVEX_OPEN_ERR_UNSUPPORTED = -1, /* unknown command, or its operation is absent */
    MORVEX_OPEN_ERR_PROGRAM = 4,
    MORVEX_OPEN_ERR_ERASE = 7,
    MORVEX_OPEN_BLANK = 0,
    MORVEX_OPEN_NOT_BLANK = 1
};

/* Reflected polynomials with a table of their own. */
#define MORVEX_CRC32_POLY 0xEDB88320u
#define MORVEX_CRC32C_POLY 0x82F63B78u

int MORVEX_OPEN_Program(U32 DestAddr, U32 NumBytes, U8 *pSrcBuff);
int MORVEX_OPEN_Erase(U32 SectorAddr, U32 SectorIndex, U32 NumSectors);
U32 MORVEX_OPEN_CalcCRC(U32 CRC, U32 Addr, U32 NumBytes, U32 Polynom);
/* The command loop, started once with the first record's address; it never returns on the target. */
void MORVEX_OPEN_Start(U32 pInfo);

#if defined(NORFLET_HOST)
/* Host builds: the loop asks this after every idle pass and returns when it answers 0. */
int NorfletHost_KeepServing(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
