#pragma once

// Reads the line rows of every compilation unit on a second thread while the
// calling thread walks the units. The worker reads straight from the in-memory
// image, without the DWARF library: the unit headers and root entries through the
// entry scan, the tables through the program's own line-program reading. It keeps
// its rows in the debug state's line arena and holds its reports back; the calling
// thread gives the rows their paths from its own library handle, lists them and
// gives the reports unit by unit after the join, so the result is the one a serial
// read gives. Units the worker cannot read that way are left to the calling thread.

#include "program/reader/dwarf/DwarfSourceLines.h"

struct ELF_FILE;
struct ELF_LINE_WORKER;

// Units below which the rows are read serially: a thread costs more than it saves.
const U32 ELF_LINE_WORKER_MIN_UNITS = 8;

// Starts the worker for a file whose debug state and lists exist; null when the
// file has fewer than `minUnits` units, an image the entry scan cannot read (big-endian
// or compressed) or the worker cannot start (the caller then reads serially).
ELF_LINE_WORKER *ElfLineWorker_Start(ELF_FILE *file, U32 minUnits = ELF_LINE_WORKER_MIN_UNITS);
// Waits up to `timeoutMs` for the worker to read every unit; true when it has.
bool ElfLineWorker_WaitDone(ELF_LINE_WORKER *worker, U32 timeoutMs);
// Stops the worker after the unit it is reading and joins it. Waits for at most one
// unit's reading.
void ElfLineWorker_Finish(ELF_LINE_WORKER *worker);
// After the finish, on the thread that owns the file's library handle: gives the
// rows the worker read for the unit of `key` their paths, lists them and gives the
// reports it held for it. Returns true and the unit's result (as
// ElfDebug_CollectSourceLines gives it) when the worker read the unit; false
// when it did not, so the caller reads the unit itself.
bool ElfLineWorker_TakeUnit(ELF_LINE_WORKER *worker, ELF_FILE *file, U64 key, I32 *result);
// Microseconds the worker spent reading rows.
I64 ElfLineWorker_ReadMicros(const ELF_LINE_WORKER *worker);
// Finishes (when still running) and frees the worker.
void ElfLineWorker_Free(ELF_LINE_WORKER *worker);

// Whether ".debug_info" holds at least `limit` units (counted by their headers).
bool ElfLineWorker_HasUnits(const ELF_FILE *file, U32 limit);
