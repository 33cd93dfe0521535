#pragma once

// Unit headers of ".debug_info" that the DWARF library cannot read stop its walk
// over the section: every unit after one of them would be lost. Before the
// library is opened, such a unit whose length still says where it ends is made
// an empty unit the library reads and passes, and its offset is kept so that the
// walk reports it.

#include "program/reader/elf/ElfApi.h"

#include <vector>

// The unit header at `at` of a ".debug_info" section [data, data + size): the size
// of its initial length (4, or 12 for 64-bit DWARF) and the unit's length after it.
// False when the section ends inside the initial length, the length is a reserved
// value, or the unit runs past the section: the units stop there, for the library too.
bool ElfDwarf_UnitLength(const U8 *data, U64 size, bool big, U64 at, U64 *length, U32 *lengthSize);

// Screens the unit headers of ".debug_info" in the file's image and blanks the
// damaged units that can be stepped over; their section offsets are added to
// `damaged` in section order. A header whose length runs past the section (or
// that is too short to be blanked) ends the screen: the library stops there too.
void ElfDwarf_ScreenUnitHeaders(ELF_FILE *file, std::vector<U64> *damaged);
