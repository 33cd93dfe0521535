#pragma once

// An in-memory snapshot stream for section tests: writes append, reads consume from
// the front; writes can be made to fail after a number of calls.

#include "program/containers/ChunkedArray.h"

#include <cstring>
#include <string>
#include <vector>

struct MemoryStream
{
    std::vector<U8> bytes;
    size_t readPos = 0;
    U64 progress = 0;
    std::string error;
    int failWritesAfter = -1; // fail the write calls after this many
    bool sizeUnknown = false; // answer as a stream that does not record its size

    SNAPSHOT_STREAM Stream()
    {
        return SNAPSHOT_STREAM{this,       &WriteFn,    &WriteFn, &ReadFn,
                               &ReadTagFn, &ProgressFn, &ErrorFn, &RemainingFn};
    }
    static MemoryStream *Self(void *context) { return static_cast<MemoryStream *>(context); }
    static int WriteFn(void *context, const void *data, U64 length)
    {
        MemoryStream *self = Self(context);
        if (self->failWritesAfter == 0)
            return -1;
        if (self->failWritesAfter > 0)
            self->failWritesAfter--;
        const U8 *p = static_cast<const U8 *>(data);
        self->bytes.insert(self->bytes.end(), p, p + length);
        return 0;
    }
    static int ReadFn(void *context, void *buffer, U64 length)
    {
        MemoryStream *self = Self(context);
        if (self->bytes.size() - self->readPos < length)
            return -1;
        if (length)
            memcpy(buffer, self->bytes.data() + self->readPos, length);
        self->readPos += length;
        return 0;
    }
    static int ReadTagFn(void *context, U64 tag)
    {
        MemoryStream *self = Self(context);
        if (self->bytes.size() - self->readPos < 8)
            return -1;
        U64 value = 0;
        for (int i = 0; i < 8; i++)
            value |= U64(self->bytes[self->readPos + i]) << (8 * i);
        if (value != tag)
            return -2;
        self->readPos += 8;
        return 0;
    }
    static void ProgressFn(void *context, U64 bytes) { Self(context)->progress += bytes; }
    static void ErrorFn(void *context, const char *text) { Self(context)->error = text; }
    static U64 RemainingFn(void *context)
    {
        MemoryStream *self = Self(context);
        return self->sizeUnknown ? SNAPSHOT_STREAM_SIZE_UNKNOWN : U64(self->bytes.size() - self->readPos);
    }
};
