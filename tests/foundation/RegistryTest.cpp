/*
 * Checks how CRegistry builds keys, holds values in memory and stores them, using a real settings
 * file in a temporary folder. Load, Save and Discard are static and act on values shared between
 * CRegistry objects, so RegistryTest discards them before and after each test. A new run of the
 * program is imitated by Save, Discard and Load. The stored result is read back through a separate
 * QSettings object, or as raw bytes where the file must stay exactly as it was.
 */
#include "foundation/Registry.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, and the settings path that QSettings
// cached at its first use, at a fresh temporary folder; restores them afterwards.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Read before the environment changes below; afterwards it would name the temporary folder
        // and TearDown would restore the wrong path.
        m_defaultConfigPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // The values are kept in this order, and TearDown finds them again by index, so its list
        // of names must match.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_savedEnv.append(qgetenv(name));
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        // Changing the environment is not enough once QSettings has cached its path, so the path
        // is set directly as well.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
        // Drops values that an earlier test in the same process may have left in the shared map.
        CRegistry::Discard();
    }

    void TearDown() override
    {
        CRegistry::Discard();
        const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        for (int i = 0; i < 3; ++i) {
            // A null array stands for a variable that was not set at all; restoring it as an empty
            // string would leave it set.
            if (m_savedEnv[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], m_savedEnv[i]);
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_defaultConfigPath);
    }

    // QSettings builds this path itself from the folder given to setPath, the organisation and the
    // application name.
    QString SettingsFile() const { return m_dir.path() + "/config/Morvex/Telvo.conf"; }

    // What a fresh process would find in the store.
    static QMap<QString, QString> ReadStore(const QString &file)
    {
        // The native format on Unix is INI text, so the file can be opened by path as IniFormat. A
        // new object is used so that the values come from the file and not from the map under
        // test.
        QSettings store(file, QSettings::IniFormat);
        QMap<QString, QString> values;
        for (const QString &key : store.allKeys())
            values.insert(key, store.value(key).toString());
        return values;
    }

    // The bytes are sure to be on disk only after the return, when the QFile is destroyed and
    // flushes its buffer.
    void WriteFile(const QByteArray &contents)
    {
        QFile file(SettingsFile());
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/config/Morvex"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    QByteArray ReadFile() const
    {
        QFile file(SettingsFile());
        // A file that cannot be opened gives the same empty array as an empty file, so tests
        // compare with contents that are not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_defaultConfigPath;
    QList<QByteArray> m_savedEnv;
};

TEST_F(RegistryTest, FullKeyJoinsGroupsAndFoldsDoubleSlashes)
{
    struct Case
    {
        QStringList groups;
        QString key;
        QString fullKey;
    };
    // Groups and key are joined with "/", then "//" is replaced once. "Preferences/" and "Foo"
    // first give "Preferences//Foo", then "Preferences/Foo". An empty key keeps the slash after
    // its group, and an empty group list adds none in front.
    const Case cases[] = {
        {{"AppData", "Preferences"}, "Foo", "AppData/Preferences/Foo"},
        {{"AppData", "Preferences/"}, "Foo", "AppData/Preferences/Foo"},           // group with its own slash
        {{"AppData", "MessageTimeouts"}, "/Name", "AppData/MessageTimeouts/Name"}, // a GetChildKeys name
        {{"AppData"}, "", "AppData/"},
        {{}, "Top", "Top"},
        {{"AppData/"}, "/x", "AppData//x"}, // one pass: "///" becomes "//"
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRegistry(c.groups).GetFullKey(c.key), c.fullKey) << c.groups.join('|').toStdString();

    CRegistry registry({"AppData"});
    registry.AppendGroup("Preferences");
    EXPECT_EQ(registry.GetFullKey("Foo"), "AppData/Preferences/Foo");
    registry.RemoveLastGroup();
    EXPECT_EQ(registry.GetFullKey("Foo"), "AppData/Foo");
}

TEST_F(RegistryTest, ValuesLiveInTheMapUnderTheirFullKey)
{
    CRegistry prefs({"AppData", "Preferences"});
    EXPECT_FALSE(prefs.Contains("Foo"));
    EXPECT_EQ(prefs.GetValue("Foo", 7).toInt(), 7);
    prefs.SetValue("Foo", 1);
    prefs.SetValue("Foo", 2); // replaced
    EXPECT_EQ(prefs.GetValue("Foo", 7).toInt(), 2);
    // A second object spelled differently finds the same value: "AppData//Preferences//Foo" folds
    // to the key that prefs used.
    EXPECT_TRUE(CRegistry({"AppData/", "Preferences"}).Contains("/Foo"));
    EXPECT_FALSE(CRegistry({"AppData"}).Contains("Foo"));
    // RemoveKey takes the full key, unlike SetValue and Contains, and returns how many entries it
    // removed: 1, then 0 for the repeat.
    EXPECT_EQ(prefs.RemoveKey(prefs.GetFullKey("Foo")), 1);
    EXPECT_EQ(prefs.RemoveKey(prefs.GetFullKey("Foo")), 0);
    EXPECT_FALSE(prefs.Contains("Foo"));
}

// The prefix has to match from the start of the key and end at a slash. MessageTimeoutsOld shares
// the letters but not the slash, the Backup key holds the path further in, and the group's own
// name has nothing after it.
TEST_F(RegistryTest, ChildKeysAreTheKeysBelowTheGroupPrefixOnly)
{
    CRegistry(QStringList{"AppData", "MessageTimeouts"}).SetValue("Alpha", 1);
    CRegistry(QStringList{"AppData", "MessageTimeouts", "Nested"}).SetValue("Deep", 2);
    CRegistry(QStringList{"AppData", "MessageTimeoutsOld"}).SetValue("Other", 3);       // sibling group
    CRegistry(QStringList{"Backup", "AppData", "MessageTimeouts"}).SetValue("Copy", 4); // contains the path
    CRegistry(QStringList{"AppData"}).SetValue("MessageTimeouts", 5); // the group's own name

    CRegistry timeouts({"AppData", "MessageTimeouts"});
    // Only the last part of each key is returned, with a slash in front, so Nested/Deep appears as
    // "/Deep".
    EXPECT_EQ(timeouts.GetChildKeys(), (QStringList{"/Alpha", "/Deep"}));

    // Removing what is listed removes the entries directly below; deeper ones stay.
    for (const QString &name : timeouts.GetChildKeys())
        timeouts.RemoveKey(timeouts.GetFullKey(name));
    EXPECT_FALSE(timeouts.Contains("Alpha"));
    // The listed "/Deep" was joined to AppData/MessageTimeouts/Deep, which names no entry, so its
    // removal had no effect.
    EXPECT_TRUE(timeouts.Contains("Nested/Deep"));
    EXPECT_TRUE(CRegistry({"Backup", "AppData", "MessageTimeouts"}).Contains("Copy"));
    EXPECT_TRUE(CRegistry({"AppData", "MessageTimeoutsOld"}).Contains("Other"));

    ASSERT_EQ(CRegistry::Save(), 0);
    const QMap<QString, QString> stored = ReadStore(SettingsFile());
    EXPECT_FALSE(stored.contains("AppData/MessageTimeouts/Alpha"));
    EXPECT_EQ(stored.value("AppData/MessageTimeouts/Nested/Deep"), "2");
}

TEST_F(RegistryTest, ValuesSurviveARunAndRemovedKeysLeaveTheStore)
{
    ASSERT_EQ(CRegistry::Load(), 0); // no file yet: an empty store
    CRegistry app({"AppData"});
    app.SetValue("Number", -5);
    // The largest unsigned 64-bit number fits neither a signed integer nor, exactly, a double, so
    // a detour through either would change it.
    app.SetValue("Big", QVariant::fromValue<qulonglong>(18446744073709551615ull));
    // Commas and equals signs have a meaning of their own in INI text and must survive being
    // quoted.
    app.SetValue("Text", QString("a, b = c"));
    app.SetValue("List", QStringList{"one", "two"});
    // The length is given because the first byte is 0, which would end a C string at once.
    app.SetValue("Blob", QByteArray("\x00\x01\xff", 3));
    app.SetValue("Doomed", 1);
    ASSERT_EQ(CRegistry::Save(), 0);

    // Empties the shared map, so the values read below can only come from the file. app stays
    // usable, as its groups are not part of what is discarded.
    CRegistry::Discard(); // the next run
    ASSERT_EQ(CRegistry::Load(), 0);
    EXPECT_EQ(app.GetValue("Number").toInt(), -5);
    EXPECT_EQ(app.GetValue("Big").toULongLong(), 18446744073709551615ull);
    EXPECT_EQ(app.GetValue("Text").toString(), "a, b = c");
    EXPECT_EQ(app.GetValue("List").toStringList(), (QStringList{"one", "two"}));
    EXPECT_EQ(app.GetValue("Blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(app.RemoveKey(app.GetFullKey("Doomed")), 1);
    // The file still holds Doomed from the first save, so this save must delete the key there and
    // not merely leave it out.
    ASSERT_EQ(CRegistry::Save(), 0);

    // The store holds exactly the map.
    const QMap<QString, QString> stored = ReadStore(SettingsFile());
    // QMap returns its keys sorted, so the expected list is alphabetical and not in the order of
    // the SetValue calls.
    EXPECT_EQ(QStringList(stored.keys()),
              (QStringList{"AppData/Big", "AppData/Blob", "AppData/List", "AppData/Number", "AppData/Text"}));
}

// The store holds paths and typed commands: a store file that the first save creates is
// readable by the user only, also after later saves replace it.
TEST_F(RegistryTest, ANewStoreFileIsReadableByTheUserOnly)
{
    // Under 022 a file created with the usual 0666 would become 0644, so the 0600 expected below
    // has to come from Save itself.
    const mode_t savedMask = ::umask(022);
    ASSERT_EQ(CRegistry::Load(), 0);
    CRegistry app({"AppData"});
    app.SetValue("History", QString("secret command"));
    // Both results are stored and checked only after the old mask is back, so a failed save does
    // not leave the changed mask to later tests.
    const int firstSave = CRegistry::Save();
    app.SetValue("More", 1);
    const int secondSave = CRegistry::Save();
    ::umask(savedMask);
    ASSERT_EQ(firstSave, 0);
    ASSERT_EQ(secondSave, 0);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(SettingsFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadStore(SettingsFile()).value("AppData/History"), "secret command");
}

TEST_F(RegistryTest, KeysAnotherInstanceAddedAreKept)
{
    CRegistry app({"AppData"});
    app.SetValue("Mine", 1);
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);

    {
        // The inner scope matters: the destructor writes pending changes, so the key is on disk
        // before Save runs below.
        QSettings other(SettingsFile(), QSettings::IniFormat); // a second instance exits first
        other.setValue("AppData/Theirs", 2);
    }
    app.SetValue("Mine", 3);
    ASSERT_EQ(CRegistry::Save(), 0);

    const QMap<QString, QString> stored = ReadStore(SettingsFile());
    EXPECT_EQ(stored.value("AppData/Mine"), "3");
    // The map never held this key. Save therefore must not take a key that is missing from the map
    // as one to delete; only keys removed through RemoveKey go, as in the test above.
    EXPECT_EQ(stored.value("AppData/Theirs"), "2");
}

TEST_F(RegistryTest, AStoreThatFailedToLoadIsNeverOverwritten)
{
    // An unterminated section header: QSettings reads part of it and reports a format error.
    const QByteArray broken = "[AppData]\nKept=1\n[Broken\nLost=2\n";
    WriteFile(broken);
    EXPECT_EQ(CRegistry::Load(), -1);
    EXPECT_EQ(CRegistry({"AppData"}).GetValue("Kept").toString(), "1"); // what could be read is usable
    // Gives Save a change to write, so that its refusal is not simply a case of nothing to do.
    CRegistry({"AppData"}).SetValue("New", 3);
    EXPECT_EQ(CRegistry::Save(), -1);
    EXPECT_EQ(ReadFile(), broken);
}

TEST_F(RegistryTest, AStoreThatBrokeDuringTheRunIsNotOverwritten)
{
    // No file exists yet, so this succeeds. The damage comes later, and Save has to look at the
    // file again instead of relying on the outcome of Load.
    ASSERT_EQ(CRegistry::Load(), 0);
    CRegistry({"AppData"}).SetValue("New", 3);
    const QByteArray broken = "[AppData]\nKept=1\n[Broken\nLost=2\n";
    WriteFile(broken);
    EXPECT_EQ(CRegistry::Save(), -1);
    EXPECT_EQ(ReadFile(), broken);
}

TEST_F(RegistryTest, AnUnreadableStoreIsNotOverwritten)
{
    // Permission bits do not stop root, so Load would succeed and the test would prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const QByteArray contents = "[AppData]\nKept=1\n";
    WriteFile(contents);
    // Writing stays permitted, so the file system would not stop an overwrite; the refusal has to
    // come from Save.
    ASSERT_TRUE(QFile::setPermissions(SettingsFile(), QFileDevice::WriteOwner));
    EXPECT_EQ(CRegistry::Load(), -1);
    CRegistry({"AppData"}).SetValue("New", 3);
    EXPECT_EQ(CRegistry::Save(), -1);
    // Without the read permission ReadFile would return an empty array and the comparison would
    // fail.
    ASSERT_TRUE(QFile::setPermissions(SettingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ReadFile(), contents);
}

} // namespace
