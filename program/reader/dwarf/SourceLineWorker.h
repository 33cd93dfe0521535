#pragma once

// Reads the line rows of every compilation unit on a second thread while the
// calling thread walks the units. The worker has a DWARF library handle of its
// own over the same in-memory image, keeps its rows in the debug state's line
// arena and holds its reports back; the calling thread lists the rows and gives
// the reports unit by unit after the join, so the result is the one a serial
// read gives.
//
// While the worker runs, the calling thread must not ask the library for file
// paths (dwarf_srcfiles, dwarf_linesrc, dwarf_filename): the library builds them
// in static buffers shared by all handles.

#include "program/reader/dwarf/DwarfSourceLines.h"

struct ELF_FILE;
struct ELF_LINE_WORKER;

// Units below which the rows are read serially: a thread costs more than it saves.
const U32 ELF_LINE_WORKER_MIN_UNITS = 8;

// Starts the worker for a file whose debug state and lists exist; null when the
// file has few units or the worker cannot start (the caller then reads serially).
ELF_LINE_WORKER *ElfLineWorker_Start(ELF_FILE *file);
// Waits up to `timeoutMs` for the worker to read every unit; true when it has.
bool ElfLineWorker_WaitDone(ELF_LINE_WORKER *worker, U32 timeoutMs);
// Stops the worker after the unit it is reading and joins it; its library handle
// is finished by then. Waits for at most one unit's reading.
void ElfLineWorker_Finish(ELF_LINE_WORKER *worker);
// After the finish: lists the rows the worker read for the unit of `key` and
// gives the reports it held for it. Returns true and the unit's result (as
// ElfDebug_CollectSourceLines gives it) when the worker read the unit; false
// when it did not, so the caller reads the unit itself.
bool ElfLineWorker_TakeUnit(ELF_LINE_WORKER *worker, ELF_FILE *file, U64 key, I32 *result);
// Microseconds the worker spent reading rows.
I64 ElfLineWorker_ReadMicros(const ELF_LINE_WORKER *worker);
// Finishes (when still running) and frees the worker.
void ElfLineWorker_Free(ELF_LINE_WORKER *worker);

// Whether ".debug_info" holds at least `limit` units (counted by their headers).
bool ElfLineWorker_HasUnits(const ELF_FILE *file, U32 limit);
