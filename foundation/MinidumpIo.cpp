/*
 * Loops raw system calls until a whole request is done, since one read or write may transfer only
 * part of it, and builds short texts in fixed buffers.
 */
#include "foundation/MinidumpIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

I32 MdIo_WriteAll(int fd, const void *data, U64 size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return -1;
        bytes += done;
        size -= static_cast<U64>(done);
    }
    return 0;
}

I64 MdIo_ReadFile(const char *path, void *buffer, U64 capacity)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char *bytes = static_cast<char *>(buffer);
    U64 total = 0;
    while (total < capacity) {
        ssize_t done = read(fd, bytes + total, capacity - total);
        if (done < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop, so an error after some bytes still
        // returns the count gathered so far.
        if (done <= 0)
            break;
        total += static_cast<U64>(done);
    }
    close(fd);
    return static_cast<I64>(total);
}

I32 MdIo_ReadAt(int fd, void *buffer, U64 size, U64 offset)
{
    char *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        ssize_t done = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        // A return of 0 means the file ends early, which counts as failure here.
        if (done <= 0)
            return -1;
        bytes += done;
        size -= static_cast<U64>(done);
        offset += static_cast<U64>(done);
    }
    return 0;
}

U32 MdIo_Append(char *out, U32 capacity, U32 length, const char *text)
{
    if (capacity == 0)
        return 0;
    // One slot stays free for the terminator: with capacity 4, "abcd" becomes "abc" and the length
    // is 3.
    while (*text && length + 1 < capacity)
        out[length++] = *text++;
    out[length] = 0;
    return length;
}
