#pragma once

// What other parts of the program ask about a named register, answered from a register model
// (the first register window's): the memory a register or peripheral occupies, the id under
// which the probe reads a register, its data location for the expression evaluator, its tool
// tip, and the CPU register description file the core plug-in names. GUI thread only.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"

#include <QString>
#include <QStringList>

class CRegisterDescriptions;
class CRegistersDataModel;

// The memory ranges of the registers directly inside peripherals at or below the node named
// `name` (any case): start = base address + offset, size = register bytes, 0 below 8 bits or
// when the range would run past the top of the address space. Empty for an unknown name.
QAddrRanges RegisterServices_GetRegisterMemRanges(const CRegisterDescriptions *model, const QString &name);
// The probe's id text of the register named `name` (any case); the name itself when unknown.
QString RegisterServices_GetRegisterId(const CRegisterDescriptions *model, const QString &name);
// A core register's location (one register piece of the core's register size), or the lowest
// merged memory range of the named register or peripheral; the empty location otherwise.
ELF_SYM_LOC RegisterServices_GetRegisterLocation(const CRegisterDescriptions *model, const QString &name,
                                                 U32 coreRegisterBytes);
// Fills the application's tool tip with the register of exactly this name; false when none.
bool RegisterServices_FillRegisterToolTip(const CRegistersDataModel *model, const QString &name);
// The tool tip of the register of exactly this name as text: its header, its body and a
// "name: value" line per row; empty when there is no such register.
QString RegisterServices_GetRegisterToolTipText(const CRegistersDataModel *model, const QString &name);
// The CPU register description file the loaded core plug-in names for a core: found as named,
// else beside the plug-in library itself. Empty when no plug-in is loaded or it names none.
QString RegisterServices_GetCpuRegisterFilePath(U32 coreId);
// The project's description files (`entries`, in order) resolved by the file finder; an entry that
// resolves to no existing or virtual file is left out.
QStringList RegisterServices_ResolveRegisterFiles(const QStringList &entries);
// Replaces the first occurrence (exact case) of `oldPath` in `files` by `newPath`. False, and
// `files` untouched, when both paths are the same or `oldPath` is not listed.
bool RegisterServices_SwapRegisterFile(const QString &oldPath, const QString &newPath, QStringList *files);
// Whether the model holds a group of a CPU register description file.
bool RegisterServices_HasCpuRegisterGroups(const CRegisterDescriptions *model);
// The display name a CPU register description file declares before its groups, within its first
// bytes; empty for a file that is no SVD or XML file, or that declares none there.
QString RegisterServices_GetRegisterFileDisplayName(const QString &path);
// Whether a user-file line opens a register window: the window-opening key, `="Registers`, in
// exact case.
bool RegisterServices_IsRegisterWindowLine(const QString &openWindowKey, const QString &line);
// The model the register services answer from on the GUI thread: the first register window's.
// Without one (no window yet, or no query set) the loaded core's register descriptions answer.
typedef CRegistersDataModel *(*REGISTER_WINDOW_MODEL_QUERY)();
void RegisterServices_SetWindowModelQuery(REGISTER_WINDOW_MODEL_QUERY query);
CRegistersDataModel *RegisterServices_GetWindowModel();

// Registers the services with the layers below that ask for them (the project's query of the
// CPU register description file).
void RegisterServices_Register();
