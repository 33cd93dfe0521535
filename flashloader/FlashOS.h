/*
 * The device description and entry points of the CMSIS-Pack flash programming algorithm layout, as
 * this loader provides them.
 */
#ifndef FLASH_OS_H
#define FLASH_OS_H

#include "flashloader/Norflet.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FLASH_DRV_VERS 0x0101 /* version of the layout */
#define SECTOR_NUM 512        /* entries of the sector table */
#define SECTOR_END 0xFFFFFFFFu

/* Device types of the layout. This loader keeps 1 (on-chip) for its external flash: hosts may treat
   the external type differently, and none of ours needs it. */
#define FLASH_TYPE_ONCHIP 1

typedef struct
{
    U32 SectorSize;      /* bytes of each sector of this group */
    U32 SectorStartAddr; /* offset of the group's first sector */
} SECTOR_INFO;

struct FlashDevice
{
    U16 AlgoVer;
    char Name[128];
    U16 Type;
    U32 BaseAddr;
    U32 TotalSize;
    U32 PageSize; /* largest block one program call takes */
    U32 Reserved;
    U8 ErasedVal;
    U8 aAlign[3];
    U32 TimeoutProg;  /* ms */
    U32 TimeoutErase; /* ms */
    SECTOR_INFO SectorInfo[SECTOR_NUM];
};

NORFLET_STATIC_ASSERT(sizeof(struct FlashDevice) == 4256, "the descriptor's layout is fixed");

extern const struct FlashDevice FlashDevice;

int Init(U32 adr, U32 clk, U32 fnc);
int UnInit(U32 fnc);
int EraseSector(U32 adr);
int BlankCheck(U32 Addr, U32 NumBytes, U8 BlankData);

#ifdef __cplusplus
}
#endif

#endif
