// The semihosting settings store, its permission check with the prompt and remembered
// answers, and the folder that host files named by the target are kept in.

#include "io/SemihostSettings.h"
#include "device/semihost/SemiHost.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Exercises the process-wide settings store through its free functions, then the permission check
// built on it, then the resolving of host file names. The hooks carry no context argument, so they
// leave what they receive in these globals, and the prompt takes its answer from them. A check
// asks the prompt when the store gives no answer; a remembered answer changes the store and goes
// to the project writer. The fixture empties the store and the globals around a test, while the
// folder test passes all its input as arguments.
QStringList g_Errors;
int g_SettingsPrompts = 0;
bool g_PromptAnswer = false;
bool g_PromptRemember = false;
QStringList g_Written;

// Trimmed because the tests look for whole lines: QStringList::contains compares complete strings,
// so a trailing newline would hide a match.
void CaptureConsole(const QString &text, MSG_FLAGS)
{
    g_Errors.append(text.trimmed());
}

// Plays the user without a window. The count shows whether a check was settled by the store or had
// to ask.
bool Prompt(const QString &, const QString &, const QString &, bool *remember)
{
    g_SettingsPrompts++;
    *remember = g_PromptRemember;
    return g_PromptAnswer;
}

// Texts are appended, not overwritten, so a write of an empty text can be told from no write.
void WriteProject(const QString &settings)
{
    g_Written.append(settings);
}

class SemihostSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Errors.clear();
        g_Written.clear();
        g_SettingsPrompts = 0;
        g_PromptAnswer = false;
        g_PromptRemember = false;
        LOG_SetConsoleSink(CaptureConsole);
        SH_SetPermissionPrompt(Prompt);
        SH_SetProjectWriter(WriteProject);
        SH_ParseConfig(QString());
    }
    // The hooks and the store outlive the fixture, so they are cleared here for whatever test runs
    // next in the process.
    void TearDown() override
    {
        SH_ParseConfig(QString());
        SH_SetPermissionPrompt(nullptr);
        SH_SetProjectWriter(nullptr);
        LOG_SetConsoleSink(nullptr);
    }
};

constexpr int kOpen = 0x01;
constexpr int kRemove = 0x0E;
constexpr int kRename = 0x0F;

} // namespace

TEST_F(SemihostSettings, ParsesTrimsAndFormatsBack)
{
    // Spaces around names and values go; the empty item, the nameless "=5" and the valueless
    // "Empty=" are dropped. "Cut=1=2" keeps what stands between its two equals signs, 1.
    SH_ParseConfig(QStringLiteral("AllowOpenRead=1, AllowOpenWrite = 0x1 ,ModeBP=1,,=5,Empty=,Cut=1=2"));
    EXPECT_EQ(SH_FormatSettings(), QStringLiteral("AllowOpenRead=1,AllowOpenWrite=0x1,ModeBP=1,Cut=1"));
    // The text stays "0x1" in the store and becomes a number on reading. A missing key reads as
    // -1, or as an empty string.
    EXPECT_EQ(SH_GetSetting(QStringLiteral("AllowOpenWrite")), 1);
    EXPECT_EQ(SH_GetSetting(QStringLiteral("BPAddress")), -1);
    EXPECT_EQ(SH_GetSettingString(QStringLiteral("Missing")), QString());
}

TEST_F(SemihostSettings, ValidationReportsAndKeeps)
{
    // Three kinds of complaint: a key that is not known, a word where a number belongs, and a
    // command line with a space in it.
    SH_ParseConfig(QStringLiteral("Foo=1,ExitMode=yes,TargetCmdLine=run fast"));
    SH_ValidateSettings();
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Unknown semihosting setting: Foo")));
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Invalid semihosting setting value: yes")));
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Invalid semihosting setting value: run fast")));
    // Present but not numeric reads as 0, unlike the -1 of a missing key.
    EXPECT_EQ(SH_GetSetting(QStringLiteral("ExitMode")), 0);
    EXPECT_EQ(SH_GetSettingString(QStringLiteral("TargetCmdLine")), QStringLiteral("run fast"));
    EXPECT_EQ(SH_FindKey("Foo"), 0);
}

