/*
 * Plays the application's part for a hex editor under test: the constructor fills a table of
 * static functions, and each of them casts the table's context back to the host to reach the maps
 * and lists the test has set up. The editor works from a copy of that table, so the host has to
 * outlive every call made through it. Synchronous reads fill the caller's buffers at once, while
 * asynchronous ones queue a finished answer that waits for the test to deliver or drop it. Both
 * draw on the same byte map and failure marks, and accepted writes change that map for later
 * reads.
 */
#pragma once

// A hex-editor host over an in-memory byte map: per-byte read failures and absent ranges,
// failing writes, asynchronous answers held until the test delivers them, and a record of every
// request. Everything the editor asks is answered from here; no target, no settings.

#include "views/memory/HexEditor.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstring>

#include <functional>
#include <memory>

// One read as the editor asked for it, recorded before it is answered, in the same way for
// synchronous and asynchronous reads.
struct FAKE_HEX_REQUEST
{
    U64 Address = 0;
    U64 NumBytes = 0;
    U64 ChunkSize = 0;
    int AccessWidth = 0;
    int ForceRead = 0;
    QString Zone;
};

// One write as the editor asked for it. It is recorded even when the write is then refused, so its
// data need not be in the byte map.
struct FAKE_HEX_WRITE
{
    U64 Address = 0;
    QByteArray Data;
};

class CFakeHexHost
{
public:
    CFakeHexHost()
    {
        m_Api.ReadMem = &ReadMem;
        m_Api.WriteMem = &WriteMem;
        m_Api.Log = &Log;
        m_Api.ReadMemAsync = &ReadMemAsync;
        m_Api.ReadSettings = &ReadSettings;
        m_Api.WriteSettings = &WriteSettings;
        m_Api.EvalExpression = &EvalExpression;
        m_Api.GetMemZoneNames = &GetMemZoneNames;
        m_Api.ShowSource = &ShowSource;
        m_Api.ShowDisassembly = &ShowDisassembly;
        m_Api.HasSourceAtAddr = &HasSourceAtAddr;
        m_Api.ConfirmOverwrite = &ConfirmOverwrite;
        m_Api.ExpandPath = &ExpandPath;
        // Copying a host copies this pointer too, so the copy's table would still act on the
        // original.
        m_Api.Context = this;
    }

    // Directory macros the host expands: "$(Name)" -> text.
    QMap<QString, QString> Macros;
    // Paths the overwrite question was asked about, and its answer.
    QStringList OverwriteAsked;
    int OverwriteAnswer = 1;

    // Settings kept here by group and key; every WriteSettings call is counted.
    QMap<QString, QVariant> Settings; // "group/key" -> value
    int SettingsWrites = 0;
    // Names the evaluator knows: name -> (address, size).
    QMap<QString, QPair<U64, int>> Names;
    // Zone names as the host lists them, and the count it reports.
    QByteArray ZoneNames;
    // Set apart from ZoneNames and returned as it stands, so a test can report a count that
    // differs from the names.
    int ZoneCount = 0;
    // Addresses passed to the show services, and the addresses that have source.
    QList<U64> SourceShown;
    QList<U64> DisassemblyShown;
    QSet<U64> WithSource;

    // The table as the editor copies it; without async reads the editor reads synchronously.
    HEX_EDITOR_HOST_API Api(bool async) const
    {
        // Clearing the entry in a copy leaves m_Api whole, so one host can serve both kinds of
        // editor.
        HEX_EDITOR_HOST_API api = m_Api;
        if (!async)
            api.ReadMemAsync = nullptr;
        return api;
    }

    // Memory: a byte at every address is its low 8 bits unless set.
    void SetByte(U64 address, U8 value) { m_Bytes[address] = value; }
    // An address never set, such as 0x1234, gives 0x34. Failure and absence marks are not looked
    // at here; only Fill applies them.
    U8 Byte(U64 address) const { return m_Bytes.value(address, U8(address & 0xFF)); }
    void SetFailed(U64 address) { m_Failed.insert(address); }
    void SetAbsent(U64 address) { m_Absent.insert(address); }
    // Takes away both marks but keeps the stored byte, which reads see again.
    void SetReadable(U64 address)
    {
        m_Failed.remove(address);
        m_Absent.remove(address);
    }
    // A negative result makes later writes fail and leaves memory unchanged; any other value is
    // returned after the bytes are stored.
    void SetWriteResult(I64 result) { m_WriteResult = result; }

