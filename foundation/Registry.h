#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The per-user settings (window geometry, recent files, dialog inputs, colours,
// fonts, preferences). The platform store (QSettings "Morvex"/"Telvo", an INI file
// on Linux) is read once into one in-memory map when the main window is built and
// written back once at a normal exit; during the run every read and write goes to
// the map. A CRegistry object is only a list of group names that prefixes every key
// ("AppData" first): append a group when entering it, remove it when leaving.
//
// The map has no lock: it is used from the GUI thread only.
class CRegistry
{
public:
    CRegistry() = default;
    explicit CRegistry(const QStringList &groups);

    void AppendGroup(const QString &group);
    void RemoveLastGroup();
    const QStringList &GetGroups() const { return m_groups; }

    // Every group followed by "/", then the key, with every "//" folded to "/"; so
    // group names and keys may begin or end with "/".
    QString GetFullKey(const QString &key) const;

    void SetValue(const QString &key, const QVariant &value);
    // The map's value, or `defaultValue` when the key is absent.
    QVariant GetValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool Contains(const QString &key) const;
    // The last component, with its leading "/", of every key below this object's
    // groups (any depth), in key order. Pass a name back to GetFullKey for its full key.
    QStringList GetChildKeys() const;
    // Removes the entry whose key equals `fullKey` (a GetFullKey result); 0 or 1.
    int RemoveKey(const QString &fullKey);

    // Reads the whole platform store into the map. 0, or -1 when the store could not
    // be read completely (missing is fine: that is an empty store); the map then holds
    // what could be read, and Save leaves the store alone.
    static int Load();
    // Writes the map back: removes from the store the keys that were loaded and have
    // since left the map, then writes every entry. Keys this run never loaded (added
    // by another instance meanwhile) stay. Does nothing when Load failed. 0, or -1
    // when the store was left alone or could not be written.
    static int Save();
    // Forgets the map and what was loaded, without touching the store.
    static void Discard();

private:
    QStringList m_groups;
};
