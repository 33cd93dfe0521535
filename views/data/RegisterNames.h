#pragma once

// The CPU registers of the loaded core plug-in by name: each core register index with its
// name and, where it has one, its alias ("R13" / "SP", "x2" / "sp"). The register window
// answers the program model (register names in location texts) and the foundation (is a
// word a register name) through these.

#include "foundation/Types.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

class CRegistersDataModel
{
public:
    struct REGISTER_NODE
    {
        QString Name;
        QString AliasName;
        int CpuIndex = -1; // core register index; -1 for a node that is no target register
    };

    // The register model of the main window's first register window.
    static CRegistersDataModel *GetMainModel();

    // The register whose name or alias equals `name` (letter case ignored unless
    // `caseSensitive` is 1); null when none. With several, the last one wins.
    const REGISTER_NODE *FindRegisterByName(const QString &name, int caseSensitive);
    // The name and, when it has one, the alias of a core register; empty when unknown.
    QStringList GetCpuRegisterNames(U32 cpuIndex);

private:
    // Follows the loaded core plug-in: the table is rebuilt when the core changes.
    void Refresh();

    QMutex m_Mutex;
    QList<REGISTER_NODE> m_Registers;
    int m_CoreId = 0;
    U32 m_RegCount = 0;
    bool m_Built = false;
};

class CRegisterWindow
{
public:
    // The main window's first register window.
    static CRegisterWindow *GetFirst();

    // The names of a CPU register: its name and, when it has one, its alias name.
    QStringList GetRegisterNames(U32 cpuIndex) const;
    CRegistersDataModel *GetModel() const { return CRegistersDataModel::GetMainModel(); }
};

// Registers the register names with the program model (location texts) and the
// foundation's register-name test.
void RegisterNames_Register();