    const QList<FAKE_HEX_REQUEST> &Reads() const { return m_Reads; }
    const QList<FAKE_HEX_WRITE> &Writes() const { return m_Writes; }
    const QStringList &LogLines() const { return m_Log; }
    // Clears only these three lists: queued answers, memory, the settings count and the other
    // records stay.
    void ClearRecords()
    {
        m_Reads.clear();
        m_Writes.clear();
        m_Log.clear();
    }

    // Asynchronous answers wait here until delivered, oldest first.
    int PendingAnswers() const { return int(m_Queue.size()); }
    void DeliverOldest()
    {
        if (m_Queue.isEmpty())
            return;
        // Taken off the queue before the editor is called, so a read the editor starts while
        // handling the answer can join the queue without disturbing this one.
        const QUEUED answer = m_Queue.takeFirst();
        // An editor destroyed in the meantime has left a null pointer; its answer is used up
        // without a call.
        if (answer.Editor)
            answer.Editor->OnMemoryRead(answer.Address, U64(answer.Data.size()),
                                        reinterpret_cast<const U8 *>(answer.Data.constData()),
                                        reinterpret_cast<const U8 *>(answer.States.constData()));
    }
    void DeliverAll()
    {
        // The queue is checked again after each delivery, so answers to reads started during
        // delivery go out too.
        while (!m_Queue.isEmpty())
            DeliverOldest();
    }
    void DropAnswers() { m_Queue.clear(); }

    // The bytes and states a read of that range gets now.
    void Fill(U64 address, U64 count, U8 *data, U8 *states) const
    {
        for (U64 i = 0; i < count; ++i) {
            const U64 a = address + i;
            data[i] = Byte(a);
            // Failure is tested first, so an address marked both failed and absent reads as
            // failed.
            states[i] = m_Failed.contains(a)   ? HEX_BYTE_READ_FAILED
                        : m_Absent.contains(a) ? HEX_BYTE_ABSENT
                                               : HEX_BYTE_VALID;
            // A stored value does not show through a mark: after SetByte(0x10, 0xAB) and
            // SetFailed(0x10) the data is 0, though Byte(0x10) still gives 0xAB.
            if (states[i] != HEX_BYTE_VALID)
                data[i] = 0;
        }
    }

private:
    struct QUEUED
    {
        QPointer<CHexEditor> Editor;
        U64 Address = 0;
        QByteArray Data;
        QByteArray States;
    };

