#include "foundation/Registry.h"

#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>

namespace {

const char *const kOrganisation = "Morvex";
const char *const kApplication = "Telvo";

// The settings map and what the load found in the store.
struct RegistryCache
{
    QMap<QString, QVariant> values;
    QSet<QString> loadedKeys; // keys read from the store, so Save knows what was removed since
    bool loadFailed = false;  // the store could not be read completely: never write over it
};

RegistryCache &Cache()
{
    static RegistryCache cache;
    return cache;
}

QSettings::Status StoreStatusAfterRead(QSettings &store, QStringList *keys)
{
    // QSettings reads lazily; listing the keys forces the read and sets the status.
    *keys = store.allKeys();
    QSettings::Status status = store.status();
    // A store file we may not read would look empty, and writing it would lose it.
    const QFileInfo file(store.fileName());
    if (status == QSettings::NoError && file.exists() && !file.isReadable())
        status = QSettings::AccessError;
    return status;
}

QString FoldDoubleSlashes(QString key)
{
    // One left-to-right pass over non-overlapping "//", as callers rely on ("a///b" -> "a//b").
    return key.replace(QLatin1String("//"), QLatin1String("/"));
}

} // namespace

CRegistry::CRegistry(const QStringList &groups) : m_groups(groups) {}

void CRegistry::AppendGroup(const QString &group)
{
    m_groups.append(group);
}

void CRegistry::RemoveLastGroup()
{
    if (!m_groups.isEmpty())
        m_groups.removeLast();
}

QString CRegistry::GetFullKey(const QString &key) const
{
    QString fullKey;
    for (const QString &group : m_groups) {
        fullKey += group;
        fullKey += QLatin1Char('/');
    }
    fullKey += key;
    return FoldDoubleSlashes(fullKey);
}

void CRegistry::SetValue(const QString &key, const QVariant &value)
{
    Cache().values.insert(GetFullKey(key), value);
}

QVariant CRegistry::GetValue(const QString &key, const QVariant &defaultValue) const
{
    const auto &values = Cache().values;
    const auto it = values.constFind(GetFullKey(key));
    return it == values.constEnd() ? defaultValue : it.value();
}

bool CRegistry::Contains(const QString &key) const
{
    return Cache().values.contains(GetFullKey(key));
}

QStringList CRegistry::GetChildKeys() const
{
    // Only keys that start with the group path belong to this group; a key that merely
    // contains it further in ("Other/AppData/Group/x") belongs to another group.
    const QString prefix = GetFullKey(QString());
    QStringList names;
    const auto &values = Cache().values;
    for (auto it = values.lowerBound(prefix); it != values.constEnd(); ++it) {
        const QString &key = it.key();
        if (!key.startsWith(prefix))
            break;
        names.append(key.mid(key.lastIndexOf(QLatin1Char('/'))));
    }
    return names;
}

int CRegistry::RemoveKey(const QString &fullKey)
{
    return int(Cache().values.remove(fullKey));
}

// The store holds paths and every typed console command: a store file that does not exist
// yet is created readable by the user only before the settings are written into it (the
// writer then keeps the mode of the file it replaces).
static void CreatePrivateStoreFile(const QString &path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int CRegistry::Load()
{
    RegistryCache &cache = Cache();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    QStringList keys;
    const QSettings::Status status = StoreStatusAfterRead(store, &keys);
    for (const QString &key : keys) {
        cache.values.insert(key, store.value(key));
        cache.loadedKeys.insert(key);
    }
    if (status == QSettings::NoError)
        return 0;
    cache.loadFailed = true;
    LOG_Warning(QStringLiteral("Settings file %1 could not be read completely; it is left unchanged at exit")
                    .arg(store.fileName()));
    return -1;
}

int CRegistry::Save()
{
    RegistryCache &cache = Cache();
    if (cache.loadFailed)
        return -1;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    CreatePrivateStoreFile(store.fileName());
    QStringList storedKeys;
    if (StoreStatusAfterRead(store, &storedKeys) != QSettings::NoError) {
        LOG_Warning(QStringLiteral("Settings file %1 could not be read; settings are not saved")
                        .arg(store.fileName()));
        return -1;
    }
    for (const QString &key : std::as_const(cache.loadedKeys)) {
        if (!cache.values.contains(key))
            store.remove(key);
    }
    for (auto it = cache.values.constBegin(); it != cache.values.constEnd(); ++it)
        store.setValue(it.key(), it.value());
    store.sync();
    if (store.status() != QSettings::NoError) {
        LOG_Warning(QStringLiteral("Settings could not be written to %1").arg(store.fileName()));
        return -1;
    }
    // The store now holds the map, so a later Save must treat the map's keys as loaded.
    cache.loadedKeys = QSet<QString>(cache.values.keyBegin(), cache.values.keyEnd());
    return 0;
}

void CRegistry::Discard()
{
    Cache() = RegistryCache();
}
