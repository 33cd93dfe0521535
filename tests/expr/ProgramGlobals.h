#pragma once

// The globals of the open program, each with the name gdb knows it by.

#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QMap>
#include <QString>

#include <vector>

struct GLOBAL
{
    ELF_SYM_HANDLE Handle;
    QString GdbName;
};

// The globals of the open program with a name that gdb resolves to the same entity: a name that
// two globals share is left out; a function's static is written "function::name", a member of a
// class or namespace "scope::name", any other "'file'::name".
inline std::vector<GLOBAL> UniqueGlobals()
{
    std::vector<GLOBAL> globals;
    QMap<QString, int> uses;
    const QList<ELF_SYM_HANDLE> handles = ELF_GetGlobalVariables();
    for (ELF_SYM_HANDLE handle : handles)
        uses[ELF_GetSymName(handle)]++;
    for (ELF_SYM_HANDLE handle : handles) {
        QString name = ELF_GetSymName(handle);
        if (name.isEmpty() || uses[name] != 1)
            continue;
        const QString scope = ELF_GetSymScopeName(handle);
        if (const ELF_SYM_HANDLE function = ELF_GetEnclosingFunc(handle)) {
            name = ELF_GetSymName(function) + QStringLiteral("::") + name;
        } else if (!scope.isEmpty() && scope != ELF_GetSymFileName(handle)) {
            name = scope + QStringLiteral("::") + name; // a class's static member or a namespace's
        } else {
            name = QStringLiteral("'%1'::%2").arg(ELF_GetSymFileName(handle), name);
        }
        globals.push_back({handle, name});
    }
    return globals;
}
