/*
 * SPI NOR flash library: identifies a serial NOR flash by its JEDEC identification, and programs and
 * erases it through two hooks of the board. No global state; every call works on the caller's context.
 */
#ifndef MORVEX_SPIFI_LIB_H
#define MORVEX_SPIFI_LIB_H

#include "flashloader/Norflet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. 0 is success; the library's failures are negative. */
enum
{
    MORVEX_SPIFI_LIB_OK = 0,
    MORVEX_SPIFI_LIB_ERR_DUAL_MISMATCH = -1, /* dual mode: the two flashes' bank registers differ */
    MORVEX_SPIFI_LIB_ERR_FLASH = -2,         /* unusable identification, or the flash reported an error */
    MORVEX_SPIFI_LIB_ERR_UNKNOWN = -3,       /* no row of the flash table matches */
    MORVEX_SPIFI_LIB_ERR_RANGE = -4,         /* empty range, or a range outside the device */
    MORVEX_SPIFI_LIB_ERR_CFI = -5            /* the flash announces fewer than 40 CFI bytes */
};

/* Session flags of MORVEX_SPIFI_LIB_Init. */
enum
{
    MORVEX_SPIFI_LIB_SESSION_DUAL = 0x01,
    /* Identify only: leave the quad-enable and complement-protect bits as they are (used to record
       them before a session changes them). */
    MORVEX_SPIFI_LIB_SESSION_KEEP_BITS = 0x02
};

/* Flags of the command hook. */
enum
{
    MORVEX_SPIFI_LIB_CB_WRITE = 0x80,   /* the data phase writes to the flash */
    MORVEX_SPIFI_LIB_CB_DUAL = 0x20,    /* dual mode */
    MORVEX_SPIFI_LIB_CB_4B_READS = 0x40 /* leaving command mode: memory-mapped reads need 4-byte addresses */
};

/* Parameter ids of pfGetParam. */
enum
{
    MORVEX_SPIFI_LIB_PARAM_MAX_PROG_SHIFT = 0
};

/* Offsets in the CFI data, counted from the fifth identification byte. */
typedef enum
{
    _CFI_OFF_SECTOR_ARCH = 0,
    _CFI_OFF_DEV_SIZE_SHIFT = 35,
    _CFI_OFF_MULTI_BYTE_WRITE_SHIFT_0 = 38,
    _CFI_OFF_MULTI_BYTE_WRITE_SHIFT_1 = 39,
    _CFI_OFF_NUM_BYTES_NEEDED = 40
} _CFI_OFF_TYPE;

typedef struct
{
    struct
    {
        /* Executes one command: command byte, NumBytesAddr address bytes (0 = none), NumBytesData data
           bytes to or from pData. Required. */
        int (*pfExecCmd)(U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData, U32 NumBytesData, U32 cbFlags,
                         U32 *pRAMCodeTmpData);
        /* Optional. IsLeave 0: enter command mode; 1: back to memory-mapped reading. */
        void (*pfOptEnterLeaveSPIMode)(U32 *pRAMCodeTmpData, int IsLeave, U32 cbFlags);
        /* Optional. Parameter 0: limit, as a power of two, of the bytes one program command carries. */
        int (*pfGetParam)(U32 ParamId, U32 *pValue);
        U32 RAMCodeTmpData; /* scratch word of the hooks; the library never reads it */
    } Pub;
    struct
    {
        U8 acData[64];    /* receive buffer for identification and register reads */
        U32 NumSectors;   /* erase sectors of the device; 0 after a failed identification */
        U32 SessionFlags; /* as given to MORVEX_SPIFI_LIB_Init */
        U32 MinAlignProg : 5;
        U32 SectorSizeShift : 5;
        U32 StatRegFormat : 4;
        U32 Type4BMode : 3;
        U32 QEModeEnabled : 1;
        U32 Only4ByteAddress : 1;
        U32 DevSizeShift : 6; /* log2 of the device size (of the pair in dual mode); bounds every range */
    } Int;
} MORVEX_SPIFI_LIB_CONTEXT;

/* The flash's protection and quad-enable bits as MORVEX_SPIFI_LIB_ReadProtection found them. */
typedef struct
{
    U8 IsValid; /* 1 when the bits below were read */
    U8 SR1Bits; /* the format's block-protect and SR1 quad-enable bits */
    U8 SR2Bits; /* the format's SR2 quad-enable and complement-protect bits */
    U8 Reserved;
} MORVEX_SPIFI_LIB_PROTECTION;

/* 0 when identified and prepared; negative (see above) otherwise. */
int MORVEX_SPIFI_LIB_Init(MORVEX_SPIFI_LIB_CONTEXT *pContext, U8 SessionFlags);
/* Programs NumBytes (at least 1) from pData at flash offset Addr; pages are split at page boundaries,
   so neither the start nor the length need be aligned. 0 or negative. */
int MORVEX_SPIFI_LIB_Program(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Addr, U32 NumBytes, const void *pData);
/* Erases NumSectors (at least 1) sectors from the sector-aligned flash offset SectorAddr. 0 or negative. */
int MORVEX_SPIFI_LIB_Erase(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 SectorAddr, U32 NumSectors);
/* Reads the flash's block-protect, complement-protect and quad-enable bits. Needs an identified context.
   0 or negative. */
int MORVEX_SPIFI_LIB_ReadProtection(MORVEX_SPIFI_LIB_CONTEXT *pContext, MORVEX_SPIFI_LIB_PROTECTION *pProt);
/* Writes back bits read by MORVEX_SPIFI_LIB_ReadProtection, where they differ. 0 or negative. */
int MORVEX_SPIFI_LIB_RestoreProtection(MORVEX_SPIFI_LIB_CONTEXT *pContext,
                                       const MORVEX_SPIFI_LIB_PROTECTION *pProt);
/* Bytes of the identified device (of the pair in dual mode); 0 after a failed identification. */
U32 MORVEX_SPIFI_LIB_GetDeviceSize(const MORVEX_SPIFI_LIB_CONTEXT *pContext);

#ifdef __cplusplus
}
#endif

#endif
