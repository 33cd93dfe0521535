#pragma once

// A data location as the short text the call stack shows ("[BP - 8]", "r4",
// "[0x20000010]"): the first piece only.

#include "program/reader/handles/SymLocation.h"

#include <QString>

// With `plainHex` set, addresses carry no "0x" and may be grouped in blocks of four.
// Takes no lock; one shared buffer, so calls must not overlap (GUI thread).
QString ELF_GetLocationText(const ELF_SYM_LOC &location, bool plainHex);
