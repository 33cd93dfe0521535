#pragma once

// What the hex editor needs of the rest of the system: a table of host services the editor
// copies when it is built, and the request record it fills for reads and writes. The editor
// knows nothing of targets, settings or the log beyond this table. GUI thread only.

#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CHexEditor;

// Byte states kept beside every displayed byte.
enum HEX_BYTE_STATE : U8
{
    HEX_BYTE_VALID = 0,
    HEX_BYTE_READ_FAILED = 1,
    HEX_BYTE_ABSENT = 3,
};

// Kinds of log lines the editor hands to the host.
enum HEX_LOG_KIND : int
{
    HEX_LOG_INFO = 1,
    HEX_LOG_WARNING = 2,
    HEX_LOG_ERROR = 4,
};

enum : int
{
    // WriteMem's answer for a write the host queued: it reports the end later through
    // CHexEditor::OnWriteDone or CHexEditor::OnWriteFailed.
    HEX_WRITE_QUEUED = 1,
    // A zone name keeps up to this many characters, in the editor and in every request, so a
    // request always names the zone the editor shows.
    HEX_ZONE_NAME_MAX = 127,
};

// One read or write; zeroed before each use.
struct HEX_MEM_REQUEST
{
    U64 Address = 0;
    U64 NumBytes = 0;
    U64 ChunkSize = 0;                     // the editor's bytes per line
    U8 AccessWidth = 0;                    // 0 automatic, 1, 2, 4 or 8 bytes per access
    U8 ForceRead = 0;                      // read the target itself, not a cached image
    char Zone[HEX_ZONE_NAME_MAX + 1] = {}; // NUL-terminated; empty: the default zone
};

// The host services. A null entry means the host does not offer that service; the editor tests
// each entry before calling it. Context is the host's own pointer, passed back to every call.
struct HEX_EDITOR_HOST_API
{
    // Fills data and states for NumBytes bytes before returning; the count is not used.
    I64 (*ReadMem)(void *context, const HEX_MEM_REQUEST &request, U8 *data, U8 *states) = nullptr;
    // Writes NumBytes bytes: 0 written, HEX_WRITE_QUEUED queued (the end is reported later),
    // a negative result a failure.
    I64 (*WriteMem)(void *context, const HEX_MEM_REQUEST &request, const U8 *data) = nullptr;
    // Zone names joined by "," into the buffer, always NUL-terminated; the number of zones.
    int (*GetMemZoneNames)(void *context, char *buffer, int size) = nullptr;
    void (*Log)(void *context, const QString &text, int kind) = nullptr;
    bool (*ShowDisassembly)(void *context, U64 address) = nullptr;
    bool (*ShowSource)(void *context, U64 address) = nullptr;
    int (*HasSourceAtAddr)(void *context, U64 address) = nullptr;
    void (*WriteSettings)(void *context, const QString &group, const QStringList &keys,
                          const QList<QVariant> &values) = nullptr;
    void (*ReadSettings)(void *context, const QString &group, const QStringList &keys,
                         QList<QVariant> &values) = nullptr;
    // 0 when the text names a location or value: its address or value and byte size (or 0).
    int (*EvalExpression)(void *context, const QString &text, U64 &value, int &size) = nullptr;
    // Starts a read and returns at once; the answer arrives through CHexEditor::OnMemoryRead.
    void (*ReadMemAsync)(void *context, CHexEditor *editor, const HEX_MEM_REQUEST &request) = nullptr;
    // 1 go ahead, 0 do not write, -1 cancel.
    int (*ConfirmOverwrite)(void *context, const QString &path) = nullptr;
    QString (*ExpandPath)(void *context, const QString &path) = nullptr;
    void *Context = nullptr;
};
