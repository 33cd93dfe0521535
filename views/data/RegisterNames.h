#pragma once

// The CPU registers of the loaded core plug-in by name, from the plug-in's CPU register
// description file: each core register index with its name and, where it has one, its alias
// ("R13" / "SP", "x2" / "sp"). The register window answers the program model (register names
// in location texts) and the foundation (is a word a register name) through these.

#include "foundation/Types.h"
#include "views/data/RegistersDataModel.h"

#include <QString>
#include <QStringList>

class CRegisterWindow
{
public:
    // The main window's first register window.
    static CRegisterWindow *GetFirst();

    // The names of a CPU register: its name and, when it has one, its alias name.
    QStringList GetRegisterNames(U32 cpuIndex) const;
    CRegistersDataModel *GetModel() const { return CRegistersDataModel::GetMainModel(); }
};

// The path of the loaded core plug-in's CPU register description file: the name the plug-in
// gives, beside the plug-in unless it is an existing absolute path. Empty when no plug-in is
// loaded or it names no file.
QString RegisterNames_GetCpuRegisterFilePath();

// Registers the register names with the program model (location texts) and the
// foundation's register-name test.
void RegisterNames_Register();
