/* The device descriptor of the external flash, read by the host from section DevDscr. */
#include "flashloader/FlashOS.h"
#include "flashloader/NorfletSection.h"

NORFLET_DESCRIPTOR const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "STM32H743 QSPI SingleBank",
    FLASH_TYPE_ONCHIP,
    NORFLET_FLASH_WINDOW,
    NORFLET_FLASH_SIZE,
    0x2000,
    0,
    0xFF,
    {0, 0, 0},
    1000,
    6000,
    {{0x10000, 0}, {SECTOR_END, SECTOR_END}},
};
