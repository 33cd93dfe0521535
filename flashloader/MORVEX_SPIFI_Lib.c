/*
 * SPI NOR flash library. Every command goes out through the board's command hook on one data line;
 * the library keeps no state between calls.
 */
#include "flashloader/MORVEX_SPIFI_Lib.h"

/* Commands of serial NOR flashes. */
enum
{
    _CMD_READ_ID = 0x9F,
    /* Used between the two identification attempts and sent with four 0xFF address bytes, so a
       flash still waiting for an address in continuous-read mode falls back to taking commands. */
    _CMD_MODE_RESET = 0xFF,
    _CMD_READ_SR1 = 0x05,
    _CMD_READ_SR2 = 0x35,
    _CMD_WRITE_SR1 = 0x01,
    _CMD_WRITE_SR2 = 0x31,
    _CMD_READ_FLAG_STATUS = 0x70,
    _CMD_WRITE_ENABLE = 0x06,
    _CMD_WRITE_DISABLE = 0x04,
    _CMD_READ_BANK = 0x16,
    _CMD_ENTER_4B = 0xB7,
    _CMD_EXIT_4B = 0xE9,
    _CMD_PAGE_PROGRAM = 0x02,
    /* The two 4B opcodes carry a 4-byte address whatever mode the flash is in. They are used with
       _TYPE4B_COMMANDS; the mode-switch method keeps the plain opcodes and sends them with four
       address bytes. */
    _CMD_PAGE_PROGRAM_4B = 0x12,
    _CMD_SECTOR_ERASE = 0xD8,
    _CMD_SECTOR_ERASE_4B = 0xDC,
    /* Replaces 0xD8 for status format 10, whose table rows have 4 KB sectors (shift 12). */
    _CMD_ERASE_4K = 0x20,
    _CMD_GLOBAL_UNLOCK = 0x98
};

/* Ways of reaching addresses at or above 16 MB. */
enum
{
    _TYPE4B_NONE = 0,
    /* The flash has separate opcodes for 4-byte addresses (0x12 to program, 0xDC to erase), so its
       address mode is left alone. */
    _TYPE4B_COMMANDS = 1,
    /* The flash is put into 4-byte mode with 0xB7 for the part of an operation that needs it and
       taken out again with 0xE9 before the operation ends. */
    _TYPE4B_MODE_SWITCH = 2
};

enum
{
    /* Length of the first ID read. Continuation codes, three ID bytes and the CFI length byte must
       all fit in it. */
    _NUM_ID_BYTES = 32,
    _CONTINUATION_CODE = 0x7F,
    _CFI_EXTRA_BYTES = 44, /* bytes read for the CFI data beyond the continuation codes */
    /* Smallest value of the fourth ID byte for which the CFI data is taken to be present. */
    _MIN_CFI_BYTES = 40,
    _STATUS_FORMAT_FLAG_STATUS = 0,
    _STATUS_FORMAT_GLOBAL_UNLOCK = 10,
    /* Must match the row count of _aStatusFormat. StatRegFormat is four bits wide and can hold up
       to 15, so _GetFormat checks against this value before indexing. */
    _NUM_STATUS_FORMATS = 11,
    /* Largest shift a 32-bit size allows. Identification accepts at most one less, because a dual
       session adds 1 to the device shift afterwards. */
    _MAX_SHIFT = 31
};

/* First address that needs 4 address bytes. */
#define _LIMIT_3B 0x01000000u

/* One row of the flash table: two little-endian words. */
typedef struct
{
    /* The first ID byte on the wire sits in the low eight bits: the bytes 0x20, 0x20, 0x18 are
       stored as 0x182020. _Identify assembles the ID it reads in the same order. */
    U32 Id3B : 24;
    /* Set when the second ID byte may differ between parts of one family; _FindRow then compares
       the first and third bytes alone. */
    U32 Ignore2ndIdByte : 1;
    /* Sizes are stored as powers of two: 8 is a 256-byte page, 16 a 64 KB sector, 24 a 16 MB
       device. A zero in any of the three shifts makes _Identify read them all from the flash's CFI
       data instead. */
    U32 PageSizeShift : 5;
    U32 : 2;
    U32 SectSizeShift : 5;
    U32 DevSizeShift : 5;
    /* Index into _aStatusFormat. It also selects flag-status polling (0) and the global unlock
       with 4 KB erases (10). */
    U32 StatRegFormat : 4;
    U32 Type4BMode : 3;
    /* The flash has a bank register whose bit 7 tells whether it currently expects 4-byte
       addresses; _Identify reads it. */
    U32 SupportEXTADD : 1;
    /* The flash takes four address bytes even below 16 MB. */
    U32 Only4ByteAddress : 1;
    U32 : 13;
} _FLASH_INFO_TABLE;

/* The named and unnamed bit fields add up to 32 bits per word: 24 + 1 + 5 + 2, then 5 + 5 + 4 + 3
   + 1 + 1 + 13. A widened field has to take its bits from the padding of its own word. */
NORFLET_STATIC_ASSERT(sizeof(_FLASH_INFO_TABLE) == 8, "a flash table row is two words");

/* The arguments follow the order of the struct's fields, with the three ID bytes given in the
   order the flash sends them. */
#define _ROW(B1, B2, B3, Ign, Page, Sect, Dev, Format, Mode4B, ExtAdd, Only4B)                               \
    {                                                                                                        \
        (U32)(B1) | ((U32)(B2) << 8) | ((U32)(B3) << 16), Ign, Page, Sect, Dev, Format, Mode4B, ExtAdd,      \
            Only4B                                                                                           \
    }

