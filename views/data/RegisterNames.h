#pragma once

// The CPU registers of the loaded core plug-in by name, from the plug-in's CPU register
// description file: each core register index with its name and, where it has one, its alias
// ("R13" / "SP", "x2" / "sp"). The register window's services answer the program model
// (register names in location texts) and the foundation (is a word a register name) from these
// when no window answers, and on threads other than the GUI thread.

#include "views/data/RegistersDataModel.h"

#include <QMutexLocker>
#include <QString>

// The loaded core's CPU register descriptions (CRegistersDataModel::GetMainModel), held steady
// for as long as the object lives: another thread may load a new core's file meanwhile. Made
// before the caller takes any lock the core plug-in takes (the plug-in is asked outside this one).
class CCoreRegisterDescriptions
{
public:
    CCoreRegisterDescriptions();
    const CRegisterDescriptions *Get() const { return m_Model; }
    const CRegisterDescriptions *operator->() const { return m_Model; }

private:
    const CRegisterDescriptions *m_Model; // loaded before m_Lock is taken
    QMutexLocker<QMutex> m_Lock;
};

// The path of the loaded core plug-in's CPU register description file: the name the plug-in
// gives, beside the plug-in unless it is an existing absolute path. Empty when no plug-in is
// loaded or it names no file.
QString RegisterNames_GetCpuRegisterFilePath();

// Registers the register names with the program model (location texts) and the
// foundation's register-name test.
void RegisterNames_Register();