TEST_F(SemihostSettings, NumbersAreStoredDecimalThenHex)
{
    // The form changes at ten: 9 is stored as "9", 10 as "0xA" with upper-case digits.
    SH_SetValue("BPAddress", 9);
    EXPECT_EQ(SH_GetString("BPAddress"), QStringLiteral("9"));
    SH_SetValue("BPAddress", 10);
    EXPECT_EQ(SH_GetString("BPAddress"), QStringLiteral("0xA"));
    SH_SetValue("BPAddress", 0x2000ABCDull);
    EXPECT_EQ(SH_GetValue("BPAddress"), 0x2000ABCDull);
    EXPECT_EQ(SH_FormatSettings(), QStringLiteral("BPAddress=0x2000ABCD"));
}

TEST_F(SemihostSettings, LookupTable)
{
    struct CASE
    {
        const char *Settings;
        int Operation;
        int Mode;
        int Expected;
    };
    // Opening for read and write needs both keys: read=1 alone still asks, and write=0 refuses
    // whatever read says. A nonzero value such as 7 permits. Mode 0 and operation 0x05 are
    // permitted with an empty store.
    const CASE cases[] = {
        {"AllowOpenRead=1", kOpen, SH_OPEN_READ, SH_PERMISSION_PERMITTED},
        {"AllowOpenRead=1", kOpen, SH_OPEN_WRITE, SH_PERMISSION_ASK},
        {"AllowOpenRead=1", kOpen, SH_OPEN_READ | SH_OPEN_WRITE, SH_PERMISSION_ASK},
        {"AllowOpenRead=1,AllowOpenWrite=1", kOpen, SH_OPEN_READ | SH_OPEN_WRITE, SH_PERMISSION_PERMITTED},
        {"AllowOpenRead=1,AllowOpenWrite=0", kOpen, SH_OPEN_READ | SH_OPEN_WRITE, SH_PERMISSION_REFUSED},
        {"AllowOpenWrite=0", kOpen, SH_OPEN_WRITE, SH_PERMISSION_REFUSED},
        {"", kOpen, 0, SH_PERMISSION_PERMITTED},
        {"AllowRemove=0", kRemove, 0, SH_PERMISSION_REFUSED},
        {"AllowRename=7", kRename, 0, SH_PERMISSION_PERMITTED},
        {"", kRename, 0, SH_PERMISSION_ASK},
        {"", 0x05, 0, SH_PERMISSION_PERMITTED},
    };
    for (const CASE &c : cases) {
        SH_ParseConfig(QString::fromLatin1(c.Settings));
        EXPECT_EQ(SH_LookupPermission(c.Operation, c.Mode), c.Expected)
            << c.Settings << " op " << c.Operation << " mode " << c.Mode;
    }
}

TEST_F(SemihostSettings, RefusalsNameTheMode)
{
    // The message names the mode that was requested: a read/write open is reported as read/write
    // although just the write key forbids it.
    SH_ParseConfig(QStringLiteral("AllowOpenWrite=0"));
    EXPECT_EQ(SH_CheckPermission(kOpen, SH_OPEN_WRITE, QStringLiteral("a.txt"), QString()),
              SH_PERMISSION_REFUSED);
    EXPECT_EQ(SH_CheckPermission(kOpen, SH_OPEN_READ | SH_OPEN_WRITE, QStringLiteral("a.txt"), QString()),
              SH_PERMISSION_REFUSED);
    EXPECT_EQ(g_SettingsPrompts, 0);
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Command SysOpen with mode write only not permitted.")));
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Command SysOpen with mode read/write not permitted.")));
}

