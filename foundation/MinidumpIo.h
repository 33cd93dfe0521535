#pragma once

#include "foundation/Types.h"

// File input and output for code that runs in a signal handler: plain system calls, retried on
// EINTR, no heap and no stdio.

// Writes all `size` bytes. 0, or -1 when the write failed.
I32 MdIo_WriteAll(int fd, const void *data, U64 size);

// Reads up to `capacity` bytes of a file (a /proc file's size is only known by reading it).
// The count read, or -1 when the file cannot be opened.
I64 MdIo_ReadFile(const char *path, void *buffer, U64 capacity);

// Reads `size` bytes at `offset`. 0, or -1 when fewer bytes are there.
I32 MdIo_ReadAt(int fd, void *buffer, U64 size, U64 offset);

// Appends `text` to `out` (capacity counted with its terminator), keeping it terminated.
// The new length; text that does not fit is cut.
U32 MdIo_Append(char *out, U32 capacity, U32 length, const char *text);