/* Searched in order; the first match wins. */
static const _FLASH_INFO_TABLE _aFlashInfo[] = {
    _ROW(0x20, 0x20, 0x11, 0, 8, 15, 17, 7, 0, 0, 0),  /* 0 */
    _ROW(0x20, 0x80, 0x15, 0, 8, 16, 21, 7, 0, 0, 0),  /* 1 */
    _ROW(0x20, 0x20, 0x15, 0, 8, 16, 21, 7, 0, 0, 0),  /* 2 */
    _ROW(0x20, 0x20, 0x16, 0, 8, 16, 22, 7, 0, 0, 0),  /* 3 */
    _ROW(0x20, 0x20, 0x17, 0, 8, 16, 23, 7, 0, 0, 0),  /* 4 */
    _ROW(0x20, 0x20, 0x18, 0, 8, 18, 24, 7, 0, 0, 0),  /* 5 */
    _ROW(0x1F, 0x40, 0x00, 0, 8, 15, 15, 5, 0, 0, 0),  /* 6 */
    _ROW(0x1F, 0x42, 0x00, 0, 8, 15, 17, 5, 0, 0, 0),  /* 7 */
    _ROW(0x1F, 0x43, 0x00, 0, 8, 16, 18, 5, 0, 0, 0),  /* 8 */
    _ROW(0x1F, 0x48, 0x00, 0, 8, 16, 23, 5, 0, 0, 0),  /* 9 */
    _ROW(0x1F, 0x65, 0x00, 0, 8, 15, 16, 5, 0, 0, 0),  /* 10 */
    _ROW(0x1F, 0x86, 0x00, 0, 8, 16, 21, 5, 0, 0, 0),  /* 11 */
    _ROW(0x1F, 0x87, 0x00, 0, 8, 16, 22, 5, 0, 0, 0),  /* 12 */
    _ROW(0x1F, 0x43, 0x01, 0, 8, 16, 18, 5, 0, 0, 0),  /* 13 */
    _ROW(0x1F, 0x44, 0x01, 0, 8, 16, 19, 5, 0, 0, 0),  /* 14 */
    _ROW(0x1F, 0x45, 0x01, 0, 8, 16, 20, 5, 0, 0, 0),  /* 15 */
    _ROW(0x1F, 0x47, 0x01, 0, 8, 16, 22, 5, 0, 0, 0),  /* 16 */
    _ROW(0x1F, 0x47, 0x02, 0, 8, 16, 22, 7, 0, 0, 0),  /* 17 */
    _ROW(0x1F, 0x47, 0x08, 0, 8, 16, 22, 7, 0, 0, 0),  /* 18 */
    _ROW(0x1F, 0x65, 0x01, 0, 8, 15, 16, 5, 0, 0, 0),  /* 19 */
    _ROW(0x1F, 0x84, 0x01, 0, 8, 16, 19, 6, 0, 0, 0),  /* 20 */
    _ROW(0x1F, 0x85, 0x01, 0, 8, 16, 20, 6, 0, 0, 0),  /* 21 */
    _ROW(0x1F, 0x86, 0x01, 0, 8, 16, 21, 6, 0, 0, 0),  /* 22 */
    _ROW(0x1F, 0x87, 0x01, 0, 8, 16, 22, 3, 0, 0, 0),  /* 23 */
    _ROW(0x1F, 0x89, 0x01, 0, 8, 16, 24, 6, 0, 0, 0),  /* 24 */
    _ROW(0x1F, 0x44, 0x02, 0, 8, 16, 19, 5, 0, 0, 0),  /* 25 */
    _ROW(0x1F, 0x45, 0x02, 0, 8, 16, 20, 5, 0, 0, 0),  /* 26 */
    _ROW(0x1F, 0x46, 0x02, 0, 8, 15, 16, 5, 0, 0, 0),  /* 27 */
    _ROW(0x1F, 0x46, 0x02, 0, 8, 16, 21, 5, 0, 0, 0),  /* 28 */
    _ROW(0x1F, 0x46, 0x03, 0, 8, 16, 21, 5, 0, 0, 0),  /* 29 */
    _ROW(0x1F, 0x42, 0x18, 0, 8, 16, 24, 5, 0, 0, 0),  /* 30 */
    _ROW(0x1F, 0x43, 0x17, 0, 8, 16, 23, 5, 0, 0, 0),  /* 31 */
    _ROW(0x1F, 0x42, 0x16, 0, 8, 16, 22, 5, 0, 0, 0),  /* 32 */
    _ROW(0x1F, 0x32, 0x17, 0, 8, 16, 23, 5, 0, 0, 0),  /* 33 */
    _ROW(0x43, 0xA7, 0x00, 0, 8, 16, 22, 9, 0, 0, 1),  /* 34 */
    _ROW(0x1F, 0xA8, 0x00, 0, 8, 16, 24, 9, 0, 0, 1),  /* 35 */
    _ROW(0x1F, 0xA9, 0x00, 0, 8, 16, 24, 9, 0, 0, 1),  /* 36 */
    _ROW(0x1F, 0x88, 0x01, 0, 8, 16, 23, 6, 0, 0, 0),  /* 37 */
    _ROW(0x1F, 0x45, 0x0C, 0, 8, 16, 20, 7, 0, 0, 0),  /* 38 */
    _ROW(0x1F, 0x44, 0x0C, 0, 8, 16, 19, 7, 0, 0, 0),  /* 39 */
    _ROW(0x1F, 0x44, 0x08, 0, 8, 16, 19, 7, 0, 0, 0),  /* 40 */
    _ROW(0x37, 0x30, 0x11, 0, 8, 16, 17, 7, 0, 0, 0),  /* 41 */
    _ROW(0x37, 0x30, 0x12, 0, 8, 16, 18, 7, 0, 0, 0),  /* 42 */
    _ROW(0x37, 0x30, 0x13, 0, 8, 16, 19, 7, 0, 0, 0),  /* 43 */
    _ROW(0x37, 0x30, 0x14, 0, 8, 16, 20, 7, 0, 0, 0),  /* 44 */
    _ROW(0x37, 0x30, 0x15, 0, 8, 16, 21, 7, 0, 0, 0),  /* 45 */
    _ROW(0x37, 0x30, 0x16, 0, 8, 16, 22, 7, 0, 0, 0),  /* 46 */
    _ROW(0x37, 0x20, 0x22, 0, 8, 16, 17, 7, 0, 0, 0),  /* 47 */
    _ROW(0x37, 0x20, 0x12, 0, 8, 16, 17, 7, 0, 0, 0),  /* 48 */
    _ROW(0x37, 0x20, 0x21, 0, 8, 16, 18, 7, 0, 0, 0),  /* 49 */
    _ROW(0x37, 0x20, 0x11, 0, 8, 16, 18, 7, 0, 0, 0),  /* 50 */
    _ROW(0x37, 0x20, 0x13, 0, 8, 16, 19, 7, 0, 0, 0),  /* 51 */
    _ROW(0x37, 0x20, 0x14, 0, 8, 16, 20, 7, 0, 0, 0),  /* 52 */
    _ROW(0x37, 0x20, 0x15, 0, 8, 16, 21, 7, 0, 0, 0),  /* 53 */
    _ROW(0x37, 0x20, 0x25, 0, 8, 16, 21, 7, 0, 0, 0),  /* 54 */
    _ROW(0xC8, 0x40, 0x10, 0, 8, 16, 16, 7, 0, 0, 0),  /* 55 */
    _ROW(0xC8, 0x40, 0x11, 0, 8, 16, 17, 7, 0, 0, 0),  /* 56 */
    _ROW(0xC8, 0x40, 0x12, 0, 8, 16, 18, 6, 0, 0, 0),  /* 57 */
    _ROW(0xC8, 0x40, 0x13, 0, 8, 16, 19, 6, 0, 0, 0),  /* 58 */
    _ROW(0xC8, 0x40, 0x14, 0, 8, 16, 20, 6, 0, 0, 0),  /* 59 */
    _ROW(0xC8, 0x40, 0x15, 0, 8, 16, 21, 6, 0, 0, 0),  /* 60 */
    _ROW(0xC8, 0x40, 0x16, 0, 8, 16, 22, 6, 0, 0, 0),  /* 61 */
    _ROW(0xC8, 0x40, 0x17, 0, 8, 16, 23, 6, 0, 0, 0),  /* 62 */
    _ROW(0xC8, 0x40, 0x18, 0, 8, 16, 24, 6, 0, 0, 0),  /* 63 */
    _ROW(0xC8, 0x40, 0x20, 0, 8, 16, 26, 4, 1, 0, 0),  /* 64 */
    _ROW(0xC8, 0x60, 0x10, 0, 8, 16, 16, 4, 0, 0, 0),  /* 65 */
    _ROW(0xC8, 0x60, 0x11, 0, 8, 16, 17, 4, 0, 0, 0),  /* 66 */
    _ROW(0xC8, 0x60, 0x12, 0, 8, 16, 18, 4, 0, 0, 0),  /* 67 */
    _ROW(0xC8, 0x60, 0x13, 0, 8, 16, 19, 4, 0, 0, 0),  /* 68 */
    _ROW(0xC8, 0x60, 0x14, 0, 8, 16, 20, 4, 0, 0, 0),  /* 69 */
    _ROW(0xC8, 0x60, 0x15, 0, 8, 16, 21, 4, 0, 0, 0),  /* 70 */
    _ROW(0xC8, 0x60, 0x16, 0, 8, 16, 22, 4, 0, 0, 0),  /* 71 */
    _ROW(0xC8, 0x60, 0x17, 0, 8, 16, 23, 4, 0, 0, 0),  /* 72 */
    _ROW(0xC8, 0x60, 0x18, 0, 8, 16, 24, 4, 0, 0, 0),  /* 73 */
    _ROW(0xC8, 0x40, 0x19, 0, 8, 16, 25, 4, 1, 0, 0),  /* 74 */
    _ROW(0xC8, 0x60, 0x19, 0, 8, 16, 25, 4, 1, 0, 0),  /* 75 */
    _ROW(0xC8, 0x63, 0x19, 0, 8, 16, 25, 6, 1, 0, 0),  /* 76 */
    _ROW(0xC8, 0x64, 0x10, 0, 8, 16, 16, 6, 0, 0, 0),  /* 77 */
    _ROW(0xC8, 0x64, 0x11, 0, 8, 16, 17, 6, 0, 0, 0),  /* 78 */
    _ROW(0xC8, 0x64, 0x12, 0, 8, 16, 18, 6, 0, 0, 0),  /* 79 */
    _ROW(0xC8, 0x64, 0x13, 0, 8, 16, 19, 6, 0, 0, 0),  /* 80 */
    _ROW(0xC8, 0x64, 0x14, 0, 8, 16, 20, 6, 0, 0, 0),  /* 81 */
    _ROW(0xC8, 0x65, 0x14, 0, 8, 16, 20, 6, 0, 0, 0),  /* 82 */
    _ROW(0xC8, 0x65, 0x15, 0, 8, 16, 21, 6, 0, 0, 0),  /* 83 */
    _ROW(0xC8, 0x65, 0x16, 0, 8, 16, 22, 6, 0, 0, 0),  /* 84 */
    _ROW(0xC8, 0x65, 0x17, 0, 8, 16, 23, 6, 0, 0, 0),  /* 85 */
    _ROW(0xC8, 0x65, 0x18, 0, 8, 16, 24, 6, 0, 0, 0),  /* 86 */
    _ROW(0x9D, 0x21, 0xFF, 0, 8, 16, 17, 7, 0, 0, 0),  /* 87 */
    _ROW(0x9D, 0x22, 0xFF, 0, 8, 16, 18, 7, 0, 0, 0),  /* 88 */
    _ROW(0x9D, 0x32, 0xFF, 0, 8, 16, 18, 7, 0, 0, 0),  /* 89 */
    _ROW(0x9D, 0x7E, 0xFF, 0, 8, 16, 19, 7, 0, 0, 0),  /* 90 */
    _ROW(0x9D, 0x33, 0xFF, 0, 8, 16, 19, 7, 0, 0, 0),  /* 91 */
    _ROW(0x9D, 0x44, 0x7F, 0, 8, 16, 20, 4, 0, 0, 0),  /* 92 */
    _ROW(0x9D, 0x46, 0x7F, 0, 8, 16, 22, 4, 0, 0, 0),  /* 93 */
    _ROW(0x9D, 0x11, 0x52, 0, 8, 16, 18, 4, 0, 0, 0),  /* 94 */
    _ROW(0x9D, 0x12, 0x53, 0, 8, 16, 19, 4, 0, 0, 0),  /* 95 */
    _ROW(0x9D, 0x14, 0x45, 0, 8, 16, 21, 4, 0, 0, 0),  /* 96 */
    _ROW(0x9D, 0x40, 0x11, 0, 8, 16, 17, 4, 0, 0, 0),  /* 97 */
    _ROW(0x9D, 0x00, 0x12, 1, 8, 16, 18, 4, 0, 0, 0),  /* 98 */
    _ROW(0x9D, 0x40, 0x13, 1, 8, 16, 19, 4, 0, 0, 0),  /* 99 */
    _ROW(0x9D, 0x00, 0x14, 1, 8, 16, 20, 4, 0, 0, 0),  /* 100 */
    _ROW(0x9D, 0x00, 0x15, 1, 8, 16, 21, 4, 0, 0, 0),  /* 101 */
    _ROW(0x9D, 0x00, 0x16, 1, 8, 16, 22, 4, 0, 0, 0),  /* 102 */
    _ROW(0x9D, 0x00, 0x17, 1, 8, 16, 23, 4, 0, 0, 0),  /* 103 */
    _ROW(0x9D, 0x00, 0x18, 1, 8, 16, 24, 4, 0, 0, 0),  /* 104 */
    _ROW(0x9D, 0x00, 0x19, 1, 8, 16, 25, 4, 1, 0, 0),  /* 105 */
    _ROW(0x9D, 0x00, 0x1A, 1, 8, 16, 26, 4, 1, 0, 0),  /* 106 */
    _ROW(0x9D, 0x60, 0x1B, 0, 8, 16, 27, 4, 1, 0, 0),  /* 107 */
    _ROW(0x1C, 0x00, 0x13, 1, 8, 16, 19, 7, 0, 0, 0),  /* 108 */
    _ROW(0x1C, 0x00, 0x14, 1, 8, 16, 20, 7, 0, 0, 0),  /* 109 */
    _ROW(0x1C, 0x00, 0x15, 1, 8, 16, 21, 7, 0, 0, 0),  /* 110 */
    _ROW(0x1C, 0x00, 0x16, 1, 8, 16, 22, 7, 0, 0, 0),  /* 111 */
    _ROW(0x1C, 0x00, 0x17, 1, 8, 16, 23, 7, 0, 0, 0),  /* 112 */
    _ROW(0x62, 0x06, 0x13, 0, 8, 16, 19, 7, 0, 0, 0),  /* 113 */
    _ROW(0xBF, 0x26, 0x41, 0, 8, 12, 21, 10, 0, 0, 0), /* 114 */
    _ROW(0xBF, 0x26, 0x42, 0, 8, 12, 22, 10, 0, 0, 0), /* 115 */
    _ROW(0xBF, 0x26, 0x43, 0, 8, 12, 23, 10, 0, 0, 0), /* 116 */
    _ROW(0x20, 0x00, 0x16, 1, 8, 16, 22, 0, 0, 0, 0),  /* 117 */
    _ROW(0x20, 0x00, 0x17, 1, 8, 16, 23, 0, 0, 0, 0),  /* 118 */
    _ROW(0x20, 0x00, 0x18, 1, 8, 16, 24, 0, 0, 0, 0),  /* 119 */
    _ROW(0x20, 0x00, 0x19, 1, 8, 16, 25, 0, 2, 0, 0),  /* 120 */
    _ROW(0x20, 0x00, 0x20, 1, 8, 16, 26, 0, 2, 0, 0),  /* 121 */
    _ROW(0x20, 0x00, 0x21, 1, 8, 16, 27, 0, 2, 0, 0),  /* 122 */
    _ROW(0x20, 0x00, 0x22, 1, 8, 16, 28, 1, 2, 0, 0),  /* 123 */
    _ROW(0x01, 0x02, 0x15, 0, 8, 16, 22, 2, 0, 0, 0),  /* 124 */
    _ROW(0x01, 0x02, 0x16, 0, 8, 16, 23, 2, 0, 0, 0),  /* 125 */
    _ROW(0x01, 0x60, 0x17, 0, 8, 16, 23, 2, 0, 0, 0),  /* 126 */
    _ROW(0x01, 0x60, 0x18, 0, 8, 16, 24, 7, 0, 0, 0),  /* 127 */
    _ROW(0x01, 0x60, 0x19, 0, 8, 16, 25, 8, 1, 0, 1),  /* 128 */
    _ROW(0x01, 0x00, 0x18, 1, 0, 0, 0, 2, 0, 1, 0),    /* 129 */
    _ROW(0x01, 0x00, 0x19, 1, 0, 0, 0, 2, 1, 1, 0),    /* 130 */
    _ROW(0x01, 0x02, 0x20, 0, 0, 0, 0, 2, 1, 1, 0),    /* 131 */
    _ROW(0x01, 0x40, 0x15, 0, 8, 16, 21, 2, 0, 0, 0),  /* 132 */
    _ROW(0x01, 0x40, 0x16, 0, 8, 16, 22, 2, 0, 0, 0),  /* 133 */
    _ROW(0x01, 0x40, 0x17, 0, 8, 16, 23, 2, 0, 0, 0),  /* 134 */
    _ROW(0x34, 0x2A, 0x19, 0, 8, 16, 25, 3, 1, 0, 0),  /* 135 */
    _ROW(0x34, 0x2A, 0x1A, 0, 8, 16, 26, 3, 1, 0, 0),  /* 136 */
    _ROW(0x34, 0x2A, 0x1B, 0, 8, 16, 27, 3, 1, 0, 0),  /* 137 */
    _ROW(0x34, 0x2B, 0x19, 0, 8, 16, 25, 3, 1, 0, 0),  /* 138 */
    _ROW(0x34, 0x2B, 0x1A, 0, 8, 16, 26, 3, 1, 0, 0),  /* 139 */
    _ROW(0x34, 0x2B, 0x1B, 0, 8, 16, 27, 3, 1, 0, 0),  /* 140 */
    _ROW(0xEF, 0x00, 0x12, 1, 8, 16, 18, 3, 0, 0, 0),  /* 141 */
    _ROW(0xEF, 0x00, 0x13, 1, 8, 16, 19, 3, 0, 0, 0),  /* 142 */
    _ROW(0xEF, 0x00, 0x14, 1, 8, 16, 20, 3, 0, 0, 0),  /* 143 */
    _ROW(0xEF, 0x40, 0x15, 1, 8, 16, 21, 3, 0, 0, 0),  /* 144 */
    _ROW(0xEF, 0x00, 0x16, 1, 8, 16, 22, 3, 0, 0, 0),  /* 145 */
    _ROW(0xEF, 0x00, 0x17, 1, 8, 16, 23, 3, 0, 0, 0),  /* 146 */
    _ROW(0xEF, 0x00, 0x18, 1, 8, 16, 24, 4, 0, 0, 0),  /* 147 */
    _ROW(0xEF, 0x00, 0x19, 1, 8, 16, 25, 4, 2, 0, 0),  /* 148 */
    _ROW(0xEF, 0x00, 0x20, 1, 8, 16, 26, 4, 2, 0, 0),  /* 149 */
    _ROW(0xC2, 0x25, 0x33, 0, 8, 16, 19, 7, 0, 0, 0),  /* 150 */
    _ROW(0xC2, 0x25, 0x34, 0, 8, 16, 20, 7, 0, 0, 0),  /* 151 */
    _ROW(0xC2, 0x25, 0x35, 0, 8, 16, 21, 7, 0, 0, 0),  /* 152 */
    _ROW(0xC2, 0x25, 0x36, 0, 8, 16, 22, 4, 0, 0, 0),  /* 153 */
    _ROW(0xC2, 0x25, 0x37, 0, 8, 16, 23, 4, 0, 0, 0),  /* 154 */
    _ROW(0xC2, 0x25, 0x53, 0, 8, 16, 19, 7, 0, 0, 0),  /* 155 */
    _ROW(0xC2, 0x25, 0x54, 0, 8, 16, 20, 7, 0, 0, 0),  /* 156 */
    _ROW(0xC2, 0x20, 0x14, 0, 8, 16, 20, 7, 0, 0, 0),  /* 157 */
    _ROW(0xC2, 0x00, 0x15, 1, 8, 16, 21, 4, 0, 0, 0),  /* 158 */
    _ROW(0xC2, 0x00, 0x16, 1, 8, 16, 22, 4, 0, 0, 0),  /* 159 */
    _ROW(0xC2, 0x20, 0x17, 0, 8, 16, 23, 4, 0, 0, 0),  /* 160 */
    _ROW(0xC2, 0x20, 0x18, 0, 8, 16, 24, 4, 0, 0, 0),  /* 161 */
    _ROW(0xC2, 0x28, 0x13, 0, 8, 16, 19, 4, 0, 0, 0),  /* 162 */
    _ROW(0xC2, 0x28, 0x14, 0, 8, 16, 20, 4, 0, 0, 0),  /* 163 */
    _ROW(0xC2, 0x28, 0x17, 0, 8, 16, 23, 4, 0, 0, 0),  /* 164 */
    _ROW(0xC2, 0x25, 0x38, 0, 8, 16, 24, 4, 0, 0, 0),  /* 165 */
    _ROW(0xC2, 0x20, 0x19, 0, 8, 16, 25, 4, 1, 0, 0),  /* 166 */
    _ROW(0xC2, 0x25, 0x39, 0, 8, 16, 25, 4, 1, 0, 0),  /* 167 */
    _ROW(0xC2, 0x20, 0x1A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 168 */
    _ROW(0xC2, 0x25, 0x3A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 169 */
    _ROW(0xC2, 0x85, 0x3A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 170 */
    _ROW(0xC2, 0x80, 0x3A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 171 */
    _ROW(0xC2, 0x84, 0x3A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 172 */
    _ROW(0xC2, 0x20, 0x1B, 0, 8, 16, 27, 4, 1, 0, 0),  /* 173 */
    _ROW(0xC2, 0x81, 0x3A, 0, 8, 16, 26, 8, 1, 0, 0),  /* 174 */
    _ROW(0xC2, 0x84, 0x3A, 0, 8, 16, 26, 4, 1, 0, 0),  /* 175 */
    _ROW(0xC2, 0x81, 0x38, 0, 8, 16, 24, 4, 0, 0, 0),  /* 176 */
    _ROW(0xC2, 0x85, 0x3B, 0, 8, 16, 27, 4, 1, 0, 0),  /* 177 */
    _ROW(0xC2, 0x80, 0x3C, 0, 8, 16, 28, 4, 1, 0, 0),  /* 178 */
    _ROW(0xC2, 0x81, 0x37, 0, 8, 16, 23, 4, 0, 0, 0),  /* 179 */
    _ROW(0xC2, 0x80, 0x39, 0, 8, 16, 25, 4, 1, 0, 0),  /* 180 */
    _ROW(0x5E, 0x40, 0x16, 0, 8, 16, 22, 3, 0, 0, 0),  /* 181 */
    _ROW(0x5E, 0x40, 0x17, 0, 8, 16, 23, 3, 0, 0, 0),  /* 182 */
    _ROW(0x5E, 0x40, 0x18, 0, 8, 16, 24, 3, 0, 0, 0),  /* 183 */
};

/* What each status-register format needs. */
typedef struct
{
    /* Either the flag status register (0x70) or SR1 (0x05). The two signal readiness with opposite
       polarity, which _WaitWhileFlashBusy handles. */
    U8 BusyCmd;       /* status read of the busy wait */
    U8 ErrorMask;     /* error bits in that status value; 0: none */
    U8 ClearErrorCmd; /* clears them */
    /* Cleared before a program or erase. ReadProtection and RestoreProtection save and restore the
       same bits, so a change to a mask affects all of them. */
    U8 BlockProtect;  /* block-protect bits of SR1 */
    /* At most one of the two quad-enable masks is set in a row; _ClearQEBitIfNecessary picks the
       register from whether this one is non-zero. */
    U8 QEInSR1;       /* quad-enable bit in SR1 */
    U8 QEInSR2;       /* quad-enable bit in SR2 */
    U8 CMPInSR2;      /* complement-protect bit in SR2 */
} _STATUS_FORMAT;

/* The position of a row is its format number, so rows cannot be reordered without changing the
   flash table. A zero mask means the format lacks that bit, and the function that handles it then
   does nothing. */
static const _STATUS_FORMAT _aStatusFormat[_NUM_STATUS_FORMATS] = {
    {_CMD_READ_FLAG_STATUS, 0x32, 0x50, 0x5C, 0, 0, 0}, /* 0 */
    {_CMD_READ_SR1, 0, 0, 0x5C, 0, 0, 0},               /* 1 */
    {_CMD_READ_SR1, 0x60, 0x30, 0x1C, 0, 0, 0},         /* 2 */
    {_CMD_READ_SR1, 0, 0, 0x1C, 0, 0, 0x40},            /* 3 */
    {_CMD_READ_SR1, 0, 0, 0x3C, 0x40, 0, 0},            /* 4 */
    {_CMD_READ_SR1, 0, 0, 0x1C, 0, 0, 0},               /* 5 */
    {_CMD_READ_SR1, 0, 0, 0x7C, 0, 0x02, 0},            /* 6 */
    {_CMD_READ_SR1, 0, 0, 0x1C, 0, 0, 0},               /* 7 */
    {_CMD_READ_SR1, 0, 0, 0x3C, 0, 0, 0},               /* 8 */
    {_CMD_READ_SR1, 0, 0, 0x0C, 0, 0, 0},               /* 9 */
    {_CMD_READ_SR1, 0, 0, 0x10, 0, 0, 0},               /* 10 */
};

/* The enumeration's type, kept in the image so a debugger shows the CFI offsets by name. */
__attribute__((used)) _CFI_OFF_TYPE _CFI_OFF;

/* Format numbers without a row fall back to format 1: busy polling through SR1, with no error
   bits. The result therefore always points into the table. */
static const _STATUS_FORMAT *_GetFormat(const MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    U32 Format = pContext->Int.StatRegFormat;
    return &_aStatusFormat[Format < _NUM_STATUS_FORMATS ? Format : 1];
}

/* The session flag is the single source for dual mode: register widths, masks, address halving and
   the 3-byte limit all follow from this answer. */
static int _IsDual(const MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    return (pContext->Int.SessionFlags & MORVEX_SPIFI_LIB_SESSION_DUAL) != 0;
}

static U32 _DualFlag(const MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    return _IsDual(pContext) ? MORVEX_SPIFI_LIB_CB_DUAL : 0;
}

/* Every flash command passes through here. The command hook is called without a null check, so it
   must be set before Init, unlike the optional enter/leave and parameter hooks. The hook also gets
   the address of the context's scratch word, which lets the board keep state while the library
   keeps none. */
static void _Cmd(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData,
                 U32 NumBytesData, U32 cbFlags)
{
    pContext->Pub.pfExecCmd(Cmd, Addr, NumBytesAddr, pData, NumBytesData, cbFlags,
                            &pContext->Pub.RAMCodeTmpData);
}

/* Sends an opcode with neither address nor data. In a dual session the flag is passed along, so
   the command is meant for both flashes. */
static void _SimpleCmd(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Cmd)
{
    _Cmd(pContext, Cmd, 0, 0, 0, 0, _DualFlag(pContext));
}

/* Reads a one-byte register (two in dual mode, the first flash in the low byte). */
static U32 _ReadReg(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Cmd)
{
    U32 NumBytes = _IsDual(pContext) ? 2 : 1;
    /* Both bytes are cleared so that a single flash yields a value with a zero high byte. This
       overwrites the start of acData, so ID or CFI data must be used up before any register is
       read. */
    pContext->Int.acData[0] = 0;
    pContext->Int.acData[1] = 0;
    _Cmd(pContext, Cmd, 0, 0, pContext->Int.acData, NumBytes, _DualFlag(pContext));
    return pContext->Int.acData[0] | ((U32)pContext->Int.acData[1] << 8);
}

/* The counterpart of _ReadReg. In dual mode a value of 0x0240 sends 0x40 for the first flash and
   0x02 for the second, so the two registers can keep different contents. */
static void _WriteReg(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Cmd, U32 Value)
{
    U8 ac[2];
    ac[0] = (U8)Value;
    ac[1] = (U8)(_IsDual(pContext) ? Value >> 8 : Value);
    _Cmd(pContext, Cmd, 0, 0, ac, _IsDual(pContext) ? 2 : 1, _DualFlag(pContext) | MORVEX_SPIFI_LIB_CB_WRITE);
}

/* A one-byte mask applied to every flash of the session. */
static U32 _Both(const MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Mask)
{
    /* A mask of 0x1C becomes 0x1C1C in dual mode, matching the byte layout of _ReadReg. A zero
       mask stays zero, which callers use as the test for a missing bit. */
    return _IsDual(pContext) ? (Mask | (Mask << 8)) : Mask;
}

/* The 0 passed to the hook means enter. Commands may be sent only between this call and
   _LeaveCmdMode, so every path that enters must also reach the leave. */
static void _EnterCmdMode(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 cbFlags)
{
    if (pContext->Pub.pfOptEnterLeaveSPIMode) {
        pContext->Pub.pfOptEnterLeaveSPIMode(&pContext->Pub.RAMCodeTmpData, 0, cbFlags);
    }
}

static void _LeaveCmdMode(MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    U32 cbFlags = _DualFlag(pContext);
    /* Both 4-byte methods set this flag, telling the board that the flash it goes back to reading
       has a way to reach addresses beyond 16 MB. */
    if (pContext->Int.Type4BMode != _TYPE4B_NONE) {
        cbFlags |= MORVEX_SPIFI_LIB_CB_4B_READS;
    }
    if (pContext->Pub.pfOptEnterLeaveSPIMode) {
        pContext->Pub.pfOptEnterLeaveSPIMode(&pContext->Pub.RAMCodeTmpData, 1, cbFlags);
    }
}

/* Polls the format's status register until every flash is ready. No time-out of its own: the
   caller's time-out bounds a flash that never gets ready. */
static int _WaitWhileFlashBusy(MORVEX_SPIFI_LIB_CONTEXT *pContext, int IsDualSPI)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 Status;
    U32 ReadyMask;
    int IsFlagStatus = pContext->Int.StatRegFormat == _STATUS_FORMAT_FLAG_STATUS;
    (void)IsDualSPI;
    /* Bit 7 of the flag status register is 1 when ready, while bit 0 of SR1 is 1 when busy. In
       dual mode the mask covers both bytes: 0x8080 or 0x0101. */
    ReadyMask = _Both(pContext, IsFlagStatus ? 0x80u : 0x01u);
    for (;;) {
        Status = _ReadReg(pContext, pFormat->BusyCmd);
        /* The flag status form needs all ready bits set, the SR1 form needs all busy bits clear.
           With two flashes an SR1 status of 0x0100 means the second one is still working, so
           polling goes on. */
        if (IsFlagStatus ? ((Status & ReadyMask) == ReadyMask) : ((Status & ReadyMask) == 0)) {
            break;
        }
    }
    /* Judges the same status value that ended the polling. An error in either flash fails the
       whole command: format 2 in dual mode tests 0x6060. */
    if (pFormat->ErrorMask && (Status & _Both(pContext, pFormat->ErrorMask))) {
        /* The error bits stay set until cleared and would make the next wait fail as well. The
           write disable then drops a write-enable latch that may have stayed set after the failed
           command. */
        _SimpleCmd(pContext, pFormat->ClearErrorCmd);
        _SimpleCmd(pContext, _CMD_WRITE_DISABLE);
        return MORVEX_SPIFI_LIB_ERR_FLASH;
    }
    return MORVEX_SPIFI_LIB_OK;
}

/* Register writes need the write-enable latch, which the flash resets after each write, so it is
   set here every time. The wait is needed because a flash busy with its register write ignores a
   following program or erase. */
static int _WriteRegAndWait(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Cmd, U32 Value)
{
    _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
    _WriteReg(pContext, Cmd, Value);
    return _WaitWhileFlashBusy(pContext, _IsDual(pContext));
}

/* Runs at the start of every program and erase, since a protected sector would ignore the command.
   The register is read first and written only if a protect bit is set, which spares the flash
   needless register writes. */
static int _ClearBlockProtectIfNecessary(MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 Mask = _Both(pContext, pFormat->BlockProtect);
    U32 SR1 = _ReadReg(pContext, _CMD_READ_SR1);
    int r = MORVEX_SPIFI_LIB_OK;
    if (SR1 & Mask) {
        /* Other bits keep their values. For format 4 (mask 0x3C) an SR1 of 0x7C is written back as
           0x40, so its quad-enable bit survives. */
        r = _WriteRegAndWait(pContext, _CMD_WRITE_SR1, SR1 & ~Mask);
    }
    /* This format also has protection outside SR1, lifted by its own command, which needs a write
       enable like any other change. */
    if (pContext->Int.StatRegFormat == _STATUS_FORMAT_GLOBAL_UNLOCK) {
        _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
        _SimpleCmd(pContext, _CMD_GLOBAL_UNLOCK);
    }
    return r;
}

/* Clears quad enable so the flash is in a known state for commands on one data line. The result of
   the write is not needed: the formats with such a bit, 4 and 6, have no error mask, so the wait
   cannot report a failure for them. */
static void _ClearQEBitIfNecessary(MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 ReadCmd = pFormat->QEInSR1 ? _CMD_READ_SR1 : _CMD_READ_SR2;
    U32 WriteCmd = pFormat->QEInSR1 ? _CMD_WRITE_SR1 : _CMD_WRITE_SR2;
    U32 Mask = _Both(pContext, pFormat->QEInSR1 | pFormat->QEInSR2);
    U32 Value;
    /* Becomes 1 only when the bit was found set and is about to be cleared. */
    pContext->Int.QEModeEnabled = 0;
    if (Mask == 0) {
        return;
    }
    Value = _ReadReg(pContext, ReadCmd);
    if (Value & Mask) {
        pContext->Int.QEModeEnabled = 1;
        (void)_WriteRegAndWait(pContext, WriteCmd, Value & ~Mask);
    }
}

/* With the complement bit set, the block-protect bits mean the opposite: clearing them would
   protect the whole array instead of unlocking it. The bit therefore has to be gone before
   _ClearBlockProtectIfNecessary can do its work. */
static void _ClearCMPitIfNecessary(MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 Mask = _Both(pContext, pFormat->CMPInSR2);
    U32 SR2;
    if (Mask == 0) {
        return;
    }
    SR2 = _ReadReg(pContext, _CMD_READ_SR2);
    if (SR2 & Mask) {
        (void)_WriteRegAndWait(pContext, _CMD_WRITE_SR2, SR2 & ~Mask);
    }
}

/* Returns null when no row matches. For the ID bytes 0xEF, 0x40, 0x18 the ID is 0x1840EF; row 147
   ignores the second byte, so both sides are masked to 0x1800EF and match. */
static const _FLASH_INFO_TABLE *_FindRow(U32 Id)
{
    U32 i;
    for (i = 0; i < sizeof(_aFlashInfo) / sizeof(_aFlashInfo[0]); i++) {
        const _FLASH_INFO_TABLE *pRow = &_aFlashInfo[i];
        U32 Mask = pRow->Ignore2ndIdByte ? 0xFF00FFu : 0xFFFFFFu;
        if ((Id & Mask) == (pRow->Id3B & Mask)) {
            return pRow;
        }
    }
    return 0;
}

/* Identification proper (steps without the enter/leave frame). */
static int _Identify(MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    const _FLASH_INFO_TABLE *pRow = 0;
    U8 *pData = pContext->Int.acData;
    U32 NumCont = 0;
    U32 NumBytesCFIInfo = 0;
    U32 DevSizeShift;
    U32 Attempt;
    /* The first attempt reads the ID straight away. If it matches no row, the second one resets
       the read mode first, since a flash left in continuous-read mode takes the opcode for address
       bits and answers with unusable data. */
    for (Attempt = 0; Attempt < 2; Attempt++) {
        U32 Id;
        if (Attempt) {
            _Cmd(pContext, _CMD_MODE_RESET, 0xFFFFFFFFu, 4, 0, 0, 0);
        }
        /* Sent without the dual flag even in a dual session: the ID describes one flash, and its
           geometry is doubled near the end of this function. */
        _Cmd(pContext, _CMD_READ_ID, 0, 0, pData, _NUM_ID_BYTES, 0);
        /* Skips the 0x7F codes that some makers send ahead of their ID. The bytes 0x7F, 0x9D,
           0x40, 0x11 give NumCont 1 and the ID 0x11409D, which is row 97. */
        for (NumCont = 0; NumCont < _NUM_ID_BYTES && pData[NumCont] == _CONTINUATION_CODE; NumCont++) {
        }
        /* Three ID bytes and the CFI length byte must remain. 28 continuation codes just leave
           four; 29 or more end the identification at once, without a second attempt. */
        if (_NUM_ID_BYTES - NumCont < 4) {
            return MORVEX_SPIFI_LIB_ERR_FLASH;
        }
        Id = pData[NumCont] | ((U32)pData[NumCont + 1] << 8) | ((U32)pData[NumCont + 2] << 16);
        NumBytesCFIInfo = pData[NumCont + 3];
        pRow = _FindRow(Id);
        if (pRow) {
            break;
        }
    }
    if (pRow == 0) {
        return MORVEX_SPIFI_LIB_ERR_UNKNOWN;
    }
    /* Despite its name this is a shift, the page size as a power of two; Program uses it as its
       largest chunk. */
    pContext->Int.MinAlignProg = pRow->PageSizeShift;
    pContext->Int.SectorSizeShift = pRow->SectSizeShift;
    DevSizeShift = pRow->DevSizeShift;
    /* One missing size is enough to take all three from the flash, overwriting what was set just
       above. */
    if (pRow->PageSizeShift == 0 || pRow->SectSizeShift == 0 || pRow->DevSizeShift == 0) {
        /* The ID command is sent again from its first byte with a longer read, because the first
           32 bytes do not cover the CFI fields needed. The length grows with the continuation
           codes and is checked against the buffer before the read. */
        U32 NumBytes = NumCont + _CFI_EXTRA_BYTES;
        const U8 *pCFI;
        if (NumBytesCFIInfo < _MIN_CFI_BYTES) {
            return MORVEX_SPIFI_LIB_ERR_CFI;
        }
        if (NumBytes > sizeof(pContext->Int.acData)) {
            return MORVEX_SPIFI_LIB_ERR_FLASH;
        }
        _Cmd(pContext, _CMD_READ_ID, 0, 0, pData, NumBytes, 0);
        /* CFI offsets count from the byte after the three ID bytes and the length byte. */
        pCFI = pData + NumCont + 4;
        /* Architecture value 1 means 64 KB sectors; every other value is taken as 256 KB. */
        pContext->Int.SectorSizeShift = pCFI[_CFI_OFF_SECTOR_ARCH] == 1 ? 16 : 18;
        /* The mask keeps the shift below 32; the check below then compares it with the sector
           size. */
        pContext->Int.MinAlignProg = pCFI[_CFI_OFF_MULTI_BYTE_WRITE_SHIFT_0] & 0x1F;
        DevSizeShift = pCFI[_CFI_OFF_DEV_SIZE_SHIFT];
    }
    /* The CFI data comes from the flash: a device smaller than its sector, a page larger than a sector,
       or a size beyond the 32-bit address space cannot be programmed. */
    if (DevSizeShift < pContext->Int.SectorSizeShift || DevSizeShift > _MAX_SHIFT - 1 ||
        pContext->Int.MinAlignProg > pContext->Int.SectorSizeShift) {
        return MORVEX_SPIFI_LIB_ERR_FLASH;
    }
    /* The check above keeps this subtraction from going negative. A device shift of 24 with a
       sector shift of 16 gives 1 << 8 = 256 sectors. */
    pContext->Int.NumSectors = 1u << (DevSizeShift - pContext->Int.SectorSizeShift);
    pContext->Int.DevSizeShift = DevSizeShift;
    pContext->Int.StatRegFormat = pRow->StatRegFormat;
    pContext->Int.Type4BMode = pRow->Type4BMode;
    pContext->Int.Only4ByteAddress = 0;
    if (pRow->SupportEXTADD) {
        U32 Bank = _ReadReg(pContext, _CMD_READ_BANK);
        /* 0xFF is taken as no answer from the register, and 3-byte addressing is kept. */
        if ((Bank & 0xFF) != 0xFF) {
            pContext->Int.Only4ByteAddress = (Bank >> 7) & 1;
        }
        /* Both flashes receive the same commands, so they must agree on the address length;
           differing bank registers end the identification. */
        if (_IsDual(pContext) && (Bank & 0xFF) != (Bank >> 8)) {
            return MORVEX_SPIFI_LIB_ERR_DUAL_MISMATCH;
        }
    }
    if (pRow->Only4ByteAddress) {
        pContext->Int.Only4ByteAddress = 1;
    }
    /* Brings the flash to 3-byte mode, whatever ran before. Program and Erase rely on this, as
       each starts out assuming 3-byte mode. */
    if (pContext->Int.Type4BMode == _TYPE4B_MODE_SWITCH) {
        _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
        _SimpleCmd(pContext, _CMD_EXIT_4B);
    }
    if (_IsDual(pContext)) {
        /* Two flashes side by side double the page, the sector and the device, while the number of
           sectors stays the same. Shifts of 8, 16 and 24 become 9, 17 and 25: 256 sectors of 128
           KB, 32 MB in all. This has to follow the computation of NumSectors. */
        pContext->Int.MinAlignProg += 1;
        pContext->Int.SectorSizeShift += 1;
        pContext->Int.DevSizeShift += 1;
    }
    /* With the keep flag the quad-enable and complement bits stay as found, so a later
       ReadProtection can still record them. Without it they are already cleared when Init returns. */
    if ((pContext->Int.SessionFlags & MORVEX_SPIFI_LIB_SESSION_KEEP_BITS) == 0) {
        _ClearQEBitIfNecessary(pContext);
        _ClearCMPitIfNecessary(pContext);
    }
    return MORVEX_SPIFI_LIB_OK;
}

/* Must succeed before any other call. The internal part of the context is wiped, while the public
   part with the hooks is kept and so must be filled in beforehand. The session flags are stored
   after the wipe, because identification already depends on them. */
int MORVEX_SPIFI_LIB_Init(MORVEX_SPIFI_LIB_CONTEXT *pContext, U8 SessionFlags)
{
    U32 i;
    int r;
    for (i = 0; i < sizeof(pContext->Int); i++) {
        ((U8 *)&pContext->Int)[i] = 0;
    }
    pContext->Int.SessionFlags = SessionFlags;
    _EnterCmdMode(pContext, 0);
    r = _Identify(pContext);
    /* _Identify can fail after it has stored a geometry. Zeroing these two makes the device size
       0, and Program, Erase and ReadProtection then refuse to run. */
    if (r < 0) {
        pContext->Int.NumSectors = 0;
        pContext->Int.DevSizeShift = 0;
    }
    _LeaveCmdMode(pContext);
    return r;
}

U32 MORVEX_SPIFI_LIB_GetDeviceSize(const MORVEX_SPIFI_LIB_CONTEXT *pContext)
{
    if (pContext->Int.NumSectors == 0) {
        return 0;
    }
    /* Identification limits the shift to 30, plus 1 in a dual session, so the result is at most
       0x80000000 and fits in 32 bits. */
    return 1u << pContext->Int.DevSizeShift;
}

/* Whether [Addr, Addr + NumBytes) is a non-empty range inside the device that the flash can address:
   without a 4-byte method, only the first 16 MB (a 3-byte address above wraps to the start). */
static int _IsRangeValid(const MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Addr, U32 NumBytes)
{
    U32 DevSize = MORVEX_SPIFI_LIB_GetDeviceSize(pContext);
    /* In a dual session each flash holds every other byte and gets half the address, so three
       address bytes reach 32 MB of the combined range. */
    U32 Limit3B = _IsDual(pContext) ? 2 * _LIMIT_3B : _LIMIT_3B;
    /* Testing Addr first keeps DevSize - Addr from wrapping, and comparing the remainder avoids
       the sum Addr + NumBytes, which could overflow for large lengths. */
    if (NumBytes == 0 || DevSize == 0 || Addr >= DevSize || NumBytes > DevSize - Addr) {
        return 0;
    }
    /* The last byte decides, not the end: a range ending exactly at 0x01000000 has its last byte
       at 0x00FFFFFF and is accepted. NumBytes is known to be non-zero here, so the subtraction is
       sound. */
    if (pContext->Int.Type4BMode == _TYPE4B_NONE && !pContext->Int.Only4ByteAddress &&
        Addr + (NumBytes - 1) >= Limit3B) {
        return 0;
    }
    return 1;
}

/* How one program or erase command addresses the flash. The choice is made for every command, so a
   range that crosses 16 MB switches to 4-byte addresses where it crosses. */
typedef struct
{
    U32 NumAddrBytes;
    /* Set when the command must carry four address bytes; Program and Erase also use it to choose
       the opcode and to enter 4-byte mode. */
    int Is4BAcc;
} _ADDRESSING;

/* Addr is the combined address, before it is halved for dual mode. For a single flash 0x00FFFF00
   still gets three bytes and 0x01000000 gets four. */
static _ADDRESSING _AddressingOf(const MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Addr)
{
    _ADDRESSING a;
    U32 Limit3B = _IsDual(pContext) ? 2 * _LIMIT_3B : _LIMIT_3B;
    a.Is4BAcc = Addr >= Limit3B || pContext->Int.Only4ByteAddress;
    a.NumAddrBytes = a.Is4BAcc ? 4 : 3;
    return a;
}

/* Type4BMode 2: switches the flash into 4-byte mode before the first command that needs it. */
static void _Enter4BModeIfNeeded(MORVEX_SPIFI_LIB_CONTEXT *pContext, const _ADDRESSING *pA, int *pIsIn4BMode)
{
    /* The flag lives in the caller and makes the switch happen once per operation. Addresses only
       rise within an operation, so once four bytes are needed they stay needed, and there is no
       switch back inside the loop. */
    if (pA->Is4BAcc && !*pIsIn4BMode && pContext->Int.Type4BMode == _TYPE4B_MODE_SWITCH) {
        _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
        _SimpleCmd(pContext, _CMD_ENTER_4B);
        *pIsIn4BMode = 1;
    }
}

/* Returns the flash to 3-byte mode before command mode is left, since the next operation starts by
   assuming that mode. Does nothing if the mode was never entered. */
static void _Leave4BMode(MORVEX_SPIFI_LIB_CONTEXT *pContext, int IsIn4BMode)
{
    if (IsIn4BMode) {
        _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
        _SimpleCmd(pContext, _CMD_EXIT_4B);
    }
}

/* Splits the data at page boundaries and sends each chunk as write enable, page program and wait.
   The target range must already be erased, because programming NOR flash can only turn ones into
   zeros. */
int MORVEX_SPIFI_LIB_Program(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 Addr, U32 NumBytes, const void *pData)
{
    const U8 *pSrc = (const U8 *)pData;
    U32 ChunkShift = pContext->Int.MinAlignProg;
    U32 End;
    int IsIn4BMode = 0;
    int r;
    /* Checked before command mode is entered, so a rejected call sends nothing to the flash. A
       context whose Init failed is caught here too. */
    if (!_IsRangeValid(pContext, Addr, NumBytes)) {
        return MORVEX_SPIFI_LIB_ERR_RANGE;
    }
    End = Addr + NumBytes;
    _EnterCmdMode(pContext, _DualFlag(pContext));
    r = _ClearBlockProtectIfNecessary(pContext);
    if (r == MORVEX_SPIFI_LIB_OK) {
        /* The caller may lower the chunk size, for example to suit a controller with a smaller
           limit, but not raise it: a larger page shift would make data wrap around inside the
           flash's page. */
        if (pContext->Pub.pfGetParam) {
            U32 v = 0;
            if (pContext->Pub.pfGetParam(MORVEX_SPIFI_LIB_PARAM_MAX_PROG_SHIFT, &v) >= 0 && v < ChunkShift) {
                ChunkShift = v;
            }
        }
        while (Addr < End) {
            /* A chunk never crosses a page boundary; the first and the last may be short. */
            U32 NextBoundary = (Addr | ((1u << ChunkShift) - 1)) + 1;
            /* With 256-byte chunks, 0x20 bytes at 0x1F0 go out as 0x10 bytes up to 0x200 and then
               0x10 bytes up to the end at 0x210. A boundary of 0 means the addition wrapped at the
               top of the address space. */
            U32 NumChunk = (NextBoundary == 0 || NextBoundary > End) ? End - Addr : NextBoundary - Addr;
            _ADDRESSING a = _AddressingOf(pContext, Addr);
            U32 Cmd = (a.Is4BAcc && pContext->Int.Type4BMode == _TYPE4B_COMMANDS) ? _CMD_PAGE_PROGRAM_4B
                                                                                  : _CMD_PAGE_PROGRAM;
            /* Comes before the write enable below, because the mode switch is a command of its own
               and the enable has to stand directly before the program command. */
            _Enter4BModeIfNeeded(pContext, &a, &IsIn4BMode);
            /* Needed for every chunk: the flash clears the latch when a page program finishes. */
            _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
            /* In dual mode each flash receives half of the bytes, hence half the address, while
               NumChunk still counts the bytes for both. */
            _Cmd(pContext, Cmd, _IsDual(pContext) ? Addr >> 1 : Addr, a.NumAddrBytes, (void *)pSrc, NumChunk,
                 _DualFlag(pContext) | MORVEX_SPIFI_LIB_CB_WRITE);
            r = _WaitWhileFlashBusy(pContext, _IsDual(pContext));
            /* Stops at the first failed chunk. Earlier chunks stay programmed, and the mode
               clean-up below still runs. */
            if (r < 0) {
                break;
            }
            Addr += NumChunk;
            pSrc += NumChunk;
        }
        _Leave4BMode(pContext, IsIn4BMode);
    }
    _LeaveCmdMode(pContext);
    return r;
}

/* Takes a sector-aligned address and erases whole sectors in rising order, stopping at the first
   failure; sectors already erased stay erased. In a dual session one sector here is a sector of
   each flash. */
int MORVEX_SPIFI_LIB_Erase(MORVEX_SPIFI_LIB_CONTEXT *pContext, U32 SectorAddr, U32 NumSectors)
{
    U32 SectorSize = 1u << pContext->Int.SectorSizeShift;
    U32 i;
    int IsIn4BMode = 0;
    int r;
    /* The sector count is checked before it is shifted, so the byte count cannot exceed the device
       size or overflow. After a failed Init NumSectors is 0 and every request is rejected. */
    if ((SectorAddr & (SectorSize - 1)) != 0 || NumSectors == 0 || NumSectors > pContext->Int.NumSectors ||
        !_IsRangeValid(pContext, SectorAddr, NumSectors << pContext->Int.SectorSizeShift)) {
        return MORVEX_SPIFI_LIB_ERR_RANGE;
    }
    _EnterCmdMode(pContext, _DualFlag(pContext));
    r = _ClearBlockProtectIfNecessary(pContext);
    if (r == MORVEX_SPIFI_LIB_OK) {
        for (i = 0; i < NumSectors; i++) {
            /* With 64 KB sectors the fourth one (i = 3) starts 0x30000 above SectorAddr. */
            U32 Addr = SectorAddr + (i << pContext->Int.SectorSizeShift);
            _ADDRESSING a = _AddressingOf(pContext, Addr);
            U32 Cmd = _CMD_SECTOR_ERASE;
            if (pContext->Int.StatRegFormat == _STATUS_FORMAT_GLOBAL_UNLOCK) {
                Cmd = _CMD_ERASE_4K;
            } else if (a.Is4BAcc && pContext->Int.Type4BMode == _TYPE4B_COMMANDS) {
                Cmd = _CMD_SECTOR_ERASE_4B;
            }
            _Enter4BModeIfNeeded(pContext, &a, &IsIn4BMode);
            _SimpleCmd(pContext, _CMD_WRITE_ENABLE);
            _Cmd(pContext, Cmd, _IsDual(pContext) ? Addr >> 1 : Addr, a.NumAddrBytes, 0, 0,
                 _DualFlag(pContext));
            r = _WaitWhileFlashBusy(pContext, _IsDual(pContext));
            if (r < 0) {
                break;
            }
        }
        _Leave4BMode(pContext, IsIn4BMode);
    }
    _LeaveCmdMode(pContext);
    return r;
}

/* Records the protect, quad-enable and complement bits of the flash's format and leaves out all
   others. It changes nothing in the flash. To capture the state before Init touches it, the
   session must have been started with the keep flag. */
int MORVEX_SPIFI_LIB_ReadProtection(MORVEX_SPIFI_LIB_CONTEXT *pContext, MORVEX_SPIFI_LIB_PROTECTION *pProt)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 SR2Mask = pFormat->QEInSR2 | pFormat->CMPInSR2;
    /* Cleared first so that a failed call leaves a record which RestoreProtection treats as
       nothing to do. */
    pProt->IsValid = 0;
    pProt->SR1Bits = 0;
    pProt->SR2Bits = 0;
    pProt->Reserved = 0;
    if (pContext->Int.NumSectors == 0) {
        return MORVEX_SPIFI_LIB_ERR_FLASH;
    }
    _EnterCmdMode(pContext, _DualFlag(pContext));
    pProt->SR1Bits = (U8)(_ReadReg(pContext, _CMD_READ_SR1) & (pFormat->BlockProtect | pFormat->QEInSR1));
    /* Formats without a bit of interest in SR2 are not asked for that register. */
    if (SR2Mask) {
        pProt->SR2Bits = (U8)(_ReadReg(pContext, _CMD_READ_SR2) & SR2Mask);
    }
    pProt->IsValid = 1;
    _LeaveCmdMode(pContext);
    return MORVEX_SPIFI_LIB_OK;
}

/* Puts back what ReadProtection recorded. Each register is read, merged with the saved bits and
   written only if it differs, so a second call with the same record writes nothing. */
int MORVEX_SPIFI_LIB_RestoreProtection(MORVEX_SPIFI_LIB_CONTEXT *pContext,
                                       const MORVEX_SPIFI_LIB_PROTECTION *pProt)
{
    const _STATUS_FORMAT *pFormat = _GetFormat(pContext);
    U32 SR1Mask = pFormat->BlockProtect | pFormat->QEInSR1;
    U32 SR2Mask = pFormat->QEInSR2 | pFormat->CMPInSR2;
    U32 Value;
    int r = MORVEX_SPIFI_LIB_OK;
    /* An empty record counts as success, because there is nothing to restore. A valid record with
       no identified device, or in a dual session, is an error. */
    if (!pProt->IsValid || pContext->Int.NumSectors == 0 || _IsDual(pContext)) {
        return pProt->IsValid ? MORVEX_SPIFI_LIB_ERR_FLASH : MORVEX_SPIFI_LIB_OK;
    }
    _EnterCmdMode(pContext, 0);
    /* SR2 first: a complement bit set before the block-protect bits protects the whole flash for a
       moment, never less than the state being restored. */
    if (SR2Mask) {
        Value = _ReadReg(pContext, _CMD_READ_SR2);
        if ((Value & SR2Mask) != (pProt->SR2Bits & SR2Mask)) {
            r = _WriteRegAndWait(pContext, _CMD_WRITE_SR2, (Value & ~SR2Mask) | (pProt->SR2Bits & SR2Mask));
        }
    }
    Value = _ReadReg(pContext, _CMD_READ_SR1);
    /* Skipped when the SR2 write failed, so the first error is the one returned. */
    if (r == MORVEX_SPIFI_LIB_OK && (Value & SR1Mask) != (pProt->SR1Bits & SR1Mask)) {
        /* Bits outside the mask keep their present value: with mask 0x1C, a current 0x80 and a
           saved 0x1C the register is written as 0x9C. */
        r = _WriteRegAndWait(pContext, _CMD_WRITE_SR1, (Value & ~SR1Mask) | (pProt->SR1Bits & SR1Mask));
    }
    _LeaveCmdMode(pContext);
    return r;
}