    void Record(const HEX_MEM_REQUEST &request)
    {
        m_Reads.append(FAKE_HEX_REQUEST{request.Address, request.NumBytes, request.ChunkSize,
                                        request.AccessWidth, request.ForceRead,
                                        QString::fromUtf8(request.Zone)});
    }
    static I64 ReadMem(void *context, const HEX_MEM_REQUEST &request, U8 *data, U8 *states)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        host->Record(request);
        host->Fill(request.Address, request.NumBytes, data, states);
        // The full count is returned even when bytes failed; only the states tell which ones.
        return I64(request.NumBytes);
    }
    static void ReadMemAsync(void *context, CHexEditor *editor, const HEX_MEM_REQUEST &request)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        host->Record(request);
        QUEUED answer{editor, request.Address, QByteArray(qsizetype(request.NumBytes), 0),
                      QByteArray(qsizetype(request.NumBytes), 0)};
        // Filled at the time of the request, so a SetByte, a mark or a write made before delivery
        // does not change this answer.
        host->Fill(request.Address, request.NumBytes, reinterpret_cast<U8 *>(answer.Data.data()),
                   reinterpret_cast<U8 *>(answer.States.data()));
        host->m_Queue.append(answer);
    }
    static I64 WriteMem(void *context, const HEX_MEM_REQUEST &request, const U8 *data)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        host->m_Writes.append(FAKE_HEX_WRITE{
            request.Address, QByteArray(reinterpret_cast<const char *>(data), qsizetype(request.NumBytes))});
        if (host->m_WriteResult < 0)
            return host->m_WriteResult;
        // Only the bytes change; an address marked failed or absent still reads that way until
        // SetReadable.
        for (U64 i = 0; i < request.NumBytes; ++i)
            host->m_Bytes[request.Address + i] = data[i];
        return host->m_WriteResult; // 0, or HEX_WRITE_QUEUED for a host that confirms later
    }
    static void ReadSettings(void *context, const QString &group, const QStringList &keys,
                             QList<QVariant> &values)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        // An unknown key appends an invalid QVariant, which keeps the values in step with the
        // keys.
        for (const QString &key : keys)
            values.append(host->Settings.value(group + QLatin1Char('/') + key));
    }
    static void WriteSettings(void *context, const QString &group, const QStringList &keys,
                              const QList<QVariant> &values)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        ++host->SettingsWrites;
        // Stops at the shorter list, so a key without a value is not stored.
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
            host->Settings.insert(group + QLatin1Char('/') + keys.at(i), values.at(i));
    }
    static int EvalExpression(void *context, const QString &text, U64 &value, int &size)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        // The whole text has to match a name; nothing is calculated. Unknown text leaves value and
        // size untouched.
        if (!host->Names.contains(text))
            return -1;
        value = host->Names.value(text).first;
        size = host->Names.value(text).second;
        return 0;
    }
    static int GetMemZoneNames(void *context, char *buffer, int size)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        // Keeps one byte for the terminator: a size of 8 passes at most 7 bytes of names. The size
        // must be at least 1.
        const QByteArray names = host->ZoneNames.left(size - 1);
        std::memcpy(buffer, names.constData(), size_t(names.size()));
        buffer[names.size()] = '\0';
        return host->ZoneCount;
    }
    static bool ShowSource(void *context, U64 address)
    {
        static_cast<CFakeHexHost *>(context)->SourceShown.append(address);
        return true;
    }
    static bool ShowDisassembly(void *context, U64 address)
    {
        static_cast<CFakeHexHost *>(context)->DisassemblyShown.append(address);
        return true;
    }
    static int HasSourceAtAddr(void *context, U64 address)
    {
        return static_cast<CFakeHexHost *>(context)->WithSource.contains(address) ? 1 : 0;
    }
    static int ConfirmOverwrite(void *context, const QString &path)
    {
        auto *host = static_cast<CFakeHexHost *>(context);
        host->OverwriteAsked.append(path);
        return host->OverwriteAnswer;
    }
    static QString ExpandPath(void *context, const QString &path)
    {
        QString expanded = path;
        const auto *host = static_cast<CFakeHexHost *>(context);
        // Replaced in key order over the growing result: with A as "$(B)" and B as "x", "$(A)"
        // becomes "x", but a value naming an earlier key stays unexpanded, as do unknown macros.
        for (auto it = host->Macros.cbegin(); it != host->Macros.cend(); ++it)
            expanded.replace(QStringLiteral("$(") + it.key() + QLatin1Char(')'), it.value());
        return expanded;
    }
    static void Log(void *context, const QString &text, int kind)
    {
        // The text goes in last, so a "%1" inside it is kept as written.
        static_cast<CFakeHexHost *>(context)->m_Log.append(QStringLiteral("%1: %2").arg(kind).arg(text));
    }

    HEX_EDITOR_HOST_API m_Api;
    QMap<U64, U8> m_Bytes;
    QSet<U64> m_Failed;
    QSet<U64> m_Absent;
    I64 m_WriteResult = 0;
    QList<FAKE_HEX_REQUEST> m_Reads;
    QList<FAKE_HEX_WRITE> m_Writes;
    QStringList m_Log;
    QList<QUEUED> m_Queue;
};
