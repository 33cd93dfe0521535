#pragma once

// Unit headers of ".debug_info" that the DWARF library cannot read stop its walk
// over the section: every unit after one of them would be lost. Before the
// library is opened, such a unit whose length still says where it ends is made
// an empty unit the library reads and passes, and its offset is kept so that the
// walk reports it.

#include "program/reader/elf/ElfApi.h"

#include <vector>

// Screens the unit headers of ".debug_info" in the file's image and blanks the
// damaged units that can be stepped over; their section offsets are added to
// `damaged` in section order. A header whose length runs past the section (or
// that is too short to be blanked) ends the screen: the library stops there too.
void ElfDwarf_ScreenUnitHeaders(ELF_FILE *file, std::vector<U64> *damaged);
