#pragma once

// The object-access interface through which the DWARF library reads sections
// straight from the ELF-API's in-memory image. The object is the ELF_FILE.

#include "program/reader/elf/ElfApi.h"

#include <libdwarf/libdwarf.h>

int ELFAPI_GetSectionInfoCb(void *object, Dwarf_Half index, Dwarf_Obj_Access_Section *info, int *error);
Dwarf_Endianness ELFAPI_GetByteOrderCb(void *object);
Dwarf_Small ELFAPI_GetOffsetSizeCb(void *object);
Dwarf_Unsigned ELFAPI_GetSectionCountCb(void *object);
int ELFAPI_LoadSectionCb(void *object, Dwarf_Half index, Dwarf_Small **data, int *error);

// The table of callbacks; relocation of sections is not offered.
const Dwarf_Obj_Access_Methods *ELFAPI_GetObjectAccessMethods();
// The same table for a second handle over a file: damaged sections are not
// reported again. Its callbacks only read the image, so two threads may use them.
const Dwarf_Obj_Access_Methods *ELFAPI_GetQuietObjectAccessMethods();