TEST_F(SemihostSettings, RememberedNoIsWrittenAndAskedNoMore)
{
    g_PromptAnswer = false;
    g_PromptRemember = true;
    // The first check asks, stores 0 and writes the project; the second finds that 0 and refuses
    // without asking, so the count stays at 1.
    EXPECT_EQ(SH_CheckPermission(kRename, 0, QStringLiteral("new.txt"), QStringLiteral("old.txt")),
              SH_PERMISSION_REFUSED);
    EXPECT_EQ(g_SettingsPrompts, 1);
    EXPECT_TRUE(g_Errors.contains(QStringLiteral("Command SysRename not executed: rejected by user.")));
    EXPECT_EQ(SH_GetString("AllowRename"), QStringLiteral("0"));
    EXPECT_EQ(g_Written, QStringList{QStringLiteral("AllowRename=0")});
    EXPECT_EQ(SH_CheckPermission(kRename, 0, QStringLiteral("new.txt"), QStringLiteral("old.txt")),
              SH_PERMISSION_REFUSED);
    EXPECT_EQ(g_SettingsPrompts, 1);
    // Removing the last key writes an empty text: the project loses its command line.
    SH_RemoveKey("AllowRename");
    SH_WriteToProject();
    EXPECT_EQ(g_Written.last(), QString());
}

TEST_F(SemihostSettings, YesWithoutRememberAsksAgain)
{
    // An answer that is not remembered covers one request. The store stays empty, so the same open
    // asks again.
    g_PromptAnswer = true;
    EXPECT_EQ(SH_CheckPermission(kOpen, SH_OPEN_WRITE, QStringLiteral("a.txt"), QString()),
              SH_PERMISSION_PERMITTED);
    EXPECT_EQ(SH_CheckPermission(kOpen, SH_OPEN_WRITE, QStringLiteral("a.txt"), QString()),
              SH_PERMISSION_PERMITTED);
    EXPECT_EQ(g_SettingsPrompts, 2);
    EXPECT_TRUE(g_Written.isEmpty());
    EXPECT_STREQ(SH_GetOperationName(0x0D), "SysTmpNam");
    EXPECT_STREQ(SH_GetOperationName(0x40), "?");
}

// Names the target gives stay inside the folder unless the user allowed leaving it.
TEST(SemihostSandbox, NamesStayInsideTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString box = root.filePath(QStringLiteral("box"));
    ASSERT_TRUE(QDir().mkpath(box + QStringLiteral("/sub")));
    // A link inside the folder that leads out of it, so "up/escape.txt" escapes without containing
    // "..".
    ASSERT_TRUE(QFile::link(root.path(), box + QStringLiteral("/up")));
    struct CASE
    {
        const char *Name;
        bool MayLeave;
        const char *Expected; // relative to the root; null: refused
    };
    // Backslashes count as separators. "sub/../../escape.txt" goes down one level and up two,
    // ending one above the folder. Absolute names, drive letters and the empty name are refused as
    // well.
    const CASE cases[] = {
        {"out.txt", false, "box/out.txt"},
        {"sub\\deep.txt", false, "box/sub/deep.txt"},
        {"./sub/./x.txt", false, "box/sub/x.txt"},
        {"../escape.txt", false, nullptr},
        {"sub/../../escape.txt", false, nullptr},
        {"/etc/passwd", false, nullptr},
        {"C:/Windows/win.ini", false, nullptr},
        {"up/escape.txt", false, nullptr},
        {"up", false, nullptr},
        {"", false, nullptr},
        {"../allowed.txt", true, "allowed.txt"},
    };
    for (const CASE &c : cases) {
        QString path;
        QString reason;
        const bool ok =
            SemiHost_ResolveFileName(box, QString::fromLatin1(c.Name), c.MayLeave, &path, &reason);
        if (!c.Expected) {
            EXPECT_FALSE(ok) << c.Name << " gave " << path.toStdString();
            EXPECT_FALSE(reason.isEmpty()) << c.Name;
        } else {
            EXPECT_TRUE(ok) << c.Name << ": " << reason.toStdString();
            EXPECT_EQ(path, QDir::cleanPath(root.filePath(QString::fromLatin1(c.Expected)))) << c.Name;
        }
    }
    QString path;
    QString reason;
    // With no folder set, even a plain name is refused.
    EXPECT_FALSE(SemiHost_ResolveFileName(QString(), QStringLiteral("out.txt"), false, &path, &reason));
}
