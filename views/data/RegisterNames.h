#pragma once

// The CPU registers of the loaded core plug-in by name, from the plug-in's CPU register
// description file: each core register index with its name and, where it has one, its alias
// ("R13" / "SP", "x2" / "sp"). The register window answers the program model (register names
// in location texts) and the foundation (is a word a register name) through these.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"
#include "views/data/RegistersDataModel.h"

#include <QString>
#include <QStringList>

class CRegisterWindow
{
public:
    // The main window's first register window.
    static CRegisterWindow *GetFirst();

    // The names of a CPU register: its name and, when it has one, its alias name; empty for
    // an index no register has.
    QStringList GetRegisterNames(U32 cpuIndex) const;
    // The memory of the named register or peripheral (any case).
    QAddrRanges GetRegisterMemRanges(const QString &name) const;
    // The probe's id of the named register (any case); the name when there is none.
    QString GetRegisterId(const QString &name) const;
    // The data location of the named register (any case) for the expression evaluator.
    ELF_SYM_LOC GetRegisterLocation(const QString &name) const;
    // Shows the tool tip of the register of exactly this name at the mouse cursor after
    // `delayMs`; false when there is no such register.
    bool ShowRegisterToolTip(const QString &name, int delayMs) const;
    // The CPU register description file the loaded core plug-in names for a core.
    static QString GetCpuRegisterFilePath(U32 coreId);
    CRegisterDescriptions *GetModel() const { return CRegistersDataModel::GetMainModel(); }

private:
    const CRegisterDescriptions *GetServiceModel() const;
};

// The path of the loaded core plug-in's CPU register description file: the name the plug-in
// gives, beside the plug-in unless it is an existing absolute path. Empty when no plug-in is
// loaded or it names no file.
QString RegisterNames_GetCpuRegisterFilePath();

// Registers the register names with the program model (location texts) and the
// foundation's register-name test.
void RegisterNames_Register();
