#pragma once

#include "foundation/MinidumpFormat.h"
#include "foundation/Types.h"

#include <ucontext.h>

// Writes a minidump of the running process (x86-64 Linux) in the form Breakpad's tools read:
// system info, misc info, exception, thread list, module list with ELF build ids, memory list,
// memory-info list and the raw Linux /proc streams. Minidump_Write uses only async-signal-safe
// calls and no heap, so a crash handler can run it; everything it needs lies in a workspace the
// caller allocated beforehand, and the system description was captured at install time.

enum
{
    MINIDUMP_MAX_THREADS = 256,
    MINIDUMP_MAX_MAPPINGS = 16384,
    MINIDUMP_MAX_MODULES = 2048,
    MINIDUMP_MAPS_BYTES = 2 * 1024 * 1024,
    MINIDUMP_IO_BYTES = 64 * 1024,
    MINIDUMP_MAX_PATH_UTF16 = 4096,
    MINIDUMP_MAX_BUILD_ID = 64,
    MINIDUMP_STACK_BYTES = 128 * 1024, // most stack copied per thread, from the stack pointer up
    MINIDUMP_CSD_BYTES = 512,
};

// One thread to record: its kernel id and its registers at the moment of the crash.
struct MINIDUMP_THREAD
{
    U32 tid;
    MDRawContextAMD64 context;
};

// What happened: the signal, where, and on which thread. threads[] holds the crashing thread
// (tid == crashTid) and any other threads whose registers could be captured.
struct MINIDUMP_CRASH
{
    U32 pid;
    U32 crashTid;
    U32 signalNumber;
    I32 signalCode;
    U64 faultAddress;
    const MINIDUMP_THREAD *threads;
    U32 threadCount;
};

// The unchanging description of the machine, captured once by Minidump_CaptureSystem.
struct MINIDUMP_SYSTEM
{
    MDRawSystemInfo info;
    char csdVersion[MINIDUMP_CSD_BYTES]; // "Linux <release> <version> <machine>"
};

// One line of /proc/self/maps; the path points into the workspace's copy of the file.
struct MINIDUMP_MAPPING
{
    U64 start;
    U64 end;
    U64 offset;
    U64 inode;
    U32 pathOffset;
    U32 pathLength;
    bool readable;
    bool writable;
    bool executable;
};

struct MINIDUMP_MODULE_SLOT
{
    U64 base;
    U64 end;
    U32 pathOffset;
    U32 pathLength;
    MDLocationDescriptor name;
    MDLocationDescriptor codeView;
};

// Scratch space of one dump, a few megabytes; allocate it before it is needed.
struct MINIDUMP_WORKSPACE
{
    char maps[MINIDUMP_MAPS_BYTES];
    U32 mapsLength;
    MINIDUMP_MAPPING mappings[MINIDUMP_MAX_MAPPINGS];
    U32 mappingCount;
    MINIDUMP_MODULE_SLOT modules[MINIDUMP_MAX_MODULES];
    U32 moduleCount;
    MDRawThread rawThreads[MINIDUMP_MAX_THREADS];
    MDMemoryDescriptor memory[MINIDUMP_MAX_THREADS + 1];
    U32 memoryCount;
    U8 io[MINIDUMP_IO_BYTES];
    U16 utf16[MINIDUMP_MAX_PATH_UTF16 + 1];
    char path[MINIDUMP_MAX_PATH_UTF16 + 1];
};

// Fills the system description (uname, CPU id, processor count). Not for signal handlers.
void Minidump_CaptureSystem(MINIDUMP_SYSTEM *system);

// Converts the registers a signal handler receives. Async-signal-safe.
void Minidump_ContextFromUcontext(const ucontext_t *uc, MDRawContextAMD64 *context);

// Writes the dump to `fd` (open for writing, positioned at 0). 0 on success, negative when a
// write failed. Async-signal-safe.
I32 Minidump_Write(int fd, const MINIDUMP_CRASH *crash, const MINIDUMP_SYSTEM *system,
                   MINIDUMP_WORKSPACE *ws);
