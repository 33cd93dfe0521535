/*
 * Holds named byte arrays in memory for the life of the process. Create, Enter and Append change
 * one shared map that the other functions read, and Append needs an entry made first by Create or
 * Enter.
 */
#include "foundation/VirtualFiles.h"

#include <QMap>

namespace {

struct VirtualFileMap
{
    QMap<QString, QByteArray> Files;
    // Counts every name handed out, opened or not, so two files never share one.
    quint64 NamesGiven = 0;
};

VirtualFileMap &Map()
{
    static VirtualFileMap map;
    return map;
}

} // namespace

bool VirtualFiles_Contains(const QString &name)
{
    return !name.isEmpty() && Map().Files.contains(name);
}

QByteArray VirtualFiles_Get(const QString &name)
{
    return Map().Files.value(name);
}

void VirtualFiles_Create(const QString &name)
{
    Map().Files[name] = QByteArray();
}

void VirtualFiles_Enter(const QString &name)
{
    if (!Map().Files.contains(name))
        Map().Files.insert(name, QByteArray());
}

bool VirtualFiles_Append(const QString &name, const char *data, qsizetype length)
{
    // Uses find because operator[] would silently create the missing entry.
    auto it = Map().Files.find(name);
    if (it == Map().Files.end())
        return false;
    it->append(data, length);
    return true;
}

QString VirtualFiles_NewName()
{
    VirtualFileMap &map = Map();
    QString name;
    // Callers can enter names of their own choosing, so a generated one may be taken already.
    do {
        name = QStringLiteral("File%1.txt").arg(map.NamesGiven++);
    } while (map.Files.contains(name));
    return name;
}

void VirtualFiles_Clear()
{
    Map().Files.clear();
    // Numbering restarts too: the next new name is File0.txt.
    Map().NamesGiven = 0;
}
