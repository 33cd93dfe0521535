#pragma once

// Indexes of the name and address lookups and the current scope (NameLookups.cpp,
// ScopeQueries.cpp, FuncAtQueries.cpp). Each index is built by the first lookup that
// finds it empty. Name indexes are keyed by the whole name, so two names never share
// an entry. Guarded by ELF_ModelMutex.

#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

// (file number, line): the key of tables keyed by a source line.
struct ELF_LINE_KEY
{
    I32 FileNo;
    I32 Line;
    bool operator==(const ELF_LINE_KEY &other) const = default;
};
inline size_t qHash(const ELF_LINE_KEY &key, size_t seed = 0)
{
    return ::qHash((U64(U32(key.FileNo)) << 32) | U32(key.Line), seed);
}

struct MODEL_LOOKUPS
{
    QMultiHash<QString, ELF_SYM_HANDLE> GlobalNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> ScopeNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> TypeNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> ElfNameIndex;
    QMultiHash<ELF_LINE_KEY, ELF_SYM_HANDLE> DeclSiteIndex; // (file, declaration line) -> global symbols
    QHash<U64, ELF_SYM_HANDLE> ScopeAddrIndex;
    QHash<U64, ELF_SYM_HANDLE> GlobalAddrIndex;
    QHash<QString, QString> MacroTable;    // macro name (with parameter list) -> definition
    QList<ELF_SYM_HANDLE> ScopeSymbols;    // the locals of ELF_ScopeFunc
    QList<ELF_SYM_HANDLE> FuncsWithoutSrc; // kept once non-empty
};
