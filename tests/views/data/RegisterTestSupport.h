#pragma once

// Helpers of the register model tests: description files written into a temporary
// folder, the messages the readers log, and a register's line in the oracle's format.

#include "views/data/RegistersDataModel.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <clocale>
#include <string>

// Files in a temporary folder that lives as long as the object.
class CDescriptionFiles
{
public:
    // Writes `content` to `name` (sub-folders created) and returns the path.
    QString Write(const QString &name, const QByteArray &content);
    // An SVD file with the device-level size 32 and the given peripherals.
    QString WriteSvd(const QString &name, const QByteArray &peripherals);
    QString Path() const { return m_Dir.path(); }

private:
    QTemporaryDir m_Dir;
};

// The messages the readers log while the object lives.
class CReaderMessages
{
public:
    CReaderMessages();
    ~CReaderMessages();
    CReaderMessages(const CReaderMessages &) = delete;
    CReaderMessages &operator=(const CReaderMessages &) = delete;

    QStringList Texts() const;
    int Count(const QString &part) const;
};

// Runs with the comma-decimal German locale; `Active` is false when it is not installed.
class CGermanLocale
{
public:
    CGermanLocale();
    ~CGermanLocale();
    bool Active() const { return m_Active; }

private:
    std::string m_Saved;
    bool m_Active = false;
};

// "path<TAB>address<TAB>size<TAB>masks" of a register below "Peripherals" (see svd_oracle.py).
QString RegisterOracleLine(const REGISTER_NODE *reg);
// The lines of every register below "Peripherals", sorted.
QStringList PeripheralRegisterLines(const CRegistersDataModel &model);
// The node at a dotted path (exact case), or null.
const REGISTER_NODE *NodeAt(const CRegistersDataModel &model, const QString &path);
// A description file of tests/views/data/svd/ by its name.
QString RegisterTestSvdFile(const char *name);
// The ARM core plug-in's Cortex-M3 CPU register description file, from the sources.
QString CortexM3RegisterFile();
