#pragma once

// The line-table mapping of the program model: the address map (address -> source
// locations), the line map ((file, line) -> addresses), each file's lowest and
// highest line address and the sorted line address list, built by
// ELF_InitSrcLineMapping (declared with the other build steps in ProgramModel.h).

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

// The source locations at an address: the exact entries, else those of the
// preceding line address when it lies in the same function at most 256 bytes back;
// sorted by line, column and file when there are several, except that the location
// of the line-table row in effect at the address comes first. Takes the model lock.
QList<CSrcLoc> ELF_CollectSrcLocsAtAddr(U64 address);
// The location of the line-table row in effect at an address, as addr2line finds it
// (statement rows or not, nothing past the end of a sequence); all zero when none.
CSrcLoc ELF_GetLineRowLocAtAddr(U64 address);
// The fallback of ELF_CollectSrcLocsAtAddr for an address without entries of its own.
QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address);

// True when the line map holds an entry for the location's file and line.
bool ELF_SrcLocHasCode(const CSrcLoc &loc);

// How far back (bytes) an address may lie from the preceding line address and
// still take its locations.
const U64 ELF_NEAR_LINE_DISTANCE = 256;
